# Blender's view of FBX files, for the FBX peer tests.
#   blender -b --factory-startup --python blender_fbx.py -- read FILE REPORT
#       imports FILE without axis or unit change and reports what it holds
#   blender -b --factory-startup --python blender_fbx.py -- pc2 FILE REPORT POINTS FIRST LAST
#       puts a POINTS-vertex mesh under the mesh-cache modifier (started at FIRST) reading the PC2
#       FILE and reports "pc2 FRAME VERTEX X Y Z" for frames FIRST to LAST
#   blender -b --factory-startup --python blender_fbx.py -- write FILE REPORT
#       builds an animated camera, an armature skinning a mesh and a textured
#       mesh, exports them to FILE and reports the same for them
# Report lines: "object NAME TYPE PARENT", "matrix FRAME NAME m00 m01 ... m33"
# (row-major, column vectors; cameras and lights with Blender's own turn of
# their axes taken back out), "lens FRAME NAME MM", "vert NAME X Y Z",
# "poly NAME N", "normal NAME LOOP X Y Z", "uv NAME LAYER LOOP U V",
# "material NAME MATERIAL IMAGE", "weight NAME GROUP VERTEX W",
# "bone FRAME ARMATURE BONE m00 ... m33" (the bone's world matrix).
import math
import sys

import bpy
from mathutils import Matrix

args = sys.argv[sys.argv.index("--") + 1:]
mode, path, report = args[0], args[1], args[2]
FRAMES = range(1, 6)
# Blender turns the file's camera and light axes (looking along +X) into its own (-Z).
CAMERA_TURN = Matrix.Rotation(-math.pi / 2, 4, "Y")


def build():
    bpy.ops.wm.read_factory_settings(use_empty=True)
    sc = bpy.context.scene
    sc.render.fps = 24
    sc.frame_start, sc.frame_end = 1, 5
    cam = bpy.data.objects.new("Cam", bpy.data.cameras.new("Cam"))
    sc.collection.objects.link(cam)
    cam.rotation_mode = "XYZ"
    for f in FRAMES:
        cam.location = (1.0 + 0.5 * f, -2.0 + 0.25 * f * f, 3.0 - 0.125 * f)
        cam.rotation_euler = (math.radians(60 + 2 * f), math.radians(-5 * f), math.radians(10 + 7 * f))
        cam.data.lens = 30 + 3 * f
        cam.keyframe_insert("location", frame=f)
        cam.keyframe_insert("rotation_euler", frame=f)
        cam.data.keyframe_insert("lens", frame=f)
    arm = bpy.data.objects.new("Rig", bpy.data.armatures.new("Rig"))
    sc.collection.objects.link(arm)
    bpy.context.view_layer.objects.active = arm
    bpy.ops.object.mode_set(mode="EDIT")
    b0 = arm.data.edit_bones.new("Root")
    b0.head, b0.tail = (0, 0, 0), (0, 0, 1)
    b1 = arm.data.edit_bones.new("Tip")
    b1.head, b1.tail, b1.parent = (0, 0, 1), (0, 0.5, 2), b0
    bpy.ops.object.mode_set(mode="POSE")
    for f in FRAMES:
        pb = arm.pose.bones["Tip"]
        pb.rotation_mode = "XYZ"
        pb.rotation_euler = (math.radians(10 * f), 0, math.radians(-4 * f))
        pb.keyframe_insert("rotation_euler", frame=f)
    bpy.ops.object.mode_set(mode="OBJECT")
    bpy.ops.mesh.primitive_cube_add(size=1.0, location=(0, 0, 1))
    skinned = bpy.context.object
    skinned.name = "Skinned"
    skinned.parent = arm
    mod = skinned.modifiers.new("Armature", "ARMATURE")
    mod.object = arm
    g0, g1 = skinned.vertex_groups.new(name="Root"), skinned.vertex_groups.new(name="Tip")
    for v in skinned.data.vertices:
        w = 0.25 + 0.5 * (v.co.z + 0.5)
        g0.add([v.index], 1.0 - w, "REPLACE")
        g1.add([v.index], w, "REPLACE")
    bpy.ops.mesh.primitive_uv_sphere_add(segments=8, ring_count=5, radius=0.75, location=(3, -1, 0.5),
                                         rotation=(0.3, 0.2, 0.1))
    ball = bpy.context.object
    ball.name = "Ball"
    mat = bpy.data.materials.new("BallMat")
    mat.use_nodes = True
    img = bpy.data.images.new("BallTex", 4, 4)
    img.filepath_raw = path + ".png"
    img.file_format = "PNG"
    img.save()
    tex = mat.node_tree.nodes.new("ShaderNodeTexImage")
    tex.image = img
    mat.node_tree.links.new(mat.node_tree.nodes["Principled BSDF"].inputs["Base Color"], tex.outputs["Color"])
    ball.data.materials.append(mat)
    bpy.ops.export_scene.fbx(filepath=path, axis_forward="Y", axis_up="Z", bake_anim=True,
                             bake_anim_use_all_actions=False, bake_anim_use_nla_strips=False,
                             add_leaf_bones=False, path_mode="ABSOLUTE")


