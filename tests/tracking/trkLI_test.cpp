// Light-invariant matching and up-sampled patches.
#include "tracking/trkLI.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>

#include "imaging/resample.h"
#include "tracking/matchkern.h"

namespace {

using PatchPtr = std::unique_ptr<FloatPatch>;

PatchPtr MakePatch(int srcW, int srcH, int x0, int y0, int x1, int y1, const std::function<double(int, int)>& f) {
  PatchPtr p(FloatPatch::New(srcW, srcH, x0, y0, x1, y1));
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) p->Row(y - y0)[x - x0] = static_cast<float>(f(x, y));
  return p;
}

double Tex(double x, double y) {
  return 0.5 + 0.25 * std::sin(0.61 * x + 0.2) * std::cos(0.47 * y - 0.3) + 0.1 * std::sin(0.13 * x * y / 5);
}

// Two exact copies of the pattern at contrasts 0.4 and 1 fit equally well;
// the expected gain picks the one whose fit gain (pattern = a * window + b)
// matches it, and the figure of merit stays the fit's residual.
TEST(LIMatch, ExpectedGainChoosesTheCopyOfThatContrast) {
  const auto blob = [](double x, double y) {
    return std::exp(-(x * x + y * y) / 8.0) + 0.3 * std::exp(-((x - 2) * (x - 2) + y * y) / 3.0);
  };
  auto pat = MakePatch(200, 200, 0, 0, 13, 13, [&](int x, int y) { return 0.2 + blob(x - 6, y - 6); });
  auto search = MakePatch(200, 200, 0, 0, 64, 30, [&](int x, int y) {
    return 0.3 + 0.4 * blob(x - 8 - 6, y - 9 - 6) + blob(x - 40 - 6, y - 9 - 6);
  });
  struct Case {
    double gain, x;
  } cases[] = {{1.0, 40}, {2.5, 8}, {1.2, 40}, {2.0, 8}};
  for (const Case& c : cases) {
    double x, y, fom;
    ASSERT_EQ(MatchLIPatch(*search, *pat, x, y, fom, c.gain), 1) << c.gain;
    EXPECT_NEAR(x, c.x, 0.05) << c.gain;
    EXPECT_NEAR(y, 9, 0.05) << c.gain;
    EXPECT_LT(fom, 1e-3) << c.gain;
  }
}

TEST(FloatPatch, StrideAndRegion) {
  PatchPtr p(FloatPatch::New(100, 80, 10, 20, 30, 25));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->width, 20);
  EXPECT_EQ(p->height, 5);
  EXPECT_EQ(p->stride, 32);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p->data) % 64, 0u);
  EXPECT_EQ(FloatPatch::StrideFor(15), 16);
  EXPECT_TRUE(p->SetRegion(2, 1, 10, 3));
  EXPECT_EQ(p->rx0, 12);
  EXPECT_EQ(p->ry1, 24);
  EXPECT_EQ(p->RegionData(), p->data + 32 + 2);
  EXPECT_FALSE(p->SetRegion(11, 0, 10, 3));
  EXPECT_FALSE(p->SetRegion(-1, 0, 1, 1));
  EXPECT_EQ(FloatPatch::New(100, 80, 5, 5, 5, 9), nullptr);
}

