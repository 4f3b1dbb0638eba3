#!/usr/bin/env bash
# The "Lidar Reader Settings" dialog under its own Xvfb and Wine prefix, on a
# generated scan of 300 million identical 12-byte lines (3.6 GB, long enough
# to read that its progress shows twice before Cancel):
#   the scan named on the command line brings the dialog with the file's name
#   and the estimate "300.0M"; Start reads, the percentage and the bar move
#   (the bar's fill is colour 262 at sampled pixels, its rest colour 261);
#   Cancel stops the reading and the start-up import reports its failure.
#   The menu's mesh import of a scan of 30 million such lines (read to its
#   end: a tenth of the time and disk) brings the dialog again; a budget
#   of 2 million typed into the spinner reaches the reader: the message counts
#   exactly the points the evenly spread pattern keeps (lidarPattern 1).
# Leaves no process behind.
#   tests/app/lidardlg.sh     (ZV_LIDARDLG_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-lidardlg
zv_gui_need lidardlg "$PROGRAM" "$PROBE" "$DLG" xdotool convert import python3
zv_gui_begin lidardlg "$PREFIX" "${ZV_LIDARDLG_DISPLAYS:-:291 :292 :293 :294}"
export ZENTROVUE_USER_FOLDER=$TMP/user
TITLE="Lidar Reader Settings"
probe() { "$PROBE" "$@" 9>&-; }
dlg() { "$DLG" "$@" 9>&-; }
shot() { import -window root "$TMP/shot.png" 9>&- && convert "$TMP/shot.png" -depth 8 "$TMP/shot.ppm" 9>&-; }

zv_engine_tool zvprefs
mkdir -p "$ZENTROVUE_USER_FOLDER"
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 lidarPattern=1 lidarLimit=10 9>&- ||
  zv_fail "cannot set the preferences"
scan() {  # FILE LINES
  (set +o pipefail; yes "1.5 2.5 3.5" 2>/dev/null | head -c $((12 * $2)) >"$1")
  [ "$(stat -c %s "$1")" = $((12 * $2)) ] || zv_fail "cannot write the scan $1"
}
SCAN=$TMP/scan.xyz
scan "$SCAN" 300000000

# ---- start-up: the dialog, Start, progress, Cancel
zv_program_open "*" "$SCAN"
dlg wait "$TITLE" "$ZV_GUI_TIMEOUT" >/dev/null || zv_fail "no dialog \"$TITLE\" for the scan on the command line"
zv_expect_text "the file's name" "$TITLE" 1333 "scan.xyz"
zv_expect_text "the estimate" "$TITLE" 2190 "300.0M"
zv_expect_text -checked "recentring from lidarEnCtr" "$TITLE" 2172 1
items=$(dlg items "$TITLE" 1121 | tr '\n' '|')
zv_expect "the axis modes" "$items" "sel 0|Z Up (MAX)|Y Up (Maya)|Y Up Left (LW)|"
items=$(dlg items "$TITLE" 2173 | tr '\n' '|')
zv_expect "the colour modes" "$items" "sel 1|0..255|Auto|0..1|"
echo "ok: the dialog shows the file, its estimate and the remembered choices"

dlg press "$TITLE" 1 || zv_fail "cannot press Start"
percent() { dlg text "$TITLE" 1341 | sed -n 's/^Completed \([0-9.]*\)%$/\1/p'; }
moving() { local p; p=$(percent); [ -n "$p" ] && python3 -c "import sys; sys.exit(0 if 0 < float('$p') < 100 else 1)"; }
zv_wait_until "$ZV_GUI_TIMEOUT" "the reading to show its progress" moving
first=$(percent)
read -r BX BY BR BB < <(dlg screenrect "$TITLE" 1338) || zv_fail "no progress bar"
BW=$((BR - BX)) BH=$((BB - BY))
moved() { local p; p=$(percent); [ -n "$p" ] && python3 -c "import sys; sys.exit(0 if float('$p') > float('$first') else 1)"; }
if ! zv_poll "$ZV_GUI_TIMEOUT" moved; then zv_fail "the progress stays at $first%"; fi
second=$(percent)
echo "ok: progress moves: $first% then $second%"

