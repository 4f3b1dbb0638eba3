// The camera view's lens and feature overlays: lens-grid and checkline
// vertices against numpy's Classic lens and cv::projectPoints of the same
// rays, checkline colours, styles, arrows and pick codes, lines that the lens
// or the preprocessor's plan maps only part-way, the distortion centre by
// model, the blip filters and trails as one table, the trail length rule,
// lights with their rays through a test projection, the camera view's and a
// viewport's, and a flex half behind the camera through both.
#include "viewmodel/camera/camoverlay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "features/blip.h"
#include "lens/lensparms.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/objlens.h"
#include "scenedb/node.h"
#include "prep/prepwarp.h"
#include "shots/skipframes.h"
#include "support/tempdir.h"
#include "support/testpaths.h"
#include "support/trkscene.h"
#include "viewmodel/camera/campick.h"
#include "viewmodel/camera/flexdraw.h"
#include "viewmodel/persp/persitems.h"
#include "viewmodel/base/thing.h"

#ifdef ZV_HAVE_OPENCV
#include <opencv2/calib3d.hpp>
#include "support/pickforms.h"
#endif

namespace {

std::vector<Point> RunRef(const std::vector<std::string>& requests) {
  TempDir dir;
  const std::string in = dir.File("requests.txt");
  if (FILE* f = std::fopen(in.c_str(), "wb")) {
    for (const std::string& r : requests) std::fprintf(f, "%s\n", r.c_str());
    std::fclose(f);
  }
  const std::string cmd =
      std::string("/usr/bin/python3 '") + SourceDir() + "/tests/viewmodel/camera/camoverlay_ref.py' < '" + in + "'";
  std::vector<Point> out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  EXPECT_EQ(pclose(p), 0) << "numpy reference failed";
  std::istringstream lines(text);
  for (std::string tag; lines >> tag;) {
    Point q;
    lines >> q.x >> q.y;
    out.push_back(q);
  }
  return out;
}

std::string Num(double v) {
  char b[40];
  std::snprintf(b, sizeof b, "%.17g", v);
  return b;
}

constexpr double kAspect = 16.0 / 9.0;

// A camera on a 20-frame shot with a Classic k1 lens, shown at half size with an odd pan.
struct LensScene {
  explicit LensScene(double k) : S(20) {
    S.Fill([&] {
      S.doc.SetDouble(kAspect, A_SHOT, S.shot, SHOT_ASPECT);
      S.doc.SetDouble(k, A_OBJECT, S.camera, OBJ_DISTORT);
    });
    for (int32_t f = 0; f < 20; ++f) S.SetFov(S.camera, f, 0.9);
    fr.imgW = 1920, fr.imgH = 1080;
    fr.scaleX = fr.scaleY = 0.5;
    fr.panX = 13.5, fr.panY = -7.25;
  }
  std::string FrameLine(double k) const {
    return "frame 1920 1080 0.5 0.5 13.5 -7.25 " + Num(kAspect) + " " + Num(k);
  }
  void AddLine(const Point& a, const Point& b, int32_t type) {
    S.Fill([&] {
      const int32_t k = AddObjCheckline(S.doc, S.camera);
      SetObjCkline(S.doc, S.camera, k, 0, a);
      SetObjCkline(S.doc, S.camera, k, 1, b);
      S.doc.SetInt(type, A_OBJECT, S.camera, OBJ_CKLTYPE, k);
    });
  }
  TrkScene S;
  CamOvlFrame fr;
};

TEST(CamLensGrid, VerticesAgainstNumpyClassicLens) {
  for (const double k : {0.0, 0.08, -0.1}) {
    SCOPED_TRACE(k);
    LensScene L(k);
    CamLensGrid g;
    BuildCamLensGrid(L.S.doc, L.S.camera, 3, L.fr, 0, g);
    ASSERT_EQ(g.lines.size(), 24u);
    std::vector<std::string> req{L.FrameLine(k)};
    for (int32_t i = 0; i < 24; ++i) req.push_back("grid " + std::to_string(i));
    const std::vector<Point> ref = RunRef(req);
    ASSERT_EQ(ref.size(), 24u * 101u);
    double worst = 0;
    for (size_t i = 0; i < 24; ++i) {
      ASSERT_EQ(g.lines[i].size(), 101u) << i;
      for (size_t j = 0; j < 101; ++j) {
        const Point& a = g.lines[i][j];
        const Point& b = ref[i * 101 + j];
        worst = std::max({worst, std::fabs(a.x - b.x), std::fabs(a.y - b.y)});
      }
    }
    EXPECT_LT(worst, 0.01) << "largest distance from numpy's vertices, px";
    std::printf("lens grid k=%g: largest |engine - numpy| %.2e px over 2424 vertices\n", k, worst);
#ifdef ZV_HAVE_OPENCV
    // The same ideal points as rays (A u, v, 1) through OpenCV with k1 = k.
    std::vector<cv::Point3d> rays;
    for (int32_t i = 0; i < 24; ++i)
      for (const Point& p : CamLensGridIdeal(i)) rays.emplace_back(kAspect * p.x, p.y, 1.0);
    const double fx = 1920 * 0.5 / (2 * kAspect), fy = 1080 * 0.5 / 2;
    const cv::Matx33d K(fx, 0, 1920 * 0.5 / 2 + 13.5, 0, fy, 1080 * 0.5 / 2 - 7.25, 0, 0, 1);
    std::vector<cv::Point2d> px;
    cv::projectPoints(rays, cv::Vec3d(0, 0, 0), cv::Vec3d(0, 0, 0), K, cv::Vec4d(k, 0, 0, 0), px);
    double cvWorst = 0;
    for (size_t n = 0; n < px.size(); ++n) {
      const Point& a = g.lines[n / 101][n % 101];
      cvWorst = std::max({cvWorst, std::fabs(a.x - px[n].x), std::fabs(a.y - px[n].y)});
    }
    EXPECT_LT(cvWorst, 0.01);
    std::printf("lens grid k=%g: largest |engine - cv::projectPoints| %.2e px\n", k, cvWorst);
#endif
  }
}

TEST(CamLensGrid, CentreByModel) {
  LensScene L(0.05);
  // Model 1: the stored lens centre.
  const Point c(0.1, -0.05);
  L.S.Fill([&] { L.S.doc.SetValue(DT_POINT, &c, sizeof c, A_OBJECT, L.S.camera, OBJ_LENSCENTER); });
  CamLensGrid g;
  BuildCamLensGrid(L.S.doc, L.S.camera, 0, L.fr, 0, g);
  ASSERT_TRUE(g.hasCentre);
  EXPECT_EQ(g.centre.x, std::nearbyint((1 + 0.1) * 0.5 * 960 + 13.5));
  EXPECT_EQ(g.centre.y, std::nearbyint((1 - 0.05) * 0.5 * 540 - 7.25));
  EXPECT_EQ(g.cross, 8);
  BuildCamLensGrid(L.S.doc, L.S.camera, 0, L.fr, 1, g);
  EXPECT_EQ(g.cross, 32) << "high DPI: 8 shifted twice";
  // An advanced model: its centre parameters at the frame.
  const int32_t model = 2, e = LensModelCenterIndex(model);
  ASSERT_GE(e, 0);
  L.S.Fill([&] {
    SetObjAdvLensType(L.S.doc, L.S.camera, model);
    KeyObjAdvParm(L.S.doc, e, L.S.camera, 0, -0.2);
    KeyObjAdvParm(L.S.doc, e + 1, L.S.camera, 0, 0.3);
  });
  BuildCamLensGrid(L.S.doc, L.S.camera, 0, L.fr, 0, g);
  ASSERT_TRUE(g.hasCentre);
  EXPECT_EQ(g.centre.x, std::nearbyint((1 - 0.2) * 0.5 * 960 + 13.5));
  EXPECT_EQ(g.centre.y, std::nearbyint((1 + 0.3) * 0.5 * 540 - 7.25));
}

TEST(CamCheckLines, VerticesAgainstNumpyAndTheirStyles) {
  const double k = 0.08;
  LensScene L(k);
  const Point A0(-0.7, -0.6), B0(0.8, -0.5), A1(-0.6, 0.7), B1(0.5, 0.2), A2(0.2, -0.8), B2(0.3, 0.85),
      A3(-0.9, 0.1), B3(-0.2, 0.4);
  L.AddLine(A0, B0, 0);                 // none: magenta, dashed
  L.AddLine(A1, B1, 1 | CKL_SOLID);     // X alignment: solid, arrow at the second end
  L.AddLine(A2, B2, 2 | CKL_SOLID);     // Y alignment: reversed in axis mode 1
  L.AddLine(A3, B3, 3);                 // Z, dashed
  struct Case {
    int32_t axes;   // SCENE_AXES as stored
    int32_t entry[4];
    int32_t colour[4];
    bool swap2;
  } cases[] = {
      {0, {42, -1, -1, -1}, {0, 0x2020FF, 0x20FF20, 0xFF2020}, false},
      {1, {42, -1, -1, -1}, {0, 0x2020FF, 0xFF2020, 0x20FF20}, true},
      {2, {42, -1, 42, 42}, {0, 0x2020FF, 0, 0}, false},
      {7, {42, -1, -1, -1}, {0, 0x2020FF, 0x20FF20, 0xFF2020}, false},  // outside 0-2 reads 0
  };
  const Point ends[4][2] = {{A0, B0}, {A1, B1}, {A2, B2}, {A3, B3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.axes);
    L.S.Fill([&] { L.S.doc.SetInt(c.axes, 0, SCENE_AXES); });
    CamCheckLines cl;
    BuildCamCheckLines(L.S.doc, L.S.camera, 2, L.fr, 0, cl);
    ASSERT_EQ(cl.lines.size(), 4u);
    ASSERT_EQ(cl.squares.size(), 8u);
    std::vector<std::string> req{L.FrameLine(k)};
    for (int32_t i = 0; i < 4; ++i)
      req.push_back("ckl " + Num(ends[i][0].x) + " " + Num(ends[i][0].y) + " " + Num(ends[i][1].x) + " " +
                    Num(ends[i][1].y) + (i == 2 && c.swap2 ? " 1" : " 0"));
    const std::vector<Point> ref = RunRef(req);
    ASSERT_EQ(ref.size(), 4u * 17u);
    double worst = 0;
    for (size_t i = 0; i < 4; ++i) {
      const CamCheckLineGeo& g = cl.lines[i];
      ASSERT_EQ(g.pts.size(), 17u);
      for (size_t j = 0; j < 17; ++j)
        worst = std::max({worst, std::fabs(g.pts[j].x - ref[i * 17 + j].x), std::fabs(g.pts[j].y - ref[i * 17 + j].y)});
      EXPECT_EQ(g.entry, c.entry[i]) << i;
      if (c.entry[i] < 0) EXPECT_EQ(g.colour, c.colour[i]) << i;
      EXPECT_EQ(g.solid, i == 1 || i == 2) << i;
      EXPECT_EQ(g.arrow, g.solid) << "dashed lines have no arrow head " << i;
    }
    EXPECT_LT(worst, 0.01);
    std::printf("checklines, axis mode %d: largest |engine - numpy| %.2e px\n", c.axes, worst);
#ifdef ZV_HAVE_OPENCV
    {
      // OpenCV with k1 = k: the endpoints' pixels undistorted by
      // cv::undistortPoints (iterated to convergence), 16 pieces between the
      // rays, each projected by cv::projectPoints.
      const double fx = 1920 * 0.5 / (2 * kAspect), fy = 1080 * 0.5 / 2;
      const cv::Matx33d K(fx, 0, 1920 * 0.5 / 2 + 13.5, 0, fy, 1080 * 0.5 / 2 - 7.25, 0, 0, 1);
      const cv::Vec4d D(k, 0, 0, 0);
      double cvWorst = 0;
      for (size_t i = 0; i < 4; ++i) {
        const bool swap = i == 2 && c.swap2;
        const Point a = L.fr.ToClient(ends[i][swap ? 1 : 0]), b = L.fr.ToClient(ends[i][swap ? 0 : 1]);
        std::vector<cv::Point2d> px{{a.x, a.y}, {b.x, b.y}}, ideal;
        cv::undistortPoints(px, ideal, K, D, cv::noArray(), cv::noArray(),
                            cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 200, 1e-15));
        std::vector<cv::Point3d> rays;
        for (int32_t j = 0; j <= 16; ++j)
          rays.emplace_back(ideal[0].x + (ideal[1].x - ideal[0].x) * j / 16.0,
                            ideal[0].y + (ideal[1].y - ideal[0].y) * j / 16.0, 1.0);
        std::vector<cv::Point2d> proj;
        cv::projectPoints(rays, cv::Vec3d(0, 0, 0), cv::Vec3d(0, 0, 0), K, D, proj);
        for (size_t j = 0; j < 17; ++j)
          cvWorst = std::max({cvWorst, std::fabs(cl.lines[i].pts[j].x - proj[j].x),
                              std::fabs(cl.lines[i].pts[j].y - proj[j].y)});
      }
      EXPECT_LT(cvWorst, 0.01);
      std::printf("checklines, axis mode %d: largest |engine - cv::projectPoints| %.2e px\n", c.axes, cvWorst);
    }
#endif
    // The arrow: at the second end, or the first for the swapped line; its
    // strokes 5 px back along the last piece, 3 times, and 5 px across.
    for (int32_t i : {1, 2}) {
      const CamCheckLineGeo& g = cl.lines[size_t(i)];
      const Point tip = L.fr.ToClient(i == 2 && c.swap2 ? ends[i][0] : ends[i][1]);
      EXPECT_NEAR(g.pts.back().x, tip.x, 1e-6);
      EXPECT_NEAR(g.pts.back().y, tip.y, 1e-6);
      const Point E = g.pts.back(), F = g.pts[15];
      const double Ln = std::hypot(F.x - E.x, F.y - E.y), dx = (F.x - E.x) * 5 / Ln, dy = (F.y - E.y) * 5 / Ln;
      EXPECT_EQ(g.tip1.x, std::nearbyint(E.x + 3 * dx - dy));
      EXPECT_EQ(g.tip1.y, std::nearbyint(E.y + 3 * dy + dx));
      EXPECT_EQ(g.tip2.x, std::nearbyint(E.x + 3 * dx + dy));
      EXPECT_EQ(g.tip2.y, std::nearbyint(E.y + 3 * dy - dx));
    }
  }
}

