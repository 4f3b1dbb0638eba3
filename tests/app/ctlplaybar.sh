#!/usr/bin/env bash
# The executor's time bar, layout and panel commands in the program, under its
# own Xvfb and Wine prefix with real input, on a scene whose shot has 100
# frames: after a Shift+wheel zoom of the time bar, a click on the play bar's
# "RT" fits the shot again (the current-frame marker where width / 100 pixels
# a frame puts it); F2 ("Camera View") and F4 ("Quad View") show the Camera
# and Quad layouts; a camera-view bar
# button of the panel switch for the tracker panel selects the Trackers room
# with its docked panel, and one of the hide-panels command closes it.
#   tests/app/ctlplaybar.sh     (ZV_CTLPLAYBAR_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PANELS=$BUILD/tests/app/zvpanels.exe
PREFIX=$ROOT/build/wineprefix-ctlplaybar
zv_gui_need ctlplaybar "$PROGRAM" "$PROBE" "$PANELS" "$ENGINE/engine/libzvengine.so" xdotool convert import python3
zv_gui_begin ctlplaybar "$PREFIX" "${ZV_CTLPLAYBAR_DISPLAYS:-:491 :492 :493 :494}"
export ZENTROVUE_USER_FOLDER=$TMP/user
ANY="*"

probe() { "$PROBE" "$@" 9>&-; }
pan() { "$PANELS" "$@" 9>&-; }

# ---------------------------------------------------------------- scene, bars and start
zv_engine_tool zvscene
mkdir -p "$ZENTROVUE_USER_FOLDER"
"$TMP/zvscene" "$TMP/hundred.zvj" 100 "$ZENTROVUE_USER_FOLDER" || fail "cannot write the scene and preferences"
# Two bars of the camera view, each with one button sending an executor id.
cat >"$ZENTROVUE_USER_FOLDER/camtool14.xml" <<'EOF'
<CameraViewToolbars nominal="800,600">
  <Toolbar name="Panel" stacked="0" text="1" visible="1" location="20,20">
    <Text name="Trk" id="CMD_PANEL_TRACKER" tip="Tracker panel"/>
  </Toolbar>
  <Toolbar name="NoPanel" stacked="0" text="1" visible="1" location="20,80">
    <Text name="None" id="CMD_HIDE_PANELS" tip="No panel"/>
  </Toolbar>
</CameraViewToolbars>
EOF
zv_program_open -dismiss "hundred*" "$TMP/hundred.zvj"

# ---------------------------------------------------------------- "RT" after a zoom
zv_command IDM_VIEW_RESETTIME
zv_command CMD_REWIND
read -r X0 Y0 W H < <(probe child Zentrovue "$ANY" TimeBar) || fail "no time bar"
[ "$W" -gt 500 ] && [ "$H" -ge 24 ] || fail "time bar of ${W}x${H}"
# The fit: width / (end - start + 1) pixels a frame, offset round(-start * ppf) = 0;
# frame f from x = round(f * ppf), halves to even, to the next frame's x - 1.
PPF=$(awk -v w="$W" 'BEGIN { printf "%.17g", w / 100 }')
xof() {
  awk -v f="$1" -v p="$PPF" 'BEGIN { v = f * p; r = int(v + 0.5); if (r - v == 0.5 && r % 2 != 0) r--; print r }'
}
ROW=$((H - 8))
marker() {  # the first and last column of the current-frame marker on the row
  import -window root -crop "${W}x1+${X0}+$((Y0 + ROW))" +repage -depth 8 txt:- 9>&- 2>/dev/null |
    awk 'index($0, "#40A0FF") { split($1, a, ","); x = a[1] + 0; if (first == "") first = x; last = x }
         END { if (first == "") print "none"; else print first, last }'
}
fitted_at() {  # frame: the marker where the fit puts it
  local got want0 want1
  got=$(marker)
  want0=$(xof "$1")
  want1=$(($(xof $(($1 + 1))) - 1))
  [ "$got" = "$want0 $want1" ] || [ "$got" = "$((want0 + 1)) $want1" ]
}
zv_wait_until "$ZV_GUI_TIMEOUT" "frame 0 at the fitted zoom ($(marker))" fitted_at 0
# A click on frame 50 makes it current; Shift+wheel over it: 40 pixels a frame at most.
xdotool mousemove $((X0 + $(xof 50) + 2)) $((Y0 + 15))
zv_settle
xdotool click 1
zv_wait_until "$ZV_GUI_TIMEOUT" "frame 50 current after the click ($(marker))" fitted_at 50
for _ in $(seq 20); do probe wheel Zentrovue "$ANY" $((X0 + $(xof 50) + 2)) $((Y0 + 15)) 120 4; done
zv_settle
read -r m0 m1 < <(marker)
[ "$m0" != none ] && [ $((m1 - m0 + 1)) -ge 39 ] && [ $((m1 - m0 + 1)) -le 40 ] ||
  fail "the Shift+wheel zoom left the marker at $m0 $m1, expected 40 pixels wide"
