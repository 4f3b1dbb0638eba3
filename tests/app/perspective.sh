#!/usr/bin/env bash
# The perspective window under its own Xvfb and Wine prefix:
#   The Quad layout's perspective pane is a "Perspect" window with its OpenGL
#   context and shows colour 325 ("Persp Background", 0x404040) at sampled
#   pixels; "Floating Perspective" opens floating windows (instances 4 and 5)
#   that show it too, also after a resize.
#   With real input: Escape during a captured drag cancels it; F6 pressed in
#   the view runs the command F6 runs in the main window.
#   A provoked GL_INVALID_ENUM writes "*** OpenGL error 1280 at ...: invalid
#   enumerant" to openglog.txt and one line to the error log.
#   A floating window closed and opened again comes back at its size, and so
#   does it after the scene is saved and opened again; with "shoglerr" 0 no
#   glGetError is made. A driver without a pixel format ("ChoosePixelFormat
#   failed") leaves the views alive, painting colour 325 with GDI. With
#   only1CamPer the command toggles one floating window.
# Leaves no process behind.
#   tests/app/perspective.sh     (ZV_PERSP_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
BUILD=${ZV_GUI_BUILD:-$ROOT/build/gui}
PROGRAM=$BUILD/app/zentrovue.exe
PROBE=$BUILD/tests/app/zvprobe.exe
PANELS=$BUILD/tests/app/zvpanels.exe
PREFIX=$ROOT/build/wineprefix-perspective
START_TIMEOUT=${ZV_GUI_TIMEOUT:-60}
EXIT_TIMEOUT=${ZV_GUI_TIMEOUT:-60}

for f in "$PROGRAM" "$PROBE" "$PANELS"; do
  [ -x "$f" ] || { echo "perspective: $f is missing (run scripts/build.sh)" >&2; exit 1; }
done
for c in xdotool convert import python3; do
  command -v "$c" >/dev/null || { echo "perspective: $c is missing" >&2; exit 1; }
done

source "$ROOT/tests/support/guitest.sh"
zv_gui_begin perspective "$PREFIX" "${ZV_PERSP_DISPLAYS:-:271 :272 :273 :274}"
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_TEST_DOORS=1
ANY="*"
FLOAT="Perspective Window"

fail() {
  set +e  # what is kept is best effort: the message below must come
  import -window root "$TMP/failed.png" 2>/dev/null && cp "$TMP/failed.png" "$ROOT/build/perspective-failed.png"
  cp "$TMP/program.log" "$ROOT/build/perspective-program.log" 2>/dev/null
  echo "perspective: $* (screen kept in build/perspective-failed.png)" >&2
  exit 1
}
probe() { "$PROBE" "$@" 9>&-; }
command() {
  local id
  id=$(zv_cmd "$1") || fail "no command $1"
  probe command Zentrovue "$ANY" "$id" || fail "cannot send command $1"
}
state() { probe ask "$1" "$2" "$3" ZvPerspectState "$4"; }
# The view without its grid and camera wedge: the background alone is sampled.
# Grid and wedges off, and the default camera (the first look frames the scene).
plain() {
  zv_expect "grid off" "$(state "$@" 9140)" 1
  zv_expect "wedges off" "$(state "$@" 9200)" 1
  zv_expect "the default camera" "$(state "$@" 9190)" 1
}

ENGINE=${ZV_ENGINE_DIR:-$(sed -n 's/^ZV_ENGINE_DIR:PATH=//p' "$BUILD/CMakeCache.txt")}
g++ -std=c++20 -I"$ROOT/engine" "$ROOT/tests/app/zvprefs.cpp" -L"$ENGINE/engine" -lzvengine \
  -Wl,-rpath,"$ENGINE/engine" -o "$TMP/zvprefs" 9>&- || fail "cannot build the preference helper"
