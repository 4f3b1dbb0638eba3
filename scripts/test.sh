#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the native
# tests (with the include check), the parsers', threads' and solve's tests under
# the address and thread sanitizers, the fuzz targets' regression inputs and
# the user-interface tests under Xvfb and Wine, several at a time. The
# user-interface tests start once the program is built and run beside the
# other phases (they mostly wait on the program); their outputs are printed in
# order after the last of those.
# Every phase is timed; the test phases all run and the run ends with every
# failure listed, failed tests by name. A build that fails ends the run at
# once. A native or user-interface test that fails runs once more alone; one
# that passes then is listed apart, not as a failure.
#   ZV_GUI_JOBS     user-interface tests run at the same time (default: half the cores, 2 to 8)
#   ZV_GUI_TIMEOUT  seconds each wait of a user-interface test allows (default 60)
#   ZV_GUI_LIMIT    seconds a whole user-interface test may take (default 1500)
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
JOBS=${JOBS:-$(nproc)}
GUI_JOBS=${ZV_GUI_JOBS:-$((JOBS / 2))}
GUI_TEST_LIMIT=${ZV_GUI_LIMIT:-1500}
if [ -z "${ZV_GUI_JOBS:-}" ]; then
  [ "$GUI_JOBS" -ge 2 ] || GUI_JOBS=2
  [ "$GUI_JOBS" -le 8 ] || GUI_JOBS=8
fi

# The parsers' (scripts' values and JSON among them), threads' and solve's test folders run under the address
# sanitizer (scripts/build.sh asan builds these).
ASAN_LABELS='^(foundation|imageio|prores|movie|scenedb|scene|lens|prefs|shots|features|tracking|bundle|solver|numeric|kodrel|fbx|alembic)$'

now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }
RUN_START=$(now)
TIMES=()
FAILED=()
SHAKY=()

