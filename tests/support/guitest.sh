# The frame every user-interface test runs in: a Wine prefix of its own (held by
# a lock while the test runs; a copy of $ZV_WINE_TEMPLATE when set), an Xvfb of its
# own on the first free display of a list (any free one when the list has none),
# a virtual desktop, and a clean-up that ends the program under test, Wine
# and Xvfb by their own ids and removes the test's temporary folder.
# Sourced after ROOT is set:
#   zv_gui_need NAME FILE|TOOL...             what the test needs, before it starts
#   zv_gui_begin NAME PREFIX DISPLAYS [WxH]   e.g. zv_gui_begin menus "$PREFIX" ":121 :122"
#   (the screen and the desktop are 1280x1024 unless WxH is given)
# Afterwards TMP is the test's folder and DISPLAY is exported. Set PROGRAM_PID to the
# program (or host) started, so that an early exit ends it (zv_program_start does);
# define zv_gui_on_exit to run something (keeping files, say) before the folder is removed.
# With ZV_GUI_TIMES set (scripts/test.sh sets it), the seconds spent making the
# frame (display, prefix, desktop), starting the program up to its main window
# and cleaning up are added to that file, a line "frame|start|cleanup SECONDS" each.

source "$ROOT/scripts/wine-prefix.sh"

# The program, the probes and the native build whose engine library the test's
# own helpers link (ZV_GUI_BUILD and ZV_ENGINE_DIR choose other builds).
BUILD=${ZV_GUI_BUILD:-$ROOT/build/gui}
PROGRAM=$BUILD/app/zentrovue.exe
PROBE=$BUILD/tests/app/zvprobe.exe
DLG=$BUILD/tests/app/zvdlgprobe.exe
MAINPROBE=$BUILD/tests/app/zvmainprobe.exe
ENGINE=${ZV_ENGINE_DIR:-$(sed -n 's/^ZV_ENGINE_DIR:PATH=//p' "$BUILD/CMakeCache.txt" 2>/dev/null || true)}
ENGINE=${ENGINE:-$ROOT/build/native}

# The test's failure: the program's output, then "NAME: MESSAGE" (NAME as given to
# zv_gui_need or zv_gui_begin); the test's last screenshot $TMP/shot.png, when it
# took one, is kept as build/NAME-shot.png. A test that keeps more defines its own fail.
fail() {
  local name=${ZV_GUI_NAME:-guitest} kept=
  [ -f "${TMP:-}/program.log" ] && cat "$TMP/program.log" >&2
  zv_crash_report
  if [ -f "${TMP:-}/shot.png" ] && cp "$TMP/shot.png" "$ROOT/build/$name-shot.png" 2>/dev/null; then
    kept=" (last screenshot kept in build/$name-shot.png)"
  fi
  echo "$name: $*$kept" >&2
  exit 1
}

# Ends the test at once when a file (an absolute path) or a tool it needs is missing.
zv_gui_need() {  # NAME FILE|TOOL...
  local name=$1 f
  ZV_GUI_NAME=$name
  shift
  for f; do
    case $f in
      *.so) [ -e "$f" ] || { echo "$name: $f is missing (run scripts/build.sh)" >&2; exit 1; } ;;
      /*) [ -x "$f" ] || { echo "$name: $f is missing (run scripts/build.sh)" >&2; exit 1; } ;;
      *) type -P "$f" >/dev/null || { echo "$name: $f is missing (scripts/install-deps.sh)" >&2; exit 1; } ;;
    esac
  done
}

# True while PID is a child of this shell. Bash reaps its background children
# as they end, so a number kept after that may name another process by now:
# another test's program, Xvfb or Wine server among them.
zv_parent_of() {  # PID
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  echo "$stat" | cut -d' ' -f2
}
zv_own_child() {  # PID
  [ "$(zv_parent_of "$1")" = "$BASHPID" ]
}
# Ends the child PID (SIGTERM) and waits for it; a number that is no longer
# this shell's child (or the program under its status keeper) is left alone.
zv_end_child() {  # PID
  [ -n "$1" ] || return 0
  if zv_own_child "$1"; then
    kill "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
  elif [ -e "$TMP/program.keeper.$1" ] && [ "$(zv_parent_of "$1")" = "$(cat "$TMP/program.keeper.$1")" ]; then
    kill "$1" 2>/dev/null || true
    zv_poll 30 zv_not_running "$1" || true
  fi
}
# True when a process runs in the Wine prefix PREFIX (a path as exported).
# (One grep over every environment, entries NUL-separated: a pipe per process
# took seconds with a few hundred processes on the machine.)
zv_prefix_busy() {  # PREFIX
  grep -qszxF "WINEPREFIX=$1" /proc/[0-9]*/environ
}

# Adds "WHAT SECONDS" (since the time T0 of date +%s.%N) to ZV_GUI_TIMES when it is set.
zv_gui_time() {  # WHAT T0
  [ -n "${ZV_GUI_TIMES:-}" ] || return 0
  awk -v w="$1" -v a="$2" -v b="$(date +%s.%N)" 'BEGIN { printf "%s %.2f\n", w, b - a }' >>"$ZV_GUI_TIMES"
}

