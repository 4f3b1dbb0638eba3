#!/usr/bin/python3
"""Checks of the perspective mesh test against numpy: OpenGL's own
projection of the matrices the view loaded (perspgl.txt), the fixed-function
lighting formula (model ambient plus each light's ambient and diffuse terms,
colour material), ray-triangle depth tests over every opaque mesh, and the
blend of a translucent face over what is behind it.

  perspmesh_ref.py MODE PPM X Y W H GLDUMP MESHES [SELCOLOUR]
    solid     face centres of the lit box carry the lit colour within 2
              levels; the glass box's face centres the blend of its lit colour
              at 0.5 over the lit ground behind it
    wire      points on the lit box's shown front edges carry its colour
              within 1 px; the middles of its front faces do not
    cartoon   as wire, and no line inside the border of the wavy sheet
    occluded  sampled points on the back box's shown edges: magenta within
              1 px where numpy's depth test sees them, no magenta where a
              nearer face hides them (unless another of its shown edges
              passes within 2 px there on the screen)
    outline   face centres of the selected lit box lit in SELCOLOUR, its
              front edges in its own colour within 1 px
    layers    pixels where the near glass box covers the far one over an
              opaque mesh carry the far box blended over the opaque colour,
              then the near box over that (source alpha, one minus source
              alpha) within 3 levels, and differ from the other order
  perspmesh_ref.py picks X Y W H GLDUMP MESHES OUT
    writes "x y row face depth" for pick points at the lit box's front-face
    centres and on the ground plane (the nearest mesh and face by the ray
    test over every mesh) and one empty point (row and face -1).
Prints "ok ..." or the first difference and exits 1.
"""
import sys

import numpy as np


def read_dump(path):
    lines = open(path).read().split("\n")
    d = {"lights": []}
    for l in lines:
        w = l.split()
        if not w:
            continue
        if w[0] == "setup":
            d["lights"] = []
            i = w.index("viewport")
            d["viewport"] = [int(x) for x in w[i + 1:i + 5]]
        elif w[0] == "P":
            d["P"] = np.array([float(x) for x in w[1:17]]).reshape(4, 4).T
        elif w[0] == "M":
            d["M"] = np.array([float(x) for x in w[1:17]]).reshape(4, 4).T
        elif w[0] == "light":
            on = int(w[2])
            pos = np.array([float(x) for x in w[4:8]])
            dif = np.array([float(x) for x in w[9:13]])
            amb = np.array([float(x) for x in w[14:18]])
            if on:
                d["lights"].append((pos, dif, amb))
        elif w[0] == "model":
            d["ambient"] = np.array([float(x) for x in w[2:6]])
    return d


def read_meshes(path):
    lines = open(path).read().split("\n")
    out, i = {}, 0
    while i < len(lines):
        w = lines[i].split()
        if not w or w[0] != "mesh":
            i += 1
            continue
        row, name, colour, opacity, backf, nv, nf = int(w[1]), w[2], int(w[3]), float(w[4]), int(w[5]), int(w[6]), int(w[7])
        v = np.array([[float(x) for x in lines[i + 1 + k].split()] for k in range(nv)])
        f = np.array([[int(x) for x in lines[i + 1 + nv + k].split()] for k in range(nf)], dtype=np.int64)
        out[name] = dict(row=row, colour=colour, opacity=opacity, backf=backf, v=v, flags=f[:, 0], f=f[:, 1:])
        i += 1 + nv + nf
    return out


def rgb(c):
    return np.array([c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF], float)


