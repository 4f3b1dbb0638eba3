#!/usr/bin/env python3
"""Tests of scripts/check-cmdids.py: small fixture trees with planted command
ids, and a copy of the checkout with raw ids planted in it."""

import io
import os
import shutil
import tempfile
import unittest

import treekit

check_cmdids = treekit.load("check_cmdids", "check-cmdids.py")

TABLE = """\
// fixture
#pragma once

#define ID_MENU_FIRST 40000  // bound
#define IDM_FIRST 40001
#define CMD_PLAY 1057
#define CMD_PRIOR_TRACKER 30000
#define IDM_FILE_NEW 40001
#define IDM_FILE_OPEN 40002
#define IDT_VIEW_PICK 51390
"""
NAMES = """\
const CommandIdName kCommandIdNames[] = {
    ROW(CMD_PLAY),
    ROW(CMD_PRIOR_TRACKER),
    ROW(IDM_FILE_NEW),
    ROW(IDM_FILE_OPEN),
};
"""


write = treekit.write


def run(root, exceptions=None):
    out = io.StringIO()
    rc = check_cmdids.check(root, out=out, exceptions={} if exceptions is None else exceptions)
    return rc, out.getvalue()


class FixtureTree(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="check_cmdids_test-")
        self.addCleanup(shutil.rmtree, self.root)

    def make(self, files, table=TABLE, names=NAMES):
        shutil.rmtree(self.root)
        os.mkdir(self.root)
        write(self.root, {check_cmdids.TABLE: table, check_cmdids.NAMES: names, **files})

    def test_cases(self):
        # (what, planted files, exceptions, exit status, text the output holds)
        cases = [
            ("clean tree", {}, None, 0, ""),
            ("names", {"engine/a/a.cpp": "void F() { RegisterMenuCommand(IDM_FILE_NEW, h); DoControlCommand(d, CMD_PLAY, 0); }\n"},
             None, 0, ""),
            ("menu id in a call", {"engine/a/a.cpp": "void F() {\n  RegisterMenuCommand(40001, h);\n}\n"}, None, 1,
             "engine/a/a.cpp:2: 40001 is a fixed menu command id; write IDM_FILE_NEW"),
            ("menu id in a table", {"gui/b/b.h": "constexpr int kIds[] = {40002, 7};\n"}, None, 1,
             "gui/b/b.h:1: 40002 is a fixed menu command id; write IDM_FILE_OPEN"),
            ("menu id of no command", {"engine/a/a.cpp": "int x = 40999;\n"}, None, 1,
             "engine/a/a.cpp:1: 40999 is a fixed menu command id"),
            ("menu item of a resource script", {"gui/b/m.rc": 'MENUITEM "&New", 40001\n'}, None, 1,
             "gui/b/m.rc:1: 40001 is a fixed menu command id"),
            ("keyboard-only id", {"engine/a/a.cpp": "if (id == 30000) {}\n"}, None, 1,
             "engine/a/a.cpp:1: 30000 is a keyboard-only executor command id; write CMD_PRIOR_TRACKER"),
            ("executor id in a call", {"engine/a/a.cpp": "void F() { DoControlCommand(doc, 1057, 1); }\n"}, None, 1,
             "engine/a/a.cpp:1: 1057 is a command id written as a number; write CMD_PLAY"),
            ("executor id registered", {"engine/a/a.cpp": "RegisterControlCommand( 1057, h);\n"}, None, 1,
             "1057 is a command id written as a number"),
            ("command message", {"gui/b/b.cpp": "SendMessageA(w, WM_COMMAND, MAKEWPARAM(1057, 1), 0);\n"}, None, 1,
             "gui/b/b.cpp:1: 1057 is a command id written as a number"),
            ("system dialog ids in a message", {"gui/b/b.cpp": "SendMessageA(w, WM_COMMAND, 2, 0);\n"}, None, 0, ""),
            ("key action row", {check_cmdids.KEY_ACTIONS: '#include "commands/cmdids.h"\nconst Row k[] = {\n    {"Play", 1057, 0},\n    {"NONE", -1, -1},\n};\n'},
             None, 1, "engine/commands/keyacts.cpp:3: 1057 is a command id written as a number"),
            ("key action rows by name", {check_cmdids.KEY_ACTIONS: 'const Row k[] = {{"Play", CMD_PLAY, 0}, {"NONE", -1, -1}};\n'},
             None, 0, ""),
            ("rows like key actions elsewhere are data", {"engine/a/a.cpp": 'const Row k[] = {{"Tolerance", 1057, 0}};\n'},
             None, 0, ""),
            ("comments and strings are not code",
             {"engine/a/a.cpp": '// 40001 and 30000\n/* 40002\n */ const char* s = "40001 \\" 40002";\nchar c = \'4\';\n'
                                'const char* x = R"XML(<a id="40001"/>)XML";\n'},
             None, 0, ""),
            ("parts of other numbers", {"engine/a/a.cpp": "double a = 40001.5, b = 1e40001; int c = 0x40001, d = 140001;\n"},
             None, 0, ""),
            ("tests are not looked at", {"tests/a/a_test.cpp": "DoMenuCommand(doc, 40001, 0);\n"}, None, 0, ""),
            ("excepted number", {"engine/a/rand.cpp": "constexpr int A = 40014;\n"}, {("engine/a/rand.cpp", 40014): "why"},
             0, ""),
            ("exception only in its file", {"engine/a/b.cpp": "constexpr int A = 40014;\n"},
             {("engine/a/rand.cpp", 40014): "why"}, 1, "engine/a/b.cpp:1: 40014 is a fixed menu command id"),
            ("exception that matches nothing", {}, {("engine/a/rand.cpp", 40014): "why"}, 1,
             "the exception engine/a/rand.cpp 40014 matches nothing"),
            ("the table itself holds numbers", {}, None, 0, ""),
            ("test-door code in a window", {"gui/v/v.cpp": "if (k == 51390) return Pick();\n"}, None, 1,
             "gui/v/v.cpp:1: 51390 is a test-door code or a menu range's id; write IDT_VIEW_PICK"),
            ("menu range id in a window", {"gui/v/m.cpp": "DeleteIdRange(m, 51000, 51999);\n"}, None, 1,
             "gui/v/m.cpp:1: 51999 is a test-door code or a menu range's id"),
            ("test-door codes by name", {"gui/v/v.cpp": "if (k == IDT_VIEW_PICK) return Pick();\n"}, None, 0, ""),
            ("the engine's numbers of that range", {"engine/a/a.cpp": "int x = 51390;\n"}, None, 0, ""),
        ]
        for what, files, exceptions, status, text in cases:
            with self.subTest(what):
                self.make(files)
                rc, out = run(self.root, exceptions)
                self.assertEqual(rc, status, out)
                self.assertIn(text, out)

    def test_bad_tables(self):
        cases = [
            ("not a define", TABLE + "enum { IDM_X = 40003 };\n", NAMES, 2, "not '#define NAME VALUE'"),
            ("named twice", TABLE + "#define IDM_FILE_NEW 40003\n", NAMES, 2, "IDM_FILE_NEW is named twice"),
            ("id twice", TABLE + "#define IDM_FILE_AGAIN 40002\n", NAMES.replace("};", "    ROW(IDM_FILE_AGAIN),\n};"),
             1, "IDM_FILE_AGAIN has the id of IDM_FILE_OPEN (40002)"),
            ("id in no class", TABLE + "#define IDM_TOO_FAR 41000\n", NAMES.replace("};", "    ROW(IDM_TOO_FAR),\n};"),
             1, "IDM_TOO_FAR 41000 is in no class of command ids"),
            ("command without a name row", TABLE + "#define IDM_FILE_SAVE 40003\n", NAMES, 1,
             "names no row for IDM_FILE_SAVE"),
            ("name row of no command", TABLE, NAMES.replace("};", "    ROW(IDM_GONE),\n};"), 1,
             "names what engine/commands/cmdids.h does not: IDM_GONE"),
            ("rows out of order", TABLE, NAMES.replace("ROW(IDM_FILE_NEW),\n    ROW(IDM_FILE_OPEN)",
                                                       "ROW(IDM_FILE_OPEN),\n    ROW(IDM_FILE_NEW)"),
             1, "its rows are not in the order of engine/commands/cmdids.h"),
            ("bounds need no rows", TABLE + "#define IDM_LAST 40751\n", NAMES, 0, ""),
            ("test door outside its codes", TABLE + "#define IDT_FAR 52000\n", NAMES, 1,
             "IDT_FAR 52000 is outside the test doors' codes"),
            ("test door with the code of another", TABLE + "#define IDT_VIEW_AGAIN 51390\n", NAMES, 1,
             "IDT_VIEW_AGAIN has the id of IDT_VIEW_PICK (51390)"),
        ]
        for what, table, names, status, text in cases:
            with self.subTest(what):
                self.make({}, table=table, names=names)
                rc, out = run(self.root)
                self.assertEqual(rc, status, out)
                self.assertIn(text, out)


