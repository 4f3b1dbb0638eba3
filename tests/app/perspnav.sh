#!/usr/bin/env bash
# Navigating the perspective view under its own Xvfb and Wine prefix (Mesa)
# with real input, checked against numpy (tests/app/perspnav_ref.py), on a
# generated solved scene (the marks test's: a camera path, 500 solved
# trackers, some selected, a moving object):
#   left drags in Navigate with no key, Ctrl, Alt, Ctrl+Alt and Shift pan,
#   look, orbit, dolly and pan slowly: the camera saved in the view's entry
#   after each drag equals numpy's replay of the formulas within 1e-9, and
#   the screenshot shows the grid, tracker marks (and path vertices within 2 px) at numpy's
#   projections with that camera within 1 px; an orbit stops tilting at -90
#   degrees; Z held navigates in another mode and returns to it;
#   a right drag up 100 px doubles the 2-D zoom about the press point
#   (Shift: 20 px; Ctrl: 100 px give 2^0.1), after which a left drag pans
#   the image and the wheel zooms by sqrt(2) about the cursor; a still right
#   click opens the context menu; Ctrl+right scrubs 5 frames in 250 px and
#   Escape goes back; wheel notches dolly the free view;
#   the first click with the style undecided asks "Enable Maya-style ...",
#   Yes turns it on, and Alt with the left, middle and right buttons orbits,
#   pans and dollies while another mode stays active;
#   locked to a render camera, a drag whose capture is lost (Escape) leaves
#   the saved path as it was, a drag keys the camera at the frame with the
#   view's camera, and one undo restores the path bit-exact.
# Leaves no process behind.
#   tests/app/perspnav.sh     (ZV_PERSPNAV_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
BUILD=${ZV_GUI_BUILD:-$ROOT/build/gui}
PROGRAM=$BUILD/app/zentrovue.exe
PROBE=$BUILD/tests/app/zvprobe.exe
PANELS=$BUILD/tests/app/zvpanels.exe
PREFIX=$ROOT/build/wineprefix-perspnav
START_TIMEOUT=${ZV_GUI_TIMEOUT:-60}
EXIT_TIMEOUT=${ZV_GUI_TIMEOUT:-60}

for f in "$PROGRAM" "$PROBE" "$PANELS"; do
  [ -x "$f" ] || { echo "perspnav: $f is missing (run scripts/build.sh)" >&2; exit 1; }
done
for c in xdotool convert import /usr/bin/python3; do
  command -v "$c" >/dev/null || { echo "perspnav: $c is missing" >&2; exit 1; }
done
/usr/bin/python3 -c "import numpy" || { echo "perspnav: numpy is missing" >&2; exit 1; }

source "$ROOT/tests/support/guitest.sh"
zv_gui_begin perspnav "$PREFIX" "${ZV_PERSPNAV_DISPLAYS:-:301 :302 :303 :304}"
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_TEST_DOORS=1
ANY="*"
REF=$ROOT/tests/app/perspnav_ref.py

