#!/usr/bin/env bash
# Window and menu automation from a remote client in the real program under its
# own Xvfb and Wine prefix: the main window's handle as text and back, the popup
# that blocks the main window (Preferences, the file dialog's "&Open" found as
# open), the program's controls read and worked (a push button without a check,
# a spinner given its shown value or a new one, a wrong-typed option read), a
# window of another Winelib process never touched, the menu bar counted, a
# nested item found in other capitals, an item added and invoked, a view
# option's check followed after "INITMENU", a panel's spinner given a value
# remotely and by the user's typing (same value, undo step and pixels), and a
# hostile table after which the program still answers. Leaves no process behind.
#   tests/app/automation.sh     (ZV_AUTOMATION_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-automation
zv_gui_need automation "$PROGRAM" "$PROBE" "$DLG" xdotool python3 convert import compare ffmpeg
STRANGER_PID= SNOOPER_PID=
zv_gui_on_exit() {
  [ -z "$STRANGER_PID" ] || zv_end_child "$STRANGER_PID"
  [ -z "$SNOOPER_PID" ] || zv_end_child "$SNOOPER_PID"
  [ -f "$TMP/shot.png" ] && cp "$TMP/shot.png" "$ROOT/build/automation-last.png" 2>/dev/null || true
  [ -f "$TMP/notes.txt" ] && cp "$TMP/notes.txt" "$ROOT/build/automation-notes.txt" 2>/dev/null || true
}
zv_gui_begin automation "$PREFIX" "${ZV_AUTOMATION_DISPLAYS:-:661 :662 :663 :664}"
export ZENTROVUE_USER_FOLDER=$TMP/user
probe() { "$PROBE" "$@" 9>&-; }
dlg() { "$DLG" "$@" 9>&-; }

PORT=$(zv_free_port)
PIN="pin-$RANDOM-$RANDOM"
# A command id by its name in the command-id header.
id_of() { sed -n "s/^#define $1 \([0-9]*\).*/\1/p" "$ROOT/engine/commands/cmdids.h"; }

