#!/usr/bin/env bash
# The 3-D panel in the program under its own Xvfb and Wine prefix, with real
# input, on a generated scene: File > New on a 10-frame 640 x 360 noise PNG
# sequence, then a selected box primitive "Box01" at (1, 2, 3) with the box's
# default segments 8 x 4 x 6 added by a native helper (tests/app/zv3dpanel.cpp).
#   The panel opens from the Window menu in the panel colours with "Move" lit.
#   X, Y and Z typed as 4, -1 and 0.5 move the box (one "X/Pan Spinner" ...
#   step each, checked in the saved scene); a mouse drag of X to the right
#   moves it along X only, as one step. "#" lights; a mouse drag of the X
#   spinner to the right raises the segments, and the saved mesh has the box
#   builder's vertex count for them, 2(a+1)(c+1) + 2(b+1)(c+1) + 2(a+1)(b+1);
#   one undo gives back 8 x 4 x 6 and 286 vertices. "Back Faces" toggles
#   ("Backface"). "Far" parents the box to the camera as a far mesh and back
#   ("Mesh Far or not", one merged step). "Texture
#   Panel" opens and closes the Texture Control Panel; "Vtx Cache" and command 40751 open and
#   close the Vertex Cache Control Panel, enabled for the one selected box and
#   disabled after Clear Selection (colour 88 at sampled pixels). Wheel steps on the
#   creation list pick each primitive row in turn and arm the creation tool
#   ("Create" lit). A locked copy of the box refuses a uniform-scale drag
#   with the locked warning on the status line and keeps its scale.
#   Screenshots: build/threedpanel-*.png. Leaves no process behind.
#   tests/app/threedpanel.sh     (ZV_3DPANEL_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-threedpanel
zv_gui_need threedpanel "$PROGRAM" "$PROBE" "$DLG" "$ENGINE/engine/libzvengine.so" xdotool convert import python3
zv_gui_on_exit() {
  [ -f "$TMP/screen.png" ] && cp "$TMP/screen.png" "$ROOT/build/threedpanel-last.png" 2>/dev/null || true
  cp "$TMP/program.log" "$ROOT/build/threedpanel-program.log" 2>/dev/null || true
}
zv_gui_begin threedpanel "$PREFIX" "${ZV_3DPANEL_DISPLAYS:-:311 :312 :313 :314}"
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_MENU_DUMP=$TMP/menu.txt
ANY="*"
W=640 H=360 FRAMES=10

probe() { "$PROBE" "$@" 9>&-; }
dlg() { "$DLG" "$@" 9>&-; }
tool() { "$TMP/zv3dpanel" "$@" 9>&-; }

zv_engine_tool zvprefs
zv_engine_tool zv3dpanel
mkdir -p "$ZENTROVUE_USER_FOLDER" "$TMP/plates"
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 9>&- || zv_fail "cannot turn auto-save off"
for ((f = 1; f <= FRAMES; f++)); do
  convert -seed 7 -size ${W}x$H xc:gray50 +noise Random -colorspace gray -depth 8 \
    "PNG24:$TMP/plates/noise.$(printf %04d $f).png" 9>&- || zv_fail "cannot make frame $f"
done
zv_program_open "*"
zv_new_scene_on "$TMP/plates/noise.0001.png" $FRAMES "$TMP/base.zvj"
zv_gui_close_program
tool add "$TMP/base.zvj" "$TMP/box.zvj" || zv_fail "cannot add the box"
tool add "$TMP/base.zvj" "$TMP/locked.zvj" lock || zv_fail "cannot add the locked box"
SCENE=$TMP/box.zvj
zv_program_open "box*" "$SCENE"

