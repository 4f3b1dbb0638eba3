#!/usr/bin/env bash
# What a new user meets first, under its own Xvfb and Wine prefix: a fresh user
# folder and a 30-frame 1280 x 720 PNG sequence added with Shot > Add Shot.
#   The default image-format presets sit beside the program: no "Could not
#   find shotpresets?!" box, and the shot dialog lists them.
#   The time bar takes the 30 frames (its current-frame marker is 1/30 of the
#   bar wide); after Save As, Close and Open it takes the active camera's range.
#   The play bar's <<, <, Play, >, >> move the frame the bar shows as the
#   keyboard's commands do; View > Rewind and To End do the same; Play at
#   normal speed runs to the last frames at the shot's rate and loops over the
#   play range, a second press stops it.
#   After Open the shot's camera is active again, Edit Shot measures its images,
#   and the scene saved again holds the shot's name in this system's form.
#   The tool strip's Layout list switches the view area (Perspective and back).
#   Close after Open, Edit Shot cancelled, room switches and a resize asks nothing.
#   File > Open on an image makes a new scene on it.
# Leaves no process behind.
#   tests/app/newuser.sh     (ZV_NEWUSER_DISPLAYS=":N :M": display numbers to use;
#                             ZV_NEWUSER_KEEP=folder keeps the layout shots)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-newuser
zv_gui_need newuser "$PROGRAM" "$PROBE" "$DLG" "$MAINPROBE" "$ENGINE/engine/libzvengine.so" xdotool ffmpeg import convert
zv_gui_begin newuser "$PREFIX" "${ZV_NEWUSER_DISPLAYS:-:251 :252 :253 :254}"
export ZENTROVUE_USER_FOLDER=$TMP/user
unset ZENTROVUE_SHOT_PRESETS
DOS_TMP="Z:${TMP//\//\\}"
ANY="*"

fail() {
  set +e  # what is kept is best effort: the message below must come
  import -window root "$TMP/failed.png" 2>/dev/null && cp "$TMP/failed.png" "$ROOT/build/newuser-failed.png"
  [ -f "$TMP/program.log" ] && cat "$TMP/program.log" >&2
  echo "newuser: $* (screen kept in build/newuser-failed.png)" >&2
  exit 1
}
probe() { "$PROBE" "$@" 9>&-; }
dlg() { "$DLG" "$@" 9>&-; }
command() { zv_command "$1"; }
expect() { zv_expect "$@"; }

# Auto-save off: its first-time question would come at a time of its own.
zv_engine_tool zvprefs
mkdir -p "$ZENTROVUE_USER_FOLDER"
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 9>&- || fail "cannot turn auto-save off"

mkdir -p "$TMP/plates"
ffmpeg -nostdin -v error -y -f lavfi -i "testsrc=size=1280x720:rate=24" -frames:v 30 \
  -start_number 1 "$TMP/plates/street.%04d.png" 9>&-
[ -f "$BUILD/app/shotpreset.txt" ] || fail "no shotpreset.txt beside the program"
echo "ok: shotpreset.txt beside the program"

zv_program_open "$ANY"

# ---- the time bar: the marker of the current frame, measured on the screen
bar() { read -r X0 Y0 W H < <(probe child Zentrovue "$ANY" TimeBar) || fail "no time bar"; }
xof() {  # FRAME FRAMES: x(f) = round(f * W / FRAMES), halves to even
  awk -v f="$1" -v n="$2" -v w="$W" 'BEGIN { v = f * w / n; r = int(v + 0.5); if (r > v + 0.5) r--;
    if (r - v == 0.5 && r % 2 != 0) r--; print r }'
}
marker() {  # the first and last column of the current-frame colour, below the labels
  import -window root "$TMP/shot.png"
  convert "$TMP/shot.png" -crop "${W}x1+${X0}+$((Y0 + H - 8))" +repage txt:- |
    awk 'index($0, "#40A0FF") { split($1, a, ","); x = a[1] + 0; if (first == "") first = x; last = x }
         END { if (first == "") print "none"; else print first, last }'
}
# The marker covers frame F of a bar showing FRAMES frames: columns x(F) (or one
# past a tick line there) to x(F + 1) - 1. Waits for the repaint.
at_frame() {  # FRAME FRAMES
  local got a b
  a=$(xof "$1" "$2")
  b=$(($(xof $(($1 + 1)) "$2") - 1))
  got=$(marker)
  [ "$got" = "$a $b" ] || [ "$got" = "$((a + 1)) $b" ]
}
expect_frame() {  # FRAME WHAT [FRAMES]
  local end=$((SECONDS + ZV_GUI_TIMEOUT))
  until at_frame "$1" "${3:-30}"; do
    [ "$SECONDS" -lt "$end" ] || fail "$2: the marker covers columns $(marker), wanted frame $1 of ${3:-30}"
    zv_settle
  done
  echo "ok: $2 (frame $1 of ${3:-30})"
}

# ---- Add Shot: no preset warning, the shipped presets listed
command IDM_SHOT_ADDSHOT
probe filename "Select Image File" "$DOS_TMP\\plates\\street.0001.png" "$ZV_GUI_TIMEOUT" ||
  fail "no file dialog for the shot"
