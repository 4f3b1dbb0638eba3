#!/usr/bin/env bash
# The At-Hold Tracker Prep. window (dialog 180) in the program under its own
# Xvfb and Wine prefix, with real input, on a new scene of a 40-frame noise
# sequence: menu command 40248 refuses with "No hold regions defined, use
# solver panel" on a camera without held frames and with "Hold regions apply
# only to cameras" when a moving object is active; on the camera held still
# over frames 30-33 (tests/app/zvholdtool.cpp) it opens "At-Hold Tracker
# Prep.". Real clicks on the radio buttons and the check box make the undo
# steps "Set hold mode", "Set hold sel/all", "Set hold near/every" and "Hold
# combine fars"; real drags of the three spinners are one step each, "Hold
# minimum len", "Hold far overlap" and "Hold Convert percent". Apply in Clone
# to Far makes the step "Hold Region Prep." and the clone "T Far" (saved and
# read back); the window's Undo takes it back; Apply in nearest mode far from
# the run says "No nearby transition to consider" and makes no step.
# Screenshots in build/holdtool-*.png. Leaves no process behind.
#   tests/app/holdtool.sh     (ZV_HOLDTOOL_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-holdtool
zv_gui_need holdtool "$PROGRAM" "$PROBE" "$DLG" "$ENGINE/engine/libzvengine.so" xdotool convert import
zv_gui_on_exit() {
  import -window root "$TMP/screen.png" 9>&- 2>/dev/null || true
  [ -f "$TMP/screen.png" ] && cp "$TMP/screen.png" "$ROOT/build/holdtool-last.png" 2>/dev/null || true
  cp "$TMP/program.log" "$ROOT/build/holdtool-program.log" 2>/dev/null || true
}
zv_gui_begin holdtool "$PREFIX" "${ZV_HOLDTOOL_DISPLAYS:-:651 :652 :653 :654}"
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_MENU_DUMP=$TMP/menu.txt
WIN="At-Hold Tracker Prep." FRAMES=40

probe() { "$PROBE" "$@" 9>&-; }
dlg() { "$DLG" "$@" 9>&-; }
tool() { "$TMP/zvholdtool" "$@" 9>&-; }
newest_undo() {
  rm -f "$ZENTROVUE_MENU_DUMP"
  probe initmenu Zentrovue "*" >/dev/null || return 1
  zv_wait_file "$ZENTROVUE_MENU_DUMP" "the menu bar to be dumped" >/dev/null
  grep -m1 -o 'Undo [^	|]*' "$ZENTROVUE_MENU_DUMP" | head -1 | sed 's/^Undo //'
}
# The answer to the message box that 40248 or Apply brings: its text.
box_text() { probe answer Zentrovue 1 "$ZV_GUI_TIMEOUT"; }
click() {  # CLASS#ID
  local x y w h
  read -r x y w h < <(probe child "#32770" "$WIN" "$1") || zv_fail "no control $1"
  xdotool mousemove $((x + w / 2)) $((y + h / 2))
  zv_settle "#32770" "$WIN"
  xdotool click 1
  zv_settle "#32770" "$WIN"
}
spin_drag() {  # ID DX
  local x y w h
  read -r x y w h < <(probe child "#32770" "$WIN" "Spinner#$1") || zv_fail "no spinner $1"
  local sx=$((x + w / 2)) sy=$((y + h / 2))
  xdotool mousemove "$sx" "$sy"
  zv_settle "#32770" "$WIN"
  xdotool mousedown 1
  for step in 1 2 3 4; do xdotool mousemove $((sx + $2 * step / 4)) "$sy"; zv_settle "#32770" "$WIN"; done
  xdotool mouseup 1
  zv_settle "#32770" "$WIN"
}
step_is() {  # WHAT LABEL
  zv_wait_output "$1" "$2" newest_undo
}

zv_engine_tool zvprefs
zv_engine_tool zvholdtool
mkdir -p "$ZENTROVUE_USER_FOLDER" "$TMP/plates"
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 notifyUpd=0 9>&- || zv_fail "cannot turn auto-save off"
for ((f = 1; f <= FRAMES; f++)); do
  convert -seed 7 -size 320x180 xc:gray50 +noise Random -colorspace gray -depth 8 \
    "PNG24:$TMP/plates/noise.$(printf %04d $f).png" 9>&- || zv_fail "cannot make frame $f"
done
zv_program_open "*"
zv_new_scene_on "$TMP/plates/noise.0001.png" $FRAMES "$TMP/plain.zvj"

# ---- the two refusals
zv_command IDM_LAUNCH_HOLDTOOL
zv_expect "40248 without held frames" "$(box_text)" "No hold regions defined, use solver panel"
zv_gui_close_program
tool moving "$TMP/plain.zvj" "$TMP/moving.zvj" || zv_fail "cannot make the moving-object scene"
tool hold "$TMP/plain.zvj" "$TMP/hold.zvj" 30 33 || zv_fail "cannot make the held scene"
zv_program_open "moving*" "$TMP/moving.zvj"
zv_command IDM_LAUNCH_HOLDTOOL
zv_expect "40248 with a moving object active" "$(box_text)" "Hold regions apply only to cameras"
zv_gui_close_program

