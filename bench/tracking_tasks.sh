#!/usr/bin/env bash
# Tracking a shot on a private pool of 1 and of 16 workers (factor 4,
# light-invariant matching on and off): tracker-frames per second of each and
# the 16 / 1 speed-up, with the load average.
#   bench/tracking_tasks.sh [build folder]   (default build/native)
# ZV_TASKS_FRAMES and ZV_TASKS_WIDTH shrink the sequence.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build/native}
BIN=$BUILD/bench/bench_tracking_tasks
[ -x "$BIN" ] || BIN=$BUILD/bench_tracking_tasks
[ -x "$BIN" ] || { echo "no bench_tracking_tasks under $BUILD" >&2; exit 1; }
read -r load1 _ < /proc/loadavg
echo "load average at start: $load1 ($(nproc) processors)"
out=$("$BIN" --benchmark_filter='BM_TrackTrackers/4/' --benchmark_format=csv 2>/dev/null)
read -r load2 _ < /proc/loadavg
python3 - "$load1" "$load2" <<PY
import csv, io, sys
rows = list(csv.reader(io.StringIO("""$out""")))
head = next(r for r in rows if r and r[0] == "name")
col = head.index('"tf/s"') if '"tf/s"' in head else head.index("tf/s")
rms = head.index("rms_px")
tf = {}
for r in rows:
    if r and r[0].startswith("BM_TrackTrackers/4/"):
        _, _, w, li = r[0].split("/")[:4]
        tf[(int(w), int(li))] = (float(r[col]), float(r[rms]))
for li in (0, 1):
    if (1, li) in tf and (16, li) in tf:
        (a, ra), (b, rb) = tf[(1, li)], tf[(16, li)]
        print("light-invariant %s: 1 worker %.0f tf/s (rms %.3f px), 16 workers %.0f tf/s (rms %.3f px): "
              "16 / 1 = %.2fx" % ("on " if li else "off", a, ra, b, rb, b / a))
l1, l2 = float(sys.argv[1]), float(sys.argv[2])
print("load average %.2f at start, %.2f at end%s" % (l1, l2, " (under load: not evidence)" if max(l1, l2) > 1 else ""))
PY