# ---- helpers
rect() { probe child "$1" "$2" "$3"; }  # TOPCLASS TITLE CHILD -> x y w h
click_at() {  # x y [button]
  xdotool mousemove "$1" "$2"
  zv_settle
  xdotool click "${3:-1}"
  zv_settle
}
click() {  # CHILD [button]: the middle of a panel control (Class#id)
  local x y w h
  read -r x y w h < <(rect Zentrovue "$ANY" "$1") || zv_fail "no control $1 in the panel"
  click_at $((x + w / 2)) $((y + h / 2)) "${2:-1}"
}
newest_undo() {
  rm -f "$ZENTROVUE_MENU_DUMP"
  probe initmenu Zentrovue "$ANY" >/dev/null || return 1
  grep -m1 -o 'Undo [^	|]*' "$ZENTROVUE_MENU_DUMP" | head -1 | sed 's/^Undo //'
}
expect_undo() { zv_wait_output "the undo step \"$1\"" "$1" newest_undo; }
save() {
  local stamp
  zv_wait_tick "$SCENE"
  stamp=$(zv_stamp "$SCENE")
  zv_command IDM_FILE_SAVE
  zv_wait_changed "$SCENE" "$stamp" "the save of $(basename "$SCENE")"
  tool dump "$SCENE" >"$TMP/values.txt" || zv_fail "cannot read the saved scene"
}
value() { awk -v k="$1" '$1 == k { $1 = ""; sub(/^ /, ""); print }' "$TMP/values.txt"; }
expect_value() { zv_expect "saved $1" "$(value "$1")" "$2"; }
shot() { import -window root "$TMP/screen.png" 9>&- && convert "$TMP/screen.png" -depth 8 "$TMP/screen.ppm" 9>&-; }
pixel() { convert "$TMP/screen.ppm" -format "%[hex:p{$1,$2}]" info: | cut -c1-6; }
near() { zv_rgb_near "$1" "$2" "${3:-6}"; }  # RRGGBB RRGGBB [tolerance]
face() {  # CHILD: a button's face in its top left corner, clear of the text
  local x y w h
  read -r x y w h < <(rect Zentrovue "$ANY" "$1") || zv_fail "no control $1"
  pixel $((x + 3)) $((y + 3))
}
lit() { shot; near "$(face "$1")" "$(tool colour "${2:-1}")" 8; }  # CHILD [COLOUR]: its face in the checked colour
crop_panel() {  # FILE
  local x y w h
  read -r x y w h < <(rect Zentrovue "$ANY" "^Butt#2071") || return 0
  convert "$TMP/screen.png" -crop "${w}x$h+$x+$y" "$1" 9>&- || true
}
type_into() {  # SPINNER TEXT
  click "$1"
  xdotool type --delay 50 -- "$2"
  xdotool key Return
  zv_settle
}
box_says() {  # BUTTON TEXT: the button's click brings up a box with that text, answered OK
  local bx by bw bh said
  read -r bx by bw bh < <(rect Zentrovue "$ANY" "$1") || zv_fail "no control $1"
  xdotool mousemove $((bx + bw / 2)) $((by + bh / 2))
  zv_settle
  xdotool click 1 &
  CLICKPID=$!
  said=$(dlg box Zentrovue "$ZV_GUI_TIMEOUT" ok) || { shot; zv_fail "no box from $1"; }
  wait "$CLICKPID" || true
  zv_expect "the box of $1" "$said" "$2"
  zv_settle
}

# ---- the panel
zv_command IDM_WINDOW_XYZ
zv_wait_for "the 3-D panel" zv_quiet rect Zentrovue "$ANY" "Butt#2071"
zv_settle
shot
read -r sx sy sw sh < <(rect Zentrovue "$ANY" "Butt#2071")
read -r mx my mw mh < <(rect Zentrovue "$ANY" "Butt#1086")
zv_expect "the panel's background is colour 88" "$(pixel $((sx + sw + 1)) $((sy + sh / 2)))" "$(tool colour 88)"
lit "Butt#1086" || zv_fail "\"Move\" is not lit with tool Move"
echo "ok: \"Move\" is lit"
lit "Butt#2071" && zv_fail "\"#\" is lit with tool Move"
crop_panel "$ROOT/build/threedpanel-open.png"

