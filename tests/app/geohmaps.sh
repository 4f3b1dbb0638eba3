#!/usr/bin/env bash
# The Vertex Weight Map dialog of the GeoHTrack panel in the program under its
# own Xvfb and Wine prefix, with real clicks, on the panel test's generated
# scene (a 6 x 6 grid with texture coordinates over the unit square, driven by
# a GeoH root, child and grandchild, the child current). Set chooses a map
# (100 x 60, red 255 on its left half, 128 on its right) through the open
# dialog; the channel button steps round to Red; Import reads the
# child's weights from the red channel (1 on the left half, 128/255 on the
# right) and closes the dialog as one step "Vertex Weight Map dialog"; the
# Alpha channel's Import (each channel step reads the map again) shows its failure box ("no alpha data") and closes
# with OK; Set to another map, a channel change and Cancel leave the saved
# weights, map and channel as they were; Unwrap writes a BMP of the map's
# size with the mesh's edges; Clear empties the map and closes with OK.
# Screenshots are kept in build/geohmaps-*.png. Leaves no process behind.
#   tests/app/geohmaps.sh     (ZV_XVFB_DISPLAY=N uses display :N)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
source "$ROOT/tests/support/paneltest.sh"
PREFIX=$ROOT/build/wineprefix-geohmaps
zv_gui_need geohmaps "$PROGRAM" "$PROBE" "$DLG" "$ENGINE/engine/libzvengine.so" xdotool convert import python3
zv_gui_begin geohmaps "$PREFIX" "${ZV_XVFB_DISPLAY:+:$ZV_XVFB_DISPLAY} :405 :406 :407 :408"
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_MENU_DUMP=$TMP/menu.txt
ANY="*"
W=640 H=360 FRAMES=10
DOS_TMP="Z:${TMP//\//\\}"

probe() { "$PROBE" "$@" 9>&-; }
tool() { "$TMP/zvcoordpanel" "$@" 9>&-; }
dlg() { "$DLG" "$@" 9>&-; }
rect() { panel_rect "$1"; }
save() { zv_command IDM_FILE_SAVE; zv_settle; }
weights() { "$TMP/zvgeohpanel" weights "$TMP/geoh.zvj" 9>&-; }
MAP="Vertex Weight Map Control (Child)"
press() {  # ID [DX]: a real click on the dialog's control, DX px right of its middle
  local l t r b
  read -r l t r b < <(dlg screenrect "$MAP" "$1") || zv_fail "no control $1 in \"$MAP\""
  click_at $(((l + r) / 2 + ${2:-0})) $(((t + b) / 2))
}
open_map() {
  click "Butt#2221"
  dlg wait "$MAP" "$ZV_GUI_TIMEOUT" || zv_fail "no \"$MAP\" after Vtx Maps"
  dlg idle "$MAP" || zv_fail "the dialog does not settle"
}
map_named() { case "$(dlg text "$MAP" 2227)" in *"$1") return 0 ;; *) return 1 ;; esac; }
set_map() {  # FILE
  press 2228
  probe filename "Open vertex weight map file name" "$DOS_TMP\\$1" "$ZV_GUI_TIMEOUT" || zv_fail "no open dialog after Set"
  zv_poll "$ZV_GUI_TIMEOUT" map_named "$1" || zv_fail "the dialog shows \"$(dlg text "$MAP" 2227)\", not $1"
}
# The channel button draws its state (Red, Green, Blue, Alpha) and steps to
# the next one on each click; CHAN holds the state it shows. The saved scene
# tells which channel the clicks chose.
CHAN=0
# The channel button's picture on the screen (its digest).
button_face() {
  local l t r b
  read -r l t r b < <(dlg screenrect "$MAP" 2201) || return 1
  import -window root -crop "$((r - l))x$((b - t))+$l+$t" rgb:- 9>&- 2>/dev/null | md5sum | cut -d' ' -f1
}
face_changed() { [ "$(button_face)" != "$1" ]; }
# True when the face stays the same over an idle round of the dialog (the
# pointer's hover look is drawn): its digest in FACE.
face_steady() {
  local before
  before=$(button_face) || return 1
  dlg idle "$MAP" >/dev/null 2>&1 || return 1
  FACE=$(button_face)
  [ "$FACE" = "$before" ]
}
to_channel() {  # N: real clicks on the channel button until it shows state N
  # Clicks alternate 16 px apart: two quick ones on one spot are a double click,
  # which does not step. The face is steady before each click and seen changed
  # after it; a click whose step never shows (taken as a double click on a
  # loaded machine) is given again.
  local dx=-8 l t r b tries
  while [ "$CHAN" != "$1" ]; do
    dx=$((-dx))
    read -r l t r b < <(dlg screenrect "$MAP" 2201) || zv_fail "no channel button in \"$MAP\""
    xdotool mousemove $(((l + r) / 2 + dx)) $(((t + b) / 2))
    zv_settle
    zv_poll "$ZV_GUI_TIMEOUT" face_steady || zv_fail "the channel button's face does not settle"
    tries=0
    until xdotool click 1 && zv_poll 20 face_changed "$FACE"; do
      tries=$((tries + 1))
      [ "$tries" -lt 3 ] || zv_fail "the channel button does not change after a click"
      zv_poll "$ZV_GUI_TIMEOUT" face_steady || zv_fail "the channel button's face does not settle"
    done
    CHAN=$(((CHAN + 1) % 4))
  done
}
# The expected weights: vertex j*6+i at u = i/5 reads column floor(u*100)
# (held in the map): 255 -> 1 on the left half, 128 -> 128/255 on the right.
want_weights() {
  python3 -c "
for v in range(36):
    print('%d %.6f' % (v, 1.0 if (v % 6) / 5 * 100 < 50 else 128 / 255))"
}

