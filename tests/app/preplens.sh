#!/usr/bin/env bash
# The Image Preprocessor's Lens and advanced lens pages in the program under
# its own Xvfb and Wine prefix, with real input, on a generated shot: File >
# New on a 4-frame 640 x 360 PNG sequence of a smooth gradient (red along x,
# green along y).
#   The Lens page shows the sensor text. Mouse-wheel steps on the lens-model
#   list walk through all twelve models: each step switches to that model's
#   advanced page, whose list shows the model and whose slots are labelled
#   with the model's parameter names (Classic: its five spinners). On the
#   Ana6 page a real click on "O's" shows parameters 18-22 in slots 0-4 and
#   hides slots 5-8 (checked on the screen: their rectangles show the page's
#   plain background); the next model (Ana6M) shows its group 1.
#   Back on Classic, a real drag of the Distortion spinner, then OK: the saved
#   scene holds the distortion; at the next opening the preview equals the
#   pipeline's processed frame (written by the native helper from the saved
#   scene) scaled as computed, within 3 levels at 24 points, and differs from
#   the raw frame where the undistortion moves the image.
#   A lens file opened through the Lens page's "Open" and the file dialog:
#   the preset list shows its file name and the nominal focal length and
#   back-plate width texts; after OK the scene holds its path. A right-click
#   on the Color page's "Kurves Corrector" closes the colour-curve panel.
#   Screenshots: build/preplens-*.png. Leaves no process behind.
#   tests/app/preplens.sh     (ZV_PREPLENS_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-preplens
zv_gui_need preplens "$PROGRAM" "$PROBE" "$DLG" "$ENGINE/engine/libzvengine.so" xdotool convert import python3
zv_gui_on_exit() {
  [ -f "$TMP/screen.png" ] && cp "$TMP/screen.png" "$ROOT/build/preplens-last.png" 2>/dev/null || true
  cp "$TMP/program.log" "$ROOT/build/preplens-program.log" 2>/dev/null || true
}
zv_gui_begin preplens "$PREFIX" "${ZV_PREPLENS_DISPLAYS:-:641 :642 :643 :644}"
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_MENU_DUMP=$TMP/menu.txt
ANY="*"
W=640 H=360 FRAMES=4
WIN="Image Preprocessor"

probe() { "$PROBE" "$@" 9>&-; }
dlg() { "$DLG" "$@" 9>&-; }
tool() { "$TMP/zvprepui" "$@" 9>&-; }

zv_engine_tool zvprefs
zv_engine_tool zvprepui
mkdir -p "$ZENTROVUE_USER_FOLDER" "$TMP/plates"
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 9>&- || zv_fail "cannot turn auto-save off"
python3 -c "import sys
w, h = $W, $H
rows = bytearray()
for y in range(h):
    for x in range(w):
        rows += bytes((round(x * 255 / (w - 1)), round(y * 255 / (h - 1)), 128))
open(sys.argv[1], 'wb').write(b'P6\n%d %d\n255\n' % (w, h) + rows)" "$TMP/grad.ppm" || zv_fail "cannot make the plate"
convert "$TMP/grad.ppm" -depth 8 "PNG24:$TMP/grad.png" 9>&- || zv_fail "cannot convert the plate"
for ((f = 1; f <= FRAMES; f++)); do cp "$TMP/grad.png" "$TMP/plates/grad.$(printf %04d $f).png"; done
# A lens file with a radial table and its nominal focal length and back-plate width.
LNI=$TMP/wide.lni
cat >"$LNI" <<'EOF'
<Lens title="Wide">
 <Info/>
 <FLEN>35</FLEN>
 <BPW>36</BPW>
 <DATA>
  <sample rin="0" rout="0"/>
  <sample rin="0.5" rout="0.49"/>
  <sample rin="1" rout="0.95"/>
  <sample rin="1.5" rout="1.36"/>
  <sample rin="2" rout="1.7"/>
 </DATA>
</Lens>
EOF
SCENE=$TMP/base.zvj
zv_program_open "*"
zv_new_scene_on "$TMP/plates/grad.0001.png" $FRAMES "$SCENE"

