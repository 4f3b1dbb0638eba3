// Phases in scripts on a generated scene: the list, every attribute and
// method against the phase rows, parameters by name with the axis mode's
// names and signs, animated parameters and their keys, inputs and refusals,
// selection and root, deletion at the run's end and one undo per run, and a
// three-phase graph built by a script against the same graph built directly.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "phases/phasenode.h"
#include "phases/phaserows.h"
#include "scene/doc.h"
#include "scene/testkit.h"
#include "scenedb/genkey.h"
#include "scenedb/iosvc.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scripting/testkit.h"

namespace {

// Kind numbers for NewPhaseRow. The tables below spell 47 out in scripts and expected texts, so a
// change here has to be made there too.
constexpr int32_t kAnimPath = 47, kAnimFov = 48;

// Fixture with two phases appended to a generated scene. With base = 3 they are rows 3 and 4,
// which scripts call Phase[4] and Phase[5].
class ScriptPhases : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    MakeScene(doc);
    // The rows get an undo group of their own, so a test that undoes its script returns to this
    // state and not past it.
    doc.BeginUndo();
    base = doc.GetSafeCount(A_PHASE);
    path = NewPhaseRow(doc, kAnimPath);
    fov = NewPhaseRow(doc, kAnimFov);
    // Both rows share a name, so a lookup by name has a duplicate to settle; `path` was made first
    // and has the lower row.
    doc.SetString("Twin", A_PHASE, path, PHASE_NAME);
    doc.SetString("Twin", A_PHASE, fov, PHASE_NAME);
    // A parameter no descriptor names.
    doc.SetInt(7, A_PHASE, path, PHASE_PARAM0 + 16);
    doc.AcceptUndo("setup");
  }
  // The cases of a table run in order on one document and their edits stay. Later cases and the
  // checks after a table rely on that, so they can't be reordered freely.
  void RunTable(const std::vector<ScriptCase>& cases) { RunScriptCases(doc, host, cases); }
  std::string Run(const std::string& body) {
    host.errors.clear();
    return RunScript(doc, body);
  }
  std::string SceneBytes(const char* name) { return SceneFileBytes(doc, tmp.File(name)); }
  std::string P(int32_t row) { return "Phase[" + std::to_string(row + 1) + "]"; }
  // Evaluates the stored curve straight from the row. No axis sign is applied, so a value written
  // under a negated name comes back with the opposite sign.
  double Curve(int32_t row, int32_t p, int32_t f) {
    GenKeyCurve c(&doc, 1, A_PHASE, row, PHASE_PARAM0 + p);
    return c.Eval1(f);
  }

  SceneHost host;
  SceneDoc doc;
  int32_t base = 0, path = -1, fov = -1;
};

TEST_F(ScriptPhases, ListAndSettings) {
  std::string kind;
  // The expected kind name comes from a phase object made with no document and row -1, so it
  // doesn't depend on the row under test.
  NewPhaseObject(kAnimPath, nullptr, -1)->KindName(kind);
  const std::string p = "p = " + P(path) + " ";
  // Positions run from 1 to base + 2, so 0 and base + 3 are the nearest misses. Slot 16 is
  // position 17 for ParamName but keeps its slot number in the name Param16, which reads the 7
  // stored in SetUp.
  RunTable({
      {"#Phase", std::to_string(base + 2).c_str(), ""},
      {"Phase[0]", "", "phase index out of range"},
      {("Phase[" + std::to_string(base + 3) + "]").c_str(), "", "phase index out of range"},
      // Two rows of one name: the lower.
      {("Phase[\"Twin\"] == " + P(path)).c_str(), "1", ""},
      {"typeof(Phase[\"None\"])", "null", ""},
      {(p + "p.kindName \"|\" p.rawKindName \"|\" p.kind").c_str(), (kind + "|" + kind + "|47").c_str(), ""},
      {(p + "p.nm = \"Anim\" p.color = 255 p.note = \"n\" p.position = Point(3, 4) p.size = Point(5, 6) "
            "q = p.position p.nm \" \" p.color \" \" p.note \" \" q.u \" \" q.v")
           .c_str(),
       "Anim 255 n 3 4", ""},
      {(p + "p.kindName = \"x\"").c_str(), "", "Can't assign to this object"},
      {(p + "p.uniqueID = \"1\"").c_str(), "", "Can't assign to this object"},
      {(p + "typeof(p.mainObj) \" \" p.mainObj == Cam[1]").c_str(), "ZvxObj 1", ""},
      {(p + "p.mainObj = 0 typeof(p.mainObj)").c_str(), "null", ""},
      {(p + "p.mainObj = Cam[1] p.mainObj == Cam[1]").c_str(), "1", ""},
      {(p + "p.hasBeenRun = 0 p.hasBeenRun").c_str(), "0", ""},
      {(p + "p.NParam() \" \" p.ParamName(0) \"|\" p.ParamSign(0) \" \" p.ParamName(17) \" \" p.Param16").c_str(),
       "17 |0 Param16 7", ""},
      {(p + "p.Nothing()").c_str(), "", "Call, but not a function, or no member functions"},
      {(p + "p == " + P(path) + " \" \" Phase == Phase").c_str(), "1 0", ""},
  });
  // Read from the store and not through the script, which shows that the assignments reached the
  // row.
  Str note;
  doc.GetString(note, A_PHASE, path, PHASE_NOTE);
  EXPECT_STREQ(note.Text(), "n");
  EXPECT_EQ(doc.GetInt(A_PHASE, path, PHASE_COLOR), 255);
}

