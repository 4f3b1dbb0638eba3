#!/bin/sh
# Makes the source frames of bench_prores_encode (1080p, natural and noisy: 16-bit RGBA and
# 10-bit 4:2:2 Y'CbCr) and times ffmpeg's prores_ks on the same frames at the same
# profiles, on 1 and on all threads, printing fps, bytes per frame and PSNR. HQ is coded
# from the 4:2:2 planes (PSNR on those planes), 4444 with alpha from RGBA (PSNR on 16-bit
# RGB). Given our benchmark's binary, its frame sizes set prores_ks's bits per macroblock,
# so that both are compared at (nearly) equal bytes.
# Usage: bench/prores_encode.sh [folder [bench binary]]   (default /tmp/zv_prores_enc_bench)
# Then: ZV_PRORES_BENCH_DIR=folder build/<dir>/bench_prores_encode
set -e
dir=${1:-/tmp/zv_prores_enc_bench}
mkdir -p "$dir"
src() {  # name filter
  [ -f "$dir/$1.rgba64be" ] && return
  ffmpeg -nostdin -loglevel error -f lavfi -i "testsrc2=s=1920x1080:d=1,$2,format=rgba64be" -frames:v 1 \
    -f rawvideo -y "$dir/$1.rgba64be"
  ffmpeg -nostdin -loglevel error -f rawvideo -pix_fmt rgba64be -s 1920x1080 -i "$dir/$1.rgba64be" \
    -pix_fmt yuv422p10le -f rawvideo -y "$dir/$1.yuv422p10le"
}
src natural1080 "gblur=sigma=0.6,noise=alls=2:allf=t"
src noisy1080 "noise=alls=40:allf=t"
hq_natural=951 hq_noisy=941 x_natural=1402 x_noisy=1443  # bits per macroblock of our sizes
if [ -n "$2" ]; then
  out=$(ZV_PRORES_BENCH_DIR="$dir" "$2" --benchmark_filter='(From422|4444).*_all' 2>&1)
  bpm() { echo "$out" | grep "$1" | sed -n 's/.*bytes=\([0-9.]*\)\([kM]\).*/\1 \2/p' |
    awk '{ b = $1 * ($2 == "M" ? 1048576 : 1024); printf "%d", b * 8 / 8160 }'; }
  v=$(bpm Hq1080NaturalFrom422); hq_natural=${v:-$hq_natural}
  v=$(bpm Hq1080NoisyFrom422); hq_noisy=${v:-$hq_noisy}
  v=$(bpm 4444_1080Natural_); x_natural=${v:-$x_natural}
  v=$(bpm 4444_1080Noisy_); x_noisy=${v:-$x_noisy}
  echo "$out" | grep BM_
fi
run() {  # frame input-format profile pixfmt bits_per_mb threads extra...
  name=$1; in=$2; prof=$3; fmt=$4; bpm=$5; thr=$6; shift 6
  raw="-f rawvideo -pix_fmt $in -s 1920x1080"
  start=$(date +%s.%N)
  ffmpeg -nostdin -loglevel error -threads "$thr" -stream_loop 19 $raw -i "$dir/$name.$in" -frames:v 20 \
    -pix_fmt "$fmt" -c:v prores_ks -profile:v "$prof" -bits_per_mb "$bpm" -threads "$thr" "$@" -y "$dir/ks.mov"
  end=$(date +%s.%N)
  bytes=$(( $(stat -c %s "$dir/ks.mov") / 20 ))
  cmp=$([ "$in" = rgba64be ] && echo rgb48be || echo "$in")
  psnr=$(ffmpeg -nostdin -loglevel info -i "$dir/ks.mov" $raw -i "$dir/$name.$in" -frames:v 1 \
    -lavfi "[0:v]format=$cmp[a];[1:v]format=$cmp[b];[a][b]psnr" -f null - 2>&1 | sed -n 's/.*average:\([0-9.inf]*\).*/\1/p')
  echo "prores_ks $name profile=$prof bits_per_mb=$bpm threads=$thr: $(echo "20 / ($end - $start)" | bc -l | cut -c1-6) fps, $bytes bytes, psnr $psnr"
}
for t in 1 0; do
  run natural1080 yuv422p10le 3 yuv422p10le "$hq_natural" $t
  run noisy1080 yuv422p10le 3 yuv422p10le "$hq_noisy" $t
  run natural1080 rgba64be 4 yuva444p10le "$x_natural" $t -alpha_bits 16
  run noisy1080 rgba64be 4 yuva444p10le "$x_noisy" $t -alpha_bits 16
done
