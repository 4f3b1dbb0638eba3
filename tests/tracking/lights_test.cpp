// Light rows and their accessors, and light positions solved from rays.
#include "tracking/lights.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bundle/crank.h"
#include "bundle/memphase.h"
#include "mesh/linkkit.h"
#include "scenedb/genkey.h"
#include "phases/runhooks.h"
#include "solver/solverun.h"
#include "tracking/trkaxs.h"
#include "tracking/trkrec.h"

namespace {

using namespace meshtest;

class LightScene : public LinkScene {
 public:
  LightScene() {
    Fill([&] {
      doc.SetInt(0, A_SHOT, 0, SHOT_START);
      doc.SetInt(9, A_SHOT, 0, SHOT_END);
    });
  }
  int32_t Light(int32_t kind = 0) {
    int32_t l = -1;
    Fill([&] {
      l = LiteAxs(doc).NewLight();
      doc.SetInt(kind, A_LITE, l, LITE_KIND);
    });
    return l;
  }
  void Ray(int32_t l, int32_t s, int32_t t, double d = 0) {
    Fill([&] {
      LiteAxs a(doc);
      const int32_t r = a.RayCount(l);
      a.InsertRay(l, r);
      a.SetRaySource(l, r, s);
      a.SetRayTarget(l, r, t);
      a.SetRayDistance(l, r, d);
    });
  }
  Vector Solve(int32_t l, bool& ok, int32_t frame = 0) {
    Vector p(7, 7, 7);
    ok = SolveLightPos(doc, l, frame, p);
    return p;
  }
  double WorldSize() { return doc.GetDouble(A_OBJECT, doc.activeObject, OBJ_WLDSZ); }
  // A tracker of the camera valid at frame 0 where the point H (camera
  // coordinates) projects: tan(fov / 2) = q, the shot's aspect.
  int32_t TrackerSeeing(const Vector& H, double q, double aspect) {
    const int32_t t = Tracker(camera);
    const Point uv(H.x / -H.z / q, -(H.y / -H.z) * aspect / q);
    Fill([&] {
      const TrackerHist none{};
      doc.MakeList(DT_TRKHIST, &none, 16, A_TRACKER, t, TRACKER_HIST);
      Trk(doc).SetTrkFrame(t, 0, TRK_VALID, uv, 1, true);
      Trk(doc).SetTrkEnabled(t, 0, true);
    });
    return t;
  }
};

double Dist(const Vector& a, const Vector& b) { return (a - b).Length(); }

// The least-squares meeting point of lines (P, Q) by Eigen, rows written from
// the line rule: two unit directions across each line.
Vector EigenMeeting(const std::vector<std::pair<Vector, Vector>>& lines) {
  Eigen::MatrixXd A(2 * lines.size(), 3);
  Eigen::VectorXd b(2 * lines.size());
  int row = 0;
  for (const auto& [P, Q] : lines) {
    const Vector e = P - Q;
    Vector u = Cross(e, Vector(1, 0, 0));
    u = u / u.Length();
    Vector w = Cross(e, u);
    w = w / w.Length();
    for (const Vector& g : {u, w}) {
      A.row(row) << g.x, g.y, g.z;
      b(row++) = Dot(g, Q);
    }
  }
  const Eigen::Vector3d x = A.jacobiSvd(Eigen::ComputeThinU | Eigen::ComputeThinV).solve(b);
  return Vector(x(0), x(1), x(2));
}

TEST(Lights, NewLightsNamesAndDefaults) {
  LightScene s;
  LiteAxs lites(s.doc);
  const int32_t a = s.Light(), b = s.Light(), c = s.Light();
  s.Fill([&] { lites.DeleteLight(b); });
  const int32_t d = s.Light();
  Str name;
  s.doc.GetString(name, A_LITE, d, LITE_NAME);
  EXPECT_STREQ(name.Text(), "Light02") << "Light01 and Light03 give Light02";
  (void)a, (void)c;
  // A new light: white, shown, exported, casts shadows, no rays, at the origin.
  EXPECT_EQ(s.doc.GetInt(A_LITE, d, LITE_COLOR), 0xFFFFFF);
  EXPECT_EQ(s.doc.GetInt(A_LITE, d, LITE_SHOWN), 1);
  EXPECT_EQ(s.doc.GetInt(A_LITE, d, LITE_EXPORTABLE), 1);
  EXPECT_EQ(s.doc.GetInt(A_LITE, d, LITE_SHADOWS), 1);
  EXPECT_EQ(s.doc.GetInt(A_LITE, d, LITE_KIND), 0);
  EXPECT_EQ(s.doc.GetInt(A_LITE, d, LITE_TIMODE), 0);
  EXPECT_EQ(lites.RayCount(d), 0);
  EXPECT_EQ(lites.GetLightPos(d, 0), Vector());
  EXPECT_NE(s.doc.GetLongId(A_LITE, d, LITE_RUID), 0);
  EXPECT_EQ(s.doc.GetLongId(A_LITE, d, LITE_ILLUMSHOT), 0);
  // Light01 to Light99 present: Light100.
  s.Fill([&] {
    for (int32_t k = 0; k < 99; ++k) {
      const int32_t l = k < lites.NLight() ? k : lites.NewLight();
      char buf[16];
      std::snprintf(buf, sizeof buf, "Light%02d", k + 1);
      s.doc.SetString(buf, A_LITE, l, LITE_NAME);
    }
  });
  const int32_t e = s.Light();
  s.doc.GetString(name, A_LITE, e, LITE_NAME);
  EXPECT_STREQ(name.Text(), "Light100");
}

TEST(Lights, ColoursWithAndWithoutIllumination) {
  LightScene s;
  LiteAxs lites(s.doc);
  const int32_t l = s.Light();
  s.Fill([&] { lites.SetLightStaticColor(l, 0x102030); });
  EXPECT_EQ(lites.GetLightColor(l, 5), Vector(1, 1, 1)) << "no keys: the default 1 whatever the static colour";
  EXPECT_FALSE(lites.IsLightColorAnimated(l));
  EXPECT_EQ(lites.GetLightShownColor(l, 5), 0x102030);
  s.Fill([&] {
    lites.SetLightColor(l, 2, Vector(0.5, 2.0, -1.0));
    lites.SetLightColorRGB(l, 8, 0x00FF8000);
  });
  EXPECT_TRUE(lites.IsLightColorAnimated(l));
  const Vector c2 = lites.GetLightColor(l, 2);
  EXPECT_EQ(c2, Vector(0.5, 2.0, 0.0)) << "clamped below at 0, not above";
  EXPECT_EQ(lites.GetLightColorRGB(l, 2), 128 | (255 << 8)) << "round(127.5) = 128, above 1 packs as 255";
  const Vector c8 = lites.GetLightColor(l, 8);
  EXPECT_DOUBLE_EQ(c8.x, 0.0);
  EXPECT_DOUBLE_EQ(c8.y, 128 * 0.00392156862745098);
  EXPECT_DOUBLE_EQ(c8.z, 1.0);
  EXPECT_EQ(lites.GetLightShownColor(l, 8), 0x00FF8000);
  EXPECT_EQ(s.doc.GetInt(A_LITE, l, LITE_COLOR), 0x102030);
  s.Fill([&] { lites.SetLightShot(l, -1); });
  EXPECT_EQ(s.doc.GetLongId(A_LITE, l, LITE_ILLUMSHOT), 0);
  s.Fill([&] { lites.SetLightShot(l, 0); });
  EXPECT_EQ(s.doc.GetLongId(A_LITE, l, LITE_ILLUMSHOT), s.doc.GetLongId(A_SHOT, 0, SHOT_RUID));
}

TEST(Lights, FarLightAxes) {
  LightScene s;
  LiteAxs lites(s.doc);
  const int32_t l = s.Light(1);
  struct Case {
    Vector pos, x, y, z;
  } const cases[] = {{{0, 0, 5}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{5, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}}};
  for (const Case& c : cases) {
    s.Fill([&] {
      s.doc.SetInt(2, A_LITE, l, LITE_TIMODE);
      s.doc.SetVector(c.pos, A_LITE, l, LITE_POS);
    });
    const Transform t = lites.GetLightXform(l, 0);
    EXPECT_LT(Dist(t.Row(0), c.x), 1e-15);
    EXPECT_LT(Dist(t.Row(1), c.y), 1e-15);
    EXPECT_LT(Dist(t.Row(2), c.z), 1e-15);
    EXPECT_EQ(t.Origin(), c.pos);
  }
  // An omni light keeps the identity axes.
  s.Fill([&] { s.doc.SetInt(0, A_LITE, l, LITE_KIND); });
  const Transform t = lites.GetLightXform(l, 0);
  EXPECT_EQ(t.Row(0), Vector(1, 0, 0));
  EXPECT_EQ(t.Row(2), Vector(0, 0, 1));
}

TEST(LightSolve, LinesMeetAtTheLightAndNoisyOnesAsEigen) {
  LightScene s;
  const Vector L(1, 2, 3);
  const Vector d1(1, 0.5, -0.2), d2(-0.3, 1, 0.4);
  const int32_t p1 = s.Tracker(s.camera, true, L + d1 * 2), q1 = s.Tracker(s.camera, true, L + d1);
  const int32_t p2 = s.Tracker(s.camera, true, L + d2 * 3), q2 = s.Tracker(s.camera, true, L + d2 * 0.5);
  const int32_t l = s.Light();
  s.Ray(l, p1, q1);
  s.Ray(l, p2, q2);
  bool ok = false;
  EXPECT_LT(Dist(s.Solve(l, ok), L), 1e-12);
  EXPECT_TRUE(ok);
  EXPECT_EQ(CollectLightConstraints(s.doc, l, 0).size(), 2u) << "two lines, four rows";

  // Noisy lines: the least-squares meeting point as Eigen's SVD solve gives it.
  std::mt19937 rng(7);
  std::normal_distribution<double> noise(0, 0.05);
  std::vector<std::pair<Vector, Vector>> lines;
  const int32_t n = s.Light();
  for (int k = 0; k < 5; ++k) {
    const Vector dir(std::cos(k * 1.3), std::sin(k * 0.7), 0.3 * k - 0.5);
    const Vector P = L + dir * 2 + Vector(noise(rng), noise(rng), noise(rng));
    const Vector Q = L + dir * 0.7 + Vector(noise(rng), noise(rng), noise(rng));
    s.Ray(n, s.Tracker(s.camera, true, P), s.Tracker(s.camera, true, Q));
    lines.push_back({P, Q});
  }
  const Vector got = s.Solve(n, ok);
  ASSERT_TRUE(ok);
  EXPECT_LT(Dist(got, EigenMeeting(lines)), 1e-12);
  EXPECT_GT(Dist(got, L), 1e-4) << "the noise moved it";
}

TEST(LightSolve, DistancePlanesFarLightsAndFailures) {
  LightScene s;
  const Vector L(-2, 1, 4), dir = Vector(0.6, 0.8, 0);
  const int32_t src = s.Tracker(s.camera, true, L + dir * 3), dst = s.Tracker(s.camera, true, L + dir * 1);
  bool ok = false;
  // One ray without a distance: two rows, an omni light fails and keeps LITE_POS.
  const int32_t one = s.Light();
  s.Ray(one, src, dst);
  s.Solve(one, ok);
  EXPECT_FALSE(ok);
  s.Fill([&] { s.doc.SetVector(Vector(9, 8, 7), A_LITE, one, LITE_POS); });
  EXPECT_EQ(LiteAxs(s.doc).GetLightPos(one, 0), Vector(9, 8, 7));
  // With a distance: a third row fixes it that far from the target, on the source side.
  const int32_t withDist = s.Light();
  s.Ray(withDist, src, dst, 1.5);
  const Vector p = s.Solve(withDist, ok);
  ASSERT_TRUE(ok);
  EXPECT_LT(Dist(p, L + dir * 2.5), 1e-12);

  // Two rays sharing their source: one plane row, not two lines.
  const int32_t other = s.Tracker(s.camera, true, Vector(5, 5, 5));
  const int32_t plane = s.Light();
  s.Ray(plane, src, dst);
  s.Ray(plane, src, other);
  const std::vector<LightRayConstraint> recs = CollectLightConstraints(s.doc, plane, 0);
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].kind, 3);
  EXPECT_EQ(recs[0].shared, src);
  EXPECT_EQ(recs[0].a, other);
  EXPECT_EQ(recs[0].b, dst);
  s.Solve(plane, ok);
  EXPECT_FALSE(ok) << "one plane row is too few";

  // A far-away light with one ray points from the target towards the source,
  // as long as the world size.
  const int32_t sun = s.Light(1);
  s.Ray(sun, src, dst);
  const Vector f = s.Solve(sun, ok);
  ASSERT_TRUE(ok);
  EXPECT_LT(Dist(f, dir * s.WorldSize()), 1e-9);
  // Along a solved far tracker, with no target.
  const int32_t farTrk = s.Tracker(s.camera, true, Vector(0, -3, 4));
  s.Fill([&] { s.doc.SetInt(1, A_TRACKER, farTrk, TRACKER_GOTFAR); });
  const int32_t sun2 = s.Light(1);
  s.Ray(sun2, farTrk, -1);
  const Vector g = s.Solve(sun2, ok);
  ASSERT_TRUE(ok);
  EXPECT_LT(Dist(g, Vector(0, -0.6, 0.8) * s.WorldSize()), 1e-9);

  // Rays naming trackers that are not there add nothing.
  const int32_t gone = s.Light();
  s.Ray(gone, 500, 501, 2.0);
  s.Ray(gone, src, 900);
  EXPECT_TRUE(CollectLightConstraints(s.doc, gone, 0).empty());
  s.Solve(gone, ok);
  EXPECT_FALSE(ok);
}

