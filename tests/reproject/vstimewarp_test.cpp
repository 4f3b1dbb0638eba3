/*
 * Builds small scenes with a source camera and a viewing camera, and checks which source frame a
 * time warp picks for each output frame. A test fills the settings for a mode, creates the warp,
 * runs Setup on the scene and only then asks for the frame range and the mapping. Modes -1 to 3
 * are plain arithmetic on frame numbers, while modes 4 and 5 compare camera poses by distance and
 * by viewing direction. The latter two also report that they key the frame control; the simple
 * ones do not.
 */
#include "reproject/vstimewarp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "reproject/meshscene.h"
#include "scene/objects.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/shotattr.h"
#include "support/trkscene.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// A source camera on the first shot and a viewing camera on a shot of its own.
struct WarpScene {
  // Source frames are numbered from 0, so srcFrames = 6 gives 0..5. The viewing range includes
  // both ends: 0..10 is 11 output frames.
  explicit WarpScene(int32_t srcFrames, int32_t viewFirst = 0, int32_t viewLast = 10) : ts(srcFrames) {
    ts.Fill([&] {
      view = NewCamera(doc);
      const int32_t vs = doc.GetInt(A_OBJECT, view, OBJ_SHOT);
      doc.SetInt(viewFirst, A_SHOT, vs, SHOT_START);
      doc.SetInt(viewLast, A_SHOT, vs, SHOT_END);
      // Both shots get the same aspect so that it adds no difference between the cameras; the
      // direction test derives its grid width from this 1.5.
      for (const int32_t c : {src, view}) doc.SetDouble(1.5, A_SHOT, doc.GetInt(A_OBJECT, c, OBJ_SHOT), SHOT_ASPECT);
    });
  }
  VSSettings Settings(int32_t mode) { return rptest::WarpSettings(doc, src, view, mode); }
  // Declared before doc, which binds to a member of it and so needs it built first.
  TrkScene ts;
  SceneDoc& doc = ts.doc;
  int32_t src = 0, view = -1;
};

