#include "scene/map3d.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

#include "lens/lenseng.h"
#include "scene/testkit.h"
#include "scene/objaxs.h"
#include "scene/objlens.h"
#include "scene/objpath.h"
#include "scene/scnattr.h"
#include "scenedb/shotattr.h"
#include "support/expect_assert.h"

namespace {

using namespace objtest;

constexpr double kPi = std::numbers::pi;
constexpr double kDeg = kPi / 180.0;

// Odd sizes put the image centre on a pixel centre, away from rounding ties.
constexpr int32_t kW = 1921, kH = 1281;
constexpr int32_t kFrames = 4;

// ---------------------------------------------------------------- lens engine

SolverLensParms Classic(double q, double c, double k, double cu = 0.0, double cv = 0.0, double squash = 1.0) {
  SolverLensParms r;
  r.quadratic = q;
  r.cubic = c;
  r.quartic = k;
  r.centerU = cu;
  r.centerV = cv;
  r.squash = squash;
  r.refFocal = 1.0 / std::tan(kPi / 6.0);
  return r;
}

// Distort through the engine; answers the validity.
bool Dist(const SolverLensEng& e, double u, double v, double F, Point& out) {
  int32_t ok = 0;
  out = e.Distort(Point(u, v), F, &ok);
  return ok != 0;
}

// The classic model by hand: r^2 = A^2 u^2 + e v'^2 (over F^2 when zooming),
// multiplier 1 + k2 r^2 + k3 r^3 + k4 r^4, then the lens centre.
Point HandDistort(const SolverLensParms& r, double aspect, double F, double u, double v) {
  const double vp = r.squashSlope != 1.0 ? v * r.refFocal / ((r.refFocal - F) * r.squashSlope + F) : v;
  double r2 = aspect * aspect * u * u + r.squash * vp * vp;
  if (r.zoomDistortion) r2 /= F * F;
  double m;
  if (r.squash < 0.0 && r2 < 0.0)
    m = 1.0 - r.quadratic * -r2 + r.quartic * r2 * r2;  // mirrored polynomial, no cubic term
  else
    m = 1.0 + r.quadratic * r2 + r.cubic * r2 * std::sqrt(r2) + r.quartic * r2 * r2;
  return Point(u * m + r.centerU, vp * m + r.centerV);
}

TEST(SolverLensEngTest, ClassicRadialModel) {
  struct Case {
    SolverLensParms rec;
    double x, y;
  };
  SolverLensParms sloped = Classic(0.05, 0.0, 0.0);
  sloped.squashSlope = 1.4;  // anamorphic squash slope stretches the vertical
  SolverLensParms negSquash = Classic(0.07, 0.5, 0.01, 0.0, 0.0, -0.6);
  const Case cases[] = {
      {Classic(0.1, 0.0, 0.0), 0.5, -0.4},
      {Classic(-0.08, 0.02, 0.01), -0.9, 0.6},
      {Classic(0.05, 0.0, 0.0, 0.03, -0.02), 0.7, 0.7},
      {Classic(0.05, -0.01, 0.0, 0.0, 0.0, 1.3), -0.2, 0.9},
      {Classic(0.2, 0.0, 0.0), 0.0, 0.0},
      {sloped, 0.3, -0.8},
      {negSquash, 0.1, 0.9},   // negative squared radius: mirrored quadratic
      {negSquash, 0.9, 0.1},   // positive squared radius: the cubic is dropped
      {Classic(0.0, 0.0, 0.0, 0.05, -0.01), 0.4, 0.2},  // a centre offset alone shifts
  };
  for (const Case& c : cases) {
    SolverLensEng e(c.rec, 1.5);
    EXPECT_EQ(e.noDistortion, 0);
    Point out;
    ASSERT_TRUE(Dist(e, c.x, c.y, 1.7, out));
    SolverLensParms hand = c.rec;
    if (hand.squash < 0.0) hand.cubic = 0.0;
    const Point want = HandDistort(hand, 1.5, 1.7, c.x, c.y);
    EXPECT_NEAR(out.x, want.x, 1e-14);
    EXPECT_NEAR(out.y, want.y, 1e-14);
  }
  // The eccentricity alone does not distort.
  EXPECT_EQ(SolverLensEng(Classic(0.0, 0.0, 0.0, 0.0, 0.0, 0.5), 1.5).noDistortion, 1);
}

TEST(SolverLensEngTest, ZoomingDistortionDividesTheRadiusByTheFocalFactor) {
  SolverLensParms r = Classic(0.1, 0.0, 0.0);
  r.zoomDistortion = 1;
  SolverLensEng e(r, 1.5);
  Point out;
  const double fs = 2.5;
  ASSERT_TRUE(Dist(e, 0.6, -0.3, fs, out));
  const Point want = HandDistort(r, 1.5, fs, 0.6, -0.3);
  EXPECT_NEAR(out.x, want.x, 1e-14);
  EXPECT_NEAR(out.y, want.y, 1e-14);
  EXPECT_FALSE(Dist(e, 0.6, -0.3, 0.0, out));  // no focal factor to divide by
}

TEST(SolverLensEngTest, FailsBeyondTheFoldAndOnBadInput) {
  // Quadratic only: the fold where the multiplier falls below 2/3.
  SolverLensEng e(Classic(-0.5, 0.0, 0.0), 1.0);
  Point out;
  EXPECT_TRUE(Dist(e, 0.5, 0.0, 1.0, out));  // m = 0.875
  EXPECT_FALSE(Dist(e, 1.0, 0.0, 1.0, out));  // m = 0.5
  EXPECT_EQ(out, Point(0.5, 0.0));              // the point is still mapped
  EXPECT_FALSE(Dist(e, std::numeric_limits<double>::quiet_NaN(), 0.0, 1.0, out));
  EXPECT_FALSE(Dist(e, std::numeric_limits<double>::infinity(), 0.0, 1.0, out));
  // With higher terms: valid exactly up to the first radius where r m(r) stops growing.
  const double k2 = -0.3, k4 = 0.02;
  SolverLensEng h(Classic(k2, 0.0, k4), 1.0);
  const double lim = h.table.limit;
  const double rf = std::sqrt(lim);
  EXPECT_NEAR(1.0 + 3.0 * k2 * lim + 5.0 * k4 * lim * lim, 0.0, 1e-9);
  EXPECT_TRUE(Dist(h, rf * 0.999, 0.0, 1.0, out));
  EXPECT_FALSE(Dist(h, rf * 1.001, 0.0, 1.0, out));
  EXPECT_EQ(SolverLensEng(Classic(0.1, 0.0, 0.2), 1.0).table.limit, 1e10);  // never folds
  EXPECT_NEAR(SolverLensEng(Classic(-0.5, 0.0, 0.0), 1.0).table.limit, 2.0 / 3.0, 1e-15);
}

TEST(SolverLensEngTest, NoDistortionFlagByModel) {
  struct Case {
    int32_t model;
    int32_t changed;  // parameter set off its identity value, -1 none
    int32_t noDistortion;
  };
  const Case cases[] = {{1, -1, 1}, {2, -1, 1}, {2, 0, 0}, {3, -1, 1}, {3, 20, 0},
                        {5, -1, 1}, {8, 13, 0}, {9, -1, 0}, {12, -1, 0}};
  for (const Case& c : cases) {
    SolverLensParms r;
    r.model = c.model;
    for (int32_t i = 0; i < ObjLensParmCount(c.model); ++i) r.adv[i] = LensParmDefault(c.model, i);
    if (c.changed >= 0) r.adv[c.changed] += 0.25;
    SolverLensEng e(r, 1.5);
    EXPECT_EQ(e.noDistortion, c.noDistortion) << c.model;
    Point out;
    EXPECT_TRUE(Dist(e, 0.3, 0.2, 1.7, out)) << c.model;
    if (c.noDistortion) EXPECT_EQ(out, Point(0.3, 0.2));
  }
  // A model outside 1..12 is an internal error; the engine then passes points through.
  for (int32_t model : {0, 13}) {
    SolverLensParms r;
    r.model = model;
    EXPECT_ZV_ASSERT((void)SolverLensEng(r, 1.5), "0");
  }
}

TEST(Map3DTest, PixelRoundingNearestTiesToEven) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double v;
    int32_t want;
  } cases[] = {{0.5, 0},        {1.5, 2},  {2.5, 2},       {-0.5, 0},       {-1.5, -2},
               {959.5, 960},     {3.49, 3}, {-3.51, -4},    {1e12, INT32_MAX}, {-1e12, INT32_MIN},
               {nan, INT32_MIN}};
  for (const auto& c : cases) EXPECT_EQ(RoundPixel(c.v), c.want) << c.v;
}

