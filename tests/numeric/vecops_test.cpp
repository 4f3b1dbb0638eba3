#include "numeric/vecops.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "foundation/cpufeat.h"

namespace {

const int64_t kCounts[] = {0, 1, 2, 3, 7, 8, 15, 16, 17, 31, 32, 33, 97, 1000};

// Runs body with the vector paths on, with the 512-bit ones masked off, then
// with them all masked off.
template <class F>
void BothPaths(F body) {
  const uint32_t saved = CpuFeatures;
  body("vector");
  CpuFeatures = saved & ~(CPU_AVX512F | CPU_AVX512DQ | CPU_AVX512BW | CPU_AVX512VL);
  body("256-bit");
  CpuFeatures = 0;
  body("plain");
  CpuFeatures = saved;
}

std::vector<double> Random(size_t n, unsigned seed) {
  std::mt19937 g(seed);
  std::uniform_real_distribution<double> u(-2.0, 2.0);
  std::vector<double> v(n);
  for (double& x : v) x = u(g);
  return v;
}

bool SameBits(const double* a, const double* b, int64_t n) {
  return n <= 0 || std::memcmp(a, b, static_cast<size_t>(n) * sizeof(double)) == 0;
}

}  // namespace

// Element-wise kernels equal their plain forms bit for bit over every count and
// start offset; the elements around the range stay as they were.
TEST(VecOps, ElementwiseKernelsMatchPlainForms) {
  BothPaths([](const char* path) {
    for (int64_t n : kCounts) {
      for (int off = 0; off < 4; ++off) {
        const size_t len = static_cast<size_t>(n) + 8;
        const std::vector<double> p0 = Random(len, 1 + n), q0 = Random(len, 100 + n);
        struct Op { const char* name; void (*fast)(double*, double*, const double*, int64_t);
                    void (*ref)(double*, double*, const double*, int64_t); };
        const Op ops[] = {
            {"zero", [](double* p, double*, const double*, int64_t k) { AvxZeroD(p, k); },
             [](double* p, double*, const double*, int64_t k) { vecref::ZeroD(p, k); }},
            {"zerostream", [](double* p, double*, const double*, int64_t k) { AvxZeroStreamD(p, k); },
             [](double* p, double*, const double*, int64_t k) { vecref::ZeroD(p, k); }},
            {"add", [](double* p, double*, const double* q, int64_t k) { AvxAddD(p, q, k); },
             [](double* p, double*, const double* q, int64_t k) { vecref::AddD(p, q, k); }},
            {"sub", [](double* p, double*, const double* q, int64_t k) { AvxSubD(p, q, k); },
             [](double* p, double*, const double* q, int64_t k) { vecref::SubD(p, q, k); }},
            {"scale", [](double* p, double*, const double*, int64_t k) { AvxScaleD(p, -1.7, k); },
             [](double* p, double*, const double*, int64_t k) { vecref::ScaleD(p, -1.7, k); }},
            {"axpy", [](double* p, double*, const double* q, int64_t k) { AvxAxpyD(p, 0.3, q, k); },
             [](double* p, double*, const double* q, int64_t k) { vecref::AxpyD(p, 0.3, q, k); }},
            {"rot", [](double* p, double* q, const double*, int64_t k) { AvxRotD(p, q, 0.6, 0.8, k); },
             [](double* p, double* q, const double*, int64_t k) { vecref::RotD(p, q, 0.6, 0.8, k); }},
        };
        for (const Op& op : ops) {
          std::vector<double> a = p0, b = p0, qa = q0, qb = q0;
          op.fast(a.data() + off, qa.data() + off, q0.data() + 1, n);
          op.ref(b.data() + off, qb.data() + off, q0.data() + 1, n);
          EXPECT_TRUE(SameBits(a.data(), b.data(), static_cast<int64_t>(len)))
              << path << " " << op.name << " n=" << n << " off=" << off;
          EXPECT_TRUE(SameBits(qa.data(), qb.data(), static_cast<int64_t>(len)))
              << path << " " << op.name << " n=" << n << " off=" << off;
        }
      }
    }
  });
}

