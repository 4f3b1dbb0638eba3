// Flex fitting against a hidden truth: a 3-D curve seen by three cameras over
// 20 frames, its curves keyed at the exact projections; the inner way
// points come to the true curve. A flex without curves is left alone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "roto/curverows.h"
#include "roto/flexaxs.h"
#include "roto/flexfit.h"
#include "roto/testkit.h"
#include "lens/lenseng.h"
#include "scene/objlens.h"
#include "scene/doc.h"
#include "scene/objects.h"
#include "scene/objpath.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "support/testpaths.h"

namespace {

using rototest::CurveScene;
using rototest::FlexScene;
using rototest::FlexSceneSetup;

constexpr int32_t kFrames = 20;
constexpr double kFov = 50.0 * M_PI / 180.0;

Vector Truth(double t) {
  return Vector(6 * t - 3, 0.8 * std::cosh(1.5 * (2 * t - 1)) - 0.8 * std::cosh(1.5), 0.5 * std::sin(M_PI * t));
}

// Two cameras side by side and one above: the curve runs across both
// baselines, so every point is seen from well apart. Curves keyed at the
// exact projections plus Gaussian noise of the given deviation in pixels; a
// non-zero distortion gives every camera that quadratic lens, and the keys
// are the distorted projections.
FlexSceneSetup FitSetup(int32_t cameras, double noisePx, uint32_t seed, double distortion) {
  FlexSceneSetup sp;
  sp.truth = Truth;
  const Vector at[3] = {Vector(0, 2, 15), Vector(11, 3, 9), Vector(-1, 12, 8)};
  sp.cameras.assign(at, at + cameras);
  sp.drift = Vector(0.1, -0.05, 0);
  sp.frames = kFrames;
  sp.fov = kFov;
  sp.noisePx = noisePx, sp.seed = seed, sp.distortion = distortion;
  return sp;
}

struct FitScene : FlexScene {
  explicit FitScene(int32_t cameras = 3, double noisePx = 0, uint32_t seed = 1, double distortion = 0)
      : FlexScene(FitSetup(cameras, noisePx, seed, distortion)) {}
};

TEST(FitFlex, WayPointsLieOnTheHiddenCurve) {
  FitScene t;
  t.s.doc.BeginUndo();
  FitFlex(t.s.doc, t.flex);
  t.s.doc.AcceptUndo("Fit");
  FlexAxs fx(t.s.doc);
  const std::vector<Vector> way = fx.FlexPoints(t.flex, FLEX_WAY);
  ASSERT_EQ(way.size(), 32u);
  // The seeds started 0.36 off the curve (the scene is 6 across). The ends
  // see no curve beyond its ends and keep their start. Next to them the
  // curves' natural spline ends depart from the true projections; every
  // other point comes to the curve within 1e-6 of the scene size.
  const double seedOff = std::sqrt(0.3 * 0.3 + 0.2 * 0.2);
  double inner = 0, nearEnds = 0;
  for (size_t i = 1; i + 1 < way.size(); ++i) {
    double& worst = i >= 4 && i + 4 < way.size() ? inner : nearEnds;
    worst = std::max(worst, t.DistanceToTruth(way[i]));
  }
  EXPECT_LT(inner, 6 * 1e-6);
  EXPECT_LT(nearEnds, seedOff / 100);
  // The error in half-pixels: from about 38 for the seed shape to nearly 0.
  const double err = t.s.doc.GetDouble(A_FLEX, t.flex, FLEX_ERR);
  EXPECT_GT(err, 0.0);
  EXPECT_LT(err, 0.01);
  RecordProperty("inner_distance", std::to_string(inner));
  RecordProperty("flex_err", std::to_string(err));
  // "All" fits each flex as alone.
  FitScene u;
  u.s.doc.BeginUndo();
  FitFlex(u.s.doc, -1);
  u.s.doc.AcceptUndo("Fit all");
  const std::vector<Vector> all = FlexAxs(u.s.doc).FlexPoints(u.flex, FLEX_WAY);
  ASSERT_EQ(all.size(), way.size());
  for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].x, way[i].x) << i;
}

