#!/usr/bin/python3
"""Checks of the perspective marks test against numpy (the pinhole model and
OpenGL's frustum, the grid, tracker mark and path definitions, the colour
rules of the tracker marks):

  pix PPM X Y POSES FRAME W H TRACKERS OBJPATH COLOURS
      FRAME -1 is the free camera, else the camera locked at FRAME. In the
      screenshot, within 1 px of the numpy-projected pixels: grid crossings
      carry colour 3 (inner lines) or 5 (border and centre lines), the
      moving object's path vertices (colour 8 at its keys, the crosses of a seed-only path)
      colour 7 (a crossing's colour within 1 px of the crossing or of the
      lines of that colour through it, up to 4 px along them: a smooth line
      drawn across pixel columns or rows comes out dimmer where it runs
      between two of them, wherever the pane's size puts that), every
      visible tracker mark its rule colour at the centre of
      its V, and sampled pixels away from every mark colour 325 (none of them
      under the solid glyphs of the camera and the moving object, nor in the
      axis triad's corner, nor under the view label).
Prints "ok ..." or the first difference and exits 1.
"""
import importlib.util
import math
import os
import sys

import numpy as np

source = importlib.util.spec_from_file_location(
    "perspcamera_ref", os.path.join(os.path.dirname(os.path.abspath(__file__)), "perspcamera_ref.py"))
cam = importlib.util.module_from_spec(source)
sys.argv, saved = [sys.argv[0], "none"], sys.argv
try:
    source.loader.exec_module(cam)
except (KeyError, SystemExit, IndexError):
    pass
sys.argv = saved

W_GRID = 40.0          # the active camera's world size
MARK = 1.5             # the scene's tracker mark size
PREF_COLOUR = 0x818283


def colour_of(c):
    return np.array([c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF], int)


def near_colour(img, x, y, want, tol):
    """True when a pixel within 1 px of (x, y) matches want within tol."""
    box = img[y - 1:y + 2, x - 1:x + 2].astype(int)
    return bool((np.abs(box - want).max(axis=2) <= tol).any()), box


def near_line_colour(img, x, y, want, bg, cover=0.35, total=None):
    """Smooth lines blend over the background: True when a pixel within 1 px
    of (x, y) is want over bg at the coverage or more (grid colours 3 and 5
    are both grey: 0.35 of colour 5 is brighter than all of colour 3)."""
    box = img[y - 1:y + 2, x - 1:x + 2].astype(float).reshape(-1, 3)
    d = want - bg
    a = (box - bg) @ d / float(d @ d)
    off = np.abs(box - (bg + a[:, None] * d)).max(axis=1)
    good = (a <= 1.08) & (off <= 24)
    ok = bool((good & (a >= cover)).any())
    if total is not None:
        # A thin smooth line split between pixel rows: its coverage summed.
        ok = ok or float(a[good & (a > 0.05)].sum()) >= total
    return ok, box.reshape(3, 3, 3).astype(int)


def seg_dist(p, a, b):
    d = b - a
    L = float(d @ d)
    t = 0.0 if L == 0 else max(0.0, min(1.0, float((p - a) @ d) / L))
    return float(np.linalg.norm(p - (a + t * d)))


def seg_dists(S, A, B):
    """seg_dist of every point of S (N x 2) to every segment A[k]-B[k] (N x K)."""
    d = B - A
    L = (d * d).sum(axis=1)
    rel = S[:, None, :] - A[None, :, :]
    t = np.clip((rel * d[None]).sum(axis=2) / np.where(L == 0, 1, L), 0.0, 1.0) * (L != 0)
    return np.linalg.norm(rel - t[:, :, None] * d[None], axis=2)


