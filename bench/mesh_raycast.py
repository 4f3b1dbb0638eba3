# Blender's side of bench_mesh_raycast: builds a BVH tree over a triangle mesh
# and casts one ray, timed inside Blender, best of five.
# Run: blender --background --factory-startup --python mesh_raycast.py -- IN OUT
# IN: int32 nv, nf; nv * 3 doubles; nf * 3 int32; 6 doubles (ray origin, direction).
# OUT: "seconds face distance".
import struct
import sys
import time
from array import array

from mathutils import Vector
from mathutils.bvhtree import BVHTree

src, dst = sys.argv[sys.argv.index("--") + 1:][:2]
with open(src, "rb") as f:
    nv, nf = struct.unpack("<ii", f.read(8))
    xyz = array("d")
    xyz.frombytes(f.read(nv * 24))
    idx = array("i")
    idx.frombytes(f.read(nf * 12))
    ray = struct.unpack("<6d", f.read(48))
verts = [tuple(xyz[3 * i:3 * i + 3]) for i in range(nv)]
polys = [tuple(idx[3 * i:3 * i + 3]) for i in range(nf)]
best, hit = None, None
for _ in range(5):
    t0 = time.perf_counter()
    tree = BVHTree.FromPolygons(verts, polys, epsilon=0.0)
    hit = tree.ray_cast(Vector(ray[0:3]), Vector(ray[3:6]))
    dt = time.perf_counter() - t0
    best = dt if best is None else min(best, dt)
    del tree
with open(dst, "w") as f:
    f.write("%.9f %d %.9g\n" % (best, -1 if hit[2] is None else hit[2], 0 if hit[3] is None else hit[3]))
