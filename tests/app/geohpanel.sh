#!/usr/bin/env bash
# The GeoHTrack panel in the program under its own Xvfb and Wine prefix, with
# real input, on a generated scene (File > New on a 10-frame noise sequence
# with a GeoH root, child and grandchild, the child current). The panel opens
# from the Window menu docked; ">" steps to frame 1; the X lock button locks
# channel 0 in one step ("Set GeoHTrack joint locked") and lights; a Ctrl-click
# on Key marks only the child ("Set GeoHTrack Keys"), a plain click the root
# too; a drag of the X spinner in "Locks" mode is one step ("Set key on geo
# X"); Done locks the subtree; "Vtx Maps" opens "Vertex Weight Map Control
# (Child)" whose Cancel leaves no step; the saved scene holds every change.
# With the panel open the driven 6 x 6 grid shows the root's blue, the child's
# red, red plus half the grandchild's green on the top row and the untracked
# vertex at 35 % blue; the airbrush held still on a lower vertex keeps adding
# the child's weight (the vertex turns towards red) and the release keeps it
# as one step ("Airbrush to GeoHTrack object"), with the brush circle drawn
# at the cursor (build/geohpanel-airbrush.png). Numpy projects the world
# vertices and bone segments with the matrices the view loaded
# (tests/app/geohpanel_ref.py): each vertex dot carries its joints' colour at
# its projected pixel, the second tree's bone edges cross where their
# segments project (within 1 px), and real clicks on the arm's and the
# hand's bones make each current. The GeoHTrack toolbar's "Isolate object
# layer" and "Color isolation" buttons (real clicks) turn each vertex dot
# into the child's weight ramp at its projected pixel (numpy's table from
# the saved weights, the airbrushed vertex inside the ramp). Backwards is one step that keeps every
# frame's lock and back again; the Advanced menu's marks (read from the
# screen) follow Careful and Fine chosen from it with the keyboard; a
# spinner drag cancelled with Escape leaves the scene; right clicks on X and
# Key delete the lock key and clear the key frame, Shift and Ctrl right
# clicks on X take the transitions from the frame on and all, the time bar
# marking the child's keyed frames (channel keys and lock transitions) as
# object-key triangles throughout; the three toolbar buttons
# show their toolbar over the view and hide it again.
# Screenshots are kept in build/geohpanel-*.png. Leaves no process behind.
#   tests/app/geohpanel.sh     (ZV_XVFB_DISPLAY=N uses display :N)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
source "$ROOT/tests/support/paneltest.sh"
source "$ROOT/tests/support/geohview.sh"
PREFIX=$ROOT/build/wineprefix-geohpanel
zv_gui_need geohpanel "$PROGRAM" "$PROBE" "$DLG" "$ENGINE/engine/libzvengine.so" xdotool convert import python3
zv_gui_begin geohpanel "$PREFIX" "${ZV_XVFB_DISPLAY:+:$ZV_XVFB_DISPLAY} :395 :396 :397 :398"
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_MENU_DUMP=$TMP/menu.txt
export ZENTROVUE_TEST_DOORS=1
ANY="*"
W=640 H=360 FRAMES=10

probe() { "$PROBE" "$@" 9>&-; }
tool() { "$TMP/zvcoordpanel" "$@" 9>&-; }
dlg() { "$DLG" "$@" 9>&-; }
colour() { tool colour "$1"; }
rect() { panel_rect "$1"; }
unlit() { shot; ! near "$(face "$1")" "$(colour 0)" 8; }
wait_unlit() {  # CHILD WHAT
  zv_poll "$ZV_GUI_TIMEOUT" unlit "$1" || zv_fail "$2 (waited ${ZV_GUI_TIMEOUT}s)"
  echo "ok: $2"
}
show() { "$TMP/zvgeohpanel" show "$TMP/geoh.zvj" "$1" 9>&-; }
locks() { "$TMP/zvgeohpanel" locks "$TMP/geoh.zvj" 9>&-; }
current() { locks | cut -d' ' -f3; }
REF=$ROOT/tests/app/geohpanel_ref.py
GL=$ZENTROVUE_USER_FOLDER/perspgl.txt
keep() { cp "$TMP/screen.png" "$ROOT/build/geohpanel-$1.png"; cp "$GL" "$TMP/points.txt" "$ROOT/build/" 2>/dev/null || true; }
ref() { /usr/bin/python3 "$REF" "$1" "$TMP/screen.ppm" "$px" "$py" "$pw" "$ph" "$GL" "$TMP/points.txt" "${@:2}" 9>&-; }
save() { zv_command IDM_FILE_SAVE; zv_settle; }
crop_panel() {  # FILE
  local x y w h
  read -r x y w h < <(rect "Butt#2207") || return 0
  convert "$TMP/screen.png" -crop "230x520+$((x - 14))+$((y - 260))" "$1" 9>&- || true
}

