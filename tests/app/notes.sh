#!/usr/bin/env bash
# Notes through the notes editor, under its own Xvfb and Wine prefix, with
# real input: a new scene on a 10-frame flat grey 640 x 360 sequence (new
# notes span 3 frames), the 3-D room's camera and perspective panes without
# movable toolbars.
# - Window > Notes Editor (keys) in a scene without notes adds "Note<N>" and
#   opens "Note<N> Settings" on it; the note's box (colour 296) shows in the
#   camera view's top left, not in the free perspective view (its shot only).
# - Text typed into the field and the drop-down set to "All": the steps
#   "Set note text" and "Set note shot"; the camera view's box is narrower for
#   the shorter text and the perspective view shows the note too.
# - At the last frame the note is gone from the camera view; End's "Here"
#   ("Set note end frame") brings it back.
# - Closed by its close box, the editor reopens on a double-click on the note
#   in the perspective view and again in the camera view, showing the text.
# - Edit > Undo four times removes the note (the editor closes with it) and
#   Edit > Redo brings it back; saved, the file holds it; the scene opened
#   again shows it and Notes Editor opens on it.
# - The camera view's context menu "Add Note" adds a second note and the open
#   editor shows it; a press on the first note in the perspective view takes
#   the editor back to that one.
# Screenshots in build/notes-*.png. Leaves no process behind.
#   tests/app/notes.sh     (ZV_NOTES_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-notes
PANELS=$BUILD/tests/app/zvpanels.exe
zv_gui_need notes "$PROGRAM" "$PROBE" "$DLG" "$PANELS" "$ENGINE/engine/libzvengine.so" xdotool convert import /usr/bin/python3
zv_gui_on_exit() {
  import -window root "$TMP/screen.png" 9>&- 2>/dev/null || true
  [ -f "$TMP/screen.png" ] && cp "$TMP/screen.png" "$ROOT/build/notes-last.png" 2>/dev/null || true
  cp "$TMP/program.log" "$ROOT/build/notes-program.log" 2>/dev/null || true
}
zv_gui_begin notes "$PREFIX" "${ZV_NOTES_DISPLAYS:-:671 :672 :673 :674}"
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_MENU_DUMP=$TMP/menu.txt
W=640 H=360 FRAMES=10 SCENE=$TMP/notes.zvj
NOTE_BG=E0E090  # colour 296, the default note background

