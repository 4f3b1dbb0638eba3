# Generated Blender scenes written as FBX, for the FBX import peer tests.
#   blender -b --factory-startup --python blender_import.py -- FILE REPORT UP FPS FPSBASE FIT
# builds an animated camera (focal length keyed, sensor fit FIT: HORIZONTAL or
# VERTICAL) at FPS/FPSBASE frames per second over frames 1001 to 1100, three
# empties in a parent chain, and point, sun, spot and area lights; exports FILE
# with up axis UP (Y: forward -Z; Z: forward Y) and writes REPORT:
#   "range START END FPS", "object NAME TYPE PARENT",
#   "matrix FRAME NAME m00 ... m33" (matrix_world, row-major, column vectors),
#   "hfov FRAME NAME RADIANS" (2 atan(film width / (2 lens)) of the render's
#   horizontal film width), "light NAME TYPE SHADOW".
import math
import sys

import bpy

args = sys.argv[sys.argv.index("--") + 1:]
path, report, up, fps, fps_base, fit = args[0], args[1], args[2], int(args[3]), float(args[4]), args[5]
FIRST, LAST = 1001, 1100

bpy.ops.wm.read_factory_settings(use_empty=True)
sc = bpy.context.scene
sc.render.fps, sc.render.fps_base = fps, fps_base
sc.frame_start, sc.frame_end = FIRST, LAST
sc.render.resolution_x, sc.render.resolution_y = 1920, 1080


def link(ob):
    sc.collection.objects.link(ob)
    ob.rotation_mode = "XYZ"
    return ob


cam = link(bpy.data.objects.new("Shooter", bpy.data.cameras.new("Shooter")))
cam.data.sensor_fit = fit
cam.data.sensor_width, cam.data.sensor_height = 36.0, 20.25
for f in (FIRST, 1030, 1061, LAST):
    s = (f - FIRST) / (LAST - FIRST)
    cam.location = (-3 + 6 * s, -8 + 1.5 * math.sin(2 * s), 1.2 + 0.4 * math.cos(3 * s))
    cam.rotation_euler = (math.radians(80 + 10 * s), math.radians(-4 * s), math.radians(15 + 40 * s * s))
    cam.data.lens = 28 + 20 * s * s
    cam.keyframe_insert("location", frame=f)
    cam.keyframe_insert("rotation_euler", frame=f)
    cam.data.keyframe_insert("lens", frame=f)

parent = None
for k, name in enumerate(("Hip", "Knee", "Ankle")):
    e = link(bpy.data.objects.new(name, None))
    e.parent = parent
    for f in (FIRST, 1050, LAST):
        s = (f - FIRST) / (LAST - FIRST)
        e.location = (0.5 + k, 0.25 * s, 2 - k + s) if parent is None else (0, 0.2 * k * s, -1)
        e.rotation_euler = (math.radians(10 * k + 30 * s), math.radians(5 * s), math.radians(-20 * s * k))
        e.keyframe_insert("location", frame=f)
        e.keyframe_insert("rotation_euler", frame=f)
    parent = e

for name, kind, loc, rot, color, shadow in (
        ("Bulb", "POINT", (1, 2, 3), (0, 0, 0), (1, 0.5, 0), True),
        ("Sun", "SUN", (0, 0, 10), (math.radians(30), math.radians(-20), math.radians(45)), (1, 1, 1), False),
        ("Spot", "SPOT", (-2, 1, 4), (math.radians(20), 0, 0), (0.2, 0.4, 1), True),
        ("Panel", "AREA", (0, -3, 2), (0, 0, 0), (1, 1, 1), True)):
    data = bpy.data.lights.new(name, kind)
    data.color = color
    data.use_shadow = shadow
    ob = link(bpy.data.objects.new(name, data))
    ob.location, ob.rotation_euler = loc, rot

forward = "-Z" if up == "Y" else "Y"
bpy.ops.export_scene.fbx(filepath=path, axis_forward=forward, axis_up=up, apply_scale_options="FBX_SCALE_UNITS",
                         bake_anim=True, bake_anim_use_all_actions=False, bake_anim_use_nla_strips=False,
                         bake_anim_simplify_factor=0.0, add_leaf_bones=False)

aspect = sc.render.resolution_x / sc.render.resolution_y
with open(report, "w") as out:
    out.write("range %d %d %.17g\n" % (sc.frame_start, sc.frame_end, sc.render.fps / sc.render.fps_base))
    for ob in bpy.data.objects:
        out.write("object %s %s %s\n" % (ob.name, ob.type, ob.parent.name if ob.parent else "-"))
        if ob.type == "LIGHT":
            out.write("light %s %s %d\n" % (ob.name, ob.data.type, ob.data.use_shadow))
    for f in range(FIRST, LAST + 1):
        sc.frame_set(f)
        for ob in bpy.data.objects:
            m = ob.matrix_world
            out.write("matrix %d %s %s\n" % (f, ob.name, " ".join("%.17g" % m[r][c] for r in range(4) for c in range(4))))
            if ob.type == "CAMERA":
                d = ob.data
                width = d.sensor_width if d.sensor_fit != "VERTICAL" else d.sensor_height * aspect
                out.write("hfov %d %s %.17g\n" % (f, ob.name, 2 * math.atan(width / (2 * d.lens))))
