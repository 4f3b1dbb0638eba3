# numpy/scipy check of hierarchy placements: the object's world placement is
# joint(channels) . pivot . parent's world, in row vectors ([p 1] @ M).
# IN: JSON list of {"kind", ...}; 4x3 rows for matrices, six channel values
# (x, y, z, tilt about x, roll about y, pan about z) for "ch".
#   reparent:   |pivot0 @ parent0 - pivot1 @ parent1|
#   pivotworld, posekeys: |joint(ch) @ pivot @ parent - target|
# OUT: "kind worst" lines (largest absolute element difference).
# Run: /usr/bin/python3 pose_ref.py IN OUT
import json
import sys

import numpy as np
from scipy.spatial.transform import Rotation

src, dst = sys.argv[1:3]
with open(src) as fh:
    cases = json.load(fh)


def mat(rows):
    a = np.eye(4)
    a[:, :3] = np.array(rows, dtype=np.float64)
    return a


def joint(ch):
    j = np.eye(4)
    # column vectors: pan . tilt . roll (roll first); transposed for row vectors
    j[:3, :3] = Rotation.from_euler("yxz", [ch[4], ch[3], ch[5]]).as_matrix().T
    j[3, :3] = ch[:3]
    return j


worst = {}
for c in cases:
    k = c["kind"]
    if k == "reparent":
        d = mat(c["pivot0"]) @ mat(c["parent0"]) - mat(c["pivot1"]) @ mat(c["parent1"])
    else:
        d = joint(c["ch"]) @ mat(c["pivot"]) @ mat(c["parent"]) - mat(c["target"])
    worst[k] = max(worst.get(k, 0.0), float(np.abs(d).max()))
with open(dst, "w") as fh:
    for k, v in sorted(worst.items()):
        fh.write("%s %.17g\n" % (k, v))
