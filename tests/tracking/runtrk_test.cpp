// Tracking a tracker at a frame, on generated sequences with known motion.
#include "tracking/runtrk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "imageio/rdrpool.h"
#include "imaging/imgbuf.h"
#include "prefs/prefids.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "shots/shotcache.h"
#include "support/seqgen.h"
#include "support/tempdir.h"
#include "support/trkscene.h"
#include "tracking/matchkern.h"

#ifdef ZV_HAVE_CVTRACK
#include "support/cvtrack.h"
#endif

namespace {

// The generator's frames reach a shot cache unchanged, and its motion maps
// a point and back.
TEST(SeqGen, FramesThroughShotCache) {
  SeqParams s;
  s.width = 48, s.height = 32, s.frames = 3, s.dtx = 0.4, s.rotDeg = 1.0, s.scaleRate = 0.01, s.noise = 0.01;
  SeqGen gen(s);
  TempDir dir;
  auto table = OpenSeqShot(gen, dir.Path());
  ASSERT_TRUE(table);
  for (int f = 0; f < 3; ++f) {
    ImgBuffer* img = FetchShotFrameAt(*table, 0, f);
    ASSERT_TRUE(img);
    ASSERT_EQ(img->Wid(), 48);
    ASSERT_EQ(img->Hei(), 32);
    const std::vector<uint16_t> want = gen.Render16(f);
    std::vector<uint16_t> row(48 * 4);
    int bad = 0;
    for (int y = 0; y < 32; ++y) {
      img->GetRow16(0, y, 48, row.data());
      for (int x = 0; x < 48; ++x)
        for (int c = 0; c < 3; ++c) bad += row[4 * x + c] != want[(y * 48 + x) * 3 + c];
    }
    EXPECT_EQ(bad, 0) << f;
    img->Release();
    double x, y, x0, y0;
    gen.Map(f, 10.25, 7.5, x, y);
    gen.Unmap(f, x, y, x0, y0);
    EXPECT_NEAR(x0, 10.25, 1e-12);
    EXPECT_NEAR(y0, 7.5, 1e-12);
  }
  table.reset();
  FlushReaderPool();
}

// A tracker scene whose camera shot shows a generated sequence.
class SeqTrk : public ::testing::Test {
 protected:
  void Open(const SeqParams& s) {
    gen = std::make_unique<SeqGen>(s);
    scene = std::make_unique<TrkScene>(s.frames);
    const std::string first = gen->WriteTiffs(scene->dir.Path());
    ASSERT_FALSE(first.empty());
    UseFiles(first, s.frames);
  }
  // A shot of grey 16-bit frames of w x h pixels; the generator only lends
  // its size to the coordinate helpers.
  void OpenGrey(int32_t w, int32_t h, const std::vector<std::vector<uint16_t>>& frames) {
    SeqParams s;
    s.width = w, s.height = h, s.frames = static_cast<int32_t>(frames.size());
    gen = std::make_unique<SeqGen>(s);
    scene = std::make_unique<TrkScene>(s.frames);
    std::string first;
    for (size_t f = 0; f < frames.size(); ++f) {
      std::vector<uint16_t> rgb(frames[f].size() * 3);
      for (size_t p = 0; p < frames[f].size(); ++p) rgb[3 * p] = rgb[3 * p + 1] = rgb[3 * p + 2] = frames[f][p];
      char name[32];
      std::snprintf(name, sizeof name, "/grey%04d.tif", static_cast<int>(f));
      ASSERT_TRUE(SeqGen::WriteTiff16(scene->dir.Path() + name, w, h, rgb.data()));
      if (f == 0) first = scene->dir.Path() + name;
    }
    UseFiles(first, s.frames);
  }
  void UseFiles(const std::string& first, int32_t frames) {
    ASSERT_EQ(scene->shot, 0);
    // Frames come from the files alone, without the scene's shot settings.
    FetcherSettings fs;
    fs.workerCount = 2, fs.framesInFlight = 2, fs.readOneFrame = 0;
    scene->doc.shot_caches = std::make_unique<ShotCacheTable>(fs);
    DocShotCacheTable(scene->doc).ReloadAllShots(std::vector<ShotFiles>{SeqGen::Files(first, frames)});
  }
  void TearDown() override {
    TrackingModes().searchFromSolved = 0;
    SetTrkTrackHooks(nullptr);
    scene.reset();
    FlushReaderPool();  // pooled readers of the generated files
  }
  SceneDoc& doc() { return scene->doc; }
  TrkAxs& axs() { return scene->axs(); }
  void SetShot(int32_t attr, int32_t v) { scene->Fill([&] { doc().SetInt(v, A_SHOT, scene->shot, attr); }); }
  void SetTrk(int32_t t, int32_t attr, int32_t v) { scene->Fill([&] { doc().SetInt(v, A_TRACKER, t, attr); }); }

  double U(double x) const { return (x + 0.5) * 2 / gen->Setup().width - 1; }
  double V(double y) const { return (y + 0.5) * 2 / gen->Setup().height - 1; }
  double X(double u) const { return (1 + u) / 2 * gen->Setup().width - 0.5; }
  double Y(double v) const { return (1 + v) / 2 * gen->Setup().height - 0.5; }

