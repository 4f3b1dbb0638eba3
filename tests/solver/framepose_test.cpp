/*
 * Checks the single-frame solver on generated scenes: the Gauss-Newton pose step, the reprojection
 * error, linear resection, the tripod and 360-degree starts, and the calls that choose between
 * them and rebase a solved frame. Each test builds a scene whose answer is known, then disturbs,
 * hides or re-keys one frame, runs the solver on it and compares the result with the saved truth
 * or with a reference worked out here. The solver writes poses and focals back into the scene, so
 * truth and reference values have to be taken before the call under test. Helpers in the unnamed
 * namespaces change the same shared object and lens records, so their order within a test matters.
 * Where OpenCV is available, resection is also compared with its decomposition and its PnP solver.
 */
#include "solver/framepose.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bundle/poseform.h"
#include "foundation/parallel.h"
#include "solver/framepose_kit.h"
#include "solver/solverun.h"

#ifdef ZV_HAVE_OPENCV
#include <opencv2/calib3d.hpp>
#endif

namespace {

using refproj::LD;

// ---- reference residuals and the Gauss-Newton step from central differences ----

struct Saved {
  // Whole-path copies, so that undoing a trial move gives back the exact bits. Moving by +h and
  // then by -h would leave rounding behind in the rotation.
  std::vector<double> rot, pos, ang, focal;
};
Saved Save(const CrankObj& o, const CrankLens& L) { return {o.pathRot, o.pathPos, o.pathAngles, L.invTanHalfFov}; }
void Restore(CrankObj& o, CrankLens& L, const Saved& s) {
  o.pathRot = s.rot, o.pathPos = s.pos, o.pathAngles = s.ang, L.invTanHalfFov = s.focal;
}

// Parameter k of frame f moved by h as the step moves it.
void Move(CrankObj& o, CrankLens& L, int32_t f, int32_t k, double h, int32_t npos) {
  // The parameter order is rotation 0 to 2, then position if npos is 3, then focal. With npos 0
  // the focal is parameter 3, otherwise it is 6.
  if (k < 3) {
    // An object with angles is moved in its angles and the matrix rebuilt from them, because
    // residuals are predicted from the object's pose and both forms must agree.
    if (o.HasAngles()) {
      Vector a = o.Angles(f);
      (k == 0 ? a.x : k == 1 ? a.y : a.z) += h;
      o.SetAngles(f, a);
      double R[3][3];
      RotFromAngles(a, o.is_object, R);
      o.SetRot(f, R);
    } else {
      // Without angles the small rotation multiplies from the left, so w is a turn about the
      // rotated axes (the rows of the matrix), not about the world axes.
      refproj::V3 w;
      w[k] = h;
      const refproj::M3 E = refproj::Exp(w);
      gen::SetRot(o, f, refproj::Mul(E, gen::GetRot(o, f)));
    }
  } else if (k < 3 + npos) {
    // Position parameters are fractions of wldSize: with wldSize 10, an h of 1e-6 moves the
    // coordinate by 1e-5. The solver's step uses the same unit.
    o.pathPos[3 * static_cast<size_t>(f) + (k - 3)] += o.wldSize * h;
  } else {
    L.invTanHalfFov[f] += h;
  }
}

// Weighted residuals (u by w * aspect, v by w) of every counting tracker.
std::vector<LD> Residuals(const SolveRun& c, const CrankObj& o, int32_t f) {
  // Each counted tracker adds two entries, u then v. A tracker whose prediction fails is left out
  // altogether, so two calls line up row by row only while the same trackers can be predicted in
  // both poses.
  std::vector<LD> r;
  const double a = o.cam->shotAspectRaw;
  for (auto& t : o.trks) {
    const TrkKey& k = t->keys[f];
    if (!t->solvable || k.w == 0.0f) continue;
    LD u, v;
    if (!gen::Predict(c.crank, o, *t, f, &u, &v)) continue;
    // A u key is in half image widths and a v key in half heights. Multiplying u by the aspect
    // puts both in half heights, so an error of one pixel weighs the same in either direction.
    r.push_back((k.u - u) * k.w * a);
    r.push_back((k.v - v) * k.w);
  }
  return r;
}

// The minimum-norm least-squares step of the numeric Jacobian, held columns zero.
Eigen::VectorXd ReferenceStep(SolveRun& c, CrankObj& o, int32_t f, bool focal, int32_t held) {
  CrankLens& L = *o.cam;
  const int32_t npos = o.isTripod ? 0 : 3;
  const int32_t n = 3 + npos + (focal ? 1 : 0);
  const std::vector<LD> r0 = Residuals(c, o, f);
  Eigen::MatrixXd J(r0.size(), n);
  Eigen::VectorXd r(r0.size());
  // The residuals are narrowed to double only here, while the differences below are taken in long
  // double. That keeps the cancellation at h = 1e-6 from eating into the derivative.
  for (size_t i = 0; i < r0.size(); ++i) r[i] = static_cast<double>(r0[i]);
  const Saved s = Save(o, L);
  const double h = 1e-6;
  for (int32_t k = 0; k < n; ++k) {
    // Each trial starts from the restored state. Without the Restore between the two moves, the -h
    // trial would only cancel the +h one and the difference would span h instead of 2h.
    Move(o, L, f, k, h, npos);
    const std::vector<LD> rp = Residuals(c, o, f);
    Restore(o, L, s);
    Move(o, L, f, k, -h, npos);
    const std::vector<LD> rm = Residuals(c, o, f);
    Restore(o, L, s);
    // The residual is key minus prediction, so the minus sign turns its slope into the Jacobian of
    // the prediction. The held mask covers rotation and position only; a focal column is kept
    // whatever the mask says.
    for (size_t i = 0; i < r0.size(); ++i)
      J(i, k) = (k < 3 + npos && ((held >> k) & 1)) ? 0.0 : -static_cast<double>((rp[i] - rm[i]) / (2 * h));
  }
  // A zeroed column makes the system rank deficient. The complete orthogonal decomposition returns
  // the minimum-norm solution, which gives such a column a step of zero, whereas plain normal
  // equations would be singular.
  return J.completeOrthogonalDecomposition().solve(r);
}

struct JacCase {
  std::string name;
  PoseOpts opt;
  int32_t obj;  // object solved
  bool focal;
  // Bits 0 to 2 are the rotation parameters and bits 3 to 5 the position x, y and z. For instance
  // 1 | (1 << 3) | (1 << 5) holds the first angle, x and z.
  int32_t held;  // columns held by the case
  std::function<void(SolveRun&)> setup;
};

void GiveAngles(CrankObj& o) {
  o.pathAngles.assign(3 * static_cast<size_t>(o.nframe), 0.0);
  for (int32_t f = 0; f < o.nframe; ++f) o.RefreshAngles(f);
}

// Moves frame 1 off its truth so the residuals are not small.
void Disturb(CrankObj& o, int32_t f) {
  refproj::V3 w;
  w[0] = 0.01, w[1] = -0.008, w[2] = 0.006;
  if (o.HasAngles()) {
    // With anglePath set the third angle is one the step must not change, so it gets no offset; an
    // error put there could never be removed.
    Vector a = o.Angles(f) + Vector(0.01, -0.008, o.anglePath ? 0.0 : 0.006);
    o.SetAngles(f, a);
    double R[3][3];
    RotFromAngles(a, o.is_object, R);
    // The matrix is stored along with the angles so that the two descriptions of the frame stay
    // the same pose.
    o.SetRot(f, R);
  } else {
    gen::SetRot(o, f, refproj::Mul(refproj::Exp(w), gen::GetRot(o, f)));
  }
  if (!o.isTripod)
    for (int k = 0; k < 3; ++k) o.pathPos[3 * static_cast<size_t>(f) + k] += 0.03 * (k + 1);
  // One percent on the focal is applied in all cases, also those that do not solve for it. The
  // pose step then has to work with residuals the pose alone cannot explain, and the reference
  // sees the same ones.
  o.cam->invTanHalfFov[f] *= 1.01;
}

// Lets the case tables change a few options in place, starting from the defaults.
PoseOpts With(std::function<void(PoseOpts&)> m) {
  PoseOpts o;
  m(o);
  return o;
}

}  // namespace

