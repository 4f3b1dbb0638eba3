#!/usr/bin/python3
"""Reference window positions of cartoon outline vertices, computed with numpy
from the pinhole camera looking down -z and the plain quadratic Classic lens
(m = 1 + q (a^2 u^2 + v^2); rejected where q < 0 and m < 2/3): reads request
lines on stdin and prints one answer line per vertex.

  cam FOV ASPECT Q W H SCALEX SCALEY PANX PANY
  v X Y Z    -> W wx wy valid     (after a cam line)
"""
import sys

import numpy as np

cam = None
for line in sys.stdin:
    w = line.split()
    if not w:
        continue
    if w[0] == "cam":
        cam = [float(x) for x in w[1:]]
        continue
    fov, a, q, W, H, sx, sy, px, py = cam
    x, y, z = (np.float64(float(t)) for t in w[1:4])
    if not z < 0:
        print("W 0 0 0")  # at or behind the camera
        continue
    t = np.tan(fov / 2.0)
    uv = np.array([x, -a * y]) / (-z) / t
    m = 1.0 + q * (a * a * uv[0] ** 2 + uv[1] ** 2)
    d = uv * m
    valid = z < 0 and not (q < 0 and m < 2.0 / 3.0)
    wx = (d[0] + 1.0) / 2.0 * W * sx + px
    wy = (d[1] + 1.0) / 2.0 * H * sy + py
    print("W %.17g %.17g %d" % (wx, wy, 1 if valid else 0))
