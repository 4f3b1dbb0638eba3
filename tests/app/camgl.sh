#!/usr/bin/env bash
# The camera view painted with OpenGL against the same pane painted with GDI,
# under its own Xvfb and Wine prefix with Mesa: File > New on a 10-frame
# 640 x 360 16-bit PNG sequence of flat 16 x 16 blocks of random colours,
# saved, trackers of several kinds added by the overlay test's native helper
# (tests/app/zvcamtrk.cpp), the scene opened again. In the Quad layout's
# camera pane, first with GDI, then after "OpenGL Camera View" (the view is
# made again and reports that it paints with OpenGL):
#   the image's pixels at the centres of a grid of blocks (their client points
#   from the view's own fit) agree within 2 levels between the two painters:
#   fitted, at gamma 2.2 and at exposure +1 (both also on the display rule
#   255 2^(E/2) (v / 65535)^(1/G) of the 16-bit values within 2 levels),
#   with each of View R, G and B, with View A (the plain frame: the frames
#   carry no alpha), and zoomed in by the wheel about an
#   off-centre point (zoomed and panned);
#   the trackers' marks carry the same colours in both: the box edges of the
#   supervised (10), locked (10), selected (9) and own-colour trackers and the
#   automatic tracker's diamond corners (115), each within a pixel;
#   with drawing suspended the OpenGL pane shows colour 41 only;
#   on a second scene (tests/app/zvcamgl.cpp: an opaque green box and a red
#   plane at opacity 0.5 in front of it), in solid style, the box's pixels are
#   GDI's within 2 levels and the plane shows half its lit colour (GDI's
#   opaque picture of it) over the box and over the image's pixel, within 3;
#   as cartoon outlines, OpenGL's outline crossings of the row through the
#   box's middle lie within a pixel of GDI's: each crossing a run of outline
#   columns (the painters' lines differ in width, and a slanted edge crosses
#   the row in one column or three as the pane's size places it), the runs'
#   middles paired one to one.
# Leaves no process behind.
#   tests/app/camgl.sh     (ZV_CAMGL_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-camgl
PANELS=$BUILD/tests/app/zvpanels.exe
zv_gui_need camgl "$PROGRAM" "$PROBE" "$DLG" "$PANELS" "$ENGINE/engine/libzvengine.so" xdotool convert import python3
zv_gui_begin camgl "$PREFIX" "${ZV_CAMGL_DISPLAYS:-:301 :302 :303 :304}"
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_TEST_DOORS=1
W=640 H=360 FRAMES=10

probe() { "$PROBE" "$@" 9>&-; }
dlg() { "$DLG" "$@" 9>&-; }
shot_failed() {
  set +e  # what is kept is best effort: the message below must come
  import -window root "$TMP/failed.png" 2>/dev/null && cp "$TMP/failed.png" "$ROOT/build/camgl-failed.png"
  zv_fail "$* (screen kept in build/camgl-failed.png)"
}

zv_engine_tool zvprefs
zv_engine_tool zvcamtrk -I/usr/include/opencv4 -Wno-deprecated-enum-enum-conversion -lopencv_calib3d -lopencv_core
zv_engine_tool zvcamgl
mkdir -p "$ZENTROVUE_USER_FOLDER" "$TMP/plates"
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 burnCamera=0 only1CamPer=0 oglcam=0 save16=1 showSolid=16 9>&- || zv_fail "cannot set the preferences"
# Flat 16 x 16 blocks of random 16-bit colours, the same on every frame.
convert -size 40x23 xc: -seed 115 +noise Random -depth 16 -filter point -scale 1600% -crop ${W}x$H+0+0 +repage \
  "PNG48:$TMP/blocks.png" 9>&- || zv_fail "cannot make the frame"
for ((f = 1; f <= FRAMES; f++)); do cp "$TMP/blocks.png" "$TMP/plates/blocks.$(printf %04d $f).png"; done

convert "$TMP/blocks.png" -endian MSB -depth 16 "rgb:$TMP/blocks.rgb" 9>&- || zv_fail "cannot read the frame back"

