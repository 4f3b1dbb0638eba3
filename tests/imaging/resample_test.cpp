// Resampling weight tables, float tap filters and the 16-bit kernels.
#include "imaging/resample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "foundation/cpufeat.h"
#include "imaging/kernels16.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// The kernels from their closed forms, written out here independently.
double RefKernel(int kernel, double x) {
  // The kernels are symmetric, so only the distance counts. With B = C = 1/3, Mitchell gives 8/9
  // at 0 and 1/18 at 1.
  x = std::fabs(x);
  if (kernel == RK_MITCHELL2) {
    const double B = 1.0 / 3, C = 1.0 / 3;
    if (x < 1) return ((12 - 9 * B - 6 * C) * x * x * x + (-18 + 12 * B + 6 * C) * x * x + (6 - 2 * B)) / 6;
    if (x < 2)
      return ((-B - 6 * C) * x * x * x + (6 * B + 30 * C) * x * x + (-12 * B - 48 * C) * x + (8 * B + 24 * C)) / 6;
    return 0;
  }
  const double a = kernel == RK_LANCZOS2 ? 2 : 3;
  // The closed form divides by x squared, so the centre needs its limit value, 1, spelled out.
  if (x == 0) return 1;
  if (x >= a) return 0;
  return a * std::sin(kPi * x) * std::sin(kPi * x / a) / (kPi * kPi * x * x);
}

bool HaveAvx2() { return (DetectCpuFeatures() & CPU_AVX2) != 0; }

const int kKernels[3] = {RK_LANCZOS2, RK_LANCZOS3, RK_MITCHELL2};
// Weight order for the SSE form: within each group of eight, the even positions come first and
// then the odd ones. Both the table test and the kernel tests build regrouped weights with it.
const int kRegroup[8] = {0, 2, 4, 6, 1, 3, 5, 7};

TEST(ResampleTables, EntriesSumExactlyAndMatchTheKernelsInBothLayouts) {
  for (int kernel : kKernels) {
    SCOPED_TRACE(kernel);
    // t is the number of taps per axis, h the taps before the base pixel, and es the entry length.
    // The 36 taps of Lanczos-3 are padded to 40, a multiple of the eight-weight groups.
    const int t = kernel == RK_LANCZOS3 ? 6 : 4, h = t == 6 ? 2 : 1, es = t == 6 ? 40 : 16;
    ASSERT_EQ(ResampleEntrySize(kernel), es);
    // One entry for each pair of vertical and horizontal phases, 64 * 64 = 4096.
    std::vector<int16_t> rm(4096 * es), rg(4096 * es);
    std::vector<float> fl(4096 * es);
    MakeResampleTable(kernel, false, rm.data(), fl.data());
    MakeResampleTable(kernel, true, rg.data(), nullptr);
    // Index of the tap on the base pixel: 5 in a 4 x 4 entry, 14 in a 6 x 6 one. The central four
    // are that tap and its right, lower and diagonal neighbours, such as 5, 6, 9 and 10.
    const int c = h * t + h;
    const int central[4] = {c, c + 1, c + t, c + t + 1};
    int mismatches = 0;
    for (int i = 0; i < 64; ++i)
      for (int j = 0; j < 64; ++j) {
        const int e = i * 64 + j;
        double raw[36], s = 0;
        for (int k = 0; k < t; ++k)
          for (int n = 0; n < t; ++n) {
            // Distance from tap to sample position in pixels, for phases in 64ths. With four taps
            // and j = 32 the columns lie at -1.5, -0.5, 0.5 and 1.5.
            raw[k * t + n] = RefKernel(kernel, (64.0 * (n - h) - j) / 64) * RefKernel(kernel, (64.0 * (k - h) - i) / 64);
            s += raw[k * t + n];
          }
        int sum = 0, sumg = 0, off = -1;
        double fsum = 0;
        for (int k = 0; k < es; ++k) {
          sum += rm[e * es + k];
          sumg += rg[e * es + k];
          fsum += fl[e * es + k];
          // Padding past the real taps must be zero, since kernels that run over whole groups of
          // eight include it in their sums.
          if (k >= t * t) {
            ASSERT_EQ(rm[e * es + k], 0);
            ASSERT_EQ(fl[e * es + k], 0.0f);
            continue;
          }
          // Weights are fixed point with 16384 standing for 1.0, after dividing by s so that they
          // add up to 1.
          const long want = std::lround(raw[k] * 16384 / s);
          // A value almost exactly between two integers may round up here and down in the table,
          // because tiny floating-point differences decide it. Either neighbour is accepted.
          if (std::fabs(raw[k] * 16384 / s - want) > 0.4999 && std::fabs(rm[e * es + k] - raw[k] * 16384 / s) <= 0.5)
            continue;  // a tie either way
          // Rounding each tap alone can leave the sum off 16384, so one tap may differ from its
          // rounded value to make up the difference. A second deviating tap in the same entry is
          // an error.
          if (rm[e * es + k] != want) {
            ASSERT_EQ(off, -1) << "more than one corrected tap at entry " << e;
            off = k;
          }
          ASSERT_NEAR(fl[e * es + k], raw[k] / s, 1e-6);
        }
        // The sum must be exact, not merely close, so that filtering a flat area does not shift
        // its level.
        ASSERT_EQ(sum, 16384) << e;
        ASSERT_EQ(sumg, 16384) << e;
        ASSERT_NEAR(fsum, 1.0, 1e-5) << e;
        if (off >= 0) {
          ++mismatches;
          // The correction must sit on one of the four central taps.
          EXPECT_TRUE(off == central[0] || off == central[1] || off == central[2] || off == central[3]) << off;
        }
        for (int g = 0; g < es; g += 8)
          for (int k = 0; k < 8; ++k) ASSERT_EQ(rg[e * es + g + k], rm[e * es + g + kRegroup[k]]);
      }
    // At least one entry has to come out right without any correction.
    EXPECT_LT(mismatches, 4096);
  }
}

