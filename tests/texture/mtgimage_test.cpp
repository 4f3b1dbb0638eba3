// The extraction rasterizer against a brute-force test of every unit centre
// (inside when no edge of the triangle lies more than half a unit beyond it),
// its block runs, the 360-degree seam rule, the visibility buffer's order,
// and identical results for any number of workers.
#include "texture/mtgimage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace {

using Cover = std::map<std::pair<int, int>, std::vector<int>>;  // (x, y) -> faces, in run order

class Collect : public MTGBlockTask {
 public:
  explicit Collect(const MTGRaster& r) : MTGBlockTask(r), seen(r.Height() * r.Width()) {}
  void Action(int32_t x, int32_t y, int32_t face, int32_t) override {
    seen[static_cast<size_t>(y) * raster.Width() + x].push_back(face);
  }
  std::vector<std::vector<int>> seen;
};

// -1 outside, 1 inside, 0 within 1e-7 of the boundary (left out of the comparison).
int BruteInside(const double t[3][2], double px, double py) {
  const double cx = (t[0][0] + t[1][0] + t[2][0]) / 3, cy = (t[0][1] + t[1][1] + t[2][1]) / 3;
  double worst = -1e300;
  for (int i = 0; i < 3; ++i) {
    const int j = (i + 1) % 3;
    const double dx = t[j][0] - t[i][0], dy = t[j][1] - t[i][1], len = std::hypot(dx, dy);
    double nx = dy / len, ny = -dx / len;
    if (nx * (cx - t[i][0]) + ny * (cy - t[i][1]) > 0) nx = -nx, ny = -ny;
    worst = std::max(worst, nx * (px - t[i][0]) + ny * (py - t[i][1]) - 0.5);
  }
  if (std::fabs(worst) < 1e-7) return 0;
  return worst < 0 ? 1 : -1;
}

std::vector<std::vector<int>> Rasterise(const std::vector<std::array<double, 6>>& tris, int W, int H, bool rounded,
                                        ParallelTaskPool* pool) {
  MTGRaster r;
  r.Prepare(H, W, H, rounded, false);
  class Add : public ParallelTask {
   public:
    Add(MTGRaster& r, const std::vector<std::array<double, 6>>& t) : raster(r), tris(t) {}
    void Run(int first, int count, int) override {
      for (int i = first; i < first + count; ++i) {
        const auto& a = tris[static_cast<size_t>(i)];
        const double t[3][2] = {{a[0], a[1]}, {a[2], a[3]}, {a[4], a[5]}};
        raster.AddTriangle(i, t);
      }
    }
    MTGRaster& raster;
    const std::vector<std::array<double, 6>>& tris;
  } add(r, tris);
  MTGRunTask(pool, add, static_cast<int32_t>(tris.size()));
  r.Index(pool);
  Collect c(r);
  MTGRunTask(pool, c, static_cast<int32_t>(r.Work().size()));
  return c.seen;
}

std::vector<std::array<double, 6>> RandomTriangles(uint64_t seed, int n, int W, int H) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> ux(-10, W + 10), uy(-10, H + 10), small(-3, 3), u01(0, 1);
  std::vector<std::array<double, 6>> out;
  for (int i = 0; i < n; ++i) {
    const double x = ux(rng), y = uy(rng);
    switch (i % 4) {
      case 0:  // ordinary
        out.push_back({x, y, x + 40 * small(rng), y + 30 * small(rng), x + 50 * small(rng), y + 20 * small(rng)});
        break;
      case 1:  // smaller than a unit
        out.push_back({x, y, x + 0.3 * u01(rng), y + 0.2 * u01(rng), x - 0.2 * u01(rng), y + 0.3 * u01(rng)});
        break;
      case 2: {  // sliver: a long thin needle
        const double a = 6.283 * u01(rng), L = 80 * u01(rng) + 5, wdt = 0.05 * u01(rng);
        out.push_back({x, y, x + L * std::cos(a), y + L * std::sin(a), x + L * std::cos(a) - wdt * std::sin(a),
                       y + L * std::sin(a) + wdt * std::cos(a)});
        break;
      }
      default:  // wide and flat
        out.push_back({x, y, x + 200 * small(rng), y + 0.4 * small(rng), x + 150 * small(rng), y + 0.3 * small(rng)});
    }
  }
  return out;
}

