#!/usr/bin/env bash
# Time-bar test under its own Xvfb and Wine prefix, with real mouse input on a
# scene whose shot has 100 frames: a screenshot after "Show entire shot" shows
# the current-frame marker, the tick lines and labels and the play-range
# triangles where the frame mapping puts them; left drags scrub (a right
# press cancels back), a Ctrl+middle drag time-scrubs with its status line,
# the play triangles move the play range, a still right click opens the menu
# whose "Set playback start at click" acts at the clicked frame, a right drag
# zooms without a menu, wheel turns of 60 add up to one frame, Shift+wheel
# stops at 40 pixels a frame, a Shift drag of the shot start is one undo
# step, a Shift drag of the shot end whose capture is taken away changes
# nothing, and a new scene is fitted.
#   tests/app/timebar.sh     (ZV_TIMEBAR_DISPLAY=:N picks the X display, default :141)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-timebar
DISPLAY_NAME=${ZV_TIMEBAR_DISPLAY:-:141}
zv_gui_need timebar "$PROGRAM" "$PROBE" "$MAINPROBE" "$ENGINE/engine/libzvengine.so" xdotool
zv_gui_on_exit() { xdotool keyup shift ctrl 2>/dev/null; }
zv_gui_begin timebar "$PREFIX" "$DISPLAY_NAME"
export ZENTROVUE_USER_FOLDER=$TMP/user
ANY="*"

probe() { "$PROBE" "$@" 9>&-; }
settle() { zv_settle; }

# ---------------------------------------------------------------- scene and start
zv_engine_tool zvscene
# The first frame is numbered 1 (the preference file is written beforehand).
mkdir -p "$ZENTROVUE_USER_FOLDER"
"$TMP/zvscene" "$TMP/hundred.zvj" 100 "$ZENTROVUE_USER_FOLDER" || fail "cannot write the scene and preferences"
# Preferences not yet confirmed: the language dialog comes first.
zv_program_open -dismiss "hundred*" "$TMP/hundred.zvj"
command() { zv_command "$1"; }
command IDM_VIEW_RESETTIME  # Show entire shot
read -r X0 Y0 W H < <(probe child Zentrovue "$ANY" TimeBar) || fail "no time bar"
[ "$W" -gt 500 ] && [ "$H" -ge 24 ] || fail "time bar of ${W}x${H}"

# The frame mapping: x(f) = round(f * ppf + offset), halves to even.
PPF=$(awk -v w="$W" 'BEGIN { printf "%.17g", w / 100 }')
OFF=0
xof() {  # frame [ppf offset]
  awk -v f="$1" -v p="${2:-$PPF}" -v o="${3:-$OFF}" 'BEGIN {
    v = f * p + o; r = int(v + 0.5); if (r > v + 0.5) r--;
    if (r - v == 0.5 && r % 2 != 0) r--; print r }'
}
shot() { import -window root "$TMP/shot.png"; }
pixel() {  # client x y
  convert "$TMP/shot.png" -format "%[hex:p{$((X0 + $1)),$((Y0 + $2))}]" info: | cut -c1-6
}
ROW=$((H - 8))  # below the labels, above the minor ticks
# The first and last column of the row in the colour.
run_of() {  # colour [row]
  convert "$TMP/shot.png" -crop "${W}x1+${X0}+$((Y0 + ${2:-$ROW}))" +repage txt:- |
    awk -v c="#$1" 'index($0, c) { split($1, a, ","); x = a[1] + 0; if (first == "") first = x; last = x }
                    END { if (first == "") print "none"; else print first, last }'
}
# The current-frame marker spans x(f) (or one past a tick line there) to x(f + 1) - 1.
expect_frame() {  # frame what [ppf offset]
  local got want0 want1
  want0=$(xof "$1" "${3:-$PPF}" "${4:-$OFF}")
  want1=$(($(xof $(($1 + 1)) "${3:-$PPF}" "${4:-$OFF}") - 1))
  for _ in 1 2 3; do  # the repaint may still be on its way
    shot
    got=$(run_of 40A0FF)
    case "$got" in
      "$want0 $want1" | "$((want0 + 1)) $want1") return 0 ;;
    esac
    zv_settle
  done
  fail "$2: the current-frame marker covers columns $got, expected frame $1 at $want0..$want1"
}
# Fill colours: some pixel of the 6 x 6 triangle leans to the colour.
expect_triangle() {  # left-x green|red what
  local found
  found=$(convert "$TMP/shot.png" -crop "6x6+$((X0 + $1))+${Y0}" +repage txt:- |
    awk -v want="$2" -F'[(),]' 'NR > 1 { r = $3 + 0; g = $4 + 0; b = $5 + 0;
      if (want == "green" && g >= 128 && g > 2 * r && g > 2 * b) n++;
      if (want == "red" && r >= 128 && r > 2 * g && r > 2 * b) n++ }
      END { print n + 0 }')
  [ "$found" -gt 0 ] || fail "$3: no $2 fill in the triangle at x $1"
}
press() {  # x y button
  xdotool mousemove $((X0 + $1)) $((Y0 + $2)); zv_settle
  xdotool mousedown "$3"; zv_settle
}
drag_to() { xdotool mousemove $((X0 + $1)) $((Y0 + $2)); zv_settle; }
release() { xdotool mouseup "$1"; settle; }
# Waits until the status line reads the text.
wait_status() {  # text what
  zv_wait_output "status line $2" "$1" "$MAINPROBE" status "$ANY"
}

