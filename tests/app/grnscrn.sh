#!/usr/bin/env bash
# The Screen Keying Control window (dialog 161) and the camera view's key
# images in the program under its own Xvfb and Wine prefix, with real input,
# on a shot whose left half is pure green and right half pure red:
#   Command 40741 on the unkeyed shot opens "Screen Keying Control" and sets
#   the shot up in one undo step "Setup for green-screen"; the camera view
#   then shows the checkerboard overlay: every pixel of the green half covered
#   (none pure green), the red half as it is. "Show Mask" shows the key white
#   (the green half) on black; "Eyedropper mode" shows the plain frame, and a
#   click in the view's green half is one step "Set screen matte color" that
#   turns the eyedropper off. A drag of the Hue spinner is one step
#   "Greenscreen hue"; "Overlay alpha %" dragged adds no step. "Reset to
#   Defaults" is one step "Set greenscreen to defaults" with keying off and
#   the swatch's middle pixel 91,255,91. 40741 closes the window; reopened,
#   it is at the place it was moved to and the mask display is back as it
#   was at closing. Screenshots are kept in build/grnscrn-*.png.
# Leaves no process behind.
#   tests/app/grnscrn.sh     (ZV_GRNSCRN_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-grnscrn
zv_gui_need grnscrn "$PROGRAM" "$PROBE" "$DLG" "$ENGINE/engine/libzvengine.so" xdotool convert import python3
zv_gui_on_exit() {
  xdotool mouseup 1 2>/dev/null || true
  cp "$TMP/program.log" "$ROOT/build/grnscrn-program.log" 2>/dev/null || true
  [ -f "$TMP/screen.png" ] && cp "$TMP/screen.png" "$ROOT/build/grnscrn-last.png" 2>/dev/null || true
}
zv_gui_begin grnscrn "$PREFIX" "${ZV_GRNSCRN_DISPLAYS:-:1371 :1372 :1373 :1374}"
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_MENU_DUMP=$TMP/menu.txt
export ZENTROVUE_TEST_DOORS=1
ANY="*"
TITLE="Screen Keying Control"

probe() { "$PROBE" "$@" 9>&-; }
dlg() { "$DLG" "$@" 9>&-; }

zv_engine_tool zvprefs
mkdir -p "$ZENTROVUE_USER_FOLDER"
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 9>&- || zv_fail "cannot turn auto-save off"
mkdir -p "$TMP/plates"
for f in 1 2; do
  convert -size 320x360 xc:'#00FF00' -size 320x360 xc:'#FF0000' +append -depth 8 "PNG24:$TMP/plates/halves.000$f.png" 9>&- ||
    zv_fail "cannot make the frame"
done
zv_program_open "$ANY"
zv_new_scene_on "$TMP/plates/halves.0001.png" 2
read -r PX PY PW PH < <(probe child Zentrovue "$ANY" CamVu) || zv_fail "no camera pane in the layout"

# ---- helpers
newest_undo() {
  rm -f "$ZENTROVUE_MENU_DUMP"
  probe initmenu Zentrovue "$ANY" >/dev/null || return 1
  grep -m1 -o 'Undo [^	|]*' "$ZENTROVUE_MENU_DUMP" | head -1 | sed 's/^Undo //'
}
expect_undo() { zv_wait_output "the undo step \"$1\"" "$1" newest_undo; }
shot() { import -window root "$TMP/screen.png" 9>&- && convert "$TMP/screen.png" -depth 8 "$TMP/screen.ppm" 9>&-; }
keep() { cp "$TMP/screen.png" "$ROOT/build/grnscrn-$1.png"; }
click_in() {  # CHILD: a control of the window, clicked in its middle
  local x y w h
  read -r x y w h < <(probe child "#32770" "$TITLE" "$1") || zv_fail "no control $1 in the window"
  xdotool mousemove $((x + w / 2)) $((y + h / 2))
  zv_settle "#32770" "$TITLE"
  xdotool click 1
  zv_settle "#32770" "$TITLE"
}
# What the camera view shows over a block of the frame's pixels around
# (IX, IY): "green", "red", "white", "black" when every pixel is that colour,
# "other" when none is pure green or red, else "mixed".
cat >"$TMP/block.py" <<'EOF'
import sys
ppm, px, py, geo, ix, iy = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4].split(), int(sys.argv[5]), int(sys.argv[6])
panx, pany, sx, sy = map(float, geo[:4])
data = open(ppm, "rb").read()
parts = data.split(b"\n", 3)
w, h = map(int, parts[1].split())
pix = parts[3]
names = {(0, 255, 0): "green", (255, 0, 0): "red", (255, 255, 255): "white", (0, 0, 0): "black"}
seen = set()
for dy in range(-8, 9, 2):
    for dx in range(-8, 9, 2):
        x = int((ix + dx + 0.5) * sx + panx) + px
        y = int((iy + dy + 0.5) * sy + pany) + py
        o = 3 * (y * w + x)
        seen.add(tuple(pix[o:o + 3]))
