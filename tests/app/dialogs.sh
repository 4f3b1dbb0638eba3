#!/usr/bin/env bash
# User-interface test of the shell's modal dialogs: starts the program under
# its own Xvfb and Wine prefix and drives the dialogs from outside.
#   Keyboard editor: opens on the apostrophe key in "Main"; the listing of the
#   unchanged map and of one rebinding; Ctrl+F7 bound to Undo reaches its
#   command at once and after the next start (Save wrote keybd14.ini); Enter
#   is refused.
#   Branching: undo two steps, new work, undo back over the branch point and
#   redo: the chooser lists the stored branch and the current rows, refuses to
#   delete the current branch, and choosing the branch redoes it to its leaf
#   (the saved scene equals the one before the undos); with "To leaf without
#   questions" a nested branch point does not ask.
#   Preferences: the processor choices are built once; search finds the
#   UNDO/REDO heading; a value, a colour, the units and a folder changed then
#   Cancel leave the file and the store as they were; OK writes them; a
#   screenshot of the dialog is checked; a changed translation box brings the
#   restart note.
# Leaves no process behind.
#   tests/app/dialogs.sh     (ZV_DIALOGS_DISPLAYS=":N :M": display numbers to use;
#                             ZV_DIALOGS_SCREENSHOT=file.png keeps the shot)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-dialogs
zv_gui_need dialogs "$PROGRAM" "$PROBE" "$DLG" "$ENGINE/engine/libzvengine.so" import convert
zv_gui_begin dialogs "$PREFIX" "${ZV_DIALOGS_DISPLAYS:-:171 :172 :173 :174}"
T=$ZV_GUI_TIMEOUT

export ZENTROVUE_USER_FOLDER=$TMP/user
U=$ZENTROVUE_USER_FOLDER
TITLE_TAIL=" - Zentrovue 2024 Build 1057 64-bit - *"
DOS_TMP="Z:${TMP//\//\\}"

zv_engine_tool zvprefsread
zv_engine_tool zvscenecmp

probe() { "$PROBE" "$@" 9>&-; }
dlg() { "$DLG" "$@" 9>&-; }
command() { zv_command "$1"; }
expect() { zv_expect "$@"; }
# Fresh preferences: the first start answers the language dialog.
start_program() { zv_program_open "*" "$@"; }
close_program() { zv_gui_close_program; }
# Saves the scene b.zvj and waits until the file is written.
save() {
  local stamp
  stamp=$(zv_stamp "$TMP/b.zvj")
  command IDM_FILE_SAVE
  zv_wait_changed "$TMP/b.zvj" "$stamp" "the save of b.zvj"
}
# The selected row's text of a list: selected TITLE ID
selected() {
  dlg items "$1" "$2" >"$TMP/items" || fail "cannot read list $2 of \"$1\""
  local sel
  sel=$(head -1 "$TMP/items" | cut -d' ' -f2)
  sed -n "$((sel + 2))p" "$TMP/items"
}

# ---------------------------------------------------------------- keyboard editor
K="Keyboard Manager"
start_program
command IDM_EDIT_KEYMGR
dlg wait "$K" "$T" || fail "the keyboard editor did not open"
zv_wait_output "first key" "'/\"" selected "$K" 1284
zv_wait_output "first context" "Main" selected "$K" 1653
zv_wait_output "action of the first key" "NONE" selected "$K" 1283

# The listing of the unchanged map, then of S (Back 1 in Main) rebound to Undo.
listing() {
  rm -f "$U/keylisting.txt"
  dlg notify "$K" 1655 0
  zv_wait_file "$U/keylisting.txt" "Listing to write keylisting.txt"
  python3 - "$U/keylisting.txt" <<'PY'
import sys
text = open(sys.argv[1], encoding="latin-1").read()
head, rest = text.split("\nKeys mappings removed from factory settings:\n", 1)
removed, rest = rest.split("Keys mappings added to factory settings:\n", 1)
added = rest.split("\n\f\n", 1)[0]
print(repr(removed) + " " + repr(added))
PY
}
expect "listing of the unchanged map" "$(listing)" "'None.\n' 'None.\n'"
dlg select "$K" 1284 S || fail "no key S"
zv_wait_output "S in Main" "Back 1" selected "$K" 1283
dlg select "$K" 1283 Undo || fail "cannot bind S"
dots() { printf '%*s' "$1" '' | tr ' ' .; }
expect "listing of one rebinding" "$(listing)" \
  "'Back 1$(dots 30)Main$(dots 16) S\n' 'Undo$(dots 32)Main$(dots 16) S\n'"
dlg select "$K" 1283 "Back 1" || fail "cannot bind S back"