  // A tracker of a type keyed at frame f on pixel (x, y) with half-sizes in
  // pixels.
  int32_t AddKeyed(int32_t type, int32_t f, double x, double y, double halfPix = 7, double searchPix = 10) {
    const int32_t t = scene->AddTracker();
    const int W = gen->Setup().width, H = gen->Setup().height;
    scene->Fill([&] {
      axs().SetTrkType(t, type);
      axs().SetTrkEnabled(t, 0, true);
      axs().SetTrkSizeUV(t, f, Point(2 * halfPix / W, 2 * halfPix / H));
      axs().SetTrkSearch(t, f, Point(2 * searchPix / W, 2 * searchPix / H));
      axs().SetTrkKey(t, f, Point(U(x), V(y)), true);
    });
    return t;
  }
  uint32_t Track(int32_t t, int32_t n, int32_t* keys = nullptr) {
    uint32_t r = 0;
    scene->Fill([&] { r = TrackTrkFrame(axs(), t, n, keys, nullptr, 0); });
    return r;
  }
  // Pixel error of the stored record at n against the generator's motion of
  // the frame-0 point (x0, y0).
  double Err(int32_t t, int32_t n, double x0, double y0) {
    double x, y;
    gen->Map(n, x0, y0, x, y);
    const TrackerHist h = axs().GetTrkHist(t, n);
    return std::hypot(X(h.u) - x, Y(h.v) - y);
  }

  std::unique_ptr<SeqGen> gen;
  std::unique_ptr<TrkScene> scene;
};

SeqParams Small(int frames, double dtx = 0.0, double dty = 0.0) {
  SeqParams s;
  s.width = 96, s.height = 64, s.frames = frames, s.dtx = dtx, s.dty = dty, s.seed = 3;
  return s;
}

// Pattern trackers follow a fractional translation at every factor and filter.
TEST_F(SeqTrk, PatternTrackerFollowsTranslation) {
  Open(Small(8, 0.37, -0.21));
  struct Case {
    int k, filter, li;
    double tol;
  } cases[] = {{1, 0, 0, 0.25}, {1, 0, 1, 0.25}, {4, 0, 0, 0.1},  {4, 1, 0, 0.08},
               {8, 2, 0, 0.08}, {8, 3, 0, 0.08}, {4, 1, 1, 0.08}, {8, 3, 1, 0.08}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "k " << c.k << " filter " << c.filter << " li " << c.li);
    SetShot(SHOT_LIMATCH, c.li);
    SetShot(SHOT_HIREZ, c.k);
    SetShot(SHOT_SUPVFILT, c.filter);
    const int32_t t = AddKeyed(TRK_TYPE_MATCH, 0, 40, 30);
    EXPECT_EQ(Track(t, 0), TRK_FLAGS_KEY);
    for (int n = 1; n < 8; ++n) {
      const uint32_t fl = Track(t, n);
      ASSERT_EQ(fl & ~TRK_BORDER, TRK_FLAGS_TRACKED) << n;
      if (c.k == 1) EXPECT_EQ(fl, TRK_FLAGS_TRACKED);
      EXPECT_LT(Err(t, n, 40, 30), c.tol) << n;
    }
  }
}

// Under rotation and scale about the image centre (with drift), a tracker
// never reads tracked while more than 2 px off the truth: a match its own
// check cannot trust is stored as lost. Trackers far from the centre move past
// their search area, those near it keep most of their frames.
TEST_F(SeqTrk, RotationAndScaleNeverTrackedFarOff) {
  struct Case {
    const char* name;
    double rot, scale;
  } cases[] = {{"rotation 2deg", 2.0, 0.0}, {"scale 3%", 0.0, 0.03}};
  for (const Case& c : cases) {
    SeqParams s;
    s.width = 480, s.height = 320, s.frames = 13, s.seed = 5;
    s.rotDeg = c.rot, s.scaleRate = c.scale, s.swing = 6, s.dtx = 0.3, s.dty = -0.2;
    Open(s);
    for (int li : {0, 1}) {
      SetShot(SHOT_LIMATCH, li);
      int far = 0, kept = 0, total = 0;
      for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 6; ++i) {
          const double x0 = 40 + 400 * (i + 0.5) / 6, y0 = 30 + 260 * (j + 0.5) / 4;
          const int32_t t = AddKeyed(TRK_TYPE_MATCH, 0, x0, y0, 7, 10);
          Track(t, 0);
          for (int n = 1; n < s.frames; ++n) {
            ++total;
            const uint32_t fl = Track(t, n);
            if (!(fl & TRK_VALID)) continue;
            ++kept;
            const double e = Err(t, n, x0, y0);
            if (e > 2.0) ++far;
            EXPECT_LE(e, 2.0) << c.name << " li " << li << " at (" << x0 << ", " << y0 << ") frame " << n << " flags "
                              << fl;
          }
        }
      EXPECT_EQ(far, 0) << c.name << " li " << li;
      EXPECT_GT(kept, total / 3) << c.name << " li " << li;
    }
  }
}

// Light-invariant and plain matching place a pattern alike when it travels
// far from its key: both map positions onto the up-sampled grid the same way.
TEST_F(SeqTrk, LightInvariantAgreesWithPlainOverLargeMotion) {
  Open(Small(6, 3.3, -2.1));
  for (int k : {4, 8}) {
    SetShot(SHOT_HIREZ, k);
    SetShot(SHOT_SUPVFILT, 1);
    double worst = 0;
    for (int li : {0, 1}) {
      SetShot(SHOT_LIMATCH, li);
      const int32_t t = AddKeyed(TRK_TYPE_MATCH, 0, 30, 40, 7, 12);
      ASSERT_EQ(Track(t, 0), TRK_FLAGS_KEY);
      for (int n = 1; n < 6; ++n) {
        ASSERT_EQ(Track(t, n) & ~TRK_BORDER, TRK_FLAGS_TRACKED) << "k " << k << " li " << li << " frame " << n;
        worst = std::max(worst, Err(t, n, 30, 40));
      }
    }
    std::printf("  k %d: worst error %.4f px\n", k, worst);
    EXPECT_LT(worst, 0.03) << "k " << k;
  }
}

