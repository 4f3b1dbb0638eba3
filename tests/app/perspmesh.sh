#!/usr/bin/env bash
# Meshes in the perspective view under its own Xvfb and Wine prefix (Mesa),
# checked against numpy (tests/app/perspmesh_ref.py) on the matrices and
# lights the view loaded: a generated scene (a lit box, a translucent box on a
# ground plane, a box behind the lit one, a sheet of 200 978 triangles, two
# overlapping translucent boxes over the ground) in the free view: solid face
# centres in the closed-form lit colour within 2 levels and the translucent
# box blended over the ground; the two overlapping translucent boxes blended
# far first, then near, over the ground (not in the other order); wireframe edges on
# the projected edges within 1 px; occluded wireframes drawing exactly the
# edges numpy's depth test sees; the selected box in colour 21 with its
# outline in its own colour; the cartoon outline on the box's front edges
# and the sheet's border only; no OpenGL error logged;
# picks at face centres and on the ground reporting numpy's nearest mesh,
# face and depth (1e-5 relative); real left clicks (xdotool) at the same
# points in "Navigate" selecting numpy's mesh in one "Select Mesh" step
# (empty space: "Deselect in viewport", nothing selected), the view's pick
# state at the click point holding numpy's mesh, face and depth (1e-5
# relative); a Shift click adding a mesh to the selection or taking it off.
# Leaves no process behind.
#   tests/app/perspmesh.sh     (ZV_PERSPMESH_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
BUILD=${ZV_GUI_BUILD:-$ROOT/build/gui}
PROGRAM=$BUILD/app/zentrovue.exe
PROBE=$BUILD/tests/app/zvprobe.exe
PANELS=$BUILD/tests/app/zvpanels.exe
PREFIX=$ROOT/build/wineprefix-perspmesh

for f in "$PROGRAM" "$PROBE" "$PANELS"; do
  [ -x "$f" ] || { echo "perspmesh: $f is missing (run scripts/build.sh)" >&2; exit 1; }
done
for c in convert import xdotool /usr/bin/python3; do
  command -v "$c" >/dev/null || { echo "perspmesh: $c is missing" >&2; exit 1; }
done
/usr/bin/python3 -c "import numpy" || { echo "perspmesh: numpy is missing" >&2; exit 1; }

source "$ROOT/tests/support/guitest.sh"
zv_gui_begin perspmesh "$PREFIX" "${ZV_PERSPMESH_DISPLAYS:-:331 :332 :333 :334}"
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_TEST_DOORS=1
ANY="*"
REF=$ROOT/tests/app/perspmesh_ref.py

