#include "reproject/vsegcache.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// The crossing rule written out for one pair: the end points included,
// parallel and collinear pairs never crossing.
bool Crosses(const Point& P, const Point& Q, const Point& S0, const Point& S1, double* t) {
  const double E = (S0.y - S1.y) * (Q.x - P.x) - (Q.y - P.y) * (S0.x - S1.x);
  if (E == 0) return false;
  const double tt = ((S0.y - S1.y) * (S0.x - P.x) - (S0.y - P.y) * (S0.x - S1.x)) / E;
  const double u = ((S0.y - P.y) * (Q.x - P.x) - (Q.y - P.y) * (S0.x - P.x)) / E;
  if (t) *t = tt;
  return tt >= 0 && tt <= 1 && u >= 0 && u <= 1;
}

// Every stored (not removed) segment that PQ crosses, by testing them all.
std::vector<int32_t> BruteForce(const VSegCache& c, const std::vector<bool>& gone, const Point& P, const Point& Q,
                                bool skipShared) {
  std::vector<int32_t> out;
  for (int32_t k = 0; k < c.starts.Count(); ++k) {
    if (gone[size_t(k)]) continue;
    const Point &S0 = c.starts[k], &S1 = c.ends[k];
    if (skipShared && (P == S0 || P == S1 || Q == S0 || Q == S1)) continue;
    if (Crosses(P, Q, S0, S1, nullptr)) out.push_back(k);
  }
  return out;
}

// The cache's answer is -1 exactly when nothing crosses, else one that does, with its t.
void ExpectAgrees(const VSegCache& c, const std::vector<bool>& gone, const Point& P, const Point& Q,
                  bool skipShared) {
  double t = -7;
  const int32_t k = c.FindCrossing(P, Q, skipShared, &t);
  const std::vector<int32_t> all = BruteForce(c, gone, P, Q, skipShared);
  if (all.empty()) {
    EXPECT_EQ(k, -1);
    return;
  }
  ASSERT_GE(k, 0) << all.size() << " crossings missed";
  EXPECT_NE(std::find(all.begin(), all.end(), k), all.end()) << k;
  double want = 0;
  Crosses(P, Q, c.starts[k], c.ends[k], &want);
  EXPECT_EQ(t, want);
}

Point Snap(double x, double y, double step) { return Point(std::round(x / step) * step, std::round(y / step) * step); }

TEST(VSegCache, FindCrossingEqualsTestingEverySegment) {
  struct Case {
    const char* name;
    int32_t count;
    double length, grid;  // segment length scale; end points snapped to the grid (0: none)
    int32_t removeEvery;
  };
  const Case cases[] = {
      {"short random", 3000, 0.05, 0, 0},
      {"long random", 400, 0.8, 0, 0},
      {"on a coarse grid: shared ends, collinear overlaps, centre lines", 1500, 0.3, 0.125, 0},
      {"after removals", 2000, 0.1, 1.0 / 64, 3},
  };
  std::mt19937 rng(17);
  std::uniform_real_distribution<double> u(-1, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Point> pts;
    std::vector<std::pair<int32_t, int32_t>> pairs;
    auto point = [&](double x, double y) { return c.grid > 0 ? Snap(x, y, c.grid) : Point(x, y); };
    for (int32_t k = 0; k < c.count; ++k) {
      const Point a = point(u(rng), u(rng));
      const Point b = point(a.x + c.length * u(rng), a.y + c.length * u(rng));
      pts.push_back(a), pts.push_back(b);
      pairs.emplace_back(2 * k, 2 * k + 1);
    }
    VSegCache cache;
    cache.EmptyBox();
    cache.BuildPairs(pts.data(), pairs.data(), int32_t(pairs.size()));
    std::vector<bool> gone(pairs.size(), false);
    if (c.removeEvery > 0)
      for (size_t k = 0; k < pairs.size(); k += size_t(c.removeEvery)) cache.RemoveSeg(int32_t(k)), gone[k] = true;
    EXPECT_EQ(cache.removals, c.removeEvery > 0 ? int32_t((pairs.size() + 2) / 3) : 0);
    for (int32_t q = 0; q < 3000; ++q) {
      // Queries from stored end points too, so shared ends are common.
      const Point P = q % 3 == 0 ? pts[size_t(q) % pts.size()] : point(u(rng), u(rng));
      const Point Q = q % 5 == 0 ? pts[size_t(q * 7 + 1) % pts.size()] : point(P.x + c.length * u(rng), P.y + c.length * u(rng));
      for (const bool skip : {false, true}) ExpectAgrees(cache, gone, P, Q, skip);
    }
  }
}