// The pattern is found under any positive gain and offset; flat windows and
// negative gains never win; candidates stop one short.
TEST(LIMatch, GainOffsetAndEdgeCases) {
  const double ox = 7.3, oy = 5.6;
  auto pat = MakePatch(200, 200, 50, 60, 63, 71, [&](int x, int y) { return Tex(x, y); });
  double x1 = -1, y1 = -1;
  for (auto [gain, off] : {std::pair{1.0, 0.0}, {0.5, 0.2}, {2.0, -0.3}, {1.3, 0.05}}) {
    auto search = MakePatch(200, 200, 40, 50, 70, 80, [&](int x, int y) {
      return gain * Tex(x - 40 - ox + 50, y - 50 - oy + 60) + off;
    });
    double x, y, fom;
    ASSERT_EQ(MatchLIPatch(*search, *pat, x, y, fom), 1) << gain;
    // Whole-pixel parabolas carry a bias; light changes do not move the peak.
    EXPECT_NEAR(x, ox, 0.3) << gain;
    EXPECT_NEAR(y, oy, 0.3) << gain;
    if (x1 < 0) x1 = x, y1 = y;
    EXPECT_NEAR(x, x1, 1e-6) << gain;
    EXPECT_NEAR(y, y1, 1e-6) << gain;
  }
  // An exact integer copy scores 0 there.
  auto exact = MakePatch(200, 200, 40, 50, 70, 80, [&](int x, int y) { return 3 * Tex(x + 10 - 8, y + 10 - 6) + 1; });
  double x, y, fom;
  ASSERT_NE(MatchLIPatch(*exact, *pat, x, y, fom), 0);
  EXPECT_NEAR(x, 8, 0.05);
  EXPECT_NEAR(y, 6, 0.05);
  EXPECT_NEAR(fom, 0, 1e-5);
  // Flat windows and inverted copies score 2e10; nothing else: no match.
  auto flat = MakePatch(200, 200, 0, 0, 30, 30, [](int, int) { return 0.4; });
  EXPECT_EQ(MatchLIPatch(*flat, *pat, x, y, fom), 0);
  const float* w = flat->data;
  EXPECT_EQ(LIScore(w, flat->stride, pat->data, pat->stride, 13, 11, 1, 1), 2e10);
  auto inv = MakePatch(200, 200, 0, 0, 13, 11, [&](int xx, int yy) { return 1 - Tex(xx + 50, yy + 60); });
  double sp = 0, spp = 0;
  for (int r = 0; r < 11; ++r)
    for (int c = 0; c < 13; ++c) sp += pat->Row(r)[c], spp += double(pat->Row(r)[c]) * pat->Row(r)[c];
  EXPECT_EQ(LIScore(inv->data, inv->stride, pat->data, pat->stride, 13, 11, sp, spp), 2e10);
  // As wide as the pattern: no candidate column.
  auto narrow = MakePatch(200, 200, 0, 0, 13, 40, [&](int xx, int yy) { return Tex(xx, yy); });
  EXPECT_EQ(MatchLIPatch(*narrow, *pat, x, y, fom), 0);
  // The best on the first candidate column: border, whole pixels.
  auto edge = MakePatch(200, 200, 0, 0, 20, 20, [&](int xx, int yy) { return Tex(xx + 50, yy + 60 - 4); });
  ASSERT_EQ(MatchLIPatch(*edge, *pat, x, y, fom), 2);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 4);
}

