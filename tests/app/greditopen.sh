#!/usr/bin/env bash
# The graph editor as a new user first meets it, in the program under its own
# Xvfb and Wine prefix with real input, on a generated scene of 30 frames
# (0-29) left as the automatic tracker leaves one: every tracker locked.
# - With Tracker1 selected, the Graphs room's pane and a floating "Graph
#   Editor" show its default curves (u and v velocity, drawn in 0xFF0000 and
#   0x00C000, one pixel wide with aagred off) on the canvas from the first
#   look; a click on its name in the list (row 8, rows of 18 pixels) changes
#   nothing and says nothing on the status line; a click on its enable
#   column (the fifth 16-pixel column from x = 32) is refused with the
#   locked warning, as every edit of a locked tracker is.
# - With only the camera selected, its group ("Cameras & Objects", row 2)
#   opens on the first look and Camera01 stands on row 3, so its curves are
#   drawn as the selected item's.
# Screenshots in build/greditopen-*.png.
#   tests/app/greditopen.sh     (ZV_GREDITOPEN_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-greditopen
PANELS=$BUILD/tests/app/zvpanels.exe
zv_gui_need greditopen "$PROGRAM" "$PROBE" "$DLG" "$PANELS" "$ENGINE/engine/libzvengine.so" xdotool convert import g++ /usr/bin/python3
zv_gui_on_exit() {
  import -window root "$ROOT/build/greditopen-last.png" 2>/dev/null || true
  cp "$TMP/program.log" "$ROOT/build/greditopen-program.log" 2>/dev/null || true
}
zv_gui_begin greditopen "$PREFIX" "${ZV_GREDITOPEN_DISPLAYS:-:1461 :1462 :1463 :1464}"
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_TEST_DOORS=1
T=$ZV_GUI_TIMEOUT

fail() { zv_crash_report; echo "$*" >&2; exit 1; }

source "$ROOT/tests/support/greditscene.sh"
gredit_scene add
cp "$TMP/short.zvj" "$TMP/made.zvj"
status() { probe text Zentrovue "*" "Textr#0"; }
# Pixels of colour HEX on the canvas (x 306 to W - 21, rows 20 to H - 73).
canvas_count() {  # hex
  shot
  convert "$TMP/shot.png" -crop "$((W - 327))x$((H - 93))+$((X0 + 306))+$((Y0 + 20))" +repage txt:- |
    grep -c "#$1" || true
}
expect_curves() {  # what
  local u v
  u=$(canvas_count FF0000) v=$(canvas_count 00C000)
  echo "$1: $u pixels of 0xFF0000, $v of 0x00C000"
  [ "$u" -ge 200 ] && [ "$v" -ge 200 ] || { cp "$TMP/shot.png" "$ROOT/build/greditopen-fail.png"; fail "$1: the selected tracker's curves are not drawn"; }
}

# ---- Tracker1 selected
"$TMP/zvgredkey" pick "$TMP/made.zvj" "$TMP/short.zvj" 0 9>&- || fail "cannot lock and select in short.zvj"
gredit_open
expect_curves "the pane's first look"
cp "$TMP/shot.png" "$ROOT/build/greditopen-pane.png"
[ -z "$(status)" ] || fail "a status text before any click: $(status)"
# The selected name's highlight, in the list's name zone.
HL=$(pixel 180 "$(row_y 8)")
[ "$HL" != 303030 ] || fail "Tracker1's name is not highlighted as selected"
xdotool mousemove $((X0 + 140)) $((Y0 + $(row_y 8))) click 1; zv_settle
shot
[ -z "$(status)" ] || fail "a click on a locked tracker's name says \"$(status)\""
expect_curves "after the click on the name"
xdotool mousemove $((X0 + 32 + 4 * 16 + 8)) $((Y0 + $(row_y 8))) click 1
zv_wait_output "the enable column of a locked tracker" "Trying to change something that is locked!" status
echo "ok: the selected tracker's curves from the first look; its name click is silent"
zv_command IDM_LAUNCH_GREDIT
R=$(zv_wait_for "a floating graph editor" probe child Gredit "Graph Editor" -)
read -r X0 Y0 W H <<<"$R"
expect_curves "a floating editor's first look"
cp "$TMP/shot.png" "$ROOT/build/greditopen-floating.png"
echo "ok: a floating editor opens on the selected tracker's curves"
zv_gui_close_unsaved

# ---- only the camera selected (a user folder of its own: the first run's
# preferences would reopen the floating editor)
export ZENTROVUE_USER_FOLDER=$TMP/user2
mkdir -p "$ZENTROVUE_USER_FOLDER"
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 only1Misc=0 aagred=0 9>&- || fail "cannot set the preferences"
unset ZV_LANGUAGE_ANSWERED
"$TMP/zvgredkey" camera "$TMP/made.zvj" "$TMP/short.zvj" 9>&- || fail "cannot select the camera in short.zvj"
gredit_open
shot
cp "$TMP/shot.png" "$ROOT/build/greditopen-camera.png"
expect_pixel 180 "$(row_y 3)" "$HL" "Camera01's row under its opened group, highlighted as selected"
[ "$(pixel 180 "$(row_y 2)")" != "$HL" ] || fail "the camera's group row is highlighted"
[ "$(pixel 180 "$(row_y 9)")" = "$(pixel 180 "$(row_y 10)")" ] || fail "a tracker row is highlighted"
echo "ok: the selected camera's group opens on the first look"
zv_gui_close_unsaved
echo "greditopen: all checks passed"
