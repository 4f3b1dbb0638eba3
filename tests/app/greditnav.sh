#!/usr/bin/env bash
# The graph editor's view navigation and a live Set Key Value(s) in the
# program under its own Xvfb and Wine prefix, with real input, on a generated
# scene of 30 frames (0-29) whose first tracker has size keys at frames 10
# (0.02) and 20 (0.06). The view's own time mapping, splitters and current
# frame are read back through the editor's test door; the expected values
# come from the mapping's formulas replayed here:
#   x(f) = f p - s + L (p pixels per frame, s the time scroll, L the canvas's left).
# - Shift + wheel zooms about the frame under the pointer by sqrt(2) a
#   notch, a right drag by sqrt(2) every 100 pixels down: the nearest whole
#   frame keeps its x within one pixel (unless the frame range holds the view).
# - Dragging the current-frame line: within 20 pixels of the canvas the frame
#   follows the pointer; beyond an edge the view scrolls 20 pixels a tick with
#   the frame held at the edge, until the frame range's end stops it.
# - The splitters (list/canvas in both modes, the number zone's in graph
#   mode) dragged past their limits stop at them.
# - Set Key Value(s) over the selected keys of the u and v size channels in
#   graph mode: the curves move on the screen while the dialog is open (at
#   the rows of the fitted value scale), a real click on a digit's "+" moves
#   them again, OK keeps the values as one undo step.
# Screenshots in build/greditnav-*.png.
#   tests/app/greditnav.sh     (ZV_GREDITNAV_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-greditnav
PANELS=$BUILD/tests/app/zvpanels.exe
zv_gui_need greditnav "$PROGRAM" "$PROBE" "$DLG" "$PANELS" "$ENGINE/engine/libzvengine.so" xdotool convert import g++ /usr/bin/python3
zv_gui_on_exit() {
  import -window root "$ROOT/build/greditnav-last.png" 2>/dev/null || true
  cp "$TMP/program.log" "$ROOT/build/greditnav-program.log" 2>/dev/null || true
}
zv_gui_begin greditnav "$PREFIX" "${ZV_GREDITNAV_DISPLAYS:-:1441 :1442 :1443 :1444}"
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_TEST_DOORS=1
T=$ZV_GUI_TIMEOUT

source "$ROOT/tests/support/greditscene.sh"
gredit_scene add

save() {  # what
  zv_wait_tick "$TMP/short.zvj"
  local stamp
  stamp=$(zv_stamp "$TMP/short.zvj")
  zv_command IDM_FILE_SAVE
  zv_wait_changed "$TMP/short.zvj" "$stamp" "$1"
}

gredit_open
door() { probe ask Zentrovue "*" Gredit ZvGreditDoor "$1" || fail "the door $1 did not answer"; }
# The view: "gutter numberzone current left right p s" (p in pixels per frame).
view() {
  local v=() i
  for i in 0 1 2 3 4 5 6; do v+=("$(door $((4 * 100000 + i)))"); done
  echo "${v[0]} ${v[1]} ${v[2]} ${v[3]} ${v[4]} $(python3 -c "print(${v[5]} / 1e6)") ${v[6]}"
}
frame_at() { python3 -c "print($(door $((3 * 100000 + $1))) / 1000)"; }  # client x
x_of() {  # frame: its client x in the view's mapping now
  local g nz cur left right p s
  read -r g nz cur left right p s <<<"$(view)"
  python3 -c "print(round($1 * $p - $s + $left))"
}
# Tracks mode by a real click on the view bar's first button ("Trk", x = 2-33).
ty=$((H - 1 - 30))
xdotool mousemove $((X0 + 18)) $((Y0 + ty)) click 1; zv_settle
door $((2 * 100000 + 8)) >/dev/null
zv_settle
read -r G0 NZ0 CUR LEFT RIGHT P S <<<"$(view)"
echo "view as opened: splitter $G0, number zone $NZ0, frame $CUR, canvas $LEFT-$RIGHT, $P px a frame, scroll $S"
MID=$((H / 2))

