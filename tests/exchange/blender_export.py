# Blender's view of an exported scene, for the export peer tests.
#   blender -b --factory-startup --python blender_export.py -- FILE REPORT FIRST LAST
# imports FILE with the importer's default options and writes:
#   "range START END FPS", "object NAME TYPE PARENT",
#   "matrix FRAME NAME m00 m01 ... m33" (matrix_world of cameras and empties, row-major, column vectors),
#   "lens FRAME NAME MM", "sensor NAME WIDTH FIT" for Blender frames FIRST to LAST,
#   "action NAME FIRST LAST" (the keyed range of the object's action),
#   "image NAME WIDTH HEIGHT PATH" (every image the import made, its pixels loaded),
#   "light NAME TYPE R G B X Y Z" (every light, its colour and world position at FIRST).
import sys

import bpy

args = sys.argv[sys.argv.index("--") + 1:]
path, report, first, last = args[0], args[1], int(args[2]), int(args[3])
bpy.ops.wm.read_factory_settings(use_empty=True)
bpy.ops.import_scene.fbx(filepath=path)
sc = bpy.context.scene
with open(report, "w") as out:
    out.write("range %d %d %.17g\n" % (sc.frame_start, sc.frame_end, sc.render.fps / sc.render.fps_base))
    for ob in bpy.data.objects:
        out.write("object %s %s %s\n" % (ob.name.replace(" ", "_"), ob.type,
                                         ob.parent.name.replace(" ", "_") if ob.parent else "-"))
        act = ob.animation_data.action if ob.animation_data else None
        if act:
            out.write("action %s %.17g %.17g\n" % (ob.name.replace(" ", "_"), act.frame_range[0], act.frame_range[1]))
        if ob.type == "CAMERA":
            out.write("sensor %s %.17g %s\n" % (ob.name.replace(" ", "_"), ob.data.sensor_width, ob.data.sensor_fit))
    sc.frame_set(first)
    for ob in bpy.data.objects:
        if ob.type == "LIGHT":
            c, t = ob.data.color, ob.matrix_world.translation
            out.write("light %s %s %.17g %.17g %.17g %.17g %.17g %.17g\n" % (
                ob.name.replace(" ", "_"), ob.data.type, c[0], c[1], c[2], t[0], t[1], t[2]))
    for im in bpy.data.images:
        out.write("image %s %d %d %s\n" % (im.name.replace(" ", "_"), im.size[0], im.size[1],
                                            bpy.path.abspath(im.filepath)))
    for f in range(first, last + 1):
        sc.frame_set(f)
        for ob in bpy.data.objects:
            if ob.type not in ("CAMERA", "EMPTY"):
                continue
            m = ob.matrix_world
            name = ob.name.replace(" ", "_")
            out.write("matrix %d %s %s\n" % (f, name, " ".join("%.17g" % m[r][c] for r in range(4) for c in range(4))))
            if ob.type == "CAMERA":
                out.write("lens %d %s %.17g\n" % (f, name, ob.data.lens))
