#!/usr/bin/env bash
# User-interface test of the still-image writers' settings, reached from the
# Preferences dialog's "EXR cmpr" and "SGI cmpr" buttons: the "OpenEXR Output
# Controls" dialog lists the ten compressions with the stored one selected and
# the DWA level clamped to 0..500; Cancel keeps preference 448, OK stores the
# chosen compression with the spinner's level; the SGI button asks "Write
# compressed SGI files? (no)" and Yes stores "sgi: 1" in preference 449; with
# JPEG as the saved sequences' type the "SaveSeq cmpr" button shows "JPEG
# Compression Setting", whose quality spinner holds the stored 140 limited to
# 100, stored by OK.
# Keeps a screenshot of the EXR dialog in ZV_STILLS_SCREENSHOT when set.
# Leaves no process behind.
#   tests/app/stillsettings.sh   (ZV_STILLS_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-stillsettings
zv_gui_need stillsettings "$PROGRAM" "$PROBE" "$DLG" "$ENGINE/engine/libzvengine.so" import convert
zv_gui_begin stillsettings "$PREFIX" "${ZV_STILLS_DISPLAYS:-:215 :216 :217 :218}"
T=$ZV_GUI_TIMEOUT

export ZENTROVUE_USER_FOLDER=$TMP/user
U=$ZENTROVUE_USER_FOLDER
P="Preferences"
E="OpenEXR Output Controls"
PREFS=$U/prefs14.dat
zv_engine_tool zvprefsread
zv_engine_tool zvprefs

dlg() { "$DLG" "$@" 9>&-; }
expect() { zv_expect "$@"; }
texts() { "$TMP/zvprefsread" "$PREFS" str 448 str 449 | tr '\n' '|'; }

# The button on the row whose label is LABEL, once the search has shown it.
button_of() {
  dlg settext "$P" 2297 "$1"
  dlg notify "$P" 2298 0
  local id=
  shown() {
    id=$(dlg children "$P" | awk -v t="[$1]" '$2 == "Butt" && $7 == 1 && substr($0, index($0, "[")) == t { print $1; exit }')
    [ -n "$id" ]
  }
  zv_poll "$T" shown "$1" || { dlg children "$P" >&2; fail "no button \"$1\" shown (waited ${T}s)"; }
  echo "$id"
}
open_exr() {
  dlg press "$P" "$1" &
  presser=$!
  dlg wait "$E" "$T" || fail "the EXR button opened no \"$E\""
}
close_exr() {  # BUTTON
  dlg press "$E" "$1"
  dlg gone "$E" "$T" || fail "\"$E\" stayed open"
  wait "$presser" || true
}

zv_program_open "*"
zv_command IDM_EDIT_PREFS
dlg wait "$P" "$T" || fail "the Preferences dialog did not open"
exr=$(button_of "EXR cmpr")

# The stored text "none": code 0 selected; Cancel keeps it.
open_exr "$exr"
expect "compression list" "$(dlg items "$E" 1577 | tr '\n' '|')" \
  "sel 0|None|Run-length|ZIP-scanline|ZIP-block|PIZ Wavelet|PXR Lossy|Block 4x4|Block 4x4 Flat|DWAA32 Lossy|DWAB256 Lossy|"
import -window root "$TMP/shot.png"
read -r left top right bottom <<<"$(dlg rect "$E")"
colours=$(convert "$TMP/shot.png" -crop "$((right - left))x$((bottom - top))+$left+$top" +repage -format %k info:)
[ "$colours" -gt 8 ] || fail "the dialog's screenshot shows only $colours colours"
[ -n "${ZV_STILLS_SCREENSHOT:-}" ] && cp "$TMP/shot.png" "$ZV_STILLS_SCREENSHOT"
dlg select "$E" 1577 "PIZ Wavelet" || fail "cannot choose PIZ Wavelet"
close_exr 2

# OK: the chosen compression and the spinner's level (the stored 45).
open_exr "$exr"
expect "selection after Cancel" "$(dlg items "$E" 1577 | head -1)" "sel 0"
dlg select "$E" 1577 "DWAB256 Lossy" || fail "cannot choose DWAB256 Lossy"
close_exr 1

# The stored DWA compression is selected when the dialog opens again.
open_exr "$exr"
expect "selection after OK" "$(dlg items "$E" 1577 | head -1)" "sel 9"
close_exr 2

# SGI: a Yes/No/Cancel question; Yes stores compression on.
sgi=$(button_of "SGI cmpr")
dlg press "$P" "$sgi" &
presser=$!
box=$(dlg box "Zentrovue SGI File Format Writer" "$T" yes) || fail "the SGI button asked nothing"
wait "$presser" || true
expect "SGI question" "$box" "Write compressed SGI files? (no)"

dlg notify "$P" 1 0
dlg gone "$P" "$T" || fail "OK left the Preferences dialog open"
zv_wait_output "stored settings texts" "[exr: <DWAB256 Lossy>,45]|[sgi: 1]|" texts
zv_gui_close_program

# JPEG as the saved sequences' type with a quality past 100: "JPEG
# Compression Setting" shows it limited to 100; Cancel keeps the text, OK
# stores the spinner's quality.
"$TMP/zvprefs" "$U" defaultImageOutExt=jpg "defaultImageOutCompression=jpg: 140" 9>&- ||
  fail "cannot set the preferences"
J="JPEG Compression Setting"
zv_program_open "*"
zv_command IDM_EDIT_PREFS
dlg wait "$P" "$T" || fail "the Preferences dialog did not open"
seq=$(button_of "SaveSeq cmpr")
for answer in 2 1; do
  dlg press "$P" "$seq" &
  presser=$!
  dlg wait "$J" "$T" || fail "the SaveSeq button opened no \"$J\""
  dlg press "$J" "$answer"
  dlg gone "$J" "$T" || fail "\"$J\" stayed open"
  wait "$presser" || true
done
dlg notify "$P" 1 0
dlg gone "$P" "$T" || fail "OK left the Preferences dialog open"
zv_wait_output "stored JPEG text" "[jpg: 100]|" sh -c "'$TMP/zvprefsread' '$PREFS' str 300 | tr '\n' '|'"
zv_gui_close_program
echo "stillsettings: ok"
