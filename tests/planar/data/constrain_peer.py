# Peer of the planar corner constraint: the same residuals (the rectangle's
# projected corners against the targets, y divided by the image aspect) from the
# same start, minimised by scipy's least squares within the same bounds.
#   constrain_peer.py IN OUT
# IN, one case a line: aspect tanHalf rectAspect, 6 start values, 8 target
# coordinates, 6 values of our fit, 8 coordinates of our corners.
# OUT, a line a case: scipy's final RMS, and how far the corners this model
# computes at our values lie from ours (checks the model itself).
import math
import sys

import numpy as np
from scipy.optimize import least_squares

LO = [-2, -2, -math.pi / 2, -math.pi / 2, -3 * math.pi / 2, 0]
HI = [2, 2, math.pi / 2, math.pi / 2, 3 * math.pi / 2, 2.5]
SIGNS = [(-1, -1), (1, -1), (-1, 1), (1, 1)]


def rot(rx, ry, rz):
    cx, sx, cy, sy, cz, sz = math.cos(rx), math.sin(rx), math.cos(ry), math.sin(ry), math.cos(rz), math.sin(rz)
    X = np.array([[1, 0, 0], [0, cx, sx], [0, -sx, cx]])
    Y = np.array([[cy, 0, -sy], [0, 1, 0], [sy, 0, cy]])
    Z = np.array([[cz, sz, 0], [-sz, cz, 0], [0, 0, 1]])
    return X @ Y @ Z


def corners(v, tan_half, rect_aspect, aspect):
    R = rot(v[2], v[3], v[4])
    a, b, f = v[5] * rect_aspect / 2, v[5] / 2, 1 / tan_half
    out = []
    for sa, sb in SIGNS:
        sa, sb = sa * a, sb * b
        x = v[0] + sa * R[0][0] + sb * R[1][0]
        y = (v[1] + sa * R[0][1] + sb * R[1][1]) * aspect
        w = (f + sa * R[0][2] + sb * R[1][2]) / f
        d = w if w > 0 else 1
        out += [x / d, y / d]
    return np.array(out)


def residuals(v, tan_half, rect_aspect, aspect, target):
    r = corners(v, tan_half, rect_aspect, aspect) - target
    r[1::2] /= aspect
    return r


with open(sys.argv[1]) as f, open(sys.argv[2], "w") as out:
    for line in f:
        n = [float(t) for t in line.split()]
        aspect, tan_half, rect_aspect = n[0:3]
        start, target, ours, our_corners = n[3:9], np.array(n[9:17]), n[17:23], np.array(n[23:31])
        fit = least_squares(residuals, start, bounds=(LO, HI), args=(tan_half, rect_aspect, aspect, target),
                            xtol=1e-15, ftol=1e-15, gtol=1e-15, max_nfev=20000)
        rms = math.sqrt(np.sum(fit.fun ** 2) / 8)
        model = np.max(np.abs(corners(ours, tan_half, rect_aspect, aspect) - our_corners))
        out.write("%.17g %.17g\n" % (rms, model))
