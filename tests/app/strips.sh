#!/usr/bin/env bash
# Strips test under its own Xvfb and Wine prefix, with real mouse and key
# input (xdotool): the tab strip in a test dialog; the room bar's tabs in its
# three modes, clicks, drags, Shift, right click and tips; the Undo button's
# tip (timing, tolerance, keys, placement near the screen's edges), its hint
# and the Save button; the host drop-down and the object selector with a
# scene of trackers; screenshot colours of the current tab, the strip's line
# and a tip.
#   tests/app/strips.sh     (ZV_STRIPS_DISPLAY=:N picks the X display, default :151)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
SPROBE=$BUILD/tests/app/zvstripprobe.exe
PREFIX=$ROOT/build/wineprefix-strips
DISPLAY_NAME=${ZV_STRIPS_DISPLAY:-:151}
zv_gui_need strips "$PROGRAM" "$PROBE" "$MAINPROBE" "$SPROBE" "$ENGINE/engine/libzvengine.so"
zv_gui_begin strips "$PREFIX" "$DISPLAY_NAME :152 :153 :154"

export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_TEST_DOORS=1
USER_FOLDER=$ZENTROVUE_USER_FOLDER
PROGRAM_LAYOUT=$(dirname "$PROGRAM")/winlayout14.xml
[ -f "$PROGRAM_LAYOUT" ] || { echo "strips: $PROGRAM_LAYOUT is missing" >&2; exit 1; }
TAIL=" - Zentrovue 2024 Build 1057 64-bit - *"
ANY="*"

probe() { "$MAINPROBE" "$@" 9>&-; }

sprobe() { "$SPROBE" "$@" 9>&-; }
step() { [ -z "${ZV_STRIPS_TRACE:-}" ] || echo "strips: $*" >&2; }
xdo() { xdotool "$@" 9>&-; }
mid() { echo $(( ($1 + $2) / 2 )); }
# Channels of two colours within a tolerance.
near() { zv_rgb_near "$@"; }  # RRGGBB RRGGBB tolerance
# Lines the program reported since the mark.
since() { tail -n +"$((MARK + 1))" "$TMP/program.log"; }
mark() { MARK=$(wc -l <"$TMP/program.log"); }
logged() { since | grep -q -- "$1"; }
wait_log() {  # pattern seconds what
  zv_wait_until "$2" "$3 (a line \"$1\" in the program's log)" logged "$1"
}

# Colour entries of the interface as the engine's defaults give them.
zv_engine_tool zvstripdata

# ---------------------------------------------------------------- tab strip in a test dialog
rm -f "$TMP/tabready"
sprobe tabber "$TMP/tabready" 3 >"$TMP/tabber.txt" &
TAB_PID=$!
zv_wait_file "$TMP/tabready" "the tab strip test dialog to show"
set -- $(cat "$TMP/tabready")
TL=$2 TT=$3 TR=$4 TB=$5
TY=$(mid "$TT" "$TB")
# A drag across the whole strip: 0, 1, 2 once each (the first tab on the press).
xdo mousemove $((TL + 3)) "$TY" mousedown 1
for x in $(seq $((TL + 3)) 6 $((TR - 3))); do xdo mousemove "$x" "$TY"; done
xdo mouseup 1
wait "$TAB_PID" || { cat "$TMP/tabber.txt" >&2; fail "the tab strip's messages are wrong"; }
grep -q '^notes 0 1 2$' "$TMP/tabber.txt" || { cat "$TMP/tabber.txt" >&2; fail "a drag across the tab strip did not notify 0, 1, 2 once each"; }

# ---------------------------------------------------------------- the program
# Fresh preferences: the first start answers the language dialog.
start_program() { zv_program_open "Unnamed$TAIL"; }
stop_program() {
  zv_gui_close_unsaved "$ANY"
}
# The room bar's rectangle and its tabs' widths as last laid out.
room_bar() {
  set -- $(probe paneat "$ANY" toptab 0 0) $(probe paneat "$ANY" toptab 100 100)
  RL=$1 RT=$2 RR=$3 RB=$4
  RY=$(mid "$RT" "$RB")
  WIDTHS=($(grep '^roombar mode' "$TMP/program.log" | tail -1 | sed 's/.*widths//'))
  [ "${#WIDTHS[@]}" -gt 0 ] || fail "the room bar reported no tabs"
}
tab_left() { local x=$RL i; for ((i = 0; i < $1; i++)); do x=$((x + WIDTHS[i])); done; echo "$x"; }
tab_mid() { echo $(( $(tab_left "$1") + WIDTHS[$1] / 2 )); }

