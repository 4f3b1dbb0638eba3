# scipy's Delaunay triangulation (Qhull) of 2-D points.
# IN: one "x y" line per point. OUT: one "a b c" line per triangle, the three
# point numbers ascending.
# Run: blender --background --factory-startup --python delaunay_ref.py -- IN OUT
import sys

import numpy as np
from scipy.spatial import Delaunay

src, dst = sys.argv[sys.argv.index("--") + 1:][:2]
pts = np.loadtxt(src, ndmin=2)
tri = Delaunay(pts)
with open(dst, "w") as f:
    for s in tri.simplices:
        a, b, c = sorted(int(x) for x in s)
        f.write("%d %d %d\n" % (a, b, c))