fail() {
  set +e  # what is kept is best effort: the message below must come
  import -window root "$TMP/failed.png" 2>/dev/null && cp "$TMP/failed.png" "$ROOT/build/perspmesh-failed.png"
  cp "$TMP/program.log" "$ROOT/build/perspmesh-program.log" 2>/dev/null
  mkdir -p "$ROOT/build/perspmesh-failed" &&
    cp "$TMP"/*.txt "$TMP"/screen.ppm "$ZENTROVUE_USER_FOLDER/perspgl.txt" "$ROOT/build/perspmesh-failed/" 2>/dev/null
  echo "perspmesh: $* (screen kept in build/perspmesh-failed.png)" >&2
  exit 1
}
probe() { "$PROBE" "$@" 9>&-; }
door() { zv_probe_again ask Zentrovue "$ANY" Perspect ZvPerspectState "$1"; }
set_door() { zv_expect "door $1" "$(door "$1")" 1; }

zv_engine_tool zvprefs
zv_engine_tool zvperspmesh
mkdir -p "$ZENTROVUE_USER_FOLDER"
# No movable toolbars over the perspective view: its pixels are checked.
printf '<PerspectiveToolbars nominal="1280,720"/>\n' >"$ZENTROVUE_USER_FOLDER/pertool14.xml"
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 burnPerspective=0 horizon=0 lightwire=0 aapersp=0 mayaNav=0 9>&- || fail "cannot set the preferences"
MESHES=$TMP/meshes.txt
"$TMP/zvperspmesh" scene "$TMP/meshes.zvj" "$MESHES" select 9>&- || fail "cannot write the scene"
zv_program_open -dismiss "meshes*" "$TMP/meshes.zvj"
"$PANELS" tab 11 9>&- || fail "cannot select the 3-D room"
zv_settle
read -r PX PY PW PH < <(probe child Zentrovue "$ANY" Perspect) || fail "no perspective pane"
zv_expect "the pane has its OpenGL context" "$(door 3)" 1
echo "pane ${PW}x$PH at $PX,$PY"
# The free camera, no grid, the selection hidden; solid, not outlined, not cartoon, plain unlit wires.
# No selection handles over the meshes (51610).
for d in 9190 9140 9170 51351 51301 51310 51320 51330 51340 51610; do set_door $d; done

# Renders a frame writing the view's OpenGL set-up, then takes the screen.
shot() {  # NAME
  zv_expect "frame with its OpenGL state" "$(door 6)" 1
  zv_settle
  import -window root "$TMP/screen.png" 9>&- && convert "$TMP/screen.png" -depth 8 "$TMP/screen.ppm" 9>&- ||
    fail "cannot take a screenshot"
  cp "$TMP/screen.png" "$ROOT/build/perspmesh-$1.png"
}
check() {  # MODE [SELCOLOUR]
  /usr/bin/python3 "$REF" "$1" "$TMP/screen.ppm" "$PX" "$PY" "$PW" "$PH" "$ZENTROVUE_USER_FOLDER/perspgl.txt" "$MESHES" \
    ${2:+"$2"} 9>&- || fail "numpy check $1 failed"
}

shot solid
check solid
check layers

# A depth GOT within 1e-5 relative of numpy's WANT; the largest relative
# difference so far is kept in WORST.
WORST=0
depth_ok() {  # GOT WANT
  local r
  r=$(awk -v g="$1" -v w="$2" 'BEGIN { r = (g - w) / w; printf "%.3g", r < 0 ? -r : r }')
  WORST=$(awk -v a="$WORST" -v b="$r" 'BEGIN { print (b > a ? b : a) }')
  awk -v r="$r" 'BEGIN { exit !(r <= 1e-5) }'
}

# A hit at the point x,y against numpy's mesh, face and depth there ($mesh,
# $face -1 on empty space, $depth).
numpy_hit() {  # WHAT KIND ROW FACE DEPTH
  if [ "$face" = -1 ]; then
    [ "$2" = 0 ] || fail "$1 at the empty point $x,$y: kind $2 row $3"
  else
    [ "$2" = 4 ] && [ "$3" = "$mesh" ] && [ "$4" = "$face" ] ||
      fail "$1 at $x,$y: kind $2 row $3 face $4, numpy mesh $mesh face $face"
    depth_ok "$5" "$depth" || fail "$1 at $x,$y: depth $5, numpy $depth"
  fi
}

# Picks at the lit box's face centres and on the ground: numpy's nearest mesh, face and depth.
/usr/bin/python3 "$REF" picks "$PX" "$PY" "$PW" "$PH" "$ZENTROVUE_USER_FOLDER/perspgl.txt" "$MESHES" "$TMP/picks.txt" 9>&- ||
  fail "cannot choose the pick points"
n=0
while read -r x y mesh face depth; do
  echo "$x $y" >"$ZENTROVUE_USER_FOLDER/perspmeshpoint.txt"
  door 51390 >/dev/null
  read -r kind row elem got <"$ZENTROVUE_USER_FOLDER/perspmeshpick.txt" || fail "no pick answer"
  numpy_hit pick "$kind" "$row" "$elem" "$got"
  n=$((n + 1))
done <"$TMP/picks.txt"
[ "$n" -ge 6 ] || fail "only $n pick points"
echo "ok: $n picks agree with numpy's nearest mesh, face and depth (depths within $WORST relative)"

set_door 51300
shot wire
check wire

# Cartoon wireframe: the box's outline is its creases and silhouette, its
# shown front edges; the gently waved sheet shows only its border.
set_door 51321
shot cartoon
check cartoon
set_door 51320

set_door 51331
shot occluded
check occluded
set_door 51330

# The selected box: colour 21 ("Selected Mesh", pure red by default), its outline in its own colour.
for d in 51350 51301 51311; do set_door $d; done
shot outline
check outline 255

# Real left clicks in "Navigate" at the pick points. Before each, the glass
# box (mesh 1, never a pick target) is made the one selected mesh in a step
# of its own, "Drag set-up". A click on a mesh selects it in one step "Select
# Mesh"; one on empty space makes no item current, which empties the
# selection, in one step "Deselect in viewport". The view's pick state (door
# 51904 reads it without picking) holds the hit at the click point.
U=$ZENTROVUE_USER_FOLDER
undoname() { [ "$(door 51902)" = 1 ] && cat "$U/persdragundo.txt"; }
# The selected mesh rows ("none" for none), written with the pick state.
selected() {
  local s
  [ "$(door 51904)" = 1 ] || return 1
  s=$(sed -n 's/^selected *//p' "$U/persdragpick.txt")
  echo "${s:-none}"
}
rows() { printf '%s\n' "$@" | sort -nu | xargs; }
# Whether mesh row R is among the selected ones (answers yes or no).
has() { case " $(selected) " in *" $1 "*) echo yes ;; *) echo no ;; esac; }
click_at() {  # X Y [KEY held]
  xdotool mousemove $((PX + $1)) $((PY + $2)) 9>&-
  zv_settle
  if [ -n "${3:-}" ]; then xdotool keydown "$3" click 1 keyup "$3" 9>&-; else xdotool click 1 9>&-; fi
}
glass_alone() {
  set_door 51919
  zv_expect "the set-up step" "$(undoname)" "Drag set-up"
  zv_expect "the glass box selected alone" "$(selected)" 1
}
set_door 51410  # "Navigate"
n=0
while read -r x y mesh face depth; do
  [ "$mesh" != 1 ] || fail "the pick point $x,$y is on the glass box"
  glass_alone
  click_at "$x" "$y"
  if [ "$face" = -1 ]; then label="Deselect in viewport"; else label="Select Mesh"; fi
  zv_wait_output "the click at $x,$y made its step \"$label\"" "$label" undoname
  if [ "$face" = -1 ]; then
    zv_expect "the click at $x,$y left nothing selected" "$(selected)" none
  else
    zv_expect "the click at $x,$y selected mesh $mesh" "$(has "$mesh")" yes
  fi
  read -r _ px py kind row elem got hface _ <"$U/persdragpick.txt" || fail "no pick state"
  [ "$px $py" = "$x $y" ] || fail "the click at $x,$y left the pick state of $px,$py"
  numpy_hit click "$kind" "$row" "$elem" "$got"
  [ "$face" = -1 ] || [ "$hface" = "$face" ] || fail "click at $x,$y: the hit face $hface, numpy face $face"
  n=$((n + 1))
