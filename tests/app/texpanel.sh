#!/usr/bin/env bash
# The Texture Control Panel in the program under its own Xvfb and Wine prefix,
# with real input, on a generated scene: File > New on a 10-frame 640 x 360
# noise PNG sequence, then two selected boxes added by a native helper
# (tests/app/zvtexpanel.cpp): "Box01" with orientation "None", not created, and
# "Box02" with "Rotate 90", created.
#   Command 40348 opens the panel in colour 88; "Create Texture" shows the third
#   state and the orientation list no row for the two meshes; "Set file" is
#   disabled (two meshes). A real click on "Create Texture" switches both on
#   (the first was off) as one step "Create Texture"; "Rotate 90" chosen sets
#   both ("Texture Rotation"); a mouse drag of "High" leaves one step "High
#   alpha" with both meshes' third alpha component raised. "Enable" shows
#   icon 20 (green) with the frame on; a click keys it off ("Mesh texture
#   enable", icon 21, red), a second click on, a right click deletes the key
#   ("Texture enable delete keys", red); the time bar marks the current mesh's
#   enabled frames with colour 33 where the frame mapping puts frame 5. "Run" extracts both
#   textures under the progress dialog as one step "Run selected textures" (the
#   saved float textures hold 16 bytes per texel). On a second scene of large
#   textures, Cancel in the progress dialog rolls the whole run back: the box
#   "One or more mesh texture calculations failed, all aborted", no new step,
#   no texture. A second 40348 closes the panel.
#   Screenshots: build/texpanel-*.png. Leaves no process behind.
#   tests/app/texpanel.sh     (ZV_TEXPANEL_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-texpanel
zv_gui_need texpanel "$PROGRAM" "$PROBE" "$DLG" "$ENGINE/engine/libzvengine.so" xdotool convert import python3
zv_gui_on_exit() {
  [ -f "$TMP/screen.png" ] && cp "$TMP/screen.png" "$ROOT/build/texpanel-last.png" 2>/dev/null || true
  cp "$TMP/program.log" "$ROOT/build/texpanel-program.log" 2>/dev/null || true
}
zv_gui_begin texpanel "$PREFIX" "${ZV_TEXPANEL_DISPLAYS:-:621 :622 :623 :624}"
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_MENU_DUMP=$TMP/menu.txt
ANY="*"
W=640 H=360 FRAMES=10
PANEL="Texture Control Panel"

probe() { "$PROBE" "$@" 9>&-; }
dlg() { "$DLG" "$@" 9>&-; }
tool() { "$TMP/zvtexpanel" "$@" 9>&-; }

zv_engine_tool zvprefs
zv_engine_tool zvtexpanel
mkdir -p "$ZENTROVUE_USER_FOLDER" "$TMP/plates"
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 9>&- || zv_fail "cannot turn auto-save off"
for ((f = 1; f <= FRAMES; f++)); do
  convert -seed 7 -size ${W}x$H xc:gray50 +noise Random -colorspace gray -depth 8 \
    "PNG24:$TMP/plates/noise.$(printf %04d $f).png" 9>&- || zv_fail "cannot make frame $f"
done
zv_program_open "*"
zv_new_scene_on "$TMP/plates/noise.0001.png" $FRAMES "$TMP/base.zvj"
zv_gui_close_program
tool setup "$TMP/base.zvj" "$TMP/two.zvj" 64 || zv_fail "cannot add the boxes"
tool setup "$TMP/base.zvj" "$TMP/large.zvj" 4096 || zv_fail "cannot add the large boxes"

