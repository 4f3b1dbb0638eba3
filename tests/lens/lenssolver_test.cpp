// The lens solver's script face: attributes with their units and rounding,
// methods and their argument counts, and the centre, tilt and lens updates.
#include "lens/lenssolver.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr double kDeg = 0.017453292519943295;

struct Script {
  KdvInterp interp;
  Script() { interp.SetQuiet(true); }
  double Get(QyLensSolver& s, const char* name) {
    KdvHold v = s.GetAttr(&interp, name, 7);
    EXPECT_TRUE(v) << name;
    return v ? v->ToDouble() : std::nan("");
  }
  int32_t Set(QyLensSolver& s, const char* name, double v) {
    KdvHold d = NewDoubleThing(&interp, v, 1);
    return s.SetAttr(name, d.Get());
  }
  int32_t SetPoint(QyLensSolver& s, const char* name, double x, double y) {
    KdvHold d = NewPointThing(&interp, x, y, 1);
    return s.SetAttr(name, d.Get());
  }
  KdvHold Call(QyLensSolver& s, const char* name, std::vector<double> nums) {
    std::vector<KdvHold> held;
    std::vector<KdvRef*> args;
    for (double v : nums) {
      held.push_back(NewDoubleThing(&interp, v, 1));
      args.push_back(held.back().Get());
    }
    return s.CallMethod(&interp, name, args.data(), static_cast<int32_t>(args.size()), 3);
  }
};

// Scores the lens by known directions against their image points.
class KnownSolver : public QyLensSolver {
 public:
  std::vector<std::array<double, 3>> dirs;
  std::vector<std::array<double, 2>> pts;
  void Record() {
    dirs.clear();
    pts.clear();
    for (double y = -0.9; y <= 0.91; y += 0.2)
      for (double x = -0.9; x <= 0.91; x += 0.2) {
        std::array<double, 3> d;
        ImageToRay(x, y, d.data());
        dirs.push_back(d);
        pts.push_back({x, y});
      }
  }
  double ErrorRms() override {
    double sum = 0.0;
    for (size_t i = 0; i < dirs.size(); ++i) {
      double o[2];
      RayToImage(dirs[i].data(), o);
      sum += (o[0] - pts[i][0]) * (o[0] - pts[i][0]) + (o[1] - pts[i][1]) * (o[1] - pts[i][1]);
    }
    return std::sqrt(sum / static_cast<double>(dirs.size()));
  }
};

}  // namespace

TEST(QyLensSolver, FreshValues) {
  QyLensSolver s;
  Script sc;
  const struct {
    const char* name;
    double want;
  } fresh[] = {{"lenstype", 0},     {"distotype", 0},          {"outfov", 60},
               {"outaspect", 16.0 / 9.0}, {"maxoutfov", 160},  {"lensradius", 1},
               {"doLens", 1},       {"alpha", 1},              {"anavsqz", 1},
               {"anavradadj", 1},   {"padcomp", 1},            {"fixedadj", 1},
               {"iter", 0},         {"overrangeOK", 0},        {"lensfov", 0}};
  for (const auto& f : fresh) EXPECT_NEAR(sc.Get(s, f.name), f.want, 1e-12) << f.name;
  EXPECT_FALSE(s.GetAttr(&sc.interp, "mesh", 1));
  EXPECT_FALSE(s.GetAttr(&sc.interp, "Lensfov", 1));
  EXPECT_DOUBLE_EQ(s.focal, 1.0 / std::tan(30 * kDeg));
  double x = 1, y = 1;
  KdvHold c = s.GetAttr(&sc.interp, "uvCenter", 1);
  ASSERT_TRUE(c && KdvPointOf(c.Get(), x, y));
  EXPECT_EQ(x, 0.0);
  EXPECT_EQ(y, 0.0);
  EXPECT_EQ(std::string(c.TypeName()), "Point");
  EXPECT_EQ(c->Line(), 1);
}