// Spot and symmetric trackers find a blob's centre.
TEST_F(SeqTrk, SpotAndSymmetricTrackers) {
  SeqParams s = Small(4, 0.3, 0.2);
  s.spacing = 14, s.blobSigma = 2.5, s.contrast = 0.4;
  Open(s);
  SetShot(SHOT_HIREZ, 4);
  for (int32_t type : {TRK_TYPE_BLACK, TRK_TYPE_WHITE, TRK_TYPE_SYMMETRIC}) {
    const int32_t t = AddKeyed(type, 0, 48, 32, 5, 6);
    EXPECT_EQ(Track(t, 0), TRK_FLAGS_KEY);
    for (int n = 1; n < 4; ++n) EXPECT_EQ(Track(t, n) & ~TRK_BORDER, TRK_FLAGS_TRACKED) << type << " " << n;
    Point p(axs().GetTrkHist(t, 3).u, axs().GetTrkHist(t, 3).v);
    double fom;
    scene->Fill([&] { EXPECT_NE(RefineTrkAt(axs(), t, 3, 4, p, fom), 0); });
  }
  // Pattern trackers are not refined there.
  const int32_t m = AddKeyed(TRK_TYPE_MATCH, 0, 48, 32);
  Point p(0, 0);
  double fom;
  EXPECT_EQ(RefineTrkAt(axs(), m, 1, 4, p, fom), 0);
}

// Spot trackers land on Gaussian spots at every quarter-pixel phase, near
// the image edges as in the middle, at each up-sampling factor and filter.
TEST_F(SeqTrk, SpotTrackersUnbiasedAcrossImage) {
  const int32_t W = 200, H = 120, F = 5;
  const double sigma = 1.6, amp = 20000;
  // Nine places from corner to corner, bright and dark by turns; frame f
  // moves each by its own quarter-pixel phases.
  const double cols[] = {12, 99, 187}, rows[] = {12, 59, 107};
  const double phase[] = {0, 0.25, 0.5, 0.75};
  auto centre = [&](int32_t i, int32_t f, double& x, double& y) {
    x = cols[i % 3] + (f ? phase[(f - 1 + i) % 4] : 0);
    y = rows[i / 3] + (f ? phase[(f + 1 + 2 * i) % 4] : 0);
  };
  std::vector<std::vector<uint16_t>> frames;
  for (int32_t f = 0; f < F; ++f) {
    std::vector<double> img(size_t(W) * H, 24000);
    for (int32_t i = 0; i < 9; ++i) {
      double cx, cy;
      centre(i, f, cx, cy);
      for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
          const double d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
          if (d2 < 64) img[size_t(y) * W + x] += (i & 1 ? -amp : amp) * std::exp(-d2 / (2 * sigma * sigma));
        }
    }
    std::vector<uint16_t> px(img.size());
    for (size_t p = 0; p < img.size(); ++p) px[p] = static_cast<uint16_t>(std::lround(img[p]));
    frames.push_back(std::move(px));
  }
  OpenGrey(W, H, frames);
  struct Case {
    int32_t k, filter;
  } cases[] = {{4, 0}, {4, 1}, {8, 2}, {8, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "k " << c.k << " filter " << c.filter);
    SetShot(SHOT_HIREZ, c.k);
    SetShot(SHOT_SUPVFILT, c.filter);
    double worst = 0;
    for (int32_t i = 0; i < 9; ++i) {
      double x0, y0;
      centre(i, 0, x0, y0);
      for (int32_t type : {i & 1 ? TRK_TYPE_BLACK : TRK_TYPE_WHITE, TRK_TYPE_SYMMETRIC}) {
        const int32_t t = AddKeyed(type, 0, x0, y0, 5, 4);
        ASSERT_EQ(Track(t, 0), TRK_FLAGS_KEY);
        for (int32_t f = 1; f < F; ++f) {
          ASSERT_EQ(Track(t, f), TRK_FLAGS_TRACKED) << "type " << type << " spot " << i << " frame " << f;
          double x, y;
          centre(i, f, x, y);
          const TrackerHist h = axs().GetTrkHist(t, f);
          const double ex = X(h.u) - x, ey = Y(h.v) - y;
          worst = std::max({worst, std::fabs(ex), std::fabs(ey)});
          EXPECT_LT(std::fabs(ex), 0.02) << "type " << type << " spot " << i << " frame " << f << " x " << x;
          EXPECT_LT(std::fabs(ey), 0.02) << "type " << type << " spot " << i << " frame " << f << " y " << y;
        }
      }
    }
    std::printf("  spot k %d filter %d: worst axis error %.3f px\n", c.k, c.filter, worst);
  }
}

// Keys, locks, missing references and the edge rule.
TEST_F(SeqTrk, KeysLocksAndEdges) {
  Open(Small(6, 1.0));
  const int32_t t = AddKeyed(TRK_TYPE_MATCH, 2, 40, 30);
  // Tracking forward, frame 1 has no key behind it: lost.
  EXPECT_EQ(Track(t, 1), TRK_FLAGS_LOST);
  EXPECT_EQ(Track(t, 2), TRK_FLAGS_KEY);
  EXPECT_EQ(axs().GetTrkHist(t, 2).fom, 0.0f);
  // Locked: stored flags come back and nothing changes.
  SetTrk(t, TRACKER_DONE, 1);
  const std::string before = scene->Bytes();
  EXPECT_EQ(Track(t, 3), 0u);
  EXPECT_EQ(Track(t, 2), TRK_FLAGS_KEY);
  EXPECT_EQ(scene->Bytes(), before);
  SetTrk(t, TRACKER_DONE, 0);
  // Edge rule: a tracker whose box comes within 1.5 pixels of the right edge
  // is disabled from there on; with the cliffhanger flag it is tracked on,
  // until its pattern leaves the image.
  for (int cliff : {0, 1}) {
    const int32_t e = AddKeyed(TRK_TYPE_MATCH, 0, 96 - 1 - 7 - 1.2, 30, 7, 4);
    SetTrk(e, TRACKER_CLIFF, cliff);
    EXPECT_EQ(Track(e, 0), TRK_FLAGS_KEY);
    const uint32_t fl = Track(e, 1);
    EXPECT_EQ(fl & ~TRK_BORDER, cliff ? TRK_FLAGS_TRACKED : TRK_FLAGS_DISABLED);
    EXPECT_EQ(axs().IsTrkEnabled(e, 3), cliff == 1);
  }
  const int32_t out = AddKeyed(TRK_TYPE_MATCH, 0, 90, 30, 7, 4);
  SetTrk(out, TRACKER_CLIFF, 1);
  EXPECT_EQ(Track(out, 0), TRK_FLAGS_KEY);
  EXPECT_EQ(Track(out, 1), TRK_FLAGS_LOST);
  // The edge test of the enable commands, away from the edge and near it.
  EXPECT_FALSE(IsTrkSearchOffEdge(axs(), t, 3));
  scene->Fill([&] { ClearTrkFrame(axs(), t, 3); });
  EXPECT_EQ(axs().GetTrkHist(t, 3).flags, 0u);
}

