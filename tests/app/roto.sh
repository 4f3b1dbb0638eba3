#!/usr/bin/env bash
# The Roto panel and its camera-view overlay with the real mouse, under its own
# Xvfb and Wine prefix: File > New on a generated 640 x 360 grey sequence, the
# Roto panel from the Window menu.
# - "Box", then a drag in the camera view: "Create Spline Box", the box's
#   corners at the shot points of the press and release pixels (x = aspect *
#   ((px - panX) / scaleX * 2 / 640 - 1), y = (py - panY) / scaleY * 2 / 360 - 1)
#   within half a pixel; "Circle", then a drag: "Create Spline Circle", centred
#   between the press and release.
# - The screen shows the unselected box's outline in colour 380 at the
#   middle of its bottom edge, and the selected circle's in colour 378.
# - A corner dragged 30 pixels right and 20 down: "Drag spline points", the
#   corner under the release pixel.
# - The box's row picked in the list and "Move Up": "Move Down" (as named), the
#   box in front; the object drop-down's second entry: "Change spline's
#   object", the box now the camera's.
# - A double-click on the row opens "Set Name": a name typed and OK clicked
#   renames ("Set spline name"), one typed and Cancel clicked leaves the name.
# - The Enable button's icon: a green disc while the spline is enabled, the red
#   barred ring after a click ("Animated spline enable"), green again; the
#   time bar marks the selected spline's key at frame 0 (colour 61) and its
#   enabled frames (colour 29) only while it is enabled.
# - The view's movable toolbar (a user bar at a known place) with real
#   presses: "RotoMask" covers the pixels the camera does not own (the
#   garbage circle) with the checkerboard overlay: off, the plate as it is;
#   on, every sampled pixel the colour the roto stack's own overlay gives at
#   the overlay opacity preference (zvroto overlay), within 2 levels. "Alpha" then shows the roto alpha display: white where
#   the camera owns the pixel (zvroto matte), black elsewhere; once the shot
#   is set up for screen keying, the green strip at the plate's bottom (the
#   key) black as well.
# The saved scene's spline rows are checked against all of it. Leaves no
# process behind.
#   tests/app/roto.sh     (ZV_ROTO_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
source "$ROOT/tests/support/paneltest.sh"
PREFIX=$ROOT/build/wineprefix-roto
PYTHON=/usr/bin/python3
zv_gui_need roto "$PROGRAM" "$PROBE" "$DLG" "$ENGINE/engine/libzvengine.so" xdotool convert import "$PYTHON"
zv_gui_on_exit() {
  [ -f "$TMP/screen.png" ] && cp "$TMP/screen.png" "$ROOT/build/roto-last.png" 2>/dev/null || true
  [ -f "$TMP/roto.zvj" ] && cp "$TMP/roto.zvj" "$ROOT/build/roto-last.zvj" 2>/dev/null || true
}
zv_gui_begin roto "$PREFIX" "${ZV_ROTO_DISPLAYS:-:331 :332 :333 :334}"
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_MENU_DUMP=$TMP/menu.txt
export ZENTROVUE_TEST_DOORS=1
ANY="*"
W=640 H=360 FRAMES=5

probe() { "$PROBE" "$@" 9>&-; }
dlg() { "$DLG" "$@" 9>&-; }
tool() { "$TMP/zvroto" "$@" 9>&-; }
colour() { tool colour "$1"; }
calc() { "$PYTHON" -c "import math, sys; print($1)"; }

zv_engine_tool zvprefs
zv_engine_tool zvroto
mkdir -p "$ZENTROVUE_USER_FOLDER" "$TMP/plates"
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 only1CamPer=0 9>&- || zv_fail "cannot set the preferences"
# Grey plates with a pure green strip along the bottom (the screen key).
STRIP=300
for ((f = 1; f <= FRAMES; f++)); do
  convert -size ${W}x$H xc:gray40 -fill '#00FF00' -draw "rectangle 0,$STRIP $((W - 1)),$((H - 1))" -depth 8 \
    "PNG24:$TMP/plates/grey.$(printf %04d $f).png" 9>&- || zv_fail "cannot make frame $f"
