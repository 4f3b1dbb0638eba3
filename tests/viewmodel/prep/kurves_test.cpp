#include "viewmodel/prep/kurves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "imaging/image.h"
#include "scene/doc.h"
#include "scene/shotprep.h"
#include "scene/testkit.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "viewmodel/base/vucache.h"

namespace {

using namespace shottest;

// A 400 x 300 view: plot 20..380 across, 10..280 down; range 0 0 1 1.
class KurvesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous = SetShotHooks(&hooks);
    MakeSceneTables(doc);
    s = MakeShot(doc);
    Unrecorded(doc, [&] { ResetColorCurvesToDefault(doc, A_SHOT, s); });
    ed = new KurveEditor(doc, s);
    ed->SetView(400, 300);
  }
  void TearDown() override {
    delete ed;
    if (doc.holding) doc.AcceptUndo("test");
    SetShotHooks(previous);
  }
  std::string Undo(int32_t n = 0) {
    Str t;
    return doc.GetUndoText(t, n) ? std::string(t.Text()) : std::string("-");
  }
  std::vector<CurvePoint> Pts(int32_t c, int32_t frame = 0) {
    std::vector<CurvePoint> p;
    GetShotCurvePoints(doc, s, c, frame, p);
    return p;
  }
  void Drag(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    ASSERT_TRUE(ed->LeftDown(x0, y0));
    ed->Move(x1, y1, nullptr);
    ed->LeftUp();
  }

  PrepShotHooks hooks;
  ShotHooks* previous = nullptr;
  SceneDoc doc;
  int32_t s = -1;
  KurveEditor* ed = nullptr;
};

TEST(KurvePlot, RectangleAndMappingFollowFormulas) {
  const double r[4] = {0.0, 0.0, 2.0, 4.0};
  const KurvePlot p = MakeKurvePlot(400, 300, 0, r);
  EXPECT_EQ(p.left, 20);
  EXPECT_EQ(p.right, 380);
  EXPECT_EQ(p.top, 10);
  EXPECT_EQ(p.bottom, 280);
  EXPECT_DOUBLE_EQ(p.Px(1.0), 20 + 0.5 * 360);
  EXPECT_DOUBLE_EQ(p.Py(1.0), 280 - 0.25 * 270);
  EXPECT_DOUBLE_EQ(p.Dx(p.Px(1.3)), 1.3);
  EXPECT_DOUBLE_EQ(p.Dy(p.Py(3.1)), 3.1);
  EXPECT_EQ(p.Samples(), 90);
  const KurvePlot h = MakeKurvePlot(400, 300, 1, r);
  EXPECT_EQ(h.left, 40);
  EXPECT_EQ(h.right, 360);
  EXPECT_EQ(h.top, 20);
  EXPECT_EQ(h.bottom, 260);
}

TEST_F(KurvesTest, HitTestTable) {
  // Y through (20, 280) and (380, 10); the diagonal's normal is (0.6, 0.8).
  struct Case {
    double x, y;
    int32_t hit, index;
  } cases[] = {
      {20, 280, 0, 0},
      {26.5, 280, 0, 0},            // 42.25 <= 43.2
      {20, 280 + 6.5, 0, 0},        // 42.25
      {20, 280 + 6.58, -1, -1},     // 43.3 > 43.2
      {380, 10, 0, 1},
      {200 + 0.6 * 3.9, 145 + 0.8 * 3.9, 0, -1},  // line, 3.9 px off
      {200 + 0.6 * 4.1, 145 + 0.8 * 4.1, -1, -1},  // 4.1 px off
      // input marker: tip (380, 280), 8 px half width, 14 px down
      {380, 281, -2, -1},
      {380, 294, -2, -1},
      {380, 295, -1, -1},
      {387, 294, -2, -1},
      {389, 294, -1, -1},
      {384, 287, -2, -1},
      {385, 287, -1, -1},
      // output marker: tip (20, 10), 14 px left, 8 px half height
      {6, 10, -3, -1},
      {5, 10, -1, -1},
      {13, 13, -3, -1},
      {13, 14.5, -1, -1},
  };
  for (const Case& c : cases) {
    int32_t index = 99;
    EXPECT_EQ(ed->HitTest(c.x, c.y, &index), c.hit) << c.x << "," << c.y;
    EXPECT_EQ(index, c.index) << c.x << "," << c.y;
  }
}

