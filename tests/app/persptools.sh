#!/usr/bin/env bash
# The perspective view's toolbars, modes and lock under its own Xvfb and Wine
# prefix (Mesa) with real input, on the marks test's generated solved scene:
#   the factory pertool14.xml beside the program gives 13 bars in their order
#   (Toolbars, Mouse and Mode shown); a real click on "Lasso Trackers" makes
#   it the mode and the screenshot shows its button in the "on" colour and
#   Navigate's not, the Pan button turning from colour 0 to colour 213; a
#   second click asks once (Yes: back to Navigate, stored, not asked again);
#   a right click on Pan 2D resets the 2-D zoom and pan, a left click latches
#   2-D panning; a click on "Toolbars > Grid" opens that bar, whose "Camera
#   Grid" puts the grid one world size in front of the camera and "Floor
#   Grid" back on the floor; the Painting bar's brush buttons read the
#   brush values ("Size: 20.000"); the Mesh bar's "Convert to Mesh" makes the
#   active object's trackers a new edit mesh in one undo step;
#   "Lock" locks the view to the active camera and the screenshot shows the
#   tracker marks at numpy's projection through the camera within 1 px;
#   real clicks on a tracker mark found by numpy (Shift: "Toggle Selection",
#   plain: "Select in viewport") and on empty space ("Deselect in viewport")
#   are one undo step each whose undo gives the scene's bytes back, and Alt
#   on empty space records nothing and changes nothing;
#   pressing it again unlocks with an orthonormal camera whose X is
#   horizontal; the context menu ends with the cameras, each followed by its
#   moving objects, and a real click on the last entry locks the view to the
#   moving object, checked in the menu when it opens again;
#   "Save as defaults" writes the personal file, "Restore to defaults" gives
#   the same bars, "Restore to factory" (OK) deletes it, Cancel keeps it;
#   then, on the same scene with a quad mesh and a solved tracker of the
#   moving object, real clicks on the mesh ("Select Mesh", Shift: "Toggle
#   Mesh Selection") and on the other object's tracker ("Switch and Select",
#   that object active) are one undo step each whose undo gives the bytes back;
#   with the quad selected, a paint-alpha drag across it draws the brush's
#   marker at the brush while held (gone after the release), one step "Alpha
#   paint stroke";
#   then, on a stereo pair, real clicks on
#   the right eye's tracker whose opposite is on the active left eye ("Select
#   from opposite", Shift: "Toggle (other) Selection"), Alt on the right eye's
#   other tracker with the left tracker alone selected ("Set linked tracker",
#   the link set), refused Alt-links (several selected, the selected tracker
#   itself: no step, no change), "Add Stereo 2nd" with the C key in the view
#   locked to the right eye (a left tracker's partner keyed at the pixel's
#   image position, drags at 0.25, Shift 2.0 and Ctrl 0.02 without a jump, a
#   right click removing it with no step, a view locked to the active eye
#   refused), and the other eye's and the moving object's
#   trackers ("Switch and Select", the play range kept, the view's lock
#   following to the other eye's camera); in the Trackers room with delete
#   mode on from the tracker panel's Delete button a click on a tracker is
#   "Delete tracker", and in the Coordinates room with the coordinate-system
#   tool started from its button a click on a tracker is the tool's "Set
#   origin tracker" step, not "Select in viewport".
# Leaves no process behind.
#   tests/app/persptools.sh     (ZV_PERSPTOOLS_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
BUILD=${ZV_GUI_BUILD:-$ROOT/build/gui}
PROGRAM=$BUILD/app/zentrovue.exe
PROBE=$BUILD/tests/app/zvprobe.exe
PANELS=$BUILD/tests/app/zvpanels.exe
PREFIX=$ROOT/build/wineprefix-persptools
START_TIMEOUT=${ZV_GUI_TIMEOUT:-60}
EXIT_TIMEOUT=${ZV_GUI_TIMEOUT:-60}

for f in "$PROGRAM" "$PROBE" "$PANELS" "$BUILD/app/pertool14.xml"; do
  [ -e "$f" ] || { echo "persptools: $f is missing (run scripts/build.sh)" >&2; exit 1; }
done
for c in xdotool convert import /usr/bin/python3; do
  command -v "$c" >/dev/null || { echo "persptools: $c is missing" >&2; exit 1; }
done
/usr/bin/python3 -c "import numpy" || { echo "persptools: numpy is missing" >&2; exit 1; }

source "$ROOT/tests/support/guitest.sh"
zv_gui_begin persptools "$PREFIX" "${ZV_PERSPTOOLS_DISPLAYS:-:311 :312 :313 :314}"
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_TEST_DOORS=1
ANY="*"
OWN=$ZENTROVUE_USER_FOLDER/pertool14.xml
BRANCH_TITLE=Zentrovue