zv_gui_cleanup() {
  local status=$? t0
  t0=$(date +%s.%N)
  set +e
  trap - ERR
  zv_end_child "${PROGRAM_PID:-}"
  if [ -n "${ZV_GUI_WINE_USED:-}" ]; then
    "$WINESERVER" -k 2>/dev/null
    "$WINESERVER" -w 2>/dev/null
  fi
  zv_end_child "${XVFB_PID:-}"
  declare -F zv_gui_on_exit >/dev/null && zv_gui_on_exit
  # A prefix copied from the template is made again in seconds; a passing
  # test's copy only fills the disk (one per test). A failing one's is kept,
  # and so is one that a process still uses: its folder's inode must not pass
  # to another test's new prefix while its server may run.
  if [ "$status" -eq 0 ] && [ -n "${ZV_WINE_TEMPLATE:-}" ] && [ -n "${ZV_GUI_PREFIX:-}" ] &&
    [ "$(cd "$ZV_GUI_PREFIX" 2>/dev/null && pwd)" != "$(cd "$ZV_WINE_TEMPLATE" 2>/dev/null && pwd)" ]; then
    if zv_prefix_busy "${WINEPREFIX:-}"; then
      echo "${ZV_GUI_NAME:-guitest}: processes still use $WINEPREFIX: it is kept" >&2
    else
      rm -rf "$ZV_GUI_PREFIX"
    fi
  fi
  zv_free_ports
  # ZV_GUI_KEEP=folder keeps the test's screenshots (NAME-FILE.png) for a look.
  if [ -n "${ZV_GUI_KEEP:-}" ] && [ -d "${TMP:-}" ]; then
    mkdir -p "$ZV_GUI_KEEP"
    find "$TMP" -maxdepth 2 -name '*.png' -exec sh -c 'n=$1; shift; for f; do cp "$f" "$0/$n-$(basename "$f")"; done' \
      "$ZV_GUI_KEEP" "${ZV_GUI_NAME:-guitest}" {} + 2>/dev/null || true
  fi
  rm -rf "$TMP"
  zv_gui_time cleanup "$t0"
  exit $status
}

# A loopback port for a listener the test starts (the program's remote
# control, a server), kept for this test until it ends: below the kernel's own
# range of ports, so neither a connection beside the test nor a port the
# kernel hands out takes it before the program binds it, and reserved, so no
# other test draws it (tests/support/freeport.py).
zv_free_port() {
  python3 "$ROOT/tests/support/freeport.py" "$$" 9>&- || zv_fail "no free port for a listener"
}
# Gives back the ports zv_free_port kept for this test.
zv_free_ports() {
  local d
  for d in "${ZV_PORTS_DIR:-/tmp/zvtest-ports}"/*/; do
    [ "$(cat "${d}owner" 2>/dev/null)" = "$$" ] && rm -rf "$d"
  done
  return 0
}

# True when display N's lock holds XVFB_PID and its socket is up.
zv_xvfb_holds() {  # N
  [ -e "/tmp/.X11-unix/X$1" ] && [ "$(tr -d ' \n' <"/tmp/.X$1-lock" 2>/dev/null)" = "$XVFB_PID" ]
}

zv_gui_begin() {
  local name=$1 prefix=$2 displays=$3 size=${4:-1280x1024} d n t0
  t0=$(date +%s.%N)
  ZV_GUI_NAME=$name
  ZV_GUI_PREFIX=$prefix
  mkdir -p "$(dirname "$prefix")"
  exec 9>"$prefix.lock"
  flock 9
  TMP=$(mktemp -d)
  XVFB_PID=
  PROGRAM_PID=
  ZV_GUI_WINE_USED=
  trap zv_gui_cleanup EXIT
  trap 'exit 130' INT TERM
  # A command that ends the test through set -e says which it was, in the
  # test's own functions and subshells too.
  set -E
  trap 'zv_gui_failed_command $? "$BASH_COMMAND" "${BASH_SOURCE[0]:-}" "$LINENO"' ERR

  for d in $displays; do
    n=${d#:}
    [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 "${size}x24" -nolisten tcp -noreset 9>&- >"$TMP/xvfb.log" 2>&1 &
    XVFB_PID=$!
    # The display is ours once its lock names our Xvfb: two tests starting on
    # one free display at once both see its socket, but only one holds the lock.
    for _ in $(seq 100); do
      zv_xvfb_holds "$n" && break
      kill -0 "$XVFB_PID" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$XVFB_PID" 2>/dev/null && zv_xvfb_holds "$n"; then
      export DISPLAY=:$n
      break
    fi
    # One that did not take the display in time must not outlive the test.
    zv_end_child "$XVFB_PID"
    XVFB_PID=
  done
  # Others run on all of them: any free display.
  if [ -z "$XVFB_PID" ]; then
    XVFB_PID=dummy
    zv_start_xvfb "${size}x24" 9>&- 2>"$TMP/xvfb.log" || XVFB_PID=
  fi
  [ -n "$XVFB_PID" ] || { cat "$TMP/xvfb.log" >&2 2>/dev/null; echo "$name: no free display among $displays" >&2; exit 1; }

  zv_wine_env "$prefix"
  ZV_GUI_WINE_USED=1
  zv_helpers_through_runner
  # Once more on failure (a loaded machine can time Wine out), then say why.
  zv_wine_prefix "$prefix" 9>&- || zv_wine_prefix "$prefix" 9>&- ||
    { echo "$name: cannot prepare the Wine prefix $prefix" >&2; exit 1; }
  zv_wine_desktop "$prefix" "$size" 9>&- || zv_wine_desktop "$prefix" "$size" 9>&- ||
    { echo "$name: cannot set up the virtual desktop of $prefix" >&2; exit 1; }
  zv_gui_time frame "$t0"
}

# From here on the probes run through tests/support/helperrun.sh, which says
# how a failed call ended (in the probe's code, in Wine's start of the process
# or after it) and starts again one that ended before its code ran; a call
# goes to the probe's server (one process for the test's calls, in
# $TMP/serve) when it is up and free. With -noserve each call is a Wine
# start of its own (a test whose parts wait until its Wine processes ended).
zv_helpers_through_runner() {  # [-noserve]
  local h path serve
  serve=$(printf ' --serve %q' "$TMP/serve")
  [ "${1:-}" != -noserve ] || serve=
  mkdir -p "$TMP/helpers"
  for h in PROBE DLG MAINPROBE PANELS; do
    path=${!h:-}
    [ -n "$path" ] || continue
    case $path in "$TMP"/*) continue ;; esac
    printf '#!/bin/sh\nexec %q%s %q "$@"\n' "$ROOT/tests/support/helperrun.sh" "$serve" "$path" \
      >"$TMP/helpers/${path##*/}"
    chmod +x "$TMP/helpers/${path##*/}"
    printf -v "$h" '%s' "$TMP/helpers/${path##*/}"
  done
}

