#!/usr/bin/env bash
# Shot > ViewShift (menu command 40661) in the program under its own Xvfb and
# Wine prefix, on a generated solvable scene without ViewShift phases: the
# command makes a ViewShift phase ("Create new ViewShift", one undo step),
# selects it and opens dialog 235 showing it ("ViewShift Phase1 Settings",
# screenshot checked at known pixels: both panels' buttons are drawn on the
# dialog's background). A second use opens another window and changes nothing.
# Screenshot in build/vshiftmenu-open.png.
#   tests/app/vshiftmenu.sh     (ZV_VSHIFTMENU_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-vshiftmenu
SPROBE=$BUILD/tests/app/zvstripprobe.exe
zv_gui_need vshiftmenu "$PROGRAM" "$PROBE" "$DLG" "$SPROBE" "$ENGINE/engine/libzvengine.so" xdotool convert import g++
zv_gui_begin vshiftmenu "$PREFIX" "${ZV_VSHIFTMENU_DISPLAYS:-:571 :572 :573 :574}"
export ZENTROVUE_USER_FOLDER=$TMP/user
T=$ZV_GUI_TIMEOUT

probe() { "$PROBE" "$@" 9>&-; }
dlg() { "$DLG" "$@" 9>&-; }
sprobe() { "$SPROBE" "$@" 9>&-; }
fail() {
  zv_crash_report
  import -window root "$TMP/fail.png" 2>/dev/null && cp "$TMP/fail.png" "$ROOT/build/vshiftmenu-fail.png" || true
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

shot() { zv_settle; import -window root "$TMP/shot.png"; }
pixel() { convert "$TMP/shot.png" -format "%[hex:p{$1,$2}]" info: | cut -c1-6 | tr a-f A-F; }
undo_tip() { zv_undo_tip; }
expect_undo() {
  local tip
  tip=$(undo_tip) || true
  [ "$tip" = "Undo $1" ] || fail "the undo step is \"$tip\", expected \"Undo $1\""
}
centre() {  # TITLE CHILD
  local x y w h
  read -r x y w h < <(probe child "#32770" "$1" "$2") || fail "no control $2 in \"$1\""
  echo $((x + w / 2)) $((y + h / 2))
}

WIN="ViewShift Phase1 Settings"
zv_command IDM_SHOT_VIEWSHIFT
dlg wait "$WIN" "$T" >/dev/null || fail "Shot > ViewShift opened no \"$WIN\""
shot
cp "$TMP/shot.png" "$ROOT/build/vshiftmenu-open.png"
read -r GX GY GW GH < <(probe child "#32770" "$WIN" "GUIArea#2308")
BG=$(pixel $((GX - 2)) $((GY + GH / 2)))
read -r LX LY < <(centre "$WIN" "Butt#10002")
read -r RX RY < <(centre "$WIN" "Butt#10103")
[ "$(pixel "$LX" "$LY")" != "$BG" ] || fail "the left panel's button is not drawn (background $BG)"
[ "$(pixel "$RX" "$RY")" != "$BG" ] || fail "the right panel's button is not drawn (background $BG)"
echo "ok: Shot > ViewShift opened \"$WIN\" with both panels (background $BG)"
probe close "#32770" "$WIN" || fail "cannot close the window"
zv_wait_until "$T" "the window to close" sh -c "! '$DLG' wait '$WIN' 0 >/dev/null 2>&1"
expect_undo "Create new ViewShift"
echo "ok: the new phase is one undo step \"Create new ViewShift\""

# The one selected ViewShift phase: the window again, no new step.
zv_command IDM_SHOT_VIEWSHIFT
dlg wait "$WIN" "$T" >/dev/null || fail "the second use opened no \"$WIN\""
probe close "#32770" "$WIN" || true
expect_undo "Create new ViewShift"
echo "ok: a second use opens the window and changes nothing"
zv_gui_close_unsaved
