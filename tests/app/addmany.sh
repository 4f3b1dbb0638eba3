#!/usr/bin/env bash
# Add many trackers in the program under its own Xvfb and Wine prefix, on a
# generated scene: File > New on a 60-frame 640 x 360 PNG sequence, the camera
# solved on a known path by a native helper (tests/app/zvaddmany.cpp) with 120
# blip trails of known points, lengths 5 .. 60 frames and noise 0 .. 3 px.
#   Menu command 40220 opens "Add many trackers"; "Available: pending" (read
#   as the dialog shows up, before the first fetch 250 ms later) turns into a
#   count; the interest range opens as the play range and a drag of "End
#   Region" widens it; a dragged "Max Lostness" changes the count only after
#   "Re-fetch possibles";
#   real drags of "Max Avg Err" to the left and "Min #Frames" to the right
#   lower the count; a drag of "Start Region" moves the current frame to its
#   value; Cancel keeps the dragged settings for the next opening; with "Set
#   color" ticked, Add creates as many trackers as were available, all
#   zero-weighted, solved, selected and in the swatch's colour (preference
#   colour 114), whose pixel the screenshot shows.
# Screenshots are kept in build/addmany-*.png. Leaves no process behind.
#   tests/app/addmany.sh     (ZV_ADDMANY_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-addmany
zv_gui_need addmany "$PROGRAM" "$PROBE" "$DLG" "$ENGINE/engine/libzvengine.so" xdotool convert import python3
zv_gui_begin addmany "$PREFIX" "${ZV_ADDMANY_DISPLAYS:-:581 :582 :583 :584}"
export ZENTROVUE_USER_FOLDER=$TMP/user
W=640 H=360 FRAMES=60 TRAILS=120
TITLE="Add many trackers"

probe() { "$PROBE" "$@" 9>&-; }
dlg() { "$DLG" "$@" 9>&-; }
helper() { "$TMP/zvaddmany" "$@" 9>&-; }
shot_failed() {
  set +e  # what is kept is best effort: the message below must come
  import -window root "$TMP/failed.png" 2>/dev/null && cp "$TMP/failed.png" "$ROOT/build/addmany-failed.png"
  zv_fail "$* (screen kept in build/addmany-failed.png)"
}
count() { sed -n 's/^Available: \([0-9][0-9]*\)$/\1/p' <<<"$(dlg text "$TITLE" 1598)"; }
has_count() { [ -n "$(count)" ]; }
count_below() { local c; c=$(count); [ -n "$c" ] && [ "$c" -lt "$1" ]; }
drag() {  # ID DX: a real drag of a spinner along x
  local x y w h s
  read -r x y w h < <(probe child "#32770" "$TITLE" "Spinner#$1") || zv_fail "no spinner $1"
  xdotool mousemove $((x + w / 2)) $((y + h / 2))
  dlg idle "$TITLE"
  xdotool mousedown 1
  for s in 1 2 3 4 5 6 7 8; do xdotool mousemove $((x + w / 2 + $2 * s / 8)) $((y + h / 2)); done
  dlg idle "$TITLE"
  xdotool mouseup 1
  dlg idle "$TITLE"
  # The last of the real moves may still be on its way: done once the value holds.
  zv_poll "$ZV_GUI_TIMEOUT" zv_steady dlg text "$TITLE" "$1" || zv_fail "spinner $1 did not settle after the drag"
}
click() {  # CHILD: a real click on the middle of a control of the dialog
  local x y w h
  read -r x y w h < <(probe child "#32770" "$TITLE" "$1") || zv_fail "no $1 in \"$TITLE\""
  xdotool mousemove $((x + w / 2)) $((y + h / 2))
  xdotool click 1
}
save_dump() {
  zv_command IDM_FILE_SAVE
  zv_settle
  DUMP=$(helper dump "$TMP/am.zvj") || zv_fail "cannot read the saved scene"
}
open_dialog() {
  # The first read is made as soon as the dialog exists, before the 250 ms of the first fetch.
  dlg waittext "$TITLE" 1598 "$ZV_GUI_TIMEOUT" >"$TMP/first.txt" &
  local reader=$!
  zv_command IDM_TRACK_MANYMORE
  dlg wait "$TITLE" "$ZV_GUI_TIMEOUT" || shot_failed "no dialog after 40220"
  wait "$reader" || shot_failed "no first read of the count"
  FIRST_TEXT=$(cat "$TMP/first.txt")
  zv_wait_until "$ZV_GUI_TIMEOUT" "the first fetch's count" has_count || shot_failed "no count after the first fetch"
}

zv_engine_tool zvprefs
zv_engine_tool zvaddmany
mkdir -p "$ZENTROVUE_USER_FOLDER" "$TMP/plates"
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 9>&- || zv_fail "cannot turn auto-save off"
convert -seed 3 -size ${W}x$H xc:gray50 +noise Random -blur 0x1 -colorspace gray -depth 8 \
  "PNG24:$TMP/plates/p.0001.png" 9>&- || zv_fail "cannot make the frame"
for ((f = 2; f <= FRAMES; f++)); do cp "$TMP/plates/p.0001.png" "$TMP/plates/p.$(printf %04d $f).png"; done
C114=$(helper colour 114)

zv_program_open "*"
zv_new_scene_on "$TMP/plates/p.0001.png" $FRAMES "$TMP/base.zvj"
zv_gui_close_program
helper make "$TMP/base.zvj" "$TMP/am.zvj" $TRAILS || zv_fail "cannot make the solved scene"
echo "the scene: $(helper harvest "$TMP/am.zvj") of $TRAILS trails under the default filters"
zv_program_open "am*" "$TMP/am.zvj"

