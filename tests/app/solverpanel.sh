#!/usr/bin/env bash
# Solver panel test under its own Xvfb and Wine prefix, with real input on a
# scene of one camera on a tripod with two far trackers: the Solver panel
# opened from the Window menu is drawn in the panel colours; a wheel step on
# the mode list leaves Tripod for Refine and the tripod question's Yes makes
# the trackers normal, a second one goes on to Automatic; "Slow but sure" is
# clicked; the U/D lock is clicked at frame 0 (one
# key carried over the shot) and right-clicked away; a typed end frame past
# the shot's end is clamped; the world-size spinner is dragged; "Filtering
# Control" opens the path filter, whose "X" box lights the button, and closes
# it again; "more" opens the advanced settings, whose "Point fuzz" typed as 2
# stores 0.02 and lights "more", and closes them. Every change is checked in
# the saved scene and by its undo name. Then "Go!" on a scene of a camera
# sliding past tracked points solves it in the solve dialog, closed with OK,
# and the panel shows the saved solve error as "%.4f hpix". Leaves no process
# behind.
#   tests/app/solverpanel.sh     (ZV_SOLVERPANEL_DISPLAY=:N picks the X display)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-solverpanel
zv_gui_need solverpanel "$PROGRAM" "$PROBE" "$DLG" "$ENGINE/engine/libzvengine.so" xdotool convert import
zv_gui_on_exit() {
  xdotool keyup shift ctrl 2>/dev/null || true
  [ -f "$TMP/screen.png" ] && cp "$TMP/screen.png" "$ROOT/build/solverpanel-last.png" 2>/dev/null || true
}
zv_gui_begin solverpanel "$PREFIX" "${ZV_SOLVERPANEL_DISPLAY:-:271 :272 :273 :274}"
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_MENU_DUMP=$TMP/menu.txt
ANY="*"
FRAMES=24

probe() { "$PROBE" "$@" 9>&-; }
dlg() { "$DLG" "$@" 9>&-; }
tool() { "$TMP/zvsolverpanel" "$@" 9>&-; }

zv_engine_tool zvsolverpanel
mkdir -p "$ZENTROVUE_USER_FOLDER"
tool make "$TMP/solve.zvj" $FRAMES || zv_fail "cannot write the scene"
tool colors >"$TMP/colors.txt" || zv_fail "cannot read the colour table"
colour() { awk -v k="c$1" '$1 == k { print $2 }' "$TMP/colors.txt"; }
zv_program_open -dismiss "solve*" "$TMP/solve.zvj"

# ---- helpers
rect() {  # TOPCLASS TITLE CHILD -> x y w h on the screen, once the child is there
  zv_wait_for "the control $3 in \"$2\"" probe child "$1" "$2" "$3"
}
click_at() {  # x y [button]
  xdotool mousemove "$1" "$2"
  zv_settle
  xdotool click "${3:-1}"
  zv_settle
}
# Clicks the middle of a panel control (Class#id), with the button given.
click() {  # CHILD [button]
  local x y w h
  read -r x y w h < <(rect Zentrovue "$ANY" "$1") || zv_fail "no control $1 in the panel"
  click_at $((x + w / 2)) $((y + h / 2)) "${2:-1}"
}
click_in() {  # TOPCLASS TITLE CHILD
  local x y w h
  read -r x y w h < <(rect "$1" "$2" "$3") || zv_fail "no control $3 in \"$2\""
  xdotool mousemove $((x + w / 2)) $((y + h / 2))
  zv_settle "$1" "$2"
  xdotool click 1
  zv_settle "$1" "$2"
}
# The newest undo step's name, from the Edit menu.
newest_undo() {
  rm -f "$ZENTROVUE_MENU_DUMP"
  probe initmenu Zentrovue "$ANY" >/dev/null || return 1
  grep -m1 -o 'Undo [^	|]*' "$ZENTROVUE_MENU_DUMP" | head -1 | sed 's/^Undo //'
}
expect_undo() {  # NAME
  zv_wait_output "the undo step \"$1\"" "$1" newest_undo
}
# The saved scene's values.
save() {
  local stamp
  stamp=$(zv_stamp "$TMP/solve.zvj")
  zv_command IDM_FILE_SAVE
  zv_wait_changed "$TMP/solve.zvj" "$stamp" "the save of solve.zvj"
  tool read "$TMP/solve.zvj" >"$TMP/values.txt" || zv_fail "cannot read the saved scene"
}
value() { awk -v k="$1" '$1 == k { $1 = ""; sub(/^ /, ""); print }' "$TMP/values.txt"; }
expect_value() {  # NAME WANT
  zv_expect "saved $1" "$(value "$1")" "$2"
}
shot() { import -window root "$TMP/screen.png" 9>&- && convert "$TMP/screen.png" -depth 8 "$TMP/screen.ppm" 9>&-; }
pixel() {  # x y -> RRGGBB
  convert "$TMP/screen.ppm" -format "%[hex:p{$1,$2}]" info: | cut -c1-6
}
# A colour within a tolerance per channel.
near() { zv_rgb_near "$1" "$2" "${3:-6}"; }  # RRGGBB RRGGBB [tolerance]
# The face of a button in its top left corner, clear of the text.
face() {  # TOPCLASS TITLE CHILD
  local x y w h
  read -r x y w h < <(rect "$1" "$2" "$3") || zv_fail "no control $3"
  pixel $((x + 3)) $((y + 3))
}
lit() {  # TOPCLASS TITLE CHILD
  shot
  near "$(face "$1" "$2" "$3")" "$(colour 0)" 8
}

