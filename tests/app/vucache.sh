#!/usr/bin/env bash
# View-configuration cache under its own Xvfb and Wine prefix: the floating
# constrained points view is opened and dragged to a new place, the scene is
# saved and the program quits; started again on the scene, the view reopens
# by itself at the rectangle it had, and a screenshot shows its header line
# there. A copy of the scene whose stored windows name command 40035 (delete
# the selected trackers) as a window kind opens nothing and deletes nothing.
#   tests/app/vucache.sh     (ZV_VUCACHE_DISPLAYS picks the X displays)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
BUILD=${ZV_GUI_BUILD:-$ROOT/build/gui}
PROGRAM=$BUILD/app/zentrovue.exe
PROBE=$BUILD/tests/app/zvprobe.exe
PREFIX=$ROOT/build/wineprefix-vucache
ENGINE=${ZV_ENGINE_DIR:-$(sed -n 's/^ZV_ENGINE_DIR:PATH=//p' "$BUILD/CMakeCache.txt")}
START_TIMEOUT=30
EXIT_TIMEOUT=20

for f in "$PROGRAM" "$PROBE"; do
  [ -x "$f" ] || { echo "vucache: $f is missing (run scripts/build.sh)" >&2; exit 1; }
done
command -v xdotool >/dev/null || { echo "vucache: xdotool is missing (scripts/install-deps.sh)" >&2; exit 1; }
source "$ROOT/tests/support/guitest.sh"
zv_gui_begin vucache "$PREFIX" "${ZV_VUCACHE_DISPLAYS:-:241 :242 :243 :244}"
export ZENTROVUE_USER_FOLDER=$TMP/user
ANY="*"
VIEW="Constrained Points View"

fail() {
  [ -f "$TMP/program.log" ] && cat "$TMP/program.log" >&2; true
  [ -f "$TMP/shot.png" ] && cp "$TMP/shot.png" "$ROOT/build/vucache-shot.png"
  echo "vucache: $* (last screenshot kept in build/vucache-shot.png)" >&2
  exit 1
}
probe() { "$PROBE" "$@" 9>&-; }
command() {
  local id
  id=$(zv_cmd "$1") || fail "no command $1"
  probe post Zentrovue "$ANY" - 0x111 "$id" 0 || fail "cannot send command $1"
}
view_rect() {  # waits for the floating view; prints its client x y w h
  local r
  for _ in $(seq 100); do
    r=$(probe child AxisCtl "$VIEW" - 2>/dev/null) && { echo "$r"; return 0; }
    sleep 0.1
  done
  return 1
}
start() {  # scene
  "$PROGRAM" "$1" 9>&- >"$TMP/program.log" 2>&1 &
  PROGRAM_PID=$!
  probe find Zentrovue "$(basename "${1%.zvj}")*" "$START_TIMEOUT" >/dev/null || fail "the scene $1 did not open"
}

[ -f "$ENGINE/engine/libzvengine.so" ] || fail "$ENGINE/engine/libzvengine.so is missing"
g++ -std=c++20 -I"$ROOT/engine" "$ROOT/tests/app/zvaxisdata.cpp" -L"$ENGINE/engine" -lzvengine \
  -Wl,-rpath,"$ENGINE/engine" -o "$TMP/zvaxisdata" 9>&- || fail "cannot build the scene writer"
g++ -std=c++20 -I"$ROOT/engine" "$ROOT/tests/app/zvvucache.cpp" -L"$ENGINE/engine" -lzvengine \
  -Wl,-rpath,"$ENGINE/engine" -o "$TMP/zvvucache" 9>&- || fail "cannot build the scene reader"
mkdir -p "$ZENTROVUE_USER_FOLDER"
SCENE=$TMP/axes.zvj
"$TMP/zvaxisdata" scene "$SCENE" 9>&- || fail "cannot write the scene"
TRACKERS=$("$TMP/zvvucache" trackers "$SCENE" 9>&-) || fail "cannot read the scene"

