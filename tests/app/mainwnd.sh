#!/usr/bin/env bash
# Main-window test under its own Xvfb and Wine prefix: the panes stand where
# the engine's layout places them after start and resizes; a user layout file
# applies at the next resize and a broken one is warned about once; dropped
# files open (a dropped sequence's camera gets its seed path over the shot);
# Close from the menu shows the start page; a movie reads through the movie server beside the program; an
# ending session saves a copy of a changed scene and a
# cancelled one nothing; the movie compression dialog offers the codecs of the
# extension and rewrites the settings on OK; the AVI compressor dialog offers
# the AVI writer's compressors, OK gives the text and the new default, Cancel
# keeps both, and its screenshot shows it; private messages from another
# process do nothing;
# a screenshot shows the panes' colours where they belong; maximised at the
# start, the window covers the screen and no more; the program ends with
# status 0 though its Unix exit takes seconds (as on a loaded machine).
#   tests/app/mainwnd.sh     (ZV_MAINWND_DISPLAY=:N picks the X display, else the
#                             first free one of :101 to :104; ZV_AVI_SCREENSHOT=file.png
#                             keeps the compressor dialog's shot, ZV_MAX_SCREENSHOT the
#                             maximised window's)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-mainwnd
zv_gui_need mainwnd "$PROGRAM" "$PROBE" "$MAINPROBE" "$DLG" "$ENGINE/engine/libzvengine.so" python3 xdotool
zv_gui_begin mainwnd "$PREFIX" "${ZV_MAINWND_DISPLAY:-:101 :102 :103 :104}"

export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_TEST_DOORS=1
# A port of this run for the movie server, which the test ends by its id.
ZENTROVUE_MOVIE_PORT=$(zv_free_port)
export ZENTROVUE_MOVIE_PORT
MOVIE_SERVER_PID=
zv_gui_on_exit() { [ -n "$MOVIE_SERVER_PID" ] && kill "$MOVIE_SERVER_PID" 2>/dev/null; true; }
USER_FOLDER=$ZENTROVUE_USER_FOLDER
PROGRAM_LAYOUT=$(dirname "$PROGRAM")/winlayout14.xml
[ -f "$PROGRAM_LAYOUT" ] || { echo "mainwnd: $PROGRAM_LAYOUT is missing" >&2; exit 1; }
TAIL=" - Zentrovue 2024 Build 1057 64-bit - *"
ANY="*"

probe() { "$MAINPROBE" "$@" 9>&-; }
alive() { kill -0 "$PROGRAM_PID" 2>/dev/null; }

# The panes against the engine's placement (defaults: undo strip on, panel
# left, time bar below) for the given layout file.
# Waits for the panes to stand as the engine lays them out (a relayout after a
# resize or a box may still be on its way).
panes_match() { probe panes "$ANY" "$1" 1 0 0 >"$TMP/panes.txt" 2>&1; }
check_panes() {  # layout-file what
  zv_poll "$ZV_GUI_TIMEOUT" panes_match "$1" || { cat "$TMP/panes.txt" >&2; fail "$2: panes differ from the engine's layout"; }
}

