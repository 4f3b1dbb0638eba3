#!/usr/bin/env bash
# Installs what is missing, builds, prepares the Wine prefix and starts Zentrovue.
# Without a display the program runs under an Xvfb of its own.
#   scripts/run.sh [program arguments]
# The prefix is $WINEPREFIX, or ~/.local/share/zentrovue/wineprefix.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

scripts/install-deps.sh
scripts/build.sh

source "$ROOT/scripts/wine-prefix.sh"
PREFIX=${WINEPREFIX:-$HOME/.local/share/zentrovue/wineprefix}

XVFB_PID=
TMP=
cleanup() {
  local status=$?
  set +e
  if [ -n "$XVFB_PID" ]; then
    # Wine's background processes use this display: end them before it.
    "$WINESERVER" -k 2>/dev/null
    "$WINESERVER" -w 2>/dev/null
    kill "$XVFB_PID" 2>/dev/null
    wait "$XVFB_PID" 2>/dev/null
  fi
  [ -n "$TMP" ] && rm -rf "$TMP"
  exit $status
}
trap cleanup EXIT
trap 'exit 130' INT TERM

zv_wine_env "$PREFIX"

if [ -z "${DISPLAY:-}" ]; then
  TMP=$(mktemp -d)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$TMP/display" >"$TMP/xvfb.log" 2>&1 &
  XVFB_PID=$!
  for _ in $(seq 100); do
    [ -s "$TMP/display" ] && break
    kill -0 "$XVFB_PID" 2>/dev/null || { cat "$TMP/xvfb.log" >&2; echo "Xvfb did not start" >&2; exit 1; }
    sleep 0.1
  done
  [ -s "$TMP/display" ] || { echo "Xvfb gave no display number" >&2; exit 1; }
  export DISPLAY=:$(cat "$TMP/display")
  echo "No display: Zentrovue runs on the virtual display $DISPLAY."
  echo "To look at it: DISPLAY=$DISPLAY import -window root zentrovue.png"
fi

zv_wine_prefix "$PREFIX"

status=0
build/gui/app/zentrovue.exe "$@" || status=$?
echo "Zentrovue ended with status $status."
exit $status
