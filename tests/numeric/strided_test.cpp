/*
 * Checks the products, the inverse transpose and the scratch buffer that work on row-strided
 * matrix views. The product tests fill views from fixed seeds, run a kernel in place, then
 * recompute the elements as long double sums from the inputs and a copy of the target's old
 * storage. Other checks compare two forms of one kernel, or a kernel with an Eigen solve. Padding
 * and unused triangles hold markers such as 1e300 or NaN, so that stray writes or reads show up in
 * the results.
 */
#include "numeric/strided.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "foundation/cpufeat.h"
#include "numeric/matrix.h"

namespace {

// A matrix stored with a row stride wider than its columns; the padding holds a
// marker that must survive.
struct Padded {
  // b points into v's buffer, so the view holds only while v keeps that buffer; a test that needs
  // a snapshot copies v alone.
  std::vector<double> v;
  StridedBlock b;
  Padded(int64_t r, int64_t c, int64_t pad, unsigned seed, double fill = 1e300) {
    // The extra element is v[0], which the view skips. With r = 2, c = 3, pad = 1 there are 9
    // elements: rows start at v[1] and v[5], padding sits at v[4] and v[8].
    v.assign(static_cast<size_t>(r * (c + pad) + 1), fill);
    b = StridedBlock(v.data() + 1, r, c, c + pad);  // also off the 16-byte grid
    std::mt19937 g(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int64_t i = 0; i < r; ++i)
      for (int64_t j = 0; j < c; ++j) b(i, j) = u(g);
  }
};

// A scale of zero, as for sums with no terms, gives the absolute error instead of a division by
// zero.
double Rel(double got, long double want, long double scale) {
  return static_cast<double>(std::fabs(static_cast<long double>(got) - want) / (scale > 0 ? scale : 1));
}

}  // namespace

// C -= A^T B (full, lower, blocked) against a long-double triple loop at the chunk
// edges, strides wider than the block; the lower forms leave a NaN upper triangle.
TEST(Strided, AtBProductsAgainstLongDouble) {
  const int64_t sizes[] = {1, 5, 95, 96, 97, 127, 128, 129, 200};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (int64_t n : sizes) {
    for (int64_t rows : {1, 3, 6}) {
      Padded A(rows, n, 5, 1 + n), B(rows, n, 3, 2 + n);
      for (int form = 0; form < 3; ++form) {
        Padded C(n, n, 7, 3 + n);
        if (form > 0)
          for (int64_t i = 0; i < n; ++i)
            for (int64_t j = i + 1; j < n; ++j) C.b(i, j) = nan;
        const std::vector<double> before = C.v;
        if (form == 0) SubMulAtBStrided(C.b, A.b, B.b);
        if (form == 1) SubMulAtBLowerStrided(C.b, A.b, B.b);
        if (form == 2) SubMulAtBLowerBlocked(C.b, A.b, B.b);
        for (int64_t i = 0; i < n; ++i) {
          for (int64_t j = 0; j < n; ++j) {
            // Index into the whole storage, lead element and padding included, so it fits before
            // as well. For n = 5 the stride is 12 and (2, 3) gives 1 + 2 * 12 + 3 = 28.
            const size_t k = static_cast<size_t>(&C.b(i, j) - C.v.data());
            if (form > 0 && j > i) {
              ASSERT_TRUE(std::isnan(C.v[k])) << form << " " << n;
              continue;
            }
            // mag sums the absolute products, because s may cancel to almost nothing while its
            // rounding error still follows the size of the terms.
            long double s = 0, mag = 0;
            for (int64_t r = 0; r < rows; ++r) {
              s += static_cast<long double>(A.b(r, i)) * B.b(r, j);
              mag += std::fabs(static_cast<long double>(A.b(r, i)) * B.b(r, j));
            }
            const long double want = static_cast<long double>(before[k]) - s;
            ASSERT_LE(Rel(C.v[k], want, mag + std::fabs(before[k])), 1e-13) << form << " n=" << n << " " << i << "," << j;
          }
          // The padding is untouched.
          for (int64_t j = n; j < C.b.stride; ++j) ASSERT_EQ(C.b.p[i * C.b.stride + j], 1e300);
        }
      }
    }
  }
}

