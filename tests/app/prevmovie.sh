#!/usr/bin/env bash
# Preview movies of the perspective view (40131) in the program under its own
# Xvfb and Wine prefix (Mesa), with real input, on a generated solved scene
# (the perspective marks scene: 500 solved trackers, a 200-frame camera path,
# saved with the play range 9..40 and the rate 24), the view locked to the camera:
#   a PNG sequence with all viewport items, mode "None": ffprobe counts 32
#   frames of 1920x1080, and frame 10 shows the numpy-projected grid crossings
#   and tracker marks within 1 px (tests/app/perspmarks_ref.py, the check of
#   the view's own picture, run on the movie frame);
#   with "Frame#/Time Burn-in" checked frame 10 shows "{11}" (frames counted
#   from 1) glyph for glyph the strip's cells at their places
#   (tests/app/persplabel_ref.py burnin);
#   4 and 16 passes ("Low", "High"): at every edge pixel of frame 10 the
#   written frame equals the numpy mean of its single jittered passes (kept by
#   the test door ZENTROVUE_TEST_MOVIE_PASSES) within 1 level
#   (tests/app/prevmovie_ref.py);
#   "MoBlur Low" with the shot's shutter (180 degrees from -90): each of the
#   9 passes of frame 10 shows the marks where numpy projects them with the
#   camera blended to the pass's time (-0.25 .. +0.25 frame) and sub-pixel
#   position (tests/app/prevmovie_ref.py blur);
#   a ProRes movie of the same range: ffprobe reports prores, 1920x1080,
#   24 fps and 32 frames;
#   OpenEXR frames with alpha and depth rendered through the framebuffer
#   object and, with framebuffer objects refused (door 9211), through the
#   off-screen bitmap context: channels A, B, G, R and Z (exrheader), frame
#   10's colour shows the projected marks, its depth is 1 where nothing was
#   drawn and nearer where something was, its alpha 0 on the cleared
#   background and 1 on what was drawn;
#   a "MoBlur Max" PNG sequence over the range cancelled once the progress
#   shows: the dialog closes itself and leaves fewer frames, each of them a
#   whole PNG; the same with a ProRes movie leaves a valid movie of fewer
#   frames;
#   a stereo pair shown over/under (perStereoMode 1024): 1920x2160 frames
#   whose halves (the two eyes) differ.
# Leaves no process behind.
#   tests/app/prevmovie.sh     (ZV_PREVMOVIE_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-prevmovie
PANELS=$BUILD/tests/app/zvpanels.exe
zv_gui_need prevmovie "$PROGRAM" "$PROBE" "$DLG" "$PANELS" "$ENGINE/engine/libzvengine.so" xdotool convert import compare ffprobe \
  oiiotool exrheader \
  /usr/bin/python3
zv_gui_on_exit() {
  cp "$TMP/program.log" "$ROOT/build/prevmovie-program.log" 2>/dev/null || true
  [ -f "$TMP/screen.png" ] && cp "$TMP/screen.png" "$ROOT/build/prevmovie-last.png" 2>/dev/null || true
}
zv_gui_begin prevmovie "$PREFIX" "${ZV_PREVMOVIE_DISPLAYS:-:1421 :1422 :1423 :1424}"
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_TEST_DOORS=1 ZENTROVUE_TEST_NO_SHELL_OPEN=1
export ZENTROVUE_TEST_MOVIE_PASSES="$TMP/passes 10"
ANY="*"
TITLE="Preview Movie Settings"
REF=$ROOT/tests/app/perspmarks_ref.py
LABELS=$ROOT/tests/app/persplabel_ref.py
MEANS=$ROOT/tests/app/prevmovie_ref.py
FIRST=9 LAST=40 FRAMES=32

probe() { "$PROBE" "$@" 9>&-; }
dlg() { "$DLG" "$@" 9>&-; }
shot() { import -window root "$TMP/screen.png" 9>&-; }
door() { zv_probe_again ask Zentrovue "$ANY" Perspect ZvPerspectState "$1"; }
set_door() { zv_expect "door $1" "$(door "$1")" 1; }

zv_engine_tool zvprefs
zv_engine_tool zvperspmarks
zv_engine_tool zvburnstrip
"$TMP/zvburnstrip" "$TMP/strip.bmp" 9>&- || zv_fail "cannot write the glyph strip"
mkdir -p "$ZENTROVUE_USER_FOLDER" "$TMP/out" "$TMP/mov" "$TMP/cancel"
printf '<PerspectiveToolbars nominal="1280,720"/>\n' >"$ZENTROVUE_USER_FOLDER/pertool14.xml"
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 burnPerspective=0 horizon=0 showPath=1 showseedkeys=1 \
  objectcolorpath=0 first1=1 burnwhat=0 9>&- || zv_fail "cannot set the preferences"
