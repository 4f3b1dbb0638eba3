/*
 * Checks the preprocessor window's logic without showing a window. Layout and fitting functions
 * are fed plain numbers, while the view and checkline tests build a PrepUI directly on a small
 * scene. Most of the opening tests install a ScriptedWindow through a HookScope, so
 * OpenImagePreprocessor runs a callback where the modal dialog would be and gets OK or Cancel from
 * it. Outcomes are read from the scene's bytes, the undo list and the checkline globals. Those
 * globals outlive a test, so tests that fill them set their own starting values.
 */
#include "viewmodel/prep/prepui.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "commands/cmdids.h"
#include "commands/menucmd.h"
#include "prep/prepwarp.h"
#include "shots/fetchbuild.h"
#include "shots/prepckl.h"
#include "shots/shotaxs.h"
#include "support/trkscene.h"
#include "viewmodel/camera/camoverlay.h"

namespace {

// Index 0 is the newest step, so the first index without a text equals the number of steps.
int32_t Steps(const SceneDoc& doc) {
  int32_t n = 0;
  Str s;
  while (doc.GetUndoText(s, n)) ++n;
  return n;
}

// Gives an empty string when there is no step, so comparing it with an expected step name simply
// fails.
std::string Newest(const SceneDoc& doc) {
  Str s;
  return doc.GetUndoText(s, 0) ? std::string(s.Text()) : std::string();
}

// A modal window that runs an edit and ends with OK or Cancel.
class ScriptedWindow : public PrepUIHooks {
 public:
  bool CanRun(std::string&) override { return true; }
  // Notes whether ActivePrepUI already points at this window, runs the edit, then returns 1 for OK
  // or 0 for Cancel. seenActive stays false if the call never happens, which the refusal tests use
  // as proof that no window ran.
  int32_t RunModal(PrepUI& ui, void*) override {
    seenActive = ActivePrepUI == &ui;
    if (edit) edit(ui);
    return ok;
  }
  // May be empty, which stands for a user who changes nothing. It runs before RunModal returns, so
  // a test's lambda can capture its locals by reference.
  std::function<void(PrepUI&)> edit;
  int32_t ok = 1;
  bool seenActive = false;
};

// Puts the earlier hooks back even when a failed ASSERT leaves the test early. Declare it after
// the window it points to: it is then destroyed first, and the global never refers to a dead
// window.
struct HookScope {
  explicit HookScope(PrepUIHooks* h) : prev(SetPrepUIHooks(h)) {}
  ~HookScope() { SetPrepUIHooks(prev); }
  PrepUIHooks* prev;
};

// Both ends go in as points 0 and 1 of line k, and the type goes into a separate array under the
// same k. Fill must leave no undo step, because later checks count steps from zero.
void AddLine(TrkScene& S, Point a, Point b, int32_t type) {
  S.Fill([&] {
    const int32_t k = AddObjCheckline(S.doc, S.camera);
    SetObjCkline(S.doc, S.camera, k, 0, a);
    SetObjCkline(S.doc, S.camera, k, 1, b);
    S.doc.SetInt(type, A_OBJECT, S.camera, OBJ_CKLTYPE, k);
  });
}

// Paddings are fractions of the image size: 0.1 left and 0.2 right make the padded image 1.3 times
// as wide.
void Pad(TrkScene& S, double l, double t, double r, double b) {
  S.Fill([&] {
    S.doc.SetDouble(l, A_SHOT, S.shot, SHOT_PREPADL);
    S.doc.SetDouble(t, A_SHOT, S.shot, SHOT_PREPADT);
    S.doc.SetDouble(r, A_SHOT, S.shot, SHOT_PREPADR);
    S.doc.SetDouble(b, A_SHOT, S.shot, SHOT_PREPADB);
  });
}

}  // namespace

