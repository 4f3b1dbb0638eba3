#!/usr/bin/env bash
# The crash question in the program under its own Xvfb and Wine prefix, with
# real input: an internal error (a test door) opens dialog 145 "Zentrovue
# Imminent Crash" with the message in text 1314 and the buttons "Save First",
# "Just Stop", "Continue" and "Never Again" from left to right. "Continue"
# goes on and the next error asks again; "Never Again" goes on and silences
# every later report of the run (no dialog), and the program keeps working.
# Reports are silenced for the run only: the next start asks again.
# Screenshots in build/crashdlg-*.png. Leaves no process behind.
#   tests/app/crashdlg.sh    (ZV_XVFB_DISPLAY=N uses display :N)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-crashdlg
zv_gui_need crashdlg "$PROGRAM" "$PROBE" "$MAINPROBE" "$DLG" xdotool import convert
zv_gui_begin crashdlg "$PREFIX" "${ZV_XVFB_DISPLAY:+:$ZV_XVFB_DISPLAY} :1391 :1392 :1393 :1394"
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_TEST_DOORS=1
TITLE="Zentrovue Imminent Crash"
zv_gui_on_exit() {
  import -window root "$TMP/crashdlg-last.png" 2>/dev/null || true
  cp "$TMP"/crashdlg-*.png "$ROOT/build/" 2>/dev/null || true
  cp "$TMP/program.log" "$ROOT/build/crashdlg-program.log" 2>/dev/null || true
}
probe() { "$PROBE" "$@" 9>&-; }
mainprobe() { "$MAINPROBE" "$@" 9>&-; }
dlg() { "$DLG" "$@" 9>&-; }
shot() { import -window root "$TMP/screen.png" 9>&- && convert "$TMP/screen.png" -depth 8 "$TMP/screen.ppm" 9>&-; }

reports() { zv_capture mainprobe assert "*" "?"; echo "$ZV_OUT"; }
raise() { mainprobe assert "*" "$1" >/dev/null || zv_fail "the assertion door did not answer"; }
press() {  # BUTTON-ID: a real click on the dialog's button
  local x y w h
  read -r x y w h < <(probe child "#32770" "$TITLE" "Butt#$1") || zv_fail "no button $1 in \"$TITLE\""
  xdotool mousemove $((x + w / 2)) $((y + h / 2))
  zv_settle "#32770" "$TITLE"
  xdotool click 1
  dlg gone "$TITLE" "$ZV_GUI_TIMEOUT" || zv_fail "\"$TITLE\" did not close after button $1"
}

zv_program_open "*"
[ "$(reports)" = 1 ] || zv_fail "crash reports are off at start"

# ---- the question and its four buttons, left to right
raise "first check failed"
dlg wait "$TITLE" "$ZV_GUI_TIMEOUT" || { shot; cp "$TMP/screen.png" "$TMP/crashdlg-failed.png"; zv_fail "no \"$TITLE\""; }
zv_settle "#32770" "$TITLE"
case "$(dlg text "$TITLE" 1314)" in
  *"first check failed"*) ;;
  *) zv_fail "the message reads \"$(dlg text "$TITLE" 1314)\"" ;;
esac
prev=-1
for b in 6:"Save First" 7:"Just Stop" 2:"Continue" 1316:"Never Again"; do
  id=${b%%:*} label=${b#*:}
  read -r x y w h < <(probe child "#32770" "$TITLE" "Butt#$id") || zv_fail "no \"$label\" button"
  [ "$(dlg text "$TITLE" "$id")" = "$label" ] || zv_fail "button $id reads \"$(dlg text "$TITLE" "$id")\""
  [ "$x" -gt "$prev" ] || zv_fail "\"$label\" is not right of the button before it"
  prev=$x
done
shot
cp "$TMP/screen.png" "$TMP/crashdlg-question.png"
echo "ok: the question shows the message and Save First, Just Stop, Continue, Never Again"

# ---- Continue: the program goes on, and the next error asks again
press 2
[ "$(reports)" = 1 ] || zv_fail "Continue silenced the reports"
raise "second check failed"
dlg wait "$TITLE" "$ZV_GUI_TIMEOUT" || zv_fail "no question after Continue"
echo "ok: Continue goes on and the next error asks again"

# ---- Never Again: no question for the rest of the run
press 1316
zv_wait_output "the reports after Never Again" 2 reports
raise "third check failed"
raise "fourth check failed"
# The doors' answers come after the posted errors ran: the program is alive and shows no question.
[ "$(reports)" = 2 ] || zv_fail "the program does not answer after Never Again"
probe child Zentrovue "*" TimeBar >/dev/null || zv_fail "the main window does not answer after Never Again"
zv_settle
probe count "#32770" "$TITLE" | grep -qx 0 || zv_fail "a question opened after Never Again"
shot
cp "$TMP/screen.png" "$TMP/crashdlg-silenced.png"
echo "ok: Never Again silences the later errors of the run"
zv_gui_close_program

# ---- the next start asks again
zv_program_open "*"
[ "$(reports)" = 1 ] || zv_fail "crash reports are off after a restart"
raise "after the restart"
dlg wait "$TITLE" "$ZV_GUI_TIMEOUT" || zv_fail "no question after a restart"
press 2
echo "ok: a new start asks again"
zv_gui_close_program
echo "crashdlg: all checks passed"