# ---- helpers
click_at() {  # x y [button]
  xdotool mousemove "$1" "$2"
  zv_settle
  xdotool click "${3:-1}"
  zv_settle
}
click() {  # ID [button]: the middle of a panel control
  local l t r b
  read -r l t r b < <(dlg screenrect "$PANEL" "$1") || zv_fail "no control $1 in the panel"
  click_at $(((l + r) / 2)) $(((t + b) / 2)) "${2:-1}"
}
newest_undo() {
  rm -f "$ZENTROVUE_MENU_DUMP"
  probe initmenu Zentrovue "$ANY" >/dev/null || return 1
  grep -m1 -o 'Undo [^	|]*' "$ZENTROVUE_MENU_DUMP" | head -1 | sed 's/^Undo //'
}
expect_undo() { zv_wait_output "the undo step \"$1\"" "$1" newest_undo; }
save() {
  local stamp
  zv_wait_tick "$SCENE"
  stamp=$(zv_stamp "$SCENE")
  zv_command IDM_FILE_SAVE
  zv_wait_changed "$SCENE" "$stamp" "the save of $(basename "$SCENE")"
  tool dump "$SCENE" >"$TMP/values.txt" || zv_fail "cannot read the saved scene"
}
field() { awk -v n="$1" -v k="$2" '$1 == n { print $k }' "$TMP/values.txt"; }  # MESH COLUMN
both() { echo "$(field Box01 "$1") $(field Box02 "$1")"; }
shot() { import -window root "$TMP/screen.png" 9>&- && convert "$TMP/screen.png" -depth 8 "$TMP/screen.ppm" 9>&-; }
pixel() { convert "$TMP/screen.ppm" -format "%[hex:p{$1,$2}]" info: | cut -c1-6; }
near() { zv_rgb_near "$1" "$2" "${3:-6}"; }  # RRGGBB RRGGBB [tolerance]
keep() {  # NAME: the panel's part of the screen
  local l t r b
  read -r l t r b < <(dlg rect "$PANEL") || return 0
  convert "$TMP/screen.png" -crop "$((r - l))x$((b - t))+$l+$t" "$ROOT/build/texpanel-$1.png" 9>&- || true
}
drag_right() {  # ID STEPS
  local l t r b i
  read -r l t r b < <(dlg screenrect "$PANEL" "$1") || zv_fail "no control $1"
  xdotool mousemove $(((l + r) / 2)) $(((t + b) / 2))
  zv_settle
  xdotool mousedown 1
  for ((i = 1; i <= $2; i++)); do
    xdotool mousemove_relative -- 3 0
    zv_settle
  done
  xdotool mouseup 1
  zv_settle
}

# ---- the panel from 40348, with the mixed state of the two boxes
SCENE=$TMP/two.zvj
zv_program_open "two*" "$SCENE"
zv_command IDM_LAUNCH_TEXTURE
dlg wait "$PANEL" "$ZV_GUI_TIMEOUT" >/dev/null || { shot; zv_fail "no \"$PANEL\" from 40348"; }
zv_settle
zv_expect "\"Create Texture\" in the third state for the two boxes" "$(dlg ischecked "$PANEL" 2018)" 2
zv_expect "no orientation row for the two boxes" "$(dlg items "$PANEL" 2017 | head -1)" "sel -1"
zv_expect "\"Set file\" disabled for two meshes" "$(dlg enabled "$PANEL" 2015)" 0
zv_expect "\"Run\" enabled" "$(dlg enabled "$PANEL" 2023)" 1
zv_expect "the resolution shown" "$(dlg text "$PANEL" 2020)" 64
read -r PL PT PR PB < <(dlg rect "$PANEL") || zv_fail "no panel rectangle"
read -r SL ST SR SB < <(dlg screenrect "$PANEL" 2015) || zv_fail "no \"Set file\" rectangle"
shot
keep open
near "$(pixel $((SL - 4)) $(((ST + SB) / 2)))" 303030 3 || zv_fail "the panel left of \"Set file\" is $(pixel $((SL - 4)) $(((ST + SB) / 2))), not colour 88"
near "$(pixel $(((PL + PR) / 2)) $((PB - 4)))" 303030 3 || zv_fail "the panel's bottom is $(pixel $(((PL + PR) / 2)) $((PB - 4))), not colour 88"
echo "ok: the panel opens from 40348 in colour 88 with the mixed state of two meshes"

# ---- "Create Texture": both on, the first was off
click 2018
expect_undo "Create Texture"
zv_expect "\"Create Texture\" checked" "$(dlg ischecked "$PANEL" 2018)" 1
save
zv_expect "both boxes create" "$(both 3)" "1 1"

