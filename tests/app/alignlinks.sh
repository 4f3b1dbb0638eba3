#!/usr/bin/env bash
# The link-alignment dialog under its own Xvfb and Wine prefix, on a scene
# whose mesh is linked to five solved trackers placed by a known similarity:
#   command 40364 in a floating perspective window opens "Align Mesh and
#   Trackers Using Links" over the flags word; real clicks toggle its boxes,
#   with per-axis scaling held off without uniform scaling or with the world
#   moving; Cancel restores the flags, OK keeps them (the next opening shows
#   them); moving the world without a locked view is refused with its message;
#   OK with uniform and per-axis scaling moves the edit mesh onto the
#   trackers: the saved scene's mesh matches the similarity and Eigen's
#   umeyama fit within 1e-9; the flags come back when the saved scene is
#   opened again. The dialog paints colour 88 (0x303030).
# Leaves no process behind.
#   tests/app/alignlinks.sh     (ZV_ALIGN_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
BUILD=${ZV_GUI_BUILD:-$ROOT/build/gui}
PROGRAM=$BUILD/app/zentrovue.exe
PROBE=$BUILD/tests/app/zvprobe.exe
DLG=$BUILD/tests/app/zvdlgprobe.exe
PREFIX=$ROOT/build/wineprefix-alignlinks
START_TIMEOUT=${ZV_GUI_TIMEOUT:-60}
EXIT_TIMEOUT=${ZV_GUI_TIMEOUT:-60}

source "$ROOT/tests/support/guitest.sh"
zv_gui_need alignlinks "$PROGRAM" "$PROBE" "$DLG" xdotool convert import python3
zv_gui_begin alignlinks "$PREFIX" "${ZV_ALIGN_DISPLAYS:-:281 :282 :283 :284}"
export ZENTROVUE_USER_FOLDER=$TMP/user
FLOAT="Perspective Window"
TITLE="Align Mesh and Trackers Using Links"
BOX="Align Via Links dialog"

fail() {
  set +e  # what is kept is best effort: the message below must come
  import -window root "$TMP/failed.png" 2>/dev/null && cp "$TMP/failed.png" "$ROOT/build/alignlinks-failed.png"
  cp "$TMP/program.log" "$ROOT/build/alignlinks-program.log" 2>/dev/null
  echo "alignlinks: $* (screen kept in build/alignlinks-failed.png)" >&2
  exit 1
}
probe() { "$PROBE" "$@" 9>&-; }
dlg() { "$DLG" "$@" 9>&-; }

ENGINE=${ZV_ENGINE_DIR:-$(sed -n 's/^ZV_ENGINE_DIR:PATH=//p' "$BUILD/CMakeCache.txt")}
zv_engine_tool zvprefs
zv_engine_tool zvalignscene
mkdir -p "$ZENTROVUE_USER_FOLDER"
# No movable toolbars over the perspective view: its pixels are checked.
printf '<PerspectiveToolbars nominal="1280,720"/>\n' >"$ZENTROVUE_USER_FOLDER/pertool14.xml"
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 burnPerspective=0 only1CamPer=0 9>&- || fail "cannot set the preferences"
SCENE=$TMP/align.zvj
"$TMP/zvalignscene" write "$SCENE" 9>&- || fail "cannot write the scene"
"$TMP/zvalignscene" check "$SCENE" 9>&- >"$TMP/before" && fail "the written mesh already sits on its trackers"
echo "ok: before: $(cat "$TMP/before")"

zv_program_open -dismiss "align*" "$SCENE"
park() { xdotool mousemove 4 1020 9>&-; zv_settle; }
park
zv_command IDM_LAUNCH_PERSP
zv_wait_output "a floating perspective window" 1 probe count Perspect "$FLOAT"
zv_settle

open_dialog() {
  probe command Perspect "$FLOAT" 40364 || fail "cannot send 40364 to the floating window"
  dlg wait "$TITLE" "$ZV_GUI_TIMEOUT" >/dev/null || fail "no dialog \"$TITLE\" after 40364"
}
# The five controls' check states, 2048 to 2052.
states() {
  local id out=""
  for id in 2048 2049 2050 2051 2052; do out+=$(dlg ischecked "$TITLE" "$id"); done
  echo "$out"
}
expect_states() {  # WHAT WANT
  zv_wait_output "$1" "$2" states
}
# A real click near the left end of a control of the dialog (the box or dot).
click() {  # ID
  local x y w h
  read -r x y w h < <(probe child "#32770" "$TITLE" "Chekr#$1" 2>/dev/null ||
                      probe child "#32770" "$TITLE" "Butt#$1") || fail "no control $1 in the dialog"
  if [ "$1" -le 2 ]; then x=$((x + w / 2)); else x=$((x + 7)); fi
  xdotool mousemove "$x" $((y + h / 2)) click 1 9>&-
}