// Fits the scene's flex; the largest distance of a way point four or more
// from the ends to the true curve.
double FitInnerDistance(FitScene& t) {
  t.s.doc.BeginUndo();
  FitFlex(t.s.doc, t.flex);
  t.s.doc.AcceptUndo("Fit");
  const std::vector<Vector> way = FlexAxs(t.s.doc).FlexPoints(t.flex, FLEX_WAY);
  double inner = 0;
  for (size_t i = 4; i + 4 < way.size(); ++i) inner = std::max(inner, t.DistanceToTruth(way[i]));
  return inner;
}

// Curves seen through a distorting lens are undone from it: the way points
// come to the true curve as closely as without distortion.
TEST(FitFlex, DistortedCurvesAreUndone) {
  FitScene t(3, 0, 1, 0.08);
  ASSERT_TRUE(t.lensed);
  EXPECT_GT(t.moved, 0.005);  // several pixels
  const double inner = FitInnerDistance(t);
  EXPECT_LT(inner, 6 * 1e-6);
  RecordProperty("inner_distance", std::to_string(inner));
}

// Frames skipped on a camera's shot are left out of the fit: the first
// camera's curve keyed 0.06 off the projections on five skipped frames, the
// way points still come to the true curve as closely as from exact keys.
TEST(FitFlex, SkippedFramesAreLeftOut) {
  FitScene t;
  FlexAxs fx(t.s.doc);
  const int32_t curve = fx.NthCurveOfFlex(t.flex, 0);
  t.s.doc.BeginUndo();
  ShotEdit shot(t.s.doc, t.s.shot);
  for (int32_t f = 5; f < 10; ++f) {
    ASSERT_TRUE(shot.SetSkipped(f, true));
    for (int32_t j = 0; j < t.sp.controlPoints; ++j)
      fx.KeyCurveCP(curve, j, f, fx.GetCurvePoint(curve, j, f) + Point(0.05, -0.03));
  }
  t.s.doc.AcceptUndo("Skip");
  const double inner = FitInnerDistance(t);
  EXPECT_LT(inner, 6 * 1e-6);
  RecordProperty("inner_distance", std::to_string(inner));
}

// A start point set in exact mode draws the first way point onto it as the
// end weight grows; in perpendicular mode the first point lies in the plane
// through the start point across the flex.
TEST(FitFlex, StartModes) {
  const Vector start = Truth(0) + Vector(0, 0.1, 0.05);
  auto fit = [&](int32_t mode, double endiness) {
    FitScene t;
    t.s.doc.BeginUndo();
    t.s.doc.SetInt(1, A_FLEX, t.flex, FLEX_HASSTART);
    t.s.doc.SetValue(DT_VEC, &start, 24, A_FLEX, t.flex, FLEX_START);
    t.s.doc.SetInt(mode, A_FLEX, t.flex, FLEX_STARTMD);
    t.s.doc.SetDouble(endiness, A_FLEX, t.flex, FLEX_ENDINESS);
    t.s.doc.AcceptUndo("Start");
    t.s.doc.BeginUndo();
    FitFlex(t.s.doc, t.flex);
    t.s.doc.AcceptUndo("Fit");
    return FlexAxs(t.s.doc).FlexPoints(t.flex, FLEX_WAY);
  };
  double last = 1e30;
  for (const double endiness : {0.1, 1.0, 10.0}) {
    const std::vector<Vector> way = fit(0, endiness);
    const Vector d = way[0] - start;
    const double off = std::sqrt(Dot(d, d));
    EXPECT_LT(off, last) << endiness;
    last = off;
  }
  EXPECT_LT(last, 1e-3);
  RecordProperty("exact_off", std::to_string(last));
  const std::vector<Vector> way = fit(1, 10.0);
  Vector T = way[1] - way[0];
  T = T * (1.0 / std::sqrt(Dot(T, T)));
  EXPECT_LT(std::fabs(Dot(way[0] - start, T)), 1e-3);
  RecordProperty("perpendicular_off", std::to_string(std::fabs(Dot(way[0] - start, T))));
}