fail() {
  set +e  # what is kept is best effort: the message below must come
  import -window root "$TMP/failed.png" 2>/dev/null && cp "$TMP/failed.png" "$ROOT/build/persptools-failed.png"
  cp "$TMP/program.log" "$ROOT/build/persptools-program.log" 2>/dev/null || true
  mkdir -p "$ROOT/build/persptools-failed" && cp "$TMP"/*.txt "$ROOT/build/persptools-failed/" 2>/dev/null || true
  echo "persptools: $* (screen kept in build/persptools-failed.png)" >&2
  exit 1
}
probe() { "$PROBE" "$@" 9>&-; }
door() { zv_probe_again ask Zentrovue "$ANY" Perspect ZvPerspectState "$1"; }
set_door() { zv_expect "door $1" "$(door "$1")" 1; }
command() { probe post Zentrovue "$ANY" Perspect 0x111 "$1" 0 || fail "cannot send command $1"; zv_settle; }

ENGINE=${ZV_ENGINE_DIR:-$(sed -n 's/^ZV_ENGINE_DIR:PATH=//p' "$BUILD/CMakeCache.txt")}
g++ -std=c++20 -I"$ROOT/engine" "$ROOT/tests/app/zvprefs.cpp" -L"$ENGINE/engine" -lzvengine \
  -Wl,-rpath,"$ENGINE/engine" -o "$TMP/zvprefs" 9>&- || fail "cannot build the preference helper"
mkdir -p "$ZENTROVUE_USER_FOLDER"
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 burnPerspective=0 horizon=0 showPath=1 showseedkeys=1 objectcolorpath=0 \
  mayaNav=0 9>&- || fail "cannot set the preferences"
zv_engine_tool zvperspmarks
POSES=$TMP/poses.txt TRACKERS=$TMP/trackers.txt OBJPATH=$TMP/objpath.txt COLOURS=$TMP/colours.txt
"$TMP/zvperspmarks" scene "$TMP/marks.zvj" "$POSES" "$TRACKERS" "$OBJPATH" "$COLOURS" 9>&- ||
  fail "cannot write the scene"

cat >"$TMP/check.py" <<'PY'
import sys
import numpy as np

def dump(path):
    d = {"bars": [], "buttons": []}
    for line in open(path):
        w = line.split()
        if not w: continue
        if w[0] == "bar":
            d["bars"].append((int(w[1]), int(w[2]), int(w[3]), [int(x) for x in w[4:8]], " ".join(w[8:])))
        elif w[0] == "button":
            d["buttons"].append((int(w[1]), int(w[2]), int(w[3]), int(w[4]), [int(x) for x in w[5:9]], " ".join(w[9:])))
        elif w[0] == "bars":
            d["count"] = int(w[1])
        else:
            d[w[0]] = w[1:]
    return d

def button(d, ident):
    shown = {b[0] for b in d["bars"] if b[1]}
    for b in d["buttons"]:
        if b[1] == ident and b[0] in shown:
            return b
    raise SystemExit("no shown button %d" % ident)

def screen(path):
    data = open(path, "rb").read()
    parts, pos = [], 0
    while len(parts) < 4:
        while data[pos:pos + 1].isspace(): pos += 1
        end = pos
        while not data[end:end + 1].isspace(): end += 1
        parts.append(data[pos:end]); pos = end
    w, h = int(parts[1]), int(parts[2])
    return np.frombuffer(data[pos + 1:pos + 1 + w * h * 3], np.uint8).reshape(h, w, 3)

def rgb(c):
    return np.array([c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF], int)

def projector(poses, frame, W, H):
    # The marks reference's camera at the frame: the module, the camera's
    # rotation, its matrix and the pixel of a world point (None behind it).
    import importlib.util, os
    found = importlib.util.spec_from_file_location("marks", os.path.join(sys.argv[0].rsplit("/", 1)[0], "marks_ref.py"))
    marks = importlib.util.module_from_spec(found)
    found.loader.exec_module(marks)
    cam = marks.cam
    fov, R, o = cam.camera_at(poses, frame)
    P, M = cam.matrices(fov, R, o, W, H, 1, 0, 0, 1)
    PM = P @ M
    def proj(p):
        c = PM @ np.array([p[0], p[1], p[2], 1.0])
        if c[3] <= cam.NEAR * 1.001: return None
        n = c[:3] / c[3]
        return np.array([(n[0] + 1) * W / 2 - 0.5, H - (n[1] + 1) * H / 2 - 0.5])
    return marks, R, PM, proj

what, args = sys.argv[1], sys.argv[2:]
if what == "bars":
    d = dump(args[0])
    names = [b[4] for b in d["bars"]]
    want = ["Toolbars", "Mouse", "Mode", "Mesh", "Create", "View", "Texturing", "Grid", "GeoHTrack", "Smudge-Relax",
            "Pinning", "Linking", "Paint"]
    if names != want or d["count"] != 13: raise SystemExit("bars %s" % names)
    shown = [b[4] for b in d["bars"] if b[1]]
    if shown != want[:3]: raise SystemExit("shown bars %s" % shown)
    print("ok: %d bars (%d buttons), %s shown" % (len(names), len(d["buttons"]), ", ".join(shown)))
elif what == "centre":
    b = button(dump(args[0]), int(args[1]))
    r = b[4]
    print((r[0] + r[2]) // 2, (r[1] + r[3]) // 2)
elif what == "field":
    print(" ".join(dump(args[0])[args[1]]))
elif what == "colours":
    # DUMP PPM PX PY ID:STATE[:COLOUR] ...: each button's state in the dump,
    # and its corner pixel in the colour the dump gives (on) or not (off).
    d, img, px, py = dump(args[0]), screen(args[1]), int(args[2]), int(args[3])
    for item in args[4:]:
        f = item.split(":")
        ident, state = int(f[0]), int(f[1])
        b = button(d, ident)
        if b[2] != state: raise SystemExit("button %d (%s): state %d, want %d" % (ident, b[5], b[2], state))
        if len(f) > 2 and b[3] != int(f[2], 0):
            raise SystemExit("button %d (%s): colour %#x, want %#x" % (ident, b[5], b[3], int(f[2], 0)))
        r = b[4]
        got = img[py + r[1] + 2, px + r[0] + 2].astype(int)
        far = np.abs(got - rgb(b[3])).max()
        if (state and far > 3) or (not state and far < 40):
            raise SystemExit("button %d (%s) at %d,%d: pixel %s, on colour %s, state %d" %
                             (ident, b[5], px + r[0] + 2, py + r[1] + 2, got, rgb(b[3]), state))
        print("ok: %s %s (pixel %s)" % (b[5], "on" if state else "off", got))
elif what == "ortho":
    v = np.array([float(x) for x in dump(args[0])["vuloc"]]).reshape(4, 3)
    R = v[:3]
    err = np.abs(R @ R.T - np.eye(3)).max()
    if err > 1e-9 or abs(np.linalg.det(R) - 1) > 1e-9 or abs(R[0, 2]) > 1e-12:
        raise SystemExit("camera after unlock: R R^T - I %.3g, det %.12f, X.z %.3g" % (err, np.linalg.det(R), R[0, 2]))
    print("ok: unlocked camera orthonormal (%.2g), X horizontal (X.z %.2g)" % (err, R[0, 2]))
elif what == "pick":
    # POSES FRAME W H TRACKERS: an unselected tracker mark in front of every
    # other mark within 16 px (index and the centre of its V), then an empty
    # pixel 40 px from every mark.
    frame, W, H = int(args[1]), int(args[2]), int(args[3])
    marks, R, PM, proj = projector(args[0], frame, W, H)
    Xv, Yv, m = R[0], R[1], marks.MARK
    centres = []
    for line in open(args[4]):
        v = line.split()
        p, q = np.array([float(x) for x in v[1:4]]), np.array([float(x) for x in v[10:13]])
        seed = int(v[9])
        pts = [proj(x) for x in (p + m * Yv + 0.5 * m * Xv, p + m * Yv - 0.5 * m * Xv, p)]
        depth = (PM @ np.array([p[0], p[1], p[2], 1.0]))[3]
        if all(x is not None for x in pts): centres.append((int(v[0]), sum(pts) / 3, seed, depth))
        if seed:
            pts = [proj(x) for x in (q - 0.5 * m * Xv - m * Yv, q + 0.5 * m * Xv - m * Yv, q)]
            if all(x is not None for x in pts): centres.append((-1, sum(pts) / 3, 1, 0.0))
    allc = np.array([c[1] for c in centres])
    selected = {int(l.split()[0]) for l in open(args[4]) if int(l.split()[8])}
    depths = np.array([c[3] for c in centres])
    for t, c, seed, z in centres:
        if t < 0 or seed or t in selected or not (40 < c[0] < W - 40 and 40 < c[1] < H - 40): continue
        d = np.linalg.norm(allc - c, axis=1)
        # The nearest mark under the point wins the pick: every other mark
        # close by lies behind this one.
        if ((d < 16) & (depths <= z)).sum() == 1 and (d < 6).sum() == 1:
            print(t, int(round(c[0])), int(round(c[1])))
            break
    else:
        raise SystemExit("no lone tracker mark")
    for y in range(40, H - 40, 7):
        for x in range(40, W - 40, 7):
            if np.linalg.norm(allc - np.array([x, y]), axis=1).min() > 40:
                print(x, y)
                raise SystemExit(0)
    raise SystemExit("no empty pixel")
elif what in ("outline", "flag"):
    # outline BEFORE AFTER X Y: within 2 px of (X, Y) AFTER has a pure white
    # or black pixel that BEFORE has not. flag BEFORE AFTER X Y: the place
    # flag drawn at (X, Y): at least 20 pixels within 30 px changed.
    a, b = screen(args[0]).astype(int), screen(args[1]).astype(int)
    x, y = int(args[2]), int(args[3])
    if what == "outline":
        wa, wb = a[y - 2:y + 3, x - 2:x + 3], b[y - 2:y + 3, x - 2:x + 3]
        pure = lambda w: ((w == 255).all(axis=2) | (w == 0).all(axis=2)) & (np.abs(w - a[y - 2:y + 3, x - 2:x + 3]).sum(axis=2) > 0)
        if not pure(wb).any(): raise SystemExit("no lasso outline at %d,%d" % (x, y))
        print("ok: the lasso outline is drawn at %d,%d" % (x, y))
    else:
        d = (np.abs(b[y - 30:y + 31, x - 30:x + 31] - a[y - 30:y + 31, x - 30:x + 31]).sum(axis=2) > 30).sum()
        if d < 20: raise SystemExit("no place flag at %d,%d (%d pixels changed)" % (x, y, d))
        print("ok: the place flag is drawn at %d,%d (%d pixels changed)" % (x, y, d))
elif what in ("lassoed", "placed"):
    # lassoed POSES FRAME W H TRACKERS X0 Y0 X1 Y1 ...: the trackers whose
    # solved point, or seed point for a seed, projects inside the polygon of
    # the pixels given, sorted; on a second line those with a point within
    # 0.5 px of the outline, which may go either way.
    # placed POSES FRAME W H EXTRAS SEL T X Y: tracker T's seed (from the
    # selection dump) lies on the quad's plane, projects to the pixel (X, Y)
    # within 0.5 px, and has all three axes locked.
    frame, W, H = int(args[1]), int(args[2]), int(args[3])
    marks, R, PM, proj = projector(args[0], frame, W, H)
    if what == "placed":
        ex = [l.split() for l in open(args[4])]
        quad = np.array([[float(x) for x in ex[i]] for i in range(1, 5)])
        n = np.cross(quad[1] - quad[0], quad[2] - quad[0])
        n /= np.linalg.norm(n)
        t = args[6]
        seeds = [l.split() for l in open(args[5]) if l.startswith("seed " + t + " ")]
        if not seeds: raise SystemExit("tracker %s is not a seed" % t)
        q = np.array([float(x) for x in seeds[0][2:5]])
        off = abs(np.dot(q - quad[0], n))
        px = proj(q)
        d = np.linalg.norm(px - np.array([float(args[7]), float(args[8])]))
        if off > 1e-6 or d > 0.5 or seeds[0][5] != "7":
            raise SystemExit("seed %s: %.3g off the plane, %.3g px from the pixel, locks %s" % (q, off, d, seeds[0][5]))
        print("ok: the seed is on the quad (%.1g) at the pixel within %.2g px, three axes locked" % (off, d))
        raise SystemExit(0)
    poly = np.array([float(x) for x in args[5:]]).reshape(-1, 2)
    def inside(c):
        x, y, k = c[0], c[1], False
        for i in range(len(poly)):
            a, b = poly[i], poly[(i + 1) % len(poly)]
            if (a[1] > y) != (b[1] > y) and x < a[0] + (y - a[1]) * (b[0] - a[0]) / (b[1] - a[1]): k = not k
        return k
    def edge(c):
        best = 1e9
        for i in range(len(poly)):
            a, b = poly[i], poly[(i + 1) % len(poly)]
            t = np.clip(np.dot(c - a, b - a) / np.dot(b - a, b - a), 0, 1)
            best = min(best, np.linalg.norm(c - (a + t * (b - a))))
        return best
    got, unsure = set(), set()
    for line in open(args[4]):
        v = line.split()
        pts = [np.array([float(x) for x in v[1:4]])]
        if int(v[9]): pts.append(np.array([float(x) for x in v[10:13]]))
        for p in pts:
            c = proj(p)
            if c is None: continue
            if edge(c) < 0.5: unsure.add(int(v[0]))
            elif inside(c): got.add(int(v[0]))
    got -= unsure
    print(" ".join(str(t) for t in sorted(got)))
    print(" ".join(str(t) for t in sorted(unsure)))
elif what == "pickx":
    # POSES FRAME W H TRACKERS OBJPATH EXTRAS: a pixel of the extra quad mesh
    # 25 px from every tracker mark, with the pins' drags (up to 56 px right
    # and 6 px down of it) on the mesh too, then the centre of the moving object's
    # tracker mark with no other mark within 16 px (the object's row printed after the tracker's).
    import importlib.util, os
    found = importlib.util.spec_from_file_location("marks", os.path.join(sys.argv[0].rsplit("/", 1)[0], "marks_ref.py"))
    marks = importlib.util.module_from_spec(found)
    found.loader.exec_module(marks)
    cam = marks.cam
    frame, W, H = int(args[1]), int(args[2]), int(args[3])
    fov, R, o = cam.camera_at(args[0], frame)
    P, M = cam.matrices(fov, R, o, W, H, 1, 0, 0, 1)
    PM = P @ M
    def proj(p):
        c = PM @ np.array([p[0], p[1], p[2], 1.0])
        if c[3] <= cam.NEAR * 1.001: raise SystemExit("behind the camera: %s" % p)
        n = c[:3] / c[3]
        return np.array([(n[0] + 1) * W / 2 - 0.5, H - (n[1] + 1) * H / 2 - 0.5])
    Xv, Yv, m = R[0], R[1], marks.MARK
    def mark(p):
        return sum(proj(x) for x in (p + m * Yv + 0.5 * m * Xv, p + m * Yv - 0.5 * m * Xv, p)) / 3
    centres = []
    for line in open(args[4]):
        v = line.split()
        p, q = np.array([float(x) for x in v[1:4]]), np.array([float(x) for x in v[10:13]])
        try: centres.append(mark(p))
        except SystemExit: pass
        if int(v[9]):
            try: centres.append(sum(proj(x) for x in (q - 0.5 * m * Xv - m * Yv, q + 0.5 * m * Xv - m * Yv, q)) / 3)
            except SystemExit: pass
    ex = [l.split() for l in open(args[6])]
    mesh = int(ex[0][1])
    quad = np.array([proj(np.array([float(x) for x in ex[i]])) for i in range(1, 5)])
    trk = int(ex[5][1])
    path = {int(l.split()[0]): np.array([float(x) for x in l.split()[1:4]]) for l in open(args[5])}
    obj = int(ex[5][2])
    b = mark(np.array([float(x) for x in ex[5][3:6]]) + path[frame])
    allc = np.array(centres)
    if np.linalg.norm(allc - b, axis=1).min() < 16 or not (40 < b[0] < W - 40 and 40 < b[1] < H - 40):
        raise SystemExit("the moving object's tracker is not alone at %s" % b)
    allc = np.vstack([allc, b])
    def inside(x, y):
        # The projected quad is convex: inside every edge.
        s = [np.cross(quad[(i + 1) % 4] - quad[i], np.array([x, y]) - quad[i]) for i in range(4)]
        return all(v > 6 for v in s) or all(v < -6 for v in s)
    lo, hi = quad.min(0).astype(int), quad.max(0).astype(int)
    for y in range(max(lo[1], 40), min(hi[1], H - 40), 3):
        for x in range(max(lo[0], 40), min(hi[0], W - 40), 3):
            # The quad is convex: the drags' box is on it when its corners are.
            on = all(inside(x + dx, y + dy) for dx in (0, 56) for dy in (0, 6))
            if on and np.linalg.norm(allc - np.array([x, y]), axis=1).min() > 25:
                print(mesh, x, y, trk, obj, int(round(b[0])), int(round(b[1])))
                raise SystemExit(0)
    raise SystemExit("no free pixel on the mesh (projected %s)" % quad.tolist())
elif what == "pickst":
    # POSES FRAME W H TRACKERS OBJPATH EXTRAS STEREO: the centres of the
    # stereo pair's left tracker, the right eye's tracker linked to it and the
    # right eye's free tracker (row x y each), each with no other mark within
    # 16 px, then the right eye's camera row.
    frame, W, H = int(args[1]), int(args[2]), int(args[3])
    marks, R, PM, proj = projector(args[0], frame, W, H)
    Xv, Yv, m = R[0], R[1], marks.MARK
    def mark(p):
        pts = [proj(x) for x in (p + m * Yv + 0.5 * m * Xv, p + m * Yv - 0.5 * m * Xv, p)]
        return None if any(x is None for x in pts) else sum(pts) / 3
    centres = []
    for line in open(args[4]):
        v = line.split()
        p, q = np.array([float(x) for x in v[1:4]]), np.array([float(x) for x in v[10:13]])
        c = mark(p)
        if c is not None: centres.append(c)
        if int(v[9]):
            pts = [proj(x) for x in (q - 0.5 * m * Xv - m * Yv, q + 0.5 * m * Xv - m * Yv, q)]
            if all(x is not None for x in pts): centres.append(sum(pts) / 3)
    ex = [l.split() for l in open(args[6])]
    path = {int(l.split()[0]): np.array([float(x) for x in l.split()[1:4]]) for l in open(args[5])}
    centres.append(mark(np.array([float(x) for x in ex[5][3:6]]) + path[frame]))
    st = {l.split()[0]: l.split()[1:] for l in open(args[7])}
    picks = []
    for k in ("left", "opposite", "free"):
        c = mark(np.array([float(x) for x in st[k][1:4]]))
        if c is None or not (40 < c[0] < W - 40 and 40 < c[1] < H - 40): raise SystemExit("%s tracker off the view: %s" % (k, c))
        picks.append((int(st[k][0]), c))
    allc = np.array(centres + [c for _, c in picks])
    out = []
    for t, c in picks:
        if (np.linalg.norm(allc - c, axis=1) < 16).sum() != 1: raise SystemExit("tracker %d is not alone at %s" % (t, c))
        out += [t, int(round(c[0])), int(round(c[1]))]
    print(" ".join(str(x) for x in out), st["camera"][0])
elif what == "menu":
    # MENU FILE: the lock entries at the end, cameras each followed by their objects.
    items = [l.rstrip("\n").split(" ", 3) for l in open(args[0])]
    lock = [(int(i[1]), int(i[2]), i[3] if len(i) > 3 else "") for i in items if 50000 <= int(i[1]) <= 50999]
    tail = [int(i[1]) for i in items[-len(lock):]] if lock else []
    if not lock or tail != [l[0] for l in lock]: raise SystemExit("lock entries not at the end: %s" % items[-4:])
    want = [int(x) for x in args[1].split(",")]
    if [l[0] - 50000 for l in lock] != want: raise SystemExit("lock entries %s, want rows %s" % (lock, want))
    checked = [l[0] - 50000 for l in lock if l[1]]
    if checked != ([int(args[2])] if int(args[2]) >= 0 else []):
        raise SystemExit("checked %s, want %s" % (checked, args[2]))
    print("ok: lock entries %s, checked %s" % ([(l[0] - 50000, l[2]) for l in lock], checked))
PY
cp "$ROOT/tests/app/perspmarks_ref.py" "$TMP/marks_ref.py"
cp "$ROOT/tests/app/perspcamera_ref.py" "$TMP/perspcamera_ref.py"
cp "$ROOT/tests/support/ppm.py" "$TMP/ppm.py"  # the screenshot reader the camera reference imports
chk() { /usr/bin/python3 "$TMP/check.py" "$@" 9>&- || fail "check failed: $*"; }

N=0
tools() {
  N=$((N + 1))
  T=$TMP/t$N.txt
  zv_expect "the toolbar dump" "$(door 51700)" 1
  cp "$ZENTROVUE_USER_FOLDER/persptools.txt" "$T"
}
shot() {
  import -window root "$TMP/screen.png" 9>&- && convert "$TMP/screen.png" -depth 8 "$TMP/screen.ppm" 9>&- ||
    fail "cannot take a screenshot"
}
park() { xdotool mousemove "$CX" "$CY" 9>&-; zv_settle; }
# Clicks the shown button of a command with mouse button B (1 left, 3 right).
press() {
  local b=$1 id=$2 x y
  tools
  read -r x y < <(chk centre "$T" "$id")
  xdotool mousemove $((PX + x)) $((PY + y)) 9>&-
  zv_settle
  xdotool click "$b" 9>&-
  zv_settle
  park
}
mode() { tools >/dev/null; chk field "$T" mode; }

zv_program_open -dismiss "marks*" "$TMP/marks.zvj"
"$PANELS" tab 11 9>&- || fail "cannot select the 3-D room"
zv_settle
read -r PX PY PW PH < <(probe child Zentrovue "$ANY" Perspect) || fail "no perspective pane"
zv_expect "the pane has its OpenGL context" "$(door 3)" 1
CX=$((PX + PW / 2)) CY=$((PY + PH / 2))
echo "pane ${PW}x$PH at $PX,$PY"
set_door 9190
set_door 51200  # no tracker name labels over the checked marks
set_door 7000
park

# ---- the factory bars
tools
chk bars "$T"
shot
cp "$TMP/screen.png" "$ROOT/build/persptools-factory.png"
ON=0x00C08040 C0=0xc83c3c C213=0x3080c0
chk colours "$T" "$TMP/screen.ppm" "$PX" "$PY" 40090:1:$ON 40098:0 40367:1:$C0 40368:0

# ---- a real click on a mode button
press 1 40098
zv_expect "the mode after clicking Lasso Trackers" "$(mode)" 2
tools
shot
cp "$TMP/screen.png" "$ROOT/build/persptools-lasso.png"
chk colours "$T" "$TMP/screen.ppm" "$PX" "$PY" 40098:1:$ON 40090:0 40367:1:$C213
# Again: the question, answered Yes, goes back to Navigate and is stored.
tools
read -r x y < <(chk centre "$T" 40098)
xdotool mousemove $((PX + x)) $((PY + y)) click 1 9>&-
zv_wait_output "the re-select question" 1 probe count "#32770" "Zentrovue Perspective View"
xdotool key y 9>&-
zv_wait_output "the question to close" 0 probe count "#32770" "Zentrovue Perspective View"
park
zv_expect "the mode after Yes" "$(mode)" 0
press 1 40098
press 1 40098
zv_expect "no question the second time" "$(probe count "#32770" "Zentrovue Perspective View")" 0
zv_expect "the mode after the stored answer" "$(mode)" 0
echo "ok: re-selecting asked once, Yes went back to Navigate and was kept"

# ---- Pan 2D: right click resets the 2-D view, left click latches 2-D panning
set_door 9101
set_door 9111
press 3 40371
tools
zv_expect "zoom and pan after the right click" "$(chk field "$T" zoom)" "1 0 0"
zv_expect "navigation style after the right click" "$(chk field "$T" nav)" 0
press 1 40371
tools
zv_expect "navigation style after the left click" "$(chk field "$T" nav)" 16
press 1 40367
echo "ok: Pan 2D reset the 2-D view on a right click and latched on a left click"

# ---- the Toolbars bar opens a bar
press 1 51307
tools
grep -q "^bar 7 1 .* Grid$" "$T" || fail "the Grid bar did not open: $(grep '^bar 7 ' "$T")"
# Its Camera Grid puts the plane one world size in front; Floor Grid back at 0.
press 1 40121
tools
read -r GMODE GPOS GOBJ GWORLD < <(chk field "$T" grid)
zv_expect "the camera grid" "$GMODE $GPOS $GOBJ" "6 $GWORLD -1"
press 1 40118
tools
read -r GMODE GPOS GOBJ GWORLD < <(chk field "$T" grid)
zv_expect "the floor grid" "$GMODE $GPOS $GOBJ" "0 0 -1"
echo "ok: the Grid bar's Camera Grid and Floor Grid set the grid (camera plane at world size $GWORLD)"
press 1 51307
echo "ok: Toolbars > Grid opened and closed the Grid bar"
# The Painting bar's brush buttons read the brush values for new strokes.
press 1 51312
zv_settle
tools
for want in "40382 Size: 20.000" "40381 Density: -0.700" "40383 Sharpness: 0.750"; do
  grep -q "^button 12 ${want%% *} .* ${want#* }$" "$T" ||
    fail "the brush button ${want%% *}: $(grep "^button 12 ${want%% *} " "$T")"
done
shot
cp "$TMP/screen.png" "$ROOT/build/persptools-paintbar.png"
press 1 51312
echo "ok: the Painting bar's buttons read Size: 20.000, Density: -0.700, Sharpness: 0.750"

# ---- Lock to Current Cam.
press 1 40100
tools
read -r LOCK HOST POS RUID < <(chk field "$T" lock)
zv_expect "locked to the active camera" "$LOCK" 0
# Seen at a frame inside the solved path (frozen there).
FRAME=100
set_door $((8000 + FRAME))
set_door 51702
park
shot
cp "$TMP/screen.png" "$ROOT/build/persptools-locked.png"
echo -n "locked to the camera at frame $FRAME: "
/usr/bin/python3 "$ROOT/tests/app/perspmarks_ref.py" pix "$TMP/screen.ppm" "$PX" "$PY" "$POSES" "$FRAME" "$PW" "$PH" \
  "$TRACKERS" "$OBJPATH" "$COLOURS" 9>&- || fail "the locked view is not the camera's picture"
# ---- click selection with real clicks, each one undo step that gives the scene back
PICK=$(chk pick "$POSES" "$FRAME" "$PW" "$PH" "$TRACKERS")
read -r TK TX TY EX EY <<<"$(echo $PICK)"
echo "tracker $TK at $TX,$TY; empty space at $EX,$EY"
sel() { zv_expect "the selection dump" "$(door 51704)" 1 >/dev/null; cp "$ZENTROVUE_USER_FOLDER/perspdb.zvj" "$TMP/$1.zvj"; cp "$ZENTROVUE_USER_FOLDER/perspsel.txt" "$TMP/$1.txt"; }
click_case() {  # NAME X Y LABEL SELECTED KEY...
  local name=$1 x=$2 y=$3 label=$4 want=$5 key
  shift 5
  sel before
  for key in "$@"; do xdotool keydown "$key" 9>&-; done
  xdotool mousemove $((PX + x)) $((PY + y)) 9>&-
  zv_settle
  xdotool click 1 9>&-
  zv_settle
  for key in "$@"; do xdotool keyup "$key" 9>&-; done
  # New work after an undo asks once whether to keep undone work as a branch: No.
  if [ "$(probe count "#32770" "$BRANCH_TITLE")" != 0 ]; then
    xdotool key n 9>&-
    zv_wait_output "the branching question to close" 0 probe count "#32770" "$BRANCH_TITLE"
    echo "ok: the undo-branching question answered No"
  fi
  park
  sel after
  local got
  got=$(sed -n 's/^undo //p' "$TMP/after.txt")
  if [ -z "$label" ]; then
    [ "$got" = "$(sed -n 's/^undo //p' "$TMP/before.txt")" ] || fail "$name recorded \"$got\""
    [ "$(grep '^step\|^redo' "$TMP/after.txt")" = "$(grep '^step\|^redo' "$TMP/before.txt")" ] || fail "$name recorded a step"
    cmp -s "$TMP/before.zvj" "$TMP/after.zvj" || fail "$name changed the scene"
    echo "ok: $name: no step, the scene unchanged"
    return
  fi
  # (A panel's own undo group may hide the steps below it from the Undo text.)
  [ -z "$got" ] || [ "$got" = "$label" ] || fail "$name: undo step \"$got\", want \"$label\""
  [ "$(sed -n 's/^selected *//p' "$TMP/after.txt")" = "$want" ] ||
    fail "$name: selected \"$(sed -n 's/^selected *//p' "$TMP/after.txt")\", want \"$want\""
  # WANT_MESHES / WANT_ACTIVE, when set: the selected meshes and the active object after the click.
  [ -z "${WANT_MESHES+x}" ] || [ "$(sed -n 's/^meshes *//p' "$TMP/after.txt")" = "$WANT_MESHES" ] ||
    fail "$name: meshes selected \"$(sed -n 's/^meshes *//p' "$TMP/after.txt")\", want \"$WANT_MESHES\""
  [ -z "${WANT_ACTIVE+x}" ] || [ "$(sed -n 's/^active *//p' "$TMP/after.txt")" = "$WANT_ACTIVE" ] ||
    fail "$name: active object $(sed -n 's/^active *//p' "$TMP/after.txt"), want $WANT_ACTIVE"
  # WANT_PLAY / WANT_LINKS, when set: the play range and the selected trackers' links after the click.
  [ -z "${WANT_PLAY+x}" ] || [ "$(sed -n 's/^play *//p' "$TMP/after.txt")" = "$WANT_PLAY" ] ||
    fail "$name: play range $(sed -n 's/^play *//p' "$TMP/after.txt"), want $WANT_PLAY"
  [ -z "${WANT_LINKS+x}" ] || [ "$(sed -n 's/^links *//p' "$TMP/after.txt")" = "$WANT_LINKS" ] ||
    fail "$name: links \"$(sed -n 's/^links *//p' "$TMP/after.txt")\", want \"$WANT_LINKS\""
  zv_command IDM_EDIT_UNDO
  zv_settle
  sel undone
  cmp -s "$TMP/before.zvj" "$TMP/undone.zvj" || fail "$name: the undo did not give the scene back"
  cmp -s "$TMP/before.zvj" "$TMP/after.zvj" && fail "$name changed nothing"
  got=$(sed -n 's/^redo 0 //p' "$TMP/undone.txt")
  [ "$got" = "$label" ] || fail "$name: the step undone is \"$got\", want \"$label\""
  echo "ok: $name: \"$label\", selected [$want], one undo gives the scene back byte for byte"
}
sel before
click_case "Shift on a tracker" "$TX" "$TY" "Toggle Selection" "$(sed -n 's/^selected *//p' "$TMP/before.txt" | tr ' ' '\n' | { cat; echo "$TK"; } | grep . | sort -n | tr '\n' ' ' | sed 's/ $//')" shift
click_case "a tracker of the active object" "$TX" "$TY" "Select in viewport" "$TK"
click_case "empty space" "$EX" "$EY" "Deselect in viewport" ""
click_case "Alt on empty space" "$EX" "$EY" "" "" alt
set_door 51703
set_door 7999
press 1 40100
tools
zv_expect "unlocked" "$(chk field "$T" lock | cut -d' ' -f1)" -1
chk ortho "$T"