TEST_F(KurvesTest, HiddenChannelsAreNotHitButTheEditChannelIs) {
  int32_t index = 0;
  ed->shown = 0;
  EXPECT_EQ(ed->HitTest(20, 280, &index), 0);  // edit channel Y, not shown
  ed->edit = -1;
  EXPECT_EQ(ed->HitTest(20, 280, &index), -1);
  ed->shown = 1 << 4;  // S through (0, 1), (1, 1)
  EXPECT_EQ(ed->HitTest(200, 10, &index), 4);
  EXPECT_EQ(index, -1);
}

TEST(KurvePick, EditChannelTable) {
  const int32_t want[32] = {-1, 0, 1, 0, 2, 0, 1, 0, 3, 0, 1, 0, 2, 0, 1, 0,
                            4, 0, 1, 0, 2, 0, 1, 0, 3, 0, 1, 0, 2, 0, 1, 0};
  for (int32_t shown = 0; shown < 32; ++shown) EXPECT_EQ(PickEditChannel(shown), want[shown]) << shown;
}

TEST(KurveCrowd, WidthsTable) {
  // Bits: H In 1, H Out 2, Show 4, Enables 8.
  struct Case {
    KurveCrowd c;
    int32_t want;
  } cases[] = {
      {{100, 200, 240, 250, 290, 400, 350, 390, 150, 190}, 15},
      {{196, 200, 240, 250, 290, 400, 350, 390, 150, 190}, 14},  // H In 4 px from S: not more than 4
      {{195, 200, 240, 250, 290, 400, 350, 390, 150, 190}, 15},
      {{100, 200, 240, 250, 396, 400, 350, 390, 150, 190}, 9},   // H Out against Y show and Show
      {{100, 200, 240, 250, 395, 400, 400, 420, 150, 190}, 15},
      {{100, 200, 240, 250, 290, 400, 294, 390, 150, 190}, 11},  // Show 4 px from H Out
      {{100, 200, 240, 250, 290, 400, 350, 390, 150, 196}, 7},   // Enables against H In
  };
  for (const Case& c : cases) EXPECT_EQ(KurveCrowdedVisible(c.c), c.want);
}

TEST_F(KurvesTest, DragMergesClampsAndKeepsEightPixels) {
  Unrecorded(doc, [&] { doc.SetInt(kCurveY, A_SHOT, s, SHOT_CURVEENA); });
  EXPECT_EQ(Undo(), "-");
  // A click without movement on an enabled channel leaves the history alone.
  ASSERT_TRUE(ed->LeftDown(380, 10));
  ed->LeftUp();
  EXPECT_EQ(Undo(), "-");
  // Point 1 towards point 0: stops at 20 + 8 px.
  Drag(380, 10, 10, 200);
  auto p = Pts(0);
  EXPECT_NEAR(p[1].x, 8.0 / 360, 1e-12);
  EXPECT_NEAR(p[1].y, (280 - 200) / 270.0, 1e-12);
  EXPECT_EQ(Undo(), "Drag CP Y1");
  // A second drag merges; beyond the plot it clamps to the range.
  Drag(static_cast<int32_t>(20 + 8), 200, 600, -100);
  p = Pts(0);
  EXPECT_DOUBLE_EQ(p[1].x, 1.0);
  EXPECT_DOUBLE_EQ(p[1].y, 1.0);
  EXPECT_EQ(Undo(), "Drag CP Y1");
  EXPECT_EQ(Undo(1), "-");
  // Point 0 next is a new step.
  Drag(20, 280, 390, 280);
  EXPECT_NEAR(Pts(0)[0].x, (372 - 20) / 360.0, 1e-12);
  EXPECT_EQ(Undo(), "Drag CP Y0");
  EXPECT_EQ(Undo(1), "Drag CP Y1");
  doc.UndoStep();
  doc.UndoStep();
  p = Pts(0);
  EXPECT_DOUBLE_EQ(p[0].x, 0.0);
  EXPECT_DOUBLE_EQ(p[1].x, 1.0);
  EXPECT_DOUBLE_EQ(p[1].y, 1.0);
  EXPECT_EQ(Undo(), "-");
}

