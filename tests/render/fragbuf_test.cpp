// The fragment renderer: clipping and depth rules, primitives against their
// formulas, lanes and buckets, and identical output across worker counts and
// span kernels.
#include "render/fragbuf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "foundation/cpufeat.h"
#include "foundation/parallel.h"
#include "render/fragkern.h"

namespace {

struct Target {
  int32_t w, h;
  std::vector<int32_t> pix;
  FragBuffer b;
  Target(int32_t w_, int32_t h_, ParallelTaskPool* pool = nullptr) : w(w_), h(h_), pix(size_t(w_) * h_, 0x11111111) {
    EXPECT_TRUE(NewFragBuffer(b, pix.data(), w, h, w, pool));
    b.Clear();
  }
  ~Target() { FreeFragBuffer(b); }
  // Fragment row y is memory row h - 1 - y.
  int32_t C(int32_t x, int32_t y) const { return pix[size_t(h - 1 - y) * w + x]; }
  float D(int32_t x, int32_t y) const { return b.depth[size_t(y) * b.depthStride + x]; }
  int64_t Spans() const {
    int64_t n = 0;
    for (int i = 0; i < b.lanes * b.buckets; ++i) n += b.lists[i].count;
    return n;
  }
};

constexpr int32_t kRed = static_cast<int32_t>(0xffff0000u), kBlue = static_cast<int32_t>(0xff0000ffu);

TEST(FragBuffer, ClearAndLayout) {
  Target t(13, 5);
  EXPECT_EQ(t.b.depthStride, 16);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(t.b.depth) % 64, 0u);
  EXPECT_EQ(t.C(0, 0), 0);
  EXPECT_EQ(t.D(12, 4), 1e20f);
  EXPECT_EQ(FragReciprocal[0], 0.0);
  EXPECT_EQ(FragReciprocal[7], 1.0 / 7);
  int32_t x0, y0, x1, y1;
  EXPECT_FALSE(t.b.Touched(x0, y0, x1, y1)) << "nothing recorded";
}

TEST(FragBuffer, LanesAndBuckets) {
  struct Case {
    int workers, lanes, buckets;
  };
  for (const Case& k : {Case{0, 1, 16}, Case{1, 1, 16}, Case{8, 8, 16}, Case{9, 9, 32}}) {
    std::unique_ptr<ParallelTaskPool> pool;
    if (k.workers > 0) pool = std::make_unique<ParallelTaskPool>(k.workers);
    if (k.workers == 0) ASSERT_EQ(ParallelPool(), nullptr);
    Target t(64, 64, pool.get());
    EXPECT_EQ(t.b.lanes, k.lanes) << k.workers;
    EXPECT_EQ(t.b.buckets, k.buckets) << k.workers;
    EXPECT_EQ(t.b.bucketMask, k.buckets - 1);
    // With no workers everything runs on the caller in lane 0.
    const FragVertex v[3] = {{2, 2, 0.5f}, {60, 10, 0.5f}, {20, 50, 0.5f}};
    FragTriangle(t.b, v, kRed, SPAN_ZWRITE, k.lanes - 1);
    t.b.Render();
    EXPECT_EQ(t.C(20, 20), kRed);
    EXPECT_EQ(t.Spans(), 0) << "lists emptied by the render";
  }
}

TEST(FragBuffer, SpanClippingAndDepths) {
  Target t(20, 4);
  // Clamped at both edges: depths taken where the span meets the window.
  t.b.AddSpan(-10, 29, 1, 0.0, 39.0, kRed, SPAN_ZWRITE, 0);
  // One pixel: the smaller depth.
  t.b.AddSpan(5, 5, 2, 0.7, 0.3, kRed, SPAN_ZWRITE, 0);
  // Rows outside and spans wholly left or right are dropped.
  t.b.AddSpan(0, 5, -1, 0, 0, kRed, SPAN_ZWRITE, 0);
  t.b.AddSpan(0, 5, 4, 0, 0, kRed, SPAN_ZWRITE, 0);
  t.b.AddSpan(-9, -1, 3, 0, 0, kRed, SPAN_ZWRITE, 0);
  t.b.AddSpan(20, 30, 3, 0, 0, kRed, SPAN_ZWRITE, 0);
  EXPECT_EQ(t.Spans(), 2);
  int32_t x0, y0, x1, y1;
  ASSERT_TRUE(t.b.Touched(x0, y0, x1, y1));
  EXPECT_EQ(x0, 0);
  EXPECT_EQ(x1, 19);
  EXPECT_EQ(y0, 1);
  EXPECT_EQ(y1, 2);
  t.b.Render();
  for (int x = 0; x < 20; ++x) EXPECT_NEAR(t.D(x, 1), 10.0 + x, 1e-5) << x;
  EXPECT_FLOAT_EQ(t.D(5, 2), 0.3f);
  EXPECT_EQ(t.C(4, 2), 0);
  for (int x = 0; x < 20; ++x) EXPECT_EQ(t.C(x, 3), 0);
}

