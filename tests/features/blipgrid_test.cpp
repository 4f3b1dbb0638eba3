#include "features/blipgrid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "features/blip.h"

namespace {

struct Pt {
  float u, v;
  int16_t type, obj;
};

// Brute force in double precision: matching points within r, sorted by distance
// then by index (the grid returns equal distances in filing order for the cells
// it meets first, so ties are compared as sets of distances).
std::vector<std::pair<double, int32_t>> Brute(const std::vector<Pt>& pts, double r, int32_t t, int32_t o, double u,
                                              double v, double aspect, int32_t k) {
  std::vector<std::pair<double, int32_t>> hits;
  for (size_t i = 0; i < pts.size(); ++i) {
    const Pt& p = pts[i];
    if (p.obj != static_cast<int16_t>(o)) continue;
    if (t != -1 && !BlipTypesCompatible(p.type, static_cast<int16_t>(t))) continue;
    // Points outside the grid's cells are never filed.
    if (!(p.u > -1 - 1e-9 - 2.0 / 80 && p.u < 1 && p.v > -1 - 2.0 / 40 && p.v < 1)) continue;
    const double du = static_cast<double>(p.u) - u, dv = (static_cast<double>(p.v) - v) / aspect;
    const double d2 = du * du + dv * dv;
    if (d2 <= r * r) hits.push_back({d2, static_cast<int32_t>(i)});
  }
  std::stable_sort(hits.begin(), hits.end(), [](auto& a, auto& b) { return a.first < b.first; });
  if (static_cast<int32_t>(hits.size()) > k) hits.resize(static_cast<size_t>(k));
  return hits;
}

TEST(BlipGridTest, NearestEqualsBruteForceOnRandomQueries) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> pos(-1.0f, 0.999f);
  std::uniform_int_distribution<int> kind(0, 5), dir(0, 31), objd(-1, 2);
  const auto randType = [&]() -> int16_t {
    switch (kind(rng)) {
      case 0: return 0;
      case 1: return BLIP_WHITE;
      case 2: return BLIP_BIG | BLIP_WHITE;
      default: return static_cast<int16_t>(BLIP_CORNER | (dir(rng) << 5) | dir(rng));
    }
  };
  // 640 x 320 pixels: 80 x 40 cells; aspect 2.
  const double aspect = 2.0;
  BlipGridStore store;
  std::vector<Pt> pts;
  for (int i = 0; i < 3000; ++i) pts.push_back({pos(rng), pos(rng), randType(), static_cast<int16_t>(objd(rng))});
  // A few just outside the left edge, still filed in column 0.
  pts.push_back({-1.004f, 0.1f, 0, 0});
  BlipGrid grid(16, 640, 320, aspect, &store);
  EXPECT_EQ(grid.Cols(), 80);
  EXPECT_EQ(grid.Rows(), 40);
  for (const Pt& p : pts) grid.Add(p.type, p.obj, p.u, p.v);
  std::uniform_real_distribution<double> rad(0.0, 0.15);
  std::uniform_int_distribution<int> kd(1, 6);
  int32_t idx[8];
  double dist[8];
  int mismatches = 0, found = 0;
  for (int q = 0; q < 100000; ++q) {
    const double u = pos(rng) * 1.02, v = pos(rng) * 1.02, r = rad(rng);
    const int32_t t = (q % 3 == 0) ? -1 : randType();
    const int32_t o = objd(rng), k = kd(rng);
    const int32_t n = grid.Nearest(r, t, o, u, v, k, idx, dist);
    const auto ref = Brute(pts, r, t, o, u, v, aspect, k);
    found += n;
    if (n != static_cast<int32_t>(ref.size())) {
      ++mismatches;
      continue;
    }
    for (int32_t i = 0; i < n; ++i)
      if (std::fabs(dist[i] - std::sqrt(ref[static_cast<size_t>(i)].first)) > 1e-9) ++mismatches;
    for (int32_t i = 1; i < n; ++i) EXPECT_LE(dist[i - 1], dist[i]);
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_GT(found, 10000);  // the queries do find things
}

TEST(BlipGridTest, EdgeCases) {
  BlipGrid grid(4, 800, 400, 2.0);  // 100 x 50 cells, cw = 0.01
  grid.Add(1, 0, 0.0f, 0.0f);        // 0
  grid.Add(1, 0, 0.1f, 0.0f);        // 1: u distance 0.1
  grid.Add(1, 0, 0.0f, 0.2f);        // 2: v distance 0.2, as near as 1 with aspect 2
  grid.Add(1, 1, 0.0f, 0.0f);        // 3: another object
  grid.Add(1, 0, -1.005f, 0.5f);     // 4: just left of the image, column 0
  grid.Add(1, 0, -1.05f, -0.5f);     // 5: well outside: never found
  int32_t idx[4];
  double dist[4];
  ASSERT_EQ(grid.Nearest(0.5, -1, 0, 0.05, 0.0, 2, idx, dist), 2);
  EXPECT_EQ(idx[0], 0);  // two at 0.05: the one filed earlier first
  EXPECT_EQ(idx[1], 1);
  EXPECT_NEAR(dist[0], 0.05, 1e-6);
  // Exact ties in one cell: the point filed first stays first, and with k = 1
  // the later one does not displace it.
  BlipGrid ties(4, 800, 400, 1.0);
  ties.Add(0, 2, 0.25f, 0.5f);
  ties.Add(1, 2, 0.25f, 0.5f);
  ASSERT_EQ(ties.Nearest(0.5, -1, 2, 0.5, 0.5, 1, idx, dist), 1);
  EXPECT_EQ(idx[0], 0);
  ASSERT_EQ(ties.Nearest(0.5, -1, 2, 0.5, 0.5, 2, idx, dist), 2);
  EXPECT_EQ(idx[0], 0);
  EXPECT_EQ(idx[1], 1);
  ASSERT_EQ(grid.Nearest(0.5, -1, 0, 0.0, 0.0, 3, idx, dist), 3);
  EXPECT_NEAR(dist[1], 0.1, 1e-6);
  EXPECT_NEAR(dist[2], 0.1, 1e-6);
  ASSERT_EQ(grid.Nearest(0.5, -1, 1, 0.0, 0.0, 4, idx, dist), 1);
  EXPECT_EQ(idx[0], 3);
  ASSERT_EQ(grid.Nearest(0.01, -1, 0, -1.0, 0.5, 1, idx, dist), 1);
  EXPECT_EQ(idx[0], 4);
  EXPECT_EQ(grid.Nearest(0.2, -1, 0, -1.05, -0.5, 1, idx, dist), 0);
  EXPECT_EQ(grid.Nearest(0.04, -1, 0, 0.05, 0.0, 1, idx, dist), 0);  // radius too small
  EXPECT_EQ(grid.Nearest(0.5, 0, 0, 0.0, 0.0, 1, idx, dist), 0);     // no dark points
  EXPECT_EQ(grid.Count(), 6);
}

TEST(BlipGridTest, TinyImagesHaveOneCell) {
  for (int w : {1, 5, 7}) {
    BlipGrid grid(1, w, 3, 1.0);
    EXPECT_EQ(grid.Cols(), 1);
    EXPECT_EQ(grid.Rows(), 1);
    grid.Add(0, 0, 0.2f, 0.3f);
    int32_t idx;
    double d;
    EXPECT_EQ(grid.Nearest(1.0, 0, 0, 0.0, 0.0, 1, &idx, &d), 1);
  }
}

TEST(BlipGridTest, StoreIsReusedAcrossGrids) {
  BlipGridStore store;
  {
    BlipGrid a(8, 320, 240, 1.0, &store);
    for (int i = 0; i < 50; ++i) a.Add(0, 0, -0.5f + i * 0.01f, 0.0f);
  }
  const size_t cells = store.cells.size();
  BlipGrid b(8, 320, 240, 1.0, &store);
  EXPECT_EQ(store.cells.size(), cells);
  EXPECT_EQ(b.Count(), 0);
  int32_t idx;
  double d;
  EXPECT_EQ(b.Nearest(2.0, -1, 0, 0, 0, 1, &idx, &d), 0);  // cleared
}

}  // namespace
