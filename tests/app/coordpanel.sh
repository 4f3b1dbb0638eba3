#!/usr/bin/env bash
# The Coordinates panel, its "Set Target" dialog and the coordinate-system tool
# in the program under its own Xvfb and Wine prefix, with real input, on a
# generated scene: File > New on a 10-frame 640 x 360 noise PNG sequence, then
# four trackers added by a native helper (tests/app/zvcoordpanel.cpp) in axis
# mode 1 (Y up): "A" at the image centre with seed (1, 2, 3), "B", "P1", "P10".
#   The panel opens from the Window menu in the panel colours with nothing
#   selected ("(none selected)"); a click on the camera view's centre selects A.
#   A click on "Seed" makes A a seed and lights the button; Y typed as 5 stores
#   internal z = 5 (the user's Y in mode 1); a wheel step down on the lock list
#   picks "Lock Point" (7); "Y" becomes "Y+", internal +Z (4); "Far" goes on
#   and off. "Target Point" opens "Set Target" (its list in the list colours),
#   "P1" is picked and OK links A to P1, not P10, and the button shows "P1".
#   The tool's button "*3" asks to remove the constraints (No keeps them),
#   shows "Or" lit, and a click on A in the camera view makes it the origin
#   (seed 0, code 15); one undo takes that back. Every change is checked in
#   the saved scene and by its undo name. Screenshots of the panel and the
#   dialog are kept in build/coordpanel-*.png. Leaves no process behind.
#   tests/app/coordpanel.sh     (ZV_COORDPANEL_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
source "$ROOT/tests/support/paneltest.sh"
PREFIX=$ROOT/build/wineprefix-coordpanel
zv_gui_need coordpanel "$PROGRAM" "$PROBE" "$DLG" "$ENGINE/engine/libzvengine.so" xdotool convert import python3
zv_gui_on_exit() {
  [ -f "$TMP/screen.png" ] && cp "$TMP/screen.png" "$ROOT/build/coordpanel-last.png" 2>/dev/null || true
}
zv_gui_begin coordpanel "$PREFIX" "${ZV_COORDPANEL_DISPLAYS:-:301 :302 :303 :304}"
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_MENU_DUMP=$TMP/menu.txt
ANY="*"
W=640 H=360 FRAMES=10

probe() { "$PROBE" "$@" 9>&-; }
dlg() { "$DLG" "$@" 9>&-; }
tool() { "$TMP/zvcoordpanel" "$@" 9>&-; }

panel_tracker_scene "$TMP/crd.zvj"
colour() { tool colour "$1"; }
zv_program_open "crd*" "$TMP/crd.zvj"

# ---- helpers
rect() { probe child "$1" "$2" "$3"; }  # TOPCLASS TITLE CHILD -> x y w h
save() {
  local stamp
  zv_wait_tick "$TMP/crd.zvj"
  stamp=$(zv_stamp "$TMP/crd.zvj")
  zv_command IDM_FILE_SAVE
  zv_wait_changed "$TMP/crd.zvj" "$stamp" "the save of crd.zvj"
  tool dump "$TMP/crd.zvj" >"$TMP/values.txt" || zv_fail "cannot read the saved scene"
}
value() { awk -v k="$1" -v a="$2" '$1 == k && $2 == a { $1 = ""; $2 = ""; sub(/^  /, ""); print }' "$TMP/values.txt"; }
expect_value() {  # TRACKER WHAT WANT
  zv_expect "saved $1 $2" "$(value "$1" "$2")" "$3"
}
# Waits until the screen's pixel at X, Y is RRGGBB; "ok: WHAT".
pixel_is() { shot && [ "$(pixel "$1" "$2")" = "$3" ]; }
expect_pixel() {  # WHAT X Y RRGGBB
  zv_poll "$ZV_GUI_TIMEOUT" pixel_is "$2" "$3" "$4" ||
    zv_fail "$1: got \"$(pixel "$2" "$3")\", wanted \"$4\" (waited ${ZV_GUI_TIMEOUT}s)"
  echo "ok: $1"
}
crop_panel() {  # FILE
  local x y w h
  read -r x y w h < <(rect Zentrovue "$ANY" "^Butt#1173") || return 0
  convert "$TMP/screen.png" -crop "${w}x$h+$x+$y" "$1" 9>&- || true
}

# ---- the panel, nothing selected
zv_command IDM_WINDOW_SLIST
zv_wait_for "the Coordinates panel" zv_quiet rect Zentrovue "$ANY" "Butt#1173"
zv_settle
zv_wait_output "the solved X with nothing selected" "(none selected)" probe text Zentrovue "$ANY" "Textr#1178"
shot
read -r sx sy sw sh < <(rect Zentrovue "$ANY" "Butt#1173")
read -r px py pw ph < <(rect Zentrovue "$ANY" "Butt#1422")
expect_pixel "the panel's background is colour 88" $(((sx + sw + px) / 2)) $((sy + sh / 2)) "$(colour 88)"
lit "Butt#1173" && zv_fail "\"Seed\" is lit with nothing selected"
echo "ok: \"Seed\" is not lit"

