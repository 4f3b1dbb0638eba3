# Run by Blender in the background:
#   blender -b --factory-startup --python blender_vtxcache.py -- FOLDER
# 1. An 8-vertex mesh animated by a shape key over frames 1..10 is exported
#    with the bundled MDD add-on to FOLDER/anim.mdd; the evaluated vertices of
#    each frame go to FOLDER/anim.txt ("frame x y z ..." a line).
# 2. FOLDER/np.pc2 (written by numpy beforehand) is read by a Mesh Cache
#    modifier on a mesh of as many vertices, as stored and turned as a Y-up
#    file is turned here, (x, y, z) to (x, -z, y): in the modifier's terms up
#    -Y, forward +Z; with frame_start 3; the evaluated vertices of frames 3..12 go to
#    FOLDER/pc2_z.txt and FOLDER/pc2_y.txt.
import sys

import addon_utils
import bpy
import numpy as np

folder = sys.argv[sys.argv.index("--") + 1]
addon_utils.enable("io_shape_mdd", default_set=True)
scene = bpy.context.scene
for o in list(bpy.data.objects):
    bpy.data.objects.remove(o)


def dump(obj, frames, path):
    with open(path, "w") as out:
        for f in frames:
            scene.frame_set(f)
            dg = bpy.context.evaluated_depsgraph_get()
            me = obj.evaluated_get(dg).to_mesh()
            vals = " ".join("%.9g %.9g %.9g" % tuple(v.co) for v in me.vertices)
            out.write("%d %s\n" % (f, vals))
            obj.evaluated_get(dg).to_mesh_clear()


# 1. MDD export of a shape-key animation.
verts = [(x, y, z) for z in (0, 1) for y in (0, 1) for x in (0, 1)]
me = bpy.data.meshes.new("anim")
me.from_pydata(verts, [], [(0, 1, 3, 2), (4, 5, 7, 6)])
obj = bpy.data.objects.new("anim", me)
scene.collection.objects.link(obj)
obj.shape_key_add(name="Basis")
key = obj.shape_key_add(name="Bend")
for i, p in enumerate(key.data):
    p.co = (verts[i][0] * 1.5 + 0.25, verts[i][1] - 0.5 * verts[i][2], verts[i][2] * 2.0 + verts[i][0])
key.value = 0.0
key.keyframe_insert("value", frame=1)
key.value = 1.0
key.keyframe_insert("value", frame=10)
scene.frame_start, scene.frame_end = 1, 10
scene.render.fps = 24
bpy.context.view_layer.objects.active = obj
obj.select_set(True)
bpy.ops.export_shape.mdd(filepath=folder + "/anim.mdd", fps=24, frame_start=1, frame_end=10)
dump(obj, range(1, 11), folder + "/anim.txt")
bpy.data.objects.remove(obj)

# 2. Mesh Cache modifier on the numpy-written point cache.
n = int(open(folder + "/np.pc2.count").read())
for name, up, forward in (("pc2_z", "POS_Z", "POS_Y"), ("pc2_y", "NEG_Y", "POS_Z")):
    me = bpy.data.meshes.new(name)
    me.from_pydata([(0.0, 0.0, 0.0)] * n, [], [])
    obj = bpy.data.objects.new(name, me)
    scene.collection.objects.link(obj)
    mod = obj.modifiers.new("cache", "MESH_CACHE")
    mod.cache_format = "PC2"
    mod.filepath = folder + "/np.pc2"
    mod.up_axis = up
    mod.forward_axis = forward
    mod.frame_start = 3
    mod.time_mode = "FRAME"
    mod.play_mode = "SCENE"
    dump(obj, range(3, 13), folder + "/" + name + ".txt")
    bpy.data.objects.remove(obj)
