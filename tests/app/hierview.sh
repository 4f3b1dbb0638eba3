#!/usr/bin/env bash
# The hierarchy view in the program under its own Xvfb and Wine prefix, on a
# generated scene (File > New on a noise sequence, four trackers, then a moving
# object with a mesh and a tracker, a GeoH object with a child, a locked,
# hidden, red parentless mesh, a flex, an extra point, a light and two
# splines). The floating window (command 40585), a pane of the view area
# (pane type 40553) and the Hierarchy panel (40554) show the rows the row
# model lays out for their client size: at every fully visible row the
# screenshot has the row's background colour from the preference table, the
# expander's chevron pointing right or down, the open or closed eye, the red
# or open padlock, the colour swatch and some text. The floating window made
# small shows its scroll bar (the columns move left by 12 pixels); two wheel
# notches scroll it two rows, which stay after File > Save and reopening.
# Screenshots are kept in build/hierview-*.png. Leaves no process behind.
#   tests/app/hierview.sh     (ZV_XVFB_DISPLAY=N uses display :N)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
source "$ROOT/tests/support/paneltest.sh"
source "$ROOT/tests/support/hiertest.sh"
PREFIX=$ROOT/build/wineprefix-hierview
zv_gui_need hierview "$PROGRAM" "$PROBE" "$ENGINE/engine/libzvengine.so" xdotool convert import python3
zv_gui_begin hierview "$PREFIX" "${ZV_XVFB_DISPLAY:+:$ZV_XVFB_DISPLAY} :431 :432 :433 :434"
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_MENU_DUMP=$TMP/menu.txt
ANY="*"
W=640 H=360 FRAMES=4
VIEW="Hierarchy View"

probe() { "$PROBE" "$@" 9>&-; }
hier() { "$TMP/zvhierscene" "$@" 9>&-; }

hier_scene
for c in 88 80 321 322; do eval "C$c=$(hier colour $c)"; done

# The rows of a view at screen (X, Y) with a client of W x H, scrolled to PANY,
# compact or not, against the screenshot; prints what failed.
cat >"$TMP/check.py" <<'EOF'
import sys
ppm, rows, x0, y0, w, h = sys.argv[1], sys.argv[2], *map(int, sys.argv[3:7])
colours = dict(a.split("=") for a in sys.argv[7:])
data = open(ppm, "rb").read()
parts = data.split(b"\n", 3)
sw, sh = map(int, parts[1].split())
pix = parts[3]
def at(x, y):
    i = ((y0 + y) * sw + x0 + x) * 3
    return pix[i], pix[i + 1], pix[i + 2]
def rgb(hexs):
    return int(hexs[0:2], 16), int(hexs[2:4], 16), int(hexs[4:6], 16)
def near(a, b, t):
    return all(abs(p - q) <= t for p, q in zip(a, b))
lines = open(rows).read().splitlines()
head = lines[0].split()
R = int(head[1])
bad, checked = [], 0
chevron, eye, red, lid = rgb("C8C8C8"), rgb("E0E0E0"), rgb("D83030"), rgb("909090")
for line in lines[1:]:
    f = line.split(" ", 10)
    index, top, depth, exp, vis, lock, export, swatch = map(int, f[:8])
    colour, background, text = f[8], int(f[9]), f[10]
    if top < 0 or top + 16 > h:
        continue
    checked += 1
    bg = rgb(colours[str(background if background else 88)])
    def want(x, y, c, t, what):
        got = at(x, top + y)
        if not near(got, c, t):
            bad.append("row %d (%s): %s at (%d, %d) is %02x%02x%02x" % (index, text, what, x, top + y, *got))
    want(R - 32 + 1, 1, bg, 6, "the row background")
    e = depth * 16
    if exp == 0:
        want(e + 6, 10, chevron, 12, "the right chevron")
        want(e + 10, 6, bg, 12, "no down chevron")
    elif exp == 1:
        want(e + 10, 6, chevron, 12, "the down chevron")
        want(e + 6, 10, bg, 12, "no right chevron")
    if vis == 2:
        want(R - 64 + 8, 8, eye, 12, "the open eye")
    elif vis == 3:
        want(R - 64 + 8, 8, bg, 12, "the closed eye's empty middle")
        want(R - 64 + 8, 11, lid, 40, "the closed eye's lid")
    if lock == 4:
        want(R - 16 + 8, 11, red, 12, "the locked padlock's red body")
    elif lock == 5:
        want(R - 16 + 8, 11, bg, 12, "the open padlock's empty body")
    if swatch:
        want(R - 48 + 8, 8, rgb(colour), 6, "the colour swatch")
    ink = sum(1 for y in range(top + 2, top + 14) for x in range(e + 16, R - 64)
              if not near(at(x, y), bg, 40))
    if ink < 4:
        bad.append("row %d (%s): no text drawn" % (index, text))
