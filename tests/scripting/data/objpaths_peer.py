#!/usr/bin/python3
# Checks what an exporter script printed for cameras and moving objects
# against numpy/scipy conversions of the paths the scene was made with.
#   objpaths_peer.py TRUTH PRINTED
# TRUTH lines:  shot PLATEW
#               obj INDEX ISCAMERA
#               key INDEX FRAME x y z tilt pan roll fov lensparams...
# PRINTED lines: INDEX MODE ROTORDER FRAME ax ay az bx by bz cx cy cz px py pz
#                rx ry rz pos.x pos.y pos.z orient.x orient.y orient.z fov fl lensparams...
# Exit 0 when every number agrees within 1e-9, else 1 with the differences.
import sys

import numpy as np
from scipy.spatial.transform import Rotation

TOL = 1e-9


def rows(*r):
    m = np.eye(4)
    m[:3, :3] = np.array(r, dtype=float)
    return m


# Row-vector matrices: a point p (row) maps to p @ M, and A @ B applies A first.
CAMERA_CORRECTION = rows((1, 0, 0), (0, 0, 1), (0, -1, 0))
TO_USER = {0: np.eye(4), 1: rows((1, 0, 0), (0, 0, -1), (0, 1, 0)), 2: rows((1, 0, 0), (0, 0, 1), (0, 1, 0))}
TO_INTERNAL = {0: np.eye(4), 1: rows((1, 0, 0), (0, 0, 1), (0, -1, 0)), 2: rows((1, 0, 0), (0, 0, 1), (0, 1, 0))}


def row_matrix(rotation):
    m = np.eye(4)
    m[:3, :3] = rotation.as_matrix().T
    return m


def pose(key, camera):
    x, y, z, tilt, pan, roll = key[:6]
    if camera:
        # Roll about Z first, then tilt about X, then pan about Y, then the
        # camera correction (row-vector order).
        m = row_matrix(Rotation.from_euler("YXZ", [pan, tilt, roll])) @ CAMERA_CORRECTION
    else:
        m = row_matrix(Rotation.from_euler("ZXY", [pan, tilt, roll]))
    m[3, :3] = (x, y, z)
    return m


def formula_angles(m, order):
    # Element formulas of each order (degrees), defined for any 3x3 block,
    # also a left-handed one.
    r = m[:3, :3]
    a = np.arctan2
    if order == 1:
        v = (a(r[1, 2], r[2, 2]), a(-r[0, 2], np.hypot(r[0, 0], r[0, 1])), a(r[0, 1], r[0, 0]))
    elif order == 2:
        v = (a(-r[2, 1], r[2, 2]), a(r[2, 0], np.hypot(r[0, 0], r[1, 0])), a(-r[1, 0], r[0, 0]))
    elif order == 3:
        v = (a(r[1, 2], np.hypot(r[1, 0], r[1, 1])), a(-r[0, 2], r[2, 2]), a(-r[1, 0], r[1, 1]))
    else:
        v = (a(-r[2, 1], np.hypot(r[0, 1], r[1, 1])), a(r[2, 0], r[2, 2]), a(r[0, 1], r[1, 1]))
    return np.degrees(v)


def scipy_angles(m, order):
    col = Rotation.from_matrix(m[:3, :3].T)
    if order == 1:  # X first, then Y, then Z
        az, ay, ax = col.as_euler("ZYX")
    elif order == 2:  # Z first, then Y, then X
        ax, ay, az = col.as_euler("XYZ")
    elif order == 3:  # Y first, then X, then Z
        az, ax, ay = col.as_euler("ZXY")
    else:  # Z first, then X, then Y
        ay, ax, az = col.as_euler("YXZ")
    return np.degrees([ax, ay, az])


def angles(m, order):
    # Rotations through scipy; a left-handed block (a camera in a left-handed
    # axis mode) has no rotation, and its angles come from the formulas, which
    # must agree with scipy wherever both apply.
    f = formula_angles(m, order)
    if np.linalg.det(m[:3, :3]) > 0:
        s = scipy_angles(m, order)
        assert np.abs(f - s).max() < TOL, (f, s)
        return s
    return f


def main():
    truth, printed = sys.argv[1], sys.argv[2]
    plate = None
    cameras, keys = {}, {}
    for line in open(truth):
        w = line.split()
        if w[0] == "shot":
            plate = float(w[1])
        elif w[0] == "obj":
            cameras[int(w[1])] = w[2] == "1"
        elif w[0] == "key":
            keys[(int(w[1]), int(w[2]))] = [float(v) for v in w[3:]]
    bad, count, seen = [], 0, set()
    for line in open(printed):
        w = line.split()
        if not w:
            continue
        o, mode, order, f = (int(v) for v in w[:4])
        got = np.array([float(v) for v in w[4:]])
        key = keys[(o, f)]
        camera = cameras[o]
        t = pose(key, camera)
        if camera:
            user = t @ TO_USER[mode]
        else:
            user = TO_INTERNAL[mode] @ t @ TO_USER[mode]
        fov = key[6]
        want = list(user[:3, :3].reshape(-1)) + list(user[3, :3])
        want += list(angles(user, order))
        want += [key[0], key[1], key[2]]
        want += list(np.degrees([key[4], key[3], key[5]]))
        want += [np.degrees(fov), plate / 2 / np.tan(fov / 2)]
        want += key[7:]
        want = np.array(want)
        count += 1
        seen.add((o, mode, order, f))
        if got.shape != want.shape:
            bad.append("%s: %d numbers, expected %d" % (line.strip(), len(got), len(want)))
            continue
        diff = np.abs(got - want)
        if diff.max() > TOL:
            k = int(diff.argmax())
            bad.append("obj %d mode %d order %d frame %d: value %d is %.17g, expected %.17g" %
                       (o, mode, order, f, k, got[k], want[k]))
    expected = len(cameras) * 3 * 4 * len({f for (_, f) in keys})
    if len(seen) != expected:
        bad.append("%d distinct lines, expected %d" % (len(seen), expected))
    for b in bad[:20]:
        print(b)
    print("%d lines checked, %d differ" % (count, len(bad)))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