TEST(VSegCache, TheEdgeCases) {
  // A shared end point crosses unless skipped; collinear overlaps never cross.
  {
    VSegCache c;
    const Point line[] = {Point(0, 0), Point(1, 1)};
    c.BuildPolyline(line, 2);
    double t = -1;
    EXPECT_EQ(c.FindCrossing(Point(1, 1), Point(2, 0), false, &t), 0);
    EXPECT_EQ(t, 0);
    EXPECT_EQ(c.FindCrossing(Point(2, 0), Point(1, 1), false, &t), 0);
    EXPECT_EQ(t, 1);
    EXPECT_EQ(c.FindCrossing(Point(1, 1), Point(2, 0), true, &t), -1);
    EXPECT_EQ(c.FindCrossing(Point(0.5, 0.5), Point(2, 2), false, &t), -1);
    EXPECT_EQ(c.FindCrossing(Point(0, 1), Point(1, 0), false, &t), 0);
    EXPECT_DOUBLE_EQ(t, 0.5);
  }
  // A polyline of one point makes no segment.
  {
    VSegCache c;
    const Point one[] = {Point(0, 0)};
    c.BuildPolyline(one, 1);
    EXPECT_EQ(c.starts.Count(), 0);
    EXPECT_EQ(c.FindCrossing(Point(-1, -1), Point(1, 1), false), -1);
  }
  // Seven segments in one leaf split it: the one over the middle line at
  // least half the width stays at the root, short ones beside the line go
  // to both children of their row.
  {
    std::vector<Point> pts;
    std::vector<std::pair<int32_t, int32_t>> pairs;
    auto add = [&](Point a, Point b) {
      pairs.emplace_back(int32_t(pts.size()), int32_t(pts.size()) + 1);
      pts.push_back(a), pts.push_back(b);
    };
    add(Point(0, 0), Point(8, 8));    // the box corners: across both middle lines
    add(Point(1, 1), Point(2, 1));    // low left
    add(Point(5, 1), Point(6, 2));    // low right
    add(Point(1, 5), Point(2, 6));    // high left
    add(Point(3, 1.5), Point(5, 1.5));  // across x = 4, a quarter of the width, low
    add(Point(4, 6), Point(4, 7));    // on the line x = 4, high, share 0
    add(Point(0.5, 3), Point(7.5, 3));  // across x = 4 over most of the width, low
    VSegCache c;
    c.BuildPairs(pts.data(), pairs.data(), int32_t(pairs.size()));
    ASSERT_TRUE(c.root->split);
    auto holds = [](const SegQuadNode* n, int32_t k) {
      for (const SegBucket* b = n ? n->head : nullptr; b; b = b->nxt)
        for (int32_t s : b->slot)
          if (s == k) return true;
      return false;
    };
    EXPECT_TRUE(holds(c.root, 0));
    EXPECT_TRUE(holds(c.root, 6));
    EXPECT_TRUE(holds(c.root->c[0], 1));
    EXPECT_TRUE(holds(c.root->c[1], 2));
    EXPECT_TRUE(holds(c.root->c[2], 3));
    EXPECT_TRUE(holds(c.root->c[0], 4) && holds(c.root->c[1], 4));
    EXPECT_TRUE(holds(c.root->c[2], 5) && holds(c.root->c[3], 5));
    EXPECT_FALSE(holds(c.root, 4) || holds(c.root, 5));
    // Removed, a segment is no longer found; its slot is used again.
    EXPECT_EQ(c.FindCrossing(Point(3.5, 5.5), Point(4.5, 6.5), false), 5);
    c.RemoveSeg(5);
    EXPECT_EQ(c.FindCrossing(Point(3.5, 5.5), Point(4.5, 6.5), false), -1);
    EXPECT_FALSE(holds(c.root->c[2], 5) || holds(c.root->c[3], 5));
    const int32_t buckets = c.pool.bucketsUsed;
    c.starts.Append(Point(3, 6.5));
    c.ends.Append(Point(5, 6.5));
    c.InsertSeg(7);
    EXPECT_EQ(c.pool.bucketsUsed, buckets);
    EXPECT_EQ(c.FindCrossing(Point(3.5, 6), Point(3.5, 7), false), 7);
  }
}

TEST(VSegCache, SegmentsPiledOnOnePointStopSplitting) {
  std::vector<Point> pts;
  std::vector<std::pair<int32_t, int32_t>> pairs;
  pts.push_back(Point(-1, -1)), pts.push_back(Point(1, 1));
  pairs.emplace_back(0, 1);
  for (int32_t k = 0; k < 40; ++k) {
    pts.push_back(Point(0.25, 0.25)), pts.push_back(Point(0.25, 0.25 + 1e-300 * k));
    pairs.emplace_back(int32_t(pts.size()) - 2, int32_t(pts.size()) - 1);
  }
  VSegCache c;
  c.BuildPairs(pts.data(), pairs.data(), int32_t(pairs.size()));
  EXPECT_LT(c.pool.nodesUsed, 4 * VSegCache::kMaxDepth + 8);
  // Only the long diagonal crosses; the piled segments have no length.
  EXPECT_EQ(c.FindCrossing(Point(0, 0.25), Point(0.5, 0.25), false), 0);
  EXPECT_EQ(c.FindCrossing(Point(-1, 1), Point(1, -1), false), 0);
}

}  // namespace
