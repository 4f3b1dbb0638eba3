#!/usr/bin/env bash
# Notes in the camera view painted with OpenGL, under its own Xvfb and Wine
# prefix with Mesa: a 10-frame flat grey 640 x 360 sequence, File > New,
# saved; six image-pinned notes on every shot added by tests/app/zvvptgl.cpp
# (one in each quadrant in red, green, blue and magenta, then "Under" and
# "Over" at one point); the scene opened, the Quad layout's camera pane
# switched to "OpenGL Camera View" (the view reports that it paints with
# OpenGL):
# - each quadrant's box opens towards the middle of the pane: the pixel 4 in
#   from its anchor on that side has the note's colour, the pixel 4 out on the
#   other side does not; its corner mark's arm in colour 297 runs into the box;
# - of the two notes at one point the later ("Over") covers the earlier;
# - a drag from inside both boxes takes the later note (the one the hit test
#   returns): after saving, "Over" has moved by the drag over the image
#   scale and "Under" is where it was.
# Leaves no process behind.
#   tests/app/camglnotes.sh     (ZV_CAMGLNOTES_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-camglnotes
PANELS=$BUILD/tests/app/zvpanels.exe
zv_gui_need camglnotes "$PROGRAM" "$PROBE" "$DLG" "$PANELS" "$ENGINE/engine/libzvengine.so" xdotool convert import python3
zv_gui_begin camglnotes "$PREFIX" "${ZV_CAMGLNOTES_DISPLAYS:-:296 :297 :298 :299}"
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_TEST_DOORS=1
W=640 H=360 FRAMES=10

probe() { "$PROBE" "$@" 9>&-; }
shot_failed() {
  set +e  # what is kept is best effort: the message below must come
  import -window root "$TMP/failed.png" 2>/dev/null && cp "$TMP/failed.png" "$ROOT/build/camglnotes-failed.png"
  zv_fail "$* (screen kept in build/camglnotes-failed.png)"
}

zv_engine_tool zvprefs
zv_engine_tool zvvptgl
mkdir -p "$ZENTROVUE_USER_FOLDER" "$TMP/plates"
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 only1CamPer=0 oglcam=0 9>&- || zv_fail "cannot set the preferences"
for ((f = 1; f <= FRAMES; f++)); do
  convert -size ${W}x$H xc:'#404040' -depth 8 "PNG24:$TMP/plates/flat.$(printf %04d $f).png" 9>&- ||
    zv_fail "cannot make frame $f"
done
zv_program_open "*"
zv_new_scene_on "$TMP/plates/flat.0001.png" $FRAMES "$TMP/base.zvj"
zv_gui_close_program
"$TMP/zvvptgl" notes "$TMP/base.zvj" "$TMP/notes.zvj" 9>&- || zv_fail "cannot add the notes"
zv_program_open "notes*" "$TMP/notes.zvj"
"$PANELS" tab 11 9>&- || zv_fail "cannot select the 3-D room"
zv_settle
zv_command IDM_VIEW_OGLCAM
ask() { probe ask Zentrovue "*" CamVu "$@"; }
zv_wait_output "the camera view painting with OpenGL" 1 ask ZvCamViewGL 0 || shot_failed "no OpenGL camera view"
zv_settle
read -r PX PY PW PH < <(probe child Zentrovue "*" CamVu) || zv_fail "no camera pane in the layout"
read -r PANX PANY SX SY IW IH < <(probe camgeom Zentrovue "*" CamVu) || zv_fail "no camera view geometry"
[ "$IW" = "$W" ] && [ "$IH" = "$H" ] || zv_fail "the view fits a ${IW}x$IH image"
echo "ok: the OpenGL camera pane at ${PW}x$PH, scale $SX, pan $PANX $PANY"

