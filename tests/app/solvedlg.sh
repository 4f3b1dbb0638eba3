#!/usr/bin/env bash
# User-interface test of the solve dialog (121) and the Solver Output window,
# under its own Xvfb and Wine prefix, on generated shots solved from nothing:
#   Solver Output before any solve shows "You haven't solved the scene yet."
#   centred (a screenshot against the layout's reference).
#   A long solve started by WM_RUN_SOLVE (flags 0 and 5): the dialog fills
#   with log lines; another WM_RUN_SOLVE during the run is ignored; Cancel
#   stops it with "*** Solving has been stopped early per your request." and
#   the caption "Cancelled"; Copy puts every line with "\r\n" on the
#   clipboard; a second Cancel undoes "3-D solver": the scene saved then
#   equals the one saved before (zvscenecmp).
#   A good solve: progress lines replace the last line (no "N Iterations"
#   line is followed by another progress line), OK closes; with a Solver
#   Output window open the dialog closes by itself; a failed solve (its
#   pre-solve question, asked from the solver's thread, comes as a message
#   box over the dialog and is refused) leaves the dialog open.
#   Solver Output on that log: End puts the last line at the bottom, Home
#   back at the top (screenshots against the line bands the log's lines
#   give), the run's two summary lines (a solved run, 30 frames, none
#   unsolved; its times) on screen at End, pans never go right of or below
#   home, wheel steps of 120 scroll a line each and a half step is kept for
#   the next.
# Leaves no process behind.
#   tests/app/solvedlg.sh   (ZV_SOLVEDLG_DISPLAYS=":N :M": display numbers to use;
#                            ZV_SOLVEDLG_SCREENSHOTS=DIR keeps the screenshots there)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-solvedlg
SPROBE=$BUILD/tests/app/zvsolveprobe.exe
zv_gui_need solvedlg "$PROGRAM" "$PROBE" "$DLG" "$SPROBE" "$ENGINE/engine/libzvengine.so" import convert g++
zv_gui_begin solvedlg "$PREFIX" "${ZV_SOLVEDLG_DISPLAYS:-:251 :252 :253 :254}"
T=$ZV_GUI_TIMEOUT
export ZENTROVUE_USER_FOLDER=$TMP/user
mkdir -p "$ZENTROVUE_USER_FOLDER"
DOS_TMP="Z:${TMP//\//\\}"
OUT="Solver Output"
WM_RUN_SOLVE=3863
WM_FWD_MOUSEWHEEL=3840

probe() { "$PROBE" "$@" 9>&-; }
dlg() { "$DLG" "$@" 9>&-; }
clip() { "$SPROBE" "$@" 9>&-; }
dialogs() { "$SPROBE" dialogs 9>&-; }
command() { zv_command "$1"; }
expect() { zv_expect "$@"; }
# The solve dialog's log rows (whatever its caption).
rows() { dlg items "${1:-*}" 1182 | tail -n +2; }
has_row() { rows "${2:-*}" | grep -qxF -- "$1"; }
row_count() { rows | wc -l; }
some_rows() { [ "$(row_count)" -gt 0 ]; }
no_dialog() { ! dlg wait "*" 0 >/dev/null 2>&1; }
save_as() {  # NAME
  command IDM_FILE_SAVE_AS
  probe filename "Zentrovue Save File Name" "$DOS_TMP\\$1" "$T" || zv_fail "no save dialog for $1"
  zv_wait_file "$TMP/$1" "$1 to be written"
  zv_settle
}
run_solve() {  # WPARAM LPARAM
  probe post Zentrovue "*" - "$WM_RUN_SOLVE" "$1" "$2" || zv_fail "cannot post WM_RUN_SOLVE"
}
open_output() {
  [ "$(probe count SolverOut "$OUT")" = 1 ] || command IDM_LAUNCH_SOLVEROUT
  zv_wait_for "the Solver Output window" probe child SolverOut "$OUT" - >/dev/null
}
# A later start on a generated scene: its version note is answered first.
start_on() {  # NAME
  zv_program_start "$TMP/$1.zvj"
  probe dismiss Zentrovue "$T" >/dev/null || zv_fail "no version note when opening $1.zvj"
  probe find Zentrovue "$1*" "$T" >/dev/null || zv_fail "no main window titled \"$1*\""
  zv_settle
}
close_program() {
  save_as "closing$1.zvj"
  zv_gui_close_program
}