// ---------------------------------------------------------------- mappers

class Hooks : public Map3DHooks {
 public:
  int32_t CurrentFrame(const SceneDoc&) override { return frame; }
  int32_t ShotImageWidth(const SceneDoc& doc, int32_t shot) override {
    return width ? width : Map3DHooks::ShotImageWidth(doc, shot);
  }
  int32_t frame = 0;
  int32_t width = 0;
};

class Map3DFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDefaultPathKeyTypes(1, 1);
    shot = AddShot(doc, 100);
    cam = AddObject(doc, shot);
    obj = AddObject(doc, shot, cam);
    child = AddObject(doc, shot, obj);
    Unrecorded(doc, [&] {
      doc.SetInt(kW, A_SHOT, shot, SHOT_IMGWIDTH);
      doc.SetInt(kH, A_SHOT, shot, SHOT_IMGHEIGHT);
    });
    for (int32_t f = 0; f < kFrames; ++f) {
      SetPose(cam, f, Vector(1.0 + f, 2.0, 3.0), Vector(10 * kDeg, 20 * kDeg + 0.1 * f, 5 * kDeg));
      SetFov(cam, f, 60 * kDeg);
    }
    view.doc = &doc;
    view.camera = cam;
    view.imageWidth = kW;
    view.imageHeight = kH;
  }
  void TearDown() override { SetMap3DHooks(nullptr); }

  void SetPose(int32_t o, int32_t f, const Vector& pos, const Vector& ang) {
    HexKey k;
    k.x = pos.x;
    k.y = pos.y;
    k.z = pos.z;
    k.tilt = ang.x;
    k.pan = ang.y;
    k.roll = ang.z;
    k.valid = 1;
    Unrecorded(doc, [&] { doc.SetValue(DT_HEXKEY, &k, 56, A_OBJECT, o, OBJ_PATHSEED, f); });
  }
  void SetFov(int32_t o, int32_t f, double fov) {
    const FOVKey k{fov, 1, 1};
    Unrecorded(doc, [&] { doc.SetValue(DT_FOVKEY, &k, 16, A_OBJECT, o, OBJ_FOVSEED, f); });
  }
  void SetLens(double q, double c, double k, Point centre) {
    Unrecorded(doc, [&] {
      doc.SetDouble(q, A_OBJECT, cam, OBJ_DISTORT);
      doc.SetDouble(c, A_OBJECT, cam, OBJ_CUBIC);
      doc.SetDouble(k, A_OBJECT, cam, OBJ_QUARTIC);
      doc.SetValue(DT_POINT, &centre, static_cast<int32_t>(sizeof centre), A_OBJECT, cam, OBJ_LENSCENTER);
    });
  }
  void SetAna(double a) {
    Unrecorded(doc, [&] {
      ResetObjAnaDist(doc, cam);
      if (a != 0.0) KeyObjAnaDist(doc, cam, 0, a);
    });
  }
  void Set360(int32_t v) {
    Unrecorded(doc, [&] { doc.SetInt(v, A_SHOT, shot, SHOT_360VR); });
  }
  Transform Pose(int32_t f = 0) {
    KeyedTransform k;
    GetObjTransform(doc, cam, f, k, 2);
    return k.xf;
  }
  // A camera-space point in world coordinates.
  Vector World(const Vector& local, int32_t f = 0) { return local * Pose(f); }

  SceneDoc doc;
  CamViewState view;
  int32_t shot = -1, cam = -1, obj = -1, child = -1;
};