# ---- zoom about the pointer: Shift + wheel, one notch up zooms in by
# sqrt(2), down out; the frame a = round(frame under x) stays at its x:
# s' = clamp(round(a p' - x(a) + L)) with p' = min(p sqrt(2)^n, canvas width).
zoom() {  # frame button (4 in, 5 out)
  local x before after f0 f1
  x=$(x_of "$1")
  before=$(view) f0=$(frame_at "$x")
  xdotool mousemove $((X0 + x)) $((Y0 + MID)) keydown shift click "$2" keyup shift; zv_settle
  after=$(view) f1=$(frame_at "$x")
  python3 - "$x" "$2" "$f0" "$f1" "$before" "$after" <<'PY' || fail "the zoom at frame $1 (button $2) did not keep the frame under the pointer"
import math, sys
x, button, f0, f1 = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
g, nz, cur, L, Rt, p0, s0 = (float(v) for v in sys.argv[5].split())
_, _, _, _, _, p1, s1 = (float(v) for v in sys.argv[6].split())
n = 1 if button == 4 else -1
want_p = min(p0 * math.sqrt(2) ** n, Rt - L)
if abs(p1 - want_p) > 1e-5:
    sys.exit(f"pixels per frame {p1}, wanted {want_p}")
def clamp(ts, p, first=0, last=29):
    vis = (round((ts + Rt - L) / p) - round(ts / p) + 1) * p
    return round(max(first * p, round(min(ts + vis, (last + 1) * p)) - vis))
a = round(f0)
xa0 = a * p0 - s0 + L
free = round(a * p1 - xa0 + L)
want_s = clamp(free, p1)
if abs(s1 - want_s) > 0.5:
    sys.exit(f"time scroll {s1}, wanted {want_s}")
xa1 = a * p1 - s1 + L
if want_s == free:
    if abs(xa1 - xa0) > 1:
        sys.exit(f"frame {a} moved from x {xa0:.2f} to {xa1:.2f}")
    # The pointer's own frame moves only by its distance from a.
    if abs(f1 - f0) * p1 > abs(a - f0) * abs(p1 - p0) + 1:
        sys.exit(f"the frame under x {x} went from {f0} to {f1}")
    how = "kept"
else:
    how = f"held to the frame range (scroll {free} -> {want_s})"
print(f"zoom {n:+d} at x {x}: frame {a} at x {xa0:.2f} -> {xa1:.2f} ({how}), {p0:.3f} -> {p1:.3f} px a frame, "
      f"frame under the pointer {f0:.3f} -> {f1:.3f}")
PY
}
for z in "12.3 4" "15.6 4" "9.4 5" "18.2 4"; do zoom $z; done
echo "ok: Shift + wheel zooms about the frame under the pointer"