// Every residual's derivatives equal central differences of the residuals,
// for data, bending and end terms, at a shape off the curve.
TEST(FitFlex, JacobianMatchesFiniteDifferences) {
  for (const int32_t mode : {0, 1}) {
    FitScene t;
    t.s.doc.BeginUndo();
    t.s.doc.SetDouble(0.7, A_FLEX, t.flex, FLEX_STIFF);
    t.s.doc.SetInt(mode, A_FLEX, t.flex, FLEX_STARTMD);
    t.s.doc.SetInt(mode, A_FLEX, t.flex, FLEX_ENDMD);
    t.s.doc.AcceptUndo("Modes");
    FlexFitProbe probe(t.s.doc, t.flex);
    ASSERT_TRUE(probe.Ok());
    std::vector<Vector> P = probe.Start();
    for (size_t i = 0; i < P.size(); ++i) P[i] = P[i] + Vector(0.01 * std::sin(i), 0.01 * std::cos(3.0 * i), 0.004 * i);
    const std::vector<FlexTerm> at = probe.Terms(P);
    const double h = 1e-6;
    int32_t checked = 0, jumps = 0;
    double worst = 0;
    for (size_t p = 0; p < P.size(); ++p) {
      for (int k = 0; k < 3; ++k) {
        std::vector<Vector> lo = P, hi = P;
        (k == 0 ? hi[p].x : k == 1 ? hi[p].y : hi[p].z) += h;
        (k == 0 ? lo[p].x : k == 1 ? lo[p].y : lo[p].z) -= h;
        const std::vector<FlexTerm> a = probe.Terms(hi), b = probe.Terms(lo);
        if (a.size() != at.size() || b.size() != at.size()) continue;  // a term left the image
        for (size_t j = 0; j < at.size(); ++j) {
          const int32_t slot = static_cast<int32_t>(p) - at[j].point + 1;
          if (slot < 0 || slot > 2) continue;
          // The foot on a polyline jumps between segments where two are
          // equally near: there the one-sided differences disagree.
          const double fwd = (a[j].r - at[j].r) / h, bwd = (at[j].r - b[j].r) / h;
          if (std::fabs(fwd - bwd) > 1e-3 * (1 + std::fabs(fwd))) {
            ++jumps;
            continue;
          }
          const double fd = (a[j].r - b[j].r) / (2 * h), d = at[j].d[3 * slot + k];
          worst = std::max(worst, std::fabs(fd - d) / (1 + std::fabs(d)));
          ++checked;
        }
      }
    }
    EXPECT_GT(checked, 5000);
    EXPECT_LT(jumps, checked / 20) << "mode " << mode;
    EXPECT_LT(worst, 1e-5) << "mode " << mode;
    RecordProperty("worst_" + std::to_string(mode), std::to_string(worst));
  }
}

TEST(FitFlex, AFlexWithoutCurvesIsLeftAlone) {
  CurveScene s(5, 640, 480);
  FlexAxs fx(s.doc);
  s.doc.BeginUndo();
  const int32_t f = fx.NewFlex();
  const Vector v(1, 2, 3);
  s.doc.SetValue(DT_VEC, &v, 24, A_FLEX, f, FLEX_SEED, 0);
  s.doc.AcceptUndo("Flex");
  const std::string before = Dump(s.doc);
  s.doc.BeginUndo();
  FitFlex(s.doc, f);
  FitFlex(s.doc, 7);
  s.doc.AcceptUndo("Fit");
  EXPECT_EQ(Dump(s.doc), before);
}

