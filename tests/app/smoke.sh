#!/usr/bin/env bash
# User-interface smoke test: starts the program under its own Xvfb and Wine
# prefix with a fresh user folder, checks the main window (class "Zentrovue"),
# its title, the files of the user folder, a key reaching its command, a second
# start that reads them back, the error log of a killed run kept, a scene named
# on the command line and a missing one; every run must end cleanly when closed.
# Then through the run script: a relative scene path, a second start without a
# display joining the first's, Ctrl+C closing each with its preferences saved,
# nothing left running, and a resized window restored at the next start.
# Leaves no process behind.
#   tests/app/smoke.sh    ZV_SMOKE_SCREENSHOT=file.png keeps a screenshot;
#                         ZV_SMOKE_PREFIX the Wine prefix (default build/wineprefix-test);
#                         ZV_XVFB_DISPLAYS (e.g. 71-75) the display numbers to use
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=${ZV_SMOKE_PREFIX:-$ROOT/build/wineprefix-test}
ENGINE_LIB=$ENGINE/engine/libzvengine.so
SHELL_TESTS=$ENGINE/tests/test_shell
START_TIMEOUT=${ZV_GUI_TIMEOUT:-60}   # seconds for the window to appear
EXIT_TIMEOUT=${ZV_GUI_TIMEOUT:-60}    # seconds for the program to end after the close
zv_gui_need smoke "$PROGRAM" "$PROBE" "$DLG"
mkdir -p "$PREFIX"
PREFIX=$(cd "$PREFIX" && pwd)

# One run at a time per prefix; the lock descriptor is closed for every child.
exec 9>"$PREFIX.lock"
flock 9

TMP=$(mktemp -d)
XVFB_PID=
PROGRAM_PID=
WINE_USED=
RUNS=()
# Ends a run of the run script: Ctrl+C, and twice more (it then ends the program).
stop_run() {
  local pid=$1
  kill -0 "$pid" 2>/dev/null || return 0
  kill -INT "$pid" 2>/dev/null
  timeout 20 tail --pid="$pid" -f /dev/null
  kill -INT "$pid" 2>/dev/null
  zv_settle
  kill -INT "$pid" 2>/dev/null
  timeout 60 tail --pid="$pid" -f /dev/null
}
cleanup() {
  local status=$?
  set +e
  local r
  for r in "${RUNS[@]}"; do stop_run "$r"; done
  if [ -n "$PROGRAM_PID" ] && kill -0 "$PROGRAM_PID" 2>/dev/null; then
    kill "$PROGRAM_PID" 2>/dev/null
    zv_poll 30 zv_not_running "$PROGRAM_PID"
  fi
  if [ -n "$WINE_USED" ]; then
    "$WINESERVER" -k 2>/dev/null
    "$WINESERVER" -w 2>/dev/null
  fi
  if [ -n "$XVFB_PID" ]; then
    kill "$XVFB_PID" 2>/dev/null
    wait "$XVFB_PID" 2>/dev/null
  fi
  zv_free_ports
  rm -rf "$TMP"
  exit $status
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Our own X server (Wine processes of an earlier run end first).
zv_wine_env "$PREFIX"
timeout 30 "$WINESERVER" -w 9>&- || { echo "smoke: Wine programs still use $PREFIX" >&2; exit 1; }
unset DISPLAY
zv_start_xvfb 1280x1024x24 9>&- || exit 1

WINE_USED=1
zv_wine_prefix "$PREFIX" 9>&-
zv_wine_desktop "$PREFIX" 1280x1024 9>&-
# The probes through the helper runner, as in the other tests: without it a
# start Wine loses (its loader placed by chance over Wine's shared data) ended
# a probe without a word. No probe server: the run script's part waits until
# every Wine process of the prefix has ended.
zv_helpers_through_runner -noserve

export ZENTROVUE_USER_FOLDER=$TMP/user
USER_FOLDER=$ZENTROVUE_USER_FOLDER
TITLE_TAIL=" - Zentrovue 2024 Build 1057 64-bit - *"

# The version option prints the version and ends at once (its own user folder:
# the options are read after the folder and the error log exist).
version=$(ZENTROVUE_USER_FOLDER=$TMP/version-user setarch -R "$PROGRAM" --version 9>&- 2>"$TMP/version.log") || { cat "$TMP/version.log" >&2; echo "smoke: --version failed" >&2; exit 1; }
case "$version" in
  "Zentrovue "*) ;;
  *) echo "smoke: --version printed \"$version\"" >&2; exit 1 ;;
