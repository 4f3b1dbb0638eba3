#!/usr/bin/env bash
# The camera view under its own Xvfb and Wine prefix, on a 1920 x 1080 PNG
# sequence made by ImageMagick (a checker with one colour patch per frame)
# opened by Shot > Add Shot:
#   In the Quad layout's camera pane and in a floating view, the screen's
#   pixels at a grid of client points are the frame's pixels at the view's
#   client-to-pixel mapping (fit, pan 0) within 2 levels; outside the image the
#   background colour 41 shows.
#   Dragging along the time bar with the mouse shows each frame's patch.
#   With the image off the pane shows colour 81; the label of the active
#   object is drawn in colour 6.
#   "Floating Camera" nine times opens eight views; with only1CamPer the
#   command opens and closes one.
# Leaves no process behind.
#   tests/app/camview.sh     (ZV_CAMVIEW_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
BUILD=${ZV_GUI_BUILD:-$ROOT/build/gui}
PROGRAM=$BUILD/app/zentrovue.exe
PROBE=$BUILD/tests/app/zvprobe.exe
DLG=$BUILD/tests/app/zvdlgprobe.exe
PANELS=$BUILD/tests/app/zvpanels.exe
PREFIX=$ROOT/build/wineprefix-camview
START_TIMEOUT=${ZV_GUI_TIMEOUT:-60}
EXIT_TIMEOUT=${ZV_GUI_TIMEOUT:-60}
FRAMES=7  # the last one unreadable

for f in "$PROGRAM" "$PROBE" "$DLG" "$PANELS"; do
  [ -x "$f" ] || { echo "camview: $f is missing (run scripts/build.sh)" >&2; exit 1; }
done
for c in xdotool convert import python3; do
  command -v "$c" >/dev/null || { echo "camview: $c is missing" >&2; exit 1; }
done

source "$ROOT/tests/support/guitest.sh"
zv_gui_begin camview "$PREFIX" "${ZV_CAMVIEW_DISPLAYS:-:261 :262 :263 :264}"
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_TEST_DOORS=1
DOS_TMP="Z:${TMP//\//\\}"
ANY="*"

fail() {
  set +e  # what is kept is best effort: the message below must come
  import -window root "$TMP/failed.png" 2>/dev/null && cp "$TMP/failed.png" "$ROOT/build/camview-failed.png"
  cp "$TMP/program.log" "$ROOT/build/camview-program.log" 2>/dev/null
  echo "camview: $* (screen kept in build/camview-failed.png)" >&2
  exit 1
}
probe() { "$PROBE" "$@" 9>&-; }
dlg() { "$DLG" "$@" 9>&-; }
# Sends a command once the main window takes its input (so that a post is not
# lost to a window that is not up yet); says which part failed.
command() {
  local id
  id=$(zv_cmd "$1") || fail "no command $1"
  zv_wait_until "$ZV_GUI_TIMEOUT" "a main window to send $1 to" probe idle Zentrovue "$ANY" "$ZV_GUI_TIMEOUT"
  probe command Zentrovue "$ANY" "$id" 2>"$TMP/command.err" ||
    fail "cannot send command $1 ($(tr '\n' ' ' <"$TMP/command.err"))"
}

ENGINE=${ZV_ENGINE_DIR:-$(sed -n 's/^ZV_ENGINE_DIR:PATH=//p' "$BUILD/CMakeCache.txt")}
g++ -std=c++20 -I"$ROOT/engine" "$ROOT/tests/app/zvprefs.cpp" -L"$ENGINE/engine" -lzvengine \
  -Wl,-rpath,"$ENGINE/engine" -o "$TMP/zvprefs" 9>&- || fail "cannot build the preference helper"
mkdir -p "$ZENTROVUE_USER_FOLDER"
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 burnCamera=0 only1CamPer=0 9>&- ||
  fail "cannot turn auto-save and one floating camera view off"
# No movable toolbars over the compared grid (tests/app/camtools.sh tests them).
printf '<CameraViewToolbars nominal="1280,720"/>\n' >"$ZENTROVUE_USER_FOLDER/camtool14.xml"

