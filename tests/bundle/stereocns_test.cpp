// Stereo terms of the bundle on a generated camera pair: the Jacobians of the
// six values against central differences of the pose-to-values conversion,
// the added normal-equation terms against the dense residual Jacobian, the
// error sums at the truth, the identical-FOV terms, worker-count invariance,
// and a noisy pair solved with a known inter-ocular distance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "bundle/coordcons.h"
#include "bundle/crank.h"
#include "bundle/genscene.h"
#include "bundle/memphase.h"
#include "bundle/stereogeom.h"
#include "bundle/stereorig.h"
#include "foundation/parallel.h"
#include "numeric/matrix.h"

#ifdef ZV_HAVE_CERES
#include <ceres/ceres.h>
#include <ceres/rotation.h>
#endif

namespace {

using namespace stereorig;

// Fixes the channel order used throughout: 0 is the inter-ocular distance, a length, and 1 to 5
// are angles in radians. The modes, weights, targets and Jacobian rows are indexed the same way,
// so a changed order here would compare unlike values. The index must lie in 0 to 5.
double Val(const StereoGeometry& g, int i) {
  const double v[6] = {g.iod, g.direction, g.elevation, g.vergence, g.tilt, g.roll};
  return v[i];
}

// The update of a pose variable k by h, as the bundle step applies it.
void Nudge(CrankObj& o, int32_t f, int k, double h) {
  // Variables 0 to 2 turn the camera and 3 to 5 move it. A position step is counted in units of
  // the record's world size: with wldSize 2.5, h = 1e-6 moves the camera by 2.5e-6. Derivatives by
  // position taken with this function therefore contain that factor, as the analytic ones must.
  if (k >= 3) {
    Vector p = o.Pos(f);
    (k == 3 ? p.x : k == 4 ? p.y : p.z) += h * o.wldSize;
    o.SetPos(f, p);
    return;
  }
  // The step is a small rotation about one axis that multiplies the stored matrix from the left.
  // Multiplying from the right would describe a different variable and give different derivatives.
  Matrix3x1 ang;
  ang[0] = ang[1] = ang[2] = 0.0;
  ang[k] = h;
  Matrix3x3 E;
  E.SetRotZYX(ang);
  double* P = o.Rot(f);
  // The product goes to a separate array because each new row needs all three old rows. Writing
  // straight into P would mix new rows with old ones.
  double N[9];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) N[3 * i + j] = E(i, 0) * P[j] + E(i, 1) * P[3 + j] + E(i, 2) * P[6 + j];
  std::copy(N, N + 9, P);
}

// Checks the analytic derivatives of the six values by the pose variables of both cameras. The
// return value is checked too: it is true when the left camera is dominant, which holds for
// dominance 0 and 2.
TEST(StereoJacobians, MatchCentralDifferencesForEveryDominance) {
  for (int32_t dom = 0; dom < 4; ++dom) {
    SCOPED_TRACE(dom);
    RigOptions o;
    o.dominance = dom;
    o.frames = 3;
    o.trackers = 4;
    o.worldSize = 2.5;
    // Strongly verged and tilted, so that the rotation terms are not near the identity.
    o.truth = StereoGeometry{0.3, 12 * kDeg, -7 * kDeg, 9 * kDeg, 6 * kDeg, 11 * kDeg};
    Rig r = MakeRig(20 + dom, o);
    Crank& c = *r.g.crank;
    CrankObj& L = *c.obj[0];
    CrankObj& R = *c.obj[1];
    const bool leftDominant = dom == 0 || dom == 2;
    for (int32_t f = 0; f < 3; ++f) {
      StereoGeometry v;
      // Indexed [value][variable]. Jd belongs to the dominant camera and Js to the secondary one,
      // so which of them describes the left eye depends on the dominance.
      double Jd[6][6], Js[6][6];
      EXPECT_EQ(L.StereoJacobians(R, f, v, Jd, Js), leftDominant);
      StereoGeometry g;
      L.StereoGeometryAt(R, f, g);
      // Compared exactly: the values returned with the Jacobians must be the same numbers the
      // plain conversion gives, or residual and derivative would belong to slightly different
      // poses.
      for (int i = 0; i < 6; ++i) EXPECT_EQ(Val(v, i), Val(g, i));
      for (int side = 0; side < 2; ++side) {
        // Side 0 is the dominant camera. For dominance 1, leftDominant is false, so side 0 picks R
        // and side 1 picks L.
        CrankObj& who = (side == 0) == leftDominant ? L : R;
        for (int k = 0; k < 6; ++k) {
          const double h = 1e-6;
          // The whole paths are saved and copied back. Undoing a nudge with the opposite nudge
          // would leave rounding behind, and later differences would start from a slightly moved
          // pose.
          const std::vector<double> rot = who.pathRot, pos = who.pathPos;
          Nudge(who, f, k, h);
          StereoGeometry gp;
          L.StereoGeometryAt(R, f, gp);
          who.pathRot = rot, who.pathPos = pos;
          Nudge(who, f, k, -h);
          StereoGeometry gm;
          L.StereoGeometryAt(R, f, gm);
          who.pathRot = rot, who.pathPos = pos;
          for (int i = 0; i < 6; ++i) {
            // The truncation error of a central difference is of order h squared, 1e-12, and
            // rounding adds about 1e-16 / 1e-6 = 1e-10. Both lie well below the tolerance of 1e-7.
            const double num = (Val(gp, i) - Val(gm, i)) / (2 * h);
            const double ana = side == 0 ? Jd[i][k] : Js[i][k];
            EXPECT_NEAR(ana, num, 1e-7 * std::max(1.0, std::fabs(num))) << "side " << side << " var " << k
                                                                          << " value " << i;
          }
        }
      }
    }
  }
}

// The weighted residuals of the pair at frame f as the error sum sees them,
// with the unknowns' current values.
std::vector<double> Residuals(Crank& c, int32_t f) {
  CrankObj& L = *c.obj[0];
  const CrankLens& cam = *L.cam;
  StereoGeometry g;
  L.StereoGeometryAt(*c.obj[1], f, g);
  std::vector<double> r;
  const double scale = cam.stereoScale;
  for (int i = 0; i < 6; ++i) {
    // An empty weight list means weight 1. The inter-ocular row is also divided by the lens's
    // stereoScale, which makes a length comparable with the angles.
    double h = (cam.stereoWei[i].empty() ? 1.0 : cam.stereoWei[i][f]) / (i == 0 ? scale : 1.0);
    double target;
    // Mode 1 reads a target per frame, mode 2 the one value shared by the whole shot, and other
    // modes give no row. The result therefore has as many entries as there are channels in mode 1
    // or 2, in channel order: modes {1, 0, 0, 2, 1, 2} give four rows.
    if (cam.stereoMode[i] == 1)
      target = cam.stereoVal[i][f];
    else if (cam.stereoMode[i] == 2)
      target = cam.stereoFixed[i];
    else
      continue;
    // Value minus target. The sign matters to the callers, which form the right-hand side as minus
    // the Jacobian's transpose times these residuals.
    r.push_back(h * (Val(g, i) - target));
  }
  return r;
}

