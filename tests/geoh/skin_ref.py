# Linear blend skinning of a three-joint arm: a numpy reference and Blender's
# evaluated mesh (an armature posed with the same weights and transforms).
# IN: JSON {"v": [[x, y, z]], "wj": [...], "wt": [...],
#           "mesh", "pivot", "tipPivot", "motion", "tipMotion": 4x3 rows
#           (row vectors: p' = p R + o)}
# OUT: "n x y z" per vertex (numpy), then "b x y z" per vertex (Blender).
# Run: blender --background --factory-startup --python skin_ref.py -- IN OUT
import json
import sys

import numpy as np

src, dst = sys.argv[sys.argv.index("--") + 1:][:2]
with open(src) as fh:
    m = json.load(fh)


def mat(rows):
    a = np.eye(4)
    a[:, :3] = np.array(rows, dtype=np.float64)
    return a  # row-vector form: [p 1] @ a


V = np.array(m["v"], dtype=np.float64)
wj = np.array(m["wj"], dtype=np.float64)
wt = np.array(m["wt"], dtype=np.float64)
T, P, TP = mat(m["mesh"]), mat(m["pivot"]), mat(m["tipPivot"])
J, TJ = mat(m["motion"]), mat(m["tipMotion"])
inv = np.linalg.inv
# a joint's carrying matrix in mesh coordinates: its rest world undone, its posed world applied
Mj = inv(P @ inv(T)) @ (J @ P @ inv(T))
Mt = inv(TP @ P @ inv(T)) @ (TJ @ TP @ J @ P @ inv(T))
H = np.hstack([V, np.ones((len(V), 1))])
rest = 1.0 - wj - wt
out = (wj[:, None] * (H @ Mj) + wt[:, None] * (H @ Mt) + rest[:, None] * H)[:, :3]

lines = ["n %.17g %.17g %.17g" % tuple(p) for p in out]

try:
    import bpy
except ImportError:
    bpy = None

if bpy is not None:
    from mathutils import Matrix

    for o in list(bpy.data.objects):
        bpy.data.objects.remove(o, do_unlink=True)
    me = bpy.data.meshes.new("arm")
    me.from_pydata([tuple(p) for p in V], [], [])
    ob = bpy.data.objects.new("arm", me)
    ad = bpy.data.armatures.new("rig")
    arm = bpy.data.objects.new("rig", ad)
    scene = bpy.context.scene
    scene.collection.objects.link(ob)
    scene.collection.objects.link(arm)
    bpy.context.view_layer.objects.active = arm
    bpy.ops.object.mode_set(mode="EDIT")
    names = ["rest", "joint", "tip"]
    for n in names:  # head at the origin, tail along +Y: the rest matrix is the identity
        b = ad.edit_bones.new(n)
        b.head, b.tail, b.roll = (0, 0, 0), (0, 1, 0), 0
    bpy.ops.object.mode_set(mode="OBJECT")
    for n, M in (("joint", Mj), ("tip", Mt)):
        arm.pose.bones[n].matrix_basis = Matrix(M.T.tolist())  # column-vector form
    for n, w in (("rest", rest), ("joint", wj), ("tip", wt)):
        g = ob.vertex_groups.new(name=n)
        for i, x in enumerate(w):
            if x > 0:
                g.add([i], float(x), "REPLACE")
    mod = ob.modifiers.new("skin", "ARMATURE")
    mod.object = arm
    mod.use_vertex_groups, mod.use_bone_envelopes, mod.use_deform_preserve_volume = True, False, False
    dg = bpy.context.evaluated_depsgraph_get()
    dg.update()
    ev = ob.evaluated_get(dg).to_mesh()
    lines += ["b %.9g %.9g %.9g" % tuple(v.co) for v in ev.vertices]

with open(dst, "w") as fh:
    fh.write("\n".join(lines) + "\n")
