#!/usr/bin/env bash
# User-interface test of rooms and the view area: starts the program under its
# own Xvfb and Wine prefix; room tabs apply their layout and time bar, the
# "Edit Room Tab" dialog is driven, the vertical gap is dragged with the real
# mouse (a right press mid-drag restores, a right click resets), the maximise
# button goes to the pane kind's layout and back, the pane menu changes a
# pane's kind, and the gutter and pane buttons are on the screen. Leaves no
# process behind.
#   tests/app/panels.sh        (ZV_XVFB_DISPLAY=N uses display :N)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PANELS=$BUILD/tests/app/zvpanels.exe
PREFIX=$ROOT/build/wineprefix-panels
zv_gui_need panels "$PROGRAM" "$PROBE" "$PANELS"
zv_gui_begin panels "$PREFIX" "${ZV_XVFB_DISPLAY:+:$ZV_XVFB_DISPLAY} :161 :162 :163 :164"
export ZENTROVUE_USER_FOLDER=$TMP/user
# Stand-in dialogs for the Tracker and Coordinates panels.
export ZENTROVUE_TEST_DOORS=1
TITLE_TAIL=" - Zentrovue 2024 Build 1057 64-bit - *"

probe() { "$PROBE" "$@" 9>&-; }
pan() { "$PANELS" "$@" 9>&-; }
panes() { pan panes >"$TMP/panes.txt" || fail "cannot read the view area"; }
# Pane lines sorted by top, then left: "name left top right bottom".
sorted() { grep '^pane ' "$TMP/panes.txt" | cut -d' ' -f2- | sort -k3,3n -k2,2n; }
area() { grep '^area ' "$TMP/panes.txt" | cut -d' ' -f2-; }
# The pane names in order, once the view area has placed them.
kinds() {
  pan panes >"$TMP/panes.txt" || return 1
  { sorted || true; } | cut -d' ' -f1 | tr '\n' ' ' | sed 's/ $//'
}
expect_kinds() {  # the pane names in order
  zv_wait_output "$2: panes" "$1" kinds
}
# The window rectangles of the view layout's placement for the fractions
# (one "ulfx ulfy lrfx lrfy" per pane, in the sorted order) at the area's size.
expect_placed() {
  zv_poll "$ZV_GUI_TIMEOUT" placed "$1" "$2" 2>/dev/null ||
    { placed "$1" "$2"; fail "$2: windows not where the layout places them (waited ${ZV_GUI_TIMEOUT}s)"; }
}
placed() {
  pan panes >"$TMP/panes.txt" || return 1
  python3 - "$TMP/panes.txt" "$2" "$1" <<'PY'
import sys
lines = open(sys.argv[1]).read().split("\n")
W, H = map(int, next(l for l in lines if l.startswith("area ")).split()[1:])
panes = sorted((l.split()[1:] for l in lines if l.startswith("pane ")), key=lambda p: (int(p[2]), int(p[1])))
fr = [list(map(float, f.split())) for f in sys.argv[3].split(",")]
g = 3
def rnd(v): return int(v + 0.5)
ok = len(panes) == len(fr)
for p, (a, b, c, d) in zip(panes, fr):
    L, T, R, B = rnd(a * W), rnd(b * H), rnd(c * W), rnd(d * H)
    if a != 0: L += g
    T += g if b != 0 else 2 * g
    if c != 1: R -= g
    if d != 1: B -= g
    got = list(map(int, p[1:]))
    if got != [L, T, R, B]:
        ok = False
        print(sys.argv[2], p[0], "at", got, "wanted", [L, T, R, B], file=sys.stderr)
sys.exit(0 if ok else 1)
PY
}
state() { pan state >"$TMP/state.txt" || fail "cannot read the state"; }
timebar_is() { state; grep -q "^timebar $1" "$TMP/state.txt" || fail "$2: the time bar is not $1"; }

close_program() { zv_gui_close_program; }

# Fresh preferences: the language dialog comes first.
zv_program_open "Unnamed$TITLE_TAIL"

# Start-up without a file shows the splash layout.
expect_kinds "splash" "start-up"

# Room tabs (the factory rooms: 0 Summary, 6 Graphs, 11 3-D).
pan tab 6
expect_kinds "gredit" "Graphs room"
timebar_is none "Graphs room"
pan tab 0
expect_kinds "cam" "Summary room"
timebar_is shown "Summary room"
# Panel only: the layout stays.
pan tab 6 1
expect_kinds "cam" "Graphs room, panel only"
timebar_is shown "Graphs room, panel only"
# Panels: Trackers shows the Tracker panel docked (its secondary only with
# "secondPan"), Coordinates reuses the docked carrier, Graphs shows none.
pan tab 3
expect_kinds "cam" "Trackers room"
state
grep -q "^carrier docked Tracker " "$TMP/state.txt" || fail "the Trackers room shows no docked Tracker panel"
[ "$(grep -c '^carrier' "$TMP/state.txt")" = 1 ] || fail "more than one carrier"
CARRIER=$(grep '^carrier' "$TMP/state.txt" | cut -d' ' -f4)
pan tab 10
state
grep -q "^carrier docked Coordinates $CARRIER\$" "$TMP/state.txt" || fail "the Coordinates panel is not in the same docked carrier"
pan tab 6
state
grep -q "^carrier" "$TMP/state.txt" && fail "the Graphs room left a panel"
pan tab 11
expect_kinds "cam perspect top front" "3-D room"
QUAD="0 0 0.5 0.5,0.5 0 1 0.5,0 0.5 0.5 1,0.5 0.5 1 1"
expect_placed "$QUAD" "Quad"

