// Automatic estimation on generated frame pairs, beside OpenCV's essential
// matrix and pose recovery given the true focal; the search grids,
// directions, un-seeding rule, frame exchange and seed span.
#include "solver/autoseed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "solver/seed_kit.h"
#include "solver/solverun.h"

#ifdef ZV_HAVE_OPENCV
#include <opencv2/calib3d.hpp>
#endif

namespace {

constexpr double kDeg = M_PI / 180.0;

Vector HintDirection(double hDeg, double eDeg, bool exchange) {
  const double h = hDeg * kDeg, e = eDeg * kDeg;
  return exchange ? Vector(std::cos(h) * std::cos(e), std::sin(e), std::sin(h) * std::cos(e))
                  : Vector(std::cos(h) * std::cos(e), std::sin(h) * std::cos(e), std::sin(e));
}

double AngleDeg(const Vector& a, const Vector& b) {
  return std::acos(std::clamp(Dot(a, b) / (a.Length() * b.Length()), -1.0, 1.0)) / kDeg;
}

double RotAngleDeg(const double A[3][3], const double B[3][3]) {
  double tr = 0.0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) tr += A[i][j] * B[i][j];
  return std::acos(std::clamp((tr - 1.0) / 2.0, -1.0, 1.0)) / kDeg;
}

// The estimator of a generated pair, as AutoEstimate fills it for an
// unknown field of view (undistortion at focal 1 is the identity here).
void FillEstimator(AutoEstimator& e, SeedShot& s, int32_t hint, int32_t fa, int32_t fb) {
  CrankObj& o = s.Cam();
  e.crank = &s.crank->crank;
  e.frameA = fa, e.frameB = fb;
  AutoHeadingGrid(hint, false, false, e.headingRange);
  AutoElevationGrid(false, false, e.elevationRange);
  e.exchangeAxes = hint == 3 || hint == 4 ? 0 : 1;
  e.fovList = kAutoFovNormal;
  e.nfov = 8;
  e.aspect = o.cam->shotAspectRaw, e.invAspect = 1.0 / e.aspect;
  e.wldSize = o.wldSize;
  for (size_t j = 0; j < o.trks.size(); ++j) {
    const CrankTrk& t = *o.trks[j];
    if (t.keys[fa].w == 0.0f || t.keys[fb].w == 0.0f) continue;
    e.ptsA.emplace_back(t.keys[fa].u, t.keys[fa].v);
    e.ptsB.emplace_back(t.keys[fb].u, t.keys[fb].v);
    e.far.push_back(0);
    e.trkIndex.push_back(static_cast<int32_t>(j));
  }
  e.points.resize(e.ptsA.size());
}

// Ours: camera B's rotation in the column form of the truth.
void OursRb(const AutoConfig& c, double Rb[3][3]) {
  Transform t;
  t.RotFromAnglesZXY(Vector(c.rot[0], c.rot[1], c.rot[2]));
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) Rb[j][i] = t.m[i][j];
}

#ifdef ZV_HAVE_OPENCV
// OpenCV's five-point estimate of the pair given the true focal: camera B's
// rotation (column form, our axes) and centre in camera A's frame.
void CvRelativePose(const AutoEstimator& e, const PairTruth& t, double Rref[3][3], Vector& Tref) {
  // OpenCV's camera: y down, z forward; square pixels of a 1920-wide image.
  const double W = 1920.0, H = W / t.aspect, fpx = t.focal * W / 2;
  std::vector<cv::Point2d> p1, p2;
  for (size_t i = 0; i < e.ptsA.size(); ++i) {
    p1.emplace_back((e.ptsA[i].x + 1) * W / 2, (e.ptsA[i].y + 1) * H / 2);
    p2.emplace_back((e.ptsB[i].x + 1) * W / 2, (e.ptsB[i].y + 1) * H / 2);
  }
  const cv::Mat K = (cv::Mat_<double>(3, 3) << fpx, 0, W / 2, 0, fpx, H / 2, 0, 0, 1);
  cv::Mat mask;
  const cv::Mat E = cv::findEssentialMat(p1, p2, K, cv::USAC_ACCURATE, 0.999, 1.0, mask);
  cv::Mat Rcv, tcv;
  cv::recoverPose(E, p1, p2, K, Rcv, tcv, mask);
  const double S[3] = {1, -1, -1};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) Rref[i][j] = S[i] * Rcv.at<double>(i, j) * S[j];
  double c[3];
  for (int j = 0; j < 3; ++j) {
    c[j] = 0.0;
    for (int i = 0; i < 3; ++i) c[j] -= Rcv.at<double>(i, j) * tcv.at<double>(i);
  }
  Tref = Vector(c[0], -c[1], -c[2]);
}
#endif

}  // namespace