# ---- a scene on the sequence (16 bits a channel: the new-shot preference), then the trackers added to it
zv_program_open "*"
zv_new_scene_on "$TMP/plates/blocks.0001.png" $FRAMES "$TMP/base.zvj"
zv_gui_close_program
"$TMP/zvcamtrk" add "$TMP/base.zvj" "$TMP/trk.zvj" unsolved 9>&- || zv_fail "cannot add the trackers"
"$TMP/zvcamgl" meshes "$TMP/base.zvj" "$TMP/mesh.zvj" 9>&- || zv_fail "cannot add the meshes"
zv_program_open "trk*" "$TMP/trk.zvj"
"$PANELS" tab 11 9>&- || zv_fail "cannot select the 3-D room"
zv_settle
read -r PX PY PW PH < <(probe child Zentrovue "*" CamVu) || zv_fail "no camera pane in the layout"
echo "ok: the camera pane at ${PW}x$PH"

ask() { probe ask Zentrovue "*" CamVu "$@"; }
repaint() { probe repaint Zentrovue "*" CamVu 1 >/dev/null; }
shot() { repaint && import -window root "$TMP/screen.png" 9>&- && convert "$TMP/screen.png" -depth 8 "$TMP/screen.ppm" 9>&-; }

# The screen colours at the centres of every third block, through the view's fit.
cat >"$TMP/samples.py" <<'EOF'
import sys
ppm, px, py, geo = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4].split()
panx, pany, sx, sy = map(float, geo[:4])
pw, ph = int(sys.argv[5]), int(sys.argv[6])
data = open(ppm, "rb").read()
parts, pos = [], 0
while len(parts) < 4:
    while data[pos:pos + 1].isspace(): pos += 1
    start = pos
    while not data[pos:pos + 1].isspace(): pos += 1
    parts.append(data[start:pos])
w = int(parts[1]); pix = data[pos + 1:]
for by in range(0, 22, 3):
    for bx in range(0, 40, 3):
        ix, iy = bx * 16 + 8, by * 16 + 8  # block centre, image pixels
        x = int((ix + 0.5) * sx + panx); y = int((iy + 0.5) * sy + pany)
        if not (8 <= x < pw - 8 and 110 <= y < ph - 8): continue  # off the pane, or under the toolbars
        o = ((py + y) * w + px + x) * 3
        print(bx, by, *pix[o:o + 3])
EOF
samples() {  # OUT
  local geo
  shot || return 1
  geo=$(probe camgeom Zentrovue "*" CamVu) || return 1
  python3 "$TMP/samples.py" "$TMP/screen.ppm" "$PX" "$PY" "$geo" "$PW" "$PH" >"$1"
  [ "$(wc -l <"$1")" -gt 20 ] || zv_fail "too few image samples in the pane for $1"
}
GAMMA_DOOR=ZvCamViewGamma EXPOSURE_DOOR=ZvCamViewExposure
display() {  # GAMMA EXPOSURE
  ask $GAMMA_DOOR "$(python3 -c "print(round($1 * 1000))")" >/dev/null || zv_fail "no gamma door"
  ask $EXPOSURE_DOOR "$(python3 -c "print(round(($2 + 100) * 1000))")" >/dev/null || zv_fail "no exposure door"
}
channel() { probe post Zentrovue "*" CamVu 273 "$(zv_cmd "$1")" 0 || zv_fail "cannot send $1"; zv_settle; }

# Every mode of one painter into files named PAINTER.MODE, the trackers and notes hidden.
capture() {  # PAINTER
  zv_command IDM_VIEW_TRACKERS
  zv_command IDM_VIEW_SHOWNOTES
  display 1 0
  samples "$TMP/$1.plain"
  display 2.2 0
  samples "$TMP/$1.gamma"
  display 1 1
  samples "$TMP/$1.exposure"
  display 1 0
  for c in R G B A; do
    channel IDM_CAM_VIEW_$c
    samples "$TMP/$1.view$c"
    channel IDM_CAM_VIEW_$c
  done
  zv_command IDM_VIEW_TRACKERS
  zv_command IDM_VIEW_SHOWNOTES
}
same() {  # MODE
  python3 - "$TMP/gdi.$1" "$TMP/gl.$1" "$1" <<'EOF'
import sys
a = [l.split() for l in open(sys.argv[1])]
b = [l.split() for l in open(sys.argv[2])]
bad = []
if [r[:2] for r in a] != [r[:2] for r in b]: sys.exit("%s: the two painters sampled other blocks" % sys.argv[3])
for ra, rb in zip(a, b):
    if max(abs(int(x) - int(y)) for x, y in zip(ra[2:], rb[2:])) > 2: bad.append((ra, rb))
if bad: sys.exit("%s: %d of %d samples differ, first %s" % (sys.argv[3], len(bad), len(a), bad[:3]))
EOF
}

