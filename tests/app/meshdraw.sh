#!/usr/bin/env bash
# The GDI solid mesh painter in the camera view, under its own Xvfb and Wine
# prefix, software mesh rendering off: File > New on a flat 10-frame 640 x 360
# PNG sequence; a native helper (tests/app/zvmeshdraw.cpp) adds a turned cube,
# a square whose front faces away from the camera, an enabled directional and
# point light and a disabled light, and prints the corners and the enabled
# lights in camera space. numpy gives each side turned to the camera its flat
# shade (the base colour times the mean over the enabled lights of
# max(0, unit(L) . N), rounded): the centroid pixels of the cube's triangles
# carry it within 1 level. With "Outline Solid Meshes" on (a new scene's
# default) the middles of the sides' shown edges carry the base colour within
# 1 pixel and the hidden diagonals do not; off, the edges do not. As a cartoon
# (solid off) the cube's contour and creases carry the base colour and the
# sides' insides show the frame. The square is left out while its back faces
# are hidden and drawn lit as seen from its back when they are shown. Leaves no
# process behind.
#   tests/app/meshdraw.sh     (ZV_MESHDRAW_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-meshdraw
PANELS=$BUILD/tests/app/zvpanels.exe
NUMPY_PY=/usr/bin/python3
zv_gui_need meshdraw "$PROGRAM" "$PROBE" "$DLG" "$PANELS" "$ENGINE/engine/libzvengine.so" xdotool convert import
"$NUMPY_PY" -c "import numpy" 2>/dev/null || { echo "meshdraw: numpy (python3-numpy) is missing" >&2; exit 1; }
zv_gui_begin meshdraw "$PREFIX" "${ZV_MESHDRAW_DISPLAYS:-:431 :432 :433 :434}"
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_TEST_DOORS=1
W=640 H=360 FRAMES=10

shot_failed() {
  set +e  # what is kept is best effort: the message below must come
  import -window root "$TMP/failed.png" 2>/dev/null && cp "$TMP/failed.png" "$ROOT/build/meshdraw-failed.png"
  zv_fail "$* (screen kept in build/meshdraw-failed.png)"
}

zv_engine_tool zvprefs
zv_engine_tool zvmeshdraw
mkdir -p "$ZENTROVUE_USER_FOLDER" "$TMP/plates"
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 only1CamPer=0 swRender=0 9>&- ||
  zv_fail "cannot set the preferences"
for ((f = 1; f <= FRAMES; f++)); do
  convert -size ${W}x$H xc:'#404040' -depth 8 "PNG24:$TMP/plates/flat.$(printf %04d $f).png" 9>&- ||
    zv_fail "cannot make frame $f"
done

zv_program_open "*"
zv_new_scene_on "$TMP/plates/flat.0001.png" $FRAMES "$TMP/base.zvj"
zv_gui_close_program
"$TMP/zvmeshdraw" add "$TMP/base.zvj" "$TMP/lit.zvj" >"$TMP/lit.txt" 9>&- || zv_fail "cannot add the meshes"
"$TMP/zvmeshdraw" add "$TMP/base.zvj" "$TMP/back.zvj" back >/dev/null 9>&- || zv_fail "cannot add the meshes"

