# Blender's view of an FBX scene file, for the exporter script tests.
#   blender -b --factory-startup --python blender_fbxscene.py -- FILE REPORT
# imports FILE with the importer's default options and writes:
#   "unit SCALE"                       the scene's unit scale after the import
#   "keys NAME FIRST LAST"             the keyed range of an object's action
#   "cam FRAME NAME m00 .. m33 LENS SENSOR FIT"  every camera at every keyed frame
#   "obj NAME TYPE x y z"              every other object's world position at the first key
import sys

import bpy

args = sys.argv[sys.argv.index("--") + 1:]
path, report = args[0], args[1]
bpy.ops.wm.read_factory_settings(use_empty=True)
bpy.ops.import_scene.fbx(filepath=path)
sc = bpy.context.scene
first, last = None, None
with open(report, "w") as out:
    out.write("unit %.17g\n" % sc.unit_settings.scale_length)
    for ob in bpy.data.objects:
        act = ob.animation_data.action if ob.animation_data else None
        if act:
            a, b = int(round(act.frame_range[0])), int(round(act.frame_range[1]))
            out.write("keys %s %d %d\n" % (ob.name.replace(" ", "_"), a, b))
            if ob.type == "CAMERA":
                first, last = a, b
    if first is None:
        first = last = sc.frame_start
    for f in range(first, last + 1):
        sc.frame_set(f)
        for ob in bpy.data.objects:
            if ob.type != "CAMERA":
                continue
            m = ob.matrix_world
            out.write("cam %d %s %s %.17g %.17g %s\n" % (
                f, ob.name.replace(" ", "_"), " ".join("%.17g" % m[r][c] for r in range(4) for c in range(4)),
                ob.data.lens, ob.data.sensor_width, ob.data.sensor_fit))
    sc.frame_set(first)
    for ob in bpy.data.objects:
        if ob.type == "CAMERA":
            continue
        p = ob.matrix_world.translation
        out.write("obj %s %s %.17g %.17g %.17g\n" % (ob.name.replace(" ", "_"), ob.type, p.x, p.y, p.z))