// The gutter is taken off first, the rest is split by gutfrac, and then the minimums apply. At 600
// high, 596 x 0.3 = 178.8 is raised to 260, and 596 x 0.9 = 536.4 is cut to 426 to leave the panel
// its 170. Top, gutter and panel must add up to the height, as in 417 + 4 + 179 = 600.
TEST(PrepLayout, SplitAndMinimums) {
  // controls client 400 high with a 260 preview: minimum top 120 + 140 = 260;
  // panel window 200 with a 150 curve area: minimum panel 120 + 50 = 170.
  struct Case {
    int32_t height, shift;
    double gutfrac;
    int32_t top, panel;
  } cases[] = {
      {600, 0, 0.7, 417, 179},   // 596 x 0.7 = 417.2
      {600, 0, 0.3, 260, 336},   // the controls' minimum
      {600, 0, 0.9, 426, 170},   // the panel's minimum
      {300, 0, 0.5, 126, 170},   // both too large: the panel wins
      {1200, 1, 0.7, 834, 358},  // g = 8: 1192 x 0.7 = 834.4
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    PrepLayoutIn in;
    in.width = 900, in.height = c.height, in.dpiShift = c.shift, in.kurves = true, in.gutfrac = c.gutfrac;
    in.controlsClientH = 400, in.viewClientH = 260, in.panelWindowH = 200, in.curveClientH = 150;
    const PrepLayoutOut o = PrepLayoutRects(in);
    const int32_t g = 4 << c.shift;
    EXPECT_EQ(o.controls, (PrepRect{0, 0, 900, c.top}));
    EXPECT_EQ(o.gutter, (PrepRect{0, c.top, 900, c.top + g}));
    EXPECT_EQ(o.panel, (PrepRect{0, c.top + g, 900, c.top + g + c.panel}));
  }
  // Without the curve panel there is no gutter and no minimum: the controls get the whole client
  // area.
  PrepLayoutIn plain;
  plain.width = 640, plain.height = 480;
  EXPECT_EQ(PrepLayoutRects(plain).controls, (PrepRect{0, 0, 640, 480}));
}

TEST(PrepLayout, MinimumTrackSize) {
  // What surrounds the view is the controls' size less the view's: 860 - 560 = 300 wide and 460 -
  // 390 = 70 high. For the panel it is 860 - 700 = 160 and 200 - 150 = 50. Heights add up, but for
  // the width the larger of the two counts.
  PrepMinTrackIn in;
  in.controlsW = 860, in.controlsH = 460, in.viewW = 560, in.viewH = 390;
  in.panelW = 860, in.panelH = 200, in.curveW = 700, in.curveH = 150;
  in.borderW = 16, in.borderH = 39;
  int32_t w = 0, h = 0;
  PrepMinTrackSize(in, w, h);
  EXPECT_EQ(w, 120 + 300 + 16);
  EXPECT_EQ(h, 120 + 70 + 39);
  in.kurves = true;
  PrepMinTrackSize(in, w, h);
  EXPECT_EQ(w, 120 + 300 + 16) << "the controls are the wider";
  EXPECT_EQ(h, 120 + 70 + 4 + 120 + 50 + 39);
  // The 120 pixel minimums and the gutter double with the shift, while the measured surrounds and
  // the border do not. A curve area of 100 makes the panel's surround 860 - 100 = 760, which now
  // beats the controls' 300.
  in.dpiShift = 1, in.curveW = 100;
  PrepMinTrackSize(in, w, h);
  EXPECT_EQ(w, 240 + 760 + 16) << "the panel is the wider";
  EXPECT_EQ(h, 240 + 70 + 8 + 240 + 50 + 39);
}

TEST(PrepLayout, CrowdedControls) {
  std::map<int32_t, PrepRect> r = {
      {2385, {20, 500, 298, 524}}, {1400, {130, 500, 290, 524}}, {1055, {300, 498, 330, 528}},
      {1064, {560, 498, 590, 528}}, {1399, {600, 498, 630, 528}}, {1425, {640, 498, 670, 528}},
      {1894, {800, 150, 860, 163}}, {1892, {800, 170, 860, 190}}, {1893, {800, 195, 860, 215}},
      {1562, {800, 218, 860, 240}}, {1565, {800, 250, 860, 270}}, {1566, {800, 280, 840, 293}},
      {1564, {800, 296, 860, 316}}, {1567, {800, 320, 860, 340}}};
  // Runs the whole decision again on each call, so a rectangle changed in r counts from the next
  // check on. An id missing from the result is a failure, not a hidden control.
  auto shown = [&](int32_t id) {
    for (auto& [i, s] : PrepCrowdedControls([&](int32_t c) { return r[c]; }, 0))
      if (i == id) return s;
    ADD_FAILURE() << id;
    return false;
  };
  EXPECT_FALSE(shown(1562)) << "218 is not below 215 + 4";
  EXPECT_TRUE(shown(1565));
  EXPECT_TRUE(shown(1893));
  EXPECT_FALSE(shown(2385)) << "298 is not left of 300 - 4";
  r[2385] = {20, 500, 120, 524};
  EXPECT_TRUE(shown(2385));
  EXPECT_TRUE(shown(1400)) << "290 < 296";
  EXPECT_TRUE(shown(1399)) << "590 - 4 < 600";
  r[1893] = {800, 480, 860, 497};
  EXPECT_FALSE(shown(1893)) << "497 is not above 500 - 4";
}

