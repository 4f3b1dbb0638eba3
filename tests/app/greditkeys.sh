#!/usr/bin/env bash
# The graph editor's node list, scroll bar and track-view key tools in the
# program under its own Xvfb and Wine prefix, with real input at pixels
# computed here from the layout rules, on a generated scene of 30 frames
# (0-29) whose first tracker has size keys at frames 10 (0.02) and 20 (0.06).
# In tracks mode the list and the canvas share rows of 18 pixels from the
# top; Tracker1 is row 8 (under the active trackers at depth 2, indent 10 from x = 12), its channel rows
# follow in channel order (enable 9, u size 10); the 30 fitted frames span
# the canvas from x = 306 to W - 21.
# - The list's knob (colour 306) lights (307) while the pointer is over it,
#   and goes dark again when the pointer moves off it or leaves the window.
# - The columns of Tracker1's row (16 pixels each after the expander:
#   visible, colour, lock, enable, then the name) each change the scene
#   attribute they name (the toggles select the tracker they act on), read
#   back from the saved scene.
# - The toolbox's track tools (Select, Time, Add Keys, Delete Keys, centred
#   between the view and display bars) take real clicks; a Time drag shifts
#   the size key by whole frames, a right press cancels a drag, Add Keys
#   keys a frame at the curve's value and Delete Keys deletes a key: the
#   saved keys equal a replay of those edits.
# - The track canvas's menu: Cut Selected Keys, Delete Selected Keys(all)
#   (each one undo step) and Mode > Delete Keys, picked with the keyboard.
# - In graph mode, with the size channels fitted by a double click on their
#   zoom column, Add Keys and Delete Keys hit the curve and the key at the
#   pixels of the fitted scale, and miss 10 pixels off.
# - Set Key Value(s) over the selected keys of both size channels: in graph
#   mode a shift moves the drawn curve while the dialog is open; Cancel
#   leaves them, a shift with OK moves every one and is one undo step.
# - Saves and undos keep the room's layout (the scene is read without stored
#   layouts): the Layout list names the graph editor throughout, and real
#   clicks reach the pane after each undo (one program run).
# Screenshots in build/greditkeys-*.png.
#   tests/app/greditkeys.sh     (ZV_GREDITKEYS_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-greditkeys
PANELS=$BUILD/tests/app/zvpanels.exe
zv_gui_need greditkeys "$PROGRAM" "$PROBE" "$DLG" "$PANELS" "$ENGINE/engine/libzvengine.so" xdotool convert import g++ /usr/bin/python3
zv_gui_on_exit() {
  import -window root "$ROOT/build/greditkeys-last.png" 2>/dev/null || true
  cp "$TMP/program.log" "$ROOT/build/greditkeys-program.log" 2>/dev/null || true
}
zv_gui_begin greditkeys "$PREFIX" "${ZV_GREDITKEYS_DISPLAYS:-:1431 :1432 :1433 :1434}"
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_TEST_DOORS=1
T=$ZV_GUI_TIMEOUT

source "$ROOT/tests/support/greditscene.sh"
gredit_scene add
# A lit tool shows the frame's rim (0x80B0F0, scripts/make-icons.py), an unlit one the background;
# the list's knob is colour 306, lit 307.
KNOB_LIT=$("$TMP/zvgredkey" colour 307 9>&-) KNOB_DARK=$("$TMP/zvgredkey" colour 306 9>&-)
LIT=80B0F0 UNLIT=$("$TMP/zvgredkey" colour 192 9>&-)
gredit_open
layout_text() { probe text Zentrovue "*" "Boxer#1123"; }
read -r lx ly lw lh < <(probe child Zentrovue "*" "Boxer#1123") || fail "no Layout list"
LAYOUT=$(layout_text)
[ "$LAYOUT" = "Graph Editor" ] || fail "the Graphs room's Layout list reads \"$LAYOUT\""
# Tracks mode by a real click on the view bar's first button ("Trk", x = 2-33).
xdotool mousemove $((X0 + 18)) $((Y0 + ty)) click 1; zv_settle
ROWS=$(door $((2 * 100000 + 8)))
zv_settle
echo "tracks mode, Tracker1 opened: $ROWS rows"

