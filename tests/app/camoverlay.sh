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
# so). On the solved camera (a solved path with a quadratic lens), the solved
# X (colour 25) and the seed plus (colour 22) are centred where
# cv::projectPoints puts the solved and seed positions (the lens as OpenCV's
# k1), and with the radar on a tracker whose error equals the solve error gets
# a circle of 8 pixels in colour 238. Notes open towards the pane's middle, the later row on top; a safe area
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
export ZENTROVUE_FLASH_SHOT=$TMP/flash.bmp
W=640 H=360 FRAMES=10

probe() { "$PROBE" "$@" 9>&-; }
dlg() { "$DLG" "$@" 9>&-; }
shot_failed() {
  set +e  # what is kept is best effort: the message below must come
  import -window root "$TMP/failed.png" 2>/dev/null && cp "$TMP/failed.png" "$ROOT/build/camoverlay-failed.png"
  zv_fail "$* (screen kept in build/camoverlay-failed.png)"
}

zv_engine_tool zvprefs
zv_engine_tool zvcamtrk -I/usr/include/opencv4 -Wno-deprecated-enum-enum-conversion -lopencv_calib3d -lopencv_core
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
  zv_poll "$ZV_GUI_TIMEOUT" box_has "$2" "$3" "$4" ||
    shot_failed "$1: timed out after ${ZV_GUI_TIMEOUT}s waiting for the box edges in #$4"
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

# ---- the solved X and the seed plus where cv::projectPoints puts them
read -r _ SU SV < <("$TMP/zvcamtrk" proj "$TMP/trk.zvj" 0 9>&- | grep '^solved') || zv_fail "no solved projection"
read -r _ DU DV < <("$TMP/zvcamtrk" proj "$TMP/trk.zvj" 0 9>&- | grep '^seed') || zv_fail "no seed projection"
read -r SXC SYC < <(client "$SU" "$SV")
read -r DXC DYC < <(client "$DU" "$DV")
# The centre of the pixels of colour RRGGBB within 6 pixels of (X, Y), the
# pixels of the given offsets each within one pixel of one of that colour, and
# none at the other offsets; prints the centre's distance from (X, Y).
mark_at() {  # X Y RRGGBB "DX,DY ..." "DX,DY ..."
  python3 - "$TMP/screen.ppm" "$((PX + $1))" "$((PY + $2))" "$3" "$4" "$5" <<'PYEOF'
import sys
data = open(sys.argv[1], "rb").read()
parts, pos = [], 0
while len(parts) < 4:
    while data[pos:pos + 1].isspace(): pos += 1
    start = pos
    while not data[pos:pos + 1].isspace(): pos += 1
    parts.append(data[start:pos])
w = int(parts[1]); pix = data[pos + 1:]
x, y = int(sys.argv[2]), int(sys.argv[3])
want = tuple(int(sys.argv[4][i:i + 2], 16) for i in (0, 2, 4))
def has(px, py):
    i = 3 * (py * w + px)
    return tuple(pix[i:i + 3]) == want
def near(px, py):
    return any(has(px + a, py + b) for a in (-1, 0, 1) for b in (-1, 0, 1))
pts = [(px, py) for py in range(y - 6, y + 7) for px in range(x - 6, x + 7) if has(px, py)]
if not pts: sys.exit(1)
for d in sys.argv[5].split():
    a, b = map(int, d.split(","))
    if not near(x + a, y + b): sys.exit(1)
for d in sys.argv[6].split():
    a, b = map(int, d.split(","))
    if has(x + a, y + b): sys.exit(1)
cx = sum(p[0] for p in pts) / len(pts); cy = sum(p[1] for p in pts) / len(pts)
print("%.2f" % ((cx - x) ** 2 + (cy - y) ** 2) ** 0.5)
PYEOF
}
C25=F0F000 C238=FF2020
solved_x() { shot && mark_at "$SXC" "$SYC" $C25 "-3,-3 3,3 3,-3 -3,3" "4,0 -4,0 0,4 0,-4" >"$TMP/xoff"; }
zv_wait_until "$ZV_GUI_TIMEOUT" "the solved X at the projected point" solved_x ||
  shot_failed "no solved X at the cv::projectPoints point ($SXC, $SYC)"
