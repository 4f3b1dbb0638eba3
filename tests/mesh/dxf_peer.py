# Writes DXF files with ezdxf (polyface meshes, 3DFACE entities, mixed layers
# and unrelated entities) into a folder and, for each, what ezdxf reads back
# from the file, numbered as one mesh: every polyface vertex in file order,
# 3DFACE corners merged by MeshVertexMerger, faces as triangles with their
# shown edges (7; a quad as two, 3 and then 6 over its vertices 0, 2 and 3).
import random
import sys

import ezdxf
from ezdxf.render import MeshVertexMerger

folder = sys.argv[1]
rng = random.Random(7)


def pt():
    return (rng.uniform(-50, 50), rng.uniform(-50, 50), rng.uniform(-5, 5))


def cube_faces(o, s):
    x, y, z = o
    v = [(x + dx * s, y + dy * s, z + dz * s) for dz in (0, 1) for dy in (0, 1) for dx in (0, 1)]
    quads = [(0, 2, 3, 1), (4, 5, 7, 6), (0, 1, 5, 4), (2, 6, 7, 3), (0, 4, 6, 2), (1, 3, 7, 5)]
    return [[v[i] for i in q] for q in quads]


def write_polyfaces(msp):
    pf = msp.add_polyface(dxfattribs={"layer": "CUBE"})
    pf.append_faces(cube_faces((1.25, -3.5, 0.125), 2.0))
    pf2 = msp.add_polyface(dxfattribs={"layer": "TRIS", "color": 3})
    a, b, c, d = pt(), pt(), pt(), pt()
    pf2.append_faces([[a, b, c], [a, c, d], [b, d, c]])


def write_3dfaces(msp):
    # A fan of triangles sharing corners, quads, repeated fourth corners.
    hub = pt()
    ring = [pt() for _ in range(6)]
    for i in range(6):
        msp.add_3dface([hub, ring[i], ring[(i + 1) % 6], ring[(i + 1) % 6]], dxfattribs={"layer": "FAN"})
    for i in range(4):
        q = [pt() for _ in range(4)]
        msp.add_3dface(q, dxfattribs={"layer": "QUADS", "color": i + 1})
    msp.add_3dface([ring[0], ring[1], hub, pt()], dxfattribs={"layer": "0"})


def write_noise(msp):
    msp.add_line((0, 0, 0), (1, 2, 3))
    msp.add_circle((4, 5), 2.5)
    msp.add_text("VERTEX 3DFACE", dxfattribs={"layer": "NOTES"})
    msp.add_lwpolyline([(0, 0), (1, 1), (2, 0)])
    msp.add_point((7, 8, 9))


files = {
    "polyface.dxf": [write_polyfaces],
    "faces.dxf": [write_3dfaces, write_noise],
    "mixed.dxf": [write_noise, write_3dfaces, write_polyfaces, write_3dfaces],
}
for name, parts in files.items():
    doc = ezdxf.new("R2000")
    msp = doc.modelspace()
    for p in parts:
        p(msp)
    path = folder + "/" + name
    doc.saveas(path)

    back = ezdxf.readfile(path)
    verts, faces = [], []
    merger = MeshVertexMerger()
    merged = {}  # merger's number -> ours
    for e in back.modelspace():
        if e.dxftype() == "POLYLINE" and e.is_poly_face_mesh:
            pv, pfaces = e.indexed_faces()
            base = len(verts)
            verts.extend(tuple(v.dxf.location) for v in pv)
            for f in pfaces:
                idx = [base + i for i in f.indices]
                if len(idx) == 4 and idx[3] != idx[2]:
                    faces += [idx[:3] + [3], [idx[0], idx[2], idx[3], 6]]
                else:
                    faces.append(idx[:3] + [7])
        elif e.dxftype() == "3DFACE":
            corners = [e.dxf.vtx0, e.dxf.vtx1, e.dxf.vtx2]
            if tuple(e.dxf.vtx3) != tuple(e.dxf.vtx2):
                corners.append(e.dxf.vtx3)
            face = []
            for c in corners:
                k = merger.add_vertices([c])[0]
                if k not in merged:
                    merged[k] = len(verts)
                    verts.append(tuple(c))
                face.append(merged[k])
            if len(face) == 4:
                faces += [face[:3] + [3], [face[0], face[2], face[3], 6]]
            else:
                faces.append(face + [7])
    with open(path + ".ref", "w") as out:
        out.write("%d %d\n" % (len(verts), len(faces)))
        for v in verts:
            out.write("v %.17g %.17g %.17g\n" % tuple(v))
        for f in faces:
            out.write("f %d %d %d %d\n" % tuple(f))