esac

start_program() { zv_program_start "$@"; }  # arguments of the program
# Closes the main window and expects a clean exit.
close_program() { zv_gui_close_program; }

# First start on a fresh user folder: the language dialog comes first;
# Cancel keeps the factory preferences.
start_program
"$PROBE" language - - 2 "$START_TIMEOUT" 9>&- >/dev/null || fail "no language dialog at the first start"
"$PROBE" find Zentrovue "Unnamed$TITLE_TAIL" "$START_TIMEOUT" 9>&- || fail "no main window titled \"Unnamed$TITLE_TAIL\""
if [ -n "${ZV_SMOKE_SCREENSHOT:-}" ]; then
  zv_settle
  import -window root "$ZV_SMOKE_SCREENSHOT"
fi
for f in prefs14.dat keybd14.ini Zentrovue_error_log.txt; do
  [ -f "$USER_FOLDER/$f" ] || fail "$f was not written to the user folder"
done
# A key bound in the main context (F6, the tracker panel) reaches its command.
"$PROBE" key Zentrovue "*" 0x75 "$(zv_cmd IDM_WINDOW_TRACKER)" "$ZV_GUI_TIMEOUT" 9>&- || fail "F6 did not reach its command"
close_program
# The preferences hold the factory defaults; the key file the factory bindings.
if [ -x "$SHELL_TESTS" ]; then
  ZV_CHECK_USER_FOLDER=$USER_FOLDER "$SHELL_TESTS" \
    --gtest_filter=StartupTest.FreshPreferenceFileHoldsTheFactoryDefaults >"$TMP/check.log" 2>&1 \
    || { cat "$TMP/check.log" >&2; fail "the user folder's files do not hold the factory settings"; }
else
  fail "$SHELL_TESTS is missing: the user folder's files cannot be checked"
fi

# A second start reads the files back: F7 is bound to F6's action in the key file.
grep -q ' F6 ' "$USER_FOLDER/keybd14.ini" || fail "keybd14.ini has no F6 binding"
sed -n 's/ F6 / F7 /p' "$USER_FOLDER/keybd14.ini" | head -1 >>"$USER_FOLDER/keybd14.ini"
# Listeners start only with a PIN: one on a port free now, one without a PIN.
LPORT=$(zv_free_port)
start_program -port "$LPORT" -pin abc -port 7002
# Still asked after Cancel; OK stores the choice and it is not asked again.
"$PROBE" language - - 1 "$START_TIMEOUT" 9>&- >/dev/null || fail "no language dialog after a cancelled one"
"$PROBE" find Zentrovue "Unnamed$TITLE_TAIL" "$START_TIMEOUT" 9>&- || fail "no main window on the second start"
"$PROBE" key Zentrovue "*" 0x76 "$(zv_cmd IDM_WINDOW_TRACKER)" "$ZV_GUI_TIMEOUT" 9>&- || fail "F7 of the key file did not reach its command"
python3 -c 'import socket, sys; socket.create_connection(("127.0.0.1", int(sys.argv[1])), 5).close()' "$LPORT" ||
  fail "the listener of port $LPORT was not started"
close_program
grep -q "port 7002 not started" "$USER_FOLDER/Zentrovue_error_log.txt" || fail "the listener of port 7002 had no PIN yet was not refused"
ls "$USER_FOLDER" | grep -e prefs14 -e keybd14 | grep -v -x -e prefs14.dat -e keybd14.ini \
  && fail "a preference or key file was kept aside: the second start could not read it"

# A killed run's error log is kept beside the next one's.
LOG=$USER_FOLDER/Zentrovue_error_log.txt
PREVIOUS_LOG=$USER_FOLDER/Zentrovue_error_log_previous.txt
# A listener without a PIN is refused with a line of its own in the log.
start_program -port 7003
"$PROBE" find Zentrovue "Unnamed$TITLE_TAIL" "$START_TIMEOUT" 9>&- || fail "no main window on the start that is killed"
# The log is flushed every two seconds.
zv_wait_until "$ZV_GUI_TIMEOUT" "the run to be killed to log its port" grep -q "port 7003 not started" "$LOG"
kill -KILL "$PROGRAM_PID"
zv_poll 30 zv_not_running "$PROGRAM_PID" || true
PROGRAM_PID=