// Assigning xpos or ypos sets a key at the current frame. The key type reads -1 where no key lies,
// and setting a type there changes nothing and raises no error.
TEST_F(ScriptPhases, ParametersByAxisModeAndKeys) {
  const std::string p = "p = " + P(path) + " ";
  // Mode 1 names parameter 2 (the internal Y channel) "ypos", negated, and
  // parameter 3 "zpos"; mode 0 names them "ypos" and "zpos" unsigned.
  RunTable({
      {(p + "axisMode = 1 p.ParamName(3) \" \" p.ParamSign(3) \" \" p.ParamName(4) \" \" p.ParamSign(4)").c_str(),
       "ypos -1 zpos 1", ""},
      {(p + "axisMode = 0 p.ParamName(3) \" \" p.ParamSign(3) \" \" p.ParamName(4)").c_str(), "ypos 1 zpos", ""},
      {(p + "axisMode = 1 frame = 10 p.ypos = 3 frame = 20 p.ypos = 5 a = p.ypos axisMode = 0 frame = 10 a \" \" p.ypos").c_str(), "5 -3",
       ""},
      {(p + "frame = 10 p.xpos = 2 frame = 20 p.xpos = 4 p.xposIsKeyed \" \" p.xposKeyType").c_str(), "1 1", ""},
      {(p + "frame = 15 p.xposIsKeyed \" \" p.xposKeyType").c_str(), "0 -1", ""},
      {(p + "frame = 15 p.xposKeyType = 1 p.xposKeyType").c_str(), "-1", ""},
      {(p + "frame = 20 p.xposKeyType = 0 p.xposKeyType").c_str(), "0", ""},
      {(p + "p.doPX = 0 a = p.doPX p.doPX = 1.4 a \" \" p.doPX").c_str(), "0 1", ""},
      {(p + "p.xposNothing = 1").c_str(), "", "Can't assign to this object"},
  });
  // In mode 1 the script wrote 3 and 5 to ypos, whose sign is -1, so the store holds -3 and -5.
  // Mode 0 then reads the same channel as -3 at frame 10.
  EXPECT_EQ(Curve(path, 2, 10), -3);
  EXPECT_EQ(Curve(path, 2, 20), -5);
  EXPECT_EQ(Curve(path, 1, 10), 2);
  // A key made at 15 holds the curve's value there.
  const double at15 = Curve(path, 1, 15), at12 = Curve(path, 1, 12);
  const std::string printed = Run(p + "frame = 15 x = p.xpos p.xposIsKeyed = 1 p.xposIsKeyed \" \" x");
  char text[64];
  std::snprintf(text, sizeof text, "1 %.10lg", at15);
  EXPECT_EQ(printed, text);
  EXPECT_EQ(Curve(path, 1, 15), at15);
  EXPECT_NEAR(Curve(path, 1, 12), at12, 1e-12);
  RunTable({{(p + "frame = 15 p.xposIsKeyed = 0 p.xposIsKeyed").c_str(), "0", ""}});
  // Made after the script has ended, so it sees the row's present keys: the one at 15 is gone, its
  // neighbour at 20 stays.
  std::unique_ptr<PhaseNode> ph = MakePhase(doc, path);
  EXPECT_FALSE(ph->ParamHasKeyAt(1, 15));
  EXPECT_TRUE(ph->ParamHasKeyAt(1, 20));
}