// The mappers with pixels, prepared for the camera at frame 0.
enum Kind { kShotView, kCamView, kCamViewZoomed };
const Kind kPixelKinds[] = {kShotView, kCamView, kCamViewZoomed};

std::unique_ptr<Map3DCamera> MakeMapper(Kind kind, SceneDoc& doc, CamViewState& view, int32_t cam) {
  if (kind == kShotView) return std::make_unique<Map3DShotView>(doc, cam, 2.0);
  if (kind == kCamViewZoomed) {
    view.zoomX = 0.75;
    view.zoomY = 0.5;
    view.panX = 13.0;
    view.panY = -7.0;
  } else {
    view.zoomX = view.zoomY = 1.0;
    view.panX = view.panY = 0.0;
  }
  return std::make_unique<Map3DCamView>(view);
}

// Continuous image coordinates (pixel centres at integers) of a mapper's pixel.
Point ImageUV(const Map3D& m, const Pixel& px) {
  if (!m.IsCameraMap() || m.ScaleX() == 0.0) return Point();
  if (dynamic_cast<const Map3DShotView*>(&m)) return Point(px.x, px.y);
  return Point((px.x - m.OffsetX()) / m.ScaleX() - 0.5, (px.y - m.OffsetY()) / m.ScaleY() - 0.5);
}

// The kind's pixel of image coordinates (u, v).
Pixel ExpectedPixel(const Map3D& m, double u, double v) {
  if (dynamic_cast<const Map3DShotView*>(&m)) return Pixel{RoundPixel(u), RoundPixel(v)};
  return Pixel{RoundPixel((u + 0.5) * m.ScaleX() + m.OffsetX()), RoundPixel((v + 0.5) * m.ScaleY() + m.OffsetY())};
}

// The undistorted point whose distortion is d (Newton with a numeric Jacobian).
bool Undistort(const Map3DCamera& m, const Point& d, Point& out) {
  const SolverLensEng* e = m.Engine();
  out = d;
  if (!e || e->noDistortion) return true;
  for (int it = 0; it < 50; ++it) {
    Point f, fx, fy;
    const double h = 1e-7;
    if (!Dist(*e, out.x, out.y, m.FocalScale(), f) || !Dist(*e, out.x + h, out.y, m.FocalScale(), fx) ||
        !Dist(*e, out.x, out.y + h, m.FocalScale(), fy))
      return false;
    const double a = (fx.x - f.x) / h, b = (fy.x - f.x) / h, c = (fx.y - f.y) / h, dd = (fy.y - f.y) / h;
    const double rx = d.x - f.x, ry = d.y - f.y;
    if (std::fabs(rx) < 1e-13 && std::fabs(ry) < 1e-13) return true;
    const double det = a * dd - b * c;
    out.x += (dd * rx - b * ry) / det;
    out.y += (a * ry - c * rx) / det;
  }
  return false;
}

// A world point at depth z in front of the camera that lands on pixel px.
bool Unproject(const Map3DCamera& m, const Pixel& px, double depth, const Transform& pose, Vector& out) {
  const Point uv = ImageUV(m, px);
  const Point nd((uv.x + 0.5) / m.ImageWidth() * 2.0 - 1.0, (uv.y + 0.5) / m.ImageHeight() * 2.0 - 1.0);
  Point n;
  if (!Undistort(m, nd, n)) return false;
  const double k = m.FocalScale(), a = m.AnaDist();
  const Vector local(n.x * depth / k, -n.y * (depth + a) / (k * m.Aspect()), -depth);
  out = local * pose;
  return true;
}

