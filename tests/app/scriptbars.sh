#!/usr/bin/env bash
# User-interface test of script bars with real input, under its own Xvfb and
# Wine prefix: a bar file in the user's script folder names a tool script, a
# vanished exporter and the menu path Edit|Undo. Opening it from the Script
# menu's bar range says "Script not found" for the exporter and shows two
# buttons 30 pixels high, stacked, filling the window; a click on the first
# runs the tool script. The Script Bar Manager's Move Down, Add, Remove,
# Chg. Name and Delete leave the expected file bytes, reopen or rename the open
# bar, and Delete removes the file. Screenshots: build/scriptbars-*.png.
# Leaves no process behind.
#   tests/app/scriptbars.sh    (ZV_XVFB_DISPLAY=N uses display :N)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-scriptbars
zv_gui_need scriptbars "$PROGRAM" "$PROBE" "$DLG" xdotool import convert python3
zv_gui_on_exit() { [ -f "$TMP/shot.png" ] && cp "$TMP/shot.png" "$ROOT/build/scriptbars-last.png" 2>/dev/null || true; }
zv_gui_begin scriptbars "$PREFIX" "${ZV_XVFB_DISPLAY:+:$ZV_XVFB_DISPLAY} :361 :362 :363 :364"

export ZENTROVUE_USER_FOLDER=$TMP/user
SCRIPTS=$ZENTROVUE_USER_FOLDER/scripts
mkdir -p "$SCRIPTS"
printf '//KODRELT Write Marker\n"marker " 6 * 7 "\\n"\n' >"$SCRIPTS/marker.kdv"
BAR=$SCRIPTS/test.tbi
printf '//TOOLBAR Test Bar\n# a comment\n"Mark" "Write Marker"\n"Gone" "Old Export"\n"Undo" "Edit|Undo"\n' >"$BAR"
zv_engine_tool zvprefs
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 9>&- || zv_fail "cannot set the preferences"

