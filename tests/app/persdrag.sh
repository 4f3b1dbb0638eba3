#!/usr/bin/env bash
# Frame on selected and the handle drags of the perspective view under its
# own Xvfb and Wine prefix (Mesa), checked with numpy (tests/app/persdrag_ref.py),
# on a generated scene (tests/app/zvpersdrag.cpp):
#   "Frame On Selected" sent to the free view as its menu does: two meshes
#   far apart end with their box's projected half-extent at 0.85 within
#   0.002, centred; with nothing selected the edit mesh's three selected
#   vertices frame alone; locked to the camera, the zoom and pan are the
#   formula's on the box;
#   real left drags (xdotool) on the arrows of each item kind (a mesh, two
#   selected meshes, a moving object, a point and a directional light, an
#   extra point) along each axis land where numpy's closest points of the
#   press and current rays put them (1e-9 relative); back at the press point
#   the scene file is byte-identical to the press's; each drag is one undo
#   step "3-D Move" and the undo gives the press's bytes again;
#   a quick second press on an arrow (a double-click) drags as a press does;
#   a Ctrl drag of the bar's X arrow by half the view's width at zoom 0.5
#   (the width shown at its distance, 2 r tan(fov / 2)) turns it a full turn,
#   a quarter of the width by pi; one undo step "3-D Rotate".
# Leaves no process behind.
#   tests/app/persdrag.sh     (ZV_PERSDRAG_DISPLAYS=":N :M": display numbers to use;
#                              ZV_PERSDRAG_AXES="0 1 2": the axes of the move drags;
#                              ZV_PERSDRAG_BACK=0: no back-to-the-press move drags)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-persdrag
PANELS=$BUILD/tests/app/zvpanels.exe
zv_gui_need persdrag "$PROGRAM" "$PROBE" "$PANELS" "$ENGINE/engine/libzvengine.so" xdotool convert import /usr/bin/python3
zv_gui_begin persdrag "$PREFIX" "${ZV_PERSDRAG_DISPLAYS:-:381 :382 :383 :384}"
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_TEST_DOORS=1
ANY="*"
REF=$ROOT/tests/app/persdrag_ref.py
U=$ZENTROVUE_USER_FOLDER

