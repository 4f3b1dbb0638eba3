#!/usr/bin/python3
"""Reference of the hierarchy drops that keep world positions, computed
independently with numpy. Reads lines from stdin:
  point NAME x y z A(12) B(12)   a point relative to the old owner's pose A
  pose NAME L(12) A(12) B(12)    a transform relative to the old owner's pose A
(transforms as four rows of three: X, Y, Z axes, then the origin; row
vectors, so p' = [p 1] M). Prints NAME and the coordinates relative to the
new owner's pose B that keep the world ones: p A B^-1, or L A B^-1 as rows."""
import sys
import numpy as np


def mat(v):
    m = np.eye(4)
    m[:, :3] = np.array(v, float).reshape(4, 3)
    return m


for line in sys.stdin:
    f = line.split()
    if not f:
        continue
    kind, name, nums = f[0], f[1], [float(x) for x in f[2:]]
    if kind == "point":
        p = np.array(nums[0:3] + [1.0])
        a, b = mat(nums[3:15]), mat(nums[15:27])
        q = p @ a @ np.linalg.inv(b)
        print(name, " ".join("%.17g" % x for x in q[:3]))
    else:
        l, a, b = mat(nums[0:12]), mat(nums[12:24]), mat(nums[24:36])
        q = l @ a @ np.linalg.inv(b)
        print(name, " ".join("%.17g" % x for x in q[:, :3].reshape(-1)))
