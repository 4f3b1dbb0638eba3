#!/usr/bin/python3
"""numpy reference of the perspective view's item geometry. One request a
line on stdin, one answer line each on stdout:

  p2w X(12) fov zoom panx pany W H pixelAspect hidpi near x y
      -> "p2w x y z": the pixel's point on the view ray at 4 x near, from the
         OpenGL frustum of the view (gluPerspective-like, 2-D zoom and pan
         applied after projection), unprojected with numpy's inverse.
  ovl X(12) near px py pz
      -> "ovl x y z": the point on the ray from the eye through p at depth
         1.1 x near (numpy solve in the camera's frame).
  normals camera|object
      -> "normals n0x n0y n0z ...": the unit cross products of the glyph's
         triangles (vertex table and triangle list given here).
  gridbox R(9) lo(3) hi(3) G(9)
      -> "gridbox lo(3) hi(3)": the box's eight corners through R then the
         inverse of G, their bounds.
  backdrop W H pixelAspect zoom panx pany shotAspect w h
      -> "backdrop draw c0 r0 n m rx ry zx zy": the image columns and rows
         whose pixels land in the window, from the window placement of each
         image pixel edge at the 2-D zoom and pan (numpy search), and where
         the first one lands.
"""
import math
import sys

import numpy as np

CAM_V = np.array([
    (-0.25, -0.25, 0), (0.25, -0.25, 0), (-0.25, 0.25, 0), (0.25, 0.25, 0), (-0.25, -0.25, 0.5), (0.25, -0.25, 0.5),
    (-0.25, 0.25, 0.5), (0.25, 0.25, 0.5), (0, 0, 0), (-0.25, -0.25, -0.5), (0.25, -0.25, -0.5), (0.25, 0.25, -0.5),
    (-0.25, 0.25, -0.5), (0, 0, -0.5), (0, 0, 0), (0.1, 0.445182, 0.246851)] +
    [(0.1, y, z) for y, z in [(0.26033, 0.303366), (0.328852, 0.401226), (0.441809, 0.44012), (0.556054, 0.405192),
                              (0.62795, 0.309783), (0.630035, 0.190336), (0.561512, 0.092476), (0.448555, 0.053582),
                              (0.334311, 0.08851), (0.262414, 0.18392)]] +
    [(-0.1, y, z) for y, z in [(0.26033, 0.303366), (0.328852, 0.401226), (0.441809, 0.44012), (0.556054, 0.405192),
                               (0.62795, 0.309783), (0.630035, 0.190336), (0.561512, 0.092476), (0.448555, 0.053582),
                               (0.334311, 0.08851), (0.262414, 0.18392)]] +
    [(-0.1, 0.445182, 0.246851)], float)
CAM_T = [(0, 8, 1), (4, 5, 7), (7, 6, 4), (0, 1, 5), (5, 4, 0), (1, 3, 7), (7, 5, 1), (3, 2, 6), (6, 7, 3), (2, 0, 4),
         (4, 6, 2), (0, 2, 8), (3, 1, 8), (3, 8, 2), (14, 9, 10), (14, 10, 11), (14, 11, 12), (14, 12, 9), (9, 13, 10),
         (10, 13, 11), (11, 13, 12), (12, 13, 9), (15, 17, 16), (15, 18, 17), (15, 16, 25), (15, 19, 18), (15, 20, 19),
         (15, 21, 20), (15, 22, 21), (15, 23, 22), (15, 24, 23), (15, 25, 24), (16, 27, 26), (16, 17, 27), (17, 28, 27),
         (17, 18, 28), (18, 29, 28), (18, 19, 29), (19, 30, 29), (19, 20, 30), (20, 31, 30), (20, 21, 31), (21, 32, 31),
         (21, 22, 32), (22, 33, 32), (22, 23, 33), (23, 34, 33), (23, 24, 34), (24, 35, 34), (24, 25, 35), (25, 26, 35),
         (25, 16, 26), (36, 26, 27), (36, 35, 26), (36, 27, 28), (36, 28, 29), (36, 29, 30), (36, 30, 31), (36, 31, 32),
         (36, 32, 33), (36, 33, 34), (36, 34, 35)]
OBJ_V = np.array([(0, 0, 0.5), (0.5, 0, 0), (0, 0.5, 0), (-0.5, 0, 0), (0, -0.5, 0), (0, 0, -0.5), (0, 0, 0)], float)
OBJ_T = [(0, 6, 1), (0, 1, 2), (0, 2, 6), (1, 6, 2), (0, 4, 6), (0, 3, 4), (0, 6, 3), (4, 3, 6), (1, 6, 4), (1, 4, 5),
         (4, 6, 5), (1, 5, 6), (6, 2, 3), (6, 3, 5), (6, 5, 2), (3, 2, 5)]