probe() { "$PROBE" "$@" 9>&-; }
door() { zv_probe_again ask Zentrovue "$ANY" Perspect ZvPerspectState "$1"; }
set_door() { zv_expect "door $1" "$(door "$1")" 1; }
fail() {
  set +e  # what is kept is best effort: the message below must come
  import -window root "$TMP/failed.png" 2>/dev/null && cp "$TMP/failed.png" "$ROOT/build/persdrag-failed.png"
  cp "$TMP/program.log" "$ROOT/build/persdrag-program.log" 2>/dev/null
  mkdir -p "$ROOT/build/persdrag-failed" && cp "$TMP"/*.txt "$U"/*.txt "$ROOT/build/persdrag-failed/" 2>/dev/null
  # zv_fail would come back here: the message and the exit are this function's own.
  zv_crash_report
  echo "persdrag: $* (screen kept in build/persdrag-failed.png)" >&2
  exit 1
}
ref() { /usr/bin/python3 "$REF" "$@" 9>&- || fail "numpy check failed: $*"; }
N=0
dump() {  # the placements into $TMP/pN.txt, named D
  N=$((N + 1))
  D=$TMP/p$N.txt
  set_door 51900
  cp "$U/persdrag.txt" "$D"
}
bytes() { set_door 51901 && cp "$U/persdrag.zvj" "$1"; }
undoname() { [ "$(door 51902)" = 1 ] && cat "$U/persdragundo.txt"; }

zv_engine_tool zvprefs
zv_engine_tool zvpersdrag
mkdir -p "$U" "$TMP/plates"
printf '<PerspectiveToolbars nominal="1280,720"/>\n' >"$U/pertool14.xml"
"$TMP/zvprefs" "$U" autosaveEnable=0 horizon=0 showPath=0 notifyUpd=0 mayaNav=0 9>&- || fail "cannot set the preferences"
convert -size 640x360 xc:gray40 "PNG24:$TMP/plates/plain.0001.png" 9>&- || fail "cannot make the plate"
cp "$TMP/plates/plain.0001.png" "$TMP/plates/plain.0002.png"

zv_program_open "*"
zv_new_scene_on "$TMP/plates/plain.0001.png" 2 "$TMP/base.zvj"
zv_gui_close_program
"$TMP/zvpersdrag" scene "$TMP/base.zvj" "$TMP/drag.zvj" "$TMP/refs.txt" 9>&- || fail "cannot write the scene"
zv_expect "the moving object's row" "$(sed -n 's/^object //p' "$TMP/refs.txt")" 1
zv_program_open -dismiss "drag*" "$TMP/drag.zvj"
"$PANELS" tab 11 9>&- || fail "cannot select the 3-D room"
zv_settle
read -r PX PY PW PH < <(probe child Zentrovue "$ANY" Perspect) || fail "no perspective pane"
zv_expect "the pane has its OpenGL context" "$(door 3)" 1
echo "pane ${PW}x$PH at $PX,$PY"
for d in 9190 7000 9100 9110 9140 9200; do set_door $d; done

# ---- frame on selected
set_door 51916
set_door 51903
zv_settle
dump
echo -n "two meshes far apart: "
ref fill "$D" "$TMP/refs.txt" frame
import -window root "$ROOT/build/persdrag-frame.png" 9>&- || true
set_door 9190
set_door 51917
set_door 51903
zv_settle
dump
echo -n "the edit mesh's selected vertices: "
ref fill "$D" "$TMP/refs.txt" edit
set_door 9190
set_door 51916
set_door 7001
zv_settle
set_door 51903
zv_settle
dump
echo -n "locked to the camera: "
ref locked "$D" "$TMP/refs.txt" frame
set_door 7000
set_door 9190
set_door 9100
set_door 9110
zv_settle

# New work after an undo asks once whether undone work is kept as a branch:
# the question comes while the released drag's step is accepted. Waits for
# the step or the question, answers No, then the step is there.
step_or_question() { [ "$(probe count "#32770" Zentrovue)" != 0 ] || [ "$(undoname)" = "$1" ]; }
step_after_release() {  # STEP
  zv_poll "$ZV_GUI_TIMEOUT" step_or_question "$1" || fail "no \"$1\" step and no question after the release"
  if [ "$(probe count "#32770" Zentrovue)" != 0 ]; then
    xdotool key n 9>&-
    zv_wait_output "the undo-branching question to close" 0 probe count "#32770" Zentrovue
    echo "ok: the undo-branching question answered No"
  fi
}

# ---- move drags of every item kind along every axis
# ITEM DOOR ID_BASE
movedrags() {
  local item=$1 setup=$2 base=$3 axis x y tx ty
  set_door "$setup"
  zv_settle
  for axis in ${ZV_PERSDRAG_AXES:-0 1 2}; do
    dump
    local before=$D
    ref press "$before" $((base + axis)) >"$TMP/press.txt"
    read -r x y tx ty <"$TMP/press.txt"
    [ -n "$ty" ] || fail "no press point for $item along $axis"
    (( x >= 0 && x < PW && y >= 0 && y < PH && tx >= 0 && tx < PW && ty >= 0 && ty < PH )) ||
      fail "$item along $axis: the press ($x, $y) or the target ($tx, $ty) is outside the ${PW}x$PH pane"
    bytes "$TMP/press.zvj"
    # A drag to the target, released there: every move is in by the release.
    xdotool mousemove $((PX + x)) $((PY + y)) 9>&-
    zv_settle
    xdotool mousedown 1 9>&-
    zv_wait_output "the $item drag along $axis to start" 3 door 0
    xdotool mousemove $((PX + tx)) $((PY + ty)) 9>&-
    zv_settle
    xdotool mouseup 1 9>&-
    zv_wait_output "the drag to end" 0 door 0
    step_after_release "3-D Move"
    dump
    echo -n "$item along $axis: "
    ref move "$before" "$D" "$item" "$axis" "$x" "$y" "$tx" "$ty"
    zv_expect "the undo step" "$(undoname)" "3-D Move"
    zv_command IDM_EDIT_UNDO
    zv_settle
    bytes "$TMP/undone.zvj"
    cmp -s "$TMP/press.zvj" "$TMP/undone.zvj" || fail "$item along $axis: the undo does not give the press's scene"
    echo "ok: one undo gives the press's scene"
    # To the target and back, released at the press point.
    [ "${ZV_PERSDRAG_BACK:-1}" = 1 ] || continue
    xdotool mousemove $((PX + x)) $((PY + y)) 9>&-
    zv_settle
    xdotool mousedown 1 9>&-
    zv_wait_output "the drag to start again" 3 door 0
    xdotool mousemove $((PX + tx)) $((PY + ty)) 9>&-
    zv_settle
    xdotool mousemove $((PX + x)) $((PY + y)) 9>&-
    zv_settle
    xdotool mouseup 1 9>&-
    zv_wait_output "the drag to end" 0 door 0
    bytes "$TMP/back.zvj"
    cmp -s "$TMP/press.zvj" "$TMP/back.zvj" || fail "$item along $axis: back at the press the scene differs"
    echo "ok: back at the press point the scene is byte-identical"
    if [ "$(undoname)" = "3-D Move" ]; then zv_command IDM_EDIT_UNDO; zv_settle; fi
  done
}
movedrags mesh 51910 $((0x6000004))
movedrags two 51911 $((0x6000004))
movedrags object 51912 $((0x6000000))
movedrags light 51913 $((0x6000000))
movedrags sun 51914 $((0x6000000))
movedrags extra 51915 $((0x6000000))
import -window root "$ROOT/build/persdrag-moved.png" 9>&- || true

# ---- a quick second press on an arrow (the system makes it a double-click)
# begins the drag as a first press does
set_door 51910
zv_settle
dump
before=$D
ref press "$before" $((0x6000004)) >"$TMP/press.txt"
read -r x y tx ty <"$TMP/press.txt"
bytes "$TMP/press.zvj"
xdotool mousemove $((PX + x)) $((PY + y)) 9>&-
zv_settle
xdotool click 1 mousedown 1 9>&-
zv_wait_output "the drag from a quick second press to start" 3 door 0
xdotool mousemove $((PX + tx)) $((PY + ty)) 9>&-
zv_settle
xdotool mouseup 1 9>&-
zv_wait_output "the drag to end" 0 door 0
step_after_release "3-D Move"
dump
echo -n "mesh along 0 from a quick second press: "
ref move "$before" "$D" mesh 0 "$x" "$y" "$tx" "$ty"
zv_expect "the undo step" "$(undoname)" "3-D Move"
zv_command IDM_EDIT_UNDO
zv_settle
bytes "$TMP/undone.zvj"
cmp -s "$TMP/press.zvj" "$TMP/undone.zvj" || fail "quick second press: the undo does not give the press's scene"
echo "ok: one undo gives the press's scene"

# ---- rotate: half the width at zoom 0.5 is a full turn
set_door 51919
set_door 51918
zv_settle
(( PW % 4 == 0 )) || fail "the pane width $PW is not a multiple of 4"
X0=$((PW / 4)) X1=$((3 * PW / 4)) XH=$((PW / 2)) Y=$((PH / 2))
dump
before=$D
bytes "$TMP/press.zvj"
# A Ctrl drag from X0 through the points after it, released at the last.
rdrag() {
  local p
  xdotool mousemove $((PX + X0)) $((PY + Y)) 9>&-
  zv_settle
  xdotool keydown ctrl 9>&-
  xdotool mousedown 1 9>&-
  zv_wait_output "the rotate drag to start" 4 door 0
  xdotool keyup ctrl 9>&-
  for p in "$@"; do
    xdotool mousemove $((PX + p)) $((PY + Y)) 9>&-
    zv_settle
  done
  xdotool mouseup 1 9>&-
  zv_wait_output "the rotate drag to end" 0 door 0
}
undo_rotate() {
  zv_expect "the undo step" "$(undoname)" "3-D Rotate"
  zv_command IDM_EDIT_UNDO
  zv_settle
  bytes "$TMP/undone.zvj"
  cmp -s "$TMP/press.zvj" "$TMP/undone.zvj" || fail "rotate: the undo does not give the press's scene"
  echo "ok: one undo gives the press's scene"
}
rdrag "$XH"
dump
echo -n "a quarter of the width: "
ref half "$before" "$D" 1
undo_rotate
rdrag "$X1"
dump
echo -n "half the width: "
ref same "$before" "$D"
import -window root "$ROOT/build/persdrag-rotated.png" 9>&- || true
undo_rotate
rdrag "$X1" "$X0"
bytes "$TMP/back.zvj"
cmp -s "$TMP/press.zvj" "$TMP/back.zvj" || fail "rotate: back at the press the scene differs"
echo "ok: back at the press point the scene is byte-identical"

zv_gui_close_unsaved "$ANY"
echo "persdrag: all passed"
