// The autoplace, zero-weighted-tracker and path-shaping phases: blend
// weights by their rule; flattened fields of view and paths and straightened
// paths against values worked out from the rules (Eigen's SVD for the line),
// the frames outside the range unchanged; failures that log one line and
// keep nothing; automatic placement of a generated ground plane against the
// plane fitted by Eigen; and the zero-weighted trackers re-solved through
// the phase equal to their solve on the scene.
#include "phases/phshape.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bundle/crank.h"
#include "phases/kindkit.h"
#include "support/phaseforms.h"
#include "phases/phleaf.h"
#include "scene/objpath.h"
#include "scenedb/objattr.h"
#include "solver/autoplace.h"

namespace {

using namespace phtest;
using kindkit::AddRow;
using kindkit::Edit;

constexpr double kDeg = M_PI / 180.0;

template <typename F>
void Set(SceneDoc& doc, int32_t row, F f) {
  Edit(doc, [&] {
    std::unique_ptr<PhaseNode> p = MakePhase(doc, row);
    f(*p);
    return 0;
  });
}
bool SolveRow(SceneDoc& doc, int32_t row) {
  return Edit(doc, [&] { return MakePhase(doc, row)->Solve(); });
}

TEST(PathShapingPhases, BlendWeightsFollowTheRule) {
  struct Row {
    int32_t f, first, last, in, out;
    double w;
  };
  const Row rows[] = {
      {0, 0, 9, 3, 3, 0.25}, {1, 0, 9, 3, 3, 0.5},  {2, 0, 9, 3, 3, 0.75}, {3, 0, 9, 3, 3, 1.0},
      {7, 0, 9, 3, 3, 0.75}, {9, 0, 9, 3, 3, 0.25}, {4, 4, 4, 3, 3, 0.25},  // the in-blend wins
      {5, 2, 8, 0, 0, 1.0},  {8, 2, 8, 0, 2, 1.0 / 3}, {3, 2, 8, 5, 5, 1.0 / 3},
  };
  for (const Row& r : rows) EXPECT_DOUBLE_EQ(PhaseBlendWeight(r.f, r.first, r.last, r.in, r.out), r.w) << r.f;
}

// ---------------------------------------------------------------- flattened field of view

TEST(FlattenFOVPhase, FlattensTheRangeWithBlendsAndLeavesTheRest) {
  PhaseScene ps;
  SceneDoc& doc = ps.doc;
  // The camera's field of view: 40, 42, ... degrees, every frame a key.
  ps.scene.Fill([&] {
    for (int32_t f = 0; f < kFrames; ++f) SetObjFovHist(doc, ps.cam, f, (40.0 + 2 * f) * kDeg, SAMPLE_KEY);
  });
  LeafPhase scene(doc);
  const int32_t x = AddRow(doc, 19);
  Set(doc, x, [&](PhaseNode& p) {
    p.SetMainObj(ps.cam);
    p.SetParamInt(0, 0);
    p.SetParamInt(1, 9);
    p.SetParamInt(2, 3);
    p.SetParamInt(3, 3);
    p.SetParamInt(4, 1);
  });
  ASSERT_TRUE(SolveRow(doc, x));
  std::unique_ptr<PhaseNode> ph = MakePhase(doc, x);
  // Target 49 degrees: frame 0 gets 40 + 9/4, frame 1 42 + 7 * 2/4, frame 2
  // 44 + 5 * 3/4, frame 3 49, frame 9 58 - 9/4; frames 10 and 11 stay.
  const double want[kFrames] = {42.25, 45.5, 47.75, 49, 49, 49, 49, 50.25, 52.5, 55.75, 60, 62};
  for (int32_t f = 0; f < kFrames; ++f) {
    double v = 0.0;
    EXPECT_EQ(ph->GetObjFovHist(ps.cam, f, v), SAMPLE_KEY) << f;
    EXPECT_NEAR(v / kDeg, want[f], 1e-12) << f;
  }
  EXPECT_NEAR(ph->GetParamDouble(5), 49.0 * kDeg, 1e-15);
  EXPECT_EQ(ph->GetObjLensMode(ps.cam), FOV_ZOOM);
  EXPECT_EQ(ph->GetObjLensMode(ps.left), scene.GetObjLensMode(ps.left));
  // A single frame with both blends 3 takes the in-blend's 1/4, towards the manual value.
  Set(doc, x, [&](PhaseNode& p) {
    p.SetParamInt(0, 4);
    p.SetParamInt(1, 4);
    p.SetParamInt(4, 0);
    p.SetParamDouble(5, 30.0 * kDeg);
    p.ClearOutputs();
  });
  ASSERT_TRUE(SolveRow(doc, x));
  double v = 0.0;
  ph->GetObjFovHist(ps.cam, 4, v);
  EXPECT_NEAR(v / kDeg, 48.0 + (30.0 - 48.0) / 4, 1e-12);
  for (int32_t f : {3, 5}) {
    ph->GetObjFovHist(ps.cam, f, v);
    EXPECT_NEAR(v / kDeg, 40.0 + 2 * f, 1e-12) << f;
  }
  // Automatic over no frames fails with its line and keeps nothing; manual
  // over no frames does nothing.
  Set(doc, x, [&](PhaseNode& p) {
    p.SetParamInt(0, 30);
    p.SetParamInt(1, 40);
    p.SetParamInt(4, 1);
    p.ClearOutputs();
  });
  EXPECT_FALSE(SolveRow(doc, x));
  EXPECT_EQ(doc.solver_log.back(), "Flatten FOV with no valid FOVs");
  EXPECT_EQ(doc.GetSafeCount(A_PHASE, x, A_PHASE_OBJ_FOV, ps.cam), 0);
  Set(doc, x, [&](PhaseNode& p) { p.SetParamInt(4, 0); });
  EXPECT_TRUE(SolveRow(doc, x));
  EXPECT_EQ(doc.GetSafeCount(A_PHASE, x, A_PHASE_OBJ_FOV, ps.cam), 0);
}

// ---------------------------------------------------------------- flattened and straightened paths

// Object 1's solved path: keys at positions off a line by a deterministic
// scatter, angles of their own; frame 5 has no valid sample (solved or
// seed) when asked.
// Inside first..last only the angles are keyed (the position channels are
// marked skipped), outside every channel is.
std::vector<HexKey> WritePath(PhaseScene& ps, double scatter, bool hole, int32_t first, int32_t last) {
  std::vector<HexKey> keys(kFrames);
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> U(-1.0, 1.0);
  ps.scene.Fill([&] {
    for (int32_t f = 0; f < kFrames; ++f) {
      HexKey& k = keys[f];
      k.x = 1.0 + 0.5 * f + scatter * U(rng);
      k.y = -2.0 + 0.2 * f + scatter * U(rng);
      k.z = 3.0 - 0.1 * f + scatter * U(rng);
      k.tilt = 0.1 * f, k.pan = -0.05 * f, k.roll = 0.02;
      k.valid = hole && f == 5 ? SAMPLE_INVALID : SAMPLE_KEY;
      k.keytypes = f >= first && f <= last ? 0x738 : 0x03f;
      SetObjPathKey(ps.doc, ps.obj, f, k, HEX_SOLVE);
      // Neither solved nor seed.
      if (k.valid == SAMPLE_INVALID) SetObjPathKey(ps.doc, ps.obj, f, k, HEX_SEED);
    }
  });
  return keys;
}

Vector Pos(const HexKey& k) { return Vector(k.x, k.y, k.z); }

void ExpectSample(PhaseNode& ph, int32_t o, int32_t f, const HexKey& in, const Vector& want, bool keyed) {
  HexKey k;
  ph.GetObjPathKey(o, f, k, HEX_SOLVE);
  EXPECT_NEAR(k.x, want.x, 1e-12) << f;
  EXPECT_NEAR(k.y, want.y, 1e-12) << f;
  EXPECT_NEAR(k.z, want.z, 1e-12) << f;
  EXPECT_EQ(k.tilt, in.tilt) << f;
  EXPECT_EQ(k.pan, in.pan) << f;
  EXPECT_EQ(k.roll, in.roll) << f;
  EXPECT_EQ(k.valid, keyed ? SAMPLE_KEY : in.valid) << f;
  EXPECT_EQ(k.keytypes, keyed ? 0x03f : in.keytypes) << f;
}

TEST(FlattenPathPhase, FlattensTheRangeToItsMeanOrTheGivenPoint) {
  struct Case {
    const char* what;
    bool automatic;
    Vector target;
    int32_t first, last, in, out;
    bool hole;
  };
  const Case cases[] = {
      {"automatic with blends", true, Vector(), 2, 9, 2, 1, false},
      {"to the origin, no blends, a frame without a sample", false, Vector(), 1, 8, 0, 0, true},
      {"to a point, one frame", false, Vector(4, 5, -6), 6, 6, 3, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PhaseScene ps;
    SceneDoc& doc = ps.doc;
    const std::vector<HexKey> in = WritePath(ps, 0.3, c.hole, c.first, c.last);
    const int32_t x = AddRow(doc, 20);
    Set(doc, x, [&](PhaseNode& p) {
      p.SetMainObj(ps.obj);
      p.SetParamInt(0, c.first);
      p.SetParamInt(1, c.last);
      p.SetParamInt(2, c.in);
      p.SetParamInt(3, c.out);
      p.SetParamInt(4, c.automatic ? 1 : 0);
      p.SetParamDouble(5, c.target.x);
      p.SetParamDouble(6, c.target.y);
      p.SetParamDouble(7, c.target.z);
    });
    ASSERT_TRUE(SolveRow(doc, x));
    std::unique_ptr<PhaseNode> ph = MakePhase(doc, x);
    Vector target = c.target;
    if (c.automatic) {
      Vector sum;
      for (int32_t f = c.first; f <= c.last; ++f) sum = sum + Pos(in[f]);
      target = sum / (c.last - c.first + 1);
      EXPECT_NEAR(ph->GetParamDouble(5), target.x, 1e-12);
      EXPECT_NEAR(ph->GetParamDouble(6), target.y, 1e-12);
      EXPECT_NEAR(ph->GetParamDouble(7), target.z, 1e-12);
    }
    for (int32_t f = 0; f < kFrames; ++f) {
      const bool inside = f >= c.first && f <= c.last && in[f].valid != SAMPLE_INVALID;
      if (!inside) {
        if (in[f].valid == SAMPLE_INVALID) continue;
        ExpectSample(*ph, ps.obj, f, in[f], Pos(in[f]), false);
        continue;
      }
      const int32_t k = f - c.first, r = c.last - f;
      const double w = k < c.in ? (k + 1.0) / (c.in + 1) : r < c.out ? (r + 1.0) / (c.out + 1) : 1.0;
      ExpectSample(*ph, ps.obj, f, in[f], Pos(in[f]) + (target - Pos(in[f])) * w, true);
    }
  }
}

TEST(FlattenPathPhase, LockModesAndFailures) {
  PhaseScene ps;
  SceneDoc& doc = ps.doc;
  LeafPhase scene(doc);
  const int32_t x = AddRow(doc, 20);
  struct Row {
    int32_t mode;
    int32_t frame;
    int32_t added;
  };
  for (const Row& r : {Row{-1, 4, 0}, Row{0, 4, 0x7}, Row{0, 10, 0}, Row{1, 10, 0x7}, Row{1, 0, 0x7}}) {
    Set(doc, x, [&](PhaseNode& p) {
      p.SetMainObj(ps.cam);
      p.SetParamInt(0, 2);
      p.SetParamInt(1, 6);
      p.SetParamInt(8, r.mode);
    });
    std::unique_ptr<PhaseNode> ph = MakePhase(doc, x);
    EXPECT_EQ(ph->GetObjAxisLock(ps.cam, r.frame), scene.GetObjAxisLock(ps.cam, r.frame) | r.added) << r.mode;
    EXPECT_EQ(ph->GetObjAxisLock(ps.obj, r.frame), scene.GetObjAxisLock(ps.obj, r.frame));
    // The camera has no locks of its own: the summary shows X, Y and Z set
    // and, over a range only, changing.
    EXPECT_EQ(ph->ObjAxisLockSummary(ps.cam), r.mode == -1 ? 0 : r.mode == 0 ? 0x7007 : 0x7) << r.mode;
  }
  // Automatic with no valid sample in the range fails with its line and keeps nothing.
  Set(doc, x, [&](PhaseNode& p) {
    p.SetParamInt(0, 20);
    p.SetParamInt(1, 30);
    p.SetParamInt(4, 1);
  });
  EXPECT_FALSE(SolveRow(doc, x));
  EXPECT_EQ(doc.solver_log.back(), "Flatten Path with no valid positions");
  EXPECT_EQ(doc.GetSafeCount(A_PHASE, x, A_PHASE_OBJ_PATH, ps.cam), 0);
  // Manual over no frames succeeds and changes nothing.
  Set(doc, x, [&](PhaseNode& p) { p.SetParamInt(4, 0); });
  EXPECT_TRUE(SolveRow(doc, x));
  EXPECT_EQ(doc.GetSafeCount(A_PHASE, x, A_PHASE_OBJ_PATH, ps.cam), 0);
}

// The line the phase fits, worked out with Eigen: the start axis of the
// largest extent, then four steps d <- C d / |C d| with C the scatter matrix
// (each coordinate's least-squares slope against the projections is (C d)_a
// over d' C d).
Eigen::Vector3d FourStepLine(const std::vector<Eigen::Vector3d>& p, Eigen::Vector3d& c) {
  c.setZero();
  for (const auto& q : p) c += q;
  c /= static_cast<double>(p.size());
  Eigen::Vector3d lo = p[0], hi = p[0];
  Eigen::Matrix3d C = Eigen::Matrix3d::Zero();
  for (const auto& q : p) {
    lo = lo.cwiseMin(q), hi = hi.cwiseMax(q);
    C += (q - c) * (q - c).transpose();
  }
  const Eigen::Vector3d e = hi - lo;
  Eigen::Vector3d d = e.x() >= std::max(e.y(), e.z()) ? Eigen::Vector3d::UnitX()
                      : e.y() >= e.z()                ? Eigen::Vector3d::UnitY()
                                                      : Eigen::Vector3d::UnitZ();
  for (int i = 0; i < 4; ++i) d = (C * d).normalized();
  return d;
}

TEST(LinearPathPhase, StraightensTheRangeOntoItsFittedLine) {
  struct Case {
    const char* what;
    double scatter;
    int32_t first, last, in, out;
    bool hole;
  };
  const Case cases[] = {
      {"scattered, no blends", 0.4, 2, 9, 0, 0, false},
      {"scattered, blends, a frame without a sample", 0.4, 1, 10, 2, 3, true},
      {"already on a line", 0.0, 0, kFrames - 1, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PhaseScene ps;
    SceneDoc& doc = ps.doc;
    const std::vector<HexKey> in = WritePath(ps, c.scatter, c.hole, c.first, c.last);
    const int32_t x = AddRow(doc, 45);
    Set(doc, x, [&](PhaseNode& p) {
      p.SetMainObj(ps.obj);
      p.SetParamInt(0, c.first);
      p.SetParamInt(1, c.last);
      p.SetParamInt(2, c.in);
      p.SetParamInt(3, c.out);
    });
    ASSERT_TRUE(SolveRow(doc, x));
    std::unique_ptr<PhaseNode> ph = MakePhase(doc, x);
    std::vector<Eigen::Vector3d> pts;
    for (int32_t f = c.first; f <= c.last; ++f)
      if (in[f].valid != SAMPLE_INVALID) pts.emplace_back(in[f].x, in[f].y, in[f].z);
    Eigen::Vector3d centre;
    const Eigen::Vector3d d = FourStepLine(pts, centre);
    std::vector<Eigen::Vector3d> out;
    for (int32_t f = 0; f < kFrames; ++f) {
      if (in[f].valid == SAMPLE_INVALID) continue;
      const bool inside = f >= c.first && f <= c.last;
      if (!inside) {
        ExpectSample(*ph, ps.obj, f, in[f], Pos(in[f]), false);
        continue;
      }
      const Eigen::Vector3d p(in[f].x, in[f].y, in[f].z);
      const Eigen::Vector3d q = centre + d * d.dot(p - centre);
      const int32_t k = f - c.first, r = c.last - f;
      const double w = k < c.in ? (k + 1.0) / (c.in + 1) : r < c.out ? (r + 1.0) / (c.out + 1) : 1.0;
      const Eigen::Vector3d want = p + (q - p) * w;
      ExpectSample(*ph, ps.obj, f, in[f], Vector(want.x(), want.y(), want.z()), true);
      HexKey got;
      ph->GetObjPathKey(ps.obj, f, got, HEX_SOLVE);
      if (w == 1.0) out.emplace_back(got.x, got.y, got.z);
    }
    // The unblended samples lie on one straight line (the scatter's second
    // singular value vanishes), and already straight input stays where it was.
    ASSERT_GE(out.size(), 3u);
    Eigen::MatrixXd M(out.size(), 3);
    Eigen::Vector3d m = Eigen::Vector3d::Zero();
    for (const auto& q : out) m += q;
    m /= static_cast<double>(out.size());
    for (size_t i = 0; i < out.size(); ++i) M.row(static_cast<Eigen::Index>(i)) = (out[i] - m).transpose();
    const Eigen::Vector3d sv = Eigen::JacobiSVD<Eigen::MatrixXd>(M).singularValues();
    EXPECT_LE(sv(1), 1e-12 * sv(0));
    if (c.scatter == 0.0)
      for (int32_t f = 0; f < kFrames; ++f) ExpectSample(*ph, ps.obj, f, in[f], Pos(in[f]), true);
  }
}

TEST(LinearPathPhase, NoPositionsFailsAndOnePositionStays) {
  PhaseScene ps;
  SceneDoc& doc = ps.doc;
  const std::vector<HexKey> in = WritePath(ps, 0.3, true, -1, -1);
  const int32_t x = AddRow(doc, 45);
  Set(doc, x, [&](PhaseNode& p) {
    p.SetMainObj(ps.obj);
    p.SetParamInt(0, 5);
    p.SetParamInt(1, 5);
  });
  EXPECT_FALSE(SolveRow(doc, x));
  EXPECT_EQ(doc.solver_log.back(), "Linearize Path with no valid positions");
  EXPECT_EQ(doc.GetSafeCount(A_PHASE, x, A_PHASE_OBJ_PATH, ps.obj), 0);
  Set(doc, x, [&](PhaseNode& p) {
    p.SetParamInt(0, 6);
    p.SetParamInt(1, 6);
    p.ClearOutputs();
  });
  EXPECT_TRUE(SolveRow(doc, x));
  std::unique_ptr<PhaseNode> ph = MakePhase(doc, x);
  HexKey k;
  ph->GetObjPathKey(ps.obj, 6, k, HEX_SOLVE);
  EXPECT_EQ(Pos(k), Pos(in[6]));
}

// ---------------------------------------------------------------- automatic placement

// A solved camera above a ground plane seen in scrambled solver coordinates
// (turned, scaled, shifted), with clutter above the plane.
void GroundScene(TrkScene& ts, std::vector<int32_t>& plane, bool tripod) {
  MemPhase p;
  p.shots[0].end = 3;
  p.AddObject(-1, "Camera01");
  p.objs[0].mode = tripod ? SOLVE_TRIPOD : SOLVE_REFINE;
  Transform R0;
  R0.RotFromAnglesXYZ(Vector(0.35, -0.25, 0.8));
  R0.SetRow(3, Vector(3, -1, 5));
  const double s0 = 0.37;
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> U(-1, 1);
  auto add = [&](const Vector& v) {
    const int32_t t = p.AddTracker(0, 0, 3);
    p.trks[t].isSolved = true;
    p.trks[t].solvedPos = RotateVector(v, R0) * s0 + R0.Origin();
    return t;
  };
  for (int i = 0; i < 16; ++i) plane.push_back(add(Vector(-6.5 + i, 3, 0)));
  for (int i = 0; i < 14; ++i) plane.push_back(add(Vector(2 + 0.1 * U(rng), 3 + 0.1 * U(rng), 0)));
  for (int i = 0; i < 16; ++i) plane.push_back(add(Vector(8 * U(rng), 8 * U(rng), 0)));
  for (int i = 0; i < 10; ++i) add(Vector(8 * U(rng), 8 * U(rng), 2 + 4 * (U(rng) + 1)));
  const Vector cam = RotateVector(Vector(0, -20, 12), R0) * s0 + R0.Origin();
  for (int32_t f = 0; f <= 3; ++f) p.objs[0].solved[f] = MemSample{cam, Vector(0.9, 0, 0.1), SAMPLE_KEY, 0x3f};
  WriteMemScene(p, ts);
  ts.doc.activeObject = 0;
}

TEST(AutoplacePhase, PutsAGeneratedGroundPlaneOnTheGround) {
  SeedAutoPlaceRandom(3);
  TrkScene ts(4);
  std::vector<int32_t> plane;
  GroundScene(ts, plane, false);
  SceneDoc& doc = ts.doc;
  LeafPhase scene(doc);
  std::vector<Vector> before;
  for (int32_t t = 0; t < scene.TrkCount(); ++t) {
    Vector v;
    before.push_back(scene.GetTrkSolved(v, t));
  }
  const int32_t x = AddRow(doc, 11);
  ASSERT_TRUE(SolveRow(doc, x)) << doc.solver_log.back();
  std::unique_ptr<PhaseNode> ph = MakePhase(doc, x);
  // Eigen's plane through the plane trackers as the phase reports them.
  Eigen::MatrixXd M(plane.size(), 3);
  Eigen::Vector3d m = Eigen::Vector3d::Zero();
  std::vector<Eigen::Vector3d> q;
  for (int32_t t : plane) {
    Vector v;
    ph->GetTrkSolved(v, t);
    q.emplace_back(v.x, v.y, v.z);
    m += q.back();
  }
  m /= static_cast<double>(q.size());
  for (size_t i = 0; i < q.size(); ++i) M.row(static_cast<Eigen::Index>(i)) = (q[i] - m).transpose();
  Eigen::JacobiSVD<Eigen::MatrixXd> svd(M, Eigen::ComputeFullV);
  const Eigen::Vector3d n = svd.matrixV().col(2);
  const double angle = std::acos(std::min(1.0, std::fabs(n.z()))) / kDeg;
  std::printf("fitted normal %.3f degrees off +Z, plane height %.3g\n", angle, m.z());
  EXPECT_LE(angle, 0.5);
  EXPECT_LE(std::fabs(m.z()), 1e-6 * M.norm());
  // The regular scene is not written; the placement is the phase's.
  for (int32_t t = 0; t < scene.TrkCount(); ++t) {
    Vector v;
    EXPECT_EQ(scene.GetTrkSolved(v, t), before[t]);
  }
}

TEST(AutoplacePhase, AFailedPlacementLogsItsReasonAndKeepsNothing) {
  TrkScene ts(4);
  std::vector<int32_t> plane;
  GroundScene(ts, plane, true);
  SceneDoc& doc = ts.doc;
  const int32_t x = AddRow(doc, 11);
  const size_t lines = doc.solver_log.size();
  EXPECT_FALSE(SolveRow(doc, x));
  ASSERT_EQ(doc.solver_log.size(), lines + 2);
  EXPECT_EQ(doc.solver_log.back(), "Camera01: *** Autoplace failed: Does not make sense for tripod shots");
  for (int32_t a : {static_cast<int32_t>(A_PHASE_OBJ_PATH), 96, 100})
    EXPECT_EQ(doc.GetSafeCount(A_PHASE, x, a, 0), 0) << a;
  EXPECT_FALSE(MakePhase(doc, x)->IsSolved());
}

// ---------------------------------------------------------------- zero-weighted trackers

TEST(RunZWTPhase, EqualsTheZeroWeightedSolveOnTheScene) {
  InstallPhaseForms();
  for (bool all : {false, true}) {
    SCOPED_TRACE(all ? "all objects" : "the camera");
    PhaseScene a, b;
    // The zero-weighted solve on the scene itself.
    a.scene.Fill([&] {
      PassThruPhase scene(a.doc);
      if (all) {
        for (int32_t o = 0; o < scene.ObjCount(); ++o)
          if (scene.ObjParent(o) == o) scene.UpdateZWTrackers(o);
      } else {
        scene.UpdateZWTrackers(a.cam);
      }
    });
    SceneDoc& doc = b.doc;
    const int32_t x = AddRow(doc, 23);
    Set(doc, x, [&](PhaseNode& p) {
      p.SetMainObj(b.cam);
      p.SetParamInt(0, all ? 1 : 0);
    });
    ASSERT_TRUE(SolveRow(doc, x));
    std::unique_ptr<PhaseNode> ph = MakePhase(doc, x);
    LeafPhase want(a.doc), before(doc);
    int32_t changed = 0;
    for (int32_t t = 0; t < want.TrkCount(); ++t) {
      Vector u, v, w;
      want.GetTrkSolved(u, t);
      ph->GetTrkSolved(v, t);
      before.GetTrkSolved(w, t);
      EXPECT_NEAR((u - v).Length(), 0.0, 1e-12) << t;
      EXPECT_EQ(want.GetTrkIsSolved(t), ph->GetTrkIsSolved(t)) << t;
      EXPECT_NEAR(want.GetTrkErr(t), ph->GetTrkErr(t), 1e-12) << t;
      if ((u - w).Length() > 1e-9) changed |= 1 << t;
    }
    // Only zero-weighted trackers move: tracker 1 on the camera, with every
    // camera also tracker 4 of the stereo pair and the left-eye tracker 3 it
    // is solved with.
    int32_t zwt = 0;
    for (int32_t t = 0; t < want.TrkCount(); ++t)
      if (before.GetTrkIsZWT(t) && (all || before.ObjParent(before.TrkObj(t)) == b.cam)) zwt |= 1 << t;
    EXPECT_EQ(changed, zwt | (all ? 1 << 3 : 0));
    EXPECT_TRUE(changed & (1 << 1));
  }
  UninstallPhaseForms();
}

// ---------------------------------------------------------------- undo

// The solve of each working kind is one undo step back to the same bytes.
TEST(PathShapingPhases, EachRunIsOneUndoStepBackToTheSameBytes) {
  InstallPhaseForms();
  struct Case {
    int32_t kind;
    std::function<void(PhaseNode&)> set;
  };
  const Case cases[] = {
      {16, [](PhaseNode& p) { p.SetMainObj(1); }},
      {19, [](PhaseNode& p) { p.SetMainObj(0); }},
      {20, [](PhaseNode& p) { p.SetMainObj(1); }},
      {45, [](PhaseNode& p) { p.SetMainObj(1); }},
      {23, [](PhaseNode& p) { p.SetParamInt(0, 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    PhaseScene ps;
    SceneDoc& doc = ps.doc;
    const int32_t x = AddRow(doc, c.kind);
    Set(doc, x, c.set);
    const std::string bytes = ps.Bytes();
    const int32_t undo = doc.undolist.Count();
    ASSERT_TRUE(SolveRow(doc, x));
    ASSERT_EQ(doc.undolist.Count(), undo + 1);
    EXPECT_FALSE(ps.Bytes() == bytes);
    doc.UndoStep();
    EXPECT_TRUE(ps.Bytes() == bytes);
  }
  // The placement too.
  TrkScene ts(4);
  std::vector<int32_t> plane;
  GroundScene(ts, plane, false);
  const int32_t x = AddRow(ts.doc, 11);
  const std::string bytes = ts.Bytes();
  ASSERT_TRUE(SolveRow(ts.doc, x));
  EXPECT_FALSE(ts.Bytes() == bytes);
  ts.doc.UndoStep();
  EXPECT_TRUE(ts.Bytes() == bytes);
  UninstallPhaseForms();
}

}  // namespace
