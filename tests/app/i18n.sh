#!/usr/bin/env bash
# User-interface test of the languages: starts the program under its own Xvfb
# and Wine prefix with a fresh user folder holding test translation files.
# The first start shows the language dialog (its notes for the display
# language and the chosen language, its list); OK stores the choice and is
# not asked again; the menus read back translated, untranslated items
# cleaned; a prepared dialog gets its title and label translated;
# "English" stores an empty language and a file titled english is taken by
# its title; a hand-made language file translates dialogs in place of the
# machine translation and the main menu only while menus are not machine
# translated; a batch run on fresh preferences never asks. Leaves no process
# behind.
#   tests/app/i18n.sh      ZV_I18N_DISPLAYS (e.g. ":131 :132") the display numbers to use
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=${ZV_I18N_PREFIX:-$ROOT/build/wineprefix-i18n}
TITLE="Unnamed - Zentrovue*"
WM_LANGUAGE=3870
zv_gui_need i18n "$PROGRAM" "$PROBE" "$DLG" "$ENGINE/engine/libzvengine.so"
zv_gui_begin i18n "$PREFIX" "${ZV_I18N_DISPLAYS:-:131 :132 :133 :134}"

fail() {
  set +e  # what is kept is best effort: the message below must come
  [ -f "$TMP/program.log" ] && cat "$TMP/program.log" >&2
  [ -f "$TMP/user/Zentrovue_error_log.txt" ] && tail -20 "$TMP/user/Zentrovue_error_log.txt" >&2
  echo "i18n: $*" >&2
  exit 1
}

# The preference helper, built against the engine library.
zv_engine_tool zvprefs

export ZENTROVUE_USER_FOLDER=$TMP/user
USER_FOLDER=$ZENTROVUE_USER_FOLDER
export ZENTROVUE_MENU_DUMP=$TMP/menu.txt
mkdir -p "$USER_FOLDER/scripts"

# Translation files: keys are the text hash of the menu or record name and
# the sub-key (a command id, or the hash of a pop-up's or dialog text's key).
python3 - "$USER_FOLDER/scripts" <<'EOF'
import sys
folder = sys.argv[1]
def h(text):
    v = 0
    for b in text.encode("utf-8"):
        v = (v * 257 + b) % 2147483647
    return v
main, file = h("zentrovue_main_menu"), h("zentrovue_main_menu.File")
dialogs = h("dialog_translations")
title = "Set Zentrovue's Language for Tooltips and, optionally, other items"
def write(name, rows):
    with open(f"{folder}/{name}.csv", "w", encoding="utf-8", newline="") as f:
        f.write("\ufeff0,0,\"notice\"\r\n")
        for a, b, text in rows:
            f.write(f'{a},{b},"{text}"\r\n')
write("German", [(main, h("File"), "&Datei"), (file, 40001, "&Neu"),
                 (dialogs, h("244::(title)::0::" + title), "Sprache einstellen"),
                 (dialogs, h("244::Static::-1::Language"), "Sprache")])
write("english", [(main, h("File"), "&Fyle")])
with open(f"{folder}/Handmade.xml", "w", encoding="utf-8") as f:
    f.write('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<VOVLanguage language="Handmade" lastChange="" codePageNo="65001" codePageName="" notes="">\n'
            '<MenuItems><menuitem id="0" from="File" to="Fichier"/>'
            '<menuitem id="40002" from="Open" to="Ouvrir"/></MenuItems>\n'
            '<Dialogs><Dialog id="244" from="' + title.replace("'", "&apos;") + '" to="Langue">'
            '<dlgitem id="-1" class="Static" from="Language" to="Idiome"/></Dialog></Dialogs>\n'
            '</VOVLanguage>\n')
EOF

start_program() { zv_program_start "$@"; }
close_program() { zv_gui_close_program "$TITLE"; }
main_window() {
  "$PROBE" find Zentrovue "$TITLE" "$ZV_GUI_TIMEOUT" 9>&- >/dev/null || fail "no main window ($1)"
}
# The menu bar as the program dumps it when it opens: "depth index kind id flags text".
menu_dump() {
  rm -f "$ZENTROVUE_MENU_DUMP"
  "$PROBE" initmenu Zentrovue "$TITLE" 9>&- || fail "cannot open the menu"
  zv_wait_file "$ZENTROVUE_MENU_DUMP" "the menu dump"
}
menu_text() {  # depth index: the text of that item of the first drop-down or the bar
  awk -v d="$1" -v i="$2" '$1 == d && $2 == i { $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print; exit }' "$ZENTROVUE_MENU_DUMP"
}
expect() {  # file line what
  grep -qxF -- "$2" "$1" || { cat "$1" >&2; fail "$3: no line \"$2\""; }
}
language_dialog() {  # output select clicks button
  "$PROBE" language "$2" "$3" "$4" "$ZV_GUI_TIMEOUT" 9>&- >"$1" || { cat "$1" >&2; fail "the language dialog did not answer"; }
}
pref() { "$TMP/zvprefs" "$USER_FOLDER" "$1" 9>&-; }

