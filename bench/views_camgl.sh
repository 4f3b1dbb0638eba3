#!/usr/bin/env bash
# Painted frames per second of the camera view with OpenGL and with GDI under
# Wine and Xvfb (Mesa): a cached 10-frame 1920 x 1080 PNG shot with 2000
# trackers (tests/app/zvcamgl.cpp: half done, every seventh selected) in a
# floating view of 1280 x 720 client pixels, repainted at once (WM_REFRESH).
# Runs alternate between the two painters (the option switched and the view
# opened again each time); prints each run, then the minimum and median of
# OpenGL over GDI and of the OpenGL frames per second, and the image texture's
# uploads in a run's OpenGL paints (1: the cached frame goes up once).
# Both painters run in the one program, so they share the pane, the shot, the
# trackers and Mesa's settings (LP_NUM_THREADS: llvmpipe's rasteriser threads,
# one per processor when unset; printed with each result).
# Goal: OpenGL at least GDI and at least 24 frames per second.
#   bench/views_camgl.sh [RUNS]    (default 5; ZV_GUI_BUILD, LP_NUM_THREADS)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-camglbench
RUNS=${1:-5}
PAINTS=120
FRAMES=10
zv_gui_need views_camgl "$PROGRAM" "$PROBE" "$DLG" "$ENGINE/engine/libzvengine.so" ffmpeg
zv_gui_begin views_camgl "$PREFIX" ":305 :306 :307 :308" 1920x1080
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_TEST_DOORS=1
probe() { "$PROBE" "$@" 9>&-; }
dlg() { "$DLG" "$@" 9>&-; }

zv_engine_tool zvprefs
zv_engine_tool zvcamgl
mkdir -p "$ZENTROVUE_USER_FOLDER" "$TMP/plates"
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 only1CamPer=1 oglcam=0 9>&- >/dev/null
# A shot with detail everywhere: ffmpeg's test pattern.
ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=1920x1080:rate=24" -frames:v $FRAMES \
  -start_number 1 "$TMP/plates/bench.%04d.png" 9>&-

zv_program_open "*"
zv_new_scene_on "$TMP/plates/bench.0001.png" $FRAMES "$TMP/base.zvj"
zv_gui_close_program
"$TMP/zvcamgl" many "$TMP/base.zvj" "$TMP/many.zvj" 2000 9>&- || zv_fail "cannot add the trackers"
zv_program_open "many*" "$TMP/many.zvj"

ask() { probe ask CamVu "Camera View" - "$@"; }
# Opens the floating view at 1280 x 720 client pixels in the painter asked for.
open_view() {  # 0 GDI | 1 OpenGL
  zv_command IDM_WINDOW_FLOATCAM
  zv_wait_output "a floating view" 1 probe count CamVu "Camera View"
  local cw ch
  probe resize CamVu "Camera View" 800 400 >/dev/null 2>&1 || true
  zv_settle
  read -r _ _ cw ch < <(probe child CamVu "Camera View" -)
  probe resize CamVu "Camera View" $((800 + 1280 - cw)) $((400 + 720 - ch)) >/dev/null 2>&1 || true
  zv_settle
  read -r _ _ cw ch < <(probe child CamVu "Camera View" -)
  [ "$cw" = 1280 ] && [ "$ch" = 720 ] || zv_fail "the view's client is ${cw}x$ch, not 1280x720"
  local got
  got=$(ask ZvCamViewGL 0)
  [ "$got" = "$1" ] || zv_fail "the view does not paint with the painter asked for ($1, got $got)"
}
close_view() {
  zv_command IDM_WINDOW_FLOATCAM
  zv_wait_output "the floating view closed" 0 probe count CamVu "Camera View"
}
GL=0
painter() {  # 0 | 1: switches the option when it differs
  [ "$GL" = "$1" ] && return 0
  zv_command IDM_VIEW_OGLCAM
  GL=$1
}
FPS= UPLOADS=
fps_of() {  # 0 | 1 -> FPS (not in a subshell: the painter state stays)
  painter "$1"
  open_view "$1"
  probe repaint CamVu "Camera View" - 10 >/dev/null  # the frame into the cache
  read -r _ FPS < <(probe repaint CamVu "Camera View" - $PAINTS)
  # The unchanged frame goes up once: later paints draw the kept texture.
  [ "$1" = 1 ] && UPLOADS=$(ask ZvCamViewUploads 0)
  close_view
}
echo "view: 1280x720 client, a cached 1920x1080 frame, 2000 trackers; llvmpipe threads: ${LP_NUM_THREADS:-$(nproc) (unset)} (load average $(cut -d" " -f1 /proc/loadavg))"

gl=() gdi=() ratio=()
for r in $(seq "$RUNS"); do
  if [ $((r % 2)) = 1 ]; then
    fps_of 1; a=$FPS; fps_of 0; b=$FPS
  else
    fps_of 0; b=$FPS; fps_of 1; a=$FPS
  fi
  gl+=("$a") gdi+=("$b")
  ratio+=("$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.4f", a / b }')")
  echo "run $r: OpenGL ${a}/s, GDI ${b}/s, OpenGL/GDI ${ratio[-1]}, image uploads $UPLOADS in $((PAINTS + 10)) OpenGL paints (load average $(cut -d" " -f1 /proc/loadavg))"
done
median() { sort -g | awk '{ v[NR] = $1 } END { printf "min %.4g, median %.4g over %d runs", v[1], (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2), NR }'; }
echo "OpenGL/GDI: $(printf '%s\n' "${ratio[@]}" | median) (goal: at least 1)"
echo "OpenGL repaints per second: $(printf '%s\n' "${gl[@]}" | median) (goal: at least 24)"
echo "GDI repaints per second: $(printf '%s\n' "${gdi[@]}" | median)"
zv_gui_close_program
