#!/usr/bin/env python3
"""Peer for the tracker harvest: triangulates each chain of undistorted
observations with numpy's linear least squares, then refines the point with
scipy's least_squares on the projection residuals.

Input: the chain count, then per chain its observation count and per
observation u v and the 12 numbers of the frame's transform (rows X, Y, Z,
origin; points are row vectors). Output: x y z per chain."""
import sys

import numpy as np
from scipy.optimize import least_squares


def main(src, dst):
    tok = open(src).read().split()
    pos = 0

    def take(n):
        nonlocal pos
        v = [float(t) for t in tok[pos:pos + n]]
        pos += n
        return v

    chains = int(take(1)[0])
    out = []
    for _ in range(chains):
        n = int(take(1)[0])
        obs, mats = [], []
        for _ in range(n):
            rec = take(14)
            obs.append(rec[:2])
            mats.append(np.array(rec[2:]).reshape(4, 3))
        obs = np.array(obs)
        rows, rhs = [], []
        for (u, v), T in zip(obs, mats):
            R, o = T[:3], T[3]
            rows.append(R[:, 0] - u * R[:, 2])
            rhs.append(-(o[0] - u * o[2]))
            rows.append(R[:, 1] - v * R[:, 2])
            rhs.append(-(o[1] - v * o[2]))
        x0 = np.linalg.lstsq(np.array(rows), np.array(rhs), rcond=None)[0]

        def resid(X):
            r = []
            for (u, v), T in zip(obs, mats):
                p = X @ T[:3] + T[3]
                r += [u - p[0] / p[2], v - p[1] / p[2]]
            return np.array(r)

        fit = least_squares(resid, x0, method="lm", xtol=1e-15, ftol=1e-15, gtol=1e-15)
        out.append(fit.x)
    with open(dst, "w") as f:
        for x in out:
            f.write("%.17g %.17g %.17g\n" % tuple(x))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