probe() { "$PROBE" "$@" 9>&-; }
dlg() { "$DLG" "$@" 9>&-; }
notes() { "$TMP/zvnotes" "$@" 9>&-; }
dump_menu() {
  rm -f "$ZENTROVUE_MENU_DUMP"
  probe initmenu Zentrovue "*" >/dev/null || return 1
  zv_wait_file "$ZENTROVUE_MENU_DUMP" "the menu bar to be dumped" >/dev/null
}
newest_undo() {
  dump_menu || return 1
  grep -m1 -o 'Undo [^	|]*' "$ZENTROVUE_MENU_DUMP" | head -1 | sed 's/^Undo //'
}
step_is() { zv_wait_output "$1" "$2" newest_undo; }
# Down presses from a menu's first item to the item with the command id: the
# items before it in its popup of the menu bar, separators skipped.
downs_to() {  # ID
  dump_menu || return 1
  awk -v id="$1" '$1 == 0 { top = $2; next }
    $1 == 1 { if ($3 != "sep") n[top]++; if ($3 == "item" && $4 == id) { print n[top] - 1; exit } }' \
    "$ZENTROVUE_MENU_DUMP"
}
# A main-menu item chosen with the keys: the menu by its letter, arrows, Return.
menu_item() {  # LETTER ID
  local k n
  n=$(downs_to "$(zv_cmd "$2")") || zv_fail "no menu item $2"
  [ -n "$n" ] || zv_fail "no menu item $2 in the menu dump"
  probe openmenu Zentrovue "*" "$1" >/dev/null || zv_fail "the menu $1 did not open"
  for ((k = 0; k < n; k++)); do xdotool key Down; done
  zv_settle
  xdotool key Return
  zv_settle
}
shot() {
  zv_settle
  probe repaint Zentrovue "*" CamVu 1 >/dev/null || true
  probe repaint Zentrovue "*" Perspect 1 >/dev/null || true
  zv_settle
  import -window root "$TMP/screen.png" 9>&- && convert "$TMP/screen.png" -depth 8 "$TMP/screen.ppm" 9>&- ||
    zv_fail "cannot take a screenshot"
}
# Pixels of the colour (within 2 a channel) in a screen rectangle: their count
# and bounding box (left top right bottom, screen pixels; "0" alone when none).
colour_box() {  # X Y W H RRGGBB
  /usr/bin/python3 - "$TMP/screen.ppm" "$@" <<'PY'
import sys
sys.path.insert(0, "tests/support")
import numpy as np
from ppm import read_ppm_image
img = read_ppm_image(sys.argv[1])
x, y, w, h = (int(v) for v in sys.argv[2:6])
want = np.array([int(sys.argv[6][i:i + 2], 16) for i in (0, 2, 4)])
sub = img[y:y + h, x:x + w]
hit = np.all(np.abs(sub - want) <= 2, axis=2)
ys, xs = np.nonzero(hit)
if len(xs) == 0:
    print(0)
else:
    print(len(xs), x + xs.min(), y + ys.min(), x + xs.max(), y + ys.max())
PY
}
# The top left quarters of the panes, where the note goes (the editor may
# cover their lower right).
cam_box() { colour_box "$CX" "$CY" $((CW / 2)) $((CH / 2)) "$NOTE_BG"; }
persp_box() { colour_box "$QX" "$QY" $((QW / 2)) $((QH / 2)) "$NOTE_BG"; }
# The note shows in the camera pane: its box lies in the pane's top left (a
# new note sits 5% in from the top left corner of the image, which the pane
# may show letterboxed).
cam_has_note() {
  shot
  local n l t r b
  read -r n l t r b < <(cam_box)
  [ "$n" -gt 100 ] && [ $((l - CX)) -lt $((CW / 8)) ] && [ $((t - CY)) -lt $((CH / 4)) ]
}
cam_no_note() { shot; [ "$(cam_box)" = 0 ]; }
persp_has_note() { shot; read -r n _ < <(persp_box); [ "$n" -gt 100 ]; }
persp_no_note() { shot; [ "$(persp_box)" = 0 ]; }
editor_open() { dlg wait "$EDITOR" 1 >/dev/null 2>&1; }
editor_closed() { ! editor_open; }
click_in() {  # CONTROL (CLASS#ID of the editor)
  local x y w h
  read -r x y w h < <(probe child "#32770" "$EDITOR" "$1") || zv_fail "no control $1 in \"$EDITOR\""
  xdotool mousemove $((x + w / 2)) $((y + h / 2))
  zv_settle "#32770" "$EDITOR"
  xdotool click 1
  zv_settle "#32770" "$EDITOR"
}
# A double click in the middle of the note's box (the last shot's colour box).
double_click_note() {  # X Y W H (pane)
  local n l t r b
  read -r n l t r b < <(colour_box "$@" "$NOTE_BG")
  [ "$n" -gt 0 ] || zv_fail "no note box to press"
  xdotool mousemove $(((l + r) / 2)) $(((t + b) / 2))
  zv_settle
  xdotool click --repeat 2 --delay 80 1
  zv_settle
}
keep() { cp "$TMP/screen.png" "$ROOT/build/notes-$1.png"; }

zv_engine_tool zvprefs
zv_engine_tool zvnotes
mkdir -p "$ZENTROVUE_USER_FOLDER"
# No movable toolbars over the views' top left corners, where new notes go.
printf '<CameraViewToolbars nominal="1280,720"/>\n' >"$ZENTROVUE_USER_FOLDER/camtool14.xml"
printf '<PerspectiveToolbars nominal="1280,720"/>\n' >"$ZENTROVUE_USER_FOLDER/pertool14.xml"
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 notifyUpd=0 noteDefaultFrames=3 mayaNav=0 9>&- ||
  zv_fail "cannot set the preferences"
zv_flat_plates $FRAMES $W $H
zv_program_open "*"
zv_new_scene_on "$TMP/plates/flat.0001.png" $FRAMES "$SCENE"
NUMBER=$(notes "$SCENE" | sed -n 's/^next //p')
[ -n "$NUMBER" ] || zv_fail "cannot read the new scene's note counter"
EDITOR="Note$NUMBER Settings"
"$PANELS" tab 11 9>&- || zv_fail "cannot select the 3-D room"
zv_settle
read -r CX CY CW CH < <(probe child Zentrovue "*" CamVu) || zv_fail "no camera pane"
read -r QX QY QW QH < <(probe child Zentrovue "*" Perspect) || zv_fail "no perspective pane"
shot
zv_expect "the camera pane before any note" "$(cam_box)" 0
echo "ok: camera pane ${CW}x$CH at $CX,$CY, perspective pane ${QW}x$QH at $QX,$QY"