TEST(QyLensSolver, AttributesConvertDegreesRoundAndSquare) {
  QyLensSolver s;
  Script sc;
  const struct {
    const char* name;
    double set, get;
  } rows[] = {{"lensfov", 72, 72},         {"anarot", -3, -3},       {"maxoutfov", 120, 120},
              {"refFrame", 12.6, 13},      {"refFrame", 12.5, 12},   {"refFrame", 13.5, 14},
              {"doLens", -0.5, 0},         {"overrangeOK", 1.5, 2},  {"iter", -7.9, -7},
              {"anamode", 6.99, 6},        {"anavradadj", -0.5, -0.5}, {"anavradadj", 3, 3},
              {"quadratic", -0.125, -0.125}, {"alpha", 0.3, 0.3},    {"outaspect", 2.35, 2.35}};
  for (const auto& r : rows) {
    ASSERT_EQ(sc.Set(s, r.name, r.set), 1) << r.name;
    EXPECT_NEAR(sc.Get(s, r.name), r.get, 1e-12) << r.name << " " << r.set;
  }
  EXPECT_DOUBLE_EQ(s.lensfov, 72 * kDeg);
  sc.Set(s, "anavradadj", -0.5);
  EXPECT_EQ(s.anavradadj, -0.25);
  ASSERT_EQ(sc.Set(s, "outfov", 90), 1);
  EXPECT_EQ(s.focal, 1.0 / std::tan(45 * kDeg));
  // Read-only, unknown, and values of the wrong kind.
  EXPECT_EQ(sc.Set(s, "lenstype", 3), 0);
  EXPECT_EQ(sc.Set(s, "trueFOV", 3), 0);
  EXPECT_EQ(sc.Set(s, "nonsense", 3), 0);
  EXPECT_EQ(sc.SetPoint(s, "quadratic", 1, 2), 0);
  KdvHold text = NewStringThing(&sc.interp, "5", 1);
  EXPECT_EQ(s.SetAttr("quadratic", text.Get()), 0);
  EXPECT_EQ(s.SetAttr("quadratic", nullptr), 0);
  EXPECT_EQ(s.quadratic, -0.125);
  // Broken numbers become clean integers.
  for (double v : {std::numeric_limits<double>::quiet_NaN(), 1e300, -1e300,
                   std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(sc.Set(s, "refFrame", v), 1);
    EXPECT_EQ(sc.Set(s, "iter", v), 1);
    EXPECT_EQ(sc.Set(s, "anamode", v), 1);
  }
}

TEST(QyLensSolver, PointAttributes) {
  QyLensSolver s;
  Script sc;
  ASSERT_TRUE(s.SetLensType(1, 0x10));
  s.lensfov = 50 * kDeg;
  s.model->GetParams();
  double before[2], after[2];
  const double d[3] = {0.2, 0.1, -1};
  s.RayToImage(d, before);
  // A zero tilt switches the tilt on without moving anything.
  ASSERT_EQ(sc.SetPoint(s, "tilt", 0, 0), 1);
  EXPECT_EQ(s.tiltOn, 1);
  s.RayToImage(d, after);
  EXPECT_EQ(after[0], before[0]);
  EXPECT_EQ(after[1], before[1]);
  ASSERT_EQ(sc.SetPoint(s, "uvCenter", 0.1, -0.2), 1);
  EXPECT_EQ(s.uvCenter[1], -0.2);
  ASSERT_EQ(sc.SetPoint(s, "outaim", 0.2, -0.1), 1);
  double x, y;
  ASSERT_TRUE(KdvPointOf(s.GetAttr(&sc.interp, "outaim", 1).Get(), x, y));
  EXPECT_EQ(x, 0.2);
  EXPECT_EQ(y, -0.1);
  // The aim is a rotation: the mapping's round trip still holds.
  double ray[3], back[2];
  s.ImageToRay(0.3, 0.4, ray);
  ASSERT_TRUE(s.RayToImage(ray, back));
  EXPECT_NEAR(back[0], 0.3, 1e-12);
  EXPECT_NEAR(back[1], 0.4, 1e-12);
  EXPECT_EQ(sc.Set(s, "tilt", 1.0), 0);
}

TEST(QyLensSolver, MethodsAndTheirArgumentCounts) {
  QyLensSolver s;
  Script sc;
  EXPECT_FALSE(sc.Call(s, "SetLensType", {4, 0x31}));
  EXPECT_EQ(sc.Get(s, "lenstype"), 4);
  EXPECT_EQ(sc.Get(s, "distotype"), 0x31);
  EXPECT_EQ(sc.interp.ErrorCount(), 0);
  KdvHold e = sc.Call(s, "RMSErr", {});
  ASSERT_TRUE(e);
  EXPECT_EQ(e->ToDouble(), 0.0);
  EXPECT_EQ(e->Line(), 3);
  // Preserve, change, roll back: the lens values only.
  sc.Set(s, "quadratic", 0.1);
  sc.Call(s, "Preserve", {});
  sc.Set(s, "quadratic", -0.3);
  sc.Set(s, "outfov", 30);
  sc.SetPoint(s, "uvCenter", 0.5, 0.5);
  sc.Call(s, "Rollback", {});
  EXPECT_EQ(s.quadratic, 0.1);
  EXPECT_EQ(s.uvCenter[0], 0.0);
  EXPECT_NEAR(sc.Get(s, "outfov"), 30, 1e-12);
  EXPECT_EQ(sc.interp.ErrorCount(), 0);
  // Wrong counts and unknown names are run-time errors.
  const struct {
    const char* name;
    int count;
  } bad[] = {{"RMSErr", 1}, {"SetLensType", 1}, {"UpdateLens", 2}, {"Frobnicate", 0}};
  int errors = 0;
  for (const auto& b : bad) {
    EXPECT_FALSE(sc.Call(s, b.name, std::vector<double>(static_cast<size_t>(b.count), 1.0)));
    EXPECT_EQ(sc.interp.ErrorCount(), ++errors) << b.name;
  }
  // Lens type 8: no model, distortion type 0, updates do nothing.
  sc.Call(s, "SetLensType", {8, 0x10});
  EXPECT_EQ(sc.Get(s, "lenstype"), 8);
  EXPECT_EQ(sc.Get(s, "distotype"), 0);
  sc.Call(s, "UpdateLens", {});
  EXPECT_EQ(s.iter, 0);
  EXPECT_EQ(sc.Get(s, "trueFOV"), 0.0);
  // A broken type number is a clean integer.
  sc.Call(s, "SetLensType", {std::numeric_limits<double>::quiet_NaN(), 1e300});
  EXPECT_EQ(s.model, nullptr);
}

TEST(QyLensSolver, UpdatesRecoverLensCentreAndTilt) {
  KnownSolver s;
  Script sc;
  s.aspect = 1.5;
  s.invAspect = 1 / 1.5;
  s.lensfov = 60 * kDeg;
  s.quadratic = -0.08;
  s.uvCenter[0] = 0.02;
  s.uvCenter[1] = -0.03;
  s.tilt[0] = 0.01;
  s.tilt[1] = -0.02;
  s.tiltOn = 1;
  ASSERT_TRUE(s.SetLensType(1, 0x10));
  s.Record();
  // Each update on its own, from the true values elsewhere.
  s.uvCenter[0] = s.uvCenter[1] = 0.0;
  sc.Call(s, "UpdateCenter", {});
  EXPECT_NEAR(s.uvCenter[0], 0.02, 1e-5);
  EXPECT_NEAR(s.uvCenter[1], -0.03, 1e-5);
  s.tilt[0] = s.tilt[1] = 0.0;
  sc.Call(s, "UpdateTilt", {});
  EXPECT_NEAR(s.tilt[0], 0.01, 1e-4);
  EXPECT_NEAR(s.tilt[1], -0.02, 1e-4);
  s.tilt[0] = 0.01;
  s.tilt[1] = -0.02;
  s.quadratic = 0.0;
  s.lensfov = 50 * kDeg;
  sc.Call(s, "SetLensType", {1, 0x30});
  sc.Call(s, "UpdateLens", {});
  EXPECT_GT(s.iter, 0);
  EXPECT_NEAR(s.quadratic, -0.08, 1e-4);
  EXPECT_NEAR(s.lensfov, 60 * kDeg, 1e-4);
  EXPECT_LT(sc.Call(s, "RMSErr", {})->ToDouble(), 1e-6);
  EXPECT_EQ(sc.interp.ErrorCount(), 0);
}

TEST(QyLensSolver, TrueFovSpansTheLensReach) {
  QyLensSolver s;
  Script sc;
  s.lensfov = 90 * kDeg;
  ASSERT_TRUE(s.SetLensType(1, 0));
  EXPECT_NEAR(sc.Get(s, "trueFOV"), 90, 1e-9);
  // A fisheye whose circle is narrower than the frame, off centre.
  s.lensfov = 180 * kDeg;
  s.lensradius = 0.5;
  s.uvCenter[0] = 0.6;
  ASSERT_TRUE(s.SetLensType(4, 0));
  // From u = 0.1 (the lens edge, 90 degrees) to u = 1 (0.4 of the radius, 36 degrees).
  EXPECT_NEAR(sc.Get(s, "trueFOV"), 90 + 72, 1e-9);
}

namespace {

// A polygon outline in aspect-scaled image units.
class PolyOutline : public QyOutline {
 public:
  std::vector<std::array<double, 2>> pts;
  bool inverted = false;
  bool Usable(double x, double y, double aspect) const override {
    const double X = x * aspect, Y = y;
    int wn = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
      const auto& a = pts[i];
      const auto& b = pts[(i + 1) % pts.size()];
      const double cross = (b[0] - a[0]) * (Y - a[1]) - (X - a[0]) * (b[1] - a[1]);
      if (a[1] <= Y) {
        if (b[1] > Y && cross > 0) ++wn;
      } else if (b[1] <= Y && cross < 0) {
        --wn;
      }
    }
    return (wn != 0) != inverted;
  }
  double Perimeter() const override {
    double p = 0;
    for (size_t i = 0; i < pts.size(); ++i) p += Edge(i);
    return p;
  }
  void PointAtDistance(double d, double& u, double& v) const override {
    for (size_t i = 0; i < pts.size(); ++i) {
      const double e = Edge(i);
      if (d <= e || i + 1 == pts.size()) {
        const auto& a = pts[i];
        const auto& b = pts[(i + 1) % pts.size()];
        const double t = e > 0 ? d / e : 0;
        u = a[0] + t * (b[0] - a[0]);
        v = a[1] + t * (b[1] - a[1]);
        return;
      }
      d -= e;
    }
  }

 private:
  double Edge(size_t i) const {
    const auto& a = pts[i];
    const auto& b = pts[(i + 1) % pts.size()];
    return std::hypot(b[0] - a[0], b[1] - a[1]);
  }
};

// A plain perspective lens of the given field of view on a 16:9 image.
void PlainLens(QyLensSolver& s, double fovDeg) {
  s.aspect = 16.0 / 9.0;
  s.invAspect = 9.0 / 16.0;
  s.imageWidth = 1920;
  s.lensfov = fovDeg * kDeg;
  ASSERT_TRUE(s.SetLensType(1, 0x10));
}

}  // namespace