// The score is the residual of the least-squares fit pattern ~ a * window + b,
// and the vector and scalar code paths give the same bits: for the score, and
// for the matches (offset, sub-pixel step, figure of merit) with and without
// an expected gain, over widths that leave every kind of partial vector, odd and even.
TEST(LIMatch, VectorAndScalarPathsAgreeBitwise) {
  struct IsaGuard {
    ~IsaGuard() { ForceMatchIsa(-1); }
  } guard;
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> noise(-0.02, 0.02);
  struct Case {
    int pw, ph, sw, sh;
  } cases[] = {{15, 15, 59, 59}, {13, 11, 30, 30}, {17, 9, 41, 23}, {31, 31, 64, 64}, {57, 57, 71, 70},
               {3, 5, 12, 40},   {16, 12, 50, 33}, {4, 4, 24, 13},  {64, 8, 97, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pw << "x" << c.ph << " in " << c.sw << "x" << c.sh);
    auto pat = MakePatch(400, 400, 100, 100, 100 + c.pw, 100 + c.ph, [&](int x, int y) { return Tex(x, y); });
    auto search = MakePatch(400, 400, 90, 92, 90 + c.sw, 92 + c.sh, [&](int x, int y) {
      return 0.8 * Tex(x + 10 - (c.sw - c.pw) / 2 + 0.3, y + 8 - (c.sh - c.ph) / 2) + 0.1 + noise(rng);
    });
    // The score against the fit's residual in long double (2e10 for a
    // negative gain), at the copy and at the first candidate.
    const int offs[2][2] = {{(c.sw - c.pw) / 2, (c.sh - c.ph) / 2}, {0, 0}};
    long double sp = 0, spp = 0;
    for (int y = 0; y < c.ph; ++y)
      for (int x = 0; x < c.pw; ++x) sp += pat->Row(y)[x], spp += (long double)pat->Row(y)[x] * pat->Row(y)[x];
    for (const auto& o : offs) {
      const float* w = search->Row(o[1]) + o[0];
      long double n = c.pw * c.ph, si = 0, sii = 0, spi = 0;
      for (int y = 0; y < c.ph; ++y)
        for (int x = 0; x < c.pw; ++x) {
          const long double i = w[y * search->stride + x], p = pat->Row(y)[x];
          si += i, sii += i * i, spi += p * i;
        }
      const long double a = (n * spi - sp * si) / (n * sii - si * si), b = (sp - a * si) / n;
      long double res = 0;
      for (int y = 0; y < c.ph; ++y)
        for (int x = 0; x < c.pw; ++x) {
          const long double d = pat->Row(y)[x] - (a * w[y * search->stride + x] + b);
          res += d * d;
        }
      double score[2];
      for (int path = 0; path < 2; ++path) {
        ForceMatchIsa(path == 0 ? -1 : int(kMatchIsaScalar));
        score[path] = LIScore(w, search->stride, pat->data, pat->stride, c.pw, c.ph, double(sp), double(spp));
      }
      ForceMatchIsa(-1);
      if (a < 0)
        EXPECT_EQ(score[0], 2e10);
      else
        EXPECT_NEAR(score[0], double(res), 1e-9 * double(spp));
      EXPECT_EQ(score[0], score[1]);
    }
    double xs[2][2], ys[2][2], foms[2][2];
    int results[2][2];
    for (int path = 0; path < 2; ++path) {
      ForceMatchIsa(path == 0 ? -1 : int(kMatchIsaScalar));
      for (int g = 0; g < 2; ++g)
        results[path][g] = MatchLIPatch(*search, *pat, xs[path][g], ys[path][g], foms[path][g], g ? 1.25 : 0);
    }
    for (int g = 0; g < 2; ++g) {
      ASSERT_NE(results[0][g], 0) << g;
      // The copy sits at ((sw - pw) / 2 - 0.3, (sh - ph) / 2); patterns of a
      // few pixels also fit the texture elsewhere.
      if (c.pw * c.ph >= 64) {
        EXPECT_NEAR(xs[0][g], (c.sw - c.pw) / 2 - 0.3, 0.35) << g;
        EXPECT_NEAR(ys[0][g], (c.sh - c.ph) / 2, 0.35) << g;
      }
      EXPECT_EQ(results[0][g], results[1][g]) << g;
      EXPECT_EQ(xs[0][g], xs[1][g]) << g;
      EXPECT_EQ(ys[0][g], ys[1][g]) << g;
      EXPECT_EQ(foms[0][g], foms[1][g]) << g;
    }
  }
}

