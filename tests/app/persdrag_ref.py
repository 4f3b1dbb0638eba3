#!/usr/bin/python3
"""numpy checks of the framing and handle-drag test (tests/app/persdrag.sh).

The placement files are the view's dumps: "view W H fov zoom panx pany aspect"
and twelve camera numbers (rows X Y Z origin), "mesh i" / "object i" and
twelve numbers, "extra i x y z", "light i kind x y z", "arrow id" and the
world ends of its shaft.

  fill DUMP REFS NAME        the box NAME of REFS through the dumped camera
                             fills 0.85 within 0.002, centred within 0.002
  locked DUMP REFS NAME      the dumped zoom and pan are the locked framing's
                             formula on the box's corners (1e-9)
  press DUMP ID              "x y tx ty": the client pixel of the arrow's end
                             farther on the screen from the other end's
                             crossing, and a target 60 px on along the
                             arrow's screen direction (or back, to stay in
                             the view)
  move BEFORE AFTER ITEM AXIS x0 y0 x1 y1
                             ITEM (mesh, two, object, light, sun, extra) moved
                             along world axis AXIS by numpy's closest points
                             of the press and current rays (1e-9 relative);
                             rotations unchanged
  same BEFORE AFTER          every placement equal within 1e-9 (a full turn)
  half BEFORE AFTER M        mesh M turned by pi about world X through its origin
"""
import math
import sys

import numpy as np


def read(path):
    d = {"mesh": {}, "object": {}, "extra": {}, "light": {}, "arrow": {}}
    for line in open(path):
        w = line.split()
        if not w:
            continue
        if w[0] == "view":
            n = [float(x) for x in w[1:]]
            d["view"] = dict(W=n[0], H=n[1], fov=n[2], zoom=n[3], px=n[4], py=n[5], s=n[6], cam=xform(n[7:19]))
        elif w[0] in ("mesh", "object"):
            d[w[0]][int(w[1])] = xform([float(x) for x in w[2:14]])
        elif w[0] == "extra":
            d["extra"][int(w[1])] = np.array([float(x) for x in w[2:5]])
        elif w[0] == "light":
            d["light"][int(w[1])] = (int(w[2]), np.array([float(x) for x in w[3:6]]))
        elif w[0] == "arrow":
            n = [float(x) for x in w[2:8]]
            d["arrow"][int(w[1])] = (np.array(n[:3]), np.array(n[3:]))
    return d


def xform(n):
    m = np.eye(4)
    m[:3, :3] = np.array(n[:9]).reshape(3, 3)
    m[3, :3] = n[9:12]
    return m


def box(refs, name):
    for line in open(refs):
        w = line.split()
        if w and w[0] == name:
            n = [float(x) for x in w[1:7]]
            lo, hi = n[:3], n[3:]
            return np.array([[hi[0] if i & 1 else lo[0], hi[1] if i & 2 else lo[1], hi[2] if i & 4 else lo[2]]
                             for i in range(8)])
    sys.exit("no box " + name)


def frame_proj(v, pts):
    O = 1 / math.tan(v["fov"] / 2)
    a = v["W"] / v["H"]
    inv = np.linalg.inv(v["cam"])
    out = []
    for p in pts:
        c = np.append(p, 1) @ inv
        w = -c[2]
        out.append((O * c[0] / w, -O * a * c[1] / w, w))
    return out


def ray(v, x, y):
    u = ((x + 0.5) * 2 / v["W"] - 1) / v["zoom"] + v["px"]
    q = ((y + 0.5) * 2 / v["H"] - 1) / v["zoom"] - v["py"]
    t = math.tan(v["fov"] / 2)
    d = np.array([u * t, -q * t / ((v["W"] / v["H"]) * v["s"]), -1.0])
    return (d / np.linalg.norm(d)) @ v["cam"][:3, :3]


def pixel(v, p):
    c = np.append(p, 1) @ np.linalg.inv(v["cam"])
    t = math.tan(v["fov"] / 2)
    u = c[0] / -c[2] / t
    q = -c[1] / -c[2] * (v["W"] / v["H"]) * v["s"] / t
    nx = (u - v["px"]) * v["zoom"]
    ny = (q + v["py"]) * v["zoom"]
    return np.array([(nx + 1) * v["W"] / 2 - 0.5, (ny + 1) * v["H"] / 2 - 0.5])


def nearest(P0, A, C, D):
    sol, *_ = np.linalg.lstsq(np.stack([A, -D], axis=1), C - P0, rcond=None)
    return sol[0]