# ---- the panel
zv_command IDM_WINDOW_SOLVER
zv_wait_for "the Solver panel" zv_quiet rect Zentrovue "$ANY" "Butt#$(zv_cmd CMD_GO)"
zv_settle
shot
read -r cx cy cw ch < <(rect Zentrovue "$ANY" "Butt#$(zv_cmd IDC_SLV_CLEAR)")
read -r gx gy gw gh < <(rect Zentrovue "$ANY" "Butt#$(zv_cmd CMD_GO)")
GAP=$(pixel $(((cx + cw + gx) / 2)) $((gy + gh / 2)))
zv_expect "the panel's background is colour 88" "$GAP" "$(colour 88)"
read -r sx sy sw sh < <(rect Zentrovue "$ANY" "Chekr#1159")
zv_expect "the check box's background is colour 88" "$(pixel $((sx + sw - 2)) $((sy + 1)))" "$(colour 88)"
# Its text in colour 89: pixels of that colour inside the box's rectangle.
TEXT=$(convert "$TMP/screen.ppm" -crop "${sw}x${sh}+${sx}+${sy}" +repage txt:- | grep -ci "#$(colour 89)" || true)
[ "$TEXT" -gt 10 ] || zv_fail "the check box's text is not drawn in colour 89 ($TEXT pixels)"
echo "ok: the check box's text is drawn in colour 89 ($TEXT pixels)"

# ---- mode: Tripod to Automatic asks about the far trackers
# One wheel step up over the closed list picks the row above: Refine.
wheel() {  # CHILD [button]
  local x y w h
  read -r x y w h < <(rect Zentrovue "$ANY" "$1") || zv_fail "no control $1 in the panel"
  xdotool mousemove $((x + w / 2)) $((y + h / 2))
  zv_settle
  xdotool click "${2:-4}"
  zv_settle
}
wheel "Boxer#1274"
dlg box "Leaving Tripod Solving Mode" "$ZV_GUI_TIMEOUT" yes >"$TMP/box.txt" || { shot; zv_fail "no tripod question"; }
grep -q "Make this object's trackers normal" "$TMP/box.txt" || zv_fail "the tripod question reads: $(cat "$TMP/box.txt")"
dlg box "Leaving Tripod Solving Mode" "$ZV_GUI_TIMEOUT" ok >/dev/null || zv_fail "no note after Yes"
zv_settle
expect_undo "Solver Mode"
save
expect_value solvemd 1
expect_value far0 0
expect_value far1 0
# From Refine one more step up is Automatic, without a question (a box
# would hold the save).
wheel "Boxer#1274"
save
expect_value solvemd 0

# ---- switches and locks
click "Chekr#1159"
expect_undo "Slow but sure"
click "Butt#$(zv_cmd IDC_SLV_UD)"
expect_undo "Solver Z-Axis Lock"
save
expect_value effort 1
LOCKS=$(value locks)
zv_expect "U/D keyed at frame 0, carried over the shot" "$LOCKS" "$(python3 -c "print(' '.join(['4004'] + ['4'] * ($FRAMES - 1)))")"
lit Zentrovue "$ANY" "Butt#$(zv_cmd IDC_SLV_UD)" || zv_fail "the U/D button is not lit"
echo "ok: the U/D button is lit in colour 0"
click "Butt#$(zv_cmd IDC_SLV_UD)" 3
expect_undo "Solver Z-Axis Lock"
save
zv_expect "a right click removes the key" "$(value locks)" "$(python3 -c "print(' '.join(['0'] * $FRAMES))")"

# ---- seeder frames: a typed end frame past the shot's end is clamped
click "Chekr#1167"
expect_undo "End-frame auto"
click "Spinner#1165"
xdotool type --delay 50 "500"
xdotool key Return
zv_settle
expect_undo "End Frame"
save
expect_value endf $((FRAMES - 1))

# ---- world size: a drag to the right grows it, as one step
read -r x y w h < <(rect Zentrovue "$ANY" "Spinner#1175")
xdotool mousemove $((x + w / 2)) $((y + h / 2))
zv_settle
xdotool mousedown 1
for d in 5 10 20 30 40; do xdotool mousemove $((x + w / 2 + d)) $((y + h / 2)); zv_settle; done
xdotool mouseup 1
zv_settle
expect_undo "All world sizes"
save
python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) > 100 else 1)" "$(value wldsz)" ||
  zv_fail "the drag left the world size at $(value wldsz)"
