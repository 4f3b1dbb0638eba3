// The pose of one frame from its solved trackers, beside OpenCV's SQPnP and
// P3P solvers on generated frames (keys from the reference projector).
#include "solver/resect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "solver/framepose_kit.h"
#include "solver/solverun.h"

#ifdef ZV_HAVE_OPENCV
#include <opencv2/calib3d.hpp>
#endif

namespace {

struct Frame {
  PoseScene s;
  double R[3][3];
  Vector C;
  double focal = 0.0;
};

// A camera of three frames; trackers count, planar when asked (plane 1 the
// ground z = -1.5 below the cameras, plane 2 facing them, y = 1.0);
// frame 1's pose saved as truth, then scrambled.
void BuildFrame(Frame& fr, uint32_t seed, int32_t count, int32_t planar, double noise = 0.0, double focal = 1.6) {
  PoseOpts opt;
  opt.trackers = count;
  opt.focal = focal;
  BuildPoseScene(fr.s, seed, opt);
  SolveRun& c = *fr.s.crank;
  CrankObj& o = fr.s.Cam();
  if (planar) {
    for (auto& t : o.trks) (planar == 1 ? t->trkPos.z : t->trkPos.y) = planar == 1 ? -1.5 : 1.0;
    posekit::Rekey(c, seed + 7, 0.0);
  }
  if (noise != 0.0) posekit::Rekey(c, seed + 9, noise);
  o.GetRot(1, fr.R);
  fr.C = o.Pos(1);
  fr.focal = o.cam->invTanHalfFov[1] * o.cam->fovScale;
  const double I[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  o.SetRot(1, I);
  o.SetPos(1, Vector(50, 50, 50));
}

double RotDiffDeg(const double A[3][3], const double B[3][3]) {
  double tr = 0.0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) tr += A[i][j] * B[i][j];
  return std::acos(std::clamp((tr - 1.0) / 2.0, -1.0, 1.0)) * 180.0 / M_PI;
}

#ifdef ZV_HAVE_OPENCV
// OpenCV camera: x right, y down, z forward; ours looks along -z with y up.
void ToCv(const double R[3][3], const Vector& C, cv::Mat& Rcv, cv::Mat& tcv) {
  Rcv = cv::Mat(3, 3, CV_64F);
  tcv = cv::Mat(3, 1, CV_64F);
  const double s[3] = {1, -1, -1};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) Rcv.at<double>(i, j) = s[i] * R[i][j];
    tcv.at<double>(i) = -(Rcv.at<double>(i, 0) * C.x + Rcv.at<double>(i, 1) * C.y + Rcv.at<double>(i, 2) * C.z);
  }
}
void CvInputs(Frame& fr, std::vector<cv::Point3d>& obj, std::vector<cv::Point2d>& img) {
  CrankObj& o = fr.s.Cam();
  const double a = o.cam->shotAspectRaw;
  for (auto& t : o.trks) {
    if (t->keys[1].w == 0.0f) continue;
    obj.emplace_back(t->trkPos.x, t->trkPos.y, t->trkPos.z);
    img.emplace_back(t->keys[1].u / fr.focal, t->keys[1].v / (fr.focal * a));
  }
}
#endif

}  // namespace

TEST(RefineSacred, MatchesSqpnpOnGeneratedFrames) {
  struct Case {
    int32_t count;
    int32_t planar;
  };
  const Case cases[] = {{4, 0}, {5, 1}, {5, 2}, {6, 0}, {12, 1}, {30, 0}, {80, 2}, {200, 0}, {200, 1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.count << " plane " << k.planar);
    Frame fr;
    BuildFrame(fr, 100 + k.count, k.count, k.planar);
    SolveRun& c = *fr.s.crank;
    CrankObj& o = fr.s.Cam();
    ASSERT_TRUE(RefineSacred(c.crank, 0, 1, false));
    double R[3][3];
    o.GetRot(1, R);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(R[i][j], fr.R[i][j], 1e-6);
    EXPECT_LT((o.Pos(1) - fr.C).Length(), 1e-6);
    EXPECT_NEAR(o.cam->invTanHalfFov[1] * o.cam->fovScale, fr.focal, 1e-12);  // untouched
#ifdef ZV_HAVE_OPENCV
    std::vector<cv::Point3d> obj;
    std::vector<cv::Point2d> img;
    CvInputs(fr, obj, img);
    cv::Mat rvec, tvec, Rref;
    ASSERT_TRUE(cv::solvePnP(obj, img, cv::Mat::eye(3, 3, CV_64F), cv::Mat(), rvec, tvec, false, cv::SOLVEPNP_SQPNP));
    cv::Rodrigues(rvec, Rref);
    cv::Mat Rcv, tcv;
    ToCv(R, o.Pos(1), Rcv, tcv);
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(Rcv.at<double>(i, j), Rref.at<double>(i, j), 1e-6);
      EXPECT_NEAR(tcv.at<double>(i), tvec.at<double>(i), 1e-6);
    }
#endif
  }
}

