#!/usr/bin/env bash
# Our lens kernels per point, then OpenCV's projectPoints, undistortPoints
# (eps 1e-12) and fisheye projection on the same 21 x 21 grid, repeated to
# hide the call overhead. Needs OpenCV's Python module for the second half.
#   bench/lens_kernels.sh [build folder]   (default build/native)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build/native}
echo "== ours (ns per point: see items_per_second)"
"$BUILD/bench/bench_lens_kernels" --benchmark_filter='^(Distort|Undistort|DistortMany|UndistortMany|Derivatives)/[0-9]+$'
echo "== OpenCV"
python3 - <<'PY'
import sys, time
try:
    import cv2, numpy as np
except ImportError:
    print("OpenCV's Python module is not installed: skipped"); sys.exit(0)
cv2.setNumThreads(1)
W, H = 1920.0, 1080.0
f = (W * W + H * H) ** 0.5 / 2
g = np.linspace(-1, 1, 21)
x, y = np.meshgrid(g * W / 2 / f, g * H / 2 / f)
pts = np.stack([x.ravel(), y.ravel()], 1)
pts = np.tile(pts, (200, 1))
n = len(pts)
K = np.array([[f, 0, W / 2], [0, f, H / 2], [0, 0, 1]])
D = np.array([-0.2, 0.03, -0.012, 0.01, 0])
obj = np.hstack([pts, np.ones((n, 1))]).reshape(-1, 1, 3)
def per_point(fn):
    fn(); t = time.perf_counter(); r = 20
    for _ in range(r): fn()
    return (time.perf_counter() - t) / r / n * 1e9
img = cv2.projectPoints(obj, np.zeros(3), np.zeros(3), K, D)[0]
crit = (cv2.TERM_CRITERIA_COUNT | cv2.TERM_CRITERIA_EPS, 30, 1e-12)
print("projectPoints   %.1f ns/point" % per_point(lambda: cv2.projectPoints(obj, np.zeros(3), np.zeros(3), K, D)))
print("undistortPoints %.1f ns/point" % per_point(lambda: cv2.undistortPointsIter(img, K, D, None, K, crit)))
fo = obj.reshape(-1, 1, 3)
print("fisheye project %.1f ns/point" % per_point(lambda: cv2.fisheye.projectPoints(fo, np.zeros(3), np.zeros(3), K, np.zeros(4))))
PY
