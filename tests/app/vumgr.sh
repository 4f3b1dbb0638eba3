#!/usr/bin/env bash
# Viewport Layout Manager under its own Xvfb and Wine prefix, driven with real
# mouse and key input: opened from the Window menu; a one-pane layout shows no
# gutter; two panes' gutter moves for both and stops at 10 % of the preview
# (with Ctrl at 8 pixels); a Shift drag moves only the edges beside the pointer
# and is refused over another pane; Escape or the right button during a drag
# put the panes back; splits give "Front" for a "Camera" pane and
# "Top" for a "Top"; a second "Perspective" is refused, a second "Left" taken;
# a renamed "Default" duplicates as "Default Copy"; a 100-character name keeps
# 63 bytes; a right-click after a split stops every drag until a pane is
# deleted. Save All writes the personal layout14.ini (checked line by line),
# OK shows the edited layout in the view area (window rectangles and a
# screenshot), Cancel leaves the table, a factory reload saves back the factory
# file byte for byte, and an unwritable file is reported with its reason.
#   tests/app/vumgr.sh     (ZV_VUMGR_DISPLAYS picks the X displays)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-vumgr
zv_gui_need vumgr "$PROGRAM" "$PROBE" "$DLG" xdotool import convert python3
zv_gui_begin vumgr "$PREFIX" "${ZV_VUMGR_DISPLAYS:-:271 :272 :273 :274}"
export ZENTROVUE_USER_FOLDER=$TMP/user
mkdir -p "$ZENTROVUE_USER_FOLDER"
USERFILE=$ZENTROVUE_USER_FOLDER/layout14.ini
FACTORY=$ROOT/gui/app/data/layout14.ini
MGR="Viewport Layout Manager"
zv_gui_on_exit() {
  xdotool keyup shift ctrl 2>/dev/null || true
  [ -f "$TMP/pv.png" ] && cp "$TMP/pv.png" "$ROOT/build/vumgr-preview.png" 2>/dev/null || true
}

probe() { "$PROBE" "$@" 9>&-; }
dlg() { "$DLG" "$@" 9>&-; }
settle() { dlg idle "$MGR" >/dev/null 2>&1 || zv_settle; }