TEST(RefineSacred, ThreePointsGiveOneOfTheP3PSolutions) {
  Frame fr;
  BuildFrame(fr, 33, 3, 0);
  SolveRun& c = *fr.s.crank;
  CrankObj& o = fr.s.Cam();
  ASSERT_TRUE(RefineSacred(c.crank, 0, 1, false));
  double R[3][3];
  o.GetRot(1, R);
#ifdef ZV_HAVE_OPENCV
  std::vector<cv::Point3d> obj;
  std::vector<cv::Point2d> img;
  CvInputs(fr, obj, img);
  std::vector<cv::Mat> rvecs, tvecs;
  const int n = cv::solveP3P(obj, img, cv::Mat::eye(3, 3, CV_64F), cv::Mat(), rvecs, tvecs, cv::SOLVEPNP_P3P);
  ASSERT_GT(n, 0);
  cv::Mat Rcv, tcv;
  ToCv(R, o.Pos(1), Rcv, tcv);
  double bestDiff = 1e30;
  for (int s = 0; s < n; ++s) {
    cv::Mat Rs;
    cv::Rodrigues(rvecs[s], Rs);
    double d = cv::norm(Rs - Rcv) + cv::norm(tvecs[s] - tcv);
    bestDiff = std::min(bestDiff, d);
  }
  EXPECT_LT(bestDiff, 1e-6);
#else
  (void)R;
#endif
}

TEST(RefineSacred, FreeFieldOfViewRecovered) {
  for (int32_t count : {6, 20, 100}) {
    SCOPED_TRACE(count);
    Frame fr;
    BuildFrame(fr, 200 + count, count, 0);
    SolveRun& c = *fr.s.crank;
    CrankObj& o = fr.s.Cam();
    // A wrong focal to start with: the free search must not read it.
    o.cam->invTanHalfFov[1] = 3.0 / o.cam->fovScale;
    ASSERT_TRUE(RefineSacred(c.crank, 0, 1, true));
    const double fov = 2.0 * std::atan(1.0 / (o.cam->invTanHalfFov[1] * o.cam->fovScale)) * 180.0 / M_PI;
    const double truth = 2.0 * std::atan(1.0 / fr.focal) * 180.0 / M_PI;
    EXPECT_NEAR(fov, truth, 0.1);
    double R[3][3];
    o.GetRot(1, R);
    EXPECT_LT(RotDiffDeg(R, fr.R), 0.01);
  }
}

TEST(RefineSacred, NoisyKeysStayNearTheTruth) {
  Frame fr;
  BuildFrame(fr, 77, 60, 0, 0.25 * 2.0 / 1920.0);
  ASSERT_TRUE(RefineSacred(fr.s.crank->crank, 0, 1, false));
  double R[3][3];
  fr.s.Cam().GetRot(1, R);
  EXPECT_LT(RotDiffDeg(R, fr.R), 0.05);
  EXPECT_LT((fr.s.Cam().Pos(1) - fr.C).Length(), 0.01);
}