TEST(QyLensSolver, InscribedFramingOfTheImage) {
  Script sc;
  // An undistorted lens matching the output aspect: the whole lens view fits.
  QyLensSolver s;
  PlainLens(s, 60);
  const double fov = sc.Call(s, "MaxInscribe", {})->ToDouble();
  EXPECT_NEAR(fov, 60, 2e-4);
  EXPECT_LE(fov, 60 + 1e-9);
  // Capped by "maxoutfov" (it may pass it by less than a step).
  sc.Set(s, "maxoutfov", 10);
  const double capped = sc.Call(s, "MaxInscribe", {})->ToDouble();
  EXPECT_GE(capped, 10);
  EXPECT_LT(capped, 11);
  // A radial term pulling points inward widens the inscribed view; outward narrows it.
  for (double q : {-0.1, 0.1}) {
    QyLensSolver b;
    PlainLens(b, 60);
    b.quadratic = q;
    b.model->GetParams();
    const double got = sc.Call(b, "MaxInscribe", {})->ToDouble();
    if (q < 0)
      EXPECT_GT(got, 61.0);
    else
      EXPECT_LT(got, 59.0);
  }
  // An aimed search off centre: with the lens centre moved, aiming recovers field.
  QyLensSolver a;
  PlainLens(a, 60);
  a.uvCenter[0] = 0.2;
  const double still = a.MaxInscribe();
  const double aimed = a.MaxAimedInscribe();
  EXPECT_GT(aimed, still + 1.0);
  EXPECT_TRUE(a.outaim[0] != 0.0 || a.outaim[1] != 0.0);
  EXPECT_NEAR(sc.Get(a, "outfov"), 60, 1e-12);  // no method changes "outfov"
  // A fitting test that fails at the start still reports the start.
  QyLensSolver t;
  PlainLens(t, 60);
  t.uvCenter[0] = 5;
  EXPECT_NEAR(t.MaxInscribe(), 0.1, 1e-12);
}

