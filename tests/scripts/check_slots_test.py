#!/usr/bin/env python3
"""Tests of scripts/check-slots.py: small fixture trees with planted slot
numbers and restated names, and a copy of the checkout with them planted."""

import io
import os
import shutil
import tempfile
import unittest

import treekit

check_slots = treekit.load("check_slots", "check-slots.py")

HEADERS = {
    "engine/scenedb/rowattr.h": "enum TrackerAttrId : int32_t {\n  TRACKER_NAME = 0,\n  TRACKER_SOLVE = 20,\n};\n",
    "engine/commands/uievents.h": "enum UiEventKind : int32_t {\n  UIEV_BEFORE_COMMAND = 1,\n  UIEV_DIALOG_OPEN = 4,\n};\n",
}


write = treekit.write

READER_INTOR = ("int32_t IntOr(const SceneDb& db, int32_t t, int32_t r, int32_t a, int32_t d) {\n"
                "  return db.GetSafeType(t, r, a) == DT_INT ? db.GetInt(t, r, a) : d;\n}\n")


def run(root, exceptions=None, count=False, reader_exceptions=None, counts=None):
    out = io.StringIO()
    rc = check_slots.check(root, out=out, exceptions={} if exceptions is None else exceptions, count=count,
                           reader_exceptions={} if reader_exceptions is None else reader_exceptions, counts=counts)
    return rc, out.getvalue()


