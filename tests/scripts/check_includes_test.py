#!/usr/bin/env python3
"""Tests of scripts/check-includes.py: small fixture trees with planted
violations, and a copy of the checkout with one planted in it."""

import importlib.util
import io
import os
import shutil
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
_source = importlib.util.spec_from_file_location("check_includes", os.path.join(ROOT, "scripts", "check-includes.py"))
check_includes = importlib.util.module_from_spec(_source)
_source.loader.exec_module(check_includes)

TABLE = """\
# fixture
base:
mid: base      # mid uses base
top: mid
side: base
gui/low: engine
gui/high: engine
gui/mid: mid
"""

FILES = {
    "engine/base/b.h": "#pragma once\n#include <vector>\n#include \"zlib.h\"\n",
    "engine/mid/m.h": "#pragma once\n",
    "engine/top/t.h": "#pragma once\n",
    "engine/top/t.cpp": '#include "t.h"\n',
    "engine/side/s.h": "#pragma once\n",
    "gui/low/l.h": "#pragma once\n",
    "gui/high/h.h": "#pragma once\n",
    "gui/mid/x.h": "#pragma once\n",
}


def write(root, files):
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "a", encoding="utf-8") as f:
            f.write(text)


def run(root):
    out = io.StringIO()
    rc = check_includes.check(root, out=out)
    return rc, out.getvalue()


