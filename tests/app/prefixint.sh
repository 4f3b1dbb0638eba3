#!/usr/bin/env bash
# Ctrl+C while a new Wine prefix is being prepared (as scripts/run.sh does on
# its first start) ends the preparation within seconds with status 130, at any
# step: the prefix's Wine processes are gone and the prefix carries no stamp,
# so the next start prepares it again, and that one completes. The run script
# interrupted the same way ends once, with its virtual display.
# The preparation runs in a session of its own with SIGINT at its default, as
# a terminal's foreground job has it; the signal goes to that session's group.
#   tests/app/prefixint.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/scripts/wine-prefix.sh"
for tool in python3 "$ZV_WINE_BIN/wine64" "$ZV_WINE_BIN/wineserver"; do
  command -v "$tool" >/dev/null || { echo "prefixint: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done
unset ZV_WINE_TEMPLATE DISPLAY
TMP=$(mktemp -d)
PREP_PID=
cleanup() {
  set +e
  [ -n "$PREP_PID" ] && kill -KILL -- "-$PREP_PID" 2>/dev/null
  for p in "$TMP"/p*; do [ -d "$p" ] && WINEPREFIX=$p timeout 10 "$ZV_WINE_BIN/wineserver" -k 2>/dev/null; done
  rm -rf "$TMP"
}
trap cleanup EXIT
fail() { echo "prefixint: $*" >&2; [ -f "$TMP/log" ] && cat "$TMP/log" >&2; exit 1; }

prepare() {  # PREFIX: in the background, its own session, SIGINT at its default
  python3 -c 'import os, signal, sys
signal.signal(signal.SIGINT, signal.SIG_DFL)
os.setsid()
os.execvp("bash", ["bash", "-c", "source scripts/wine-prefix.sh; zv_wine_prefix \"$1\"", "prep", sys.argv[1]])' \
    "$1" >"$TMP/log" 2>&1 &
  PREP_PID=$!
}
# Blocks until FILE holds a line matching PATTERN (tail follows the file as it
# grows), or fails after SECONDS.
wait_for_line() {  # SECONDS WHAT FILE PATTERN
  timeout "$1" bash -c 'tail -n +1 -F "$1" 2>/dev/null | grep -q -m1 -e "$2"' _ "$3" "$4" ||
    fail "no $2 within $1 s (or the preparation ended before it)"
}
# Blocks until the preparation's process has ended, or fails after SECONDS.
wait_for_end() {  # SECONDS WHAT
  timeout "$1" tail --pid="$PREP_PID" -f /dev/null || fail "the preparation ran on $1 s after Ctrl+C ($2)"
}

# Interrupted as soon as it says so, and again once wineboot has written the registry.
n=0
for when in said has_registry; do
  n=$((n + 1))
  P=$TMP/p$n
  prepare "$P"
  if [ "$when" = said ]; then wait_for_line 60 '"Preparing" line' "$TMP/log" "^Preparing the Wine prefix"
  else wait_for_line 120 "registry from wineboot" "$P/system.reg" "."; fi
  start=$SECONDS
  kill -INT -- "-$PREP_PID"
  status=0
  wait_for_end 20 "$when"
  wait "$PREP_PID" || status=$?
  PREP_PID=
  [ "$status" -eq 130 ] || fail "interrupted ($when), it ended with status $status, not 130"
  [ ! -e "$P/.zentrovue-prefix" ] || fail "an interrupted prefix ($when) carries the stamp of a prepared one"
  grep -q "interrupted; it is prepared again next time" "$TMP/log" || fail "no word of the interruption ($when)"
  WINEPREFIX=$P timeout 10 "$ZV_WINE_BIN/wineserver" -w || fail "Wine processes of the prefix ran on ($when)"
  echo "ok: Ctrl+C ($when) ended the preparation after $((SECONDS - start)) s with status 130, no stamp"
done

# The next start prepares the interrupted prefix again, to the end.
prepare "$TMP/p2"
status=0
wait "$PREP_PID" || status=$?
PREP_PID=
[ "$status" -eq 0 ] || fail "preparing the interrupted prefix again ended with status $status"
[ -f "$TMP/p2/.zentrovue-prefix" ] || fail "the prefix prepared again carries no stamp"
grep -q '"Times New Roman"="Liberation Serif"' "$TMP/p2/user.reg" || fail "the prefix prepared again lacks its settings"
echo "ok: the interrupted prefix is prepared again on the next start"
# The run script itself, on a fresh prefix without a display: Ctrl+C while it
# prepares the prefix ends it once, cleanly, with its virtual display.
prepare_run() {  # PREFIX
  python3 -c 'import os, signal, sys
signal.signal(signal.SIGINT, signal.SIG_DFL)
os.setsid()
os.environ["WINEPREFIX"] = sys.argv[1]
os.environ["ZENTROVUE_USER_FOLDER"] = sys.argv[1] + "-user"
os.execvp("bash", ["bash", "scripts/run.sh"])' "$1" >"$TMP/log" 2>&1 &
  PREP_PID=$!
}
prepare_run "$TMP/p3"
wait_for_line 600 '"Preparing" line of the run script' "$TMP/log" "^Preparing the Wine prefix"
RUN_DISPLAY=$(sed -n 's/^No display: Zentrovue runs on the virtual display \(:[0-9]*\)\.$/\1/p' "$TMP/log")
[ -n "$RUN_DISPLAY" ] || fail "the run script named no virtual display"
start=$SECONDS
kill -INT -- "-$PREP_PID"
status=0
wait_for_end 30 "the run script"
wait "$PREP_PID" || status=$?
PREP_PID=
[ "$status" -eq 130 ] || fail "the run script interrupted while preparing ended with status $status, not 130"
! grep -q "Bad file descriptor" "$TMP/log" || fail "the run script's clean-up lost its lock descriptors"
! grep -q "Another Zentrovue" "$TMP/log" || fail "the run script took itself for another Zentrovue on its display"
[ ! -e "/tmp/.X11-unix/X${RUN_DISPLAY#:}" ] || fail "the run script left its virtual display $RUN_DISPLAY"
echo "ok: Ctrl+C while the run script prepares a prefix ends it after $((SECONDS - start)) s with status 130, its display gone"
echo "prefixint: all checks passed"