# ---------------------------------------------------------------- scenes
# The generator links the phase tests' scene kit, which reports through gtest.
g++ -std=c++20 -O1 -I"$ROOT/engine" -I"$ROOT/tests" "$ROOT/tests/app/zvsolvescene.cpp" -L"$ENGINE/engine" \
  -lzvengine -Wl,-rpath,"$ENGINE/engine" -lgtest -pthread -o "$TMP/zvsolvescene" 9>&- || zv_fail "cannot build zvsolvescene"
zv_engine_tool zvscenecmp
zv_engine_tool zvprefs
# No auto-save question in the middle of the runs.
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 9>&- || zv_fail "cannot write the preferences"
"$TMP/zvsolvescene" "$TMP/long.zvj" 60 1200 21 auto 9>&- || zv_fail "cannot write long.zvj"
"$TMP/zvsolvescene" "$TMP/short.zvj" 30 40 22 auto 9>&- || zv_fail "cannot write short.zvj"
"$TMP/zvsolvescene" "$TMP/fail.zvj" 20 30 23 fail 9>&- || zv_fail "cannot write fail.zvj"

# ---------------------------------------------------------------- screenshots
# The client area of the Solver Output window into FILE.
shoot() {  # FILE
  local x y w h
  read -r x y w h <<<"$(probe child SolverOut "$OUT" -)"
  # A paint still on its way to the screen changes the next screenshot (a
  # loaded machine can leave it there past the settle): they are taken until
  # two in a row agree.
  local end=$((SECONDS + ZV_GUI_TIMEOUT))
  zv_settle SolverOut "$OUT"
  import -window root -crop "${w}x${h}+${x}+${y}" +repage "$TMP/$1"
  for (( ; ; )); do
    zv_settle SolverOut "$OUT"
    import -window root -crop "${w}x${h}+${x}+${y}" +repage "$TMP/next-$1"
    compare -metric AE "$TMP/$1" "$TMP/next-$1" null: 2>/dev/null && break
    mv -f "$TMP/next-$1" "$TMP/$1"
    [ "$SECONDS" -lt "$end" ] || zv_fail "the Solver Output window's picture kept changing for ${ZV_GUI_TIMEOUT}s"
  done
  rm -f "$TMP/next-$1"
  cp "$TMP/$1" "$TMP/shot.png"
  [ -z "${ZV_SOLVEDLG_SCREENSHOTS:-}" ] || cp "$TMP/$1" "$ZV_SOLVEDLG_SCREENSHOTS/"
}
# The fill: the screenshot's commonest colour.
fill_of() {  # FILE
  convert "$TMP/$1" -format %c histogram:info: | sort -n | tail -1 | grep -o '#[0-9A-Fa-f]\{6\}' | head -1
}
# The text's bounding box "w h x y" of the screenshot (pixels unlike the fill).
text_box() {  # FILE
  convert "$TMP/$1" -fill black -opaque "$(fill_of "$1")" \
    -fill white +opaque black -format '%@' info: | tr 'x+' '  '
}
# The reference of a screenshot of the log at pan y: the lines of the log
# that lie wholly inside the window and are not empty (line k at pan + 16 k).
lines_of() {  # LOGFILE PANY HEIGHT
  awk -v pan="$2" -v h="$3" '{ y = pan + 16 * (NR - 1); if (length($0) > 0 && y >= 0 && y + 16 <= h) print NR - 1 }' "$1"
}
# The lines the screenshot shows text in, of those wholly inside the window:
# a line counts when the middle of its band (rows 3 to 11 of 16, where every
# glyph has ink; ascenders and descenders may reach the next band) holds
# pixels unlike the fill, left of the scroll bar.
lines_in() {  # FILE PANY HEIGHT
  local w
  w=$(convert "$TMP/$1" -format '%w' info:)
  convert "$TMP/$1" -crop "$(( w - 16 ))x$3+0+0" +repage -fill black -opaque "$(fill_of "$1")" \
    -fill white +opaque black -colorspace gray -scale "1x!" -depth 8 txt:- |
    awk -F'[,: ]+' -v pan="$2" -v h="$3" 'NR > 1 { split($0, a, "gray\\("); v = a[2] + 0;
      if (v > 0) { k = int(($2 - pan) / 16); y = pan + 16 * k; d = $2 - y;
        if (y >= 0 && y + 16 <= h && d >= 3 && d <= 11) print k } }' | sort -un
}

