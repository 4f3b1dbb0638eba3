#!/usr/bin/python3
"""Checks of the mesh-texture test against numpy (pinhole projection of the
locked view, nearest texel sampling of the plane's texture):

  plane PPM X Y VIEW MODE PLATE ASPECT
      MODE own / alpha: at points of the plane away from texel edges the
      screenshot equals the 8 x 6 texel's colour (alpha: its alpha as grey);
      tc: the plate's pixel at the texture coordinate (0.25 + s / 2,
      0.25 + t / 2); proj: the plate's pixel where the view camera projects
      the point (a live projection from that same camera). Within 2 levels,
      only where the plate is uniform around the pixel.
  edit PPM X Y VIEW COLOURS [solid]
      the selected vertex dot and the selected faces' diagonal in colour 21,
      an unselected vertex dot in the mesh colour and no colour 21 on an
      unselected face's diagonal (wire style); solid: the dots only.
  lens PPM X Y VIEW PLATE ASPECT K COLOURS
      locked view on a camera with the Classic lens d = p (1 + K (a^2 px^2 +
      py^2)): the window point p of the picture shows the plate at d (the
      screen's grid is the plate's grid undistorted), colour 325 where d
      falls outside the plate; within 2 levels where the plate is uniform
      around the pixel (1 px either way).
Prints "ok ..." or the first difference and exits 1.
"""
import importlib.util
import math
import os
import sys

import numpy as np

here = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location("persitems_ref", os.path.join(here, "persitems_ref.py"))
items = importlib.util.module_from_spec(spec)
spec.loader.exec_module(items)
read_ppm, View = items.read_ppm, items.View


def plane_point(s, t):
    return np.array([-8 + 16 * s, 30.0, -4.5 + 9 * t])


def texel(i, j, alpha):
    if alpha:
        a = (30 * (i + j) + 15) % 256  # bytes, as the helper stores them
        return np.array([a, a, a])
    return np.array([37 * i + 20, 29 * j + 60, 11 * (i + j) + 90]) % 256


def check_plane(args):
    img = read_ppm(args[0])
    X0, Y0 = int(args[1]), int(args[2])
    view = View(args[3])
    mode = args[4]
    plate = read_ppm(args[5])
    aspect = float(args[6])
    h, w = plate.shape[:2]
    n = 0
    for t in np.arange(0.02, 0.99, 0.025):
        for s in np.arange(0.02, 0.99, 0.025):
            P = plane_point(s, t)
            win = view.project(P)
            x, y = int(round(win[0])), int(round(win[1]))
            if mode in ("own", "alpha"):
                fi, fj = s * 8, t * 6
                if min(fi % 1, 1 - fi % 1) < 0.15 or min(fj % 1, 1 - fj % 1) < 0.15:
                    continue  # near a texel edge
                want = texel(int(fi), int(fj), mode == "alpha")
            else:
                if mode == "tc":
                    u, v = 0.25 + 0.5 * s, 0.25 + 0.5 * t
                else:
                    q = view.R @ (P - view.o)
                    d, g = -q[2], math.tan(view.fov / 2)
                    u, v = 0.5 + 0.5 * q[0] / (d * g), 0.5 + 0.5 * aspect * q[1] / (d * g)
                cu, cv = int(math.floor(u * w)), h - 1 - int(math.floor(v * h))
                nb = plate[max(cv - 1, 0):cv + 2, max(cu - 1, 0):cu + 2].reshape(-1, 3).astype(int)
                if (nb.max(axis=0) - nb.min(axis=0)).max() > 0:
                    continue
                want = plate[cv, cu].astype(int)
            got = img[Y0 + y, X0 + x].astype(int)
            if np.abs(got - want).max() > 2:
                print("plane point (%.3f, %.3f) at window (%d, %d): got %s want %s" % (s, t, x, y, got.tolist(),
                                                                                      want.tolist()))
                return 1
            n += 1
    if n < 100:
        print("only %d points checked" % n)
        return 1
    print("ok %d plane points (%s)" % (n, mode))
    return 0