TEST(AutoEstimator, GeneratedPairsBesideOpenCV) {
  struct Case {
    int32_t hint;
    double h, e;  // true direction in the hint's own axes
    double fov;
  };
  // Every hint, directions off the grid, fields of view among the candidates.
  const Case cases[] = {{0, 107, 11, 40}, {1, 187, -5, 20}, {2, 8, 6, 60},   {3, 97, 4, 30},
                        {4, 263, -7, 80}, {5, 262, 5, 50},  {6, 80, -6, 40}, {0, 300, 25, 80}};
  ParallelTaskPool pool(8);
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "hint " << k.hint << " fov " << k.fov);
    PairTruth t;
    t.focal = 1.0 / std::tan(k.fov * kDeg / 2);
    t.T = HintDirection(k.h, k.e, !(k.hint == 3 || k.hint == 4));
    seedkit::RotXYZ(3 * kDeg, -4 * kDeg, 2 * kDeg, t.Rb);
    seedkit::MakePoints(t, 150, 11 + k.hint);
    SeedShot s;
    BuildPairShot(s, t, 2, 0, 1, 0.25, 5 + k.hint);
    AutoEstimator e;
    FillEstimator(e, s, k.hint, 0, 1);
    e.pool = &pool;
    AutoConfig best;
    best.zoom = 1.0;
    const double fom = e.SearchConfigs(best);
    ASSERT_GE(fom, 0.0);
    EXPECT_LT(fom, 0.002);  // about the noise, in half image widths
    const Vector T = e.Direction(best);
    double Rb[3][3];
    OursRb(best, Rb);
    const double fov = 2.0 * std::atan(1.0 / best.focal) / kDeg;
    EXPECT_NEAR(fov, k.fov, 0.5);
    EXPECT_LT(AngleDeg(T, t.T), 1.0);
    const double ourRotErr = RotAngleDeg(Rb, t.Rb);
    EXPECT_LT(ourRotErr, 0.25);
#ifdef ZV_HAVE_OPENCV
    // OpenCV's camera: y down, z forward; square pixels of a 1920-wide image.
    const double W = 1920.0, H = W / t.aspect, fpx = t.focal * W / 2;
    std::vector<cv::Point2d> p1, p2;
    for (size_t i = 0; i < e.ptsA.size(); ++i) {
      p1.emplace_back((e.ptsA[i].x + 1) * W / 2, (e.ptsA[i].y + 1) * H / 2);
      p2.emplace_back((e.ptsB[i].x + 1) * W / 2, (e.ptsB[i].y + 1) * H / 2);
    }
    const cv::Mat K = (cv::Mat_<double>(3, 3) << fpx, 0, W / 2, 0, fpx, H / 2, 0, 0, 1);
    cv::Mat mask;
    const cv::Mat E = cv::findEssentialMat(p1, p2, K, cv::USAC_ACCURATE, 0.999, 1.0, mask);
    cv::Mat Rcv, tcv;
    cv::recoverPose(E, p1, p2, K, Rcv, tcv, mask);
    const double S[3] = {1, -1, -1};
    double Rref[3][3];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) Rref[i][j] = S[i] * Rcv.at<double>(i, j) * S[j];
    // Camera B's centre in A's frame: -R^T t, turned to our axes.
    Vector Tref;
    double c[3];
    for (int j = 0; j < 3; ++j) {
      c[j] = 0.0;
      for (int i = 0; i < 3; ++i) c[j] -= Rcv.at<double>(i, j) * tcv.at<double>(i);
    }
    Tref = Vector(c[0], -c[1], -c[2]);
    // Below 40 degrees the five-point estimate itself strays from the truth
    // (travel across a narrow view against a turn); ours must then be closer.
    if (k.fov >= 40) {
      EXPECT_LT(AngleDeg(T, Tref), 1.0);
      EXPECT_LT(RotAngleDeg(Rb, Rref), 0.2);
    } else {
      EXPECT_LE(ourRotErr, RotAngleDeg(Rref, t.Rb));
      EXPECT_LE(AngleDeg(T, t.T), AngleDeg(Tref, t.T) + 0.1);
    }
    std::printf("hint %d fov %g: direction %.3f deg (OpenCV %.3f), rotation %.3f deg (OpenCV %.3f), fov %.3f\n",
                k.hint, k.fov, AngleDeg(T, t.T), AngleDeg(Tref, t.T), ourRotErr, RotAngleDeg(Rref, t.Rb), fov);