TEST_F(Map3DFixture, OpticalAxisLandsAtImageCentre) {
  for (Kind kind : kPixelKinds) {
    auto m = MakeMapper(kind, doc, view, cam);
    int32_t c = -1;
    m->Prepare(Transform(), 0, c);
    EXPECT_EQ(c, cam);
    for (double depth : {0.01, 1.0, 250.0}) {
      Pixel px;
      bool front = false;
      EXPECT_TRUE(m->Project(World(Vector(0, 0, -depth)), px, &front)) << kind;
      EXPECT_TRUE(front);
      // u = W/2 - 0.5 = 960, v = H/2 - 0.5 = 640.
      EXPECT_EQ(px, ExpectedPixel(*m, 960, 640)) << kind;
      Point ndc;
      EXPECT_TRUE(m->ProjectNdc(World(Vector(0, 0, -depth)), ndc));
      EXPECT_NEAR(ndc.x, 0.0, 1e-12);
      EXPECT_NEAR(ndc.y, 0.0, 1e-12);
      EXPECT_TRUE(m->CamToPixel(Vector(0, 0, -depth), px));
      EXPECT_EQ(px, ExpectedPixel(*m, 960, 640));
    }
    // A direction along the view axis; the opposite one is behind.
    const Vector axis = RotateVector(Vector(0, 0, -1), Pose());
    Pixel px;
    EXPECT_TRUE(m->ProjectDir(axis, px));
    EXPECT_EQ(px, ExpectedPixel(*m, 960, 640));
    EXPECT_FALSE(m->ProjectDir(-axis, px));
  }
  // Zoom and pan in window pixels: (u + 0.5) * zoom + pan.
  auto m = MakeMapper(kCamViewZoomed, doc, view, cam);
  int32_t c = cam;
  m->Prepare(Transform(), 0, c);
  Pixel px;
  m->Project(World(Vector(0, 0, -5)), px);
  EXPECT_EQ(px, (Pixel{RoundPixel(960.5 * 0.75 + 13.0), RoundPixel(640.5 * 0.5 - 7.0)}));
}

TEST_F(Map3DFixture, InFrontRuleWithAndWithoutAnamorphicDistance) {
  struct Case {
    double ana;
    double depth;  // Z, the distance in front of the camera
    bool front;
  };
  // Boundaries (Z = 0, Z + a = 0) exactly, through camera-space points.
  const Case cases[] = {{0.0, 5.0, true},    {0.0, -5.0, false},  {0.0, 0.0, false},  {2.0, 1.0, true},
                        {2.0, -1.0, false},  {2.0, -2.0, false},  {2.0, 0.0, false},  {-2.0, 1.0, false},
                        {-2.0, 2.0, false},  {-2.0, 1.999, false}, {-2.0, 2.001, true}, {-2.0, 3.0, true},
                        {-2.0, -3.0, false}};
  for (const Case& c : cases) {
    SetAna(c.ana);
    Map3DShotView m(doc, cam, 1.0);
    int32_t cc = cam;
    m.Prepare(Transform(), 0, cc);
    ASSERT_EQ(m.AnaDist(), c.ana);
    const Vector local(0.7, -0.4, -c.depth);
    Pixel px{-99, -99};
    EXPECT_EQ(m.CamToPixel(local, px), c.front) << c.ana << " " << c.depth;
    EXPECT_NE(px, (Pixel{-99, -99}));  // written either way
    const bool exact = c.depth == 0.0 || c.depth + c.ana == 0.0;
    if (!exact) {
      px = Pixel{-99, -99};
      bool front = !c.front;
      EXPECT_EQ(m.Project(World(local), px, &front), c.front) << c.ana << " " << c.depth;
      EXPECT_EQ(front, c.front) << c.ana << " " << c.depth;
      EXPECT_NE(px, (Pixel{-99, -99}));
      Point ndc;
      EXPECT_EQ(m.ProjectNdc(World(local), ndc), c.front);
      // X/Z across, Y/(Z + a) down, with the projection's scales.
      const double k = m.FocalScale();
      const double wx = k * 0.7 / c.depth, wy = -k * 1.5 * -0.4 / (c.depth + c.ana);
      EXPECT_NEAR(ndc.x, wx, 1e-9 * std::max(1.0, std::fabs(wx)));
      EXPECT_NEAR(ndc.y, wy, 1e-9 * std::max(1.0, std::fabs(wy)));
    }
  }
}

TEST_F(Map3DFixture, ProjectAndUnprojectRoundTrip) {
  struct Lens {
    double q, c, k;
    Point centre;
    double ana;
  };
  const Lens lenses[] = {{0.0, 0.0, 0.0, Point(), 0.0},
                         {0.06, 0.0, 0.0, Point(), 0.0},
                         {-0.04, 0.01, 0.005, Point(0.02, -0.015), 0.0},
                         {0.03, 0.0, 0.0, Point(), 1.5}};
  for (const Lens& lens : lenses) {
    SetLens(lens.q, lens.c, lens.k, lens.centre);
    SetAna(lens.ana);
    for (Kind kind : kPixelKinds) {
      auto m = MakeMapper(kind, doc, view, cam);
      int32_t c = cam;
      m->Prepare(Transform(), 0, c);
      ASSERT_NE(m->Engine(), nullptr);
      EXPECT_EQ(m->Engine()->noDistortion, lens.q == 0.0 ? 1 : 0);
      // Pixels the view can show, from corner to corner.
      Pixel probe;
      m->Project(World(Vector(0, 0, -1)), probe);
      for (int32_t i = 0; i <= 4; ++i)
        for (int32_t j = 0; j <= 4; ++j) {
          const Point uv(i * (kW - 1) / 4.0, j * (kH - 1) / 4.0);
          Pixel px;
          if (kind == kShotView) {
            px = Pixel{RoundPixel(uv.x), RoundPixel(uv.y)};
          } else {
            px = Pixel{RoundPixel((uv.x + 0.5) * m->ScaleX() + m->OffsetX()),
                       RoundPixel((uv.y + 0.5) * m->ScaleY() + m->OffsetY())};
          }
          for (double depth : {0.5, 40.0}) {
            Vector w;
            ASSERT_TRUE(Unproject(*m, px, depth, Pose(), w)) << kind << " " << i << "," << j;
            Pixel back;
            bool front = false;
            EXPECT_TRUE(m->Project(w, back, &front));
            EXPECT_TRUE(front);
            // Within a hair of the pixel centre, so the same pixel (zoom < 1
            // makes window pixels coarser than image pixels).
            EXPECT_EQ(back, px) << kind << " " << i << "," << j << " lens " << lens.q;
            EXPECT_NEAR(m->WorldToCam(w).z, -depth, 1e-9);
          }
        }
    }
  }
}