awk '{ exit !($1 <= 1.0) }' "$TMP/xoff" || shot_failed "the solved X's centre is $(cat "$TMP/xoff") px off"
echo "ok: the solved X at cv::projectPoints' point ($SU, $SV) -> client ($SXC, $SYC), its pixels' centre $(cat "$TMP/xoff") px off"
seed_plus() { shot && mark_at "$DXC" "$DYC" $C25 "-3,0 3,0 0,-3 0,3" "3,3 -3,-3 3,-3 -3,3" >"$TMP/poff"; }
zv_wait_until "$ZV_GUI_TIMEOUT" "the seed plus at the projected point" seed_plus ||
  shot_failed "no seed plus at the cv::projectPoints point ($DXC, $DYC)"
awk '{ exit !($1 <= 1.0) }' "$TMP/poff" || shot_failed "the seed plus's centre is $(cat "$TMP/poff") px off"
echo "ok: the seed plus at cv::projectPoints' point ($DU, $DV) -> client ($DXC, $DYC), its pixels' centre $(cat "$TMP/poff") px off"
# The radar: the tracker sits kError pixels from its solved point, the solve
# error is kError: a circle of 8 pixels around the solved point, none at 12.
radar_none() { shot && [ "$(near_colour $((SXC - 8)) "$SYC" $C238)" -eq 0 ]; }
zv_wait_until "$ZV_GUI_TIMEOUT" "no radar while it is off" radar_none || shot_failed "a radar circle while the radar is off"
zv_command IDM_VIEW_RADAR
zv_settle
radar_circle() {
  shot
  for p in "$((SXC - 8)) $SYC" "$SXC $((SYC - 8))" "$SXC $((SYC + 8))"; do
    [ "$(near_colour $p $C238)" -gt 0 ] || return 1
  done
  [ "$(near_colour $((SXC - 12)) "$SYC" $C238)" -eq 0 ] && [ "$(near_colour "$SXC" $((SYC - 12)) $C238)" -eq 0 ]
}
zv_wait_until "$ZV_GUI_TIMEOUT" "the radar circle of 8 pixels" radar_circle ||
  shot_failed "no radar circle of radius 8 around ($SXC, $SYC)"
echo "ok: radar on: error equal to the solve error gives a circle of 8 pixels in colour 238"
cp "$TMP/screen.png" "$ROOT/build/camoverlay-solved.png"
zv_command IDM_VIEW_RADAR
zv_settle

# ---- Flash selected: in phase 1 (the screen the program takes through its
# test door) the selected tracker's box is drawn with colour 78 and a ring of
# 20 pixels in colour 199 sits around it
rm -f "$TMP/flash.bmp"
zv_command IDM_EDIT_FLASH
zv_wait_file "$TMP/flash.bmp" "the screen of flash phase 1"
convert "$TMP/flash.bmp" -depth 8 "$TMP/flash.ppm" 9>&- || zv_fail "cannot read the flash screen"
cp "$TMP/flash.bmp" "$ROOT/build/camoverlay-flash.bmp"
read -r fl ft < <(client -0.05 -0.05)
read -r fr fb < <(client 0.05 0.05)
read -r fx fy < <(client 0 0)
for p in "$fl $fy" "$fr $fy" "$fx $fb"; do
  read -r a b <<<"$p"
  [ "$(zv_near_colour "$TMP/flash.ppm" $((PX + a)) $((PY + b)) FFFFFF)" -gt 0 ] ||
    zv_fail "the flashing box edge at $p is not colour 78 (kept in build/camoverlay-flash.bmp)"
done
for p in "$((fx - 20)) $fy" "$((fx + 20)) $fy" "$fx $((fy + 20))" "$fx $((fy - 20))"; do
  read -r a b <<<"$p"
  [ "$(zv_near_colour "$TMP/flash.ppm" $((PX + a)) $((PY + b)) FF2020)" -gt 0 ] ||
    zv_fail "no flash ring at $p (kept in build/camoverlay-flash.bmp)"
done
echo "ok: phase 1 of Flash selected: the selected box in colour 78, a ring of 20 pixels in colour 199"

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
# The mouse leaves the trackers: resting on one, it shows a read-out over the boxes looked at.
read -r ex ey < <(client 0.8 0.9)
xdotool mousemove $((PX + ex)) $((PY + ey))
zv_settle
expect_box "the clicked tracker is selected, colour 9" -0.48 -0.5 $C9
expect_box "the one selected before is colour 10 again" 0.02 0 $C10
cp "$TMP/screen.png" "$ROOT/build/camoverlay-click.png"
zv_command IDM_FILE_SAVE
selected() { "$TMP/zvcamtrk" sel "$TMP/trk.zvj" | tr '\n' ' '; }
zv_wait_output "the saved selection after the click" "Sup " selected

zv_gui_close_program
echo "camoverlay: all passed"