#endif
  }
}

TEST(AutoEstimator, GridsDirectionsAndCounts) {
  // Directions of travel of the hints.
  AutoEstimator e;
  AutoConfig c;
  e.exchangeAxes = 0;
  c.heading = 90 * kDeg, c.elevation = 0;
  EXPECT_LT((e.Direction(c) - Vector(0, 1, 0)).Length(), 1e-15);
  e.exchangeAxes = 1;
  c.heading = 0;
  EXPECT_LT((e.Direction(c) - Vector(1, 0, 0)).Length(), 1e-15);
  c.heading = 270 * kDeg;
  EXPECT_LT((e.Direction(c) - Vector(0, 0, -1)).Length(), 1e-15);
  // Grid sizes: headings x elevations x fields of view.
  struct G {
    int32_t hint;
    bool slow;
    int32_t fov;
    size_t count;
  };
  const G grids[] = {{0, false, 8, 18 * 7 * 8}, {0, true, 14, 24 * 9 * 14}, {1, false, 8, 7 * 7 * 8},
                     {2, true, 14, 9 * 9 * 14}, {5, false, 1, 7 * 7}};
  for (const G& g : grids) {
    AutoEstimator x;
    AutoHeadingGrid(g.hint, g.slow, false, x.headingRange);
    AutoElevationGrid(g.slow, false, x.elevationRange);
    x.fovList = g.slow ? kAutoFovSlow : kAutoFovNormal;
    x.nfov = g.fov;
    AutoConfig best;
    x.SearchConfigs(best);
    EXPECT_EQ(x.configs.size(), g.count) << g.hint << " " << g.slow;
  }
  double r[3];
  AutoHeadingGrid(4, false, true, r);
  EXPECT_EQ(r[0], 222);
  EXPECT_EQ(r[1], 318);
  EXPECT_EQ(r[2], 12);
  AutoElevationGrid(true, true, r);
  EXPECT_EQ(r[0], -60);
  EXPECT_EQ(r[1], 60);
  EXPECT_EQ(r[2], 10);
}

TEST(AdoptPointEstimates, UnseedsTheDoubtfulUpToTheLimit) {
  struct Case {
    int32_t n, candidates, unseeded;
  };
  // min(max(N - 12, 0), round(N / 2)).
  const Case cases[] = {{20, 15, 8}, {20, 5, 5}, {12, 10, 0}, {30, 30, 15}, {40, 3, 3}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.n << " " << k.candidates);
    PairTruth t;
    seedkit::RotXYZ(0, 0, 0, t.Rb);
    t.T = Vector(1, 0, 0);
    seedkit::MakePoints(t, k.n, 3);
    SeedShot s;
    BuildPairShot(s, t, 2, 0, 1, 0.0, 1);
    AutoEstimator e;
    e.wldSize = 10.0;
    const Vector T(1, 0, 0);
    for (int32_t i = 0; i < k.n; ++i) {
      e.trkIndex.push_back(i);
      // Candidates lie across the direction of travel, closer to it for later ones.
      e.points.push_back(i < k.candidates ? Vector(0.001 * i, 1.0, -2.0) : Vector(3.0, 0.5, -2.0));
    }
    AdoptPointEstimates(e, s.crank->crank, 0, 0, T);
    int32_t off = 0;
    for (auto& tp : s.Cam().trks) off += !tp->solvable;
    EXPECT_EQ(off, k.unseeded);
    // The highest scores (the most perpendicular) go first.
    if (k.unseeded > 0) {
      EXPECT_FALSE(s.Cam().trks[0]->solvable);
      EXPECT_EQ(s.Cam().trks[0]->bestFrame, -1);
    }
    EXPECT_TRUE(s.Cam().trks[static_cast<size_t>(k.n - 1)]->solvable || k.candidates == k.n);
  }
}

