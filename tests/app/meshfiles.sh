#!/usr/bin/env bash
# User-interface test of mesh files in the program: an OBJ named on the
# command line is imported at start-up, its reader's message and strip
# question come as message boxes owned by the program; the File menu's mesh
# import reads another file through the file dialog, and a file that is no
# mesh is refused with the menu's warning. Leaves no process behind.
#   tests/app/meshfiles.sh   (ZV_MESHFILES_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-meshfiles
zv_gui_need meshfiles "$PROGRAM" "$PROBE"
zv_gui_begin meshfiles "$PREFIX" "${ZV_MESHFILES_DISPLAYS:-:241 :242 :243 :244}"

export ZENTROVUE_USER_FOLDER=$TMP/user
mkdir -p "$ZENTROVUE_USER_FOLDER"
DOS_TMP="Z:${TMP//\//\\}"
# A cube of 8 positions with one normal per face corner (24 vertices, 8 when
# stripped) and two lines the reader does not know.
CUBE=$TMP/cube.obj
{
  for i in 0 1 2 3 4 5 6 7; do echo "v $((i & 1)) $((i >> 1 & 1)) $((i >> 2 & 1))"; done
  for k in $(seq 24); do echo "vn 0 0 1"; done
  n=1
  for q in "1 3 4 2" "5 6 8 7" "1 2 6 5" "3 7 8 4" "1 5 7 3" "2 4 8 6"; do
    line="f"
    for c in $q; do line="$line $c//$n"; n=$((n + 1)); done
    echo "$line"
  done
  echo "vp 0.5"
  echo "l 1 2"
} >"$CUBE"

zv_program_open "*" "$CUBE"
text=$("$PROBE" dismiss Zentrovue "$ZV_GUI_TIMEOUT" 9>&-) || zv_fail "no message box for the unrecognised lines"
zv_expect "the reader's message" "$text" "2 unrecognized elements"
text=$("$PROBE" answer Zentrovue 6 "$ZV_GUI_TIMEOUT" 9>&-) || zv_fail "no strip question"
zv_expect "the strip question" "$text" \
  "Do you want to strip the normals from this object? That will reduce the number of generated vertices from 24 to 8."
echo "ok: start-up import asked its questions in message boxes"

# The menu's mesh import of a file that is no mesh: the warning, nothing else.
printf 'not a mesh\n' >"$TMP/notes.txt"
"$PROBE" command Zentrovue "*" 40038 9>&- >/dev/null || zv_fail "the mesh import command was not taken"
"$PROBE" filename "Select File to Import" "$DOS_TMP\\notes.txt" "$ZV_GUI_TIMEOUT" 9>&- >/dev/null ||
  zv_fail "no file dialog for the mesh import"
text=$("$PROBE" dismiss Zentrovue "$ZV_GUI_TIMEOUT" 9>&-) || zv_fail "no warning for a file that is no mesh"
zv_expect "the import warning" "$text" "Couldn't import that mesh"
echo "ok: the menu's mesh import refuses a file that is no mesh"

# The imported mesh changed the scene: the exit question comes, answered No.
"$PROBE" close Zentrovue "*" 9>&- || zv_fail "cannot close the main window"
"$PROBE" answer Zentrovue 7 "$ZV_GUI_TIMEOUT" 9>&- >/dev/null || zv_fail "no exit question after the import"
zv_program_ends
echo "meshfiles: all checks passed"
