#!/usr/bin/env bash
# The hard and soft lock controls (dialog 178) in the program under its own
# Xvfb and Wine prefix, with real input, on a scene of one camera with a
# zooming lens, a seed path and a 45-degree seed field of view:
#   Command 40243 opens "Hard and Soft Lock Controls - Camera01" and closes it
#   again; the solver panel's "more" button 1673 opens it too. In the scene's
#   Y-up axes the F/B row sits below U/D, the seed values show the user
#   coordinates and a right click on the keyed "Y" value unkeys z. A drag of the
#   L/R weight spinner is one undo step "L/R Weight" that keys channel 0 at
#   frame 0 (one undo takes it back, redo puts it again); a drag of the field
#   of view is one step "Field of View" that keys the seed field of view at
#   frame 0; a drag of the U/D weight cancelled by the loss of the mouse
#   capture (Escape releases it) adds no step and leaves the saved scene as it
#   was; the L/R lock button keys the X lock at frame 0. With spinal editing
#   on Solve in the Spinal Editing Controls, the Enable button's middle is
#   colour 121 while a field-of-view drag lasts and back to its Solve face
#   after the release, one step "Field of View". Screenshots are kept in
#   build/lockctl-178.png and build/lockctl-busy.png. Leaves no process behind.
#   tests/app/lockctl.sh     (ZV_LOCKCTL_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-lockctl
zv_gui_need lockctl "$PROGRAM" "$PROBE" "$DLG" "$ENGINE/engine/libzvengine.so" xdotool convert import python3
zv_gui_on_exit() {
  xdotool mouseup 1 2>/dev/null || true
  cp "$TMP/program.log" "$ROOT/build/lockctl-program.log" 2>/dev/null || true
  [ -f "$TMP/screen.png" ] && cp "$TMP/screen.png" "$ROOT/build/lockctl-last.png" 2>/dev/null || true
}
zv_gui_begin lockctl "$PREFIX" "${ZV_LOCKCTL_DISPLAYS:-:331 :332 :333 :334}"
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_MENU_DUMP=$TMP/menu.txt
ANY="*"
FRAMES=12
TITLE="Hard and Soft Lock Controls - Camera01"

probe() { "$PROBE" "$@" 9>&-; }
dlg() { "$DLG" "$@" 9>&-; }
tool() { "$TMP/zvlockctl" "$@" 9>&-; }

zv_engine_tool zvlockctl
zv_engine_tool zvscenecmp
mkdir -p "$ZENTROVUE_USER_FOLDER"
tool make "$TMP/lock.zvj" $FRAMES || zv_fail "cannot write the scene"
tool colors >"$TMP/colors.txt" || zv_fail "cannot read the colour table"
colour() { awk -v k="c$1" '$1 == k { print $2 }' "$TMP/colors.txt"; }
zv_program_open -dismiss "lock*" "$TMP/lock.zvj"

