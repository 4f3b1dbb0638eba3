#!/usr/bin/env bash
# The colour-curve editor under its own Xvfb and Wine prefix, with real mouse
# input, in its stand-in preprocessor host on a scene whose shot is a grey
# ramp: the screenshot through the copy-back (background, reset Y diagonal,
# both range markers, the histogram fill under the edit channel); a click on
# the line adds a point, drags of it merge into one "Drag CP Y1" step and move
# the drawn curve, a still click changes nothing, a drag stops 8 px from the
# neighbour and clamps to the range; right clicks delete a point or only its
# key at the key frame, Shift+right all its keys, never the last point; a
# double click flips the corner flag; Ctrl+middle drags move the frame; the
# context menu's commands with their undo names; the input marker; edit
# channel, shown channels, histogram mode and kernel restored on reopening;
# each OpenGL set-up call refused: its box, and a view that draws nothing.
#   tests/app/kurves.sh     (ZV_KURVES_DISPLAY=:N picks the X display, default :163)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-kurves
zv_gui_need kurves "$PROGRAM" "$PROBE" "$DLG" "$MAINPROBE" "$ENGINE/engine/libzvengine.so" xdotool convert import
zv_gui_on_exit() {
  xdotool keyup shift ctrl 2>/dev/null
  import -window root "$ROOT/build/kurves-last.png" 2>/dev/null
  cp "$TMP/program.log" "$ROOT/build/kurves-program.log" 2>/dev/null
}
zv_gui_begin kurves "$PREFIX" "${ZV_KURVES_DISPLAY:-:163}"
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_TEST_DOORS=1
ANY="*"
probe() { "$PROBE" "$@" 9>&-; }

zv_engine_tool zvprefs
mkdir -p "$ZENTROVUE_USER_FOLDER" "$TMP/plates"
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 wrapcursor=0 9>&- || zv_fail "cannot set the preferences"
# A horizontal grey ramp: every 8-bit level in one column of 16 rows.
for f in 1 2 3 4 5 6 7 8 9 10; do
  convert -size 16x256 gradient:white-black -rotate 90 -depth 8 -type TrueColor "$TMP/plates/ramp.$(printf %04d $f).png" 9>&-