// Builds the Jacobian by differencing Residuals and compares its products with what
// AddStereoConstraints put into the block matrices. Dominance 0 and 3 cover a left and a right
// dominant camera.
TEST(StereoTerms, EqualTheNormalEquationsOfTheDenseResidualJacobian) {
  for (int32_t dom : {0, 3}) {
    SCOPED_TRACE(dom);
    RigOptions o;
    o.dominance = dom;
    o.frames = 4;
    o.trackers = 6;
    // Known IOD and tilt, Fixed Unknown vergence and roll, 50 and 66 dB weights.
    const int32_t modes[6] = {1, 0, 0, 2, 1, 2};
    const double db[6] = {50, 60, 60, 66, 60, 60};
    std::copy(modes, modes + 6, o.modes);
    std::copy(db, db + 6, o.weightDb);
    o.truth = StereoGeometry{0.065, 3 * kDeg, 1 * kDeg, 4 * kDeg, 2 * kDeg, -1 * kDeg};
    Rig r = MakeRig(40 + dom, o);
    Crank& c = *r.g.crank;
    // Block numbers and columns are read from the layout, so it has to be built before anything
    // below looks them up.
    c.BuildLayout();
    CrankObj& L = *c.obj[0];
    CrankObj& R = *c.obj[1];
    ASSERT_EQ(L.stereoLinked, 1);
    CrankLens& cam = *L.cam;
    // Both whole-shot unknowns must have a column in the shared range that starts at colL. Further
    // down, k - c.colL is a column of blkF, and an unassigned unknown would index outside it.
    ASSERT_GE(cam.stereoUnkCol[3], c.colL);
    ASSERT_GE(cam.stereoUnkCol[5], c.colL);
    // Off the truth, so that the residuals are not zero.
    for (int32_t f = 0; f < o.frames; ++f) Nudge(R, f, 1, 0.01), Nudge(R, f, 3, 0.002), Nudge(L, f, 5, -0.003);
    cam.stereoFixed[3] += 0.004, cam.stereoFixed[5] -= 0.002;
    // No image terms are added in this test, so the entries compared below are the share of the
    // stereo rows alone.
    c.ZeroBundle();
    c.AddStereoConstraints();
    const int32_t f = 2, blk = L.oBlk[f];
    // Both cameras must sit in one block at this frame. The products of a left with a right
    // variable are looked up in that block's blkB.
    ASSERT_EQ(R.oBlk[f], blk);
    // Dense Jacobian of the residuals by the block's 12 pose variables and the two unknowns.
    const std::vector<double> r0 = Residuals(c, f);
    const size_t m = r0.size();
    // Variables 0 to 5 are the left pose, 6 to 11 the right pose, 12 the vergence unknown and 13
    // the roll unknown.
    const int nv = 14;
    std::vector<std::vector<double>> J(m, std::vector<double>(nv));
    for (int v = 0; v < nv; ++v) {
      const double h = 1e-6;
      std::vector<double> rp, rm;
      if (v < 12) {
        CrankObj& who = v < 6 ? L : R;
        const std::vector<double> rot = who.pathRot, pos = who.pathPos;
        Nudge(who, f, v % 6, h);
        rp = Residuals(c, f);
        who.pathRot = rot, who.pathPos = pos;
        Nudge(who, f, v % 6, -h);
        rm = Residuals(c, f);
        who.pathRot = rot, who.pathPos = pos;
      } else {
        // Variable 12 stands for channel 3 and variable 13 for channel 5, the two channels in mode
        // 2. Their values are shifted in place and put back from the saved number, not by
        // subtracting the step.
        const int ch = v == 12 ? 3 : 5;
        const double keep = cam.stereoFixed[ch];
        cam.stereoFixed[ch] = keep + h;
        rp = Residuals(c, f);
        cam.stereoFixed[ch] = keep - h;
        rm = Residuals(c, f);
        cam.stereoFixed[ch] = keep;
      }
      for (size_t i = 0; i < m; ++i) J[i][v] = (rp[i] - rm[i]) / (2 * h);
    }
    // Translates the test's numbering into columns of the block. Variable 8, for example, is the
    // right camera's third one: R.oCol[f] + 8 - 6 = R.oCol[f] + 2.
    auto col = [&](int v) { return v < 6 ? L.oCol[f] + v : R.oCol[f] + v - 6; };
    for (int a = 0; a < 12; ++a) {
      double g = 0.0;
      // The right-hand side is minus the gradient, so that solving the system gives a step towards
      // lower error.
      for (size_t i = 0; i < m; ++i) g -= J[i][a] * r0[i];
      EXPECT_NEAR(c.blkG[blk](col(a), 0), g, 1e-6 * std::max(1.0, std::fabs(g))) << a;
      for (int b = 0; b < 12; ++b) {
        double s = 0.0;
        for (size_t i = 0; i < m; ++i) s += J[i][a] * J[i][b];
        EXPECT_NEAR(c.blkB[blk](col(a), col(b)), s, 1e-6 * std::max(1.0, std::fabs(s))) << a << " " << b;
      }
      // The coupling between the poses and the shared unknowns is kept apart from the pose block,
      // in blkF, whose columns count from colL.
      for (int u = 12; u < 14; ++u) {
        double s = 0.0;
        for (size_t i = 0; i < m; ++i) s += J[i][a] * J[i][u];
        const int32_t k = cam.stereoUnkCol[u == 12 ? 3 : 5];
        EXPECT_NEAR(c.blkF[blk](col(a), k - c.colL), s, 1e-6 * std::max(1.0, std::fabs(s))) << a << " " << u;
      }
    }
    // The unknowns' diagonal and right-hand side sum over every frame.
    for (int u = 12; u < 14; ++u) {
      // A one-sided difference is enough here. The residual is linear in the unknown, so the
      // quotient has no truncation error, just rounding of about 1e-10 against a tolerance of
      // 1e-5.
      double d = 0.0, g = 0.0;
      for (int32_t t = 0; t < o.frames; ++t) {
        const std::vector<double> rt = Residuals(c, t);
        const double keep = cam.stereoFixed[u == 12 ? 3 : 5];
        cam.stereoFixed[u == 12 ? 3 : 5] = keep + 1e-6;
        const std::vector<double> rq = Residuals(c, t);
        cam.stereoFixed[u == 12 ? 3 : 5] = keep;
        for (size_t i = 0; i < rt.size(); ++i) {
          const double j = (rq[i] - rt[i]) / 1e-6;
          d += j * j;
          g -= j * rt[i];
        }
      }
      const int32_t k = cam.stereoUnkCol[u == 12 ? 3 : 5];
      EXPECT_NEAR(c.matD(k, k), d, 1e-5 * d);
      EXPECT_NEAR(c.rhsD[k], g, 1e-5 * std::max(1e-6, std::fabs(g)));
    }
  }
}

