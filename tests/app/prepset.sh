#!/usr/bin/env bash
# The PrepSet manager in the program under its own Xvfb and Wine prefix, with
# real input, on a generated scene of two shots (Camera01, Camera02; 3-frame
# 320 x 180 grey PNG sequences) whose first shot has a blur of 2.5 and a hue
# of 30 degrees.
#   The Shot menu's command 40722 opens the floating manager. "New PrepSet"
#   opens "PrepSet Configuration": a name typed, "Clear All" then
#   "Blur-related" clicked, OK: the shot's active prepset affects blur only.
#   "Edit/Rename" renames it in the same dialog; a name already used by the
#   shot's other prepset is refused with the dialog left open. "Copy", the
#   shot drop-down moved to Camera02 by keyboard, "Paste" and "Activate" (its
#   question answered Yes): the second shot's blur equals the first's while its
#   hue stays its own; the active selected row shows colour 322 on the screen.
#   The menu command closes the manager again; the Image Preprocessor's
#   "PrepSet Manager" button runs it modally over the preprocessor.
#   Screenshots: build/prepset-*.png. Leaves no process behind.
#   tests/app/prepset.sh     (ZV_PREPSET_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-prepset
zv_gui_need prepset "$PROGRAM" "$PROBE" "$DLG" "$ENGINE/engine/libzvengine.so" xdotool convert import python3
zv_gui_on_exit() {
  [ -f "$TMP/screen.png" ] && cp "$TMP/screen.png" "$ROOT/build/prepset-last.png" 2>/dev/null || true
  cp "$TMP/program.log" "$ROOT/build/prepset-program.log" 2>/dev/null || true
}
zv_gui_begin prepset "$PREFIX" "${ZV_PREPSET_DISPLAYS:-:651 :652 :653 :654}"
export ZENTROVUE_USER_FOLDER=$TMP/user
MGR="Image Preprocessor - PrepSet Manager"
CFG="PrepSet Configuration"

probe() { "$PROBE" "$@" 9>&-; }
dlg() { "$DLG" "$@" 9>&-; }
tool() { "$TMP/zvprepset" "$@" 9>&-; }

zv_engine_tool zvprefs
zv_engine_tool zvprepset
zv_engine_tool zvprepui
mkdir -p "$ZENTROVUE_USER_FOLDER" "$TMP/plates"
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 9>&- || zv_fail "cannot turn auto-save off"
convert -size 320x180 xc:gray50 -depth 8 "PNG24:$TMP/grey.png" 9>&- || zv_fail "cannot make the plate"
for p in a b; do
  for f in 1 2 3; do cp "$TMP/grey.png" "$TMP/plates/$p.000$f.png"; done
done
SCENE=$TMP/two.zvj
tool scene "$SCENE" "$TMP/plates/a.0001.png" "$TMP/plates/b.0001.png" 320 180 3 || zv_fail "cannot write the scene"
zv_program_open "*" "$SCENE"

# ---- helpers
rect() { probe child "#32770" "$1" "$2"; }  # TITLE CHILD -> x y w h
click_at() {  # x y [button]
  xdotool mousemove "$1" "$2"
  xdotool click "${3:-1}"
}
click() {  # TITLE CHILD
  local x y w h
  read -r x y w h < <(rect "$1" "$2") || zv_fail "no control $2 in \"$1\""
  click_at $((x + w / 2)) $((y + h / 2))
  zv_settle "#32770" "$1"
}
press() {  # TITLE CHILD: a real click on a button that may close the window
  local x y w h
  read -r x y w h < <(rect "$1" "$2") || zv_fail "no control $2 in \"$1\""
  click_at $((x + w / 2)) $((y + h / 2))
}
save() {
  local stamp
  zv_wait_tick "$SCENE"
  stamp=$(zv_stamp "$SCENE")
  zv_command IDM_FILE_SAVE
  zv_wait_changed "$SCENE" "$stamp" "the save of $(basename "$SCENE")"
  tool dump "$SCENE" >"$TMP/values.txt" || zv_fail "cannot read the saved scene"
}
lines() { grep "^$1 " "$TMP/values.txt" | cut -d' ' -f2- | paste -sd';' -; }
shot() { import -window root "$TMP/screen.png" 9>&- && convert "$TMP/screen.png" -depth 8 "$TMP/screen.ppm" 9>&-; }
pixel() { convert "$TMP/screen.ppm" -format "%[hex:p{$1,$2}]" info: | cut -c1-6; }
near() { zv_rgb_near "$1" "$2" "${3:-2}"; }  # RRGGBB RRGGBB [tolerance]
keep() {  # TITLE NAME
  local l t r b
  read -r l t r b < <(dlg rect "$1") || return 0
  convert "$TMP/screen.png" -crop "$((r - l))x$((b - t))+$l+$t" +repage "$ROOT/build/prepset-$2.png" 9>&- || true
}
# The configuration dialog: NAME typed over the name, then OK.
config_named() {  # NAME [CLEAR-AND-BLUR]
  dlg wait "$CFG" "$ZV_GUI_TIMEOUT" >/dev/null || { shot; zv_fail "no \"$CFG\" dialog"; }
  dlg idle "$CFG"
  click "$CFG" "Edit#1426"
  xdotool key ctrl+a BackSpace
  xdotool type --delay 50 "$1"
  if [ -n "${2:-}" ]; then
    click "$CFG" "Butt#2349"
    click "$CFG" "Chekr#2302"
  fi
  zv_wait_output "the typed name" "$1" probe text "#32770" "$CFG" "Edit#1426"
  shot
  keep "$CFG" "config-$1"
  press "$CFG" "Butt#1"
}