POSES=$TMP/poses.txt TRACKERS=$TMP/trackers.txt OBJPATH=$TMP/objpath.txt COLOURS=$TMP/colours.txt
ZV_MARKS_PLAY_RANGE="$FIRST $LAST" ZV_MARKS_RATE=24 "$TMP/zvperspmarks" scene "$TMP/marks.zvj" "$POSES" "$TRACKERS" "$OBJPATH" \
  "$COLOURS" 9>&- || zv_fail "cannot write the scene"
zv_program_open -dismiss "marks*" "$TMP/marks.zvj"
"$PANELS" tab 11 9>&- || zv_fail "cannot select the 3-D room"
zv_settle
zv_expect "the pane has its OpenGL context" "$(door 3)" 1
set_door 51200  # no tracker name labels
set_door 9190
set_door 7001   # locked to the camera
set_door 7999   # following the current frame

click_in() {  # CHILD
  local x y w h
  read -r x y w h < <(probe child "#32770" "$TITLE" "$1") || zv_fail "no control $1 in the dialog"
  xdotool mousemove $((x + w / 2)) $((y + h / 2))
  zv_settle "#32770" "$TITLE"
  xdotool click 1
}
open_dialog() {
  probe post Zentrovue "$ANY" Perspect 0x111 "$(zv_cmd IDM_PERSP_PREVIEW_MOVIE)" 0 || zv_fail "cannot send 40131"
  dlg wait "$TITLE" "$ZV_GUI_TIMEOUT" || { shot; zv_fail "no \"$TITLE\" from 40131"; }
  dlg idle "$TITLE"
}
choose() {  # PATH
  click_in "Butt#1334"
  probe filename "Select Preview Output File Name" "$(zv_dos "$1")" "$ZV_GUI_TIMEOUT" || zv_fail "no file picker"
  # A sequence name without a number would bring the note; these end in digits.
  dlg idle "$TITLE"
}
set_check() {  # ID 0|1
  [ "$(dlg ischecked "$TITLE" "$1")" = "$2" ] || click_in "Chekr#$1"
  dlg idle "$TITLE"
  [ "$(dlg ischecked "$TITLE" "$1")" = "$2" ] || zv_fail "check box $1 is not $2"
}
# Start pressed with the mouse; the dialog closes itself when the movie ends.
run_movie() {
  click_in "Butt#1"
  dlg gone "$TITLE" 600 || { shot; zv_fail "the dialog did not close after the movie"; }
  zv_settle
}
probe_video() {  # FILE: width height rate frames of the first video stream
  ffprobe -v error -count_frames -select_streams v:0 \
    -show_entries stream=codec_name,width,height,r_frame_rate,nb_read_frames -of csv=p=0 "$1" 9>&-
}

# ---- a PNG sequence, every viewport item, no anti-aliasing
open_dialog
choose "$TMP/out/pm_0009.png"
set_check 1346 1   # RGB
set_check 1570 0   # no alpha
set_check 1347 0   # no depth
set_check 1335 1   # all viewport items
set_check 2352 0   # no burn-in
dlg select "$TITLE" 1339 None
run_movie
n=$(ls "$TMP/out" | grep -c '^pm_00[0-9][0-9]\.png$' || true)
zv_expect "PNG frames written" "$n" "$FRAMES"
[ -f "$TMP/out/pm_0009.png" ] && [ -f "$TMP/out/pm_0040.png" ] || zv_fail "the frames are not numbered 9..40: $(ls "$TMP/out")"
zv_expect "a PNG frame's stream" "$(probe_video "$TMP/out/pm_0010.png" | cut -d, -f1-3)" "png,1920,1080"
convert "$TMP/out/pm_0010.png" -depth 8 "$TMP/frame.ppm" 9>&- || zv_fail "cannot read frame 10"
cp "$TMP/out/pm_0010.png" "$ROOT/build/prevmovie-frame10.png"
echo -n "movie frame 10: "
/usr/bin/python3 "$REF" pix "$TMP/frame.ppm" 0 0 "$POSES" 10 1920 1080 "$TRACKERS" "$OBJPATH" "$COLOURS" 9>&- ||
  zv_fail "the movie's frame 10 differs from the projected marks"

# ---- the burn-in: frame 10 of a shot numbered from 0, counted from 1, is "{11}"
rm -rf "$TMP/aa" && mkdir -p "$TMP/aa"
open_dialog
choose "$TMP/aa/bi_0009.png"
set_check 2352 1
run_movie
convert "$TMP/aa/bi_0010.png" -depth 8 "$TMP/bi.ppm" 9>&- || zv_fail "cannot read the burnt frame 10"
cp "$TMP/aa/bi_0010.png" "$ROOT/build/prevmovie-burnin.png"
/usr/bin/python3 "$LABELS" burnin "$TMP/bi.ppm" 0 0 1920 1080 "$TMP/strip.bmp" "{11}" 9>&- ||
  zv_fail "frame 10 does not show the burn-in {11}"