TEST_F(KurvesTest, DraggingSNamesItAndEnablesAResetChannel) {
  ed->shown = 1 | 16;
  EXPECT_EQ(ed->Enables(), 0);
  Drag(380, 10, 300, 100);  // Y's point 1 comes first (edit channel)
  EXPECT_EQ(Undo(), "Drag CP Y1");
  EXPECT_EQ(ed->Enables(), 1);
  ed->edit = 4;
  Drag(20, 10, 20, 60);  // S's point 0 at (0, 1)
  EXPECT_EQ(Undo(), "Drag CP S0");
  EXPECT_EQ(ed->Enables(), 1 | 16);
}

TEST_F(KurvesTest, InputMarkerDoublesTheMaximumWithinOneToThousand) {
  struct Case {
    int32_t x;
    double want;
  } cases[] = {{200, 2.0}, {20, 1.0}, {2000, 1.0}, {21, 360.0}};
  for (const Case& c : cases) {
    ed->SetView(400, 300);
    double r[4];
    GetShotCurveParams(doc, s, r);
    ASSERT_TRUE(ed->LeftDown(static_cast<int32_t>(ed->plot.Px(1.0)), 285));
    ed->Move(c.x, 285, nullptr);
    ed->LeftUp();
    GetShotCurveParams(doc, s, r);
    EXPECT_NEAR(r[2], c.want, 1e-9) << c.x;
    EXPECT_EQ(Undo(), "Adjust kurve input range");
    doc.UndoStep();
  }
  // On a 3960-pixel plot one pixel right of input 0 asks for 3960: kept at 1000.
  ed->SetView(4000, 300);
  ASSERT_TRUE(ed->LeftDown(3980, 285));
  ed->Move(21, 285, nullptr);
  ed->LeftUp();
  double r[4];
  GetShotCurveParams(doc, s, r);
  EXPECT_DOUBLE_EQ(r[2], 1000.0);
}

TEST_F(KurvesTest, AddDeleteKeysAndCorners) {
  // A click on the line adds a point; one next to a point is refused.
  EXPECT_EQ(ed->Enables(), 0);
  ASSERT_TRUE(ed->LeftDown(200, 145));
  EXPECT_EQ(ed->mode, KURVE_NEWDRAG);
  ed->LeftUp();
  EXPECT_EQ(Undo(), "Add control point");
  EXPECT_EQ(ed->Enables(), 1);  // a reset channel is enabled by its first point
  ASSERT_EQ(Pts(0).size(), 3u);
  EXPECT_NEAR(Pts(0)[1].x, 0.5, 1e-9);
  EXPECT_EQ(ed->LeftDown(24, 277), true);  // hits point 0 (d2 = 25)
  ed->Cancel();
  ed->SetView(400, 300);
  doc.BeginUndo();
  ASSERT_EQ(ed->AddControlPoint(ed->plot.Dx(27), ed->plot.Dy(275)), -1);
  ASSERT_EQ(ed->AddControlPoint(ed->plot.Dx(29), ed->plot.Dy(275)), 1);
  doc.AbandonUndo();
  ASSERT_EQ(Pts(0).size(), 3u);
  // Keys at frame 5 with the Key button on.
  ed->keyAtCurrent = true;
  doc.currentFrame = 5;
  Drag(200, 145, 200, 100);
  EXPECT_EQ(ShotCurvePointKeyCount(doc, s, 0, 1), 2);
  EXPECT_EQ(ed->RightDown(200, 100, false), KURVE_RIGHT_EDITED);
  EXPECT_EQ(Undo(), "Remove CP key on frame");
  EXPECT_EQ(ShotCurvePointKeyCount(doc, s, 0, 1), 1);
  // The remaining key is at frame 0 only: the point goes.
  EXPECT_EQ(ed->RightDown(200, 145, false), KURVE_RIGHT_EDITED);
  EXPECT_EQ(Undo(), "Delete curve control point");
  EXPECT_EQ(Pts(0).size(), 2u);
  // Shift deletes a point with all its keys.
  Drag(380, 10, 380, 50);  // key at frame 5
  EXPECT_EQ(ShotCurvePointKeyCount(doc, s, 0, 1), 2);
  EXPECT_EQ(ed->RightDown(380, 50, true), KURVE_RIGHT_EDITED);
  EXPECT_EQ(Pts(0).size(), 1u);
  // The last point stays.
  EXPECT_EQ(ed->RightDown(20, 280, true), KURVE_RIGHT_NONE);
  EXPECT_EQ(Pts(0).size(), 1u);
  // Nothing under the mouse: the menu.
  EXPECT_EQ(ed->RightDown(200, 50, false), KURVE_RIGHT_MENU);
  // Six steps: add, drag, remove key, delete, drag, delete all.
  for (int k = 0; k < 6; ++k) doc.UndoStep();
  EXPECT_EQ(Undo(), "-");
  ASSERT_EQ(Pts(0).size(), 2u);
  // A double click flips the corner flag.
  ed->keyAtCurrent = false;
  doc.currentFrame = 0;
  ASSERT_TRUE(ed->DoubleClick(380, 10));
  EXPECT_EQ(Undo(), "Change CP corner type");
  char flag = 0;
  doc.GetValue(DT_CHAR, &flag, 1, A_SHOT, s, SHOT_CORNER0, 1);
  EXPECT_EQ(flag, 1);
}