// isSel = 1 selects a phase alone, while isSelected = 1 adds it to the selection. A bad position
// is an error for SetInput and Input, but DeleteInput(7) is ignored, and SetInput with a number
// clears the input.
TEST_F(ScriptPhases, InputsSelectionRootAndRefusals) {
  const std::string a = "a = " + P(path) + " b = " + P(fov) + " ";
  RunTable({
      {(a + "n = a.NInput() b.SetInput(1, a) n \" \" b.NInput() \" \" b.Input(1) == a").c_str(), "1 1 1", ""},
      {(a + "b.SetInput(3, a)").c_str(), "", "phase input index out of range"},
      {(a + "b.Input(2)").c_str(), "", "phase input index out of range"},
      {(a + "b.SetInput(1, 5) typeof(b.Input(1))").c_str(), "null", ""},
      {(a + "b.SetInput(1, a) b.DeleteInput(7) b.DeleteInput(1) b.NInput()").c_str(), "0", ""},
      {(a + "a.isSel = 1 b.isSelected = 1 a.isSelected \" \" b.isSel").c_str(), "1 1", ""},
      {(a + "b.isSel = 1 a.isSelected \" \" b.isSelected").c_str(), "0 1", ""},
      {(a + "a.isRoot = 1 b.isRoot = 0 a.isRoot \" \" b.isRoot").c_str(), "1 0", ""},
      {(a + "a.isRoot = 0 a.isRoot").c_str(), "0", ""},
      {(a + "c = a.Clone() c.kind \" \" c.uniqueID == a.uniqueID \" \" #Phase").c_str(),
       ("47 0 " + std::to_string(base + 3)).c_str(), ""},
  });
  // The state the table leaves behind: the input deleted, `b` alone selected by the last isSel,
  // and the root cleared.
  EXPECT_EQ(PhasePinCount(doc, fov), 0);
  EXPECT_FALSE(IsPhaseSelected(doc, path));
  EXPECT_TRUE(IsPhaseSelected(doc, fov));
  EXPECT_FALSE(IsRootPhase(doc, path));
}

// The set is kept in identity order, whatever order the script adds in.
TEST_F(ScriptPhases, TrackerSetsInRuidOrder) {
  doc.BeginUndo();
  const int32_t first = doc.GetSafeCount(A_TRACKER);
  // Rows keep their identities ascending, as the scene's lookups need.
  for (int64_t id : {500, 700, 900}) {
    const int32_t t = doc.GetSafeCount(A_TRACKER);
    doc.MakeNode(A_TRACKER, t);
    doc.SetInt(0, A_TRACKER, t, TRACKER_OBJ);
    doc.SetLongId(id, A_TRACKER, t, TRACKER_RUID);
  }
  doc.AcceptUndo("trackers");
  // k counts the three trackers added here from 0, so trk(0) is the one with identity 500,
  // whatever trackers the scene already had.
  auto trk = [&](int32_t k) { return "Trk[" + std::to_string(first + k + 1) + "]"; };
  // The first case adds 900, 500, 700 and reads 500 back as first and 900 as third. The second
  // removes 700, which leaves two, so position 3 is out of range in the next.
  const std::string p = "p = " + P(path) + " ";
  RunTable({
      {(p + "p.TkSetSelected(" + trk(2) + ", 1) p.TkSetSelected(" + trk(0) + ", 1) p.TkSetSelected(" + trk(1) +
        ", 1) p.TkNSelected() \" \" p.TkNthSelected(1) == " + trk(0) + " \" \" p.TkNthSelected(3) == " + trk(2) +
        " \" \" p.TkIsSelected(" + trk(2) + ")")
           .c_str(),
       "3 1 1 1", ""},
      {(p + "p.TkSetSelected(" + trk(1) + ", 0) p.TkNSelected() \" \" p.TkIsSelected(" + trk(1) + ")").c_str(),
       "2 0", ""},
      {(p + "p.TkNthSelected(3)").c_str(), "", "tracker index out of range"},
      {(p + "p.TkIsSelected(5)").c_str(), "", "Call, but not a function, or no member functions"},
      {(p + "p.TkClearSelection() p.TkNSelected()").c_str(), "0", ""},
  });
  EXPECT_EQ(doc.GetSafeCount(A_PHASE, path, PHASE_TRKSET), 0);
}

TEST_F(ScriptPhases, DeletionAtTheEndAndOneUndo) {
  const std::string before = SceneBytes("before.zvj");
  // delete just marks a phase while the script runs: the count is still base + 2, the deleted
  // phase still takes a name, and willDelete reads 1. The rows go when the run ends.
  const std::string printed = Run("delete " + P(path) + " delete " + P(fov) + " a = #Phase " + P(path) +
                                  ".nm = \"Kept\" a \" \" " + P(fov) + ".willDelete");
  EXPECT_TRUE(host.errors.empty());
  EXPECT_EQ(printed, std::to_string(base + 2) + " 1");
  EXPECT_EQ(doc.GetSafeCount(A_PHASE), base);
  // One step has to bring back both rows and drop the name \"Kept\" as well, or the bytes differ.
  doc.UndoStep();
  EXPECT_EQ(SceneBytes("after.zvj"), before);
}

