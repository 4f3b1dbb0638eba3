#!/usr/bin/env bash
# The orthographic viewports painted with OpenGL, under their own Xvfb and
# Wine prefix with Mesa: the viewport items test's generated scene (a camera,
# a moving object with a bone, trackers of their own colours, an extra point)
# with its first tracker selected and an unselected tracker of another colour
# added after it at the same point (tests/app/zvvptgl.cpp), in the 3-D room
# after "OpenGL 3D Viewport", anti-aliasing off. Every expected pixel comes
# from tests/app/vptgl_ref.py (numpy):
# - The Top pane after Zoom to Fill: every minor grid column and row at the
#   numpy positions of the spacing (the smallest power of ten not below
#   10 / zoom) in colour 3, every tenth in colour 4, the axis lines in
#   colour 5, the background between the lines; the camera icon's body edges
#   3.5 % of the width either side of the camera (7 % in all); the selected
#   tracker's X over the later unselected one; with "Show viewport spacing"
#   the label at the lower right, without it none.
# - Path modes 2 and 3 with the moving object current (a click on its bone):
#   its path in colour 7 at the midpoints between frames, its child's only
#   in mode 3.
# - The same pane maximised: the grid and the icon again at the new zoom.
# - The pane turned in turn into Top, Bottom, Left, Right, Front and Back
#   (the Front view's fit of x and z: the camera icon at a third zoom):
#   the axis triad's arms in red, green and blue where the view's rows put
#   them, moved right when an arm points left and up when one points down,
#   and "Zt" / "Za" / "Xa"... beside the origin for an axis seen end-on.
# Leaves no process behind.
#   tests/app/vptgl.sh     (ZV_VPTGL_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-vptgl
PANELS=$BUILD/tests/app/zvpanels.exe
PYTHON=/usr/bin/python3
zv_gui_need vptgl "$PROGRAM" "$PROBE" "$PANELS" "$ENGINE/engine/libzvengine.so" xdotool convert import "$PYTHON"
zv_gui_begin vptgl "$PREFIX" "${ZV_VPTGL_DISPLAYS:-:291 :292 :293 :294}"
export ZENTROVUE_USER_FOLDER=$TMP/user
source "$ROOT/tests/support/vptscene.sh"
vpt_open_items_scene
zv_command IDM_VIEW_OGLVPT
zv_settle
pane
echo "viewport pane ${PW}x$PH at $PX,$PY"

# ---- Top: grid, icon, selected tracker, spacing label
fill
shot top
ref grid "$TMP/top.ppm" "$PX" "$PY" "$PW" "$PH" "$TMP/items.txt" || zv_fail "the grid is not at the numpy lines (build/vptgl-top.png)"
ref icon "$TMP/top.ppm" "$PX" "$PY" "$PW" "$PH" "$TMP/items.txt" || zv_fail "the camera icon is not 7 % of the width (build/vptgl-top.png)"
ref selected "$TMP/top.ppm" "$PX" "$PY" "$PW" "$PH" "$TMP/items.txt" || zv_fail "the selected tracker is not drawn last (build/vptgl-top.png)"
# "Show viewport spacing" (on from the start): the label at the lower right, gone when turned off.
ref label "$TMP/top.ppm" "$PX" "$PY" "$PW" "$PH" || zv_fail "no spacing label (build/vptgl-top.png)"
probe post Zentrovue "$ANY" Viewport 273 "$(zv_cmd IDM_VPT_SHOW_VIEWPORT_SPACING)" 0 || zv_fail "cannot post the spacing"
zv_settle
shot nospacing
if ref label "$TMP/nospacing.ppm" "$PX" "$PY" "$PW" "$PH" >/dev/null; then
  zv_fail "the spacing label stays when turned off (build/vptgl-nospacing.png)"
fi
echo "ok: the spacing label goes with \"Show viewport spacing\" off"

# ---- the panes by their names, top to bottom then left to right
panes() { pan panes | grep '^pane ' | cut -d' ' -f2- | sort -k3,3n -k2,2n; }
# ---- path modes: the moving object made current by a click on its bone;
# "Show selected object path" draws its path only, "Show selected and child
# paths" its child's too.
read -r BX BY < <(ref bone "$TMP/top.ppm" "$PX" "$PY" "$PW" "$PH" "$TMP/items.txt")
xdotool mousemove $((PX + BX)) $((PY + BY)); zv_settle
xdotool click 1; zv_settle
for mode in 2 3; do
  [ $mode = 2 ] && zv_command IDM_VIEW_SELPATH || zv_command IDM_VIEW_SELCHLDPATH
  zv_settle
  shot "path$mode"
  ref path "$TMP/path$mode.ppm" "$PX" "$PY" "$PW" "$PH" "$TMP/items.txt" $mode ||
    zv_fail "path mode $mode (build/vptgl-path$mode.png)"
done
zv_command IDM_VIEW_NOPATH
zv_settle

# ---- maximised: another size, another zoom; the grid and the icon again
read -r _ L T R B < <(panes | sed -n 3p)
pan mouse click $((R - 9)) $((T - 3))
zv_wait_output "the Top pane maximised" "1" sh -c "\"$PANELS\" panes 9>&- | grep -c '^pane '"
zv_settle
pane
echo "maximised viewport ${PW}x$PH at $PX,$PY"
fill
shot maximised
ref grid "$TMP/maximised.ppm" "$PX" "$PY" "$PW" "$PH" "$TMP/items.txt" ||
  zv_fail "the maximised grid is not at the numpy lines (build/vptgl-maximised.png)"
ref icon "$TMP/maximised.ppm" "$PX" "$PY" "$PW" "$PH" "$TMP/items.txt" ||
  zv_fail "the maximised camera icon is not 7 % of the width (build/vptgl-maximised.png)"
read -r _ L T R B < <(panes | sed -n 1p)
pan mouse click $((R - 9)) $((T - 3))
zv_wait_output "back from maximised" "4" sh -c "\"$PANELS\" panes 9>&- | grep -c '^pane '"
zv_settle

# The fourth pane (Front) becomes a camera view: one viewport is left.
read -r _ L T R B < <(panes | sed -n 4p)
pan mouse click $((L + 5)) $((T - 3))
zv_settle
pan key 40
pan key 13
zv_settle
# ---- the six views in the third pane: their triads
for kind in 1 2 3 4 5 6; do
  read -r _ L T R B < <(panes | sed -n 3p)
  pan mouse click $((L + 5)) $((T - 3))
  zv_settle
  for ((i = 0; i <= kind; i++)); do pan key 40; done
  pan key 13
  zv_settle
  pane
  fill
  shot "kind$kind"
  ref triad "$TMP/kind$kind.ppm" "$PX" "$PY" "$PW" "$PH" "$kind" || zv_fail "the triad of view $kind (build/vptgl-kind$kind.png)"
  # The Front view fits the items' x and z: a third zoom for the icon.
  if [ "$kind" = 5 ]; then
    ref icon "$TMP/kind5.ppm" "$PX" "$PY" "$PW" "$PH" "$TMP/items.txt" 5 ||
      zv_fail "the Front view's camera icon is not 7 % of the width (build/vptgl-kind5.png)"
  fi
done
# The click changed the current item: save, so that closing asks nothing.
stamp=$(zv_stamp "$TMP/items.zvj")
zv_wait_tick "$TMP/items.zvj"
zv_command IDM_FILE_SAVE
zv_wait_changed "$TMP/items.zvj" "$stamp" "the saved scene"
zv_gui_close_program
echo "vptgl: all passed"