TEST(SimpleTimeWarps, TheFormulaTable) {
  struct Case {
    const char* name;
    int32_t mode, srcFrames, viewFirst, viewLast;
    double frame;
    int32_t limit, sfirst, slast;
    std::vector<std::pair<int32_t, int32_t>> map;  // output frame -> source frame
  };
  const Case cases[] = {
      {"scaled 0..10 over 0..5", 1, 6, 0, 10, 0, 0, 0, 0, {{0, 0}, {1, 0}, {3, 2}, {5, 2}, {7, 4}, {10, 5}}},
      {"scaled one output frame", 1, 6, 4, 4, 0, 0, 0, 0, {{4, 0}}},
      {"1:1 10..20 over 0..5", 0, 6, 10, 20, 0, 0, 0, 0, {{10, 0}, {12, 2}, {15, 5}, {20, 5}}},
      {"same", -1, 6, 0, 10, 0, 0, 0, 0, {{0, 0}, {4, 4}, {9, 5}}},
      {"absolute 3.5", 2, 6, 0, 10, 3.5, 0, 0, 0, {{0, 4}, {7, 4}}},
      {"absolute 2.5", 2, 6, 0, 10, 2.5, 0, 0, 0, {{0, 2}, {10, 2}}},
      {"absolute -7", 2, 6, 0, 10, -7, 0, 0, 0, {{3, 0}}},
      {"absolute past the end", 2, 6, 0, 10, 40, 0, 0, 0, {{3, 5}}},
      {"relative -2", 3, 21, 0, 10, -2, 0, 0, 0, {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {10, 8}}},
      {"limits 50..40, same", -1, 101, 0, 10, 0, 1, 50, 40, {{0, 50}, {10, 50}}},
      {"limits 50..40, 1:1", 0, 101, 0, 10, 0, 1, 50, 40, {{0, 50}, {10, 50}}},
      {"limits 50..40, scaled", 1, 101, 0, 10, 0, 1, 50, 40, {{0, 50}, {10, 50}}},
      {"limits 50..40, absolute", 2, 101, 0, 10, 7, 1, 50, 40, {{0, 50}}},
      {"limits 50..40, relative", 3, 101, 0, 10, 7, 1, 50, 40, {{0, 50}, {10, 50}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WarpScene ws(c.srcFrames, c.viewFirst, c.viewLast);
    VSSettings s = ws.Settings(c.mode);
    s.frameControl = c.frame;
    s.limitSource = c.limit, s.srcFirst = c.sfirst, s.srcLast = c.slast;
    auto w = NewTimeWarp(c.mode);
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->Setup(ws.doc, s));
    EXPECT_FALSE(w->KeysFrameControl());
    // outLast at its reset value: the viewing shot's last frame.
    EXPECT_EQ(w->FirstFrame(), c.viewFirst);
    EXPECT_EQ(w->LastFrame(), c.viewLast);
    for (const auto& [f, want] : c.map) EXPECT_EQ(w->MapFrame(f), want) << "output " << f;
  }
}

TEST(SimpleTimeWarps, MissingObjectsAndUnknownModes) {
  WarpScene ws(6);
  // Each mode from -1 to 7 can be created even when a camera is missing; the failure shows up in
  // Setup, after which both ends of the range read -1.
  for (int32_t mode = -1; mode <= 7; ++mode) {
    SCOPED_TRACE(mode);
    for (const bool missingSource : {true, false}) {
      VSSettings s = ws.Settings(mode);
      (missingSource ? s.sourceCamera : s.viewCamera) = 987654321;
      auto w = NewTimeWarp(mode);
      ASSERT_TRUE(w);
      EXPECT_FALSE(w->Setup(ws.doc, s));
      EXPECT_EQ(w->FirstFrame(), -1);
      EXPECT_EQ(w->LastFrame(), -1);
      EXPECT_EQ(w->MapFrame(-1), -1);
    }
  }
  for (const int32_t mode : {-2, 8, 1000}) EXPECT_FALSE(NewTimeWarp(mode)) << mode;
  // The output range is clipped to the shot and never empty.
  VSSettings s = ws.Settings(0);
  // A reversed output range keeps its first frame, so 7..3 becomes 7..7.
  s.outFirst = 7, s.outLast = 3;
  auto w = NewTimeWarp(0);
  ASSERT_TRUE(w->Setup(ws.doc, s));
  EXPECT_EQ(w->FirstFrame(), 7);
  EXPECT_EQ(w->LastFrame(), 7);
}

// Source camera at x = frame; viewing camera at x = viewX(frame).
template <class F>
void LinePaths(WarpScene& ws, int32_t srcFrames, int32_t viewFrames, F viewX) {
  for (int32_t f = 0; f < srcFrames; ++f) ws.ts.SetPose(ws.src, f, Vector(f, 0, 0), Vector(0, 0, 0));
  for (int32_t f = 0; f < viewFrames; ++f) ws.ts.SetPose(ws.view, f, Vector(viewX(f), 0, 0), Vector(0, 0, 0));
}

TEST(DistanceTimeWarp, FirstFrameFarEnoughWithTheFallbacks) {
  struct Case {
    double distance;
    // Expected source frame for output k. A frame exactly at the distance is not enough, so 2
    // gives k + 3, as 2.5 does. The sign picks the direction searched, and the other side is the
    // fallback: for distance 2, k = 18 would need 21, past the last frame 20, and gives 15.
    int32_t (*expect)(int32_t k);
  };
  const Case cases[] = {
      {2, [](int32_t k) { return k + 3 <= 20 ? k + 3 : k - 3; }},
      {-2, [](int32_t k) { return k - 3 >= 0 ? k - 3 : k + 3; }},
      {0, [](int32_t k) { return k; }},
      {100, [](int32_t k) { return k; }},  // nothing that far: the nearest frame
      {2.5, [](int32_t k) { return k + 3 <= 20 ? k + 3 : k - 3; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.distance);
    WarpScene ws(21, 0, 20);
    LinePaths(ws, 21, 21, [](int32_t f) { return double(f); });
    VSSettings s = ws.Settings(4);
    s.distance = c.distance;
    auto w = NewTimeWarp(4);
    ASSERT_TRUE(w->Setup(ws.doc, s));
    EXPECT_TRUE(w->KeysFrameControl());
    for (int32_t k = 0; k <= 20; ++k) EXPECT_EQ(w->MapFrame(k), c.expect(k)) << "output " << k;
  }
}

TEST(DistanceTimeWarp, SameShotTiesWindowAndOneFrameSource) {
  {  // The source camera viewing itself maps each frame to itself.
    WarpScene ws(12, 0, 10);
    // No viewing poses are set, because the source camera takes the viewing role below.
    LinePaths(ws, 12, 0, [](int32_t f) { return double(f); });
    VSSettings s = ws.Settings(4);
    s.viewCamera = s.sourceCamera;
    s.outLast = 11;
    auto w = NewTimeWarp(4);
    ASSERT_TRUE(w->Setup(ws.doc, s));
    for (int32_t k = 0; k <= 11; ++k) EXPECT_EQ(w->MapFrame(k), k);
  }
  {  // A tie goes to the earlier frame; a jump moves the match by 30 at most.
    WarpScene ws(200, 0, 3);
    // At x = 4.5, source frames 4 and 5 are both 0.5 away and 4 wins. The view then jumps to 150,
    // but each match may move only 30 from the preceding one: 4, 34, 64, 94.
    LinePaths(ws, 200, 4, [](int32_t f) { return f == 0 ? 4.5 : f == 1 ? 150.0 : 150.0; });
    VSSettings s = ws.Settings(4);
    auto w = NewTimeWarp(4);
    ASSERT_TRUE(w->Setup(ws.doc, s));
    EXPECT_EQ(w->MapFrame(0), 4);
    EXPECT_EQ(w->MapFrame(1), 34);
    EXPECT_EQ(w->MapFrame(2), 64);
    EXPECT_EQ(w->MapFrame(3), 94);
  }
  {  // Limited to one source frame.
    WarpScene ws(30, 0, 5);
    LinePaths(ws, 30, 6, [](int32_t f) { return double(f); });
    VSSettings s = ws.Settings(4);
    // With one source frame allowed, the distance of 2 no longer matters: output 5 is 12 away and
    // still gets 17.
    s.limitSource = 1, s.srcFirst = s.srcLast = 17, s.distance = 2;
    auto w = NewTimeWarp(4);
    ASSERT_TRUE(w->Setup(ws.doc, s));
    for (int32_t k = 0; k <= 5; ++k) EXPECT_EQ(w->MapFrame(k), 17);
  }
}

TEST(SameDirectionTimeWarp, CostOfEqualCamerasAndOfAViewTurnedAway) {
  WarpScene ws(3, 0, 0);
  // Three source frames at one position: 0 equals the view, 1 is turned half a circle from it, 2
  // is turned by 0.15.
  ws.ts.SetPose(ws.src, 0, Vector(1, 2, 3), Vector(0.3, 0.2, 0.1));
  ws.ts.SetPose(ws.src, 1, Vector(1, 2, 3), Vector(0.3, 0.2 + kPi, 0.1));
  ws.ts.SetPose(ws.src, 2, Vector(1, 2, 3), Vector(0.3, 0.35, 0.1));
  ws.ts.SetPose(ws.view, 0, Vector(1, 2, 3), Vector(0.3, 0.2, 0.1));
  for (int32_t f = 0; f < 3; ++f) ws.ts.SetFov(ws.src, f, 0.9);
  ws.ts.SetFov(ws.view, 0, 0.9);
  VSSettings s = ws.Settings(5);
  // The concrete type is used here because the test calls Cost directly, with the source frame
  // first and the output frame second.
  VSTimeWarpSameDirection w;
  ASSERT_TRUE(w.Setup(ws.doc, s));
  // Equal cameras and aspects: the grid itself, x = c / N and y = 0.2 r.
  const int N = 8;  // nearest(5 * 1.5) = nearest(7.5) = 8
  // Equal cameras do not cost zero: each grid point adds x * x + y * y. Over 17 columns and 11
  // rows that is 70.125 + 74.8 = 144.925. The cast to double keeps the division from truncating to
  // whole numbers.
  double grid = 0;
  for (int r = -5; r <= 5; ++r)
    for (int c = -N; c <= N; ++c) grid += double(c) * c / (N * N) + 0.04 * r * r;
  EXPECT_NEAR(w.Cost(0, 0), grid, 1e-9 * grid);
  // A view turned away must cost at least 1e6 for each of the 11 * 17 = 187 grid points, which
  // keeps it far above the 144.925 of a true match.
  EXPECT_GE(w.Cost(1, 0), 1e6 * 11 * (2 * N + 1));
  EXPECT_GT(w.Cost(2, 0), w.Cost(0, 0));
  EXPECT_EQ(w.MapFrame(0), 0);
}

TEST(SameDirectionTimeWarp, FollowsTheBestDirectionWithinTheWindow) {
  // Source pans 0.02 (i - 7); the viewing camera pans 0.02 (k - 7) + 0.04, so
  // output frame k sees most nearly what source frame k + 2 sees.
  WarpScene ws(40, 0, 20);
  for (int32_t f = 0; f < 40; ++f) {
    ws.ts.SetPose(ws.src, f, Vector(0, 0, 0), Vector(0, 0.02 * (f - 7), 0));
    ws.ts.SetFov(ws.src, f, 0.8);
  }
  // The angles agree when f - 7 = k - 5, hence f = k + 2. The last output frame, 20, needs source
  // frame 22, well inside the 40 available, so the end of the source never limits the result.
  for (int32_t f = 0; f <= 20; ++f) {
    ws.ts.SetPose(ws.view, f, Vector(0, 0, 0), Vector(0, 0.02 * (f - 5), 0));
    ws.ts.SetFov(ws.view, f, 0.8);
  }
  VSSettings s = ws.Settings(5);
  auto w = NewTimeWarp(5);
  ASSERT_TRUE(w->Setup(ws.doc, s));
  EXPECT_TRUE(w->KeysFrameControl());
  for (int32_t k = 0; k <= 20; ++k) EXPECT_EQ(w->MapFrame(k), k + 2) << "output " << k;
}

}  // namespace
