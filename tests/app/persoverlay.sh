#!/usr/bin/env bash
# The read-out of the perspective view's drag modes under its own Xvfb and
# Wine prefix (Mesa), with real input: while a "Field of view" drag (and a
# "Zoom 2D" drag) is held, the view shows the changed value in a dark box
# below and right of the press point, its text in yellow (1, 0.85, 0.3), and
# the 2-D zoom a white cross at the point it zooms about; after the release
# the box is gone. Screenshots in build/persoverlay-*.png. Leaves no process behind.
#   tests/app/persoverlay.sh     (ZV_XVFB_DISPLAY=N uses display :N)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-persoverlay
PANELS=$BUILD/tests/app/zvpanels.exe
zv_gui_need persoverlay "$PROGRAM" "$PROBE" "$PANELS" "$ENGINE/engine/libzvengine.so" xdotool convert import
zv_gui_begin persoverlay "$PREFIX" "${ZV_XVFB_DISPLAY:+:$ZV_XVFB_DISPLAY} :1395 :1396 :1397 :1398"
zv_gui_on_exit() { xdotool mouseup 1 2>/dev/null || true; }
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_TEST_DOORS=1
ANY="*"
probe() { "$PROBE" "$@" 9>&-; }
shot() { import -window root "$TMP/screen.png" 9>&- && convert "$TMP/screen.png" -depth 8 "$TMP/screen.ppm" 9>&-; }
# Yellow text pixels and dark box pixels in the rectangle right of and below (x, y).
count_text() {  # X Y W H
  convert "$TMP/screen.ppm" -crop "${3}x${4}+$1+$2" +repage txt:- |
    awk -F'[(),]' 'NR > 1 { r = $3 + 0; g = $4 + 0; b = $5 + 0; if (r >= 200 && g >= 160 && g <= 235 && b <= 120 && r > g) n++ } END { print n + 0 }'
}
count_cross() {  # X Y: white pixels on the row and column through the point
  convert "$TMP/screen.ppm" -crop "17x17+$(($1 - 8))+$(($2 - 8))" +repage txt:- |
    awk -F'[(),]' 'NR > 1 { if ($3 + 0 >= 250 && $4 + 0 >= 250 && $5 + 0 >= 250) n++ } END { print n + 0 }'
}

zv_engine_tool zvprefs
zv_engine_tool zvperspmarks
mkdir -p "$ZENTROVUE_USER_FOLDER"
printf '<PerspectiveToolbars nominal="1280,720"/>\n' >"$ZENTROVUE_USER_FOLDER/pertool14.xml"
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 burnPerspective=0 horizon=0 mayaNav=0 9>&- || zv_fail "cannot set the preferences"
"$TMP/zvperspmarks" scene "$TMP/marks.zvj" "$TMP/p.txt" "$TMP/t.txt" "$TMP/o.txt" "$TMP/c.txt" 9>&- || zv_fail "cannot write the scene"
zv_program_open -dismiss "marks*" "$TMP/marks.zvj"
"$PANELS" tab 11 9>&- || zv_fail "cannot select the 3-D room"
zv_settle
read -r PX PY PW PH < <(probe child Zentrovue "$ANY" Perspect) || zv_fail "no perspective pane"
command() { probe post Zentrovue "$ANY" Perspect 0x111 "$1" 0 || zv_fail "cannot send command $1"; zv_settle; }

held_drag() {  # COMMAND NAME: press, move and hold; checks; release
  # Near the top of the view, over the background above the scene.
  local x=$((PX + PW / 2 - 100)) y=$((PY + 24)) n
  command "$1"
  xdotool mousemove "$x" "$y"
  zv_settle
  shot
  n=$(count_text $((x + 10)) $((y + 8)) 260 40)
  [ "$n" -eq 0 ] || zv_fail "$2: $n yellow pixels where the read-out goes before the press"
  xdotool mousedown 1
  zv_settle
  xdotool mousemove "$x" $((y + 20))
  zv_settle
  xdotool mousemove "$x" $((y + 30))
  text_shown() { shot; n=$(count_text $((x + 10)) $((y + 8)) 260 40); [ "$n" -ge 10 ]; }
  zv_poll "$ZV_GUI_TIMEOUT" text_shown || { cp "$TMP/screen.png" "$ROOT/build/persoverlay-fail.png"; zv_fail "$2: no read-out beside the press point ($n text pixels)"; }
  cp "$TMP/screen.png" "$ROOT/build/persoverlay-$2.png"
  echo "ok: $2: the read-out shows while the drag is held ($n text pixels)"
  CROSS=$(count_cross "$x" "$y")
  xdotool mouseup 1
  zv_settle
  text_gone() { shot; n=$(count_text $((x + 10)) $((y + 8)) 260 40); [ "$n" -eq 0 ]; }
  zv_poll "$ZV_GUI_TIMEOUT" text_gone || zv_fail "$2: the read-out stayed after the release ($n text pixels)"
  echo "ok: $2: gone after the release"
}

held_drag "$(zv_cmd IDM_PERSP_FOV)" fov
[ "$CROSS" -lt 10 ] || zv_fail "fov: a cross at the press point ($CROSS white pixels)"
held_drag "$(zv_cmd IDM_PERSP_ZOOM2D)" zoom
[ "$CROSS" -ge 20 ] || zv_fail "zoom: no cross at the press point ($CROSS white pixels)"
echo "ok: the 2-D zoom marks the point it zooms about"
zv_gui_close_unsaved
echo "persoverlay: the field-of-view and 2-D zoom drags show their read-out while held"
