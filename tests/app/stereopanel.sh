#!/usr/bin/env bash
# The stereo geometry window (dialog 204) in the program under its own Xvfb
# and Wine prefix, with real input, on a generated stereo pair (the right
# camera 0.065 to the left one's right with a little vergence, the distance
# channel Known, dominance Left) and a third, plain shot:
#   Command 40335 opens "Camera-Camera Stereo Geometry" and closes it again.
#   The actual texts show the pair's measured geometry; the vergence row's
#   mode becomes Known as one step "Stereo Channel Mode". Live on the right
#   camera is one step "Begin live update"; a drag of the distance value is
#   one step "Stereo Distance Value" during which the right camera follows:
#   the measured distance in the window and in the saved scene is the
#   dragged value, the left camera stays. More... lays the window out to 8
#   pixels below "Write solve path" and reads "Less...", Less... back to 8
#   below the button. Dominance Right asks "Dominance is changing cameras,
#   flip-flop the links?" in a box owned by the window: Cancel leaves no step,
#   No stores the value as "Camera Dominance". The plain shot's camera made
#   active greys every control (the screenshot's Key button changes), the
#   pair's again enables them. Screenshots in build/stereopanel-*.png. Leaves
#   no process behind.
#   tests/app/stereopanel.sh     (ZV_STEREOPANEL_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-stereopanel
zv_gui_need stereopanel "$PROGRAM" "$PROBE" "$DLG" "$ENGINE/engine/libzvengine.so" xdotool convert import compare python3
zv_gui_on_exit() {
  xdotool mouseup 1 2>/dev/null || true
  cp "$TMP/program.log" "$ROOT/build/stereopanel-program.log" 2>/dev/null || true
  [ -f "$TMP/screen.png" ] && cp "$TMP/screen.png" "$ROOT/build/stereopanel-last.png" 2>/dev/null || true
}
zv_gui_begin stereopanel "$PREFIX" "${ZV_STEREOPANEL_DISPLAYS:-:471 :472 :473 :474}"
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_MENU_DUMP=$TMP/menu.txt
ANY="*"
FRAMES=24
TITLE="Camera-Camera Stereo Geometry"

probe() { "$PROBE" "$@" 9>&-; }
dlg() { "$DLG" "$@" 9>&-; }
tool() { "$TMP/zvstereo" "$@" 9>&-; }

zv_engine_tool zvstereo
mkdir -p "$ZENTROVUE_USER_FOLDER"
tool make "$TMP/stereo.zvj" $FRAMES || zv_fail "cannot write the scene"
tool read "$TMP/stereo.zvj" 0 >"$TMP/first.txt" || zv_fail "cannot read the written scene"
zv_program_open -dismiss "stereo*" "$TMP/stereo.zvj"

# ---- helpers
rect() { probe child "$@"; }
click_in() {  # CHILD [button]: a control of the dialog
  local x y w h
  read -r x y w h < <(rect "#32770" "$TITLE" "$1") || zv_fail "no control $1 in the dialog"
  xdotool mousemove $((x + w / 2)) $((y + h / 2))
  zv_settle "#32770" "$TITLE"
  xdotool click "${2:-1}"
  zv_settle "#32770" "$TITLE"
}
newest_undo() {
  rm -f "$ZENTROVUE_MENU_DUMP"
  probe initmenu Zentrovue "$ANY" >/dev/null || return 1
  grep -m1 -o 'Undo [^	|]*' "$ZENTROVUE_MENU_DUMP" | head -1 | sed 's/^Undo //'
}
expect_undo() { zv_wait_output "the undo step \"$1\"" "$1" newest_undo; }
save() {
  local stamp
  zv_wait_tick "$TMP/stereo.zvj"
  stamp=$(zv_stamp "$TMP/stereo.zvj")
  zv_command IDM_FILE_SAVE
  zv_wait_changed "$TMP/stereo.zvj" "$stamp" "the save of stereo.zvj"
  tool read "$TMP/stereo.zvj" 0 >"$TMP/values.txt" || zv_fail "cannot read the saved scene"
}
value() { awk -v k="$1" '$1 == k { $1 = ""; sub(/^ /, ""); print }' "${2:-$TMP/values.txt}"; }
shot() { import -window root "$TMP/screen.png" 9>&- && convert "$TMP/screen.png" -depth 8 "$TMP/screen.ppm" 9>&-; }
crop() {  # OUT CHILD: the control's pixels in the last screenshot
  local x y w h
  read -r x y w h < <(rect "#32770" "$TITLE" "$2") || zv_fail "no control $2"
  convert "$TMP/screen.png" -crop "${w}x${h}+$x+$y" +repage "$1" 9>&-
}
text_of() { probe text "#32770" "$TITLE" "$1"; }
degrees() { python3 -c "import math, sys; print('%.3f' % (float(sys.argv[1]) * 180 / math.pi))" "$1"; }
near() {  # A B TOL
  python3 -c "import sys; sys.exit(0 if abs(float(sys.argv[1]) - float(sys.argv[2])) <= float(sys.argv[3]) else 1)" "$@"
}
dialog_bottom() { dlg rect "$TITLE" | awk '{ print $4 }'; }
child_bottom() { dlg screenrect "$TITLE" "$1" | awk '{ print $4 }'; }