echo "ok: the world size dragged to $(value wldsz)"

# ---- path filtering
FILT="Path Filtering Control"
click "Butt#$(zv_cmd IDC_SLV_FILTERING_CONTROL)"
dlg wait "$FILT" "$ZV_GUI_TIMEOUT" || zv_fail "no path filtering dialog"
click_in "#32770" "$FILT" "Chekr#2078"
expect_undo "Change filter enable"
zv_settle
lit Zentrovue "$ANY" "Butt#$(zv_cmd IDC_SLV_FILTERING_CONTROL)" || zv_fail "\"Filtering Control\" is not lit"
echo "ok: \"Filtering Control\" lights up"
save
expect_value filtctl 1
click "Butt#$(zv_cmd IDC_SLV_FILTERING_CONTROL)"
dlg gone "$FILT" "$ZV_GUI_TIMEOUT" || zv_fail "the button left the path filter open"

# ---- advanced settings
ADV="Advanced Solver Settings"
lit Zentrovue "$ANY" "Butt#$(zv_cmd IDC_SLV_MORE)" && zv_fail "\"more\" is lit before any change"
click "Butt#$(zv_cmd IDC_SLV_MORE)"
dlg wait "$ADV" "$ZV_GUI_TIMEOUT" || zv_fail "no advanced settings dialog"
zv_settle "#32770" "$ADV"
click_in "#32770" "$ADV" "Spinner#10011"
xdotool type --delay 50 "2"
xdotool key Return
zv_settle "#32770" "$ADV"
expect_undo "Point fuzz"
save
expect_value pntjiggle 0.02
lit Zentrovue "$ANY" "Butt#$(zv_cmd IDC_SLV_MORE)" || zv_fail "\"more\" is not lit after the change"
echo "ok: \"more\" lights up"
click "Butt#$(zv_cmd IDC_SLV_MORE)"
dlg gone "$ADV" "$ZV_GUI_TIMEOUT" || zv_fail "the button left the advanced settings open"

# ---- the error text: the object's solve error as "%.4lf hpix"
save
zv_wait_output "the solve error shown" "$(printf '%.4f hpix' "$(value scnerr)")" \
  probe text Zentrovue "$ANY" "Textr#1161"

zv_gui_close_program

# ---- Go! on a tracked scene: the solve dialog runs it, the panel shows its error
tool tracked "$TMP/tracked.zvj" $FRAMES || zv_fail "cannot write the tracked scene"
# The solve dialog stays open after the run, to be seen and closed with OK.
zv_engine_tool zvprefs
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autoCloseSolver=0 9>&- || zv_fail "cannot keep the solve dialog open"
zv_program_start "$TMP/tracked.zvj"
# The scene written by the helper brings up the file-version note first.
probe dismiss Zentrovue "$ZV_GUI_TIMEOUT" >/dev/null || zv_fail "no file-version note"
probe find Zentrovue "tracked*" "$ZV_GUI_TIMEOUT" >/dev/null || { shot; zv_fail "no main window for tracked.zvj"; }
zv_settle
zv_command IDM_WINDOW_SOLVER
zv_wait_for "the Solver panel" zv_quiet rect Zentrovue "$ANY" "Butt#$(zv_cmd CMD_GO)"
click_at_go() {
  local x y w h
  read -r x y w h < <(rect Zentrovue "$ANY" "Butt#$(zv_cmd CMD_GO)") || zv_fail "no Go! button"
  xdotool mousemove $((x + w / 2)) $((y + h / 2))
  zv_settle
  xdotool click 1
}
click_at_go
# The solve dialog ("Cranking away...") is titled so once the run has ended.
CRANK="Done solving."
dlg wait "$CRANK" "$ZV_GUI_TIMEOUT" || { shot; zv_fail "Go! opened no solve dialog, or it did not end"; }
echo "ok: Go! ran the solve in the solve dialog"
zv_wait_output "the solve's undo step" "3-D solver" newest_undo
dlg press "$CRANK" 1
dlg gone "$CRANK" "$ZV_GUI_TIMEOUT" || zv_fail "OK left the solve dialog open"
zv_settle
stamp=$(zv_stamp "$TMP/tracked.zvj")
zv_command IDM_FILE_SAVE
zv_wait_changed "$TMP/tracked.zvj" "$stamp" "the save of tracked.zvj"
tool read "$TMP/tracked.zvj" >"$TMP/values.txt" || zv_fail "cannot read the solved scene"
python3 -c "import sys; e = float(sys.argv[1]); sys.exit(0 if 0 < e < 5 else 1)" "$(value scnerr)" ||
  zv_fail "the solve left an error of $(value scnerr) hpix"
zv_wait_output "the panel shows the solve's error" "$(printf '%.4f hpix' "$(value scnerr)")" \
  probe text Zentrovue "$ANY" "Textr#1161"

zv_gui_close_program
echo "solverpanel: all checks passed"
