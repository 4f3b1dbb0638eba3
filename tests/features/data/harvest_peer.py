#!/usr/bin/env python3
"""Peer for the tracker harvest: undoes the plain quadratic lens of each
blip, triangulates each chain with numpy's linear least squares, refines the
point with scipy's least_squares on the undistorted projection residuals,
and measures the RMS and peak errors of the distorted projections against
the blips (v divided by the aspect).

Input: k1 and the aspect, the chain count, then per chain its observation
count and per observation the blip's u v and the 12 numbers of the frame's
transform (rows X, Y, Z, origin; points are row vectors).
Output per chain: x y z rms peak."""
import sys

import numpy as np
from scipy.optimize import least_squares


def distort(p, k, a):
    m = 1 + k * (a * a * p[0] ** 2 + p[1] ** 2)
    return p * m


def undistort(q, k, a):
    rd = np.sqrt(a * a * q[0] ** 2 + q[1] ** 2)
    if rd == 0:
        return q.copy()
    r = rd
    for _ in range(100):
        step = (rd - r * (1 + k * r * r)) / (1 + 3 * k * r * r)
        r += step
        if abs(step) <= 1e-16 * r:
            break
    return q * (r / rd)


def main(src, dst):
    tok = open(src).read().split()
    pos = 0

    def take(n):
        nonlocal pos
        v = [float(t) for t in tok[pos:pos + n]]
        pos += n
        return v

    k, aspect = take(2)
    chains = int(take(1)[0])
    out = []
    for _ in range(chains):
        n = int(take(1)[0])
        blips, mats = [], []
        for _ in range(n):
            rec = take(14)
            blips.append(np.array(rec[:2]))
            mats.append(np.array(rec[2:]).reshape(4, 3))
        obs = [undistort(b, k, aspect) for b in blips]
        rows, rhs = [], []
        for (u, v), T in zip(obs, mats):
            R, o = T[:3], T[3]
            rows.append(R[:, 0] - u * R[:, 2])
            rhs.append(-(o[0] - u * o[2]))
            rows.append(R[:, 1] - v * R[:, 2])
            rhs.append(-(o[1] - v * o[2]))
        x0 = np.linalg.lstsq(np.array(rows), np.array(rhs), rcond=None)[0]

        def project(X, T):
            p = X @ T[:3] + T[3]
            return np.array([p[0] / p[2], p[1] / p[2]])

        def resid(X):
            return np.concatenate([q - project(X, T) for q, T in zip(obs, mats)])

        X = least_squares(resid, x0, method="lm", xtol=1e-15, ftol=1e-15, gtol=1e-15).x
        e2 = []
        for b, T in zip(blips, mats):
            d = distort(project(X, T), k, aspect) - b
            e2.append(d[0] ** 2 + (d[1] / aspect) ** 2)
        out.append((*X, np.sqrt(np.mean(e2)), np.sqrt(np.max(e2))))
    with open(dst, "w") as f:
        for row in out:
            f.write("%.17g %.17g %.17g %.17g %.17g\n" % row)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
