# Second pass over a scene built by the exporter's file: prints the camera's
# world matrix, lens and horizontal angle on every frame, each empty's world
# position, and each empty's image position as the camera sees it.
import sys
import bpy
from bpy_extras.object_utils import world_to_camera_view

out = open(sys.argv[sys.argv.index("--") + 1], "w")
scn = bpy.context.scene
cam = scn.camera
empties = [o for o in scn.objects if o.type == "EMPTY"]
for f in range(scn.frame_start, scn.frame_end + 1):
    scn.frame_set(f)
    m = cam.matrix_world
    vals = [m[r][c] for r in range(4) for c in range(4)]
    out.write("cam %d %s %.9g %.9g\n" % (f, " ".join("%.9g" % v for v in vals), cam.data.lens, cam.data.angle_x))
    for e in empties:
        p = world_to_camera_view(scn, cam, e.matrix_world.translation)
        out.write("see %d %s %.9g %.9g %.9g\n" % (f, e.name, p.x, p.y, p.z))
for e in empties:
    p = e.matrix_world.translation
    out.write("emp %s %.9g %.9g %.9g\n" % (e.name, p.x, p.y, p.z))
out.close()
