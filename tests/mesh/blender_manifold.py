# Judges meshes handed over as JSON ([{"v": [[x, y, z]...], "f": [[a, b, c]...]}...])
# with bmesh: vertices welded at 1e-6, then one line per mesh:
# "manifold non-manifold-edges flipped-faces" where flipped counts the faces
# whose normal recalc_face_normals turns round.
# Run: blender --background --factory-startup --python blender_manifold.py -- IN OUT
import json
import sys

import bmesh

src, dst = sys.argv[sys.argv.index("--") + 1:][:2]
with open(src) as f:
    meshes = json.load(f)
lines = []
for m in meshes:
    bm = bmesh.new()
    vs = [bm.verts.new(p) for p in m["v"]]
    for a, b, c in m["f"]:
        bm.faces.new((vs[a], vs[b], vs[c]))
    bmesh.ops.remove_doubles(bm, verts=bm.verts, dist=1e-6)
    bm.normal_update()
    before = [f.normal.copy() for f in bm.faces]
    bmesh.ops.recalc_face_normals(bm, faces=bm.faces)
    bm.normal_update()
    flipped = sum(1 for f, n in zip(bm.faces, before) if f.normal.dot(n) < 0)
    bad = sum(1 for e in bm.edges if not e.is_manifold)
    manifold = int(bad == 0 and all(v.is_manifold for v in bm.verts))
    lines.append("%d %d %d" % (manifold, bad, flipped))
    bm.free()
with open(dst, "w") as f:
    f.write("\n".join(lines) + "\n")
