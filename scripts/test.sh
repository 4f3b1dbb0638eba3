#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test:
# the native tests (with the include check), the same tests under the address
# and thread sanitizers, a short run of each fuzz target, then the
# user-interface smoke test under Xvfb and Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
JOBS=${JOBS:-$(nproc)}

scripts/install-deps.sh
scripts/build.sh all

echo "== native tests"
ctest --test-dir build/native -j "$JOBS" --output-on-failure --timeout 300

echo "== address (with leak checks) and undefined-behaviour sanitizer"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan -j "$JOBS" --output-on-failure --timeout 600

echo "== thread sanitizer (foundation and the codec's thread pool)"
TSAN_OPTIONS=halt_on_error=1 \
  ctest --test-dir build/tsan -L 'foundation|prores' -j "$JOBS" --output-on-failure --timeout 600

if [ -f build/fuzz/CTestTestfile.cmake ]; then
  echo "== fuzz targets, a short run each (SCENE_FUZZ_SECONDS, IMGFMT_FUZZ_SECONDS)"
  ctest --test-dir build/fuzz -L fuzz -j "$JOBS" --output-on-failure --timeout 600
fi

for t in tests/regress/*.sh; do
  [ -e "$t" ] || continue
  echo "== $t"
  bash "$t"
done

if [ -x tests/app/smoke.sh ]; then
  echo "== user-interface smoke test"
  tests/app/smoke.sh
fi
if [ -x tests/controls/run.sh ]; then
  echo "== control toolkit test host"
  tests/controls/run.sh
fi
if [ -x tests/app/mainwnd.sh ]; then
  echo "== main-window test"
  tests/app/mainwnd.sh
fi
if [ -x tests/app/menus.sh ]; then
  echo "== main-menu user-interface test"
  tests/app/menus.sh
fi
if [ -x tests/app/timebar.sh ]; then
  echo "== time-bar user-interface test"
  tests/app/timebar.sh
fi
if [ -x tests/app/panels.sh ]; then
  echo "== rooms, panels and view area user-interface test"
  tests/app/panels.sh
fi
if [ -x tests/app/strips.sh ]; then
  echo "== strips user-interface test"
  tests/app/strips.sh
fi
if [ -x tests/app/dialogs.sh ]; then
  echo "== shell dialogs user-interface test"
  tests/app/dialogs.sh
fi
if [ -x tests/app/i18n.sh ]; then
  echo "== language user-interface test"
  tests/app/i18n.sh
fi
if [ -x tests/app/startpage.sh ]; then
  echo "== start-page test"
  tests/app/startpage.sh
fi
echo "All tests passed."
