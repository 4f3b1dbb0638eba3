#!/usr/bin/python3
"""Checks of the GeoHTrack panel test against numpy: OpenGL's projection of
the matrices the perspective view loaded (perspgl.txt) applied to the
grid's world vertices and the bones' segments (zvgeohpanel points).

  geohpanel_ref.py dots PPM X Y W H GLDUMP POINTS
    each vertex dot, at its projected pixel (within 1 px), carries its
    colour from the joints' weights within 3 levels: the root's blue on the
    lower half, the child's red on the upper half, red plus half the
    grandchild's green on the top row, vertex 0 (not tracked) blue at 35 %.
  geohpanel_ref.py bones PPM X Y W H GLDUMP POINTS OBJ RRGGBB
    at 20 %, 50 % and 80 % of each of OBJ's projected bone segments a line
    of colour RRGGBB crosses within 1 px: the view smooths its lines, so a
    line between pixel centres shares its colour with the grey beside it;
    the shares across the line must add up to one line, their centre is
    where it is
  geohpanel_ref.py ramp PPM X Y W H GLDUMP POINTS WEIGHTS RGB
    with the layer isolated, each vertex dot at its projected pixel carries
    the current joint's weight ramp (WEIGHTS: zvgeohpanel weights) within 3
    levels: RGB 1 the colour table (1: red; 0.75-1 red to orange; 0.5-0.75
    green to orange; 0.25-0.5 cyan to green; below blue to cyan), vertices
    off the joint's list (0, 0, 0.5); RGB 0 grey w, off the list black
  geohpanel_ref.py blend PPM OPAQUE X Y W H GLDUMP POINTS
    the grid at opacity 0.5 (PPM) against the same view at opacity 1
    (OPAQUE): at the middle of each upper-half face, where the opaque
    picture is flat and the background beside the grid on that row is one
    colour B, each channel is (128 L + 127 B) / 255 within 2 levels (alpha
    128 over B); prints the alpha the green channels give
  geohpanel_ref.py facepoint X Y W H GLDUMP POINTS
    prints the middle of the grid's lower left face on the screen
  geohpanel_ref.py marks PPM L T R B
    prints 1 or 0 for each of the five items of the pop-up menu in that
    screen rectangle: whether a check mark darkens its left margin
  geohpanel_ref.py changed PPM BEFORE X Y L T R B
    prints the share (per cent) of the view's rectangle L T R B (the view
    at X Y) that differs from the screenshot BEFORE
  geohpanel_ref.py bonepoint X Y W H GLDUMP POINTS OBJ
    prints the middle of OBJ's segment farthest on the screen from the
    other objects' segments
Prints "ok ..." or the first difference and exits 1.
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from ppm import read_ppm_image as read_ppm  # noqa: E402


def read_dump(path):
    d = {}
    for line in open(path).read().split("\n"):
        w = line.split()
        if not w:
            continue
        if w[0] == "setup" and "viewport" not in d:
            i = w.index("viewport")
            d["viewport"] = [int(x) for x in w[i + 1:i + 5]]
            i = w.index("size")
            d["size"] = (int(w[i + 1]), int(w[i + 2]))
        elif w[0] in ("P", "M") and w[0] not in d:
            d[w[0]] = np.array([float(x) for x in w[1:17]]).reshape(4, 4).T
    return d


def read_points(path):
    verts, bones = [], {}
    for line in open(path).read().split("\n"):
        w = line.split()
        if not w:
            continue
        if w[0] == "v":
            verts.append([float(x) for x in w[1:4]])
        elif w[0] == "bone":
            bones.setdefault(w[1], []).append([float(x) for x in w[2:8]])
    return np.array(verts), {k: np.array(v) for k, v in bones.items()}


def screen(d, p, ox, oy):
    """Screen pixel coordinates (x right, y down) of world points p."""
    e = np.hstack([p, np.ones((len(p), 1))]) @ d["M"].T
    c = e @ d["P"].T
    n = c[:, :3] / c[:, 3:4]
    vp = d["viewport"]
    h = d["size"][1]
    x = vp[0] + (n[:, 0] + 1) / 2 * vp[2]
    y = vp[1] + (n[:, 1] + 1) / 2 * vp[3]
    return np.stack([ox + x - 0.5, oy + (h - y) - 0.5], 1)


def near(img, x, y, want, reach=1, tol=3):
    xi, yi = int(round(x)), int(round(y))
    patch = img[yi - reach:yi + reach + 1, xi - reach:xi + reach + 1]
    return bool((np.abs(patch - np.array(want)).max(axis=2) <= tol).any())


def line_at(img, p, across_x, want, slant=1.0, reach=3):
    """Offset (px) of a smoothed line of colour want from point p, measured
    across it (along x when across_x, else along y): each pixel's share of the
    line's colour over the grey around it (the run's median), over the run of
    pixels nearest p that carry some; None when the shares do not add up to
    one line (0.7 to 1.4 of its width along the run, slant: 1 / the sine of
    the angle between the line and the run), the offset is across the line."""
    xi, yi = int(round(p[0])), int(round(p[1]))
    offs = np.arange(-reach, reach + 1)
    run = np.array([img[yi, xi + o] if across_x else img[yi + o, xi] for o in offs], float)
    bg = np.median(run, axis=0)
    span = np.array(want, float) - bg
    share = np.clip((run - bg) @ span / (span @ span), 0, 1)
    lit = np.flatnonzero(share > 0.1)
    if not len(lit):
        return None
    k = lit[np.abs(offs[lit]).argmin()]
    lo, hi = k, k
    while lo > 0 and share[lo - 1] > 0.1:
        lo -= 1
    while hi < len(offs) - 1 and share[hi + 1] > 0.1:
        hi += 1
    block, at = share[lo:hi + 1], offs[lo:hi + 1]
    if not 0.7 * slant <= block.sum() <= 1.4 * slant:
        return None
    exact = (p[0] - xi) if across_x else (p[1] - yi)
    return ((block * at).sum() / block.sum() - exact) / slant


def others_near(d, bones, obj, x, y):
    """Screen points along the other objects' segments."""
    pts = []
    for name, segs in bones.items():
        if name == obj:
            continue
        for seg in segs:
            s = screen(d, np.array([seg[:3], seg[3:]]), x, y)
            pts += [s[0] + t * (s[1] - s[0]) for t in np.linspace(0, 1, 60)]
    return np.array(pts).reshape(-1, 2)


