#!/usr/bin/env bash
# User-interface test of the main menu's tool commands, each taken from its
# menu with the keyboard (drop-down letter, arrows, Return) under its own Xvfb
# and Wine prefix, on a small solved shot (24 frames of 640 x 360; a generated
# solve of 40 trackers, a moving object, a ground-plane mesh; an AprilTag
# tag36h11 #7 on frame 0):
#   AprilTags Detector keys "Tag7" and its corners where the tag lies;
#   Expand to Fit puts a zoomed camera view back to its fitted framing;
#   Flush Shot Cache shows a frame file changed on disk, which a redraw does not;
#   Cross Link by Name links the five named pairs and warns about the rest;
#   Drop onto mesh gives the ground trackers seeds on their points;
#   Find erratic trackers reports what it finds and selects just those;
#   Add Render Camera adds a render camera on the solved path;
#   on a grid of dots with its lens-grid trackers, Lens Master Calibration
#   writes a lens preset and Rectify Lens Grid writes the two maps;
#   Start Batch Processing starts a second Zentrovue with -b, which processes
#   the queued job and ends after Stop and Close.
# Every scene change is read back from the saved scene. Keeps its screenshots
# in ZV_MENUTOOLS_SHOTS when set. Leaves no process behind.
#   tests/app/menutools.sh   (ZV_MENUTOOLS_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-menutools
zv_gui_need menutools "$PROGRAM" "$PROBE" "$DLG" "$ENGINE/engine/libzvengine.so" xdotool convert import
zv_gui_begin menutools "$PREFIX" "${ZV_MENUTOOLS_DISPLAYS:-:761 :762 :763 :764}"
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_MENU_DUMP=$TMP/menu.txt
# The camera view answers its geometry (the test doors).
export ZENTROVUE_TEST_DOORS=1
# File > Start Batch Processing starts the program the way the run script does.
export ZENTROVUE_LAUNCHER=$PROGRAM
DOS_TMP="Z:${TMP//\//\\}"
BATCH_TITLE="Zentrovue Batch Handling"

