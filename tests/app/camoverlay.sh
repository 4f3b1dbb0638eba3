#!/usr/bin/env bash
# Tracker overlays in the camera view, under its own Xvfb and Wine prefix: File
# > New on a flat 10-frame 640 x 360 PNG sequence, saved, trackers of several
# kinds added by a native helper (tests/app/zvcamtrk.cpp), the scene opened
# again. In the Quad layout's camera pane the screen's pixels at the client
# points the fit gives for each tracker's box edges carry the colours of its
# kind and state: supervised 10, automatic 115 (diamond corners), locked 10
# with ticks, selected 9, own colour. After moving to frame 5 on the time bar
# with trails on, the backward trail shows colour 49 and the forward trail 48;
# the trail of a tracker valid on frames 0-2 stops there. A real click on a
# tracker's box edge selects it (its box turns colour 9, the saved scene says
# so). Notes open towards the pane's middle, the later row on top; a safe area
# from the user folder's safe14.ini, switched on, is framed at 10 % and 90 %.
# Leaves no process behind.
#   tests/app/camoverlay.sh     (ZV_CAMOVERLAY_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-camoverlay
PANELS=$BUILD/tests/app/zvpanels.exe
zv_gui_need camoverlay "$PROGRAM" "$PROBE" "$DLG" "$PANELS" "$ENGINE/engine/libzvengine.so" xdotool convert import
zv_gui_begin camoverlay "$PREFIX" "${ZV_CAMOVERLAY_DISPLAYS:-:265 :266 :267 :268}"
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_TEST_DOORS=1
W=640 H=360 FRAMES=10

probe() { "$PROBE" "$@" 9>&-; }
dlg() { "$DLG" "$@" 9>&-; }
shot_failed() {
  set +e  # what is kept is best effort: the message below must come
  import -window root "$TMP/failed.png" 2>/dev/null && cp "$TMP/failed.png" "$ROOT/build/camoverlay-failed.png"
  zv_fail "$* (screen kept in build/camoverlay-failed.png)"
}

zv_engine_tool zvprefs
zv_engine_tool zvcamtrk
mkdir -p "$ZENTROVUE_USER_FOLDER" "$TMP/plates"
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 only1CamPer=0 9>&- || zv_fail "cannot turn auto-save off"
for ((f = 1; f <= FRAMES; f++)); do
  convert -size ${W}x$H xc:'#404040' -depth 8 "PNG24:$TMP/plates/flat.$(printf %04d $f).png" 9>&- ||
    zv_fail "cannot make frame $f"
done

# ---- a scene on the sequence, then the trackers added to it
zv_program_open "*"
zv_new_scene_on "$TMP/plates/flat.0001.png" $FRAMES "$TMP/base.zvj"
zv_gui_close_program
"$TMP/zvcamtrk" add "$TMP/base.zvj" "$TMP/trk.zvj" 9>&- || zv_fail "cannot add the trackers"
# One safe area, 10 % to 90 % of the image each way.
printf '10 10 90 90 Action\n' >"$ZENTROVUE_USER_FOLDER/safe14.ini"
zv_program_open "trk*" "$TMP/trk.zvj"
"$PANELS" tab 11 9>&- || zv_fail "cannot select the 3-D room"
zv_settle
read -r PX PY PW PH < <(probe child Zentrovue "*" CamVu) || zv_fail "no camera pane in the layout"
read -r PANX PANY SX SY IW IH < <(probe camgeom Zentrovue "*" CamVu) || zv_fail "no camera view geometry"
[ "$IW" = "$W" ] && [ "$IH" = "$H" ] || zv_fail "the view fits a ${IW}x$IH image"
echo "ok: the camera pane at ${PW}x$PH, scale $SX, pan $PANX $PANY"

