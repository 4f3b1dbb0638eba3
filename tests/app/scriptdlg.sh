#!/usr/bin/env bash
# User-interface test of script dialogs with real input, under its own Xvfb and
# Wine prefix. A tool script chosen from the Script menu with the keys shows
# one item of each kind (rows at the places the layout gives, the edit boxes'
# "Listbox background" and the dialog's "UI Background" at known pixels of a
# screenshot); "-5" typed into an Int with limits 0 to 10 gives "Error: 1
# values were out of range and have been corrected" and the box shows 0;
# three radios of a group clicked in turn leave only the last checked; the
# open picker fills its box; the button's function runs; a second OK closes
# and the script reads the values; the dialog dragged by its caption reopens
# at that place with the values it had, and "Defaults" puts the defaults
# back. "Cancel" in an exporter's dialog leaves the earlier export file byte
# for byte and runs nothing further; "Export Again" runs it without the
# dialog, on the sticky value. A detached dialog's button runs its
# function; its "ReloadPanel" follows a frame change; closed while a function
# waits in a message box it goes only once the function has returned; of two
# windows of one run the second works on after the first closed; the program
# closes with one open. Leaves no process behind.
#   tests/app/scriptdlg.sh    (ZV_XVFB_DISPLAY=N uses display :N)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-scriptdlg
zv_gui_need scriptdlg "$PROGRAM" "$PROBE" "$DLG" xdotool import convert python3
zv_gui_begin scriptdlg "$PREFIX" "${ZV_XVFB_DISPLAY:+:$ZV_XVFB_DISPLAY} :341 :342 :343 :344"
T=$ZV_GUI_TIMEOUT

export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_MENU_DUMP=$TMP/menu.txt
SCRIPTS=$TMP/scripts
export ZENTROVUE_SCRIPT_PATH=$SCRIPTS
mkdir -p "$SCRIPTS" "$ZENTROVUE_USER_FOLDER"
OUTPUT=$ZENTROVUE_USER_FOLDER/script_output.txt
WENT=$TMP/went.txt
HELD=$TMP/held.txt
TWIN=$TMP/twin.txt

cat >"$SCRIPTS/allkinds.kdv" <<'EOF'
//KODRELT All Kinds
function press() "pressed\n" end
d = NewDialog("allkinds")
d.OpenFile("model", "Model", "obj fbx")
d.SaveFile("target", "Target", "txt")
d.Path("folder", "Folder", "/tmp")
d.String("name", "Name", "first")
d.Int("count", "Count", 0, 3, 10)
d.Float("scale", "Scale", 0, 1.5, 10)
d.Check("flag", "Flag", 1)
d.StartRadio("mode", "Mode")
d.Radio("fast", "Fast", 1)
d.Radio("medium", "Medium", 0)
d.Radio("slow", "Slow", 0)
d.Button("press", "Press", "Press")
d.Info("note", "Note", "information")
d.Choice("pick", "Pick", "b")
d.AddChoice("pick", "a", "Apple")
d.AddChoice("pick", "b", "Banana")
d.Hidden("secret", "hidden")
d.SetTip("name", "The name")
d.Show()
"name=" d.name " count=" d.count " scale=" d.scale " flag=" d.flag " mode=" d.mode " pick=" d.pick " secret=" d.secret "\n"
EOF
printf '//KODRELX .txt Dlg Export\n@[ d = NewDialog("exp") d.Int("level", "Level", 0, 2, 5) d.Show() ]@level @[ d.level ]@\n' \
  >"$SCRIPTS/dlgexp.kdv"
cat >"$SCRIPTS/panel.kdv" <<EOF
//KODRELT Panel
function go() Cam[1].nm = "Went" openout("$WENT") "went at " frame "\n" closeout() end
function ReloadPanel() d.where = sprintf("frame %d", frame) end
function hold() Message("holding") openout("$HELD") "after the box\n" closeout() end
d = NewDialog("panel")
d.Info("where", "Where", "-")
d.Button("go", "Go", "Go")
d.Button("hold", "Hold", "Hold")
d.Detach()
"not reached"
EOF
cat >"$SCRIPTS/twin.kdv" <<EOF
//KODRELT Twin
function two() openout("$TWIN") "two ran\n" closeout() end
function one() b = NewDialog("twintwo", "Twin Two") b.Button("two", "Two", "Two") b.Detach() end
a = NewDialog("twinone", "Twin One")
a.Button("one", "One", "One")
a.Detach()
EOF