# ---- 4 and 16 passes: edge pixels are the means of the jittered passes
for mode in "Low 4" "High 16"; do
  set -- $mode
  rm -rf "$TMP/passes" "$TMP/aa" && mkdir -p "$TMP/passes" "$TMP/aa"
  open_dialog
  choose "$TMP/aa/aa_0009.png"
  set_check 2352 0
  dlg select "$TITLE" 1339 "$1"
  run_movie
  convert "$TMP/aa/aa_0010.png" -depth 8 "$TMP/aa.ppm" 9>&- || zv_fail "cannot read the $1 frame 10"
  cp "$TMP/aa/aa_0010.png" "$ROOT/build/prevmovie-$1.png"
  echo -n "$1: "
  /usr/bin/python3 "$MEANS" mean "$TMP/aa.ppm" "$TMP/passes" "$2" 1920 1080 9>&- ||
    zv_fail "the $1 frame is not the mean of its passes"
done

# ---- motion blur: the passes of "MoBlur Low" follow the camera over the shutter
rm -rf "$TMP/passes" "$TMP/aa" && mkdir -p "$TMP/passes" "$TMP/aa"
open_dialog
choose "$TMP/aa/mb_0009.png"
set_check 2352 0
dlg select "$TITLE" 1339 "MoBlur Low"
angle=$(dlg text "$TITLE" 2353) phase=$(dlg text "$TITLE" 2354)
run_movie
cp "$TMP/aa/mb_0010.png" "$ROOT/build/prevmovie-moblur.png"
/usr/bin/python3 "$MEANS" blur "$TMP/passes" 10 1920 1080 "$angle" "$phase" "$POSES" "$TRACKERS" "$OBJPATH" \
  "$COLOURS" 9>&- || zv_fail "the motion-blur passes do not follow the camera over the shutter"
rm -rf "$TMP/passes"

# ---- the same range as a ProRes movie
open_dialog
dlg select "$TITLE" 1339 None
choose "$TMP/mov/preview.mov"
run_movie
zv_expect "the ProRes movie" "$(probe_video "$TMP/mov/preview.mov")" "prores,1920,1080,24/1,$FRAMES"
echo "ok: ProRes 1920x1080 24 fps $FRAMES frames"

# ---- Cancel while a slow movie renders
open_dialog
choose "$TMP/cancel/c_0009.png"
dlg select "$TITLE" 1339 "MoBlur Max"
click_in "Butt#1"
zv_wait_output "the progress text" "Frame" sh -c "'$DLG' text '$TITLE' 1341 9>&- | cut -c1-5"
click_in "Butt#2"
dlg gone "$TITLE" "$ZV_GUI_TIMEOUT" || { shot; zv_fail "Cancel did not stop the movie"; }
zv_settle
n=$(ls "$TMP/cancel" | grep -c '^c_00[0-9][0-9]\.png$' || true)
[ "$n" -ge 1 ] && [ "$n" -lt "$FRAMES" ] || zv_fail "the cancelled movie left $n of $FRAMES frames"
for f in "$TMP"/cancel/c_*.png; do
  [ "$(probe_video "$f" | cut -d, -f1-3)" = "png,1920,1080" ] || zv_fail "$(basename "$f") is not a whole frame"
done
echo "ok: Cancel stopped the movie after $n of $FRAMES frames, each whole"

# ---- Cancel of a ProRes movie: a valid, shorter movie
open_dialog
choose "$TMP/mov/cancelled.mov"
dlg select "$TITLE" 1339 "MoBlur Max"
click_in "Butt#1"
zv_wait_output "the progress text" "Frame" sh -c "'$DLG' text '$TITLE' 1341 9>&- | cut -c1-5"
click_in "Butt#2"
dlg gone "$TITLE" "$ZV_GUI_TIMEOUT" || { shot; zv_fail "Cancel did not stop the ProRes movie"; }
zv_settle
IFS=, read -r codec w h rate n < <(probe_video "$TMP/mov/cancelled.mov") || zv_fail "ffprobe cannot read the cancelled movie"
[ "$codec,$w,$h,$rate" = "prores,1920,1080,24/1" ] && [ "$n" -ge 1 ] && [ "$n" -lt "$FRAMES" ] ||
  zv_fail "the cancelled movie reads $codec,$w,$h,$rate with $n frames"
echo "ok: the cancelled ProRes movie is valid with $n of $FRAMES frames"

