#!/usr/bin/env bash
# Start-page test under its own Xvfb and Wine prefix: the program started
# without a file shows the start page; at a client size of 1600 x 900 the
# buttons and fifteen recent entries stand at their rectangles (their fills,
# normal and hovered, blend over the picture as expected); a recent file deleted
# before the start is drawn in red; Enter hides and restores the buttons and
# list; "Open", "New" and a recent entry reach IDM_FILE_OPEN, IDM_FILE_NEW and
# 51000 + k; a right click on "Import" opens the import menu; the summary panel
# opens. Screenshots are left in the build folder.
#   tests/app/startpage.sh   (ZV_STARTPAGE_DISPLAY=:N, else the first free one of :181 to :184)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
SPLASH=$BUILD/tests/app/zvsplashprobe.exe
PREFIX=$ROOT/build/wineprefix-startpage
zv_gui_need startpage "$PROGRAM" "$PROBE" "$SPLASH" "$ENGINE/engine/libzvengine.so"
zv_gui_begin startpage "$PREFIX" "${ZV_STARTPAGE_DISPLAY:-:181 :182 :183 :184}" 2400x1400

fail() {
  set +e  # what is kept is best effort: the message below must come
  [ -f "$TMP/program.log" ] && cat "$TMP/program.log" >&2; true
  import -window root "$BUILD/startpage-failed.png" 9>&- 2>/dev/null || true
  echo "startpage: $*" >&2
  exit 1
}
sp() { "$SPLASH" "$@" 9>&-; }
start_page() { zv_wait_until "$ZV_GUI_TIMEOUT" "the start page $1" sp exists; }

# Sixteen recent scenes (the first with a long path); number 3 is deleted before the start.
export ZENTROVUE_USER_FOLDER=$TMP/user
mkdir -p "$ZENTROVUE_USER_FOLDER" "$TMP/scenes/a/rather/deep/folder/of/shots/for/the/start/page/test/whose/name/is/too/long/for/its/entry/so/that/the/label/begins/with/three/dots/and/keeps/the/end/of/the/path"
zv_engine_tool zvscene
zv_engine_tool zvrecent
scenes=("$TMP/scenes/a/rather/deep/folder/of/shots/for/the/start/page/test/whose/name/is/too/long/for/its/entry/so/that/the/label/begins/with/three/dots/and/keeps/the/end/of/the/path/long.zvj")
for i in $(seq 1 15); do scenes+=("$TMP/scenes/s$i.zvj"); done
for s in "${scenes[@]}"; do "$TMP/zvscene" "$s" || fail "cannot write $s"; done
"$TMP/zvrecent" "$ZENTROVUE_USER_FOLDER" "${scenes[@]}" || fail "cannot write the recent list"
rm "${scenes[3]}"

# Fresh preferences: the language dialog comes first.
zv_program_open "Unnamed*"
"$PROBE" resize Zentrovue "Unnamed*" 2300 1300 9>&- || fail "cannot resize the main window"
start_page "after a start without a file"
sp stop
[ "$(sp size 1600 900)" = "1600 900" ] || fail "the start page did not take 1600 x 900"
zv_settle

# Colours: the picture alone (overlay hidden), then a normal and a hovered fill
# over it; the fills add their colour to the picture weighted by 1 - alpha / 255.
near() {  # got expected what
  python3 - "$1" "$2" "$3" <<'PY' || { import -window root "$BUILD/startpage-failed.png" 9>&- 2>/dev/null; exit 1; }
import sys
got = [int(v) for v in sys.argv[1].split()]
want = [int(v) for v in sys.argv[2].split()]
if any(abs(a - b) > 3 for a, b in zip(got, want)):
    sys.exit("startpage: %s: got %s, expected %s" % (sys.argv[3], got, want))
PY
}
blend() {  # base alpha  -> the fill over the picture
  python3 -c "import sys; b=[int(v) for v in sys.argv[1].split()]; a=int(sys.argv[2]); f=(75,129,235); print(*[min(255, c + (p * (255 - a) + 127) // 255) for c, p in zip(f, b)])" "$1" "$2"
}
# Points just inside the top-left corners: New, Open, Import, entries 0 and 14, and where entry 15 would be.
points=("590 32" "923 32" "1256 32" "590 108" "590 808" "590 858" "905 32" "590 144")
sp key 0x0D  # Enter: overlay off
base=()
for p in "${points[@]}"; do base+=("$(sp pixel $p)"); done
sp move 5 5
sp key 0x0D  # overlay on
for i in 0 1 2 3 4; do
  near "$(sp pixel ${points[$i]})" "$(blend "${base[$i]}" 64)" "normal fill at ${points[$i]}"
done
for i in 5 6 7; do  # no entry 15; the right and bottom edges lie outside
  near "$(sp pixel ${points[$i]})" "${base[$i]}" "no fill at ${points[$i]}"
done
for i in 0 3 4; do
  read -r x y <<<"${points[$i]}"
  sp move $((x + 20)) $((y + 5))
  near "$(sp pixel ${points[$i]})" "$(blend "${base[$i]}" 192)" "hovered fill at ${points[$i]}"
done

