#!/usr/bin/env bash
# The Spinal Editing Controls window in the program under its own Xvfb and
# Wine prefix, with real input, on a new scene of a 4-frame noise sequence:
#   Menu command 40245 opens "Spinal Editing Controls" with spinal editing
#   Off (the Edit menu's "Spinal aligning" 40246 and "Spinal solving" 40244
#   unchecked) and the Enable button drawn unpressed. Real clicks on Enable
#   step it Off -> Align -> Solve -> Off: the menu checks follow the mode and
#   the button's middle pixel is the pressed colour in Align and Solve, the
#   unpressed one in Off. With the mode at Solve, 40245 closes the window and
#   spinal editing is Off; 40245 opens it again with the mode Solve restored.
#   A real drag of the Lock Weight spinner is one undo step "Spinal editing
#   weight"; on this unconstrained scene the spinal drag refuses and the first
#   status line says "Constrain checkbox must be on"; a drag cancelled with
#   Escape leaves the weight and the undo list as they were. On the scene
#   with Constrain on and the camera in Refine mode (tests/app/zvspinal.cpp)
#   the Enable button's middle shows colour 121 while the weight drag is
#   held, its pressed colour after the release, and the drag is one step.
# Screenshots of each state are kept in build/spinal-*.png. Leaves no process behind.
#   tests/app/spinal.sh     (ZV_SPINAL_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-spinal
zv_gui_need spinal "$PROGRAM" "$PROBE" "$DLG" "$ENGINE/engine/libzvengine.so" xdotool convert import python3
zv_gui_on_exit() {
  import -window root "$TMP/screen.png" 9>&- 2>/dev/null || true
  [ -f "$TMP/screen.png" ] && cp "$TMP/screen.png" "$ROOT/build/spinal-last.png" 2>/dev/null || true
  cp "$TMP/program.log" "$ROOT/build/spinal-program.log" 2>/dev/null || true
}
zv_gui_begin spinal "$PREFIX" "${ZV_SPINAL_DISPLAYS:-:331 :332 :333 :334}"
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_MENU_DUMP=$TMP/menu.txt
WIN="Spinal Editing Controls" FRAMES=4

probe() { "$PROBE" "$@" 9>&-; }
dlg() { "$DLG" "$@" 9>&-; }
shot() { import -window root "$TMP/screen.png" 9>&- && convert "$TMP/screen.png" -depth 8 "$TMP/screen.ppm" 9>&-; }
pixel() { convert "$TMP/screen.ppm" -format "%[hex:p{$1,$2}]" info: | cut -c1-6; }
crop() { convert "$TMP/screen.png" -crop "${3}x$4+$1+$2" "$ROOT/build/spinal-$5.png" 9>&- || true; }
# The mode as the Edit menu shows it: Off, Align or Solve.
menu_mode() {
  rm -f "$ZENTROVUE_MENU_DUMP"
  probe initmenu Zentrovue "*" >/dev/null || return 1
  zv_wait_file "$ZENTROVUE_MENU_DUMP" "the menu bar to be dumped" >/dev/null
  local a s
  a=$(awk '$4 == 40246 { print substr($5, 2, 1) }' "$ZENTROVUE_MENU_DUMP")
  s=$(awk '$4 == 40244 { print substr($5, 2, 1) }' "$ZENTROVUE_MENU_DUMP")
  case "$a$s" in --) echo Off ;; C-) echo Align ;; -C) echo Solve ;; *) echo "?$a$s" ;; esac
}
BX=0 BY=0 BW=0 BH=0
enable_rect() { read -r BX BY BW BH < <(probe child "#32770" "$WIN" "Butt#1735") || zv_fail "no Enable button"; }
# The Enable button's face below its text, on its left quarter.
# (the pointer away from it, so it is not drawn hovered).
face() {
  xdotool mousemove $((WX + WW / 2)) $((WY + WH - 4))
  zv_settle "#32770" "$WIN"
  shot
  pixel $((BX + BW / 8)) $((BY + BH * 3 / 4))
}

zv_engine_tool zvprefs
zv_engine_tool zvspinal
mkdir -p "$ZENTROVUE_USER_FOLDER" "$TMP/plates"
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 9>&- || zv_fail "cannot turn auto-save off"
for ((f = 1; f <= FRAMES; f++)); do
  convert -seed 7 -size 320x180 xc:gray50 +noise Random -colorspace gray -depth 8 \
    "PNG24:$TMP/plates/noise.$(printf %04d $f).png" 9>&- || zv_fail "cannot make frame $f"
done
zv_program_open "*"
zv_new_scene_on "$TMP/plates/noise.0001.png" $FRAMES "$TMP/spinal.zvj"

