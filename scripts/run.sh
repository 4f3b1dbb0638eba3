#!/usr/bin/env bash
# Installs what is missing, builds the program, prepares the Wine prefix and
# starts Zentrovue; the one way to start it.
#   scripts/run.sh [program arguments]
# Paths among the arguments are taken in the current folder. Without a display
# the program runs on a virtual display (Xvfb) of its own. Ctrl+C asks the
# program to close as its close button does (the save question included);
# pressed twice more, it ends the program without saving.
# Environment:
#   WINEPREFIX             the Wine prefix (default ~/.local/share/zentrovue/wineprefix)
#   ZENTROVUE_USER_FOLDER  the user folder (preferences, key map, error log)
#   ZV_XVFB_SCREEN         the virtual display's screen (default 1280x1024x24)
#   ZV_XVFB_DISPLAYS       display numbers the virtual display may take (e.g. 71-75)
# Runs on one prefix share one display: a second start without a display joins
# the virtual display of the first; one whose display differs is refused.
set -euo pipefail
HERE=$PWD
cd "$(dirname "$0")/.."
ROOT=$PWD

scripts/install-deps.sh
mkdir -p build
scripts/build.sh program 2>&1 | tee build/run-build.log

source "$ROOT/scripts/wine-prefix.sh"
PREFIX=${WINEPREFIX:-$HOME/.local/share/zentrovue/wineprefix}
mkdir -p "$PREFIX"
PREFIX=$(cd "$PREFIX" && pwd)
zv_wine_env "$PREFIX"
SCREEN=${ZV_XVFB_SCREEN:-1280x1024x24}

# Runs of one prefix: fd 8 serialises their starts and ends, fd 7 is held
# shared by every run while its program runs; the display file names the
# display of the running programs and the Xvfb that serves it.
STATE="$PREFIX/.zentrovue-display"
exec 8>"$PREFIX/.zentrovue-run.lock" 7>>"$PREFIX/.zentrovue-users.lock"
flock 8

XVFB_PID=
PID=
ASKED=0
GOT_SIGNAL=

end_display() {
  # Only the run that started the virtual display ends it, once no other
  # run's program uses it.
  [ -n "$XVFB_PID" ] || return 0
  local said=
  while :; do
    flock 8 || return 0
    flock -n -x 7 && break
    flock -u 8
    if [ -z "$said" ]; then
      echo "Another Zentrovue uses the virtual display $DISPLAY: it stays until that one ends."
      said=1
    fi
    flock -x 7 || return 0
    flock -s 7 || return 0
  done
  # Wine's background processes of this prefix draw on the display: they end
  # by themselves a few seconds after the last program.
  timeout 30 "$WINESERVER" -w 2>/dev/null || true
  kill "$XVFB_PID" 2>/dev/null
  wait "$XVFB_PID" 2>/dev/null
  XVFB_PID=
  rm -f "$STATE"
}

cleanup() {
  local status=$?
  set +e
  trap - INT TERM HUP
  if [ -n "$PID" ] && kill -0 "$PID" 2>/dev/null; then
    # The script itself failed while the program runs: it is asked to close.
    kill -INT "$PID" 2>/dev/null
    tail --pid="$PID" -f /dev/null
  fi
  end_display
  exit $status
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

# Runs a step without the lock descriptors, in a subshell of its own: a signal
# that ends the script during the step finds them open in the script.
unlocked() ( exec 7>&- 8>&-; "$@" )

if ! flock -n -x 7; then
  # The prefix is in use: its desktop lives on the display of the running runs.
  used= used_xvfb=
  [ -f "$STATE" ] && read -r used used_xvfb <"$STATE"
  if [ -z "${DISPLAY:-}" ] && [ -n "$used" ] && [ "${used_xvfb:--}" != "-" ] && kill -0 "$used_xvfb" 2>/dev/null; then
    export DISPLAY=$used
    echo "Zentrovue already runs without a display on this Wine prefix: this one joins its virtual display $DISPLAY."
  elif [ -n "${DISPLAY:-}" ] && [ "$DISPLAY" = "$used" ]; then
    :
  else
    {
      echo "Zentrovue already runs on this Wine prefix ($PREFIX) on the display ${used:-of another session}."
      echo "Start this one on that display, close the other first, or give it another prefix (WINEPREFIX=folder)."
    } >&2
    exit 1
  fi
else
  # Not in use: Wine processes of an earlier run may still be ending.
  if ! timeout 20 "$WINESERVER" -w 2>/dev/null; then
    echo "Wine programs not started by this script still use the prefix $PREFIX: close them or use another prefix (WINEPREFIX=folder)." >&2
    exit 1
  fi
  if [ -z "${DISPLAY:-}" ]; then
    zv_start_xvfb "$SCREEN"
    echo "No display: Zentrovue runs on the virtual display $DISPLAY."
    echo "To look at it: DISPLAY=$DISPLAY import -window root zentrovue.png"
    echo "Ctrl+C closes it as its close button does."
    unlocked zv_wine_prefix "$PREFIX"
    unlocked zv_wine_desktop "$PREFIX" "$(echo "$SCREEN" | cut -dx -f1-2)"
  else
    unlocked zv_wine_prefix "$PREFIX"
    unlocked zv_wine_desktop "$PREFIX"
  fi
  echo "$DISPLAY ${XVFB_PID:--}" >"$STATE"
fi
flock -s 7
flock -u 8

ask_close() {
  GOT_SIGNAL=1
  ASKED=$((ASKED + 1))
  if [ "$ASKED" -ge 3 ]; then
    echo "Ending Zentrovue without saving."
    kill -KILL "$PID" 2>/dev/null
  else
    kill -INT "$PID" 2>/dev/null
    if [ "$ASKED" -eq 1 ]; then
      echo "Asked Zentrovue to close; if it asks a question, answer it in its window (Ctrl+C twice more ends it without saving)."
    else
      echo "Asked again (Ctrl+C once more ends Zentrovue without saving)."
    fi
  fi
}

# Its own session: Ctrl+C in the terminal comes to this script, which passes it on.
# File > Start Batch Processing starts a second one through the launcher.
# Without randomisation of the address space (setarch -R, inherited by the
# Wine processes it starts): Debian's Wine loader comes without its preloader,
# and about one start in two thousand found the heap over Wine's fixed shared
# data and ended at once, without a window or a word.
export ZENTROVUE_LAUNCHER=$ROOT/build/gui/app/zentrovue.exe
(cd "$HERE" && exec setsid setarch -R "$ZENTROVUE_LAUNCHER" "$@") 7>&- 8>&- &
PID=$!
trap ask_close INT TERM HUP

status=0
while :; do
  GOT_SIGNAL=
  status=0
  wait "$PID" || status=$?
  # Woken by a signal: wait again (at once with the status if it has ended).
  if [ -n "$GOT_SIGNAL" ] && [ "$status" -gt 128 ]; then continue; fi
  break
done
PID=
if [ -z "$XVFB_PID" ]; then
  # The last run of the prefix takes the display file with it.
  flock 8
  flock -n -x 7 && rm -f "$STATE"
  flock -u 8
fi
flock -u 7
echo "Zentrovue ended with status $status."
exit $status