TEST(ExtractionRaster, TexturePassCoverageEqualsTheBruteForceCentreTest) {
  const int W = 150, H = 97;
  const auto tris = RandomTriangles(147, 400, W, H);
  const auto seen = Rasterise(tris, W, H, false, nullptr);
  int compared = 0, inside = 0;
  for (size_t i = 0; i < tris.size(); ++i) {
    const auto& a = tris[i];
    const double t[3][2] = {{a[0], a[1]}, {a[2], a[3]}, {a[4], a[5]}};
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const int want = BruteInside(t, x, y);
        if (want == 0) continue;
        const auto& f = seen[static_cast<size_t>(y) * W + x];
        const int times = static_cast<int>(std::count(f.begin(), f.end(), static_cast<int>(i)));
        ASSERT_EQ(times, want > 0 ? 1 : 0) << "triangle " << i << " at " << x << "," << y;
        ++compared;
        inside += want > 0;
      }
  }
  EXPECT_GT(inside, 10000);
  EXPECT_GT(compared, static_cast<int>(tris.size()) * W * H * 99 / 100);
}

TEST(ExtractionRaster, TinyTrianglesStillMakeSpans) {
  const int W = 20, H = 20;
  for (const std::array<double, 6>& a : std::vector<std::array<double, 6>>{{5.3, 7.45, 5.32, 7.47, 5.28, 7.5},
                                                                          {10.5, 3.0, 10.6, 3.0, 10.55, 3.08},
                                                                          {2.01, 2.99, 2.02, 2.99, 2.015, 3.0}}) {
    const auto tex = Rasterise({a}, W, H, false, nullptr);
    const auto img = Rasterise({a}, W, H, true, nullptr);
    std::set<int> rowsTex, rowsImg;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        if (!tex[y * W + x].empty()) rowsTex.insert(y);
        if (!img[y * W + x].empty()) rowsImg.insert(y);
      }
    // Rounded ends never leave a row empty; ceil/floor ends may at the tip.
    EXPECT_FALSE(rowsTex.empty()) << a[0];
    EXPECT_TRUE(std::includes(rowsImg.begin(), rowsImg.end(), rowsTex.begin(), rowsTex.end())) << a[0];
    EXPECT_GE(rowsImg.size(), 2u) << a[0];
  }
}

TEST(ExtractionRaster, SpansAreCutAtBlocksAndWideSeamSpansWrap) {
  struct Case {
    bool vr;
    int xs, xe;
    std::vector<std::pair<int, int>> pieces;  // row 0 after indexing
  } cases[] = {
      {false, 10, 140, {{10, 64}, {64, 128}, {128, 140}}},
      {false, -5, 3, {{0, 3}}},
      {false, 195, 260, {{195, 200}}},
      // 360-degree image: at least half the width crosses the edge.
      {true, 10, 110, {{0, 9}, {109, 128}, {128, 192}, {192, 200}}},
      {true, 0, 100, {{99, 128}, {128, 192}, {192, 200}}},
      {true, 10, 109, {{10, 64}, {64, 109}}},
  };
  for (const Case& c : cases) {
    MTGRaster r;
    r.Prepare(1, 200, 1, true, c.vr);
    r.AddSpan(7, c.xs, c.xe, 0);
    r.AddSpan(7, 5, 9, -1);  // rows outside are dropped
    r.AddSpan(7, 5, 9, 1);
    r.Index(nullptr);
    std::vector<std::pair<int, int>> got;
    for (const MTGSpan& s : r.Row(0).spans) got.push_back({s.xs, s.xe});
    EXPECT_EQ(got, c.pieces) << c.xs << ".." << c.xe << (c.vr ? " vr" : "");
  }
}

TEST(ExtractionRaster, OneFourAndSixteenWorkersGiveTheSameRuns) {
  const int W = 300, H = 200;
  const auto tris = RandomTriangles(9, 3000, W, H);
  const auto inline0 = Rasterise(tris, W, H, true, nullptr);
  for (int workers : {1, 4, 16}) {
    ParallelTaskPool pool(workers);
    EXPECT_EQ(Rasterise(tris, W, H, true, &pool), inline0) << workers;
    EXPECT_EQ(Rasterise(tris, W, H, false, &pool), Rasterise(tris, W, H, false, nullptr)) << workers;
  }
}

