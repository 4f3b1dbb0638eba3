"""The viewport items test's numpy side.

  vptitems_ref.py fit ITEMS W H           prints "cx cy zoom" of the first paint's fit
  vptitems_ref.py pixels ITEMS W H        prints "kind x y r g b" client pixels to check
  vptitems_ref.py check PPM PX PY W H ITEMS [DX DY [pivot]]   checks the screenshot (the
                                          camera moved by DX DY, with its pivot square)

The Top view maps world (x, y, z) to view (x, y, z). The first paint fills the
client with the box of the shown items (their view x and y, widened to the
origin when flat): centre the box's middle, zoom 0.9 / max(dx / W, dy / H).
A point maps to W // 2 + rint((u - cx) * zoom), H // 2 + rint((cy - v) * zoom).
"""
import sys

import numpy as np

CAM_SCALE, OBJ_SCALE = 0.07, 0.03
SELECTED_OBJECT = (255, 0, 0)  # "3DVu Selected Cam/Obj" 0x0000FF


PATH = (0, 0, 224)       # "Persp Camera/Object Paths" 0xE00000
PATH_KEY = (224, 0, 0)   # "Persp Keys on Path" 0x0000E0
PIVOT = (255, 0, 0)      # "3DVu Pivot Point" 0x0000FF
EXTENT = ("camera", "tracker", "extra", "bone", "child")


def items(path):
    out = []
    for line in open(path):
        f = line.split()
        k, c = f[0], int(f[4])
        p = np.array([float(v) for v in f[1:4]])
        extra = np.array([float(v) for v in f[5:]])
        out.append((k, p, (c & 255, (c >> 8) & 255, (c >> 16) & 255), extra))
    return out


def unit(v):
    return v / np.linalg.norm(v)


def bone_frame(d, X, Y):
    """Z' towards the child; the pose's roll kept as far as possible."""
    z = unit(d)
    if abs(z @ Y) <= abs(z @ X):
        x = unit(np.cross(Y, z))
        y = unit(np.cross(z, x))
    else:
        y = unit(np.cross(z, X))
        x = unit(np.cross(y, z))
    return x, y, z


def fit(its, w, h):
    pts = np.array([it[1][:2] for it in its if it[0] in EXTENT])
    lo, hi = pts.min(0), pts.max(0)
    c = (lo + hi) / 2
    t = max((hi[0] - lo[0]) / w, (hi[1] - lo[1]) / h)
    return c[0], c[1], 0.9 / t


def pix(p, w, h, cx, cy, zoom):
    return w // 2 + int(np.rint((p[0] - cx) * zoom)), h // 2 + int(np.rint((cy - p[1]) * zoom))


def checks(its, w, h, dx=None, dy=None, pivot=False):
    cx, cy, zoom = fit(its, w, h)
    out = []
    child = [it[1] for it in its if it[0] == "child"][0]
    path = [it for it in its if it[0] in ("path", "pathkey")]
    for i in range(2, len(path) - 1):
        # Between two frames, on the line joining them.
        a = np.array(pix(path[i][1], w, h, cx, cy, zoom))
        b = np.array(pix(path[i + 1][1], w, h, cx, cy, zoom))
        m = np.rint((a + b) / 2).astype(int)
        out.append(("path", int(m[0]), int(m[1]), PATH))
    for i, it in enumerate(path):
        if it[0] == "pathkey" and i > 0:
            x, y = pix(it[1], w, h, cx, cy, zoom)
            out.append(("key", x + 1, y + 1, PATH_KEY))
            out.append(("key", x + 1, y - 1, PATH_KEY))
    for k, p, col, extra in its:
        if k == "bone":
            # A base-to-ring edge at its middle: base o, ring point o + d (0.3 Z' + 0.1 X').
            d = child - p
            x_, _, z_ = bone_frame(d, extra[0:3], extra[3:6])
            r = p + np.linalg.norm(d) * (0.3 * z_ + 0.1 * x_)
            q = np.array(pix((p + r) / 2, w, h, cx, cy, zoom))
            out.append(("bone", int(q[0]), int(q[1]), col))
            continue
        if k in ("path", "pathkey"):
            continue
        x, y = pix(p, w, h, cx, cy, zoom)
        if k in ("tracker", "extra"):
            # The X: centre and the four ends of its strokes (both ends drawn at width 0).
            for ex, ey in ((0, 0), (-4, -4), (4, 4), (4, -4), (-4, 4)):
                out.append((k, x + ex, y + ey, col))
        elif k == "camera":
            # The body's left and right edges at 0.25 of the icon's unit, camScale x W pixels.
            u = CAM_SCALE * w * 0.25
            if dx is not None:
                x, y, col = x + dx, y + dy, SELECTED_OBJECT
            for sx in (-1, 1):
                out.append((k, x + int(np.rint(sx * u)), y, col))
            if pivot:
                # The pivot square's sides, 4 px from the origin.
                out.append(("pivot", x, y - 4, PIVOT))
                out.append(("pivot", x - 4, y, PIVOT))
        elif k in ("object", "child"):
            # The octahedron's half-axes: 0.5 of objScale x W pixels each way.
            u = OBJ_SCALE * w * 0.5
            out.append((k, x + int(np.rint(u * 0.5)), y, col))
            out.append((k, x, y - int(np.rint(u * 0.5)), col))
    return out


def read_ppm(path):
    data = open(path, "rb").read()
    parts = data.split(maxsplit=4)
    w, h = int(parts[1]), int(parts[2])
    return np.frombuffer(parts[4][-w * h * 3:], dtype=np.uint8).reshape(h, w, 3)


def main():
    if sys.argv[1] == "fit":
        print("%.17g %.17g %.17g" % fit(items(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])))
        return 0
    if sys.argv[1] == "check":
        img = read_ppm(sys.argv[2])
        px, py, w, h = (int(v) for v in sys.argv[3:7])
        its = items(sys.argv[7])
        dx = dy = None
        if len(sys.argv) > 9:
            dx, dy = int(sys.argv[8]), int(sys.argv[9])
        pivot = len(sys.argv) > 10 and sys.argv[10] == "pivot"
        bad = 0
        rows = checks(its, w, h, dx, dy, pivot)
        for k, x, y, col in rows:
            # Within one pixel of the computed place.
            win = img[py + y - 1:py + y + 2, px + x - 1:px + x + 2].reshape(-1, 3).astype(int)
            d = np.abs(win - np.array(col)).max(1).min()
            if d > 2:
                print("%s at client (%d, %d): colour %s, wanted %s" % (k, x, y, img[py + y, px + x], col))
                bad += 1
        print("%d of %d item pixels in their colours" % (len(rows) - bad, len(rows)))
        return 1 if bad else 0
    return 2


if __name__ == "__main__":
    sys.exit(main())