TEST(FragBuffer, TieRulesAndKinds) {
  Target t(8, 8);
  t.b.AddSpan(0, 7, 0, 0.5, 0.5, kRed, SPAN_ZWRITE, 0);
  t.b.AddSpan(0, 7, 1, 0.5, 0.5, kRed, SPAN_ZWRITE, 0);
  t.b.Render();
  t.b.AddSpan(0, 7, 0, 0.5, 0.5, kBlue, SPAN_ZWRITE, 0);  // equal: not drawn
  t.b.AddSpan(0, 7, 1, 0.5, 0.5, kBlue, SPAN_ZTEST, 0);   // equal: drawn
  t.b.AddSpan(0, 7, 2, 0.25, 0.25, kBlue, SPAN_ZONLY, 0); // depth only
  t.b.AddSpan(0, 7, 3, 5e20, 5e20, kBlue, SPAN_FLAT, 0);  // no test
  t.b.Render();
  for (int x = 0; x < 8; ++x) {
    EXPECT_EQ(t.C(x, 0), kRed);
    EXPECT_EQ(t.C(x, 1), kBlue);
    EXPECT_FLOAT_EQ(t.D(x, 1), 0.5f) << "the test kind leaves depth alone";
    EXPECT_EQ(t.C(x, 2), 0);
    EXPECT_FLOAT_EQ(t.D(x, 2), 0.25f);
    EXPECT_EQ(t.C(x, 3), kBlue);
    EXPECT_EQ(t.D(x, 3), 1e20f);
  }
}

TEST(FragBuffer, TrianglesOffScreenAndClamped) {
  Target t(32, 16);
  const FragVertex above[3] = {{0, -9, 0.1f}, {30, -1, 0.1f}, {10, -5, 0.1f}};
  const FragVertex below[3] = {{0, 16, 0.1f}, {30, 20, 0.1f}, {10, 40, 0.1f}};
  FragTriangle(t.b, above, kRed, SPAN_ZWRITE, 0);
  FragTriangle(t.b, below, kRed, SPAN_ZWRITE, 0);
  EXPECT_EQ(t.Spans(), 0);
  // Straddling the left edge: every span starts at column 0.
  const FragVertex left[3] = {{-20, 0, 0.5f}, {10, 0, 0.5f}, {-20, 15, 0.5f}};
  FragTriangle(t.b, left, kRed, SPAN_ZWRITE, 0);
  int32_t x0, y0, x1, y1;
  ASSERT_TRUE(t.b.Touched(x0, y0, x1, y1));
  EXPECT_EQ(x0, 0);
  t.b.Render();
  // Row y reaches from column 0 to the right edge x = 10 - 2y while that is >= 0.
  for (int y = 0; y < 16; ++y) {
    const int right = 10 - static_cast<int>(std::nearbyint(30.0 * y / 15));
    EXPECT_EQ(t.C(0, y), right >= 0 ? kRed : 0) << y;
    if (right >= 0) {
      EXPECT_EQ(t.C(right, y), kRed) << y;
      EXPECT_EQ(t.C(right + 1, y), 0) << y;
    }
  }
}

// Vertices far outside the window (a face next to the eye) still clip exactly.
TEST(FragBuffer, FarVerticesClip) {
  Target t(40, 30);
  const int32_t far = 2000000000;
  const FragVertex big[3] = {{-far, -10, 0.5f}, {far, -10, 0.5f}, {0, far, 0.25f}};
  FragTriangle(t.b, big, kRed, SPAN_ZWRITE, 0);
  FragLine(t.b, FragXY{-far, 5}, FragXY{far, 5}, kBlue, 0);
  FragLine(t.b, FragXY{3, -far}, FragXY{3, far}, kBlue, 0);
  t.b.Render();
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      EXPECT_EQ(t.C(x, y), y == 5 || x == 3 ? kBlue : kRed) << x << " " << y;
      // Depth runs from 0.5 at row -10 towards 0.25 at row 2e9: 0.5 within 1e-7 here.
      EXPECT_NEAR(t.D(x, y), 0.5, 1e-7) << x << " " << y;
    }
}

