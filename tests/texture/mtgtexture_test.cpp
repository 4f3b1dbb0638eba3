// The texel accumulation buffer: the three modes against their closed forms
// on synthetic samples, and the one-ring hole fill.
#include "texture/mtgtexture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "foundation/parallel.h"

namespace {

struct Sample {
  float r, g, b, a, w;
};

const std::vector<Sample> kSamples = {
    {0.2f, 0.4f, 0.6f, 255, 1.0f}, {0.3f, 0.1f, 0.9f, 128, 0.5f}, {0.8f, 0.8f, 0.1f, 0, 2.0f}, {0.5f, 0.6f, 0.7f, 51, 0.25f}};

TEST(TexelBuffer, ModesResolveToTheirClosedForms) {
  for (int mode : {0, 1, 2, 7})
    for (bool keep : {false, true}) {
      MTGTexture t(0, 3, 2, keep, mode);
      for (const Sample& s : kSamples) t.AddSample(2, 1, s.r, s.g, s.b, s.a, s.w);
      float out[4];
      t.Resolve(2, 1, out);
      double want[4] = {0, 0, 0, 0};
      double W = 0, Wa = 0, S[3] = {0, 0, 0}, Q[3] = {0, 0, 0};
      for (const Sample& s : kSamples) {
        const double c[3] = {s.r, s.g, s.b};
        const double wa = s.w * s.a / 255.0;
        W += s.w, Wa += wa;
        for (int k = 0; k < 3; ++k) {
          S[k] += (mode == 0 || mode == 7) && keep ? c[k] * wa : c[k] * s.w;
          Q[k] += c[k] * c[k] * s.w;
        }
      }
      const bool keepA = keep && mode != 1;
      if (mode == 2) {
        // The highest weight (or alpha times weight) wins and keeps its alpha.
        const Sample* best = nullptr;
        for (const Sample& s : kSamples)
          if (!best || (keepA ? s.a * s.w > best->a * best->w : s.w > best->w)) best = &s;
        want[0] = best->r, want[1] = best->g, want[2] = best->b, want[3] = keepA ? best->a / 255.0 : 1;
      } else if (mode == 1) {
        double var = 0;
        for (int k = 0; k < 3; ++k) want[k] = S[k] / W, var += (W * Q[k] - S[k] * S[k]);
        want[3] = std::sqrt(var / (W * W));
      } else {
        for (int k = 0; k < 3; ++k) want[k] = S[k] / (keepA ? Wa : W);
        want[3] = 1;
      }
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(out[k], want[k], 2e-6) << "mode " << mode << " keep " << keep << " " << k;
    }
}

TEST(TexelBuffer, EmptyAndDegenerateTexels) {
  float out[4];
  // Zero weights only.
  MTGTexture z(0, 2, 2, false, 0);
  z.AddSample(0, 0, 1, 1, 1, 255, 0);
  z.Resolve(0, 0, out);
  for (float v : out) EXPECT_EQ(v, 0.0f);
  // Transparent samples only, with the shot's alpha: no colour.
  MTGTexture t(0, 2, 2, true, 0);
  t.AddSample(1, 1, 0.7f, 0.2f, 0.1f, 0, 1);
  t.Resolve(1, 1, out);
  for (float v : out) EXPECT_EQ(v, 0.0f);
  EXPECT_EQ(t.Cell(1, 1).v[7], 1.0);
  // The same colour every frame: no spread.
  MTGTexture s(0, 2, 2, false, 1);
  for (int i = 0; i < 5; ++i) s.AddSample(0, 1, 0.3f, 0.3f, 0.3f, 255, 0.7f + 0.1f * i);
  s.Resolve(0, 1, out);
  EXPECT_EQ(out[3], 0.0f);
  EXPECT_NEAR(out[0], 0.3f, 1e-6);
  // A tie in mode 2 keeps the earlier sample.
  MTGTexture b(0, 1, 1, false, 2);
  b.AddSample(0, 0, 0.1f, 0.2f, 0.3f, 255, 1);
  b.AddSample(0, 0, 0.9f, 0.9f, 0.9f, 255, 1);
  b.Resolve(0, 0, out);
  EXPECT_EQ(out[0], 0.1f);
}

// Rows of every layout begin on a cache line and share none with the next
// row (workers writing neighbouring rows never write one line), widths odd
// and even.
TEST(TexelBuffer, RowsBeginOnTheirOwnCacheLines) {
  for (int mode : {0, 1, 2})
    for (bool keep : {false, true})
      for (int W : {1, 3, 53, 64}) {
        MTGTexture t(0, W, 4, keep, mode);
        const bool floats = t.PlainMode() == 2;
        auto row = [&](int y) {
          return floats ? reinterpret_cast<uintptr_t>(t.BestCells(y)) : reinterpret_cast<uintptr_t>(t.Span(0, W, y));
        };
        const size_t bytes = static_cast<size_t>(W) * t.Stride() * (floats ? sizeof(float) : sizeof(double));
        for (int y = 0; y < 4; ++y) {
          EXPECT_EQ(row(y) % 64, 0u) << mode << keep << W << " row " << y;
          if (y > 0) EXPECT_GE(row(y) - row(y - 1), bytes) << mode << keep << W;
          if (floats) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(t.BestRow(y)) % 64, 0u) << W << " row " << y;
            if (y > 0) EXPECT_GE(t.BestRow(y) - t.BestRow(y - 1), W) << W;
          }
        }
      }
}