# ---- the knob: the bar spans x 0-10 and rows 0 .. H - 73 (above the
# toolbox); of the R rows the first H'/18 are visible, so the knob runs from
# row 1 down to 1 + visible x (H' - 2) / R.
read -r KX KY KOFF <<<"$(python3 -c "
h = $H - 73; rows = $ROWS; vis = h // 18
assert vis < rows, 'no knob: all rows visible'
bottom = 1 + vis * (h - 2) / rows
print(5, round((1 + bottom) / 2), round(bottom + 8))")"
expect_pixel "$KX" "$KY" "$KNOB_DARK" "knob: dark at the start"
xdotool mousemove $((X0 + KX)) $((Y0 + KY)); zv_settle
expect_pixel "$KX" "$KY" "$KNOB_LIT" "knob: lit under the pointer"
shot
cp "$TMP/shot.png" "$ROOT/build/greditkeys-knob.png"
xdotool mousemove $((X0 + KX)) $((Y0 + KOFF)); zv_settle
expect_pixel "$KX" "$KY" "$KNOB_DARK" "knob: dark after the pointer moved below it"
xdotool mousemove $((X0 + KX)) $((Y0 + KY)); zv_settle
expect_pixel "$KX" "$KY" "$KNOB_LIT" "knob: lit again"
# Out of the window at once: no move reaches the list, the hover timer clears it.
xdotool mousemove $((X0 + W / 2)) $((Y0 + H + 40)); zv_settle
expect_pixel "$KX" "$KY" "$KNOB_DARK" "knob: dark after the pointer left the window"
echo "ok: the knob lights while the pointer is over it"

# ---- the columns of Tracker1's row (under "Active Trackers" at depth 2):
# x0 = 12 + 2 x 10; the expander, then visible, colour, lock and enable of 16
# pixels, then the name.
TY=$(row_y 8)
col_x() { echo $((12 + 20 + 16 * $1 + 8)); }
check_tracker() {  # want what  ("shown locked enabled selected")
  save "$2"
  local got
  got=$("$TMP/zvgredkey" tracker "$TMP/short.zvj" 9>&-)
  [ "$got" = "$1" ] || fail "$2: Tracker1 reads \"$got\", expected \"$1\""
}
check_tracker "1 0 1 0" "the scene as opened"
# column, key held, then what the saved row reads after the click. A toggle
# on an unselected tracker selects it first (the toggle follows the selection);
# Ctrl on the name flips the selection.
COLUMNS=(
  "1|-|0 0 1 1|the visible column"
  "4|-|0 0 0 1|the enable column"
  "3|-|0 1 0 1|the lock column"
  "6|ctrl|0 1 0 0|the name column with Ctrl"
  "6|-|0 1 0 1|the name column"
  "3|-|0 0 0 1|the lock column again"
)
for c in "${COLUMNS[@]}"; do
  IFS='|' read -r col key want what <<<"$c"
  xdotool mousemove $((X0 + $(col_x "$col"))) $((Y0 + TY))
  if [ "$key" = - ]; then xdotool click 1; else xdotool keydown "$key" click 1 keyup "$key"; fi
  zv_settle
  check_tracker "$want" "$what"
done
shot
cp "$TMP/shot.png" "$ROOT/build/greditkeys-columns.png"
echo "ok: the visible, enable, lock and name columns of a tracker row take real clicks"