points() {  # the geometry of the open view into $TMP/points.txt
  read -r PX PY PW PH < <("$PROBE" child Zentrovue "*" CamVu 9>&-) || zv_fail "no camera pane in the layout"
  read -r PANX PANY SX SY IW IH < <("$PROBE" camgeom Zentrovue "*" CamVu 9>&-) || zv_fail "no camera view geometry"
  [ "$IW" = "$W" ] && [ "$IH" = "$H" ] || zv_fail "the view fits a ${IW}x$IH image"
  "$NUMPY_PY" - "$TMP/lit.txt" "$PX" "$PY" "$PANX" "$PANY" "$SX" "$SY" "$IW" "$IH" >"$TMP/points.txt" 9>&- <<'PY'
import sys
import numpy as np
lines = [l.split() for l in open(sys.argv[1]).read().split("\n") if l.strip()]
val = lambda k: [np.array([float(t) for t in l[1:]]) for l in lines if l[0] == k]
fov, aspect = val("fov")[0][0], val("aspect")[0][0]
cube, sq = np.array(val("c")), np.array(val("s"))
lights = [("dir", v) for v in val("dir")] + [("point", v) for v in val("point")]
px, py, panx, pany, sx, sy, iw, ih = map(float, sys.argv[2:])
F = 1.0 / np.tan(fov / 2)
def screen(p):
    d = -p[..., 2]
    return np.stack([(1 + F * p[..., 0] / d) * 0.5 * iw * sx + panx + px,
                     (1 - aspect * F * p[..., 1] / d) * 0.5 * ih * sy + pany + py], -1)
def shade(base, C, N):
    k = 0.0
    for kind, v in lights:
        L = v if kind == "dir" else v - C
        k += max(0.0, np.dot(L / np.linalg.norm(L), N))
    k /= len(lights)
    return [int(np.floor(((base >> s) & 255) * k + 0.5)) for s in (0, 8, 16)]
def unit(a): return a / np.linalg.norm(a)
cubeBase, sqBase = 0x00C8A064, 0x0000C0FF
rgb = lambda c: [(c >> s) & 255 for s in (0, 8, 16)]
sides = [(0, 2, 3, 1), (4, 5, 7, 6), (0, 1, 5, 4), (2, 6, 7, 3), (0, 4, 6, 2), (1, 3, 7, 5)]
front = 0
for s in sides:
    a, b, c, d = (cube[i] for i in s)
    N = unit(np.cross(b - a, c - a))
    for tri in ((a, b, c), (a, c, d)):
        C = sum(tri) / 3
        if np.dot(C, N) >= 0:
            break  # turned away: hidden behind the near sides
        x, y = screen(C)
        print("face %d %d %d %d %d" % ((round(x), round(y)) + tuple(shade(cubeBase, C, N))))
    else:
        front += 1
        # The four shown edges' middles, and the hidden diagonal's.
        for p, q in ((a, b), (b, c), (c, d), (d, a)):
            x, y = screen((p + q) / 2)
            print("edge %d %d %d %d %d" % ((round(x), round(y)) + tuple(rgb(cubeBase))))
        x, y = screen((a + c) / 2)
        # On the border of the two triangles: either one's shade (a point light
        # shades them apart).
        print("diag %d %d %d %d %d %d %d %d" % ((round(x), round(y)) + tuple(shade(cubeBase, (a + b + c) / 3, N)) +
                                              tuple(shade(cubeBase, (a + c + d) / 3, N))))
assert front == 3, front
a, b, c, d = sq
N = unit(np.cross(b - a, c - a))
C = (a + b + c) / 3
assert np.dot(C, N) > 0
x, y = screen(C)
print("square %d %d %d %d %d" % ((round(x), round(y)) + tuple(shade(sqBase, C, -N))))
PY
}

