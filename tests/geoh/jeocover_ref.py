# Reference scan conversion of a coverage buffer, written from the rules of
# the coverage buffer: triangles sorted by row, edges walked on whole rows
# from ceil(top) while below the bottom, one-row triangles only on a whole
# row, columns ceil(left) .. floor(right), spans resolved by depth in order
# (ties keep the earlier). Depths are stored and stepped in float32.
#   python3 jeocover_ref.py in.json out.txt
# in: {"w", "h", "tris": [[x0, y0, d0, x1, y1, d1, x2, y2, d2, label, face], ...]}
# out: one line per cell, row-major: label face depth
import json
import math
import sys

import numpy as np


def edge(p, q, y):
    t = (y - p[1]) / (q[1] - p[1])
    return (p[0] + t * (q[0] - p[0]), y, p[2] + t * (q[2] - p[2]))


def span(spans, w, h, l, r, label, face):
    row = math.floor(l[1] + 0.5)
    if row < 0 or row >= h:
        return
    first = max(0, math.ceil(l[0]))
    last = min(w - 1, math.floor(r[0]))
    if last < first:
        return
    s = (r[2] - l[2]) / (r[0] - l[0]) if r[0] != l[0] else 0.0
    d0 = l[2] + (first - l[0]) * s
    d1 = l[2] + (last - l[0]) * s
    if first == last:
        spans.append((row, first, 1, np.float32(min(d0, d1)), np.float32(0), label, face))
    else:
        spans.append((row, first, last - first + 1, np.float32(d0), np.float32((d1 - d0) / (last - first)), label, face))


def triangle(spans, w, h, pts, label, face):
    a, b, c = pts
    if a[1] > b[1]:
        a, b = b, a
    if a[1] > c[1]:
        a, c = c, a
    if b[1] > c[1]:
        b, c = c, b
    if c[1] < 0 or a[1] >= h:
        return
    if a[1] == b[1] and a[0] > b[0]:
        a, b = b, a
    if b[1] == c[1] and b[0] > c[0]:
        b, c = c, b
        if a[1] == b[1] and a[0] > b[0]:
            a, b = b, a
    if a[1] == c[1]:
        if a[1] == math.floor(a[1]):
            span(spans, w, h, a, b, label, face)
            span(spans, w, h, a, c, label, face)
            span(spans, w, h, b, c, label, face)
        return
    y = float(math.ceil(a[1]))
    if a[1] != b[1] and b[1] != c[1]:
        xl = a[0] + (b[1] - a[1]) * (c[0] - a[0]) / (c[1] - a[1])
        right = b[0] > xl
    while y < c[1]:
        if a[1] == b[1]:
            l, r = edge(a, c, y), edge(b, c, y)
        elif b[1] == c[1]:
            l, r = edge(a, b, y), edge(a, c, y)
        else:
            long_e = edge(a, c, y)
            short_e = edge(a, b, y) if y < b[1] else edge(b, c, y)
            l, r = (long_e, short_e) if right else (short_e, long_e)
        span(spans, w, h, l, r, label, face)
        y += 1.0


def main():
    data = json.load(open(sys.argv[1]))
    w, h = data["w"], data["h"]
    spans = []
    for t in data["tris"]:
        pts = [(float(t[3 * i]), float(t[3 * i + 1]), float(t[3 * i + 2])) for i in range(3)]
        triangle(spans, w, h, pts, int(t[9]), int(t[10]))
    label = np.full((h, w), -1, dtype=np.int64)
    face = np.full((h, w), -1, dtype=np.int64)
    depth = np.full((h, w), np.float32(1e20), dtype=np.float32)
    for row, x, n, d0, step, lab, fc in spans:
        z = np.float32(d0)
        for c in range(x, x + n):
            if z < depth[row, c]:
                depth[row, c] = z
                label[row, c] = lab
                face[row, c] = fc
            z = np.float32(z + step)
    with open(sys.argv[2], "w") as f:
        for y in range(h):
            for x in range(w):
                f.write("%d %d %s\n" % (label[y, x], face[y, x], repr(float(depth[y, x]))))


main()