# A right drag straight down zooms in by sqrt(2) every 100 pixels (up: out)
# about round(frame under the press); released where it moved, it opens no menu.
rzoom() {  # frame dy
  local x before after s
  x=$(x_of "$1")
  before=$(view)
  xdotool mousemove $((X0 + x)) $((Y0 + MID)) mousedown 3; zv_settle
  for s in 1 2 3 4 5; do xdotool mousemove $((X0 + x)) $((Y0 + MID + $2 * s / 5)); zv_settle; done
  xdotool mouseup 3; zv_settle
  after=$(view)
  python3 - "$x" "$2" "$before" "$after" <<'PY' || fail "the right-drag zoom at frame $1 by $2 pixels did not keep the frame under the pointer"
import math, sys
x, dy = int(sys.argv[1]), int(sys.argv[2])
g, nz, cur, L, Rt, p0, s0 = (float(v) for v in sys.argv[3].split())
_, _, _, _, _, p1, s1 = (float(v) for v in sys.argv[4].split())
want_p = p0 * math.sqrt(2) ** (dy / 100)
if abs(p1 - want_p) > 1e-5:
    sys.exit(f"pixels per frame {p1}, wanted {want_p}")
def clamp(ts, p, first=0, last=29):
    vis = (round((ts + Rt - L) / p) - round(ts / p) + 1) * p
    return round(max(first * p, round(min(ts + vis, (last + 1) * p)) - vis))
# Each move zooms by its own step and puts a back at its column at the press
# (whole pixels of scroll); held by the frame range, a goes on from there.
a = round((x + s0 - L) / p0)
p, s, y, held = p0, s0, 0, False
xa = a * p0 - s0 + L
for k in range(1, 6):
    yk = int(dy * k / 5)
    p *= math.sqrt(2) ** ((yk - y) / 100)
    y = yk
    free = round(a * p - xa + L)
    s = clamp(free, p)
    if s != free:
        held, xa = True, a * p - s + L
if abs(s1 - s) > 0.5:
    sys.exit(f"time scroll {s1}, the replay {s}")
xa0, xa1 = a * p0 - s0 + L, a * p1 - s1 + L
if not held and abs(xa1 - xa0) > 1:
    sys.exit(f"frame {a} moved from x {xa0:.2f} to {xa1:.2f}")
print(f"right drag {dy:+d} px at x {x}: frame {a} at x {xa0:.2f} -> {xa1:.2f}{' (held to the frame range)' if held else ''}, "
      f"{p0:.3f} -> {p1:.3f} px a frame")
PY
}
rzoom 14.3 100
rzoom 17.6 -100

# ---- the current frame. A click on the time slider (above the toolbox)
# puts it at the canvas's middle; the line there is dragged.
xdotool mousemove $((X0 + (LEFT + RIGHT) / 2)) $((Y0 + H - 60)) click 1; zv_settle
read -r _ _ CUR _ _ _ _ <<<"$(view)"
echo "current frame $CUR after the click on the slider"
cur_is() {  # want what
  local got
  read -r _ _ got _ _ _ _ <<<"$(view)"
  [ "$got" = "$1" ] || fail "$2: the current frame is $got, expected $1"
}
# Waits until the time scroll held still over a second of reads (the edge
# timer moves it every 100 ms while it can), then prints the view.
settled_view() {
  local v last="" since t0
  t0=$(date +%s.%N) since=$t0
  while :; do
    v=$(view)
    [ "$v" != "$last" ] && { last=$v; since=$(date +%s.%N); }
    python3 -c "import sys; sys.exit(0 if $(date +%s.%N) - $since > 1.0 else 1)" && break
    python3 -c "import sys; sys.exit(0 if $(date +%s.%N) - $t0 > $T else 1)" && fail "the view never stopped moving"
  done
  echo "$last"
}
edge_drag() {  # side (1 right, -1 left), far client x
  local side=$1 far=$2 x v s l r
  # The line (a press within 2 pixels hits it), pressed inside the canvas.
  read -r _ _ _ l r _ _ <<<"$(view)"
  x=$(x_of "$CUR")
  x=$((x < l + 1 ? l + 1 : x > r - 1 ? r - 1 : x))
  xdotool mousemove $((X0 + x)) $((Y0 + MID)) mousedown 1; zv_settle
  # Inside the canvas and 20 pixels past it the frame follows the pointer.
  local edge inside
  if [ "$side" = 1 ]; then edge=$r; else edge=$l; fi
  inside=$((edge + side * 12))
  xdotool mousemove $((X0 + inside)) $((Y0 + MID)); zv_settle
  v=$(view)
  cur_is "$(python3 -c "
g, nz, cur, L, Rt, p, s = (float(v) for v in '$v'.split())
print(min(max(round(($inside + s - L) / p), 0), 29))")" "12 pixels past the edge"
  before=$(view)
  xdotool mousemove $((X0 + far)) $((Y0 + MID)); zv_settle
  after=$(settled_view)
  xdotool mouseup 1; zv_settle
  python3 - "$side" "$before" "$after" <<'PY' || fail "the drag past the edge ($side) did not scroll to the range's end"
import sys
side = int(sys.argv[1])
g, nz, cur0, L, Rt, p, s = (float(v) for v in sys.argv[2].split())
_, _, cur1, _, _, p1, s1 = (float(v) for v in sys.argv[3].split())
first, last = 0, 29
def clamp(ts):
    vis = (round((ts + Rt - L) / p) - round(ts / p) + 1) * p
    return round(max(first * p, round(min(ts + vis, (last + 1) * p)) - vis))
# Each tick moves the view 20 pixels toward the edge and clamps it.
ticks = 0
while True:
    n = clamp(s + 20 * side)
    if n == s:
        break
    s, ticks = n, ticks + 1
if abs(s1 - s) > 0.5:
    sys.exit(f"the scroll stopped at {s1}, the replay at {s} after {ticks} ticks")
edge = Rt if side > 0 else L
want = min(max(round((edge + s - L) / p), first), last)
if int(cur1) != want:
    sys.exit(f"the current frame {cur1}, wanted {want} (the frame at the edge)")
print(f"scrolled {ticks} ticks of 20 px to scroll {s1:.0f}: current frame {cur1:.0f}, at the edge x {edge:.0f}")
PY
  read -r _ _ CUR _ _ _ _ <<<"$after"
}
edge_drag 1 $((W + 2))
[ "$CUR" = 29 ] || fail "the drag to the right edge stopped at frame $CUR, not at the last frame"
shot
cp "$TMP/shot.png" "$ROOT/build/greditnav-rightedge.png"
edge_drag -1 $((-X0))
[ "$CUR" = 0 ] || fail "the drag to the left edge stopped at frame $CUR, not at the first frame"
echo "ok: the current-frame drag scrolls past the edges and stops at the frame range"
# Zoomed out again about two frames: the whole range fits once more.
for z in "5.6 5" "9.2 5"; do zoom $z; done

