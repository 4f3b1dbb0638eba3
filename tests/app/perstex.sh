#!/usr/bin/env bash
# Mesh textures and the edit mesh in the program under its own Xvfb and Wine
# prefix (Mesa): a solid plane in a view locked to the camera shows, at points
# away from texel edges, numpy's nearest texel (tests/app/perstex_ref.py)
# within 2 levels: its own RGBA texture, the same as alpha only ("Show only
# texture alpha", grey), the camera's shot by texture coordinates on the drawn
# frame (-2), also into power-of-two textures (the covered rectangle by the
# formula), frozen on frame 2, and projected live from the camera (-1);
# with "Lit texture" off the lit solid view leaves the texels as they are. The
# plane as the edit mesh shows its selected faces and vertex in colour 21. A
# camera with a Classic lens shows its plate on the bent screen grid: numpy's
# lens formula within 1 px. A green-screen keyed shot's screen over the
# opaque plane: without a keyer (door 51822) nothing is keyed out (the plate covers the
# plane); with the stand-in keyer (door 51820: pure green keyed
# out) the keyed pixels show the plane's texel or the background and the
# others the plate, within 3 levels: the screen is drawn after the meshes.
# The plane textured by the keyed shot's matte (-3) under the stand-in keyer
# shows the plate with its keyed pixels transparent.
# Leaves no process behind.
#   tests/app/perstex.sh     (ZV_PERSTEX_DISPLAYS=":N :M": display numbers to use;
#                             ZV_PERSTEX_PARTS="plane edit lens keyed": the parts to run)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-perstex
PANELS=$BUILD/tests/app/zvpanels.exe
zv_gui_need perstex "$PROGRAM" "$PROBE" "$DLG" "$PANELS" "$ENGINE/engine/libzvengine.so" convert import /usr/bin/python3
zv_gui_begin perstex "$PREFIX" "${ZV_PERSTEX_DISPLAYS:-:371 :372 :373 :374}"
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_TEST_DOORS=1
ANY="*"
REF=$ROOT/tests/app/perstex_ref.py
W=640 H=360 FRAMES=4

