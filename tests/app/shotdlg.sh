#!/usr/bin/env bash
# User-interface test of the shot dialogs: starts the program under its own
# Xvfb and Wine prefix and drives them from outside.
#   Add Shot on a 1440 x 1080 DPX sequence asks the squeeze question, shows the
#   simplified dialog, whose "More..." leads to the full one titled
#   "... Settings (3 Frames)"; "Starting Even" doubles range and rate, "2.0"
#   twice toggles the squeeze, a cancelled spinner drag changes nothing; after
#   OK the saved scene holds the values.
#   Add Survey Shot: three photographs added, Delete, Move Up, OK writes the
#   list with "; PAD"; editing it again and cancelling restores the file.
#   Screenshots of dialogs 240, 103 and 216 are kept and checked.
# Leaves no process behind.
#   tests/app/shotdlg.sh     (ZV_SHOTDLG_DISPLAYS=":N :M": display numbers to use;
#                             ZV_SHOTDLG_SHOTS=folder keeps the screenshots)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-shotdlg
zv_gui_need shotdlg "$PROGRAM" "$PROBE" "$DLG" "$ENGINE/engine/libzvengine.so" import convert ffmpeg
zv_gui_begin shotdlg "$PREFIX" "${ZV_SHOTDLG_DISPLAYS:-:175 :176 :177 :178}"

export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_SHOT_PRESETS=$TMP/shotpreset.txt
printf "config 'HD24'\nSHOT 1\nname \"HD 24\"\naspc 1.7777777778\nbkpw 24.89\nsqez 1\nfrps 24\nroll 0\nitlc 0\n" \
  >"$ZENTROVUE_SHOT_PRESETS"
DOS_TMP="Z:${TMP//\//\\}"
SHOTS=${ZV_SHOTDLG_SHOTS:-$TMP}
mkdir -p "$SHOTS"

zv_engine_tool zvshotread

mkdir -p "$TMP/plates" "$TMP/survey"
ffmpeg -nostdin -v error -y -f lavfi -i "testsrc=size=1440x1080:rate=24" -frames:v 3 -pix_fmt rgb48le \
  -start_number 1 "$TMP/plates/wide.%04d.dpx" 9>&-
for p in p1:12x8 p2:12x8 p3:8x8; do
  ffmpeg -nostdin -v error -y -f lavfi -i "testsrc=size=${p#*:}" -frames:v 1 "$TMP/survey/${p%%:*}.png" 9>&-
done

fail() {
  set +e  # what is kept is best effort: the message below must come
  import -window root "$SHOTS/failed.png" 2>/dev/null || true
  [ -f "$TMP/program.log" ] && cat "$TMP/program.log" >&2
  echo "shotdlg: $*" >&2
  exit 1
}
probe() { "$PROBE" "$@" 9>&-; }
dlg() { "$DLG" "$@" 9>&-; }
command() { zv_command "$1"; }
expect() { zv_expect "$@"; }
# screenshot TITLE FILE: the dialog's part of the screen, checked for content
screenshot() {
  local rect left top right bottom colours
  rect=$(dlg rect "$1") || fail "no dialog \"$1\" to photograph"
  read -r left top right bottom <<<"$rect"
  import -window root "$TMP/screen.png"
  convert "$TMP/screen.png" -crop "$((right - left))x$((bottom - top))+$left+$top" +repage "$2"
  colours=$(convert "$2" -format %k info:)
  [ "$colours" -gt 20 ] || fail "the screenshot of \"$1\" shows only $colours colours"
  echo "ok: screenshot $2 ($colours colours)"
}

zv_program_open "*"

# ---- Add Shot on the 1440 x 1080 sequence
command IDM_SHOT_ADDSHOT
probe filename "Select Image File" "$DOS_TMP\\plates\\wide.0001.dpx" "$ZV_GUI_TIMEOUT" || fail "no file dialog for the shot"
box=$(dlg box Zentrovue 20 yes) || fail "no squeeze question"
case "$box" in "The pixel aspect ratio is 1.33. When shots with non-square pixels are opened,"*) ;;
  *) fail "squeeze question: $box" ;; esac
echo "ok: squeeze question"
NAME=$TMP/plates/wide.0001.dpx
SIMPLE="$NAME Simplified Settings (3 Frames)"
dlg wait "$SIMPLE" "$ZV_GUI_TIMEOUT" || fail "no simplified dialog titled \"$SIMPLE\""
screenshot "$SIMPLE" "$SHOTS/shot240.png"
dlg notify "$SIMPLE" 2336 0
FULL="$NAME Settings (3 Frames)"
dlg wait "$FULL" "$ZV_GUI_TIMEOUT" || fail "no full dialog titled \"$FULL\""
echo "ok: full dialog title"
screenshot "$FULL" "$SHOTS/shot103.png"

