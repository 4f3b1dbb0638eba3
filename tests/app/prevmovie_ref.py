#!/usr/bin/python3
"""Checks of the preview movie test against numpy:

  mean PPM FOLDER N W H
      FOLDER holds the N single passes of one frame as read back (RGBA rows
      bottom first, pass_N_I.rgba); PPM is that frame as the movie wrote it.
      Every pixel where the passes differ (an edge) equals the mean of the
      passes within 1 level; there are at least 200 such pixels (the passes
      really were shifted).
  blur FOLDER FRAME W H ANGLE PHASE POSES TRACKERS OBJPATH COLOURS
      FOLDER holds the 9 passes of FRAME of "MoBlur Low" (the view locked to
      the moving camera). Each pass's time is the table time of the pass over
      the shutter ANGLE from PHASE (degrees), its sub-pixel position the table
      position; the camera at that time is numpy's blend of the two frames
      around it (rotation along the geodesic, position and field of view
      linear). Every pass shows the grid, tracker marks and path at the
      pixels that camera projects them to, within 1 px (the check of
      perspmarks_ref.py); the marks move by a few pixels over the shutter.
Prints "ok ..." or the first difference and exits 1.
"""
import importlib.util
import math
import os
import sys

import numpy as np

# The blur mode's 9 passes: sub-pixel positions and time indexes.
P9 = [(1 / 2, 1 / 2), (1 / 6, 17 / 18), (1 / 2, 1 / 6), (1 / 2, 5 / 6), (1 / 6, 5 / 18), (5 / 6, 7 / 18),
      (1 / 6, 11 / 18), (5 / 6, 13 / 18), (5 / 6, 1 / 18)]
T9 = [3, 8, 1, 4, 7, 6, 2, 5, 0]


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    parts, pos = [], 0
    while len(parts) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        parts.append(data[pos:end])
        pos = end
    pos += 1
    w, h = int(parts[1]), int(parts[2])
    return np.frombuffer(data[pos:pos + w * h * 3], np.uint8).reshape(h, w, 3)


def passes(folder, n, w, h):
    out = []
    for i in range(n):
        raw = np.fromfile("%s/pass_%d_%d.rgba" % (folder, n, i), np.uint8)
        if raw.size != w * h * 4:
            raise SystemExit("pass %d holds %d bytes, not %d" % (i, raw.size, w * h * 4))
        out.append(raw.reshape(h, w, 4)[::-1, :, :3])
    return np.stack(out).astype(np.int32)


def mean(args):
    frame = read_ppm(args[0]).astype(np.int32)
    n, w, h = int(args[2]), int(args[3]), int(args[4])
    p = passes(args[1], n, w, h)
    if frame.shape != (h, w, 3):
        raise SystemExit("the frame is %s, not %dx%d" % (frame.shape, w, h))
    edge = (p.max(axis=0) - p.min(axis=0)).max(axis=2) > 16
    count = int(edge.sum())
    if count < 200:
        print("only %d pixels differ between the %d passes" % (count, n))
        return 1
    m = p.mean(axis=0)
    diff = np.abs(frame - m).max(axis=2)
    worst = float(diff[edge].max())
    if worst > 1.0:
        y, x = np.argwhere(edge & (diff == diff[edge].max()))[0]
        print("pixel %d,%d is %s, the mean of the passes %s" % (x, y, frame[y, x], m[y, x]))
        return 1
    flat = np.abs(frame - m).max(axis=2)[~edge].max()
    print("ok: %d edge pixels of %d passes within %.3f of their mean (elsewhere %.3f)" % (count, n, worst, flat))
    return 0


def marks_module():
    here = os.path.dirname(os.path.abspath(__file__))
    source = importlib.util.spec_from_file_location("perspmarks_ref", os.path.join(here, "perspmarks_ref.py"))
    m = importlib.util.module_from_spec(source)
    saved = sys.argv
    sys.argv = [saved[0], "none"]
    try:
        source.loader.exec_module(m)
    except (KeyError, SystemExit, IndexError):
        pass
    sys.argv = saved
    return m