// Column sums c[j] -= sum_k a[k] b[k][j], one row and two rows at a time: equal
// to the plain form bit for bit for every width, factor count and stride.
TEST(VecOps, ColumnSumKernelsMatchPlainForms) {
  BothPaths([](const char* path) {
    for (int64_t w : kCounts)
      for (int32_t r : {0, 1, 2, 6, 7, 16}) {
        const int64_t bs = w + 3, as = 5;
        const std::vector<double> b = Random(static_cast<size_t>(r * bs + 1), 7 + r);
        const std::vector<double> a = Random(static_cast<size_t>(r * as + 2), 9 + r);
        const std::vector<double> c0 = Random(static_cast<size_t>(w + 2), 11), c1 = Random(static_cast<size_t>(w + 2), 13);
        std::vector<double> x = c0, y = c0, u = c0, v = c1, u2 = c0, v2 = c1;
        AvxSubColSumD(x.data(), a.data(), as, b.data(), bs, r, w);
        vecref::SubColSumD(y.data(), a.data(), as, b.data(), bs, r, w);
        EXPECT_TRUE(SameBits(x.data(), y.data(), w + 2)) << path << " one row w=" << w << " r=" << r;
        AvxSubColSum2D(u.data(), v.data(), a.data(), as, b.data(), bs, r, w);
        vecref::SubColSumD(u2.data(), a.data(), as, b.data(), bs, r, w);
        vecref::SubColSumD(v2.data(), a.data() + 1, as, b.data(), bs, r, w);
        EXPECT_TRUE(SameBits(u.data(), u2.data(), w + 2)) << path << " two rows, first w=" << w << " r=" << r;
        EXPECT_TRUE(SameBits(v.data(), v2.data(), w + 2)) << path << " two rows, second w=" << w << " r=" << r;
        // Each element is its sum in the order of k, from zero.
        for (int64_t j = 0; j < w; ++j) {
          double t = 0.0;
          for (int32_t k = 0; k < r; ++k) t += a[k * as] * b[k * bs + j];
          EXPECT_EQ(x[j], c0[j] - t) << path << " j=" << j;
        }
        // The sign-flipped sums, each as AvxAxpyD adds the rows into zeros.
        {
          std::vector<double> z(static_cast<size_t>(w + 2), 0.0), n = c0;
          for (int32_t k = 0; k < r; ++k) vecref::AxpyD(z.data(), a[k * as], b.data() + k * bs, w);
          for (int64_t j = 0; j < w; ++j) z[j] = -z[j];
          z[w] = c0[w], z[w + 1] = c0[w + 1];
          AvxNegatedColSumD(n.data(), a.data(), as, b.data(), bs, r, w);
          EXPECT_TRUE(SameBits(n.data(), z.data(), w + 2)) << path << " sign-flipped w=" << w << " r=" << r;
        }
        // The negated form into padded rows: the first w columns are those
        // of cleared rows less the two-row sums.
        if (r <= 16) {
          const int64_t wp = (w + 3) & ~int64_t{3};
          std::vector<double> n0 = Random(static_cast<size_t>(wp + 1), 15), n1 = Random(static_cast<size_t>(wp + 1), 17);
          const double guard0 = n0[wp], guard1 = n1[wp];
          std::vector<double> z0(static_cast<size_t>(w + 2), 0.0), z1 = z0;
          AvxNegColSum2PadD(n0.data(), n1.data(), a.data(), as, b.data(), bs, r, w);
          vecref::SubColSumD(z0.data(), a.data(), as, b.data(), bs, r, w);
          vecref::SubColSumD(z1.data(), a.data() + 1, as, b.data(), bs, r, w);
          EXPECT_TRUE(SameBits(n0.data(), z0.data(), w)) << path << " negated, first w=" << w << " r=" << r;
          EXPECT_TRUE(SameBits(n1.data(), z1.data(), w)) << path << " negated, second w=" << w << " r=" << r;
          EXPECT_EQ(n0[wp], guard0) << path << " w=" << w;
          EXPECT_EQ(n1[wp], guard1) << path << " w=" << w;
        }
        // Four rows at a stride (the factors of each row a column further
        // on): each row's first w columns as its own cleared row less the sums.
        if (r <= 16) {
          const int64_t wp = (w + 3) & ~int64_t{3}, cs = wp + 2;
          const std::vector<double> a4 = Random(static_cast<size_t>(r * as + 4), 19 + r);
          std::vector<double> rows = Random(static_cast<size_t>(4 * cs), 27);
          const std::vector<double> before = rows;
          AvxNegColSum4PadD(rows.data(), cs, a4.data(), as, b.data(), bs, r, w);
          for (int t = 0; t < 4; ++t) {
            std::vector<double> z(static_cast<size_t>(w + 1), 0.0);
            vecref::SubColSumD(z.data(), a4.data() + t, as, b.data(), bs, r, w);
            EXPECT_TRUE(SameBits(rows.data() + t * cs, z.data(), w)) << path << " four rows, row " << t << " w=" << w
                                                                     << " r=" << r;
            EXPECT_TRUE(SameBits(rows.data() + t * cs + wp, before.data() + t * cs + wp, cs - wp)) << path << " w=" << w;
          }
        }
      }
  });
}