TEST(SacredSolver, EdgeCases) {
  // Two points: refused.
  {
    Frame fr;
    BuildFrame(fr, 5, 2, 0);
    EXPECT_FALSE(RefineSacred(fr.s.crank->crank, 0, 1, false));
  }
  // Collinear image positions of the references: refused.
  {
    SacredSolver s(nullptr, false);
    s.fovCand = {1.5};
    s.fovEdge = {0};
    for (int i = 0; i < 5; ++i) {
      s.pts2.emplace_back(0.1 * i, 0.05 * i);
      s.pts3.emplace_back(i, 0.5 * i, 3.0 + i * i);
      s.weights.push_back(1.0);
    }
    EXPECT_FALSE(s.Solve());
  }
  // The spiral: 94 positions at radius 6, each with its opposite.
  {
    SacredSolver s(nullptr, false);
    s.MakeStarts();
    ASSERT_EQ(s.starts.size(), 188u);
    for (size_t i = 0; i < s.starts.size(); i += 2) {
      const double* p = s.starts[i].pos;
      EXPECT_NEAR(std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]), 6.0, 1e-12);
      EXPECT_GE(p[2], 0.0);
      EXPECT_EQ(s.starts[i + 1].pos[0], -p[0]);
    }
  }
  // Duplicates merge their hits.
  {
    std::vector<SacredPose> list;
    SacredPose p;
    p.hits = 1;
    p.focal = 1.5;
    p.pos[0] = 2.0;
    EXPECT_FALSE(SacredSolver::AddPose(list, p));
    p.pos[0] += 5e-8;
    p.focal += 0.0005;
    EXPECT_TRUE(SacredSolver::AddPose(list, p));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].hits, 2);
    p.pos[0] += 1e-6;
    EXPECT_FALSE(SacredSolver::AddPose(list, p));
  }
  // An end-candidate best is refused; the next run's best is taken.
  {
    SacredSolver s(nullptr, true);
    SacredPose a, b, d;
    a.start = 0, a.fom = 1e-9, a.fovEdge = 1, a.focal = 5.0;
    b.start = 0, b.fom = 1e-3, b.fovEdge = 0, b.focal = 2.0;
    d.start = 1, d.fom = 2e-3, d.fovEdge = 0, d.focal = 2.0;
    s.poses = {d, b, a};
    const int32_t k = s.PickBest();
    ASSERT_GE(k, 0);
    EXPECT_EQ(s.poses[k].start, 1);
    s.poses = {a};
    EXPECT_EQ(s.PickBest(), -1);
  }
}

TEST(RefineSacred, SameResultWithWorkers) {
  Frame fr;
  BuildFrame(fr, 321, 40, 0, 0.25 * 2.0 / 1920.0);
  SolveRun& c = *fr.s.crank;
  ASSERT_TRUE(RefineSacred(c.crank, 0, 1, true));
  double R0[3][3];
  fr.s.Cam().GetRot(1, R0);
  const Vector C0 = fr.s.Cam().Pos(1);
  const double f0 = fr.s.Cam().cam->invTanHalfFov[1];
  ParallelTaskPool pool(6);
  c.crank.UsePool(&pool);
  fr.s.Cam().SetPos(1, Vector(9, 9, 9));
  ASSERT_TRUE(RefineSacred(c.crank, 0, 1, true));
  double R1[3][3];
  fr.s.Cam().GetRot(1, R1);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(R0[i][j], R1[i][j]);
  EXPECT_EQ(C0.x, fr.s.Cam().Pos(1).x);
  EXPECT_EQ(f0, fr.s.Cam().cam->invTanHalfFov[1]);
  c.crank.UsePool(nullptr);
}