# ---------------------------------------------------------------- empty window
zv_program_open -dismiss "long*" "$TMP/long.zvj"
# The cursor off the views: a view under it takes the focus on mouse moves,
# which under Wine brings the main window over the dialogs.
xdotool mousemove 4 1020 9>&-
zv_settle
open_output
shoot empty.png
read -r bw bh bx by <<<"$(text_box empty.png)"
read -r _ _ cw ch <<<"$(probe child SolverOut "$OUT" -)"
[ "$bw" -gt 100 ] && [ "$bh" -gt 5 ] && [ "$bh" -lt 20 ] || zv_fail "no one-line text in the empty window (box $bw x $bh)"
dx=$(( (2 * bx + bw) - cw )); dy=$(( (2 * by + bh) - ch ))
[ "${dx#-}" -le 4 ] && [ "${dy#-}" -le 4 ] || zv_fail "the empty window's text is not centred (off by $dx/2, $dy/2)"
echo "ok: the empty Solver Output shows one centred line (${bw}x${bh} at $bx,$by of ${cw}x${ch})"

# ---------------------------------------------------------------- cancel, copy, undo
save_as before.zvj
run_solve 0 5
dlg wait "*" "$T" >/dev/null || zv_fail "WM_RUN_SOLVE opened no solve dialog"
# Another request while the run is under way: ignored.
run_solve 1 0
dlg idle "*" || zv_fail "the solve dialog does not take its messages"
[ "$(dialogs)" = 1 ] || zv_fail "a second solve dialog opened during the run"
echo "ok: a WM_RUN_SOLVE during the run is ignored"
dlg press "*" 2
dlg wait Cancelled "$T" >/dev/null || zv_fail "Cancel during the run did not give the caption Cancelled"
has_row "*** Solving has been stopped early per your request." Cancelled ||
  zv_fail "no stopped-early line after Cancel: $(rows Cancelled | tail -3)"
has_row "Cancelled or failed solving." Cancelled || zv_fail "no 'Cancelled or failed solving.' line"
echo "ok: Cancel stops the run: caption Cancelled, $(rows Cancelled | wc -l) log lines"
clip set "-" || zv_fail "cannot set the clipboard"
dlg press Cancelled 1251
dlg idle Cancelled
rows Cancelled | awk '{ printf "%s\r\n", $0 }' >"$TMP/want.txt"
clip get >"$TMP/got.txt" || zv_fail "nothing on the clipboard after Copy"
cmp -s "$TMP/want.txt" "$TMP/got.txt" || zv_fail "the clipboard is not the dialog's lines with CR LF ($(wc -c <"$TMP/got.txt") bytes)"
echo "ok: Copy puts all $(rows Cancelled | wc -l) lines with CR LF on the clipboard"
dlg press Cancelled 2
zv_wait_until "$T" "the dialog to close after the second Cancel" no_dialog
zv_settle
save_as after.zvj
# The solve dialog's placement is stored with the scene from now on.
if ! "$TMP/zvscenecmp" -windows "$TMP/before.zvj" "$TMP/after.zvj"; then
  cp "$TMP/before.zvj" "$ROOT/build/solvedlg-before.zvj"
  cp "$TMP/after.zvj" "$ROOT/build/solvedlg-after.zvj"
  zv_fail "the second Cancel did not give the scene before the solve back (both kept in build/)"
fi
echo "ok: the second Cancel undoes the solve (the scene equals the one before)"
[ "$(dialogs)" = 0 ] || zv_fail "the ignored request started a solve later"
close_program 1