# Builds the test helper tests/app/NAME.cpp against the engine library into $TMP/NAME.
zv_engine_tool() {  # NAME [SOURCES...] [-FLAGS...] (sources relative to tests/; flags such as -lOSMesa)
  local name=$1 extra=() flags=() s
  shift
  for s in "$@"; do
    case "$s" in -*) flags+=("$s") ;; *) extra+=("$ROOT/tests/$s") ;; esac
  done
  g++ -std=c++20 -I"$ROOT/engine" -I"$ROOT/tests" -I/usr/include/eigen3 "$ROOT/tests/app/$name.cpp" "${extra[@]}" \
    -L"$ENGINE/engine" -lzvengine -Wl,-rpath,"$ENGINE/engine" "${flags[@]}" -o "$TMP/$name" 9>&- ||
    zv_fail "cannot build $name"
}

# Runs the probe with ARGS (a wait whose every failure it explains: idle, find,
# command). A run that failed without a word never got to ask (a loaded Wine
# can fail to start it) and is run again, up to three times in all; each
# such run is said, and added to the file ZV_PROBE_RESTARTS when it is set.
zv_probe_again() {  # ARGS...
  local err status try msg
  err=$(mktemp)
  for try in 1 2 3; do
    status=0
    "$PROBE" "$@" 9>&- 2>"$err" || status=$?
    if [ "$status" -eq 0 ] || [ -s "$err" ] || [ "$try" -eq 3 ]; then
      cat "$err" >&2
      rm -f "$err"
      [ "$status" -eq 0 ] || [ "$try" -lt 3 ] || echo "zvprobe $1: ended $try times with status $status without a word" >&2
      return "$status"
    fi
    msg="zvprobe $1: ended with status $status without a word (run $try of 3; load $(cut -d' ' -f1-3 /proc/loadavg))"
    echo "$msg" >&2
    [ -z "${ZV_PROBE_RESTARTS:-}" ] || echo "$msg" >>"$ZV_PROBE_RESTARTS"
  done
}

# The main toolbar's Undo button's tip text, read with the strip probe
# ($SPROBE): the pointer parks away from the button, then rests on it. A tip
# the parking spot raised (it lies over the play bar's buttons) may still be
# up when the pointer arrives, so a tip is taken only once it is shown by the
# button (its top within 120 pixels of the button's middle).
zv_undo_tip() {
  local x1 y1 x2 y2 cx cy out tx ty t0=$SECONDS
  xdotool mousemove 5 1000; zv_settle
  read -r x1 y1 x2 y2 < <("$SPROBE" ctl 1074 9>&-) || return 1
  cx=$(((x1 + x2) / 2)) cy=$(((y1 + y2) / 2))
  xdotool mousemove "$cx" "$cy"
  while :; do
    if out=$("$SPROBE" tip 2 9>&-); then
      read -r tx ty _ <<<"${out%%$'\n'*}"
      if [ $((ty > cy ? ty - cy : cy - ty)) -lt 120 ]; then
        sed -n 2p <<<"$out" | sed 's/  \[.*\]$//'
        return 0
      fi
    fi
    [ $((SECONDS - t0)) -lt "$ZV_GUI_TIMEOUT" ] || return 1
  done
}

# ---- the program under test
# Starts the program with ARGS in the background, its output in $TMP/program.log.
# A keeper shell waits for it and writes its exit status to
# $TMP/program.status.PID: this shell's own wait would lose the status once the
# number is taken by a later child of its own.
zv_program_start() {  # [ARGS...]
  rm -f "$TMP/program.started"
  (
    # Without randomisation of the address space, as the probes
    # (tests/support/helperrun.sh says why).
    setarch -R "$PROGRAM" "$@" >"$TMP/program.log" 2>&1 &
    pid=$!
    echo "$BASHPID" >"$TMP/program.keeper.$pid"
    echo "$pid" >"$TMP/program.started.new" && mv "$TMP/program.started.new" "$TMP/program.started"
    status=0
    wait "$pid" || status=$?
    echo "$status" >"$TMP/program.status.$pid.new" && mv "$TMP/program.status.$pid.new" "$TMP/program.status.$pid"
  ) 9>&- &
  zv_poll 30 test -s "$TMP/program.started" || zv_fail "the program did not start"
  PROGRAM_PID=$(cat "$TMP/program.started")
}

# Dismisses a box titled Zentrovue (an upgrade notice, a complaint) whenever one
# comes, until the main window titled TITLE is up and idle without one.
zv_dismiss_boxes() {  # TITLE [SECONDS]
  "$PROBE" dismiss Zentrovue "${2:-$ZV_GUI_TIMEOUT}" Zentrovue "$1" 9>&- >/dev/null 2>&1 || true
}

