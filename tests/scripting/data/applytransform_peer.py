#!/usr/bin/env python3
"""Checks a scripted object move against numpy: every pose X (4x3 rows,
row vectors) becomes X with its origin scaled, times the transform converted
from the user's axes (internal-to-user @ T @ user-to-internal)."""
import sys
import numpy as np


def mat(vals):
    m = np.eye(4)
    m[:, :3] = np.array(vals, dtype=float).reshape(4, 3)
    return m


rows = [line.split() for line in open(sys.argv[1]) if line.strip()]
get = {r[0]: [float(v) for v in r[1:]] for r in rows if r[0] in ("toInternal", "toUser", "T", "scale")}
M = mat(get["toUser"]) @ mat(get["T"]) @ mat(get["toInternal"])
s = get["scale"][0]
before = {(r[1], r[2]): mat([float(v) for v in r[3:]]) for r in rows if r[0] == "before"}
after = {(r[1], r[2]): mat([float(v) for v in r[3:]]) for r in rows if r[0] == "after"}
worst = 0.0
for key, x in before.items():
    xs = x.copy()
    xs[3, :3] *= s
    worst = max(worst, float(np.max(np.abs(xs @ M - after[key]))))
print("%d poses checked, worst %.3g" % (len(before), worst))
sys.exit(0 if len(before) > 0 and len(before) == len(after) and worst <= 1e-12 else 1)
