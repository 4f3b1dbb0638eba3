// The camera view's geometry: the fit table (image aspect against window
// shape), the conversions against their formulas, the centre kept across a
// resize, the geared drag, the saved state with bad values, the image-source
// rules, the display-bitmap size and pan-to-follow.
#include "viewmodel/camera/camgeom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "support/trkscene.h"
#include "viewmodel/base/thing.h"
#include "viewmodel/base/vucache.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// ---------------------------------------------------------------- fitting

TEST(CamGeomFit, AspectAgainstWindowShape) {
  struct Case {
    const char* what;
    int32_t w, h;
    double aspect, zoom, panX, panY;
    int32_t cw, ch;
    double sx, sy;
    int32_t pix[4], rect[4];
  } cases[] = {
      // a <= cliW / cliH: the height fits; else the width.
      {"2:1 in a wide window", 1000, 500, 2.0, 1, 0, 0, 800, 200, 0.4, 0.4, {0, 0, 1000, 500}, {0, 0, 400, 200}},
      {"2:1 in a tall window", 1000, 500, 2.0, 1, 0, 0, 300, 600, 0.3, 0.3, {0, 0, 1000, 500}, {0, 0, 300, 150}},
      {"1:1 in a wide window", 640, 640, 1.0, 1, 0, 0, 800, 200, 0.3125, 0.3125, {0, 0, 640, 640}, {0, 0, 200, 200}},
      {"1:1 in a tall window", 640, 640, 1.0, 1, 0, 0, 300, 600, 0.46875, 0.46875, {0, 0, 640, 640}, {0, 0, 300, 300}},
      {"1:1 in a square window", 640, 640, 1.0, 1, 0, 0, 320, 320, 0.5, 0.5, {0, 0, 640, 640}, {0, 0, 320, 320}},
      // Pixels twice as wide as tall: the display aspect 4 stretches x.
      {"anamorphic", 1000, 500, 4.0, 1, 0, 0, 800, 400, 0.8, 0.4, {0, 0, 1000, 500}, {0, 0, 800, 200}},
      // Zoomed 2 and panned: whole pixels inside the client only.
      {"zoomed and panned", 1000, 500, 2.0, 2, -100, -50, 800, 200, 0.8, 0.8, {125, 63, 1000, 312},
       {0, 0, 700, 200}},
  };
  for (const Case& c : cases) {
    CamGeom g;
    g.zoom = c.zoom, g.panX = c.panX, g.panY = c.panY;
    const int32_t bottom = g.FitImage(c.w, c.h, c.aspect, c.cw, c.ch);
    EXPECT_DOUBLE_EQ(g.scaleX, c.sx) << c.what;
    EXPECT_DOUBLE_EQ(g.scaleY, c.sy) << c.what;
    for (int32_t i = 0; i < 4; ++i) {
      EXPECT_EQ(g.visPix[i], c.pix[i]) << c.what << " pix " << i;
      EXPECT_EQ(g.visRect[i], c.rect[i]) << c.what << " rect " << i;
    }
    EXPECT_EQ(bottom, c.rect[3]) << c.what;
    // The displayed shape has the display aspect.
    EXPECT_NEAR(c.w * g.scaleX / (c.h * g.scaleY), c.aspect, 1e-12) << c.what;
  }
}

TEST(CamGeomFit, NothingToFitKeepsTheScale) {
  struct Case {
    const char* what;
    int32_t w, h, cw, ch;
    double zoom;
  } cases[] = {
      {"no image width", 0, 1080, 800, 450, 1},  {"no image height", 1920, 0, 800, 450, 1},
      {"no client height", 1920, 1080, 800, 0, 1}, {"no client width", 1920, 1080, 0, 450, 1},
      {"negative sizes", -5, -5, -1, -1, 1},
  };
  for (const Case& c : cases) {
    CamGeom g;
    g.FitImage(1920, 1080, 16.0 / 9.0, 960, 540);
    const double sx = g.scaleX, sy = g.scaleY;
    EXPECT_EQ(g.FitImage(c.w, c.h, 16.0 / 9.0, c.cw, c.ch), 0) << c.what;
    EXPECT_FALSE(g.HasImage()) << c.what;
    EXPECT_EQ(g.scaleX, sx) << c.what;
    EXPECT_EQ(g.scaleY, sy) << c.what;
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(g.visRect[i], 0) << c.what;
    // The centre and pan-to-follow leave the pan alone.
    g.panX = 3, g.panY = 4;
    g.CentreOn(Point(0.25, 0.75));
    g.PanToNorm(Point(0.5, 0.5));
    EXPECT_EQ(g.panX, 3) << c.what;
    EXPECT_EQ(g.panY, 4) << c.what;
    EXPECT_EQ(g.CentreFraction(), Point(0.5, 0.5)) << c.what;
    EXPECT_TRUE(std::isfinite(g.zoom));
  }
}

