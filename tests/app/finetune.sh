#!/usr/bin/env bash
# The Fine-Tune Trackers panel, the progress dialog of its job and the
# Finalize Trackers dialog in the program under its own Xvfb and Wine prefix,
# on a generated scene: File > New on a 120-frame 640 x 360 noise PNG sequence,
# 1000 automatic trackers keyed on every frame, the first selected, added by a
# native helper (tests/app/zvfinetune.cpp), with wide search sizes on a
# Lanczos3 x 8 shot so that a run lasts many screenshots even on a fast idle
# machine (with 100 trackers one ended between two checks).
#   Menu command 40308 opens the panel and closes it again; the summary
#   panel's "Settings" opens it too. A real click on
#   "Run" shows "Fine-Tuning in Progress"; its bar fills in colour 262 over
#   colour 261 and grows; a real click on Cancel ends the run and the saved
#   scene equals the scene before it. With "Selected Trackers" (only A00 is
#   selected) and "Make golden" a run ends at once, the dialog closes and
#   only A00 changed: keyed every 8 frames, detached from its blip.
#   The tracker panel's "Fin." opens Finalize Trackers with "1 affected trackers"; a previewed
#   drag of Filter Frames, then Cancel, leaves the scene; with Live Update off
#   OK applies anyway, stores the dragged value in the camera and locks that
#   tracker only.
# Screenshots are kept in build/finetune-*.png. Leaves no process behind.
#   tests/app/finetune.sh     (ZV_FINETUNE_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-finetune
PANELS=$BUILD/tests/app/zvpanels.exe
zv_gui_need finetune "$PROGRAM" "$PROBE" "$DLG" "$PANELS" "$ENGINE/engine/libzvengine.so" xdotool convert import python3
zv_gui_begin finetune "$PREFIX" "${ZV_FINETUNE_DISPLAYS:-:311 :312 :313 :314}"
export ZENTROVUE_USER_FOLDER=$TMP/user
# Frames and trackers enough that a run lasts well past the checks made while it runs.
W=640 H=360 FRAMES=120 TRACKERS=1000
PANEL="Fine-Tune Trackers" PROGRESS="Fine-Tuning in Progress" FINALIZE="Finalize Trackers"

probe() { "$PROBE" "$@" 9>&-; }
dlg() { "$DLG" "$@" 9>&-; }
helper() { "$TMP/zvfinetune" "$@" 9>&-; }
shot_failed() {
  set +e  # what is kept is best effort: the message below must come
  import -window root "$TMP/failed.png" 2>/dev/null && cp "$TMP/failed.png" "$ROOT/build/finetune-failed.png"
  zv_fail "$* (screen kept in build/finetune-failed.png)"
}
screen() { import -window root "$TMP/shot.png" 9>&- && convert "$TMP/shot.png" -depth 8 "$TMP/shot.ppm" 9>&-; }
keep() {  # NAME X Y W H: a crop of the last screenshot
  convert "$TMP/shot.png" -crop "${4}x$5+$2+$3" "$ROOT/build/finetune-$1.png" 9>&-
}
# The colours of one screen row from X0 to X1 (inclusive), one RRGGBB a line.
row() {  # Y X0 X1
  python3 - "$TMP/shot.ppm" "$1" "$2" "$3" <<'EOF'
import sys
data = open(sys.argv[1], "rb").read()
parts, pos = [], 0
while len(parts) < 4:
    while data[pos:pos + 1].isspace(): pos += 1
    start = pos
    while not data[pos:pos + 1].isspace(): pos += 1
    parts.append(data[start:pos])
w = int(parts[1]); pix = data[pos + 1:]
y, x0, x1 = map(int, sys.argv[2:])
for x in range(x0, x1 + 1):
    o = (y * w + x) * 3
    print(pix[o:o + 3].hex().upper())
EOF
}
click() {  # CLASS TITLE CHILD: a real click on the middle of a control
  local x y w h
  read -r x y w h < <(probe child "$1" "$2" "$3") || zv_fail "no $3 in \"$2\""
  xdotool mousemove $((x + w / 2)) $((y + h / 2))
  xdotool click 1
}
DUMP=
save_dump() {
  zv_command IDM_FILE_SAVE
  zv_settle
  DUMP=$(helper dump "$TMP/ft.zvj") || zv_fail "cannot read the saved scene"
}

zv_engine_tool zvprefs
zv_engine_tool zvfinetune
mkdir -p "$ZENTROVUE_USER_FOLDER" "$TMP/plates"
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 only1CamPer=0 9>&- || zv_fail "cannot turn auto-save off"
for ((f = 1; f <= FRAMES; f++)); do
  convert -seed 7 -size ${W}x$H xc:gray50 +noise Random -blur 0x1 -colorspace gray -depth 8 \
    "PNG24:$TMP/plates/noise.$(printf %04d $f).png" 9>&- || zv_fail "cannot make frame $f"
done
C261=$(helper colour 261) C262=$(helper colour 262)
[ "$C261" != "$C262" ] || zv_fail "the progress colours are equal ($C261)"