# ---- opening: pending, then the count; the interest range opens as the play
# range (a scene opens with frame 0 alone), a drag of "End Region" widens it
open_dialog
N0=$(count)
zv_expect "the count before the first fetch" "$FIRST_TEXT" "Available: pending"
echo "ok: \"Available: pending\" turned into \"Available: $N0\""
zv_expect_text "End Region opens at the play range's end" "$TITLE" 1581 0
count_above() { local c; c=$(count); [ -n "$c" ] && [ "$c" -gt "$1" ]; }
drag 1581 300
zv_wait_until "$ZV_GUI_TIMEOUT" "the count to rise above 10" count_above 10 || shot_failed "End Region $(dlg text "$TITLE" 1581) left the count at $(count)"
N0=$(count)
echo "ok: End Region $(dlg text "$TITLE" 1581) made $N0 of $TRAILS trails available"
[ "$N0" -lt "$TRAILS" ] || shot_failed "every trail is available"
read -r DX DY DW DH < <(dlg rect "$TITLE") || zv_fail "no dialog rectangle"  # left top right bottom
import -window root "$TMP/shot.png" 9>&-
convert "$TMP/shot.png" -crop "$((DW - DX))x$((DH - DY))+$DX+$DY" "$ROOT/build/addmany-open.png" 9>&-

# ---- Max Lostness acts only through "Re-fetch possibles": no solved trackers,
# so the radius is the multiplier times the world size (100) around the
# origin, and the points lie 15 .. 30 from it
count_is() { [ "$(count)" = "$1" ]; }
drag 1586 -300
LOST=$(dlg text "$TITLE" 1586)
zv_expect "Max Lostness alone keeps the count" "$(count)" "$N0"
click "Button#1603"
zv_wait_until "$ZV_GUI_TIMEOUT" "the re-fetch to drop the count" count_is 0 || shot_failed "Max Lostness $LOST re-fetched $(count)"
echo "ok: Max Lostness $LOST kept $N0 until Re-fetch possibles, then 0"
drag 1586 300
click "Button#1603"
zv_wait_until "$ZV_GUI_TIMEOUT" "the re-fetch to bring back $N0" count_is "$N0" || shot_failed "Max Lostness $(dlg text "$TITLE" 1586) re-fetched $(count)"
echo "ok: Max Lostness $(dlg text "$TITLE" 1586) and Re-fetch possibles brought back $N0"

# ---- the filters: Max Avg Err to the left, Min #Frames to the right
AVG0=$(dlg text "$TITLE" 1590)
drag 1590 -60
zv_wait_until "$ZV_GUI_TIMEOUT" "the count to drop below $N0" count_below "$N0" || shot_failed "Max Avg Err $(dlg text "$TITLE" 1590) left the count at $(count)"
N1=$(count) AVG1=$(dlg text "$TITLE" 1590)
echo "ok: Max Avg Err $AVG0 -> $AVG1 lowered the count $N0 -> $N1"
drag 1588 60
zv_wait_until "$ZV_GUI_TIMEOUT" "the count to drop below $N1" count_below "$N1" || shot_failed "Min #Frames $(dlg text "$TITLE" 1588) left the count at $(count)"
N2=$(count) MIN2=$(dlg text "$TITLE" 1588)
echo "ok: Min #Frames $MIN2 lowered the count $N1 -> $N2"
drag 1579 40
START=$(dlg text "$TITLE" 1579)
[ "$START" != 0 ] || shot_failed "Start Region did not move"

# ---- Cancel keeps the settings in the dialog's entry
click "Button#2"
dlg gone "$TITLE" "$ZV_GUI_TIMEOUT" || shot_failed "Cancel left the dialog open"
save_dump
zv_expect "the current frame follows Start Region" "$(sed -n 's/^frame //p' <<<"$DUMP")" "$START"
zv_expect "Cancel creates no tracker" "$(grep -c '^tracker' <<<"$DUMP" || true)" 0
open_dialog
zv_expect_text "Max Avg Err after Cancel" "$TITLE" 1590 "$AVG1"
zv_expect_text "Min #Frames after Cancel" "$TITLE" 1588 "$MIN2"
echo "ok: the settings came back after Cancel"

# ---- Add: zero-weighted, solved, selected trackers in the swatch's colour
click "Chekr#1601"
dlg idle "$TITLE"
zv_expect_text -checked "Set color is ticked" "$TITLE" 1601 1
N3=$(count)
read -r DX DY DW DH < <(dlg rect "$TITLE")
read -r SX SY SW SH < <(probe child "#32770" "$TITLE" "Swatch#1602") || zv_fail "no swatch"
import -window root "$TMP/shot.png" 9>&-
convert "$TMP/shot.png" -crop "$((DW - DX))x$((DH - DY))+$DX+$DY" "$ROOT/build/addmany-add.png" 9>&-
PIX=$(convert "$TMP/shot.png" -format "%[fx:int(255*p{$((SX + SW / 2)),$((SY + SH / 2))}.b)*65536+int(255*p{$((SX + SW / 2)),$((SY + SH / 2))}.g)*256+int(255*p{$((SX + SW / 2)),$((SY + SH / 2))}.r)]" info: 9>&-)
zv_expect "the swatch shows colour 114" "$PIX" "$C114"
click "Button#1"
dlg gone "$TITLE" "$ZV_GUI_TIMEOUT" || shot_failed "Add left the dialog open"
save_dump
zv_expect "trackers made" "$(grep -c '^tracker' <<<"$DUMP" || true)" "$N3"
zv_expect "every new tracker zero-weighted, solved, selected, colour 114" \
  "$(grep '^tracker' <<<"$DUMP" | sort -u)" "tracker 1 1 1 $C114"
echo "ok: Add made $N3 zero-weighted, solved, selected trackers in colour $C114"

zv_gui_close_program
echo "addmany: all checks passed"