# ---- tracker marks (the overlay test's trackers): a colour within a pixel of a client point
read -r PANX PANY SX SY IW IH < <(probe camgeom Zentrovue "*" CamVu) || zv_fail "no camera view geometry"
client() {  # U V -> X Y
  python3 -c "import sys; u, v = eval(sys.argv[1]), eval(sys.argv[2]);
print(round((1 + u) * 0.5 * $IW * $SX + $PANX), round((1 + v) * 0.5 * $IH * $SY + $PANY))" "$1" "$2"
}
near_colour() {  # X Y RRGGBB -> count of the 3 x 3 patch in the colour
  zv_near_colour "$TMP/screen.ppm" "$((PX + $1))" "$((PY + $2))" "$3"
}
box_has() {  # U V RRGGBB
  local l t r b mx my
  read -r l t < <(client "$1-0.05" "$2-0.05")
  read -r r b < <(client "$1+0.05" "$2+0.05")
  mx=$(((l + r) / 2)) my=$(((t + b) / 2))
  for p in "$l $my" "$r $my" "$mx $t" "$mx $b"; do [ "$(near_colour $p "$3")" -gt 0 ] || return 1; done
}
diamond_has() {
  local x y l t r b
  read -r x y < <(client 0.5 -0.5)
  read -r l t < <(client 0.45 -0.55)
  read -r r b < <(client 0.55 -0.45)
  for p in "$l $y" "$r $y" "$x $t" "$x $b"; do [ "$(near_colour $p "$1")" -gt 0 ] || return 1; done
}
C10=00C000 C9=C80000 COWN=FF00FF
marks() {  # PAINTER
  shot || return 1
  box_has -0.5 -0.5 $C10 || shot_failed "$1: the supervised tracker's box edges are not colour 10"
  box_has -0.5 0.5 $C10 || shot_failed "$1: the locked tracker's box edges are not colour 10"
  box_has 0 0 $C9 || shot_failed "$1: the selected tracker's box edges are not colour 9"
  box_has 0.5 0.5 $COWN || shot_failed "$1: the own-colour tracker's box edges are not its colour"
  diamond_has $C10 || shot_failed "$1: the automatic tracker's diamond corners are not colour 115"
  cp "$TMP/screen.png" "$ROOT/build/camgl-$1-trackers.png"
  echo "ok: $1: every tracker's marks in its kind's colour at the fitted pixels"
}

wheel_in() {  # two notches in about a point left of and above the middle
  local wx=$((PX + PW / 3)) wy=$((PY + PH / 3))
  probe wheel Zentrovue "*" "$wx" "$wy" 120 0 || zv_fail "cannot turn the wheel"
  probe wheel Zentrovue "*" "$wx" "$wy" 120 0 || zv_fail "cannot turn the wheel"
  zv_settle
}

# ---- GDI
[ "$(ask ZvCamViewGL 0)" = 0 ] || zv_fail "the view paints with OpenGL before the option is on"
marks gdi
capture gdi
echo "ok: GDI: every display mode sampled"