# ---- X, Y, Z typed
save
expect_value pos "1.000000 2.000000 3.000000"
type_into "Spinner#1107" 4
expect_undo "X/Pan Spinner"
type_into "Spinner#1108" -1
expect_undo "Y/Tilt Spinner"
type_into "Spinner#1109" 0.5
expect_undo "Z/Roll Spinner"
save
expect_value pos "4.000000 -1.000000 0.500000"
shot
crop_panel "$ROOT/build/threedpanel-moved.png"

# ---- a mouse drag of the X spinner moves the box along X only, as one step
drag_right() {  # SPINNER STEPS
  local x y w h i
  read -r x y w h < <(rect Zentrovue "$ANY" "$1") || zv_fail "no control $1"
  xdotool mousemove $((x + w / 2)) $((y + h / 2))
  zv_settle
  xdotool mousedown 1
  for ((i = 1; i <= $2; i++)); do  # each step taken by the program before the next
    xdotool mousemove_relative -- 3 0
    zv_settle
  done
  xdotool mouseup 1
  zv_settle
}
drag_right "Spinner#1107" 10
expect_undo "X/Pan Spinner"
save
read -r px py pz <<<"$(value pos)"
python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) > 4.0 else 1)" "$px" || zv_fail "the drag left X at $px"
zv_expect "Y and Z kept by the X drag" "$py $pz" "-1.000000 0.500000"
echo "ok: the X drag moved the box to x = $px"

# ---- segments by a drag of the X spinner
click "Butt#2071"
lit "Butt#2071" || zv_fail "\"#\" is not lit after its click"
echo "ok: \"#\" is lit"
lit "Butt#1086" && zv_fail "\"Move\" stays lit with tool segments"
drag_right "Spinner#1107" 12
expect_undo "X/Pan Spinner"
save
read -r a b c <<<"$(value seg)"
[ "$a" -gt 8 ] || zv_fail "the drag left the X segments at $a"
zv_expect "segments Y and Z kept" "$b $c" "4 6"
expect_value nvtx "$(tool verts "$a" "$b" "$c")"
echo "ok: $a x $b x $c segments, $(value nvtx) vertices"
shot
crop_panel "$ROOT/build/threedpanel-segments.png"
zv_command IDM_EDIT_UNDO
save
expect_value seg "8 4 6"
expect_value nvtx 286

# ---- back faces: the first change after an undo asks about undo branching first
read -r bx by bw bh < <(rect Zentrovue "$ANY" "Chekr#1113") || zv_fail "no \"Back Faces\""
xdotool mousemove $((bx + bw / 2)) $((by + bh / 2))
zv_settle
xdotool click 1 &
CLICKPID=$!
dlg box Zentrovue "$ZV_GUI_TIMEOUT" yes >/dev/null || { shot; zv_fail "no undo-branching question"; }
wait "$CLICKPID" || true
zv_settle
expect_undo "Backface"
save
expect_value backf 1

# ---- "Far": the box hangs on the camera as a far mesh, then back, one merged step
click "Butt#2059"
expect_undo "Mesh Far or not"
save
expect_value far "0 1"
lit "Butt#2059" 0 || zv_fail "\"Far\" is not lit for a far mesh"
echo "ok: \"Far\" is lit"
click "Butt#2059"
save
expect_value far "-1 0"
expect_undo "Mesh Far or not"

# ---- "Texture Panel" opens and closes the Texture Control Panel
click "Butt#2029"
dlg wait "Texture Control Panel" "$ZV_GUI_TIMEOUT" >/dev/null || { shot; zv_fail "no texture panel from \"Texture Panel\""; }
click "Butt#2029"
dlg gone "Texture Control Panel" "$ZV_GUI_TIMEOUT" || zv_fail "a second \"Texture Panel\" click leaves the panel open"
echo "ok: \"Texture Panel\" opens and closes the Texture Control Panel"