// Checks the error sum and the weight sum that go with the stereo rows, first at the truth, then
// with one target moved, then with two channels switched off.
TEST(StereoPairError, ZeroAtTheTruthAndTheWeightedSquareOffIt) {
  RigOptions o;
  for (int ch = 0; ch < 6; ++ch) o.modes[ch] = 1;
  o.truth.vergence = 1.5 * kDeg;
  Rig r = MakeRig(5, o);
  Crank& c = *r.g.crank;
  CrankObj& L = *c.obj[0];
  CrankLens& cam = *L.cam;
  c.BuildLayout();
  // Known values: the truth of each frame.
  for (int32_t f = 0; f < o.frames; ++f)
    for (int ch = 0; ch < 6; ++ch) cam.stereoVal[ch][f] = Val(r.truth[f], ch);
  double e = 0.0, w = 0.0;
  c.StereoPairError(L, &e, &w);
  // This is a sum of squares, so the bound of 1e-24 asks for weighted residuals below 1e-12.
  EXPECT_LT(e, 1e-24);
  // The amplitude weight of the inter-ocular row is 1 / 0.065 = 15.38, which is 236.7 when
  // squared. The five angles weigh 1 each, so a frame contributes about 241.7 to the weight sum.
  const double h0 = 1.0 / 0.065;
  EXPECT_NEAR(w, o.frames * (h0 * h0 + 5.0), 1e-9 * w);
  // One target off by 0.01 rad at one frame at 66 dB: (2 * 0.01)^2 added.
  cam.stereoWei[4][3] = std::pow(10.0, (66.0 - 60.0) / 20.0);
  cam.stereoVal[4][3] += 0.01;
  // Both sums are reset before the next call, so that each reading stands alone.
  e = w = 0.0;
  c.StereoPairError(L, &e, &w);
  // 66 dB is 6 above the neutral 60, an amplitude of 10^0.3 = 1.995. The expected error is 3.98 *
  // 1e-4 = 3.98e-4.
  const double h = std::pow(10.0, 6.0 / 20.0);
  EXPECT_NEAR(e, h * h * 1e-4, 1e-12);
  // As-Is and a Varying channel without its bit add nothing.
  cam.stereoMode[4] = 0, cam.stereoMode[5] = 3;
  e = w = 0.0;
  c.StereoPairError(L, &e, &w);
  // Three angle channels remain beside the distance. The raised weight set above for channel 4 at
  // frame 3 no longer counts, because that channel is now off.
  EXPECT_NEAR(w, o.frames * (h0 * h0 + 3.0), 1e-9 * w);
}

// Adds the same terms without a pool and with 1, 4 and 16 workers, and compares the matrices with
// those of the first run.
TEST(StereoTerms, SameBlocksForAnyNumberOfWorkers) {
  RigOptions o;
  o.frames = 40;
  o.trackers = 8;
  const int32_t modes[6] = {1, 1, 0, 2, 1, 2};
  std::copy(modes, modes + 6, o.modes);
  Rig r = MakeRig(9, o);
  Crank& c = *r.g.crank;
  c.BuildLayout();
  // The turns repeat over 0, 0.001, 0.002, 0.003 and 0.004, so neighbouring frames have different
  // residuals and a term written to the wrong frame changes the result.
  for (int32_t f = 0; f < o.frames; ++f) Nudge(*c.obj[1], f, 0, 0.001 * (f % 5));
  std::vector<double> refB, refD;
  for (int workers : {0, 1, 4, 16}) {
    SCOPED_TRACE(workers);
    std::unique_ptr<ParallelTaskPool> pool(workers > 0 ? new ParallelTaskPool(workers) : nullptr);
    c.UsePool(pool.get());
    c.BuildLayout();
    c.ZeroBundle();
    // The whole blocks are compared, including entries the stereo terms do not touch. Those must
    // start at zero too, or leftovers of the previous run would show up as differences.
    for (int32_t k = 0; k < c.nblk; ++k)
      for (const StridedBlock* m : {&c.blkB[k], &c.blkG[k], &c.blkF[k]})
        for (int64_t i = 0; i < m->rows; ++i)
          for (int64_t j = 0; j < m->cols; ++j) (*m)(i, j) = 0.0;
    c.AddStereoConstraints();
    std::vector<double> b, d;
    for (int32_t k = 0; k < c.nblk; ++k)
      for (int64_t i = 0; i < c.blkB[k].rows; ++i) {
        for (int64_t j = 0; j < c.blkB[k].cols; ++j) b.push_back(c.blkB[k](i, j));
        b.push_back(c.blkG[k](i, 0));
        for (int64_t j = 0; j < c.blkF[k].cols; ++j) b.push_back(c.blkF[k](i, j));
      }
    for (int32_t k = c.colL; k < c.tBcol; ++k) d.push_back(c.matD(k, k)), d.push_back(c.rhsD[k]);
    // The run without a pool comes first and becomes the reference for the others.
    if (refB.empty()) {
      refB = b, refD = d;
      continue;
    }
    // The blocks must agree bit for bit. The shared columns sum over many frames, and the rounding
    // of such a sum depends on the order of adding, so they get a relative tolerance of 1e-13.
    EXPECT_EQ(b, refB);
    ASSERT_EQ(d.size(), refD.size());
    for (size_t i = 0; i < d.size(); ++i) EXPECT_NEAR(d[i], refD[i], 1e-13 * std::max(1.0, std::fabs(refD[i])));
    // The Crank was given a plain pointer, and the pool dies at the end of this loop pass, so the
    // pointer is withdrawn first. The early continue above can skip this because the first pass
    // has no pool.
    c.UsePool(nullptr);
  }
}

TEST(IdentFovTerms, OneTermOnTheTwoWholeShotColumns) {
  RigOptions o;
  // Turns off the six camera-pair channels, leaving the identical-FOV term as the subject of the
  // test.
  for (int ch = 0; ch < 6; ++ch) o.modes[ch] = 0;
  o.identiDb = 66.0;
  o.lensMode = FOV_FIXED;
  Rig r = MakeRig(3, o);
  Crank& c = *r.g.crank;
  CrankLens& L = *c.lens[0];
  CrankLens& P = *c.lens[1];
  c.BuildLayout();
  ASSERT_EQ(L.identiActive, 1);
  // A lens's own columns are relative to its first column, so the two are added to reach the
  // position in matD and rhsD.
  const int32_t a = L.lensCol + L.fovCol, b = P.lensCol + P.fovCol;
  ASSERT_GE(L.fovCol, 0);
  ASSERT_GE(P.fovCol, 0);
  L.fovScale = 1.01, P.fovScale = 0.98;
  c.ZeroBundle();
  c.AddIdentFovTerms();
  // 66 dB gives w = 1.995 and w2 = 3.98. The residual is w times the difference of the two scales,
  // so the diagonal entries are w2 and the mixed ones -w2.
  const double w = std::pow(10.0, 6.0 / 20.0), w2 = w * w;
  EXPECT_NEAR(c.matD(a, a), w2, 1e-12);
  EXPECT_NEAR(c.matD(b, b), w2, 1e-12);
  EXPECT_NEAR(c.matD(a, b), -w2, 1e-12);
  EXPECT_NEAR(c.matD(b, a), -w2, 1e-12);
  // With scales 1.01 and 0.98 this is 3.98 * -0.03 = -0.119. The left scale is pushed down and the
  // right one up by the same amount, so the two move towards each other.
  EXPECT_NEAR(c.rhsD[a], w2 * (0.98 - 1.01), 1e-12);
  EXPECT_NEAR(c.rhsD[b], -w2 * (0.98 - 1.01), 1e-12);
  double e = 0.0, ws = 0.0;
  c.IdentFovError(&e, &ws);
  EXPECT_NEAR(e, w2 * 0.03 * 0.03, 1e-12);
  EXPECT_NEAR(ws, w2, 1e-12);
}

