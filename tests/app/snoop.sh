#!/usr/bin/env bash
# Snooping clients and the assistant link in the program under its own Xvfb
# and Wine prefix: a Python client passes the assistant's handshake, snoops,
# and sees a real menu command (the Window menu's Summary, typed into the open
# menu) and a real click on a Summary panel button with their texts; its
# handshake changes the assistant button's face; a scene saved while it is
# connected, opened again, sends it the assistant's window rectangle (kind 15).
# Leaves no process behind.
#   tests/app/snoop.sh     (ZV_SNOOP_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-snoop
zv_gui_need snoop "$PROGRAM" "$PROBE" "$DLG" "$ENGINE/engine/libzvengine.so" xdotool convert import compare python3
SNOOPER=
zv_gui_on_exit() {
  [ -n "$SNOOPER" ] && zv_end_child "$SNOOPER"
  [ -f "$TMP/notes.txt" ] && { echo "== notes"; cat "$TMP/notes.txt"; } >&2
  [ -f "$TMP/program.log" ] && { echo "== program"; tail -20 "$TMP/program.log"; } >&2
  [ -f "$TMP/shot.png" ] && cp "$TMP/shot.png" "$ROOT/build/snoop-last.png" 2>/dev/null || true
}
zv_gui_begin snoop "$PREFIX" "${ZV_SNOOP_DISPLAYS:-:621 :622 :623 :624}"
export ZENTROVUE_USER_FOLDER=$TMP/user
DOS_TMP="Z:${TMP//\//\\}"
probe() { "$PROBE" "$@" 9>&-; }
shot() { import -window root "$TMP/shot.png"; }

zv_engine_tool zvprefs
zv_engine_tool zvassist
mkdir -p "$ZENTROVUE_USER_FOLDER"
"$TMP/zvprefs" "$ZENTROVUE_USER_FOLDER" autosaveEnable=0 9>&- || zv_fail "cannot turn auto-save off"

PORT=$(zv_free_port)
PIN="pin-$RANDOM-$RANDOM"

# The assistant: the handshake (its answer from zvassist), a window position,
# then snooping; every note one line of notes.txt.
cat >"$TMP/snooper.py" <<'PY'
import socket, subprocess, sys
port, pin, answer, out = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
s = socket.create_connection(("127.0.0.1", port))
s.sendall(pin.encode() + b"\n")
f = open(out, "w")
buf = b""
def ask(line):
    global buf
    s.sendall(line.encode() + b"\n")
    while b"\r\n" not in buf:
        b = s.recv(65536)
        if not b:
            f.write("closed\n")
            f.flush()
            sys.exit(0)
        buf += b
    reply, buf = buf.split(b"\r\n", 1)
    return reply.decode()
challenge = ask('"77" MWJQUERY').strip().strip('"')
response = subprocess.check_output([answer, challenge]).decode().strip()
f.write("handshake: %s %s [%s]\n" % (challenge, response, ask('"%s" MWJRESPONSE' % response)))
f.write("position: [%s]\n" % ask("10 20 330 440 0 SETMORWENAPOS"))
f.write("start: [%s]\n" % ask("STARTSNOOPING"))
f.write("snooping\n")
f.flush()
while True:
    f.write(ask("SNOOP") + "\n")
    f.flush()
PY

zv_program_open "*" -port "$PORT" -pin "$PIN"

# The assistant button's face before any assistant is connected.
read -r AX AY AW AH < <(probe child Zentrovue "*" "Butt#2174") || zv_fail "no assistant button"
shot
cp "$TMP/shot.png" "$TMP/before.png"
face_changed() {
  shot
  local d
  d=$(compare -metric AE -crop "${AW}x${AH}+${AX}+${AY}" "$TMP/before.png" "$TMP/shot.png" null: 2>&1 || true)
  [ "${d%% *}" -gt 0 ] 2>/dev/null
}