# ---------------------------------------------------------------- a good solve
start_on short
[ "$(probe count SolverOut "$OUT")" = 0 ] || command IDM_LAUNCH_SOLVEROUT
zv_wait_until "$T" "no Solver Output window" sh -c "[ \"\$('$PROBE' count SolverOut '$OUT' 9>&-)\" = 0 ]"
run_solve 0 1
dlg wait "Done solving." "$T" >/dev/null || zv_fail "the good solve did not end with 'Done solving.'"
zv_wait_until "$T" "OK to be enabled" sh -c "'$DLG' items 'Done solving.' 1182 9>&- | grep -q '^Finished solving'"
rows "Done solving." >"$TMP/good.txt"
[ -z "${ZV_SOLVEDLG_SCREENSHOTS:-}" ] || import -window root "$ZV_SOLVEDLG_SCREENSHOTS/dialog.png"
grep -q "^Finished solving, " "$TMP/good.txt" || zv_fail "no 'Finished solving' line"
grep -q "^Optimization complete, " "$TMP/good.txt" || zv_fail "no 'Optimization complete' line"
grep -q $'\r' "$TMP/good.txt" && zv_fail "a log row keeps its carriage return"
awk '/^[0-9]+ Iterations, / { p = NR } p && NR == p + 1 && /^([0-9]+ Iterations|Optimization complete), / { bad = 1 }
     END { exit bad }' "$TMP/good.txt" || zv_fail "progress lines were added, not replaced"
echo "ok: a good solve: $(wc -l <"$TMP/good.txt") rows, progress lines replaced"
dlg press "Done solving." 1
zv_wait_until "$T" "OK to close the dialog" no_dialog

# With a Solver Output window open the dialog closes by itself.
open_output
run_solve 0 1
dlg wait "*" "$T" >/dev/null || zv_fail "no solve dialog for the second solve"
zv_wait_until "$T" "the dialog to close by itself after a good solve" no_dialog
echo "ok: with a Solver Output window open a good solve closes its dialog"

# ---------------------------------------------------------------- Solver Output
# Opened afresh (the menu command closes the open one first), it shows the
# same log at its last place. (Under Wine's desktop the main window comes to
# the front over the windows it owns when a dialog over it closes.)
command IDM_LAUNCH_SOLVEROUT
zv_wait_until "$T" "the Solver Output window to close" sh -c "[ \"\$('$PROBE' count SolverOut '$OUT' 9>&-)\" = 0 ]"
open_output
probe resize SolverOut "$OUT" 420 300 || zv_fail "cannot resize the Solver Output window"
clip set "-"
probe post SolverOut "$OUT" - 273 "$(zv_cmd IDM_SOLVEROUT_COPY_ALL)" 0
zv_settle SolverOut "$OUT"
clip get | tr -d '\r' >"$TMP/log.txt" || zv_fail "Copy All put nothing on the clipboard"
lines=$(wc -l <"$TMP/log.txt")
read -r _ _ cw ch <<<"$(probe child SolverOut "$OUT" -)"
[ $(( lines * 16 )) -gt "$ch" ] || zv_fail "the log ($lines lines) fits the window ($ch pixels)"
end_pan=$(( ch - lines * 16 ))
check_bands() {  # FILE PAN WHAT
  shoot "$1"
  diff <(lines_of "$TMP/log.txt" "$2" "$ch") <(lines_in "$1" "$2" "$ch") >"$TMP/bands.diff" ||
    zv_fail "$3: the lines with text differ from the log's at pan $2: $(head -5 "$TMP/bands.diff" | tr '\n' ' ')"
  echo "ok: $3 (pan $2)"
}
probe post SolverOut "$OUT" - 273 "$(zv_cmd IDM_SOLVEROUT_END)" 0
check_bands end.png "$end_pan" "End puts the last of $lines lines at the bottom"
# The run's summary: its two lines (outcome, then times) are in the log the
# window shows and, at End, on screen where the log puts them.
grep -n '^Solve summary: ' "$TMP/log.txt" | tail -2 >"$TMP/summary.txt"
[ "$(wc -l <"$TMP/summary.txt")" = 2 ] || zv_fail "no two summary lines in the Solver Output log"
grep -Eq '^[0-9]+:Solve summary: solved, last pass [a-z ]+, error [0-9.]+ -> [0-9.]+ hpix, [0-9]+ iterations in [0-9]+ passes, 30 frames and [0-9]+ trackers solved, 0 frames unsolved, [0-9]+ warnings\.$' \
  <(head -1 "$TMP/summary.txt") || zv_fail "the outcome line is not a solved run's: $(head -1 "$TMP/summary.txt")"
