#!/usr/bin/env bash
# The selected tracker's handles in the camera view of the Trackers room, with
# the real mouse, under its own Xvfb and Wine prefix: File > New on a generated
# 640 x 360 sequence, dark grey with one bright round spot, saved.
# - One click in create mode makes a tracker; with the tracker panel open the
#   view draws its size handle on the pattern box's lower right corner P + z
#   and its search handle on the search box's lower right corner P + z + m
#   (client point (1 + u) * 0.5 * W * scale + pan, rounded), filled in colour 9;
#   in the 3-D room, without the tracker panel, the squares are not drawn.
#   The panel uses its wide template (a 96-unit tracker view on the 108-unit
#   panel, its controls below the view).
# - A drag of the size handle by (dx, dy) client pixels grows the half size by
#   0.3 * 2 * dx / (W * scale) (and so in y), "Resize Tracker"; the search
#   handle the search margin alike, "Resize Search"; each is one undo step (one
#   undo gives back the scene's bytes, redo the dragged ones).
# - Made a spot tracker (a right click on the panel's Type), a drag of the
#   tracker (0.25 of the mouse's motion) that ends 1 image pixel left of the
#   spot keeps that point with Alt held and snaps onto the spot's centre
#   without it, "Move Tracker", one undo step.
# Leaves no process behind.
#   tests/app/camhandles.sh     (ZV_CAMHANDLES_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-camhandles
PANELS=$BUILD/tests/app/zvpanels.exe
PYTHON=/usr/bin/python3
zv_gui_need camhandles "$PROGRAM" "$PROBE" "$DLG" "$PANELS" "$ENGINE/engine/libzvengine.so" xdotool convert import \
  "$PYTHON"