TEST(CamGeomFit, BadZoomPanAndAspectAreMended) {
  for (double bad : {kNaN, kInf, -kInf, 0.0, -2.0}) {
    CamGeom g;
    g.zoom = bad;
    g.panX = std::isfinite(bad) ? 0.0 : bad;
    g.FitImage(1000, 500, bad, 800, 200);
    EXPECT_EQ(g.zoom, 1.0) << bad;
    EXPECT_EQ(g.panX, 0.0) << bad;
    // An unusable aspect is the image's own.
    EXPECT_DOUBLE_EQ(g.scaleX, 0.4) << bad;
    EXPECT_DOUBLE_EQ(g.scaleY, 0.4) << bad;
  }
}

// ---------------------------------------------------------------- conversions

TEST(CamGeomConvert, FormulasAndRoundTrips) {
  CamGeom g;
  g.zoom = 1.7, g.panX = -33.25, g.panY = 12.5;
  g.FitImage(1920, 1080, 16.0 / 9.0, 1013, 611);
  struct Case {
    double cx, cy;
  } cases[] = {{0, 0}, {506.5, 305.5}, {1012, 610}, {-50, 700}, {13.75, 99.125}};
  for (const Case& c : cases) {
    const Point px = g.ClientToPixel(Point(c.cx, c.cy));
    EXPECT_DOUBLE_EQ(px.x, (c.cx - g.panX) / g.scaleX - 0.5);
    EXPECT_DOUBLE_EQ(px.y, (c.cy - g.panY) / g.scaleY - 0.5);
    const Point n = g.PixelToNorm(px);
    EXPECT_DOUBLE_EQ(n.x, (px.x + 0.5) * 2 / 1920 - 1);
    EXPECT_DOUBLE_EQ(n.y, (px.y + 0.5) * 2 / 1080 - 1);
    const Point back = g.NormToClient(n);
    EXPECT_NEAR(back.x, c.cx, 1e-9);
    EXPECT_NEAR(back.y, c.cy, 1e-9);
    const Point cn = g.ClientToClientNorm(Point(c.cx, c.cy));
    EXPECT_DOUBLE_EQ(cn.x, (c.cx + 0.5) * 2 / 1013 - 1);
    EXPECT_DOUBLE_EQ(cn.y, (c.cy + 0.5) * 2 / 611 - 1);
  }
  // The image's corners: normalised -1 and 1 are the outer pixel edges.
  EXPECT_NEAR(g.NormToClient(Point(-1, -1)).x, g.panX, 1e-9);
  EXPECT_NEAR(g.NormToClient(Point(1, 1)).y, g.panY + 1080 * g.scaleY, 1e-9);
  EXPECT_EQ(g.PixelToNorm(Point(-0.5, -0.5)), Point(-1, -1));
  EXPECT_EQ(g.PixelToNorm(Point(1919.5, 1079.5)), Point(1, 1));
}