class FixtureTree(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="check_slots_test-")
        self.addCleanup(shutil.rmtree, self.root)

    def make(self, files):
        shutil.rmtree(self.root)
        os.mkdir(self.root)
        write(self.root, {**HEADERS, **files})

    def test_cases(self):
        # (what, planted file text in engine/a/a.cpp, exceptions, exit status, text the output holds)
        cases = [
            ("names", "int F(SceneDb& d) { return d.GetInt(A_TRACKER, t, TRACKER_SOLVE); }\n", None, 0, ""),
            ("attribute as a number", "void F() {\n  d.GetInt(A_TRACKER, t, 20);\n}\n", None, 1,
             "engine/a/a.cpp:2: 20 is a slot written as a number in GetInt"),
            ("attribute after the value", "void F() { d->SetInt(1, A_OBJECT, o, 15); }\n", None, 1,
             "15 is a slot written as a number in SetInt"),
            ("attribute after type, address and length",
             "void F() { d.GetValue(DT_VEC, &v, sizeof v,\n    A_TRACKER, t, 20); }\n", None, 1,
             "engine/a/a.cpp:2: 20 is a slot written as a number in GetValue"),
            ("table as a number", "void F() { d.GetSafeType(2, t, TRACKER_SOLVE); }\n", None, 1,
             "2 is a slot written as a number in GetSafeType"),
            ("scene attribute as a number", "void F() { d.GetInt(A_SCENE, 13); }\n", None, 1,
             "13 is a slot written as a number in GetInt"),
            ("row and element numbers are data",
             "void F() { d.GetInt(A_SHOT, 0, SHOT_START); d.DeleteItems(n, A_SCENE, SCENE_KEYSEL, 0);\n"
             "  d.SetValue(DT_BLIP, &b, 32, A_BLIP, shot, 0, i); }\n", None, 0, ""),
            ("settings entries are not paths", 'void F() { e.GetInt("stopcnt", stop, 24); }\n', None, 0, ""),
            ("a function of that name without a path", "void F() { GetType(c, d, 2); }\n", None, 0, ""),
            ("row reader", "void F() { RowRead(doc, 2, t); }\n", None, 1,
             "2 is a slot written as a number in RowRead"),
            ("read of a row reader", "bool F() { return TrackerRow(doc, t).Int(33, 1) != 0; }\n", None, 1,
             "33 is a slot written as a number in TrackerRow.Int"),
            ("read of a row reader by name", "bool F() { return TrackerRow(doc, t).Int(TRACKER_SOLVE, 1); }\n",
             None, 0, ""),
            ("a path handed on", "void F() { ExportColor(job, c, A_TRACKER, t, 76); }\n", None, 1,
             "76 is a slot written as a number in ExportColor"),
            ("a first index handed on", "void F() { MakeItem(interp, A_TRACKER, l, 0); }\n", None, 0, ""),
            ("phase overlay helper", "int F() { return StoredInt(65, o, have); }\n", None, 1,
             "65 is a slot written as a number in StoredInt"),
            ("comments and strings are not code",
             '// d.GetInt(A_TRACKER, t, 20)\nconst char* s = "d.GetInt(A_TRACKER, t, 20)";\n', None, 0, ""),
            ("restated event kinds",
             "namespace {\nconstexpr int32_t UIEV_BEFORE_COMMAND = 1, UIEV_DIALOG_OPEN = 4;\n}\n", None, 1,
             "engine/a/a.cpp:2: UIEV_BEFORE_COMMAND is defined again; include engine/commands/uievents.h"),
            ("an event kind the header lacks", "enum K { UIEV_NEW_THING = 99 };\n", None, 1,
             "UIEV_NEW_THING is defined again; include engine/commands/uievents.h"),
            ("restated attribute", "enum Mine { TRACKER_SOLVE = 20 };\n", None, 1,
             "TRACKER_SOLVE is defined again; include engine/scenedb/rowattr.h"),
            ("event kind as a number", "void F() {\n  ctl.NotifyUiEvent(id, 4);\n}\n", None, 1,
             "engine/a/a.cpp:2: 4 is a user-interface event kind written as a number"),
            ("event kind as a number after a window", "void F() { NotifyUiEvent(0, nullptr, -1); }\n", None, 1,
             "-1 is a user-interface event kind written as a number"),
            ("event kinds used, not defined", "void F() { Notify(id, UIEV_DIALOG_OPEN); x = UIEV_BEFORE_COMMAND; }\n",
             None, 0, ""),
            ("colour read by number", "void F() {\n  c = PrefColor(88, 0x303030);\n}\n", None, 1,
             "engine/a/a.cpp:2: 88 is a preference written as a number in PrefColor"),
            ("pen by number", "void F() { SelectObject(dc, PrefPen(9, 0)); }\n", None, 1,
             "9 is a preference written as a number in PrefPen"),
            ("preference by number", "void F() { SetPrefInt(277, 3); }\n", None, 1,
             "277 is a preference written as a number in SetPrefInt"),
            ("preferences by name", "void F() { c = PrefColor(PREFCOLOR_UI_BACKGROUND); SetPrefInt(PREF_MRU, 3); "
                                    "b = PrefBrush(kBack); }\n", None, 0, ""),
            ("excepted number", "void F() { d.GetInt(A_TRACKER, t, 20); }\n", {("engine/a/a.cpp", 20): "why"}, 0, ""),
            ("exception that matches nothing", "", {("engine/a/a.cpp", 20): "why"}, 1,
             "the exception engine/a/a.cpp 20 matches nothing"),
        ]
        for what, text, exceptions, status, message in cases:
            with self.subTest(what):
                self.make({"engine/a/a.cpp": text})
                rc, out = run(self.root, exceptions)
                self.assertEqual(rc, status, out)
                self.assertIn(message, out)

    def test_database_and_tests_may_hold_numbers(self):
        self.make({"engine/scenedb/scene.cpp": "void F() { d.GetInt(A_TRACKER, t, 20); }\n",
                   "tests/a/a_test.cpp": "void F() { d.GetInt(A_TRACKER, t, 20); }\n"})
        rc, out = run(self.root)
        self.assertEqual(rc, 0, out)

    def test_count_of_own_readers(self):
        self.make({"engine/a/a.cpp": READER_INTOR + "int32_t Twice(int32_t x) { return 2 * x; }\n",
                   "engine/b/b.cpp": "int32_t Rows(const SceneDoc& d, int32_t t) { return d.GetSafeCount(t); }\n"})
        rc, out = run(self.root, count=True, reader_exceptions={"engine/a/a.cpp": "why", "engine/b/b.cpp": "why"})
        self.assertEqual(rc, 0, out)
        self.assertIn("files with their own database readers: 2 (2 readers)", out)
        self.assertIn("engine/a/a.cpp: IntOr", out)

    def test_own_readers_fail_unless_excepted(self):
        # (what, planted files, reader exceptions, exit status, text the output holds)
        member = ("struct P {\n  int32_t n;\n  int32_t Count(const SceneDb& db) const { return db.GetCount(A_PHASE); }\n"
                  "};\n")
        cases = [
            ("a reader", {"engine/a/a.cpp": "// rows\n" + READER_INTOR}, {}, 1,
             "engine/a/a.cpp:2: IntOr reads the scene itself; use the typed rows"),
            ("a member reader", {"engine/a/a.cpp": member}, {}, 1, "engine/a/a.cpp:3: Count reads the scene itself"),
            ("a count reader in gui", {"gui/v/v.cpp": "int32_t Rows(const SceneDoc& d, int32_t t) { return "
                                                      "d.GetSafeCount(t); }\n"}, {}, 1,
             "gui/v/v.cpp:1: Rows reads the scene itself"),
            ("the typed rows", {"engine/a/a.cpp": "bool F(const SceneDb& db, int32_t t) {\n"
                                                  "  return TrackerRow(db, t).Int(TRACKER_SOLVE, 0) != 0;\n}\n"}, {}, 0, ""),
            ("a named reader", {"engine/a/a.cpp": "int32_t TrackerLinkOf(const SceneDb& db, int32_t t) {\n"
                                                  "  return db.GetInt(A_TRACKER, t, TRACKER_SOLVE);\n}\n"}, {}, 0, ""),
            ("a reader of more than one read", {"engine/a/a.cpp": "int32_t Int(const SceneDb& db, int32_t t) {\n"
                                                                  "  const int32_t a = db.GetInt(A_TRACKER, t, TRACKER_NAME);\n"
                                                                  "  return a + db.GetInt(A_TRACKER, t, TRACKER_SOLVE);\n}\n"},
             {}, 0, ""),
            ("an excepted reader", {"engine/a/a.cpp": READER_INTOR}, {"engine/a/a.cpp": "why"}, 0, ""),
            ("a reader exception that matches nothing", {"engine/a/a.cpp": ""}, {"engine/a/a.cpp": "why"}, 1,
             "the reader exception engine/a/a.cpp matches nothing"),
            ("the database's own readers", {"engine/scenedb/a.cpp": READER_INTOR}, {}, 0, ""),
        ]
        for what, files, reader_exceptions, status, message in cases:
            with self.subTest(what):
                self.make(files)
                rc, out = run(self.root, reader_exceptions=reader_exceptions)
                self.assertEqual(rc, status, out)
                self.assertIn(message, out)