// The edge rule switches a tracker off near the edge; keyed again inside the
// frame once its feature has come back, it tracks again, while a key on a
// frame the user disabled itself stays disabled.
TEST_F(SeqTrk, KeyedBackInsideAfterTheEdgeRuleTracksAgain) {
  SeqParams s = Small(24, 1.5);
  s.swing = 10;  // 15 pixels right over frames 0-10, then back
  Open(s);
  const double x0 = 96 - 1 - 7 - 1.5 - 5, y0 = 30;
  const int32_t t = AddKeyed(TRK_TYPE_MATCH, 0, x0, y0, 7, 4);
  const int32_t u = AddKeyed(TRK_TYPE_MATCH, 0, 40, y0, 7, 4);
  int32_t off = -1;
  for (int32_t n = 0; n <= 12; ++n) {
    const uint32_t fl = Track(t, n);
    Track(u, n);
    if (fl == TRK_FLAGS_DISABLED && off < 0) off = n;
  }
  ASSERT_GT(off, 0) << "the edge rule never switched the tracker off";
  EXPECT_FALSE(axs().IsTrkEnabled(t, 12));
  double x, y;
  gen->Map(18, x0, y0, x, y);
  ASSERT_LT(x + 7 + 1.5, 95.0) << "the feature is back inside at frame 18";
  scene->Fill([&] {
    axs().SetTrkKey(t, 18, Point(U(x), V(y)), true);
    // The user switches u off at frame 14 and keys it there: it stays off.
    axs().SetTrkEnabled(u, 14, false);
    double ux, uy;
    gen->Map(14, 40, y0, ux, uy);
    axs().SetTrkKey(u, 14, Point(U(ux), V(uy)), true);
  });
  EXPECT_EQ(Track(t, 13), TRK_FLAGS_DISABLED);
  EXPECT_EQ(Track(t, 18), TRK_FLAGS_KEY);
  EXPECT_TRUE(axs().IsTrkEnabled(t, 18));
  // Frames 19-21 keep the search area inside the frame (back out from 22 on).
  for (int32_t n = 19; n < 22; ++n) {
    EXPECT_EQ(Track(t, n) & ~TRK_BORDER, TRK_FLAGS_TRACKED) << n;
    EXPECT_LT(Err(t, n, x0, y0), 0.25) << n;
  }
  EXPECT_EQ(Track(u, 14), TRK_FLAGS_DISABLED);
  EXPECT_EQ(Track(u, 15), TRK_FLAGS_DISABLED);
}

// The steady prediction is exact on a quadratic path; "use others" is exact
// under an affine motion of the other trackers.
TEST_F(SeqTrk, PredictionModes) {
  Open(Small(20));
  const int32_t t = scene->AddTracker();
  auto path = [](int f) { return Point(-0.5 + f / 64.0 + f * f / 1024.0, 0.25 - f / 128.0 + f * f / 2048.0); };
  scene->Fill([&] {
    for (int f = 0; f < 12; ++f) axs().SetTrkFrame(t, f, TRK_FLAGS_TRACKED, path(f), 0.1, true);
  });
  Point p;
  ASSERT_TRUE(PredictTrkPos(axs(), t, 12, p));
  EXPECT_NEAR(p.x, path(12).x, 1e-9);
  EXPECT_NEAR(p.y, path(12).y, 1e-9);
  // Two frames make a linear fit.
  const int32_t t2 = scene->AddTracker();
  scene->Fill([&] {
    axs().SetTrkFrame(t2, 3, TRK_FLAGS_TRACKED, Point(0.25, 0.5), 0, true);
    axs().SetTrkFrame(t2, 4, TRK_FLAGS_TRACKED, Point(0.375, 0.25), 0, true);
  });
  ASSERT_TRUE(PredictTrkPos(axs(), t2, 5, p));
  EXPECT_NEAR(p.x, 0.5, 1e-9);
  EXPECT_NEAR(p.y, 0.0, 1e-9);

  SetShot(SHOT_HANDHELD, 2);
  auto affine = [](Point q) { return Point(1.03125 * q.x - 0.0625 * q.y + 0.125, 0.03125 * q.x + 0.96875 * q.y - 0.0625); };
  const Point others[] = {{-0.5, -0.25}, {0.5, -0.375}, {0.25, 0.5}, {-0.125, 0.625}};
  for (const Point& q : others) {
    const int32_t o = scene->AddTracker();
    scene->Fill([&] {
      axs().SetTrkFrame(o, 14, TRK_FLAGS_TRACKED, q, 0, true);
      axs().SetTrkFrame(o, 15, TRK_FLAGS_TRACKED, affine(q), 0, true);
    });
  }
  const int32_t u = scene->AddTracker();
  const Point c(0.0625, 0.1875);
  scene->Fill([&] { axs().SetTrkFrame(u, 14, TRK_FLAGS_TRACKED, c, 0, true); });
  ASSERT_TRUE(PredictTrkPos(axs(), u, 15, p));
  EXPECT_NEAR(p.x, affine(c).x, 1e-6);
  EXPECT_NEAR(p.y, affine(c).y, 1e-6);
  // Others on a line, one of them a hair off it at 15: the fit would turn that
  // hair into a large error away from the line, so the mean shift predicts.
  const Point line[] = {{-0.5, -0.5}, {0.0, -0.5}, {0.5, -0.5}};
  const Point shift(0.015625, -0.0078125);
  for (int k = 0; k < 3; ++k) {
    const int32_t o = scene->AddTracker();
    scene->Fill([&] {
      axs().SetTrkFrame(o, 16, TRK_FLAGS_TRACKED, line[k], 0, true);
      axs().SetTrkFrame(o, 17, TRK_FLAGS_TRACKED, line[k] + shift + Point(0, k == 1 ? 0.001 : 0), 0, true);
    });
  }
  const Point far(0.25, 0.75);
  scene->Fill([&] { axs().SetTrkFrame(u, 16, TRK_FLAGS_TRACKED, far, 0, true); });
  ASSERT_TRUE(PredictTrkPos(axs(), u, 17, p));
  EXPECT_NEAR(p.x, far.x + shift.x, 1e-6);
  EXPECT_NEAR(p.y, far.y + shift.y + 0.001 / 3, 1e-6);

  // Re-track at existing: the stored position; sticky: the nearest valid frame.
  SetShot(SHOT_HANDHELD, 3);
  ASSERT_TRUE(PredictTrkPos(axs(), t, 5, p));
  EXPECT_NEAR(p.x, path(5).x, 1e-7);
  SetShot(SHOT_HANDHELD, 1);
  ASSERT_TRUE(PredictTrkPos(axs(), t, 14, p));
  EXPECT_NEAR(p.x, path(11).x, 1e-7);
  // Beyond the stay-alive distance the fallback fails but writes the position.
  EXPECT_FALSE(PredictTrkPos(axs(), t2, 19, p));
  EXPECT_NEAR(p.x, 0.375, 1e-7);
  // Survey shots accept only an adjacent frame.
  SetShot(SHOT_SURVEY, 1);
  EXPECT_TRUE(PredictTrkPos(axs(), t2, 5, p));
  EXPECT_FALSE(PredictTrkPos(axs(), t2, 6, p));
  const int32_t none = scene->AddTracker();
  EXPECT_FALSE(PredictTrkPos(axs(), none, 6, p));
  EXPECT_EQ(p, Point(0, 0));
}