NAME=$TMP/plates/street.0001.png
SIMPLE="$NAME Simplified Settings (30 Frames)"
dlg wait "$SIMPLE" "$ZV_GUI_TIMEOUT" || fail "no simplified dialog titled \"$SIMPLE\""
"$MAINPROBE" nobox Zentrovue 2 9>&- || fail "a message box came up with the shot dialog"
echo "ok: no preset warning"
presets=$(dlg items "$SIMPLE" 1327 | sed -n 2,99p | tr '\n' '|')
case "$presets" in
  "Apply Image Format Preset|"*"Super 35 16:9, 24 fps|"*"Save As...|Delete preset|") echo "ok: the shipped presets listed" ;;
  *) fail "preset list: $presets" ;;
esac
dlg notify "$SIMPLE" 1 0
dlg gone "$SIMPLE" "$ZV_GUI_TIMEOUT" || fail "OK left the shot dialog open"
zv_settle
bar
expect_frame 0 "the time bar takes the 30-frame shot"

# ---- the play bar's buttons, clicked
click() {  # CONTROL-ID
  local x y w h
  read -r x y w h < <(probe child Zentrovue "$ANY" "Butt#$(zv_cmd "$1")") || fail "no button $1"
  xdotool mousemove $((x + w / 2)) $((y + h / 2))
  zv_settle
  xdotool click 1
  zv_settle
}
click CMD_TO_END
expect_frame 29 ">| goes to the end"
click CMD_BACK1
expect_frame 28 "< steps back"
click CMD_FORWARD1
expect_frame 29 "> steps on"
click CMD_REWIND
expect_frame 0 "|< rewinds"
click CMD_FORWARD1
expect_frame 1 "> from the start"
command IDM_VIEW_TOEND
expect_frame 29 "View > To End"
command IDM_VIEW_REWIND
expect_frame 0 "View > Rewind"

# Play at normal speed from frame 0 gets to the last frames at 24 frames a
# second (frame 25 takes at least 25/24 s) and loops to the first ones again.
# (The marker is looked at between frames, so ranges, not single frames.)
from_frame() {  # FRAME FRAMES: the marker starts at frame FRAME or later
  local a b
  read -r a b < <(marker)
  [ "$a" != none ] && [ "$a" -ge "$(xof "$1" "$2")" ]
}
before_frame() {  # FRAME FRAMES: the marker ends before frame FRAME
  local a b
  read -r a b < <(marker)
  [ "$a" != none ] && [ "$b" -lt "$(xof "$1" "$2")" ]
}
command IDM_VIEW_NSPEED
start=$(date +%s.%N)
click CMD_PLAY
end=$((SECONDS + ZV_GUI_TIMEOUT))
until from_frame 25 30; do
  [ "$SECONDS" -lt "$end" ] || fail "Play did not reach the last frames (marker at $(marker))"
done
took=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f", b - a }')
awk -v t="$took" 'BEGIN { exit !(t >= 25 / 24 * 0.95) }' || fail "Play reached frame 25 after ${took}s, faster than 24 fps"
echo "ok: Play reached the last frames after ${took}s"
end=$((SECONDS + ZV_GUI_TIMEOUT))
until before_frame 10 30; do
  [ "$SECONDS" -lt "$end" ] || fail "Play did not loop to the first frames (marker at $(marker))"
done
echo "ok: Play loops over the play range"

# A second press stops it: the marker holds still.
click CMD_PLAY
zv_settle
first=$(marker)
# Frames already due when the press arrived may still be shown: wait until the
# marker holds still, then it must stay.
end=$((SECONDS + ZV_GUI_TIMEOUT))
until [ "$(marker)" = "$first" ] && zv_settle && [ "$(marker)" = "$first" ]; do
  [ "$SECONDS" -lt "$end" ] || fail "Play did not stop after a second press (marker at $(marker))"
  first=$(marker)
done
for _ in $(seq 8); do
  [ "$(marker)" = "$first" ] || fail "Play went on after a second press (marker at $(marker), was $first)"
  zv_settle
done
echo "ok: a second press stops Play (marker at $first)"

# ---- Save As, Close, Open: the bar takes the shot's range again
command IDM_FILE_SAVE_AS
probe filename "Zentrovue Save File Name" "$DOS_TMP\\street.zvj" "$ZV_GUI_TIMEOUT" || fail "no save dialog"
zv_wait_until "$ZV_GUI_TIMEOUT" "the saved scene" test -s "$TMP/street.zvj"
command IDM_FILE_CLOSE
zv_wait_until "$ZV_GUI_TIMEOUT" "Close to leave an unnamed scene (a save box answered No)" \
  zv_answering 7 "$PROBE" find Zentrovue "Unnamed - *" 2
zv_settle
command IDM_FILE_OPEN
zv_filename_answering "Select Scene or Image File" "$DOS_TMP\\street.zvj"
probe find Zentrovue "street*" "$ZV_GUI_TIMEOUT" >/dev/null || fail "the scene did not open again"
zv_settle
bar
# The shot's camera, active when saved, is active again after Open: the bar
# takes its 30 frames (it showed the new scene's own 10-frame camera before).
click CMD_TO_END
expect_frame 29 "after Open the shot's camera is active and the bar takes its 30 frames"

