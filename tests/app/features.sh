#!/usr/bin/env bash
# The Features panel from the program, under its own Xvfb and Wine prefix: a
# generated 300-frame textured sequence opened with File > New, the panel
# shown, "Blips all frames" clicked with the real mouse and the Computing
# Blips dialog photographed while it runs, then "Peel All" clicked: the blip
# lists and trackers of the saved scene equal a headless engine run on the
# same shot, field by field. A second run, after "Clear all blips", stopped
# from its Stop button keeps the frames it finished and undoes in one step.
# The Advanced Feature Control dialog: its sixteen classic rows, a drag of
# "Minimum Track Length" from 12 to 20 as one undo step, and its position and
# "Auto Re-blip" kept over closing and reopening. Screenshots of the panel and
# the dialogs are kept in build/. Leaves no process behind.
#   tests/app/features.sh   (ZV_FEATURES_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-features
zv_gui_need features "$PROGRAM" "$PROBE" "$DLG" "$ENGINE/engine/libzvengine.so" xdotool convert import
zv_gui_begin features "$PREFIX" "${ZV_FEATURES_DISPLAYS:-:271 :272 :273 :274}"
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_MENU_DUMP=$TMP/menu.txt
DOS_TMP="Z:${TMP//\//\\}"
W=${ZV_FEATURES_W:-1920} H=${ZV_FEATURES_H:-1080} FRAMES=300 DX=1.25 DY=-0.75
RUN_TIMEOUT=${ZV_FEATURES_TIMEOUT:-600}
KEEP=$ROOT/build/features

probe() { "$PROBE" "$@" 9>&-; }
dlg() { "$DLG" "$@" 9>&-; }
feat() { "$TMP/zvfeatures" "$@" 9>&-; }
screen() { import -window root "$TMP/shot.png" 9>&-; }
# Crops the last screenshot to X Y W H into build/features-NAME.png.
keep() {  # NAME X Y W H
  convert "$TMP/shot.png" -crop "${4}x${5}+${2}+${3}" +repage "$KEEP-$1.png" 9>&- || fail "cannot crop $1"
}
# Distinct colours in a kept picture: a drawn panel has text and frames.
colours() { convert "$KEEP-$1.png" -format '%k' info: 9>&-; }
button() {  # ID: its screen rectangle "x y w h"
  probe child Zentrovue "*" "Butt#$1" || fail "no button $1"
}
click_button() {  # ID [DX]: at the middle, or DX pixels right of it
  local x y w h
  read -r x y w h < <(button "$1")
  xdotool mousemove $((x + w / 2 + ${2:-0})) $((y + h / 2)) click 1
}
undo_is() {  # LABEL: the Edit menu offers to undo it
  rm -f "$ZENTROVUE_MENU_DUMP"
  probe initmenu Zentrovue "*" || return 1
  [ -s "$ZENTROVUE_MENU_DUMP" ] && grep -q "Undo $1" "$ZENTROVUE_MENU_DUMP"
}
save_as() {  # FILE (in $TMP)
  rm -f "$TMP/$1"
  zv_command IDM_FILE_SAVE_AS
  probe filename "Zentrovue Save File Name" "$DOS_TMP\\$1" "$ZV_GUI_TIMEOUT" || fail "no save dialog for $1"
  zv_wait_until "$ZV_GUI_TIMEOUT" "the saved scene $1" test -s "$TMP/$1"
  zv_settle
}

zv_engine_tool zvprefs
# Optimised: it renders the 300 HD frames.
zv_engine_tool zvfeatures support/seqgen.cpp -O2 -lpng -pthread
mkdir -p "$ZENTROVUE_USER_FOLDER" "$TMP/plates"
# No workers and no reader threads, and HD frames: the runs last long enough
# to be seen and stopped.
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 threads=0 rdrthread=0 9>&- || fail "cannot write the preferences"
feat write "$TMP/plates" $W $H $FRAMES $DX $DY || fail "cannot write the plate"
[ -s "$TMP/plates/plate.$(printf %04d $FRAMES).png" ] || fail "the plate's last frame is missing"

zv_program_open "*"
zv_command IDM_FILE_NEW
probe filename "Select Image File" "$DOS_TMP\\plates\\plate.0001.png" "$ZV_GUI_TIMEOUT" ||
  fail "no file dialog for the new scene's image"
