# Reads an OBJ file with Blender's own importer (axes kept as in the file) and
# writes what it found as text: the vertex, face and corner counts and whether
# there are texture coordinates; each vertex position; each face's vertices;
# then per face corner its vertex, normal and texture coordinate.
import bpy, sys

args = sys.argv[sys.argv.index("--") + 1:]
for o in list(bpy.data.objects):
    bpy.data.objects.remove(o, do_unlink=True)
bpy.ops.wm.obj_import(filepath=args[0], forward_axis='Y', up_axis='Z')
me = [o for o in bpy.data.objects if o.type == 'MESH'][0].data
me.calc_normals_split()
uv = me.uv_layers.active.data if me.uv_layers.active else None
with open(args[1], "w") as f:
    f.write("%d %d %d %d\n" % (len(me.vertices), len(me.polygons), len(me.loops), 1 if uv else 0))
    for v in me.vertices:
        f.write("%.17g %.17g %.17g\n" % tuple(v.co))
    for p in me.polygons:
        f.write(" ".join(str(i) for i in p.vertices) + "\n")
    for i, l in enumerate(me.loops):
        t = uv[i].uv if uv else (0, 0)
        f.write("%d %.17g %.17g %.17g %.17g %.17g\n" % (l.vertex_index, l.normal[0], l.normal[1], l.normal[2], t[0], t[1]))
