# Writes a point cache with numpy: FOLDER/np.pc2 of P points and F frames
# starting at file frame 0 (sample rate 1), random positions; the point count
# in FOLDER/np.pc2.count.
import sys

import numpy as np

folder, p, f = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = np.random.default_rng(3)
pts = rng.uniform(-5, 5, size=(f, p, 3)).astype("<f4")
head = np.zeros(1, dtype=[("sig", "S12"), ("ver", "<i4"), ("p", "<i4"), ("start", "<f4"), ("rate", "<f4"), ("f", "<i4")])
head[0] = (b"POINTCACHE2", 1, p, 0.0, 1.0, f)
with open(folder + "/np.pc2", "wb") as out:
    out.write(head.tobytes())
    out.write(pts.tobytes())
open(folder + "/np.pc2.count", "w").write(str(p))