# The deleted scene (entry 3) is drawn in red after the next paint; the others are not.
sp move 600 260
red=$(sp count 588 256 1572 294 200 0 0)
[ "$red" -gt 5 ] || fail "the deleted entry is not drawn in red ($red pixels)"
other=$(sp count 588 206 1572 244 200 0 0)
[ "$other" -eq 0 ] || fail "an existing entry has red pixels ($other)"

import -window root "$BUILD/startpage.png" 9>&- 2>/dev/null || true

# Enter hides the overlay: clicks on it do nothing.
sp key 0x0D
[ "$(sp click 700 50)" = "0" ] || fail "a click on the hidden New reached a command"
sp key 0x0D

# "Import" opens the import menu on a right click.
sp click 1300 50 right >/dev/null
sp menu 10 >/dev/null || fail "no import menu after a right click on Import"

# "Open" reaches IDM_FILE_OPEN (its file dialog is cancelled).
[ "$(sp click 1000 50)" = "$(zv_cmd IDM_FILE_OPEN)" ] || fail "Open did not reach IDM_FILE_OPEN"
sp cancel "Select Scene or Image File" "$ZV_GUI_TIMEOUT" >/dev/null || fail "no file dialog after Open"
zv_settle
start_page "back after the cancelled file dialog"

# Recent entry 2 reaches 51002 and opens that scene.
[ "$(sp click 700 210)" = "51002" ] || fail "recent entry 2 did not reach command 51002"
title=
for _ in $(seq $((ZV_GUI_TIMEOUT * 10))); do
  title=$("$PROBE" find Zentrovue "*" "$ZV_GUI_TIMEOUT" 9>&- 2>/dev/null || true)
  case "$title" in *s2*) break ;; esac
  zv_settle
done
case "$title" in *s2*) ;; *) fail "recent entry 2 did not open s2.zvj (title: $title)" ;; esac

# A second start: "New" reaches IDM_FILE_NEW.
"$PROBE" close Zentrovue "*" 9>&- >/dev/null || fail "cannot close the program"
zv_wait_gone "$PROGRAM_PID" "the program to end after WM_CLOSE"
zv_program_open "Unnamed*"
start_page "at the second start"
sp stop
sp size 1600 900 >/dev/null
[ "$(sp click 700 50)" = "$(zv_cmd IDM_FILE_NEW)" ] || fail "New did not reach IDM_FILE_NEW"
# New asks for the new scene's image file; cancelled, the scene stays.
sp cancel "Select Image File" 10 >/dev/null || fail "no image file dialog after New"

# The summary panel (panel 9) opens with its controls.
sp command "$(zv_cmd CMD_PANEL_SUMMARY)"
[ "$(sp control 1301 Butt 10)" = "AUTO" ] || fail "no summary panel with its AUTO button"
sp control 2239 Chekr 5 >/dev/null || fail "the summary panel has no Run tracker cleanup box"
import -window root "$BUILD/summary.png" 9>&- 2>/dev/null || true

# "File Info": the scene information dialog; its anchored controls follow a resize
# (OK and Cancel, at the top right, keep their distance to the right edge, the
# edits their right margin, the file list its right and bottom margins).
sp command "$(zv_cmd IDM_FILE_SCNINFO)"
before=()
for id in 1 2 1796 1799 1800; do before+=("$(sp dlgitem "Scene Information" $id)") || fail "no scene information dialog"; done
sp dlgsize "Scene Information" 900 700
zv_settle
after=()
for id in 1 2 1796 1799 1800; do after+=("$(sp dlgitem "Scene Information" $id)"); done
python3 - "${before[@]}" "${after[@]}" <<'PY' || fail "the scene information dialog's anchors did not follow the resize"
import sys
b = [list(map(int, v.split())) for v in sys.argv[1:6]]
a = [list(map(int, v.split())) for v in sys.argv[6:11]]
dx, dy = a[0][2] - b[0][2], a[0][3] - b[0][3]
dy = a[4][3] - b[4][3]
assert dx > 100 and dy > 100, (dx, dy)
for i in (0, 1):  # OK, Cancel: moved with the right edge
    assert a[i] == [b[i][0] + dx, b[i][1], b[i][2] + dx, b[i][3]], (i, b[i], a[i])
for i in (2, 3):  # the edits: wider by the growth, same place
    assert a[i] == [b[i][0], b[i][1], b[i][2] + dx, b[i][3]], (i, b[i], a[i])
assert a[4][:3] == [b[4][0], b[4][1], b[4][2] + dx], (b[4], a[4])  # the file list
PY
import -window root "$BUILD/sceneinfo.png" 9>&- 2>/dev/null || true
sp cancel "Scene Information" "$ZV_GUI_TIMEOUT" >/dev/null || fail "cannot cancel the scene information dialog"

# "Edit Scene Settings": the dialog opens with its spinners and lists; Cancel closes it.
sp command "$(zv_cmd IDM_EDIT_SETTINGS)"
sp dlgitem "Scene Settings" 1628 >/dev/null || fail "no scene settings dialog"
sp dlgitem "Scene Settings" 1881 >/dev/null || fail "the scene settings dialog has no stereo list"
zv_settle
import -window root "$BUILD/scnsettings.png" 9>&- 2>/dev/null || true
sp cancel "Scene Settings" "$ZV_GUI_TIMEOUT" >/dev/null || fail "cannot cancel the scene settings dialog"
echo "startpage: passed"
