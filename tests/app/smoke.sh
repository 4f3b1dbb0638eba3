#!/usr/bin/env bash
# User-interface smoke test: starts the program under its own Xvfb and Wine
# prefix with a fresh user folder, checks the main window (class "Zentrovue"),
# its title, the files of the user folder, a key reaching its command, a second
# start that reads them back, a scene named on the command line and a missing
# one; every run must end cleanly when closed. Leaves no process behind.
#   tests/app/smoke.sh             (ZV_SMOKE_SCREENSHOT=file.png keeps a screenshot)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
BUILD=${ZV_GUI_BUILD:-$ROOT/build/gui}
PROGRAM=$BUILD/app/zentrovue.exe
PROBE=$BUILD/tests/app/zvprobe.exe
PREFIX=$ROOT/build/wineprefix-test
ENGINE=${ZV_ENGINE_DIR:-$(sed -n 's/^ZV_ENGINE_DIR:PATH=//p' "$BUILD/CMakeCache.txt")}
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
USER_FOLDER=$ZENTROVUE_USER_FOLDER
TITLE_TAIL=" - Zentrovue 2024 Build 1057 64-bit - *"

# The version option prints the version and ends at once (its own user folder:
# the options are read after the folder and the error log exist).
version=$(ZENTROVUE_USER_FOLDER=$TMP/version-user "$PROGRAM" --version 9>&- 2>"$TMP/version.log") || { cat "$TMP/version.log" >&2; echo "smoke: --version failed" >&2; exit 1; }
case "$version" in
  "Zentrovue "*) ;;
  *) echo "smoke: --version printed \"$version\"" >&2; exit 1 ;;
esac

fail() {
  [ -f "$TMP/program.log" ] && cat "$TMP/program.log" >&2
  echo "smoke: $*" >&2
  exit 1
}

start_program() {  # arguments of the program
  "$PROGRAM" "$@" 9>&- >"$TMP/program.log" 2>&1 &
  PROGRAM_PID=$!
}

# Closes the main window and expects a clean exit.
close_program() {
  "$PROBE" close Zentrovue "*" 9>&- || fail "cannot close the main window"
  for _ in $(seq $((EXIT_TIMEOUT * 10))); do
    kill -0 "$PROGRAM_PID" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$PROGRAM_PID" 2>/dev/null && fail "the program did not end within ${EXIT_TIMEOUT}s of the close"
  local status=0
  wait "$PROGRAM_PID" || status=$?
  PROGRAM_PID=
  [ "$status" -eq 0 ] || fail "the program exited with status $status"
}

# First start on a fresh user folder.
start_program
"$PROBE" find Zentrovue "Unnamed$TITLE_TAIL" "$START_TIMEOUT" 9>&- || fail "no main window titled \"Unnamed$TITLE_TAIL\""
if [ -n "${ZV_SMOKE_SCREENSHOT:-}" ]; then
  sleep 0.5
  import -window root "$ZV_SMOKE_SCREENSHOT"
fi
for f in prefs14.dat keybd14.ini Zentrovue_error_log.txt; do
  [ -f "$USER_FOLDER/$f" ] || fail "$f was not written to the user folder"
done
# A key bound in the main context (F6, the tracker panel) reaches its command.
"$PROBE" key Zentrovue "*" 0x75 40026 10 9>&- || fail "F6 did not reach its command"
close_program
# The preferences hold the factory defaults; the key file the factory bindings.
if [ -x "$ENGINE/tests/test_shell" ]; then
  ZV_CHECK_USER_FOLDER=$USER_FOLDER "$ENGINE/tests/test_shell" \
    --gtest_filter=StartupTest.FreshPreferenceFileHoldsTheFactoryDefaults >"$TMP/check.log" 2>&1 \
    || { cat "$TMP/check.log" >&2; fail "the user folder's files do not hold the factory settings"; }
else
  echo "smoke: $ENGINE/tests/test_shell is missing; the user folder's files were not checked" >&2
fi

# A second start reads the files back: F7 is bound to F6's action in the key file.
grep -q ' F6 ' "$USER_FOLDER/keybd14.ini" || fail "keybd14.ini has no F6 binding"
sed -n 's/ F6 / F7 /p' "$USER_FOLDER/keybd14.ini" | head -1 >>"$USER_FOLDER/keybd14.ini"
# Listeners start only with a PIN (until the listener exists, the start is logged).
start_program -port 7001 -pin abc -port 7002
"$PROBE" find Zentrovue "Unnamed$TITLE_TAIL" "$START_TIMEOUT" 9>&- || fail "no main window on the second start"
"$PROBE" key Zentrovue "*" 0x76 40026 10 9>&- || fail "F7 of the key file did not reach its command"
close_program
grep -q "port 7001 would start" "$USER_FOLDER/Zentrovue_error_log.txt" || fail "the listener of port 7001 was not started"
grep -q "port 7002 not started" "$USER_FOLDER/Zentrovue_error_log.txt" || fail "the listener of port 7002 had no PIN yet was not refused"
ls "$USER_FOLDER" | grep -e prefs14 -e keybd14 | grep -v -x -e prefs14.dat -e keybd14.ini \
  && fail "a preference or key file was kept aside: the second start could not read it"

# A scene named on the command line is opened: the title shows it.
[ -f "$ENGINE/engine/libzvengine.so" ] || fail "$ENGINE/engine/libzvengine.so is missing (run scripts/build.sh)"
g++ -std=c++20 -I"$ROOT/engine" "$ROOT/tests/app/zvscene.cpp" -L"$ENGINE/engine" -lzvengine \
  -Wl,-rpath,"$ENGINE/engine" \
  -o "$TMP/zvscene" 9>&- || fail "cannot build the scene writer"
"$TMP/zvscene" "$TMP/street shot.zvj" || fail "cannot write a scene"
start_program "$TMP/street shot.zvj"
# An older file may be announced as upgraded: that notice is dismissed.
( "$PROBE" dismiss Zentrovue 3 9>&- >/dev/null 2>&1 || true )
"$PROBE" find Zentrovue "street shot$TITLE_TAIL" "$START_TIMEOUT" 9>&- || fail "the scene named on the command line is not open"
close_program

# Batch mode runs without a main window and ends by itself.
prefs_before=$(stat -c %Y.%s "$USER_FOLDER/prefs14.dat")
"$PROGRAM" -b 9>&- >"$TMP/program.log" 2>&1 || fail "the batch run failed"
grep -q "Batch mode" "$USER_FOLDER/Zentrovue_error_log.txt" || fail "the batch run left no line in the error log"
[ "$(stat -c %Y.%s "$USER_FOLDER/prefs14.dat")" = "$prefs_before" ] || fail "the batch run wrote the preferences"

# A missing scene is reported in a message box; the new scene stays.
start_program "$TMP/missing.zvj"
"$PROBE" dismiss Zentrovue "$START_TIMEOUT" 9>&- >"$TMP/box.txt" || fail "no message box for a missing scene"
grep -q "missing.zvj" "$TMP/box.txt" || { cat "$TMP/box.txt" >&2; fail "the message box does not name the missing scene"; }
"$PROBE" find Zentrovue "Unnamed$TITLE_TAIL" "$START_TIMEOUT" 9>&- || fail "no main window after the missing scene"
close_program

echo "smoke: version printed; main window titled, user files written and read back, keys reached their commands, listeners paired with PINs, batch run, scene opened, missing scene reported; clean exits"