def check(args):
    img = cam.read_ppm(args[0])
    X, Y, poses, frame = int(args[1]), int(args[2]), args[3], int(args[4])
    W, H = int(args[5]), int(args[6])
    fov, R, o = cam.camera_at(poses, frame)
    P, M = cam.matrices(fov, R, o, W, H, 1, 0, 0, 1)
    PM = P @ M
    colours = {int(a): int(b) for a, b in (l.split() for l in open(args[9]))}

    def clip(p):
        return PM @ np.array([p[0], p[1], p[2], 1.0])

    def screen(c):
        ndc = c[:3] / c[3]
        return np.array([(ndc[0] + 1) * W / 2 - 0.5, H - (ndc[1] + 1) * H / 2 - 0.5])

    def proj(p):
        c = clip(p)
        return None if c[3] <= cam.NEAR * 1.001 else screen(c)

    def proj_seg(a, b):
        ca, cb = clip(a), clip(b)
        n = cam.NEAR * 1.001
        if ca[3] <= n and cb[3] <= n:
            return None
        if ca[3] <= n:
            ca = ca + (cb - ca) * (n - ca[3]) / (cb[3] - ca[3])
        elif cb[3] <= n:
            cb = cb + (ca - cb) * (n - cb[3]) / (ca[3] - cb[3])
        return screen(ca), screen(cb)

    def inside(s, m=0):
        # Not under the view label in the upper left corner.
        if s is not None and s[0] < 180 + m and s[1] < 80 + m:
            return False
        return s is not None and m + 1 <= s[0] <= W - 2 - m and m + 1 <= s[1] <= H - 2 - m

    # Every mark as screen segments and triangles.
    segs = []
    s10 = W_GRID / 10
    for i in range(-10, 11):
        for a, b in (((i * s10, -W_GRID, 0), (i * s10, W_GRID, 0)), ((-W_GRID, i * s10, 0), (W_GRID, i * s10, 0))):
            s = proj_seg(np.array(a, float), np.array(b, float))
            if s:
                segs.append(s)
    objpath = [np.array([float(v) for v in l.split()[1:4]]) for l in open(args[8])]
    campath = [cam.camera_at(poses, f)[2] for f in range(200)] if frame < 0 else []
    paths = []
    for pts in (objpath, campath):
        for a, b in zip(pts, pts[1:]):
            s = proj_seg(a, b)
            if s:
                paths.append(s)
    # Key crosses of the seed-only object path (key size 0.4 along the view axes).
    for f in range(0, len(objpath), 25):
        k = objpath[f]
        for d in (0.4 * (R[0] + R[1]), 0.4 * (R[0] - R[1])):
            s = proj_seg(k + d, k - d)
            if s:
                paths.append(s)
    wedge = []
    if frame < 0:
        wf, wR, wo = cam.camera_at(poses, 0)
        t, asp = math.tan(wf / 2), 1.7777777777777777
        corners = []
        for d in ((-t, t / asp, -1), (-t, -t / asp, -1), (t, -t / asp, -1), (t, t / asp, -1)):
            d = np.array(d) / np.linalg.norm(d)
            corners.append(wo + 40 * (d @ wR))
        for i in range(4):
            for a, b in ((wo, corners[i]), (corners[i], corners[(i + 1) % 4])):
                s = proj_seg(a, b)
                if s:
                    wedge.append(s)
    Xv, Yv = R[0], R[1]
    # The solid glyphs of the shown objects at the view frame (camera size
    # 0.07, object size 0.02 of the world size): regions no other mark is
    # sampled in. The locked camera has none.
    shown = max(frame, 0)
    glyph_at = [(objpath[shown], 0.6 * 0.02 * W_GRID)]
    if frame < 0:
        glyph_at.append((cam.camera_at(poses, 0)[2], 0.8 * 0.07 * W_GRID))
    glyphs = []
    for g, rad in glyph_at:
        c, e = proj(g), proj(g + rad * Xv)
        if c is not None and e is not None:
            glyphs.append((c, float(np.linalg.norm(e - c))))

    def off_glyphs(s, pad):
        return all(np.linalg.norm(s - c) >= r + pad for c, r in glyphs)

    marks = []   # (centre pixel, radius, expected colour or None for seeds)
    for line in open(args[7]):
        v = line.split()
        p = np.array([float(x) for x in v[1:4]])
        own, zwt, exp, blip, sel, seed = (int(x) for x in v[4:10])
        q = np.array([float(x) for x in v[10:13]])
        if sel:
            want = colours[12]
        elif own != PREF_COLOUR:
            want = own
        elif zwt:
            want = colours[114]
        elif exp:
            want = colours[13] if blip < 0 else colours[115]
        else:
            want = colours[98]
        # The V faces the viewer: its depth is that of its tip. A seed mark
        # takes the tracker's colour.
        for base, tri in ((p, [p + MARK * Yv + 0.5 * MARK * Xv, p + MARK * Yv - 0.5 * MARK * Xv, p]),
                          (q, [q - 0.5 * MARK * Xv - MARK * Yv, q + 0.5 * MARK * Xv - MARK * Yv, q])):
            if base is q and not seed:
                continue
            pts = [proj(x) for x in tri]
            if all(x is not None for x in pts):
                c = sum(pts) / 3
                marks.append((c, max(np.linalg.norm(x - c) for x in pts), want if base is p else None,
                              clip(base)[3], pts))

    # The signed distances (pixels) of a point inside every mark's screen
    # triangle, from the triangles' edges.
    tri = np.array([m[4] for m in marks], float).reshape(-1, 3, 2)
    tri_u, tri_e = tri, np.roll(tri, -1, axis=1) - tri
    tri_area = (tri[:, 1, 0] - tri[:, 0, 0]) * (tri[:, 2, 1] - tri[:, 0, 1]) - \
        (tri[:, 1, 1] - tri[:, 0, 1]) * (tri[:, 2, 0] - tri[:, 0, 0])
    tri_sign = np.where(tri_area > 0, 1.0, -1.0)
    tri_len = np.hypot(tri_e[:, :, 0], tri_e[:, :, 1])
    depths = np.array([m[3] for m in marks], float)

    def inside_all(s):
        """How far s lies inside each mark's triangle (negative: outside; a
        flat triangle: -1e9)."""
        with np.errstate(divide="ignore", invalid="ignore"):
            d = tri_sign[:, None] * (tri_e[:, :, 0] * (s[1] - tri_u[:, :, 1]) - tri_e[:, :, 1] * (s[0] - tri_u[:, :, 0])) \
                / tri_len
        return np.where(tri_area == 0, -1e9, np.minimum(1e9, d.min(axis=1)))

    def front_mark(s, margin, within=None):
        """The nearest mark covering s, and whether no other mark within
        margin of s is as near (within: inside_all(s) when known)."""
        within = inside_all(s) if within is None else within
        cover = np.flatnonzero(within > -margin)
        if not len(cover):
            return None, True
        best = cover[np.argmin(depths[cover])]
        return marks[best], within[best] >= margin or len(cover) == 1

    mark_centres = np.array([m[0] for m in marks]).reshape(-1, 2)
    mark_radii = np.array([m[1] for m in marks])

    def ends(lists):
        return (np.array([a for a, _ in lists]).reshape(-1, 2), np.array([b for _, b in lists]).reshape(-1, 2))

    seg_ends = {(g, p): ends((segs if g else []) + (paths if p else []) + wedge) for g in (0, 1) for p in (0, 1)}

    def clear_all(S, pad, use_grid=True, use_paths=True, use_marks=True):
        """Which points of S (N x 2) lie pad pixels or more away from every
        glyph, mark (use_marks) and line (the grid's with use_grid, the
        paths' with use_paths, the wedge's always)."""
        ok = np.ones(len(S), bool)
        for c, r in glyphs:
            ok &= np.linalg.norm(S - c, axis=1) >= r + pad
        if use_marks and len(marks):
            near = np.linalg.norm(S[:, None, :] - mark_centres[None], axis=2) < mark_radii[None] + pad
            ok &= ~near.any(axis=1)
        A, B = seg_ends[(int(use_grid), int(use_paths))]
        if len(A):
            ok &= (seg_dists(S, A, B) >= pad).all(axis=1)
        return ok

    def clear_of(s, pad, use_grid=True, use_paths=True, use_marks=True):
        return bool(clear_all(np.asarray(s, float)[None], pad, use_grid, use_paths, use_marks)[0])

    # Grid crossings, well apart from their neighbours and from other marks.
    crossings = 0
    for i in range(-10, 11):
        for j in range(-10, 11):
            s = proj(np.array([i * s10, j * s10, 0.0]))
            if not inside(s, 2):
                continue
            near = [proj(np.array([(i + di) * s10, (j + dj) * s10, 0.0])) for di, dj in ((1, 0), (-1, 0), (0, 1), (0, -1))]
            if any(n is not None and np.linalg.norm(n - s) < 8 for n in near):
                continue
            if not clear_of(s, 6, use_grid=False):
                continue
            axis = i == 0 or j == 0 or abs(i) == 10 or abs(j) == 10
            want = colour_of(colours[5 if axis else 3])
            # The lines of the wanted colour through the crossing: i fixed runs
            # along y, j fixed along x.
            lines = [d for d, fixed in ((np.array([0.0, 0.25 * s10, 0.0]), i), (np.array([0.25 * s10, 0.0, 0.0]), j))
                     if not axis or fixed == 0 or abs(fixed) == 10]
            base = np.array([i * s10, j * s10, 0.0])
            spots = [s]
            for d in lines:
                a, b = proj(base - d), proj(base + d)
                if a is None or b is None or np.linalg.norm(b - a) < 1e-6:
                    continue
                u = (b - a) / np.linalg.norm(b - a)
                spots += [s + t * u for t in (-4, -3, -2, -1, 1, 2, 3, 4)]
            ok, box = False, None
            for spot in spots:
                px, py = int(round(spot[0])), int(round(spot[1]))
                found, seen = near_line_colour(img, X + px, Y + py, want, colour_of(colours[325]))
                if box is None:
                    box = seen
                if found:
                    ok = True
                    break
            if not ok:
                raise SystemExit("grid crossing (%d, %d) at (%.2f, %.2f): expected colour %s near it, found\n%s" %
                                 (i, j, s[0], s[1], want, box))
            crossings += 1
    # Path vertices.
    # (the camera's path, seen end-on from the free camera, is too thin to sample).
    vertices = 0
    for pts in (objpath,):
        for f in range(0, len(pts), 5):
            p = pts[f]
            s = proj(p)
            if not inside(s, 2) or not all(seg_dist(s, a, b) >= 4 for a, b in wedge) or not off_glyphs(s, 3):
                continue
            # Away from the path's own other parts.
            others = [proj(q) for g, q in enumerate(pts) if abs(g - f) > 12]
            if any(o is not None and np.linalg.norm(o - s) < 6 for o in others):
                continue
            depth = clip(p)[3]
            if ((inside_all(s) > -3) & (depths <= depth * 1.02)).any():
                continue
            # The object's seed path is keyed every 25 frames: a key cross in colour 8 there.
            key = pts is objpath and f % 25 == 0
            want = colour_of(colours[8 if key else 7])
            px, py = int(round(s[0])), int(round(s[1]))
            # Over the background, or over a grid line it passes in front of.
            ok, box = False, None
            for under in (325, 3, 5):
                if not ok:
                    ok, box = near_line_colour(img, X + px, Y + py, want, colour_of(colours[under]), 0.2, 0.25)
            if not ok:
                raise SystemExit("path vertex %s at (%.2f, %.2f): expected colour %s near it, found\n%s" %
                                 (p, s[0], s[1], want, box))
            vertices += 1
    # Tracker marks at the centre of their V.
    trackers = 0
    for k, m in enumerate(marks):
        c, r, want, depth = m[:4]
        if want is None or r < 3 or not inside(c, 2):
            continue
        px, py = int(round(c[0])), int(round(c[1]))
        s = np.array([px, py], float)
        within = inside_all(s)
        best, sure = front_mark(s, 2, within)
        if best is not m or not sure or within[k] < 2:
            continue
        nearer = (np.arange(len(marks)) != k) & (depths < depth * 1.02) & (within > -2)
        if nearer.any() or not all(seg_dist(s, a, b) >= 3 for a, b in paths + wedge) or not off_glyphs(s, 3):
            continue
        ok, box = near_colour(img, X + px, Y + py, colour_of(want), 8)
        if not ok:
            raise SystemExit("tracker mark at (%.2f, %.2f): expected colour %s near it, found\n%s" %
                             (c[0], c[1], colour_of(want), box))
        trackers += 1
    # Empty pixels.
    bg = colour_of(colours[325])
    gy, gx = (a.ravel() for a in np.mgrid[4:H - 4:23, 4:W - 4:29])
    # Not in the triad's corner nor under the label.
    keep = clear_all(np.stack([gx, gy], axis=1).astype(float), 6) & ~((gx < 70) & (gy > H - 70)) & \
        ~((gx < 180) & (gy < 80))
    gx, gy = gx[keep], gy[keep]
    got = img[Y + gy, X + gx].astype(int)
    bad = np.flatnonzero(np.abs(got - bg).max(axis=1) > 4)
    if len(bad):
        k = bad[0]
        raise SystemExit("empty pixel (%d, %d) is %s, expected %s" % (gx[k], gy[k], got[k], bg))
    empty = len(gx)
    if crossings < 10 or trackers < 10 or vertices < 3 or empty < 20:
        raise SystemExit("too few checks: %d crossings, %d trackers, %d path vertices, %d empty pixels" %
                         (crossings, trackers, vertices, empty))
    print("ok %d grid crossings, %d tracker marks, %d path vertices, %d empty pixels" %
          (crossings, trackers, vertices, empty))


if __name__ == "__main__":
    {"pix": check}[sys.argv[1]](sys.argv[2:])