# A failure shows the error log and the last script's output first.
zv_gui_on_exit() {
  [ -z "${ZV_MENUTOOLS_KEEP:-}" ] || cp -r "$TMP/user" "$ZV_MENUTOOLS_KEEP/" 2>/dev/null || true
}
fail() {
  set +e
  for f in "$TMP/user/Zentrovue_error_log.txt" "$TMP/user/script_output.txt"; do
    [ -f "$f" ] && { echo "== $f" >&2; tail -20 "$f" >&2; }
  done
  [ -f "$TMP/program.log" ] && cat "$TMP/program.log" >&2
  zv_crash_report
  [ -f "$TMP/shot.png" ] && cp "$TMP/shot.png" "$ROOT/build/menutools-shot.png"
  echo "menutools: $* (last screenshot kept in build/menutools-shot.png)" >&2
  exit 1
}
probe() { "$PROBE" "$@" 9>&-; }
dlg() { "$DLG" "$@" 9>&-; }
keep() {  # NAME: the screenshot kept as NAME.png
  zv_settle
  import -window root "$TMP/shot.png"
  [ -z "${ZV_MENUTOOLS_SHOTS:-}" ] || cp "$TMP/shot.png" "$ZV_MENUTOOLS_SHOTS/$1.png"
}
read_menu() {
  rm -f "$ZENTROVUE_MENU_DUMP"
  probe initmenu Zentrovue "*" || fail "cannot reach the main window"
  zv_wait_file "$ZENTROVUE_MENU_DUMP" "the menu bar to be dumped"
}
# Takes the command's item from the main menu with the keyboard: the
# drop-down opened by its letter, Down to the item (Right into a submenu),
# Return; the program must have run that command (with -script: the tool
# script it posts, a command of the tool-script range).
pick() {  # [-script] NAME
  local id keys script=
  [ "$1" = -script ] && { script=1; shift; }
  id=$(zv_cmd "$1")
  read_menu
  keys=$(python3 - "$ZENTROVUE_MENU_DUMP" "$id" <<'PY'
import re, sys
items = []
for line in open(sys.argv[1], encoding="latin-1"):
    d, p, kind, ident, flags, *text = line.rstrip("\n").split(" ", 5)
    items.append((int(d), kind, int(ident), flags, " ".join(text)))
want = int(sys.argv[2])
at = next(i for i, it in enumerate(items) if it[1] == "item" and it[2] == want)
# The chain of parents: the nearest earlier item one level up, each time.
chain = [at]
while items[chain[-1]][0] > 0:
    d = items[chain[-1]][0]
    chain.append(next(i for i in range(chain[-1] - 1, -1, -1) if items[i][0] == d - 1))
chain.reverse()
top = items[chain[0]][4]
keys = [re.search(r"&(.)", top).group(1).lower()]
for level, i in enumerate(chain[1:]):
    d = items[i][0]
    parent = chain[level]
    k = 0
    for j in range(parent + 1, i):
        if items[j][0] == d and items[j][1] != "sep":
            k += 1
    if level > 0:
        keys.append("Right")
    keys += ["Down"] * k
keys.append("Return")
print(" ".join(keys))
PY
) || fail "no menu item for $1"
  set -- $keys
  probe openmenu Zentrovue "*" "$1" >/dev/null || fail "the menu with letter $1 did not open"
  shift
  zv_menu_keys "$@"
  local got
  got=$(probe lastcommand Zentrovue "*") || true
  if [ -n "$script" ]; then
    [ "${got:-0}" -ge "$(zv_cmd IDM_TOOL_SCRIPT_FIRST)" ] && [ "$got" -lt "$(zv_cmd IDM_PRIMITIVE_FIRST)" ] ||
      fail "the menu keys $keys ran command $got, not the tool script of $1"
  else
    [ "$got" = "$id" ] || fail "the menu keys $keys ran command $got, not $id"
  fi
}
save() {  # the scene saved, and its rows printed into $TMP/rows.txt
  local stamp
  stamp=$(zv_stamp "$SCENE")
  zv_wait_tick "$SCENE"
  zv_command IDM_FILE_SAVE
  zv_wait_changed "$SCENE" "$stamp" "the saved scene"
  "$TMP/zvmenutools" rows "$SCENE" >"$TMP/rows.txt" 9>&- || fail "cannot read the saved scene"
}
row() { grep -E "$1" "$TMP/rows.txt"; }  # PATTERN
# Answers the next box titled TITLE with ANSWER and prints its text.
box() {  # TITLE ANSWER
  dlg box "$1" "$ZV_GUI_TIMEOUT" "$2" || fail "no box titled \"$1\""
}

# ---- the shot, the batch job and the preferences
zv_engine_tool zvmenutools
zv_engine_tool zvbatchjob
zv_engine_tool zvprefs
g++ -std=c++20 "$ROOT/tests/app/zvtagimage.cpp" -lapriltag -o "$TMP/zvtagimage" 9>&- || fail "cannot build zvtagimage"
mkdir -p "$TMP/user" "$TMP/plates" "$TMP/in" "$TMP/out" "$TMP/src" "$TMP/frames" "$TMP/grid"
"$TMP/zvbatchjob" "$TMP/user" "$TMP/in" "$TMP/out" "$TMP/src" "$TMP/frames/r.0001.png" job 9>&- ||
  fail "cannot write the batch job"
"$TMP/zvprefs" "$TMP/user" autosaveEnable=0 9>&- || fail "cannot turn auto-save off"
for ((f = 0; f < 24; f++)); do
  convert -size 640x360 xc:'#707070' -fill '#a0a0a0' -draw "rectangle $((300 + 4 * f)),250 $((400 + 4 * f)),330" \
    "$TMP/plates/shot.$(printf %04d $f).png" 9>&- || fail "cannot draw frame $f"