class FixtureTree(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="check_includes_test-")
        self.addCleanup(shutil.rmtree, self.root)

    def make(self, files, table=TABLE, exceptions=None):
        write(self.root, {"cmake/layers.txt": table, **FILES})
        write(self.root, files)
        if exceptions is not None:
            write(self.root, {"cmake/layers-exceptions.txt": exceptions})

    def test_cases(self):
        # (what, planted files, exceptions, exit status, text the output holds)
        cases = [
            ("clean tree", {}, None, 0, ""),
            ("direct use", {"engine/mid/m.cpp": '#include "base/b.h"\n'}, None, 0, ""),
            ("use through what a folder uses", {"engine/top/t2.cpp": '#include "base/b.h"\n'}, None, 0, ""),
            ("own folder by path", {"engine/top/t3.cpp": '#include "top/t.h"\n'}, None, 0, ""),
            ("upward", {"engine/base/b.cpp": '#include "mid/m.h"\n'}, None, 1,
             "engine/base/b.cpp:1: base may not use mid (mid/m.h)"),
            ("sideways", {"engine/top/t4.cpp": '// x\n#include "side/s.h"\n'}, None, 1,
             "engine/top/t4.cpp:2: top may not use side"),
            ("relative path", {"engine/base/b.cpp": '#include "../top/t.h"\n'}, None, 1, "base may not use top"),
            ("angle brackets", {"engine/base/b.cpp": "#  include <mid/m.h>\n"}, None, 1, "base may not use mid"),
            ("engine includes gui through the include root", {"engine/top/t.cpp": '#include "low/l.h"\n'}, None, 1,
             "the engine never includes gui/ headers (low/l.h)"),
            ("engine includes gui by its full path", {"engine/base/b.cpp": '#include "gui/high/h.h"\n'}, None, 1,
             "the engine never includes gui/ headers"),
            ("gui uses the engine", {"gui/low/l.cpp": '#include "top/t.h"\n#include "side/s.h"\n'}, None, 0, ""),
            ("gui uses a gui folder above it", {"gui/high/h.cpp": '#include "low/l.h"\n'}, None, 0, ""),
            ("gui uses a gui folder below it", {"gui/low/l.cpp": '#include "high/h.h"\n'}, None, 1,
             "gui/low/l.cpp:1: gui/low may not use gui/high, which is listed below it"),
            ("folder not in the table", {"engine/extra/x.h": "#pragma once\n"}, None, 1,
             "engine/extra/: folder not in cmake/layers.txt"),
            ("gui folder not in the table", {"gui/extra/x.h": "#pragma once\n"}, None, 1, "gui/extra/: folder not in"),
            ("link to a folder above", {"engine/base/CMakeLists.txt": "target_link_libraries(zv_base PUBLIC zv_mid)\n"},
             None, 1, "engine/base/CMakeLists.txt:1: base may not link zv_mid"),
            ("link to a folder it may use", {"engine/top/CMakeLists.txt": "target_link_libraries(zv_top\n  PUBLIC zv_base)\n"},
             None, 0, ""),
            ("excepted include", {"engine/base/b.cpp": '#include "mid/m.h"\n'}, "# for now\nbase mid\n", 0,
             "allowed for now (cmake/layers-exceptions.txt): base -> mid: engine/base/b.cpp:1"),
            ("excepted link", {"engine/base/CMakeLists.txt": "target_link_libraries(zv_base PUBLIC zv_mid)\n"},
             "base mid\n", 0, "base -> mid: engine/base/CMakeLists.txt:1"),
            ("exception no longer needed", {}, "\nbase mid\n", 1,
             "cmake/layers-exceptions.txt:2: base no longer uses mid: delete the line"),
            ("gui names an engine folder", {"gui/mid/x.cpp": '#include "mid/m.h"\n'}, None, 0, ""),
            ("gui uses what a named folder uses", {"gui/mid/x.cpp": '#include "base/b.h"\n'}, None, 1,
             "gui/mid/x.cpp:1: gui/mid may not use base (base/b.h)"),
            ("gui uses a folder it does not name", {"gui/mid/x.cpp": '#include "side/s.h"\n'}, None, 1,
             "gui/mid may not use side"),
            ("exception covers only its pair", {"engine/base/b.cpp": '#include "mid/m.h"\n#include "side/s.h"\n'},
             "base mid\n", 1, "base may not use side"),
        ]
        for what, files, exceptions, status, text in cases:
            with self.subTest(what):
                shutil.rmtree(self.root)
                os.mkdir(self.root)
                self.make(files, exceptions=exceptions)
                rc, out = run(self.root)
                self.assertEqual(rc, status, out)
                self.assertIn(text, out)

    def test_rooms(self):
        # A folder split into rooms: rows "folder/room" above the folder's own row.
        table = TABLE.replace("top: mid\n", "top/low: mid\ntop/high: top/low\ntop: top/low top/high\n")
        files = {f: t for f, t in FILES.items() if not f.startswith("engine/top/")}
        files.update({"engine/top/low/l.h": "#pragma once\n", "engine/top/high/h.h": "#pragma once\n"})
        cases = [
            ("room uses the room below", {"engine/top/high/h.cpp": '#include "top/low/l.h"\n#include "base/b.h"\n'},
             None, 0, ""),
            ("room uses the room above", {"engine/top/low/l.cpp": '#include "top/high/h.h"\n'}, None, 1,
             "engine/top/low/l.cpp:1: top/low may not use top/high (top/high/h.h)"),
            ("room link to the room above",
             {"engine/top/low/CMakeLists.txt": "target_link_libraries(zv_top_low PUBLIC zv_top_high)\n"}, None, 1,
             "engine/top/low/CMakeLists.txt:1: top/low may not link zv_top_high"),
            ("excepted room pair", {"engine/top/low/l.cpp": '#include "top/high/h.h"\n'}, "top/low top/high\n", 0,
             "allowed for now (cmake/layers-exceptions.txt): top/low -> top/high"),
            ("folder above uses a room", {"engine/side/s.cpp": '#include "top/low/l.h"\n'}, None, 1,
             "side may not use top/low"),
            ("gui naming the folder uses its rooms", {"gui/low/l.cpp": '#include "top/high/h.h"\n'}, None, 0, ""),
            ("source beside the rooms", {"engine/top/x.h": "#pragma once\n"}, None, 1,
             "engine/top/x.h: top is split into rooms; the file belongs in one"),
            ("room not in the table", {"engine/top/extra/x.h": "#pragma once\n"}, None, 1,
             "engine/top/extra/: room not in cmake/layers.txt"),
        ]
        for what, planted, exceptions, status, text in cases:
            with self.subTest(what):
                shutil.rmtree(self.root)
                os.mkdir(self.root)
                write(self.root, {"cmake/layers.txt": table, **files, **planted})
                if exceptions is not None:
                    write(self.root, {"cmake/layers-exceptions.txt": exceptions})
                rc, out = run(self.root)
                self.assertEqual(rc, status, out)
                self.assertIn(text, out)

    def test_bad_tables(self):
        cases = [
            ("names a folder below it", "base: mid\nmid:\n", "base names mid, which is not an engine folder listed above it"),
            ("unknown folder", "base: nothing\n", "base names nothing"),
            ("listed twice", "base:\nbase:\n", "base is listed twice"),
            ("not a table line", "base\n", "not 'folder: folders it uses'"),
            ("engine after gui", "gui/low: engine\nbase:\n", "engine folder base is listed after the gui folders"),
            ("room after its folder", "base:\nbase/room: base\n", "room base/room is listed after its folder's row"),
            ("gui names a gui folder below it", "base:\ngui/low: engine gui/high\ngui/high: engine\n",
             "gui/low names gui/high, which is not listed above it"),
        ]
        for what, table, text in cases:
            with self.subTest(what):
                write(self.root, {"cmake/layers.txt": ""})
                with open(os.path.join(self.root, "cmake/layers.txt"), "w", encoding="utf-8") as f:
                    f.write(table)
                rc, out = run(self.root)
                self.assertEqual(rc, 2, out)
                self.assertIn(text, out)

    def test_bad_exceptions(self):
        for what, text, message in [
            ("unknown folder", "base nowhere\n", "nowhere is not a folder of the table"),
            ("not a pair", "base\n", "not 'folder used-folder'"),
            ("engine to gui", "top gui/low\n", "the engine never uses gui/; no exception lets it"),
        ]:
            with self.subTest(what):
                shutil.rmtree(self.root)
                os.mkdir(self.root)
                self.make({}, exceptions=text)
                rc, out = run(self.root)
                self.assertEqual(rc, 2, out)
                self.assertIn(message, out)


