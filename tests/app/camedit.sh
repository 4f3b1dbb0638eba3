#!/usr/bin/env bash
# Editing in the camera view with the real mouse and keys, under its own Xvfb and
# Wine prefix: File > New on a generated 640 x 360 sequence whose pixels say
# where they are (red = column & 255, green = row & 255, blue = 20 * frame +
# 60 * (column >> 8)), saved; the 3-D room's camera pane.
# - "Create trackers" on, one click: a tracker whose key is the normalised point
#   of the clicked pixel, u = (x - panX) / scaleX * 2 / 640 - 1, within 0.5 px.
# - A 200-pixel drag moves it by 0.25 x 200 client pixels, "Move Tracker"; one
#   undo gives back the scene's bytes; Shift and Ctrl change the gear to 2 and
#   0.02 from the point reached (no jump); a click without motion is "Select
#   Tracker" and keeps the key; Escape or a right press mid-drag records
#   nothing and leaves the key, and the next click and drag work as before.
# - The wheel multiplies the scale by sqrt(2) about the cursor (pan by the
#   formula; the screen's pixels around the cursor decode to the same image
#   pixels), the status line reads the zoom; the zoom stops at 64 and 64 / 1280
#   of the fit; "Fill 100%" shows one image pixel per screen pixel; a middle
#   drag pans by the mouse's motion exactly; the four pan commands by 0.15 of
#   the client size; Ctrl + middle drag scrubs 0.02 frame a pixel and the view
#   shows the new frame's pixels.
# - A right click opens the context menu with "Show Trackers" checked; after
#   the toggle the tracker is gone from the screen and the item is unchecked.
# Leaves no process behind.
#   tests/app/camedit.sh     (ZV_CAMEDIT_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-camedit
PANELS=$BUILD/tests/app/zvpanels.exe
PYTHON=/usr/bin/python3
zv_gui_need camedit "$PROGRAM" "$PROBE" "$DLG" "$MAINPROBE" "$PANELS" "$ENGINE/engine/libzvengine.so" xdotool \
  convert import "$PYTHON"