# Ctrl+F7 to Undo; Enter refused.
dlg check "$K" 1286 1
dlg select "$K" 1284 F7 || fail "no key F7"
zv_wait_output "Ctrl+F7 before" "NONE" selected "$K" 1283
dlg select "$K" 1283 Undo || fail "cannot bind Ctrl+F7"
dlg select "$K" 1284 ENTER || fail "no key ENTER"
dlg select "$K" 1283 Undo &
sender=$!
box=$(dlg box Zentrovue "$T" ok) || fail "Enter was not refused"
wait "$sender"
expect "Enter refused" "$box" "The ENTER key cannot be assigned"
dlg notify "$K" 1289 0
zv_wait_until "$T" "Save to write Ctrl+F7 into keybd14.ini" grep -qx '   2 F7 Undo' "$U/keybd14.ini"
grep -qx '   2 ENTER Undo' "$U/keybd14.ini" && fail "Enter was bound"
dlg notify "$K" 1 0
dlg gone "$K" "$T" || fail "Close left the editor open"
dlg chord Zentrovue "*" 0x76 c "$(zv_cmd IDM_EDIT_UNDO)" "$T" || fail "Ctrl+F7 did not reach Undo at once"
close_program
start_program
dlg chord Zentrovue "*" 0x76 c "$(zv_cmd IDM_EDIT_UNDO)" "$T" || fail "Ctrl+F7 did not reach Undo after the next start"

# ---------------------------------------------------------------- branching
B="Select Branch to Redo"
command IDM_EDIT_REDOTXTR  # e1: auto-run texture
command IDM_SHOT_ADDOBJ  # e2: add object
command IDM_SHOT_ADDOBJ  # e3
command IDM_FILE_SAVE_AS
probe filename "Zentrovue Save File Name" "$DOS_TMP\\b.zvj" "$T" || fail "no save dialog"
probe find Zentrovue "b$TITLE_TAIL" "$T" >/dev/null || fail "the scene was not saved"
cp "$TMP/b.zvj" "$TMP/leaf3.zvj"
command IDM_EDIT_UNDO
command IDM_EDIT_UNDO
probe command Zentrovue "*" "$(zv_cmd IDM_EDIT_REDOTXTR)"  # e4: new work after undos
box=$(dlg box Zentrovue "$T" yes) || fail "the branching question was not asked"
case "$box" in "Enable branching undo capability?"*) ;; *) fail "question: $box" ;; esac
zv_settle
command IDM_EDIT_UNDO  # e4
command IDM_EDIT_UNDO  # the branch point
probe command Zentrovue "*" "$(zv_cmd IDM_EDIT_REDO)"
dlg wait "$B" "$T" || fail "the redo did not open the branch chooser"
zv_wait_output "branch rows" "sel 2
Add Object + 1 more
Redo current: Change auto-run texture at solve setting
Leave undone: Change auto-run texture at solve setting" dlg items "$B" 2311
dlg selrow "$B" 2311 1
dlg notify "$B" 2311 30 &
sender=$!
box=$(dlg box Zentrovue "$T" ok) || fail "no refusal to delete the current branch"
wait "$sender"
expect "delete refusal" "$box" \
  "You can't delete the *current* branch. If you really want to do that, switch to a different branch, then delete this one."
dlg selrow "$B" 2311 0
dlg notify "$B" 1 0
dlg gone "$B" "$T" || fail "the chooser stayed open"
save
"$TMP/zvscenecmp" "$TMP/leaf3.zvj" "$TMP/b.zvj" || fail "the chosen branch did not redo to its leaf"
echo "ok: the chosen branch redid to its leaf"

# A branch holding a branch point of its own: with the box checked it redoes
# to its leaf without asking at the nested point.
command IDM_EDIT_UNDO  # e3
command IDM_SHOT_ADDOBJ  # e5: a nested point keeps e3
save
cp "$TMP/b.zvj" "$TMP/leaf5.zvj"
for _ in 1 2 3 4; do command IDM_EDIT_UNDO; done  # e5, nested point, e2, outer point
command IDM_SHOT_ADDOBJ  # e6: the outer point takes e2 .. e5 as its second branch
command IDM_EDIT_UNDO
command IDM_EDIT_UNDO
probe command Zentrovue "*" "$(zv_cmd IDM_EDIT_REDO)"
dlg wait "$B" "$T" || fail "the second redo did not open the chooser"
rows_2_to_5() { dlg items "$B" 2311 | sed -n '2,5p'; }
zv_wait_output "rows with two branches" "Change auto-run texture at solve setting
Add Object + 2 more
Redo current: Add Object
Leave undone: Add Object" rows_2_to_5
dlg selrow "$B" 2311 1
dlg check "$B" 2312 1
dlg notify "$B" 1 0
dlg gone "$B" "$T" || fail "the chooser stayed open"
dlg nobox "$B" 3 || fail "the nested branch point asked"
save
"$TMP/zvscenecmp" "$TMP/leaf5.zvj" "$TMP/b.zvj" || fail "the nested branch did not redo to its leaf"
echo "ok: to leaf without questions"