def origin(d, item):
    if item in ("mesh", "two"):
        return d["mesh"][0][3, :3]
    if item == "object":
        return d["object"][1][3, :3]
    if item == "extra":
        return d["extra"][0]
    kind, p = d["light"][0]
    return p + (d["view"]["cam"][3, :3] if kind == 1 else 0)


def close(a, b, what):
    err = np.linalg.norm(np.asarray(a) - np.asarray(b))
    scale = max(np.linalg.norm(b), 1.0)
    if not err <= 1e-9 * scale:
        sys.exit("%s: off by %.3g (%s against %s)" % (what, err, a, b))
    return err / scale


def main():
    cmd = sys.argv[1]
    if cmd == "fill":
        v = read(sys.argv[2])["view"]
        pr = frame_proj(v, box(sys.argv[3], sys.argv[4]))
        e = max(max(abs(x), abs(y)) for x, y, _ in pr)
        xs, ys = [p[0] for p in pr], [p[1] for p in pr]
        cx, cy = (min(xs) + max(xs)) / 2, (min(ys) + max(ys)) / 2
        print("half-extent %.6f centre %.2e %.2e" % (e, cx, cy))
        if abs(e - 0.85) >= 0.002 or abs(cx) >= 0.002 or abs(cy) >= 0.002:
            sys.exit("the box does not fill 0.85 centred")
    elif cmd == "locked":
        v = read(sys.argv[2])["view"]
        pr = [p for p in frame_proj(v, box(sys.argv[3], sys.argv[4])) if p[2] > 0]
        xs, ys = [p[0] for p in pr], [p[1] for p in pr]
        pan = ((min(xs) + max(xs)) / 2, -(min(ys) + max(ys)) / 2)
        zoom = 0.85 / max((max(xs) - min(xs)) / 2, (max(ys) - min(ys)) / 2)
        print("zoom %.12g (numpy %.12g) pan %.9f %.9f" % (v["zoom"], zoom, v["px"], v["py"]))
        close([v["zoom"], v["px"], v["py"]], [zoom, pan[0], pan[1]], "locked zoom and pan")
    elif cmd == "press":
        d = read(sys.argv[2])
        v = d["view"]
        a, b = d["arrow"][int(sys.argv[3])]
        pa, pb = pixel(v, a), pixel(v, b)
        mid = pixel(v, (a + b) / 2)
        end, other = (pb, pa) if np.linalg.norm(pb - mid) >= np.linalg.norm(pa - mid) else (pa, pb)
        x, y = np.round(end).astype(int)
        u = (end - other) / np.linalg.norm(end - other)
        # The target stays in the view (moves leaving it are not checked here).
        for step in (60, -60, 30, -30):
            tx, ty = np.round(end + step * u).astype(int)
            if 5 <= tx < v["W"] - 5 and 5 <= ty < v["H"] - 5:
                break
        print(x, y, tx, ty)
    elif cmd == "move":
        b, a = read(sys.argv[2]), read(sys.argv[3])
        item, axis = sys.argv[4], int(sys.argv[5])
        x0, y0, x1, y1 = [int(s) for s in sys.argv[6:10]]
        v = b["view"]
        A = np.eye(3)[axis]
        P0 = origin(b, item)
        C = v["cam"][3, :3]
        t0, t1 = nearest(P0, A, C, ray(v, x0, y0)), nearest(P0, A, C, ray(v, x1, y1))
        want = P0 + (t1 - t0) * A
        rel = close(origin(a, item), want, item + " origin")
        if item == "two":
            close(a["mesh"][1][3, :3], b["mesh"][1][3, :3] + (t1 - t0) * A, "second mesh origin")
        for m in (0, 1):
            close(a["mesh"][m][:3, :3], b["mesh"][m][:3, :3], "mesh rotation")
        if item == "object":
            close(a["object"][1][:3, :3], b["object"][1][:3, :3], "object rotation")
        print("moved %.6g along %d, off %.1e relative" % (t1 - t0, axis, rel))
    elif cmd == "same":
        b, a = read(sys.argv[2]), read(sys.argv[3])
        worst = 0
        for m in b["mesh"]:
            worst = max(worst, close(a["mesh"][m], b["mesh"][m], "mesh %d after a full turn" % m))
        print("full turn: placements back within %.1e" % worst)
    elif cmd == "half":
        b, a = read(sys.argv[2]), read(sys.argv[3])
        m = int(sys.argv[4])
        flip = np.diag([1.0, -1.0, -1.0])
        W = b["mesh"][m]
        close(a["mesh"][m][:3, :3], W[:3, :3] @ flip, "mesh %d turned by pi" % m)
        close(a["mesh"][m][3, :3], W[3, :3], "mesh %d origin" % m)
        print("half turn: pi about X")


main()
