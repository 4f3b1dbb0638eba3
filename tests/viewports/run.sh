#!/usr/bin/env bash
# The OpenGL layer's test host run: its own Xvfb and Wine prefix, every case of
# zvvphost.exe (real mouse input, read-backs), then the screenshot cases at
# normal and high DPI, compared by tests/controls/checkpixels.py; ends Wine
# and Xvfb by their own ids.
#   tests/viewports/run.sh [CASE...]
# ZV_CONTROLS_DISPLAY picks the X display (default: the first free of :95-:98);
# ZV_CONTROLS_KEEP=folder keeps the screenshots and expectations.
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
BUILD=${ZV_GUI_BUILD:-$ROOT/build/gui}
source "$ROOT/tests/support/hostrun.sh"
zv_host_run viewports "$BUILD/tests/viewports/zvvphost.exe" "${ZV_CONTROLS_PREFIX:-$ROOT/build/wineprefix-viewports}" ":95 :96 :97 :98" "$@"
