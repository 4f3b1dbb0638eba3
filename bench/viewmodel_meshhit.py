#!/usr/bin/python3
"""numpy peer of bench_viewmodel_meshhit: the same grid, the same vertex
projection (float32, usable bits) and the same face hit (barycentric
weights of every face at the pick point, nearest depth), vectorised.
  viewmodel_meshhit.py N  -> "proj_seconds hit_seconds face"
"""
import sys
import time

import numpy as np

n = int(sys.argv[1])
j, i = np.meshgrid(np.arange(n, dtype=np.float32), np.arange(n, dtype=np.float32))
x = (-10 + 20 * j / (n - 1)).ravel()
y = (-10 + 20 * i / (n - 1)).ravel()
z = (0.5 * np.sin(x) * np.cos(y)).astype(np.float32)
P = np.stack([x, y, z], 1).astype(np.float32)
a = (np.arange(n - 1)[:, None] * n + np.arange(n - 1)[None, :]).ravel()
F = np.concatenate([np.stack([a, a + 1, a + n + 1], 1), np.stack([a, a + n + 1, a + n], 1)])
m = np.array([[1, 0, 0], [0, 0.8, -0.6], [0, 0.6, 0.8], [0, -1, -30]], np.float32)
sx, sy, sz, near = np.float32(2.4), np.float32(-3.2), np.float32(-1), np.float32(1)
psx, psy, ox, oy = np.float32(960), np.float32(540), np.float32(959.5), np.float32(539.5)
best_p = best_h = 1e30
for _ in range(3):
    t0 = time.perf_counter()
    c = P @ m[:3] + m[3]
    xs, ys, zs = c[:, 0] * sx, c[:, 1] * sy, c[:, 2] * sz
    inv = np.where(zs == 0, np.float32(1), np.float32(1) / zs)
    px, py = xs * inv * psx + ox, ys * inv * psy + oy
    ok = (zs > near) & (np.abs(px) <= 30000) & (np.abs(py) <= 30000)
    bits = np.packbits(ok, bitorder="little")
    t1 = time.perf_counter()
    qx, qy = 960.0, 540.0
    A, B, C = F[:, 0], F[:, 1], F[:, 2]
    use = ok[A] & ok[B] & ok[C]
    ax, ay, bx, by, cx, cy = px[A], py[A], px[B], py[B], px[C], py[C]
    d = (cy - ay).astype(np.float64) * (bx - ax) - (cx - ax).astype(np.float64) * (by - ay)
    with np.errstate(divide="ignore", invalid="ignore"):
        wb = ((cy - ay) * (qx - ax) - (cx - ax) * (qy - ay)) / d
        wc = ((bx - ax) * (qy - ay) - (by - ay) * (qx - ax)) / d
        wa = 1 - wb - wc
        inside = use & (d != 0) & (wa >= 0) & (wa <= 1) & (wb >= 0) & (wb <= 1) & (wc >= 0) & (wc <= 1)
        depth = 1 / (wa / zs[A] + wb / zs[B] + wc / zs[C])
    depth = np.where(inside, depth, 1e10)
    face = int(np.argmin(depth)) if inside.any() else -1
    t2 = time.perf_counter()
    best_p, best_h = min(best_p, t1 - t0), min(best_h, t2 - t1)
print("%.6f %.6f %d" % (best_p, best_h, face))