# ---------------------------------------------------------------- first run
"$PROGRAM" "$SCENE" 9>&- >"$TMP/program.log" 2>&1 &
PROGRAM_PID=$!
probe language - - 1 "$START_TIMEOUT" >/dev/null || fail "no language dialog at the first start"
( probe dismiss Zentrovue 3 >/dev/null 2>&1 || true )
probe find Zentrovue "axes*" "$START_TIMEOUT" >/dev/null || fail "the scene did not open"
command IDM_LAUNCH_AXISCTL
read -r X0 Y0 W H < <(view_rect) || fail "the floating view did not open"
# Dragged by its caption 200 pixels right and 250 down.
xdotool mousemove $((X0 + 100)) $((Y0 - 8)); sleep 0.15
xdotool mousedown 1; sleep 0.15
xdotool mousemove $((X0 + 300)) $((Y0 + 242)); sleep 0.3
xdotool mouseup 1
for _ in $(seq 50); do
  read -r X1 Y1 W1 H1 < <(view_rect) || fail "the floating view went away"
  [ "$Y1" -gt $((Y0 + 100)) ] && break
  sleep 0.1
done
[ "$Y1" -gt $((Y0 + 100)) ] || fail "the view did not move (client top $Y0 -> $Y1)"
command IDM_FILE_SAVE
for _ in $(seq 100); do
  "$TMP/zvvucache" has "$SCENE" 40611 1 2 9>&- && break
  sleep 0.1
done
"$TMP/zvvucache" has "$SCENE" 40611 1 2 9>&- || fail "the saved scene holds no open floating view"
zv_gui_close_program

# ---------------------------------------------------------------- reopened
start "$SCENE"
read -r X2 Y2 W2 H2 < <(view_rect) || fail "the floating view did not reopen with the scene"
[ "$X2 $Y2 $W2 $H2" = "$X1 $Y1 $W1 $H1" ] || fail "reopened at $X2 $Y2 ${W2}x$H2, saved at $X1 $Y1 ${W1}x$H1"
# The view is drawn there: its header lines at the top and 14 pixels down,
# the background below them, and the selected Tracker1 in the first row.
pixel() { convert "$TMP/shot.png" -format "%[hex:p{$((X2 + $1)),$((Y2 + $2))}]" info: | cut -c1-6; }
GOT=
for _ in $(seq 20); do
  import -window root "$TMP/shot.png"
  GOT="$(pixel $((W2 / 2)) 0) $(pixel $((W2 / 2)) 14) $(pixel $((W2 / 2)) 15) $(pixel $((W2 - 3)) 22)"
  [ "$GOT" = "606060 606060 303030 A0A0E0" ] && break
  sleep 0.3
done
cp "$TMP/shot.png" "$ROOT/build/vucache-shot.png"
[ "$GOT" = "606060 606060 303030 A0A0E0" ] || fail "the reopened view is not drawn at its place (pixels $GOT)"
zv_gui_close_program

# ---------------------------------------------------------------- a command as a window kind
BAD=$TMP/bad.zvj
"$TMP/zvvucache" addcmd "$SCENE" "$BAD" 9>&- || fail "cannot write the scene naming 40035"
start "$BAD"
read -r X3 Y3 W3 H3 < <(view_rect) || fail "the floating view did not reopen from the second scene"
command IDM_FILE_SAVE
for _ in $(seq 100); do
  N=$("$TMP/zvvucache" trackers "$BAD" 9>&-) && [ "$("$TMP/zvvucache" has "$BAD" 40035 0 1 9>&- && echo y)" = y ] && break
  sleep 0.1
done
[ "$N" = "$TRACKERS" ] || fail "trackers $TRACKERS became $N with 40035 stored as a window"
zv_gui_close_program
echo "vucache: ok (view reopened at $X2,$Y2 ${W2}x$H2; $TRACKERS trackers kept)"