SIMPLE="$TMP/plates/plate.0001.png Simplified Settings ($FRAMES Frames)"
# With no reader threads and 300 HD frames the dialog is slow to come: beside
# the sanitizer builds it has taken over a minute.
dlg wait "$SIMPLE" $((4 * ZV_GUI_TIMEOUT)) || fail "no simplified dialog titled \"$SIMPLE\" in $((4 * ZV_GUI_TIMEOUT)) s"
dlg notify "$SIMPLE" 1 0
dlg gone "$SIMPLE" "$ZV_GUI_TIMEOUT" || fail "OK left the shot dialog open"
zv_settle
echo "ok: File > New made a scene on the $FRAMES-frame plate"

# ---- the panel
zv_command IDM_WINDOW_FEATURE
zv_wait_until "$ZV_GUI_TIMEOUT" "the Features panel" probe child Zentrovue "*" "Butt#$(zv_cmd IDC_FEAT_BLIPS_ALL_FRAMES)"
zv_settle
# The display settings area made its five rows (ids from 10000).
for id in 10000 10001 10004; do
  probe child Zentrovue "*" "Chekr#$id" >/dev/null || fail "no display setting check box $id"
done
read -r lx ly lw lh < <(probe child Zentrovue "*" "Boxer#1325") || fail "no motion list"
read -r ax ay aw ah < <(probe child Zentrovue "*" "GUIArea#2109") || fail "no display area"
screen
keep panel $((lx - 12)) $((ly - 12)) $((lw + 24)) $((ay + ah - ly + 24))
[ "$(colours panel)" -ge 8 ] || fail "the panel's screenshot is nearly blank"
echo "ok: the Features panel is shown (build/features-panel.png)"
save_as before.zvj
# The engine's own run on the same scene, beside the program's.
HEADLESS_PID=
zv_gui_on_exit() { zv_end_child "$HEADLESS_PID"; }
"$TMP/zvfeatures" headless "$TMP/before.zvj" "$TMP/headless.zvj" >"$TMP/headless.log" 2>&1 9>&- &
HEADLESS_PID=$!

# ---- Blips all frames, under the Computing Blips dialog
click_button "$(zv_cmd IDC_FEAT_BLIPS_ALL_FRAMES)"
t0=$SECONDS
dlg wait "Computing Blips" "$ZV_GUI_TIMEOUT" || fail "no Computing Blips dialog"
progress_shown() { ZV_GUI_TIMEOUT=2 dlg text "Computing Blips" 1298 | grep -q "^Frame [0-9]*f"; }
# The text comes with the dialog's 2-second timer; a run that ends before it fails here.
progress_or_gone() { progress_shown || ! ZV_GUI_TIMEOUT=1 dlg rect "Computing Blips" >/dev/null 2>&1; }
zv_wait_until "$RUN_TIMEOUT" "the dialog's progress text" progress_or_gone
progress_shown || fail "the run ended before the dialog showed its progress"
text=$(dlg text "Computing Blips" 1298 | tr '\r' '|')
read -r x0 y0 x1 y1 < <(dlg rect "Computing Blips") || fail "the dialog went before its screenshot"
screen
keep run $x0 $y0 $((x1 - x0)) $((y1 - y0))
[[ $text =~ ^Frame\ [0-9]+f\|\|[0-9]+\ of\ $FRAMES\ \([0-9]+\.[0-9]%\)$ ]] || fail "progress text \"$text\""
echo "ok: the Computing Blips dialog shows \"$text\" (build/features-run.png)"
zv_wait_until "$RUN_TIMEOUT" "the blip run to finish (Edit > Undo Find Blips)" undo_is "Find Blips"
echo "ok: the blip run finished in $((SECONDS - t0)) s"

click_button "$(zv_cmd IDC_FEAT_PEEL_ALL)"
zv_wait_until "$RUN_TIMEOUT" "Peel All to finish (Edit > Undo Peel All)" undo_is "Peel All"
save_as gui.zvj
wait "$HEADLESS_PID" || { cat "$TMP/headless.log" >&2; fail "the headless run failed"; }
HEADLESS_PID=
figures=$(feat compare "$TMP/gui.zvj" "$TMP/headless.zvj") || fail "the program's blips and trackers differ from the engine's: $figures"
echo "ok: equal to the headless run: $figures"

