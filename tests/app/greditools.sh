#!/bin/bash
# The graph editor's curve-view key tools in the program under its own Xvfb
# and Wine prefix, with real drags at pixels computed here, on a generated
# scene of 30 frames whose first tracker's u and v sizes are keyed alike
# (both curves on the same pixels, so a press hits the keys of both and each
# tool acts on both channels). In graph mode, with the size channels fitted
# by a double click on their zoom column, the fit is replayed from the
# curves' samples (the smallest at height 0, the largest at 1).
# - Value: a key dragged up by dy pixels moves by the channel's value window
#   (1.04 x the fitted span) times dy over the pane's height less the toolbox,
#   with Shift or Ctrl held too.
# - Time: a key dragged by dx pixels moves by round(dx / pixels per frame);
#   with Ctrl a copy moves and the key stays.
# - Deglitch: a click on a key gives it the mean of its neighbours' values.
# - Isolate: a press off the curves selects no tracker, one on the curves
#   the tracker they belong to.
# - Zoom: a rectangle from frame a to b (rows yA, yB) shows frames floor(a)
#   to ceil(b) across the canvas and maps the rectangle's heights onto the
#   canvas; a Delete Keys click at a key's pixel of that mapping hits it.
# Each release is one undo step of the tool's label whose undo gives the
# saved scene back, and each right press during a drag leaves the saved
# scene as it was (both but the save's time stamps). Keys read back from the
# saved scene against numpy's replay of each tool's rule.
# Screenshots in build/greditools-*.png.
#   tests/app/greditools.sh     (ZV_GREDITOOLS_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-greditools
PANELS=$BUILD/tests/app/zvpanels.exe
zv_gui_need greditools "$PROGRAM" "$PROBE" "$DLG" "$PANELS" "$ENGINE/engine/libzvengine.so" xdotool convert import g++ /usr/bin/python3
zv_gui_on_exit() {
  import -window root "$ROOT/build/greditools-last.png" 2>/dev/null || true
  cp "$TMP/program.log" "$ROOT/build/greditools-program.log" 2>/dev/null || true
}
zv_gui_begin greditools "$PREFIX" "${ZV_GREDITOOLS_DISPLAYS:-:1451 :1452 :1453 :1454}"
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_TEST_DOORS=1
export ZENTROVUE_MENU_DUMP=$TMP/menu.txt