# ---------------------------------------------------------------- screenshot at the fitted zoom
expect_frame 0 "after Show entire shot"
# Commands below the menu range sent to the main window reach the executor.
command CMD_TO_END
expect_frame 99 "the executor's To End"
command CMD_REWIND
expect_frame 0 "the executor's Rewind"
# Tick lines every 5 frames (labels of 3 digits need more than 2 frames), none between.
for t in 5 10 50 95; do
  [ "$(pixel "$(xof $t)" "$ROW")" = FFFFFF ] || fail "no tick line at frame $t (x $(xof $t))"
done
for t in 6 12 51; do
  [ "$(pixel "$(xof $t)" "$ROW")" != FFFFFF ] || fail "a tick line at frame $t"
done
# Labels start 2 pixels right of their tick: text pixels there, none just left of it.
for t in 10 50; do
  x=$(xof $t)
  text=$(convert "$TMP/shot.png" -crop "8x13+$((X0 + x + 2))+$((Y0 + 1))" +repage txt:- | grep -c "#FFFFFF" || true)
  left=$(convert "$TMP/shot.png" -crop "8x13+$((X0 + x - 9))+$((Y0 + 1))" +repage txt:- | grep -c "#FFFFFF" || true)
  [ "$text" -gt 3 ] && [ "$left" -eq 0 ] || fail "label of frame $t: $text text pixels right of x $x, $left left of it"
done
# The opened scene stores no play range: it is the shot's, frames 0 to 99.
expect_triangle "$(xof 0)" green "play start at frame 0"
expect_triangle $(($(xof 100) - 6)) red "play end at frame 99"
[ "$(pixel $(($(xof 50) + 4)) "$ROW")" = 8C5050 ] || fail "the shot's frames are not shown uncached"

# ---------------------------------------------------------------- scrubbing
press $(($(xof 30) + 3)) 20 1
expect_frame 30 "left press"
drag_to $(($(xof 60) + 3)) 20
expect_frame 60 "scrub"
xdotool mousedown 3; zv_settle; xdotool mouseup 3; settle
expect_frame 0 "right press during a scrub"
release 1
press $(($(xof 20) + 3)) 20 1
drag_to $(($(xof 45) + 5)) 22
release 1
expect_frame 45 "scrub released"