// Everything of a row but its identity and name, with inputs as row numbers.
std::string RowPrint(SceneDoc& doc, int32_t r) {
  std::ostringstream o;
  o << doc.GetInt(A_PHASE, r, PHASE_KIND) << " solved " << doc.GetInt(A_PHASE, r, PHASE_SOLVED) << " pins";
  for (int32_t i = 0; i < PhasePinCount(doc, r); ++i) o << " " << PhasePinRow(doc, r, i);
  o << " root " << IsRootPhase(doc, r) << " sel " << IsPhaseSelected(doc, r) << " params";
  for (int32_t p = PHASE_PARAM0; p < doc.GetSafeCount(A_PHASE, r); ++p) {
    // The type is printed with the value, so an int 0 and a double 0 count as different. Keys
    // print as frame:value/type, for example 5:2.5/1.
    const int32_t t = doc.GetSafeType(A_PHASE, r, p);
    o << " [" << t;
    if (t == DT_INT) o << " " << doc.GetInt(A_PHASE, r, p);
    if (t == DT_DBL) o << " " << doc.GetDouble(A_PHASE, r, p);
    if (t == DT_LIS)
      for (int32_t k = 0; k < doc.GetCount(A_PHASE, r, p); ++k) {
        GenKey g;
        doc.GetValue(DT_GENKEY, &g, sizeof g, A_PHASE, r, p, k);
        o << " " << g.frame << ":" << g.val[0] << "/" << g.keytype;
      }
    o << "]";
  }
  return o.str();
}

TEST_F(ScriptPhases, ScriptedGraphEqualsTheSameBuiltDirectly) {
  const int32_t start = doc.GetSafeCount(A_PHASE);
  Run("a = Scene.NewPhase(47) b = Scene.NewPhase(48) c = Scene.NewPhase(49) b.SetInput(1, a) c.SetInput(1, b) "
      "c.isRoot = 1 b.isSel = 1 c.isSelected = 1 axisMode = 0 frame = 5 a.xpos = 2.5 a.xposKeyType = 1 "
      "frame = 9 b.fov = 30 c.scale = 0");
  // errors[0] is evaluated just when the check fails, and then the list has an entry.
  ASSERT_TRUE(host.errors.empty()) << host.errors[0];
  ASSERT_EQ(doc.GetSafeCount(A_PHASE), start + 3);
  std::vector<std::string> scripted;
  // Printed before the direct graph is built, because that graph takes over the root and the
  // selection, and both are part of the print.
  for (int32_t k = 0; k < 3; ++k) scripted.push_back(RowPrint(doc, start + k));
  doc.BeginUndo();
  // The three rows must be made in this order and next to each other, since the comparison below
  // reads them as a + k.
  const int32_t a = NewPhaseRow(doc, 47), b = NewPhaseRow(doc, 48), c = NewPhaseRow(doc, 49);
  // Pins count from 0 here and from 1 in scripts, so this matches b.SetInput(1, a). The link is
  // made by identity, not by row.
  ConnectPhaseInput(doc, b, 0, PhaseRowRuid(doc, a));
  ConnectPhaseInput(doc, c, 0, PhaseRowRuid(doc, b));
  SetRootPhase(doc, c);
  ClearPhaseSelection(doc);
  SetPhaseSelected(doc, b, true);
  SetPhaseSelected(doc, c, true);
  std::unique_ptr<PhaseNode> pa = MakePhase(doc, a), pb = MakePhase(doc, b), pc = MakePhase(doc, c);
  pa->SetParamKey(1, 5, 2.5);
  // Does what a.xposKeyType = 1 did at frame 5. The key is read whole and written back, so its
  // other fields keep their values.
  for (int32_t i = 0; i < doc.GetCount(A_PHASE, a, PHASE_PARAM0 + 1); ++i) {
    GenKey g;
    doc.GetValue(DT_GENKEY, &g, sizeof g, A_PHASE, a, PHASE_PARAM0 + 1, i);
    if (g.frame != 5) continue;
    g.keytype = 1;
    doc.SetValue(DT_GENKEY, &g, sizeof g, A_PHASE, a, PHASE_PARAM0 + 1, i);
  }
  pb->SetParamKey(1, 9, 30);
  pc->SetParamInt(4, 0);
  doc.AcceptUndo("direct");
  for (int32_t k = 0; k < 3; ++k) {
    std::string direct = RowPrint(doc, a + k);
    // Inputs name rows: the direct graph's mapped onto the scripted one's.
    for (int32_t j = 0; j < 3; ++j) {
      // With start = 4 and a = 7, the second phase's \" pins 7\" becomes \" pins 4\". The new
      // numbers lie below a, so a later pass doesn't replace them again.
      const std::string from = " pins " + std::to_string(a + j), to = " pins " + std::to_string(start + j);
      if (direct.find(from) != std::string::npos) direct.replace(direct.find(from), from.size(), to);
    }
    EXPECT_EQ(scripted[k], direct) << k;
  }
}

}  // namespace
