"""The OpenGL viewport test's numpy side: every expected pixel is computed
here from the items file, the view kind and the client size.

  vptgl_ref.py grid PPM PX PY W H ITEMS         minor and major grid columns and rows, the axis lines
  vptgl_ref.py triad PPM PX PY W H KIND         the axis triad's arms (or the end-on letter) of a view
  vptgl_ref.py icon PPM PX PY W H ITEMS [KIND]  the camera icon's body edges at 7 % of the width
  vptgl_ref.py selected PPM PX PY W H ITEMS     the selected tracker's X over the overlapping one
  vptgl_ref.py label PPM PX PY W H              label pixels at the lower right
  vptgl_ref.py path PPM PX PY W H ITEMS MODE    the moving object's path and its child's, by path mode
  vptgl_ref.py bone PPM PX PY W H ITEMS         prints the client point of the bone's middle corner

The first paint of the Top view fills the client with the box of the shown
items: centre the box's middle, zoom 0.9 / max(dx / W, dy / H); a point maps
to W // 2 + rint((u - cx) * zoom), H // 2 + rint((cy - v) * zoom). The minor
spacing is the smallest power of ten not below 10 / zoom (float32 steps).
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from ppm import read_ppm_image  # noqa: E402

BG, MINOR, MAJOR, AXES, LABEL = (64, 64, 64), (96, 96, 96), (128, 128, 128), (192, 192, 192), (240, 240, 240)
SEL_TRACKER = (200, 0, 0)
PATH = (0, 0, 224)  # "Persp Camera/Object Paths"
EXTENT = ("camera", "tracker", "extra", "bone", "child")
# The view kinds' rows: images of the world X, Y and Z.
VIEWS = {
    1: ("Top", [(1, 0, 0), (0, 1, 0), (0, 0, 1)]),
    2: ("Bottom", [(1, 0, 0), (0, -1, 0), (0, 0, -1)]),
    3: ("Left", [(0, 0, -1), (-1, 0, 0), (0, 1, 0)]),
    4: ("Right", [(0, 0, 1), (1, 0, 0), (0, 1, 0)]),
    5: ("Front", [(1, 0, 0), (0, 0, -1), (0, 1, 0)]),
    6: ("Back", [(-1, 0, 0), (0, 0, 1), (0, 1, 0)]),
}


read_ppm = read_ppm_image


def items(path):
    out = []
    for line in open(path):
        f = line.split()
        c = int(f[4])
        out.append((f[0], np.array([float(v) for v in f[1:4]]), (c & 255, (c >> 8) & 255, (c >> 16) & 255)))
    return out


def view(p, kind):
    """View coordinates of a world point: x, y, z of p * V (V's rows the images of the world axes)."""
    return np.asarray(p, float) @ np.array(VIEWS[kind][1], float)


def fit(its, w, h, kind=1):
    pts = np.array([view(it[1], kind)[:2] for it in its if it[0] in EXTENT])
    lo, hi = pts.min(0), pts.max(0)
    c = (lo + hi) / 2
    t = max((hi[0] - lo[0]) / w, (hi[1] - lo[1]) / h)
    return c[0], c[1], 0.9 / t


def pix(p, w, h, cx, cy, zoom):
    return w // 2 + int(np.rint((p[0] - cx) * zoom)), h // 2 + int(np.rint((cy - p[1]) * zoom))


def spacing(zoom):
    want = np.float32(10.0 / zoom)
    g = np.float32(1.0)
    if want > 1:
        while g < want:
            g = np.float32(g * np.float32(10))
    else:
        while np.float32(g * np.float32(0.1)) >= want:
            g = np.float32(g * np.float32(0.1))
    return float(g)


def lines(step, centre, zoom, half, limit, flip):
    k = np.arange(-20000, 20001)
    v = k * step
    p = half + np.rint(((centre - v) if flip else (v - centre)) * zoom).astype(np.int64)
    return sorted(set(int(x) for x in p[(p >= 0) & (p < limit)]))


def near(a, b, tol=2):
    return all(abs(int(x) - int(y)) <= tol for x, y in zip(a, b))


def main():
    cmd, ppm = sys.argv[1], sys.argv[2]
    px, py, w, h = map(int, sys.argv[3:7])
    img = read_ppm(ppm)
    at = lambda x, y: tuple(img[py + y, px + x])
    bad = []
    if cmd == "grid":
        its = items(sys.argv[7])
        cx, cy, zoom = fit(its, w, h)
        g = spacing(zoom)
        minx, miny = lines(g, cx, zoom, w // 2, w, False), lines(g, cy, zoom, h // 2, h, True)
        majx, majy = lines(10 * g, cx, zoom, w // 2, w, False), lines(10 * g, cy, zoom, h // 2, h, True)
        ax, ay = w // 2 + int(np.rint(-cx * zoom)), h // 2 + int(np.rint(cy * zoom))
        def want(p, major, axis):
            return AXES if p == axis else MAJOR if p in major else MINOR
        # Sample rows and columns away from every horizontal or vertical line and item.
        rows = [y for y in range(20, h - 40) if all(abs(y - m) > 2 for m in miny)]
        cols = [x for x in range(60, w - 20) if all(abs(x - m) > 2 for m in minx)]
        n = 0
        for x in minx:
            if x < 2 or x > w - 3:
                continue
            votes = [c for c in (at(x, y) for y in rows[::7]) if c[0] == c[1] == c[2]]  # items are coloured
            good = sum(near(c, want(x, majx, ax)) for c in votes)
            n += 1
            if good < 0.8 * len(votes):
                bad.append("column %d: %s wanted %s" % (x, votes[:3], want(x, majx, ax)))
        for y in miny:
            if y < 2 or y > h - 3:
                continue
            votes = [c for c in (at(x, y) for x in cols[::7]) if c[0] == c[1] == c[2]]
            good = sum(near(c, want(y, majy, ay)) for c in votes)
            n += 1
            if good < 0.8 * len(votes):
                bad.append("row %d: %s wanted %s" % (y, votes[:3], want(y, majy, ay)))
        # Between lines: the background.
        mids = [(a + b) // 2 for a, b in zip(minx, minx[1:])]
        bgs = [at(x, y) for x in mids[1:-1] for y in rows[::11]]
        if sum(near(c, BG) for c in bgs) < 0.8 * len(bgs):
            bad.append("between the lines: not the background")
        print("grid: zoom %.6g spacing %g / %g, %d minor columns, %d minor rows, majors at x %s y %s, axes x %d y %d, %d lines checked"
              % (zoom, g, 10 * g, len(minx), len(miny), majx, majy, ax, ay, n))
    elif cmd == "triad":
        kind = int(sys.argv[7])
        rows = VIEWS[kind][1]
        L, ox, oy = 28, 14, h - 14
        arms = [(int(np.rint(L * r[0])), -int(np.rint(L * r[1])), L * r[2] >= 0) for r in rows]
        if any(a[0] < 0 for a in arms):
            ox += L
        if any(a[1] > 0 for a in arms):
            oy -= L
        colours = [(255, 0, 0), (0, 255, 0), (0, 0, 255)]
        desc = []
        for i, (dx, dy, toward) in enumerate(arms):
            c = colours[i]
            if dx or dy:
                # Three quarters along the arm.
                x, y = ox + (3 * dx) // 4, oy + (3 * dy) // 4
                got = [at(x + ex, y + ey) for ex in (-1, 0, 1) for ey in (-1, 0, 1)]
                if not any(near(g, c, 40) for g in got):
                    bad.append("axis %d arm at %d,%d: %s" % (i, x, y, got[4]))
                desc.append("%s arm (%d,%d)" % ("XYZ"[i], dx, dy))
            else:
                # The letter and 't' or 'a' right of the origin, above its row.
                box = [at(x, y) for x in range(ox + 4, ox + 24) for y in range(oy - 12, oy + 1)]
                if not any(near(g, c, 60) for g in box):
                    bad.append("axis %d: no end-on letter right of %d,%d" % (i, ox, oy))
                desc.append("%s%s end-on" % ("XYZ"[i], "t" if toward else "a"))
        print("triad %s: origin (%d, %d), %s" % (VIEWS[kind][0], ox, oy, ", ".join(desc)))
    elif cmd == "icon":
        its = items(sys.argv[7])
        kind = int(sys.argv[8]) if len(sys.argv) > 8 else 1
        cx, cy, zoom = fit(its, w, h, kind)
        cam = [it for it in its if it[0] == "camera"][0]
        x, y = pix(view(cam[1], kind), w, h, cx, cy, zoom)
        # The body's sides at x = +-0.25 of the icon size 0.07 W, 3 rows above
        # the camera's origin (inside the body in the Top and Front views).
        half = 0.25 * 0.07 * w
        found = []
        for sx in (-1, 1):
            ex = x + sx * half
            cands = [(xx, at(xx, y - 3)) for xx in range(int(np.floor(ex)) - 1, int(np.ceil(ex)) + 2)]
            hit = [xx for xx, c in cands if near(c, cam[2], 40) or near(c, (255, 0, 0), 40)]
            if not hit:
                bad.append("no icon edge near column %.2f: %s" % (ex, cands))
            else:
                found.append(hit[0])
        if len(found) == 2:
            print("icon: zoom %.6g, body %d px wide at columns %s (numpy: %.2f = 0.5 x 7 %% of W %d)"
                  % (zoom, found[1] - found[0], found, 2 * half, w))
    elif cmd == "selected":
        its = items(sys.argv[7])
        cx, cy, zoom = fit([it for it in its if it[0] != "overlap"], w, h)
        t0 = [it for it in its if it[0] == "tracker"][0]
        x, y = pix(t0[1], w, h, cx, cy, zoom)
        # The X's four arms three pixels out, each within a pixel, in the
        # selected colour; none of the tracker below it shows.
        arms = [(x + dx, y + dy) for dx in (-3, 3) for dy in (-3, 3)]
        for ax_, ay_ in arms:
            got = [at(ax_ + ex, ay_ + ey) for ex in (-1, 0, 1) for ey in (-1, 0, 1)]
            if not any(near(g, SEL_TRACKER, 30) for g in got):
                bad.append("no selected arm near %d,%d" % (ax_, ay_))
        under = [(xx, yy) for xx in range(x - 5, x + 6) for yy in range(y - 5, y + 5) if near(at(xx, yy), (0, 255, 0), 40)]
        if under:
            bad.append("the unselected tracker shows over the selected one at %s" % under[:4])
        print("selected: the X at %d,%d in %s on all four arms, no pixel of the later unselected tracker" % (x, y, SEL_TRACKER))
    elif cmd == "path":
        # MODE 2: the current moving object's path only; 3: its child's too.
        its = items(sys.argv[7])
        mode = int(sys.argv[8])
        cx, cy, zoom = fit([it for it in its if it[0] in EXTENT], w, h)
        desc = []
        for kind, shown in (("path", True), ("kidpath", mode == 3)):
            pts = [it[1] for it in its if it[0] in ((kind, kind + "key") if kind == "path" else (kind,))]
            mids = []
            for a, b in zip(pts[3:-2], pts[4:-1]):
                x, y = pix((a + b) / 2, w, h, cx, cy, zoom)
                near_path = any(near(at(x + ex, y + ey), PATH, 30) for ex in (-1, 0, 1) for ey in (-1, 0, 1))
                mids.append(near_path)
            if shown and not all(mids):
                bad.append("%s not drawn at its midpoints: %s" % (kind, mids))
            if not shown and any(mids):
                bad.append("%s drawn in mode %d" % (kind, mode))
            desc.append("%s %s at %d midpoints" % (kind, "drawn" if shown else "absent", len(mids)))
        print("path mode %d: %s" % (mode, ", ".join(desc)))
    elif cmd == "bone":
        # The client point of the bone's middle: a click there makes the moving object current.
        its = items(sys.argv[7])
        cx, cy, zoom = fit(its, w, h)
        b = [it[1] for it in its if it[0] == "bone"][0]
        c = [it[1] for it in its if it[0] == "child"][0]
        print(*pix((b + c) / 2, w, h, cx, cy, zoom))
        return
    elif cmd == "label":
        box = [at(x, y) for x in range(w - 80, w - 3) for y in range(h - 20, h - 3)]
        n = sum(near(g, LABEL, 30) for g in box)
        if n < 4:
            bad.append("no spacing label at the lower right")
        print("label: %d label pixels at the lower right" % n)
    for b in bad:
        print("BAD", b)
    sys.exit(1 if bad else 0)


main()
