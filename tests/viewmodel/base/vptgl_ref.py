#!/usr/bin/python3
"""Reference grid of the orthographic viewport, computed independently with
numpy: the minor spacing (the smallest power of ten not below 10 / zoom,
reached from 1 by float32 steps of 10 or 0.1) and the window columns and rows
of every minor and major grid line inside a 400 x 300 client, for the cases
of kGridCases in vptgl_test.cpp. Prints the table pasted there."""
import numpy as np

W, H = 400, 300
CASES = [  # zoom, centre x, centre y
    (1.0, 0.0, 0.0),
    (1.0, 37.0, -12.0),
    (0.5, 0.0, 0.0),
    (0.5, 1234.0, 250.0),
    (3.0, 5.0, 5.0),
    (32.625, 0.0, 1.5),  # half-pixel ties: to the even pixel, as the items round
]


def spacing(zoom):
    want = np.float32(10.0 / zoom)
    g = np.float32(1.0)
    if want > 1:
        while g < want:
            g = np.float32(g * np.float32(10))
    else:
        while np.float32(g * np.float32(0.1)) >= want:
            g = np.float32(g * np.float32(0.1))
    return float(g)


def lines(step, centre, zoom, half, limit, flip):
    # Every multiple of step whose line falls inside 0..limit, as a sorted set.
    k = np.arange(-100000, 100001)
    v = k * step
    p = half + np.rint(((centre - v) if flip else (v - centre)) * zoom).astype(np.int64)
    return sorted(set(int(x) for x in p[(p >= 0) & (p <= limit)]))


for zoom, cx, cy in CASES:
    g = spacing(zoom)
    out = [lines(g, cx, zoom, W // 2, W, False), lines(g, cy, zoom, H // 2, H, True),
           lines(10 * g, cx, zoom, W // 2, W, False), lines(10 * g, cy, zoom, H // 2, H, True)]
    ax = W // 2 + int(np.rint((0 - cx) * zoom))
    ay = H // 2 + int(np.rint((cy - 0) * zoom))
    print("    {%r, %r, %r, %r, // minor, major spacing %g, %g" % (zoom, cx, cy, g, g, 10 * g))
    for o in out:
        print("     {%s}," % ", ".join(str(x) for x in o))
    print("     %d, %d}," % (ax, ay))
