// The graph editor's error curves: per-frame RMS and largest error and each
// tracker's error against cv::projectPoints over the same solved camera and
// points, identical on 0, 1, 4 and 16 workers, and recomputed only when the
// scene moved on.
#include "viewmodel/graph/grederr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "channels/chtracker.h"
#include "foundation/parallel.h"
#include "scene/map3d.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "tracking/solvedkit.h"
#include "viewmodel/graph/gredit.h"

#ifdef ZV_HAVE_OPENCV
#include <opencv2/calib3d.hpp>
#endif

using namespace zv;

namespace {

struct ErrScene {
  explicit ErrScene(int32_t frames = 60) : S(frames) {
    // Trackers with noise over parts of the shot; frames 55-59 have none.
    const double spots[][3] = {{20, 0, 0}, {25, 3, 1}, {18, -2, -1.5}, {30, 5, 2}, {22, -4, 1}, {27, 1, -2}};
    uint32_t seed = 7;
    for (const auto& p : spots) trackers.push_back(S.Track(S.InFront(p[0], p[1], p[2]), 0, 54, 3.0, seed++));
    trackers.push_back(S.Track(S.InFront(24, 2, 0.5), 10, 30, 1.0, seed++));
  }
  SceneDoc& doc() { return S.scene.doc; }
  trktest::SolvedScene S;
  std::vector<int32_t> trackers;
};

#ifdef ZV_HAVE_OPENCV
// The error of tracker t at f by OpenCV's projection of its solved point
// through the scene's camera; -1 where the tracker has no valid record.
double CvError(ErrScene& E, int32_t t, int32_t f) {
  SceneDoc& doc = E.doc();
  TrkAxs& axs = E.S.scene.axs();
  Point uv;
  double fom = 0;
  if (!(axs.GetTrkFrame(t, f, uv, fom, false) & TRK_VALID)) return -1;
  Vector X;
  doc.GetValue(DT_VEC, &X, 24, A_TRACKER, t, TRACKER_SOLVE);
  const double width = CurrentMap3DHooks().ShotImageWidth(doc, E.S.scene.shot);
  const double aspect = trktest::SolvedScene::kAspect;
  // Camera space: row vectors through the inverse pose; the camera looks
  // down -z with y up, OpenCV's down +z with y down.
  const Transform inv = Transform::Inverse(E.S.scene.Pose(E.S.scene.camera, f));
  cv::Matx33d R;
  cv::Vec3d tv;
  const double flip[3] = {1, -1, -1};
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 3; ++i) R(j, i) = inv.m[i][j] * flip[j];
    tv[j] = inv.m[3][j] * flip[j];
  }
  cv::Vec3d rvec;
  cv::Rodrigues(R, rvec);
  const double fpx = width / 2 / std::tan(trktest::SolvedScene::kFov / 2);
  const cv::Matx33d K(fpx, 0, 0, 0, fpx, 0, 0, 0, 1);
  std::vector<cv::Point3d> obj{{X.x, X.y, X.z}};
  std::vector<cv::Point2d> img;
  cv::projectPoints(obj, rvec, tv, K, cv::noArray(), img);
  const double tx = uv.x * width / 2, ty = uv.y / aspect * width / 2;
  return std::hypot(tx - img[0].x, ty - img[0].y);
}
#endif

std::vector<std::pair<float, uint8_t>> Samples(const ChannelCurve& c) {
  std::vector<std::pair<float, uint8_t>> out;
  for (int32_t i = 0; i < c.Count(); ++i) out.emplace_back(c.values[i], c.codes[i]);
  return out;
}

}  // namespace

