#!/usr/bin/env bash
# User-interface test of the main menu: starts the program under its own Xvfb
# and Wine prefix and reads the menu bar back as the program dumps it after
# each opening (ZENTROVUE_MENU_DUMP). Checks the eight drop-downs against the
# resource, that each command of the main menu is served or has its reason for
# not being served, the items greyed for commands without a handler, the empty
# Script bars popup's hint and a found bar in its place, the Undo item
# after a command, checks that follow the commands, a greyed command sent by
# key, Save As through the save dialog, Close and the recent file, and the
# check marks drawn in the open View menu, and the Window menu's letters
# typed in the open menu. Leaves no process behind.
#   tests/app/menus.sh        (ZV_XVFB_DISPLAY=N uses display :N; ZV_MENU_SCREENSHOT=file.png keeps the shot;
#                              ZV_MENU_KEEP=folder keeps the Window-menu shots)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/tests/support/guitest.sh"
PREFIX=$ROOT/build/wineprefix-menus
zv_gui_need menus "$PROGRAM" "$PROBE" import convert
zv_gui_begin menus "$PREFIX" "${ZV_XVFB_DISPLAY:+:$ZV_XVFB_DISPLAY} :121 :122 :123 :124"

export ZENTROVUE_USER_FOLDER=$TMP/user
export ZENTROVUE_MENU_DUMP=$TMP/menu.txt
TITLE_TAIL=" - Zentrovue 2024 Build 1057 64-bit - *"

probe() { "$PROBE" "$@" 9>&-; }
# Opens the menu bar as far as the program knows (WM_INITMENU) and waits for its dump.
read_menu() {
  rm -f "$ZENTROVUE_MENU_DUMP"
  probe initmenu Zentrovue "*" || fail "cannot reach the main window"
  zv_wait_file "$ZENTROVUE_MENU_DUMP" "the menu bar to be dumped"
}
# Sends a command and waits for it to arrive.
command() { zv_command "$1"; }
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

# The command ids by name; a command is given by its name or its number.
IDS = {}
for line in open(os.path.join(os.path.dirname(rc), "..", "..", "engine", "commands", "cmdids.h")):
    m = re.match(r"#define (\w+) (\d+)", line)
    if m: IDS[m.group(1)] = int(m.group(2))
def ident(a):
    return IDS[a] if a in IDS else int(a)

def resource_main():
    ids = IDS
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
        # The dynamic lists and the script menus (the shipped exporters) are not in the resource.
        got_seq = [(k, i) for (_, _, k, i, *_ ) in got if not (IDS["IDM_OBJECT_FIRST"] <= i < IDS["IDM_PRIMITIVE_FIRST"])]
        exp_seq = [(k, i) for (k, i) in exp if i != IDS["IDM_FILE_DUMP"]]  # Dump goes at the first opening
        if title == "S&cript":
            # the script bars' placeholder gives way to the empty popup's hint
            exp_seq[exp_seq.index(("sep", 0))] = ("item", IDS["IDM_SCRIPT_MANAGER"])
        assert got_seq == exp_seq, (title, got_seq, exp_seq)
    assert not any(it[3] == IDS["IDM_FILE_DUMP"] for it in items), "Dump is still there"
    print("eight drop-downs as the resource has them")
elif what == "greyed":
    live = set(ident(x) for x in open(args[0]).read().split())
    greyed_rules = set(ident(x) for x in args[1:])
    bad = []
    for (d, p, kind, i, g, c, t) in items:
        if kind != "item" or i < IDS["ID_MENU_FIRST"]: continue
        if IDS["IDM_EXPORTER_FIRST"] <= i < IDS["IDM_PRIMITIVE_FIRST"]: continue  # script menus: live when listed
        want = (i not in live) or (i in greyed_rules)
        if g != want: bad.append((i, t, g))
    assert not bad, bad
    print("greyed:", sum(1 for it in items if it[4]))