TEST(PrepView, FieldOfInterlaceMode) {
  // Mode 1 follows the frame's parity and mode 2 reverses it; mode 4 is tried on an even frame,
  // where it agrees with mode 2. Modes 0 and 3 give field 0 even on odd frame 7, and the
  // out-of-range modes 5 and -1 give -1.
  struct Case {
    int32_t mode, frame, field;
  } cases[] = {{0, 7, 0}, {3, 7, 0}, {1, 6, 0}, {1, 7, 1}, {2, 6, 1}, {2, 7, 0}, {4, 6, 1}, {5, 6, -1}, {-1, 0, -1}};
  for (const Case& c : cases) EXPECT_EQ(PrepFieldOf(c.mode, c.frame), c.field) << c.mode << " " << c.frame;
}

TEST(PrepView, FitIntoPreview) {
  struct Case {
    int32_t w, h;
    double aspect;
    int32_t W, H;
  } cases[] = {
      {800, 300, 16.0 / 9, 533, 300},  // wider than the image: full height at the left
      {400, 600, 16.0 / 9, 400, 225},  // taller: full width at the top
      {400, 300, 4.0 / 3, 400, 300},
  };
  // The side that limits the image is kept and the other follows from the aspect: 300 x 16 / 9 =
  // 533.3 gives 533, and 400 x 9 / 16 gives 225.
  for (const Case& c : cases) {
    int32_t W = 0, H = 0;
    PrepFitImage(c.w, c.h, c.aspect, W, H);
    EXPECT_EQ(W, c.W);
    EXPECT_EQ(H, c.H);
  }
}

TEST(PrepView, RoundTripsThroughViewPixels) {
  TrkScene S(10);
  Pad(S, 0.1, 0.05, 0.2, 0.0);
  PrepUI ui(&S.doc, S.shot);
  const PrepRect view{0, 0, 640, 400};
  for (const int32_t dtype : {PREP_PLANE_PADDED, PREP_PLANE_FINAL})
    for (const double margin : {0.0, 1.0}) {
      SCOPED_TRACE(dtype * 10 + margin);
      ui.dtype = dtype, ui.xmargin = margin;
      ui.RebuildWarpPlan(&view, 0);
      ASSERT_TRUE(ui.warp_plan);
      for (int32_t px : {0, 17, 300, 511})
        for (int32_t py : {0, 99, 250}) {
          // Going from pixel to source point and back must return the very same pixel, or a click
          // would land beside what is drawn there.
          const Point src = ui.ImagePointFromView(px, py);
          int32_t x = -1, y = -1;
          ui.ViewPointFromImage(src, PREP_PT_SOURCE, x, y);
          EXPECT_EQ(x, px);
          EXPECT_EQ(y, py);
          // The same in the plane's own coordinates, without rounding.
          double in[2] = {src.x, src.y}, plane[2];
          // Mapping 14 takes a source point to the final plane, mapping 12 to the padded one.
          ASSERT_TRUE(ui.warp_plan->MapPoint(dtype == PREP_PLANE_FINAL ? 14 : 12, in, plane));
          int32_t W = 0, H = 0;
          ui.FittedSize(W, H);
          // A margin of m on both sides makes the fitted area span -k to k in plane units. With m
          // = 1, k is 3, so plane x = -1 lands at (-1/3) x 0.5 + 0.5 = 1/3 of the width.
          const double k = 2 * margin + 1;
          EXPECT_NEAR((plane[0] / k * 0.5 + 0.5) * (W - 1), px, 1e-9);
          EXPECT_NEAR((plane[1] / k * 0.5 + 0.5) * (H - 1), py, 1e-9);
        }
    }
  // With margin 1 the image fills the middle third of the fitted area.
  ui.dtype = PREP_PLANE_PADDED, ui.xmargin = 1;
  ui.RebuildWarpPlan(&view, 0);
  int32_t W = 0, H = 0, x = 0, y = 0;
  ui.FittedSize(W, H);
  ui.ViewPointFromImage(Point(-1, 1), PREP_PT_PADDED, x, y);
  EXPECT_EQ(x, std::lround((W - 1) / 3.0));
  EXPECT_EQ(y, std::lround((H - 1) * 2 / 3.0));
  // The padded aspect sets the fit: (1 + 0.3) times as wide, 1.05 as high.
  const double a = S.doc.GetDouble(A_SHOT, S.shot, SHOT_ASPECT);
  (void)a;
  // A tolerance of 0 demands exactly the plan's own aspect, not a value computed a second time.
  EXPECT_NEAR(ui.view_aspect, ui.warp_plan->paddedAspect, 0);
}