# ---- the lock menu
zv_expect "the menu dump" "$(door 51701)" 1
chk menu "$ZENTROVUE_USER_FOLDER/perspmenu.txt" 0,1 -1
park
xdotool click 3 9>&-
read -r ML MT MR MB < <(probe popups 1 "$ZV_GUI_TIMEOUT") || fail "the context menu did not open"
xdotool mousemove $((ML + 30)) $((MB - 8)) 9>&-
zv_settle
xdotool click 1 9>&-
zv_wait_output "the menu to close" 0 probe count "#32768" ""
tools
zv_expect "locked by the last menu entry" "$(chk field "$T" lock | cut -d' ' -f1)" 1
zv_expect "the menu dump" "$(door 51701)" 1
chk menu "$ZENTROVUE_USER_FOLDER/perspmenu.txt" 0,1 1
set_door 7000

# ---- save, restore to defaults, restore to factory
command 51302
tools
cp "$T" "$TMP/saved.txt"
[ ! -e "$OWN" ] || fail "a personal file before saving"
command 40377
[ -s "$OWN" ] || fail "Save as defaults wrote nothing"
grep -q '<PerspectiveToolbars nominal=' "$OWN" || fail "the personal file has no PerspectiveToolbars root"
command 51302
command 40660
tools
# Bars, buttons, commands and places (a hidden bar's states wait for it to be shown).
layout() { awk '$1 == "bar" || $1 == "button" { if ($1 == "button") { $4 = ""; $5 = "" } print }' "$1"; }
diff <(layout "$TMP/saved.txt") <(layout "$T") >"$TMP/bars-diff.txt" || fail "Restore to defaults gave other bars: $(head -4 "$TMP/bars-diff.txt")"
echo "ok: Save as defaults, then Restore to defaults, gave the same bars"
probe post Zentrovue "$ANY" Perspect 0x111 40658 0 || fail "cannot send Restore to factory"
zv_wait_output "the factory question" 1 probe count "#32770" "Zentrovue Perspective View"
xdotool key Escape 9>&-
zv_wait_output "the question to close" 0 probe count "#32770" "Zentrovue Perspective View"
[ -s "$OWN" ] || fail "Cancel deleted the personal file"
probe post Zentrovue "$ANY" Perspect 0x111 40658 0 || fail "cannot send Restore to factory"
zv_wait_output "the factory question" 1 probe count "#32770" "Zentrovue Perspective View"
xdotool key Return 9>&-
zv_wait_output "the question to close" 0 probe count "#32770" "Zentrovue Perspective View"
[ ! -e "$OWN" ] || fail "Restore to factory kept the personal file"
tools
chk bars "$T"
echo "ok: Restore to factory: Cancel kept the personal file, OK deleted it and the factory bars came back"