TEST_F(Map3DFixture, NdcRoundTripOfTheUVMapper) {
  SetLens(0.05, 0.0, 0.0, Point(0.01, 0.02));
  doc.activeObject = obj;
  Unrecorded(doc, [&] { doc.SetInt(obj, A_SCENE, SCENE_ACTOBJ); });
  Map3DUV m(doc);
  EXPECT_EQ(m.Engine(), nullptr);
  int32_t c = -1;  // the active object, carried by the camera
  m.Prepare(Transform(), 0, c);
  EXPECT_EQ(c, cam);
  for (const Vector& local : {Vector(0.3, -0.2, -2.0), Vector(-1.0, 0.5, -3.0), Vector(0, 0, -7)}) {
    Point ndc;
    ASSERT_TRUE(m.ProjectNdc(World(local), ndc));
    Point n;
    ASSERT_TRUE(Undistort(m, ndc, n));
    const double k = m.FocalScale(), depth = -local.z;
    const Vector back(n.x * depth / k, -n.y * depth / (k * m.Aspect()), local.z);
    EXPECT_NEAR(back.x, local.x, 1e-9);
    EXPECT_NEAR(back.y, local.y, 1e-9);
  }
}

TEST_F(Map3DFixture, EquirectangularMode) {
  Set360(1);
  for (Kind kind : kPixelKinds) {
    auto m = MakeMapper(kind, doc, view, cam);
    int32_t c = cam;
    m->Prepare(Transform(), 0, c);
    ASSERT_TRUE(m->Is360());
    EXPECT_EQ(m->Width360(), kW);
    EXPECT_EQ(m->Height360(), kH);
    EXPECT_EQ(m->Engine(), nullptr);
    Pixel px;
    bool front = false;
    // Straight ahead: longitude 0, the middle; straight up: the top row.
    EXPECT_TRUE(m->Project(World(Vector(0, 0, -3)), px, &front));
    EXPECT_TRUE(front);
    EXPECT_EQ(px, ExpectedPixel(*m, 960, 640));
    EXPECT_TRUE(m->Project(World(Vector(0, 3, 0)), px));
    EXPECT_EQ(px.y, ExpectedPixel(*m, 960, -0.5).y);  // v = -0.5: row 0
    EXPECT_TRUE(m->ProjectDir(RotateVector(Vector(0, -1, 0), Pose()), px));
    EXPECT_EQ(px.y, ExpectedPixel(*m, 960, kH - 0.5).y);  // the bottom edge
    // Behind the camera is still a pixel of the panorama.
    EXPECT_TRUE(m->Project(World(Vector(0, 0, 3)), px, &front));
    EXPECT_TRUE(front);
    Point ndc;
    EXPECT_TRUE(m->ProjectNdc(World(Vector(1, 1, 0)), ndc));
    EXPECT_NEAR(ndc.x, 0.5, 1e-12);    // longitude pi/2
    EXPECT_NEAR(ndc.y, -0.5, 1e-12);   // latitude pi/4

    // Pixel to direction and back, over the panorama.
    for (int32_t i = 0; i <= 6; ++i)
      for (int32_t j = 1; j <= 5; ++j) {
        const Pixel win = ExpectedPixel(*m, i * (kW - 1) / 6.0, j * (kH - 1) / 6.0);
        const Point uv = ImageUV(*m, win);
        const double lon = (uv.x + 0.5) / kW * 2.0 * kPi - kPi;
        const double lat = kPi / 2.0 - (uv.y + 0.5) / kH * kPi;
        const Vector dir(std::cos(lat) * std::sin(lon), std::sin(lat), -std::cos(lat) * std::cos(lon));
        EXPECT_TRUE(m->Project(World(dir * 12.0), px));
        EXPECT_EQ(px, win) << kind << " " << i << "," << j;
        EXPECT_TRUE(m->ProjectDir(RotateVector(dir, Pose()), px));
        EXPECT_EQ(px, win);
        EXPECT_TRUE(m->CamToPixel(dir * 0.1, px));
        EXPECT_EQ(px, win);
      }
  }
}

// A mapper reads the current frame and the 360 image size from the hooks
// installed when it was made, not from hooks installed since.
TEST_F(Map3DFixture, AMapperKeepsTheHooksItWasMadeWith) {
  Set360(1);
  Hooks made, later;
  made.frame = 2, made.width = 640;
  later.frame = 3, later.width = 320;
  for (Kind kind : kPixelKinds) {
    SCOPED_TRACE(kind);
    SetMap3DHooks(&made);
    auto m = MakeMapper(kind, doc, view, cam);
    SetMap3DHooks(&later);
    int32_t c = cam;
    m->Prepare(Transform(), MAP3D_CURRENT_FRAME, c);
    EXPECT_EQ(m->Width360(), 640);
    const Vector local = m->WorldToCam(Vector(4.0, -1.0, 2.5) * Pose(2));
    EXPECT_NEAR(local.x, 4.0, 1e-12);
    EXPECT_NEAR(local.y, -1.0, 1e-12);
    EXPECT_NEAR(local.z, 2.5, 1e-12);
  }
  // A mapper given its hooks uses those.
  SetMap3DHooks(nullptr);
  Map3DCamView given(view, made);
  int32_t c = cam;
  given.Prepare(Transform(), MAP3D_CURRENT_FRAME, c);
  EXPECT_EQ(given.Width360(), 640);
}