TEST(CamGeomConvert, ResizeKeepsTheCentreImagePoint) {
  struct Size {
    int32_t w, h;
  } sizes[] = {{800, 450}, {1024, 300}, {301, 977}, {1, 1}, {2560, 1440}};
  CamGeom g;
  g.zoom = 2.5, g.panX = -410.75, g.panY = -95.5;
  g.FitImage(1920, 1080, 16.0 / 9.0, 640, 360);
  const Point f = g.CentreFraction();
  const Point px = g.ClientToPixel(Point(320, 180));
  EXPECT_NEAR(f.x, px.x / 1920, 1e-12);
  EXPECT_NEAR(f.y, px.y / 1080, 1e-12);
  for (const Size& s : sizes) {
    g.FitImage(1920, 1080, 16.0 / 9.0, s.w, s.h);
    g.CentreOn(f);
    const Point now = g.ClientToPixel(Point(s.w * 0.5, s.h * 0.5));
    EXPECT_NEAR(now.x, px.x, 1e-9) << s.w << "x" << s.h;
    EXPECT_NEAR(now.y, px.y, 1e-9) << s.w << "x" << s.h;
  }
}

// A fitted view moved to a pane of another shape (another room or layout)
// keeps the whole frame in view at the reset placement; a view zoomed in keeps
// its centre; a stored fit pushed outside the pane (as a saved scene may hold)
// comes back. Frame edges from the formulas: the frame spans pan .. pan +
// 1920 * scaleX across and pan .. pan + 1080 * scaleY down.
TEST(CamGeomConvert, FittedViewKeepsTheWholeFrameAcrossPanes) {
  struct Case {
    double zoom, panX, panY;  // as stored
    int32_t fromW, fromH;     // the pane the centre was kept in (0: none, the stored pan as is)
    int32_t w, h;             // the pane shown now
    bool reset;               // back to the reset placement
  };
  const Case cases[] = {
      {1.0, 0, 0, 800, 600, 1000, 500, true},     // letterboxed pane -> a wider one: the centre sat below the frame's
      {1.0, 0, 0, 1000, 500, 800, 600, true},     // wider -> letterboxed: the kept centre pushed it off the left
      {1.0, 0, 0, 1000, 500, 1200, 600, false},   // same shape, larger: still wholly inside
      {1.0, 0, -17, 0, 0, 900, 506, true},        // a stored fit with its top above the pane
      {1.0, 0, 0, 0, 0, 900, 506, false},         // fitted and stored so: kept
      {0.5, 100, 60, 0, 0, 900, 506, false},      // zoomed out, wholly inside: kept
      {0.5, -300, 60, 0, 0, 900, 506, true},      // zoomed out, half off the left edge
      {2.0, -300, -100, 800, 600, 1000, 500, false},  // zoomed in: the centre stays
  };
  for (const Case& c : cases) {
    CamGeom g;
    g.zoom = c.zoom, g.panX = c.panX, g.panY = c.panY;
    if (c.fromW > 0) {
      g.FitImage(1920, 1080, 16.0 / 9.0, c.fromW, c.fromH);
      const Point f = g.CentreFraction();
      g.FitImage(1920, 1080, 16.0 / 9.0, c.w, c.h);
      g.CentreOn(f);
    }
    g.FitImage(1920, 1080, 16.0 / 9.0, c.w, c.h);
    const double beforeX = g.panX, beforeY = g.panY;
    EXPECT_EQ(g.KeepWholeImage(), c.reset) << c.w << "x" << c.h << " pan " << c.panX << "," << c.panY;
    g.FitImage(1920, 1080, 16.0 / 9.0, c.w, c.h);
    if (c.reset) {
      EXPECT_EQ(g.panX, 0.0);
      EXPECT_EQ(g.panY, 0.0);
    } else {
      EXPECT_EQ(g.panX, beforeX);
      EXPECT_EQ(g.panY, beforeY);
    }
    if (c.zoom <= 1.0) {  // the whole frame in the pane
      EXPECT_GE(g.panX, -0.5);
      EXPECT_GE(g.panY, -0.5);
      EXPECT_LE(g.panX + 1920 * g.scaleX, c.w + 0.5);
      EXPECT_LE(g.panY + 1080 * g.scaleY, c.h + 0.5);
    }
  }
}