probe() { "$PROBE" "$@" 9>&-; }
dlg() { "$DLG" "$@" 9>&-; }
read_menu() {
  rm -f "$ZENTROVUE_MENU_DUMP"
  probe initmenu Zentrovue "*" || fail "cannot reach the main window"
  zv_wait_file "$ZENTROVUE_MENU_DUMP" "the menu bar to be dumped"
}
titled() { probe find Zentrovue "$1" 0.2 >/dev/null 2>&1; }
not_titled() { ! titled "$1"; }
# The id of the menu item with that text.
menu_id() { awk -v t="$1" '$3 == "item" { id = $4; $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); if ($0 == t) { print id; exit } }' "$ZENTROVUE_MENU_DUMP"; }

# The dialog's client origin on the screen: its window rectangle less the frame
# (the client size is the layout's width W and height H).
origin() {  # TITLE W H
  local l t r b
  read -r l t r b <<<"$(dlg rect "$1")"
  local border=$(((r - l - $2) / 2))
  OX=$((l + border))
  OY=$((b - border - $3))
}
click() {  # X Y (client pixels of the dialog measured by origin)
  xdotool mousemove $((OX + $1)) $((OY + $2)) click 1 9>&-
  zv_settle
}
# The RGB of a screenshot pixel as "r,g,b".
pixel() {  # FILE X Y
  convert "$1" -format "%[fx:int(255*p{$2,$3}.r)],%[fx:int(255*p{$2,$3}.g)],%[fx:int(255*p{$2,$3}.b)]" info:
}
# ZV_SCRIPTDLG_SHOTS=DIR keeps the screenshots there.
shoot() {
  import -window root "$TMP/shot.png"
  [ -z "${ZV_SCRIPTDLG_SHOTS:-}" ] || cp "$TMP/shot.png" "$ZV_SCRIPTDLG_SHOTS/scriptdlg-$1.png"
}

zv_program_open "*"
# A shot of five frames, for the frame change the detached dialog follows.
mkdir -p "$TMP/plates"
for f in 1 2 3 4 5; do convert -size 64x48 xc:gray50 "$TMP/plates/p.000$f.png"; done
zv_new_scene_on "$TMP/plates/p.0001.png" 5

# ---- the tool script from the Script menu with the keys
read_menu
python3 - "$ZENTROVUE_MENU_DUMP" >"$TMP/scriptitems.txt" <<'PY'
import sys
rows = [l.rstrip("\n").split(" ", 5) for l in open(sys.argv[1], encoding="latin-1")]
out, depth = [], None
for d, p, kind, ident, flags, *text in rows:
    d = int(d); t = text[0] if text else ""
    if depth is not None:
        if d <= depth: break
        if kind == "item" and d == depth + 1: out.append(t)
    elif kind == "popup" and t == "S&cript":
        depth = d
print("\n".join(out))
PY
ups=$(awk '{ n[NR] = $0 } $0 == "All Kinds" { at = NR } END { print NR - at + 1 }' "$TMP/scriptitems.txt")
ALLKINDS=$(menu_id "All Kinds")
PANEL=$(menu_id "Panel")
[ -n "$ALLKINDS" ] && [ -n "$PANEL" ] || fail "the Script menu lists no All Kinds or Panel"
xdotool key alt+c 9>&-
probe popups 1 "$T" >/dev/null || fail "the Script menu did not open"
for _ in $(seq "$ups"); do xdotool key Up 9>&-; done
xdotool key Return 9>&-
dlg wait "All Kinds" "$T" || fail "no dialog titled All Kinds from the Script menu"
zv_settle
W=630 H=$((20 + 13 * 30 + 10))
origin "All Kinds" $W $H
# Rows from 20, 30 apart: the Int (item 4) at 140, the Pick list (item 13) at 380;
# "Browse" of the open-file item at x 434; OK, Cancel and Defaults at x 522.
kids=$(dlg children "All Kinds")
row() { awk -v id="$1" '$1 == id { print $3, $4, $5, $6; exit }' <<<"$kids"; }
zv_expect "the Int's box" "$(row 1004)" "228 140 508 164"
zv_expect "the list of the last row" "$(row 1013)" "228 380 508 404"
zv_expect "the open-file item's Browse button" "$(row 4000)" "434 20 504 44"
zv_expect "the radio of the group's second row" "$(row 1009)" "228 260 508 284"
zv_expect "OK" "$(row 1)" "522 20 622 48"
zv_expect "Defaults" "$(row 6)" "522 122 622 150"
zv_expect "the labels shown" "$(awk '$2 == "Textr" && $3 == 32 { sub(/^[^[]*\[/, ""); sub(/\]$/, ""); print }' <<<"$kids" | paste -sd '|')" \
  "Model|Target|Folder|Name|Count|Scale|Flag|Mode|||Press|Note|Pick"
