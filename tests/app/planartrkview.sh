#!/usr/bin/env bash
# The tracker view's planar mode with the real mouse, under its own Xvfb and Wine
# prefix: File > New on a 5-frame 640 x 360 colour-noise sequence with the
# Coordinates panel helper's trackers, "P1" made a "2D TRS" and "P10" a
# "3D Perspective" planar tracker keyed at frame 0 (tests/app/zvplanarview.cpp),
# P10 selected; the planar panel from the Window menu.
# - The tracker view's client area equals, pixel for pixel outside the crosshair's
#   box, the picture computed from the flattened region (zvplanarview flat) by the
#   conversion formula (tests/app/planarflat.py), for the 3-D and (in a second run
#   with it selected) the 2-D tracker, in grey and with "ShowRGB" on in colour; the
#   crosshair's ticks in colour 68.
# - A move drag keys the corners so that the nominal centre lands on the image point
#   of the centre less the pointer's motion in plane units: one step "Move planar
#   tracker" whose Undo gives back the keys.
# - Corner drags of the 3-D tracker key corner 0 by the 3-D corner rule (the corners
#   the image of a rectangle: the pose from the keyed corners exists), one step "Move
#   planar corner": at the reference frame the corner follows the pointer; at frame 2
#   the main frame's field of view and aspect hold the rectangle, without Alt the corner
#   stays on it, with Alt the press pose is refitted to the moved corner with them held.
# - A centre drag moves the centre by a third of the pointer's motion, the tracked
#   position follows it, one step "Change nominal center".
# - A right press in the middle of a drag abandons it: the saved scene is the same,
#   byte for byte, as before the press.
# - Right clicks: at an unkeyed frame "Add keys @ tracker location" keys the corners
#   where they are; on that key "Delete planar tracker key" unkeys it; at the reference
#   frame with another key the key goes, with the "Main frame changed" warning box.
# - With Ctrl a right click on a key unkeys all keys but the reference frame's; with
#   the tracker locked ("Tracker Done") right clicks change nothing saved and the status
#   line says "Trying to change something that is locked!".
# - In the camera view, each one undo step whose Undo gives back the keys: a Shift drag
#   of a corner scales the pose's size by the ratio of the pointer's distances from the
#   centre's image, the rest of the pose held ("Rescale planar tracker"); a drag from a
#   corner's rotation spot turns the pose about its normal by the pointer's angle about
#   that centre ("Rotate planar tracker"); an apex drag refits the pose with its apex
#   within half a pixel of the pointer ("Move planar apex"); a double click on the
#   outline keys an unkeyed frame where the corners are ("Add keys @ tracker location"),
#   a Shift right click unkeys it, at the reference frame with the "Main frame changed"
#   warning box.
# Leaves no process behind.
#   tests/app/planartrkview.sh     (ZV_PLANARTRK_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
source "$ROOT/tests/support/paneltest.sh"
PREFIX=$ROOT/build/wineprefix-planartrkview
PYTHON=/usr/bin/python3
zv_gui_need planartrkview "$PROGRAM" "$PROBE" "$DLG" "$ENGINE/engine/libzvengine.so" xdotool convert import "$PYTHON"
zv_gui_on_exit() {
  xdotool keyup alt ctrl 2>/dev/null || true
  [ -f "$TMP/screen.png" ] && cp "$TMP/screen.png" "$ROOT/build/planartrkview-last.png" 2>/dev/null || true
  mkdir -p "$ROOT/build/planartrkview-scene" && cp "$TMP"/*.zvj "$ROOT/build/planartrkview-scene/" 2>/dev/null || true
}
zv_gui_begin planartrkview "$PREFIX" "${ZV_PLANARTRK_DISPLAYS:-:751 :752 :753 :754}"
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_MENU_DUMP=$TMP/menu.txt
export ZENTROVUE_TEST_DOORS=1
ANY="*"
W=640 H=360 FRAMES=5

probe() { "$PROBE" "$@" 9>&-; }
dlg() { "$DLG" "$@" 9>&-; }
tool() { "$TMP/zvplanarview" "$@" 9>&-; }
colour() { tool colour "$1"; }
calc() { "$PYTHON" -c "import math, sys; print($1)"; }

zv_engine_tool zvprefs
zv_engine_tool zvcoordpanel
zv_engine_tool zvplanarview
mkdir -p "$ZENTROVUE_USER_FOLDER" "$TMP/plates"
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 only1CamPer=0 9>&- || zv_fail "cannot set the preferences"
# One noise picture on every frame: the plane stands still, so the tracker
# really tracks it on the frames between its keys.
for ((f = 1; f <= FRAMES; f++)); do
  convert -seed 7 -size ${W}x$H xc:gray50 -type TrueColor +noise Random -depth 8 "PNG24:$TMP/plates/noise.$(printf %04d $f).png" 9>&- ||
    zv_fail "cannot make frame $f"
done
PLATE=$TMP/plates/noise.0001.png
zv_program_open "*"
zv_new_scene_on "$PLATE" $FRAMES "$TMP/base.zvj"
zv_gui_close_program
"$TMP/zvcoordpanel" add "$TMP/base.zvj" "$TMP/trk.zvj" 9>&- || zv_fail "cannot add the trackers"
tool mixed "$TMP/trk.zvj" "$TMP/pln.zvj" || zv_fail "cannot make the planar trackers"
tool dump "$TMP/pln.zvj" >"$TMP/rows.txt" || zv_fail "cannot read the planar scene"
T3=$(awk '$1 == "planar" && $NF == 1 { print $2 }' "$TMP/rows.txt")
T2=$(awk '$1 == "planar" && $NF == 6 { print $2 }' "$TMP/rows.txt")
[ -n "$T3" ] && [ -n "$T2" ] || zv_fail "no 3-D and 2-D planar trackers: $(cat "$TMP/rows.txt")"

zv_program_open "pln*" "$TMP/pln.zvj"
save() {
  local stamp
  zv_wait_tick "$TMP/pln.zvj"
  stamp=$(zv_stamp "$TMP/pln.zvj")
  zv_command IDM_FILE_SAVE
  zv_wait_changed "$TMP/pln.zvj" "$stamp" "the save of pln.zvj"
}
keys() { tool at "$TMP/pln.zvj" "$1" "${2:-0}" | grep '^corner '; }
at_frame() { save; [ "$(tool at "$TMP/pln.zvj" "$T3" 0 | awk '$1 == "current" { print $2 }')" = "$1" ]; }
step_to() {  # FRAME: the transport's one-frame steps until the scene is at FRAME
  local cur
  save
  cur=$(tool at "$TMP/pln.zvj" "$T3" 0 | awk '$1 == "current" { print $2 }')
  while [ "$cur" -lt "$1" ]; do zv_command CMD_FORWARD1; cur=$((cur + 1)); done
  while [ "$cur" -gt "$1" ]; do zv_command CMD_BACK1; cur=$((cur - 1)); done
  zv_settle
  zv_poll "$ZV_GUI_TIMEOUT" at_frame "$1" || zv_fail "the scene did not come to frame $1"
}

zv_command IDM_WINDOW_PLANAR
zv_wait_for "the planar panel" zv_quiet panel_rect "Butt#1052"
zv_settle
read -r VX VY VW VH < <(probe child Zentrovue "$ANY" TrackerView) || zv_fail "no tracker view in the planar panel"
echo "ok: the planar panel's tracker view is ${VW}x$VH at $VX, $VY"
CX=$(calc "int(round(($VW - 1) * 0.5))") CY=$(calc "int(round(($VH - 1) * 0.5))")

# ---- the picture against the formula
same_picture() {  # T COLOUR WHAT
  local got
  # The pointer off the buttons: no tool-tip over the view.
  xdotool mousemove $((VX + 10)) $((VY + VH + 330)); zv_settle
  save
  tool flat "$TMP/pln.zvj" "$1" 0 "$VW" "$VH" "$2" "$PLATE" "$TMP/flat.bin" || zv_fail "cannot flatten tracker $1"
  picture() {
    shot
    got=$("$PYTHON" "$ROOT/tests/app/planarflat.py" "$TMP/flat.bin" "$TMP/screen.ppm" "$VX" "$VY" "$CX" "$CY" \
      "$TMP/want.ppm" 9>&-) || return 1
    [ "$(echo "$got" | awk '{ print $4 }')" = 0 ]
  }
  if ! zv_poll "$ZV_GUI_TIMEOUT" picture; then
    convert "$TMP/want.ppm" "$ROOT/build/planartrkview-want.png" 9>&- || true
    convert "$TMP/screen.png" -crop "${VW}x$VH+$VX+$VY" "$ROOT/build/planartrkview-got.png" 9>&- || true
    rm -rf "$ROOT/build/planartrkview-scene" && mkdir -p "$ROOT/build/planartrkview-scene" &&
      cp -r "$TMP/pln.zvj" "$TMP/plates" "$TMP/flat.bin" "$ROOT/build/planartrkview-scene/" || true
    zv_fail "$3: the tracker view differs from the formula's picture: $got"
  fi
  convert "$TMP/screen.png" -crop "${VW}x$VH+$VX+$VY" "$ROOT/build/planartrkview-$1-$2.png" 9>&- || true
  local k
  for k in 4 5 6 7; do
    near "$(pixel $((VX + CX + k)) $((VY + CY)))" "$(colour 68)" 0 && near "$(pixel $((VX + CX - k)) $((VY + CY)))" "$(colour 68)" 0 &&
      near "$(pixel $((VX + CX)) $((VY + CY + k)))" "$(colour 68)" 0 && near "$(pixel $((VX + CX)) $((VY + CY - k)))" "$(colour 68)" 0 ||
      zv_fail "$3: the crosshair's ticks are not in colour 68 at $k pixels"
  done
  echo "ok: $3: the tracker view equals the formula's picture ($got), the crosshair in colour 68"
}
same_picture "$T3" 0 "the 3-D tracker in grey"
click "Butt#2155"
save
same_picture "$T3" 1 "the 3-D tracker with ShowRGB on"

click "Butt#2155"
save

# The first change after an Undo asks once whether undo may branch: asked here, by a
# change of the detail list (one wheel step), answered No, and undone.
read -r bx by bw bh < <(panel_rect "Boxer#2157") || zv_fail "no detail list"
click_at $((bx + bw / 2)) $((by + bh / 2)) 5
expect_undo "Planar Detail"
zv_command IDM_EDIT_UNDO
zv_settle
click_at $((bx + bw / 2)) $((by + bh / 2)) 5
probe answer Zentrovue 7 "$ZV_GUI_TIMEOUT" >/dev/null || zv_fail "no question about branching undo"
zv_settle
expect_undo "Planar Detail"
zv_command IDM_EDIT_UNDO
zv_settle

# ---- drags
drag() {  # X0 Y0 DX DY [STEPS]: a left drag in the tracker view from client X0, Y0
  local n=${5:-4} i
  xdotool mousemove $((VX + $1)) $((VY + $2)); zv_settle
  xdotool mousedown 1; zv_settle
  for ((i = 1; i <= n; i++)); do
    xdotool mousemove $((VX + $1 + $3 * i / n)) $((VY + $2 + $4 * i / n)); zv_settle
  done
  xdotool mouseup 1; zv_settle
}
close_to() {  # A B TOLERANCE: "U V" pairs
  calc "all(abs(a - b) <= $3 for a, b in zip(map(float, '$1'.split()), map(float, '$2'.split())))" | grep -q True
}
undo_to() {  # LABEL KEYS T: Undo, the newest step LABEL, the keys of T as KEYS
  zv_command IDM_EDIT_UNDO
  zv_settle
  [ -z "$1" ] || expect_undo "$1"
  save
  zv_expect "the keys after Undo" "$(keys "$3")" "$2"
}

# A move: the centre lands on the image point of (0.5 - dx / W, 0.5 - dy / H).
save
cp "$TMP/pln.zvj" "$TMP/premove.zvj"
KEYS0=$(keys "$T3")
DX=24 DY=12
TGT=$(tool pin "$TMP/pln.zvj" "$T3" 0 "$(calc "0.5 - $DX / $VW")" "$(calc "0.5 - $DY / $VH")")
drag $((VW / 2)) $((VH / 4)) $DX $DY
expect_undo "Move planar tracker"
save
GOT=$(tool pin "$TMP/pln.zvj" "$T3" 0 0.5 0.5)
close_to "$GOT" "$TGT" 1e-6 || zv_fail "after the move the centre is at $GOT, not $TGT"
echo "ok: a move drag of ($DX, $DY) puts the nominal centre at $GOT (wanted $TGT), one step \"Move planar tracker\""
undo_to "" "$KEYS0" "$T3"

# Corner drags of the 3-D tracker near the top-left corner: corner 0 towards the image
# point of (0 - dx / W, 0 - dy / H) by the 3-D corner rule. At the reference frame
# nothing holds the pose: the corner goes there. At frame 2 the main frame's field of
# view and aspect hold it: without Alt the moved corner is put back on that rectangle,
# with Alt the press pose is refitted to the moved corner, all four corners moving.
corner_drag() {  # ALT FRAME
  local u v want before got a b f
  DX=10 DY=6
  step_to "$2"
  before=$(keys "$T3" "$2")
  u=$(calc "0 - $DX / $VW") v=$(calc "0 - $DY / $VH")
  read -r pu pv < <(tool pin "$TMP/pln.zvj" "$T3" "$2" "$u" "$v")
  want=$(tool corner3d "$TMP/pln.zvj" "$T3" "$2" 0 "$pu" "$pv" "$1" | grep '^corner ')
  [ -n "$want" ] || zv_fail "the 3-D corner rule finds no rectangle for corner 0 at ($pu, $pv)"
  [ "$1" = 0 ] || { xdotool keydown alt; zv_settle; }
  drag $((VW / 10)) $((VH / 10)) $DX $DY
  [ "$1" = 0 ] || { xdotool keyup alt; zv_settle; }
  expect_undo "Move planar corner"
  save
  got=$(keys "$T3" "$2")
  a=$(echo "$got" | awk '{ printf "%s %s ", $3, $4 }') b=$(echo "$want" | awk '{ printf "%s %s ", $3, $4 }')
  close_to "$a" "$b" 1e-6 || zv_fail "corner drag (Alt $1, frame $2): keys $a, the 3-D corner rule gives $b"
  read -r _ r _ _ _ _ fov _ asp < <(tool pose "$TMP/pln.zvj" "$T3" "$2")
  [ "$r" != 0 ] || zv_fail "corner drag (Alt $1, frame $2): no rectangle pose from the keyed corners"
  MOVED0=$(calc "max(abs(float(x) - float(y)) for x, y in zip('$a'.split()[:2], '$(echo "$before" | awk 'NR == 1 { print $3, $4 }')'.split()))")
  MOVED3=$(calc "max(abs(float(x) - float(y)) for x, y in zip('$a'.split()[6:], '$(echo "$before" | awk 'NR == 4 { print $3, $4 }')'.split()))")
  POSE="$fov $asp"
  echo "ok: a corner drag (Alt $1, frame $2) keys the 3-D corner rule's corners, their pose exists ($r, field of view $fov, aspect $asp), corner 0 moved $MOVED0, corner 3 $MOVED3, one step \"Move planar corner\""
  zv_command IDM_EDIT_UNDO
  zv_settle
  save
  zv_expect "the corners after Undo" "$(keys "$T3" "$2")" "$before"
  step_to 0
}
read -r _ _ _ _ _ _ FOV0 _ ASP0 < <(tool pose "$TMP/pln.zvj" "$T3" 0)
corner_drag 0 0
calc "$MOVED0 > 1e-3" | grep -q True || zv_fail "at the reference frame corner 0 did not move"
corner_drag 0 2
calc "$MOVED0 < 1e-6 and $MOVED3 < 1e-6" | grep -q True || zv_fail "at frame 2 without Alt the held rectangle did not keep the corners"
corner_drag 1 2
calc "$MOVED0 > 1e-3 and $MOVED3 > 1e-4" | grep -q True || zv_fail "with Alt the refit did not move the corners"
close_to "$POSE" "$FOV0 $ASP0" 1e-4 || zv_fail "with Alt the refit left the main frame's field of view and aspect ($POSE against $FOV0 $ASP0)"
echo "ok: with Alt the press pose is refitted with the main frame's field of view and aspect held ($POSE against $FOV0 $ASP0)"

# A centre drag of 40 pixels to the left: the centre moves by a third of it.
save
read -r _ C0U C0V < <(tool at "$TMP/pln.zvj" "$T3" 0 | grep '^centre ')
PX=$((VX + CX + 6)) PY=$((VY + CY))
xdotool mousemove $PX $PY; zv_settle
xdotool mousedown 1; zv_settle
for i in 1 2 3 4; do xdotool mousemove $((PX - 10 * i)) $PY; zv_settle; done
xdotool mouseup 1; zv_settle
expect_undo "Change nominal center"
save
MOVED=40
read -r _ C1U C1V < <(tool at "$TMP/pln.zvj" "$T3" 0 | grep '^centre ')
close_to "$C1U $C1V" "$(calc "$C0U - $MOVED / $VW / 3") $C0V" 1e-9 ||
  zv_fail "after a centre drag of -$MOVED pixels the centre is ($C1U, $C1V), from ($C0U, $C0V)"
POS=$(tool at "$TMP/pln.zvj" "$T3" 0 | awk '$1 == "pos" { print $2, $3 }')
close_to "$POS" "$(tool pin "$TMP/pln.zvj" "$T3" 0 "$C1U" "$C1V")" 1e-6 || zv_fail "the tracked position $POS does not follow the centre"
echo "ok: a centre drag of -$MOVED pixels moves the centre by a third to ($C1U, $C1V); the tracked position follows ($POS)"
zv_command IDM_EDIT_UNDO
zv_settle

same_scene() { zv_same_scene "$@"; }
# A right press in the middle of a drag: nothing saved differs from before the press
# but what every save changes (its time stamps: the bytes two saves of an unchanged
# scene differ in, digits of the header's time texts: the two a second apart).
save
cp "$TMP/pln.zvj" "$TMP/first.zvj"
zv_wait_next_second "$TMP/pln.zvj"
save
cp "$TMP/pln.zvj" "$TMP/before.zvj"
xdotool mousemove $((VX + VW / 2)) $((VY + VH / 4)); zv_settle
xdotool mousedown 1; zv_settle
for i in 1 2 3; do xdotool mousemove $((VX + VW / 2 + 8 * i)) $((VY + VH / 4 + 3 * i)); zv_settle; done
xdotool click 3; zv_settle
xdotool mouseup 1; zv_settle
save
SAME=$(same_scene "$TMP/first.zvj" "$TMP/before.zvj" "$TMP/pln.zvj") || zv_fail "the abandoned drag changed the saved scene: $SAME"
echo "ok: a right press mid-drag abandons it: the saved scene is the same ($SAME)"

# ---- right clicks: keys at an unkeyed frame, unkeying, the reference frame moving
right_click() { xdotool mousemove $((VX + VW / 2)) $((VY + VH / 4)); zv_settle; xdotool click 3; zv_settle; }
step_to 1
read -r _ _ _ K < <(tool at "$TMP/pln.zvj" "$T3" 1 | grep '^valid ')
zv_expect "frame 1 unkeyed" "$K" 0
WHERE=$(tool at "$TMP/pln.zvj" "$T3" 1 | grep '^corner ')
right_click
expect_undo "Add keys @ tracker location"
save
zv_expect "the keys at frame 1 where the corners were" "$(keys "$T3" 1)" "$WHERE"
right_click
expect_undo "Delete planar tracker key"
save
read -r _ _ _ K < <(tool at "$TMP/pln.zvj" "$T3" 1 | grep '^valid ')
zv_expect "frame 1 unkeyed again" "$K" 0
echo "ok: a right click keys frame 1 at the tracker's corners, another unkeys it"

# With Ctrl a right click on a key unkeys every key but the reference frame's.
keyed_at() { tool at "$TMP/pln.zvj" "$T3" "$1" | awk '$1 == "valid" { print $4 }'; }
for f in 2 3; do
  step_to $f
  right_click
  expect_undo "Add keys @ tracker location"
done
save
zv_expect "keys at frames 0, 2 and 3" "$(keyed_at 0) $(keyed_at 2) $(keyed_at 3)" "1 1 1"
xdotool keydown ctrl; zv_settle
right_click
xdotool keyup ctrl; zv_settle
expect_undo "Delete planar tracker key"
save
zv_expect "after a Ctrl right click only the reference frame's key" "$(keyed_at 0) $(keyed_at 2) $(keyed_at 3)" "1 0 0"
echo "ok: a Ctrl right click at frame 3 unkeys frames 2 and 3, the reference frame 0 keeps its key"

# A locked tracker: right clicks change nothing, the status line says it is locked.
zv_command CMD_TRK_DONE
expect_undo "Tracker Done"
locked_click() {  # FRAME WHAT
  local same
  save; cp "$TMP/pln.zvj" "$TMP/first.zvj"
  zv_wait_next_second "$TMP/pln.zvj"
  save; cp "$TMP/pln.zvj" "$TMP/before.zvj"
  right_click
  expect_undo "Tracker Done"
  save
  same=$(same_scene "$TMP/first.zvj" "$TMP/before.zvj" "$TMP/pln.zvj") || zv_fail "a right click on the locked tracker ($2) changed the scene: $same"
  echo "ok: a right click on the locked tracker at frame $1 ($2) changes nothing ($same)"
}
locked_click 3 "unkeyed"
zv_wait_output "the locked warning on the status line" "Trying to change something that is locked!" \
  probe text Zentrovue "$ANY" "Textr#0"
echo "ok: the status line says \"Trying to change something that is locked!\""
step_to 0
locked_click 0 "the reference key"
zv_command IDM_EDIT_UNDO
zv_settle
expect_undo "Delete planar tracker key"

# ---- the camera view: 3-D rescale, rotation, the apex, double-click keys, Shift+right-click deletions
read -r PX PY PW PH < <(probe child Zentrovue "$ANY" CamVu) || zv_fail "no camera view"
read -r PANX PANY SX SY IW IH < <(probe camgeom Zentrovue "$ANY" CamVu) || zv_fail "no camera view geometry"
ASPECT=$(calc "$IW / $IH")
pxf() { calc "'%.6f %.6f' % ($PANX + ($1 + 1) / 2 * $IW * $SX, $PANY + ($2 + 1) / 2 * $IH * $SY)"; }
pxi() { calc "'%d %d' % (round($PANX + ($1 + 1) / 2 * $IW * $SX), round($PANY + ($2 + 1) / 2 * $IH * $SY))"; }
norm() { calc "'%.12f %.12f' % (($1 - $PANX) / $SX * 2 / $IW - 1, ($2 - $PANY) / $SY * 2 / $IH - 1)"; }
cam_drag() {  # X Y DX DY KEY: a left drag in the camera view from client X, Y with KEY (or -) held
  local i
  [ "$5" = - ] || { xdotool keydown "$5"; zv_settle; }
  xdotool mousemove $((PX + $1)) $((PY + $2)); zv_settle
  xdotool mousedown 1; zv_settle
  for i in 1 2 3 4 5; do xdotool mousemove $((PX + $1 + $3 * i / 5)) $((PY + $2 + $4 * i / 5)); zv_settle; done
  xdotool mouseup 1; zv_settle
  [ "$5" = - ] || { xdotool keyup "$5"; zv_settle; }
}
# The rescale (Shift on corner 3): the pose's size by the ratio of the pointer's distances
# from the centre's image (v over the aspect), all else held.
save; cp "$TMP/pln.zvj" "$TMP/pressfirst.zvj"
zv_wait_next_second "$TMP/pln.zvj"
save; cp "$TMP/pln.zvj" "$TMP/press.zvj"
read -r AU AV < <(tool pin "$TMP/pln.zvj" "$T3" 0 0.5 0.5)
read -r _ _ U3 V3 < <(keys "$T3" | awk '$2 == 3')
read -r X0 Y0 < <(pxi "$U3" "$V3")
cam_drag "$X0" "$Y0" 18 10 shift
expect_undo "Rescale planar tracker"
save
read -r NU0 NV0 < <(norm "$X0" "$Y0")
read -r NU1 NV1 < <(norm $((X0 + 18)) $((Y0 + 10)))
RATIO=$(calc "math.hypot($NU1 - $AU, ($NV1 - $AV) / $ASPECT) / math.hypot($NU0 - $AU, ($NV0 - $AV) / $ASPECT)")
read -r _ B0 B1 B2 B3 B4 B5 B6 B7 < <(tool posev "$TMP/press.zvj" "$T3" 0)
read -r _ N0 N1 N2 N3 N4 N5 N6 N7 < <(tool posev "$TMP/pln.zvj" "$T3" 0)
GOTR=$(calc "$N5 / $B5")
calc "abs($GOTR - $RATIO) <= 1e-6 * $RATIO" | grep -q True || zv_fail "the rescale made the size $GOTR times, the pointer gives $RATIO"
close_to "$N0 $N1 $N2 $N3 $N4 $N6 $N7" "$B0 $B1 $B2 $B3 $B4 $B6 $B7" 1e-6 ||
  zv_fail "the rescale changed the pose beyond its size: $N0 $N1 $N2 $N3 $N4 $N6 $N7 from $B0 $B1 $B2 $B3 $B4 $B6 $B7"
echo "ok: a Shift drag of corner 3 by (18, 10) scales the pose's size by $GOTR (the pointer's distances give $RATIO), the rest held; one step \"Rescale planar tracker\""
zv_command IDM_EDIT_UNDO
zv_settle
save
UNDO_KEYS=$(tool at "$TMP/press.zvj" "$T3" 0 | grep '^corner ')
zv_expect "the keys after undoing the rescale" "$(keys "$T3")" "$UNDO_KEYS"
SAME=$(same_scene "$TMP/pressfirst.zvj" "$TMP/press.zvj" "$TMP/pln.zvj") || zv_fail "Undo of the rescale left another scene: $SAME"
echo "ok: Undo of the rescale gives back the scene ($SAME)"
# The rotation: press beside corner 1's rotation spot (8 pixels out from the middle of
# the screen corners), outside the corner's handle; the pose turns about the plane's
# normal by the pointer's angle about the centre's image.
read -r X0 Y0 < <(tool at "$TMP/pln.zvj" "$T3" 0 | grep '^corner ' | "$PYTHON" -c "
import sys
c = [tuple(map(float, l.split()[2:4])) for l in sys.stdin]
p = [($PANX + (u + 1) / 2 * $IW * $SX, $PANY + (v + 1) / 2 * $IH * $SY) for u, v in c]
q = [(round(x), round(y)) for x, y in p]
mx, my = sum(x for x, _ in q) / 4, sum(y for _, y in q) / 4
dx, dy = q[1][0] - mx, q[1][1] - my
l = (dx * dx + dy * dy) ** 0.5
print(round(q[1][0] + 10 * dx / l), round(q[1][1] + 10 * dy / l))")
cam_drag "$X0" "$Y0" -6 16 -
expect_undo "Rotate planar tracker"
save
read -r NU0 NV0 < <(norm "$X0" "$Y0")
read -r NU1 NV1 < <(norm $((X0 - 6)) $((Y0 + 16)))
ANG=$(calc "math.atan2(($NV1 - $AV) / $ASPECT, $NU1 - $AU) - math.atan2(($NV0 - $AV) / $ASPECT, $NU0 - $AU)")
read -r _ TX TY TZ < <(tool turn "$TMP/press.zvj" "$TMP/pln.zvj" "$T3" 0)
close_to "$TX $TY $TZ" "0 0 $ANG" 1e-6 || zv_fail "the rotation turned the pose by ($TX, $TY, $TZ), the pointer gives $ANG about the normal"
read -r _ N0 N1 N2 N3 N4 N5 N6 N7 < <(tool posev "$TMP/pln.zvj" "$T3" 0)
close_to "$N0 $N1 $N5 $N6 $N7" "$B0 $B1 $B5 $B6 $B7" 1e-6 || zv_fail "the rotation moved or sized the pose: $N0 $N1 $N5 $N6 $N7 from $B0 $B1 $B5 $B6 $B7"
echo "ok: a drag from corner 1's rotation spot turns the pose by $TZ about its normal (the pointer gives $ANG), centre, size and field of view held; one step \"Rotate planar tracker\""
zv_command IDM_EDIT_UNDO
zv_settle
save
zv_expect "the keys after undoing the rotation" "$(keys "$T3")" "$UNDO_KEYS"
SAME=$(same_scene "$TMP/pressfirst.zvj" "$TMP/press.zvj" "$TMP/pln.zvj") || zv_fail "Undo of the rotation left another scene: $SAME"
echo "ok: Undo of the rotation gives back the scene ($SAME)"
# The apex (the View menu's pyramid, on in a new user folder): dragged 16, -12 pixels,
# the refitted pose's apex under the pointer.
read -r _ _ _ APU APV _ < <(tool pose "$TMP/pln.zvj" "$T3" 0)
read -r X0 Y0 < <(pxi "$APU" "$APV")
cam_drag "$X0" "$Y0" 16 -12 -
expect_undo "Move planar apex"
save
read -r _ r _ APU1 APV1 _ < <(tool pose "$TMP/pln.zvj" "$T3" 0)
read -r WU WV < <(norm $((X0 + 16)) $((Y0 - 12)))
OFF=$(calc "'%.3f' % math.hypot(($APU1 - $WU) * $IW * $SX / 2, ($APV1 - $WV) * $IH * $SY / 2)")
calc "$OFF <= 0.5" | grep -q True || zv_fail "the apex at ($APU1, $APV1) is $OFF pixels from the pointer ($WU, $WV)"
echo "ok: the apex dragged by (16, -12) lands $OFF pixels from the pointer (pose $r); one step \"Move planar apex\""
zv_command IDM_EDIT_UNDO
zv_settle
save
zv_expect "the keys after undoing the apex drag" "$(keys "$T3")" "$UNDO_KEYS"
SAME=$(same_scene "$TMP/pressfirst.zvj" "$TMP/press.zvj" "$TMP/pln.zvj") || zv_fail "Undo of the apex drag left another scene: $SAME"
echo "ok: Undo of the apex drag gives back the scene ($SAME)"
# A double click on the outline at the unkeyed, tracked frame 4 keys the corners where they are;
# a Shift right click there unkeys it; at the reference frame with frame 4 keyed it
# unkeys frame 0 and warns that the main frame changed.
edge_px() {  # FRAME: the client pixel in the middle of the outline's edge from corner 0 to 1
  tool at "$TMP/pln.zvj" "$T3" "$1" | grep '^corner ' | "$PYTHON" -c "
import sys
c = [tuple(map(float, l.split()[2:4])) for l in sys.stdin]
u, v = (c[0][0] + c[1][0]) / 2, (c[0][1] + c[1][1]) / 2
print(round($PANX + (u + 1) / 2 * $IW * $SX), round($PANY + (v + 1) / 2 * $IH * $SY))"
}
step_to 4
WHERE=$(tool at "$TMP/pln.zvj" "$T3" 4 | grep '^corner ')
read -r X0 Y0 < <(edge_px 4)
xdotool mousemove $((PX + X0)) $((PY + Y0)); zv_settle
xdotool click --repeat 2 --delay 60 1; zv_settle
expect_undo "Add keys @ tracker location"
save
zv_expect "frame 4 keyed" "$(keyed_at 4)" 1
zv_expect "the keys at frame 4 where the corners were" "$(keys "$T3" 4)" "$WHERE"
echo "ok: a double click on the outline keys frame 4 at the tracker's corners, one step \"Add keys @ tracker location\""
shift_right() { xdotool mousemove $((PX + $1)) $((PY + $2)); zv_settle; xdotool keydown shift; zv_settle; xdotool click 3; zv_settle; xdotool keyup shift; zv_settle; }
shift_right "$X0" "$Y0"
expect_undo "Delete planar tracker key"
save
zv_expect "frame 4 unkeyed by a Shift right click" "$(keyed_at 4)" 0
xdotool mousemove $((PX + X0)) $((PY + Y0)); zv_settle
xdotool click --repeat 2 --delay 60 1; zv_settle
expect_undo "Add keys @ tracker location"
step_to 0
read -r X0 Y0 < <(edge_px 0)
shift_right "$X0" "$Y0"
zv_expect "the warning box" "$(dlg box "Zentrovue Planar Perspective Tracker" "$ZV_GUI_TIMEOUT" ok)" \
  "Warning: Main frame changed. You may need to rerun the tracker on already-tracked frames."
expect_undo "Delete planar tracker key"
save
zv_expect "frames 0 and 4 after the Shift right click at the reference frame" "$(keyed_at 0) $(keyed_at 4)" "0 1"
echo "ok: a Shift right click unkeys frame 4, at the reference frame it unkeys frame 0 with the \"Main frame changed\" warning"
zv_command IDM_EDIT_UNDO
zv_settle
zv_command IDM_EDIT_UNDO
zv_settle
save
zv_expect "after two Undos the key at frame 0 alone" "$(keyed_at 0) $(keyed_at 4)" "1 0"
step_to 1
right_click
expect_undo "Add keys @ tracker location"
step_to 0
right_click
zv_expect "the warning box" "$(dlg box "Zentrovue Planar Perspective Tracker" "$ZV_GUI_TIMEOUT" ok)" \
  "Warning: Main frame changed. You may need to rerun the tracker on already-tracked frames."
expect_undo "Delete planar tracker key"
save
read -r _ _ _ K < <(tool at "$TMP/pln.zvj" "$T3" 0 | grep '^valid ')
zv_expect "the reference frame's key gone" "$K" 0
echo "ok: a right click on the reference frame's key moves the reference with the \"Main frame changed\" warning"

# ---- the 2-D tracker's picture (selected alone in a copy of the scene)
zv_gui_close_unsaved
tool select "$TMP/pln.zvj" "$T2" "$TMP/pln2.zvj" || zv_fail "cannot select the 2-D tracker"
cp "$TMP/pln2.zvj" "$TMP/pln.zvj"
zv_program_open "pln*" "$TMP/pln.zvj"
zv_command IDM_WINDOW_PLANAR
zv_wait_for "the planar panel" zv_quiet panel_rect "Butt#1052"
zv_settle
read -r VX VY VW VH < <(probe child Zentrovue "$ANY" TrackerView) || zv_fail "no tracker view in the planar panel"
CX=$(calc "int(round(($VW - 1) * 0.5))") CY=$(calc "int(round(($VH - 1) * 0.5))")
same_picture "$T2" 0 "the 2-D tracker in grey"
click "Butt#2155"
same_picture "$T2" 1 "the 2-D tracker with ShowRGB on"
zv_gui_close_unsaved
echo "planartrkview: all checks passed"
