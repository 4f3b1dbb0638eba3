# Blender's view of exported meshes, trackers and point caches.
#   blender -b --factory-startup --python blender_mesh.py -- FILE REPORT FIRST LAST [PC2OBJ PC2FILE CACHESTART]
# imports FILE with the importer's default options and writes:
#   "object NAME TYPE DATA HIDDEN", "vert NAME I X Y Z" (world, at frame FIRST),
#   "poly NAME P V0 V1 ...", "uvlayer NAME LAYER", "uv NAME LAYER LOOP U V",
#   "normal NAME LOOP X Y Z" (custom split normals, object space),
#   "mat NAME MATERIAL", "tex MATERIAL INPUT IMAGEPATH" (images feeding the BSDF),
#   "at FRAME NAME X Y Z" (world origin of every object at Blender frames FIRST..LAST),
#   "camera FRAME NAME ANGLE_X M00 M01 .. M33" (horizontal angle, matrix_world by rows) at those frames,
#   and with a point cache on PC2OBJ: "cache FRAME I X Y Z" (evaluated world positions; PC2FILE "-"
#   reports PC2OBJ's evaluated mesh without a cache).
import sys

import bpy

args = sys.argv[sys.argv.index("--") + 1:]
path, report, first, last = args[0], args[1], int(args[2]), int(args[3])
bpy.ops.wm.read_factory_settings(use_empty=True)
bpy.ops.import_scene.fbx(filepath=path)
sc = bpy.context.scene


def nm(s):
    return s.replace(" ", "_")


def images(node, seen):
    # Image nodes upstream of a socket's node.
    out = []
    if node in seen:
        return out
    seen.add(node)
    if node.type == "TEX_IMAGE" and node.image:
        out.append(node.image.filepath)
    for i in node.inputs:
        for l in i.links:
            out += images(l.from_node, seen)
    return out


with open(report, "w") as out:
    sc.frame_set(first)
    for ob in bpy.data.objects:
        data = ob.data.name if ob.data else "-"
        out.write("object %s %s %s %d\n" % (nm(ob.name), ob.type, nm(data), 1 if ob.hide_get() or ob.hide_viewport else 0))
        if ob.type == "MESH":
            me = ob.data
            for v in me.vertices:
                w = ob.matrix_world @ v.co
                out.write("vert %s %d %.17g %.17g %.17g\n" % (nm(ob.name), v.index, w.x, w.y, w.z))
            for p in me.polygons:
                out.write("poly %s %d %s\n" % (nm(ob.name), p.index, " ".join(str(i) for i in p.vertices)))
            for layer in me.uv_layers:
                out.write("uvlayer %s %s\n" % (nm(ob.name), nm(layer.name)))
                for k, d in enumerate(layer.data):
                    out.write("uv %s %s %d %.17g %.17g\n" % (nm(ob.name), nm(layer.name), k, d.uv.x, d.uv.y))
            if me.has_custom_normals:
                me.calc_normals_split()
                for k, l in enumerate(me.loops):
                    out.write("normal %s %d %.17g %.17g %.17g\n" % (nm(ob.name), k, l.normal.x, l.normal.y, l.normal.z))
            for slot in ob.material_slots:
                if not slot.material:
                    continue
                out.write("mat %s %s\n" % (nm(ob.name), nm(slot.material.name)))
                nt = slot.material.node_tree
                if nt:
                    for n in nt.nodes:
                        if n.type != "BSDF_PRINCIPLED":
                            continue
                        for i in n.inputs:
                            for l in i.links:
                                for img in images(l.from_node, set()):
                                    out.write("tex %s %s %s\n" % (nm(slot.material.name), nm(i.name), img))
    for f in range(first, last + 1):
        sc.frame_set(f)
        for ob in bpy.data.objects:
            w = ob.matrix_world.translation
            out.write("at %d %s %.17g %.17g %.17g\n" % (f, nm(ob.name), w.x, w.y, w.z))
            if ob.type == "CAMERA":
                m = ob.matrix_world
                out.write("camera %d %s %.17g %s\n" % (f, nm(ob.name), ob.data.angle_x,
                                                     " ".join("%.17g" % m[r][c] for r in range(4) for c in range(4))))
    if len(args) >= 7:
        ob = next(o for o in bpy.data.objects if nm(o.name) == args[4])
        if args[5] != "-":  # "-": the object's own evaluated mesh (its armature, say)
            mod = ob.modifiers.new("cache", "MESH_CACHE")
            mod.cache_format = "PC2"
            mod.filepath = args[5]
            mod.frame_start = float(args[6])
        for f in range(first, last + 1):
            sc.frame_set(f)
            dg = bpy.context.evaluated_depsgraph_get()
            ev = ob.evaluated_get(dg)
            me = ev.to_mesh()
            for v in me.vertices:
                w = ev.matrix_world @ v.co
                out.write("cache %d %d %.17g %.17g %.17g\n" % (f, v.index, w.x, w.y, w.z))
            ev.to_mesh_clear()
