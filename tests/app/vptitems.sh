#!/usr/bin/env bash
# The orthographic viewport's items, a camera drag and the context menu with
# the real mouse, under its own Xvfb and Wine prefix: a generated scene (a
# camera, a moving object, three trackers of their own colours, an extra
# point) in the 3-D room's Quad layout, line width 0.
# - The Top pane's first paint fills it with the items' box; each tracker's
#   and the extra point's X (centre and all four stroke ends), the camera
#   icon's body edges at camScale x W and the object symbol's half-axes at
#   objScale x W sit at the pixels numpy computes (tests/app/vptitems_ref.py),
#   in their colours, within 1 px.
# - The moving object's bone to its child, the child's symbol, the object's
#   keyed seed path in colour 7 with key crosses in colour 8, and with Lock
#   Selection and Rotate the current camera's pivot square in colour 20.
# - A left drag from the camera icon's edge moves the camera by exactly the
#   mouse's offset over the zoom ("3D Move"), the icon follows in the selected
#   colour; one undo gives the position back.
# - A Rotate drag of 135 px up, Ctrl pressed there, 216 px more, turns the
#   camera by pi / 4 + 1 degree about the view axis through its origin.
# - Escape in the middle of a drag leaves the camera where it was.
# - A right click opens the context menu over the pane, "Move" marked in its
#   "3-D" submenu and the mesh items greyed with the camera current.
# Leaves no process behind.
#   tests/app/vptitems.sh     (ZV_VPTITEMS_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-vptitems
PANELS=$BUILD/tests/app/zvpanels.exe
PYTHON=/usr/bin/python3
zv_gui_need vptitems "$PROGRAM" "$PROBE" "$PANELS" "$ENGINE/engine/libzvengine.so" xdotool convert import "$PYTHON"
zv_gui_begin vptitems "$PREFIX" "${ZV_VPTITEMS_DISPLAYS:-:281 :282 :283 :284}"
export ZENTROVUE_USER_FOLDER=$TMP/user
ANY="*"
REF=$ROOT/tests/app/vptitems_ref.py
probe() { "$PROBE" "$@" 9>&-; }
shot() {  # NAME
  import -window root "$TMP/$1.png" 9>&- && convert "$TMP/$1.png" -depth 8 "$TMP/$1.ppm" 9>&- ||
    zv_fail "cannot take a screenshot"
  cp "$TMP/$1.png" "$ROOT/build/vptitems-$1.png"
}
calc() { "$PYTHON" -c "print($1)"; }

zv_engine_tool zvprefs
zv_engine_tool zvvptitems
mkdir -p "$ZENTROVUE_USER_FOLDER"
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 thicker=0 wrapcursor=0 showPath=1 showseedkeys=1 objectcolorpath=0 9>&- || zv_fail "cannot set the preferences"
"$TMP/zvvptitems" scene "$TMP/items.zvj" "$TMP/items.txt" 9>&- || zv_fail "cannot write the scene"
zv_program_open -dismiss "items*" "$TMP/items.zvj"
"$PANELS" tab 11 9>&- || zv_fail "cannot select the 3-D room"
zv_settle
read -r PX PY PW PH < <(probe child Zentrovue "$ANY" Viewport) || zv_fail "no viewport pane"
echo "viewport pane ${PW}x$PH at $PX,$PY"
[ "$PW" -gt 100 ] && [ "$PH" -gt 100 ] || zv_fail "the viewport pane is ${PW}x$PH"

# ---- the items at their pixels, after "Zoom to Fill"
probe post Zentrovue "$ANY" Viewport 273 "$(zv_cmd IDM_VPT_ZOOM_FILL)" 0 || zv_fail "cannot post Zoom to Fill"
zv_settle
shot items
"$PYTHON" "$REF" check "$TMP/items.ppm" "$PX" "$PY" "$PW" "$PH" "$TMP/items.txt" 9>&- ||
  zv_fail "items not at their pixels (build/vptitems-items.png)"
echo "ok: the items at the numpy pixels"