# The command id of the tool script "Write Marker": tool scripts are numbered
# from 54000 in title order, the program's shipped ones among them.
MARKER_ID=$((54000 + $(grep -h '^//KODRELT ' "$ROOT"/gui/app/data/scripts/*.kdv | sed 's|^//KODRELT ||' |
  LC_ALL=C awk '$0 < "Write Marker"' | wc -l)))
dlg() { "$DLG" "$@" 9>&-; }
MGR="Script Bar Manager"
shot() { import -window root "$TMP/shot.png"; cp "$TMP/shot.png" "$ROOT/build/scriptbars-$1.png"; }
click() {  # TITLE ID
  local l t r b
  read -r l t r b < <(dlg screenrect "$1" "$2") || zv_fail "no control $2 in \"$1\""
  xdotool mousemove $(((l + r) / 2)) $(((t + b) / 2)) click 1
}
# Clicks row N of a list box (rows 13 pixels high at normal DPI).
click_row() {  # TITLE ID N
  local l t r b
  read -r l t r b < <(dlg screenrect "$1" "$2") || zv_fail "no list $2 in \"$1\""
  xdotool mousemove $((l + 30)) $((t + 7 + 13 * $3)) click 1
}
bytes() { zv_wait_until "$ZV_GUI_TIMEOUT" "$1" sh -c "[ \"\$(cat '$BAR' 2>/dev/null)\" = \"\$0\" ]" "$2"; echo "ok: $1"; }
# The bar's buttons: "label top height width" per line, top to bottom.
buttons() {  # TITLE
  dlg children "$1" | awk '$2 == "Butt" { t = $0; sub(/.*\[/, "", t); sub(/\]$/, "", t); print t, $4, $6 - $4, $5 - $3 }' | sort -k2 -n
}
name_as() {  # TEXT: answers the name dialog
  dlg wait "Set Name" "$ZV_GUI_TIMEOUT" || zv_fail "no name dialog"
  dlg settext "Set Name" 1354 "$1" || zv_fail "cannot type the name"
  click "Set Name" 1
  dlg gone "Set Name" "$ZV_GUI_TIMEOUT" || zv_fail "the name dialog stays"
}

zv_program_open "*"

# ---- the bar from the Script menu's bar range
zv_command IDM_SCRIPT_BAR_FIRST
zv_expect "the vanished exporter's box" "$(dlg box "Script not found" "$ZV_GUI_TIMEOUT" ok)" "Old Export"
dlg wait "Test Bar" "$ZV_GUI_TIMEOUT" || zv_fail "no bar window"
zv_settle
read -r _ _ CW CH < <(dlg children "Test Bar" | awk '$2 == "Butt" { print $3, $4, $5, $6 }' | sort -k2 -n | tail -1)
zv_expect "the bar's buttons" "$(buttons "Test Bar")" "Mark 0 30 $CW
Undo 30 30 $CW"
read -r L T R B < <(dlg rect "Test Bar")
shot bar
# The two buttons fill the client area: the bottom button ends at the window's lower frame.
python3 - "$TMP/shot.png" "$L" "$T" "$R" "$B" <<'PY' || zv_fail "the bar's screenshot does not show two framed buttons"
import subprocess, sys
png, l, t, r, b = sys.argv[1], *map(int, sys.argv[2:])
w, h = r - l, b - t
raw = subprocess.run(["convert", png, "-crop", "%dx%d+%d+%d" % (w, h, l, t), "+repage", "-depth", "8", "rgb:-"],
                     capture_output=True, check=True).stdout
col = w // 2
rows = [raw[3 * (y * w + col): 3 * (y * w + col) + 3] for y in range(h)]
# Text in each button: dark pixels somewhere in each 30-pixel band above the bottom frame.
def dark_in(y0, y1):
    return any(sum(raw[3 * (y * w + x): 3 * (y * w + x) + 3]) < 200 for y in range(y0, y1) for x in range(4, w - 4))
bottom = h - 1
while bottom > 0 and len(set(rows[bottom])) == 1 and rows[bottom] == rows[bottom - 1]: bottom -= 1
assert dark_in(bottom - 58, bottom - 32) and dark_in(bottom - 28, bottom - 2), "no text in the buttons"
PY
echo "ok: the bar's window shows its two buttons"
click "Test Bar" "$MARKER_ID"
zv_wait_until "$ZV_GUI_TIMEOUT" "the tool script's output" grep -q "marker 42" "$ZENTROVUE_USER_FOLDER/script_output.txt"
echo "ok: the bar's button runs its script"

# ---- the manager (its buttons get their own mouse messages: after a box Wine
# drops real clicks on a modeless window that was there before it)
zv_command IDM_SCRIPT_MANAGER
dlg wait "$MGR" "$ZV_GUI_TIMEOUT" || zv_fail "no manager"
zv_settle
zv_expect "the bar list" "$(dlg items "$MGR" 1900)" "sel 0
Test Bar"
zv_expect "the bar's file" "$(dlg text "$MGR" 1901)" "$BAR"
zv_expect "the button list" "$(dlg items "$MGR" 1906)" "sel -1
Mark
Gone
Undo"
shot manager
# Move Down of the first button.
dlg select "$MGR" 1906 "Mark" || zv_fail "no row Mark"
zv_settle
zv_expect "the chosen button's command" "$(dlg text "$MGR" 1911)" "$SCRIPTS/marker.kdv"
dlg press "$MGR" 1908 || zv_fail "no button 1908"
bytes "Move Down's file" '//TOOLBAR Test Bar
"Gone" "Old Export"
"Mark" "Write Marker"
"Undo" "Edit|Undo"'
zv_expect "the box of the reopened bar" "$(dlg box "Script not found" "$ZV_GUI_TIMEOUT" ok)" "Old Export"
dlg wait "Test Bar" "$ZV_GUI_TIMEOUT" || zv_fail "the bar was not reopened"
dlg gone "Script not found" "$ZV_GUI_TIMEOUT" || zv_fail "the box stays"
dlg idle "$MGR"
# Remove the vanished exporter's button.
dlg select "$MGR" 1906 "Gone" || zv_fail "no row Gone"
zv_settle
dlg press "$MGR" 1909 || zv_fail "no button 1909"
bytes "Remove's file" '//TOOLBAR Test Bar
"Mark" "Write Marker"
"Undo" "Edit|Undo"'
# Add Edit|Redo: the name proposed is the path after its first "|".
dlg select "$MGR" 1910 "Menu- Edit|Redo" || zv_fail "no Edit|Redo in the command list"
dlg press "$MGR" 1912 || zv_fail "no button 1912"
dlg wait "Set Name" "$ZV_GUI_TIMEOUT" || zv_fail "no name dialog for Add"
zv_expect "the proposed label" "$(dlg text "Set Name" 1354)" "Redo"
name_as "Again"
bytes "Add's file" '//TOOLBAR Test Bar
"Mark" "Write Marker"
"Undo" "Edit|Undo"
"Again" "Edit|Redo"'
zv_wait_until "$ZV_GUI_TIMEOUT" "the reopened bar's three buttons" sh -c "[ \$('$DLG' children 'Test Bar' 9>&- | grep -c ' Butt ') = 3 ]"
# Chg. Name renames the open window.
dlg press "$MGR" 1905 || zv_fail "no button 1905"
name_as "Renamed Bar"
bytes "Chg. Name's file" '//TOOLBAR Renamed Bar
"Mark" "Write Marker"
"Undo" "Edit|Undo"
"Again" "Edit|Redo"'
dlg wait "Renamed Bar" "$ZV_GUI_TIMEOUT" || zv_fail "the open bar kept its caption"
echo "ok: the open bar took the new name"
# Delete asks, then removes the file.
dlg press "$MGR" 1904 || zv_fail "no button 1904"
zv_expect "the delete question" "$(dlg box Zentrovue "$ZV_GUI_TIMEOUT" ok)" \
  "Do you wish to permanently delete this script toolbar (file)?"
zv_wait_until "$ZV_GUI_TIMEOUT" "the bar's file to go" sh -c "[ ! -e '$BAR' ]"
zv_expect "the bar list after Delete" "$(dlg items "$MGR" 1900)" "sel -1"
shot deleted
zv_gui_close_program
echo "scriptbars: all checks passed"