# ---- OpenEXR frames with alpha and depth, through the framebuffer object and
# through the bitmap context that stands in when none can be made: frame 10's
# colour shows the projected marks, its Z channel holds the depth buffer
# (cleared to 1, nearer where something was drawn), its alpha is 0 on the
# cleared background and 1 on what was drawn
stat_of() {  # FILE CHANNEL: "min max" of the channel
  oiiotool "$1" --ch "$2" --printstats 9>&- | awk '/Stats Min:/ { lo = $3 } /Stats Max:/ { hi = $3 } END { print lo, hi }'
}
exr_movie() {  # NAME DOOR
  set_door "$2"
  open_dialog
  dlg select "$TITLE" 1339 None
  choose "$TMP/exr/$1_0009.exr"
  set_check 1346 1   # RGB
  set_check 1335 1   # all viewport items
  set_check 2352 0   # no burn-in
  # Depth before alpha: a tooltip shows under the box last clicked.
  set_check 1347 1   # depth
  set_check 1570 1   # alpha
  run_movie
  local f=$TMP/exr/$1_0010.exr
  [ -f "$f" ] || zv_fail "no $1 frame 10: $(ls "$TMP/exr")"
  zv_expect "$1 channels" "$(exrheader "$f" 9>&- | sed -n 's/^    \([A-Z]\), .*/\1/p' | tr -d '\n')" "ABGRZ"
  oiiotool "$f" --ch R,G,B -d uint8 -o "$TMP/exr.ppm" 9>&- || zv_fail "cannot read the $1 frame 10"
  convert "$TMP/exr.ppm" "$ROOT/build/prevmovie-exr-$1.png" 9>&- || true
  echo -n "$1 frame 10: "
  /usr/bin/python3 "$REF" pix "$TMP/exr.ppm" 0 0 "$POSES" 10 1920 1080 "$TRACKERS" "$OBJPATH" "$COLOURS" 9>&- ||
    zv_fail "the $1 frame 10 differs from the projected marks"
  read -r zlo zhi <<<"$(stat_of "$f" Z)"
  read -r alo ahi <<<"$(stat_of "$f" A)"
  echo "$1 frame 10: depth $zlo .. $zhi, alpha $alo .. $ahi"
  awk -v lo="$zlo" -v hi="$zhi" 'BEGIN { exit !(lo > 0 && lo < 0.999 && hi == 1) }' ||
    zv_fail "the $1 depth runs $zlo .. $zhi"
  awk -v lo="$alo" -v hi="$ahi" 'BEGIN { exit !(lo == 0 && hi == 1) }' || zv_fail "the $1 alpha runs $alo .. $ahi"
}
mkdir -p "$TMP/exr"
exr_movie fb 9210
exr_movie bm 9211
grep -q "rendering into an off-screen bitmap" "$ZENTROVUE_USER_FOLDER/Zentrovue_error_log.txt" ||
  zv_fail "the second movie did not render into a bitmap"

zv_gui_close_unsaved

# ---- a stereo pair shown over/under: both eyes in one frame twice as tall
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" perStereoMode=1024 9>&- || zv_fail "cannot set the stereo mode"
ZV_MARKS_PLAY_RANGE="10 11" "$TMP/zvperspmarks" scene "$TMP/pair.zvj" "$POSES" "$TMP/trackers2.txt" "$OBJPATH" \
  "$COLOURS" "$TMP/extras.txt" "$TMP/stereo.txt" 9>&- || zv_fail "cannot write the stereo scene"
zv_program_open -dismiss "pair*" "$TMP/pair.zvj"
"$PANELS" tab 11 9>&- || zv_fail "cannot select the 3-D room"
zv_settle
zv_expect "the pane has its OpenGL context" "$(door 3)" 1
set_door 9190
set_door 7001
set_door 7999
set_door 9151   # stereo on
mkdir -p "$TMP/pair"
open_dialog
choose "$TMP/pair/st_0010.png"
# A new run of the program: every check box starts off.
set_check 1346 1
set_check 1335 1
set_check 2352 0
run_movie
zv_expect "the over/under frame" "$(probe_video "$TMP/pair/st_0010.png" | cut -d, -f1-3)" "png,1920,2160"
cp "$TMP/pair/st_0010.png" "$ROOT/build/prevmovie-overunder.png"
convert "$TMP/pair/st_0010.png" -crop 1920x1080+0+0 +repage "$TMP/top.png" 9>&- &&
  convert "$TMP/pair/st_0010.png" -crop 1920x1080+0+1080 +repage "$TMP/bottom.png" 9>&- || zv_fail "cannot cut the halves"
differ=$(compare -metric AE "$TMP/top.png" "$TMP/bottom.png" null: 2>&1 9>&- || true)
[ "${differ%% *}" -gt 1000 ] 2>/dev/null || zv_fail "the two eyes' halves differ in only $differ pixels"
echo "ok: stereo over/under 1920x2160, the eyes' halves differ in $differ pixels"
zv_gui_close_unsaved
echo "prevmovie: all checks passed"