print("checked %d rows" % checked)
for b in bad:
    print(b)
sys.exit(1 if bad or checked < 3 else 0)
EOF
check_rows() {  # WHAT X Y W H PANY COMPACT
  hier rows "$TMP/hier.zvj" "$4" "$5" "$6" "$7" >"$TMP/rows.txt" || zv_fail "no rows for $1"
  shot
  python3 "$TMP/check.py" "$TMP/screen.ppm" "$TMP/rows.txt" "$2" "$3" "$4" "$5" \
    88="$C88" 80="$C80" 321="$C321" 322="$C322" 9>&-
}
expect_rows() {  # WHAT X Y W H PANY COMPACT
  zv_poll "$ZV_GUI_TIMEOUT" check_rows "$@" >/dev/null || { check_rows "$@" || true; zv_fail "$1"; }
  echo "ok: $1"
}

zv_program_open "hier*" "$TMP/hier.zvj"

# ---- the floating window
zv_command IDM_LAUNCH_HIERVIEW
R=$(zv_wait_for "the floating hierarchy view" probe child HierView "$VIEW" -)
read -r X Y VW VH <<<"$R"
expect_rows "the floating view shows the model's rows" "$X" "$Y" "$VW" "$VH" 0 0
cp "$TMP/screen.png" "$ROOT/build/hierview-floating.png"
grep -q "^right $VW bar 0" "$TMP/rows.txt" || zv_fail "the tall view shows a scroll bar: $(head -1 "$TMP/rows.txt")"

# Small: the scroll bar takes 12 pixels at the right.
probe resize HierView "$VIEW" 300 200 || zv_fail "cannot resize the floating view"
zv_wait_until "$ZV_GUI_TIMEOUT" "the floating view to shrink" \
  sh -c "'$PROBE' child HierView '$VIEW' - 9>&- | awk '{ exit !(\$4 < 200) }'"
read -r X Y VW VH < <(probe child HierView "$VIEW" -)
expect_rows "the small floating view with its scroll bar" "$X" "$Y" "$VW" "$VH" 0 0
grep -q "^right $((VW - 12)) bar 1" "$TMP/rows.txt" || zv_fail "no scroll bar: $(head -1 "$TMP/rows.txt")"

# Two wheel notches down: two rows.
probe wheel HierView "$VIEW" $((X + 40)) $((Y + 40)) -240 0 || zv_fail "cannot turn the wheel"
expect_rows "two wheel notches scroll two rows" "$X" "$Y" "$VW" "$VH" -32 0
cp "$TMP/screen.png" "$ROOT/build/hierview-scrolled.png"

# ---- a pane of the view area: a perspective pane's pane-type button, then Hierarchy View
P=$(hier_pane) || zv_fail "no hierarchy pane"
read -r PX PY PW PH <<<"$P"
expect_rows "the pane shows the model's rows" "$PX" "$PY" "$PW" "$PH" 0 0
cp "$TMP/screen.png" "$ROOT/build/hierview-pane.png"

# ---- the Hierarchy panel: bare names, the same rows
zv_command IDM_WINDOW_HIERVIEW
L=$(zv_wait_for "the Hierarchy panel's list" probe child Zentrovue "$ANY" "HierView#2246")
read -r LX LY LW LH <<<"$L"
expect_rows "the Hierarchy panel shows the model's rows" "$LX" "$LY" "$LW" "$LH" 0 1
cp "$TMP/screen.png" "$ROOT/build/hierview-panel.png"

# ---- the floating window's scroll position after save and reopen
zv_command IDM_FILE_SAVE
zv_gui_close_unsaved
zv_program_open "hier*" "$TMP/hier.zvj"
if ! probe child HierView "$VIEW" - >/dev/null 2>&1; then zv_command IDM_LAUNCH_HIERVIEW; fi
R=$(zv_wait_for "the floating hierarchy view again" probe child HierView "$VIEW" -)
read -r X Y VW VH <<<"$R"
expect_rows "the floating view reopens scrolled by two rows" "$X" "$Y" "$VW" "$VH" -32 0
cp "$TMP/screen.png" "$ROOT/build/hierview-reopened.png"
zv_gui_close_unsaved
echo "hierview: floating window, pane and panel show the model's rows with their colours, expanders and column icons; the scroll bar; two wheel notches kept across save and reopen"