TEST(FramePoseStep, JacobiansMatchCentralDifferences) {
  const std::vector<JacCase> cases = {
      {"camera", PoseOpts(), 0, false, 0, nullptr},
      {"camera focal", PoseOpts(), 0, true, 0, nullptr},
      {"camera Classic distortion focal", With([](PoseOpts& p) { p.quadratic = 0.05, p.cubic = -0.02; }), 0, true, 0,
       nullptr},
      {"camera far and near", PoseOpts(), 0, true, 0,
       [](SolveRun& c) {
         CrankObj& o = *c.crank.obj[0];
         for (int32_t i = 0; i < o.ntrks; i += 2) {
           o.trks[i]->isFar = 1;
           // A far tracker's trkPos is used as a direction, not a place, so it is set to the unit
           // vector from camera position 1, scaled to wldSize. Only every second tracker is
           // changed, which mixes far and near in one system.
           o.trks[i]->trkPos = (o.trks[i]->trkPos - o.Pos(1)).Normalized() * o.wldSize;
         }
       }},
      {"tripod far focal", With([](PoseOpts& p) { p.tripod = true; }), 0, true, 0, nullptr},
      {"moving object", With([](PoseOpts& p) { p.object = true; }), 1, false, 0,
       [](SolveRun& c) {
         // Camera-relative: the object 6 units in front of the camera.
         CrankObj& o = *c.crank.obj[1];
         o.is_object = OBJ_IN_CAM;
         for (int32_t f = 0; f < o.nframe; ++f) o.SetPos(f, Vector(0.3, 0.2, -6.0));
       }},
      {"held object", With([](PoseOpts& p) { p.object = true; }), 1, true, 0, nullptr},
      {"held object with angles", With([](PoseOpts& p) { p.object = true; }), 1, false, 0,
       [](SolveRun& c) { GiveAngles(*c.crank.obj[1]); }},
      {"anamorphic distance", With([](PoseOpts& p) { p.lensModel = 3, p.anaDist = 0.7; }), 0, true, 0, nullptr},
      {"lens engine focal", With([](PoseOpts& p) { p.lensModel = 2; }), 0, true, 0, nullptr},
      {"locked columns", PoseOpts(), 0, false, 1 | (1 << 3) | (1 << 5),
       [](SolveRun& c) {
         CrankObj& o = *c.crank.obj[0];
         c.crank.constrain = 1;
         o.pathIsLocked.assign(o.nframe, 0);
         o.pathLock.assign(3 * static_cast<size_t>(o.nframe), 0.0);
         o.rotateLock.assign(3 * static_cast<size_t>(o.nframe), 0.0);
         // Bits 1 and 4 lock x and z, and bit 8 locks the first angle. These are the case's held
         // columns 3, 5 and 0. The rotation lock acts on an angle, hence the GiveAngles below.
         o.pathIsLocked[1] = 1 | 4 | 8;
         GiveAngles(o);
       }},
      {"zero roll", PoseOpts(), 0, true, 4,
       [](SolveRun& c) {
         GiveAngles(*c.crank.obj[0]);
         // The held mask 4 is bit 2, the third angle.
         c.crank.obj[0]->anglePath = 1;
       }},
      {"hold frame", PoseOpts(), 0, false, 7 << 3,
       [](SolveRun& c) {
         c.crank.obj[0]->holdFrame.assign(c.crank.obj[0]->nframe, 0);
         // A held frame keeps its whole position: 7 << 3 is 56, which is bits 3, 4 and 5.
         c.crank.obj[0]->holdFrame[1] = 1;
       }},
  };
  for (const JacCase& jc : cases) {
    SCOPED_TRACE(jc.name);
    PoseScene s;
    BuildPoseScene(s, 11, jc.opt);
    SolveRun& c = *s.crank;
    if (jc.setup) jc.setup(c);
    // The keys are renewed after setup, which may have moved trackers or the object, and before
    // Disturb, so that the residuals come from the disturbance and not from stale keys.
    posekit::Rekey(c, 5, 0.0);
    CrankObj& o = *c.crank.obj[jc.obj];
    Disturb(o, 1);
    // The reference has to be computed first, because FramePoseStep applies its step to the frame
    // and the numeric Jacobian would then be taken at another pose.
    const Eigen::VectorXd ref = ReferenceStep(c, o, 1, jc.focal, jc.held);
    ASSERT_GE(FramePoseStep(c.crank, 1.0, jc.obj, 1, jc.focal, false), 0);
    const Matrix& st = c.crank.poseStep.step;
    ASSERT_EQ(st.m, ref.size());
    // The tolerance follows the largest component of the step. The floor of 1e-3 keeps it at 2e-8
    // or more when the step is tiny and the error of the differences dominates.
    const double scale = std::max(1e-3, ref.cwiseAbs().maxCoeff());
    for (int k = 0; k < ref.size(); ++k) {
      EXPECT_NEAR(st[k], ref[k], 2e-5 * scale) << "parameter " << k;
      // Held parameters must be exactly zero, not merely small, so that a locked value does not
      // creep over repeated steps.
      if (k < 6 && ((jc.held >> k) & 1)) EXPECT_EQ(st[k], 0.0) << "held parameter " << k;
    }
  }
}