// With noisy curves the way points stay within the noise's reach: a pixel
// is 2/1600 of the image, 15 units away through a focal factor of about
// 2.14; three deviations of that without credit for the many frames.
TEST(FitFlex, NoiseMovesTheWayPointsByItsReach) {
  for (const double sigma : {0.25, 0.5}) {
    FitScene t(3, sigma, 7);
    const double inner = FitInnerDistance(t);
    const double reach = sigma * (2.0 / 1600) * 15 / (1 / std::tan(kFov / 2));
    EXPECT_LT(inner, 3 * reach) << sigma;
    EXPECT_GT(inner, 0.0) << sigma;
    RecordProperty("err_" + std::to_string(sigma), std::to_string(t.s.doc.GetDouble(A_FLEX, t.flex, FLEX_ERR)));
    RecordProperty("inner_" + std::to_string(sigma), std::to_string(inner / reach));
  }
}

// The same residuals minimised by scipy.optimize.least_squares (method
// 'lm') from the same start.
TEST(FitFlex, SameCostAsScipysLevenbergMarquardt) {
  FitScene t(2, 0.5, 3);
  t.s.doc.BeginUndo();
  t.s.doc.SetInt(12, A_FLEX, t.flex, FLEX_COUNT);
  t.s.doc.SetDouble(0.5, A_FLEX, t.flex, FLEX_STIFF);
  t.s.doc.AcceptUndo("Count");
  FlexFitProbe probe(t.s.doc, t.flex);
  ASSERT_TRUE(probe.Ok());
  const std::string base = ::testing::TempDir() + "flexfit_peer_" + std::to_string(getpid());
  {
    std::ofstream f(base + ".in");
    probe.Write(f);
  }
  t.s.doc.BeginUndo();
  FitFlex(t.s.doc, t.flex);
  t.s.doc.AcceptUndo("Fit");
  std::vector<Vector> ours = FlexAxs(t.s.doc).FlexPoints(t.flex, FLEX_WAY);
  ASSERT_EQ(ours.size(), 12u);
  {
    std::ofstream f(base + ".shape");
    f.precision(17);
    for (Vector& p : ours) {
      p = p * (1.0 / probe.Scale());
      f << p.x << " " << p.y << " " << p.z << "\n";
    }
  }
  double cost = 0;
  for (const FlexTerm& term : probe.Terms(ours)) cost += 0.5 * term.r * term.r;
  const std::string script = SourceDir() + "/tests/roto/data/flexfit_peer.py";
  const std::string cmd =
      "/usr/bin/python3 '" + script + "' '" + base + ".in' '" + base + ".shape' '" + base + ".out' 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::ifstream r(base + ".out");
  double peer = -1, oursByPeer = -1;
  ASSERT_TRUE(r >> peer >> oursByPeer);
  // The peer's residuals are ours...
  EXPECT_NEAR(oursByPeer, cost, 1e-9 * cost);
  // ...and the fit's cost is not above the peer's. (The peer stops about 1%
  // higher; both leave points free to slide along the flex, which the
  // bending term alone resolves slowly.)
  EXPECT_GT(peer, 0.0);
  EXPECT_LE(cost, peer * (1 + 1e-6));
  RecordProperty("cost", std::to_string(cost));
  RecordProperty("peer_cost", std::to_string(peer));
  for (const char* ext : {".in", ".shape", ".out"}) std::remove((base + ext).c_str());
}

}  // namespace