TEST(Strided, PlainProductsAgainstLongDouble) {
  struct Shape { int64_t m, k, n; };
  // With k = 0 the sums are empty: MulStrided must still write zeros over C1, while C2 and C4 must
  // keep their old values.
  const Shape shapes[] = {{1, 1, 1}, {3, 5, 4}, {7, 97, 9}, {2, 0, 3}, {5, 6, 130}};
  for (const Shape& s : shapes) {
    Padded A(s.m, s.k, 2, 11), B(s.k, s.n, 1, 12), P(s.m, s.k, 3, 13), Q(s.n, s.k, 0, 14);
    // Both triangles of U are random, but the reference sum stops at k = j, so a value used from
    // below the diagonal would show as an error.
    Padded U(s.n, s.n, 1, 15);
    Padded Amn(s.m, s.n, 0, 16);
    Padded C1(s.m, s.n, 4, 17), C2(s.m, s.n, 4, 18), C3(s.m, s.n, 4, 19), C4(s.m, s.n, 4, 20), C5(s.n, s.n, 2, 21);
    const std::vector<double> c2 = C2.v, c4 = C4.v, c5 = C5.v;
    MulStrided(C1.b, A.b, B.b);
    SubMulStrided(C2.b, A.b, B.b);
    MulUpperStrided(C3.b, Amn.b, U.b);
    SubMulABtStrided(C4.b, P.b, Q.b);
    AddMulAtBStrided(C5.b, Amn.b, Amn.b);
    for (int64_t i = 0; i < s.m; ++i) {
      for (int64_t j = 0; j < s.n; ++j) {
        long double ab = 0, pq = 0, au = 0, mag = 1;
        for (int64_t k = 0; k < s.k; ++k) {
          ab += static_cast<long double>(A.b(i, k)) * B.b(k, j);
          pq += static_cast<long double>(P.b(i, k)) * Q.b(j, k);
        }
        for (int64_t k = 0; k <= j; ++k) au += static_cast<long double>(Amn.b(i, k)) * U.b(k, j);
        // Entries lie within [-1, 1], so no product exceeds 1 in size and this bounds the old
        // value plus the sum. For m, k, n = 3, 5, 4 it is 10, which allows an error of 1e-12.
        mag += s.k + s.n;
        EXPECT_LE(Rel(C1.b(i, j), ab, mag), 1e-13);
        EXPECT_LE(Rel(C2.b(i, j), c2[static_cast<size_t>(&C2.b(i, j) - C2.v.data())] - ab, mag), 1e-13);
        EXPECT_LE(Rel(C3.b(i, j), au, mag), 1e-13);
        EXPECT_LE(Rel(C4.b(i, j), c4[static_cast<size_t>(&C4.b(i, j) - C4.v.data())] - pq, mag), 1e-13);
      }
    }
    for (int64_t i = 0; i < s.n; ++i)
      for (int64_t j = 0; j < s.n; ++j) {
        long double t = c5[static_cast<size_t>(&C5.b(i, j) - C5.v.data())];
        for (int64_t r = 0; r < s.m; ++r) t += static_cast<long double>(Amn.b(r, i)) * Amn.b(r, j);
        EXPECT_LE(Rel(C5.b(i, j), t, 1 + s.m), 1e-13);
      }
  }
}