shot() { import -window root "$TMP/shot.png" 9>&- && convert "$TMP/shot.png" -depth 8 "$TMP/screen.ppm" 9>&-; }
check() {  # outline|plain hidden|shown
  shot
  "$NUMPY_PY" - "$TMP/screen.ppm" "$TMP/points.txt" "$1" "$2" 9>&- <<'PY'
import sys
import numpy as np
data = open(sys.argv[1], "rb").read()
parts, pos = [], 0
while len(parts) < 4:
    while data[pos:pos + 1].isspace(): pos += 1
    start = pos
    while not data[pos:pos + 1].isspace(): pos += 1
    parts.append(data[start:pos])
w, h = int(parts[1]), int(parts[2])
img = np.frombuffer(data[pos + 1:pos + 1 + w * h * 3], np.uint8).reshape(h, w, 3).astype(int)
mode, square = sys.argv[3], sys.argv[4]
outline = mode in ("outline", "toon")
bad = []
near = lambda x, y, c, r: (np.abs(img[y - r:y + r + 1, x - r:x + r + 1] - np.array(c)).max(-1) <= 1).any()
for line in open(sys.argv[2]):
    kind, x, y, *rgb = line.split()
    x, y, c = int(x), int(y), [int(t) for t in rgb[:3]]
    got = " got %s" % img[y, x].tolist()
    if mode == "toon":
        # Outlines only: every side's edges are contour or crease; inside, the frame.
        if kind == "edge" and not near(x, y, c, 1):
            bad.append(line.strip() + " outline missing" + got)
        if kind in ("face", "diag", "square") and np.abs(img[y, x] - [64, 64, 64]).max() > 1:
            bad.append(line.strip() + " filled" + got)
        continue
    if kind == "face" and np.abs(img[y, x] - c).max() > 1:
        bad.append(line.strip() + got)
    if kind == "edge" and near(x, y, c, 1) != outline:
        bad.append(line.strip() + (" base colour missing" if outline else " base colour drawn") + got)
    if kind == "diag" and min(np.abs(img[y, x] - c).max(), np.abs(img[y, x] - [int(t) for t in rgb[3:]]).max()) > 1:
        bad.append(line.strip() + " diagonal" + got)
    if kind == "square":
        if square == "hidden" and np.abs(img[y, x] - [64, 64, 64]).max() > 1:
            bad.append(line.strip() + " drawn" + got)
        if square == "shown" and np.abs(img[y, x] - c).max() > 1:
            bad.append(line.strip() + got)
if bad:
    print("\n".join(bad[:12]), file=sys.stderr)
    sys.exit(1)
PY
}

zv_program_open "lit*" "$TMP/lit.zvj"
"$PANELS" tab 11 9>&- || zv_fail "cannot select the 3-D room"
zv_settle
points
[ "$(grep -c ^face "$TMP/points.txt")" = 6 ] || zv_fail "numpy gave no faces"
zv_poll "$ZV_GUI_TIMEOUT" check outline hidden 2>"$TMP/check.log" ||
  { tail -12 "$TMP/check.log" >&2; shot_failed "the lit cube is not shaded and outlined as the formula says"; }
cp "$TMP/shot.png" "$ROOT/build/meshdraw-lit.png"
echo "ok: six front triangles carry the mean of the enabled lights' clamped cosines times the base colour within 1; the sides' edges are outlined in the base colour, their diagonals are not; the square turned away is left out"
zv_command IDM_VIEW_OUTLSOLID
zv_poll "$ZV_GUI_TIMEOUT" check plain hidden 2>"$TMP/check.log" ||
  { tail -12 "$TMP/check.log" >&2; shot_failed "the outlines stayed after Outline Solid Meshes was switched off"; }
echo "ok: without outlines the edges' middles carry no base colour"
zv_command IDM_VIEW_OUTLSOLID
zv_command IDM_VIEW_SOLID
zv_command IDM_VIEW_TOON
zv_poll "$ZV_GUI_TIMEOUT" check toon hidden 2>"$TMP/check.log" ||
  { tail -12 "$TMP/check.log" >&2; shot_failed "the cartoon outline is not the cube's contour and creases"; }
cp "$TMP/shot.png" "$ROOT/build/meshdraw-toon.png"
echo "ok: cartoon: the cube's contour and its creases between the near sides carry the base colour, the sides' insides and diagonals show the frame"
zv_command IDM_VIEW_TOON
zv_command IDM_VIEW_SOLID
STAMP=$(zv_stamp "$TMP/lit.zvj")
zv_command IDM_FILE_SAVE
zv_wait_changed "$TMP/lit.zvj" "$STAMP" "the scene saved"
zv_gui_close_program

zv_program_open "back*" "$TMP/back.zvj"
"$PANELS" tab 11 9>&- || zv_fail "cannot select the 3-D room"
zv_settle
points
zv_poll "$ZV_GUI_TIMEOUT" check outline shown 2>"$TMP/check.log" ||
  { tail -12 "$TMP/check.log" >&2; shot_failed "the square with back faces shown is not drawn lit from its back"; }
cp "$TMP/shot.png" "$ROOT/build/meshdraw-back.png"
echo "ok: with its back faces shown the square is drawn, lit as seen from behind"
zv_gui_close_program
echo "meshdraw: all passed"
