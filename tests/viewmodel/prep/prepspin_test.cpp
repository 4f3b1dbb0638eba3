/*
 * Drives the preprocessor's spinners through PrepUI with no window and checks what reaches the
 * shot. A test puts a value in with ShowSpinner and reports it with OnSpinner, then reads the
 * scene through the shot getters and compares the newest undo step's name, the step count or a
 * byte snapshot. Setup done inside Fill adds no undo step. For tests that use a page, the page and
 * frame are set first and SetupPageSpinners then loads values and key markers for them; after an
 * edit, RefreshPage reads them again from the scene.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "scene/shotpre.h"
#include "scene/shotprep.h"
#include "support/trkscene.h"
#include "support/undosteps.h"
#include "viewmodel/prep/prepspin.h"
#include "viewmodel/prep/prepui.h"

namespace {

std::string Newest(const SceneDoc& doc) { return NewestUndo(doc); }
int32_t Steps(const SceneDoc& doc) { return UndoSteps(doc); }

// A drag: begin, each value, end (or cancel).
void Drag(PrepUI& ui, int32_t c, std::initializer_list<double> values, bool cancel = false) {
  ui.OnSpinner(c, 1);
  for (double v : values) {
    // OnSpinner carries only the control and a code, so the value has to be shown before the
    // notification that makes PrepUI read it.
    ui.ShowSpinner(c, v);
    ui.OnSpinner(c, 2);
  }
  ui.OnSpinner(c, cancel ? 8 : 4);
}

// A single complete edit: code 7 is 1 + 2 + 4, the drag's begin, value and end in one
// notification.
void Click(PrepUI& ui, int32_t c, double v) {
  ui.ShowSpinner(c, v);
  ui.OnSpinner(c, 7);
}

}  // namespace

TEST(PrepSpin, BlurDragIsOneStepWithTheFinalValue) {
  TrkScene S(20);
  PrepUI ui(&S.doc, S.shot);
  const std::string before = S.Bytes();
  // The last value, 3, must win over the larger 4 before it, and all four values share one step.
  Drag(ui, 1424, {1, 2.5, 4, 3});
  EXPECT_EQ(Steps(S.doc), 1);
  EXPECT_EQ(Newest(S.doc), "Pre-blur");
  EXPECT_EQ(GetShotPreBlur(S.doc, S.shot, 0), 3);
  S.doc.UndoStep();
  EXPECT_EQ(S.Bytes(), before);
}

TEST(PrepSpin, KeyFrames) {
  // keyed is the frame where the edit must land. On an interlaced shot the blur's frame 11 becomes
  // 11 / 2 = 5 by integer division, while control 1537 keeps 11; with makekeys off both go to
  // frame 0.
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
      // Also rules out an additional key at frame 0.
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
  // These only fill in the outer levels, 0.1 and 0.9; nothing is stored until the click on another
  // level control.
  ui.ShowSpinner(1382, 0.9), ui.ShowSpinner(1386, 0.1);
  Click(ui, 1388, 1.0);
  EXPECT_NEAR(ui.SpinnerValue(1384), 0.5, 1e-12) << "gamma 1: half-way";
  double lo, mid, hi;
  GetShotLevelsAt(S.doc, S.shot, 0, &lo, &mid, &hi);
  EXPECT_NEAR(mid, 0.5, 1e-12);
  // Both gammas fit mid = low + span * 0.5^gamma: gamma 1 gives 0.1 + 0.8 * 0.5 = 0.5, and gamma 2
  // gives 0.1 + 0.8 * 0.25 = 0.3.
  Click(ui, 1388, 2.0);
  EXPECT_NEAR(ui.SpinnerValue(1384), 0.1 + 0.8 * 0.25, 1e-12);
  // The same rule backwards: (0.5 - 0.1) / 0.8 = 0.5, which is gamma 1.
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
  // The centre value is pad[2] - pad[0], so 0.2 gives pads of 0 and 0.2 and leaves 0.8 of the
  // width. To keep the aspect the height must also shrink to 0.8, hence 0.1 on each vertical side.
  Click(ui, 1370, 0.2);
  double pad[4];
  GetShotPadding(S.doc, S.shot, pad);
  EXPECT_NEAR(pad[0], 0, 1e-12);
  EXPECT_NEAR(pad[1], 0.1, 1e-12);
  EXPECT_NEAR(pad[2], 0.2, 1e-12);
  EXPECT_NEAR(pad[3], 0.1, 1e-12);
  // Pads are stored as fractions, but these spinners show pixels: 0.2 * 1920 = 384 and 0.1 * 1080
  // = 108.
  EXPECT_NEAR(ui.SpinnerValue(1362), 0.2 * 1920, 1e-9);
  EXPECT_NEAR(ui.SpinnerValue(1364), 0.1 * 1080, 1e-9);
  EXPECT_EQ(Newest(S.doc), "Horizontal center");
}

TEST(PrepSpin, CancelledCropDragRestoresTheCrop) {
  TrkScene S(5);
  PrepUI ui(&S.doc, S.shot);
  const std::string before = S.Bytes();
  ui.ShowSpinner(1360, 1000), ui.ShowSpinner(1362, 0);
  // Ends with the cancel code, so the values written on the way must be taken back and no undo
  // step may remain.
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
  // The centre follows the crop: (1100 * 0.5 - 100) / 1000 = 0.45, doubled and less 1 gives -0.1.
  EXPECT_NEAR(ui.SpinnerValue(1370), ((100 + 1000) * 0.5 - 100) / 1000 * 2 - 1, 1e-12);
}

TEST(PrepSpin, ReentrantNotificationIsDropped) {
  TrkScene S(5);
  PrepUI ui(&S.doc, S.shot);
  // A spinner notification that arrives while an undo group is already open must be ignored,
  // leaving neither a step nor a blur value behind.
  S.doc.BeginUndo();  // a group of a modal box
  Click(ui, 1424, 2);
  S.doc.AbandonUndo();
  EXPECT_EQ(Steps(S.doc), 0);
  EXPECT_EQ(GetShotPreBlur(S.doc, S.shot, 0), 0);
}

TEST(PrepSpin, TypedValuesClampedAndNaNRefused) {
  TrkScene S(5);
  PrepUI ui(&S.doc, S.shot);
  // Limits the blur to 0 through 10, so the 25 below is stored as 10.
  ui.spinRanges[1424] = {0, 10, 0};
  Click(ui, 1424, 25);
  EXPECT_EQ(GetShotPreBlur(S.doc, S.shot, 0), 10);
  // Written straight into spinValues, bypassing ShowSpinner. Every ordering comparison with NaN is
  // false, so limiting by comparison alone would not stop it and it needs a refusal of its own.
  ui.spinValues[1424] = std::nan("");
  ui.OnSpinner(1424, 7);
  EXPECT_EQ(GetShotPreBlur(S.doc, S.shot, 0), 10);
  EXPECT_EQ(Steps(S.doc), 1) << "the NaN left no step";
  // The refused edit must not leave an undo group open, since later notifications would then be
  // dropped.
  EXPECT_EQ(S.doc.holding, 0);
}

TEST(PrepSpin, OutputHeightAndMargin) {
  TrkScene S(5);
  PrepUI ui(&S.doc, S.shot);
  // The height is stored as an integer and rounded, not cut off: 719.6 becomes 720.
  Click(ui, 1536, 719.6);
  EXPECT_EQ(S.doc.GetInt(A_SHOT, S.shot, SHOT_GYRO_OUTVRES), 720);
  EXPECT_EQ(Newest(S.doc), "Set output height");
  const int32_t steps = Steps(S.doc);
  Drag(ui, 1564, {0.1, 0.25});
  // The margin lives in PrepUI and not in the scene, so there is nothing to undo.
  EXPECT_EQ(ui.xmargin, 0.25);
  EXPECT_EQ(Steps(S.doc), steps) << "the margin makes no step";
}

TEST(PrepPage, SaturationRightClick) {
  struct Case {
    int32_t frame, keys;
    const char* step;
    std::vector<int32_t> kept;  // frames that still hold a key
  } cases[] = {
      {0, 0, "Set color level", {0, 5, 9}},    // frame 0 takes the default instead
      {5, 0, "Delete color keys", {0, 9}},     // the key at the frame
      {5, SCRUB_MK_SHIFT, "Delete color keys", {0}},  // and every later one
      {5, SCRUB_MK_CONTROL | SCRUB_MK_SHIFT, "Delete color keys", {0}},  // all: one default key at 0 stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame * 100 + c.keys);
    TrkScene S(20);
    S.Fill([&] {
      KeyShotPreColor(S.doc, S.shot, 0, 2);
      KeyShotPreColor(S.doc, S.shot, 5, 3);
      KeyShotPreColor(S.doc, S.shot, 9, 4);
    });
    PrepUI ui(&S.doc, S.shot);
    ui.page = 2;
    ui.SetFrame(c.frame);
    // Loads values and markers for the page and frame set just above, so it has to follow both.
    ui.SetupPageSpinners();
    EXPECT_EQ(ui.keyMarks[1390], 1);
    EXPECT_EQ(ui.SpinnerValue(1390), c.frame == 0 ? 2 : 3);
    ui.OnPageKeyDelete(1390, c.keys);
    EXPECT_EQ(Newest(S.doc), c.step);
    std::vector<int32_t> kept;
    for (int32_t f : {0, 5, 9})
      if (FindShotPreColorKey(S.doc, S.shot, f) >= 0) kept.push_back(f);
    EXPECT_EQ(kept, c.kept);
    // Frame 0 keeps its key even on deletion; its value goes from 2 to the default 1.
    if (c.frame == 0) EXPECT_EQ(GetShotPreColor(S.doc, S.shot, 0), 1) << "the default";
  }
}

TEST(PrepPage, FilteringTableRoundTrips) {
  // Every keyed spinner of the Filtering and Color pages: an edit lands in its
  // setting under its name, the page shows it with a key marker, and undo
  // gives the scene's bytes back.
  for (int32_t page : {1, 2}) {
    int32_t n = 0;
    // Walks the same table that the pages use, so each entry's own range, getter and undo name
    // serve as the expectation.
    const PrepSpinDef* d = PrepPageSpins(page, n);
    ASSERT_EQ(n, page == 1 ? 5 : 3);
    for (int32_t i = 0; i < n; ++i) {
      SCOPED_TRACE(d[i].control);
      TrkScene S(20);
      PrepUI ui(&S.doc, S.shot);
      ui.page = page;
      ui.makekeys = 1;
      ui.SetFrame(6);
      ui.SetupPageSpinners();
      const std::string before = S.Bytes();
      // A point 30 percent into the entry's range, so clamping leaves it alone whatever the limits
      // are.
      const double v = d[i].lo + (d[i].hi - d[i].lo) * 0.3;
      Click(ui, d[i].control, v);
      EXPECT_EQ(Newest(S.doc), d[i].undo);
      EXPECT_NEAR(d[i].get(S.doc, S.shot, 6), v, 1e-12);
      // Reads the page back from the scene, so the next checks are not just seeing the value typed
      // above.
      ui.RefreshPage();
      EXPECT_NEAR(ui.SpinnerValue(d[i].control), v, 1e-12);
      // Entries without a find function have no keys to look up, so no marker is expected for
      // them.
      if (d[i].find) EXPECT_EQ(ui.keyMarks[d[i].control], 1);
      S.doc.UndoStep();
      EXPECT_EQ(S.Bytes(), before);
      // A typed value past the range is clamped as the spinner shows it.
      Click(ui, d[i].control, d[i].hi + 50);
      EXPECT_NEAR(d[i].get(S.doc, S.shot, 6), d[i].hi, 1e-12);
    }
  }
}

TEST(PrepPage, CutFrequencyBelowHalfTheRate) {
  TrkScene S(5);
  // The limit follows the shot's rate: half of 24 is 12, so the 30 typed below is stored as 12.
  // The rate is set before the page is set up.
  S.Fill([&] { S.doc.SetDouble(24.0, A_SHOT, S.shot, SHOT_RATE); });
  PrepUI ui(&S.doc, S.shot);
  ui.page = 4;
  ui.SetupPageSpinners();
  Click(ui, 1524, 30);
  EXPECT_EQ(GetShotGyroFreq(S.doc, S.shot, 0), 12);
  EXPECT_EQ(Newest(S.doc), "stabilize frequency");
}

// The Adjust page on an interlaced shot at frame 11: every setting is shown,
// keyed and deleted at frame 11; a motion value keeps the other one, and the
// two share the motion's key marker.
TEST(PrepSpin, AdjustPageKeysTheStabiliserAtTheShownFrame) {
  // The values are exact in binary, so the checks can use plain equality.
  struct Case {
    int32_t control;
    double v;
    double u0, v0, rot, scale;  // the settings at frame 11 after the edit
    const char *step, *deleteStep;
  } cases[] = {
      {1528, 0.25, 0.25, -0.125, 0, 1, "stabilizer motion u", "Delete motion keys"},
      {1533, 0.5, 0.0625, 0.5, 0, 1, "stabilizer motion v", "Delete motion keys"},
      {1537, -0.75, 0, 0, -0.75, 1, "stabilizer rotation", "Delete rotation keys"},
      {1542, 2.5, 0, 0, 0, 2.5, "stabilizer scale", "Delete scale keys"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    TrkScene S(20);
    S.Fill([&] {
      S.doc.SetInt(1, A_SHOT, S.shot, SHOT_INTLC);
      InitShotStabParams(S.doc, S.shot, true);
      // Gives the other motion value a key at frame 11 beforehand, so the edit has something it
      // must preserve.
      if (c.control == 1528) KeyShotGyroFixMot(S.doc, S.shot, 11, 1, -0.125);
      if (c.control == 1533) KeyShotGyroFixMot(S.doc, S.shot, 11, 0, 0.0625);
    });
    const std::string before = S.Bytes();
    PrepUI ui(&S.doc, S.shot);
    ui.makekeys = 1;
    ui.SetFrame(11);
    ui.page = 7;
    ui.SetupPageSpinners();
    // For the two motion controls the key made above already shows, because either value's key
    // marks both.
    EXPECT_EQ(ui.keyMarks[1528], c.control <= 1533);
    Click(ui, c.control, c.v);
    EXPECT_EQ(Steps(S.doc), 1);
    EXPECT_EQ(Newest(S.doc), c.step);
    EXPECT_EQ(GetShotGyroFixMotU(S.doc, S.shot, 11), c.u0);
    EXPECT_EQ(GetShotGyroFixMotV(S.doc, S.shot, 11), c.v0);
    EXPECT_EQ(GetShotGyroFixRot(S.doc, S.shot, 11), c.rot);
    EXPECT_EQ(GetShotGyroFixScl(S.doc, S.shot, 11), c.scale);
    ui.RefreshPage();
    EXPECT_EQ(ui.SpinnerValue(c.control), c.v) << "shown at frame 11, not 5";
    EXPECT_EQ(ui.keyMarks[c.control], 1);
    if (c.control <= 1533) EXPECT_EQ(ui.keyMarks[1528] + ui.keyMarks[1533], 2) << "one marker for both";
    ui.OnPageKeyDelete(c.control, 0);
    EXPECT_EQ(Newest(S.doc), c.deleteStep);
    EXPECT_EQ(ui.keyMarks[c.control], 0);
    // Two steps to take back, the deletion and then the edit, which returns to the snapshot
    // holding the seeded key.
    S.doc.UndoStep();
    S.doc.UndoStep();
    EXPECT_EQ(S.Bytes(), before);
  }
}

// A value past the page's range is held at its end.
TEST(PrepSpin, AdjustPageRanges) {
  TrkScene S(5);
  S.Fill([&] { InitShotStabParams(S.doc, S.shot, true); });
  PrepUI ui(&S.doc, S.shot);
  ui.page = 7;
  ui.SetupPageSpinners();
  const double twoPi = 2 * 3.141592653589793;
  // The motion values stop at plus and minus two pi, so 7 shows as about 6.283; the rotation has
  // the same upper end, and the scale runs from 0.1 to 10.
  struct Case {
    int32_t control;
    double v, want;
  } cases[] = {{1528, 7, twoPi}, {1533, -7, -twoPi}, {1537, 9, twoPi}, {1542, 0.01, 0.1}, {1542, 12, 10}};
  for (const Case& c : cases) {
    Click(ui, c.control, c.v);
    EXPECT_EQ(ui.SpinnerValue(c.control), c.want) << c.control;
  }
  // The scene holds the limited value from the last case, not the 12 that was typed.
  EXPECT_EQ(GetShotGyroFixScl(S.doc, S.shot, 0), 10);
}