TEST(CamGeomConvert, PanToNormCentresThePoint) {
  CamGeom g;
  g.FitImage(1920, 1080, 16.0 / 9.0, 801, 451);
  for (const Point n : {Point(0, 0), Point(0.5, -0.25), Point(-1, 1)}) {
    g.PanToNorm(n);
    g.FitImage(1920, 1080, 16.0 / 9.0, 801, 451);
    const Point c = g.NormToClient(n);
    EXPECT_NEAR(c.x, 400, 1e-9);  // halves by integer division
    EXPECT_NEAR(c.y, 225, 1e-9);
  }
  const double px = g.panX;
  g.PanToNorm(Point(kNaN, 0));
  EXPECT_EQ(g.panX, px);
}

// ---------------------------------------------------------------- drag

TEST(CamGeomDrag, GearsChangeWithoutAJump) {
  CamGeom g;
  g.FitImage(1000, 500, 2.0, 800, 200);  // 400 x 200 client pixels across the image
  const Point start = g.DragStart(100, 50, 0);
  EXPECT_EQ(g.dragGain, CAMDRAG_GAIN);
  EXPECT_EQ(start, g.PixelToNorm(g.ClientToPixel(Point(100, 50))));
  int32_t lx = 100, ly = 50;
  struct Step {
    int32_t x, y, keys;
    double du, dv;  // expected change from the drag's start
  } steps[] = {
      {140, 50, 0, 2.0 * 40 / 400 * 0.25, 0},                         // plain gear
      {140, 50, CAMDRAG_CONTROL, 2.0 * 40 / 400 * 0.25, 0},           // Ctrl pressed: same point
      {180, 70, CAMDRAG_CONTROL, 0.05 + 2.0 * 40 / 400 * CAMDRAG_FINE, 2.0 * 20 / 200 * CAMDRAG_FINE},
      {180, 70, CAMDRAG_SHIFT, 0.05 + 0.2 * CAMDRAG_FINE, 0.2 * CAMDRAG_FINE},  // Shift: same point
      {190, 70, CAMDRAG_SHIFT, 0.05 + 0.2 * CAMDRAG_FINE + 2.0 * 10 / 400 * 2.0, 0.2 * CAMDRAG_FINE},
  };
  for (const Step& s : steps) {
    const Point p = g.DragPoint(s.x, s.y, s.keys, false, 0, lx, ly);
    EXPECT_NEAR(p.x - start.x, s.du, 1e-12) << s.x << " " << s.keys;
    EXPECT_NEAR(p.y - start.y, s.dv, 1e-12) << s.x << " " << s.keys;
  }
  EXPECT_EQ(CAMDRAG_FINE, 0.019999999552965164);
  EXPECT_EQ(g.dragGain, CAMDRAG_COARSE);
  EXPECT_EQ(lx, 180);  // the last gear change
}

TEST(CamGeomDrag, PanToFollowReversesTheGear) {
  CamGeom g;
  g.FitImage(1000, 500, 2.0, 800, 200);
  const Point start = g.DragStart(100, 50, 1);
  EXPECT_EQ(g.dragGain, -CAMDRAG_GAIN);
  int32_t lx = 100, ly = 50;
  // Mirrored: the gain stays negative; the point moves against the mouse.
  Point p = g.DragPoint(140, 50, 0, true, 1, lx, ly);
  EXPECT_NEAR(p.x - start.x, -0.05, 1e-12);
  // Not mirrored: the wanted gain is +0.25, a gear change at the point reached.
  p = g.DragPoint(140, 50, 0, false, 1, lx, ly);
  EXPECT_NEAR(p.x - start.x, -0.05, 1e-12);
  p = g.DragPoint(180, 50, 0, false, 1, lx, ly);
  EXPECT_NEAR(p.x - start.x, 0.0, 1e-12);
}

// ---------------------------------------------------------------- saved state