TEST(AutoEstimate, SeedsFromAutomaticFramesWithUnknownFov) {
  PairTruth t;
  t.focal = 1.0 / std::tan(40 * kDeg / 2);
  t.T = HintDirection(30, 10, true);
  seedkit::RotXYZ(-2 * kDeg, 5 * kDeg, 1 * kDeg, t.Rb);
  seedkit::MakePoints(t, 60, 9);
  SeedShot s;
  // 40 frames: starts every third frame, so frame 6 is tried.
  BuildPairShot(s, t, 40, 6, 25, 0.25, 2);
  s.phase.objs[0].startF = 0, s.phase.objs[0].endF = 30;
  ParallelTaskPool pool(8);
  s.crank->crank.UsePool(&pool);
  SolveRun& c = *s.crank;
  ASSERT_TRUE(AutoEstimate(c.crank, 0));
  CrankObj& o = s.Cam();
  const CrankLens& L = *o.cam;
  EXPECT_EQ(o.seedSpan, 20);
  EXPECT_EQ(s.phase.objs[0].startF, 6);
  EXPECT_EQ(s.phase.objs[0].endF, 25);
  const double fov = 2.0 * std::atan(1.0 / (L.invTanHalfFov[6] * L.fovScale)) / kDeg;
  EXPECT_NEAR(fov, 40.0, 0.5);
  EXPECT_TRUE(o.camValid[6]);
  EXPECT_TRUE(L.lensValid[6]);
  EXPECT_LT(o.Pos(6).Length(), 1e-12);
  int32_t seeded = 0;
  for (auto& tp : o.trks) seeded += tp->solvable;
  EXPECT_GE(seeded, 30);
  bool used = false;
  for (auto& l : c.crank.log) used = used || l == "Camera01: Using frames 6 and 25 for starters";
  EXPECT_TRUE(used);
  c.crank.UsePool(nullptr);
}

TEST(AutoEstimate, KnownFocalAtTheSecondFrameExchangesTheFrames) {
  PairTruth t;
  t.focal = 1.0 / std::tan(47 * kDeg / 2);
  t.T = HintDirection(-10, 5, true);
  seedkit::RotXYZ(1 * kDeg, -3 * kDeg, 2 * kDeg, t.Rb);
  seedkit::MakePoints(t, 50, 4);
  SeedShot s;
  // Frame 50 holds camera A's keys, frame 20 camera B's; the user's seed
  // frames are 20 and 50 (not automatic) and only 50 has a known focal.
  BuildPairShot(s, t, 60, 50, 20, 0.0, 3);
  s.phase.autoBeg = s.phase.autoEnd = 0;
  s.phase.objs[0].startF = 20, s.phase.objs[0].endF = 50;
  CrankLens& L = *s.Cam().cam;
  L.knownInvTan.assign(static_cast<size_t>(L.nframe), 0.0);
  L.knownWeight.assign(static_cast<size_t>(L.nframe), 0.0);
  L.knownInvTan[50] = t.focal;
  ASSERT_TRUE(AutoEstimate(s.crank->crank, 0));
  EXPECT_EQ(s.Cam().seedSpan, -31);
  EXPECT_NEAR(L.invTanHalfFov[50] * L.fovScale, t.focal, 1e-12);
  bool used = false;
  for (auto& l : s.crank->crank.log) used = used || l == "Camera01: Using frames 50 and 20 for starters";
  EXPECT_TRUE(used);
  // Nothing written back: the frames were given.
  EXPECT_EQ(s.phase.objs[0].startF, 20);
}