# Widths per mode (text, icons, both): 13 factory rooms; in icon mode every
# room with an icon is 31 pixels wide; "both" adds 11 to the text width.
mkdir -p "$USER_FOLDER"
declare -A MODE_WIDTHS
for mode in 0 1 2; do
  "$TMP/zvstripdata" prefs "$USER_FOLDER" 272 "$mode" 9>&- || fail "cannot write the preferences"
  # Gradient faces for the screenshot of the last run.
  [ $mode -eq 2 ] && { "$TMP/zvstripdata" prefs "$USER_FOLDER" 439 1 9>&- || fail "cannot write the preferences"; }
  start_program
  grep -q "^roombar mode $mode widths" "$TMP/program.log" || fail "room bar mode $mode: no tabs laid out"
  room_bar
  [ "${#WIDTHS[@]}" -eq 13 ] || fail "room bar mode $mode: ${#WIDTHS[@]} tabs, expected the 13 default rooms"
  MODE_WIDTHS[$mode]="${WIDTHS[*]}"
  [ $mode -eq 2 ] || stop_program
done
read -r -a T0 <<<"${MODE_WIDTHS[0]}"
read -r -a T1 <<<"${MODE_WIDTHS[1]}"
read -r -a T2 <<<"${MODE_WIDTHS[2]}"
for i in $(seq 0 12); do
  [ "${T1[i]}" -eq 31 ] || fail "icon mode: tab $i is ${T1[i]} pixels wide, expected 31"
  [ "${T2[i]}" -eq $(( T0[i] + 11 )) ] || fail "both mode: tab $i is ${T2[i]}, expected ${T0[i]} + 11"
done

# ---------------------------------------------------------------- room bar input (mode 2)
room_bar
mark
# Each step rests long enough to reach the bar as a move of its own.
xdo mousemove "$(tab_mid 0)" "$RY" mousedown 1
zv_settle
xdo mousemove "$(tab_mid 1)" "$RY"
zv_settle
xdo mousemove "$(tab_mid 2)" "$RY"
zv_settle
xdo mousemove "$(tab_mid 1)" "$RY"
zv_settle
xdo mouseup 1
# The four choices of the drag, each reported as it happens.
four_chosen() { [ "$(since | grep -c '^roombar chosen')" -ge 4 ]; }
zv_wait_until "$ZV_GUI_TIMEOUT" "the four choices of the drag in the program's log" four_chosen
since | grep '^roombar chosen' >"$TMP/chosen.txt"
printf 'roombar chosen 0 keep 0\nroombar chosen 1 keep 0\nroombar chosen 2 keep 0\nroombar chosen 1 keep 0\n' \
  | diff - "$TMP/chosen.txt" >&2 || fail "dragging across tabs 0, 1, 2 and back to 1 reported the wrong tabs"
# Shift held: the keep-layout flag.
mark
xdo keydown shift mousemove "$(tab_mid 0)" "$RY" click 1 keyup shift
wait_log "chosen 0 keep 1" "$ZV_GUI_TIMEOUT" "a click with Shift held to keep the layout"
# A click right of the last tab sends nothing.
mark
LAST_RIGHT=$(tab_left 13)
if [ "$LAST_RIGHT" -lt $((RR - 3)) ]; then
  xdo mousemove $((LAST_RIGHT + 2)) "$RY" click 1
  zv_settle
  since | grep -q '^roombar chosen' && fail "a click right of the last tab chose a room"
fi
# A right click: the room menu for the tab under it.
mark
xdo mousemove "$(tab_mid 3)" "$RY" click 3
wait_log "^roombar menu .* tab 3$" "$ZV_GUI_TIMEOUT" "a right click to ask for the room menu of tab 3"
xdo key Escape
zv_settle