TEST(CamViewSavedState, RoundTrip) {
  CamViewSaved s;
  s.ruid = 0x123456789ABCull;
  s.zoom = 3.25;
  s.centre = Point(0.125, 0.875);
  s.gamma = 2.2, s.exposure = -1.5, s.channel = 3, s.rotoView = 1, s.rotoAlpha = 0.25;
  s.barSettings = "bar 1 top;bar 2 hidden";
  VucEntry e;
  SaveCamViewState(e, s, true);
  std::string text;
  e.Format(text, false);
  VucEntry back;
  ASSERT_TRUE(back.Parse(text.c_str(), 0));
  CamViewSaved r;
  ASSERT_TRUE(LoadCamViewState(back, r));
  EXPECT_EQ(r.ruid, s.ruid);
  EXPECT_EQ(r.zoom, s.zoom);
  EXPECT_EQ(r.centre, s.centre);
  EXPECT_EQ(r.gamma, s.gamma);
  EXPECT_EQ(r.exposure, s.exposure);
  EXPECT_EQ(r.channel, s.channel);
  EXPECT_EQ(r.rotoView, s.rotoView);
  EXPECT_EQ(r.rotoAlpha, s.rotoAlpha);
  EXPECT_EQ(r.barSettings, s.barSettings);
  // Without an image the centre and the toolbar layout are not stored.
  VucEntry bare;
  SaveCamViewState(bare, s, false);
  EXPECT_EQ(bare.TextOf("sicenter", "p"), nullptr);
  EXPECT_EQ(bare.TextOf("movableSettings", "s"), nullptr);
}

TEST(CamViewSavedState, BadValuesReadAsDefaults) {
  struct Case {
    const char* stored;
    double zoom;
    Point centre;
    double gamma, exposure, alpha;
  } cases[] = {
      {"l vu_ruid 7 d zoom nan p sicenter nan,0.5", 1, {0.5, 0.5}, 1, 0, 0.5},
      {"l vu_ruid 7 d zoom inf p sicenter 0.25,inf", 1, {0.5, 0.5}, 1, 0, 0.5},
      {"l vu_ruid 7 d zoom -2 p sicenter 0.25", 1, {0.5, 0.5}, 1, 0, 0.5},
      {"l vu_ruid 7 d zoom 0 p sicenter x,y", 1, {0.5, 0.5}, 1, 0, 0.5},
      {"l vu_ruid 7 d zoom 1e999 d camvu_gamma nan d camvu_expose inf d camvu_roto_alpha 7", 1, {0.5, 0.5}, 1, 0,
       0.5},
      {"l vu_ruid 7 d zoom 4 p sicenter 0.75,-0.25 d camvu_gamma -1 d camvu_roto_alpha 0.75", 4, {0.75, -0.25}, 1,
       0, 0.75},
  };
  for (const Case& c : cases) {
    VucEntry e;
    ASSERT_TRUE(e.Parse((std::string("40231 4 1 ") + c.stored).c_str(), 0)) << c.stored;
    CamViewSaved s;
    ASSERT_TRUE(LoadCamViewState(e, s)) << c.stored;
    EXPECT_EQ(s.zoom, c.zoom) << c.stored;
    EXPECT_EQ(s.centre, c.centre) << c.stored;
    EXPECT_EQ(s.gamma, c.gamma) << c.stored;
    EXPECT_EQ(s.exposure, c.exposure) << c.stored;
    EXPECT_EQ(s.rotoAlpha, c.alpha) << c.stored;
  }
  // No identity, or identity 0: nothing is read.
  for (const char* stored : {"40231 4 1 d zoom 3", "40231 4 1 l vu_ruid 0 d zoom 3"}) {
    VucEntry e;
    ASSERT_TRUE(e.Parse(stored, 0));
    CamViewSaved s;
    EXPECT_FALSE(LoadCamViewState(e, s)) << stored;
    EXPECT_EQ(s.zoom, 1.0);
  }
}

TEST(CamViewSavedState, AGoneObjectKeepsTheInitialOne) {
  TrkScene scene(10);
  const int32_t o = scene.AddMoving();
  CamViewSaved s;
  s.ruid = static_cast<uint64_t>(GetObjRuid(scene.doc, o));
  s.zoom = 3.0;
  VucEntry e;
  SaveCamViewState(e, s, true);
  CamViewSaved r;
  EXPECT_EQ(RestoredCamViewObject(scene.doc, e, r), o);
  EXPECT_EQ(r.zoom, 3.0);
  scene.Fill([&] { scene.doc.DeleteItems(1, A_OBJECT, o); });
  CamViewSaved kept;
  EXPECT_EQ(RestoredCamViewObject(scene.doc, e, kept), -1);
  EXPECT_EQ(kept.zoom, 1.0);  // nothing else is taken over
  EXPECT_EQ(kept.ruid, 0u);
  VucEntry none;
  EXPECT_EQ(RestoredCamViewObject(scene.doc, none, kept), -1);
}

