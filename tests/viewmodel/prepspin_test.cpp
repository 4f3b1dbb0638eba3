/*
 * Drives the spinners by control number, as the window would: ShowSpinner puts a value into the
 * control and OnSpinner then reports what happened to it. The tests check that a drag or click
 * ends as one named undo step, or none when cancelled, and that linked spinners follow. They also
 * cover the frame a key lands on and input that is clamped, refused or dropped.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "scene/shotpre.h"
#include "scene/shotprep.h"
#include "support/trkscene.h"
#include "viewmodel/prepui.h"

namespace {

std::string Newest(const SceneDoc& doc) {
  Str s;
  return doc.GetUndoText(s, 0) ? std::string(s.Text()) : std::string();
}

int32_t Steps(const SceneDoc& doc) {
  int32_t n = 0;
  Str s;
  while (doc.GetUndoText(s, n)) ++n;
  return n;
}

// A drag: begin, each value, end (or cancel).
void Drag(PrepUI& ui, int32_t c, std::initializer_list<double> values, bool cancel = false) {
  // Codes as used here: 1 begins, 2 reports a value, 4 ends and 8 cancels. OnSpinner carries no
  // value, so ShowSpinner has to come before each 2.
  ui.OnSpinner(c, 1);
  for (double v : values) {
    ui.ShowSpinner(c, v);
    ui.OnSpinner(c, 2);
  }
  ui.OnSpinner(c, cancel ? 8 : 4);
}

// A single notification of 7 does the work of 1, 2 and 4 at once: begin, value and end.
void Click(PrepUI& ui, int32_t c, double v) {
  ui.ShowSpinner(c, v);
  ui.OnSpinner(c, 7);
}

}  // namespace

TEST(PrepSpin, BlurDragIsOneStepWithTheFinalValue) {
  TrkScene S(20);
  PrepUI ui(&S.doc, S.shot);
  const std::string before = S.Bytes();
  Drag(ui, 1424, {1, 2.5, 4, 3});
  EXPECT_EQ(Steps(S.doc), 1);
  EXPECT_EQ(Newest(S.doc), "Pre-blur");
  // Each value replaces the one before, so the last one, 3, stays and not the largest.
  EXPECT_EQ(GetShotPreBlur(S.doc, S.shot, 0), 3);
  S.doc.UndoStep();
  EXPECT_EQ(S.Bytes(), before);
}

TEST(PrepSpin, KeyFrames) {
  struct Case {
    int32_t interlace, makekeys, frame, control;
    int32_t keyed;
  } cases[] = {
      {0, 0, 11, 1424, 0},   // makekeys off: frame 0
      {0, 1, 11, 1424, 11},
      {1, 1, 11, 1424, 5},   // interlaced: the settings' key frame halved
      {1, 1, 11, 1537, 11},  // the stabiliser's not
      {2, 0, 11, 1537, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control * 100 + c.frame);
    TrkScene S(20);
    S.Fill([&] { S.doc.SetInt(c.interlace, A_SHOT, S.shot, SHOT_INTLC); });
    PrepUI ui(&S.doc, S.shot);
    ui.makekeys = c.makekeys;
    ui.SetFrame(c.frame);
    Click(ui, c.control, 0.5);
    if (c.control == 1424) {
      EXPECT_GE(FindShotPreBlurKey(S.doc, S.shot, c.keyed), 0) << "keyed there";
      // Skipped when frame 0 is the expected key; otherwise it shows that no stray key was left
      // there.
      if (c.keyed != 0) EXPECT_EQ(FindShotPreBlurKey(S.doc, S.shot, 0), -1);
      EXPECT_EQ(GetShotPreBlur(S.doc, S.shot, c.keyed), 0.5);
    } else {
      EXPECT_EQ(GetShotGyroFixRot(S.doc, S.shot, c.keyed), 0.5);
    }
    EXPECT_EQ(Newest(S.doc), c.control == 1424 ? "Pre-blur" : "stabilizer rotation");
  }
}

TEST(PrepSpin, LevelsFollowGamma) {
  TrkScene S(5);
  PrepUI ui(&S.doc, S.shot);
  // Showing a value without a notification stores nothing in the scene; it only sets the high and
  // low ends that the gamma click then reads.
  ui.ShowSpinner(1382, 0.9), ui.ShowSpinner(1386, 0.1);
  Click(ui, 1388, 1.0);
  EXPECT_NEAR(ui.SpinnerValue(1384), 0.5, 1e-12) << "gamma 1: half-way";
  double lo, mid, hi;
  GetShotLevelsAt(S.doc, S.shot, 0, &lo, &mid, &hi);
  EXPECT_NEAR(mid, 0.5, 1e-12);
  Click(ui, 1388, 2.0);
  // Mid is low + (high - low) x 0.5^gamma: gamma 2 gives 0.1 + 0.8 x 0.25 = 0.3. Backwards, mid
  // 0.5 is (0.5 - 0.1) / 0.8 = 0.5, so gamma 1.
  EXPECT_NEAR(ui.SpinnerValue(1384), 0.1 + 0.8 * 0.25, 1e-12);
  Click(ui, 1384, 0.5);
  EXPECT_NEAR(ui.SpinnerValue(1388), 1.0, 1e-12) << "that mid back shows gamma 1";
  EXPECT_EQ(Newest(S.doc), "Set levels");
}

TEST(PrepSpin, CentringKeepsTheAspect) {
  TrkScene S(5);
  PrepUI ui(&S.doc, S.shot);
  MaintainCropAspect = 1;
  ui.ShowSpinner(1360, 1920), ui.ShowSpinner(1366, 1080);
  ui.ShowSpinner(1372, 0);
  Click(ui, 1370, 0.2);
  double pad[4];
  GetShotPadding(S.doc, S.shot, pad);
  // The order is left, top, right, bottom. A centre of 0.2 needs 0.2 more on the right; keeping
  // the aspect adds the same fraction to the height, split evenly because the vertical centre is
  // 0.
  EXPECT_NEAR(pad[0], 0, 1e-12);
  EXPECT_NEAR(pad[1], 0.1, 1e-12);
  EXPECT_NEAR(pad[2], 0.2, 1e-12);
  EXPECT_NEAR(pad[3], 0.1, 1e-12);
  EXPECT_NEAR(ui.SpinnerValue(1362), 0.2 * 1920, 1e-9);
  EXPECT_NEAR(ui.SpinnerValue(1364), 0.1 * 1080, 1e-9);
  EXPECT_EQ(Newest(S.doc), "Horizontal center");
}

TEST(PrepSpin, CancelledCropDragRestoresTheCrop) {
  TrkScene S(5);
  PrepUI ui(&S.doc, S.shot);
  const std::string before = S.Bytes();
  ui.ShowSpinner(1360, 1000), ui.ShowSpinner(1362, 0);
  Drag(ui, 1358, {10, 50, 100}, true);
  double pad[4];
  GetShotPadding(S.doc, S.shot, pad);
  EXPECT_EQ(pad[0], 0);
  EXPECT_EQ(Steps(S.doc), 0);
  EXPECT_EQ(S.Bytes(), before);
  // Not cancelled: the crop is the last value over the width used.
  Drag(ui, 1358, {10, 100});
  GetShotPadding(S.doc, S.shot, pad);
  EXPECT_NEAR(pad[0], 0.1, 1e-12);
  EXPECT_EQ(Newest(S.doc), "horizontal padding");
  // Left padding 100 on a width of 1000 puts the middle at 1100 / 2 - 100 = 450, so the centre
  // spinner shows 0.45 x 2 - 1 = -0.1.
  EXPECT_NEAR(ui.SpinnerValue(1370), ((100 + 1000) * 0.5 - 100) / 1000 * 2 - 1, 1e-12);
}

TEST(PrepSpin, ReentrantNotificationIsDropped) {
  TrkScene S(5);
  PrepUI ui(&S.doc, S.shot);
  S.doc.BeginUndo();  // a group of a modal box
  // With a group already open, the whole click is ignored, so it cannot mix its change into that
  // group.
  Click(ui, 1424, 2);
  S.doc.AbandonUndo();
  EXPECT_EQ(Steps(S.doc), 0);
  EXPECT_EQ(GetShotPreBlur(S.doc, S.shot, 0), 0);
}

TEST(PrepSpin, TypedValuesClampedAndNaNRefused) {
  TrkScene S(5);
  PrepUI ui(&S.doc, S.shot);
  ui.spinRanges[1424] = {0, 10, 0};
  Click(ui, 1424, 25);
  EXPECT_EQ(GetShotPreBlur(S.doc, S.shot, 0), 10);
  // Written straight into the stored values. A NaN fails every comparison, so clamping to the
  // range alone would not stop it.
  ui.spinValues[1424] = std::nan("");
  ui.OnSpinner(1424, 7);
  EXPECT_EQ(GetShotPreBlur(S.doc, S.shot, 0), 10);
  EXPECT_EQ(Steps(S.doc), 1) << "the NaN left no step";
  // The refused value must not leave its undo group open, or later spinner input would be dropped.
  EXPECT_EQ(S.doc.holding, 0);
}

TEST(PrepSpin, OutputHeightAndMargin) {
  TrkScene S(5);
  PrepUI ui(&S.doc, S.shot);
  Click(ui, 1536, 719.6);
  // The height is stored as a whole number, rounded and not cut off: 719.6 becomes 720.
  EXPECT_EQ(S.doc.GetInt(A_SHOT, S.shot, SHOT_GYRO_OUTVRES), 720);
  EXPECT_EQ(Newest(S.doc), "Set output height");
  const int32_t steps = Steps(S.doc);
  Drag(ui, 1564, {0.1, 0.25});
  // The margin lives in the PrepUI and not in the scene, so there is nothing to undo.
  EXPECT_EQ(ui.xmargin, 0.25);
  EXPECT_EQ(Steps(S.doc), steps) << "the margin makes no step";
}