source "$ROOT/tests/support/greditscene.sh"
KEYS="5:0.02 10:0.04 20:0.06 23:0.03 24:0.07 25:0.03"
# shellcheck disable=SC2086
gredit_scene keys $KEYS
gredit_open
"$TMP/zvgredkey" samples "$TMP/short.zvj" 30 9>&- >"$TMP/samples.txt" || fail "cannot sample the size curves"
newest_undo() {
  rm -f "$ZENTROVUE_MENU_DUMP"
  probe initmenu Zentrovue "*" >/dev/null && [ -s "$ZENTROVUE_MENU_DUMP" ] || return 1
  grep -m1 -o 'Undo [^	|]*' "$ZENTROVUE_MENU_DUMP" | head -1 | sed 's/^Undo //'
}
# New work after an undo asks once whether undo may branch: No.
no_branching() {
  zv_settle
  if [ "$(probe count "#32770" Zentrovue)" != 0 ]; then
    xdotool key n
    zv_wait_output "the branching question to close" 0 probe count "#32770" Zentrovue
    echo "ok: the undo-branching question answered No"
  fi
}

# ---- graph mode ("Grf"), Tracker1's channels drawn, then only the u and v
# sizes (the drawn column's clicks on the other channel rows), fitted by a
# double click on the u size's zoom column.
gredit_graph_sizes
read -r LOWV HIGHV <<<"$(/usr/bin/python3 -c "
import numpy as np
s = np.loadtxt('$TMP/samples.txt')[:, 1:]
print(repr(s.min()), repr(s.max()))")"
echo "fitted size range $LOWV to $HIGHV"
height() { /usr/bin/python3 -c "print(($1 - $LOWV) / ($HIGHV - $LOWV))"; }
key_row() { value_row "$(height "$1")"; }
shot
cp "$TMP/shot.png" "$ROOT/build/greditools-curves.png"
SWATCH=$(pixel 97 "$(row_y 11)")
near_curve() {  # x y [r]: the curve's colour within r (2) pixels of a pane pixel of the last shot
  local r=${3:-2}
  convert "$TMP/shot.png" -crop $((2 * r + 1))x$((2 * r + 1))+$((X0 + $1 - r))+$((Y0 + $2 - r)) txt:- | /usr/bin/python3 -c "
import sys
want = [int('$SWATCH'[i:i + 2], 16) for i in (0, 2, 4)]
near = [l for l in sys.stdin.read().splitlines()[1:]
        if max(abs(int(l.split('#')[1][i:i + 2], 16) - want[j]) for j, i in enumerate((0, 2, 4))) <= 24]
sys.exit(0 if near else 1)"
}
for k in 10:0.04 20:0.06 24:0.07; do
  near_curve "$(fx "${k%:*}")" "$(key_row "${k#*:}")" ||
    fail "the key ${k/:/ at } is not drawn at the fitted pixel ($(fx "${k%:*}"), $(key_row "${k#*:}"))"
done
echo "ok: the keys are drawn at the pixels of the replayed fit"

press() {  # x y: the left button down at a pane pixel
  xdotool mousemove $((X0 + $1)) $((Y0 + $2)) mousedown 1; zv_settle
}
move_to() {  # x0 y0 x1 y1: moves in six steps
  local s
  for s in 1 2 3 4 5 6; do
    xdotool mousemove $((X0 + $1 + ($3 - $1) * s / 6)) $((Y0 + $2 + ($4 - $2) * s / 6)); zv_settle
  done
}
release() { xdotool mouseup 1; no_branching; }
cancel() { xdotool mousedown 3; zv_settle; xdotool mouseup 3; xdotool mouseup 1; zv_settle; }
keys_file() { "$TMP/zvgredkey" size "$TMP/short.zvj" 9>&- >"$TMP/$1.txt"; }
# The undo-branching question once, before the tools: a Value click on the
# key at 20 (a selection step), its undo, the click again, its undo.
gtool 1
for i in 1 2; do
  xdotool mousemove $((X0 + $(fx 20))) $((Y0 + $(key_row 0.06))) click 1; no_branching
  zv_command IDM_EDIT_UNDO
  zv_settle
done
# The scene before a tool's steps (two saves, which differ in their time
# stamps alone: a second apart), taken once the tool is chosen: the view's
# settings, the current tool among them, are saved with the scene.
baseline() {  # tool
  gtool "$1"
  save "the first save with tool $1"
  cp "$TMP/short.zvj" "$TMP/first.zvj"
  zv_wait_next_second "$TMP/short.zvj"
  save "the save before tool $1"
  cp "$TMP/short.zvj" "$TMP/before.zvj"
}
unchanged() {  # what
  local same
  save "the save after $1"
  if ! same=$(zv_same_scene "$TMP/first.zvj" "$TMP/before.zvj" "$TMP/short.zvj"); then
    cp "$TMP/before.zvj" "$ROOT/build/greditools-before.zvj"
    cp "$TMP/short.zvj" "$ROOT/build/greditools-after.zvj"
    fail "$1 changed the saved scene: $same (the scenes in build/greditools-before.zvj and -after.zvj)"
  fi
  echo "ok: $1 leaves the saved scene as it was ($same)"
}
# A release's step: its label, the keys it gives (replayed below), and one
# undo giving the scene back.
step() {  # label name
  local got
  got=$(newest_undo) || fail "cannot read the Edit menu after $2"
  [[ "$got" == "$1"* ]] || fail "$2: the newest undo step is \"$got\", want \"$1\""
  save "the save after $2"
  keys_file "$2"
  cp "$TMP/short.zvj" "$TMP/$2.zvj"
  zv_command IDM_EDIT_UNDO
  zv_settle
  unchanged "one undo of $2"
  echo "ok: $2 is one undo step \"$got\""
}

# ---- Value: the key at 20 dragged up by DY pixels; then a drag cancelled.
baseline 1
keys_file before
x20=$(fx 20) y20=$(key_row 0.06)
DY=40
# The tool scales no drag by the keys held: Shift and Ctrl drags move the
# key as far as a plain one (the press passes Shift alone, which adds the
# hit keys to the empty selection).
for mod in none shift ctrl; do
  [ "$mod" = none ] || xdotool keydown "$mod"
  press "$x20" "$y20"
  move_to "$x20" "$y20" "$x20" $((y20 - DY))
  release
  [ "$mod" = none ] || xdotool keyup "$mod"
  shot
  cp "$TMP/shot.png" "$ROOT/build/greditools-value-$mod.png"
  step "Adjust keys" "value-$mod"
done
press "$x20" "$y20"
move_to "$x20" "$y20" "$x20" $((y20 - DY))
# Live while dragged: the key drawn at its replayed new value, not at the
# old (the selected key's glyph hides the curve under it: its lines within 4
# pixels).
shot
VROW=$(key_row "$(/usr/bin/python3 -c "print(0.06 + 1.04 * ($HIGHV - $LOWV) * $DY / ($H - 72))")")
near_curve "$x20" "$VROW" 4 && ! near_curve "$x20" "$y20" 4 ||
  fail "during the Value drag the key at 20 is not drawn at row $VROW alone"
cancel
unchanged "a Value drag cancelled by a right press"

# ---- Time: the key at 10 dragged right by DX pixels; then a drag cancelled.
baseline 2
x10=$(fx 10) y10=$(key_row 0.04)
DX=$(/usr/bin/python3 -c "print(round(3.4 * $PPF))")
# Plain, the key moves; with Ctrl a copy moves and the key stays.
for mod in none ctrl; do
  [ "$mod" = none ] || xdotool keydown "$mod"
  press "$x10" "$y10"
  move_to "$x10" "$y10" $((x10 + DX)) "$y10"
  release
  [ "$mod" = none ] || xdotool keyup "$mod"
  shot
  cp "$TMP/shot.png" "$ROOT/build/greditools-time-$mod.png"
  step "Time-shift keys" "time-$mod"
done
press "$x10" "$y10"
move_to "$x10" "$y10" $((x10 + DX)) "$y10"
shot
near_curve "$(fx 13)" "$y10" 4 && ! near_curve "$x10" "$y10" 4 ||
  fail "during the Time drag the key is not drawn at frame 13 alone"
cancel
unchanged "a Time drag cancelled by a right press"

# ---- Deglitch (the toolbox's sixth button): a click on the spike at 24.
baseline 5
xdotool mousemove $((X0 + $(fx 24))) $((Y0 + $(key_row 0.07))) click 1; no_branching
shot
cp "$TMP/shot.png" "$ROOT/build/greditools-deglitch.png"
step "Deglitch" deglitch

# ---- Isolate: a press off the curves (over the top of the canvas) and one
# on the key at 20 (Isolate is the seventh button); then a press off the
# curves cancelled.
baseline 6
sel_file() { "$TMP/zvgredkey" selected "${1:-$TMP/short.zvj}" 9>&-; }
SEL0=$(sel_file)
echo "trackers selected before: [$SEL0]"
OFFX=$(fx 15) OFFY=$(value_row 1.0)
isolate() {  # x y name: a press and release, its step, the trackers it selects
  local got
  press "$1" "$2"
  release
  got=$(newest_undo) || fail "cannot read the Edit menu after $3"
  [ "$got" = "Isolate trackers" ] || fail "$3: the newest undo step is \"$got\", want \"Isolate trackers\""
  save "the save after $3"
  sel_file
}
SELON=$(isolate "$x20" "$y20" "Isolate on the curves")
[ "$SELON" = "0 " ] || fail "Isolate on the size curves selected trackers [$SELON], want [0 ]"
SELOFF=$(isolate "$OFFX" "$OFFY" "Isolate off the curves")
[ -z "$SELOFF" ] || fail "Isolate off the curves left trackers [$SELOFF] selected"
zv_command IDM_EDIT_UNDO
zv_settle
save "the save after one undo of Isolate"
[ "$(sel_file)" = "$SELON" ] || fail "one undo after Isolate off the curves selects [$(sel_file)], want [$SELON]"
zv_command IDM_EDIT_UNDO
zv_settle
unchanged "two undos of Isolate"
echo "ok: Isolate: [$SEL0] -> on the curves [$SELON] -> off the curves [$SELOFF], one undo step \"Isolate trackers\" each"
press "$OFFX" "$OFFY"
move_to "$OFFX" "$OFFY" $((OFFX + 20)) "$OFFY"
cancel
unchanged "an isolating drag cancelled by a right press"

# ---- Zoom: a rectangle from frame 8.3 at height 0.9 to frame 16.6 at
# height 0.1 (no undo); a Delete Keys click at the key at 10 of the new
# mapping deletes it (one undo step). First a zoom cancelled: the same click
# at the key's pixel of the old mapping then hits it. Zoom is the eighth button.
baseline 7
ZX0=$(fx 8.3) ZY0=$(value_row 0.9) ZX1=$(fx 16.6) ZY1=$(value_row 0.1)
press "$ZX0" "$ZY0"
move_to "$ZX0" "$ZY0" "$ZX1" "$ZY1"
cancel
unchanged "a zoom rectangle cancelled by a right press"
baseline 4
xdotool mousemove $((X0 + x10)) $((Y0 + y10)) click 1; no_branching
step "Delete hit keys" delete-unzoomed
gtool 7
press "$ZX0" "$ZY0"
move_to "$ZX0" "$ZY0" "$ZX1" "$ZY1"
release
shot
cp "$TMP/shot.png" "$ROOT/build/greditools-zoom.png"
read -r ZKX ZKY <<<"$(/usr/bin/python3 - "$W" "$H" "$ZX0" "$ZY0" "$ZX1" "$ZY1" "$PPF" "$(height 0.04)" <<'PY'
import sys
import numpy as np
w, h, x0, y0, x1, y1 = map(int, sys.argv[1:7])
ppf, n = float(sys.argv[7]), float(sys.argv[8])
left, right = 306, w - 21              # the canvas's columns
bottom, top = 72, h - 21               # its rows, counted from the bottom
frame = lambda x: (x - left) / ppf     # the fitted view starts at frame 0
f0, f1 = np.floor(frame(min(x0, x1))), np.ceil(frame(max(x0, x1)))
ppf2 = (right - left) / (f1 - f0 + 1)
k = 1.04 / abs(top - bottom)
yt, yb = h - min(y0, y1) - 1, h - max(y0, y1) - 1
a, b = (yb - bottom) * k - 0.02, (yt - bottom) * k - 0.02
n2 = (n - a) / (b - a)                 # heights a and b now at 0 and 1
x = left + (10 - f0) * ppf2
y = h - 1 - (bottom + (n2 + 0.02) / 1.04 * (top - bottom))
print(round(x), round(y))
PY
)"
echo "after the zoom the key at 10 is replayed at ($ZKX, $ZKY)"
near_curve "$ZKX" "$ZKY" || fail "after the zoom no curve is drawn at the key's replayed pixel ($ZKX, $ZKY)"
baseline 4
xdotool mousemove $((X0 + ZKX)) $((Y0 + ZKY)) click 1; no_branching
step "Delete hit keys" delete-zoomed

# ---- every tool's keys against numpy's replay of its rule
/usr/bin/python3 - "$TMP" "$DY" "$DX" "$PPF" "$H" "$LOWV" "$HIGHV" $KEYS <<'PY' || fail "the saved keys differ from the replay of the tools"
import sys
import numpy as np
tmp, dy, dx, ppf, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4]), int(sys.argv[5])
low, high = float(sys.argv[6]), float(sys.argv[7])
keys = {int(f): np.array([float(v)] * 2) for f, v in (k.split(":") for k in sys.argv[8:])}
def read(name):
    return {int(f): np.array([float(u), float(v)]) for f, u, v in (l.split() for l in open(f"{tmp}/{name}.txt"))}
