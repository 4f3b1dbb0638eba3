// The At-Hold Tracker Prep. window's commands without the window: the menu
// command's two refusals, Apply in one step "Hold Region Prep." (abandoned
// when nothing is near), Undo, the seven settings each one step under its
// label, the spinner drags, what the window shows and the Undo tooltip.
#include "viewmodel/panels/holdtool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/uihooks.h"
#include "support/recordingui.h"
#include "scene/objaxs.h"
#include "scene/objects.h"
#include "support/trkscene.h"
#include "tracking/trkdir.h"
#include "tracking/trkrec.h"
#include "viewmodel/panels/solverpanel.h"

namespace {

// Each test starts with a 100-frame scene holding one enabled tracker, tracked on frames 0 to 99,
// while ui records message boxes instead of showing them.
class HoldTool : public ::testing::Test {
 protected:
  void SetUp() override {
    // The replaced hooks are kept for TearDown, because ui dies with the fixture and must not stay
    // installed.
    prev_ = SetUiHooks(&ui);
    st.doc = &scene.doc;
    scene.Fill([&] {
      scene.doc.SetInt(2, A_OBJECT, scene.camera, OBJ_TRANSIT);
      tracker = -1;
      scene.axs().CreateTrk(tracker, scene.camera);
      scene.axs().SetTrkEnabled(tracker, 0, true);
      for (int32_t f = 0; f < 100; ++f)
        scene.axs().SetTrkFrame(tracker, f, TRK_FLAGS_TRACKED, Point(0.01 * f, 0), 1, true);
      scene.axs().SetTrkKey(tracker, 0, Point(0, 0), true);
    });
  }
  void TearDown() override { SetUiHooks(prev_); }
  // Sets the hold lock at a and clears it at b + 1, so b is the last held frame: Hold(40, 59)
  // holds 20 frames and frees the camera from 60 on.
  void Hold(int32_t a, int32_t b) {
    scene.Fill([&] {
      SetObjAxisLockAt(scene.doc, scene.camera, a, AXL_HOLD, AXL_HOLD);
      SetObjAxisLockAt(scene.doc, scene.camera, b + 1, 0, AXL_HOLD);
    });
  }
  // n counts back from the newest step; a step that does not exist gives an empty string, which
  // the tests use to show that nothing is left to undo.
  std::string Undo(int32_t n = 0) {
    Str s;
    return scene.doc.GetUndoText(s, n) ? s.Text() : "";
  }
  int32_t Scene(int32_t attr) { return scene.doc.GetInt(A_SCENE, attr); }

  TrkScene scene{100};
  RecordingUi ui;
  HoldToolState st;
  int32_t tracker = -1;

