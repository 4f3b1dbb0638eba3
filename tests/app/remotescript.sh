#!/usr/bin/env bash
# Script objects from a remote client in the real program under its own Xvfb
# and Wine prefix: a tracker made remotely is read through its script value;
# the scene's burn-in setting is read and set through the scene object;
# "RUNSCRIPTFILE" of a ".py" script starts the Python launcher, whose script
# connects back with the port and PIN it was given and renames the tracker
# through "SETKDVATTRvar"; the new name reads back with "GET3" and
# Edit > Undo names the change.
#   tests/app/remotescript.sh     (ZV_REMOTESCRIPT_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-remotescript
zv_gui_need remotescript "$PROGRAM" "$PROBE" python3
zv_gui_begin remotescript "$PREFIX" "${ZV_REMOTESCRIPT_DISPLAYS:-:641 :642 :643 :644}"
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_MENU_DUMP=$TMP/menu.txt
export ZENTROVUE_PYTHON_PATH=$(command -v python3)

PORT=$(zv_free_port)
PIN="pin-$RANDOM-$RANDOM"

# Lines to the program, each reply line printed.
ask() { python3 "$ROOT/tests/support/listenclient.py" ask "$PORT" "$PIN" "$@" 9>&-; }

# The script the program starts: it finds its port and PIN on its command
# line, renames tracker 0 in a named undo group and leaves what it read.
cat >"$TMP/rename.py" <<PY
import socket, sys
port = int(sys.argv[sys.argv.index("-port") + 1])
pin = sys.argv[sys.argv.index("-pin") + 1]
s = socket.create_connection(("127.0.0.1", port))
s.sendall(pin.encode() + b"\n")
s.sendall(b'BEGIN "Beacon" "STR" "nm" 0 "TRK" SETKDVATTRvar "Rename tracker" ACCEPT1 "nm" 0 "TRK" GETKDVATTRvar\n')
buf = b""
while b"\r\n" not in buf:
    b = s.recv(4096)
    if not b:
        break
    buf += b
open("$TMP/script.txt", "wb").write(buf)
PY

probe() { "$PROBE" "$@" 9>&-; }
read_menu() {
  rm -f "$ZENTROVUE_MENU_DUMP"
  probe initmenu Zentrovue "*" || fail "cannot reach the main window"
  zv_wait_file "$ZENTROVUE_MENU_DUMP" "the menu bar to be dumped"
}
undo_text() {
  awk -v id="$(zv_cmd IDM_EDIT_UNDO)" '$3 == "item" && $4 == id { $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print; exit }' \
    "$ZENTROVUE_MENU_DUMP"
}

zv_program_open "*" -port "$PORT" -pin "$PIN"

zv_expect "a tracker made and read as a script value" \
  "$(ask "BEGIN 0 \"TRK\" CREATENEWKDVvar \"Add tracker\" ACCEPT1 \"obj.nm\" 0 \"TRK\" GETKDVATTRvar")" "0 \"STR\" \"Camera01\" "
zv_expect "the burn-in setting through the scene object" \
  "$(ask "\"burnInWhen\" \"SCENE\" GETKDVATTRvar BEGIN 4 \"INT\" \"burnInWhen\" \"SCENE\" SETKDVATTRvar \"burn\" ACCEPT1 \"burnInWhen\" \"SCENE\" GETKDVATTRvar")" \
  "\"DBL\" 1.500000000000000e+01 \"DBL\" 4.000000000000000e+00 "

ask "\"$TMP/rename.py\" RUNSCRIPTFILE" >/dev/null
renamed() { [ "$(ask "TRACKER 0 TRACKER_NAME GET3")" = "\"Beacon\" " ]; }
zv_wait_until 60 "the launched script to rename the tracker" renamed
zv_wait_file "$TMP/script.txt" "the launched script's reply"
zv_expect "what the launched script read back" "$(cat "$TMP/script.txt")" "$(printf '"STR" "Beacon" \r\n')"
zv_expect "the undo step's name" "$(ask "TOPUNDONAME")" "\"Rename tracker\" "
read_menu
undo=$(undo_text)
echo "Edit menu: \"$undo\""
case "$undo" in *"Rename tracker"*) ;; *) fail "Edit > Undo does not name the change (\"$undo\")" ;; esac

zv_gui_close_unsaved
echo "remotescript: a tracker read through its script value, the burn-in setting read and set through the scene object, a launched Python script renamed the tracker over the listener, Edit > Undo names the change"
