#!/usr/bin/env bash
# The path-shaping, lock and align phase kinds where the user meets them, in
# the program under its own Xvfb and Wine prefix with real mouse and key
# input, on a generated solvable scene. In the Phases room the Phase View's
# context menu offers them: "Solver" > "Solve" at (200, 150), "Edit" >
# "Linearize Path" at (500, 150) and "Solver" > "Align" at (200, 350); each
# is one undo step "Create new phase", the Phase panel shows its kind's name
# and a hover over it its description, as for "Coordinates" > "Tracker/Tracker
# Distance" at (200, 550), whose store button warns without two selected
# trackers. "Edit" > "Filter Path/Dist/FOV" makes
# a phase whose name follows its switches ("Filter Path"). Each new phase
# takes the selected one as its input, so the solve feeds the Linearize Path
# phase (a black wire pixel midway); a double click on the Linearize Path
# phase's run tab solves the solve first and then the phase, through the
# solve dialog to "Done solving.", its log holding both. Then "Edit" >
# "Animate Path" at (200, 550).
# Screenshots in build/phasekinds-*.png.
#   tests/app/phasekinds.sh     (ZV_PHASEKINDS_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-phasekinds
SPROBE=$BUILD/tests/app/zvstripprobe.exe
zv_gui_need phasekinds "$PROGRAM" "$PROBE" "$DLG" "$SPROBE" "$ENGINE/engine/libzvengine.so" xdotool convert import g++
zv_gui_begin phasekinds "$PREFIX" "${ZV_PHASEKINDS_DISPLAYS:-:551 :552 :553 :554}"
export ZENTROVUE_USER_FOLDER=$TMP/user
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

command IDM_WINDOW_PHASE
R=$(zv_wait_for "the Phase View pane" probe child Zentrovue "*" PhaseView)
read -r X0 Y0 W H <<<"$R"
zv_wait_for "the Phase panel" probe child Zentrovue "*" "Textr#2116" >/dev/null
zv_settle
shot() { zv_settle; import -window root "$TMP/shot.png"; }
undo_tip() { zv_undo_tip; }
expect_undo() {
  local tip
  tip=$(undo_tip) || true
  [ "$tip" = "Undo $1" ] || fail "the undo step is \"$tip\", expected \"Undo $1\""
}
at() { xdotool mousemove $((X0 + $1)) $((Y0 + $2)); zv_settle; }
kind_text() { probe text Zentrovue "*" "Textr#2116"; }
# The context menu at (x, y), then keys: its kind submenus come last in
# category order (Coordinates, Edit, Solver, Stereo, Tracker, ViewShift), each sorted by name.
create_at() {  # x y keys...
  local x=$1 y=$2
  shift 2
  at "$x" "$y"
  xdotool click 3
  probe menu "$T" || fail "no context menu at $x,$y"
  zv_menu_keys "$@"
}
expect_kind() {  # x y kind description
  expect_undo "Create new phase"
  zv_wait_until "$T" "the Phase panel to show $3" sh -c "'$PROBE' text Zentrovue '*' 'Textr#2116' 9>&- | grep -qxF '$3'"
  at $(($1 - 20)) $(($2 + 25))
  at $(($1 - 19)) $(($2 + 26))
  local tip
  tip=$(sprobe tip 5 | sed -n 2p) || true
  [ "$tip" = "$4" ] || fail "the tip over the $3 phase reads \"$tip\""
  echo "ok: $3 from the context menu, in the panel and its tip"
}

# Phases at (200, 150), (500, 150) and (200, 350): boxes 130..274, 428..572
# and 130..274 wide, their pins at mid-height (y 151 for the first row).
create_at 200 150 Up Up Up Up Right Up Up Return  # Solver > Solve (next to last)
expect_kind 200 150 "Solve" "Full Solve, subject to enables for various portions"
create_at 500 150 Up Up Up Up Up Right Down Down Down Down Down Down Down Down Return  # Edit > Linearize Path (ninth of 13)
expect_kind 500 150 "Linearize Path" "Linearize a portion of the path of an object"
create_at 200 350 Up Up Up Up Right Down Down Return  # Solver > Align (third)
expect_kind 200 350 "Align" \
  "Align object, based on tracker and object constraints. Selected object(s) change to 'Refine' mode."