# ---- the sequence: 120-pixel checker squares, frame k's patch at its own place
# and colour (both known to the checks below)
patch_rect() { echo $((240 + 240 * $1)) 600 $((240 + 240 * $1 + 239)) 839; }  # x0 y0 x1 y1
patch_rgb() { echo $((40 + 40 * $1)) $((230 - 30 * $1)) $((60 + 25 * $1)); }
mkdir -p "$TMP/plates"
draw=""
for j in $(seq 0 8); do
  for i in $(seq 0 15); do
    [ $(((i + j) % 2)) -eq 1 ] && draw+="rectangle $((i * 120)),$((j * 120)) $((i * 120 + 119)),$((j * 120 + 119)) "
  done
done
for k in $(seq 0 $((FRAMES - 2))); do
  read -r x0 y0 x1 y1 < <(patch_rect "$k")
  read -r r g b < <(patch_rgb "$k")
  convert -size 1920x1080 xc:'#383838' -fill '#c4c4c4' -draw "$draw" \
    -fill "rgb($r,$g,$b)" -draw "rectangle $x0,$y0 $x1,$y1" -depth 8 \
    "PNG24:$TMP/plates/chk.$(printf %04d $((k + 1))).png" 9>&- || fail "cannot make frame $k"
done
head -c 2000 "$TMP/plates/chk.0001.png" >"$TMP/plates/chk.$(printf %04d $FRAMES).png"
convert "$TMP/plates/chk.0001.png" -depth 8 "$TMP/frame0.ppm"
echo "ok: $((FRAMES - 1)) frames of 1920 x 1080 made, and a truncated one"

# Compares the screen with a frame through the fitted view: CLIENT X Y W H,
# frame file, image size; prints the count of grid points compared and fails
# on a difference of more than 2 levels.
cat >"$TMP/compare.py" <<'EOF'
import math, sys
def ppm(path):
    data = open(path, "rb").read()
    parts, pos = [], 0
    while len(parts) < 4:
        while data[pos:pos + 1].isspace(): pos += 1
        if data[pos:pos + 1] == b"#":
            while data[pos:pos + 1] != b"\n": pos += 1
            continue
        start = pos
        while not data[pos:pos + 1].isspace(): pos += 1
        parts.append(data[start:pos])
    w, h = int(parts[1]), int(parts[2])
    return w, h, data[pos + 1:]
cx0, cy0, cw, ch = map(int, sys.argv[1:5])
fw, fh, frame = ppm(sys.argv[5])
sw, sh, screen = ppm(sys.argv[6])
bg = tuple(int(sys.argv[7][i:i + 2], 16) for i in (0, 2, 4))  # colour 41 as RRGGBB
panx, pany, sx, sy = map(float, sys.argv[8:12])
tol = int(sys.argv[14]) if len(sys.argv) > 14 else 2
# The fit: zoom 1, the height fits when the window is wider than the image (square pixels).
fit = ch / fh if fw / fh <= cw / ch else cw / fw
if abs(sx - fit) > 1e-6 or abs(sy - fit) > 1e-6:
    print("scale %.9f %.9f, the fit gives %.9f" % (sx, sy, fit), file=sys.stderr)
    sys.exit(1)
x0 = max(0, math.ceil(-panx / sx)); y0 = max(0, math.ceil(-pany / sy))
x1 = min(fw, math.floor((cw - panx) / sx)); y1 = min(fh, math.floor((ch - pany) / sy))
left, top, right, bottom = x0 * sx + panx, y0 * sy + pany, x1 * sx + panx, y1 * sy + pany
def fpx(x, y):
    o = (y * fw + x) * 3
    return tuple(frame[o:o + 3])
def spx(x, y):
    o = (y * sw + x) * 3
    return tuple(screen[o:o + 3])
