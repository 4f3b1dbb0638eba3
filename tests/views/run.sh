#!/usr/bin/env bash
# The camera view overlays' test host run: its own Xvfb and Wine prefix, every case of
# zvcamhost.exe (memory bitmaps), then the screenshot cases at
# normal and high DPI, compared by tests/controls/checkpixels.py; ends Wine
# and Xvfb by their own ids.
#   tests/views/run.sh [CASE...]
# ZV_CONTROLS_DISPLAY picks the X display (default: the first free of :275-:278);
# ZV_CONTROLS_KEEP=folder keeps the screenshots and expectations.
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
BUILD=${ZV_GUI_BUILD:-$ROOT/build/gui}
source "$ROOT/tests/support/hostrun.sh"
zv_host_run camhost "$BUILD/tests/views/zvcamhost.exe" "${ZV_CONTROLS_PREFIX:-$ROOT/build/wineprefix-camhost}" ":275 :276 :277 :278" "$@"