# ---- "Enable": icon 20 (the green disc) while the frame is on, icon 21 (the
# red bar) while it is off; a click keys the frame off, a second one on, a
# right click deletes the key. The time bar marks the current mesh's (Box02)
# enabled frames in its bottom 4 rows in colour 33 ("Timebar Enabled"):
# frame 5's columns x(5)..x(6) - 1, x(f) = round(f * W / 10).
zv_command IDM_VIEW_RESETTIME
read -r TX TY TW TH < <(probe child Zentrovue "$ANY" TimeBar) || zv_fail "no time bar"
STRIPX=$(python3 -c "print((round(5 * $TW / 10) + round(6 * $TW / 10) - 1) // 2)")
enable_middle() {  # the colour at the middle of the button, the pointer away
  local l t r b
  xdotool mousemove $((PL + 4)) $((PB - 4))
  zv_settle
  shot
  read -r l t r b < <(dlg screenrect "$PANEL" 2019) || zv_fail "no \"Enable\" button"
  pixel $(((l + r) / 2)) $(((t + b) / 2))
}
expect_enable() {  # RRGGBB WHAT STRIP(1|0)
  local c s
  c=$(enable_middle)
  near "$c" "$1" 12 || zv_fail "\"Enable\" shows $c in its middle $2, not $1"
  s=$(pixel $((TX + STRIPX)) $((TY + TH - 2)))
  convert "$TMP/screen.png" -crop "${TW}x$TH+$TX+$TY" "$ROOT/build/texpanel-timebar-$3.png" 9>&- || true
  if [ "$3" = 1 ]; then
    near "$s" 94CAFF 3 || zv_fail "the time bar at frame 5 is $s $2, not the enabled mark 94CAFF"
  else
    ! near "$s" 94CAFF 3 || zv_fail "the time bar marks frame 5 enabled $2"
  fi
}
expect_enable 38C848 "with the frame on" 1
keep enable-on
click 2019
expect_undo "Mesh texture enable"
expect_enable E03838 "after the click" 0
keep enable-off
click 2019
expect_undo "Mesh texture enable"
expect_enable 38C848 "after the second click" 1
click 2019 3
expect_undo "Texture enable delete keys"
expect_enable E03838 "after the right click" 0
echo "ok: \"Enable\" shows its two icons, keyed by clicks and unkeyed by a right click; the time bar marks the enabled frames"

# ---- "Rotate 90" for both
dlg select "$PANEL" 2017 "Rotate 90" || zv_fail "cannot choose \"Rotate 90\""
zv_settle
expect_undo "Texture Rotation"
zv_expect "the orientation row" "$(dlg items "$PANEL" 2017 | head -1)" "sel 1"
save
zv_expect "both boxes rotated" "$(both 2)" "1 1"

# ---- "High" dragged: one step with both meshes' third component raised
drag_right 2037 8
expect_undo "High alpha"
save
read -r h1 h2 <<<"$(both 6)"
python3 -c "import sys; a, b = map(float, sys.argv[1:]); sys.exit(0 if a == b and a > 1 else 1)" "$h1" "$h2" ||
  zv_fail "the drag left High at $h1 and $h2"
echo "ok: the High drag left one step with High $h1 on both boxes"
shot
keep edited

# ---- "Run": the extraction under the progress dialog, one step
click 2023
expect_undo "Run selected textures"
save
zv_expect "both textures extracted (64 x 64 texels of 16 bytes)" "$(both 7)" "65536 65536"
echo "ok: Run extracted both textures as one step"
zv_command IDM_LAUNCH_TEXTURE
dlg gone "$PANEL" "$ZV_GUI_TIMEOUT" || zv_fail "a second 40348 left the panel open"
echo "ok: 40348 closes the panel"
zv_gui_close_program

# ---- Cancel during a long run rolls the whole run back
SCENE=$TMP/large.zvj
# Test doors hold the run at its start until Cancel, so a fast machine still shows the progress dialog.
ZENTROVUE_TEST_DOORS=1 ZENTROVUE_HOLD_JOB=1 zv_program_open "large*" "$SCENE"
zv_command IDM_LAUNCH_TEXTURE
dlg wait "$PANEL" "$ZV_GUI_TIMEOUT" >/dev/null || zv_fail "no \"$PANEL\" from 40348"
zv_settle
click 2018
expect_undo "Create Texture"
save
BEFORE=$(cat "$TMP/values.txt")
PROGRESS="Box01: Texture extraction in progress"
read -r l t r b < <(dlg screenrect "$PANEL" 2023) || zv_fail "no \"Run\""
xdotool mousemove $(((l + r) / 2)) $(((t + b) / 2))
zv_settle
xdotool click 1 &
CLICKPID=$!
dlg wait "$PROGRESS" "$ZV_GUI_TIMEOUT" >/dev/null || { shot; zv_fail "no progress dialog \"$PROGRESS\""; }
shot
cp "$TMP/screen.png" "$ROOT/build/texpanel-progress.png"
read -r l t r b < <(dlg screenrect "$PROGRESS" 2) || zv_fail "no Cancel in the progress dialog"
xdotool mousemove $(((l + r) / 2)) $(((t + b) / 2)) click 1
said=$(dlg box "$ANY" "$ZV_GUI_TIMEOUT" ok) || { shot; zv_fail "no box after the cancelled run"; }
wait "$CLICKPID" || true
zv_expect "the box after Cancel" "$said" "One or more mesh texture calculations failed, all aborted"
zv_settle
expect_undo "Create Texture"
save
[ "$(cat "$TMP/values.txt")" = "$BEFORE" ] || zv_fail "the cancelled run changed the scene: $(diff <(echo "$BEFORE") "$TMP/values.txt" | head -5)"
echo "ok: Cancel rolled the whole run back"

zv_gui_close_program
echo "texpanel: all checks passed"