TEST(AutoEstimate, FailuresAndAStoppedSearch) {
  // No trackers.
  {
    SeedShot s;
    s.phase.shots[0].end = 9;
    s.phase.AddObject(-1, "Empty");
    s.crank = std::make_unique<SolveRun>(s.phase, s.phase, &s.stop);
    EXPECT_FALSE(AutoEstimate(s.crank->crank, 0));
    EXPECT_EQ(s.crank->crank.log.back(), "Empty: No trackers, please fix or set its solving mode to Disabled");
  }
  // A stopped search adopts nothing.
  {
    PairTruth t;
    t.T = Vector(1, 0, 0);
    seedkit::RotXYZ(0, 0.05, 0, t.Rb);
    seedkit::MakePoints(t, 30, 1);
    SeedShot s;
    BuildPairShot(s, t, 10, 0, 9, 0.0, 1);
    s.phase.autoBeg = s.phase.autoEnd = 0;
    s.phase.objs[0].startF = 0, s.phase.objs[0].endF = 9;
    s.stop = 2;
    EXPECT_FALSE(AutoEstimate(s.crank->crank, 0));
    EXPECT_EQ(s.crank->crank.log.back(), "Camera01: Aborted estimation");
    for (auto& tp : s.Cam().trks) EXPECT_FALSE(tp->solvable);
    EXPECT_FALSE(s.Cam().camValid[0]);
  }
}

TEST(AutoEstimator, SameWinnerForAnyWorkerCount) {
  PairTruth t;
  t.focal = 1.0 / std::tan(30 * kDeg / 2);
  t.T = HintDirection(160, 0, true);
  seedkit::RotXYZ(0, 4 * kDeg, 0, t.Rb);
  seedkit::MakePoints(t, 40, 8);
  SeedShot s;
  BuildPairShot(s, t, 2, 0, 1, 0.25, 8);
  AutoConfig ref;
  bool first = true;
  for (int workers : {0, 1, 3, 8, 16}) {
    SCOPED_TRACE(workers);
    std::unique_ptr<ParallelTaskPool> pool;
    if (workers) pool = std::make_unique<ParallelTaskPool>(workers);
    AutoEstimator e;
    FillEstimator(e, s, 1, 0, 1);
    e.pool = pool.get();
    AutoConfig best;
    ASSERT_GE(e.SearchConfigs(best), 0.0);
    if (first) {
      ref = best;
      first = false;
      continue;
    }
    EXPECT_EQ(best.fom, ref.fom);
    EXPECT_EQ(best.heading, ref.heading);
    EXPECT_EQ(best.elevation, ref.elevation);
    EXPECT_EQ(best.rot[0], ref.rot[0]);
    EXPECT_EQ(best.focal, ref.focal);
  }
}

TEST(AutoEstimator, EveryHintAcrossTheFieldOfViewRange) {
  struct Case {
    int32_t hint;
    double h, e;     // true direction in the hint's own axes, off the grid
    double fov;      // among the candidates: the search holds the focal of each
    double rx, ry, rz;  // camera B's turn, degrees
  };
  const Case cases[] = {
      {0, 47, -13, 20, 1, 2, -1},   {0, 233, 19, 60, -3, 5, 2},   {1, 171, 8, 30, 2, -3, 1},
      {1, 206, -17, 60, -1, 4, -2}, {2, 22, -9, 40, 3, 1, 2},     {2, -31, 14, 80, -2, -6, 1},
      {3, 79, 11, 50, 4, -1, -3},   {3, 118, -6, 20, -2, 2, 0.5}, {4, 251, 7, 60, 1, -5, 2},
      {4, 296, -12, 30, 2, 3, -1},  {5, 289, 3, 80, -4, 1, 1},    {5, 247, -8, 40, 1, -2, 3},
      {6, 103, 9, 80, 2, 2, -2},    {6, 61, -4, 50, -3, -3, 1},
  };
  ParallelTaskPool pool(8);
  double worstDir = 0, worstRot = 0, worstFov = 0, worstDirCv = 0, worstRotCv = 0;
  int32_t besidePeer = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "hint " << k.hint << " heading " << k.h << " fov " << k.fov);
    PairTruth t;
    t.focal = 1.0 / std::tan(k.fov * kDeg / 2);
    t.T = HintDirection(k.h, k.e, !(k.hint == 3 || k.hint == 4));
    seedkit::RotXYZ(k.rx * kDeg, k.ry * kDeg, k.rz * kDeg, t.Rb);
    seedkit::MakePoints(t, 120, 31 + static_cast<uint32_t>(k.h));
    SeedShot s;
    BuildPairShot(s, t, 2, 0, 1, 0.25, 7 + static_cast<uint32_t>(k.e + 100));
    AutoEstimator e;
    FillEstimator(e, s, k.hint, 0, 1);
    e.pool = &pool;
    AutoConfig best;
    best.zoom = 1.0;
    ASSERT_GE(e.SearchConfigs(best), 0.0);
    const Vector T = e.Direction(best);
    double Rb[3][3];
    OursRb(best, Rb);
    const double fov = 2.0 * std::atan(1.0 / best.focal) / kDeg;
    const double dirErr = AngleDeg(T, t.T), rotErr = RotAngleDeg(Rb, t.Rb);
    EXPECT_NEAR(fov, k.fov, 0.5);
    EXPECT_LT(dirErr, 1.0);
    EXPECT_LT(rotErr, 0.2);
    worstDir = std::max(worstDir, dirErr), worstRot = std::max(worstRot, rotErr);
    worstFov = std::max(worstFov, std::fabs(fov - k.fov));
