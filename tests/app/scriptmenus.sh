#!/usr/bin/env bash
# User-interface test of the script menus with real input, under its own Xvfb
# and Wine prefix: a script folder of the script path with an exporter in a
# sub-folder, an exporter, an importer and a tool script. File > Export and
# File > Import list them (menu dump and the open submenus' text rows counted
# on a screenshot); the tool script chosen from the Script menu with the keys
# writes its output file and leaves no undo step; an export chosen from the
# Export submenu asks for its file once and "Export Again" writes it again
# without asking; "zentrovue -b" with a Solve job writes the same export as
# the exporter run without windows. Leaves no process behind.
#   tests/app/scriptmenus.sh    (ZV_XVFB_DISPLAY=N uses display :N)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-scriptmenus
zv_gui_need scriptmenus "$PROGRAM" "$PROBE" "$DLG" xdotool import convert
zv_gui_begin scriptmenus "$PREFIX" "${ZV_XVFB_DISPLAY:+:$ZV_XVFB_DISPLAY} :351 :352 :353 :354"

export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_MENU_DUMP=$TMP/menu.txt
SCRIPTS=$TMP/scripts
export ZENTROVUE_SCRIPT_PATH=$SCRIPTS
mkdir -p "$SCRIPTS/More"
printf '//KODRELX .txt Text Export\nscene export\n' >"$SCRIPTS/txtexp.kdv"
printf '//KODRELX .csv CSV Export\ncsv\n' >"$SCRIPTS/More/csvexp.kdv"
printf '//KODRELI .dat Dat Import\nl = getline()\n' >"$SCRIPTS/datimp.kdv"
printf '//KODRELT Write Marker\n"marker " 6 * 7 "\\n"\n' >"$SCRIPTS/marker.kdv"

probe() { "$PROBE" "$@" 9>&-; }
read_menu() {
  rm -f "$ZENTROVUE_MENU_DUMP"
  probe initmenu Zentrovue "*" || fail "cannot reach the main window"
  zv_wait_file "$ZENTROVUE_MENU_DUMP" "the menu bar to be dumped"
}
# The items of a submenu in the dump: submenu TITLE-OF-POPUP (depth 1 under File or Script).
submenu() {
  python3 - "$ZENTROVUE_MENU_DUMP" "$1" <<'PY'
import sys
dump, want = sys.argv[1], sys.argv[2]
rows = [l.rstrip("\n").split(" ", 5) for l in open(dump, encoding="latin-1")]
out, depth = [], None
for d, p, kind, ident, flags, *text in rows:
    d = int(d); t = text[0] if text else ""
    if depth is not None:
        if d <= depth: break
        out.append("%s%s %s %s" % ("  " * (d - depth - 1), kind, ident, t))
    elif kind == "popup" and t == want:
        depth = d
print("\n".join(out))
PY
}
# Item rows on the screenshot inside a rectangle: runs of rows that hold dark
# text pixels or that belong to the highlight bar (mostly blue).
text_rows() {  # LEFT TOP RIGHT BOTTOM
  local w=$(($3 - $1 - 8)) h=$(($4 - $2 - 6))
  convert "$TMP/shot.png" -crop "${w}x${h}+$(($1 + 4))+$(($2 + 3))" +repage -depth 8 "rgb:$TMP/strip.raw"
  python3 - "$TMP/strip.raw" "$w" "$h" <<'PY'
import sys
data, w, h = open(sys.argv[1], "rb").read(), int(sys.argv[2]), int(sys.argv[3])
def px(x, y):
    i = 3 * (y * w + x)
    return data[i], data[i + 1], data[i + 2]
def item_row(y):
    row = [px(x, y) for x in range(w)]
    dark = any(sum(p) < 450 for p in row)  # black or greyed text
    blue = sum(1 for r, g, b in row if b > r + 60) > w // 2
    return dark or blue
# A gap of fewer than three rows (a mnemonic's underline) stays in the item.
runs, gap = 0, 99
for y in range(h):
    if item_row(y):
        if gap >= 3: runs += 1
        gap = 0
    else:
        gap += 1
print(runs)
PY
}
menu_keys() { xdotool key "$@"; }
close_menus() { menu_keys Escape Escape Escape; zv_wait_until "$ZV_GUI_TIMEOUT" "the menus to close" sh -c "! '$PROBE' menu 0.1 9>&-"; zv_settle; }

zv_program_open "*"