// "Use others" on a grid of trackers created row by row: the first ones a
// tracker fits its motion to lie nearly on a line, and every tracker still
// follows the sequence.
TEST_F(SeqTrk, UseOthersWithNearlyCollinearFirstTrackers) {
  constexpr int32_t kFrames = 12;
  SeqParams s;
  s.width = 256, s.height = 192, s.frames = kFrames, s.seed = 5;
  s.dtx = 0.43, s.dty = -0.27, s.rotDeg = 0.25;
  Open(s);
  SetShot(SHOT_HANDHELD, 2);
  SetShot(SHOT_HIREZ, 4);
  std::vector<std::pair<double, double>> at;
  for (int32_t j = 0; j < 5; ++j)
    for (int32_t i = 0; i < 8; ++i) at.emplace_back(36 + 26.0 * i + 0.3 * j, 40 + 27.0 * j + 0.2 * i);
  std::vector<int32_t> trk;
  for (const auto& [x, y] : at) trk.push_back(AddKeyed(TRK_TYPE_MATCH, 0, x, y, 6, 5));
  for (int32_t t : trk) ASSERT_EQ(Track(t, 0), TRK_FLAGS_KEY);
  for (int32_t n = 1; n < kFrames; ++n)
    for (size_t i = 0; i < trk.size(); ++i) {
      ASSERT_EQ(Track(trk[i], n) & ~TRK_BORDER, TRK_FLAGS_TRACKED) << i << " " << n;
      EXPECT_LT(Err(trk[i], n, at[i].first, at[i].second), 0.25) << i << " " << n;
    }
}

// Automatic keys every ten frames from the key at 100.
TEST_F(SeqTrk, AutomaticKeys) {
  Open(Small(126, 0.25));
  const int32_t t = AddKeyed(TRK_TYPE_MATCH, 100, 30, 30);
  SetTrk(t, TRACKER_AUTOKEY, 10);
  int32_t keys = 0;
  for (int n = 100; n <= 125; ++n) {
    const uint32_t fl = Track(t, n, &keys);
    const bool key = n == 100 || n == 110 || n == 120;
    EXPECT_EQ(fl, key ? TRK_FLAGS_KEY : TRK_FLAGS_TRACKED) << n;
  }
  EXPECT_EQ(keys, 2);
  EXPECT_GE(axs().FindTrkKey(t, 110), 0);
  EXPECT_GE(axs().FindTrkKey(t, 120), 0);
  EXPECT_LT(Err(t, 125, 30 - 100 * 0.25, 30), 0.3);
}