# Starts the program with ARGS and waits until its main window titled TITLE is up
# and has taken its input. The first start of a test (fresh preferences) answers
# the language dialog with OK first (and with -dismiss then the message box titled
# Zentrovue that the start brings up).
zv_program_open() {  # [-dismiss] TITLE [ARGS...]
  local dismiss= t0
  t0=$(date +%s.%N)
  [ "$1" = -dismiss ] && { dismiss=1; shift; }
  local title=$1
  shift
  zv_program_start "$@"
  if [ -z "${ZV_LANGUAGE_ANSWERED:-}" ]; then
    "$PROBE" language - - 1 "$ZV_GUI_TIMEOUT" 9>&- >/dev/null || zv_fail "no language dialog at the first start"
    ZV_LANGUAGE_ANSWERED=1
    # The box comes once the scene is read, which takes its time on a loaded machine.
    # A scene that brings no box leaves the main window idle without one.
    [ -z "$dismiss" ] || zv_dismiss_boxes "$title"
  fi
  zv_main_window_up "$title" || zv_fail "no main window titled \"$title\"${1:+ (started on $*)}"
  zv_settle
  zv_gui_time start "$t0"
}

# Waits up to ZV_GUI_TIMEOUT seconds for the main window titled TITLE of the
# program started last; fails at once, with its exit status, when the program
# ends before it (a start Wine ended early, a crash) instead of waiting on.
zv_main_window_up() {  # TITLE
  local end=$((SECONDS + ZV_GUI_TIMEOUT)) status
  until zv_probe_again find Zentrovue "$1" 5 >/dev/null 2>&1; do
    if zv_not_running "$PROGRAM_PID"; then
      zv_poll 10 test -s "$TMP/program.status.$PROGRAM_PID" || true
      status=$(cat "$TMP/program.status.$PROGRAM_PID" 2>/dev/null || echo unknown)
      zv_fail "the program ended with status $status before its main window titled \"$1\" came"
    fi
    # The last look says why it is not there.
    [ "$SECONDS" -lt "$end" ] || { zv_probe_again find Zentrovue "$1" 1 >/dev/null; return; }
  done
}

# Waits until the program (PROGRAM_PID, WHAT names it) has ended, within
# EXIT_TIMEOUT seconds (ZV_GUI_TIMEOUT when unset), and checks its status is 0.
zv_program_ends() {  # [WHAT]
  local what=${1:-the program} status=0
  zv_wait_until "${EXIT_TIMEOUT:-$ZV_GUI_TIMEOUT}" "$what to end" zv_not_running "$PROGRAM_PID"
  if [ -e "$TMP/program.keeper.$PROGRAM_PID" ]; then
    zv_wait_until 30 "$what's exit status" test -s "$TMP/program.status.$PROGRAM_PID"
    status=$(cat "$TMP/program.status.$PROGRAM_PID")
  else
    wait "$PROGRAM_PID" || status=$?
  fi
  PROGRAM_PID=
  [ "$status" -eq 0 ] || zv_fail "$what exited with status $status"
}

# Closes the program's main window (titled TITLE, default any) and checks that the
# program ends with status 0.
zv_gui_close_program() {  # [TITLE]
  "$PROBE" close Zentrovue "${1:-*}" 9>&- || zv_fail "cannot close the main window"
  zv_program_ends
}

# The same for a scene that may have changed: a "Scene changed, save file?" box
# is answered No whenever it comes, until the program has ended.
zv_gui_close_unsaved() {  # [TITLE]
  "$PROBE" close Zentrovue "${1:-*}" 9>&- || zv_fail "cannot close the main window"
  zv_wait_until "${EXIT_TIMEOUT:-$ZV_GUI_TIMEOUT}" "the program to end (a save box answered No)" \
    zv_answering 7 zv_not_running "$PROGRAM_PID"
  zv_program_ends
}
# True once COMMAND succeeds; until then answers a box titled Zentrovue, if one is
# up, with button ID: for a question that may come at any time before it.
zv_answering() {  # ID COMMAND...
  local id=$1
  shift
  zv_quiet "$@" && return 0
  "$PROBE" answer Zentrovue "$id" 1 9>&- >/dev/null 2>&1
  return 1
}
# Fills the file dialog TITLE with PATH once it comes, a save question before it
# answered No.
zv_filename_answering() {  # TITLE PATH
  zv_wait_until "$ZV_GUI_TIMEOUT" "the file dialog \"$1\" (a save box answered No)" \
    zv_answering 7 "$PROBE" filename "$1" "$2" 2
}

# Sends the command NAME (or id) to the main window and waits until the program took it.
zv_command() {  # NAME|ID [TITLE]
  local id
  id=$(zv_cmd "$1") || zv_fail "no command $1"
  zv_probe_again command Zentrovue "${2:-*}" "$id" || zv_fail "cannot send command $1"
}

# A screenshot and the colour ("RRGGBB") of pixel X Y of a pane whose top left
# is at X0, Y0 on the screen.
zv_pane_shot() { zv_settle; import -window root "$TMP/shot.png"; }
zv_pane_pixel() { convert "$TMP/shot.png" -format "%[hex:p{$((X0 + $1)),$((Y0 + $2))}]" info: | cut -c1-6 | tr a-f A-F; }
# Fails unless the pane's pixel X Y shows HEX in one of three screenshots; the
# last one is kept as build/NAME-fail.png. The test's own fail() reports when it has one.
zv_expect_pane_pixel() {  # NAME X Y HEX WHAT
  local got
  for _ in 1 2 3; do
    zv_pane_shot
    got=$(zv_pane_pixel "$2" "$3")
    [ "$got" = "$4" ] && return 0
  done
  cp "$TMP/shot.png" "$ROOT/build/$1-fail.png"
  if declare -F fail >/dev/null; then fail "$5: pixel ($2, $3) is $got, expected $4"; fi
  zv_fail "$5: pixel ($2, $3) is $got, expected $4"
}