# Screenshot: the current tab (0, after the Shift click) shows the gradient,
# its top edge and the strip's bottom line the tab-control colour.
xdo mousemove 5 900
zv_settle
import -window root "$TMP/shot.png"
px() { convert "$TMP/shot.png" -format "%[hex:p{$1,$2}]" info: | cut -c1-6; }
LINE=$(px $((RL + 300)) $((RB - 1)))
TAB_TOP=$(px $((RL + 2)) "$RT")
BACK=$(px $((RR - 2)) "$RY")
[ "$LINE" = "$TAB_TOP" ] || fail "the current tab's top edge (#$TAB_TOP) differs from the strip's bottom line (#$LINE)"
[ "$LINE" != "$BACK" ] || fail "the strip's bottom line cannot be told from its background"
H=$((RB - RT - 1))
G_TOP=$(px $((RL + 3)) $((RT + 1)))
G_MID=$(px $((RL + 3)) $((RT + H * 3 / 10)))
G_LOW=$(px $((RL + 3)) $((RB - 3)))
OTHER=$(px $(( $(tab_left 4) + 3 )) $((RT + H * 3 / 10)))
[ "$OTHER" = "$BACK" ] || fail "a tab that is not current shows #$OTHER, not the background #$BACK"
[ "$G_TOP" != "$G_MID" ] && [ "$G_MID" != "$BACK" ] || fail "the current tab shows no gradient (#$G_TOP, #$G_MID, #$G_LOW)"
near "$G_LOW" "$BACK" 24 || fail "the current tab's gradient does not end near the background (#$G_LOW vs #$BACK)"

# A tab's tip after 1000 ms, not before; its text is the room's tip. The
# pointer comes back into the bar more than the tip's tolerance away from where
# it last was (the right click above): a hover still armed from there starts
# again from this move rather than showing early.
xdo mousemove 5 900
zv_wait_until "$ZV_GUI_TIMEOUT" "no room tip while the pointer is away from the bar" sprobe notip
T_START=$(date +%s%N)
xdo mousemove $(( $(tab_mid 3) + 8 )) "$RY"
while sprobe notip; do
  [ $(( ($(date +%s%N) - T_START) / 1000000 )) -lt 3000 ] || break
done
SHOWN_MS=$(( ($(date +%s%N) - T_START) / 1000000 ))
[ "$SHOWN_MS" -ge 950 ] || fail "the room tip showed after $SHOWN_MS ms, before 1000 ms"
sprobe tip 5 >"$TMP/tip.txt" || fail "no room tip after 1000 ms"
sed -n 2p "$TMP/tip.txt" | grep -qx "Tracker Control Room: Supervised tracking and edit automatic trackers." \
  || { cat "$TMP/tip.txt" >&2; fail "the Trackers tab's tip reads wrong"; }
set -- $(head -1 "$TMP/tip.txt")
import -window root "$TMP/tipshot.png"
TIPBG=$(convert "$TMP/tipshot.png" -format "%[hex:p{$(($1 + 2)),$(($2 + 1))}]" info: | cut -c1-6)
TIPFRAME=$(convert "$TMP/tipshot.png" -format "%[hex:p{$1,$(($2 + 1))}]" info: | cut -c1-6)
[ "$TIPFRAME" = "000000" ] || fail "the tip has no black frame (#$TIPFRAME)"
[ "$TIPBG" != "000000" ] && [ "$TIPBG" != "$BACK" ] || fail "the tip's background #$TIPBG is not its own colour"
xdo mousemove 5 900
# The move comes through X, not behind the probe's mark: the tip goes once the bar has seen it.
zv_poll "$ZV_GUI_TIMEOUT" sprobe notip || fail "the room tip stayed after the mouse left (waited ${ZV_GUI_TIMEOUT}s)"

