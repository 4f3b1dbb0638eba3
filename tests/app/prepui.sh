#!/usr/bin/env bash
# The Image Preprocessor window in the program under its own Xvfb and Wine
# prefix, with real input, on a generated shot: File > New on a 10-frame
# 640 x 360 PNG sequence of four coloured quadrants (red, lime / blue, white).
#   Menu command 40147 (now live) opens the modal window. The preview shows the
#   pipeline's frame fitted as computed from the preview's size and the shot's
#   aspect: the quadrants' colours at their computed centres within 2 levels,
#   the region-of-interest handle (colour 85) at the image's bottom-right
#   corner and the centre mark at the image centre. OK without edits leaves
#   one step "Image Preprocessor". A real drag of the ROI handle and a real
#   drag of a checkline made with "Add", then Cancel, leave the saved scene as
#   it was; the same drags and OK store the ROI half size 1 - d / (2 max(w, h))
#   for a drag of d pixels and the checkline's ends at their view positions.
#   The page and the plane button chosen come back at the next opening.
#   Filtering page: a real drag of the Blur spinner leaves one key (undone by
#   the window's Undo button in one step) and changes the preview at the
#   red/lime border; a right-click on the keyed spinner deletes the key.
#   Every page shows on the generated shot (screenshots); a click on the Output
#   page's Resample box turns the stabiliser's resampling on, and its Save
#   Sequence button opens the sequence writer over the window (closed again).
#   On a seeded scene (two trackers, a stabiliser with a reference track): the
#   trackers drawn at their computed pixels, a real lasso selecting one, a real drag of the stabiliser's
#   point of interest keying the motion, its cross at the computed pixel
#   afterwards, a right-click during a real ROI drag leaving the ROI's bits as
#   they were, and a real drag of the Adjust page's Delta U keying the motion.
#   An edit and Cancel on the saved scene: closing asks no save question.
#   Screenshots: build/prepui-*.png. Leaves no process behind.
#   tests/app/prepui.sh     (ZV_PREPUI_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-prepui
zv_gui_need prepui "$PROGRAM" "$PROBE" "$DLG" "$ENGINE/engine/libzvengine.so" xdotool convert import python3
zv_gui_on_exit() {
  [ -f "$TMP/screen.png" ] && cp "$TMP/screen.png" "$ROOT/build/prepui-last.png" 2>/dev/null || true
  cp "$TMP/program.log" "$ROOT/build/prepui-program.log" 2>/dev/null || true
}
zv_gui_begin prepui "$PREFIX" "${ZV_PREPUI_DISPLAYS:-:631 :632 :633 :634}"
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_MENU_DUMP=$TMP/menu.txt
ANY="*"
W=640 H=360 FRAMES=10
WIN="Image Preprocessor"
SAVEDLG="Save Processed Image Sequence"

probe() { "$PROBE" "$@" 9>&-; }
dlg() { "$DLG" "$@" 9>&-; }
tool() { "$TMP/zvprepui" "$@" 9>&-; }

zv_engine_tool zvprefs
zv_engine_tool zvprepui
mkdir -p "$ZENTROVUE_USER_FOLDER" "$TMP/plates"
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 9>&- || zv_fail "cannot turn auto-save off"
convert \( -size 320x180 xc:red xc:lime +append \) \( -size 320x180 xc:blue xc:white +append \) -append \
  -depth 8 "PNG24:$TMP/quad.png" 9>&- || zv_fail "cannot make the plate"
for ((f = 1; f <= FRAMES; f++)); do cp "$TMP/quad.png" "$TMP/plates/quad.$(printf %04d $f).png"; done
SCENE=$TMP/base.zvj
zv_program_open "*"
zv_new_scene_on "$TMP/plates/quad.0001.png" $FRAMES "$SCENE"