class CopyOfTheCheckout(treekit.CheckoutCopy):
    """The checkout's own table and sources, copied, then raw ids planted."""

    def test_copy_passes_then_fails_on_each_planted_id(self):
        # (file in the copy, text replaced, planted text, what the check must say)
        plants = [
            ("gui/app/menus.cpp", "RegisterMenuCommand(IDM_EDIT_KEYMGR,", "RegisterMenuCommand(40076,",
             "40076 is a fixed menu command id; write IDM_EDIT_KEYMGR"),
            ("engine/commands/menucmd.cpp", "RegisterMenuCommand(IDM_FILE_OPEN,", "RegisterMenuCommand(40002,",
             "40002 is a fixed menu command id; write IDM_FILE_OPEN"),
            ("engine/commands/keyacts.cpp", '{"Track/Play", CMD_PLAY, 0}', '{"Track/Play", 1057, 0}',
             "1057 is a command id written as a number; write CMD_PLAY"),
            ("engine/viewmodel/base/trkcmds.cpp", "{CMD_NUDGE_TRACKERS_LEFT,", "{30004,",
             "30004 is a keyboard-only executor command id; write CMD_NUDGE_TRACKERS_LEFT"),
            ("gui/app/menus.rc", "MENUITEM \"&New\", IDM_FILE_NEW", "MENUITEM \"&New\", 40001",
             "40001 is a fixed menu command id; write IDM_FILE_NEW"),
            ("gui/views/perdraw.cpp", "if (k == IDT_PERSP_MESH_PICK)", "if (k == 51390)",
             "51390 is a test-door code or a menu range's id; write IDT_PERSP_MESH_PICK"),
        ]
        self.assert_each_plant_fails(check_cmdids.check, plants)


if __name__ == "__main__":
    unittest.main()