# ---- Cancel restores the flags
open_dialog
expect_states "the dialog opens on flags 1: mesh radio and uniform scaling" 10100
click 2050
expect_states "uniform scaling off" 10000
click 2051
expect_states "per-axis scaling alone stays off" 10000
click 2050
expect_states "uniform scaling on" 10100
click 2051
expect_states "per-axis scaling with uniform scaling" 10110
click 2049
expect_states "moving the world turns per-axis scaling off" 01100
click 2052
expect_states "store as constraints" 01101

# The dialog's background is colour 88 at sampled points right of the buttons.
read -r CX CY CW CH < <(probe child "#32770" "$TITLE" -) || fail "no client of the dialog"
cat >"$TMP/sample.py" <<'PYEOF'
import sys
x, y, w, h = map(int, sys.argv[1:5])
want = tuple(int(sys.argv[5][i:i + 2], 16) for i in (0, 2, 4))
data = open(sys.argv[6], "rb").read()
parts, pos = [], 0
while len(parts) < 4:
    while data[pos:pos + 1].isspace(): pos += 1
    start = pos
    while not data[pos:pos + 1].isspace(): pos += 1
    parts.append(data[start:pos])
sw = int(parts[1]); px = data[pos + 1:]
bad = 0
for j in range(1, 4):
    for i in range(1, 6):
        cx, cy = x + i * w // 6, y + j * h // 4
        o = (cy * sw + cx) * 3
        got = tuple(px[o:o + 3])
        if max(abs(a - b) for a, b in zip(got, want)) > 2:
            bad += 1
            print("at", cx, cy, "got", got, file=sys.stderr)
print(bad)
PYEOF
# Right of Cancel (dialog units 176-228 of 232) on the button row (82-100 of 104).
SX=$((CX + CW * 77 / 100)) SY=$((CY + CH * 80 / 100)) SW=$((CW * 20 / 100)) SH=$((CH * 15 / 100))
paints88() {
  import -window root "$TMP/screen.png" 9>&- && convert "$TMP/screen.png" -depth 8 "$TMP/screen.ppm" 9>&- &&
    [ "$(python3 "$TMP/sample.py" "$SX" "$SY" "$SW" "$SH" 303030 "$TMP/screen.ppm" 2>"$TMP/sampled")" = 0 ]
}
zv_wait_until "$ZV_GUI_TIMEOUT" "the dialog to paint colour 88" paints88 || { cat "$TMP/sampled" >&2; fail "the dialog does not paint colour 88"; }
echo "ok: the dialog paints colour 88 (0x303030) at 15 sampled pixels"
cp "$TMP/screen.png" "$ROOT/build/alignlinks-dialog.png"

click 2
dlg gone "$TITLE" "$ZV_GUI_TIMEOUT" || fail "Cancel does not close the dialog"
echo "ok: Cancel closes the dialog"
dlg nobox "$BOX" 1 || fail "Cancel brought up a message"
open_dialog
expect_states "after Cancel the dialog opens on flags 1 again" 10100

# ---- moving the world needs a locked view; OK keeps the flags
click 2050
click 2049
expect_states "world radio" 01000
click 1
REFUSAL=$(dlg box "$BOX" "$ZV_GUI_TIMEOUT" ok) || fail "no message box titled \"$BOX\" after OK"
zv_expect "the refusal's text" "$REFUSAL" "Perspective window must be locked to a camera for this option"
dlg gone "$TITLE" "$ZV_GUI_TIMEOUT" || fail "the dialog is still open after OK"
open_dialog
expect_states "after OK the dialog opens on the kept flags (world)" 01000

# ---- OK with uniform and per-axis scaling aligns the edit mesh
click 2048
click 2050
click 2051
expect_states "mesh radio, uniform and per-axis scaling" 10110
click 1
dlg gone "$TITLE" "$ZV_GUI_TIMEOUT" || fail "OK does not close the dialog"
dlg nobox "$BOX" 1 || fail "the alignment brought up a message"
open_dialog
expect_states "the next opening shows the flags OK kept" 10110
click 2
dlg gone "$TITLE" "$ZV_GUI_TIMEOUT" || fail "Cancel does not close the dialog"

zv_command IDM_FILE_SAVE
zv_wait_until "$ZV_GUI_TIMEOUT" "the saved mesh to sit on the trackers" \
  zv_quiet "$TMP/zvalignscene" check "$SCENE" || { "$TMP/zvalignscene" check "$SCENE" >&2 || true; fail "the saved mesh is not aligned"; }
echo "ok: saved: $("$TMP/zvalignscene" check "$SCENE" 9>&-)"
zv_gui_close_program

# ---- the flags come back with the scene's tool settings
zv_program_open "align*" "$SCENE"
zv_wait_output "the floating window reopened" 1 probe count Perspect "$FLOAT"
zv_settle
open_dialog
expect_states "after reopening the scene the dialog shows the saved flags" 10110
click 2
dlg gone "$TITLE" "$ZV_GUI_TIMEOUT" || fail "Cancel does not close the dialog"
zv_gui_close_program
echo "alignlinks: all passed"