// Chunks on pools of 1, 4 and 16 workers taking items of the runs (all:
// TakeAll, else Take): every item once.
void ExpectEveryItemTakenOnce(bool all) {
  class Count : public ParallelTask {
   public:
    Count(int32_t n, int32_t workers, bool a) : runs(n, workers), seen(static_cast<size_t>(n)), all(a) {}
    void Run(int, int count, int worker) override {
      auto take = [&](int32_t first, int32_t size) {
        for (int32_t i = first; i < first + size; ++i) seen[static_cast<size_t>(i)].fetch_add(1);
      };
      if (all)
        runs.TakeAll(worker, take);
      else
        runs.Take(count, worker, take);
    }
    MTGRuns runs;
    std::vector<std::atomic<int>> seen;
    bool all;
  };
  for (int32_t n : {0, 1, 7, 1000, 16411})
    for (int workers : {1, 4, 16}) {
      ParallelTaskPool pool(workers);
      for (int rep = 0; rep < 3; ++rep) {
        Count task(n, workers, all);
        MTGRunTask(&pool, task, n);
        for (int32_t i = 0; i < n; ++i)
          ASSERT_EQ(task.seen[static_cast<size_t>(i)].load(), 1) << n << " " << workers << " " << i << " " << all;
      }
    }
}

// Every item once, whatever the pool; on one thread a worker's chunks take
// its own run (items n w / workers .. n (w + 1) / workers) first, then the
// runs after it in turn.
TEST(WorkerRuns, EveryItemOnceOwnRunFirstThenTheFollowingRuns) {
  ExpectEveryItemTakenOnce(false);
  struct Case {
    int32_t n, workers, worker, count;
    std::vector<std::pair<int32_t, int32_t>> ranges;  // (first, size) in call order
  };
  const Case cases[] = {
      {100, 4, 2, 25, {{50, 25}}},
      {100, 4, 2, 30, {{50, 25}, {75, 5}}},
      {100, 4, 3, 100, {{75, 25}, {0, 25}, {25, 25}, {50, 25}}},
      {10, 3, 1, 4, {{3, 3}, {6, 1}}},
      {10, 3, 5, 2, {{6, 2}}},  // worker numbers past the runs wrap around
      {5, 1, 0, 9, {{0, 5}}},   // fewer left than asked for
  };
  for (const Case& c : cases) {
    MTGRuns runs(c.n, c.workers);
    std::vector<std::pair<int32_t, int32_t>> got;
    runs.Take(c.count, c.worker, [&](int32_t first, int32_t size) { got.push_back({first, size}); });
    EXPECT_EQ(got, c.ranges) << c.n << " items, " << c.workers << " runs, worker " << c.worker;
  }
  // A second chunk of the same worker goes on where its first stopped.
  MTGRuns runs(100, 4);
  std::vector<std::pair<int32_t, int32_t>> got;
  for (int k = 0; k < 3; ++k) runs.Take(10, 1, [&](int32_t first, int32_t size) { got.push_back({first, size}); });
  EXPECT_EQ(got, (std::vector<std::pair<int32_t, int32_t>>{{25, 10}, {35, 10}, {45, 5}, {50, 5}}));
}

// Every item once, whatever the pool; on one thread a worker takes its own
// run in bites of 1/32 of the run (the last bite what is left), then each run
// after it in turn, until none is left.
TEST(WorkerRuns, TakeAllTakesEveryRunInBitesOwnRunFirst) {
  ExpectEveryItemTakenOnce(true);
  struct Case {
    int32_t n, workers, worker;
  };
  for (const Case& c : {Case{1000, 3, 2}, Case{256, 2, 1}, Case{70, 1, 0}, Case{100, 4, 5}, Case{5, 3, 0}}) {
    MTGRuns runs(c.n, c.workers);
    std::vector<std::pair<int32_t, int32_t>> got, want;
    runs.TakeAll(c.worker, [&](int32_t first, int32_t size) { got.push_back({first, size}); });
    for (int32_t k = 0; k < c.workers; ++k) {
      const int32_t r = (c.worker + k) % c.workers;
      const int32_t a = c.n * r / c.workers, e = c.n * (r + 1) / c.workers, bite = std::max(1, (e - a) / 32);
      for (int32_t i = a; i < e; i += bite) want.push_back({i, std::min(bite, e - i)});
    }
    EXPECT_EQ(got, want) << c.n << " items, " << c.workers << " runs, worker " << c.worker;
  }
}

TEST(VisibilityBuffer, HitsStayNearestFirstAndEqualDistancesKeepTheirOrder) {
  MTGImage img(4, 3);
  img.Insert(3, 2, {0, 1, 5.0f});
  img.Insert(3, 2, {0, 2, 2.0f});
  img.Insert(3, 2, {1, 3, 5.0f});
  img.Insert(3, 2, {1, 4, 2.0f});
  std::vector<int> faces;
  for (const MTGHit& h : img.At(3, 2)) faces.push_back(h.face);
  EXPECT_EQ(faces, (std::vector<int>{2, 4, 1, 3}));
  img.Clear();
  EXPECT_TRUE(img.At(3, 2).empty());
}

}  // namespace