TEST_F(KurvesTest, MenuCommands) {
  Drag(380, 10, 380, 100);
  ASSERT_TRUE(ed->MenuCommand(IDM_KURVE_COPY_Y_TO_RGB));
  EXPECT_EQ(Undo(), "Copy Y to RGB");
  EXPECT_EQ(ed->Enables(), 2 | 4 | 8);
  EXPECT_EQ(ed->shown, 2 | 4 | 8);
  EXPECT_EQ(ed->edit, 1);
  for (int32_t c = 0; c < 4; ++c) EXPECT_NEAR(Pts(c)[1].y, (280 - 100) / 270.0, 1e-12) << c;
  ed->edit = 0;
  ASSERT_TRUE(ed->MenuCommand(IDM_KURVE_RESET1));
  EXPECT_EQ(Undo(), "Reset channel");
  EXPECT_TRUE(IsColorCurveDefault(doc, s, 0));
  EXPECT_FALSE(IsColorCurveDefault(doc, s, 1));
  ASSERT_TRUE(ed->MenuCommand(IDM_KURVE_RESETALL));
  EXPECT_EQ(Undo(), "Reset all channels");
  for (int32_t c = 0; c < 5; ++c) EXPECT_TRUE(IsColorCurveDefault(doc, s, c));
  EXPECT_EQ(ed->Enables(), 2 | 4 | 8);
  const std::string before = Undo();
  struct Filt {
    int32_t id, kernel;
  } filts[] = {{IDM_KURVE_FILTNONE, 0}, {IDM_KURVE_FILTLOW, 3}, {IDM_KURVE_FILTMID, 5}, {IDM_KURVE_FILTHIGH, 9}};
  for (const Filt& f : filts) {
    ASSERT_TRUE(ed->MenuCommand(f.id));
    EXPECT_EQ(ed->kernel, f.kernel);
  }
  ASSERT_TRUE(ed->MenuCommand(IDM_KURVE_SATURATE));
  EXPECT_EQ(ed->clip, 0);
  EXPECT_EQ(Undo(), before);
  EXPECT_FALSE(ed->MenuCommand(12345));
}

TEST_F(KurvesTest, ButtonsAndTips) {
  ed->ToggleEnable(2);
  EXPECT_EQ(Undo(), "Toggle G enable");
  EXPECT_EQ(ed->shown, 1 | 4);
  EXPECT_EQ(ed->edit, 2);
  ed->ToggleEnable(2);
  EXPECT_EQ(ed->shown, 1 | 4);
  EXPECT_EQ(ed->edit, 2);
  ed->shown = 16 | 4;
  ed->ClickShow(2, false);
  EXPECT_EQ(ed->edit, 4);
  ed->ClickShow(4, false);
  EXPECT_EQ(ed->edit, -1);
  ed->ClickShow(1, true);
  EXPECT_EQ(ed->edit, 1);
  ed->ClickHistogram(1);
  EXPECT_EQ(ed->histMode, 0);
  ed->ClickHistogram(2);
  EXPECT_EQ(ed->histMode, 2);
  ed->edit = 0;
  ed->shown = 1;
  std::string t;
  ASSERT_TRUE(ed->TipText(380, 10, t));
  EXPECT_EQ(t, "Luminance (Y) CP2 at 1.0000, 1.0000 keyed");
  ASSERT_TRUE(ed->TipText(200, 145, t));
  EXPECT_EQ(t, "Luminance (Y) channel. Right-click to make it on top as the edit channel; wider if it already is.");
  ASSERT_TRUE(ed->TipText(380, 290, t));
  EXPECT_EQ(t.substr(0, 49), "Input value control. Maximum input value 1.000. T");
  ASSERT_TRUE(ed->TipText(10, 10, t));
  EXPECT_EQ(t.substr(0, 52), "Output value control. Maximum output value 1.000. Th");
  EXPECT_FALSE(ed->TipText(200, 50, t));
  EXPECT_EQ(KurveMovedStatus(0, {0.5, 0.25}), "CP1 moved to 0.500, 0.250\n");
}