class Ratchet(unittest.TestCase):
    """Direct slot calls per folder against a table of counts."""

    CODE = ("void F(SceneDb& d) {\n  d.GetInt(A_TRACKER, t, TRACKER_SOLVE);\n  d.GetSafeType(A_SCENE, SCENE_X);\n"
            "  d.SetInt(1, A_OBJECT, o, OBJ_X);\n  d.SetValue(DT_VEC, &v, 24, A_TRACKER, t, TRACKER_SOLVE);\n"
            "  TrackerRow(d, t).Int(TRACKER_SOLVE, 0);\n  e.GetInt(\"stopcnt\", 3);\n}\n")

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="check_slots_ratchet-")
        self.addCleanup(shutil.rmtree, self.root)
        write(self.root, {**HEADERS, "engine/a/a.cpp": self.CODE, "engine/a/b.cpp": self.CODE,
                          "engine/b/c.cpp": "void G(SceneDb& d) { d.DeleteItems(1, A_SHOT, s, SHOT_X, 0); }\n",
                          "engine/scenedb/db.cpp": self.CODE})

    def test_counts(self):
        # (what, table, exit status, text the output holds)
        cases = [
            ("as many", {"engine/a": (4, 4), "engine/b": (0, 1)}, 0, "engine/a: 4 reads, 4 writes"),
            ("fewer now", {"engine/a": (5, 4), "engine/b": (0, 2)}, 0, "engine/b: writes fell from 2 to 1"),
            ("more reads", {"engine/a": (3, 4), "engine/b": (0, 1)}, 1,
             "engine/a: 4 direct slot reads, more than the 3 of scripts/slot-calls.txt"),
            ("a folder the table lacks", {"engine/a": (4, 4)}, 1,
             "engine/b: 1 direct slot writes, more than the 0 of"),
        ]
        for what, counts, status, message in cases:
            with self.subTest(what):
                rc, out = run(self.root, count=True, counts=counts)
                self.assertEqual(rc, status, out)
                self.assertIn(message, out)

    def test_table_written_then_held(self):
        out = io.StringIO()
        self.assertEqual(check_slots.check(self.root, out=out, exceptions={}, reader_exceptions={},
                                           update_counts=True), 0, out.getvalue())
        with open(os.path.join(self.root, "scripts", "slot-calls.txt"), encoding="utf-8") as f:
            self.assertIn("engine/a 4 4\nengine/b 0 1\n", f.read())
        write(self.root, {"engine/b/d.cpp": "void H(SceneDb& d) { d.GetInt(A_SHOT, s, SHOT_X); }\n"})
        rc, text = run(self.root)
        self.assertEqual(rc, 1, text)
        self.assertIn("engine/b: 1 direct slot reads, more than the 0", text)