# True when the colours RRGGBB and RRGGBB differ by TOLERANCE or less in each channel.
zv_rgb_near() {  # RRGGBB RRGGBB TOLERANCE
  local i d
  [[ $1 =~ ^[0-9A-Fa-f]{6}$ && $2 =~ ^[0-9A-Fa-f]{6}$ ]] || return 1
  for i in 0 2 4; do
    d=$((16#${1:i:2} - 16#${2:i:2}))
    [ "${d#-}" -le "$3" ] || return 1
  done
}

# Fails unless GOT is WANT; says "ok: WHAT" when it is.
zv_expect() {  # WHAT GOT WANT
  [ "$2" = "$3" ] || zv_fail "$1: got \"$2\", wanted \"$3\""
  echo "ok: $1"
}

# The id of a command by its name in engine/commands/cmdids.h (IDM_EDIT_UNDO, CMD_PLAY);
# a number passes unchanged. Unknown names are a failure of the test (the caller's fail).
zv_cmd() {  # NAME|ID
  case $1 in
    ''|*[!0-9]*) ;;
    *) echo "$1"; return 0 ;;
  esac
  local id
  id=$(awk -v n="$1" '$1 == "#define" && $2 == n { print $3; exit }' "$ROOT/engine/commands/cmdids.h")
  [ -n "$id" ] || zv_fail "no command $1 in engine/commands/cmdids.h"
  echo "$id"
}

# ---- waiting for conditions (never for a fixed time)
# The time-out of every wait, in seconds: generous, as a loaded machine needs.
ZV_GUI_TIMEOUT=${ZV_GUI_TIMEOUT:-60}

# An internal check that failed in the program leaves its question up and the
# windows under it disabled: its text goes with the failure.
zv_crash_report() {
  local text
  text=$("$PROBE" text "#32770" "Zentrovue Imminent Crash" "Static#65535" 9>&- 2>/dev/null) || return 0
  echo "the program reported an internal fault: $(echo "$text" | tr '\r\n' '  ')" >&2
}

# The test's fail (the frame's own unless the test has one).
zv_gui_failed_command() {  # STATUS COMMAND FILE LINE
  # Only where set -e ends the test: not in the clean-up or other set +e parts.
  case $- in *e*) ;; *) return 0 ;; esac
  echo "${ZV_GUI_NAME:-guitest}: \"$2\" failed with status $1 (${3##*/} line $4)" >&2
}

zv_fail() {
  if declare -F fail >/dev/null; then fail "$@"; fi
  echo "$*" >&2
  exit 1
}

# The one loop of every wait: looks at COMMAND again every ZV_POLL seconds until
# it succeeds (true) or SECONDS have passed (false). No wait here lasts a fixed
# time: each ends as soon as what it waits for is there.
ZV_POLL=${ZV_POLL:-0.1}
zv_poll() {  # SECONDS COMMAND...
  local end=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep "$ZV_POLL"
  done
}
zv_quiet() { "$@" 9>&- >/dev/null 2>&1; }
# COMMAND's output into ZV_OUT; its status.
zv_capture() { ZV_OUT=$("$@" 9>&- 2>/dev/null); }
zv_output_is() {  # WANT COMMAND...
  local want=$1
  shift
  zv_capture "$@" || ZV_OUT=
  [ "$ZV_OUT" = "$want" ]
}

# Runs COMMAND until it succeeds; after SECONDS fails saying what it waited for.
zv_wait_until() {  # SECONDS WHAT COMMAND...
  local secs=$1 what=$2
  shift 2
  zv_poll "$secs" zv_quiet "$@" || zv_fail "timed out after ${secs}s waiting for $what"
}

# Runs COMMAND until its output is WANT; prints "ok: WHAT", or after the time-out
# fails with the last output.
zv_wait_output() {  # WHAT WANT COMMAND...
  local what=$1 want=$2
  shift 2
  zv_poll "$ZV_GUI_TIMEOUT" zv_output_is "$want" "$@" ||
    zv_fail "$what: got \"$ZV_OUT\", wanted \"$want\" (waited ${ZV_GUI_TIMEOUT}s)"
  echo "ok: $what"
}

# Waits until control ID of the dialog TITLE shows WANT (its text; with -checked
# its check state, 1 or 0): the program may not have handled the click, key or
# post before it yet. Prints "ok: WHAT", or after the time-out fails with the
# last text read.
zv_expect_text() {  # [-checked] WHAT TITLE ID WANT
  local verb=text
  [ "$1" = -checked ] && { verb=ischecked; shift; }
  zv_wait_output "$1" "$4" "$DLG" "$verb" "$2" "$3"
}

# Runs COMMAND until it succeeds and prints its output; after the time-out fails
# saying what it waited for.
zv_wait_for() {  # WHAT COMMAND...
  local what=$1
  shift
  zv_poll "$ZV_GUI_TIMEOUT" zv_capture "$@" || zv_fail "timed out after ${ZV_GUI_TIMEOUT}s waiting for $what"
  printf '%s\n' "$ZV_OUT"
}

# True when COMMAND succeeds with the same output before and after the program's
# main window has taken what was sent to it meanwhile (its output in ZV_OUT): a
# read that a drag or typing still being handled would change reads otherwise.
zv_steady() {  # COMMAND...
  local first
  zv_capture "$@" || return 1
  first=$ZV_OUT
  zv_quiet "$PROBE" idle Zentrovue "*" "$ZV_GUI_TIMEOUT" || return 1
  zv_capture "$@" && [ "$ZV_OUT" = "$first" ]
}