// Holds the dominant camera's first pose; the scale comes from the stereo terms.
struct NoTerms : ConstraintTermSource {
  void Add(Crank&, CrankObj&, double*, double*) override {}
};

// Without noise the pair returns to the truth (to the float keys' rounding); with 0.25 px of noise the
// Known IOD still holds exactly (scale is free in the image terms), the turn
// of the secondary camera is found to a few hundredths of a degree and the
// direction of the short base line to a few tenths.
TEST(StereoPairSolve, NoisyPairReachesTheKnownIodAndTheTrueRelativePose) {
  struct Case {
    int32_t dom;
    double noisePx, turnDeg, baseDeg;
  };
  // The limits are in degrees. The runs without noise must come back to the truth almost
  // completely, while those with noise get a much wider limit for the base line than for the turn.
  for (const Case k : {Case{0, 0.0, 1e-5, 1e-4}, Case{3, 0.0, 1e-5, 1e-4}, Case{0, 0.25, 0.02, 0.5},
                       Case{1, 0.25, 0.02, 0.5}, Case{2, 0.25, 0.02, 0.5}}) {
    const int32_t dom = k.dom;
    SCOPED_TRACE(dom);
    SCOPED_TRACE(k.noisePx);
    RigOptions o;
    o.dominance = dom;
    o.weightDb[0] = 90.0;
    o.frames = 10;
    o.trackers = 40;
    o.noise = k.noisePx / 960.0;  // pixels of a 1920-pixel image, in half widths
    // Known IOD; the five angles one unknown each for the whole shot.
    const int32_t modes[6] = {1, 2, 2, 2, 2, 2};
    std::copy(modes, modes + 6, o.modes);
    // One unknown for the whole shot can match just a constant vergence. Jitter from frame to
    // frame would leave an error that no solution removes.
    o.vergenceJitterDeg = 0.0;
    Rig r = MakeRig(60 + dom, o);
    Crank& c = *r.g.crank;
    c.options.stopOnErrorHpix = 0.0;
    c.options.maxIterations = 100;
    const bool leftDominant = dom == 0 || dom == 2;
    CrankObj& D = leftDominant ? *c.obj[0] : *c.obj[1];
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> U(-1, 1);
    for (auto& op : c.obj) {
      for (int32_t f = 0; f < op->nframe; ++f) {
        // This pose is held during the solve. If it were moved off the truth here, it could not
        // return, and the whole solution would be carried along with it.
        if (op.get() == &D && f == 0) continue;
        for (int k = 0; k < 3; ++k) Nudge(*op, f, k, 0.2 * kDeg * U(rng));
        op->SetPos(f, op->Pos(f) + Vector(U(rng), U(rng), U(rng)) * 0.004);
      }
      for (auto& t : op->trks) t->trkPos += Vector(U(rng), U(rng), U(rng)) * 0.03;
    }
    // Index i is the same scene point in both eyes. The loop above moved the two copies by
    // different random amounts, so the right eye's copies are set to the left's to start the pair
    // at one position.
    for (size_t i = 0; i < c.obj[1]->trks.size(); ++i) c.obj[1]->trks[i]->trkPos = c.obj[0]->trks[i]->trkPos;
    NoTerms none;
    c.constraintTerms = &none;
    // Just the dominant camera is held. The secondary one must find its pose from the images and
    // the stereo rows, and the scale comes from the known distance.
    D.tempFlags = 6;
    D.heldFrame = 0;
    ASSERT_EQ(c.Optimize(), 1);
    double worstAngle = 0.0, worstIod = 0.0;
    for (int32_t f = 0; f < o.frames; ++f) {
      StereoGeometry g;
      c.obj[0]->StereoGeometryAt(*c.obj[1], f, g);
      worstIod = std::max(worstIod, std::fabs(g.iod - 0.065));
      for (int i = 1; i < 6; ++i) worstAngle = std::max(worstAngle, std::fabs(Val(g, i) - Val(r.truth[f], i)));
    }
    const CrankLens& cam = *c.obj[0]->cam;
    double turn = 0.0, base = 0.0;
    for (int i = 1; i < 6; ++i) {
      // Compares the solved whole-shot values with the truth. Channels 1 and 2, direction and
      // elevation, describe the base line and go into base; 3 to 5 describe the turn of the camera
      // and go into turn.
      const double d = std::fabs(cam.stereoFixed[i] - Val(o.truth, i)) / kDeg;
      (i < 3 ? base : turn) = std::max(i < 3 ? base : turn, d);
    }
    EXPECT_LT(worstIod, 1e-9);
    EXPECT_LT(turn, k.turnDeg);
    EXPECT_LT(base, k.baseDeg);
    // This maximum runs over the base-line angles as well as the turn, so it gets the wider of the
    // two limits.
    EXPECT_LT(worstAngle / kDeg, k.baseDeg);
    std::printf("dominance %d noise %.2f px: IOD error %.3g, turn %.2g deg, base line %.2g deg, rms %.4g\n", dom,
                k.noisePx, worstIod, turn, base, c.RmsError(0));
  }
}

}  // namespace