# ---- 40335 opens and closes the window
zv_command IDM_STEREO_SETTINGS
dlg wait "$TITLE" "$ZV_GUI_TIMEOUT" || { shot; zv_fail "no \"$TITLE\" window from 40335"; }
dlg idle "$TITLE"
zv_command IDM_STEREO_SETTINGS
dlg gone "$TITLE" "$ZV_GUI_TIMEOUT" || zv_fail "40335 did not close the window"
zv_command IDM_STEREO_SETTINGS
dlg wait "$TITLE" "$ZV_GUI_TIMEOUT" || { shot; zv_fail "no \"$TITLE\" window from 40335 again"; }
dlg idle "$TITLE"
echo "ok: 40335 opens and closes the window"
dlg children "$TITLE" >"$TMP/children.txt"
ROWS=$(for i in 0 1 2 3 4 5; do for p in 0 1 2 3; do echo $((1927 + 6 * i + p)); done; done)
for id in 1965 1399 1725 1726 1968 1969 1970 1971 1978 1979 1997 $ROWS $(seq 1972 1977) $(seq 1980 1996) \
  $(seq 1998 2003); do
  awk -v i="$id" '$1 == i { found = 1 } END { exit !found }' "$TMP/children.txt" || zv_fail "no control $id in 204"
done
echo "ok: every control of 204 is there"

# ---- the actual texts: the pair as measured
zv_wait_output "the actual distance" "$(python3 -c "print('%.3f' % float('$(value iod "$TMP/first.txt")'))")" \
  text_of "Textr#1972"
zv_wait_output "the actual vergence" "$(degrees "$(value vergence "$TMP/first.txt")")" text_of "Textr#1975"
zv_expect "the generated vergence" "$(degrees "$(value vergence "$TMP/first.txt")")" "2.000"
zv_wait_output "the actual tilt" "0.500" text_of "Textr#1976"
xdotool mousemove 5 5
zv_settle
shot
read -r l t r b < <(dlg rect "$TITLE")
convert "$TMP/screen.png" -crop "$((r - l))x$((b - t))+$l+$t" "$ROOT/build/stereopanel-204.png" 9>&- || true

zv_wait_output "the dominance box" "Left" dlg text "$TITLE" 1965
zv_wait_output "the distance mode box" "Known" dlg text "$TITLE" 1927
zv_wait_output "the tilt mode box" "As-Is" dlg text "$TITLE" 1951

# ---- a mode box: the vergence row becomes Known
dlg select "$TITLE" 1945 Known || zv_fail "no \"Known\" in the vergence mode box"
expect_undo "Stereo Channel Mode"
zv_wait_output "the vergence value spinner enabled" 1 dlg enabled "$TITLE" 1947
save
zv_expect "the vergence mode saved" "$(value mode3)" "1"