# Real input (xdotool) comes through X, not behind the probe's mark: where no
# new undo step shows that the program took it, SAVE (the test's own save) is
# run again until COMMAND prints WANT. Prints "ok: WHAT", or after the
# time-out fails with the last output.
zv_saved_until() {  # WHAT WANT SAVE COMMAND...
  local what=$1 want=$2 save=$3 end=$((SECONDS + ZV_GUI_TIMEOUT))
  shift 3
  for (( ; ; )); do
    "$save"
    ZV_OUT=$("$@")
    [ "$ZV_OUT" = "$want" ] && break
    [ "$SECONDS" -lt "$end" ] || zv_fail "$what: got \"$ZV_OUT\", wanted \"$want\" (waited ${ZV_GUI_TIMEOUT}s)"
    zv_settle
  done
  echo "ok: $what"
}

# Waits until FILE exists and is not empty.
zv_wait_file() {  # FILE [WHAT]
  zv_wait_until "$ZV_GUI_TIMEOUT" "${2:-$1 to be written}" test -s "$1"
}

# The Windows form of a native path (Wine's Z: drive).
# Pixels of colour RRGGBB (within 2 levels) in the 3 x 3 patch around X, Y of
# a binary PPM screenshot.
zv_near_colour() {  # PPM X Y RRGGBB
  python3 - "$@" <<'EOF'
import sys
data = open(sys.argv[1], "rb").read()
parts, pos = [], 0
while len(parts) < 4:
    while data[pos:pos + 1].isspace(): pos += 1
    start = pos
    while not data[pos:pos + 1].isspace(): pos += 1
    parts.append(data[start:pos])
w = int(parts[1]); pix = data[pos + 1:]
x, y = int(sys.argv[2]), int(sys.argv[3])
want = tuple(int(sys.argv[4][i:i + 2], 16) for i in (0, 2, 4))
n = 0
for dy in (-1, 0, 1):
    for dx in (-1, 0, 1):
        o = ((y + dy) * w + x + dx) * 3
        if max(abs(a - b) for a, b in zip(pix[o:o + 3], want)) <= 2: n += 1
print(n)
EOF
}

zv_dos() {  # PATH
  local p=$1
  printf 'Z:%s\n' "${p//\//\\}"
}

# A 1280 x 720 image of a 16 x 9 grid of black dots of radius 6 on white, at
# (40.3 + 80 i, 40.6 + 80 j), off the pixel corners: a lens grid to track.
zv_dot_grid() {  # FILE
  local draw=() i j cx cy
  for ((i = 0; i < 16; i++)); do
    for ((j = 0; j < 9; j++)); do
      cx=$(awk -v i=$i 'BEGIN { printf "%.1f", 40.3 + 80 * i }')
      cy=$(awk -v j=$j 'BEGIN { printf "%.1f", 40.6 + 80 * j }')
      draw+=(-draw "circle $cx,$cy $(awk -v c="$cx" 'BEGIN { printf "%.1f", c + 6 }'),$cy")
    done
  done
  convert -size 1280x720 xc:white -fill black "${draw[@]}" -type Grayscale -depth 8 "$1" 9>&- ||
    zv_fail "cannot draw the grid of dots"
}

# File > New on IMAGE, the first file of a FRAMES-frame sequence, and OK in the
# shot dialog; with SCENE, File > Save As that file too.
# FRAMES flat #404040 frames of W x H in $TMP/plates (flat.0001.png on).
zv_flat_plates() {  # FRAMES W H
  local f
  mkdir -p "$TMP/plates"
  for ((f = 1; f <= $1; f++)); do
    convert -size "$2x$3" xc:'#404040' -depth 8 "PNG24:$TMP/plates/flat.$(printf %04d "$f").png" 9>&- ||
      zv_fail "cannot make frame $f"
  done
}

zv_new_scene_on() {  # IMAGE FRAMES [SCENE]
  local simple="$1 Simplified Settings ($2 Frames)"
  zv_command IDM_FILE_NEW
  "$PROBE" filename "Select Image File" "$(zv_dos "$1")" "$ZV_GUI_TIMEOUT" 9>&- ||
    zv_fail "no file dialog for the new scene's image"
  "$DLG" wait "$simple" "$ZV_GUI_TIMEOUT" 9>&- || zv_fail "no simplified dialog titled \"$simple\""
  "$DLG" notify "$simple" 1 0 9>&- || zv_fail "cannot press OK in the shot dialog"
  "$DLG" gone "$simple" "$ZV_GUI_TIMEOUT" 9>&- || zv_fail "OK left the shot dialog open"
  zv_settle
  [ -n "${3:-}" ] || return 0
  zv_command IDM_FILE_SAVE_AS
  "$PROBE" filename "Zentrovue Save File Name" "$(zv_dos "$3")" "$ZV_GUI_TIMEOUT" 9>&- || zv_fail "no save dialog"
  zv_wait_file "$3" "the saved scene"
  zv_settle
}

# The label of the Edit menu's Undo item as the program builds it (read with
# ZENTROVUE_MENU_DUMP set), and whether it starts with WANT (the label may end
# with the step's size).
zv_newest_undo() {
  rm -f "$ZENTROVUE_MENU_DUMP"
  "$PROBE" initmenu Zentrovue "*" 9>&- >/dev/null || return 1
  grep -m1 -o 'Undo [^	|]*' "$ZENTROVUE_MENU_DUMP" | head -1 | sed 's/^Undo //'
}
zv_undo_is() { [[ "$(zv_newest_undo)" == "$1"* ]]; }  # WANT

