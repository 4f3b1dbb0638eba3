#!/usr/bin/env bash
# The camera view's colour display modes in the program under its own Xvfb and
# Wine prefix, on a generated frame of eight flat colour bands:
#   Dragging the toolbar's Gamma button 500 pixels to the right sets gamma 2:
#   the screen shows each band through the gamma table (numpy's single-precision
#   255 * (v / 255)^(1/2), byte for byte); while a drag lasts the view follows
#   it; the right button during a drag puts the gamma back; a right click on
#   the button resets it.
#   View G shows each band's green in all three channels (no gamma), exactly; View G
#   again shows all channels with the gamma again.
# Leaves no process behind.
#   tests/app/camdisplay.sh     (ZV_CAMDISPLAY_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
BUILD=${ZV_GUI_BUILD:-$ROOT/build/gui}
PROGRAM=$BUILD/app/zentrovue.exe
PROBE=$BUILD/tests/app/zvprobe.exe
DLG=$BUILD/tests/app/zvdlgprobe.exe
PANELS=$BUILD/tests/app/zvpanels.exe
PREFIX=$ROOT/build/wineprefix-camdisplay

source "$ROOT/tests/support/guitest.sh"
zv_gui_need camdisplay "$PROGRAM" "$PROBE" "$DLG" "$PANELS" xdotool convert import /usr/bin/python3
zv_gui_begin camdisplay "$PREFIX" "${ZV_CAMDISPLAY_DISPLAYS:-:295 :296 :297 :298}"
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_TEST_DOORS=1
DOS_TMP="Z:${TMP//\//\\}"
ANY="*"

fail() {
  set +e  # what is kept is best effort: the message below must come
  import -window root "$TMP/failed.png" 2>/dev/null && cp "$TMP/failed.png" "$ROOT/build/camdisplay-failed.png"
  cp "$TMP/program.log" "$ROOT/build/camdisplay-program.log" 2>/dev/null
  echo "camdisplay: $* (screen kept in build/camdisplay-failed.png)" >&2
  exit 1
}
probe() { "$PROBE" "$@" 9>&-; }
dlg() { "$DLG" "$@" 9>&-; }

zv_engine_tool zvprefs
mkdir -p "$ZENTROVUE_USER_FOLDER"
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 9>&- || fail "cannot turn auto-save off"
# One bar with the Gamma button, in the top left corner, above the bands' middle.
cat >"$ZENTROVUE_USER_FOLDER/camtool14.xml" <<'EOF'
<CameraViewToolbars nominal="400,300">
  <Toolbar name="View" stacked="0" text="1" visible="1" location="20,20">
    <Text name="Gamma" id="IDM_CAM_GAMMA" tip="Gamma"/>
  </Toolbar>
</CameraViewToolbars>
EOF

# ---- the frame: eight vertical bands of flat colours (their values known here)
BANDS="0,0,0 255,255,255 200,40,90 30,180,250 128,128,128 64,16,220 10,100,150 240,220,5"
args=()
k=0
for c in $BANDS; do
  args+=(-fill "rgb($c)" -draw "rectangle $((k * 80)),0 $((k * 80 + 79)),359")
  k=$((k + 1))
done
mkdir -p "$TMP/plates"
for f in 1 2; do
  convert -size 640x360 xc:black "${args[@]}" -depth 8 "PNG24:$TMP/plates/bands.000$f.png" 9>&- ||
    fail "cannot make the frame"
done
echo "ok: the frame of eight bands made"

zv_program_open "$ANY"
"$PANELS" tab 11 9>&- || fail "cannot select the 3-D room"
zv_settle
zv_command IDM_SHOT_ADDSHOT
probe filename "Select Image File" "$DOS_TMP\\plates\\bands.0001.png" "$ZV_GUI_TIMEOUT" || fail "no file dialog for the shot"
SIMPLE="$TMP/plates/bands.0001.png Simplified Settings (2 Frames)"
dlg wait "$SIMPLE" "$ZV_GUI_TIMEOUT" || fail "no simplified dialog titled \"$SIMPLE\""
dlg notify "$SIMPLE" 1 0
dlg gone "$SIMPLE" "$ZV_GUI_TIMEOUT" || fail "OK left the shot dialog open"
zv_settle
read -r PX PY PW PH < <(probe child Zentrovue "$ANY" CamVu) || fail "no camera pane in the layout"
[ "$PW" -gt 300 ] && [ "$PH" -gt 150 ] || fail "camera pane of ${PW}x$PH"