# ---------------------------------------------------------------- preferences
P="Preferences"
PREFS=$U/prefs14.dat
values() { "$TMP/zvprefsread" "$PREFS" int 386 dbl 29 str 15 10 color 88 | tr '\n' ' '; }
open_prefs() {
  command IDM_EDIT_PREFS
  dlg wait "$P" "$T" || fail "the Preferences dialog did not open"
}
# The search's scroll may still be on its way: the rows once they are there.
threads_shown() { dlg rowitems "$P" "Multi-processing" | tr '\n' '|' | grep 'Enable ('; }
threads() {
  dlg settext "$P" 2297 "Multi-processing"
  dlg notify "$P" 2298 0
  zv_wait_for "the Multi-processing choices" threads_shown
}
# The id of the shown check box labelled TEXT in the Preferences.
check_id() {
  dlg children "$P" | awk -v t="[$1]" '$2 == "Chekr" && $7 == 1 && substr($0, index($0, "[")) == t { print $1; exit }'
}
changes() {
  dlg settext "$P" 2297 undo
  dlg notify "$P" 2298 0
  top=
  heading_on_top() { top=$(dlg rowtop "$P" " *** UNDO/REDO *** " 2109) && [ "$top" -lt 10 ]; }
  zv_poll "$T" heading_on_top || {
    [ -n "$top" ] || fail "search found no UNDO/REDO heading"
    fail "the UNDO/REDO heading is $top pixels below the top (waited ${T}s)"
  }
  zv_wait_output "group of the found row" "Undo/Redo" selected "$P" 2112
  # The click is posted: its state once the dialog has handled it.
  local box
  box=$(check_id "Undo branching")
  [ -n "$box" ] || fail "no check box \"Undo branching\" shown"
  dlg presstext "$P" "Undo branching" >/dev/null || fail "cannot click \"Undo branching\""
  zv_expect_text -checked "undo branching after a click" "$P" "$box" 0
  dlg press "$P" 1436
  dlg press "$P" 1119
  dlg wait Color "$T" || fail "the swatch opened no colour dialog"
  dlg settext Color 706 17
  dlg settext Color 707 34
  dlg settext Color 708 51
  dlg notify Color 1 0
  dlg gone Color "$T" || fail "the colour dialog stayed open"
  dlg select "$P" 1124 "Mesh DeDuplication"
  has_folder() { [ -n "$(dlg text "$P" 1293)" ]; }
  zv_poll "$T" has_folder || fail "no folder preset to clear (waited ${T}s)"
  dlg notify "$P" 1758 0
  zv_expect_text "cleared folder" "$P" 1293 ""
}

before=$(values)
sum=$(md5sum <"$PREFS")
open_prefs
choices=$(threads)
n=$(sed -n 's/.*Enable (\([0-9]*\)).*/\1/p' <<<"$choices")
[ -n "$n" ] || fail "processor choices: $choices"
expect "processor choices" "$choices" "Disable|Enable ($n)|Single|Half ($(((n + 1) / 2)))|More ($((n * 3 / 2)))|"
changes
dlg notify "$P" 2 0
dlg gone "$P" "$T" || fail "Cancel left the dialog open"
expect "file after Cancel" "$(md5sum <"$PREFS")" "$sum"
open_prefs
expect "processor choices again" "$(threads)" "$choices"
dlg notify "$P" 1 0  # OK without changes writes the store as it is
dlg gone "$P" "$T" || fail "OK left the dialog open"
zv_wait_output "store after Cancel" "$before" values

open_prefs
changes
rect=$(dlg rect "$P")
shot=${ZV_DIALOGS_SCREENSHOT:-$TMP/prefs.png}
import -window root "$shot"
read -r left top right bottom <<<"$rect"
colours=$(convert "$shot" -crop "$((right - left))x$((bottom - top))+$left+$top" +repage -format %k info:)
[ "$colours" -gt 40 ] || fail "the dialog's screenshot shows only $colours colours"
dlg notify "$P" 1 0
dlg gone "$P" "$T" || fail "OK left the dialog open"
zv_wait_output "file after OK" "0 25.4 [] 332211 " values

# A translation box changed: OK shows the restart note.
open_prefs
[ "$(dlg ischecked "$P" 2347)" = 0 ] || fail "Translate script names was already on"
dlg check "$P" 2347 1
dlg notify "$P" 1 0 &
sender=$!
box=$(dlg box Zentrovue "$T" ok) || fail "no note about the language change"
wait "$sender"
expect "language note" "$box" "Language changes will not take effect until the next time Zentrovue starts. "
dlg gone "$P" "$T" || fail "OK left the dialog open"
zv_wait_output "translate script names stored" "1" "$TMP/zvprefsread" "$PREFS" int 464
close_program
echo "dialogs: all checks passed"