echo "ok: zoomed to 40 pixels a frame"
read -r BX BY BW BH < <(probe child Zentrovue "$ANY" "Butt#$(zv_cmd CMD_FIT_TIME)") || fail "no RT button on the play bar"
xdotool mousemove $((BX + BW / 2)) $((BY + BH / 2))
zv_settle
xdotool click 1
zv_wait_until "$ZV_GUI_TIMEOUT" "frame 50 fitted again after RT ($(marker))" fitted_at 50
echo "ok: RT fitted the shot: frame 50 at $(marker), $PPF pixels a frame"
zv_command CMD_TO_END
zv_wait_until "$ZV_GUI_TIMEOUT" "frame 99 at the fitted zoom ($(marker))" fitted_at 99
echo "ok: frame 99 at $(marker)"

# ---------------------------------------------------------------- F4: the Quad layout by name
kinds() {
  pan panes >"$TMP/panes.txt" || return 1
  grep '^pane ' "$TMP/panes.txt" | cut -d' ' -f2- | sort -k3,3n -k2,2n | cut -d' ' -f1 | tr '\n' ' ' | sed 's/ $//'
}
layout() { pan layout | head -1; }
xdotool key F2
zv_wait_output "F2's panes" "cam" kinds
zv_wait_output "the toolbar's layout after F2" "Camera" layout
xdotool key F4
zv_wait_output "F4's panes" "cam perspect top front" kinds
zv_wait_output "the toolbar's layout after F4" "Quad" layout
echo "ok: F2 shows the Camera layout, F4 the Quad layout"

# ---------------------------------------------------------------- panel switches from a camera-view bar
carriers() { pan state | grep '^carrier' | cut -d' ' -f1-3 | tr '\n' ' ' | sed 's/ $//'; }
# The first button of a bar whose handle is at (20, Y) of the camera pane: the
# first column of the even button's colour on the bar's row, right of the handle.
click_bar() {  # Y
  local px py pw ph b0
  read -r px py pw ph < <(probe child Zentrovue "$ANY" CamVu) || fail "no camera pane"
  import -window root "$TMP/shot.png" 9>&- 2>/dev/null || fail "no screenshot"
  b0=$(convert "$TMP/shot.png" -crop "300x1+$((px + 20))+$((py + $1 + 3))" +repage -depth 8 txt:- |
    awk 'index($0, "#9A9A80") && first == "" { split($1, a, ","); first = a[1] + 0 } END { print first }')
  [ -n "$b0" ] || fail "no button on the bar at $1"
  xdotool mousemove $((px + 20 + b0 + 8)) $((py + $1 + 5))
  zv_settle
  xdotool click 1
  zv_settle
}
# The Summary room's panel is docked at the start.
zv_wait_output "the Summary room's carriers" "carrier docked Summary" carriers
click_bar 20
zv_wait_output "the tracker panel's switch: carriers" "carrier docked Tracker" carriers
zv_wait_output "the tracker panel's switch: the Trackers room's panes" "cam" kinds
echo "ok: the panel switch selected the Trackers room with its docked panel"
click_bar 80
zv_wait_output "the hide-panels command: carriers" "" carriers
echo "ok: the hide-panels command closed the panel"

zv_gui_close_program
echo "ctlplaybar: ok"
