#!/usr/bin/python3
"""Checks of the mesh-texture test against numpy (pinhole projection of the
locked view, nearest texel sampling of the plane's texture):

  plane PPM X Y VIEW MODE PLATE ASPECT
      MODE own / alpha: at points of the plane away from texel edges the
      screenshot equals the 8 x 6 texel's colour (alpha: its alpha as grey);
      tc: the plate's pixel at the texture coordinate (0.25 + s / 2,
      0.25 + t / 2); proj: the plate's pixel where the view camera projects
      the point (a live projection from that same camera); matte (with
      COLOURS after ASPECT): as tc under the stand-in keyer's matte as alpha,
      colour 325 where the plate is pure green. Within 2 levels, only where
      the plate is uniform around the pixel.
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
  keyed PPM X Y VIEW PLATE ASPECT COLOURS KEYER
      locked view on a camera with a plain lens whose keyed screen (10
      units ahead) lies over the opaque plane of "own" (30 units ahead):
      where the plate is keyed out the screenshot shows what lies behind the
      screen (the plane's texel, else colour 325), elsewhere the plate's
      pixel. KEYER on: the stand-in keyer keys out pure green (green >= 250,
      red and blue <= 5); off: no keyer, the frame's own alpha stands in (a
      frame without a mask plane: transparent where it is black). Within 3
      levels, only where the plate is uniform around the pixel.
  keyplate IN OUT
      the plate IN with every 16-pixel block (bx, by) where (bx + 2 by) % 3
      is 0 made pure green (0, 255, 0), written to OUT.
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
    bg = None
    if mode == "matte":
        for line in open(args[7]):
            f = line.split()
            if f and f[0] == "colour" and int(f[1]) == 325:
                bg = items.rgb(int(f[2]))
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
                if mode in ("tc", "matte"):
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
                if mode == "matte" and want[1] >= 250 and want[0] <= 5 and want[2] <= 5:
                    want = bg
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


def write_ppm(path, img):
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (img.shape[1], img.shape[0]))
        f.write(np.ascontiguousarray(img, dtype=np.uint8).tobytes())


def key_plate(args):
    plate = read_ppm(args[0]).copy()
    h, w = plate.shape[:2]
    by, bx = np.mgrid[0:h, 0:w] // 16
    plate[(bx + 2 * by) % 3 == 0] = (0, 255, 0)
    write_ppm(args[1], plate)
    return 0


def check_keyed(args):
    img = read_ppm(args[0])
    X0, Y0 = int(args[1]), int(args[2])
    view = View(args[3])
    plate = read_ppm(args[4]).astype(int)
    aspect = float(args[5])
    bg = None
    for line in open(args[6]):
        f = line.split()
        if f and f[0] == "colour" and int(f[1]) == 325:
            bg = items.rgb(int(f[2]))
    keyer = args[7] == "on"
    if keyer:
        keyed = (plate[..., 1] >= 250) & (plate[..., 0] <= 5) & (plate[..., 2] <= 5)
    else:
        keyed = (plate == 0).all(axis=2)
    h, w = plate.shape[:2]
    W, H = view.W, view.H
    T = (W / aspect) / H

    def plate_at(i, j):
        """The plate pixel the screen shows at window pixel (i, j), None near an edge or a change."""
        un = (i + 0.5) / W * 2 - 1
        vn = (1 - (j + 0.5) / H * 2) / T
        u, v = (un + 1) / 2 * w, (vn + 1) / 2 * h
        if not (3 <= u < w - 3 and 3 <= v < h - 3):
            return None
        cu, cv = int(math.floor(u)), h - 1 - int(math.floor(v))
        nb = plate[cv - 2:cv + 3, cu - 2:cu + 3].reshape(-1, 3)
        kb = keyed[cv - 2:cv + 3, cu - 2:cu + 3]
        if (nb.max(axis=0) - nb.min(axis=0)).max() > 0 or kb.any() != kb.all():
            return None
        return plate[cv, cu], bool(keyed[cv, cu])

    def expect(i, j, want, what):
        got = img[Y0 + j, X0 + i].astype(int)
        if np.abs(got - want).max() > 3:
            print("%s at window (%d, %d): got %s want %s" % (what, i, j, got.tolist(), want.tolist()))
            return False
        return True

    counts = {"plane keyed": 0, "plane shot": 0, "outside keyed": 0, "outside shot": 0}
    # Over the plane: its texel through keyed pixels, else the plate.
    for t in np.arange(0.02, 0.99, 0.025):
        for s in np.arange(0.02, 0.99, 0.025):
            fi, fj = s * 8, t * 6
            if min(fi % 1, 1 - fi % 1) < 0.15 or min(fj % 1, 1 - fj % 1) < 0.15:
                continue  # near a texel edge
            win = view.project(plane_point(s, t))
            i, j = int(round(win[0])), int(round(win[1]))
            at = plate_at(i, j)
            if at is None:
                continue
            px, k = at
            if k:
                ok = expect(i, j, texel(int(fi), int(fj), False), "plane point (%.3f, %.3f) through a keyed pixel" % (s, t))
            else:
                ok = expect(i, j, px, "plane point (%.3f, %.3f) under the screen" % (s, t))
            if not ok:
                return 1
            counts["plane keyed" if k else "plane shot"] += 1
    # Beyond the plane (3 px clear of its outline): the background through keyed pixels.
    corners = [view.project(plane_point(a, b)) for a in (0, 1) for b in (0, 1)]
    xlo, xhi = min(c[0] for c in corners) - 3, max(c[0] for c in corners) + 3
    ylo, yhi = min(c[1] for c in corners) - 3, max(c[1] for c in corners) + 3
    for j in range(14, H - 14, 5):
        for i in range(14, W - 14, 5):
            if (i < 90 and j > H - 90) or (i < 180 and j < 80):
                continue  # the axis triad's corner, the view label
            if xlo <= i <= xhi and ylo <= j <= yhi:
                continue
            at = plate_at(i, j)
            if at is None:
                continue
            px, k = at
            if not expect(i, j, bg if k else px, "background through a keyed pixel" if k else "the screen"):
                return 1
            counts["outside keyed" if k else "outside shot"] += 1
    need = {"plane keyed": 30, "plane shot": 30, "outside keyed": 100, "outside shot": 100}
    if not keyer:
        need["plane keyed"] = need["outside keyed"] = 0
    for what, n in need.items():
        if counts[what] < n:
            print("only %d %s pixels checked" % (counts[what], what))
            return 1
    print("ok keyer %s: %s" % (args[7], ", ".join("%d %s" % (n, what) for what, n in counts.items())))
    return 0


if __name__ == "__main__":
    sys.exit({"plane": check_plane, "edit": check_edit, "lens": check_lens, "keyed": check_keyed,
              "keyplate": key_plate}[sys.argv[1]](sys.argv[2:]))
