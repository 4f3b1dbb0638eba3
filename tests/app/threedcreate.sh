#!/usr/bin/env bash
# Creation from the 3-D panel's list in the Top viewport, under its own Xvfb
# and Wine prefix, with real input. The scene: File > New on a 10-frame
# 640 x 360 noise PNG sequence, then (native helper tests/app/zv3dpanel.cpp)
# two extra points at (-8, -6, 0) and (8, 6, 0) with every camera hidden, so
# the Top pane filled to the corners has centre (0, 0) and zoom 0.9 / max(16 / W, 12 / H)
# for a W x H pane; a pixel (x, y) of the pane is the world point
# ((x - W // 2) / zoom, (H // 2 - y) / zoom, 0).
#   In the 3-D room each row of the creation list is chosen with a wheel step
#   and made with the mouse in the Top pane:
#   - Plane and Disk: one drag from A to B; centre (A + B) / 2, X and Y scale
#     |B - A| / zoom along each axis; a second plane dragged with Shift held
#     has a square base of side sqrt(|dx| |dy|) (world units) from A towards B;
#   - Box, Pyramid, Matrix: the same drag, then a move of dz pixels up and a
#     click; Z scale dz / zoom;
#   - Sphere, Hemisphere, Dummy Camera, Earthling, Teapot: a press at A, a
#     move to B and a release (the mesh sits at B), then a move of d pixels
#     right and a click: every scale 2 d / (zoom E), E the largest extent of
#     the mesh's own box;
#   - Cylinder and Cone: as the sphere, then a move of dz up and a click: Z
#     scale dz / zoom;
#   - Helper Point: a click: "Helper01" at the click;
#   - Flex: a press at A, releases at B and C, then Escape: a flex through A,
#     B and C ("Created new flex").
#   Every creation is one undo step ("Created mesh object"), names are the
#   type texts with 01 and each save holds one item more. The new extra point
#   is drawn in the selected colour at its pixel (the background there
#   before). In the perspective pane, after its "Create mesh object" mode, a
#   drag puts an extra point "Helper02" where the release pixel's ray meets the
#   floor grid. Three undo steps take back that point, the flex and the first
#   extra point, one each.
#   Screenshots: build/threedcreate-*.png. Leaves no process behind.
#   tests/app/threedcreate.sh     (ZV_3DCREATE_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-threedcreate
PANELS=$BUILD/tests/app/zvpanels.exe
PYTHON=/usr/bin/python3
zv_gui_need threedcreate "$PROGRAM" "$PROBE" "$PANELS" "$ENGINE/engine/libzvengine.so" xdotool convert import "$PYTHON"
zv_gui_on_exit() {
  [ -f "$TMP/screen.png" ] && cp "$TMP/screen.png" "$ROOT/build/threedcreate-last.png" 2>/dev/null || true
  cp "$TMP/program.log" "$ROOT/build/threedcreate-program.log" 2>/dev/null || true
}
zv_gui_begin threedcreate "$PREFIX" "${ZV_3DCREATE_DISPLAYS:-:316 :317 :318 :319}"
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_MENU_DUMP=$TMP/menu.txt
export ZENTROVUE_TEST_DOORS=1
ANY="*"
W=640 H=360 FRAMES=10

probe() { "$PROBE" "$@" 9>&-; }
tool() { "$TMP/zv3dpanel" "$@" 9>&-; }

zv_engine_tool zvprefs
zv_engine_tool zv3dpanel
mkdir -p "$ZENTROVUE_USER_FOLDER" "$TMP/plates"
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 burnPerspective=0 thicker=0 wrapcursor=0 mayaNav=0 notifyUpd=0 9>&- || zv_fail "cannot set the preferences"
for ((f = 1; f <= FRAMES; f++)); do
  convert -seed 7 -size ${W}x$H xc:gray50 +noise Random -colorspace gray -depth 8 \
    "PNG24:$TMP/plates/noise.$(printf %04d $f).png" 9>&- || zv_fail "cannot make frame $f"