TEST(Strided, TwoRowFormAndAtVec) {
  Padded A(2, 9, 1, 31), B(2, 11, 2, 32), C(9, 11, 0, 33);
  Padded C2(9, 11, 0, 33);
  // C and C2 start from the same seed, so the two-row form has to reproduce the general one
  // exactly, not just closely.
  AddMulAtBStrided(C.b, A.b, B.b);
  AddMulAtB2Strided(C2.b, A.b, B.b);
  for (int64_t i = 0; i < 9; ++i)
    for (int64_t j = 0; j < 11; ++j) EXPECT_EQ(C.b(i, j), C2.b(i, j));
  // y -= A^T x, contiguous and strided y, 130 columns (two chunks).
  Padded M(7, 130, 3, 34);
  // The 7 factors sit at even indices, x[0] to x[12]. y2 spreads 130 elements at stride 3 over
  // 390, and the values between them must stay 0.5.
  std::vector<double> x(14), y1(130, 0.5), y2(390, 0.5);
  for (size_t r = 0; r < x.size(); ++r) x[r] = 0.1 * static_cast<double>(r) - 0.3;
  SubMulAtVecStrided(y1.data(), 1, M.b, x.data(), 2);
  SubMulAtVecStrided(y2.data(), 3, M.b, x.data(), 2);
  for (int64_t j = 0; j < 130; ++j) {
    long double s = 0.5;
    for (int64_t r = 0; r < 7; ++r) s -= static_cast<long double>(x[static_cast<size_t>(2 * r)]) * M.b(r, j);
    EXPECT_LE(Rel(y1[static_cast<size_t>(j)], s, 8), 1e-13);
    EXPECT_EQ(y2[static_cast<size_t>(3 * j)], y1[static_cast<size_t>(j)]);
    EXPECT_EQ(y2[static_cast<size_t>(3 * j + 1)], 0.5);
  }
}

TEST(Strided, EmptyViews) {
  double c[4] = {1, 2, 3, 4};
  double a[4] = {5, 6, 7, 8};
  SubMulAtBStrided(StridedBlock(c, 2, 2, 2), StridedBlock(a, 0, 2, 2), StridedBlock(a, 0, 2, 2));
  SubMulAtBLowerBlocked(StridedBlock(c, 0, 0, 2), StridedBlock(a, 2, 0, 2), StridedBlock(a, 2, 0, 2));
  EXPECT_EQ(c[0], 1);
  EXPECT_EQ(c[3], 4);
  // The inner dimension is zero but the result is 2 by 2, so the old values 1 to 4 must be
  // overwritten with 0.
  MulStrided(StridedBlock(c, 2, 2, 2), StridedBlock(a, 2, 0, 2), StridedBlock(a, 0, 2, 2));
  for (double v : c) EXPECT_EQ(v, 0.0);
}

TEST(Strided, InvTransLower) {
  double L[4] = {2, 99, 1, 4};  // upper element is not read
  double X[4] = {7, 7, 7, 7};
  // The inverse of L has -1 / (2 * 4) = -0.125 below its diagonal; transposed, it lands in X[1].
  // The results are exact in binary, hence EXPECT_EQ.
  InvTransLowerStrided(StridedBlock(X, 2, 2, 2), StridedBlock(L, 2, 2, 2));
  EXPECT_EQ(X[0], 0.5);
  EXPECT_EQ(X[1], -0.125);
  EXPECT_EQ(X[3], 0.25);
  EXPECT_EQ(X[2], 7);  // lower triangle not written
  for (int n : {1, 3, 10, 40}) {
    Eigen::MatrixXd Le = Eigen::MatrixXd::Random(n, n);
    Le = Le.triangularView<Eigen::Lower>();
    for (int i = 0; i < n; ++i) Le(i, i) = 2.0 + std::fabs(Le(i, i));
    Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor> Lr = Le, Xr(n, n + 2);
    // NaN serves twice: a kernel that used X before writing it would spoil the upper triangle, and
    // the lower one must still be NaN afterwards.
    Xr.setConstant(std::numeric_limits<double>::quiet_NaN());
    InvTransLowerStrided(StridedBlock(Xr.data(), n, n, n + 2), StridedBlock(Lr.data(), n, n, n));
    const Eigen::MatrixXd want =
        Le.transpose().triangularView<Eigen::Upper>().solve(Eigen::MatrixXd::Identity(n, n));
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        if (j >= i) {
          EXPECT_NEAR(Xr(i, j), want(i, j), 1e-13 * (1 + std::fabs(want(i, j)))) << n;
        } else {
          EXPECT_TRUE(std::isnan(Xr(i, j)));
        }
      }
  }
}

