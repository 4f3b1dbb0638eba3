#include "solver/triangulate.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "solver/framepose_kit.h"
#include "solver/solverun.h"

#ifdef ZV_HAVE_OPENCV
#include <opencv2/calib3d.hpp>
#endif

namespace {

using refproj::LD;

// Frames of o at which t counts: weighted and solved.
std::vector<int32_t> Counting(const CrankObj& o, const CrankTrk& t) {
  std::vector<int32_t> out;
  for (int32_t f = 0; f < o.nframe; ++f)
    if (o.camValid[f] && t.keys[f].w != 0.0f) out.push_back(f);
  return out;
}

struct Seen {
  const CrankObj* o;
  const CrankTrk* t;
  int32_t f;
};

// The position minimising the weighted reprojection error of the sights, by
// Gauss-Newton on the reference projector with central differences.
Vector LeastSquaresReference(const SolveRun& c, const std::vector<Seen>& sights, Vector start) {
  Vector X = start;
  for (int it = 0; it < 30; ++it) {
    Eigen::Matrix3d N = Eigen::Matrix3d::Zero();
    Eigen::Vector3d g = Eigen::Vector3d::Zero();
    for (const Seen& s : sights) {
      CrankTrk probe = *s.t;
      const double a = s.o->cam->shotAspectRaw, w = s.t->keys[s.f].w;
      auto res = [&](const Vector& p, double r[2]) {
        probe.trkPos = p;
        long double u, v;
        if (!gen::Predict(c.crank, *s.o, probe, s.f, &u, &v)) return false;
        r[0] = double((s.t->keys[s.f].u - u) * a * w);
        r[1] = double((s.t->keys[s.f].v - v) * w);
        return true;
      };
      double r0[2];
      if (!res(X, r0)) continue;
      double J[2][3];
      const double h = 1e-6 * std::max(1.0, X.Length());
      for (int k = 0; k < 3; ++k) {
        Vector a1 = X, a2 = X;
        (k == 0 ? a1.x : k == 1 ? a1.y : a1.z) += h;
        (k == 0 ? a2.x : k == 1 ? a2.y : a2.z) -= h;
        double p1[2], p2[2];
        res(a1, p1), res(a2, p2);
        for (int i = 0; i < 2; ++i) J[i][k] = -(p1[i] - p2[i]) / (2 * h);
      }
      for (int i = 0; i < 2; ++i)
        for (int k = 0; k < 3; ++k) {
          g[k] += J[i][k] * r0[i];
          for (int l = 0; l < 3; ++l) N(k, l) += J[i][k] * J[i][l];
        }
    }
    const Eigen::Vector3d d = N.ldlt().solve(g);
    X += Vector(d[0], d[1], d[2]);
    if (d.norm() < 1e-15 * std::max(1.0, X.Length())) break;
  }
  return X;
}

#ifdef ZV_HAVE_OPENCV
// The 3x4 projection of o at f from the reference camera space: image x and
// y are D times the camera-space point, D = diag(F, -F aspect, -1).
cv::Mat ProjectionOf(const SolveRun& c, const CrankObj& o, int32_t f) {
  CrankTrk probe = *o.trks[0];
  probe.isFar = 0;
  auto cam = [&](const Vector& q) {
    probe.trkPos = q;
    return gen::CameraSpaceOf(c.crank, o, probe, f);
  };
  const refproj::V3 b = cam(Vector());
  const double F = o.cam->invTanHalfFov[f] * o.cam->fovScale, a = o.cam->shotAspectRaw;
  const double D[3] = {F, -F * a, -1.0};
  cv::Mat P(3, 4, CV_64F);
  for (int k = 0; k < 3; ++k) {
    const refproj::V3 e = cam(Vector(k == 0, k == 1, k == 2));
    for (int i = 0; i < 3; ++i) P.at<double>(i, k) = D[i] * double(e[i] - b[i]);
  }
  for (int i = 0; i < 3; ++i) P.at<double>(i, 3) = D[i] * double(b[i]);
  return P;
}

Vector OpenCvTwoView(const SolveRun& c, const Seen& s1, const Seen& s2) {
  cv::Mat P1 = ProjectionOf(c, *s1.o, s1.f), P2 = ProjectionOf(c, *s2.o, s2.f);
  cv::Mat x1 = (cv::Mat_<double>(2, 1) << s1.t->keys[s1.f].u, s1.t->keys[s1.f].v);
  cv::Mat x2 = (cv::Mat_<double>(2, 1) << s2.t->keys[s2.f].u, s2.t->keys[s2.f].v);
  cv::Mat X;
  cv::triangulatePoints(P1, P2, x1, x2, X);
  const double w = X.at<double>(3, 0);
  return Vector(X.at<double>(0, 0) / w, X.at<double>(1, 0) / w, X.at<double>(2, 0) / w);
}
#endif

double Rel(const Vector& a, const Vector& b) { return (a - b).Length() / std::max(1.0, b.Length()); }

// A tracker made unsolved with its true position remembered.
Vector Unsolve(CrankTrk& t) {
  const Vector truth = t.trkPos;
  t.solvable = 0;
  t.trkPos = Vector(123.0, -45.0, 6.0);
  t.firstFrame = -7;
  return truth;
}

// Weights of t only on frames [a, b] (1.0 there).
void Window(CrankObj& o, CrankTrk& t, int32_t a, int32_t b) {
  for (int32_t f = 0; f < o.nframe; ++f) t.keys[f].w = (f >= a && f <= b && t.keys[f].u == t.keys[f].u) ? 1.0f : 0.0f;
}

struct NearCase {
  const char* name;
  PoseOpts opts;
  int32_t first, last;   // counting frames
  int32_t kind;          // 0 camera, 1 or 2 an object's tracker
};

}  // namespace

