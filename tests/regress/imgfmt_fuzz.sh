#!/usr/bin/env bash
# A short fuzzing run of each hand-written image format reader (DPX, Cineon,
# layered documents, SGI, Targa); bounded in time so it cannot hang.
set -euo pipefail
cd "$(dirname "$0")/../.."
for fmt in dpx cineon psd sgi targa; do
  echo "== $fmt reader fuzz"
  timeout -k 10 600 tests/fuzz/imgfmt_build_and_run.sh "$fmt" "${IMGFMT_FUZZ_SECONDS:-5}"
done
