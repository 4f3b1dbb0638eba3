// The OpenGL camera view's portable half against its rules: window points of
// normalised points (ties to even), the BGR extension test, the visible part
// of the bitmap and its pixel zoom, the tracker overlay batches (colour rules
// A and B, trail dots above zoom 4, trails to the first untracked frame, the
// solved X on cv::projectPoints), radar and flash-ring vertices, the lasso
// dashes, the translucent order, and cartoon outline vertices against numpy's
// Classic-lens projection.
#include "viewmodel/camera/camview.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "imaging/edges.h"
#include "imaging/image.h"
#include "lens/lenseng.h"
#include "roto/rotoalpha.h"
#include "roto/testkit.h"
#include "shots/trkimage.h"
#include "support/tempdir.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "support/testpaths.h"
#include "support/trkscene.h"
#include "tracking/solvedkit.h"
#include "tracking/trkrec.h"

#ifdef ZV_HAVE_OPENCV
#include <opencv2/calib3d.hpp>
#endif

#include <cstdio>
#include <sstream>

namespace {

// The numpy reference: request lines in, one answer line each out.
std::vector<std::string> RunRef(const std::vector<std::string>& requests) {
  TempDir dir;
  const std::string in = dir.File("requests.txt");
  if (FILE* f = std::fopen(in.c_str(), "wb")) {
    for (const std::string& r : requests) std::fprintf(f, "%s\n", r.c_str());
    std::fclose(f);
  }
  const std::string cmd =
      std::string("/usr/bin/python3 '") + SourceDir() + "/tests/viewmodel/camera/camview_ref.py' < '" + in + "'";
  std::vector<std::string> out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  EXPECT_EQ(pclose(p), 0) << "numpy reference failed";
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) out.push_back(line);
  return out;
}

std::vector<double> Numbers(const std::string& line) {
  std::istringstream s(line);
  std::string tag;
  s >> tag;
  std::vector<double> v;
  for (double d; s >> d;) v.push_back(d);
  return v;
}

std::string Num(double v) {
  char b[40];
  std::snprintf(b, sizeof b, "%.17g", v);
  return b;
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// 640 x 480 shown 1:1: window = (1 + u) * 320, (1 + v) * 240.
CamTrkView View(double zoom = 1.0) {
  CamTrkView v;
  v.geom.zoom = zoom;
  v.geom.FitImage(640, 480, 640.0 / 480.0, 640, 480);
  v.obj = 0, v.shot = 0;
  v.s = 0, v.w = 2, v.h = 2, v.slop = 2;
  v.viewFlags = CAMVU_SHOW_TRACKERS | CAMVU_SHOW_3D_POINTS | CAMVU_SHOW_3D_SEEDS;
  return v;
}

CamTrkState Own(bool supervised, bool done) {
  CamTrkState st;
  st.t = 0;
  st.shown = st.own = st.inShot = true;
  st.supervised = supervised;
  st.locked = done;
  st.S = TRK_VALID | TRK_ENABLED;
  st.P = st.Q = Point(0, 0);
  st.z = Point(0.1, 0.1);
  st.m = Point(0.05, 0.05);
  return st;
}

const CamGLBatch* First(const CamGLTracker& t, CamGLPrim prim) {
  for (const CamGLBatch& b : t.batches)
    if (b.prim == prim) return &b;
  return nullptr;
}

}  // namespace

TEST(CamViewWindow, NdcToWindowRoundsTiesToEven) {
  CamGeom g;
  g.FitImage(512, 256, 2.0, 512, 256);
  g.panX = 0.5, g.panY = -0.5;
  struct Case {
    double u, v;
    int32_t x, y;
  } cases[] = {
      // (u + 1) * 256 + 0.5 and (v + 1) * 128 - 0.5
      {-1.0, -1.0, 0, 0},                       // 0.5 -> 0, -0.5 -> -0
      {2.0 / 256 - 1, 2.0 / 128 - 1, 2, 2},     // 2.5 -> 2, 1.5 -> 2
      {3.0 / 256 - 1, 4.0 / 128 - 1, 4, 4},     // 3.5 -> 4, 3.5 -> 4
      {0.0, 0.0, 256, 128},                     // 256.5 -> 256, 127.5 -> 128
      {1.0, 1.0, 512, 256},                     // 512.5 -> 512, 255.5 -> 256
  };
  for (const Case& c : cases) {
    int32_t x = -99, y = -99;
    ASSERT_TRUE(CamNdcToWindow(g, Point(c.u, c.v), x, y));
    EXPECT_EQ(x, c.x) << c.u;
    EXPECT_EQ(y, c.y) << c.v;
  }
  int32_t x, y;
  EXPECT_FALSE(CamNdcToWindow(g, Point(kNaN, 0), x, y));
  EXPECT_FALSE(CamNdcToWindow(g, Point(0, 1e9), x, y));
  const Point f = CamNdcToWindowF(g, Point(0.25, -0.5));
  EXPECT_DOUBLE_EQ(f.x, 1.25 * 256 + 0.5);
  EXPECT_DOUBLE_EQ(f.y, 0.5 * 128 - 0.5);
}

