# Blender's side of bench_mesh_edit: the same grid mesh (side x side vertices
# at (i, j, 0), two triangles per cell, a UV layer and a point colour layer)
# as a bmesh, and bmesh.ops.delete of the vertices with i < side / 2, timed
# inside Blender, best of three fresh copies.
# Run: blender --background --factory-startup --python mesh_edit.py -- SIDE OUT
# OUT: "seconds vertices-left faces-left".
# With "-- tri N OUT": scipy's Delaunay of the N points bench_mesh_edit
# triangulates (read from OUT.bin, x y doubles), best of three; OUT: "seconds triangles".
import sys
import time

import numpy as np

args = sys.argv[sys.argv.index("--") + 1:]
if args[0] == "tri":
    from scipy.spatial import Delaunay

    n, dst = int(args[1]), args[2]
    pts = np.fromfile(dst + ".bin", dtype="<f8").reshape(n, 2)
    best, count = None, 0
    for _ in range(3):
        t0 = time.perf_counter()
        d = Delaunay(pts)
        dt = time.perf_counter() - t0
        best = dt if best is None else min(best, dt)
        count = len(d.simplices)
    with open(dst, "w") as f:
        f.write("%.9f %d\n" % (best, count))
    sys.exit(0)

import bmesh
import bpy

side, dst = args[:2]
side = int(side)
n = side * side
j, i = np.divmod(np.arange(n), side)
co = np.stack([i, j, np.zeros(n)], axis=1).astype(np.float32)
a = (np.arange(side - 1)[None, :] + side * np.arange(side - 1)[:, None]).ravel()
tris = np.concatenate([np.stack([a, a + 1, a + side + 1], 1), np.stack([a, a + side + 1, a + side], 1)])
me = bpy.data.meshes.new("grid")
me.vertices.add(n)
me.vertices.foreach_set("co", co.ravel())
me.loops.add(tris.size)
me.loops.foreach_set("vertex_index", tris.ravel().astype(np.int32))
me.polygons.add(len(tris))
me.polygons.foreach_set("loop_start", np.arange(0, tris.size, 3, dtype=np.int32))
me.polygons.foreach_set("loop_total", np.full(len(tris), 3, dtype=np.int32))
me.update()
uv = me.uv_layers.new(name="uv")
uv.data.foreach_set("uv", (co[tris.ravel(), :2] / side).ravel())
col = me.color_attributes.new("col", 'FLOAT_COLOR', 'POINT')
col.data.foreach_set("color", np.random.default_rng(1).random(4 * n).astype(np.float32))
best, left = None, (0, 0)
for _ in range(3):
    bm = bmesh.new()
    bm.from_mesh(me)
    bm.verts.ensure_lookup_table()
    cut = [bm.verts[k] for k in np.flatnonzero(i < side // 2)]
    t0 = time.perf_counter()
    bmesh.ops.delete(bm, geom=cut, context='VERTS')
    dt = time.perf_counter() - t0
    best = dt if best is None else min(best, dt)
    left = (len(bm.verts), len(bm.faces))
    bm.free()
with open(dst, "w") as f:
    f.write("%.9f %d %d\n" % (best, left[0], left[1]))