# ---- 40245 opens the window with the mode Off
zv_expect "the mode before the window" "$(menu_mode)" Off
zv_command IDM_LAUNCH_SPINAL
dlg wait "$WIN" "$ZV_GUI_TIMEOUT" || zv_fail "no \"$WIN\" after 40245"
zv_settle
zv_expect "the mode when the window opens" "$(menu_mode)" Off
enable_rect
read -r WX WY WW WH < <(dlg rect "$WIN") || zv_fail "no window rectangle"
OFF_FACE=$(face)
crop "$WX" "$WY" "$WW" "$WH" off
echo "ok: 40245 opened the window, mode Off, Enable face #$OFF_FACE"

# ---- real clicks step the Enable button through its three states
declare -A FACE
# Clicks alternate between the button's left and right quarters, so that
# two in a row never read as a double click however fast they come.
CLICKS=0
press_enable() {
  CLICKS=$((CLICKS + 1))
  xdotool mousemove $((BX + BW * (1 + 2 * (CLICKS % 2)) / 4)) $((BY + BH / 2))
  zv_settle "#32770" "$WIN"
  xdotool click 1
}
for want in Align Solve Off; do
  press_enable
  zv_wait_output "the mode $want after a click on Enable" "$want" menu_mode
  zv_settle "#32770" "$WIN"
  FACE[$want]=$(face)
  crop "$WX" "$WY" "$WW" "$WH" "$(tr A-Z a-z <<<"$want")"
  echo "ok: a click on Enable gave mode $want, face #${FACE[$want]}"
done
# The hover look goes once the pointer's leave reaches the button.
off_face_again() { FACE[Off]=$(face); [ "${FACE[Off]}" = "$OFF_FACE" ]; }
zv_poll "$ZV_GUI_TIMEOUT" off_face_again || zv_fail "Off after the round shows #${FACE[Off]}, at opening #$OFF_FACE"
[ "${FACE[Align]}" = "${FACE[Solve]}" ] || zv_fail "Align #${FACE[Align]} and Solve #${FACE[Solve]} are not both pressed"
[ "${FACE[Align]}" != "$OFF_FACE" ] || zv_fail "the pressed face equals the unpressed one (#$OFF_FACE)"
echo "ok: pressed face #${FACE[Align]} in Align and Solve, #$OFF_FACE in Off"

# ---- closing turns the mode Off, reopening restores it
click_enable() {
  press_enable
  zv_wait_output "the mode $1" "$1" menu_mode
  face >/dev/null
}
click_enable Align
click_enable Solve
zv_command IDM_LAUNCH_SPINAL
dlg gone "$WIN" "$ZV_GUI_TIMEOUT" || zv_fail "40245 left the window open"
zv_wait_output "the mode after closing" Off menu_mode
echo "ok: closing the window turned spinal editing Off"
zv_command IDM_LAUNCH_SPINAL
dlg wait "$WIN" "$ZV_GUI_TIMEOUT" || zv_fail "no \"$WIN\" after 40245 again"
zv_wait_output "the mode after reopening" Solve menu_mode
zv_settle "#32770" "$WIN"
enable_rect
read -r WX WY WW WH < <(dlg rect "$WIN")
zv_expect "the reopened Enable face" "$(face)" "${FACE[Solve]}"
crop "$WX" "$WY" "$WW" "$WH" reopened
echo "ok: reopening restored mode Solve"