TEST(QyLensSolver, BoundingFramingOfTheOutline) {
  Script sc;
  QyLensSolver s;
  PlainLens(s, 60);
  // No roto outline: cannot tell.
  EXPECT_EQ(sc.Call(s, "MinBounding", {})->ToDouble(), -57.29577951308232);
  EXPECT_EQ(sc.Call(s, "MinAimedBounding", {})->ToDouble(), -57.29577951308232);
  // The whole frame as the outline: the lens's own view bounds it.
  auto frame = std::make_unique<PolyOutline>();
  const double A = 16.0 / 9.0;
  frame->pts = {{-A, -1}, {A, -1}, {A, 1}, {-A, 1}};
  s.outline = std::move(frame);
  const double b = sc.Call(s, "MinBounding", {})->ToDouble();
  EXPECT_NEAR(b, 60, 2e-4);
  EXPECT_GE(b, 60 - 1e-9);
  // A half-width outline on the right: aiming narrows the bounding view.
  auto half = std::make_unique<PolyOutline>();
  half->pts = {{0, -0.5}, {A, -0.5}, {A, 0.5}, {0, 0.5}};
  s.outline = std::move(half);
  const double still = s.MinBounding();
  const double aimed = s.MinAimedBounding();
  EXPECT_LT(aimed, still - 1.0);
  EXPECT_TRUE(s.outaim[0] != 0.0 || s.outaim[1] != 0.0);
  // Inverted, a direction inside the outline is not usable.
  auto inv = std::make_unique<PolyOutline>();
  inv->pts = {{-0.5, -0.5}, {0.5, -0.5}, {0.5, 0.5}, {-0.5, 0.5}};
  inv->inverted = true;
  s.outline = std::move(inv);
  s.SetAim(0, 0);
  const double centre[3] = {0, 0, -1};
  EXPECT_FALSE(s.RaySeesSource(centre));
  const double side[3] = {0.5, 0, -1};
  EXPECT_TRUE(s.RaySeesSource(side));
  EXPECT_NEAR(s.MaxInscribe(), 0.1, 1e-12);
}