TEST(RefineSacred, CountsPlanesAndFieldsOfViewBesideSqpnp) {
  // Counts from 3 to 200, planar and not, fields of view 20 to 80 degrees:
  // the fixed-focal pose beside SQPnP polished on the reprojection error
  // (unit weights: the float keys carry a little rounding, and both then
  // minimise the same sum); the free field of view beside the truth.
  const int32_t counts[] = {3, 4, 6, 9, 25, 60, 200};
  const double fovs[] = {20, 35, 50, 64, 80};
  double worstPose = 0.0, worstFov = 0.0;
  int32_t runs = 0, freeRuns = 0, threeRefused = 0;
  std::vector<std::string> refused;
  for (int32_t count : counts)
    for (int32_t planar : {0, 1, 2})
      for (double fovDeg : fovs) {
        std::ostringstream what;
        what << count << " points, plane " << planar << ", fov " << fovDeg;
        SCOPED_TRACE(what.str());
        const double focal = 1.0 / std::tan(fovDeg * M_PI / 360.0);
        Frame fr;
        BuildFrame(fr, 500 + static_cast<uint32_t>(count * 7 + planar * 3 + fovDeg), count, planar, 0.0, focal);
        SolveRun& c = *fr.s.crank;
        CrankObj& o = fr.s.Cam();
        int32_t seen = 0;
        for (auto& t : o.trks)
          if (t->keys[1].w != 0.0f) t->keys[1].w = 1.0f, ++seen;
        if (seen < 3 || (count > 3 && seen < 4)) continue;  // a narrow view of a small set
        ++runs;
        if (!RefineSacred(c.crank, 0, 1, false)) {
          // Three points nearly on one line may leave the Newton steps
          // no basin from the spiral; any more must be solved.
          if (seen == 3) ++threeRefused;
          else refused.push_back(what.str());
          continue;
        }
        double R[3][3];
        o.GetRot(1, R);
#ifdef ZV_HAVE_OPENCV
        if (seen == 3) {
          // Three points: a solution of the three-point problem, which
          // reprojects them exactly (which of its solutions is not fixed).
          std::vector<cv::Point3d> obj;
          std::vector<cv::Point2d> img, back;
          CvInputs(fr, obj, img);
          cv::Mat Rcv, tcv, rv;
          ToCv(R, o.Pos(1), Rcv, tcv);
          cv::Rodrigues(Rcv, rv);
          cv::projectPoints(obj, rv, tcv, cv::Mat::eye(3, 3, CV_64F), cv::Mat(), back);
          for (size_t q = 0; q < img.size(); ++q) EXPECT_LT(cv::norm(back[q] - img[q]), 1e-6);
        }
        if (seen >= 4) {
          std::vector<cv::Point3d> obj;
          std::vector<cv::Point2d> img;
          CvInputs(fr, obj, img);
          cv::Mat rvec, tvec, Rref;
          const cv::Mat K = cv::Mat::eye(3, 3, CV_64F);
          ASSERT_TRUE(cv::solvePnP(obj, img, K, cv::Mat(), rvec, tvec, false, cv::SOLVEPNP_SQPNP));
          cv::solvePnPRefineLM(obj, img, K, cv::Mat(), rvec, tvec,
                               cv::TermCriteria(cv::TermCriteria::EPS + cv::TermCriteria::COUNT, 100, 1e-14));
          cv::Rodrigues(rvec, Rref);
          cv::Mat Rcv, tcv;
          ToCv(R, o.Pos(1), Rcv, tcv);
          for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
              EXPECT_NEAR(Rcv.at<double>(i, j), Rref.at<double>(i, j), 1e-6);
              worstPose = std::max(worstPose, std::fabs(Rcv.at<double>(i, j) - Rref.at<double>(i, j)));
            }
            EXPECT_NEAR(tcv.at<double>(i), tvec.at<double>(i), 1e-6);
            worstPose = std::max(worstPose, std::fabs(tcv.at<double>(i) - tvec.at<double>(i)));
          }
        }
#endif
        if (seen >= 4) EXPECT_LT((o.Pos(1) - fr.C).Length(), 1e-5);
        // The free field of view, from a scrambled pose and a wrong focal.
        // A plane square to the view cannot tell its distance from the focal.
        if (planar == 2 || seen < 5) continue;
        const double I[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        o.SetRot(1, I);
        o.SetPos(1, Vector(50, 50, 50));
        o.cam->invTanHalfFov[1] = 3.0 / o.cam->fovScale;
        ++freeRuns;
        if (!RefineSacred(c.crank, 0, 1, true)) {
          refused.push_back(what.str() + " (free)");
          continue;
        }
        const double fov = 2.0 * std::atan(1.0 / (o.cam->invTanHalfFov[1] * o.cam->fovScale)) * 180.0 / M_PI;
        EXPECT_NEAR(fov, fovDeg, 0.1);
        worstFov = std::max(worstFov, std::fabs(fov - fovDeg));
        o.GetRot(1, R);
        EXPECT_LT(RotDiffDeg(R, fr.R), 0.01);
      }
  std::printf("%d frames (%d free, %d three-point refused): worst pose element beside SQPnP %.3g, worst free "
              "field of view %.3g deg\n",
              runs, freeRuns, threeRefused, worstPose, worstFov);
  for (auto& r : refused) std::printf("refused: %s\n", r.c_str());
  EXPECT_TRUE(refused.empty());
  EXPECT_LE(threeRefused, 2);
  EXPECT_GE(runs, 90);
}