# ---------------------------------------------------------------- start
# The start page fills the view area: its one picture is the placeholder grey.
mkdir -p "$USER_FOLDER/Custom Splash"
convert -size 64x48 xc:'#C0C0C0' -type TrueColor -quality 100 "$USER_FOLDER/Custom Splash/grey.jpg" 9>&- || fail "cannot make the start picture"
# Wine ends a process with SIGKILL (status 137) when its Unix exit (static
# destructors, atexit handlers) still runs a second after its Win32 side has
# ended: the program's exit takes 2.5 s longer here, and it must end with 0.
export ZENTROVUE_SLOW_EXIT_MS=2500
# Fresh preferences: the language dialog comes first.
zv_program_open "Unnamed$TAIL"
check_panes "$PROGRAM_LAYOUT" "after start"
# ---------------------------------------------------------------- maximised
# Fresh preferences start the window maximised: it covers the screen's work
# area (the whole 1280 x 1024 desktop) and no more, so its frame shows on all
# four edges of the screen and the status line just above the bottom one.
"$PROBE" find Zentrovue "*" 1 9>&- | grep -q " 1280x1024 titled" || fail "the maximised window is not 1280 x 1024"
probe status "$ANY" | grep -q "^Overall size: 1280 x 1024  Content: " || fail "the maximised window reports another size"
zv_settle
import -window root "$TMP/max.png"
[ -z "${ZV_MAX_SCREENSHOT:-}" ] || cp "$TMP/max.png" "$ZV_MAX_SCREENSHOT"
at() { convert "$TMP/max.png" -format "%[hex:p{$1,$2}]" info: | cut -c1-6; }
# The frame's outer line: light on the left and top edges, dark on the right
# and bottom ones (a window hanging past the screen shows inner lines there).
light=$(at 640 0) dark=$(at 640 1023)
[ "$light" != "$dark" ] || fail "the maximised window's top and bottom edges look alike ($light)"
[ "$(at 0 500)" = "$light" ] || fail "the maximised window's left edge is not on the screen ($(at 0 500), the top $light)"
[ "$(at 1279 500)" = "$dark" ] || fail "the maximised window's right edge is not on the screen ($(at 1279 500), the bottom $dark)"
[ "$(at 5 1015)" != "$dark" ] || fail "no status line above the bottom frame"
echo "ok: maximised, the window covers the 1280 x 1024 screen with its frame on every edge"

for size in "1000 700" "700 500" "1200 900" "1280 1000"; do
  probe resize "$ANY" $size >/dev/null || fail "cannot resize to $size"
  check_panes "$PROGRAM_LAYOUT" "at $size"
done
# The check sees a wrong placement: the time bar on top is not where it stands.
if probe panes "$ANY" "$PROGRAM_LAYOUT" 1 0 1 >"$TMP/wrong.txt" 2>&1; then
  cat "$TMP/wrong.txt" >&2
  fail "the pane check accepted the layout of another state"
fi
grep -q "^pane timebar" "$TMP/wrong.txt" || { cat "$TMP/wrong.txt" >&2; fail "the pane check did not name the misplaced time bar"; }
grep -q "11 panes checked, 0 differ" "$TMP/panes.txt" || { cat "$TMP/panes.txt" >&2; fail "not every pane was checked (the docked summary panel too)"; }
probe status "$ANY" | grep -q "^Overall size: 1280 x 1000  Content: " || fail "the status line shows no size report after a resize"

# ---------------------------------------------------------------- screenshot
# Colours of the panes: the view area shows the start page's grey picture, the
# time bar the uncached-frames colour, the error strip (nothing to plot) the interface background, the
# room bar (right of its last tab's text) the interface background.
zv_settle
import -window root "$TMP/shot.png"
pixel() {  # pane x% y%
  local pt
  pt=$(probe paneat "$ANY" "$1" "$2" "$3") || fail "no pane $1"
  set -- $pt
  convert "$TMP/shot.png" -format "%[hex:p{$1,$2}]" info: | cut -c1-6
}
for want in "content 50 50 C0C0C0" "timebar 55 50 8C5050" "error 50 50 303030" "toptab 99 50 303030"; do
  set -- $want
  got=$(pixel "$1" "$2" "$3")
  # Every 8 s the start page fades its picture into the next (here the same
  # grey): the fade's weights make #C0C0C0 #BFBFBF while it runs.
  [ "$1" = content ] && [ "$got" = BFBFBF ] && got=C0C0C0
  [ "$got" = "$4" ] || { cp "$TMP/shot.png" "$ROOT/build/mainwnd-shot.png"; fail "pane $1 shows #$got at ($2%,$3%), expected #$4 (screenshot kept in build/mainwnd-shot.png)"; }
done

