#!/usr/bin/env bash
# Automatic tracking from the program, under its own Xvfb and Wine prefix: a
# 30-frame 640 x 360 PNG sequence of a textured plate moving 1.25 pixels right
# and 0.75 up per frame opened with File > New, then the summary panel's "Run
# Auto-tracker" clicked with the real mouse. The scene saved afterwards holds
# at least 20 trackers, all on the camera, whose paths follow the plate's
# motion: RMS and the median tracker's largest error under 0.5 pixel.
# Leaves no process behind.
#   tests/app/autotrack.sh     (ZV_AUTOTRACK_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-autotrack
zv_gui_need autotrack "$PROGRAM" "$PROBE" "$DLG" "$ENGINE/engine/libzvengine.so" xdotool convert
zv_gui_begin autotrack "$PREFIX" "${ZV_AUTOTRACK_DISPLAYS:-:261 :262 :263 :264}"
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_MENU_DUMP=$TMP/menu.txt
DOS_TMP="Z:${TMP//\//\\}"
W=640 H=360 FRAMES=30 DX=1.25 DY=-0.75
RUN_TIMEOUT=${ZV_AUTOTRACK_TIMEOUT:-600}

probe() { "$PROBE" "$@" 9>&-; }
dlg() { "$DLG" "$@" 9>&-; }

zv_engine_tool zvprefs
zv_engine_tool zvautotrk support/seqgen.cpp
mkdir -p "$ZENTROVUE_USER_FOLDER"
# Auto-save off: its first-time question would come at a time of its own.
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 9>&- || zv_fail "cannot turn auto-save off"
zv_moving_plate "$TMP/plates" $W $H $FRAMES $DX $DY

zv_program_open "*"

# ---- File > New on the sequence's first image
zv_new_scene_on "$TMP/plates/plate.0001.png" $FRAMES
echo "ok: File > New made a scene on the $FRAMES-frame plate"

# ---- Run Auto-tracker, clicked
read -r x y w h < <(probe child Zentrovue "*" "Butt#$(zv_cmd IDC_SUMM_RUN_AUTO)") || zv_fail "no Run Auto-tracker button"
xdotool mousemove $((x + w / 2)) $((y + h / 2))
zv_settle
t0=$SECONDS
xdotool click 1
# Finished when the Edit menu offers to undo it (the menu is read once the run
# has given the window back).
undo_is_autotrack() {
  rm -f "$ZENTROVUE_MENU_DUMP"
  probe initmenu Zentrovue "*" || return 1
  [ -s "$ZENTROVUE_MENU_DUMP" ] && grep -q "Undo Auto-Track" "$ZENTROVUE_MENU_DUMP"
}
zv_wait_until "$RUN_TIMEOUT" "the automatic tracking to finish (Edit > Undo Auto-Track)" undo_is_autotrack
echo "ok: the automatic tracking finished in $((SECONDS - t0)) s"

# ---- the trackers against the plate's motion
zv_command IDM_FILE_SAVE_AS
probe filename "Zentrovue Save File Name" "$DOS_TMP\\auto.zvj" "$ZV_GUI_TIMEOUT" || zv_fail "no save dialog"
zv_wait_until "$ZV_GUI_TIMEOUT" "the saved scene" test -s "$TMP/auto.zvj"
zv_settle
figures=$("$TMP/zvautotrk" check "$TMP/auto.zvj" $W $H $FRAMES $DX $DY 9>&-) ||
  zv_fail "the trackers miss the plate's motion: $figures"
echo "ok: $figures"

zv_gui_close_program
echo "autotrack: all checks passed"
