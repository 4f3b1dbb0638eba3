#!/usr/bin/env bash
# The perspective view's camera and frame under its own Xvfb and Wine prefix
# (Mesa), checked against numpy (tests/app/perspcamera_ref.py):
#   the projection and modelview read back with glGetDoublev equal numpy's
#   frustum and inverse placement within 1e-6, free (with 2-D zoom 2, pan
#   (1, 0), jitter +-0.5 and pixel aspect 1.2) and locked to a generated
#   camera with a 200-frame path at frames 10, 100 and 190, and to its
#   position only at frame 100; a free stereo view sets up the turned left
#   eye, then the right eye, and shows each test point in its eye's channels
#   (mode 49: green from the left eye, red from the right);
#   test points drawn at world positions appear in the screenshot at the
#   numpy-projected pixels within 0.5 px, free and locked at the three frames;
#   the lights read back with glGetLightfv: none and one hidden light give
#   the default light, two hidden lights none, a directional and a point
#   light their eye-space positions and colours, with the scene's ambient;
#   the horizon of a level camera crosses the view blended, not opaque.
# Leaves no process behind.
#   tests/app/perspcamera.sh     (ZV_PERSPCAM_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
BUILD=${ZV_GUI_BUILD:-$ROOT/build/gui}
PROGRAM=$BUILD/app/zentrovue.exe
PROBE=$BUILD/tests/app/zvprobe.exe
PANELS=$BUILD/tests/app/zvpanels.exe
PREFIX=$ROOT/build/wineprefix-perspcamera
START_TIMEOUT=${ZV_GUI_TIMEOUT:-60}
EXIT_TIMEOUT=${ZV_GUI_TIMEOUT:-60}

for f in "$PROGRAM" "$PROBE" "$PANELS"; do
  [ -x "$f" ] || { echo "perspcamera: $f is missing (run scripts/build.sh)" >&2; exit 1; }
done
for c in convert import /usr/bin/python3; do
  command -v "$c" >/dev/null || { echo "perspcamera: $c is missing" >&2; exit 1; }
done
/usr/bin/python3 -c "import numpy" || { echo "perspcamera: numpy is missing" >&2; exit 1; }

source "$ROOT/tests/support/guitest.sh"
zv_gui_begin perspcamera "$PREFIX" "${ZV_PERSPCAM_DISPLAYS:-:281 :282 :283 :284}"
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_TEST_DOORS=1
ANY="*"
REF=$ROOT/tests/app/perspcamera_ref.py