# ---- helpers
rect() { probe child "#32770" "$WIN" "$1"; }  # CHILD -> x y w h
click_at() {  # x y [button]
  xdotool mousemove "$1" "$2"
  xdotool click "${3:-1}"
}
click() {  # CHILD [button]
  local x y w h
  read -r x y w h < <(rect "$1") || zv_fail "no control $1 in the window"
  click_at $((x + w / 2)) $((y + h / 2)) "${2:-1}"
  settle
}
settle() { zv_settle "#32770" "$WIN"; }
drag() {  # X0 Y0 X1 Y1 STEPS: a left drag in small real moves
  local i
  xdotool mousemove "$1" "$2"
  settle
  xdotool mousedown 1
  settle
  for ((i = 1; i <= $5; i++)); do
    xdotool mousemove $(($1 + ($3 - $1) * i / $5)) $(($2 + ($4 - $2) * i / $5))
    settle
  done
  xdotool mouseup 1
  settle
}
newest_undo() {
  rm -f "$ZENTROVUE_MENU_DUMP"
  probe initmenu Zentrovue "$ANY" >/dev/null || return 1
  grep -m1 -o 'Undo [^	|]*' "$ZENTROVUE_MENU_DUMP" | head -1 | sed 's/^Undo //'
}
expect_undo() { zv_wait_output "the undo step \"$1\"" "$1" newest_undo; }
save() {
  local stamp
  zv_wait_tick "$SCENE"
  stamp=$(zv_stamp "$SCENE")
  zv_command IDM_FILE_SAVE
  zv_wait_changed "$SCENE" "$stamp" "the save of $(basename "$SCENE")"
  tool dump "$SCENE" >"$TMP/values.txt" || zv_fail "cannot read the saved scene"
}
value() { awk -v k="$1" '$1 == k { $1 = ""; sub(/^ /, ""); print; exit }' "$TMP/values.txt"; }
shot() { import -window root "$TMP/screen.png" 9>&- && convert "$TMP/screen.png" -depth 8 "$TMP/screen.ppm" 9>&-; }
pixel() { convert "$TMP/screen.ppm" -format "%[hex:p{$1,$2}]" info: | cut -c1-6; }
near() { zv_rgb_near "$1" "$2" "${3:-2}"; }  # RRGGBB RRGGBB [tolerance]
keep() {  # NAME
  local l t r b
  read -r l t r b < <(dlg rect "$WIN") || return 0
  convert "$TMP/screen.png" -crop "$((r - l))x$((b - t))+$l+$t" "$ROOT/build/prepui-$1.png" 9>&- || true
}
open_window() {
  zv_command IDM_SHOT_IMGPREP
  dlg wait "$WIN" "$ZV_GUI_TIMEOUT" >/dev/null || { shot; zv_fail "no \"$WIN\" from 40147"; }
  zv_wait_for "the preview" zv_quiet rect "PrepView#1356"
  settle
  read -r VX VY VW VH < <(rect "PrepView#1356")
  # The fitted image: c = round(w / aspect); full height when h < c, else full width.
  read -r IW IH < <(python3 -c "import sys; w, h = int(sys.argv[1]), int(sys.argv[2]); a = $W / $H; c = round(w / a)
print(*((round(h * w / c), h) if h < c else (w, c)))" "$VW" "$VH")
}
# A real click on the tab of page P, found by stepping along the strip until
# the page's control MARK shows (the tabs are as wide as their texts).
PAGE_MARKS=("Boxer#1397" "Spinner#1424" "Spinner#1382" "Spinner#1358" "Boxer#1516" "Spinner#1551" "Spinner#1402"
  "Spinner#1528" "Chekr#1531" "Spinner#1374")
TAB_AT=0  # where the last tab was found: the next page's tab lies further right
goto_page() {  # P
  local tx ty tw th x mark=${PAGE_MARKS[$1]}
  zv_quiet rect "$mark" && return 0
  read -r tx ty tw th < <(rect "Tabber#1515") || zv_fail "no tab strip"
  for ((x = tx + 3 + TAB_AT; x < tx + tw; x += 6)); do
    click_at "$x" $((ty + th / 2))
    settle
    zv_quiet rect "$mark" && { TAB_AT=$((x - tx - 3)); return 0; }
  done
  zv_fail "no tab shows page $1"
}
press() {  # CHILD: a real click on a button that closes the window
  local x y w h
  read -r x y w h < <(rect "$1") || zv_fail "no control $1 in the window"
  click_at $((x + w / 2)) $((y + h / 2))
}
ok_window() { press "Butt#1"; dlg gone "$WIN" "$ZV_GUI_TIMEOUT" || zv_fail "OK left the window open"; zv_settle; }
cancel_window() { press "Butt#2"; dlg gone "$WIN" "$ZV_GUI_TIMEOUT" || zv_fail "Cancel left the window open"; zv_settle; }
# The view pixel of image point (X, Y) in -1..1, as the preview maps it.
vx() { python3 -c "import sys; print(round(($IW - 1) * (float(sys.argv[1]) * 0.5 + 0.5)))" "$1"; }
vy() { python3 -c "import sys; print(round(($IH - 1) * (float(sys.argv[1]) * 0.5 + 0.5)))" "$1"; }

C85=$(tool colour 85)

# ---- opened from the menu; the preview is the pipeline's frame fitted as computed
open_window
shot
keep open
echo "ok: the window opens from 40147 with a ${VW}x$VH preview, the image ${IW}x$IH"
for q in "-0.5 -0.5 FF0000" "0.5 -0.5 00FF00" "-0.5 0.5 0000FF" "0.5 0.5 FFFFFF"; do
  read -r qx qy want <<<"$q"
  got=$(pixel $((VX + $(vx "$qx"))) $((VY + $(vy "$qy"))))
  near "$got" "$want" 2 || zv_fail "the preview at image point ($qx, $qy) is $got, not $want"
done
echo "ok: the quadrants' colours at their computed pixels within 2 levels"
got=$(pixel $((VX + IW - 3)) $((VY + IH - 3)))
near "$got" "$C85" 3 || zv_fail "the ROI handle at the image's corner is $got, not colour 85 ($C85)"
got=$(pixel $((VX + $(vx 0) + 5)) $((VY + $(vy 0))))
near "$got" "$C85" 3 || zv_fail "the centre mark is $got, not colour 85 ($C85)"
echo "ok: the ROI handle and the centre mark at their computed pixels"

# ---- OK with no edits: one step "Image Preprocessor"
ok_window
expect_undo "Image Preprocessor"
# The scene as saved now holds the window's stored view state too.
save
BASE=$(cat "$TMP/values.txt")
cp "$SCENE" "$TMP/saved-before.zvj"

# ---- the ROI handle and a new checkline dragged, then Cancel: the scene as it was
open_window
HX=$((VX + IW - 1)) HY=$((VY + IH - 1))
drag "$HX" "$HY" $((HX - 40)) "$HY" 8
click "Butt#1892"
AX=$((VX + IW / 4)) AY=$((VY + IH / 4)) BX=$((VX + IW / 2)) BY=$((VY + 3 * IH / 4))
drag "$AX" "$AY" "$BX" "$BY" 8
shot
keep dragged
click "Butt#1892"
cancel_window
save
[ "$(cat "$TMP/values.txt")" = "$BASE" ] || zv_fail "Cancel left changes: $(diff <(echo "$BASE") "$TMP/values.txt" | head -5)"
# The scene stream inside the gzip file, but the time every save stamps.
python3 -c "import gzip, re, sys
t = rb'\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d \(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dGMT\)'
a, b = (re.sub(t, b'', gzip.open(f).read()) for f in sys.argv[1:])
sys.exit(0 if a == b else 1)" "$SCENE" "$TMP/saved-before.zvj" || {
  cp "$SCENE" "$ROOT/build/prepui-after-cancel.zvj"; cp "$TMP/saved-before.zvj" "$ROOT/build/prepui-before.zvj"
  zv_fail "the scene saved after Cancel differs in bytes (build/prepui-before.zvj, build/prepui-after-cancel.zvj)"
}
echo "ok: the saved scene's bytes (but the save time) are identical after Cancel"
echo "ok: Cancel after the ROI and checkline drags leaves the scene as it was"

