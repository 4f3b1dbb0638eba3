#!/usr/bin/env bash
# A background script call (Scene.CancellableCall) in the program under its
# own Xvfb and Wine prefix, with real input: the script started with -start
# runs its function on a worker while dialog 242 "Cancellable Script" shows the
# function's message ("Counting 7") and its percent (45.6 shown as 46: the bar
# filled at 40 % of its width and not at 55 %); the main window repaints
# meanwhile. Stop pressed with the mouse makes the caption "Stopping" while the
# function goes on (it waits three seconds after it saw the request), and the
# function sees "pleaseCancel" 1; the call's result (the percent read back,
# 46, and the request seen, 1) is what the script prints, then the request
# reads 0 again and "Cancellable" holds nothing. Screenshots are kept in
# build/cancelldlg-*.png. Leaves no process behind.
#   tests/app/cancelldlg.sh    (ZV_XVFB_DISPLAY=N uses display :N)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-cancelldlg
zv_gui_need cancelldlg "$PROGRAM" "$PROBE" "$DLG" xdotool import convert
zv_gui_begin cancelldlg "$PREFIX" "${ZV_XVFB_DISPLAY:+:$ZV_XVFB_DISPLAY} :1381 :1382 :1383 :1384"

export ZENTROVUE_USER_FOLDER=$TMP/user
SCRIPTS=$TMP/scripts
export ZENTROVUE_SCRIPT_PATH=$(zv_dos "$SCRIPTS")
mkdir -p "$SCRIPTS" "$ZENTROVUE_USER_FOLDER"
cat >"$SCRIPTS/background.kdv" <<'EOF'
//KODRELT Background
function work(n)
  Cancellable.message = "Counting 7"
  Cancellable.percent = 45.6
  i = 0
  while (Cancellable.pleaseCancel == 0) i = i + 1 end
  seen = Cancellable.pleaseCancel
  t = Cancellable.elapsed
  while (Cancellable.elapsed < t + 3) i = i + 1 end
  return Cancellable.percent " " seen " " n
end
r = Scene.CancellableCall("work", 7)
r " " isNull(Cancellable) "\n"
EOF
OUT=$ZENTROVUE_USER_FOLDER/script_output.txt
TITLE="Cancellable Script"
zv_gui_on_exit() {
  import -window root "$TMP/cancelldlg-last.png" 2>/dev/null || true
  cp "$TMP"/cancelldlg-*.png "$ROOT/build/" 2>/dev/null || true
  cp "$TMP/program.log" "$ROOT/build/cancelldlg-program.log" 2>/dev/null || true
  cp "$OUT" "$ROOT/build/cancelldlg-output.txt" 2>/dev/null || true
}

probe() { "$PROBE" "$@" 9>&-; }
dlg() { "$DLG" "$@" 9>&-; }
shot() { import -window root "$TMP/screen.png" 9>&- && convert "$TMP/screen.png" -depth 8 "$TMP/screen.ppm" 9>&-; }
pixel() { convert "$TMP/screen.ppm" -format "%[hex:p{$1,$2}]" info: | cut -c1-6; }

# ---- a first start answers the language question
zv_program_open "*"
zv_gui_close_program

rm -f "$OUT"
zv_program_start -start "$(zv_dos "$SCRIPTS/background.kdv")"
dlg wait "$TITLE" "$ZV_GUI_TIMEOUT" || { shot; cp "$TMP/screen.png" "$TMP/cancelldlg-failed.png"; zv_fail "no \"$TITLE\" dialog"; }
message_is() { zv_capture dlg text "$TITLE" 1298 && [ "$ZV_OUT" = "Counting 7" ]; }
zv_poll "$ZV_GUI_TIMEOUT" message_is || zv_fail "the message line reads \"$ZV_OUT\""
echo "ok: the dialog shows the function's message \"Counting 7\""

# The bar at 46 %: filled at 10 % and 40 % of its width, empty at 55 % and 90 %.
read -r bx by bw bh < <(probe child "#32770" "$TITLE" "msctls_progress32#1326") || zv_fail "no progress bar"
filled() {
  shot || return 1
  local y=$((by + bh / 2)) a b c d
  a=$(pixel $((bx + bw * 10 / 100)) "$y") b=$(pixel $((bx + bw * 40 / 100)) "$y")
  c=$(pixel $((bx + bw * 55 / 100)) "$y") d=$(pixel $((bx + bw * 90 / 100)) "$y")
  ZV_OUT="$a $b $c $d"
  [ "$a" = "$b" ] && [ "$c" = "$d" ] && [ "$a" != "$c" ]
}
zv_poll "$ZV_GUI_TIMEOUT" filled || { cp "$TMP/screen.png" "$TMP/cancelldlg-failed.png"; zv_fail "the bar's pixels at 10/40/55/90 % are $ZV_OUT"; }
cp "$TMP/screen.png" "$TMP/cancelldlg-running.png"
echo "ok: the bar is filled to 46 % (pixels $ZV_OUT)"
# The main window takes its messages meanwhile.
probe child Zentrovue "*" TimeBar >/dev/null || zv_fail "the main window does not answer while the function runs"

# ---- Stop with the mouse: "Stopping" while the function goes on
read -r x y w h < <(probe child "#32770" "$TITLE" "Butt#2") || zv_fail "no Stop button"
xdotool mousemove $((x + w / 2)) $((y + h / 2))
zv_settle "#32770" "$TITLE"
xdotool click 1
dlg wait "Stopping" 10 || zv_fail "the caption did not become \"Stopping\" after Stop"
zv_settle "#32770" "Stopping"
shot
cp "$TMP/screen.png" "$TMP/cancelldlg-stopping.png"
[ "$(dlg text "Stopping" 1298)" = "Counting 7" ] || zv_fail "the message changed after Stop"
echo "ok: Stop made the caption \"Stopping\"; the dialog stays while the function ends"
dlg gone "Stopping" "$ZV_GUI_TIMEOUT" || zv_fail "the dialog did not close after the function returned"
zv_wait_file "$OUT" "the script's output"
zv_wait_output "the script's output" "46 1 7 1" cat "$OUT"
echo "ok: the function saw pleaseCancel 1 and returned \"46 1\"; Cancellable holds nothing after the call"
zv_gui_close_program
echo "cancelldlg: all checks passed"
