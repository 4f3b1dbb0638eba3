// Scene alignment from checklines: a generated camera (random pose, field of
// view 40-70 degrees) sees a box at the origin; its checklines are the
// projected box edges with 0.2 px of noise. The camera must land on its true
// pose (rotation within 0.1 degree, position within 0.5 %), the field of view
// be solved when unknown, the promotion question be asked and kept or not,
// the messages of the failures shown with nothing changed, and the Ctrl
// stepping through the solutions roll back every refused one.
#include "tracking/lineup.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "scene/objpath.h"
#include "scenedb/objattr.h"
#include "scenedb/pathkey.h"
#include "tracking/lineupkit.h"

namespace {

using namespace lineuptest;

auto Table = [](int32_t, int32_t flags) { return flags; };

void ExpectOnTruth(AlignScene& a) {
  const Transform p = a.Pose();
  EXPECT_LT(RotationDeg(p, a.cam.pose), 0.1);
  EXPECT_LT((p.Origin() - a.cam.pose.Origin()).Length() / a.cam.pose.Origin().Length(), 0.005);
}

TEST(AlignSceneFromLines, KnownFieldOfViewOneStepNoQuestion) {
  for (uint32_t seed : {11u, 12u}) {
    SCOPED_TRACE(seed);
    AlignScene a(seed, true, Table);
    const std::string before = a.scene.Bytes();
    LineupState s;
    ASSERT_EQ(a.Run(false, &s), 1);
    EXPECT_FALSE(s.solveFov);
    EXPECT_TRUE(a.ui.boxes.empty());
    EXPECT_EQ(a.Newest(), "Align Scene");
    ExpectOnTruth(a);
    char want[120];
    std::snprintf(want, sizeof want, "%.2lf hpix alignment error. Best of %d possibilities", s.error,
                  static_cast<int32_t>(s.candidates.size()));
    ASSERT_FALSE(a.ui.status.empty());
    EXPECT_EQ(a.ui.status.back(), want);
    EXPECT_LT(s.error, 1.0);
#ifdef ZV_HAVE_OPENCV
    // Beside OpenCV's pose from the box corners.
    Transform pnp;
    ASSERT_TRUE(PnPPose(a.cam, a.cam.fov, pnp));
    EXPECT_LT(RotationDeg(a.Pose(), pnp), 0.1);
    EXPECT_LT((a.Pose().Origin() - pnp.Origin()).Length() / pnp.Origin().Length(), 0.005);
#endif
    a.doc.UndoStep();
    EXPECT_EQ(a.scene.Bytes(), before);
  }
}

// Unknown field of view with two lines on an axis: solved and keyed as the
// seed at the shot's first frame.
TEST(AlignSceneFromLines, UnknownFieldOfViewBecomesTheSeed) {
  AlignScene a(21, false, Table);
  LineupState s;
  ASSERT_EQ(a.Run(false, &s), 1);
  EXPECT_TRUE(s.solveFov);
  double fov = 0.0;
  EXPECT_EQ(GetObjFovSeedKey(a.doc, a.scene.camera, 0, fov), SAMPLE_KEY);
  EXPECT_NEAR(fov / kDeg, a.cam.fov / kDeg, 0.2);
  ExpectOnTruth(a);
}

// Without a length line the camera ends at half the world size from the origin.
TEST(AlignSceneFromLines, WithoutALengthLineHalfTheWorldSize) {
  AlignScene a(13, true, [](int32_t, int32_t f) { return f & ~LINEUP_HAS_LENGTH; });
  ASSERT_EQ(a.Run(false), 1);
  EXPECT_NEAR(a.Pose().Origin().Length(), 5.0, 1e-9);
  // Along the true camera's direction from the origin.
  const double cosine = Dot(a.Pose().Origin().Normalized(), a.cam.pose.Origin().Normalized());
  EXPECT_GT(cosine, std::cos(0.5 * kDeg));
}

// One on-axis X line, the Y and Z lines plain: the first Y line is made
// on-axis for the run and the user asked whether to keep that.
TEST(AlignSceneFromLines, PromotionAskedKeptOrNot) {
  struct Case {
    int32_t answer, result, storedY;
  } cases[] = {{UIA_YES, 1, 2 | LINEUP_ON_AXIS}, {UIA_NO, 1, 2}, {UIA_CANCEL, 0, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    AlignScene a(14, true, [](int32_t i, int32_t f) { return i == 1 || i == 2 ? f & ~LINEUP_ON_AXIS : f; });
    const std::string before = a.scene.Bytes();
    const int32_t steps = a.Steps();
    a.ui.answers = {c.answer};
    EXPECT_EQ(a.Run(false), c.result);
    ASSERT_GE(a.ui.boxes.size(), 1u);
    EXPECT_EQ(a.ui.boxes[0].text, "Temporarily changed some lines to be on-axis.\rMake these changes permanent?");
    EXPECT_EQ(a.ui.boxes[0].type, UIB_YESNOCANCEL | UII_QUESTION);
    EXPECT_EQ(a.doc.GetInt(A_OBJECT, a.scene.camera, OBJ_CKLTYPE, 1), c.storedY);
    EXPECT_EQ(a.doc.GetInt(A_OBJECT, a.scene.camera, OBJ_CKLTYPE, 2), 3) << "Z is not promoted";
    if (c.result) {
      ExpectOnTruth(a);
      EXPECT_EQ(a.Steps(), steps + 1);
    } else {
      EXPECT_EQ(a.scene.Bytes(), before);
      EXPECT_EQ(a.Steps(), steps);
    }
  }
}

// The failures: their message (title "Zentrovue", error icon), nothing changed.
TEST(AlignSceneFromLines, FailuresShowTheirMessage) {
  struct Case {
    const char* what;
    int32_t (*flags)(int32_t, int32_t);
    const char* text;
  } cases[] = {
      {"no line with an axis", [](int32_t, int32_t) { return 0; }, "No alignment checklines are defined, stopping"},
      {"plain X and Y lines only",
       [](int32_t, int32_t f) { return (f & 3) == 3 ? 0 : f & ~(LINEUP_ON_AXIS | LINEUP_HAS_LENGTH); },
       "Lines do not specify an origin, stopping"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AlignScene a(15, true, c.flags);
    const std::string before = a.scene.Bytes();
    EXPECT_EQ(a.Run(false), 0);
    ASSERT_EQ(a.ui.boxes.size(), 1u);
    EXPECT_EQ(a.ui.boxes[0].title, "Zentrovue");
    EXPECT_EQ(a.ui.boxes[0].text, c.text);
    EXPECT_EQ(a.ui.boxes[0].type, UIB_OK | UII_ERROR);
    EXPECT_EQ(a.scene.Bytes(), before);
  }
}

// On-axis lines drawn towards the negative ends of their axes: no solution survives.
TEST(AlignSceneFromLines, OnAxisLinesEndForEndAreIncompatible) {
  AlignScene a(17, true, Table);
  a.scene.Fill([&] {
    for (int32_t j = 0; j < 3; ++j) {
      const Point p = GetObjCkline(a.doc, a.scene.camera, j, 0), q = GetObjCkline(a.doc, a.scene.camera, j, 1);
      SetObjCkline(a.doc, a.scene.camera, j, 0, q);
      SetObjCkline(a.doc, a.scene.camera, j, 1, p);
    }
  });
  const std::string before = a.scene.Bytes();
  EXPECT_EQ(a.Run(false), 0);
  ASSERT_EQ(a.ui.boxes.size(), 1u);
  EXPECT_EQ(a.ui.boxes[0].text,
            "On-axis alignment checklines are mutually incompatible,\rone or more must be changed end for end.");
  EXPECT_EQ(a.ui.boxes[0].type, UIB_OK | UII_ERROR);
  EXPECT_EQ(a.scene.Bytes(), before);
}

// Ctrl: No, No, then the third solution is taken; No to every solution
// leaves the scene as it was.
TEST(AlignSceneFromLines, CtrlStepsThroughTheSolutions) {
  AlignScene probe(16, true, Table);
  LineupState all;
  ASSERT_EQ(probe.Run(false, &all), 1);
  const int32_t n = static_cast<int32_t>(all.candidates.size());
  ASSERT_GE(n, 3);
  {
    AlignScene a(16, true, Table);
    a.ui.answers = {UIA_NO, UIA_NO, UIA_YES};
    LineupState s;
    ASSERT_EQ(a.Run(true, &s), 1);
    ASSERT_EQ(a.ui.boxes.size(), 3u);
    char want[120];
    std::snprintf(want, sizeof want, "Is this the desired solution? (%.2lf hpix, %d more)", all.candidates[2].error,
                  n - 3);
    EXPECT_EQ(a.ui.boxes[2].text, want);
    EXPECT_EQ(s.shown, 2);
    EXPECT_EQ(a.Newest(), "Align Scene");
    // The third solution's pose, scaled, is where the camera is.
    Transform third = all.candidates[2].pose;
    ScaleLineupPose(third, all.candidates[2].fov, all, all.worldSize);
    const Transform p = a.Pose();
    for (int r = 0; r < 4; ++r) EXPECT_NEAR((p.Row(r) - third.Row(r)).Length(), 0.0, 1e-9) << r;
  }
  AlignScene a(16, true, Table);
  const std::string before = a.scene.Bytes();
  const int32_t steps = a.Steps();
  a.ui.answers.assign(static_cast<size_t>(n), UIA_NO);
  EXPECT_EQ(a.Run(true), 0);
  EXPECT_EQ(static_cast<int32_t>(a.ui.boxes.size()), n);
  char last[120];
  std::snprintf(last, sizeof last, "Is this the desired solution? (%.2lf hpix, 0 more)", all.candidates[n - 1].error);
  EXPECT_EQ(a.ui.boxes.back().text, last);
  EXPECT_EQ(a.scene.Bytes(), before);
  EXPECT_EQ(a.Steps(), steps);
}

}  // namespace
