#!/usr/bin/env bash
# GUI test host run: starts its own Xvfb and Wine prefix, runs every case of
# zvctlhost.exe (real mouse and keyboard input), then the screenshot cases at
# normal and high DPI, whose screens are taken with `import` and compared by
# checkpixels.py; ends Wine and Xvfb by their own ids.
#   tests/controls/run.sh [CASE...]
# ZV_CONTROLS_DISPLAY picks the X display (default: the first free of :91-:94);
# ZV_CONTROLS_KEEP=folder keeps the screenshots and expectations.
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
BUILD=${ZV_GUI_BUILD:-$ROOT/build/gui}
source "$ROOT/tests/support/hostrun.sh"
zv_host_run controls "$BUILD/tests/controls/zvctlhost.exe" "${ZV_CONTROLS_PREFIX:-$ROOT/build/wineprefix-controls}" ":91 :92 :93 :94" "$@"