TEST(CamCheckLines, SelectionColoursAndPickCodes) {
  LensScene L(0.0);
  L.AddLine(Point(-0.5, -0.5), Point(0.5, -0.5), 1 | CKL_SOLID);
  L.AddLine(Point(-0.5, 0.5), Point(0.5, 0.5), 0);
  // The second line's first end is the current item.
  L.S.Fill([&] {
    std::unique_ptr<Thing> t(ChecklineThing::Make(L.S.doc, L.S.camera, 1, 0));
    SetCurrentThing(L.S.doc, t.get());
  });
  CamCheckLines cl;
  BuildCamCheckLines(L.S.doc, L.S.camera, 0, L.fr, 0, cl);
  ASSERT_EQ(cl.squares.size(), 4u);
  EXPECT_EQ(cl.squares[0].entry, 43);
  EXPECT_EQ(cl.squares[2].entry, 9) << "the selected end";
  EXPECT_EQ(cl.squares[3].entry, 43);
  EXPECT_EQ(cl.lines[1].entry, 42) << "an end selected: the line keeps its colour";
  L.S.Fill([&] {
    std::unique_ptr<Thing> t(ChecklineThing::Make(L.S.doc, L.S.camera, 1, -1));
    SetCurrentThing(L.S.doc, t.get());
  });
  BuildCamCheckLines(L.S.doc, L.S.camera, 0, L.fr, 0, cl);
  EXPECT_EQ(cl.lines[1].entry, 9);
  EXPECT_EQ(cl.squares[2].entry, 9);
  EXPECT_EQ(cl.squares[3].entry, 9);
  auto at = [&](double u, double v) {
    int32_t x, y;
    L.fr.ToClientInt(Point(u, v), x, y);
    return std::pair<int32_t, int32_t>(x, y);
  };
  struct Pick {
    double u, v;
    int32_t dx, code;
  } picks[] = {
      {-0.5, -0.5, 0, 1}, {0.5, -0.5, 3, 2}, {0.0, -0.5, 0, 0}, {-0.5, 0.5, -2, 5}, {0.5, 0.5, 0, 6},
      {0.1, 0.5, 0, 4},   {0.0, 0.0, 0, -1}, {0.5, -0.5, 9, -1},
  };
  for (const Pick& p : picks) {
    const auto [x, y] = at(p.u, p.v);
    EXPECT_EQ(PickCamCheckLine(cl, 0, x + p.dx, y), p.code) << p.u << " " << p.v << " +" << p.dx;
  }
}

