#!/usr/bin/python3
"""Checks of the perspective shadow test against numpy: the box's shadow
polygon (its corners slid along the first shown light onto z = 0, their
convex hull) projected through the matrices the view loaded (perspgl.txt),
compared between a screenshot with shadows and one without.

  pershadow_ref.py shadow LEVEL ON OFF X Y W H GLDUMP MESHES
      pixels at least 3 px inside the polygon (and 3 px off the box itself)
      carry the blend of the scene's shadow colour at LEVEL over the pixel
      without shadows within 3 levels; pixels 3 px or more outside it are
      unchanged within 3 levels
  pershadow_ref.py same ON OFF X Y W H
      no pixel of the pane differs by more than 3 levels
  pershadow_ref.py darker ON OFF X Y W H
      some pixels of the pane are darker with shadows
Prints "ok ..." or the first difference and exits 1.
"""
import sys

import numpy as np


def fail(msg):
    print("pershadow_ref: " + msg)
    sys.exit(1)


def read_ppm(path):
    data = open(path, "rb").read()
    parts, i = [], 0
    while len(parts) < 4:
        while data[i:i + 1].isspace():
            i += 1
        j = i
        while not data[j:j + 1].isspace():
            j += 1
        parts.append(data[i:j])
        i = j
    w, h = int(parts[1]), int(parts[2])
    return np.frombuffer(data[i + 1:i + 1 + w * h * 3], np.uint8).reshape(h, w, 3).astype(float)


def read_dump(path):
    d = {}
    for l in open(path).read().split("\n"):
        w = l.split()
        if not w:
            continue
        if w[0] == "setup":
            i = w.index("viewport")
            d["viewport"] = [int(x) for x in w[i + 1:i + 5]]
        elif w[0] == "P":
            d["P"] = np.array([float(x) for x in w[1:17]]).reshape(4, 4).T
        elif w[0] == "M":
            d["M"] = np.array([float(x) for x in w[1:17]]).reshape(4, 4).T
    return d


def read_meshes(path):
    lines = open(path).read().split("\n")
    meshes, lights, colour, i = {}, [], 0, 0
    while i < len(lines):
        w = lines[i].split()
        if w and w[0] == "mesh":
            nv = int(w[5])
            v = np.array([[float(x) for x in lines[i + 1 + k].split()] for k in range(nv)])
            meshes[w[2]] = dict(row=int(w[1]), bits=int(w[3]), level=float(w[4]), v=v)
            i += 1 + nv
            continue
        if w and w[0] == "light":
            lights.append((int(w[1]), int(w[2]), np.array([float(x) for x in w[3:6]])))
        if w and w[0] == "shadowcolor":
            colour = int(w[1])
        i += 1
    return meshes, lights, colour


def screen(d, h, p):
    e = np.hstack([p, np.ones((len(p), 1))]) @ d["M"].T
    c = e @ d["P"].T
    n = c[:, :3] / c[:, 3:4]
    vp = d["viewport"]
    x = vp[0] + (n[:, 0] + 1) / 2 * vp[2]
    y = vp[1] + (n[:, 1] + 1) / 2 * vp[3]
    return np.stack([x, h - y], 1)


def hull(p):
    p = sorted(map(tuple, p))
    def cross(o, a, b):
        return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0])
    lo, hi = [], []
    for q in p:
        while len(lo) >= 2 and cross(lo[-2], lo[-1], q) <= 0:
            lo.pop()
        lo.append(q)
    for q in reversed(p):
        while len(hi) >= 2 and cross(hi[-2], hi[-1], q) <= 0:
            hi.pop()
        hi.append(q)
    return np.array(lo[:-1] + hi[:-1])