class View:
    def __init__(self, dump, w, h):
        self.d, self.w, self.h = dump, w, h
        self.M, self.P = dump["M"], dump["P"]
        self.eye = np.linalg.inv(self.M)[:3, 3]

    def eye_of(self, p):
        q = np.hstack([p, np.ones((len(p), 1))]) @ self.M.T
        return q[:, :3]

    def screen(self, p):
        """Window pixel coordinates (x right, y down, pixel centres at .5) and eye depth."""
        e = np.hstack([self.eye_of(p), np.ones((len(p), 1))])
        c = e @ self.P.T
        n = c[:, :3] / c[:, 3:4]
        vp = self.d["viewport"]
        x = vp[0] + (n[:, 0] + 1) / 2 * vp[2]
        y = vp[1] + (n[:, 1] + 1) / 2 * vp[3]
        return np.stack([x, self.h - y], 1), -e[:, 2]

    def ray(self, sx, sy):
        """World ray through the window point (sx, sy), y down."""
        vp = self.d["viewport"]
        nx = (sx - vp[0]) / vp[2] * 2 - 1
        ny = ((self.h - sy) - vp[1]) / vp[3] * 2 - 1
        inv = np.linalg.inv(self.P @ self.M)
        a = inv @ np.array([nx, ny, -1, 1])
        b = inv @ np.array([nx, ny, 1, 1])
        a, b = a[:3] / a[3], b[:3] / b[3]
        d = b - a
        return self.eye, d / np.linalg.norm(d)

    def lit(self, colour, normal, point):
        m = rgb(colour) / 255
        n = normal @ self.M[:3, :3].T
        n = n / np.linalg.norm(n)
        pe = self.eye_of(point[None, :])[0]
        c = self.d["ambient"][:3] * m
        for pos, dif, amb in self.d["lights"]:
            L = pos[:3] if pos[3] == 0 else pos[:3] - pe
            L = L / np.linalg.norm(L)
            c = c + amb[:3] * m + max(0.0, float(n @ L)) * dif[:3] * m
        return np.clip(c, 0, 1) * 255


def normals(m):
    v, f = m["v"], m["f"]
    n = np.cross(v[f[:, 1]] - v[f[:, 0]], v[f[:, 2]] - v[f[:, 0]])
    return n / np.linalg.norm(n, axis=1)[:, None]


def front(view, m):
    v, f = m["v"], m["f"]
    c = v[f].mean(axis=1)
    return np.einsum("ij,ij->i", normals(m), view.eye - c) > 0


def hits(o, d, m, faces=None):
    """Distances along the ray to the mesh's triangles (inf where missed)."""
    v, f = m["v"], m["f"] if faces is None else m["f"][faces]
    A, B, C = v[f[:, 0]], v[f[:, 1]], v[f[:, 2]]
    e1, e2 = B - A, C - A
    p = np.cross(d, e2)
    det = np.einsum("ij,ij->i", e1, p)
    with np.errstate(divide="ignore", invalid="ignore"):
        inv = 1 / det
        t0 = o - A
        u = np.einsum("ij,ij->i", t0, p) * inv
        q = np.cross(t0, e1)
        w = (q @ d) * inv
        t = np.einsum("ij,ij->i", e2, q) * inv
    ok = (det != 0) & (u >= 0) & (w >= 0) & (u + w <= 1) & (t > 0)
    return np.where(ok, t, np.inf)


def edge_dist(pt, a, b):
    l = b - a
    s = np.clip(np.dot(pt - a, l) / max(np.dot(l, l), 1e-12), 0, 1)
    return np.linalg.norm(a + s * l - pt)


def face_centres(view, m, margin=4.0):
    """(face, centroid, pixel) of front faces whose centre pixel lies margin px inside."""
    out = []
    fr = front(view, m)
    for k in np.where(fr)[0]:
        tri = m["v"][m["f"][k]]
        s, _ = view.screen(tri)
        c = tri.mean(axis=0)
        cs, _ = view.screen(c[None, :])
        px = np.floor(cs[0]) + 0.5
        if min(edge_dist(px, s[i], s[(i + 1) % 3]) for i in range(3)) < margin:
            continue
        out.append((k, c, px))
    return out


def pixel(img, x, y, X, Y):
    return img[int(Y + y), int(X + x)].astype(float)


def near(img, x, y, X, Y, want, tol):
    xi, yi = int(X + x), int(Y + y)
    box = img[yi - 1:yi + 2, xi - 1:xi + 2].astype(float).reshape(-1, 3)
    return bool((np.abs(box - want).max(axis=1) <= tol).any()), box


def fail(msg):
    print(msg)
    sys.exit(1)


def read_ppm(path):
    data = open(path, "rb").read()
    parts, i = [], 0
    while len(parts) < 4:
        while data[i:i + 1].isspace():
            i += 1
        j = i
        while not data[j:j + 1].isspace():
            j += 1
        parts.append(data[i:j])
        i = j
    w, h = int(parts[1]), int(parts[2])
    return np.frombuffer(data[i + 1:i + 1 + w * h * 3], np.uint8).reshape(h, w, 3)


def check_lit(img, view, m, colour, X, Y, label):
    n = normals(m)
    cs = face_centres(view, m)
    if len(cs) < 4:
        fail("%s: only %d front faces to look at" % (label, len(cs)))
    for k, c, px in cs:
        want = view.lit(colour, n[k], c)
        got = pixel(img, px[0], px[1], X, Y)
        if np.abs(got - want).max() > 2:
            fail("%s: face %d at %s is %s, want %s" % (label, k, px, got, np.round(want, 1)))
    return len(cs)