mkdir -p "$ZENTROVUE_USER_FOLDER"
# No movable toolbars over the perspective view: its pixels are checked.
printf '<PerspectiveToolbars nominal="1280,720"/>\n' >"$ZENTROVUE_USER_FOLDER/pertool14.xml"
# No horizon line: the sampled pixels show the background alone.
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 burnPerspective=0 only1CamPer=0 mayaNav=0 horizon=0 showPath=0 9>&- ||
  fail "cannot set the preferences"

# Colour 325 by default: 0x404040 (0x00BBGGRR); the placeholder pane showed colour 88 (0x303030).
WANT=404040
# Counts the points of a 5 x 5 grid inside the screen rectangle X Y W H whose
# colour is not WANT within 2 levels; prints that count.
cat >"$TMP/sample.py" <<'EOF'
import sys
x, y, w, h = map(int, sys.argv[1:5])
want = tuple(int(sys.argv[5][i:i + 2], 16) for i in (0, 2, 4))
data = open(sys.argv[6], "rb").read()
parts, pos = [], 0
while len(parts) < 4:
    while data[pos:pos + 1].isspace(): pos += 1
    start = pos
    while not data[pos:pos + 1].isspace(): pos += 1
    parts.append(data[start:pos])
sw = int(parts[1]); px = data[pos + 1:]
bad = 0
for j in range(1, 6):
    for i in range(1, 6):
        cx, cy = x + i * w // 6, y + j * h // 6
        o = (cy * sw + cx) * 3
        got = tuple(px[o:o + 3])
        if max(abs(a - b) for a, b in zip(got, want)) > 2:
            bad += 1
            print("at", cx, cy, "got", got, file=sys.stderr)
print(bad)
EOF
paints() {  # X Y W H: every sampled point shows colour 325
  import -window root "$TMP/screen.png" 9>&- && convert "$TMP/screen.png" -depth 8 "$TMP/screen.ppm" 9>&- &&
    [ "$(python3 "$TMP/sample.py" "$1" "$2" "$3" "$4" "$WANT" "$TMP/screen.ppm" 2>"$TMP/sampled")" = 0 ]
}
expect_paint() {  # WHAT X Y W H
  local what=$1
  shift
  zv_wait_until "$ZV_GUI_TIMEOUT" "$what to show colour 325" paints "$@" ||
    { cat "$TMP/sampled" >&2; fail "$what does not show colour 325"; }
  echo "ok: $what shows colour 325 at 25 sampled pixels ($3 x $4)"
}
error_log() { cat "$ZENTROVUE_USER_FOLDER"/Zentrovue_error_log*.txt 2>/dev/null | grep -v _previous || true; }

# ---- first run, on a small scene
zv_engine_tool zvaxisdata
zv_engine_tool zvvucache
SCENE=$TMP/axes.zvj
"$TMP/zvaxisdata" scene "$SCENE" 9>&- || fail "cannot write the scene"
zv_program_open -dismiss "axes*" "$SCENE"
# The 3-D room (tab 11) shows the Quad layout.
"$PANELS" tab 11 9>&- || fail "cannot select the 3-D room"
zv_settle

read -r PX PY PW PH < <(probe child Zentrovue "$ANY" Perspect) || fail "no perspective pane in the layout"
[ "$PW" -gt 100 ] && [ "$PH" -gt 100 ] || fail "perspective pane of ${PW}x$PH"
zv_wait_output "the pane is instance 0" 0 state Zentrovue "$ANY" Perspect 1
zv_wait_output "the pane has its OpenGL context" 1 state Zentrovue "$ANY" Perspect 3
plain Zentrovue "$ANY" Perspect
expect_paint "the Quad layout's perspective pane" "$PX" "$PY" "$PW" "$PH"
cp "$TMP/screen.png" "$ROOT/build/perspective-pane.png"

