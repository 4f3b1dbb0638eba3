#!/usr/bin/env bash
# User-interface test of the script tidy-up with real input, under its own Xvfb
# and Wine prefix: a system script folder (the "Scripts" folder setting) with
# its list of shipped files, a misplaced copy of a shipped tool script and a
# user script. The dialog opens at start-up and lists the misplaced file; a
# double-click describes it; "Delete Mis-placed" asks and deletes; "Re-Scan"
# finds a file put there meanwhile; resizing moves the controls by their
# anchors; "Proceed As-Is" warns and Cancel keeps the dialog, OK goes on with
# the misplaced file left out of the Script menu; "Tidy up scripts" opens it
# again with novel files shown. Leaves no process behind.
#   tests/app/tidyup.sh    (ZV_XVFB_DISPLAY=N uses display :N)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-tidyup
zv_gui_need tidyup "$PROGRAM" "$PROBE" "$DLG" xdotool import convert
zv_gui_begin tidyup "$PREFIX" "${ZV_XVFB_DISPLAY:+:$ZV_XVFB_DISPLAY} :391 :392 :393 :394"

export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_MENU_DUMP=$TMP/menu.txt
SYS=$TMP/sys
mkdir -p "$SYS/Old" "$ZENTROVUE_USER_FOLDER/scripts"
printf 'tool.kdv\r\nother.kdv\n' >"$SYS/scriptlist.txt"
printf '//KODRELT Tool\n' >"$SYS/tool.kdv"
printf '//KODRELT Old Tool\n' >"$SYS/Old/tool.kdv"
printf '//KODRELT Mine\n' >"$ZENTROVUE_USER_FOLDER/scripts/mine.kdv"
zv_engine_tool zvprefs
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" folders.7="$SYS" ttAutoSet=0 9>&- || zv_fail "cannot set the Scripts folder"
ZV_LANGUAGE_ANSWERED=1

T="Zentrovue Script Tidy-Up Requested"
dlg() { "$DLG" "$@" 9>&-; }
rows() { dlg items "$T" "$1" | tail -n +2; }
# Clicks the middle of a control of the dialog with the mouse.
click() {  # ID [double]
  local l t r b
  read -r l t r b < <(dlg screenrect "$T" "$1") || zv_fail "no control $1"
  xdotool mousemove $(((l + r) / 2)) $(((t + b) / 2)) click ${2:+--repeat 2 --delay 80} 1
}
# Clicks the first row of a list.
click_row0() {  # ID [double]
  local l t r b
  read -r l t r b < <(dlg screenrect "$T" "$1") || zv_fail "no list $1"
  xdotool mousemove $((l + 40)) $((t + 8)) click ${2:+--repeat 2 --delay 80} 1
}
# Pixels of the first row of a list unlike the list's background (text drawn).
row0_ink() {  # ID
  local l t r b
  read -r l t r b < <(dlg screenrect "$T" "$1")
  import -window root "$TMP/shot.png"
  convert "$TMP/shot.png" -crop "$((r - l - 24))x12+$((l + 3))+$((t + 3))" +repage -depth 8 "rgb:$TMP/row.raw"
  python3 - "$TMP/row.raw" <<'PY'
import sys
d = open(sys.argv[1], "rb").read()
px = [tuple(d[i:i + 3]) for i in range(0, len(d), 3)]
back = max(set(px), key=px.count)
print(sum(1 for p in px if max(abs(a - b) for a, b in zip(p, back)) > 60))
PY
}

zv_program_start
dlg wait "$T" "$ZV_GUI_TIMEOUT" || zv_fail "no tidy-up dialog at the start"
zv_expect "the system list at the start" "$(rows 2313)" "Old/tool.kdv - misplaced, official version is at tool.kdv
Official file other.kdv is missing!"
zv_expect "the user list (novel files hidden)" "$(rows 2314)" ""
zv_expect "the novel check box" "$(dlg ischecked "$T" 2331)" 0
ink=$(row0_ink 2313)
[ "$ink" -gt 20 ] || zv_fail "the first row of the system list shows no text ($ink pixels)"
cp "$TMP/shot.png" "$ROOT/build/tidyup-start.png"

