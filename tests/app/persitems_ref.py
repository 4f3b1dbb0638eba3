#!/usr/bin/python3
"""Checks of the perspective items test against numpy (pinhole projection of
the view camera, the glyph tables, the handle, triad and backdrop formulas):

  items PPM X Y VIEW REFS
      free view: each glyph's triangle centres and vertices carry the object's
      colour, each extra point's cross half-way along an arm its colour (21 for
      the current one),
      each light disc centre colour 44 and each ray colour 44 over the
      background at half coverage or more within 1 px of its middle or of
      the ray up to 4 px along it (a smooth line between two pixel rows or
      columns lights both only in part, wherever the pane's size puts it),
      the flex start square
      colour 105, the current extra point's X and Z handle cones red and blue,
      and the triad's X and Z lines red and blue beside the corner (32 px, or
      64 on a high-DPI mapping, from the lower-left corner), all within 1 px.
  picks VIEW REFS
      writes "x y kind row elem handle" lines: the client pixels to click and
      what the pick must answer.
  backdrop PPM X Y VIEW PLATE ZOOM PANX PANY ASPECT COLOURS
      locked view: sampled pixels (away from the border and the triad's
      corner) equal the plate's pixel at numpy's
      image-to-window mapping within 2 levels (the bands outside the picture,
      or everything when the picture is panned off, colour 325).
Prints "ok ..." or the first difference and exits 1.
"""
import importlib.util
import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from ppm import read_ppm_bytes as read_ppm  # noqa: E402

here = os.path.dirname(os.path.abspath(__file__))
source = importlib.util.spec_from_file_location("glyphs", os.path.join(here, "..", "viewmodel", "persp", "persitems_ref.py"))
glyphs = importlib.util.module_from_spec(source)
source.loader.exec_module(glyphs)




class View:
    def __init__(self, path):
        v = open(path).read().split()
        self.W, self.H, self.hidpi = int(v[0]), int(v[1]), int(v[2])
        self.fov, self.near = float(v[3]), float(v[4])
        m = np.array([float(x) for x in v[5:17]]).reshape(4, 3)
        self.R, self.o = m[:3], m[3]

    def project(self, p, zoom=1.0, panx=0.0, pany=0.0):
        q = self.R @ (np.asarray(p, float) - self.o)
        d = -q[2]
        if d <= self.near:
            return None
        t = math.tan(self.fov / 2)
        xn = (q[0] / d / t - panx) * zoom
        yn = (q[1] / d / (t / (self.W / self.H)) - pany) * zoom
        return np.array([(xn + 1) * self.W / 2 - 0.5, self.H - (yn + 1) * self.H / 2 - 0.5])


def refs(path):
    out = {"glyph": [], "extra": [], "light": [], "ray": [], "flex": [], "colour": {}}
    for line in open(path):
        w = line.split()
        if w[0] == "colour":
            out["colour"][int(w[1])] = int(w[2])
        elif w[0] == "sizes":
            out["sizes"] = [float(x) for x in w[1:]]
        else:
            out[w[0]].append([float(x) for x in w[1:]])
    return out


def rgb(c):
    return np.array([c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF], int)


def glyph_points(g):
    row, kind, colour, size = int(g[0]), int(g[1]), int(g[2]), g[3]
    X = np.array(g[4:16]).reshape(4, 3)
    V, T = (glyphs.CAM_V, glyphs.CAM_T) if kind == 6 else (glyphs.OBJ_V, glyphs.OBJ_T)
    W = (V * size) @ X[:3] + X[3]
    centres = [(W[a] + W[b] + W[c]) / 3 for a, b, c in T]
    return row, kind, colour, W, centres


def handle_points(view, r):
    """The middles of the front cones of the current extra point's X and Z arrows."""
    q = np.array(r["extra"][0][2:5])
    trk = r["sizes"][2]
    half = 2.5 * trk
    o = 0.3 * half
    d = np.linalg.norm(view.o - q)
    s = math.tan(view.fov / 2) * 2 * d * 2.5 * 0.01
    return {axis: q + np.eye(3)[axis] * (half + o + 0.5 * s) for axis in (0, 2)}


