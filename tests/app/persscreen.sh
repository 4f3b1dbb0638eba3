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
PERSITEMS_PREFS=psmode=3
source "$ROOT/tests/support/persitems.sh"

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
zv_gui_close_unsaved "$ANY"
echo "persscreen: all passed"