summary() {
  local status=$? t
  gui_stop
  echo
  echo "== phase times (load average at the end: $(cut -d' ' -f1-3 /proc/loadavg))"
  for t in "${TIMES[@]}"; do echo "  $t"; done
  printf '  %-58s %8s s\n' "total" "$(since "$RUN_START")"
  if [ ${#SHAKY[@]} -gt 0 ]; then
    echo "== passed only when run again alone (look at their first outputs):"
    for t in "${SHAKY[@]}"; do echo "  $t"; done
  fi
  if [ ${#FAILED[@]} -gt 0 ]; then
    echo "== FAILED:"
    for t in "${FAILED[@]}"; do echo "  $t"; done
    [ "$status" -ne 0 ] || status=1
  elif [ "$status" -eq 0 ]; then
    echo "All tests passed."
  fi
  exit "$status"
}
trap summary EXIT

# Runs and times a phase; a failure is recorded and returned.
phase() {  # NAME COMMAND...
  local name=$1 t0 status=0
  shift
  echo "== $name"
  t0=$(now)
  "$@" || status=$?
  TIMES+=("$(printf '%-58s %8s s%s' "$name" "$(since "$t0")" "$([ "$status" -eq 0 ] || echo "   FAILED ($status)")")")
  [ "$status" -eq 0 ] || FAILED+=("$name (exit status $status)")
  return "$status"
}
build() { phase "build $1" scripts/build.sh "$1" || exit 1; }

# Runs a build's tests; the names of those that failed go into the summary.
# With --again, the failed ones run once more one at a time, with nothing
# beside them: a test that passes then is listed apart, not as a failure.
ctests() {  # [--again] DIR CTEST-ARGS...
  local again=0 dir status=0 names
  [ "$1" = --again ] && again=1 && shift
  dir=$1
  shift
  ctest --test-dir "$dir" "$@" || status=$?
  [ "$status" -ne 0 ] || return 0
  names=$(cut -d: -f2- "$dir/Testing/Temporary/LastTestsFailed.log" 2>/dev/null | tr '\n' ' ')
  if [ "$again" -eq 1 ] && [ -n "$names" ]; then
    echo "== again, one at a time: $names"
    if ctest --test-dir "$dir" --rerun-failed -j 1 --output-on-failure --timeout 600; then
      SHAKY+=("$dir: ${names% }: failed beside the others, passed alone (their first outputs are above)")
      return 0
    fi
    names=$(cut -d: -f2- "$dir/Testing/Temporary/LastTestsFailed.log" 2>/dev/null | tr '\n' ' ')
  fi
  [ -z "$names" ] || FAILED+=("$dir: ${names% }")
  return "$status"
}

# ---- the user-interface tests, each on its own display and Wine prefix
# The longest first (minutes each, features.sh the longest by far), so that
# none of them starts late and holds up the end of the run.
GUI_TESTS=(
  "tests/app/features.sh|features user-interface test"
  "tests/app/perspmesh.sh|perspmesh user-interface test"
  "tests/app/perspnav.sh|perspnav user-interface test"
  "tests/app/vumgr.sh|vumgr user-interface test"
  "tests/app/mainroad.sh|mainroad user-interface test"
  "tests/app/lenspanel.sh|lenspanel user-interface test"
  "tests/app/drawing.sh|drawing user-interface test"
  "tests/app/camgl.sh|camgl user-interface test"
  "tests/app/perstex.sh|perstex user-interface test"
  "tests/app/finetune.sh|finetune user-interface test"
  "tests/app/persptools.sh|persptools user-interface test"
  "tests/app/persdrag.sh|persdrag user-interface test"
  "tests/app/smoke.sh|user-interface smoke test"
  "tests/controls/run.sh|control toolkit test host"
  "tests/viewports/run.sh|OpenGL layer test host"
  "tests/views/run.sh|camera view overlays test host"
  "tests/app/mainwnd.sh|main-window test"
  "tests/app/menus.sh|main-menu user-interface test"
  "tests/app/timebar.sh|time-bar user-interface test"
  "tests/app/errorview.sh|error strip user-interface test"
  "tests/app/panels.sh|rooms, panels and view area user-interface test"
  "tests/app/hooks.sh|hook table user-interface test"
  "tests/app/strips.sh|strips user-interface test"
  "tests/app/axisview.sh|constrained points view user-interface test"
  "tests/app/vucache.sh|view-configuration cache user-interface test"
  "tests/app/dialogs.sh|shell dialogs user-interface test"
  "tests/app/trkpanel.sh|tracker panel, tracker view and clean-up dialogs user-interface test"
  "tests/app/proresdlg.sh|ProRes settings dialog user-interface test"
  "tests/app/shotdlg.sh|shot dialogs user-interface test"
  "tests/app/newuser.sh|new user's first steps user-interface test"
  "tests/app/i18n.sh|language user-interface test"
  "tests/app/startpage.sh|start-page test"
  "tests/app/batch.sh|batch processor user-interface test"
)
# Tests added to tests/app and not listed above run too, after the listed ones.
for s in tests/app/*.sh; do
  case " ${GUI_TESTS[*]} " in *"$s|"*) ;; *) GUI_TESTS+=("$s|$(basename "$s" .sh) user-interface test") ;; esac
done

# A Wine prefix prepared once (under a display of its own); each test's prefix
# is made as a copy of it.
template_prefix() (
  source scripts/wine-prefix.sh
  unset DISPLAY
  zv_start_xvfb 1280x1024x24 || exit 1
  trap 'kill "$XVFB_PID" 2>/dev/null; wait "$XVFB_PID" 2>/dev/null' EXIT
  zv_wine_prefix "$ROOT/build/wineprefix-template" && zv_wine_desktop "$ROOT/build/wineprefix-template" 1280x1024
)

# Started once the program is built: at most GUI_JOBS tests at once in the
# background, each leaving its output and "status seconds" in files of its own.
GUI_LOGS=$ROOT/build/gui-logs
GUI_RUNNER=
gui_start() {
  local i n=${#GUI_TESTS[@]}
  GUI_T0=$(now)
  rm -rf "$GUI_LOGS"
  mkdir -p "$GUI_LOGS"
  (
    if ! template_prefix >"$GUI_LOGS/template.log" 2>&1; then
      touch "$GUI_LOGS/template.failed"
      exit 1
    fi
    export ZV_WINE_TEMPLATE=$ROOT/build/wineprefix-template
    for ((i = 0; i < n; i++)); do
      while [ "$(jobs -rp | wc -l)" -ge "$GUI_JOBS" ]; do wait -n; done
      [ ! -e "$GUI_LOGS/stop" ] || break
      (
        script=${GUI_TESTS[i]%%|*}
        t0=$(now)
        st=0
        # A test that hangs (a dialog nobody answers) is ended after the
        # limit; its own exit trap then ends its program, Wine and Xvfb.
        if [ -x "$script" ]; then timeout "$GUI_TEST_LIMIT" "$script" </dev/null >"$GUI_LOGS/$i.log" 2>&1 || st=$?
          [ "$st" -eq 124 ] && echo "ended after the limit of $GUI_TEST_LIMIT s" >>"$GUI_LOGS/$i.log"
        else echo "$script is missing or not executable" >"$GUI_LOGS/$i.log"; st=127; fi
        echo "$st $(since "$t0")" >"$GUI_LOGS/$i.part"
        mv "$GUI_LOGS/$i.part" "$GUI_LOGS/$i.status"
      ) &
    done
    wait
  ) &
  GUI_RUNNER=$!
}

# A run that ends early (a build failed) starts no more tests and lets the
# running ones end, so that no program, Wine or Xvfb outlives it.
gui_stop() {
  [ -n "$GUI_RUNNER" ] || return 0
  touch "$GUI_LOGS/stop"
  wait "$GUI_RUNNER" 2>/dev/null
  GUI_RUNNER=
}

# Waits for the tests started by gui_start, prints their outputs in order,
# then runs each failed one once more alone, with nothing beside it: a fault
# of the program or the test fails again; one that passes alone is listed as
# failing only beside the others, with the output of both runs kept.
gui_tests() {
  local i n=${#GUI_TESTS[@]} script name status secs fail=0 t0
  wait "$GUI_RUNNER"
  GUI_RUNNER=
  if [ -e "$GUI_LOGS/template.failed" ]; then
    cat "$GUI_LOGS/template.log"
    echo "cannot prepare the template Wine prefix"
    return 1
  fi
  echo "$n tests, $GUI_JOBS at a time, started $(since "$GUI_T0") s ago"
  for ((i = 0; i < n; i++)); do
    script=${GUI_TESTS[i]%%|*}
    name=${GUI_TESTS[i]#*|}
    read -r status secs <"$GUI_LOGS/$i.status" 2>/dev/null || { status=125 secs=0; echo "did not run" >>"$GUI_LOGS/$i.log"; }
    echo "== $name ($script, $secs s)"
    cat "$GUI_LOGS/$i.log"
    if [ "$status" -ne 0 ]; then
      echo "FAILED: $name ($script, exit status $status); it runs again alone at the end"
      RERUN+=("$i")
    fi
  done
  for i in "${RERUN[@]}"; do
    script=${GUI_TESTS[i]%%|*}
    name=${GUI_TESTS[i]#*|}
    echo "== again, alone: $name ($script)"
    t0=$(now)
    status=0
    timeout "$GUI_TEST_LIMIT" "$script" </dev/null >"$GUI_LOGS/$i.again.log" 2>&1 || status=$?
    cat "$GUI_LOGS/$i.again.log"
    echo "($(since "$t0") s, exit status $status)"
    if [ "$status" -ne 0 ]; then
      FAILED+=("$name ($script, exit status $status, alone too; its outputs: build/gui-logs/$i.log and $i.again.log)")
      fail=1
    else
      SHAKY+=("$name ($script): failed beside the others, passed alone; its first output: build/gui-logs/$i.log")
    fi
  done
  return "$fail"
}
RERUN=()

phase install scripts/install-deps.sh || exit 1
build native
build gui
gui_start
build asan
build tsan
build fuzz

phase "native tests" ctests --again build/native -j "$JOBS" --output-on-failure --timeout 300

ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  phase "address and undefined-behaviour sanitizer: parsers, threads, solve" \
  ctests build/asan -L "$ASAN_LABELS" -j "$JOBS" --output-on-failure --timeout 600

# The libav-backed movie tests are left out: the Debian libraries are not
# instrumented, so their own atomics read as races. So are the tests whose
# Ceres references run CHOLMOD's OpenMP threads (the growth and stereo peers);
# the driver's comparisons with Ceres on large shots are numerics that take
# minutes under the sanitizer (the driver's pool is checked by the other
# bundle tests); movies fetched through the movie server are decoded by
# libavcodec's own threads, which the sanitizer cannot see (the fetcher's
# threads are checked by its other tests).
tsan() {  # NAME CTEST-SELECTION...
  local name=$1
  shift
  TSAN_OPTIONS=halt_on_error=1 phase "thread sanitizer: $name" \
    ctests build/tsan "$@" -j "$JOBS" --output-on-failure --timeout 600
}
tsan "foundation, script values, codecs, image servers, frames, features, solve" -L '^(foundation|kodrel|prores|imageio|shots|bundle|features|solver|roto)$' \
  -E '^(GrowSolution\.NoisyShotAtCeresMinimumAndNoiseFloor|StereoPairSolve\.KnownRowsAgainstTheCeresPeer|Optimize\.(IllConditionedSolves|LargeUpdatesAtSmallWorldSizes)ReachTheMinimumOfCeres|FetchMovieFrames\..*)$'
tsan "ProRes and QuickTime movies" -R '^(ProResRdr|ProResWr|QtParse)\.'
tsan "tracking tasks and the zero-weighted solve" -R '^(TrkTaskWorkers|TrkTaskTest|FineTuneTest|RealTrk|ZwtTest)\.'
tsan "rotating-camera and straight-line lens fits" -R '^(Stellar|Strait)\.'
tsan "toon outline passes" -R '^Toon\.'

# Regressions only: each target's seeds and kept inputs, the same every run
# (scripts/fuzz.sh searches for new ones).
if [ -f build/fuzz/CTestTestfile.cmake ]; then
  phase "fuzz targets: seeds and kept inputs" ctests build/fuzz -L fuzz -j "$JOBS" --output-on-failure --timeout 600
fi

# The wait for the user-interface tests after the phases above, then their
# whole time from their start beside those phases.
phase "user-interface tests, after the other phases" gui_tests
TIMES+=("$(printf '%-58s %8s s' "user-interface tests, from their start" "$(since "$GUI_T0")")")
