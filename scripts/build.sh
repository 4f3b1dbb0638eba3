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
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/zentrovue-ccache}
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-8G}
# Clones in other folders share the cache: paths are hashed relative to the checkout.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$ROOT}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}

native() {  # dir "ninja targets (empty: all)" extra-cmake-args...
  local dir=$1 targets=$2; shift 2
  cmake -S "$ROOT" -B "$dir" -G Ninja "$@" >/dev/null
  # shellcheck disable=SC2086
  ninja -C "$dir" -j "$JOBS" -l "$MAXLOAD" $targets
}

gui() {  # ninja targets (none: all)
  [ -f "$ROOT/cmake/winelib.cmake" ] || return 0
  cmake -S "$ROOT" -B build/gui -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/winelib.cmake" \
    -DZV_ENGINE_DIR="$ROOT/build/native" >/dev/null
  ninja -C build/gui -j "$JOBS" -l "$MAXLOAD" "$@"
}

# The run command's build: configured folders are left to ninja, which
# configures again itself when a CMake file changed.
program() {
  if [ -f build/native/build.ninja ]; then ninja -C build/native -j "$JOBS" -l "$MAXLOAD" zvengine zvmoviesrv zvrawsrv
  else native build/native "zvengine zvmoviesrv zvrawsrv"; fi
  if [ -f build/gui/build.ninja ]; then ninja -C build/gui -j "$JOBS" -l "$MAXLOAD" zentrovue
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
  native build/tsan "test_foundation test_kodrel test_bundle test_prores test_movie test_imageio test_shots test_features test_tracking test_solver test_lens test_roto test_render zvimgtestsrv zvrawsrv" \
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