TEST(ResampleTables, PhaseZeroAndProcessTables) {
  std::vector<int16_t> l2(4096 * 16), m2(4096 * 16);
  MakeResampleTable(RK_LANCZOS2, false, l2.data(), nullptr);
  MakeResampleTable(RK_MITCHELL2, false, m2.data(), nullptr);
  // At phase 0 the taps lie at whole distances, where Lanczos is zero except at the centre, so the
  // base pixel passes through unchanged.
  for (int k = 0; k < 16; ++k) EXPECT_EQ(l2[k], k == 5 ? 16384 : 0) << k;
  for (int k = 0; k < 16; ++k)
    if (k != 5) {
      EXPECT_LT(m2[k], m2[5]) << k;
    }
  EXPECT_GT(m2[4], 0);  // Mitchell-2 gives weight to the neighbours (K(1) = 1/18)
  // S = (16/18 + 2/18)^2 = 1, so the neighbour weight is K(0) K(1) = 8/9 * 1/18.
  EXPECT_EQ(m2[4], std::lround(8.0 / 9 / 18 * 16384));

  // The process tables: the layout of this processor, aligned.
  const bool regrouped = (CheckCpuFeatures() & CPU_AVX2) == 0;
  EXPECT_EQ(ResampleTapsRegrouped(), regrouped);
  for (int kernel : kKernels) {
    const int es = ResampleEntrySize(kernel);
    std::vector<int16_t> want(4096 * es);
    std::vector<float> wantF(4096 * es);
    MakeResampleTable(kernel, regrouped, want.data(), wantF.data());
    const int16_t* got = ResampleTaps16(kernel);
    const float* gotF = ResampleTapsF(kernel);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(got) % 64, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(gotF) % 64, 0u);
    // Compares bytes, so even the float table must be reproduced bit for bit by a fresh build.
    EXPECT_EQ(std::memcmp(got, want.data(), want.size() * 2), 0);
    EXPECT_EQ(std::memcmp(gotF, wantF.data(), wantF.size() * 4), 0);
  }
  EXPECT_EQ(Lanczos2Taps16, ResampleTaps16(RK_LANCZOS2));
  EXPECT_EQ(Lanczos3TapsF, ResampleTapsF(RK_LANCZOS3));
  EXPECT_EQ(Mitchell2Taps16, ResampleTaps16(RK_MITCHELL2));
}