# Client point of a normalised point: (1 + u) * 0.5 * imgW * scaleX + panX, nearest (ties to even).
client() {  # U V -> X Y (each may be a sum)
  python3 -c "import sys; u, v = eval(sys.argv[1]), eval(sys.argv[2]);
print(round((1 + u) * 0.5 * $IW * $SX + $PANX), round((1 + v) * 0.5 * $IH * $SY + $PANY))" "$1" "$2"
}
shot() { import -window root "$TMP/screen.png" 9>&- && convert "$TMP/screen.png" -depth 8 "$TMP/screen.ppm" 9>&-; }
# Pixels of colour RRGGBB within 1 pixel of the client point (a 3 x 3 patch).
near_colour() {  # X Y RRGGBB
  zv_near_colour "$TMP/screen.ppm" "$((PX + $1))" "$((PY + $2))" "$3"
}
# The box edges of a tracker at (U, V) with half size 0.05 carry the colour.
box_has() {  # U V RRGGBB
  local l t r b mx my n
  read -r l t < <(client "$1-0.05" "$2-0.05")
  read -r r b < <(client "$1+0.05" "$2+0.05")
  mx=$(((l + r) / 2)) my=$(((t + b) / 2))
  shot
  for p in "$l $my" "$r $my" "$mx $t" "$mx $b"; do
    n=$(near_colour $p "$3")
    [ "$n" -gt 0 ] || return 1
  done
}
expect_box() {  # WHAT U V RRGGBB
  zv_wait_until "$ZV_GUI_TIMEOUT" "$1: the box edges in #$4" box_has "$2" "$3" "$4" || shot_failed "$1"
  echo "ok: $1: the four box edges at the fitted client points are #$4"
}
C10=00C000 C9=C80000 C48=C00000 C49=0000C0 COWN=FF00FF
expect_box "supervised tracker, colour 10" -0.5 -0.5 $C10
expect_box "locked tracker, colour 10" -0.5 0.5 $C10
expect_box "selected tracker, colour 9" 0 0 $C9
expect_box "own-colour tracker" 0.5 0.5 $COWN
# The automatic tracker: a diamond, its four corners at Q +- the half size.
diamond_has() {
  local x y l t r b
  read -r x y < <(client 0.5 -0.5)
  read -r l t < <(client 0.45 -0.55)
  read -r r b < <(client 0.55 -0.45)
  shot
  for p in "$l $y" "$r $y" "$x $t" "$x $b"; do [ "$(near_colour $p $C10)" -gt 0 ] || return 1; done
  # the box's corner is not drawn
  [ "$(near_colour "$l" "$t" $C10)" -eq 0 ]
}
zv_wait_until "$ZV_GUI_TIMEOUT" "the automatic tracker's diamond" diamond_has || shot_failed "no diamond"
echo "ok: automatic tracker: a diamond through the four corner points, colour 115"
# Locked: a tick 4 pixels out of the top side's middle.
read -r lx lt < <(client -0.5 0.45)
shot
[ "$(near_colour "$lx" $((lt - 3)) $C10)" -gt 0 ] || shot_failed "no tick above the locked box"
echo "ok: the locked tracker's tick above its box"
cp "$TMP/screen.png" "$ROOT/build/camoverlay-frame0.png"

# ---- notes open towards the middle of the pane; the later row is on top
# The pixel 4 in from the anchor on the side towards the middle, and 4 out on the other.
note_sides() {  # U V -> IN_X IN_Y OUT_X OUT_Y
  local x y
  read -r x y < <(client "$1" "$2")
  python3 -c "x, y, w, h = $x, $y, $PW, $PH
dx = -4 if x >= w // 2 else 4; dy = -4 if y >= h // 2 else 4
print(x + dx, y + dy, x - dx, y + dy)"
}
notes_drawn() {
  local ix iy ox oy
  shot
  read -r ix iy ox oy < <(note_sides 0.8 -0.85)
  [ "$(near_colour "$ix" "$iy" E0E090)" -gt 0 ] && [ "$(near_colour "$ox" "$oy" E0E090)" -eq 0 ] || return 1
  read -r ix iy ox oy < <(note_sides -0.85 0.2)
  [ "$(near_colour "$ix" "$iy" 0000FF)" -gt 0 ] && [ "$(near_colour "$ix" "$iy" FF0000)" -eq 0 ]
}
zv_wait_until "$ZV_GUI_TIMEOUT" "the notes" notes_drawn || shot_failed "the notes are not where they open"
echo "ok: a note right of the middle opens to the left in colour 296; of two notes at one point the later is on top"

