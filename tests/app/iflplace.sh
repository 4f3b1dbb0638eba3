#!/usr/bin/env bash
# A numbered image whose ".ifl" list cannot be written beside it (a file of
# that name holds someone else's list) in the program under its own Xvfb and
# Wine prefix: File > New on it asks "The IFL file could not be written,
# select a new location?" (OK and Cancel, titled "Zentrovue Image Sequence
# Reader"); OK opens the save dialog "Select IFL to create", and the chosen
# file gets the list (the image's path), the shot takes its name and the
# other list stays as it was. Leaves no process behind.
#   tests/app/iflplace.sh     (ZV_IFLPLACE_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-iflplace
zv_gui_need iflplace "$PROGRAM" "$PROBE" "$DLG" "$ENGINE/engine/libzvengine.so" convert
zv_gui_begin iflplace "$PREFIX" "${ZV_IFLPLACE_DISPLAYS:-:1471 :1472 :1473 :1474}"
export ZENTROVUE_USER_FOLDER=$TMP/user
T=$ZV_GUI_TIMEOUT
R="Zentrovue Image Sequence Reader"

zv_engine_tool zvprefs
mkdir -p "$ZENTROVUE_USER_FOLDER" "$TMP/plates" "$TMP/place"
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 first1=1 9>&- || zv_fail "cannot set the preferences"
convert -size 64x48 xc:'#808080' -depth 8 "BMP3:$TMP/plates/s0001.bmp" 9>&- || zv_fail "no plate"
printf "someone else's\r\n" > "$TMP/plates/s0001.ifl"
CHOSEN=$TMP/place/chosen.ifl

zv_program_open "*"
zv_command IDM_FILE_NEW
"$PROBE" filename "Select Image File" "$(zv_dos "$TMP/plates/s0001.bmp")" "$T" 9>&- ||
  zv_fail "no file dialog for the new scene's image"
text=$("$DLG" box "$R" "$T" ok 9>&-) || zv_fail "no \"$R\" question"
case "$text" in
  *"The IFL file could not be written, select a new location?"*) ;;
  *) zv_fail "the question said \"$text\"" ;;
esac
echo "ok: the list beside the image is someone else's: \"$text\""
"$PROBE" filename "Select IFL to create" "$(zv_dos "$CHOSEN")" "$T" 9>&- ||
  zv_fail "OK opened no \"Select IFL to create\" dialog"
zv_wait_file "$CHOSEN" "the list at the chosen place"
got=$(tr -d '\r' < "$CHOSEN")
[ "$got" = "$TMP/plates/s0001.bmp" ] || zv_fail "the chosen file holds \"$got\", not the image's path"
[ "$(cat "$TMP/plates/s0001.ifl")" = "someone else's"$'\r' ] || zv_fail "the other list was changed"
echo "ok: the chosen file holds the list; the other list is unchanged"
simple="$CHOSEN Simplified Settings (1 Frames)"
"$DLG" wait "$simple" "$T" 9>&- || zv_fail "no shot dialog titled \"$simple\" (the shot did not take the chosen name)"
"$DLG" notify "$simple" 1 0 9>&- || zv_fail "cannot press OK in the shot dialog"
"$DLG" gone "$simple" "$T" 9>&- || zv_fail "OK left the shot dialog open"
echo "ok: the shot is the chosen list"
zv_gui_close_unsaved
echo "iflplace: all checks passed"
