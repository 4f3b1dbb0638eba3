#!/usr/bin/env bash
# Window placements of the floating panel carrier, under its own Xvfb and
# Wine prefix:
#   - the carrier, dragged to a new place and saved with the scene, reopens
#     there by itself when the program starts again on the scene;
#   - the carrier stays above the main window once the Preferences dialog has
#     gone;
#   - "Set Scene as Preferences" keeps that place; after the carrier is
#     dragged elsewhere, "Set Scene TO Preferences" puts it back there;
#   - a new scene (File > New) stores the preferred carrier's place and values;
#   - with "Placements and Settings" on "Never load" the scene's stored
#     carrier does not open at start-up, and opening another scene leaves the
#     open carrier where it is and opens none of that scene's windows.
#   tests/app/vucprefs.sh     (ZV_VUCPREFS_DISPLAYS picks the X displays)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-vucprefs
zv_gui_need vucprefs "$PROGRAM" "$PROBE" "$DLG" "$ENGINE/engine/libzvengine.so" xdotool convert import
zv_gui_begin vucprefs "$PREFIX" "${ZV_VUCPREFS_DISPLAYS:-:251 :252 :253 :254}"
export ZENTROVUE_USER_FOLDER=$TMP/user
ANY="*"
P="Preferences"
T=$ZV_GUI_TIMEOUT

probe() { "$PROBE" "$@" 9>&-; }
dlg() { "$DLG" "$@" 9>&-; }
command() { zv_command "$1"; }
start() {  # scene; the first start answers the language dialog
  zv_program_open -dismiss "$(basename "${1%.zvj}")*" "$1"
}
carrier_rect() { probe child Carrier "$ANY" -; }
# Drags the carrier by its caption DX, DY and prints its new client rectangle.
drag_carrier() {
  local x y w h dy=$2
  read -r x y w h < <(carrier_rect) || fail "no carrier to drag"
  xdotool mousemove $((x + 40)) $((y - 8)); zv_settle
  xdotool mousedown 1; zv_settle
  xdotool mousemove $((x + 40 + $1)) $((y - 8 + $2)); zv_settle
  xdotool mouseup 1
  moved() {
    local a b c d
    read -r a b c d < <(carrier_rect) && [ $(((b - y) * dy)) -gt $((dy * dy / 2)) ] && echo "$a $b $c $d"
  }
  zv_poll "$ZV_GUI_TIMEOUT" moved >/dev/null || { import -window root "$ROOT/build/vucprefs-fail.png"; zv_fail "the carrier did not move by $1,$2 from $x,$y"; }
  zv_settle
  carrier_rect
}
# A button of the Preferences dialog's File Open group, pressed; then OK.
prefs_button() {
  command IDM_EDIT_PREFS
  dlg wait "$P" "$T" || fail "the Preferences dialog did not open"
  dlg select "$P" 2112 "File Open"
  dlg idle "$P"
  local id
  dlg children "$P" >"$TMP/children.txt"
  id=$(awk -v t="[$1]" 'substr($0, length($0) - length(t) + 1) == t { print $1; exit }' "$TMP/children.txt")
  [ -n "$id" ] || cp "$TMP/children.txt" "$ROOT/build/vucprefs-children.txt"
  [ -n "$id" ] || fail "no button \"$1\" in the Preferences dialog"
  dlg press "$P" "$id"
  dlg idle "$P"
  dlg notify "$P" 1 0
  dlg gone "$P" "$T" || fail "OK left the Preferences dialog open"
  zv_settle
  # The main window's own floating windows stay above it once the dialog has gone.
  if probe child Carrier "$ANY" - >/dev/null 2>&1; then
    zv_poll "$T" carrier_on_top >/dev/null ||
      { probe zorder >"$ROOT/build/vucprefs-zorder.txt"; fail "after the Preferences dialog the carrier stays under the main window"; }
  fi
}
# The carrier comes before the main window in the top-level order.
carrier_on_top() {
  probe zorder | awk '$1 == "Carrier" && $2 == "Zentrovue" { c = NR } $1 == "Zentrovue" && $2 == "-" { m = NR } END { exit !(c && m && c < m) }'
}
no_window() {  # CLASS WHAT: the main window idle, then no such window
  probe idle Zentrovue "$ANY" "$T" >/dev/null || true
  zv_settle
  if probe child "$1" "$ANY" - >/dev/null 2>&1; then fail "$2"; fi
}

zv_engine_tool zvaxisdata
zv_engine_tool zvvucache
zv_engine_tool zvprefs
mkdir -p "$ZENTROVUE_USER_FOLDER"
SCENE=$TMP/panel.zvj
"$TMP/zvaxisdata" scene "$SCENE" 9>&- || fail "cannot write the scene"

# ---------------------------------------------------------------- saved and reopened
start "$SCENE"
command IDM_WINDOW_FLOAT
zv_wait_for "the panel to float in a carrier" carrier_rect >/dev/null
R=$(drag_carrier 150 200)
read -r X1 Y1 W1 H1 <<<"$R"
command IDM_FILE_SAVE
zv_wait_until "$T" "the saved scene to hold the open carrier" "$TMP/zvvucache" entry "$SCENE" 40079
STORED=$("$TMP/zvvucache" entry "$SCENE" 40079 9>&-)
[ "${STORED#40079 * 2 }" != "$STORED" ] || fail "stored carrier not open: $STORED"
zv_gui_close_program
# No auto-save question over the carrier later on.
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 9>&- >/dev/null || fail "cannot set autosaveEnable"

