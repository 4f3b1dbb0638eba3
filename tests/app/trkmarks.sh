#!/usr/bin/env bash
# Tracker marks on the time bar and the selection across the active-object
# change, under its own Xvfb and Wine prefix: File > New on a flat 10-frame PNG
# sequence, saved, trackers added by a native helper (tests/app/zvtrkmarks.cpp),
# the scene opened again. The time bar's key strip shows the selected tracker
# "Sel" (valid on frames 0-5, keyed on 0 and 3): the tracked colour (29) under
# frames 1, 2, 4 and 5, the enabled colour (33) under 6-9 and the key triangle
# (61) over frames 0 and 3, read off the screen in each frame's columns. The
# key O (switch camera/object, real input) makes the moving object active and
# moves the selection to its trackers linked to the selected ones: the saved
# scene has Obj1 and Obj2 selected, the camera's trackers not.
# Leaves no process behind.
#   tests/app/trkmarks.sh     (ZV_TRKMARKS_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-trkmarks
zv_gui_need trkmarks "$PROGRAM" "$PROBE" "$DLG" "$ENGINE/engine/libzvengine.so" xdotool convert import
zv_gui_begin trkmarks "$PREFIX" "${ZV_TRKMARKS_DISPLAYS:-:311 :312 :313 :314}"
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_MENU_DUMP=$TMP/menu.txt
DOS_TMP="Z:${TMP//\//\\}"
FRAMES=10

probe() { "$PROBE" "$@" 9>&-; }
dlg() { "$DLG" "$@" 9>&-; }

zv_engine_tool zvprefs
zv_engine_tool zvtrkmarks
zv_engine_tool zvcamtrk -I/usr/include/opencv4 -Wno-deprecated-enum-enum-conversion -lopencv_calib3d -lopencv_core
mkdir -p "$ZENTROVUE_USER_FOLDER" "$TMP/plates"
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 9>&- || zv_fail "cannot turn auto-save off"
for ((f = 1; f <= FRAMES; f++)); do
  convert -size 320x240 xc:'#404040' -depth 8 "PNG24:$TMP/plates/flat.$(printf %04d $f).png" 9>&- ||
    zv_fail "cannot make frame $f"
done
colours=$("$TMP/zvtrkmarks" colours "$ZENTROVUE_USER_FOLDER" 9>&-) || zv_fail "cannot read the mark colours"
read -r OK_COLOUR ENABLED_COLOUR KEY_COLOUR <<<"$(echo $colours)"

# ---- a scene on the sequence, then the trackers added to it
zv_program_open "*"
zv_new_scene_on "$TMP/plates/flat.0001.png" $FRAMES "$TMP/base.zvj"
zv_gui_close_program
"$TMP/zvtrkmarks" add "$TMP/base.zvj" "$TMP/marks.zvj" 9>&- || zv_fail "cannot add the trackers"
zv_program_open "marks*" "$TMP/marks.zvj"
zv_settle

# ---- the key strip and triangles, frame by frame
read -r X0 Y0 W H < <(probe child Zentrovue "*" TimeBar) || zv_fail "no time bar"
xof() {  # FRAME: x(f) = round(f * W / FRAMES), halves to even
  awk -v f="$1" -v n="$FRAMES" -v w="$W" 'BEGIN { v = f * w / n; r = int(v + 0.5); if (r > v + 0.5) r--;
    if (r - v == 0.5 && r % 2 != 0) r--; print r }'
}
colour_at() {  # X Y (in the bar) -> RRGGBB
  convert "$TMP/shot.png" -format "%[hex:p{$((X0 + $1)),$((Y0 + $2))}]" info: | cut -c1-6
}
strip_ok() {
  import -window root "$TMP/shot.png"
  local f a b mid want got
  for ((f = 0; f < FRAMES; f++)); do
    a=$(xof $f) b=$(xof $((f + 1))) mid=$(((a + b) / 2))
    case $f in
      0 | 3) want=$KEY_COLOUR got=$(colour_at "$mid" $((H - 3))) ;;
      1 | 2 | 4 | 5) want=$OK_COLOUR got=$(colour_at "$mid" $((H - 2))) ;;
      *) want=$ENABLED_COLOUR got=$(colour_at "$mid" $((H - 2))) ;;
    esac
    [ "$got" = "$want" ] || { MISS="frame $f: $got at column $mid, wanted $want"; return 1; }
  done
}
MISS=
zv_wait_until "$ZV_GUI_TIMEOUT" "the time bar's marks of the selected tracker" strip_ok ||
  zv_fail "the time bar's marks: $MISS"
echo "ok: the time bar marks Sel's tracked frames ($OK_COLOUR), enabled frames ($ENABLED_COLOUR) and keys ($KEY_COLOUR)"

# ---- O, typed: the moving object becomes active, the selection follows the links
read -r MX MY MW MH < <(zv_wait_for "the time bar" probe child Zentrovue "*" TimeBar)
xdotool mousemove $((MX + MW / 2)) $((MY - 40))
zv_settle
xdotool key o
undo_is_change() {
  rm -f "$ZENTROVUE_MENU_DUMP"
  probe initmenu Zentrovue "*" || return 1
  [ -s "$ZENTROVUE_MENU_DUMP" ] && grep -q "Undo Change active object" "$ZENTROVUE_MENU_DUMP"
}
zv_wait_until "$ZV_GUI_TIMEOUT" "Edit > Undo Change active object after the key O" undo_is_change
zv_command IDM_FILE_SAVE_AS
probe filename "Zentrovue Save File Name" "$DOS_TMP\\after.zvj" "$ZV_GUI_TIMEOUT" || zv_fail "no save dialog"
zv_wait_until "$ZV_GUI_TIMEOUT" "the saved scene" test -s "$TMP/after.zvj"
zv_settle
sel=$("$TMP/zvcamtrk" sel "$TMP/after.zvj" 9>&- | tr '\n' ' ')
[ "$sel" = "Obj1 Obj2 " ] || zv_fail "selected after the active-object change: '$sel', wanted Obj1 and Obj2"
echo "ok: the key O moved the selection from Sel and Cam2 to their linked Obj1 and Obj2"

zv_gui_close_program
echo "trkmarks: all checks passed"