# A double-click on the misplaced file describes it beside the official one.
click_row0 2313 double
zv_expect "the description" "$(dlg box Zentrovue "$ZV_GUI_TIMEOUT" ok)" \
  "Old/tool.kdv in the system script folder is a Tool script titled 'Old Tool'. The official file tool.kdv has a different title, 'Tool'."

# Delete Mis-placed asks with the count; Yes deletes the file. The click waits
# for the box to be gone: until then the dialog takes no input.
dlg gone Zentrovue "$ZV_GUI_TIMEOUT" || zv_fail "the description box stays open"
dlg idle "$T"
dlg press "$T" 2316 || zv_fail "no Delete Mis-placed"
zv_expect "the delete question" "$(dlg box Zentrovue "$ZV_GUI_TIMEOUT" yes)" \
  "Delete 1 misplaced system scripts? This cannot be undone."
zv_wait_until "$ZV_GUI_TIMEOUT" "the misplaced file to go" sh -c "[ ! -e '$SYS/Old/tool.kdv' ]"
dlg idle "$T"
zv_expect "the system list after the deletion" "$(rows 2313)" "Official file other.kdv is missing!"

# Re-Scan finds what was put there meanwhile.
mkdir -p "$SYS/New"
printf '//KODRELT New Tool\n' >"$SYS/New/tool.kdv"
click 6
dlg idle "$T"
zv_expect "the system list after Re-Scan" "$(rows 2313)" "New/tool.kdv - misplaced, official version is at tool.kdv
Official file other.kdv is missing!"

# Resizing by the corner: the lists grow, the buttons follow their anchors.
read -r before_list < <(dlg children "$T" | awk '$1 == 2313 { print $3, $4, $5, $6 }')
read -r before_user < <(dlg children "$T" | awk '$1 == 2314 { print $3, $4, $5, $6 }')
read -r before_ok < <(dlg children "$T" | awk '$1 == 1 { print $3, $4, $5, $6 }')
read -r before_copy < <(dlg children "$T" | awk '$1 == 2318 { print $3, $4, $5, $6 }')
read -r L Tp R B < <(dlg rect "$T")
xdotool mousemove $((R - 3)) $((B - 3)) mousedown 1 mousemove $((R + 57)) $((B + 77)) mousemove $((R + 77)) $((B + 97)) mouseup 1
zv_wait_until "$ZV_GUI_TIMEOUT" "the dialog to be resized" sh -c "[ \"\$('$DLG' rect '$T' 9>&- | awk '{ print \$3 - \$1 }')\" -gt $((R - L + 40)) ]"
dlg idle "$T"
read -r L2 T2 R2 B2 < <(dlg rect "$T")
dx=$(((R2 - L2) - (R - L)))
dy=$(((B2 - T2) - (B - Tp)))
python3 - "$dx" "$dy" "$before_list" "$before_user" "$before_ok" "$before_copy" \
  "$(dlg children "$T" | awk '$1 == 2313 { print $3, $4, $5, $6 }')" \
  "$(dlg children "$T" | awk '$1 == 2314 { print $3, $4, $5, $6 }')" \
  "$(dlg children "$T" | awk '$1 == 1 { print $3, $4, $5, $6 }')" \
  "$(dlg children "$T" | awk '$1 == 2318 { print $3, $4, $5, $6 }')" <<'PY' || zv_fail "the controls did not follow their anchors"
