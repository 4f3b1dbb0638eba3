#!/usr/bin/env bash
# Playback in the program under its own Xvfb and Wine prefix, on a 30-frame
# PNG sequence at 24 fps (Shot > Add Shot), driven with the real mouse:
#   The play bar's Play button shows the play icon, the stop icon while
#   playing, and the backwards play icon while the direction is backwards;
#   "->" shows the direction.
#   Play at normal speed advances 48 +- 2 frames in the first 2 s (on the
#   program's own clock, from its step log), wrapping from the last frame of
#   the play range to the first; Play again stops it (no steps after).
#   Backwards playback steps down through the range.
# Leaves no process behind.
#   tests/app/playback.sh     (ZV_PLAYBACK_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
BUILD=${ZV_GUI_BUILD:-$ROOT/build/gui}
PROGRAM=$BUILD/app/zentrovue.exe
PROBE=$BUILD/tests/app/zvprobe.exe
DLG=$BUILD/tests/app/zvdlgprobe.exe
PREFIX=$ROOT/build/wineprefix-playback
FRAMES=30

source "$ROOT/tests/support/guitest.sh"
zv_gui_need playback "$PROGRAM" "$PROBE" "$DLG" xdotool convert import python3
zv_gui_begin playback "$PREFIX" "${ZV_PLAYBACK_DISPLAYS:-:291 :292 :293 :294}"
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_TEST_DOORS=1
DOS_TMP="Z:${TMP//\//\\}"
ANY="*"

fail() {
  set +e  # what is kept is best effort: the message below must come
  import -window root "$TMP/failed.png" 2>/dev/null && cp "$TMP/failed.png" "$ROOT/build/playback-failed.png"
  cp "$TMP/program.log" "$ROOT/build/playback-program.log" 2>/dev/null
  echo "playback: $* (screen kept in build/playback-failed.png, log in build/playback-program.log)" >&2
  exit 1
}
probe() { "$PROBE" "$@" 9>&-; }
dlg() { "$DLG" "$@" 9>&-; }

zv_engine_tool zvprefs
mkdir -p "$ZENTROVUE_USER_FOLDER"
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 9>&- || fail "cannot turn auto-save off"

mkdir -p "$TMP/plates"
for k in $(seq 1 $FRAMES); do
  convert -size 160x90 "xc:rgb($((k * 8)),90,$((250 - k * 8)))" -depth 8 "PNG24:$TMP/plates/pb.$(printf %04d "$k").png" 9>&- ||
    fail "cannot make frame $k"
done
echo "ok: $FRAMES frames made"

zv_program_open "$ANY"
zv_command IDM_SHOT_ADDSHOT
probe filename "Select Image File" "$DOS_TMP\\plates\\pb.0001.png" "$ZV_GUI_TIMEOUT" || fail "no file dialog for the shot"
SIMPLE="$TMP/plates/pb.0001.png Simplified Settings ($FRAMES Frames)"
dlg wait "$SIMPLE" "$ZV_GUI_TIMEOUT" || fail "no simplified dialog titled \"$SIMPLE\""
dlg notify "$SIMPLE" 1 0
dlg gone "$SIMPLE" "$ZV_GUI_TIMEOUT" || fail "OK left the shot dialog open"
zv_settle

# ---- the buttons' looks: pixels of the 16-pixel icon in the middle of a button
button() {  # CONTROL-ID: x y w h
  probe child Zentrovue "$ANY" "Butt#$(zv_cmd "$1")"
}
# The colour of icon pixel (IX, IY) of a button as "R G B".
icon_rgb() {  # CONTROL-ID IX IY
  local x y w h
  read -r x y w h < <(button "$1") || return 1
  import -window root -crop "1x1+$((x + (w - 16) / 2 + $2))+$((y + (h - 16) / 2 + $3))" -depth 8 txt:- 2>/dev/null 9>&- |
    sed -n 2p | sed 's/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/'
}
green() { read -r r g b < <(icon_rgb "$@") && [ "$g" -gt $((r + 60)) ] && [ "$g" -gt $((b + 60)) ]; }
red() { read -r r g b < <(icon_rgb "$@") && [ "$r" -gt $((g + 60)) ] && [ "$r" -gt $((b + 60)) ]; }
brighter() {  # CONTROL-ID X1 Y1 X2 Y2: icon pixel 1 is brighter than pixel 2 by 60 levels at least
  local a b
  a=$(icon_rgb "$1" "$2" "$3" | awk '{ print $1 + $2 + $3 }')
  b=$(icon_rgb "$1" "$4" "$5" | awk '{ print $1 + $2 + $3 }')
  [ -n "$a" ] && [ -n "$b" ] && [ "$a" -gt $((b + 180)) ]
}
looks() {  # WHAT CHECK...
  local what=$1
  shift
  zv_wait_until "$ZV_GUI_TIMEOUT" "$what" "$@"
  echo "ok: $what"
}
play_forwards() { green CMD_PLAY 4 4 && ! green CMD_PLAY 11 4; }
play_backwards() { green CMD_PLAY 11 4 && ! green CMD_PLAY 4 4; }
stop_shown() { red CMD_PLAY 8 8; }
looks "Play shows the forwards play icon" play_forwards
looks "\"->\" shows forwards" brighter CMD_DIRECTION 9 4 6 4