def check_edit(args):
    img = read_ppm(args[0])
    X0, Y0 = int(args[1]), int(args[2])
    view = View(args[3])
    colours = {}
    for line in open(args[4]):
        f = line.split()
        if f and f[0] == "colour":
            colours[int(f[1])] = items.rgb(int(f[2]))
    sel, mesh = colours[21], np.array([128, 128, 128])

    def at(P):
        win = view.project(P)
        return int(round(win[0])), int(round(win[1]))

    def near_colour(P, want, r):
        x, y = at(P)
        patch = img[Y0 + y - r:Y0 + y + r + 1, X0 + x - r:X0 + x + r + 1].reshape(-1, 3).astype(int)
        return bool((np.abs(patch - want).max(axis=1) <= 2).any())

    def vtx(i, j):
        return plane_point(i / 4, j / 3)

    checks = [
        ("selected vertex 6 (1, 1) in colour 21", near_colour(vtx(1, 1), sel, 0)),
        ("unselected vertex 0 (of a selected face) in the mesh colour", near_colour(vtx(0, 0), mesh, 0)),
        ("unselected vertex 19 (4, 3) in the mesh colour", near_colour(vtx(4, 3), mesh, 0)),
        ("selected faces' diagonal in colour 21", near_colour((vtx(0, 0) + vtx(1, 1)) / 2, sel, 1)),
        ("no colour 21 on an unselected face's diagonal", not near_colour((vtx(2, 1) + vtx(3, 2)) / 2, sel, 1)),
        ("unselected face's diagonal in the mesh colour", near_colour((vtx(2, 1) + vtx(3, 2)) / 2, mesh, 1)),
    ]
    if len(args) > 5 and args[5] == "solid":
        checks = checks[:3]  # lit faces: only the dots keep their colours
    for what, ok in checks:
        if not ok:
            print("edit mesh: %s fails" % what)
            return 1
    print("ok edit mesh: %d checks" % len(checks))
    return 0


def check_lens(args):
    img = read_ppm(args[0])
    X0, Y0 = int(args[1]), int(args[2])
    view = View(args[3])
    plate = read_ppm(args[4])
    aspect, k = float(args[5]), float(args[6])
    bg = None
    for line in open(args[7]):
        f = line.split()
        if f and f[0] == "colour" and int(f[1]) == 325:
            bg = items.rgb(int(f[2]))
    h, w = plate.shape[:2]
    W, H = view.W, view.H
    T = (W / aspect) / H  # the picture's half-height in normalised window units
    n_img = n_bg = 0
    for j in range(14, H - 14, 7):
        for i in range(14, W - 14, 7):
            if (i < 90 and j > H - 90) or (i < 180 and j < 80):
                continue  # the axis triad's corner, the view label
            un = (i + 0.5) / W * 2 - 1
            vn = (1 - (j + 0.5) / H * 2) / T
            if abs(vn) > 1:
                continue  # the bands beyond the picture
            f = 1 + k * (aspect * aspect * un * un + vn * vn)
            ud, vd = un * f, vn * f
            got = img[Y0 + j, X0 + i].astype(int)
            u, v = (ud + 1) / 2 * w, (vd + 1) / 2 * h
            margin = 3
            if margin <= u < w - margin and margin <= v < h - margin:
                cu, cv = int(math.floor(u)), h - 1 - int(math.floor(v))
                nb = plate[cv - 1:cv + 2, cu - 1:cu + 2].reshape(-1, 3).astype(int)
                if (nb.max(axis=0) - nb.min(axis=0)).max() > 0:
                    continue
                want = plate[cv, cu].astype(int)
                if np.abs(got - want).max() > 2:
                    print("window pixel (%d, %d) -> plate (%.2f, %.2f): got %s want %s" % (i, j, u, h - v,
                                                                                          got.tolist(), want.tolist()))
                    return 1
                n_img += 1
            elif not (-margin <= u < w + margin and -margin <= v < h + margin):
                if np.abs(got - bg).max() > 2:
                    print("window pixel (%d, %d) beyond the bent screen: got %s want %s" % (i, j, got.tolist(),
                                                                                          bg.tolist()))
                    return 1
                n_bg += 1
    if n_img < 200:
        print("only %d picture pixels checked" % n_img)
        return 1
    print("ok %d picture pixels, %d background pixels (k %g)" % (n_img, n_bg, k))
    return 0


if __name__ == "__main__":
    sys.exit({"plane": check_plane, "edit": check_edit, "lens": check_lens}[sys.argv[1]](sys.argv[2:]))
