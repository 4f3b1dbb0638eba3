#!/usr/bin/env bash
# User-interface test of multi-export with real input, under its own Xvfb and
# Wine prefix: two exporters in the user's script folder and an export folder
# in the preferences. Configure Multi-export (dialog 214) adds both exporters
# from its drop-down list, a double-click gives the second the suffix "_cam",
# the Delete key removes an extra entry; Export Multiple then writes
# Unnamed.txt and Unnamed_cam.csv into the export folder and logs "Ran 2
# exporters". Screenshot: build/multiexport-dialog.png. Leaves no process behind.
#   tests/app/multiexport.sh    (ZV_XVFB_DISPLAY=N uses display :N)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-multiexport
zv_gui_need multiexport "$PROGRAM" "$PROBE" "$DLG" xdotool import
zv_gui_begin multiexport "$PREFIX" "${ZV_XVFB_DISPLAY:+:$ZV_XVFB_DISPLAY} :371 :372 :373 :374"

export ZENTROVUE_USER_FOLDER=$TMP/user
SCRIPTS=$ZENTROVUE_USER_FOLDER/scripts
OUT=$TMP/exports
mkdir -p "$SCRIPTS" "$OUT"
printf '//KODRELX .txt Text Export\ntext\n' >"$SCRIPTS/txtexp.kdv"
printf '//KODRELX .csv CSV Export\ncsv\n' >"$SCRIPTS/csvexp.kdv"
zv_engine_tool zvprefs
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 "folders.5=$OUT" 9>&- || zv_fail "cannot set the preferences"

dlg() { "$DLG" "$@" 9>&-; }
T="Multiple Export Preference Configuration"
rows() { dlg items "$T" 2122 | tail -n +2; }
# Picks a row of the drop-down list with the mouse: open it, click the row.
pick() {  # TEXT
  local l t r b n
  read -r l t r b < <(dlg screenrect "$T" 2123) || zv_fail "no drop-down list"
  n=$(dlg items "$T" 2123 | tail -n +2 | grep -nxF "$1" | cut -d: -f1) || zv_fail "no row \"$1\""
  xdotool mousemove $(((l + r) / 2)) $(((t + b) / 2)) click 1
  zv_settle
  xdotool mousemove $(((l + r) / 2)) $((b + 8 + 13 * (n - 1))) click 1
  zv_settle
}

zv_program_open "*"
zv_command IDM_EXPORT_MULTICONFIG
dlg wait "$T" "$ZV_GUI_TIMEOUT" || zv_fail "no dialog 214"
zv_settle
# Every exporter, then the last row, chosen.
ITEMS=$(dlg items "$T" 2123)
for want in "CSV Export" "Text Export"; do grep -qxF "$want" <<<"$ITEMS" || zv_fail "no \"$want\" in the drop-down list"; done
N=$(($(wc -l <<<"$ITEMS") - 1))
zv_expect "the drop-down list's last row, chosen" "$(head -1 <<<"$ITEMS") $(tail -1 <<<"$ITEMS")" \
  "sel $((N - 1)) Add exporters by selecting them here"
pick "Text Export"
pick "CSV Export"
pick "Text Export"
zv_expect "the list after three picks" "$(rows)" "Text Export
CSV Export
Text Export"
# The Delete key on the third entry.
read -r l t r b < <(dlg screenrect "$T" 2122)
xdotool mousemove $((l + 30)) $((t + 7 + 26)) click 1
zv_settle
xdotool key Delete
zv_settle
zv_expect "the list after Delete" "$(rows)" "Text Export
CSV Export"
# A double-click on the second gives it a suffix.
xdotool mousemove $((l + 30)) $((t + 7 + 13)) click --repeat 2 --delay 80 1
dlg wait "Set Name" "$ZV_GUI_TIMEOUT" || zv_fail "no name dialog"
dlg settext "Set Name" 1354 "_cam"
read -r nl nt nr nb < <(dlg screenrect "Set Name" 1)
xdotool mousemove $(((nl + nr) / 2)) $(((nt + nb) / 2)) click 1
dlg gone "Set Name" "$ZV_GUI_TIMEOUT" || zv_fail "the name dialog stays"
zv_expect "the list after the suffix" "$(rows)" "Text Export
CSV Export; _cam"
import -window root "$TMP/shot.png" && cp "$TMP/shot.png" "$ROOT/build/multiexport-dialog.png"
read -r ol ot or ob < <(dlg screenrect "$T" 1)
xdotool mousemove $(((ol + or) / 2)) $(((ot + ob) / 2)) click 1
dlg gone "$T" "$ZV_GUI_TIMEOUT" || zv_fail "OK left the dialog open"

zv_command IDM_EXPORT_MULTIPLE
zv_wait_file "$OUT/Unnamed.txt" "the first exporter's file"
zv_wait_file "$OUT/Unnamed_cam.csv" "the second exporter's file"
zv_expect "the first file" "$(cat "$OUT/Unnamed.txt")" "text"
zv_expect "the second file" "$(cat "$OUT/Unnamed_cam.csv")" "csv"
zv_wait_until "$ZV_GUI_TIMEOUT" "the run's log line" grep -q "Ran 2 exporters: Text Export; CSV Export; " \
  "$ZENTROVUE_USER_FOLDER/Zentrovue_error_log.txt"
echo "ok: Export Multiple wrote each exporter's file"
zv_gui_close_unsaved
echo "multiexport: all checks passed"