# ---- the floating manager from the Shot menu; a new prepset affecting blur only
zv_command IDM_SHOT_PREPSETMGR
dlg wait "$MGR" "$ZV_GUI_TIMEOUT" >/dev/null || { shot; zv_fail "no \"$MGR\" from 40722"; }
dlg idle "$MGR"
zv_wait_output "the manager's shot" "Camera01" probe text "#32770" "$MGR" "Boxer#2356"
click "$MGR" "Butt#2365"
config_named Soft blur
dlg gone "$CFG" "$ZV_GUI_TIMEOUT" || zv_fail "OK left \"$CFG\" open"
save
zv_expect "the new prepset" "$(lines prepset)" "0 1 4 Soft"
echo "ok: New PrepSet through the configuration dialog: \"Soft\", active, blur only"

# ---- a second prepset, then renaming the first: another row's name is refused
click "$MGR" "Butt#2365"
config_named Plain
dlg gone "$CFG" "$ZV_GUI_TIMEOUT" || zv_fail "OK left \"$CFG\" open"
# The list's first row is "Soft": a click selects it alone. After the modal
# dialog Wine drops real clicks on the list, so the click is posted.
read -r lx ly lw lh < <(rect "$MGR" "ListBox#2357") || zv_fail "no prepset list"
list_click() {  # ROW
  local lp=$(((7 + 14 * $1) * 65536 + 20))
  probe post "#32770" "$MGR" "ListBox#2357" 0x201 1 "$lp" >/dev/null
  probe post "#32770" "$MGR" "ListBox#2357" 0x202 0 "$lp" >/dev/null
  zv_settle "#32770" "$MGR"
}
list_click 0
shot
keep "$MGR" selected
# Hovering the row shows its tip (the prepset's description and "Affects: Blur").
xdotool mousemove $((lx + 20)) $((ly + 7)); zv_settle "#32770" "$MGR"
xdotool mousemove $((lx + 24)) $((ly + 8))
tip_shown() { [ "$(probe count tooltips_class32 "" 2>/dev/null || echo 0)" -ge 1 ]; }
zv_wait_until "$ZV_GUI_TIMEOUT" "the row's tip" tip_shown
shot
keep "$MGR" rowtip
cp "$TMP/screen.png" "$ROOT/build/prepset-rowtip-screen.png"
echo "ok: the row shows its tip"
click "$MGR" "Butt#2366"
config_named Plain
refusal=$(probe answer Zentrovue 1 "$ZV_GUI_TIMEOUT") || zv_fail "no refusal of a name in use"
zv_expect "the refusal" "$refusal" "Name already exists, please enter a unique prepset name."
dlg wait "$CFG" 1 >/dev/null || zv_fail "the refused name closed the dialog"
config_named Softer
dlg gone "$CFG" "$ZV_GUI_TIMEOUT" || zv_fail "OK left \"$CFG\" open"
save
zv_expect "the prepsets after the rename" "$(lines prepset)" "0 0 4 Softer;0 1 63 Plain"
echo "ok: Edit/Rename refuses another row's name and renames \"Soft\" to \"Softer\""