// Near trackers over 2 to 50 frames, of cameras and of moving objects of
// both kinds, and through an anamorphic lens: the position against the
// truth, against the least-squares reference over every counting frame and,
// where the projection is a plain pinhole, against OpenCV's two-view
// triangulation from the first and last counting frames.
TEST(TriangulateTracker, NearTable) {
  PoseOpts two;
  two.frames = 2;
  PoseOpts five;
  five.frames = 5;
  PoseOpts fifty;
  fifty.frames = 50;
  PoseOpts zoom = fifty;
  zoom.lensMode = FOV_ZOOM;
  PoseOpts dist = fifty;
  dist.quadratic = -0.04;
  PoseOpts obj = fifty;
  obj.object = true;
  PoseOpts ana = fifty;
  ana.lensModel = 3;
  ana.anaDist = 0.7;
  const std::vector<NearCase> cases = {
      {"2 frames", two, 0, 1, 0},        {"5 frames", five, 0, 4, 0},
      {"50 frames", fifty, 0, 49, 0},    {"12 of 50 frames", fifty, 20, 31, 0},
      {"zooming 50", zoom, 0, 49, 0},    {"distorted 50", dist, 0, 49, 0},
      {"object kind 2", obj, 0, 49, 2},  {"object kind 1", obj, 0, 49, 1},
      {"anamorphic 50", ana, 0, 49, 0},
  };
  std::printf("%-16s %12s %12s %12s\n", "case", "vs truth", "vs LSQ", "vs OpenCV");
  for (const NearCase& k : cases) {
    SCOPED_TRACE(k.name);
    PoseScene s;
    BuildPoseScene(s, 11, k.opts);
    SolveRun& c = *s.crank;
    const int32_t oi = k.kind ? 1 : 0;
    CrankObj& o = *c.crank.obj[oi];
    if (k.kind == 1) {
      // Held in the camera's space, in front of it.
      o.is_object = OBJ_IN_CAM;
      for (int32_t f = 0; f < o.nframe; ++f) o.SetPos(f, Vector(0.05 * f - 0.5, 0.2, -6.0));
      posekit::Rekey(c, 5, 0.0);
    }
    double worstTruth = 0, worstLsq = 0, worstCv = -1;
    int32_t tried = 0;
    for (int32_t ti = 0; ti < 6; ++ti) {
      CrankTrk& t = *o.trks[ti];
      Window(o, t, k.first, k.last);
      if (static_cast<int32_t>(Counting(o, t).size()) != k.last - k.first + 1) continue;
      const Vector truth = Unsolve(t);
      ASSERT_TRUE(TriangulateTracker(c.crank, oi, ti));
      ++tried;
      EXPECT_EQ(t.solvable, 1);
      EXPECT_EQ(t.firstFrame, k.first);
      std::vector<Seen> sights;
      for (int32_t f : Counting(o, t)) sights.push_back({&o, &t, f});
      const Vector lsq = LeastSquaresReference(c, sights, truth);
      worstTruth = std::max(worstTruth, Rel(t.trkPos, truth));
      worstLsq = std::max(worstLsq, Rel(t.trkPos, lsq));
#ifdef ZV_HAVE_OPENCV
      if (k.opts.quadratic == 0.0 && k.opts.lensModel == 1) {
        const Vector cv2 = OpenCvTwoView(c, sights.front(), sights.back());
        worstCv = std::max(worstCv, Rel(t.trkPos, cv2));
      }
#endif
    }
    std::printf("%-16s %12.3g %12.3g %12.3g\n", k.name, worstTruth, worstLsq, worstCv);
    EXPECT_GE(tried, 3);
    // Keys are single precision: the truth is met to their rounding.
    EXPECT_LT(worstTruth, 2e-5);
    // The distorted cases carry the lens engine's undistortion tolerance.
    EXPECT_LT(worstLsq, k.opts.quadratic != 0.0 || k.opts.lensModel != 1 ? 5e-9 : 1e-9);
    if (worstCv >= 0) EXPECT_LT(worstCv, 2e-5);
  }
}