# ---- helpers
rect() { probe child "$@"; }
click_at() {  # x y [button]
  xdotool mousemove "$1" "$2"
  zv_settle
  xdotool click "${3:-1}"
  zv_settle
}
click_in() {  # CHILD [button]: a control of the dialog
  local x y w h
  read -r x y w h < <(rect "#32770" "$TITLE" "$1") || zv_fail "no control $1 in the dialog"
  xdotool mousemove $((x + w / 2)) $((y + h / 2))
  zv_settle "#32770" "$TITLE"
  xdotool click "${2:-1}"
  zv_settle "#32770" "$TITLE"
}
newest_undo() {
  rm -f "$ZENTROVUE_MENU_DUMP"
  probe initmenu Zentrovue "$ANY" >/dev/null || return 1
  grep -m1 -o 'Undo [^	|]*' "$ZENTROVUE_MENU_DUMP" | head -1 | sed 's/^Undo //'
}
expect_undo() { zv_wait_output "the undo step \"$1\"" "$1" newest_undo; }
save() {
  local stamp
  zv_wait_tick "$TMP/lock.zvj"
  stamp=$(zv_stamp "$TMP/lock.zvj")
  zv_command IDM_FILE_SAVE
  zv_wait_changed "$TMP/lock.zvj" "$stamp" "the save of lock.zvj"
  tool read "$TMP/lock.zvj" >"$TMP/values.txt" || zv_fail "cannot read the saved scene"
}
value() { awk -v k="$1" '$1 == k { $1 = ""; sub(/^ /, ""); print }' "$TMP/values.txt"; }
shot() { import -window root "$TMP/screen.png" 9>&- && convert "$TMP/screen.png" -depth 8 "$TMP/screen.ppm" 9>&-; }
pixel() { convert "$TMP/screen.ppm" -format "%[hex:p{$1,$2}]" info: | cut -c1-6; }
# A drag of a dialog spinner DX pixels to the right; with "cancel" Escape
# takes the mouse capture away before the release.
drag() {  # CHILD DX [cancel]
  local x y w h
  read -r x y w h < <(rect "#32770" "$TITLE" "$1") || zv_fail "no control $1 in the dialog"
  local cx=$((x + w / 2)) cy=$((y + h / 2))
  xdotool mousemove "$cx" "$cy"
  zv_settle "#32770" "$TITLE"
  local start
  start=$(probe text "#32770" "$TITLE" "$1")
  xdotool mousedown 1
  for step in 1 2 3 4 5; do xdotool mousemove $((cx + $2 * step / 5)) "$cy"; zv_settle "#32770" "$TITLE"; done
  # The real moves may still be on their way: the value once it has left the
  # start and holds (a drag that changes nothing reads the start at the time-out).
  moved_during() { zv_steady probe text "#32770" "$TITLE" "$1" && [ "$ZV_OUT" != "$2" ]; }
  zv_poll "$ZV_GUI_TIMEOUT" moved_during "$1" "$start" || true
  DURING=$ZV_OUT
  if [ "${3:-}" = cancel ]; then xdotool key Escape; zv_settle "#32770" "$TITLE"; fi
  xdotool mouseup 1
  zv_settle "#32770" "$TITLE"
}
gt() { python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) > float(sys.argv[2]) else 1)" "$1" "$2"; }

# ---- 40243 opens and closes the dialog
zv_command IDM_LAUNCH_SOFTLOCK
dlg wait "$TITLE" "$ZV_GUI_TIMEOUT" || { shot; zv_fail "no \"$TITLE\" dialog from 40243"; }
dlg idle "$TITLE"
zv_command IDM_LAUNCH_SOFTLOCK
dlg gone "$TITLE" "$ZV_GUI_TIMEOUT" || zv_fail "40243 did not close the dialog"
echo "ok: 40243 opens and closes the dialog"

# ---- the solver panel's "more" button opens it
zv_command IDM_WINDOW_SOLVER
zv_wait_for "the Solver panel" zv_quiet rect Zentrovue "$ANY" "Butt#1673"
zv_settle
# The Spinal Editing Controls (in this room), moved by their caption to the right
SPW="Spinal Editing Controls"
zv_command IDM_LAUNCH_SPINAL
dlg wait "$SPW" "$ZV_GUI_TIMEOUT" || zv_fail "no \"$SPW\" after 40245"
dlg idle "$SPW"
read -r sl st sr sb < <(dlg rect "$SPW") || zv_fail "no rectangle of \"$SPW\""
xdotool mousemove $((sl + 40)) $((st + 8))
zv_settle "#32770" "$SPW"
xdotool mousedown 1
for step in 1 2 3 4 5 6; do xdotool mousemove $((sl + 40 + 110 * step)) $((st + 8 + 50 * step)); zv_settle "#32770" "$SPW"; done
xdotool mouseup 1
zv_settle "#32770" "$SPW"
# Moved, and no later part of the drag still to come.
moved_right() { zv_steady dlg rect "$SPW" && read -r sl2 st2 sr2 sb2 <<<"$ZV_OUT" && [ "$sl2" -gt 500 ]; }
zv_poll "$ZV_GUI_TIMEOUT" moved_right || { shot; zv_fail "\"$SPW\" did not move to the right ($sl $st -> ${sl2:-?} ${st2:-?})"; }
echo "ok: \"$SPW\" moved to $sl2 $st2"

