// The Alembic projection screen: grid counts and corners, zoom scale samples,
// point samples of animated distortion, the closed-form purpose of the warp
// (each warped point seen through the exported pinhole camera lands on the
// mapping of its regular grid point), and the based-on questions.
#include "exchange/abcgeom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "alembic/testkit.h"
#include "exchange/abcexport.h"
#include "abcsamples.h"
#include "exportkit.h"
#include "screenkit.h"
#include "lens/lenseng.h"
#include "scene/objlens.h"
#include "scene/shotpre.h"
#include "scenedb/schema.h"
#include "shots/prepwarp.h"
#include "support/tempdir.h"
#include "support/ui_script.h"

namespace {

using namespace exporttest;
using namespace zv::abc;
using namespace abctest;
using namespace screentest;

// Samples of a property below an object path, as doubles.
std::vector<std::vector<double>> SamplesOf(const IArchive& a, const std::string& path, const char* title,
                                           const char* prop, uint32_t* ts = nullptr) {
  IObject o = a.Top();
  size_t from = 1;
  while (from < path.size()) {
    const size_t to = path.find('/', from);
    const std::string name = path.substr(from, to == std::string::npos ? std::string::npos : to - from);
    IObject next;
    for (size_t i = 0; i < o.Children(); ++i)
      if (o.Child(i).Name() == name) next = o.Child(i);
    if (!next.Valid()) return {};
    o = next;
    if (to == std::string::npos) break;
    from = to + 1;
  }
  std::vector<std::vector<double>> out;
  ICompound g = o.Properties().Compound(title);
  const PropHeader* h = g.Valid() ? g.Find(prop) : nullptr;
  if (!h) return out;
  if (ts) *ts = h->timeSampling;
  for (uint32_t k = 0; k < h->samples; ++k) {
    const uint8_t* b;
    uint64_t n;
    std::vector<double> v;
    if (g.Sample(*h, k, b, n))
      AppendSampleValues(h->pod, b, n * h->extent, v);
    out.push_back(v);
  }
  return out;
}

TEST(AbcScreen, GridCountsAndFaces) {
  for (const char* options : {"S", "Sq"}) {
    ScreenScene ss(1.777);
    TempDir dir;
    const std::string file = dir.File("g.abc");
    ASSERT_EQ(ExportABC(ss.sc.doc, file.c_str(), options), 1);
    IArchive a;
    ASSERT_TRUE(a.OpenFile(file));
    const std::string shape = "/Cam/CamScreen/CamScreenShape";
    const auto P = SamplesOf(a, shape, ".geom", "P");
    ASSERT_EQ(P.size(), 1u) << options;
    EXPECT_EQ(P[0].size(), 209u * 3);  // 11 rows of 19 points
    const bool quads = std::string(options) == "Sq";
    const auto counts = SamplesOf(a, shape, ".geom", ".faceCounts").at(0);
    const auto idx = SamplesOf(a, shape, ".geom", ".faceIndices").at(0);
    EXPECT_EQ(counts, std::vector<double>(quads ? 180 : 360, quads ? 4 : 3));
    // The first cell (row 1, column 1; P(i, j) = j + 19 i).
    const std::vector<double> first = quads ? std::vector<double>{19, 20, 1, 0} : std::vector<double>{1, 20, 19, 0, 1, 19};
    EXPECT_EQ(std::vector<double>(idx.begin(), idx.begin() + long(first.size())), first) << options;
    EXPECT_EQ(SamplesOf(a, shape, ".geom", "N").at(0).size(), 209u * 3);
    EXPECT_EQ(SamplesOf(a, shape, ".geom", "uv").at(0).size(), 209u * 2);
    if (HavePeer()) {
      const PeerReport r = ReadWithPeer(file, dir.File("report.txt"));
      ASSERT_TRUE(r.ok);
      EXPECT_EQ(r.samples.at({shape, "P"}).values, P);
      EXPECT_EQ(r.samples.at({shape, ".faceCounts"}).values.at(0), counts);
    } else {
      ADD_FAILURE() << "no python3 with numpy: the independent reader did not run";
    }
  }
}

// Neither source distorts: the flat grid fills the view at 995 units (times
// the scaling), rows from negative to positive y, regular texture coordinates.
TEST(AbcScreen, FlatGridCornersAndTextureCoordinates) {
  ScreenScene ss;
  TempDir dir;
  const std::string file = dir.File("f.abc");
  ASSERT_EQ(ExportABC(ss.sc.doc, file.c_str(), "S$0.5;s$4;v"), 1);
  IArchive a;
  ASSERT_TRUE(a.OpenFile(file));
  const std::string shape = "/Cam/CamScreen/CamScreenShape";
  const auto P = SamplesOf(a, shape, ".geom", "P").at(0);
  const auto uv = SamplesOf(a, shape, ".geom", "uv").at(0);
  const auto N = SamplesOf(a, shape, ".geom", "N").at(0);
  const int C = 7, R = 4;  // 4 x 16/9 = 7.1
  ASSERT_EQ(P.size(), size_t((C + 1) * (R + 1) * 3));
  const double t = std::tan(50 * kDeg / 2), V = 995 * 0.5, asp = 16.0 / 9.0;
  for (int i = 0; i <= R; ++i)
    for (int j = 0; j <= C; ++j) {
      const size_t k = size_t(j + i * (C + 1));
      const double x0 = 2.0 * j / C - 1, y0 = 2.0 * i / R - 1;
      EXPECT_NEAR(P[3 * k], x0 * t * V, 1e-4) << k;
      EXPECT_NEAR(P[3 * k + 1], y0 * t / asp * V, 1e-4) << k;
      EXPECT_NEAR(P[3 * k + 2], -V, 1e-4) << k;
      EXPECT_NEAR(uv[2 * k], double(j) / C, 1e-7);
      EXPECT_NEAR(uv[2 * k + 1], 1 - double(i) / R, 1e-7);
      EXPECT_EQ(N[3 * k + 2], 1.0);
    }
  EXPECT_NEAR(P[0], -t * V, 1e-4);
  EXPECT_NEAR(P[1], -t / asp * V, 1e-4);
  EXPECT_EQ(uv[0], 0.0);
  EXPECT_EQ(uv[1], 1.0);
  // The screen transform is static: no samples.
  EXPECT_TRUE(SamplesOf(a, "/Cam/CamScreen", ".xform", ".vals").empty());
}

// An lmode outside 0..2 (left to the implementer) counts as 0: the solver's
// distortion leaves the grid regular.
TEST(AbcScreen, LensModeOutsideTheTableCountsAsZero) {
  for (const char* lmode : {"$5;L", "$-1;L", "$0;L"}) {
    ScreenScene ss;
    ss.sc.s.Edit([&] { ss.sc.doc.SetDouble(-0.06, A_OBJECT, ss.cam, OBJ_DISTORT); });
    TempDir dir;
    const std::string file = dir.File("l.abc");
    ASSERT_EQ(ExportABC(ss.sc.doc, file.c_str(), (std::string("S$0;g$2;c") + lmode).c_str()), 1);
    IArchive a;
    ASSERT_TRUE(a.OpenFile(file));
    const auto P = SamplesOf(a, "/Cam/CamScreen/CamScreenShape", ".geom", "P").at(0);
    const double t = std::tan(50 * kDeg / 2);
    for (int i = 0; i <= 10; ++i)
      for (int j = 0; j <= 18; ++j) {
        const size_t k = size_t(j + i * 19);
        EXPECT_NEAR(P[3 * k], (2.0 * j / 18 - 1) * t * 2, 1e-6) << lmode << " " << k;
        EXPECT_NEAR(P[3 * k + 1], (2.0 * i / 10 - 1) * t / (16.0 / 9.0) * 2, 1e-6) << lmode << " " << k;
      }
  }
}

// A zoom with static distortion scales the screen transform per frame; the
// shape keeps one sample.
TEST(AbcScreen, ZoomScaleSamples) {
  ScreenScene ss(16.0 / 9.0, true);
  TempDir dir;
  const std::string file = dir.File("z.abc");
  ASSERT_EQ(ExportABC(ss.sc.doc, file.c_str(), "S"), 1);
  IArchive a;
  ASSERT_TRUE(a.OpenFile(file));
  uint32_t ts = 9;
  const auto vals = SamplesOf(a, "/Cam/CamScreen", ".xform", ".vals", &ts);
  EXPECT_EQ(ts, 0u);
  ASSERT_EQ(vals.size(), 5u);
  for (int32_t f = 10; f <= 14; ++f) {
    const double k = std::tan((50 + 2.0 * (f - 10)) * kDeg / 2) / std::tan(50 * kDeg / 2);
    ASSERT_EQ(vals[size_t(f - 10)].size(), 3u);
    EXPECT_NEAR(vals[size_t(f - 10)][0], k, 1e-12);
    EXPECT_NEAR(vals[size_t(f - 10)][1], k, 1e-12);
    EXPECT_EQ(vals[size_t(f - 10)][2], 1.0);
  }
  EXPECT_EQ(SamplesOf(a, "/Cam/CamScreen/CamScreenShape", ".geom", "P").size(), 1u);
}

// The purpose of the screen: each grid point, projected through the exported
// ideal pinhole camera (focal length over half the apertures), lands on the
// to-camera (lmode 1) or to-source (lmode 2) mapping of its regular grid
// point, for the solver's lens and the preprocessor's plan.
TEST(AbcScreen, WarpedPointsProjectOntoTheMapping) {
  PlanScope plan;
  for (bool prep : {false, true})
    for (int lmode : {1, 2}) {
      ScreenScene ss;
      if (!prep) ss.sc.s.Edit([&] { ss.sc.doc.SetDouble(-0.06, A_OBJECT, ss.cam, OBJ_DISTORT); });
      const std::string options = std::string("S$3;c$") + std::to_string(lmode) + ";L$" + (prep ? "1" : "0") + ";g";
      TempDir dir;
      const std::string file = dir.File("w.abc");
      gFlags.clear();
      ASSERT_EQ(ExportABC(ss.sc.doc, file.c_str(), options.c_str()), 1) << options;
      // The plan is asked in one direction only: to the camera (14) for lmode 1, to the source (15) for 2.
      EXPECT_EQ(gFlags, prep ? std::set<int32_t>{lmode == 1 ? 14 : 15} : std::set<int32_t>{}) << options;
      IArchive a;
      ASSERT_TRUE(a.OpenFile(file));
      const auto core = SamplesOf(a, "/Cam/CamData", ".geom", ".core").at(0);
      const double focal = core[0], hap = core[1], vap = core[3];
      const auto P = SamplesOf(a, "/Cam/CamScreen/CamScreenShape", ".geom", "P").at(0);
      // The grid in double precision, as the export computes it.
      AbcExportJob job(ss.sc.doc);
      AbcApplyOptions(job, options.c_str());
      job.aspect = 16.0 / 9.0;
      std::vector<double> grid;
      if (prep) AbcScreenGridPrep(job, ss.cam, 10, false, 18, 10, 3, grid, nullptr, nullptr);
      else AbcScreenGridSolver(job, ss.cam, 10, false, 18, 10, 3, grid, nullptr, nullptr);
      ASSERT_EQ(grid.size(), P.size());
      SolverLensParms parms;
      GetObjLensModel(ss.sc.doc, ss.cam, 10, parms);
      SolverLensEng eng(parms, 16.0 / 9.0);
      const double F = 1 / std::tan(50 * kDeg / 2);
      int failed = 0;
      for (int i = 0; i <= 10; ++i)
        for (int j = 0; j <= 18; ++j) {
          const size_t k = size_t(j + i * 19);
          const double x0 = 2.0 * j / 18 - 1, y0 = 2.0 * i / 10 - 1;
          bool ok = true;
          Point want;
          if (prep) want = Formula(lmode == 2, x0, y0, ok);
          else want = lmode == 1 ? eng.Undistort(Point(x0, y0), F) : eng.Distort(Point(x0, y0), F);
          failed += !ok;
          const double X = grid[3 * k], Y = grid[3 * k + 1], Z = grid[3 * k + 2];
          const double x = X / -Z * focal / (hap * 10 / 2), y = Y / -Z * focal / (vap * 10 / 2);
          EXPECT_NEAR(x, want.x, 1e-9) << options << " " << k;
          EXPECT_NEAR(y, want.y, 1e-9) << options << " " << k;
          if (!prep) EXPECT_GT(std::fabs(want.x - x0) + std::fabs(want.y - y0) + (i == 5 && j == 9), 0.0);
          for (int c = 0; c < 3; ++c) EXPECT_NEAR(P[3 * k + size_t(c)], grid[3 * k + size_t(c)], 1e-6) << k;
        }
      EXPECT_EQ(failed, prep ? 4 : 0);  // the four corners go to the view's centre
    }
}

// A solver lens that cannot undistort the outer grid points (with a strong
// negative quadratic term the distorted radius peaks inside the view): the screen takes
// the lens engine's answer as it comes, invalid or not, instead of moving
// such points to the centre as it does for the preprocessor's.
TEST(AbcScreen, SolverLensThatCannotInvertAPointIsTakenAsItComes) {
  ScreenScene ss;
  ss.sc.s.Edit([&] { ss.sc.doc.SetDouble(-0.3, A_OBJECT, ss.cam, OBJ_DISTORT); });
  TempDir dir;
  const std::string file = dir.File("i.abc");
  ASSERT_EQ(ExportABC(ss.sc.doc, file.c_str(), "S$3;c$1;L$0;g"), 1);
  IArchive a;
  ASSERT_TRUE(a.OpenFile(file));
  const auto core = SamplesOf(a, "/Cam/CamData", ".geom", ".core").at(0);
  const auto P = SamplesOf(a, "/Cam/CamScreen/CamScreenShape", ".geom", "P").at(0);
  ASSERT_EQ(P.size(), 209u * 3);
  SolverLensParms parms;
  GetObjLensModel(ss.sc.doc, ss.cam, 10, parms);
  SolverLensEng eng(parms, 16.0 / 9.0);
  const double F = 1 / std::tan(50 * kDeg / 2);
  // r (1 - 0.3 r^2) peaks at r = 1 / sqrt(0.9) with 2 / (3 sqrt(0.9)): points
  // farther out (aspect-weighted radius) have no undistorted point.
  const double reach = 2 / (3 * std::sqrt(0.9));
  int invalid = 0, invalidOffCentre = 0, beyond = 0;
  for (size_t k = 0; k < 209; ++k) {
    const double x0 = 2.0 * double(k % 19) / 18 - 1, y0 = 2.0 * double(k / 19) / 10 - 1;
    beyond += std::hypot(16.0 / 9.0 * x0, y0) > reach;
    int32_t valid = -1;
    const Point want = eng.Undistort(Point(x0, y0), F, &valid);
    ASSERT_TRUE(std::isfinite(want.x) && std::isfinite(want.y)) << k;
    if (!valid) ++invalid, invalidOffCentre += std::hypot(want.x, want.y) > 0.1;
    const double x = P[3 * k] / -P[3 * k + 2] * core[0] / (core[1] * 5);
    const double y = P[3 * k + 1] / -P[3 * k + 2] * core[0] / (core[3] * 5);
    EXPECT_NEAR(x, want.x, 1e-6) << k << " valid " << valid;
    EXPECT_NEAR(y, want.y, 1e-6) << k << " valid " << valid;
  }
  EXPECT_EQ(invalid, beyond);
  EXPECT_GT(invalid, 100);
  EXPECT_EQ(invalidOffCentre, invalid);
}

// The flat screen keeps the regular points and carries the warp in its
// texture coordinates: lmode 1 from the to-source mapping, 2 from to-camera;
// a point that does not map gets (0.5, 0.5).
TEST(AbcScreen, FlatScreenCarriesTheWarpInTextureCoordinates) {
  PlanScope plan;
  for (int lmode : {0, 1, 2}) {
    ScreenScene ss(16.0 / 9.0, true);
    TempDir dir;
    const std::string file = dir.File("u.abc");
    const std::string options = "S$2;G$" + std::to_string(lmode) + ";L";
    gFlags.clear();
    ASSERT_EQ(ExportABC(ss.sc.doc, file.c_str(), options.c_str()), 1);
    // Flat: the texture takes the other direction, to the source (15) for lmode 1.
    EXPECT_EQ(gFlags, lmode == 0 ? std::set<int32_t>{} : std::set<int32_t>{lmode == 1 ? 15 : 14}) << lmode;
    IArchive a;
    ASSERT_TRUE(a.OpenFile(file));
    const auto uv = SamplesOf(a, "/Cam/CamScreen/CamScreenShape", ".geom", "uv").at(0);
    const auto P = SamplesOf(a, "/Cam/CamScreen/CamScreenShape", ".geom", "P");
    ASSERT_EQ(P.size(), 1u);
    EXPECT_EQ(SamplesOf(a, "/Cam/CamScreen", ".xform", ".vals").size(), 5u);  // flat: zoom samples
    const double t = std::tan(50 * kDeg / 2), V = 995;
    for (int i = 0; i <= 10; ++i)
      for (int j = 0; j <= 18; ++j) {
        const size_t k = size_t(j + i * 19);
        const double x0 = 2.0 * j / 18 - 1, y0 = 2.0 * i / 10 - 1;
        EXPECT_NEAR(P[0][3 * k], x0 * t * V, 1e-3);
        EXPECT_NEAR(P[0][3 * k + 1], y0 * t / (16.0 / 9.0) * V, 1e-3);
        double u = double(j) / 18, v = 1 - double(i) / 10;
        if (lmode) {
          bool ok;
          const Point m = Formula(lmode == 1, x0, y0, ok);
          u = ok ? (m.x + 1) / 2 : 0.5;
          v = ok ? 1 - (m.y + 1) / 2 : 0.5;
        }
        EXPECT_NEAR(uv[2 * k], u, 1e-7) << lmode << " " << k;
        EXPECT_NEAR(uv[2 * k + 1], v, 1e-7) << lmode << " " << k;
      }
  }
}

// Animated solver distortion (zoom affects distortion): a point sample per
// frame, each on the mapping at its own field of view; no transform samples.
TEST(AbcScreen, AnimatedDistortionPointSamples) {
  ScreenScene ss(16.0 / 9.0, true);
  ss.sc.s.Edit([&] {
    ss.sc.doc.SetDouble(-0.06, A_OBJECT, ss.cam, OBJ_DISTORT);
    SetObjCalcFlags(ss.sc.doc, ss.cam, GetObjCalcFlags(ss.sc.doc, ss.cam) | OCL_ZOOMDISTORT);
  });
  ASSERT_EQ(ObjLensVaries(ss.sc.doc, ss.cam), 1);
  TempDir dir;
  const std::string file = dir.File("p.abc");
  ASSERT_EQ(ExportABC(ss.sc.doc, file.c_str(), "S$1;L$0;g$3;c"), 1);
  IArchive a;
  ASSERT_TRUE(a.OpenFile(file));
  uint32_t ts = 0;
  const auto P = SamplesOf(a, "/Cam/CamScreen/CamScreenShape", ".geom", "P", &ts);
  EXPECT_EQ(ts, 1u);
  ASSERT_EQ(P.size(), 5u);
  EXPECT_TRUE(SamplesOf(a, "/Cam/CamScreen", ".xform", ".vals").empty());
  EXPECT_EQ(SamplesOf(a, "/Cam/CamScreen/CamScreenShape", ".geom", ".faceCounts").size(), 5u);
  EXPECT_EQ(SamplesOf(a, "/Cam/CamScreen/CamScreenShape", ".geom", "uv").size(), 1u);
  const auto core = SamplesOf(a, "/Cam/CamData", ".geom", ".core");
  ASSERT_EQ(core.size(), 5u);
  for (int32_t f = 10; f <= 14; ++f) {
    const double F = 1 / std::tan((50 + 2.0 * (f - 10)) * kDeg / 2);
    SolverLensParms parms;
    GetObjLensModel(ss.sc.doc, ss.cam, f, parms);
    SolverLensEng eng(parms, 16.0 / 9.0);
    const auto& c = core[size_t(f - 10)];
    for (size_t k : {size_t(0), size_t(20), size_t(208)}) {
      const double x0 = 2.0 * double(k % 19) / 18 - 1, y0 = 2.0 * double(k / 19) / 10 - 1;
      const Point want = eng.Undistort(Point(x0, y0), F);
      const auto& p = P[size_t(f - 10)];
      const double x = p[3 * k] / -p[3 * k + 2] * c[0] / (c[1] * 5), y = p[3 * k + 1] / -p[3 * k + 2] * c[0] / (c[3] * 5);
      EXPECT_NEAR(x, want.x, 1e-6) << f << " " << k;
      EXPECT_NEAR(y, want.y, 1e-6) << f << " " << k;
    }
  }
}

// An animated preprocessor lens (its distortion keyed per frame) under a zoom:
// a point sample per frame, each point of frame f seen through frame f's
// camera on the to-camera mapping with f's coefficient; no transform samples.
// Points that do not map (the corners) go to the view's centre.
TEST(AbcScreen, AnimatedPreprocessorLensPointSamples) {
  PlanScope plan(MakeKeyedPlan);
  ScreenScene ss(16.0 / 9.0, true);
  auto coefficient = [](int32_t f) { return 0.03 + 0.01 * (f - 10); };
  ss.sc.s.Edit([&] {
    for (int32_t f = 10; f <= 14; ++f) KeyShotPreDistort(ss.sc.doc, ss.shot, f, coefficient(f));
  });
  ASSERT_TRUE(ShotPreLensIsAnimated(ss.sc.doc, ss.shot));
  ScriptedUi ui;
  TempDir dir;
  const std::string file = dir.File("a.abc");
  ASSERT_EQ(ExportABC(ss.sc.doc, file.c_str(), "S$1;L$3;c"), 1);
  EXPECT_TRUE(ui.boxes.empty());  // only the preprocessor distorts: no question
  IArchive a;
  ASSERT_TRUE(a.OpenFile(file));
  uint32_t ts = 0;
  const std::string shape = "/Cam/CamScreen/CamScreenShape";
  const auto P = SamplesOf(a, shape, ".geom", "P", &ts);
  EXPECT_EQ(ts, 1u);
  ASSERT_EQ(P.size(), 5u);
  EXPECT_TRUE(SamplesOf(a, "/Cam/CamScreen", ".xform", ".vals").empty());
  EXPECT_EQ(SamplesOf(a, shape, ".geom", "uv").size(), 1u);
  const auto core = SamplesOf(a, "/Cam/CamData", ".geom", ".core");
  ASSERT_EQ(core.size(), 5u);
  for (int32_t f = 10; f <= 14; ++f) {
    const auto& c = core[size_t(f - 10)];
    const auto& p = P[size_t(f - 10)];
    ASSERT_EQ(p.size(), 209u * 3);
    EXPECT_NEAR(c[0], 18 / std::tan((50 + 2.0 * (f - 10)) * kDeg / 2), 1e-9);
    int failed = 0;
    for (size_t k = 0; k < 209; ++k) {
      const double x0 = 2.0 * double(k % 19) / 18 - 1, y0 = 2.0 * double(k / 19) / 10 - 1;
      bool ok;
      const Point want = Formula(false, x0, y0, ok, coefficient(f));
      failed += !ok;
      EXPECT_NEAR(p[3 * k + 2], -3.0, 1e-6);
      const double x = p[3 * k] / -p[3 * k + 2] * c[0] / (c[1] * 5);
      const double y = p[3 * k + 1] / -p[3 * k + 2] * c[0] / (c[3] * 5);
      EXPECT_NEAR(x, want.x, 1e-6) << f << " " << k;
      EXPECT_NEAR(y, want.y, 1e-6) << f << " " << k;
    }
    EXPECT_EQ(failed, 4) << f;
  }
}

// The based-on questions through the user-interface hook; the answer holds
// for its screen only.
TEST(AbcScreen, BasedOnQuestions) {
  PlanScope plan;
  // Where the screen's point of row 5, last column (the regular (1, 0)) lands
  // in the camera's view: 1.05 through the test plan, 1 without distortion,
  // elsewhere through the solver's lens.
  auto landing = [](const IArchive& a, const std::string& cam) {
    const auto P = SamplesOf(a, "/" + cam + "/" + cam + "Screen/" + cam + "ScreenShape", ".geom", "P").at(0);
    const size_t k = 5 * 19 + 18;
    return P[3 * k] / -P[3 * k + 2] / std::tan(50 * kDeg / 2);
  };
  auto source = [](double x) { return std::fabs(x - 1.05) < 1e-5 ? kPlan : std::fabs(x - 1) < 1e-5 ? kNone : kSolver; };
  for (const QuestionCase& c : QuestionCases()) {
    ScreenScene ss;
    const int32_t shot2 = ss.sc.Shot(24, 10, 14);
    const int32_t cam2 = ss.sc.Object(shot2, "Cam2");
    for (int32_t f = 10; f <= 14; ++f) ss.sc.Fov(cam2, f, 50 * kDeg);
    ss.sc.s.Edit([&] {
      for (int32_t cam : {ss.cam, cam2}) {
        if (c.solverDist) ss.sc.doc.SetDouble(-0.06, A_OBJECT, cam, OBJ_DISTORT);
        if (c.prepDist) KeyShotPreDistort(ss.sc.doc, ss.sc.doc.GetInt(A_OBJECT, cam, OBJ_SHOT), 0, 0.05);
      }
    });
    ASSERT_EQ(ShotPreLensIsNull(ss.sc.doc, shot2), !c.prepDist);
    ScriptedUi ui;
    ui.answers.assign(c.answers.begin(), c.answers.end());
    TempDir dir;
    const std::string file = dir.File("q.abc");
    ASSERT_EQ(ExportABC(ss.sc.doc, file.c_str(), c.options), 1) << c.options;
    ASSERT_EQ(ui.boxes.size(), c.texts.size()) << c.options;
    const char* names[2] = {"Cam", "Cam2"};
    for (size_t k = 0; k < c.texts.size(); ++k) {
      EXPECT_EQ(ui.boxes[k].title, "Zentrovue");
      EXPECT_EQ(ui.boxes[k].text, names[k] + c.texts[k]);
      EXPECT_EQ(ui.boxes[k].type, c.type);
    }
    IArchive a;
    ASSERT_TRUE(a.OpenFile(file));
    EXPECT_EQ(source(landing(a, "Cam")), c.cam) << c.options << " " << landing(a, "Cam");
    EXPECT_EQ(source(landing(a, "Cam2")), c.cam2) << c.options << " " << landing(a, "Cam2");
  }
}

// The plan's field follows the shot's interlace mode; a mode outside the
// table (a value read from a scene file) gives field 0 with a log line.
TEST(AbcScreen, InterlaceModeChoosesThePlanField) {
  PlanScope plan;
  const struct {
    int32_t mode, even, odd;
    bool logged;
  } cases[] = {{0, 0, 0, false}, {1, 0, 1, false}, {2, 1, 0, false}, {3, 0, 0, false},
               {4, 1, 1, false}, {7, 0, 0, true},  {-1, 0, 0, true}};
  for (const auto& c : cases) {
    ScreenScene ss;
    ss.sc.s.Edit([&] { ss.sc.doc.SetInt(c.mode, A_SHOT, ss.shot, SHOT_INTLC); });
    AbcExportJob job(ss.sc.doc);
    job.aspect = 16.0 / 9.0;
    ScriptedUi ui;
    for (int32_t f : {10, 11}) {
      std::vector<double> grid;
      gField = -1;
      AbcScreenGridPrep(job, ss.cam, f, false, 2, 1, 5, grid, nullptr, nullptr);
      EXPECT_EQ(gField, f == 10 ? c.even : c.odd) << c.mode << " " << f;
      EXPECT_EQ(grid.size(), 6u * 3);
    }
    EXPECT_EQ(!ui.status.empty(), c.logged) << c.mode;
  }
}

}  // namespace