# Notes of the rows the dialog shows (the program's own table, read natively).
EN_NOTE="Change the Language control to select machine translations of hover-over tooltips, or select the original English. Tooltips give important information throughout Zentrovue, and you can always see the original text by holding shift or control before hovering. You can have translated menus also, and if your language is compact, a translated overall user interface. You can change the settings in the Preferences."

# ---- a batch run on fresh preferences never asks
# The batch dialog comes up at once (no language dialog); Stop, then Close ends it.
BATCH_USER=$TMP/batch
BATCH_TITLE="Zentrovue Batch Handling"
ZENTROVUE_USER_FOLDER=$BATCH_USER "$PROGRAM" -b 9>&- >"$TMP/program.log" 2>&1 &
BATCH_PID=$!
"$DLG" wait "$BATCH_TITLE" 60 9>&- || fail "the batch run on fresh preferences showed no batch dialog"
"$DLG" nobox "Set Zentrovue's Language for Tooltips and, optionally, other items" 1 9>&- || fail "the batch run on fresh preferences asked for a language"
"$DLG" press "$BATCH_TITLE" 1247 9>&- || fail "cannot stop the batch run"
batch_stopped() { "$DLG" items "$BATCH_TITLE" 1182 | grep -q "Stopped scanning."; }
zv_wait_until "$ZV_GUI_TIMEOUT" "the batch log to show \"Stopped scanning.\"" batch_stopped
"$DLG" press "$BATCH_TITLE" 1280 9>&- || fail "cannot close the batch dialog"
zv_wait_gone "$BATCH_PID" "the batch run to end"
kill -0 "$BATCH_PID" 2>/dev/null && { kill "$BATCH_PID"; fail "the batch run on fresh preferences did not end after Close"; }
wait "$BATCH_PID" || fail "the batch run on fresh preferences failed"

# ---- first start: the dialog comes before the main window
start_program
language_dialog "$TMP/first.txt" German 2350 1
cat "$TMP/first.txt"
expect "$TMP/first.txt" "list=*English|German|english" "the language list"
expect "$TMP/first.txt" "english=$EN_NOTE" "the English note"
expect "$TMP/first.txt" "checks=010" "the boxes of fresh preferences"
# The display language under Wine here is en-US, whose users see the Spanish note.
grep -q "^note=Cambie el control Idioma" "$TMP/first.txt" || fail "en-US did not show the Spanish note"
grep -q "^labels=Translate much of the user interface.|Translate menus.|Translate script names.$" "$TMP/first.txt" \
  || fail "the English labels are not one sentence per box"
grep -q "^after note=Wählen Sie mit dem Sprachfeld" "$TMP/first.txt" || fail "choosing German did not show the German note"
grep -q "^after labels=Große Teile der Benutzeroberfläche übersetzen.|Menüs übersetzen.|Skriptnamen übersetzen.$" "$TMP/first.txt" \
  || fail "choosing German did not give the German labels one sentence per box"
expect "$TMP/first.txt" "after checks=110" "the box clicked"
main_window "first start"
menu_dump
[ "$(menu_text 0 0)" = "&Datei" ] || { cat "$ZENTROVUE_MENU_DUMP" >&2; fail "the File menu is not translated"; }
case "$(menu_text 1 0)" in "&Neu"|"&Neu|"*) ;; *) cat "$ZENTROVUE_MENU_DUMP" >&2; fail "New is not translated" ;; esac
case "$(menu_text 1 1)" in "Open"|"Open|"*) ;; *) cat "$ZENTROVUE_MENU_DUMP" >&2; fail "the untranslated Open was not cleaned" ;; esac
# The dialog again through the main window: its title and label translated.
"$PROBE" post Zentrovue "$TITLE" - $WM_LANGUAGE 0 0 9>&- || fail "cannot ask for the language dialog"
language_dialog "$TMP/again.txt" - - 2
expect "$TMP/again.txt" "title=Sprache einstellen" "the translated title"
expect "$TMP/again.txt" "label=Sprache" "the translated label"
expect "$TMP/again.txt" "list=English|*German|english" "the stored choice selected"
close_program
[ "$(pref ttlanguage)" = "ttlanguage=German" ] || fail "OK did not store German"
[ "$(pref ttAutoSet)" = "ttAutoSet=0" ] || fail "OK did not clear ttAutoSet"
[ "$(pref ttDialogs)" = "ttDialogs=1" ] || fail "OK did not store the dialogs box"