# ---- the same drags, then OK: the ROI and the checkline stored as computed
open_window
HX=$((VX + IW - 1)) HY=$((VY + IH - 1))
drag "$HX" "$HY" $((HX - 40)) "$HY" 8
click "Butt#1892"
drag "$AX" "$AY" "$BX" "$BY" 8
click "Butt#1892"
# The new checkline's handles where it was drawn: the end selected (colour 9),
# the start not (colour 43).
shot
near "$(pixel "$BX" "$BY")" "$(tool colour 9)" 3 || zv_fail "the selected end handle is $(pixel "$BX" "$BY")"
near "$(pixel "$AX" "$AY")" "$(tool colour 43)" 3 || zv_fail "the start handle is $(pixel "$AX" "$AY")"
echo "ok: the checkline's handles at the dragged pixels"
ok_window
expect_undo "Image Preprocessor"
save
read -r rx ry rw rh <<<"$(value roi)"
python3 -c "import sys; w, h = $VW, $VH; want = 1 - 40 / (2 * max(w, h)); got = float(sys.argv[1])
sys.exit(0 if abs(got - want) < 1e-4 else 1)" "$rw" || zv_fail "the ROI half width is $rw after a 40-pixel drag"
zv_expect "the ROI's other values" "$rx $ry $rh" "0.000000 0.000000 1.000000"
read -r x0 y0 x1 y1 <<<"$(value ckl)"
python3 -c "import sys; iw, ih = $IW, $IH
want = [(${AX} - $VX) / (iw - 1) * 2 - 1, (${AY} - $VY) / (ih - 1) * 2 - 1, (${BX} - $VX) / (iw - 1) * 2 - 1, (${BY} - $VY) / (ih - 1) * 2 - 1]
got = [float(v) for v in sys.argv[1:]]
sys.exit(0 if all(abs(a - b) < 1e-6 for a, b in zip(got, want)) else 1)" "$x0" "$y0" "$x1" "$y1" ||
  zv_fail "the checkline is stored at $x0 $y0 $x1 $y1"