python3 "$TMP/snooper.py" "$PORT" "$PIN" "$TMP/zvassist" "$TMP/notes.txt" 9>&- &
SNOOPER=$!
zv_wait_until 30 "the assistant to snoop" grep -qx snooping "$TMP/notes.txt"
zv_wait_until 30 "the assistant button to show the connected assistant" face_changed
cp "$TMP/shot.png" "$ROOT/build/snoop-assistant.png" 2>/dev/null || true
echo "ok: the handshake changed the assistant button's face"

note() {  # REGEX: a note line matching it came
  grep -qE "$1" "$TMP/notes.txt"
}
# A menu command typed into the open Window menu.
SUMM=$(zv_cmd IDM_WINDOW_SUMM)
probe openmenu Zentrovue "*" w >/dev/null || zv_fail "the Window menu did not open"
xdotool key u
for kind in 1 2; do
  zv_wait_until 30 "the menu command's note of kind $kind" \
    note "^$SUMM \"[0-9a-f]{16}\" $kind \"main window\\|Summary Panel\\|[^|\"]+\" $"
done
echo "ok: the menu command came as \"main window|Summary Panel|class\", before and after"

# A real click on the Summary panel's fine-tune settings button.
zv_poll "$ZV_GUI_TIMEOUT" zv_quiet probe child Zentrovue "*" "Butt#1827" || zv_fail "no Summary panel button"
read -r BX BY BW BH < <(probe child Zentrovue "*" "Butt#1827")
xdotool mousemove $((BX + BW / 2)) $((BY + BH / 2))
probe idle Zentrovue "*" 10
xdotool click 1
for kind in 1 2; do
  zv_wait_until 30 "the button's note of kind $kind" note "^1827 \"[0-9a-f]{16}\" $kind \"Summary panel\\|[^|\"]+\\|Butt\" $"
done
BEFORE=$(grep -E '^1827 .* 1 ' "$TMP/notes.txt" | head -1 | cut -d' ' -f4-)
AFTER=$(grep -E '^1827 .* 2 ' "$TMP/notes.txt" | head -1 | cut -d' ' -f4-)
zv_expect "the button's before and after texts" "$AFTER" "$BEFORE"
probe idle Zentrovue "*" 30

# A dialog's opening and closing notes and its buttons' notes carry its title.
zv_command IDM_EDIT_SETTINGS
zv_wait_until 30 "the dialog's opening note" note '^125 "[0-9a-f]{16}" 4 "Scene Settings" $'
"$DLG" press "Scene Settings" 2 9>&- || zv_fail "no Cancel in the scene settings dialog"
zv_wait_until 30 "the Cancel button's note" note '^2 "[0-9a-f]{16}" 1 "Scene Settings\|Cancel\|Button" $'
zv_wait_until 30 "the dialog's closing note" note '^125 "[0-9a-f]{16}" 5 "Scene Settings" $'
echo "ok: the scene settings dialog's notes name it"
probe idle Zentrovue "*" 30

# Saved while the assistant is connected, opened again: its rectangle comes.
zv_command IDM_FILE_SAVE_AS
probe filename "Zentrovue Save File Name" "$DOS_TMP\\assist.zvj" "$ZV_GUI_TIMEOUT" || zv_fail "no save dialog"
zv_wait_until "$ZV_GUI_TIMEOUT" "the saved scene" test -s "$TMP/assist.zvj"
probe idle Zentrovue "*" 30
note '^0 "0{16}" 15 ' && zv_fail "a window rectangle came before the scene was opened again"
zv_command IDM_FILE_OPEN
zv_filename_answering "Select Scene or Image File" "$DOS_TMP\\assist.zvj"
zv_wait_until "$ZV_GUI_TIMEOUT" "the assistant's rectangle after opening" note '^0 "0{16}" 15 "10,20,330,440,0" $'
echo "ok: the scene opened again sent the assistant its rectangle"

zv_gui_close_program
zv_wait_until 30 "the snooper to be closed with the program" grep -qx closed "$TMP/notes.txt"
zv_end_child "$SNOOPER"
SNOOPER=
echo "snoop: handshake and button face, a menu command and a panel click with their texts, the rectangle after reopening a scene"
