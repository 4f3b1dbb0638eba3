#!/usr/bin/env bash
# The Lens panel's "Align!" in the program under its own Xvfb and Wine prefix,
# with real input, on a scene whose camera carries the checklines of a box seen
# by a generated camera (0.2 px of noise, field of view known, on-axis lines on
# X, Y and Z, the X line of known length 1):
#   A click on "Align!" is one step "Align Scene" that puts the camera on the
#   generated one (rotation within 0.1 degree, position within 0.5 %); undo
#   takes it back to the scene as it was saved before. Ctrl with the click asks
#   "Is this the desired solution? (... hpix, N-1 more)": Cancel leaves no step
#   and the scene as it was. Leaves no process behind.
#   tests/app/lensalign.sh     (ZV_LENSALIGN_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-lensalign
zv_gui_need lensalign "$PROGRAM" "$PROBE" "$DLG" "$ENGINE/engine/libzvengine.so" xdotool import
zv_gui_on_exit() {
  xdotool keyup ctrl 2>/dev/null || true
  cp "$TMP/program.log" "$ROOT/build/lensalign-program.log" 2>/dev/null || true
  [ -f "$TMP/screen.png" ] && cp "$TMP/screen.png" "$ROOT/build/lensalign-last.png" 2>/dev/null || true
}
zv_gui_begin lensalign "$PREFIX" "${ZV_LENSALIGN_DISPLAYS:-:481 :482 :483 :484}"
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_MENU_DUMP=$TMP/menu.txt
ANY="*"

probe() { "$PROBE" "$@" 9>&-; }
dlg() { "$DLG" "$@" 9>&-; }
tool() { "$TMP/zvlensalign" "$@" 9>&-; }

zv_engine_tool zvlensalign
zv_engine_tool zvscenecmp
mkdir -p "$ZENTROVUE_USER_FOLDER"
tool make "$TMP/align.zvj" || zv_fail "cannot write the scene"
cp "$TMP/align.zvj" "$TMP/written.zvj"
tool check "$TMP/align.zvj" >/dev/null && zv_fail "the written camera already sits on the generated one"
zv_program_open -dismiss "align*" "$TMP/align.zvj"

newest_undo() {
  rm -f "$ZENTROVUE_MENU_DUMP"
  probe initmenu Zentrovue "$ANY" >/dev/null || return 1
  grep -m1 -o 'Undo [^	|]*' "$ZENTROVUE_MENU_DUMP" | head -1 | sed 's/^Undo //'
}
save() {
  local stamp
  zv_wait_tick "$TMP/align.zvj"
  stamp=$(zv_stamp "$TMP/align.zvj")
  zv_command IDM_FILE_SAVE
  zv_wait_changed "$TMP/align.zvj" "$stamp" "the save of align.zvj"
}
shot() { import -window root "$TMP/screen.png" 9>&-; }
click_align() {  # [ctrl]
  local x y w h
  read -r x y w h < <(probe child Zentrovue "$ANY" "Butt#1610") || zv_fail "no Align! button"
  xdotool mousemove $((x + w / 2)) $((y + h / 2))
  zv_settle
  if [ "${1:-}" = ctrl ]; then
    xdotool keydown ctrl
    xdotool click 1
    xdotool keyup ctrl
  else
    xdotool click 1
  fi
}

zv_command IDM_WINDOW_LENS
zv_wait_for "the Lens panel" zv_quiet probe child Zentrovue "$ANY" "Butt#1610"
zv_settle
BEFORE=$(newest_undo || true)
# The scene as the program saves it, before any alignment.
save
cp "$TMP/align.zvj" "$TMP/written.zvj"

# ---- Ctrl: the first solution asked about, Cancel leaves nothing
click_align ctrl
BOX=$(dlg box Zentrovue "$ZV_GUI_TIMEOUT" cancel) || { shot; zv_fail "no question after Ctrl+Align!"; }
case "$BOX" in "Is this the desired solution? ("*" hpix, "*" more)") ;; *) zv_fail "the question reads \"$BOX\"" ;; esac
echo "ok: Ctrl asks \"$BOX\""
zv_settle
zv_expect "no step after Cancel" "$(newest_undo || true)" "$BEFORE"
save
"$TMP/zvscenecmp" -windows "$TMP/written.zvj" "$TMP/align.zvj" 9>&- || zv_fail "Cancel changed the scene"
echo "ok: Cancel left the saved scene as it was"

# ---- a plain click: one step, the camera on the generated one
click_align
zv_wait_output "the undo step \"Align Scene\"" "Align Scene" newest_undo
shot
cp "$TMP/screen.png" "$ROOT/build/lensalign-aligned.png"
save
RESULT=$(tool check "$TMP/align.zvj") || zv_fail "the aligned camera is off: $RESULT"
echo "ok: Align! put the camera on the generated one ($RESULT)"
zv_command IDM_EDIT_UNDO
save
"$TMP/zvscenecmp" -windows "$TMP/written.zvj" "$TMP/align.zvj" 9>&- || zv_fail "undo did not give back the written scene"
echo "ok: undo gives back the written scene"

zv_gui_close_program
echo "lensalign: all checks passed"
