#!/usr/bin/env bash
# Meshes in the camera view, under its own Xvfb and Wine prefix: File > New on
# a flat 10-frame 640 x 360 PNG sequence, saved; a native helper
# (tests/app/zvcammesh.cpp) gives the camera a 50-degree field of view and adds
# a green cube whose sides show their four edges but not their diagonals, and
# prints its corners in camera space. In the Quad layout's camera pane the
# cube's twelve edges, projected with numpy from those corners, the field of
# view, the shot's aspect and the view's fit (the pinhole formula, then
# (1 + u) / 2 * imgW * scaleX + panX), carry green pixels within 1 pixel at
# nine points along each; the middle of a side's hidden diagonal and the
# image's corners stay grey. Leaves no process behind.
#   tests/app/cammesh.sh     (ZV_CAMMESH_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-cammesh
PANELS=$BUILD/tests/app/zvpanels.exe
NUMPY_PY=/usr/bin/python3
zv_gui_need cammesh "$PROGRAM" "$PROBE" "$DLG" "$PANELS" "$ENGINE/engine/libzvengine.so" xdotool convert import
"$NUMPY_PY" -c "import numpy" 2>/dev/null || { echo "cammesh: numpy (python3-numpy) is missing" >&2; exit 1; }
zv_gui_begin cammesh "$PREFIX" "${ZV_CAMMESH_DISPLAYS:-:421 :422 :423 :424}"
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_TEST_DOORS=1
W=640 H=360 FRAMES=10

shot_failed() {
  set +e  # what is kept is best effort: the message below must come
  import -window root "$TMP/failed.png" 2>/dev/null && cp "$TMP/failed.png" "$ROOT/build/cammesh-failed.png"
  zv_fail "$* (screen kept in build/cammesh-failed.png)"
}

zv_engine_tool zvprefs
zv_engine_tool zvcammesh
mkdir -p "$ZENTROVUE_USER_FOLDER" "$TMP/plates"
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 only1CamPer=0 9>&- || zv_fail "cannot turn auto-save off"
for ((f = 1; f <= FRAMES; f++)); do
  convert -size ${W}x$H xc:'#404040' -depth 8 "PNG24:$TMP/plates/flat.$(printf %04d $f).png" 9>&- ||
    zv_fail "cannot make frame $f"
done

zv_program_open "*"
zv_new_scene_on "$TMP/plates/flat.0001.png" $FRAMES "$TMP/base.zvj"
zv_gui_close_program
"$TMP/zvcammesh" add "$TMP/base.zvj" "$TMP/cube.zvj" >"$TMP/cube.txt" 9>&- || zv_fail "cannot add the cube"
zv_program_open "cube*" "$TMP/cube.zvj"
"$PANELS" tab 11 9>&- || zv_fail "cannot select the 3-D room"
zv_settle
read -r PX PY PW PH < <("$PROBE" child Zentrovue "*" CamVu 9>&-) || zv_fail "no camera pane in the layout"
read -r PANX PANY SX SY IW IH < <("$PROBE" camgeom Zentrovue "*" CamVu 9>&-) || zv_fail "no camera view geometry"
[ "$IW" = "$W" ] && [ "$IH" = "$H" ] || zv_fail "the view fits a ${IW}x$IH image"
echo "ok: the camera pane at ${PW}x$PH, scale $SX, pan $PANX $PANY"

# Screen points to look at: "edge" points on the twelve edges, "grey" points off them.
"$NUMPY_PY" - "$TMP/cube.txt" "$PX" "$PY" "$PANX" "$PANY" "$SX" "$SY" "$IW" "$IH" >"$TMP/points.txt" 9>&- <<'PY'
import sys
import numpy as np
lines = open(sys.argv[1]).read().split("\n")
fov = float(next(l for l in lines if l.startswith("fov")).split()[1])
aspect = float(next(l for l in lines if l.startswith("aspect")).split()[1])
v = np.array([[float(t) for t in l.split()[1:]] for l in lines if l.startswith("v ")])
px, py, panx, pany, sx, sy, iw, ih = map(float, sys.argv[2:])
F = 1.0 / np.tan(fov / 2)
def screen(p):
    d = -p[..., 2]
    u = F * p[..., 0] / d
    w = -aspect * F * p[..., 1] / d
    return np.stack([(1 + u) * 0.5 * iw * sx + panx + px, (1 + w) * 0.5 * ih * sy + pany + py], -1)
edges = [(i, i ^ b) for i in range(8) for b in (1, 2, 4) if i < i ^ b]
assert len(edges) == 12
for a, b in edges:
    for t in np.linspace(0.1, 0.9, 9):
        x, y = screen(v[a] + t * (v[b] - v[a]))
        print("edge %d %d %d-%d" % (round(x), round(y), a, b))
def clear(q):  # farther than 4 pixels from every projected edge
    for a, b in edges:
        p0, p1 = screen(v[a]), screen(v[b])
        t = np.clip(np.dot(q - p0, p1 - p0) / np.dot(p1 - p0, p1 - p0), 0, 1)
        if np.linalg.norm(q - (p0 + t * (p1 - p0))) <= 4:
            return False
    return True
