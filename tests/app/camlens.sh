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
# of their ideal points, and the screen has the line's colour there. Then
# peel mode from the Features panel's Peel button: over a blip the view
# chooses cursor 105 (the arrow with peel mode off and away from blips), and
# a real click on the blip makes a tracker of its chain, flashed, read back
# from the saved scene. Leaves no process behind.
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
export ZENTROVUE_FLASH_SHOT=$TMP/flash.bmp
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

# ---- peel mode: the blip cursor, and a click on a blip makes its chain a tracker
zv_command IDM_WINDOW_FEATURE
zv_settle
read -r px py pw ph < <(probe child Zentrovue "*" CamVu) || zv_fail "no camera pane"
read -r panx pany sx sy iw ih < <(probe camgeom Zentrovue "*" CamVu) || zv_fail "no camera view geometry"
at() {  # U V: the screen point of a normalised image point
  /usr/bin/python3 -c "print(round((1 + $1) * 0.5 * $W * $sx + $panx) + $px, round((1 + $2) * 0.5 * $H * $sy + $pany) + $py)"
}
cursors() { grep -c '^camview: cursor ' "$TMP/program.log" || true; }
last_cursor() { grep '^camview: cursor ' "$TMP/program.log" | tail -n 1 | cut -d' ' -f3; }
cursor_after() { [ "$(cursors)" -gt "$1" ] && [ "$(last_cursor)" = "$2" ]; }
hover() {  # U V WANT: the cursor the view chooses there
  local n x y
  n=$(cursors)
  read -r x y < <(at "$1" "$2")
  xdotool mousemove "$x" "$y"
  zv_wait_until "$ZV_GUI_TIMEOUT" "cursor $3 at $1 $2" cursor_after "$n" "$3" ||
    shot_failed "the cursor at $1 $2 is $(last_cursor), not $3"
}
# Frame 3's blip 1 lies on the chain of frames 2, 3 and 5 (4 skipped).
BU=0.35 BV=-0.15
hover $BU $BV -1  # peel mode off: no blip cursor
read -r bx by bw bh < <(probe child Zentrovue "*" "Butt#$(zv_cmd IDC_FEAT_PEEL)") || zv_fail "no Peel button"
xdotool mousemove $((bx + bw / 2)) $((by + bh / 2)) click 1
zv_settle
hover $BU $BV 105
hover -0.85 0.05 -1
hover $BU $BV 105
echo "ok: in peel mode the cursor over a blip is cursor 105, the arrow elsewhere"
edits_before=$(grep -c '^camview: edit ' "$TMP/program.log" || true)
xdotool click 1
peeled_edit() { [ "$(grep -c '^camview: edit "Peel blip to tracker"' "$TMP/program.log" || true)" -gt "$edits_before" ]; }
zv_wait_until "$ZV_GUI_TIMEOUT" "the peel's edit" peeled_edit || shot_failed "the click made no tracker"
phases() { grep '^camview: flash phase' "$TMP/program.log" | awk '{ print $4 }' | paste -sd ' ' -; }
zv_wait_output "the new tracker's flash, phases 0 1 0 -1" "0 1 0 -1" phases || shot_failed "no flash after the peel"
# Phase 1's screen rings the new tracker at the blip (colour 199, radius 20).
convert "$TMP/flash.bmp" -depth 8 "$TMP/flash.ppm" 9>&- || zv_fail "cannot read the flash screen"
read -r fx fy < <(at $BU $BV)
ring=0
for d in "20 0" "-20 0" "0 20" "0 -20"; do
  read -r dx dy <<<"$d"
  [ "$(zv_near_colour "$TMP/flash.ppm" $((fx + dx)) $((fy + dy)) FF2020)" -gt 0 ] && ring=$((ring + 1))
done
[ "$ring" -ge 3 ] || { cp "$TMP/flash.bmp" "$ROOT/build/camlens-flash.bmp"; zv_fail "the flash ring around the new tracker shows at $ring of 4 points (kept in build/camlens-flash.bmp)"; }
echo "ok: phase 1 rings the new tracker at $ring of 4 compass points"
zv_settle
import -window root "$ROOT/build/camlens-peel.png" 9>&- || zv_fail "no screenshot"
stamp=$(zv_stamp "$TMP/lens.zvj")
zv_wait_tick "$TMP/lens.zvj"
zv_command IDM_FILE_SAVE
zv_wait_changed "$TMP/lens.zvj" "$stamp" "the saved scene"
got=$("$TMP/zvcamlens" peeled "$TMP/lens.zvj" 9>&-) || zv_fail "cannot read the peeled scene"
# Tracker 2 (after the ray's two) from the chain's first blip, keyed at its
# blips' positions; those blips assigned to it, the other 7 of 10 to none.
want="T 2 2 1
K 2 0.3000 -0.2000
K 3 0.3500 -0.1500
K 5 0.4500 -0.0500
B 2 1
B 3 1
B 5 1
U 7"
[ "$got" = "$want" ] || zv_fail "the peeled scene holds
$got
not
$want"
echo "ok: the click peeled the chain of frames 2, 3 and 5 into tracker 2 (build/camlens-peel.png)"

zv_gui_close_program
echo "camlens: all passed"