def solid(img, view, meshes, X, Y, sel):
    lit = meshes["lit"]
    n1 = check_lit(img, view, lit, sel if sel is not None else lit["colour"], X, Y, "lit box")
    glass, ground = meshes["glass"], meshes["ground"]
    opaque = [meshes[k] for k in ("lit", "ground", "back", "dense")]
    ng = normals(glass)
    n2 = 0
    for k, c, px in face_centres(view, glass):
        o, d = view.ray(px[0], px[1])
        best, who, face = np.inf, None, -1
        for mm in opaque:
            t = hits(o, d, mm)
            j = int(np.argmin(t))
            if t[j] < best:
                best, who, face = t[j], mm, j
        tg = float(hits(o, d, glass, [k])[0])
        if who is not ground or not tg < best:
            continue
        behind = view.lit(ground["colour"], normals(ground)[face], o + best * d)
        src = view.lit(glass["colour"], ng[k], c)
        want = 0.5 * src + 0.5 * behind
        got = pixel(img, px[0], px[1], X, Y)
        if np.abs(got - want).max() > 3:
            fail("glass box: face %d at %s is %s, want %s (glass %s over ground %s)" %
                 (k, px, got, np.round(want, 1), np.round(src, 1), np.round(behind, 1)))
        n2 += 1
    if n2 < 1:
        fail("glass box: no face centre over the ground to look at")
    print("ok solid: %d lit faces, %d glass faces over the ground" % (n1, n2))


def nearest(view, ms, sx, sy):
    """(distance, mesh, face) of the first hit among ms on the ray through (sx, sy)."""
    o, d = view.ray(sx, sy)
    best = (np.inf, None, -1)
    for m in ms:
        t = hits(o, d, m)
        j = int(np.argmin(t))
        if t[j] < best[0]:
            best = (float(t[j]), m, j)
    return best


def layers(img, view, meshes, X, Y):
    far, nearer = meshes["farglass"], meshes["nearglass"]
    opaque = [meshes[k] for k in ("lit", "ground", "back", "dense")]
    c, _ = view.screen(nearer["v"].mean(axis=0)[None, :])
    cx, cy = int(c[0][0]), int(c[0][1])
    checked, fewest = 0, np.inf
    for dy in range(-12, 13, 3):
        for dx in range(-12, 13, 3):
            x, y = cx + dx + 0.5, cy + dy + 0.5
            hit = [(nearest(view, [m], x, y), m) for m in (nearer, far)]
            back = nearest(view, opaque, x, y)
            (tn, _, fn), (tf, _, ff) = hit[0][0], hit[1][0]
            if not tn < tf < back[0]:
                continue
            # The same faces 2 px around: no edge under the pixel.
            same = True
            for ex, ey in ((-2, 0), (2, 0), (0, -2), (0, 2)):
                a = [nearest(view, [m], x + ex, y + ey) for m in (nearer, far)]
                b = nearest(view, opaque, x + ex, y + ey)
                for (t0, _, f0), (t1, _, f1), m in ((a[0], hit[0][0], nearer), (a[1], hit[1][0], far)):
                    if not np.isfinite(t0) or not np.allclose(normals(m)[f0], normals(m)[f1]):
                        same = False
                if b[1] is not back[1] or not np.allclose(normals(b[1])[b[2]], normals(back[1])[back[2]]):
                    same = False
            if not same:
                continue
            o, d = view.ray(x, y)
            cb = view.lit(back[1]["colour"], normals(back[1])[back[2]], o + back[0] * d)
            cf = view.lit(far["colour"], normals(far)[ff], o + tf * d)
            cn = view.lit(nearer["colour"], normals(nearer)[fn], o + tn * d)
            af, an = far["opacity"], nearer["opacity"]
            want = an * cn + (1 - an) * (af * cf + (1 - af) * cb)
            other = af * cf + (1 - af) * (an * cn + (1 - an) * cb)
            got = pixel(img, x, y, X, Y)
            if np.abs(got - want).max() > 3:
                fail("layers: at %s the pixel is %s, want %s (far %s then near %s over %s; the other order %s)" %
                     ((x, y), got, np.round(want, 1), np.round(cf, 1), np.round(cn, 1), np.round(cb, 1),
                      np.round(other, 1)))
            fewest = min(fewest, float(np.abs(got - other).max()))
            checked += 1
    if checked < 3:
        fail("layers: only %d pixels where the two glass boxes and an opaque mesh overlap" % checked)
    if fewest <= 6:
        fail("layers: a pixel is within %.1f levels of the near-first order too" % fewest)
    print("ok layers: %d pixels far glass first then near glass, at least %.1f levels from the other order" %
          (checked, fewest))


