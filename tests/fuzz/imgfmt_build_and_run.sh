#!/usr/bin/env bash
# Builds one image format reader's fuzz target (libFuzzer, address and
# undefined-behaviour sanitizers) from the few engine sources a read needs,
# seeds it with the reference and damaged files of that format and fuzzes for a
# while. A crash, leak, hang, oversized allocation or a failure without a reason
# fails the run; the input that caused it is left in build/fuzz-imgfmt/.
#   tests/fuzz/imgfmt_build_and_run.sh dpx|cineon|psd|sgi|targa [seconds]   (default 30)
set -euo pipefail
cd "$(dirname "$0")/../.."
FMT=${1:?format}
SECS=${2:-30}
OUT=build/fuzz-imgfmt
CXX=${FUZZ_CXX:-clang++}
if ! command -v "$CXX" >/dev/null 2>&1; then
  echo "$FMT fuzz: $CXX not found, skipped"
  exit 0
fi
case "$FMT" in
  dpx) SRC=engine/imageio/dpx.cpp; DATA="dpx" ;;
  cineon) SRC=engine/imageio/cineon.cpp; DATA="cineon" ;;
  psd) SRC=engine/imageio/psdrdr.cpp; DATA="psd psd-colormodes" ;;
  sgi) SRC="engine/imageio/sgi.cpp engine/imageio/compout.cpp"; DATA="sgi" ;;
  targa) SRC="engine/imageio/targa.cpp engine/imageio/compout.cpp"; DATA="targa" ;;
  *) echo "unknown format $FMT"; exit 2 ;;
esac
mkdir -p "$OUT"
SRCS="$SRC tests/fuzz/imgfmt_stubs.cpp engine/imageio/options.cpp engine/imageio/movieout.cpp engine/imaging/imgbuf.cpp engine/imaging/imgbuf_conv.cpp engine/imaging/imgbuf_f16c.cpp engine/foundation/crash.cpp engine/foundation/str.cpp
      engine/foundation/cpufeat.cpp engine/foundation/threads.cpp"
FLAGS="-std=c++20 -O1 -g -Iengine -Itests -Wall -Wextra"
# Only the reader is exercised: what the format's writer and the image buffers
# call elsewhere in the program comes from imgfmt_stubs.cpp.
"$CXX" $FLAGS -fsanitize=fuzzer,address,undefined -fno-sanitize=vptr -fno-sanitize-recover=undefined \
  "tests/fuzz/${FMT}_fuzz.cpp" $SRCS -lpthread -o "$OUT/${FMT}_fuzz"

CORPUS="$OUT/corpus-$FMT"
rm -rf "$CORPUS" "$OUT/seeds-$FMT"
mkdir -p "$CORPUS" "$OUT/seeds-$FMT"
TD=${ZV_TESTDATA:-../shared/testdata}
[ -d "$TD" ] || TD=/work/shared/testdata
for d in $DATA; do
  for dir in "$TD/images/conformance/$d" "$TD/images/malformed/$d"; do
    [ -d "$dir" ] || continue
    find "$dir" -type f -size -200k -exec cp {} "$OUT/seeds-$FMT/" \;
  done
done

timeout -k 10 $((SECS + 120)) "$OUT/${FMT}_fuzz" \
  -max_total_time="$SECS" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=512 \
  -max_len=65536 -print_final_stats=1 -artifact_prefix="$OUT/${FMT}-" \
  "$CORPUS" "$OUT/seeds-$FMT"