done
# The tag's picture (80 pixels, its white border 8) at 120,120 on a white patch:
# its centre at pixel 159.5, its black square's corners at 127.5 and 191.5.
"$TMP/zvtagimage" 7 8 "$TMP/tag.pgm" >/dev/null 9>&- || fail "cannot draw the tag"
convert "$TMP/plates/shot.0000.png" -fill white -draw "rectangle 100,100 219,219" "$TMP/tag.pgm" -geometry +120+120 \
  -composite "$TMP/plates/shot.0000.png" 9>&- || fail "cannot put the tag on frame 0"

zv_program_open "*"
zv_new_scene_on "$TMP/plates/shot.0000.png" 24 "$TMP/base.zvj"
SCENE=$TMP/solved.zvj
"$TMP/zvmenutools" make "$TMP/base.zvj" "$SCENE" >/dev/null 9>&- || fail "cannot make the solved shot"
zv_command IDM_FILE_OPEN
zv_filename_answering "Select Scene or Image File" "$DOS_TMP\\solved.zvj"
probe find Zentrovue "solved*" "$ZV_GUI_TIMEOUT" >/dev/null || fail "the solved shot did not open"
zv_settle
keep opened

# ---- AprilTags Detector: the tag's centre and corners keyed at frame 0
pick -script IDM_TRACK_APRILTAG
if said=$(dlg box Zentrovue 10 ok 2>/dev/null); then fail "AprilTags Detector said \"$said\""; fi
save
tag_at() {  # NAME U V: the tracker is keyed at frame 0 within 0.005 of (U, V)
  local got
  got=$(row "^tracker $1 obj=Camera01 " | sed 's/.*key0=//') || fail "no tracker $1"
  python3 -c "import sys; u, v = map(float, '$got'.split(',')); sys.exit(abs(u - $2) > 0.005 or abs(v - $3) > 0.005)" ||
    fail "$1 is at $got, wanted $2,$3"
}
tag_at Tag7 -0.5 -0.11111
for corner in 1 2 3 4; do
  row "^tracker Tag7c$corner obj=Camera01 " >/dev/null || fail "no corner tracker Tag7c$corner"
done
corners=$(row "^tracker Tag7c" | sed 's/.*key0=//' | sort | tr '\n' ' ')
python3 - "$corners" <<'PY' || fail "the corner trackers are at $corners"
import sys
pts = [tuple(map(float, p.split(","))) for p in sys.argv[1].split()]
want = [(u, v) for u in (-0.6, -0.4) for v in (128 * 2 / 360 - 1, 192 * 2 / 360 - 1)]
assert len(pts) == 4 and all(any(abs(a - c) < 0.005 and abs(b - d) < 0.005 for (a, b) in pts) for (c, d) in want), (pts, want)
PY
keep apriltags
echo "ok: AprilTags Detector keyed Tag7 and its four corners on the tag"

# ---- Expand to Fit: a zoomed camera view fits its image again
fitted=$(probe camgeom Zentrovue "*" CamVu) || fail "no camera view geometry"
cam=$(probe child Zentrovue "*" CamVu) || fail "no camera view"
read -r CX CY CW CH <<<"$cam"
CR=$((CX + CW)) CB=$((CY + CH))
# The wheel goes to the window with the focus: a middle click gives it to the view.
xdotool mousemove $(((CX + CR) / 2)) $(((CY + CB) / 2)) 9>&-
zv_settle
xdotool click 2 9>&-
zv_settle
for notch in 1 2 3; do
  xdotool click 4 9>&-
  zv_settle
done
zoomed=$(probe camgeom Zentrovue "*" CamVu)
[ "$zoomed" != "$fitted" ] || fail "the wheel did not zoom the camera view"
keep zoomed
pick IDM_VIEW_EXPAND
now=$(probe camgeom Zentrovue "*" CamVu)
# The fitted scale again, the image within a pixel of where it was fitted.
python3 - "$now" "$fitted" <<'PY' || fail "Expand to Fit left the view at $now (fitted: $fitted, zoomed: $zoomed)"
import sys
now, fit = (list(map(float, a.split())) for a in sys.argv[1:])
assert abs(now[2] / fit[2] - 1) < 1e-9 and abs(now[3] / fit[3] - 1) < 1e-9 and now[4:] == fit[4:]
assert abs(now[0] - fit[0]) < 1 and abs(now[1] - fit[1]) < 1
PY
keep expanded
echo "ok: Expand to Fit: $zoomed back to $now"