// The 512-bit forms of the upper product and the inverse transpose against
// the plain forms, bit for bit, at the edges of their eight-lane chunks and
// row groups; the triangles neither form reads hold NaNs, which must not
// reach the results, and the padding must survive.
TEST(Strided, WideFormsGiveThePlainFormsBits) {
  const uint32_t saved = CpuFeatures;
  if (!(saved & CPU_AVX512F)) GTEST_SKIP() << "no 512-bit registers";
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Shape { int64_t m, n; };
  const Shape shapes[] = {{1, 1}, {3, 7}, {8, 8}, {9, 9}, {17, 15}, {48, 48}, {13, 49}, {50, 100}};
  for (const Shape& s : shapes) {
    Padded A(s.m, s.n, 3, 31), U(s.n, s.n, 2, 32), L(s.n, s.n, 1, 33);
    for (int64_t i = 0; i < s.n; ++i) {
      for (int64_t j = 0; j < i; ++j) U.b(i, j) = nan;
      for (int64_t j = i + 1; j < s.n; ++j) L.b(i, j) = nan;
      L.b(i, i) = 1.5 + std::fabs(L.b(i, i));
    }
    std::vector<double> c[2], x[2];
    for (int k = 0; k < 2; ++k) {
      CpuFeatures = k == 0 ? saved : saved & ~(CPU_AVX512F | CPU_AVX512DQ | CPU_AVX512BW | CPU_AVX512VL);
      Padded C(s.m, s.n, 5, 34), X(s.n, s.n, 4, 35, nan);
      MulUpperStrided(C.b, A.b, U.b);
      InvTransLowerStrided(X.b, L.b);
      c[k] = C.v;
      x[k] = X.v;
    }
    // The flags are global to the process and a failing ASSERT returns at once, so they are
    // restored before the first one.
    CpuFeatures = saved;
    ASSERT_EQ(c[0].size(), c[1].size());
    // Comparing bytes tells 0.0 from -0.0 and lets identical NaNs match, which the NaN padding of
    // X needs.
    for (size_t i = 0; i < c[0].size(); ++i)
      ASSERT_EQ(std::memcmp(&c[0][i], &c[1][i], sizeof(double)), 0) << s.m << "x" << s.n << " product at " << i;
    for (size_t i = 0; i < x[0].size(); ++i)
      ASSERT_EQ(std::memcmp(&x[0][i], &x[1][i], sizeof(double)), 0) << s.n << " inverse at " << i;
    const Padded C(s.m, s.n, 5, 34);
    for (size_t i = 0; i < c[0].size(); ++i) {
      // Undoes the view's offset and stride. With n = 7 the stride is 12: i = 9 gives row 0,
      // column 8, which is padding, and i = 0 gives -1, the lead element.
      const int64_t at = static_cast<int64_t>(i) - 1, r = at / (s.n + 5), col = at % (s.n + 5);
      if (at < 0 || col >= s.n) EXPECT_EQ(c[0][i], C.v[i]) << "padding at " << i;
      else EXPECT_FALSE(std::isnan(c[0][i])) << r << "," << col;
    }
  }
}

TEST(Strided, ThreadScratchPageAligned) {
  ThreadScratch s;
  EXPECT_EQ(s.data, nullptr);
  s.Size(37, 41);
  ASSERT_NE(s.data, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(s.data) % 4096, 0u);
  EXPECT_EQ(s.count, 37 * 41);
  for (int64_t i = 0; i < s.count; ++i) s.data[i] = static_cast<double>(i);
  double* d = s.data;
  s.Size(41, 37);  // same count: same block and contents
  EXPECT_EQ(s.data, d);
  EXPECT_EQ(s.rows, 41);
  EXPECT_EQ(s.data[100], 100.0);
  s.Size(100, 100);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(s.data) % 4096, 0u);
  s.data[9999] = 1;
  // The product 2^80 does not fit in 64 bits and its low 64 bits are zero, so a wrapped count
  // would look like an empty request; Size has to throw instead.
  EXPECT_THROW(s.Size(INT64_C(1) << 40, INT64_C(1) << 40), std::bad_alloc);
  s.Release();
  EXPECT_EQ(s.data, nullptr);
  Matrix m(3, 4);
  StridedBlock v(m);
  EXPECT_EQ(v.stride, 4);
  EXPECT_EQ(v.Sub(1, 2, 2, 2).p, m.data + 6);
}
