#!/bin/sh
# 1080p H.264 through the movie server beside ffmpeg decoding the same file to
# 24-bit rows. Makes the clip (once), times ffmpeg, then runs bench_movie_av.
# Goal: the server within 1.5 times ffmpeg's time.
# Usage: bench/movie_av.sh [build folder] [data folder]
#        (defaults build/native and /tmp/zv_movie_bench)
set -e
cd "$(dirname "$0")/.."
build=${1:-build/native}
dir=${2:-/tmp/zv_movie_bench}
mkdir -p "$dir"
clip="$dir/h264_1080.mp4"
[ -f "$clip" ] || ffmpeg -nostdin -loglevel error -f lavfi -i "testsrc2=s=1920x1080:r=24,noise=alls=6:allf=t" \
  -frames:v 120 -c:v libx264 -preset veryfast -bf 2 -g 24 -pix_fmt yuv420p -y "$clip"
start=$(date +%s.%N)
ffmpeg -nostdin -loglevel error -i "$clip" -pix_fmt bgr24 -f null -
end=$(date +%s.%N)
echo "ffmpeg: $(echo "120 / ($end - $start)" | bc -l | cut -c1-6) frames/s"
ZV_MOVIESRV="$build/bin/zvmoviesrv" "$build/bench/bench_movie_av" "$clip"
