#!/bin/sh
# Makes the source frames of bench_prores_encode (1080p, natural and noisy, 16-bit RGBA)
# and times ffmpeg's prores_ks on them at the same profiles (HQ; 4444 with alpha), on 1
# and on all threads, aiming at our encoder's target size; prints fps, bytes per frame
# and PSNR of 16-bit RGB against the source.
# Usage: bench/bench_prores_encode.sh [folder]   (default /tmp/zv_prores_enc_bench)
# Then: ZV_PRORES_BENCH_DIR=folder build/<dir>/bench_prores_encode
set -e
dir=${1:-/tmp/zv_prores_enc_bench}
mkdir -p "$dir"
src() {  # name filter
  [ -f "$dir/$1.rgba64be" ] && return
  ffmpeg -nostdin -loglevel error -f lavfi -i "testsrc2=s=1920x1080:d=1,$2,format=rgba64be" -frames:v 1 \
    -f rawvideo -y "$dir/$1.rgba64be"
}
src natural1080 "gblur=sigma=0.6,noise=alls=2:allf=t"
src noisy1080 "noise=alls=40:allf=t"
raw="-f rawvideo -pix_fmt rgba64be -s 1920x1080"
run() {  # frame profile pixfmt bits_per_mb threads extra...
  name=$1; prof=$2; fmt=$3; bpm=$4; thr=$5; shift 5
  start=$(date +%s.%N)
  ffmpeg -nostdin -loglevel error -threads "$thr" -stream_loop 39 $raw -i "$dir/$name.rgba64be" -frames:v 40 \
    -pix_fmt "$fmt" -c:v prores_ks -profile:v "$prof" -bits_per_mb "$bpm" -threads "$thr" "$@" -y "$dir/ks.mov"
  end=$(date +%s.%N)
  bytes=$(( $(stat -c %s "$dir/ks.mov") / 40 ))
  psnr=$(ffmpeg -nostdin -loglevel info -i "$dir/ks.mov" $raw -i "$dir/$name.rgba64be" -frames:v 1 \
    -lavfi "[0:v]format=rgb48be[a];[1:v]format=rgb48be[b];[a][b]psnr" -f null - 2>&1 | sed -n 's/.*average:\([0-9.inf]*\).*/\1/p')
  echo "prores_ks $name profile=$prof threads=$thr: $(echo "40 / ($end - $start)" | bc -l | cut -c1-6) fps, $bytes bytes, psnr $psnr"
}
# bits per macroblock of our targets: 917504 (HQ) and 1376256 (4444) bytes over 8160 macroblocks
for t in 1 0; do
  for f in natural1080 noisy1080; do
    run $f 3 yuv422p10le 899 $t
    run $f 4 yuva444p10le 1349 $t -alpha_bits 16
  done
done
