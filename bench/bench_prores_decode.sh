#!/bin/sh
# ProRes decoding side by side with ffmpeg on the same frames: 1080p and 2160p 422 HQ and
# 1080p 4444 with alpha, 12 different frames a clip, on one thread and on all.
# Makes the clips (once), times ffmpeg's decoder on them into its own nearest formats
# (best of three runs of `-benchmark`, which leaves out process start-up), then runs
# bench_prores_decode, which times ours and prints the ratios.
# Usage: bench/bench_prores_decode.sh [build folder] [data folder]
#        (defaults build/native and /tmp/zv_prores_bench)
set -e
cd "$(dirname "$0")/.."
build=${1:-build/native}
dir=${2:-/tmp/zv_prores_bench}
mkdir -p "$dir"
frames=12
clip() {  # name size profile source-format extra...
  name=$1; size=$2; profile=$3; fmt=$4; shift 4
  [ -f "$dir/$name.frames" ] && return
  ffmpeg -nostdin -loglevel error -f lavfi -i "testsrc2=s=$size:r=25,noise=alls=6:allf=t,format=$fmt" \
    -frames:v $frames -c:v prores_ks -profile:v "$profile" "$@" -y "$dir/$name.mov"
  ffmpeg -nostdin -loglevel error -i "$dir/$name.mov" -c:v copy -f rawvideo -y "$dir/$name.frames"
}
clip hq1080 1920x1080 3 yuv422p10le
clip hq2160 3840x2160 3 yuv422p10le
clip x4444_1080 1920x1080 4 yuva444p10le -alpha_bits 16

# One line per run: "<pixel format> <threads> <frames per second>".
time_ffmpeg() {  # name loops pixfmt
  for threads in 1 0; do
    best=0
    for run in 1 2 3; do
      rtime=$(ffmpeg -nostdin -benchmark -threads "$threads" -stream_loop "$2" -i "$dir/$1.mov" \
        -pix_fmt "$3" -f null - 2>&1 | sed -n 's/.*rtime=\([0-9.]*\)s.*/\1/p')
      fps=$(echo "($2 + 1) * $frames / $rtime" | bc -l)
      best=$(echo "if ($fps > $best) $fps else $best" | bc -l)
    done
    echo "$3 $threads $best" >> "$dir/$1.ffmpeg"
  done
}
for name in hq1080 hq2160 x4444_1080; do rm -f "$dir/$name.ffmpeg"; done
time_ffmpeg hq1080 9 yuv422p10le
time_ffmpeg hq1080 9 rgba64le
time_ffmpeg hq2160 2 yuv422p10le
time_ffmpeg hq2160 2 rgba64le
time_ffmpeg x4444_1080 4 yuva444p12le
time_ffmpeg x4444_1080 4 rgba64le

"$build/bench/bench_prores_decode" "$dir"