done
# The camera view's own bar: Alpha and RotoMask at a known place (the top
# left quarter of the nominal size, where it keeps its place).
cat >"$ZENTROVUE_USER_FOLDER/camtool14.xml" <<'XML'
<CameraViewToolbars nominal="800,600">
  <Toolbar name="View" stacked="0" text="1" visible="1" location="20,20">
    <Text name="Alpha" id="IDM_CAM_VIEWA" tip="Alpha"/>
    <Text name="RotoMask" id="IDM_CAM_VIEWROTO" tip="RotoMask"/>
  </Toolbar>
</CameraViewToolbars>
XML
zv_program_open "*"
zv_new_scene_on "$TMP/plates/grey.0001.png" $FRAMES "$TMP/roto.zvj"

save() {
  local stamp
  zv_wait_tick "$TMP/roto.zvj"
  stamp=$(zv_stamp "$TMP/roto.zvj")
  zv_command IDM_FILE_SAVE
  zv_wait_changed "$TMP/roto.zvj" "$stamp" "the save of roto.zvj"
  tool dump "$TMP/roto.zvj" >"$TMP/rows.txt" || zv_fail "cannot read the saved scene"
}
pt() { awk -v s="$1" -v t="$2" '$1 == "pt" && $2 == s && $3 == t { print $4, $5 }' "$TMP/rows.txt"; }
row() { awk -v s="$1" '$1 == "spline" && $2 == s' "$TMP/rows.txt"; }

# ---- the panel and the view
zv_command IDM_WINDOW_ROTO
zv_wait_for "the Roto panel" zv_quiet panel_rect "Butt#1281"
zv_settle
read -r PX PY PW PH < <(probe child Zentrovue "$ANY" CamVu) || zv_fail "no camera view"
fitted() { probe camgeom Zentrovue "$ANY" CamVu | awk -v w="$W" -v h="$H" '$5 == w && $6 == h { ok = 1 } END { exit !ok }'; }
zv_poll "$ZV_GUI_TIMEOUT" fitted || zv_fail "the view does not fit the ${W}x$H image: $(probe camgeom Zentrovue "$ANY" CamVu)"
read -r PANX PANY SX SY IW IH < <(probe camgeom Zentrovue "$ANY" CamVu) || zv_fail "no camera view geometry"
ASPECT=$(calc "$W / $H")
echo "ok: the Roto panel is open beside the camera view (${PW}x$PH, scale $SX, pan $PANX $PANY)"
# Client pixel of the image fraction (fx, fy), and the shot point of a client pixel.
cx() { calc "int(round($PANX + $1 * $W * $SX))"; }
cy() { calc "int(round($PANY + $1 * $H * $SY))"; }
shot_x() { calc "$ASPECT * (($1 - $PANX) / $SX * 2 / $W - 1)"; }
shot_y() { calc "($1 - $PANY) / $SY * 2 / $H - 1"; }
drag() {  # X0 Y0 X1 Y1 (client)
  xdotool mousemove $((PX + $1)) $((PY + $2)); zv_settle
  xdotool mousedown 1; zv_settle
  local k
  for k in 1 2 3 4; do
    xdotool mousemove $((PX + $1 + ($3 - $1) * k / 4)) $((PY + $2 + ($4 - $2) * k / 4)); zv_settle
  done
  xdotool mouseup 1; zv_settle
}
near_pt() {  # WHAT S T X Y: the saved track within half a pixel of the shot point
  local got
  got=$(pt "$2" "$3")
  [ -n "$got" ] || zv_fail "$1: spline $2 has no track $3"
  calc "abs(${got% *} - $4) * $W / 2 / $ASPECT <= 0.5 and abs(${got#* } - $5) * $H / 2 <= 0.5" | grep -q True ||
    zv_fail "$1: track $3 of spline $2 at ($got), wanted ($4, $5)"
}