# The automatic-tracking plate in DIR: FRAMES PNG frames plate.0001.png ... of
# W x H pixels, the texture moving DX, DY pixels a frame (zvautotrk write,
# built with zv_engine_tool zvautotrk support/seqgen.cpp).
zv_moving_plate() {  # DIR W H FRAMES DX DY
  local dir=$1 frames=$4 f
  mkdir -p "$dir"
  "$TMP/zvautotrk" write "$dir" "$2" "$3" "$frames" "$5" "$6" 9>&- >/dev/null || zv_fail "cannot write the plate"
  for ((f = 0; f < frames; f++)); do
    convert "$dir/tex$(printf %04d $f).tif" -depth 8 "$dir/plate.$(printf %04d $((f + 1))).png" 9>&- ||
      zv_fail "cannot convert frame $f"
  done
  rm -f "$dir"/tex*.tif
}

zv_same_scene() {  # FIRST BEFORE NOW: NOW differs from BEFORE only where two saves of one scene (FIRST, BEFORE) differ
  /usr/bin/python3 - "$@" <<'PY'
import sys
a, b, c = (open(p, "rb").read() for p in sys.argv[1:])
if len(b) != len(c): print("lengths %d and %d" % (len(b), len(c))); sys.exit(1)
stamp = {i for i in range(min(len(a), len(b))) if a[i] != b[i]}
# A binary time stamp's higher bytes change less often than its lowest: each
# run of differing bytes stands for the 8 bytes from its start.
stamp |= {j for i in stamp if i - 1 not in stamp for j in range(i, i + 8)}
odd = [i for i in range(len(b)) if b[i] != c[i] and i not in stamp and not (i < 1024 and chr(b[i]).isdigit() and chr(c[i]).isdigit())]
print("%d bytes, %d differ, all in the save's time stamps" % (len(b), sum(1 for i in range(len(b)) if b[i] != c[i])) if not odd else "bytes %s differ" % odd[:10])
sys.exit(1 if odd else 0)
PY
}
# Waits until FILE's modification time and size differ from STAMP (zv_stamp FILE).
zv_stamp() { stat -c "%y %s" "$1" 2>/dev/null || echo none; }
zv_changed() { [ "$(zv_stamp "$1")" != "$2" ]; }
zv_wait_changed() {  # FILE STAMP [WHAT]
  zv_wait_until "$ZV_GUI_TIMEOUT" "${3:-$1 to be written}" zv_changed "$1" "$2"
}

# Waits until the clock has left the second FILE was last written in, so that the
# next write gives it a modification time of its own even at whole seconds.
zv_wait_next_second() {  # FILE
  local t
  t=$(stat -c %Y "$1" 2>/dev/null) || return 0
  zv_wait_until 5 "the clock to pass the modification time of $1" zv_clock_past "$t"
}
zv_clock_past() { [ "$(date +%s)" -gt "$1" ]; }
# The same for a write that is told from the last by zv_stamp (modification
# times to the nanosecond): on a file system that keeps such times, until the
# clock is 20 ms past FILE's (the kernel stamps writes at its tick, up to 10
# ms behind the clock); on one that keeps whole seconds, the next second.
zv_wait_tick() {  # FILE
  local t
  t=$(stat -c %.9Y "$1" 2>/dev/null) || return 0
  if [ "$((10#${t#*.}))" -eq 0 ]; then
    zv_wait_next_second "$1"
  else
    zv_wait_until 5 "the clock to pass the modification time of $1" zv_time_past "${t%.*}${t:${#t}-9:6}" 20
  fi
}