def xform(vals):
    m = np.array(vals, float).reshape(4, 3)
    return m[:3], m[3]


def p2w(a):
    R, O = xform(a[:12])
    fov, zoom, panx, pany, W, H, pa, hidpi, near, x, y = a[12:]
    s = 2 if hidpi else 1
    # The device pixel's centre, in window coordinates with y up.
    px, py = s * x + 0.5, s * y - 0.5
    # OpenGL's frustum: half-width t at depth 1, half-height t / (W / H x pa);
    # the 2-D zoom and pan act on normalised device coordinates.
    t = math.tan(fov / 2)
    ndc = np.array([px * 2 / W - 1, -((H - py) * 2 / H - 1)])
    # Normalised device point -> eye direction at depth 1, with numpy's solve
    # of the 2-D zoom and pan map.
    Z2 = np.array([[zoom, 0], [0, zoom]])
    pre = np.linalg.solve(Z2, ndc) + np.array([panx, pany])
    d = np.array([pre[0] * t, pre[1] * t / (W / H * pa), -1.0])
    p = O + 4 * near * (d @ R)
    return "p2w %.17g %.17g %.17g" % tuple(p)


def ovl(a):
    R, O = xform(a[:12])
    near = a[12]
    p = np.array(a[13:16])
    q = np.linalg.solve(R.T, p - O)  # camera coordinates
    q = q * (1.1 * near / abs(q[2]))
    w = O + q @ R
    return "ovl %.17g %.17g %.17g" % tuple(w)


def normals(which):
    V, T = (CAM_V, CAM_T) if which == "camera" else (OBJ_V, OBJ_T)
    out = []
    for a, b, c in T:
        n = np.cross(V[b] - V[a], V[c] - V[a])
        n = n / np.linalg.norm(n)
        out += list(n)
    return "normals " + " ".join("%.9g" % v for v in out)


def gridbox(a):
    R = np.array(a[:9]).reshape(3, 3)
    lo, hi = np.array(a[9:12]), np.array(a[12:15])
    G = np.array(a[15:24]).reshape(3, 3)
    corners = np.array([[hi[0] if k & 1 else lo[0], hi[1] if k & 2 else lo[1], hi[2] if k & 4 else lo[2]]
                        for k in range(8)])
    g = (corners @ R) @ np.linalg.inv(G)
    return "gridbox " + " ".join("%.17g" % v for v in list(g.min(0)) + list(g.max(0)))


def backdrop(a):
    W, H, pa, zoom, panx, pany, aspect, w, h = a
    w, h, W, H = int(w), int(h), int(W), int(H)
    if aspect <= 0 or W <= 0 or H <= 0:
        return "backdrop 0"
    hd = W * pa / aspect
    # Window x of image column edge c (normalised), after zoom and pan.
    cols = np.arange(w + 1)
    xe = (cols / w * 2 - 1 - panx) * zoom
    rows = np.arange(h + 1)
    ye = ((rows / h) * 2 * hd / H - hd / H - pany) * zoom
    # The visible span in window coordinates, each image pixel's width there,
    # the first whole pixel inside it and how many pixel widths the span holds.
    eps = 1e-12
    xA, xB = max(-1.0, xe[0]), min(1.0, xe[-1])
    yA, yB = max(-1.0, ye[0]), min(1.0, ye[-1])
    if xA >= xB or yA >= yB:
        return "backdrop 0"
    pw, ph = 2 * zoom / w, 2 * zoom * hd / H / h
    cs = [c for c in range(w) if xe[c] >= xA - eps]
    rs = [r for r in range(h) if ye[r] >= yA - eps]
    if not cs or not rs:
        return "backdrop 0"
    cvis = cs[:int(math.floor((xB - xA) / pw + 1e-9))]
    rvis = rs[:int(math.floor((yB - yA) / ph + 1e-9))]
    if not cvis or not rvis:
        return "backdrop 0"
    c0, r0 = cvis[0], rvis[0]
    return "backdrop 1 %d %d %d %d %.17g %.17g %.17g %.17g" % (c0, r0, len(cvis), len(rvis), xe[c0], ye[r0],
                                                                W / w * zoom, hd / h * zoom)


def main():
  for line in sys.stdin:
      w = line.split()
      if not w:
          continue
      nums = [float(v) for v in w[1:]] if w[0] != "normals" else []
      if w[0] == "p2w":
          print(p2w(nums))
      elif w[0] == "ovl":
          print(ovl(nums))
      elif w[0] == "normals":
          print(normals(w[1]))
      elif w[0] == "gridbox":
          print(gridbox(nums))
      elif w[0] == "backdrop":
          print(backdrop(nums))
      else:
          print("unknown")
      sys.stdout.flush()


if __name__ == "__main__":
    main()
