#!/usr/bin/python3
"""numpy reference of the perspective view's mesh projection and mesh hits.

  perspmesh_ref.py proj IN OUT
    IN:  line 1: W H FOV ZOOM PANX PANY NEAR, line 2: camera placement (12
         numbers, rows X Y Z origin), line 3: mesh world transform (12), then
         one vertex "x y z" a line (mesh coordinates, scale applied).
    OUT: one line a vertex: px py depth usable, from the pinhole model in
         float32 (camera = inverse placement, x' = x/tan(fov/2),
         y' = -(W/H) y/tan(fov/2), z' = -z).
  perspmesh_ref.py hit IN OUT
    IN:  as above, then after the vertices a line "faces N" and N lines
         "a b c", then "points K" and K lines "qx qy".
    OUT: one line a point: face depth edge_px, Moller-Trumbore on the ray of
         the pixel through every triangle (both sides), nearest t (the depth
         z' of the hit); face -1 when none; edge_px is the smallest pixel
         distance from the point to any projected edge.
  perspmesh_ref.py zbuf IN OUT
    IN:  "W H", "tris N" and N lines of three pixel corners "x y z" (integer
         pixels, depth), "pts K" and K lines "px py z".
    OUT: one line a point: 1 when no triangle covering the point's pixel
         (nearest integer) is nearer than z x 0.99999 (depth affine over the
         screen), 0 when one is, "skip" for a pixel within 1 px of a
         triangle's edge, within 1e-3 of a depth tie or outside the view.
"""
import math
import sys

import numpy as np


def xform(nums):
    m = np.zeros((4, 4))
    m[:, :3] = np.array(nums, dtype=np.float64).reshape(4, 3)
    m[3, 3] = 1
    return m


def read(path):
    lines = open(path).read().split("\n")
    head = [float(x) for x in lines[0].split()]
    cam = xform([float(x) for x in lines[1].split()])
    mesh = xform([float(x) for x in lines[2].split()])
    verts, faces, points = [], [], []
    i = 3
    while i < len(lines) and lines[i] and not lines[i].startswith("faces"):
        verts.append([float(x) for x in lines[i].split()])
        i += 1
    if i < len(lines) and lines[i].startswith("faces"):
        n = int(lines[i].split()[1])
        faces = [[int(x) for x in lines[i + 1 + k].split()] for k in range(n)]
        i += 1 + n
        k = int(lines[i].split()[1])
        points = [[float(x) for x in lines[i + 1 + j].split()] for j in range(k)]
    return head, cam, mesh, np.array(verts, dtype=np.float64).reshape(-1, 3), faces, points


def mapping(head):
    w, h, fov, zoom, panx, pany, near = head
    f = 1 / math.tan(fov / 2)
    sx, sy, sz = f, -(w / h) * f, -1.0
    psx, psy = w / 2 * zoom, h / 2 * zoom
    ox = w / 2 - 0.5 - zoom * panx * w / 2
    oy = h / 2 - 0.5 + zoom * pany * h / 2
    return sx, sy, sz, psx, psy, ox, oy, near


def proj(inp, out):
    head, cam, mesh, v, _, _ = read(inp)
    sx, sy, sz, psx, psy, ox, oy, near = mapping(head)
    t = (mesh @ np.linalg.inv(cam)).astype(np.float32)
    p = v.astype(np.float32)
    f32 = np.float32
    xc = p[:, 0] * t[0, 0] + p[:, 1] * t[1, 0] + p[:, 2] * t[2, 0] + t[3, 0]
    yc = p[:, 0] * t[0, 1] + p[:, 1] * t[1, 1] + p[:, 2] * t[2, 1] + t[3, 1]
    zc = p[:, 0] * t[0, 2] + p[:, 1] * t[1, 2] + p[:, 2] * t[2, 2] + t[3, 2]
    x, y, z = xc * f32(sx), yc * f32(sy), zc * f32(sz)
    with np.errstate(divide="ignore", invalid="ignore"):
        inv = np.where(z == 0, f32(1), f32(1) / z).astype(np.float32)
        px = x * inv * f32(psx) + f32(ox)
        py = y * inv * f32(psy) + f32(oy)
        ok = (z > f32(abs(sz) * near)) & (np.abs(px) <= 30000) & (np.abs(py) <= 30000)
    with open(out, "w") as o:
        for i in range(len(v)):
            o.write("%.9g %.9g %.9g %d\n" % (px[i], py[i], z[i], 1 if ok[i] else 0))


