#!/usr/bin/env bash
# The Shot menu's lens-grid commands, under their own Xvfb and Wine prefix, on a
# 1280 x 720 image of a 16 x 9 grid of dots opened with File > New:
#   Create Lens Grid Trackers, answered "grid of dots", makes one tracker per
#   dot in one undo step "Create lens grid trackers";
#   Process Lens Grid, answered one-pass, higher-order and centre, asks the
#   preset's name (the image's) and file, writes the lens preset there and
#   reports the remaining error, under 0.5 hpix on the flat, undistorted grid;
#   run again on the saved scene (the name proposed is the scene's), Cancel in
#   the progress dialog (a real click; a test door holds the job at its start
#   until the click lands) ends the job, closes the dialog, writes no preset,
#   adds no undo step and leaves the saved scene byte for byte as it was.
# Leaves no process behind.
#   tests/app/lensgrid.sh     (ZV_LENSGRID_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-lensgrid
zv_gui_need lensgrid "$PROGRAM" "$PROBE" "$DLG" "$ENGINE/engine/libzvengine.so" xdotool convert
zv_gui_begin lensgrid "$PREFIX" "${ZV_LENSGRID_DISPLAYS:-:271 :272 :273 :274}"
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_MENU_DUMP=$TMP/menu.txt
# The second progress job (the second analysis) waits at its start until its
# Cancel is pressed.
export ZENTROVUE_TEST_DOORS=1 ZENTROVUE_HOLD_JOB=2
DOS_TMP="Z:${TMP//\//\\}"
CAPTION="Zentrovue Lens Grid Analysis"
PROGRESS="Lens Grid Analysis in progress..."

probe() { "$PROBE" "$@" 9>&-; }
dlg() { "$DLG" "$@" 9>&-; }
# Answers the next message box titled TITLE and checks its text starts with TEXT.
answer() {  # TITLE ANSWER TEXT
  local got
  got=$(dlg box "$1" "$ZV_GUI_TIMEOUT" "$2") || zv_fail "no box titled \"$1\" (for \"$3\")"
  case "$got" in "$3"*) ;; *) zv_fail "box \"$1\" says \"$got\", wanted \"$3...\"" ;; esac
}
undo_is() {  # NAME
  rm -f "$ZENTROVUE_MENU_DUMP"
  probe initmenu Zentrovue "*" || return 1
  [ -s "$ZENTROVUE_MENU_DUMP" ] && grep -q "Undo $1" "$ZENTROVUE_MENU_DUMP"
}

zv_engine_tool zvprefs
mkdir -p "$ZENTROVUE_USER_FOLDER" "$TMP/plates"
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 9>&- || zv_fail "cannot turn auto-save off"
zv_dot_grid "$TMP/plates/grid.0001.png"

zv_program_open "*"

zv_command IDM_FILE_NEW
probe filename "Select Image File" "$DOS_TMP\\plates\\grid.0001.png" "$ZV_GUI_TIMEOUT" ||
  zv_fail "no file dialog for the new scene's image"
SIMPLE="$TMP/plates/grid.0001.png Simplified Settings (1 Frames)"
dlg wait "$SIMPLE" "$ZV_GUI_TIMEOUT" || zv_fail "no simplified dialog titled \"$SIMPLE\""
dlg notify "$SIMPLE" 1 0
dlg gone "$SIMPLE" "$ZV_GUI_TIMEOUT" || zv_fail "OK left the shot dialog open"
zv_settle

# ---- Create Lens Grid Trackers
zv_command IDM_SHOT_GRIDTRACK
answer "Create Lens Grid Trackers" no "Is this a checkerboard(YES) or a grid of dots(NO)?"
zv_wait_until "$ZV_GUI_TIMEOUT" "Edit > Undo Create lens grid trackers" undo_is "Create lens grid trackers"
echo "ok: Create Lens Grid Trackers is one undo step"