done
zv_program_open "*"
zv_new_scene_on "$TMP/plates/noise.0001.png" $FRAMES "$TMP/base.zvj"
zv_gui_close_program
tool frame "$TMP/base.zvj" "$TMP/create.zvj" || zv_fail "cannot write the scene"
SCENE=$TMP/create.zvj
zv_program_open -dismiss "create*" "$SCENE"
"$PANELS" tab 11 9>&- || zv_fail "cannot select the 3-D room"
zv_settle
zv_wait_for "the 3-D panel" zv_quiet probe child Zentrovue "$ANY" "Boxer#1072"
read -r PX PY PW PH < <(probe child Zentrovue "$ANY" Viewport) || zv_fail "no viewport pane"
echo "viewport pane ${PW}x$PH at $PX,$PY"
# The scene keeps the pane's view of the session that saved it: fill it to the corners.
probe post Zentrovue "$ANY" Viewport 273 "$(zv_cmd IDM_VPT_ZOOM_FILL)" 0 || zv_fail "cannot post Zoom to Fill"
zv_settle
[ "$PW" -gt 200 ] && [ "$PH" -gt 150 ] || zv_fail "the viewport pane is ${PW}x$PH"
ZOOM=$("$PYTHON" -c "print(repr(0.9 / max(16 / $PW, 12 / $PH)))")
echo "zoom $ZOOM pixels per unit"

# ---- helpers
shot() {  # [NAME]
  import -window root "$TMP/screen.png" 9>&- && convert "$TMP/screen.png" -depth 8 "$TMP/screen.ppm" 9>&- ||
    zv_fail "cannot take a screenshot"
  [ -z "${1:-}" ] || cp "$TMP/screen.png" "$ROOT/build/threedcreate-$1.png"
}
pixel() { convert "$TMP/screen.ppm" -format "%[hex:p{$1,$2}]" info: | cut -c1-6; }
near() { zv_rgb_near "$1" "$2" "${3:-6}"; }  # RRGGBB RRGGBB [tolerance]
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
  tool items "$SCENE" >"$TMP/items.txt" || zv_fail "cannot read the saved scene"
}
count() { grep -c "^$1 " "$TMP/items.txt" || true; }
# Pane pixels (x, y) are screen (PX + x, PY + y).
to() { xdotool mousemove $((PX + $1)) $((PY + $2)); zv_settle; }
down() { to "$1" "$2"; xdotool mousedown 1; zv_settle; }
up() { xdotool mouseup 1; zv_settle; }
click_here() { xdotool click 1; zv_settle; }
list_step() {  # BUTTON WANT: a wheel step on the creation list lands on the row WANT
  local lx ly lw lh
  read -r lx ly lw lh < <(probe child Zentrovue "$ANY" "Boxer#1072") || zv_fail "no creation list"
  xdotool mousemove $((lx + lw / 2)) $((ly + lh / 2))
  zv_settle
  xdotool click "$1"
  zv_settle
  zv_wait_output "the creation list on $2" "$2" probe text Zentrovue "$ANY" "Boxer#1072"
}
# check KIND NAME WANT...: the saved line of NAME (a mesh, extra point or flex)
# against the wanted values, each within 1e-6 of its size.
check() {
  local kind=$1 name=$2 line
  shift 2
  if [ "$kind" = flex ]; then line=$(grep -m1 '^flex ' "$TMP/items.txt" | cut -d' ' -f2-); else
    line=$(awk -v k="$kind" -v n="$name" '$1 == k && $2 == n { $1 = ""; $2 = ""; sub(/^  /, ""); print; exit }' "$TMP/items.txt")
  fi
  [ -n "$line" ] || zv_fail "no $kind $name in the saved scene: $(cat "$TMP/items.txt")"
  "$PYTHON" - "$line" "$@" <<'EOF' || zv_fail "$kind $name: saved \"$line\", wanted \"$*\""
import sys
got, want = sys.argv[1].split(), sys.argv[2:]
if len(got) < len(want): sys.exit(1)
for g, w in zip(got, want):
    if w == "*": continue
    try:
        ok = abs(float(g) - float(w)) <= 1e-6 * max(1.0, abs(float(w)))
    except ValueError:
        ok = g == w
    if not ok: sys.exit(1)
EOF
  echo "ok: $kind $name: $line"
}
wx() { "$PYTHON" -c "print(repr(($1 - $PW // 2) / $ZOOM))"; }
wy() { "$PYTHON" -c "print(repr(($PH // 2 - $1) / $ZOOM))"; }
calc() { "$PYTHON" -c "print(repr($1))"; }
E_OF() {  # NAME: the saved largest extent of the mesh's own box
  awk -v n="$1" '$1 == "mesh" && $2 == n { print $NF; exit }' "$TMP/items.txt"
}

