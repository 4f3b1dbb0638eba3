#!/usr/bin/env bash
# The camera view's time burn-in in the program under its own Xvfb and Wine
# prefix (Mesa for OpenGL), on a plain grey two-frame shot whose frames are
# numbered from 1: the GDI painter shows "{1}" at frame 0 with each glyph's
# top-left corner at x = W - 2h - h/2 - g (n - 2) + i g, y = H - 2h of the
# pane's client area, glyph for glyph the strip's cells
# (tests/app/persplabel_ref.py); the OpenGL painter shows it with the glyphs'
# centres there; "In Camera View" (40718) turns it off: the glyphs' place
# is one flat colour again. Screenshots are kept in build/camburn-*.png.
# Leaves no process behind.
#   tests/app/camburn.sh     (ZV_CAMBURN_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-camburn
REF=$ROOT/tests/app/persplabel_ref.py
zv_gui_need camburn "$PROGRAM" "$PROBE" "$DLG" "$ENGINE/engine/libzvengine.so" xdotool convert import /usr/bin/python3
zv_gui_begin camburn "$PREFIX" "${ZV_CAMBURN_DISPLAYS:-:1391 :1392 :1393 :1394}"
export ZENTROVUE_USER_FOLDER=$TMP/user
ANY="*"

probe() { "$PROBE" "$@" 9>&-; }
shot() { import -window root "$TMP/screen.png" 9>&- && convert "$TMP/screen.png" -depth 8 "$TMP/screen.ppm" 9>&-; }

zv_engine_tool zvprefs
zv_engine_tool zvburnstrip
mkdir -p "$ZENTROVUE_USER_FOLDER" "$TMP/plates"
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 first1=1 burnwhat=0 9>&- || zv_fail "cannot set the preferences"
"$TMP/zvburnstrip" "$TMP/strip.bmp" 9>&- || zv_fail "cannot write the glyph strip"
for f in 1 2; do convert -size 640x360 xc:'#808080' -depth 8 "PNG24:$TMP/plates/grey.000$f.png" 9>&- || zv_fail "no plate"; done
zv_program_open "$ANY"
zv_new_scene_on "$TMP/plates/grey.0001.png" 2
read -r PX PY PW PH < <(probe child Zentrovue "$ANY" CamVu) || zv_fail "no camera pane in the layout"
G=21 GH=32  # the normal strip's cell

# The glyphs of TEXT where the painter puts them: OpenGL at their centres,
# GDI with their top-left corners there (the picture moved by half a cell).
burnt() {  # TEXT gdi|gl
  local w=$PW h=$PH
  if [ "$2" = gdi ]; then w=$((PW + G / 2)) h=$((PH + GH / 2)); fi
  shot || return 1
  ZV_OUT=$(/usr/bin/python3 "$REF" burnin "$TMP/screen.ppm" "$PX" "$PY" "$w" "$h" "$TMP/strip.bmp" "$1" 2>&1 9>&-)
}
expect_burnt() {  # TEXT gdi|gl
  zv_poll "$ZV_GUI_TIMEOUT" burnt "$1" "$2" || zv_fail "the $2 burn-in: $ZV_OUT"
  cp "$TMP/screen.png" "$ROOT/build/camburn-$2.png"
  echo "ok: the $2 painter: $ZV_OUT"
}
expect_burnt "{1}" gdi
zv_command IDM_VIEW_OGLCAM
expect_burnt "{1}" gl

# ---- "In Camera View" off: the corner is the plate
zv_command IDM_PERSP_BURN_CAMERA
flat_corner() {
  shot || return 1
  local x0=$((PX + PW - 2 * GH - GH / 2 - G)) y0=$((PY + PH - 2 * GH - GH / 2))
  ZV_OUT=$(convert "$TMP/screen.ppm" -crop "$((3 * G))x${GH}+$x0+$y0" +repage -format "%c" histogram:info: | wc -l)
  [ "$ZV_OUT" = 1 ]
}
zv_poll "$ZV_GUI_TIMEOUT" flat_corner || zv_fail "the corner still holds $ZV_OUT colours after 40718"
cp "$TMP/screen.png" "$ROOT/build/camburn-off.png"
echo "ok: 40718 turned the camera view's burn-in off: the glyphs' place is one flat colour"
zv_gui_close_unsaved
echo "camburn: all checks passed"