// Each case gets a fresh scene from the same seed, so changes to weights, flags or positions do
// not leak into the next one.
TEST(FramePoseStep, EdgeCases) {
  struct Edge {
    std::string name;
    std::function<void(PoseScene&)> run;
  };
  const std::vector<Edge> edges = {
      {"far trackers only give no position update",
       [](PoseScene& s) {
         SolveRun& c = *s.crank;
         CrankObj& o = s.Cam();
         for (auto& t : o.trks) t->isFar = 1, t->trkPos = (t->trkPos - o.Pos(1)).Normalized() * o.wldSize;
         posekit::Rekey(c, 3, 0.0);
         Disturb(o, 1);
         const Vector p0 = o.Pos(1);
         ASSERT_GE(FramePoseStep(c.crank, 1.0, 0, 1, false, false), 0);
         // The direction to a far tracker does not depend on where the camera stands, so these
         // trackers say nothing about position and the step must leave it where it is.
         EXPECT_NEAR((o.Pos(1) - p0).Length(), 0.0, 1e-12);
       }},
      {"3 trackers step, 2 are too few",
       [](PoseScene& s) {
         SolveRun& c = *s.crank;
         CrankObj& o = s.Cam();
         for (int32_t i = 3; i < o.ntrks; ++i) o.trks[i]->solvable = 0;
         // Three trackers give 6 equations for the 6 pose unknowns; two give only 4. The call
         // reports too few with -1, and otherwise returns 0 to go on or 1 when converged.
         EXPECT_GE(FramePoseStep(c.crank, 1.0, 0, 1, false, false), 0);
         o.trks[2]->solvable = 0;
         EXPECT_EQ(FramePoseStep(c.crank, 1.0, 0, 1, false, false), -1);
       }},
      {"locks X and Z change only y",
       [](PoseScene& s) {
         SolveRun& c = *s.crank;
         CrankObj& o = s.Cam();
         c.crank.constrain = 1;
         o.pathIsLocked.assign(o.nframe, 0);
         o.pathLock.assign(3 * static_cast<size_t>(o.nframe), 0.0);
         o.pathIsLocked[1] = 1 | 4;
         Disturb(o, 1);
         const Vector p0 = o.Pos(1);
         ASSERT_GE(FramePoseStep(c.crank, 1.0, 0, 1, false, false), 0);
         // Compared exactly: a locked coordinate gets a step of zero, and adding zero keeps its
         // bits.
         EXPECT_EQ(o.Pos(1).x, p0.x);
         EXPECT_EQ(o.Pos(1).z, p0.z);
         EXPECT_NE(o.Pos(1).y, p0.y);
       }},
      {"zero roll keeps the third angle",
       [](PoseScene& s) {
         SolveRun& c = *s.crank;
         CrankObj& o = s.Cam();
         GiveAngles(o);
         o.anglePath = 1;
         Disturb(o, 1);
         // Read after Disturb, which leaves the third angle alone here, so three steps with a free
         // focal must return the same bits.
         const double a2 = o.Angles(1).z;
         for (int i = 0; i < 3; ++i) ASSERT_GE(FramePoseStep(c.crank, 1.0, 0, 1, true, false), 0);
         EXPECT_EQ(o.Angles(1).z, a2);
       }},
      {"step of 9e-7 is applied and converged, 1.1e-6 goes on",
       [](PoseScene& s) {
         SolveRun& c = *s.crank;
         CrankObj& o = s.Cam();
         // This first call fills poseStep.step with six entries. They are then overwritten by
         // hand, and the calls with a last argument of true apply the stored step instead of
         // computing a new one.
         ASSERT_GE(FramePoseStep(c.crank, 1.0, 0, 1, false, false), 0);
         for (int k = 0; k < 6; ++k) c.crank.poseStep.step[k] = 0.0;
         // Entry 4 is the y position. The two values lie on either side of the convergence limit,
         // and the smaller one must still be applied before the call reports 1.
         c.crank.poseStep.step[4] = 9e-7;
         const double y0 = o.Pos(1).y;
         EXPECT_EQ(FramePoseStep(c.crank, 1.0, 0, 1, false, true), 1);
         EXPECT_NEAR(o.Pos(1).y - y0, o.wldSize * 9e-7, 1e-15);
         c.crank.poseStep.step[4] = 1.1e-6;
         EXPECT_EQ(FramePoseStep(c.crank, 1.0, 0, 1, false, true), 0);
       }},
      {"error is the weighted RMS; no tracker gives 0; zero depth is left out",
       [](PoseScene& s) {
         SolveRun& c = *s.crank;
         CrankObj& o = s.Cam();
         Disturb(o, 1);
         const std::vector<LD> r = Residuals(c, o, 1);
         LD w2 = 0;
         // The divisor sums the squared weights over the object's trackers, not the number of
         // residuals.
         for (auto& t : o.trks) w2 += LD(t->keys[1].w) * t->keys[1].w;
         // u and v are both compared in half image widths.
         LD ref = 0;
         for (size_t i = 0; i < r.size(); i += 2) {
           const LD a = o.cam->shotAspectRaw;
           // Residuals carries u in half heights (times the aspect) and v in half heights as well,
           // so dividing both squares by the squared aspect gives half widths. With an aspect of
           // 1.5, a v error of 0.03 counts as 0.02.
           ref += r[i] * r[i] / (a * a) + r[i + 1] * r[i + 1] / (a * a);
         }
         EXPECT_NEAR(FrameReprojError(c.crank, 0, 1), std::sqrt(double(ref / w2)), 1e-9);
         const double e = FrameReprojError(c.crank, 0, 1);
         // A tracker in the camera plane: with the axes as the camera's its depth is exactly 0.
         const double I[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
         o.SetRot(1, I);
         o.trks[0]->trkPos = o.Pos(1) + Vector(1, 0, 0);
         // The error is first taken with the tracker's weight at 0 and then at 1. Equal values
         // show that a tracker without depth is left out of both the sum and the divisor.
         o.trks[0]->keys[1].w = 0.0f;
         const double e1 = FrameReprojError(c.crank, 0, 1);
         o.trks[0]->keys[1].w = 1.0f;
         EXPECT_EQ(FrameReprojError(c.crank, 0, 1), e1);
         EXPECT_NE(e1, e);
         for (auto& t : o.trks) t->keys[1].w = 0.0f;
         // With all weights at 0 the divisor is 0 as well; the result has to be 0 and not NaN.
         EXPECT_EQ(FrameReprojError(c.crank, 0, 1), 0.0);
       }},
  };
  for (const Edge& e : edges) {
    SCOPED_TRACE(e.name);
    PoseScene s;
    BuildPoseScene(s, 21, PoseOpts());
    e.run(s);
  }
}

// ---- resection ----

namespace {

struct Frame {
  double R[3][3];  // world to camera, rows the axes
  Vector C;
  double F = 1.6, a = 1.5;
};

// Tracker positions of frame f placed on the rays of exactly representable
// keys (so the noise-free keys are exact), through the Classic lens.
void PlaceOnKeys(PoseScene& s, int32_t f, uint32_t seed, double noisePx) {
  // Only the keys of frame f are rewritten, although the tracker positions are shared by the whole
  // path. Keys of other frames no longer fit the scene afterwards, so a test should solve just
  // this frame.
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> U(-1, 1);
  SolveRun& c = *s.crank;
  CrankObj& o = s.Cam();
  const CrankLens& L = *o.cam;
  const refproj::Classic lens = gen::LensOf(L);
  const LD F = LD(L.invTanHalfFov[f]) * L.fovScale, a = L.shotAspectRaw;
  const refproj::M3 R = gen::GetRot(o, f);
  for (auto& t : o.trks) {
    // The float key is chosen first and the 3D point derived from it. Projecting a chosen point
    // instead would round the key to float and put an error into the case without noise.
    const float ku = static_cast<float>(0.8 * U(rng)), kv = static_cast<float>(0.8 * U(rng));
    // Ideal point of the key by Newton on the lens.
    LD x = ku, y = kv;
    // The step uses a forward-difference 2x2 Jacobian and Cramer's rule. There is no convergence
    // test; the loop simply runs its 50 rounds from the distorted point.
    for (int it = 0; it < 50; ++it) {
      LD u, v, ux, vx, uy, vy;
      const LD h = 1e-7L;
      refproj::Distort(lens, a, F, x, y, &u, &v);
      refproj::Distort(lens, a, F, x + h, y, &ux, &vx);
      refproj::Distort(lens, a, F, x, y + h, &uy, &vy);
      const LD j00 = (ux - u) / h, j10 = (vx - v) / h, j01 = (uy - u) / h, j11 = (vy - v) / h;
      const LD det = j00 * j11 - j01 * j10, du = ku - u, dv = kv - v;
      x += (j11 * du - j01 * dv) / det;
      y += (j00 * dv - j10 * du) / det;
    }
    const LD depth = 6.0 + 4.0 * U(rng);
    const refproj::V3 cdir = [&] {
      refproj::V3 d;
      // The camera looks along -z, and image v runs opposite to camera y. With x = 0.8, F = 1.6
      // and depth 6, the camera x is 3.
      d[0] = x / F * depth, d[1] = -y / (F * a) * depth, d[2] = -depth;
      return d;
    }();
    LD P[3];
    // The rows of R are the camera axes in world coordinates, so going from camera to world uses
    // the transpose, R(0, i) and so on.
    for (int i = 0; i < 3; ++i)
      P[i] = o.pathPos[3 * f + i] + R(0, i) * cdir[0] + R(1, i) * cdir[1] + R(2, i) * cdir[2];
    t->trkPos = Vector(double(P[0]), double(P[1]), double(P[2]));
    // One pixel is 2 / width in half widths, and a times that in half heights. The noise is
    // uniform, so noisePx is its bound, not its standard deviation.
    const double px = 2.0 / s.phase.shots[0].width;
    t->keys[f].u = static_cast<float>(ku + noisePx * px * U(rng));
    t->keys[f].v = static_cast<float>(kv + noisePx * px * a * U(rng));
  }
  (void)c;
}

double AngleBetween(const double A[3][3], const double B[3][3]) {
  double tr = 0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) tr += A[i][j] * B[i][j];
  // The trace of A times B transposed is 1 + 2 cos(angle). Rounding can push the cosine just past
  // 1, where acos would return NaN, hence the clamp.
  return std::acos(std::clamp((tr - 1.0) / 2.0, -1.0, 1.0)) * 180.0 / M_PI;
}

}  // namespace