# ---- the Mesh bar's Convert to Mesh: the trackers become the new edit mesh
press 1 51303
tools
read -r NMESH _ _ < <(chk field "$T" mesh)
read -r NTRK NSEL < <(chk field "$T" trackers)
WANT=$NTRK
[ "$NSEL" = 0 ] || WANT=$NSEL
press 1 40107
tools
zv_expect "the new edit mesh" "$(chk field "$T" mesh)" "$((NMESH + 1)) $NMESH $WANT"
zv_expect "the undo step" "$(chk field "$T" undo)" "Convert trackers to mesh"
press 1 51303
echo "ok: Convert to Mesh made mesh $NMESH the edit mesh with $WANT vertices, one undo step"
# The selections changed the scene: closing asks to save it, No.
probe close Zentrovue "$ANY" || fail "cannot close the main window"
zv_wait_output "the save question" 1 probe count "#32770" Zentrovue
xdotool key n 9>&-
zv_program_ends

# ---- click selection on a mesh and on another object's tracker (the scene
# with a quad mesh and a solved tracker of the moving object)
"$TMP/zvperspmarks" scene "$TMP/marks2.zvj" "$POSES" "$TMP/trackers2.txt" "$OBJPATH" "$COLOURS" "$TMP/extras.txt" \
  9>&- || fail "cannot write the scene with a mesh"