// On random pixels, where no candidate stands out, the match is the
// candidate of least fit residual (pattern ~ a * window + b, a >= 0) found by
// scoring every one in long double, on every code path, and the figure of
// merit is that residual per pixel.
TEST(LIMatch, BestCandidateIsTheLeastResidualOfAll) {
  struct IsaGuard {
    ~IsaGuard() { ForceMatchIsa(-1); }
  } guard;
  std::mt19937 rng(23);
  struct Case {
    int pw, ph, sw, sh;
  } cases[] = {{9, 9, 40, 40}, {15, 15, 60, 60}, {16, 6, 45, 30}, {8, 13, 27, 50}, {57, 57, 71, 71}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pw << "x" << c.ph << " in " << c.sw << "x" << c.sh);
    const auto random = [&](int, int) { return double(rng() % 1000) / 1000; };
    auto pat = MakePatch(400, 400, 10, 10, 10 + c.pw, 10 + c.ph, random);
    auto search = MakePatch(400, 400, 100, 100, 100 + c.sw, 100 + c.sh, random);
    const long double n = c.pw * c.ph;
    long double sp = 0, spp = 0;
    for (int y = 0; y < c.ph; ++y)
      for (int x = 0; x < c.pw; ++x) sp += pat->Row(y)[x], spp += (long double)pat->Row(y)[x] * pat->Row(y)[x];
    // Candidates (x, y) with x < sw - pw and y < sh - ph.
    int bx = -1, by = -1;
    long double best = 1e30L;
    for (int cy = 0; cy < c.sh - c.ph; ++cy)
      for (int cx = 0; cx < c.sw - c.pw; ++cx) {
        long double si = 0, sii = 0, spi = 0;
        for (int y = 0; y < c.ph; ++y)
          for (int x = 0; x < c.pw; ++x) {
            const long double i = search->Row(cy + y)[cx + x], p = pat->Row(y)[x];
            si += i, sii += i * i, spi += p * i;
          }
        const long double a = (n * spi - sp * si) / (n * sii - si * si);
        if (a < 0) continue;
        // The residual of the fit: spp - sp^2 / n - a * (spi - sp * si / n).
        const long double res = spp - sp * sp / n - a * (spi - sp * si / n);
        if (res < best) best = res, bx = cx, by = cy;
      }
    ASSERT_GE(bx, 0);
    for (int path = 0; path < 2; ++path) {
      SCOPED_TRACE(path == 0 ? "vector" : "scalar");
      ForceMatchIsa(path == 0 ? -1 : int(kMatchIsaScalar));
      double x, y, fom;
      const int r = MatchLIPatch(*search, *pat, x, y, fom);
      const bool border = bx == 0 || by == 0 || bx == c.sw - c.pw - 1 || by == c.sh - c.ph - 1;
      EXPECT_EQ(r, border ? 2 : 1);
      EXPECT_NEAR(x, bx, 0.5);
      EXPECT_NEAR(y, by, 0.5);
      EXPECT_NEAR(fom, std::sqrt(double(best / n)), 1e-6);
    }
  }
}

// A search of a million candidates (whose buffers the matcher gives back
// afterwards) finds the copy, and a small match after it still does.
TEST(LIMatch, LargeSearchThenSmall) {
  const auto tex = [](int x, int y) { return Tex(x, y) + 0.05 * std::sin(0.037 * x * x + 0.051 * y * y); };
  auto pat = MakePatch(2000, 2000, 700, 650, 715, 665, tex);
  auto big = MakePatch(2000, 2000, 100, 100, 1140, 1140, tex);
  auto small = MakePatch(2000, 2000, 690, 640, 730, 680, tex);
  // The copy at (600, 550) and (10, 10): the same windows around it, so the
  // same sub-pixel step (within the parabola's few hundredths of the copy).
  double x, y, fom, sx, sy, sfom;
  ASSERT_EQ(MatchLIPatch(*big, *pat, x, y, fom), 1);
  EXPECT_NEAR(x, 600, 0.05);
  EXPECT_NEAR(y, 550, 0.05);
  EXPECT_LT(fom, 1e-4);
  ASSERT_EQ(MatchLIPatch(*small, *pat, sx, sy, sfom), 1);
  EXPECT_NEAR(sx + 590, x, 1e-9);
  EXPECT_NEAR(sy + 540, y, 1e-9);
  EXPECT_NEAR(sfom, fom, 1e-9);
}