# ---- a second run, stopped
click_button "$(zv_cmd IDC_FEAT_CLEAR_ALL_BLIPS)"
zv_wait_until "$ZV_GUI_TIMEOUT" "Clear all blips (Edit > Undo Clear all blips)" undo_is "Clear all blips"
click_button "$(zv_cmd IDC_FEAT_BLIPS_ALL_FRAMES)"
dlg wait "Computing Blips" "$ZV_GUI_TIMEOUT" || fail "no Computing Blips dialog for the second run"
read -r sx sy sw sh < <(probe child "#32770" "Computing Blips" "Button#2") ||
  fail "the second run ended before it could be stopped"
xdotool mousemove $((sx + sw / 2)) $((sy + sh / 2)) click 1
zv_wait_until "$RUN_TIMEOUT" "the stopped run to end" undo_is "Find Blips"
save_as stopped.zvj
read -r _ stopped_frames _ < <(feat count "$TMP/stopped.zvj") || fail "cannot count the stopped run"
[ "$stopped_frames" -gt 0 ] && [ "$stopped_frames" -lt "$FRAMES" ] ||
  fail "the stopped run has blips on $stopped_frames frames"
echo "ok: the stopped run kept $stopped_frames finished frames"
zv_command IDM_EDIT_UNDO
zv_wait_until "$ZV_GUI_TIMEOUT" "the undo of the stopped run" undo_is "Clear all blips"
save_as undone.zvj
read -r _ undone_frames _ < <(feat count "$TMP/undone.zvj") || fail "cannot count after the undo"
zv_expect "one undo takes the stopped run's frames away" "$undone_frames" 0

# ---- the Advanced Feature Control dialog
ADV="Advanced Feature Control"
click_button "$(zv_cmd IDC_FEAT_ADVANCED)"
dlg wait "$ADV" "$ZV_GUI_TIMEOUT" || fail "no $ADV dialog"
rows=$(dlg children "$ADV" | awk '$1 >= 10000 && $1 < 10100' | wc -l)
zv_expect "the classic detector's settings rows" "$rows" 16
dlg check "$ADV" 1233 1
zv_expect_text -checked "Auto Re-blip checked" "$ADV" 1233 1
# The drag is the first change after the undo above: the program asks about
# undo branching first, and the question is answered while the drag waits.
dlg spindrag "$ADV" 1262 32 end &
DRAGPID=$!
dlg box Zentrovue "$ZV_GUI_TIMEOUT" yes >/dev/null || true
wait "$DRAGPID" || fail "cannot drag Minimum Track Length"
zv_wait_until "$ZV_GUI_TIMEOUT" "the drag's undo step" undo_is "Blip minimum track length"
read -r x0 y0 x1 y1 < <(dlg rect "$ADV")
screen
keep advanced $x0 $y0 $((x1 - x0)) $((y1 - y0))
[ "$(colours advanced)" -ge 8 ] || fail "the dialog's screenshot is nearly blank"
echo "ok: the $ADV dialog (build/features-advanced.png)"
# Moved by its caption with the real mouse, off the panel's buttons (it opens
# over them), closed, reopened.
xdotool mousemove $((x0 + 60)) $((y0 + 10)) mousedown 1 mousemove $((x0 + 460)) $((y0 + 50)) mouseup 1
# Moved, and no later part of the drag still to come.
moved_on() { zv_steady dlg rect "$ADV" && read -r m0 n0 m1 n1 <<<"$ZV_OUT" && [ "$m0 $n0" != "$x0 $y0" ]; }
zv_poll "$ZV_GUI_TIMEOUT" moved_on || fail "the dialog did not move (waited ${ZV_GUI_TIMEOUT}s)"
click_button "$(zv_cmd IDC_FEAT_ADVANCED)"
dlg gone "$ADV" "$ZV_GUI_TIMEOUT" || fail "Advanced did not close the dialog"
# Away from the first click: two quick clicks on one spot are a double click.
click_button "$(zv_cmd IDC_FEAT_ADVANCED)" 20
dlg wait "$ADV" "$ZV_GUI_TIMEOUT" || fail "the dialog did not open again"
place() { dlg rect "$ADV" | cut -d' ' -f1,2; }
zv_wait_output "the reopened dialog's position" "$m0 $n0" place
zv_expect_text -checked "Auto Re-blip kept" "$ADV" 1233 1
# The dialog's changes are saved, so closing asks nothing.
save_as advanced.zvj

zv_gui_close_program
echo "features: all checks passed"
