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
# that passes then is reported FLAKY, not as a failure, and written to the
# flaky list (build/flaky-tests.txt, or ZV_FLAKY_LIST), which the next run
# prints first; more than two flaky tests fail the run. A test helper that
# Wine ended before its code ran and that was started again is listed in the
# summary with its test, and so is every process the kernel's out-of-memory
# killer ended during the run (such a process ends with status 137), when the
# kernel log can be read. Each phase's peak of
# memory in use is printed with its time, and the build trees' sizes at the end.
# The builds' compile jobs follow the free memory (scripts/build.sh), less what
# the user-interface tests beside them may take; those start only while their
# share of memory is free. A sanitizer or fuzz tree loses its object files
# once it is built (its tests need only the programs) when the build trees
# pass ZV_PRUNE_GB (default 6), before the next tree is built.
#   ZV_GUI_JOBS     user-interface tests run at the same time (default: half the cores, 2 to 8)
#   ZV_GUI_MB       memory in MB a user-interface test is given (default 768)
#   ZV_GUI_TIMEOUT  seconds each wait of a user-interface test allows (default 180
#                   here, 60 for a test run by hand: with the builds beside them
#                   or memory short, a first start of Wine can take minutes)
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
GUI_MB=${ZV_GUI_MB:-768}
export ZV_GUI_TIMEOUT=${ZV_GUI_TIMEOUT:-180}
FLAKY_LIST=${ZV_FLAKY_LIST:-$ROOT/build/flaky-tests.txt}
PRUNE_MB=$((${ZV_PRUNE_GB:-6} * 1024))
source scripts/mem.sh
STATE=$(mktemp -d)

# The parsers' (scripts' values and JSON among them), threads' and solve's test folders run under the address
# sanitizer (scripts/build.sh asan builds these).
ASAN_LABELS='^(foundation|imageio|prores|movie|scenedb|scene|lens|prefs|shots|features|tracking|bundle|solver|numeric|kodrel|fbx|alembic)$'

# The thread sanitizer's tests: folders (-L) and tests by name (-R), each
# "HOW PATTERN WHAT"; one ctest run over all of them, the longest first. The
# libav-backed movie tests are left out: the Debian libraries are not
# instrumented, so their own atomics read as races. Reports inside the
# uninstrumented libraries that the other tests reach (CHOLMOD and its OpenMP
# threads under the Ceres peers, libavcodec's frame threads in the movie
# server) are left out by tests/tsan.supp, one entry per library. The driver's
# comparisons with Ceres on large shots take minutes under the sanitizer
# (about 6 on a loaded machine): each test may take 15.
TSAN_GROUPS=(
  '-L ^(foundation|kodrel|prores|imageio|shots|bundle|features|solver|roto)$ foundation, script values, codecs, image servers, frames, features, solve'
  '-R ^(ProResRdr|ProResWr|QtParse)\. ProRes and QuickTime movies'
  '-R ^(TrkTaskWorkers|TrkTaskTest|FineTuneTest|RealTrk|ZwtTest)\. tracking tasks and the zero-weighted solve'
  '-R ^(Stellar|Strait)\. rotating-camera and straight-line lens fits'
  '-R ^Toon\. toon outline passes'
  '-R ^ListenerSnoop remote listener: snooping clients'
  "-L ^viewmodel$ view models: curve tracking and the panels' workers"
)
TSAN_NAMES="solve, codecs, movies, tracking, lens fits, toon, listener, view models"
tsan_tests() {
  local g how pattern what nums all=
  for g in "${TSAN_GROUPS[@]}"; do
    read -r how pattern what <<<"$g"
    nums=$(ctest --test-dir build/tsan -N "$how" "$pattern" | sed -n 's/^ *Test *#\([0-9]*\):.*/\1/p')
    echo "  $what: $(printf '%s' "$nums" | grep -c .) tests"
    all+="$nums"$'\n'
  done
  all=$(printf '%s' "$all" | grep . | sort -un | paste -sd,)
  [ -n "$all" ] || { echo "no thread-sanitizer tests in build/tsan"; return 1; }
  echo "0,0,0,$all" >"$STATE/tsan.tests"
  TSAN_OPTIONS="halt_on_error=1 suppressions=$ROOT/tests/tsan.supp" \
    ctests build/tsan -I "$STATE/tsan.tests" -j "$JOBS" --output-on-failure --timeout 900
}