# The sides' hidden diagonals (a-c of each side a b c d), at a quarter and three quarters.
sides = [(0, 1, 3, 2), (4, 6, 7, 5), (0, 4, 5, 1), (2, 3, 7, 6), (0, 2, 6, 4), (1, 5, 7, 3)]
n = 0
for s in sides:
    for t in (0.3, 0.5, 0.7):
        q = screen(v[s[0]] + t * (v[s[2]] - v[s[0]]))
        if clear(q):
            print("grey %d %d diagonal" % (round(q[0]), round(q[1])))
            n += 1
assert n >= 4, n
# Solid: the centroid of every triangle turned to the camera, its green level
# 255 * -(unit(C) . unit(N)) (a light at the camera), N turned to the camera.
for s in sides:
    for tri in ((s[0], s[1], s[2]), (s[0], s[2], s[3])):
        c0, c1, c2 = v[tri[0]], v[tri[1]], v[tri[2]]
        N = np.cross(c1 - c0, c2 - c0)
        C = (c0 + c1 + c2) / 3
        if np.dot(N, C - v.mean(0)) < 0:
            N = -N  # outwards
        if np.dot(N, C) >= 0:
            continue  # a far side: hidden behind the near ones
        b = -np.dot(C / np.linalg.norm(C), N / np.linalg.norm(N))
        x, y = screen(C)
        print("face %d %d %d" % (round(x), round(y), round(255 * b)))
for cx, cy in ((5, 5), (iw - 6, 5), (5, ih - 6), (iw - 6, ih - 6)):
    print("grey %d %d corner" % (round(cx * sx + panx + px), round(cy * sy + pany + py)))
PY
[ "$(grep -c ^edge "$TMP/points.txt")" = 108 ] || zv_fail "numpy gave no edge points"

shot() { import -window root "$TMP/shot.png" 9>&- && convert "$TMP/shot.png" -depth 8 "$TMP/screen.ppm" 9>&-; }
# Every edge point has green within 1 pixel; every grey point has no green in its 3 x 3 patch.
check() {  # wire|solid
  shot
  "$NUMPY_PY" - "$TMP/screen.ppm" "$TMP/points.txt" "$1" 9>&- <<'PY'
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
green = (img[..., 0] <= 2) & (img[..., 1] >= 253) & (img[..., 2] <= 2)
if sys.argv[3] == "selected":  # "Selected Mesh", preference colour 21: red
    green = (img[..., 0] >= 253) & (img[..., 1] <= 2) & (img[..., 2] <= 2)
mode = sys.argv[3]
bad = []
for line in open(sys.argv[2]):
    kind, x, y, what = line.split()
    x, y = int(x), int(y)
    if mode == "solid":
        if kind == "face":
            r, g, b = img[y, x]
            if r > 2 or b > 2 or abs(g - int(what)) > 2:
                bad.append(line.strip() + " got %d %d %d" % (r, g, b))
        continue
    if kind == "face":
        continue
    hit = green[y - 1:y + 2, x - 1:x + 2].any()
    if (kind == "edge") != bool(hit):
        bad.append(line.strip())
if bad:
    print("\n".join(bad[:12]), file=sys.stderr)
    sys.exit(1)
PY
}
# Solid meshes are on in a new scene.
zv_poll "$ZV_GUI_TIMEOUT" check solid 2>"$TMP/check.log" ||
  { tail -12 "$TMP/check.log" >&2; shot_failed "the solid cube's sides are not shaded as lit from the camera"; }
cp "$TMP/shot.png" "$ROOT/build/cammesh-solid.png"
echo "ok: solid: the centroid of every side turned to the camera has green 255 x the cosine to the eye, within 2"
zv_command IDM_VIEW_SOLID
zv_poll "$ZV_GUI_TIMEOUT" check wire 2>"$TMP/check.log" ||
  { tail -12 "$TMP/check.log" >&2; shot_failed "the cube's wireframe is off its projected edges"; }
cp "$TMP/shot.png" "$ROOT/build/cammesh-wire.png"
echo "ok: 108 points on the cube's 12 projected edges are green within 1 pixel; points on its hidden diagonals and the image corners are not"

# A click on the middle of an edge picks the cube: it is drawn in the selected colour.
read -r _ CX CY _ < <(sed -n 5p "$TMP/points.txt")
xdotool mousemove "$CX" "$CY"
zv_settle
xdotool click 1
zv_settle
# The mouse leaves the cube for an image corner: resting on the cube, it shows a
# read-out over the edges looked at.
read -r _ MX MY _ < <(grep -m1 ' corner$' "$TMP/points.txt")
xdotool mousemove "$MX" "$MY"
zv_settle
zv_poll "$ZV_GUI_TIMEOUT" check selected 2>"$TMP/check.log" ||
  { tail -12 "$TMP/check.log" >&2; shot_failed "a click on the cube's edge did not select it"; }
echo "ok: a click on an edge at $CX,$CY selects the cube: its edges turn to the selected-mesh colour"
# The selection is a change: saved, so that the program closes without asking.
STAMP=$(zv_stamp "$TMP/cube.zvj")
zv_command IDM_FILE_SAVE
zv_wait_changed "$TMP/cube.zvj" "$STAMP" "the scene saved with the selection"

zv_gui_close_program
echo "cammesh: all passed"
