# Casts rays at triangle meshes with Blender's BVH tree, for the mesh ray tests.
# Run: blender --background --factory-startup --python blender_raycast.py -- IN OUT
# IN holds cases: "case nv nf nr", then nv lines "x y z", nf lines "a b c" and
# nr lines "ox oy oz dx dy dz" (world coordinates). OUT gets one line per ray:
# "face distance" along the unit direction, or "-1 0" for a miss; with "time"
# as the case line's fifth word, one line "seconds" per case instead: building
# the tree and casting the first ray, best of five.
import sys
import time

from mathutils import Vector
from mathutils.bvhtree import BVHTree

args = sys.argv[sys.argv.index("--") + 1:]
src, dst = args[0], args[1]
out = []
with open(src) as f:
    lines = iter(f.read().split("\n"))
    for head in lines:
        if not head.strip():
            continue
        words = head.split()
        nv, nf, nr = int(words[1]), int(words[2]), int(words[3])
        timed = len(words) > 4 and words[4] == "time"
        verts = [tuple(map(float, next(lines).split())) for _ in range(nv)]
        polys = [tuple(map(int, next(lines).split())) for _ in range(nf)]
        rays = [list(map(float, next(lines).split())) for _ in range(nr)]
        if timed:
            best = None
            for _ in range(5):
                t0 = time.perf_counter()
                tree = BVHTree.FromPolygons(verts, polys, epsilon=0.0)
                r = rays[0]
                tree.ray_cast(Vector(r[0:3]), Vector(r[3:6]))
                dt = time.perf_counter() - t0
                best = dt if best is None else min(best, dt)
            out.append("%.9f" % best)
            continue
        tree = BVHTree.FromPolygons(verts, polys, epsilon=0.0)
        for r in rays:
            loc, nrm, index, dist = tree.ray_cast(Vector(r[0:3]), Vector(r[3:6]))
            out.append("-1 0" if index is None else "%d %.17g" % (index, dist))
with open(dst, "w") as f:
    f.write("\n".join(out) + "\n")