// A preprocessor plan that shifts source points right by 0.1.
class ShiftPlan final : public PrepWarpPlan {
 public:
  ShiftPlan() : PrepWarpPlan(1920, 1080, kAspect) {}
  int MapPoint(int32_t flags, const double in[2], double out[2]) const override {
    ++calls;
    lastFlags = flags;
    out[0] = in[0] + 0.1, out[1] = in[1];
    return 1;
  }
  static inline int32_t calls = 0, lastFlags = -1;
};

class ShiftSource final : public PrepViewWarpHooks {
 public:
  void Fill(PrepViewWarp& w) override {
    w.plan = std::make_unique<ShiftPlan>();
    w.lines = {{Point(-0.5, 0.0), Point(0.0, 0.0), 1}, {Point(0.2, 0.2), Point(0.4, 0.4), 0},
               {Point(0.5, 0.5), Point(0.6, 0.6), 0}};
    w.selCode = 4 * 1 + 2;
  }
};

TEST(CamCheckLines, PreprocessorListThroughItsPlan) {
  LensScene L(0.0);
  L.AddLine(Point(-0.9, -0.9), Point(-0.8, -0.9), 0);  // the object's own: one line
  ShiftSource source;
  PrepViewWarpHooks* prev = SetPrepViewWarpHooks(&source);
  CamCheckLines cl;
  BuildCamCheckLines(L.S.doc, L.S.camera, 0, L.fr, 0, cl);
  SetPrepViewWarpHooks(prev);
  ASSERT_EQ(cl.lines.size(), 3u);
  EXPECT_EQ(ShiftPlan::lastFlags, 14);
  EXPECT_NEAR(cl.lines[0].pts.front().x, L.fr.ToClient(Point(-0.4, 0.0)).x, 1e-9);
  EXPECT_EQ(cl.lines[1].entry, 42) << "an end selected only";
  // The squares sit at the shown lines' mapped ends; line 1's second end is the selected part.
  ASSERT_EQ(cl.squares.size(), 6u);
  const double sq[6][2] = {{-0.4, 0.0}, {0.1, 0.0}, {0.3, 0.2}, {0.5, 0.4}, {0.6, 0.5}, {0.7, 0.6}};
  for (size_t k = 0; k < 6; ++k) {
    int32_t x, y;
    ASSERT_TRUE(L.fr.ToClientInt(Point(sq[k][0], sq[k][1]), x, y));
    EXPECT_EQ(cl.squares[k].x, x) << k;
    EXPECT_EQ(cl.squares[k].y, y) << k;
    EXPECT_EQ(cl.squares[k].entry, k == 3 ? 9 : 43) << k;
  }
  // With no preprocessor open the object's list is back.
  BuildCamCheckLines(L.S.doc, L.S.camera, 0, L.fr, 0, cl);
  EXPECT_EQ(cl.lines.size(), 1u);
}