done
zv_program_open "*"
zv_new_scene_on "$TMP/plates/ramp.0001.png" 10 "$TMP/kurves.zvj"
"$MAINPROBE" kurves "$ANY" 9>&- || zv_fail "the editor's host did not open"
zv_settle ZvPrepHost
read -r VX VY VW VH < <(probe child ZvPrepHost "$ANY" Kurves) || zv_fail "no curve view"
echo "view ${VW}x$VH at $VX,$VY"
door() { zv_probe_again ask ZvPrepHost "$ANY" Kurves ZvKurvesState "$1"; }
state() {
  door 0 >/dev/null || zv_fail "no state"
  probe text ZvPrepHost "$ANY" -
}
zv_expect "the view has its OpenGL context" "$(door 4)" 1
undos() { state | sed -n 's/.* undo=\(.*\) Y=.*/\1/p'; }
undo0() { undos | cut -d'|' -f1; }
field() { state | tr ' ' '\n' | sed -n "s/^$1=//p"; }
# Plot geometry: left 20, right W - 20, top 10, bottom H - 20, range 0..1.
L=20 R=$((VW - 20)) T=10 B=$((VH - 20))
px() { awk -v v="$1" -v l=$L -v r=$R 'BEGIN { printf "%d", l + v * (r - l) + 0.5 }'; }
py() { awk -v v="$1" -v t=$T -v b=$B 'BEGIN { printf "%d", b - v * (b - t) + 0.5 }'; }
dx() { awk -v p="$1" -v l=$L -v r=$R 'BEGIN { printf "%.4f", (p - l) / (r - l) }'; }
dy() { awk -v p="$1" -v t=$T -v b=$B 'BEGIN { printf "%.4f", (b - p) / (b - t) }'; }
at() { xdotool mousemove $((VX + $1)) $((VY + $2)) 9>&-; }
drag() {  # x0 y0 x1 y1 (client pixels)
  at "$1" "$2"
  xdotool mousedown 1 9>&-
  at $((($1 + $3) / 2)) $((($2 + $4) / 2))
  at "$3" "$4"
  xdotool mouseup 1 9>&-
  zv_settle ZvPrepHost
}
click() { at "$1" "$2"; xdotool click "${3:-1}" 9>&-; zv_settle ZvPrepHost; }
menu() {  # item number (separators not counted)
  click $(((L + R) / 2)) $((T + 4)) 3
  local k
  for ((k = 0; k < $1; k++)); do xdotool key Down 9>&-; done
  xdotool key Return 9>&-
  zv_settle ZvPrepHost
}
shot() { at $((VW + 40)) 5; zv_settle ZvPrepHost; door 0 >/dev/null; import -window root "$TMP/$1.png" 9>&-; cp "$TMP/$1.png" "$ROOT/build/kurves-$1.png"; }
rgb() {  # image x y (client)
  convert "$TMP/$1.png" -format "%[fx:int(255*p{$((VX + $2)),$((VY + $3))}.r+0.5)],%[fx:int(255*p{$((VX + $2)),$((VY + $3))}.g+0.5)],%[fx:int(255*p{$((VX + $2)),$((VY + $3))}.b+0.5)]" info:
}
near() {  # what image x y r,g,b tolerance
  local got
  got=$(rgb "$2" "$3" "$4")
  awk -v g="$got" -v w="$5" -v t="$6" 'BEGIN { split(g, a, ","); split(w, b, ",");
    for (i = 1; i <= 3; i++) { d = a[i] - b[i]; if (d < 0) d = -d; if (d > t) exit 1 } }' ||
    zv_fail "$1: pixel $3,$4 is $got, wanted $5 (within $6)"
  echo "ok: $1 ($got at $3,$4)"
}
notnear() {
  local got
  got=$(rgb "$2" "$3" "$4")
  awk -v g="$got" -v w="$5" -v t="$6" 'BEGIN { split(g, a, ","); split(w, b, ",");
    for (i = 1; i <= 3; i++) { d = a[i] - b[i]; if (d < 0) d = -d; if (d > t) exit 0 } exit 1 }' ||
    zv_fail "$1: pixel $3,$4 is still $got"
  echo "ok: $1 ($got at $3,$4)"
}
point() { state | tr ' ' '\n' | sed -n "s/^$1=//p" | tr ';' '\n' | sed -n "$(($2 + 1))p"; }

# ---- the reset editor through the copy-back
shot reset
echo "state: $(state)"
BG=48,48,48 YC=200,200,200
near "background" reset $(((L + R) / 2)) 4 $BG 2
for v in 0.3 0.5 0.7; do near "reset Y on the diagonal at $v" reset "$(px $v)" "$(py $v)" $YC 12; done
near "input marker under (1, 0)" reset "$(px 1)" $(($(py 0) + 9)) 64,64,192 4
near "output marker left of (0, 1)" reset $(($(px 0) - 9)) "$(py 1)" 64,64,192 4
# The ramp fills every bin alike: the edit channel's histogram is filled up to the top.
HF=$(awk 'BEGIN { printf "%d,%d,%d", 0.25 * 200 + 0.75 * 48, 0.25 * 200 + 0.75 * 48, 0.25 * 200 + 0.75 * 48 }')
near "histogram fill under Y" reset "$(px 0.6)" "$(py 0.3)" "$HF" 6
U1=$(undo0)

# ---- a click on the line adds point 1; drags of it merge
click "$(px 0.5)" "$(py 0.5)"
zv_expect "a click on the line adds a point" "$(undo0)" "Add control point"
zv_expect "Y is enabled by the first edit" "$(field ena)" 1
P1=$(point Y 1)
echo "point 1: $P1"
drag "$(px 0.5)" "$(py 0.5)" "$(px 0.5)" "$(py 0.85)"
zv_expect "the drag's step" "$(undos)" "Drag CP Y1|Add control point"
zv_expect "point 1 after the drag" "$(point Y 1)" "$(dx "$(px 0.5)"),$(dy "$(py 0.85)"),1,0"
shot dragged
near "the curve passes the dragged point" dragged "$(px 0.5)" "$(py 0.85)" $YC 12
notnear "the old diagonal is left" dragged "$(px 0.5)" "$(py 0.5)" $YC 30
drag "$(px 0.5)" "$(py 0.85)" "$(px 0.4)" "$(py 0.8)"
zv_expect "a second drag merges" "$(undos)" "Drag CP Y1|Add control point"
BEFORE=$(state)
click "$(px 0.4)" "$(py 0.8)"
zv_expect "a still click leaves history and points" "$(state)" "$BEFORE"
# Point 2 beyond the plot's bottom right: clamped to (1, 0). (Pressing
# elsewhere first keeps the next press on point 1 from being a double click.)
drag "$(px 1)" "$(py 1)" $((VW + 8)) $((VH + 8))
zv_expect "clamped to the range" "$(point Y 2)" "1.0000,0.0000,1,0"
zv_expect "a new step for point 2" "$(undo0)" "Drag CP Y2"
# Point 1 towards point 0: it stops 8 px right of it.
drag "$(px 0.4)" "$(py 0.8)" 2 "$(py 0.8)"
zv_expect "stopped 8 px from point 0" "$(point Y 1 | cut -d, -f1)" "$(dx $((L + 8)))"
drag $((L + 8)) "$(py 0.8)" "$(px 0.5)" "$(py 0.8)"

