#!/usr/bin/env bash
# The Lights panel in the program under its own Xvfb and Wine prefix, with
# real input, on a generated scene: File > New on a 10-frame noise sequence,
# then four trackers added by the coordinate panel's helper ("A" at the image
# centre). The panel opens from the Window menu in the panel colours with no
# light ("None", controls disabled); "New Light" makes Light01 current;
# "New Ray" shows "1/1" with "Source" lit; a click on A in the camera view
# sets the ray's source and lights "Target", a second click on A makes it a
# highlight ("(highlight)"); "<" and ">" wrap; "Lock" takes the timing mode;
# the name typed letter by letter is one undo step. Each step is checked by
# the panel's texts and its undo name; screenshots are kept in
# build/lights-*.png. Leaves no process behind.
#   tests/app/lights.sh     (ZV_XVFB_DISPLAY=N uses display :N)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
source "$ROOT/tests/support/paneltest.sh"
PREFIX=$ROOT/build/wineprefix-lights
zv_gui_need lights "$PROGRAM" "$PROBE" "$DLG" "$ENGINE/engine/libzvengine.so" xdotool convert import python3
zv_gui_begin lights "$PREFIX" "${ZV_XVFB_DISPLAY:+:$ZV_XVFB_DISPLAY} :395 :396 :397 :398"
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_MENU_DUMP=$TMP/menu.txt
ANY="*"
W=640 H=360 FRAMES=10

probe() { "$PROBE" "$@" 9>&-; }
tool() { "$TMP/zvcoordpanel" "$@" 9>&-; }

panel_tracker_scene "$TMP/lit.zvj"
zv_program_open "lit*" "$TMP/lit.zvj"

rect() { panel_rect "$1"; }
colour() { tool colour "$1"; }
expect_text() { zv_wait_output "$1 shows \"$3\"" "$3" probe text Zentrovue "$ANY" "$2"; }
crop_panel() {  # FILE
  local x y w h
  read -r x y w h < <(rect "Butt#1207") || return 0
  convert "$TMP/screen.png" -crop "220x390+$((x - 12))+$((y - 6))" "$1" 9>&- || true
}

# ---- the panel with no light
zv_command IDM_WINDOW_LITE
zv_wait_for "the Lights panel" zv_quiet rect "Butt#1207"
zv_settle
expect_text "the ray number" "Textr#1215" "None"
expect_text "the source button" "Butt#1209" "None"
shot
read -r nx ny nw nh < <(rect "Butt#1207")
read -r dx dy dw dh < <(rect "Butt#1208")
zv_expect "the panel's background between the buttons is colour 88" \
  "$(near "$(pixel $(((nx + nw + dx) / 2)) $((ny + nh / 2)))" "$(colour 88)" 4 && echo yes)" yes
crop_panel "$ROOT/build/lights-empty.png"

# ---- New Light, New Ray
click "Butt#1207"
expect_undo "Add Light"
zv_wait_output "the light list" "Light01" probe text Zentrovue "$ANY" "ComboBox#1218"
click "Butt#1216"
expect_undo "New Ray"
expect_text "the ray number" "Textr#1215" "1/1"
wait_lit "Butt#1209" "\"Source\" is lit: the next click is the source"

# ---- A at the image's centre, clicked twice: source, then target
read -r vx vy vw vh < <(rect CamVu) || zv_fail "no camera view"
shot
read -r ax ay < <(image_centre $vx $vy $vw $vh) || zv_fail "no image in the camera view"
click_at "$ax" "$ay"
expect_undo "Set ray to tracker"
expect_text "the source button" "Butt#1209" "A"
wait_lit "Butt#1210" "\"Target\" is lit after the source"
click_at "$ax" "$ay"
expect_text "the target button" "Butt#1210" "(highlight)"
shot
crop_panel "$ROOT/build/lights-ray.png"

# ---- a second ray, and the wrap of "<" and ">"
click "Butt#1216"
expect_text "the ray number" "Textr#1215" "2/2"
click "Butt#1214"
expect_text "the ray number after \">\" on the last" "Textr#1215" "1/2"
expect_undo "Next Ray"
click "Butt#1213"
expect_text "the ray number after \"<\" on the first" "Textr#1215" "2/2"
click "Butt#1217"
expect_undo "Kill Ray"
expect_text "the ray number without a current ray" "Textr#1215" "None(1)"

# ---- Lock: the timing mode
click "Butt#1439"
expect_undo "Change light timing mode"
wait_lit "Butt#1439" "\"Lock\" is lit"

# ---- the name typed letter by letter: one undo step
read -r lx ly lw lh < <(rect "ComboBox#1218") || zv_fail "no light list"
click_at $((lx + 10)) $((ly + lh / 2))
xdotool key ctrl+a BackSpace
zv_settle
xdotool type --delay 60 "Sun"
zv_settle
expect_undo "Change light name"
zv_wait_output "the list's text" "Sun" probe text Zentrovue "$ANY" "ComboBox#1218"
zv_command IDM_EDIT_UNDO
expect_undo "Change light timing mode"
shot
crop_panel "$ROOT/build/lights-final.png"
zv_gui_close_unsaved
echo "lights: the panel with no light, New Light, New Ray with Source lit, source and highlight target picked in the camera view, the rays' wrap, Kill Ray, Lock, a typed name in one undo step"