def inside_distance(poly, pts):
    """Signed distance of each point to a convex polygon, positive inside."""
    n = len(poly)
    area = sum(poly[k][0] * poly[(k + 1) % n][1] - poly[(k + 1) % n][0] * poly[k][1] for k in range(n))
    s = 1 if area > 0 else -1
    best = np.full(len(pts), np.inf)
    for k in range(n):
        a, b = poly[k], poly[(k + 1) % n]
        e = b - a
        nrm = s * np.array([-e[1], e[0]]) / np.linalg.norm(e)
        best = np.minimum(best, (pts - a) @ nrm)
    return best


def pane(img, x, y, w, h):
    return img[y:y + h, x:x + w]


def main():
    mode = sys.argv[1]
    if mode in ("same", "darker"):
        on, off = read_ppm(sys.argv[2]), read_ppm(sys.argv[3])
        x, y, w, h = map(int, sys.argv[4:8])
        a, b = pane(on, x, y, w, h), pane(off, x, y, w, h)
        diff = np.abs(a - b).max()
        if mode == "same":
            if diff > 3:
                fail("the pane differs by %d levels with shadows" % diff)
            print("ok: the pane is unchanged by shadows (largest difference %d)" % diff)
        else:
            n = int(((a.sum(2) + 6) < b.sum(2)).sum())
            if n < 200:
                fail("only %d pixels darker with shadows" % n)
            print("ok: %d pixels darker with shadows" % n)
        return
    level = float(sys.argv[2])
    on, off = read_ppm(sys.argv[3]), read_ppm(sys.argv[4])
    X, Y, W, H = map(int, sys.argv[5:9])
    d = read_dump(sys.argv[9])
    meshes, lights, colour = read_meshes(sys.argv[10])
    shown = [l for l in lights if l[1]]
    kind, _, pos = shown[0]
    box = meshes["Box"]["v"]
    if kind == 1:
        dirn = -pos / np.linalg.norm(pos)
        flat = box - (box[:, 2:3] / dirn[2]) * dirn
    else:
        t = pos[2] / (pos[2] - box[:, 2:3])
        flat = pos + t * (box - pos)
    flat[:, 2] = 0
    poly = hull(screen(d, H, flat))
    boxpoly = hull(screen(d, H, box))
    yy, xx = np.mgrid[0:H, 0:W]
    pts = np.stack([xx.ravel() + 0.5, yy.ravel() + 0.5], 1)
    din = inside_distance(poly, pts)
    dbox = inside_distance(boxpoly, pts)
    a = pane(on, X, Y, W, H).reshape(-1, 3)
    b2 = pane(off, X, Y, W, H)
    b = b2.reshape(-1, 3)
    # Only where the picture without shadows is flat around the pixel: lines
    # and edges drawn over the shadow (overlay guides) are not the shadow's.
    flat = np.ones(b2.shape[:2], bool)
    for dy in (-1, 0, 1):
        for dx in (-1, 0, 1):
            flat &= np.abs(np.roll(np.roll(b2, dy, 0), dx, 1) - b2).max(2) <= 2
    keep = (dbox < -3) & flat.ravel()
    S = np.array([colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF], float)
    want = b * (1 - level) + S * level
    ins = keep & (din >= 3)
    outs = keep & (din <= -3)
    if ins.sum() < 100:
        fail("only %d pixels inside the shadow polygon" % ins.sum())
    e_in = np.abs(a[ins] - want[ins]).max(1)
    e_out = np.abs(a[outs] - b[outs]).max(1)
    if e_in.max() > 3:
        k = np.argmax(e_in)
        p = pts[ins][k]
        fail("inside the shadow at %d,%d: %s, numpy %s" % (p[0], p[1], a[ins][k], want[ins][k]))
    if e_out.max() > 3:
        k = np.argmax(e_out)
        p = pts[outs][k]
        fail("outside the shadow at %d,%d: %s, without shadows %s" % (p[0], p[1], a[outs][k], b[outs][k]))
    print("ok: %d pixels inside the shadow polygon at level %g within %d levels, %d outside unchanged within %d" %
          (ins.sum(), level, e_in.max(), outs.sum(), e_out.max()))


main()