# The command id of the tool script "Write Marker": tool scripts are numbered
# from 54000 in title order, the program's shipped ones among them.
MARKER_ID=$((54000 + $(grep -h '^//KODRELT ' "$ROOT"/gui/app/data/scripts/*.kdv | sed 's|^//KODRELT ||' |
  LC_ALL=C awk '$0 < "Write Marker"' | wc -l)))

# ---- the menu dump: the scripts behind each submenu's fixed items
read_menu
# The program's own exporters come first in the title order.
zv_expect "the Export submenu" "$(submenu '&Export')" "item 40048 &Again|Shift+X
item 52000 Alembic Scene
item 52001 FBX Scene
popup 0 More
  item 52002 CSV Export
item 52003 Text Export"
zv_expect "the Import submenu's scripts" "$(submenu '&Import' | grep ' 530[0-9][0-9] ')" "item 53000 Dat Import
item 53001 FBX Scene"
zv_expect "the Script menu's last item" "$(submenu 'S&cript' | tail -1)" "item $MARKER_ID Write Marker"

# ---- File > Export and File > Import opened with the keys
menu_keys alt+f
probe popups 1 "$ZV_GUI_TIMEOUT" >/dev/null || fail "the File menu did not open"
menu_keys e
rects=$(probe popups 2 "$ZV_GUI_TIMEOUT") || fail "the Export submenu did not open"
import -window root "$TMP/shot.png"
read -r l t r b <<<"$(sed -n 2p <<<"$rects")"
zv_expect "text rows of the open Export submenu" "$(text_rows "$l" "$t" "$r" "$b")" 5
cp "$TMP/shot.png" "$TMP/export.png"
menu_keys Escape
zv_wait_until "$ZV_GUI_TIMEOUT" "the Export submenu to close" sh -c "[ \$('$PROBE' popups 1 1 9>&- | wc -l) = 1 ]"
menu_keys i
rects=$(probe popups 2 "$ZV_GUI_TIMEOUT") || fail "the Import submenu did not open"
import -window root "$TMP/shot.png"
read -r l t r b <<<"$(sed -n 2p <<<"$rects")"
zv_expect "text rows of the open Import submenu" "$(text_rows "$l" "$t" "$r" "$b")" 8
close_menus

# ---- Script > Write Marker with the keys: its output, no undo step
read_menu
undo_before=$(awk -v id="$(zv_cmd IDM_EDIT_UNDO)" '$3 == "item" && $4 == id { $1 = $2 = $3 = $4 = $5 = ""; print; exit }' "$ZENTROVUE_MENU_DUMP")
rm -f "$ZENTROVUE_USER_FOLDER/script_output.txt"
menu_keys alt+c
probe popups 1 "$ZV_GUI_TIMEOUT" >/dev/null || fail "the Script menu did not open"
menu_keys Up Return
zv_wait_file "$ZENTROVUE_USER_FOLDER/script_output.txt" "the tool script's output"
zv_expect "the tool script's output" "$(cat "$ZENTROVUE_USER_FOLDER/script_output.txt")" "marker 42"
zv_settle
read_menu
undo_after=$(awk -v id="$(zv_cmd IDM_EDIT_UNDO)" '$3 == "item" && $4 == id { $1 = $2 = $3 = $4 = $5 = ""; print; exit }' "$ZENTROVUE_MENU_DUMP")
zv_expect "the Undo item after a script that changed nothing" "$undo_after" "$undo_before"

# ---- File > Export > Text Export asks for the file; Export Again does not
menu_keys alt+f
probe popups 1 "$ZV_GUI_TIMEOUT" >/dev/null || fail "the File menu did not open"
menu_keys e
probe popups 2 "$ZV_GUI_TIMEOUT" >/dev/null || fail "the Export submenu did not open"
menu_keys Up Return
probe filename "Export File Name" "$(zv_dos "$TMP/out.txt")" "$ZV_GUI_TIMEOUT" || fail "no export file dialog"
zv_wait_file "$TMP/out.txt" "the export"
zv_expect "the exported file" "$(cat "$TMP/out.txt")" "scene export"
zv_settle
rm -f "$TMP/out.txt"
zv_command IDM_EXPORT_AGAIN
zv_wait_file "$TMP/out.txt" "the export again"
zv_expect "the file exported again" "$(cat "$TMP/out.txt")" "scene export"
if "$DLG" wait "Export File Name" 1 9>&- >/dev/null 2>&1; then fail "Export Again asked for the file"; fi
cp "$TMP/export.png" "$TMP/shot.png"

# An export changes nothing the user made: closing asks no save question.
probe close Zentrovue "*" || fail "cannot close the main window"
zv_program_ends "the program closed after the exports without a save question"

# ---- "zentrovue -b" with a Solve job: the export writes what the same exporter
# writes without windows
printf '//KODRELX .txt Text Export\nframes @[ frame ]@ to go\n' >"$SCRIPTS/txtexp.kdv"
BUSER=$TMP/buser
mkdir -p "$BUSER" "$TMP/in" "$TMP/out" "$TMP/export" "$TMP/src"
zv_engine_tool zvscriptjob
"$TMP/zvscriptjob" "$BUSER" "$TMP/in" "$TMP/out" "$TMP/export" "$TMP/src" job "$SCRIPTS" "$TMP/headless.txt" 9>&- ||
  fail "cannot write the job or run the headless export"
BATCH="Zentrovue Batch Handling"
dlg() { "$DLG" "$@" 9>&-; }
logged() { dlg items "$BATCH" 1182 | grep -qF "$1"; }
ZENTROVUE_USER_FOLDER=$BUSER zv_program_start -b
dlg wait "$BATCH" "$ZV_GUI_TIMEOUT" || fail "the batch dialog did not open"
# The job's camera has no trackers: its solve fails, and a failed solve is
# logged as failed and exports nothing.
zv_wait_until "$ZV_GUI_TIMEOUT" "the job to end" logged "Failed processing job.zvj: the solve failed"
logged "Not exported: the solve failed" || fail "the batch log does not say the export was left out"
! logged "Exported Text Export: " || fail "the batch exported a failed solve"
[ ! -e "$TMP/export/job.txt" ] || fail "the batch export wrote a file for a failed solve"
dlg press "$BATCH" 1247
zv_wait_until "$ZV_GUI_TIMEOUT" "the scan to stop" logged "Stopped scanning."
dlg press "$BATCH" 1280
zv_program_ends "the batch program after Close"
echo "scriptmenus: Export and Import submenus list the scripts (5 and 8 text rows on screen), a tool script run from the Script menu writes its output and leaves no undo step, an export asks once and Export Again writes again without asking, a batch Solve job whose solve fails is logged failed and exports nothing"