def hit(inp, out):
    head, cam, mesh, v, faces, points = read(inp)
    sx, sy, sz, psx, psy, ox, oy, near = mapping(head)
    world = np.hstack([v, np.ones((len(v), 1))]) @ mesh
    world = world[:, :3]
    toc = np.linalg.inv(cam)
    c = np.hstack([world, np.ones((len(v), 1))]) @ toc
    zp = -c[:, 2]
    scr = np.stack([c[:, 0] * sx / zp * psx + ox, c[:, 1] * sy / zp * psy + oy], axis=1)
    eye = cam[3, :3]
    F = np.array(faces, dtype=np.int64).reshape(-1, 3)
    A, B, C = world[F[:, 0]], world[F[:, 1]], world[F[:, 2]]
    e1, e2 = B - A, C - A
    sA, sB, sC = scr[F[:, 0]], scr[F[:, 1]], scr[F[:, 2]]
    front = np.all(zp[F] > near, axis=1)
    with open(out, "w") as o:
        for qx, qy in points:
            # Ray of the pixel: camera direction with depth 1, into the world.
            dc = np.array([(qx - ox) / psx / sx, (qy - oy) / psy / sy, -1.0])
            d = dc @ cam[:3, :3]
            pv = np.cross(d, e2)
            det = np.einsum("ij,ij->i", e1, pv)
            with np.errstate(divide="ignore", invalid="ignore"):
                inv = 1.0 / det
                tv = eye - A
                u = np.einsum("ij,ij->i", tv, pv) * inv
                qv = np.cross(tv, e1)
                w = (qv @ d) * inv
                t = np.einsum("ij,ij->i", e2, qv) * inv
            good = front & (det != 0) & (u >= 0) & (w >= 0) & (u + w <= 1) & (t > 0)
            best, depth = -1, 1e10
            if good.any():
                k = np.where(good)[0]
                j = k[np.argmin(t[k])]
                best, depth = int(j), float(t[j])
            q = np.array([qx, qy])
            ed = 1e9
            for a, b in ((sA, sB), (sB, sC), (sC, sA)):
                l = b - a
                l2 = np.einsum("ij,ij->i", l, l)
                s = np.clip(np.einsum("ij,ij->i", q - a, l) / np.where(l2 == 0, 1, l2), 0, 1)
                pt = a + s[:, None] * l
                dd = np.sqrt(np.einsum("ij,ij->i", pt - q, pt - q))
                dd = np.where(front, dd, 1e9)
                ed = min(ed, float(dd.min()))
            o.write("%d %.17g %.6g\n" % (best, depth, ed))


def zbuf(inp, out):
    lines = open(inp).read().split("\n")
    w, h = [int(x) for x in lines[0].split()]
    n = int(lines[1].split()[1])
    T = np.array([[float(x) for x in lines[2 + k].split()] for k in range(n)]).reshape(-1, 3, 3)
    k = int(lines[2 + n].split()[1])
    P = np.array([[float(x) for x in lines[3 + n + j].split()] for j in range(k)]).reshape(-1, 3)
    A, B, C = T[:, 0], T[:, 1], T[:, 2]
    with open(out, "w") as o:
        for px, py, z in P:
            x, y = float(np.rint(px)), float(np.rint(py))
            if x < 0 or y < 0 or x >= w or y >= h:
                o.write("skip\n")
                continue
            d = (C[:, 1] - A[:, 1]) * (B[:, 0] - A[:, 0]) - (C[:, 0] - A[:, 0]) * (B[:, 1] - A[:, 1])
            with np.errstate(divide="ignore", invalid="ignore"):
                wb = ((C[:, 1] - A[:, 1]) * (x - A[:, 0]) - (C[:, 0] - A[:, 0]) * (y - A[:, 1])) / d
                wc = ((B[:, 0] - A[:, 0]) * (y - A[:, 1]) - (B[:, 1] - A[:, 1]) * (x - A[:, 0])) / d
            wa = 1 - wb - wc
            inside = (d != 0) & (wa >= 0) & (wb >= 0) & (wc >= 0)
            # Distance in pixels to the nearest edge of every triangle.
            near_edge = False
            q = np.array([x, y])
            for a, b in ((A, B), (B, C), (C, A)):
                l = b[:, :2] - a[:, :2]
                l2 = np.einsum("ij,ij->i", l, l)
                s = np.clip(np.einsum("ij,ij->i", q - a[:, :2], l) / np.where(l2 == 0, 1, l2), 0, 1)
                dd = np.linalg.norm(a[:, :2] + s[:, None] * l - q, axis=1)
                if (dd < 1.0).any():
                    near_edge = True
            if near_edge:
                o.write("skip\n")
                continue
            zs = (wa * A[:, 2] + wb * B[:, 2] + wc * C[:, 2])[inside]
            zmin = zs.min() if len(zs) else 1e20
            if abs(zmin - z * 0.99999) < 1e-3 * z:
                o.write("skip\n")
                continue
            o.write("%d\n" % (1 if zmin >= z * 0.99999 else 0))


if __name__ == "__main__":
    {"proj": proj, "hit": hit, "zbuf": zbuf}[sys.argv[1]](sys.argv[2], sys.argv[3])
