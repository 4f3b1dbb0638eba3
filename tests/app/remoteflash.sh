#!/usr/bin/env bash
# User-interface test of "FLASHTRACKER1" and "FLASHTRACKERS" from a remote
# client, under its own Xvfb and Wine prefix: File > New on a flat 10-frame
# 640 x 360 PNG sequence, saved; a native helper (tests/app/zvcamlasso.cpp)
# adds trackers; the scene is opened again with a listener, and a Python client
# finds the tracker "TipOwn" by name, puts it on the flash list and flashes:
# the flash passes the phases 0, 1, 0, -1, the screen of phase 1 (taken by the
# program through its test door) shows the flash ring 20 pixels around
# TipOwn, and the ring is gone afterwards. Leaves no process behind.
#   tests/app/remoteflash.sh     (ZV_REMOTEFLASH_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-remoteflash
PANELS=$BUILD/tests/app/zvpanels.exe
PYTHON=/usr/bin/python3
zv_gui_need remoteflash "$PROGRAM" "$PROBE" "$DLG" "$PANELS" "$ENGINE/engine/libzvengine.so" xdotool convert import \
  "$PYTHON"
zv_gui_begin remoteflash "$PREFIX" "${ZV_REMOTEFLASH_DISPLAYS:-:671 :672 :673 :674}"
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_TEST_DOORS=1
export ZENTROVUE_FLASH_SHOT=$TMP/flash.bmp
W=640 H=360 FRAMES=10
PORT=$(zv_free_port)
PIN="pin-$RANDOM-$RANDOM"

probe() { "$PROBE" "$@" 9>&-; }
dlg() { "$DLG" "$@" 9>&-; }
# Lines to the program over one connection, each reply line printed.
ask() { "$PYTHON" "$ROOT/tests/support/listenclient.py" ask "$PORT" "$PIN" "$@" 9>&-; }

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
zv_program_open "trk*" "$TMP/trk.zvj" -port "$PORT" -pin "$PIN"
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

TIP=$(ask '"TipOwn" "TRK" FINDIDXBYNAME2')
[[ $TIP =~ ^[0-9]+\ $ ]] || zv_fail "TipOwn not found by name: [$TIP]"
zv_expect "the flash asked for" "$(ask "${TIP% } FLASHTRACKER1 FLASHTRACKERS DEPTH")" "0 "
source "$ROOT/tests/support/flashring.sh"
zv_flash_ring_checks remoteflash

# A save question, should one come, is answered No.
zv_gui_close_unsaved
echo "remoteflash: FLASHTRACKER1 and FLASHTRACKERS from a remote client blink the tracker in the camera view"