echo "ok: OK stores the dragged ROI (half width $rw) and the checkline at its view positions"

# ---- stored view state: the Filtering page and the Padded plane come back
open_window
goto_page 1
click "Butt#1562"
zv_expect "the plane button" "$(probe text "#32770" "$WIN" "Butt#1562")" Padded
ok_window
open_window
zv_quiet rect "Spinner#1424" || zv_fail "the Filtering page did not come back"
zv_expect "the plane button at the next opening" "$(probe text "#32770" "$WIN" "Butt#1562")" Padded
click "Butt#1562"
echo "ok: the page and the plane come back at the next opening"

# ---- the Blur spinner dragged: one key, the preview blurred at the red/lime border
BORDER_X=$((VX + $(vx 0) - 2)) BORDER_Y=$((VY + $(vy -0.5)))
shot
before=$(pixel "$BORDER_X" "$BORDER_Y")
read -r sx sy sw sh < <(rect "Spinner#1424")
drag $((sx + sw / 2)) $((sy + sh / 2)) $((sx + sw / 2 + 60)) $((sy + sh / 2)) 12
zv_wait_until "$ZV_GUI_TIMEOUT" "the preview to change at the border" \
  bash -c 'import -window root "$0/s.png" 2>/dev/null && [ "$(convert "$0/s.png" -format "%[hex:p{$1,$2}]" info: | cut -c1-6)" != "$3" ]' \
  "$TMP" "$BORDER_X" "$BORDER_Y" "$before" 9>&- || zv_fail "the preview did not change at the border"
shot
keep blurred
echo "ok: the preview changed at the border after the Blur drag ($before -> $(pixel "$BORDER_X" "$BORDER_Y"))"
click "Butt#1406"
shot
zv_expect "the border after the window's Undo" "$(pixel "$BORDER_X" "$BORDER_Y")" "$before"
click "Butt#1407"
# A right-click on the keyed spinner deletes the key.
click "Spinner#1424" 3
ok_window
save
zv_expect "no blur key after the right-click" "$(value blur)" "0.000000 0"
echo "ok: the Blur drag is one step, and the right-click deleted its key"