zv_expect_text "the Info text" "All Kinds" 1012 "information"
zv_expect_text "the Int's text" "All Kinds" 1004 "3"
shoot rows
zv_expect "UI Background beside the rows" "$(pixel "$TMP/shot.png" $((OX + 600)) $((OY + 300)))" "48,48,48"
zv_expect "Listbox background inside the String box" "$(pixel "$TMP/shot.png" $((OX + 500)) $((OY + 112)))" "64,64,64"
cp "$TMP/shot.png" "$TMP/first.png"

# ---- "-5" into the Int: corrected to 0 at OK, the window stays
click 300 152
xdotool key End shift+Home 9>&-
xdotool type --delay 50 -- "-5" 9>&-
zv_settle
zv_expect_text "the typed Int" "All Kinds" 1004 "-5"
click 572 34
zv_expect "the correction box" "$(dlg box "All Kinds" "$T" ok)" "Error: 1 values were out of range and have been corrected"
zv_settle
zv_expect_text "the Int after the correction" "All Kinds" 1004 "0"
dlg wait "All Kinds" 1 >/dev/null || fail "the dialog closed after the correction"

# ---- three radios of the group in turn
states() { echo "$(dlg ischecked "All Kinds" 1008)$(dlg ischecked "All Kinds" 1009)$(dlg ischecked "All Kinds" 1010)"; }
zv_wait_output "the radios at first" "100" states
click 300 272
zv_wait_output "after Medium" "010" states
click 300 242
zv_wait_output "after Fast" "100" states
click 300 302
zv_wait_output "after Slow" "001" states
shoot radios
# A checked radio's dot is lighter than an unchecked one's middle (the radio's 13-pixel
# disc sits in the middle of its 24-pixel row).
dot() { convert "$TMP/shot.png" -crop "5x5+$((OX + 232))+$((OY + $1 + 10))" +repage -colorspace gray -format "%[fx:int(255*mean)]" info:; }
[ "$(dot 290)" -gt "$(dot 230)" ] || fail "the Slow radio does not look checked on the screen ($(dot 290) vs $(dot 230))"
echo "ok: the checked radio is drawn brighter ($(dot 290) > $(dot 230))"

# ---- the open picker of the first row's "Browse"
: >"$TMP/mesh.obj"
click 469 32
probe filename "Model" "$(zv_dos "$TMP/mesh.obj")" "$T" || fail "no open picker titled Model"
zv_settle
zv_expect_text "the picked file in its box" "All Kinds" 1000 "$TMP/mesh.obj"

# ---- the button's function, a new name, then the caption dragged
click 262 332
click 300 122
xdotool key End shift+Home 9>&-
xdotool type --delay 50 "hello" 9>&-
zv_settle
read -r l0 t0 _ <<<"$(dlg rect "All Kinds")"
xdotool mousemove $((l0 + 200)) $((t0 + 8)) mousedown 1 9>&-
xdotool mousemove $((l0 + 240)) $((t0 + 38)) 9>&-
xdotool mousemove $((l0 + 260)) $((t0 + 58)) mouseup 1 9>&-
# Moved, and no later part of the drag still to come.
moved_on() { zv_steady dlg rect "All Kinds" && read -r l1 t1 _ <<<"$ZV_OUT" && [ "$l1" -gt "$l0" ] && [ "$t1" -gt "$t0" ]; }
zv_poll "$T" moved_on ||
  fail "the dialog did not follow the drag of its caption ($l0 $t0 -> $(dlg rect "All Kinds" | cut -d' ' -f1,2), waited ${T}s)"