panel_tracker_scene "$TMP/base.zvj"
zv_engine_tool zvgeohpanel
"$TMP/zvgeohpanel" tree "$TMP/base.zvj" "$TMP/geoh.zvj" 9>&- || zv_fail "cannot add the GeoH tree"
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 only1CamPer=0 mayaNav=0 9>&- || zv_fail "cannot set the preferences"
zv_program_open "geoh*" "$TMP/geoh.zvj"

# ---- the panel from the Window menu; one frame on
zv_command IDM_WINDOW_JEOTRACK
zv_wait_for "the GeoHTrack panel" zv_quiet rect "Butt#2207"
zv_settle
zv_wait_output "the view-mode selector" "Joints/Locks" probe text Zentrovue "$ANY" "Boxer#2203"
click "Butt#1063"
shot
crop_panel "$ROOT/build/geohpanel-open.png"
! lit "Butt#2207" || zv_fail "X is lit before it is clicked"

# ---- the driven mesh in the perspective view: the joints' colours at the
# vertex dots, the partial sum on the top row, the untracked vertex at 35 %
read -r px py pw ph < <(rect Perspect) || zv_fail "no perspective view"
colours_in_view() {
  shot
  python3 - "$TMP/screen.ppm" "$px" "$py" "$pw" "$ph" <<'PY'
import sys
raw = open(sys.argv[1], 'rb').read()
parts, pos = [], 0
while len(parts) < 4:  # P6, width, height, maximum
    while raw[pos:pos + 1].isspace(): pos += 1
    end = pos
    while not raw[end:end + 1].isspace(): end += 1
    parts.append(raw[pos:end]); pos = end
w = int(parts[1])
data = raw[pos + 1:]
x, y, ww, hh = map(int, sys.argv[2:6])
want = [(0, 0, 255), (255, 0, 0), (255, 128, 0), (0, 0, 89)]
seen = [0] * len(want)
for row in range(y, y + hh):
    line = data[3 * (row * w + x):3 * (row * w + x + ww)]
    for i in range(0, len(line), 3):
        r, g, b = line[i], line[i + 1], line[i + 2]
        for k, (R, G, B) in enumerate(want):
            if abs(r - R) <= 3 and abs(g - G) <= 3 and abs(b - B) <= 3: seen[k] += 1
print(' '.join('1' if n >= 3 else '0' for n in seen))
PY
}
zv_wait_output "blue, red, the partial sum and the dimmed vertex in the view" "1 1 1 1" colours_in_view
convert "$TMP/screen.png" -crop "${pw}x${ph}+$px+$py" "$ROOT/build/geohpanel-mesh.png" 9>&- || true

# ---- the same at each vertex's projected pixel (numpy projects the world
# vertices with the matrices the view loaded), and the bones' edges of the
# second tree where their segments project: the arm's yellow, the hand's cyan
"$TMP/zvgeohpanel" points "$TMP/geoh.zvj" 1 >"$TMP/points.txt" 9>&- || zv_fail "cannot read the grid's points"
gl_shot
ref dots || { keep dots; zv_fail "the vertex dots differ from numpy's"; }
ref bones Arm ffff00 || { keep bones; zv_fail "the arm's bone differs"; }
ref bones Hand 00ffff || { keep bones; zv_fail "the hand's joint differs"; }
convert "$TMP/screen.png" -crop "${pw}x${ph}+$px+$py" "$ROOT/build/geohpanel-bones.png" 9>&- || true

