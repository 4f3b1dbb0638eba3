#!/usr/bin/env bash
# Clicks in an orthographic viewport with the real mouse, under its own Xvfb
# and Wine prefix: the viewport items test's generated scene (three solved
# trackers) with a box mesh added by tests/app/zvvptpick.cpp, in the 3-D
# room's Quad layout, the first (Top) pane. Client pixels of world points come
# from the world read-out the pane writes on every mouse move at two client
# points (Top view: u = x, v = y). Every effect is read from the saved scene.
# - Shift-click on the mesh selects it, a second one deselects it.
# - With one tracker selected and the Coordinates panel open, Alt + press on
#   another tracker links the first to it on the press (saved while the
#   button is still down), undo step "Set linked tracker".
# - The coordinate-system tool (the panel's tool button): a click on a
#   tracker makes it the origin ("Set origin tracker") and the tool moves on.
# - A lasso released at its first vertex (a 4-pixel move) is "Clear
#   Selection": no tracker stays selected.
# - In delete mode (the Tracker panel's delete button with nothing selected)
#   a lasso around a tracker deletes it ("Delete lassoed trackers").
# - A stored "siscale" of 0 opens the pane at zoom 1: 100 client pixels are
#   100 world units.
# Leaves no process behind.
#   tests/app/vptpick.sh     (ZV_VPTPICK_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-vptpick
PANELS=$BUILD/tests/app/zvpanels.exe
PYTHON=/usr/bin/python3
zv_gui_need vptpick "$PROGRAM" "$PROBE" "$MAINPROBE" "$PANELS" "$ENGINE/engine/libzvengine.so" xdotool convert import "$PYTHON"
zv_gui_begin vptpick "$PREFIX" "${ZV_VPTPICK_DISPLAYS:-:371 :372 :373 :374}"
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_MENU_DUMP=$TMP/menu.txt
export ZENTROVUE_TEST_DOORS=1
source "$ROOT/tests/support/vptscene.sh"
source "$ROOT/tests/support/vptpicking.sh"
SCENE=$TMP/pick.zvj
status() { "$MAINPROBE" status "$ANY" 9>&- | tr '\t' ' '; }
world_status() { status | grep -q '^X: ' && status | awk '{ print $2, $4, $6 }'; }
world_at() {  # X Y -> x y z (the read-out after a fresh move onto the client point)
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
# The client pixel of a world point from two read-outs (Top view).
calibrate() {
  CX1=$((PW / 4)) CY1=$((PH / 4)) CX2=$((3 * PW / 4)) CY2=$((3 * PH / 4))
  read -r WX1 WY1 _ < <(world_at $CX1 $CY1)
  read -r WX2 WY2 _ < <(world_at $CX2 $CY2)
  echo "client $CX1,$CY1 is world $WX1,$WY1; client $CX2,$CY2 is world $WX2,$WY2"
}
pixel() {  # X Y (world) -> client x y
  "$PYTHON" -c "import sys; x, y = map(float, sys.argv[1:3])
zx = ($CX2 - $CX1) / ($WX2 - $WX1); zy = ($CY2 - $CY1) / ($WY1 - $WY2)
print(round($CX1 + (x - $WX1) * zx), round($CY1 - (y - $WY1) * zy))" "$1" "$2"
}
tracker_line() { awk -v n="$1" '$1 == "tracker" && $2 == n' "$TMP/state.txt"; }
mesh_sel() { awk '$1 == "mesh" { print $3 }' "$TMP/state.txt"; }
lasso() {  # CX CY HALF: a square drag around a client point, from its top-left corner
  local cx=$1 cy=$2 h=$3 c x y
  xdotool mousemove $((PX + cx - h)) $((PY + cy - h))
  zv_settle
  xdotool mousedown 1
  zv_settle
  for c in "$((cx - h + 4)) $((cy - h))" "$((cx + h)) $((cy - h))" "$((cx + h)) $((cy + h))" \
    "$((cx - h)) $((cy + h))" "$((cx - h)) $((cy))"; do
    read -r x y <<<"$c"
    xdotool mousemove $((PX + x)) $((PY + y))
    zv_settle
  done
  xdotool mouseup 1
  zv_settle
}
# Clicks alternate between a control's left and right thirds, so that two in
# a row on one button never read as a double click however fast they come.
CLICKS=0
button() {  # CHILD: a click on a panel control (Class#id)
  local x y w h
  read -r x y w h < <(probe child Zentrovue "$ANY" "$1") || zv_fail "no control $1"
  CLICKS=$((CLICKS + 1))
  xdotool mousemove $((x + w * (1 + CLICKS % 2) / 3)) $((y + h / 2))
  zv_settle
  xdotool click 1
  zv_settle
}

zv_engine_tool zvprefs
zv_engine_tool zvvptitems
zv_engine_tool zvvptpick
mkdir -p "$ZENTROVUE_USER_FOLDER"
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 wrapcursor=0 reverseWheel=0 9>&- ||
  zv_fail "cannot set the preferences"
"$TMP/zvvptitems" scene "$TMP/base.zvj" "$TMP/items.txt" 9>&- || zv_fail "cannot write the scene"
BOXX=-2 BOXY=1
tool mesh "$TMP/base.zvj" "$SCENE" $BOXX $BOXY 0 || zv_fail "cannot add the box"
zv_program_open -dismiss "pick*" "$SCENE"
pan tab 11 || zv_fail "cannot select the 3-D room"
zv_settle
pane
echo "viewport pane ${PW}x$PH at $PX,$PY"
calibrate
mapfile -t TRK < <(awk '$1 == "tracker" { print $2, $3 }' "$TMP/items.txt")
read -r T1X T1Y < <(pixel ${TRK[0]})
read -r T2X T2Y < <(pixel ${TRK[1]})
read -r T3X T3Y < <(pixel ${TRK[2]})
read -r MX MY < <(pixel $BOXX $BOXY)
echo "trackers at client $T1X,$T1Y $T2X,$T2Y $T3X,$T3Y; the box at $MX,$MY"
save
mapfile -t NAMES < <(awk '$1 == "tracker" { print $2 }' "$TMP/state.txt")
[ "${#NAMES[@]}" = 3 ] || zv_fail "the scene has ${#NAMES[@]} trackers"
zv_expect "the box starts unselected" "$(mesh_sel)" 0
shot start

# ---- Shift-click on the mesh toggles its selection
click_at $MX $MY shift
expect_undo "Toggle Mesh Selection"
save
zv_expect "Shift-click on the box selects it" "$(mesh_sel)" 1
shot meshsel
click_at $MX $MY shift
zv_saved_until "a second Shift-click deselects it" 0 save mesh_sel

# ---- Alt + press with the Coordinates panel open links on the press
lasso $T1X $T1Y 12
zv_saved_until "a lasso around the first tracker selects it alone" "${NAMES[0]}" save selected
# The Coordinates room's tab with "panel only": its panel beside the Quad layout.
pan tab 10 1 || zv_fail "cannot show the Coordinates panel"
zv_wait_for "the Coordinates panel" zv_quiet probe child Zentrovue "$ANY" "Butt#1427"
zv_settle
shot coordpanel
xdotool mousemove $((PX + T2X)) $((PY + T2Y))
zv_settle
xdotool keydown alt mousedown 1
zv_settle
expect_undo "Set linked tracker"
save
zv_expect "on the press (button still down) the first tracker links to the second" \
  "$(tracker_line "${NAMES[0]}" | cut -d' ' -f4)" "${NAMES[1]}"
xdotool mouseup 1 keyup alt
zv_settle
save
zv_expect "the release changes nothing more" "$(selected)" "${NAMES[0]}"
shot linked

# ---- the coordinate-system tool: the panel's button, then a click on a tracker
button "Butt#1427"
zv_wait_output "the tool's button shows the origin step" "Or" probe text Zentrovue "$ANY" "Butt#1427"
click_at $T3X $T3Y
expect_undo "Set origin tracker"
zv_wait_output "the tool's button shows the axis step" "LR" probe text Zentrovue "$ANY" "Butt#1427"
save
zv_expect "the origin tracker is selected alone" "$(selected)" "${NAMES[2]}"
echo "ok: a click with the tool on makes ${NAMES[2]} the origin"
shot coordtool
# The button steps through the tool's stages back to off.
for i in 1 2 3 4; do
  T=$(probe text Zentrovue "$ANY" "Butt#1427")
  [ "$T" = "*3" ] && break
  button "Butt#1427"
  stepped() { [ "$(probe text Zentrovue "$ANY" "Butt#1427")" != "$T" ]; }
  zv_wait_until "$ZV_GUI_TIMEOUT" "the tool's next stage after $T" stepped
done
zv_expect "the tool is off again" "$(probe text Zentrovue "$ANY" "Butt#1427")" "*3"

# ---- a lasso released at its first vertex: "Clear Selection"
read -r EX EY < <(pixel 2 -2)  # clear of every item
xdotool mousemove $((PX + EX)) $((PY + EY))
zv_settle
xdotool mousedown 1
zv_settle
xdotool mousemove $((PX + EX + 4)) $((PY + EY))
zv_settle
xdotool mouseup 1
zv_settle
expect_undo "Clear Selection"
save
zv_expect "no tracker stays selected" "$(selected)" ""

# ---- delete mode: a lasso deletes the trackers inside
pan tab 3 1 || zv_fail "cannot show the Tracker panel"
zv_wait_for "the Tracker panel" zv_quiet probe child Zentrovue "$ANY" "Butt#1062"
zv_settle
button "Butt#1062"
lasso $T2X $T2Y 12
expect_undo "Delete lassoed trackers"
save
zv_expect "the lassoed tracker is deleted" "$(awk '$1 == "tracker" { print $2 }' "$TMP/state.txt" | paste -sd ' ' -)" \
  "${NAMES[0]} ${NAMES[2]}"
shot deleted
button "Butt#1062"

# ---- a stored "siscale" of 0 reads as zoom 1: saved in the 3-D room with its
# own panel, so the panes open once in their place
pan tab 11 || zv_fail "cannot select the 3-D room"
zv_settle
save
zv_gui_close_program
N=$(tool siscale "$SCENE" "$SCENE" 0) || zv_fail "cannot store the zoom"
[ "$N" -ge 1 ] || zv_fail "no viewport entry in the saved scene"
zv_program_open -dismiss "pick*" "$SCENE"
zv_wait_for "the viewport pane" zv_quiet probe child Zentrovue "$ANY" Viewport
zv_settle
pane
echo "viewport pane ${PW}x$PH at $PX,$PY after reopening"
# Zoom 1 at creation; each resize since kept the visible width, so the
# visible width is the client width at creation (the test door; a width below
# 2 counts as 1). A wheel notch up about the centre reports it over the
# single-precision root of 2 ("Display: %lgW x %lgH").
door() { zv_probe_again ask Zentrovue "$ANY" Viewport ZvViewportState "$1"; }
W0=$(door 2) W1=$(door 3)
echo "client width $W0 at creation, $W1 now"
display_width() { status | sed -n 's/^Display: \([^W]*\)W x .*/\1/p'; }
xdotool mousemove $((PX + PW / 2)) $((PY + PH / 2))
zv_settle
xdotool click 4
zv_settle
zv_wait_until "$ZV_GUI_TIMEOUT" "the visible extent after the wheel" sh -c "\"$MAINPROBE\" status '*' 9>&- | grep -q '^Display: '"
DW=$(display_width)
"$PYTHON" -c "import sys; d, w0 = float(sys.argv[1]), float(sys.argv[2]); w0 = w0 if w0 >= 2 else 1
want = w0 / 1.4142135381698608; print(want); sys.exit(0 if abs(d - want) <= 2e-5 * want else 1)" "$DW" "$W0" >"$TMP/want.txt" ||
  zv_fail "the visible width after a notch is $DW, not $(cat "$TMP/want.txt")"
echo "ok: a stored siscale of 0 gives zoom 1 at creation (visible width $DW after a notch up = $W0 / 1.4142135381698608)"
shot zoom1
zv_gui_close_program
echo "vptpick: all passed"