if len(seen) == 1 and next(iter(seen)) in names:
    print(names[next(iter(seen))])
elif not (seen & {(0, 255, 0), (255, 0, 0)}):
    print("other")
else:
    print("mixed")
EOF
shows() {  # LEFT RIGHT: what the green and the red half show
  local geo l r
  geo=$(probe camgeom Zentrovue "$ANY" CamVu) || return 1
  shot || return 1
  l=$(python3 "$TMP/block.py" "$TMP/screen.ppm" "$PX" "$PY" "$geo" 160 180)
  r=$(python3 "$TMP/block.py" "$TMP/screen.ppm" "$PX" "$PY" "$geo" 480 180)
  ZV_OUT="$l $r"
  [ "$l $r" = "$1 $2" ]
}
expect_shows() {  # WHAT LEFT RIGHT
  zv_poll "$ZV_GUI_TIMEOUT" shows "$2" "$3" || zv_fail "$1: the view shows \"$ZV_OUT\", not \"$2 $3\""
  echo "ok: $1 ($2 $3)"
}
expect_shows "the plain frame before keying" green red

# ---- 40741 on the unkeyed shot: one setup step, the overlay
zv_command IDM_LAUNCH_GRNSCRN
dlg wait "$TITLE" "$ZV_GUI_TIMEOUT" || { shot; zv_fail "no \"$TITLE\" window from 40741"; }
dlg idle "$TITLE"
expect_undo "Setup for green-screen"
[ "$(dlg ischecked "$TITLE" 1493)" = 1 ] || zv_fail "\"Enable Keying Mode\" is not checked after the setup"
dlg children "$TITLE" >"$TMP/children.txt"
for id in 1493 1494 1495 1497 1499 1501 1503 1505 1507 1509 2410 2411 2412; do
  awk -v i="$id" '$1 == i { found = 1 } END { exit !found }' "$TMP/children.txt" || zv_fail "no control $id in 161"
done
echo "ok: 40741 opened the window with every control, one step \"Setup for green-screen\""
expect_shows "the overlay over the key" other red
keep overlay

# ---- Show Mask, then the eyedropper
click_in "Butt#2410"
expect_shows "the mask" white black
keep mask
click_in "Butt#2410"
expect_shows "the overlay again after Show Mask is released" other red
click_in "Butt#2412"
expect_shows "the plain frame under the eyedropper" green red
geo=$(probe camgeom Zentrovue "$ANY" CamVu) || zv_fail "no camera geometry"
read -r panx pany sx sy _ <<<"$geo"
cx=$(python3 -c "print(int($PX + (160.5) * $sx + $panx))")
cy=$(python3 -c "print(int($PY + (180.5) * $sy + $pany))")
xdotool mousemove "$cx" "$cy"
zv_settle
xdotool click 1
zv_settle
expect_undo "Set screen matte color"
# The click activated the main window; without a window manager its X window
# now lies over the tool window's: raised again, as a window manager keeps it.
for w in $(xdotool search --name "^$TITLE\$" 2>/dev/null); do xdotool windowraise "$w"; done
zv_settle "#32770" "$TITLE"
expect_shows "the overlay once the eyedropper has sampled" other red
echo "ok: the eyedropper's click set the key in one step and went off"

