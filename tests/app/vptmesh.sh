#!/usr/bin/env bash
# A mesh in an orthographic viewport, under its own Xvfb and Wine prefix,
# drawn by the software mesh renderer and then (software mesh rendering off)
# with GDI lines: the viewport items test's generated scene (tests/app/zvvptitems.cpp,
# tests/app/zvvptgl.cpp) with the mesh "Plate" of tests/app/zvvptmesh.cpp (two
# squares side by side, their diagonals not shown), the mesh being edited with
# two of its vertices selected, in the 3-D room's Top pane after Zoom to Fill.
# Every expected pixel comes from tests/app/vptmesh_ref.py (numpy): the
# viewport's projection of the plate's corners.
# - The shown edges lie on exactly the projected rows and columns, one pixel
#   wide, in the mesh colour; the hidden diagonals are not drawn; the selected
#   vertices carry "Selected Mesh" dots centred on their pixels (the software
#   renderer's plus of five pixels; with GDI at least that plus), the others
#   none.
# - With the line hit tolerance at 10 pixels, a click 6 pixels left of the
#   plate's left column selects it (drawn in "Selected Mesh"): the full test
#   runs from 6 pixels left of the projected box; a click in an empty corner
#   clears the selection; clicks 7 pixels left of the left column and 6 right
#   of the right column (outside the box) do not select it, one 5 pixels
#   right does.
# Leaves no process behind.
#   tests/app/vptmesh.sh     (ZV_VPTMESH_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-vptmesh
PANELS=$BUILD/tests/app/zvpanels.exe
PYTHON=/usr/bin/python3
zv_gui_need vptmesh "$PROGRAM" "$PROBE" "$PANELS" "$ENGINE/engine/libzvengine.so" xdotool convert import "$PYTHON"
"$PYTHON" -c "import numpy" 2>/dev/null || { echo "vptmesh: numpy (python3-numpy) is missing" >&2; exit 1; }
zv_gui_begin vptmesh "$PREFIX" "${ZV_VPTMESH_DISPLAYS:-:451 :452 :453 :454}"
export ZENTROVUE_USER_FOLDER=$TMP/user
source "$ROOT/tests/support/vptscene.sh"
MREF=$ROOT/tests/app/vptmesh_ref.py
mref() { "$PYTHON" "$MREF" "$@" 9>&-; }

zv_engine_tool zvprefs
zv_engine_tool zvvptitems
zv_engine_tool zvvptgl
zv_engine_tool zvvptmesh
mkdir -p "$ZENTROVUE_USER_FOLDER"
"$TMP/zvvptitems" scene "$TMP/base.zvj" "$TMP/items.txt" 9>&- || zv_fail "cannot write the scene"
"$TMP/zvvptgl" overlap "$TMP/base.zvj" "$TMP/over.zvj" "$TMP/items.txt" 9>&- || zv_fail "cannot add the overlap"

click() {  # X Y (client)
  xdotool mousemove $((PX + $1)) $((PY + $2)) 9>&-
  zv_settle
  xdotool click 1 9>&-
  zv_settle
}
empty() { click $((PW - 12)) 12; }
wire() {  # NAME [selected]
  local name=$1
  shift
  mref wire "$TMP/$name.ppm" "$PX" "$PY" "$PW" "$PH" "$TMP/items.txt" "$TMP/mesh.txt" "$RENDER" "$@"
}
pick() {  # NAME WHICH D WANT(selected|plain)
  local x y
  read -r x y < <(mref at "$PW" "$PH" "$TMP/items.txt" "$TMP/mesh.txt" "$2" "$3") || zv_fail "no point $2 $3"
  click "$x" "$y"
  shot "$1"
  local sel=
  [ "$4" = selected ] && sel=selected
  wire "$1" $sel ||
    zv_fail "$RENDER: after a click $3 pixels $2 of the plate at ($x, $y) it is not drawn $4 (build/vptmesh-$1.png)"
  echo "ok: $RENDER: a click $3 pixels $2 of the plate ($x, $y): $4"
  empty
}

for RENDER in software gdi; do
  sw=1
  [ "$RENDER" = gdi ] && sw=0
  "$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 thicker=0 wrapcursor=0 aa3dview=0 showPath=0 \
    hitlineTOL=10 swRender=$sw 9>&- || zv_fail "cannot set the preferences"
  "$TMP/zvvptmesh" add "$TMP/over.zvj" "$TMP/items.zvj" >"$TMP/mesh.txt" 9>&- || zv_fail "cannot add the mesh"
  if [ "$RENDER" = software ]; then
    zv_program_open -dismiss "items*" "$TMP/items.zvj"
  else
    # The scene's box at opening, as at the first start.
    zv_program_start "$TMP/items.zvj"
    zv_dismiss_boxes "items*"
    zv_probe_again find Zentrovue "items*" "$ZV_GUI_TIMEOUT" >/dev/null || zv_fail "no main window titled \"items*\""
    zv_settle
  fi
  "$PANELS" tab 11 9>&- || zv_fail "cannot select the 3-D room"
  zv_settle
  pane
  echo "$RENDER: viewport pane ${PW}x$PH at $PX,$PY"
  [ "$PW" -gt 100 ] && [ "$PH" -gt 100 ] || zv_fail "the viewport pane is ${PW}x$PH"

  # ---- the plate at the projected pixels
  fill
  shot "$RENDER-wire"
  wire "$RENDER-wire" || zv_fail "$RENDER: the plate is not at the projected pixels (build/vptmesh-$RENDER-wire.png)"
  echo "ok: $RENDER: the plate's edges and selected-vertex dots at the projected pixels"

  # ---- picks around the projected box
  pick "$RENDER-left6" left 6 selected
  shot "$RENDER-cleared"
  wire "$RENDER-cleared" ||
    zv_fail "$RENDER: a click in an empty corner leaves the plate selected (build/vptmesh-$RENDER-cleared.png)"
  echo "ok: $RENDER: a click in an empty corner clears the selection"
  pick "$RENDER-left7" left 7 plain
  pick "$RENDER-right6" right 6 plain
  pick "$RENDER-right5" right 5 selected

  # The clicks changed the selection: save, so that closing asks nothing.
  stamp=$(zv_stamp "$TMP/items.zvj")
  zv_wait_tick "$TMP/items.zvj"
  zv_command IDM_FILE_SAVE
  zv_wait_changed "$TMP/items.zvj" "$stamp" "the saved scene"
  zv_gui_close_program
done
echo "vptmesh: all passed"