TEST(LightSolve, HighlightsReflectOntoTheLight) {
  LightScene s;
  // Camera at the origin looking down -Z; tan(fov / 2) = 0.5; aspect 1.5.
  const double q = 0.5, aspect = 1.5;
  s.Fill([&] { s.doc.SetDouble(aspect, A_SHOT, 0, SHOT_ASPECT); });
  for (int32_t f = 0; f <= 9; ++f) {
    s.SetPose(s.camera, f, Vector(), Vector());
    s.Fill([&] { SetObjFovSeed(s.doc, s.camera, f, 2 * std::atan(q), 2); });
  }
  // The scene is laid out in camera coordinates and placed by the camera's pose.
  const Transform T = s.Pose(s.camera, 0);
  auto world = [&](const Vector& c) { return T.Row(0) * c.x + T.Row(1) * c.y + T.Row(2) * c.z + T.Origin(); };
  auto quad = [&](std::vector<Vector> v) {
    for (Vector& p : v) p = world(p);
    return v;
  };
  // A floor at z = -10 facing the camera and a wall at x = 6 facing it.
  s.AddMesh(quad({{-50, -50, -10}, {50, -50, -10}, {50, 50, -10}, {-50, 50, -10}}), {{0, 1, 2}, {0, 2, 3}});
  s.AddMesh(quad({{6, -50, -50}, {6, 50, -50}, {6, 50, 50}, {6, -50, 50}}), {{0, 2, 1}, {0, 3, 2}});
  const Vector Lc(3, 2, -4), L = world(Lc);
  // The floor's highlight: on the line from the camera's mirror image (0, 0, -20) to the light.
  const Vector H1 = Vector(0, 0, -20) + (Lc - Vector(0, 0, -20)) * 0.625;
  // The wall's: on the line from the mirror image (12, 0, 0) to the light, at x = 6.
  const Vector C2(12, 0, 0);
  const Vector H2 = C2 + (Lc - C2) * ((6 - 12) / (Lc.x - 12));
  const int32_t k1 = s.TrackerSeeing(H1, q, aspect), k2 = s.TrackerSeeing(H2, q, aspect);
  const int32_t l = s.Light();
  s.Ray(l, k1, k1);
  s.Ray(l, k2, k2);
  bool ok = false;
  const Vector p = s.Solve(l, ok);
  ASSERT_TRUE(ok);
  EXPECT_LT(Dist(p, L), 1e-9) << p.x << " " << p.y << " " << p.z;
  // One highlight with its distance fixes the light on the reflected ray.
  const int32_t one = s.Light();
  s.Ray(one, k1, k1, Dist(Lc, H1));
  const Vector p1 = s.Solve(one, ok);
  ASSERT_TRUE(ok);
  EXPECT_LT(Dist(p1, L), 1e-9);
  // Without a valid 2-D position at the frame, or outside the shot: nothing.
  EXPECT_TRUE(CollectLightConstraints(s.doc, l, 3).empty());
  EXPECT_TRUE(CollectLightConstraints(s.doc, l, 20).empty());
}

