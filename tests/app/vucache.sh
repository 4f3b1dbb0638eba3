#!/usr/bin/env bash
# View-configuration cache under its own Xvfb and Wine prefix: the floating
# constrained points view is opened and dragged to a new place, the scene is
# saved and the program quits; started again on the scene, the view reopens
# by itself at the rectangle it had, and a screenshot shows its header line
# there. A copy of the scene whose stored windows name command 40035 (delete
# the selected trackers) as a window kind opens nothing and deletes nothing.
#   tests/app/vucache.sh     (ZV_VUCACHE_DISPLAYS picks the X displays)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-vucache
zv_gui_need vucache "$PROGRAM" "$PROBE" "$DLG" "$ENGINE/engine/libzvengine.so" xdotool
zv_gui_begin vucache "$PREFIX" "${ZV_VUCACHE_DISPLAYS:-:241 :242 :243 :244}"
export ZENTROVUE_USER_FOLDER=$TMP/user
ANY="*"
VIEW="Constrained Points View"

probe() { "$PROBE" "$@" 9>&-; }
dlg() { "$DLG" "$@" 9>&-; }
command() { zv_command "$1"; }
# The floating view's client rectangle "x y w h", once it is open.
view_rect() { zv_wait_for "$1" probe child AxisCtl "$VIEW" -; }
start() {  # scene; the first start answers the language dialog
  zv_program_open -dismiss "$(basename "${1%.zvj}")*" "$1"
}

zv_engine_tool zvaxisdata
zv_engine_tool zvvucache
mkdir -p "$ZENTROVUE_USER_FOLDER"
SCENE=$TMP/axes.zvj
"$TMP/zvaxisdata" scene "$SCENE" 9>&- || fail "cannot write the scene"
TRACKERS=$("$TMP/zvvucache" trackers "$SCENE" 9>&-) || fail "cannot read the scene"

# ---------------------------------------------------------------- first run
start "$SCENE"
command IDM_LAUNCH_AXISCTL
R=$(view_rect "the floating view to open")
read -r X0 Y0 W H <<<"$R"
# Dragged by its caption 200 pixels right and 250 down.
xdotool mousemove $((X0 + 100)) $((Y0 - 8)); zv_settle
xdotool mousedown 1; zv_settle
xdotool mousemove $((X0 + 300)) $((Y0 + 242)); zv_settle
xdotool mouseup 1
moved_rect() {  # the view's rectangle once its top is more than 100 pixels lower
  local x y w h
  read -r x y w h < <(probe child AxisCtl "$VIEW" -) && [ "$y" -gt $((Y0 + 100)) ] && echo "$x $y $w $h"
}
R=$(zv_wait_for "the floating view to move down from client top $Y0" moved_rect)
read -r X1 Y1 W1 H1 <<<"$R"
command IDM_FILE_SAVE
zv_wait_until "$ZV_GUI_TIMEOUT" "the saved scene to hold the open floating view" "$TMP/zvvucache" has "$SCENE" 40611 1 2
zv_gui_close_program

# ---------------------------------------------------------------- reopened
# The cursor off the views: a view under it takes the focus on mouse moves,
# and the main window then comes over the reopened view.
xdotool mousemove 4 1020
start "$SCENE"
R=$(view_rect "the floating view to reopen with the scene")
read -r X2 Y2 W2 H2 <<<"$R"
[ "$X2 $Y2 $W2 $H2" = "$X1 $Y1 $W1 $H1" ] || fail "reopened at $X2 $Y2 ${W2}x$H2, saved at $X1 $Y1 ${W1}x$H1"
# The view is drawn there: its header lines at the top and 14 pixels down,
# the background below them, and the selected Tracker1 in the first row.
pixel() { convert "$TMP/shot.png" -format "%[hex:p{$((X2 + $1)),$((Y2 + $2))}]" info: | cut -c1-6; }
view_pixels() {
  import -window root "$TMP/shot.png"
  echo "$(pixel $((W2 / 2)) 0) $(pixel $((W2 / 2)) 14) $(pixel $((W2 / 2)) 15) $(pixel $((W2 - 3)) 22)"
}
zv_wait_output "the reopened view drawn at its place (pixels)" "606060 606060 303030 A0A0E0" view_pixels
cp "$TMP/shot.png" "$ROOT/build/vucache-shot.png"
zv_gui_close_program

# ---------------------------------------------------------------- a command as a window kind
BAD=$TMP/bad.zvj
"$TMP/zvvucache" addcmd "$SCENE" "$BAD" 9>&- || fail "cannot write the scene naming 40035"
start "$BAD"
view_rect "the floating view to reopen from the second scene" >/dev/null
# Nothing ran the stored 40035: the main window's last command is the view's
# own, and no question or note came up.
LAST=$(probe lastcommand Zentrovue "$ANY") || fail "cannot read the main window's last command"
[ "$LAST" != 40035 ] || fail "the stored 40035 was sent as a command"
dlg nobox Zentrovue 3 || fail "a box came up with 40035 stored as a window"
command IDM_FILE_SAVE
zv_wait_until "$ZV_GUI_TIMEOUT" "the second scene to be saved with 40035 stored" "$TMP/zvvucache" has "$BAD" 40035 0 1
N=$("$TMP/zvvucache" trackers "$BAD" 9>&-) || fail "cannot read the second scene"
[ "$N" = "$TRACKERS" ] || fail "trackers $TRACKERS became $N with 40035 stored as a window"
zv_gui_close_program
echo "vucache: ok (view reopened at $X2,$Y2 ${W2}x$H2; $TRACKERS trackers kept)"