TEST(FilterTaps, ClampsColourAndAlphaAndMatchesTheSum) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(-1, 2);
  // The counts fall below, on and between multiples of four and eight, to exercise both grouped
  // and leftover taps.
  for (int n : {1, 3, 4, 7, 16, 36}) {
    std::vector<float> s(3 * n), w(n);
    std::vector<uint8_t> a(n);
    for (auto& v : s) v = u(rng);
    // Dividing by n keeps the weight sum between -1 and 2, so the alpha sum can leave 0 to 255 on
    // either side and test both clamps.
    for (auto& v : w) v = u(rng) / n;
    for (auto& v : a) v = static_cast<uint8_t>(rng());
    double R = 0, A = 0;
    for (int k = 0; k < n; ++k) R += double(w[k]) * s[3 * k], A += double(w[k]) * a[k];
    float rgb[3], af;
    uint8_t ab;
    FilterTapsFloatRgbA8(rgb, s.data(), a.data(), &af, w.data(), n);
    FilterTapsFloatRgbA8Byte(rgb, s.data(), a.data(), &ab, w.data(), n);
    // Colour is limited only from below; sums above 1 are kept. Alpha is limited at both ends.
    EXPECT_FLOAT_EQ(rgb[0], static_cast<float>(std::max(R, 0.0))) << n;
    const double ca = std::min(std::max(A, 0.0), 255.0);
    EXPECT_FLOAT_EQ(af, static_cast<float>(ca));
    // The byte form truncates the clamped alpha instead of rounding: 99.7 becomes 99.
    EXPECT_EQ(ab, static_cast<uint8_t>(ca));
  }
  // All colours negative give 0; alpha 255 with weights summing above 1 gives 255.
  const float neg[12] = {-1, -2, -3, -1, -2, -3, -1, -2, -3, -1, -2, -3};
  const uint8_t full[4] = {255, 255, 255, 255};
  // The weights add up to 1.2, so alpha would reach 306 without the clamp.
  const float w[4] = {0.3f, 0.3f, 0.3f, 0.3f};
  float rgb[3];
  uint8_t ab;
  FilterTapsFloatRgbA8Byte(rgb, neg, full, &ab, w, 4);
  EXPECT_EQ(rgb[0], 0.0f);
  EXPECT_EQ(rgb[1], 0.0f);
  EXPECT_EQ(rgb[2], 0.0f);
  EXPECT_EQ(ab, 255);
}

// Weighted sums: both SIMD forms, each with its weight order, equal the 64-bit sum.
TEST(Kernels16, ResampleFormsAgreeWithThePlainSum) {
  std::mt19937 rng(11);
  const bool avx2 = HaveAvx2();
  for (int trial = 0; trial < 3000; ++trial) {
    const int n = 8 * (trial % 6);
    // Every sixth trial has n = 0; a minimum of eight keeps the buffers from being empty so that
    // valid pointers are passed.
    std::vector<uint16_t> px(4 * std::max(n, 8));
    std::vector<int16_t> w(std::max(n, 8)), wg(std::max(n, 8));
    const int range = trial % 3 == 0 ? 4000 : 1000;  // 4000: sums saturate
    // Every fifth trial uses only 0 and 65535, the extremes that put most strain on intermediate
    // sums.
    for (auto& v : px) v = static_cast<uint16_t>(trial % 5 == 0 ? (rng() & 1) * 65535 : rng());
    for (auto& v : w) v = static_cast<int16_t>(static_cast<int>(rng() % (2 * range + 1)) - range);
    // The SSE form expects the regrouped order, while the plain and AVX forms take the weights as
    // they stand. Passing the wrong one would pair weights with other pixels.
    for (int g = 0; g < n; g += 8)
      for (int k = 0; k < 8; ++k) wg[g + k] = w[g + kRegroup[k]];
    const uint64_t want = Resample16Plain(px.data(), w.data(), n);
    ASSERT_EQ(Resample16Sse(px.data(), wg.data(), n), want) << trial;
    if (avx2) {
      ASSERT_EQ(Resample16Avx(px.data(), w.data(), n), want) << trial;
    }
  }
  const uint16_t px[32] = {};
  const int16_t w[8] = {};
  // With no taps each 16-bit channel comes back as 0x8000, not 0, and all forms must agree on
  // that.
  EXPECT_EQ(Resample16Plain(px, w, 0), 0x8000800080008000ull);
  EXPECT_EQ(Resample16Sse(px, w, 0), 0x8000800080008000ull);
  if (avx2) {
    EXPECT_EQ(Resample16Avx(px, w, 0), 0x8000800080008000ull);
  }
}