# ---- OpenGL: the view made again by the option
zv_command IDM_VIEW_OGLCAM
zv_wait_output "the camera view painting with OpenGL" 1 ask ZvCamViewGL 0 || shot_failed "no OpenGL camera view"
zv_settle
read -r PX PY PW PH < <(probe child Zentrovue "*" CamVu) || zv_fail "no camera pane after the switch"
read -r PANX PANY SX SY IW IH < <(probe camgeom Zentrovue "*" CamVu) || zv_fail "no camera view geometry"
marks gl
capture gl
# The deep-image display rule on the 16-bit values: 255 2^(E/2) (v / 65535)^(1/G), at most 255.
deep() {  # MODE GAMMA EXPOSURE
  python3 - "$TMP/gl.$1" "$TMP/blocks.rgb" "$2" "$3" <<'EOF'
import struct, sys
rows = [l.split() for l in open(sys.argv[1])]
raw = open(sys.argv[2], "rb").read()
g, e = float(sys.argv[3]), float(sys.argv[4])
bad = []
for r in rows:
    bx, by = int(r[0]), int(r[1])
    o = ((by * 16 + 8) * 640 + bx * 16 + 8) * 6
    v = struct.unpack(">3H", raw[o:o + 6])
    want = [min(255, round(255 * 2 ** (e / 2) * (c / 65535) ** (1 / g))) for c in v]
    got = [int(t) for t in r[2:5]]
    if max(abs(a - b) for a, b in zip(want, got)) > 2: bad.append((r, want))
if bad: sys.exit("%d of %d samples off the deep-image rule, first %s" % (len(bad), len(rows), bad[:2]))
EOF
}
changed() {  # MODE: most samples differ from the plain image (the mode did act)
  python3 - "$TMP/gl.plain" "$TMP/gl.$1" <<'EOF'
import sys
a = [l.split() for l in open(sys.argv[1])]
b = [l.split() for l in open(sys.argv[2])]
n = sum(1 for ra, rb in zip(a, b) if max(abs(int(x) - int(y)) for x, y in zip(ra[2:], rb[2:])) > 4)
sys.exit(0 if n * 2 > len(a) else 1)
EOF
}
for m in plain gamma exposure viewR viewG viewB viewA; do
  same $m || shot_failed "OpenGL and GDI differ ($m)"
  case $m in
    plain) ;;
    gamma) deep gamma 2.2 0 || shot_failed "gamma 2.2 not from the 16-bit frame" ;;
    exposure) deep exposure 1 1 || shot_failed "exposure +1 not from the 16-bit frame" ;;
    viewA) ! changed $m || shot_failed "View A of frames without alpha is not the plain frame" ;;
    *) changed $m || shot_failed "$m shows the plain image" ;;
  esac
  echo "ok: $m: OpenGL and GDI agree within 2 levels at $(wc -l <"$TMP/gl.$m") block centres"
done
cp "$TMP/screen.png" "$ROOT/build/camgl-gl-final.png"

# ---- zoomed and panned: OpenGL now, then GDI after the option is off again
zv_command IDM_VIEW_TRACKERS
zv_command IDM_VIEW_SHOWNOTES
wheel_in
samples "$TMP/gl.zoomed"
GEO_GL=$(probe camgeom Zentrovue "*" CamVu)
zv_command IDM_VIEW_OGLCAM
zv_wait_output "the camera view painting with GDI again" 0 ask ZvCamViewGL 0 || shot_failed "the view kept OpenGL"
zv_settle
# The view made again keeps its zoom and centre; else the same wheel turns.
[ "$(probe camgeom Zentrovue "*" CamVu)" = "$GEO_GL" ] || wheel_in
[ "$(probe camgeom Zentrovue "*" CamVu)" = "$GEO_GL" ] || zv_fail "the GDI view is not at the OpenGL view's zoom and pan"
read -r PX PY PW PH < <(probe child Zentrovue "*" CamVu) || zv_fail "no camera pane after the switch"
samples "$TMP/gdi.zoomed"
same zoomed || shot_failed "OpenGL and GDI differ zoomed in"
zv_command IDM_VIEW_TRACKERS
zv_command IDM_VIEW_SHOWNOTES
echo "ok: zoomed in and panned: OpenGL and GDI agree within 2 levels at $(wc -l <"$TMP/gl.zoomed") block centres"

