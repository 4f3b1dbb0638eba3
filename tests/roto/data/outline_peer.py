"""Checks spline outlines against scipy's cubic splines.

Input, one case after another:
  case <n> <m> <tolerance>
  n lines: x y corner ctldis      (control points, closing copy included)
  m lines: t x y                  (outline vertices with their parameters)
Output, one line per case: the largest distance of a vertex from the curve at
its parameter, the largest distance of a chord's midpoint from the curve at
the middle parameter, and the tolerance.
"""
import sys

import numpy as np
from scipy.interpolate import CubicSpline


def segments(cps, corners, ctl):
    """(t0, t1, curve) pieces: one periodic curve, or natural ones from corner to corner."""
    n = len(cps)
    if not any(corners):
        t = np.array(ctl)
        x = np.array([p[0] for p in cps])
        y = np.array([p[1] for p in cps])
        x[-1], y[-1] = x[0], y[0]
        cx = CubicSpline(t, x, bc_type='periodic')
        cy = CubicSpline(t, y, bc_type='periodic')
        return [(t[0], t[-1], lambda v: np.array([cx(v), cy(v)]))]
    out = []
    knots = [0]
    for j in range(1, n):
        if ctl[j] > ctl[knots[-1]]:
            knots.append(j)
        elif corners[j]:
            knots[-1] = j
        if corners[j]:
            t = np.array([ctl[k] for k in knots])
            x = np.array([cps[k][0] for k in knots])
            y = np.array([cps[k][1] for k in knots])
            if len(knots) >= 3:
                cx = CubicSpline(t, x, bc_type='natural')
                cy = CubicSpline(t, y, bc_type='natural')
                f = lambda v, cx=cx, cy=cy: np.array([cx(v), cy(v)])
            elif len(knots) == 2:
                f = lambda v, t=t, x=x, y=y: np.array([np.interp(v, t, x), np.interp(v, t, y)])
            else:
                f = None
            if f is not None:
                out.append((t[0], t[-1], f))
            knots = [j]
    return out


def curve_at(segs, v):
    for t0, t1, f in segs:
        if t0 - 1e-12 <= v <= t1 + 1e-12:
            return f(min(max(v, t0), t1))
    raise ValueError("parameter %r outside the curve" % v)


def main():
    lines = open(sys.argv[1]).read().split('\n')
    out = []
    i = 0
    while i < len(lines):
        head = lines[i].split()
        i += 1
        if not head:
            continue
        n, m, tol = int(head[1]), int(head[2]), float(head[3])
        cps, corners, ctl = [], [], []
        for _ in range(n):
            x, y, c, d = lines[i].split()
            i += 1
            cps.append((float(x), float(y)))
            corners.append(int(c) != 0)
            ctl.append(float(d))
        verts = []
        for _ in range(m):
            t, x, y = map(float, lines[i].split())
            i += 1
            verts.append((t, np.array([x, y])))
        segs = segments(cps, corners, ctl)
        vmax = max(np.hypot(*(curve_at(segs, t) - p)) for t, p in verts)
        mmax = 0.0
        for (ta, pa), (tb, pb) in zip(verts, verts[1:]):
            mid = curve_at(segs, 0.5 * (ta + tb))
            mmax = max(mmax, np.hypot(*(mid - 0.5 * (pa + pb))))
        out.append("%.17g %.17g %.17g" % (vmax, mmax, tol))
    open(sys.argv[2], 'w').write('\n'.join(out) + '\n')


main()