TEST(CamViewWindow, BgraExtensionTable) {
  struct Case {
    const char* list;
    int32_t want;
  } cases[] = {
      {"GL_EXT_bgra GL_ARB_multitexture", 1},
      {"GL_ARB_multitexture GL_EXT_bgra GL_EXT_abgr", 1},
      {"GL_ARB_multitexture GL_EXT_bgra", 1},   // at the end
      {"GL_ARB_multitexture GL_EXT_bgra ", 1},
      {"GL_EXT_bgra", 1},                       // the only name
      {"GL_EXT_bgrax GL_ARB_multitexture", 0},  // followed by other characters
      {"GL_ARB_multitexture GL_EXT_bgra_more", 0},
      {"GL_ARB_multitexture XGL_EXT_bgra", 0},
      {"", 0},
      {nullptr, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(CamBgraInExtensions(c.list), c.want) << (c.list ? c.list : "(null)");
}

TEST(CamViewImage, VisiblePartAndZoom) {
  // 1920 x 1080 fitted into 960 x 540, then zoomed 4x and panned: the Part's
  // zoom is the window span over the pixel span of the visible rectangle.
  CamGeom g;
  g.FitImage(1920, 1080, 16.0 / 9.0, 960, 540);
  CamPixelRect r;
  ASSERT_TRUE(CamImageDrawRect(g, 1080, r));
  EXPECT_EQ(r.skipRows, 1080 - g.visPix[3]);
  EXPECT_EQ(r.skipPixels, g.visPix[0]);
  EXPECT_EQ(r.width, g.visPix[2] - g.visPix[0]);
  EXPECT_EQ(r.height, g.visPix[3] - g.visPix[1]);
  EXPECT_FLOAT_EQ(r.zoomX, 0.5f);
  EXPECT_FLOAT_EQ(r.zoomY, 0.5f);
  EXPECT_EQ(r.rasterX, g.visRect[0]);
  EXPECT_EQ(r.rasterY, g.visRect[3] - 1);

  g.zoom = 4.0;
  g.panX = -1000.0, g.panY = -700.0;
  g.FitImage(1920, 1080, 16.0 / 9.0, 960, 540);
  ASSERT_TRUE(CamImageDrawRect(g, 1080, r));
  ASSERT_GT(g.visPix[0], 0);
  EXPECT_LT(r.width, 1920);
  EXPECT_EQ(r.skipPixels, g.visPix[0]);
  EXPECT_EQ(r.skipRows, 1080 - g.visPix[3]);
  EXPECT_FLOAT_EQ(r.zoomX, float(g.visRect[2] - g.visRect[0]) / float(g.visPix[2] - g.visPix[0]));
  EXPECT_FLOAT_EQ(r.zoomY, float(g.visRect[3] - g.visRect[1]) / float(g.visPix[3] - g.visPix[1]));

  // Panned off the window: no visible rectangle, nothing drawn (no division by zero).
  g.panX = 5000.0;
  g.FitImage(1920, 1080, 16.0 / 9.0, 960, 540);
  EXPECT_FALSE(CamImageDrawRect(g, 1080, r));
  CamGeom none;
  EXPECT_FALSE(CamImageDrawRect(none, 1080, r));
}

TEST(CamViewImage, TextureKeptOnlyForTheSameRowsAndSettings) {
  // The texture uploaded for a frame's own rows shows a later paint's bitmap
  // only when every input of the pixels is the same; converted rows (no
  // buffer) are uploaded every paint.
  int buffers[2] = {0, 0};
  unsigned char rows[2] = {0, 0};
  CamImageKey base;
  base.buffer = &buffers[0];
  base.rows = &rows[0];
  base.shot = 0;
  base.frame = 12;
  base.width = 1920, base.height = 1080, base.bits = 24;
  base.source = 0, base.viewType = 0;
  base.gamma = 1.0, base.exposure = 0.0, base.channel = 0;
  struct Case {
    const char* what;
    void (*change)(CamImageKey&, int*, unsigned char*);
    bool reusable;
  };
  const Case cases[] = {
      {"unchanged", [](CamImageKey&, int*, unsigned char*) {}, true},
      {"another frame", [](CamImageKey& k, int*, unsigned char*) { k.frame = 13; }, false},
      {"another shot", [](CamImageKey& k, int*, unsigned char*) { k.shot = 1; }, false},
      {"gamma 2.2", [](CamImageKey& k, int*, unsigned char*) { k.gamma = 2.2; }, false},
      {"gamma one ulp up", [](CamImageKey& k, int*, unsigned char*) { k.gamma = std::nextafter(1.0, 2.0); }, false},
      {"exposure +1", [](CamImageKey& k, int*, unsigned char*) { k.exposure = 1.0; }, false},
      {"channel red", [](CamImageKey& k, int*, unsigned char*) { k.channel = 2; }, false},
      {"channel alpha", [](CamImageKey& k, int*, unsigned char*) { k.channel = 5; }, false},
      {"another buffer", [](CamImageKey& k, int* b, unsigned char*) { k.buffer = &b[1]; }, false},
      {"other rows of the buffer", [](CamImageKey& k, int*, unsigned char* r) { k.rows = &r[1]; }, false},
      {"converted rows", [](CamImageKey& k, int*, unsigned char*) { k.buffer = nullptr; }, false},
      {"no rows", [](CamImageKey& k, int*, unsigned char*) { k.rows = nullptr; }, false},
      {"another width", [](CamImageKey& k, int*, unsigned char*) { k.width = 1280; }, false},
      {"another height", [](CamImageKey& k, int*, unsigned char*) { k.height = 720; }, false},
      {"32 bits", [](CamImageKey& k, int*, unsigned char*) { k.bits = 32; }, false},
      {"blip preview", [](CamImageKey& k, int*, unsigned char*) { k.source = 1; }, false},
      {"view type", [](CamImageKey& k, int*, unsigned char*) { k.viewType = 3; }, false},
      {"RGBA rows", [](CamImageKey& k, int*, unsigned char*) { k.rgbaRows = 1; }, false},
  };
  for (const Case& c : cases) {
    CamImageKey want = base;
    c.change(want, buffers, rows);
    EXPECT_EQ(CamImageKeyReusable(base, want), c.reusable) << c.what;
  }
  // Nothing uploaded yet: an empty key shows nothing.
  EXPECT_FALSE(CamImageKeyReusable(CamImageKey(), base));
  // Converted rows are never kept, even against themselves.
  CamImageKey converted = base;
  converted.buffer = nullptr;
  EXPECT_FALSE(CamImageKeyReusable(converted, converted));
}

TEST(CamViewImage, HeldBufferOutlivesItsOtherUses) {
  // The kept texture's buffer cannot be freed (and its address reused) while held.
  ImgBuffer* a = NewGeneric24(4, 2);
  ImgBuffer* b = NewGeneric24(4, 2);
  ASSERT_TRUE(a && b);
  ImgBuffer* slot = nullptr;
  HoldCamImage(slot, a);
  EXPECT_EQ(slot, a);
  EXPECT_EQ(a->RefCount(), 2);
  HoldCamImage(slot, a);  // the same again: still one use of the slot's
  EXPECT_EQ(a->RefCount(), 2);
  HoldCamImage(slot, b);
  EXPECT_EQ(a->RefCount(), 1);
  EXPECT_EQ(b->RefCount(), 2);
  b->Release();  // the cache's use gone: the slot's keeps it
  EXPECT_EQ(slot->RefCount(), 1);
  EXPECT_EQ(slot->Wid(), 4);
  HoldCamImage(slot, nullptr);
  EXPECT_EQ(slot, nullptr);
  a->Release();
}

TEST(CamViewTrackers, ColourRulesAAndB) {
  const CamTrkView v = View();
  CamGLPaint paint;
  struct Case {
    const char* name;
    bool supervised, done, valid, own, selected, cross, flashing, zwt;
    int32_t colour;
    int32_t entry;  // -1: the own colour
  } cases[] = {
      // Rule A: done supervised (box, entry 10) and automatic (diamond, entry 115).
      {"done plain", true, true, true, true, false, false, false, false, CAM_PREF_COLOUR, 10},
      {"done zwt", true, true, true, true, false, false, false, true, CAM_PREF_COLOUR, 114},
      {"done own colour", true, true, true, true, false, false, false, false, 0x123456, -1},
      {"done selected", true, true, true, true, true, false, false, false, 0x123456, 9},
      {"done cross", true, true, true, true, false, true, false, false, CAM_PREF_COLOUR, 288},
      {"done other", true, true, true, false, false, false, false, false, 0x123456, 24},
      {"done flashing", true, true, true, true, true, false, true, false, CAM_PREF_COLOUR, 78},
      {"auto plain", false, true, true, true, false, false, false, false, CAM_PREF_COLOUR, 115},
      // Rule B: not done.
      {"tracking", true, false, true, true, false, false, false, false, CAM_PREF_COLOUR, 10},
      {"tracking zwt", true, false, true, true, false, false, false, true, CAM_PREF_COLOUR, 114},
      {"tracking own", true, false, true, true, false, false, false, false, 0x00ff00, -1},
      {"tracking invalid", true, false, false, true, false, false, false, false, 0x00ff00, 11},
      {"tracking other", true, false, true, false, false, false, false, false, 0x00ff00, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CamTrkState st = Own(c.supervised, c.done);
    st.own = c.own, st.selected = c.selected, st.cross = c.cross, st.flashing = c.flashing, st.zwt = c.zwt;
    st.colour = c.colour;
    if (!c.valid) {
      st.S = 0;
      st.predicted = true;
      st.pred = Point(0, 0);
    }
    CamTrkView vv = v;
    vv.flashPhase = 1;
    CamGLTracker gt;
    BuildCamTrkGL(st, vv, paint, gt);
    const CamGLBatch* b = c.supervised ? First(gt, CAMGL_LINES) : First(gt, CAMGL_LINE_LOOP);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->entry, c.entry);
    if (c.entry < 0) EXPECT_EQ(b->colour, c.colour);
    // Thick lines for own trackers only.
    EXPECT_EQ(b->width, c.own ? 2.0f : 0.0f);
  }
}

TEST(CamViewTrackers, ShapesAtTheRulePixels) {
  const CamTrkView v = View();
  CamGLPaint paint;
  CamGLTracker gt;
  // Done supervised: box 288..352 x 216..264, ticks 4 out, name under (320, 267).
  BuildCamTrkGL(Own(true, true), v, paint, gt);
  const CamGLBatch* b = First(gt, CAMGL_LINES);
  ASSERT_TRUE(b);
  ASSERT_EQ(b->Count(), 16);
  const float box[] = {288, 216, 352, 216};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(b->xy[size_t(i)], box[i]) << i;
  // The top tick (mx, T)-(mx, T - 4).
  EXPECT_EQ(b->xy[16], 320);
  EXPECT_EQ(b->xy[17], 216);
  EXPECT_EQ(b->xy[19], 212);
  EXPECT_EQ(gt.ax, 320);
  EXPECT_EQ(gt.ay, 267);
  // Automatic: a diamond of w 32, v 24 around (480, 120), anchor at its bottom.
  CamTrkState a = Own(false, true);
  a.Q = a.P = Point(0.5, -0.5);
  BuildCamTrkGL(a, v, paint, gt);
  const CamGLBatch* d = First(gt, CAMGL_LINE_LOOP);
  ASSERT_TRUE(d);
  const float want[] = {480, 144, 448, 120, 480, 96, 512, 120};
  ASSERT_EQ(d->xy.size(), 8u);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(d->xy[size_t(i)], want[i]) << i;
  EXPECT_EQ(gt.ay, 144);
  // Dots: done trackers become round smoothed points, not rounded, big when thick.
  CamTrkView dv = v;
  dv.taffyFlags = CAMTAF_ONLY_DOTS;
  CamTrkState p = Own(true, true);
  p.Q = p.P = Point(0.00078125, 0);  // 320.25
  BuildCamTrkGL(p, dv, paint, gt);
  const CamGLBatch* dot = First(gt, CAMGL_POINTS);
  ASSERT_TRUE(dot);
  EXPECT_TRUE(dot->smooth);
  EXPECT_FLOAT_EQ(dot->xy[0], 320.25f);
  EXPECT_EQ(dot->pointSize, 3.0f);
  EXPECT_EQ(First(gt, CAMGL_LINES), nullptr);
  // Edit-offset: the long crosshair only (arms to 16), no dot.
  CamTrkState e = Own(true, false);
  e.offsetOn = e.editOffset = true;
  BuildCamTrkGL(e, v, paint, gt);
  const CamGLBatch* x = First(gt, CAMGL_LINES);
  ASSERT_TRUE(x);
  EXPECT_EQ(x->Count(), 8);
  EXPECT_EQ(x->xy[2], 336);
  EXPECT_EQ(First(gt, CAMGL_POINTS), nullptr);
}

TEST(CamViewTrackers, TrailDotsAboveZoomFour) {
  CamTrkState st = Own(true, true);
  st.trailFwd = {Point(0.1, 0), Point(0.2, 0)};
  st.trailBack = {Point(-0.1, 0)};
  struct Case {
    double zoom;
    int32_t s;
    bool dots;
  } cases[] = {{4.0, 0, false}, {4.01, 0, true}, {8.0, 1, false}, {8.5, 1, true}};
  for (const Case& c : cases) {
    CamTrkView v = View();
    v.viewFlags |= CAMVU_SHOW_TRAILS;
    v.s = c.s;
    CamGLPaint paint;
    paint.zoom = c.zoom;
    CamGLTracker gt;
    BuildCamTrkGL(st, v, paint, gt);
    int32_t strips = 0, dots = 0;
    for (const CamGLBatch& b : gt.batches) {
      if (b.prim == CAMGL_LINE_STRIP) {
        ++strips;
        EXPECT_EQ(b.entry, strips == 1 ? 48 : 49);
        EXPECT_EQ(b.Count(), strips == 1 ? 3 : 2);
      }
      if (b.prim == CAMGL_POINTS && b.entry >= 48 && b.entry <= 49) {
        ++dots;
        EXPECT_EQ(b.pointSize, 5.0f);
        EXPECT_EQ(b.Count(), b.entry == 48 ? 2 : 1);  // every point but the start
      }
    }
    EXPECT_EQ(strips, 2) << c.zoom;
    EXPECT_EQ(dots, c.dots ? 2 : 0) << c.zoom;
  }
}

TEST(CamViewTrackers, RadarRadiusAndLoop) {
  double r = 0;
  // e W/2 equal to E: 8 pixels, 16 on high DPI.
  ASSERT_TRUE(CamRadarRadiusGL(0.5 / 320.0, 0, 640, 0.5, r));
  EXPECT_DOUBLE_EQ(r, 8.0);
  ASSERT_TRUE(CamRadarRadiusGL(0.5 / 320.0, 1, 640, 0.5, r));
  EXPECT_DOUBLE_EQ(r, 16.0);
  for (double E : {0.0, -1.0, kNaN, std::numeric_limits<double>::infinity()})
    EXPECT_FALSE(CamRadarRadiusGL(0.01, 0, 640, E, r)) << E;
  struct Case {
    double r;
    size_t segments;
  } cases[] = {{2.0, 8}, {4.2, 8}, {4.4, 9}, {10.0, 20}, {29.9, 60}, {100.0, 60}};
  for (const Case& c : cases) {
    const std::vector<Point> v = CamRadarLoop(100, 50, c.r);
    ASSERT_EQ(v.size(), c.segments) << c.r;
    const double step = 2 * std::numbers::pi / double(c.segments);
    EXPECT_NEAR(v[0].x, 100 + c.r * std::cos(step / 2), 1e-12);
    EXPECT_NEAR(v[0].y, 50 + c.r * std::sin(step / 2), 1e-12);
    for (const Point& p : v) EXPECT_NEAR(std::hypot(p.x - 100, p.y - 50), c.r, 1e-9);
  }
}

TEST(CamViewTrackers, FlashRing) {
  for (int32_t s : {0, 1}) {
    const std::vector<Point> v = CamFlashRing(10, 20, s);
    ASSERT_EQ(v.size(), 62u);  // 0, 12, ..., 360 degrees: 31 pairs
    const double k = s ? 2 : 1;
    for (size_t i = 0; i < v.size(); ++i)
      EXPECT_NEAR(std::hypot(v[i].x - 10, v[i].y - 20), i % 2 ? 22.5 * k : 17.5 * k, 1e-9);
    EXPECT_NEAR(v[60].x, v[0].x, 1e-9);
  }
}

TEST(CamViewLasso, DashesRunAcrossCorners) {
  // A 10 x 6 corner: dashes of 8 from white; the second dash takes 2 on the
  // first side and 6 on the next.
  const std::vector<CamDash> d = CamLassoDashes({Point(0, 0), Point(10, 0), Point(10, 6)}, 8.0);
  ASSERT_EQ(d.size(), 3u);
  EXPECT_TRUE(d[0].white);
  EXPECT_DOUBLE_EQ(d[0].b.x, 8.0);
  EXPECT_FALSE(d[1].white);
  EXPECT_DOUBLE_EQ(d[1].a.x, 8.0);
  EXPECT_DOUBLE_EQ(d[1].b.x, 10.0);
  EXPECT_FALSE(d[2].white);
  EXPECT_DOUBLE_EQ(d[2].b.y, 6.0);
  EXPECT_TRUE(CamLassoDashes({Point(1, 1)}, 8.0).empty());
}

TEST(CamViewMeshes, TranslucentOrderFarFirstNaNLast) {
  struct Case {
    double a, b;
    int32_t want;
  } cases[] = {{1, 2, 1}, {2, 1, -1}, {3, 3, 0}, {kNaN, 1, 1}, {1, kNaN, -1}, {kNaN, kNaN, 0}};
  for (const Case& c : cases) EXPECT_EQ(CompareMeshDistance({0, c.a}, {1, c.b}), c.want) << c.a << " " << c.b;
  std::vector<CamMeshDistance> list{{0, 5}, {1, kNaN}, {2, 9}, {3, 0.5}, {4, kNaN}, {5, 7}};
  SortMeshesFarFirst(list);
  const int32_t want[] = {2, 5, 0, 3};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(list[size_t(i)].mesh, want[i]);
  EXPECT_TRUE(std::isnan(list[4].distance) && std::isnan(list[5].distance));
}

TEST(CamViewMeshes, CartoonVerticesAgainstNumpyClassicLens) {
  CamGeom g;
  g.FitImage(1920, 1080, 16.0 / 9.0, 1280, 720);
  g.panX += 13.5, g.panY -= 7.25;
  const double fov = 0.9, A = 16.0 / 9.0;
  struct Lens {
    double q;
  } lenses[] = {{0.0}, {0.08}, {-0.1}, {-0.3}};
  const float verts[][3] = {{0.1f, 0.2f, -3.0f}, {-1.2f, 0.4f, -2.0f}, {2.5f, -1.5f, -2.5f}, {0.0f, 0.0f, -1.0f},
                            {1.9f, 1.0f, -1.5f}, {0.5f, 0.5f, 0.0f},  {0.3f, -0.2f, 2.0f}};
  for (const Lens& L : lenses) {
    SCOPED_TRACE(L.q);
    SolverLensParms p;
    p.quadratic = L.q;
    SolverLensEng eng(p, A);
    CamToonCamera cam;
    cam.tanHalf = std::tan(fov / 2);
    cam.aspect = A;
    cam.lens = &eng;
    std::vector<std::string> req{"cam " + Num(fov) + " " + Num(A) + " " + Num(L.q) + " 1920 1080 " +
                                 Num(g.scaleX) + " " + Num(g.scaleY) + " " + Num(g.panX) + " " +
                                 Num(g.panY)};
    for (const auto& v : verts) req.push_back("v " + Num(v[0]) + " " + Num(v[1]) + " " + Num(v[2]));
    const std::vector<std::string> ref = RunRef(req);
    ASSERT_EQ(ref.size(), std::size(verts));
    for (size_t i = 0; i < std::size(verts); ++i) {
      const std::vector<double> w = Numbers(ref[i]);
      ASSERT_EQ(w.size(), 3u);
      float x = 0, y = 0;
      const bool ok = CamToonVertex(cam, g, verts[i][0], verts[i][1], verts[i][2], x, y);
      EXPECT_EQ(ok, w[2] != 0) << i;
      if (ok && w[2] != 0) {
        EXPECT_NEAR(x, w[0], 0.5) << i;
        EXPECT_NEAR(y, w[1], 0.5) << i;
      }
    }
  }
}

TEST(CamViewMeshes, RejectedVertexRemovesOnlyItsSegments) {
  // A square outline with a fifth vertex far out: a strong barrel lens folds
  // there and rejects it; only the two segments to it go.
  SolverLensParms p;
  p.quadratic = -0.3;
  SolverLensEng eng(p, 1.0);
  CamToonCamera cam;
  cam.tanHalf = 1.0;
  cam.aspect = 1.0;
  cam.lens = &eng;
  CamGeom g;
  g.FitImage(400, 400, 1.0, 400, 400);
  CamToonOutline o;
  o.xyz = {-0.2f, -0.2f, -1, 0.2f, -0.2f, -1, 0.2f, 0.2f, -1, -0.2f, 0.2f, -1, 1.2f, 1.2f, -1};
  o.pairs = {0, 1, 1, 2, 2, 3, 3, 0, 2, 4, 4, 0, 1, 9};
  std::vector<float> xy;
  std::vector<uint8_t> bad;
  EXPECT_EQ(MapCamToonOutline(cam, g, o, xy, bad), 1);
  EXPECT_EQ(bad[4], 1);
  const std::vector<uint32_t> drawn = CamToonDrawnPairs(o, bad);
  const std::vector<uint32_t> want{0, 1, 1, 2, 2, 3, 3, 0};  // the pair naming vertex 9 is left out too
  EXPECT_EQ(drawn, want);
  // No lens: every vertex in front is kept, one behind the camera never.
  cam.lens = nullptr;
  o.xyz[14] = 0.5f;
  EXPECT_EQ(MapCamToonOutline(cam, g, o, xy, bad), 1);
  EXPECT_EQ(bad[4], 1);
}

#ifdef ZV_HAVE_OPENCV
// The solved X of the overlay is centred on cv::projectPoints of the solved
// position through the camera at the frame, taken to window pixels, within
// 0.5 pixel.
TEST(CamViewTrackers, SolvedXOnTheProjectedPoint) {
  trktest::SolvedScene S(10);
  SceneDoc& doc = S.scene.doc;
  TrkAxs& axs = S.scene.axs();
  CamTrkView view = View();
  view.geom.panX = 17.25, view.geom.panY = -9.5;
  view.geom.FitImage(1920, 1080, trktest::SolvedScene::kAspect, 700, 500);
  view.obj = S.scene.camera, view.shot = S.scene.shot;
  CamViewState state;
  state.doc = &doc;
  state.camera = S.scene.camera;
  state.panX = view.geom.panX, state.panY = view.geom.panY;
  state.zoomX = view.geom.scaleX, state.zoomY = view.geom.scaleY;
  state.imageWidth = 1920, state.imageHeight = 1080;
  const double k = 1 / std::tan(trktest::SolvedScene::kFov / 2), A = trktest::SolvedScene::kAspect;
  const double cases[][3] = {{20, 1.5, -0.7}, {8, -2.0, 1.1}, {50, 0.0, 0.0}};
  for (int32_t f : {2, 7}) {
    for (const auto& c : cases) {
      const Vector X = S.InFrontAt(f, c[0], c[1], c[2]);
      const int32_t t = S.Track(X, 0, 9);
      Map3DCamView mapper(state);
      int32_t cam = S.scene.camera;
      mapper.Prepare(Transform(), f, cam);
      view.selFlags.assign(static_cast<size_t>(axs.TNTracker()), 0);
      CamTrkState st;
      GatherCamTrkState(doc, view, t, f, mapper, st);
      CamGLTracker gt;
      BuildCamTrkGL(st, view, CamGLPaint(), gt);
      const CamGLBatch* x = nullptr;
      for (const CamGLBatch& b : gt.batches)
        if (b.prim == CAMGL_LINES && (b.entry == 25 || b.entry == -1) && b.Count() == 4) x = &b;
      ASSERT_TRUE(x) << f;
      const double cx = (x->xy[0] + x->xy[2]) / 2, cy = (x->xy[1] + x->xy[3]) / 2;
      const Transform M = Transform::Inverse(S.scene.Pose(S.scene.camera, f));
      cv::Matx33d R;
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) R(i, j) = M.m[j][i];
      cv::Vec3d rvec, tvec(M.m[3][0], M.m[3][1], M.m[3][2]);
      cv::Rodrigues(R, rvec);
      const cv::Matx33d K(-k, 0, 0, 0, k * A, 0, 0, 0, 1);
      std::vector<cv::Point3d> pts{{X.x, X.y, X.z}};
      std::vector<cv::Point2d> uv;
      cv::projectPoints(pts, rvec, tvec, K, cv::noArray(), uv);
      const Point want = CamNdcToWindowF(view.geom, Point(uv[0].x, uv[0].y));
      EXPECT_NEAR(cx, want.x, 0.5 + 1e-9) << f << " " << c[0];
      EXPECT_NEAR(cy, want.y, 0.5 + 1e-9) << f << " " << c[0];
    }
  }
}
#endif

TEST(CamViewTrackers, BatchesMergedByStateKeepTheirVertices) {
  std::vector<CamGLBatch> v(5);
  v[0].prim = CAMGL_LINE_LOOP, v[0].entry = 10;
  v[0].Add(0, 0), v[0].Add(4, 0), v[0].Add(4, 4);
  v[1].prim = CAMGL_LINES, v[1].entry = 9;
  v[1].Add(1, 1), v[1].Add(2, 2);
  v[2].prim = CAMGL_LINE_STRIP, v[2].entry = 10;
  v[2].Add(5, 5), v[2].Add(6, 5), v[2].Add(6, 6);
  v[3].prim = CAMGL_TRIANGLE_STRIP, v[3].entry = 199;
  v[3].Add(0, 0), v[3].Add(1, 0), v[3].Add(0, 1), v[3].Add(1, 1);
  v[4].prim = CAMGL_LINES, v[4].entry = 10, v[4].width = 2.0f;  // another width: its own draw
  v[4].Add(7, 7), v[4].Add(8, 8);
  MergeCamGLBatches(v);
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(v[0].prim, CAMGL_LINES);
  EXPECT_EQ(v[0].entry, 10);
  // The loop's three sides, then the strip's two segments.
  const std::vector<float> want{0, 0, 4, 0, 4, 0, 4, 4, 4, 4, 0, 0, 5, 5, 6, 5, 6, 5, 6, 6};
  EXPECT_EQ(v[0].xy, want);
  EXPECT_EQ(v[1].entry, 9);
  EXPECT_EQ(v[2].prim, CAMGL_TRIANGLES);
  const std::vector<float> tri{0, 0, 1, 0, 0, 1, 0, 1, 1, 0, 1, 1};  // the second turned back
  EXPECT_EQ(v[2].xy, tri);
  EXPECT_EQ(v[3].width, 2.0f);
}

TEST(CamViewTrackers, WideLinesAsQuadsAcrossTheMajorAxis) {
  CamGLBatch b;
  b.prim = CAMGL_LINES;
  b.width = 2.0f;
  b.Add(10, 20), b.Add(30, 20);  // more wide than high: widened up and down
  b.Add(5, 0), b.Add(6, 10);     // more high: widened left and right
  CamWideLinesAsQuads(b, 3.0f);
  EXPECT_EQ(b.prim, CAMGL_QUADS);
  const std::vector<float> want{10, 18.5f, 30, 18.5f, 30, 21.5f, 10, 21.5f, 3.5f, 0, 4.5f, 10, 7.5f, 10, 6.5f, 0};
  EXPECT_EQ(b.xy, want);
  CamGLBatch thin;
  thin.Add(0, 0), thin.Add(1, 1);
  CamWideLinesAsQuads(thin, 1.0f);
  EXPECT_EQ(thin.prim, CAMGL_LINES);
}

TEST(CamViewImage, GreyPreviewRowsBottomUpHighBytes) {
  // 3 x 2 grey image: the bitmap's first row is the image's last, each pixel's
  // high byte in blue, green and red; rows padded to 12 bytes.
  uint16_t px[6] = {0x0102, 0xFF00, 0x8080, 0x1234, 0x00FF, 0xABCD};
  Gray16Image img;
  img.width = 3, img.height = 2, img.stride = 3, img.pixels = px;
  DibBuffer buf;
  CamFrameDib out;
  ASSERT_TRUE(CamGray16ToDib24(img, buf, out));
  EXPECT_EQ(out.header.bitCount, 24);
  EXPECT_EQ(out.header.width, 3);
  EXPECT_EQ(out.header.height, 2);
  const uint8_t want0[] = {0x12, 0x12, 0x12, 0x00, 0x00, 0x00, 0xAB, 0xAB, 0xAB};
  const uint8_t want1[] = {0x01, 0x01, 0x01, 0xFF, 0xFF, 0xFF, 0x80, 0x80, 0x80};
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(out.pixels[i], want0[i]) << i;
    EXPECT_EQ(out.pixels[12 + i], want1[i]) << i;
  }
  Gray16Image none;
  EXPECT_FALSE(CamGray16ToDib24(none, buf, out));
  FreeDibBuffer(buf);
}