# ---- every page on the generated shot
open_window
TAB_AT=0
for p in 0 1 2 3 4 5 6 7 8 9; do
  goto_page "$p"
  # The Output page's Resample box, clicked: the stabiliser resamples.
  [ "$p" = 8 ] && click "Chekr#1531"
  # Its "Save Sequence" opens the sequence writer over the window; after Close
  # the window still takes real clicks (the tabs that follow, then OK).
  if [ "$p" = 8 ]; then
    click "Butt#1547"
    dlg wait "$SAVEDLG" "$ZV_GUI_TIMEOUT" >/dev/null || { shot; zv_fail "no \"$SAVEDLG\" from Save Sequence"; }
    shot
    convert "$TMP/screen.png" "$ROOT/build/prepui-saveseq.png" 9>&- || true
    dlg press "$SAVEDLG" 2 >/dev/null || zv_fail "cannot close \"$SAVEDLG\""
    dlg gone "$SAVEDLG" "$ZV_GUI_TIMEOUT" >/dev/null || zv_fail "\"$SAVEDLG\" stayed up"
    settle
    echo "ok: Save Sequence opened the sequence writer for the shot"
  fi
  shot
  keep "page$p"
done
ok_window
save
python3 -c "import sys; sys.exit(0 if int(sys.argv[1]) & 0x80 else 1)" "$(value mode)" ||
  zv_fail "Resample clicked left the mode word at $(value mode)"
echo "ok: the pages show, and a click on Resample turns resampling on"

# ---- a seeded scene: two trackers, a stabiliser with a reference track, an ROI
tool seed "$SCENE" "$TMP/seeded.zvj" || zv_fail "cannot seed the scene"
SCENE=$TMP/seeded.zvj
zv_command IDM_FILE_OPEN
zv_filename_answering "Select Scene or Image File" "$(zv_dos "$SCENE")"
zv_probe_again find Zentrovue "seeded*" "$ZV_GUI_TIMEOUT" >/dev/null || zv_fail "the seeded scene did not open"
zv_settle
tool dump "$SCENE" >"$TMP/values.txt" || zv_fail "cannot read the seeded scene"
SEEDED_ROI=$(value roibits)
# Pixels as the preview rounds them: half away from zero.
px() { python3 -c "import math, sys; n, v = int(sys.argv[1]), float(sys.argv[2]); print(math.floor((n - 1) * (v * 0.5 + 0.5) + 0.5))" "$@"; }
arms() {  # X Y REACH RRGGBB WHAT: the four arms of a cross at REACH pixels
  local d dx dy got
  for d in "$3 0" "-$3 0" "0 $3" "0 -$3"; do
    read -r dx dy <<<"$d"
    got=$(pixel $(($1 + dx)) $(($2 + dy)))
    near "$got" "$4" 3 || zv_fail "$5 at ($1, $2) is $got at offset ($dx, $dy), not $4"
  done
}
open_window
shot
keep trackers
# No motion yet: the Padded plane is the Final one, so a tracker's pixel is its position's.
arms $((VX + $(px "$IW" -0.5))) $((VY + $(px "$IH" 0.25))) 3 "$(tool colour 9)" "the selected tracker"
arms $((VX + $(px "$IW" 0.6))) $((VY + $(px "$IH" -0.4))) 3 "$(tool colour 10)" "the unselected tracker"
echo "ok: the trackers drawn at their computed pixels (pens 9 and 10)"
# A real lasso round the unselected tracker selects it alone.
T2X=$((VX + $(px "$IW" 0.6))) T2Y=$((VY + $(px "$IH" -0.4)))
xdotool mousemove $((T2X - 20)) $((T2Y - 20))
settle
xdotool mousedown 1
settle
for c in "20 -20" "20 20" "-20 20" "-20 -12"; do
  read -r dx dy <<<"$c"
  xdotool mousemove $((T2X + dx)) $((T2Y + dy))
  settle
done
shot
keep lasso
xdotool mouseup 1
settle
shot
arms "$T2X" "$T2Y" 3 "$(tool colour 9)" "the lassoed tracker"
arms $((VX + $(px "$IW" -0.5))) $((VY + $(px "$IH" 0.25))) 3 "$(tool colour 10)" "the tracker left outside the lasso"
echo "ok: a real lasso selects the tracker inside it alone"