fail() {
  set +e  # what is kept is best effort: the message below must come
  import -window root "$TMP/failed.png" 2>/dev/null && cp "$TMP/failed.png" "$ROOT/build/perspcamera-failed.png"
  cp "$TMP/program.log" "$ROOT/build/perspcamera-program.log" 2>/dev/null
  echo "perspcamera: $* (screen kept in build/perspcamera-failed.png)" >&2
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
# No horizon and no paths: the test points alone are yellow.
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 burnPerspective=0 horizon=0 showPath=0 9>&- || fail "cannot set the preferences"
zv_engine_tool zvperspcam
POSES=$TMP/poses.txt
POINTS=$ZENTROVUE_USER_FOLDER/persppoints.txt
cat >"$POINTS" <<'EOF'
0 0 0
6 4 2
-5 -10 3
4 15 -2
-9 25 6
2 8 5
-3 2 -1
7 30 1
32 0 10
35 10 8
30 -5 12
14 0 4
16 5 3
18 10 5
12 -5 6
EOF
DUMP=$ZENTROVUE_USER_FOLDER/perspgl.txt

open_scene() {  # VARIANT
  "$TMP/zvperspcam" scene "$TMP/$1.zvj" "$POSES" "$1" 9>&- || fail "cannot write the $1 scene"
  zv_program_open -dismiss "$1*" "$TMP/$1.zvj"
  "$PANELS" tab 11 9>&- || fail "cannot select the 3-D room"
  zv_settle
  read -r PX PY PW PH < <(probe child Zentrovue "$ANY" Perspect) || fail "no perspective pane"
  zv_expect "the pane has its OpenGL context" "$(door 3)" 1
  # The test points alone: no grid, wedge or path to hide them, seen from the
  # default camera (the first look frames the scene).
  set_door 9140
  set_door 9200
  set_door 9190
}
dump() { zv_expect "a frame dumped" "$(door 6)" 1; zv_settle; [ -s "$DUMP" ] || fail "no OpenGL state written"; }
shot() {
  import -window root "$TMP/screen.png" 9>&- && convert "$TMP/screen.png" -depth 8 "$TMP/screen.ppm" 9>&- ||
    fail "cannot take a screenshot"
}
check() { /usr/bin/python3 "$REF" "$@" 9>&- || fail "numpy check $1 failed for $*"; }

# ---- first run: lights, free and locked cameras
open_scene dirpoint
echo "pane ${PW}x$PH at $PX,$PY"
# FRAME ZOOM PANX JITTER ASPECT: the door settings, the matrices and the points.
view() {
  local frame=$1 zoom=$2 panx=$3 jitter=$4 aspect=$5
  set_door $((frame < 0 ? 7000 : 7001))
  [ "$frame" -lt 0 ] || set_door $((8000 + frame))
  set_door $((zoom == 2 ? 9101 : 9100))
  set_door $((panx == 1 ? 9111 : 9110))
  case $jitter in 0) set_door 9120 ;; 0.5) set_door 9121 ;; -0.5) set_door 9122 ;; esac
  case $aspect in 1) set_door 9130 ;; 1.2) set_door 9131 ;; esac
  zv_settle
  dump
  echo -n "frame $frame zoom $zoom pan $panx jitter $jitter aspect $aspect: "
  check gl "$DUMP" "$POSES" "$frame" "$PW" "$PH" "$zoom" "$panx" "$jitter" "$aspect" 0
  shot
  echo -n "   "
  check pix "$TMP/screen.ppm" "$PX" "$PY" "$POSES" "$frame" "$PW" "$PH" "$zoom" "$panx" "$jitter" "$aspect" "$POINTS"
}
view -1 1 0 0 1
cp "$TMP/screen.png" "$ROOT/build/perspcamera-free.png"
view -1 2 0 0 1
view -1 1 1 0 1
view -1 1 0 0.5 1
view -1 1 0 -0.5 1
view -1 1 0 0 1.2
view -1 2 1 0.5 1.2
for f in 10 100 190; do
  view "$f" 1 0 0 1
  echo -n "   lights: "
  check lights "$DUMP" dirpoint "$POSES" "$f"
done
cp "$TMP/screen.png" "$ROOT/build/perspcamera-locked.png"
view 100 2 1 -0.5 1.2

# The horizon of the free level camera, blended over the background.
set_door 7000
set_door 9190
set_door 9100
set_door 9110
set_door 9120
set_door 9130
set_door 9171
zv_settle
shot
echo -n "horizon: "
check horizon "$TMP/screen.ppm" "$PX" "$PY" "$PW" "$PH"
cp "$TMP/screen.png" "$ROOT/build/perspcamera-horizon.png"
set_door 9170

# Locked to the position only: the view's own orientation and field of view.
set_door 7000
set_door 9190
set_door 9100
set_door 9110
set_door 9120
set_door 9130
set_door 9181
set_door 7001
set_door 8100
zv_settle
dump
echo -n "locked to the position only at frame 100: "
check gl "$DUMP" "$POSES" p100 "$PW" "$PH" 1 0 0 1 0
shot
echo -n "   "
check pix "$TMP/screen.ppm" "$PX" "$PY" "$POSES" p100 "$PW" "$PH" 1 0 0 1 "$POINTS"
set_door 9180

# A free stereo view: the left eye turned and shifted, then the right eye.
# Freed, the view keeps the last locked placement: back to the default camera.
set_door 7000
set_door 9190
set_door 9100
set_door 9110
set_door 9120
set_door 9130
set_door 9151
zv_settle
dump
echo -n "free stereo: "
check gl "$DUMP" "$POSES" -1 "$PW" "$PH" 1 0 0 1 1
shot
echo -n "   "
check stereopix "$TMP/screen.ppm" "$PX" "$PY" "$PW" "$PH" "$POINTS"
cp "$TMP/screen.png" "$ROOT/build/perspcamera-stereo.png"
# A stereo view locked to a camera without a partner renders mono.
set_door 7001
set_door 8050
zv_settle
dump
echo -n "locked stereo without a partner: "
check gl "$DUMP" "$POSES" 50 "$PW" "$PH" 1 0 0 1 0
zv_gui_close_program

# ---- the other light set-ups
for v in none onehidden twohidden; do
  open_scene "$v"
  dump
  echo -n "lights: "
  check lights "$DUMP" "$v" "$POSES" -1
  zv_gui_close_program
done
echo "perspcamera: all passed"