namespace {

using namespace stereorig;

// The 12 residuals of a moving object seen by both eyes, from the world poses.
std::vector<double> PairResiduals(Crank& c, int32_t f) {
  CrankObj& a = *c.obj[2];
  CrankObj& b = *c.obj[3];
  const Transform A = a.GetFramePose(f), B = b.GetFramePose(f);
  // The position difference is divided by the largest world size of the four records. The test
  // below gives its objects sizes 1.5 and 3.0, so the divisor is at least 3.
  double m = 0.0;
  for (int k = 0; k < 4; ++k) m = std::max(m, c.obj[k]->wldSize);
  std::vector<double> r;
  const Vector d = (A.Origin() - B.Origin()) * (1.0 / m);
  // Three position rows come first, then nine rotation entries, each with weight 1. That makes the
  // 12 rows per frame the weight check in the test counts on.
  r.insert(r.end(), {d.x, d.y, d.z});
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r.push_back(A.m[i][j] - B.m[i][j]);
  return r;
}

// Two object records, one per eye, describe one moving body, so their world poses must agree. The
// variables include those of the cameras, because moving a camera can change an object's world
// pose.
TEST(ObjectPairTerms, ZeroAtTheTruthAndTheDenseNormalEquationsOffIt) {
  for (int32_t held : {OBJ_IN_CAM, OBJ_IN_WLD}) {
    SCOPED_TRACE(held);
    RigOptions o;
    o.frames = 4;
    o.trackers = 6;
    o.worldSize = 2.0;
    for (int ch = 0; ch < 6; ++ch) o.modes[ch] = 0;  // no camera-pair terms in the same blocks
    Rig r = MakeRig(81, o);
    // A moving object in each eye, one world pose; the Crank is rebuilt over them.
    MemPhase& p = r.g.phase;
    const int32_t ol = p.AddObject(0, "ObjL", 0), orr = p.AddObject(1, "ObjR", 1);
    p.objs[ol].partner = orr, p.objs[orr].partner = ol;
    // The sizes differ on purpose: with equal ones, dividing by the wrong record's size would go
    // unnoticed.
    p.objs[ol].wldSize = 1.5, p.objs[orr].wldSize = 3.0;
    for (int32_t i = 0; i < 4; ++i) p.AddTracker(ol, 0, o.frames - 1), p.AddTracker(orr, 0, o.frames - 1);
    std::vector<std::vector<double>> rot, pos;
    // The camera paths are copied out before the Crank that owns them is replaced on the next
    // line, and are put into the new one below.
    for (int k = 0; k < 2; ++k) rot.push_back(r.g.crank->obj[k]->pathRot), pos.push_back(r.g.crank->obj[k]->pathPos);
    r.g.crank = std::make_unique<Crank>(p, p, nullptr);
    Crank& c = *r.g.crank;
    c.UsePool(nullptr);
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> U(-1, 1);
    for (int k = 0; k < 4; ++k) {
      CrankObj& ob = *c.obj[k];
      ob.pathAngles.clear();
      ob.anglePath = 0;
      if (k >= 2) ob.is_object = held;
      if (k < 2) ob.pathRot = rot[k], ob.pathPos = pos[k];
      for (auto& t : ob.trks) t->solvable = 1, t->trkPos = Vector(U(rng), U(rng), U(rng));
    }
    // Both objects receive the same world pose W at each frame, which makes the pair residuals
    // zero apart from rounding. The pose changes with the frame so that frames can be told apart.
    for (int32_t f = 0; f < o.frames; ++f) {
      Transform W;
      W.RotFromAnglesZXY(Vector(0.3 + 0.1 * f, -0.2, 0.5));
      W.SetRow(3, Vector(0.5 + 0.1 * f, 1.0, 0.2));
      for (int k = 0; k < 4; ++k) {
        c.obj[k]->SetCamValid(f, true);
        c.obj[k]->cam->SetLensValid(f, true);
      }
      c.obj[2]->SetFramePose(f, W);
      c.obj[3]->SetFramePose(f, W);
    }
    for (auto& lp : c.lens)
      for (int32_t f = 0; f < lp->nframe; ++f) lp->invTanHalfFov[f] = 1.6;
    // The keys give the layout something to work with. Their positions need not fit the scene,
    // since this test evaluates no image residuals.
    for (auto& ob : c.obj)
      for (auto& t : ob->trks)
        for (int32_t f = 0; f < ob->nframe; ++f) t->keys[f] = TrkKey{0.1f, 0.1f, 1.0f};
    c.BuildLayout();
    ASSERT_EQ(c.obj[2]->stereoLinked, 1);
    double e = 0.0, w = 0.0;
    c.ObjectPairError(*c.obj[2], &e, &w);
    EXPECT_LT(e, 1e-26);
    // 12 rows of weight 1 over 4 frames give exactly 48, so no tolerance is needed.
    EXPECT_EQ(w, 12.0 * o.frames);
    // Off the truth: the right eye's object and the left camera moved.
    for (int32_t f = 0; f < o.frames; ++f) Nudge(*c.obj[3], f, 1, 0.02), Nudge(*c.obj[3], f, 4, 0.01), Nudge(*c.obj[0], f, 2, 0.01);
    c.ZeroBundle();
    for (int32_t k = 0; k < c.nblk; ++k)
      for (const StridedBlock* m : {&c.blkB[k], &c.blkG[k]})
        for (int64_t i = 0; i < m->rows; ++i)
          for (int64_t j = 0; j < m->cols; ++j) (*m)(i, j) = 0.0;
    c.AddStereoConstraints();
    const int32_t f = 1, blk = c.obj[2]->oBlk[f];
    std::vector<int> vars;  // record * 6 + variable, for the records in the block
    // Takes the records that share the object's block at this frame and have a column there. The
    // code 19, for example, means record 3, variable 1.
    for (int k = 0; k < 4; ++k)
      if (c.obj[k]->oBlk[f] == blk && c.obj[k]->oCol[f] >= 0)
        for (int v = 0; v < 6; ++v) vars.push_back(k * 6 + v);
    // At least three of the four records must take part. With fewer, the comparison would pass
    // while leaving out most of the mixed terms.
    ASSERT_GE(vars.size(), 18u);
    const std::vector<double> r0 = PairResiduals(c, f);
    // Indexed [variable][residual], the other way round from the dense Jacobian of the camera-pair
    // test.
    std::vector<std::vector<double>> J(vars.size());
    for (size_t q = 0; q < vars.size(); ++q) {
      CrankObj& who = *c.obj[vars[q] / 6];
      const std::vector<double> rs = who.pathRot, ps = who.pathPos;
      Nudge(who, f, vars[q] % 6, 1e-6);
      const std::vector<double> rp = PairResiduals(c, f);
      who.pathRot = rs, who.pathPos = ps;
      Nudge(who, f, vars[q] % 6, -1e-6);
      const std::vector<double> rm = PairResiduals(c, f);
      who.pathRot = rs, who.pathPos = ps;
      for (size_t i = 0; i < r0.size(); ++i) J[q].push_back((rp[i] - rm[i]) / 2e-6);
    }
    auto col = [&](size_t q) { return c.obj[vars[q] / 6]->oCol[f] + vars[q] % 6; };
    for (size_t a = 0; a < vars.size(); ++a) {
      double g = 0.0;
      for (size_t i = 0; i < r0.size(); ++i) g -= J[a][i] * r0[i];
      EXPECT_NEAR(c.blkG[blk](col(a), 0), g, 1e-7) << vars[a];
      for (size_t b = 0; b < vars.size(); ++b) {
        double s = 0.0;
        for (size_t i = 0; i < r0.size(); ++i) s += J[a][i] * J[b][i];
        EXPECT_NEAR(c.blkB[blk](col(a), col(b)), s, 1e-7) << vars[a] << " " << vars[b];
      }
    }
  }
}

}  // namespace