zv_program_open -dismiss "marks2*" "$TMP/marks2.zvj"
"$PANELS" tab 11 9>&- || fail "cannot select the 3-D room"
zv_settle
read -r PX PY PW PH < <(probe child Zentrovue "$ANY" Perspect) || fail "no perspective pane"
zv_expect "the pane has its OpenGL context" "$(door 3)" 1
CX=$((PX + PW / 2)) CY=$((PY + PH / 2))
set_door 9190
set_door 51200  # no tracker name labels over the checked marks
set_door 7000
park
press 1 40100
tools
zv_expect "locked to the active camera" "$(chk field "$T" lock | cut -d' ' -f1)" 0
set_door $((8000 + FRAME))
set_door 51702
park
shot
cp "$TMP/screen.png" "$ROOT/build/persptools-mesh.png"
read -r MESH MX MY BT BO BX BY <<<"$(chk pickx "$POSES" "$FRAME" "$PW" "$PH" "$TMP/trackers2.txt" "$OBJPATH" "$TMP/extras.txt")"
echo "mesh $MESH at $MX,$MY; the moving object's tracker $BT at $BX,$BY"
WANT_MESHES=$MESH
click_case "a mesh" "$MX" "$MY" "Select Mesh" ""
click_case "Shift on a mesh" "$MX" "$MY" "Toggle Mesh Selection" \
  "$(sed -n 's/^selected *//p' "$TMP/before.txt")" shift
unset WANT_MESHES
WANT_ACTIVE=$(sed -n 's/^active *//p' "$TMP/before.txt")
click_case "empty space" "$EX" "$EY" "Deselect in viewport" ""
WANT_ACTIVE=$BO
click_case "a tracker of another object" "$BX" "$BY" "Switch and Select" "$BT"
unset WANT_ACTIVE

# ---- a lasso and a placement, real drags in the locked pane
# Lasso Trackers: a quadrilateral around a lone tracker mark, drawn while held.
[ "$(mode)" = 2 ] || command 40098
zv_expect "the Lasso Trackers mode" "$(mode)" 2
park
read -r LK LX LY _ _ <<<"$(echo $(chk pick "$POSES" "$FRAME" "$PW" "$PH" "$TMP/trackers2.txt"))"
L=($((LX - 30)) $((LY - 22)) $((LX + 26)) $((LY - 25)) $((LX + 29)) $((LY + 24)) $((LX - 27)) $((LY + 21)))
chk lassoed "$POSES" "$FRAME" "$PW" "$PH" "$TMP/trackers2.txt" "${L[@]}" >"$TMP/lasso.txt"
WANT=$(sed -n 1p "$TMP/lasso.txt") UNSURE=$(sed -n 2p "$TMP/lasso.txt")
[[ " $WANT " == *" $LK "* ]] || fail "the lasso around $LK would not take it: [$WANT]"
sel before
shot
cp "$TMP/screen.ppm" "$TMP/unlassoed.ppm"
xdotool mousemove $((PX + L[0] - 3)) $((PY + L[1])) 9>&-
zv_settle
xdotool mousedown 1 9>&-
zv_wait_output "the lasso drag to start" 1 door 0
for k in 0 2 4 6; do
  xdotool mousemove $((PX + L[k])) $((PY + L[k + 1])) 9>&-
  zv_settle