// Exact keys (dyadic rationals a float holds exactly): every method meets
// the truth to double rounding.
TEST(TriangulateTracker, ExactKeysMeetOpenCvAndTruth) {
  PoseOpts o3;
  o3.frames = 6;
  o3.focal = 2.0;
  PoseScene s;
  BuildPoseScene(s, 3, o3);
  SolveRun& c = *s.crank;
  CrankObj& o = *c.crank.obj[0];
  // Cameras looking along +y from x = f / 4, y = -8; points at y = 0.
  const refproj::M3 R = refproj::CameraFromAngles(refproj::V3());
  for (int32_t f = 0; f < o.nframe; ++f) {
    gen::SetRot(o, f, R);
    o.SetPos(f, Vector(0.25 * f, -8.0, 0.0));
  }
  o.cam->shotAspectRaw = 1.5;
  for (auto& tp : o.trks) tp->trkPos = Vector(0.5, 0.0, 0.75);
  o.trks[1]->trkPos = Vector(-1.25, 0.0, -0.5);
  posekit::Rekey(c, 1, 0.0);
  for (int32_t ti : {0, 1}) {
    CrankTrk& t = *o.trks[ti];
    for (auto& k : t.keys) k.w = 1.0f;
    const Vector truth = Unsolve(t);
    ASSERT_TRUE(TriangulateTracker(c.crank, 0, ti));
    EXPECT_LT(Rel(t.trkPos, truth), 1e-12);
#ifdef ZV_HAVE_OPENCV
    const Vector cv2 = OpenCvTwoView(c, {&o, &t, 0}, {&o, &t, 5});
    EXPECT_LT(Rel(cv2, truth), 1e-12);
#endif
  }
}