def shown_front_edges(view, m):
    fr = front(view, m) if m["backf"] == 0 else np.ones(len(m["f"]), bool)
    out = set()
    for k in np.where(fr)[0]:
        f, fl = m["f"][k], m["flags"][k]
        for b, (i, j) in enumerate(((0, 1), (1, 2), (2, 0))):
            if fl & (1 << b):
                out.add((min(f[i], f[j]), max(f[i], f[j])))
    return sorted(out)


def wire(img, view, meshes, X, Y, colour=None):
    lit = meshes["lit"]
    want = rgb(lit["colour"] if colour is None else colour)
    count = 0
    for a, b in shown_front_edges(view, lit):
        for t in np.linspace(0.15, 0.85, 8):
            p = lit["v"][a] + t * (lit["v"][b] - lit["v"][a])
            s, _ = view.screen(p[None, :])
            ok, box = near(img, s[0][0], s[0][1], X, Y, want, 2)
            if not ok:
                fail("lit box edge %d-%d at %s lacks %s: %s" % (a, b, s[0], want, box.astype(int).tolist()))
            count += 1
    return count


def occluded(img, view, meshes, X, Y):
    back = meshes["back"]
    opaque = [meshes[k] for k in ("lit", "ground", "back", "dense")]
    magenta = rgb(back["colour"])
    seen = hidden = 0
    edges = set()
    for k in range(len(back["f"])):
        f, fl = back["f"][k], back["flags"][k]
        for b, (i, j) in enumerate(((0, 1), (1, 2), (2, 0))):
            if fl & (1 << b):
                edges.add((min(f[i], f[j]), max(f[i], f[j])))
    ends = {e: view.screen(np.array([back["v"][e[0]], back["v"][e[1]]]))[0] for e in edges}
    for a, b in sorted(edges):
        own = [k for k in range(len(back["f"])) if a in back["f"][k] and b in back["f"][k]]
        for t in np.linspace(0.1, 0.9, 12):
            p = back["v"][a] + t * (back["v"][b] - back["v"][a])
            s, _ = view.screen(p[None, :])
            verdicts = []
            for dx, dy in ((0, 0), (-1.5, 0), (1.5, 0), (0, -1.5), (0, 1.5)):
                o, d = view.ray(s[0][0] + dx, s[0][1] + dy)
                dist = np.linalg.norm(p - o)
                best = np.inf
                for mm in opaque:
                    if mm is back:
                        keep = [k for k in range(len(back["f"])) if k not in own]
                        best = min(best, float(hits(o, d, mm, keep).min()))
                    elif mm["backf"] == 0:
                        fr = np.where(front(view, mm))[0]
                        best = min(best, float(hits(o, d, mm, fr).min()))
                    else:
                        best = min(best, float(hits(o, d, mm).min()))
                verdicts.append("hidden" if best < dist * 0.99 else "seen" if best > dist * 1.01 else "tie")
            if len(set(verdicts)) != 1 or verdicts[0] == "tie":
                continue
            x, y = s[0]
            if verdicts[0] == "seen":
                ok, box = near(img, x, y, X, Y, magenta, 2)
                if not ok:
                    fail("back box edge %d-%d at %s is in sight but not drawn: %s" % (a, b, s[0], box.astype(int).tolist()))
                seen += 1
            else:
                # Where a hidden edge passes behind another edge of the box, that one may be drawn.
                if any(edge_dist(s[0], *ends[e]) < 2 for e in edges if e != (a, b)):
                    continue
                got = pixel(img, x, y, X, Y)
                if np.abs(got - magenta).max() <= 40:
                    fail("back box edge %d-%d at %s is hidden but drawn: %s" % (a, b, s[0], got))
                hidden += 1
    if seen < 10 or hidden < 10:
        fail("occluded: too few samples (%d seen, %d hidden)" % (seen, hidden))
    print("ok occluded: %d samples in sight drawn, %d hidden ones not" % (seen, hidden))