done
shot
cp "$TMP/screen.png" "$ROOT/build/persptools-lasso-drag.png"
# The outline is drawn: a white or black pixel on the top edge's middle, not there before.
chk outline "$TMP/unlassoed.ppm" "$TMP/screen.ppm" $((PX + (L[2] + L[4]) / 2)) $((PY + (L[3] + L[5]) / 2))
xdotool mouseup 1 9>&-
zv_wait_output "the lasso drag to end" 0 door 0
park
sel after
zv_expect "the lasso's step" "$(sed -n 's/^undo //p' "$TMP/after.txt")" "Lasso Selection"
KEPT=$(for t in $(sed -n 's/^selected *//p' "$TMP/after.txt"); do [[ " $UNSURE " == *" $t "* ]] || echo "$t"; done | sort -n |
  tr '\n' ' ' | sed 's/ $//')
zv_expect "the lassoed trackers (those within 0.5 px of the outline either way)" "$KEPT" "$WANT"
zv_command IDM_EDIT_UNDO
zv_settle
sel undone
cmp -s "$TMP/before.zvj" "$TMP/undone.zvj" || fail "the lasso's undo did not give the scene back"
echo "ok: a real lasso selected [$WANT] (numpy), one step \"Lasso Selection\" whose undo gives the bytes back"
# Place on mesh: the moving object's tracker dragged onto the quad.
command 40099
zv_expect "the Place on mesh mode" "$(mode)" 4
# Shift in this mode only makes the clicked item current: the tracker.
xdotool mousemove $((PX + BX)) $((PY + BY)) 9>&-
zv_settle
xdotool keydown shift click 1 keyup shift 9>&-
zv_settle
# New work after an undo asks once whether to keep undone work as a branch: No.
if [ "$(probe count "#32770" "$BRANCH_TITLE")" != 0 ]; then
  xdotool key n 9>&-
  zv_wait_output "the branching question to close" 0 probe count "#32770" "$BRANCH_TITLE"
fi
park
sel before
zv_expect "the Shift click's step" "$(sed -n 's/^undo //p' "$TMP/before.txt")" "Select some thing"
xdotool mousemove $((PX + MX + 6)) $((PY + MY)) 9>&-
zv_settle
xdotool mousedown 1 9>&-
zv_wait_output "the placing drag to start" 1 door 0
xdotool mousemove $((PX + MX + 2)) $((PY + MY + 3)) 9>&-
zv_settle
xdotool mousemove $((PX + MX)) $((PY + MY)) 9>&-
zv_settle
shot
cp "$TMP/screen.png" "$ROOT/build/persptools-place-drag.png"
chk flag "$TMP/unlassoed.ppm" "$TMP/screen.ppm" $((PX + MX)) $((PY + MY))
xdotool mouseup 1 9>&-
zv_wait_output "the placing drag to end" 0 door 0
park
sel after
zv_expect "the placing step" "$(sed -n 's/^undo //p' "$TMP/after.txt")" "Place on mesh"
chk placed "$POSES" "$FRAME" "$PW" "$PH" "$TMP/extras.txt" "$TMP/after.txt" "$BT" "$MX" "$MY"
zv_command IDM_EDIT_UNDO
zv_settle
sel undone
cmp -s "$TMP/before.zvj" "$TMP/undone.zvj" || fail "the placing undo did not give the scene back"
echo "ok: a real drag placed tracker $BT on the quad, one step \"Place on mesh\" whose undo gives the bytes back"

# ---- pins on the quad in the locked pane: create, move, slide, delete
no_branch() {  # new work after an undo asks once whether to keep undone work as a branch: No
  if [ "$(probe count "#32770" "$BRANCH_TITLE")" != 0 ]; then
    xdotool key n 9>&-
    zv_wait_output "the branching question to close" 0 probe count "#32770" "$BRANCH_TITLE"
  fi
}
# A left press at X Y with keys held, moved through the points after, released.
pin_drag() {  # KEYS X Y [X Y]...
  local keys=$1 k
  shift
  xdotool mousemove $((PX + $1)) $((PY + $2)) 9>&-
  zv_settle
  # The held keys taken before the press reads them (as in click_case).
  for k in $keys; do xdotool keydown "$k" 9>&-; done
  [ -z "$keys" ] || zv_settle
  xdotool mousedown 1 9>&-
  zv_settle
  shift 2
  while [ $# -ge 2 ]; do xdotool mousemove $((PX + $1)) $((PY + $2)) 9>&-; zv_settle; shift 2; done
  xdotool mouseup 1 9>&-
  for k in $keys; do xdotool keyup "$k" 9>&-; done
  zv_settle
  no_branch
  park
}
pin_u() { sed -n "s/^pin $MESH $1 \([^ ]*\) .*/\1/p" "$2"; }
near() { /usr/bin/python3 -c "import sys; a, b = float(sys.argv[1]), float(sys.argv[2]); sys.exit(abs(a - b) > 1e-9)" "$1" "$2"; }
# Pins show (and are picked) on a selected mesh: a plain click in Navigate selects the quad.
command 40090
pin_drag "" "$MX" "$MY"
sel before
zv_expect "the quad selected" "$(sed -n 's/^meshes *//p' "$TMP/before.txt")" "$MESH"
# Paint alpha on the selected quad: while a stroke is dragged across it the
# brush's marker (the place flag) is drawn at the brush, not there before.
command 40380
park
shot
cp "$TMP/screen.ppm" "$TMP/unpainted.ppm"
xdotool mousemove $((PX + MX - 6)) $((PY + MY)) 9>&-
zv_settle
xdotool mousedown 1 9>&-
zv_wait_output "the paint drag to start" 1 door 0
xdotool mousemove $((PX + MX - 3)) $((PY + MY + 2)) 9>&-
zv_settle
xdotool mousemove $((PX + MX)) $((PY + MY)) 9>&-
zv_settle
shot
cp "$TMP/screen.png" "$ROOT/build/persptools-paint-drag.png"
chk flag "$TMP/unpainted.ppm" "$TMP/screen.ppm" $((PX + MX)) $((PY + MY))
xdotool mouseup 1 9>&-
zv_wait_output "the paint drag to end" 0 door 0
park
shot
cp "$TMP/screen.png" "$ROOT/build/persptools-painted.png"
no_marker() { shot; ! /usr/bin/python3 "$TMP/check.py" flag "$TMP/unpainted.ppm" "$TMP/screen.ppm" $((PX + MX)) $((PY + MY)) >/dev/null 2>&1; }
zv_poll "$ZV_GUI_TIMEOUT" no_marker || fail "the brush marker stayed after the release"
sel after
zv_expect "the stroke's step" "$(sed -n 's/^undo //p' "$TMP/after.txt")" "Alpha paint stroke"
echo "ok: the paint drag drew the brush marker at the brush, gone after the release; one step \"Alpha paint stroke\""
zv_command IDM_EDIT_UNDO
zv_settle
command 40090
sel before
zv_expect "the quad still selected" "$(sed -n 's/^meshes *//p' "$TMP/before.txt")" "$MESH"
command 40555
zv_expect "the pin mode" "$(mode)" 33
sel before
pin_drag "" "$MX" "$MY"
sel after
zv_expect "the new pin's step" "$(sed -n 's/^undo //p' "$TMP/after.txt")" "Pin Mesh"
U0=$(pin_u 0 "$TMP/after.txt")
near "$U0" "$(/usr/bin/python3 -c "print(2 * ($MX + 0.5) / $PW - 1)")" || fail "the new pin's u $U0 is not the pixel's"
zv_command IDM_EDIT_UNDO
zv_settle
sel undone
cmp -s "$TMP/before.zvj" "$TMP/undone.zvj" || fail "the new pin's undo did not give the scene back"
pin_drag "" "$MX" "$MY"
echo "ok: a click on the quad made a pin at the pixel (u $U0), one step \"Pin Mesh\" whose undo gives the bytes back"
# Moved 30 px right, pressed on its right arrow (7.5 to 26 px right of it): no
# jump, the cursor's delta exactly.
sel before
pin_drag "" $((MX + 18)) "$MY" $((MX + 28)) "$MY" $((MX + 48)) "$MY"
sel after
zv_expect "the moved pin's step" "$(sed -n 's/^undo //p' "$TMP/after.txt")" "Pin Mesh"
U1=$(pin_u 0 "$TMP/after.txt")
near "$U1" "$(/usr/bin/python3 -c "print($U0 + 60 / $PW)")" || fail "the moved pin's u $U1, want $U0 + 60 / $PW"
zv_command IDM_EDIT_UNDO
zv_settle
sel undone
cmp -s "$TMP/before.zvj" "$TMP/undone.zvj" || fail "the move's undo did not give the scene back"
pin_drag "" $((MX + 18)) "$MY" $((MX + 28)) "$MY" $((MX + 48)) "$MY"
echo "ok: the pin moved by the cursor's 30 px without a jump, one step whose undo gives the bytes back"
# Slid with Shift: its image position stays.
sel before
pin_drag shift $((MX + 48)) "$MY" $((MX + 52)) $((MY + 4)) $((MX + 56)) $((MY + 6))
sel after
zv_expect "the slide's step" "$(sed -n 's/^undo //p' "$TMP/after.txt")" "Slide pin on surface"
zv_expect "the slid pin's u" "$(pin_u 0 "$TMP/after.txt")" "$(pin_u 0 "$TMP/before.txt")"
cmp -s "$TMP/before.zvj" "$TMP/after.zvj" && fail "the slide changed nothing"
echo "ok: Shift slid the pin on the surface with its image position kept"
# Deleted with Ctrl.
sel before
pin_drag ctrl $((MX + 48)) "$MY"
sel after
zv_expect "the delete's step" "$(sed -n 's/^undo //p' "$TMP/after.txt")" "Delete pin"
[ -z "$(pin_u 0 "$TMP/after.txt")" ] || fail "the pin is still there after Ctrl"
zv_command IDM_EDIT_UNDO
zv_settle
sel undone
cmp -s "$TMP/before.zvj" "$TMP/undone.zvj" || fail "the delete's undo did not give the scene back"
echo "ok: Ctrl deleted the pin, one step \"Delete pin\" whose undo gives the bytes back"
shot
cp "$TMP/screen.png" "$ROOT/build/persptools-pins.png"
# Unlocked: the message, nothing changed.
set_door 7000
sel before
xdotool mousemove $((PX + MX)) $((PY + MY)) click 1 9>&-
zv_wait_output "the unlocked message" 1 probe count "#32770" "Pin Mesh"
xdotool key Return 9>&-
zv_wait_output "the message to close" 0 probe count "#32770" "Pin Mesh"
park
sel after
cmp -s "$TMP/before.zvj" "$TMP/after.zvj" || fail "the unlocked press changed the scene"
echo "ok: an unlocked view shows \"Perspective window must be locked to a camera or object\" and changes nothing"
probe close Zentrovue "$ANY" || fail "cannot close the main window"
zv_wait_output "the save question" 1 probe count "#32770" Zentrovue
xdotool key n 9>&-
zv_program_ends

# ---- the stereo pair (the camera's shot is the left eye):
# the right eye's tracker whose opposite is on the active left eye, Alt-link
# to the other eye, and the play range kept when the active object changes
"$TMP/zvperspmarks" scene "$TMP/marks3.zvj" "$POSES" "$TMP/trackers3.txt" "$OBJPATH" "$COLOURS" "$TMP/extras3.txt" \
  "$TMP/stereo.txt" 9>&- || fail "cannot write the stereo scene"
zv_program_open -dismiss "marks3*" "$TMP/marks3.zvj"
"$PANELS" tab 11 9>&- || fail "cannot select the 3-D room"
zv_settle
read -r PX PY PW PH < <(probe child Zentrovue "$ANY" Perspect) || fail "no perspective pane"
zv_expect "the pane has its OpenGL context" "$(door 3)" 1
CX=$((PX + PW / 2)) CY=$((PY + PH / 2))
set_door 9190
set_door 51200  # no tracker name labels over the checked marks
set_door 7000
park
press 1 40100
tools
zv_expect "locked to the left eye's camera" "$(chk field "$T" lock | cut -d' ' -f1)" 0
set_door $((8000 + FRAME))
set_door 51702
park
shot
cp "$TMP/screen.png" "$ROOT/build/persptools-stereo.png"
read -r LT LX LY RT RX RY QT QX QY CAM2 <<<"$(chk pickst "$POSES" "$FRAME" "$PW" "$PH" "$TMP/trackers3.txt" "$OBJPATH" \
  "$TMP/extras3.txt" "$TMP/stereo.txt")"
read -r _ _ _ BT BO BX BY <<<"$(chk pickx "$POSES" "$FRAME" "$PW" "$PH" "$TMP/trackers3.txt" "$OBJPATH" "$TMP/extras3.txt")"
echo "left tracker $LT at $LX,$LY; its opposite $RT at $RX,$RY; the right eye's free tracker $QT at $QX,$QY (camera $CAM2)"
sel before
PLAY=$(sed -n 's/^play *//p' "$TMP/before.txt")
CAM1=$(sed -n 's/^active *//p' "$TMP/before.txt")
WANT_ACTIVE=$CAM1
click_case "the stereo opposite" "$RX" "$RY" "Select from opposite" "$LT"
click_case "Shift on the stereo opposite" "$RX" "$RY" "Toggle (other) Selection" \
  "$(sed -n 's/^selected *//p' "$TMP/before.txt" | tr ' ' '\n' | { cat; echo "$LT"; } | grep . | sort -n | tr '\n' ' ' | sed 's/ $//')" shift
# Alt with several trackers selected: the link is refused, nothing recorded.
click_case "Alt on the other eye's tracker with several selected" "$QX" "$QY" "" "" alt
# A plain click leaves the left tracker the only one selected (kept).
sel before
xdotool mousemove $((PX + LX)) $((PY + LY)) 9>&-
zv_settle
xdotool click 1 9>&-
zv_settle
if [ "$(probe count "#32770" "$BRANCH_TITLE")" != 0 ]; then
  xdotool key n 9>&-
  zv_wait_output "the branching question to close" 0 probe count "#32770" "$BRANCH_TITLE"
fi
park
sel after
zv_expect "the left tracker selected" "$(sed -n 's/^selected *//p' "$TMP/after.txt")" "$LT"
zv_expect "its step" "$(sed -n 's/^undo //p' "$TMP/after.txt")" "Select in viewport"
WANT_LINKS="$LT:$QT"
click_case "Alt on the other eye's tracker" "$QX" "$QY" "Set linked tracker" "$LT" alt
unset WANT_LINKS
# Alt on the selected tracker itself: refused.
click_case "Alt on the selected tracker" "$LX" "$LY" "" "" alt
# ---- "Add Stereo 2nd" with the C key, in the view locked to the right eye:
# a left tracker without a partner selected, a C-press makes its keyed,
# linked partner on the right eye at the pixel's (u, v); drags at 0.25, Shift
# 2.0 and Ctrl 0.02 of the pixel scale re-based without a jump; a right click
# removes it with no step; refusals change nothing. Each step undone to the
# scene's bytes.
read -r PK PKX PKY PEX PEY <<<"$(chk pick "$POSES" "$FRAME" "$PW" "$PH" "$TMP/trackers3.txt" | tr '\n' ' ')"
xdotool mousemove $((PX + PKX)) $((PY + PKY)) 9>&-
zv_settle
xdotool click 1 9>&-
zv_settle
no_branch
park
sel pairbefore
zv_expect "the left tracker without a partner selected" "$(sed -n 's/^selected *//p' "$TMP/pairbefore.txt")" "$PK"
set_door 9160  # the lock stays on the other eye (does not follow the active object)
set_door $((7001 + CAM2))
tools
zv_expect "locked to the right eye's camera" "$(chk field "$T" lock | cut -d' ' -f1)" "$CAM2"
# The partner of PK in a dump: object u v aspect.
partner() { sed -n "s/^pair [0-9]* $PK \([0-9-]*\) \([^ ]*\) \([^ ]*\) \([^ ]*\)$/\1 \2 \3 \4/p" "$1"; }
# A C-press at X Y, moved through the points after (each X Y KEYS, KEYS "-"
# for none, "+" between several), released; a last word "cancel" right-clicks
# before the release.
pair_drag() {  # X Y [X Y KEYS]... [cancel]
  local held="" k
  xdotool mousemove $((PX + $1)) $((PY + $2)) 9>&-
  zv_settle
  xdotool keydown c 9>&-
  zv_settle
  xdotool mousedown 1 9>&-
  zv_settle
  xdotool keyup c 9>&-
  shift 2
  while [ $# -ge 3 ]; do
    for k in $held; do xdotool keyup "$k" 9>&-; done
    held=${3//+/ }
    [ "$held" = "-" ] && held=""
    for k in $held; do xdotool keydown "$k" 9>&-; done
    zv_settle
    xdotool mousemove $((PX + $1)) $((PY + $2)) 9>&-
    zv_settle
    shift 3
  done
  if [ "${1:-}" = cancel ]; then xdotool click 3 9>&-; zv_settle; fi
  xdotool mouseup 1 9>&-
  for k in $held; do xdotool keyup "$k" 9>&-; done
  zv_settle
  no_branch
  park
}
pair_undo() {  # NAME
  zv_command IDM_EDIT_UNDO
  zv_settle
  sel undone
  cmp -s "$TMP/pairbefore.zvj" "$TMP/undone.zvj" || fail "$1: the undo did not give the scene back"
}
# Expected key: press pixel X Y, then u moved by D (in pixel-scale units).
key_is() {  # NAME X Y D
  local name=$1
  read -r PO PU PV PA <<<"$(partner "$TMP/after.txt")"
  zv_expect "$name: the partner's object" "$PO" "$CAM2"
  /usr/bin/python3 - "$2" "$3" "$PW" "$PH" "$PA" "$PU" "$PV" "$4" <<'PY' || fail "$name: the partner's key"
import math, struct, sys
x, y, W, H, A, u, v = (float(a) for a in sys.argv[1:8])
d = eval(sys.argv[8], {"W": W})
want = (2 * (x + 0.5) / W - 1 + d, (A / (W / H)) * (2 * (y + 0.5) / H - 1))
# Keys are stored in single precision: within one float step of the value.
f32 = lambda a: struct.unpack("f", struct.pack("f", a))[0]
ok = all(abs(g - f32(w)) <= math.ulp(f32(w)) * 2 ** 29 for g, w in zip((u, v), want))
if not ok: raise SystemExit("key %r, want %r" % ((u, v), want))
PY
  zv_expect "$name: the step" "$(sed -n 's/^undo //p' "$TMP/after.txt")" "Add Stereo 2nd"
  echo "ok: $name: the partner of $PK on camera $CAM2 keyed at ($PU, $PV), one step \"Add Stereo 2nd\""
}
# The press alone keeps the partner (the press counts as moved).
pair_drag "$PEX" "$PEY"
sel after
key_is "a C-press" "$PEX" "$PEY" 0
pair_undo "a C-press"
# 41 px at 0.25 (Shift taken from the next step on, re-based there), 11 px at
# 2.0, then Ctrl: 100 px at 0.02 (the single-precision value).
pair_drag "$PEX" "$PEY" $((PEX + 40)) "$PEY" - $((PEX + 41)) "$PEY" shift $((PEX + 51)) "$PEY" shift \
  $((PEX + 52)) "$PEY" ctrl $((PEX + 152)) "$PEY" ctrl
sel after
key_is "a drag at the three speeds" "$PEX" "$PEY" "2 * 41 / W * 0.25 + 2 * 11 / W * 2.0 + 2 * 100 / W * float.fromhex('0x1.47ae14p-6')"
pair_undo "the drag"
# A right click during the drag removes the new partner: no step.
pair_drag "$PEX" "$PEY" $((PEX + 10)) "$PEY" - cancel
sel after
[ -z "$(partner "$TMP/after.txt")" ] || fail "the cancelled drag left a partner"
cmp -s "$TMP/pairbefore.zvj" "$TMP/after.zvj" || fail "the cancelled drag changed the scene"
zv_expect "the step after the cancelled drag" "$(sed -n 's/^undo //p' "$TMP/after.txt")" \
  "$(sed -n 's/^undo //p' "$TMP/pairbefore.txt")"
echo "ok: a right click during the drag removed the partner, no step"
# Refusals (each beeps): the view locked to the active eye itself; two
# trackers selected.
refused() {  # NAME
  pair_drag "$PEX" "$PEY" $((PEX + 10)) "$PEY" -
  sel after
  cmp -s "$TMP/pairbefore.zvj" "$TMP/after.zvj" || fail "$1: the refused press changed the scene"
  [ -z "$(partner "$TMP/after.txt")" ] || fail "$1: a partner was made"
  echo "ok: refused: $1: no partner, the scene unchanged"
}
set_door $((7001 + CAM1))
refused "the view locked to the active eye"
set_door 9161
# Another object: the other eye (same frames) and the moving object (same
# shot) keep the play range.
WANT_PLAY=$PLAY
WANT_ACTIVE=$CAM2
click_case "the other eye's tracker" "$QX" "$QY" "Switch and Select" "$QT"
# The view was locked to the active object: it follows to the new host (the
# lock is the view's own, not undone with the scene).
tools
zv_expect "the view locked to the other eye's camera" "$(chk field "$T" lock | cut -d' ' -f1)" "$CAM2"
set_door $((7001 + CAM1))
WANT_ACTIVE=$BO
click_case "the moving object's tracker" "$BX" "$BY" "Switch and Select" "$BT"
unset WANT_ACTIVE WANT_PLAY
# Opens room TAB (its quad layout has a perspective view) and sets its view
# up as above; PICK gets a lone tracker and an empty pixel of that view.
room_view() {  # TAB
  "$PANELS" tab "$1" 9>&- || fail "cannot select room $1"
  zv_wait_for "the room's perspective view" zv_quiet probe child Zentrovue "$ANY" Perspect
  zv_settle
  read -r PX PY PW PH < <(probe child Zentrovue "$ANY" Perspect) || fail "no perspective pane"
  zv_wait_output "the pane's OpenGL context" 1 door 3
  CX=$((PX + PW / 2)) CY=$((PY + PH / 2))
  set_door 51703
  set_door 7999
  set_door 9190
  set_door 51200
  set_door $((7001 + CAM1))
  park
  tools
  zv_expect "locked to the left eye's camera" "$(chk field "$T" lock | cut -d' ' -f1)" "$CAM1"
  set_door $((8000 + FRAME))
  set_door 51702
  park
  read -r TK TX TY EX EY <<<"$(chk pick "$POSES" "$FRAME" "$PW" "$PH" "$TMP/trackers3.txt" | tr '\n' ' ')"
}
branch_no() {
  if [ "$(probe count "#32770" "$BRANCH_TITLE")" != 0 ]; then
    xdotool key n 9>&-
    zv_wait_output "the branching question to close" 0 probe count "#32770" "$BRANCH_TITLE"
  fi
}
# ---- delete mode (the Trackers room's Delete button with nothing selected)
room_view 3
shot
cp "$TMP/screen.png" "$ROOT/build/persptools-trackers.png"
xdotool mousemove $((PX + EX)) $((PY + EY)) 9>&-
zv_settle
xdotool click 1 9>&-
zv_settle
branch_no
park
sel before
zv_expect "nothing selected after a click on empty space" "$(sed -n 's/^selected *//p' "$TMP/before.txt")" ""
read -r bx by bw bh < <(probe child Zentrovue "$ANY" "Butt#1062") || fail "no Delete button"
xdotool mousemove $((bx + bw / 2)) $((by + bh / 2)) 9>&-
zv_settle
xdotool click 1 9>&-
zv_settle
park
click_case "a tracker in delete mode" "$TX" "$TY" "Delete tracker" ""
# ---- the coordinate-system tool running (the Coordinates room's "*3" button)
room_view 10
read -r bx by bw bh < <(probe child Zentrovue "$ANY" "Butt#1427") || fail "no coordinate tool button"
xdotool mousemove $((bx + bw / 2)) $((by + bh / 2)) 9>&-
zv_settle
xdotool click 1 9>&- &
CLICKPID=$!
# The start check asks whether to remove the right eye's axis constraint: No (once).
tool_asked() { [ "$(probe count "#32770" Zentrovue)" != 0 ] || [ "$(probe text Zentrovue "$ANY" "Butt#1427")" = "Or" ]; }
zv_wait_until "$ZV_GUI_TIMEOUT" "the start check" tool_asked || fail "the coordinate tool did not start"
if [ "$(probe count "#32770" Zentrovue)" != 0 ]; then
  xdotool key n 9>&-
  zv_wait_output "the start check's question to close" 0 probe count "#32770" Zentrovue
fi
wait "$CLICKPID" || true
zv_settle
zv_wait_output "the tool at its origin step" "Or" probe text Zentrovue "$ANY" "Butt#1427"
park
shot
cp "$TMP/screen.png" "$ROOT/build/persptools-coords.png"
click_case "a tracker with the coordinate tool" "$TX" "$TY" "Set origin tracker" "$TK"
# The tool's step is the only one the click recorded (no "Select in viewport" beside it).
zv_expect "the step under the tool's step" "$(sed -n 's/^step 1 //p' "$TMP/after.txt")" \
  "$(sed -n 's/^step 0 //p' "$TMP/before.txt")"
probe close Zentrovue "$ANY" || fail "cannot close the main window"
zv_wait_output "the save question" 1 probe count "#32770" Zentrovue
xdotool key n 9>&-
zv_program_ends
echo "persptools: all passed"
