#!/usr/bin/env bash
# The orthographic viewports' frame painted with GDI (OpenGL viewports off),
# under their own Xvfb and Wine prefix: the viewport items test's generated
# scene (tests/app/zvvptitems.cpp, tests/app/zvvptgl.cpp) in the 3-D room's
# Quad layout. Every expected pixel comes from tests/app/vptgl_ref.py (numpy):
# - The Top pane after Zoom to Fill: every minor grid column and row at the
#   numpy positions of the spacing (the smallest power of ten not below
#   10 / zoom) in colour 3, every tenth in colour 4, the axis lines in
#   colour 5, the background between the lines; with "Show viewport spacing"
#   the label at the lower right, without it none.
# - The same pane maximised: the grid again at the new zoom.
# - The pane turned in turn into Top, Bottom, Left, Right, Front and Back:
#   the axis triad's arms in red, green and blue where the view's rows put
#   them, moved right when an arm points left and up when one points down,
#   and "Zt" / "Za" / "Xa"... beside the origin for an axis seen end-on.
# Leaves no process behind.
#   tests/app/vptgdi.sh     (ZV_VPTGDI_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-vptgdi
PANELS=$BUILD/tests/app/zvpanels.exe
PYTHON=/usr/bin/python3
zv_gui_need vptgdi "$PROGRAM" "$PROBE" "$PANELS" "$ENGINE/engine/libzvengine.so" xdotool convert import "$PYTHON"
zv_gui_begin vptgdi "$PREFIX" "${ZV_VPTGDI_DISPLAYS:-:301 :302 :303 :304}"
export ZENTROVUE_USER_FOLDER=$TMP/user
source "$ROOT/tests/support/vptscene.sh"
vpt_open_items_scene
pane
echo "viewport pane ${PW}x$PH at $PX,$PY"

# ---- Top: grid and spacing label
fill
shot top
ref grid "$TMP/top.ppm" "$PX" "$PY" "$PW" "$PH" "$TMP/items.txt" || zv_fail "the grid is not at the numpy lines (build/vptgdi-top.png)"
# "Show viewport spacing" (on from the start): the label at the lower right, gone when turned off.
ref label "$TMP/top.ppm" "$PX" "$PY" "$PW" "$PH" || zv_fail "no spacing label (build/vptgdi-top.png)"
probe post Zentrovue "$ANY" Viewport 273 "$(zv_cmd IDM_VPT_SHOW_VIEWPORT_SPACING)" 0 || zv_fail "cannot post the spacing"
zv_settle
shot nospacing
if ref label "$TMP/nospacing.ppm" "$PX" "$PY" "$PW" "$PH" >/dev/null; then
  zv_fail "the spacing label stays when turned off (build/vptgdi-nospacing.png)"
fi
echo "ok: the spacing label goes with \"Show viewport spacing\" off"

# ---- the panes by their names, top to bottom then left to right
panes() { pan panes | grep '^pane ' | cut -d' ' -f2- | sort -k3,3n -k2,2n; }
# ---- maximised: another size, another zoom; the grid again
read -r _ L T R B < <(panes | sed -n 3p)
pan mouse click $((R - 9)) $((T - 3))
zv_wait_output "the Top pane maximised" "1" sh -c "\"$PANELS\" panes 9>&- | grep -c '^pane '"
zv_settle
pane
echo "maximised viewport ${PW}x$PH at $PX,$PY"
fill
shot maximised
ref grid "$TMP/maximised.ppm" "$PX" "$PY" "$PW" "$PH" "$TMP/items.txt" ||
  zv_fail "the maximised grid is not at the numpy lines (build/vptgdi-maximised.png)"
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
  ref triad "$TMP/kind$kind.ppm" "$PX" "$PY" "$PW" "$PH" "$kind" || zv_fail "the triad of view $kind (build/vptgdi-kind$kind.png)"
done
# The click changed the current item: save, so that closing asks nothing.
stamp=$(zv_stamp "$TMP/items.zvj")
zv_wait_tick "$TMP/items.zvj"
zv_command IDM_FILE_SAVE
zv_wait_changed "$TMP/items.zvj" "$stamp" "the saved scene"
zv_gui_close_program
echo "vptgdi: all passed"