// Closing the editor stores its view settings in the view's cache entry
// (id 2387, decimal ints of type "i"); the scene keeps the entry, and the
// next editor's view reads them back.
TEST_F(KurvesTest, ViewSettingsComeBackThroughTheSceneCache) {
  AppVucTable().Clear();
  const VucWindow first = reinterpret_cast<VucWindow>(intptr_t{7}), second = reinterpret_cast<VucWindow>(intptr_t{8});
  VucEntry* e = VucAttach(2387, 0, 0, first);
  ASSERT_NE(e, nullptr);
  // None of them the default (0, 1, 1, 5).
  ed->edit = 3;
  ed->shown = 2 | 8 | 16;
  ed->histMode = 2;
  ed->kernel = 9;
  ed->SaveViewSettings(*e);
  VucDetach(first);
  AppVucTable().VucStore(doc, 0);
  ASSERT_EQ(doc.GetCount(A_SCENE, SCENE_VUCACHE), 1);
  Str t;
  doc.GetString(t, A_SCENE, SCENE_VUCACHE, 0);
  EXPECT_STREQ(t.Text(), "2387 0 0 i editKurv 3 i showKurv 26 i histMode 2 i kernel 9");

  AppVucTable().Clear();
  AppVucTable().VucLoad(doc, false);
  KurveEditor again(doc, s);
  EXPECT_EQ(std::vector<int32_t>({again.edit, again.shown, again.histMode, again.kernel}),
            std::vector<int32_t>({0, 1, 1, 5}));
  VucEntry* back = VucAttach(2387, 0, 0, second);
  ASSERT_NE(back, nullptr);
  again.LoadViewSettings(*back);
  EXPECT_EQ(std::vector<int32_t>({again.edit, again.shown, again.histMode, again.kernel}),
            std::vector<int32_t>({3, 26, 2, 9}));
  AppVucTable().Clear();
}

// Stored values that are missing or outside their ranges (edit channel -1 to
// 4, shown a set of five bits, mode 0 to 2, kernel 0, 3, 5 or 9) leave the
// editor's value; an edit channel that is no channel is picked among the shown.
TEST_F(KurvesTest, SavedViewSettingsOutOfRangeAreNotTaken) {
  struct Case {
    const char* values;
    int32_t edit, shown, histMode, kernel;
  } cases[] = {
      {"", 0, 1, 1, 5},
      {" i editKurv -1 i showKurv 0 i histMode 0 i kernel 0", -1, 0, 0, 0},
      {" i editKurv 4 i showKurv 31 i histMode 1 i kernel 3", 4, 31, 1, 3},
      {" i editKurv 5 i showKurv 16", 4, 16, 1, 5},
      {" i editKurv -2 i showKurv 12", 2, 12, 1, 5},
      {" i editKurv 7", 0, 1, 1, 5},
      {" i showKurv 32 i histMode 3 i kernel 4", 0, 1, 1, 5},
      {" i showKurv -1 i histMode -1 i kernel 10", 0, 1, 1, 5},
  };
  for (const Case& c : cases) {
    VucEntry e;
    ASSERT_TRUE(e.Parse((std::string("2387 0 0") + c.values).c_str(), 0)) << c.values;
    KurveEditor k(doc, s);
    k.LoadViewSettings(e);
    EXPECT_EQ(std::vector<int32_t>({k.edit, k.shown, k.histMode, k.kernel}),
              std::vector<int32_t>({c.edit, c.shown, c.histMode, c.kernel}))
        << c.values;
  }
}

}  // namespace

