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

echo "== thread sanitizer (foundation, the codec's thread pool, image servers, frame fetching, ProRes movies)"
# The libav-backed movie tests are left out: the Debian libraries are not
# instrumented, so their own atomics read as races.
TSAN_OPTIONS=halt_on_error=1 \
  ctest --test-dir build/tsan -L 'foundation|prores|imageio|shots|bundle|features|solver' -j "$JOBS" --output-on-failure --timeout 600
TSAN_OPTIONS=halt_on_error=1 \
  ctest --test-dir build/tsan -R '^(ProResRdr|ProResWr|QtParse)\.' -j "$JOBS" --output-on-failure --timeout 600
# Tracking tasks and the zero-weighted solve on the pool.
TSAN_OPTIONS=halt_on_error=1 \
  ctest --test-dir build/tsan -R '^(TrkTaskWorkers|TrkTaskTest|FineTuneTest|RealTrk|ZwtTest)\.' -j "$JOBS" --output-on-failure --timeout 600
# The rotating-camera and straight-line lens solvers' fits on the pool.
TSAN_OPTIONS=halt_on_error=1 \
  ctest --test-dir build/tsan -R '^(Stellar|Strait)\.' -j "$JOBS" --output-on-failure --timeout 600

if [ -f build/fuzz/CTestTestfile.cmake ]; then
  echo "== fuzz targets, a short run each (SCENE_FUZZ_SECONDS, IMGFMT_FUZZ_SECONDS)"
  ctest --test-dir build/fuzz -L fuzz -j "$JOBS" --output-on-failure --timeout 600
fi

# The user-interface tests under Xvfb and Wine, each in its own prefix and display.
while read -r script name; do
  [ -x "$script" ] || continue
  echo "== $name"
  status=0
  "$script" </dev/null 2>&1 || status=$?
  [ "$status" -eq 0 ] || { echo "FAILED: $name ($script, exit status $status)"; exit "$status"; }
done <<'GUI'
tests/app/smoke.sh user-interface smoke test
tests/controls/run.sh control toolkit test host
tests/app/mainwnd.sh main-window test
tests/app/menus.sh main-menu user-interface test
tests/app/timebar.sh time-bar user-interface test
tests/app/panels.sh rooms, panels and view area user-interface test
tests/app/hooks.sh hook table user-interface test
tests/app/strips.sh strips user-interface test
tests/app/axisview.sh constrained points view user-interface test
tests/app/vucache.sh view-configuration cache user-interface test
tests/app/dialogs.sh shell dialogs user-interface test
tests/app/proresdlg.sh ProRes settings dialog user-interface test
tests/app/shotdlg.sh shot dialogs user-interface test
tests/app/i18n.sh language user-interface test
tests/app/startpage.sh start-page test
tests/app/batch.sh batch processor user-interface test
GUI
echo "All tests passed."
