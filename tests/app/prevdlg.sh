#!/usr/bin/env bash
# The Preview Movie Settings dialog (153) of the perspective view's "Preview
# Movie" (40131) in the program under its own Xvfb and Wine prefix, with real
# input, on a two-frame shot:
#   Start without a name says "No file name present"; with out_0001.jpg chosen
#   through "..." and RGB and Alpha checked, the JPEG writer refuses the
#   channel choice ("Invalid RGB/Alpha/Depth channel selections ..."); with
#   Alpha off and the shutter spinner dragged, Start renders the two frames
#   (out_0001.jpg, out_0002.jpg) and the dialog closes itself; the name with
#   its extension is stored in one step "Store preview movie options" after
#   the shutter's own step "Update shutter angle/phase" (one Undo away); the
#   dialog opened again shows the stored name and channel choice; Cancel
#   closes it.
# Leaves no process behind.
#   tests/app/prevdlg.sh     (ZV_PREVDLG_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-prevdlg
zv_gui_need prevdlg "$PROGRAM" "$PROBE" "$DLG" "$ENGINE/engine/libzvengine.so" xdotool convert import identify
zv_gui_on_exit() {
  cp "$TMP/program.log" "$ROOT/build/prevdlg-program.log" 2>/dev/null || true
  [ -f "$TMP/screen.png" ] && cp "$TMP/screen.png" "$ROOT/build/prevdlg-last.png" 2>/dev/null || true
}
zv_gui_begin prevdlg "$PREFIX" "${ZV_PREVDLG_DISPLAYS:-:1401 :1402 :1403 :1404}"
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_MENU_DUMP=$TMP/menu.txt
export ZENTROVUE_TEST_DOORS=1 ZENTROVUE_TEST_NO_SHELL_OPEN=1
ANY="*"
TITLE="Preview Movie Settings"

probe() { "$PROBE" "$@" 9>&-; }
dlg() { "$DLG" "$@" 9>&-; }
shot() { import -window root "$TMP/screen.png" 9>&-; }

zv_engine_tool zvprefs
mkdir -p "$ZENTROVUE_USER_FOLDER" "$TMP/plates" "$TMP/out"
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 9>&- || zv_fail "cannot set the preferences"
for f in 1 2; do convert -size 320x180 xc:'#606060' -depth 8 "PNG24:$TMP/plates/grey.000$f.png" 9>&- || zv_fail "no plate"; done
zv_program_open "$ANY"
zv_new_scene_on "$TMP/plates/grey.0001.png" 2

newest_undo() {
  rm -f "$ZENTROVUE_MENU_DUMP"
  probe initmenu Zentrovue "$ANY" >/dev/null || return 1
  grep -m1 -o 'Undo [^	|]*' "$ZENTROVUE_MENU_DUMP" | head -1 | sed 's/^Undo //'
}
expect_undo() { zv_wait_output "the undo step \"$1\"" "$1" newest_undo; }
click_in() {  # CHILD
  local x y w h
  read -r x y w h < <(probe child "#32770" "$TITLE" "$1") || zv_fail "no control $1 in the dialog"
  xdotool mousemove $((x + w / 2)) $((y + h / 2))
  zv_settle "#32770" "$TITLE"
  xdotool click 1
}
# Start pressed with the mouse; the message box it raises, its text printed.
start_says() {  # WANT-PREFIX
  local text
  click_in "Butt#1"
  text=$(dlg box Previewer "$ZV_GUI_TIMEOUT" ok) || { shot; zv_fail "no box after Start (wanted \"$1\")"; }
  case $text in "$1"*) ;; *) zv_fail "Start said \"$text\", not \"$1...\"" ;; esac
  dlg idle "$TITLE"
  echo "ok: Start said \"$text\""
}
open_dialog() {
  probe post Zentrovue "$ANY" Perspect 0x111 "$(zv_cmd IDM_PERSP_PREVIEW_MOVIE)" 0 || zv_fail "cannot send 40131"
  dlg wait "$TITLE" "$ZV_GUI_TIMEOUT" || { shot; zv_fail "no \"$TITLE\" from 40131"; }
  dlg idle "$TITLE"
}