# ---- a click on A in the camera view selects it
read -r vx vy vw vh < <(rect Zentrovue "$ANY" CamVu) || zv_fail "no camera view"
# A sits at the image's centre: the middle of the part of the view that is
# not the view's background (its colour at the bottom left corner).
read -r ax ay < <(image_centre $vx $vy $vw $vh) || zv_fail "no image in the camera view"
echo "the image's centre is at ($ax, $ay)"
click_at "$ax" "$ay"
expect_undo "Select Tracker"
save
expect_value A sel 1
expect_value B sel 0
zv_wait_output "the solved display of one unsolved tracker" "(not solved yet)" probe text Zentrovue "$ANY" "Textr#1181"

# ---- Seed
click "Butt#1173"
expect_undo "Seed Mode"
save
expect_value A isseed 1
wait_lit "Butt#1173" "\"Seed\" is lit after the click"
crop_panel "$ROOT/build/coordpanel-panel.png"

# ---- Y typed as 5: in axis mode 1 the user's Y is internal Z
click "Spinner#1108"
xdotool type --delay 50 "5"
xdotool key Return
zv_settle
expect_undo "Set Seed Pos"
save
expect_value A seed "1.000000 2.000000 5.000000"

# ---- the lock list: one wheel step down from "Unconstrained" is "Lock Point"
read -r lx ly lw lh < <(rect Zentrovue "$ANY" "Boxer#1176") || zv_fail "no lock list"
click_at $((lx + lw / 2)) $((ly + lh / 2)) 5
expect_undo "Tracker Lock"
save
expect_value A lock 7

# ---- polarity: "Y" to "Y+" wants internal +Z in mode 1
click "Butt#1667"
expect_undo "Set Axis Polarity"
save
expect_value A polar 4
zv_wait_output "the polarity button's text" "Y+" probe text Zentrovue "$ANY" "Butt#1667"

# ---- Far on and off
click "Butt#1177"
expect_undo "Far Point Mode"
save
expect_value A far 1
click "Butt#1177"
zv_saved_until "saved A far" 0 save value A far

# ---- "Set Target": P1 is picked, not P10
TGT="Set Target"
read -r tx ty tw th < <(rect Zentrovue "$ANY" "Butt#1185")
xdotool mousemove $((tx + tw / 2)) $((ty + th / 2))
zv_settle
xdotool click 1 &
CLICKPID=$!
dlg wait "$TGT" "$ZV_GUI_TIMEOUT" || { shot; zv_fail "no \"Set Target\" dialog"; }
wait "$CLICKPID" || true
target_rows() { dlg items "$TGT" 1220 | tr '\n' ';'; }
zv_wait_output "the target list" "sel 4;A;B;P1;P10;None;" target_rows
dlg selrow "$TGT" 1220 2
dlg idle "$TGT"
shot
read -r dl dt dr db < <(dlg rect "$TGT") || zv_fail "no dialog rectangle"
convert "$TMP/screen.png" -crop "$((dr - dl))x$((db - dt))+$dl+$dt" "$ROOT/build/coordpanel-target.png" 9>&- || true
read -r lbx lby lbw lbh < <(rect "#32770" "$TGT" ListBox) || zv_fail "no list in the dialog"
expect_pixel "the list's empty part is colour 93" $((lbx + lbw / 2)) $((lby + lbh - 4)) "$(colour 93)"
read -r okx oky okw okh < <(rect "#32770" "$TGT" "Button#1") || zv_fail "no OK button"
expect_pixel "the dialog's background is colour 88" $((okx + okw / 2)) $((oky + okh + 2)) "$(colour 88)"
xdotool mousemove $((okx + okw / 2)) $((oky + okh / 2))
zv_settle "#32770" "$TGT"
xdotool click 1
dlg gone "$TGT" "$ZV_GUI_TIMEOUT" || zv_fail "OK left \"Set Target\" open"
zv_settle
expect_undo "Set Target Tracker"
save
expect_value A link P1
zv_wait_output "the target button names the target" "P1" probe text Zentrovue "$ANY" "Butt#1185"

# ---- the tool: "*3" asks about the constraints; No keeps them; A becomes the origin
read -r bx by bw bh < <(rect Zentrovue "$ANY" "Butt#1427")
xdotool mousemove $((bx + bw / 2)) $((by + bh / 2))
zv_settle
xdotool click 1 &
CLICKPID=$!
box=$(dlg box Zentrovue "$ZV_GUI_TIMEOUT" no) || { shot; zv_fail "no question about the constraints"; }
wait "$CLICKPID" || true
zv_expect "the start check's question" "$box" "There are existing axis constraints on trackers, remove them?"
zv_settle
save
expect_value A lock 7
zv_wait_output "the tool's button shows the origin step" "Or" probe text Zentrovue "$ANY" "Butt#1427"
wait_lit "Butt#1427" "the tool's button is lit at the origin step"
click_at "$ax" "$ay"
expect_undo "Set origin tracker"
save
expect_value A seed "0.000000 0.000000 0.000000"
expect_value A lock 15
zv_wait_output "the tool's button shows the axis step" "LR" probe text Zentrovue "$ANY" "Butt#1427"
shot
crop_panel "$ROOT/build/coordpanel-tool.png"
zv_command IDM_EDIT_UNDO
save
expect_value A lock 7
expect_value A seed "1.000000 2.000000 5.000000"

zv_gui_close_program
echo "coordpanel: all checks passed"