save
zv_expect "the scene starts without meshes" "$(count mesh)" 0
ITEMS=0
made() {  # KIND UNDO: one more saved item of that kind and the undo step
  expect_undo "$2"
  save
  ITEMS=$((ITEMS + 1))
  zv_expect "$ITEMS items after the creation" "$(($(count mesh) + $(count extra) - 2 + $(count flex)))" "$ITEMS"
}

# Pane points as fractions of the pane, kept clear of the corner points.
px() { echo $((PW * $1 / 100)); }
py() { echo $((PH * $1 / 100)); }

# base TYPE NAME AX AY BX BY [DZ]: a drag A to B, then for a box-like type the height
base() {
  local type=$1 name=$2 ax=$3 ay=$4 bx=$5 by=$6 dz=${7:-}
  down "$ax" "$ay"
  to $(((ax + bx) / 2)) $(((ay + by) / 2))
  to "$bx" "$by"
  up
  if [ -n "$dz" ]; then
    to "$bx" $((by - dz / 2))
    to "$bx" $((by - dz))
    click_here
  fi
  made mesh "Created mesh object"
  local cx cy sx sy
  cx=$(calc "($(wx "$ax") + $(wx "$bx")) / 2")
  cy=$(calc "($(wy "$ay") + $(wy "$by")) / 2")
  sx=$(calc "abs($bx - $ax) / $ZOOM")
  sy=$(calc "abs($by - $ay) / $ZOOM")
  if [ -n "$dz" ]; then
    check mesh "$name" "$type" "$cx" "$cy" 0 "$sx" "$sy" "$(calc "$dz / $ZOOM")"
  else
    check mesh "$name" "$type" "$cx" "$cy" 0 "$sx" "$sy"
  fi
}
# placed TYPE NAME AX AY BX BY D [DZ]: placed at B, sized by D pixels, then for a cylinder-like type the height
placed() {
  local type=$1 name=$2 ax=$3 ay=$4 bx=$5 by=$6 d=$7 dz=${8:-} e s
  down "$ax" "$ay"
  to "$bx" "$by"
  up
  to $((bx + d / 2)) "$by"
  to $((bx + d)) "$by"
  click_here
  if [ -n "$dz" ]; then
    to $((bx + d)) $((by - dz))
    click_here
  fi
  made mesh "Created mesh object"
  e=$(E_OF "$name")
  [ -n "$e" ] || zv_fail "no mesh $name in the saved scene: $(cat "$TMP/items.txt")"
  "$PYTHON" -c "import sys; sys.exit(0 if float('$e') > 0 else 1)" || zv_fail "$name has no extent ($e)"
  s=$(calc "2 * $d / ($ZOOM * $e)")
  if [ -n "$dz" ]; then
    check mesh "$name" "$type" "$(wx "$bx")" "$(wy "$by")" 0 "$s" "$s" "$(calc "$dz / $ZOOM")"
  else
    check mesh "$name" "$type" "$(wx "$bx")" "$(wy "$by")" 0 "$s" "$s" "$s"
  fi
}