 private:
  UiHooks* prev_ = nullptr;
};

TEST_F(HoldTool, MenuCommandRefusals) {
  EXPECT_FALSE(HoldToolMayOpen(scene.doc)) << "a camera without held frames";
  ASSERT_EQ(ui.texts.size(), 1u);
  EXPECT_EQ(ui.texts[0], "No hold regions defined, use solver panel");
  EXPECT_EQ(ui.types[0], UIB_OK | UII_INFO);
  Hold(40, 59);
  EXPECT_TRUE(HoldToolMayOpen(scene.doc));
  EXPECT_EQ(ui.texts.size(), 1u);
  const int32_t moving = scene.AddMoving();
  // The held frames stay on the camera, but the check looks at the active object, which is now the
  // moving one.
  scene.doc.activeObject = moving;
  EXPECT_FALSE(HoldToolMayOpen(scene.doc));
  ASSERT_EQ(ui.texts.size(), 2u);
  EXPECT_EQ(ui.texts[1], "Hold regions apply only to cameras");
  EXPECT_EQ(ui.types[1], UIB_OK | UII_INFO);
  // Apply refuses the same way and changes nothing.
  const std::string before = scene.Bytes();
  // The result is true although the run is refused: it tells that the id belongs to this window,
  // not that anything was done.
  EXPECT_TRUE(HoldToolCommand(st, IDC_HOLD_APPLY, false));
  EXPECT_EQ(ui.texts.back(), "Hold regions apply only to cameras");
  EXPECT_EQ(scene.Bytes(), before);
}

TEST_F(HoldTool, ApplyAndUndo) {
  Hold(40, 59);
  ASSERT_TRUE(HoldToolCommand(st, IDC_HOLD_APPLY, false));  // the new scene's Clone to Far
  EXPECT_EQ(Undo(), "Hold Region Prep.");
  // The clone joins the single original tracker, 1 + 1 = 2, and the undo has to remove it again.
  EXPECT_EQ(scene.axs().TNTracker(), 2);
  ASSERT_TRUE(HoldToolCommand(st, IDC_HOLD_UNDO, false));
  EXPECT_EQ(scene.axs().TNTracker(), 1);
  std::vector<int32_t> spans;
  GetTrkEnabledSpans(scene.axs(), tracker, 0, 99, spans);
  // Spans come as first and last frame in turn, so {0, 99} is one unbroken enabled range.
  EXPECT_EQ(spans, (std::vector<int32_t>{0, 99}));
  EXPECT_FALSE(scene.axs().IsTrkFar(tracker));
  // The list is empty again, which also shows that setup made through Fill adds no undo step.
  EXPECT_EQ(Undo(), "");
  // A setting after the undo is a step of its own.
  ASSERT_TRUE(HoldToolCommand(st, IDC_HOLD_TRUNCATE, false));
  EXPECT_EQ(Undo(), "Set hold mode");
  // Puts the mode back to clone. This is also a "Set hold mode" step, and the newest one when
  // Apply is abandoned below.
  ASSERT_TRUE(HoldToolCommand(st, IDC_HOLD_CLONEFAR, false));
  // Nearest with nothing within 10 frames: the message, no step.
  scene.Fill([&] { scene.doc.SetInt(0, A_SCENE, SCENE_HOLD_EVERY); });
  // The hold starts at frame 40, 35 frames away, so it is out of reach of the nearest search.
  scene.doc.currentFrame = 5;
  // Taken after the setting and the frame have changed, so the comparison covers Apply alone.
  const std::string kept = scene.Bytes();
  ASSERT_TRUE(HoldToolCommand(st, IDC_HOLD_APPLY, false));
  EXPECT_EQ(ui.texts.back(), "No nearby transition to consider");
  EXPECT_EQ(Undo(), "Set hold mode") << "the abandoned group is no step";
  EXPECT_EQ(scene.Bytes(), kept);
}

TEST_F(HoldTool, SettingsAreStepsUnderTheirLabels) {
  struct Case {
    int32_t id;
    bool checked;
    int32_t attr, value;
    const char* label;
  };
  // Successive values for the same attribute differ (the mode runs 0, 1, 3, 2), so a command that
  // did nothing would be caught. Only the combine box depends on checked; the other ids set their
  // value even when it is false.
  const Case cases[] = {
      {IDC_HOLD_TRUNCATE, false, SCENE_HOLD_MODE, 0, "Set hold mode"},
      {IDC_HOLD_MAKEFAR, false, SCENE_HOLD_MODE, 1, "Set hold mode"},
      {IDC_HOLD_CONVERT, false, SCENE_HOLD_MODE, 3, "Set hold mode"},
      {IDC_HOLD_CLONEFAR, false, SCENE_HOLD_MODE, 2, "Set hold mode"},
      {IDC_HOLD_SELECTED, false, SCENE_HOLD_ALL, 0, "Set hold sel/all"},
      {IDC_HOLD_ALL, false, SCENE_HOLD_ALL, 1, "Set hold sel/all"},
      {IDC_HOLD_NEAREST, false, SCENE_HOLD_EVERY, 0, "Set hold near/every"},
      {IDC_HOLD_EVERY, false, SCENE_HOLD_EVERY, 1, "Set hold near/every"},
      {IDC_HOLD_COMBINE, true, SCENE_HOLD_COMBINE, 1, "Hold combine fars"},
      {IDC_HOLD_COMBINE, false, SCENE_HOLD_COMBINE, 0, "Hold combine fars"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(HoldToolCommand(st, c.id, c.checked)) << c.id;
    EXPECT_EQ(Scene(c.attr), c.value) << c.id;
    EXPECT_EQ(Undo(), c.label) << c.id;
    // Each command must close its own undo group, or the next one would be merged into it.
    EXPECT_EQ(scene.doc.holding, 0);
  }
  EXPECT_FALSE(HoldToolCommand(st, 9999, false));
}

TEST_F(HoldTool, SpinnerDragIsOneStep) {
  struct Case {
    int32_t id;
    double a, b;
    int32_t attr;
    double want;
    const char* label;
  };
  // The percent is stored as a fraction, 55.5 becoming 0.555. The two frame counts round to the
  // nearest whole number: 11.6 gives 12 and 4.4 gives 4.
  const Case cases[] = {{IDC_HOLD_PERCENT, 40, 55.5, SCENE_HOLD_FRAC, 0.555, "Hold Convert percent"},
                        {IDC_HOLD_MINLEN, 8, 11.6, SCENE_HOLD_MINLEN, 12, "Hold minimum len"},
                        {IDC_HOLD_FARLAP, 1, 4.4, SCENE_HOLD_FARLAP, 4, "Hold far overlap"}};
  for (const Case& c : cases) {
    const int32_t before = scene.doc.undolist.Count();
    ASSERT_TRUE(HoldToolSpinner(st, c.id, SPN_BEGIN | SPN_CHANGE, c.a));
    // Names the spinner whose drag is open, and returns to 0 once the drag ends.
    EXPECT_EQ(HoldToolDragged(), c.id);
    ASSERT_TRUE(HoldToolSpinner(st, c.id, SPN_CHANGE, c.b));
    ASSERT_TRUE(HoldToolSpinner(st, c.id, SPN_END, c.b));
    EXPECT_EQ(HoldToolDragged(), 0);
    // The fraction is stored as a double and the other two as integers, so each needs its own
    // getter.
    const double got = c.attr == SCENE_HOLD_FRAC ? scene.doc.GetDouble(A_SCENE, c.attr) : Scene(c.attr);
    EXPECT_NEAR(got, c.want, 1e-12) << c.label;
    EXPECT_EQ(Undo(), c.label);
    EXPECT_EQ(scene.doc.undolist.Count(), before + 1) << "one step for the drag";
  }
  // A cancelled drag leaves the value as it was and no step.
  const int32_t before = scene.doc.undolist.Count();
  ASSERT_TRUE(HoldToolSpinner(st, IDC_HOLD_MINLEN, SPN_BEGIN | SPN_CHANGE, 99));
  ASSERT_TRUE(HoldToolSpinner(st, IDC_HOLD_MINLEN, SPN_CANCEL, 99));
  // 12 is what the drag in the loop above left behind; the live 99 has to be rolled back to it.
  EXPECT_EQ(Scene(SCENE_HOLD_MINLEN), 12);
  EXPECT_EQ(scene.doc.undolist.Count(), before);
  // Notifications without their drag, or from another control, do nothing.
  EXPECT_FALSE(HoldToolSpinner(st, IDC_HOLD_MINLEN, SPN_CHANGE, 3));
  EXPECT_FALSE(HoldToolSpinner(st, IDC_HOLD_APPLY, SPN_BEGIN, 3));
  EXPECT_EQ(Scene(SCENE_HOLD_MINLEN), 12);
}

TEST_F(HoldTool, WindowShowsTheSettings) {
  HoldToolView v = HoldToolValues(scene.doc);
  EXPECT_EQ(v.mode, 2);
  // Combine is offered in mode 2 and percent in mode 3, as the second half of the test shows.
  EXPECT_TRUE(v.combineEnabled);
  EXPECT_FALSE(v.percentEnabled);
  EXPECT_DOUBLE_EQ(v.percent, 30);
  EXPECT_EQ(v.minLength, 6);
  EXPECT_EQ(v.farOverlap, 3);
  scene.Fill([&] {
    scene.doc.SetInt(3, A_SCENE, SCENE_HOLD_MODE);
    scene.doc.SetInt(400, A_SCENE, SCENE_HOLD_MINLEN);
  });
  v = HoldToolValues(scene.doc);
  EXPECT_FALSE(v.combineEnabled);
  EXPECT_TRUE(v.percentEnabled);
  EXPECT_EQ(v.minLength, 300) << "clamped into the spinner's range";
  // rfind with start position 0 can only match at the very beginning, so a result of 0 means the
  // tip starts with this text.
  EXPECT_EQ(HoldUndoTip(scene.doc).rfind("Nothing to undo", 0), 0u);
  ASSERT_TRUE(HoldToolCommand(st, IDC_HOLD_TRUNCATE, false));
  EXPECT_EQ(HoldUndoTip(scene.doc).rfind("Undo Set hold mode", 0), 0u);
  EXPECT_LE(HoldUndoTip(scene.doc).size(), 79u);
  // The Redo form: nothing to redo until a step was undone, then that step.
  EXPECT_EQ(HoldUndoTip(scene.doc, true).rfind("Nothing to redo", 0), 0u);
  scene.doc.UndoStep();
  EXPECT_EQ(HoldUndoTip(scene.doc, true).rfind("Redo Set hold mode", 0), 0u);
  // The undone step has moved to the redo side, so the undo tip must no longer name it.
  EXPECT_EQ(HoldUndoTip(scene.doc).rfind("Undo Set hold mode", 0), std::string::npos);
  EXPECT_LE(HoldUndoTip(scene.doc, true).size(), 79u);
}

}  // namespace

namespace {
// Undo of a Make Far run gives the tracker back its tracked frames.
TEST_F(HoldTool, UndoRestoresTheTrackedFrames) {
  Hold(40, 59);
  // The mode is set through Fill, so the Apply step is the only thing the undo has to take back.
  scene.Fill([&] { scene.doc.SetInt(HOLD_MAKE_FAR, A_SCENE, SCENE_HOLD_MODE); });
  ASSERT_TRUE(HoldToolCommand(st, IDC_HOLD_APPLY, false));
  // Frame 10 lies before the hold and must lose its valid flag in the run; otherwise the count
  // after the undo would prove nothing.
  EXPECT_FALSE(scene.axs().GetTrkFlags(tracker, 10) & TRK_VALID);
  ASSERT_TRUE(HoldToolCommand(st, IDC_HOLD_UNDO, false));
  int32_t invalid = 0;
  for (int32_t f = 0; f < 100; ++f) invalid += (scene.axs().GetTrkFlags(tracker, f) & TRK_VALID) == 0;
  EXPECT_EQ(invalid, 0);
  EXPECT_FALSE(scene.axs().IsTrkLocked(tracker));
}
}  // namespace