// A picture of a buffer: '#' a filled cell of weight 1 and colour = its
// number, '.' empty.
std::vector<double> FillOf(const std::vector<const char*>& rows, std::vector<double>* colour) {
  const int H = static_cast<int>(rows.size()), W = static_cast<int>(std::string(rows[0]).size());
  MTGTexture t(0, W, H, false, 0);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      if (rows[y][x] == '#') t.AddSample(x, y, float(y * W + x), 0, 0, 255, 1);
  t.FillHoles();
  std::vector<double> w;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      w.push_back(t.Cell(x, y).v[7]);
      if (colour) colour->push_back(t.Cell(x, y).v[0]);
    }
  return w;
}

TEST(TexelBuffer, HoleFillTakesOneRingOnce) {
  struct Case {
    std::vector<const char*> in;
    std::vector<double> weights;  // row-major value 7 after the fill
  } cases[] = {
      // A gap two wide keeps nothing in the middle: filled cells never feed others.
      {{"#..#"}, {1, 1, 1, 1}},
      {{"#...#"}, {1, 1, 0, 1, 1}},
      // A diagonal neighbour counts only when the vertical one on its side is taken.
      {{"#.", ".."}, {1, 1, 1, 0}},
      {{"##", ".."}, {1, 1, 2, 2}},
      // Above: the cell above plus its left and right where they exist; below the same.
      {{"###", "...", "###"}, {1, 1, 1, 4, 6, 4, 1, 1, 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(FillOf(c.in, nullptr), c.weights) << c.in[0];
  std::vector<double> colour;
  FillOf({"#.#"}, &colour);
  EXPECT_EQ(colour, (std::vector<double>{0, 2, 2}));  // the sum of both sides
}

// A hole between best-pixel texels takes their mean colour and alpha, never
// their sum (a colour above 1).
TEST(TexelBuffer, BestPixelHoleFillResolvesToTheNeighboursMean) {
  for (bool keep : {false, true}) {
    MTGTexture t(0, 3, 2, keep, 2);
    t.AddSample(0, 0, 0.2f, 0.4f, 0.8f, 255, 1);
    t.AddSample(2, 0, 0.6f, 0.8f, 1.0f, 51, 2);
    t.AddSample(1, 1, 0.7f, 0.9f, 0.9f, 102, 0.5f);
    t.FillHoles();
    float out[4];
    t.Resolve(1, 0, out);  // left, right and below
    EXPECT_NEAR(out[0], (0.2 + 0.6 + 0.7) / 3, 1e-6) << keep;
    EXPECT_NEAR(out[1], (0.4 + 0.8 + 0.9) / 3, 1e-6) << keep;
    EXPECT_NEAR(out[2], (0.8 + 1.0 + 0.9) / 3, 1e-6) << keep;
    EXPECT_NEAR(out[3], keep ? (1.0 + 0.2 + 0.4) / 3 : 1.0, 1e-6) << keep;
  }
}

// Every layout (four values a texel for modes 0 and 2 without alpha, floats
// in mode 2, eight doubles otherwise) on a buffer whose rows are spread over 1, 4 and 16 workers (and
// none): each empty cell holds the one-ring sum of the cells filled before the
// fill (their mean colour and alpha in best-pixel mode), the rule written out
// here cell by cell.
TEST(TexelBuffer, HoleFillOnEveryLayoutAndWorkerCountFollowsTheOneRingRule) {
  constexpr int W = 53, H = 41;
  for (int mode : {0, 1, 2})
    for (bool keep : {false, true}) {
      std::mt19937 rng(1234 + 10 * mode + keep);
      std::uniform_real_distribution<float> u(0.05f, 1.0f);
      std::vector<std::vector<Sample>> draws(W * H);
      for (auto& d : draws)
        if (rng() % 5 < 2)  // two cells in five sampled, up to three times
          for (unsigned n = 1 + rng() % 3; n > 0; --n) d.push_back({u(rng), u(rng), u(rng), float(rng() % 256), u(rng)});
      std::vector<std::vector<MTGTexel>> results;
      for (int workers : {0, 1, 4, 16}) {
        MTGTexture t(0, W, H, keep, mode);
        for (int i = 0; i < W * H; ++i)
          for (const Sample& q : draws[i]) t.AddSample(i % W, i / W, q.r, q.g, q.b, q.a, q.w);
        std::vector<MTGTexel> before(W * H);
        for (int i = 0; i < W * H; ++i) before[i] = t.Cell(i % W, i / W);
        std::unique_ptr<ParallelTaskPool> pool;
        if (workers > 0) pool = std::make_unique<ParallelTaskPool>(workers);
        t.FillHoles(pool.get());
        auto filled = [&](int x, int y) { return before[y * W + x].v[7] != 0; };
        std::vector<MTGTexel> got(W * H);
        for (int y = 0; y < H; ++y)
          for (int x = 0; x < W; ++x) {
            MTGTexel want = before[y * W + x];
            if (!filled(x, y)) {
              int n = 0;
              auto take = [&](int a, int b) {
                for (int k = 0; k < 8; ++k) want.v[k] += before[b * W + a].v[k];
                ++n;
              };
              if (x > 0 && filled(x - 1, y)) take(x - 1, y);
              if (x + 1 < W && filled(x + 1, y)) take(x + 1, y);
              for (int dy : {-1, 1}) {
                const int r = y + dy;
                if (r < 0 || r >= H || !filled(x, r)) continue;
                take(x, r);
                if (x > 0 && filled(x - 1, r)) take(x - 1, r);
                if (x + 1 < W && filled(x + 1, r)) take(x + 1, r);
              }
              // Best-pixel cells hold colours: the fill is their mean.
              if (mode == 2 && n > 0)
                for (int k = 0; k < (keep ? 4 : 3); ++k) want.v[k] /= n;
              // Without alpha they hold the samples' floats: the fill too.
              if (mode == 2 && !keep)
                for (double& v : want.v) v = static_cast<float>(v);
            }
            got[y * W + x] = t.Cell(x, y);
            for (int k = 0; k < 8; ++k)
              ASSERT_EQ(got[y * W + x].v[k], want.v[k])
                  << "mode " << mode << " keep " << keep << " workers " << workers << " at " << x << "," << y << " " << k;
          }
        results.push_back(got);
      }
      for (size_t r = 1; r < results.size(); ++r)
        EXPECT_EQ(std::memcmp(results[r].data(), results[0].data(), sizeof(MTGTexel) * W * H), 0)
            << "mode " << mode << " keep " << keep;
    }
}

}  // namespace