// ---------------------------------------------------------------- image source

TEST(CamImageSource, FirstMatchingRule) {
  struct Case {
    const char* what;
    CamSourceInputs in;
    CamImageSource want;
    int32_t type;
  } cases[] = {
      {"normal", {}, CAMSRC_NORMAL, 0},
      {"matte over everything", {CAMVU_TYPE_EDGES, false, false, true, true, true, 5}, CAMSRC_GREEN_MATTE, 5},
      {"matte needs keying", {0, false, false, false, true, false, 0}, CAMSRC_NORMAL, 0},
      {"roto alpha", {CAMVU_TYPE_BIG, false, false, false, false, true, 5}, CAMSRC_ROTO_ALPHA, 2},
      {"alpha channel", {CAMVU_TYPE_BIG, false, false, false, false, false, 5}, CAMSRC_ALPHA, 2},
      {"alpha type", {CAMVU_TYPE_ALPHA, false, false, false, false, true, 1}, CAMSRC_ALPHA, 3},
      {"screen type", {CAMVU_TYPE_SCREEN}, CAMSRC_GREEN_SCREEN, 4},
      {"dialog promotes normal", {0, true, false, true, false, false, 0}, CAMSRC_GREEN_SCREEN, 4},
      {"not under the eyedropper", {0, true, true, true, false, false, 0}, CAMSRC_NORMAL, 0},
      {"nor without keying", {0, true, false, false, false, false, 0}, CAMSRC_NORMAL, 0},
      {"only the normal type", {CAMVU_TYPE_SMALL, true, false, true, false, false, 0}, CAMSRC_BLUR, 1},
      {"edges", {CAMVU_TYPE_EDGES}, CAMSRC_FEATURES, 5},
      {"corners", {CAMVU_TYPE_CORNERS}, CAMSRC_FEATURES, 6},
      {"big", {CAMVU_TYPE_BIG}, CAMSRC_BLUR, 2},
  };
  for (const Case& c : cases) {
    const CamSourceChoice got = ChooseCamImageSource(c.in);
    EXPECT_EQ(got.source, c.want) << c.what;
    EXPECT_EQ(got.viewType, c.type) << c.what;
  }
}

TEST(CamImageSource, NormalPath) {
  struct Case {
    int32_t depth;
    double gamma, exposure;
    uint32_t channel;
    CamNormalPath want;
  } cases[] = {
      {0, 1, 0, 0, CAMNORM_DIB24},          {1, 1, 0, 0, CAMNORM_DIB24},  // high depth, unadjusted: plain bitmap
      {3, 1, 0, 0, CAMNORM_DIB24},          {0, 2.2, 0, 0, CAMNORM_DIB24_ADJUST},
      {0, 1, 0.5, 0, CAMNORM_DIB24_ADJUST}, {1, 2.2, 0, 0, CAMNORM_DIRECT_16},
      {2, 1, -1, 0, CAMNORM_DIRECT_FLOAT},  {3, 0.5, 0, 0, CAMNORM_DIRECT_FLOAT},
      {1, 2.2, 0, 2, CAMNORM_DIB24_CHANNEL}, {0, 1, 0, 1, CAMNORM_DIB24_CHANNEL},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ChooseCamNormalPath(c.depth, c.gamma, c.exposure, c.channel), c.want)
        << c.depth << " " << c.gamma << " " << c.exposure << " " << c.channel;
}