now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }
RUN_START=$(now)
# The kernel's out-of-memory kills so far (none readable: empty).
oom_kills() { dmesg 2>/dev/null | grep -F 'Out of memory: Killed process'; }
OOM_BEFORE=$(oom_kills | wc -l)
TIMES=()
FAILED=()
FLAKY=()

# The peak of memory in use (MB) from now on, in FILE, sampled now and then
# twice a second until the watcher (WATCH_PID) is ended.
watch_start() {  # FILE
  used_mb >"$1"
  touch "$1.on"
  (
    peak=$(cat "$1")
    while [ -e "$1.on" ]; do
      used=$(used_mb)
      if [ "$used" -gt "$peak" ]; then peak=$used; echo "$peak" >"$1"; fi
      sleep 0.5
    done
  ) &
  WATCH_PID=$!
}
# Ends the watcher PID and sets WATCH_PEAK to the peak its FILE holds (with a
# last sample) in GB. Called in the shell that started the watcher; the
# watcher is asked to end, not killed: bash 5.2 may run the run's exit trap
# in a subshell killed while background phases run.
watch_stop() {  # PID FILE
  rm -f "$2.on"
  wait "$1" 2>/dev/null
  local now
  now=$(used_mb)
  WATCH_PEAK=$(awk -v now="$now" '{ p = $1 > now ? $1 : now } END { printf "%.1f", (NR ? p : now) / 1024 }' "$2" 2>/dev/null)
}

max_of() { awk -v a="$1" -v b="$2" 'BEGIN { print (b + 0 > a + 0 ? b : a) }'; }