# ---- the track tools. The tool bar's four buttons (Select, Time, Add Keys,
# Delete Keys) of 32 pixels lie centred between the view bar (five from
# x = 2) and the display bar (two ending at W - 4); the current tool's cell
# is lit. The u-size row (10) holds the size keys.
tool_x() { echo $(((162 + W - 68 - 128) / 2 + 32 * $1 + 16)); }
tool() {  # button
  local o
  xdotool mousemove $((X0 + $(tool_x "$1"))) $((Y0 + ty + 8)) click 1; zv_settle
  for o in 0 1 2 3; do
    if [ "$o" = "$1" ]; then
      expect_pixel "$(tool_x "$o")" "$ty" "$LIT" "toolbox: button $o lit after its click"
    else
      expect_pixel "$(tool_x "$o")" "$ty" "$UNLIT" "toolbox: button $o not lit after the click on $1"
    fi
  done
}
python3 -c "import sys; sys.exit(0 if $PPF >= 10 else 1)" || fail "frames of $PPF pixels: the click box would span several"
SY=$(row_y 10)
drag() {  # x0 x1 y: a left drag in steps
  local s
  xdotool mousemove $((X0 + $1)) $((Y0 + $3)) mousedown 1
  for s in 1 2 3 4 5 6; do xdotool mousemove $((X0 + $1 + ($2 - $1) * s / 6)) $((Y0 + $3)); zv_settle; done
}
[ "$(sizes)" = "10:0.02 20:0.06 " ] || fail "the size keys as opened: $(sizes)"
tool 0
tool 1
# Time: the key at 10 dragged 3.3 frames to the right.
x10=$(fx 10)
DX=$(python3 -c "print(round(3.3 * $PPF))")
drag "$x10" $((x10 + DX)) "$SY"
xdotool mouseup 1; zv_settle
shot
cp "$TMP/shot.png" "$ROOT/build/greditkeys-time.png"
save "the save after the Time drag"
echo "after the Time drag: $(sizes)"
# A second Time drag, cancelled by a right press: nothing changes.
SHIFT=$(python3 -c "print(round($DX / $PPF))")
x1=$(fx $((10 + SHIFT)))
drag "$x1" $((x1 + 5 * ${PPF%.*})) "$SY"
xdotool mousedown 3; zv_settle
xdotool mouseup 3; xdotool mouseup 1; zv_settle
save "the save after the cancelled drag"
echo "after the cancelled drag: $(sizes)"
cp "$TMP/short.zvj" "$TMP/aftertime.zvj"
"$TMP/zvgredkey" size "$TMP/aftertime.zvj" 9>&- >"$TMP/time.txt"
# Add Keys at frame 25, Delete Keys at frame 20.
tool 2
xdotool mousemove $((X0 + $(fx 25))) $((Y0 + SY)) click 1; zv_settle
tool 3
xdotool mousemove $((X0 + $(fx 20))) $((Y0 + SY)) click 1; zv_settle
shot
cp "$TMP/shot.png" "$ROOT/build/greditkeys-addelete.png"
save "the save after Add Keys and Delete Keys"
"$TMP/zvgredkey" size "$TMP/short.zvj" 9>&- >"$TMP/final.txt"
echo "after Add Keys and Delete Keys: $(sizes)"
/usr/bin/python3 - "$DX" "$PPF" "$TMP/time.txt" "$TMP/final.txt" <<'PY' || fail "the saved size keys differ from the replay of the edits"
import sys
import numpy as np
dx, ppf = int(sys.argv[1]), float(sys.argv[2])
def read(path):
    return {int(f): np.array([float(u), float(v)]) for f, u, v in (l.split() for l in open(path))}
keys = {10: np.array([0.02, 0.02]), 20: np.array([0.06, 0.06])}
# The Time drag: whole frames, the nearest to the pixels over the frame width.
d = int(np.rint(dx / ppf))
keys = {(f + d if f == 10 else f): v for f, v in keys.items()}
def check(got, want, what):
    if sorted(got) != sorted(want):
        sys.exit(f"{what}: frames {sorted(got)}, wanted {sorted(want)}")
    for f in want:
        if np.max(np.abs(got[f] - want[f])) > 1e-6:
            sys.exit(f"{what}: frame {f} is {got[f]}, wanted {want[f]}")
check(read(sys.argv[3]), keys, "after the Time drag and the cancelled one")
# Add Keys past the last key: the curve holds the last key's value there.
last = max(keys)
keys[25] = keys[last].copy()
del keys[20]
check(read(sys.argv[4]), keys, "after Add Keys and Delete Keys")
print("replayed:", {f: list(v) for f, v in sorted(keys.items())})
PY
echo "ok: the track tools' real clicks and drags give the replayed keys"