// A plan that cannot map source points at u >= 0.4 (answering 0 and the
// origin, as a plan does), the shift of ShiftPlan elsewhere.
class PartPlan final : public PrepWarpPlan {
 public:
  PartPlan() : PrepWarpPlan(1920, 1080, kAspect) {}
  int MapPoint(int32_t, const double in[2], double out[2]) const override {
    if (in[0] >= 0.4) return out[0] = out[1] = 0, 0;
    out[0] = in[0] + 0.1, out[1] = in[1];
    return 1;
  }
};

class PartSource final : public PrepViewWarpHooks {
 public:
  void Fill(PrepViewWarp& w) override {
    w.plan = std::make_unique<PartPlan>();
    w.lines = {{Point(-0.5, -0.5), Point(0.0, -0.5), 1}, {Point(0.2, 0.2), Point(0.4, 0.4), 0},
               {Point(0.5, 0.5), Point(0.6, 0.6), 0}};
    w.selCode = -1;
  }
};

TEST(CamCheckLines, PreprocessorPointsThePlanCannotMapGetNoSquare) {
  LensScene L(0.0);
  PartSource source;
  PrepViewWarpHooks* prev = SetPrepViewWarpHooks(&source);
  CamCheckLines cl;
  BuildCamCheckLines(L.S.doc, L.S.camera, 0, L.fr, 0, cl);
  SetPrepViewWarpHooks(prev);
  // Line 0 maps whole; line 1 only its first end; line 2 not at all.
  ASSERT_EQ(cl.lines.size(), 1u);
  EXPECT_EQ(cl.lines[0].index, 0);
  ASSERT_EQ(cl.squares.size(), 3u);
  const double sq[3][2] = {{-0.4, -0.5}, {0.1, -0.5}, {0.3, 0.2}};
  for (size_t k = 0; k < 3; ++k) {
    int32_t x, y;
    ASSERT_TRUE(L.fr.ToClientInt(Point(sq[k][0], sq[k][1]), x, y));
    EXPECT_EQ(cl.squares[k].x, x) << k;
    EXPECT_EQ(cl.squares[k].y, y) << k;
  }
  // Line 1's good end is picked; nothing sits at the image centre, where
  // the unmapped ends' answer would put them.
  int32_t x, y;
  L.fr.ToClientInt(Point(0.3, 0.2), x, y);
  EXPECT_EQ(PickCamCheckLine(cl, 0, x, y), 5);
  L.fr.ToClientInt(Point(0.0, 0.0), x, y);
  EXPECT_EQ(PickCamCheckLine(cl, 0, x, y), -1);
  for (const CamCheckSquare& q : cl.squares) EXPECT_FALSE(q.x == x && q.y == y);
}

// ---- blips

struct BlipScene {
  BlipScene() : S(12) {}
  // Frame f's list from (u, v, type, trk, prev, next) records.
  struct B {
    float u, v;
    int16_t type;
    int64_t trk;
    int32_t prev, next;
  };
  void Put(int32_t f, const std::vector<B>& bs) {
    S.Fill([&] {
      ListHdr* l = NewBlipList(static_cast<int32_t>(bs.size()));
      Blip* d = static_cast<Blip*>(l->Data());
      for (size_t i = 0; i < bs.size(); ++i) {
        d[i].u = bs[i].u, d[i].v = bs[i].v;
        d[i].type = bs[i].type, d[i].trk = bs[i].trk;
        d[i].previous = bs[i].prev, d[i].following = bs[i].next;
      }
      S.doc.PutNode(l, A_BLIP, S.shot, f);
    });
  }
  TrkScene S;
};

// Frames 2-8, frame 5 skipped: blip 0 a chain of 6 (2 3 4 6 7 8), blip 1 a
// chain of 4 (2 3 4 6), blip 2 assigned, blip 3 a corner, blip 4 alone, big.
void MakeChains(BlipScene& B) {
  const int16_t W = BLIP_WHITE, C = BLIP_CORNER, G = BLIP_BIG;
  B.S.Fill([&] { SetSkipFrame(B.S.doc, B.S.shot, 5, true); });
  B.Put(2, {{-0.5f, -0.5f, W, -1, -1, 0}, {0.5f, -0.5f, 0, -1, -1, 1}});
  B.Put(3, {{-0.45f, -0.5f, W, -1, 0, 0}, {0.5f, -0.45f, 0, -1, 1, 1}});
  B.Put(4, {{-0.4f, -0.5f, W, -1, 0, 0},
            {0.5f, -0.4f, 0, -1, 1, 1},
            {0.0f, 0.0f, W, 77, -1, -1},
            {0.3f, 0.3f, W | C, -1, -1, -1},
            {-0.3f, 0.3f, G, -1, -1, -1}});
  B.Put(6, {{-0.35f, -0.5f, W, -1, 0, 0}, {0.5f, -0.35f, 0, -1, 1, -1}});
  B.Put(7, {{-0.3f, -0.5f, W, -1, 0, 0}});
  B.Put(8, {{-0.25f, -0.5f, W, -1, 0, 5}});  // a link beyond frame 9's (missing) list
}