def read():
    bpy.ops.wm.read_factory_settings(use_empty=True)
    bpy.ops.import_scene.fbx(filepath=path, use_manual_orientation=True, axis_forward="Y", axis_up="Z",
                             use_custom_normals=True, use_anim=True, anim_offset=0.0)


def fmt(m):
    return " ".join(repr(m[i][j]) for i in range(4) for j in range(4))


def write_report():
    sc = bpy.context.scene
    out = open(report, "w")
    for ob in sc.objects:
        out.write("object %s %s %s\n" % (ob.name, ob.type, ob.parent.name if ob.parent else "-"))
    for f in FRAMES:
        sc.frame_set(f)
        for ob in sc.objects:
            m = ob.matrix_world.copy()
            if ob.type in ("CAMERA", "LIGHT"):
                m = m @ CAMERA_TURN.inverted()
            out.write("matrix %d %s %s\n" % (f, ob.name, fmt(m)))
            if ob.type == "CAMERA":
                out.write("lens %d %s %r\n" % (f, ob.name, ob.data.lens))
            if ob.type == "ARMATURE":
                for pb in ob.pose.bones:
                    out.write("bone %d %s %s %s\n" % (f, ob.name, pb.name, fmt(ob.matrix_world @ pb.matrix)))
    sc.frame_set(1)
    for ob in sc.objects:
        if ob.type != "MESH":
            continue
        me = ob.data
        for v in me.vertices:
            out.write("vert %s %r %r %r\n" % (ob.name, v.co.x, v.co.y, v.co.z))
        out.write("poly %s %d\n" % (ob.name, len(me.polygons)))
        me.calc_normals_split()
        for k, lp in enumerate(me.loops):
            out.write("normal %s %d %r %r %r\n" % (ob.name, k, lp.normal.x, lp.normal.y, lp.normal.z))
        for layer in me.uv_layers:
            for k, d in enumerate(layer.data):
                out.write("uv %s %s %d %r %r\n" % (ob.name, layer.name, k, d.uv.x, d.uv.y))
        for slot in ob.material_slots:
            image = "-"
            if slot.material and slot.material.node_tree:
                for n in slot.material.node_tree.nodes:
                    if n.type == "TEX_IMAGE" and n.image:
                        image = bpy.path.abspath(n.image.filepath)
            out.write("material %s %s %s\n" % (ob.name, slot.material.name if slot.material else "-", image))
        for v in me.vertices:
            for g in v.groups:
                out.write("weight %s %s %d %r\n" % (ob.name, ob.vertex_groups[g.group].name, v.index, g.weight))
    out.close()


def pc2(points, first, last):
    bpy.ops.wm.read_factory_settings(use_empty=True)
    me = bpy.data.meshes.new("Cached")
    me.from_pydata([(0.0, 0.0, 0.0)] * points, [], [])
    ob = bpy.data.objects.new("Cached", me)
    bpy.context.scene.collection.objects.link(ob)
    mod = ob.modifiers.new("Cache", "MESH_CACHE")
    mod.cache_format = "PC2"
    mod.filepath = path
    # The modifier counts samples from its own start frame, not the file's.
    mod.play_mode = "SCENE"
    mod.time_mode = "FRAME"
    mod.frame_start = first
    mod.interpolation = "NONE"
    out = open(report, "w")
    for f in range(first, last + 1):
        bpy.context.scene.frame_set(f)
        ev = ob.evaluated_get(bpy.context.evaluated_depsgraph_get())
        cached = ev.to_mesh()
        for k, v in enumerate(cached.vertices):
            out.write("pc2 %d %d %r %r %r\n" % (f, k, v.co.x, v.co.y, v.co.z))
        ev.to_mesh_clear()
    out.close()


if mode == "pc2":
    pc2(int(args[3]), int(args[4]), int(args[5]))
elif mode == "write":
    build()
    write_report()
else:
    read()
    write_report()
