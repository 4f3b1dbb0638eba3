// A generated 240-frame shot whose camera holds its position for 60 frames
// (90-149) between two dollies that ease into and out of it, with 0.25 px
// key noise: the hold preparation in Clone to Far clones every tracker
// crossing the run into a far one, the headless run solves the scene from
// nothing, and the solved path matches the truth after a similarity fit
// (Eigen's Umeyama).
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <Eigen/Geometry>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "support/phaseforms.h"
#include "phases/phleaf.h"
#include "phases/solveall.h"
#include "phases/testkit.h"
#include "scene/objaxs.h"
#include "solver/grow_kit.h"
#include "tracking/holdprep.h"

namespace {

using namespace phtest;

constexpr int32_t kFrames = 240, kHoldFrom = 90, kHoldLen = 60;
constexpr int32_t kEase = 40;   // frames the dollies take to slow into and out of the hold
constexpr double kSigmaPx = 0.25;

Eigen::Matrix3d Rot(const Transform& P) {
  Eigen::Matrix3d R;
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) R(a, b) = P.m[a][b];
  return R;
}

TEST(HoldSolve, CloneToFarThenSolveMatchesTheTruth) {
  InstallPhaseForms();
  ShotOpts opt;
  opt.frames = kFrames;
  opt.lensMode = FOV_FIXED;
  opt.hold = true;
  opt.holdFrom = kHoldFrom;
  opt.holdLen = kHoldLen;
  opt.holdEase = kEase;
  opt.sigmaPx = kSigmaPx;
  GrowShot s;
  BuildGrowShot(s, opt);
  KeysOnlyPhase(s);
  s.phase.objs[0].mode = SOLVE_AUTO;
  s.phase.objs[0].plain[6] = 0.0;
  TrkScene ts(kFrames);
  WriteMemScene(s.phase, ts);
  SceneDoc& doc = ts.doc;
  // The run ends where the moving starts again.
  ts.Fill([&] { SetObjAxisLockAt(doc, 0, kHoldFrom + kHoldLen, 0, AXL_HOLD); });
  for (int32_t f : {kHoldFrom - 1, kHoldFrom, kHoldFrom + kHoldLen - 1, kHoldFrom + kHoldLen})
    EXPECT_EQ((GetObjAxisLockAt(doc, 0, f) & AXL_HOLD) != 0, f >= kHoldFrom && f < kHoldFrom + kHoldLen) << f;

  // Clone to Far over every transition, all trackers, as Apply runs it.
  const int32_t before = ts.axs().TNTracker();
  ts.Fill([&] {
    doc.SetInt(HOLD_CLONE_FAR, A_SCENE, SCENE_HOLD_MODE);
    doc.SetInt(1, A_SCENE, SCENE_HOLD_ALL);
    doc.SetInt(1, A_SCENE, SCENE_HOLD_EVERY);
  });
  HoldToolState st;
  st.doc = &doc;
  LoadHoldSettings(st);
  doc.BeginUndo();
  ASSERT_EQ(HoldPrep(st, nullptr, 0, 0), 1);
  doc.AcceptUndo("Hold Region Prep.");
  const int32_t clones = ts.axs().TNTracker() - before;
  EXPECT_GT(clones, 0);
  for (int32_t t = before; t < before + clones; ++t) {
    Str name;
    doc.GetString(name, A_TRACKER, t, TRACKER_NAME);
    EXPECT_NE(std::string(name.Text()).find(" Far"), std::string::npos) << t;
    EXPECT_NE(doc.GetInt(A_TRACKER, t, TRACKER_WANTFAR), 0) << t;
  }

  SolveRunView view;
  const int32_t rc = RunSolveHeadless(doc, 0, &view);
  if (rc != 1)
    for (const std::string& l : view.list) std::printf("  %s\n", l.c_str());
  ASSERT_EQ(rc, 1);

  // The truth's poses in the same form as the solved ones.
  CrankObj& o = *s.crank->crank.obj[0];
  o.pathRot = s.truth.rot, o.pathPos = s.truth.pos;
  LeafPhase ph(doc);
  std::vector<int32_t> frames;
  std::vector<Transform> solved, truth;
  for (int32_t f = 0; f < kFrames; ++f) {
    Transform P;
    int32_t kt = 0;
    if (!ph.GetObjSolvedPose(0, f, P, kt)) continue;
    frames.push_back(f), solved.push_back(P), truth.push_back(o.GetFramePose(f));
  }
  ASSERT_EQ(static_cast<int32_t>(frames.size()), kFrames);
  // Fitted on the centres and the solved near trackers: the centres alone
  // lie near one line and leave the turn about it loose.
  const size_t n = frames.size();
  std::vector<Eigen::Vector3d> a, b;
  for (size_t i = 0; i < n; ++i) a.emplace_back(solved[i].m[3]), b.emplace_back(truth[i].m[3]);
  for (int32_t t = 0; t < before; ++t) {
    if (!ph.GetTrkIsSolved(t) || doc.GetInt(A_TRACKER, t, TRACKER_WANTFAR)) continue;
    Vector v;
    ph.GetTrkSolved(v, t);
    a.emplace_back(v.x, v.y, v.z), b.emplace_back(s.truth.trk[t].x, s.truth.trk[t].y, s.truth.trk[t].z);
  }
  Eigen::Matrix3Xd A(3, a.size()), B(3, b.size());
  for (size_t i = 0; i < a.size(); ++i) A.col(i) = a[i], B.col(i) = b[i];
  const Eigen::Matrix4d M = Eigen::umeyama(A, B, true);
  const Eigen::Matrix3d sR = M.topLeftCorner<3, 3>();
  const double scale = std::cbrt(sR.determinant());
  const Eigen::Matrix3d R = sR / scale;
  double length = 0.0;
  for (size_t i = 1; i < n; ++i) length += (B.col(i) - B.col(i - 1)).norm();
  // Poses map camera to world in row form: the world's turn R acts on the right.
  double worstCentre = 0.0, worstDeg = 0.0, rmsMoving = 0.0;
  int32_t moving = 0;
  Eigen::Vector3d heldMean = Eigen::Vector3d::Zero();
  std::vector<Eigen::Vector3d> held;
  for (size_t i = 0; i < n; ++i) {
    const Eigen::Vector3d c = sR * A.col(i) + M.topRightCorner<3, 1>();
    const double e = (c - B.col(i)).norm();
    worstCentre = std::max(worstCentre, e / length);
    const Eigen::Matrix3d D = Rot(solved[i]) * R.transpose() * Rot(truth[i]).transpose();
    worstDeg = std::max(worstDeg, Eigen::AngleAxisd(D).angle() * 180.0 / M_PI);
    if (frames[i] >= kHoldFrom && frames[i] < kHoldFrom + kHoldLen) {
      held.push_back(c), heldMean += c;
    } else {
      rmsMoving += e * e, ++moving;
    }
  }
  rmsMoving = std::sqrt(rmsMoving / moving);
  heldMean /= static_cast<double>(held.size());
  double heldSpread = 0.0;
  for (const Eigen::Vector3d& c : held) heldSpread = std::max(heldSpread, (c - heldMean).norm());
  std::printf("%d clones; path length %.3f: centres %.3g of it, rotations %.3g deg; held centres within %.3g of their "
              "mean, moving centres' rms error %.3g\n",
              clones, length, worstCentre, worstDeg, heldSpread, rmsMoving);
  EXPECT_LE(worstCentre, 0.005);
  EXPECT_LE(worstDeg, 0.1);
  // The held frames share one centre: their spread stays at the noise's
  // own effect on a solved centre.
  EXPECT_LE(heldSpread, rmsMoving);
  UninstallPhaseForms();
}

}  // namespace
