#!/bin/sh
# A 4K ProRes 422 HQ movie fetched through one shot beside ffmpeg decoding
# the same file to rgba64le with 16 threads.
# Usage: bench/shots_prores.sh [build folder] [data folder]
#        (defaults build/native and /tmp/zv_movie_bench)
set -e
cd "$(dirname "$0")/.."
build=${1:-build/native}
dir=${2:-/tmp/zv_movie_bench}
mkdir -p "$dir"
[ -f "$dir/hq2160.mov" ] || ffmpeg -nostdin -loglevel error -f lavfi \
  -i "testsrc2=s=3840x2160:r=25,noise=alls=6:allf=t,format=yuv422p10le" -frames:v 24 \
  -c:v prores_ks -profile:v 3 -y "$dir/hq2160.mov"

"$build/bench/bench_shots_prores" "$dir"

t() { s=$(date +%s.%N); "$@"; e=$(date +%s.%N); echo "$e - $s" | bc; }
sec=$(t ffmpeg -nostdin -loglevel error -threads 16 -i "$dir/hq2160.mov" -f rawvideo -pix_fmt rgba64le -y /dev/null)
echo "ffmpeg -threads 16 reading 4K HQ to rgba64le: $(echo "24 / $sec" | bc -l | cut -c1-6) frames/s"