# The point of interest sits at the centre, under the centre mark: a real drag
# of 40 pixels to the right keys the motion at frame 0 to -40 * 0.5 / max(w, h)
# (the Final plane's offset is negated), one step inside the window.
CX=$((VX + $(px "$IW" 0))) CY=$((VY + $(px "$IH" 0)))
drag "$CX" "$CY" $((CX + 40)) "$CY" 8
ok_window
expect_undo "Image Preprocessor"
save
read -r mu mv <<<"$(value motion)"
python3 -c "import sys; want = -40 * 0.5 / max($VW, $VH); u, v = float(sys.argv[1]), float(sys.argv[2])
sys.exit(0 if abs(u - want) < 1e-9 and v == 0 else 1)" "$mu" "$mv" ||
  zv_fail "the motion is $mu $mv after a 40-pixel drag of the point of interest"
echo "ok: a real drag of the point of interest keys the motion at $mu $mv"
read -r _ PX PY <<<"$(tool poi "$SCENE")"
open_window
shot
keep poi
# Its cross (pen 109, arms of 8 pixels, a ring of 5) where the stabiliser puts it.
arms $((VX + $(px "$IW" "$PX"))) $((VY + $(px "$IH" "$PY"))) 7 "$(tool colour 109)" "the point of interest"
echo "ok: the point of interest drawn at its computed pixel ($PX, $PY)"

# A right-click during a real drag of the ROI's corner: the ROI exactly as it was.
read -r _ rx ry rw rh <<<"$(grep '^roi ' "$TMP/values.txt")"
RX=$((VX + $(px "$IW" "$(python3 -c "print($rx + $rw)")"))) RY=$((VY + $(px "$IH" "$(python3 -c "print($ry + $rh)")")))
xdotool mousemove "$RX" "$RY"
settle
xdotool mousedown 1
settle
for i in 1 2 3 4 5 6; do
  xdotool mousemove $((RX - 5 * i)) $((RY - 3 * i))
  settle
done
xdotool click 3
settle
xdotool mouseup 1
settle
ok_window
save
zv_expect "the ROI after a right-click during its drag" "$(value roibits)" "$SEEDED_ROI"
echo "ok: a right-click during a real ROI drag restores the ROI exactly ($SEEDED_ROI)"

# The Adjust page: a real drag of Delta U keys the motion's first value and
# keeps the second.
read -r mu0 mv0 <<<"$(value motion)"
open_window
TAB_AT=0
goto_page 7
read -r sx sy sw sh < <(rect "Spinner#1528")
drag $((sx + sw / 2)) $((sy + sh / 2)) $((sx + sw / 2 + 30)) $((sy + sh / 2)) 6
shot
keep adjust
ok_window
save
read -r mu1 mv1 <<<"$(value motion)"
[ "$mu1" != "$mu0" ] || zv_fail "a drag of Delta U left the motion at $mu0 $mv0"
zv_expect "Delta V after a drag of Delta U" "$mv1" "$mv0"
echo "ok: a real drag of Delta U keys the motion ($mu0 -> $mu1), Delta V kept"

# ---- an edit in the window of a saved scene, then Cancel: closing asks nothing
open_window
HX=$((VX + IW - 1)) HY=$((VY + IH - 1))
drag "$HX" "$HY" $((HX - 30)) "$HY" 8
cancel_window
asked_or_ended() { zv_not_running "$PROGRAM_PID" || "$PROBE" find "#32770" Zentrovue 0 9>&- >/dev/null 2>&1; }
"$PROBE" close Zentrovue "$ANY" 9>&- || zv_fail "cannot close the main window"
zv_wait_until "$ZV_GUI_TIMEOUT" "the program to end or to ask" asked_or_ended
if ! zv_not_running "$PROGRAM_PID"; then
  shot
  keep asked
  zv_fail "closing asks to save the scene unchanged since its save and a cancelled window (build/prepui-asked.png)"
fi
zv_program_ends
echo "ok: after Cancel the saved scene closes without a save question"
echo "prepui: all checks passed"