# ---- drawing suspended: the OpenGL pane shows colour 41 only
zv_command IDM_VIEW_OGLCAM
zv_wait_output "the camera view painting with OpenGL" 1 ask ZvCamViewGL 0 || shot_failed "no OpenGL camera view"
ask ZvCamViewSuspend 1 >/dev/null || zv_fail "no suspend door"
shot
python3 - "$TMP/screen.ppm" "$PX" "$PY" "$PW" "$PH" <<'EOF' || shot_failed "drawing suspended shows more than colour 41"
import sys
data = open(sys.argv[1], "rb").read()
parts, pos = [], 0
while len(parts) < 4:
    while data[pos:pos + 1].isspace(): pos += 1
    start = pos
    while not data[pos:pos + 1].isspace(): pos += 1
    parts.append(data[start:pos])
w = int(parts[1]); pix = data[pos + 1:]
px, py, pw, ph = map(int, sys.argv[2:6])
bad = 0
for y in range(py, py + ph, 3):
    for x in range(px, px + pw, 3):
        o = (y * w + x) * 3
        if max(abs(a - b) for a, b in zip(pix[o:o + 3], (32, 32, 128))) > 2: bad += 1
if bad: sys.exit("%d pixels not colour 41" % bad)
EOF
ask ZvCamViewSuspend 0 >/dev/null
echo "ok: drawing suspended: the whole OpenGL pane is colour 41"

zv_gui_close_program