# ---- Flush Shot Cache: frame 0 changed on disk shows only after the flush
# A pixel of the sky in the camera view, clear of trackers, mesh and toolbars;
# the pointer out of the way (no tooltip over it).
SKYX=$((CX + CW * 92 / 100)) SKYY=$((CY + CH * 12 / 100))
xdotool mousemove "$((CX + CW / 2))" "$((CB + 40))" 9>&-
sky() {  # the colour of that pixel
  zv_settle
  import -window root "$TMP/shot.png"
  convert "$TMP/shot.png" -format "%[hex:p{$SKYX,$SKYY}]" info: | cut -c1-6 | tr a-f A-F
}
before=$(sky)
convert -size 640x360 xc:'#e02020' "$TMP/plates/shot.0000.png" 9>&- || fail "cannot change frame 0"
probe repaint Zentrovue "*" CamVu 1 >/dev/null 2>&1 || true
[ "$(sky)" = "$before" ] || fail "the changed file showed before the flush"
pick IDM_SHOT_FLUSH
red() { local c; c=$(sky); [ $((16#${c:0:2})) -ge 192 ] && [ $((16#${c:2:2})) -le 96 ]; }
zv_wait_until "$ZV_GUI_TIMEOUT" "frame 0 to be read again" red
keep flushed
echo "ok: Flush Shot Cache read frame 0 again (the sky went from $before to $(sky))"

# ---- Cross Link by Name: the five named pairs, a warning for the rest
zv_command IDM_EDIT_SELECTALL
pick IDM_TRACK_XLINK
said=$(box Zentrovue ok)
[ "$said" = "Selected trackers had no match and were not cross-linked" ] || fail "Cross Link said \"$said\""
save
for n in 01 02 03 04 05; do
  row "^tracker P$n obj=Camera01 link=P$n " >/dev/null || fail "P$n is not linked: $(row "^tracker P$n obj=Camera01")"
done
[ "$(row '^tracker P(0[6-9]|[1-4][0-9]) obj=Camera01 link=-' | wc -l)" = 35 ] || fail "trackers without a partner were linked"
echo "ok: Cross Link by Name linked P01 to P05 and warned about the 35 others"

# ---- Drop onto mesh: seeds of the ground trackers on their points
zv_command IDM_EDIT_SELECTALL
pick IDM_TRACK_DROPONTO
save
dropped=$(row '^ground trackers on their points:' | sed 's/.*: //')
visible=$(row '^tracker P([0-2][0-9]|30) obj=Camera01 .*key0=-?[0-9]' | wc -l)
[ "$dropped" = "$visible" ] && [ "$dropped" -gt 10 ] ||
  fail "$dropped ground trackers were dropped onto their points, $visible are tracked at frame 0"
keep dropped
echo "ok: Drop onto mesh put the $dropped ground trackers tracked at frame 0 on their points"

# ---- Find erratic trackers: the report, and what it reports selected
zv_command IDM_EDIT_CLEARSEL
pick -script IDM_TRACK_FINDERRA
said=$(box Zentrovue ok)
printf "%s\n" "$said" | sed -n 1,2p
bad=$(echo "$said" | sed -n 's/^\([0-9]*\) bad trackers out of 45.*/\1/p')
[ -n "$bad" ] || fail "Find erratic trackers said \"$said\""
save
selected=$(row '^tracker .* obj=Camera01 .* sel=1 ' | sed 's/^tracker \([^ ]*\).*/\1/' | tr '\n' ' ')
[ "$(echo $selected | wc -w)" = "$bad" ] || fail "$bad erratic trackers reported, selected: $selected"
[ "$bad" -ge 1 ] || fail "Find erratic trackers found nothing: \"$said\""
keep erratic
echo "ok: Find erratic trackers selected $selected"

# ---- Add Render Camera: a render camera on the solved path
pick -script IDM_SHOT_ADDRENDER
zv_settle
save
row '^object RenderCamera01 camera=1 render=1 shot=empty_shot_640_360_' >/dev/null ||
  fail "no render camera: $(row '^object')"
worst=$(row '^render-path RenderCamera01 24 frames' | sed 's/.*difference //') || fail "no render camera path"
python3 -c "import sys; sys.exit(float('$worst') > 1e-4)" || fail "the render camera is $worst off the solved path"
keep rendercam
echo "ok: Add Render Camera follows the solved camera over 24 frames (largest difference $worst)"

# ---- Lens Master Calibration and Rectify Lens Grid on a grid of dots
zv_dot_grid "$TMP/grid/grid.0001.png"
zv_new_scene_on "$TMP/grid/grid.0001.png" 1
zv_command IDM_SHOT_GRIDTRACK
box "Create Lens Grid Trackers" no >/dev/null
zv_settle
pick -script IDM_SHOT_LENSMASTER
said=$(box Zentrovue ok)
echo "$said"
preset=$(echo "$said" | sed -n 's/^Lens preset written to //p')
case "$said" in "Lens Master Calibration of Camera01 over 144 grid trackers:"*) ;; *) fail "Lens Master said \"$said\"" ;; esac
[ -s "$preset" ] && grep -q "<creator>Zentrovue Lens Master Calibration Tool</creator>" "$preset" ||
  fail "no lens preset at \"$preset\""
after=$(echo "$said" | sed -n 's/^error .* before, \([0-9.]*\) after$/\1/p')
python3 -c "import sys; sys.exit(float('$after') > 0.01)" || fail "the calibration left an error of $after"
keep lensmaster
echo "ok: Lens Master Calibration wrote $preset"
pick -script IDM_SHOT_RECTIFYGRID
said=$(box Zentrovue ok)
printf "%s\n" "$said" | sed -n 1p
case "$said" in "Rectify Lens Grid wrote "*) ;; *) fail "Rectify Lens Grid said \"$said\"" ;; esac
for map in Undistort Redistort; do
  [ -s "$TMP/grid/grid.0001-$map.exr" ] || fail "no $map map beside the image"
