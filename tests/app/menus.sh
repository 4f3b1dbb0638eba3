#!/usr/bin/env bash
# User-interface test of the main menu: starts the program under its own Xvfb
# and Wine prefix and reads the menu bar back as the program dumps it after
# each opening (ZENTROVUE_MENU_DUMP). Checks the eight drop-downs against the
# resource, the items greyed for commands without a handler, the Undo item
# after a command, checks that follow the commands, a greyed command sent by
# key, Save As through the save dialog, Close and the recent file, and the
# check marks drawn in the open View menu. Leaves no process behind.
#   tests/app/menus.sh        (ZV_XVFB_DISPLAY=N uses display :N; ZV_MENU_SCREENSHOT=file.png keeps the shot)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
BUILD=${ZV_GUI_BUILD:-$ROOT/build/gui}
PROGRAM=$BUILD/app/zentrovue.exe
PROBE=$BUILD/tests/app/zvprobe.exe
PREFIX=$ROOT/build/wineprefix-menus
START_TIMEOUT=30
EXIT_TIMEOUT=20

for f in "$PROGRAM" "$PROBE"; do
  [ -x "$f" ] || { echo "menus: $f is missing (run scripts/build.sh)" >&2; exit 1; }
done
command -v import >/dev/null && command -v convert >/dev/null || { echo "menus: ImageMagick is missing" >&2; exit 1; }

source "$ROOT/tests/support/guitest.sh"
zv_gui_begin menus "$PREFIX" "${ZV_XVFB_DISPLAY:+:$ZV_XVFB_DISPLAY} :121 :122 :123 :124"

export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_MENU_DUMP=$TMP/menu.txt
TITLE_TAIL=" - Zentrovue 2024 Build 1057 64-bit - *"

fail() {
  [ -f "$TMP/program.log" ] && cat "$TMP/program.log" >&2
  echo "menus: $*" >&2
  exit 1
}
probe() { "$PROBE" "$@" 9>&-; }
# Opens the menu bar as far as the program knows (WM_INITMENU) and waits for its dump.
read_menu() {
  rm -f "$ZENTROVUE_MENU_DUMP"
  probe initmenu Zentrovue "*" || fail "cannot reach the main window"
  for _ in $(seq 50); do
    [ -s "$ZENTROVUE_MENU_DUMP" ] && return 0
    sleep 0.1
  done
  fail "the menu bar was not dumped"
}
# Sends a command and waits for it to arrive.
command() {
  probe command Zentrovue "*" "$1" || fail "cannot send command $1"
  sleep 0.5
}
check() {  # python check of the dump: check NAME [ARGS]
  python3 "$TMP/check.py" "$ZENTROVUE_MENU_DUMP" "$ROOT/gui/app/menus.rc" "$@" || fail "menu check \"$1\" failed"
}

cat >"$TMP/check.py" <<'PY'
import os, re, sys
dump, rc, what, args = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]

def read_dump():
    items = []  # (depth, pos, kind, id, greyed, checked, text)
    for line in open(dump, encoding="latin-1"):
        d, p, kind, ident, flags, *text = line.rstrip("\n").split(" ", 5)
        items.append((int(d), int(p), kind, int(ident), flags[0] == "G", flags[1] == "C", " ".join(text)))
    return items

def tree(items):
    # Top-level drop-downs: (title, [items of all depths below it]).
    out = []
    for it in items:
        if it[0] == 0:
            out.append((it[6], []))
        else:
            out[-1][1].append(it)
    return out

def resource_main():
    ids = {}
    for line in open(os.path.join(os.path.dirname(rc), "..", "..", "engine", "commands", "cmdids.h")):
        m = re.match(r"#define (IDM_\w+) (\d+)", line)
        if m: ids[m.group(1)] = int(m.group(2))
    text = open(rc).read()
    body = text[text.index("IDR_MAINMENU MENU"):text.index("IDR_CONTEXTMENUS")]
    menus, depth = [], 0
    for line in body.splitlines():
        s = line.strip()
        if s == "BEGIN": depth += 1; continue
        if s == "END": depth -= 1; continue
        m = re.match(r'POPUP "(.*)"', s)
        if m:
            if depth == 1: menus.append((m.group(1), []))
            else: menus[-1][1].append(("popup", 0))
            continue
        if s == "MENUITEM SEPARATOR": menus[-1][1].append(("sep", 0)); continue
        m = re.match(r'MENUITEM ".*", (IDM_\w+)', s)
        if m: menus[-1][1].append(("item", ids[m.group(1)]))
    return menus