client() {  # U V -> X Y
  python3 -c "import sys; u, v = eval(sys.argv[1]), eval(sys.argv[2]);
print(round((1 + u) * 0.5 * $IW * $SX + $PANX), round((1 + v) * 0.5 * $IH * $SY + $PANY))" "$1" "$2"
}
shot() {
  probe repaint Zentrovue "*" CamVu 1 >/dev/null || true
  import -window root "$TMP/screen.png" 9>&- && convert "$TMP/screen.png" -depth 8 "$TMP/screen.ppm" 9>&-
}
near_colour() {  # X Y RRGGBB
  zv_near_colour "$TMP/screen.ppm" "$((PX + $1))" "$((PY + $2))" "$3"
}
# The pixel 4 in from the anchor on the side towards the middle, and 4 out on the other.
note_sides() {  # U V -> IN_X IN_Y OUT_X OUT_Y SX SY (SX, SY: +1 when the box opens right, down)
  local x y
  read -r x y < <(client "$1" "$2")
  python3 -c "x, y, w, h = $x, $y, $PW, $PH
dx = -4 if x >= w // 2 else 4; dy = -4 if y >= h // 2 else 4
print(x + dx, y + dy, x - dx, y + dy, dx // 4, dy // 4)"
}
quadrants() {
  local u v c ix iy ox oy sx sy x y
  shot
  while read -r u v c; do
    read -r ix iy ox oy sx sy < <(note_sides "$u" "$v")
    [ "$(near_colour "$ix" "$iy" "$c")" -gt 0 ] || { echo "note at $u $v: no $c at $ix,$iy"; return 1; }
    [ "$(near_colour "$ox" "$oy" "$c")" -eq 0 ] || { echo "note at $u $v: $c outside at $ox,$oy"; return 1; }
    # The corner mark's horizontal arm, one row into the box, 7 along it.
    read -r x y < <(client "$u" "$v")
    [ "$(near_colour $((x + 7 * sx)) $((y + sy)) 101010)" -gt 0 ] ||
      { echo "note at $u $v: no corner mark at $((x + 7 * sx)),$((y + sy))"; return 1; }
  done <<'ROWS'
-0.6 -0.6 FF0000
0.6 -0.6 00FF00
-0.6 0.6 0000FF
0.6 0.6 FF00FF
ROWS
}
zv_wait_until "$ZV_GUI_TIMEOUT" "the quadrant notes" quadrants || { quadrants || true; shot_failed "the notes do not open towards the middle"; }
cp "$TMP/screen.png" "$ROOT/build/camglnotes-notes.png"
echo "ok: the four quadrant notes open towards the middle, their corner marks in colour 297 run into the boxes"
read -r ix iy ox oy sx sy < <(note_sides 0.2 -0.2)
[ "$(near_colour "$ix" "$iy" 00FFFF)" -gt 0 ] && [ "$(near_colour "$ix" "$iy" FFFF00)" -eq 0 ] ||
  shot_failed "the later note does not cover the earlier one"
echo "ok: of two notes at one point the later covers the earlier"

# ---- the hit test: a drag from inside both boxes moves the later note
DX=30 DY=20
xdotool mousemove $((PX + ix)) $((PY + iy)); zv_settle
xdotool mousedown 1; zv_settle
for i in 1 2 3; do xdotool mousemove $((PX + ix + DX * i / 3)) $((PY + iy + DY * i / 3)); zv_settle; done
xdotool mouseup 1; zv_settle
stamp=$(zv_stamp "$TMP/notes.zvj")
zv_wait_tick "$TMP/notes.zvj"
zv_command IDM_FILE_SAVE
zv_wait_changed "$TMP/notes.zvj" "$stamp" "the saved scene"
"$TMP/zvvptgl" notepos "$TMP/notes.zvj" 9>&- >"$TMP/pos.txt" || zv_fail "cannot read the notes"
cat "$TMP/pos.txt"
read -r _ UX UY < <(grep '^Under ' "$TMP/pos.txt")
read -r _ OX OY < <(grep '^Over ' "$TMP/pos.txt")
python3 -c "print(abs($UX - 0.2) < 1e-9 and abs($UY + 0.2) < 1e-9)" | grep -q True ||
  zv_fail "the earlier note moved to ($UX, $UY)"
# The drag in image-normalised units: 2 px / (image size x scale).
python3 -c "
ox, oy = $OX, $OY
wx, wy = 0.2 + 2 * $DX / ($IW * $SX), -0.2 + 2 * $DY / ($IH * $SY)
print(abs(ox - wx) < 2 * 1.5 / ($IW * $SX) and abs(oy - wy) < 2 * 1.5 / ($IH * $SY))" | grep -q True ||
  zv_fail "the later note is at ($OX, $OY), not moved by the drag"
echo "ok: the drag from inside both boxes took the later note to ($OX, $OY); the earlier stayed"
zv_gui_close_program
echo "camglnotes: all passed"