namespace {

ImgBuffer* g_frame = nullptr;
struct Frames final : KurveFrameHooks {
  ImgBuffer* Frame(int, int) override {
    if (g_frame) g_frame->AddRef();
    return g_frame;
  }
} g_frames;

TEST_F(KurvesTest, AutoMaxInputIsTheHighestValueSeen) {
  // A float frame of 0.5 grey with one pixel at 3.25: the maximum becomes 3.25,
  // and "Set max output from input" copies it. An 8-bit frame reports nothing
  // above 1: the maximum is 1.
  std::vector<float> px(8 * 4 * 3, 0.5f);
  px[3 * 9 + 0] = px[3 * 9 + 1] = px[3 * 9 + 2] = 3.25f;
  g_frame = NewGenericFloat(8, 4, 1.0f, px.data());
  SetKurveFrameHooks(&g_frames);
  ASSERT_TRUE(ed->MenuCommand(IDM_KURVE_SETMAXINP));
  EXPECT_EQ(Undo(), "Set Kurves max input value");
  double r[4];
  GetShotCurveParams(doc, s, r);
  EXPECT_FLOAT_EQ(static_cast<float>(r[2]), 3.25f);
  ASSERT_TRUE(ed->MenuCommand(IDM_KURVE_SETMAXOUT));
  EXPECT_EQ(Undo(), "Set Kurves max output value");
  GetShotCurveParams(doc, s, r);
  EXPECT_FLOAT_EQ(static_cast<float>(r[3]), 3.25f);
  g_frame->Release();
  std::vector<uint8_t> bytes(8 * 4 * 3, 255);
  g_frame = NewGeneric24(8, 4, bytes.data());
  ASSERT_TRUE(ed->MenuCommand(IDM_KURVE_SETMAXINP));
  GetShotCurveParams(doc, s, r);
  EXPECT_DOUBLE_EQ(r[2], 1.0);
  SetKurveFrameHooks(nullptr);
  g_frame->Release();
  g_frame = nullptr;
}

}  // namespace

namespace {

// The window's side of the editor's mouse handling, as letters: C capture,
// X release, R redraw, V the views' redraw, P the panel, U the buttons,
// S a status text, B/D/E/A scrub begin, drag, end, abandon, M<x>,<y> the
// menu. A release can lose the capture at once, as the system's does.
class KurveLog : public KurveWindow {
 public:
  std::string log;
  KurveEditor* lostOnRelease = nullptr;
  void Capture() override { log += "C "; }
  void Release() override {
    log += "X ";
    if (lostOnRelease) {
      KurveEvent lost;
      lost.kind = KURVE_EV_CAPTURE_LOST;
      lostOnRelease->Mouse(lost, *this);
    }
  }
  void Redraw() override { log += "R "; }
  void RedrawViews() override { log += "V "; }
  void RefreshPanel() override { log += "P "; }
  void UpdateButtons() override { log += "U "; }
  void Status(const std::string& text) override { log += text.empty() ? "" : "S "; }
  void BeginScrub(uint32_t keys, int32_t x, int32_t y) override {
    log += "B" + std::to_string(keys) + "@" + std::to_string(x) + "," + std::to_string(y) + " ";
  }
  void DragScrub(uint32_t, int32_t x, int32_t) override { log += "D" + std::to_string(x) + " "; }
  void EndScrub(bool cancelled) override { log += cancelled ? "A " : "E "; }
  void Menu(int32_t x, int32_t y) override { log += "M" + std::to_string(x) + "," + std::to_string(y) + " "; }
};

KurveEvent KEv(KurveEventKind kind, int32_t x = 0, int32_t y = 0, uint32_t keys = 0) {
  KurveEvent e;
  e.kind = kind, e.x = x, e.y = y, e.keys = keys;
  return e;
}

}  // namespace