# ---- "English" stores an empty language; the exit question is answered No
start_program
main_window "second start (no dialog)"
"$PROBE" post Zentrovue "$TITLE" - $WM_LANGUAGE 0 0 9>&- || fail "cannot ask for the language dialog"
language_dialog "$TMP/english.txt" English - 1
"$PROBE" answer Zentrovue 7 "$ZV_GUI_TIMEOUT" 9>&- >"$TMP/box.txt" || fail "no exit question after a change"
grep -q "Language change will not take effect until the next time Zentrovue starts" "$TMP/box.txt" || fail "the exit question's text"
close_program
[ "$(pref ttlanguage)" = "ttlanguage=" ] || fail "\"English\" did not store an empty language"

# ---- untranslated: the menu keeps its own texts; a file titled english is taken by its title
start_program
main_window "English start"
menu_dump
[ "$(menu_text 0 0)" = "&File" ] || fail "the File menu changed without a language"
# The language template: a name, then the file.
"$PROBE" command Zentrovue "$TITLE" "$(zv_cmd IDM_FILE_NEWLANG)" 9>&- || fail "cannot ask for the language template"
"$PROBE" filename "Set Name" "Template" "$ZV_GUI_TIMEOUT" 9>&- || fail "no name dialog for the template"
"$PROBE" filename "Set the file name in which to save the language" "Z:${TMP//\//\\}\\Template.xml" "$ZV_GUI_TIMEOUT" 9>&- \
  || fail "no file dialog for the template"
zv_wait_file "$TMP/Template.xml" "the language template to be written"
python3 - "$TMP/Template.xml" <<'EOF2' || fail "the language template"
import re, sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
assert root.tag == "VOVLanguage" and root.get("language") == "Template", root.attrib
assert root.get("codePageNo") == "65001", root.get("codePageNo")
assert re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d \(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dGMT\)", root.get("lastChange")), root.get("lastChange")
items = [(int(m.get("id")), m.get("from")) for m in root.find("MenuItems")]
assert len(items) == len(set((i, t.lower()) for i, t in items)), "a menu item twice"
assert all(i <= 49999 for i, _ in items), "a dynamic menu item"
assert (40001, "New") in items and (0, "File") in items, items[:10]
dialogs = {int(d.get("id")): d for d in root.find("Dialogs")}
assert all(e.get("to") == "" for e in root.iter() if e.get("to") is not None), "a filled translation"
d = dialogs[244]
assert d.get("from").startswith("Set Zentrovue's Language"), d.get("from")
texts = {(int(i.get("id")), i.get("class"), i.get("from")) for i in d}
assert (2344, "Chekr", "Translate menus") in texts and (-1, "Static", "Language") in texts, texts
EOF2
"$PROBE" post Zentrovue "$TITLE" - $WM_LANGUAGE 0 0 9>&- || fail "cannot ask for the language dialog"
language_dialog "$TMP/lower.txt" english - 1
"$PROBE" answer Zentrovue 7 "$ZV_GUI_TIMEOUT" 9>&- >/dev/null || fail "no exit question after a change"
close_program
[ "$(pref ttlanguage)" = "ttlanguage=english" ] || fail "the file titled english was not stored by its title"
start_program
main_window "english start"
menu_dump
[ "$(menu_text 0 0)" = "&Fyle" ] || fail "the file titled english was not loaded"
close_program

# ---- a hand-made file: dialogs from it, the main menu only with machine-translated menus off
"$TMP/zvprefs" "$USER_FOLDER" ttlanguage=German ttMenus=1 language=Handmade 9>&- || fail "cannot set the preferences"
start_program
main_window "hand-made file, menus on"
menu_dump
[ "$(menu_text 0 0)" = "&Datei" ] || fail "with ttMenus on the machine translation of the menu is not kept"
"$PROBE" post Zentrovue "$TITLE" - $WM_LANGUAGE 0 0 9>&- || fail "cannot ask for the language dialog"
language_dialog "$TMP/hand.txt" - - 2
expect "$TMP/hand.txt" "title=Langue" "the hand-made title in place of the machine translation"
expect "$TMP/hand.txt" "label=Idiome" "the hand-made label"
close_program
"$TMP/zvprefs" "$USER_FOLDER" ttMenus=0 9>&- || fail "cannot set the preferences"
start_program
main_window "hand-made file, menus off"
menu_dump
[ "$(menu_text 0 0)" = "Fichier" ] || { cat "$ZENTROVUE_MENU_DUMP" >&2; fail "the hand-made file did not translate the File menu"; }
case "$(menu_text 1 1)" in "Ouvrir"|"Ouvrir|"*) ;; *) fail "the hand-made file did not translate Open by id" ;; esac
close_program

echo "i18n: first start asks, notes for en-US and German, choice stored and not asked again, menus translated and cleaned, dialog title and label translated, English and english stored, language template written, hand-made file for dialogs and (menus off) the main menu, batch never asks"
