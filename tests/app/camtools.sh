#!/usr/bin/env bash
# The camera view's movable toolbars in the program under its own Xvfb and
# Wine prefix, with a description of two bars in the user folder, driven with
# the real mouse (xdotool):
#   The bars are drawn at their places (handle, button and background colours
#   at known pixels); dragging a bar by its handle moves it; a double click on
#   the handle turns it vertical; the close box hides it.
# Leaves no process behind.
#   tests/app/camtools.sh     (ZV_CAMTOOLS_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
BUILD=${ZV_GUI_BUILD:-$ROOT/build/gui}
PROGRAM=$BUILD/app/zentrovue.exe
PROBE=$BUILD/tests/app/zvprobe.exe
PANELS=$BUILD/tests/app/zvpanels.exe
PREFIX=$ROOT/build/wineprefix-camtools
START_TIMEOUT=${ZV_GUI_TIMEOUT:-60}

for f in "$PROGRAM" "$PROBE" "$PANELS"; do
  [ -x "$f" ] || { echo "camtools: $f is missing (run scripts/build.sh)" >&2; exit 1; }
done
for c in xdotool convert import python3; do
  command -v "$c" >/dev/null || { echo "camtools: $c is missing" >&2; exit 1; }
done

source "$ROOT/tests/support/guitest.sh"
zv_gui_begin camtools "$PREFIX" "${ZV_CAMTOOLS_DISPLAYS:-:271 :272 :273 :274}"
export ZENTROVUE_USER_FOLDER=$TMP/user
ANY="*"

fail() {
  import -window root "$TMP/failed.png" 2>/dev/null && cp "$TMP/failed.png" "$ROOT/build/camtools-failed.png"
  echo "camtools: $* (screen kept in build/camtools-failed.png)" >&2
  exit 1
}
probe() { "$PROBE" "$@" 9>&-; }

mkdir -p "$ZENTROVUE_USER_FOLDER"
# The user's own description: read before the factory file beside the program.
cat >"$ZENTROVUE_USER_FOLDER/camtool14.xml" <<'EOF'
<CameraViewToolbars nominal="400,300">
  <Toolbar name="View" stacked="0" text="1" visible="1" location="20,20">
    <Text name="Fill" id="IDM_VIEW_FILLWIN" tip="Fill"/>
    <Text name="Gamma" id="IDM_CAM_GAMMA" tip="Gamma"/>
  </Toolbar>
  <Toolbar name="Display" stacked="1" text="1" visible="1" location="20,100">
    <Text name="Trails" id="IDM_VIEW_TRAILS" tip="Trails"/>
  </Toolbar>
</CameraViewToolbars>
EOF

# Colours of the GDI drawing (RRGGBB): handle, even button.
HANDLE=646464
EVEN=9A9A80

# The colour at client point (X, Y) of the camera pane as RRGGBB.
pixel() {  # X Y
  import -window root -crop "1x1+$((PX + $1))+$((PY + $2))" -depth 8 "$TMP/px.ppm" 9>&- 2>/dev/null &&
    python3 -c "import sys; d=open(sys.argv[1],'rb').read(); print(d[-3:].hex().upper())" "$TMP/px.ppm"
}
is_colour() {  # X Y RRGGBB
  [ "$(pixel "$1" "$2")" = "$3" ]
}
expect_colour() {  # WHAT X Y RRGGBB
  zv_wait_until "$ZV_GUI_TIMEOUT" "$1 ($(pixel "$2" "$3") at $2,$3, want $4)" is_colour "$2" "$3" "$4"
  echo "ok: $1"
}
# The pointer off the bars (a hovered handle is drawn lighter).
away() {
  zv_settle
  xdotool mousemove $((PX + PW - 20)) $((PY + PH - 20))
  zv_settle
}

"$PROGRAM" 9>&- >"$TMP/program.log" 2>&1 &
PROGRAM_PID=$!
probe language - - 1 "$START_TIMEOUT" >/dev/null || fail "no language dialog at the first start"
probe find Zentrovue "$ANY" "$START_TIMEOUT" >/dev/null || fail "no main window"
zv_settle
"$PANELS" tab 11 9>&- || fail "cannot select the 3-D room"
zv_settle
read -r PX PY PW PH < <(probe child Zentrovue "$ANY" CamVu) || fail "no camera pane in the layout"
[ "$PW" -gt 300 ] && [ "$PH" -gt 200 ] || fail "camera pane of ${PW}x$PH"

# The view's background: where no bar is.
BG41=$(pixel $((PW - 10)) $((PH - 10)))
echo "the background is #$BG41"

# ---- drawn where the description puts them (both in the left half: they keep their place)
expect_colour "the View bar's handle at (20, 20)" 23 23 "$HANDLE"
expect_colour "background left of it" 15 23 "$BG41"
# The first button starts where the handle ends: the first even-button column on row 23.
first_button() {
  import -window root -crop "300x1+$((PX + 20))+$((PY + 23))" -depth 8 "$TMP/row.ppm" 9>&- 2>/dev/null &&
    python3 -c "
import sys
d = open(sys.argv[1], 'rb').read()[-900:]
row = [d[i:i + 3].hex().upper() for i in range(0, 900, 3)]
print(next((i for i, c in enumerate(row) if c == sys.argv[2]), -1))" "$TMP/row.ppm" "$EVEN"
}
B0=$(first_button)
[ "$B0" -gt 10 ] || fail "no button right of the View bar's handle (column $B0)"
echo "ok: the first button starts $B0 pixels right of the bar"
expect_colour "the Display bar's handle at (20, 100)" 23 103 "$HANDLE"

# ---- a drag by the handle moves the bar
xdotool mousemove $((PX + 25)) $((PY + 25))
zv_settle
xdotool mousedown 1
xdotool mousemove $((PX + 75)) $((PY + 45))
xdotool mousemove $((PX + 125)) $((PY + 65))
xdotool mouseup 1
away
expect_colour "the View bar's handle after the drag" $((23 + 100)) $((23 + 40)) "$HANDLE"
expect_colour "background where it was" 23 23 "$BG41"

# ---- a double click on the handle turns it vertical: the first button under the handle
xdotool mousemove $((PX + 125)) $((PY + 65))
zv_settle
xdotool click --repeat 2 --delay 80 1
away
expect_colour "a button under the turned bar's handle" $((23 + 100)) $((23 + 40 + 30)) "$EVEN"

# ---- the close box hides the Display bar (the box is the right end of its handle row)
close_x=$(import -window root -crop "200x1+$((PX + 20))+$((PY + 103))" -depth 8 "$TMP/row.ppm" 9>&- 2>/dev/null &&
  python3 -c "
import sys
d = open(sys.argv[1], 'rb').read()[-600:]
row = [d[i:i + 3].hex().upper() for i in range(0, 600, 3)]
ends = [i for i, c in enumerate(row) if c == sys.argv[2]]
print(ends[-1] if ends else -1)" "$TMP/row.ppm" "$HANDLE")
[ "$close_x" -gt 10 ] || fail "no close box on the Display bar"
xdotool mousemove $((PX + 20 + close_x - 2)) $((PY + 103))
zv_settle
xdotool click 1
away
expect_colour "background where the closed Display bar was" 23 103 "$BG41"

import -window root "$TMP/final.png" 9>&- && cp "$TMP/final.png" "$ROOT/build/camtools-final.png"
zv_gui_close_program
echo "camtools: all passed"