xdotool mousemove 4 1020
start "$SCENE"
R=$(zv_wait_for "the carrier to reopen with the scene" carrier_rect)
read -r X2 Y2 W2 H2 <<<"$R"
[ "$X2 $Y2 $W2 $H2" = "$X1 $Y1 $W1 $H1" ] || fail "carrier reopened at $X2 $Y2 ${W2}x$H2, saved at $X1 $Y1 ${W1}x$H1"
import -window root "$TMP/shot.png"
cp "$TMP/shot.png" "$ROOT/build/vucprefs-shot.png"
# Drawn there, above the main window: the panel's face inside differs from
# the view beside the frame.
pixel() { convert "$TMP/shot.png" -format "%[hex:p{$1,$2}]" info: | cut -c1-6; }
inside=$(pixel $((X2 + W2 / 2)) $((Y2 + H2 - 4)))
outside=$(pixel $((X2 - 12)) $((Y2 + H2 / 2)))
[ "$inside" != "$outside" ] || fail "carrier pixels inside $inside, outside $outside"
echo "ok: carrier reopened at $X2,$Y2 ${W2}x$H2"

# ---------------------------------------------------------------- Set Scene TO Preferences
prefs_button "Set Scene as Preferences"
R=$(drag_carrier 120 -100)
read -r X3 Y3 W3 H3 <<<"$R"
[ "$Y3" != "$Y2" ] || fail "the carrier did not move"
prefs_button "Set Scene TO Preferences"
back() {
  local x y w h
  read -r x y w h < <(carrier_rect) && [ "$x $y $w $h" = "$X2 $Y2 $W2 $H2" ] && echo ok
}
zv_wait_for "the carrier back at $X2,$Y2 from the preferences (it was at $X3,$Y3)" back >/dev/null
echo "ok: Set Scene TO Preferences put the carrier back from $X3,$Y3 to $X2,$Y2"
import -window root "$TMP/shot.png"
cp "$TMP/shot.png" "$ROOT/build/vucprefs-toprefs.png"
# Leaves the carrier elsewhere: the new scene below must take the preferences'
# place, not this one.
drag_carrier -100 150 >/dev/null
zv_gui_close_program

# ---------------------------------------------------------------- a new scene
# File > New stores the preferred windows in the new scene: its carrier has
# the values saved at $X2,$Y2 (the preferences were set from that scene), and
# state 1, as a stored window that has no window yet (the new scene opens none).
WANT=$("$TMP/zvvucache" entry "$SCENE" 40079 9>&- | awk '{ $3 = 1; print }')
mkdir -p "$TMP/plates"
convert -size 64x48 xc:gray50 "PNG24:$TMP/plates/p.0001.png" 9>&- || fail "cannot make the frame"
cp "$TMP/plates/p.0001.png" "$TMP/plates/p.0002.png"
NEW=$TMP/new.zvj
start_any() { zv_program_open "$ANY"; }
start_any
no_window Carrier "a start without a scene opened the carrier"
zv_new_scene_on "$TMP/plates/p.0001.png" 2 "$NEW"
zv_wait_until "$T" "the new scene to store the carrier" "$TMP/zvvucache" entry "$NEW" 40079
GOT=$("$TMP/zvvucache" entry "$NEW" 40079 9>&-)
[ "$GOT" = "$WANT" ] || fail "the new scene stores the carrier as \"$GOT\", the preferences as \"$WANT\""
zv_gui_close_program
echo "ok: the new scene took the preferred carrier: $GOT"

# ---------------------------------------------------------------- Never load
OTHER=$TMP/other.zvj
# The second scene stores the floating constrained points view as open.
"$TMP/zvvucache" addentry "$SCENE" "$OTHER" "40611 1 2" 9>&- || fail "cannot write the second scene"
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" vucacheMode=0 9>&- >/dev/null || fail "cannot set vucacheMode"
start "$SCENE"
no_window Carrier "with Never load the scene's stored carrier opened"
command IDM_WINDOW_FLOAT
zv_wait_for "the panel to float in a carrier" carrier_rect >/dev/null
R=$(drag_carrier 60 80)
read -r X4 Y4 W4 H4 <<<"$R"
command IDM_FILE_OPEN
zv_filename_answering "Select Scene or Image File" "$(zv_dos "$OTHER")"
probe find Zentrovue "other*" "$T" >/dev/null || fail "the second scene did not open"
no_window AxisCtl "with Never load the second scene opened a stored window"
R=$(carrier_rect) || fail "with Never load the carrier closed"
[ "$R" = "$X4 $Y4 $W4 $H4" ] || fail "with Never load the carrier moved from $X4 $Y4 ${W4}x$H4 to $R"
zv_gui_close_program
echo "vucprefs: ok (carrier at $X2,$Y2 ${W2}x$H2; Never load kept $X4,$Y4)"
