// The camera view's lasso against peers: the inside rule over random
// convex, concave and self-intersecting polygons equals cv::pointPolygonTest
// where the polygon is simple and the angle-sum winding number where it
// crosses itself; the tracker lasso task gives the same set with 0, 1, 4 and
// 16 workers; Ctrl lassos take solved positions projected as
// cv::projectPoints does, the only-visible-3-D rule and predicted positions;
// hidden trackers never; bad polygons and bad positions select nothing;
// rectangles from drags.
#include "viewmodel/base/camlasso.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "features/blipassign.h"
#include "foundation/parallel.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "support/bulktrk.h"
#include "support/trkscene.h"
#include "tracking/runtrk.h"
#include "tracking/solvedkit.h"
#include "tracking/trkrec.h"
#include "viewmodel/base/lassokit.h"
#include "viewmodel/base/objsel.h"
#include "viewmodel/base/uistate.h"

#ifdef ZV_HAVE_OPENCV
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Coordinates on a grid of 2^-11: exact in float and in every product the
// inside tests form, so the peers and ours see the same numbers.
double Grid(double v) { return std::round(v * 2048.0) / 2048.0; }

std::vector<Point> RandomPoints(int n, uint32_t seed, double lo = -1.1, double hi = 1.1) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(lo, hi);
  std::vector<Point> p(static_cast<size_t>(n));
  for (Point& q : p) q = Point(Grid(u(rng)), Grid(u(rng)));
  return p;
}

enum Kind { CONVEX, CONCAVE, CROSSING };

// Convex: points on an ellipse in angle order. Concave: a star of random
// radii. Crossing: random points joined in random order, or a pentagram.
std::vector<Point> Polygon(Kind kind, int n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<Point> p;
  const double cx = 0.4 * u(rng) - 0.2, cy = 0.4 * u(rng) - 0.2;
  if (kind == CROSSING && n == 5) {
    for (int i = 0; i < 5; ++i) {
      const double a = 2 * std::numbers::pi * (2 * i) / 5;
      p.emplace_back(Grid(cx + 0.8 * std::cos(a)), Grid(cy + 0.8 * std::sin(a)));
    }
    return p;
  }
  std::vector<double> ang(static_cast<size_t>(n));
  for (double& a : ang) a = 2 * std::numbers::pi * u(rng);
  std::sort(ang.begin(), ang.end());
  for (int i = 0; i < n; ++i) {
    const double r = kind == CONVEX ? 0.9 : 0.15 + 0.85 * u(rng);
    p.emplace_back(Grid(cx + r * std::cos(ang[size_t(i)])), Grid(cy + 0.7 * r * std::sin(ang[size_t(i)])));
  }
  if (kind == CROSSING) std::shuffle(p.begin(), p.end(), rng);
  return p;
}

// Exactly on an edge (grid arithmetic is exact): the peers disagree there.
bool OnBoundary(const std::vector<Point>& poly, const Point& q) {
  const size_t n = poly.size();
  for (size_t i = 0; i < n; ++i) {
    const Point a = poly[i], b = poly[(i + 1) % n];
    const double cross = (b.x - a.x) * (q.y - a.y) - (q.x - a.x) * (b.y - a.y);
    if (cross == 0 && q.x >= std::min(a.x, b.x) && q.x <= std::max(a.x, b.x) && q.y >= std::min(a.y, b.y) &&
        q.y <= std::max(a.y, b.y))
      return true;
  }
  return false;
}

// The winding number as the sum of the angles the edges subtend, in long double.
int AngleWinding(const std::vector<Point>& poly, const Point& q) {
  long double sum = 0;
  const size_t n = poly.size();
  for (size_t i = 0; i < n; ++i) {
    const long double ax = poly[i].x - q.x, ay = poly[i].y - q.y;
    const long double bx = poly[(i + 1) % n].x - q.x, by = poly[(i + 1) % n].y - q.y;
    sum += std::atan2(ax * by - ay * bx, ax * bx + ay * by);
  }
  return static_cast<int>(std::lround(sum / (2 * std::numbers::pi_v<long double>)));
}

#ifdef ZV_HAVE_OPENCV
// The reference answer: the peer's even-odd test where the polygon is simple,
// the angle-sum winding number where it crosses itself. -1 on the boundary.
int Reference(const std::vector<Point>& poly, Kind kind, const std::vector<cv::Point2f>& contour, const Point& q) {
  if (OnBoundary(poly, q)) return -1;
  if (kind != CROSSING) {
    const double r = cv::pointPolygonTest(contour, cv::Point2f(float(q.x), float(q.y)), false);
    return r > 0 ? 1 : 0;
  }
  return AngleWinding(poly, q) != 0 ? 1 : 0;
}