def picks(view, meshes, out):
    lit = meshes["lit"]
    every = [meshes[k] for k in ("lit", "ground", "back", "dense", "glass", "farglass", "nearglass")]
    with open(out, "w") as o:
        for k, c, px in face_centres(view, lit, 6.0):
            x, y = int(px[0]), int(px[1])
            org, d = view.ray(x + 0.5, y + 0.5)
            t = hits(org, d, lit, np.where(front(view, lit))[0])
            fr = np.where(front(view, lit))[0]
            j = fr[int(np.argmin(t))]
            pt = org + float(t.min()) * d
            depth = -view.eye_of(pt[None, :])[0][2]
            o.write("%d %d %d %d %.17g\n" % (x, y, lit["row"], j, depth))
        # Points on the ground plane with nothing in front, the same face 3 px around.
        ground, n = meshes["ground"], 0
        for p in ((-30, -80, 0), (28, -85, 0), (-25, -30, 0), (30, -20, 0), (0, -90, 0)):
            s, _ = view.screen(np.array([p], float))
            x, y = int(s[0][0]), int(s[0][1])
            if not (3 <= x < view.w - 3 and 3 <= y < view.h - 3):
                continue
            around = [nearest(view, every, x + 0.5 + ex, y + 0.5 + ey)
                      for ex, ey in ((0, 0), (-3, 0), (3, 0), (0, -3), (0, 3))]
            if any(a[1] is not ground or a[2] != around[0][2] for a in around):
                continue
            org, d = view.ray(x + 0.5, y + 0.5)
            pt = org + around[0][0] * d
            depth = -view.eye_of(pt[None, :])[0][2]
            o.write("%d %d %d %d %.17g\n" % (x, y, ground["row"], around[0][2], depth))
            n += 1
        if n < 2:
            fail("picks: only %d clear points on the ground" % n)
        o.write("3 3 -1 -1 0\n")


def main():
    mode = sys.argv[1]
    if mode == "picks":
        X, Y, W, H = map(int, sys.argv[2:6])
        view = View(read_dump(sys.argv[6]), W, H)
        picks(view, read_meshes(sys.argv[7]), sys.argv[8])
        return
    img = read_ppm(sys.argv[2])
    X, Y, W, H = map(int, sys.argv[3:7])
    view = View(read_dump(sys.argv[7]), W, H)
    meshes = read_meshes(sys.argv[8])
    sel = int(sys.argv[9]) if len(sys.argv) > 9 else None
    if mode == "solid":
        solid(img, view, meshes, X, Y, None)
    elif mode == "wire":
        n = wire(img, view, meshes, X, Y)
        lit = meshes["lit"]
        for k, c, px in face_centres(view, lit, 8.0):
            got = pixel(img, px[0], px[1], X, Y)
            if np.abs(got - rgb(lit["colour"])).max() <= 2:
                fail("wire: the middle of face %d at %s carries the wire colour" % (k, px))
        print("ok wire: %d edge points" % n)
    elif mode == "cartoon":
        n = wire(img, view, meshes, X, Y)
        # The sheet's gentle waves make no creases: inside its border no line is drawn.
        dense = meshes["dense"]
        v = dense["v"]
        lo, hi = v.min(axis=0), v.max(axis=0)
        grey = rgb(dense["colour"])
        inner = 0
        for fx in np.linspace(0.2, 0.8, 5):
            for fz in np.linspace(0.2, 0.8, 5):
                p = np.array([lo[0] + fx * (hi[0] - lo[0]), 35.0, lo[2] + fz * (hi[2] - lo[2])])
                sc, _ = view.screen(p[None, :])
                ok, box = near(img, sc[0][0], sc[0][1], X, Y, grey, 40)
                if ok:
                    fail("cartoon: a line inside the sheet at %s: %s" % (sc[0], box.astype(int).tolist()))
                inner += 1
        print("ok cartoon: %d edge points, %d clear points inside the sheet" % (n, inner))
    elif mode == "occluded":
        occluded(img, view, meshes, X, Y)
    elif mode == "layers":
        layers(img, view, meshes, X, Y)
    elif mode == "outline":
        lit = meshes["lit"]
        n1 = check_lit(img, view, lit, sel, X, Y, "selected lit box")
        n2 = wire(img, view, meshes, X, Y)
        print("ok outline: %d faces in the selection colour, %d edge points in the mesh colour" % (n1, n2))
    else:
        fail("unknown mode " + mode)


if __name__ == "__main__":
    main()