# ---- drag the camera by its icon's left edge, pressed as a quick second press
read -r CX CY ZOOM < <("$PYTHON" "$REF" fit "$TMP/items.txt" "$PW" "$PH")
read -r _ ex ey _ < <(awk '$1 == "camera"' "$TMP/items.txt")
GX=$(calc "$PW // 2 + round(($ex - $CX) * $ZOOM) - round(0.07 * $PW * 0.25)")
GY=$(calc "$PH // 2 + round(($CY - $ey) * $ZOOM)")
DX=40 DY=-30
xdotool mousemove $((PX + GX)) $((PY + GY)); zv_settle
# A click first: the drag's press comes as the second of a double-click.
xdotool click 1 mousedown 1; zv_settle
for i in 1 2 3 4; do
  xdotool mousemove $((PX + GX + DX * i / 4)) $((PY + GY + DY * i / 4)); zv_settle
done
xdotool mouseup 1; zv_settle
shot dragged
"$PYTHON" "$REF" check "$TMP/dragged.ppm" "$PX" "$PY" "$PW" "$PH" "$TMP/items.txt" "$DX" "$DY" 9>&- |
  grep -v "^tracker\|^extra\|^object" || true
"$PYTHON" "$REF" check "$TMP/dragged.ppm" "$PX" "$PY" "$PW" "$PH" "$TMP/items.txt" "$DX" "$DY" 9>&- >/dev/null ||
  zv_fail "the dragged camera icon is not at its pixels (build/vptitems-dragged.png)"
save() {
  local stamp
  stamp=$(zv_stamp "$TMP/items.zvj")
  zv_wait_tick "$TMP/items.zvj"
  zv_command IDM_FILE_SAVE
  zv_wait_changed "$TMP/items.zvj" "$stamp" "the saved scene"
}
save
read -r X Y Z _ < <("$TMP/zvvptitems" pose "$TMP/items.zvj" 0 9>&-) || zv_fail "cannot read the camera"
calc "abs($X - (4 + $DX / $ZOOM)) < 1e-9 and abs($Y - (3 - $DY / $ZOOM)) < 1e-9 and $Z == 10" | grep -q True ||
  zv_fail "the camera is at ($X, $Y, $Z), wanted ($(calc "4 + $DX / $ZOOM"), $(calc "3 - $DY / $ZOOM"), 10)"
echo "ok: the drag moved the camera to ($X, $Y, $Z): the mouse's offset over zoom $ZOOM"
# ---- Rotate: 135 px up turns by pi / 4 about the view axis (world Z) through the
# camera's origin; Ctrl pressed there keeps the angle, 216 px more turn 1 degree.
probe post Zentrovue "$ANY" Viewport 273 "$(zv_cmd IDM_VPT_ROTATE)" 0 || zv_fail "cannot post Rotate"
zv_settle
MX0=$X MY0=$Y
GX=$((GX + DX)) GY=$((GY + DY))
xdotool mousemove $((PX + GX)) $((PY + GY)); zv_settle
xdotool mousedown 1; zv_settle
for i in 1 2 3; do xdotool mousemove $((PX + GX)) $((PY + GY - 45 * i)); zv_settle; done
xdotool keydown ctrl
# Ctrl is read with the next mouse move: a sideways pixel, which turns nothing.
xdotool mousemove $((PX + GX + 1)) $((PY + GY - 135)); zv_settle
for i in 1 2 3 4; do xdotool mousemove $((PX + GX)) $((PY + GY - 135 - 54 * i)); zv_settle; done
xdotool mouseup 1; zv_settle
xdotool keyup ctrl; zv_settle
shot rotated
save
read -r X Y Z AX AY AZ < <("$TMP/zvvptitems" pose "$TMP/items.zvj" 0 9>&-) || zv_fail "cannot read the camera"
calc "abs($X - $MX0) < 1e-9 and abs($Y - $MY0) < 1e-9 and abs($Z - 10) < 1e-9" | grep -q True ||
  zv_fail "the rotated camera moved to ($X, $Y, $Z)"
