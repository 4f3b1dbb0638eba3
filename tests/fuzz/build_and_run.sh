#!/usr/bin/env bash
# Builds the scene file reader's fuzz target (libFuzzer, address and
# undefined-behaviour sanitizers) straight from the engine sources it needs,
# seeds a corpus and fuzzes for a while. A crash, leak, hang or oversized
# allocation fails the run; the input that caused it is left in build/fuzz/.
#   tests/fuzz/build_and_run.sh [seconds]   (default 60)
set -euo pipefail
cd "$(dirname "$0")/../.."
SECS=${1:-60}
OUT=build/fuzz
CXX=${FUZZ_CXX:-clang++}
if ! command -v "$CXX" >/dev/null 2>&1; then
  echo "scene fuzz: $CXX not found, skipped"
  exit 0
fi
mkdir -p "$OUT"
SRCS="engine/foundation/crash.cpp engine/foundation/safefile.cpp engine/scenedb/node.cpp engine/scenedb/iosvc.cpp"
FLAGS="-std=c++20 -O1 -g -Iengine -Itests -Wall -Wextra"
# (No vptr check: it would need the whole scene database linked in.)
"$CXX" $FLAGS -fsanitize=fuzzer,address,undefined -fno-sanitize=vptr -fno-sanitize-recover=undefined \
  tests/fuzz/scene_fuzz.cpp $SRCS -lz -o "$OUT/scene_fuzz" &
fuzz_pid=$!
"$CXX" $FLAGS -DSCENE_FUZZ_SEEDS tests/fuzz/scene_fuzz.cpp $SRCS -lz -o "$OUT/scene_seeds" &
seeds_pid=$!
wait $fuzz_pid
wait $seeds_pid

rm -rf "$OUT/corpus" "$OUT/seeds"
mkdir -p "$OUT/corpus" "$OUT/seeds"
"$OUT/scene_seeds" "$OUT/seeds"
cp tests/fuzz/corpus/scene/* "$OUT/corpus/" 2>/dev/null || true

# New inputs go to the working copy of the corpus, never to the kept one.
timeout -k 10 $((SECS + 120)) "$OUT/scene_fuzz" \
  -max_total_time="$SECS" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=256 \
  -max_len=16384 -print_final_stats=1 -artifact_prefix="$OUT/" \
  "$OUT/corpus" "$OUT/seeds"