compared = outside = 0
bad = []
for gy in range(1, 24):
    for gx in range(1, 32):
        cx = gx * cw // 32; cy = gy * ch // 24
        if cx < 160 and cy < 40: continue  # the label
        got = spx(cx0 + cx, cy0 + cy)
        c = (cx + 0.5, cy + 0.5)  # the client pixel's centre
        if c[0] < left - 2 or c[0] > right + 2 or c[1] < top - 2 or c[1] > bottom + 2:
            outside += 1
            if max(abs(a - b) for a, b in zip(got, bg)) > 2: bad.append((cx, cy, "background", got, bg))
            continue
        # client to pixel: (c - pan) / scale - 0.5, the pixel whose centre is nearest
        ix = math.floor((c[0] - panx) / sx); iy = math.floor((c[1] - pany) / sy)
        if ix < x0 + 2 or ix > x1 - 3 or iy < y0 + 2 or iy > y1 - 3: continue
        # only where the image is flat around the point (a square's edge is a pixel either way)
        near = {fpx(ix + dx, iy + dy) for dx in (-2, 0, 2) for dy in (-2, 0, 2)}
        if len(near) != 1: continue
        want = fpx(ix, iy)
        compared += 1
        if max(abs(a - b) for a, b in zip(got, want)) > tol: bad.append((cx, cy, (ix, iy), got, want))
print(compared, outside)
if bad:
    for b in bad[:10]: print("differs:", b, file=sys.stderr)
    sys.exit(1)
EOF
# The colour preference 41 ("CamVu Camera view background", 0x802020 as BGR): red 0x20, green 0x20, blue 0x80.
BG41=202080

"$PROGRAM" 9>&- >"$TMP/program.log" 2>&1 &
PROGRAM_PID=$!
probe language - - 1 "$START_TIMEOUT" >/dev/null || fail "no language dialog at the first start"
probe find Zentrovue "$ANY" "$START_TIMEOUT" >/dev/null || fail "no main window"
zv_settle

# The 3-D room (tab 11) shows the Quad layout; the shot added then goes to its camera pane.
"$PANELS" tab 11 9>&- || fail "cannot select the 3-D room"
zv_settle
command IDM_SHOT_ADDSHOT
probe filename "Select Image File" "$DOS_TMP\\plates\\chk.0001.png" "$ZV_GUI_TIMEOUT" || fail "no file dialog for the shot"
SIMPLE="$TMP/plates/chk.0001.png Simplified Settings ($FRAMES Frames)"
dlg wait "$SIMPLE" "$ZV_GUI_TIMEOUT" || fail "no simplified dialog titled \"$SIMPLE\""
dlg notify "$SIMPLE" 1 0
dlg gone "$SIMPLE" "$ZV_GUI_TIMEOUT" || fail "OK left the shot dialog open"
zv_settle

# Waits until the view at RECT shows frame FILE (the comparison passes).
shows_frame() {  # X Y W H PPM CLASS TITLE CHILD [LEVELS]
  local geo
  geo=$(probe camgeom "$6" "$7" "$8") || return 1
  import -window root "$TMP/screen.png" 9>&- && convert "$TMP/screen.png" -depth 8 "$TMP/screen.ppm" 9>&- &&
    python3 "$TMP/compare.py" "$1" "$2" "$3" "$4" "$5" "$TMP/screen.ppm" "$BG41" $geo "${9:-2}" \
      >"$TMP/compared" 2>"$TMP/differs"
}
expect_frame() {  # WHAT X Y W H PPM CLASS TITLE CHILD [LEVELS]
  local what=$1 end=$((SECONDS + ZV_GUI_TIMEOUT))
  shift
  until shows_frame "$@"; do
    [ "$SECONDS" -lt "$end" ] || { cat "$TMP/differs" >&2; fail "$what: the view does not show the frame"; }
    zv_settle
  done
  read -r n out <"$TMP/compared"
  [ "$n" -ge 100 ] || fail "$what: only $n grid points could be compared"
  echo "ok: $what ($n grid points within ${9:-2} levels, $out on the background)"
}

read -r PX PY PW PH < <(zv_wait_for "the camera pane of the layout" probe child Zentrovue "$ANY" CamVu)
[ "$PW" -gt 100 ] && [ "$PH" -gt 100 ] || fail "camera pane of ${PW}x$PH"
expect_frame "Quad layout's camera pane, frame 0" "$PX" "$PY" "$PW" "$PH" "$TMP/frame0.ppm" Zentrovue "$ANY" CamVu