std::vector<cv::Point2f> Contour(const std::vector<Point>& poly) {
  std::vector<cv::Point2f> c;
  for (const Point& p : poly) c.emplace_back(float(p.x), float(p.y));
  return c;
}

struct Case {
  const char* what;
  Kind kind;
  int n;
  uint32_t seed;
};
const Case kCases[] = {
    {"convex 12", CONVEX, 12, 1},     {"convex 300", CONVEX, 300, 2},     {"concave star 20", CONCAVE, 20, 3},
    {"concave star 700", CONCAVE, 700, 4}, {"pentagram", CROSSING, 5, 5}, {"random crossing 9", CROSSING, 9, 6},
    {"random crossing 250", CROSSING, 250, 7},
};

TEST(LassoPolygon, InsideEqualsThePeersOnRandomPoints) {
  const std::vector<Point> pts = RandomPoints(100000, 11);
  for (const Case& c : kCases) {
    const std::vector<Point> poly = Polygon(c.kind, c.n, c.seed);
    const std::vector<cv::Point2f> contour = Contour(poly);
    const LassoPolygon lasso(poly);
    ASSERT_TRUE(lasso.Usable()) << c.what;
    int compared = 0, inside = 0, mismatches = 0, evenOddDiffers = 0;
    for (const Point& q : pts) {
      const int want = Reference(poly, c.kind, contour, q);
      if (want < 0) continue;
      ++compared;
      inside += want;
      if (lasso.Inside(q) != (want == 1)) ++mismatches;
      if (c.kind == CROSSING && want == 1 && cv::pointPolygonTest(contour, cv::Point2f(float(q.x), float(q.y)), false) < 0)
        ++evenOddDiffers;
    }
    EXPECT_EQ(mismatches, 0) << c.what;
    EXPECT_GT(compared, 99000) << c.what;
    EXPECT_GT(inside, 1000) << c.what;
    // The pentagram's centre is wound twice: the even-odd rule leaves it out.
    if (c.n == 5) EXPECT_GT(evenOddDiffers, 1000) << c.what;
  }
}
#endif

// The banded search visits only some edges; it must answer as the plain
// winding number of the blip code over every edge does.
TEST(LassoPolygon, BandsAnswerAsThePlainWindingNumber) {
  const std::vector<Point> pts = RandomPoints(20000, 21);
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    const std::vector<Point> poly = Polygon(seed % 2 ? CROSSING : CONCAVE, 40 + 90 * int(seed), seed);
    std::vector<double> xy;
    for (const Point& p : poly) xy.push_back(p.x), xy.push_back(p.y);
    const LassoPolygon lasso(poly);
    for (const Point& q : pts)
      ASSERT_EQ(lasso.Winding(q.x, q.y), WindingNumber(q.x, q.y, xy.data(), int32_t(poly.size())))
          << seed << " at " << q.x << "," << q.y;
  }
}

// Points on vertices, on edges and on the vertices' rows, level edges,
// repeated points, more heights than bands, slivers a few units of the last
// place high, and polygons scaled far down and up: the cells answer as the
// plain winding number over every edge, point by point.
TEST(LassoPolygon, CellsAnswerAsThePlainWindingNumberOnEdgesAndVertices) {
  auto snap = [](std::vector<Point> p, double step) {
    for (Point& q : p) q = Point(std::round(q.x / step) * step, std::round(q.y / step) * step);
    return p;
  };
  std::vector<LassoShape> shapes = {
      {"convex on a coarse grid", snap(Polygon(CONVEX, 40, 8), 0.125)},
      {"star on a coarse grid", snap(Polygon(CONCAVE, 60, 9), 0.0625)},
      {"crossing on a coarse grid", snap(Polygon(CROSSING, 30, 10), 0.0625)},
      {"pentagram", Polygon(CROSSING, 5, 5)},
      {"more heights than bands", Polygon(CROSSING, 3000, 12)},
      {"a long star", Polygon(CONCAVE, 2500, 13)},
  };
  for (LassoShape& sh : LassoEdgeShapes()) shapes.push_back(std::move(sh));
  // Every 1/32 over the area and random points; the probe adds the
  // vertices and the midpoints of the edges (exact on these grids).
  std::vector<Point> base = RandomPoints(4000, 14);
  for (int i = -40; i <= 40; ++i) {
    for (int j = -40; j <= 40; ++j) base.emplace_back(i / 32.0, j / 32.0);
    for (const double y : {5e-291, 1.5e-290, 2.5e-290}) base.emplace_back(i / 32.0, y);
  }
  for (const LassoShape& sh : shapes) {
    for (const double scale : LassoScales()) {
      const LassoProbe pr = ScaledLassoProbe(sh.poly, base, scale);
      const int32_t n = int32_t(pr.poly.size());
      const LassoPolygon lasso(pr.poly);
      ASSERT_TRUE(lasso.Usable()) << sh.what;
      int inside = 0;
      for (const Point& q : pr.pts) {
        const int32_t want = WindingNumber(q.x, q.y, pr.xy.data(), n);
        inside += want != 0;
        ASSERT_EQ(lasso.Winding(q.x, q.y), want) << sh.what << " scaled " << scale << " at " << q.x << "," << q.y;
      }
      EXPECT_GT(inside, 20) << sh.what << " scaled " << scale;
    }
  }
}