# ---- a held, still airbrush stroke keeps adding the child's weight (the
# stroke's timer): a lower-half vertex (the root's blue) turns towards red
# while the button is held without moving. The grid's place on the screen
# comes from its blue and red pixels.
grid_box() {
  shot
  python3 - "$TMP/screen.ppm" "$px" "$py" "$pw" "$ph" <<'PY'
import sys
raw = open(sys.argv[1], 'rb').read()
parts, pos = [], 0
while len(parts) < 4:
    while raw[pos:pos + 1].isspace(): pos += 1
    end = pos
    while not raw[end:end + 1].isspace(): end += 1
    parts.append(raw[pos:end]); pos = end
w = int(parts[1]); data = raw[pos + 1:]
x, y, ww, hh = map(int, sys.argv[2:6])
# Rows the grid fills: the world axes' red and blue lines are thin.
rows = {}
for row in range(y, y + hh):
    line = data[3 * (row * w + x):3 * (row * w + x + ww)]
    red = [x + i // 3 for i in range(0, len(line), 3) if line[i] > 250 and line[i + 1] < 4 and line[i + 2] < 4]
    blue = [x + i // 3 for i in range(0, len(line), 3) if line[i] < 4 and line[i + 1] < 4 and line[i + 2] > 250]
    rows[row] = (red, blue)
redrows = [r for r, (red, _) in rows.items() if len(red) > 200]
x0 = min(min(rows[r][0]) for r in redrows); x1 = max(max(rows[r][0]) for r in redrows)
y1 = max(r for r, (_, blue) in rows.items() if len([v for v in blue if x0 <= v <= x1]) > 200)
y0 = y1 - (x1 - x0)  # the grid faces the view square on; its top row is not pure red
print(x0, y0, x1, y1)
PY
}
read -r gx0 gy0 gx1 gy1 < <(grid_box) || zv_fail "the grid is not in the view"
# The vertex (-4, 0, -12) of the 40-unit grid spanning x -20..20 and z 20..-20.
vx=$(( gx0 + (gx1 - gx0) * 16 / 40 )) vy=$(( gy0 + (gy1 - gy0) * 32 / 40 ))
# In the face beside the vertex, clear of its edges and dot.
red_at() { shot; printf '%d\n' "0x$(pixel $((vx + 12)) $((vy + 9)) | cut -c1-2)"; }
reddened() { [ "$(red_at)" -gt 60 ]; }
R0=$(red_at); [ "$R0" -lt 8 ] || zv_fail "the vertex is not the root's blue before the stroke (red $R0, $(pixel $((vx + 12)) $((vy + 9))))"
probe post Zentrovue "$ANY" Perspect 0x111 40578 0 || zv_fail "cannot choose the airbrush"
zv_settle
xdotool mousemove "$vx" "$vy"
zv_settle
xdotool mousedown 1
zv_poll "$ZV_GUI_TIMEOUT" reddened || { cp "$TMP/screen.png" "$ROOT/build/geohpanel-airbrush.png"; xdotool mouseup 1; zv_fail "a held, still airbrush leaves the vertex blue"; }
cp "$TMP/screen.png" "$ROOT/build/geohpanel-airbrush.png"
xdotool mouseup 1
expect_undo "Airbrush to GeoHTrack object"
reddened || zv_fail "the airbrushed weight did not stay after the release"
echo "ok: the held airbrush turned the vertex to red $(red_at) and it stayed"
probe post Zentrovue "$ANY" Perspect 0x111 40090 0 || zv_fail "cannot return to navigation"
zv_settle

# ---- the layer isolated from the GeoHTrack toolbar's own buttons (real
# clicks; the toolbar hidden again so that it covers no vertex): each
# vertex dot at its projected pixel in the child's weight ramp, computed by
# numpy from the saved weights (the airbrushed ones lie inside the ramp),
# grey with "Isolate object layer" alone, the colour table with "Color
# isolation" as well
save
"$TMP/zvgeohpanel" points "$TMP/geoh.zvj" 1 >"$TMP/points-now.txt" 9>&- || zv_fail "cannot read the grid's points"
"$TMP/zvgeohpanel" weights "$TMP/geoh.zvj" >"$TMP/weights.txt" 9>&- || zv_fail "cannot read the child's weights"
ramp_ok() {  # RGB
  gl_shot
  /usr/bin/python3 "$REF" ramp "$TMP/screen.ppm" "$px" "$py" "$pw" "$ph" "$GL" "$TMP/points-now.txt" "$TMP/weights.txt" "$1" 9>&-
}
toggle_on_bar 40594
zv_poll "$ZV_GUI_TIMEOUT" ramp_ok 0 >/dev/null || { keep isolated; ramp_ok 0; zv_fail "the isolated grey ramp differs from numpy's"; }
ramp_ok 0
convert "$TMP/screen.png" -crop "${pw}x${ph}+$px+$py" "$ROOT/build/geohpanel-isolated.png" 9>&- || true
toggle_on_bar 40673
zv_poll "$ZV_GUI_TIMEOUT" ramp_ok 1 >/dev/null || { keep ramp; ramp_ok 1; zv_fail "the isolated colour ramp differs from numpy's"; }
ramp_ok 1
convert "$TMP/screen.png" -crop "${pw}x${ph}+$px+$py" "$ROOT/build/geohpanel-ramp.png" 9>&- || true
toggle_on_bar 40673
toggle_on_bar 40594
zv_wait_output "the joints' colours again with both buttons out" "1 1 1 1" colours_in_view

# ---- the X lock button
click "Butt#2207"
expect_undo "Set GeoHTrack joint locked"
wait_lit "Butt#2207" "X is lit when locked"

# ---- Backwards: the scene's direction, one step, the lock transitions
# reversed so that each frame keeps its lock (locked from frame 1 on); and back
zv_saved_until "channel 0 locked from frame 1 on, forwards" "0 0111111111 Child" save locks
click "Butt#2200"
expect_undo "Set GeoHTrack Direction for scene"
wait_lit "Butt#2200" "Backwards is lit"
zv_saved_until "backwards, each frame keeping its lock" "1 0111111111 Child" save locks
click "Butt#2200"
expect_undo "Set GeoHTrack Direction for scene"
wait_unlit "Butt#2200" "Backwards is out again"
zv_saved_until "forwards again" "0 0111111111 Child" save locks

# ---- Advanced: the menu's check marks follow the object's settings
read -r ax ay aw ah < <(rect "Butt#2242") || zv_fail "no Advanced button"
# The marks are read from the screen: a check mark darkens the left margin
# of its item (the menu's five items share its height).
advanced_items() {  # opens the menu with a real click and prints each item's mark
  local l t r b
  click_at $((ax + aw / 2)) $((ay + ah / 2))
  read -r l t r b < <(probe popups 1 "$ZV_GUI_TIMEOUT") || zv_fail "the Advanced menu does not open"
  shot
  cp "$TMP/screen.png" "$ROOT/build/geohpanel-advanced.png"
  /usr/bin/python3 "$REF" marks "$TMP/screen.ppm" "$l" "$t" "$r" "$b" 9>&-
}
zv_expect "the Advanced menu's marks before" "$(advanced_items)" "0 0 0 0 0"
xdotool key Down Down Return
expect_undo "Set GeoH Careful"
zv_expect "the Advanced menu's marks with Careful on" "$(advanced_items)" "0 1 0 0 0"
xdotool key Down Down Down Return
expect_undo "Set GeoH IsFine"
zv_expect "the Advanced menu's marks with Fine on" "$(advanced_items)" "0 1 1 0 0"
xdotool key Escape
zv_wait_for "the Advanced menu closed" bash -c "! \"$PROBE\" menu 0 9>&-"

# ---- Key: Ctrl-click marks the child only, a plain click every ancestor too
read -r kx ky kw kh < <(rect "Butt#2233") || zv_fail "no Key button"
xdotool mousemove $((kx + kw / 2)) $((ky + kh / 2))
zv_settle
xdotool keydown ctrl click 1 keyup ctrl
expect_undo "Set GeoHTrack Keys"
zv_saved_until "Ctrl+Key marks the child alone" "1 1 0 0 0.000000" save show 1
click "Butt#2233"
expect_undo "Remove GeoHTrack Keys"
wait_unlit "Butt#2233" "Key is out after removing the keys"
click "Butt#2233"
expect_undo "Set GeoHTrack Keys"
zv_saved_until "a plain Key click marks the root too" "1 1 1 0 0.000000" save show 1

# ---- a drag of the X spinner in "Locks" mode: one step
read -r bx by bw bh < <(rect "Boxer#2203") || zv_fail "no view-mode selector"
click_at $((bx + bw / 2)) $((by + bh / 2))
xdotool key Down Down Down Return
zv_wait_output "the view mode" "Locks" probe text Zentrovue "$ANY" "Boxer#2203"
# The panel's refresh after the mode change enables the locked channel's spinner.
zv_wait_output "the X spinner enabled" 1 probe enabled Zentrovue "$ANY" "Spinner#2214"
read -r sx sy sw sh < <(rect "Spinner#2214") || zv_fail "no X spinner"
xdotool mousemove $((sx + sw / 2)) $((sy + sh / 2))
zv_settle
# The selector's tip, up while the pointer rested on the selector, lies over
# the spinner until its next look at the pointer (100 ms, later on a loaded
# machine): a press before that goes to the tip.
zv_wait_output "the pointer on the X spinner" "Spinner#2214" probe pointed
xdotool mousedown 1
for step in 1 2 3 4 5 6; do xdotool mousemove_relative -- 4 0; zv_settle; done
xdotool mouseup 1
if ! zv_poll "$ZV_GUI_TIMEOUT" zv_output_is "Set key on geo X" newest_undo; then
  { echo "the X spinner drag made no step (newest step \"$ZV_OUT\", the spinner reads" \
      "\"$(probe text Zentrovue "$ANY" "Spinner#2214")\"); top-level windows, topmost first:"
    "$PROBE" zorder 9>&-; } >&2
  import -window root "$ROOT/build/geohpanel-failed-drag.png" 9>&- || true
  zv_fail "the X spinner drag made no step (screen kept in build/geohpanel-failed-drag.png)"
fi
echo "ok: the undo step \"Set key on geo X\""
save
read -r L K R D V < <(show 1) || zv_fail "cannot read the scene"
python3 -c "import sys; sys.exit(0 if float('$V') > 0 else 1)" || zv_fail "the drag left X at $V"
echo "ok: the drag moved X to $V in one step"

# ---- the same drag cancelled with Escape before the release: no step, the
# child's channels, keys and locks in the saved scene as they were (the
# file itself carries its save time)
state() { for f in 0 1 5 9; do show $f; done; locks; }
save
BEFORE=$(state)
xdotool mousemove $((sx + sw / 2)) $((sy + sh / 2))
zv_settle
xdotool mousedown 1
for step in 1 2 3 4 5 6; do xdotool mousemove_relative -- 4 0; zv_settle; done
xdotool key Escape
zv_settle
xdotool mouseup 1
zv_settle
expect_undo "Set key on geo X"
save
zv_expect "a drag cancelled with Escape left the scene" "$(state)" "$BEFORE"

# ---- right clicks: on X the lock key at the frame goes, on Key the key frame
click "Butt#2207" 3
expect_undo "Delete locked key on joint"
zv_saved_until "a right click on X deletes the lock key at frame 1" 0 save bash -c "\"$TMP/zvgeohpanel\" show \"$TMP/geoh.zvj\" 1 | cut -d' ' -f1"
click "Butt#2233" 3
expect_undo "Clear GeoHTrack 'Key' frames"
zv_saved_until "a right click on Key clears the child's key frame" 0 save bash -c "\"$TMP/zvgeohpanel\" show \"$TMP/geoh.zvj\" 1 | cut -d' ' -f2"

# ---- the time bar marks the child's keys as triangles in colour 62: every
# frame with a channel key, a lock transition or a key frame. Frame 0 holds
# the scene's "free" transitions, frame 1 the channel keys of Key, so both
# stay marked with the key frame cleared; frame f's columns are
# x(f)..x(f + 1) - 1, x(f) = round(f * W / FRAMES).
zv_command IDM_VIEW_RESETTIME
read -r TX TY TW TH < <(probe child Zentrovue "$ANY" TimeBar) || zv_fail "no time bar"
OBJKEY=$(colour 62)
key_marks() {  # one digit per frame: 1 where the bar shows a key triangle
  local f m="" l r
  shot
  for ((f = 0; f < FRAMES; f++)); do
    l=$(((f * TW * 2 + FRAMES) / (2 * FRAMES))) r=$((((f + 1) * TW * 2 + FRAMES) / (2 * FRAMES)))
    if near "$(pixel $((TX + (l + r - 1) / 2)) $((TY + TH - 2)))" "$OBJKEY" 8; then m+=1; else m+=0; fi
  done
  echo "$m"
}
marks_are() { MARKS=$(key_marks); [ "$MARKS" = "$1" ]; }
marks_until() {  # WHAT DIGITS
  zv_poll "$ZV_GUI_TIMEOUT" marks_are "$2" || zv_fail "$1: the time bar's key marks read $MARKS, expected $2"
  convert "$TMP/screen.png" -crop "${TW}x$TH+$TX+$TY" "$ROOT/build/geohpanel-timebar.png" 9>&- || true
  echo "ok: $1 ($2)"
}
marks_until "frames 0 and 1 keep their marks with the key frame cleared" 1100000000

# ---- Shift and Ctrl right clicks on X: from the frame on, and all. Lock
# transitions at frames 1 (on), 4 (off) and 7 (on) give "0111000111";
# Shift at frame 1 takes all three ("0000000000", at the frame alone would
# leave "0000000111"; the frame-0 "free" transition stays); Ctrl at frame 7
# takes every transition, frame 0's too, and a channel with no transition
# reads locked: "1111111111" (from there on, or at the frame alone, would
# leave "0111000000").
frame_shown() { probe text Zentrovue "$ANY" "REdit#1067"; }
step_frames() {  # +1|-1 COUNT: real clicks on > or <, each frame shown
  local id=1063 f i
  [ "$1" -gt 0 ] || id=1060
  for ((i = 0; i < $2; i++)); do
    f=$(frame_shown) || zv_fail "no frame field"
    click "Butt#$id"
    zv_wait_output "frame $((f + $1)) shown" $((f + $1)) frame_shown
  done
}
three_transitions() {  # from frame 1, ends at frame 7
  zv_saved_until "no lock on channel 0 before the transitions" "0 0000000000 Child" save locks
  click "Butt#2207"
  expect_undo "Set GeoHTrack joint locked"
  step_frames 1 3
  wait_lit "Butt#2207" "X is lit at frame 4, locked from frame 1"
  click "Butt#2207"
  wait_unlit "Butt#2207" "X is out at frame 4"
  step_frames 1 3
  click "Butt#2207"
  wait_lit "Butt#2207" "X is lit at frame 7"
  zv_saved_until "lock transitions at frames 1, 4 and 7" "0 0111000111 Child" save locks
}
three_transitions
marks_until "the lock transitions at frames 4 and 7 are marked" 1100100100
step_frames -1 6
xdotool keydown shift
click "Butt#2207" 3
xdotool keyup shift
expect_undo "Truncate locked keys on joint"
zv_saved_until "Shift right click at frame 1 takes the transitions from there on" "0 0000000000 Child" save locks
marks_until "the marks of frames 4 and 7 go with their transitions" 1100000000
three_transitions
xdotool keydown ctrl
click "Butt#2207" 3
xdotool keyup ctrl
expect_undo "Delete all locked keys on joint"
zv_saved_until "Ctrl right click at frame 7 takes every transition" "0 1111111111 Child" save locks
step_frames -1 6

# ---- Done locks the subtree
click "Butt#2198"
expect_undo "Set GeoHTrack done"
zv_saved_until "Done locks the grandchild" "1" save bash -c "\"$TMP/zvgeohpanel\" show \"$TMP/geoh.zvj\" 1 | cut -d' ' -f4"
shot
crop_panel "$ROOT/build/geohpanel-done.png"

# ---- a real click on a bone makes its object current: the arm's, then the
# hand's; two undo steps give the child back
bone_click() {  # OBJ
  local bx by
  read -r bx by < <(/usr/bin/python3 "$REF" bonepoint "$px" "$py" "$pw" "$ph" "$GL" "$TMP/points.txt" "$1" 9>&-) ||
    zv_fail "no bone point of $1"
  click_at "$bx" "$by"
  keep click
  zv_saved_until "a click on $1's bone at $bx,$by makes it current" "$1" save current
}
bone_click Arm
bone_click Hand
zv_command IDM_EDIT_UNDO
zv_command IDM_EDIT_UNDO
zv_saved_until "two undo steps make the child current again" Child save current

# ---- the three toolbar buttons show their movable toolbar over the
# perspective view (its pixels change there), a second click hides it
changed_in() {  # BEFORE.ppm L T R B: the share of changed pixels, in per cent
  /usr/bin/python3 "$REF" changed "$TMP/screen.ppm" "$1" "$px" "$py" "${@:2}" 9>&-
}
for bar in "2226 GeoHTrack" "2223 Pinning" "2245 Smudge-Relax"; do
  read -r id name <<<"$bar"
  read -r vis l t r b < <(bar_state "$name") || zv_fail "no toolbar $name in the view"
  [ "$vis" = 0 ] || zv_fail "the $name toolbar shows before its button"
  shot
  cp "$TMP/screen.ppm" "$TMP/before.ppm"
  click "Butt#$id"
  zv_wait_output "the $name toolbar shown" 1 bar_visible "$name"
  read -r vis l t r b < <(bar_state "$name")
  drawn() { shot; [ "$(changed_in "$TMP/before.ppm" "$l" "$t" "$r" "$b")" -ge 20 ]; }
  zv_poll "$ZV_GUI_TIMEOUT" drawn || zv_fail "the $name toolbar is not drawn at $l,$t-$r,$b"
  convert "$TMP/screen.png" -crop "${pw}x${ph}+$px+$py" "$ROOT/build/geohpanel-bar-$name.png" 9>&- || true
  echo "ok: $name shown at $l,$t-$r,$b ($(changed_in "$TMP/before.ppm" "$l" "$t" "$r" "$b") % of its pixels changed)"
  click "Butt#$id"
  zv_wait_output "the $name toolbar hidden" 0 bar_visible "$name"
done

# ---- Vtx Maps: the dialog with the object's name; Cancel leaves no step
zv_wait_output "Vtx Maps enabled" 1 probe enabled Zentrovue "$ANY" "Butt#2221"
click "Butt#2221"
# The first change after the undo steps asks whether undo branches.
Q=$(dlg box Zentrovue "$ZV_GUI_TIMEOUT" no) || { shot; keep vtxmaps; zv_fail "no undo-branching question"; }
case "$Q" in "Enable branching undo"*) echo "ok: the undo-branching question, answered No" ;; *) zv_fail "an unexpected box: $Q" ;; esac
MAP="Vertex Weight Map Control (Child)"
dlg wait "$MAP" "$ZV_GUI_TIMEOUT" || { shot; keep vtxmaps; zv_fail "no \"$MAP\" after Vtx Maps"; }
zv_wait_output "the map file text" "(none)" dlg text "$MAP" 2227
dlg press "$MAP" 2
dlg gone "$MAP" "$ZV_GUI_TIMEOUT" || zv_fail "Cancel does not close the dialog"
expect_undo "Set GeoHTrack done"
zv_gui_close_unsaved
echo "geohpanel: the panel from the Window menu, the driven mesh's colours at the projected vertices, bone edges and clicks, a held still airbrush, the isolated layer's weight ramp, the X lock, Backwards, the Advanced menu's marks, Ctrl+Key on the child alone and Key on its ancestors, a spinner drag as one step and a cancelled one, right clicks on X and Key, Shift and Ctrl right clicks on X, Done locking the subtree, the three toolbar buttons, the vertex weight map dialog with Cancel"
