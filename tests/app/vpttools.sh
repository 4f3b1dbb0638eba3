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
# Screenshots: build/vpttools-*.png. Leaves no process behind.
#   tests/app/vpttools.sh     (ZV_VPTTOOLS_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-vpttools
PANELS=$BUILD/tests/app/zvpanels.exe
PYTHON=/usr/bin/python3
zv_gui_need vpttools "$PROGRAM" "$PROBE" "$PANELS" "$ENGINE/engine/libzvengine.so" xdotool convert import "$PYTHON"
zv_gui_begin vpttools "$PREFIX" "${ZV_VPTTOOLS_DISPLAYS:-:791 :792 :793 :794}"
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_MENU_DUMP=$TMP/menu.txt
export ZENTROVUE_TEST_DOORS=1
source "$ROOT/tests/support/vptscene.sh"
SCENE=$TMP/tools.zvj
tool() { "$TMP/zvvptpick" "$@" 9>&-; }
save() {
  local stamp
  zv_wait_next_second "$SCENE"
  stamp=$(zv_stamp "$SCENE")
  zv_command IDM_FILE_SAVE
  zv_wait_changed "$SCENE" "$stamp" "the saved scene"
  tool state "$SCENE" >"$TMP/state.txt" || zv_fail "cannot read the saved scene"
}
selected() { awk '$1 == "tracker" && $3 == 1 { print $2 }' "$TMP/state.txt" | sort | paste -sd ' ' -; }
newest_undo() {
  rm -f "$ZENTROVUE_MENU_DUMP"
  probe initmenu Zentrovue "$ANY" >/dev/null || return 1
  grep -m1 -o 'Undo [^	|]*' "$ZENTROVUE_MENU_DUMP" | head -1 | sed 's/^Undo //'
}
expect_undo() { zv_wait_output "the undo step \"$1\"" "$1" newest_undo; }
click_at() {  # X Y (client)
  xdotool mousemove $((PX + $1)) $((PY + $2))
  zv_settle
  xdotool mousedown 1
  zv_settle
  xdotool mouseup 1
  zv_settle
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
zv_gui_close_program
echo "vpttools: all passed"
