#!/usr/bin/env bash
# Planar tracking over the generated 300-frame sequences: every condition's table
# (bench_planar_sequences), two conditions at a time, printed as one markdown page.
#   bench/planar_sequences.sh <data folder> [details] [autokeys] [frames] [build folder]
# details: digits of 0 Low 1 Medium 2 High, or e (every type at High and
# "3D Perspective" at every detail; default 012); autokeys: 0, 10 or b (default b).
# The data folder must be on disk (a condition's frames take about 3.7 GB); each
# condition's frames are removed when its table is made.
# ZV_PLNSEQ_CONDITIONS: the conditions (default: clean noise1 noise3 blur gain occluder;
# +fixed after one holds the field of view at 45 degrees, +camfov gives the camera the
# true one as solved, e.g. clean+fixed+camfov);
# ZV_PLNSEQ_TYPES: the motion types by their flags (e.g. 1,17,33; default all);
# ZV_PLNSEQ_JOBS: conditions at once (default 2); ZV_PLNSEQ_THREADS: each one's
# pool (default 3).
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -ge 1 ] || { sed -n 2,14p "$0" >&2; exit 2; }
DATA=$1 DETAILS=${2:-012} AUTOKEYS=${3:-b} FRAMES=${4:-300} BUILD=${5:-build/native}
BIN=$BUILD/bench/bench_planar_sequences
[ -x "$BIN" ] || { echo "no bench_planar_sequences under $BUILD" >&2; exit 1; }
CONDITIONS=${ZV_PLNSEQ_CONDITIONS:-clean noise1 noise3 blur gain occluder}
JOBS=${ZV_PLNSEQ_JOBS:-2} THREADS=${ZV_PLNSEQ_THREADS:-3}
mkdir -p "$DATA"
read -r load1 _ < /proc/loadavg
start=$(date +%s)
echo "load average at start: $load1 ($(nproc) processors); $FRAMES frames, details $DETAILS, automatic keys $AUTOKEYS, $JOBS condition(s) at once on $THREADS thread(s) each"
echo
pids=()
for c in $CONDITIONS; do
  while [ "$(jobs -rp | wc -l)" -ge "$JOBS" ]; do wait -n || true; done
  "$BIN" "$c" "$FRAMES" "$DETAILS" "$AUTOKEYS" "$THREADS" "$DATA/$c" >"$DATA/$c.md" 2>"$DATA/$c.log" &
  pids+=($!)
done
status=0
for p in "${pids[@]}"; do wait "$p" || status=1; done
read -r load2 _ < /proc/loadavg
for c in $CONDITIONS; do
  if [ -s "$DATA/$c.md" ]; then cat "$DATA/$c.md"
  else echo "### $c: no table (see $DATA/$c.log)"; echo; fi
done
echo "load average at end: $load2; $(( ($(date +%s) - start) / 60 )) min in all"
exit $status