// Up-sampled patches agree with a double-precision resampler built from the
// kernel formulas.
TEST(LIMatch, SuperResAgreesWithDoubleResampler) {
  const int X0 = 20, Y0 = 30, X1 = 44, Y1 = 50;
  auto src = MakePatch(64, 64, X0, Y0, X1, Y1, [](int x, int y) { return Tex(x, y); });
  const int kernelOf[4] = {-1, RK_LANCZOS2, RK_LANCZOS3, RK_MITCHELL2};
  for (int filter = 0; filter < 4; ++filter)
    for (int k : {4, 8}) {
      SCOPED_TRACE(testing::Message() << "filter " << filter << " k " << k);
      int taps, m;
      ASSERT_TRUE(LIFilterTaps(filter, taps, m));
      const int a0 = (X0 + 3) * k + 1, b0 = (Y0 + 3) * k + 2, a1 = (X1 - 4) * k, b1 = (Y1 - 4) * k - 3;
      PatchPtr out(SuperResPatch(*src, k, filter, a0, b0, a1, b1));
      ASSERT_TRUE(out);
      EXPECT_EQ(out->srcW, 63 * k + 1);
      ASSERT_EQ(out->rx0, a0);
      ASSERT_EQ(out->ry0, b0);
      ASSERT_EQ(out->rx1, a1);
      ASSERT_EQ(out->ry1, b1);
      double worst = 0;
      for (int Y = b0; Y < b1; ++Y)
        for (int X = a0; X < a1; ++X) {
          const int cx = X / k, cy = Y / k, px = (X % k) * 64 / k, py = (Y % k) * 64 / k;
          double w[6][6], s = 0;
          for (int i = 0; i < taps; ++i)
            for (int j = 0; j < taps; ++j) {
              const double dx = std::fabs(j - m - px / 64.0), dy = std::fabs(i - m - py / 64.0);
              w[i][j] = filter == 0 ? std::max(0.0, 1 - dx) * std::max(0.0, 1 - dy)
                                    : ResampleKernelValue(kernelOf[filter], dx) * ResampleKernelValue(kernelOf[filter], dy);
              s += w[i][j];
            }
          double ref = 0;
          for (int i = 0; i < taps; ++i)
            for (int j = 0; j < taps; ++j) ref += w[i][j] / s * Tex(cx - m + j, cy - m + i);
          const float got = out->Row(Y - out->y0)[X - out->x0];
          worst = std::max(worst, std::fabs(got - ref));
        }
      EXPECT_LT(worst, 1e-5);
    }
  // Unknown factors and filters make nothing.
  EXPECT_EQ(SuperResPatch(*src, 3, 0, 100, 100, 120, 120), nullptr);
  EXPECT_EQ(SuperResPatch(*src, 4, 7, 100, 100, 120, 120), nullptr);
}

// The fine match correlated on the source pixels picks what matching the
// up-sampled search itself picks (the same offset, sub-pixel step and figure
// of merit), for every filter, factor and phase of the search's first pixel,
// also where the search patch ends at the region; and it finds the known
// shift between the frames.
TEST(LIMatch, FineOnSourcePixelsAgreesWithUpSampledMatch) {
  const auto texB = [](double dx, double dy) {
    return [=](int x, int y) { return Tex(x - dx, y - dy) + 0.05 * std::sin(0.9 * (x - dx) - 0.7 * (y - dy)); };
  };
  struct Shift {
    double dx, dy;
  } shifts[] = {{0.37, -0.62}, {-0.9, 0.15}, {0.0, 0.0}, {1.3, 0.8}};
  struct IsaGuard {
    ~IsaGuard() { ForceMatchIsa(-1); }
  } guard;
  int cases = 0;
  for (int isa : {-1, int(kMatchIsaScalar)})
    for (int filter = 0; filter < 4; ++filter)
      for (int k : {4, 8})
        for (int o = 0; o < k; o += (k == 8 ? 3 : 1))
          for (const Shift& sh : shifts)
            for (int tight = 0; tight < 2; ++tight) {
              ForceMatchIsa(isa);
              SCOPED_TRACE(testing::Message() << (isa < 0 ? "vector" : "scalar") << " filter " << filter << " k " << k
                                              << " phase " << o << " shift " << sh.dx << "," << sh.dy
                                              << (tight ? " tight" : ""));
              int taps, m;
              ASSERT_TRUE(LIFilterTaps(filter, taps, m));
              const auto texA = texB(0, 0), tex = texB(sh.dx, sh.dy);
              const int pw = 14 * k + 1, x0 = 32 * k + 1, y0 = 31 * k + 2;
              auto base = MakePatch(200, 200, 20, 20, 70, 70, texA);
              PatchPtr pat(SuperResPatch(*base, k, filter, x0, y0, x0 + pw, y0 + pw));
              ASSERT_TRUE(pat);
              ASSERT_EQ(pat->RegionWidth(), pw);
              const int left = x0 - 2 * k + o, top = y0 - 2 * k + (o * 5) % k;
              const int right = left + pw + 4 * k, bottom = top + pw + 4 * k;
              // The search patch: wide, or ending where the up-sampler needs it
              // to (less one column and row, so the region is cut there).
              const int sx1 = tight ? ((right + k - 2) / k) + m : 80, sy1 = tight ? ((bottom + k - 2) / k) + m : 80;
              auto src = MakePatch(200, 200, 25, 24, sx1, sy1, tex);
              ASSERT_TRUE(src->SetRegion(left / k - 25, top / k - 24, right / k - left / k, bottom / k - top / k));
              double x1, y1, f1, x2, y2, f2;
              PatchPtr up(SuperResPatch(*src, k, filter, left, top, right, bottom));
              ASSERT_TRUE(up);
              const int r1 = MatchLIPatch(*up, *pat, x1, y1, f1);
              int32_t ox, oy;
              const int r2 = MatchLIFine(*src, *pat, k, filter, left, top, right, bottom, x2, y2, f2, ox, oy);
              ASSERT_EQ(r1, r2);
              ASSERT_EQ(r1, 1);
              EXPECT_EQ(ox, up->rx0);
              EXPECT_EQ(oy, up->ry0);
              EXPECT_NEAR(x2, x1, 1e-9);
              EXPECT_NEAR(y2, y1, 1e-9);
              EXPECT_NEAR(f2, f1, 1e-12);
              // The pattern's first pixel moved by the shift, in up-sampled pixels.
              EXPECT_NEAR(ox + x2, x0 + sh.dx * k, 0.1 * k);
              EXPECT_NEAR(oy + y2, y0 + sh.dy * k, 0.1 * k);
              ++cases;
            }
  EXPECT_EQ(cases, 2 * 4 * (4 + 3) * 4 * 2);
}

