#!/usr/bin/env bash
# Constrained points view test under its own Xvfb and Wine prefix, with real
# mouse and key input, on the floating view opened by the main-menu command:
# a screenshot shows the selected and zero-weighted row colours and the two
# header lines; a Shift drag over rows 2, 5 and back to 3 is one undo step
# "Change selection" (one Undo gives the old selection back); a column never
# becomes narrower than its default width, and a capture taken away during a
# resize restores it; clicks on the "Error" and "Tracker" titles sort; Down
# and Up wrap; the context menu on an unselected row pegs only that tracker
# and leaves it the only selected one; a pan whose capture is taken away
# comes back; opened again, the view keeps its place and column widths.
#   tests/app/axisview.sh     (ZV_AXISVIEW_DISPLAYS picks the X displays)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
SPROBE=$BUILD/tests/app/zvstripprobe.exe
PREFIX=$ROOT/build/wineprefix-axisview
zv_gui_need axisview "$PROGRAM" "$PROBE" "$SPROBE" "$ENGINE/engine/libzvengine.so" xdotool
zv_gui_on_exit() { xdotool keyup shift ctrl 2>/dev/null; }
zv_gui_begin axisview "$PREFIX" "${ZV_AXISVIEW_DISPLAYS:-:231 :232 :233 :234}"
export ZENTROVUE_USER_FOLDER=$TMP/user
ANY="*"
VIEW="Constrained Points View"

probe() { "$PROBE" "$@" 9>&-; }
sprobe() { "$SPROBE" "$@" 9>&-; }
settle() { zv_settle; }
command() { zv_command "$1"; }
# The floating view's client rectangle "x y w h", once it is open.
view_rect() { zv_wait_for "$1" probe child AxisCtl "$VIEW" -; }

# ---------------------------------------------------------------- scene and start
zv_engine_tool zvaxisdata
mkdir -p "$ZENTROVUE_USER_FOLDER"
SCENE=$TMP/axes.zvj
"$TMP/zvaxisdata" scene "$SCENE" 9>&- || fail "cannot write the scene"
zv_program_open -dismiss "axes*" "$SCENE"

command IDM_LAUNCH_AXISCTL  # Floating Constrained Points
R=$(view_rect "the floating view to open")
read -r X0 Y0 W H <<<"$R"
[ "$W" -gt 600 ] && [ "$H" -gt 200 ] || fail "floating view of ${W}x${H}"
settle
# Dragged by its caption off the main window's Undo button.
xdotool mousemove $((X0 + 200)) $((Y0 - 8)); zv_settle
xdotool mousedown 1; zv_settle
xdotool mousemove $((X0 + 200)) $((Y0 + 292)); zv_settle
xdotool mouseup 1; settle
# Moved, and no later part of the drag still to come.
moved_down() { zv_steady probe child AxisCtl "$VIEW" - && read -r X0 Y0 W H <<<"$ZV_OUT" && [ "$Y0" -gt 250 ]; }
zv_poll "$ZV_GUI_TIMEOUT" moved_down || fail "the floating view did not move down (client top $Y0, waited ${ZV_GUI_TIMEOUT}s)"

# ---------------------------------------------------------------- geometry and colours
HEADER=20 ROWH=16 NROWS=7
SEL=A0A0E0 ZWT=A02020 BKG=303030 LINE=606060
shot() { import -window root "$TMP/shot.png"; }
pixel() {  # client x y
  convert "$TMP/shot.png" -format "%[hex:p{$((X0 + $1)),$((Y0 + $2))}]" info: | cut -c1-6
}
# Row backgrounds near the right edge, past every text: s selected, z
# zero-weighted, - none, ? anything else.
rows() {
  local out="" i c
  shot
  for i in $(seq 0 $((NROWS - 1))); do
    c=$(pixel $((W - 3)) $((HEADER + i * ROWH + 2)))
    case "$c" in $SEL) out+=s ;; $ZWT) out+=z ;; $BKG) out+=- ;; *) out+="?" ;; esac
  done
  echo "$out"
}
expect_rows() {  # pattern what (the repaint may still be on its way)
  zv_wait_output "$2" "$1" rows
}
row_y() { echo $((HEADER + $1 * ROWH + ROWH / 2)); }
click_row() {  # row [button]
  xdotool mousemove $((X0 + 60)) $((Y0 + $(row_y "$1"))); zv_settle
  xdotool click "${2:-1}"; settle
}
undo_tip() { zv_undo_tip; }