class CopyOfTheCheckout(unittest.TestCase):
    """The checkout's own table and sources, copied, then a violation planted."""

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="check_includes_tree-")
        self.addCleanup(shutil.rmtree, self.root)
        for d in ("cmake", "engine", "gui"):
            shutil.copytree(os.path.join(ROOT, d), os.path.join(self.root, d))

    def plant(self, path, line):
        with open(os.path.join(self.root, path), "a", encoding="utf-8") as f:
            f.write(line + "\n")

    def test_copy_passes_then_fails_on_each_planted_include(self):
        rc, out = run(self.root)
        self.assertEqual(rc, 0, out)
        # (file in the copy, planted include, what the check must say)
        plants = [
            ("engine/foundation/str.h", '#include "gui/controls/gui.h"', "the engine never includes gui/ headers"),
            ("engine/foundation/str.h", '#include "controls/gui.h"', "the engine never includes gui/ headers"),
            ("engine/imaging/imgbuf.h", '#include "scene/doc.h"', "imaging may not use scene"),
            ("engine/imaging/imgbuf.h", '#include "shell/cmdline.h"', "imaging may not use shell"),
            ("engine/uitext/uitext.h", '#include "uikit/hidpi.h"', "uitext may not use uikit"),
            ("engine/prores/prores.h", '#include "prefs/prefs.h"', "prores may not use prefs"),
            ("engine/scenedb/node.h", '#include "prefs/prefs.h"', "scenedb may not use prefs"),
            ("engine/numeric/matrix.h", '#include "scenedb/node.h"', "numeric may not use scenedb"),
            # The controls use the interface kit, texts and commands, never the scene itself.
            ("gui/controls/dpi.cpp", '#include "scene/doc.h"', "gui/controls may not use scene (scene/doc.h)"),
            ("gui/views/axisctl.cpp", '#include "shell/rooms.h"', "gui/views may not use shell"),
            ("engine/uikit/spinval.h", '#include "commands/keymap.h"', "uikit may not use commands"),
            ("engine/viewmodel/base/pick.h", '#include "shell/rooms.h"', "viewmodel/base may not use shell"),
            # The view model rooms run one way.
            ("engine/viewmodel/base/pick.h", '#include "viewmodel/panels/summary.h"',
             "viewmodel/base may not use viewmodel/panels"),
            ("engine/viewmodel/camera/camgeom.h", '#include "viewmodel/persp/perspview.h"',
             "viewmodel/camera may not use viewmodel/persp"),
            ("engine/viewmodel/graph/gredit.h", '#include "viewmodel/camera/camgeom.h"',
             "viewmodel/graph may not use viewmodel/camera"),
        ]
        for path, include, message in plants:
            with self.subTest(path=path, include=include):
                original = open(os.path.join(self.root, path), encoding="utf-8").read()
                self.plant(path, include)
                try:
                    rc, out = run(self.root)
                finally:
                    with open(os.path.join(self.root, path), "w", encoding="utf-8") as f:
                        f.write(original)
                self.assertEqual(rc, 1, out)
                self.assertIn(path + ":", out)
                self.assertIn(message, out)


if __name__ == "__main__":
    unittest.main()
