#!/usr/bin/python3
"""Reference client points of lens-grid and checkline vertices, computed with
numpy from the plain quadratic Classic lens: an ideal point p maps to the
image point p (1 + k (a^2 x^2 + y^2)); its inverse by fixed-point iteration.
Client point of a normalised point n: (1 + n) / 2 * size * scale + pan.

  frame W H SX SY PX PY A K     (image size, scale, pan, aspect, k)
  grid I        -> 101 lines "P x y" of grid line I (0-10 rows, 11-23 columns)
  ckl UA VA UB VB SWAP -> 17 lines "P x y": the checkline from A to B (B to A
                   when SWAP is 1) through the ideal image, 16 pieces
"""
import sys

import numpy as np

fr = None


def distort(p):
    _, _, _, _, _, _, a, k = fr
    r2 = a * a * p[0] ** 2 + p[1] ** 2
    return p * (1.0 + k * r2)


def undistort(q):
    p = q.copy()
    for _ in range(200):
        p = p + (q - distort(p)) / (1.0 + fr[7] * (fr[6] ** 2 * p[0] ** 2 + p[1] ** 2))
    return p


def client(n):
    w, h, sx, sy, px, py = fr[:6]
    return (1 + n[0]) * 0.5 * w * sx + px, (1 + n[1]) * 0.5 * h * sy + py


for line in sys.stdin:
    t = line.split()
    if not t:
        continue
    if t[0] == "frame":
        fr = [float(x) for x in t[1:]]
    elif t[0] == "grid":
        i = int(t[1])
        s = np.arange(101) * 0.02 - 1.0
        for v in s:
            p = np.array([v, i * 0.2 - 1.0]) if i < 11 else np.array([(i - 11) / 6.0 - 1.0, v])
            print("P %.10f %.10f" % client(distort(p)))
    elif t[0] == "ckl":
        a = undistort(np.array([float(t[1]), float(t[2])]))
        b = undistort(np.array([float(t[3]), float(t[4])]))
        if t[5] == "1":
            a, b = b, a
        for j in range(17):
            print("P %.10f %.10f" % client(distort(a + (b - a) * j / 16.0)))