#ifdef ZV_HAVE_OPENCV
TEST(GreditErrors, CurvesMatchOpenCvProjection) {
  ErrScene E;
  SceneDoc& doc = E.doc();
  ErrorCurveCache cache(&doc);
  cache.runner.serial = true;
  ChannelCurve rms, mx;
  cache.Fill(E.S.scene.camera, 0, 59, false, 0, rms);
  cache.Fill(E.S.scene.camera, 0, 59, false, 1, mx);
  ASSERT_EQ(rms.Count(), 60);
  double worst = 0;
  for (int32_t f = 0; f < 60; ++f) {
    double sum = 0, top = 0;
    int32_t n = 0;
    for (int32_t t : E.trackers) {
      const double e = CvError(E, t, f);
      if (e < 0) continue;
      sum += e * e, top = std::max(top, e), ++n;
    }
    SCOPED_TRACE(f);
    if (n == 0) {
      // No solved tracker at the frame: no value, not 0.
      EXPECT_EQ(rms.codes[f], kCurveNone);
      EXPECT_EQ(mx.codes[f], kCurveNone);
      continue;
    }
    ASSERT_EQ(rms.codes[f], kCurveValue);
    ASSERT_EQ(mx.codes[f], kCurveValue);
    EXPECT_NEAR(rms.values[f], std::sqrt(sum / n), 1e-4);
    EXPECT_NEAR(mx.values[f], top, 1e-4);
    worst = std::max(worst, std::fabs(rms.values[f] - std::sqrt(sum / n)));
    EXPECT_GT(top, 0.1);  // the noise shows
  }
  EXPECT_EQ(rms.codes[57], kCurveNone);
  std::printf("largest RMS difference from OpenCV: %.3g px\n", worst);
  // Each tracker's own curve.
  TrackerErrorCache tc(&doc);
  tc.runner.serial = true;
  for (int32_t t : E.trackers) {
    ChannelCurve c;
    tc.Fill(t, 0, 59, c);
    for (int32_t f = 0; f < 60; ++f) {
      const double want = CvError(E, t, f);
      if (want < 0) {
        EXPECT_EQ(c.codes[f], kCurveNone) << t << " " << f;
        continue;
      }
      ASSERT_EQ(c.codes[f], kCurveValue) << t << " " << f;
      EXPECT_NEAR(c.values[f], want, 1e-4) << t << " " << f;
    }
  }
}
#endif

TEST(GreditErrors, WorkerCountsGiveIdenticalCurves) {
  ErrScene E(300);
  SceneDoc& doc = E.doc();
  std::vector<std::vector<std::pair<float, uint8_t>>> got;
  std::vector<std::unique_ptr<ParallelTaskPool>> pools;
  for (int32_t workers : {0, 1, 4, 16}) {
    ErrorCurveCache cache(&doc);
    TrackerErrorCache tc(&doc);
    if (workers == 0) {
      cache.runner.serial = tc.runner.serial = true;
    } else {
      pools.push_back(std::make_unique<ParallelTaskPool>(workers));
      cache.runner.pool = tc.runner.pool = pools.back().get();
    }
    ChannelCurve a, b, c;
    cache.Fill(E.S.scene.camera, 0, 299, false, 0, a);
    cache.Fill(E.S.scene.camera, 0, 299, false, 1, b);
    tc.Fill(E.trackers[2], 0, 299, c);
    auto all = Samples(a);
    for (auto s : Samples(b)) all.push_back(s);
    for (auto s : Samples(c)) all.push_back(s);
    got.push_back(all);
  }
  for (size_t k = 1; k < got.size(); ++k) {
    ASSERT_EQ(got[k].size(), got[0].size());
    EXPECT_TRUE(got[k] == got[0]) << k;
  }
}

TEST(GreditErrors, RecomputedOnlyWhenTheSceneMovedOn) {
  ErrScene E;
  SceneDoc& doc = E.doc();
  ErrorCurveCache cache(&doc);
  TrackerErrorCache tc(&doc);
  cache.runner.serial = tc.runner.serial = true;
  const int32_t cam = E.S.scene.camera, t = E.trackers[1];
  ChannelCurve c, k;
  cache.Fill(cam, 0, 59, false, 0, c);
  tc.Fill(t, 0, 59, k);
  EXPECT_EQ(cache.computations, 1);
  EXPECT_EQ(tc.computations, 1);
  // Nothing changed, a sub-range, the other measure: the caches serve.
  cache.Fill(cam, 0, 59, false, 1, c);
  cache.Fill(cam, 10, 20, false, 0, c);
  tc.Fill(t, 5, 50, k);
  tc.Fill(t, 0, 59, k);
  EXPECT_EQ(cache.computations, 1);
  EXPECT_EQ(tc.computations, 1);
  // A wider range recomputes.
  cache.Fill(cam, 0, 70, false, 0, c);
  EXPECT_EQ(cache.computations, 2);
  cache.Fill(cam, 0, 59, false, 0, c);
  const float before = c.values[20];
  ChannelCurve kb;
  tc.Fill(t, 0, 59, kb);
  const float trackerBefore = kb.values[20];
  // An accepted edit: a tracker's record moved by 40 half-pixels.
  {
    TrkAxs& axs = E.S.scene.axs();
    Vector X;
    doc.GetValue(DT_VEC, &X, 24, A_TRACKER, t, TRACKER_SOLVE);
    Point uv;
    ASSERT_TRUE(E.S.Project(X, 20, uv));
    const TrackerHist h = axs.GetTrkHist(t, 20);
    doc.BeginUndo();
    axs.SetTrkFrame(t, 20, h.flags, Point(uv.x + 40.0 / 960.0, uv.y), h.fom, true);
    doc.AcceptUndo("Move tracker");
  }
  cache.Fill(cam, 0, 59, false, 0, c);
  tc.Fill(t, 0, 59, k);
  EXPECT_EQ(cache.computations, 3);
  EXPECT_EQ(tc.computations, 2);
  EXPECT_NEAR(k.values[20], 40.0, 1e-3);  // 40/960 of the half width of a 1920-pixel image
  EXPECT_GT(c.values[20], before);
  // After the undo the old values come back.
  doc.UndoStep();
  cache.Fill(cam, 0, 59, false, 0, c);
  tc.Fill(t, 0, 59, k);
  EXPECT_EQ(cache.computations, 4);
  EXPECT_EQ(c.values[20], before);
  EXPECT_EQ(k.values[20], trackerBefore);
  // An open group recomputes on every request.
  doc.BeginUndo();
  cache.Fill(cam, 0, 59, false, 0, c);
  cache.Fill(cam, 0, 59, false, 0, c);
  doc.AbandonUndo();
  EXPECT_EQ(cache.computations, 6);
}