zv_program_open "*"
zv_new_scene_on "$TMP/plates/noise.0001.png" $FRAMES "$TMP/base.zvj"
zv_gui_close_program
helper add "$TMP/base.zvj" "$TMP/ft.zvj" $TRACKERS 1 || zv_fail "cannot add the trackers"
BEFORE=$(helper dump "$TMP/ft.zvj")
grep -q "^A00 done 0 blip 0 keys $FRAMES " <<<"$BEFORE" || zv_fail "the helper's scene: $BEFORE"

zv_program_open "ft*" "$TMP/ft.zvj"
save_dump
[ "$DUMP" = "$BEFORE" ] || zv_fail "saving changed the scene: $DUMP"

# ---- the panel: 40308 opens it, 40308 closes it, and opens it again
zv_command IDM_LAUNCH_FINETUNE
dlg wait "$PANEL" "$ZV_GUI_TIMEOUT" || shot_failed "no panel after 40308"
zv_command IDM_LAUNCH_FINETUNE
dlg gone "$PANEL" "$ZV_GUI_TIMEOUT" || shot_failed "40308 left the panel open"
echo "ok: 40308 toggles the panel"
zv_command IDM_LAUNCH_FINETUNE
dlg wait "$PANEL" "$ZV_GUI_TIMEOUT" || shot_failed "no panel after 40308"
zv_settle
zv_expect_text "the panel shows the shot's HiRez item" "$PANEL" 1022 "Lanczos3 x 8"
zv_expect_text -checked "the panel targets all auto-trackers" "$PANEL" 1820 1
read -r PX PY PW PH < <(dlg rect "$PANEL") || zv_fail "no panel rectangle"
screen
keep panel "$PX" "$PY" "$PW" "$PH"

# ---- Run, the bar fills in 262 over 261 and grows, Cancel restores the scene
click "#32770" "$PANEL" "Butt#1817"
dlg wait "$PROGRESS" "$ZV_GUI_TIMEOUT" || shot_failed "no progress dialog after Run"
read -r BX BY BW BH < <(probe child "#32770" "$PROGRESS" "msctls_progress32#1819") || zv_fail "no progress bar"
MID=$((BY + BH / 2)) L=$((BX + 2)) R=$((BX + BW - 3))
FILLED=0
filled() {  # the bar's filled pixels on its middle row, when the rest shows 261
  screen
  local counts
  counts=$(row "$MID" "$L" "$R" | sort | uniq -c)
  FILLED=$(awk -v c="$C262" '$2 == c { print $1 }' <<<"$counts")
  FILLED=${FILLED:-0}
  local back
  back=$(awk -v c="$C261" '$2 == c { print $1 }' <<<"$counts")
  [ "${back:-0}" -gt 0 ] && [ $((FILLED + ${back:-0})) -eq $((R - L + 1)) ]
}
moved() { filled && [ "$FILLED" -gt "$1" ]; }
zv_wait_until "$ZV_GUI_TIMEOUT" "the bar to fill in #$C262 over #$C261" moved 0 || shot_failed "the bar did not move"
FIRST=$FILLED
read -r GX GY GW GH < <(dlg rect "$PROGRESS")
keep progress-1 "$GX" "$GY" "$GW" "$GH"
echo "ok: the bar shows $FIRST of $((R - L + 1)) pixels in #$C262, the rest #$C261"
zv_wait_until "$ZV_GUI_TIMEOUT" "the bar to grow past $FIRST pixels" moved "$FIRST" || shot_failed "the bar did not grow"
keep progress-2 "$GX" "$GY" "$GW" "$GH"
echo "ok: the bar grew to $FILLED pixels"
click "#32770" "$PROGRESS" "Button#2"
dlg gone "$PROGRESS" "$ZV_GUI_TIMEOUT" || shot_failed "Cancel left the progress dialog open"
zv_settle
save_dump
[ "$DUMP" = "$BEFORE" ] || zv_fail "the cancelled run changed the scene: $(diff <(echo "$BEFORE") <(echo "$DUMP") | head -5)"
echo "ok: Cancel mid-run left the scene as it was"

