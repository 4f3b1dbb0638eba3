#!/usr/bin/env bash
# The phase graph editor and the Phase panel in the program under its own Xvfb
# and Wine prefix, with real mouse and key input, on a generated solvable
# scene. The floating Phase View opens empty (background 0x404040, the hint)
# and the command closes it again; the Phases room shows a Phase View pane
# beside the Phase panel. A right click on empty space opens the context menu,
# and its "Solver" > "Solve" item creates a phase at the click (one undo step
# "Create new phase"), drawn with the selected rim (200, 0, 0) where the layout
# rules put its edge (72 pixels a unit, positions on the 0.05 grid); a click on
# empty space clears the selection and the rim takes the preference colour of
# 0x818283 (30, 30, 224). A second phase, wired by a drag from the first one's
# output pin to its input pin ("Connect to input", a black wire pixel midway);
# moved ("Drag phase"), resized about its centre ("Change phase size") and both
# lassoed ("Lasso phases"), each edge checked at its pixel. The first selected:
# the panel shows its kind "Solve" and its table, whose first check box is one
# undo step "Slow/Sure"; a double click on its run tab runs the solve dialog to
# "Finished solving". The menu's Library copies two phases through the system
# clipboard and "phaseclip.xml", pastes them ("Paste Phases") and deletes them;
# Ctrl+A and the Left arrow reach the view; a Ctrl+middle drag scrubs time
# at 0.02 frame a pixel; a hover over a phase shows its
# description as a tip. Screenshots in build/phaseview-*.png.
#   tests/app/phaseview.sh     (ZV_PHASEVIEW_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-phaseview
SPROBE=$BUILD/tests/app/zvstripprobe.exe
zv_gui_need phaseview "$PROGRAM" "$PROBE" "$DLG" "$SPROBE" "$ENGINE/engine/libzvengine.so" xdotool convert import g++
zv_gui_begin phaseview "$PREFIX" "${ZV_PHASEVIEW_DISPLAYS:-:341 :342 :343 :344}"
export ZENTROVUE_USER_FOLDER=$TMP/user
VIEW="Phase View"
T=$ZV_GUI_TIMEOUT

probe() { "$PROBE" "$@" 9>&-; }
dlg() { "$DLG" "$@" 9>&-; }
sprobe() { "$SPROBE" "$@" 9>&-; }
command() { zv_command "$1"; }
fail() { zv_crash_report; echo "$*" >&2; exit 1; }

zv_engine_tool zvprefs
mkdir -p "$ZENTROVUE_USER_FOLDER"
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 9>&- || fail "cannot turn auto-save off"
g++ -std=c++20 -O1 -I"$ROOT/engine" -I"$ROOT/tests" "$ROOT/tests/app/zvsolvescene.cpp" -L"$ENGINE/engine" \
  -lzvengine -Wl,-rpath,"$ENGINE/engine" -lgtest -pthread -o "$TMP/zvsolvescene" 9>&- || fail "cannot build zvsolvescene"
"$TMP/zvsolvescene" "$TMP/short.zvj" 30 40 22 auto 9>&- || fail "cannot write short.zvj"
zv_program_open -dismiss "short*" "$TMP/short.zvj"

command IDM_LAUNCH_PHASE
R=$(zv_wait_for "the floating Phase View" probe child PhaseView "$VIEW" -)
read -r X0 Y0 W H <<<"$R"
[ "$W" -gt 400 ] && [ "$H" -gt 300 ] || fail "floating Phase View of ${W}x${H}"
zv_settle
shot() { zv_pane_shot; }
pixel() { zv_pane_pixel "$@"; }
expect_pixel() { zv_expect_pane_pixel phaseview "$@"; }  # x y hex what
undo_tip() { zv_undo_tip; }
UNDO_TIP=
undo_tip_is() { UNDO_TIP=$(undo_tip) || true; [ "$UNDO_TIP" = "Undo $1" ]; }
expect_undo() {  # the command may still be at work: until its step is there
  zv_poll "$T" undo_tip_is "$1" || fail "the undo step is \"$UNDO_TIP\", expected \"Undo $1\""
}
at() { xdotool mousemove $((X0 + $1)) $((Y0 + $2)); zv_settle; }
click() { at "$1" "$2"; xdotool click 1; zv_settle; }
# The context menu's "Solver" > "Solve": the kind submenus come last, in
# category order (Coordinates, Edit, Solver, Stereo, Tracker, ViewShift); in "Solver"
# the kinds sort by name, "Solve" being the next to last.
create_solve_at() {
  at "$1" "$2"
  xdotool click 3
  probe menu "$T" || fail "no context menu at $1,$2"
  zv_menu_keys Up Up Up Up Right Up Up Return
}

