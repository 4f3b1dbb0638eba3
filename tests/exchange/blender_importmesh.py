# Generated Blender meshes written as FBX, for the FBX mesh import peer tests.
#   blender -b --factory-startup --python blender_importmesh.py -- FILE REPORT
# builds a cube with two UV layers (seams as the primitive has them) turned
# and moved, a hexagon n-gon, and a cube scaled by 2 without UVs; exports FILE (Y up) and
# writes REPORT: "vert NAME I X Y Z" (world), "poly NAME P START COUNT",
# "loop NAME L VERTEX NX NY NZ U V" (world normal of the loop, first UV layer).
import math
import sys

import bmesh
import bpy

args = sys.argv[sys.argv.index("--") + 1:]
path, report = args[0], args[1]
bpy.ops.wm.read_factory_settings(use_empty=True)
sc = bpy.context.scene

bpy.ops.mesh.primitive_cube_add(size=2.0, location=(1, 2, 3), rotation=(0.3, -0.2, 0.5))
cube = bpy.context.object
cube.name = "Cube"
cube.data.uv_layers.new(name="Second")

me = bpy.data.meshes.new("Ngon")
bm = bmesh.new()
verts = [bm.verts.new((math.cos(k * math.pi / 3), math.sin(k * math.pi / 3), 0.1 * k)) for k in range(6)]
bm.faces.new(verts)
uv = bm.loops.layers.uv.new("UVMap")
for f in bm.faces:
    for l in f.loops:
        l[uv].uv = (0.5 + 0.5 * l.vert.co.x, 0.5 + 0.5 * l.vert.co.y)
bm.to_mesh(me)
ngon = bpy.data.objects.new("Ngon", me)
sc.collection.objects.link(ngon)
ngon.location = (-2, 0, 1)

bpy.ops.mesh.primitive_cube_add(size=1.0, location=(0, -3, 0))
big = bpy.context.object
big.name = "Big"
big.scale = (2, 2, 2)
# No texture coordinates: without face normals its corners need no split.
while big.data.uv_layers:
    big.data.uv_layers.remove(big.data.uv_layers[0])

bpy.ops.export_scene.fbx(filepath=path, axis_forward="-Z", axis_up="Y", apply_scale_options="FBX_SCALE_UNITS",
                         bake_anim=False, add_leaf_bones=False)

with open(report, "w") as out:
    dg = bpy.context.evaluated_depsgraph_get()
    for ob in (cube, ngon, big):
        ev = ob.evaluated_get(dg)
        m = ev.to_mesh()
        m.calc_normals_split()
        mw = ob.matrix_world
        rot = mw.to_3x3().inverted().transposed()
        for v in m.vertices:
            w = mw @ v.co
            out.write("vert %s %d %.17g %.17g %.17g\n" % (ob.name, v.index, w.x, w.y, w.z))
        for p in m.polygons:
            out.write("poly %s %d %d %d\n" % (ob.name, p.index, p.loop_start, p.loop_total))
        uvl = m.uv_layers[0].data if m.uv_layers else None
        for l in m.loops:
            n = (rot @ l.normal).normalized()
            u = uvl[l.index].uv if uvl else (0, 0)
            out.write("loop %s %d %d %.17g %.17g %.17g %.17g %.17g\n" % (ob.name, l.index, l.vertex_index, n.x, n.y, n.z, u[0], u[1]))
        ev.to_mesh_clear()