# Rows in name order: Tracker1 (selected), 2, 3, 4 (zero-weighted), 5, 6, 10.
expect_rows "s--z---" "the first picture"
[ "$(pixel $((W - 3)) $((HEADER + NROWS * ROWH + 4)))" = "$BKG" ] || fail "a row below the seven constrained trackers"
for x in 3 $((W / 2)) $((W - 3)); do
  [ "$(pixel "$x" 0)" = "$LINE" ] || fail "no header line at the top (x $x)"
  [ "$(pixel "$x" $((HEADER - 6)))" = "$LINE" ] || fail "no header line at y $((HEADER - 6)) (x $x)"
  [ "$(pixel "$x" $((HEADER - 5)))" = "$BKG" ] || fail "the header line at y $((HEADER - 6)) is thicker (x $x)"
done

# ---------------------------------------------------------------- Shift drag
xdotool mousemove $((X0 + 60)) $((Y0 + $(row_y 2))); zv_settle
xdotool keydown shift; zv_settle
xdotool mousedown 1; zv_settle
xdotool mousemove $((X0 + 60)) $((Y0 + $(row_y 5))); zv_settle
expect_rows "s-ssss-" "Shift drag at row 5"
xdotool mousemove $((X0 + 62)) $((Y0 + $(row_y 3))); zv_settle
xdotool mouseup 1; zv_settle
xdotool keyup shift; settle
expect_rows "s-ss---" "Shift drag from row 2 to 5 and back to 3"
zv_wait_output "the Shift drag's undo step" "Undo Change selection" undo_tip
command IDM_EDIT_UNDO  # Undo
expect_rows "s--z---" "one Undo after the Shift drag"
command IDM_EDIT_REDO  # Redo
expect_rows "s-ss---" "Redo of the Shift drag"

# ---------------------------------------------------------------- columns
# The fitted edges: the default layout scaled by min(2, (W - 14) / 602),
# edge 0 staying at 2.
read -r -a EDGE < <(awk -v w="$W" 'BEGIN {
  split("2 42 102 282 352 532 602", e, " "); a = (w - 14) / 602; if (a > 2) a = 2
  printf "2"; for (k = 2; k <= 7; k++) { v = e[k] * a; r = int(v + 0.5); printf " %d", r } print "" }')
# Left columns of the header titles: runs of title pixels parted by 8 or more
# background columns.
titles() {
  shot
  convert "$TMP/shot.png" -crop "${W}x$((HEADER - 8))+${X0}+$((Y0 + 2))" +repage txt:- |
    awk -v bkg="#$BKG" 'NR > 1 && !index($0, bkg) { split($1, a, ","); on[a[1] + 0] = 1 }
      END { gap = 99; for (x = 0; x < 4000; x++) { if (on[x]) { if (gap >= 8) printf "%d ", x; gap = 0 } else gap++ } print "" }'
}
title_count() { read -r -a T < <(titles) && echo "${#T[@]}"; }
zv_wait_output "six header titles" 6 title_count >/dev/null
read -r -a T < <(titles)
[ "${#T[@]}" -eq 6 ] || fail "${#T[@]} header titles, expected 6 (${T[*]})"
BEARING=$((T[4] - EDGE[4]))
[ "$BEARING" -ge 0 ] && [ "$BEARING" -le 2 ] || fail "\"Solved Position\" starts at ${T[4]}, its edge is at ${EDGE[4]}"
title4() { read -r -a T < <(titles); echo $((T[4] - BEARING)); }
press_at() { xdotool mousemove $((X0 + $1)) $((Y0 + $2)); zv_settle; xdotool mousedown 1; zv_settle; }
# Dragging edge 4 far left leaves the "Distance" column its default 70 pixels.
press_at "${EDGE[4]}" $(row_y 4)
xdotool mousemove $((X0 + EDGE[4] - 80)) $((Y0 + $(row_y 4))); zv_settle
xdotool mouseup 1; settle
zv_wait_output "edge 4 after a narrowing drag" $((EDGE[3] + 70)) title4
# Wider by 40 from there.
E4=$((EDGE[3] + 70))
press_at "$E4" 5
xdotool mousemove $((X0 + E4 + 40)) $((Y0 + 5)); zv_settle
xdotool mouseup 1; settle
zv_wait_output "edge 4 after widening by 40" $((E4 + 40)) title4
E4=$((E4 + 40))
# A resize whose capture is taken away comes back to where it began.
press_at "$E4" $(row_y 1)
xdotool mousemove $((X0 + E4 + 55)) $((Y0 + $(row_y 1))); zv_settle
zv_wait_output "edge 4 during a drag" $((E4 + 55)) title4
probe post AxisCtl "$VIEW" - 0x1F 0 0 || fail "cannot take the capture away"  # WM_CANCELMODE
settle
xdotool mouseup 1; settle
zv_wait_output "edge 4 after the capture was taken away" "$E4" title4
expect_rows "s-ss---" "after the column drags"
# A pan whose capture is taken away puts the columns back.
read -r -a T < <(titles)
LAST=${T[5]}
xdotool mousemove $((X0 + 300)) $((Y0 + $(row_y 4))); zv_settle
xdotool mousedown 2; zv_settle
xdotool mousemove $((X0 + 250)) $((Y0 + $(row_y 4))); zv_settle
last_title() { read -r -a T < <(titles) && [ "${#T[@]}" -gt 0 ] && echo "${T[${#T[@]} - 1]}"; }
zv_wait_output "the error title during a pan of -50" $((LAST - 50)) last_title
probe post AxisCtl "$VIEW" - 0x1F 0 0 || fail "cannot take the capture away"
settle
xdotool mouseup 2; settle
title_count_last() { read -r -a T < <(titles) && echo "${#T[@]} ${T[${#T[@]} - 1]:-}"; }
zv_wait_output "six titles, the error title back after the pan lost its capture" "6 $LAST" title_count_last

