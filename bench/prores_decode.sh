#!/bin/sh
# ProRes decoding side by side with ffmpeg on the same frames: 1080p and 2160p 422 HQ and
# 1080p 4444 with alpha, 12 different frames a clip, on one thread and on all.
# Makes the clips (once), then runs bench_prores_decode, which times ffmpeg's decoder and
# ours on them in turn and prints the ratios.
# Usage: bench/prores_decode.sh [build folder] [data folder]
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

"$build/bench/bench_prores_decode" "$dir"
