// Curve tracking on generated, area-sampled edge images: straight, tilted,
// circular and noisy edges with 2 to 32 points started 2 px off end within
// 0.1 px of the true edge (distances by formula); a straight curve on a
// symmetric edge stays and stops after the first accepted step; the fit
// loop's step control (halving refused steps, growth, give-up, step cap);
// folding refused; coincident neighbours; key modes, ranges, cancel and
// progress; the worker and an inline run write the same points.
#include "roto/curvetrack.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/threads.h"
#include "roto/testkit.h"

namespace {

using namespace rototest;

constexpr int32_t W = 320, H = 240;

// The tracking inside an undo group of its own, as its callers run it.
int32_t Track(SceneDoc& doc, const CurveTrackRequest& rq, std::atomic<double>* progress = nullptr,
              std::atomic<int32_t>* cancel = nullptr) {
  doc.BeginUndo();
  const int32_t n = TrackCurves(doc, rq, progress, cancel);
  doc.AcceptUndo("Curve tracking");
  return n;
}

// A straight edge through (u0, v0) with unit normal (nu, nv) pointing to the bright side.
struct Line {
  double u0, v0, nu, nv;
  double Distance(double u, double v) const { return (u - u0) * nu + (v - v0) * nv; }
};

Coverage Bright(const Line& l) { return HalfPlane(l.u0, l.v0, l.nu, l.nv); }

// Points along the line at spacing (pixels), offset along the normal.
std::vector<Point> AlongLine(const Line& l, int32_t n, double spacing, double offset) {
  std::vector<Point> out;
  const double tu = -l.nv, tv = l.nu;
  for (int32_t k = 0; k < n; ++k) {
    const double s = (k - (n - 1) / 2.0) * spacing;
    out.push_back(StoredOf(l.u0 + tu * s + l.nu * offset, l.v0 + tv * s + l.nv * offset, W, H));
  }
  return out;
}

struct Case {
  const char* name;
  int32_t n;
  double offset;     // pixels off the edge at the start
  double noise;      // fraction of full scale
  bool circle;
  double angleDeg;   // of the line's normal
};

double WorstDistance(CurveScene& s, int32_t curve, const Case& c, const Line& l, double cu, double cv, double r) {
  double worst = 0;
  for (const Point& p : s.Points(curve, 0)) {
    const Point q = PixelOf(p, W, H);
    const double d = c.circle ? std::hypot(q.x - cu, q.y - cv) - r : l.Distance(q.x, q.y);
    worst = std::max(worst, std::fabs(d));
  }
  return worst;
}

TEST(TrackCurves, CurvesStartedTwoPixelsOffEndOnTheTrueEdge) {
  const Case cases[] = {
      {"vertical edge, 2 points", 2, 2.0, 0.0, false, 0.0},
      {"vertical edge, 5 points, from the dark side", 5, -2.0, 0.0, false, 0.0},
      {"vertical edge, 32 points", 32, 2.0, 0.0, false, 0.0},
      {"edge at 30 degrees, 8 points", 8, 2.0, 0.0, false, 30.0},
      {"edge at 117 degrees, 12 points", 12, -2.0, 0.0, false, 117.0},
      {"circle, 16 points outside", 16, 2.0, 0.0, true, 0.0},
      {"circle, 32 points inside", 32, -2.0, 0.0, true, 0.0},
      {"noisy edge at 10 degrees, 12 points", 12, 2.0, 0.01, false, 10.0},
      {"noisy circle, 24 points", 24, 2.0, 0.01, true, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double a = c.angleDeg * M_PI / 180.0;
    const Line l{160.3, 119.6, std::cos(a), std::sin(a)};
    const double cu = 160.2, cv = 120.4, r = 80.3;
    Coverage cover = c.circle ? Sampled([=](double u, double v) { return std::hypot(u - cu, v - cv) < r; }) : Bright(l);
    GenFrames frames(W, H, [&](int32_t) { return EdgeImage(W, H, cover, c.noise, 7); });
    ScopedSource use(&frames);
    CurveScene s(1, W, H);
    std::vector<Point> pts;
    if (c.circle) {
      // The bright side is inside: an offset outward is a larger radius.
      for (int32_t k = 0; k < c.n; ++k) {
        const double t = 2 * M_PI * k / c.n;
        pts.push_back(StoredOf(cu + (r + c.offset) * std::cos(t), cv + (r + c.offset) * std::sin(t), W, H));
      }
    } else {
      pts = AlongLine(l, c.n, 150.0 / c.n, c.offset);
    }
    const int32_t curve = s.AddCurve(pts, 1);
    EXPECT_NEAR(WorstDistance(s, curve, c, l, cu, cv, r), std::fabs(c.offset), 0.02);
    CurveTrackRequest rq;
    rq.frame = 0;
    s.doc.BeginUndo();
    EXPECT_EQ(TrackCurves(s.doc, rq), 1);
    s.doc.AcceptUndo("Tune curve on frame");
    const double worst = WorstDistance(s, curve, c, l, cu, cv, r);
    std::printf("%s: %.4f px off the edge at the end\n", c.name, worst);
    EXPECT_LT(worst, 0.1);
    RotoKey k;
    ASSERT_TRUE(GetCurveKey(s.doc, curve, 0, 0, k));
    EXPECT_EQ(k.flag, 1);
  }
}

TEST(CurveFit, StraightCurveOnASymmetricEdgeStaysAndStopsAfterTheFirstStep) {
  // The edge runs through pixel centres of column 160 (coverage one half
  // there), so the image is symmetric about it.
  CurveFit fit;
  std::vector<Point> pts;
  for (int32_t k = 0; k < 6; ++k) pts.push_back(StoredOf(160.0, 40.0 + 30.0 * k, W, H));
  CurveFitPrepare(fit, EdgeImage(W, H, HalfPlane(160.0, 0.0, 1.0, 0.0)), W, H, static_cast<double>(W) / H,
                  kCurveFilterSize, kCurveSearchWidth,
                  kCurveSharpness, kCurveRejection, pts);
  const std::vector<Point> before = fit.p;
  CurveStepTrace trace;
  EXPECT_EQ(CurveFitRun(fit, CurveFitStep, &trace), 1);
  ASSERT_EQ(trace.size(), 1u);
  EXPECT_TRUE(trace[0].second);
  EXPECT_LT(fit.largest, 1e-6);  // far below the stopping test of 1e-4
  for (size_t k = 0; k < before.size(); ++k) {
    EXPECT_EQ(fit.p[k].x, before[k].x);
    EXPECT_EQ(fit.p[k].y, before[k].y);
  }
  CurveFitFree(fit);
}

// The loop's step control against a scripted step: which lengths it tries.
TEST(CurveFit, LoopHalvesRefusedStepsGrowsAfterSixAndStopsAsTheRulesSay) {
  struct Script {
    const char* name;
    std::function<bool(CurveFit&, double)> step;
    CurveStepTrace want;
    int32_t accepted;
  };
  auto measure = [](double big) {
    return [big](CurveFit& f, double) {
      f.largest = big;
      return true;
    };
  };
  // Refuses steps longer than 0.3 (a fold), then converges on the third accepted one.
  int32_t calls = 0;
  auto folding = [&calls](CurveFit& f, double step) {
    if (step > 0.3) return false;
    f.largest = ++calls >= 3 ? 1e-5 : 1e-2;
    return true;
  };
  CurveStepTrace grow;
  for (int i = 0; i < 31; ++i) grow.emplace_back(1.0, true);
  int32_t growCalls = 0;
  auto growing = [&growCalls](CurveFit& f, double step) {
    ++growCalls;
    if (growCalls == 1) return false;  // down to 0.5 first
    f.largest = step < 0.99 ? 1e-2 : 1e-5;
    return true;
  };
  Script scripts[] = {
      {"converged at the first step", measure(5e-5), {{1.0, true}}, 1},
      {"never converging: 31 accepted steps", measure(1e-2), grow, 31},
      {"folds: halved until 0.25 passes", folding, {{1.0, false}, {0.5, false}, {0.25, true}, {0.25, true}, {0.25, true}}, 3},
      {"growth by 1.4 after six in a row",
       growing,
       {{1.0, false}, {0.5, true}, {0.5, true}, {0.5, true}, {0.5, true}, {0.5, true}, {0.5, true}, {0.7, true},
        {0.7, true}, {0.7, true}, {0.7, true}, {0.7, true}, {0.7, true}, {0.98, true}, {0.98, true}, {0.98, true},
        {0.98, true}, {0.98, true}, {0.98, true}, {1.0, true}},
       19},
  };
  for (Script& sc : scripts) {
    SCOPED_TRACE(sc.name);
    CurveFit fit;
    fit.n = 2;
    fit.p = {Point(0, 0), Point(0.1, 0)};
    CurveStepTrace trace;
    EXPECT_EQ(CurveFitRun(fit, sc.step, &trace), sc.accepted);
    ASSERT_EQ(trace.size(), sc.want.size());
    for (size_t i = 0; i < trace.size(); ++i) {
      EXPECT_NEAR(trace[i].first, sc.want[i].first, 1e-12) << i;
      EXPECT_EQ(trace[i].second, sc.want[i].second) << i;
    }
  }
  // Refused for ever: halved until below 1e-6, points as at the start.
  CurveFit fit;
  fit.n = 2;
  fit.p = {Point(0, 0), Point(0.1, 0)};
  CurveStepTrace trace;
  EXPECT_EQ(CurveFitRun(fit, [](CurveFit& f, double) {
              f.p[0].x += 1.0;
              return false;
            }, &trace), 0);
  ASSERT_EQ(trace.size(), 20u);  // 1, 1/2, ..., 2^-19 < 1e-6 stops
  EXPECT_NEAR(trace.back().first, std::ldexp(1.0, -19), 1e-18);
  EXPECT_EQ(fit.p[0].x, 0.0);
}

TEST(CurveFit, AStepThatFoldsASegmentIsRefused) {
  CurveFit fit;
  fit.n = 3;
  fit.W = W, fit.H = H;
  fit.p = {Point(0, 0), Point(0.01, 0), Point(0.02, 0)};
  // Point 1 would pass point 2.
  fit.d = {Point(0, 0), Point(0.015, 0), Point(0, 0)};
  EXPECT_FALSE(CurveFitStep(fit, 1.0));
  fit.p = {Point(0, 0), Point(0.01, 0), Point(0.02, 0)};
  fit.w.assign(2 * fit.S * fit.P + 1, 1.0);
  EXPECT_TRUE(CurveFitStep(fit, 0.5));  // 0.0075 keeps the order; no image: no edges
  EXPECT_NEAR(fit.p[1].x, 0.0175, 1e-15);
  EXPECT_EQ(fit.largest, 0.0);
}

TEST(CurveFit, CoincidentNeighboursGiveNoDisplacement) {
  CurveFit fit;
  const Point a = StoredOf(152, 100, W, H), b = StoredOf(152, 130, W, H);
  CurveFitPrepare(fit, EdgeImage(W, H, HalfPlane(150.0, 0.0, 1.0, 0.0)), W, H, static_cast<double>(W) / H, 3.0, 5, 1.0,
                  0.25, {a, b, a});
  fit.d.assign(3, Point(7, 7));
  CurvePointDisplacement(fit, 1);
  EXPECT_EQ(fit.d[1].x, 0.0);
  EXPECT_EQ(fit.d[1].y, 0.0);
  // The ends still look for the edge: 2 px, half of it per step, in fitting units.
  CurvePointDisplacement(fit, 0);
  EXPECT_NEAR(std::fabs(fit.d[0].x), 1.0 * 2.0 / W, 0.05 * 2.0 / W);
  CurveFitFree(fit);
}

// The adjacency window from the settings.
TEST(CurveFit, AdjacencyWindowFollowsSharpnessAndRejection) {
  CurveFit fit;
  CurveFitPrepare(fit, nullptr, W, H, 4.0 / 3.0, 3.0, 5, 1.0, 0.25, {Point(0, 0), Point(0.1, 0)});
  const int32_t SP = 5 * kCurveSamplesPerPixel;
  ASSERT_EQ(fit.w.size(), static_cast<size_t>(2 * SP + 1));
  for (int32_t i = 0; i <= 2 * SP; ++i) {
    const double R = (i - SP) / static_cast<double>(SP);
    EXPECT_NEAR(fit.w[i], 0.75 * 0.5 * (std::cos(M_PI * R) + 1) + 0.25, 1e-15);
  }
  EXPECT_DOUBLE_EQ(fit.w[SP], 1.0);
  EXPECT_DOUBLE_EQ(fit.w[0], 0.25);
  CurveFitPrepare(fit, nullptr, W, H, 4.0 / 3.0, 3.0, 5, 2.0, 0.5, {Point(0, 0), Point(0.1, 0)});
  EXPECT_DOUBLE_EQ(fit.w[SP / 2], 0.5);  // R clamped to -1 from half-way out
  EXPECT_DOUBLE_EQ(fit.w[SP / 2 + SP / 4], 0.5 * 0.5 * (std::cos(M_PI * 0.5) + 1) + 0.5);
  EXPECT_DOUBLE_EQ(fit.G, 1.0);
}

struct Scene1 {
  explicit Scene1(int32_t frames, const std::vector<int32_t>& keyed = {})
      : frames_(W, H, [](int32_t f) { return EdgeImage(W, H, HalfPlane(150.2 + f, 0.0, 1.0, 0.0)); }),
        use(&frames_),
        s(frames, W, H) {
    std::vector<Point> pts;
    for (int32_t k = 0; k < 6; ++k) pts.push_back(StoredOf(152.2, 40.0 + 30.0 * k, W, H));
    curve = s.AddCurve(pts, frames, keyed);
  }
  GenFrames frames_;
  ScopedSource use;
  CurveScene s;
  int32_t curve = 0;
};

TEST(TrackCurves, KeyModesChooseTheFrames) {
  struct K {
    int32_t keyMode;
    std::vector<int32_t> keyed;
    bool fitted;
  } table[] = {
      {1, {}, false}, {1, {0}, true}, {-1, {0}, false}, {-1, {}, true}, {0, {}, true}, {0, {0}, true},
  };
  for (const K& k : table) {
    SCOPED_TRACE("keyMode " + std::to_string(k.keyMode) + (k.keyed.empty() ? " unkeyed" : " keyed"));
    Scene1 sc(1, k.keyed);
    const std::string before = sc.s.Curves();
    CurveTrackRequest rq;
    rq.frame = 0;
    rq.keyMode = k.keyMode;
    EXPECT_EQ(Track(sc.s.doc, rq), k.fitted ? 1 : 0);
    EXPECT_EQ(sc.s.Curves() != before, k.fitted);
  }
}

TEST(TrackCurves, RangesObjectsCancelAndProgress) {
  {
    // No object, no frame, not the animation range: nothing runs.
    Scene1 sc(4);
    const std::string before = sc.s.Curves();
    CurveTrackRequest rq;
    std::atomic<double> progress{-1};
    EXPECT_EQ(Track(sc.s.doc, rq, &progress), 0);
    EXPECT_EQ(sc.s.Curves(), before);
    EXPECT_EQ(sc.frames_.requests.load(), 0);
  }
  {
    // The object's shot: every frame, each its own edge (one pixel on per frame).
    Scene1 sc(4);
    CurveTrackRequest rq;
    rq.object = sc.s.camera;
    std::atomic<double> progress{0};
    EXPECT_EQ(Track(sc.s.doc, rq, &progress), 4);
    EXPECT_DOUBLE_EQ(progress.load(), 100.0);
    for (int32_t f = 0; f < 4; ++f)
      for (const Point& p : sc.s.Points(sc.curve, f)) EXPECT_NEAR(PixelOf(p, W, H).x, 150.2 + f, 0.1) << f;
  }
  {
    // Another object's curves are not this object's.
    Scene1 sc(2);
    CurveTrackRequest rq;
    rq.object = sc.s.camera + 1;
    rq.frame = 0;
    EXPECT_EQ(Track(sc.s.doc, rq), 0);
  }
  {
    // The animation range only.
    Scene1 sc(6);
    sc.s.doc.playFirst = 2, sc.s.doc.playLast = 3;
    CurveTrackRequest rq;
    rq.animationRangeOnly = true;
    EXPECT_EQ(Track(sc.s.doc, rq), 2);
    RotoKey k;
    for (int32_t f = 0; f < 6; ++f) {
      ASSERT_TRUE(GetCurveKey(sc.s.doc, sc.curve, 0, f, k));
      EXPECT_EQ(k.flag, f == 2 || f == 3 ? 1 : 0) << f;
    }
    // Outside the keys the points hold the nearest key.
    EXPECT_EQ(sc.s.Points(sc.curve, 0)[0].x, sc.s.Points(sc.curve, 2)[0].x);
    EXPECT_EQ(sc.s.Points(sc.curve, 5)[0].x, sc.s.Points(sc.curve, 3)[0].x);
  }
  {
    // Cancelled while frame 2 is fetched: that pair ends, nothing after it.
    Scene1 sc(6);
    std::atomic<int32_t> cancel{0};
    sc.frames_.onFrame = [&](int32_t f) {
      if (f == 2) cancel.store(1);
    };
    CurveTrackRequest rq;
    rq.object = sc.s.camera;
    std::atomic<double> progress{0};
    EXPECT_EQ(Track(sc.s.doc, rq, &progress, &cancel), 3);
    EXPECT_NEAR(progress.load(), 50.0, 1e-9);
    RotoKey k;
    for (int32_t f = 0; f < 6; ++f) {
      ASSERT_TRUE(GetCurveKey(sc.s.doc, sc.curve, 0, f, k));
      EXPECT_EQ(k.flag, f <= 2 ? 1 : 0) << f;
    }
  }
  {
    // Cancelled before the start: nothing at all.
    Scene1 sc(3);
    const std::string before = sc.s.Curves();
    std::atomic<int32_t> cancel{1};
    CurveTrackRequest rq;
    rq.object = sc.s.camera;
    EXPECT_EQ(Track(sc.s.doc, rq, nullptr, &cancel), 0);
    EXPECT_EQ(sc.s.Curves(), before);
  }
  {
    // A curve of one point is skipped.
    Scene1 sc(1);
    const int32_t one = sc.s.AddCurve({StoredOf(150, 100, W, H)}, 1);
    CurveTrackRequest rq;
    rq.curve = one;
    rq.frame = 0;
    EXPECT_EQ(Track(sc.s.doc, rq), 0);
  }
}

TEST(TrackCurves, ContinuousUpdateFillsTheFramesBetweenAsItGoes) {
  Scene1 sc(6);
  CurveTrackRequest rq;
  rq.curve = sc.curve;
  rq.object = sc.s.camera;
  rq.continuousUpdate = true;
  rq.animationRangeOnly = true;
  sc.s.doc.playFirst = 0, sc.s.doc.playLast = 2;
  int32_t seen = 0;
  sc.frames_.onFrame = [&](int32_t f) {
    // Frame 2 starts where the fit of frame 1 left the points (held forward).
    if (f == 2) {
      ++seen;
      EXPECT_NEAR(PixelOf(sc.s.Points(sc.curve, 2)[0], W, H).x, 151.2, 0.1);
    }
  };
  EXPECT_EQ(Track(sc.s.doc, rq), 3);
  EXPECT_EQ(seen, 1);
  for (int32_t f = 3; f < 6; ++f) EXPECT_EQ(sc.s.Points(sc.curve, f)[0].x, sc.s.Points(sc.curve, 2)[0].x);
}

// The same tracking inline and on the worker thread, which the caller polls.
TEST(TrackCurves, WorkerAndInlineRunWriteTheSamePoints) {
  Scene1 a(5), b(5);
  const int32_t second = a.s.AddCurve({StoredOf(148, 60, W, H), StoredOf(149, 90, W, H), StoredOf(148, 120, W, H)}, 5);
  b.s.AddCurve({StoredOf(148, 60, W, H), StoredOf(149, 90, W, H), StoredOf(148, 120, W, H)}, 5);
  ASSERT_EQ(a.s.Curves(), b.s.Curves());
  CurveTrackRequest rq;
  rq.object = a.s.camera;
  EXPECT_EQ(Track(a.s.doc, rq), 10);

  CurveTrackJob job;
  job.request = rq;
  std::atomic<int32_t> ended{0};
  b.s.doc.BeginUndo();
  std::unique_ptr<ThreadHandle> th = StartTrackCurves(b.s.doc, job, [&] { ended.store(1); });
  ASSERT_TRUE(th);
  double last = 0;
  while (!ended.load()) {
    const double p = job.progress.load();
    EXPECT_GE(p, last);
    last = p;
    std::this_thread::yield();
  }
  th->Join();
  b.s.doc.AcceptUndo("Curve tracking");
  EXPECT_EQ(job.fits.load(), 10);
  EXPECT_DOUBLE_EQ(job.progress.load(), 100.0);
  EXPECT_EQ(a.s.Curves(), b.s.Curves());
  EXPECT_NE(a.s.Points(second, 0)[1].x, StoredOf(149, 90, W, H).x);
  // Undo takes the worker's writes back.
  b.s.doc.UndoStep();
  Scene1 fresh(5);
  fresh.s.AddCurve({StoredOf(148, 60, W, H), StoredOf(149, 90, W, H), StoredOf(148, 120, W, H)}, 5);
  EXPECT_EQ(b.s.Curves(), fresh.s.Curves());
}

}  // namespace