// Press, drag and release in the editor: for each case of events (button
// and Shift or Ctrl), what the window was asked, the mode left and the
// newest undo step ("" none new). The plot's point 1 of channel Y sits at (380, 10); the
// line between the points passes (200, 145); (200, 30) is off every curve.
TEST_F(KurvesTest, MouseDecisionsTable) {
  constexpr uint32_t kShift = 4, kCtrl = 8;
  struct Case {
    const char* what;
    std::vector<KurveEvent> events;
    bool loseOnRelease;
    std::string log;
    int32_t mode;
    std::string undo;
  };
  const std::vector<Case> cases = {
      {"drag of a point", {KEv(KURVE_EV_LEFT_DOWN, 380, 10), KEv(KURVE_EV_MOVE, 300, 60), KEv(KURVE_EV_LEFT_UP)},
       false, "C U V R S V R X V R ", KURVE_NONE, "Drag CP Y1"},
      {"the capture lost at the release keeps the drag",
       {KEv(KURVE_EV_LEFT_DOWN, 380, 10), KEv(KURVE_EV_MOVE, 300, 60), KEv(KURVE_EV_LEFT_UP)}, true,
       "C U V R S V R X V R ", KURVE_NONE, "Drag CP Y1"},
      {"a click on the line adds a point",
       {KEv(KURVE_EV_LEFT_DOWN, 200, 145), KEv(KURVE_EV_LEFT_UP)}, false, "C P U V R X V R ", KURVE_NONE,
       "Add control point"},
      {"right press abandons a drag",
       {KEv(KURVE_EV_LEFT_DOWN, 380, 10), KEv(KURVE_EV_MOVE, 300, 60), KEv(KURVE_EV_RIGHT_DOWN, 300, 60),
        KEv(KURVE_EV_LEFT_UP)},
       false, "C U V R S V R V R X ", KURVE_NONE, ""},
      {"a lost capture abandons a drag",
       {KEv(KURVE_EV_LEFT_DOWN, 380, 10), KEv(KURVE_EV_MOVE, 300, 60), KEv(KURVE_EV_CAPTURE_LOST),
        KEv(KURVE_EV_LEFT_UP)},
       false, "C U V R S V R V R ", KURVE_NONE, ""},
      {"a second press during a drag is not taken",
       {KEv(KURVE_EV_LEFT_DOWN, 380, 10), KEv(KURVE_EV_LEFT_DOWN, 200, 145), KEv(KURVE_EV_LEFT_UP)}, false,
       "C U V R X V R ", KURVE_NONE, ""},
      {"Ctrl and the middle button scrub time",
       {KEv(KURVE_EV_MIDDLE_DOWN, 50, 60, kCtrl | 16), KEv(KURVE_EV_MOVE, 70, 60, kCtrl | 16),
        KEv(KURVE_EV_MIDDLE_UP, 70, 60)},
       false, "B24@50,60 D70 E R ", KURVE_NONE, ""},
      {"the middle button alone does nothing", {KEv(KURVE_EV_MIDDLE_DOWN, 50, 60, 16), KEv(KURVE_EV_MIDDLE_UP)},
       false, "", KURVE_NONE, ""},
      {"a right press ends a scrub",
       {KEv(KURVE_EV_MIDDLE_DOWN, 50, 60, kCtrl), KEv(KURVE_EV_RIGHT_DOWN, 50, 60)}, false, "B8@50,60 A X ",
       KURVE_NONE, ""},
      {"a lost capture ends a scrub", {KEv(KURVE_EV_MIDDLE_DOWN, 50, 60, kCtrl), KEv(KURVE_EV_CAPTURE_LOST)},
       false, "B8@50,60 A ", KURVE_NONE, ""},
      {"a right press off the curves opens the menu", {KEv(KURVE_EV_RIGHT_DOWN, 200, 30)}, false, "M200,30 ",
       KURVE_NONE, ""},
      {"a move without a press does nothing", {KEv(KURVE_EV_MOVE, 200, 145, kShift)}, false, "", KURVE_NONE, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The default curves on channel Y, edited by a new editor.
    Unrecorded(doc, [&] {
      ResetColorCurvesToDefault(doc, A_SHOT, s);
      doc.SetInt(kCurveY, A_SHOT, s, SHOT_CURVEENA);
    });
    delete ed;
    ed = new KurveEditor(doc, s);
    ed->SetView(400, 300);
    const std::string before = Undo();
    KurveLog w;
    if (c.loseOnRelease) w.lostOnRelease = ed;
    for (const KurveEvent& e : c.events) ed->Mouse(e, w);
    EXPECT_EQ(w.log, c.log);
    EXPECT_EQ(ed->mode, c.mode);
    EXPECT_EQ(Undo(), c.undo.empty() ? before : c.undo);
  }
}