# Ctrl+middle: 0.02 frame a pixel with Ctrl, 0.1 once Ctrl is let go; the
# status line numbers from 1; the cursor comes back where the scrub began.
xdotool keydown ctrl; zv_settle
press 400 15 2
drag_to 500 15
wait_status "Scrub to Frame 48" "during a Ctrl+middle scrub (frame 47)"
xdotool keyup ctrl; zv_settle
drag_to 500 16
drag_to 600 16
wait_status "Scrub to Frame 58" "after Ctrl was let go (frame 57)"
release 2
expect_frame 57 "time scrub ended"
eval "$(xdotool getmouselocation --shell)"
[ "$X" -eq $((X0 + 400)) ] && [ "$Y" -eq $((Y0 + 15)) ] || fail "the cursor is at $X,$Y after the time scrub, not where it began"

# ---------------------------------------------------------------- play range
press $(($(xof 100) - 2)) 3 1  # the end triangle, left of the end line
drag_to $(($(xof 80) + 3)) 3
release 1
shot
expect_triangle $(($(xof 81) - 6)) red "play end dragged to frame 80"
press $(($(xof 0) + 2)) 3 1
drag_to $(($(xof 20) + 3)) 3
release 1
expect_frame 20 "play start drag"
expect_triangle "$(xof 20)" green "play start dragged to frame 20"

# A still right click: the menu, whose "Set playback start at click" (the
# 31st item) acts at the clicked frame.
press $(($(xof 35) + 4)) 18 3
release 3
probe menu "$ZV_GUI_TIMEOUT" || fail "a right click opened no menu"
for _ in $(seq 31); do xdotool key Down; done
xdotool key Return; settle
shot
expect_triangle "$(xof 35)" green "playback start set at the clicked frame 35"
expect_triangle $(($(xof 81) - 6)) red "play end kept at frame 80"

