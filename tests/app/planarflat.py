#!/usr/bin/env python3
"""The tracker view's planar picture computed from a flattened region, against a screenshot.

  planarflat.py FLAT SCREEN X Y CX CY [EXPECTED]

FLAT is zvplanarview's "flat" output (a header line "W H NCHAN WHITE GAIN BRIGHTNESS
LIGHT DARK", then row by row each channel's W floats: the weight first, then grey or
red, green, blue). Each pixel is
  A = 255 w,  P = min(255, max(0, rint(A (F q k + o)))),  k = 1/gain, o = -brightness k,
  q = 1/white,  out = trunc(P + (255 - A) bg)
over 8 x 8 checker squares (LIGHT where x div 8 + y div 8 is even, DARK where odd,
0x00BBGGRR), in single precision. SCREEN is a binary PPM of the screen, the view's
client area at X, Y; the crosshair's box (8 pixels about CX, CY) is left out. Prints
"pixels N differ D largest L" and writes the computed picture to EXPECTED (PPM).
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from ppm import read_ppm_bytes  # noqa: E402


def expected(flat):
    raw = open(flat, "rb").read()
    line, rest = raw.split(b"\n", 1)
    f = line.split()
    w, h, nchan = int(f[0]), int(f[1]), int(f[2])
    white, gain, brite = float(f[3]), float(f[4]), float(f[5])
    light, dark = int(f[6]), int(f[7])
    planes = np.frombuffer(rest, dtype=np.float32, count=w * h * nchan).reshape(h, nchan, w)
    f32 = np.float32
    k = 1.0 / (gain if gain != 0 else 1.0 / 65535)
    o, q = f32(-brite * k), f32(1.0 / white)
    k = f32(k)
    a = f32(255) * planes[:, 0, :]
    values = [planes[:, 1, :]] * 3 if nchan == 2 else [planes[:, c, :] for c in (1, 2, 3)]
    ys, xs = np.mgrid[0:h, 0:w]
    even = ((xs // 8 + ys // 8) % 2) == 0
    out = np.zeros((h, w, 3), dtype=np.uint8)
    for c in range(3):
        p = np.clip(np.rint(a * ((values[c] * q) * k + o)), 0, 255).astype(f32)
        bg = np.where(even, f32((light >> (8 * c)) & 255), f32((dark >> (8 * c)) & 255)) * f32(1.0 / 255)
        v = (p + (f32(255) - a) * bg.astype(f32)).astype(f32)
        out[:, :, c] = np.clip(np.trunc(v), 0, 255).astype(np.uint8)
    return out


def main():
    flat, screen, x, y, cx, cy = sys.argv[1], sys.argv[2], *map(int, sys.argv[3:7])
    want = expected(flat)
    h, w, _ = want.shape
    got = read_ppm_bytes(screen)[y:y + h, x:x + w, :].astype(int)
    if got.shape != want.shape:
        print("the screenshot holds %s of the %s picture" % (got.shape, want.shape))
        return 1
    keep = np.ones((h, w), dtype=bool)
    keep[max(0, cy - 8):cy + 9, max(0, cx - 8):cx + 9] = False
    diff = np.abs(got - want.astype(int)).max(axis=2)
    bad = (diff > 0) & keep
    print("pixels %d differ %d largest %d" % (int(keep.sum()), int(bad.sum()), int(diff[keep].max())))
    if len(sys.argv) > 7:
        with open(sys.argv[7], "wb") as out:
            out.write(b"P6\n%d %d\n255\n" % (w, h))
            out.write(want.tobytes())
    return 0


if __name__ == "__main__":
    sys.exit(main())