class CopyOfTheCheckout(treekit.CheckoutCopy):
    """The checkout's own sources, copied, then slot numbers planted."""

    def test_copy_passes_then_fails_on_each_plant(self):
        # (file in the copy, text replaced, planted text, what the check must say)
        plants = [
            ("engine/exchange/filmtrk.cpp", "A_TRACKER, t, TRACKER_ILLUM)", "A_TRACKER, t, 76)",
             "76 is a slot written as a number"),
            ("engine/phases/phbase.cpp", "TypeAt(A_PHASE_TRK_SEED, t)", "TypeAt(98, t)",
             "98 is a slot written as a number in TypeAt"),
            ("engine/phases/runhooks.cpp", "doc_.GetDouble(A_FLEX, f, FLEX_ERR)", "doc_.GetDouble(A_FLEX, f, 13)",
             "13 is a slot written as a number in GetDouble"),
            ("gui/controls/panelhost.cpp", "NotifyUiEvent(def.announced ? def.announced : dialog, dlg, UIEV_DIALOG_OPEN)",
             "NotifyUiEvent(def.announced ? def.announced : dialog, dlg, 3)",
             "3 is a user-interface event kind written as a number"),
            ("gui/tools/lightpanel.cpp", "namespace {\n", "namespace {\nconstexpr int32_t UIEV_DIALOG_OPEN = 4;\n",
             "UIEV_DIALOG_OPEN is defined again"),
            ("engine/shell/timebar.cpp", "namespace {\n",
             "namespace {\nint32_t ShotInt(const SceneDb& db, int32_t shot, int32_t attr) "
             "{ return db.GetInt(A_SHOT, shot, attr); }\n", "ShotInt reads the scene itself"),
            ("engine/viewmodel/panels/errorview.cpp", "PrefColor(PREFCOLOR_ERRVU_GOOD)", "PrefColor(308)",
             "308 is a preference written as a number in PrefColor"),
        ]
        self.assert_each_plant_fails(check_slots.check, plants)


if __name__ == "__main__":
    unittest.main()