// The other rows of the table: far, locked, behind a camera, parallax, and
// the failures.
TEST(TriangulateTracker, FarLockedBehindAndParallax) {
  PoseOpts op;
  op.frames = 10;
  {
    SCOPED_TRACE("far");
    PoseScene s;
    BuildPoseScene(s, 4, op);
    SolveRun& c = *s.crank;
    CrankObj& o = *c.crank.obj[0];
    CrankTrk& t = *o.trks[2];
    t.isFar = 1;
    t.trkPos = Vector(0.2, 1.0, 0.1).Normalized() * o.wldSize;
    posekit::Rekey(c, 2, 0.0);
    const Vector truth = Unsolve(t);
    ASSERT_TRUE(TriangulateTracker(c.crank, 0, 2));
    EXPECT_NEAR(t.trkPos.Length(), o.wldSize, 1e-12);
    EXPECT_LT(Rel(t.trkPos, truth), 1e-6);
    EXPECT_EQ(t.firstFrame, 0);
    // No counting frame: it stays unsolved.
    for (auto& k : t.keys) k.w = 0.0f;
    t.solvable = 0;
    EXPECT_FALSE(TriangulateTracker(c.crank, 0, 2));
  }
  {
    SCOPED_TRACE("axis-locked far");
    PoseScene s;
    BuildPoseScene(s, 4, op);
    SolveRun& c = *s.crank;
    CrankObj& o = *c.crank.obj[0];
    CrankTrk& t = *o.trks[2];
    t.isFar = 1;
    const Vector d = Vector(0.2, 1.0, 0.1).Normalized();
    t.trkPos = d * o.wldSize;
    posekit::Rekey(c, 2, 0.0);
    double wsum = 0.0;
    for (auto& k : t.keys) wsum += k.w;
    Unsolve(t);
    t.trkLock = 1;
    t.seedPos = Vector(3.0, 0.0, 0.0);
    ASSERT_TRUE(TriangulateTracker(c.crank, 0, 2));
    // Every ray is d: the sum is wsum d with X replaced, then put on the sphere.
    const Vector expect = Vector(3.0, wsum * d.y, wsum * d.z).Normalized() * o.wldSize;
    EXPECT_LT(Rel(t.trkPos, expect), 1e-6);
    EXPECT_NE(t.trkPos.x, 3.0);
  }
  {
    SCOPED_TRACE("fully locked, no frame");
    PoseScene s;
    BuildPoseScene(s, 4, op);
    SolveRun& c = *s.crank;
    CrankTrk& t = *c.crank.obj[0]->trks[3];
    for (auto& k : t.keys) k.w = 0.0f;
    Unsolve(t);
    t.trkLock = 7;
    t.seedPos = Vector(1, 2, 3);
    ASSERT_TRUE(TriangulateTracker(c.crank, 0, 3));
    EXPECT_EQ(t.trkPos, Vector(1, 2, 3));
    EXPECT_EQ(t.firstFrame, -1);
    // A skipped tracker is never placed.
    t.solvable = 0;
    t.trkDropped = 1;
    EXPECT_FALSE(TriangulateTracker(c.crank, 0, 3));
  }
  {
    SCOPED_TRACE("near, one frame and axis locks");
    PoseScene s;
    BuildPoseScene(s, 4, op);
    SolveRun& c = *s.crank;
    CrankObj& o = *c.crank.obj[0];
    CrankTrk& t = *o.trks[4];
    Window(o, t, 3, 3);
    Unsolve(t);
    EXPECT_FALSE(TriangulateTracker(c.crank, 0, 4));
    EXPECT_EQ(t.solvable, 0);
    Window(o, t, 0, 9);
    t.trkLock = 4;
    t.seedPos = Vector(0, 0, 0.25);
    ASSERT_TRUE(TriangulateTracker(c.crank, 0, 4));
    EXPECT_EQ(t.trkPos.z, 0.25);
  }
  {
    SCOPED_TRACE("behind a camera in the last pass");
    PoseScene s;
    BuildPoseScene(s, 4, op);
    SolveRun& c = *s.crank;
    CrankObj& o = *c.crank.obj[0];
    CrankTrk& t = *o.trks[5];
    // Frame 9 turned half round: the point lies behind it on the same line,
    // so its key (the mirrored projection) agrees with every other frame.
    const refproj::M3 R = gen::GetRot(o, 9);
    refproj::M3 B = R;
    for (int j = 0; j < 3; ++j) B.m[j] = -R.m[j], B.m[6 + j] = -R.m[6 + j];
    gen::SetRot(o, 9, B);
    const refproj::V3 p = gen::CameraSpaceOf(c.crank, o, t, 9);
    ASSERT_GT(p[2], 0);
    const double F = o.cam->invTanHalfFov[9] * o.cam->fovScale, a = o.cam->shotAspectRaw;
    t.keys[9].u = static_cast<float>(F * p[0] / -p[2]);
    t.keys[9].v = static_cast<float>(F * a * -p[1] / -p[2]);
    t.keys[9].w = 1.0f;
    const Vector truth = Unsolve(t);
    EXPECT_FALSE(TriangulateTracker(c.crank, 0, 5));
    EXPECT_EQ(t.solvable, 0);
    // Without that frame it is placed.
    t.keys[9].w = 0.0f;
    ASSERT_TRUE(TriangulateTracker(c.crank, 0, 5));
    EXPECT_LT(Rel(t.trkPos, truth), 1e-5);
  }
  {
    SCOPED_TRACE("parallax limit");
    // Two frames 1 unit apart, 60 degrees, 1920 pixels: the limit is
    // 1920 / (pi / 3) = 1833.5 units from their midpoint.
    PoseOpts p2;
    p2.frames = 2;
    p2.focal = 1.0 / std::tan(M_PI / 6);
    for (double depth : {1700.0, 1960.0}) {
      PoseScene s;
      BuildPoseScene(s, 4, p2);
      SolveRun& c = *s.crank;
      CrankObj& o = *c.crank.obj[0];
      ASSERT_EQ(o.cam->shotW, 1920);
      const refproj::M3 R = refproj::CameraFromAngles(refproj::V3());
      for (int32_t f = 0; f < 2; ++f) gen::SetRot(o, f, R), o.SetPos(f, Vector(f - 0.5, 0.0, 0.0));
      CrankTrk& t = *o.trks[0];
      t.trkPos = Vector(0.1 * depth / 10, depth, 0.05 * depth / 10);
      posekit::Rekey(c, 3, 0.0);
      for (auto& k : t.keys) k.w = 1.0f;
      Unsolve(t);
      const double limit = 1920.0 / (M_PI / 3);
      EXPECT_NEAR(limit, 1833.46, 0.01);
      EXPECT_EQ(TriangulateTracker(c.crank, 0, 0), depth < limit) << depth;
    }
  }
}