TEST(CamImageSource, DisplayBitmapSizeIsChecked) {
  struct Case {
    int32_t w, h, bits;
    bool ok;
    int64_t row;
    uint64_t bytes;
  } cases[] = {
      {1920, 1080, 24, true, 5760, 5760ull * 1080},
      {1921, 3, 24, true, 5764, 5764ull * 3},  // padded to 4 bytes
      {1, 1, 24, true, 4, 4},
      {1921, 3, 32, true, 7684, 7684ull * 3},
      {0, 1080, 24, false, 0, 0},
      {1920, -1, 24, false, 0, 0},
      {INT32_MAX, INT32_MAX, 32, false, 0, 0},  // 2^64 bytes: never fits
  };
  for (const Case& c : cases) {
    int64_t row = -1;
    size_t bytes = 1;
    EXPECT_EQ(DispBitsSize(c.w, c.h, c.bits, row, bytes), c.ok) << c.w << "x" << c.h;
    EXPECT_EQ(row, c.row) << c.w << "x" << c.h;
    EXPECT_EQ(bytes, c.bytes) << c.w << "x" << c.h;
  }
  // Huge but representable on a 64-bit machine.
  int64_t row = 0;
  size_t bytes = 0;
  ASSERT_TRUE(DispBitsSize(1 << 20, 1 << 20, 24, row, bytes));
  EXPECT_EQ(bytes, size_t{3} << 40);
}

// ---------------------------------------------------------------- pan-to-follow

class PanFollowTest : public ::testing::Test {
 protected:
  PanFollowTest() {
    scene.SetPose(scene.camera, 10, Vector(0, 0, 0), Vector(0, 0, 0));  // looking along +Y
    scene.SetFov(scene.camera, 10, 1.0);
    int32_t c = scene.camera;
    mapper.Prepare(Transform(), 10, c);
  }
  static CamViewState ViewOf(TrkScene& s) {
    CamViewState v;
    v.doc = &s.doc;
    v.camera = s.camera;
    v.imageWidth = 1920, v.imageHeight = 1080;
    return v;
  }
  int32_t Tracker(std::initializer_list<std::pair<int32_t, Point>> frames, bool backward = false) {
    const int32_t t = scene.AddTracker();
    if (backward) Set(t, TRACKER_BWD, 1);
    scene.Fill([&] {
      scene.axs().SetTrkEnabled(t, backward ? 39 : 0, true);
      for (const auto& [n, p] : frames) scene.axs().SetTrkFrame(t, n, 0x7, p, 0.0, false);
      scene.axs().SetTrkSelected(t, true);
    });
    return t;
  }
  void Set(int32_t t, int32_t attr, int32_t v) {
    scene.Fill([&] { scene.doc.SetInt(v, A_TRACKER, t, attr); });
  }
  bool Follow(int32_t mode, Point& out, const Vector* item = nullptr) {
    return PanToFollowPoint(scene.doc, scene.camera, 10, mode, mapper, item, out);
  }

  TrkScene scene{40};
  CamViewState view = ViewOf(scene);
  Map3DCamView mapper{view};
};

TEST_F(PanFollowTest, TwoDimensionalRule) {
  Point p;
  EXPECT_FALSE(Follow(1, p));  // nothing selected: nothing followed
  const Vector item(0, 0, 0);
  EXPECT_FALSE(Follow(1, p, &item));  // the current item only in 3-D mode
  Tracker({{10, Point(0.2, -0.4)}});
  Tracker({{10, Point(-0.6, 0.2)}});
  ASSERT_TRUE(Follow(1, p));
  EXPECT_NEAR(p.x, -0.2, 1e-7);  // positions are stored in single precision
  EXPECT_NEAR(p.y, -0.1, 1e-7);
  EXPECT_FALSE(Follow(0, p));  // off
}

TEST_F(PanFollowTest, LostTrackersUseTheirNearestValidFrame) {
  Point p;
  // Forward, lost two frames ago (valid through frame 8): frame 8's position.
  Tracker({{6, Point(0.1, 0.1)}, {8, Point(0.3, 0.2)}, {12, Point(0.9, 0.9)}});
  ASSERT_TRUE(Follow(1, p));
  EXPECT_NEAR(p.x, 0.3, 1e-7);
  EXPECT_NEAR(p.y, 0.2, 1e-7);
  // Backward: the next valid frame after the current one joins the mean.
  Tracker({{8, Point(0.7, 0.7)}, {13, Point(-0.3, 0.4)}}, true);
  ASSERT_TRUE(Follow(1, p));
  EXPECT_NEAR(p.x, 0.0, 1e-7);
  EXPECT_NEAR(p.y, 0.3, 1e-7);
}