# ---- a box and a circle by drags
BX0=$(cx 0.25) BY0=$(cy 0.3) BX1=$(cx 0.55) BY1=$(cy 0.7)
click "Butt#1281"
drag "$BX0" "$BY0" "$BX1" "$BY1"
expect_undo "Create Spline Box"
CX0=$(cx 0.65) CY0=$(cy 0.3) CX1=$(cx 0.85) CY1=$(cy 0.5)
click "Butt#1278"
drag "$CX0" "$CY0" "$CX1" "$CY1"
expect_undo "Create Spline Circle"
save
# The new scene's own full-frame spline is spline 0.
zv_expect "two more splines, the circle in front" "$(head -1 "$TMP/rows.txt")" "order 0 1 2"
X0=$(shot_x "$BX0") Y0=$(shot_y "$BY0") X1=$(shot_x "$BX1") Y1=$(shot_y "$BY1")
found=0
for t in 2 3 4 5; do
  read -r x y < <(pt 1 $t)
  for c in "$X0 $Y0" "$X1 $Y0" "$X1 $Y1" "$X0 $Y1"; do
    calc "abs($x - ${c% *}) * $W / 2 / $ASPECT <= 0.5 and abs($y - ${c#* }) * $H / 2 <= 0.5" | grep -q True &&
      found=$((found + 1))
  done
done
zv_expect "the box's four corners at the press and release points" "$found" 4
near_pt "the circle's centre" 2 0 "$(calc "($(shot_x "$CX0") + $(shot_x "$CX1")) / 2")" \
  "$(calc "($(shot_y "$CY0") + $(shot_y "$CY1")) / 2")"
echo "ok: the box's corners and the circle's centre are where the mouse pressed and let go"

# ---- the outlines on the screen
MID_X=$(((BX0 + BX1) / 2)) MID_Y=$BY1
outline_is() {  # X Y RRGGBB: some pixel within one of the client point shows the colour
  shot
  local dx dy
  for dx in -1 0 1; do
    for dy in -1 0 1; do
      near "$(pixel $((PX + $1 + dx)) $((PY + $2 + dy)))" "$3" 12 && return 0
    done
  done
  return 1
}
zv_poll "$ZV_GUI_TIMEOUT" outline_is "$MID_X" "$MID_Y" "$(colour 380)" ||
  zv_fail "the box's bottom edge is not in colour 380 at ($MID_X, $MID_Y)"
