#!/usr/bin/env bash
# User-interface test of a tool script that changes the scene, with real input,
# under its own Xvfb and Wine prefix: "Rename Camera" chosen from the Script
# menu with the keys renames the camera through the scene globals (its output
# file checked, the open menu's rows counted on a screenshot), the Undo item
# then names the script's step and the title the new name, Ctrl+Z takes the
# whole run back (the title and "Show Name" give the old name again), and
# Redo brings it back.
# Leaves no process behind.
#   tests/app/scriptundo.sh    (ZV_XVFB_DISPLAY=N uses display :N)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-scriptundo
zv_gui_need scriptundo "$PROGRAM" "$PROBE" "$DLG" xdotool import convert
zv_gui_begin scriptundo "$PREFIX" "${ZV_XVFB_DISPLAY:+:$ZV_XVFB_DISPLAY} :1321 :1322 :1323 :1324"

export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_MENU_DUMP=$TMP/menu.txt
SCRIPTS=$TMP/scripts
# The script folder in the drive-letter form a Windows shell would give.
export ZENTROVUE_SCRIPT_PATH=$(zv_dos "$SCRIPTS")
mkdir -p "$SCRIPTS"
printf '//KODRELT Rename Camera\nc = Cam[1]\nc.nm = "Renamed"\n"renamed " c.nm "\\n"\n' >"$SCRIPTS/rename.kdv"
printf '//KODRELT Show Name\n"name " Cam[1].nm "\\n"\n' >"$SCRIPTS/showname.kdv"
OUT=$ZENTROVUE_USER_FOLDER/script_output.txt

probe() { "$PROBE" "$@" 9>&-; }
read_menu() {
  rm -f "$ZENTROVUE_MENU_DUMP"
  probe initmenu Zentrovue "*" || fail "cannot reach the main window"
  zv_wait_file "$ZENTROVUE_MENU_DUMP" "the menu bar to be dumped"
}
# The id of a Script menu item by its text.
script_id() {
  awk -v t="$1" '$3 == "item" { id = $4; $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); if ($0 == t) { print id; exit } }' \
    "$ZENTROVUE_MENU_DUMP"
}
undo_text() {
  awk -v id="$(zv_cmd IDM_EDIT_UNDO)" '$3 == "item" && $4 == id { $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print; exit }' \
    "$ZENTROVUE_MENU_DUMP"
}
# Runs a tool script by its menu id and waits for its output.
run_posted() {  # ID
  rm -f "$OUT"
  zv_command "$1"
  zv_wait_file "$OUT" "the tool script's output"
  zv_settle
}
# Item rows on the screenshot inside a rectangle (dark text or the blue bar).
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
    dark = any(sum(p) < 450 for p in row)
    blue = sum(1 for r, g, b in row if b > r + 60) > w // 2
    return dark or blue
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

zv_program_open "*"
read_menu
rename=$(script_id "Rename Camera")
show=$(script_id "Show Name")
[ -n "$rename" ] && [ -n "$show" ] || fail "the Script menu does not list both tool scripts"
run_posted "$show"
before=$(cat "$OUT")
case $before in "name "?*) ;; *) fail "Show Name printed \"$before\"" ;; esac
[ "$before" != "name Renamed" ] || fail "the camera is already named Renamed"
undo_before=$(undo_text)
# The main window's title names the active camera.
title=$(probe find Zentrovue "*" 1 | sed -n 's/.* titled "\(.*\)"$/\1/p')
name=${before#name }
case $title in *" - $name -"*) ;; *) fail "the title \"$title\" does not name the camera $name" ;; esac
renamed_title=${title/" - $name -"/" - Renamed -"}
titled() { probe find Zentrovue "$1" 0.2 >/dev/null 2>&1; }

# ---- Script > Rename Camera with the keys
read_menu
# The Script menu's item count and how many Up presses from the top reach the item.
items=$(python3 - "$ZENTROVUE_MENU_DUMP" "$rename" <<'PY'
import sys
rows = [l.rstrip("\n").split(" ", 5) for l in open(sys.argv[1], encoding="latin-1")]
out, depth = [], None
for d, p, kind, ident, flags, *text in rows:
    d = int(d); t = text[0] if text else ""
    if depth is not None:
        if d <= depth: break
        if d == depth + 1 and kind == "item": out.append(ident)
    elif kind == "popup" and t == "S&cript":
        depth = d
print(len(out), len(out) - out.index(sys.argv[2]))
PY
)
read -r count ups <<<"$items"
rm -f "$OUT"
xdotool key alt+c
rects=$(probe popups 1 "$ZV_GUI_TIMEOUT") || fail "the Script menu did not open"
for _ in $(seq "$ups"); do xdotool key Up; done
zv_settle
import -window root "$TMP/shot.png"
cp "$TMP/shot.png" "$TMP/scriptmenu.png"
read -r l t r b <<<"$(sed -n 1p <<<"$rects")"
rows=$(text_rows "$l" "$t" "$r" "$b")
[ "$rows" -ge "$count" ] || fail "the open Script menu shows $rows item rows, fewer than its $count items"
echo "ok: the open Script menu shows $rows rows for $count items and separators"
xdotool key Return
zv_wait_file "$OUT" "the rename script's output"
zv_expect "the rename script's output" "$(cat "$OUT")" "renamed Renamed"
zv_settle
read_menu
undo_after=$(undo_text)
[ "$undo_after" != "$undo_before" ] || fail "the Undo item did not change after the rename (\"$undo_after\")"
case $undo_after in *"Rename Camera"*) echo "ok: the Undo item names the script's step: $undo_after" ;;
  *) fail "the Undo item after the rename reads \"$undo_after\"" ;; esac
run_posted "$show"
zv_expect "the camera's name after the script" "$(cat "$OUT")" "name Renamed"
zv_wait_until "$ZV_GUI_TIMEOUT" "the title to name the renamed camera" titled "$renamed_title"
echo "ok: the title reads \"$renamed_title\""

# ---- Undo with its key takes the whole run back
xdotool key ctrl+z
zv_wait_until "$ZV_GUI_TIMEOUT" "the title to name the camera again" titled "$title"
echo "ok: the title reads \"$title\" again"
run_posted "$show"
zv_expect "the camera's name after Undo" "$(cat "$OUT")" "$before"
read_menu
zv_expect "the Undo item after Undo" "$(undo_text)" "$undo_before"
zv_command IDM_EDIT_REDO
zv_wait_until "$ZV_GUI_TIMEOUT" "the title after Redo" titled "$renamed_title"
run_posted "$show"
zv_expect "the camera's name after Redo" "$(cat "$OUT")" "name Renamed"
cp "$TMP/scriptmenu.png" "$TMP/shot.png"

# A save question, should one come, is answered No.
zv_gui_close_unsaved
echo "scriptundo: a tool script chosen from the Script menu renames the camera through the scene globals, the Undo item and the title show it, Ctrl+Z takes the run back and Redo brings it again"
