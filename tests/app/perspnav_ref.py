#!/usr/bin/python3
"""Checks of the perspective navigation test against numpy (the navigation
formulas: pan, look, orbit and dolly of the view camera about the pivot of
the selected trackers, the 2-D pan, the right-button zoom and the wheel).
A DUMP is the view's perspnav.txt: its saved camera ("vuloc", rows X, Y, Z,
origin), fov, 2-D zoom and pan, world size, orbit distance and size.

  move PREV NEXT KIND DX DY FINE TRACKERS
      NEXT's camera is PREV's moved by one mouse step (DX, DY) of KIND (pan,
      look, orbit, dolly, pan2d), ten times slower with FINE 1, within 1e-9
  zoom PREV NEXT PX PY UP K
      a right drag UP pixels up from (PX, PY) with speed K: zoom times
      2^(UP K / 100), the press point fixed on the picture
  wheel PREV NEXT N X Y TRACKERS
      N notches at (X, Y): a dolly of -40 N pixel scales along Z on a view
      without 2-D zoom, else the 2-D zoom by sqrt(2)^N about the cursor
  pix PPM X Y DUMP POSES TRACKERS OBJPATH COLOURS
      the marks test's check of the screenshot with the dumped camera
Prints "ok ..." or the first difference and exits 1.
"""
import importlib.util
import math
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))


def dump(path):
    d = {}
    for line in open(path):
        w = line.split()
        if w:
            d[w[0]] = [float(x) for x in w[1:]]
    v = d["vuloc"]
    d["R"] = np.array(v[:9]).reshape(3, 3)
    d["O"] = np.array(v[9:12])
    return d


def rot_x(a):
    c, s = math.cos(a), math.sin(a)
    return np.array([[1, 0, 0], [0, c, s], [0, -s, c]])


def rot_z(a):
    c, s = math.cos(a), math.sin(a)
    return np.array([[c, s, 0], [-s, c, 0], [0, 0, 1]])


def unit(v):
    return v / np.linalg.norm(v)


def ortho_keep_z(R):
    z = unit(R[2])
    x = np.array([-z[1], z[0], 0.0])
    if np.linalg.norm(x) < 0.001:
        x = unit(np.array([R[0][0], R[0][1], 0.0]))
        z = unit(z - x * (x @ z))
    else:
        x = unit(x)
    return np.array([x, unit(np.cross(z, x)), z])


def pivot_and_scale(d, trackers):
    """The mean of the selected trackers' solved positions, else the point
    ahead; world units per pixel there, at most 0.0005 world size."""
    R, O = d["R"], d["O"]
    Z = R[2]
    sel = [np.array([float(x) for x in l.split()[1:4]]) for l in open(trackers) if int(l.split()[8])]
    p = sum(sel) / len(sel) if sel else None
    if p is None or (p - O) @ Z >= 0:
        p = O - Z * d["orbit"][0]
    depth = -(p - O) @ Z
    h2 = (p - O) @ (p - O) - depth * depth
    h = math.sqrt(h2) if h2 > 0 else 0.0
    w = 2 * depth * math.sin(d["fov"][0] / 2)
    s = w / d["size"][0]
    cap = d["world"][0] * 0.0005
    return p, (cap if s < 0 or s > cap or 2 * w < h else s)


def expect(R, O, d, what):
    err = max(np.abs(R - d["R"]).max(), np.abs(O - d["O"]).max())
    if err > 1e-9:
        raise SystemExit("%s: the camera differs by %.3g\nexpected %s %s\nfound    %s %s" %
                         (what, err, R.tolist(), O.tolist(), d["R"].tolist(), d["O"].tolist()))
    return err


def move(args):
    a, b = dump(args[0]), dump(args[1])
    kind, dx, dy, fine = args[2], float(args[3]), float(args[4]), int(args[5]) != 0
    R, O = a["R"].copy(), a["O"].copy()
    f = 0.1 if fine else 1.0
    if kind == "pan2d":
        z, W, H = a["zoom"][0], a["size"][0], a["size"][1]
        want = np.array([a["pan"][0] - 2 * dx / (W * z), a["pan"][1] + 2 * dy / (H * z)])
        err = np.abs(want - np.array(b["pan"])).max()
        if err > 1e-12:
            raise SystemExit("2-D pan: expected %s, found %s" % (want, b["pan"]))
        expect(R, O, b, "2-D pan leaves the camera")
        print("ok 2-D pan %+g %+g: pan (%.6f, %.6f)" % (dx, dy, want[0], want[1]))
        return
    p, s = pivot_and_scale(a, args[6])
    s *= f
    if kind == "pan":
        O = O - R[0] * dx * s + R[1] * dy * s
    elif kind == "dolly":
        n = np.linalg.norm(O - p)
        O = O + ((O - p) / n if n > 0 else 0) * (dy - dx) * s
    elif kind == "look":
        ang = a["fov"][0] / (a["size"][0] * a["zoom"][0]) * f
        R = R @ rot_z(dx * ang)
        R = rot_x(dy * ang) @ R
    elif kind == "orbit":
        k = math.pi / 1800 * f
        R = ortho_keep_z(R)
        if abs(R[0][2]) > 1e-10:
            R = ortho_keep_z(R)
        o = (O - p) @ rot_z(-dx * k)
        R = R @ rot_z(-dx * k)
        Z = R[2]
        e = math.atan2(Z[2], math.hypot(Z[0], Z[1]))
        e2 = min(max(e + dy * k, -math.pi / 2), math.pi / 2)
        X = R[0]
        hx = np.array([-X[1], X[0], 0.0])
        B = np.array([unit(X), hx / np.linalg.norm(hx), [0, 0, 1]])
        T = B.T @ rot_x(e - e2) @ B
        R, o = R @ T, o @ T
        O = o + p
        R = ortho_keep_z(R)
    else:
        raise SystemExit("unknown move " + kind)
    err = expect(R, O, b, "%s %+g %+g" % (kind, dx, dy))
    Z = b["R"][2]
    print("ok %s %+g %+g%s: camera within %.2g of numpy (view axis elevation %.4f deg)" %
          (kind, dx, dy, " slowly" if fine else "", err, -math.degrees(math.asin(max(-1, min(1, Z[2]))))))