TEST(ResectFrame, GeneratedFramesBesideOpenCV) {
  struct Case {
    int32_t n;
    double quadratic;
    double noisePx;
  };
  std::vector<Case> cases;
  for (int32_t n : {6, 12, 50, 200})
    for (double q : {0.0, 0.08})
      for (double noise : {0.0, 0.1, 0.5}) cases.push_back({n, q, noise});
  for (const Case& k : cases) {
    SCOPED_TRACE("n " + std::to_string(k.n) + " quadratic " + std::to_string(k.quadratic) + " noise " +
                 std::to_string(k.noisePx));
    PoseScene s;
    BuildPoseScene(s, 100 + k.n, With([&](PoseOpts& p) { p.trackers = k.n, p.quadratic = k.quadratic; }));
    SolveRun& c = *s.crank;
    PlaceOnKeys(s, 1, 7 + k.n, k.noisePx);
    CrankObj& o = s.Cam();
    double Rt[3][3];
    o.GetRot(1, Rt);
    const Vector Ct = o.Pos(1);
    double P[3][4];
    ASSERT_TRUE(ResectFrameDlt(c.crank, 0, 1, P));
    double focal, R[3][3];
    Vector C;
    DecomposeProjection(P, c.crank, 0, 1, &focal, R, &C);
    // Proper rotation.
    double det = R[0][0] * (R[1][1] * R[2][2] - R[1][2] * R[2][1]) - R[0][1] * (R[1][0] * R[2][2] - R[1][2] * R[2][0]) +
                 R[0][2] * (R[1][0] * R[2][1] - R[1][1] * R[2][0]);
    // A projection matrix is known only up to scale, sign included. The determinant shows that the
    // decomposition settled the sign on a rotation and not on a reflection.
    EXPECT_NEAR(det, 1.0, 1e-12);
    // Centre errors are judged relative to the size of the scene; the added 8 keeps the divisor
    // away from zero for a camera near the origin.
    const double dist = Ct.Length() + 8.0;
    const double rotErr = AngleBetween(R, Rt), cenErr = (C - Ct).Length() / dist;
    if (k.noisePx == 0.0) {
      EXPECT_LT(rotErr, 0.01);
      EXPECT_LT(cenErr, 1e-6);
      EXPECT_NEAR(focal, 1.6, 1e-5);
    }
#ifdef ZV_HAVE_OPENCV
    // OpenCV's decomposition of the same matrix: the same centre, and the
    // same rotation once its y and z axes are turned to ours.
    cv::Mat Pm(3, 4, CV_64F), K, Rc, tc;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 4; ++j) Pm.at<double>(i, j) = P[i][j];
    cv::decomposeProjectionMatrix(Pm, K, Rc, tc);
    // OpenCV returns the centre as a homogeneous 4-vector, so it is divided by its last entry.
    const Vector Ccv(tc.at<double>(0) / tc.at<double>(3), tc.at<double>(1) / tc.at<double>(3),
                     tc.at<double>(2) / tc.at<double>(3));
    if (k.noisePx == 0.0) {
      EXPECT_LT((Ccv - Ct).Length() / dist, 1e-6);
    }
    // solvePnP with the true focal on the undistorted keys.
    ResectPoints pts;
    CollectResectPoints(c.crank, 0, 1, pts);
    std::vector<cv::Point3d> obj;
    std::vector<cv::Point2d> img;
    for (int32_t i = 0; i < pts.Count(); ++i) {
      obj.emplace_back(pts.X[3 * i], pts.X[3 * i + 1], pts.X[3 * i + 2]);
      img.emplace_back(pts.x[i], pts.y[i]);
    }
    const double a = o.cam->shotAspectRaw;
    cv::Mat Kt = (cv::Mat_<double>(3, 3) << 1.6, 0, 0, 0, 1.6 * a, 0, 0, 0, 1);
    cv::Mat rvec, tvec, Rp;
    ASSERT_TRUE(cv::solvePnP(obj, img, Kt, cv::noArray(), rvec, tvec, false, cv::SOLVEPNP_SQPNP));
    cv::Rodrigues(rvec, Rp);
    double Rpnp[3][3];
    // OpenCV's camera looks along +z with y down, here it is -z with y up. Negating rows 1 and 2
    // converts the rotation; the centre needs no flip, as it is a world point.
    const double flip[3] = {1, -1, -1};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) Rpnp[i][j] = flip[i] * Rp.at<double>(i, j);
    Vector Cp;
    for (int j = 0; j < 3; ++j)
      (j == 0 ? Cp.x : j == 1 ? Cp.y : Cp.z) =
          -(Rp.at<double>(0, j) * tvec.at<double>(0) + Rp.at<double>(1, j) * tvec.at<double>(1) +
            Rp.at<double>(2, j) * tvec.at<double>(2));
    const double pnpRot = AngleBetween(Rpnp, Rt), pnpCen = (Cp - Ct).Length() / dist;
    if (k.noisePx == 0.0) {
      EXPECT_LT(pnpRot, 0.01);
      EXPECT_LT(pnpCen, 1e-6);
    } else if (k.n >= 12) {
      // The linear start, with its focal free, stays near the peer's pose.
      EXPECT_LT(rotErr, std::max(0.05, 20 * pnpRot));
      EXPECT_LT(cenErr, std::max(2e-3, 20 * pnpCen));
    }
    std::printf("n %3d q %.2f noise %.1f: ours %.2e deg %.2e rel, decompose %.2e rel, SQPNP %.2e deg %.2e rel\n", k.n,
                k.quadratic, k.noisePx, rotErr, cenErr, (Ccv - Ct).Length() / dist, pnpRot, pnpCen);