// The in-place 4 x 4 form: rows of a wider image, several weight sets at
// once, each equal to the 64-bit sum over the gathered neighbourhood.
TEST(Kernels16, InPlaceNeighbourhoodAgreesWithThePlainSum) {
  if (!HaveAvx2()) GTEST_SKIP() << "no AVX2";
  std::mt19937 rng(17);
  for (int trial = 0; trial < 2000; ++trial) {
    // Strides count uint16 values, four per pixel, so rows are 4 to 12 pixels wide.
    const int stride = 4 * (4 + static_cast<int>(rng() % 9));  // uint16 per image row
    std::vector<uint16_t> img(static_cast<size_t>(stride) * 4);
    for (auto& v : img) v = static_cast<uint16_t>(trial % 5 == 0 ? (rng() & 1) * 65535 : rng());
    // Leaves room for four pixels to the right of x; a row just four wide allows only x = 0.
    const int x = static_cast<int>(rng() % (stride / 4 - 3));
    // The plain form needs its 16 pixels in one run, so the 4 x 4 neighbourhood is gathered row by
    // row, 16 values each.
    std::vector<uint16_t> nb(64);
    for (int r = 0; r < 4; ++r) std::copy_n(img.begin() + r * stride + 4 * x, 16, nb.begin() + 16 * r);
    const int count = 1 + static_cast<int>(rng() % 64), range = trial % 3 == 0 ? 4000 : 1000;  // 4000: sums saturate
    std::vector<std::vector<int16_t>> w(count, std::vector<int16_t>(16)), prep(count, std::vector<int16_t>(64));
    std::vector<const int16_t*> ptr(count);
    for (int i = 0; i < count; ++i) {
      for (auto& v : w[i]) v = static_cast<int16_t>(static_cast<int>(rng() % (2 * range + 1)) - range);
      // Expands 16 weights into the 64 values that the in-place form reads. The outer vector is
      // not resized afterwards, so the pointers stored next stay valid.
      PrepareResample16Rows4(w[i].data(), prep[i].data());
      ptr[i] = prep[i].data();
    }
    std::vector<uint64_t> got(count);
    Resample16AvxRows4(img.data() + 4 * x, stride, ptr.data(), count, got.data());
    for (int i = 0; i < count; ++i) ASSERT_EQ(got[i], Resample16Plain(nb.data(), w[i].data(), 16)) << trial << " " << i;
  }
}

// The block form: every sub-pixel of a 4 x 4 or 8 x 8 block (or its first
// rows) written into a wider image, each equal to the 64-bit sum, the
// pixels beside the block untouched.
TEST(Kernels16, BlockOfSubPixelsAgreesWithThePlainSum) {
  if (!HaveAvx2()) GTEST_SKIP() << "no AVX2";
  std::mt19937 rng(23);
  for (int trial = 0; trial < 1000; ++trial) {
    // Blocks may have fewer rows than columns, down to a single row.
    const int cols = trial % 2 ? 8 : 4, nrows = 1 + static_cast<int>(rng() % cols);
    const int stride = 4 * (4 + static_cast<int>(rng() % 9));
    std::vector<uint16_t> img(static_cast<size_t>(stride) * 4);
    for (auto& v : img) v = static_cast<uint16_t>(trial % 5 == 0 ? (rng() & 1) * 65535 : rng());
    const int x = static_cast<int>(rng() % (stride / 4 - 3));
    std::vector<uint16_t> nb(64);
    for (int r = 0; r < 4; ++r) std::copy_n(img.begin() + r * stride + 4 * x, 16, nb.begin() + 16 * r);
    const int range = trial % 3 == 0 ? 4000 : 1000;  // 4000: sums saturate
    std::vector<std::vector<int16_t>> w(cols * nrows, std::vector<int16_t>(16));
    // Room for the largest block, 8 x 8. Sets are packed by row as r * cols + c, so a 4-wide block
    // fills only the front.
    alignas(32) int16_t prep[64][64];
    for (size_t i = 0; i < w.size(); ++i) {
      for (auto& v : w[i]) v = static_cast<int16_t>(static_cast<int>(rng() % (2 * range + 1)) - range);
      PrepareResample16Rows4(w[i].data(), prep[i]);
    }
    const int outStride = 4 * (cols + 3);  // uint16 per result row, the block at pixel 1
    // One extra row and three extra pixels per row hold a known pattern that shows any write
    // outside the block.
    std::vector<uint16_t> out(static_cast<size_t>(outStride) * (nrows + 1), 0x1234);
    Resample16AvxBlock4(img.data() + 4 * x, stride, prep, cols, nrows, out.data() + 4, outStride);
    // Runs one row past the block, one pixel to its left and two to its right, expecting the fill
    // pattern there.
    for (int r = 0; r <= nrows; ++r)
      for (int c = -1; c < cols + 2; ++c) {
        uint64_t got;
        // Reads the four channels of a pixel as one 64-bit value; memcpy avoids alignment and
        // aliasing trouble.
        std::memcpy(&got, out.data() + r * outStride + 4 * (c + 1), 8);
        const bool in = r < nrows && c >= 0 && c < cols;
        const uint64_t want = in ? Resample16Plain(nb.data(), w[r * cols + c].data(), 16) : 0x1234123412341234ull;
        ASSERT_EQ(got, want) << trial << " " << r << " " << c;
      }
  }
}

