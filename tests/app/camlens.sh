#!/usr/bin/env bash
# The camera view's lens and feature overlays painted with GDI and with
# OpenGL, under its own Xvfb and Wine prefix with Mesa: File > New on a flat
# 10-frame 640 x 360 PNG sequence, saved; tests/app/zvcamlens.cpp gives the
# camera a Classic lens (k1 0.08), six checklines (each axis, solid and
# dashed), blip chains over frames 1-6 with frame 4 skipped, two extra points
# and a point light with a ray. A safe area from safe14.ini is switched on and
# the time bar moved to frame 3. With the Lens panel (lens grid on) and with
# the Features panel, first with GDI and then after "OpenGL Camera View", the
# screen's pixels at the vertices the overlays draw (lens-grid points, the
# solid checklines' inner vertices, endpoint squares, blip squares, trail
# points on both sides of the skipped frame, extra points, the light's circle
# and its ray) carry the overlay's colour within 2 levels in both painters;
# the solid checklines' vertices lie within 0.5 pixel of numpy's distortion
# of their ideal points, and the screen has the line's colour there.
# Leaves no process behind.
#   tests/app/camlens.sh     (ZV_CAMLENS_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-camlens
PANELS=$BUILD/tests/app/zvpanels.exe
zv_gui_need camlens "$PROGRAM" "$PROBE" "$DLG" "$PANELS" "$ENGINE/engine/libzvengine.so" xdotool convert import python3
zv_gui_begin camlens "$PREFIX" "${ZV_CAMLENS_DISPLAYS:-:315 :316 :317 :318}"
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_TEST_DOORS=1
W=640 H=360 FRAMES=10 FRAME=3

probe() { "$PROBE" "$@" 9>&-; }
# On a failure the program's output and the screen are kept in build/.
fail() {
  set +e  # what is kept is best effort: the message below must come
  cp "$TMP/program.log" "$ROOT/build/camlens-program.log" 2>/dev/null
  import -window root "$ROOT/build/camlens-failed.png" 2>/dev/null
  zv_crash_report
}
shot_failed() {
  set +e  # what is kept is best effort: the message below must come
  import -window root "$TMP/failed.png" 2>/dev/null && cp "$TMP/failed.png" "$ROOT/build/camlens-failed.png"
  zv_fail "$* (screen kept in build/camlens-failed.png)"
}

zv_engine_tool zvprefs
zv_engine_tool zvcamlens
mkdir -p "$ZENTROVUE_USER_FOLDER" "$TMP/plates"
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 only1CamPer=0 oglcam=0 aacamvu=0 notifyUpd=0 9>&- ||
  zv_fail "cannot set the preferences"
for ((f = 1; f <= FRAMES; f++)); do
  convert -size ${W}x$H xc:'#404040' -depth 8 "PNG24:$TMP/plates/flat.$(printf %04d $f).png" 9>&- ||
    zv_fail "cannot make frame $f"
done
printf '10 10 90 90 Action\n' >"$ZENTROVUE_USER_FOLDER/safe14.ini"

zv_program_open "*"
zv_new_scene_on "$TMP/plates/flat.0001.png" $FRAMES "$TMP/base.zvj"
zv_gui_close_program
"$TMP/zvcamlens" scene "$TMP/base.zvj" "$TMP/lens.zvj" 9>&- || zv_fail "cannot add the overlays"
zv_program_open "lens*" "$TMP/lens.zvj"
"$PANELS" tab 11 9>&- || zv_fail "cannot select the 3-D room"
zv_settle
zv_command IDM_SAFE_AREA_FIRST
zv_settle
read -r TX TY TW TH < <(probe child Zentrovue "*" TimeBar) || zv_fail "no time bar"
xdotool mousemove $((TX + (FRAME * 2 + 1) * TW / (2 * FRAMES))) $((TY + TH / 2))
zv_settle
xdotool click 1
zv_settle

