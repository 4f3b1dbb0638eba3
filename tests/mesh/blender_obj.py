# Builds a few meshes in Blender, exports each to its own OBJ file with
# Blender's exporter and writes what Blender itself holds for them, for the
# OBJ import tests:
#   object <name> <obj file> <distinct v/vt/vn corners> <positions>
#   v <x> <y> <z>                      the file's own "v" numbers, in order
#   t <x y z u v nx ny nz> x 3         one triangle of Blender's mesh, quads
#                                      fanned from their first corner
# Run: blender --background --factory-startup --python blender_obj.py -- <outdir>
import math
import os
import sys

import bpy
import bmesh

out = sys.argv[sys.argv.index("--") + 1]
os.makedirs(out, exist_ok=True)

bpy.ops.object.select_all(action="SELECT")
bpy.ops.object.delete()


def finish(obj, name):
    obj.name = name
    obj.data.name = name + "Mesh"
    return obj


# A cube with UV seams (each face its own island) and flat split normals.
bpy.ops.mesh.primitive_cube_add(size=2.0, location=(0.25, -0.5, 1.0))
cube = finish(bpy.context.active_object, "Seamed_Cube")
bpy.ops.object.mode_set(mode="EDIT")
bpy.ops.mesh.select_all(action="SELECT")
bpy.ops.uv.cube_project()
bpy.ops.object.mode_set(mode="OBJECT")

# A grid of quads, smooth, with a plain UV map and a few moved vertices.
bpy.ops.mesh.primitive_grid_add(x_subdivisions=6, y_subdivisions=4, size=3.0, location=(-2.0, 1.0, 0.5))
grid = finish(bpy.context.active_object, "Wavy_Grid")
for i, v in enumerate(grid.data.vertices):
    v.co.z += 0.1 * math.sin(1.7 * i)
bpy.ops.object.shade_smooth()

# An ico sphere with auto smooth: split normals where the angle is sharp.
bpy.ops.mesh.primitive_ico_sphere_add(subdivisions=2, radius=1.3, location=(2.0, 2.0, -1.0))
ico = finish(bpy.context.active_object, "Ico_Auto")
bpy.ops.object.shade_smooth()
ico.data.use_auto_smooth = True
ico.data.auto_smooth_angle = math.radians(20)
bm = bmesh.new()
bm.from_mesh(ico.data)
bmesh.ops.triangulate(bm, faces=bm.faces[:])
bm.to_mesh(ico.data)
bm.free()
bpy.ops.mesh.uv_texture_add()

# A torus of quads without UVs.
bpy.ops.mesh.primitive_torus_add(major_segments=12, minor_segments=6, location=(0.0, 3.0, 2.0))
torus = finish(bpy.context.active_object, "Plain_Torus")
while torus.data.uv_layers:
    torus.data.uv_layers.remove(torus.data.uv_layers[0])


def obj_index(tok, count):
    k = int(tok)
    return k - 1 if k > 0 else count + k


def read_obj(path):
    vs, corners, faces = [], set(), []
    nvt = nvn = 0
    for line in open(path):
        w = line.split()
        if not w:
            continue
        if w[0] == "v":
            vs.append(w[1:4])
        elif w[0] == "vt":
            nvt += 1
        elif w[0] == "vn":
            nvn += 1
        elif w[0] == "f":
            face = []
            for c in w[1:]:
                p = (c.split("/") + ["", ""])[:3]
                key = (obj_index(p[0], len(vs)), obj_index(p[1], nvt) if p[1] else -1,
                       obj_index(p[2], nvn) if p[2] else -1)
                corners.add(key)
                face.append(key)
            faces.append(face)
    return vs, corners, faces


def write_negative(src, dst):
    # The same file with every face index relative to the end so far.
    nv = nvt = nvn = 0
    with open(dst, "w") as o:
        for line in open(src):
            w = line.split()
            if w and w[0] == "v":
                nv += 1
            elif w and w[0] == "vt":
                nvt += 1
            elif w and w[0] == "vn":
                nvn += 1
            elif w and w[0] == "f":
                cs = []
                for c in w[1:]:
                    p = c.split("/")
                    counts = (nv, nvt, nvn)
                    cs.append("/".join(str(int(x) - counts[i] - 1) if x else "" for i, x in enumerate(p)))
                line = "f " + " ".join(cs) + "\n"
            o.write(line)


with open(os.path.join(out, "blender.txt"), "w") as rep:
    for obj in (cube, grid, ico, torus):
        bpy.ops.object.select_all(action="DESELECT")
        obj.select_set(True)
        bpy.context.view_layer.objects.active = obj
        path = os.path.join(out, obj.name + ".obj")
        bpy.ops.wm.obj_export(filepath=path, export_selected_objects=True, export_uv=True, export_normals=True,
                              export_materials=False, export_triangulated_mesh=False, apply_modifiers=False)
        if obj is grid:
            neg = os.path.join(out, obj.name + "_neg.obj")
            write_negative(path, neg)
        vs, corners, faces = read_obj(path)
        used = {c[0] for c in corners}
        me = obj.data
        me.calc_normals_split()
        uv = me.uv_layers.active.data if me.uv_layers else None
        mw = obj.matrix_world
        rep.write("object %s %s %d %d\n" % (obj.name, path, len(corners) + len(vs) - len(used), len(vs)))
        for v in vs:
            rep.write("v %s %s %s\n" % tuple(v))
        for poly in me.polygons:
            loops = list(poly.loop_indices)
            for k in range(1, len(loops) - 1):
                parts = []
                for li in (loops[0], loops[k], loops[k + 1]):
                    co = mw @ me.vertices[me.loops[li].vertex_index].co
                    n = (mw.to_3x3() @ me.loops[li].normal).normalized()
                    u = uv[li].uv if uv else (0.0, 0.0)
                    parts.append("%.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g" % (co.x, co.y, co.z, u[0], u[1], n.x, n.y, n.z))
                rep.write("t " + " ".join(parts) + "\n")
print("blender_obj done")