TEST(QyLensSolver, ScaleNumbers) {
  Script sc;
  QyLensSolver s;
  PlainLens(s, 90);
  sc.Set(s, "outfov", 90);
  // One source pixel at the centre: tan of its angle is 2 / 1920 times tan 45.
  EXPECT_NEAR(sc.Call(s, "Quantum", {})->ToDouble(), 2.0 / 1920, 1e-12);
  // Same lens and output: one pixel covers one output pixel, the plate spans it.
  EXPECT_NEAR(sc.Call(s, "RezRat", {})->ToDouble(), 1.0, 1e-9);
  EXPECT_NEAR(sc.Call(s, "HPlate", {})->ToDouble(), 1.0, 1e-9);
  sc.Set(s, "outfov", 120);
  EXPECT_NEAR(s.HPlate(), std::tan(45 * kDeg) / std::tan(60 * kDeg), 1e-9);
  // An orthographic lens whose centre maps into the image plane: Quantum is 0.
  QyLensSolver o;
  o.imageWidth = 1920;
  o.lensfov = 180 * kDeg;
  o.lensradius = 2.0 / 1920;
  ASSERT_TRUE(o.SetLensType(6, 0));
  EXPECT_EQ(o.Quantum(), 0.0);
  // Without a model the framing methods are script errors.
  QyLensSolver n;
  sc.Call(n, "HPlate", {});
  sc.Call(n, "MaxInscribe", {});
  EXPECT_EQ(sc.interp.ErrorCount(), 2);
}