# ---- Window > Notes Editor without notes adds one and opens on it
menu_item w IDM_LAUNCH_EDITNOTES
dlg wait "$EDITOR" "$ZV_GUI_TIMEOUT" >/dev/null || zv_fail "Notes Editor opened no \"$EDITOR\""
step_is "Notes Editor in a scene without notes" "Add note"
zv_expect "the new note's text in the field" "$(dlg text "$EDITOR" 2175)" "Double-click to enter text"
zv_wait_until "$ZV_GUI_TIMEOUT" "the new note in the camera view" cam_has_note
read -r _ L0 _ R0 _ < <(cam_box)
zv_expect "the new note (this shot only) in the free perspective view" "$(persp_box)" 0
keep added
read -r EL ET ER EB < <(dlg rect "$EDITOR") || zv_fail "no editor rectangle"
convert "$TMP/screen.png" -crop "$((ER - EL))x$((EB - ET))+$EL+$ET" "$ROOT/build/notes-editor.png" 9>&-
echo "ok: Notes Editor added Note$NUMBER (\"Add note\") and opened \"$EDITOR\"; its box is ${L0}..${R0} in the camera view"

# ---- typed text and every shot
TEXT="Rig here"
click_in "Edit#2175"
xdotool key ctrl+a
xdotool type --delay 30 "$TEXT"
zv_wait_output "the typed text in the field" "$TEXT" dlg text "$EDITOR" 2175
click_in "Boxer#2178"
step_is "the text field losing the focus" "Set note text"
xdotool key Down
zv_settle "#32770" "$EDITOR"
xdotool key Escape
step_is "All in the drop-down" "Set note shot"
zv_expect "the drop-down" "$(dlg text "$EDITOR" 2178)" "All"
zv_wait_until "$ZV_GUI_TIMEOUT" "the note of every shot in the perspective view" persp_has_note
zv_wait_until "$ZV_GUI_TIMEOUT" "the note still in the camera view" cam_has_note
read -r _ L1 _ R1 _ < <(cam_box)
[ $((R1 - L1)) -lt $((R0 - L0)) ] || zv_fail "the box did not shrink for the shorter text (${L1}..$R1, was ${L0}..$R0)"
keep typed
echo "ok: \"$TEXT\" typed (\"Set note text\"), All chosen (\"Set note shot\"): the camera box is ${L1}..$R1, the perspective view shows it"

# ---- its frames: gone at the last frame, back after End's Here
zv_command IDM_VIEW_TOEND
zv_wait_until "$ZV_GUI_TIMEOUT" "the note gone at the last frame" cam_no_note
zv_wait_until "$ZV_GUI_TIMEOUT" "the note gone from the perspective view at the last frame" persp_no_note
keep lastframe
click_in "Butt#2183"
step_is "End's Here" "Set note end frame"
zv_wait_output "the End spinner" "$((FRAMES - 1))" dlg text "$EDITOR" 2181
zv_wait_until "$ZV_GUI_TIMEOUT" "the note back at the last frame" cam_has_note
echo "ok: the note covers frames 0-2 only; End's Here took it to frame $((FRAMES - 1))"

# ---- closed by its close box, reopened by double-clicks on the note
close_editor() {
  local l t r b
  read -r l t r b < <(dlg rect "$EDITOR") || zv_fail "no editor rectangle"
  xdotool mousemove $((r - 12)) $((t + 12))
  zv_settle
  xdotool click 1
  zv_wait_until "$ZV_GUI_TIMEOUT" "the editor to close" editor_closed
}
close_editor
shot
double_click_note "$QX" "$QY" $((QW / 2)) $((QH / 2))
zv_wait_until "$ZV_GUI_TIMEOUT" "a double click on the note in the perspective view to open the editor" editor_open
zv_expect "the text shown again" "$(dlg text "$EDITOR" 2175)" "$TEXT"
shot
keep reopened
close_editor
shot
double_click_note "$CX" "$CY" $((CW / 2)) $((CH / 2))
zv_wait_until "$ZV_GUI_TIMEOUT" "a double click on the note in the camera view to open the editor" editor_open
echo "ok: a double click on the note opens the editor again, in the perspective and the camera view"

# ---- Undo removes it, Redo brings it back
undo() { menu_item e IDM_EDIT_UNDO; }
redo() { menu_item e IDM_EDIT_REDO; }
for want in "Set note shot" "Set note text" "Add note"; do
  undo
  step_is "Undo" "$want"