def zoom(args):
    a, b = dump(args[0]), dump(args[1])
    px, py, up, k = float(args[2]), float(args[3]), float(args[4]), float(args[5])
    W, H = a["size"]
    z0 = a["zoom"][0]
    z = z0 * math.exp(math.log(2) * up / 100 * k)
    dd = 1 / z0 - 1 / z
    pan = np.array([a["pan"][0] + (2 * px / W - 1) * dd, a["pan"][1] - (2 * py / H - 1) * dd])
    # The pan steps of the moves add up to a d of the first and last zoom.
    if abs(b["zoom"][0] - z) > 1e-12:
        raise SystemExit("zoom: expected %.15g, found %.15g" % (z, b["zoom"][0]))
    if np.abs(pan - np.array(b["pan"])).max() > 1e-9:
        raise SystemExit("zoom pan: expected %s, found %s" % (pan, b["pan"]))
    print("ok right drag %g px up (k %g): zoom %.6f, pan (%.6f, %.6f)" % (up, k, z, pan[0], pan[1]))


def wheel(args):
    a, b = dump(args[0]), dump(args[1])
    n, x, y = int(args[2]), float(args[3]), float(args[4])
    if a["zoom"][0] == 1 and a["pan"] == [0, 0]:
        p, s = pivot_and_scale(a, args[5])
        O = a["O"] + a["R"][2] * s * n * -40
        err = expect(a["R"], O, b, "wheel dolly")
        print("ok wheel %d notch(es): dolly %.6f along Z, within %.2g" % (n, s * n * -40, err))
        return
    W, H = a["size"]
    z0 = a["zoom"][0]
    z = z0 * math.exp(math.log(math.sqrt(2)) * n)
    dd = 1 / z0 - 1 / z
    pan = np.array([a["pan"][0] + dd * (2 * x / W - 1), a["pan"][1] - dd * (2 * y / H - 1)])
    if abs(b["zoom"][0] - z) > 1e-12 or np.abs(pan - np.array(b["pan"])).max() > 1e-12:
        raise SystemExit("wheel zoom: expected %.15g %s, found %.15g %s" % (z, pan, b["zoom"][0], b["pan"]))
    print("ok wheel %d notch(es) at (%g, %g): zoom %.6f, pan (%.6f, %.6f)" % (n, x, y, z, pan[0], pan[1]))


def pix(args):
    source = importlib.util.spec_from_file_location("perspmarks_ref", os.path.join(HERE, "perspmarks_ref.py"))
    marks = importlib.util.module_from_spec(source)
    source.loader.exec_module(marks)
    d = dump(args[3])
    base = marks.cam.camera_at

    def camera_at(poses, frame):
        return (d["fov"][0], d["R"], d["O"]) if frame == -1 else base(poses, frame)

    marks.cam.camera_at = camera_at
    # The object's path is an anti-aliased line whose centre lands up to
    # 1.5 px off its vertices once the camera has moved: its vertices are
    # looked for within 2 px; grid crossings and tracker marks keep 1 px.
    colours = {int(a): int(b) for a, b in (l.split() for l in open(args[7]))}
    path_colours = [list(marks.colour_of(colours[c])) for c in (7, 8)]
    near_line = marks.near_line_colour

    def near_line_colour(img, x, y, want, bg, *rest):
        if list(want) not in path_colours:
            return near_line(img, x, y, want, bg, *rest)
        ok, box = near_line(img, x, y, want, bg, *rest)
        for ox in (-1, 0, 1):
            for oy in (-1, 0, 1):
                if not ok:
                    ok, _ = near_line(img, x + ox, y + oy, want, bg, *rest)
        return ok, box

    marks.near_line_colour = near_line_colour
    W, H = int(d["size"][0]), int(d["size"][1])
    marks.check([args[0], args[1], args[2], args[4], "-1", str(W), str(H), args[5], args[6], args[7]])


if __name__ == "__main__":
    {"move": move, "zoom": zoom, "wheel": wheel, "pix": pix}[sys.argv[1]](sys.argv[2:])