ask() { probe ask Zentrovue "*" CamVu "$@"; }
repaint() { probe repaint Zentrovue "*" CamVu 1 >/dev/null; }
# The screen and the vertex list of one painter and panel: NAME.ppm, NAME.verts, NAME.pane.
capture() {  # NAME PANEL
  local px py pw ph panx pany sx sy iw ih
  zv_settle
  read -r px py pw ph < <(probe child Zentrovue "*" CamVu) || zv_fail "no camera pane"
  read -r panx pany sx sy iw ih < <(probe camgeom Zentrovue "*" CamVu) || zv_fail "no camera view geometry"
  [ "$iw" = "$W" ] && [ "$ih" = "$H" ] || zv_fail "the view fits a ${iw}x$ih image"
  repaint
  import -window root "$TMP/$1.png" 9>&- && convert "$TMP/$1.png" -depth 8 "$TMP/$1.ppm" 9>&- ||
    zv_fail "no screenshot"
  cp "$TMP/$1.png" "$ROOT/build/camlens-$1.png"
  echo "$px $py $pw $ph $panx $pany $sx $sy" >"$TMP/$1.pane"
  "$TMP/zvcamlens" verts "$TMP/lens.zvj" $FRAME "$2" $W $H "$panx" "$pany" "$sx" "$sy" >"$TMP/$1.verts" 9>&- ||
    zv_fail "no vertex list"
}

zv_command IDM_WINDOW_LENS  # the lens grid is on in a new document's view switches
capture gdi-lens 3
zv_command IDM_WINDOW_FEATURE
capture gdi-feat 7
[ "$(ask ZvCamViewGL 0)" = 0 ] || zv_fail "the view paints with OpenGL before the option is on"
zv_command IDM_VIEW_OGLCAM
zv_wait_output "the camera view painting with OpenGL" 1 ask ZvCamViewGL 0 || shot_failed "no OpenGL camera view"
capture gl-feat 7
zv_command IDM_WINDOW_LENS
capture gl-lens 3

cat >"$TMP/compare.py" <<'EOF'
import sys
import numpy as np

def ppm(path):
    data = open(path, "rb").read()
    parts, pos = [], 0
    while len(parts) < 4:
        while data[pos:pos + 1].isspace(): pos += 1
        start = pos
        while not data[pos:pos + 1].isspace(): pos += 1
        parts.append(data[start:pos])
    w, h = int(parts[1]), int(parts[2])
    return np.frombuffer(data[pos + 1:pos + 1 + w * h * 3], np.uint8).reshape(h, w, 3).astype(int)

def near(img, x, y, rgb):  # the colour within 2 levels in the 3 x 3 patch
    p = img[y - 1:y + 2, x - 1:x + 2].reshape(-1, 3)
    return bool((np.abs(p - rgb).max(axis=1) <= 2).any())

gdi, gl, what = sys.argv[1], sys.argv[2], sys.argv[3]
A, B = ppm(gdi + ".ppm"), ppm(gl + ".ppm")
pa = open(gdi + ".pane").read().split()
pb = open(gl + ".pane").read().split()
if pa != pb: sys.exit("the two painters' panes differ: %s / %s" % (pa, pb))
px, py, pw, ph = map(int, pa[:4])
va = open(gdi + ".verts").read().split("\n")
if va != open(gl + ".verts").read().split("\n"): sys.exit("the vertex lists differ")
kinds, bad = {}, []
for line in va:
    t = line.split()
    if not t: continue
    x, y = round(float(t[1])), round(float(t[2]))
    if not (6 <= x < pw - 6 and 110 <= y < ph - 6): continue  # off the pane, or under the toolbars
    if t[3] == "------":  # the colour GDI drew there (not the background), found in OpenGL's patch
        p = A[py + y - 1:py + y + 2, px + x - 1:px + x + 2].reshape(-1, 3)
        p = [c for c in p if np.abs(c - 0x40).max() > 2]
        a = len(p) > 0
        b = a and any(near(B, px + x, py + y, c) for c in p)
        t[3] = "%02X%02X%02X" % tuple(p[0]) if a else t[3]
    else:
        rgb = np.array([int(t[3][i:i + 2], 16) for i in (0, 2, 4)])
        a, b = near(A, px + x, py + y, rgb), near(B, px + x, py + y, rgb)
    k = kinds.setdefault(t[4], [0, 0, 0])
    k[0] += 1; k[1] += a; k[2] += b
    if not (a and b):
        # where the colour lies in each (offsets within 3 pixels)
        rgb = np.array([int(t[3][i:i + 2], 16) for i in (0, 2, 4)])
        def offs(img):
            return [(dx, dy) for dy in range(-3, 4) for dx in range(-3, 4)
                    if np.abs(img[py + y + dy, px + x + dx] - rgb).max() <= 2]
        bad.append("%s at %d,%d #%s: GDI %s %s, OpenGL %s %s" % (t[4], x, y, t[3], a, offs(A), b, offs(B)))