items = read_dump()
menus = tree(items)
if what == "structure":
    want = resource_main()
    titles = [t for t, _ in menus]
    assert titles == [t for t, _ in want], titles
    for (title, got), (_, exp) in zip(menus, want):
        got_seq = [(k, i) for (_, _, k, i, *_ ) in got if not (50000 <= i < 52000)]
        exp_seq = [(k, i) for (k, i) in exp if i != 40011]  # Dump goes at the first opening
        if title == "S&cript":
            exp_seq.remove(("sep", 0))  # the script bars' placeholder
        assert got_seq == exp_seq, (title, got_seq, exp_seq)
    assert not any(it[3] == 40011 for it in items), "Dump is still there"
    print("eight drop-downs as the resource has them")
elif what == "greyed":
    live = set(int(x) for x in open(args[0]).read().split())
    greyed_rules = set(int(x) for x in args[1:])
    bad = []
    for (d, p, kind, i, g, c, t) in items:
        if kind != "item" or i < 40000: continue
        want = (i not in live) or (i in greyed_rules)
        if g != want: bad.append((i, t, g))
    assert not bad, bad
    print("greyed:", sum(1 for it in items if it[4]))
elif what == "text":
    ident, want = int(args[0]), args[1]
    got = [it[6] for it in items if it[3] == ident and it[2] == "item"]
    assert got and re.fullmatch(want, got[0]), (ident, got, want)
    print(ident, "reads", repr(got[0]))
elif what == "checked":
    # checked ID... -- unchecked ID...
    on = True
    for a in args:
        if a == "--": on = False; continue
        got = [it[5] for it in items if it[3] == int(a) and it[2] == "item"]
        assert got and got[0] == on, (a, got, on)
    print("checks as expected:", " ".join(args))
elif what == "viewchecks":
    view = dict(menus)["&View"]
    print(sum(1 for it in view if it[0] == 1 and it[5]))
elif what == "marks":
    # marks RAW W H: counts the runs of dark rows in the check-mark strip
    raw, w, h = args[0], int(args[1]), int(args[2])
    data = open(raw, "rb").read()
    dark = [any(data[y * w + x] < 100 for x in range(w)) for y in range(h)]
    runs, prev = 0, False
    for d in dark:
        if d and not prev: runs += 1
        prev = d
    print(runs)
PY

start_program() {
  "$PROGRAM" "$@" 9>&- >"$TMP/program.log" 2>&1 &
  PROGRAM_PID=$!
}
close_program() { zv_gui_close_program; }

# The commands served now; every other command item is greyed.
cat >"$TMP/live.txt" <<'IDS'
40002 40086 40003 40004 40540 40539 40610 40063 40089 40068
40151 40522 40563 40747 40606 40494 40525 40157 40523 40524 40516 40005
40008 40009 40349 40350 40351 40352 40548 40599 40601 40346 40541 40246 40244 40007 40006 40076
40040 40039 40088 40041 40054 40056 40080 40087 40132 40146 40233 40242 40354 40436 40437 40542 40679 40081
40435 40434 40442 40439 40443 40444 40445 40446 40441 40448 40507 40508 40520 40545 40617
40025 40024 40020 40021 40022 40023 40565 40566 40567 40568 40614 40678
40714 40717 40715 40716 40718 40711 40712 40719 40710 40713 40586 40587 40325 40326 40517
40059 40143 40249 40432 40427
40036 40082 40083 40418 40419 40420 40421 40144 40344 40164 40361 40676 40309 40037 40148 40310 40450
40311 40312 40313 40315 40391 40317 40314 40316 40392
40218 40338 40648 40334 40042 40069 40240 40659
40014 40293
40079 40075 40070 40026 40518 40521 40547 40027 40029 40030 40480 40031 40067 40215 40554 40329 40033 40328 40327 40611
40152 40153 40154 40155 40158 40161 40162 40502
40292 40053
40072 40608 40609 40339 40073 40074 40084 40546 40662 40663 40602
40010 40034 40078 40498 40499
50000 50001 50002 51000
IDS