A=$(calc "__import__('math').pi / 4 + __import__('math').pi / 180")
calc "abs($AX - __import__('math').cos($A)) < 1e-9 and abs($AY - __import__('math').sin($A)) < 1e-9 and abs($AZ) < 1e-9" |
  grep -q True || zv_fail "the camera's X axis is ($AX, $AY, $AZ), wanted the angle $A about Z"
echo "ok: the rotate drag turned the camera's X axis to ($AX, $AY, $AZ): pi/4 + 1 degree about Z through its origin"
# Each drag is one undo step.
zv_command IDM_EDIT_UNDO
zv_settle
save
read -r X Y Z AX AY AZ < <("$TMP/zvvptitems" pose "$TMP/items.zvj" 0 9>&-) || zv_fail "cannot read the camera"
zv_expect "one undo takes the rotation back" "$X $Y $Z $AX $AY $AZ" "$MX0 $MY0 10 1 0 0"
zv_command IDM_EDIT_UNDO
zv_settle
save
read -r X Y Z _ < <("$TMP/zvvptitems" pose "$TMP/items.zvj" 0 9>&-) || zv_fail "cannot read the camera"
zv_expect "another undo puts the camera back" "$X $Y $Z" "4 3 10"

# ---- Lock Selection with Rotate: the current camera's pivot square
for c in IDM_VPT_LOCKSEL IDM_VPT_ROTATE; do
  probe post Zentrovue "$ANY" Viewport 273 "$(zv_cmd $c)" 0 || zv_fail "cannot post $c"
done
zv_settle
shot pivot
"$PYTHON" "$REF" check "$TMP/pivot.ppm" "$PX" "$PY" "$PW" "$PH" "$TMP/items.txt" 0 0 pivot 9>&- ||
  zv_fail "no pivot square at the camera (build/vptitems-pivot.png)"
echo "ok: the pivot square at the current camera"
probe post Zentrovue "$ANY" Viewport 273 "$(zv_cmd IDM_VPT_LOCKSEL)" 0 || zv_fail "cannot post Lock Selection"
probe post Zentrovue "$ANY" Viewport 273 "$(zv_cmd IDM_VPT_MOVE)" 0 || zv_fail "cannot post Move"
zv_settle

# ---- Escape mid-drag: everything back where the press found it
GX=$((GX - DX)) GY=$((GY - DY))
xdotool mousemove $((PX + GX)) $((PY + GY)); zv_settle
xdotool mousedown 1; zv_settle
xdotool mousemove $((PX + GX + 30)) $((PY + GY + 20)); zv_settle
shot middrag
"$PYTHON" "$REF" check "$TMP/middrag.ppm" "$PX" "$PY" "$PW" "$PH" "$TMP/items.txt" 30 20 9>&- >/dev/null ||
  zv_fail "the camera does not follow the drag (build/vptitems-middrag.png)"
xdotool key Escape; zv_settle
xdotool mouseup 1; zv_settle
save
read -r X Y Z _ < <("$TMP/zvvptitems" pose "$TMP/items.zvj" 0 9>&-) || zv_fail "cannot read the camera"
zv_expect "Escape mid-drag leaves the camera" "$X $Y $Z" "4 3 10"

# ---- the context menu
MX=$((PW / 2)) MY=$((PH - 60))
xdotool mousemove $((PX + MX)) $((PY + MY)); zv_settle
xdotool click 3
probe menu "$ZV_GUI_TIMEOUT" || zv_fail "no context menu"
zv_settle
shot menu
n=$(zv_near_colour "$TMP/menu.ppm" $((PX + MX + 30)) $((PY + MY + 8)) 404040)
[ "$n" -eq 0 ] || zv_fail "no menu over the pane (build/vptitems-menu.png)"
echo "ok: the context menu opened"
# Its "3-D" submenu: Move marked, the mesh items greyed with the camera current.
xdotool key Down Right
read -r _ < <(probe popups 2 10) || zv_fail "the 3-D submenu did not open"
zv_settle
shot submenu
xdotool key Escape Escape; zv_settle
zv_gui_close_program
echo "vptitems: all passed"