# ---- helpers
rect() { probe child "#32770" "$WIN" "$1"; }  # CHILD -> x y w h
text_of() { probe text "#32770" "$WIN" "$1"; }
click_at() {  # x y [button]
  xdotool mousemove "$1" "$2"
  xdotool click "${3:-1}"
}
settle() { zv_settle "#32770" "$WIN"; }
click() {  # CHILD [button]
  local x y w h
  read -r x y w h < <(rect "$1") || zv_fail "no control $1 in the window"
  click_at $((x + w / 2)) $((y + h / 2)) "${2:-1}"
  settle
}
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
keep() {  # NAME
  local l t r b
  read -r l t r b < <(dlg rect "$WIN") || return 0
  convert "$TMP/screen.png" -crop "$((r - l))x$((b - t))+$l+$t" +repage "$ROOT/build/preplens-$1.png" 9>&- || true
}
# True when the screen rectangle X Y W H holds one colour only.
plain() {
  python3 - "$TMP/screen.ppm" "$@" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
head, pos = [], 0
while len(head) < 4:
    while data[pos:pos + 1].isspace(): pos += 1
    if data[pos:pos + 1] == b'#':
        while data[pos:pos + 1] != b'\n': pos += 1
        continue
    end = pos
    while not data[end:end + 1].isspace(): end += 1
    head.append(data[pos:end]); pos = end
pos += 1
w = int(head[1])
x, y, rw, rh = (int(v) for v in sys.argv[2:6])
px = {data[pos + 3 * (w * yy + xx): pos + 3 * (w * yy + xx) + 3] for yy in range(y, y + rh) for xx in range(x, x + rw)}
sys.exit(0 if len(px) == 1 else 1)
PY
}
open_window() {
  zv_command IDM_SHOT_IMGPREP
  dlg wait "$WIN" "$ZV_GUI_TIMEOUT" >/dev/null || { shot; zv_fail "no \"$WIN\" from 40147"; }
  zv_wait_for "the preview" zv_quiet rect "PrepView#1356"
  settle
  read -r VX VY VW VH < <(rect "PrepView#1356")
  read -r IW IH < <(python3 -c "import sys; w, h = int(sys.argv[1]), int(sys.argv[2]); a = $W / $H; c = round(w / a)
print(*((round(h * w / c), h) if h < c else (w, c)))" "$VW" "$VH")
}
press() {  # CHILD: a real click on a button that closes the window
  local x y w h
  read -r x y w h < <(rect "$1") || zv_fail "no control $1 in the window"
  click_at $((x + w / 2)) $((y + h / 2))
}
ok_window() { press "Butt#1"; dlg gone "$WIN" "$ZV_GUI_TIMEOUT" || zv_fail "OK left the window open"; zv_settle; }
# A real click on a page's tab, found by stepping along the strip until the
# page's control MARK shows (the tabs are as wide as their texts).
goto_page() {  # MARK
  local tx ty tw th x
  zv_quiet rect "$1" && return 0
  read -r tx ty tw th < <(rect "Tabber#1515") || zv_fail "no tab strip"
  for ((x = tx + 3; x < tx + tw; x += 6)); do
    click_at "$x" $((ty + th / 2))
    settle
    zv_quiet rect "$1" && return 0
  done
  zv_fail "no tab shows the page of $1"
}
goto_lens_page() { goto_page "Spinner#1551"; }
newest_undo() {
  rm -f "$ZENTROVUE_MENU_DUMP"
  probe initmenu Zentrovue "$ANY" >/dev/null || return 1
  grep -m1 -o 'Undo [^	|]*' "$ZENTROVUE_MENU_DUMP" | head -1 | sed 's/^Undo //'
}
# One wheel step on the page's lens-model list (5: down, 4: up).
wheel_model() {  # BUTTON
  local x y w h
  zv_wait_for "the page's lens-model list" zv_quiet rect "Boxer#2414"
  read -r x y w h < <(rect "Boxer#2414") || zv_fail "no lens-model list on the page"
  xdotool mousemove $((x + w / 2)) $((y + h / 2))
  settle
  xdotool click "$1"
  settle
}
ROWS=("Classic" "Radial+Squash" "Radial 4th-order" "Std. Radial 4th-order" "Anamorphic 6th-order"
  "Anamorphic, Merged 6th-order" "Std. Anamorphic 6th-order" "Std. Anamorphic, Merged 6th-order"
  "Fisheye, Stereographic" "Fisheye, Equidistant" "Fisheye, Equisolid" "Fisheye, Orthographic")
MODELS=(1 4 2 6 3 5 7 8 9 10 11 12)
# The page of row R: its list shows the row, and slot 0 holds the model's parameter P0.
page_shows() {  # ROW LABEL0
  [ "$(text_of "Boxer#2414" 2>/dev/null)" = "${ROWS[$1]}" ] || return 1
  if [ "$2" = "-" ]; then zv_quiet rect "Spinner#1402"; else [ "$(text_of "Textr#2415" 2>/dev/null)" = "$2" ]; fi
}
# The group the Ana6 pages show: kept across models, at most 1 on Ana6M.
GROUP=0
expect_page() {  # ROW
  local m=${MODELS[$1]} label=- first=0
  case "$m" in 3 | 7) first=$((9 * GROUP)) ;; 5 | 8) [ "$GROUP" -gt 1 ] && GROUP=1; first=$((9 * GROUP)) ;; esac
  [ "$m" != 1 ] && label=$(tool parm "$m" "$first")
  zv_wait_until "$ZV_GUI_TIMEOUT" "the advanced page of \"${ROWS[$1]}\" (slot 0 \"$label\")" page_shows "$1" "$label" ||
    { shot; zv_fail "row $1 did not show its page"; }
}

# ---- the Lens page
open_window
goto_lens_page
case "$(text_of "Textr#1548")" in "Sensor: "*mm/*in) ;; *) zv_fail "the sensor text is \"$(text_of "Textr#1548")\"" ;; esac
zv_expect "the Lens page's model list" "$(text_of "Boxer#2414")" "Classic"
shot
keep lens
echo "ok: the Lens page shows the sensor text ($(text_of "Textr#1548")) and the model Classic"

# ---- every model through the wheel, each with its advanced page
for ((r = 1; r < 12; r++)); do
  wheel_model 5
  expect_page "$r"
  if [ "${MODELS[$r]}" = 3 ]; then
    # Ana6: "O's" shows parameters 18-22; slots 5-8 hidden.
    click "Butt#2513"
    GROUP=2
    zv_wait_output "slot 0 of group 2" "$(tool parm 3 18)" text_of "Textr#2415"
    zv_expect "slot 4 of group 2" "$(text_of "Textr#2419")" "$(tool parm 3 22)"
    shot
    keep ana6-group2
    for s in 5 6 7 8; do
      read -r x y w h < <(rect "Spinner#$((2447 + s))")
      plain "$x" "$y" "$w" "$h" || zv_fail "slot $s is shown in group 2"
    done
    read -r x y w h < <(rect "Spinner#2447")
    plain "$x" "$y" "$w" "$h" && zv_fail "slot 0 shows nothing in group 2"
    echo "ok: Ana6's \"O's\" shows parameters 18-22 and hides slots 5-8"
  fi
  if [ "${MODELS[$r]}" = 5 ]; then
    zv_expect "Ana6M's slot 0 after group 2" "$(text_of "Textr#2415")" "$(tool parm 5 9)"
    zv_expect "Ana6M's slot 4" "$(text_of "Textr#2419")" "$(tool parm 5 13)"
    echo "ok: Ana6M shows group 1 after Ana6's group 2"
  fi
  shot
  keep "model${MODELS[$r]}"
done
echo "ok: the wheel walked the twelve models, each with its own advanced page"

# ---- back to Classic; a real drag of its Distortion spinner
for ((r = 10; r >= 0; r--)); do
  wheel_model 4
  expect_page "$r"
done
read -r sx sy sw sh < <(rect "Spinner#1402")
drag $((sx + sw / 2)) $((sy + sh / 2)) $((sx + sw / 2 + 200)) $((sy + sh / 2)) 20
shot
keep classic
ok_window
save
read -r model distort _ <<<"$(value lens)"
zv_expect "the model after the walk back" "$model" 1
python3 -c "import sys; sys.exit(0 if abs(float(sys.argv[1])) > 0.01 else 1)" "$distort" ||
  zv_fail "the Distortion drag left the distortion at $distort"
echo "ok: the Distortion spinner's drag stored $distort"

# ---- the preview equals the pipeline's undistorted frame
tool frame "$SCENE" "$TMP/want.ppm" || {
  status=$?
  cp "$SCENE" "$ROOT/build/preplens-scene.zvj"
  zv_fail "the helper could not process the saved scene's frame (status $status, build/preplens-scene.zvj)"
}
open_window
zv_quiet rect "Spinner#1402" || zv_fail "the Classic page did not come back"
# The preview draws the frame once the fetcher has it: wait until the screen
# stays the same across the program's going idle.
stable_screen() {
  import -window root "$TMP/a.png" 9>&- 2>/dev/null || return 1
  zv_settle
  import -window root "$TMP/b.png" 9>&- 2>/dev/null || return 1
  [ "$(compare -metric AE "$TMP/a.png" "$TMP/b.png" null: 2>&1)" = 0 ]
}
zv_wait_until "$ZV_GUI_TIMEOUT" "the preview to show the frame" stable_screen
shot
keep undistorted
python3 - "$TMP/screen.ppm" "$TMP/want.ppm" "$TMP/grad.ppm" "$VX" "$VY" "$IW" "$IH" <<'PY' || MISMATCH=1
import sys
def ppm(path):
    data = open(path, 'rb').read()
    head, pos = [], 0
    while len(head) < 4:
        while data[pos:pos + 1].isspace(): pos += 1
        end = pos
        while not data[end:end + 1].isspace(): end += 1
        head.append(data[pos:end]); pos = end
    return int(head[1]), int(head[2]), data[pos + 1:]
sw, sh, s = ppm(sys.argv[1]); ww, wh, want = ppm(sys.argv[2]); rw, rh, raw = ppm(sys.argv[3])
vx, vy, iw, ih = (int(v) for v in sys.argv[4:8])
def at(img, w, x, y): return img[3 * (w * y + x): 3 * (w * y + x) + 3]
worst, moved = 0, 0
for j in range(5):
    for i in range(5):
        if i == 2 and j == 2: continue  # the centre mark
        px, py = round((iw - 1) * (0.05 + 0.225 * i)), round((ih - 1) * (0.05 + 0.225 * j))
        x, y = min(ww - 1, int((px + 0.5) * ww / iw)), min(wh - 1, int((py + 0.5) * wh / ih))
        got, exp = at(s, sw, vx + px, vy + py), at(want, ww, x, y)
        d = max(abs(a - b) for a, b in zip(got, exp))
        if d > 3: print("at", px, py, "image", x, y, "preview", tuple(got), "frame", tuple(exp))
        worst = max(worst, d)
        moved = max(moved, max(abs(a - b) for a, b in zip(at(raw, rw, x, y), exp)))
print("preview against the pipeline: at most %d levels; the undistortion moves the raw frame by up to %d" % (worst, moved))
sys.exit(0 if worst <= 3 and moved > 6 else 1)
PY
if [ -n "${MISMATCH:-}" ]; then
  convert "$TMP/want.ppm" "$ROOT/build/preplens-want.png" 9>&- || true
  zv_fail "the preview is not the pipeline's frame (build/preplens-want.png)"
fi
echo "ok: the preview equals the pipeline's undistorted frame at 24 points within 3 levels"

# ---- a lens file opened through the file dialog
goto_lens_page
read -r bx by bw bh < <(rect "Butt#2261") || zv_fail "no Open button"
click_at $((bx + bw / 2)) $((by + bh / 2))
probe filename "Open Lens Preset File or Image Map" "$(zv_dos "$LNI")" "$ZV_GUI_TIMEOUT" ||
  zv_fail "no file dialog for the lens file"
zv_wait_output "the preset list" "wide.lni" text_of "Boxer#1884"
zv_expect "the nominal focal length" "$(text_of "Textr#1886")" "Nom FL 35mm"
zv_expect "the nominal back-plate width" "$(text_of "Textr#1887")" "Nom BPW 36mm"
shot
keep lensfile
ok_window
save
case "$(value lens)" in *wide.lni) ;; *) zv_fail "the scene's lens preset is \"$(value lens)\"" ;; esac
echo "ok: the lens file opened through the dialog is the shot's preset"

# ---- the Kurves button's right-click closes the colour-curve panel in one step
open_window
goto_page "Spinner#1382"
zv_quiet rect "Kurves#2388" || zv_fail "no colour-curve panel below the preview"
click "Butt#2387" 3
zv_wait_until "$ZV_GUI_TIMEOUT" "the colour-curve panel to close" bash -c '! "$0" child "#32770" "$1" "Kurves#2388" >/dev/null 2>&1' \
  "$PROBE" "$WIN" 9>&- || zv_fail "the right-click left the colour-curve panel open"
shot
keep kurves-off
ok_window
zv_wait_output "the undo step after the window" "Image Preprocessor" newest_undo
echo "ok: the Kurves button's right-click closed the colour-curve panel"

zv_gui_close_unsaved
echo "preplens: all checks passed"