# A scene named on the command line is opened: the title shows it.
[ -f "$ENGINE_LIB" ] || fail "$ENGINE_LIB is missing: no scene can be written"
zv_engine_tool zvscene
"$TMP/zvscene" "$TMP/street shot.zvj" || fail "cannot write a scene"
start_program "$TMP/street shot.zvj"
# An older file may be announced as upgraded: that notice is dismissed whenever it
# comes, until the window is idle without one.
zv_dismiss_boxes "street shot$TITLE_TAIL" "$START_TIMEOUT"
"$PROBE" find Zentrovue "street shot$TITLE_TAIL" "$START_TIMEOUT" 9>&- || fail "the scene named on the command line is not open"
grep -q "port 7003 not started" "$PREVIOUS_LOG" 2>/dev/null || fail "the killed run's error log was not kept as $PREVIOUS_LOG"
grep -q "port 7003" "$LOG" && fail "the new error log holds the killed run's lines"
close_program

# Batch mode shows the batch dialog instead of the main window; Stop, then
# Close ends the program.
prefs_before=$(stat -c %Y.%s "$USER_FOLDER/prefs14.dat")
start_program -b
"$DLG" wait "Zentrovue Batch Handling" "$START_TIMEOUT" 9>&- || fail "no batch dialog"
"$DLG" press "Zentrovue Batch Handling" 1247 9>&- || fail "cannot press Stop"
batch_stopped() { "$DLG" items "Zentrovue Batch Handling" 1182 | grep -q "Stopped scanning."; }
zv_wait_until "$ZV_GUI_TIMEOUT" "the batch log to show \"Stopped scanning.\"" batch_stopped
"$DLG" press "Zentrovue Batch Handling" 1280 9>&- || fail "cannot press Close"
zv_program_ends "the batch run"
[ "$(stat -c %Y.%s "$USER_FOLDER/prefs14.dat")" = "$prefs_before" ] || fail "the batch run wrote the preferences"

# A missing scene is reported in a message box; the new scene stays.
start_program "$TMP/missing.zvj"
"$PROBE" dismiss Zentrovue "$START_TIMEOUT" 9>&- >"$TMP/box.txt" || fail "no message box for a missing scene"
grep -q "missing.zvj" "$TMP/box.txt" || { cat "$TMP/box.txt" >&2; fail "the message box does not name the missing scene"; }
"$PROBE" find Zentrovue "Unnamed$TITLE_TAIL" "$START_TIMEOUT" 9>&- || fail "no main window after the missing scene"
close_program
grep -q "Could not open the scene file $TMP/missing.zvj: .*No such file" "$LOG" || fail "the failed open is not in the error log"

# ---- through the run script, as a user starts the program
# This test's own display and Wine processes end first: the run script makes its own.
timeout 30 "$WINESERVER" -w 9>&- || fail "Wine processes of $PREFIX did not end"
kill "$XVFB_PID" 2>/dev/null
wait "$XVFB_PID" 2>/dev/null || true
XVFB_PID=
unset DISPLAY
STATE=$PREFIX/.zentrovue-display

run_script() {  # log, folder, user folder, program arguments: starts scripts/run.sh in the background
  local log=$1 dir=$2 user=$3
  shift 3
  (cd "$dir" && exec env -u DISPLAY --default-signal=INT WINEPREFIX="$PREFIX" ZENTROVUE_USER_FOLDER="$user" \
    "$ROOT/scripts/run.sh" "$@") 9>&- >"$log" 2>&1 &
  RUN_PID=$!
  RUNS+=("$RUN_PID")
}
run_failed() {  # log, message
  cat "$1" >&2
  fail "$2"
}
# Ctrl+C to a run script: the program closes, the script ends with its status.
interrupt_run() {  # pid, log
  kill -INT "$1"
  timeout "$EXIT_TIMEOUT" tail --pid="$1" -f /dev/null || run_failed "$2" "the run did not end within ${EXIT_TIMEOUT}s of Ctrl+C"
  local status=0
  wait "$1" || status=$?
  [ "$status" -eq 0 ] || run_failed "$2" "the run ended with status $status after Ctrl+C"
  grep -q "Zentrovue ended with status 0" "$2" || run_failed "$2" "the program did not end cleanly after Ctrl+C"
}
# Waits for the display of the prefix's running programs and takes it.
take_run_display() {  # log
  for _ in $(seq $((START_TIMEOUT * 10))); do
    [ -s "$STATE" ] && break
    sleep 0.1
  done
  [ -s "$STATE" ] || run_failed "$1" "the run script named no display"
  read -r RUN_DISPLAY RUN_XVFB <"$STATE"
  export DISPLAY=$RUN_DISPLAY
}
prefs_stamp() { stat -c %y "$1/prefs14.dat"; }