// Row products c[j] (-)= sum_k a[k] b[k][j]: equal to the plain form bit for bit
// for every width, factor count and stride, and each element the four partial
// sums over k mod 4 added as (t0 + t1) + (t2 + t3).
TEST(VecOps, RowProductKernelMatchesItsPlainForm) {
  BothPaths([](const char* path) {
    for (int64_t w : kCounts)
      for (int32_t K : {0, 1, 3, 4, 6, 7, 9})
        for (bool sub : {false, true}) {
          const int64_t bs = w + 5;
          const std::vector<double> b = Random(static_cast<size_t>(K * bs + 1), 21 + K);
          const std::vector<double> a = Random(static_cast<size_t>(K + 1), 23 + K);
          const std::vector<double> c0 = Random(static_cast<size_t>(w + 2), 25);
          std::vector<double> x = c0, y = c0;
          AvxMulRowD(x.data(), a.data(), K, b.data(), bs, w, sub);
          vecref::MulRowD(y.data(), a.data(), K, b.data(), bs, w, sub);
          EXPECT_TRUE(SameBits(x.data(), y.data(), w + 2)) << path << " w=" << w << " K=" << K << " sub=" << sub;
          for (int64_t j = 0; j < w; ++j) {
            double t[4] = {0, 0, 0, 0};
            for (int32_t k = 0; k < K; ++k) t[K - k <= K % 4 ? 0 : k % 4] += a[k] * b[k * bs + j];
            const double want = (t[0] + t[1]) + (t[2] + t[3]);
            EXPECT_EQ(x[j], sub ? c0[j] - want : want) << path << " j=" << j << " K=" << K;
          }
        }
  });
}

// The dot product sums in lanes: within a bound of the rounding of a sum of n terms.
// The 512-bit dot product adds its lanes as the 256-bit one does: the same
// bits for every count and offset.
TEST(VecOps, DotIsTheSameOnBothVectorWidths) {
  const uint32_t saved = CpuFeatures;
  for (int64_t n : {0, 1, 3, 4, 5, 15, 16, 17, 20, 31, 33, 63, 64, 100, 177, 1000})
    for (int off = 0; off < 4; ++off) {
      const std::vector<double> p = Random(static_cast<size_t>(n) + 4, 61 + n), q = Random(static_cast<size_t>(n) + 4, 62);
      CpuFeatures = saved;
      const double wide = AvxDotD(p.data() + off, q.data() + 1, n);
      CpuFeatures = saved & ~(CPU_AVX512F | CPU_AVX512DQ | CPU_AVX512BW | CPU_AVX512VL);
      const double narrow = AvxDotD(p.data() + off, q.data() + 1, n);
      EXPECT_TRUE(SameBits(&wide, &narrow, 1)) << "n=" << n << " off=" << off;
    }
  CpuFeatures = saved;
}