TEST(CamBlips, TrailLengthCountsChainsOverSkippedFrames) {
  BlipScene B;
  MakeChains(B);
  const auto& doc = B.S.doc;
  const int32_t s = B.S.shot;
  struct Case {
    int32_t frame, blip, minimum, want;
  } cases[] = {
      {4, 0, 6, 1}, {4, 0, 7, 0}, {4, 1, 4, 1}, {4, 1, 5, 0}, {4, 0, -1, 6}, {4, 1, -1, 4},
      {2, 1, -1, 4}, {6, 1, -1, 4}, {4, 4, -1, 1}, {4, 4, 1, 1}, {4, 4, 0, 1}, {4, 9, -1, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CamBlipTrailLength(doc, s, c.frame, c.blip, c.minimum), c.want)
        << c.frame << " " << c.blip << " " << c.minimum;
  // Chains of exactly 5 and 4 with minimum 5.
  BlipScene C;
  for (int32_t f = 0; f < 5; ++f) C.Put(f, {{0, 0, 1, -1, f > 0 ? 0 : -1, f < 4 ? 0 : -1}, {0.5f, 0, 1, -1, f > 0 && f < 4 ? 1 : -1, f < 3 ? 1 : -1}});
  EXPECT_EQ(CamBlipTrailLength(C.S.doc, C.S.shot, 2, 0, 5), 1);
  EXPECT_EQ(CamBlipTrailLength(C.S.doc, C.S.shot, 2, 1, 5), 0);
  // Links that never end (every frame's blip names blip 0 both ways, the
  // first and last frames too): the walk stops at the shot's range, 12 frames.
  BlipScene D;
  for (int32_t f = 0; f < 12; ++f) D.Put(f, {{0, 0, 1, -1, 0, 0}});
  EXPECT_EQ(CamBlipTrailLength(D.S.doc, D.S.shot, 5, 0, -1), 12);
  EXPECT_EQ(CamBlipTrailLength(D.S.doc, D.S.shot, 5, 0, 13), 0);
  EXPECT_EQ(CamBlipTrailLength(D.S.doc, D.S.shot, 5, 0, 12), 1);
}

TEST(CamBlips, FiltersTrailsAndSquaresAsOneTable) {
  BlipScene B;
  MakeChains(B);
  CamOvlFrame fr;
  fr.imgW = 200, fr.imgH = 100, fr.scaleX = fr.scaleY = 2.0;
  struct Case {
    const char* what;
    bool only;
    int32_t type, minTrail;
    bool trails;
    int32_t frame;
    std::vector<int32_t> squares;  // blip indexes drawn
    int32_t future, prior;         // trails drawn
    std::vector<int32_t> pickable;  // of the drawn ones
  } cases[] = {
      {"defaults", true, 0, 0, true, 4, {0, 1, 3, 4}, 2, 2, {0, 1, 3, 4}},
      {"assigned shown", false, 0, 0, true, 4, {0, 1, 2, 3, 4}, 2, 2, {0, 1, 2, 3, 4}},
      {"spots only", true, 1, 0, true, 4, {0, 1, 4}, 2, 2, {0, 1, 4}},
      {"corners only", true, 2, 0, true, 4, {3}, 0, 0, {3}},
      {"minimum 5", true, 0, 5, true, 4, {0}, 1, 1, {0}},
      {"minimum 5, trails off: drawn, not picked", true, 0, 5, false, 4, {0, 1, 3, 4}, 0, 0, {0}},
      {"skipped frame: trails from frame 4, no squares", true, 0, 0, true, 5, {}, 2, 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CamBlipFilter f;
    f.onlyUnassigned = c.only, f.type = c.type, f.minTrail = c.minTrail, f.trails = c.trails, f.trail = 15;
    CamBlips out;
    BuildCamBlips(B.S.doc, B.S.shot, c.frame, fr, 0, f, out);
    std::vector<int32_t> got;
    for (const CamBlipSquare& q : out.squares) got.push_back(q.blip);
    EXPECT_EQ(got, c.squares);
    EXPECT_EQ(static_cast<int32_t>(out.future.size()), c.future);
    EXPECT_EQ(static_cast<int32_t>(out.prior.size()), c.prior);
    for (const CamBlipSquare& q : out.squares) {
      const bool want = std::find(c.pickable.begin(), c.pickable.end(), q.blip) != c.pickable.end();
      EXPECT_EQ(PickCamBlip(B.S.doc, B.S.shot, c.frame, fr, 0, f, q.x + 1, q.y - 1) == q.blip, want) << q.blip;
    }
  }
  // Squares: colours by type, the big one 2 larger; the chain's trails pass
  // over skipped frame 5 and stop `trail` frames away.
  CamBlipFilter f;
  CamBlips out;
  BuildCamBlips(B.S.doc, B.S.shot, 4, fr, 0, f, out);
  ASSERT_EQ(out.squares.size(), 4u);
  EXPECT_EQ(out.squares[0].entry, 46);
  EXPECT_EQ(out.squares[1].entry, 47);
  EXPECT_EQ(out.squares[2].entry, 239);
  EXPECT_EQ(out.squares[3].entry, 47);
  EXPECT_EQ(out.squares[0].r, 2);
  EXPECT_EQ(out.squares[3].r, 4);
  ASSERT_EQ(out.future.size(), 2u);
  EXPECT_EQ(out.future[0].size(), 4u) << "4, 6, 7, 8";
  EXPECT_NEAR(out.future[0][1].x, fr.ToClient(Point(-0.35, -0.5)).x, 1e-4) << "frame 6 after 4";
  EXPECT_EQ(out.prior[0].size(), 3u) << "4, 3, 2";
  f.trail = 2;
  BuildCamBlips(B.S.doc, B.S.shot, 4, fr, 0, f, out);
  EXPECT_EQ(out.future[0].size(), 2u) << "frame 6 only: 7 is 3 frames on";
  EXPECT_EQ(out.prior[0].size(), 3u);
}

// ---- lights

// Points to pixels by (10 x, -10 y) + (100, 100); directions likewise, halved.
class FlatMap final : public Map3D {
 public:
  void Prepare(const Transform&, int32_t, int32_t&) override {}
  bool Project(const Vector& p, Pixel& px, bool* inFront) override {
    px = Pixel{static_cast<int32_t>(std::lround(100 + 10 * p.x)), static_cast<int32_t>(std::lround(100 - 10 * p.y))};
    if (inFront) *inFront = true;
    return true;
  }
  bool ProjectDir(const Vector& d, Pixel& px) override {
    px = Pixel{static_cast<int32_t>(std::lround(100 + 5 * d.x)), static_cast<int32_t>(std::lround(100 - 5 * d.y))};
    return true;
  }
  Vector WorldToCam(const Vector& p) override { return p; }
  Vector WorldToCamDir(const Vector& d) override { return d; }
  bool CamToPixel(const Vector&, Pixel&) override { return false; }
  bool IsCameraMap() const override { return false; }
  bool Is360() const override { return false; }
};

// Inside a scene fill: a point light at pos (timed mode 2), trackers t0 and
// t1 solved at p0 and p1, and the light's rays, each from its first tracker
// to its second. Answers the light's index.
int32_t AddRayLight(SceneDoc& doc, const Vector& pos, int32_t t0, const Vector& p0, int32_t t1, const Vector& p1,
                    std::initializer_list<std::pair<int32_t, int32_t>> rays) {
  if (doc.GetSafeType(A_LITE) != DT_NOD) doc.MakeNode(A_LITE);
  const int32_t light = doc.GetCount(A_LITE);
  doc.MakeNode(A_LITE, light);
  doc.SetInt(0, A_LITE, light, LITE_KIND);
  doc.SetInt(2, A_LITE, light, LITE_TIMODE);
  doc.SetVector(pos, A_LITE, light, LITE_POS);
  doc.SetVector(p0, A_TRACKER, t0, TRACKER_SOLVE);
  doc.SetInt(1, A_TRACKER, t0, TRACKER_ISSOLVED);
  doc.SetVector(p1, A_TRACKER, t1, TRACKER_SOLVE);
  doc.SetInt(1, A_TRACKER, t1, TRACKER_ISSOLVED);
  const int32_t none = -1;
  doc.MakeList(DT_INT, &none, 4, A_LITE, light, LITE_RAYSRC);
  doc.MakeList(DT_INT, &none, 4, A_LITE, light, LITE_RAYDST);
  int32_t i = 0;
  for (const auto& [src, dst] : rays) {
    doc.SetInt(src, A_LITE, light, LITE_RAYSRC, i);
    doc.SetInt(dst, A_LITE, light, LITE_RAYDST, i);
    ++i;
  }
  return light;
}

TEST(CamLights, CircleAndRaysThroughAnyProjection) {
  TrkScene S(10);
  const int32_t t0 = S.AddTracker(), t1 = S.AddTracker(), t2 = S.AddTracker();
  int32_t light = -1;
  // Rays 1 and 2 reach unsolved t2.
  S.Fill([&] {
    light = AddRayLight(S.doc, Vector(2, 3, 0), t0, Vector(0, 0, 0), t1, Vector(10, 0, 0),
                        {{t0, t1}, {t0, t2}, {t2, t1}});
  });
  FlatMap map;
  CamLightGeo g;
  BuildCamLight(S.doc, light, 0, map, 0, g);
  ASSERT_TRUE(g.shown);
  EXPECT_EQ(g.entry, 44);
  EXPECT_EQ(g.cx, 120);
  EXPECT_EQ(g.cy, 70);
  ASSERT_EQ(g.circle.size(), 19u);
  EXPECT_NEAR(g.circle[0].x, 128, 1e-9);
  EXPECT_NEAR(g.circle[18].x, 128, 1e-9);
  EXPECT_NEAR(g.circle[9].x, 112, 1e-9);
  ASSERT_EQ(g.rays.size(), 1u) << "rays with an unsolved end are left out";
  // S (100, 100), D (200, 100): d = (100, 0), n = (7, 0), n' = (0, 7); the
  // shaft from A = S - 0.2 d = (80, 100) to D; the head from
  // Q = round(0.3 * 80) + round(0.7 * 200) = 164 through D - n + n' (193, 107)
  // and D - n - n' (193, 93) to D.
  const CamLightRay& r = g.rays[0];
  EXPECT_EQ(r.sx, 80);
  EXPECT_EQ(r.sy, 100);
  EXPECT_EQ(r.qx, 200);
  EXPECT_EQ(r.qy, 100);
  const int32_t head[8] = {164, 100, 193, 107, 193, 93, 200, 100};
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(r.head[i], head[i]) << i;
  // The light is hit on its ring, radius 8 within the pick radius 4 (from 4
  // to 12 pixels from its centre (120, 70)); a ray on its shaft or a stroke of
  // its head.
  ASSERT_EQ(PickRadius.load(), 4);
  struct Hit {
    int32_t x, y, want;
  } hits[] = {
      {128, 70, 0xFFFF}, {120, 81, 0xFFFF}, {116, 70, 0xFFFF}, {124, 70, 0xFFFF}, {120, 83, -1},
      {120, 70, -1},     {123, 72, -1},     {150, 101, 0},     {190, 106, 0},     {194, 94, 0},
      {160, 107, -1},    {150, 140, -1},
  };
  for (const Hit& h : hits) EXPECT_EQ(PickCamLight(g, 0, h.x, h.y), h.want) << h.x << " " << h.y;
  // Selecting ray 0 colours it alone; a light at infinity goes by direction.
  S.Fill([&] {
    std::unique_ptr<Thing> t(LightThing::Make(S.doc, light, 0));
    SetCurrentThing(S.doc, t.get());
    S.doc.SetInt(1, A_LITE, light, LITE_KIND);
  });
  BuildCamLight(S.doc, light, 0, map, 1, g);
  EXPECT_EQ(g.entry, 44);
  EXPECT_EQ(g.rays[0].entry, 45);
  EXPECT_EQ(g.cx, 110);
  EXPECT_EQ(g.cy, 85);
  EXPECT_NEAR(g.circle[0].x, 126, 1e-9) << "radius 8 s on high DPI";
  S.Fill([&] { S.doc.SetInt(0, A_LITE, light, LITE_SHOWN); });
  BuildCamLight(S.doc, light, 0, map, 0, g);
  EXPECT_FALSE(g.shown);
}

// The light, its circle, its ray's shaft and head from the projected light
// L and ray ends S, D, by the drawing rule.
void ExpectLightAt(const CamLightGeo& g, const Point& L, const Point& S, const Point& D) {
  ASSERT_TRUE(g.shown);
  EXPECT_EQ(g.cx, L.x);
  EXPECT_EQ(g.cy, L.y);
  ASSERT_EQ(g.circle.size(), 19u);
  EXPECT_NEAR(g.circle[0].x, L.x + 8, 1e-9);
  EXPECT_NEAR(g.circle[9].x, L.x - 8, 1e-9);
  ASSERT_EQ(g.rays.size(), 1u);
  const CamLightRay& r = g.rays[0];
  const double dx = D.x - S.x, dy = D.y - S.y, len = std::hypot(dx, dy);
  const int32_t nx = static_cast<int32_t>(std::nearbyint(dx * 7 / len)), ny = static_cast<int32_t>(std::nearbyint(dy * 7 / len));
  const int32_t ax = static_cast<int32_t>(S.x - std::nearbyint(0.2 * dx)), ay = static_cast<int32_t>(S.y - std::nearbyint(0.2 * dy));
  const int32_t qx = static_cast<int32_t>(std::nearbyint(0.3 * ax) + std::nearbyint(0.7 * D.x));
  const int32_t qy = static_cast<int32_t>(std::nearbyint(0.3 * ay) + std::nearbyint(0.7 * D.y));
  const int32_t dX = static_cast<int32_t>(D.x), dY = static_cast<int32_t>(D.y);
  EXPECT_EQ(r.sx, ax);
  EXPECT_EQ(r.sy, ay);
  EXPECT_EQ(r.qx, dX);
  EXPECT_EQ(r.qy, dY);
  const int32_t head[8] = {qx, qy, dX - nx - ny, dY - ny + nx, dX - nx + ny, dY - ny - nx, dX, dY};
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(r.head[i], head[i]) << i;
  // Picked on the ring and on the shaft's middle; not at the centre when no ray passes there.
  EXPECT_EQ(PickCamLight(g, 0, static_cast<int32_t>(L.x) + 8, static_cast<int32_t>(L.y)), 0xFFFF);
  EXPECT_EQ(PickCamLight(g, 0, (ax + dX) / 2, (ay + dY) / 2), 0);
  EXPECT_EQ(PickCamLight(g, 0, static_cast<int32_t>(L.x), static_cast<int32_t>(L.y)), -1);
}

// A point light and one ray between two solved trackers, given in camera
// space of frame 0 (the world points through the camera's pose).
struct LightScene {
  explicit LightScene(double k) : L(k) {
    TrkScene& S = L.S;
    t0 = S.AddTracker(), t1 = S.AddTracker();
    const Transform pose = S.Pose(S.camera, 0);
    S.Fill([&] { light = AddRayLight(S.doc, lightCam * pose, t0, cam0 * pose, t1, cam1 * pose, {{t0, t1}}); });
    world[0] = lightCam * pose, world[1] = cam0 * pose, world[2] = cam1 * pose;
  }
  LensScene L;
  int32_t t0 = -1, t1 = -1, light = -1;
  const Vector lightCam{0.7, -0.4, -5}, cam0{-1.1, 0.5, -6}, cam1{0.9, 0.8, -4};
  Vector world[3];
};

TEST(CamLights, ThroughTheCameraViewAndViewportMappers) {
  LightScene LS(0.0);
  TrkScene& S = LS.L.S;
  const CamOvlFrame& fr = LS.L.fr;
  // The camera view: a pinhole with F = 1 / tan(0.45) across the width,
  // u = F x / -z, v = -F A y / -z, then the view's scale and pan, rounded.
  {
    CamViewState st;
    st.doc = &S.doc;
    st.camera = S.camera;
    st.panX = fr.panX, st.panY = fr.panY, st.zoomX = fr.scaleX, st.zoomY = fr.scaleY;
    st.imageWidth = fr.imgW, st.imageHeight = fr.imgH;
    Map3DCamView map(st);
    int32_t cam = S.camera;
    map.Prepare(Transform(), 0, cam);
    const double F = 1.0 / std::tan(0.45);
    auto pix = [&](const Vector& c) {
      const Point n(F * c.x / -c.z, -F * kAspect * c.y / -c.z);
      const Point q = fr.ToClient(n);
      return Point(std::nearbyint(q.x), std::nearbyint(q.y));
    };
    CamLightGeo g;
    BuildCamLight(S.doc, LS.light, 0, map, 0, g);
    SCOPED_TRACE("camera view");
    ExpectLightAt(g, pix(LS.lightCam), pix(LS.cam0), pix(LS.cam1));
  }
  // A viewport looking down the world's axes: 20 pixels per unit about (1, -2), 400 x 300.
  {
    ViewportMapState vs;
    vs.centerX = 1, vs.centerY = -2, vs.scale = 20, vs.width = 400, vs.height = 300;
    Map3DVpt map(vs);
    int32_t cam = -1;
    map.Prepare(Transform(), 0, cam);
    auto pix = [&](const Vector& w) {
      return Point(200 + std::nearbyint((w.x - 1) * 20), 150 + std::nearbyint((-2 - w.y) * 20));
    };
    CamLightGeo g;
    BuildCamLight(S.doc, LS.light, 0, map, 0, g);
    SCOPED_TRACE("viewport");
    ExpectLightAt(g, pix(LS.world[0]), pix(LS.world[1]), pix(LS.world[2]));
  }
}

// One flex through three world points on a line (equally spaced: y2 are 0).
class ThreePointFlex final : public PerspFlexSource {
 public:
  Vector p[3];
  bool FlexPoints(SceneDoc&, int32_t flex, int32_t, PerspFlexSpline& out) override {
    if (flex != 0) return false;
    for (int32_t k = 0; k < 3; ++k) out.x.push_back(k / 2.0), out.y.push_back(p[k]), out.y2.push_back(Vector());
    return true;
  }
};

TEST(CamFlexes, ThroughTheCameraViewAndViewportMappers) {
  LensScene L(0.0);
  TrkScene& S = L.S;
  S.Fill([&] {
    S.doc.MakeNode(A_FLEX);
    S.doc.MakeNode(A_FLEX, 0);
  });
  // In the camera's frame from 4 in front to 4 behind: sample j of 72 at
  // (-1 + 2t, 0.5, -4 + 8t), t = j / 72.
  const Transform pose = S.Pose(S.camera, 0);
  ThreePointFlex flex;
  flex.p[0] = Vector(-1, 0.5, -4) * pose, flex.p[1] = Vector(0, 0.5, 0) * pose, flex.p[2] = Vector(1, 0.5, 4) * pose;
  PerspFlexSource* prev = SetPerspFlexSource(&flex);
  auto camAt = [](int32_t j) { return Vector(-1 + 2 * j / 72.0, 0.5, -4 + 8 * j / 72.0); };
  {
    CamViewState st;
    st.doc = &S.doc;
    st.camera = S.camera;
    st.panX = L.fr.panX, st.panY = L.fr.panY, st.zoomX = L.fr.scaleX, st.zoomY = L.fr.scaleY;
    st.imageWidth = L.fr.imgW, st.imageHeight = L.fr.imgH;
    Map3DCamView map(st);
    int32_t cam = S.camera;
    map.Prepare(Transform(), 0, cam);
    const double F = 1.0 / std::tan(0.45);
    auto pix = [&](const Vector& c) {
      const Point q = L.fr.ToClient(Point(F * c.x / -c.z, -F * kAspect * c.y / -c.z));
      return Point(std::nearbyint(q.x), std::nearbyint(q.y));
    };
    std::vector<FlexDrawList> lists;
    FlexDrawLists(S.doc, 0, map, 0, lists);
    ASSERT_EQ(lists.size(), 1u);
    const std::vector<double>& st2 = lists[0].strip;
    // Samples 0..31 lie at least 0.5 in front and are all there, in order;
    // 36 on are not in front: the strip ends before them.
    const size_t n = st2.size() / 2;
    ASSERT_GE(n, 32u);
    ASSERT_LE(n, 36u);
    for (size_t j = 0; j < n; ++j) {
      const Point want = pix(camAt(int32_t(j)));
      EXPECT_EQ(st2[2 * j], want.x) << j;
      EXPECT_EQ(st2[2 * j + 1], want.y) << j;
    }
  }
  // A viewport down the world's axes: every sample projects.
  {
    ViewportMapState vs;
    vs.centerX = 1, vs.centerY = -2, vs.scale = 20, vs.width = 400, vs.height = 300;
    Map3DVpt map(vs);
    int32_t cam = -1;
    map.Prepare(Transform(), 0, cam);
    std::vector<FlexDrawList> lists;
    FlexDrawLists(S.doc, 0, map, 0, lists);
    ASSERT_EQ(lists.size(), 1u);
    ASSERT_EQ(lists[0].strip.size(), 2u * 73u);
    for (int32_t j = 0; j <= 72; ++j) {
      const Vector w = camAt(j) * pose;
      // Rounded to whole pixels.
      EXPECT_NEAR(lists[0].strip[size_t(2 * j)], 200 + (w.x - 1) * 20, 0.5 + 1e-9) << j;
      EXPECT_NEAR(lists[0].strip[size_t(2 * j + 1)], 150 + (-2 - w.y) * 20, 0.5 + 1e-9) << j;
    }
  }
  SetPerspFlexSource(prev);
}

}  // namespace

namespace {

TEST(CamCheckLines, UnmappableEndpointsDrawOnlyTheirGoodSquares) {
  LensScene L(0.0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  L.AddLine(Point(nan, 0.1), Point(0.5, 0.1), 1 | CKL_SOLID);
  L.AddLine(Point(-0.5, 0.5), Point(0.5, 0.5), 0);
  CamCheckLines cl;
  BuildCamCheckLines(L.S.doc, L.S.camera, 0, L.fr, 0, cl);
  ASSERT_EQ(cl.lines.size(), 1u) << "no line through a point that is not a number";
  EXPECT_EQ(cl.lines[0].index, 1);
  EXPECT_EQ(cl.squares.size(), 3u) << "the good end of line 0 keeps its square";
  int32_t x, y;
  L.fr.ToClientInt(Point(0.5, 0.1), x, y);
  EXPECT_EQ(PickCamCheckLine(cl, 0, x, y), 2);
}

// A lens that maps no ideal point right of u = 0.11 (the identity elsewhere).
class HalfLens final : public CamLensMap {
 public:
  bool Distort(const Point& ideal, Point& out) const override {
    out = ideal;
    return ideal.x <= 0.11;
  }
  bool Undistort(const Point& image, Point& out) const override {
    out = image;
    return true;
  }
};

TEST(CamCheckLines, LensFailingPartWayEndsTheLineAtItsLastGoodPoint) {
  LensScene L(0.0);
  L.AddLine(Point(-0.5, -0.2), Point(0.5, -0.2), 1 | CKL_SOLID);  // crosses u = 0.11 after piece 9
  L.AddLine(Point(-0.5, 0.3), Point(0.0, 0.6), 0);                // left of it all along
  const HalfLens lens;
  CamCheckLines cl;
  BuildCamCheckLines(L.S.doc, L.S.camera, L.fr, 0, lens, cl);
  ASSERT_EQ(cl.lines.size(), 2u);
  // u = -0.5 + j / 16 stays at most 0.11 for j = 0..9: ten points, the last at u = 0.0625.
  const CamCheckLineGeo& g = cl.lines[0];
  ASSERT_EQ(g.pts.size(), 10u);
  for (size_t j = 0; j < 10; ++j) {
    const Point want = L.fr.ToClient(Point(-0.5 + j / 16.0, -0.2));
    EXPECT_NEAR(g.pts[j].x, want.x, 1e-9) << j;
    EXPECT_NEAR(g.pts[j].y, want.y, 1e-9) << j;
  }
  EXPECT_EQ(cl.lines[1].pts.size(), 17u) << "the line the lens maps whole";
  // Both ends keep their squares, the unmapped one too, and both stay pickable.
  ASSERT_EQ(cl.squares.size(), 4u);
  int32_t bx, by;
  ASSERT_TRUE(L.fr.ToClientInt(Point(0.5, -0.2), bx, by));
  EXPECT_EQ(cl.squares[1].x, bx);
  EXPECT_EQ(cl.squares[1].y, by);
  EXPECT_EQ(PickCamCheckLine(cl, 0, bx, by), 2);
  // The lens grid likewise: horizontal lines end at u = 0.1 (56 of 101
  // points), vertical lines at u <= 0 are whole, those right of 0.11 empty.
  CamLensGrid grid;
  BuildCamLensGrid(L.S.doc, 0, L.fr, 0, lens, grid);
  ASSERT_EQ(grid.lines.size(), 24u);
  for (size_t i = 0; i < 11; ++i) {
    ASSERT_EQ(grid.lines[i].size(), 56u) << i;
    EXPECT_NEAR(grid.lines[i].back().x, L.fr.ToClient(Point(0.1, 0)).x, 1e-9);
  }
  for (size_t i = 11; i < 24; ++i) EXPECT_EQ(grid.lines[i].size(), i <= 17 ? 101u : 0u) << i;
}

}  // namespace

namespace {

TEST(CamOverlayPickHooks, CheckLinesLightsAndBlipTrailsThroughTheInstalledHooks) {
  LensScene L(0.0);
  L.AddLine(Point(-0.5, -0.5), Point(0.5, -0.5), 1 | CKL_SOLID);
  L.S.Fill([&] { EnsureBlipList(L.S.doc, L.S.shot, 0); });
  CamViewState st;
  st.doc = &L.S.doc;
  st.camera = L.S.camera;
  st.panX = L.fr.panX, st.panY = L.fr.panY, st.zoomX = L.fr.scaleX, st.zoomY = L.fr.scaleY;
  st.imageWidth = L.fr.imgW, st.imageHeight = L.fr.imgH;
  Map3DCamView mapper(st);
  int32_t cam = L.S.camera;
  mapper.Prepare(Transform(), 0, cam);
  int32_t x, y;
  L.fr.ToClientInt(Point(-0.5, -0.5), x, y);
  InstallCamOverlayPickHooks();
  CamPickHooks& h = CurrentCamPickHooks();
  // 6 pixels above the first end: outside 2 + 2 on a normal screen, inside (2 << 1) + 2 on high DPI.
  EXPECT_EQ(h.PickCheckLine(L.S.doc, L.S.camera, mapper, 0, x, y - 6), -1);
  EXPECT_EQ(h.PickCheckLine(L.S.doc, L.S.camera, mapper, 1, x, y - 6), 1);
  EXPECT_EQ(h.PickCheckLine(L.S.doc, L.S.camera, mapper, 0, x, y + 1), 1);
  EXPECT_EQ(h.BlipTrailAt(L.S.doc, L.S.shot, 0, mapper, 0, x, y), -1) << "an empty blip list";
  UninstallCamOverlayPickHooks();
  EXPECT_EQ(CurrentCamPickHooks().PickCheckLine(L.S.doc, L.S.camera, mapper, 0, x, y), -1) << "the default again";
}

}  // namespace
