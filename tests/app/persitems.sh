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
source "$ROOT/tests/support/persitems.sh"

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
zv_gui_close_unsaved "$ANY"
echo "persitems: all passed"