# A right drag up zooms out around the frame under the mouse and opens no menu.
press $(($(xof 50) + 5)) 15 3
drag_to $(($(xof 50) + 5)) -85
release 3
probe menu 1 && fail "a right drag opened the menu"
read -r PPF2 OFF2 < <(awk -v p="$PPF" -v x=$(($(xof 50) + 5)) 'function rhe(v, r) { r = int(v + 0.5); if (r > v + 0.5) r--; if (r - v == 0.5 && r % 2 != 0) r--; return r }
  BEGIN { f0 = int(x / p); q = p * exp(log(sqrt(2)) * (-100 / 100)); printf "%.17g %d\n", q, rhe(f0 * p) - rhe(f0 * q) }')
expect_frame 20 "right-drag zoom" "$PPF2" "$OFF2"
command IDM_VIEW_RESETTIME

# ---------------------------------------------------------------- wheel
# Over frame 21, which the turns below show: the zoom keeps it in view whatever the bar's width.
read -r WX WY < <(echo $((X0 + $(xof 21.5))) $((Y0 + 15)))
probe wheel Zentrovue "$ANY" "$WX" "$WY" 60 0; settle
expect_frame 20 "half a wheel turn"
probe wheel Zentrovue "$ANY" "$WX" "$WY" 60 0; settle
expect_frame 21 "two half turns"
for _ in $(seq 20); do probe wheel Zentrovue "$ANY" "$WX" "$WY" 120 4; done
settle; shot
read -r m0 m1 < <(run_of 40A0FF)
[ $((m1 - m0 + 1)) -ge 39 ] && [ $((m1 - m0 + 1)) -le 40 ] || fail "Shift+wheel zoom: the frame is $((m1 - m0 + 1)) pixels wide, expected 40"
command IDM_VIEW_RESETTIME

# ---------------------------------------------------------------- shot boundaries
off_end() { [ "$(pixel "$1" "$ROW")" = 181818 ]; }
xdotool keydown shift; zv_settle
press 1 15 1
drag_to $(($(xof 10) + 3)) 15
release 1
xdotool keyup shift; settle; shot
off_end $(($(xof 5) + 4)) || fail "Shift drag: frame 5 is not off the shot after the start moved to 10"
command IDM_EDIT_UNDO  # Undo
shot
off_end $(($(xof 5) + 4)) && fail "Undo did not bring the shot start back"
command IDM_EDIT_REDO  # Redo
shot
off_end $(($(xof 5) + 4)) || fail "Redo did not move the shot start again"

# The capture taken away in the middle of a Shift drag of the shot end.
xdotool keydown shift; zv_settle
press $((W - 2)) 15 1
drag_to $(($(xof 80) + 3)) 15
shot
off_end $(($(xof 90) + 4)) || fail "Shift drag: frame 90 is not off the shot while the end is at 79"
probe post Zentrovue "$ANY" TimeBar 0x1F 0 0 || fail "cannot cancel the drag"  # WM_CANCELMODE
settle
release 1
xdotool keyup shift; settle; shot
off_end $(($(xof 90) + 4)) && fail "the shot end stayed moved after the capture was taken away"
# The only undo step is still "Shot Start": one Undo brings frame 5 back.
command IDM_EDIT_UNDO
shot
off_end $(($(xof 5) + 4)) && fail "the cancelled drag left an undo step of its own"

# ---------------------------------------------------------------- another scene
# Close (not saving the changes) puts a new scene of 10 frames in place: the
# bar fits it.
probe post Zentrovue "$ANY" - 0x111 "$(zv_cmd IDM_FILE_CLOSE)" 0 || fail "cannot send Close"
"$MAINPROBE" answer Zentrovue 7 "$ZV_GUI_TIMEOUT" 9>&- >/dev/null || fail "no question about the changed scene"
settle
PPF=$(awk -v w="$W" 'BEGIN { printf "%.17g", w / 10 }')
expect_frame 0 "new scene after Close"
expect_triangle $(($(xof 10) - 6)) red "play end of the new scene"

# ---------------------------------------------------------------- zoom kept with the scene
# The zoom and scroll are saved in the scene's view state: a reopened scene
# shows the current frame's marker at the same columns.
zv_gui_close_unsaved
zv_program_open "hundred*" "$TMP/hundred.zvj"
read -r X0 Y0 W H < <(probe child Zentrovue "$ANY" TimeBar) || fail "no time bar after reopening"
# Zoomed in about the current frame (0, as saved), which stays in view.
read -r WX WY < <(echo $((X0 + $(xof 0.5 "$(awk -v w="$W" 'BEGIN { printf "%.17g", w / 100 }')" 0))) $((Y0 + 15)))
for _ in 1 2 3; do probe wheel Zentrovue "$ANY" "$WX" "$WY" 120 4; done
settle; shot
read -r z0 z1 < <(run_of 40A0FF)
# Frame 0's marker (cut at the bar's left edge) now ends right of where the fitted one did.
[ "$z0" != none ] && [ "$z1" -gt "$(xof 1 "$(awk -v w="$W" 'BEGIN { printf "%.17g", w / 100 }')" 0)" ] ||
  fail "Shift+wheel did not zoom in (marker $z0 ${z1:-})"
cp "$TMP/shot.png" "$ROOT/build/timebar-zoomed.png"
STAMP=$(zv_stamp "$TMP/hundred.zvj")
command IDM_FILE_SAVE
zv_wait_changed "$TMP/hundred.zvj" "$STAMP" "the saved scene"
zv_gui_close_program
zv_program_open "hundred*" "$TMP/hundred.zvj"
read -r X0 Y0 W H < <(probe child Zentrovue "$ANY" TimeBar) || fail "no time bar after the second opening"
restored() { settle; shot; ZV_OUT=$(run_of 40A0FF); [ "$ZV_OUT" = "$z0 $z1" ]; }
zv_poll "$ZV_GUI_TIMEOUT" restored || fail "after reopening the marker covers $ZV_OUT, before saving $z0 $z1"
cp "$TMP/shot.png" "$ROOT/build/timebar-reopened.png"
echo "ok: the zoom comes back with the scene (marker at $z0..$z1)"

# ---------------------------------------------------------------- close
zv_gui_close_program
echo "timebar: marker, ticks, labels and triangles at the mapped pixels; scrub and cancel, time scrub with its status, play-range drags, the menu's click command, right-drag zoom, wheel remainder and zoom limit, undoable shot-start drag and a cancelled shot-end drag; a new scene fitted; the zoom kept with the scene"
