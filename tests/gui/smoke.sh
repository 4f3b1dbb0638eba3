#!/usr/bin/env bash
# User-interface smoke test: starts the program under its own Xvfb and Wine
# prefix, checks that the main window (class "Zentrovue") appears, closes it
# and expects a clean exit. Leaves no process behind.
#   tests/gui/smoke.sh             (ZV_SMOKE_SCREENSHOT=file.png keeps a screenshot)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
BUILD=${ZV_GUI_BUILD:-$ROOT/build/gui}
PROGRAM=$BUILD/app/zentrovue.exe
PROBE=$BUILD/tests/gui/zvprobe.exe
PREFIX=$ROOT/build/wineprefix-test
START_TIMEOUT=30   # seconds for the window to appear
EXIT_TIMEOUT=20    # seconds for the program to end after the close

for f in "$PROGRAM" "$PROBE"; do
  [ -x "$f" ] || { echo "smoke: $f is missing (run scripts/build.sh)" >&2; exit 1; }
done

source "$ROOT/scripts/wine-prefix.sh"
mkdir -p "$(dirname "$PREFIX")"

# One run at a time per prefix; the lock descriptor is closed for every child.
exec 9>"$PREFIX.lock"
flock 9

TMP=$(mktemp -d)
XVFB_PID=
PROGRAM_PID=
WINE_USED=
cleanup() {
  local status=$?
  set +e
  if [ -n "$PROGRAM_PID" ] && kill -0 "$PROGRAM_PID" 2>/dev/null; then
    kill "$PROGRAM_PID" 2>/dev/null
    wait "$PROGRAM_PID" 2>/dev/null
  fi
  if [ -n "$WINE_USED" ]; then
    "$WINESERVER" -k 2>/dev/null
    "$WINESERVER" -w 2>/dev/null
  fi
  if [ -n "$XVFB_PID" ]; then
    kill "$XVFB_PID" 2>/dev/null
    wait "$XVFB_PID" 2>/dev/null
  fi
  rm -rf "$TMP"
  exit $status
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Our own X server; it writes its display number once it accepts connections.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$TMP/display" 9>&- >"$TMP/xvfb.log" 2>&1 &
XVFB_PID=$!
for _ in $(seq 100); do
  [ -s "$TMP/display" ] && break
  kill -0 "$XVFB_PID" 2>/dev/null || { cat "$TMP/xvfb.log" >&2; echo "smoke: Xvfb did not start" >&2; exit 1; }
  sleep 0.1
done
[ -s "$TMP/display" ] || { echo "smoke: Xvfb gave no display number" >&2; exit 1; }
export DISPLAY=:$(cat "$TMP/display")

zv_wine_env "$PREFIX"
WINE_USED=1
zv_wine_prefix "$PREFIX" 9>&-

export ZENTROVUE_USER_FOLDER=$TMP/user
# The version option prints the version and ends at once.
version=$("$PROGRAM" --version 9>&- 2>"$TMP/version.log") || { cat "$TMP/version.log" >&2; echo "smoke: --version failed" >&2; exit 1; }
case "$version" in
  "Zentrovue "*) ;;
  *) echo "smoke: --version printed \"$version\"" >&2; exit 1 ;;
esac
"$PROGRAM" 9>&- >"$TMP/program.log" 2>&1 &
PROGRAM_PID=$!

if ! "$PROBE" find Zentrovue Zentrovue "$START_TIMEOUT" 9>&-; then
  cat "$TMP/program.log" >&2
  exit 1
fi
if [ -n "${ZV_SMOKE_SCREENSHOT:-}" ]; then
  sleep 0.5
  import -window root "$ZV_SMOKE_SCREENSHOT"
fi
# A key bound in the main context (F6, the tracker panel) reaches its command.
"$PROBE" key Zentrovue Zentrovue 0x75 40026 10 9>&- || { cat "$TMP/program.log" >&2; exit 1; }
"$PROBE" close Zentrovue Zentrovue 9>&-

for _ in $(seq $((EXIT_TIMEOUT * 10))); do
  kill -0 "$PROGRAM_PID" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$PROGRAM_PID" 2>/dev/null; then
  echo "smoke: the program did not end within ${EXIT_TIMEOUT}s of the close" >&2
  exit 1
fi
status=0
wait "$PROGRAM_PID" || status=$?
PROGRAM_PID=
if [ "$status" -ne 0 ]; then
  cat "$TMP/program.log" >&2
  echo "smoke: the program exited with status $status" >&2
  exit 1
fi
echo "smoke: version printed, main window shown, key reached its command, closed, clean exit"
