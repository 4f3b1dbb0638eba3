/*
 * Measures the inverse and forward DCT kernels against a double-precision transform built from one
 * cosine table, and the vector kernels against their plain forms. Random coefficient blocks come
 * from a forward transform of random samples, so the inverse kernels see values a coded picture
 * could hold. Accuracy tests bound the worst error and the mean signed error; agreement tests
 * demand equal bytes. A few fixed blocks pin down scale and overflow.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "foundation/cpufeat.h"
#include "prores/dct.h"

namespace {

// Scale factors that make the basis orthonormal, so the transposed table inverts the transform
// without a further factor.
double Alpha(int k, int n) { return k == 0 ? std::sqrt(1.0 / n) : std::sqrt(2.0 / n); }

// basis[n][x][k] = alpha_k cos((2x + 1) k pi / 2n) for n = 1, 2, 4, 8.
struct Basis {
  // Indexed by the size itself, hence 9 entries; only sizes 1, 2, 4 and 8 are filled and may be
  // used.
  double b[9][8][8];
  Basis() {
    for (int n : {1, 2, 4, 8})
      for (int x = 0; x < n; ++x)
        for (int k = 0; k < n; ++k) b[n][x][k] = Alpha(k, n) * std::cos((2 * x + 1) * k * M_PI / (2 * n));
  }
};
const Basis kBasis;

// Orthonormal W x H inverse DCT of the W x H block d (W-wide raster), times gain.
void ExactInverse(const double *d, int w, int h, double gain, double *out) {
  // Horizontal pass into rows, then vertical pass; the block may have at most 64 samples.
  double rows[64];
  for (int u = 0; u < h; ++u)
    for (int x = 0; x < w; ++x) {
      double s = 0;
      for (int v = 0; v < w; ++v) s += d[u * w + v] * kBasis.b[w][x][v];
      rows[u * w + x] = s;
    }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double s = 0;
      for (int u = 0; u < h; ++u) s += rows[u * w + x] * kBasis.b[h][y][u];
      out[y * w + x] = gain * s;
    }
}

// Coefficients of a random sample block at precision p, as coded (weights 2 so that the
// dequantised value equals the coefficient), with some high frequencies dropped.
void RandomCoefficients(std::mt19937 &rng, int p, int16_t *coefs) {
  std::uniform_int_distribution<int> sample(-(1 << (p - 1)), (1 << (p - 1)) - 1);
  std::uniform_int_distribution<int> keep(0, 63);
  double s[64];
  int smooth = rng() % 3;
  for (int i = 0; i < 64; ++i) s[i] = sample(rng) / (1 + smooth * 2.0);
  // Coefficients after this raster position are dropped, except the first three of lowest
  // frequency, so blocks range from nearly flat to full.
  int limit = keep(rng);
  double t[64];
  for (int u = 0; u < 8; ++u)
    for (int c = 0; c < 8; ++c) {
      double acc = 0;
      for (int r = 0; r < 8; ++r) acc += s[r * 8 + c] * kBasis.b[8][r][u];
      t[u * 8 + c] = acc;
    }
  for (int u = 0; u < 8; ++u)
    for (int v = 0; v < 8; ++v) {
      double acc = 0;
      for (int c = 0; c < 8; ++c) acc += t[u * 8 + c] * kBasis.b[8][c][v];
      // Brings each precision to one coefficient scale. A flat block at the lowest sample has a DC
      // of 8 * 128 * 8 = 8192 in size at P = 8 and 8 * 4096 / 4 = 8192 at P = 13, so the result
      // fits int16_t.
      double coef = acc * std::ldexp(1.0, 11 - p);
      coefs[u * 8 + v] = (u * 8 + v <= limit || u + v < 2) ? (int16_t)std::lround(coef) : 0;
    }
}

struct KernelCase {
  const char *name;
  ProResInverseTransform kernel;
  int w, h;
  int precision;
  double maxError;
  double maxBias;
};

TEST(ProResDct, InverseKernelsMatchExactTransformOnRandomBlocks) {
  const KernelCase cases[] = {
      {"int8x8 P8", ProResIdct8x8, 8, 8, 8, 0.6, 0.05},
      {"int8x8 P10", ProResIdct8x8, 8, 8, 10, 0.75, 0.05},
      {"int8x8 P13", ProResIdct8x8, 8, 8, 13, 2.5, 0.25},
      {"avx P8", ProResIdct8x8AvxPlain, 8, 8, 8, 0.52, 0.02},
      {"avx P10", ProResIdct8x8AvxPlain, 8, 8, 10, 0.52, 0.02},
      {"avx P13", ProResIdct8x8AvxPlain, 8, 8, 13, 0.62, 0.02},
      {"8x4 P13", ProResIdct8x4, 8, 4, 13, 0.62, 0.02},
      {"4x8 P10", ProResIdct4x8, 4, 8, 10, 0.6, 0.02},
      {"4x4 P13", ProResIdct4x4, 4, 4, 13, 0.6, 0.02},
      {"4x2 P13", ProResIdct4x2, 4, 2, 13, 0.6, 0.02},
      {"2x4 P8", ProResIdct2x4, 2, 4, 8, 0.6, 0.02},
      {"2x2 P10", ProResIdct2x2, 2, 2, 10, 0.5 + 1e-9, 0.05},
  };
  const int kBlocks = 100000;
  std::mt19937 rng(7);
  int16_t weights[64];
  for (int16_t &w : weights) w = 2;
  std::vector<int16_t> blocks[3];
  for (int pi = 0; pi < 3; ++pi) {
    const int p = pi == 0 ? 8 : pi == 1 ? 10 : 13;
    blocks[pi].resize(64 * kBlocks / 10);
    for (int b = 0; b < kBlocks / 10; ++b) RandomCoefficients(rng, p, &blocks[pi][64 * b]);
  }
  for (const KernelCase &kc : cases) {
    SCOPED_TRACE(kc.name);
    const int pi = kc.precision == 8 ? 0 : kc.precision == 10 ? 1 : 2;
    const int count = kBlocks;
    double worst = 0, bias = 0;
    long n = 0;
    for (int b = 0; b < count; ++b) {
      // Kernels of one precision share a pool of 10000 blocks, taken round and round.
      const int16_t *full = &blocks[pi][64 * (b % (kBlocks / 10))];
      int16_t coefs[64], out[64];
      double d[64], exact[64];
      for (int u = 0; u < kc.h; ++u)
        for (int v = 0; v < kc.w; ++v) {
          // A reduced kernel takes the lowest frequencies, the top left corner of the 8x8 block,
          // packed into rows of its own width.
          coefs[u * kc.w + v] = full[u * 8 + v];
          d[u * kc.w + v] = full[u * 8 + v];
        }
      kc.kernel(coefs, out, kc.precision, weights);
      // 2^(P - 11) undoes the scale of RandomCoefficients. The square root keeps the sample level
      // at reduced sizes: a flat s has a DC of 8s, the 4x4 inverse alone gives 2s, and with
      // sqrt(16 / 64) = 0.5 it is s again. At 4x4 the kernel must match that.
      ExactInverse(d, kc.w, kc.h, std::sqrt(kc.w * kc.h / 64.0) * std::ldexp(1.0, kc.precision - 11), exact);
      const double half = std::ldexp(1.0, kc.precision - 1);
      for (int i = 0; i < kc.w * kc.h; ++i) {
        if (exact[i] < -half || exact[i] >= half) continue;  // outside the codes of P bits
        double e = out[i] - exact[i];
        worst = std::max(worst, std::fabs(e));
        // The sign is kept, so rounding that leans one way adds up even when the worst error is
        // small.
        bias += e;
        ++n;
      }
    }
    EXPECT_LT(worst, kc.maxError);
    EXPECT_LT(std::fabs(bias / n), kc.maxBias);
  }
}

TEST(ProResDct, VectorAndPlainKernelsAgreeBitForBit) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> any(-32768, 32767), small(-300, 300), weight(1, 400);
  const bool avx = (CpuFeatures & CPU_AVX) != 0, avx2 = avx && (CpuFeatures & CPU_AVX2) != 0;
  for (int b = 0; b < 100000; ++b) {
    int16_t coefs[64], weights[64], a[64], p[64];
    const int kind = b % 4;
    for (int i = 0; i < 64; ++i) {
      // Kind 0 takes any 16-bit values, to reach overflow; kinds 1 and 2 are sparse and small;
      // kind 3 has coefficients in the first row only.
      coefs[i] = (int16_t)(kind == 0 ? any(rng) : (kind == 3 && i >= 8) ? 0 : (rng() % 3 == 0 ? small(rng) : 0));
      weights[i] = (int16_t)(kind == 0 ? any(rng) : weight(rng));
    }
    for (int prec : {8, 10, 13}) {
      ProResIdct8x8(coefs, a, prec, weights);
      ProResIdct8x8Plain(coefs, p, prec, weights);
      ASSERT_EQ(0, std::memcmp(a, p, sizeof a)) << "integer kernel, block " << b;
      if (avx && kind != 0) {  // saturated results below -32768 + 2^(P-1) are unspecified
        ProResIdct8x8Avx(coefs, a, prec, weights);
        ProResIdct8x8AvxPlain(coefs, p, prec, weights);
        ASSERT_EQ(0, std::memcmp(a, p, sizeof a)) << "float kernel, block " << b;
      }
      if (avx2) {  // the AVX2 form follows the AVX kernel in every case, saturated ones too
        ProResIdct8x8Avx(coefs, a, prec, weights);
        ProResIdct8x8Avx2(coefs, p, prec, weights);
        ASSERT_EQ(0, std::memcmp(a, p, sizeof a)) << "AVX2 kernel, block " << b << " kind " << kind;
      }
    }
  }
}

TEST(ProResDct, DocumentedValues) {
  int16_t w2[64], c[64] = {}, out[64];
  for (int16_t &w : w2) w = 2;
  c[0] = 1000;
  for (auto k : {ProResIdct8x8, ProResIdct8x8Plain, ProResIdct8x8AvxPlain}) {
    k(c, out, 13, w2);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(500, out[i]);
  }
  c[1] = 300;
  c[3] = -200;
  // Only coefficients of the first row are set, so the eight output rows are alike and i % 8 finds
  // the expected value. The kernels round differently, hence the tolerance of 1.
  const int16_t row[8] = {590, 704, 757, 620, 380, 243, 296, 410};
  for (auto k : {ProResIdct8x8, ProResIdct8x8Plain, ProResIdct8x8AvxPlain}) {
    k(c, out, 13, w2);
    for (int i = 0; i < 64; ++i) EXPECT_NEAR(row[i % 8], out[i], 1) << i;
  }
  int16_t two[2] = {0, 100};
  ProResIdct2x1(two, out, 13, w2);
  EXPECT_EQ(45, out[0]);
  EXPECT_EQ(-45, out[1]);
  int16_t one[1] = {1000};
  ProResIdct1x1(one, out, 13, w2);
  EXPECT_EQ(500, out[0]);
  // A product beyond 16 bits: kept to 16 bits by the integer kernels, whole by the others.
  int16_t big[64] = {}, w[64];
  for (int16_t &x : w) x = 3;
  big[0] = 30000;  // 90000 -> low 16 bits 24464 -> 12232
  // With the shift by 1 of precision 13, the wrapped product ends as 6116 here, while the 1x1
  // kernel keeps all of 90000 and gives 22500.
  ProResIdct8x8Plain(big, out, 13, w);
  EXPECT_EQ(12232 >> 1, out[0]);
  ProResIdct1x1(big, out, 13, w);
  EXPECT_EQ(45000 >> 1, out[0]);
}

TEST(ProResDct, ForwardTransformAccuracy) {
  int16_t flat[64], out[64];
  for (int16_t &s : flat) s = 100;
  ProResForwardDct(flat, out);
  // The orthonormal DC of a flat 100 is 800; the forward kernel gives half the orthonormal value,
  // the 0.5 in the error below.
  EXPECT_EQ(400, out[0]);
  for (int i = 1; i < 64; ++i) EXPECT_EQ(0, out[i]);
  std::mt19937 rng(3);
  // The largest possible coefficient is 8 * 4000 / 2 = 16000, so no output saturates.
  std::uniform_int_distribution<int> sample(-4000, 4000);
  double worst = 0, bias = 0;
  for (int b = 0; b < 100000; ++b) {
    int16_t s[64];
    for (int16_t &v : s) v = (int16_t)sample(rng);
    ProResForwardDct(s, out);
    for (int u = 0; u < 8; ++u)
      for (int v = 0; v < 8; ++v) {
        double acc = 0;
        for (int r = 0; r < 8; ++r)
          for (int c = 0; c < 8; ++c) acc += s[r * 8 + c] * kBasis.b[8][r][u] * kBasis.b[8][c][v];
        double e = out[u * 8 + v] - 0.5 * acc;
        worst = std::max(worst, std::fabs(e));
        bias += e;
      }
  }
  EXPECT_LT(worst, 0.8);
  EXPECT_LT(std::fabs(bias / (100000.0 * 64)), 0.05);
}

}  // namespace