// Highlights on two smooth spheres: each tracker sits where the law of
// reflection on the true sphere puts the light's glint (found here by
// bisection in the plane of camera, centre and light); the mesh's
// interpolated normals reflect the camera rays onto the light to within the
// tessellation's error.
TEST(LightSolve, HighlightsOnSpheresMeetAtTheLight) {
  LightScene s;
  const double q = 0.5, aspect = 1.5;
  s.Fill([&] { s.doc.SetDouble(aspect, A_SHOT, 0, SHOT_ASPECT); });
  s.SetPose(s.camera, 0, Vector(1, -2, 0.5), Vector(0.2, -0.3, 0.1));
  s.Fill([&] { SetObjFovSeed(s.doc, s.camera, 0, 2 * std::atan(q), 2); });
  const Transform T = s.Pose(s.camera, 0);
  auto turn = [&](const Vector& c) { return T.Row(0) * c.x + T.Row(1) * c.y + T.Row(2) * c.z; };
  auto world = [&](const Vector& c) { return turn(c) + T.Origin(); };
  const Vector Lc(0.5, 6, -6);
  struct Sphere {
    Vector c;
    double r;
  };
  const Sphere spheres[] = {{Vector(-3, 0, -12), 2}, {Vector(3, 1, -14), 2.5}};
  const int nLat = 128, nLon = 256;
  for (const Sphere& sp : spheres) {
    std::vector<Vector> v, n;
    for (int i = 0; i <= nLat; ++i)
      for (int j = 0; j < nLon; ++j) {
        const double phi = M_PI * i / nLat, lam = 2 * M_PI * j / nLon;
        const Vector d(std::sin(phi) * std::cos(lam), std::sin(phi) * std::sin(lam), std::cos(phi));
        v.push_back(world(sp.c + d * sp.r));
        n.push_back(turn(d));
      }
    auto at = [&](int i, int j) { return i * nLon + (j % nLon); };
    std::vector<MeshFace> f;
    for (int i = 0; i < nLat; ++i)
      for (int j = 0; j < nLon; ++j) {
        const int a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
        if (i == nLat - 1)
          f.push_back(MeshFace{7, {a, b, d}});
        else
          f.push_back(MeshFace{7, {a, b, c}});
        if (i > 0 && i < nLat - 1) f.push_back(MeshFace{7, {a, c, d}});
      }
    const int32_t m = s.AddMesh(v, f);
    s.Fill([&] {
      for (size_t k = 0; k < n.size(); ++k) zv::SetMeshNormal(s.doc, m, static_cast<int32_t>(k), n[k]);
    });
  }
  const int32_t l = s.Light();
  for (const Sphere& sp : spheres) {
    // The glint H = c + r n(t), n turning from the camera's direction e1 to the light's.
    const Vector a = (Vector() - sp.c) / (Vector() - sp.c).Length(), b = (Lc - sp.c) / (Lc - sp.c).Length();
    Vector e2 = b - a * Dot(a, b);
    e2 = e2 / e2.Length();
    const double span = std::acos(Dot(a, b));
    auto glint = [&](double t) { return a * std::cos(t) + e2 * std::sin(t); };
    auto unbalance = [&](double t) {
      const Vector nn = glint(t), H = sp.c + nn * sp.r;
      const Vector toCam = (Vector() - H) / (Vector() - H).Length(), toLight = (Lc - H) / (Lc - H).Length();
      return Dot(nn, toLight) - Dot(nn, toCam);
    };
    double lo = 0, hi = span;
    for (int it = 0; it < 200; ++it) {
      const double mid = 0.5 * (lo + hi);
      (unbalance(mid) < 0 ? lo : hi) = mid;
    }
    const Vector H = sp.c + glint(0.5 * (lo + hi)) * sp.r;
    const int32_t t = s.TrackerSeeing(H, q, aspect);
    s.Ray(l, t, t);
  }
  bool ok = false;
  const Vector p = s.Solve(l, ok);
  ASSERT_TRUE(ok);
  const Vector L = world(Lc);
  std::printf("  light %.6g %.6g %.6g, off by %.3g\n", p.x, p.y, p.z, Dist(p, L));
  EXPECT_LT(Dist(p, L), 3e-3) << p.x << " " << p.y << " " << p.z;
}