TEST(GreditErrors, AnObjectWithoutASolvedPathHasNoValues) {
  ErrScene E;
  SceneDoc& doc = E.doc();
  E.S.scene.Fill([&] { doc.DeleteItems(doc.GetCount(A_OBJECT, 0, OBJ_PATHHIST), A_OBJECT, 0, OBJ_PATHHIST, 0); });
  ErrorCurveCache cache(&doc);
  cache.runner.serial = true;
  ChannelCurve c;
  cache.Fill(0, 0, 59, false, 0, c);
  for (int32_t f = 0; f < 60; ++f) EXPECT_EQ(c.codes[f], kCurveNone) << f;
  // An empty range and a missing object do not fail.
  cache.Fill(0, 10, 5, false, 0, c);
  EXPECT_EQ(c.Count(), 0);
  cache.Fill(99, 0, 10, false, 1, c);
  for (int32_t f = 0; f <= 10; ++f) EXPECT_EQ(c.codes[f], kCurveNone);
}

TEST(GreditErrors, ThreeSixtyShotsMeasureInTheirOwnPixelsPerRadian) {
  ErrScene E;
  SceneDoc& doc = E.doc();
  E.S.scene.Fill([&] { doc.SetInt(1, A_SHOT, E.S.scene.shot, SHOT_360VR); });
  const double width = CurrentMap3DHooks().ShotImageWidth(doc, E.S.scene.shot);
  TrackerErrorCache tc(&doc);
  ErrorCurveCache cache(&doc);
  tc.runner.serial = cache.runner.serial = true;
  ChannelCurve rms, mx;
  cache.Fill(E.S.scene.camera, 0, 59, false, 0, rms);
  cache.Fill(E.S.scene.camera, 0, 59, false, 1, mx);
  std::vector<double> sum(60, 0), top(60, 0);
  std::vector<int32_t> n(60, 0);
  int32_t compared = 0;
  for (int32_t t : E.trackers) {
    ChannelCurve mine, serial;
    tc.Fill(t, 0, 59, mine);
    // The tree's serial form: the angle by acos between the tracked direction and the camera-space one.
    ComputeTrkErrors(doc, t, 0, 59, serial);
    for (int32_t f = 0; f < 60; ++f) {
      ASSERT_EQ(mine.codes[f], serial.codes[f]) << t << " " << f;
      if (!mine.codes[f]) continue;
      EXPECT_NEAR(mine.values[f], serial.values[f], 1e-3 * std::max(1.0f, serial.values[f])) << t << " " << f;
      // The per-frame curves use the sine of the angle.
      const double e = std::sin(serial.values[f] * 2 * std::numbers::pi / width) * width / (2 * std::numbers::pi);
      sum[static_cast<size_t>(f)] += e * e, top[static_cast<size_t>(f)] = std::max(top[static_cast<size_t>(f)], e);
      ++n[static_cast<size_t>(f)], ++compared;
    }
  }
  EXPECT_GT(compared, 100);
  for (int32_t f = 0; f < 60; ++f) {
    if (!n[static_cast<size_t>(f)]) continue;
    EXPECT_NEAR(rms.values[f], std::sqrt(sum[static_cast<size_t>(f)] / n[static_cast<size_t>(f)]),
                1e-3 * std::max(1.0, top[static_cast<size_t>(f)]))
        << f;
    EXPECT_NEAR(mx.values[f], top[static_cast<size_t>(f)], 1e-3 * std::max(1.0, top[static_cast<size_t>(f)])) << f;
  }
}