start_program
# Fresh preferences: the language dialog comes first.
probe language - - 1 "$START_TIMEOUT" >/dev/null || fail "no language dialog at the first start"
probe find Zentrovue "Unnamed$TITLE_TAIL" "$START_TIMEOUT" >/dev/null || fail "no main window"

# The menu bar as the resource has it, Dump gone after the first opening.
read_menu
check structure
read_menu
check structure
# New scene: Undo and Redo greyed, Activate other eye greyed without a stereo pair.
check greyed "$TMP/live.txt" 40008 40009 40334
check text 40008 'Undo (\|.+)?'

# A command by message: the Undo item names it, with its key.
command 40042
read_menu
check text 40008 'Undo Add Object\|.+'
check greyed "$TMP/live.txt" 40009 40334

# Checks follow the commands: speeds, direction, paths, sort.
check checked 40024 -- 40020 40021 40022 40023 40025
probe key Zentrovue "*" 0x52 40025 10 >/dev/null || fail "R did not reach Play in Reverse"
command 40021
command 40566
command 40143
read_menu
check checked 40021 40025 40566 40143 -- 40024 40020 40022 40023 40565 40567 40568 40059 40249 40432

# A greyed command sent by key (F6, the tracker panel) does nothing, and nothing crashes.
probe key Zentrovue "*" 0x75 40026 10 >/dev/null || fail "F6 did not reach its command"
read_menu
check greyed "$TMP/live.txt" 40009 40334
probe find Zentrovue "Unnamed$TITLE_TAIL" 5 >/dev/null || fail "the window changed after a greyed command"

# Save As through the save dialog, Close, then the recent file reopens the scene.
command 40004
probe filename "Zentrovue Save File Name" "Z:${TMP//\//\\}\\kept.zvj" 20 || fail "no save dialog"
probe find Zentrovue "kept$TITLE_TAIL" 20 >/dev/null || fail "the title does not show the saved scene"
[ -f "$TMP/kept.zvj" ] || fail "the scene was not written"
command 40610
probe find Zentrovue "Unnamed$TITLE_TAIL" 20 >/dev/null || fail "Close left the scene open"
read_menu
check text 51000 ".*kept\.zvj"
command 51000
probe find Zentrovue "kept$TITLE_TAIL" 20 >/dev/null || fail "the recent file did not reopen the scene"
read_menu
check text 50001 ".+"  # the moving object came back with the scene

# The open View menu shows its check marks.
read_menu
want=$(python3 "$TMP/check.py" "$ZENTROVUE_MENU_DUMP" "$ROOT/gui/app/menus.rc" viewchecks)
rect=$(probe openmenu Zentrovue "*" v) || fail "the View menu did not open"
read -r left top right bottom <<<"$rect"
shot=${ZV_MENU_SCREENSHOT:-$TMP/view.png}
import -window root "$shot"
probe endmenu Zentrovue "*" || true
strip_w=14
convert "$shot" -crop "${strip_w}x$((bottom - top - 4))+$((left + 3))+$((top + 2))" +repage -colorspace gray -depth 8 "gray:$TMP/strip.raw"
got=$(python3 "$TMP/check.py" "$ZENTROVUE_MENU_DUMP" "$ROOT/gui/app/menus.rc" marks "$TMP/strip.raw" "$strip_w" $((bottom - top - 4)))
[ "$got" = "$want" ] || fail "the open View menu shows $got check marks, the menu has $want checked items"
sleep 0.5

# Help opens only the program folder's documents: a missing one is reported.
command 40151
probe dismiss Zentrovue 10 >"$TMP/box.txt" || fail "no message for a missing manual"
grep -q "Documentation/ZentrovueUM.pdf" "$TMP/box.txt" || { cat "$TMP/box.txt" >&2; fail "the message does not name the manual"; }

close_program
echo "menus: eight drop-downs as the resource has them, greyed commands without handlers, Undo named after a command, checks following commands, greyed key harmless, Save As, Close and the recent file, a missing manual reported, $want check marks drawn in the View menu"