# ---------------------------------------------------------------- Undo button tip
set -- $(sprobe ctl 1074) || fail "no Undo button"
UX=$(mid "$1" "$3") UY=$(mid "$2" "$4")
UNDO_RE='^(Undo .+|Nothing to undo)(  \[.+\])?$'
# One move: the tip is anchored where the hover began and shows where the
# cursor rests (the same point), whenever the program takes the move.
xdo mousemove "$UX" "$UY"
sprobe cursor "$UX" "$UY" "$ZV_GUI_TIMEOUT" || fail "Wine did not get the cursor at $UX,$UY"
sprobe tip 5 >"$TMP/tip.txt" || fail "no Undo tip"
sed -n 2p "$TMP/tip.txt" | grep -Eq "$UNDO_RE" || { cat "$TMP/tip.txt" >&2; fail "the Undo tip reads wrong"; }
# Placement on the 1280 x 1024 screen: beside the anchor, away from the middle.
expect_place() {  # anchor-x anchor-y x y w h
  local ex ey
  if [ "$1" -le 640 ]; then ex=$(($1 + 8)); else ex=$(($1 - 8 - $5)); fi
  if [ "$2" -lt 512 ]; then ey=$(($2 + 4)); else ey=$(($2 - 4 - $6)); fi
  if [ $((ey + 24)) -ge 1024 ] || [ "$ey" -lt 0 ]; then ey=1; fi
  [ "$3" -eq "$ex" ] && [ "$4" -eq "$ey" ] || fail "tip at ($3,$4), expected ($ex,$ey) for the anchor ($1,$2)"
}
expect_place "$UX" "$UY" $(head -1 "$TMP/tip.txt")
# The tolerance from where it showed (UX): 4 pixels keep it where it is;
# 5 hide it, and it comes back anchored at the new point.
xdo mousemove $((UX + 4)) "$UY"
sprobe cursor $((UX + 4)) "$UY" "$ZV_GUI_TIMEOUT" || fail "Wine did not get the cursor at $((UX + 4)),$UY"
zv_settle
sprobe tip 0 >"$TMP/tip2.txt" || fail "a 4-pixel move hid the tip"
[ "$(head -1 "$TMP/tip2.txt")" = "$(head -1 "$TMP/tip.txt")" ] || fail "a 4-pixel move moved the tip"
xdo mousemove $((UX + 5)) "$UY"
zv_settle
sprobe tip 5 >"$TMP/tip2.txt" || fail "the tip did not come back after the mouse rested again"
expect_place $((UX + 5)) "$UY" $(head -1 "$TMP/tip2.txt")
# A key press hides it.
xdo key Pause
zv_settle
sprobe notip || fail "a key press kept the tip"
# With Shift held the built-in text shows (no translation loaded: the same words).
xdo mousemove "$UX" $((UY + 6))
xdo keydown shift
xdo mousemove "$UX" $((UY + 1))
sprobe tip 5 >"$TMP/shift.txt" || { xdo keyup shift; fail "no Undo tip with Shift held"; }
xdo keyup shift
sed -n 2p "$TMP/shift.txt" | grep -Eq "$UNDO_RE" || fail "the untranslated Undo tip reads wrong"
# Near the right and bottom edges: to the left and above.
xdo mousemove 5 900
zv_settle
probe resize "$ANY" 900 600 >/dev/null
sprobe move 370 480 || fail "cannot move the main window"
zv_settle
set -- $(sprobe ctl 1074)
UX=$(mid "$1" "$3") UY=$(mid "$2" "$4")
xdo mousemove $((UX + 1)) "$UY"
sprobe tip 5 >"$TMP/tip.txt" || fail "no Undo tip near the bottom right"
set -- $(head -1 "$TMP/tip.txt")
[ $(($1 + $3)) -lt "$UX" ] && [ $(($2 + $4)) -lt "$UY" ] \
  || { cat "$TMP/tip.txt" >&2; fail "near the bottom right the tip does not open left of and above the cursor ($UX,$UY)"; }
expect_place $((UX + 1)) "$UY" "$@"
xdo mousemove 5 1000
sprobe move 0 0 >/dev/null
probe resize "$ANY" 1200 900 >/dev/null
zv_settle

# ---------------------------------------------------------------- a scene of trackers
"$TMP/zvstripdata" scene "$TMP/trackers.zvj" 9>&- || fail "cannot write the tracker scene"
mark
probe drop "$ANY" "$TMP/trackers.zvj" || fail "cannot drop the tracker scene"
# A box (if any) is dismissed whenever it comes, until the window is idle without one.
zv_dismiss_boxes "trackers$TAIL"
"$PROBE" find Zentrovue "trackers$TAIL" "$ZV_GUI_TIMEOUT" 9>&- >/dev/null || fail "the tracker scene did not open"
zv_settle
zv_wait_output "the selector with the tracker scene open" "(3 trackers)" sprobe text 2099
since | grep '^host list' | tail -1 | grep -q '|Camera01|Moving1$' || { since >&2; fail "the host list does not give the camera before its moving object"; }

