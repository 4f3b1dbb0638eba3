#!/usr/bin/env bash
# Navigating an orthographic viewport with the real mouse, under its own Xvfb
# and Wine prefix: the viewport items test's generated scene in the 3-D room's
# Quad layout, the first viewport pane (GDI). The world point under the cursor
# is read from the status line the pane writes on every mouse move
# ("X: ...\tY: ...\tZ: ..."), the visible extent from the one a wheel turn
# writes ("Display: %lgW x %lgH").
# - A wheel notch up zooms in by the single-precision square root of 2 (the
#   visible width divides by 1.4142135381698608) and the world point under
#   the cursor stays; a notch down gives the width back.
# - A middle-button drag pans: the world point pressed on stays under the
#   cursor wherever it is released.
# - The pane maximised (another client width): the visible world width stays.
# - A right drag zooms about the press point by the wheel turn of the pixels
#   moved; Ctrl + middle drags scrub the frames at 0.02 frames a pixel.
# - Saved, closed and opened again: the same world point under the same
#   client point, and the same visible width.
# - A square lasso dragged from an empty spot around a tracker's projection
#   selects it alone, one around all three selects them, a Ctrl lasso takes
#   the first away again; Shift-clicks (one with 3 pixels of movement) toggle
#   it (selection read from the saved scene).
# Leaves no process behind.
#   tests/app/vptnav.sh     (ZV_VPTNAV_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-vptnav
PANELS=$BUILD/tests/app/zvpanels.exe
PYTHON=/usr/bin/python3
zv_gui_need vptnav "$PROGRAM" "$PROBE" "$MAINPROBE" "$PANELS" "$ENGINE/engine/libzvengine.so" xdotool convert import "$PYTHON"
zv_gui_begin vptnav "$PREFIX" "${ZV_VPTNAV_DISPLAYS:-:295 :296 :297 :298}"
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_TEST_DOORS=1
ANY="*"
probe() { "$PROBE" "$@" 9>&-; }
pan() { "$PANELS" "$@" 9>&-; }
shot_failed() {
  set +e
  import -window root "$TMP/failed.png" 2>/dev/null && cp "$TMP/failed.png" "$ROOT/build/vptnav-failed.png"
  zv_fail "$* (screen kept in build/vptnav-failed.png)"
}
pane() {
  read -r PX PY PW PH < <(probe child Zentrovue "$ANY" Viewport) || zv_fail "no viewport pane"
}
status() { "$MAINPROBE" status "$ANY" 9>&- | tr '\t' ' '; }
# The world point the status line names, once it names one.
world_status() { status | grep -q '^X: ' && status | awk '{ print $2, $4, $6 }'; }
# The world point under the client point (X, Y): the mouse comes from a pixel
# beside it, so the move is new, and the status line is polled until it
# names a point again.
world_at() {  # X Y -> x y z
  local before
  xdotool mousemove $((PX + $1 + 3)) $((PY + $2 + 3))
  zv_settle
  zv_wait_until "$ZV_GUI_TIMEOUT" "the world read-out" world_status >/dev/null
  before=$(world_status)
  xdotool mousemove $((PX + $1)) $((PY + $2))
  zv_settle
  changed() { local w; w=$(world_status) && [ "$w" != "$before" ]; }
  zv_wait_until "$ZV_GUI_TIMEOUT" "the read-out at $1,$2" changed >/dev/null
  world_status
}
# The visible width a wheel turn reports (the mouse rests on the client point).
display_width() { status | sed -n 's/^Display: \([^W]*\)W x .*/\1/p'; }
wheel() {  # BUTTON (4 up, 5 down) X Y -> the width reported
  local before
  xdotool mousemove $((PX + $2)) $((PY + $3))
  zv_settle
  before=$(status)
  xdotool click "$1"
  zv_settle
  reported() { [ -n "$(display_width)" ] && [ "$(status)" != "$before" ]; }
  zv_wait_until "$ZV_GUI_TIMEOUT" "the visible extent after the wheel" reported >/dev/null
  display_width
}
same_point() {  # WHAT "x y z" "x y z": within the read-out's last digit
  "$PYTHON" - "$2" "$3" <<'EOF' || zv_fail "$1: $2 against $3"
import sys
a = list(map(float, sys.argv[1].split())); b = list(map(float, sys.argv[2].split()))
assert len(a) == 3 and len(b) == 3 and all(abs(p - q) <= 0.0015 for p, q in zip(a, b))
EOF
  echo "ok: $1 ($2)"
}
ratio_is() {  # WHAT A B WANT: A / B equals WANT within the %lg digits
  "$PYTHON" -c "import sys; a, b, w = map(float, sys.argv[1:4]); sys.exit(0 if abs(a / b - w) <= 2e-5 * w else 1)" \
    "$2" "$3" "$4" || zv_fail "$1: $2 / $3 is not $4"
  echo "ok: $1 ($2 / $3)"
}

