#!/bin/sh
# Times oiiotool on the frames of bench_imageio_libformats (run that first: it writes them),
# on one thread, best of three runs, less oiiotool's start-up time (a run on a
# 1-pixel file). Reads are timed with --printstats (one more pass over the pixels);
# writes convert f16.tif, so they include reading it (compare with our
# Read/TIFF16_none + Write/...).
# Usage: bench/imageio_libformats.sh [folder]   (default /tmp/zv_libformats_bench)
set -e
dir=${1:-/tmp/zv_libformats_bench}
cd "$dir"
oiiotool --pattern constant:color=0.5,0.5,0.5 1x1 3 -d uint16 -o tiny.tif
best() {  # command...
  b=999
  for i in 1 2 3; do
    s=$(date +%s.%N); "$@" >/dev/null 2>&1 || true; e=$(date +%s.%N)
    b=$(echo "t = $e - $s; if (t < $b) t else $b" | bc -l)
  done
  echo "$b"
}
start=$(best oiiotool --threads 1 tiny.tif --printstats)
echo "oiiotool start-up: $start s"
for f in f16.tif f16lzw.tif f16.png fh_rle.exr fh_zip.exr; do
  t=$(best oiiotool --threads 1 "$f" --printstats)
  echo "read  $f: $(echo "($t - $start) * 1000" | bc -l | cut -d. -f1) ms"
done
w() {  # name args...
  name=$1; shift
  t=$(best oiiotool --threads 1 f16.tif "$@")
  echo "f16.tif to $name: $(echo "($t - $start) * 1000" | bc -l | cut -d. -f1) ms"
}
w f16.tif -d uint16 --compression none -o o16.tif
w f16lzw.tif -d uint16 --compression lzw -o o16lzw.tif
w f16.png -d uint16 -o o16.png
w fh_rle.exr -d half --compression rle -o ohrle.exr
w fh_zip.exr -d half --compression zip -o ohzip.exr