TEST(LightSolve, TimingModesAndTheAllFramesSolve) {
  LightScene s;
  LiteAxs lites(s.doc);
  const Vector L(1, 1, 1);
  const int32_t a = s.Tracker(s.camera, true, L + Vector(1, 0, 0)), b = s.Tracker(s.camera, true, L + Vector(2, 0, 0));
  const int32_t c = s.Tracker(s.camera, true, L + Vector(0, 1, 1)), d = s.Tracker(s.camera, true, L + Vector(0, 2, 2));
  const int32_t l = s.Light();
  s.Ray(l, a, b);
  s.Ray(l, c, d);
  s.Fill([&] { s.doc.SetVector(Vector(-5, -5, -5), A_LITE, l, LITE_POS); });
  for (int32_t mode : {0, 1, 2}) {
    s.Fill([&] { s.doc.SetInt(mode, A_LITE, l, LITE_TIMODE); });
    const Vector p = lites.GetLightPos(l, 4);
    EXPECT_LT(Dist(p, mode == 2 ? Vector(-5, -5, -5) : L), 1e-12) << mode;
  }
  // Every frame of the shot: the same two lines at each of the ten frames,
  // no plane made from one ray at two frames.
  const std::vector<LightRayConstraint> all = CollectLightConstraints(s.doc, l, -1);
  EXPECT_EQ(all.size(), 20u);
  for (const LightRayConstraint& r : all) EXPECT_EQ(r.kind, 1);
}

}  // namespace