dlg check "$FULL" 1012 1
FULL6="$NAME Settings (6 Frames)"
dlg wait "$FULL6" "$ZV_GUI_TIMEOUT" || fail "Starting Even did not double the frames"
zv_expect_text "end frame after Starting Even" "$FULL6" 1035 "5"
zv_expect_text "rate after Starting Even" "$FULL6" 1043 "48.000"

line1() { dlg text "$FULL6" 1197 | head -n1 | tr -d '\r'; }
dlg press "$FULL6" 2409
zv_wait_output "details after 2.0" "Images 1440 x 1080, aspect 2.667 pa 2" line1
dlg press "$FULL6" 2409
zv_wait_output "details after 2.0 again" "Images 1440 x 1080, aspect 1.333" line1

before=$(dlg text "$FULL6" 1021)
dlg spindrag "$FULL6" 1021 60 cancel
expect "image aspect after a cancelled drag" "$(dlg text "$FULL6" 1021)" "$before"

dlg notify "$FULL6" 1 0
dlg gone "$FULL6" "$ZV_GUI_TIMEOUT" || fail "OK left the dialog open"
command IDM_FILE_SAVE_AS
probe filename "Zentrovue Save File Name" "$DOS_TMP\\a.zvj" "$ZV_GUI_TIMEOUT" || fail "no save dialog"
zv_wait_file "$TMP/a.zvj" "the scene to be saved"
# the new camera's shot is the last one: interlace, end, rate, squeeze, image aspect
expect "saved shot" "$("$TMP/zvshotread" "$TMP/a.zvj" 1 0 6 3 4 15 35 | tr '\n' ' ')" "$NAME 1 5 48.0000 1.0000 1.3333 "

# ---- Add Survey Shot
command IDM_FILE_ADDSURVEY
probe filename "IFL File name for survey shot" "$DOS_TMP\\survey\\list.ifl" "$ZV_GUI_TIMEOUT" || fail "no file dialog for the list"
SURVEY="Survey Shot IFL Editor"
dlg wait "$SURVEY" "$ZV_GUI_TIMEOUT" || fail "no survey editor"
for p in p1 p2 p3; do
  dlg notify "$SURVEY" 2131 0
  probe filename "Select Image File(s)" "$DOS_TMP\\survey\\$p.png" "$ZV_GUI_TIMEOUT" || fail "no image dialog for $p"
  zv_settle
done
rows() { dlg items "$SURVEY" 2130 | tr '\n' ' '; }
zv_wait_output "list after Add" \
  "sel 2 $TMP/survey/p1.png $TMP/survey/p2.png $TMP/survey/p3.png " rows
dlg selrow "$SURVEY" 2130 0
dlg notify "$SURVEY" 2130 30
dlg selrow "$SURVEY" 2130 1
dlg notify "$SURVEY" 2132 0
zv_wait_output "list after Delete and Move Up" \
  "sel 0 $TMP/survey/p3.png $TMP/survey/p2.png " rows
screenshot "$SURVEY" "$SHOTS/shot216.png"
dlg notify "$SURVEY" 1 0
dlg gone "$SURVEY" "$ZV_GUI_TIMEOUT" || fail "OK left the editor open"
expect "list file after OK" "$(tr '\r\n' '|~' <"$TMP/survey/list.ifl")" \
  "; PAD|~$TMP/survey/p3.png|~$TMP/survey/p2.png|~"
# the survey shot's own set-up dialog
SURVEYSHOT="$TMP/survey/list.ifl Simplified Settings (2 Frames)"
dlg wait "$SURVEYSHOT" "$ZV_GUI_TIMEOUT" || fail "no set-up dialog for the survey shot"
dlg notify "$SURVEYSHOT" 1 0
dlg gone "$SURVEYSHOT" "$ZV_GUI_TIMEOUT" || fail "OK left the set-up dialog open"

# editing it again and cancelling restores the file byte for byte
sum=$(md5sum <"$TMP/survey/list.ifl")
command IDM_SHOT_EDITSURVEY
dlg wait "$SURVEY" "$ZV_GUI_TIMEOUT" || fail "no survey editor for the survey shot"
dlg selrow "$SURVEY" 2130 0
dlg notify "$SURVEY" 2130 30
zv_wait_output "list after Delete" "sel 0 $TMP/survey/p2.png " rows
[ "$(md5sum <"$TMP/survey/list.ifl")" != "$sum" ] || fail "the file did not follow the Delete"
dlg notify "$SURVEY" 2 0
dlg gone "$SURVEY" "$ZV_GUI_TIMEOUT" || fail "Cancel left the editor open"
expect "list file after Cancel" "$(md5sum <"$TMP/survey/list.ifl")" "$sum"

probe close Zentrovue "*" || fail "cannot close the main window"
dlg box Zentrovue "$ZV_GUI_TIMEOUT" no >/dev/null || fail "no save question at the close"
zv_program_ends
echo "shotdlg: all checks passed"