# ---------------------------------------------------------------- user layout
mkdir -p "$USER_FOLDER"
cat >"$USER_FOLDER/winlayout14.xml" <<'EOF'
<winlayout>
  <Layout>
    <split side="bottom" pixels="40" gutter="6">
      <split side="right" frac="30" margin="4">
        <window name="content"/>
        <split side="top" pixels="20">
          <window name="toptab"/>
          <split side="top" heightof="toolbar+unredo%50">
            <window name="toolbar" align="right"/>
            <split side="top" heightof="selector">
              <window name="selector" align="center"/>
              <split side="top" pixels="20">
                <window name="unredo" valign="bottom"/>
                <split side="top" pixels="20">
                  <window name="support"/>
                  <split side="bottom" pixels="14">
                    <window name="error"/>
                    <window name="status"/>
                  </split>
                </split>
              </split>
            </split>
          </split>
        </split>
      </split>
      <split side="left" widthof="playbar" adder="10">
        <window name="playbar" align="center" valign="center"/>
        <window name="timebar"/>
      </split>
    </split>
  </Layout>
</winlayout>
EOF
probe resize "$ANY" 1100 800 >/dev/null
check_panes "$USER_FOLDER/winlayout14.xml" "user layout at the next resize"
probe resize "$ANY" 900 650 >/dev/null
check_panes "$USER_FOLDER/winlayout14.xml" "user layout after another resize"

# A broken user layout: one warning, then the program's layout.
zv_wait_next_second "$USER_FOLDER/winlayout14.xml"
printf '<winlayout><Layout><split><window name="content"/></split></Layout></winlayout>\n' >"$USER_FOLDER/winlayout14.xml"
probe resize "$ANY" 1000 760 >/dev/null &
RESIZE_PID=$!
probe answer Zentrovue 1 "$ZV_GUI_TIMEOUT" >"$TMP/box.txt" || fail "no warning about the broken user layout"
wait "$RESIZE_PID" || true
grep -q "User's winlayout did not read ok, falling back to system's." "$TMP/box.txt" || { cat "$TMP/box.txt" >&2; fail "wrong warning text"; }
zv_settle
check_panes "$PROGRAM_LAYOUT" "program layout in place of the broken user layout"
probe resize "$ANY" 1050 780 >/dev/null &
RESIZE_PID=$!
probe nobox Zentrovue 2 >/dev/null || fail "the broken user layout was warned about twice"
wait "$RESIZE_PID" || true
check_panes "$PROGRAM_LAYOUT" "program layout at the next resize"
rm -f "$USER_FOLDER/winlayout14.xml"

# ---------------------------------------------------------------- dropped files
zv_engine_tool zvscene
mkdir -p "$TMP/scenes"
"$TMP/zvscene" "$TMP/scenes/dropped.zvj" || fail "cannot write a scene"
probe drop "$ANY" "$TMP/scenes/dropped.zvj" || fail "cannot drop a scene"
# A box (an upgrade notice, if any) is dismissed whenever it comes, until the window is idle without one.
zv_dismiss_boxes "dropped$TAIL"
"$PROBE" find Zentrovue "dropped$TAIL" "$ZV_GUI_TIMEOUT" 9>&- >/dev/null || fail "the dropped scene did not open"

# ---------------------------------------------------------------- end of session
# A change (the active object chosen again, an undoable step), then a
# cancelled end of session: nothing; a real one: the copy beside the scene.
probe post "$ANY" 0x0111 50000 0 || fail "cannot post a command"
zv_settle
probe endsession "$ANY" 0 || fail "the cancelled end of session failed"
zv_settle
[ -e "$TMP/scenes/droppedSystemShutDown.zvj" ] && fail "a cancelled end of session wrote a copy"
probe endsession "$ANY" 1 || fail "the end of session failed"
[ -s "$TMP/scenes/droppedSystemShutDown.zvj" ] || fail "the end of session wrote no droppedSystemShutDown.zvj"
"$PROBE" find Zentrovue "droppedSystemShutDown$TAIL" "$ZV_GUI_TIMEOUT" 9>&- >/dev/null || fail "the document does not carry the copy's name"

