#!/usr/bin/env python3
"""Tests of scripts/check-lengths.py: small fixture trees with planted long
functions and list entries, and a copy of the checkout with lines planted."""

import io
import os
import shutil
import tempfile
import unittest

import treekit

check_lengths = treekit.load("check_lengths", "check-lengths.py")

write = treekit.write


def body(name, lines):
    """A function of that many lines, header and closing brace included."""
    return f"int {name}(int a) {{\n" + "  a += 1;\n" * (lines - 2) + "  return a; }\n"


def run(root, listed):
    out = io.StringIO()
    rc = check_lengths.check(root, out=out, listed=listed)
    return rc, out.getvalue()


class FixtureTree(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="check_lengths_test-")
        self.addCleanup(shutil.rmtree, self.root)

    def make(self, files):
        shutil.rmtree(self.root)
        os.mkdir(self.root)
        write(self.root, files)

    def test_cases(self):
        vm = "engine/viewmodel/sub/v.cpp"
        # (what, files, list, exit status, text the output holds)
        cases = [
            ("80 lines is within the limit", {vm: body("F", 80)}, {}, 0, ""),
            ("81 lines in a view model", {vm: body("F", 81)}, {}, 1,
             "engine/viewmodel/sub/v.cpp:1: F runs 81 lines, over 80"),
            ("81 lines in the window code", {"gui/tools/p.cpp": "\n" + body("G", 81)}, {}, 1,
             "gui/tools/p.cpp:2: G runs 81 lines, over 80"),
            ("other folders are not held", {"engine/scene/s.cpp": body("F", 200)}, {}, 0, ""),
            ("listed at its length", {vm: body("F", 90)}, {("v.cpp", "F"): 90}, 0, ""),
            ("listed by file name, in any folder", {"engine/viewmodel/v.cpp": body("F", 90)},
             {("v.cpp", "F"): 90}, 0, ""),
            ("a listed function grows", {vm: body("F", 91)}, {("v.cpp", "F"): 90}, 1,
             "F runs 91 lines, more than the 90 listed"),
            ("a listed function shrinks", {vm: body("F", 85)}, {("v.cpp", "F"): 90}, 1,
             "F runs 85 lines, fewer than the 90 listed; lower its entry"),
            ("a listed function back within the limit", {vm: body("F", 60)}, {("v.cpp", "F"): 90}, 1,
             "v.cpp F (90 lines) is no longer over 80 lines or no longer there; remove it"),
            ("the list names another file", {vm: body("F", 90)}, {("w.cpp", "F"): 90}, 1,
             "F runs 90 lines, over 80"),
            ("methods and lambdas count in their function",
             {vm: "struct C {\n" + body("M", 40).replace("  return a; }", "  auto f = [&] {\n" +
                                                                     "    a += 2;\n" * 45 + "  };\n  return a; }")
              + "};\n"}, {}, 1, "M runs 87 lines, over 80"),
            ("lambdas of a table are data",
             {vm: "const Row kRows[] = {\n  ROW(A, [](int a) {\n" + "    a += 1;\n" * 90 + "    return a; }),\n};\n"},
             {}, 0, ""),
            ("braces in comments and strings",
             {vm: body("F", 70).replace("  a += 1;\n", '  s = "{{{";  // }}}\n', 20)}, {}, 0, ""),
        ]
        for what, files, listed, status, text in cases:
            with self.subTest(what=what):
                self.make(files)
                rc, out = run(self.root, listed)
                self.assertEqual(rc, status, out)
                self.assertIn(text, out)

    def test_list_file(self):
        self.make({"scripts/long-functions.txt": "# a comment\n90 v.cpp F\n\n",
                   "engine/viewmodel/v.cpp": body("F", 90)})
        out = io.StringIO()
        self.assertEqual(check_lengths.check(self.root, out=out), 0, out.getvalue())
        self.make({"scripts/long-functions.txt": "v.cpp F\n"})
        with self.assertRaises(ValueError):
            check_lengths.check(self.root, out=io.StringIO())


class Checkout(treekit.CheckoutCopy):
    def setUp(self):
        super().setUp()
        shutil.copytree(os.path.join(treekit.ROOT, "scripts"), os.path.join(self.root, "scripts"))

    def test_plants(self):
        # The copy passes; a listed function grown by a line (while the list
        # holds one), and a view model's short function grown past the limit,
        # each fail.
        listed = check_lengths.read_list(os.path.join(self.root, check_lengths.LIST))
        longs = check_lengths.long_functions(self.root)
        srel, sname, sfirst, sn = next((f["rel"], fn[0], fn[1], fn[3])
                                       for f in check_lengths.guiscan.scan(self.root, ["engine/viewmodel"], 80)
                                       for fn in f["funcs"] if 20 < fn[3] < 80)
        plants = [self.plant(srel, sfirst, sn, 81 - sn, f"{sname} runs 81 lines, over 80")]
        vm = [f for f in longs if f[0].startswith("engine/viewmodel/")]
        self.assertEqual(len(vm) > 0, len(listed) > 0)
        if vm:
            rel, first, name, n = vm[0]
            self.assertIn((os.path.basename(rel), name), listed)
            plants.append(self.plant(rel, first, n, 1, f"{name} runs {n + 1} lines, more than the {n} listed"))
        self.assert_each_plant_fails(check_lengths.check, plants)

    def plant(self, path, first, lines, more, message):
        """A plant of more lines just before the function's last line."""
        with open(os.path.join(self.root, path), encoding="utf-8") as f:
            rows = f.read().split("\n")[first - 1:first - 1 + lines]
        old = "\n".join(rows)
        return path, old, "\n".join(rows[:-1] + ["  ;"] * more + rows[-1:]), message


if __name__ == "__main__":
    unittest.main()