// Row of a mostly horizontal line, ties to even.
TEST(FragBuffer, LinesAndPoints) {
  Target t(40, 40);
  FragLine(t.b, FragXY{0, 0}, FragXY{10, 3}, kRed, 0);
  FragLine(t.b, FragXY{30, 0}, FragXY{33, 10}, kBlue, 0);
  FragPoint(t.b, FragXY{20, 20}, 2, kRed, 0);
  FragPoint(t.b, FragXY{5, 30}, 1, kBlue, 0);
  t.b.Render();
  for (int i = 0; i <= 10; ++i) EXPECT_EQ(t.C(i, static_cast<int>(std::nearbyint(0.3 * i))), kRed) << i;
  EXPECT_EQ(t.C(5, 2), kRed) << "1.5 rounds to 2";
  for (int i = 0; i <= 10; ++i) EXPECT_EQ(t.C(30 + static_cast<int>(std::nearbyint(0.3 * i)), i), kBlue) << i;
  int lit = 0;
  for (int y = 17; y <= 23; ++y)
    for (int x = 17; x <= 23; ++x) lit += t.C(x, y) == kRed;
  EXPECT_EQ(lit, 5);
  for (auto [x, y] : {std::pair{20, 19}, {19, 20}, {20, 20}, {21, 20}, {20, 21}}) EXPECT_EQ(t.C(x, y), kRed);
  EXPECT_EQ(t.C(5, 30), kBlue);
  EXPECT_EQ(t.C(6, 30), 0);
}

// Random lines, clipped or not, against the stepping rule: a mostly horizontal
// line lights row y0 + round(dy * i / dx) at each column offset i, a mostly
// vertical one column x0 + round(dx * i / dy) at each row (ties to even,
// 1 / n from the reciprocal table below 256).
TEST(FragBuffer, RandomLinesFollowTheSteppingRule) {
  const int w = 64, h = 48;
  std::mt19937_64 rng(77);
  std::uniform_int_distribution<int> ux(-30, w + 30), uy(-30, h + 30);
  auto rounded = [](int d, int i, int n) {
    const double r = n < 256 ? 1.0 / n : 0;
    return static_cast<int>(std::nearbyint(n < 256 ? double(d) * i * r : double(d) * i / n));
  };
  int mismatches = 0, lit = 0;
  for (int k = 0; k < 400; ++k) {
    FragXY p{ux(rng), uy(rng)}, q{ux(rng), uy(rng)};
    if (k % 10 == 0) q.y = p.y;  // some on one row
    Target t(w, h);
    FragLine(t.b, p, q, kRed, 0);
    t.b.Render();
    std::vector<uint8_t> want(size_t(w) * h, 0);
    auto set = [&](int x, int y) {
      if (x >= 0 && x < w && y >= 0 && y < h) want[size_t(y) * w + x] = 1;
    };
    const int dx = q.x - p.x, dy = q.y - p.y;
    if (std::abs(dy) < std::abs(dx)) {
      FragXY a = p, b = q;
      if (a.x > b.x) std::swap(a, b);
      for (int i = 0; i <= b.x - a.x; ++i) set(a.x + i, dy == 0 ? a.y : a.y + rounded(b.y - a.y, i, b.x - a.x));
    } else {
      FragXY a = p, b = q;
      if (a.y > b.y) std::swap(a, b);
      for (int i = 0; i <= b.y - a.y; ++i) set(b.y == a.y ? a.x : a.x + rounded(b.x - a.x, i, b.y - a.y), a.y + i);
    }
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const bool on = t.C(x, y) == kRed;
        lit += on;
        if (on != (want[size_t(y) * w + x] != 0)) ++mismatches;
      }
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_GT(lit, 4000);
}

TEST(FragBuffer, HiddenLinePrePass) {
  Target t(64, 64);
  // A face at depth 0.5 over x 0..63 of rows 0..31 (depth only).
  const FragVertex a[3] = {{0, 0, 0.5f}, {63, 0, 0.5f}, {0, 31, 0.5f}};
  const FragVertex b[3] = {{63, 0, 0.5f}, {63, 31, 0.5f}, {0, 31, 0.5f}};
  FragTriangle(t.b, a, kRed, SPAN_ZONLY, 0);
  FragTriangle(t.b, b, kRed, SPAN_ZONLY, 0);
  t.b.Render();
  // A vertical line through the face behind it, one on it and one in front.
  FragLineZ(t.b, FragVertex{10, 0, 0.7f}, FragVertex{10, 63, 0.7f}, kBlue, 0);
  FragLineZ(t.b, FragVertex{20, 0, 0.5f}, FragVertex{20, 63, 0.5f}, kBlue, 0);
  FragLineZ(t.b, FragVertex{30, 0, 0.2f}, FragVertex{30, 63, 0.2f}, kBlue, 0);
  t.b.Render();
  for (int y = 0; y < 64; ++y) {
    EXPECT_EQ(t.C(10, y), y < 32 ? 0 : kBlue) << y;
    EXPECT_EQ(t.C(20, y), kBlue) << y;
    EXPECT_EQ(t.C(30, y), kBlue) << y;
    EXPECT_EQ(t.C(40, y), 0);
  }
}