TEST(CamViewMeshes, OutlineForTheViewThroughItsCamera) {
  trktest::SolvedScene S(4);
  SceneDoc& doc = S.scene.doc;
  CamGeom g;
  g.FitImage(1920, 1080, trktest::SolvedScene::kAspect, 960, 540);
  std::vector<float> xy;
  std::vector<uint32_t> pairs;
  EXPECT_FALSE(CamToonOutlineForView(doc, S.scene.camera, 0, 1, g, xy, pairs, nullptr));
  // Two vertices ahead, one behind the camera.
  const CamToonOutlineSource source = [](SceneDoc&, const Transform&, int32_t, int32_t, CamToonOutline& o) {
    o.xyz = {0.0f, 0.0f, -5.0f, 1.0f, 0.5f, -4.0f, 0.0f, 0.0f, 3.0f};
    o.pairs = {0, 1, 1, 2};
    return true;
  };
  ASSERT_TRUE(CamToonOutlineForView(doc, S.scene.camera, 0, 1, g, xy, pairs, source));
  EXPECT_EQ(pairs, (std::vector<uint32_t>{0, 1}));
  ASSERT_EQ(xy.size(), 6u);
  // The centre of the view, then the plain projection of (1, 0.5, -4).
  const double t = std::tan(trktest::SolvedScene::kFov / 2), A = trktest::SolvedScene::kAspect;
  const Point c = CamNdcToWindowF(g, Point(0, 0)), p = CamNdcToWindowF(g, Point(0.25 / t, -A * 0.125 / t));
  EXPECT_NEAR(xy[0], c.x, 1e-3);
  EXPECT_NEAR(xy[1], c.y, 1e-3);
  EXPECT_NEAR(xy[2], p.x, 1e-2);
  EXPECT_NEAR(xy[3], p.y, 1e-2);
}