# ---- the label: the active camera's name with "*" in colour 6 (0xF0F0F0 by default)
label_pixels() {  # X Y COLOUR(#RRGGBB)
  import -window root "$TMP/label.png" 9>&-
  convert "$TMP/label.png" -crop "160x24+$1+$2" +repage txt:- | grep -ci "$3" || true
}
# More than 10 pixels of COLOUR in the label at X Y (their count printed).
label_drawn() { local n; n=$(label_pixels "$@") && [ "$n" -gt 10 ] && echo "$n"; }
n=$(zv_wait_for "the label in colour 6" label_drawn "$PX" "$PY" "#F0F0F0")
echo "ok: the label is drawn in colour 6 ($n pixels)"

# ---- scrubbing the time bar with the mouse: each frame's patch in turn
read -r TX TY TW TH < <(zv_wait_for "the time bar" probe child Zentrovue "$ANY" TimeBar)
patch_on_screen() {  # FRAME: the middle of frame K's patch shows its colour
  local k=$1 x0 y0 x1 y1 r g b sx
  read -r x0 y0 x1 y1 < <(patch_rect "$k")
  read -r r g b < <(patch_rgb "$k")
  local cx cy geo
  geo=$(probe camgeom Zentrovue "$ANY" CamVu) || return 1
  # the client point of the patch's middle pixel: (pixel + 0.5) * scale + pan
  read -r cx cy < <(awk -v g="$geo" -v x=$(((x0 + x1) / 2)) -v y=$(((y0 + y1) / 2)) 'BEGIN {
    split(g, v, " "); printf "%d %d\n", (x + 0.5) * v[3] + v[1], (y + 0.5) * v[4] + v[2] }')
  import -window root "$TMP/patch.png" 9>&-
  local got
  got=$(convert "$TMP/patch.png" -crop "1x1+$((PX + cx))+$((PY + cy))" -depth 8 txt:- | sed -n 2p |
    sed 's/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/')
  awk -v a="$got" -v r="$r" -v g="$g" -v b="$b" 'BEGIN { split(a, v, " ");
    d = 0; e[1] = r; e[2] = g; e[3] = b; for (i = 1; i <= 3; i++) { x = v[i] - e[i]; if (x < 0) x = -x; if (x > d) d = x }
    exit !(d <= 2) }'
}
only_colour() {  # X Y W H #RRGGBB: the pane's middle holds nothing but that colour
  import -window root "$TMP/plain.png" 9>&-
  local n
  n=$(convert "$TMP/plain.png" -crop "$(($3 / 2))x$(($4 / 2))+$(($1 + $3 / 4))+$(($2 + $4 / 4))" +repage \
    -format %k info:)
  [ "$n" = 1 ] && convert "$TMP/plain.png" -crop "1x1+$(($1 + $3 / 2))+$(($2 + $4 / 2))" -depth 8 txt:- | grep -qi "$5"
}
bar_x() { awk -v f="$1" -v n="$FRAMES" -v w="$TW" 'BEGIN { printf "%d", (f + 0.5) * w / n }'; }
xdotool mousemove $((TX + $(bar_x 0))) $((TY + TH / 2))
zv_settle
xdotool mousedown 1
for k in $(seq 0 $((FRAMES - 2))); do
  xdotool mousemove $((TX + $(bar_x "$k"))) $((TY + TH / 2))
  zv_wait_until "$ZV_GUI_TIMEOUT" "frame $k's patch while dragging on the time bar" patch_on_screen "$k"
  echo "ok: dragging on the time bar shows frame $k's patch"
done
# The unreadable frame: the background, not the frame before it.
xdotool mousemove $((TX + $(bar_x $((FRAMES - 1))))) $((TY + TH / 2))
zv_wait_until "$ZV_GUI_TIMEOUT" "colour 41 on the unreadable frame" only_colour "$PX" "$PY" "$PW" "$PH" "#202080"
echo "ok: the unreadable frame shows colour 41"
xdotool mouseup 1
zv_settle
xdotool mousemove $((TX + $(bar_x 0))) $((TY + TH / 2))
xdotool click 1
zv_settle
zv_wait_until "$ZV_GUI_TIMEOUT" "frame 0 again" patch_on_screen 0