done <"$TMP/picks.txt"
[ "$n" -ge 6 ] || fail "only $n clicks"
echo "ok: $n real clicks select numpy's mesh and leave its face and depth (depths within $WORST relative)"

# Shift toggles: on the lit box with the glass box selected it adds the lit
# box; after a plain click has added it, it takes it off again.
read -r lx ly lrow _ < <(sed -n 1p "$TMP/picks.txt")
read -r mx my mrow _ < <(sed -n 2p "$TMP/picks.txt")
[ "$lrow" = "$mrow" ] && [ "$lrow" != -1 ] || fail "the first two pick points are not on the lit box"
glass_alone
click_at "$lx" "$ly" shift
zv_wait_output "a Shift click on the lit box makes its step" "Toggle Mesh Selection" undoname
zv_expect "the Shift click added the lit box" "$(selected)" "$(rows 1 "$lrow")"
glass_alone
click_at "$lx" "$ly"
zv_wait_output "a click on the lit box makes its step" "Select Mesh" undoname
click_at "$mx" "$my" shift
zv_wait_output "a second Shift click on the lit box makes its step" "Toggle Mesh Selection" undoname
zv_expect "the Shift click took the lit box off" "$(has "$lrow")" no

# Every painter left OpenGL in a valid state: no error was logged.
if [ -s "$ZENTROVUE_USER_FOLDER/openglog.txt" ]; then
  cat "$ZENTROVUE_USER_FOLDER/openglog.txt" >&2
  fail "OpenGL errors were logged"
fi
echo "ok: no OpenGL error logged"

# The clicks changed the selection: the close asks to save, answered No.
"$PROBE" close Zentrovue "$ANY" 9>&- || fail "cannot close"
ASKED=$(probe answer Zentrovue 7 "$ZV_GUI_TIMEOUT") || fail "no question on closing the changed scene"
zv_expect "the question on closing" "$ASKED" "Scene changed, save file?"
zv_program_ends
echo "perspmesh: all passed"
