#!/usr/bin/env bash
# User-interface test of "Scene.FlashSelection()" in a tool script, under its
# own Xvfb and Wine prefix: File > New on a flat 10-frame 640 x 360 PNG
# sequence, saved; a native helper (tests/app/zvcamlasso.cpp) adds trackers;
# the scene is opened again and a tool script selects the camera's tracker
# "TipOwn" and calls "Scene.FlashSelection()": the flash passes the phases 0,
# 1, 0, -1, the screen of phase 1 (taken by the program through its test
# door) shows the flash ring 20 pixels around TipOwn, and the ring is gone
# afterwards.
# Leaves no process behind.
#   tests/app/scriptflash.sh     (ZV_XVFB_DISPLAY=N uses display :N)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-scriptflash
PANELS=$BUILD/tests/app/zvpanels.exe
PYTHON=/usr/bin/python3
zv_gui_need scriptflash "$PROGRAM" "$PROBE" "$DLG" "$PANELS" "$ENGINE/engine/libzvengine.so" xdotool convert import \
  "$PYTHON"
zv_gui_begin scriptflash "$PREFIX" "${ZV_XVFB_DISPLAY:+:$ZV_XVFB_DISPLAY} :1361 :1362 :1363 :1364"
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_TEST_DOORS=1
export ZENTROVUE_FLASH_SHOT=$TMP/flash.bmp
export ZENTROVUE_MENU_DUMP=$TMP/menu.txt
SCRIPTS=$TMP/scripts
export ZENTROVUE_SCRIPT_PATH=$(zv_dos "$SCRIPTS")
mkdir -p "$SCRIPTS"
printf '//KODRELT Flash Tip\nScene.selected = Trk["TipOwn"]\nScene.FlashSelection()\n"flashed\\n"\n' \
  >"$SCRIPTS/flash.kdv"
OUT=$ZENTROVUE_USER_FOLDER/script_output.txt
W=640 H=360 FRAMES=10

probe() { "$PROBE" "$@" 9>&-; }
dlg() { "$DLG" "$@" 9>&-; }
read_menu() {
  rm -f "$ZENTROVUE_MENU_DUMP"
  probe initmenu Zentrovue "*" || fail "cannot reach the main window"
  zv_wait_file "$ZENTROVUE_MENU_DUMP" "the menu bar to be dumped"
}
script_id() {
  awk -v t="$1" '$3 == "item" { id = $4; $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); if ($0 == t) { print id; exit } }' \
    "$ZENTROVUE_MENU_DUMP"
}

zv_engine_tool zvprefs
zv_engine_tool zvcamlasso
mkdir -p "$ZENTROVUE_USER_FOLDER" "$TMP/plates"
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 only1CamPer=0 9>&- || zv_fail "cannot turn auto-save off"
for ((f = 1; f <= FRAMES; f++)); do
  convert -size ${W}x$H xc:'#404040' -depth 8 "PNG24:$TMP/plates/flat.$(printf %04d $f).png" 9>&- ||
    zv_fail "cannot make frame $f"
done

# ---- the scene
zv_program_open "*"
zv_new_scene_on "$TMP/plates/flat.0001.png" $FRAMES "$TMP/base.zvj"
zv_gui_close_program
"$TMP/zvcamlasso" add "$TMP/base.zvj" "$TMP/trk.zvj" 9>&- >/dev/null || zv_fail "cannot add the items"
"$TMP/zvcamlasso" pos "$TMP/trk.zvj" 9>&- >"$TMP/pos.txt" || zv_fail "cannot read the positions"
zv_program_open "trk*" "$TMP/trk.zvj"
"$PANELS" tab 11 9>&- || zv_fail "cannot select the 3-D room"
zv_settle
read -r PX PY PW PH < <(probe child Zentrovue "*" CamVu) || zv_fail "no camera pane in the layout"
read -r PANX PANY SX SY IW IH < <(probe camgeom Zentrovue "*" CamVu) || zv_fail "no camera view geometry"
[ "$IW" = "$W" ] && [ "$IH" = "$H" ] || zv_fail "the view fits a ${IW}x$IH image"
client() {  # U V -> X Y
  "$PYTHON" -c "import sys; u, v = eval(sys.argv[1]), eval(sys.argv[2]);
print(round((1 + u) * 0.5 * $IW * $SX + $PANX), round((1 + v) * 0.5 * $IH * $SY + $PANY))" "$1" "$2"
}
read -r FU FV < <(awk '$1 == "TipOwn" { print $2, $3 }' "$TMP/pos.txt")
[ -n "$FU" ] || zv_fail "no position of TipOwn"
read -r FX FY < <(client "$FU" "$FV")

read_menu
flash=$(script_id "Flash Tip")
[ -n "$flash" ] || zv_fail "the Script menu does not list the tool script"
rm -f "$OUT"
zv_command "$flash"
zv_wait_file "$OUT" "the tool script's output"
zv_expect "the script's output" "$(cat "$OUT")" "flashed"
source "$ROOT/tests/support/flashring.sh"
zv_flash_ring_checks scriptflash

# A save question, should one come, is answered No.
zv_gui_close_unsaved
echo "scriptflash: Scene.FlashSelection() in a tool script blinks the selected tracker in the camera view"