# Lines to the program over one connection, each reply line printed.
ask() { python3 "$ROOT/tests/support/listenclient.py" ask "$PORT" "$PIN" "$@" 9>&-; }
# Checks one reply per row: WHAT|LINE|WANT (WANT a bash pattern).
table() {
  local row what line want got bad=0
  while IFS= read -r row; do
    [ -n "$row" ] || continue
    what=${row%%|*}; row=${row#*|}; line=${row%%|*}; want=${row#*|}
    got=$(ask "$line")
    # shellcheck disable=SC2053
    if [[ $got == $want ]]; then
      echo "  ok  $what: $got"
    else
      echo "  BAD $what: asked $line, got [$got], want [$want]"
      bad=1
    fi
  done
  [ "$bad" = 0 ] || zv_fail "a row of the table above failed"
}

zv_program_open "*" -port "$PORT" -pin "$PIN"
TITLE=$(probe find Zentrovue "*" 10 | sed -n 's/.* titled "\(.*\)"$/\1/p')
[ -n "$TITLE" ] || zv_fail "no title of the main window"

# ---- the main window's handle as text and back
MAIN=$(ask "MAINWINDOW RETRIEVEWND1")
[[ $MAIN =~ ^\"[0-9a-f]{16}\"\ $ ]] || zv_fail "the main window's handle as text: [$MAIN]"
zv_expect "the handle back to the title" "$(ask "${MAIN% } CONVERT2WND1 WINDOWNAME1")" "\"$TITLE\" "

PREFS=$(id_of IDM_EDIT_PREFS)
OPEN=$(id_of IDM_FILE_OPEN)
table <<ROWS
no popup while nothing blocks the main window|POPUPWINDOW ISNULLWINDOW1|1 
ISNULLWINDOW1 of a window keeps it|MAINWINDOW ISNULLWINDOW1 DEPTH|0 1 
TESTNULLWINDOW1 takes it|MAINWINDOW TESTNULLWINDOW1 DEPTH|0 0 
the main window's class|MAINWINDOW WINDOWCLASS1|"Zentrovue" 
an unknown handle converts to null|"00000000deadbeef" CONVERT2WND1 ISNULLWINDOW1|1 
a text that is no handle converts to null|"main" CONVERT2WND1 ISNULLWINDOW1|1 
the action id of Edit Preferences|"Edit Preferences" FINDACTIONID1 RETRIEVE1|$PREFS 
a panel index outside 0-15|16 PANELWINDOW1 ISNULLWINDOW1|1 
the status line is a child of the main window|STATUSWINDOW PARENTWINDOW1 RETRIEVEWND1|${MAIN}
the start-up view by its type name in other capitals|"sPLASH" VIEWPORTWINDOW1 ISNULLWINDOW1|0 *
no view of an unknown type|"Nowhere" VIEWPORTWINDOW1 ISNULLWINDOW1|1 
ROWS

# ---- a tab strip picked remotely shows the page a user's click shows: the
# Image Preprocessor over a generated sequence, another page chosen with
# "SETOPTION2" and then with real clicks along the strip; the window's pixels
# are the same.
mkdir -p "$TMP/plate"
ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=160x90:rate=24 -frames:v 12 -start_number 1 \
  "$TMP/plate/autoplate.%04d.png" 9>&-
zv_expect "a scene on the sequence" "$(ask "\"$TMP/plate/autoplate.0001.png\" 0.0 NEWSHOT2 SHOT 0 SHOT_FRAMECNT GET3")" "1 12 "
zv_settle
ask "$(id_of IDM_SHOT_IMGPREP) PCLICKMENUID1" >/dev/null
dlg wait "Image Preprocessor" 30 >/dev/null || zv_fail "no Image Preprocessor"
zv_expect "the preprocessor is the popup" "$(ask "POPUPWINDOW WINDOWNAME1")" '"Image Preprocessor" '
TAB='POPUPWINDOW "Tabber" FINDBYCLASS2'
START=$(ask "$TAB OPTION1")
START=${START% }
P=$((START == 1 ? 2 : 1))
echo "the preprocessor opens on page $START; page $P is picked"
read -r TL TT TR TB < <(ask "$TAB WINDOWPOS1")
away() { xdotool mousemove 5 1015; dlg idle "Image Preprocessor" >/dev/null; }
window_face() {  # PNG: the preprocessor's pixels
  local l t r b
  read -r l t r b < <(dlg rect "Image Preprocessor")
  import -window root "$TMP/win.png"
  convert "$TMP/win.png" -crop "$((r - l))x$((b - t))+$l+$t" +repage "$1"
}
zv_expect "page $P picked remotely" "$(ask "$TAB $P SETOPTION2 $TAB OPTION1")" "$P "
away
window_face "$TMP/tab-remote.png"
ask "$TAB $START SETOPTION2" >/dev/null
away
# The user's click: stepping along the strip until page P is the current one.
X=$((TL + 3))
while [ "$(ask "$TAB OPTION1")" != "$P " ]; do
  [ "$X" -lt "$TR" ] || zv_fail "no click on the strip chose page $P"
  xdotool mousemove "$X" $(((TT + TB) / 2)) click 1
  dlg idle "Image Preprocessor" >/dev/null
  X=$((X + 6))
done
away
window_face "$TMP/tab-user.png"
cp "$TMP/tab-remote.png" "$ROOT/build/automation-tab-remote.png" 2>/dev/null || true
cp "$TMP/tab-user.png" "$ROOT/build/automation-tab-user.png" 2>/dev/null || true
zv_expect "the window after both picks" "$(compare -metric AE "$TMP/tab-remote.png" "$TMP/tab-user.png" null: 2>&1 | cut -d' ' -f1 || true)" "0"
ask 'POPUPWINDOW "cancel" FINDBYNAME2 CLICKBUTTON1' >/dev/null
dlg gone "Image Preprocessor" 30 || zv_fail "Cancel left the preprocessor open"

# ---- Preferences opened by a posted menu command: the verb returns at once,
# the popup is then that dialog, and its controls answer as the Part's classes do.
zv_expect "the posted command returns at once" "$(ask "\"Edit Preferences\" FINDACTIONID1 PCLICKMENUID1 DEPTH")" "0 "
dlg wait "Preferences" 30 || zv_fail "no Preferences dialog"
table <<ROWS
the popup is the Preferences dialog|POPUPWINDOW WINDOWNAME1|"Preferences" 
the popup's owner chain holds the main window|POPUPWINDOW PARENTWINDOW1 RETRIEVEWND1|${MAIN}
a push button without a check answers 2|POPUPWINDOW 2113 FINDBYID2 DUPL1 WINDOWCLASS1 ISCHECKED1|"Butt" 2 
a button found by its text in other capitals|POPUPWINDOW "pgdn" FINDBYNAME2 WINDOWID1|2114 
a check box answers its check|POPUPWINDOW "Translate menus" FINDBYNAME2 DUPL1 WINDOWCLASS1 ISCHECKED1|"Chekr" [01] 
NTHOPTION2 of a button is the wrong type and pops both|5 POPUPWINDOW 2113 FINDBYID2 3 NTHOPTION2 DEPTH RETRIEVE1|WRONGTYPE 1 5 
NTHOPTION2 outside a list answers an empty text|POPUPWINDOW 1117 FINDBYID2 100000 NTHOPTION2|"" 
a list's option count|POPUPWINDOW 1117 FINDBYID2 OPTIONCOUNT1|[1-9]*
ISCHECKED1 of a spinner is the wrong type|POPUPWINDOW 1138 FINDBYID2 ISCHECKED1 DEPTH|WRONGTYPE 0 
SETSPINNER2 of a button is the wrong type|POPUPWINDOW 2113 FINDBYID2 1.5 SETSPINNER2 DEPTH|WRONGTYPE 0 
the window is enabled|POPUPWINDOW ISWINDOWENABLED1|1 
the main window is not|MAINWINDOW ISWINDOWENABLED1|0 
ROWS

# The spinner: its shown value given again sends nothing (no note of the
# dialog's command handling); a new one shows and tells the dialog.
SPIN="POPUPWINDOW 1138 FINDBYID2"
SHOWN=$(ask "$SPIN WINDOWNAME1")
echo "the spinner shows $SHOWN"
VALUE=$(python3 -c "import sys; print(float(sys.argv[1].strip().strip('\"')))" "$SHOWN")
NEW=$(python3 -c "import sys; print(float(sys.argv[1]) + 1.25)" "$VALUE")
# A snooping client writes every note to a file.
python3 "$ROOT/tests/support/listenclient.py" snoop "$PORT" "$PIN" "$TMP/notes.txt" 9>&- &
SNOOPER_PID=$!
zv_wait_until 30 "the client to snoop" grep -qx snooping "$TMP/notes.txt"
# Notes of the dialog's command handling for a control (the dialog names the
# control's id), of that kind.
notes_of() {  # ID KIND
  python3 - "$TMP/notes.txt" "$1" "$2" <<'PY'
import re, sys
n = 0
for line in open(sys.argv[1]):
    m = re.match(r'^(\d+) "[0-9a-f]{16}" (\d+) "Preferences\|', line)
    if m and int(m.group(1)) == int(sys.argv[2]) and m.group(2) == sys.argv[3]:
        n += 1
print(n)
PY
}
zv_expect "the shown value sends nothing" "$(ask "$SPIN $VALUE SETSPINNER2 $SPIN WINDOWNAME1")" "$SHOWN"
GOT=$(ask "$SPIN $NEW SETSPINNER2 $SPIN WINDOWNAME1")
[ "$(python3 -c "import sys; print(float(sys.argv[1].strip().strip('\"')))" "$GOT")" = "$NEW" ] ||
  zv_fail "the spinner does not show the value given: [$GOT], want $NEW"
ask "$SPIN $VALUE SETSPINNER2" >/dev/null
# A list's option picked remotely: the dialog hears the list's own notice
# (selection changed), before and after its handling, as for a user's pick.
# (Through the dialog's handle: while the list is dropped, it is the popup.)
PREFDLG=$(ask "POPUPWINDOW RETRIEVEWND1")
BOX="${PREFDLG% } CONVERT2WND1 1117 FINDBYID2"
SEL=$(ask "$BOX OPTION1")
PICK=$(( ${SEL% } + 1 ))
zv_expect "the pick shows" "$(ask "$BOX $PICK SETOPTION2 $BOX OPTION1")" "$PICK "
box_noted() { [ "$(notes_of 1117 2)" -ge "$1" ]; }
zv_wait_until 30 "the list's notes" box_noted 1
zv_expect "notes before the dialog's handling" "$(notes_of 1117 1)" "1"
zv_expect "notes after it" "$(notes_of 1117 2)" "1"
REMOTE_NOTE=$(grep -m1 '^1117 .* 2 "Preferences|' "$TMP/notes.txt" | cut -d' ' -f3-)
# The same kind of pick by the user (xdotool): the list dropped with a click,
# the next item taken with the keys; the same notes and the same kind of text.
read -r BL BT BR BB < <(dlg screenrect Preferences 1117)
xdotool mousemove $(((BL + BR) / 2)) $(((BT + BB) / 2)) click 1
dlg idle Preferences >/dev/null || zv_fail "the dialog does not take the click"
xdotool key Down Return
dlg idle Preferences >/dev/null || zv_fail "the dialog does not take the keys"
zv_wait_until 30 "the user's pick's notes" box_noted 2
zv_expect "the user's pick" "$(ask "$BOX OPTION1")" "$((PICK + 1)) "
# (The user's drop and close of the list bring notes of their own.)
echo "notes of the list after both picks: $(notes_of 1117 1) before, $(notes_of 1117 2) after the handling"
USER_NOTE=$(grep '^1117 .* 2 "Preferences|' "$TMP/notes.txt" | sed -n 2p | cut -d' ' -f3-)
echo "remote pick's note: $REMOTE_NOTE; the user's: $USER_NOTE"
[ "${REMOTE_NOTE%%|*}" = "${USER_NOTE%%|*}" ] || zv_fail "the notes of the two picks differ in kind or window"
zv_end_child "$SNOOPER_PID"
SNOOPER_PID=
import -window root "$TMP/shot.png"
# Cancel by the dialog's own button, clicked through the verbs.
ask "POPUPWINDOW \"cancel\" FINDBYNAME2 CLICKBUTTON1" >/dev/null
dlg gone "Preferences" 30 || zv_fail "Cancel clicked remotely left Preferences open"
zv_expect "no popup after Cancel" "$(ask "POPUPWINDOW ISNULLWINDOW1")" "1 "

# ---- the file dialog's "&Open" button found as open
ask "$OPEN PCLICKMENUID1" >/dev/null
popup_is() { [ "$(ask "POPUPWINDOW ISNULLWINDOW1")" = "$1 " ]; }
# The changed scene's save question comes first: answered No through its button.
file_dialog() {
  [ "$(ask 'POPUPWINDOW "open" FINDBYNAME2 ISNULLWINDOW1')" = "0 " ] && return 0
  [ "$(ask 'POPUPWINDOW "no" FINDBYNAME2 ISNULLWINDOW1')" = "0 " ] &&
    ask 'POPUPWINDOW "no" FINDBYNAME2 PCLICKBUTTON1' >/dev/null
  return 1
}
zv_wait_until 30 "the file dialog to block the main window" file_dialog
table <<'ROWS'
the open button found by open|POPUPWINDOW "open" FINDBYNAME2 WINDOWNAME1|"&Open" 
ROWS
ask "POPUPWINDOW \"cancel\" FINDBYNAME2 CLICKBUTTON1" >/dev/null
zv_wait_until 30 "the file dialog to go" popup_is 1

# ---- a window of another process: its handle is null here, its title stays
dlg stranger "Stranger Window" "$TMP/stranger.txt" 120 >"$TMP/stranger.out" &
STRANGER_PID=$!
zv_wait_file "$TMP/stranger.txt" "the other process's window"
FOREIGN=$(head -1 "$TMP/stranger.txt")
echo "the other process's window: $FOREIGN"
# (The helper places it at 40,600, 300 x 120.)
xdotool mousemove 190 680
import -window root "$TMP/shot.png"
cp "$TMP/shot.png" "$ROOT/build/automation-stranger.png" 2>/dev/null || true
table <<ROWS
a foreign handle converts to null|"$FOREIGN" CONVERT2WND1 ISNULLWINDOW1|1 
its name cannot be set through it|"$FOREIGN" CONVERT2WND1 "taken" SETWINDOWNAME2 "$FOREIGN" CONVERT2WND1 WINDOWNAME1|"" 
the window under the mouse is not ours|MOUSEWINDOW ISNULLWINDOW1|1 
closing it through the verbs does nothing|"$FOREIGN" CONVERT2WND1 CLOSEWINDOW1 DEPTH|0 
ROWS
rm -f "$TMP/stranger.txt"
wait "$STRANGER_PID" || zv_fail "the other process's helper failed"
STRANGER_PID=
zv_expect "the other process's window kept its title" "$(cat "$TMP/stranger.out")" "Stranger Window"

# ---- menus
TOP=$(awk '/^IDR_MAINMENU MENU/{on=1} on && /^  POPUP/{n++} on && /^END/{print n; exit}' gui/app/menus.rc)
SUBREND=$(id_of IDM_FILE_SUBREND)
TRK=$(id_of IDM_VIEW_TRACKERS)
table <<ROWS
the top-level count of the menu resource|TOPMENU MENUCOUNT1 RETRIEVE1|$TOP 
a top menu by its text without the mark|"File" FINDTOPMENU1 ISNULLMENU1|0 *
not in other capitals|"file" FINDTOPMENU1 ISNULLMENU1|1 
a nested item in any capitals|TOPMENU "submit FOR rendering" MENUIDBYNAMEREC2 RETRIEVE1|$SUBREND 
a missing name's position|"View" FINDTOPMENU1 "No Such Item" MENUPOSBYNAME2 RETRIEVE1|-1 
a missing name's id|"View" FINDTOPMENU1 "No Such Item" MENUIDBYNAME2 RETRIEVE1|0 
an item's cleaned text|TOPMENU 0 1 MENUNAME3|"File" 
a null menu's count|"0" CONVERT2MENU1 MENUCOUNT1 RETRIEVE1|-1 
the bar's handle as text and back|TOPMENU RETRIEVEMENU1|"[0-9a-f]*" 
ROWS
BAR=$(ask "TOPMENU RETRIEVEMENU1")
zv_expect "the bar back from its text" "$(ask "${BAR% } CONVERT2MENU1 MENUCOUNT1 RETRIEVE1")" "$TOP "

# A view option's check follows the option after "INITMENU".
VIEW='"View" FINDTOPMENU1'
BEFORE=$(ask "INITMENU $VIEW $TRK 0 ISMENUCHECKED3")
ask "$TRK CLICKMENUID1" >/dev/null
AFTER=$(ask "INITMENU $VIEW $TRK 0 ISMENUCHECKED3")
echo "Show Trackers checked: before $BEFORE, after $AFTER"
[ "$BEFORE" != "$AFTER" ] || zv_fail "the check of Show Trackers did not follow the command"
# An item added to the View menu runs its command when clicked by its id.
table <<ROWS
an added item found by its name|$VIEW 0 "Remote Trackers" $TRK NEWMENUITEM4 $VIEW "Remote Trackers" MENUIDBYNAME2 RETRIEVE1|$TRK 
ROWS
ask "$VIEW \"Remote Trackers\" MENUIDBYNAME2 CLICKMENUID1" >/dev/null
zv_expect "the added item's command ran" "$(ask "INITMENU $VIEW $TRK 0 ISMENUCHECKED3")" "$BEFORE"
ask "$VIEW 0 1 DELETEMENU3" >/dev/null
zv_expect "the added item deleted" "$(ask "$VIEW \"Remote Trackers\" MENUPOSBYNAME2 RETRIEVE1")" "-1 "
# Checks and greying set and read back by id and by position.
POS=$(ask "$VIEW \"Show Trackers\" MENUPOSBYNAME2 RETRIEVE1")
table <<ROWS
greyed and cleared by id|$VIEW $TRK 0 1 SETMENUGRAYED4 $VIEW $TRK 0 ISMENUGRAYED3 $VIEW $TRK 0 0 SETMENUGRAYED4 $VIEW $TRK 0 ISMENUGRAYED3|1 0 
checked and cleared by position|$VIEW ${POS% } 1 1 SETMENUCHECKED4 $VIEW ${POS% } 1 ISMENUCHECKED3 $VIEW ${POS% } 1 0 SETMENUCHECKED4 $VIEW ${POS% } 1 ISMENUCHECKED3|1 0 
the position's id|$VIEW ${POS% } MENUIDBYPOS2 RETRIEVE1|$TRK 
ROWS
# A long name: the reader keeps 1023 bytes of a text, which the item takes
# whole (the reply quotes its first 1017); the bar's first menu named back.
LONG=$(head -c 1100 /dev/zero | tr '\0' 'x')
zv_expect "a long item name" "$(ask "TOPMENU 0 1 \"$LONG\" SETMENUNAME4 DEPTH TOPMENU 0 1 MENUNAME3")" "0 \"$(head -c 1017 /dev/zero | tr '\0' 'x')\" "
zv_expect "the first menu named back" "$(ask "TOPMENU 0 1 \"&File\" SETMENUNAME4 \"File\" FINDTOPMENU1 ISNULLMENU1")" "0 "