// A run of blocks: count neighbourhoods side by side (past the run's chunk
// of 16), rows whose weight sets leave blocks of taps at zero (as a kernel's
// phase 0 does) skipping them, every sub-pixel equal to the 64-bit sum.
TEST(Kernels16, RunOfBlocksAgreesWithThePlainSum) {
  if (!HaveAvx2()) GTEST_SKIP() << "no AVX2";
  std::mt19937 rng(29);
  for (int trial = 0; trial < 400; ++trial) {
    const int cols = trial % 2 ? 8 : 4, nrows = 1 + static_cast<int>(rng() % cols);
    // Up to 21 neighbourhoods, so some runs need a second chunk after the first 16.
    const int count = 1 + static_cast<int>(rng() % 21);
    // Neighbourhoods advance by one pixel, so count of them span count + 3 pixels: 21 need 24.
    const int stride = 4 * (count + 3 + static_cast<int>(rng() % 3));
    std::vector<uint16_t> img(static_cast<size_t>(stride) * 4);
    for (auto& v : img) v = static_cast<uint16_t>(trial % 5 == 0 ? (rng() & 1) * 65535 : rng());
    const int range = trial % 3 == 0 ? 4000 : 1000;  // 4000: sums saturate
    std::vector<std::vector<int16_t>> w(cols * nrows, std::vector<int16_t>(16));
    alignas(32) int16_t prep[64][64];
    std::vector<uint8_t> blocks(nrows, 0);
    for (int r = 0; r < nrows; ++r) {
      // Each row's taps by image row: some rows of taps zero in every set.
      const int used = trial % 4 == 0 ? 15 : static_cast<int>(rng() % 16);
      for (int c = 0; c < cols; ++c) {
        std::vector<int16_t>& v = w[r * cols + c];
        for (int k = 0; k < 16; ++k)
          v[k] = (used >> (k / 4)) & 1 ? static_cast<int16_t>(static_cast<int>(rng() % (2 * range + 1)) - range) : 0;
        PrepareResample16Rows4(v.data(), prep[r * cols + c]);
        // The masks are joined over the row's columns, because a block of taps can be skipped only
        // if it is zero in every set of that row.
        blocks[r] = static_cast<uint8_t>(blocks[r] | Rows4Blocks(prep[r * cols + c]));
      }
      // Tap row k sits in block k (rows 0 and 1 in the first pair, 2 and 3 in the second).
      const int want = ((used & 1) ? 1 : 0) | ((used & 2) ? 2 : 0) | ((used & 4) ? 4 : 0) | ((used & 8) ? 8 : 0);
      // Checks only that no block outside the allowed rows is flagged. A block wrongly left out
      // would show up as a wrong sum below.
      ASSERT_EQ(blocks[r] & ~want, 0) << trial << " " << r;
    }
    // Room for the whole run plus one untouched pixel on either side.
    const int outStride = 4 * (cols * count + 2);
    std::vector<uint16_t> out(static_cast<size_t>(outStride) * (nrows + 1), 0x1234);
    Resample16AvxBlockRun4(img.data(), stride, prep, blocks.data(), cols, nrows, count, out.data() + 4, outStride);
    for (int k = 0; k < count; ++k) {
      std::vector<uint16_t> nb(64);
      // Neighbourhood k starts k pixels further right; its results fill cols pixels from 1 + k *
      // cols.
      for (int r = 0; r < 4; ++r) std::copy_n(img.begin() + r * stride + 4 * k, 16, nb.begin() + 16 * r);
      for (int r = 0; r < nrows; ++r)
        for (int c = 0; c < cols; ++c) {
          uint64_t got;
          std::memcpy(&got, out.data() + r * outStride + 4 * (1 + k * cols + c), 8);
          ASSERT_EQ(got, Resample16Plain(nb.data(), w[r * cols + c].data(), 16)) << trial << " " << k << " " << r;
        }
    }
    // Beside the run: untouched.
    for (int r = 0; r <= nrows; ++r) {
      uint64_t before, after = 0x1234123412341234ull;
      std::memcpy(&before, out.data() + r * outStride, 8);
      ASSERT_EQ(before, 0x1234123412341234ull);
      // In the row below the block, the pixel directly under the first result must keep the fill
      // pattern too.
      if (r == nrows) std::memcpy(&after, out.data() + r * outStride + 4, 8);
      ASSERT_EQ(after, 0x1234123412341234ull);
    }
  }
}