TEST(QyLensSolver, GridMeshOfTheLens) {
  std::vector<int32_t> faces;
  ASSERT_TRUE(QyLensSolver::GridMeshFaces(3, 2, faces));
  EXPECT_EQ(faces, (std::vector<int32_t>{1, 0, 3, 3, 4, 1, 2, 1, 4, 4, 5, 2}));
  for (auto [nu, nv] : {std::pair{1, 5}, {5, 1}, {0, 0}, {-3, 4}, {100000, 100000}})
    EXPECT_FALSE(QyLensSolver::GridMeshFaces(nu, nv, faces)) << nu << "x" << nv;
  QyLensSolver s;
  std::vector<double> dirs, normals, texc;
  EXPECT_FALSE(s.GridMeshVertices(3, 2, dirs, normals, texc));  // no lens yet
  PlainLens(s, 90);
  ASSERT_TRUE(s.GridMeshVertices(3, 2, dirs, normals, texc));
  ASSERT_EQ(dirs.size(), 18u);
  // Vertex 5 is the bottom-right corner: u = 1, v = 1.
  double want[3];
  s.ImageToRay(1, 1, want);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(dirs[15 + k], want[k]);
    EXPECT_EQ(normals[15 + k], -want[k]);
  }
  EXPECT_EQ(texc[10], 1.0);
  EXPECT_EQ(texc[11], 0.0);
  EXPECT_EQ(texc[0], 0.0);
  EXPECT_EQ(texc[1], 1.0);
}

TEST(QyLensSolver, SourcePointsIntoTheOutput) {
  QyLensSolver s;
  PlainLens(s, 70);
  s.quadratic = -0.05;
  s.model->GetParams();
  Script sc;
  sc.Set(s, "outfov", 80);
  sc.Set(s, "outaspect", 1.5);
  for (auto [x, y] : {std::pair{0.0, 0.0}, {0.5, -0.3}, {-0.9, 0.8}}) {
    double o[2], d[3];
    ASSERT_TRUE(s.MapToOutput(x, y, false, o));
    s.ImageToRay(x, y, d);
    EXPECT_NEAR(o[0], -d[0] * s.focal / d[2], 1e-15);
    EXPECT_NEAR(o[1], d[1] * s.focal * 1.5 / d[2], 1e-15);
  }
  // Straight ahead lands at the middle of a 360-degree image.
  double o[2];
  ASSERT_TRUE(s.MapToOutput(0, 0, true, o));
  EXPECT_NEAR(o[0], 0.0, 1e-15);
  EXPECT_NEAR(o[1], 0.0, 1e-15);
  // A fisheye direction behind the output camera has no output point.
  QyLensSolver f;
  f.lensfov = 270 * kDeg;
  ASSERT_TRUE(f.SetLensType(4, 0));
  EXPECT_FALSE(f.MapToOutput(0.95, 0, false, o));
  EXPECT_TRUE(f.MapToOutput(0.95, 0, true, o));
  QyLensSolver n;
  EXPECT_FALSE(n.MapToOutput(0, 0, false, o));
}
