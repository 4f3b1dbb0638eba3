#!/usr/bin/env bash
# The perspective view's overlays under its own Xvfb and Wine prefix (Mesa),
# checked against numpy (tests/app/persplabel_ref.py): the overlay scene of
# zvperspmarks (a camera path with a Classic quadratic lens, unsolved trackers
# with 2-D positions, named solved trackers, notes) in the 3-D room. Locked to
# the camera at frames 10, 100 and 190 the 2-D marks lie at numpy's
# undistorted positions within 0.5 px; the names show under their trackers
# only while switched on; the notes sit in their quadrants with the
# shot-only note hidden in the free view; the label has 2 lines free, 3
# locked and 4 locked and frozen; a flashed tracker has its ring; the
# frame's burn-in shows the glyph strip's cells at their places.
# Leaves no process behind.
#   tests/app/persplabel.sh     (ZV_PERSPLABEL_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
BUILD=${ZV_GUI_BUILD:-$ROOT/build/gui}
PROGRAM=$BUILD/app/zentrovue.exe
PROBE=$BUILD/tests/app/zvprobe.exe
PANELS=$BUILD/tests/app/zvpanels.exe
PREFIX=$ROOT/build/wineprefix-persplabel
START_TIMEOUT=${ZV_GUI_TIMEOUT:-60}
EXIT_TIMEOUT=${ZV_GUI_TIMEOUT:-60}

for f in "$PROGRAM" "$PROBE" "$PANELS"; do
  [ -x "$f" ] || { echo "persplabel: $f is missing (run scripts/build.sh)" >&2; exit 1; }
done
for c in convert import /usr/bin/python3; do
  command -v "$c" >/dev/null || { echo "persplabel: $c is missing" >&2; exit 1; }
done
/usr/bin/python3 -c "import numpy" || { echo "persplabel: numpy is missing" >&2; exit 1; }

source "$ROOT/tests/support/guitest.sh"
zv_gui_begin persplabel "$PREFIX" "${ZV_PERSPLABEL_DISPLAYS:-:295 :296 :297 :298}"
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_TEST_DOORS=1
ANY="*"
REF=$ROOT/tests/app/persplabel_ref.py

