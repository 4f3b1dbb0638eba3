"""Checks chord-length flex splines against scipy's natural cubic splines.

Input blocks: "flex n", n lines "x y z" (the points), then 51 lines
"t x y z" (our spline at parameter t). Output: one line per block, the
largest distance between ours and scipy's CubicSpline(bc_type='natural')
over the normalised chord-length parameters.
"""
import sys

import numpy as np
from scipy.interpolate import CubicSpline

lines = open(sys.argv[1]).read().split('\n')
out = []
i = 0
while i < len(lines):
    f = lines[i].split()
    i += 1
    if not f:
        continue
    n = int(f[1])
    pts = np.array([[float(v) for v in lines[i + k].split()] for k in range(n)])
    i += n
    ours = np.array([[float(v) for v in lines[i + k].split()] for k in range(51)])
    i += 51
    d = np.r_[0.0, np.cumsum(np.linalg.norm(np.diff(pts, axis=0), axis=1))]
    u = d / d[-1]
    cs = CubicSpline(u, pts, bc_type='natural')
    ref = cs(ours[:, 0])
    out.append('%.17g' % np.abs(ref - ours[:, 1:]).max())
open(sys.argv[2], 'w').write('\n'.join(out) + '\n')