# ---- show-image off: colour 81 (black by default), on again: the frame
command IDM_VIEW_IMAGE
zv_settle
zv_wait_until "$ZV_GUI_TIMEOUT" "colour 81 with the image off" only_colour "$PX" "$PY" "$PW" "$PH" "#000000"
echo "ok: with the image off the pane shows colour 81"
command IDM_VIEW_IMAGE
zv_settle
expect_frame "the image on again" "$PX" "$PY" "$PW" "$PH" "$TMP/frame0.ppm" Zentrovue "$ANY" CamVu

# ---- a floating view
count_views() { probe count CamVu "Camera View"; }
command IDM_WINDOW_FLOATCAM
zv_wait_output "Floating Camera opens a view" 1 count_views
zv_settle
read -r FX FY FW FH < <(zv_wait_for "the floating view's client" probe child CamVu "Camera View" -)
expect_frame "floating view (${FW}x$FH), frame 0" "$FX" "$FY" "$FW" "$FH" "$TMP/frame0.ppm" CamVu "Camera View" -

# ---- nine commands open eight views; closing one frees its instance
for _ in $(seq 2 9); do command IDM_WINDOW_FLOATCAM; zv_settle; done
zv_wait_output "nine Floating Camera commands open eight views" 8 count_views
probe close CamVu "Camera View" || fail "cannot close a floating view"
zv_wait_output "a closed view leaves seven" 7 count_views
command IDM_WINDOW_FLOATCAM
zv_wait_output "its instance opens again" 8 count_views

# ---- a 16-bit TIFF shot added: the view shows ImageMagick's 8-bit conversion within 1 level
while [ "$(count_views)" -gt 0 ]; do
  probe close CamVu "Camera View" || fail "cannot close a floating view"
  zv_settle
done
for k in 1 2 3; do
  convert "$TMP/plates/chk.000$k.png" -depth 16 -evaluate multiply 0.93 -evaluate add 411 -depth 16 \
    "$TMP/plates/t16.000$k.tif" 9>&- || fail "cannot make the 16-bit frames"
done
convert "$TMP/plates/t16.0001.tif" -depth 8 "$TMP/tiff0.ppm"
command IDM_SHOT_ADDSHOT
probe filename "Select Image File" "$DOS_TMP\\plates\\t16.0001.tif" "$ZV_GUI_TIMEOUT" || fail "no file dialog for the TIFF shot"
SIMPLE16="$TMP/plates/t16.0001.tif Simplified Settings (3 Frames)"
dlg wait "$SIMPLE16" "$ZV_GUI_TIMEOUT" || fail "no simplified dialog titled \"$SIMPLE16\""
dlg notify "$SIMPLE16" 1 0
dlg gone "$SIMPLE16" "$ZV_GUI_TIMEOUT" || fail "OK left the TIFF shot dialog open"
zv_settle
expect_frame "16-bit TIFF shot in the camera pane" "$PX" "$PY" "$PW" "$PH" "$TMP/tiff0.ppm" Zentrovue "$ANY" CamVu 1
n=$(zv_wait_for "the new active camera's label in colour 6" label_drawn "$PX" "$PY" "#F0F0F0")
echo "ok: the pane follows the new active camera, its label in colour 6"

# The floating view reopens on its stored camera, whose shot is not the active
# one: its label is drawn in colour 369 (0x6C9CFF: red FF, green 9C, blue 6C).
command IDM_WINDOW_FLOATCAM
zv_wait_output "the floating view opens again" 1 count_views
zv_settle
read -r FX FY FW FH < <(zv_wait_for "the floating view's client" probe child CamVu "Camera View" -)
expect_frame "the floating view on its stored camera" "$FX" "$FY" "$FW" "$FH" "$TMP/frame0.ppm" CamVu "Camera View" -
n=$(zv_wait_for "the other shot's label in colour 369" label_drawn "$FX" "$FY" "#FF9C6C")
m=$(label_pixels "$FX" "$FY" "#F0F0F0")
[ "$m" -eq 0 ] || fail "the other shot's label has $m pixels of colour 6"
echo "ok: a camera of another shot is labelled in colour 369 ($n pixels)"

