#!/usr/bin/env bash
# The ViewShift settings window (dialog 235) in the program under its own Xvfb
# and Wine prefix, with real mouse input, on a generated solvable scene. Two
# ViewShift phases are made from the Phase View's context menu ("ViewShift" >
# "ViewShift", the last category); the Phase panel's "Details" button opens
# "ViewShift Phase2 Settings" with its two panels (screenshot checked at known
# pixels: each panel's buttons are drawn on the dialog's background); clicks
# into the main window leave the window, owned by it, above it; "Run Now!"
# on the scene, which has no mesh, refuses with a box naming it. The
# "Limited output frames?" box is one undo step of its label; "Previous phase"
# shows Phase1 ("Previous viewshift"), "Next phase" Phase2 again; locked to
# Phase2, the window keeps it while Phase1 is selected in the view; moved,
# closed and reopened it comes back at its place and still locked.
# Screenshots in build/vshiftwin-*.png.
#   tests/app/vshiftwin.sh     (ZV_VSHIFTWIN_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-vshiftwin
SPROBE=$BUILD/tests/app/zvstripprobe.exe
zv_gui_need vshiftwin "$PROGRAM" "$PROBE" "$DLG" "$SPROBE" "$ENGINE/engine/libzvengine.so" xdotool convert import g++
zv_gui_begin vshiftwin "$PREFIX" "${ZV_VSHIFTWIN_DISPLAYS:-:561 :562 :563 :564}"
export ZENTROVUE_USER_FOLDER=$TMP/user
T=$ZV_GUI_TIMEOUT

probe() { "$PROBE" "$@" 9>&-; }
dlg() { "$DLG" "$@" 9>&-; }
sprobe() { "$SPROBE" "$@" 9>&-; }
fail() {
  zv_crash_report
  cp "$TMP/program.log" "$ROOT/build/vshiftwin-program.log" 2>/dev/null || true
  import -window root "$TMP/fail.png" 2>/dev/null && cp "$TMP/fail.png" "$ROOT/build/vshiftwin-fail.png" || true
  echo "$*" >&2
  exit 1
}

zv_engine_tool zvprefs
mkdir -p "$ZENTROVUE_USER_FOLDER"
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 9>&- || fail "cannot turn auto-save off"
g++ -std=c++20 -O1 -I"$ROOT/engine" -I"$ROOT/tests" "$ROOT/tests/app/zvsolvescene.cpp" -L"$ENGINE/engine" \
  -lzvengine -Wl,-rpath,"$ENGINE/engine" -lgtest -pthread -o "$TMP/zvsolvescene" 9>&- || fail "cannot build zvsolvescene"
"$TMP/zvsolvescene" "$TMP/short.zvj" 30 40 22 auto 9>&- || fail "cannot write short.zvj"
zv_program_open -dismiss "short*" "$TMP/short.zvj"

zv_command IDM_WINDOW_PHASE
R=$(zv_wait_for "the Phase View pane" probe child Zentrovue "*" PhaseView)
read -r X0 Y0 W H <<<"$R"
zv_wait_for "the Phase panel" probe child Zentrovue "*" "Textr#2116" >/dev/null
zv_settle
shot() { zv_settle; import -window root "$TMP/shot.png"; }
pixel() { convert "$TMP/shot.png" -format "%[hex:p{$1,$2}]" info: | cut -c1-6 | tr a-f A-F; }
undo_tip() { zv_undo_tip; }
expect_undo() {
  local tip
  tip=$(undo_tip) || true
  [ "$tip" = "Undo $1" ] || fail "the undo step is \"$tip\", expected \"Undo $1\""
}
at() { xdotool mousemove $((X0 + $1)) $((Y0 + $2)); zv_settle; }
# "ViewShift" > "ViewShift": the last category, its only kind.
create_at() {
  at "$1" "$2"
  xdotool click 3
  probe menu "$T" || fail "no context menu at $1,$2"
  zv_menu_keys Up Right Return
  zv_wait_until "$T" "the Phase panel to show ViewShift" \
    sh -c "'$PROBE' text Zentrovue '*' 'Textr#2116' 9>&- | grep -qxF ViewShift"
}
WIN="ViewShift Phase2 Settings"
# A control of the settings window titled $1: its centre.
centre() {  # TITLE CHILD
  local x y w h
  read -r x y w h < <(probe child "#32770" "$1" "$2") || fail "no control $2 in \"$1\""
  echo $((x + w / 2)) $((y + h / 2))
}
click_ctl() {  # TITLE CHILD [button]
  local cx cy
  read -r cx cy < <(centre "$1" "$2")
  xdotool mousemove "$cx" "$cy"
  zv_settle "#32770" "$1"
  xdotool click "${3:-1}"
  zv_settle
}
wait_title() { dlg wait "$1" "$T" >/dev/null || fail "no window titled \"$1\""; }

create_at 200 150
expect_undo "Create new phase"
create_at 500 150
echo "ok: two ViewShift phases from the context menu"

