# Writes a skinned grid under an armature to the FBX file named by the first
# argument and Blender's normalised vertex-group weights to the second: the
# vertex count, then one line "vertex bone weight" per weighted pair. The
# third argument chooses the armature: "two" (Lower with Upper below it),
# "one" (Lower alone) or "chains" (Left and Right, two root bones that hang
# from the armature's own node); "anim" is "two" with both bones turning over
# frames 1 to 5, and a fourth argument names a file for Blender's evaluated
# world mesh of every frame: "frame F VERTEX X Y Z".
import sys

import bpy

args = sys.argv[sys.argv.index("--") + 1:]
out, rep = args[:2]
mode = args[2] if len(args) > 2 else "two"
bpy.ops.wm.read_factory_settings(use_empty=True)
bpy.ops.object.armature_add(location=(0, 0, 0))
arm = bpy.context.object
arm.name = "Rig"
bpy.ops.object.mode_set(mode="EDIT")
eb = arm.data.edit_bones
first = eb[0]
if mode == "chains":
    first.name = "Left"
    first.head, first.tail = (-0.5, 0, 0), (-0.5, 0, 1)
    second = eb.new("Right")
    second.head, second.tail = (0.5, 0, 0), (0.6, 0, 1)
else:
    first.name = "Lower"
    first.head, first.tail = (0, 0, 0), (0, 0, 1)
    if mode in ("two", "anim"):
        second = eb.new("Upper")
        second.head, second.tail = (0, 0, 1), (0.2, 0, 2)
        second.parent = first
bones = [b.name for b in eb]
bpy.ops.object.mode_set(mode="OBJECT")

bpy.ops.mesh.primitive_grid_add(x_subdivisions=3, y_subdivisions=4, size=2, location=(0, 0.5, 1))
grid = bpy.context.object
grid.name = "Skin"
grid.rotation_euler = (1.2, 0, 0.3)
groups = [grid.vertex_groups.new(name=b) for b in bones]
for v in grid.data.vertices:
    i = v.index
    if i % 5 == 4:
        continue  # no group: follows the root
    if i % 3 != 2:
        groups[0].add([i], 0.2 + 0.05 * (i % 4), "REPLACE")
    if i % 3 != 0 and len(groups) > 1:
        groups[1].add([i], 0.6 - 0.07 * (i % 5), "REPLACE")
mod = grid.modifiers.new("Armature", "ARMATURE")
mod.object = arm
grid.parent = arm

if mode == "anim":
    sc = bpy.context.scene
    sc.frame_start, sc.frame_end = 1, 5
    for f in range(1, 6):
        for name, axis in (("Lower", 0), ("Upper", 2)):
            pb = arm.pose.bones[name]
            pb.rotation_mode = "XYZ"
            e = [0.0, 0.0, 0.0]
            e[axis] = 0.15 * (f - 1) * (1 if axis == 0 else -2)
            pb.rotation_euler = e
            pb.keyframe_insert("rotation_euler", frame=f)
bpy.ops.export_scene.fbx(filepath=out, add_leaf_bones=False, bake_anim=(mode == "anim"),
                         use_armature_deform_only=True, apply_scale_options="FBX_SCALE_ALL")
if len(args) > 3:
    with open(args[3], "w") as f:
        sc = bpy.context.scene
        for fr in range(sc.frame_start, sc.frame_end + 1):
            sc.frame_set(fr)
            dg = bpy.context.evaluated_depsgraph_get()
            ev = grid.evaluated_get(dg)
            me = ev.to_mesh()
            for v in me.vertices:
                w = ev.matrix_world @ v.co
                f.write("frame %d %d %.17g %.17g %.17g\n" % (fr, v.index, w.x, w.y, w.z))
            ev.to_mesh_clear()
names = {g.index: g.name for g in grid.vertex_groups}
with open(rep, "w") as f:
    f.write("%d\n" % len(grid.data.vertices))
    for v in grid.data.vertices:
        total = sum(g.weight for g in v.groups)
        for g in v.groups:
            f.write("%d %s %.9f\n" % (v.index, names[g.group], g.weight / total))