# ---- the track canvas's menu (a right click without a drag opens it at its
# release), items picked with the keyboard: Down n times counts the items
# from the top (separators skipped): 1 Mode, ..., 7 Cut Selected Keys,
# 8 Delete Selected Keys(all). Each item's effect is read back: the saved
# size keys, each undo step, and the lit tool of the toolbox.
canvas_menu() {  # keys...
  xdotool mousemove $((X0 + $(fx 18))) $((Y0 + SY + 36)) click 3
  probe menu "$T" || { shot; fail "no canvas menu after a right click"; }
  zv_menu_keys "$@"
  zv_settle
}
downs() { local i; for ((i = 0; i < $1; i++)); do echo Down; done; }
saved_sizes() {  # what
  save "$1"
  "$TMP/zvgredkey" size "$TMP/short.zvj" 9>&- | awk '{printf "%s:%.4f ", $1, $2}'
}
x13=$(fx 13) x25=$(fx 25)
tool 1
xdotool mousemove $((X0 + x13)) $((Y0 + SY)) click 1; zv_settle  # the key at 13 alone
# shellcheck disable=SC2046
canvas_menu $(downs 7) Return
got=$(saved_sizes "the save after Cut Selected Keys")
[ "$got" = "25:0.0600 " ] || fail "menu: Cut Selected Keys left \"$got\", expected the key at 25 alone"
xdotool mousemove $((X0 + x25)) $((Y0 + SY)) click 1; zv_settle
# shellcheck disable=SC2046
canvas_menu $(downs 8) Return
got=$(saved_sizes "the save after Delete Selected Keys(all)")
[ -z "$got" ] || fail "menu: Delete Selected Keys(all) left \"$got\""
zv_command IDM_EDIT_UNDO
got=$(saved_sizes "the save after one undo")
[ "$got" = "25:0.0600 " ] || fail "menu: one undo after Delete Selected Keys(all) gives \"$got\""
# The click that selected the key at 25 was its own step ("Select keys"), then the cut.
zv_command IDM_EDIT_UNDO
got=$(saved_sizes "the save after two undos")
[ "$got" = "25:0.0600 " ] || fail "menu: two undos give \"$got\", expected the key at 25 alone"
zv_command IDM_EDIT_UNDO
got=$(saved_sizes "the save after three undos")
[ "$got" = "13:0.0200 25:0.0600 " ] || fail "menu: three undos give \"$got\", expected both keys"
# Saves and undos of this scene (read without stored layouts) keep the
# room's layout: the list still names the graph editor's.
[ "$(layout_text)" = "$LAYOUT" ] || fail "the Layout list reads \"$(layout_text)\" after the undos, not \"$LAYOUT\""
canvas_menu Down Right Down Down Down Return  # Mode > Delete Keys (Right selects the first)
for o in 0 1 2 3; do
  if [ "$o" = 3 ]; then want=$LIT; else want=$UNLIT; fi
  expect_pixel "$(tool_x "$o")" "$ty" "$want" "menu: Mode > Delete Keys lights the Delete tool alone (button $o)"
done
shot
cp "$TMP/shot.png" "$ROOT/build/greditkeys-menu.png"
echo "ok: the track canvas's menu items act on the selected keys and the tool, one undo step each"


# ---- the keyboard after a press in the graph editor: the room's Layout list
# keeps the keyboard after a click on it (and Escape on its open list); a
# press in the graph editor takes the keyboard, so arrow keys after a click
# on its view bar, or after its canvas menu closed by Escape, leave the
# layout as it was.
LAYOUT=$(layout_text)
layout_focus() {  # a click on the Layout list drops it down, Escape closes it
  xdotool mousemove $((lx + lw / 2)) $((ly + lh / 2)) click 1; zv_settle
  xdotool key Escape; zv_settle
  [ "$(layout_text)" = "$LAYOUT" ] || fail "the Layout list changed on a click and Escape: $(layout_text)"
}
arrows() {  # what: Down, then Up, each leaves the layout
  local k
  for k in Down Up; do
    xdotool key "$k"; zv_settle
    [ "$(layout_text)" = "$LAYOUT" ] || fail "$k after $1 stepped the Layout list to \"$(layout_text)\""
  done
}
layout_focus
xdotool mousemove $((X0 + 18)) $((Y0 + ty)) click 1; zv_settle   # "Trk"
arrows "a click in the graph editor"
layout_focus
xdotool mousemove $((X0 + $(fx 18))) $((Y0 + SY + 36)) click 3
probe menu "$T" || { shot; fail "no canvas menu after a right click"; }
xdotool key Escape; zv_settle
arrows "the graph editor's menu"
echo "ok: arrow keys after a click or a menu in the graph editor leave the Layout list at \"$LAYOUT\""