#endif
  }
  // 6 trackers solve; 5 are too few.
  PoseScene s;
  BuildPoseScene(s, 3, With([](PoseOpts& p) { p.trackers = 6; }));
  double P[3][4];
  EXPECT_TRUE(ResectFrameDlt(s.crank->crank, 0, 1, P));
  s.Cam().trks[5]->solvable = 0;
  EXPECT_FALSE(ResectFrameDlt(s.crank->crank, 0, 1, P));
}

// ---- tripod start ----

TEST(TripodFrameEstimator, FocalAndRotationFromTwoFarTrackers) {
  struct Case {
    std::string name;
    double angleDeg, halfSep;
    bool estimate;
    bool ok;
    double focal;  // expected
  };
  // Half the angle is 20 degrees and each key is 0.4 off centre, so the focal is 0.4 / tan 20,
  // about 1.099.
  const double F40 = 0.4 / std::tan(20.0 * M_PI / 180.0);
  const std::vector<Case> cases = {
      {"40 degrees 0.8 apart", 40.0, 0.4, true, true, F40},
      {"known focal that matches", 40.0, 0.4, false, true, F40},
      {"known focal, an angle no focal reaches", 120.0, 0.1, false, false, 1.6},
      {"too wide for focal 0.5", 120.0, 0.1, true, false, 0.0},
      {"one spot", 40.0, 0.0, true, false, 0.0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    PoseScene s;
    BuildPoseScene(s, 9, With([](PoseOpts& p) { p.tripod = true, p.trackers = 2; }));
    SolveRun& c = *s.crank;
    CrankObj& o = s.Cam();
    const double h = k.angleDeg / 2 * M_PI / 180.0;
    o.trks[0]->trkPos = Vector(std::sin(h), std::cos(h), 0.0) * o.wldSize;
    o.trks[1]->trkPos = Vector(-std::sin(h), std::cos(h), 0.0) * o.wldSize;
    o.trks[0]->keys[1] = TrkKey{static_cast<float>(k.halfSep), 0.0f, 1.0f};
    o.trks[1]->keys[1] = TrkKey{static_cast<float>(-k.halfSep), 0.0f, 1.0f};
    // When the focal is to be estimated, the lens starts at 1.0, away from the answer, so the
    // result cannot be just the value passed in.
    o.cam->invTanHalfFov[1] = k.estimate ? 1.0 : k.focal;
    TripodFrameEstimator est(c.crank, 0, 1, k.estimate);
    ASSERT_EQ(est.count, 2);
    EXPECT_EQ(est.SolveFocal(), k.ok);
    // At focal 0.5 keys 0.1 off centre span about 22.6 degrees, far below 120, and a longer focal
    // only narrows that. The case is turned down before any evaluation.
    if (k.name == "too wide for focal 0.5") EXPECT_EQ(est.evaluations, 0);
    if (!k.ok) continue;
    // The cosine tolerance 1e-6 is about 2.7e-6 in focal here.
    EXPECT_NEAR(est.focal, F40, 3e-6);
    est.Apply();
    for (int i = 0; i < 2; ++i) {
      const Vector d = o.trks[i]->trkPos.Normalized();
      double Rw[3];
      // The solved rotation takes the tracker's world direction to camera axes, where it should
      // meet the ray of its key.
      for (int r = 0; r < 3; ++r) Rw[r] = o.Rot(1)[3 * r] * d.x + o.Rot(1)[3 * r + 1] * d.y + o.Rot(1)[3 * r + 2] * d.z;
      const Vector ray = est.rays[i];
      // The pair's angle is met to the cosine tolerance.
      EXPECT_NEAR(Rw[0], ray.x, 2e-6);
      EXPECT_NEAR(Rw[1], ray.y, 2e-6);
      EXPECT_NEAR(Rw[2], ray.z, 2e-6);
    }
    if (k.estimate) EXPECT_NEAR(o.cam->invTanHalfFov[1] * o.cam->fovScale, F40, 3e-6);
  }
}

// ---- 360-degree start ----

namespace {

// Trackers of frame f of a 360-degree camera on the rays of exact keys, with
// direction noise of about noiseRad.
void PlaceOnVRKeys(PoseScene& s, int32_t f, uint32_t seed, double noiseRad) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> U(-1, 1);
  CrankObj& o = s.Cam();
  const refproj::M3 R = gen::GetRot(o, f);
  for (auto& t : o.trks) {
    const float ku = static_cast<float>(U(rng)), kv = static_cast<float>(0.8 * U(rng));
    const LD lon = M_PIl * ku, lat = M_PIl / 2 * kv;
    // For example ku = 0.5 and kv = 0 give longitude 90 degrees and the direction (1, 0, 0), while
    // a key at the centre looks along -z. Positive kv points down.
    const LD d[3] = {std::cos(lat) * std::sin(lon), -std::sin(lat), -std::cos(lon) * std::cos(lat)};
    const LD depth = 2.0 + 3.0 * (U(rng) + 1.0);
    for (int i = 0; i < 3; ++i) {
      LD p = o.pathPos[3 * f + i];
      for (int k = 0; k < 3; ++k) p += R(k, i) * d[k] * depth;
      (i == 0 ? t->trkPos.x : i == 1 ? t->trkPos.y : t->trkPos.z) = double(p);
    }
    t->keys[f].u = static_cast<float>(ku + noiseRad / M_PI * U(rng));
    t->keys[f].v = static_cast<float>(kv + noiseRad / (M_PI / 2) * U(rng));
  }
}

struct Truth {
  double R[3][3];
  Vector C;
};
Truth Hide(CrankObj& o, int32_t f) {
  Truth t;
  o.GetRot(f, t.R);
  t.C = o.Pos(f);
  o.SetCamValid(f, false);
  double I[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  o.SetRot(f, I);
  // The identity and a far-off position replace the true pose, so an estimator that changes
  // nothing cannot pass. A second Hide returns these values, not the truth.
  o.SetPos(f, Vector(5, 5, 5));
  return t;
}

}  // namespace

TEST(EstimateVRFrame, HiddenPoseRecovered) {
  for (double noise : {0.0, 0.001}) {
    SCOPED_TRACE(noise);
    PoseScene s;
    BuildPoseScene(s, 31, With([](PoseOpts& p) { p.vr = true, p.trackers = 30, p.lensMode = FOV_KNOWN; }));
    SolveRun& c = *s.crank;
    PlaceOnVRKeys(s, 1, 4, noise);
    CrankObj& o = s.Cam();
    const Truth t = Hide(o, 1);
    ASSERT_TRUE(EstimatePaths(c.crank, 0, 1, -1, 1));
    double R[3][3];
    o.GetRot(1, R);
    if (noise == 0.0) {
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(R[i][j], t.R[i][j], 1e-6);
      EXPECT_LT((o.Pos(1) - t.C).Length(), 1e-6);
    } else {
      EXPECT_LT(AngleBetween(R, t.R), 0.05);
    }
    EXPECT_TRUE(o.camValid[1]);
  }
}

TEST(EstimateVRFrame, FailuresMirrorsAndWorkers) {
  PoseScene s;
  BuildPoseScene(s, 32, With([](PoseOpts& p) { p.vr = true, p.trackers = 20, p.lensMode = FOV_KNOWN; }));
  SolveRun& c = *s.crank;
  PlaceOnVRKeys(s, 1, 5, 0.0);
  CrankObj& o = s.Cam();
  Hide(o, 1);
  // Same pose bits on 1, 4 and 16 workers.
  std::vector<double> first;
  for (int w : {1, 4, 16}) {
    ParallelTaskPool pool(w);
    // Hiding again before each run gives all worker counts the same start, instead of the pose the
    // previous run found.
    Hide(o, 1);
    ASSERT_TRUE(EstimateVRFrame(c.crank, 0, 1, &pool));
    std::vector<double> got(o.Rot(1), o.Rot(1) + 9);
    for (int k = 0; k < 3; ++k) got.push_back(o.pathPos[3 + k]);
    if (first.empty())
      first = got;
    else
      EXPECT_EQ(got, first) << w << " workers";
    double R[3][3];
    o.GetRot(1, R);
    const double det = R[0][0] * (R[1][1] * R[2][2] - R[1][2] * R[2][1]) -
                       R[0][1] * (R[1][0] * R[2][2] - R[1][2] * R[2][0]) + R[0][2] * (R[1][0] * R[2][1] - R[1][1] * R[2][0]);
    EXPECT_GT(det, 0.0);
  }
  // A mirrored fit costs 2 more.
  {
    VRChurchOpt opt(c.crank, 0, 1);
    VRChurchOpt mirror(c.crank, 0, 1);
    // Negating x of the observed directions gives a mirror image of the scene, which no proper
    // rotation can reproduce.
    for (int32_t j = 0; j < mirror.count; ++j) mirror.observed[3 * j] = -mirror.observed[3 * j];
    opt.p[0] = opt.p[1] = opt.p[2] = 0.0;
    mirror.p[0] = mirror.p[1] = mirror.p[2] = 0.0;
    EXPECT_GE(mirror.Evaluate(), 2.0);
  }
  // Fewer than 3 near trackers.
  for (int32_t i = 2; i < o.ntrks; ++i) o.trks[i]->isFar = 1;
  Hide(o, 1);
  EXPECT_FALSE(EstimateVRFrame(c.crank, 0, 1, nullptr));
  EXPECT_FALSE(EstimatePaths(c.crank, 0, 1, -1, 1));
}

// ---- the driver ----

TEST(EstimatePaths, LensModes) {
  struct Case {
    std::string name;
    int32_t mode;
    bool hint, settled;
    bool estimated;
  };
  const std::vector<Case> cases = {
      {"known", FOV_KNOWN, false, false, false},
      {"fixed", FOV_FIXED, false, false, true},
      {"fixed, settled", FOV_FIXED, false, true, false},
      {"zooming with a hint", FOV_ZOOM, true, false, false},
      {"zooming", FOV_ZOOM, false, false, true},
      {"fixed with estimate", FOV_FIXED_ESTIMATE, false, false, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    PoseScene s;
    BuildPoseScene(s, 41, With([&](PoseOpts& p) { p.lensMode = k.mode, p.trackers = 30; }));
    SolveRun& c = *s.crank;
    CrankObj& o = s.Cam();
    CrankLens& L = *o.cam;
    const double Ftrue = L.invTanHalfFov[1];
    const Truth t = Hide(o, 1);
    L.SetLensValid(1, false);
    if (k.hint) {
      L.zoomHint.assign(L.nframe, 0.0);
      // The hint is in scaled units, the focal times fovScale, while invTanHalfFov is stored
      // without the scale. The stored value is set wrong on purpose, so the exact match below can
      // only come from the hint.
      L.zoomHint[1] = Ftrue * L.fovScale;
      L.invTanHalfFov[1] = 1.3;
    } else if (k.estimated) {
      // A wrong start that the solve has to correct. Modes that do not estimate keep the true
      // focal instead and must return it bit for bit.
      L.invTanHalfFov[1] = 1.3;
    }
    // The fourth argument is the reference frame, with -1 for none. The last one is 1 when the
    // focal counts as settled, which turns a fixed lens from estimated to kept.
    ASSERT_TRUE(EstimatePaths(c.crank, 0, 1, -1, k.settled ? 1 : 0));
    EXPECT_TRUE(o.camValid[1]);
    EXPECT_TRUE(L.lensValid[1]);
    if (k.estimated)
      EXPECT_NEAR(L.invTanHalfFov[1], Ftrue, 1e-5);
    else
      EXPECT_EQ(L.invTanHalfFov[1], Ftrue);
    double R[3][3];
    o.GetRot(1, R);
    EXPECT_LT(AngleBetween(R, t.R), 1e-4);
    EXPECT_LT((o.Pos(1) - t.C).Length(), 1e-5);
  }
  // From a reference frame.
  PoseScene s;
  BuildPoseScene(s, 42, With([](PoseOpts& p) { p.trackers = 30; }));
  CrankObj& o = s.Cam();
  const Truth t = Hide(o, 2);
  ASSERT_TRUE(EstimatePaths(s.crank->crank, 0, 2, 1, 0));
  EXPECT_LT((o.Pos(2) - t.C).Length(), 1e-5);
}

TEST(EstimateAndRebaseFrame, SnapsTheRotation) {
  for (double deg : {20.0, 45.0}) {
    SCOPED_TRACE(deg);
    PoseScene s;
    BuildPoseScene(s, 51, With([](PoseOpts& p) { p.trackers = 30, p.lensMode = FOV_KNOWN; }));
    SolveRun& c = *s.crank;
    CrankObj& o = s.Cam();
    refproj::V3 w;
    w[1] = deg * M_PIl / 180;
    gen::SetRot(o, 1, refproj::Exp(w));
    o.SetPos(1, Vector(0.5, -1.0, 2.0));
    for (auto& tp : o.trks) {
      double R[3][3];
      o.GetRot(1, R);
      // Camera coordinates with a depth of 6 plus the old z, which places the trackers ahead of
      // the turned camera. The transpose of R then takes them to the world.
      const Vector d(tp->trkPos.x * 0.3, tp->trkPos.y * 0.3, -6.0 - tp->trkPos.z);
      tp->trkPos = o.Pos(1) + Vector(R[0][0] * d.x + R[1][0] * d.y + R[2][0] * d.z,
                                     R[0][1] * d.x + R[1][1] * d.y + R[2][1] * d.z,
                                     R[0][2] * d.x + R[1][2] * d.y + R[2][2] * d.z);
    }
    posekit::Rekey(c, 2, 0.0);
    double R0[3][3];
    o.GetRot(1, R0);
    const Vector C0 = o.Pos(1);
    std::vector<Vector> P0;
    for (auto& tp : o.trks) P0.push_back(tp->trkPos);
    ASSERT_TRUE(EstimateAndRebaseFrame(c.crank, 0, 1));
    const double c45 = std::cos(deg * M_PI / 180), s45 = std::sin(deg * M_PI / 180);
    // The expected matrix is rounded entry by entry. At 20 degrees cos is 0.94 and sin 0.34,
    // giving the identity; at 45 degrees both are 0.71, so the corner entries become 1, 1, -1 and
    // 1.
    const double S[3][3] = {{1, 0, c45 > 0.5 && s45 > 0.5 ? 1.0 : 0.0}, {0, 1, 0}, {s45 > 0.5 ? -1.0 : 0.0, 0, 1}};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_EQ(o.Rot(1)[3 * i + j], S[i][j]);
    EXPECT_EQ(o.Pos(1).Length(), 0.0);
    for (size_t k = 0; k < P0.size(); ++k) {
      const Vector d = P0[k] - C0;
      double q[3];
      // q is the tracker in the old camera's axes, from the pose saved before the call. The
      // rebased tracker is the transpose of S times q, with the camera now at the origin.
      for (int i = 0; i < 3; ++i) q[i] = R0[i][0] * d.x + R0[i][1] * d.y + R0[i][2] * d.z;
      double e[3];
      for (int j = 0; j < 3; ++j) e[j] = S[0][j] * q[0] + S[1][j] * q[1] + S[2][j] * q[2];
      EXPECT_NEAR(o.trks[k]->trkPos.x, e[0], 1e-6);
      EXPECT_NEAR(o.trks[k]->trkPos.y, e[1], 1e-6);
      EXPECT_NEAR(o.trks[k]->trkPos.z, e[2], 1e-6);
    }
  }
}

TEST(RotateSolutionX90, ExactQuarterTurn) {
  PoseScene s;
  BuildPoseScene(s, 61, PoseOpts());
  SolveRun& c = *s.crank;
  CrankObj& o = s.Cam();
  const std::vector<double> rot(o.Rot(1), o.Rot(1) + 9);
  const Vector C = o.Pos(1);
  std::vector<Vector> P;
  for (auto& t : o.trks) P.push_back(t->trkPos);
  const double e0 = FrameReprojError(c.crank, 0, 1);
  RotateSolutionX90(c.crank, 0, 1);
  // Turning by -90 degrees about X (rows: the turned axes): (x, y, z) -> (x, z, -y).
  const double Rx[3][3] = {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      EXPECT_EQ(o.Rot(1)[3 * i + j], rot[3 * i] * Rx[0][j] + rot[3 * i + 1] * Rx[1][j] + rot[3 * i + 2] * Rx[2][j]);
  auto turned = [&](const Vector& v) {
    return Vector(Rx[0][0] * v.x + Rx[1][0] * v.y + Rx[2][0] * v.z, Rx[0][1] * v.x + Rx[1][1] * v.y + Rx[2][1] * v.z,
                  Rx[0][2] * v.x + Rx[1][2] * v.y + Rx[2][2] * v.z);
  };
  // A quarter turn only swaps and negates coordinates, so nothing is rounded and exact comparison
  // holds.
  EXPECT_EQ(o.Pos(1).x, turned(C).x);
  EXPECT_EQ(o.Pos(1).y, turned(C).y);
  EXPECT_EQ(o.Pos(1).z, turned(C).z);
  for (size_t k = 0; k < P.size(); ++k) {
    EXPECT_EQ(o.trks[k]->trkPos.y, turned(P[k]).y);
    EXPECT_EQ(o.trks[k]->trkPos.z, turned(P[k]).z);
  }
  // The error is a sum over products taken in a different order after the turn, so it is allowed a
  // tiny difference.
  EXPECT_NEAR(FrameReprojError(c.crank, 0, 1), e0, 1e-12);
}