# ---- the window on the held camera
zv_program_open "hold*" "$TMP/hold.zvj"
zv_command IDM_LAUNCH_HOLDTOOL
dlg wait "$WIN" "$ZV_GUI_TIMEOUT" || zv_fail "no \"$WIN\" after 40248"
zv_settle "#32770" "$WIN"
read -r WX WY WW WH < <(dlg rect "$WIN") || zv_fail "no window rectangle"
import -window root "$TMP/screen.png" 9>&- && convert "$TMP/screen.png" -crop "${WW}x$WH+$WX+$WY" "$ROOT/build/holdtool-open.png" 9>&-
# the checked radio button (Clone to Far, the default mode) shows its dot: the
# middle of its mark is lighter than that of an unchecked one (Truncate)
mark_level() {
  local x y w h
  read -r x y w h < <(probe child "#32770" "$WIN" "Chekr#$1") || zv_fail "no radio button $1"
  convert "$TMP/screen.png" -crop "$((h / 3))x$((h / 3))+$((x + h / 3))+$((y + h / 3))" +repage \
    -colorspace gray -format "%[fx:int(255*mean)]" info: 9>&-
}
on=$(mark_level 1745) off=$(mark_level 1743)
echo "radio marks: checked $on, unchecked $off"
[ "$on" -ge $((off + 25)) ] || zv_fail "the checked radio button shows no dot ($on against $off)"
echo "ok: 40248 opened the window"

# ---- the settings
click "Chekr#1743"
step_is "a click on Truncate" "Set hold mode"
click "Chekr#1747"
step_is "a click on Selected" "Set hold sel/all"
click "Chekr#1748"
click "Chekr#1753"
step_is "a click on Nearest Current Frame" "Set hold near/every"
click "Chekr#1754"
click "Chekr#1745"
click "Chekr#1757"
step_is "a click on Combine Cloned Fars" "Hold combine fars"
click "Chekr#1757"
spin_drag 1752 40
step_is "a drag of Minimum Length" "Hold minimum len"
spin_drag 1756 40
step_is "a drag of Far Overlap" "Hold far overlap"
click "Chekr#1746"
spin_drag 1750 40
step_is "a drag of the percentage" "Hold Convert percent"
echo "ok: radio buttons, the check box and the spinners made their steps"

# ---- Apply in nearest mode far from the run: the message, no step
click "Chekr#1753"
step_is "nearest mode" "Set hold near/every"
click "Butt#6"
zv_expect "Apply far from the run" "$(box_text)" "No nearby transition to consider"
zv_expect "no step for the refused Apply" "$(newest_undo)" "Set hold near/every"
echo "ok: Apply with no transition near frame 0 said so and made no step"
# The window takes clicks again once the box has gone (the press waits until
# the main window, raised as the box closed, is back under it).
dlg gone Zentrovue "$ZV_GUI_TIMEOUT" || zv_fail "the box stayed up after its answer"
click "Chekr#1754"
zv_expect_text -checked "All Transitions checked again" "$WIN" 1754 1
step_is "every transition again" "Set hold near/every"
# ---- Apply in Clone to Far with the spinners' own values again (a right-click restores them), then Undo
click "Chekr#1745"
for id in 1752 1756; do
  read -r x y w h < <(probe child "#32770" "$WIN" "Spinner#$id") || zv_fail "no spinner $id"
  xdotool mousemove $((x + w / 2)) $((y + h / 2))
  zv_settle "#32770" "$WIN"
  xdotool click 3
  zv_settle "#32770" "$WIN"
done
zv_wait_output "Minimum Length restored" 6 dlg text "$WIN" 1752
zv_wait_output "Far Overlap restored" 3 dlg text "$WIN" 1756
click "Butt#6"
step_is "Apply" "Hold Region Prep."
import -window root "$TMP/screen.png" 9>&- && convert "$TMP/screen.png" -crop "${WW}x$WH+$WX+$WY" "$ROOT/build/holdtool-applied.png" 9>&-
stamp=$(zv_stamp "$TMP/hold.zvj")
zv_wait_tick "$TMP/hold.zvj"
zv_command IDM_FILE_SAVE
zv_wait_changed "$TMP/hold.zvj" "$stamp" "the save of hold.zvj"
tool read "$TMP/hold.zvj" >"$TMP/read.txt" || zv_fail "cannot read the scene back"
cat "$TMP/read.txt"
zv_expect "trackers after Apply" "$(sed -n 1p "$TMP/read.txt")" "trackers 2"
zv_expect "the far clone" "$(sed -n 3p "$TMP/read.txt" | cut -d' ' -f1-3)" "T Far far"
click "Butt#1074"
zv_wait_output "the window's Undo: the step before Apply is the newest" "Hold far overlap" newest_undo
stamp=$(zv_stamp "$TMP/hold.zvj")
zv_wait_tick "$TMP/hold.zvj"
zv_command IDM_FILE_SAVE
zv_wait_changed "$TMP/hold.zvj" "$stamp" "the save after Undo"
zv_expect "trackers after Undo" "$(tool read "$TMP/hold.zvj" | sed -n 1p)" "trackers 1"
echo "ok: Apply made \"Hold Region Prep.\" and the clone T Far; Undo took it back"

zv_gui_close_unsaved
echo "holdtool: all passed"