zv_gui_on_exit() {
  xdotool keyup shift ctrl 2>/dev/null || true
  [ -z "${ZV_CAMEDIT_KEEP:-}" ] || cp "$TMP"/*.png "$TMP"/*.zvj "$ROOT/build/" 2>/dev/null || true
}
zv_gui_begin camedit "$PREFIX" "${ZV_CAMEDIT_DISPLAYS:-:291 :292 :293 :294}"
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_TEST_DOORS=1
W=640 H=360 FRAMES=10
ANY="*"

probe() { "$PROBE" "$@" 9>&-; }
# The frame's failure, with the screen kept.
fail() {
  set +e  # what is kept is best effort: the message below must come
  import -window root "$TMP/failed.png" 2>/dev/null && cp "$TMP/failed.png" "$ROOT/build/camedit-failed.png"
  [ -f "$TMP/program.log" ] && grep -v '^host list\|^roombar' "$TMP/program.log" >&2
  echo "camedit: $* (screen kept in build/camedit-failed.png)" >&2
  exit 1
}
shot_failed() {
  set +e  # what is kept is best effort: the message below must come
  import -window root "$TMP/failed.png" 2>/dev/null && cp "$TMP/failed.png" "$ROOT/build/camedit-failed.png"
  zv_fail "$* (screen kept in build/camedit-failed.png)"
}

zv_engine_tool zvprefs
zv_engine_tool zvcamedit
mkdir -p "$ZENTROVUE_USER_FOLDER" "$TMP/plates"
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 only1CamPer=0 popupTkMd=0 wrapcursor=0 9>&- ||
  zv_fail "cannot set the preferences"
"$PYTHON" - "$TMP/plates" "$W" "$H" "$FRAMES" <<'EOF' || zv_fail "cannot make the frames"
import sys
import numpy as np, cv2
folder, w, h, n = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
x = np.arange(w)[None, :].repeat(h, 0)
y = np.arange(h)[:, None].repeat(w, 1)
for f in range(n):
    bgr = np.dstack([20 * f + 60 * (x >> 8), y & 255, x & 255]).astype(np.uint8)
    cv2.imwrite("%s/code.%04d.png" % (folder, f + 1), bgr)
EOF

# ---- the scene and the pane
zv_program_open "*"
zv_new_scene_on "$TMP/plates/code.0001.png" "$FRAMES" "$TMP/edit.zvj"
"$PANELS" tab 11 9>&- || zv_fail "cannot select the 3-D room"
zv_settle
geometry() {
  read -r PX PY PW PH < <(probe child Zentrovue "$ANY" CamVu) || zv_fail "no camera pane"
  read -r PANX PANY SX SY IW IH < <(probe camgeom Zentrovue "$ANY" CamVu) || zv_fail "no camera view geometry"
}
post() { probe post Zentrovue "$ANY" CamVu 273 "$(zv_cmd "$1")" 0 || zv_fail "cannot post $1"; zv_settle; }
geometry
[ "$IW" = "$W" ] && [ "$IH" = "$H" ] || zv_fail "the view fits a ${IW}x$IH image"
calc() { "$PYTHON" -c "import math, sys; print($1)"; }
edits() { grep -c '^camview: edit ' "$TMP/program.log" || true; }
logged() { grep -q "^camview: $1" "$TMP/program.log"; }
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
keys() { "$TMP/zvcamedit" keys "$TMP/edit.zvj" 0 9>&-; }
key_uv() { save; read -r _ KU KV _ < <(keys) || zv_fail "no keyed tracker"; }
mouse() { xdotool mousemove $((PX + $1)) $((PY + $2)); zv_settle; }

# ---- a tracker by one click
post IDM_TRK_CREATE_TRACKERS
geometry
echo "ok: the camera pane at ${PW}x$PH, scale $SX, pan $PANX $PANY"
CX=$(calc "int($PANX + 0.35 * $W * $SX)") CY=$(calc "int($PANY + 0.4 * $H * $SY)")
mouse "$CX" "$CY"
xdotool click 1
wait_edit 1 "Create Tracker"
key_uv
WANT_U=$(calc "($CX - $PANX) / $SX * 2 / $W - 1") WANT_V=$(calc "($CY - $PANY) / $SY * 2 / $H - 1")
calc "abs(($KU - $WANT_U) * $W / 2) <= 0.5 and abs(($KV - $WANT_V) * $H / 2) <= 0.5" | grep -q True ||
  zv_fail "the new tracker's key is ($KU, $KV), the clicked pixel's point ($WANT_U, $WANT_V)"
echo "ok: the click made a tracker at ($KU, $KV) (the clicked pixel's point ($WANT_U, $WANT_V))"
post IDM_TRK_CREATE_TRACKERS  # creation mode off again
U0=$KU V0=$KV
save
cp "$TMP/edit.zvj" "$TMP/created.zvj"

# The tracker's client point.
tx() { calc "round((1 + $U0) * 0.5 * $W * $SX + $PANX)"; }
ty() { calc "round((1 + $V0) * 0.5 * $H * $SY + $PANY)"; }
TX=$(tx) TY=$(ty)
moved_by() {  # WHAT CLIENT-PIXELS: the key moved that far in x and not in y
  key_uv
  calc "abs(($KU - $U0) * 0.5 * $W * $SX - ($2)) < 0.05 and abs($KV - $V0) < 1e-6" | grep -q True ||
    zv_fail "$1: the key moved by $(calc "($KU - $U0) * 0.5 * $W * $SX") client pixels, wanted $2"
  echo "ok: $1 moved the key by $2 client pixels"
}
undo_back() {  # WHAT: one undo brings back the bytes of the scene as created
  zv_command IDM_EDIT_UNDO
  zv_settle
  save
  "$TMP/zvcamedit" same "$TMP/edit.zvj" "$TMP/created.zvj" 9>&- ||
    zv_fail "$1: one undo left the scene's bytes changed (the time of writing aside)"
  echo "ok: one undo of $1 gives back the scene's bytes"
}

# ---- drags: the plain gear, then Shift and Ctrl from the point reached
mouse "$TX" "$TY"
xdotool mousedown 1; zv_settle
mouse $((TX + 200)) "$TY"
xdotool mouseup 1; zv_settle
wait_edit 2 "Move Tracker"
moved_by "a 200-pixel drag" 50
MOVED_U=$KU
undo_back "the drag"
# Redo (no new work after the undo, so no branch question); the gears go on from there.
zv_command IDM_EDIT_REDO
zv_settle
key_uv
[ "$KU" = "$MOVED_U" ] || zv_fail "redo put the key at $KU, not $MOVED_U"
U0=$KU V0=$KV TX=$(tx) TY=$(ty)
for gear in "shift 2.0" "ctrl 0.019999999552965164"; do
  read -r key gain <<<"$gear"
  n=$(edits)
  mouse "$TX" "$TY"
  xdotool mousedown 1; zv_settle
  mouse $((TX + 6)) "$TY"
  xdotool keydown "$key"; zv_settle
  mouse $((TX + 7)) "$TY"
  [ "$key" = shift ] && far=57 || far=207
  mouse $((TX + far)) "$TY"
  xdotool mouseup 1; zv_settle
  xdotool keyup "$key"; zv_settle
  wait_edit $((n + 1)) "Move Tracker"
  moved_by "a drag with $key from 7 pixels" "$(calc "0.25 * 7 + $gain * ($far - 7)")"
  U0=$KU V0=$KV TX=$(tx) TY=$(ty)
done

# ---- a plain click
n=$(edits)
mouse "$TX" "$TY"
xdotool click 1; zv_settle
wait_edit $((n + 1)) "Select Tracker"
key_uv
[ "$KU $KV" = "$U0 $V0" ] || zv_fail "a click moved the key to $KU $KV"
echo "ok: a click keeps the key"

shot() { import -window root "$TMP/$1.png"; }
# The image pixel a client point shows by the geometry, and what the screen shows there.
img_px() { calc "int(math.floor(($1 - $PANX) / $SX)), int(math.floor(($2 - $PANY) / $SY))" | tr -d '(),'; }
screen_rgb() {  # SHOT X Y (client)
  convert "$TMP/$1.png" -format "%[fx:int(255*p{$((PX + $2)),$((PY + $3))}.r)] %[fx:int(255*p{$((PX + $2)),$((PY + $3))}.g)] %[fx:int(255*p{$((PX + $2)),$((PY + $3))}.b)]" info:
  echo
}
TOL=1
near_px() { local d=$(($1 - $2)); [ "${d#-}" -le "$TOL" ] || [ "${d#-}" -ge $((256 - TOL)) ]; }
expect_decoded() {  # SHOT WHAT FRAME X Y...: the screen decodes to the pixels the geometry maps
  local s=$1 what=$2 frame=$3 x y ix iy r g b
  shift 3
  while [ $# -ge 2 ]; do
    x=$1 y=$2
    shift 2
    read -r ix iy < <(img_px "$x" "$y")
    read -r r g b < <(screen_rgb "$s" "$x" "$y")
    # Within TOL image pixels (the stretch rounds at pixel edges), the frame's blue exactly.
    near_px "$r" $((ix & 255)) && near_px "$g" $((iy & 255)) && [ "$b" = $((20 * frame + 60 * (ix >> 8))) ] ||
      shot_failed "$what: client ($x, $y) shows $r $g $b, the geometry maps image pixel ($ix, $iy) of frame $frame"
  done
  echo "ok: $what: the screen shows the image pixels the geometry maps"
}

# ---- the context menu and its check marks
menu_state() {  # ID: the state the last opened menu showed
  grep '^camview: menu' "$TMP/program.log" | tail -n 1 | tr ' ' '\n' | awk -F: -v id="$1" '$1 == id { print $2 }'
}
menus() { grep -c '^camview: menu' "$TMP/program.log" || true; }
TRK_ID=$(zv_cmd IDM_VIEW_TRACKERS)
open_menu() {
  local n
  n=$(menus)
  mouse $((PW - 40)) $((PH - 40))
  xdotool mousedown 3; zv_settle; xdotool mouseup 3
  probe menu "$ZV_GUI_TIMEOUT" >/dev/null || shot_failed "no context menu after a right click"
  zv_wait_until "$ZV_GUI_TIMEOUT" "the menu's states" test "$(menus)" -gt "$n"
  shot "$1"
  xdotool key Escape
  zv_settle
}
# The tracker's box edge: a pixel the overlay covers.
tracker_drawn() {  # SHOT: some pixel within 12 of the tracker shows no image pixel
  local x y ix iy r g b
  for ((dx = -12; dx <= 12; dx++)); do
    x=$((TX + dx)) y=$TY
    read -r ix iy < <(img_px "$x" "$y")
    read -r r g b < <(screen_rgb "$1" "$x" "$y")
    near_px "$r" $((ix & 255)) && near_px "$g" $((iy & 255)) && [ "$b" = $((60 * (ix >> 8))) ] || return 0
  done
  return 1
}
open_menu menu1
zv_expect "\"Show Trackers\" checked in the menu" "$(menu_state "$TRK_ID")" 1
tracker_drawn menu1 || shot_failed "the tracker is not drawn with Show Trackers on"
post IDM_VIEW_TRACKERS
shot hidden
tracker_drawn hidden && shot_failed "the tracker is still drawn after Show Trackers went off"
open_menu menu2
zv_expect "\"Show Trackers\" unchecked after the toggle" "$(menu_state "$TRK_ID")" 0
echo "ok: the menu's check mark follows the view flag and the toggle redraws"

# ---- zoom by the wheel about the cursor
ZX=$(calc "int($PANX + 0.6 * $W * $SX)") ZY=$(calc "int($PANY + 0.6 * $H * $SY)")
FIT=$SX
mouse "$ZX" "$ZY"
read -r IX0 IY0 < <(img_px "$ZX" "$ZY")
OLDX=$PANX OLDY=$PANY OLDS=$SX
xdotool click 4; zv_settle
geometry
calc "abs($SX / $OLDS / math.sqrt(2) - 1) < 1e-7" | grep -q True || zv_fail "a wheel notch took the scale from $OLDS to $SX"
calc "abs($PANX - ($ZX - ($ZX - $OLDX) / $OLDS * $SX)) < 1e-6 and abs($PANY - ($ZY - ($ZY - $OLDY) / $OLDS * $SY)) < 1e-6" |
  grep -q True || zv_fail "the wheel's pan is $PANX $PANY, not about the cursor"
echo "ok: a wheel notch multiplies the scale by sqrt(2) about the cursor"
shot wheel
read -r IX1 IY1 < <(img_px "$ZX" "$ZY")
[ "$IX0 $IY0" = "$IX1 $IY1" ] || zv_fail "the image pixel under the cursor went from $IX0 $IY0 to $IX1 $IY1"
expect_decoded wheel "after a wheel notch" 0 "$ZX" "$ZY" $((ZX - 40)) $((ZY - 25)) $((ZX + 33)) $((ZY + 17))
STATUS=$(calc "'Zoom: %.1f%%' % ($SX * 100)")
zv_wait_output "the zoom in the status line" "$STATUS" "$MAINPROBE" status "$ANY"
for _ in $(seq 20); do xdotool click 4; done
zv_settle
geometry
calc "abs($SX / $FIT / 64 - 1) < 1e-7" | grep -q True || zv_fail "the zoom stops at $(calc "$SX / $FIT") of the fit, not 64"
for _ in $(seq 30); do xdotool click 5; done
zv_settle
geometry
calc "abs($SX / $FIT / (64 / 1280) - 1) < 1e-7" | grep -q True ||
  zv_fail "the zoom stops at $(calc "$SX / $FIT") of the fit, not 64 / 1280"
echo "ok: the wheel's zoom stops at 64 and 64 / 1280 of the fit"

# ---- Fill 100%, the middle-button pan and the pan commands
post IDM_CAM_RESET_ZOOM
post IDM_CAM_FILL_100
geometry
calc "$SX == 1 and $SY == 1" | grep -q True || zv_fail "Fill 100% gives the scale $SX $SY"
shot fill
MX=$((PW / 2)) MY=$((PH / 2))
# A half-pixel pan may put the stretch's rounding one pixel either way; one
# image pixel per screen pixel: 20 neighbours in a row step red by exactly 1.
expect_decoded fill "Fill 100%" 0 $MX $MY $((MX - 50)) $((MY - 50))
ROW_R=$(convert "$TMP/fill.png" -crop "20x1+$((PX + MX))+$((PY + MY))" +repage -depth 8 txt:- |
  awk -F'[(),]' 'NR > 1 { print $3 + 0 }' | paste -sd ' ' -)
"$PYTHON" -c "import sys; r = list(map(int, sys.argv[1].split())); sys.exit(len(r) != 20 or any((b - a) % 256 != 1 for a, b in zip(r, r[1:])))" "$ROW_R" ||
  shot_failed "Fill 100%: a row of 20 screen pixels shows reds $ROW_R"
echo "ok: Fill 100% shows one image pixel per screen pixel"
OLDX=$PANX OLDY=$PANY
mouse $MX $MY
xdotool mousedown 2; zv_settle
mouse $((MX + 37)) $((MY + 23))
xdotool mouseup 2; zv_settle
geometry
calc "abs($PANX - ($OLDX + 37)) < 1e-6 and abs($PANY - ($OLDY + 23)) < 1e-6" | grep -q True ||
  zv_fail "a middle drag of (37, 23) panned from $OLDX $OLDY to $PANX $PANY"
shot pan
TOL=1
expect_decoded pan "after the middle drag" 0 $MX $MY $((MX - 60)) $((MY + 40))
echo "ok: a middle drag pans by the mouse's motion"
for row in "CMD_PAN_VIEW_LEFT 0.15 0" "CMD_PAN_VIEW_RIGHT -0.15 0" "CMD_PAN_VIEW_UP 0 0.15" "CMD_PAN_VIEW_DOWN 0 -0.15"; do
  read -r cmd fx fy <<<"$row"
  OLDX=$PANX OLDY=$PANY
  post "$cmd"
  geometry
  calc "abs($PANX - ($OLDX + $PW * $fx)) < 1e-9 and abs($PANY - ($OLDY + $PH * $fy)) < 1e-9" | grep -q True ||
    zv_fail "$cmd panned from $OLDX $OLDY to $PANX $PANY"
done
echo "ok: the four pan commands move by 0.15 of the client size"

# ---- Ctrl + middle: time scrub, 0.02 frame a pixel with Ctrl
mouse $MX $MY
xdotool keydown ctrl; zv_settle
xdotool mousedown 2; zv_settle
mouse $((MX + 100)) $MY
mouse $((MX + 250)) $MY
xdotool mouseup 2; zv_settle
xdotool keyup ctrl; zv_settle
shot scrub
expect_decoded scrub "after a 250-pixel Ctrl+middle scrub (frame 5)" 5 $MX $MY $((MX - 30)) $((MY + 20))

# ---- cancelled drags: Escape, then a right press, with the left button held;
# the presses after each reach the view (a click selects, a drag moves)
post IDM_CAM_RESET_ZOOM
post IDM_VIEW_TRACKERS
zv_command IDM_VIEW_REWIND
zv_settle
geometry
TX=$(tx) TY=$(ty)
cancels() { grep -c '^camview: cancel 3' "$TMP/program.log" || true; }
for how in Escape right; do
  n=$(edits) c=$(cancels)
  mouse "$TX" "$TY"
  xdotool mousedown 1; zv_settle
  mouse $((TX + 100)) $((TY + 30))
  if [ "$how" = right ]; then
    xdotool mousedown 3; zv_settle; xdotool mouseup 3; zv_settle
  else
    xdotool key Escape; zv_settle
  fi
  xdotool mouseup 1; zv_settle
  zv_wait_until "$ZV_GUI_TIMEOUT" "the $how cancel in the log" test "$(cancels)" -gt "$c"
  [ "$(edits)" = "$n" ] || zv_fail "the drag cancelled by $how recorded an edit"
  key_uv
  [ "$KU $KV" = "$U0 $V0" ] || zv_fail "the drag cancelled by $how moved the key to $KU $KV"
  echo "ok: a drag cancelled by $how records nothing and leaves the key"
  mouse "$TX" "$TY"
  xdotool click 1; zv_settle
  wait_edit $((n + 1)) "Select Tracker"
  echo "ok: a click after the $how cancel reaches the view"
  mouse "$TX" "$TY"
  xdotool mousedown 1; zv_settle
  mouse $((TX + 40)) "$TY"
  xdotool mouseup 1; zv_settle
  wait_edit $((n + 2)) "Move Tracker"
  moved_by "a 40-pixel drag after the $how cancel" 10
  U0=$KU V0=$KV TX=$(tx) TY=$(ty)
done

zv_gui_close_program
echo "camedit: create, move with its gears, undo, cancels and a plain click; wheel zoom about the cursor with its limits, Fill 100%, pans and the time scrub against the frame's pixels; the context menu's check mark"