create_at 500 350 Up Up Up Up Up Right Down Down Down Down Return  # Edit > Filter Path/Dist/FOV (fifth)
expect_kind 500 350 "Filter Path" "Filters an object's path, distance from camera, or FOV"
shot
cp "$TMP/shot.png" "$ROOT/build/phasekinds-made.png"

# ---- the solve feeds the Linearize Path phase; run that phase
pixel() { convert "$TMP/shot.png" -format "%[hex:p{$((X0 + $1)),$((Y0 + $2))}]" info: | cut -c1-6 | tr a-f A-F; }
[ "$(pixel 351 151)" = 000000 ] || fail "no wire from the solve to the Linearize Path phase"
# The run tab of a phase that is not the root: its top right corner (572, 115).
at 566 119
xdotool click --repeat 2 --delay 80 1
if ! dlg wait "Done solving." "$T" >/dev/null; then
  shot
  cp "$TMP/shot.png" "$ROOT/build/phasekinds-fail.png"
  fail "the run from the Linearize Path phase did not end with 'Done solving.'"
fi
dlg items "Done solving." 1182 | tail -n +2 >"$TMP/run.txt"
grep -q "^Working on Phase1" "$TMP/run.txt" || fail "the solve phase was not solved first: $(cat "$TMP/run.txt")"
grep -q "^Finished solving, " "$TMP/run.txt" || fail "no 'Finished solving' line from the solve"
grep -q "^Working on Phase2" "$TMP/run.txt" || fail "the Linearize Path phase did not run: $(cat "$TMP/run.txt")"
if grep -q "Linearize Path with no valid positions" "$TMP/run.txt"; then fail "the Linearize Path phase found no positions"; fi
dlg press "Done solving." 1
zv_wait_until "$T" "the solve dialog to close" sh -c "! '$DLG' wait 'Done solving.' 0 >/dev/null 2>&1"
shot
cp "$TMP/shot.png" "$ROOT/build/phasekinds-run.png"
echo "ok: the Linearize Path phase's run solved its input first, through the solve dialog"
# The scaling and placing kinds sort into "Coordinates" (sixth from the end):
# "Tracker/Tracker Distance" is the next to last of its ten.
create_at 200 550 Up Up Up Up Up Up Right Up Up Return
expect_kind 200 550 "Tracker/Tracker Distance" "Scale the scene to achieve a certain tracker to tracker distance"
shot
cp "$TMP/shot.png" "$ROOT/build/phasekinds-coords.png"
# No tracker is selected: its "Store trackers" button (the panel's third row)
# warns in a box titled "Zentrovue" and stores nothing.
read -r BX BY BW BH <<<"$(probe child Zentrovue "*" "Butt#10002")"
xdotool mousemove $((BX + BW / 2)) $((BY + BH / 2)) click 1
msg=$(probe dismiss Zentrovue "$T") || fail "no warning box from the store button"
echo "$msg" | grep -qF "There must be exactly two different trackers selected on the active object, nothing stored." ||
  fail "the store button's warning reads \"$msg\""
echo "ok: the Tracker/Tracker Distance store button warns with no pair selected"
# The hand-animation kinds lead the Edit submenu: "Animate Path" is its third.
create_at 500 550 Up Up Up Up Up Right Down Down Return
expect_kind 500 550 "Animate Path" \
  "Replace the seed or solved camera/object path with hand-animated values, with animated blend transitions."
shot
cp "$TMP/shot.png" "$ROOT/build/phasekinds-anim.png"
DOS_TMP="Z:${TMP//\//\\}"
command IDM_FILE_SAVE_AS
probe filename "Zentrovue Save File Name" "$DOS_TMP\\after.zvj" "$T" || fail "no save dialog"
zv_wait_file "$TMP/after.zvj" "the scene to be written"
zv_settle
zv_gui_close_program