# ---- right clicks
click "$(px 1)" "$(py 0)" 3
zv_expect "a point keyed once at frame 0 goes" "$(undo0)" "Delete curve control point"
zv_expect "two points left" "$(point Y 2)" ""
# Ctrl+middle drag scrubs the host's frame.
at $(((L + R) / 2)) $((T + 4))
xdotool keydown ctrl mousedown 2 9>&-
for s in 40 80 120 160 200; do at $(((L + R) / 2 + s)) $((T + 4)); done
xdotool mouseup 2 keyup ctrl 9>&-
zv_settle ZvPrepHost
FRAME=$(door 5)
echo "frame after Ctrl+middle drag: $FRAME"
[ "$FRAME" -gt 0 ] || zv_fail "Ctrl+middle drag left the frame at $FRAME"
door 2 >/dev/null  # Key on: keys at the current frame
drag "$(px 0.5)" "$(py 0.8)" "$(px 0.5)" "$(py 0.6)"
zv_expect "a second key at the frame" "$(point Y 1 | cut -d, -f3)" 2
click "$(px 0.5)" "$(py 0.6)" 3
zv_expect "right click removes the frame's key" "$(undo0)" "Remove CP key on frame"
zv_expect "one key left" "$(point Y 1 | cut -d, -f3)" 1
drag "$(px 0.5)" "$(py 0.8)" "$(px 0.5)" "$(py 0.6)"
at "$(px 0.5)" "$(py 0.6)"
xdotool keydown shift click 3 keyup shift 9>&-
zv_settle ZvPrepHost
zv_expect "Shift+right click deletes the point" "$(undo0)" "Delete curve control point"
zv_expect "one point left" "$(point Y 1)" ""
# The last point stays (a channel without points turns the image black).
BEFORE=$(state)
click "$(px 0)" "$(py 0)" 3
zv_expect "the last point is kept" "$(state)" "$BEFORE"
door 3 >/dev/null
# A double click flips the corner flag.
at "$(px 0)" "$(py 0)"
xdotool click --repeat 2 --delay 80 1 9>&-
zv_settle ZvPrepHost
zv_expect "double click" "$(undo0)" "Change CP corner type"
zv_expect "corner flag" "$(point Y 0 | cut -d, -f4)" 1

# ---- the context menu
menu 1
zv_expect "Reset curve" "$(undo0)" "Reset channel"
zv_expect "Y reset" "$(point Y 0),$(point Y 1)" "0.0000,0.0000,1,0,1.0000,1.0000,1,0"
menu 6
zv_expect "Copy Y to RGB" "$(undo0)" "Copy Y to RGB"
zv_expect "Copy Y to RGB: enables, shown, edit" "$(field ena) $(field shown) $(field edit)" "14 14 1"
menu 21
zv_expect "High filtering" "$(field kernel)" 9
menu 17
zv_expect "Enable saturation off" "$(field clip)" 0
zv_expect "filtering is not an undo step" "$(undo0)" "Copy Y to RGB"
menu 15
zv_expect "Undo from the menu" "$(undo0)" "Reset channel"
menu 16
zv_expect "Redo from the menu" "$(undo0)" "Copy Y to RGB"
# A left click on nothing changes nothing (and brings the host back after the menu).
BEFORE=$(state)
click $(((L + R) / 2)) $((T + 4))
zv_expect "a click on nothing" "$(state)" "$BEFORE"

