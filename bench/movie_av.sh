#!/bin/sh
# 1080p H.264 through the movie server beside ffmpeg decoding the same file to
# 24-bit rows. Makes the clips (once), times ffmpeg, then runs bench_movie_av.
# Goal: the server within 1.5 times ffmpeg's time.
# The MPEG-4 part 2 AVI (B-frames, no presentation times) is decoded on one
# thread with damage an error and on the decoder's threads, ffmpeg timed the same
# two ways beside them.
# Usage: bench/movie_av.sh [build folder] [data folder]
#        (defaults build/native and /tmp/zv_movie_bench)
set -e
cd "$(dirname "$0")/.."
build=${1:-build/native}
dir=${2:-/tmp/zv_movie_bench}
mkdir -p "$dir"
clip="$dir/h264_1080.mp4"
avi="$dir/mpeg4_1080.avi"
[ -f "$clip" ] || ffmpeg -nostdin -loglevel error -f lavfi -i "testsrc2=s=1920x1080:r=24,noise=alls=6:allf=t" \
  -frames:v 120 -c:v libx264 -preset veryfast -bf 2 -g 24 -pix_fmt yuv420p -y "$clip"
[ -f "$avi" ] || ffmpeg -nostdin -loglevel error -f lavfi -i "testsrc2=s=1920x1080:r=24,noise=alls=6:allf=t" \
  -frames:v 120 -c:v mpeg4 -q:v 4 -bf 2 -g 24 -y "$avi"
rate() {  # frames/s of an ffmpeg decode to 24-bit rows: args before -i, file
  start=$(date +%s.%N)
  ffmpeg -nostdin -loglevel error $1 -i "$2" -pix_fmt bgr24 -f null -
  end=$(date +%s.%N)
  echo "120 / ($end - $start)" | bc -l | cut -c1-6
}
echo "ffmpeg: $(rate "" "$clip") frames/s"
echo "ffmpeg MPEG-4 AVI, one thread, damage an error: $(rate "-threads 1 -err_detect +explode" "$avi") frames/s"
echo "ffmpeg MPEG-4 AVI, its threads: $(rate "" "$avi") frames/s"
ZV_MOVIESRV="$build/bin/zvmoviesrv" "$build/bench/bench_movie_av" "$clip" "$avi"