# The vertical gap dragged with the mouse: every pane along it follows.
read -r W H <<<"$(area)"
read -r _ L T R B <<<"$(sorted | head -1)"
GAP=$(( (R + $(sorted | sed -n 2p | cut -d' ' -f2)) / 2 ))
Y=$(( H / 4 ))
TO=$(( GAP + 90 ))
pan mouse ldown "$GAP" "$Y"
pan mouse move $(( GAP + 40 )) "$Y"
pan mouse move "$TO" "$Y"
pan mouse lup "$TO" "$Y"
F=$(python3 -c "print($TO / $W)")
expect_placed "0 0 $F 0.5,$F 0 1 0.5,0 0.5 $F 1,$F 0.5 1 1" "after the drag"
# A right press during a drag puts the panes back where the drag began.
pan mouse ldown "$TO" "$Y"
pan mouse move $(( TO + 60 )) "$Y"
pan mouse rdown $(( TO + 60 )) "$Y"
pan mouse lup $(( TO + 60 )) "$Y"
pan mouse rup $(( TO + 60 )) "$Y"
expect_placed "0 0 $F 0.5,$F 0 1 0.5,0 0.5 $F 1,$F 0.5 1 1" "a right press during the drag"
# A right click on the gap resets the split.
pan mouse move "$TO" $(( Y + 30 ))
zv_settle
pan mouse rclick "$TO" "$Y"
expect_placed "$QUAD" "a right click"

# The gutter between panes and the pane buttons in their band above each pane.
panes
read -r _ L T R B <<<"$(sorted | head -1)"
[ "$(pan pixel "$(( R + 2 ))" $(( H / 4 )))" = "303030" ] || fail "the gutter is not colour 95"
[ "$(pan pixel "$(( L + 9 ))" "$(( T - 5 ))")" = "E0E0E0" ] || fail "no kind button above the first pane"
[ "$(pan pixel "$(( R - 9 ))" "$(( T - 5 ))")" = "E0E0E0" ] || fail "no maximise button above the first pane"

# Maximise: the perspective pane goes to the "Perspective" layout, and back.
read -r _ L T R B <<<"$(sorted | sed -n 2p)"
pan mouse click "$(( R - 9 ))" "$(( T - 3 ))"
expect_kinds "perspect" "maximised"
read -r _ L T R B <<<"$(sorted | head -1)"
pan mouse click "$(( R - 9 ))" "$(( T - 3 ))"
expect_kinds "cam perspect top front" "back from maximised"

# The pane menu: "Top" for the first pane makes a custom layout.
read -r _ L T R B <<<"$(sorted | head -1)"
pan mouse click "$(( L + 5 ))" "$(( T - 3 ))"
zv_settle
pan key 40   # down to "Camera", then "Top"
pan key 40
pan key 13
expect_kinds "top perspect top front" "pane menu"
pan layout >"$TMP/layout.txt" || fail "no layout drop-down"
[ "$(head -1 "$TMP/layout.txt")" = "Custom1" ] || fail "the pane menu made no \"Custom1\" layout: $(head -1 "$TMP/layout.txt")"

# Editing the current (built-in) room: its panel cannot change; without the
# time bar it is applied at once.
probe command Zentrovue "*" "$(zv_cmd IDM_TOPTAB_EDIT)" || fail "cannot send Edit Room"
pan editroom "My 3-D" -1 -1 0 "$ZV_GUI_TIMEOUT" >"$TMP/edit.txt" || fail "the room dialog did not open"
grep -q "panel list disabled" "$TMP/edit.txt" || fail "the built-in room's panel list is enabled"
grep -q "name was 3-D" "$TMP/edit.txt" || fail "the dialog did not show the room"
zv_settle
timebar_is none "the edited room"
# Adding a room with the "Graph Editor" layout (entry 5) selects it.
probe command Zentrovue "*" "$(zv_cmd IDM_TOPTAB_ADD)" || fail "cannot send Add Room"
pan editroom "Mine" 1 5 1 "$ZV_GUI_TIMEOUT" >"$TMP/add.txt" || fail "the room dialog did not open for a new room"
grep -q "panel list enabled" "$TMP/add.txt" || fail "a new room's panel list is disabled"
zv_settle
expect_kinds "gredit" "the added room"
timebar_is shown "the added room"

close_program
echo "panels: all checks passed"