# The build trees' sizes (MB); the total.
trees_mb() { du -sm build 2>/dev/null | cut -f1; }
trees_report() {
  # One du for all, the template first: the test prefixes' hard links to its
  # Wine modules count once, with the template.
  local dirs=() d
  [ -d build/wineprefix-template ] && dirs+=(build/wineprefix-template/)
  for d in build/*/; do
    [ "$d" = build/wineprefix-template/ ] || dirs+=("$d")
  done
  [ ${#dirs[@]} -gt 0 ] && du -sh "${dirs[@]}" 2>/dev/null | while IFS=$'\t' read -r size d; do
    printf '  %-58s %8s\n' "${d%/}" "$size"
  done
  printf '  %-58s %8s\n' "total" "$(du -sh build 2>/dev/null | cut -f1)"
}
# Once it is built, a test tree's object files go when the trees are past
# the limit: its tests run the programs alone, and the next run builds the
# objects again, from the compiler cache.
prune_objects() {  # DIR
  local total
  total=$(trees_mb)
  { [ -n "$total" ] && [ "$total" -gt "$PRUNE_MB" ] && [ -d "$1" ]; } || return 0
  find "$1" -name '*.o' -type f -delete
  echo "== the build trees reached $total MB: $1's object files removed (now $(trees_mb) MB)"
}

# The flaky tests of the last run, before anything else.
if [ -s "$FLAKY_LIST" ]; then
  echo "== FLAKY in the last run (from $FLAKY_LIST):"
  sed 's/^/  /' "$FLAKY_LIST"
fi

summary() {
  local status=$? t
  # Only the run's own shell sums up (a background phase's subshell may run
  # the exit trap too).
  [ "$BASHPID" = "$$" ] || return "$status"
  bg_wait
  gui_stop
  [ -z "${GUI_WATCH:-}" ] || watch_stop "$GUI_WATCH" "$STATE/gui.peak"
  if [ -n "${RUN_WATCH:-}" ]; then
    watch_stop "$RUN_WATCH" "$STATE/run.peak"
    RUN_PEAK=$(max_of "${PEAK_MAX:-0}" "$WATCH_PEAK")
  fi
  echo
  echo "== phase times and peaks of memory in use (load average at the end: $(cut -d' ' -f1-3 /proc/loadavg))"
  for t in "${TIMES[@]}"; do echo "  $t"; done
  printf '  %-58s %8s s  peak %s GB\n' "total" "$(since "$RUN_START")" "${RUN_PEAK:-?}"
  echo "== build trees"
  trees_report
  if [ -n "${GUI_T0:-}" ]; then
    echo "== probes started again inside Wine: ${#RESTARTS[@]}"
    for t in "${RESTARTS[@]}"; do echo "  RESTART: $t"; done
    echo "== probe waits that ran their whole time-out: ${#WHOLE_WAITS[@]}"
    for t in "${WHOLE_WAITS[@]}"; do echo "  WAITED: $t"; done
  fi
  if dmesg >/dev/null 2>&1; then
    t=$(oom_kills | tail -n +$((OOM_BEFORE + 1)))
    echo "== processes the kernel's out-of-memory killer ended during the run (status 137): $(printf '%s' "$t" | grep -c .)"
    [ -z "$t" ] || printf '%s\n' "$t" | sed 's/^/  OOM: /'
  fi
  mkdir -p "$(dirname "$FLAKY_LIST")"
  : >"$FLAKY_LIST"
  if [ ${#FLAKY[@]} -gt 0 ]; then
    echo "== FLAKY: failed beside the others, passed alone (look at their first outputs; listed in $FLAKY_LIST):"
    for t in "${FLAKY[@]}"; do echo "  FLAKY: $t"; echo "$t" >>"$FLAKY_LIST"; done
    [ ${#FLAKY[@]} -le 2 ] || FAILED+=("more than two flaky tests (${#FLAKY[@]})")
  fi
  rm -rf "$STATE"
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

# Runs and times a phase, watching its peak of memory in use; a failure is
# recorded and returned.
phase() {  # NAME COMMAND...
  local name=$1 t0 status=0 watch peak peakfile
  shift
  echo "== $name"
  t0=$(now)
  # Its own file: phases run beside each other.
  peakfile=$STATE/phase.$BASHPID.peak
  watch_start "$peakfile"
  watch=$WATCH_PID
  "$@" || status=$?
  watch_stop "$watch" "$peakfile"
  peak=$WATCH_PEAK
  PEAK_MAX=$(max_of "${PEAK_MAX:-0}" "$peak")
  TIMES+=("$(printf '%-58s %8s s  peak %s GB%s' "$name" "$(since "$t0")" "$peak" "$([ "$status" -eq 0 ] || echo "   FAILED ($status)")")")
  [ "$status" -eq 0 ] || FAILED+=("$name (exit status $status)")
  return "$status"
}
# Beside the user-interface tests, a build leaves them their share of memory.
build() {
  local keep=
  [ -z "$GUI_RUNNER" ] || keep=$((GUI_JOBS * GUI_MB))
  ZV_MEM_RESERVE_MB=$keep phase "build $1" scripts/build.sh "$1" || exit 1
}

# Runs a build's tests, the longest first; the names of those that failed go
# into the summary. With --again, the failed ones run once more one at a
# time, with no other test phase beside them (once those started beside this
# one have ended: ctests_again): a test that passes then is listed apart, not
# as a failure.
ctests() {  # [--again] DIR CTEST-ARGS...
  local again=0 dir status=0 names
  [ "$1" = --again ] && again=1 && shift
  dir=$1
  shift
  seed_costs "$dir"
  ctest --test-dir "$dir" "$@" || status=$?
  [ "$status" -ne 0 ] || return 0
  names=$(cut -d: -f2- "$dir/Testing/Temporary/LastTestsFailed.log" 2>/dev/null | tr '\n' ' ')
  if [ "$again" -eq 1 ] && [ -n "$names" ]; then
    echo "== failed: $names; they run again one at a time once the other test phases have ended"
    AGAIN+=("$dir")
    return 0
  fi
  [ -z "$names" ] || FAILED+=("$dir: ${names% }")
  return "$status"
}
AGAIN=()
# The failed tests of a tree that ran with --again, once more one at a time.
ctests_again() {  # DIR
  local dir=$1 status=0 names first t
  first=$(cut -d: -f2- "$dir/Testing/Temporary/LastTestsFailed.log" 2>/dev/null | tr '\n' ' ')
  echo "== again, one at a time: $first"
  ctest --test-dir "$dir" --rerun-failed -j 1 --output-on-failure --timeout 600 || status=$?
  names=$(cut -d: -f2- "$dir/Testing/Temporary/LastTestsFailed.log" 2>/dev/null | tr '\n' ' ')
  [ "$status" -ne 0 ] || names=
  for t in $first; do
    case " $names " in *" $t "*) ;; *) FLAKY+=("$dir: $t") ;; esac
  done
  [ -z "$names" ] || FAILED+=("$dir: ${names% }")
  return "$status"
}

# ctest starts the tests it knows to be long first, from its record of the
# last run's times (Testing/Temporary/CTestCostData.txt). A tree without one
# (a fresh clone) starts from tests/longest.txt: "TREE TEST SECONDS" lines,
# the tests that take minutes under a sanitizer or that hold up a phase's end.
seed_costs() {  # DIR
  local costs=$1/Testing/Temporary/CTestCostData.txt seed
  [ ! -s "$costs" ] || return 0
  seed=$(awk -v tree="${1##*/}" '$1 == tree { print $2, 1, $3 }' tests/longest.txt)
  [ -n "$seed" ] || return 0
  mkdir -p "${costs%/*}"
  printf '%s\n' "$seed" >"$costs"
}

