#!/usr/bin/env bash
# The GeoH drawing's isolated weight ramp and the mesh opacity in the program
# under its own Xvfb and Wine prefix, with real input, on a generated scene (a
# 10-frame noise sequence, a GeoH root driving a 6 x 6 grid, its child
# "Child" beside the grid holding the grid's upper half at weights 0.5 and
# 0.625, the child current). With the GeoHTrack panel open the GeoHTrack
# toolbar's "Isolate object layer" and "Color isolation" buttons (real
# clicks) show the child's ramp: numpy projects the vertices with the
# matrices the view loaded and finds 0.5 in (0, 178, 0), 0.625 in
# (102, 178, 0) and the vertices off the list in (0, 0, 128) at their
# pixels. A click on the grid selects it ("Select Mesh"), the 3-D panel's opacity
# typed as 0.5 is one step ("Opacity Spinner"), and a click on the child's
# joint makes the child current again: each upper-half face is then its
# opaque colour at alpha 128 over the background (numpy, within 2 levels).
# Screenshots: build/geohramp-*.png. Leaves no process behind.
#   tests/app/geohramp.sh     (ZV_XVFB_DISPLAY=N uses display :N)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
source "$ROOT/tests/support/paneltest.sh"
source "$ROOT/tests/support/geohview.sh"
PREFIX=$ROOT/build/wineprefix-geohramp
zv_gui_need geohramp "$PROGRAM" "$PROBE" "$DLG" "$ENGINE/engine/libzvengine.so" xdotool convert import python3
zv_gui_begin geohramp "$PREFIX" "${ZV_XVFB_DISPLAY:+:$ZV_XVFB_DISPLAY} :405 :406 :407 :408"
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_MENU_DUMP=$TMP/menu.txt
export ZENTROVUE_TEST_DOORS=1
ANY="*"
W=640 H=360 FRAMES=10

probe() { "$PROBE" "$@" 9>&-; }
tool() { "$TMP/zvcoordpanel" "$@" 9>&-; }
colour() { tool colour "$1"; }
REF=$ROOT/tests/app/geohpanel_ref.py
GL=$ZENTROVUE_USER_FOLDER/perspgl.txt
keep() { convert "$TMP/screen.png" -crop "${pw}x${ph}+$px+$py" "$ROOT/build/geohramp-$1.png" 9>&- || true; }
save() { zv_command IDM_FILE_SAVE; zv_settle; }
current() { "$TMP/zvgeohpanel" current "$TMP/geoh.zvj" 9>&-; }

panel_tracker_scene "$TMP/base.zvj"
zv_engine_tool zvgeohpanel
"$TMP/zvgeohpanel" ramp "$TMP/base.zvj" "$TMP/geoh.zvj" 9>&- || zv_fail "cannot add the GeoH tree"
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 only1CamPer=0 mayaNav=0 9>&- || zv_fail "cannot set the preferences"
zv_program_open "geoh*" "$TMP/geoh.zvj"
"$TMP/zvgeohpanel" points "$TMP/geoh.zvj" 1 >"$TMP/points.txt" 9>&- || zv_fail "cannot read the grid's points"
"$TMP/zvgeohpanel" weights "$TMP/geoh.zvj" >"$TMP/weights.txt" 9>&- || zv_fail "cannot read the child's weights"

geoh_panel() {
  zv_command IDM_WINDOW_JEOTRACK
  zv_wait_for "the GeoHTrack panel" zv_quiet panel_rect "Butt#2207"
  zv_settle
}
geoh_panel
read -r px py pw ph < <(panel_rect Perspect) || zv_fail "no perspective view"

# ---- the isolated layer in colour, from the GeoHTrack toolbar's buttons
ramp_ok() {
  gl_shot
  /usr/bin/python3 "$REF" ramp "$TMP/screen.ppm" "$px" "$py" "$pw" "$ph" "$GL" "$TMP/points.txt" "$TMP/weights.txt" 1 9>&-
}
toggle_on_bar 40594
toggle_on_bar 40673
zv_poll "$ZV_GUI_TIMEOUT" ramp_ok >/dev/null || { keep ramp; ramp_ok; zv_fail "the isolated colour ramp differs from numpy's"; }
RAMP=$(ramp_ok) || zv_fail "the isolated colour ramp differs from numpy's"
echo "$RAMP"
for want in "(0, 178, 0) for \[0.5\]" "(102, 178, 0) for \[0.625\]" "(0, 0, 128) for \[-1\]"; do
  grep -q "$want" <<<"$RAMP" || zv_fail "the ramp lacks $want"
done
echo "ok: the ramp gives 0.5 -> (0, 178, 0), 0.625 -> (102, 178, 0), off the list (0, 0, 128)"
keep ramp
cp "$TMP/screen.ppm" "$TMP/opaque.ppm"
cp "$GL" "$TMP/opaque-gl.txt"

# ---- the 3-D panel in the GeoHTrack panel's place (the grid drawn as any
# mesh there), the grid current by a click on its lower left face, its
# opacity typed as 0.5; then the GeoHTrack panel again and the child current
# by a click on its joint
zv_command IDM_WINDOW_XYZ
zv_wait_for "the 3-D panel" zv_quiet panel_rect "Spinner#2010"
zv_settle
read -r tx ty tw th < <(panel_rect Perspect) || zv_fail "no perspective view"
gl_shot
read -r fx fy < <(/usr/bin/python3 "$REF" facepoint "$tx" "$ty" "$tw" "$th" "$GL" "$TMP/points.txt" 9>&-) ||
  zv_fail "no face point"
click_at "$fx" "$fy"
expect_undo "Select Mesh"
zv_saved_until "a click on the grid selects it" "- 1 1.000" save current
click "Spinner#2010"
xdotool type --delay 50 -- 0.5
xdotool key Return
zv_settle
expect_undo "Opacity Spinner"
zv_saved_until "the grid's opacity typed as 0.5" "- 1 0.500" save current
geoh_panel
read -r qx qy qw qh < <(panel_rect Perspect) || zv_fail "no perspective view"
[ "$qx $qy $qw $qh" = "$px $py $pw $ph" ] || zv_fail "the view moved with the panels: $qx $qy $qw $qh, was $px $py $pw $ph"
gl_shot
read -r bx by < <(/usr/bin/python3 "$REF" bonepoint "$px" "$py" "$pw" "$ph" "$GL" "$TMP/points.txt" Child 9>&-) ||
  zv_fail "no joint point of the child"
click_at "$bx" "$by"
current_opacity() { current | cut -d' ' -f1,3; }
zv_saved_until "a click on the child's joint makes it current" "Child 0.500" save current_opacity

# ---- the upper half at alpha 128 over the background, the same view
blend_ok() {
  gl_shot
  cmp -s <(grep -E '^(P|M) ' "$GL") <(grep -E '^(P|M) ' "$TMP/opaque-gl.txt") || { echo "the view's matrices changed"; return 1; }
  /usr/bin/python3 "$REF" blend "$TMP/screen.ppm" "$TMP/opaque.ppm" "$px" "$py" "$pw" "$ph" "$GL" "$TMP/points.txt" 9>&-
}
zv_poll "$ZV_GUI_TIMEOUT" blend_ok >/dev/null || { keep blend; blend_ok; zv_fail "the grid at opacity 0.5 is not its colour at alpha 128"; }
blend_ok
keep blend
zv_gui_close_unsaved
echo "geohramp: the isolated ramp's 0.5 and 0.625 colours at the projected vertices, the grid at opacity 0.5 blended at alpha 128, with the grid and the child made current by clicks and the opacity typed into the 3-D panel"