TEST(LassoPolygon, BadPolygonsAndBadPointsSelectNothing) {
  const std::vector<Point> square{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  const LassoPolygon s(square);
  ASSERT_TRUE(s.Usable());
  EXPECT_TRUE(s.Inside(0, 0));
  for (const Point& q : {Point(kNaN, 0), Point(0, kNaN), Point(kInf, 0), Point(-kInf, 0), Point(0, -kInf),
                         Point(1e300, 0), Point(-1e300, 1e300), Point(2 * kLassoFar, 0)})
    EXPECT_FALSE(s.Inside(q)) << q.x << "," << q.y;
  struct Bad {
    const char* what;
    std::vector<Point> poly;
  } bad[] = {
      {"empty", {}},
      {"one point", {{0, 0}}},
      {"two points", {{0, 0}, {1, 1}}},
      {"two distinct points repeated", {{0, 0}, {1, 1}, {0, 0}, {1, 1}, {1, 1}}},
      {"one point many times", {{0.5, 0.5}, {0.5, 0.5}, {0.5, 0.5}, {0.5, 0.5}}},
      {"a vertex not finite", {{-1, -1}, {1, -1}, {kNaN, 1}, {-1, 1}}},
      {"a vertex at infinity", {{-1, -1}, {kInf, -1}, {1, 1}, {-1, 1}}},
      {"a vertex far away", {{-1, -1}, {1e300, -1}, {1, 1}, {-1, 1}}},
  };
  for (const Bad& b : bad) {
    const LassoPolygon p(b.poly);
    EXPECT_FALSE(p.Usable()) << b.what;
    for (const Point& q : RandomPoints(200, 3)) EXPECT_FALSE(p.Inside(q)) << b.what;
  }
  // Repeated points inside a real polygon change nothing.
  const std::vector<Point> rep{{-1, -1}, {-1, -1}, {1, -1}, {1, -1}, {1, 1}, {-1, 1}, {-1, 1}};
  const LassoPolygon r(rep);
  for (const Point& q : RandomPoints(2000, 4)) EXPECT_EQ(r.Inside(q), s.Inside(q)) << q.x << "," << q.y;
}

TEST(MakeLassoRect, DragsBecomeRectangles) {
  struct Case {
    const char* what;
    std::vector<Point> in;
    int32_t mode, setting;
    std::vector<Point> want;
  } cases[] = {
      {"drag start and end", {{0.1, 0.1}, {-0.2, 0.3}}, -1, 1, {{0.1, 0.1}, {0.1, 0.3}, {-0.2, 0.3}, {-0.2, 0.1}}},
      {"a made rectangle and the new end",
       {{0.1, 0.1}, {0.1, 0.3}, {-0.2, 0.3}, {-0.2, 0.1}, {0.5, -0.5}},
       1,
       0,
       {{0.1, 0.1}, {0.1, -0.5}, {0.5, -0.5}, {0.5, 0.1}}},
      {"three points never", {{0, 0}, {1, 0}, {1, 1}}, 1, 1, {{0, 0}, {1, 0}, {1, 1}}},
      {"the setting off", {{0.1, 0.1}, {-0.2, 0.3}}, -1, 0, {{0.1, 0.1}, {-0.2, 0.3}}},
      {"mode 0 never", {{0.1, 0.1}, {-0.2, 0.3}}, 0, 1, {{0.1, 0.1}, {-0.2, 0.3}}},
      {"four points stay", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 1, 1, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
  };
  for (Case& c : cases) {
    EXPECT_EQ(MakeLassoRect(c.in, c.mode, c.setting), int32_t(c.want.size())) << c.what;
    ASSERT_EQ(c.in.size(), c.want.size()) << c.what;
    for (size_t i = 0; i < c.in.size(); ++i) {
      EXPECT_EQ(c.in[i].x, c.want[i].x) << c.what << " " << i;
      EXPECT_EQ(c.in[i].y, c.want[i].y) << c.what << " " << i;
    }
  }
}

TEST(LassoChunk, AtLeast32AndAbout16AWorker) {
  EXPECT_EQ(LassoChunk(100000, 1), 6250);
  EXPECT_EQ(LassoChunk(100000, 16), 391);  // ceiling of 100000 / 256
  EXPECT_EQ(LassoChunk(1000, 16), 32);
  EXPECT_EQ(LassoChunk(5, 4), 32);
}

// ---------------------------------------------------------------- the task on a scene

class LassoScene : public ::testing::Test {
 protected:
  LassoScene() : S(10) {}
  CamViewState State() {
    CamViewState st;
    st.doc = &S.scene.doc;
    st.camera = S.scene.camera;
    st.imageWidth = 1920, st.imageHeight = 1080;
    return st;
  }
  // The plain lasso of object o at frame f selects want inline and on 1, 4
  // and 16 workers.
  void ExpectLassoedWithAnyWorkers(int32_t o, const std::vector<Point>& poly, int32_t f,
                                   const std::vector<int32_t>& want) {
    const CamViewState st = State();
    Map3DCamView mapper(st);
    int32_t cam = o;
    mapper.Prepare(Transform(), f, cam);
    SceneDoc& doc = S.scene.doc;
    EXPECT_EQ(LassoedTrackers(doc, mapper, o, poly, f, false, false), want) << "inline";
    for (int w : {1, 4, 16}) {
      ParallelTaskPool pool(w);
      EXPECT_EQ(LassoedTrackers(doc, mapper, o, poly, f, false, false, &pool), want) << w << " workers";
    }
  }
  // Inside by the blip code's winding number.
  static bool Inside(const std::vector<Point>& poly, const Point& p) {
    std::vector<double> xy;
    for (const Point& v : poly) xy.push_back(v.x), xy.push_back(v.y);
    return WindingNumber(p.x, p.y, xy.data(), int32_t(poly.size())) != 0;
  }
  // The rule read through the access layer, one tracker at a time: a tracker
  // valid at frame f is in by its position, an unfinished one that is not
  // locked by its predicted position. valid and at, when asked for, get the
  // frame's validity and position.
  static bool InByTheRule(TrkAxs& axs, int32_t t, int32_t f, const std::vector<Point>& poly, bool* valid = nullptr,
                          Point* at = nullptr) {
    Point p, q;
    double fom = 0;
    const bool v = (axs.GetTrkFrame(t, f, p, fom, false) & TRK_VALID) != 0;
    if (valid) *valid = v;
    if (at) *at = p;
    return v ? Inside(poly, p) : !axs.IsTrkLocked(t) && PredictTrkPos(axs, t, f, q) && Inside(poly, q);
  }
  trktest::SolvedScene S;
};

#ifdef ZV_HAVE_OPENCV
TEST_F(LassoScene, HundredThousandTrackersTheSameSetWithAnyWorkers) {
  SceneDoc& doc = S.scene.doc;
  TrkAxs& axs = S.scene.axs();
  const int32_t kN = 100000, f = 3;
  const std::vector<Point> pos = RandomPoints(kN, 31, -1.05, 1.05);
  std::vector<int32_t> rows;
  // Finished trackers: no predictions.
  S.scene.Fill([&] { rows = AddBulkTrackers(doc, S.scene.camera, f, pos, 1); });
  ASSERT_EQ(axs.TNTracker(), kN);
  ASSERT_EQ(axs.GetTrkPos(rows[7], f, false).x, pos[7].x);
  const CamViewState st = State();
  Map3DCamView mapper(st);
  int32_t cam = S.scene.camera;
  mapper.Prepare(Transform(), f, cam);
  std::vector<std::unique_ptr<ParallelTaskPool>> pools;
  for (int w : {1, 4, 16}) pools.push_back(std::make_unique<ParallelTaskPool>(w));
  for (const Case& c : kCases) {
    const std::vector<Point> poly = Polygon(c.kind, c.n, c.seed);
    const std::vector<cv::Point2f> contour = Contour(poly);
    std::vector<int32_t> want;
    std::vector<uint8_t> boundary(size_t(kN) + rows.back() + 1, 0);
    for (int32_t i = 0; i < kN; ++i) {
      const int r = Reference(poly, c.kind, contour, pos[size_t(i)]);
      if (r < 0) boundary[size_t(rows[size_t(i)])] = 1;
      if (r == 1) want.push_back(rows[size_t(i)]);
    }
    // Points exactly on an edge depend on each rule's tie-break: left out.
    auto got = [&](ParallelTaskPool* pool) {
      std::vector<int32_t> g = LassoedTrackers(doc, mapper, S.scene.camera, poly, f, false, false, pool);
      std::erase_if(g, [&](int32_t t) { return boundary[size_t(t)] != 0; });
      return g;
    };
    EXPECT_EQ(got(nullptr), want) << c.what << " inline";
    for (auto& pool : pools) EXPECT_EQ(got(pool.get()), want) << c.what << " with " << pool->Workers() << " workers";
  }
}

// A Ctrl lasso takes the solved position projected through the view's
// camera (checked against cv::projectPoints); with only-visible-3-D that
// counts only where the tracker has a 2-D position at the frame.
TEST_F(LassoScene, CtrlLassoTakesProjectedSolvedPositions) {
  SceneDoc& doc = S.scene.doc;
  TrkAxs& axs = S.scene.axs();
  const int32_t f = 4;
  const Vector X = S.InFrontAt(f, 20, 1.2, -0.6);
  // Tracked far from its projection (outside the lasso), then one without a
  // position at f, one hidden, one plain inside.
  const int32_t moved = S.Track(X, 0, 9);
  S.scene.Fill([&] { axs.SetTrkFrame(moved, f, TRK_FLAGS_TRACKED, Point(-0.9, -0.9), 0.9, true); });
  const int32_t gap = S.Track(X, 0, 9);
  S.scene.Fill([&] {
    axs.SetTrkFrame(gap, f, 0, Point(), 0, true);
    doc.SetInt(1, A_TRACKER, gap, TRACKER_DONE);
  });
  const int32_t hidden = S.Track(X, 0, 9);
  S.scene.Fill([&] { doc.SetInt(0, A_TRACKER, hidden, TRACKER_SHOWN); });
  // The peer's projection of X, a small square around it.
  const Transform M = Transform::Inverse(S.scene.Pose(S.scene.camera, f));
  cv::Matx33d R;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) R(i, j) = M.m[j][i];
  cv::Vec3d rvec, tvec(M.m[3][0], M.m[3][1], M.m[3][2]);
  cv::Rodrigues(R, rvec);
  const double k = 1 / std::tan(trktest::SolvedScene::kFov / 2), A = trktest::SolvedScene::kAspect;
  const cv::Matx33d K(-k, 0, 0, 0, k * A, 0, 0, 0, 1);
  std::vector<cv::Point2d> uv;
  cv::projectPoints(std::vector<cv::Point3d>{{X.x, X.y, X.z}}, rvec, tvec, K, cv::noArray(), uv);
  const double cx = uv[0].x, cy = uv[0].y, e = 0.01;
  ASSERT_LT(std::fabs(cx), 0.9);
  const std::vector<Point> square{{cx - e, cy - e}, {cx + e, cy - e}, {cx + e, cy + e}, {cx - e, cy + e}};
  // The same square shifted by 1.2 e misses the projection.
  const std::vector<Point> beside{{cx + 0.2 * e, cy - e}, {cx + 2.2 * e, cy - e}, {cx + 2.2 * e, cy + e},
                                  {cx + 0.2 * e, cy + e}};
  const CamViewState st = State();
  Map3DCamView mapper(st);
  int32_t cam = S.scene.camera;
  mapper.Prepare(Transform(), f, cam);
  const int32_t o = S.scene.camera;
  using V = std::vector<int32_t>;
  EXPECT_EQ(LassoedTrackers(doc, mapper, o, square, f, false, false), V{}) << "plain: no 2-D position inside";
  EXPECT_EQ(LassoedTrackers(doc, mapper, o, square, f, true, false), (V{moved, gap})) << "ctrl";
  EXPECT_EQ(LassoedTrackers(doc, mapper, o, square, f, true, true), V{moved}) << "ctrl, only visible 3-D";
  EXPECT_EQ(LassoedTrackers(doc, mapper, o, beside, f, true, false), V{}) << "ctrl beside the projection";
}

// An unfinished tracker without a position at the frame is lassoed at its
// predicted position; a finished one is not.
TEST_F(LassoScene, PredictedPositionsOfUnfinishedTrackers) {
  SceneDoc& doc = S.scene.doc;
  TrkAxs& axs = S.scene.axs();
  const int32_t f = 6;
  int32_t open = -1, done = -1;
  S.scene.Fill([&] {
    for (int32_t* t : {&open, &done}) {
      axs.CreateTrk(*t, S.scene.camera);
      for (int32_t g = 0; g <= 4; ++g) axs.SetTrkFrame(*t, g, TRK_FLAGS_TRACKED, Point(0.1 + 0.05 * g, 0.2), 0.9, true);
      axs.SetTrkEnabled(*t, 0, true);
    }
    doc.SetInt(1, A_TRACKER, done, TRACKER_DONE);
  });
  Point p;
  ASSERT_TRUE(PredictTrkPos(axs, open, f, p));
  const double e = 0.02;
  const std::vector<Point> around{{p.x - e, p.y - e}, {p.x + e, p.y - e}, {p.x + e, p.y + e}, {p.x - e, p.y + e}};
  const CamViewState st = State();
  Map3DCamView mapper(st);
  int32_t cam = S.scene.camera;
  mapper.Prepare(Transform(), f, cam);
  EXPECT_EQ(LassoedTrackers(doc, mapper, S.scene.camera, around, f, false, false), std::vector<int32_t>{open});
  // Bad positions in the records are outside whatever the lasso.
  S.scene.Fill([&] {
    axs.SetTrkFrame(done, f, TRK_FLAGS_TRACKED, Point(kNaN, 0), 0.9, true);
    axs.SetTrkFrame(open, f, TRK_FLAGS_TRACKED, Point(kInf, -kInf), 0.9, true);
  });
  const std::vector<Point> all{{-5, -5}, {5, -5}, {5, 5}, {-5, 5}};
  EXPECT_EQ(LassoedTrackers(doc, mapper, S.scene.camera, all, f, false, false), std::vector<int32_t>{});
}
#endif

// A mixed list over several blocks of the task: hidden trackers, finished
// ones without a position, unfinished ones at their predicted positions and
// entries naming no row, against the rule read through the access layer and
// the blip code's winding number, tracker by tracker.
TEST_F(LassoScene, MixedTrackersAsTheRuleReadOneByOne) {
  SceneDoc& doc = S.scene.doc;
  TrkAxs& axs = S.scene.axs();
  const int32_t kN = 3000, kOpen = 600, f = 6, o = S.scene.camera;
  const std::vector<Point> pos = RandomPoints(kN + kOpen, 41, -1.05, 1.05);
  std::vector<int32_t> rows;
  S.scene.Fill([&] {
    rows = AddBulkTrackers(doc, o, f, std::vector<Point>(pos.begin(), pos.begin() + kN), 1);
    for (int32_t i = 0; i < kN; ++i) {
      const int32_t t = rows[size_t(i)];
      if (i % 5 == 0) doc.SetInt(0, A_TRACKER, t, TRACKER_SHOWN);
      if (i % 11 == 0) axs.SetTrkFrame(t, f, 0, Point(), 0, true);
    }
    // Trackers with records up to frame 4 only: half of them unfinished.
    for (int32_t i = kN; i < kN + kOpen; ++i) {
      int32_t t = -1;
      axs.CreateTrk(t, o);
      for (int32_t g = 0; g <= 4; ++g)
        axs.SetTrkFrame(t, g, TRK_FLAGS_TRACKED, Point(pos[size_t(i)].x - 0.01 * (6 - g), pos[size_t(i)].y), 0.9, true);
      axs.SetTrkEnabled(t, 0, true);
      doc.SetInt(i % 2, A_TRACKER, t, TRACKER_DONE);
      if (i % 3 == 0) doc.SetInt(0, A_TRACKER, t, TRACKER_SHOWN);
      rows.push_back(t);
    }
    // Entries that name no row.
    const int32_t listed = doc.GetCount(A_OBJECT, o, OBJ_TRACKERS);
    for (int32_t k = 0; k < 40; ++k) doc.SetInt(kN + kOpen + 1000 + k, A_OBJECT, o, OBJ_TRACKERS, listed + k);
  });
  ASSERT_EQ(doc.GetCount(A_OBJECT, o, OBJ_TRACKERS), kN + kOpen + 40);
  const std::vector<Point> poly = Polygon(CROSSING, 9, 6);
  std::vector<int32_t> want;
  int predicted = 0, hiddenInside = 0;
  for (const int32_t t : rows) {
    bool valid = false;
    const bool in = InByTheRule(axs, t, f, poly, &valid);
    if (in && !axs.IsTrkShown(t)) ++hiddenInside;
    if (in && axs.IsTrkShown(t)) {
      want.push_back(t);
      predicted += valid ? 0 : 1;
    }
  }
  ASSERT_GT(predicted, 20);
  ASSERT_GT(hiddenInside, 20);
  ExpectLassoedWithAnyWorkers(o, poly, f, want);
}

// Trackers whose frame read takes the offset and the enable keys (offsets
// active at the frame moving them across the lasso's edge, unfinished ones
// disabled there), in chunks as short as the pools make them: the set of
// the rule read one tracker at a time.
TEST_F(LassoScene, OffsetsAndEnableKeysAsTheRuleReadOneByOne) {
  SceneDoc& doc = S.scene.doc;
  TrkAxs& axs = S.scene.axs();
  const int32_t kN = 3000, kFull = 600, f = 5, o = S.scene.camera;
  const std::vector<Point> pos = RandomPoints(kN + kFull, 53, -1.05, 1.05);
  std::vector<int32_t> rows;
  S.scene.Fill([&] {
    rows = AddBulkTrackers(doc, o, f, std::vector<Point>(pos.begin(), pos.begin() + kN), 1);
    // Trackers with every list (the bulk ones have no offset curve), some
    // with an offset active at the frame, some disabled there, some hidden;
    // half of them unfinished.
    for (int32_t i = kN; i < kN + kFull; ++i) {
      int32_t t = -1;
      axs.CreateTrk(t, o);
      axs.SetTrkFrame(t, f, TRK_FLAGS_TRACKED, pos[size_t(i)], 0.9, true);
      axs.SetTrkEnabled(t, 0, true);
      if (i % 3 == 0) {
        axs.SetTrkOffsetActive(t, 0, true);
        axs.SetTrkOffset(t, f, Point(i % 2 ? 0.6 : -0.6, 0.2));
      }
      if (i % 8 == 1) axs.SetTrkEnabled(t, f, false);
      if (i % 7 == 0) doc.SetInt(0, A_TRACKER, t, TRACKER_SHOWN);
      doc.SetInt(i % 4 == 1 ? 0 : 1, A_TRACKER, t, TRACKER_DONE);
      rows.push_back(t);
    }
  });
  const std::vector<Point> poly = Polygon(CONCAVE, 40, 8);
  std::vector<int32_t> want;
  int moved = 0, disabled = 0;
  for (const int32_t t : rows) {
    Point p, raw;
    double fom = 0;
    bool valid = false;
    const bool in = InByTheRule(axs, t, f, poly, &valid, &p);
    axs.GetTrkFrame(t, f, raw, fom, true);
    if (!axs.IsTrkShown(t)) continue;
    moved += valid && Inside(poly, p) != Inside(poly, raw) ? 1 : 0;
    disabled += valid ? 0 : 1;
    if (in) want.push_back(t);
  }
  ASSERT_GT(moved, 15);
  ASSERT_GT(disabled, 30);
  ExpectLassoedWithAnyWorkers(o, poly, f, want);
}

TEST_F(LassoScene, SelectTrackersRecordsUndo) {
  SceneDoc& doc = S.scene.doc;
  TrkAxs& axs = S.scene.axs();
  const int32_t a = S.scene.AddTracker(), b = S.scene.AddTracker();
  doc.BeginUndo();
  SelectTrackers(doc, {b});
  doc.AcceptUndo("Lasso Selection");
  EXPECT_FALSE(axs.IsTrkSelected(a));
  EXPECT_TRUE(axs.IsTrkSelected(b));
  doc.UndoStep();
  EXPECT_FALSE(axs.IsTrkSelected(b));
}

// How a lasso ends, by its points and Ctrl: the undo step it leaves.
TEST(CamLassoDecideEnd, PointsAndCtrlNameTheStep) {
  struct Case {
    size_t points;
    bool ctrl;
    CamLassoEndKind kind;
    const char* label;
  };
  const Case cases[] = {
      {0, false, CAMLASSO_CLEARED, "Clear Selection"},  {1, false, CAMLASSO_CLEARED, "Clear Selection"},
      {0, true, CAMLASSO_NOTHING, nullptr},             {1, true, CAMLASSO_NOTHING, nullptr},
      {2, false, CAMLASSO_SELECTED, "Lasso Selection"}, {2, true, CAMLASSO_SELECTED, "Lasso Selection"},
      {40, false, CAMLASSO_SELECTED, "Lasso Selection"},
  };
  for (const Case& c : cases) {
    const CamLassoEnd e = CamLassoDecideEnd(c.points, c.ctrl);
    EXPECT_EQ(e.kind, c.kind) << c.points << " " << c.ctrl;
    EXPECT_STREQ(e.label ? e.label : "", c.label ? c.label : "") << c.points << " " << c.ctrl;
  }
}

// A press clears the selection inside the lasso's one group; the release
// keeps it, clears it or gives the press's state back, as decided.
TEST_F(LassoScene, LassoDragIsOneStepOrNone) {
  SceneDoc& doc = S.scene.doc;
  TrkAxs& axs = S.scene.axs();
  const int32_t a = S.scene.AddTracker(), b = S.scene.AddTracker();
  auto selectA = [&] {
    doc.BeginUndo();
    axs.SetTrkSelected(a, true);
    doc.AcceptUndo("Select Tracker");
  };
  auto lastStep = [&] {
    Str t;
    return doc.GetUndoText(t, 0) ? std::string(t.Text()) : std::string();
  };
  // A Ctrl click: nothing recorded, a selected again.
  selectA();
  CamLassoBegin(doc, S.scene.camera, Point(0.1, 0.2));
  EXPECT_FALSE(axs.IsTrkSelected(a));
  EXPECT_EQ(UiState(doc).lassoPts, std::vector<Point>{Point(0.1, 0.2)});
  EXPECT_EQ(CamLassoFinish(doc, true).kind, CAMLASSO_NOTHING);
  EXPECT_TRUE(axs.IsTrkSelected(a));
  EXPECT_EQ(lastStep(), "Select Tracker");
  EXPECT_TRUE(UiState(doc).lassoPts.empty());
  // A plain click clears, one step that undoes to a selected.
  CamLassoBegin(doc, S.scene.camera, Point(0.1, 0.2));
  EXPECT_EQ(CamLassoFinish(doc, false).kind, CAMLASSO_CLEARED);
  EXPECT_EQ(lastStep(), "Clear Selection");
  EXPECT_FALSE(axs.IsTrkSelected(a));
  doc.UndoStep();
  EXPECT_TRUE(axs.IsTrkSelected(a));
  // A drawn lasso selecting b: one step, the polygon kept as the last lasso.
  CamLassoBegin(doc, S.scene.camera, Point(0, 0));
  UiState(doc).lassoPts.push_back(Point(1, 0));
  UiState(doc).lassoPts.push_back(Point(1, 1));
  SelectTrackers(doc, {b});
  const std::vector<Point> drawn = UiState(doc).lassoPts;
  EXPECT_EQ(CamLassoFinish(doc, false).kind, CAMLASSO_SELECTED);
  EXPECT_EQ(lastStep(), "Lasso Selection");
  EXPECT_EQ(UiState(doc).lastLasso, drawn);
  EXPECT_TRUE(UiState(doc).lassoPts.empty());
  EXPECT_FALSE(axs.IsTrkSelected(a));
  EXPECT_TRUE(axs.IsTrkSelected(b));
  doc.UndoStep();
  EXPECT_TRUE(axs.IsTrkSelected(a));
  EXPECT_FALSE(axs.IsTrkSelected(b));
  // A cancelled lasso gives the press's state back with no step.
  CamLassoBegin(doc, S.scene.camera, Point(0, 0));
  CamLassoAbandon(doc);
  EXPECT_TRUE(axs.IsTrkSelected(a));
  EXPECT_FALSE(axs.IsTrkSelected(b));
  // A lasso of two trackers while another item is current: the selector names
  // the trackers, not that item; Undo makes the item current again.
  doc.BeginUndo();
  SetCurrentThing(doc, SelThing{TK_CAMERA, S.scene.camera});
  doc.AcceptUndo("Select from toolbar");
  CamLassoBegin(doc, S.scene.camera, Point(0, 0));
  UiState(doc).lassoPts.push_back(Point(1, 1));
  SelectTrackers(doc, {a, b});
  EXPECT_EQ(CamLassoFinish(doc, false).kind, CAMLASSO_SELECTED);
  SelThing cur;
  EXPECT_FALSE(CurrentThing(doc, cur));
  EXPECT_EQ(SelectorSummary(doc), "(2 trackers)");
  doc.UndoStep();
  ASSERT_TRUE(CurrentThing(doc, cur));
  EXPECT_EQ(cur.kind, TK_CAMERA);
}

}  // namespace