TEST(Kernels16, RowKernelsMatchTheElementFormula) {
  std::mt19937 rng(3);
  const bool avx2 = HaveAvx2();
  // Lengths around 16 and 32 cover full vectors, leftovers and both together.
  for (int n : {0, 1, 2, 3, 15, 16, 17, 33, 100}) {
    // All buffers have one element more than n; it must keep its old value, which catches writes
    // past the end.
    std::vector<uint16_t> src(n + 1);
    std::vector<int16_t> s(n + 1), acc(n + 1), b1(n + 1, 7), b2(n + 1, 7), a1, a2;
    for (auto& v : src) v = static_cast<uint16_t>(rng());
    for (auto& v : s) v = static_cast<int16_t>(rng());
    for (auto& v : acc) v = static_cast<int16_t>(rng());
    RowToBiased16Sse(b1.data(), src.data(), n);
    if (avx2) RowToBiased16Avx(b2.data(), src.data(), n);
    const int16_t weight = static_cast<int16_t>(rng());
    a1 = acc;
    a2 = acc;
    MulHiAccum16Sse(a1.data(), s.data(), weight, n);
    if (avx2) MulHiAccum16Avx(a2.data(), s.data(), weight, n);
    for (int i = 0; i <= n; ++i) {
      // Biasing maps 0 to -32768 and 65535 to 32767, so unsigned samples fit signed 16-bit
      // arithmetic.
      const int16_t bw = i < n ? static_cast<int16_t>(src[i] - 32768) : 7;
      // Adds the high half of the signed product, rounded down: weight 16384 times 1000 adds 250,
      // and 1 times -1 adds -1. The sum wraps instead of saturating.
      const int16_t aw = i < n ? static_cast<int16_t>(acc[i] + ((weight * s[i]) >> 16)) : acc[i];
      ASSERT_EQ(b1[i], bw) << n << " " << i;
      ASSERT_EQ(a1[i], aw) << n << " " << i;
      if (avx2) {
        ASSERT_EQ(b2[i], bw) << n << " " << i;
        ASSERT_EQ(a2[i], aw) << n << " " << i;
      }
    }
    std::vector<int16_t> z(n + 1, 5);
    AvxZeroW(z.data(), n);
    for (int i = 0; i <= n; ++i) ASSERT_EQ(z[i], i < n ? 0 : 5);
  }
}

// Register-held tap sums equal one MulHiAccum16 pass per tap.
TEST(Kernels16, TapSumsEqualRepeatedAccumulation) {
  std::mt19937 rng(13);
  const bool avx2 = HaveAvx2();
  for (int n : {0, 1, 15, 16, 17, 31, 32, 33, 70, 200}) {
    for (int taps : {1, 3, 23}) {
      std::vector<int16_t> base(n + taps + 1), w(taps);
      for (auto& v : base) v = static_cast<int16_t>(rng());
      for (auto& v : w) v = static_cast<int16_t>(rng());
      std::vector<const int16_t*> srcs(taps);
      // Each source starts one element after the previous one, so the rows overlap and most are
      // unaligned. The base length of n + taps + 1 covers the last of them.
      for (int k = 0; k < taps; ++k) srcs[k] = base.data() + k;
      std::vector<int16_t> want(n + 1, 0), a(n + 1, 9), b(n + 1, 9);
      for (int k = 0; k < taps; ++k) MulHiAccum16Sse(want.data(), srcs[k], w[k], n);
      // Sets the spare element to the fill value of a and b, so comparing whole vectors also
      // proves that nothing past n was written.
      want[n] = 9;
      // The output starts at 9, not 0, so a match shows that the tap sum overwrites its
      // destination instead of adding to it.
      TapSum16Sse(a.data(), srcs.data(), w.data(), taps, n);
      EXPECT_EQ(a, want) << n << " " << taps;
      if (avx2) {
        TapSum16Avx(b.data(), srcs.data(), w.data(), taps, n);
        EXPECT_EQ(b, want) << n << " " << taps;
      }
    }
  }
}

}  // namespace
