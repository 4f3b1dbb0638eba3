#!/usr/bin/env bash
# The Edit menu's selection commands in the program under its own Xvfb and Wine
# prefix, with real input, on a generated scene: File > New on a 2-frame noise
# PNG sequence, then a native helper (tests/app/zveditsel.cpp) adds trackers
# A (selected), B, C (hidden) and D to the camera and M (selected) to a moving
# object, and the scene is opened again with the camera active.
#   The Edit menu shows the selection commands enabled and "Re&veal 1 Trackers".
#   Edit > Invert Selection by its keys (Alt+E, I) selects B, C and D instead of
#   A; Ctrl+A selects all four; Edit > Clear Selection (Alt+E, C) leaves none of
#   them selected; Edit > Reveal All (Alt+E, V) shows C; Edit > Hide unselected
#   picked with the mouse hides all four. M keeps its selection throughout.
#   Each step is read back as its undo step ("Invert Selection", "Select All",
#   "Clear Selection", "Reveal All", "Hide un-selected") and from the saved
#   scene; one undo (Ctrl+Z) shows the four again. Right after that undo,
#   Invert Selection by its keys asks once whether undo may branch (the first
#   change after an undo); answered Yes with Enter, the command runs, is the
#   newest undo step and is saved: it is not lost behind the question. A
#   screenshot of the open Edit menu is kept in build/editsel-menu.png. Leaves
#   no process behind.
#   tests/app/editsel.sh     (ZV_EDITSEL_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-editsel
zv_gui_need editsel "$PROGRAM" "$PROBE" "$DLG" "$ENGINE/engine/libzvengine.so" xdotool convert import
zv_gui_on_exit() {
  xdotool keyup ctrl alt 2>/dev/null || true
  cp "$TMP/program.log" "$ROOT/build/editsel-program.log" 2>/dev/null || true
}
zv_gui_begin editsel "$PREFIX" "${ZV_EDITSEL_DISPLAYS:-:461 :462 :463 :464}"
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_MENU_DUMP=$TMP/menu.txt
W=320 H=180 FRAMES=2
ANY="*"

probe() { "$PROBE" "$@" 9>&-; }
dlg() { "$DLG" "$@" 9>&-; }
tool() { "$TMP/zveditsel" "$@" 9>&-; }
shot_failed() {
  set +e  # what is kept is best effort: the message below must come
  import -window root "$TMP/failed.png" 2>/dev/null && cp "$TMP/failed.png" "$ROOT/build/editsel-failed.png"
  zv_fail "$* (screen kept in build/editsel-failed.png)"
}

zv_engine_tool zvprefs
zv_engine_tool zveditsel
mkdir -p "$ZENTROVUE_USER_FOLDER" "$TMP/plates"
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 only1CamPer=0 9>&- || zv_fail "cannot turn auto-save off"
for ((f = 1; f <= FRAMES; f++)); do
  convert -seed 7 -size ${W}x$H xc:gray50 +noise Random -colorspace gray -depth 8 \
    "PNG24:$TMP/plates/noise.$(printf %04d $f).png" 9>&- || zv_fail "cannot make frame $f"
done
zv_program_open "*"
zv_new_scene_on "$TMP/plates/noise.0001.png" $FRAMES "$TMP/base.zvj"
zv_gui_close_program
tool add "$TMP/base.zvj" "$TMP/sel.zvj" || zv_fail "cannot add the trackers"
zv_expect "the trackers as written" "$(tool facts "$TMP/sel.zvj" | tr '\n' ' ')" "A 1 1 B 0 1 C 0 0 D 0 1 M 1 1 "
zv_program_open "sel*" "$TMP/sel.zvj"

