# Renders the scene of the texture extraction peer test with Cycles on the
# CPU: emission shaders only (no lights), fixed seed, linear OpenEXR frames.
# Writes the geometry (triangles with per-corner UVs) and the camera's world
# matrix per frame to a text file for the test to build the same scene.
#   blender --background --factory-startup --python blender_render.py -- TEXTURE OUTDIR SPEC
import math
import sys

import bpy

texpath, outdir, specpath = sys.argv[sys.argv.index("--") + 1:]
W, H, FRAMES = 160, 120, 4
FOV = math.radians(60)

bpy.ops.wm.read_factory_settings(use_empty=True)
scene = bpy.context.scene
scene.render.engine = "CYCLES"
scene.cycles.device = "CPU"
scene.cycles.samples = 32
scene.cycles.seed = 7
scene.cycles.use_denoising = False
scene.render.resolution_x, scene.render.resolution_y = W, H
scene.render.resolution_percentage = 100
scene.render.image_settings.file_format = "OPEN_EXR"
scene.render.image_settings.color_depth = "32"
scene.render.image_settings.color_mode = "RGB"
scene.view_settings.view_transform = "Standard"
world = bpy.data.worlds.new("world")
world.use_nodes = True
world.node_tree.nodes["Background"].inputs["Strength"].default_value = 0.0
scene.world = world

image = bpy.data.images.load(texpath)
image.colorspace_settings.name = "Non-Color"


def material(name, colour=None):
    mat = bpy.data.materials.new(name)
    mat.use_nodes = True
    nodes, links = mat.node_tree.nodes, mat.node_tree.links
    nodes.clear()
    out = nodes.new("ShaderNodeOutputMaterial")
    em = nodes.new("ShaderNodeEmission")
    em.inputs["Strength"].default_value = 1.0
    if colour is None:
        tex = nodes.new("ShaderNodeTexImage")
        tex.image = image
        tex.interpolation = "Linear"
        tex.extension = "EXTEND"
        links.new(tex.outputs["Color"], em.inputs["Color"])
    else:
        em.inputs["Color"].default_value = (*colour, 1.0)
    links.new(em.outputs["Emission"], out.inputs["Surface"])
    return mat


def quad(o, du, dv):
    # Four corners with the unit square's UVs, two triangles.
    p = [tuple(o[k] + a * du[k] + b * dv[k] for k in range(3)) for a, b in ((0, 0), (1, 0), (1, 1), (0, 1))]
    return p, [(0, 0), (1, 0), (1, 1), (0, 1)], [(0, 1, 2), (0, 2, 3)]


def box(c, h):
    # Six outward faces, each with the whole texture.
    x, y, z = c
    faces = [((x - h, y - h, z - h), (2 * h, 0, 0), (0, 0, 2 * h)),  # -y
             ((x + h, y + h, z - h), (-2 * h, 0, 0), (0, 0, 2 * h)),  # +y
             ((x + h, y - h, z - h), (0, 2 * h, 0), (0, 0, 2 * h)),  # +x
             ((x - h, y + h, z - h), (0, -2 * h, 0), (0, 0, 2 * h)),  # -x
             ((x - h, y - h, z + h), (2 * h, 0, 0), (0, 2 * h, 0)),  # +z
             ((x - h, y + h, z - h), (2 * h, 0, 0), (0, -2 * h, 0))]  # -z
    verts, uvs, tris = [], [], []
    for o, du, dv in faces:
        p, t, f = quad(o, du, dv)
        base = len(verts)
        verts += p
        uvs += t
        tris += [tuple(base + i for i in tri) for tri in f]
    return verts, uvs, tris


meshes = [("plane", quad((-1.2, 0.5, -0.9), (2.4, 0, 0), (0, 0, 1.8)), None),
          ("cube", box((0.75, -0.3, 0.0), 0.35), None),
          ("blocker", box((-0.7, -1.0, 0.0), 0.3), (1.0, 0.0, 0.0))]

spec = open(specpath, "w")
for name, (verts, uvs, tris), colour in meshes:
    me = bpy.data.meshes.new(name)
    me.from_pydata(verts, [], tris)
    me.update()
    uv = me.uv_layers.new()
    for loop in me.loops:
        uv.data[loop.index].uv = uvs[loop.vertex_index]
    ob = bpy.data.objects.new(name, me)
    scene.collection.objects.link(ob)
    me.materials.append(material(name, colour))
    spec.write("mesh %s %d %d\n" % (name, len(verts), len(tris)))
    for p, t in zip(verts, uvs):
        spec.write("v %.9g %.9g %.9g %.9g %.9g\n" % (*p, *t))
    for tri in tris:
        spec.write("f %d %d %d\n" % tri)

cam = bpy.data.cameras.new("camera")
cam.sensor_fit = "HORIZONTAL"
cam.angle_x = FOV
cam.clip_start = 0.01
co = bpy.data.objects.new("camera", cam)
scene.collection.objects.link(co)
scene.camera = co
spec.write("shot %d %d %d %.17g\n" % (W, H, FRAMES, FOV))
for f in range(FRAMES):
    t = f / (FRAMES - 1)
    co.location = (0.5 * (t - 0.5), -3.2 - 0.2 * t, 0.15 * math.sin(3 * t))
    co.rotation_euler = (math.pi / 2 + 0.03 * (t - 0.5), 0.02 * t, 0.05 * (t - 0.5))
    bpy.context.view_layer.update()
    m = co.matrix_world
    spec.write("cam %d %s\n" % (f, " ".join("%.17g" % m[r][c] for r in range(4) for c in range(4))))
    scene.render.filepath = "%s/blend%04d.exr" % (outdir, f)
    bpy.ops.render.render(write_still=True)
spec.close()
