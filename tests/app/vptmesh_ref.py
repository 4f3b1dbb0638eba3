"""The viewport mesh test's numpy side: every expected pixel comes from the
viewport's projection (tests/app/vptgl_ref.py: after Zoom to Fill a world
point (u, v) of the Top view lands on W // 2 + rint((u - cx) * zoom),
H // 2 + rint((cy - v) * zoom)), the items file and the mesh file written by
tests/app/zvvptmesh.cpp.

  vptmesh_ref.py wire PPM PX PY W H ITEMS MESH RENDER [selected]
      the plate's shown edges on exactly the projected rows and columns, one
      pixel wide, in the mesh colour ("Selected Mesh" with "selected"); the
      hidden diagonals not drawn; the selected vertices as "Selected Mesh"
      dots centred on the vertex pixels: RENDER "software" the plus of five
      pixels exactly (the pixel and its four neighbours), "gdi" (a pen 6
      wide) at least that plus and nothing 4 out on the diagonals; the
      others without one
  vptmesh_ref.py at W H ITEMS MESH WHICH
      prints the client point WHICH of the plate: "left D" / "right D" are D
      pixels out from the left or right edge's column, on the middle row
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from ppm import read_ppm_image  # noqa: E402


class ref:
    """The projection and readers of tests/app/vptgl_ref.py (which runs on import)."""
    EXTENT = ("camera", "tracker", "extra", "bone", "child")

    read_ppm = staticmethod(read_ppm_image)

    @staticmethod
    def items(path):
        return [(f[0], np.array([float(v) for v in f[1:4]])) for f in (line.split() for line in open(path))]

    @staticmethod
    def view(p, kind):
        return np.asarray(p, float)  # the Top view: the world axes as they are

    @staticmethod
    def fit(its, w, h):
        pts = np.array([it[1][:2] for it in its if it[0] in ref.EXTENT])
        lo, hi = pts.min(0), pts.max(0)
        c = (lo + hi) / 2
        t = max((hi[0] - lo[0]) / w, (hi[1] - lo[1]) / h)
        return c[0], c[1], 0.9 / t

    @staticmethod
    def pix(p, w, h, cx, cy, zoom):
        return w // 2 + int(np.rint((p[0] - cx) * zoom)), h // 2 + int(np.rint((cy - p[1]) * zoom))

MESH = (0x64, 0xA0, 0xC8)  # 0x00C8A064
SELECTED = (255, 0, 0)  # "Selected Mesh"


def mesh(path):
    verts, sel = [], []
    for line in open(path):
        f = line.split()
        if f[0] == "v":
            verts.append(np.array([float(x) for x in f[1:4]]))
        elif f[0] == "sel":
            sel.append(int(f[1]))
    return verts, sel


def project(its, verts, w, h):
    cx, cy, zoom = ref.fit(its, w, h)
    return [ref.pix(ref.view(v, 1), w, h, cx, cy, zoom) for v in verts], cx, cy, zoom


def near(a, b, tol=1):
    return all(abs(int(x) - int(y)) <= tol for x, y in zip(a, b))


def main():
    cmd = sys.argv[1]
    if cmd == "at":
        w, h = int(sys.argv[2]), int(sys.argv[3])
        its, (verts, _) = ref.items(sys.argv[4]), mesh(sys.argv[5])
        p, _, _, _ = project(its, verts, w, h)
        which, d = sys.argv[6], int(sys.argv[7])
        row = (p[0][1] + p[3][1]) // 2
        print(p[0][0] - d if which == "left" else p[2][0] + d, row)
        return 0
    ppm = sys.argv[2]
    px, py, w, h = map(int, sys.argv[3:7])
    its, (verts, sel) = ref.items(sys.argv[7]), mesh(sys.argv[8])
    render = sys.argv[9]
    selected = len(sys.argv) > 10 and sys.argv[10] == "selected"
    colour = SELECTED if selected else MESH
    img = ref.read_ppm(ppm)
    at = lambda x, y: tuple(img[py + y, px + x])
    p, cx, cy, zoom = project(its, verts, w, h)
    print("plate pixels %s (centre %.4f %.4f, zoom %.4f)" % (p, cx, cy, zoom))
    # Pixels near an item or a vertex dot are left out of the edge runs.
    items_px = [ref.pix(ref.view(it[1], 1), w, h, cx, cy, zoom) for it in its]
    def clear(x, y):
        return all(abs(x - a) > 8 or abs(y - b) > 8 for a, b in items_px + p)
    bad = []
    def run(points, on):
        pts = [q for q in points if clear(*q)]
        good = sum(near(at(*q), colour) for q in pts)
        off = sum(near(at(x + dx, y + dy), colour) for x, y in pts for dx, dy in on)
        if len(pts) < 10 or good < len(pts) or off:
            bad.append("%d of %d pixels of the run %s..%s in the colour, %d beside it" %
                       (good, len(pts), points[0], points[-1], off))
    # Rows of the bottom and top edges, columns of the three vertical ones.
    for a, b in ((0, 2), (3, 5)):
        y = p[a][1]
        run([(x, y) for x in range(p[a][0] + 1, p[b][0])], [(0, -1), (0, 1)])
    for a, b in ((0, 3), (1, 4), (2, 5)):
        x = p[a][0]
        run([(x, y) for y in range(p[b][1] + 1, p[a][1])], [(-1, 0), (1, 0)])
    # The hidden diagonals (0-4 and 1-5): their middles not drawn.
    for a, b in ((0, 4), (1, 5)):
        m = ((p[a][0] + p[b][0]) // 2, (p[a][1] + p[b][1]) // 2)
        if any(near(at(m[0] + dx, m[1] + dy), colour) for dx in (-1, 0, 1) for dy in (-1, 0, 1)):
            bad.append("the hidden diagonal %d-%d drawn at %s" % (a, b, m))
    # Dots: the vertex pixel and its four neighbours of a selected vertex in
    # "Selected Mesh", none 4 out on the diagonals (off both lines), and in
    # software none on the diagonal neighbours either (the plus of five
    # pixels); no dot pixel there at an unselected vertex.
    disc = [(0, 0), (-1, 0), (1, 0), (0, -1), (0, 1)]
    # Off both lines at every corner and middle vertex: the plus ends there.
    outer = [(dx, dy) for dx in (-4, 4) for dy in (-4, 4)]
    if render == "software":
        outer += [(dx, dy) for dx in (-1, 1) for dy in (-1, 1)]
    for i, (x, y) in enumerate(p):
        red = sum(near(at(x + dx, y + dy), SELECTED, 2) for dx, dy in disc)
        far = sum(near(at(x + dx, y + dy), SELECTED, 2) for dx, dy in outer)
        if i in sel and (red < len(disc) or (far and not selected)):
            bad.append("selected vertex %d at %s: %d of %d dot pixels, %d beyond the dot" %
                       (i, (x, y), red, len(disc), far))
        if i not in sel and red and not selected:
            bad.append("unselected vertex %d at %s has %d dot pixels" % (i, (x, y), red))
    for b in bad:
        print(b)
    print("wire: %s" % ("ok" if not bad else "%d faults" % len(bad)))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