# ---- spinners: Hue is one step, the overlay opacity none
drag() {  # CHILD DX
  local x y w h
  read -r x y w h < <(probe child "#32770" "$TITLE" "$1") || zv_fail "no control $1 in the window"
  local cx=$((x + w / 2)) cy=$((y + h / 2)) start
  start=$(dlg text "$TITLE" "${1#*#}")
  xdotool mousemove "$cx" "$cy"
  zv_settle "#32770" "$TITLE"
  xdotool mousedown 1
  for step in 1 2 3 4 5; do xdotool mousemove $((cx + $2 * step / 5)) "$cy"; zv_settle "#32770" "$TITLE"; done
  moved() { zv_steady dlg text "$TITLE" "${1#*#}" && [ "$ZV_OUT" != "$2" ]; }
  zv_poll "$ZV_GUI_TIMEOUT" moved "$1" "$start" || true
  xdotool mouseup 1
  zv_settle "#32770" "$TITLE"
}
drag "Spinner#1503" 60
expect_undo "Greenscreen hue"
echo "ok: a Hue drag is one step \"Greenscreen hue\" (now $(dlg text "$TITLE" 1503))"
drag "Spinner#2411" 60
zv_expect "the newest step after an overlay-alpha drag" "$(newest_undo)" "Greenscreen hue"
echo "ok: \"Overlay alpha %\" dragged to $(dlg text "$TITLE" 2411) adds no step"

# ---- Reset to Defaults: keying off, the default swatch
click_in "Butt#1497"
expect_undo "Set greenscreen to defaults"
[ "$(dlg ischecked "$TITLE" 1493)" = 0 ] || zv_fail "keying is still on after Reset to Defaults"
swatch_is() {
  local x y w h
  read -r x y w h < <(probe child "#32770" "$TITLE" "Swatch#1494") || return 1
  shot || return 1
  ZV_OUT=$(convert "$TMP/screen.ppm" -format "%[hex:p{$((x + w / 2)),$((y + h / 2))}]" info: | cut -c1-6)
  [ "$ZV_OUT" = 5BFF5B ]
}
zv_poll "$ZV_GUI_TIMEOUT" swatch_is || zv_fail "the swatch's middle is #$ZV_OUT, not 91,255,91"
keep reset
expect_shows "the plain frame with keying off" green red
echo "ok: Reset to Defaults: one step, keying off, the swatch 91,255,91"

# ---- closing and reopening: the place and the mask display come back
click_in "Butt#2410"
read -r l t r b < <(dlg rect "$TITLE") || zv_fail "no rectangle of the window"
xdotool mousemove $((l + 60)) $((t + 8))
zv_settle "#32770" "$TITLE"
xdotool mousedown 1
for step in 1 2 3 4; do xdotool mousemove $((l + 60 + 20 * step)) $((t + 8 + 15 * step)); zv_settle "#32770" "$TITLE"; done
xdotool mouseup 1
zv_settle "#32770" "$TITLE"
moved_away() { zv_steady dlg rect "$TITLE" && read -r l2 t2 _ _ <<<"$ZV_OUT" && [ "$l2" -ne "$l" ]; }
zv_poll "$ZV_GUI_TIMEOUT" moved_away || zv_fail "the window did not move"
zv_command IDM_LAUNCH_GRNSCRN
dlg gone "$TITLE" "$ZV_GUI_TIMEOUT" || zv_fail "40741 did not close the window"
expect_shows "the plain frame once the window closed" green red
zv_command IDM_LAUNCH_GRNSCRN
dlg wait "$TITLE" "$ZV_GUI_TIMEOUT" || zv_fail "40741 did not open the window again"
dlg idle "$TITLE"
read -r l3 t3 _ _ < <(dlg rect "$TITLE")
[ "$l3" = "$l2" ] && [ "$t3" = "$t2" ] || zv_fail "reopened at $l3,$t3, not at $l2,$t2"
expect_undo "Setup for green-screen"
expect_shows "the mask again after reopening" white black
keep reopened
echo "ok: reopened at $l3,$t3 with the mask display as it was at closing"
zv_gui_close_unsaved
echo "grnscrn: all checks passed"