# Two presses of one mouse button within the double-click time (Wine's
# default, 500 ms) and a few pixels of each other make a double click, which
# a control may take as a command of its own. So a test's separate clicks on
# one spot (real input through xdotool) wait until that time has passed since
# the one before; the presses of one call (click --repeat 2) stay a double
# click. ZV_POINTER is where the test's last move put the pointer ("" when
# not known: a press then counts as on the spot of the last); the file
# $TMP/last-click holds "X Y BUTTON MICROSECONDS" of the last press (a file:
# presses in the test's subshells count too).
ZV_POINTER=
zv_last_click() { [ -s "${TMP:-}/last-click" ] && echo "$(<"$TMP/last-click")"; }
zv_click_apart() {  # X|- Y|- BUTTON: before a press there (- -: where the last one was)
  local x y b t
  read -r x y b t <<<"$(zv_last_click)"
  [ -n "${t:-}" ] && [ "$b" = "$3" ] || return 0
  if [ "$1" = - ] || { [ $(($1 - x)) -ge -4 ] && [ $(($1 - x)) -le 4 ] && [ $(($2 - y)) -ge -4 ] &&
    [ $(($2 - y)) -le 4 ]; }; then
    zv_wait_until 5 "the double-click time to pass since the last click" zv_time_past "$t" 500
  fi
}
# Real presses land on the window X shows on top at the pointer; for a moment
# after a box closes that can be the main window over one it owns
# (tests/support/xstack.cpp says why). So before a press, until the window on
# top at the pointer lies over every window it owns there, ZV_CLICK_WAIT
# seconds at most (10; the program puts them back within a tenth of a second).
# One that ran out is said and listed with the probes' long waits, and the
# press goes as it is.
ZV_XSTACK=${ZV_XSTACK:-$ENGINE/tests/zvxstack}
zv_pointer_on_top() {
  [ -x "$ZV_XSTACK" ] || zv_fail "$ZV_XSTACK is missing (run scripts/build.sh)"
  local err status=0
  err=$("$ZV_XSTACK" ontop "${ZV_CLICK_WAIT:-10}" 9>&- 2>&1) || status=$?
  [ -z "$err" ] || echo "$err" >&2
  [ "$status" -ne 1 ] || [ -z "${ZV_PROBE_WAITS:-}" ] || echo "$err" >>"$ZV_PROBE_WAITS"
  return 0
}
xdotool() {
  local args=("$@") i b= first= at= status=0 window x y press=
  for ((i = 0; i < ${#args[@]}; i++)); do
    case ${args[i]} in
      mousemove)
        window=
        while [[ ${args[i + 1]:-} == --* ]]; do
          case ${args[i + 1]} in
            --window) i=$((i + 2)) window=1 ;;
            --screen) i=$((i + 2)) ;;
            *) i=$((i + 1)) ;;
          esac
        done
        if [ -z "$window" ] && [[ ${args[i + 1]:-} =~ ^[0-9]+$ && ${args[i + 2]:-} =~ ^[0-9]+$ ]]; then
          ZV_POINTER="${args[i + 1]} ${args[i + 2]}" i=$((i + 2))
        else
          ZV_POINTER=
        fi ;;
      mousemove_relative) ZV_POINTER= ;;
      click | mousedown)
        [ -n "$press" ] || press=$i
        while [[ ${args[i + 1]:-} == --* ]]; do
          case ${args[i + 1]} in --window | --repeat | --delay) i=$((i + 2)) ;; *) i=$((i + 1)) ;; esac
        done
        b=${args[i + 1]:-1} i=$((i + 1))
        [ -n "$first" ] || { first=$b at=${ZV_POINTER:-- -}; } ;;
    esac
  done
  if [ -n "$first" ]; then
    zv_click_apart ${at% *} ${at#* } "$first"
    # What comes before the first press (a move there) first, then the look.
    if [ "$press" -gt 0 ]; then builtin command xdotool "${args[@]:0:press}" || return; fi
    zv_pointer_on_top
    builtin command xdotool "${args[@]:press}" || status=$?
  else
    builtin command xdotool "$@" || status=$?
  fi
  if [ -n "$b" ] && [ -n "${TMP:-}" ]; then
    read -r x y _ <<<"$(zv_last_click)"
    at=${ZV_POINTER:-${x:-0} ${y:-0}}
    echo "$at $b ${EPOCHREALTIME/./}" >"$TMP/last-click"
  fi
  return "$status"
}
zv_time_past() { [ $((${EPOCHREALTIME/./} - $1)) -gt $(($2 * 1000)) ]; }  # MICROSECONDS MS

# Waits until the process PID has ended.
zv_wait_gone() {  # PID WHAT
  zv_wait_until "$ZV_GUI_TIMEOUT" "$2" zv_not_running "$1"
}
zv_not_running() { ! kill -0 "$1" 2>/dev/null; }

# Waits until the program's window of CLASS (default Zentrovue) has handled every
# message sent or posted to it before (the probe posts a mark behind them and
# waits for the main window to keep its number, then makes round trips). Real
# input (xdotool) comes through X and is not ordered behind the mark.
zv_settle() {  # [CLASS [TITLE]]
  zv_probe_again idle "${1:-Zentrovue}" "${2:-*}" "$ZV_GUI_TIMEOUT" >/dev/null || {
    zv_thread_report
    zv_fail "timed out after ${ZV_GUI_TIMEOUT}s waiting for the program to take its input"
  }
}

# Keys in an open popup menu, each taken before the next; after Right the next
# key waits for the submenu (sent earlier, it reaches the menu below).
zv_menu_keys() {  # keys...
  local open=1 k
  for k in "$@"; do
    xdotool key "$k" 9>&-
    zv_settle
    if [ "$k" = Right ]; then
      open=$((open + 1))
      "$PROBE" popups "$open" "$ZV_GUI_TIMEOUT" 9>&- >/dev/null || zv_fail "no submenu after Right"
    fi
  done
}

# Where each thread of the program (PROGRAM_PID) waits, for a failure that found
# it not answering: name, state, kernel wait channel and system call (its number
# and first argument, see /proc/PID/syscall); a program already gone says so.
# The same for the test's Xvfb and wineserver, which the program waits on.
zv_thread_report() {
  local p server=
  [ -n "${PROGRAM_PID:-}" ] || return 0
  if ! [ -d "/proc/$PROGRAM_PID/task" ]; then
    echo "the program (pid $PROGRAM_PID) has ended" >&2
    return 0
  fi
  echo "where the program waits (load $(cut -d' ' -f1-3 /proc/loadavg)):" >&2
  zv_tasks_of program "$PROGRAM_PID"
  case ${XVFB_PID:-} in '' | *[!0-9]*) ;; *) zv_tasks_of Xvfb "$XVFB_PID" ;; esac
  for p in /proc/[0-9]*; do
    [ "$(cat "$p/comm" 2>/dev/null)" = wineserver ] || continue
    tr '\0' '\n' <"$p/environ" 2>/dev/null | grep -qxF "WINEPREFIX=${WINEPREFIX:-}" && server=${p#/proc/}
  done
  [ -z "$server" ] || zv_tasks_of wineserver "$server"
}
zv_tasks_of() {  # WHAT PID
  local t name state wchan call
  for t in /proc/"$2"/task/*; do
    name=$(cat "$t/comm" 2>/dev/null) || continue
    state=$(sed 's/^.*) \(.\).*/\1/' "$t/stat" 2>/dev/null)
    wchan=$(cat "$t/wchan" 2>/dev/null)
    call=$(cut -d' ' -f1-2 "$t/syscall" 2>/dev/null)
    echo "  $1 ${t##*/} $name $state ${wchan:-?} syscall ${call:-?}" >&2
  done
}