namespace {

// The step after a solve: locked lights get their all-frames position.
TEST(LightSolve, LockedLightsUpdatedAfterASolve) {
  LightScene s;
  const Vector L(2, -1, 3);
  const int32_t a = s.Tracker(s.camera, true, L + Vector(0, 0, 1)), b = s.Tracker(s.camera, true, L + Vector(0, 0, 2));
  const int32_t c = s.Tracker(s.camera, true, L + Vector(1, 1, 0)), d = s.Tracker(s.camera, true, L + Vector(3, 3, 0));
  const int32_t locked = s.Light(), free = s.Light();
  for (int32_t l : {locked, free}) {
    s.Ray(l, a, b);
    s.Ray(l, c, d);
  }
  s.Fill([&] {
    s.doc.SetInt(2, A_LITE, locked, LITE_TIMODE);
    s.doc.SetVector(Vector(-9, -9, -9), A_LITE, locked, LITE_POS);
    s.doc.SetVector(Vector(-9, -9, -9), A_LITE, free, LITE_POS);
  });
  MemPhase p;
  DocSolveRunHooks hooks(s.doc, CurrentSolveAskHooks(), CurrentSolveStepHooks());
  std::atomic<int32_t> stop{0};
  SolveRun crank(p, p, &stop, SolveOptions(), &hooks);
  crank.crank.log.clear();
  s.Fill([&] { crank.SolveLightsFlexesTextures(); });
  Vector got, other;
  s.doc.GetValue(DT_VEC, &got, sizeof got, A_LITE, locked, LITE_POS);
  s.doc.GetValue(DT_VEC, &other, sizeof other, A_LITE, free, LITE_POS);
  EXPECT_LT(Dist(got, L), 1e-12);
  EXPECT_EQ(other, Vector(-9, -9, -9)) << "lights that are not locked keep what they hold";
  EXPECT_NE(std::find(crank.crank.log.begin(), crank.crank.log.end(), "Updating 1 locked lights."), crank.crank.log.end());
}

}  // namespace