read -r bx by bw bh < <(rect Zentrovue "$ANY" "Butt#1673")
click_at $((bx + bw / 2)) $((by + bh / 2))
dlg wait "$TITLE" "$ZV_GUI_TIMEOUT" || { shot; zv_fail "no \"$TITLE\" dialog from button 1673"; }
dlg idle "$TITLE"
echo "ok: button 1673 opens the dialog"
dlg children "$TITLE" >"$TMP/children.txt"
for id in 1722 1724 1725 1726 1717 2295 1683 1685 1674 1676 1677 1679 1680 1682 1702 1704 1706 1727 1720 1718 \
  1695 1697 1689 1691 1686 1688 1692 1694 1708 1710 1712 2063 2065 2067 2068 2069 2070 1698 1700 1714 1716 \
  1728 1721 1719; do
  awk -v i="$id" '$1 == i { found = 1 } END { exit !found }' "$TMP/children.txt" || zv_fail "no control $id in 178"
done
echo "ok: every control of 178 is there"
# A Y-up scene: the F/B row sits below the U/D row; the seed (0, -10, 2) shows
# as user (0, 2, 10), and a right click on the keyed "Y" value unkeys z.
top() { awk -v i="$1" '$1 == i { print $4 }' "$TMP/children.txt"; }
[ "$(top 1677)" -gt "$(top 1680)" ] && [ "$(top 1679)" -gt "$(top 1682)" ] ||
  zv_fail "the F/B row ($(top 1677), $(top 1679)) is not below the U/D row ($(top 1680), $(top 1682))"
echo "ok: the F/B row is below the U/D row"
zv_wait_output "the seed X value" "0.000" probe text "#32770" "$TITLE" "Spinner#1702"
zv_wait_output "the seed Y value (internal z)" "2.000" probe text "#32770" "$TITLE" "Spinner#1704"
zv_wait_output "the seed Z value (minus internal y)" "10.000" probe text "#32770" "$TITLE" "Spinner#1706"
xdotool mousemove 5 5
zv_settle
shot
read -r l t r b < <(dlg rect "$TITLE")
convert "$TMP/screen.png" -crop "$((r - l))x$((b - t))+$l+$t" "$ROOT/build/lockctl-178.png" 9>&- || true

# ---- the L/R weight: one step, keyed at frame 0
save
zv_expect "the seed sample at frame 0 keys every channel" "$(value seedkt)" "0"
click_in "Spinner#1704" 3
expect_undo "Deleted seed path key"
save
zv_expect "a right click on the Y-up \"Y\" value unkeys z" "$(value seedkt)" "400"

drag "Spinner#1676" 60
expect_undo "L/R Weight"
save
gt "$(value wei0)" 0 || zv_fail "the drag left the L/R weight at $(value wei0)"
echo "ok: the L/R weight dragged to $(value wei0)"
W0=$(value wei0)
zv_command IDM_EDIT_UNDO
save
zv_expect "one undo takes the L/R drag back" "$(value wei0)" "0.000000"
zv_command IDM_EDIT_REDO
save
zv_expect "redo puts the L/R drag again" "$(value wei0)" "$W0"

# ---- the field of view: one step, a seed key at frame 0
drag "Spinner#1714" 60
expect_undo "Field of View"
save
zv_expect "the seed field of view is a key" "$(value seedfovvalid)" "2"
[ "$(value seedfov)" != "45.000000" ] || zv_fail "the field-of-view drag left 45 degrees"
echo "ok: the seed field of view dragged to $(value seedfov) degrees"