elif what == "unserved":
    # Each command item of the resource's main menu is served or has its reason.
    live = set(ident(x) for x in open(args[0]).read().split())
    reasons = {}
    for line in open(args[1]):
        name, _, why = line.strip().partition(" ")
        assert why, ("no reason given", name)
        reasons[ident(name)] = why
    items = set(i for _, entries in resource_main() for (k, i) in entries if k == "item")
    missing = sorted(i for i in items - live if i not in reasons)
    assert not missing, ("main-menu commands without a handler or a reason", missing)
    stale = sorted(i for i in reasons if i in live or i not in items)
    assert not stale, ("reasons for commands that are served or not in the menu", stale)
    print(len(items), "main-menu commands:", len(items & live), "served,", len(reasons), "with their reason")
elif what == "text":
    ident_, want = ident(args[0]), args[1]
    got = [it[6] for it in items if it[3] == ident_ and it[2] == "item"]
    assert got and re.fullmatch(want, got[0]), (args[0], got, want)
    print(args[0], "reads", repr(got[0]))
elif what == "checked":
    # checked ID... -- unchecked ID...
    on = True
    for a in args:
        if a == "--": on = False; continue
        got = [it[5] for it in items if it[3] == ident(a) and it[2] == "item"]
        assert got and got[0] == on, (a, got, on)
    print("checks as expected:", " ".join(args))
elif what == "mnemonics":
    # mnemonics MENU...: the marked letters of each drop-down's own items are unique
    for title in args:
        own = [it for it in dict(menus)[title] if it[0] == 1 and it[2] != "sep"]
        seen = {}
        for it in own:
            m = re.search(r"&([^&])", it[6].replace("&&", ""))
            if m:
                seen.setdefault(m.group(1).lower(), []).append(it[6])
        twice = {k: v for k, v in seen.items() if len(v) > 1}
        assert not twice, (title, twice)
    print("unique mnemonics in", " ".join(args))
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

close_program() { zv_gui_close_program; }