open_dialog
zv_expect "the name field" "$(dlg text "$TITLE" 1333)" "Click ... to set filename->"
# The run's first movie shows the view: all its items over the images.
[ "$(dlg ischecked "$TITLE" 1335)$(dlg ischecked "$TITLE" 1346)" = 11 ] ||
  zv_fail "the first opening has Show All Viewport Items and RGB Included off"
start_says "No file name present"

# ---- a JPEG sequence with alpha: refused
click_in "Butt#1334"
probe filename "Select Preview Output File Name" "$(zv_dos "$TMP/out/out_0001.jpg")" "$ZV_GUI_TIMEOUT" ||
  zv_fail "no file picker from \"...\""
dlg idle "$TITLE"
name=$(dlg text "$TITLE" 1333)
case $name in *out_0001.jpg) ;; *) zv_fail "the name field reads \"$name\"" ;; esac
click_in "Chekr#1570"
dlg idle "$TITLE"
[ "$(dlg ischecked "$TITLE" 1346)$(dlg ischecked "$TITLE" 1570)" = 11 ] || zv_fail "RGB and Alpha are not both checked"
start_says "Invalid RGB/Alpha/Depth channel selections"

# ---- Alpha off, the shutter dragged: one shutter step
click_in "Chekr#1570"
read -r x y w h < <(probe child "#32770" "$TITLE" "Spinner#2353") || zv_fail "no shutter spinner"
before=$(dlg text "$TITLE" 2353)
xdotool mousemove $((x + w / 2)) $((y + h / 2))
zv_settle "#32770" "$TITLE"
xdotool mousedown 1
for step in 1 2 3 4; do xdotool mousemove $((x + w / 2 + 10 * step)) $((y + h / 2)); zv_settle "#32770" "$TITLE"; done
xdotool mouseup 1
zv_settle "#32770" "$TITLE"
after=$(dlg text "$TITLE" 2353)
[ "$after" != "$before" ] || zv_fail "the shutter spinner did not move from $before"
click_in "Butt#1"
dlg gone "$TITLE" "$ZV_GUI_TIMEOUT" || { shot; zv_fail "the dialog did not close after its movie"; }
zv_settle
[ -f "$TMP/out/out_0001.jpg" ] && [ -f "$TMP/out/out_0002.jpg" ] && [ ! -e "$TMP/out/out_0003.jpg" ] ||
  zv_fail "the movie wrote $(ls "$TMP/out" | tr '\n' ' '), not out_0001.jpg and out_0002.jpg"
size=$(identify -format '%wx%h' "$TMP/out/out_0002.jpg" 9>&-)
zv_expect "a frame's size" "$size" 320x180
echo "ok: Start rendered out_0001.jpg and out_0002.jpg ($size)"
expect_undo "Store preview movie options"
zv_probe_again command Zentrovue "$ANY" "$(zv_cmd IDM_EDIT_UNDO)" || zv_fail "cannot send Undo"
zv_settle
expect_undo "Update shutter angle/phase"
zv_probe_again command Zentrovue "$ANY" "$(zv_cmd IDM_EDIT_REDO)" || zv_fail "cannot send Redo"
zv_settle
expect_undo "Store preview movie options"
echo "ok: the shutter $before -> $after stored in its own step"

open_dialog
name2=$(dlg text "$TITLE" 1333)
[ "$name2" = "$name" ] || zv_fail "reopened with the name \"$name2\", not \"$name\""
[ "$(dlg ischecked "$TITLE" 1346)$(dlg ischecked "$TITLE" 1570)" = 10 ] || zv_fail "the channel choice was not kept"
[ "$(dlg text "$TITLE" 2353)" = "$after" ] || zv_fail "the shutter reads $(dlg text "$TITLE" 2353), not $after"
shot
cp "$TMP/screen.png" "$ROOT/build/prevdlg-reopened.png"
echo "ok: reopened with \"$name2\", RGB without alpha, shutter $after"
click_in "Butt#2"
dlg gone "$TITLE" "$ZV_GUI_TIMEOUT" || zv_fail "Cancel left the dialog open"
zv_gui_close_unsaved
echo "prevdlg: all checks passed"
