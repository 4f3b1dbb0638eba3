#!/usr/bin/env bash
# Painted frames per second of the camera view under Wine and Xvfb: a cached
# 24-frame 1920 x 1080 PNG shot in a floating view of 1280 x 720 client pixels,
# repainted at once (WM_REFRESH), and stepped through frame by frame, beside the shot's 24 fps and beside cv::resize (nearest) plus
# cv::cvtColor on the same frames (bench_viewmodel_display). Runs alternate;
# prints each run, then the minimum and median of ours over the peer.
#   bench/views_display.sh [RUNS]    (default 5; ZV_GUI_BUILD, ZV_NATIVE_BUILD)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=${ZV_GUI_BUILD:-$ROOT/build/gui}
NATIVE=${ZV_NATIVE_BUILD:-$ROOT/build/native}
PROGRAM=$BUILD/app/zentrovue.exe
PROBE=$BUILD/tests/app/zvprobe.exe
DLG=$BUILD/tests/app/zvdlgprobe.exe
PEER=$NATIVE/bench/bench_viewmodel_display
PREFIX=$ROOT/build/wineprefix-viewsbench
RUNS=${1:-5}
FRAMES=24
PAINTS=48  # per frame step run: two passes over the shot

for f in "$PROGRAM" "$PROBE" "$DLG" "$PEER"; do
  [ -x "$f" ] || { echo "views_display: $f is missing (build native and gui)" >&2; exit 1; }
done

source "$ROOT/tests/support/guitest.sh"
zv_gui_begin views_display "$PREFIX" ":271 :272 :273 :274" 1920x1080
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_TEST_DOORS=1
DOS_TMP="Z:${TMP//\//\\}"
ANY="*"
fail() { echo "views_display: $*" >&2; exit 1; }
probe() { "$PROBE" "$@" 9>&-; }
dlg() { "$DLG" "$@" 9>&-; }
command() { probe command Zentrovue "$ANY" "$(zv_cmd "$1")" || fail "cannot send $1"; }

ENGINE=${ZV_ENGINE_DIR:-$(sed -n 's/^ZV_ENGINE_DIR:PATH=//p' "$BUILD/CMakeCache.txt")}
g++ -std=c++20 -I"$ROOT/engine" "$ROOT/tests/app/zvprefs.cpp" -L"$ENGINE/engine" -lzvengine \
  -Wl,-rpath,"$ENGINE/engine" -o "$TMP/zvprefs" 9>&- || fail "cannot build the preference helper"
mkdir -p "$ZENTROVUE_USER_FOLDER" "$TMP/plates"
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 only1CamPer=0 9>&- >/dev/null

# A shot with detail everywhere: ffmpeg's test pattern, 24 frames.
ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=1920x1080:rate=24" -frames:v $FRAMES \
  -start_number 1 "$TMP/plates/bench.%04d.png" 9>&-
LIST=$(ls "$TMP"/plates/bench.*.png | tr '\n' ' ')

"$PROGRAM" 9>&- >"$TMP/program.log" 2>&1 &
PROGRAM_PID=$!
probe language - - 1 "$ZV_GUI_TIMEOUT" >/dev/null || fail "no language dialog"
probe find Zentrovue "$ANY" "$ZV_GUI_TIMEOUT" >/dev/null || fail "no main window"
zv_settle
command IDM_SHOT_ADDSHOT
probe filename "Select Image File" "$DOS_TMP\\plates\\bench.0001.png" "$ZV_GUI_TIMEOUT" || fail "no file dialog"
SIMPLE="$TMP/plates/bench.0001.png Simplified Settings ($FRAMES Frames)"
dlg wait "$SIMPLE" "$ZV_GUI_TIMEOUT" || fail "no shot dialog"
dlg notify "$SIMPLE" 1 0
dlg gone "$SIMPLE" "$ZV_GUI_TIMEOUT" || fail "the shot dialog stays"
zv_settle
command IDM_WINDOW_FLOATCAM
zv_wait_output "a floating view" 1 probe count CamVu "Camera View"
# The window's frame around a 1280 x 720 client.
read -r _ _ cw ch < <(probe child CamVu "Camera View" -)
probe resize CamVu "Camera View" 800 400 >/dev/null 2>&1 || true
read -r _ _ cw ch < <(probe child CamVu "Camera View" -)
probe resize CamVu "Camera View" $((800 + 1280 - cw)) $((400 + 720 - ch)) >/dev/null 2>&1 || true
zv_settle
read -r _ _ cw ch < <(probe child CamVu "Camera View" -)
[ "$cw" = 1280 ] && [ "$ch" = 720 ] || fail "the view's client is ${cw}x$ch, not 1280x720"

# Frame steps as the play bar's ">" makes them (the time bar and every view
# redrawn): prints the steps per second over the shot.
step_run() {
  command IDM_VIEW_REWIND
  zv_settle
  probe commands Zentrovue "$ANY" "$(zv_cmd CMD_FORWARD1)" $((FRAMES - 1)) | awk '{ print $2 }'
}
# Every frame into the cache first.
step_run >/dev/null
echo "view: 1280x720 client, $FRAMES frames of 1920x1080 cached (load average $(cut -d" " -f1 /proc/loadavg))"

ours=() peer=() ratio=()
for r in $(seq "$RUNS"); do
  read -r _ fps < <(probe repaint CamVu "Camera View" - 240)
  steps=$(step_run)
  p=$(ZV_DISPLAY_FRAMES="$LIST" "$PEER" --benchmark_min_time=0.5 2>/dev/null |
    sed -n 's/.*items_per_second=\([0-9.]*\)\([kM]*\)\/s.*/\1 \2/p' | awk '{ m = $2 == "k" ? 1e3 : ($2 == "M" ? 1e6 : 1); print $1 * m }')
  ours+=("$fps") peer+=("$p")
  ratio+=("$(awk -v a="$fps" -v b="$p" 'BEGIN { printf "%.4f", a / b }')")
  echo "run $r: repaints ${fps}/s, frame steps ${steps}/s (with the time bar), peer ${p}/s, ours/peer ${ratio[-1]}"
done
printf '%s\n' "${ratio[@]}" | sort -g | awk '{ v[NR] = $1 } END {
  printf "ours/peer: min %.4f, median %.4f over %d runs\n", v[1], (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2), NR }'
printf '%s\n' "${ours[@]}" | sort -g | awk '{ v[NR] = $1 } END {
  m = (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2);
  printf "repaints per second: min %.1f, median %.1f; the shot plays at 24 (goal: at least 24)\n", v[1], m }'
probe close Zentrovue "$ANY"
dlg box Zentrovue "$ZV_GUI_TIMEOUT" no >/dev/null || true
zv_wait_gone "$PROGRAM_PID" "the program to end"
PROGRAM_PID=