open_manager() {
  probe openmenu Zentrovue "*" w >/dev/null || fail "the Window menu did not open"
  xdotool key v
  dlg wait "$MGR" "$ZV_GUI_TIMEOUT" || fail "the menu item did not open the manager"
  read -r PX PY PW PH < <(zv_wait_for "the preview control" probe child "#32770" "$MGR" VuMgr)
  settle
}
# The middle of control CLASS#ID of the dialog TITLE, in screen pixels.
middle() {  # TITLE CLASS#ID
  local x y w h
  read -r x y w h < <(probe child "#32770" "$1" "$2") || fail "no control $2 in \"$1\""
  echo "$((x + w / 2)) $((y + h / 2))"
}
click() {  # TITLE CLASS#ID
  local m
  m=$(middle "$1" "$2")
  # shellcheck disable=SC2086
  xdotool mousemove $m click 1
}
button() { click "$MGR" "Butt#$1"; settle; }
# The list is asked again until the row is there (a refused select changes
# nothing); on the time-out the failure shows the rows it had.
choose() {  # layout name, from the name list
  zv_poll "$ZV_GUI_TIMEOUT" zv_quiet dlg select "$MGR" 1123 "$1" ||
    fail "no layout \"$1\" in the list after ${ZV_GUI_TIMEOUT}s (rows: $(dlg items "$MGR" 1123 2>&1 | tr '\r\n' ' |'))"
  settle
}
at() { xdotool mousemove $((PX + $1)) $((PY + $2)); settle; }
press_at() { at "$1" "$2"; xdotool click 1; settle; }
# A gutter drag in preview pixels: press at the first point, moves to the others, release.
drag() {  # X0 Y0 X1 Y1 [X2 Y2 ...]
  at "$1" "$2"
  xdotool mousedown 1; settle
  shift 2
  while [ $# -ge 2 ]; do
    at "$1" "$2"
    shift 2
  done
  xdotool mouseup 1; settle
}
# The grey runs along a row (x) or a column (y) of the preview: a gutter is
# printed as its centre line (run start + 3), any wider grey as gap:FIRST-LAST.
scan() {  # x|y AT
  import -window root -crop "${PW}x${PH}+${PX}+${PY}" +repage "$TMP/pv.png"
  convert "$TMP/pv.png" "$TMP/pv.ppm"
  python3 - "$TMP/pv.ppm" "$1" "$2" <<'EOF'
import sys
data = open(sys.argv[1], "rb").read()
parts, pos = [], 0
while len(parts) < 4:
    while data[pos:pos + 1].isspace(): pos += 1
    s = pos
    while not data[pos:pos + 1].isspace(): pos += 1
    parts.append(data[s:pos])
w, h = int(parts[1]), int(parts[2]); pix = data[pos + 1:]
axis, at = sys.argv[2], int(sys.argv[3])
n = w if axis == "x" else h
def grey(i):
    x, y = (i, at) if axis == "x" else (at, i)
    o = (y * w + x) * 3
    return all(abs(c - 192) <= 2 for c in pix[o:o + 3])
out, i = [], 0
while i < n:
    if grey(i):
        j = i
        while j + 1 < n and grey(j + 1): j += 1
        out.append(str(i + 3) if j - i + 1 == 6 else "gap:%d-%d" % (i, j))
        i = j + 1
    else:
        i += 1
print(" ".join(out))
EOF
}
expect_scan() {  # WHAT AXIS AT WANT
  zv_wait_output "$1" "$4" scan "$2" "$3"
}
rnd() { python3 -c "print(round($1))"; }  # ties to even

zv_program_open "Unnamed*"
open_manager
echo "preview ${PW}x$PH at $PX,$PY"
X0=$(rnd "$PW*0.5")
MINW=$(rnd "$PW*0.1")
[ "$MINW" -ge 8 ] || MINW=8
X75=$(rnd "$PW*0.75")

# ---------------------------------------------------------------- one pane
choose Camera
expect_scan "one pane: no gutter along a row" x $((PH / 4)) ""
expect_scan "one pane: no gutter down a column" y $((PW / 4)) ""
press_at 20 20
red() {  # the colours at the top middle, rows 0 to 3 (the frame: 2 pixels at row 1)
  import -window root -crop "${PW}x${PH}+${PX}+${PY}" +repage "$TMP/pv.png"
  convert "$TMP/pv.png" -crop "1x4+$((PW / 2))+0" +repage -depth 8 txt:- | grep -o '#[0-9A-F]\{6\}' | tr '\n' ' ' | sed 's/ $//'
}
zv_wait_output "a click anywhere selects the pane (its red frame)" "#A00000 #A00000 #FFFFFF #FFFFFF" red

# ---------------------------------------------------------------- two panes
choose "Camera Perspective"
expect_scan "two panes: the gutter at the middle" x $((PH / 4)) "$X0"
drag "$X0" $((PH / 2)) "$X75" $((PH / 2)) $((MINW - 1)) $((PH / 2))
expect_scan "dragged to 3/4, then refused short of 10 % ($MINW px)" x $((PH / 4)) "$X75"
drag "$X75" $((PH / 2)) "$MINW" $((PH / 2))
expect_scan "dragged to 10 % of the width" x $((PH / 4)) "$MINW"
# The key press reaches the program before the drags' mouse events.
xdotool keydown ctrl; settle
drag "$MINW" $((PH / 2)) 7 $((PH / 2))
expect_scan "Ctrl: 7 pixels refused" x $((PH / 4)) "$MINW"
# Under Wine the Ctrl state of the first drag after the key press is not
# always in its mouse messages yet; the drag is tried again, at most twice,
# with the key pressed anew.
for try in 1 2 3; do
  drag "$MINW" $((PH / 2)) 8 $((PH / 2))
  [ "$(scan x $((PH / 4)))" = 8 ] && break
  xdotool keyup ctrl; settle; xdotool keydown ctrl; settle
done
xdotool keyup ctrl; settle
expect_scan "Ctrl: 8 pixels taken" x $((PH / 4)) 8
# Drags given up: Escape, and the right button, put the panes back.
at 8 $((PH / 2)); xdotool mousedown 1; settle
at 100 $((PH / 2))
expect_scan "during a drag the gutter follows the pointer" x $((PH / 4)) 100
xdotool key Escape; settle
xdotool mouseup 1; settle
expect_scan "Escape put the gutter back" x $((PH / 4)) 8
at 8 $((PH / 2)); xdotool mousedown 1; settle
at 120 $((PH / 2))
expect_scan "dragging again" x $((PH / 4)) 120
xdotool click 3; settle
xdotool mouseup 1; settle
expect_scan "the right button put the gutter back" x $((PH / 4)) 8
dlg wait "$MGR" 1 || fail "Escape during a drag closed the manager"

# ---------------------------------------------------------------- Shift, three panes
choose "Phase Editor"
X6=$(rnd "$PW*0.6")
expect_scan "three panes: the vertical gutter" x $((PH / 4)) "$X6"
xdotool keydown shift; settle
drag "$X6" $((PH / 4)) $((X6 - 30)) $((PH / 4))
expect_scan "Shift: the upper edges moved" x $((PH / 4)) $((X6 - 30))
expect_scan "Shift: a gap beside the lower right pane" x $((PH * 3 / 4)) "gap:$((X6 - 33))-$((X6 + 2))"
drag $((X6 - 30)) $((PH / 4)) $((X6 + 30)) $((PH / 4))
xdotool keyup shift; settle
expect_scan "Shift: over the lower right pane refused" x $((PH / 4)) $((X6 - 30))

# ---------------------------------------------------------------- splits
choose Top
press_at $((PW / 2)) $((PH / 4))
button 1192
expect_scan "Top split across" y $((PW / 4)) "$(rnd "$PH*0.5")"
choose Camera
press_at $((PW / 2)) $((PH / 4))
button 1193
expect_scan "Camera split down" x $((PH / 4)) "$X0"

# ---------------------------------------------------------------- pane types
choose Quad
# On a loaded machine the second click of a double-click can reach the program
# after the double-click time (two single clicks): the double-click is made
# again until the dialog TITLE opens. Once the handler took the clicks a dialog
# they opened exists, so each try waits for it only a little.
double_click_for() {  # TITLE (the pointer is where to click)
  local end=$((SECONDS + ZV_GUI_TIMEOUT))
  until xdotool click --repeat 2 --delay 80 1 && settle && dlg wait "$1" 10 >/dev/null 2>&1; do
    [ "$SECONDS" -lt "$end" ] || return 1
    echo "(the double-click for \"$1\" went as two clicks: again)"
  done
}
type_dialog() {  # double-click at X Y
  at "$1" "$2"
  double_click_for "Set Viewport Type" || fail "no type dialog on a double-click within ${ZV_GUI_TIMEOUT}s"
}
# The caller waits for what OK did: the dialog gone, or its list back at a row.
# (An idle wait here would wait the whole time-out for a dialog OK closed.)
type_ok() {  # row
  dlg selrow "Set Viewport Type" 1123 "$1"
  click "Set Viewport Type" "Butt#1"
}
type_dialog $((PW / 4)) $((PH * 3 / 4))  # the Top pane
type_ok 13
zv_wait_output "a second Perspective refused: the list back at Top" "sel 1" sh -c "\"$DLG\" items 'Set Viewport Type' 1123 | head -1"
type_ok 3
dlg gone "Set Viewport Type" "$ZV_GUI_TIMEOUT" || fail "Left was not taken"
echo "ok: Left taken"
type_dialog $((PW * 3 / 4)) $((PH * 3 / 4))  # the Front pane
type_ok 3
dlg gone "Set Viewport Type" "$ZV_GUI_TIMEOUT" || fail "a second Left was not taken"
echo "ok: a second Left taken"

# ---------------------------------------------------------------- names
rename() {  # text, typed into the name field's dialog
  local x y w h
  read -r x y w h < <(zv_wait_for "the layout name field" probe child "#32770" "$MGR" "Boxer#1123")
  # A double-click on the text part (preference "Require double click", on by default).
  xdotool mousemove $((x + 10)) $((y + h / 2))
  settle
  double_click_for "Set Name" || fail "no name dialog from the name field within ${ZV_GUI_TIMEOUT}s"
  xdotool key ctrl+a
  xdotool type --delay 5 "$1"
  xdotool key Return
  dlg gone "Set Name" "$ZV_GUI_TIMEOUT" || fail "the name dialog stayed"
  settle
}
rename Default
zv_wait_output "Quad renamed" Default dlg text "$MGR" 1123
button 1190 &
BG=$!
dlg wait "Set Layout Name" "$ZV_GUI_TIMEOUT" || fail "no name dialog for the duplicate"
zv_wait_output "the duplicate's proposed name" "Default Copy" dlg text "Set Layout Name" 1198
xdotool key Return
dlg gone "Set Layout Name" "$ZV_GUI_TIMEOUT" || fail "OK left the duplicate's name dialog"
wait "$BG"
zv_wait_output "the duplicate is current" "Default Copy" dlg text "$MGR" 1123
LONG=$(printf 'N%.0s' $(seq 100))
rename "$LONG"
zv_wait_output "a 100-character name keeps 63" 63 sh -c "\"$DLG\" text '$MGR' 1123 | tr -d '\r\n' | wc -c"

# ---------------------------------------------------------------- right-click after a split
choose "Camera Perspective"
expect_scan "two panes again (8 px)" x $((PH / 4)) 8
press_at $((PW / 2 + 40)) $((PH / 2))  # the Perspective pane
button 1192
at $((PW / 2 + 40)) $((PH / 2)); xdotool click 3; settle
expect_scan "right-click: the reset gutter" x $((PH / 4)) "$X0"
drag "$X0" $((PH / 2)) $((X0 + 40)) $((PH / 2))
expect_scan "after the reset every drag is refused" x $((PH / 4)) "$X0"
button 1194
X3=$(rnd "$PW*0.3")
drag "$X0" $((PH / 2)) "$X3" $((PH / 2))
expect_scan "after Delete Wnd. the drag is taken" x $((PH / 4)) "$X3"

# ---------------------------------------------------------------- Save All, OK
button 1196 &
BG=$!
dlg box Zentrovue "$ZV_GUI_TIMEOUT" yes >/dev/null || fail "no question before Save All"
wait "$BG"
zv_wait_file "$USERFILE" "Save All to write the personal layout14.ini"
python3 - "$USERFILE" "$PW" "$X3" "$X6" "$LONG" <<'EOF' || fail "the saved layouts are not the edited ones"
import sys
path, W, x3, x6, long = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
lines = open(path, "rb").read().decode().split("\n")
lay, i = {}, 0
while i < len(lines) and lines[i].strip():
    n, name = lines[i].split(" ", 1)
    panes = []
    for k in range(int(n)):
        assert lines[i + 1 + k].startswith("    "), lines[i + 1 + k]
        key, *v = lines[i + 1 + k].split()
        panes.append((key, [float(x) for x in v]))
    lay[name] = panes
    i += 1 + int(n)
import math
def near(a, b):  # six significant digits: within half a unit of the sixth
    return a == b or (b != 0 and abs(a - b) <= 0.5 * 10 ** (math.floor(math.log10(abs(b))) - 5) + 1e-15)
def check(name, want):
    got = lay[name]
    assert [k for k, _ in got] == [k for k, _ in want], (name, got)
    for (_, g), (_, w) in zip(got, want):
        assert all(near(a, b) for a, b in zip(g, w)), (name, got, want)
cp = lay["Camera Perspective"]
assert [k for k, _ in cp] == ["cam", "front"], cp
assert near(cp[0][1][2], x3 / W) and near(cp[1][1][0], x3 / W) and cp[1][1][1] == 0, cp
check("Top", [("top", [0, 0, 1, 0.5]), ("top", [0, 0.5, 1, 1])])
check("Camera", [("cam", [0, 0, 0.5, 1]), ("front", [0.5, 0, 1, 1])])
pe = lay["Phase Editor"]
assert near(pe[0][1][2], (x6 - 30) / W) and near(pe[1][1][0], (x6 - 30) / W) and near(pe[2][1][0], x6 / W), pe
assert [k for k, _ in lay["Default"]] == ["cam", "perspect", "left", "left"], lay["Default"]
assert long[:63] in lay and "Quad" not in lay and "Default Copy" not in lay, list(lay)
print("saved: %d layouts, Camera Perspective cam|front at %.6g" % (len(lay), x3 / W))
EOF
echo "ok: Save All wrote the edited layouts"
click "$MGR" "Butt#1"
dlg gone "$MGR" "$ZV_GUI_TIMEOUT" || fail "OK left the manager open"
zv_settle
# The view area: the camera view over the left 30 %, the front viewport beside it.
read -r CX CY CW CH < <(zv_wait_for "the camera pane" probe child Zentrovue "*" CamVu)
# (A kind whose window class is not served yet stands as a plain pane.)
front_pane() { probe child Zentrovue "*" Viewport 2>/dev/null || probe child Zentrovue "*" ZvViewPane; }
read -r VX VY VW VH < <(zv_wait_for "the front viewport" front_pane)
import -window root "$TMP/shot.png"
cp "$TMP/shot.png" "$ROOT/build/vumgr-shot.png"
python3 - "$CX" "$CW" "$VX" "$VW" <<'EOF' || fail "the view area does not show the edited layout (camera $CX+$CW, viewport $VX+$VW)"
import sys
cx, cw, vx, vw = map(int, sys.argv[1:])
area = vx + vw - cx
share = (cw + (vx - cx - cw) / 2) / area
assert vx > cx + cw and abs(share - 0.3) < 0.02, share
print("ok: view area camera %d px, viewport %d px, camera share %.3f" % (cw, vw, share))
EOF

# ---------------------------------------------------------------- Cancel
# The count of layouts in the name list (fails when the list cannot be read).
layouts() { dlg items "$MGR" 1123 >"$TMP/items.txt" && tail -n +2 "$TMP/items.txt" | wc -l; }
open_manager
N=$(zv_wait_for "the layout list" layouts)
[ "$N" -gt 1 ] || fail "the manager lists $N layouts"
button 1191
zv_wait_output "Delete Layout leaves $((N - 1)) of $N layouts" $((N - 1)) layouts
click "$MGR" "Butt#2"
dlg gone "$MGR" "$ZV_GUI_TIMEOUT" || fail "Cancel left the manager open"
open_manager
zv_wait_output "Cancel left the table ($N layouts)" "$N" layouts

# ---------------------------------------------------------------- factory reload, an unwritable file
button 1195 &
BG=$!
dlg box Zentrovue "$ZV_GUI_TIMEOUT" yes >/dev/null || fail "no question before Reset/Reload"
wait "$BG"
button 1196 &
BG=$!
dlg box Zentrovue "$ZV_GUI_TIMEOUT" yes >/dev/null || fail "no question before Save All"
wait "$BG"
zv_wait_until "$ZV_GUI_TIMEOUT" "the factory layouts saved back byte for byte" cmp -s "$USERFILE" "$FACTORY"
echo "ok: the factory file saved back byte-identical ($(wc -c <"$FACTORY") bytes)"
rm -f "$USERFILE"
mkdir "$USERFILE"
button 1196 &
BG=$!
dlg box Zentrovue "$ZV_GUI_TIMEOUT" yes >/dev/null || fail "no question before Save All"
BOX=$(dlg box Zentrovue "$ZV_GUI_TIMEOUT" ok) || fail "no message for an unwritable layout file"
wait "$BG"
case $BOX in *layout14.ini*"Is a directory"*) echo "ok: unwritable file reported: $BOX" ;;
  *) fail "the message does not name the file and the reason: $BOX" ;; esac
click "$MGR" "Butt#2"
dlg gone "$MGR" "$ZV_GUI_TIMEOUT" || fail "Cancel left the manager open"
zv_gui_close_program
echo "vumgr: ok"