# ---- floating windows
# The cursor off the views: a view under it takes the focus on mouse moves,
# which brings the main window over the floating windows.
park() { xdotool mousemove 4 1020 9>&-; zv_settle; }
park
command IDM_LAUNCH_PERSP
zv_wait_output "a floating perspective window" 1 probe count Perspect "$FLOAT"
zv_settle
zv_wait_output "the first floating window is instance 4" 4 state Perspect "$FLOAT" - 1
probe resize Perspect "$FLOAT" 520 360 || fail "cannot resize the floating window"
zv_settle
read -r FX FY FW FH < <(probe child Perspect "$FLOAT" -) || fail "no client of the floating window"
plain Perspect "$FLOAT" -
expect_paint "the resized floating window" "$FX" "$FY" "$FW" "$FH"
command IDM_LAUNCH_PERSP
zv_wait_output "two floating windows" 2 probe count Perspect "$FLOAT"
zv_settle
read -r GX GY GW GH < <(probe child Perspect "$FLOAT" -) || fail "no client of a floating window"
plain Perspect "$FLOAT" -
expect_paint "a floating window of the two" "$GX" "$GY" "$GW" "$GH"
cp "$TMP/screen.png" "$ROOT/build/perspective-floating.png"

# ---- Escape cancels a captured drag (the pane: Navigate takes the press)
CX=$((PX + PW / 2)) CY=$((PY + PH / 2))
xdotool mousemove "$CX" "$CY" 9>&-
xdotool mousedown 1 9>&-
zv_wait_output "a drag after the press" 1 state Zentrovue "$ANY" Perspect 0
xdotool mousemove $((CX + 30)) $((CY + 10)) 9>&-
xdotool key Escape 9>&-
zv_wait_output "no drag after Escape, the button still down" 0 state Zentrovue "$ANY" Perspect 0
xdotool mouseup 1 9>&-
zv_settle
zv_expect "the release after Escape starts nothing" "$(state Zentrovue "$ANY" Perspect 0)" 0

# ---- the OpenGL error log
zv_expect "the provoked error is GL_INVALID_ENUM" "$(state Zentrovue "$ANY" Perspect 5)" 1280
zv_wait_file "$ZENTROVUE_USER_FOLDER/openglog.txt" "the OpenGL error log"
grep -q '^\*\*\* OpenGL error 1280 at .*perspect\.cpp line 5032: invalid enumerant$' \
  "$ZENTROVUE_USER_FOLDER/openglog.txt" || { cat "$ZENTROVUE_USER_FOLDER/openglog.txt" >&2; fail "no line in openglog.txt"; }
echo "ok: openglog.txt: $(head -1 "$ZENTROVUE_USER_FOLDER/openglog.txt")"

# ---- a key in the view reaches the main window's keyboard map (F6, as in the main
# window: the Trackers room)
xdotool mousemove "$CX" "$CY" click 1 9>&-
zv_settle
xdotool key F6 9>&-
zv_wait_output "F6 in the view reached its command" "$(zv_cmd IDM_WINDOW_TRACKER)" probe lastcommand Zentrovue "$ANY"
park

# ---- placement kept when the window closes and opens again
probe close Perspect "$FLOAT" || fail "cannot close a floating window"
zv_wait_output "one floating window left" 1 probe count Perspect "$FLOAT"
probe close Perspect "$FLOAT" || fail "cannot close the other floating window"
zv_wait_output "no floating window left" 0 probe count Perspect "$FLOAT"
command IDM_LAUNCH_PERSP
zv_wait_output "the floating window open again" 1 probe count Perspect "$FLOAT"
zv_settle
zv_wait_output "the count starts again at instance 4" 4 state Perspect "$FLOAT" - 1
read -r AX AY AW AH < <(zv_wait_for "the floating window's client" probe child Perspect "$FLOAT" -)
zv_expect "instance 4 opens again at its size" "${AW}x$AH" "${FW}x$FH"

# Saved with the scene: the open floating window's entry (40376, instance 4, open).
command IDM_FILE_SAVE
zv_wait_until "$ZV_GUI_TIMEOUT" "the saved scene to hold the open floating window" \
  "$TMP/zvvucache" has "$SCENE" "$(zv_cmd IDM_LAUNCH_PERSP)" 4 2
