// The phase graph editor over the scene: box, pin, wire, rim and run-tab
// geometry from the layout rules; hit parts and their order; zoom, fit and
// resize; every mouse mode and command as one named undo step back to the same
// scene bytes, or none when cancelled or refused.
#include "viewmodel/panels/phaview.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "foundation/folders.h"
#include "phases/phaserows.h"
#include "phases/phasexml.h"
#include "phases/testkit.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "support/tempdir.h"

namespace {

using phtest::PhaseScene;

class CountingUi : public PhaViewUi {
 public:
  int beeps = 0, runs = 0, runMode = -9, runRow = -9;
  bool colorOk = true, askOk = false;
  int32_t color = 0x00ff00;
  std::string file;
  void Beep() override { ++beeps; }
  bool PickColor(int32_t& c) override {
    if (colorOk) c = color;
    return colorOk;
  }
  bool ChoosePhaseFile(bool, std::string& path) override {
    path = file;
    return !file.empty();
  }
  bool AskSolveFirst() override { return askOk; }
  void RunSolve(SceneDoc& doc) override { ++runs, runMode = doc.solveClearMode, runRow = doc.solvePhase; }
};

class PhaViewTest : public ::testing::Test {
 protected:
  PhaseScene ps;
  SceneDoc& doc = ps.doc;
  CountingUi ui;
  PhaViewModel v{doc, &ui};
  void SetUp() override {
    v.panX = 100, v.panY = 50, v.scale = 72;
    v.clientW = 800, v.clientH = 600;
  }
  int32_t Add(Point pos, int32_t kind = PHASE_KIND_SOLVER) {
    doc.BeginUndo();
    const int32_t r = NewPhaseRow(doc, kind);
    doc.SetValue(DT_POINT, &pos, sizeof pos, A_PHASE, r, PHASE_VIEWPOS);
    doc.AcceptUndo("add");
    return r;
  }
  void Edit(const std::function<void()>& f) {
    doc.BeginUndo();
    f();
    doc.AcceptUndo("edit");
  }
  std::string UndoName() {
    Str s;
    if (!doc.GetUndoText(s, 0)) return "";
    return s.Text();
  }
  Point Pos(int32_t r) {
    Point p;
    doc.GetValue(DT_POINT, &p, sizeof p, A_PHASE, r, PHASE_VIEWPOS);
    return p;
  }
  Point Size(int32_t r) {
    Point p;
    doc.GetValue(DT_POINT, &p, sizeof p, A_PHASE, r, PHASE_VIEWSIZE);
    return p;
  }
  // The action leaves one undo step of that name whose undo restores the bytes.
  void ExpectOneStep(const char* name, const std::function<void()>& act) {
    SCOPED_TRACE(name);
    const std::string bytes = ps.Bytes();
    const int32_t steps = doc.undolist.Count();
    act();
    EXPECT_EQ(doc.undolist.Count(), steps + 1);
    EXPECT_EQ(UndoName(), name);
    EXPECT_FALSE(ps.Bytes() == bytes);
    doc.UndoStep();
    EXPECT_TRUE(ps.Bytes() == bytes);
    doc.RedoStep();
  }
  void ExpectNoStep(const char* what, const std::function<void()>& act) {
    SCOPED_TRACE(what);
    const std::string bytes = ps.Bytes();
    const int32_t steps = doc.undolist.Count();
    act();
    EXPECT_EQ(doc.undolist.Count(), steps);
    EXPECT_TRUE(ps.Bytes() == bytes);
  }
};

TEST_F(PhaViewTest, GeometryFollowsTheLayoutRules) {
  const int32_t a = Add(Point(0, 0));  // the 2 x 1 box, one input pin
  // left = rint(-1*72 + 100), right = rint(1*72 + 100), top = rint(-0.5*72 + 50), bottom.
  const PixRect r = v.PhaseRect(a);
  EXPECT_EQ(r.left, 28);
  EXPECT_EQ(r.right, 172);
  EXPECT_EQ(r.top, 14);
  EXPECT_EQ(r.bottom, 86);
  EXPECT_EQ(v.InputPinPoint(a, 0).x, 28);
  EXPECT_EQ(v.InputPinPoint(a, 0).y, 50);
  EXPECT_EQ(v.OutputPinPoint(a).x, 172);
  EXPECT_EQ(v.OutputPinPoint(a).y, 50);
  // Three pins divide the height in thirds: 14 + (i + 0.5)/3 * 72.
  Edit([&] { ConnectPhaseInput(doc, a, 2, 0); });
  EXPECT_EQ(v.InputPinPoint(a, 0).y, 26);
  EXPECT_EQ(v.InputPinPoint(a, 1).y, 50);
  EXPECT_EQ(v.InputPinPoint(a, 2).y, 74);
  v.vertical = 1;
  EXPECT_EQ(v.InputPinPoint(a, 0).x, 52);  // 28 + 144/6
  EXPECT_EQ(v.InputPinPoint(a, 0).y, 14);
  EXPECT_EQ(v.OutputPinPoint(a).x, 100);
  EXPECT_EQ(v.OutputPinPoint(a).y, 86);
  v.vertical = 0;
  // Rims: (phzwidrim + k) << h; selected 3, unreachable or unsolved 1, else 2.
  EXPECT_EQ(v.RimWidth(a), 2);  // first phase: no root yet in this scene
  Edit([&] { SetRootPhase(doc, a), doc.SetInt(1, A_PHASE, a, PHASE_SOLVED); });
  EXPECT_EQ(v.RimWidth(a), 3);
  Edit([&] { SetPhaseSelected(doc, a, true); });
  EXPECT_EQ(v.RimWidth(a), 4);
  v.hiDpi = 1;
  EXPECT_EQ(v.RimWidth(a), 8);
  v.hiDpi = 0;
  // Root stripe 10 px at the reset zoom, 20 at twice it.
  EXPECT_EQ(v.RootStripe(), 10);
  v.scale = 144;
  EXPECT_EQ(v.RootStripe(), 20);
  v.scale = 72;
  PixPoint tab[3];
  v.RunTab(a, tab);  // R = 172 - 10, g = 8, e = 4
  EXPECT_EQ(tab[0].x, 150);
  EXPECT_EQ(tab[0].y, 14);
  EXPECT_EQ(tab[1].x, 162);
  EXPECT_EQ(tab[2].y, 26);
}

TEST_F(PhaViewTest, WiresTakeTheManhattanRoutes) {
  struct Case {
    int vertical, manhattan;
    PixPoint o, i;
    std::vector<std::pair<int, int>> want;
  };
  const std::vector<Case> cases = {
      {0, 0, {10, 10}, {20, 40}, {{10, 10}, {20, 40}}},
      {0, 1, {172, 50}, {400, 81}, {{172, 50}, {286, 50}, {286, 81}, {400, 81}}},
      {0, 1, {172, 50}, {180, 91}, {{172, 50}, {186, 50}, {186, 70}, {166, 70}, {166, 91}, {180, 91}}},
      {1, 1, {50, 100}, {81, 300}, {{50, 100}, {50, 200}, {81, 200}, {81, 300}}},
      {1, 1, {50, 100}, {-31, 110}, {{50, 100}, {50, 114}, {9, 114}, {9, 96}, {-31, 96}, {-31, 110}}},
  };
  for (const Case& c : cases) {
    v.vertical = c.vertical, v.manhattan = c.manhattan;
    const std::vector<PixPoint> got = v.WirePoints(c.o, c.i);
    ASSERT_EQ(got.size(), c.want.size());
    for (size_t k = 0; k < got.size(); ++k) {
      EXPECT_EQ(got[k].x, c.want[k].first) << k;
      EXPECT_EQ(got[k].y, c.want[k].second) << k;
    }
  }
}

TEST_F(PhaViewTest, HitPartsInTheirOrder) {
  const int32_t a = Add(Point(0, 0));
  struct Case {
    int x, y, row, part;
  };
  // Not root yet: R = right = 172; run-tab reach m = 8 + (1 + 2).
  const std::vector<Case> cases = {
      {179, 57, a, PartOutputPin}, {21, 43, a, 1},     {172, 86, a, PartResize}, {166, 80, a, PartResize},
      {165, 16, a, PartRunTab},    {161, 25, a, PartRunTab}, {160, 26, a, PartBody}, {100, 50, a, PartBody},
      {180, 50, -1, 0},            {100, 90, -1, 0},
  };
  for (const Case& c : cases) {
    int32_t part = 99;
    EXPECT_EQ(v.HitTest(c.x, c.y, &part), c.row) << c.x << "," << c.y;
    if (c.row >= 0) EXPECT_EQ(part, c.part) << c.x << "," << c.y;
  }
  // Over another box, the selected one answers.
  const int32_t b = Add(Point(0.1, 0));
  EXPECT_EQ(v.HitTest(100, 50), a);
  Edit([&] { SetPhaseSelected(doc, b, true); });
  EXPECT_EQ(v.HitTest(100, 50), b);
  const std::vector<int32_t> order = v.DrawOrder();
  EXPECT_EQ(order, (std::vector<int32_t>{a, b}));
}

TEST_F(PhaViewTest, ZoomFitAndResize) {
  v.ZoomAt(120, 100, 50);  // the point under the pointer stays: the origin
  EXPECT_DOUBLE_EQ(v.scale, 72 * 1.4142135381698608);
  EXPECT_EQ(v.panX, 100);
  v.scale = 72;
  v.ZoomAt(120, 0, 0);  // panX' = 0 - rint((0 - 100)/72 * s')
  EXPECT_EQ(v.panX, 141);
  EXPECT_EQ(v.panY, 71);
  v.ZoomAt(-120, 0, 0);
  EXPECT_NEAR(v.scale, 72, 1e-9);
  v.FillView();  // no phases: the reset view
  EXPECT_EQ(v.panX, 0);
  EXPECT_EQ(v.scale, 72);
  Add(Point(0, 0));
  v.FillView();  // one box fits at more than 72: held at 72, centred
  EXPECT_EQ(v.scale, 72);
  EXPECT_EQ(v.panX, 400);
  EXPECT_EQ(v.panY, 300);
  Add(Point(10, 0));
  v.FillView();  // 12 units wide: (800 - 36) / 12
  EXPECT_DOUBLE_EQ(v.scale, 764.0 / 12);
  EXPECT_EQ(v.panX, 400 - std::lrint(5 * 764.0 / 12));
  // Resizing keeps the centre and the zoom relative to the smaller side.
  v.scale = 72, v.panX = 100, v.panY = 50;
  v.Resize(400, 300);  // scale halves; centre (300-100)/72 stays at the middle
  EXPECT_DOUBLE_EQ(v.scale, 36);
  EXPECT_EQ(v.panX, std::lrint(200 - (400 - 100) / 72.0 * 36));
  v.Resize(0, 300);  // an empty client keeps the view
  EXPECT_DOUBLE_EQ(v.scale, 36);
}

TEST_F(PhaViewTest, MouseModesAreOneUndoStepEach) {
  const int32_t a = Add(Point(0, 0)), b = Add(Point(5, 0));
  ExpectOneStep("Select phase", [&] { v.LeftDown(100, 50), v.Move(103, 50), v.LeftUp(103, 50, false); });
  ExpectOneStep("Toggle phase selection", [&] { v.LeftDown(460, 50), v.LeftUp(460, 50, true); });
  EXPECT_TRUE(IsPhaseSelected(doc, a) && IsPhaseSelected(doc, b));
  // A drag of a selected phase moves the selection, snapped to 0.05.
  ExpectOneStep("Drag phase", [&] { v.LeftDown(100, 50), v.Move(120, 50), v.Move(136, 57), v.LeftUp(136, 57, false); });
  EXPECT_DOUBLE_EQ(Pos(a).x, 0.5);
  EXPECT_NEAR(Pos(a).y, 0.1, 1e-12);  // 7/72 snapped
  EXPECT_DOUBLE_EQ(Pos(b).x, 5.5);
  ExpectNoStep("cancelled drag", [&] { v.LeftDown(136, 57), v.Move(200, 90), v.Cancel(); });
  EXPECT_EQ(v.mode, ModeIdle);
  // Lasso from empty space: centres inside the rectangle.
  ExpectOneStep("Lasso phases", [&] { v.LeftDown(700, 500), v.Move(400, 10), v.Move(300, 20), v.LeftUp(300, 20, false); });
  EXPECT_FALSE(IsPhaseSelected(doc, a));
  EXPECT_TRUE(IsPhaseSelected(doc, b));  // centre (5.5*72+100, 57)
  ExpectOneStep("Clear phase selection", [&] { v.LeftDown(700, 500), v.LeftUp(700, 500, false); });
  // Output of a onto the input of b; b's input pin (5.5-1)*72+100 = 424, 57.
  ExpectOneStep("Connect to input", [&] {
    v.LeftDown(208, 57);
    v.Move(426, 59);
    EXPECT_EQ(v.cursorX, 424);
    EXPECT_EQ(v.cursorY, 57);
    v.LeftUp(426, 59, false);
  });
  EXPECT_EQ(PhasePinRuid(doc, b, 0), PhaseRowRuid(doc, a));
  // b's output onto a's input closes a cycle: refused with a beep.
  ExpectNoStep("cycle", [&] { v.LeftDown(568, 57), v.Move(64, 57), v.LeftUp(64, 57, false); });
  EXPECT_EQ(ui.beeps, 1);
  ExpectNoStep("dropped on nothing", [&] { v.LeftDown(568, 57), v.LeftUp(700, 400, false); });
  // An input drag dropped on any part of a phase connects it: a's input onto c's body.
  const int32_t c = Add(Point(0, 5));  // rows 374..446 in y
  ExpectOneStep("Connect phases", [&] { v.LeftDown(64, 57), v.Move(90, 400), v.LeftUp(100, 410, false); });
  EXPECT_EQ(PhasePinRuid(doc, a, 0), PhaseRowRuid(doc, c));
  ExpectNoStep("input dropped on nothing", [&] { v.LeftDown(64, 57), v.LeftUp(700, 300, false); });
}

TEST_F(PhaViewTest, ResizeRightZoomAndMenu) {
  const int32_t a = Add(Point(0, 0));
  ExpectOneStep("Change phase size", [&] { v.LeftDown(172, 86), v.Move(208, 104), v.LeftUp(208, 104, false); });
  EXPECT_DOUBLE_EQ(Size(a).x, 3.0);  // |snap(108/72)| * 2
  EXPECT_DOUBLE_EQ(Size(a).y, 1.5);  // |snap(54/72)| * 2
  v.RightDown(100, 50);
  v.Move(100, -70);  // 120 px up: one factor of sqrt 2 about the press
  EXPECT_FALSE(v.RightUp(100, -70));
  EXPECT_DOUBLE_EQ(v.scale, 72 * 1.4142135381698608);
  v.scale = 72;
  v.RightDown(100, 50);
  EXPECT_TRUE(v.RightUp(100, 50));
  EXPECT_EQ(v.hitRow, a);
  v.MiddleDown(10, 10);
  v.Move(30, 5);
  EXPECT_EQ(v.panX, 120);
  v.Cancel();
  EXPECT_EQ(v.panX, 100);
  // Ctrl + middle scrubs time: no pan, and both the release and a cancel end it.
  v.MiddleDown(10, 10, true);
  EXPECT_EQ(v.mode, ModeScrub);
  v.Move(300, 5);
  EXPECT_EQ(v.panX, 100);
  v.MiddleUp();
  EXPECT_EQ(v.mode, ModeIdle);
  v.MiddleDown(10, 10, true);
  v.Cancel();
  EXPECT_EQ(v.mode, ModeIdle);
  EXPECT_EQ(v.panX, 100);
}

TEST_F(PhaViewTest, CreatingSplicesAndTheFirstBecomesRoot) {
  v.menuPoint = {136, 57};
  int32_t a = -1;
  ExpectOneStep("Create new phase", [&] { a = v.CreatePhase(PHASE_KIND_SOLVER); });
  EXPECT_TRUE(IsRootPhase(doc, a));
  EXPECT_NEAR(Pos(a).x, 0.5, 1e-12);
  EXPECT_NEAR(Pos(a).y, 0.1, 1e-12);
  v.menuPoint = {500, 57};
  const int32_t b = v.CreatePhase(PHASE_KIND_SOLVER);  // a selected: b after a, root moves
  EXPECT_EQ(PhasePinRuid(doc, b, 0), PhaseRowRuid(doc, a));
  EXPECT_TRUE(IsRootPhase(doc, b));
  Edit([&] { ClearPhaseSelection(doc), SetPhaseSelected(doc, a, true); });
  const int32_t c = v.CreatePhase(PHASE_KIND_SOLVER);  // spliced between a and b
  EXPECT_EQ(PhasePinRuid(doc, c, 0), PhaseRowRuid(doc, a));
  EXPECT_EQ(PhasePinRuid(doc, b, 0), PhaseRowRuid(doc, c));
  EXPECT_TRUE(IsRootPhase(doc, b));
  Edit([&] { SetPhaseSelected(doc, a, true), SetPhaseSelected(doc, b, true); });
  const int32_t d = v.CreatePhase(PHASE_KIND_SOLVER);  // two selected: only placed
  EXPECT_EQ(PhasePinRuid(doc, d, 0), 0);
  EXPECT_EQ(PhasePinRuid(doc, b, 0), PhaseRowRuid(doc, c));
}

TEST_F(PhaViewTest, EveryCommandIsOneNamedStep) {
  TempDir dir;
  const char* saved = UserFolder;
  const std::string user = dir.Path() + "/";
  UserFolder = user.c_str();
  PhaseClipboardHooks clip;
  PhaseClipboardHooks* oldClip = SetPhaseClipboardHooks(&clip);
  const int32_t a = Add(Point(0, 0)), b = Add(Point(4, 1)), c = Add(Point(8, 2));
  Edit([&] {
    ConnectPhaseInput(doc, b, 0, PhaseRowRuid(doc, a));
    SetRootPhase(doc, b);
    for (int32_t r : {a, b, c}) doc.SetInt(1, A_PHASE, r, PHASE_SOLVED);
    SetPhaseSelected(doc, a, true);
    SetPhaseSelected(doc, c, true);
  });
  struct Step {
    int32_t id, hit;
    const char* name;
  };
  const std::vector<Step> steps = {
      {kPhaCmdSetColor, b, "Set phase color"},     {kPhaCmdSetColor, a, "Set phase color"},
      {kPhaCmdToggleRoot, c, "Set phase as root"}, {kPhaCmdToggleRoot, -1, "Clear root phase"},
      {kPhaCmdConnect, c, "Connect"},              {kPhaCmdDisconnect, a, "Disconnect"},
      {kPhaCmdAlignWidth, -1, "Align horizontally"}, {kPhaCmdAlignHeight, b, "Align vertically"},
      {kPhaCmdUnsolveThis, b, "Un-solve phase"},   {kPhaCmdUnsolve, -1, "Un-solve phases"},
      {kPhaCmdSelectAll, -1, "Select all phases"}, {kPhaCmdJogLeft, -1, "Jog phases"},
      {kPhaCmdJogRight, -1, "Jog phases"},         {kPhaCmdJogUp, -1, "Jog phases"},
      {kPhaCmdJogDown, -1, "Jog phases"},          {kPhaCmdInvert, -1, "Invert phase selection"},
      {kPhaCmdKindFirst + PHASE_KIND_SOLVER, -1, "Create new phase"},
      {kPhaCmdDelete, b, "Delete phase(s)"},       {kPhaCmdDelete, -1, "Delete phase(s)"},
  };
  for (const Step& s : steps) {
    v.hitRow = s.hit;
    ExpectOneStep(s.name, [&] { EXPECT_TRUE(v.Command(s.id)); });
    EXPECT_EQ(v.hitRow, -1);
  }
  // Copy then paste: two more phases at the client centre, one step.
  ASSERT_EQ(doc.GetCount(A_PHASE), 2);
  v.Command(kPhaCmdSelectAll);
  ExpectNoStep("copy", [&] { v.Command(kPhaCmdCopy); });
  ExpectOneStep("Paste Phases", [&] { v.Command(kPhaCmdPaste); });
  EXPECT_EQ(doc.GetCount(A_PHASE), 4);
  ui.file = dir.File("lib.xml");
  ExpectNoStep("save", [&] { v.Command(kPhaCmdSaveFile); });
  ExpectOneStep("Paste Phases", [&] { v.Command(kPhaCmdReadFile); });
  EXPECT_EQ(doc.GetCount(A_PHASE), 8);
  // Refused or cancelled: no step.
  ui.colorOk = false;
  v.hitRow = a;
  ExpectNoStep("colour cancelled", [&] { v.Command(kPhaCmdSetColor); });
  ExpectNoStep("connect without a phase", [&] { v.hitRow = -1, v.Command(kPhaCmdConnect); });
  Edit([&] { ClearPhaseSelection(doc); });
  ExpectNoStep("align nothing", [&] { v.hitRow = -1, v.Command(kPhaCmdAlignWidth); });
  ExpectNoStep("view", [&] { v.Command(kPhaCmdResetView), v.Command(kPhaCmdFillView); });
  ExpectNoStep("retrieve declined", [&] { v.hitRow = 0, v.Command(kPhaCmdRetrieve); });
  EXPECT_EQ(ui.runs, 0);
  // Accepted: the phase runs first (mode 0, this phase), then its result is retrieved.
  ui.askOk = true;
  v.hitRow = 0;
  v.Command(kPhaCmdRetrieve);
  EXPECT_EQ(ui.runs, 1);
  EXPECT_EQ(ui.runMode, 0);
  EXPECT_EQ(ui.runRow, 0);
  // Runs go through the solve: mode 0 this phase, 2 all from the root.
  v.hitRow = 0;
  v.Command(kPhaCmdRunThis);
  EXPECT_EQ(ui.runMode, 0);
  EXPECT_EQ(ui.runRow, 0);
  v.Command(kPhaCmdRunAll);
  EXPECT_EQ(ui.runs, 3);
  EXPECT_EQ(ui.runMode, 2);
  EXPECT_EQ(ui.runRow, -1);
  EXPECT_FALSE(v.Command(12345));
  SetPhaseClipboardHooks(oldClip);
  UserFolder = saved;
}

}  // namespace
