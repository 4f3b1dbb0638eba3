#!/usr/bin/env bash
# User-interface test of the shipped exporter scripts with real input, under
# its own Xvfb and Wine prefix, on a generated solved scene (a camera zooming
# along a known path over 48 frames, eight solved trackers, one mesh):
# File > Export lists "Alembic Scene" and "FBX Scene" from the program's own
# script folder; File > Export > FBX Scene with the keys asks for the file and
# opens its settings dialog (screenshot); OK writes the file, which Blender
# run headless imports with the camera's world matrix at every frame, its
# lens and every point equal to the scene's, and which assimp reads; Export
# Again writes it again without asking or showing the dialog; the same for
# Alembic Scene, read back by our own archive reader and by the numpy
# reader; an export into a folder that cannot be written says why and
# leaves no file. Leaves no process behind.
#   tests/app/exporters.sh    (ZV_XVFB_DISPLAY=N uses display :N; ZV_EXPORTERS_SHOTS=DIR keeps the
#   settings dialogs' screenshots there)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-exporters
zv_gui_need exporters "$PROGRAM" "$PROBE" "$DLG" xdotool import convert blender assimp /usr/bin/python3
zv_gui_begin exporters "$PREFIX" "${ZV_XVFB_DISPLAY:+:$ZV_XVFB_DISPLAY} :421 :422 :423 :424"
T=$ZV_GUI_TIMEOUT
PY=/usr/bin/python3

export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_MENU_DUMP=$TMP/menu.txt
mkdir -p "$ZENTROVUE_USER_FOLDER/sticky" "$TMP/src" "$TMP/out"
[ -f "$(dirname "$PROGRAM")/scripts/fbxscene.kdv" ] || fail "the build did not put the exporter scripts beside the program"
zv_engine_tool zvexpscene
"$TMP/zvexpscene" scene "$TMP/src" "$TMP/solved.zvj" "$TMP/truth.txt" 9>&- || fail "cannot write the solved scene"
# The remembered settings of an earlier OK: metres, so that Blender's importer
# keeps the positions, the lens as a focal length (the form Blender's importer
# animates), and the trackers exported.
printf 's units 6d00\ns fov 3200\nd exportTrackers 1\n' >"$ZENTROVUE_USER_FOLDER/sticky/fbxscene.txt"

probe() { "$PROBE" "$@" 9>&-; }
dlg() { "$DLG" "$@" 9>&-; }
read_menu() {
  rm -f "$ZENTROVUE_MENU_DUMP"
  probe initmenu Zentrovue "*" || fail "cannot reach the main window"
  zv_wait_file "$ZENTROVUE_MENU_DUMP" "the menu bar to be dumped"
}
# The items of the Export submenu in the dump.
export_items() {
  "$PY" - "$ZENTROVUE_MENU_DUMP" <<'PY'
import sys
rows = [l.rstrip("\n").split(" ", 5) for l in open(sys.argv[1], encoding="latin-1")]
depth = None
for d, p, kind, ident, flags, *text in rows:
    d = int(d); t = text[0] if text else ""
    if depth is not None:
        if d <= depth: break
        print(kind, ident, t)
    elif kind == "popup" and t == "&Export":
        depth = d
PY
}
# Keys typed through X go to the window that has the keyboard: after a dialog
# has closed, or before one has taken it, that may not be the one meant yet.
has_keyboard() {  # CLASS TITLE
  probe focus "$1" "$2" "$T" || fail "the window \"$2\" did not take the keyboard"
}
# File > Export > the submenu's item UPS items up from the end, with the keys.
export_by_keys() {  # UPS
  has_keyboard Zentrovue "*"
  xdotool key alt+f 9>&-
  probe popups 1 "$T" >/dev/null || fail "the File menu did not open"
  xdotool key e 9>&-
  probe popups 2 "$T" >/dev/null || fail "the Export submenu did not open"
  local k
  for ((k = 0; k < $1; ++k)); do xdotool key Up 9>&-; done
  xdotool key Return 9>&-
}
settings_ok() {  # TITLE SHOT
  dlg wait "$1" "$T" || fail "no settings dialog titled $1"
  zv_settle
  import -window root "$TMP/$2.png"
  [ -z "${ZV_EXPORTERS_SHOTS:-}" ] || cp "$TMP/$2.png" "$ZV_EXPORTERS_SHOTS/exporters-$2.png"
  # Every row can be reached: the whole dialog is on the screen.
  local l t r b sw sh
  read -r l t r b <<<"$(dlg rect "$1")"
  read -r sw sh <<<"$(xdotool getdisplaygeometry 9>&-)"
  { [ "$t" -ge 0 ] && [ "$b" -le "$sh" ] && [ "$l" -ge 0 ] && [ "$r" -le "$sw" ]; } ||
    fail "$1 at $l $t $r $b runs off the $sw x $sh screen"
  echo "ok: $1 at $l $t $r $b on the $sw x $sh screen"
  has_keyboard "#32770" "$1"
  xdotool key Return 9>&-
  dlg gone "$1" "$T" || fail "OK left $1 open"
}
blender_check() {  # FILE
  blender -b --factory-startup --python "$ROOT/tests/scripting/data/blender_fbxscene.py" -- "$1" "$TMP/blender.txt" \
    >"$TMP/blender.log" 2>&1 9>&- || fail "Blender could not import $1: $(tail -5 "$TMP/blender.log")"
  "$PY" "$ROOT/tests/app/exporters_check.py" fbx "$TMP/truth.txt" "$TMP/blender.txt" || fail "Blender's view differs from the scene"
}