# The circle has the press and release points as its diameter: along the
# row through its centre the first pixel in colour 378 lies one radius out
# (within 3 pixels: the outline is a spline through four points).
CMX=$(((CX0 + CX1) / 2)) CMY=$(((CY0 + CY1) / 2))
R=$(calc "math.hypot($CX1 - $CX0, $CY1 - $CY0) / 2")
WANT=$(colour 378)
close_to() {  # RRGGBB RRGGBB: each channel within 12
  local i a b
  for i in 0 2 4; do
    a=$((16#${1:i:2})) b=$((16#${2:i:2}))
    [ $((a > b ? a - b : b - a)) -le 12 ] || return 1
  done
}
hit=-1
while read -r at rest; do
  hex=${rest#*#}
  close_to "${hex:0:6}" "$WANT" && { hit=${at%%,*}; break; }
done < <(convert "$TMP/screen.ppm" -crop "$(calc "int($R) + 8")x1+$((PX + CMX))+$((PY + CMY))" -depth 8 txt:- |
  grep '^[0-9]')
calc "abs($hit - $R) <= 3" | grep -q True ||
  zv_fail "the selected circle's outline in colour 378 is $hit pixels right of its centre, its radius $R"
convert "$TMP/screen.png" -crop "${PW}x$PH+$PX+$PY" "$ROOT/build/roto-view.png" 9>&- || true
echo "ok: the box's outline in colour 380 and the selected circle's in colour 378"

# ---- a corner dragged
read -r x y < <(pt 1 2)
KX=$(calc "int(round($PANX + ($x / $ASPECT + 1) / 2 * $W * $SX))") KY=$(calc "int(round($PANY + ($y + 1) / 2 * $H * $SY))")
drag "$KX" "$KY" $((KX + 30)) $((KY + 20))
expect_undo "Drag spline points"
save
near_pt "the dragged corner" 1 2 "$(shot_x $((KX + 30)))" "$(shot_y $((KY + 20)))"
echo "ok: the dragged corner lies under the release pixel"

# ---- order and object from the panel
read -r lx ly lw lh < <(panel_rect "Lister#1261") || zv_fail "no spline list"
click_at $((lx + 20)) $((ly + 9))  # the top row: the circle
expect_undo "Select a different spline"
click_at $((lx + 20)) $((ly + 26))  # the second row: the box, behind the circle
click "Butt#1263"
expect_undo "Move Down"
click "Boxer#1273"
xdotool key Down Return
zv_settle
expect_undo "Change spline's object"
save
zv_expect "the box in front" "$(head -1 "$TMP/rows.txt")" "order 0 2 1"
row 1 | grep -q " obj 0 " || zv_fail "the box is not the camera's: $(row 1)"
echo "ok: Move Up put the box in front and the drop-down gave it to the camera"

# ---- the name dialog
click_at $((lx + 20)) $((ly + 9))  # the box, now on top
xdotool click --repeat 2 --delay 80 1
dlg wait "Set Name" "$ZV_GUI_TIMEOUT" || zv_fail "no name dialog on a double-click"
# Typed over the name with the keyboard, then the button clicked.
name_typed() {  # TEXT BUTTON-ID
  local l t r b
  dlg idle "Set Name"
  read -r l t r b < <(dlg screenrect "Set Name" 1354) || zv_fail "no name field"
  xdotool mousemove $(((l + r) / 2)) $(((t + b) / 2)); zv_settle "#32770" "Set Name"
  xdotool click 1
  xdotool key ctrl+a BackSpace
  xdotool type --delay 50 "$1"
  zv_expect_text "the typed name" "Set Name" 1354 "$1"
  read -r l t r b < <(dlg screenrect "Set Name" "$2") || zv_fail "no button $2 in the name dialog"
  xdotool mousemove $(((l + r) / 2)) $(((t + b) / 2)); zv_settle "#32770" "Set Name"
  xdotool click 1
  dlg gone "Set Name" "$ZV_GUI_TIMEOUT" || zv_fail "button $2 did not close the name dialog"
  xdotool mousemove $((lx + 20)) $((ly + 9)); zv_settle
}
name_typed Matte 1
expect_undo "Set spline name"
xdotool click --repeat 2 --delay 80 1
dlg wait "Set Name" "$ZV_GUI_TIMEOUT" || zv_fail "no name dialog on the second double-click"
zv_expect_text "the name dialog holds the new name" "Set Name" 1354 "Matte"
name_typed Nothing 2
zv_settle
save
row 1 | grep -q " name Matte$" || zv_fail "the box's name after OK and Cancel: $(row 1)"
echo "ok: the name dialog renames on OK and leaves the name on Cancel"

# ---- the Enable button's icon follows the selected spline's state at the frame:
# a green disc when enabled, a red barred ring when not (the bar crosses its middle)
enable_shows() {  # RRGGBB
  local x y w h
  read -r x y w h < <(panel_rect "Butt#1355") || zv_fail "no Enable button"
  shot
  near "$(pixel $((x + w / 2)) $((y + h / 2)))" "$1" 24
}
# The time bar marks the selected spline with the Roto panel open: its enabled
# frames along the bottom in colour 29, its keys as triangles in colour 61;
# frame f's columns x(f)..x(f + 1) - 1, x(f) = round(f * W / FRAMES).
zv_command IDM_VIEW_RESETTIME
read -r TX TY TW TH < <(probe child Zentrovue "$ANY" TimeBar) || zv_fail "no time bar"
ENABLED=$(colour 29) KEY=$(colour 61)
bar_at() {  # FRAME: the bar's colour in the middle of the frame's columns, 2 rows above its bottom
  pixel $((TX + ($(calc "round($1 * $TW / $FRAMES) + round(($1 + 1) * $TW / $FRAMES)") - 1) / 2)) $((TY + TH - 2))
}
marks_show() {  # STRIP(1|0): frame 2's strip in colour 29 or not, a key at frame 0
  shot
  if [ "$1" = 1 ]; then near "$(bar_at 2)" "$ENABLED" 3; else ! near "$(bar_at 2)" "$ENABLED" 3; fi &&
    near "$(bar_at 0)" "$KEY" 8
}
zv_poll "$ZV_GUI_TIMEOUT" enable_shows 38C848 || zv_fail "the Enable button of an enabled spline shows no green disc"
click "Butt#1355"
expect_undo "Animated spline enable"
zv_poll "$ZV_GUI_TIMEOUT" enable_shows E03838 || zv_fail "the Enable button of a disabled spline shows no red bar"
zv_poll "$ZV_GUI_TIMEOUT" marks_show 0 ||
  zv_fail "the time bar of the disabled spline shows frame 2 as $(bar_at 2) and frame 0 as $(bar_at 0)"
click "Butt#1355"
zv_poll "$ZV_GUI_TIMEOUT" enable_shows 38C848 || zv_fail "the Enable button shows no green disc once enabled again"
zv_poll "$ZV_GUI_TIMEOUT" marks_show 1 ||
  zv_fail "the time bar of the enabled spline shows frame 2 as $(bar_at 2), not $ENABLED, and frame 0 as $(bar_at 0)"
convert "$TMP/screen.png" -crop "${TW}x$TH+$TX+$TY" "$ROOT/build/roto-timebar.png" 9>&- || true
save
echo "ok: the Enable button's icon follows the spline's enable key; the time bar marks its enabled frames and its key"

# ---- RotoMask and Alpha on the view's bar
row 2 | grep -q " obj -1 " || zv_fail "the circle is not garbage: $(row 2)"
# The bar's buttons: the first even-button column on the bar's top row, and
# where that button's colour ends (the second button). Alpha comes first: the
# RotoMask button's text changes when it is on.
EVEN=9A9A80
bar_row() {  # prints the first column of the even colour and the first after it
  shot
  convert "$TMP/screen.ppm" -crop "300x1+$((PX + 20))+$((PY + 21))" -depth 8 txt:- | grep '^[0-9]' |
    awk -v e="#$EVEN" '{ split($1, a, ","); c = a[1]; hex = substr($3, 1, 7)
      if (s < 0 && hex == e) s = c
      else if (s >= 0 && n < 0 && hex != e) n = c }
      BEGIN { s = -1; n = -1 } END { print s, n }'
}
read -r B0 B1 < <(bar_row)
[ "$B0" -ge 0 ] && [ "$B1" -gt "$B0" ] || zv_fail "no buttons on the view's bar (columns $B0 $B1)"
press_bar() {  # COLUMN: a real click on the bar's button there, then the pointer off the view
  xdotool mousemove $((PX + 20 + $1 + 4)) $((PY + 28)); zv_settle
  xdotool click 1; zv_settle
  xdotool mousemove $((PX + PW - 10)) $((PY + PH + 40)); zv_settle
}
# Image pixels every 12 pixels; each sample is checked only where its
# neighbourhood (one screen pixel's reach and one more) shares its value.
RAD=$(calc "int(math.ceil(1 / min($SX, $SY))) + 1")
PTS=()
for ((y = 4; y < H; y += 12)); do for ((x = 4; x < W; x += 12)); do PTS+=("$x" "$y"); done; done
tool overlay "$TMP/roto.zvj" $W $H 102 - "$RAD" "${PTS[@]}" >"$TMP/overlay.txt" || zv_fail "cannot render the overlay natively"
tool matte "$TMP/roto.zvj" $W $H "$RAD" "${PTS[@]}" >"$TMP/matte.txt" || zv_fail "cannot render the matte natively"
cat >"$TMP/viewcheck.py" <<'PY'
# Checks the view's sampled pixels: MODE overlay (the expected colour over
# the grey part of the plate) or matte (white where owned, black elsewhere
# and, keyed, on the green strip). A sample counts only where the plain view
# showed the plate's own colour (no outline, bar or handle drawn over it).
import sys
from ppm import read_ppm
mode, off, on, pts, want = sys.argv[1:6]
px, py, panx, pany, sx, sy = map(float, sys.argv[6:12])
strip, keyed = int(sys.argv[12]), int(sys.argv[13])
def read(path):
    w, _, data = read_ppm(path)
    return w, data
def at(img, x, y):
    w, b = img
    k = 3 * (y * w + x)
    return b[k:k + 3].hex().upper()
def near(a, b, t):
    return all(abs(int(a[i:i + 2], 16) - int(b[i:i + 2], 16)) <= t for i in (0, 2, 4))
A, B = read(off), read(on)
p = list(map(int, open(pts).read().split()))
rows = [l.split() for l in open(want)]
checked = changed = 0
bad = []
for (x, y), (v, u) in zip(zip(p[0::2], p[1::2]), rows):
    if u != "1": continue
    plate = "00FF00" if y >= strip else "666666"
    if mode == "overlay" and y >= strip: continue
    X, Y = int(px + int(panx + (x + 0.5) * sx)), int(py + int(pany + (y + 0.5) * sy))
    if at(A, X, Y) != plate: continue
    if mode == "overlay":
        exp = v
    else:
        exp = "000000" if v == "0" or (keyed and y >= strip) else "FFFFFF"
    checked += 1
    changed += exp != plate
    if not near(at(B, X, Y), exp, 2): bad.append("(%d,%d) %s want %s" % (x, y, at(B, X, Y), exp))
print(checked, changed, len(bad), "; ".join(bad[:5]))
PY
tr '\n' ' ' <<<"${PTS[*]}" >"$TMP/points.txt"
view_check() {  # MODE OFF KEYED MIN-CHANGED: every counted sample as wanted
  shot
  ZV_OUT=$(PYTHONPATH=$ROOT/tests/support "$PYTHON" "$TMP/viewcheck.py" "$1" "$2" "$TMP/screen.ppm" "$TMP/points.txt" "$TMP/$1.txt" \
    "$PX" "$PY" "$PANX" "$PANY" "$SX" "$SY" "$STRIP" "$3")
  read -r n c b _ <<<"$ZV_OUT"
  [ "$b" = 0 ] && [ "$n" -ge 100 ] && [ "$c" -ge "$4" ]
}
xdotool mousemove $((PX + PW - 10)) $((PY + PH + 40)); zv_settle
shot
cp "$TMP/screen.ppm" "$TMP/plain.ppm"
convert "$TMP/screen.png" -crop "${PW}x$PH+$PX+$PY" "$ROOT/build/roto-maskoff.png" 9>&- || true
GARBAGE=$(awk '$2 == 1 && $1 != "666666"' "$TMP/overlay.txt" | wc -l)
[ "$GARBAGE" -ge 10 ] || zv_fail "only $GARBAGE samples lie under the overlay natively"
press_bar "$B1"
zv_poll "$ZV_GUI_TIMEOUT" view_check overlay "$TMP/plain.ppm" 0 10 ||
  zv_fail "RotoMask: the view does not show the roto overlay (checked, changed, wrong: $ZV_OUT)"
convert "$TMP/screen.png" -crop "${PW}x$PH+$PX+$PY" "$ROOT/build/roto-maskon.png" 9>&- || true
echo "ok: RotoMask pressed on the view's bar: the checkerboard overlay where the camera owns nothing (checked, changed, wrong: $ZV_OUT)"
press_bar "$B0"
zv_poll "$ZV_GUI_TIMEOUT" view_check matte "$TMP/plain.ppm" 0 10 ||
  zv_fail "Alpha with RotoMask: the view does not show the roto matte (checked, changed, wrong: $ZV_OUT)"
convert "$TMP/screen.png" -crop "${PW}x$PH+$PX+$PY" "$ROOT/build/roto-alpha.png" 9>&- || true
echo "ok: Alpha with RotoMask shows the camera's roto matte (checked, changed, wrong: $ZV_OUT)"
zv_command IDM_LAUNCH_GRNSCRN
expect_undo "Setup for green-screen"
zv_command IDM_LAUNCH_GRNSCRN
zv_settle
zv_poll "$ZV_GUI_TIMEOUT" view_check matte "$TMP/plain.ppm" 1 40 ||
  zv_fail "the keyed roto alpha display: the green strip is not taken out (checked, changed, wrong: $ZV_OUT)"
convert "$TMP/screen.png" -crop "${PW}x$PH+$PX+$PY" "$ROOT/build/roto-alphakey.png" 9>&- || true
echo "ok: with the screen key the strip is taken out of the roto alpha display (checked, changed, wrong: $ZV_OUT)"
zv_gui_close_unsaved
echo "roto: all checks passed"