def near(img, x, y, want, tol):
    xi, yi = int(round(x)), int(round(y))
    box = img[yi - 1:yi + 2, xi - 1:xi + 2].astype(int)
    return bool((np.abs(box - want).max(axis=2) <= tol).any()), box


def near_ray(img, x, y, along, want, bg, cover=0.5):
    """A smooth line of colour want over bg within 1 px of (x, y) or of the
    points up to 4 px from it along the screen direction along: a pixel at
    the coverage or more, of no other colour."""
    d = want - bg
    box = None
    for t in (0, -1, 1, -2, 2, -3, 3, -4, 4):
        xi, yi = int(round(x + t * along[0])), int(round(y + t * along[1]))
        b = img[yi - 1:yi + 2, xi - 1:xi + 2].astype(float).reshape(-1, 3)
        if box is None:
            box = b.reshape(3, 3, 3).astype(int)
        a = (b - bg) @ d / float(d @ d)
        off = np.abs(b - (bg + a[:, None] * d)).max(axis=1)
        if ((a >= cover) & (a <= 1.08) & (off <= 24)).any():
            return True, box
    return False, box


def check_items(args):
    img = read_ppm(args[0])
    X0, Y0 = int(args[1]), int(args[2])
    view, r = View(args[3]), refs(args[4])
    col = r["colour"]
    checks = []  # (what, world point or pixel, colour[, the line's ends for a smooth line])
    for g in r["glyph"]:
        row, kind, colour, verts, centres = glyph_points(g)
        for i, c in enumerate(centres):
            checks.append(("glyph %d centre %d" % (row, i), c, rgb(colour)))
        for i, v in enumerate(verts):
            checks.append(("glyph %d vertex %d" % (row, i), v, rgb(colour)))
    # Crosses half-way along an arm (the current point's handles cross its centre).
    arm = 0.5 * r["sizes"][2] * (view.R[0] + view.R[1])
    for i, e in enumerate(r["extra"]):
        checks.append(("extra %d" % i, np.array(e[2:5]) + arm, rgb(col[21] if i == 0 else int(e[1]))))
    for l in r["light"]:
        c = np.array(l[2:5]) + (view.o if int(l[1]) == 1 else 0)
        checks.append(("light %d disc" % int(l[0]), c, rgb(col[44])))
        if int(l[1]) == 0:
            S, T = np.array(r["ray"][0][0:3]), np.array(r["ray"][0][3:6])
            checks.append(("light ray to source", (c + S) / 2, rgb(col[44]), (c, S)))
            checks.append(("light ray to target", (S + T) / 2, rgb(col[44]), (S, T)))
    for f in r["flex"]:
        checks.append(("flex start", f[1:4], rgb(col[105])))
    hp = handle_points(view, r)
    checks.append(("handle X", hp[0], np.array([255, 0, 0])))
    checks.append(("handle Z", hp[2], np.array([0, 0, 255])))
    n = 0
    for what, p, want, *line in checks:
        s = view.project(p)
        if s is None or not (2 <= s[0] <= view.W - 3 and 2 <= s[1] <= view.H - 3):
            continue
        ends = [view.project(e) for e in line[0]] if line else []
        if ends and all(e is not None for e in ends) and np.linalg.norm(ends[1] - ends[0]) > 1e-6:
            along = (ends[1] - ends[0]) / np.linalg.norm(ends[1] - ends[0])
            ok, box = near_ray(img, X0 + s[0], Y0 + s[1], along, want, rgb(col[325]))
        else:
            ok, box = near(img, X0 + s[0], Y0 + s[1], want, 3)
        if not ok:
            print("%s at pixel (%.1f, %.1f): want %s, 3x3 %s" % (what, s[0], s[1], want, box.tolist()))
            return 1
        n += 1
    # The triad beside its corner.
    k = 2 if view.hidpi else 1
    cx, cy = 32 * k, view.H - 32 * k
    for what, (x, y), want in (("triad X", (cx + 12 * k, cy), [255, 0, 0]), ("triad Z", (cx, cy - 12 * k), [0, 0, 255])):
        ok, box = near(img, X0 + x, Y0 + y, np.array(want), 3)
        if not ok:
            print("%s at pixel (%d, %d): want %s, 3x3 %s" % (what, x, y, want, box.tolist()))
            return 1
        n += 1
    print("ok %d item pixels" % n)
    return 0