zv_program_open "solved*" "$TMP/solved.zvj"

# ---- the shipped exporters under File > Export
read_menu
items=$(export_items)
echo "$items"
grep -q " Alembic Scene$" <<<"$items" || fail "File > Export has no Alembic Scene"
grep -q " FBX Scene$" <<<"$items" || fail "File > Export has no FBX Scene"
[ "$(tail -1 <<<"$items" | cut -d' ' -f3-)" = "FBX Scene" ] || fail "FBX Scene is not the Export submenu's last item"

# ---- File > Export > FBX Scene: the file, the settings dialog, the file Blender opens
FBX=$TMP/out/solved.fbx
export_by_keys 1
probe filename "Export File Name" "$(zv_dos "$FBX")" "$T" || fail "no export file dialog"
settings_ok "FBX Scene Export" fbx-settings
zv_wait_file "$FBX" "the FBX export"
zv_settle
blender_check "$FBX"
assimp info "$FBX" >"$TMP/assimp.txt" 2>&1 9>&- || fail "assimp cannot read the FBX file: $(tail -3 "$TMP/assimp.txt")"
grep -q "Camera01" "$TMP/assimp.txt" || fail "assimp sees no Camera01"
echo "assimp: $(grep -E '^(Nodes|Cameras|Meshes|Animations)' "$TMP/assimp.txt" | tr -s ' ' | tr '\n' ';')"
[ -z "$(ls "$TMP/out" | grep -v '^solved.fbx$')" ] || fail "the export left other files: $(ls "$TMP/out")"

# ---- Export Again: the same file again, no question, no dialog
stamp=$(zv_stamp "$FBX")
cp "$FBX" "$TMP/first.fbx"
zv_wait_tick "$FBX"
zv_command IDM_EXPORT_AGAIN
zv_wait_changed "$FBX" "$stamp" "the FBX file written again"
if dlg wait "FBX Scene Export" 1 >/dev/null 2>&1; then fail "Export Again showed the settings dialog"; fi
if dlg wait "Export File Name" 1 >/dev/null 2>&1; then fail "Export Again asked for the file"; fi
zv_settle
blender_check "$FBX"
echo "ok: Export Again wrote the FBX file again without asking"

# ---- File > Export > Alembic Scene: both readers
ABC=$TMP/out/solved.abc
export_by_keys 2
probe filename "Export File Name" "$(zv_dos "$ABC")" "$T" || fail "no export file dialog for Alembic"
settings_ok "Alembic Scene Export" abc-settings
zv_wait_file "$ABC" "the Alembic export"
zv_settle
"$TMP/zvexpscene" abc "$ABC" "$TMP/ours.txt" 9>&- || fail "our reader cannot read the archive"
"$PY" "$ROOT/tests/app/exporters_check.py" abc "$TMP/truth.txt" "$TMP/ours.txt" || fail "our reader's view differs"
"$PY" "$ROOT/tests/alembic/abc_read.py" "$ABC" "$TMP/numpy.txt" 9>&- || fail "the numpy reader cannot read the archive"
"$PY" "$ROOT/tests/app/exporters_check.py" abc "$TMP/truth.txt" "$TMP/numpy.txt" || fail "the numpy reader's view differs"
stamp=$(zv_stamp "$ABC")
zv_wait_tick "$ABC"
zv_command IDM_EXPORT_AGAIN
zv_wait_changed "$ABC" "$stamp" "the archive written again"
if dlg wait "Alembic Scene Export" 1 >/dev/null 2>&1; then fail "Export Again showed the Alembic dialog"; fi
echo "ok: Export Again wrote the archive again without asking"

# ---- a folder that cannot be written: the reason in words, no file
RO=$TMP/readonly
mkdir -p "$RO"
chattr +i "$RO" || fail "cannot make a folder nobody may write in"
export_by_keys 1
probe filename "Export File Name" "$(zv_dos "$RO/solved.fbx")" "$T" || fail "no export file dialog for the locked folder"
# The runner's message carries the file as its caption.
if ! box=$(dlg box "$RO/solved.fbx" "$T" ok); then
  import -window root "$TMP/locked.png"
  cp "$TMP/locked.png" "$ROOT/build/exporters-locked.png" 2>/dev/null || true
  chattr -i "$RO"
  fail "no message for the locked folder"
fi
chattr -i "$RO"
zv_expect "the message for the locked folder" "$box" "Couldn't open output file"
[ -z "$(ls -A "$RO")" ] || fail "the failed export left $(ls -A "$RO")"
echo "ok: the locked folder's export said why and left nothing"

# A save question, should one come, is answered No.
zv_gui_close_unsaved
echo "exporters: File > Export lists the shipped FBX and Alembic exporters; each asks for its file, shows its settings dialog and writes a file that Blender, assimp, our reader and the numpy reader see as the scene; Export Again repeats without asking; a locked folder is reported and left empty"
