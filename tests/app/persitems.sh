#!/usr/bin/env bash
# The perspective view's items under its own Xvfb and Wine prefix (Mesa),
# checked against numpy (tests/app/persitems_ref.py): a scene on a generated
# plate with two cameras, a moving object with a child, three extra points, a
# directional and a point light with a ray, and a flex start point, the first
# extra point current. Free view: glyph triangle centres and vertices, crosses,
# disc centres, ray middles, the flex square, the current item's handle cones
# and the triad beside its corner (also on the high-DPI mapping) in their
# colours within 1 px; clicks on each kind return it, a handle click null with
# the handle id. Locked view: the plate behind everything equals numpy's
# image-to-window mapping within 2 levels, for a shot wider and one narrower
# than the window, zoomed and panned, and panned off (nothing drawn), from
# 24-bit blue-green-red frames and from 32-bit red-green-blue-alpha ones.
# Leaves no process behind.
#   tests/app/persitems.sh     (ZV_PERSITEMS_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-persitems
PANELS=$BUILD/tests/app/zvpanels.exe
zv_gui_need persitems "$PROGRAM" "$PROBE" "$DLG" "$PANELS" "$ENGINE/engine/libzvengine.so" convert import /usr/bin/python3
zv_gui_begin persitems "$PREFIX" "${ZV_PERSITEMS_DISPLAYS:-:361 :362 :363 :364}"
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
  import -window root "$TMP/failed.png" 2>/dev/null && cp "$TMP/failed.png" "$ROOT/build/persitems-failed.png"
  cp "$TMP/program.log" "$ROOT/build/persitems-program.log" 2>/dev/null
  mkdir -p "$ROOT/build/persitems-failed" && cp "$TMP"/*.txt "$TMP"/screen.ppm "$ZENTROVUE_USER_FOLDER"/*.txt \
    "$ROOT/build/persitems-failed/" 2>/dev/null
  # zv_fail would come back here: the message and the exit are this function's own.
  zv_crash_report
  echo "persitems: $* (screen kept in build/persitems-failed.png)" >&2
  exit 1
}

zv_engine_tool zvprefs
zv_engine_tool zvpersitems
mkdir -p "$ZENTROVUE_USER_FOLDER" "$TMP/plates"
# No movable toolbars over the perspective view: its pixels are checked.
printf '<PerspectiveToolbars nominal="1280,720"/>\n' >"$ZENTROVUE_USER_FOLDER/pertool14.xml"
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 horizon=0 showPath=0 notifyUpd=0 9>&- || fail "cannot set the preferences"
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

# ---- the free view at frame 0: no grid, wedges or horizon over the items
for d in 9190 7000 8000 9140 9200 9170; do set_door $d; done
zv_settle
viewinfo
echo -n "free view: "
check_screen "the items are not where numpy puts them" items "$PX" "$PY" "$TMP/view.txt" "$TMP/refs.txt"
cp "$TMP/screen.png" "$ROOT/build/persitems-free.png"
set_door 51607
viewinfo
echo -n "high-DPI mapping: "
check_screen "the triad is not at its high-DPI corner" items "$PX" "$PY" "$TMP/view.txt" "$TMP/refs.txt"
set_door 51606

# ---- picks at the numpy pixels
/usr/bin/python3 "$REF" picks "$TMP/view.txt" "$TMP/refs.txt" >"$TMP/picks.txt" 9>&- || fail "no pick points"
while read -r x y kind row elem handle; do
  echo "$x $y" >"$ZENTROVUE_USER_FOLDER/persitemspoint.txt"
  rm -f "$ZENTROVUE_USER_FOLDER/persitemspick.txt"
  set_door 51690
  zv_wait_file "$ZENTROVUE_USER_FOLDER/persitemspick.txt" "the pick at $x,$y (door 51690)"
  read -r gk gr ge gh gn <"$ZENTROVUE_USER_FOLDER/persitemspick.txt" || fail "the pick at $x,$y reads short"
  if [ "$kind" = -1 ]; then
    [ "$gk" = -1 ] && [ "$gh" = "$handle" ] && [ "$gn" = 1 ] ||
      fail "click at $x,$y: want a handle $handle and no item, got kind $gk row $gr handle $gh null $gn"
  else
    [ "$gk" = "$kind" ] && [ "$gr" = "$row" ] && [ "$ge" = "$elem" ] && [ "$gn" = 0 ] ||
      fail "click at $x,$y: want kind $kind row $row elem $elem, got $gk $gr $ge (null $gn)"
  fi
  echo "ok: click at $x,$y picks kind $gk row $gr elem $ge handle $gh"
done <"$TMP/picks.txt"

# ---- the locked camera at frame 1 looks away from every item: only the plate
backdrop() {  # ZOOM PANX PANY ASPECT NAME
  viewinfo
  echo -n "backdrop $5: "
  check_screen "the backdrop ($5) is not numpy's mapping of the plate" backdrop "$PX" "$PY" "$TMP/view.txt" \
    "$TMP/plate.ppm" "$1" "$2" "$3" "$4" "$TMP/refs.txt"
}
set_door 7001
set_door 8001
set_door 51601
backdrop 1 0 0 1.7777777777777777 wider
cp "$TMP/screen.png" "$ROOT/build/persitems-backdrop.png"
set_door 51608
backdrop 1 0 0 1.7777777777777777 "wider, 32-bit frames"
set_door 51609
set_door 51603
backdrop 2 0.3 -0.2 1.7777777777777777 "zoomed and panned"
cp "$TMP/screen.png" "$ROOT/build/persitems-backdrop-zoom.png"
set_door 51602
backdrop 1 3 0 1.7777777777777777 "panned off"
set_door 51604
set_door 51605
backdrop 1 0 0 1 narrower
cp "$TMP/screen.png" "$ROOT/build/persitems-backdrop-narrow.png"
set_door 51603
backdrop 2 0.3 -0.2 1 "narrower, zoomed and panned"
"$PROBE" close Zentrovue "$ANY" 9>&- || fail "cannot close"
( probe answer Zentrovue 7 3 >/dev/null 2>&1 || true )  # "Scene changed, save file?" No
zv_program_ends
echo "persitems: all passed"