TEST_F(PanFollowTest, FinishedTrackersWithoutAPositionNeedASolve) {
  Point p;
  const int32_t t = Tracker({{8, Point(0.3, 0.2)}});
  Set(t, TRACKER_DONE, 1);
  EXPECT_FALSE(Follow(1, p));  // finished, no position here, not solved
  const Vector world(0.5, 10, -0.25);  // 10 in front of the camera
  scene.Fill([&] { scene.axs().SetTrkSolved(t, world, 1); });
  Set(t, TRACKER_ISSOLVED, 1);
  Point want;
  ASSERT_TRUE(mapper.ProjectNdc(world, want));
  ASSERT_TRUE(Follow(1, p));
  EXPECT_NEAR(p.x, want.x, 1e-12);
  EXPECT_NEAR(p.y, want.y, 1e-12);
}

TEST_F(PanFollowTest, ThreeDimensionalRule) {
  Point p;
  // A solved tracker follows its solved point, not its tracked one.
  const int32_t t = Tracker({{10, Point(0.9, 0.9)}});
  const Vector world(-1, 10, 2);
  scene.Fill([&] { scene.axs().SetTrkSolved(t, world, 1); });
  Set(t, TRACKER_ISSOLVED, 1);
  Point want;
  ASSERT_TRUE(mapper.ProjectNdc(world, want));
  ASSERT_TRUE(Follow(2, p));
  EXPECT_NEAR(p.x, want.x, 1e-12);
  EXPECT_NEAR(p.y, want.y, 1e-12);
  // Behind the camera it does not count; with nothing else nothing is followed.
  scene.Fill([&] { scene.axs().SetTrkSolved(t, Vector(0, -20, 0), 1); });
  EXPECT_FALSE(Follow(2, p));
  // In 2-D mode the same tracker follows its tracked position.
  ASSERT_TRUE(Follow(1, p));
  EXPECT_NEAR(p.x, 0.9, 1e-7);
}

TEST_F(PanFollowTest, CurrentItemInThreeDimensionalModeOnly) {
  Point p;
  const Vector item(0.5, 10, 0.5), behind(0, -30, 0);
  Point want;
  ASSERT_TRUE(mapper.ProjectNdc(item, want));
  ASSERT_TRUE(Follow(2, p, &item));
  EXPECT_NEAR(p.x, want.x, 1e-12);
  EXPECT_FALSE(Follow(2, p, &behind));
  EXPECT_FALSE(Follow(2, p));
}

TEST_F(PanFollowTest, TheCurrentMovingObjectIsFollowed) {
  Vector at;
  EXPECT_FALSE(CurrentItemFollowPoint(scene.doc, 10, at));  // no current item
  const int32_t o = scene.AddMoving();
  scene.SetPose(o, 10, Vector(0.5, 10, 0.75), Vector(0, 0, 0));
  scene.Fill([&] {
    std::unique_ptr<Thing> t(MakeThing(scene.doc, TK_MOVOBJ, o));
    ASSERT_TRUE(t);
    SetCurrentThing(scene.doc, t.get());
  });
  ASSERT_TRUE(CurrentItemFollowPoint(scene.doc, 10, at));
  Transform w;
  std::unique_ptr<Thing>(MakeThing(scene.doc, TK_MOVOBJ, o))->GetWorldTransform(10, w);
  EXPECT_EQ(at, w.Origin());
  Point p, want;
  ASSERT_TRUE(mapper.ProjectNdc(at, want));
  ASSERT_TRUE(Follow(2, p, &at));
  EXPECT_NEAR(p.x, want.x, 1e-12);
  EXPECT_NEAR(p.y, want.y, 1e-12);
  // A tracker as the current item is not followed this way.
  const int32_t t = Tracker({{10, Point(0.1, 0.1)}});
  (void)t;
  EXPECT_FALSE(CurrentItemFollowPoint(scene.doc, 10, at));
}

}  // namespace