# An image (or anything that is no scene) starts a new scene.
printf 'not really an image' >"$TMP/scenes/frame.0100"
probe drop "$ANY" "$TMP/scenes/frame.0100" || fail "cannot drop an image"
# A box (the shot's own complaint, if any) is dismissed whenever it comes, until the window is idle without one.
zv_dismiss_boxes "Unnamed$TAIL"
"$PROBE" find Zentrovue "Unnamed$TAIL" "$ZV_GUI_TIMEOUT" 9>&- >/dev/null || fail "the dropped image did not start a new scene"

# A dropped image sequence: the new scene's camera gets its seed path and
# field of view over the shot's 12 frames, a key at frame 0 (valid 2) and
# interpolated samples (valid 1) after it; read back from a saved copy.
zv_engine_tool zvseedpath
mkdir -p "$TMP/plate"
for i in $(seq 1 12); do
  convert -size 32x24 xc:'#3366CC' -type TrueColor "$TMP/plate/drop.$(printf %04d "$i").png" 9>&- || fail "cannot make the sequence"
done
probe drop "$ANY" "$TMP/plate/drop.0001.png" || fail "cannot drop the sequence"
# The shot's settings come first; OK keeps the measured ones.
simple="$TMP/plate/drop.0001.png Simplified Settings (12 Frames)"
"$DLG" wait "$simple" "$ZV_GUI_TIMEOUT" 9>&- || fail "no simplified dialog titled \"$simple\""
"$DLG" notify "$simple" 1 0 9>&- || fail "cannot press OK in the shot dialog"
"$DLG" gone "$simple" "$ZV_GUI_TIMEOUT" 9>&- || fail "OK left the shot dialog open"
zv_settle
zv_command IDM_FILE_SAVE_AS
"$PROBE" filename "Zentrovue Save File Name" "$(zv_dos "$TMP/scenes/seq.zvj")" "$ZV_GUI_TIMEOUT" 9>&- || fail "no save dialog"
zv_wait_file "$TMP/scenes/seq.zvj" "the saved sequence scene"
"$PROBE" find Zentrovue "seq$TAIL" "$ZV_GUI_TIMEOUT" 9>&- >/dev/null || fail "the sequence scene was not saved as seq.zvj"
zv_expect "the dropped sequence's camera seed path and field of view" "$("$TMP/zvseedpath" "$TMP/scenes/seq.zvj" 0)" \
  "frames 12 path 12 211111111111 fov 12 211111111111"

# Close from the menu puts the start page (its grey picture) in the view area.
content_at_middle() {
  local pt
  import -window root "$TMP/close.png"
  pt=$(probe paneat "$ANY" content 50 50) || fail "no content pane"
  set -- $pt
  convert "$TMP/close.png" -format "%[hex:p{$1,$2}]" info: | cut -c1-6
}
zv_settle
before=$(content_at_middle)
[ "$before" != C0C0C0 ] && [ "$before" != BFBFBF ] || fail "the sequence scene's view area already shows the start page's grey"
zv_command IDM_FILE_CLOSE
start_page_shown() { case "$(content_at_middle)" in C0C0C0 | BFBFBF) return 0 ;; esac; return 1; }
zv_wait_until "$ZV_GUI_TIMEOUT" "the start page after Close (the view area showed #$before)" start_page_shown
echo "ok: Close from the menu shows the start page (the view area #$before before)"