# ---- the safe area switched on: its frame at 0.02 p - 1, colour 200
zv_command IDM_SAFE_AREA_FIRST
zv_settle
safe_frame() {
  local l t r b
  read -r l t < <(client -0.8 -0.8)
  read -r r b < <(client 0.8 0.8)
  shot
  # (the top edge lies under the view's movable toolbars)
  for p in "$l $(((t + b) / 2))" "$r $(((t + b) / 2))" "$(((l + r) / 2)) $b" "$(((l + 3 * r) / 4)) $b"; do
    [ "$(near_colour $p FF8080)" -gt 0 ] || return 1
  done
}
zv_wait_until "$ZV_GUI_TIMEOUT" "the safe-area frame" safe_frame || shot_failed "no safe-area frame at 10 % and 90 %"
echo "ok: the safe area's frame at the client points of 0.02 * 10 - 1 and 0.02 * 90 - 1 in colour 200"
cp "$TMP/screen.png" "$ROOT/build/camoverlay-safe.png"
zv_command IDM_SAFE_AREA_FIRST
zv_settle

# ---- trails at frame 5
zv_command IDM_VIEW_TRAILS
zv_settle
read -r TX TY TW TH < <(probe child Zentrovue "*" TimeBar) || zv_fail "no time bar"
bar_x() { awk -v f="$1" -v n="$FRAMES" -v w="$TW" 'BEGIN { printf "%d", (f + 0.5) * w / n }'; }
xdotool mousemove $((TX + $(bar_x 5))) $((TY + TH / 2))
zv_settle
xdotool click 1
zv_settle
# Sup moves 0.02 right per frame: at frame 5 it is at -0.4; the backward
# trail runs through -0.44 (between frames 2 and 3), the forward one through -0.34.
trails_drawn() {
  local bx by fx fy
  read -r bx by < <(client -0.45 -0.5)
  read -r fx fy < <(client -0.33 -0.5)
  shot
  [ "$(near_colour "$bx" "$by" $C49)" -gt 0 ] && [ "$(near_colour "$fx" "$fy" $C48)" -gt 0 ]
}
zv_wait_until "$ZV_GUI_TIMEOUT" "the trails of the supervised tracker at frame 5" trails_drawn ||
  shot_failed "no trails at frame 5"
echo "ok: at frame 5 the backward trail is colour 49 and the forward trail colour 48"
cp "$TMP/screen.png" "$ROOT/build/camoverlay-trails.png"
# The short tracker is invalid at frame 5: neither box nor trail.
read -r sx sy < <(client -0.0 -0.5)
[ "$(near_colour "$sx" "$sy" $C49)" -eq 0 ] || shot_failed "a trail for a tracker without a position"
# At frame 1 its forward trail reaches frame 2 and stops before the invalid frame 3.
xdotool mousemove $((TX + $(bar_x 1))) $((TY + TH / 2))
zv_settle
xdotool click 1
zv_settle
short_trail() {
  local ax ay bx by
  read -r ax ay < <(client 0.03 -0.5)  # between frames 1 and 2
  read -r bx by < <(client 0.05 -0.5)  # between frames 2 and 3
  shot
  [ "$(near_colour "$ax" "$ay" $C48)" -gt 0 ] && [ "$(near_colour "$bx" "$by" $C48)" -eq 0 ]
}
zv_wait_until "$ZV_GUI_TIMEOUT" "the short tracker's trail to stop at frame 2" short_trail ||
  shot_failed "the trail does not stop at the first invalid frame"
echo "ok: a trail stops at the first frame without a position"
zv_command IDM_VIEW_TRAILS
zv_settle

# ---- a click on the supervised tracker's left edge selects it
read -r l y < <(client -0.53 -0.5)  # frame 1: centre -0.48, left edge -0.53
xdotool mousemove $((PX + l)) $((PY + y))
zv_settle
xdotool click 1
zv_settle
expect_box "the clicked tracker is selected, colour 9" -0.48 -0.5 $C9
expect_box "the one selected before is colour 10 again" 0.02 0 $C10
cp "$TMP/screen.png" "$ROOT/build/camoverlay-click.png"
zv_command IDM_FILE_SAVE
selected() { "$TMP/zvcamtrk" sel "$TMP/trk.zvj" | tr '\n' ' '; }
zv_wait_output "the saved selection after the click" "Sup " selected

zv_gui_close_program
echo "camoverlay: all passed"