# ---- the empty view: background and the centred hint
expect_pixel 2 $((H - 2)) 404040 "the empty view's background"
shot
cp "$TMP/shot.png" "$ROOT/build/phaseview-empty.png"
hint=$(convert "$TMP/shot.png" -crop "${W}x$((H / 2 + 20))+${X0}+$((Y0 + H / 2 - 20))" +repage -fill black -opaque "#404040" \
  -format %c histogram:info: | grep -vc "#000000" || true)
[ "$hint" -gt 0 ] || fail "no hint text in the empty view"
echo "ok: the empty floating Phase View"
command IDM_LAUNCH_PHASE  # again: closes it (one floating view of its kind)
zv_wait_until "$T" "the floating Phase View to close" sh -c "[ \"\$('$PROBE' count PhaseView '$VIEW' 9>&-)\" = 0 ]"
# The Phases room: a Phase View pane beside the Phase panel.
command IDM_WINDOW_PHASE
R=$(zv_wait_for "the Phase View pane" probe child Zentrovue "*" PhaseView)
read -r X0 Y0 W H <<<"$R"
zv_wait_for "the Phase panel" probe child Zentrovue "*" "Textr#2116" >/dev/null
zv_settle
expect_pixel 2 $((H - 2)) 404040 "the pane's background"
echo "ok: the Phase View pane in the Phases room"

# ---- create a phase from the context menu at (200, 150): the view is at the
# reset zoom (pan 0, 72 per unit) with no phases; the centre snaps to
# (2.8, 2.1): box 130..274 x 115..187, selected rim of 4 (2 inside).
create_solve_at 200 150
expect_undo "Create new phase"
expect_pixel 129 125 C80000 "the new phase's selected rim"
expect_pixel 200 105 404040 "above the new phase"
echo "ok: a phase made from the context menu"

# ---- a click on empty space clears the selection (one step)
click 600 400
expect_undo "Clear phase selection"
expect_pixel 129 125 1E1EE0 "the unselected rim in the preference colour (0x818283)"
# ---- a second phase at (500, 150): centre (6.95, 2.1), box 428..572
create_solve_at 500 150
expect_undo "Create new phase"
# ---- wire: the first one's output pin (274, 151) to the second one's input (428, 151)
at 274 151
xdotool mousedown 1; zv_settle
at 350 160
at 429 152
xdotool mouseup 1; zv_settle
expect_undo "Connect to input"
expect_pixel 351 151 000000 "the wire between the phases"
shot
cp "$TMP/shot.png" "$ROOT/build/phaseview-wired.png"
echo "ok: two phases wired by a drag"

# ---- move, resize and lasso
drag() {  # x0 y0 x1 y1
  at "$1" "$2"; xdotool mousedown 1; zv_settle
  at $((($1 + $3) / 2)) $((($2 + $4) / 2))
  at "$3" "$4"; xdotool mouseup 1; zv_settle
}
drag 500 170 536 170  # half a unit right: centre 7.45, box 464..608
expect_undo "Drag phase"
expect_pixel 607 125 C80000 "the moved phase's rim"
drag 608 187 644 205  # the corner: half sizes snap(8.944 - 7.45) = 1.5 and snap(2.847 - 2.1) = 0.75
expect_undo "Change phase size"
expect_pixel 427 140 C80000 "the resized phase's left rim (7.45 - 1.5 units: 428)"
[ "$W" -gt 660 ] || fail "the pane is too narrow for the lasso (${W})"
drag 655 300 60 60
expect_undo "Lasso phases"
expect_pixel 129 125 C80000 "the lassoed first phase's rim"
echo "ok: move, resize and lasso"
# ---- hover tips: the phase's description over its body, the input's label over a pin
at 180 175
at 181 176
tiptext=$(sprobe tip 5 | sed -n 2p) || true
[ "$tiptext" = "Full Solve, subject to enables for various portions" ] || fail "the tip over a phase reads \"$tiptext\""
echo "ok: the tip over a phase"