# ---- helpers
read_menu() {
  rm -f "$ZENTROVUE_MENU_DUMP"
  probe initmenu Zentrovue "$ANY" >/dev/null || return 1
  [ -s "$ZENTROVUE_MENU_DUMP" ]
}
# "G" when the item of that id is greyed, "-" when not; the item's text after it.
item() {  # ID
  read_menu || return 1
  awk -v id="$1" '$3 == "item" && $4 == id { f = substr($5, 1, 1); $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print f " " $0; exit }' \
    "$ZENTROVUE_MENU_DUMP"
}
newest_undo() {
  read_menu || return 1
  grep -m1 -o 'Undo [^	|]*' "$ZENTROVUE_MENU_DUMP" | head -1 | sed 's/^Undo //'
}
expect_undo() { zv_wait_output "the undo step \"$1\"" "$1" newest_undo; }
save() {
  local stamp
  zv_wait_tick "$TMP/sel.zvj"
  stamp=$(zv_stamp "$TMP/sel.zvj")
  zv_command IDM_FILE_SAVE
  zv_wait_changed "$TMP/sel.zvj" "$stamp" "the save of sel.zvj"
}
facts() { tool facts "$TMP/sel.zvj" | tr '\n' ' '; }
expect_scene() {  # WHAT WANT
  save
  zv_expect "$1" "$(facts)" "$2"
}
# Ctrl held down around the key, so that the program reads it held however
# late it takes the key.
ctrl_key() {  # KEY
  xdotool keydown ctrl 9>&-
  zv_settle
  xdotool key "$1" 9>&-
  zv_settle
  xdotool keyup ctrl 9>&-
  zv_settle
}
# Opens the Edit menu with Alt+E and picks the item of the mnemonic LETTER.
edit_menu() {  # LETTER
  zv_settle
  xdotool key alt+e 9>&-
  probe popups 1 "$ZV_GUI_TIMEOUT" >/dev/null || shot_failed "the Edit menu did not open"
  xdotool key "$1" 9>&-
  zv_wait_until "$ZV_GUI_TIMEOUT" "the Edit menu to close" sh -c "! '$PROBE' menu 0.1 9>&- 2>/dev/null"
}

# ---- the served items are enabled; Reveal All counts the hidden tracker
for id in IDM_EDIT_SELBYCOL IDM_EDIT_SELECTALL IDM_EDIT_INVERTSEL IDM_EDIT_CLEARSEL IDM_EDIT_HIDEUNSEL \
  IDM_EDIT_HIDESEL IDM_EDIT_SHOWSEL IDM_EDIT_SHOWALL IDM_EDIT_FLASH; do
  got=$(item "$(zv_cmd $id)") || zv_fail "no menu dump"
  [ "${got:0:1}" = "-" ] || zv_fail "$id is greyed: $got"
done
echo "ok: the selection commands are enabled"
got=$(item "$(zv_cmd IDM_EDIT_SHOWALL)")
got=${got%%$'\t'*}
zv_expect "the Reveal All item" "${got#- }" "Re&veal 1 Trackers"
# The open Edit menu as the user sees it.
zv_settle
xdotool key alt+e 9>&-
probe popups 1 "$ZV_GUI_TIMEOUT" >/dev/null || shot_failed "the Edit menu did not open"
zv_settle
import -window root "$ROOT/build/editsel-menu.png" 9>&- || true
xdotool key Escape Escape 9>&-
zv_wait_until "$ZV_GUI_TIMEOUT" "the Edit menu to close" sh -c "! '$PROBE' menu 0.1 9>&- 2>/dev/null"

# ---- Invert Selection by the menu's keys
edit_menu i
expect_undo "Invert Selection"
expect_scene "the selection after Invert Selection" "A 0 1 B 1 1 C 1 0 D 1 1 M 1 1 "

# ---- Ctrl+A selects every tracker of the camera
zv_settle
ctrl_key a
expect_undo "Select All"
expect_scene "the selection after Ctrl+A" "A 1 1 B 1 1 C 1 0 D 1 1 M 1 1 "

# ---- Clear Selection
edit_menu c
expect_undo "Clear Selection"
expect_scene "the selection after Clear Selection" "A 0 1 B 0 1 C 0 0 D 0 1 M 1 1 "

# ---- Reveal All shows C; one undo hides it again
edit_menu v
expect_undo "Reveal All"
expect_scene "the trackers after Reveal All" "A 0 1 B 0 1 C 0 1 D 0 1 M 1 1 "
got=$(item "$(zv_cmd IDM_EDIT_SHOWALL)")
got=${got%%$'\t'*}
zv_expect "the Reveal All item with none hidden" "${got#- }" "Re&veal 0 Trackers"