def picks(args):
    view, r = View(args[0]), refs(args[1])
    out = []
    for g in r["glyph"]:
        row, kind, colour, verts, centres = glyph_points(g)
        # The nearest triangle centre.
        best = min(centres, key=lambda c: np.linalg.norm(c - view.o))
        out.append((view.project(best), kind, row, 0, 0))
    e = r["extra"][1]
    out.append((view.project(e[2:5]), 3, int(e[0]), 0, 0))
    for l in r["light"]:
        c = np.array(l[2:5]) + (view.o if int(l[1]) == 1 else 0)
        out.append((view.project(c), 8, int(l[0]), -1, 0))
    f = r["flex"][0]
    out.append((view.project(f[1:4]), 9, int(f[0]), -2, 0))
    hp = handle_points(view, r)
    out.append((view.project(hp[0]), -1, 0x6000000, 0, 0x6000000))
    out.append((view.project(hp[2]), -1, 0x6000002, 0, 0x6000002))
    for s, kind, row, elem, handle in out:
        print("%d %d %d %d %d %d" % (int(round(s[0])), int(round(s[1])), kind, row, elem, handle))
    return 0


def check_backdrop(args):
    img = read_ppm(args[0])
    X0, Y0 = int(args[1]), int(args[2])
    view = View(args[3])
    plate = read_ppm(args[4])
    zoom, panx, pany, aspect = (float(a) for a in args[5:9])
    bg = None
    for line in open(args[9]):
        w = line.split()
        if w[0] == "colour" and int(w[1]) == 325:
            bg = rgb(int(w[2]))
    h, w = plate.shape[:2]
    W, H = view.W, view.H
    hd = W / aspect
    E, T = -hd / H, hd / H
    n_img = n_bg = 0
    for j in range(14, H - 14, 9):
        for i in range(14, W - 14, 9):
            # Window pixel centre -> normalised window -> picture before the 2-D zoom and pan.
            xn = (i + 0.5) / W * 2 - 1
            yn = 1 - (j + 0.5) / H * 2
            px, py = xn / zoom + panx, yn / zoom + pany
            u = (px + 1) / 2 * w
            v = (py - E) / (T - E) * h
            if i < 90 and j > H - 90:
                continue  # the axis triad's corner
            if i < 180 and j < 80:
                continue  # the view label
            got = img[Y0 + j, X0 + i].astype(int)
            if 0 <= u < w and 0 <= v < h:
                cu, cv = int(math.floor(u)), h - 1 - int(math.floor(v))
                # Only where the plate is uniform around the pixel (edges of its
                # blocks may fall one window pixel either way).
                nb = plate[max(cv - 1, 0):cv + 2, max(cu - 1, 0):cu + 2].reshape(-1, 3).astype(int)
                if (nb.max(axis=0) - nb.min(axis=0)).max() > 0:
                    continue
                # Inside the picture near its edge, the cut to whole pixels may leave the background.
                want = plate[cv, cu].astype(int)
                if np.abs(got - want).max() > 2:
                    print("window pixel (%d, %d) -> plate (%d, %d): got %s want %s" % (i, j, cu, cv, got.tolist(),
                                                                                       want.tolist()))
                    return 1
                n_img += 1
            else:
                if np.abs(got - bg).max() > 2:
                    print("window pixel (%d, %d) outside the picture: got %s want %s" % (i, j, got.tolist(),
                                                                                          bg.tolist()))
                    return 1
                n_bg += 1
    print("ok %d picture pixels, %d background pixels" % (n_img, n_bg))
    return 0


if __name__ == "__main__":
    cmd = sys.argv[1]
    a = sys.argv[2:]
    sys.exit({"items": check_items, "picks": picks, "backdrop": check_backdrop}[cmd](a))