// Stereo pairs: a near pair seen once by each camera, and a far pair.
TEST(TriangulateStereoPair, NearAndFar) {
  PoseOpts op;
  op.frames = 8;
  auto build = [&](PoseScene& s) {
    BuildPoseScene(s, 9, op, [](MemPhase& p) {
      p.shots.push_back(p.shots[0]);
      p.AddObject(-1, "Camera02", 1);
      p.objs[1].lensMode = p.objs[0].lensMode;
      p.objs[1].plain[5] = p.objs[1].plain[7] = 1.0;
      p.objs[1].plain[6] = M_PI / 3;
      for (int32_t i = 0; i < 20; ++i) p.AddTracker(1, 0, 7);
    });
    SolveRun& c = *s.crank;
    CrankObj& L = *c.crank.obj[0];
    CrankObj& R = *c.crank.obj[1];
    // The right eye half a unit to the right of the left one; the same points.
    for (int32_t f = 0; f < L.nframe; ++f) {
      std::copy(L.Rot(f), L.Rot(f) + 9, R.Rot(f));
      R.SetPos(f, L.Pos(f) + Vector(0.5, 0, 0));
    }
    for (size_t k = 0; k < R.trks.size(); ++k) R.trks[k]->trkPos = L.trks[k]->trkPos;
    posekit::Rekey(c, 4, 0.0);
  };
  {
    SCOPED_TRACE("near, one frame each");
    PoseScene s;
    build(s);
    SolveRun& c = *s.crank;
    CrankObj& L = *c.crank.obj[0];
    CrankObj& R = *c.crank.obj[1];
    CrankTrk& a = *L.trks[3];
    CrankTrk& b = *R.trks[3];
    Window(L, a, 2, 2);
    Window(R, b, 2, 2);
    const Vector truth = Unsolve(a);
    Unsolve(b);
    ASSERT_TRUE(TriangulateStereoPair(c.crank, 0, 3, 1, 3));
    EXPECT_EQ(a.trkPos, b.trkPos);
    EXPECT_LT(Rel(a.trkPos, truth), 2e-5);
    EXPECT_EQ(a.firstFrame, 2);
    EXPECT_EQ(b.firstFrame, 2);
#ifdef ZV_HAVE_OPENCV
    EXPECT_LT(Rel(a.trkPos, OpenCvTwoView(c, {&L, &a, 2}, {&R, &b, 2})), 2e-5);
#endif
    // Over every frame of both against the least-squares reference.
    Window(L, a, 0, 7);
    Window(R, b, 1, 7);
    Unsolve(a), Unsolve(b);
    ASSERT_TRUE(TriangulateStereoPair(c.crank, 0, 3, 1, 3));
    std::vector<Seen> sights;
    for (int32_t f = 0; f < 8; ++f) sights.push_back({&L, &a, f});
    for (int32_t f = 1; f < 8; ++f) sights.push_back({&R, &b, f});
    EXPECT_LT(Rel(a.trkPos, LeastSquaresReference(c, sights, truth)), 1e-9);
    EXPECT_EQ(a.firstFrame, 0);
    // A fully locked partner gives both its lock position.
    Unsolve(a), Unsolve(b);
    b.trkLock = 7;
    b.seedPos = Vector(4, 5, 6);
    ASSERT_TRUE(TriangulateStereoPair(c.crank, 0, 3, 1, 3));
    EXPECT_EQ(a.trkPos, Vector(4, 5, 6));
    EXPECT_EQ(a.firstFrame, 1);
  }
  {
    SCOPED_TRACE("far");
    PoseScene s;
    build(s);
    SolveRun& c = *s.crank;
    CrankObj& L = *c.crank.obj[0];
    CrankObj& R = *c.crank.obj[1];
    CrankTrk& a = *L.trks[4];
    CrankTrk& b = *R.trks[4];
    a.isFar = b.isFar = 1;
    a.trkPos = b.trkPos = Vector(-0.1, 1.0, 0.05).Normalized() * L.wldSize;
    posekit::Rekey(c, 4, 0.0);
    Window(L, a, 0, 7);
    Window(R, b, 3, 7);
    const Vector truth = Unsolve(a);
    Unsolve(b);
    ASSERT_TRUE(TriangulateStereoPair(c.crank, 0, 4, 1, 4));
    EXPECT_EQ(a.trkPos, b.trkPos);
    EXPECT_LT(Rel(a.trkPos, truth), 1e-6);
    // The first frame both count on.
    EXPECT_EQ(a.firstFrame, 3);
    EXPECT_EQ(b.firstFrame, 3);
    // A skipped partner fails the pair.
    Unsolve(a), Unsolve(b);
    b.trkDropped = 1;
    EXPECT_FALSE(TriangulateStereoPair(c.crank, 0, 4, 1, 4));
  }
}