# The bar: fill colour 262 (0xC00000, a COLORREF: blue C0) at its left,
# background colour 261 (0x404040) at its right end, on one screenshot. The
# percentage is drawn before the bar, and the first ticks fill less than the
# 6 pixels to the left sample: screenshots until the fill has reached it.
LEFT=0 RIGHT=0
bar_drawn() {
  shot || return 1
  LEFT=$(zv_near_colour "$TMP/shot.ppm" $((BX + 6)) $((BY + BH / 2)) 0000C0)
  RIGHT=$(zv_near_colour "$TMP/shot.ppm" $((BX + BW - 5)) $((BY + BH / 2)) 404040)
  [ "$LEFT" -ge 5 ] && [ "$RIGHT" -ge 5 ]
}
if ! zv_poll "$ZV_GUI_TIMEOUT" bar_drawn; then
  cp "$TMP/shot.png" "$ROOT/build/lidardlg-reading.png" 2>/dev/null || true
  zv_fail "the bar does not paint colour 262 at its filled end ($LEFT of 9 pixels) and 261 at its empty end ($RIGHT of 9) at $(percent)%"
fi
cp "$TMP/shot.png" "$ROOT/build/lidardlg-reading.png"
echo "ok: the bar paints colour 262 where filled and 261 beyond (at $(percent)%)"

dlg press "$TITLE" 2 || zv_fail "cannot press Cancel"
dlg gone "$TITLE" "$ZV_GUI_TIMEOUT" || zv_fail "Cancel does not end the reading"
text=$(probe dismiss Zentrovue "$ZV_GUI_TIMEOUT" 9>&-) || zv_fail "no message after the cancelled import"
zv_expect "the start-up import's failure" "$text" "Couldn't import the mesh"
echo "ok: Cancel stops the reading and the import fails"

# ---- the menu's import: a typed budget reaches the reader
rm -f "$SCAN"
LINES=30000000
SCAN=$TMP/scan2.xyz
scan "$SCAN" "$LINES"
probe command Zentrovue "*" 40038 >/dev/null || zv_fail "the mesh import command was not taken"
probe filename "Select File to Import" "$(zv_dos "$SCAN")" "$ZV_GUI_TIMEOUT" >/dev/null ||
  zv_fail "no file dialog for the mesh import"
dlg wait "$TITLE" "$ZV_GUI_TIMEOUT" >/dev/null || zv_fail "no dialog \"$TITLE\" for the menu's import"
read -r SX SY SR SB < <(dlg screenrect "$TITLE" 2191) || zv_fail "no budget spinner"
SW=$((SR - SX)) SH=$((SB - SY))
xdotool mousemove $((SX + SW / 2)) $((SY + SH / 2)) click 1 9>&-
dlg idle "$TITLE"
zv_settle
# Tab takes the typed value (Return would too, and then start the reading as
# the dialog's default button, before or after the press below).
xdotool key ctrl+a type "2" 9>&-
xdotool key Tab 9>&-
zv_expect_text "the typed budget" "$TITLE" 2191 "2.0"
dlg press "$TITLE" 1 || zv_fail "cannot press Start"
text=$(probe dismiss Zentrovue 300 9>&-) || zv_fail "no message after the reading"
want=$(python3 - "$LINES" <<'PY'
import sys
n = int(sys.argv[1])
ratio = 2e6 / (n * 12 / 12)
bits = [False] * 2039
s = 0.0
for i in range(2039):
    if s >= 1:
        bits[i] = True
        s -= 1
    s += ratio
full, rest = divmod(n, 2039)
# The index is stepped before each test: line k tests bit (k + 1) % 2039.
per = sum(bits)
kept = full * per + sum(bits[(k + 1) % 2039] for k in range(rest))
print("Read %d points.  Decimated ~%.0f : 1." % (kept, 1 / ratio))
PY
)
zv_expect "the reading's message with the typed budget" "$text" "$want"
echo "ok: the typed budget of 2 M points reached the reader: $text"
zv_gui_close_unsaved
echo "lidardlg: all checks passed"