TEST(VecOps, DotWithinRoundingOfSequentialSum) {
  BothPaths([](const char* path) {
    for (int64_t n : kCounts) {
      for (int off = 0; off < 3; ++off) {
        const std::vector<double> p = Random(static_cast<size_t>(n) + 4, 7 + n);
        const std::vector<double> q = Random(static_cast<size_t>(n) + 4, 70 + n);
        long double exact = 0, mag = 0;
        for (int64_t i = 0; i < n; ++i) {
          exact += static_cast<long double>(p[i + off]) * q[i + 1];
          mag += std::fabs(static_cast<long double>(p[i + off]) * q[i + 1]);
        }
        const double got = AvxDotD(p.data() + off, q.data() + 1, n);
        EXPECT_LE(std::fabs(static_cast<long double>(got) - exact), (n + 1) * 1.2e-16L * mag)
            << path << " n=" << n;
      }
    }
  });
  EXPECT_EQ(AvxDotD(nullptr, nullptr, 0), 0.0);
  EXPECT_EQ(AvxDotD(nullptr, nullptr, -3), 0.0);
}

TEST(VecOps, MemEqualFindsEveryDifference) {
  BothPaths([](const char* path) {
    const int64_t sizes[] = {0, 1, 15, 16, 17, 100, 4095, 4096, 4097, 10000};
    for (int64_t n : sizes) {
      for (int off = 0; off < 3; ++off) {
        std::vector<unsigned char> a(static_cast<size_t>(n) + 8), b;
        for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<unsigned char>(i * 37 + 11);
        b = a;
        EXPECT_EQ(MemEqual(a.data() + off, b.data() + off, n), 1) << path << n;
        EXPECT_EQ(MemEqual(a.data() + off, b.data() + off + 1, n), n == 0 ? 1 : 0) << path << n;
        const int64_t spots[] = {0, n / 2, n - 1};
        for (int64_t s : spots) {
          if (n == 0) continue;
          std::vector<unsigned char> c = b;
          c[static_cast<size_t>(off + s)] ^= 0x80;
          EXPECT_EQ(MemEqual(a.data() + off, c.data() + off, n), 0) << path << " n=" << n << " at " << s;
          // A difference just past the range is not seen.
          std::vector<unsigned char> d = b;
          d[static_cast<size_t>(off + n)] ^= 1;
          EXPECT_EQ(MemEqual(a.data() + off, d.data() + off, n), 1) << path << n;
        }
      }
    }
  });
}

// Compacted values added at rising columns with gaps of every length: each
// filled column gets its value added once, as the plain loop adds it, for
// every prefix of the values; no other element changes.
TEST(VecOps, ScatterAddMatchesThePlainLoop) {
  BothPaths([](const char* path) {
    std::mt19937 gen(5);
    for (int trial = 0; trial < 60; ++trial) {
      std::vector<int32_t> f;
      int32_t col = static_cast<int32_t>(gen() % 5);
      const int32_t m = static_cast<int32_t>(gen() % 70);
      for (int32_t j = 0; j < m; ++j) {
        f.push_back(col);
        // Runs of a tracker's three columns, then gaps of 1 to 20.
        col += (j % 3 == 2 && gen() % 2) ? 1 + static_cast<int32_t>(gen() % 20) : 1;
      }
      std::vector<ScatterGroup> plan(static_cast<size_t>(m) + 1);
      const int64_t groups = ScatterPlan(f.data(), m, plan.data());
      ASSERT_LE(groups, m) << path;
      const std::vector<double> g = Random(static_cast<size_t>(m) + 1, 40 + trial);
      const std::vector<double> d0 = Random(static_cast<size_t>(col) + 9, 80 + trial);
      for (int32_t n = 0; n <= m; ++n) {
        std::vector<double> d = d0, want = d0;
        AvxScatterAddD(d.data(), g.data(), n, plan.data(), groups);
        for (int32_t j = 0; j < n; ++j) want[f[j]] += g[j];
        EXPECT_TRUE(SameBits(d.data(), want.data(), static_cast<int64_t>(d.size())))
            << path << " trial " << trial << " m=" << m << " n=" << n;
      }
    }
  });
}