zv_engine_tool zvprefs
zv_engine_tool zvvptitems
mkdir -p "$ZENTROVUE_USER_FOLDER"
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 wrapcursor=0 reverseWheel=0 9>&- ||
  zv_fail "cannot set the preferences"
"$TMP/zvvptitems" scene "$TMP/items.zvj" "$TMP/items.txt" 9>&- || zv_fail "cannot write the scene"
zv_program_open -dismiss "items*" "$TMP/items.zvj"
pan tab 11 || zv_fail "cannot select the 3-D room"
zv_settle
pane
echo "viewport pane ${PW}x$PH at $PX,$PY"
[ "$PW" -gt 100 ] && [ "$PH" -gt 100 ] || zv_fail "the viewport pane is ${PW}x$PH"
ROOT2=1.4142135381698608

# ---- the wheel about the cursor
X0=$((PW / 3)) Y0=$((PH / 3))
W0=$(world_at $X0 $Y0)
A0=$(wheel 4 $X0 $Y0)
A1=$(wheel 4 $X0 $Y0)
ratio_is "a notch up divides the visible width by the root of 2" "$A0" "$A1" $ROOT2
same_point "the world point under the cursor stays" "$(world_at $X0 $Y0)" "$W0"
A2=$(wheel 5 $X0 $Y0)
ratio_is "a notch down multiplies it again" "$A2" "$A1" $ROOT2
same_point "and the point still stays" "$(world_at $X0 $Y0)" "$W0"

# ---- the middle-button pan: the pressed point follows the cursor
xdotool mousemove $((PX + X0)) $((PY + Y0))
zv_settle
xdotool mousedown 2
zv_settle
for i in 1 2 3 4; do
  xdotool mousemove $((PX + X0 + 10 * i)) $((PY + Y0 + 6 * i))
  zv_settle
done
xdotool mouseup 2
zv_settle
X1=$((X0 + 40)) Y1=$((Y0 + 24))
same_point "a middle drag carries the pressed point along" "$(world_at $X1 $Y1)" "$W0"
W1=$(world_at $X1 $Y1)

# ---- maximised: another client width, the same visible width
panes() { pan panes | grep '^pane ' | cut -d' ' -f2- | sort -k3,3n -k2,2n; }
read -r _ L T R B < <(panes | sed -n 3p)
pan mouse click $((R - 9)) $((T - 3))
zv_wait_output "the pane maximised" "1" sh -c "\"$PANELS\" panes 9>&- | grep -c '^pane '"
zv_settle
OLDW=$PW
pane
echo "maximised viewport ${PW}x$PH at $PX,$PY"
[ "$PW" != "$OLDW" ] || zv_fail "the maximised pane keeps the width $PW"
A3=$(wheel 4 $((PW / 2)) $((PH / 2)))
ratio_is "the visible width survives the resize ($OLDW -> $PW pixels)" "$A2" "$A3" $ROOT2
A4=$(wheel 5 $((PW / 2)) $((PH / 2)))
read -r _ L T R B < <(panes | sed -n 1p)
pan mouse click $((R - 9)) $((T - 3))
zv_wait_output "back from maximised" "4" sh -c "\"$PANELS\" panes 9>&- | grep -c '^pane '"
zv_settle
pane
[ "$PW" = "$OLDW" ] || zv_fail "the pane came back ${PW} wide, not $OLDW"
same_point "the place is the same after maximising and back" "$(world_at $X1 $Y1)" "$W1"