// Near the key ahead the two searches are blended 5/6 ... 1/6.
TEST_F(SeqTrk, MixZoneWeights) {
  Open(Small(101, 0.1));
  const int32_t t = AddKeyed(TRK_TYPE_MATCH, 80, 40, 30);
  // The key at 100 sits two pixels off the feature, so the two searches differ.
  double x100, y100;
  gen->Map(100, 40 - 80 * 0.1, 30, x100, y100);
  scene->Fill([&] { axs().SetTrkKey(t, 100, Point(U(x100 + 2), V(y100)), true); });
  SetTrk(t, TRACKER_MIX, 5);
  SetShot(SHOT_LIMATCH, 0);
  SetShot(SHOT_HIREZ, 1);
  EXPECT_EQ(Track(t, 100), TRK_FLAGS_KEY);
  for (int n = 80; n < 100; ++n) {
    // The two searches as the blend runs them.
    TrkSearchSpec s;
    s.tracker = t, s.type = 0, s.frame = n, s.shot = scene->shot, s.width = 96, s.height = 64, s.hirez = 1;
    const Point size = axs().GetTrkSizeUV(t, n), sr = axs().GetTrkSearch(t, n);
    s.sizeU = size.x, s.sizeV = size.y, s.srchU = sr.x, s.srchV = sr.y;
    Point pred;
    PredictTrkPos(axs(), t, n, pred);
    s.predU = pred.x, s.predV = pred.y;
    Point p1 = pred, p2(axs().GetTrkHist(t, 100).u, axs().GetTrkHist(t, 100).v);
    double f1 = 0, f2 = 0;
    s.refFrame = 80, s.refU = axs().GetTrkHist(t, 80).u, s.refV = axs().GetTrkHist(t, 80).v, s.slot = 0;
    const int32_t r1 = n > 80 ? SearchTrkFrame(axs(), s, p1, f1) : 0;
    s.refFrame = 100, s.refU = p2.x, s.refV = p2.y, s.slot = 1;
    const int32_t r2 = n > 80 ? SearchTrkFrame(axs(), s, p2, f2) : 0;
    const uint32_t fl = Track(t, n);
    if (n == 80) continue;
    ASSERT_EQ(fl, TRK_FLAGS_TRACKED) << n;
    ASSERT_EQ(r1, 1);
    ASSERT_EQ(r2, 1);
    const double q = n >= 95 ? (100 - n) / 6.0 : 1.0;
    const TrackerHist h = axs().GetTrkHist(t, n);
    EXPECT_NEAR(h.u, (p1.x - p2.x) * q + p2.x, 1e-6) << n;
    EXPECT_NEAR(h.v, (p1.y - p2.y) * q + p2.y, 1e-6) << n;
    if (n >= 95) EXPECT_GT(std::fabs(p1.x - p2.x), 1.0 / 96) << n;  // the blend moved it
  }
}

// Out-of-range scene values track as lost, never crash.
TEST_F(SeqTrk, OutOfRangeValuesAreLost) {
  Open(Small(3, 0.5));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    int hirez = 1, filter = 0, channel = 0;
    double half = 7, search = 10, keyX = 40;
  } cases[] = {
      {"factor 3", 3},          {"factor -8", -8},          {"filter 9", 4, 9},        {"filter -1", 8, -1},
      {"channel 9", 1, 0, 9},   {"channel -2", 4, 1, -2},   {"size 0", 1, 0, 0, 0},     {"huge size", 8, 0, 0, 1e6},
      {"negative size", 1, 0, 0, -5}, {"negative search", 4, 0, 0, 7, -30}, {"NaN size", 1, 0, 0, nan},
      {"NaN key", 1, 0, 0, 7, 10, nan}, {"key far outside", 4, 0, 0, 7, 10, 1e9},
      {"pattern larger than the frame", 8, 2, 0, 200, 10}, {"huge search", 8, 3, 0, 7, 1e7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetShot(SHOT_HIREZ, c.hirez);
    SetShot(SHOT_SUPVFILT, c.filter);
    const int32_t t = AddKeyed(TRK_TYPE_MATCH, 0, c.keyX, 30, c.half, c.search);
    SetTrk(t, TRACKER_CHANNEL, c.channel);
    SetTrk(t, TRACKER_CLIFF, 1);
    Track(t, 0);
    const uint32_t fl = Track(t, 1);
    EXPECT_TRUE(fl == TRK_FLAGS_LOST || fl == TRK_FLAGS_DISABLED) << fl;
    for (int32_t type : {TRK_TYPE_BLACK, TRK_TYPE_SYMMETRIC}) {
      scene->Fill([&] { axs().SetTrkType(t, type); });
      const uint32_t f2 = Track(t, 2);
      EXPECT_TRUE(f2 == TRK_FLAGS_LOST || f2 == TRK_FLAGS_DISABLED) << type << " " << f2;
    }
  }
  // Planar trackers without their tracker, and neural ones without a model,
  // are lost; the light-invariant shot with a bad channel too.
  SetShot(SHOT_HIREZ, 4);
  SetShot(SHOT_SUPVFILT, 0);
  for (int32_t type : {TRK_TYPE_PLANAR, TRK_TYPE_NEURAL}) {
    const int32_t t = AddKeyed(type, 0, 40, 30);
    Track(t, 0);
    EXPECT_EQ(Track(t, 1), TRK_FLAGS_LOST) << type;
  }
}

#ifdef ZV_HAVE_CVTRACK
// Accuracy against known motion, side by side with Lucas-Kanade (frame to
// frame, and from the key frame with the previous result as initial flow)
// and normalised cross-correlation with the same parabola fit. Small frames
// by default; ZV_TRACK_REPORT=full runs 200 frames at 1080p.
struct Series {
  std::string name;
  std::vector<double> err;  // per point and frame; NaN when lost
  std::vector<uint8_t> covered;
};

struct Summary {
  double rms = 0, p95 = 0, max = 0, drift = 0, coveredRms = 0;
  int kept = 0, total = 0, reacquired = 0;
  int over2 = 0;  // samples reported tracked more than 2 px off
};

Summary Summarise(const Series& s, int points, int frames) {
  Summary r;
  std::vector<double> e;
  double cov = 0;
  int ncov = 0;
  for (int p = 0; p < points; ++p)
    for (int f = 1; f < frames; ++f) {
      const double v = s.err[size_t(p) * frames + f];
      ++r.total;
      const bool c = !s.covered.empty() && s.covered[size_t(p) * frames + f];
      if (std::isnan(v)) continue;
      if (c) cov += v * v, ++ncov;
      e.push_back(v);
      if (v < 1.0) ++r.kept;
      if (v > 2.0) ++r.over2;
    }
  std::sort(e.begin(), e.end());
  double ss = 0;
  for (double v : e) ss += v * v;
  r.rms = e.empty() ? NAN : std::sqrt(ss / e.size());
  r.p95 = e.empty() ? NAN : e[std::min(e.size() - 1, size_t(0.95 * e.size()))];
  r.max = e.empty() ? NAN : e.back();
  r.coveredRms = ncov ? std::sqrt(cov / ncov) : NAN;
  double d = 0;
  int nd = 0;
  for (int p = 0; p < points; ++p) {
    const double v = s.err[size_t(p) * frames + frames - 1];
    if (!std::isnan(v)) d += v, ++nd;
    if (!std::isnan(v) && v < 1.0) ++r.reacquired;
  }
  r.drift = nd ? d / nd : NAN;
  return r;
}