def check(name, want):
    got = read(name)
    if sorted(got) != sorted(want) or any(np.max(np.abs(got[f] - want[f])) > 1e-6 for f in want):
        sys.exit(f"{name}: {dict(sorted(got.items()))}, wanted {dict(sorted(want.items()))}")
    print(f"{name}: {', '.join(f'{f}: {v[0]:.6g}/{v[1]:.6g}' for f, v in sorted(got.items()))}")
check("before", keys)
# Value: the value window of the fitted channels (heights -0.02 to 1.02)
# times dy over the pane's height less the 72-pixel toolbox.
value = {f: v.copy() for f, v in keys.items()}
value[20] += 1.04 * (high - low) * dy / (h - 72)
for mod in ("none", "shift", "ctrl"):
    check(f"value-{mod}", value)
# Time: whole frames, the nearest to dx over the frame width; both linked
# channels were hit, so the whole key moves.
d = int(np.rint(dx / ppf))
check("time-none", {(f + d if f == 10 else f): v for f, v in keys.items()})
check("time-ctrl", {**keys, 10 + d: keys[10]})
# Deglitch: the mean of the neighbours' values.
deg = {f: v.copy() for f, v in keys.items()}
deg[24] = (keys[23] + keys[25]) / 2
check("deglitch", deg)
# Delete Keys at the key at 10, before and after the zoom.
gone = {f: v for f, v in keys.items() if f != 10}
check("delete-unzoomed", gone)
check("delete-zoomed", gone)
PY
zv_gui_close_program
echo "greditools: all checks passed"