RUN_A_USER=$TMP/run-a RUN_B_USER=$TMP/run-b
mkdir -p "$TMP/shots"
"$TMP/zvscene" "$TMP/shots/plain.zvj" || fail "cannot write a scene"
run_script "$TMP/run-a.log" "$TMP" "$RUN_A_USER"
RUN_A=$RUN_PID
take_run_display "$TMP/run-a.log"
"$PROBE" language - - 1 "$START_TIMEOUT" 9>&- >/dev/null || run_failed "$TMP/run-a.log" "no language dialog through the run script"
"$PROBE" find Zentrovue "Unnamed$TITLE_TAIL" "$START_TIMEOUT" 9>&- || run_failed "$TMP/run-a.log" "no main window through the run script"
# A second start without a display joins the first's; its scene path is relative.
run_script "$TMP/run-b.log" "$TMP/shots" "$RUN_B_USER" plain.zvj
RUN_B=$RUN_PID
"$PROBE" language - - 1 "$START_TIMEOUT" 9>&- >/dev/null || run_failed "$TMP/run-b.log" "no language dialog for the second run"
"$PROBE" find Zentrovue "plain$TITLE_TAIL" "$START_TIMEOUT" 9>&- || run_failed "$TMP/run-b.log" "the relative scene path was not opened by the second run"
grep -q "joins its virtual display $RUN_DISPLAY" "$TMP/run-b.log" || run_failed "$TMP/run-b.log" "the second run did not join the first's display"
b_prefs=$(prefs_stamp "$RUN_B_USER")
zv_wait_next_second "$RUN_B_USER/prefs14.dat"
interrupt_run "$RUN_B" "$TMP/run-b.log"
[ "$(prefs_stamp "$RUN_B_USER")" != "$b_prefs" ] || fail "the second run's preferences were not saved at Ctrl+C"
kill -0 "$RUN_A" 2>/dev/null || run_failed "$TMP/run-a.log" "the first run ended with the second"
"$PROBE" find Zentrovue "Unnamed$TITLE_TAIL" "$ZV_GUI_TIMEOUT" 9>&- >/dev/null || fail "the first run's window is gone with the second"
# The first is resized and closed by Ctrl+C; nothing of the prefix or the display stays.
"$PROBE" resize Zentrovue "Unnamed$TITLE_TAIL" 900 700 9>&- || fail "cannot resize the main window"
a_prefs=$(prefs_stamp "$RUN_A_USER")
zv_wait_next_second "$RUN_A_USER/prefs14.dat"
interrupt_run "$RUN_A" "$TMP/run-a.log"
[ "$(prefs_stamp "$RUN_A_USER")" != "$a_prefs" ] || fail "the first run's preferences were not saved at Ctrl+C"
kill -0 "$RUN_XVFB" 2>/dev/null && fail "the run's Xvfb ($RUN_DISPLAY) still runs"
for p in /proc/[0-9]*; do
  if grep -qz "^WINEPREFIX=$PREFIX\$" "$p/environ" 2>/dev/null; then
    fail "a Wine process of the prefix is left: $(tr '\0' ' ' <"$p/cmdline")"
  fi
done
[ -e "$STATE" ] && fail "the run left its display file behind"
# The next start restores the size the window was left at.
run_script "$TMP/run-c.log" "$TMP" "$RUN_A_USER"
RUN_C=$RUN_PID
take_run_display "$TMP/run-c.log"
"$PROBE" find Zentrovue "Unnamed$TITLE_TAIL" "$START_TIMEOUT" 9>&- >"$TMP/found.txt" || run_failed "$TMP/run-c.log" "no main window on the restart"
grep -q " 900x700 " "$TMP/found.txt" || { cat "$TMP/found.txt" >&2; fail "the window was not restored at 900x700"; }
interrupt_run "$RUN_C" "$TMP/run-c.log"
RUNS=()

echo "smoke: version printed; main window titled, user files written and read back, keys reached their commands, listeners paired with PINs, killed run's log kept, batch run, scene opened, missing scene reported and logged; run script: relative path, second start joined, Ctrl+C closed both with preferences saved and nothing left, size restored; clean exits"
