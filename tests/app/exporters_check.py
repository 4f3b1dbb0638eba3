#!/usr/bin/env python3
"""Compares an exported scene, as a peer read it, with the scene's truth (the
camera's pose rows and field of view per frame, the tracker points, the world
size, as tests/app/zvexpscene.cpp writes them). Prints the worst gaps and fails
beyond 1e-5 of the world size, 1e-4 rad and 1e-4 relative for the lens.
  exporters_check.py fbx TRUTH BLENDER_REPORT   (tests/scripting/data/blender_fbxscene.py)
  exporters_check.py abc TRUTH SAMPLE_REPORT    (abc_read.py or zvexpscene abc)
"""
import math
import sys

import numpy as np


def truth(path):
    poses, points, world = {}, {}, None
    for line in open(path):
        w = line.split()
        if w[0] == "pose":
            v = [float(x) for x in w[2:]]
            poses[int(w[1])] = (np.array(v[:12]).reshape(4, 3), v[12])
        elif w[0] == "point":
            points[w[1]] = np.array([float(x) for x in w[2:5]])
        elif w[0] == "world":
            world = float(w[1])
    return poses, points, world


def angle(a, b):
    # From the distance of the rotation matrices: well conditioned for small angles.
    return 2 * math.asin(min(1.0, np.linalg.norm(a[:3, :3] - b[:3, :3]) / (2 * math.sqrt(2))))


def check(label, worst):
    bad = worst["position"] > 1e-5 or worst["angle"] > 1e-4 or worst["lens"] > 1e-4 or worst["point"] > 1e-5
    print("%s: %d frames, %d points; worst position %.3g x world size, angle %.3g rad, lens %.3g relative, "
          "point %.3g x world size" % (label, worst["frames"], worst["points"], worst["position"], worst["angle"],
                                       worst["lens"], worst["point"]))
    return 1 if bad or worst["frames"] == 0 or worst["points"] == 0 else 0


def fbx(poses, points, world, report):
    keys, cams, objs = {}, [], {}
    for line in open(report):
        w = line.split()
        if w[0] == "keys":
            keys[w[1]] = int(w[2])
        elif w[0] == "cam":
            cams.append((int(w[1]), np.array([float(x) for x in w[3:19]]).reshape(4, 4), float(w[19]), float(w[20])))
        elif w[0] == "obj":
            objs[w[1]] = np.array([float(x) for x in w[3:6]])
    offset = keys["Camera01"] - min(poses)
    worst = dict(frames=0, points=0, position=0.0, angle=0.0, lens=0.0, point=0.0)
    for f, m, lens, sensor in cams:
        pose, fov = poses[f - offset]
        got = np.zeros((4, 3))
        got[:3, :] = m[:3, :3].T  # matrix_world's columns are the pose's rows
        got[3, :] = m[:3, 3]
        worst["position"] = max(worst["position"], np.linalg.norm(got[3] - pose[3]) / world)
        worst["angle"] = max(worst["angle"], angle(got, pose))
        want = sensor / (2 * math.tan(fov / 2))
        worst["lens"] = max(worst["lens"], abs(lens - want) / want)
        worst["frames"] += 1
    for name, p in points.items():
        if name not in objs:
            print("no object %s in the file" % name)
            return 1
        worst["point"] = max(worst["point"], np.linalg.norm(objs[name] - p) / world)
        worst["points"] += 1
    if worst["frames"] != len(poses):
        print("%d camera frames, %d in the scene" % (worst["frames"], len(poses)))
        return 1
    return check("fbx", worst)


def yup(v):
    return np.array([v[0], v[2], -v[1]])


def abc(poses, points, world, report):
    samples = {}
    for line in open(report):
        w = line.split()
        if w[0] != "sample":
            continue
        samples.setdefault((w[1], w[2]), {})[int(w[4])] = np.array([float(x) for x in w[5:]])
    worst = dict(frames=0, points=0, position=0.0, angle=0.0, lens=0.0, point=0.0)
    cam, core = samples[("/Camera01", ".vals")], samples[("/Camera01/Camera01Data", ".core")]
    first = min(poses)
    for f, (pose, fov) in poses.items():
        m = cam[f - first].reshape(4, 4)
        got = m[:, :3]
        want = np.array([yup(r) for r in pose])
        worst["position"] = max(worst["position"], np.linalg.norm(got[3] - want[3]) / world)
        worst["angle"] = max(worst["angle"], angle(got, want))
        c = core[f - first]
        t = c[1] * 10 / 2 / c[0]  # horizontal aperture (cm) over the focal length (mm)
        worst["lens"] = max(worst["lens"], abs(t - math.tan(fov / 2)) / math.tan(fov / 2))
        worst["frames"] += 1
    for name, p in points.items():
        found = [v for (path, prop), v in samples.items() if prop == ".vals" and path.endswith("/" + name)]
        if len(found) != 1:
            print("%d objects %s in the archive" % (len(found), name))
            return 1
        v = found[0][0]
        at = v[12:15] if len(v) == 16 else v[:3]  # a whole matrix or a translation alone
        worst["point"] = max(worst["point"], np.linalg.norm(at - yup(p)) / world)
        worst["points"] += 1
    return check("abc", worst)


if __name__ == "__main__":
    kind, t, report = sys.argv[1], truth(sys.argv[2]), sys.argv[3]
    sys.exit(fbx(*t, report) if kind == "fbx" else abc(*t, report))