# The saved scene's bytes (out of its gzip stream) with its save times blanked:
# each save stamps its own time.
scene_bytes() { /usr/bin/python3 -c '
import gzip, re, sys
data = gzip.open(sys.argv[1], "rb").read()
sys.stdout.buffer.write(re.sub(rb"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d", b"YYYY-MM-DDTHH:MM:SS", data))' "$1" 9>&-; }
no_box() { [ "$(probe count "#32770" "$CAPTION")" = 0 ]; }

# ---- Process Lens Grid
zv_command IDM_SHOT_LENSGRID
answer "$CAPTION" no "Do you want to use the two-pass workflow"
answer "$CAPTION" yes "Do you want to use higher-order fitting"
answer "$CAPTION" yes "Calculate center of the lens?"
dlg wait "Set Name" "$ZV_GUI_TIMEOUT" || zv_fail "no name dialog for the lens preset"
zv_expect_text "the preset's name proposed from the image" "Set Name" 1354 "grid.0001"
dlg settext "Set Name" 1354 "dots"
dlg notify "Set Name" 1 0
probe filename "Save Lens Preset File" "$DOS_TMP\\dots.lni" "$ZV_GUI_TIMEOUT" || zv_fail "no save dialog for the lens preset"
report=$(dlg box "$CAPTION" 120 ok) || zv_fail "no report box after Process Lens Grid"
echo "report: $report"
err=$(sed -n 's/^Remaining prediction error \([0-9.eE+-]*\) hpix.*/\1/p' <<<"$report")
[ -n "$err" ] || zv_fail "the report is not the result's: \"$report\""
awk -v e="$err" 'BEGIN { exit !(e < 0.5) }' || zv_fail "remaining error $err hpix on a flat, undistorted grid"
echo "ok: Process Lens Grid reports $err hpix"
[ -s "$TMP/dots.lni" ] || zv_fail "no lens preset written to dots.lni"
head -c 200 "$TMP/dots.lni" | grep -q "dots" || zv_fail "the preset does not carry its title: $(head -c 200 "$TMP/dots.lni")"
echo "ok: the lens preset is written with its title"
zv_wait_until "$ZV_GUI_TIMEOUT" "Edit > Undo Process Lens Grid" undo_is "Process Lens Grid"
echo "ok: Process Lens Grid is one undo step"

# ---- Cancel in the progress dialog
zv_command IDM_FILE_SAVE_AS
probe filename "Zentrovue Save File Name" "$DOS_TMP\\chart.zvj" "$ZV_GUI_TIMEOUT" || zv_fail "no save dialog for the scene"
zv_wait_until "$ZV_GUI_TIMEOUT" "the saved scene" test -s "$TMP/chart.zvj"
zv_settle
scene_bytes "$TMP/chart.zvj" >"$TMP/before.bytes"
STAMP=$(zv_stamp "$TMP/chart.zvj")
zv_command IDM_SHOT_LENSGRID
answer "$CAPTION" no "Do you want to use the two-pass workflow"
answer "$CAPTION" yes "Do you want to use higher-order fitting"
answer "$CAPTION" yes "Calculate center of the lens?"
dlg wait "Set Name" "$ZV_GUI_TIMEOUT" || zv_fail "no name dialog for the lens preset"
zv_expect_text "the preset's name proposed from the scene's file" "Set Name" 1354 "chart"
dlg settext "Set Name" 1354 "cancelled"
dlg notify "Set Name" 1 0
probe filename "Save Lens Preset File" "$DOS_TMP\\cancelled.lni" "$ZV_GUI_TIMEOUT" ||
  zv_fail "no save dialog for the lens preset"
dlg wait "$PROGRESS" "$ZV_GUI_TIMEOUT" || zv_fail "no progress dialog \"$PROGRESS\""
read -r BX BY BW BH < <(probe child "#32770" "$PROGRESS" "Button#2") || zv_fail "no Cancel button in the progress dialog"
zv_wait_output "the Cancel button's text" "Cancel" probe text "#32770" "$PROGRESS" "Button#2"
xdotool mousemove $((BX + BW / 2)) $((BY + BH / 2)) 9>&-
zv_settle
xdotool click 1 9>&-
dlg gone "$PROGRESS" "$ZV_GUI_TIMEOUT" || zv_fail "Cancel left the progress dialog open"
echo "ok: Cancel closes the progress dialog"
zv_quiet probe idle Zentrovue "*" "$ZV_GUI_TIMEOUT" || true
no_box || zv_fail "the cancelled job reported: $(dlg box "$CAPTION" 5 ok)"
[ ! -e "$TMP/cancelled.lni" ] || zv_fail "the cancelled job wrote its lens preset"
zv_wait_tick "$TMP/chart.zvj"
zv_command IDM_FILE_SAVE
zv_wait_changed "$TMP/chart.zvj" "$STAMP" "the scene to be saved again"
zv_settle
scene_bytes "$TMP/chart.zvj" >"$TMP/after.bytes"
if ! cmp -s "$TMP/before.bytes" "$TMP/after.bytes"; then
  cp "$TMP/before.bytes" "$ROOT/build/lensgrid-before.bytes"; cp "$TMP/after.bytes" "$ROOT/build/lensgrid-after.bytes"
  zv_fail "the cancelled job changed the scene ($(cmp "$TMP/before.bytes" "$TMP/after.bytes" | head -1))"
fi
echo "ok: the cancelled job leaves the scene as it was ($(stat -c %s "$TMP/after.bytes") bytes alike but the save times) and writes no preset"
# One undo takes back the full run: the cancelled one left no step of its own.
undo_is "Process Lens Grid" || zv_fail "the undo step after the cancel: $(grep Undo "$ZENTROVUE_MENU_DUMP")"
zv_command IDM_EDIT_UNDO
zv_wait_until "$ZV_GUI_TIMEOUT" "Edit > Undo Create lens grid trackers after one undo" undo_is "Create lens grid trackers"
echo "ok: the cancelled job adds no undo step"

zv_gui_close_unsaved "*"
echo "lensgrid: all checks passed"
