#!/usr/bin/env bash
# Tracking a shot on a private pool of 1 and of 16 workers (factor 4,
# light-invariant matching on and off): tracker-frames per second of each and
# the 16 / 1 speed-up, with the load average.
#   bench/tracking_tasks.sh [build folder] [rounds]   (default build/native, 1)
# Each round runs both worker counts; the ratio's min and median are over the rounds.
# ZV_TASKS_FRAMES and ZV_TASKS_WIDTH shrink the sequence.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build/native}
BIN=$BUILD/bench/bench_tracking_tasks
[ -x "$BIN" ] || BIN=$BUILD/bench_tracking_tasks
[ -x "$BIN" ] || { echo "no bench_tracking_tasks under $BUILD" >&2; exit 1; }
ROUNDS=${2:-1}
read -r load1 _ < /proc/loadavg
echo "load average at start: $load1 ($(nproc) processors), $ROUNDS round(s)"
outs=()
for ((r = 0; r < ROUNDS; ++r)); do
  outs+=("$("$BIN" --benchmark_filter='BM_TrackTrackers/4/' --benchmark_format=csv 2>/dev/null)")
done
read -r load2 _ < /proc/loadavg
printf '%s\n' "${outs[@]}" | python3 -c '
import csv, statistics, sys
l1, l2, rounds = float(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3])
col = rms = None
runs = []  # per round: {(workers, li): (tf/s, rms)}
for r in csv.reader(sys.stdin):
    if r and r[0] == "name":
        col, rms = r.index("tf/s"), r.index("rms_px")
    elif r and r[0].startswith("BM_TrackTrackers/4/"):
        _, _, w, li = r[0].split("/")[:4]
        key = (int(w), int(li))
        if not runs or key in runs[-1]: runs.append({})
        runs[-1][key] = (float(r[col]), float(r[rms]))
for li in (0, 1):
    got = [(t[(1, li)], t[(16, li)]) for t in runs if (1, li) in t and (16, li) in t]
    if not got: continue
    for (a, ra), (b, rb) in got:
        print("light-invariant %s: 1 worker %.0f tf/s (rms %.3f px), 16 workers %.0f tf/s (rms %.3f px): "
              "16 / 1 = %.2fx" % ("on " if li else "off", a, ra, b, rb, b / a))
    ratios = [b[0] / a[0] for a, b in got]
    print("light-invariant %s: 16 / 1 min %.2fx, median %.2fx over %d round(s) (goal 8x)"
          % ("on " if li else "off", min(ratios), statistics.median(ratios), len(ratios)))
print("load average %.2f at start, %.2f at end%s" % (l1, l2, " (under load: not evidence)" if max(l1, l2) > 1 else ""))
' "$load1" "$load2" "$ROUNDS"