# ---- a panel's spinner: the user's typing and "SETSPINNER2" give the same
# scene value, the same undo step and the same pixels
ask '"Solver" SETROOM1' >/dev/null
SOLVER=$(ask "CURPANEL")
SP="${SOLVER% } PANELWINDOW1 1175 FINDBYID2"
read -r SL ST SR SB < <(ask "$SP WINDOWPOS1")
[ $((SR - SL)) -gt 10 ] || zv_fail "no World Size spinner on the Solver panel: $SL $ST $SR $SB"
zv_settle
type_world() {  # VALUE: typed into the spinner's edit box as a user does
  xdotool mousemove $(((SL + SR) / 2)) $(((ST + SB) / 2)) click 1
  zv_settle
  xdotool type --delay 50 "$1"
  xdotool key Return
  zv_settle
}
spinner_face() {  # PNG: the spinner's pixels
  import -window root "$TMP/face.png"
  convert "$TMP/face.png" -crop "$((SR - SL))x$((SB - ST))+$SL+$ST" +repage "$1"
}
WORLD="OBJECT 0 OBJ_WLDSZ GET3 TOPUNDONAME $SP WINDOWNAME1"
type_world 75
USER=$(ask "$WORLD")
spinner_face "$TMP/user-face.png"
type_world 100
ask "$SP 75.0 SETSPINNER2" >/dev/null
zv_settle
REMOTE=$(ask "$WORLD")
spinner_face "$TMP/remote-face.png"
echo "typed: $USER; remote: $REMOTE"
[[ $USER == "7.5"* ]] || zv_fail "the typed world size did not land: $USER"
zv_expect "the remote spinner as the typed one (value, undo step, text)" "$REMOTE" "$USER"
DIFF=$(compare -metric AE "$TMP/user-face.png" "$TMP/remote-face.png" null: 2>&1 | cut -d' ' -f1 || true)
zv_expect "the spinner's pixels after both" "$DIFF" "0"

