#!/usr/bin/env bash
# Supervised tracking of 500 pattern trackers over generated 1920 x 1080
# frames on one worker, beside OpenCV's pyramidal LK (21 x 21 window, one
# thread) and matchTemplate (one worker) on the same frames and points, in one
# process per round: microseconds per tracker-frame of each and our ratio to
# LK and to matchTemplate, min and median over the rounds, with the load.
#   bench/tracking_vs_peers.sh [build folder] [rounds]   (default build/native, 3)
# ZV_TASKS_FRAMES and ZV_TASKS_WIDTH shrink the sequence.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build/native}
BIN=$BUILD/bench/bench_tracking_tasks
[ -x "$BIN" ] || { echo "no bench_tracking_tasks under $BUILD" >&2; exit 1; }
ROUNDS=${2:-3}
read -r load1 _ < /proc/loadavg
outs=()
for ((r = 0; r < ROUNDS; ++r)); do
  outs+=("$("$BIN" --benchmark_filter='BM_TrackTrackers/[14]/1/|BM_CvPyrLK/21/1/|BM_CvMatchTemplate/1/' \
    --benchmark_format=csv 2>/dev/null)")
done
read -r load2 _ < /proc/loadavg
printf '%s\n' "${outs[@]}" | python3 -c '
import csv, statistics, sys
l1, l2 = float(sys.argv[1]), float(sys.argv[2])
col = rms = lost = None
rounds = []
for r in csv.reader(sys.stdin):
    if r and r[0] == "name":
        col, rms, lost = r.index("us/tf"), r.index("rms_px"), r.index("lost")
        rounds.append({})
    elif r and r[0].startswith("BM_"):
        parts = r[0].split("/")
        key = "LK 21" if parts[0] == "BM_CvPyrLK" else "matchTemplate" if parts[0] == "BM_CvMatchTemplate" else \
            "ours k %s%s" % (parts[1], ", light-invariant" if parts[3] == "1" else "")
        rounds[-1][key] = (float(r[col]), float(r[rms]), float(r[lost]))
full = [t for t in rounds if "LK 21" in t and "matchTemplate" in t]
print("| tracker | us/tf median | rms px | lost | / LK min | / LK median | / matchTemplate min | / matchTemplate median |")
print("|---|---|---|---|---|---|---|---|")
for k in [k for k in full[0] if k.startswith("ours")] + ["LK 21", "matchTemplate"]:
    us = [t[k][0] for t in full]
    lk = [t[k][0] / t["LK 21"][0] for t in full]
    mt = [t[k][0] / t["matchTemplate"][0] for t in full]
    print("| %s | %.1f | %.3f | %d | %.2f | %.2f | %.2f | %.2f |" % (k, statistics.median(us), full[-1][k][1],
          full[-1][k][2], min(lk), statistics.median(lk), min(mt), statistics.median(mt)))
print("%d round(s); load average %.2f at start, %.2f at end%s" % (len(full), l1, l2,
      " (under load: not evidence)" if max(l1, l2) > 1 else ""))
' "$load1" "$load2"
