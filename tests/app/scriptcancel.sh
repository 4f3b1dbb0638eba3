#!/usr/bin/env bash
# User-interface test of scripts that never end, with real input, under its own
# Xvfb and Wine prefix: a script started with -start that loops for ever, and
# one stuck in a recursion that would take for ever, bring up the progress
# dialog after about a second while the window keeps repainting; its Cancel
# pressed with the mouse (and Escape in a second run) stops the script within
# a second with "Script cancelled", the scene as it was (no undo step), and the
# main window answers again. Closing the main window while a script runs stops
# the script, then the program ends.
# Leaves no process behind.
#   tests/app/scriptcancel.sh    (ZV_XVFB_DISPLAY=N uses display :N)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-scriptcancel
zv_gui_need scriptcancel "$PROGRAM" "$PROBE" xdotool import convert
zv_gui_begin scriptcancel "$PREFIX" "${ZV_XVFB_DISPLAY:+:$ZV_XVFB_DISPLAY} :1331 :1332 :1333 :1334"

export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_MENU_DUMP=$TMP/menu.txt
SCRIPTS=$TMP/scripts
export ZENTROVUE_SCRIPT_PATH=$(zv_dos "$SCRIPTS")
mkdir -p "$SCRIPTS"
printf '//KODRELT Forever\nwhile (1) ; end\n"never\\n"\n' >"$SCRIPTS/forever.kdv"
printf '//KODRELT Deep\nfunction f(n) if (n > 0) return f(n - 1) + f(n - 1) end return 0 end\nf(400)\n"never\\n"\n' \
  >"$SCRIPTS/deep.kdv"
OUT=$ZENTROVUE_USER_FOLDER/script_output.txt
zv_gui_on_exit() { cp "$TMP"/dialog-*.png "$TMP"/after-*.png "$ROOT/build/" 2>/dev/null || true; }

probe() { "$PROBE" "$@" 9>&-; }
undo_text() {
  rm -f "$ZENTROVUE_MENU_DUMP"
  probe initmenu Zentrovue "*" || fail "cannot reach the main window"
  zv_wait_file "$ZENTROVUE_MENU_DUMP" "the menu bar to be dumped"
  awk -v id="$(zv_cmd IDM_EDIT_UNDO)" '$3 == "item" && $4 == id { $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print; exit }' \
    "$ZENTROVUE_MENU_DUMP"
}
cancel_rect() { probe child "#32770" "Running Script*" "Button#2" 2>/dev/null; }
box_up() { probe child "#32770" "Kodrel Scripting" "Static" >/dev/null 2>&1; }
# The colour at a screen point of a fresh screenshot (rrggbb).
pixel() {  # X Y
  import -window root "$TMP/shot.png"
  convert "$TMP/shot.png" -format "%[hex:p{$1,$2}]" info: | cut -c1-6
}

# ---- a first start answers the language question; its Undo item is the scene's own
zv_program_open "*"
undo_before=$(undo_text)
zv_gui_close_program

# One run: SCRIPT started with -start, stopped with HOW (click or escape).
run_case() {  # SCRIPT HOW
  local script=$1 how=$2 rect x y w h t0 t1 ms
  rm -f "$OUT"
  zv_program_start -start "$(zv_dos "$SCRIPTS/$script")"
  zv_wait_for "the progress dialog of $script" cancel_rect
  rect=$(cancel_rect)
  read -r x y w h <<<"$rect"
  # The main window's thread takes its messages while the script runs.
  zv_settle
  zv_settle "#32770" "Running Script*"
  import -window root "$TMP/shot.png"
  cp "$TMP/shot.png" "$TMP/dialog-$script-$how.png"
  # Known pixels: the Cancel button's light face just inside its left edge,
  # the dialog's dark background just outside it.
  face=$(convert "$TMP/shot.png" -format "%[hex:p{$((x + 6)),$((y + h / 2))}]" info: | cut -c1-6)
  back=$(convert "$TMP/shot.png" -format "%[hex:p{$((x - 6)),$((y + h / 2))}]" info: | cut -c1-6)
  python3 - "$face" "$back" <<'PY' || fail "the dialog's pixels: the button face #$face, the background #$back"
import sys
lum = lambda c: (int(c[0:2], 16) + int(c[2:4], 16) + int(c[4:6], 16)) / 3
sys.exit(0 if lum(sys.argv[1]) > 200 and lum(sys.argv[2]) < 100 else 1)
PY
  echo "ok: the progress dialog of $script is up while the window answers; Cancel at $x,$y (${w}x$h, face #$face on #$back)"
  t0=$(date +%s%N)
  if [ "$how" = click ]; then
    xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 1
  else
    xdotool key Escape
  fi
  zv_wait_until 5 "the cancelled script's message" box_up
  t1=$(date +%s%N)
  ms=$(((t1 - t0) / 1000000))
  text=$(probe dismiss "Kodrel Scripting" "$ZV_GUI_TIMEOUT")
  case $text in *"Script cancelled"*) ;; *) fail "the message after Cancel reads \"$text\"" ;; esac
  [ "$ms" -le 1000 ] || fail "$script stopped $ms ms after the $how, more than a second"
  echo "ok: $script stopped $ms ms after the $how: $text"
  zv_wait_until 5 "the progress dialog to go" sh -c "! $PROBE child '#32770' 'Running Script*' Button#2 9>&- >/dev/null 2>&1"
  zv_settle
  [ ! -s "$OUT" ] || fail "the cancelled script wrote \"$(cat "$OUT")\""
  zv_expect "the Undo item after the cancelled $script" "$(undo_text)" "$undo_before"
  import -window root "$TMP/shot.png"
  cp "$TMP/shot.png" "$TMP/after-$script-$how.png"
  zv_gui_close_program
}

run_case forever.kdv click
run_case forever.kdv escape
run_case deep.kdv click

# ---- closing the main window while a script runs stops it, then the program ends
zv_program_start -start "$(zv_dos "$SCRIPTS/forever.kdv")"
zv_wait_for "the progress dialog of forever.kdv" cancel_rect
probe close Zentrovue "*" || fail "cannot close the main window"
text=$(probe dismiss "Kodrel Scripting" "$ZV_GUI_TIMEOUT") || fail "no message after the close"
case $text in *"Script cancelled"*) echo "ok: the close stopped the script: $text" ;;
  *) fail "the message after the close reads \"$text\"" ;; esac
zv_program_ends "the program closed while its script ran"
echo "ok: the program ended after its script stopped"
echo "scriptcancel: all checks passed"