fail() {
  set +e  # what is kept is best effort: the message below must come
  import -window root "$TMP/failed.png" 2>/dev/null && cp "$TMP/failed.png" "$ROOT/build/persplabel-failed.png"
  cp "$TMP/program.log" "$ROOT/build/persplabel-program.log" 2>/dev/null
  mkdir -p "$ROOT/build/persplabel-failed" && cp "$TMP"/*.txt "$TMP"/screen.ppm "$ROOT/build/persplabel-failed/" 2>/dev/null
  echo "persplabel: $* (screen kept in build/persplabel-failed.png)" >&2
  exit 1
}
probe() { "$PROBE" "$@" 9>&-; }
door() { zv_probe_again ask Zentrovue "$ANY" Perspect ZvPerspectState "$@"; }
set_door() { zv_expect "door $*" "$(door "$@")" 1; }

ENGINE=${ZV_ENGINE_DIR:-$(sed -n 's/^ZV_ENGINE_DIR:PATH=//p' "$BUILD/CMakeCache.txt")}
g++ -std=c++20 -I"$ROOT/engine" "$ROOT/tests/app/zvprefs.cpp" -L"$ENGINE/engine" -lzvengine \
  -Wl,-rpath,"$ENGINE/engine" -o "$TMP/zvprefs" 9>&- || fail "cannot build the preference helper"
mkdir -p "$ZENTROVUE_USER_FOLDER"
printf '<PerspectiveToolbars nominal="1280,720"/>\n' >"$ZENTROVUE_USER_FOLDER/pertool14.xml"
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 horizon=0 9>&- || fail "cannot set the preferences"
zv_engine_tool zvperspmarks
g++ -std=c++20 -I"$ROOT/engine" "$ROOT/tests/app/zvburnstrip.cpp" -L"$ENGINE/engine" -lzvengine \
  -Wl,-rpath,"$ENGINE/engine" -o "$TMP/zvburnstrip" 9>&- || fail "cannot build the strip helper"
"$TMP/zvburnstrip" "$TMP/strip.bmp" 9>&- || fail "cannot write the glyph strip"
POSES=$TMP/poses.txt OVERLAY=$TMP/overlay.txt
"$TMP/zvperspmarks" overlay "$TMP/overlay.zvj" "$POSES" "$OVERLAY" 9>&- || fail "cannot write the scene"
zv_program_open -dismiss "overlay*" "$TMP/overlay.zvj"
"$PANELS" tab 11 9>&- || fail "cannot select the 3-D room"
zv_settle
read -r PX PY PW PH < <(probe child Zentrovue "$ANY" Perspect) || fail "no perspective pane"
zv_expect "the pane has its OpenGL context" "$(door 3)" 1
echo "pane ${PW}x$PH at $PX,$PY"

shot() {
  zv_settle
  import -window root "$TMP/screen.png" 9>&- && convert "$TMP/screen.png" -depth 8 "$TMP/screen.ppm" 9>&- ||
    fail "cannot take a screenshot"
}
ref() { /usr/bin/python3 "$REF" "$@" 9>&- || fail "numpy check $1 failed"; }

# Free view: names off, the label of two lines, only the notes for every camera.
set_door 51200
set_door 9190
set_door 7000
set_door 7999
shot
cp "$TMP/screen.png" "$ROOT/build/persplabel-free.png"
ref label "$TMP/screen.ppm" "$PX" "$PY" "$PW" "$PH" "$OVERLAY" 2
ref notes "$TMP/screen.ppm" "$PX" "$PY" "$PW" "$PH" "$OVERLAY" 0
ref names "$TMP/screen.ppm" "$PX" "$PY" "$POSES" -1 "$PW" "$PH" "$OVERLAY" off
set_door 51201
shot
ref names "$TMP/screen.ppm" "$PX" "$PY" "$POSES" -1 "$PW" "$PH" "$OVERLAY" on
# Flash rings around the first named tracker (row 16), then none.
set_door 51200
set_door $((51220 + 16))
shot
ref rings "$TMP/screen.ppm" "$PX" "$PY" "$POSES" -1 "$PW" "$PH" "$OVERLAY" 16
set_door 51210
shot
ref rings "$TMP/screen.ppm" "$PX" "$PY" "$POSES" -1 "$PW" "$PH" "$OVERLAY" -1

# Locked to the camera: three label lines; frozen: four.
set_door 51200
set_door 7001
shot
ref label "$TMP/screen.ppm" "$PX" "$PY" "$PW" "$PH" "$OVERLAY" 3
ref notes "$TMP/screen.ppm" "$PX" "$PY" "$PW" "$PH" "$OVERLAY" 1
for f in 10 100 190; do
  set_door 51200
  set_door $((8000 + f))
  shot
  echo -n "frame $f: "
  ref marks "$TMP/screen.ppm" "$PX" "$PY" "$POSES" "$f" "$PW" "$PH" "$OVERLAY"
  ref label "$TMP/screen.ppm" "$PX" "$PY" "$PW" "$PH" "$OVERLAY" 4
  set_door 51201
  shot
  echo -n "frame $f: "
  ref names "$TMP/screen.ppm" "$PX" "$PY" "$POSES" "$f" "$PW" "$PH" "$OVERLAY" on
done
cp "$TMP/screen.png" "$ROOT/build/persplabel-locked.png"
# The frame's burnt number in the lower right corner, glyph for glyph the strip's cells.
ref burnin "$TMP/screen.ppm" "$PX" "$PY" "$PW" "$PH" "$TMP/strip.bmp" "{190}"
zv_gui_close_program
echo "persplabel: all passed"