# ---- a right drag zooms about the press point: each move of more than 2
# pixels turns the wheel by the pixels moved (up zooms in); no menu after it
RD0=$(world_at $X1 $Y1)
B0=$(wheel 4 $X1 $Y1)
xdotool mousedown 3
zv_settle
for i in 1 2 3; do
  xdotool mousemove $((PX + X1)) $((PY + Y1 - 10 * i))
  zv_settle
done
zv_wait_until "$ZV_GUI_TIMEOUT" "the visible extent after the right drag" sh -c "[ \"\$(\"$MAINPROBE\" status '*' 9>&- | sed -n 's/^Display: \\([^W]*\\)W x .*/\\1/p')\" != '$B0' ]"
B1=$(display_width)
xdotool mouseup 3
zv_settle
"$PYTHON" -c "import math; print(math.exp(math.log($ROOT2) * 30 / 120))" >"$TMP/want.txt"
ratio_is "a right drag of 30 pixels up zooms by the root of 2 to the power 30 / 120" "$B0" "$B1" "$(cat "$TMP/want.txt")"
# A menu would open at once on the release; none may in two seconds.
probe menu 2 >/dev/null 2>&1 && zv_fail "a menu opened after the right drag"
echo "ok: no menu after the right drag"
same_point "the right drag kept the point under the press" "$(world_at $X1 $Y1)" "$RD0"

# ---- Ctrl + middle drag scrubs the frames: 0.02 frames a pixel with Ctrl
frame() { probe ask Zentrovue "$ANY" Viewport ZvViewportState 1; }
scrub() {  # PIXELS: a Ctrl + middle drag to the right
  local x=$((PX + X1)) y=$((PY + Y1)) i
  xdotool mousemove $x $y
  zv_settle
  xdotool keydown ctrl mousedown 2
  zv_settle
  for ((i = 1; i <= 5; i++)); do
    xdotool mousemove $((x + $1 * i / 5)) $y
    zv_settle
  done
  xdotool mouseup 2 keyup ctrl
  zv_settle
}
F0=$(frame)
scrub 100
zv_wait_output "the frame after a Ctrl scrub of 100 pixels" $((F0 + 2)) frame
scrub 150
zv_wait_output "the frame after a Ctrl scrub of 150 pixels more" $((F0 + 5)) frame
echo "ok: Ctrl + middle drags scrub at 0.02 frames a pixel (frames $F0, $((F0 + 2)), $((F0 + 5)))"
# ---- saved and opened again: the place and the zoom come back
stamp=$(zv_stamp "$TMP/items.zvj")
zv_wait_tick "$TMP/items.zvj"
zv_command IDM_FILE_SAVE
zv_wait_changed "$TMP/items.zvj" "$stamp" "the saved scene"
zv_gui_close_program
zv_program_open -dismiss "items*" "$TMP/items.zvj"
pan tab 11 || zv_fail "cannot select the 3-D room"
zv_settle
pane
same_point "the place comes back with the scene" "$(world_at $X1 $Y1)" "$W1"
A5=$(wheel 4 $X1 $Y1)
ratio_is "the zoom comes back with the scene" "$B1" "$A5" $ROOT2

