#!/usr/bin/env bash
# Projection screens in the program under its own Xvfb and Wine prefix (Mesa):
# with the screen mode "Always" for new cameras (preference psmode 3), the
# view locked to a camera of a plain lens shows the shot on the screen grid
# in front of it instead of the flat backdrop; the screen fills the camera's
# frustum, so the view equals numpy's image-to-window mapping of the plate
# within 2 levels (tests/app/persitems_ref.py) for a shot wider and one
# narrower than the window, zoomed and panned, and panned off.
# Leaves no process behind.
#   tests/app/persscreen.sh     (ZV_PERSSCREEN_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-persscreen
PANELS=$BUILD/tests/app/zvpanels.exe
zv_gui_need persscreen "$PROGRAM" "$PROBE" "$DLG" "$PANELS" "$ENGINE/engine/libzvengine.so" convert import /usr/bin/python3
zv_gui_begin persscreen "$PREFIX" "${ZV_PERSSCREEN_DISPLAYS:-:365 :366 :367 :368}"
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_TEST_DOORS=1
ANY="*"
REF=$ROOT/tests/app/persitems_ref.py
W=640 H=360 FRAMES=4

probe() { "$PROBE" "$@" 9>&-; }
door() { probe ask Zentrovue "$ANY" Perspect ZvPerspectState "$1"; }
set_door() { zv_expect "door $1" "$(door "$1")" 1; }
fail() {
  set +e  # what is kept is best effort: the message below must come
  import -window root "$TMP/failed.png" 2>/dev/null && cp "$TMP/failed.png" "$ROOT/build/persscreen-failed.png"
  cp "$TMP/program.log" "$ROOT/build/persscreen-program.log" 2>/dev/null
  mkdir -p "$ROOT/build/persscreen-failed" && cp "$TMP"/*.txt "$TMP"/screen.ppm "$ZENTROVUE_USER_FOLDER"/*.txt \
    "$ROOT/build/persscreen-failed/" 2>/dev/null
  # zv_fail would come back here: the message and the exit are this function's own.
  zv_crash_report
  echo "persscreen: $* (screen kept in build/persscreen-failed.png)" >&2
  exit 1
}

zv_engine_tool zvprefs
zv_engine_tool zvpersitems
mkdir -p "$ZENTROVUE_USER_FOLDER" "$TMP/plates"
# No movable toolbars over the perspective view: its pixels are checked.
printf '<PerspectiveToolbars nominal="1280,720"/>\n' >"$ZENTROVUE_USER_FOLDER/pertool14.xml"
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 psmode=3 horizon=0 showPath=0 notifyUpd=0 9>&- || fail "cannot set the preferences"
convert -size 40x23 xc: -seed 116 +noise Random -depth 8 -filter point -scale 1600% -crop ${W}x$H+0+0 +repage \
  "PNG24:$TMP/blocks.png" 9>&- || fail "cannot make the plate"
for ((f = 1; f <= FRAMES; f++)); do cp "$TMP/blocks.png" "$TMP/plates/blocks.$(printf %04d $f).png"; done
convert "$TMP/blocks.png" -depth 8 "$TMP/plate.ppm" 9>&- || fail "cannot read the plate back"

zv_program_open "*"
zv_new_scene_on "$TMP/plates/blocks.0001.png" $FRAMES "$TMP/base.zvj"
zv_gui_close_program
"$TMP/zvpersitems" scene "$TMP/base.zvj" "$TMP/items.zvj" "$TMP/refs.txt" 9>&- || fail "cannot add the items"
zv_program_open -dismiss "items*" "$TMP/items.zvj"
"$PANELS" tab 11 9>&- || fail "cannot select the 3-D room"
zv_settle
read -r PX PY PW PH < <(zv_wait_for "the perspective pane" probe child Zentrovue "$ANY" Perspect)
zv_wait_output "the pane has its OpenGL context" 1 door 3
echo "pane ${PW}x$PH at $PX,$PY"

# Runs the numpy check NAME on fresh screenshots until it passes (the paint may
# still be on its way); on the time-out fails with its last output.
check_screen() {  # WHAT NAME ARGS... (the screenshot's path goes first)
  local what=$1 name=$2 end=$((SECONDS + ZV_GUI_TIMEOUT))
  shift 2
  until shot && /usr/bin/python3 "$REF" "$name" "$TMP/screen.ppm" "$@" >"$TMP/ref.out" 2>&1 9>&-; do
    [ "$SECONDS" -lt "$end" ] || { cat "$TMP/ref.out" >&2; fail "$what"; }
    zv_settle
  done
  cat "$TMP/ref.out"
}
shot() {
  import -window root "$TMP/screen.png" 9>&- && convert "$TMP/screen.png" -depth 8 "$TMP/screen.ppm" 9>&- ||
    fail "cannot take a screenshot"
}
viewinfo() {
  rm -f "$ZENTROVUE_USER_FOLDER/persitemsview.txt"
  set_door 51691
  zv_wait_file "$ZENTROVUE_USER_FOLDER/persitemsview.txt" "the view's mapping (door 51691)"
  cp "$ZENTROVUE_USER_FOLDER/persitemsview.txt" "$TMP/view.txt" || fail "cannot keep the view's mapping"
}

# ---- no grid, wedges or horizon
for d in 9190 7000 8000 9140 9200 9170; do set_door $d; done
zv_settle

# ---- the locked camera at frame 1 looks away from every item: only the plate
backdrop() {  # ZOOM PANX PANY ASPECT NAME
  viewinfo
  echo -n "backdrop $5: "
  check_screen "the backdrop ($5) is not numpy's mapping of the plate" backdrop "$PX" "$PY" "$TMP/view.txt" \
    "$TMP/plate.ppm" "$1" "$2" "$3" "$4" "$TMP/refs.txt"
  # The picture came from the screen, not from the flat backdrop.
  local n
  n=$(door 51800) || fail "no answer from door 51800"
  [ "$n" -gt 0 ] || fail "no projection screen drawn ($5): the flat backdrop was shown"
  echo "ok: $n projection screen draws ($5)"
}
set_door 7001
set_door 8001
set_door 51601
backdrop 1 0 0 1.7777777777777777 wider
cp "$TMP/screen.png" "$ROOT/build/persscreen-backdrop.png"
set_door 51608
backdrop 1 0 0 1.7777777777777777 "wider, 32-bit frames"
set_door 51609
set_door 51603
backdrop 2 0.3 -0.2 1.7777777777777777 "zoomed and panned"
cp "$TMP/screen.png" "$ROOT/build/persscreen-backdrop-zoom.png"
set_door 51602
backdrop 1 3 0 1.7777777777777777 "panned off"
set_door 51604
set_door 51605
backdrop 1 0 0 1 narrower
cp "$TMP/screen.png" "$ROOT/build/persscreen-backdrop-narrow.png"
set_door 51603
backdrop 2 0.3 -0.2 1 "narrower, zoomed and panned"
"$PROBE" close Zentrovue "$ANY" 9>&- || fail "cannot close"
( probe answer Zentrovue 7 3 >/dev/null 2>&1 || true )  # "Scene changed, save file?" No
zv_program_ends
echo "persscreen: all passed"
