#!/usr/bin/env bash
# Window placements of the floating panel carrier, under its own Xvfb and
# Wine prefix:
#   - the carrier, dragged to a new place and saved with the scene, reopens
#     there by itself when the program starts again on the scene
#     (its inside shows the panel, not the views under it).
#   tests/app/vucprefs.sh     (ZV_VUCPREFS_DISPLAYS picks the X displays)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-vucprefs
zv_gui_need vucprefs "$PROGRAM" "$PROBE" "$DLG" "$ENGINE/engine/libzvengine.so" xdotool
zv_gui_begin vucprefs "$PREFIX" "${ZV_VUCPREFS_DISPLAYS:-:251 :252 :253 :254}"
export ZENTROVUE_USER_FOLDER=$TMP/user
ANY="*"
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

echo "vucprefs: ok (carrier at $X2,$Y2 ${W2}x$H2)"