moved=$ZV_OUT
read -r l1 t1 _ <<<"$moved"
echo "ok: the dialog dragged by its caption by $((l1 - l0)) $((t1 - t0))"
origin "All Kinds" $W $H
click 572 34
dlg gone "All Kinds" "$T" || fail "the second OK left the dialog open"
zv_wait_until "$T" "the script's values" grep -q "^name=" "$OUTPUT"
zv_expect "the script's output" "$(cat "$OUTPUT")" "pressed
name=hello count=0 scale=1.5 flag=1 mode=slow pick=b secret=hidden"
grep -qx "s name 68656c6c6f00" "$ZENTROVUE_USER_FOLDER/sticky/allkinds.txt" || fail "no sticky line for the name"
echo "ok: the sticky file holds the name"

# ---- reopened: the remembered place and values
zv_command "$ALLKINDS"
dlg wait "All Kinds" "$T" || fail "no dialog at the second run"
zv_settle
zv_wait_output "the reopened dialog's place" "$moved" dlg rect "All Kinds"
zv_expect_text "the reopened name" "All Kinds" 1003 "hello"
zv_expect_text "the reopened count" "All Kinds" 1004 "0"
zv_wait_output "the reopened radios" "001" states
origin "All Kinds" $W $H
click 572 136
zv_expect_text "the name after Defaults" "All Kinds" 1003 "first"
zv_expect_text "the count after Defaults" "All Kinds" 1004 "3"
zv_wait_output "the radios after Defaults" "100" states
click 572 68
dlg gone "All Kinds" "$T" || fail "Cancel left the dialog open"

# ---- an exporter's dialog: OK writes, Cancel leaves that file as it was
read_menu
EXPORT=$(menu_id "Dlg Export")
[ -n "$EXPORT" ] || fail "no Dlg Export in the menus"
zv_command "$EXPORT"
probe filename "Export File Name" "$(zv_dos "$TMP/out.txt")" "$T" || fail "no export file dialog"
dlg wait "Dlg Export Settings" "$T" || fail "no exporter dialog titled Dlg Export Settings"
zv_settle
origin "Dlg Export Settings" 630 154
click 572 34
zv_wait_file "$TMP/out.txt" "the export"
zv_expect "the export" "$(cat "$TMP/out.txt")" "level 2"
cp "$TMP/out.txt" "$TMP/earlier.txt"
zv_settle
zv_command "$EXPORT"
probe filename "Export File Name" "$(zv_dos "$TMP/out.txt")" "$T" || fail "no export file dialog the second time"
dlg box "Export File Name" "$T" yes >/dev/null || fail "no question to replace the earlier export"
dlg wait "Dlg Export Settings" "$T" || fail "no exporter dialog the second time"
zv_settle
origin "Dlg Export Settings" 630 154
click 300 32
xdotool key End shift+Home 9>&-
xdotool type --delay 50 "4" 9>&-
click 572 68
dlg gone "Dlg Export Settings" "$T" || fail "Cancel left the exporter's dialog open"
zv_settle
cmp "$TMP/out.txt" "$TMP/earlier.txt" || fail "Cancel changed the earlier export"
if dlg nobox "Kodrel Scripting" 1 >/dev/null 2>&1; then :; else fail "Cancel brought up a script error"; fi
[ -z "$(ls "$TMP" | grep -v -e '^out.txt$' -e '^earlier.txt$' | grep '^out')" ] || fail "Cancel left a temporary export file"
echo "ok: Cancel left the earlier export byte for byte"
# "Export Again" runs the exporter without its dialog: the file is written
# again, which a dialog waiting for its OK would have held up.
stamp=$(zv_stamp "$TMP/out.txt")
zv_wait_tick "$TMP/out.txt"
zv_command IDM_EXPORT_AGAIN
zv_wait_changed "$TMP/out.txt" "$stamp" "the export again"
zv_expect "the export again, from the sticky value" "$(cat "$TMP/out.txt")" "level 2"