panel_tracker_scene "$TMP/base.zvj"
zv_engine_tool zvgeohpanel
"$TMP/zvgeohpanel" tree "$TMP/base.zvj" "$TMP/geoh.zvj" 9>&- || zv_fail "cannot add the GeoH tree"
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 only1CamPer=0 mayaNav=0 9>&- || zv_fail "cannot set the preferences"
convert -size 50x60 xc:'rgb(255,0,64)' -size 50x60 xc:'rgb(128,0,64)' +append PNG24:"$TMP/map.png" 9>&- ||
  zv_fail "cannot make the map"
convert -size 100x60 xc:'rgb(255,255,255)' PNG24:"$TMP/other.png" 9>&- || zv_fail "cannot make the other map"
zv_program_open "geoh*" "$TMP/geoh.zvj"
zv_command IDM_WINDOW_JEOTRACK
zv_wait_for "the GeoHTrack panel" zv_quiet rect "Butt#2221"
zv_settle

# ---- Set, the channel, Import: the child's weights from the red channel
open_map
zv_wait_output "no map yet" "(none)" dlg text "$MAP" 2227
set_map map.png
CHAN=$(weights | head -1 | cut -d' ' -f2)
to_channel $(((CHAN + 1) % 4))
to_channel 0
import -window root "$ROOT/build/geohmaps-dialog.png" 9>&- || true
press 1
dlg gone "$MAP" "$ZV_GUI_TIMEOUT" || zv_fail "Import does not close the dialog"
expect_undo "Vertex Weight Map dialog"
save
weights >"$TMP/weights.txt"
head -1 "$TMP/weights.txt" | grep -q 'map.png 0$' || zv_fail "the map and channel saved: $(head -1 "$TMP/weights.txt")"
diff <(tail -n +2 "$TMP/weights.txt") <(want_weights) || zv_fail "the imported weights differ from the map's"
echo "ok: Import read 36 weights from the map's red channel"

# ---- the Alpha channel has nothing to read: the failure box, closed with OK
open_map
CHAN=0
to_channel 3
press 1
BOX=$(dlg box "Vertex Weight Map import" "$ZV_GUI_TIMEOUT" ok) || zv_fail "no failure box after Import"
zv_expect "the failure box" "$BOX" "Import operation failed: no alpha data"
dlg gone "$MAP" "$ZV_GUI_TIMEOUT" || zv_fail "a failed Import does not close the dialog"
expect_undo "Vertex Weight Map dialog"
save
weights >"$TMP/alpha.txt"
head -1 "$TMP/alpha.txt" | grep -q 'map.png 3$' || zv_fail "the Alpha channel saved: $(head -1 "$TMP/alpha.txt")"
# Each channel step read the map again: Blue, on the way to Alpha, gave
# every vertex 64/255; the failed Import kept those.
diff <(tail -n +2 "$TMP/alpha.txt") <(python3 -c "
for v in range(36): print('%d %.6f' % (v, 64 / 255))") || zv_fail "the failed import changed the weights"
echo "ok: the failed Import kept the weights the Blue step read"

# ---- Set, a channel change and Cancel leave everything as it was
open_map
set_map other.png
CHAN=3
to_channel 1
press 2
dlg gone "$MAP" "$ZV_GUI_TIMEOUT" || zv_fail "Cancel does not close the dialog"
save
weights >"$TMP/cancel.txt"
diff "$TMP/alpha.txt" "$TMP/cancel.txt" || zv_fail "Cancel after Set left changes"
echo "ok: Cancel after Set and a channel change left the weights, map and channel"

# ---- Unwrap: a BMP of the map's size with the mesh's edges
open_map
press 2230
probe filename "Select a BMP file to unwrap to" "$DOS_TMP\\unwrap.bmp" "$ZV_GUI_TIMEOUT" || zv_fail "no save dialog after Unwrap"
zv_wait_for "the unwrapped image" test -s "$TMP/unwrap.bmp"
dlg nobox "Mesh unwrap" 2 || zv_fail "Unwrap warned"
# The grid's outer edge at v = 0 (the image's bottom row) runs the whole width.
/usr/bin/python3 - "$TMP/unwrap.bmp" <<'PY' || zv_fail "the unwrapped image"
import struct, sys
b = open(sys.argv[1], 'rb').read()
w, h = struct.unpack('<ii', b[18:26])
assert (w, abs(h)) == (100, 60), (w, h)
lit = [x for y in range(abs(h)) for x in range(w) if any(b[struct.unpack('<I', b[10:14])[0] + y * ((3 * w + 3) & ~3) + 3 * x + k] for k in range(3))]
assert len(lit) > 200, len(lit)
print('ok: the unwrapped image is 100 x 60 with %d drawn pixels' % len(lit))
PY

# ---- Clear: the map emptied, the dialog closed with OK
press 2229
dlg gone "$MAP" "$ZV_GUI_TIMEOUT" || zv_fail "Clear does not close the dialog"
expect_undo "Vertex Weight Map dialog"
save
weights >"$TMP/clear.txt"
zv_expect "the cleared map" "$(head -1 "$TMP/clear.txt")" "- 1"
! tail -n +2 "$TMP/clear.txt" | grep -q '^[0-9]' || zv_fail "Clear left weights: $(cat "$TMP/clear.txt")"
echo "ok: Clear emptied the child's map and weights"
zv_gui_close_unsaved
echo "geohmaps: Set, the channel, Import from the red channel, the Alpha channel's failure box, Cancel after Set, Unwrap, Clear"