#ifdef ZV_HAVE_OPENCV
    double Rref[3][3];
    Vector Tref;
    CvRelativePose(e, t, Rref, Tref);
    const double cvDir = AngleDeg(Tref, t.T), cvRot = RotAngleDeg(Rref, t.Rb);
    if (cvDir < 0.5 && cvRot < 0.1) {
      // Where the five-point estimate holds the truth, ours is beside it.
      ++besidePeer;
      EXPECT_LT(AngleDeg(T, Tref), 1.0);
      EXPECT_LT(RotAngleDeg(Rb, Rref), 0.2);
      worstDirCv = std::max(worstDirCv, AngleDeg(T, Tref));
      worstRotCv = std::max(worstRotCv, RotAngleDeg(Rb, Rref));
    } else {
      // Elsewhere (narrow views) the peer strays; ours must stay no farther.
      EXPECT_LE(rotErr, cvRot + 0.01);
      EXPECT_LE(dirErr, cvDir + 0.1);
    }
    std::printf("hint %d fov %g: direction %.3f deg (OpenCV %.3f), rotation %.3f deg (OpenCV %.3f), fov %.3f\n",
                k.hint, k.fov, dirErr, cvDir, rotErr, cvRot, fov);
#endif
  }
  std::printf("worst against the truth: direction %.3f, rotation %.3f, fov %.3f deg; beside OpenCV (%d of %zu "
              "cases): direction %.3f, rotation %.3f deg\n",
              worstDir, worstRot, worstFov, besidePeer, sizeof(cases) / sizeof(cases[0]), worstDirCv, worstRotCv);
}