TEST(FragBuffer, SecondRenderKeepsDepths) {
  Target t(32, 32);
  const FragVertex near[3] = {{0, 0, 0.3f}, {31, 0, 0.3f}, {0, 31, 0.3f}};
  FragTriangle(t.b, near, kRed, SPAN_ZWRITE, 0);
  t.b.Render();
  const FragVertex far[3] = {{0, 0, 0.6f}, {31, 0, 0.6f}, {31, 31, 0.6f}};
  FragTriangle(t.b, far, kBlue, SPAN_ZWRITE, 0);
  t.b.Render();
  EXPECT_EQ(t.C(5, 2), kRed) << "behind the first render's face";
  EXPECT_EQ(t.C(30, 20), kBlue);
}

// Random triangles recorded by a parallel task (lane = worker), rendered by the
// same pool: one picture whatever the worker count and span kernel.
struct RecordTask final : ParallelTask {
  FragBuffer* b;
  const std::vector<FragVertex>* v;
  const std::vector<int32_t>* col;
  void Run(int first, int count, int worker) override {
    for (int i = first; i < first + count; ++i) FragTriangle(*b, &(*v)[3 * i], (*col)[i], SPAN_ZWRITE, worker);
  }
};

void RandomTriangles(int n, int w, int h, uint64_t seed, std::vector<FragVertex>& v, std::vector<int32_t>& col,
                     bool slopes) {
  std::mt19937_64 rng(seed);
  std::uniform_int_distribution<int> cx(-40, w + 40), cy(-40, h + 40), off(-60, 60);
  std::uniform_real_distribution<float> z(0.05f, 0.95f), dz(-0.01f, 0.01f);
  v.clear();
  col.clear();
  for (int i = 0; i < n; ++i) {
    const int x = cx(rng), y = cy(rng);
    const float base = 0.05f + 0.9f * static_cast<float>(i) / n;  // distinct depths
    for (int k = 0; k < 3; ++k) v.push_back({x + off(rng), y + off(rng), slopes ? z(rng) : base + dz(rng) * 0});
    col.push_back(static_cast<int32_t>(0xff000000u | (static_cast<uint32_t>(rng()) & 0xffffffu)));
  }
}

TEST(FragBuffer, SameOutputForEveryWorkerCountAndKernel) {
  const int w = 320, h = 200;
  std::vector<FragVertex> v;
  std::vector<int32_t> col;
  RandomTriangles(3000, w, h, 5, v, col, false);
  std::vector<int32_t> refPix;
  std::vector<float> refDepth;
  for (int workers : {0, 1, 4, 16}) {
    std::unique_ptr<ParallelTaskPool> pool;
    if (workers > 0) pool = std::make_unique<ParallelTaskPool>(workers);
    Target t(w, h, pool.get());
    RecordTask task;
    task.b = &t.b, task.v = &v, task.col = &col;
    if (pool)
      pool->Run(task, 0, 3000, 64);
    else
      task.Run(0, 3000, 0);
    t.b.Render();
    std::vector<float> depth(t.b.depth, t.b.depth + size_t(h) * t.b.depthStride);
    if (refPix.empty()) {
      refPix = t.pix;
      refDepth = depth;
    } else {
      EXPECT_TRUE(t.pix == refPix) << workers;
      EXPECT_EQ(std::memcmp(depth.data(), refDepth.data(), depth.size() * 4), 0) << workers;
    }
  }
  // Sloped, interpenetrating triangles: the plain, SSE2 and AVX2 kernels agree bit for bit.
  RandomTriangles(3000, w, h, 6, v, col, true);
  std::vector<int32_t> kPix;
  std::vector<float> kDepth;
  for (int path : {0, 1, 2}) {
    if (path == 2 && !(CpuFeatures & CPU_AVX2)) continue;
    FragSpanPath = path;
    Target t(w, h);
    for (int i = 0; i < 3000; ++i) {
      FragTriangle(t.b, &v[3 * i], col[i], i % 3 == 0 ? SPAN_ZTEST : SPAN_ZWRITE, 0);
      FragLineZ(t.b, v[3 * i], v[3 * i + 1], col[i] ^ 0xff, 0);
    }
    t.b.Render();
    std::vector<float> depth(t.b.depth, t.b.depth + size_t(h) * t.b.depthStride);
    if (kPix.empty()) {
      kPix = t.pix;
      kDepth = depth;
    } else {
      EXPECT_TRUE(t.pix == kPix) << path;
      EXPECT_EQ(std::memcmp(depth.data(), kDepth.data(), depth.size() * 4), 0) << path;
    }
  }
  FragSpanPath = -1;
}

}  // namespace
