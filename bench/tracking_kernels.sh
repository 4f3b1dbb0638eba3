#!/usr/bin/env bash
# One tracker-frame at the defaults (pattern 15 x 15, 60 x 60 window, high-res
# factor 4, light-invariant on) against OpenCV's matchTemplate on the same
# window and calcOpticalFlowPyrLK per point, one thread. Ours and the peers
# run in turn, ROUNDS times, so that a change of load falls on both; prints
# every round's ratios, their minimum and median, and the load average.
#   bench/tracking_kernels.sh [build folder] [rounds]   (default build/native, 5)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build/native}
ROUNDS=${2:-5}
BIN=$BUILD/bench/bench_tracking_kernels
[ -x "$BIN" ] || BIN=$BUILD/bench_tracking_kernels
[ -x "$BIN" ] || { echo "no bench_tracking_kernels under $BUILD" >&2; exit 1; }
one() {  # FILTER: microseconds per iteration (real time)
  "$BIN" --benchmark_filter="$1" --benchmark_min_time=0.3 --benchmark_format=csv 2>/dev/null |
    python3 -c '
import csv, sys
rows = [r for r in csv.reader(sys.stdin) if r and r[0].startswith("BM_")]
r = rows[0]
t, unit = float(r[2]), r[4]
print(t * {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}[unit])'
}
read -r load1 _ < /proc/loadavg
echo "load average at start: $load1 ($(nproc) processors)"
ours=() mt=() lk=()
for ((i = 1; i <= ROUNDS; i++)); do
  a=$(one 'BM_TrackTrkFrame/0/4/1$')
  b=$(one 'BM_CvMatchTemplate$')
  c=$(one 'BM_CvLKPoint$')
  ours+=("$a") mt+=("$b") lk+=("$c")
  printf 'round %d: ours %.1f us, matchTemplate %.1f us, LK %.1f us\n' "$i" "$a" "$b" "$c"
done
read -r load2 _ < /proc/loadavg
python3 - "${ours[*]}" "${mt[*]}" "${lk[*]}" "$load1" "$load2" <<'PY'
import statistics, sys
o, m, l = ([float(v) for v in a.split()] for a in sys.argv[1:4])
rm = [a / b for a, b in zip(o, m)]
rl = [a / b for a, b in zip(o, l)]
print("ours / matchTemplate: min %.2f, median %.2f" % (min(rm), statistics.median(rm)))
print("ours / LK:            min %.2f, median %.2f" % (min(rl), statistics.median(rl)))
print("ours min %.1f us, median %.1f us" % (min(o), statistics.median(o)))
print("load average %s at start, %s at end%s" % (sys.argv[4], sys.argv[5],
      " (under load: not evidence)" if max(float(sys.argv[4]), float(sys.argv[5])) > 1 else ""))
PY