# ---------------------------------------------------------------- movie through the server
# The program starts the server that lies beside it; frame 0 reads.
if command -v ffmpeg >/dev/null; then
  ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=24 -frames:v 12 -pix_fmt yuv420p "$TMP/clip.mp4" 9>&- \
    || fail "cannot make a movie"
  probe movie "$ANY" "$TMP/clip.mp4" || fail "cannot ask for a movie"
  zv_settle
  zv_wait_output "the movie read through the server" "movie 64 48 12 read" probe status "$ANY"
  server=$(dirname "$PROGRAM")/zvmoviesrv
  for p in /proc/[0-9]*; do
    [ "$(tr '\0' ' ' 2>/dev/null <"$p/cmdline")" = "$server -l $ZENTROVUE_MOVIE_PORT " ] && MOVIE_SERVER_PID=${p#/proc/}
  done
  [ -n "$MOVIE_SERVER_PID" ] || fail "no movie server runs from $server"
  kill "$MOVIE_SERVER_PID"
  MOVIE_SERVER_PID=
else
  echo "mainwnd: no ffmpeg, the movie read is not checked" >&2
fi

# ---------------------------------------------------------------- movie compression dialog
# The dialog's own list and spinner: for mp4 only H.264 and HEVC are offered;
# a WMV3 text selects the first, the spinner shows 8000 kbit/s; 2500 typed
# into the spinner and a click on OK write H264 and B 2500000 with K and Q kept.
WMF="WMF Compression Settings"
dlg() { "$DLG" "$@" 9>&-; }
click_control() {  # TITLE ID
  local l t r b
  read -r l t r b < <(dlg screenrect "$1" "$2") || fail "no control $2 in \"$1\""
  xdotool mousemove $(((l + r) / 2)) $(((t + b) / 2))
  zv_settle
  xdotool click 1
  zv_settle
}
open_wmf() {  # EXT SETTINGS
  probe wmf "$ANY" "$1" "$2"
  dlg wait "$WMF" "$ZV_GUI_TIMEOUT" || fail "no \"$WMF\" for $1"
  dlg idle "$WMF"
  zv_expect "the list's class" "$(dlg children "$WMF" | awk '$1 == 2170 { print $2 }')" Boxer
  zv_expect "the bit rate's class" "$(dlg children "$WMF" | awk '$1 == 2171 { print $2 }')" Spinner
}
rate_is() { python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) == float(sys.argv[2]) else 1)" "$(dlg text "$WMF" 2171)" "$1"; }
open_wmf mp4 "WMFC:'WMV3' K:30 Q:90 B:8000000"
zv_expect "the codecs offered for mp4" "$(dlg items "$WMF" 2170 | tr '\n' '|')" "sel 0|H.264 video|HEVC/H.265 video|"
rate_is 8000 ||
  fail "the spinner shows $(dlg text "$WMF" 2171), not 8000"
import -window root "$TMP/wmf.png"
[ -z "${ZV_WMF_SCREENSHOT:-}" ] || cp "$TMP/wmf.png" "$ZV_WMF_SCREENSHOT"
click_control "$WMF" 2171
xdotool type --delay 50 2500
xdotool key Return
zv_settle
zv_wait_until "$ZV_GUI_TIMEOUT" "the typed bit rate" rate_is 2500
click_control "$WMF" 1
dlg gone "$WMF" "$ZV_GUI_TIMEOUT" || fail "OK left \"$WMF\" open"
zv_settle
zv_wait_output "the settings OK wrote" "1 WMFC:'H264' K:30 Q:90 B:2500000" probe status "$ANY"
# For wmv all six; Cancel leaves the text as it was.
open_wmf .WMV "WMFC:'WVC1' K:1 Q:2 B:64000"
dlg items "$WMF" 2170 >"$TMP/wmf.txt"
[ "$(grep -vc '^sel' "$TMP/wmf.txt")" = 6 ] && grep -q '^sel 5$' "$TMP/wmf.txt" \
  || { cat "$TMP/wmf.txt" >&2; fail "the compression dialog for wmv is wrong"; }
rate_is 64 ||
  fail "the spinner shows $(dlg text "$WMF" 2171), not 64"