# ---------------------------------------------------------------- sorting
read -r -a T < <(titles)
# By error, largest first: Tracker2, 6, 4, 10, 3, 5, 1.
xdotool mousemove $((X0 + T[5] + 4)) $((Y0 + 6)); zv_settle; xdotool click 1; settle
expect_rows "--s-s-s" "sorted by error"
xdotool mousemove $((X0 + T[1] + 4)) $((Y0 + 6)); zv_settle; xdotool click 1; settle
expect_rows "s-ss---" "sorted by name again"

# ---------------------------------------------------------------- arrow keys
click_row 0  # Tracker1 alone
expect_rows "s--z---" "a click on the first row"
xdotool key Up; settle
expect_rows "---z--s" "Up on the first row"
xdotool key Down; settle
expect_rows "s--z---" "Down on the last row"
xdotool key Down; settle
expect_rows "-s-z---" "Down"
zv_wait_output "the undo step of Down" "Undo Next constrained point" undo_tip

# ---------------------------------------------------------------- context menu
# On unselected row 5 (Tracker6): "Peg status", the 13th item.
click_row 5 3
probe menu "$ZV_GUI_TIMEOUT" || fail "a right click on a row opened no menu"
for _ in $(seq 13); do xdotool key Down; done
xdotool key Return; settle
expect_rows "---z-s-" "Peg status on an unselected row"
zv_wait_output "the undo step of Peg status" "Undo Change peg status" undo_tip
command IDM_FILE_SAVE  # Save
saved_state() { "$TMP/zvaxisdata" read "$SCENE" | tr '\n' '|'; }
zv_wait_output "saved scene after Peg status" "sel Tracker6|peg Tracker6|" saved_state

# ---------------------------------------------------------------- close
command IDM_LAUNCH_AXISCTL  # the same command closes the floating view
axis_view_gone() { ! probe child AxisCtl "$VIEW" - >/dev/null 2>&1; }
zv_wait_until "$ZV_GUI_TIMEOUT" "the constrained points view to close" axis_view_gone
probe child AxisCtl "$VIEW" - >/dev/null 2>&1 && fail "the command did not close the floating view"
# Opened again: where it was left, with the column widths it had.
command IDM_LAUNCH_AXISCTL
view_rect "the floating view to open again" >/dev/null
zv_wait_output "the floating view opened again where it was closed" "$X0 $Y0 $W $H" probe child AxisCtl "$VIEW" -
settle
zv_wait_output "edge 4 when opened again" "$E4" title4
expect_rows "---z-s-" "opened again"
zv_gui_close_program
echo "axisview: row colours and header lines; Shift drag 2-5-3 as one \"Change selection\" step; column floor and lost capture; sorting by the titles; Down and Up wrap; Peg status on an unselected row pegs only it; lost pan; place and widths kept"