TEST_F(Map3DFixture, PrepareResolvesTheCarryingCameraAndFrame) {
  Hooks hooks;
  hooks.frame = 2;
  SetMap3DHooks(&hooks);
  struct Case {
    int32_t given;
    int32_t frame;
    int32_t poseFrame;
  };
  const Case cases[] = {{-1, 0, 0}, {cam, 1, 1}, {obj, 3, 3}, {child, 0, 0}, {child, MAP3D_CURRENT_FRAME, 2}};
  for (const Case& c : cases) {
    Map3DShotView m(doc, cam, 1.0);
    int32_t given = c.given;
    m.Prepare(Transform(), c.frame, given);
    EXPECT_EQ(given, cam);
    // World-to-camera is the inverse pose of the frame.
    const Vector p(4.0, -1.0, 2.5);
    const Vector local = m.WorldToCam(p * Pose(c.poseFrame));
    EXPECT_NEAR(local.x, 4.0, 1e-12);
    EXPECT_NEAR(local.y, -1.0, 1e-12);
    EXPECT_NEAR(local.z, 2.5, 1e-12);
  }
  // Without hooks the current frame is the document's.
  SetMap3DHooks(nullptr);
  doc.currentFrame = 3;
  {
    Map3DShotView m(doc, cam, 1.0);
    int32_t given = child;
    m.Prepare(Transform(), MAP3D_CURRENT_FRAME, given);
    const Vector p(4.0, -1.0, 2.5);
    const Vector local = m.WorldToCam(p * Pose(3));
    EXPECT_NEAR(local.x, 4.0, 1e-12);
    EXPECT_NEAR(local.y, -1.0, 1e-12);
    EXPECT_NEAR(local.z, 2.5, 1e-12);
  }
  // The caller's xform maps its own coordinates into the world.
  Transform t;
  t.RotFromAnglesXYZ(Vector(0.2, -0.3, 0.4));
  t.SetRow(3, Vector(5, 6, 7));
  Map3DCamView a(view), b(view);
  int32_t ca = -1, cb = -1;
  a.Prepare(t, 1, ca);
  b.Prepare(Transform(), 1, cb);
  EXPECT_EQ(ca, cam);
  const Vector p = World(Vector(0.1, 0.2, -3.0), 1) * Transform::Inverse(t);
  Pixel pa, pb;
  EXPECT_TRUE(a.Project(p, pa));
  EXPECT_TRUE(b.Project(p * t, pb));
  EXPECT_EQ(pa, pb);
  const Vector wa = a.WorldToCamDir(Vector(1, 0, 0)), wb = b.WorldToCamDir(RotateVector(Vector(1, 0, 0), t));
  EXPECT_NEAR(wa.x, wb.x, 1e-12);
  EXPECT_NEAR(wa.y, wb.y, 1e-12);
  EXPECT_NEAR(wa.z, wb.z, 1e-12);
}

TEST_F(Map3DFixture, PreparingAgainReplacesTheEngine) {
  Map3DCamView m(view);
  int32_t c = cam;
  m.Prepare(Transform(), 0, c);
  ASSERT_NE(m.Engine(), nullptr);
  EXPECT_EQ(m.Engine()->noDistortion, 1);
  SetLens(0.05, 0.0, 0.0, Point());
  m.Prepare(Transform(), 1, c);  // the sanitizer reports the first engine if it leaks
  ASSERT_NE(m.Engine(), nullptr);
  EXPECT_EQ(m.Engine()->noDistortion, 0);
  // A perspective mapper is not prepared again for a 360-degree shot.
  Set360(1);
  EXPECT_ZV_ASSERT(m.Prepare(Transform(), 0, c), "!engin");
}

TEST_F(Map3DFixture, KindAnswers) {
  Unrecorded(doc, [&] { doc.SetDouble(0.25, A_SCENE, SCENE_PNEAR); });
  view.zoomX = 2.0;
  view.zoomY = 3.0;
  view.panX = 4.0;
  view.panY = 5.0;
  view.imageWidth = 800;
  view.imageHeight = 600;
  Map3DCamView cv(view);
  Map3DShotView sv(doc, cam, 0.5);
  Map3DUV uv(doc);
  const Map3D* maps[] = {&cv, &sv, &uv};
  struct Want {
    int32_t w, h;
    double sx, sy, ox, oy, nearClip;
    int32_t camera;
  };
  const Want wants[] = {{800, 600, 2.0, 3.0, 4.0, 5.0, 0.25, cam},
                        {kW, kH, 0.5, 0.5, 0.0, 0.0, 0.25, cam},
                        {0, 0, 1.0, 1.0, 0.0, 0.0, 1.0, -1}};
  for (int i = 0; i < 3; ++i) {
    const Map3D& m = *maps[i];
    const Want& w = wants[i];
    EXPECT_TRUE(m.IsCameraMap());
    EXPECT_FALSE(m.Is360());
    EXPECT_EQ(m.ImageWidth(), w.w) << i;
    EXPECT_EQ(m.ImageHeight(), w.h) << i;
    EXPECT_EQ(m.ScaleX(), w.sx) << i;
    EXPECT_EQ(m.ScaleY(), w.sy) << i;
    EXPECT_EQ(m.OffsetX(), w.ox) << i;
    EXPECT_EQ(m.OffsetY(), w.oy) << i;
    EXPECT_EQ(m.NearClip(), w.nearClip) << i;
    EXPECT_EQ(m.CameraIndex(), w.camera) << i;
  }
  EXPECT_EQ(sv.Width360(), kW);  // the shot's size, even before preparing
  EXPECT_EQ(cv.Width360(), 0);
  // With no absolute near clip the camera's world size decides.
  Unrecorded(doc, [&] { doc.SetDouble(0.0, A_SCENE, SCENE_PNEAR); });
  const double wanted = ScenePNear(doc, ObjAttrDouble(doc, cam, OBJ_WLDSZ, 0.0));
  EXPECT_EQ(cv.NearClip(), wanted);
  EXPECT_EQ(sv.NearClip(), wanted);
  // A 360 shot view knows its flag from construction.
  Set360(1);
  EXPECT_TRUE(Map3DShotView(doc, cam, 1.0).Is360());
}