TEST_F(SeqTrk, AccuracyAgainstPeers) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "an accuracy report, not run instrumented";
#endif
  const bool full = std::getenv("ZV_TRACK_REPORT") && std::string(std::getenv("ZV_TRACK_REPORT")) == "full";
  const int W = full ? 1920 : 240, H = full ? 1080 : 160, F = full ? 200 : 16;
  struct Scenario {
    const char* name;
    std::function<void(SeqParams&)> set;
  };
  const Scenario scenarios[] = {
      {"translation", [](SeqParams& s) { s.dtx = 0.37, s.dty = -0.23, s.swing = 12; }},
      {"rotation 2deg", [](SeqParams& s) { s.rotDeg = 2, s.swing = 6; }},
      {"scale 1.5%", [](SeqParams& s) { s.scaleRate = 0.015, s.swing = 6; }},
      {"blur 1.5", [](SeqParams& s) { s.dtx = 0.41, s.blur = 1.5, s.swing = 12; }},
      {"noise 4%", [](SeqParams& s) { s.dtx = 0.29, s.dty = 0.13, s.noise = 0.04, s.swing = 12; }},
      {"gain 0.5-2 offset", [](SeqParams& s) { s.dtx = 0.33, s.gain0 = 0.5, s.gain1 = 2.0, s.offset0 = -0.2, s.offset1 = 0.2, s.swing = 12; }},
      {"occluder", [&](SeqParams& s) {
         s.dtx = 0.21, s.occluder = true, s.occRadius = 9, s.occStart = 4, s.occEnd = F * 2 / 3;
         s.occX0 = 0.35 * W - 30, s.occY0 = 0.4 * H, s.occX1 = 0.35 * W + 30, s.occY1 = 0.4 * H;
       }},
  };
  struct Config {
    const char* name;
    int type, li, k, filter;
  };
  const Config configs[] = {
      {"pattern k1", 0, 0, 1, 0},        {"pattern k4 linear", 0, 0, 4, 0}, {"pattern k4 lanczos2", 0, 0, 4, 1},
      {"pattern k4 lanczos3", 0, 0, 4, 2}, {"pattern k4 mitchell", 0, 0, 4, 3}, {"pattern k8 linear", 0, 0, 8, 0},
      {"pattern k8 lanczos2", 0, 0, 8, 1}, {"pattern k8 lanczos3", 0, 0, 8, 2}, {"pattern k8 mitchell", 0, 0, 8, 3},
      {"light-inv k1", 0, 1, 1, 1},      {"light-inv k4 lanczos2", 0, 1, 4, 1}, {"light-inv k8 lanczos2", 0, 1, 8, 1},
      {"black spot k4", 1, 0, 4, 1},     {"white spot k4", 2, 0, 4, 1},     {"symmetric k4", 3, 0, 4, 1},
  };
  const double pts[][2] = {{0.35, 0.4}, {0.6, 0.45}, {0.45, 0.6}, {0.55, 0.35}};
  const int P = 4, half = 7, search = 20;
  std::printf("\n%-18s %-22s %8s %8s %8s %7s %8s %9s %5s\n", "scenario", "tracker", "rms px", "p95 px", "max px",
              "kept", "drift px", "covered", "reacq");
  double k8Clean = NAN, k8Flat = NAN, k1Flat = NAN, lkTrans = NAN, k8Trans = NAN;
  int liGainKept = -1, ccGainKept = -1;
  for (const Scenario& sc : scenarios) {
    SeqParams setup;
    setup.width = W, setup.height = H, setup.frames = F, setup.seed = 11;
    sc.set(setup);
    Open(setup);
    std::vector<Series> rows;
    auto covered = [&](int p, int f) {
      double x, y;
      gen->Map(f, pts[p][0] * W, pts[p][1] * H, x, y);
      return uint8_t(gen->Covered(f, x, y, half + 1));
    };
    auto truth = [&](int p, int f, double& x, double& y) { gen->Map(f, pts[p][0] * W, pts[p][1] * H, x, y); };
    for (const Config& c : configs) {
      SetShot(SHOT_HIREZ, c.k);
      SetShot(SHOT_SUPVFILT, c.filter);
      SetShot(SHOT_LIMATCH, c.li);
      Series s{c.name, std::vector<double>(size_t(P) * F, NAN), std::vector<uint8_t>(size_t(P) * F, 0)};
      for (int p = 0; p < P; ++p) {
        const int32_t t = AddKeyed(c.type, 0, pts[p][0] * W, pts[p][1] * H, half, search);
        Track(t, 0);
        for (int f = 1; f < F; ++f) {
          const uint32_t fl = Track(t, f);
          s.covered[size_t(p) * F + f] = covered(p, f);
          if (fl & TRK_VALID) s.err[size_t(p) * F + f] = Err(t, f, pts[p][0] * W, pts[p][1] * H);
        }
      }
      rows.push_back(std::move(s));
    }
    // The peers on grey frames.
    std::vector<std::vector<uint8_t>> g8(F);
    std::vector<std::vector<float>> gf(F);
    for (int f = 0; f < F; ++f) {
      const std::vector<uint16_t> px = gen->Render16(f);
      g8[f].resize(size_t(W) * H), gf[f].resize(size_t(W) * H);
      for (size_t i = 0; i < size_t(W) * H; ++i) {
        const double l = (px[3 * i] + 2.0 * px[3 * i + 1] + px[3 * i + 2]) / 4;
        g8[f][i] = uint8_t(std::min(255.0, l / 257 + 0.5)), gf[f][i] = float(l / 65535);
      }
    }
    Series lk{"LK frame to frame", std::vector<double>(size_t(P) * F, NAN), rows[0].covered};
    Series lkKey{"LK from key", std::vector<double>(size_t(P) * F, NAN), rows[0].covered};
    Series cc{"TM_CCOEFF_NORMED", std::vector<double>(size_t(P) * F, NAN), rows[0].covered};
    for (int p = 0; p < P; ++p) {
      const double x0 = pts[p][0] * W, y0 = pts[p][1] * H;
      double ax = x0, ay = y0, bx = x0, by = y0, cx = x0, cy = y0;
      bool aOk = true, bOk = true, cOk = true;
      std::vector<float> tmpl(size_t(2 * half + 1) * (2 * half + 1));
      const int tx0 = int(std::lround(x0)) - half, ty0 = int(std::lround(y0)) - half;
      for (int r = 0; r <= 2 * half; ++r)
        for (int q = 0; q <= 2 * half; ++q) tmpl[size_t(r) * (2 * half + 1) + q] = gf[0][size_t(ty0 + r) * W + tx0 + q];
      for (int f = 1; f < F; ++f) {
        double tx, ty;
        truth(p, f, tx, ty);
        const size_t at = size_t(p) * F + f;
        if (aOk) {
          double x = ax, y = ay;
          aOk = cvtrack::TrackLK(g8[f - 1].data(), g8[f].data(), W, H, W, ax, ay, x, y, false, 2 * half + 1);
          if (aOk) ax = x, ay = y, lk.err[at] = std::hypot(x - tx, y - ty);
        }
        if (bOk) {
          double x = bx, y = by;
          bOk = cvtrack::TrackLK(g8[0].data(), g8[f].data(), W, H, W, x0, y0, x, y, true, 2 * half + 1);
          if (bOk) bx = x, by = y, lkKey.err[at] = std::hypot(x - tx, y - ty);
        }
        if (cOk) {
          double x, y, score;
          const int res = cvtrack::MatchCcoeff(gf[f].data(), W, H, W, tmpl.data(), 2 * half + 1, 2 * half + 1,
                                               2 * half + 1, int(std::lround(cx)) - half - search,
                                               int(std::lround(cy)) - half - search, 2 * (half + search) + 1,
                                               2 * (half + search) + 1, x, y, score);
          cOk = res != 0;
          if (cOk) {
            cx = x + (x0 - tx0), cy = y + (y0 - ty0);
            cc.err[at] = std::hypot(cx - tx, cy - ty);
          }
        }
      }
    }
    rows.push_back(lk), rows.push_back(lkKey), rows.push_back(cc);
    for (const Series& s : rows) {
      const Summary m = Summarise(s, P, F);
      std::printf("%-18s %-22s %8.4f %8.4f %8.4f %3d/%-3d %8.4f %9.4f %2d/%d\n", sc.name, s.name.c_str(), m.rms, m.p95,
                  m.max, m.kept, m.total, m.drift, m.coveredRms, m.reacquired, P);
      const std::string n = sc.name;
      if (n == "translation" && s.name == "pattern k8 lanczos3") k8Trans = m.rms;
      if (n == "translation" && s.name == "LK frame to frame") lkTrans = m.rms;
      // A sample reported tracked but more than 2 px off counts against one kept.
      if (n == "gain 0.5-2 offset" && s.name == "light-inv k8 lanczos2") liGainKept = m.kept - m.over2;
      if (n == "gain 0.5-2 offset" && s.name == "TM_CCOEFF_NORMED") ccGainKept = m.kept - m.over2;
    }
    // Error against the fractional part of the shift (translation only).
    if (std::string(sc.name) == "translation") {
      for (const char* name : {"pattern k1", "pattern k8 lanczos3"}) {
        const Series* s = nullptr;
        for (const Series& r : rows)
          if (r.name == name) s = &r;
        double bins[5] = {0}, nb[5] = {0};
        for (int p = 0; p < P; ++p)
          for (int f = 1; f < F; ++f) {
            const double v = s->err[size_t(p) * F + f];
            if (std::isnan(v)) continue;
            double tx, ty;
            truth(p, f, tx, ty);
            const double frac = tx - std::floor(tx);
            const int b = std::min(4, int(frac * 5));
            bins[b] += v, nb[b] += 1;
          }
        double lo = 1e9, hi = -1e9;
        std::printf("error by fractional shift, %s:", name);
        for (int b = 0; b < 5; ++b) {
          const double m = nb[b] ? bins[b] / nb[b] : NAN;
          std::printf(" %.4f", m);
          if (nb[b]) lo = std::min(lo, m), hi = std::max(hi, m);
        }
        std::printf("  (spread %.4f)\n", hi - lo);
        if (std::string(name) == "pattern k1") k1Flat = hi - lo;
        else k8Flat = hi - lo, k8Clean = k8Trans;
      }
    }
  }
  std::fflush(stdout);
  // What the tracker holds: sub-pixel accuracy at k = 8, flat against the
  // fractional shift, no worse than half again Lucas-Kanade on a clean
  // translation, and light changes kept at least as well as correlation
  // (samples within 1 px, less those reported tracked more than 2 px off).
  EXPECT_LE(k8Clean, 0.05);
  EXPECT_LE(k8Flat, 0.02);
  EXPECT_LT(k8Flat, k1Flat);
  EXPECT_LE(k8Trans, lkTrans * 1.5);
  EXPECT_GE(liGainKept, ccGainKept);
}
#endif

}  // namespace