# ---- select the first and see it in the Phase panel
click 180 170
expect_undo "Select phase"
zv_wait_until "$T" "the Phase panel" sh -c "'$PROBE' text Zentrovue '*' 'Textr#2116' 9>&- | grep -qx Solve"
zv_wait_output "the panel's selector with one phase selected" "Phase1" probe text Zentrovue "*" "Boxer#2119"
echo "ok: the Phase panel shows the selected phase's kind"
# Its parameter table: the solve kind's first switch, "Slow/Sure", a check box.
read -r cx cy cw ch <<<"$(zv_wait_for "the kind's parameter table" probe child Zentrovue "*" "Chekr#10000")"
xdotool mousemove $((cx + 6)) $((cy + ch / 2)); zv_settle
xdotool click 1; zv_settle
expect_undo "Slow/Sure"
echo "ok: a parameter edit in the Phase panel is one undo step named after it"

# ---- Go! from the phase: a double click on its run tab (the root's tab ends
# 10 pixels left of the right edge: 264)
at 258 119
xdotool click --repeat 2 --delay 80 1
if ! dlg wait "Done solving." "$T" >/dev/null; then
  shot
  cp "$TMP/shot.png" "$ROOT/build/phaseview-fail.png"
  fail "the run from the phase did not end with 'Done solving.'"
fi
dlg items "Done solving." 1182 | tail -n +2 >"$TMP/run.txt"
grep -q "^Finished solving, " "$TMP/run.txt" || fail "no 'Finished solving' line from the phase's run"
dlg press "Done solving." 1
zv_wait_until "$T" "the solve dialog to close" sh -c "! '$DLG' wait 'Done solving.' 0 >/dev/null 2>&1"
echo "ok: the phase's run went through the solve dialog"
DOS_TMP="Z:${TMP//\//\\}"
command IDM_FILE_SAVE_AS
probe filename "Zentrovue Save File Name" "$DOS_TMP\\after.zvj" "$T" || fail "no save dialog"
zv_wait_file "$TMP/after.zvj" "the scene to be written"
zv_settle

# ---- copy, paste and delete through the context menu's "Library"
menu_pick() {  # keys... on the empty-space menu
  at 620 500
  xdotool click 3
  probe menu "$T" || fail "no context menu"
  zv_menu_keys "$@"
}
LIB="Down Down Down Down Down Down Down Right"
menu_pick Down Down Down Return  # Select All
expect_undo "Select all phases"
zv_wait_output "the panel's selector with two phases selected" "(2 phases)" probe text Zentrovue "*" "Boxer#2119"
zv_wait_output "the panel's kind text with two phases selected" "" probe text Zentrovue "*" "Textr#2116"
menu_pick $LIB Return  # Copy Phases
zv_wait_file "$ZENTROVUE_USER_FOLDER/phaseclip.xml" "the phase clipboard file"
grep -c "<Phase " "$ZENTROVUE_USER_FOLDER/phaseclip.xml" | grep -qx 2 || fail "the clipboard file does not hold two phases"
menu_pick $LIB Down Return  # Paste Phases
expect_undo "Paste Phases"
shot
cp "$TMP/shot.png" "$ROOT/build/phaseview-pasted.png"
menu_pick $LIB Down Down Return  # Delete Phases: the pasted ones, selected
expect_undo "Delete phase(s)"
echo "ok: copy, paste and delete through the system clipboard"
# ---- keys of the "PhaseView" context reach the view under the pointer
at 620 500
xdotool key ctrl+a; zv_settle
expect_undo "Select all phases"
at 620 500
xdotool key Left; zv_settle
expect_undo "Jog phases"
echo "ok: Ctrl+A and Left arrow in the view"
# ---- Ctrl + middle drag scrubs time: 0.02 frame a pixel with Ctrl held
frame_shown() { probe text Zentrovue "*" "REdit#1067"; }
f0=$(frame_shown) || fail "no frame field"
at 400 500
xdotool keydown ctrl; zv_settle
xdotool mousedown 2; zv_settle
at 500 500
at 650 500
xdotool mouseup 2; zv_settle
xdotool keyup ctrl; zv_settle
zv_expect "the frame after a 250-pixel Ctrl+middle drag from frame $f0" "$(frame_shown)" $((f0 + 5))
echo "ok: Ctrl+middle drag scrubs five frames over 250 pixels"
command IDM_FILE_SAVE_AS
probe filename "Zentrovue Save File Name" "$DOS_TMP\\final.zvj" "$T" || fail "no save dialog"
zv_wait_file "$TMP/final.zvj" "the scene to be written"
zv_settle
zv_gui_close_program