# The line of the error log comes once the log is flushed at the end.
zv_gui_close_program
grep -c "OpenGL error 1280" < <(error_log) >"$TMP/n" || true
zv_expect "the error log holds the OpenGL error once" "$(cat "$TMP/n")" 1

# ---- second run, OpenGL errors not shown: the floating window comes back at
# its size, and no view asks the driver for errors
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" shoglerr=0 9>&- || fail "cannot turn shoglerr off"
zv_program_open "axes*" "$SCENE"
zv_wait_output "the floating window reopened" 1 probe count Perspect "$FLOAT"
zv_settle
read -r BX BY BW BH < <(zv_wait_for "the floating window's client" probe child Perspect "$FLOAT" -)
zv_expect "the reopened floating window has its size" "${BW}x$BH" "${FW}x$FH"
zv_wait_output "the reopened window has its context" 1 state Perspect "$FLOAT" - 3
# WM_REFRESH repaints a floating window at once.
probe repaint Perspect "$FLOAT" - 5 >/dev/null || fail "cannot repaint the floating window"
zv_wait_output "shoglerr 0: no glGetError after paints" 0 state Perspect "$FLOAT" - 4
zv_expect "shoglerr 0: the provoked error is not fetched" "$(state Perspect "$FLOAT" - 5)" 0
zv_wait_output "shoglerr 0: still no glGetError" 0 state Perspect "$FLOAT" - 4
zv_gui_close_program

# ---- third run: no pixel format, one floating window at a time
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" shoglerr=1 only1CamPer=1 9>&- || fail "cannot set the preferences"
export ZENTROVUE_TEST_NO_PIXEL_FORMAT=1
zv_program_open "axes*" "$SCENE"
zv_wait_output "the floating window reopened" 1 probe count Perspect "$FLOAT"
zv_settle
zv_wait_output "without a pixel format the window has no context" 0 state Perspect "$FLOAT" - 3
# The scene opens in the layout it was saved with (one camera view): the 3-D
# room shows the Quad layout again.
"$PANELS" tab 11 9>&- || fail "cannot select the 3-D room"
zv_settle
read -r PX PY PW PH < <(probe child Zentrovue "$ANY" Perspect) || fail "no perspective pane at the second start"
expect_paint "the pane without a context" "$PX" "$PY" "$PW" "$PH"
# Reopened with the scene the window may lie under the main window: opened
# again from the menu it comes on top.
probe close Perspect "$FLOAT" || fail "cannot close the reopened window"
zv_wait_output "the reopened window closed" 0 probe count Perspect "$FLOAT"
command IDM_LAUNCH_PERSP
zv_wait_output "the floating window opened without a context" 1 probe count Perspect "$FLOAT"
zv_settle
read -r BX BY BW BH < <(zv_wait_for "the floating window's client" probe child Perspect "$FLOAT" -)
expect_paint "the floating window without a context" "$BX" "$BY" "$BW" "$BH"
probe resize Perspect "$FLOAT" 400 300 || fail "cannot resize the window without a context"
zv_settle
read -r BX BY BW BH < <(zv_wait_for "the floating window's client" probe child Perspect "$FLOAT" -)
expect_paint "the resized window without a context" "$BX" "$BY" "$BW" "$BH"
cp "$TMP/screen.png" "$ROOT/build/perspective-nogl.png"
# only1CamPer: the command closes the open floating window, then opens one.
command IDM_LAUNCH_PERSP
zv_wait_output "only1CamPer: the command closes the floating window" 0 probe count Perspect "$FLOAT"
command IDM_LAUNCH_PERSP
zv_wait_output "only1CamPer: the command opens one again" 1 probe count Perspect "$FLOAT"
command IDM_LAUNCH_PERSP
zv_wait_output "only1CamPer: and closes it again" 0 probe count Perspect "$FLOAT"
zv_gui_close_program
error_log | grep -q "ChoosePixelFormat failed" || fail "the error log does not say why there is no context"
echo "ok: the error log says \"ChoosePixelFormat failed\""
echo "perspective: all passed"