# The selector's list, dropped down with a click on its arrow.
set -- $(sprobe ctl 2099)
SX1=$1 SY1=$2 SX2=$3 SY2=$4
SYM=$(mid "$SY1" "$SY2")
mark
xdo mousemove $((SX2 - 4)) "$SYM" click 1
wait_log '^selector list' "$ZV_GUI_TIMEOUT" "the selector to fill its list"
LIST=$(since | grep '^selector list' | tail -1)
# Sorted by name without regard to case, trackers by their numbers.
[ "$LIST" = "selector list |Camera01|floor|Moving1|Tracker1|Tracker2|Tracker10" ] || fail "the selector lists wrong: $LIST"
# Choose Tracker1: the line names it.
N_BEFORE=$(echo "$LIST" | sed 's/^selector list |//' | tr '|' '\n' | grep -n -x 'Tracker1' | cut -d: -f1)
# A click on its row (keys would choose every row they pass, each a step).
set -- $(sprobe popup BoxerUp) || fail "the selector's list is not shown"
ROW_H=$(( ($4 - $2) / 6 ))
xdo mousemove $(( $1 + 20 )) $(( $2 + ROW_H * (N_BEFORE - 1) + ROW_H / 2 )) click 1
zv_settle
zv_wait_output "the selector after choosing Tracker1" "Tracker1" sprobe text 2099
undo_tip() {  # the Undo button's tip text
  xdo mousemove 5 1000
  zv_settle
  set -- $(sprobe ctl 1074)
  xdo mousemove "$(mid "$1" "$3")" "$(mid "$2" "$4")"
  sprobe tip 1 | sed -n 2p
}
UNDO_KEY=$(undo_tip | sed -n 's/.*\(  \[.*\]\)$/\1/p')
zv_wait_output "the undo step of a choice from the selector" "Undo Select from toolbar$UNDO_KEY" undo_tip

# Two renames of the current item: one undo step "Change Name".
rename() {
  xdo mousemove $((SX1 + 10)) "$SYM" click --repeat 2 --delay 80 1
  sprobe waitdialog "$ZV_GUI_TIMEOUT" >/dev/null || fail "no name dialog"
  step "name dialog open"
  zv_settle
  xdo key ctrl+a type "$1"
  xdo key Return
  zv_settle
  zv_wait_output "the selector after the rename to $1" "$1" sprobe text 2099
}
step "rename Corner"
rename "Corner"
rename "Corner A"
zv_wait_output "the undo step of the two renames" "Undo Change Name$UNDO_KEY" undo_tip

step "# The first plain cl"
# The first plain click on Undo shows the hint once, then undoes (both
# renames as one step); the next click only undoes.
set -- $(sprobe ctl 1074)
xdo mousemove "$(mid "$1" "$3")" "$(mid "$2" "$4")" click 1 &
CLICK_PID=$!
probe answer Zentrovue 1 "$ZV_GUI_TIMEOUT" >"$TMP/hint.txt" || fail "no hint on the first click on Undo"
wait "$CLICK_PID"
grep -q "You can RIGHT-CLICK the Undo and Redo buttons" "$TMP/hint.txt" || { cat "$TMP/hint.txt" >&2; fail "the hint reads wrong"; }
zv_settle
zv_wait_output "the selector after Undo of both renames" "Tracker1" sprobe text 2099
# Off the first click's spot: two quick clicks on one spot are a double click.
set -- $(sprobe ctl 1074)
xdo mousemove "$(( $(mid "$1" "$3") + 5 ))" "$(mid "$2" "$4")" click 1 &
CLICK_PID=$!
probe nobox Zentrovue 2 >/dev/null || fail "the hint showed twice"
wait "$CLICK_PID"
zv_settle
zv_wait_output "the selector after the second Undo" "(3 trackers)" sprobe text 2099

step "# The host drop-down"
# The host drop-down: choosing the moving object makes it the active object.
set -- $(sprobe ctl 1328)
xdo mousemove $(( $3 - 4 )) "$(mid "$2" "$4")" click 1
zv_settle
xdo key Down Down Return
zv_settle
zv_wait_output "the host drop-down after choosing Moving1" "Moving1" sprobe text 1328
"$PROBE" find Zentrovue "trackers - Zentrovue 2024 Build 1057 64-bit - Moving1*" 3 9>&- >/dev/null \
  || fail "the title does not name the active object Moving1"

step "# Save: command 4000"
# Save: IDM_FILE_SAVE writes the scene's file.
rm -f "$TMP/trackers.zvj"
set -- $(sprobe ctl 1082)
xdo mousemove "$(mid "$1" "$3")" "$(mid "$2" "$4")" click 1
zv_wait_file "$TMP/trackers.zvj" "the Save button to save the scene"

# ---------------------------------------------------------------- close
stop_program
echo "strips: tab strip messages and drag; room bar widths in three modes, drag, Shift, right click, tip after 1 s; current tab, strip line and tip colours; Undo tip timing, tolerance, keys, Shift and placement; selector line, list order, choice and renames as undo steps; Undo hint once; host list and choice; Save; clean exit"
