#!/usr/bin/env bash
# A short fuzzing run of the scene file reader; bounded in time so it cannot hang.
set -euo pipefail
cd "$(dirname "$0")/../.."
exec timeout -k 10 600 tests/fuzz/build_and_run.sh "${SCENE_FUZZ_SECONDS:-20}"