click() {  # CONTROL-ID
  local x y w h
  read -r x y w h < <(button "$1") || fail "no button $1"
  xdotool mousemove $((x + w / 2)) $((y + h / 2))
  zv_settle
  xdotool click 1
}

# ---- Play at normal speed: 48 +- 2 frames in 2 s on the program's clock, wrapping
zv_command IDM_VIEW_NSPEED
zv_command IDM_VIEW_REWIND
zv_settle
LOG=$TMP/program.log
starts() { grep -c "^playback start" "$LOG" || true; }
started() { [ "$(starts)" -ge "$1" ]; }
start_time() { sed -n 's/^playback start .* at \([0-9.]*\)$/\1/p' "$LOG" | tail -1; }
# Steps of the last start, "frames frame time" a line.
steps() {
  awk '/^playback start/ { n = 0; delete s } /^playback step/ { s[++n] = $3 " " $5 " " $7 } END { for (i = 1; i <= n; i++) print s[i] }' "$LOG"
}
played_for() {  # SECONDS: a step later than that after the start has been logged
  local t0
  t0=$(start_time)
  [ -n "$t0" ] && steps | awk -v t0="$t0" -v d="$1" '$3 - t0 > d { found = 1 } END { exit !found }'
}
click CMD_PLAY
zv_wait_until "$ZV_GUI_TIMEOUT" "playback to start" started 1
looks "Play shows the stop icon while playing" stop_shown
zv_wait_until "$ZV_GUI_TIMEOUT" "2 s of playback" played_for 2.05
T0=$(start_time)
read -r total wraps < <(steps | awk -v t0="$T0" 'BEGIN { prev = -1 }
  $3 - t0 <= 2.0 { total += $1; if (prev >= 0 && $2 < prev) wraps++; prev = $2 } END { print total + 0, wraps + 0 }')
[ "$total" -ge 46 ] && [ "$total" -le 50 ] || fail "Play advanced $total frames in 2 s, wanted 48 +- 2"
echo "ok: Play advanced $total frames in the first 2 s"
[ "$wraps" -ge 1 ] || fail "Play did not wrap from the last frame to the first in 2 s"
echo "ok: Play wrapped at the end of the play range ($wraps times)"

# ---- Play again stops it: the thread ends, no step after, the play icon again
click CMD_PLAY
ends() { [ "$(grep -c "^playback ended" "$LOG" || true)" -ge "$1" ]; }
zv_wait_until "$ZV_GUI_TIMEOUT" "playback to end" ends 1
looks "Play shows the play icon again" play_forwards
n1=$(steps | wc -l)
zv_settle
zv_settle
[ "$(steps | wc -l)" = "$n1" ] || fail "steps came after playback ended"
echo "ok: Play again stopped playback"

# ---- backwards: "->" pressed, the backwards play icon, frames going down
click CMD_DIRECTION
zv_settle
looks "\"->\" shows backwards" brighter CMD_DIRECTION 6 4 9 4
looks "Play shows the backwards play icon" play_backwards
zv_command IDM_VIEW_TOEND
zv_settle
click CMD_PLAY
zv_wait_until "$ZV_GUI_TIMEOUT" "backwards playback to start" started 2
looks "Play shows the stop icon while playing backwards" stop_shown
zv_wait_until "$ZV_GUI_TIMEOUT" "0.5 s of backwards playback" played_for 0.5
read -r back forward < <(steps | awk '{ if ($1 < 0) b++; if ($1 > 0) f++ } END { print b + 0, f + 0 }')
[ "$back" -ge 3 ] && [ "$forward" -eq 0 ] || fail "backwards playback took $back steps back and $forward forwards"
echo "ok: backwards playback steps down ($back steps)"
click CMD_PLAY
zv_wait_until "$ZV_GUI_TIMEOUT" "backwards playback to end" ends 2
looks "Play shows the backwards play icon when stopped" play_backwards

import -window root "$TMP/final.png" 9>&- && cp "$TMP/final.png" "$ROOT/build/playback-final.png"
probe close Zentrovue "$ANY" || fail "cannot close the main window"
dlg box Zentrovue "$ZV_GUI_TIMEOUT" no >/dev/null || fail "no save question at the close"
zv_program_ends
echo "playback: all checks passed"
