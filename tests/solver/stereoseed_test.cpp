// Two-camera seeding on a generated stereo pair: the relative angles from
// one instant with noisy keys, the grid sizes, the refusals and a stopped search.
#include "solver/stereoseed.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <string>

#include "bundle/stereorig.h"
#include "foundation/parallel.h"
#include "solver/solverun.h"

namespace {

using namespace stereorig;

bool Logged(const Crank& c, const std::string& text) {
  for (const std::string& l : c.log)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

double Val(const StereoGeometry& g, int i) {
  const double v[6] = {g.iod, g.direction, g.elevation, g.vergence, g.tilt, g.roll};
  return v[i];
}

// From one instant the turn of the secondary camera is found to a few
// hundredths of a degree; the direction of the short base line (6.5 cm seen
// from 4.5 to 11.5 units) lies in a flat valley: without noise (where the
// error meets zero in a cone) the minimiser ends within about a tenth of a
// degree, with noise within what the keys hold (the
// Cramer-Rao bound of that direction is about 0.8 degrees for this uniform
// noise, 1.4 for Gaussian noise of 0.25 px).
TEST(StereoSeed, OneInstantLandsNearTheTrueRelativeAngles) {
  struct Case {
    int32_t dom;
    double noisePx, turnDeg, baseDeg;
  };
  for (const Case k : {Case{0, 0.0, 0.005, 0.2}, Case{3, 0.0, 0.005, 0.2}, Case{0, 0.25, 0.05, 1.5},
                       Case{1, 0.25, 0.05, 1.5}, Case{3, 0.25, 0.05, 1.5}}) {
    const int32_t dom = k.dom;
    SCOPED_TRACE(dom);
    SCOPED_TRACE(k.noisePx);
    RigOptions o;
    o.dominance = dom;
    o.trackers = 40;
    o.noise = k.noisePx / 960.0;
    o.vergenceJitterDeg = 0.0;
    for (int ch = 0; ch < 6; ++ch) o.modes[ch] = 0;
    o.truth = StereoGeometry{0.065, 4 * kDeg, 2 * kDeg, 1.5 * kDeg, -1.0 * kDeg, 0.8 * kDeg};
    Rig r = MakeRig(90 + dom, o);
    Crank& c = *r.g.crank;
    // The seed starts from nothing at frame 0.
    for (auto& ob : c.obj) {
      for (auto& t : ob->trks) t->trkPos = Vector(), t->solvable = 0;
    }
    ASSERT_TRUE(StereoSeed(c, 0)) << (c.log.empty() ? "" : c.log.back());
    EXPECT_TRUE(Logged(c, "Left: Beginning stereo estimation"));
    EXPECT_TRUE(Logged(c, "Left: Completed point estimation, best fom"));
    StereoGeometry g;
    c.obj[0]->StereoGeometryAt(*c.obj[1], 0, g);
    EXPECT_NEAR(g.iod, 1.0, 1e-9);
    double turn = 0.0, base = 0.0;
    for (int i = 1; i < 6; ++i) {
      const double d = std::fabs(Val(g, i) - Val(o.truth, i)) / kDeg;
      (i < 3 ? base : turn) = std::max(i < 3 ? base : turn, d);
    }
    std::printf("dominance %d noise %.2f px: turn %.4f deg, base line %.4f deg off\n", dom, k.noisePx, turn, base);
    EXPECT_LT(turn, k.turnDeg);
    EXPECT_LT(base, k.baseDeg);
    EXPECT_EQ(c.obj[0]->seedSpan, 1);
    int32_t solvable = 0;
    for (auto& t : c.obj[0]->trks) solvable += t->solvable;
    // The 20 farthest of the 40 pairs (beyond 4 world sizes at IOD 1) are left
    // out, unless their left tracker carries the link (right dominant).
    EXPECT_EQ(solvable, dom == 0 || dom == 2 ? 20 : 40);
  }
}

// The relative pose of the secondary camera in the dominant camera's frame at
// one frame, from two camera poses: its axes (rows) and the unit direction of
// its centre.
struct RelPose {
  double M[3][3];
  Vector t;
};

RelPose RelativeOf(const Transform& D, const Transform& S) {
  RelPose r;
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < 3; ++j) r.M[k][j] = Dot(S.Row(k), D.Row(j));
  const Vector d = S.Origin() - D.Origin();
  r.t = Vector(Dot(D.Row(0), d), Dot(D.Row(1), d), Dot(D.Row(2), d));
  r.t = r.t / r.t.Length();
  return r;
}

// Angles between two relative poses, degrees: of the base line directions and of the turn.
void PoseAngles(const RelPose& a, const RelPose& b, double* baseDeg, double* turnDeg) {
  *baseDeg = std::acos(std::clamp(Dot(a.t, b.t), -1.0, 1.0)) / kDeg;
  double tr = 0.0;
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < 3; ++j) tr += a.M[k][j] * b.M[k][j];
  *turnDeg = std::acos(std::clamp((tr - 1.0) / 2.0, -1.0, 1.0)) / kDeg;
}

