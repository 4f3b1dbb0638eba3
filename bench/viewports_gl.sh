#!/usr/bin/env bash
# Frames per second of the views' OpenGL layer (framebuffer, read-back, copy
# into a child window) beside a top-level OpenGL window swapping its own
# buffers on the same Mesa, at 300 x 300 and 1920 x 1080, under Xvfb and Wine.
#   bench/viewports_gl.sh [ROUNDS]   (default 5; build with scripts/build.sh gui)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BENCH=${ZV_GUI_BUILD:-$ROOT/build/gui}/bench/zvvpbench.exe
[ -x "$BENCH" ] || { echo "viewports_gl: $BENCH is missing (run scripts/build.sh gui)" >&2; exit 1; }
source "$ROOT/tests/support/guitest.sh"
zv_gui_begin viewports_gl "$ROOT/build/wineprefix-bench" ":85 :86 :87 :88" 2048x1280
"$BENCH" "${1:-5}" 9>&-
