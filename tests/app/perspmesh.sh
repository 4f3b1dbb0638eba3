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
# face and depth.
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
for c in convert import /usr/bin/python3; do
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
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 horizon=0 lightwire=0 aapersp=0 9>&- || fail "cannot set the preferences"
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

# Picks at the lit box's face centres and on the ground: numpy's nearest mesh, face and depth.
/usr/bin/python3 "$REF" picks "$PX" "$PY" "$PW" "$PH" "$ZENTROVUE_USER_FOLDER/perspgl.txt" "$MESHES" "$TMP/picks.txt" 9>&- ||
  fail "cannot choose the pick points"
n=0
while read -r x y mesh face depth; do
  echo "$x $y" >"$ZENTROVUE_USER_FOLDER/perspmeshpoint.txt"
  door 51390 >/dev/null
  read -r kind row elem got <"$ZENTROVUE_USER_FOLDER/perspmeshpick.txt" || fail "no pick answer"
  if [ "$face" = -1 ]; then
    [ "$kind" = 0 ] || fail "the empty point $x,$y picked kind $kind row $row"
  else
    [ "$kind" = 4 ] && [ "$row" = "$mesh" ] && [ "$elem" = "$face" ] ||
      fail "pick at $x,$y: kind $kind row $row face $elem, numpy mesh $mesh face $face"
    /usr/bin/python3 -c "import sys; g, w = float(sys.argv[1]), float(sys.argv[2]); sys.exit(abs(g - w) > 1e-4 * w)" \
      "$got" "$depth" || fail "pick at $x,$y: depth $got, numpy $depth"
  fi
  n=$((n + 1))
done <"$TMP/picks.txt"
[ "$n" -ge 6 ] || fail "only $n pick points"
echo "ok: $n picks agree with numpy's nearest mesh, face and depth"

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

# Every painter left OpenGL in a valid state: no error was logged.
if [ -s "$ZENTROVUE_USER_FOLDER/openglog.txt" ]; then
  cat "$ZENTROVUE_USER_FOLDER/openglog.txt" >&2
  fail "OpenGL errors were logged"
fi
echo "ok: no OpenGL error logged"

zv_gui_close_program
echo "perspmesh: all passed"
