#!/usr/bin/env bash
# Reads one 4K 10-bit DPX frame (made by ffmpeg) with our reader and with
# oiiotool, which decodes it to 16 bits and discards it.
#   bench/imageio_dpx.sh [build folder]   (default build/native)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build/native}
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
ffmpeg -v error -y -f lavfi -i testsrc2=size=4096x2160 -frames:v 1 -pix_fmt gbrp10le -c:v dpx "$TMP/frame.dpx"
echo "== ours"
ZV_BENCH_DPX="$TMP/frame.dpx" "$BUILD/bench_imageio_dpx" --benchmark_filter=BM_Read10BitTo16/  --benchmark_min_time=2
echo "== oiiotool (10 reads, process start included)"
oiiotool "$TMP/frame.dpx" -o "$TMP/warm.null"
start=$(date +%s.%N)
for _ in 1 2 3 4 5 6 7 8 9 10; do oiiotool "$TMP/frame.dpx" -d uint16 -o "$TMP/out.null"; done
end=$(date +%s.%N)
echo "oiiotool: $(echo "($end - $start) * 100" | bc -l | cut -c1-6) ms per frame"
echo "== oiiotool with no input (process start only)"
start=$(date +%s.%N)
for _ in 1 2 3 4 5 6 7 8 9 10; do oiiotool --version >/dev/null; done
end=$(date +%s.%N)
echo "start-up: $(echo "($end - $start) * 100" | bc -l | cut -c1-6) ms"