# Resizing keeps the image point at the client's centre.
centre() {  # the image point at the client centre: (c / 2 - pan) / scale - 0.5
  local w h
  read -r _ _ w h < <(probe child CamVu "Camera View" -) || { echo "no floating view's client" >&2; return 1; }
  probe camgeom CamVu "Camera View" - | awk -v w="$w" -v h="$h" '{ printf "%.6f %.6f\n", (w / 2 - $1) / $3 - 0.5, (h / 2 - $2) / $4 - 0.5 }'
}
before=$(centre) || fail "cannot read the floating view's centre"
probe resize CamVu "Camera View" 640 600 || fail "cannot resize the floating view"
zv_settle
after=$(centre) || fail "cannot read the resized floating view's centre"
awk -v a="$before" -v b="$after" 'BEGIN { split(a, p, " "); split(b, q, " ");
  d = p[1] - q[1]; e = p[2] - q[2]; exit !(d * d + e * e < 1e-6) }' ||
  fail "the centre image point moved from $before to $after in the resize"
echo "ok: a resize keeps the centre image point ($after)"
# Closed and opened again: the stored placement, zoom and centre come back.
probe close CamVu "Camera View" || fail "cannot close the floating view"
zv_wait_output "the floating view closed" 0 count_views
command IDM_WINDOW_FLOATCAM
zv_wait_output "the floating view opened once more" 1 count_views
zv_settle
read -r _ _ w2 h2 < <(zv_wait_for "the reopened floating view's client" probe child CamVu "Camera View" -)
again=$(centre) || fail "cannot read the reopened floating view's centre"
awk -v a="$after" -v b="$again" 'BEGIN { split(a, p, " "); split(b, q, " ");
  d = p[1] - q[1]; e = p[2] - q[2]; exit !(d * d + e * e < 1e-6) }' ||
  fail "reopened, the centre image point is $again, not $after"
echo "ok: reopened at ${w2}x$h2 with the centre image point kept ($again)"

# Closing: the changed scene is not saved.
probe close Zentrovue "$ANY" || fail "cannot close the main window"
dlg box Zentrovue "$ZV_GUI_TIMEOUT" no >/dev/null || fail "no save question at the close"
zv_wait_gone "$PROGRAM_PID" "the program to end"
wait "$PROGRAM_PID" || fail "the program exited with status $?"
PROGRAM_PID=

# ---- only1CamPer: the command toggles one floating view
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" only1CamPer=1 9>&- || fail "cannot set only1CamPer"
"$PROGRAM" 9>&- >"$TMP/program.log" 2>&1 &
PROGRAM_PID=$!
probe find Zentrovue "$ANY" "$START_TIMEOUT" >/dev/null || fail "no main window at the second start"
zv_settle
# The views kept from the first run come back after the main window: the count
# is taken once it reads the same on both sides of a settle.
views_settled() {
  local a b
  a=$(count_views) || return 1
  zv_settle
  b=$(count_views) || return 1
  [ "$a" = "$b" ] && echo "$a"
}
opened=$(zv_wait_for "the floating views of the second start to settle" views_settled)
command IDM_WINDOW_FLOATCAM
zv_settle
if [ "$opened" -eq 0 ]; then want=1; else want=0; fi
zv_wait_output "with only1CamPer the command toggles (first)" "$want" count_views
command IDM_WINDOW_FLOATCAM
zv_settle
zv_wait_output "with only1CamPer the command toggles (second)" "$((1 - want))" count_views
command IDM_WINDOW_FLOATCAM
zv_settle
zv_wait_output "with only1CamPer the command toggles (third)" "$want" count_views
zv_gui_close_program
echo "camview: all passed"