done
echo "ok: Rectify Lens Grid wrote grid.0001-Undistort.exr and grid.0001-Redistort.exr"

# ---- Start Batch Processing: a second instance processes the queued job
pick IDM_FILE_BATCH
dlg wait "$BATCH_TITLE" "$ZV_GUI_TIMEOUT" || fail "no batch processor came up"
zv_wait_until "$ZV_GUI_TIMEOUT" "the job to be processed" sh -c "'$DLG' items '$BATCH_TITLE' 1182 9>&- | grep -qF 'Finished processing job.zvj'"
[ -f "$TMP/out/job.zvj" ] || fail "the batch processor wrote no result scene"
batch_pid=$(sed -n 's/.*Started the batch processor, process \([0-9]*\).*/\1/p' "$TMP/user/Zentrovue_error_log.txt" | tail -1)
[ -n "$batch_pid" ] || fail "the program did not log the batch processor's process"
keep batch
dlg press "$BATCH_TITLE" 1247
zv_wait_until "$ZV_GUI_TIMEOUT" "scanning to stop" sh -c "'$DLG' items '$BATCH_TITLE' 1182 9>&- | grep -qF 'Stopped scanning.'"
dlg press "$BATCH_TITLE" 1280
zv_wait_gone "$batch_pid" "the batch processor to end"
kill -0 "$PROGRAM_PID" 2>/dev/null || fail "the program ended with the batch processor"
echo "ok: Start Batch Processing: process $batch_pid processed job.zvj and ended"

zv_gui_close_unsaved
echo "menutools: ok"
