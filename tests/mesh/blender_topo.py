# Reference data for the mesh topology tests, computed in Blender's Python.
# Run: blender --background --factory-startup --python blender_topo.py -- MODE ARGS
#   export OUTDIR: builds meshes with seams and split normals, exports each
#     quad-kept OBJ and writes OUTDIR/topo.txt:
#       object <name> <obj file> <polygon count> <edge count>
#       p <k> <v...>          one polygon, the file's 0-based "v" numbers
#   unique IN OUT: IN holds "n", then n lines "x y z nx ny nz u v", then
#     "e m" and m lines "a b" (edges) and a line "sel r i..." (selected
#     vertices, radius), "q k" and k lines "x y z" (query points); OUT gets the numpy unique inverse of positions
#     (columns z, y, x), normals (z, y, x) and texture coordinates (v, u), one
#     line each, scipy's shortest distances from the selection, and per query
#     "x y z d", the nearest point of Blender's BVH tree on those triangles.
import os
import sys

import bpy

args = sys.argv[sys.argv.index("--") + 1:]
mode = args[0]

if mode == "export":
    out = args[1]
    os.makedirs(out, exist_ok=True)
    bpy.ops.object.select_all(action="SELECT")
    bpy.ops.object.delete()
    objs = []
    bpy.ops.mesh.primitive_cube_add(size=2.0, location=(0.25, -0.5, 1.0))
    cube = bpy.context.active_object
    cube.name = "Seamed_Cube"
    bpy.ops.object.mode_set(mode="EDIT")
    bpy.ops.mesh.select_all(action="SELECT")
    bpy.ops.uv.cube_project()
    bpy.ops.object.mode_set(mode="OBJECT")
    objs.append(cube)
    bpy.ops.mesh.primitive_uv_sphere_add(segments=12, ring_count=7, radius=1.5, location=(0, 0, 0))
    sph = bpy.context.active_object
    sph.name = "Sphere"
    objs.append(sph)
    bpy.ops.mesh.primitive_grid_add(x_subdivisions=7, y_subdivisions=5, size=3.0, location=(-2.0, 1.0, 0.5))
    grid = bpy.context.active_object
    grid.name = "Wavy_Grid"
    for i, v in enumerate(grid.data.vertices):
        v.co.z += 0.1 * ((i * 7) % 5)
    objs.append(grid)
    lines = []
    for o in objs:
        bpy.ops.object.select_all(action="DESELECT")
        o.select_set(True)
        bpy.context.view_layer.objects.active = o
        path = os.path.join(out, o.name + ".obj")
        bpy.ops.wm.obj_export(filepath=path, export_selected_objects=True, export_materials=False,
                              export_triangulated_mesh=False, apply_modifiers=False,
                              forward_axis="Y", up_axis="Z")
        me = o.data
        polys = [list(p.vertices) for p in me.polygons]
        lines.append("object %s %s %d %d" % (o.name, path, len(polys), len(me.edges)))
        for p in polys:
            lines.append("p %d %s" % (len(p), " ".join(str(i) for i in p)))
    with open(os.path.join(out, "topo.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")
elif mode == "unique":
    import numpy as np
    from scipy.sparse import coo_matrix
    from scipy.sparse.csgraph import dijkstra

    with open(args[1]) as f:
        words = f.read().split("\n")
    n = int(words[0])
    a = np.array([[float(x) for x in words[1 + i].split()] for i in range(n)])
    m = int(words[1 + n].split()[1])
    e = np.array([[int(x) for x in words[2 + n + i].split()] for i in range(m)]).reshape(-1, 2)
    sel = words[2 + n + m].split()
    nq = int(words[3 + n + m].split()[1])
    queries = [tuple(float(x) for x in words[4 + n + m + i].split()) for i in range(nq)]
    radius = float(sel[1])
    picks = [int(x) for x in sel[2:]]
    res = []
    for cols in ([2, 1, 0], [5, 4, 3], [7, 6]):
        _, inv = np.unique(a[:, cols], axis=0, return_inverse=True)
        res.append(" ".join(str(int(i)) for i in inv.ravel()))
    # Positions joined: the graph runs over unique positions.
    _, cls = np.unique(a[:, [2, 1, 0]], axis=0, return_inverse=True)
    cls = cls.ravel()
    k = int(cls.max()) + 1
    keep = cls[e[:, 0]] != cls[e[:, 1]]
    ea, eb = e[keep, 0], e[keep, 1]
    w = np.linalg.norm(a[ea, :3] - a[eb, :3], axis=1)
    # One entry per class pair (coo sums duplicates).
    pairs = np.stack([np.minimum(cls[ea], cls[eb]), np.maximum(cls[ea], cls[eb])], axis=1)
    _, first = np.unique(pairs, axis=0, return_index=True)
    g = coo_matrix((w[first], (pairs[first, 0], pairs[first, 1])), shape=(k, k)).tocsr()
    d = dijkstra(g, directed=False, indices=sorted(set(int(cls[p]) for p in picks)), min_only=True)
    res.append(" ".join("%.17g" % float(min(d[cls[i]], radius)) for i in range(n)))
    from mathutils.bvhtree import BVHTree

    tris = [tuple(e[3 * i, :].tolist()) + (int(e[3 * i + 1, 1]),) for i in range(m // 3)]
    tree = BVHTree.FromPolygons([tuple(r[:3]) for r in a.tolist()], tris, epsilon=0.0)
    for q in queries:
        loc, nrm, idx, dist = tree.find_nearest(q)
        res.append("%.17g %.17g %.17g %.17g" % (loc.x, loc.y, loc.z, dist))
    with open(args[2], "w") as f:
        f.write("\n".join(res) + "\n")