// The view's roto overlay is the roto stack's overlay of the same picture at
// strength alpha * 256 rounded; the copy replaces the shown rows and buf owns
// it. A picture the overlay cannot take is left as it was.
TEST(CamRotoOverlay, TheStacksOverlayReplacesTheShownRows) {
  rototest::CurveScene s(3, 1920, 1080);
  DibHeader h{};
  h.size = 40, h.width = 40, h.height = 8, h.planes = 1, h.bitCount = 24;
  std::vector<uint8_t> src(size_t(120) * 8);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 7);
  for (const double alpha : {0.0, 0.3, 0.5, 1.0}) {
    DibRecord want = RenderRotoOverlay(s.doc, s.camera, 0, static_cast<int32_t>(std::lround(alpha * 256)), h, src.data());
    ASSERT_TRUE(want.bits);
    CamFrameDib out;
    out.header = h;
    out.pixels = src.data();
    DibBuffer buf;
    ASSERT_TRUE(CamRotoOverlayDib(s.doc, s.camera, 0, alpha, buf, out)) << alpha;
    EXPECT_EQ(out.pixels, buf.bits);
    EXPECT_EQ(buf.bytes, src.size());
    EXPECT_EQ(std::memcmp(out.pixels, want.bits, src.size()), 0) << alpha;
    FreeDibBuffer(buf);
    FreeDIBBits(&want);
  }
  CamFrameDib grey;
  grey.header = h;
  grey.header.bitCount = 8;
  grey.pixels = src.data();
  DibBuffer none;
  EXPECT_FALSE(CamRotoOverlayDib(s.doc, s.camera, 0, 0.5, none, grey));
  EXPECT_EQ(grey.pixels, src.data());
  EXPECT_EQ(none.bits, nullptr);
  grey.header.bitCount = 24;
  EXPECT_FALSE(CamRotoOverlayDib(s.doc, -1, 0, 0.5, none, grey)) << "no such object";
}
