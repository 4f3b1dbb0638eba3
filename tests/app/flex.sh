#!/usr/bin/env bash
# The Flex panel and its camera-view curve editing with the real mouse, under
# its own Xvfb and Wine prefix: File > New on a generated 640 x 360 grey
# sequence, the Flex panel from the Window menu.
# - "New Curve": "Add curve", a curve on the camera with no flex.
# - The time bar marks the current curve's keys: a key triangle in colour 61
#   over frame 0 once the curve's points are keyed there, none before.
# - Three clicks in the camera view and a right click: "Create curve", three
#   control points keyed at frame 0 at the image points of the clicked pixels
#   (x = (px - panX) / scaleX * 2 / 640 - 1, y = (py - panY) / scaleY * 2 / 360 - 1)
#   within half a pixel; the screen shows the selected curve in colour 103 on
#   the column halfway between the first two points.
# - The middle point dragged 30 right and 20 down: "Drag curve pt", the point
#   under the release pixel.
# - The Curve Tracking Control dialog opens from the second "All" and closes
#   with a click on Cancel, leaving no undo step (nothing was changed).
# The saved scene's curve rows are checked against all of it.
# - A generated flex (a hidden catenary seen by the moving camera, zvflex
#   flexscene) solved by the panel's "All": "Solve all flexes", and the saved
#   solved points equal to 17 digits those of the same fit run natively on the
#   same file (zvflex fit), under 0.05 hpix off its curve.
# - The flex chosen from the panel's list, "Start Pt", then a click on the
#   solved tracker "Pin" in the view: the flex's start point is the tracker's
#   solved position. The point buttons' hover tips tell how the end follows
#   the curve, then the picked start point.
# - Rough import (dialog 159) on the drawn curve with three selected trackers
#   moving by a known similarity (zvflex roughscene): "Rough" and a click on
#   the curve open "Rough Curve Import" ("out of 3"); the key step dragged
#   with the mouse, OK clicked: "Import trackers to curve", and the curve's
#   control points keyed every step frames from frame 0 (and at the last
#   frame) where the similarity carries their frame-0 positions, within 1e-6.
# Leaves no process behind.
#   tests/app/flex.sh     (ZV_FLEX_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
source "$ROOT/tests/support/paneltest.sh"
PREFIX=$ROOT/build/wineprefix-flex
PYTHON=/usr/bin/python3
zv_gui_need flex "$PROGRAM" "$PROBE" "$DLG" "$ENGINE/engine/libzvengine.so" xdotool convert import "$PYTHON"
zv_gui_on_exit() {
  [ -f "$TMP/screen.png" ] && cp "$TMP/screen.png" "$ROOT/build/flex-last.png" 2>/dev/null || true
}
zv_gui_begin flex "$PREFIX" "${ZV_FLEX_DISPLAYS:-:341 :342 :343 :344}"
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_MENU_DUMP=$TMP/menu.txt
export ZENTROVUE_TEST_DOORS=1
ANY="*"
W=640 H=360 FRAMES=5

SPROBE=$BUILD/tests/app/zvstripprobe.exe
probe() { "$PROBE" "$@" 9>&-; }
sprobe() { "$SPROBE" "$@" 9>&-; }
dlg() { "$DLG" "$@" 9>&-; }
tool() { "$TMP/zvflex" "$@" 9>&-; }
colour() { tool colour "$1"; }
calc() { "$PYTHON" -c "import math, sys; print($1)"; }

zv_engine_tool zvprefs
zv_engine_tool zvflex
mkdir -p "$ZENTROVUE_USER_FOLDER" "$TMP/plates"
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 only1CamPer=0 9>&- || zv_fail "cannot set the preferences"
for ((f = 1; f <= FRAMES; f++)); do
  convert -size ${W}x$H xc:gray40 -depth 8 "PNG24:$TMP/plates/grey.$(printf %04d $f).png" 9>&- ||
    zv_fail "cannot make frame $f"
done
zv_program_open "*"
zv_new_scene_on "$TMP/plates/grey.0001.png" $FRAMES "$TMP/flex.zvj"

save() {  # [SCENE]: File > Save of the open scene (default flex.zvj)
  local stamp file=${1:-$TMP/flex.zvj}
  zv_wait_tick "$file"
  stamp=$(zv_stamp "$file")
  zv_command IDM_FILE_SAVE
  zv_wait_changed "$file" "$stamp" "the save of $(basename "$file")"
  tool dump "$file" >"$TMP/rows.txt" || zv_fail "cannot read the saved scene"
}
cp_at() { awk -v c="$1" -v j="$2" '$1 == "cp" && $2 == c && $3 == j { print $4, $5, $6 }' "$TMP/rows.txt"; }