# ---- the lasso: a drag from an empty spot selects the trackers whose solved
# positions project inside (Top view: u = x, v = y). Pixels from the
# read-out's world point at (X1, Y1) and the zoom of the reported width.
# Four notches out: the three trackers inside the pane.
for i in 1 2 3; do wheel 5 $X1 $Y1 >/dev/null; done
A7=$(wheel 5 $X1 $Y1)
read -r WX WY _ <<<"$W1"
pixel() {  # X Y (world) -> client x y
  "$PYTHON" -c "import sys; x, y = map(float, sys.argv[1:3]); z = $PW / $A7
print(round($X1 + (x - $WX) * z), round($Y1 - (y - $WY) * z))" "$1" "$2"
}
selected() {  # the names of the selected trackers in the saved scene
  local stamp
  stamp=$(zv_stamp "$TMP/items.zvj")
  zv_wait_tick "$TMP/items.zvj"
  zv_command IDM_FILE_SAVE
  zv_wait_changed "$TMP/items.zvj" "$stamp" "the saved scene"
  "$TMP/zvcamlasso" sel "$TMP/items.zvj" 9>&- | sort | paste -sd ' ' -
}
lasso() {  # [ctrl] CX CY HALF: a square drag around a client point, from its top-left corner
  local keys=
  [ "$1" = ctrl ] && { keys=ctrl; shift; }
  local cx=$1 cy=$2 h=$3
  xdotool mousemove $((PX + cx - h)) $((PY + cy - h))
  zv_settle
  [ -n "$keys" ] && xdotool keydown ctrl
  xdotool mousedown 1
  zv_settle
  # The lasso starts where the drag passes 4 pixels: along the top edge.
  for c in "$((cx - h + 4)) $((cy - h))" "$((cx)) $((cy - h))" "$((cx + h)) $((cy - h))" "$((cx + h)) $((cy))" "$((cx + h)) $((cy + h))" \
    "$((cx - h)) $((cy + h))" "$((cx - h)) $((cy))"; do
    read -r x y <<<"$c"
    xdotool mousemove $((PX + x)) $((PY + y))
    zv_settle
  done
  xdotool mouseup 1
  [ -n "$keys" ] && xdotool keyup ctrl
  zv_settle
}
zv_engine_tool zvcamlasso
read -r T1X T1Y _ < <(awk '$1 == "tracker"' "$TMP/items.txt" | sed -n 1p | cut -d' ' -f2-)
read -r P1X P1Y < <(pixel "$T1X" "$T1Y")
echo "the first tracker at client $P1X,$P1Y"
lasso $P1X $P1Y 14
ONE=$(selected)
[ "$(wc -w <<<"$ONE")" = 1 ] || zv_fail "a lasso around the first tracker selected '$ONE'"
echo "ok: a lasso around the first tracker selects it alone ($ONE)"
# All three: the square around their pixels' box, 14 pixels wider.
read -r BX BY BH < <(awk '$1 == "tracker" { print $2, $3 }' "$TMP/items.txt" | while read -r x y; do pixel "$x" "$y"; done |
  "$PYTHON" -c "import sys
p = [tuple(map(int, l.split())) for l in sys.stdin]
xs, ys = [a for a, _ in p], [b for _, b in p]
cx, cy = (min(xs) + max(xs)) // 2, (min(ys) + max(ys)) // 2
print(cx, cy, max(max(xs) - cx, cx - min(xs), max(ys) - cy, cy - min(ys)) + 14)")
echo "the three trackers' square: centre $BX,$BY, half side $BH"
[ $((BX - BH)) -gt 0 ] && [ $((BY - BH)) -gt 0 ] && [ $((BX + BH)) -lt "$PW" ] && [ $((BY + BH)) -lt "$PH" ] ||
  zv_fail "the three trackers do not fit the ${PW}x$PH pane"
lasso $BX $BY $BH
ALL=$(selected)
[ "$(wc -w <<<"$ALL")" = 3 ] || zv_fail "a lasso around all three trackers selected '$ALL'"
echo "ok: a lasso around the three trackers selects them ($ALL)"
lasso ctrl $P1X $P1Y 14
REST=$(selected)
[ "$REST" = "$(tr ' ' '\n' <<<"$ALL" | grep -vx "$ONE" | paste -sd ' ' -)" ] ||
  zv_fail "a Ctrl lasso around $ONE left '$REST' of '$ALL'"
echo "ok: a Ctrl lasso deselects the first tracker alone ($REST left)"
# Shift-click toggles a tracker's selection; a press that moves 3 pixels is still a click.
shift_click() {  # DX: pixels moved between press and release
  xdotool mousemove $((PX + P1X)) $((PY + P1Y))
  zv_settle
  xdotool keydown shift mousedown 1
  zv_settle
  xdotool mousemove $((PX + P1X + $1)) $((PY + P1Y))
  zv_settle
  xdotool mouseup 1 keyup shift
  zv_settle
}
shift_click 3
zv_expect "Shift-click with 3 pixels of movement on the first tracker" "$(selected)" "$ALL"
shift_click 0
zv_expect "a second Shift-click" "$(selected)" "$REST"
zv_gui_close_program
echo "vptnav: all passed"