# ---- Hide unselected picked with the mouse: every tracker of the camera hides
# (none is selected). The item rows are the runs of text on the open menu.
zv_settle
xdotool key alt+e 9>&-
rect=$(probe popups 1 "$ZV_GUI_TIMEOUT") || shot_failed "the Edit menu did not open"
read -r ml mt mr mb <<<"$(sed -n 1p <<<"$rect")"
zv_settle
import -window root "$TMP/menu.png" 9>&- || zv_fail "no screenshot of the open menu"
mw=$((mr - ml - 8)) mh=$((mb - mt - 6))
convert "$TMP/menu.png" -crop "${mw}x${mh}+$((ml + 4))+$((mt + 3))" +repage -depth 8 "rgb:$TMP/menu.raw" 9>&-
# Row 8 of the items (0 Undo ... 7 Delete, 8 Hide unselected); separators are
# thin runs and are left out.
row=$(python3 - "$TMP/menu.raw" "$mw" "$mh" 8 <<'PY'
import sys
data, w, h, want = open(sys.argv[1], "rb").read(), int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
def marked(y):
    row = [data[3 * (y * w + x):3 * (y * w + x) + 3] for x in range(w)]
    dark = any(sum(p) < 450 for p in row)
    blue = sum(1 for p in row if p[2] > p[0] + 60) > w // 2
    return dark or blue
runs, start, gap = [], None, 99
for y in range(h + 1):
    on = y < h and marked(y)
    if on:
        if start is None or gap >= 3: 
            if start is not None: runs.append((start, last))
            start = y
        last, gap = y, 0
    else:
        gap += 1
if start is not None: runs.append((start, last))
items = [(a + b) // 2 for a, b in runs if b - a >= 4]
print(items[want] if len(items) > want else -1)
PY
)
cp "$TMP/menu.png" "$ROOT/build/editsel-mouse.png" 2>/dev/null || true
echo "the Edit menu at $ml $mt $mr $mb, Hide unselected at row $row"
[ "$row" -ge 0 ] || shot_failed "cannot find the rows of the open Edit menu"
# Closed again, then opened by a click on its title just above the drop-down.
xdotool key Escape Escape 9>&-
zv_wait_until "$ZV_GUI_TIMEOUT" "the Edit menu to close" sh -c "! '$PROBE' menu 0.1 9>&- 2>/dev/null"
zv_settle
xdotool mousemove $((ml + 12)) $((mt - 9)) 9>&-
zv_settle
xdotool click 1 9>&-
probe popups 1 "$ZV_GUI_TIMEOUT" >/dev/null || shot_failed "a click on Edit did not open its menu"
# The item highlights under the moving mouse; the release picks it.
xdotool mousemove $((ml + 30)) $((mt + 3 + row)) 9>&-
zv_settle
xdotool mousemove $((ml + 40)) $((mt + 3 + row)) 9>&-
zv_settle
xdotool click 1 9>&-
zv_wait_until "$ZV_GUI_TIMEOUT" "the Edit menu to close" sh -c "! '$PROBE' menu 0.1 9>&- 2>/dev/null"
took() { [ "$(probe lastcommand Zentrovue "$ANY")" = "$(zv_cmd IDM_EDIT_HIDEUNSEL)" ]; }
zv_poll "$ZV_GUI_TIMEOUT" took || shot_failed "the click took command $(probe lastcommand Zentrovue "$ANY"), not Hide unselected"
expect_undo "Hide un-selected"
expect_scene "the trackers after Hide unselected by the mouse" "A 0 0 B 0 0 C 0 0 D 0 0 M 1 1 "

# ---- one undo (Ctrl+Z) shows them again
zv_settle
ctrl_key z
expect_undo "Reveal All"
expect_scene "the trackers after one undo" "A 0 1 B 0 1 C 0 1 D 0 1 M 1 1 "

# ---- a command right after the undo: Invert Selection by its keys. As the
# first change after an undo it asks whether undo may branch; the box holds
# the command's group open until it is answered (Enter: Yes).
edit_menu i
dlg wait Zentrovue "$ZV_GUI_TIMEOUT" >/dev/null || shot_failed "no question about branching undo after the undo"
question=$(dlg waittext Zentrovue 65535 "$ZV_GUI_TIMEOUT") || shot_failed "cannot read the question"
case "$question" in
  "Enable branching undo capability?"*) echo "ok: the first change after the undo asks about branching" ;;
  *) shot_failed "the box after the undo asks: $question" ;;
esac
zv_settle
xdotool key Return 9>&-
dlg gone Zentrovue "$ZV_GUI_TIMEOUT" >/dev/null || shot_failed "the branching question stayed up after Enter"
expect_undo "Invert Selection"
expect_scene "the selection after Invert Selection right after the undo" "A 1 1 B 1 1 C 1 1 D 1 1 M 1 1 "

zv_gui_close_program
echo "editsel: all checks passed"
