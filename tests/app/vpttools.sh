#!/usr/bin/env bash
# The orthographic viewport's tools with the real mouse, under its own Xvfb
# and Wine prefix: the viewport items test's scene with a flex "Flex01" and a
# 3-D planar tracker added by tests/app/zvvptpick.cpp, in the 3-D room's Quad
# layout, the first (Top) pane, reopened on a stored view (centre "ori" and
# "siscale"), so a world point (x, y, z) sits at the client pixel
# W / 2 + rint((x - cx) * zoom), H / 2 + rint((cy - y) * zoom), zoom =
# siscale x W (W x H the pane's client size).
# - The planar tracker is drawn as its rectangle: the four edges' middles in
#   its colour (green) within 1 px, the middle of the rectangle not.
# - A click on an edge of the rectangle selects the planar tracker alone.
# - The Flex panel's flex chosen, "Start Pt", then a click on a tracker in the
#   pane: one step "Set start/end of flex", the flex's start at the tracker's
#   solved position.
# - With spinal aligning on and the Spinal Editing Controls open, a Move drag
#   of the camera (made current by a click on its icon) is a spinal drag: the
#   window's Enable button shows colour 121 while it is held, its pressed
#   colour after the release; one step "3D Move".
# Screenshots: build/vpttools-*.png. Leaves no process behind.
#   tests/app/vpttools.sh     (ZV_VPTTOOLS_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-vpttools
PANELS=$BUILD/tests/app/zvpanels.exe
PYTHON=/usr/bin/python3
zv_gui_need vpttools "$PROGRAM" "$PROBE" "$DLG" "$PANELS" "$ENGINE/engine/libzvengine.so" xdotool convert import "$PYTHON"
zv_gui_begin vpttools "$PREFIX" "${ZV_VPTTOOLS_DISPLAYS:-:791 :792 :793 :794}"
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_MENU_DUMP=$TMP/menu.txt
export ZENTROVUE_TEST_DOORS=1
source "$ROOT/tests/support/vptscene.sh"
source "$ROOT/tests/support/vptpicking.sh"
zv_gui_on_exit() {
  xdotool mouseup 1 2>/dev/null || true
  import -window root "$ROOT/build/vpttools-last.png" 9>&- 2>/dev/null || true
}
SCENE=$TMP/tools.zvj
dlg() { "$DLG" "$@" 9>&-; }
spinal_align_mark() {  # the Edit menu's check of "Spinal aligning"
  rm -f "$ZENTROVUE_MENU_DUMP"
  probe initmenu Zentrovue "$ANY" >/dev/null || return 1
  awk '$4 == 40246 { print substr($5, 2, 1) }' "$ZENTROVUE_MENU_DUMP"
}
click() {  # CHILD: a click on a control of the main window (Class#id)
  local x y w h
  read -r x y w h < <(probe child Zentrovue "$ANY" "$1") || zv_fail "no control $1"
  xdotool mousemove $((x + w / 2)) $((y + h / 2))
  zv_settle
  xdotool click 1
  zv_settle
}
# Client pixel of a world point (Top view: u = x, v = y).
CX=5 CY=3 ZOOM=12
pixel() {  # X Y -> client x y
  "$PYTHON" -c "import sys; import numpy as np; x, y = map(float, sys.argv[1:3]); z = $SISCALE * $PW
print(int($PW // 2 + np.rint((x - $CX) * z)), int($PH // 2 + np.rint(($CY - y) * z)))" "$1" "$2"
}
green_near() {  # X Y (client): a green pixel within 1 px
  local dx dy
  for dx in -1 0 1; do
    for dy in -1 0 1; do
      [ "$(convert "$TMP/rect.ppm" -format "%[hex:p{$((PX + $1 + dx)),$((PY + $2 + dy))}]" info: | cut -c1-6)" = 00FF00 ] &&
        return 0
    done
  done
  return 1
}

zv_engine_tool zvprefs
zv_engine_tool zvvptitems
zv_engine_tool zvvptpick
zv_engine_tool zvspinal
mkdir -p "$ZENTROVUE_USER_FOLDER"
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 thicker=0 wrapcursor=0 aa3dview=0 showPath=0 9>&- ||
  zv_fail "cannot set the preferences"
"$TMP/zvvptitems" scene "$TMP/base.zvj" "$TMP/items.txt" 9>&- || zv_fail "cannot write the scene"
tool tools "$TMP/base.zvj" "$SCENE" >"$TMP/planar.txt" || zv_fail "cannot add the flex and the planar tracker"
read -r _ PLANAR C0X C0Y _ C1X C1Y _ C2X C2Y _ C3X C3Y _ <"$TMP/planar.txt"
echo "planar tracker $PLANAR corners ($C0X, $C0Y) ($C1X, $C1Y) ($C2X, $C2Y) ($C3X, $C3Y)"

# The panes made once in the 3-D room, then the stored view rewritten.
zv_program_open -dismiss "tools*" "$SCENE"
pan tab 11 || zv_fail "cannot select the 3-D room"
zv_wait_for "the viewport pane" zv_quiet probe child Zentrovue "$ANY" Viewport
zv_settle
pane
save
zv_gui_close_program
SISCALE=$("$PYTHON" -c "print($ZOOM / $PW)")
N=$(tool view "$SCENE" "$SCENE" "$SISCALE" $CX $CY) || zv_fail "cannot store the view"
[ "$N" -ge 1 ] || zv_fail "no viewport entry in the saved scene"
zv_program_open -dismiss "tools*" "$SCENE"
zv_wait_for "the viewport pane" zv_quiet probe child Zentrovue "$ANY" Viewport
zv_settle
pane
echo "viewport pane ${PW}x$PH at $PX,$PY, zoom $("$PYTHON" -c "print($SISCALE * $PW)")"

# ---- the planar tracker's rectangle
shot rect
edges=("$C0X $C0Y $C1X $C1Y" "$C1X $C1Y $C2X $C2Y" "$C2X $C2Y $C3X $C3Y" "$C3X $C3Y $C0X $C0Y")
for e in "${edges[@]}"; do
  read -r ax ay bx by <<<"$e"
  read -r x y < <(pixel "$("$PYTHON" -c "print(($ax + $bx) / 2)")" "$("$PYTHON" -c "print(($ay + $by) / 2)")")
  green_near "$x" "$y" || zv_fail "no rectangle edge at client $x,$y (from ($ax, $ay) to ($bx, $by))"
done
read -r MX MY < <(pixel "$("$PYTHON" -c "print(($C0X + $C1X + $C2X + $C3X) / 4)")" \
  "$("$PYTHON" -c "print(($C0Y + $C1Y + $C2Y + $C3Y) / 4)")")
! green_near "$MX" "$MY" || zv_fail "the rectangle's middle at $MX,$MY is drawn in its colour"
echo "ok: the planar tracker's rectangle is drawn at its corners' projections"

# ---- a click on its top edge's middle selects it
read -r EX EY < <(pixel "$("$PYTHON" -c "print(($C2X + $C3X) / 2)")" "$("$PYTHON" -c "print(($C2Y + $C3Y) / 2)")")
click_at "$EX" "$EY"
zv_saved_until "a click on the rectangle's edge selects the planar tracker alone" "$PLANAR" save selected
shot picked

# ---- the flex's start picked from a tracker in the pane
mapfile -t TRK < <(awk '$1 == "tracker" { print $2, $3, $4 }' "$TMP/items.txt")
read -r T1X T1Y T1Z <<<"${TRK[0]}"
zv_command IDM_WINDOW_FLEX
zv_wait_for "the Flex panel" zv_quiet probe child Zentrovue "$ANY" "Butt#1459"
zv_settle
pane
click "Boxer#1442"
xdotool key Down Return
zv_settle
expect_undo "Select a flex"
click "Butt#1459"
expect_undo "Select flex start point"
shot flexpanel
read -r X Y < <(pixel "$T1X" "$T1Y")
click_at "$X" "$Y"
expect_undo "Set start/end of flex"
save
got=$(tool flex "$SCENE")
read -r _ _ has sx sy sz <<<"$got"
[ "$has" = 1 ] || zv_fail "the flex has no start after the pick: $got"
"$PYTHON" -c "import sys; a = list(map(float, sys.argv[1:4])); b = list(map(float, sys.argv[4:7]))
sys.exit(0 if max(abs(p - q) for p, q in zip(a, b)) < 1e-9 else 1)" "$sx" "$sy" "$sz" "$T1X" "$T1Y" "$T1Z" ||
  zv_fail "the flex's start is ($sx, $sy, $sz), not the tracker's ($T1X, $T1Y, $T1Z)"
echo "ok: Start Pt and a click on the tracker in the pane made its solved position the flex's start"
shot flexstart
# ---- a Move drag of the current camera is a spinal drag: with spinal
# aligning on and the Spinal Editing Controls open, the window's Enable button
# shows colour 121 (busy) while the drag is held and its pressed colour after
# the release; the drag is one step "3D Move", which undo takes back.
WIN="Spinal Editing Controls"
BUSY=$("$TMP/zvspinal" colour 121 9>&-)
zv_command IDM_LAUNCH_SPINAL
dlg wait "$WIN" "$ZV_GUI_TIMEOUT" || zv_fail "no \"$WIN\" after 40245"
zv_settle "#32770" "$WIN"
zv_command IDM_EDIT_SPINAL_PA
zv_wait_output "spinal aligning on" "C" spinal_align_mark
read -r WX WY WW WH < <(dlg rect "$WIN") || zv_fail "no window rectangle"
read -r BX BY BW BH < <(probe child "#32770" "$WIN" "Butt#1735") || zv_fail "no Enable button"
face() {  # the Enable button's face below its text, the pointer away from it
  xdotool mousemove $((WX + WW / 2)) $((WY + WH - 4))
  zv_settle "#32770" "$WIN"
  shot spinal
  convert "$TMP/spinal.ppm" -format "%[hex:p{$((BX + BW / 8)),$((BY + BH * 3 / 4))}]" info: | cut -c1-6
}
PRESSED=$(face)
[ "$PRESSED" != "$BUSY" ] || zv_fail "the Enable button's face is colour 121 before any drag"
probe post Zentrovue "$ANY" Viewport 273 "$(zv_cmd IDM_VPT_MOVE)" 0 || zv_fail "cannot post Move"
zv_settle
read -r _ CAMX CAMY _ < <(awk '$1 == "camera"' "$TMP/items.txt")
read -r GX GY < <(pixel "$CAMX" "$CAMY")
GX=$((GX - $("$PYTHON" -c "print(round(0.07 * $PW * 0.25))")))  # the icon's left edge
# The camera made current by a click on its icon, then pressed again.
click_at "$GX" "$GY"
xdotool mousemove $((PX + GX)) $((PY + GY))
zv_settle
# A click first: the drag's press comes as the second of a double-click.
xdotool click 1 mousedown 1
zv_settle
for i in 1 2 3 4; do
  xdotool mousemove $((PX + GX + 10 * i)) $((PY + GY - 8 * i))
  zv_settle
done
shot spinaldrag
HITS=$(zv_near_colour "$TMP/spinaldrag.ppm" $((BX + BW / 8)) $((BY + BH / 2)) "$BUSY")
[ "$HITS" -ge 5 ] || { xdotool mouseup 1; zv_fail "the Enable button's middle is not colour 121 #$BUSY during the Move drag"; }
echo "ok: during the Move drag the spinal window is busy (colour 121, $HITS of 9 pixels)"
xdotool mouseup 1
zv_settle
expect_undo "3D Move"
zv_expect "the Enable face after the release" "$(face)" "$PRESSED"
echo "ok: the Move drag ran as a spinal drag, one step \"3D Move\""

zv_gui_close_unsaved
echo "vpttools: all passed"
