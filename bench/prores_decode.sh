#!/bin/sh
# Makes the frames for bench_prores_decode (1080p and 2160p, 422 HQ and 4444) and times
# ffmpeg's own decoder on the same frames, to the same depth, on 1 and on all threads.
# Usage: bench/prores_decode.sh [folder]   (default /tmp/zv_prores_bench)
# Then: ZV_PRORES_BENCH_DIR=folder build/<dir>/bench_prores_decode
set -e
dir=${1:-/tmp/zv_prores_bench}
mkdir -p "$dir"
make() {  # name size profile source-format extra...
  name=$1; size=$2; profile=$3; fmt=$4; shift 4
  [ -f "$dir/$name.prores" ] && return
  ffmpeg -nostdin -loglevel error -f lavfi -i "testsrc2=s=$size:r=25:d=1,noise=alls=6:allf=t,format=$fmt" \
    -frames:v 8 -c:v prores_ks -profile:v "$profile" "$@" -y "$dir/$name.mov"
  ffmpeg -nostdin -loglevel error -i "$dir/$name.mov" -frames:v 1 -c:v copy -f rawvideo -y "$dir/$name.prores"
}
make hq1080 1920x1080 3 yuv422p10le
make hq2160 3840x2160 3 yuv422p10le
make x4444_1080 1920x1080 4 yuva444p10le -alpha_bits 16
make x4444_2160 3840x2160 4 yuva444p10le -alpha_bits 16

# ffmpeg: decode the first frame 200 (1080p) or 50 (2160p) times; fps from wall time.
time_ffmpeg() {  # name loops threads pixfmt
  start=$(date +%s.%N)
  ffmpeg -nostdin -loglevel error -threads "$3" -stream_loop "$2" -i "$dir/$1.mov" -frames:v $(( ($2 + 1) * 8 )) \
    -pix_fmt "$4" -f null - 
  end=$(date +%s.%N)
  echo "$1 threads=$3 to $4: $(echo "($2 + 1) * 8 / ($end - $start)" | bc -l | cut -c1-6) fps"
}
for t in 1 0; do
  time_ffmpeg hq1080 24 $t yuv422p10le
  time_ffmpeg hq2160 6 $t yuv422p10le
  time_ffmpeg x4444_1080 24 $t yuva444p12le
  time_ffmpeg x4444_2160 6 $t yuva444p12le
  time_ffmpeg x4444_1080 24 $t rgba64le
done