# ---- the play bar's frame field (an REdit): "SETREDIT2" and the user's
# typing take the current frame to the same place and show the same text
FIELD="MAINWINDOW 1067 FINDBYID2"
zv_expect "the frame field's class" "$(ask "$FIELD WINDOWCLASS1")" '"REdit" '
ask "0 SETFRAME1" >/dev/null
REMOTE=$(ask "$FIELD \"7\" SETREDIT2 FRAME $FIELD WINDOWNAME1")
ask "0 SETFRAME1" >/dev/null
zv_settle
read -r FL FT FR FB < <(ask "$FIELD WINDOWPOS1")
xdotool mousemove $(((FL + FR) / 2)) $(((FT + FB) / 2)) click --repeat 2 1
zv_settle
xdotool type --delay 50 "7"
xdotool key Return
zv_settle
USER=$(ask "FRAME $FIELD WINDOWNAME1")
echo "frame field: remote $REMOTE; typed $USER"
[[ $REMOTE =~ ^[0-9]+\  ]] && [ "${REMOTE%% *}" != 0 ] || zv_fail "the remote text did not move the frame: $REMOTE"
zv_expect "the typed frame as the remote one" "$USER" "$REMOTE"

# ---- a hostile table: null, destroyed and wrong-class windows, positions out
# of range, 2 KB texts, foreign handles; the program answers afterwards.
BIG=$(head -c 2048 /dev/zero | tr '\0' 'y')
HOSTILE=(
  "POPUPWINDOW CLICKBUTTON1 POPUPWINDOW 1 SETOPTION2 POPUPWINDOW \"x\" SETREDIT2 POPUPWINDOW 0.5 SETSPINNER2"
  "MAINWINDOW 7 SETOPTION2 MAINWINDOW \"x\" SETREDIT2 MAINWINDOW OPTION1 MAINWINDOW OPTIONCOUNT1"
  "MAINWINDOW -5 NTHCHILDWINDOW2 WINDOWNAME1 MAINWINDOW 100000 NTHCHILDWINDOW2 WINDOWCLASS1"
  "MAINWINDOW \"$BIG\" FINDBYNAME2 ISNULLWINDOW1 MAINWINDOW \"$BIG\" FINDBYCLASS2 ISNULLWINDOW1"
  "\"$BIG\" FLOATINGWINDOW1 ISNULLWINDOW1 \"$BIG\" VIEWPORTWINDOW1 ISNULLWINDOW1 \"$BIG\" CONVERT2WND1 WINDOWPOS1"
  "\"$FOREIGN\" CONVERT2WND1 DUPL1 DUPL1 HIDEWINDOW1 MAXIMIZEWINDOW1 0 0 10 10 SETWINDOWPOS5"
  "-1 NTHFLOATINGWINDOW1 ISNULLWINDOW1 99999 NTHFLOATINGWINDOW1 ISNULLWINDOW1 -3 PANELWINDOW1 ISNULLWINDOW1"
  "1 2 3 CLICKBUTTON1 WINDOWNAME1 ISCHECKED1 DEPTH"
  "TOPMENU 99999 SUBMENU2 MENUCOUNT1 TOPMENU -1 1 MENUNAME3 TOPMENU 99999 0 ISMENUCHECKED3 TOPMENU 99999 1 1 SETMENUGRAYED4"
  "TOPMENU 500 \"$BIG\" NEWSUBMENU3 ISNULLMENU1 \"$BIG\" FINDTOPMENU1 ISNULLMENU1 TOPMENU \"$BIG\" MENUIDBYNAMEREC2"
  "\"$FOREIGN\" CONVERT2MENU1 MENUCOUNT1 \"$BIG\" CONVERT2MENU1 ISNULLMENU1 0 INITMENU1 ISNULLMENU1"
  "MAINWINDOW DUPL1 CONVERT2WND1 WINDOWCLASS1 CLICKMENUID2 1 MAINWINDOW CLICKMENUID2 DEPTH"
  "CLEARSTACK DEPTH"
)
for line in "${HOSTILE[@]}"; do
  got=$(ask "$line")
  echo "  hostile: ${line:0:60}... -> ${got:0:80}"
  [ "$got" != closed ] || zv_fail "the program closed the connection on a hostile line"
done
# The 2 KB submenu was inserted past the end of the bar: take it out again.
N=$(ask "TOPMENU MENUCOUNT1 RETRIEVE1")
[ "${N% }" -le "$TOP" ] || ask "TOPMENU $((${N% } - 1)) 1 DELETEMENU3" >/dev/null
TITLE=$(probe find Zentrovue "*" 10 | sed -n 's/.* titled "\(.*\)"$/\1/p')
zv_expect "the program answers after the hostile table" "$(ask "MAINWINDOW WINDOWNAME1")" "\"$TITLE\" "
probe idle Zentrovue "*" 30 || zv_fail "the main window does not answer after the hostile table"

zv_gui_close_unsaved "*"
echo "automation: handles as text and back, the popup found (Preferences, the file dialog's &Open), controls read and worked, a foreign window left alone, menus counted, searched, added to, invoked and checked, a hostile table survived"