# ---- the rubber band of the Delete Keys tool across the u-size row (a drag
# off the keys, 12 pixels high): it deletes the keys whose columns lie inside,
# replayed below from the band's pixels and the frame width; each band is
# one undo step. Band: "from to" in frames (the press and release columns,
# right to left).
door $((2 * 100000 + 8)) >/dev/null
zv_settle
tool 3
[ "$(saved_sizes "the save before the bands")" = "13:0.0200 25:0.0600 " ] || fail "the size keys before the bands"
cp "$TMP/short.zvj" "$TMP/beforeband.zvj"
"$TMP/zvgredkey" size "$TMP/beforeband.zvj" 9>&- >"$TMP/beforeband.txt"
for band in "27.4 19.6"; do
  read -r b0 b1 <<<"$band"
  bx0=$(fx "$b0") bx1=$(fx "$b1")
  xdotool mousemove $((X0 + bx0)) $((Y0 + SY - 6)) mousedown 1
  for s in 1 2 3 4 5 6; do
    xdotool mousemove $((X0 + bx0 + (bx1 - bx0) * s / 6)) $((Y0 + SY - 6 + 2 * s)); zv_settle
  done
  xdotool mouseup 1; zv_settle
  save "the save after the band $band"
  "$TMP/zvgredkey" size "$TMP/short.zvj" 9>&- >"$TMP/band.txt"
  /usr/bin/python3 - "$bx0" "$bx1" "$PPF" "$TMP/beforeband.txt" "$TMP/band.txt" <<'PY' || fail "the band from frame $b0 to $b1 deleted other keys than the replay"
import sys
import numpy as np
x0, x1, ppf = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
def read(path):
    return {int(f): np.array([float(u), float(v)]) for f, u, v in (l.split() for l in open(path))}
before, got = read(sys.argv[4]), read(sys.argv[5])
# A key lies at its frame's column, 306 + frame x ppf; the band (across the
# u-size row's centre) takes the keys whose columns lie inside it.
lo, hi = sorted((x0, x1))
col = lambda f: np.floor(306 + f * ppf + 0.5)
want = {f: v for f, v in before.items() if not (lo <= col(f) <= hi)}
if sorted(got) != sorted(want) or any(np.max(np.abs(got[f] - want[f])) > 1e-6 for f in want):
    sys.exit(f"band {x0}-{x1}: keys {sorted(got)}, wanted {sorted(want)}")
print(f"band x {x0}-{x1}: kept {sorted(want)}")
PY
  zv_command IDM_EDIT_UNDO
  got=$(saved_sizes "the save after undoing the band $band")
  [ "$got" = "13:0.0200 25:0.0600 " ] || fail "one undo after the band $band gives \"$got\""
  [ "$(layout_text)" = "$LAYOUT" ] || fail "the Layout list reads \"$(layout_text)\" after the band's undo"
done
echo "ok: the Delete Keys band deletes the keys the replay finds inside it, one undo step"