# The commands served now; every other command item is greyed.
cat >"$TMP/live.txt" <<'IDS'
IDM_FILE_NEW IDM_FILE_OPEN IDM_FILE_MERGE IDM_FILE_SAVE IDM_FILE_SAVE_AS IDM_FILE_SAVE_COPY IDM_FILE_SAVE_VERSION IDM_FILE_CLOSE IDM_FILE_EXIT IDM_IMPTKP IDM_IMPPNT
IDM_HELP_HELPPDF IDM_HELP_PLANARPDF IDM_HELP_GEOHPDF IDM_HELP_ANAGUIDEPDF IDM_HELP_CAMCALIB IDM_HELP_PHASEPDF IDM_HELP_MORWENAPDF IDM_HELP_KODRELPDF IDM_HELP_PYTHONPDF IDM_HELP_CHANGESPDF IDM_HELP_LICENSE IDM_HELP_ABOUT
IDM_EDIT_UNDO IDM_EDIT_REDO IDM_EDIT_POLYGON IDM_EDIT_RECTANGLE IDM_EDIT_LASSOTRACKER IDM_EDIT_LASSOMESH IDM_EDIT_PIVOTS IDM_EDIT_LOCKCHILDREN IDM_EDIT_ADJUSTRIG IDM_EDIT_REDOTXTR IDM_EDIT_ADDNOTE IDM_EDIT_SPINAL_PA IDM_EDIT_SPINAL IDM_RESET_PREFS IDM_EDIT_PREFS IDM_EDIT_KEYMGR
IDM_VIEW_SHOWSEL IDM_VIEW_DOUBLE IDM_VIEW_SHOWPTS IDM_VIEW_SHOWSEEDS IDM_VIEW_SOLID IDM_VIEW_TRACKERS IDM_VIEW_TRAILS IDM_VIEW_ONLYTHIS IDM_VIEW_SHADOW IDM_VIEW_ONLYSELSPL IDM_VIEW_LENSGRID IDM_VIEW_SEED_PATH IDM_VIEW_TEXALPHA IDM_VIEW_OUTLSOLID IDM_VIEW_TOON IDM_VIEW_SHOWNOTES IDM_VIEW_SPLINES IDM_VIEW_IMAGE
IDM_VIEW_ALLTKNAME IDM_VIEW_TKNAME IDM_VIEW_SELTKNAME IDM_VIEW_TKNAMINVPT IDM_VIEW_INCLDOTS IDM_VIEW_TKASDOTS IDM_VIEW_DOTS3D IDM_VIEW_DOTSPER IDM_VIEW_ALTCOLOR IDM_VIEW_RADAR IDM_VIEW_SHOWSTLINKS IDM_VIEW_ONLYSELECTED IDM_VIEW_PLNPYRAM IDM_VIEW_XHAIRS IDM_VIEW_ONLYVIS3D
IDM_VIEW_REWIND IDM_VIEW_TOEND IDM_VIEW_PLAYREV IDM_VIEW_FBYF IDM_VIEW_QSPEED IDM_VIEW_HSPEED IDM_VIEW_NSPEED IDM_VIEW_DSPEED IDM_VIEW_NOPATH IDM_VIEW_ALLPATH IDM_VIEW_SELPATH IDM_VIEW_SELCHLDPATH IDM_VIEW_SHOWSEEDKEYS IDM_VIEW_OBJCOLORPATH
IDM_PERSP_BURN_FRAMENO IDM_PERSP_BURN_FORCEMATCH IDM_PERSP_BURN_TSTAMP IDM_PERSP_BURN_TCODE IDM_PERSP_BURN_CAMERA IDM_PERSP_BURN_INTACTV IDM_PERSP_BURN_PREVIEW IDM_PERSP_BURN_SAVESEQ IDM_PERSP_BURN_NEVER IDM_PERSP_BURN_BOTH IDM_VIEW_TBCACHE IDM_VIEW_TBTKCOUNT IDM_VIEW_OGLCAM IDM_VIEW_OGLVPT IDM_VIEW_FRAGGLE
IDM_VIEW_ALPHA IDM_VIEW_BY_ERROR IDM_VIEW_BYTIME IDM_VIEW_BYLIFE IDM_VIEW_GROUPCOLOR
IDM_TRACK_SELONLY IDM_TRACK_STOP_AUTOKEY IDM_TRACK_PREROLL IDM_TRACK_GENNONE IDM_TRACK_GENZWT IDM_TRACK_GENALL IDM_TRACK_AUTOSMOOTH IDM_TRACK_PAN2FOLLOW IDM_TRACK_PAN2FOLLOW3D IDM_TRACK_ZWTCALC IDM_TRACK_ZDROPLOCK IDM_TRACK_LITRACKING IDM_TRACK_STEADY IDM_TRACK_HANDHELD_LAZY IDM_TRACK_HANDHELD_PREDICT IDM_TRACK_SAME IDM_TRACK_SRCHSOLVED
IDM_TRACK_LINx1 IDM_TRACK_LINx4 IDM_TRACK_L2x4 IDM_TRACK_L3x4 IDM_TRACK_M2x4 IDM_TRACK_LINx8 IDM_TRACK_L2x8 IDM_TRACK_L3x8 IDM_TRACK_M2x8
IDM_SHOT_ENAPREFETCH IDM_SHOT_READ1F IDM_SHOT_RAWCACHE IDM_STEREO_OTHEREYE IDM_SHOT_ADDOBJ IDM_SHOT_REMOBJ IDM_WINDOW_CLICKON IDM_SHOT_ADDSEPALPHA
IDM_VIEW_RESETTIME IDM_WINDOW_SHOWTBAR IDM_VIEW_FILLWIN
IDM_WINDOW_SUMM IDM_WINDOW_ROTO IDM_WINDOW_FEATURE IDM_WINDOW_TRACKER IDM_WINDOW_PLANAR IDM_WINDOW_PLANAR2ND IDM_WINDOW_JEOTRACK IDM_WINDOW_SLIST IDM_WINDOW_LENS IDM_WINDOW_SOLVER IDM_WINDOW_PHASE IDM_WINDOW_XYZ IDM_WINDOW_LITE IDM_WINDOW_FLEX IDM_WINDOW_HIERVIEW IDM_WINDOW_FLTNONE IDM_WINDOW_FLOAT IDM_WINDOW_FLTMANY IDM_WINDOW_NOPAN IDM_LAUNCH_AXISCTL IDM_LAUNCH_SOLVEROUT IDM_WINDOW_FLOATCAM IDM_LAUNCH_PERSP IDM_LAUNCH_PHASE IDM_LAUNCH_HIERVIEW IDM_LAUNCH_GREDIT IDM_LAUNCH_EAGLEI IDM_LAUNCH_VTXCACHE IDM_LAUNCH_TEXTURE IDM_SHOT_VIEWSHIFT
IDM_HELP_READMSG IDM_HELP_FEATURES IDM_HELP_CHECKNOW IDM_HELP_INSTALL IDM_HELP_SUPPORT IDM_HELP_WEBSITE IDM_HELP_TUTORIAL IDM_FILE_NEWLANG
IDM_FILE_SCNINFO IDM_EDIT_SETTINGS
IDM_FILE_SUBMIT IDM_FILE_SUBTRK IDM_FILE_SUBSOLVE IDM_FILE_SUBREND IDM_FILE_BATINP IDM_FILE_BATOUT IDM_FILE_EXPOUT IDM_SHOT_WRDISUVMAP IDM_SHOT_WRUNDISEQ IDM_SHOT_WRREDISEQ IDM_SHOT_SAVESEQ
IDM_SHOT_ADDSHOT IDM_SHOT_EDIT IDM_SHOT_CHGIMG IDM_SHOT_IMGPREP IDM_SHOT_EDITSURVEY IDM_FILE_ADDSURVEY
IDM_IMPMESH IDM_IMP_REPLMESH IDM_SHOT_GRIDTRACK IDM_SHOT_LENSGRID
IDM_EDIT_FLASH IDM_TRACK_CLEANUP IDM_TRACK_COALESCE IDM_LAUNCH_COACLOSE IDM_LAUNCH_FILTERING
IDM_EXPORT_AGAIN IDM_EXPORT_MULTIPLE IDM_EXPORT_MULTICONFIG IDM_FILE_LOOKSCRIPT IDM_FILE_TIDYSCRIPTS IDM_SCRIPT_USERSCR IDM_SCRIPT_SYSSCR IDM_FILE_USERAPP
IDM_LAUNCH_FINETUNE IDM_EDIT_UPDTXTR IDM_TRACK_MANYMORE
IDM_LAUNCH_EDITNOTES IDM_FILE_BATCH IDM_VIEW_EXPAND IDM_TRACK_FINDERRA IDM_TRACK_XLINK IDM_TRACK_APRILTAG IDM_TRACK_DROPONTO IDM_SHOT_FLUSH IDM_SHOT_ADDRENDER IDM_SHOT_LENSMASTER IDM_SHOT_RECTIFYGRID
IDM_WINDOW_VUMGR IDM_LAUNCH_ADVLENS
IDM_LAUNCH_SOFTLOCK
IDM_LAUNCH_SPINAL IDM_LAUNCH_MORWENA IDM_SCRIPT_MANAGER IDM_LAUNCH_HOLDTOOL IDM_STEREO_SETTINGS IDM_LAUNCH_GRNSCRN IDM_SHOT_PREPSETMGR
IDM_EDIT_SELBYCOL IDM_EDIT_SELECTALL IDM_EDIT_INVERTSEL IDM_EDIT_CLEARSEL IDM_EDIT_HIDEUNSEL IDM_EDIT_HIDESEL IDM_EDIT_SHOWSEL IDM_EDIT_SHOWALL
50000 50001 50002 51000
IDS