def crowded(d, own, seg, others, p, x, y):
    """Whether another line than seg passes within 4 px of the point p."""
    pts = [others] if len(others) else []
    for o in own:
        if o is seg or np.array_equal(o, seg):
            continue
        s = screen(d, np.array([o[:3], o[3:]]), x, y)
        if np.hypot(*(s[1] - s[0])) > 0 and np.allclose(np.cross(s[1] - s[0], p - s[0]) / np.hypot(*(s[1] - s[0])), 0, atol=0.5):
            continue  # the same line on the screen (the glyph's edges in the view's direction)
        pts.append(np.array([s[0] + t * (s[1] - s[0]) for t in np.linspace(0, 1, 60)]))
    if not pts:
        return False
    allp = np.vstack(pts)
    return bool((np.hypot(*(allp - p).T) < 4).any())


def want_colour(v, n=6):
    if v == 0:
        return (0, 0, round(255 * 0.35))
    if v >= n * (n - 1):
        return (255, 128, 0)
    if v >= n * n // 2:
        return (255, 0, 0)
    return (0, 0, 255)


def ramp_colour(w, rgb):
    if not rgb:
        c = (w, w, w)
    elif w >= 1:
        c = (1, 0, 0)
    elif w >= 0.75:
        c = (0.8, 0.7 * (1 - 4 * (w - 0.75)), 0)
    elif w >= 0.5:
        c = (0.8 * 4 * (w - 0.5), 0.7, 0)
    elif w >= 0.25:
        c = (0, 0.7, 0.8 * (1 - 4 * (w - 0.25)))
    else:
        c = (0, 0.7 * 4 * w, 0.8)
    return tuple(int(round(255 * min(max(x, 0.0), 1.0))) for x in c)