# A test phase that runs beside the next builds and phases, from the moment
# its tree is built: its output goes to a file and is printed, with its time
# and failures, once bg_wait has waited for it.
BG=()
bg_phase() {  # NAME COMMAND...
  local n=${#BG[@]}
  echo "== $1: started beside the next phases; its output comes after the last of them"
  (
    TIMES=() FAILED=() FLAKY=() AGAIN=()
    phase "$@" >"$STATE/bg.$n.log" 2>&1
    for v in TIMES FAILED FLAKY AGAIN; do
      declare -n list=$v
      [ ${#list[@]} -eq 0 ] || printf '%s\n' "${list[@]}" >"$STATE/bg.$n.$v"
      unset -n list
    done
    touch "$STATE/bg.$n.done"
  ) &
  # Out of the job table: bash 5.2's command substitutions (the phases' own
  # timing among them) trip over a background job that ends beside them
  # ("wait_for: No record of process") and run the exit trap. bg_wait waits
  # for the phase's mark instead.
  disown "$!"
  BG+=("$n")
}
bg_wait() {
  local n v line
  for ((n = 0; n < ${#BG[@]}; n++)); do
    until [ -e "$STATE/bg.$n.done" ]; do sleep 0.5; done
    cat "$STATE/bg.$n.log"
    for v in TIMES FAILED FLAKY AGAIN; do
      [ -f "$STATE/bg.$n.$v" ] || continue
      declare -n list=$v
      while IFS= read -r line; do list+=("$line"); done <"$STATE/bg.$n.$v"
      unset -n list
    done
  done
  BG=()
}

# ---- the user-interface tests, each on its own display and Wine prefix
# The longest first (minutes each: prevmovie.sh, features.sh, greditnav.sh), so that
# none of them starts late and holds up the end of the run.
GUI_TESTS=(
  "tests/app/features.sh|features user-interface test"
  "tests/app/prevmovie.sh|prevmovie user-interface test"
  "tests/app/greditnav.sh|greditnav user-interface test"
  "tests/app/prepui.sh|prepui user-interface test"
  "tests/app/planartrkview.sh|planartrkview user-interface test"
  "tests/app/preplens.sh|preplens user-interface test"
  "tests/app/perspmesh.sh|perspmesh user-interface test"
  "tests/app/perspnav.sh|perspnav user-interface test"
  "tests/app/mainroad.sh|mainroad user-interface test"
  "tests/app/drawing.sh|drawing user-interface test"
  "tests/app/camgl.sh|camgl user-interface test"
  "tests/app/perstex.sh|perstex user-interface test"
  "tests/app/pershadow.sh|pershadow user-interface test"
  "tests/app/holdtool.sh|holdtool user-interface test"
  "tests/app/notes.sh|notes editor user-interface test"
  "tests/app/finetune.sh|finetune user-interface test"
  "tests/app/persptools.sh|persptools user-interface test"
  "tests/app/persdrag.sh|persdrag user-interface test"
  "tests/app/planarview.sh|camera-view planar tracker user-interface test"
  "tests/app/roto.sh|roto panel user-interface test"
  "tests/app/flex.sh|flex panel user-interface test"
  "tests/app/geohpanel.sh|GeoHTrack panel user-interface test"
  "tests/app/geohmaps.sh|GeoHTrack vertex weight map dialog user-interface test"
  "tests/app/geohramp.sh|GeoH weight ramp and mesh opacity user-interface test"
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
  "tests/app/eaglei.sh|tile view user-interface test"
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
  watch_start "$STATE/gui.peak"
  GUI_WATCH=$WATCH_PID
  rm -rf "$GUI_LOGS"
  mkdir -p "$GUI_LOGS"
  (
    if ! template_prefix >"$GUI_LOGS/template.log" 2>&1; then
      touch "$GUI_LOGS/template.failed"
      exit 1
    fi
    export ZV_WINE_TEMPLATE=$ROOT/build/wineprefix-template
    for ((i = 0; i < n; i++)); do
      # No more than GUI_JOBS at once, and one more only while its share of
      # memory is free (the first always starts).
      while running=$(jobs -rp | wc -l) && { [ "$running" -ge "$GUI_JOBS" ] ||
        { [ "$running" -gt 0 ] && [ "$(free_mb)" -lt "$GUI_MB" ]; }; }; do wait -n; done
      [ ! -e "$GUI_LOGS/stop" ] || break
      (
        script=${GUI_TESTS[i]%%|*}
        t0=$(now)
        st=0
        # A test that hangs (a dialog nobody answers) is ended after the
        # limit; its own exit trap then ends its program, Wine and Xvfb.
        if [ -x "$script" ]; then ZV_PROBE_RESTARTS=$GUI_LOGS/$i.restarts ZV_PROBE_WAITS=$GUI_LOGS/$i.waits ZV_GUI_TIMES=$GUI_LOGS/$i.times ZV_HELPER_CALLS=$GUI_LOGS/$i.calls timeout "$GUI_TEST_LIMIT" "$script" </dev/null >"$GUI_LOGS/$i.log" 2>&1 || st=$?
          [ "$st" -eq 124 ] && echo "ended after the limit of $GUI_TEST_LIMIT s" >>"$GUI_LOGS/$i.log"
        else echo "$script is missing or not executable" >"$GUI_LOGS/$i.log"; st=127; fi
        echo "$st $(since "$t0")" >"$GUI_LOGS/$i.part"
        mv "$GUI_LOGS/$i.part" "$GUI_LOGS/$i.status"
      ) &
    done
    wait
    # When the last of them ended: the other phases may run on after that.
    since "$GUI_T0" >"$GUI_LOGS/span"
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
  echo "$n tests, $GUI_JOBS at a time, started $(since "$GUI_T0") s ago; the last ended $(cat "$GUI_LOGS/span" 2>/dev/null || echo "?") s after their start"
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
  gui_time_report
  for i in "${RERUN[@]}"; do
    script=${GUI_TESTS[i]%%|*}
    name=${GUI_TESTS[i]#*|}
    echo "== again, alone: $name ($script)"
    t0=$(now)
    status=0
    ZV_PROBE_RESTARTS=$GUI_LOGS/$i.again.restarts ZV_PROBE_WAITS=$GUI_LOGS/$i.again.waits timeout "$GUI_TEST_LIMIT" "$script" </dev/null >"$GUI_LOGS/$i.again.log" 2>&1 || status=$?
    cat "$GUI_LOGS/$i.again.log"
    echo "($(since "$t0") s, exit status $status)"
    if [ "$status" -ne 0 ]; then
      FAILED+=("$name ($script, exit status $status, alone too; its outputs: build/gui-logs/$i.log and $i.again.log)")
      fail=1
    else
      FLAKY+=("$name ($script): its first output: build/gui-logs/$i.log")
    fi
  done
  probe_restarts
  return "$fail"
}
RERUN=()
RESTARTS=()
WHOLE_WAITS=()

# Where the user-interface tests' time went: their seconds in all, the shares
# of their frames (display, prefix copy, desktop), program starts (to the main
# window) and clean-ups (guitest.sh writes those), the longest tests, and the
# probe calls taken by the probes' servers or started in Wine of their own
# (tests/support/helperrun.sh writes those).
gui_time_report() {
  local i secs status
  for ((i = 0; i < ${#GUI_TESTS[@]}; i++)); do
    read -r status secs <"$GUI_LOGS/$i.status" 2>/dev/null || continue
    echo "test $secs ${GUI_TESTS[i]%%|*}"
    [ -f "$GUI_LOGS/$i.times" ] && cat "$GUI_LOGS/$i.times"
  done | awk -v jobs="$GUI_JOBS" '
    $1 == "test" { all += $2; n++; name[n] = $3; secs[n] = $2; next }
    { sum[$1] += $2; count[$1]++ }
    END {
      if (!n) exit
      rest = all - sum["frame"] - sum["start"] - sum["cleanup"]
      printf "== where the user-interface tests'"'"' time went: %d tests, %.0f s in all (%.0f s at %d at a time)\n", n, all, all / jobs, jobs
      printf "  frames (display, prefix copy, desktop) %.0f s (%.0f %%), program starts to the main window %.0f s in %d starts (%.0f %%), clean-ups %.0f s (%.0f %%), the tests'"'"' own steps %.0f s (%.0f %%)\n",
        sum["frame"], 100 * sum["frame"] / all, sum["start"], count["start"], 100 * sum["start"] / all,
        sum["cleanup"], 100 * sum["cleanup"] / all, rest, 100 * rest / all
      printf "  longest:"
      for (k = 0; k < 5; k++) {
        best = 0
        for (j = 1; j <= n; j++) if (!(j in shown) && (!best || secs[j] > secs[best])) best = j
        if (!best) break
        shown[best] = 1
        printf "%s %s (%.0f s)", (k ? "," : ""), name[best], secs[best]
      }
      printf "\n"
    }'
  cat "$GUI_LOGS"/*.calls 2>/dev/null | awk '
    { n[$1]++ }
    END { if (NR) printf "  probe calls: %d taken by the probes'"'"' servers, %d by a Wine start of their own\n", n["served"], n["started"] }'
}

# The probes started again inside Wine (tests/support/helperrun.sh and
# zv_probe_again write each to the test's file), and the probes' waits that
# ran their whole time-out (tests/app/probeidle.h), for the summary.
probe_restarts() {
  local i run line
  for ((i = 0; i < ${#GUI_TESTS[@]}; i++)); do
    for run in "" .again; do
      if [ -s "$GUI_LOGS/$i$run.restarts" ]; then
        while IFS= read -r line; do
          RESTARTS+=("${GUI_TESTS[i]%%|*}${run:+ (run again alone)}: $line")
        done <"$GUI_LOGS/$i$run.restarts"
      fi
      if [ -s "$GUI_LOGS/$i$run.waits" ]; then
        while IFS= read -r line; do
          WHOLE_WAITS+=("${GUI_TESTS[i]%%|*}${run:+ (run again alone)}: $line")
        done <"$GUI_LOGS/$i$run.waits"
      fi
    done
  done
}

watch_start "$STATE/run.peak"
RUN_WATCH=$WATCH_PID
phase install scripts/install-deps.sh || exit 1
build native
build gui
gui_start
# Each tree's tests start as soon as it is built, beside the next builds; the
# thread sanitizer's first, as its longest tests take minutes.
build tsan
prune_objects build/tsan
bg_phase "thread sanitizer: $TSAN_NAMES" tsan_tests
build asan
prune_objects build/asan
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  bg_phase "address and undefined-behaviour sanitizer: parsers, threads, solve" \
  ctests build/asan -L "$ASAN_LABELS" -j "$JOBS" --output-on-failure --timeout 600
build fuzz
prune_objects build/fuzz
# Regressions only: each target's seeds and kept inputs, the same every run
# (scripts/fuzz.sh searches for new ones).
if [ -f build/fuzz/CTestTestfile.cmake ]; then
  bg_phase "fuzz targets: seeds and kept inputs" ctests build/fuzz -L fuzz -j "$JOBS" --output-on-failure --timeout 600
fi

phase "native tests" ctests --again build/native -j "$JOBS" --output-on-failure --timeout 300
bg_wait
for t in "${AGAIN[@]}"; do phase "$t: the failed tests again, one at a time" ctests_again "$t"; done

# The wait for the user-interface tests after the phases above, then their
# whole time from their start beside those phases.
phase "user-interface tests, after the other phases" gui_tests
watch_stop "$GUI_WATCH" "$STATE/gui.peak"
TIMES+=("$(printf '%-58s %8s s  peak %s GB' "user-interface tests, from their start to the last one's end" \
  "$(cat "$GUI_LOGS/span" 2>/dev/null || echo '?')" "$WATCH_PEAK")")
GUI_WATCH=