# Each band's middle on the screen against MODE applied to its colour:
# plain, gamma G (the display table), green (the green byte in all three).
cat >"$TMP/bands.py" <<'EOF'
import subprocess, sys
px, py, mode, geo, bands = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4].split(), sys.argv[5].split()
panx, pany, sx, sy = map(float, geo[:4])
import numpy as np
def table(v, g):
    # numpy's single-precision display formula (exposure 0), rounded to nearest
    inv = np.float32(1) / np.float32(g)
    x = np.power(np.float32(v) * np.float32(0.003921569), inv) * np.float32(255)
    return 0 if v == 0 else int(np.rint(np.clip(x, np.float32(0), np.float32(255))))
bad = []
for k, c in enumerate(bands):
    rgb = [int(t) for t in c.split(",")]
    if mode == "green":
        want = [rgb[1]] * 3
    elif mode.startswith("gamma"):
        want = [table(v, float(mode[5:])) for v in rgb]
    else:
        want = rgb
    # the middle pixel of the band, on the screen
    x = int((k * 80 + 40 + 0.5) * sx + panx); y = int((180 + 0.5) * sy + pany)
    out = subprocess.run(["import", "-window", "root", "-crop", "1x1+%d+%d" % (px + x, py + y), "-depth", "8", "txt:-"],
                         capture_output=True, text=True).stdout.splitlines()[1]
    got = [int(t) for t in out[out.index("(") + 1:out.index(")")].split(",")[:3]]
    if got != want: bad.append((k, got, want))
if bad:
    print("differs:", bad, file=sys.stderr)
    sys.exit(1)
EOF
shows() {  # MODE
  local geo
  geo=$(probe camgeom Zentrovue "$ANY" CamVu) || return 1
  /usr/bin/python3 "$TMP/bands.py" "$PX" "$PY" "$1" "$geo" "$BANDS" 2>"$TMP/differs"
}
expect_shows() {  # WHAT MODE
  local end=$((SECONDS + ZV_GUI_TIMEOUT))
  until shows "$2"; do
    [ "$SECONDS" -lt "$end" ] || { cat "$TMP/differs" >&2; fail "$1"; }
    zv_settle
  done
  echo "ok: $1"
}
expect_shows "the bands as they are" plain

# ---- the Gamma button: the first button colour right of the bar's handle
EVEN=9A9A80
B0=$(import -window root -crop "300x1+$((PX + 20))+$((PY + 23))" -depth 8 ppm:- 9>&- 2>/dev/null | python3 -c "
import sys
d = sys.stdin.buffer.read()[-900:]
row = [d[i:i + 3].hex().upper() for i in range(0, 900, 3)]
print(next((i for i, c in enumerate(row) if c == sys.argv[1]), -1))" "$EVEN")
[ "$B0" -gt 10 ] || fail "no Gamma button right of the bar's handle"
GX=$((PX + 20 + B0 + 6))
GY=$((PY + 26))

# A drag of 500 pixels to the right: gamma 1 + 500 * 0.002 = 2.
xdotool mousemove "$GX" "$GY"
zv_settle
xdotool mousedown 1
for dx in 100 200 300 400 500; do xdotool mousemove $((GX + dx)) "$GY"; done
zv_settle
xdotool mouseup 1
zv_settle
xdotool mousemove $((PX + PW - 20)) $((PY + PH - 20))
expect_shows "gamma 2 after a 500-pixel drag shows the table of gamma 2" gamma2

# ---- View G: the green byte in all three channels, without the gamma
probe post Zentrovue "$ANY" CamVu 273 "$(zv_cmd IDM_CAM_VIEW_G)" 0 || fail "cannot send View G"
expect_shows "View G shows each band's green" green
probe post Zentrovue "$ANY" CamVu 273 "$(zv_cmd IDM_CAM_VIEW_G)" 0 || fail "cannot send View G"
expect_shows "View G again shows all channels with gamma 2" gamma2

# ---- the right button during a drag puts gamma 2 back; a right click resets it to 1
xdotool mousemove "$GX" "$GY"
zv_settle
xdotool mousedown 1
for dy in 100 200 300; do xdotool mousemove $((GX + dy / 3)) $((GY + dy)); done
zv_settle
expect_shows "a drag 100 right and 300 down lowers the gamma to 1.6 while it lasts" gamma1.6
xdotool mousedown 3
zv_settle
xdotool mouseup 3
xdotool mouseup 1
zv_settle
expect_shows "the right button during the drag puts gamma 2 back" gamma2
xdotool mousemove "$GX" "$GY"
zv_settle
xdotool click 3
zv_settle
expect_shows "a right click on Gamma resets it" plain

import -window root "$TMP/final.png" 9>&- && cp "$TMP/final.png" "$ROOT/build/camdisplay-final.png"
probe close Zentrovue "$ANY" || fail "cannot close the main window"
dlg box Zentrovue "$ZV_GUI_TIMEOUT" no >/dev/null || fail "no save question at the close"
zv_program_ends
echo "camdisplay: all checks passed"