zv_gui_on_exit() {
  xdotool keyup alt 2>/dev/null || true
  [ -z "${ZV_CAMHANDLES_KEEP:-}" ] || cp "$TMP"/*.png "$TMP"/*.zvj "$ROOT/build/" 2>/dev/null || true
}
zv_gui_begin camhandles "$PREFIX" "${ZV_CAMHANDLES_DISPLAYS:-:295 :296 :297 :298}"
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_TEST_DOORS=1
W=640 H=360 FRAMES=6
# The spot's centre: the centre of image pixel (SPX, SPY).
SPX=400 SPY=180
ANY="*"

probe() { "$PROBE" "$@" 9>&-; }
calc() { "$PYTHON" -c "import math, sys; print($1)"; }
shot_failed() {
  set +e  # what is kept is best effort: the message below must come
  import -window root "$TMP/failed.png" 2>/dev/null && cp "$TMP/failed.png" "$ROOT/build/camhandles-failed.png"
  zv_fail "$* (screen kept in build/camhandles-failed.png)"
}

zv_engine_tool zvprefs
zv_engine_tool zvcamedit
zv_engine_tool zvtrkpanel
mkdir -p "$ZENTROVUE_USER_FOLDER" "$TMP/plates"
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 only1CamPer=0 popupTkMd=0 wrapcursor=0 widetrkvu=1 9>&- ||
  zv_fail "cannot set the preferences"
"$PYTHON" - "$TMP/plates" "$W" "$H" "$FRAMES" "$SPX" "$SPY" <<'EOF' || zv_fail "cannot make the frames"
import sys
import numpy as np, cv2
folder, w, h, n, cx, cy = sys.argv[1], *map(int, sys.argv[2:])
x = np.arange(w)[None, :].repeat(h, 0)
y = np.arange(h)[:, None].repeat(w, 1)
spot = 40 + 200 * np.exp(-((x - cx) ** 2 + (y - cy) ** 2) / (2 * 2.0 ** 2))
grey = np.clip(np.rint(spot), 0, 255).astype(np.uint8)
for f in range(n):
    cv2.imwrite("%s/spot.%04d.png" % (folder, f + 1), cv2.merge([grey, grey, grey]))
EOF

# ---- the scene and the Trackers room (the tracker panel beside the camera view)
zv_program_open "*"
zv_new_scene_on "$TMP/plates/spot.0001.png" "$FRAMES" "$TMP/edit.zvj"
"$PANELS" tab 3 9>&- || zv_fail "cannot select the Trackers room"
zv_poll "$ZV_GUI_TIMEOUT" zv_quiet probe child Zentrovue "$ANY" TrackerView || shot_failed "no tracker panel"
zv_settle
# The wide template: the view spans about 96 of the panel's 108 units, every control is there.
read -r VX VY VW VH < <(probe child Zentrovue "$ANY" TrackerView) || zv_fail "no tracker view"
read -r DX0 DY0 DW0 DH0 < <(probe child Zentrovue "$ANY" "^TrackerView") || zv_fail "no panel dialog"
# (the narrow template's view spans 64 of 108 units; the view is kept square)
[ "$VW" -eq "$VH" ] && calc "abs($VW / $DW0 - 96 / 108) < 0.05" | grep -q True ||
  zv_fail "the tracker view is ${VW}x$VH on a $DW0-pixel panel, not the wide template's 96 of 108 units"
for c in Butt#1055 Butt#1052 Butt#1221 Butt#1418 Spinner#1038 Spinner#1045 Spinner#1349 Swatch#1605 Textr#1421 REdit#1067; do
  read -r _ cy _ _ < <(probe child Zentrovue "$ANY" "$c") || zv_fail "the wide panel has no $c"
  case $c in Butt#1055 | Butt#1052 | REdit#1067) ;; *) [ "$cy" -gt $((VY + VH)) ] || zv_fail "$c is not below the tracker view" ;; esac
done
import -window root "$TMP/panel.png" 9>&- && convert "$TMP/panel.png" -crop "${DW0}x$DH0+$DX0+$DY0" "$ROOT/build/camhandles-widepanel.png" 9>&-
echo "ok: the wide panel: a ${VW}x$VH tracker view on the $DW0-pixel panel, its controls below it"
geometry() {
  read -r PX PY PW PH < <(probe child Zentrovue "$ANY" CamVu) || zv_fail "no camera view"
  read -r PANX PANY SX SY IW IH < <(probe camgeom Zentrovue "$ANY" CamVu) || zv_fail "no camera view geometry"
}
post() { probe post Zentrovue "$ANY" CamVu 273 "$(zv_cmd "$1")" 0 || zv_fail "cannot post $1"; zv_settle; }
geometry
[ "$IW" = "$W" ] && [ "$IH" = "$H" ] || zv_fail "the view fits a ${IW}x$IH image"
edits() { grep -c '^camview: edit ' "$TMP/program.log" || true; }
wait_edit() {  # COUNT LABEL
  zv_wait_until "$ZV_GUI_TIMEOUT" "edit $1 ($2)" test "$(edits)" -ge "$1"
  local got
  got=$(grep '^camview: edit ' "$TMP/program.log" | sed -n "${1}p")
  zv_expect "edit $1 is $2" "$got" "camview: edit \"$2\""
}
save() {
  local stamp
  stamp=$(zv_stamp "$TMP/edit.zvj")
  zv_wait_tick "$TMP/edit.zvj"
  zv_command IDM_FILE_SAVE
  zv_wait_changed "$TMP/edit.zvj" "$stamp" "the saved scene"
}
# The key, half size and search margin of the tracker at frame 0.
read_trk() { save; read -r _ KU KV ZU ZV MU MV < <("$TMP/zvcamedit" keys "$TMP/edit.zvj" 0 9>&-) || zv_fail "no keyed tracker"; }
mouse() { xdotool mousemove $((PX + $1)) $((PY + $2)); zv_settle; }
# Client point of a normalised point, as the view rounds it.
cx_of() { calc "round((1 + ($1)) * 0.5 * $W * $SX + $PANX)"; }
cy_of() { calc "round((1 + ($1)) * 0.5 * $H * $SY + $PANY)"; }
same_as() {  # WHAT FILE: the saved scene writes the bytes of FILE (the time of writing aside)
  "$TMP/zvcamedit" same "$TMP/edit.zvj" "$1" 9>&- || zv_fail "$2: the scene's bytes differ"
}
one_step() {  # WHAT BEFORE AFTER: undo gives BEFORE's bytes, redo AFTER's
  zv_command IDM_EDIT_UNDO
  zv_settle
  save
  same_as "$2" "one undo of $1"
  zv_command IDM_EDIT_REDO
  zv_settle
  save
  same_as "$3" "redo of $1"
  echo "ok: $1 is one undo step (undo gives back the bytes, redo the dragged ones)"
}

# ---- a tracker by one click, left of the spot
post IDM_TRK_CREATE_TRACKERS
geometry
echo "ok: the camera view at ${PW}x$PH, scale $SX, pan $PANX $PANY"
AX=$(calc "int($PANX + ($SPX - 30 + 0.5) * $SX)") AY=$(calc "int($PANY + ($SPY + 0.5) * $SY)")
mouse "$AX" "$AY"
xdotool click 1
wait_edit 1 "Create Tracker"
post IDM_TRK_CREATE_TRACKERS
read_trk
echo "ok: a tracker at ($KU, $KV), half size ($ZU, $ZV), search margin ($MU, $MV)"
cp "$TMP/edit.zvj" "$TMP/created.zvj"

# ---- the handles drawn while the tracker panel is open
C9=$("$TMP/zvtrkpanel" colour 9 9>&-)
shot() { import -window root "$TMP/$1.png" 9>&- && convert "$TMP/$1.png" -depth 8 "$TMP/$1.ppm" 9>&-; }
pixel() {  # SHOT X Y (client)
  PYTHONPATH=$ROOT/tests/support "$PYTHON" - "$TMP/$1.ppm" $((PX + $2)) $((PY + $3)) <<'EOF'
import sys
from ppm import read_ppm
w, _, pix = read_ppm(sys.argv[1])
o = (int(sys.argv[3]) * w + int(sys.argv[2])) * 3
print(pix[o:o + 3].hex().upper())
EOF
}
handles() {  # the client centres of the size (HSX, HSY) and search (HMX, HMY) handles
  HSX=$(cx_of "$KU + $ZU") HSY=$(cy_of "$KV + $ZV")
  HMX=$(cx_of "$KU + $ZU + $MU") HMY=$(cy_of "$KV + $ZV + $MV")
}
square() {  # SHOT X Y: how many pixels of the square [x - 3, x + 2) x [y - 3, y + 2) are colour 9
  PYTHONPATH=$ROOT/tests/support "$PYTHON" - "$TMP/$1.ppm" $((PX + $2)) $((PY + $3)) "$C9" <<'EOF'
import sys
from ppm import read_ppm
w, _, pix = read_ppm(sys.argv[1])
x, y, c = int(sys.argv[2]), int(sys.argv[3]), bytes.fromhex(sys.argv[4])
print(sum(pix[((y + j) * w + x + i) * 3:((y + j) * w + x + i) * 3 + 3] == c for j in range(-3, 2) for i in range(-3, 2)))
EOF
}
handle_drawn() {  # SHOT X Y: the 5 x 5 square filled in colour 9, the pixel beyond its corner not
  [ "$(square "$1" "$2" "$3")" = 25 ] && [ "$(pixel "$1" $(($2 + 3)) $(($3 + 3)))" != "$C9" ]
}
handles
# The squares apart, and a press on the size handle's centre out of the search
# handle's reach (the handle's half size 2 and the grab slop 2).
[ $((HMX - HSX)) -gt 5 ] && [ $((HMY - HSY)) -gt 5 ] || zv_fail "the search margin is too small to tell the handles apart"
drawn() { shot view && handle_drawn view "$HSX" "$HSY" && handle_drawn view "$HMX" "$HMY"; }
zv_wait_until "$ZV_GUI_TIMEOUT" "the size and search handles in colour 9 (#$C9)" drawn || shot_failed "no handles drawn"
cp "$TMP/view.png" "$ROOT/build/camhandles-view.png"
echo "ok: the size handle at ($HSX, $HSY) and the search handle at ($HMX, $HMY) are #$C9 squares"

# ---- handle drags: 0.3 of the normalised motion, one undo step each
n=1
drag_handle() {  # WHAT X Y DX DY LABEL
  local what=$1 x=$2 y=$3 dx=$4 dy=$5 label=$6 s
  mouse "$x" "$y"
  xdotool mousedown 1; zv_settle
  for s in 1 2 3 4; do mouse $((x + dx * s / 4)) $((y + dy * s / 4)); done
  xdotool mouseup 1; zv_settle
  n=$((n + 1))
  wait_edit "$n" "$label"
}
grown() {  # WHAT OLD-U OLD-V NEW-U NEW-V DX DY
  calc "abs($4 - ($2 + 0.3 * 2 * $6 / ($W * $SX))) < 1e-6 and abs($5 - ($3 + 0.3 * 2 * $7 / ($H * $SY))) < 1e-6" |
    grep -q True || zv_fail "$1 went from ($2, $3) to ($4, $5), wanted ($(calc "$2 + 0.3 * 2 * $6 / ($W * $SX)"), $(calc "$3 + 0.3 * 2 * $7 / ($H * $SY)"))"
  echo "ok: $1 grew from ($2, $3) to ($4, $5): 0.3 of the ($6, $7)-pixel motion"
}
OZU=$ZU OZV=$ZV OMU=$MU OMV=$MV
drag_handle "the size handle" "$HSX" "$HSY" 40 24 "Resize Tracker"
read_trk
grown "the half size" "$OZU" "$OZV" "$ZU" "$ZV" 40 24
zv_expect "the size drag keeps the search margin" "$MU $MV" "$OMU $OMV"
cp "$TMP/edit.zvj" "$TMP/sized.zvj"
one_step "the size drag" "$TMP/created.zvj" "$TMP/sized.zvj"
handles
OZU=$ZU OZV=$ZV
drag_handle "the search handle" "$HMX" "$HMY" 32 -16 "Resize Search"
read_trk
grown "the search margin" "$OMU" "$OMV" "$MU" "$MV" 32 -16
zv_expect "the search drag keeps the half size" "$ZU $ZV" "$OZU $OZV"
cp "$TMP/edit.zvj" "$TMP/searched.zvj"
one_step "the search drag" "$TMP/sized.zvj" "$TMP/searched.zvj"

# ---- the spot tracker's snap
probe post Zentrovue "$ANY" "^TrackerView" 273 $((1221 | (1 << 16))) 0 || zv_fail "cannot post to the panel"
zv_settle
save
[ "$("$TMP/zvtrkpanel" dump "$TMP/edit.zvj" 9>&- | grep '^type ' || true)" != "type 0" ] ||
  zv_fail "the right click on Type left a match tracker"
cp "$TMP/edit.zvj" "$TMP/spot.zvj"
n=$(edits)
# The tracker moves by 0.25 of the mouse: to 1 image pixel left of the spot's centre.
TX=$(cx_of "$KU") TY=$(cy_of "$KV")
DX=$(calc "round(4 * (($SPX + 0.5 - 1) - ($KU + 1) * 0.5 * $W) * $SX)")
LAND_U=$(calc "$KU + 0.25 * $DX * 2 / ($W * $SX)")
snap_drag() {  # ALT(0/1) X OFFSETS...: a drag from client (X, TY) through X + each offset
  local alt=$1 x=$2 s
  shift 2
  mouse "$x" "$TY"
  xdotool mousedown 1; zv_settle
  [ "$alt" = 0 ] || { xdotool keydown alt; zv_settle; }
  for s in "$@"; do mouse $((x + s)) "$TY"; done
  xdotool mouseup 1; zv_settle
  # Alt let go after a drag may leave the menu bar armed: Escape disarms it.
  if [ "$alt" = 1 ]; then xdotool keyup alt; zv_settle; xdotool key Escape; zv_settle; fi
  n=$((n + 1))
  wait_edit "$n" "Move Tracker"
  read_trk
}
KV0=$KV
snap_drag 1 "$TX" $((DX / 8)) $((DX / 4)) $((DX / 2)) $((3 * DX / 4)) "$DX"
calc "abs(($KU - $LAND_U) * 0.5 * $W) < 0.05 and abs($KV - $KV0) < 1e-9" | grep -q True ||
  zv_fail "with Alt the key is at ($KU, $KV), wanted the drag's point ($LAND_U, $KV0) (no snap)"
echo "ok: with Alt held the drag keeps its point u = $KU ($(calc "($SPX + 0.5) - ($KU + 1) * 0.5 * $W") image pixels left of the spot)"
zv_command IDM_EDIT_UNDO
zv_settle
save
same_as "$TMP/spot.zvj" "one undo of the Alt drag"
zv_command IDM_EDIT_REDO
zv_settle
# From the point reached, out past the 4-pixel threshold and back: the drag's
# point is the same, and without Alt the tracker snaps onto the spot.
snap_drag 0 "$(cx_of "$KU")" 4 8 12 8 4 0
SPOT_U=$(calc "($SPX + 0.5) * 2 / $W - 1") SPOT_V=$(calc "($SPY + 0.5) * 2 / $H - 1")
calc "abs(($KU - $SPOT_U) * 0.5 * $W) <= 0.5 and abs(($KV - $SPOT_V) * 0.5 * $H) <= 0.5" | grep -q True ||
  zv_fail "without Alt the key is at ($KU, $KV), not on the spot's centre ($SPOT_U, $SPOT_V)"
echo "ok: without Alt the drag snapped onto the spot: ($KU, $KV), centre ($SPOT_U, $SPOT_V)"
cp "$TMP/edit.zvj" "$TMP/snapped.zvj"
zv_command IDM_EDIT_UNDO
zv_settle
save
"$TMP/zvcamedit" same "$TMP/edit.zvj" "$TMP/snapped.zvj" 9>&- && zv_fail "one undo of the snapping drag changed nothing"
read -r _ BU _ < <("$TMP/zvcamedit" keys "$TMP/edit.zvj" 0 9>&-)
calc "abs(($BU - $LAND_U) * 0.5 * $W) < 0.05" | grep -q True || zv_fail "one undo of the snapping drag put the key at $BU"
echo "ok: one undo of the snapping drag puts the key back at $BU"

# ---- the 3-D room shows no tracker panel: the same tracker without handles
"$PANELS" tab 11 9>&- || zv_fail "cannot select the 3-D room"
zv_poll "$ZV_GUI_TIMEOUT" sh -c "! \"$PROBE\" child Zentrovue \"*\" TrackerView >/dev/null 2>&1" 9>&- ||
  zv_fail "the tracker panel stayed open in the 3-D room"
zv_settle
geometry
read_trk
handles
xdotool mousemove $((PX + 5)) $((PY + 5))
bare() {  # the box lines cross the squares' places, but no square is filled
  shot bare && [ "$(square bare "$HSX" "$HSY")" -lt 25 ] && [ "$(square bare "$HMX" "$HMY")" -lt 25 ]
}
zv_wait_until "$ZV_GUI_TIMEOUT" "the tracker drawn without handles" bare || shot_failed "handles drawn without the tracker panel"
echo "ok: without the tracker panel the squares at ($HSX, $HSY) and ($HMX, $HMY) are gone ($(square bare "$HSX" "$HSY") and $(square bare "$HMX" "$HMY") of 25 pixels in colour 9)"

zv_gui_close_program
echo "camhandles: the size and search handles drawn with the tracker panel open, their drags grow by 0.3 of the motion as one undo step each; the spot tracker snaps unless Alt is held"