grep -Eq '^[0-9]+:Solve summary: times: .*; total [0-9.]+ s\.$' <(tail -1 "$TMP/summary.txt") ||
  zv_fail "the times line is not the run's: $(tail -1 "$TMP/summary.txt")"
lines_in end.png "$end_pan" "$ch" >"$TMP/inked.txt"
for n in $(cut -d: -f1 "$TMP/summary.txt"); do
  y=$(( end_pan + 16 * (n - 1) ))
  [ "$y" -ge 0 ] && [ $(( y + 16 )) -le "$ch" ] || zv_fail "summary line $n is off the window at End (y $y of $ch)"
  grep -qx "$(( n - 1 ))" "$TMP/inked.txt" || zv_fail "summary line $n (y $y) shows no text at End"
done
echo "ok: the summary lines ($(cut -d: -f1 "$TMP/summary.txt" | tr '\n' ' ')of $lines) show at End: $(head -1 "$TMP/summary.txt" | cut -d: -f2-)"
probe post SolverOut "$OUT" - 273 "$(zv_cmd IDM_SOLVEROUT_HOME)" 0
check_bands home.png 0 "Home shows the first lines"
# Pans: right and down from home stay at home; up by 40 pixels moves 40.
# A middle-button drag by (DX, DY) from a point of the client area, as the
# mouse messages the window gets (real pointer input proved unsteady here:
# the window did not always get the press after the main window had come to
# the front).
drag() {  # DX DY
  local x=150 y=120
  probe post SolverOut "$OUT" - 0x207 0x10 $(( (y << 16) | x ))
  probe post SolverOut "$OUT" - 0x200 0x10 $(( ((y + $2) & 0xFFFF) << 16 | ((x + $1) & 0xFFFF) ))
  probe post SolverOut "$OUT" - 0x208 0 $(( ((y + $2) & 0xFFFF) << 16 | ((x + $1) & 0xFFFF) ))
  zv_settle SolverOut "$OUT"
}
drag 60 90
shoot home2.png
compare -metric AE "$TMP/home.png" "$TMP/home2.png" null: 2>/dev/null || zv_fail "a pan right and down moved the text off home"
echo "ok: a pan right and down stays at home"
drag 0 -40
check_bands up40.png -40 "a pan up by 40 pixels"
drag 0 100
check_bands home3.png 0 "a pan back down stops at home"
# Wheel: half a step is kept, the second half scrolls a line; up from home stays.
wheel() { probe post SolverOut "$OUT" - "$WM_FWD_MOUSEWHEEL" "$(( ($1 & 0xFFFF) << 16 ))" 0; zv_settle SolverOut "$OUT"; }
wheel -60
shoot wheel1.png
compare -metric AE "$TMP/home.png" "$TMP/wheel1.png" null: 2>/dev/null || zv_fail "half a wheel step scrolled"
wheel -60
check_bands wheel2.png -16 "two half wheel steps scroll one line"
wheel -240
check_bands wheel3.png -48 "a wheel turn of 240 scrolls two lines"
wheel 480
check_bands wheel4.png 0 "wheel steps up stop at home"
close_program 2

# ---------------------------------------------------------------- a failed solve
start_on fail
open_output
run_solve 0 1
# The pre-solve check asks over the dialog, from the solver's thread; Cancel refuses the solve.
box=$(probe answer Zentrovue 2 "$T") || zv_fail "no question from the pre-solve checks"
case $box in *"Seed Point mode, but not fully constrained"*) ;; *) zv_fail "unexpected question: $box" ;; esac
echo "ok: the solver's question comes as a message box over the dialog"
dlg wait Cancelled "$T" >/dev/null || zv_fail "the failed solve did not give the caption Cancelled"
dlg idle Cancelled
zv_settle
dlg wait Cancelled 0 >/dev/null || zv_fail "the dialog closed itself after a failed solve"
has_row "Cancelled or failed solving." Cancelled || zv_fail "no 'Cancelled or failed solving.' after the failed solve"
echo "ok: a failed solve leaves its dialog open"
dlg press Cancelled 1
zv_wait_until "$T" "OK to close the failed solve's dialog" no_dialog
close_program 3
echo "solvedlg: all checks passed"