for k, (n, a, b) in sorted(kinds.items()):
    print("%s: %s: %d vertices, colour found at %d in GDI and %d in OpenGL" % (what, k, n, a, b))
if bad:
    print("\n".join(bad[:20]))
    sys.exit("%d vertices differ" % len(bad))
EOF
/usr/bin/python3 "$TMP/compare.py" "$TMP/gdi-lens" "$TMP/gl-lens" "Lens panel" || shot_failed "the Lens panel's overlays differ"
/usr/bin/python3 "$TMP/compare.py" "$TMP/gdi-feat" "$TMP/gl-feat" "Features panel" || shot_failed "the Features panel's overlays differ"
echo "ok: GDI and OpenGL carry each overlay's colour at every drawn vertex"

# The solid checklines against numpy: endpoints undistorted by fixed-point
# iteration of p (1 + k (a^2 x^2 + y^2)), 16 pieces, distorted, to the client.
/usr/bin/python3 - "$TMP/gdi-lens" "$TMP/gl-lens" $W $H <<'EOF'
import sys
import numpy as np
k, a = 0.08, 640.0 / 360.0
lines = [((-0.7, -0.3), (0.7, -0.25), 0x2020FF), ((-0.75, -0.6), (-0.72, 0.6), 0x20FF20), ((0.75, -0.6), (0.72, 0.6), 0xFF2020)]
W, H = int(sys.argv[3]), int(sys.argv[4])
def d(p): return p * (1 + k * (a * a * p[0] ** 2 + p[1] ** 2))
def u(q):
    p = q.copy()
    for _ in range(200): p = p + (q - d(p)) / (1 + k * (a * a * p[0] ** 2 + p[1] ** 2))
    return p
for name in sys.argv[1:3]:
    pane = open(name + ".pane").read().split()
    px, py = int(pane[0]), int(pane[1])
    panx, pany, sx, sy = map(float, pane[4:8])
    got = [list(map(float, l.split()[1:3])) for l in open(name + ".verts") if l.split()[4:5] == ["checkline"]]
    data = open(name + ".ppm", "rb").read()
    hdr = data.split(b"\n", 3)
    w, h = map(int, hdr[1].split())
    img = np.frombuffer(hdr[3][:w * h * 3], np.uint8).reshape(h, w, 3).astype(int)
    ref, worst, onscreen, n = [], 0.0, 0, 0
    for A, B, c in lines:
        A, B = u(np.array(A)), u(np.array(B))
        for j in range(2, 14):
            q = d(A + (B - A) * j / 16.0)
            ref.append(((1 + q[0]) * 0.5 * W * sx + panx, (1 + q[1]) * 0.5 * H * sy + pany, c))
    if len(got) != len(ref): sys.exit("%d checkline vertices, numpy has %d" % (len(got), len(ref)))
    for (gx, gy), (rx, ry, c) in zip(got, ref):
        worst = max(worst, abs(gx - rx), abs(gy - ry))
        x, y = px + round(rx), py + round(ry)
        if round(ry) < 110: continue
        n += 1
        rgb = np.array([c & 255, (c >> 8) & 255, c >> 16])
        onscreen += (np.abs(img[y - 1:y + 2, x - 1:x + 2].reshape(-1, 3) - rgb).max(axis=1) <= 2).any()
    print("%s: solid checkline vertices within %.2e px of numpy; the line's colour at %d of %d numpy points"
          % (name.split("/")[-1], worst, onscreen, n))
    if worst > 0.5 or onscreen != n: sys.exit("checklines off numpy's curves")
EOF
[ $? -eq 0 ] || shot_failed "the checklines are not on numpy's curves"
echo "ok: the solid checklines lie on numpy's distorted lines in both painters"

zv_gui_close_program
echo "camlens: all passed"
