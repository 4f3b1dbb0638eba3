# numpy's side of bench_mesh_maps: unique rows (with the inverse) of the
# positions (z, y, x), normals (z, y, x) and texture coordinates (v, u), timed
# inside Blender's Python, best of three.
# Run: blender --background --factory-startup --python mesh_maps.py -- IN OUT
# IN: int32 n; n * 3 doubles positions; n * 3 doubles normals; n * 2 doubles uv.
# OUT: "seconds classes".
import struct
import sys
import time

import numpy as np

src, dst = sys.argv[sys.argv.index("--") + 1:][:2]
with open(src, "rb") as f:
    (n,) = struct.unpack("<i", f.read(4))
    p = np.frombuffer(f.read(n * 24), dtype="<f8").reshape(n, 3)
    q = np.frombuffer(f.read(n * 24), dtype="<f8").reshape(n, 3)
    t = np.frombuffer(f.read(n * 16), dtype="<f8").reshape(n, 2)
best, classes = None, 0
for _ in range(3):
    t0 = time.perf_counter()
    u, inv = np.unique(p[:, ::-1], axis=0, return_inverse=True)
    np.unique(q[:, ::-1], axis=0, return_inverse=True)
    np.unique(t[:, ::-1], axis=0, return_inverse=True)
    dt = time.perf_counter() - t0
    best = dt if best is None else min(best, dt)
    classes = len(u)
with open(dst, "w") as f:
    f.write("%.9f %d\n" % (best, classes))
