#!/usr/bin/env bash
# Open-ended, time-bounded searches of the fuzz targets (the test command only
# replays their seeds and kept inputs). Builds the fuzz targets, then searches
# each named target (all when none is named) for its seconds (see
# tests/fuzz/run.sh: SCENE_FUZZ_SECONDS, IMGFMT_FUZZ_SECONDS, MOVIE_FUZZ_SECONDS, ...,
# or FUZZ_SECONDS for every target). An input that fails is left in
# build/fuzz/tests/fuzz/work-<target>/; once mended, keep it in tests/fuzz/regress/<target>/.
#   scripts/fuzz.sh [TARGET...]
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh fuzz || exit 1
BIN=build/fuzz/tests/fuzz
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in "$BIN"/*_fuzz; do [ -x "$f" ] && targets+=("$(basename "$f" _fuzz)"); done
fi
failed=()
for t in "${targets[@]}"; do
  ZV_FUZZ_MODE=search tests/fuzz/run.sh "$t" "$BIN" ${FUZZ_SECONDS:+"$FUZZ_SECONDS"} || failed+=("$t")
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz searches that found a failing input: ${failed[*]} (inputs in $BIN/work-<target>/)"
  exit 1
fi
echo "fuzz searches: nothing found in ${targets[*]}"