TEST_F(Map3DFixture, UVMapperHasNoPixels) {
  Map3DUV m(doc);
  int32_t c = cam;
  m.Prepare(Transform(), 0, c);
  Pixel px{7, 7};
  bool front = false;
  EXPECT_ZV_ASSERT(m.Project(World(Vector(0, 0, -1)), px, &front), "0");
  EXPECT_EQ(px, Pixel());
  EXPECT_TRUE(front);
  px = Pixel{7, 7};
  EXPECT_ZV_ASSERT(m.ProjectDir(Vector(0, 0, -1), px), "0");
  EXPECT_EQ(px, Pixel());
  px = Pixel{7, 7};
  EXPECT_ZV_ASSERT(m.CamToPixel(Vector(0, 0, -1), px), "0");
  EXPECT_EQ(px, Pixel());
}

TEST_F(Map3DFixture, PrepareWithAMissingCameraIsAnInternalError) {
  Map3DShotView m(doc, 99, 1.0);
  EXPECT_EQ(m.ImageWidth(), 0);
  int32_t c = 99;
  EXPECT_ZV_ASSERT(m.Prepare(Transform(), 0, c), "ObjRowExists");
  // The default camera is the document's active object, not the scene's copy.
  Map3DUV uv(doc);
  doc.activeObject = 99;  // not a row
  Unrecorded(doc, [&] { doc.SetInt(obj, A_SCENE, SCENE_ACTOBJ); });
  c = -1;
  EXPECT_ZV_ASSERT(uv.Prepare(Transform(), 0, c), "ObjRowExists");
}

}  // namespace

namespace {

TEST_F(Map3DFixture, ProjectionDistortsThePinholePointForEveryModel) {
  struct Lens {
    int32_t model;
    std::vector<std::pair<int32_t, double>> parms;
  };
  const Lens lenses[] = {{2, {{0, -0.08}, {1, 0.01}, {6, 0.02}}},   {3, {{0, -0.05}, {9, 0.03}, {22, 0.02}}},
                         {4, {{0, 0.06}, {3, 1.1}}},                {5, {{0, -0.05}, {13, -0.03}}},
                         {6, {{0, -0.08}, {3, 0.01}}},              {7, {{0, 0.05}, {10, -0.01}}},
                         {8, {{0, 0.04}, {11, 1.05}}},              {9, {{0, 0.02}}},
                         {10, {}},                                  {11, {{4, 1.1}}},
                         {12, {{0, -0.03}, {7, 0.01}}}};
  const Vector pts[] = {Vector(0.3, -0.2, -2.0), Vector(-0.5, 0.25, -1.5), Vector(0.05, 0.4, -3.0)};
  Map3DShotView m(doc, cam, 1.0);
  int32_t c = cam;
  m.Prepare(Transform(), 0, c);
  std::vector<Point> pinhole;
  for (const Vector& p : pts) {
    Point ndc;
    ASSERT_TRUE(m.ProjectNdc(World(p), ndc));
    pinhole.push_back(ndc);
  }
  SetLens(0.05, 0.0, 0.01, Point(0.01, -0.02));
  for (int32_t model = 1; model <= 12; ++model) {
    SCOPED_TRACE(model);
    if (model > 1) {
      Unrecorded(doc, [&] {
        SetObjAdvLensType(doc, cam, model);
        for (const Lens& l : lenses)
          if (l.model == model)
            for (const auto& [i, v] : l.parms) KeyObjAdvParm(doc, i, cam, 0, v);
      });
    }
    m.Prepare(Transform(), 0, c);
    SolverLensParms rec;
    GetObjLensModel(doc, cam, 0, rec);
    const SolverLensEng e(rec, m.Aspect());
    for (size_t i = 0; i < std::size(pts); ++i) {
      Point ndc;
      EXPECT_TRUE(m.ProjectNdc(World(pts[i]), ndc));
      int32_t ok = 0;
      const Point want = e.Distort(pinhole[i], m.FocalScale(), &ok);
      EXPECT_EQ(ok, 1);
      EXPECT_NEAR(ndc.x, want.x, 1e-12);
      EXPECT_NEAR(ndc.y, want.y, 1e-12);
      EXPECT_GT(std::hypot(ndc.x - pinhole[i].x, ndc.y - pinhole[i].y), 1e-4);  // drawn distorted
    }
  }
}

}  // namespace

// ---------------------------------------------------------------- 360 inverse