# ---- a drag cancelled by the loss of the capture leaves the scene as it was
cp "$TMP/lock.zvj" "$TMP/before.zvj"
drag "Spinner#1682" 60 cancel
[ "$DURING" != "0.000" ] || zv_fail "the U/D weight did not change during the drag that was cancelled"
echo "ok: the U/D weight showed $DURING before the capture was lost"
zv_wait_output "the U/D weight back after the cancel" "0.000" probe text "#32770" "$TITLE" "Spinner#1682"
expect_undo "Field of View"
save
"$TMP/zvscenecmp" "$TMP/before.zvj" "$TMP/lock.zvj" 9>&- || zv_fail "the cancelled drag changed the scene"
echo "ok: the cancelled drag left the saved scene unchanged"

# ---- the L/R lock button keys X at frame 0
click_in "Butt#1674"
expect_undo "Solver X-Axis Lock"
save
zv_expect "X locked and keyed at frame 0, carried on" "$(value locks)" \
  "$(python3 -c "print(' '.join(['1001'] + ['1'] * ($FRAMES - 1)))")"

# ---- a field-of-view drag is a spinal drag: the Enable button of the Spinal
# Editing Controls shows the busy colour 121 while it lasts
# Opened again on top (where it was moved to).
zv_command IDM_LAUNCH_SPINAL
dlg gone "$SPW" "$ZV_GUI_TIMEOUT" || zv_fail "40245 left \"$SPW\" open"
zv_command IDM_LAUNCH_SPINAL
dlg wait "$SPW" "$ZV_GUI_TIMEOUT" || zv_fail "no \"$SPW\" after 40245 again"
dlg idle "$SPW"
shot
cp "$TMP/screen.png" "$ROOT/build/lockctl-before-spinal.png" 2>/dev/null || true
read -r BX BY BW BH < <(rect "#32770" "$SPW" "Butt#1735") || zv_fail "no Enable button"
echo "Enable button at $BX $BY $BW $BH; $SPW at $(dlg rect "$SPW"); $TITLE at $(dlg rect "$TITLE")"
# The mode as the Edit menu shows it: Off, Align or Solve.
menu_mode() {
  rm -f "$ZENTROVUE_MENU_DUMP"
  probe initmenu Zentrovue "*" >/dev/null || return 1
  zv_wait_file "$ZENTROVUE_MENU_DUMP" "the menu bar to be dumped" >/dev/null
  local a s
  a=$(awk '$4 == 40246 { print substr($5, 2, 1) }' "$ZENTROVUE_MENU_DUMP")
  s=$(awk '$4 == 40244 { print substr($5, 2, 1) }' "$ZENTROVUE_MENU_DUMP")
  case "$a$s" in --) echo Off ;; C-) echo Align ;; -C) echo Solve ;; *) echo "?$a$s" ;; esac
}
zv_wait_output "spinal editing Off" Off menu_mode
# Two clicks apart (never one double click): Off -> Align -> Solve.
for want in "-20 Align" "20 Solve"; do
  read -r dx mode <<<"$want"
  xdotool mousemove $((BX + BW / 2 + dx)) $((BY + BH / 2))
  zv_settle "#32770" "$SPW"
  xdotool click 1
  zv_wait_output "the mode $mode after a click on Enable" "$mode" menu_mode
  zv_settle "#32770" "$SPW"
done
face() { shot; pixel $((BX + BW / 8)) $((BY + BH * 3 / 4)); }
SOLVE_FACE=$(face)
read -r x y w h < <(rect "#32770" "$TITLE" "Spinner#1714") || zv_fail "no field-of-view spinner"
cx=$((x + w / 2)) cy=$((y + h / 2))
xdotool mousemove "$cx" "$cy"
zv_settle "#32770" "$TITLE"
xdotool mousedown 1
for step in 1 2 3; do xdotool mousemove $((cx + 10 * step)) "$cy"; zv_settle "#32770" "$TITLE"; done
BUSY=$(face)
cp "$TMP/screen.png" "$ROOT/build/lockctl-busy.png" 2>/dev/null || true
xdotool mouseup 1
zv_settle "#32770" "$TITLE"
expect_undo "Field of View"
zv_expect "the Enable button's middle during the spinal drag is colour 121" "$BUSY" "$(colour 121)"
zv_wait_output "the Enable button's face after the release" "$SOLVE_FACE" face
save

zv_gui_close_program
echo "lockctl: all checks passed"
