#!/usr/bin/env python3
"""Tests of scripts/check-cachepaths.py: fixture trees whose compile commands
and written sources hold the checkout's path where the compiler cache does or
does not make it relative."""

import io
import json
import os
import shutil
import tempfile
import unittest

import treekit

check_cachepaths = treekit.load("check_cachepaths", "check-cachepaths.py")


class FixtureTree(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="check_cachepaths_test-")
        self.addCleanup(shutil.rmtree, self.root)
        self.tree = os.path.join(self.root, "build", "asan")

    def run_check(self, commands, files):
        shutil.rmtree(self.root)
        os.makedirs(self.tree)
        treekit.write(self.root, files)
        entries = []
        for source, flags in commands:
            src = os.path.join(self.root, source)
            cmd = f"/usr/bin/g++ {flags} -o obj.o -c {src}".replace("ROOT", self.root)
            entries.append({"directory": self.tree, "command": cmd, "file": src})
        with open(os.path.join(self.tree, "compile_commands.json"), "w", encoding="utf-8") as f:
            json.dump(entries, f)
        out = io.StringIO()
        rc = check_cachepaths.check(self.root, [self.tree], out=out)
        return rc, out.getvalue()

    def test_cases(self):
        t = "tests/x/a_test.cpp"
        unit = "build/asan/unity/test_x_0.cpp"
        # (what, commands (source, flags), files, exit status, text the output holds)
        cases = [
            ("include folders, source and outputs are rewritten by the cache",
             [(t, "-IROOT/engine -isystem ROOT/engine -iquote ROOT/tests -MD -MT obj.o -MF ROOT/build/asan/obj.d")],
             {t: ""}, 0, ""),
            ("a define holding the checkout",
             [(t, '-IROOT/engine -DZV_SOURCE_DIR="ROOT"')], {t: ""}, 1,
             "tests/x/a_test.cpp: its compile command holds the checkout's path: -DZV_SOURCE_DIR=ROOT\n"),
            ("a define holding the build tree",
             [(t, '-DZV_MOVIESRV="ROOT/build/asan/bin/zvmoviesrv"')], {t: ""}, 1,
             "-DZV_MOVIESRV="),
            ("another option holding the checkout",
             [(t, "-fprofile-use=ROOT/prof")], {t: ""}, 1, "-fprofile-use="),
            ("a define of no path", [(t, "-DZV_HAVE_CERES -DNDEBUG")], {t: ""}, 0, ""),
            ("a unit including its files by relative paths",
             [(unit, "-IROOT/engine")], {unit: '#include "../../../tests/x/a_test.cpp"\n'}, 0, ""),
            ("a unit including its files by absolute paths",
             [(unit, "-IROOT/engine")], {unit: '#include "ROOT/tests/x/a_test.cpp"\n'}, 1,
             "build/asan/unity/test_x_0.cpp: written by the build, names the checkout's path"),
            ("a header written into the tree naming the checkout",
             [(t, "")], {t: "", "build/asan/engine/gen/paths.h": '#define DIR "ROOT/tests"\n'}, 1,
             "build/asan/engine/gen/paths.h: written by the build"),
            ("the tree's own path source",
             [("build/asan/testpaths/testpaths.cpp", "")],
             {"build/asan/testpaths/testpaths.cpp": 'const char* d = "ROOT";\n'}, 0, ""),
            ("a checkout source naming the checkout is not the build's",
             [(t, "")], {t: '// ROOT\n'}, 0, ""),
        ]
        for what, commands, files, status, text in cases:
            with self.subTest(what):
                files = {k: v.replace("ROOT", self.root) for k, v in files.items()}
                rc, out = self.run_check(commands, files)
                self.assertEqual(rc, status, out)
                if text:
                    self.assertIn(text.replace("ROOT", self.root), out)

    def test_unconfigured_tree(self):
        out = io.StringIO()
        rc = check_cachepaths.check(self.root, [os.path.join(self.root, "none")], out=out)
        self.assertEqual(rc, 1)
        self.assertIn("no compile_commands.json", out.getvalue())


if __name__ == "__main__":
    unittest.main()
