#!/bin/sh
# ProRes movies side by side with ffmpeg on the same files: reading 4K 422 HQ
# (ProResRdr against ffmpeg decoding to rgba64le) and writing 1080p 422 HQ
# (ProResWr against ffmpeg's prores_ks from the same 16-bit RGBA picture).
# Usage: bench/movie_prores.sh [build folder] [data folder]
#        (defaults build/native and /tmp/zv_movie_bench)
set -e
cd "$(dirname "$0")/.."
build=${1:-build/native}
dir=${2:-/tmp/zv_movie_bench}
mkdir -p "$dir"
[ -f "$dir/hq2160.mov" ] || ffmpeg -nostdin -loglevel error -f lavfi \
  -i "testsrc2=s=3840x2160:r=25,noise=alls=6:allf=t,format=yuv422p10le" -frames:v 24 \
  -c:v prores_ks -profile:v 3 -y "$dir/hq2160.mov"
[ -f "$dir/src1080.rgba64" ] || ffmpeg -nostdin -loglevel error -f lavfi \
  -i "testsrc2=s=1920x1080:r=25,noise=alls=6:allf=t" -frames:v 1 -pix_fmt rgba64le -f rawvideo -y "$dir/src1080.rgba64"

"$build/bench/bench_movie_prores" "$dir"

t() { s=$(date +%s.%N); "$@"; e=$(date +%s.%N); echo "$e - $s" | bc; }
for th in 1 0; do
  sec=$(t ffmpeg -nostdin -loglevel error -threads $th -i "$dir/hq2160.mov" -f rawvideo -pix_fmt rgba64le -y /dev/null)
  echo "ffmpeg reading 4K HQ, threads $th: $(echo "24 / $sec" | bc -l | cut -c1-6) frames/s"
done
sec=$(t ffmpeg -nostdin -loglevel error -f rawvideo -pix_fmt rgba64le -s 1920x1080 -r 25 -stream_loop 23 \
  -i "$dir/src1080.rgba64" -c:v prores_ks -profile:v 3 -y "$dir/ffmpeg1080.mov")
echo "ffmpeg writing 1080p HQ: $(echo "24 / $sec" | bc -l | cut -c1-6) frames/s"
