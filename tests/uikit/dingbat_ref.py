#!/usr/bin/python3
"""Fine rasterisation of the check-box and radio shapes with numpy: for each
pixel of each shape, the fraction of it that each of the three colours covers
(256 x 256 samples a pixel). Writes data/dingbat_ref.txt, read by
dingbat_test.cpp.  Run: python3 tests/uikit/dingbat_ref.py"""
import os
import numpy as np

F = 256


def grid(w, h):
    s = (np.arange(F) + 0.5) / F
    xs = (np.arange(w)[:, None] + s[None, :]).reshape(-1) - w / 2.0
    ys = (np.arange(h)[:, None] + s[None, :]).reshape(-1) - h / 2.0
    return np.meshgrid(xs, ys)  # rows: y from the bottom up


def near_segment(x, y, a, b, r2):
    dx, dy = b[0] - a[0], b[1] - a[1]
    t = ((x - a[0]) * dx + (y - a[1]) * dy) / (dx * dx + dy * dy)
    fx, fy = a[0] + t * dx - x, a[1] + t * dy - y
    return (t >= 0) & (t <= 1) & (fx * fx + fy * fy <= r2)


def chexbox(variant, w, h):
    x, y = grid(w, h)
    hw, hh = w / 2.0, h / 2.0
    c = float(np.round(w / 8.0))
    d = c + 0.5
    e = 1.0
    while (hw - d) - (e + 1) > 4 * (e + 1):
        e += 1
    col = np.full(x.shape, -1)
    hollow = (np.abs(x) <= hw - c) & (np.abs(y) <= hh - c)
    if variant in (0, 3):
        col[~hollow] = 0
        if variant == 3:
            col[(np.abs(x) <= d) & (np.abs(y) <= d)] = 0
    else:
        r2 = (1.5 * e) ** 2
        j = (-e, -3 * e)
        mark = near_segment(x, y, (-4 * e, 0), j, r2) | near_segment(x, y, j, (4 * e, 4 * e), r2)
        mark |= (x - j[0]) ** 2 + (y - j[1]) ** 2 <= r2
        col[:] = 1
        col[mark] = 2
    return col


def radio(variant, w, hi):
    x, y = grid(w, w)
    t = hi + 1
    R = (w - 1) * 0.5 + 0.4
    d2 = x * x + y * y
    col = np.full(x.shape, -1)
    if variant == 1:
        n = float(np.round(t * 2.5))
        col[d2 < R * R] = 0
        col[d2 < n * n] = 2
    else:
        n = float(np.round(t * 1.5))
        col[d2 < R * R] = 0
        inner = R - n
        if inner > 0:
            col[d2 < inner * inner] = -1
    return col


def coverage(col, w, h):
    out = np.zeros((h, w, 3))
    for k in range(3):
        m = (col == k).reshape(h, F, w, F)
        out[:, :, k] = m.mean(axis=(1, 3))
    return out


def main():
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data", "dingbat_ref.txt")
    with open(path, "w") as f:
        f.write("# kind variant size-parameter width height, then per pixel: row (0 = bottom) column c0 c1 c2\n")
        for w, hi in ((13, 0), (27, 1)):
            for v in range(4):
                cov = coverage(chexbox(v, w, w), w, w)
                f.write("chexbox %d %d %d %d\n" % (v, 0, w, w))
                for i in range(w):
                    for j in range(w):
                        f.write("%d %d %.6f %.6f %.6f\n" % ((i, j) + tuple(cov[i, j])))
            for v in range(3):
                cov = coverage(radio(v, w, hi), w, w)
                f.write("radio %d %d %d %d\n" % (v, hi, w, w))
                for i in range(w):
                    for j in range(w):
                        f.write("%d %d %.6f %.6f %.6f\n" % ((i, j) + tuple(cov[i, j])))


if __name__ == "__main__":
    main()