// A pattern kept from frame to frame while the search window moves by
// fractions of a source pixel, back and forth, matches exactly as a pattern
// made afresh for each window.
TEST(LIMatch, KeptPatternMatchesAsAFreshOneWhereverTheWindowStarts) {
  struct IsaGuard {
    ~IsaGuard() { ForceMatchIsa(-1); }
  } guard;
  const auto at = [](double x, double y) { return Tex(x, y) + 0.05 * std::sin(0.9 * x - 0.7 * y); };
  const auto tex = [&](int x, int y) { return at(x, y); };
  const auto moved = [&](int x, int y) { return at(x - 0.3, y + 0.2); };
  for (int isa : {-1, int(kMatchIsaScalar)})
    for (int k : {4, 8}) {
      ForceMatchIsa(isa);
      const int filter = 1, pw = 14 * k + 1, x0 = 32 * k + 1, y0 = 31 * k + 2;
      auto base = MakePatch(200, 200, 20, 20, 70, 70, tex);
      auto src = MakePatch(200, 200, 20, 20, 80, 80, moved);
      PatchPtr kept(SuperResPatch(*base, k, filter, x0, y0, x0 + pw, y0 + pw));
      ASSERT_TRUE(kept);
      for (int o : {0, 3, 1, k - 1, 2, 0, k / 2 + 1}) {
        SCOPED_TRACE(testing::Message() << (isa < 0 ? "vector" : "scalar") << " k " << k << " phase " << o);
        const int left = x0 - 2 * k + o, top = y0 - 2 * k + (3 * o) % k;
        const int right = left + pw + 4 * k, bottom = top + pw + 4 * k;
        PatchPtr fresh(SuperResPatch(*base, k, filter, x0, y0, x0 + pw, y0 + pw));
        double x1, y1, f1, x2, y2, f2;
        int32_t ox1, oy1, ox2, oy2;
        const int r1 = MatchLIFine(*src, *fresh, k, filter, left, top, right, bottom, x1, y1, f1, ox1, oy1);
        const int r2 = MatchLIFine(*src, *kept, k, filter, left, top, right, bottom, x2, y2, f2, ox2, oy2);
        ASSERT_EQ(r1, 1);
        ASSERT_EQ(r2, r1);
        EXPECT_EQ(ox2, ox1);
        EXPECT_EQ(oy2, oy1);
        EXPECT_EQ(x2, x1);
        EXPECT_EQ(y2, y1);
        EXPECT_EQ(f2, f1);
        // The pattern's first pixel moved by (0.3, -0.2) source pixels.
        EXPECT_NEAR(ox1 + x1, x0 + 0.3 * k, 0.1 * k);
        EXPECT_NEAR(oy1 + y1, y0 - 0.2 * k, 0.1 * k);
      }
    }
}

}  // namespace