done
undo
zv_wait_until "$ZV_GUI_TIMEOUT" "the editor to close with its note" editor_closed
zv_wait_until "$ZV_GUI_TIMEOUT" "the note gone from the camera view" cam_no_note
zv_wait_until "$ZV_GUI_TIMEOUT" "the note gone from the perspective view" persp_no_note
keep undone
for want in "Add note" "Set note text" "Set note shot" "Set note end frame"; do
  redo
  step_is "Redo" "$want"
done
zv_wait_until "$ZV_GUI_TIMEOUT" "the note back in the camera view" cam_has_note
echo "ok: Undo four times removed the note and closed the editor; Redo brought it back"

# ---- saved and opened again
stamp=$(zv_stamp "$SCENE")
zv_wait_tick "$SCENE"
zv_command IDM_FILE_SAVE
zv_wait_changed "$SCENE" "$stamp" "the save"
notes "$SCENE" >"$TMP/notes.txt" || zv_fail "cannot read the notes back"
cat "$TMP/notes.txt"
zv_expect "the saved note" "$(sed -n 1p "$TMP/notes.txt")" "$NUMBER|$TEXT|-1|0|$((FRAMES - 1))|1"
zv_expect "the saved counter" "$(sed -n 2p "$TMP/notes.txt")" "next $((NUMBER + 1))"
zv_gui_close_program
zv_program_open "notes*" "$SCENE"
"$PANELS" tab 11 9>&- || zv_fail "cannot select the 3-D room"
zv_settle
zv_wait_until "$ZV_GUI_TIMEOUT" "the note in the camera view after opening" cam_has_note
zv_wait_until "$ZV_GUI_TIMEOUT" "the note in the perspective view after opening" persp_has_note
menu_item w IDM_LAUNCH_EDITNOTES
dlg wait "$EDITOR" "$ZV_GUI_TIMEOUT" >/dev/null || zv_fail "Notes Editor opened no \"$EDITOR\" after opening"
zv_expect "the text after opening" "$(dlg text "$EDITOR" 2175)" "$TEXT"
shot
keep opened
echo "ok: the saved scene holds the note; opened again it shows and Notes Editor opens on it"

# ---- the camera view's "Add Note", then a press on the first note in the
# perspective view: the open editor follows
# Down presses to "Add Note" in the camera view's menu (none is selected
# when it opens): its items before it in menus.rc, separators skipped, plus one.
cam_menu_downs() {
  awk '/^  POPUP "CamView"/ { on = 1; next }
    on && /^  END/ { exit }
    on && /^    (MENUITEM|POPUP) / && !/SEPARATOR/ { n++; if (/IDM_EDIT_ADDNOTE/) { print n; exit } }' \
    "$ROOT/gui/app/menus.rc"
}
DOWNS=$(cam_menu_downs)
[ -n "$DOWNS" ] || zv_fail "no Add Note in the camera view's menu"
xdotool mousemove $((CX + CW * 3 / 4)) $((CY + CH / 2))
zv_settle
xdotool click 3
probe popups 1 "$ZV_GUI_TIMEOUT" >/dev/null || zv_fail "no context menu in the camera view"
for ((k = 0; k < DOWNS; k++)); do xdotool key Down; done
zv_settle
xdotool key Return
zv_settle
SECOND="Note$((NUMBER + 1)) Settings"
dlg wait "$SECOND" "$ZV_GUI_TIMEOUT" >/dev/null || zv_fail "the camera view's Add Note did not show \"$SECOND\""
step_is "the camera view's Add Note" "Add note"
zv_expect "the editor's one window, retitled" "$(probe count "#32770" "$SECOND") $(probe count "#32770" "$EDITOR")" "1 0"
shot
keep camadd
# The new note (this shot only) is not in the free perspective view: its box there is the first note's.
read -r n l t r b < <(persp_box)
[ "$n" -gt 0 ] || zv_fail "no note in the perspective view"
xdotool mousemove $(((l + r) / 2)) $(((t + b) / 2))
zv_settle
xdotool click 1
zv_settle
dlg wait "$EDITOR" "$ZV_GUI_TIMEOUT" >/dev/null || zv_fail "a press on the first note did not take the editor to it"
zv_expect "the editor's text after the press" "$(dlg text "$EDITOR" 2175)" "$TEXT"
echo "ok: the camera view's Add Note made Note$((NUMBER + 1)) and showed it; a press on Note$NUMBER took the editor back to it"
zv_gui_close_unsaved
echo "notes: all passed"
