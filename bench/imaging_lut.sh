#!/usr/bin/env bash
# ffmpeg's lut3d (trilinear) on 16-bit RGB frames of 1080p and 4K, beside our
# LUT benchmark.   bench/imaging_lut.sh [build folder]   (default build/native)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build/native}
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
python3 - "$TMP/lut.cube" <<'PY'
import math, sys
with open(sys.argv[1], "w") as f:
    f.write("LUT_3D_SIZE 33\n")
    for b in range(33):
        for g in range(33):
            for r in range(33):
                f.write("%.6f %.6f %.6f\n" % (0.5 + 0.45 * math.sin(r / 16 + g / 32), g / 32 * 0.9, b / 32))
PY
echo "== ours"
"$BUILD/bench_imaging_lut" --benchmark_min_time=1
for size in 1920x1080 3840x2160; do
  for threads in 1 0; do
    echo "== ffmpeg lut3d $size threads=$threads (0: all)"
    ffmpeg -v error -benchmark -f lavfi -i testsrc2=size=$size -frames:v 50 -pix_fmt rgb48le \
      -filter_threads $threads -vf "lut3d=file=$TMP/lut.cube:interp=trilinear" -f null - 2>&1 | grep bench
  done
done