# ---- a detached dialog: its button, ReloadPanel after a frame change
zv_command "$PANEL"
dlg wait "Panel" "$T" || fail "no detached dialog titled Panel"
zv_settle
origin "Panel" 522 $((20 + 3 * 30 + 10))
zv_expect "the detached dialog's buttons" "$(dlg children Panel | awk '$1 == 1 || $1 == 2 || $1 == 6' | wc -l)" 0
title0=$(probe find Zentrovue "*" 1 | sed -n 's/.* titled "\(.*\)"$/\1/p')
[ -n "$title0" ] || fail "no main window title"
click 262 62
shoot detached
zv_wait_file "$WENT" "the detached button's function"
zv_expect "the detached button's function" "$(cat "$WENT")" "went at 0"
# The button's change to the scene is one undo step named after the dialog and
# the function; Undo takes it back (the title names the camera).
zv_wait_until "$T" "the title to name the camera the button renamed" not_titled "$title0"
case $(probe find Zentrovue "*" 1) in *" - Went -"*) ;; *) fail "the title does not name the renamed camera: $(probe find Zentrovue "*" 1)" ;; esac
read_menu
undo_item=$(awk -v id="$(zv_cmd IDM_EDIT_UNDO)" '$3 == "item" && $4 == id { $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print; exit }' \
  "$ZENTROVUE_MENU_DUMP")
case $undo_item in *"Panel::go"*) ;; *) fail "the Undo item after the button reads \"$undo_item\"" ;; esac
zv_command IDM_EDIT_UNDO
zv_wait_until "$T" "Undo to take the button's rename back" titled "$title0"
echo "ok: the detached button's rename is one undo step (\"$undo_item\"), and Undo takes it back"
zv_command CMD_FORWARD1
zv_wait_output "ReloadPanel after the frame change" "frame 1" dlg text Panel 1000
# Closed while its function waits in a message box: the window stays until the
# function has finished in the run's interpreter, then goes.
click 262 92
dlg wait Zentrovue "$T" >/dev/null || fail "no box from the Hold function"
probe close "#32770" Panel || fail "cannot close the detached dialog"
dlg idle Panel || fail "the detached dialog did not take the close"
dlg wait Panel 1 >/dev/null || fail "the detached dialog went while its function ran"
dlg box Zentrovue "$T" ok >/dev/null || fail "cannot answer the Hold function's box"
zv_wait_file "$HELD" "the Hold function to finish"
zv_expect "the Hold function's end" "$(cat "$HELD")" "after the box"
dlg gone Panel "$T" || fail "the detached dialog did not close after its function"
echo "ok: the detached dialog closed once its function had returned"

# Two detached windows of one run (the second opened by the first's button):
# the run lives on with the second.
zv_command "$(menu_id Twin)"
dlg wait "Twin One" "$T" || fail "no detached dialog Twin One"
zv_settle
origin "Twin One" 522 $((20 + 30 + 10))
click 262 32
dlg wait "Twin Two" "$T" || fail "no second detached dialog"
probe close "#32770" "Twin One" || fail "cannot close the first twin"
dlg gone "Twin One" "$T" || fail "the first twin did not close"
zv_settle
origin "Twin Two" 522 $((20 + 30 + 10))
click 262 32
zv_wait_file "$TWIN" "the second twin's function"
zv_expect "the second twin's function after the first closed" "$(cat "$TWIN")" "two ran"
probe close "#32770" "Twin Two" || fail "cannot close the second twin"
dlg gone "Twin Two" "$T" || fail "the second twin did not close"

# The main window closed while a detached dialog is open.
zv_command "$PANEL"
dlg wait Panel "$T" || fail "no detached dialog the second time"
probe close Zentrovue "*" || fail "cannot close the main window"
dlg box Zentrovue "$T" no >/dev/null || fail "no save question at the close"
zv_program_ends
echo "scriptdlg: rows of every kind at their places, a corrected Int, three radios, the open picker, the button's function, remembered place and values, Defaults, Cancel keeps the earlier export, a detached dialog's button, ReloadPanel and a deferred close"