# ---- the panel and the view
zv_command IDM_WINDOW_FLEX
zv_wait_for "the Flex panel" zv_quiet panel_rect "Butt#1445"
zv_settle
read -r PX PY PW PH < <(probe child Zentrovue "$ANY" CamVu) || zv_fail "no camera view"
fitted() { probe camgeom Zentrovue "$ANY" CamVu | awk -v w="$W" -v h="$H" '$5 == w && $6 == h { ok = 1 } END { exit !ok }'; }
zv_poll "$ZV_GUI_TIMEOUT" fitted || zv_fail "the view does not fit the ${W}x$H image: $(probe camgeom Zentrovue "$ANY" CamVu)"
read -r PANX PANY SX SY IW IH < <(probe camgeom Zentrovue "$ANY" CamVu) || zv_fail "no camera view geometry"
echo "ok: the Flex panel is open beside the camera view (${PW}x$PH, scale $SX, pan $PANX $PANY)"
cx() { calc "int(round($PANX + $1 * $W * $SX))"; }
cy() { calc "int(round($PANY + $1 * $H * $SY))"; }
img_x() { calc "($1 - $PANX) / $SX * 2 / $W - 1"; }
img_y() { calc "($1 - $PANY) / $SY * 2 / $H - 1"; }
move_to() { xdotool mousemove $((PX + $1)) $((PY + $2)); zv_settle; }
near_cp() {  # WHAT C J X Y: the saved control point within half a pixel of the image point, keyed
  local got
  got=$(cp_at "$2" "$3")
  [ -n "$got" ] || zv_fail "$1: curve $2 has no control point $3"
  read -r gx gy gk <<<"$got"
  calc "abs($gx - $4) * $W / 2 <= 0.5 and abs($gy - $5) * $H / 2 <= 0.5" | grep -q True ||
    zv_fail "$1: control point $3 of curve $2 at ($gx, $gy), wanted ($4, $5)"
  [ "$gk" = 1 ] || zv_fail "$1: control point $3 is not keyed at frame 0"
}

# ---- a new curve, drawn point by point; the time bar marks the current
# curve's keys with a key triangle (colour 61) over frame 0's columns
# x(0)..x(1) - 1, x(f) = round(f * W / FRAMES), none before it has a point
zv_command IDM_VIEW_RESETTIME
read -r TX TY TW TH < <(probe child Zentrovue "$ANY" TimeBar) || zv_fail "no time bar"
KEYX=$((TX + $(calc "round($TW / $FRAMES)") / 2)) KEYY=$((TY + TH - 2))
KEYC=$(colour 61)
key_mark() { shot; near "$(convert "$TMP/screen.ppm" -format "%[hex:p{$KEYX,$KEYY}]" info: | cut -c1-6)" "$KEYC" 8; }
click "Butt#1445"
expect_undo "Add curve"
! key_mark || zv_fail "the time bar shows a key at frame 0 before the curve has a point"
X=("$(cx 0.25)" "$(cx 0.5)" "$(cx 0.75)") Y=("$(cy 0.6)" "$(cy 0.4)" "$(cy 0.6)")
for k in 0 1 2; do
  move_to $((X[k] - 9)) $((Y[k] + 6))
  move_to "${X[k]}" "${Y[k]}"
  xdotool click 1; zv_settle
done
move_to $((X[2] + 40)) $((Y[2] + 30))
xdotool click 3; zv_settle
expect_undo "Create curve"
save
grep -q "^curve 0 cps 3 cam 0 flex -1$" "$TMP/rows.txt" || zv_fail "the curve's row: $(head -1 "$TMP/rows.txt")"
for k in 0 1 2; do near_cp "the drawn curve" 0 $k "$(img_x "${X[k]}")" "$(img_y "${Y[k]}")"; done
echo "ok: three clicks and a right click drew a curve through the clicked pixels"
zv_poll "$ZV_GUI_TIMEOUT" key_mark || zv_fail "the time bar shows no key of the curve at frame 0 ($KEYX,$KEYY)"
convert "$TMP/screen.png" -crop "${TW}x$TH+$TX+$TY" "$ROOT/build/flex-timebar.png" 9>&- || true
echo "ok: the time bar marks the curve's key at frame 0"