# ---- Box: the list starts on it; a step away and back chooses it
list_step 5 Pyramid
list_step 4 Box
shot armed
base Box Box01 "$(px 15)" "$(py 20)" "$(px 30)" "$(py 35)" 30
list_step 5 Pyramid
base Pyramid Pyramid01 "$(px 40)" "$(py 20)" "$(px 52)" "$(py 30)" 24
list_step 5 Plane
base Plane Plane01 "$(px 62)" "$(py 35)" "$(px 80)" "$(py 20)"
# With Shift the base is square: side sqrt(|dx| |dy|), from A towards B.
SA=($(px 84) $(py 8) $(px 94) $(py 30))
to "${SA[0]}" "${SA[1]}"
xdotool keydown shift
zv_settle
down "${SA[0]}" "${SA[1]}"
to "${SA[2]}" "${SA[3]}"
up
xdotool keyup shift
zv_settle
made mesh "Created mesh object"
read -r SQX SQY SIDE < <("$PYTHON" -c "import math
ax, ay = ($(wx "${SA[0]}"), $(wy "${SA[1]}"))
bx, by = ($(wx "${SA[2]}"), $(wy "${SA[3]}"))
s = math.sqrt(abs(bx - ax) * abs(by - ay))
print(repr(ax + math.copysign(s / 2, bx - ax)), repr(ay + math.copysign(s / 2, by - ay)), repr(s))")
check mesh Plane02 Plane "$SQX" "$SQY" 0 "$SIDE" "$SIDE"
list_step 5 Sphere
placed Sphere Sphere01 "$(px 20)" "$(py 55)" "$(px 22)" "$(py 50)" 20
list_step 5 Cylinder
placed Cylinder Cylinder01 "$(px 35)" "$(py 50)" "$(px 37)" "$(py 52)" 16 26
list_step 5 Cone
placed Cone Cone01 "$(px 50)" "$(py 50)" "$(px 48)" "$(py 55)" 14 22
list_step 5 Disk
base Disk Disk01 "$(px 70)" "$(py 60)" "$(px 60)" "$(py 48)"
list_step 5 Hemisphere
placed Hemisphere Hemisphere01 "$(px 80)" "$(py 50)" "$(px 82)" "$(py 52)" 18
list_step 5 "Dummy Camera"
placed DummyCam DummyCam01 "$(px 20)" "$(py 75)" "$(px 21)" "$(py 72)" 12
list_step 5 Earthling
placed Guy Guy01 "$(px 35)" "$(py 72)" "$(px 34)" "$(py 74)" 22
list_step 5 Teapot
placed Teapot Teapot01 "$(px 50)" "$(py 72)" "$(px 51)" "$(py 73)" 16
list_step 5 Matrix
base Matrix Matrix01 "$(px 60)" "$(py 68)" "$(px 72)" "$(py 78)" 20
# The plane's outline runs through the drag's corners: its unit square
# (largest extent 1, checked) scaled by the drag's sides about its middle.
zv_expect "the plane's own extent" "$(E_OF Plane01)" 1
shot meshes
BG=$(tool colour 2)
edge_drawn() {  # X Y: a pixel within 1 of (X, Y) of the pane that is not the background
  local dx dy
  for dx in -1 0 1; do for dy in -1 0 1; do
    near "$(pixel $((PX + $1 + dx)) $((PY + $2 + dy)))" "$BG" 8 || return 0
  done; done
  return 1
}
PL_X=$(px 62) PL_Y=$((($(py 20) + $(py 35)) / 2)) PR_X=$(px 80)
edge_drawn "$PL_X" "$PL_Y" || zv_fail "no plane edge at ($PL_X, $PL_Y) of the pane (build/threedcreate-meshes.png)"
edge_drawn "$PR_X" "$PL_Y" || zv_fail "no plane edge at ($PR_X, $PL_Y) of the pane (build/threedcreate-meshes.png)"
near "$(pixel $((PX + PL_X - 5)) $((PY + PL_Y)))" "$BG" 8 || zv_fail "the pane left of the plane is not the background"
near "$(pixel $((PX + PR_X + 5)) $((PY + PL_Y)))" "$BG" 8 || zv_fail "the pane right of the plane is not the background"
echo "ok: the plane's left and right edges at the drag's corners, the background beside them"

# ---- an extra point: one click; drawn current at its pixel
list_step 5 "Helper Point"
HX=$(px 45) HY=$(py 88)
shot
BEFORE=$(pixel $((PX + HX)) $((PY + HY)))
near "$BEFORE" "$(tool colour 2)" 8 || zv_fail "the pane at the helper's pixel is $BEFORE before, not the background"
to "$HX" "$HY"
click_here
made extra "Created mesh object"
check extra Helper01 "$(wx "$HX")" "$(wy "$HY")" 0
SELECTED=$(tool colour 21)
drawn_selected() { shot helper && near "$(pixel $((PX + HX)) $((PY + HY)))" "$SELECTED" 8; }
zv_poll "$ZV_GUI_TIMEOUT" drawn_selected ||
  zv_fail "the new extra point's pixel is $(pixel $((PX + HX)) $((PY + HY))), not the selected colour $SELECTED"
echo "ok: the extra point drawn at its pixel in the selected colour"

# ---- a flex: a press, two releases, Escape
list_step 5 Flex
FA=(
  "$(px 10)" "$(py 90)"
  "$(px 20)" "$(py 85)"
  "$(px 30)" "$(py 92)"
)
down "${FA[0]}" "${FA[1]}"
to "${FA[2]}" "${FA[3]}"
up
to "${FA[4]}" "${FA[5]}"
click_here
xdotool key Escape
zv_settle
made flex "Created new flex"
check flex - 3 "$(wx "${FA[0]}")" "$(wy "${FA[1]}")" 0 "$(wx "${FA[2]}")" "$(wy "${FA[3]}")" 0 \
  "$(wx "${FA[4]}")" "$(wy "${FA[5]}")" 0
shot created

# ---- the perspective pane's "Create mesh object" mode: a drag places the extra
# point where the release pixel's ray from the view camera meets the floor
# grid z = 0 (the ray from the view's size, field of view, zoom, pan, pixel
# aspect and camera, read through the view's test door)
probe post Zentrovue "$ANY" Perspect 0x111 "$(zv_cmd IDM_PERSP_CREATEMODE)" 0 || zv_fail "cannot choose the creation mode"
zv_settle
persp_mode() {
  [ "$(probe ask Zentrovue "$ANY" Perspect ZvPerspectState 51400)" = 1 ] &&
    awk '$1 == "mode" { print $2 }' "$ZENTROVUE_USER_FOLDER/perspnav.txt"
}
zv_wait_output "the perspective view in its creation mode (row 8)" 8 persp_mode
list_step 4 "Helper Point"
read -r QX QY QW QH < <(probe child Zentrovue "$ANY" Perspect) || zv_fail "no perspective pane"
zv_expect "the perspective view's state" "$(probe ask Zentrovue "$ANY" Perspect ZvPerspectState 51900)" 1
cp "$ZENTROVUE_USER_FOLDER/persdrag.txt" "$TMP/view.txt"
QA=($((QW / 2)) $((QH * 3 / 4)))
QB=($((QA[0] + 14)) $((QA[1] + 8)))
xdotool mousemove $((QX + QA[0])) $((QY + QA[1])); zv_settle
xdotool mousedown 1; zv_settle
xdotool mousemove $((QX + QA[0] + 7)) $((QY + QA[1] + 4)); zv_settle
xdotool mousemove $((QX + QB[0])) $((QY + QB[1])); zv_settle
xdotool mouseup 1; zv_settle
made extra "Created mesh object"
read -r FX FY FZ < <("$PYTHON" - "$TMP/view.txt" "${QB[0]}" "${QB[1]}" <<'PY'
import sys, math
import numpy as np
v = open(sys.argv[1]).readline().split()
W, H = int(v[1]), int(v[2])
fov, zoom, panx, pany, aspect = map(float, v[3:8])
X = np.array(list(map(float, v[8:20]))).reshape(4, 3)
x, y = int(sys.argv[2]), int(sys.argv[3])
u = ((x + 0.5) * 2 / W - 1) / zoom + panx
w = ((y + 0.5) * 2 / H - 1) / zoom - pany
t = math.tan(fov / 2)
s = aspect if aspect > 0 else 1.0
d = np.array([u * t, -w * t / ((W / H) * s), -1.0])
d /= np.linalg.norm(d)
dw = X[0] * d[0] + X[1] * d[1] + X[2] * d[2]
O = X[3]
if not (dw[2] < 0 and O[2] > 0): sys.exit("the pixel's ray misses the floor: camera %s ray %s" % (O, dw))
p = O + dw * (-O[2] / dw[2])
print(repr(p[0]), repr(p[1]), 0)
PY
) || zv_fail "no floor point under the perspective pixel"
check extra Helper02 "$FX" "$FY" 0
shot perspective

# ---- one undo step each: the perspective's extra point, the flex, the first extra point
zv_command IDM_EDIT_UNDO
save
zv_expect "the first undo took the perspective's extra point" "$(count extra)" 3
zv_expect "and kept the flex" "$(count flex)" 1
zv_command IDM_EDIT_UNDO
expect_undo "Created mesh object"
save
zv_expect "the second undo took the flex" "$(count flex)" 0
zv_expect "and kept the first extra point" "$(count extra)" 3
zv_command IDM_EDIT_UNDO
save
zv_expect "the third undo took the first extra point" "$(count extra)" 2
zv_expect "and kept the thirteen meshes" "$(count mesh)" 13

zv_gui_close_program
echo "threedcreate: all checks passed"