# ---- splitters, real drags from their middles in 6 steps. The list/canvas
# splitter (x = gutter - 6 .. gutter - 1) stays 58 pixels from both edges; in
# graph mode it sizes the number zone within 60..260 instead; the number
# zone's own splitter (left of the zone) keeps the list 58 wide and the
# canvas side 58 from the right.
split_drag() {  # from to
  local s
  xdotool mousemove $((X0 + $1)) $((Y0 + MID)) mousedown 1; zv_settle
  for s in 1 2 3 4 5 6; do xdotool mousemove $((X0 + $1 + ($2 - $1) * s / 6)) $((Y0 + MID)); zv_settle; done
  xdotool mouseup 1; zv_settle
}
check_split() {  # kind target what: drags the splitter to client x target
  local g nz press got want
  read -r g nz _ _ _ _ _ <<<"$(view)"
  if [ "$1" = gutter ]; then press=$((g - 3)); else press=$((g - nz - 11)); fi
  split_drag "$press" "$2"
  read -r gg gnz _ _ _ _ _ <<<"$(view)"
  got="$gg $gnz"
  want=$(python3 -c "
kind, g, nz, dx, W, graff = '$1', $g, $nz, $2 - $press, $W, $GRAFF
if kind == 'gutter':
    n = min(max(g + dx, 58), W - 58)
    if graff:
        nz2 = min(max(nz + n - g, 60), 260)
        n, nz = g + nz2 - nz, nz2
else:
    n = min(max(g + dx, nz + 58), W - 58)
print(n, nz)")
  [ "$got" = "$want" ] || fail "$3: splitter and number zone $got, expected $want"
  echo "$3: splitter $g -> $gg, number zone $nz -> $gnz"
}
GRAFF=0
check_split gutter 120 "tracks: list/canvas splitter dragged to x 120"
check_split gutter $((-X0)) "tracks: list/canvas splitter dragged past the left edge"
check_split gutter $((W + 2)) "tracks: list/canvas splitter dragged past the right edge"
check_split gutter $((G0 - 3)) "tracks: list/canvas splitter back"
shot
cp "$TMP/shot.png" "$ROOT/build/greditnav-split.png"

# ---- graph mode (the view bar's "Grf", x = 34-65), Tracker1's channels
# drawn; real clicks on the drawn column (x 42-57 of its channel rows 9-18)
# leave only the u and v sizes, a double click on the u size's zoom column
# (x 58-73) fits their unit kind: 0.02 at height 0 and 0.06 at height 1 of
# the canvas (rows 20 to H - 73, heights -0.02 to 1.02).
row_y() { echo $((18 * $1 + 9)); }
xdotool mousemove $((X0 + 50)) $((Y0 + ty)) click 1; zv_settle
door $((2 * 100000 + 8)) >/dev/null
zv_settle
for r in 9 12 13 14 15 16 17 18; do
  xdotool mousemove $((X0 + 50)) $((Y0 + $(row_y "$r"))) click 1; zv_settle
done
xdotool mousemove $((X0 + 66)) $((Y0 + $(row_y 10))) click --repeat 2 --delay 80 1; zv_settle
GRAFF=1
read -r G1 NZ1 _ _ _ _ _ <<<"$(view)"
check_split gutter $((G1 - 3 + 400)) "graph: list/canvas splitter 400 to the right"
check_split gutter $((-X0)) "graph: list/canvas splitter past the left edge"
read -r g nz _ _ _ _ _ <<<"$(view)"
check_split gutter $((g - 3 + NZ1 - nz)) "graph: list/canvas splitter back to the zone's width"
check_split zone $((-X0)) "graph: number-zone splitter past the left edge"
check_split zone $((W + 2)) "graph: number-zone splitter past the right edge"
read -r g nz _ _ _ _ _ <<<"$(view)"
check_split zone $((g - nz - 11 + G1 - g)) "graph: number-zone splitter back"
read -r g nz _ _ _ _ _ <<<"$(view)"
[ "$g $nz" = "$G1 $NZ1" ] || fail "graph: the splitters back at $g $nz, not $G1 $NZ1"
echo "ok: the splitters stop at their limits in both modes"

# ---- Set Key Value(s) with the curves live. The Value tool (graph toolbox
# button 1): a click on the key at 10 and a Shift click on the key at 20
# select both keys of the u and v sizes; a double click opens the dialog,
# which at once gives every selected key the first one's value (0.02): the
# curves lie flat on the 0.02 row. A real click on the "+" of the 0.01 digit
# makes it 0.03 on the screen (height 0.25) before OK; OK keeps it.
value_row() { python3 -c "print(round($H - 1 - (72 + ($1 + 0.02) / 1.04 * ($H - 21 - 72))))"; }
gtool_x() { echo $(((162 + W - 68 - 256) / 2 + 32 * $1 + 3)); }
xdotool mousemove $((X0 + $(gtool_x 1) + 12)) $((Y0 + ty)) click 1; zv_settle
LOW=$(value_row 0) HIGH=$(value_row 1) Q=$(value_row 0.25)
x10=$(x_of 10) x20=$(x_of 20)
shot
cp "$TMP/shot.png" "$ROOT/build/greditnav-curves.png"
# The curves are drawn in their channels' colours, the swatches of the u and
# v size rows (10, 11) in the list.
CU=$(pixel 98 "$(row_y 10)") CV=$(pixel 98 "$(row_y 11)")
[ "$CU" != "$CV" ] || fail "the u and v sizes' swatches are both $CU"
curve_at() {  # frame row: succeeds when a size curve crosses that row (one pixel either way)
  local x d c
  x=$(x_of "$1")
  for d in -1 0 1; do
    c=$(pixel "$x" $(($2 + d)))
    [ "$c" = "$CU" ] || [ "$c" = "$CV" ] && return 0
  done
  return 1
}
FLATS=(3 6 24 27)
DR=""
expect_curves() {  # row absent-row what: the flat stretches on ROW, none on ABSENT
  local f
  for f in "${FLATS[@]}"; do
    [ "$(x_of "$f")" -gt 0 ] || continue
    if [ -n "$DR" ]; then
      read -r dl dt dr db <<<"$DR"
      local sx=$((X0 + $(x_of "$f")))
      [ "$sx" -ge "$dl" ] && [ "$sx" -lt "$dr" ] && [ $((Y0 + $1)) -ge "$dt" ] && [ $((Y0 + $1)) -lt "$db" ] && continue
    fi
    curve_at "$f" "$1" || fail "$3: no curve at frame $f on row $1"
    [ "$2" = - ] || ! curve_at "$f" "$2" || fail "$3: a curve still at frame $f on row $2"
  done
}
FLATS=(3 6); expect_curves "$LOW" "$HIGH" "as opened, before the first key"
FLATS=(24 27); expect_curves "$HIGH" "$LOW" "as opened, after the last key"
xdotool mousemove $((X0 + x10)) $((Y0 + LOW)) click 1; zv_settle
xdotool mousemove $((X0 + x20)) $((Y0 + HIGH)) keydown shift click 1 keyup shift; zv_settle
KV="Set Key Value(s)"
xdotool mousemove $((X0 + x20)) $((Y0 + HIGH)) click --repeat 2 --delay 80 1
dlg wait "$KV" "$T" >/dev/null || fail "no \"$KV\" dialog after a double click on a selected key"
dlg idle "$KV"
DR=$(dlg rect "$KV")
shot
cp "$TMP/shot.png" "$ROOT/build/greditnav-keyvalues-open.png"
FLATS=(3 6 24 27); expect_curves "$LOW" "$HIGH" "the dialog open: every key at the first one's value"
read -r bl bt br bb <<<"$(dlg screenrect "$KV" $((1762 + 3 * 6 + 1)))"
xdotool mousemove $(((bl + br) / 2)) $(((bt + bb) / 2)) click 1
dlg idle "$KV"; zv_settle
shot
cp "$TMP/shot.png" "$ROOT/build/greditnav-keyvalues.png"
FLATS=(3 6 24 27); expect_curves "$Q" "$LOW" "after a real click on the 0.01 digit's +, before OK"
read -r bl bt br bb <<<"$(dlg screenrect "$KV" 1)"
xdotool mousemove $(((bl + br) / 2)) $(((bt + bb) / 2)) click 1
dlg gone "$KV" "$T" || fail "OK left \"$KV\" open"
zv_settle
save "the save after OK"
"$TMP/zvgredkey" size "$TMP/short.zvj" 9>&- >"$TMP/ok.txt"
zv_command IDM_EDIT_UNDO
zv_settle
save "the save after one undo"
"$TMP/zvgredkey" size "$TMP/short.zvj" 9>&- >"$TMP/undone.txt"
echo "after OK: $(tr '\n' ' ' <"$TMP/ok.txt"); after one undo: $(tr '\n' ' ' <"$TMP/undone.txt")"
/usr/bin/python3 - "$TMP/ok.txt" "$TMP/undone.txt" <<'PY' || fail "Set Key Value(s) did not give the replayed keys"
import sys
import numpy as np
def read(path):
    return {int(f): np.array([float(u), float(v)]) for f, u, v in (l.split() for l in open(path))}
ok, undone = read(sys.argv[1]), read(sys.argv[2])
before = {10: np.array([0.02, 0.02]), 20: np.array([0.06, 0.06])}
# Set: every selected key takes the first one's value, then the 0.01 digit's + adds 0.01.
want = {f: np.full(2, 0.02 + 0.01) for f in before}
for got, w, what in ((ok, want, "OK"), (undone, before, "one undo after OK")):
    if sorted(got) != sorted(w) or any(np.max(np.abs(got[f] - w[f])) > 1e-6 for f in w):
        sys.exit(f"{what}: {got}, wanted {w}")
PY
echo "ok: Set Key Value(s) moves the curves live over two channels, OK is one undo step"
zv_gui_close_program
echo "greditnav: all checks passed"