# ---- its line on the screen, in the selected curve's colour
move_to 5 5
WANT=$(colour 103)
on_line() {  # some pixel of the column halfway between the first two points shows the colour
  shot
  local mx=$(((X[0] + X[1]) / 2)) top=$((Y[1] - 30)) hex
  while read -r _ rest; do
    hex=${rest#*#}
    near "${hex:0:6}" "$WANT" 12 && return 0
  done < <(convert "$TMP/screen.ppm" -crop "1x$((Y[0] - top + 30))+$((PX + mx))+$((PY + top))" -depth 8 txt:- |
    grep '^[0-9]')
  return 1
}
zv_poll "$ZV_GUI_TIMEOUT" on_line || zv_fail "the curve is not drawn in colour 103 between its first two points"
convert "$TMP/screen.png" -crop "${PW}x$PH+$PX+$PY" "$ROOT/build/flex-view.png" 9>&- || true
echo "ok: the selected curve is drawn in colour 103"

# ---- the middle point dragged
move_to "${X[1]}" "${Y[1]}"
xdotool mousedown 1; zv_settle
for k in 1 2 3 4; do move_to $((X[1] + 30 * k / 4)) $((Y[1] + 20 * k / 4)); done
xdotool mouseup 1; zv_settle
expect_undo "Drag curve pt"
save
near_cp "the dragged point" 0 1 "$(img_x $((X[1] + 30)))" "$(img_y $((Y[1] + 20)))"
near_cp "the first point stays" 0 0 "$(img_x "${X[0]}")" "$(img_y "${Y[0]}")"
echo "ok: the dragged control point lies under the release pixel"

# ---- the curve-tracking dialog opens and closes
click "Butt#1476"
dlg wait "Curve Tracking Control" "$ZV_GUI_TIMEOUT" || zv_fail "no Curve Tracking Control dialog"
dlg idle "Curve Tracking Control"
read -r l t r b < <(dlg screenrect "Curve Tracking Control" 2) || zv_fail "no Cancel button in Curve Tracking Control"
xdotool mousemove $(((l + r) / 2)) $(((t + b) / 2)); zv_settle "#32770" "Curve Tracking Control"
xdotool click 1
dlg gone "Curve Tracking Control" "$ZV_GUI_TIMEOUT" || zv_fail "Cancel did not close Curve Tracking Control"
zv_settle
dlg wait "Curve Tracking Control" 0 && zv_fail "the Curve Tracking Control dialog is still open after Cancel"
expect_undo "Drag curve pt"
echo "ok: the Curve Tracking Control dialog opened, and Cancel closed it leaving no step"
zv_gui_close_program

# ---- "All" solves a generated flex: the saved points are the native fit's
read -r PINX PINY < <(tool flexscene "$TMP/flex.zvj" "$TMP/flexfit.zvj") || zv_fail "cannot make the flex scene"
tool fit "$TMP/flexfit.zvj" >"$TMP/want.txt" || zv_fail "cannot fit the flex natively"
zv_program_open "flexfit*" "$TMP/flexfit.zvj"
zv_command IDM_WINDOW_FLEX
zv_wait_for "the Flex panel" zv_quiet panel_rect "Butt#1451"
click "Butt#1451"
expect_undo "Solve all flexes"
save "$TMP/flexfit.zvj"
tool ways "$TMP/flexfit.zvj" >"$TMP/got.txt" || zv_fail "cannot read the solved flex"
[ "$(grep -c '^way 0 ' "$TMP/got.txt")" = 16 ] || zv_fail "the solved flex has no 16 points: $(head -3 "$TMP/got.txt")"
diff "$TMP/want.txt" "$TMP/got.txt" >&2 || zv_fail "the program's fit differs from the native fit"
err=$(awk '$1 == "flex" && $2 == 0 { print $4 }' "$TMP/got.txt")
calc "$err < 0.05" | grep -q True || zv_fail "the fitted flex is $err hpix off its curve"
echo "ok: All fitted the generated flex as the native fit does (error $err hpix)"

# ---- the flex's start point picked from the solved tracker
click "Boxer#1442"
xdotool key Down Return
zv_settle
expect_undo "Select a flex"
click "Butt#1459"
expect_undo "Select flex start point"
read -r PANX PANY SX SY IW IH < <(probe camgeom Zentrovue "$ANY" CamVu) || zv_fail "no camera view geometry"
move_to "$(calc "int(round($PANX + ($PINX + 1) * $W * $SX / 2))")" "$(calc "int(round($PANY + ($PINY + 1) * $H * $SY / 2))")"
xdotool click 1
zv_settle
expect_undo "Set Flex start/end point"
save "$TMP/flexfit.zvj"
read -r _ _ has sx sy sz < <(tool ways "$TMP/flexfit.zvj" | grep '^start 0 ')
[ "$has" = 1 ] || zv_fail "the flex has no start point after the pick"
calc "max(abs($sx - 0.9), abs($sy + 0.5), abs($sz + 3.8)) < 1e-9" | grep -q True ||
  zv_fail "the start point is ($sx, $sy, $sz), not the tracker's (0.9, -0.5, -3.8)"
echo "ok: Start Pt and a click on the tracker made the tracker's solved position the flex's start"

# ---- the point buttons' tips, built when they show
TAIL="Button is blue in simple place-on-tracker mode for setup."
tip_over() {  # CHILD: the text of the tip shown over the panel control
  local x y w h
  read -r x y w h < <(panel_rect "$1") || zv_fail "no control $1"
  move_to 5 5
  xdotool mousemove $((x + w / 2)) $((y + h / 2)); zv_settle
  xdotool mousemove $((x + w / 2 + 1)) $((y + h / 2 + 1)); zv_settle
  sprobe tip "$ZV_GUI_TIMEOUT" | sed -n 2p
}
zv_expect "the End Pt tip" "$(tip_over "Butt#1461")" "End will be perpendicular to the last control point. $TAIL"
zv_expect "the Start Pt tip" "$(tip_over "Butt#1459")" \
  "Start point: 0.9, -0.5, -3.8 (perpendicular). $TAIL Right-click to remove the start point."
echo "ok: the point buttons' tips tell the end's rule and the picked start point"
zv_gui_close_program

# ---- rough import from three selected trackers (dialog 159)
tool roughscene "$TMP/flex.zvj" "$TMP/rough.zvj" || zv_fail "cannot make the rough-import scene"
zv_program_open "rough*" "$TMP/rough.zvj"
zv_command IDM_WINDOW_FLEX
zv_wait_for "the Flex panel" zv_quiet panel_rect "Butt#1473"
zv_wait_output "the Rough button enabled by the selected trackers" 1 probe enabled Zentrovue "$ANY" "Butt#1473"
click "Butt#1473"
tool dump "$TMP/rough.zvj" >"$TMP/rows.txt" || zv_fail "cannot read the rough-import scene"
read -r RX RY _ < <(cp_at 0 0)
read -r PANX PANY SX SY IW IH < <(probe camgeom Zentrovue "$ANY" CamVu) || zv_fail "no camera view geometry"
move_to "$(calc "int(round($PANX + ($RX + 1) * $W * $SX / 2))")" "$(calc "int(round($PANY + ($RY + 1) * $H * $SY / 2))")"
xdotool click 1
RT="Rough Curve Import"
dlg wait "$RT" "$ZV_GUI_TIMEOUT" || { shot; zv_fail "no \"$RT\" dialog from Rough and a click on the curve"; }
dlg idle "$RT"
shot
cp "$TMP/screen.png" "$ROOT/build/flex-rough.png" 2>/dev/null || true
zv_expect "the tracker count" "$(dlg text "$RT" 1472)" "out of 3"
zv_expect "the key step's start" "$(dlg text "$RT" 1471)" 1
read -r l t r b < <(dlg screenrect "$RT" 1471) || zv_fail "no key-step spinner"
xdotool mousemove $(((l + r) / 2)) $(((t + b) / 2)); zv_settle "#32770" "$RT"
xdotool mousedown 1
for k in 1 2 3; do xdotool mousemove_relative -- 3 0; zv_settle "#32770" "$RT"; done
xdotool mouseup 1; zv_settle "#32770" "$RT"
STEP=$(dlg text "$RT" 1471)
[ "$STEP" -gt 1 ] 2>/dev/null || zv_fail "the drag left the key step at \"$STEP\""
read -r l t r b < <(dlg screenrect "$RT" 1) || zv_fail "no OK button"
xdotool mousemove $(((l + r) / 2)) $(((t + b) / 2)); zv_settle "#32770" "$RT"
xdotool click 1
dlg gone "$RT" "$ZV_GUI_TIMEOUT" || zv_fail "OK did not close \"$RT\""
expect_undo "Import trackers to curve"
save "$TMP/rough.zvj"
tool roughcheck "$TMP/rough.zvj" >"$TMP/rough.txt" || zv_fail "cannot read the imported keys"
LAST=$((FRAMES - 1))
while read -r _ f keyed err; do
  want=$(((f % STEP == 0 || f == LAST) ? 1 : 0))
  [ "$keyed" = "$want" ] || zv_fail "frame $f keyed $keyed, wanted $want (step $STEP)"
  [ "$want" = 0 ] || calc "$err < 1e-6" | grep -q True || zv_fail "frame $f: the control points are $err from the trackers' motion"
done <"$TMP/rough.txt"
echo "ok: OK in \"$RT\" keyed the curve every $STEP frames and at frame $LAST on the trackers' motion ($(awk '$3 == 1 { print "frame " $2 ": " $4 }' "$TMP/rough.txt" | paste -sd, -))"
zv_gui_close_program
echo "flex: all checks passed"
