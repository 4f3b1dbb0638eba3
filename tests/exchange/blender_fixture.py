# Writes the small FBX fixtures of the import tests with Blender and Blender's
# own values of them beside each.
#   blender -b --factory-startup --python blender_fixture.py -- FOLDER
# FOLDER/blender48.fbx (binary): frames 1 to 48 at 24 fps, render size
# 1920x1080; camera "Shot" with an animated path and focal length (sensor
# 36 x 24 mm, horizontal fit); empty "Mover" animated; "Box", a unit cube
# mesh scaled (1, 1.5, 0.5). FOLDER/blender48.txt: Blender's values:
#   "range START END FPS", "render W H",
#   "matrix FRAME NAME m00 ... m33" (matrix_world, row-major, column vectors),
#   "lens FRAME NAME MM", "sensor NAME WIDTH HEIGHT",
#   "vertex NAME X Y Z" (the box's world vertices at frame START).
import math
import os
import sys

import bpy

folder = sys.argv[sys.argv.index("--") + 1]
FIRST, LAST = 1, 48
bpy.ops.wm.read_factory_settings(use_empty=True)
sc = bpy.context.scene
sc.render.fps, sc.render.fps_base = 24, 1
sc.frame_start, sc.frame_end = FIRST, LAST
sc.render.resolution_x, sc.render.resolution_y = 1920, 1080
sc.render.pixel_aspect_x = sc.render.pixel_aspect_y = 1


def link(ob):
    sc.collection.objects.link(ob)
    ob.rotation_mode = "XYZ"
    return ob


cam = link(bpy.data.objects.new("Shot", bpy.data.cameras.new("Shot")))
cam.data.sensor_fit = "HORIZONTAL"
cam.data.sensor_width, cam.data.sensor_height = 36.0, 24.0
sc.camera = cam
for f in (FIRST, 20, 35, LAST):
    s = (f - FIRST) / (LAST - FIRST)
    cam.location = (-2 + 4 * s, -7 + math.sin(2 * s), 1.5 + 0.3 * math.cos(3 * s))
    cam.rotation_euler = (math.radians(82 + 6 * s), math.radians(-3 * s), math.radians(10 + 30 * s * s))
    cam.data.lens = 30 + 15 * s * s
    cam.keyframe_insert("location", frame=f)
    cam.keyframe_insert("rotation_euler", frame=f)
    cam.data.keyframe_insert("lens", frame=f)

mover = link(bpy.data.objects.new("Mover", None))
for f in (FIRST, 24, LAST):
    s = (f - FIRST) / (LAST - FIRST)
    mover.location = (1 + s, 2 - s, 0.5 + s * s)
    mover.rotation_euler = (math.radians(20 * s), math.radians(-10 * s), math.radians(45 * s))
    mover.keyframe_insert("location", frame=f)
    mover.keyframe_insert("rotation_euler", frame=f)

mesh = bpy.data.meshes.new("Box")
v = [(x, y, z) for x in (-0.5, 0.5) for y in (-0.5, 0.5) for z in (-0.5, 0.5)]
faces = [(0, 1, 3, 2), (4, 6, 7, 5), (0, 4, 5, 1), (2, 3, 7, 6), (0, 2, 6, 4), (1, 5, 7, 3)]
mesh.from_pydata(v, [], faces)
box = link(bpy.data.objects.new("Box", mesh))
box.location = (0.3, 1.2, 0.4)
box.rotation_euler = (0, 0, math.radians(30))
box.scale = (1, 1.5, 0.5)

path = os.path.join(folder, "blender48.fbx")
bpy.ops.export_scene.fbx(filepath=path, axis_up="Y", axis_forward="-Z", apply_scale_options="FBX_SCALE_UNITS",
                         bake_anim=True, bake_anim_use_all_actions=False, bake_anim_use_nla_strips=False,
                         bake_anim_simplify_factor=0.0, add_leaf_bones=False)
with open(os.path.join(folder, "blender48.txt"), "w") as out:
    out.write("range %d %d %.17g\n" % (sc.frame_start, sc.frame_end, sc.render.fps / sc.render.fps_base))
    out.write("render %d %d\n" % (sc.render.resolution_x, sc.render.resolution_y))
    out.write("sensor Shot %.17g %.17g\n" % (cam.data.sensor_width, cam.data.sensor_height))
    for f in range(FIRST, LAST + 1):
        sc.frame_set(f)
        for ob in (cam, mover, box):
            m = ob.matrix_world
            out.write("matrix %d %s %s\n" % (f, ob.name, " ".join("%.17g" % m[r][c] for r in range(4) for c in range(4))))
        out.write("lens %d Shot %.17g\n" % (f, cam.data.lens))
    sc.frame_set(FIRST)
    for p in box.data.vertices:
        w = box.matrix_world @ p.co
        out.write("vertex Box %.17g %.17g %.17g\n" % (w.x, w.y, w.z))