# "Details" is the first row of the Phase panel's area.
read -r BX BY BW BH <<<"$(probe child Zentrovue "*" "Butt#10000")"
xdotool mousemove $((BX + BW / 2)) $((BY + BH / 2)) click 1
wait_title "$WIN"
shot
cp "$TMP/shot.png" "$ROOT/build/vshiftwin-open.png"
# Both panels are built and enabled: the left panel's "Set output file" (row 2)
# and the right panel's "Set Start frame" (row 3) are buttons whose faces
# differ from the dialog's background, which the gap between the panels shows.
read -r GX GY GW GH < <(probe child "#32770" "$WIN" "GUIArea#2308")
BG=$(pixel $((GX - 2)) $((GY + GH / 2)))
read -r LX LY < <(centre "$WIN" "Butt#10002")
read -r RX RY < <(centre "$WIN" "Butt#10103")
[ "$(pixel "$LX" "$LY")" != "$BG" ] || fail "the left panel's button is not drawn (background $BG)"
[ "$(pixel "$RX" "$RY")" != "$BG" ] || fail "the right panel's button is not drawn (background $BG)"
[ "$RX" -gt "$LX" ] || fail "the right panel is not right of the left one"
echo "ok: \"$WIN\" opened from Details with both panels (background $BG)"

# Clicks into the main window (its tool row, then the Phase View, which
# deselects the phase, and Phase2 again) leave the owned window above it.
above_main() {
  probe zorder | awk -v win=0 '$1 == "#32770" && $2 == "Zentrovue" { win = 1 } $1 == "Zentrovue" { print win; exit }'
}
[ "$(above_main)" = 1 ] || fail "the settings window opened below the main window: $(probe zorder | head -5)"
for p in "$((W / 2)) -12" "$((W - 40)) $((H - 40))" "500 150"; do
  read -r px py <<<"$p"
  at "$px" "$py"
  xdotool click 1
  zv_settle
  [ "$(above_main)" = 1 ] || {
    shot; cp "$TMP/shot.png" "$ROOT/build/vshiftwin-raised.png"
    fail "a click on the main window at $px,$py raised it over the settings window"
  }
done
wait_title "$WIN"
shot
cp "$TMP/shot.png" "$ROOT/build/vshiftwin-clicked.png"
echo "ok: a click on the main window leaves the settings window above it"

# An edit in the window reaches the row as one undo step.
click_ctl "$WIN" "Chekr#10005"
expect_undo "Limited output frames?"
echo "ok: the Limited output frames? box is one undo step"

# "Run Now!" on a scene without meshes refuses and says what is missing.
click_ctl "$WIN" "Butt#10120"
said=$(dlg box ViewShift "$T" ok) || { shot; cp "$TMP/shot.png" "$ROOT/build/vshiftwin-nomesh.png"; fail "Run Now! without meshes said nothing"; }
case $said in "ViewShift needs a mesh to project the shot onto"*) ;; *) fail "Run Now! without meshes said \"$said\"" ;; esac
dlg gone ViewShift "$T" || fail "the box stayed up after its answer"
wait_title "$WIN"
echo "ok: Run Now! without meshes says \"$said\""

# Stepping between the two phases.
click_ctl "$WIN" "Butt#10019"
wait_title "ViewShift Phase1 Settings"
expect_undo "Previous viewshift"
click_ctl "ViewShift Phase1 Settings" "Butt#10119"
wait_title "$WIN"
echo "ok: previous and next phase step the window between the phases"

# Locked to Phase2, the window keeps it while "Previous phase" selects Phase1.
click_ctl "$WIN" "Butt#10017"
LOCKED="ViewShift Phase2 Settings (locked)"
wait_title "$LOCKED"
click_ctl "$LOCKED" "Butt#10019"
zv_wait_until "$T" "the Phase panel to select Phase1" \
  sh -c "'$PROBE' text Zentrovue '*' 'Boxer#2119' 9>&- | grep -qxF Phase1"
dlg wait "$LOCKED" 0 >/dev/null || fail "the locked window left Phase2"
shot
cp "$TMP/shot.png" "$ROOT/build/vshiftwin-locked.png"
echo "ok: the locked window keeps its phase"

# Moved by its caption, closed and reopened: the same place, still locked.
read -r CX CY < <(centre "$LOCKED" "GUIArea#2109")
xdotool mousemove "$CX" $((GY - 10))
zv_settle
xdotool mousedown 1
zv_settle
for step in 1 2 3 4 5 6; do
  xdotool mousemove $((CX + 10 * step)) $((GY - 10 + 6 * step))
  zv_settle
done
xdotool mouseup 1
zv_settle
read -r MX MY < <(centre "$LOCKED" "GUIArea#2109")
[ "$MX" -ne "$CX" ] || fail "the window did not move"
probe close "#32770" "$LOCKED" || fail "cannot close the window"
zv_wait_until "$T" "the window to close" sh -c "! '$DLG' wait '$LOCKED' 0 >/dev/null 2>&1"
read -r BX BY BW BH <<<"$(probe child Zentrovue "*" "Butt#10000")"
xdotool mousemove $((BX + BW / 2)) $((BY + BH / 2)) click 1
wait_title "$LOCKED"
read -r NX NY < <(centre "$LOCKED" "GUIArea#2109")
[ "$NX" = "$MX" ] && [ "$NY" = "$MY" ] || fail "reopened at $NX,$NY, not at $MX,$MY"
shot
cp "$TMP/shot.png" "$ROOT/build/vshiftwin-reopened.png"
echo "ok: reopened at its place ($NX,$NY) and locked to Phase2"
probe close "#32770" "$LOCKED" || true
zv_gui_close_unsaved