# ---- More... (the Get and Set groups shown)
click_in "Butt#1997"
more_laid() { [ "$(dialog_bottom)" = $(( $(child_bottom 1996) + 8 )) ]; }
zv_poll "$ZV_GUI_TIMEOUT" more_laid || zv_fail "More...: the bottom $(dialog_bottom) is not 8 below $(child_bottom 1996)"
zv_wait_output "the button's text" "Less..." text_of "Butt#1997"
shot
read -r l t r b < <(dlg rect "$TITLE")
convert "$TMP/screen.png" -crop "$((r - l))x$((b - t))+$l+$t" "$ROOT/build/stereopanel-more.png" 9>&- || true
# ---- Live on the right camera, then a drag of the distance value
L0=$(value origin0)
click_in "Butt#1994"
expect_undo "Begin live update"
read -r x y w h < <(rect "#32770" "$TITLE" "Spinner#1929") || zv_fail "no distance spinner"
cx=$((x + w / 2)) cy=$((y + h / 2))
xdotool mousemove "$cx" "$cy"
zv_settle "#32770" "$TITLE"
START=$(text_of "Spinner#1929")
xdotool mousedown 1
for step in 1 2 3 4 5; do xdotool mousemove $((cx + 12 * step)) "$cy"; zv_settle "#32770" "$TITLE"; done
moved() { zv_steady text_of "Spinner#1929" && [ "$ZV_OUT" != "$START" ]; }
zv_poll "$ZV_GUI_TIMEOUT" moved || { shot; zv_fail "the distance spinner did not move from $START"; }
DURING=$ZV_OUT
# The right camera follows during the drag: the measured distance is the value.
zv_wait_output "the actual distance during the drag" "$DURING" text_of "Textr#1972"
shot
cp "$TMP/screen.png" "$ROOT/build/stereopanel-drag.png"
xdotool mouseup 1
zv_settle "#32770" "$TITLE"
expect_undo "Stereo Distance Value"
save
V=$(value value0)
near "$(value iod)" "$V" 1e-9 || zv_fail "the saved pair measures $(value iod), the dragged value is $V"
zv_expect "the left camera stays" "$(value origin0)" "$L0"
[ "$(value origin1)" != "$(value origin1 "$TMP/first.txt")" ] || zv_fail "the right camera did not move"
echo "ok: the drag to $V moved the right camera (distance $(value iod))"

# ---- Less...
click_in "Butt#1997"
less_laid() { [ "$(dialog_bottom)" = $(( $(child_bottom 1997) + 8 )) ]; }
zv_poll "$ZV_GUI_TIMEOUT" less_laid || zv_fail "Less...: the bottom $(dialog_bottom) is not 8 below $(child_bottom 1997)"
zv_wait_output "the button's text" "More..." text_of "Butt#1997"
echo "ok: More... and Less... lay the window out"

# ---- dominance Right: the question, Cancel then No
dlg select "$TITLE" 1965 Right || zv_fail "no \"Right\" in the dominance box"
BOX=$(dlg box "Stereo Dominance" "$ZV_GUI_TIMEOUT" cancel) || { shot; zv_fail "no dominance question"; }
zv_expect "the question" "$BOX" "Dominance is changing cameras, flip-flop the links?"
dominance_row() { dlg items "$TITLE" 1965 | head -1; }
zv_wait_output "the dominance back to Left" "sel 0" dominance_row
expect_undo "Stereo Distance Value"
dlg select "$TITLE" 1965 Right || zv_fail "no \"Right\" in the dominance box"
dlg box "Stereo Dominance" "$ZV_GUI_TIMEOUT" no >/dev/null || zv_fail "no dominance question the second time"
expect_undo "Camera Dominance"
save
zv_expect "the dominance saved" "$(value dominance)" "1"

# ---- the plain shot greys everything, the pair enables it again
shot
crop "$TMP/key-on.png" "Butt#1399"
zv_command CMD_SWITCH_OBJECT
zv_command CMD_SWITCH_OBJECT
zv_wait_output "the Key button disabled" 0 dlg enabled "$TITLE" 1399
for id in 1965 1927 1929 1930 1968 1980 1994 1997; do
  zv_expect "control $id disabled" "$(dlg enabled "$TITLE" $id)" 0
done
xdotool mousemove 5 5
zv_settle
shot
crop "$TMP/key-off.png" "Butt#1399"
cp "$TMP/screen.png" "$ROOT/build/stereopanel-grey.png"
DIFF=$(compare -metric AE "$TMP/key-on.png" "$TMP/key-off.png" null: 2>&1 9>&- || true)
[ "${DIFF%% *}" != 0 ] || zv_fail "the disabled Key button looks as the enabled one"
echo "ok: the plain shot greys the window ($DIFF pixels of the Key button changed)"
zv_command CMD_SWITCH_OBJECT_BACK
zv_command CMD_SWITCH_OBJECT_BACK
zv_wait_output "the Key button enabled" 1 dlg enabled "$TITLE" 1399
zv_expect "the distance value enabled (Known)" "$(dlg enabled "$TITLE" 1929)" 1
zv_expect "the tilt value disabled (As-Is)" "$(dlg enabled "$TITLE" 1953)" 0

zv_gui_close_unsaved
echo "stereopanel: all checks passed"