# ---- solid meshes: the box, and the translucent plane blended over it and over the image
zv_program_open "mesh*" "$TMP/mesh.zvj"
"$PANELS" tab 11 9>&- || zv_fail "cannot select the 3-D room"
zv_settle
zv_command IDM_VIEW_TRACKERS
read -r PX PY PW PH < <(probe child Zentrovue "*" CamVu) || zv_fail "no camera pane in the layout"
pixel() {  # U V -> R G B on the screen shot
  local x y
  read -r x y < <(client "$1" "$2")
  convert "$TMP/screen.ppm" -crop "1x1+$((PX + x))+$((PY + y))" -depth 8 txt:- | tail -1 |
    sed 's/^[^(]*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/'
}
POINTS="-0.2,0 -0.25,0.2 0.2,0 0.25,-0.2 0.775,0.0222222222 0.875,0.2"
mesh_pixels() {  # OUT
  shot || return 1
  read -r PANX PANY SX SY IW IH < <(probe camgeom Zentrovue "*" CamVu) || zv_fail "no camera view geometry"
  : >"$1"
  for p in $POINTS; do echo "$p $(pixel "${p%,*}" "${p#*,}")" >>"$1"; done
}
mesh_pixels "$TMP/gdi.mesh"
cp "$TMP/screen.png" "$ROOT/build/camgl-gdi-meshes.png"
zv_command IDM_VIEW_OGLCAM
zv_wait_output "the camera view painting with OpenGL" 1 ask ZvCamViewGL 0 || shot_failed "no OpenGL camera view"
zv_settle
mesh_pixels "$TMP/gl.mesh"
cp "$TMP/screen.png" "$ROOT/build/camgl-gl-meshes.png"
python3 - "$TMP/gdi.mesh" "$TMP/gl.mesh" "$TMP/blocks.rgb" <<'EOF' || shot_failed "the meshes are not drawn by the rules"
import struct, sys
a = [l.split() for l in open(sys.argv[1])]
b = [l.split() for l in open(sys.argv[2])]
raw = open(sys.argv[3], "rb").read()
rgb = lambda r: [int(t) for t in r[1:4]]
for ra, rb in zip(a, b): print("  at", ra[0], "GDI", rgb(ra), "OpenGL", rgb(rb))
# The box alone: green shading, as GDI draws it.
for ra, rb in zip(a[0:2], b[0:2]):
    g = rgb(rb)
    if not (g[1] > 60 and g[0] < 20 and g[2] < 20): sys.exit("no green box at %s: %s" % (rb[0], g))
    if max(abs(x - y) for x, y in zip(rgb(ra), g)) > 2: sys.exit("the box differs from GDI at %s" % rb[0])
# The plane at opacity 0.5, drawn after the opaque box: half its lit colour (GDI's
# picture of it, which is opaque) over the box and over the image's pixel.
for ra, rb in zip(a[2:], b[2:]):
    plane, got = rgb(ra), rgb(rb)
    u, v = (float(t) for t in rb[0].split(","))
    if ra[0] in ("0.2,0", "0.25,-0.2"):
        if not (abs(got[0] - plane[0] / 2) <= 3 and got[1] > 30 and got[2] < 10):
            sys.exit("no plane blended over the box at %s: %s (plane %s)" % (rb[0], got, plane))
        continue
    ix, iy = round((u + 1) * 320 - 0.5), round((v + 1) * 180 - 0.5)
    o = (iy * 640 + ix) * 6
    img = [c >> 8 for c in struct.unpack(">3H", raw[o:o + 6])]
    want = [(p + q) / 2 for p, q in zip(plane, img)]
    if max(abs(x - y) for x, y in zip(got, want)) > 3:
        sys.exit("no plane blended over the image at %s: %s, want %s" % (rb[0], got, want))
EOF
echo "ok: solid meshes: the green box as GDI draws it, the plane at opacity 0.5 blended over it and over the image"

# ---- cartoon outlines: along the row through the box's middle, the green outline
# crossings of OpenGL lie within a pixel of GDI's
outline_xs() {  # OUT: the pane columns of pure green pixels on the row v = 0.1, u -0.6 .. 0.6
  local x0 y x1
  shot || return 1
  read -r PANX PANY SX SY IW IH < <(probe camgeom Zentrovue "*" CamVu) || zv_fail "no camera view geometry"
  read -r x0 y < <(client -0.6 0.1)
  read -r x1 _ < <(client 0.6 0.1)
  python3 - "$TMP/screen.ppm" "$PX" "$PY" "$x0" "$x1" "$y" >"$1" <<'EOF'
import sys
data = open(sys.argv[1], "rb").read()
parts, pos = [], 0
while len(parts) < 4:
    while data[pos:pos + 1].isspace(): pos += 1
    start = pos
    while not data[pos:pos + 1].isspace(): pos += 1
    parts.append(data[start:pos])
w = int(parts[1]); pix = data[pos + 1:]
px, py, x0, x1, y = map(int, sys.argv[2:7])
for x in range(x0, x1 + 1):
    o = ((py + y) * w + px + x) * 3
    r, g, b = pix[o:o + 3]
    if g > 200 and r < 60 and b < 60: print(x)
EOF
}
zv_command IDM_VIEW_SOLID
zv_command IDM_VIEW_TOON
outline_xs "$TMP/gl.toon"
cp "$TMP/screen.png" "$ROOT/build/camgl-gl-toon.png"
zv_command IDM_VIEW_OGLCAM
zv_wait_output "the camera view painting with GDI again" 0 ask ZvCamViewGL 0 || shot_failed "the view kept OpenGL"
zv_settle
outline_xs "$TMP/gdi.toon"
python3 - "$TMP/gdi.toon" "$TMP/gl.toon" <<'EOF' || shot_failed "the cartoon outlines differ"
import sys
a = [int(l) for l in open(sys.argv[1])]
b = [int(l) for l in open(sys.argv[2])]
print("  GDI outline columns", a, "OpenGL", b)
def runs(xs):
    out = []
    for x in xs:
        if out and x == out[-1][1] + 1: out[-1][1] = x
        else: out.append([x, x])
    return out
ra, rb = runs(a), runs(b)
print("  crossings: GDI", ra, "OpenGL", rb)
if len(ra) < 2 or len(rb) < 2: sys.exit("no outline crossing on the row")
if len(ra) != len(rb): sys.exit("%d crossings with GDI, %d with OpenGL" % (len(ra), len(rb)))
far = [(p, q) for p, q in zip(ra, rb) if abs((p[0] + p[1]) / 2 - (q[0] + q[1]) / 2) > 1]
if far: sys.exit("crossings whose middles are more than a pixel apart: %s" % far)
EOF
echo "ok: cartoon outlines: OpenGL's crossings of the box's middle row within a pixel of GDI's"
zv_gui_close_program
echo "camgl: all checks passed"