TEST(RefineSacred, SameResultForAnyWorkerCount) {
  Frame fr;
  BuildFrame(fr, 654, 50, 1, 0.25 * 2.0 / 1920.0);
  SolveRun& c = *fr.s.crank;
  CrankObj& o = fr.s.Cam();
  const double f0 = o.cam->invTanHalfFov[1];
  double Rref[3][3] = {};
  Vector Cref;
  double fref = 0.0;
  bool first = true;
  for (int workers : {0, 1, 2, 3, 7, 16}) {
    SCOPED_TRACE(workers);
    std::unique_ptr<ParallelTaskPool> pool;
    if (workers) pool = std::make_unique<ParallelTaskPool>(workers);
    c.crank.UsePool(pool.get());
    const double I[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    o.SetRot(1, I);
    o.SetPos(1, Vector(9, 9, 9));
    o.cam->invTanHalfFov[1] = f0;
    ASSERT_TRUE(RefineSacred(c.crank, 0, 1, true));
    double R[3][3];
    o.GetRot(1, R);
    if (first) {
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) Rref[i][j] = R[i][j];
      Cref = o.Pos(1), fref = o.cam->invTanHalfFov[1];
      first = false;
      continue;
    }
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_EQ(R[i][j], Rref[i][j]);
    EXPECT_EQ(o.Pos(1).x, Cref.x);
    EXPECT_EQ(o.Pos(1).y, Cref.y);
    EXPECT_EQ(o.Pos(1).z, Cref.z);
    EXPECT_EQ(o.cam->invTanHalfFov[1], fref);
  }
  c.crank.UsePool(nullptr);
}

TEST(SacredSolver, FinalPolishDoneAheadIsTheCallersOwn) {
  // A free field of view on 2 and 16 workers, where a worker polishes the
  // best solution so far ahead of the caller: the pose, field of view, error,
  // hits and solution count equal the one-worker solve's (the caller's own
  // final polish) bit for bit, and the polish done ahead is the one taken.
  struct Case {
    int32_t count, planar;
    double noise;
  };
  const double px = 0.25 * 2.0 / 1920.0;
  const Case cases[] = {{6, 0, 0.0}, {30, 1, px}, {60, 0, px}, {120, 2, px}};
  ParallelTaskPool one(1), two(2), many(16);
  int32_t runs = 0, ahead = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.count << " plane " << k.planar);
    Frame fr;
    BuildFrame(fr, 900 + k.count, k.count, k.planar, k.noise);
    SacredSolver ref(&fr.s.crank->crank, true);
    ref.pool = &one;
    ref.Gather(0, 1);
    ASSERT_TRUE(ref.Solve());
    EXPECT_FALSE(ref.finalAhead);
    for (ParallelTaskPool* pool : {&two, &many})
      for (int rep = 0; rep < 3; ++rep) {
        SCOPED_TRACE(pool->Workers());
        SacredSolver s(&fr.s.crank->crank, true);
        s.pool = pool;
        s.Gather(0, 1);
        ASSERT_TRUE(s.Solve());
        for (int i = 0; i < 3; ++i) EXPECT_EQ(s.best.pos[i], ref.best.pos[i]);
        for (int i = 0; i < 9; ++i) EXPECT_EQ(s.best.rot[i], ref.best.rot[i]);
        EXPECT_EQ(s.best.focal, ref.best.focal);
        EXPECT_EQ(s.best.fom, ref.best.fom);
        EXPECT_EQ(s.best.hits, ref.best.hits);
        EXPECT_EQ(s.best.start, ref.best.start);
        EXPECT_EQ(s.poses.size(), ref.poses.size());
        ++runs, ahead += s.finalAhead ? 1 : 0;
      }
  }
  // A later start that changes the choice after the last look sends the
  // polish back to the caller; that is rare.
  EXPECT_GT(ahead, runs / 2);
}

