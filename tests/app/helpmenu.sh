#!/usr/bin/env bash
# The Help menu, a second start and the file dialogs as a new user meets them,
# under its own Xvfb and Wine prefix (no documents installed, no web browser,
# no network):
#   A second start on the same prefix and user folder, while the first runs,
#   does not ask the first-start language question again.
#   Every manual entry is greyed; run anyway (by message) it says in one box
#   that the document is not installed and where it was looked for.
#   Tutorials and Read Messages say that no web browser opened the link.
#   Check for Updates answers in words: the update server cannot be reached.
#   A file dialog leaves no "Read access denied for device" on the console.
# Leaves no process behind.
#   tests/app/helpmenu.sh     (ZV_HELPMENU_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-helpmenu
zv_gui_need helpmenu "$PROGRAM" "$PROBE" "$DLG" "$ENGINE/engine/libzvengine.so"
zv_gui_begin helpmenu "$PREFIX" "${ZV_HELPMENU_DISPLAYS:-:271 :272 :273 :274}"
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_MENU_DUMP=$TMP/menu.txt
DOS_TMP="Z:${TMP//\//\\}"
ANY="*"
LANGUAGE_TITLE="Set Zentrovue's Language for Tooltips and, optionally, other items"
probe() { "$PROBE" "$@" 9>&-; }
dlg() { "$DLG" "$@" 9>&-; }

# Auto-save off: its first-time question would come at a time of its own.
zv_engine_tool zvprefs
mkdir -p "$ZENTROVUE_USER_FOLDER"
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 9>&- || fail "cannot turn auto-save off"

# ---- the first start answers the language question
zv_program_open "$ANY"
FIRST_PID=$PROGRAM_PID
TITLE=$(probe find Zentrovue "$ANY" "$ZV_GUI_TIMEOUT" | sed -n 's/.* titled "\(.*\)"$/\1/p')
[ -n "$TITLE" ] || fail "no title of the main window"

# ---- a second start while the first runs: no language question
"$PROGRAM" 9>&- >"$TMP/second.log" 2>&1 &
SECOND_PID=$!
second_up() { [ "$(probe count Zentrovue "$TITLE")" = 2 ]; }
end=$((SECONDS + ZV_GUI_TIMEOUT))
until second_up; do
  if dlg wait "$LANGUAGE_TITLE" 0.2 >/dev/null 2>&1; then
    dlg notify "$LANGUAGE_TITLE" 2 0 >/dev/null 2>&1 || true
    zv_end_child "$SECOND_PID"
    fail "the second start asked the first-start language question again"
  fi
  [ "$SECONDS" -lt "$end" ] || { zv_end_child "$SECOND_PID"; fail "the second start showed no main window"; }
done
if dlg wait "$LANGUAGE_TITLE" 1 >/dev/null 2>&1; then
  zv_end_child "$SECOND_PID"
  fail "the second start asked the first-start language question again"
fi
echo "ok: the second start did not ask the language question"
zv_end_child "$SECOND_PID"
zv_wait_until "$ZV_GUI_TIMEOUT" "one main window again" test "$(probe count Zentrovue "$TITLE")" = 1
zv_settle

# ---- the manual entries: greyed, and one box each when run anyway
MANUALS="IDM_HELP_HELPPDF IDM_HELP_PLANARPDF IDM_HELP_GEOHPDF IDM_HELP_ANAGUIDEPDF IDM_HELP_CAMCALIB IDM_HELP_PHASEPDF
IDM_HELP_MORWENAPDF IDM_HELP_KODRELPDF IDM_HELP_PYTHONPDF IDM_HELP_CHANGESPDF IDM_HELP_LICENSE"
rm -f "$ZENTROVUE_MENU_DUMP"
probe initmenu Zentrovue "$ANY" || fail "cannot open the menu bar"
zv_wait_file "$ZENTROVUE_MENU_DUMP" "the menu dump"
for m in $MANUALS; do
  state=$(awk -v id="$(zv_cmd "$m")" '$3 == "item" && $4 == id { print substr($5, 1, 1); exit }' "$ZENTROVUE_MENU_DUMP")
  [ "$state" = G ] || fail "$m is not greyed though its document is not installed (state \"$state\")"
done
echo "ok: the eleven manual entries are greyed"
for m in IDM_HELP_HELPPDF IDM_HELP_LICENSE IDM_HELP_ANAGUIDEPDF; do
  zv_command "$m"
  text=$(dlg box Zentrovue "$ZV_GUI_TIMEOUT" ok) || fail "$m run anyway showed no box"
  case "$text" in
    *"is not installed"*"looked for as $BUILD/app/"*) ;;
    *) fail "$m: the box says \"$text\"" ;;
  esac
  zv_settle
  if dlg wait Zentrovue 1 >/dev/null 2>&1; then fail "$m showed a second box"; fi
  echo "ok: $m says what is missing and where it looked"
done

# ---- links with no web browser
for m in IDM_HELP_TUTORIAL IDM_HELP_READMSG; do
  zv_command "$m"
  text=$(dlg box Zentrovue "$ZV_GUI_TIMEOUT" ok) || fail "$m showed nothing though no browser opened its link"
  case "$text" in
    "No web browser opened the link"*"https://"*) echo "ok: $m says that no browser opened its link" ;;
    *) fail "$m: the box says \"$text\"" ;;
  esac
  zv_settle
done

# ---- Check for Updates answers in words (this machine reaches no update server)
zv_command IDM_HELP_CHECKNOW
text=$(dlg box ZentrovueUpdate "$ZV_GUI_TIMEOUT" ok) || fail "Check for Updates reported nothing"
case "$text" in
  "Could not reach the update server cdn.zentrovue.com"*"network"*) echo "ok: Check for Updates: ${text%%$'\n'*}" ;;
  *) fail "Check for Updates: the box says \"$text\"" ;;
esac
zv_settle

# ---- a file dialog and the console
command_id=$(zv_cmd IDM_FILE_SAVE_AS)
probe command Zentrovue "$ANY" "$command_id" || fail "cannot send Save As"
probe filename "Zentrovue Save File Name" "$DOS_TMP\\kept.zvj" "$ZV_GUI_TIMEOUT" || fail "no save dialog"
zv_wait_file "$TMP/kept.zvj" "the saved scene"
zv_settle
if grep -a "Read access denied" "$TMP/program.log" "$TMP/second.log"; then
  fail "the file dialog's volume query complained on the console"
fi
echo "ok: the file dialog left the console quiet"

PROGRAM_PID=$FIRST_PID
zv_gui_close_unsaved "$ANY"
echo "helpmenu: all checks passed"