namespace {

// Generated scenes over 50 frames: a catenary seen by two cameras, a helix
// by three, a lamp post bent by its own curve on a moving object by four. At
// sigma = 0 (stiffness 0) the inner way points come to the hidden curve
// within 1e-6 of the scene size (the helix within 1e-4); with noise within
// three of its reach (the 3-D size of sigma pixels at the farthest camera).
Vector Catenary(double t) { return Vector(6 * t - 3, 0.8 * std::cosh(1.5 * (2 * t - 1)) - 0.8 * std::cosh(1.5), 0); }
Vector Helix(double t) { return Vector(1.5 * std::cos(2 * M_PI * t), 4 * t - 2, 1.5 * std::sin(2 * M_PI * t)); }
Vector LampPost(double t) { return Vector(0.6 * t * t * t, 5 * t - 2.5, 0.2 * t * t); }
Transform Carried(int32_t f) {
  const double a = 0.01 * f;
  Transform m;
  m.SetRow(0, Vector(std::cos(a), 0, -std::sin(a)));
  m.SetRow(1, Vector(0, 1, 0));
  m.SetRow(2, Vector(std::sin(a), 0, std::cos(a)));
  m.SetRow(3, Vector(0.04 * f, 0.01 * f, -0.02 * f));
  return m;
}

struct Generated {
  const char* name;
  Vector (*truth)(double);
  std::vector<Vector> cameras;
  bool moving;
  double size;
  int32_t seeds;  // the helix's turn needs more seed points, and closer
  // Of the scene size at sigma = 0. The helix is still closing in when the
  // fit's 100 steps end.
  double exact;
};

}  // namespace

TEST(FitFlex, GeneratedScenesAgainstTheirHiddenCurves) {
  const Generated scenes[] = {
      {"catenary", Catenary, {Vector(0, 1, 15), Vector(3, 11, 10)}, false, 6, 5, 1e-6},
      {"helix", Helix, {Vector(0, 0, 15), Vector(12, 2, 8), Vector(-10, 6, 10)}, false, 6, 9, 1e-4},
      {"lamp post", LampPost, {Vector(0, 0, 15), Vector(12, 2, 8), Vector(-10, 6, 10), Vector(2, 12, 9)}, true, 5, 5, 1e-6},
  };
  for (const Generated& g : scenes) {
    for (const double sigma : {0.0, 0.25, 0.5}) {
      FlexSceneSetup sp;
      sp.truth = g.truth;
      sp.cameras = g.cameras;
      sp.drift = Vector(0.02, -0.01, 0.01);
      sp.frames = 50;
      sp.seeds = g.seeds;
      if (g.seeds > 5) sp.seedOffset = Vector(0, 0.03, -0.02);
      sp.controlPoints = 60;
      sp.noisePx = sigma;
      sp.seed = 11;
      if (g.moving) sp.parentPose = Carried;
      FlexScene t(sp);
      t.s.doc.BeginUndo();
      FitFlex(t.s.doc, t.flex);
      t.s.doc.AcceptUndo("Fit");
      const std::vector<Vector> way = FlexAxs(t.s.doc).FlexPoints(t.flex, FLEX_WAY);
      ASSERT_EQ(way.size(), 32u) << g.name;
      double inner = 0;
      for (size_t i = 4; i + 4 < way.size(); ++i) inner = std::max(inner, t.DistanceToTruth(way[i]));
      double far = 0;
      for (const Vector& c : g.cameras) far = std::max(far, std::sqrt(Dot(c, c)) + g.size);
      const double reach = sigma * (2.0 / sp.W) * far * std::tan(sp.fov / 2);
      const double err = t.s.doc.GetDouble(A_FLEX, t.flex, FLEX_ERR);
      EXPECT_TRUE(std::isfinite(err)) << g.name;
      if (sigma == 0)
        EXPECT_LT(inner, g.exact * g.size) << g.name;
      else
        EXPECT_LT(inner, 3 * reach) << g.name << " sigma " << sigma;
      RecordProperty(std::string(g.name) + "_" + std::to_string(sigma),
                     std::to_string(sigma == 0 ? inner / g.size : inner / reach));
      std::printf("%-10s sigma %.2f inner %.3g (%.3g of %s) FLEX_ERR %.4f\n", g.name, sigma, inner,
                  sigma == 0 ? inner / g.size : inner / reach, sigma == 0 ? "the size" : "the reach", err);
    }
  }
}