namespace {

using namespace stereorig;

// Which rows each mode gives, counted by the error sum's weights (60 dB: 1,
// the IOD's 1 / 0.065).
TEST(StereoPairError, ModeTable) {
  // The distance row's squared weight, 236.7. It differs so much from the 1 of an angle row that
  // the weight sum shows which kind of row was counted.
  const double i2 = 1.0 / (0.065 * 0.065);
  struct Case {
    const char* what;
    int32_t modes[6];
    // Maps a frame to its lock word. Bit i locks Varying channel i, so 0x10 is the tilt and 0x08
    // the vergence. 0x40 is the hold on the distance and 0x80 the hold on the vergence. A frame
    // with 0x88 counts twice, which gives 8 + 2 in the table.
    std::map<int32_t, int32_t> bits;
    bool tripod;
    double want;  // per 8 frames
  };
  const std::vector<Case> cases = {
      {"Known IOD", {1, 0, 0, 0, 0, 0}, {}, false, 8 * i2},
      {"all Known", {1, 1, 1, 1, 1, 1}, {}, false, 8 * (i2 + 5)},
      {"all Known, tripod: vergence, tilt, roll", {1, 1, 1, 1, 1, 1}, {}, true, 8 * 3.0},
      {"Varying tilt on three frames", {0, 0, 0, 0, 3, 0}, {{1, 0x10}, {2, 0x10}, {5, 0x10}}, false, 3.0},
      {"Fixed Unknown roll and direction", {0, 2, 0, 0, 0, 2}, {}, false, 8 * 2.0},
      {"IOD hold over frames 2-4, IOD Varying without its bit", {3, 0, 0, 0, 0, 0},
       {{2, 0x40}, {3, 0x40}, {4, 0x40}}, false, 3 * i2},
      {"vergence hold on two frames besides a locked Varying vergence", {0, 0, 0, 3, 0, 0},
       {{0, 0x08}, {1, 0x08}, {2, 0x08}, {3, 0x08}, {4, 0x08}, {5, 0x08}, {6, 0x88}, {7, 0x88}}, false, 8 + 2.0},
      {"holds are read only when some channel is Varying", {0, 0, 0, 1, 0, 0}, {{6, 0x80}, {7, 0x80}}, false, 8.0},
      {"tripod skips the IOD hold", {3, 0, 0, 0, 0, 0}, {{2, 0x40}, {3, 0x40}}, true, 0.0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    RigOptions o;
    std::copy(k.modes, k.modes + 6, o.modes);
    o.lockBits = k.bits;
    Rig r = MakeRig(13, o);
    Crank& c = *r.g.crank;
    c.BuildLayout();
    CrankObj& L = *c.obj[0];
    ASSERT_EQ(L.stereoLinked, 1);
    // Set after the layout is built, so the pair stays linked and the flag affects just the error
    // sum. With all channels Known, distance, direction and elevation drop out, leaving 3 rows on
    // each of 8 frames, 24 in total.
    L.isTripod = k.tripod ? 1 : 0;
    double e = 0.0, w = 0.0;
    c.StereoPairError(L, &e, &w);
    EXPECT_NEAR(w, k.want, 1e-9 * std::max(1.0, k.want));
  }
}

// Checks which Jacobian columns are cleared for locked pose variables. A column left in place
// would let the stereo rows pull on a variable that is meant to stay fixed.
TEST(StereoTerms, LockedColumnsGetNothing) {
  RigOptions o;
  o.frames = 3;
  Rig r = MakeRig(17, o);
  Crank& c = *r.g.crank;
  CrankObj& L = *c.obj[0];
  struct Case {
    int32_t constrain, zap, anglePath;
    bool pathLock, rotateLock;
    std::vector<int> zeroed;
  };
  // A zap bit clears its column when constrain is on and the matching lock list is present:
  // rotateLock for columns 0 to 2, pathLock for 3 to 5. anglePath clears column 2 whatever
  // constrain says. The last case combines both rules: 0x12 gives columns 1 and 4, and anglePath
  // adds 2.
  const std::vector<Case> cases = {
      {0, 0x3f, 0, true, true, {}},
      {1, 0x3f, 0, true, false, {3, 4, 5}},
      {1, 0x3f, 0, false, true, {0, 1, 2}},
      {1, 0x09, 0, true, true, {0, 3}},
      {0, 0x00, 1, false, false, {2}},
      {1, 0x12, 1, true, true, {1, 2, 4}},
  };
  for (const Case& k : cases) {
    c.constrain = k.constrain;
    L.pathZap.assign(3, static_cast<uint8_t>(k.zap));
    // Three values for each of three frames. A size of 0 leaves the list empty, which stands for
    // having no lock of that kind.
    L.pathLock.assign(k.pathLock ? 9 : 0, 0.0);
    L.rotateLock.assign(k.rotateLock ? 9 : 0, 0.0);
    L.anglePath = k.anglePath;
    double J[6][6];
    // Starts from ones, so an untouched column can be told from a cleared one.
    for (auto& row : J)
      for (double& x : row) x = 1.0;
    c.ZeroLockedColumns(L, 1, J);
    for (int col = 0; col < 6; ++col) {
      const bool z = std::find(k.zeroed.begin(), k.zeroed.end(), col) != k.zeroed.end();
      for (int v = 0; v < 6; ++v) EXPECT_EQ(J[v][col], z ? 0.0 : 1.0) << k.zap << " col " << col;
    }
  }
}

}  // namespace

namespace {

using namespace stereorig;

// When both lenses zoom, there is one residual per frame where both fields of view are valid, and
// the total weight is shared among those frames.
TEST(IdentFovTerms, ZoomingPairSpreadsTheWeightOverItsFrames) {
  RigOptions o;
  for (int ch = 0; ch < 6; ++ch) o.modes[ch] = 0;
  o.identiDb = 72.0;
  o.lensMode = FOV_ZOOM;
  o.frames = 6;
  Rig r = MakeRig(23, o);
  Crank& c = *r.g.crank;
  CrankLens& L = *c.lens[0];
  CrankLens& P = *c.lens[1];
  P.SetLensValid(4, false);  // five frames with both fields of view
  for (int32_t f = 0; f < o.frames; ++f) L.invTanHalfFov[f] = 1.5 + 0.02 * f, P.invTanHalfFov[f] = 1.52 + 0.01 * f;
  L.fovScale = 1.01, P.fovScale = 0.99;
  c.BuildLayout();
  ASSERT_EQ(L.identiActive, 1);
  c.ZeroBundle();
  for (int32_t k = 0; k < c.nblk; ++k)
    for (const StridedBlock* m : {&c.blkB[k], &c.blkG[k]})
      for (int64_t i = 0; i < m->rows; ++i)
        for (int64_t j = 0; j < m->cols; ++j) (*m)(i, j) = 0.0;
  c.AddIdentFovTerms();
  // 72 dB gives W = 3.98. Dividing by the root of 5 gives w = 1.78 per frame, so the squared
  // weights still add up to W * W however many frames take part.
  const double W = std::pow(10.0, 12.0 / 20.0), w = W / std::sqrt(5.0);
  double e = 0.0;
  for (int32_t f = 0; f < o.frames; ++f) {
    if (f == 4) continue;
    ASSERT_GE(L.fovBlk[f], 0);
    // The two lenses must share a block at this frame, since the mixed entries B(gl, gr) and B(gr,
    // gl) are stored there.
    ASSERT_EQ(L.fovBlk[f], P.fovBlk[f]);
    const StridedBlock& B = c.blkB[L.fovBlk[f]];
    const StridedBlock& G = c.blkG[L.fovBlk[f]];
    const int32_t gl = L.fovFrameCol[f], gr = P.fovFrameCol[f];
    // At frame 0 this is 1.78 * (0.99 * 1.52 - 1.01 * 1.50) = 1.78 * -0.0102 = -0.018. The factors
    // jl and jr below are minus the derivatives of v by the two frame values, which is why the
    // right-hand side is plus jl * v and jr * v.
    const double v = w * (0.99 * P.invTanHalfFov[f] - 1.01 * L.invTanHalfFov[f]);
    const double jl = w * 1.01, jr = -w * 0.99;
    EXPECT_NEAR(B(gl, gl), jl * jl, 1e-12);
    EXPECT_NEAR(B(gr, gr), jr * jr, 1e-12);
    EXPECT_NEAR(B(gl, gr), jl * jr, 1e-12);
    EXPECT_NEAR(B(gr, gl), jl * jr, 1e-12);
    EXPECT_NEAR(G(gl, 0), jl * v, 1e-12);
    EXPECT_NEAR(G(gr, 0), jr * v, 1e-12);
    e += v * v;
  }
  double err = 0.0, ws = 0.0;
  c.IdentFovError(&err, &ws);
  EXPECT_NEAR(err, e, 1e-15);
  EXPECT_NEAR(ws, W * W, 1e-12);
}

#ifdef ZV_HAVE_CERES

// The peer of the stereo rows: per frame the dominant camera (angle-axis step
// after its start rotation, centre) and the six stereo values placing the
// secondary camera; the image residuals of both eyes (u, and v over the
// aspect), each over the number of frames of its shot as the bundle weighs
// them, and, per frame, weight x (target - value) for each row given.
struct PeerImage {
  // The start rotation, stored row by row. The solved angle-axis step multiplies it from the left,
  // so a step of zero leaves the camera at its start.
  double R0[9];
  double F, a, u, v, w;
  int32_t dom;
  bool secondary;
  bool operator()(const double* cam, const double* six, const double* X, double* r) const {
    double step[9], Rd[3][3];
    ceres::AngleAxisToRotationMatrix(cam, ceres::RowMajorAdapter3x3(step));
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) Rd[i][j] = step[3 * i] * R0[j] + step[3 * i + 1] * R0[3 + j] + step[3 * i + 2] * R0[6 + j];
    Transform D;
    for (int i = 0; i < 3; ++i) D.SetRow(i, Vector(Rd[i][0], Rd[i][1], Rd[i][2]));
    D.SetRow(3, Vector(cam[3], cam[4], cam[5]));
    Transform P = D;
    // For the secondary eye the pose is built from the dominant camera and the six values, so the
    // peer has no separate unknowns for that camera. The stereo values are its unknowns directly.
    if (secondary) {
      Transform rel;
      StereoRelXform(dom, StereoGeometry{six[0], six[1], six[2], six[3], six[4], six[5]}, rel);
      P = rel * D;
    }
    const Vector d = Vector(X[0], X[1], X[2]) - P.Origin();
    // The point in camera coordinates, along the rows of the pose. The camera looks down its
    // negative z axis, hence the division by -q.z, and v grows downwards, hence -q.y. Dividing the
    // second residual by the aspect brings it to the same unit as the first.
    const Vector q(Dot(d, P.Row(0)), Dot(d, P.Row(1)), Dot(d, P.Row(2)));
    r[0] = w * (u - F * q.x / -q.z);
    r[1] = w * (v - F * a * -q.y / -q.z) / a;
    return true;
  }
};

struct PeerRow {
  int ch;
  double h, target;
  template <class T>
  bool operator()(const T* six, T* r) const {
    r[0] = h * (target - six[ch]);
    return true;
  }
};

// IOD and elevation Known (90 dB, at the truth) and the tilt Known at a
// target 0.3 degrees off the truth with a weight (70 dB) that makes it a
// compromise with the images; the other angles free per frame. The product's
// per-frame IOD and angles agree with the peer's, its cost under the peer's
// measure is the peer's minimum, and the tilt lies between the images' and
// the target.
TEST(StereoPairSolve, KnownRowsAgainstTheCeresPeer) {
  for (const int32_t dom : {0, 3}) {
    SCOPED_TRACE(dom);
    RigOptions o;
    o.dominance = dom;
    o.frames = 6;
    o.trackers = 120;
    o.standoff = 3.0;
    o.box = Vector(0.9, 1.5, 0.6);
    o.noise = 0.25 / 960.0;
    o.gaussianNoise = true;
    o.vergenceJitterDeg = 0.0;
    const int32_t modes[6] = {1, 0, 1, 0, 1, 0};
    std::copy(modes, modes + 6, o.modes);
    o.weightDb[0] = 90.0;
    // 70 dB is an amplitude of 3.16, against 31.6 for the 90 dB of the distance. It is weak enough
    // for the images to pull the tilt away from its target.
    o.weightDb[4] = 70.0;
    const double offset = 0.3 * kDeg;
    Rig r = MakeRig(160 + dom, o);
    Crank& c = *r.g.crank;
    CrankLens& L = *c.obj[0]->cam;
    ASSERT_EQ(L.stereoMode[4], STEREO_KNOWN);
    // The shifted target is written to the shot record and to the lens's per-frame list, so the
    // two agree.
    r.g.phase.shots[0].stVal[4] = o.truth.tilt + offset;
    for (double& v : L.stereoVal[4]) v = o.truth.tilt + offset;
    c.options.stopOnErrorHpix = 0.0;
    c.options.maxIterations = 100;
    const bool leftDominant = dom == 0 || dom == 2;
    CrankObj& D = leftDominant ? *c.obj[0] : *c.obj[1];
    CrankObj& S = leftDominant ? *c.obj[1] : *c.obj[0];
    std::vector<Transform> truthD;
    // The true poses and points are copied before the start is disturbed below. The peer starts
    // from them, and its rotations are steps away from them.
    for (int32_t f = 0; f < o.frames; ++f) truthD.push_back(D.GetFramePose(f));
    std::vector<Vector> truthX;
    for (auto& t : D.trks) truthX.push_back(t->trkPos);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> U(-1, 1);
    for (auto& op : c.obj) {
      for (int32_t f = 0; f < op->nframe; ++f) {
        if (op.get() == &D && f == 0) continue;
        for (int k = 0; k < 3; ++k) Nudge(*op, f, k, 0.1 * kDeg * U(rng));
        op->SetPos(f, op->Pos(f) + Vector(U(rng), U(rng), U(rng)) * 0.002);
      }
      for (auto& t : op->trks) t->trkPos += Vector(U(rng), U(rng), U(rng)) * 0.01;
    }
    for (size_t i = 0; i < S.trks.size(); ++i) S.trks[i]->trkPos = D.trks[i]->trkPos;
    NoTerms none;
    c.constraintTerms = &none;
    D.tempFlags = 6;
    D.heldFrame = 0;
    ASSERT_EQ(c.Optimize(), 1);

    // The peer, from the truth.
    const double F = L.invTanHalfFov[0] * L.fovScale, a = L.shotAspectRaw;
    // Six numbers per frame: an angle-axis step, zero at the truth, and then the camera's centre.
    std::vector<double> cams(6 * static_cast<size_t>(o.frames), 0.0), six(6 * static_cast<size_t>(o.frames)), pts;
    for (int32_t f = 0; f < o.frames; ++f) {
      for (int k = 0; k < 3; ++k) cams[6 * f + 3 + k] = truthD[f].m[3][k];
      const double t6[6] = {o.truth.iod, o.truth.direction, o.truth.elevation, o.truth.vergence, o.truth.tilt, o.truth.roll};
      std::copy(t6, t6 + 6, &six[6 * f]);
    }
    for (const Vector& X : truthX) pts.insert(pts.end(), {X.x, X.y, X.z});
    ceres::Problem prob;
    // Both eyes' residuals refer to the same three coordinates pts[3 * i], so a tracker pair is
    // one point in the peer.
    for (int side = 0; side < 2; ++side) {
      CrankObj& who = side ? S : D;
      for (size_t i = 0; i < who.trks.size(); ++i)
        for (int32_t f = 0; f < o.frames; ++f) {
          const TrkKey& k = who.trks[i]->keys[f];
          if (k.w == 0.0f) continue;
          // The cost function takes ownership of this object, and the problem that of the cost
          // function, so nothing is deleted here.
          auto* res = new PeerImage;
          for (int m = 0; m < 9; ++m) res->R0[m] = truthD[f].m[m / 3][m % 3];
          res->F = F, res->a = a, res->u = k.u, res->v = k.v, res->dom = dom, res->secondary = side == 1;
          res->w = 1.0 / o.frames;  // both shots as long as the longest
          // Differentiated numerically because PeerImage computes in plain doubles through
          // Transform. PeerRow is a template and can use automatic differentiation.
          prob.AddResidualBlock(new ceres::NumericDiffCostFunction<PeerImage, ceres::CENTRAL, 2, 6, 6, 3>(res), nullptr,
                                &cams[6 * f], &six[6 * f], &pts[3 * i]);
        }
    }
    for (int32_t f = 0; f < o.frames; ++f) {
      // Rows as the product weighs them: dB over 60 as an amplitude, the IOD's divided by its largest value.
      const double hI = std::pow(10.0, (o.weightDb[0] - 60.0) / 20.0) / o.truth.iod;
      const double hT = std::pow(10.0, (o.weightDb[4] - 60.0) / 20.0);
      prob.AddResidualBlock(new ceres::AutoDiffCostFunction<PeerRow, 1, 6>(new PeerRow{0, hI, o.truth.iod}), nullptr,
                            &six[6 * f]);
      const double hE = std::pow(10.0, (o.weightDb[2] - 60.0) / 20.0);
      prob.AddResidualBlock(new ceres::AutoDiffCostFunction<PeerRow, 1, 6>(new PeerRow{2, hE, o.truth.elevation}),
                            nullptr, &six[6 * f]);
      prob.AddResidualBlock(
          new ceres::AutoDiffCostFunction<PeerRow, 1, 6>(new PeerRow{4, hT, o.truth.tilt + offset}), nullptr,
          &six[6 * f]);
    }
    // Matches the product's held first pose of the dominant camera. Without it the peer could
    // drift as a whole and settle in another frame of reference.
    prob.SetParameterBlockConstant(&cams[0]);
    ceres::Solver::Options opt;
    opt.linear_solver_type = ceres::SPARSE_SCHUR;
    opt.max_num_iterations = 200;
    // Very tight tolerances, so that the peer's cost can serve as the minimum in a comparison to
    // one part in a million.
    opt.function_tolerance = 1e-15;
    opt.gradient_tolerance = 1e-15;
    opt.parameter_tolerance = 1e-14;
    ceres::Solver::Summary sum;
    ceres::Solve(opt, &prob, &sum);
    ASSERT_TRUE(sum.IsSolutionUsable()) << sum.BriefReport();

    // The peer's cost at the product's solution.
    std::vector<double> pc(cams.size()), ps(six.size()), pp;
    for (int32_t f = 0; f < o.frames; ++f) {
      const Transform P = D.GetFramePose(f);
      // The rotation that leads from the true pose to the solved one: solved matrix times the
      // transpose of the true one. This is the same left-hand step PeerImage applies.
      double Rs[9];
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) Rs[3 * i + j] = Dot(P.Row(i), truthD[f].Row(j));
      ceres::RotationMatrixToAngleAxis(ceres::RowMajorAdapter3x3<const double>(Rs), &pc[6 * f]);
      for (int k = 0; k < 3; ++k) pc[6 * f + 3 + k] = P.m[3][k];
      StereoGeometry g;
      c.obj[0]->StereoGeometryAt(*c.obj[1], f, g);
      const double v6[6] = {g.iod, g.direction, g.elevation, g.vergence, g.tilt, g.roll};
      std::copy(v6, v6 + 6, &ps[6 * f]);
    }
    for (auto& t : D.trks) pp.insert(pp.end(), {t->trkPos.x, t->trkPos.y, t->trkPos.z});
    const double peerCost = sum.final_cost;
    std::vector<double> keep[3] = {cams, six, pts};
    // The problem holds pointers into these three vectors. Copying vectors of equal size keeps the
    // storage where it is, so Evaluate sees the product's values; swapping or moving would leave
    // the pointers at the old numbers. The peer's solution is put back afterwards for the
    // comparison below.
    cams = pc, six = ps, pts = pp;
    double productCost = 0.0;
    prob.Evaluate(ceres::Problem::EvaluateOptions(), &productCost, nullptr, nullptr, nullptr);
    cams = keep[0], six = keep[1], pts = keep[2];
    std::printf("peer cost %.9g, at the product's solution %.9g\n", peerCost, productCost);

    double worstAngle = 0.0, worstIod = 0.0, meanT = 0.0;
    for (int32_t f = 0; f < o.frames; ++f) {
      StereoGeometry g;
      c.obj[0]->StereoGeometryAt(*c.obj[1], f, g);
      worstIod = std::max(worstIod, std::fabs(g.iod - six[6 * f]));
      for (int i = 1; i < 6; ++i) worstAngle = std::max(worstAngle, std::fabs(Val(g, i) - six[6 * f + i]) / kDeg);
      // The share of the way from the true tilt to the shifted target, averaged over the frames. A
      // tilt 0.15 degrees beyond the truth, with an offset of 0.3, counts as 0.5.
      meanT += (six[6 * f + 4] - o.truth.tilt) / offset / o.frames;
    }
    std::printf("dominance %d: IOD %.3g and angles %.3g deg from the peer; peer tilt %.2f of the way to the target; %s\n",
                dom, worstIod, worstAngle, meanT, sum.BriefReport().c_str());
    EXPECT_LT(worstIod, 1e-6);
    EXPECT_LT(worstAngle, 2e-3);
    // The peer's cost is the minimum of this measure, so the product may exceed it by no more than
    // a millionth. This also catches a solution that trades the rows against the images with
    // different weights.
    EXPECT_LT(productCost - peerCost, 1e-6 * peerCost);
    // The weight really trades the images against the target.
    EXPECT_GT(meanT, 0.2);
    EXPECT_LT(meanT, 0.9);
  }
}

#endif

}  // namespace
