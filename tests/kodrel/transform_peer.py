#!/usr/bin/env python3
"""Reference results for the script transforms, from numpy and scipy.

Transforms are row-vector affine maps: rows X, Y, Z axes and the origin, so a
point p maps to p @ M + P and "a then b" is the product of their homogeneous
row forms. Prints one line per case: the 12 numbers of a, the 12 of b, the 12
of a then b, the 12 of the inverse of b, the determinant of b, then the
angles of a's rotation in radians (about X, Y, Z) for the orders XYZ, ZXY,
ZYX and YXZ.

    transform_peer.py COUNT SEED
"""

import sys

import numpy as np
from scipy.spatial.transform import Rotation


def homogeneous(m, p):
    h = np.eye(4)
    h[:3, :3] = m
    h[3, :3] = p
    return h


def rows(h):
    return list(h[:3, :3].reshape(-1)) + list(h[3, :3])


def main():
    count, seed = int(sys.argv[1]), int(sys.argv[2])
    rng = np.random.default_rng(seed)
    rots = Rotation.random(count, random_state=seed)
    for i in range(count):
        # a: a rotation (row form is the transpose of the column matrix) and an origin.
        col = rots[i].as_matrix()
        a = homogeneous(col.T, rng.uniform(-10, 10, 3))
        # b: a general invertible matrix and an origin.
        while True:
            mb = rng.uniform(-2, 2, (3, 3))
            if abs(np.linalg.det(mb)) > 0.1:
                break
        b = homogeneous(mb, rng.uniform(-10, 10, 3))
        ab = a @ b
        binv = np.linalg.inv(b)
        # Our order "ABC" (the row product of the elementary rotations about
        # A, B and C) is scipy's extrinsic sequence "abc"; its angles come in
        # sequence order and are rearranged to (about X, about Y, about Z).
        r = Rotation.from_matrix(col)
        xyz = r.as_euler("xyz")
        zxy = r.as_euler("zxy")
        zyx = r.as_euler("zyx")
        yxz = r.as_euler("yxz")
        angles = [xyz[0], xyz[1], xyz[2],
                  zxy[1], zxy[2], zxy[0],
                  zyx[2], zyx[1], zyx[0],
                  yxz[1], yxz[0], yxz[2]]
        out = rows(a) + rows(b) + rows(ab) + rows(binv) + [np.linalg.det(mb)] + angles
        print(" ".join(repr(float(v)) for v in out))


if __name__ == "__main__":
    main()