# ---- copied to the second shot, pasted and activated there (after the
# refusal's box Wine drops real clicks on the manager: its buttons get posted
# mouse messages, the shot drop-down real keys)
list_click 0
dlg press "$MGR" 2362 || zv_fail "no Copy button"
click "$MGR" "Boxer#2356"
xdotool key Down Return
zv_settle "#32770" "$MGR"
zv_wait_output "the manager's shot after the drop-down" "Camera02" probe text "#32770" "$MGR" "Boxer#2356"
dlg press "$MGR" 2363 || zv_fail "no Paste button"
shot
keep "$MGR" pasted
# Activating with no active prepset asks first.
probe post "#32770" "$MGR" "Butt#2367" 0x201 1 $((7 * 65536 + 20)) >/dev/null
probe post "#32770" "$MGR" "Butt#2367" 0x202 0 $((7 * 65536 + 20)) >/dev/null
question=$(probe answer Zentrovue 6 "$ZV_GUI_TIMEOUT") || zv_fail "no question before the activation"
case "$question" in "Possible unsaved changes in the image preprocessor"*) ;; *) zv_fail "the question says \"$question\"" ;; esac
zv_settle "#32770" "$MGR"
shot
keep "$MGR" manager
C322=$("$TMP/zvprepui" colour 322 9>&-)
# The list repaints after the activation's refresh: wait for the row's colour.
row_active() { shot; got=$(pixel $((lx + lw - 8)) $((ly + 7))); near "$got" "$C322" 3; }
zv_poll "$ZV_GUI_TIMEOUT" row_active || zv_fail "the active selected row is $got, not colour 322 ($C322)"
echo "ok: the pasted prepset is active and selected in Camera02's list (colour 322 on the screen)"
save
zv_expect "the shots' blur and hue" "$(lines shot)" "0 2.500000 30.000000;1 2.500000 0.000000"
zv_expect "the prepsets" "$(lines prepset)" "0 0 4 Softer;0 1 63 Plain;1 1 4 Softer"
echo "ok: the second shot took the blur of \"Softer\" and kept its own hue"

# ---- the menu command closes the floating manager
zv_command IDM_SHOT_PREPSETMGR
dlg gone "$MGR" "$ZV_GUI_TIMEOUT" || zv_fail "40722 left the manager open"
echo "ok: 40722 closes the manager"

# ---- modal from the Image Preprocessor's "PrepSet Manager" button
PREP="Image Preprocessor"
zv_command IDM_SHOT_IMGPREP
dlg wait "$PREP" "$ZV_GUI_TIMEOUT" >/dev/null || zv_fail "no \"$PREP\" from 40147"
zv_settle "#32770" "$PREP"
read -r bx by bw bh < <(rect "$PREP" "Butt#2385") || zv_fail "no PrepSet Manager button"
click_at $((bx + bw / 2)) $((by + bh / 2))
dlg wait "$MGR" "$ZV_GUI_TIMEOUT" >/dev/null || { shot; zv_fail "the preprocessor's button opened no manager"; }
dlg idle "$MGR"
zv_wait_output "the modal manager's shot (the active one)" "Camera01" probe text "#32770" "$MGR" "Boxer#2356"
shot
keep "$MGR" modal
# Undo and Redo show the program sheet's icons 3 and 4 (arrows drawn in 0xD8D8D8).
for b in 1406 1407; do
  read -r ux uy uw uh < <(rect "$MGR" "Butt#$b") || zv_fail "no button $b in the modal manager"
  n=$(convert "$TMP/screen.ppm" -crop "${uw}x${uh}+${ux}+${uy}" +repage txt:- | grep -ci "#D8D8D8" || true)
  [ "$n" -ge 8 ] || zv_fail "button $b shows no icon ($n icon pixels)"
  echo "ok: button $b shows its icon ($n icon pixels)"
done
probe close "#32770" "$MGR" || zv_fail "cannot close the modal manager"
dlg gone "$MGR" "$ZV_GUI_TIMEOUT" || zv_fail "the close box left the modal manager open"
dlg wait "$PREP" 1 >/dev/null || zv_fail "closing the manager closed the preprocessor"
probe close "#32770" "$PREP" || zv_fail "cannot close the preprocessor"
dlg gone "$PREP" "$ZV_GUI_TIMEOUT" || zv_fail "the preprocessor stayed open"
echo "ok: the preprocessor's button runs the manager modally over it, on the active shot"

zv_gui_close_unsaved
echo "prepset: all checks passed"