import sys
dx, dy = int(sys.argv[1]), int(sys.argv[2])
b = [list(map(int, a.split())) for a in sys.argv[3:7]]
a = [list(map(int, s.split())) for s in sys.argv[7:11]]
print("  resized by", dx, dy)
want = [
    ("system list: right edge follows, bottom half", b[0], [b[0][0], b[0][1], b[0][2] + dx, b[0][3] + dy / 2]),
    ("user list: top half, right and bottom follow", b[1], [b[1][0], b[1][1] + dy / 2, b[1][2] + dx, b[1][3] + dy]),
    ("Proceed As-Is: moves right and down", b[2], [b[2][0] + dx, b[2][1] + dy, b[2][2] + dx, b[2][3] + dy]),
    ("Copy Novel: stays", b[3], b[3]),
]
bad = False
for (what, _, w), got in zip(want, a):
    off = max(abs(g - x) for g, x in zip(got, w))
    print("  %s: %s (want %s)" % (what, got, [round(x) for x in w]))
    if dx < 40 or dy < 40 or off > 1: bad = True
sys.exit(1 if bad else 0)
PY
import -window root "$ROOT/build/tidyup-resized.png"

# Proceed As-Is warns about what is left; Cancel keeps the dialog, OK goes on.
click 1
zv_expect "the closing warning" "$(dlg box Zentrovue "$ZV_GUI_TIMEOUT" cancel)" \
  "A total of 1 scripts are misplaced and will be suppressed and unavailable in Zentrovue. We highly recommend you fix this, typically by deleting or renaming the listed extraneous scripts. Please see the section Script Tidy Up in the manual for more information. This message cannot be suppressed."
dlg idle "$T"
dlg wait "$T" 5 || zv_fail "Cancel closed the dialog"
click 1
dlg box Zentrovue "$ZV_GUI_TIMEOUT" ok >/dev/null || zv_fail "no closing warning the second time"
dlg gone "$T" "$ZV_GUI_TIMEOUT" || zv_fail "OK did not close the dialog"
zv_probe_again find Zentrovue "*" "$ZV_GUI_TIMEOUT" >/dev/null || zv_fail "no main window after the dialog"
zv_settle

# The misplaced script is left out of the Script menu; the others are there.
rm -f "$ZENTROVUE_MENU_DUMP"
"$PROBE" initmenu Zentrovue "*" 9>&- || zv_fail "cannot reach the main window"
zv_wait_file "$ZENTROVUE_MENU_DUMP" "the menu bar to be dumped"
tools=$(awk '$3 == "item" && $4 >= 54000 && $4 < 55000 { $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print }' "$ZENTROVUE_MENU_DUMP" | sort)
zv_expect "the tool scripts in the Script menu (the user's marked)" "$tools" "*Mine
Tool"

# Tidy up scripts: the dialog again, novel files shown.
zv_command IDM_FILE_TIDYSCRIPTS
dlg wait "$T" "$ZV_GUI_TIMEOUT" || zv_fail "Tidy up scripts opened no dialog"
zv_expect "the novel check box from Tidy up scripts" "$(dlg ischecked "$T" 2331)" 1
zv_expect "the user list with novel files" "$(rows 2314)" "mine.kdv - novel user script"
# The Delete key on the selected misplaced file.
click_row0 2313
xdotool key Delete
zv_expect "the one-file question" "$(dlg box Zentrovue "$ZV_GUI_TIMEOUT" yes)" \
  "Delete the New/tool.kdv script from the system script folder? This cannot be undone."
zv_wait_until "$ZV_GUI_TIMEOUT" "the selected file to go" sh -c "[ ! -e '$SYS/New/tool.kdv' ]"
click 1
dlg gone "$T" "$ZV_GUI_TIMEOUT" || zv_fail "Proceed As-Is with nothing misplaced did not close the dialog"
zv_gui_close_program
echo "tidyup: the dialog at the start lists the misplaced script, describes it, deletes it after the question, finds a new one on Re-Scan, follows its anchors when resized, warns on Proceed (Cancel keeps it), leaves the misplaced script out of the Script menu; Tidy up scripts shows novel files and the Delete key deletes one file"