TEST_F(Map3DFixture, EquirectDirectionInvertsThePanoramaMapping) {
  Set360(1);
  Map3DCamView m(view);
  int32_t c = cam;
  m.Prepare(Transform(), 0, c);
  ASSERT_TRUE(m.Is360());
  const Transform pose = Pose();
  // The named directions, then a grid away from the poles and the seam.
  struct Named {
    double u, v;
    Vector want;
  } named[] = {{0, 0, {0, 0, -1}}, {0.5, 0, {1, 0, 0}}, {-0.5, 0, {-1, 0, 0}}, {0, -1, {0, 1, 0}},
               {0, 1, {0, -1, 0}}, {0.25, -0.5, {0.5, std::sqrt(0.5), -0.5}}};
  for (const Named& n : named) {
    const Vector d = Equirect360Direction(n.u, n.v);
    EXPECT_NEAR(d.x, n.want.x, 1e-15) << n.u << "," << n.v;
    EXPECT_NEAR(d.y, n.want.y, 1e-15) << n.u << "," << n.v;
    EXPECT_NEAR(d.z, n.want.z, 1e-15) << n.u << "," << n.v;
  }
  for (double u = -0.95; u < 0.96; u += 0.05)
    for (double v = -0.9; v < 0.91; v += 0.1) {
      const Vector d = Equirect360Direction(u, v);
      EXPECT_NEAR(d.Length(), 1.0, 1e-15);
      Point back;
      ASSERT_TRUE(m.ProjectNdc(d * 7.0 * pose, back));
      EXPECT_NEAR(back.x, u, 1e-12) << u << "," << v;
      EXPECT_NEAR(back.y, v, 1e-12) << u << "," << v;
      // The pixel of the camera-space point: x = (u + 1) / 2 * W, y = (v + 1) / 2 * H,
      // then the view's scale and pan.
      view.zoomX = 0.75, view.zoomY = 0.5, view.panX = 3.25, view.panY = -2.25;
      Pixel px;
      EXPECT_TRUE(m.CamToPixel(d * 0.5, px));
      EXPECT_EQ(px.x, RoundPixel((u + 1) / 2 * kW * 0.75 + 3.25));
      EXPECT_EQ(px.y, RoundPixel((v + 1) / 2 * kH * 0.5 - 2.25));
      view.zoomX = view.zoomY = 1, view.panX = view.panY = 0;
    }
}

// ---------------------------------------------------------------- viewport

TEST(Map3DVptTest, ProjectsEveryPointThroughTheViewTransform) {
  ViewportMapState vs;
  // A front view: world x to the right, world z up, looking along +y.
  vs.view.SetRow(0, Vector(1, 0, 0));
  vs.view.SetRow(1, Vector(0, 0, -1));
  vs.view.SetRow(2, Vector(0, 1, 0));
  vs.centerX = 2.0, vs.centerY = 0.0, vs.scale = 32.0;
  vs.width = 801, vs.height = 600;
  Map3DVpt m(vs);
  Transform xf;  // object to world: a shift by (1, 5, -0.5)
  xf.SetRow(3, Vector(1, 5, -0.5));
  int32_t camera = 7;
  m.Prepare(xf, 3, camera);
  EXPECT_EQ(camera, 7);
  // pixel x = W/2 (integer) + round((view x - cx) * s); pixel y = H/2 + round((cy - view y) * s),
  // view x = world x, view y = world z. Points on either side of the view plane.
  struct Case {
    Vector p;
    Pixel want;
  } cases[] = {
      {{1, 0, 0.5}, {400, 300}},                 // world (2, 5, 0): the centre
      {{2, 0, 0.5}, {432, 300}},                 // one unit right
      {{1, -100, 1.5}, {400, 268}},              // one unit up, far behind the viewer
      {{1, 100, -0.5}, {400, 332}},              // one unit down, far ahead
      {{1.015625, 0, 0.5}, {400, 300}},            // 0.5 pixel: ties to even
      {{1.046875, 0, 0.5}, {402, 300}},            // 1.5 pixels: ties to even
      {{-9, 3, -20}, {80, 956}},                 // outside the client, still projected
  };
  for (const Case& c : cases) {
    Pixel px{-1, -1};
    bool front = false;
    EXPECT_TRUE(m.Project(c.p, px, &front));
    EXPECT_TRUE(front);
    EXPECT_EQ(px, c.want) << c.p.x << "," << c.p.y << "," << c.p.z;
  }
  // Directions skip the object's shift but not the view: (0, 0, 1) is one unit up of the origin.
  Pixel px;
  EXPECT_TRUE(m.ProjectDir(Vector(0, 0, 1), px));
  EXPECT_EQ(px, (Pixel{400 - 64, 300 - 32}));
  EXPECT_TRUE(m.ProjectDir(Vector(0, -1, 1), px));  // pointing back at the viewer
  EXPECT_EQ(px, (Pixel{336, 268}));
  // No camera space: CamToPixel never projects.
  for (const Vector& c : {Vector(0, 0, -1), Vector(0, 0, 1), Vector(3, 4, -5)}) {
    Pixel q{5, 5};
    EXPECT_FALSE(m.CamToPixel(c, q));
    EXPECT_EQ(q, Pixel());
  }
  EXPECT_EQ(m.WorldToCam(Vector(1, 2, 3)), Vector());
  EXPECT_EQ(m.WorldToCamDir(Vector(1, 2, 3)), Vector());
  EXPECT_FALSE(m.IsCameraMap());
  EXPECT_FALSE(m.Is360());
  EXPECT_EQ(m.Width360(), 0);
  EXPECT_EQ(m.ImageWidth(), 0);
  EXPECT_EQ(m.ImageHeight(), 0);
  EXPECT_EQ(m.ScaleX(), 1.0);
  EXPECT_EQ(m.OffsetY(), 0.0);
  EXPECT_EQ(m.NearClip(), 1.0);
  EXPECT_EQ(m.CameraIndex(), -1);
}