# ---- the lock-weight spinner: a real drag is one undo step; in Solve mode on
# this unconstrained scene the spinal drag refuses and says why; a drag
# cancelled with Escape (the capture lost) leaves no step and the old value.
newest_undo() {
  rm -f "$ZENTROVUE_MENU_DUMP"
  probe initmenu Zentrovue "*" >/dev/null || return 1
  zv_wait_file "$ZENTROVUE_MENU_DUMP" "the menu bar to be dumped" >/dev/null
  grep -m1 -o 'Undo [^	|]*' "$ZENTROVUE_MENU_DUMP" | head -1 | sed 's/^Undo //'
}
read -r SX SY SW SH < <(probe child "#32770" "$WIN" "Spinner#1730") || zv_fail "no Lock Weight spinner"
sx=$((SX + SW / 2)) sy=$((SY + SH / 2))
spin_drag() {  # DX [cancel]
  xdotool mousemove "$sx" "$sy"
  zv_settle "#32770" "$WIN"
  xdotool mousedown 1
  for step in 1 2 3 4; do xdotool mousemove $((sx + $1 * step / 4)) "$sy"; zv_settle "#32770" "$WIN"; done
  [ "${2:-}" = cancel ] && { xdotool key Escape; zv_settle "#32770" "$WIN"; }
  xdotool mouseup 1
  zv_settle "#32770" "$WIN"
}
W0=$(dlg text "$WIN" 1730)
UNDO0=$(newest_undo || true)
spin_drag 40
# The last of the real moves may still be on its way: the value once it holds.
weight_moved() { zv_steady dlg text "$WIN" 1730 && [ "$ZV_OUT" != "$W0" ]; }
zv_poll "$ZV_GUI_TIMEOUT" weight_moved || zv_fail "the drag left the weight at $W0 (waited ${ZV_GUI_TIMEOUT}s)"
W1=$ZV_OUT
zv_wait_output "the undo step of the weight drag" "Spinal editing weight" newest_undo
zv_expect_text "the refusal on the status line" "$WIN" 1740 "Constrain checkbox must be on"
shot
crop "$WX" "$WY" "$WW" "$WH" weight
echo "ok: the weight drag $W0 -> $W1 is the step \"Spinal editing weight\"; the spinal drag said why it refused"
zv_command IDM_EDIT_UNDO
zv_wait_output "the weight after undo" "$W0" dlg text "$WIN" 1730
spin_drag 40 cancel
zv_poll "$ZV_GUI_TIMEOUT" zv_steady dlg text "$WIN" 1730 || zv_fail "the weight did not hold after the cancelled drag"
zv_expect "the weight after a cancelled drag" "$ZV_OUT" "$W0"
zv_expect "the newest undo step after the cancelled drag" "$(newest_undo || true)" "$UNDO0"
echo "ok: a drag cancelled with Escape left the weight at $W0 and no undo step"

stamp=$(zv_stamp "$TMP/spinal.zvj")
zv_wait_tick "$TMP/spinal.zvj"
zv_command IDM_FILE_SAVE
zv_wait_changed "$TMP/spinal.zvj" "$stamp" "the save of spinal.zvj"
zv_gui_close_program

# ---- on the scene with Constrain on and the camera in Refine mode a held
# lock-weight drag is a spinal drag: the Enable button's middle is colour 121
# while the button is down, the pressed colour again after the release, and
# the drag is one undo step.
"$TMP/zvspinal" refine "$TMP/spinal.zvj" "$TMP/refine.zvj" 9>&- || zv_fail "cannot make the Refine scene"
BUSY=$("$TMP/zvspinal" colour 121 9>&-)
zv_program_open "refine*" "$TMP/refine.zvj"
zv_command IDM_LAUNCH_SPINAL
dlg wait "$WIN" "$ZV_GUI_TIMEOUT" || zv_fail "no \"$WIN\" on the Refine scene"
zv_settle "#32770" "$WIN"
enable_rect
read -r WX WY WW WH < <(dlg rect "$WIN")
read -r SX SY SW SH < <(probe child "#32770" "$WIN" "Spinner#1730") || zv_fail "no Lock Weight spinner"
sx=$((SX + SW / 2)) sy=$((SY + SH / 2))
MODE=$(menu_mode)
# The mode the window restored; clicks on to Solve.
for n in 1 2 3; do
  case "$MODE" in Solve) break ;; Off) click_enable Align ;; Align) click_enable Solve ;; esac
  MODE=$(menu_mode)
done
zv_expect "the mode for the busy drag" "$MODE" Solve
PRESSED=$(face)
UNDO0=$(newest_undo || true)
xdotool mousemove "$sx" "$sy"
zv_settle "#32770" "$WIN"
xdotool mousedown 1
for step in 1 2 3; do xdotool mousemove $((sx + 10 * step)) "$sy"; zv_settle "#32770" "$WIN"; done
shot
MX=$((BX + BW / 8)) MY=$((BY + BH / 2))
HITS=$(zv_near_colour "$TMP/screen.ppm" "$MX" "$MY" "$BUSY")
crop "$WX" "$WY" "$WW" "$WH" busy
[ "$HITS" -ge 5 ] || zv_fail "the Enable button's middle is #$(pixel "$MX" "$MY") during the drag, not colour 121 #$BUSY"
echo "ok: during the drag the Enable button's middle is colour 121 (#$BUSY, $HITS of 9 pixels)"
xdotool mouseup 1
zv_settle "#32770" "$WIN"
zv_wait_output "the undo step of the spinal weight drag" "Spinal editing weight" newest_undo
zv_expect "the Enable face after the release" "$(face)" "$PRESSED"
echo "ok: after the release the button is back to #$PRESSED and the drag is the step \"Spinal editing weight\""
stamp=$(zv_stamp "$TMP/refine.zvj")
zv_wait_tick "$TMP/refine.zvj"
zv_command IDM_FILE_SAVE
zv_wait_changed "$TMP/refine.zvj" "$stamp" "the save of refine.zvj"
zv_gui_close_program
echo "spinal: all checks passed"