TEST(SacredMerge, StartByStartMatchesOneListInStartOrder) {
  // Five starts' solutions merged start after start beside the plain
  // one-list merge in start order: same entries, order and hits, both with
  // candidates far apart and with two inside the tolerance (which then merge
  // with each other); start 3 repeats start 0, start 4 partly.
  for (const std::vector<double>& cands : {std::vector<double>{1.5, 2.0, 2.5}, std::vector<double>{1.5, 1.5004, 2.0}}) {
    SCOPED_TRACE(cands[1]);
    SacredMerge m;
    m.Reset(cands, 15);
    std::vector<SacredPose> plain, all;
    const double xs[5][3] = {{1, 2, 3}, {1, 4, 3}, {4, 1, 5}, {1, 2, 3}, {4, 2, 5}};
    for (int32_t i = 0; i < 5; ++i) {
      std::vector<SacredPose> list;
      for (int32_t k = 0; k < 3; ++k) {
        SacredPose p;
        p.start = i, p.cand = k, p.focal = cands[k], p.hits = 1 + k;
        p.pos[0] = xs[i][k];
        list.push_back(p);
        all.push_back(p);
        SacredSolver::AddPose(plain, p);
      }
      m.Add(list.data(), 3, 3 * i);
    }
    ASSERT_EQ(m.count, static_cast<int32_t>(plain.size()));
    for (size_t k = 0; k < plain.size(); ++k) {
      const SacredPose& p = all[m.slot[k]];
      EXPECT_EQ(p.start, plain[k].start);
      EXPECT_EQ(p.cand, plain[k].cand);
      EXPECT_EQ(m.hits[k], plain[k].hits);
    }
  }
}

TEST(RefineSacred, StopEndsTheRunAndLeavesThePose) {
  // The stop word raised before the call, or from another thread while the
  // workers run: the call ends (no worker waits for a start that was
  // skipped), and a refused call leaves the pose and field of view as they
  // were.
  Frame fr;
  BuildFrame(fr, 77, 60, 0, 0.25 * 2.0 / 1920.0);
  SolveRun& c = *fr.s.crank;
  CrankObj& o = fr.s.Cam();
  std::atomic<int32_t> stop{0};
  c.crank.stop = &stop;
  const double f0 = o.cam->invTanHalfFov[1];
  const double I[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int workers : {0, 1, 4, 16})
    for (int during : {0, 1}) {
      SCOPED_TRACE(testing::Message() << workers << " workers, stop " << (during ? "during" : "before"));
      std::unique_ptr<ParallelTaskPool> pool;
      if (workers) pool = std::make_unique<ParallelTaskPool>(workers);
      c.crank.UsePool(pool.get());
      o.SetRot(1, I);
      o.SetPos(1, Vector(9, 9, 9));
      o.cam->invTanHalfFov[1] = f0;
      stop.store(during ? 0 : 1);
      std::thread raiser;
      if (during)
        raiser = std::thread([&stop] {
          std::this_thread::sleep_for(std::chrono::microseconds(300));
          stop.store(1);
        });
      const bool ok = RefineSacred(c.crank, 0, 1, true);
      if (raiser.joinable()) raiser.join();
      if (!during) EXPECT_FALSE(ok);
      if (!ok) {
        double R[3][3];
        o.GetRot(1, R);
        for (int i = 0; i < 3; ++i)
          for (int j = 0; j < 3; ++j) EXPECT_EQ(R[i][j], I[i][j]);
        EXPECT_EQ(o.Pos(1).x, 9.0);
        EXPECT_EQ(o.Pos(1).z, 9.0);
        EXPECT_EQ(o.cam->invTanHalfFov[1], f0);
      }
    }
  c.crank.UsePool(nullptr);
  c.crank.stop = nullptr;
}