# ---- the reopened shot: Edit Shot opens its images; its name is saved in this system's form
command IDM_SHOT_EDIT
FULL="$NAME Settings (30 Frames)"
dlg wait "$FULL" "$ZV_GUI_TIMEOUT" || fail "Edit Shot after Open showed no dialog titled \"$FULL\""
echo "ok: Edit Shot after Open measures the shot's images"
dlg notify "$FULL" 2 0
dlg gone "$FULL" "$ZV_GUI_TIMEOUT" || fail "Cancel left the shot dialog open"
zv_settle

# ---- nothing changed: rooms by the Window menu's letters (Trackers, Solver,
# Summary; the Summary room shows the Camera layout), the Layout list, a resize
for letter in t s u; do
  probe openmenu Zentrovue "$ANY" w >/dev/null || fail "the Window menu did not open"
  xdotool key "$letter"
  zv_settle
done
# The tool strip's Layout list by the mouse wheel over it (one step down from
# Camera is Perspective, one up is Camera again): the view area follows.
read -r lx ly lw lh < <(probe child Zentrovue "$ANY" "Boxer#1123") || fail "no Layout list"
read -r vx vy < <("$MAINPROBE" paneat "$ANY" content 50 50 9>&-) || fail "no view area"
view_px() { import -window root "$TMP/layout.png" 9>&-; convert "$TMP/layout.png" -format "%[hex:p{$vx,$vy}]" info: | cut -c1-6; }
layout_text() { probe text Zentrovue "$ANY" "Boxer#1123"; }
wheel_layout() {  # BUTTON: 4 up, 5 down
  xdotool mousemove $((lx + lw / 2)) $((ly + lh / 2))
  zv_settle
  xdotool click "$1"
  zv_settle
}
zv_wait_output "the Summary room's layout" Camera layout_text
camera_px=$(view_px)
[ -z "${ZV_NEWUSER_KEEP:-}" ] || cp "$TMP/layout.png" "$ZV_NEWUSER_KEEP/layout-camera.png"
wheel_layout 5
zv_wait_output "the Layout list one wheel step down" Perspective layout_text
zv_settle
persp_px=$(view_px)
[ "$persp_px" != "$camera_px" ] || fail "the view area stayed on the camera after choosing Perspective ($persp_px)"
[ -z "${ZV_NEWUSER_KEEP:-}" ] || cp "$TMP/layout.png" "$ZV_NEWUSER_KEEP/layout-perspective.png"
wheel_layout 4
zv_wait_output "the Layout list one wheel step up" Camera layout_text
zv_wait_output "the camera image back in the view area" "$camera_px" view_px
echo "ok: the Layout list switches the view area to Perspective ($persp_px) and back to the camera ($camera_px)"
"$MAINPROBE" resize "$ANY" 1100 800 9>&- >/dev/null || fail "cannot resize the main window"
zv_settle
command IDM_FILE_CLOSE
probe find Zentrovue "Unnamed - *" "$ZV_GUI_TIMEOUT" >/dev/null ||
  fail "Close after Open, Edit Shot cancelled, room switches and a resize did not close at once (a save question?)"
echo "ok: Close after Open, Edit Shot cancelled, rooms and a resize asks nothing"
command IDM_FILE_OPEN
zv_filename_answering "Select Scene or Image File" "$DOS_TMP\\street.zvj"
probe find Zentrovue "street*" "$ZV_GUI_TIMEOUT" >/dev/null || fail "the scene did not open again"
zv_settle
stamp=$(zv_stamp "$TMP/street.zvj")
command IDM_FILE_SAVE
zv_wait_changed "$TMP/street.zvj" "$stamp" "the scene saved again"
grep -aqF "$NAME" "$TMP/street.zvj" || fail "the saved scene does not hold the shot's name $NAME"
if grep -aqF "${NAME//\//\\}" "$TMP/street.zvj"; then fail "the saved scene holds the shot's name with backslashes"; fi
echo "ok: the saved scene holds the shot's name as $NAME"

# ---- File > Open on an image: a new scene on it, with the shot's settings dialog
command IDM_FILE_OPEN
zv_filename_answering "Select Scene or Image File" "$DOS_TMP\\plates\\street.0001.png"
dlg wait "$SIMPLE" "$ZV_GUI_TIMEOUT" || fail "File > Open on an image showed no dialog titled \"$SIMPLE\""
dlg notify "$SIMPLE" 1 0
dlg gone "$SIMPLE" "$ZV_GUI_TIMEOUT" || fail "OK left the shot dialog open"
probe find Zentrovue "Unnamed - *" "$ZV_GUI_TIMEOUT" >/dev/null || fail "File > Open on an image made no new scene"
zv_settle
click CMD_TO_END
expect_frame 29 "File > Open on an image made a scene on its 30 frames"

zv_gui_close_unsaved "$ANY"
echo "newuser: all checks passed"