probe() { "$PROBE" "$@" 9>&-; }
# A probe that Wine failed to start is run again (it never asked).
door() { zv_probe_again ask Zentrovue "$ANY" Perspect ZvPerspectState "$1"; }
set_door() { zv_expect "door $1" "$(door "$1")" 1; }
fail() {
  set +e
  import -window root "$TMP/failed.png" 2>/dev/null && cp "$TMP/failed.png" "$ROOT/build/perstex-failed.png"
  cp "$TMP/program.log" "$ROOT/build/perstex-program.log" 2>/dev/null
  mkdir -p "$ROOT/build/perstex-failed" && cp "$TMP"/*.txt "$TMP"/screen.ppm "$ZENTROVUE_USER_FOLDER"/*.txt \
    "$ROOT/build/perstex-failed/" 2>/dev/null
  zv_crash_report
  echo "perstex: $* (screen kept in build/perstex-failed.png)" >&2
  exit 1
}
shot() {
  import -window root "$TMP/screen.png" 9>&- && convert "$TMP/screen.png" -depth 8 "$TMP/screen.ppm" 9>&- ||
    fail "cannot take a screenshot"
}
# Runs the numpy check on fresh screenshots until it passes (the paint may
# still be on its way); on the time-out fails with its last output.
check_screen() {  # WHAT ARGS...
  local what=$1 end=$((SECONDS + ZV_GUI_TIMEOUT))
  shift
  until shot && /usr/bin/python3 "$REF" "$1" "$TMP/screen.ppm" "${@:2}" >"$TMP/ref.out" 2>&1 9>&-; do
    [ "$SECONDS" -lt "$end" ] || { cat "$TMP/ref.out" >&2; fail "$what"; }
    zv_settle
  done
  cat "$TMP/ref.out"
}

zv_engine_tool zvprefs
zv_engine_tool zvpermeshtex
mkdir -p "$ZENTROVUE_USER_FOLDER" "$TMP/plates"
printf '<PerspectiveToolbars nominal="1280,720"/>\n' >"$ZENTROVUE_USER_FOLDER/pertool14.xml"
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 burnPerspective=0 horizon=0 showPath=0 notifyUpd=0 9>&- ||
  fail "cannot set the preferences"
convert -size 40x23 xc: -seed 118 +noise Random -depth 8 -filter point -scale 1600% -crop ${W}x$H+0+0 +repage \
  "PNG24:$TMP/blocks.png" 9>&- || fail "cannot make the plate"
for ((f = 1; f <= FRAMES; f++)); do cp "$TMP/blocks.png" "$TMP/plates/blocks.$(printf %04d $f).png"; done
convert "$TMP/blocks.png" -depth 8 "$TMP/plate.ppm" 9>&- || fail "cannot read the plate back"

zv_program_open "*"
zv_new_scene_on "$TMP/plates/blocks.0001.png" $FRAMES "$TMP/base.zvj"
zv_gui_close_program

# Opens the plane scene of MODE [CODE], locks the solid view to the camera
# at frame 1 without the backdrop, grid, wedges or horizon.
open_plane() {  # NAME MODE [CODE]
  "$TMP/zvpermeshtex" scene "${BASE:-$TMP/base.zvj}" "$TMP/$1.zvj" "${@:2}" >"$TMP/colours.txt" 9>&- ||
    fail "cannot write the scene $1"
  zv_program_open -dismiss "$1*" "$TMP/$1.zvj"
  "$PANELS" tab 11 9>&- || fail "cannot select the 3-D room"
  zv_settle
  read -r PX PY PW PH < <(zv_wait_for "the perspective pane" probe child Zentrovue "$ANY" Perspect)
  zv_wait_output "the pane has its OpenGL context" 1 door 3
  echo "pane ${PW}x$PH at $PX,$PY"
  for d in 9190 9140 9200 9170 7001 8001 ${IMAGE_DOOR:-51600}; do set_door $d; done
  rm -f "$ZENTROVUE_USER_FOLDER/persitemsview.txt"
  set_door 51691
  zv_wait_file "$ZENTROVUE_USER_FOLDER/persitemsview.txt" "the view's mapping (door 51691)"
  cp "$ZENTROVUE_USER_FOLDER/persitemsview.txt" "$TMP/view.txt" || fail "cannot keep the view's mapping"
}
close_plane() {
  zv_gui_close_unsaved "$ANY"
}
plane() {  # NAME MODE [CODE] (check mode)
  local name=$1 check=$2
  shift 2
  open_plane "$name" "$@"
  set_door 51301  # solid meshes
  set_door 51310  # not outlined
  [ "$check" != alpha ] || set_door 51814  # "Show only texture alpha"
  [ -z "${POT:-}" ] || set_door 51811        # no non-power-of-two textures
  echo -n "$name: "
  check_screen "the plane ($name) is not numpy's texture mapping" plane "$PX" "$PY" "$TMP/view.txt" "$check" \
    "$TMP/plate.ppm" 1.7777777777777777
  cp "$TMP/screen.png" "$ROOT/build/perstex-$name.png"
  rm -f "$ZENTROVUE_USER_FOLDER/permeshtex.txt"
  set_door 51810
  zv_wait_file "$ZENTROVUE_USER_FOLDER/permeshtex.txt" "the texture counts (door 51810)"
  echo "   textures made, edit draws, dot calls, last rectangle: $(cat "$ZENTROVUE_USER_FOLDER/permeshtex.txt")"
  if [ -n "${POT:-}" ]; then
    # floor(0.25 x 639) = 159, floor(0.25 x 359) = 89, ceil(0.75 x 639) - 159 + 1 = 322,
    # ceil(0.75 x 359) - 89 + 1 = 182, into the powers of two 512 x 256.
    local rect
    rect=$(cut -d' ' -f4- "$ZENTROVUE_USER_FOLDER/permeshtex.txt")
    [ "$rect" = "$POT" ] || fail "the covered rectangle is \"$rect\", want \"$POT\""
    echo "ok: rectangle $rect without non-power-of-two textures"
  fi
  close_plane
}

PARTS=" ${ZV_PERSTEX_PARTS:-plane edit lens keyed} "
if [[ $PARTS == *" plane "* ]]; then
  plane own own own
  plane alpha alpha alpha
  plane coords tc shot -2
  POT="159 89 322 182 512 256" plane coords-pot tc shot -2
  plane frame2 tc shot 2
  plane live proj shot -1
fi

# ---- the edit mesh in wire style (no lighting on its lines and dots), then
# outlined solid (its dots over the faces)
if [[ $PARTS == *" edit "* ]]; then
open_plane edit edit
set_door 51300
echo -n "edit, wire: "
check_screen "the edit mesh's selection is not in colour 21" edit "$PX" "$PY" "$TMP/view.txt" "$TMP/colours.txt"
cp "$TMP/screen.png" "$ROOT/build/perstex-edit.png"
set_door 51301
set_door 51311
echo -n "edit, outlined solid: "
check_screen "the edit mesh's dots are not shown over its solid faces" edit "$PX" "$PY" "$TMP/view.txt" \
  "$TMP/colours.txt" solid
cp "$TMP/screen.png" "$ROOT/build/perstex-edit-solid.png"
rm -f "$ZENTROVUE_USER_FOLDER/permeshtex.txt"
set_door 51810
zv_wait_file "$ZENTROVUE_USER_FOLDER/permeshtex.txt" "the edit-mesh counts (door 51810)"
read -r made edits dots _ <"$ZENTROVUE_USER_FOLDER/permeshtex.txt"
[ "$edits" -gt 0 ] || fail "the edit mesh was not drawn by its own drawing"
[ "$dots" -eq 3 ] || fail "the edit mesh's dots took $dots calls, want 3 (vertices 0-5, 7-19; 6)"
echo "ok: $edits edit-mesh draws, $dots dot calls"
close_plane
fi

# ---- a Classic lens: the projection screen's grid bent in the view locked to the camera
[[ $PARTS == *" lens "* ]] && for k in 0.05 -0.03; do
  IMAGE_DOOR=51601 open_plane "lens$k" lens "$k"
  echo -n "lens $k: "
  check_screen "the bent screen (k $k) is not numpy's lens mapping" lens "$PX" "$PY" "$TMP/view.txt" "$TMP/plate.ppm" \
    1.7777777777777777 "$k" "$TMP/colours.txt"
  n=$(door 51800) || fail "no answer from door 51800"
  [ "$n" -gt 0 ] || fail "no projection screen drawn (k $k)"
  cp "$TMP/screen.png" "$ROOT/build/perstex-lens$k.png"
  close_plane
done

# ---- a green-screen keyed screen 10 units ahead over the opaque plane 30 units ahead
if [[ $PARTS == *" keyed "* ]]; then
  mkdir -p "$TMP/keyplates"
  /usr/bin/python3 "$REF" keyplate "$TMP/plate.ppm" "$TMP/keyplate.ppm" 9>&- || fail "cannot key the plate"
  for ((f = 1; f <= FRAMES; f++)); do
    convert "$TMP/keyplate.ppm" "PNG24:$TMP/keyplates/key.$(printf %04d $f).png" 9>&- || fail "cannot write the keyed plate"
  done
  zv_program_open "*"
  zv_new_scene_on "$TMP/keyplates/key.0001.png" $FRAMES "$TMP/keybase.zvj"
  zv_gui_close_program
  BASE=$TMP/keybase.zvj IMAGE_DOOR=51601 open_plane keyed keyed
  set_door 51301  # solid meshes
  set_door 51310  # not outlined
  set_door 51822  # no keyer
  echo -n "keyed, no keyer: "
  check_screen "the keyed screen without a keyer does not show the frame" keyed "$PX" "$PY" "$TMP/view.txt" \
    "$TMP/keyplate.ppm" 1.7777777777777777 "$TMP/colours.txt" off
  cp "$TMP/screen.png" "$ROOT/build/perstex-keyed-off.png"
  set_door 51820  # the stand-in keyer
  echo -n "keyed, stand-in keyer: "
  check_screen "the keyed screen does not show the plane through its keyed pixels" keyed "$PX" "$PY" "$TMP/view.txt" \
    "$TMP/keyplate.ppm" 1.7777777777777777 "$TMP/colours.txt" on
  cp "$TMP/screen.png" "$ROOT/build/perstex-keyed.png"
  n=$(door 51800) || fail "no answer from door 51800"
  [ "$n" -gt 0 ] || fail "no keyed screen drawn"
  set_door 51821
  close_plane
  # The matte texture (-3) of the keyed shot by texture coordinates: no image
  # without a keyer; the stand-in's matte as alpha.
  BASE=$TMP/keybase.zvj open_plane matte shot -3
  set_door 51301
  set_door 51310
  set_door 51820
  echo -n "matte: "
  check_screen "the matte texture is not the plate with its keyed pixels transparent" plane "$PX" "$PY" \
    "$TMP/view.txt" matte "$TMP/keyplate.ppm" 1.7777777777777777 "$TMP/colours.txt"
  cp "$TMP/screen.png" "$ROOT/build/perstex-matte.png"
  set_door 51821
  close_plane
fi
echo "perstex: all passed"
