# Blender's view of the time line of exported FBX files, many files in one run.
#   blender -b --factory-startup --python blender_timeline.py -- LIST
# LIST holds one "FBX REPORT" pair a line. Each FBX is imported with the
# importer's default options into an empty scene, and REPORT gets:
#   "version MAJOR MINOR"             Blender's version
#   "fps REAL FPS BASE"               scene rate (fps / fps_base), its parts
#   "range START END"                 the scene's frame range after the import
#   "global NAME VALUE"               TimeMode, CustomFrameRate, TimeSpanStart,
#                                     TimeSpanStop of the file's GlobalSettings
#   "stack NAME PROP VALUE"           LocalStart/Stop, ReferenceStart/Stop of
#                                     each AnimationStack
#   (both read with Blender's own FBX parser)
#   "keys NAME COUNT FIRST LAST"      the keyed frames of a camera's action
#   "matrix NAME FRAME m00 .. m33"    matrix_world (row-major, column vectors)
#   "lens NAME FRAME MM"              at every keyed frame of the camera
#   "mid NAME FRAME m00 .. m33"       matrix_world half-way between keys
#   (a camera without keys: "keys NAME 0 0 0" and its matrix at frame 1)
#   "sensor NAME WIDTH"
import math
import sys

import bpy
from io_scene_fbx import parse_fbx

args = sys.argv[sys.argv.index("--") + 1:]


def props70(elem):
    for e in elem.elems:
        if e.id == b"Properties70":
            for p in e.elems:
                if p.id == b"P" and len(p.props) >= 5:
                    yield p.props[0].decode(), p.props[4]


def file_facts(path, out):
    root, _version = parse_fbx.parse(path)
    for top in root.elems:
        if top.id == b"GlobalSettings":
            for name, value in props70(top):
                if name in ("TimeMode", "CustomFrameRate", "TimeSpanStart", "TimeSpanStop"):
                    out.write("global %s %r\n" % (name, value))
        if top.id == b"Objects":
            for ob in top.elems:
                if ob.id == b"AnimationStack":
                    name = ob.props[1].split(b"\x00")[0].decode().replace(" ", "_")
                    for pname, value in props70(ob):
                        if pname in ("LocalStart", "LocalStop", "ReferenceStart", "ReferenceStop"):
                            out.write("stack %s %s %r\n" % (name, pname, value))


def flat(m):
    return " ".join(repr(m[r][c]) for r in range(4) for c in range(4))


def at(sc, x):
    whole = math.floor(x)
    sc.frame_set(int(whole), subframe=x - whole)


def one(path, report):
    bpy.ops.wm.read_factory_settings(use_empty=True)
    bpy.ops.import_scene.fbx(filepath=path)
    sc = bpy.context.scene
    with open(report, "w") as out:
        out.write("version %d %d\n" % (bpy.app.version[0], bpy.app.version[1]))
        out.write("fps %r %d %r\n" % (sc.render.fps / sc.render.fps_base, sc.render.fps, sc.render.fps_base))
        out.write("range %d %d\n" % (sc.frame_start, sc.frame_end))
        file_facts(path, out)
        for ob in bpy.data.objects:
            if ob.type != "CAMERA":
                continue
            name = ob.name.replace(" ", "_")
            out.write("sensor %s %r\n" % (name, ob.data.sensor_width))
            act = ob.animation_data.action if ob.animation_data else None
            frames = sorted({k.co[0] for fc in act.fcurves for k in fc.keyframe_points}) if act else []
            if not frames:
                # Not animated: the node's own transform, at the first frame.
                out.write("keys %s 0 0 0\n" % name)
                sc.frame_set(1)
                out.write("matrix %s 1 %s\n" % (name, flat(ob.matrix_world)))
                continue
            out.write("keys %s %d %r %r\n" % (name, len(frames), frames[0], frames[-1]))
            for x in frames:
                at(sc, x)
                out.write("matrix %s %r %s\n" % (name, x, flat(ob.matrix_world)))
                out.write("lens %s %r %r\n" % (name, x, ob.data.lens))
            for a, b in zip(frames, frames[1:]):
                at(sc, (a + b) / 2)
                out.write("mid %s %r %s\n" % (name, (a + b) / 2, flat(ob.matrix_world)))


with open(args[0]) as jobs:
    for line in jobs:
        parts = line.split()
        if len(parts) == 2:
            one(parts[0], parts[1])
