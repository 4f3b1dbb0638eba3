# Helpers of the panel tests, sourced after guitest.sh: real clicks on a panel's
# controls, the newest undo step from the menu dump, screenshot pixels and the
# lit face of a pressed button. Needs PROBE, ANY (the main window's title
# pattern) and ZENTROVUE_MENU_DUMP; lit needs the test's own `colour N`
# (the preference colour N as RRGGBB).
# CHILD -> x y w h: in the main window, else in a floating carrier.
panel_rect() { "$PROBE" child Zentrovue "$ANY" "$1" 9>&- 2>/dev/null || "$PROBE" child Carrier "*" "$1" 9>&-; }
click_at() {  # x y [button]
  xdotool mousemove "$1" "$2"
  zv_settle
  xdotool click "${3:-1}"
  zv_settle
}
click() {  # CHILD [button]: the middle of a panel control (Class#id)
  local x y w h
  read -r x y w h < <(panel_rect "$1") || zv_fail "no control $1 in the panel"
  click_at $((x + w / 2)) $((y + h / 2)) "${2:-1}"
}
newest_undo() {
  rm -f "$ZENTROVUE_MENU_DUMP"
  "$PROBE" initmenu Zentrovue "$ANY" 9>&- >/dev/null || return 1
  grep -m1 -o 'Undo [^	|]*' "$ZENTROVUE_MENU_DUMP" | head -1 | sed 's/^Undo //'
}
expect_undo() { zv_wait_output "the undo step \"$1\"" "$1" newest_undo; }
shot() { import -window root "$TMP/screen.png" 9>&- && convert "$TMP/screen.png" -depth 8 "$TMP/screen.ppm" 9>&-; }
pixel() { convert "$TMP/screen.ppm" -format "%[hex:p{$1,$2}]" info: | cut -c1-6; }
near() { zv_rgb_near "$1" "$2" "${3:-6}"; }  # RRGGBB RRGGBB [tolerance]
face() {  # CHILD: a button's face in its top left corner, clear of the text
  local x y w h
  read -r x y w h < <(panel_rect "$1") || zv_fail "no control $1"
  pixel $((x + 3)) $((y + 3))
}
lit() { shot; near "$(face "$1")" "$(colour 0)" 8; }
# A click's repaint may reach the screen after the program has taken the
# click: the screen is read again until it shows what is wanted.
wait_lit() {  # CHILD WHAT
  zv_poll "$ZV_GUI_TIMEOUT" lit "$1" || zv_fail "$2 (waited ${ZV_GUI_TIMEOUT}s)"
  echo "ok: $2"
}
# A FRAMES-frame W x H noise sequence made a scene by File > New, with the
# coordinate panel helper's four trackers added ("A" at the image centre)
# and auto-save off: written as OUT. Builds the helpers zvprefs and zvcoordpanel.
panel_tracker_scene() {  # OUT
  zv_engine_tool zvprefs
  zv_engine_tool zvcoordpanel
  mkdir -p "$ZENTROVUE_USER_FOLDER" "$TMP/plates"
  "$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 only1CamPer=0 9>&- || zv_fail "cannot turn auto-save off"
  local f
  for ((f = 1; f <= FRAMES; f++)); do
    convert -seed 7 -size ${W}x$H xc:gray50 +noise Random -colorspace gray -depth 8 \
      "PNG24:$TMP/plates/noise.$(printf %04d $f).png" 9>&- || zv_fail "cannot make frame $f"
  done
  zv_program_open "*"
  zv_new_scene_on "$TMP/plates/noise.0001.png" $FRAMES "$TMP/base.zvj"
  zv_gui_close_program
  "$TMP/zvcoordpanel" add "$TMP/base.zvj" "$1" 9>&- || zv_fail "cannot add the trackers"
}
# The middle of the camera view's image on the screenshot $TMP/screen.ppm: the
# part of view X Y W H that is not its background (the colour at its bottom
# left corner). Prints "x y".
image_centre() {  # X Y W H
  python3 - "$TMP/screen.ppm" "$@" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
parts, pos = [], 0
while len(parts) < 4:
    while data[pos:pos + 1].isspace(): pos += 1
    start = pos
    while not data[pos:pos + 1].isspace(): pos += 1
    parts.append(data[start:pos])
w = int(parts[1]); pix = data[pos + 1:]
vx, vy, vw, vh = map(int, sys.argv[2:])
px = lambda x, y: pix[(y * w + x) * 3:(y * w + x) * 3 + 3]
bg = px(vx + 2, vy + vh - 3)
cols = [x for x in range(vx, vx + vw) if px(x, vy + vh // 2) != bg]
rows = [y for y in range(vy + 40, vy + vh) if px(vx + vw // 2 + 7, y) != bg]
print((min(cols) + max(cols) + 1) // 2, (min(rows) + max(rows) + 1) // 2)
PY
}