// The near scenes: 120 pairs 1.5 to 4.5 units away (23 to 70 base lines), all in view,
// Gaussian noise of 0.25 px.
RigOptions NearScene(int32_t dom) {
  RigOptions o;
  o.dominance = dom;
  o.trackers = 120;
  o.standoff = 3.0;
  o.box = Vector(0.9, 1.5, 0.6);
  o.noise = 0.25 / 960.0;  // pixels of a 1920-pixel image, in half widths
  o.gaussianNoise = true;
  o.vergenceJitterDeg = 0.0;
  for (int ch = 0; ch < 6; ++ch) o.modes[ch] = 0;
  o.truth = StereoGeometry{0.065, 4 * kDeg, 2 * kDeg, 1.5 * kDeg, -1.0 * kDeg, 0.8 * kDeg};
  return o;
}

}  // namespace

#ifdef ZV_HAVE_CERES
#include <ceres/ceres.h>
#include <ceres/rotation.h>

namespace {

// One pair's keys in the dominant (d) and the secondary (s) image at one instant.
struct PairKeys {
  double ud, vd, us, vs;
};

// Image residuals of one pair: the point p in the dominant camera's frame, the
// secondary camera turned by the angle-axis w and placed at the unit vector t.
struct PairCost {
  PairKeys k;
  double fd, fs, a;
  template <class T>
  bool operator()(const T* w, const T* t, const T* p, T* r) const {
    r[0] = k.ud - fd * p[0] / -p[2];
    r[1] = (k.vd - -fd * a * p[1] / -p[2]) / a;
    const T d[3] = {p[0] - t[0], p[1] - t[1], p[2] - t[2]};
    T q[3];
    ceres::AngleAxisRotatePoint(w, d, q);
    r[2] = k.us - fs * q[0] / -q[2];
    r[3] = (k.vs - -fs * a * q[1] / -q[2]) / a;
    return true;
  }
};

// The maximum-likelihood relative pose from one instant (every point free, the
// base line of unit length), started at the truth.
RelPose CeresOneInstant(const std::vector<PairKeys>& keys, const std::vector<Vector>& pts, const RelPose& start,
                        double fd, double fs, double a) {
  double w[3], t[3] = {start.t.x, start.t.y, start.t.z};
  ceres::RotationMatrixToAngleAxis(ceres::RowMajorAdapter3x3(&start.M[0][0]), w);
  std::vector<double> X;
  for (const Vector& p : pts) X.insert(X.end(), {p.x, p.y, p.z});
  ceres::Problem prob;
  for (size_t i = 0; i < keys.size(); ++i)
    prob.AddResidualBlock(
        new ceres::AutoDiffCostFunction<PairCost, 4, 3, 3, 3>(new PairCost{keys[i], fd, fs, a}), nullptr, w, t,
        &X[3 * i]);
  prob.SetManifold(t, new ceres::SphereManifold<3>());
  ceres::Solver::Options opt;
  opt.linear_solver_type = ceres::DENSE_SCHUR;
  opt.max_num_iterations = 200;
  opt.function_tolerance = 1e-14;
  opt.parameter_tolerance = 1e-14;
  opt.gradient_tolerance = 1e-16;
  ceres::Solver::Summary sum;
  ceres::Solve(opt, &prob, &sum);
  RelPose r;
  ceres::AngleAxisToRotationMatrix(w, ceres::RowMajorAdapter3x3(&r.M[0][0]));
  r.t = Vector(t[0], t[1], t[2]);
  return r;
}

// On near scenes the seed from one instant lands where the keys put the
// relative pose: within a few hundredths of a degree of the maximum-likelihood
// pose of a Ceres peer (the same instant, every point free) and, as that pose
// does, within half a degree of the true base line direction and of every true
// relative angle.
// The table holds 7 scenes where the seed used to end 4 to 14 degrees off, on
// a grid point with its refinement stalled (seeds 290, 590 and 690).
TEST(StereoSeed, NearScenesLandOnTheMaximumLikelihoodPose) {
  double worstBase = 0.0, worstAngle = 0.0, worstPeer = 0.0, worstPeerTurn = 0.0, worstMl = 0.0;
  for (uint32_t seed = 90; seed <= 690; seed += 100)
    for (const int32_t dom : {0, 1, 2, 3}) {
      SCOPED_TRACE(seed);
      SCOPED_TRACE(dom);
      const RigOptions o = NearScene(dom);
      Rig r = MakeRig(seed + static_cast<uint32_t>(dom), o);
      Crank& c = *r.g.crank;
      const bool leftDom = dom == 0 || dom == 2;
      CrankObj& D = *c.obj[leftDom ? 0 : 1];
      CrankObj& S = *c.obj[leftDom ? 1 : 0];
      const Transform Dt = leftDom ? r.leftTruth[0] : r.rightTruth[0];
      const Transform St = leftDom ? r.rightTruth[0] : r.leftTruth[0];
      const RelPose truth = RelativeOf(Dt, St);
      // The peer's data: the keys at the instant and the true points in the
      // dominant camera's frame, in base lines.
      std::vector<PairKeys> keys;
      std::vector<Vector> pts;
      for (int32_t i = 0; i < o.trackers; ++i) {
        const TrkKey& kd = D.trks[i]->keys[0];
        const TrkKey& ks = S.trks[i]->keys[0];
        if (kd.w == 0.0f || ks.w == 0.0f) continue;
        keys.push_back({kd.u, kd.v, ks.u, ks.v});
        const Vector d = D.trks[i]->trkPos - Dt.Origin();
        pts.push_back(Vector(Dot(Dt.Row(0), d), Dot(Dt.Row(1), d), Dot(Dt.Row(2), d)) / o.truth.iod);
      }
      ASSERT_EQ(keys.size(), 120u);  // all in view
      const double fd = D.cam->invTanHalfFov[0] * D.cam->fovScale, fs = S.cam->invTanHalfFov[0] * S.cam->fovScale;
      const RelPose ml = CeresOneInstant(keys, pts, truth, fd, fs, D.cam->shotAspectRaw);

      for (auto& ob : c.obj)
        for (auto& t : ob->trks) t->trkPos = Vector(), t->solvable = 0;
      ASSERT_TRUE(StereoSeed(c, 0)) << (c.log.empty() ? "" : c.log.back());
      const RelPose got = RelativeOf(D.GetFramePose(0), S.GetFramePose(0));
      StereoGeometry g;
      c.obj[0]->StereoGeometryAt(*c.obj[1], 0, g);
      EXPECT_NEAR(g.iod, 1.0, 1e-9);
      double angle = 0.0;
      for (int i = 1; i < 6; ++i) angle = std::max(angle, std::fabs(Val(g, i) - Val(o.truth, i)) / kDeg);
      double base, turn, peer, peerTurn, mlBase, mlTurn;
      PoseAngles(got, truth, &base, &turn);
      PoseAngles(got, ml, &peer, &peerTurn);
      PoseAngles(ml, truth, &mlBase, &mlTurn);
      std::printf("near scene %u dominance %d: base line %.3f deg off (peer %.3f), angles %.3f, from peer %.4f / %.4f\n",
                  seed, dom, base, mlBase, angle, peer, peerTurn);
      // Half a degree from the truth, except where the keys themselves put the
      // peer's pose farther (scene 290, dominance 1: 0.547 degrees); there the
      // seed stays with the peer.
      const double limit = mlBase < 0.49 ? 0.5 : mlBase + 0.01;
      EXPECT_LT(base, limit);
      EXPECT_LT(angle, limit);
      EXPECT_LT(peer, 0.01);
      EXPECT_LT(peerTurn, 0.002);
      worstBase = std::max(worstBase, base), worstAngle = std::max(worstAngle, angle);
      worstPeer = std::max(worstPeer, peer), worstPeerTurn = std::max(worstPeerTurn, peerTurn);
      worstMl = std::max(worstMl, mlBase);
    }
  std::printf("near scenes, worst: base line %.3f deg (peer's own %.3f), angles %.3f, from peer %.4f / %.4f deg\n",
              worstBase, worstMl, worstAngle, worstPeer, worstPeerTurn);
}

}  // namespace
#endif