# ---- "Vtx Cache" and command 40751 open the Vertex Cache Control Panel, its
# controls enabled for the one selected box and disabled without a selection
VTX="Vertex Cache Control Panel"
vtx_enabled() { local id out=""; for id in 2520 2521 2522 2523 2524 2526; do out+=$(dlg enabled "$VTX" "$id"); done; echo "$out"; }
click "Butt#2307"
dlg wait "$VTX" "$ZV_GUI_TIMEOUT" >/dev/null || { shot; zv_fail "no \"$VTX\" from the 3-D panel's Vtx Cache"; }
zv_expect_text "the panel's file button without a cache" "$VTX" 2520 "Set file"
zv_wait_output "the panel's six controls enabled for one selected mesh" 111111 vtx_enabled
zv_expect_text -checked "Y-Up for a new mesh (its axis mode starts at 1)" "$VTX" 2524 1
# The panel paints colour 88 (0x303030) left of "Set file" and below the spinner.
read -r VX VY VR VB < <(dlg rect "$VTX") || zv_fail "no panel rectangle"
read -r SX SY SR SB < <(dlg screenrect "$VTX" 2520) || zv_fail "no \"Set file\" rectangle"
shot
cp "$TMP/screen.png" "$ROOT/build/threedpanel-vtxcache.png"
near "$(pixel $((SX - 8)) $(((SY + SB) / 2)))" 303030 3 || zv_fail "the panel left of \"Set file\" is $(pixel $((SX - 8)) $(((SY + SB) / 2))), not colour 88"
near "$(pixel $(((VX + VR) / 2)) $((VB - 6)))" 303030 3 || zv_fail "the panel's bottom is $(pixel $(((VX + VR) / 2)) $((VB - 6))), not colour 88"
echo "ok: the panel paints colour 88"
click "Butt#2307"
dlg gone "$VTX" "$ZV_GUI_TIMEOUT" || zv_fail "a second Vtx Cache click leaves the panel open"
zv_command 40751
dlg wait "$VTX" "$ZV_GUI_TIMEOUT" >/dev/null || zv_fail "no \"$VTX\" from command 40751"
zv_command IDM_EDIT_CLEARSEL
zv_wait_output "the panel's controls disabled without a selected mesh" 000000 vtx_enabled
zv_command 40751
dlg gone "$VTX" "$ZV_GUI_TIMEOUT" || zv_fail "command 40751 a second time leaves the panel open"
echo "ok: the Vertex Cache Control Panel opens and closes from the 3-D panel and from 40751"
# The box selected again, and the selection changes saved.
zv_command IDM_EDIT_SELECTALL
save

# ---- the creation list: a wheel step down picks the next primitive and arms the creation tool
read -r lx ly lw lh < <(rect Zentrovue "$ANY" "Boxer#1072") || zv_fail "no creation list"
lit "Butt#1096" && zv_fail "\"Create\" is lit before a choice"
for want in Pyramid Plane Sphere Cylinder Cone Disk Hemisphere "Dummy Camera" Earthling Teapot Matrix "Helper Point" Flex; do
  click_at $((lx + lw / 2)) $((ly + lh / 2)) 5
  zv_wait_output "the creation list on $want" "$want" probe text Zentrovue "$ANY" "Boxer#1072"
done
lit "Butt#1096" || zv_fail "\"Create\" is not lit after a choice"
echo "ok: \"Create\" is lit"
shot
crop_panel "$ROOT/build/threedpanel-create.png"
zv_gui_close_program

# ---- a locked box refuses a uniform scale and says so on the status line
SCENE=$TMP/locked.zvj
zv_program_open "locked*" "$SCENE"
if ! zv_quiet rect Zentrovue "$ANY" "Butt#2071"; then
  zv_command IDM_WINDOW_XYZ
  zv_wait_for "the 3-D panel" zv_quiet rect Zentrovue "$ANY" "Butt#2071"
fi
zv_settle
click "Butt#1093"
drag_right "Spinner#1110" 8
zv_wait_output "the locked warning on the status line" "Trying to change something that is locked!" \
  probe text Zentrovue "$ANY" "Textr#0"
shot
crop_panel "$ROOT/build/threedpanel-locked.png"
save
expect_value scale "1.000000 1.000000 1.000000"

zv_gui_close_program
echo "threedpanel: all checks passed"
