// The lasso's batch count of points in its box: polygons of few edges count
// every edge at several points at once, on the vector and the plain paths;
// either way the answer is the blip code's winding number over every edge.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "features/blipassign.h"
#include "foundation/cpufeat.h"
#include "viewmodel/base/camlasso.h"
#include "viewmodel/base/lassokit.h"

namespace {

// Random vertices on a grid of 1/64 (so that points land exactly on edges
// and vertices), joined in random order: convex, concave and crossing alike.
std::vector<Point> GridPolygon(int n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> u(-64, 64);
  std::vector<Point> p;
  for (int i = 0; i < n; ++i) p.emplace_back(u(rng) / 64.0, u(rng) / 64.0);
  return p;
}

}  // namespace

TEST(LassoBatch, DirectCountAnswersAsThePlainWindingNumber) {
  std::vector<LassoShape> shapes = {
      {"triangle", {{-1, -1}, {1, -0.5}, {0, 1}}},
      {"square", {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}},
      {"square drawn twice", {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}, {-1, -1}, {1, -1}, {1, 1}, {-1, 1}}},
      {"figure of eight", {{-1, -1}, {1, 1}, {1, -1}, {-1, 1}}},
      {"grid 5", GridPolygon(5, 1)},
      {"grid 12", GridPolygon(12, 2)},
      {"grid 16", GridPolygon(LassoPolygon::kLassoDirectEdges, 3)},
      {"grid 17 (banded)", GridPolygon(LassoPolygon::kLassoDirectEdges + 1, 4)},
  };
  for (LassoShape& sh : LassoEdgeShapes()) shapes.push_back(std::move(sh));
  // Every 1/64 over the area (many points on edges and vertices) and random
  // points; the probe adds the vertices, the edges' midpoints and the points
  // just beside the vertices.
  std::vector<Point> base;
  for (int i = -70; i <= 70; ++i)
    for (int j = -70; j <= 70; ++j) base.emplace_back(i / 64.0, j / 64.0);
  std::mt19937 rng(9);
  std::uniform_real_distribution<double> r(-1.1, 1.1);
  for (int i = 0; i < 3001; ++i) base.emplace_back(r(rng), r(rng));
  for (const double y : {5e-291, 1.5e-290, 2.5e-290}) base.emplace_back(0.1, y);
  const uint32_t saved = CpuFeatures;
  for (const LassoShape& sh : shapes) {
    for (const double scale : LassoScales()) {
      const LassoProbe pr = ScaledLassoProbe(sh.poly, base, scale);
      const LassoPolygon lasso(pr.poly);
      ASSERT_TRUE(lasso.Usable()) << sh.what;
      std::vector<double> xs, ys;
      std::vector<int32_t> want;
      int inside = 0;
      for (const Point& q : pr.pts) {
        if (!lasso.InBox(q.x, q.y)) continue;
        xs.push_back(q.x), ys.push_back(q.y);
        want.push_back(WindingNumber(q.x, q.y, pr.xy.data(), int32_t(pr.poly.size())));
        inside += want.back() != 0;
      }
      EXPECT_GT(inside, 20) << sh.what << " scaled " << scale;
      // Counts of every remainder of four.
      for (const size_t drop : {0, 1, 2, 3}) {
        const int32_t n = int32_t(xs.size() - drop);
        for (const uint32_t features : {saved, saved & ~uint32_t(CPU_AVX2)}) {
          CpuFeatures = features;
          std::vector<int32_t> got(size_t(n), -99);
          lasso.WindingOfBoxed(xs.data(), ys.data(), n, got.data());
          CpuFeatures = saved;
          ASSERT_EQ(got, std::vector<int32_t>(want.begin(), want.begin() + n))
              << sh.what << " scaled " << scale << ((features & CPU_AVX2) ? ", vector path" : ", plain path");
        }
      }
    }
  }
}