# ---- graph mode (the view bar's "Grf", x = 34-65), Tracker1's channels
# drawn; real clicks on the drawn column (x 42-57 of its channel rows 9-18)
# leave only the u and v sizes, a double click on the u size's zoom column
# (x 58-73) fits their unit kind: 0.02 at height 0 and 0.06 at height 1 of
# the canvas (rows 20 to H - 73, heights -0.02 to 1.02). At those pixels Add
# Keys on the flat curve past frame 25 keys frame 28, Delete Keys on that key
# deletes it, and a Delete Keys click 10 pixels above the key at 13 deletes
# nothing.
gredit_graph_sizes
LOW=$(value_row 0) HIGH=$(value_row 1)
shot
cp "$TMP/shot.png" "$ROOT/build/greditkeys-curves.png"
gtool 3
xdotool mousemove $((X0 + $(fx 28))) $((Y0 + HIGH)) click 1; zv_settle
got=$(saved_sizes "the save after Add Keys on the curve")
[ "$got" = "13:0.0200 25:0.0600 28:0.0600 " ] || fail "curves: Add Keys on the curve at frame 28 gives \"$got\""
gtool 4
xdotool mousemove $((X0 + $(fx 13))) $((Y0 + LOW - 10)) click 1; zv_settle
got=$(saved_sizes "the save after Delete Keys off a key")
[ "$got" = "13:0.0200 25:0.0600 28:0.0600 " ] || fail "curves: Delete Keys 10 pixels off the key at 13 gives \"$got\""
xdotool mousemove $((X0 + $(fx 28))) $((Y0 + HIGH)) click 1; zv_settle
got=$(saved_sizes "the save after Delete Keys on the key")
[ "$got" = "13:0.0200 25:0.0600 " ] || fail "curves: Delete Keys on the key at 28 gives \"$got\""
echo "ok: curve keys and segments are hit at the pixels of the fitted scale"

# ---- Set Key Value(s) in graph mode, its changes live on the curves: with
# the Value tool a click selects the key at 13, a Shift click adds 25's, a
# double click opens the dialog; "shift all" and the 0.001 digit's "+" raise
# the flat curve before 13 from 0.02 to 0.021 while the dialog is open, i.e.
# from row LOW up to the row of height 0.025 in the column of frame 8 (in the
# v size's colour, drawn over the u size's); Cancel puts the keys back.
shot
SWATCH=$(pixel 97 "$(row_y 11)")
gtool 1
xdotool mousemove $((X0 + $(fx 13))) $((Y0 + LOW)) click 1; zv_settle
xdotool mousemove $((X0 + $(fx 25))) $((Y0 + HIGH)) keydown shift click 1 keyup shift; zv_settle
xdotool mousemove $((X0 + $(fx 25))) $((Y0 + HIGH)) click --repeat 2 --delay 80 1
dlg wait "Set Key Value(s)" "$T" >/dev/null || fail "no \"Set Key Value(s)\" dialog after a double click on a selected curve key"
shot
cp "$TMP/shot.png" "$TMP/gvalues-before.png"
dlg press "Set Key Value(s)" 1790
dlg press "Set Key Value(s)" $((1762 + 3 * 7 + 1))
shot
cp "$TMP/shot.png" "$ROOT/build/greditkeys-graphvalues.png"
RAISED=$(value_row 0.025)
/usr/bin/python3 - "$TMP/gvalues-before.png" "$TMP/shot.png" $((X0 + $(fx 8))) $((Y0 + LOW)) $((Y0 + RAISED)) "$SWATCH" <<'PY' || fail "the curve before frame 13 did not move up to 0.021 while Set Key Value(s) was open"
import subprocess, sys
before, after, x, low, raised, swatch = *sys.argv[1:3], *map(int, sys.argv[3:6]), sys.argv[6]
def column(path):
    out = subprocess.run(["convert", path, "-crop", f"1x{low - raised + 20}+{x}+{raised - 10}", "txt:-"],
                         capture_output=True, text=True, check=True).stdout
    col = {}
    for line in out.splitlines()[1:]:
        pos, rest = line.split(":", 1)
        col[raised - 10 + int(pos.split(",")[1])] = rest.split("#")[1][:6]
    return col
def near(c):
    return max(abs(int(c[i:i + 2], 16) - int(swatch[i:i + 2], 16)) for i in (0, 2, 4)) <= 24
