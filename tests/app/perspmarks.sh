#!/usr/bin/env bash
# The perspective view's marks under its own Xvfb and Wine prefix (Mesa),
# checked against numpy (tests/app/perspmarks_ref.py): a generated solved
# scene (a 200-frame camera path, 500 solved trackers of every colour rule
# with seeds, a moving object with a keyed path) in the 3-D room, in the free
# view and locked to the camera at frames 10, 100 and 190: grid crossings in
# colours 3 and 5, path vertices in colour 7, each isolated tracker's V in
# its rule colour and sampled empty pixels in colour 325, all within 1 px of
# the numpy-projected pixels.
# Leaves no process behind.
#   tests/app/perspmarks.sh     (ZV_PERSPMARKS_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
BUILD=${ZV_GUI_BUILD:-$ROOT/build/gui}
PROGRAM=$BUILD/app/zentrovue.exe
PROBE=$BUILD/tests/app/zvprobe.exe
PANELS=$BUILD/tests/app/zvpanels.exe
PREFIX=$ROOT/build/wineprefix-perspmarks
START_TIMEOUT=${ZV_GUI_TIMEOUT:-60}
EXIT_TIMEOUT=${ZV_GUI_TIMEOUT:-60}

for f in "$PROGRAM" "$PROBE" "$PANELS"; do
  [ -x "$f" ] || { echo "perspmarks: $f is missing (run scripts/build.sh)" >&2; exit 1; }
done
for c in convert import /usr/bin/python3; do
  command -v "$c" >/dev/null || { echo "perspmarks: $c is missing" >&2; exit 1; }
done
/usr/bin/python3 -c "import numpy" || { echo "perspmarks: numpy is missing" >&2; exit 1; }

source "$ROOT/tests/support/guitest.sh"
zv_gui_begin perspmarks "$PREFIX" "${ZV_PERSPMARKS_DISPLAYS:-:291 :292 :293 :294}"
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_TEST_DOORS=1
ANY="*"
REF=$ROOT/tests/app/perspmarks_ref.py

fail() {
  set +e  # what is kept is best effort: the message below must come
  import -window root "$TMP/failed.png" 2>/dev/null && cp "$TMP/failed.png" "$ROOT/build/perspmarks-failed.png"
  cp "$TMP/program.log" "$ROOT/build/perspmarks-program.log" 2>/dev/null
  # The inputs of the numpy check, to run it again by hand.
  mkdir -p "$ROOT/build/perspmarks-failed" && cp "$TMP"/*.txt "$TMP"/screen.ppm "$ROOT/build/perspmarks-failed/" 2>/dev/null
  echo "perspmarks: $* (screen kept in build/perspmarks-failed.png)" >&2
  exit 1
}
probe() { "$PROBE" "$@" 9>&-; }
door() { zv_probe_again ask Zentrovue "$ANY" Perspect ZvPerspectState "$1"; }
set_door() { zv_expect "door $1" "$(door "$1")" 1; }

ENGINE=${ZV_ENGINE_DIR:-$(sed -n 's/^ZV_ENGINE_DIR:PATH=//p' "$BUILD/CMakeCache.txt")}
g++ -std=c++20 -I"$ROOT/engine" "$ROOT/tests/app/zvprefs.cpp" -L"$ENGINE/engine" -lzvengine \
  -Wl,-rpath,"$ENGINE/engine" -o "$TMP/zvprefs" 9>&- || fail "cannot build the preference helper"
mkdir -p "$ZENTROVUE_USER_FOLDER"
# No movable toolbars over the perspective view: its pixels are checked.
printf '<PerspectiveToolbars nominal="1280,720"/>\n' >"$ZENTROVUE_USER_FOLDER/pertool14.xml"
# No horizon; all paths shown in colour 7, key crosses on seed paths.
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 burnPerspective=0 horizon=0 showPath=1 showseedkeys=1 objectcolorpath=0 9>&- || fail "cannot set the preferences"
zv_engine_tool zvperspmarks
POSES=$TMP/poses.txt TRACKERS=$TMP/trackers.txt OBJPATH=$TMP/objpath.txt COLOURS=$TMP/colours.txt
"$TMP/zvperspmarks" scene "$TMP/marks.zvj" "$POSES" "$TRACKERS" "$OBJPATH" "$COLOURS" 9>&- ||
  fail "cannot write the scene"
zv_program_open -dismiss "marks*" "$TMP/marks.zvj"
"$PANELS" tab 11 9>&- || fail "cannot select the 3-D room"
zv_settle
read -r PX PY PW PH < <(probe child Zentrovue "$ANY" Perspect) || fail "no perspective pane"
zv_expect "the pane has its OpenGL context" "$(door 3)" 1
# No tracker name labels over the marks (supervised names are on by default).
set_door 51200
echo "pane ${PW}x$PH at $PX,$PY"

shot() {
  import -window root "$TMP/screen.png" 9>&- && convert "$TMP/screen.png" -depth 8 "$TMP/screen.ppm" 9>&- ||
    fail "cannot take a screenshot"
}
view() {  # FRAME (-1 free)
  local frame=$1
  set_door 9190
  set_door $((frame < 0 ? 7000 : 7001))
  [ "$frame" -lt 0 ] || set_door $((8000 + frame))
  zv_settle
  shot
  echo -n "frame $frame: "
  /usr/bin/python3 "$REF" pix "$TMP/screen.ppm" "$PX" "$PY" "$POSES" "$frame" "$PW" "$PH" "$TRACKERS" "$OBJPATH" \
    "$COLOURS" 9>&- || fail "numpy check failed at frame $frame"
}
view -1
cp "$TMP/screen.png" "$ROOT/build/perspmarks-free.png"
for f in 10 100 190; do view "$f"; done
cp "$TMP/screen.png" "$ROOT/build/perspmarks-locked.png"
zv_gui_close_program
echo "perspmarks: all passed"