def read_weights(path):
    lines = open(path).read().split("\n")[1:]  # after the map's name and channel
    return {int(w[0]): float(w[1]) for w in (line.split() for line in lines) if len(w) == 2}


def main():
    mode = sys.argv[1]
    if mode == "facepoint":
        x, y = int(sys.argv[2]), int(sys.argv[3])
        verts, _ = read_points(sys.argv[7])
        s = screen(read_dump(sys.argv[6]), verts[[0, 1, 7]], x, y).mean(axis=0)
        print(int(round(s[0])), int(round(s[1])))
        return 0
    if mode == "bonepoint":
        x, y = int(sys.argv[2]), int(sys.argv[3])
        d = read_dump(sys.argv[6])
        _, bones = read_points(sys.argv[7])
        others = others_near(d, bones, sys.argv[8], x, y)
        # The middle of this object's segment farthest from them.
        best, at = -1.0, None
        for seg in bones[sys.argv[8]]:
            s = screen(d, np.array([seg[:3], seg[3:]]), x, y)
            m = (s[0] + s[1]) / 2
            gap = np.hypot(*(others - m).T).min() if len(others) else 1e9
            if gap > best:
                best, at = gap, m
        print(int(round(at[0])), int(round(at[1])))
        return 0
    img = read_ppm(sys.argv[2])
    if mode == "marks":
        # The check marks of a pop-up menu of five items within l t r b: a
        # mark darkens its item's left margin against the item's right end.
        l, t, r, b = map(int, sys.argv[3:7])
        inner_t, inner_b = t + 3, b - 3
        marks = []
        for i in range(5):
            y0 = inner_t + (inner_b - inner_t) * i // 5 + 2
            y1 = inner_t + (inner_b - inner_t) * (i + 1) // 5 - 2
            band = img[y0:y1, l + 3:l + 16]
            bg = np.median(img[y0:y1, r - 12:r - 4].reshape(-1, 3), axis=0)
            marks.append(1 if (np.abs(band - bg).max(axis=2) > 60).sum() >= 6 else 0)
        print(" ".join(map(str, marks)))
        return 0
    if mode == "changed":
        # The share (per cent) of pixels of view rectangle l t r b (view X Y)
        # that differ from the screenshot BEFORE by more than 8 levels.
        before = read_ppm(sys.argv[3])
        x, y, l, t, r, b = map(int, sys.argv[4:10])
        A, B = before[y + t:y + b, x + l:x + r], img[y + t:y + b, x + l:x + r]
        print(int(100 * (np.abs(A - B).max(axis=2) > 8).mean()) if A.size else 0)
        return 0
    if mode == "blend":
        opaque = read_ppm(sys.argv[3])
        x, y = int(sys.argv[4]), int(sys.argv[5])
        d = read_dump(sys.argv[8])
        verts, _ = read_points(sys.argv[9])
        s = screen(d, verts, x, y)
        n = 6
        left = int(np.floor(s[:, 0].min()))
        alphas, checked = [], 0
        for j in range(n // 2, n - 1):
            for i in range(n - 1):
                a = j * n + i
                for tri in ((a, a + 1, a + n + 1), (a, a + n + 1, a + n)):
                    cx, cy = (int(round(c)) for c in s[list(tri)].mean(axis=0))
                    patch = opaque[cy - 1:cy + 2, cx - 1:cx + 2].reshape(-1, 3)
                    if np.ptp(patch, axis=0).max() > 2:
                        continue  # a line or a dot in the opaque picture
                    row = img[cy, left - 40:left - 10]
                    if np.ptp(row, axis=0).max() > 2 or np.abs(opaque[cy, left - 40:left - 10] - row).max() > 0:
                        continue  # no single background colour on this row
                    L, B, P = opaque[cy, cx], np.median(row, axis=0), img[cy, cx]
                    want = (128 * L + 127 * B) / 255
                    if np.abs(P - want).max() > 2:
                        print("face %s at %d %d: %s, want %s (opaque %s over %s)" % (tri, cx, cy, P, want.round(1), L, B))
                        return 1
                    checked += 1
                    if abs(L[1] - B[1]) >= 60:
                        alphas.append(255 * (P[1] - B[1]) / (L[1] - B[1]))
        if checked < 6 or not alphas:
            print("only %d faces to check the blend at" % checked)
            return 1
        print("ok: %d faces blended at alpha 128 within 2 levels; green gives alpha %.1f (min %.1f, max %.1f)" %
              (checked, np.median(alphas), min(alphas), max(alphas)))
        return 0
    x, y = int(sys.argv[3]), int(sys.argv[4])
    d = read_dump(sys.argv[7])
    verts, bones = read_points(sys.argv[8])
    if mode == "dots":
        s = screen(d, verts, x, y)
        for v, (sx, sy) in enumerate(s):
            if not near(img, sx, sy, want_colour(v)):
                print("vertex %d at %.1f %.1f: no %s within 1 px, %s there" % (v, sx, sy, want_colour(v),
                                                                                img[int(round(sy)), int(round(sx))]))
                return 1
        print("ok: %d vertex dots in their colours at their projected pixels" % len(s))
        return 0
    if mode == "ramp":
        weights, rgb = read_weights(sys.argv[9]), sys.argv[10] == "1"
        base = (0, 0, 128) if rgb else (0, 0, 0)
        s = screen(d, verts, x, y)
        seen = {}
        for v, (sx, sy) in enumerate(s):
            want = ramp_colour(weights[v], rgb) if v in weights else base
            if not near(img, sx, sy, want):
                print("vertex %d (weight %s) at %.1f %.1f: no %s within 1 px, %s there" %
                      (v, weights.get(v, "none"), sx, sy, want, img[int(round(sy)), int(round(sx))]))
                return 1
            seen.setdefault(want, []).append(round(weights.get(v, -1), 4))
        print("ok: %d vertex dots in the weight ramp at their projected pixels: %s" %
              (len(s), "; ".join("%s for %s" % (k, sorted(set(v))) for k, v in seen.items())))
        return 0
    if mode == "bones":
        obj, hexc = sys.argv[9], sys.argv[10]
        want = tuple(int(hexc[i:i + 2], 16) for i in (0, 2, 4))
        n, worst = 0, 0.0
        others = others_near(d, bones, obj, x, y)
        own = bones.get(obj, [])
        for seg in own:
            s = screen(d, np.array([seg[:3], seg[3:]]), x, y)
            if np.hypot(*(s[1] - s[0])) < 8:
                continue  # too short to sample apart from its ends
            dx, dy = s[1] - s[0]
            for t in (0.2, 0.5, 0.8):
                p = s[0] + t * (s[1] - s[0])
                if crowded(d, own, seg, others, p, x, y):
                    continue  # another line passes within 4 px there
                across_x = abs(dx) < abs(dy)
                slant = np.hypot(dx, dy) / (abs(dy) if across_x else abs(dx))
                at = line_at(img, p, across_x, want, slant)
                if at is None or abs(at) > 1:
                    print("%s's bone edge at %.1f %.1f: the line in %s is %s px away" % (obj, p[0], p[1], want, at))
                    return 1
                worst = max(worst, abs(at))
                n += 1
        if n < 6:
            print("only %d points on %s's bone edges" % (n, obj))
            return 1
        print("ok: %d points on %s's projected bone edges in %s, the lines within %.2f px" % (n, obj, hexc, worst))
        return 0
    print("unknown mode " + mode)
    return 1


if __name__ == "__main__":
    sys.exit(main())