# Every other command of the main menu, and why it has no handler.
cat >"$TMP/unserved.txt" <<'IDS'
IDM_FILE_DUMP the first opening of the menu bar removes it
IDM_IMP_RELOAD File > Import > Reload mesh: not built yet
IDM_VPT_LOCKSEL Edit > Lock Selection: not built yet
IDM_EDIT_DELETE Edit > Delete: not built yet (the views' and panels' own delete commands work)
IDM_TRACK_COMBINE Track > Combine selected trackers: not built yet (the camera view's menu has it)
IDM_SCRIPT_RUNPYTHON Script > Run script: not built yet
IDM_MORWENA_LISTEN the assistant's submenu: its commands go to a connected assistant, none is built
IDM_MORWENA_NOLISTEN the assistant's submenu, as above
IDM_MORWENA_TALK the assistant's submenu, as above
IDM_MORWENA_NOTALK the assistant's submenu, as above
IDM_MORWENA_MINIMIZE the assistant's submenu, as above
IDM_MORWENA_EXIT the assistant's submenu, as above
IDS

# The Help menu's documents are not installed with a build: greyed.
DOCS="IDM_HELP_HELPPDF IDM_HELP_PLANARPDF IDM_HELP_GEOHPDF IDM_HELP_ANAGUIDEPDF IDM_HELP_CAMCALIB IDM_HELP_PHASEPDF IDM_HELP_MORWENAPDF IDM_HELP_KODRELPDF IDM_HELP_PYTHONPDF IDM_HELP_CHANGESPDF IDM_HELP_LICENSE"

# Fresh preferences: the language dialog comes first.
zv_program_open "Unnamed$TITLE_TAIL"

# The menu bar as the resource has it, Dump gone after the first opening.
read_menu
check unserved "$TMP/live.txt" "$TMP/unserved.txt"
check structure
read_menu
check structure
# New scene: Undo and Redo greyed, Activate other eye greyed without a stereo pair.
check greyed "$TMP/live.txt" IDM_EDIT_UNDO IDM_EDIT_REDO IDM_STEREO_OTHEREYE $DOCS
check text IDM_EDIT_UNDO 'Undo (\|.+)?'
# No script bars on a fresh install: the Script bars popup says how to make one
# (its item opens the manager); a bar found by Find new scripts takes its place.
check text IDM_SCRIPT_MANAGER 'No script bars yet: make one in the Script Bar Manager\.\.\.'
mkdir -p "$ZENTROVUE_USER_FOLDER/scripts"
printf '//TOOLBAR Found Bar\n"Undo" "Edit|Undo"\n' >"$ZENTROVUE_USER_FOLDER/scripts/found.tbi"
command IDM_FILE_LOOKSCRIPT
read_menu
check text IDM_SCRIPT_BAR_FIRST '\*?Found Bar'
check text IDM_SCRIPT_MANAGER 'Script Bar Manager(\|.+)?'
rm "$ZENTROVUE_USER_FOLDER/scripts/found.tbi"
command IDM_FILE_LOOKSCRIPT
read_menu
check text IDM_SCRIPT_MANAGER 'No script bars yet: make one in the Script Bar Manager\.\.\.'

# A command by message: the Undo item names it, with its key.
command IDM_SHOT_ADDOBJ
read_menu
check text IDM_EDIT_UNDO 'Undo Add Object\|.+'
check greyed "$TMP/live.txt" IDM_EDIT_REDO IDM_STEREO_OTHEREYE $DOCS

# Checks follow the commands: speeds, direction, paths, sort.
check checked IDM_VIEW_FBYF -- IDM_VIEW_QSPEED IDM_VIEW_HSPEED IDM_VIEW_NSPEED IDM_VIEW_DSPEED IDM_VIEW_PLAYREV
probe key Zentrovue "*" 0x52 "$(zv_cmd IDM_VIEW_PLAYREV)" "$ZV_GUI_TIMEOUT" >/dev/null || fail "R did not reach Play in Reverse"
command IDM_VIEW_HSPEED
command IDM_VIEW_ALLPATH
command IDM_VIEW_BY_ERROR
read_menu
check checked IDM_VIEW_HSPEED IDM_VIEW_PLAYREV IDM_VIEW_ALLPATH IDM_VIEW_BY_ERROR -- IDM_VIEW_FBYF IDM_VIEW_QSPEED IDM_VIEW_NSPEED IDM_VIEW_DSPEED IDM_VIEW_NOPATH IDM_VIEW_SELPATH IDM_VIEW_SELCHLDPATH IDM_VIEW_ALPHA IDM_VIEW_BYTIME IDM_VIEW_BYLIFE

# A greyed command sent by key (F6, the tracker panel) does nothing, and nothing crashes.
probe key Zentrovue "*" 0x75 "$(zv_cmd IDM_WINDOW_TRACKER)" "$ZV_GUI_TIMEOUT" >/dev/null || fail "F6 did not reach its command"
read_menu
check greyed "$TMP/live.txt" IDM_EDIT_REDO IDM_STEREO_OTHEREYE $DOCS
probe find Zentrovue "Unnamed$TITLE_TAIL" "$ZV_GUI_TIMEOUT" >/dev/null || fail "the window changed after a greyed command"

# Save As through the save dialog, Close, then the recent file reopens the scene.
command IDM_FILE_SAVE_AS
probe filename "Zentrovue Save File Name" "Z:${TMP//\//\\}\\kept.zvj" "$ZV_GUI_TIMEOUT" || fail "no save dialog"
probe find Zentrovue "kept$TITLE_TAIL" "$ZV_GUI_TIMEOUT" >/dev/null || fail "the title does not show the saved scene"
[ -f "$TMP/kept.zvj" ] || fail "the scene was not written"
command IDM_FILE_CLOSE
probe find Zentrovue "Unnamed$TITLE_TAIL" "$ZV_GUI_TIMEOUT" >/dev/null || fail "Close left the scene open"
read_menu
check text IDM_RECENT_FILE_FIRST ".*kept\.zvj"
command IDM_RECENT_FILE_FIRST
probe find Zentrovue "kept$TITLE_TAIL" "$ZV_GUI_TIMEOUT" >/dev/null || fail "the recent file did not reopen the scene"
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
zv_settle

# The Window menu's mnemonics are unique, and each letter typed in the open
# menu takes the item marked with it: S the Solver, U the Summary.
read_menu
check mnemonics "&Window" "&View" "&Edit" "&Track" "&Shot" "S&cript" "&Help"
window_key() {  # LETTER PANEL-COMMAND
  probe openmenu Zentrovue "*" w >/dev/null || fail "the Window menu did not open"
  xdotool key "$1"
  zv_settle
  read_menu
  check checked "$2"
  import -window root "$TMP/room-$1.png"
  [ -z "${ZV_MENU_KEEP:-}" ] || cp "$TMP/room-$1.png" "$ZV_MENU_KEEP/"
}
window_key s IDM_WINDOW_SOLVER
window_key u IDM_WINDOW_SUMM
# The panel column differs between the two (the Solver panel, then the Summary panel).
a=$(convert "$TMP/room-s.png" -crop 150x400+0+150 +repage -format "%#" info:)
b=$(convert "$TMP/room-u.png" -crop 150x400+0+150 +repage -format "%#" info:)
[ "$a" != "$b" ] || fail "S and U in the Window menu showed the same panel"
echo "ok: Window menu S opens the Solver room, U the Summary"

# Help opens only the program folder's documents: a missing one is reported.
command IDM_HELP_HELPPDF
probe dismiss Zentrovue "$ZV_GUI_TIMEOUT" >"$TMP/box.txt" || fail "no message for a missing manual"
grep -q "Documentation/ZentrovueUM.pdf" "$TMP/box.txt" || { cat "$TMP/box.txt" >&2; fail "the message does not name the manual"; }

close_program
echo "menus: eight drop-downs as the resource has them, greyed commands without handlers, Undo named after a command, checks following commands, greyed key harmless, Save As, Close and the recent file, a missing manual reported, $want check marks drawn in the View menu"