# ---- Finalize Trackers from the tracker panel's "Fin." (the fine-tune panel closed: it lies over it)
zv_command IDM_LAUNCH_FINETUNE
dlg gone "$PANEL" "$ZV_GUI_TIMEOUT" || shot_failed "40308 left the panel open"
"$PANELS" tab 3 9>&- || zv_fail "cannot select the Trackers room"
zv_poll "$ZV_GUI_TIMEOUT" zv_quiet probe child Zentrovue "*" "Butt#1223" || shot_failed "no Fin. button"
zv_settle
click Zentrovue "*" "Butt#1223"
dlg wait "$FINALIZE" "$ZV_GUI_TIMEOUT" || shot_failed "no Finalize Trackers dialog after Fin."
zv_expect_text "the count of the selection" "$FINALIZE" 1312 "1 affected trackers"
zv_expect_text -checked "Live Update starts off" "$FINALIZE" 1317 0
read -r FX FY FW FH < <(dlg rect "$FINALIZE")
screen
keep finalize "$FX" "$FY" "$FW" "$FH"
drag_filter() {  # a real drag of the Filter Frames spinner to the right
  local x y w h s
  read -r x y w h < <(probe child "#32770" "$FINALIZE" "Spinner#1307") || zv_fail "no Filter Frames spinner"
  xdotool mousemove $((x + w / 2)) $((y + h / 2))
  dlg idle "$FINALIZE"
  xdotool mousedown 1
  for s in 4 8 12 16 20 24; do xdotool mousemove $((x + w / 2 + s)) $((y + h / 2)); done
  dlg idle "$FINALIZE"
  xdotool mouseup 1
  dlg idle "$FINALIZE"
}
# Live Update on: the drag previews on A00; Cancel rolls it all back.
click "#32770" "$FINALIZE" "Chekr#1317"
dlg idle "$FINALIZE"
drag_filter
click "#32770" "$FINALIZE" "Button#2"
dlg gone "$FINALIZE" "$ZV_GUI_TIMEOUT" || shot_failed "Cancel left the dialog open"
save_dump
[ "$DUMP" = "$BEFORE" ] || zv_fail "Cancel after the preview changed the scene: $(diff <(echo "$BEFORE") <(echo "$DUMP") | head -5)"
echo "ok: the previewed drag, then Cancel, left the tracker and the camera's settings as they were"
# Live Update off: OK applies anyway, with the dragged value.
click Zentrovue "*" "Butt#1223"
dlg wait "$FINALIZE" "$ZV_GUI_TIMEOUT" || shot_failed "no Finalize Trackers dialog"
zv_expect_text -checked "Live Update as last applied" "$FINALIZE" 1317 1
click "#32770" "$FINALIZE" "Chekr#1317"
dlg idle "$FINALIZE"
drag_filter
# The last of the real moves may still be on its way: the value once it holds.
zv_poll "$ZV_GUI_TIMEOUT" zv_steady dlg text "$FINALIZE" 1307 || zv_fail "no steady Filter Frames after the drag"
SHOWN=$ZV_OUT
click "#32770" "$FINALIZE" "Button#1"
dlg gone "$FINALIZE" "$ZV_GUI_TIMEOUT" || shot_failed "OK left the dialog open"
save_dump
grep -qx "finalize $SHOWN 4 4 1.0000" <<<"$DUMP" && [ "$SHOWN" != 7 ] ||
  zv_fail "OK did not store the dragged Filter Frames $SHOWN: $(grep '^finalize' <<<"$DUMP")"
[ "$(grep -v '^finalize\|^A00' <<<"$DUMP")" = "$(grep -v '^finalize\|^A00' <<<"$BEFORE")" ] || zv_fail "OK changed unselected trackers"
grep -q "^A00 done 1 " <<<"$DUMP" || zv_fail "OK left A00 unlocked"
echo "ok: OK stored Filter Frames $SHOWN (was 7) and locked A00 only"
AFTER=$DUMP

# ---- "Selected Trackers" (only A00 is): the job ends at once, the dialog closes
zv_command IDM_LAUNCH_FINETUNE
dlg wait "$PANEL" "$ZV_GUI_TIMEOUT" || shot_failed "no panel after 40308"
zv_settle
click "#32770" "$PANEL" "Chekr#1821"
zv_settle
zv_expect_text -checked "the target is the selection" "$PANEL" 1821 1
click "#32770" "$PANEL" "Chekr#1822"
zv_settle
zv_expect_text -checked "Make golden is ticked" "$PANEL" 1822 1
click "#32770" "$PANEL" "Butt#1817"
zv_settle
dlg gone "$PROGRESS" "$ZV_GUI_TIMEOUT" || shot_failed "the short run left the progress dialog open"
save_dump
# Keys every 8 frames and on the last: frames 0, 8, ... and FRAMES - 1.
grep -q "^A00 done 1 blip -1 keys $(( (FRAMES + 6) / 8 + 1 )) " <<<"$DUMP" || zv_fail "the run over the selection: $(grep '^A00' <<<"$DUMP")"
[ "$(grep -v '^A00' <<<"$DUMP")" = "$(grep -v '^A00' <<<"$AFTER")" ] || zv_fail "the run changed unselected trackers"
echo "ok: a run over the one selected tracker closed its dialog and fine-tuned only A00 (keys every 8 frames, golden)"
click "#32770" "$PANEL" "Chekr#1820"
zv_settle

# ---- the summary panel's "Settings" opens the panel too
zv_command IDM_LAUNCH_FINETUNE
dlg gone "$PANEL" "$ZV_GUI_TIMEOUT" || shot_failed "40308 left the panel open"
"$PANELS" tab 0 9>&- || zv_fail "cannot select the Summary room"
zv_poll "$ZV_GUI_TIMEOUT" zv_quiet probe child Zentrovue "*" "Butt#1827" || shot_failed "no Settings button"
zv_settle
click Zentrovue "*" "Butt#1827"
dlg wait "$PANEL" "$ZV_GUI_TIMEOUT" || shot_failed "no panel after the summary's Settings"
echo "ok: the summary's Settings opens the panel"

zv_gui_close_program
echo "finetune: all checks passed"
