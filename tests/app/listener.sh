#!/usr/bin/env bash
# The remote-control listener in the program under its own Xvfb and Wine prefix:
# started with -port P -pin S, a Python client gets in with the PIN and nothing
# with another; "LOCK" waits while a real drag (xdotool) on the time bar holds
# the mouse and is granted when the button is released; a lock holder killed
# while it holds the program lets a menu open again (screenshot); closed with
# connections open, the program ends cleanly. A snooping holder that closes
# with a byte unread frees the window too, and Ctrl+C takes the window back
# from a live holder. A client's undo group parks the
# window: the user's real click on Undo runs after "ACCEPT1" and undoes the
# client's change, which the Edit menu then names; a font size set through the
# preference verbs shows after "REDRAW". Leaves no process behind.
#   tests/app/listener.sh     (ZV_LISTENER_DISPLAYS=":N :M": display numbers to use)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-listener
zv_gui_need listener "$PROGRAM" "$PROBE" xdotool convert import python3
CLIENTS=()
zv_gui_on_exit() {
  local c
  xdotool mouseup 1 2>/dev/null || true
  for c in "${CLIENTS[@]}"; do zv_end_child "$c"; done
  for c in "$TMP"/*.txt; do [ -f "$c" ] && { echo "== $(basename "$c")"; cat "$c"; } >&2; done
  [ -f "$TMP/shot.png" ] && cp "$TMP/shot.png" "$ROOT/build/listener-last.png" 2>/dev/null || true
}
zv_gui_begin listener "$PREFIX" "${ZV_LISTENER_DISPLAYS:-:611 :612 :613 :614}"
export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_MENU_DUMP=$TMP/menu.txt
probe() { "$PROBE" "$@" 9>&-; }

PORT=$(zv_free_port)
PIN="pin-$RANDOM-$RANDOM"

# The client: LINE... sent one by one after the PIN line, each reply line
# written to OUT as it comes ("closed" when the program closed or reset the socket);
# with hold, it then stays connected until it is killed.
cat >"$TMP/client.py" <<'PY'
import os, socket, sys, time
port, pin, out, hold = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4] == "hold"
s = socket.create_connection(("127.0.0.1", port))
s.sendall(pin.encode() + b"\n")
f = open(out, "w")
def say(t):
    f.write(t + "\n")
    f.flush()
buf = b""
for line in sys.argv[5:]:
    if line.startswith("@wait "):  # until the test makes that file
        while not os.path.exists(line[6:]):
            time.sleep(0.02)
        continue
    say("asked " + line)
    try:
        s.sendall(line.encode() + b"\n")
        while b"\r\n" not in buf:
            b = s.recv(4096)
            if not b:
                raise ConnectionResetError
            buf += b
    except (ConnectionResetError, BrokenPipeError):
        # A program that closes with our line unread resets rather than ends.
        say("closed")
        sys.exit(0)
    reply, buf = buf.split(b"\r\n", 1)
    say("reply " + reply.decode())
while hold:
    time.sleep(1)
PY
client() {  # OUT hold|once LINE...: in the background, its id in CLIENT
  python3 "$TMP/client.py" "$PORT" "$PIN" "$1" "${@:2}" 9>&- &
  CLIENT=$!
  CLIENTS+=("$CLIENT")
}
has_line() { grep -qxF "$2" "$1" 2>/dev/null; }
shot() { import -window root "$TMP/shot.png"; }

zv_program_open "*" -port "$PORT" -pin "$PIN"

# In with the PIN, nothing at all with another one.
python3 "$TMP/client.py" "$PORT" "$PIN" "$TMP/depth.txt" once "1 2.5 \"a b\" DEPTH" "RETRIEVE1" "DISCARDCHANGES" 9>&-
zv_expect "the stack over the socket" "$(cat "$TMP/depth.txt")" "$(printf 'asked 1 2.5 "a b" DEPTH\nreply 3 \nasked RETRIEVE1\nreply "a b" \nasked DISCARDCHANGES\nreply BADCMD ')"
python3 "$TMP/client.py" "$PORT" "wrong-$PIN" "$TMP/wrong.txt" once "DEPTH" 9>&-
zv_expect "a wrong PIN" "$(cat "$TMP/wrong.txt")" "$(printf 'asked DEPTH\nclosed')"

# "LOCK" while a real drag on the time bar holds the mouse: asked, not granted
# while the button is down, granted on release.
read -r X Y W H < <(probe child Zentrovue "*" TimeBar) || zv_fail "no time bar"
xdotool mousemove $((X + W / 3)) $((Y + H / 2))
probe idle Zentrovue "*" 10
xdotool mousedown 1
xdotool mousemove $((X + W / 2)) $((Y + H / 2))
probe idle Zentrovue "*" 10
client "$TMP/drag.txt" once "LOCK ISLOCKEDBYME" "UNLOCK ISLOCKED"
zv_wait_until 20 "the client to ask for the lock" has_line "$TMP/drag.txt" "asked LOCK ISLOCKEDBYME"
# Each refused request is answered by the window's thread, which stays idle
# between them; after several rounds the lock is still not granted.
for _ in 1 2 3 4 5; do probe idle Zentrovue "*" 10; done
has_line "$TMP/drag.txt" "reply 1 " && zv_fail "LOCK was granted while the mouse was held"
xdotool mouseup 1
zv_wait_until 20 "LOCK to be granted on the release" has_line "$TMP/drag.txt" "reply 1 "
zv_wait_until 20 "UNLOCK" has_line "$TMP/drag.txt" "reply 0 "
zv_end_child "$CLIENT"

# A holder killed while it holds the hand-off: the program is parked while it
# lives, and answers again once it is gone.
client "$TMP/hold.txt" hold "LOCK ISLOCKEDBYME"
HOLDER=$CLIENT
zv_wait_until 20 "the holder's lock" has_line "$TMP/hold.txt" "reply 1 "
probe idle Zentrovue "*" 2 2>/dev/null && zv_fail "the main window answered while a connection held it"
kill -9 "$HOLDER"
wait "$HOLDER" 2>/dev/null || true
probe idle Zentrovue "*" 30 || zv_fail "the main window stays parked after the holder was killed"
read -r MX MY MW MH < <(probe openmenu Zentrovue "*" F) || zv_fail "the File menu did not open"
probe menu 10 >/dev/null || zv_fail "no popup menu is open"
shot
# The menu's face is drawn where its popup lies: light items over the dark
# window behind it.
light() {  # X Y: each channel of the screenshot's pixel at least C0
  local hex
  hex=$(convert "$TMP/shot.png" -format "%[hex:p{$1,$2}]" info: | cut -c1-6)
  echo "pixel $1,$2: $hex"
  [ $((16#${hex:0:2})) -ge 192 ] && [ $((16#${hex:2:2})) -ge 192 ] && [ $((16#${hex:4:2})) -ge 192 ]
}
echo "menu popup at $MX $MY ${MW}x$MH"
light $((MX + MW - 12)) $((MY + MH / 2)) || zv_fail "no menu face at the popup's place"
light $((MX + MW + 200)) $((MY + MH / 2)) && zv_fail "the window beside the menu is light: the shot shows no menu"
probe endmenu Zentrovue "*"

# The fuzzing's find: a holder that starts "SNOOP", sends one more byte while
# it waits and closes. The hand-off goes with it: another client finds the
# window free and its verbs answered, and the File menu opens.
python3 "$ROOT/tests/app/listener_snoop_hold.py" "$PORT" "$PIN" >"$TMP/snoophold.txt" 9>&-
cat "$TMP/snoophold.txt"
grep -qF "B ISLOCKED -> b'0 \r\n'" "$TMP/snoophold.txt" || zv_fail "the closed snooping holder still holds the window"
grep -q "B UNDOCOUNT -> b'[0-9]* [\\]r[\\]n'" "$TMP/snoophold.txt" || zv_fail "a user-interface verb was not answered"
probe idle Zentrovue "*" 30 || zv_fail "the main window stays parked after the snooping holder closed"
probe openmenu Zentrovue "*" F >/dev/null || zv_fail "the File menu did not open after the snooping holder closed"
probe menu 10 >/dev/null || zv_fail "no popup menu is open"
probe endmenu Zentrovue "*"

# A client's undo group holds the window: the user's real click on the Undo
# button waits and runs after "ACCEPT1", so it undoes the client's change,
# which the redo list and the Edit menu then name.
read -r UX UY UW UH < <(probe child Zentrovue "*" "Butt#1074") || zv_fail "no Undo button"
client "$TMP/group.txt" hold "SCENE SCENE_ANIMS GET2 BEGIN SCENE SCENE_ANIMS 7 SET3 SCENE SCENE_ANIMS GET2 ISLOCKEDBYME" \
  "@wait $TMP/accept" "\"Remote anims\" ACCEPT1 ISLOCKEDBYME" "@wait $TMP/read" "SCENE SCENE_ANIMS GET2 REDOCOUNT TOPREDONAME"
GROUP=$CLIENT
zv_wait_until 20 "the client's group" grep -q "^reply .* 7 1 $" "$TMP/group.txt"
ANIMS=$(sed -n 's/^reply \(-\{0,1\}[0-9]*\) 7 1 $/\1/p' "$TMP/group.txt")
[ -n "$ANIMS" ] || zv_fail "no value before the group: $(cat "$TMP/group.txt")"
probe idle Zentrovue "*" 2 2>/dev/null && zv_fail "the main window answered while a client's group was open"
xdotool mousemove $((UX + UW / 2)) $((UY + UH / 2)) click 1
touch "$TMP/accept"
zv_wait_until 20 "ACCEPT1" has_line "$TMP/group.txt" "reply 0 "
# The first click on Undo tells of its right-click menu in a box first.
probe answer Zentrovue 1 30 >/dev/null || zv_fail "no hint box after the click on Undo"
probe idle Zentrovue "*" 30 || zv_fail "the window stays parked after ACCEPT1"
touch "$TMP/read"
zv_wait_until 20 "the values after the click" grep -q "^reply $ANIMS 1 \"Remote anims\" $" "$TMP/group.txt" ||
  zv_fail "the click did not undo the client's change after ACCEPT1: $(cat "$TMP/group.txt")"
rm -f "$ZENTROVUE_MENU_DUMP"
probe initmenu Zentrovue "*" || zv_fail "cannot reach the main window"
zv_wait_file "$ZENTROVUE_MENU_DUMP" "the menu bar to be dumped"
grep -q " item [0-9]* -- Redo Remote anims" "$ZENTROVUE_MENU_DUMP" || zv_fail "the Edit menu does not name the client's change: $(grep -i 'redo\|undo' "$ZENTROVUE_MENU_DUMP")"
zv_end_child "$GROUP"

# A preference changed remotely: the font size, then "REDRAW".
shot
cp "$TMP/shot.png" "$TMP/before-font.png"
python3 "$TMP/client.py" "$PORT" "$PIN" "$TMP/font.txt" once "\"fontsize\" FINDUIPREFVAR1" 9>&-
ROW=$(sed -n 's/^reply \([0-9]*\) $/\1/p' "$TMP/font.txt" | tail -1)
python3 "$TMP/client.py" "$PORT" "$PIN" "$TMP/font2.txt" once "$ROW UIPREFID1" 9>&-
PNUM=$(sed -n 's/^reply \([0-9]*\) $/\1/p' "$TMP/font2.txt" | tail -1)
python3 "$TMP/client.py" "$PORT" "$PIN" "$TMP/font3.txt" once "BEGINP $PNUM 24 SETP2 ACCEPTP REDRAW $PNUM GETP1" 9>&-
zv_expect "the font size read back" "$(tail -1 "$TMP/font3.txt")" "reply 24 "
probe idle Zentrovue "*" "$ZV_GUI_TIMEOUT"
shot
cp "$TMP/shot.png" "$ROOT/build/listener-font.png" 2>/dev/null || true
# The time bar's frame labels are drawn in the interface font: their row of
# pixels changes with the new size (the view behind it is animated, the bar not).
read -r TX TY TW TH < <(probe child Zentrovue "*" TimeBar) || zv_fail "no time bar"
DIFF=$(compare -metric AE -crop "${TW}x${TH}+${TX}+${TY}" "$TMP/before-font.png" "$TMP/shot.png" null: 2>&1 || true)
echo "font size 24: $DIFF pixels of the time bar differ from before"
[ "${DIFF%% *}" -gt 0 ] 2>/dev/null || zv_fail "the time bar did not change with the font size ($DIFF)"

# Ctrl+C while a live client holds the window: the hand-off is taken back
# and the close asks its save question (answered Cancel: the program stays).
client "$TMP/sigint.txt" hold "LOCK ISLOCKEDBYME"
zv_wait_until 20 "the holder's lock" has_line "$TMP/sigint.txt" "reply 1 "
probe idle Zentrovue "*" 2 2>/dev/null && zv_fail "the main window answered while a connection held it"
kill -INT "$PROGRAM_PID"
probe answer Zentrovue 2 30 >/dev/null || zv_fail "no save question after Ctrl+C while a client held the window"
probe idle Zentrovue "*" 30 || zv_fail "the main window stays parked after Ctrl+C"
zv_end_child "$CLIENT"

# Closed with a client connected (the scene changed: the save question is
# answered No), the program ends by itself.
client "$TMP/last.txt" hold "DEPTH"
zv_wait_until 20 "the last client" has_line "$TMP/last.txt" "reply 0 "
zv_gui_close_unsaved
zv_end_child "$CLIENT"
echo "listener: PIN line, stack over the socket, LOCK waiting for a real drag's release, a killed holder and a closed snooping holder freeing the window and its menu, Ctrl+C taking the window back, a click waiting for a client's group and undoing it, the font size through the preference verbs"