namespace {

TEST(StereoSeed, GridSizesRefusalsAndAStoppedSearch) {
  // Unknown fields of view: 5 x 5 x 8 normal, 17 x 15 x 15 Slow.
  for (int slow : {0, 1}) {
    RigOptions o;
    o.lensMode = FOV_FIXED;
    Rig r = MakeRig(5, o);
    r.g.phase.objs[0].effort = slow;
    Crank& c = *r.g.crank;
    for (auto& lp : c.lens)
      for (int32_t f = 0; f < lp->nframe; ++f) lp->SetLensValid(f, false);
    StereoEstimator e;
    ASSERT_TRUE(e.Init(c, 0));
    ASSERT_TRUE(e.SetupLensAndRanges());
    e.BuildConfigs();
    EXPECT_EQ(e.configs.size(), slow ? 3825u : 200u);
    EXPECT_EQ(e.zoomFree, 1);
  }
  // Known direction: a single value.
  {
    RigOptions o;
    for (int ch = 0; ch < 6; ++ch) o.modes[ch] = 0;
    o.modes[1] = 1;
    Rig r = MakeRig(6, o);
    StereoEstimator e;
    ASSERT_TRUE(e.Init(*r.g.crank, 0));
    ASSERT_TRUE(e.SetupLensAndRanges());
    EXPECT_NEAR(e.directionRange[0], 2.0, 1e-12);
    EXPECT_NEAR(e.directionRange[1], 2.0, 1e-12);
    EXPECT_EQ(e.fixedMask, 2);
  }
  // A fixed lens with a zooming one is refused; Known with zooming is not.
  for (int known : {0, 1}) {
    RigOptions o;
    o.lensMode = known ? FOV_KNOWN : FOV_FIXED;
    Rig r = MakeRig(7, o);
    Crank& c = *r.g.crank;
    c.lens[1]->fovMode = FOV_ZOOM;
    StereoEstimator e;
    ASSERT_TRUE(e.Init(c, 0));
    EXPECT_EQ(e.SetupLensAndRanges(), known == 1);
    EXPECT_EQ(Logged(c, "Left: both lenses must be either fixed or zooming."), known == 0);
  }
  // A stopped search ends the seeding without applying anything.
  {
    RigOptions o;
    Rig r = MakeRig(8, o);
    Crank& c = *r.g.crank;
    std::atomic<int32_t> stop{2};
    c.stop = &stop;
    const std::vector<double> before = c.obj[1]->pathPos;
    EXPECT_FALSE(StereoSeed(c, 0));
    EXPECT_TRUE(Logged(c, "Left: Aborted estimation"));
    EXPECT_EQ(c.obj[1]->pathPos, before);
    c.stop = nullptr;
  }
}

// A moving object seen by each eye of a solved camera pair: the geometry
// comes from the cameras' poses at the instant (one configuration per field
// of view, only scored), the trackers get their points in the dominant
// camera's frame, and the seeded objects reproject their keys at the instant
// (the secondary object, held in its camera, takes the inverse of the
// relative pose) at one world pose. Posed in the world, both objects take the
// dominant camera's pose at the instant, so the seeded points land on the
// true world points.
TEST(StereoSeed, MovingObjectPairTakesTheCamerasGeometry) {
  for (const int32_t held : {OBJ_IN_CAM, OBJ_IN_WLD})
  for (const int32_t dom : {0, 1}) {
    SCOPED_TRACE(held);
    SCOPED_TRACE(dom);
    RigOptions o;
    o.dominance = dom;
    o.frames = 4;
    o.trackers = 6;
    for (int ch = 0; ch < 6; ++ch) o.modes[ch] = 0;
    Rig r = MakeRig(81, o);
    MemPhase& p = r.g.phase;
    const int32_t ol = p.AddObject(0, "ObjL", 0), orr = p.AddObject(1, "ObjR", 1);
    p.objs[ol].partner = orr, p.objs[orr].partner = ol;
    for (const int32_t k : {ol, orr}) p.objs[k].dominant = dom == 0 ? ol : orr;
    const int32_t n = 10;
    for (int32_t i = 0; i < n; ++i) {
      const int32_t a = p.AddTracker(ol, 0, o.frames - 1), b = p.AddTracker(orr, 0, o.frames - 1);
      // The secondary eye's tracker carries the link.
      if (dom == 0)
        p.trks[b].link = a;
      else
        p.trks[a].link = b;
    }
    std::vector<std::vector<double>> rot, pos;
    for (int k = 0; k < 2; ++k) rot.push_back(r.g.crank->obj[k]->pathRot), pos.push_back(r.g.crank->obj[k]->pathPos);
    Crank& c = OwnByRun<SolveRun>(r.g).crank;
    c.UsePool(nullptr);
    ASSERT_EQ(c.nobj, 4);
    ASSERT_EQ(c.obj[2]->stereo, CRSTEREO_LEFT);
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> U(-1, 1);
    // The object in each camera: one pose in the world, given per camera.
    Transform W;
    W.RotFromAnglesZXY(Vector(0.3, -0.2, 0.5));
    W.SetRow(3, Vector(0.2, 0.5, 0.1));
    for (int k = 0; k < 4; ++k) {
      CrankObj& ob = *c.obj[k];
      ob.pathAngles.clear();
      ob.anglePath = 0;
      if (k < 2) ob.pathRot = rot[k], ob.pathPos = pos[k];
    }
    for (int32_t f = 0; f < o.frames; ++f)
      for (int k = 0; k < 4; ++k) {
        c.obj[k]->SetCamValid(f, true);
        c.obj[k]->cam->SetLensValid(f, true);
      }
    for (auto& lp : c.lens)
      for (int32_t f = 0; f < lp->nframe; ++f) lp->invTanHalfFov[f] = 1.6;
    std::vector<Vector> world;
    for (int32_t i = 0; i < n; ++i) world.push_back(Vector(1.5 * U(rng), 1.5 * U(rng), 1.0 * U(rng)));
    for (int k = 2; k < 4; ++k) {
      CrankObj& ob = *c.obj[k];
      ob.is_object = held;
      if (held == OBJ_IN_WLD)
        for (int32_t f = 0; f < o.frames; ++f) ob.SetFramePose(f, W);
      // Object in camera: the world pose seen from the camera.
      // Camera space of an object point X: R X + T, with X W the world point.
      for (int32_t f = 0; f < o.frames && held == OBJ_IN_CAM; ++f) {
        const Transform C = c.obj[k - 2]->GetFramePose(f);
        refproj::M3 R;
        for (int i = 0; i < 3; ++i)
          for (int j = 0; j < 3; ++j) R.m[3 * i + j] = Dot(C.Row(i), W.Row(j));
        gen::SetRot(ob, f, R);
        const Vector d = W.Origin() - C.Origin();
        ob.SetPos(f, Vector(Dot(C.Row(0), d), Dot(C.Row(1), d), Dot(C.Row(2), d)));
      }
      for (int32_t i = 0; i < n; ++i) ob.trks[i]->trkPos = world[i], ob.trks[i]->solvable = 1;
      for (auto& t : ob.trks)
        for (int32_t f = 0; f < ob.nframe; ++f) {
          long double u, v;
          ASSERT_TRUE(gen::Predict(c, ob, *t, f, &u, &v));
          t->keys[f] = TrkKey{static_cast<float>(u), static_cast<float>(v), 1.0f};
        }
    }
    for (int k = 2; k < 4; ++k)
      for (auto& t : c.obj[k]->trks) t->trkPos = Vector(), t->solvable = 0;

    StereoEstimator e;
    ASSERT_TRUE(e.Init(c, 2));
    ASSERT_TRUE(e.SetupLensAndRanges());
    e.BuildConfigs();
    ASSERT_EQ(e.configs.size(), 1u);  // Known lenses: one field of view
    const double tv[6] = {r.truth[0].iod, r.truth[0].direction, r.truth[0].elevation,
                          r.truth[0].vergence, r.truth[0].tilt, r.truth[0].roll};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(e.configs[0].v[i], tv[i], 1e-12) << i;

    ASSERT_TRUE(StereoSeed(c, 2)) << (c.log.empty() ? "" : c.log.back());
    EXPECT_EQ(c.obj[2]->seedSpan, 1);
    // Points in the dominant camera's frame at the instant.
    const Transform D = c.obj[dom == 0 ? 0 : 1]->GetFramePose(0);
    CrankObj& dObj = *c.obj[dom == 0 ? 2 : 3];
    for (int32_t i = 0; i < n; ++i) {
      const Vector d = world[i] * W - D.Origin();
      const Vector want(Dot(d, D.Row(0)), Dot(d, D.Row(1)), Dot(d, D.Row(2)));
      EXPECT_LT((dObj.trks[i]->trkPos - want).Length(), 2e-3 * want.Length()) << i;
    }
    // Each seeded object reprojects its keys at the instant.
    for (int k = 2; k < 4; ++k) {
      double worst = 0.0;
      for (auto& t : c.obj[k]->trks) {
        long double u, v;
        ASSERT_TRUE(gen::Predict(c, *c.obj[k], *t, 0, &u, &v));
        worst = std::max({worst, std::fabs(static_cast<double>(u) - t->keys[0].u),
                          std::fabs(static_cast<double>(v) - t->keys[0].v)});
      }
      std::printf("%s, dominance %d object %d: worst key error at the instant %.3g\n",
                  held == OBJ_IN_WLD ? "in the world" : "in the camera", dom, k, worst);
      EXPECT_LT(worst, 1e-5) << k;
    }
    // Both records place the one object at one world pose.
    const Transform a = c.obj[2]->GetFramePose(0), b = c.obj[3]->GetFramePose(0);
    for (int i = 0; i < 4; ++i) EXPECT_LT((a.Row(i) - b.Row(i)).Length(), 1e-9) << i;
    // The seeded points at that world pose are the true world points.
    double worstWorld = 0.0;
    for (int32_t i = 0; i < n; ++i) {
      const Vector want = world[i] * W;
      const double err = (dObj.trks[i]->trkPos * a - want).Length() / (want - D.Origin()).Length();
      worstWorld = std::max(worstWorld, err);
      EXPECT_LT(err, 1e-4) << i;
    }
    std::printf("  seeded points against the true world points: worst %.3g of their distance\n", worstWorld);
  }
}

// The search spread over workers keeps the same best configuration.
TEST(StereoSeed, WorkersFindTheSameSeed) {
  std::vector<double> ref;
  for (int workers : {0, 4}) {
    RigOptions o;
    o.trackers = 30;
    o.noise = 0.25 / 960.0;
    for (int ch = 0; ch < 6; ++ch) o.modes[ch] = 0;
    Rig r = MakeRig(44, o);
    Crank& c = *r.g.crank;
    std::unique_ptr<ParallelTaskPool> pool(workers ? new ParallelTaskPool(workers) : nullptr);
    c.UsePool(pool.get());
    ASSERT_TRUE(StereoSeed(c, 0));
    std::vector<double> got = c.obj[1]->pathRot;
    got.insert(got.end(), c.obj[1]->pathPos.begin(), c.obj[1]->pathPos.end());
    c.UsePool(nullptr);
    if (ref.empty())
      ref = got;
    else
      EXPECT_EQ(got, ref);
  }
}

}  // namespace