TEST(AutoEstimate, FieldsOfViewBetweenTheCandidatesSettleInTheBundle) {
  // The search holds each candidate's focal, so a field of view between the
  // candidates is seeded at a neighbour; the growth's bundle then frees it:
  // exact keys settle on the truth. With 0.25 px of noise two views hold the
  // focal only loosely (one standard deviation 0.2-0.6 deg from the normal
  // equations), so the noisy result is held to the least-squares optimum of
  // the same keys: scipy's least_squares (trf, jac scaling) over the focal,
  // camera B's pose and every point, residuals in half image widths, from the
  // truth and from the truth + 4 deg (the two starts agree within 0.03 deg).
  struct Case {
    int32_t hint;
    double h, e, fov;
    double peerFov;  // the optimum of the noisy keys
  };
  const Case cases[] = {{0, 200, 10, 25, 25.147},
                        {2, 15, -8, 35, 35.769},
                        {1, 190, 5, 47, 48.112},
                        {6, 100, 4, 55, 54.568},
                        {0, 320, -12, 70, 70.217}};
  ParallelTaskPool pool(8);
  for (const Case& k : cases)
  for (double sigma : {0.0, 0.25}) {
    SCOPED_TRACE(testing::Message() << "hint " << k.hint << " fov " << k.fov << " noise " << sigma);
    PairTruth t;
    t.focal = 1.0 / std::tan(k.fov * kDeg / 2);
    t.T = HintDirection(k.h, k.e, !(k.hint == 3 || k.hint == 4));
    seedkit::RotXYZ(2 * kDeg, -3 * kDeg, 1 * kDeg, t.Rb);
    seedkit::MakePoints(t, 120, 40 + static_cast<uint32_t>(k.fov));
    SeedShot s;
    BuildPairShot(s, t, 2, 0, 1, sigma, 9);
    s.phase.autoMode = k.hint;
    SolveRun& c = *s.crank;
    c.crank.UsePool(&pool);
    CrankObj& o = s.Cam();
    o.mode = SOLVE_AUTO;
    // The seed alone: the nearest candidates.
    AutoEstimator e;
    FillEstimator(e, s, k.hint, 0, 1);
    e.pool = &pool;
    AutoConfig seed;
    seed.zoom = 1.0;
    ASSERT_GE(e.SearchConfigs(seed), 0.0);
    const double seedFov = 2.0 * std::atan(1.0 / seed.focal) / kDeg;
    ASSERT_TRUE(c.CreateInitialSolution());
    const CrankLens& L = *o.cam;
    const double fov = 2.0 * std::atan(1.0 / (L.invTanHalfFov[1] * L.fovScale)) / kDeg;
    // Camera B relative to camera A: q = Rrel (p - T) in A's frame.
    double R0[3][3], R1[3][3], Rrel[3][3];
    o.GetRot(0, R0);
    o.GetRot(1, R1);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        Rrel[i][j] = 0.0;
        for (int m = 0; m < 3; ++m) Rrel[i][j] += R1[i][m] * R0[j][m];
      }
    const Vector d = o.Pos(1) - o.Pos(0);
    const Vector T(R0[0][0] * d.x + R0[0][1] * d.y + R0[0][2] * d.z, R0[1][0] * d.x + R0[1][1] * d.y + R0[1][2] * d.z,
                   R0[2][0] * d.x + R0[2][1] * d.y + R0[2][2] * d.z);
    if (sigma == 0.0) {
      EXPECT_NEAR(fov, k.fov, 0.01);
      EXPECT_LT(AngleDeg(T, t.T), 0.01);
      EXPECT_LT(RotAngleDeg(Rrel, t.Rb), 0.01);
    } else {
      EXPECT_LT(std::fabs(fov - k.fov), 0.5 * std::fabs(seedFov - k.fov));
      EXPECT_NEAR(fov, k.peerFov, 0.05);
      EXPECT_LT(AngleDeg(T, t.T), 1.0);
      EXPECT_LT(RotAngleDeg(Rrel, t.Rb), 0.2);
    }
    std::printf("noise %g px, fov %g: seeded at %.1f, after the bundle %.3f (least squares %.3f); direction %.3f deg, "
                "rotation %.3f deg\n",
                sigma, k.fov, seedFov, fov, sigma == 0.0 ? k.fov : k.peerFov, AngleDeg(T, t.T), RotAngleDeg(Rrel, t.Rb));
    c.crank.UsePool(nullptr);
  }
}

TEST(AutoEstimator, EqualFiguresOfMeritKeepTheLowestConfiguration) {
  // Far trackers only: the direction of travel does not enter the error, so
  // every heading and elevation of a field of view scores the same; the
  // winner must be the first of the grid for any worker count.
  PairTruth t;
  t.focal = 1.0 / std::tan(50 * kDeg / 2);
  t.T = Vector(0, 0, 0);
  seedkit::RotXYZ(1 * kDeg, 3 * kDeg, -1 * kDeg, t.Rb);
  seedkit::MakePoints(t, 40, 21, 200.0, 400.0);
  SeedShot s;
  BuildPairShot(s, t, 2, 0, 1, 0.25, 4);
  for (int workers : {0, 1, 2, 5, 8, 16}) {
    SCOPED_TRACE(workers);
    std::unique_ptr<ParallelTaskPool> pool;
    if (workers) pool = std::make_unique<ParallelTaskPool>(workers);
    AutoEstimator e;
    FillEstimator(e, s, 0, 0, 1);
    for (auto& f : e.far) f = 1;
    e.pool = pool.get();
    AutoConfig best;
    best.zoom = 1.0;
    ASSERT_GE(e.SearchConfigs(best), 0.0);
    EXPECT_EQ(best.heading, e.headingRange[0] * kDeg);
    EXPECT_EQ(best.elevation, e.elevationRange[0] * kDeg);
    EXPECT_NEAR(2.0 * std::atan(1.0 / best.focal) / kDeg, 50.0, 1e-9);
  }
}