# ---- the input marker to input 0.5 doubles the input maximum
drag "$(px 1)" $(($(py 0) + 8)) "$(px 0.5)" $(($(py 0) + 8))
# The nearest pixel to input 0.5: the maximum becomes 1 / (its input value).
HALF=$(px 0.5)
zv_expect "input maximum" "$(field range | cut -d, -f1)" "$(awk -v p=$HALF -v l=$L -v r=$R 'BEGIN { printf "%.4f", (r - l) / (p - l) }')"
zv_expect "marker step" "$(undo0)" "Adjust kurve input range"
shot marker
near "the input marker at the new pixel of 1.0" marker "$(px 0.5)" $(($(py 0) + 9)) 64,64,192 4
echo "first undo entry before the edits: $U1"

# ---- the view settings: "H Out" and a right click on B's show button (edit
# channel B), on top of Copy Y to RGB's shown R, G, B and High filtering
button() {  # control id, mouse button
  local x y w h
  read -r x y w h < <(probe child ZvPrepHost "$ANY" "Butt#$1") || zv_fail "no button $1"
  xdotool mousemove $((x + w / 2)) $((y + h / 2)) click "$2" 9>&-
  zv_settle ZvPrepHost
}
button 2406 1
zv_expect "H Out" "$(field hist)" 2
button 2400 3
zv_expect "a right click on B's show button" "$(field edit) $(field shown)" "3 14"
settings() { echo "edit=$(field edit) shown=$(field shown) hist=$(field hist) kernel=$(field kernel)"; }
SETTINGS="edit=3 shown=14 hist=2 kernel=9"
zv_expect "the view settings before closing" "$(settings)" "$SETTINGS"

# Closing the host closes the editor; the curves stay in the scene, which is saved.
closehost() {
  probe close ZvPrepHost "$ANY" || zv_fail "cannot close the host"
  zv_settle
  ! probe child ZvPrepHost "$ANY" Kurves >/dev/null 2>&1 || zv_fail "the editor outlived its host"
}
closehost
echo "ok: the editor went with its host"
# Opened again, the editor has the four settings back; clipping (not among
# them) is on again, as in a new editor.
"$MAINPROBE" kurves "$ANY" 9>&- || zv_fail "the editor's host did not open again"
zv_settle ZvPrepHost
zv_expect "the view settings after reopening" "$(settings)" "$SETTINGS"
zv_expect "clipping after reopening" "$(field clip)" 1
shot reopened
closehost
zv_command IDM_FILE_SAVE
zv_settle
zv_gui_close_program

# ---- each OpenGL set-up call refused (a test door): its box, then a view
# that only shows its background through presses, a resize and closing
for CALL in ChoosePixelFormat SetPixelFormat wglCreateContext; do
  export ZENTROVUE_TEST_GL_FAIL=$CALL
  zv_program_open "*" "$TMP/kurves.zvj"
  "$MAINPROBE" kurves "$ANY" 9>&- &
  OPENER=$!
  BOX=$(probe dismiss "Zentrovue OpenGL Issue" "$ZV_GUI_TIMEOUT") || zv_fail "$CALL refused: no OpenGL box"
  wait "$OPENER" || true
  zv_expect "$CALL refused: the box's text" "$BOX" "$CALL failed"
  zv_settle ZvPrepHost
  read -r VX VY VW VH < <(probe child ZvPrepHost "$ANY" Kurves) || zv_fail "no curve view"
  zv_expect "$CALL refused: no OpenGL context" "$(door 4)" 0
  # The view settings came back from the saved scene's view cache too.
  zv_expect "$CALL refused: the view settings from the scene" "$(settings)" "$SETTINGS"
  click $((VW / 2)) $((VH / 2))
  probe resize ZvPrepHost "$ANY" 760 420 || zv_fail "cannot resize the host"
  zv_settle ZvPrepHost
  read -r VX VY VW VH < <(probe child ZvPrepHost "$ANY" Kurves) || zv_fail "no curve view"
  shot "nogl-$CALL"
  near "$CALL refused: plain background" "nogl-$CALL" $((VW / 2)) $((VH / 3)) $BG 2
  near "$CALL refused: no frame line" "nogl-$CALL" 19 $((VH / 2)) $BG 2
  closehost
  zv_settle
  zv_gui_close_program
done
unset ZENTROVUE_TEST_GL_FAIL
echo "kurves: all checks passed"