click_control "$WMF" 2
dlg gone "$WMF" "$ZV_GUI_TIMEOUT" || fail "Cancel left \"$WMF\" open"
zv_settle
zv_wait_output "the settings after Cancel" "2 WMFC:'WVC1' K:1 Q:2 B:64000" probe status "$ANY"

# ---------------------------------------------------------------- AVI compressor dialog
# The writer's compressors with the key-frame, quality and data-rate fields;
# MJPG, quality 9000 and key frames 12 with OK give the text and the new
# default; Cancel keeps the old text and default.
probe avi "$ANY" "C:0 K:24 Q:8500 B:0"
probe avidialog >"$TMP/avi.txt" || fail "no compressor dialog"
grep -q '^entry Motion JPEG (MJPG)$' "$TMP/avi.txt" && grep -q '^entry HuffYUV lossless (HFYU)$' "$TMP/avi.txt" \
  && grep -q '^selected 0$' "$TMP/avi.txt" && grep -q '^keys 24$' "$TMP/avi.txt" && grep -q '^quality 8500$' "$TMP/avi.txt" \
  && grep -q '^rate 0$' "$TMP/avi.txt" || { cat "$TMP/avi.txt" >&2; fail "the compressor dialog shows the wrong choices"; }
read -r _ left top right bottom < <(grep '^rect ' "$TMP/avi.txt")
shot=${ZV_AVI_SCREENSHOT:-$TMP/avi.png}
import -window root "$shot"
colours=$(convert "$shot" -crop "$((right - left))x$((bottom - top))+$left+$top" +repage -format %k info:)
[ "$colours" -gt 8 ] || fail "the compressor dialog's screenshot shows only $colours colours"
# The caption's text shows: dark and light pixels in the dialog's top strip.
dark=$(convert "$shot" -crop "$((right - left))x18+$left+$top" +repage -colorspace gray -threshold 50% -format "%[fx:mean]" info:)
awk -v m="$dark" 'BEGIN { exit !(m > 0.02 && m < 0.98) }' || fail "the compressor dialog has no caption text ($dark)"
probe aviset MJPG 12 9000 0 OK || fail "cannot fill the compressor dialog"
zv_settle
zv_wait_output "the AVI settings OK wrote" "1 C:1196444237 K:12 Q:9000 B:0 | C:1196444237 K:12 Q:9000 B:0" probe status "$ANY"
probe avi "$ANY" "C:0 K:1 Q:2 B:3000"
probe avidialog >"$TMP/avi.txt" || fail "no compressor dialog"
grep -q '^rate 3$' "$TMP/avi.txt" || { cat "$TMP/avi.txt" >&2; fail "the data rate is not shown in KB/s"; }
probe aviset HFYU 5 5 5 CANCEL || fail "cannot cancel the compressor dialog"
zv_settle
zv_wait_output "the AVI settings and default after Cancel" "0 C:0 K:1 Q:2 B:3000 | C:1196444237 K:12 Q:9000 B:0" probe status "$ANY"

# ---------------------------------------------------------------- foreign messages
# Paths and pointers posted from this process name nothing in the program.
for m in 3858 3859 3864 3865 3866 3871; do
  for l in 0 1 0x10000 0x7ffff000 0x123456789abc; do
    probe post "$ANY" "$m" 0 "$l" || fail "cannot post message $m"
  done
done
probe nobox Zentrovue 2 >/dev/null || fail "a foreign message made the program show a box"
alive || fail "a foreign message ended the program"
"$PROBE" find Zentrovue "Unnamed$TAIL" "$ZV_GUI_TIMEOUT" 9>&- >/dev/null || fail "no main window after the foreign messages"

# ---------------------------------------------------------------- close
zv_gui_close_unsaved "$ANY"

echo "mainwnd: panes placed as the engine lays them out at five sizes, user layout applied and a broken one warned once, screenshot colours, dropped scene, image and sequence, the start page after Close, a movie through the server, end-of-session copy, compression dialogs, foreign messages ignored; clean exit after a slow Unix exit"