TEST(PrepCheckLines, TransferLeavesUnchangedLinesAlone) {
  struct Case {
    const char* name;
    double moveBy;  // added to line 0's start in source coordinates
    bool addLine;
    bool changeType;
    int32_t records;  // scene records of the store
  } cases[] = {
      {"unchanged", 0, false, false, 0},
      {"below 5e-6", 2e-6, false, false, 0},
      {"moved", 1e-3, false, false, 1},
      {"type changed", 0, false, true, 1},
      // A count change deletes both lines (2 points and a type each) and adds three.
      {"added", 0, true, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrkScene S(10);
    Pad(S, 0.1, 0.0, 0.0, 0.2);
    AddLine(S, Point(-0.5, 0.25), Point(0.5, 0.25), 1);
    AddLine(S, Point(0.1, -0.6), Point(0.1, 0.6), 2);
    PrepUI ui(&S.doc, S.shot);
    ui.LoadChecklines();
    // Later lines index the store directly, so a wrong size has to end the test here.
    ASSERT_EQ(PrepChecklines.size(), 2u);
    EXPECT_EQ(PrepChecklineFrame, -1);
    EXPECT_EQ(PrepChecklinesModified, 0);
    // The store holds source points: mapping back gives the stored ones.
    double in[2] = {PrepChecklines[0].start.x, PrepChecklines[0].start.y}, out[2];
    ASSERT_TRUE(ui.warp_plan->MapPoint(14, in, out));
    EXPECT_NEAR(out[0], -0.5, 1e-9);
    EXPECT_NEAR(out[1], 0.25, 1e-9);
    // Guards the test itself: if source and final points were equal, a transfer that skipped the
    // mapping would pass too.
    EXPECT_GT(std::fabs(PrepChecklines[0].start.x + 0.5), 1e-3) << "padding moves the source point";
    PrepChecklines[0].start.x += c.moveBy;
    if (c.changeType) PrepChecklines[1].type = 3;
    if (c.addLine) PrepChecklines.push_back({Point(0, 0), Point(0.3, 0.3), 0});
    // Taken after loading, so the final comparison covers what storing and undoing do to the
    // scene.
    const std::string before = S.Bytes();
    S.doc.BeginUndo();
    ui.StoreChecklines();
    // Has to be read while the group is still open; this is the number of records StoreChecklines
    // itself made.
    const int32_t pending = S.doc.pending.Count();
    S.doc.AcceptUndo("Update modified checklines");
    if (c.records >= 0) EXPECT_EQ(pending, c.records);
    else EXPECT_GT(pending, 6);
    // OBJ_CKLINE holds two points per line, hence the halving.
    const int32_t n = S.doc.GetSafeCount(A_OBJECT, S.camera, OBJ_CKLINE) / 2;
    EXPECT_EQ(n, static_cast<int32_t>(PrepChecklines.size()));
    if (c.addLine) {
      const Point p = GetObjCkline(S.doc, S.camera, 1, 1);
      EXPECT_NEAR(p.x, 0.1, 1e-9);
      EXPECT_NEAR(p.y, 0.6, 1e-9);
      EXPECT_EQ(S.doc.GetInt(A_OBJECT, S.camera, OBJ_CKLTYPE, 0), 1);
    }
    if (pending) {
      S.doc.UndoStep();
      EXPECT_EQ(S.Bytes(), before);
    }
  }
}

TEST(PrepCheckLines, UndoSnapshotsTheStore) {
  PrepChecklines = {{Point(0, 0), Point(1, 1), 0}};
  PrepChecklinesModified = 0, PrepChecklineFrame = -1, PrepChecklineSel = 2;
  // The constructor copies the globals as the before-state. The after-state is not known yet; the
  // first Undo takes it, which is why the edits below come after this line.
  PrepCheckUndo u;
  PrepChecklines[0].end = Point(0.5, 0.5);
  PrepChecklinesModified = 1, PrepChecklineFrame = 4, PrepChecklineSel = 1;
  u.Undo();
  EXPECT_EQ(PrepChecklines[0].end.x, 1);
  EXPECT_EQ(PrepChecklinesModified, 0);
  EXPECT_EQ(PrepChecklineSel, 2);
  u.Redo();
  EXPECT_EQ(PrepChecklines[0].end.x, 0.5);
  EXPECT_EQ(PrepChecklineFrame, 4);
  PrepChecklines.clear();  // changed after the redo: the second undo must not retake the after-state
  u.Undo();
  u.Redo();
  ASSERT_EQ(PrepChecklines.size(), 1u);
  EXPECT_EQ(PrepChecklines[0].end.x, 0.5);
  PrepChecklines.clear();
  PrepChecklineSel = -1;
}

TEST(PrepOpen, HeadlessRefusesAndChangesNothing) {
  TrkScene S(10);
  const std::string before = S.Bytes();
  std::string why;
  // -1 means refused, distinct from 0 for Cancel and 1 for OK. No hooks are installed here, so
  // there is nothing to run the window.
  EXPECT_EQ(OpenImagePreprocessor(S.doc, nullptr, S.shot, 1, why), -1);
  EXPECT_FALSE(why.empty());
  EXPECT_EQ(Steps(S.doc), 0);
  EXPECT_EQ(S.Bytes(), before);
  EXPECT_EQ(ActivePrepUI, nullptr);
}

TEST(PrepOpen, ShotWithoutCameraRefuses) {
  TrkScene S(10);
  ScriptedWindow w;
  HookScope hs(&w);
  // Moves the only camera to another shot, leaving S.shot without one.
  S.Fill([&] { S.doc.SetInt(S.shot + 1, A_OBJECT, S.camera, OBJ_SHOT); });
  std::string why;
  EXPECT_EQ(OpenImagePreprocessor(S.doc, nullptr, S.shot, 1, why), -1);
  EXPECT_NE(why.find("no camera"), std::string::npos) << why;
  EXPECT_FALSE(w.seenActive);
}

TEST(PrepOpen, RefusesWhileAnotherChangeIsOpen) {
  // A dialog opening it from inside its own undo group gets a reason, not a broken group.
  TrkScene S(10);
  ScriptedWindow w;
  HookScope hs(&w);
  S.doc.BeginUndo();
  std::string why;
  EXPECT_EQ(OpenImagePreprocessor(S.doc, nullptr, S.shot, 0, why), -1);
  EXPECT_NE(why.find("another change"), std::string::npos) << why;
  EXPECT_FALSE(w.seenActive);
  // The caller's group is still the one open group: the refusal neither closed it nor nested
  // another.
  EXPECT_EQ(S.doc.holding, 1);
  S.doc.AbandonUndo();
}

TEST(PrepOpen, CancelRestoresOkPacksOneStep) {
  TrkScene S(10);
  AddLine(S, Point(-0.5, 0.25), Point(0.5, 0.25), 1);
  ScriptedWindow w;
  HookScope hs(&w);
  const std::string before = S.Bytes();
  std::string why;
  // Cancel after edits: the scene's bytes as they were, no step.
  w.ok = 0;
  w.edit = [&](PrepUI& ui) {
    EXPECT_EQ(PrepUIActive.load(), 0);
    // A complete step of its own inside the window. Cancel has to take back such finished steps as
    // well as the unsaved checkline change below.
    S.doc.BeginUndo();
    S.doc.SetDouble(0.25, A_SHOT, ui.shot, SHOT_PREPADL);
    S.doc.AcceptUndo("Set padding");
    PrepChecklines[0].start = Point(0.9, 0.9);
    PrepChecklinesModified = 1;
  };
  EXPECT_EQ(OpenImagePreprocessor(S.doc, nullptr, S.shot, 1, why), 0);
  EXPECT_TRUE(w.seenActive);
  EXPECT_EQ(ActivePrepUI, nullptr);
  EXPECT_EQ(S.Bytes(), before);
  EXPECT_EQ(Steps(S.doc), 0);
  // OK with no edit: one "Image Preprocessor" step, the scene unchanged.
  w.ok = 1;
  w.edit = nullptr;
  EXPECT_EQ(OpenImagePreprocessor(S.doc, nullptr, S.shot, 1, why), 1);
  EXPECT_EQ(Steps(S.doc), 1);
  EXPECT_EQ(Newest(S.doc), "Image Preprocessor");
  EXPECT_EQ(S.Bytes(), before);
  // OK with a moved checkline keeps it on the camera, at the edit frame.
  w.edit = [&](PrepUI& ui) {
    ui.makekeys = 1;
    // Collapses the line to a point, so after storing, the end reads back as the old start, x =
    // -0.5.
    PrepChecklines[0].end = PrepChecklines[0].start;
    PrepChecklinesModified = 1;
    PrepChecklineFrame = 3;
  };
  EXPECT_EQ(OpenImagePreprocessor(S.doc, nullptr, S.shot, 1, why), 1);
  EXPECT_EQ(S.doc.GetInt(A_OBJECT, S.camera, OBJ_CKLFRM), 3);
  EXPECT_NEAR(GetObjCkline(S.doc, S.camera, 0, 1).x, -0.5, 1e-9);
  EXPECT_EQ(StickyMakeKeys, 1);
  // One undo must take back the line and its frame together.
  S.doc.UndoStep();
  EXPECT_EQ(S.Bytes(), before);
  StickyMakeKeys = 0;
}

TEST(PrepOpen, ViewsBorrowThePlanOnlyForTheOpenShot) {
  TrkScene S(10);
  AddLine(S, Point(-0.5, 0.25), Point(0.5, 0.25), 1);
  int32_t other = -1;
  S.Fill([&] { other = NewObject(S.doc, true); });
  ScriptedWindow w;
  HookScope hs(&w);
  bool cam = false, mover = false;
  size_t lines = 0;
  // Results are copied to locals because the plan can be borrowed only while the window is open,
  // and the checks follow after it has closed.
  w.edit = [&](PrepUI&) {
    PrepViewWarp a(S.doc, S.camera, PrepViewWarpForm());
    cam = a.plan != nullptr;
    lines = a.lines.size();
    S.Fill([&] { S.doc.SetInt(S.shot + 7, A_OBJECT, other, OBJ_SHOT); });
    PrepViewWarp b(S.doc, other, PrepViewWarpForm());
    mover = b.plan != nullptr;
  };
  std::string why;
  ASSERT_EQ(OpenImagePreprocessor(S.doc, nullptr, S.shot, 0, why), 1);
  EXPECT_TRUE(cam);
  EXPECT_EQ(lines, 1u);
  EXPECT_FALSE(mover) << "another shot's object";
  PrepViewWarp closed(S.doc, S.camera, PrepViewWarpForm());
  EXPECT_FALSE(closed.plan) << "the window is closed";
}

TEST(PrepOpen, MenuCommandOpensForTheActiveShot) {
  TrkScene S(10);
  InstallPrepUICommands();
  ScriptedWindow w;
  HookScope hs(&w);
  // The command passes no shot, so the window has to pick up the document's active one.
  w.edit = [&](PrepUI& ui) { EXPECT_EQ(ui.shot, S.doc.activeShot); };
  DoMenuCommand(S.doc, IDM_SHOT_IMGPREP, 0);
  EXPECT_TRUE(w.seenActive);
  EXPECT_EQ(Newest(S.doc), "Image Preprocessor");
}

TEST(PrepOpen, LensTypeUndoRebuildsOnlyTheShownAdvancedPage) {
  TrkScene S(10);
  InstallPrepUICommands();
  // Records the requested pages instead of building them, so the test can count rebuilds.
  class Counting : public PrepUI {
   public:
    using PrepUI::PrepUI;
    void ShowPage(int32_t p) override { shown.push_back(p); }
    std::vector<int32_t> shown;
  } ui(&S.doc, S.shot);
  PrepLensTypeUndo(&S.doc, 0).Undo();  // the window closed
  ActivePrepUI = &ui;
  ui.page = 3;
  PrepLensTypeUndo(&S.doc, 0).Undo();
  ui.page = 6;
  PrepLensTypeUndo(&S.doc, 1).Undo();  // acts on redo only
  PrepLensTypeUndo(&S.doc, 1).Redo();
  PrepLensTypeUndo(&S.doc, 0).Undo();
  // ui is a local object, so the global pointer must be cleared before it goes out of scope.
  ActivePrepUI = nullptr;
  // One entry comes from the Redo with 1 and one from the Undo with 0, both on page 6. Page 3, the
  // closed window and the Undo with 1 add none.
  EXPECT_EQ(ui.shown, (std::vector<int32_t>{6, 6}));
}