def rot_log(R):
    c = max(-1.0, min(1.0, (np.trace(R) - 1) / 2))
    a = math.acos(c)
    if a < 1e-12:
        return np.zeros(3)
    w = np.array([R[2, 1] - R[1, 2], R[0, 2] - R[2, 0], R[1, 0] - R[0, 1]]) / (2 * math.sin(a))
    return w * a


def rot_exp(v):
    a = np.linalg.norm(v)
    if a < 1e-12:
        return np.eye(3)
    k = v / a
    K = np.array([[0, -k[2], k[1]], [k[2], 0, -k[0]], [-k[1], k[0], 0]])
    return np.eye(3) + math.sin(a) * K + (1 - math.cos(a)) * K @ K


def blur(args):
    folder, frame, W, H = args[0], int(args[1]), int(args[2]), int(args[3])
    angle, phase = float(args[4]), float(args[5])
    poses, trackers, objpath, colours = args[6:10]
    m = marks_module()
    cam = m.cam
    at, mats = cam.camera_at, cam.matrices
    f0, R0, o0 = at(poses, frame)
    n = 9
    p = passes(folder, n, W, H)
    pts = [np.array([float(x) for x in l.split()[1:4]]) for l in open(trackers)]
    spread = 0.0
    tmp = os.path.join(folder, "pass.ppm")
    for i in range(n):
        t = (T9[i] / (n - 1) * angle + phase) / 360 if angle != 360 else ((T9[i] + 0.5) / n * 360 + phase) / 360
        nb = frame + 1 if t > 0 else frame - 1
        f1, R1, o1 = at(poses, nb)
        a = abs(t)
        R = R0 @ rot_exp(a * rot_log(R0.T @ R1))
        o = o0 + (o1 - o0) * a
        fov = f0 + (f1 - f0) * a
        jx, jy = P9[i][0] - 0.5, P9[i][1] - 0.5

        def camera_at(path, f, R=R, o=o, fov=fov):
            return (fov, R, o) if f == frame else at(path, f)

        def matrices(fv, Rm, om, w, h, zoom, panx, jitter, pa, jx=jx, jy=jy):
            Px, M = mats(fv, Rm, om, w, h, zoom, panx, jx, pa)
            Py, _ = mats(fv, Rm, om, w, h, zoom, panx, jy, pa)
            P = Px.copy()
            P[1] = Py[1]
            return P, M

        cam.camera_at, cam.matrices = camera_at, matrices
        with open(tmp, "wb") as out:
            out.write(b"P6\n%d %d\n255\n" % (W, H))
            out.write(p[i].astype(np.uint8).tobytes())
        print("pass %d at %+.4f frame: " % (i, t), end="")
        sys.stdout.flush()
        if m.check([tmp, 0, 0, poses, frame, W, H, trackers, objpath, colours]):
            return 1
        # How far the marks moved against the shutter's middle.
        Pm, Mm = mats(fov, R, o, W, H, 1, 0, 0, 1)
        Pc, Mc = mats(f0, R0, o0, W, H, 1, 0, 0, 1)
        for q in pts[:50]:
            a1, a2 = Pm @ Mm @ np.append(q, 1), Pc @ Mc @ np.append(q, 1)
            if a1[3] > 0 and a2[3] > 0:
                spread = max(spread, float(np.abs(a1[:2] / a1[3] - a2[:2] / a2[3]).max() * W / 2))
    cam.camera_at, cam.matrices = at, mats
    os.remove(tmp)
    if spread < 2:
        print("the marks moved only %.2f px over the shutter: no blur to check" % spread)
        return 1
    print("ok: 9 passes over %.0f degrees from %.0f, marks moved up to %.1f px" % (angle, phase, spread))
    return 0


if __name__ == "__main__":
    sys.exit({"mean": mean, "blur": blur}[sys.argv[1]](sys.argv[2:]))