fail() {
  set +e  # what is kept is best effort: the message below must come
  import -window root "$TMP/failed.png" 2>/dev/null && cp "$TMP/failed.png" "$ROOT/build/perspnav-failed.png"
  cp "$TMP/program.log" "$ROOT/build/perspnav-program.log" 2>/dev/null || true
  mkdir -p "$ROOT/build/perspnav-failed" && cp "$TMP"/*.txt "$TMP"/screen.ppm "$ROOT/build/perspnav-failed/" 2>/dev/null || true
  echo "perspnav: $* (screen kept in build/perspnav-failed.png)" >&2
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
# The marks test's preferences; Maya-style navigation off for the first run.
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 burnPerspective=0 horizon=0 showPath=1 showseedkeys=1 objectcolorpath=0 \
  mayaNav=0 9>&- || fail "cannot set the preferences"
zv_engine_tool zvperspmarks
POSES=$TMP/poses.txt TRACKERS=$TMP/trackers.txt OBJPATH=$TMP/objpath.txt COLOURS=$TMP/colours.txt
"$TMP/zvperspmarks" scene "$TMP/marks.zvj" "$POSES" "$TRACKERS" "$OBJPATH" "$COLOURS" 9>&- ||
  fail "cannot write the scene"

open_scene() {
  zv_program_open -dismiss "marks*" "$TMP/marks.zvj"
  "$PANELS" tab 11 9>&- || fail "cannot select the 3-D room"
  zv_settle
  read -r PX PY PW PH < <(probe child Zentrovue "$ANY" Perspect) || fail "no perspective pane"
  zv_expect "the pane has its OpenGL context" "$(door 3)" 1
  CX=$((PX + PW / 2)) CY=$((PY + PH / 2))
  echo "pane ${PW}x$PH at $PX,$PY"
  set_door 9190
  set_door 7000
  set_door 51200  # no tracker name labels over the checked marks
  zv_settle
}
N=0
# Saves the view's entry and copies the dump to $TMP/dN.txt; D is its name.
save() {
  N=$((N + 1))
  D=$TMP/d$N.txt
  zv_expect "the view state written" "$(door 51400)" 1
  cp "$ZENTROVUE_USER_FOLDER/perspnav.txt" "$D"
}
shot() {
  import -window root "$TMP/screen.png" 9>&- && convert "$TMP/screen.png" -depth 8 "$TMP/screen.ppm" 9>&- ||
    fail "cannot take a screenshot"
}
ref() { /usr/bin/python3 "$REF" "$@" 9>&- || fail "numpy check failed: $*"; }
park() { xdotool mousemove "$CX" "$CY" 9>&-; zv_settle; }
# BUTTON DX DY STATE [KEYS...]: a real drag from the pane's centre moved by
# (SX, SY); with LATE=1 the keys go down after the press.
SX=0 SY=0 LATE=0
drag() {
  local button=$1 dx=$2 dy=$3 state=$4 key
  shift 4
  xdotool mousemove $((CX + SX)) $((CY + SY)) 9>&-
  zv_settle
  [ "$LATE" = 1 ] || for key in "$@"; do xdotool keydown "$key" 9>&-; done
  xdotool mousedown "$button" 9>&-
  zv_wait_output "the drag to start" "$state" door 0
  [ "$LATE" = 0 ] || for key in "$@"; do xdotool keydown "$key" 9>&-; done
  xdotool mousemove $((CX + SX + dx)) $((CY + SY + dy)) 9>&-
  zv_settle
  xdotool mouseup "$button" 9>&-
  zv_wait_output "the drag to end" 0 door 0
  for key in "$@"; do xdotool keyup "$key" 9>&-; done
  zv_settle
}
# KIND DX DY FINE KEYS...: a left drag in Navigate and its numpy replay.
nav() {
  local kind=$1 dx=$2 dy=$3 fine=$4
  shift 4
  save
  local before=$D
  drag 1 "$dx" "$dy" 1 "$@"
  save
  echo -n "left drag ${*:-(no key)}: "
  ref move "$before" "$D" "$kind" "$dx" "$dy" "$fine" "$TRACKERS"
}
marks() {
  zv_settle
  shot
  echo -n "   screenshot: "
  ref pix "$TMP/screen.ppm" "$PX" "$PY" "$D" "$POSES" "$TRACKERS" "$OBJPATH" "$COLOURS"
}

# ---- first run: Navigate
open_scene
save
zv_expect "Navigate is the mode" "$(sed -n 's/^mode //p' "$D")" 0
nav pan 100 0 0
marks
cp "$TMP/screen.png" "$ROOT/build/perspnav-pan.png"
nav look 100 0 0 ctrl
marks
nav orbit 100 0 0 alt
marks
cp "$TMP/screen.png" "$ROOT/build/perspnav-orbit.png"
nav dolly 100 0 0 ctrl alt
marks
nav pan 100 0 1 shift
nav look 0 60 0 ctrl
nav orbit 0 80 0 alt
marks
# A drag of 3 pixels is a click: the camera stays.
save
before=$D
park
xdotool mousedown 1 9>&-
zv_wait_output "the press to start a drag" 1 door 0
xdotool mousemove $((CX + 3)) $((CY + 3)) 9>&-
zv_settle
xdotool mouseup 1 9>&-
zv_wait_output "the click to end" 0 door 0
save
echo -n "a 3-pixel drag: "
ref move "$before" "$D" pan 0 0 0 "$TRACKERS"
# That click deselected the trackers (the click selection on empty space):
# undone, so the orbits below turn about the selection again.
zv_command IDM_EDIT_UNDO
zv_settle

# Orbiting up stops at the vertical: four drags of 300 px reach -90 degrees.
set_door 9190
for i in 1 2 3 4; do nav orbit 0 -300 0 alt; done
z=$(sed -n 's/^vuloc \([^ ]* \)\{8\}\([^ ]*\) .*/\2/p' "$D")
/usr/bin/python3 -c "import sys; sys.exit(0 if abs(float('$z') + 1) < 1e-12 else 1)" ||
  fail "the view axis is not vertical after the orbit: Z.z $z"
echo "ok: the orbit stopped at the vertical (Z.z $z)"

# Z held: another mode navigates once and comes back.
set_door 9190
set_door 51412
save
before=$D
drag 1 100 0 1 z
save
zv_expect "the mode after the Z drag" "$(sed -n 's/^mode //p' "$D")" 2
echo -n "Z-held drag: "
ref move "$before" "$D" pan 100 0 0 "$TRACKERS"
set_door 51410

# ---- the 2-D zoom: right drags about the press point
set_door 9190
zoomdrag() {  # UP K KEY...
  local up=$1 k=$2
  shift 2
  set_door 9100
  set_door 9110
  save
  local before=$D
  drag 3 0 "-$up" -1 "$@"
  save
  echo -n "right drag ${*:-(no key)}: "
  ref zoom "$before" "$D" $((CX + SX - PX)) $((CY + SY - PY)) "$up" "$k"
}
# Pressed off the centre: the press point stays on the picture.
SX=100 SY=60
zoomdrag 100 1
zoomdrag 20 5 shift
# Ctrl at the press would scrub time: it goes down once the drag runs.
LATE=1
zoomdrag 100 0.1 ctrl
LATE=0
zoomdrag 100 1
SX=0 SY=0
cp "$TMP/screen.png" "$ROOT/build/perspnav-zoom2d.png"
# Zoomed: a left drag pans the image, whatever the keys.
nav pan2d 80 -30 0
nav pan2d 50 20 0 ctrl
# The wheel zooms about the cursor.
save
before=$D
xdotool mousemove $((CX + 40)) $((CY - 20)) click 4 9>&-
zv_settle
save
echo -n "wheel on the zoomed view: "
ref wheel "$before" "$D" 1 $((CX + 40 - PX)) $((CY - 20 - PY))
# A still right click opens the menu; Escape closes it.
park
xdotool click 3 9>&-
zv_wait_output "the context menu to open" 1 probe count "#32768" ""
echo "ok: a still right click opened the context menu"
xdotool key Escape 9>&-
zv_settle

# ---- Ctrl+right scrubs time (Ctrl: 0.02 frames a pixel); a lost capture goes back
f0=$(door 51401)
park
xdotool keydown ctrl 9>&-
xdotool mousedown 3 9>&-
zv_wait_output "the time scrub to start" 55 door 0
xdotool mousemove $((CX + 250)) "$CY" 9>&-
zv_settle
zv_expect "the frame 250 px later" "$(door 51401)" $((f0 + 5))
xdotool key Escape 9>&-
zv_wait_output "the scrub to end on Escape" 0 door 0
zv_expect "the frame after the cancel" "$(door 51401)" "$f0"
xdotool mouseup 3 9>&-
xdotool keyup ctrl 9>&-
zv_settle
zv_expect "no context menu after the scrub" "$(probe count "#32768" "")" 0

# ---- the wheel dollies the free view
set_door 9100
set_door 9110
for n in 1 2; do
  save
  before=$D
  park
  for i in $(seq "$n"); do xdotool click 4 9>&-; done
  zv_settle
  save
  echo -n "wheel: "
  ref wheel "$before" "$D" "$n" 0 0 "$TRACKERS"
done
# The click's selection change and its undo changed the scene: closing asks to save it, No.
probe close Zentrovue "$ANY" || fail "cannot close the main window"
zv_wait_output "the save question" 1 probe count "#32770" Zentrovue
xdotool key n 9>&-
zv_program_ends

# ---- second run: the style undecided; the first click asks, Yes turns it on
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" mayaNav=-1 9>&- || fail "cannot reset mayaNav"
N=100
open_scene
save
before=$D
park
xdotool click 1 9>&-
zv_wait_output "the Maya-style question" 1 probe count "#32770" "Zentrovue Perspective View"
xdotool key y 9>&-
zv_wait_output "the question to close" 0 probe count "#32770" "Zentrovue Perspective View"
save
echo -n "the click that asked: "
ref move "$before" "$D" pan 0 0 0 "$TRACKERS"
# Alt with the middle button pans; with the left it orbits, in any mode.
set_door 51412
save
before=$D
drag 2 100 0 11 alt
save
echo -n "Alt+middle: "
ref move "$before" "$D" pan 100 0 0 "$TRACKERS"
before=$D
drag 1 100 0 10 alt
save
echo -n "Alt+left: "
ref move "$before" "$D" orbit 100 0 0 "$TRACKERS"
before=$D
drag 3 0 50 12 alt
save
echo -n "Alt+right: "
ref move "$before" "$D" dolly 0 50 0 "$TRACKERS"
zv_expect "no context menu after the Alt+right drag" "$(probe count "#32768" "")" 0
zv_expect "the mode after the Alt drags" "$(sed -n 's/^mode //p' "$D")" 2
marks
zv_gui_close_program

# ---- third run: a view locked to a render camera keys it, one undo step a drag
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" mayaNav=0 9>&- || fail "cannot turn mayaNav off"
zv_engine_tool zvperspnav
RENDER=$TMP/render.zvj
"$TMP/zvperspnav" render "$TMP/marks.zvj" "$RENDER" 9>&- || fail "cannot write the render-camera scene"
"$TMP/zvperspnav" path "$RENDER" >"$TMP/path0.txt" 9>&- || fail "cannot read the camera path"
zv_program_open -dismiss "render*" "$RENDER"
"$PANELS" tab 11 9>&- || fail "cannot select the 3-D room"
zv_settle
read -r PX PY PW PH < <(probe child Zentrovue "$ANY" Perspect) || fail "no perspective pane"
CX=$((PX + PW / 2)) CY=$((PY + PH / 2))
set_door 7001
zv_settle
saved_path() {  # NAME: saves the scene and writes the camera path to $TMP/NAME.txt
  local stamp
  stamp=$(zv_stamp "$RENDER")
  zv_wait_tick "$RENDER"
  zv_command IDM_FILE_SAVE
  zv_wait_changed "$RENDER" "$stamp" "the scene to be saved"
  zv_settle
  "$TMP/zvperspnav" path "$RENDER" >"$TMP/$1.txt" 9>&- || fail "cannot read the saved camera path"
}
# A drag whose capture is lost (Escape) records nothing and changes nothing.
park
xdotool mousedown 1 9>&-
zv_wait_output "the drag to start" 1 door 0
xdotool mousemove $((CX + 70)) $((CY + 20)) 9>&-
zv_settle
xdotool key Escape 9>&-
zv_wait_output "the drag to end on Escape" 0 door 0
xdotool mouseup 1 9>&-
zv_settle
saved_path path1
cmp -s "$TMP/path0.txt" "$TMP/path1.txt" || fail "the cancelled drag changed the camera path"
echo "ok: a drag that lost its capture left the render camera's path as it was"
# A drag keys the camera at the frame: the saved pose is the view's camera.
save
drag 1 100 0 1
save
saved_path path2
/usr/bin/python3 - "$TMP/path0.txt" "$TMP/path2.txt" "$D" <<'PY' 9>&- || fail "the render camera is not keyed with the view"
import sys
import numpy as np
p0 = np.loadtxt(sys.argv[1])
p2 = np.loadtxt(sys.argv[2])
view = np.array([float(x) for l in open(sys.argv[3]) if l.startswith("vuloc ") for x in l.split()[1:]])
frame = int([l.split()[1] for l in open(sys.argv[3]) if l.startswith("frame ")][0])
row = p2[p2[:, 0] == frame][0]
err = np.abs(row[2:] - view).max()
if row[1] != 2 or err > 1e-9:
    raise SystemExit("frame %d: valid %d, pose differs from the view camera by %.3g" % (frame, row[1], err))
if np.array_equal(p0, p2):
    raise SystemExit("the path did not change")
print("ok: the render camera is keyed at frame %d with the view's camera (within %.2g)" % (frame, err))
PY
# One undo puts the whole path back, to the last bit.
zv_command IDM_EDIT_UNDO
zv_settle
saved_path path3
cmp -s "$TMP/path0.txt" "$TMP/path3.txt" || fail "one undo did not restore the camera path"
echo "ok: one undo step restored the render camera's path bit-exact"
zv_gui_close_program
echo "perspnav: all passed"