b, a = column(before), column(after)
rows = lambda col, y: [r for r in range(y - 1, y + 2) if near(col[r])]
assert rows(b, low) and not rows(b, raised), f"before: curve rows near {low}: {rows(b, low)}, near {raised}: {rows(b, raised)}"
assert rows(a, raised) and not rows(a, low), f"after: curve rows near {raised}: {rows(a, raised)}, near {low}: {rows(a, low)}"
print(f"curve at frame 8 in #{swatch}: rows {rows(b, low)} -> {rows(a, raised)} (replayed {low - raised} rows up)")
PY
dlg press "Set Key Value(s)" 2
dlg gone "Set Key Value(s)" "$T" || fail "Cancel left \"Set Key Value(s)\" open"
zv_settle
got=$(saved_sizes "the save after Cancel in graph mode")
[ "$got" = "13:0.0200 25:0.0600 " ] || fail "graph mode: Cancel of Set Key Value(s) left \"$got\""
echo "ok: Set Key Value(s) in graph mode moves the curves live, Cancel changes nothing"

# Back to tracks mode ("Trk") with Tracker1's channels included.
xdotool mousemove $((X0 + 18)) $((Y0 + ty)) click 1; zv_settle
door $((2 * 100000 + 8)) >/dev/null
zv_settle

# ---- Set Key Value(s) over both size keys (u and v: two channels). With
# the Time tool a click selects the key at 13, a Shift click adds 25's, a
# double click opens the dialog, which at once gives every key the first
# one's value; Cancel leaves the keys as they were. Opened again, "shift all"
# puts the keys back, the 0.001 digit's "+" raises each by 0.001, and OK
# keeps that as one step: one undo brings back the keys before.
KV="Set Key Value(s)"
tool 1
x13=$(fx 13) x25=$(fx 25)
xdotool mousemove $((X0 + x13)) $((Y0 + SY)) click 1; zv_settle
xdotool mousemove $((X0 + x25)) $((Y0 + SY)) keydown shift click 1 keyup shift; zv_settle
open_values() {
  xdotool mousemove $((X0 + x25)) $((Y0 + SY)) click --repeat 2 --delay 80 1
  dlg wait "$KV" "$T" >/dev/null || fail "no \"$KV\" dialog after a double click on a selected key"
}
open_values
shot
cp "$TMP/shot.png" "$ROOT/build/greditkeys-keyvalues.png"
dlg press "$KV" 2
dlg gone "$KV" "$T" || fail "Cancel left \"$KV\" open"
zv_settle
save "the save after Cancel"
"$TMP/zvgredkey" size "$TMP/short.zvj" 9>&- >"$TMP/cancel.txt"
open_values
dlg press "$KV" 1790   # shift all
dlg press "$KV" $((1762 + 3 * 7 + 1))   # "+" of the 0.001 digit
dlg press "$KV" 1
dlg gone "$KV" "$T" || fail "OK left \"$KV\" open"
zv_settle
save "the save after OK"
"$TMP/zvgredkey" size "$TMP/short.zvj" 9>&- >"$TMP/shift.txt"
zv_command IDM_EDIT_UNDO
zv_settle
save "the save after one undo"
"$TMP/zvgredkey" size "$TMP/short.zvj" 9>&- >"$TMP/undone.txt"
echo "after Cancel: $(tr '\n' ' ' <"$TMP/cancel.txt"); after shift and OK: $(tr '\n' ' ' <"$TMP/shift.txt"); after one undo: $(tr '\n' ' ' <"$TMP/undone.txt")"
/usr/bin/python3 - "$TMP/final.txt" "$TMP/cancel.txt" "$TMP/shift.txt" "$TMP/undone.txt" <<'PY' || fail "Set Key Value(s) did not give the replayed keys"
import sys
import numpy as np
def read(path):
    return {int(f): np.array([float(u), float(v)]) for f, u, v in (l.split() for l in open(path))}
before, cancel, shifted, undone = (read(p) for p in sys.argv[1:5])
def same(a, b, what, tol=1e-6):
    if sorted(a) != sorted(b) or any(np.max(np.abs(a[f] - b[f])) > tol for f in a):
        sys.exit(f"{what}: {a}, wanted {b}")
same(cancel, before, "Cancel")
same(shifted, {f: v + 0.001 for f, v in before.items()}, "shift by the 0.001 digit")
same(undone, before, "one undo after OK")
PY
echo "ok: Set Key Value(s) over two channels: Cancel changes nothing, a shift with OK is one undo step"
zv_gui_close_program
echo "greditkeys: all checks passed"
