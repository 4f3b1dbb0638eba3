#!/usr/bin/env bash
# Builds the native engine, its tests and benchmarks, and (when Wine's tools are
# present) the Winelib user interface; the sanitizer builds and the fuzz targets
# (clang's libFuzzer, in build/fuzz) on request.
#   scripts/build.sh [native|gui|asan|tsan|fuzz|all|program]   (default: native and gui)
# program: only what the program needs (the engine library and the program).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
JOBS=${JOBS:-$(nproc)}
# No new compile starts while the load average is above this (other work on the machine).
MAXLOAD=${MAXLOAD:-$((2 * $(nproc)))}
# Compiles at once also follow the memory free when each build starts: one per
# MB a job of the tree is given, below (ZV_MB_PER_JOB sets it for the native
# and user-interface trees, ZV_MB_PER_SAN_JOB for the sanitizer and fuzz ones);
# ZV_MEM_RESERVE_MB of it is left to other work (scripts/test.sh keeps it for
# the user-interface tests that run beside the builds). JOBS stays the most.
# A tree's figure is about its largest compile's peak with a quarter added, so
# that any compiles together fit: thread sanitizer 1,070 MB, fuzz 594; address
# sanitizer 1,743 for the dense-matrix test, then 1,422 and 13 more over 1,000;
# native 2,632 for the dense-matrix test alone, then 834.
declare -A MB_PER_TREE=([native]=1536 [gui]=1536 [asan]=2048 [tsan]=1344 [fuzz]=768)
mb_per_job() {  # TREE
  case $1 in
    asan | tsan | fuzz) echo "${ZV_MB_PER_SAN_JOB:-${MB_PER_TREE[$1]}}" ;;
    *) echo "${ZV_MB_PER_JOB:-${MB_PER_TREE[$1]:-1536}}" ;;
  esac
}

source "$ROOT/scripts/mem.sh"

# Compile jobs for a build of MB per job: at least one, at most JOBS.
mem_jobs() {  # MB-PER-JOB WHAT
  local free n
  free=$(free_mb)
  n=$(((free - ${ZV_MEM_RESERVE_MB:-0}) / $1))
  [ "$n" -ge 1 ] || n=1
  [ "$n" -le "$JOBS" ] || n=$JOBS
  echo "$2: $n compile jobs ($free MB free, $1 MB each${ZV_MEM_RESERVE_MB:+, $ZV_MEM_RESERVE_MB MB kept for other work})" >&2
  echo "$n"
}
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/zentrovue-ccache}
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-8G}
# Clones in other folders share the cache: paths are hashed relative to the checkout.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$ROOT}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}

native() {  # dir "ninja targets (empty: all)" extra-cmake-args...
  local dir=$1 targets=$2 jobs; shift 2
  cmake -S "$ROOT" -B "$dir" -G Ninja "$@" >/dev/null
  jobs=$(mem_jobs "$(mb_per_job "$(basename "$dir")")" "$dir")
  # shellcheck disable=SC2086
  ninja -C "$dir" -j "$jobs" -l "$MAXLOAD" $targets
}

gui() {  # ninja targets (none: all)
  [ -f "$ROOT/cmake/winelib.cmake" ] || return 0
  cmake -S "$ROOT" -B build/gui -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/winelib.cmake" \
    -DZV_ENGINE_DIR="$ROOT/build/native" >/dev/null
  ninja -C build/gui -j "$(mem_jobs "$(mb_per_job gui)" build/gui)" -l "$MAXLOAD" "$@"
}

# The run command's build: configured folders are left to ninja, which
# configures again itself when a CMake file changed.
program() {
  if [ -f build/native/build.ninja ]; then
    ninja -C build/native -j "$(mem_jobs "$(mb_per_job native)" build/native)" -l "$MAXLOAD" zvengine zvmoviesrv zvrawsrv
  else native build/native "zvengine zvmoviesrv zvrawsrv"; fi
  if [ -f build/gui/build.ninja ]; then ninja -C build/gui -j "$(mem_jobs "$(mb_per_job gui)" build/gui)" -l "$MAXLOAD" zentrovue
  else gui zentrovue; fi
}

fuzz() {
  if ! command -v clang++ >/dev/null 2>&1; then
    echo "fuzz targets: clang++ not found (scripts/install-deps.sh installs it), skipped"
    return 0
  fi
  native build/fuzz fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DZV_FUZZ=ON \
    -DZV_BUILD_TESTS=OFF -DZV_BUILD_BENCH=OFF
}

# The parsers', threads' and solve's tests (the folders scripts/test.sh runs
# under the address sanitizer) and the servers they start.
asan() {
  local t targets="zvimgtestsrv zvrawsrv zvmoviesrv"
  for t in foundation imageio prores movie scenedb scene lens prefs shots features tracking bundle solver numeric kodrel fbx alembic phases scripting; do
    compgen -G "tests/$t/*_test.cpp" >/dev/null && targets="$targets test_$t"
  done
  native build/asan "$targets" -DZV_SANITIZE=address -DZV_BUILD_BENCH=OFF
}

tsan() {  # the test binaries scripts/test.sh runs under the thread sanitizer
  native build/tsan "test_foundation test_kodrel test_bundle test_prores test_movie test_imageio test_shots test_features test_tracking test_solver test_lens test_roto test_render test_listener test_viewmodel zvimgtestsrv zvrawsrv" \
    -DZV_SANITIZE=thread -DZV_BUILD_BENCH=OFF
}

what=${1:-default}
case "$what" in
  native) native build/native "" ;;
  gui) gui ;;
  asan) asan ;;
  tsan) tsan ;;
  fuzz) fuzz ;;
  default) native build/native ""; gui ;;
  all) native build/native ""; gui
       asan
       tsan
       fuzz ;;
  program) program ;;
  *) echo "usage: $0 [native|gui|asan|tsan|fuzz|all|program]" >&2; exit 2 ;;
esac
