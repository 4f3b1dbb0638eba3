#include "bundle/cholesky.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <cstring>
#include <memory>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "foundation/cpufeat.h"
#include "foundation/parallel.h"

namespace {

using Eig = Eigen::MatrixXd;
using EVec = Eigen::VectorXd;
constexpr double kEps = std::numeric_limits<double>::epsilon();

Matrix ToMatrix(const Eig& e) {
  Matrix m(e.rows(), e.cols());
  for (int64_t i = 0; i < e.rows(); ++i)
    for (int64_t j = 0; j < e.cols(); ++j) m(i, j) = e(i, j);
  return m;
}
EVec ToVec(const Matrix& m) {
  EVec v(m.m);
  for (int64_t i = 0; i < m.m; ++i) v(i) = m[i];
  return v;
}

// Q diag(lambda) Q^T with eigenvalues spaced logarithmically from 1 to 1/cond.
Eig SpdWithCondition(int n, double cond, uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> g;
  Eig r(n, n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) r(i, j) = g(rng);
  Eig q = Eigen::HouseholderQR<Eig>(r).householderQ();
  EVec lam(n);
  for (int i = 0; i < n; ++i) lam(i) = std::pow(cond, -double(i) / std::max(1, n - 1));
  Eig a = q * lam.asDiagonal() * q.transpose();
  return 0.5 * (a + a.transpose());
}

// Symmetric, diagonally dominant, zero outside the blocks the pattern allows.
Eig BlockPatternSpd(const std::vector<int32_t>& start, const std::vector<uint8_t>& pat, uint32_t seed) {
  const int N = int(start.size()) - 1, n = start.back();
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1, 1);
  Eig a = Eig::Zero(n, n);
  for (int r = 0; r < N; ++r)
    for (int c = 0; c <= r; ++c) {
      if (r > c && !pat[r * N + c]) continue;
      for (int i = start[r]; i < start[r + 1]; ++i)
        for (int j = start[c]; j < start[c + 1] && j <= i; ++j) a(i, j) = a(j, i) = u(rng);
    }
  for (int i = 0; i < n; ++i) a(i, i) = a.row(i).cwiseAbs().sum() + 0.5;
  return a;
}

std::vector<int32_t> UnevenStarts(int n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> w(1, 90);
  std::vector<int32_t> s{0};
  while (s.back() < n) s.push_back(std::min(n, s.back() + w(rng)));
  return s;
}

Matrix RandomVec(int n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1, 1);
  Matrix b(n, 1);
  for (int i = 0; i < n; ++i) b[i] = u(rng);
  return b;
}

// x agrees with Eigen's LDLT within c kappa eps and reaches its residual.
void ExpectLikeLdlt(const Eig& a, const Matrix& b, const Matrix& x, double cond) {
  const EVec eb = ToVec(b);
  const EVec ref = a.ldlt().solve(eb);
  const EVec ex = ToVec(x);
  const double rel = (ex - ref).norm() / ref.norm();
  EXPECT_LE(rel, std::max(1e-12, 50 * cond * kEps));
  const double resRef = (a * ref - eb).norm(), res = (a * ex - eb).norm();
  const double floor = 4 * a.rows() * kEps * a.norm() * ex.norm();
  EXPECT_LE(res, std::max(10 * resRef, floor));
}

}  // namespace

TEST(FastCholSolve, AgreesWithEigenOnDenseSystems) {
  struct Case { int n; double cond; uint32_t seed; };
  const Case cases[] = {{1, 1, 1}, {37, 1e3, 2}, {300, 1e8, 3}, {611, 1e14, 4}, {500, 1e15, 5}, {1200, 1e6, 6}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.n);
    const Eig a = SpdWithCondition(k.n, k.cond, k.seed);
    const std::vector<int32_t> start = UnevenStarts(k.n, k.seed);
    const int N = int(start.size()) - 1;
    std::vector<uint8_t> pat(size_t(N) * N, 0x80);
    Matrix A = ToMatrix(a), b = RandomVec(k.n, k.seed + 100), x(k.n, 1);
    CholWorkspace ws(0);
    int32_t stop = 0;
    ASSERT_EQ(FastCholSolve(A, x, b, N, start.data(), pat.data(), ws, &stop, nullptr), -1);
    ExpectLikeLdlt(a, b, x, k.cond);
  }
}

TEST(CholSolve, AgreesWithEigenSerialAndParallel) {
  struct Case { int n; double cond; uint32_t seed; };
  const Case cases[] = {{1, 1, 11}, {48, 1e2, 12}, {49, 1e4, 13}, {333, 1e10, 14}, {700, 1e14, 15}, {400, 1e15, 16}};
  ParallelTaskPool pool(4);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.n);
    const Eig a = SpdWithCondition(k.n, k.cond, k.seed);
    const Matrix A = ToMatrix(a), b = RandomVec(k.n, k.seed + 100);
    const Matrix A0 = A, b0 = b;
    for (ParallelTaskPool* p : {static_cast<ParallelTaskPool*>(nullptr), &pool}) {
      Matrix x(k.n, 1);
      CholWorkspace ws(p ? p->Workers() : 0);
      ws.parallelColumns = 0;  // every size over the pool
      int32_t stop = 0;
      ASSERT_EQ(CholSolve(A, x, b, ws, &stop, p), 0);
      ExpectLikeLdlt(a, b, x, k.cond);
      EXPECT_EQ(0, std::memcmp(A.data, A0.data, sizeof(double) * A.count));
      EXPECT_EQ(0, std::memcmp(b.data, b0.data, sizeof(double) * b.count));
    }
  }
}

TEST(FastCholSolve, BlockPatternsWithFillIn) {
  struct Case { int n; double density; uint32_t seed; };
  const Case cases[] = {{200, 0.5, 21}, {900, 0.05, 22}, {3000, 0.02, 23}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.n);
    const std::vector<int32_t> start = UnevenStarts(k.n, k.seed);
    const int N = int(start.size()) - 1;
    std::mt19937 rng(k.seed);
    std::bernoulli_distribution on(k.density);
    std::vector<uint8_t> pat(size_t(N) * N, 0);
    for (int r = 1; r < N; ++r)
      for (int c = 0; c < r; ++c) pat[r * N + c] = on(rng) ? 0x80 : 0;
    const std::vector<uint8_t> before = pat;
    const Eig a = BlockPatternSpd(start, pat, k.seed);
    Matrix A = ToMatrix(a), b = RandomVec(k.n, k.seed + 1), x(k.n, 1);
    CholWorkspace ws(0);
    ASSERT_EQ(FastCholSolve(A, x, b, N, start.data(), pat.data(), ws, nullptr, nullptr), -1);
    ExpectLikeLdlt(a, b, x, 10);
    // Reference fill from Eigen's factor: a block of L is non-zero only where marked;
    // blocks left unmarked stay exactly zero.
    const Eig L = a.llt().matrixL();
    int filled = 0;
    for (int r = 1; r < N; ++r)
      for (int c = 0; c < r; ++c) {
        const uint8_t m = pat[r * N + c];
        if (before[r * N + c]) EXPECT_EQ(m, before[r * N + c]);
        else if (m) { EXPECT_EQ(m, 1); ++filled; }
        if (!m) {
          const auto blk = L.block(start[r], start[c], start[r + 1] - start[r], start[c + 1] - start[c]);
          EXPECT_EQ(blk.cwiseAbs().maxCoeff(), 0.0);
          for (int i = start[r]; i < start[r + 1]; ++i)
            for (int j = start[c]; j < start[c + 1]; ++j) ASSERT_EQ(A(i, j), 0.0);
        }
      }
    EXPECT_GT(filled, 0);
  }
}

TEST(FastCholSolve, BlockDiagonalEqualsDense) {
  const std::vector<int32_t> start{0, 5, 70, 71, 160};
  const int N = 4, n = 160;
  std::vector<uint8_t> pat(N * N, 0);
  const Eig a = BlockPatternSpd(start, pat, 31);
  Matrix A = ToMatrix(a), Ad = A, b = RandomVec(n, 32), x(n, 1), xd(n, 1);
  CholWorkspace ws(0);
  ASSERT_EQ(FastCholSolve(A, x, b, N, start.data(), pat.data(), ws, nullptr, nullptr), -1);
  const int32_t one[] = {0, n};
  uint8_t p1 = 0;
  ASSERT_EQ(FastCholSolve(Ad, xd, b, 1, one, &p1, ws, nullptr, nullptr), -1);
  for (int i = 0; i < n; ++i) EXPECT_EQ(x[i], xd[i]);
  for (int i = 1; i < N * N; ++i) EXPECT_EQ(pat[i], 0);
}

// A = L0 D L0^T with unit lower L0: the Cholesky pivots are D, so the first
// non-positive D entry is the failing column.
TEST(FastCholSolve, NonPositivePivotGivesItsColumn) {
  struct Case { int n; int col; double d; };
  const Case cases[] = {{1, 0, 0.0}, {60, 0, -1}, {130, 47, -2}, {130, 48, -1e-3}, {60, 0, 0.0}, {300, 299, -1e-3}, {300, 170, -1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.col);
    std::mt19937 rng(k.n + k.col);
    std::uniform_real_distribution<double> u(-0.3, 0.3);
    Eig l0 = Eig::Identity(k.n, k.n);
    for (int i = 0; i < k.n; ++i)
      for (int j = 0; j < i; ++j) l0(i, j) = u(rng);
    EVec d = EVec::Constant(k.n, 2.0);
    d(k.col) = k.d;
    const Eig a = l0 * d.asDiagonal() * l0.transpose();
    // Eigen's LLT agrees that the leading col x col part factorises.
    if (k.col > 0) EXPECT_EQ(a.topLeftCorner(k.col, k.col).llt().info(), Eigen::Success);
    const std::vector<int32_t> start{0, 48, 96, 100, 250, k.n};
    std::vector<int32_t> s;
    for (int32_t v : start) if (v < k.n || v == k.n) if (s.empty() || v > s.back()) s.push_back(std::min(v, k.n));
    const int N = int(s.size()) - 1;
    std::vector<uint8_t> pat(size_t(N) * N, 0x80);
    ParallelTaskPool pool(4);
    for (ParallelTaskPool* p : {static_cast<ParallelTaskPool*>(nullptr), &pool}) {
      Matrix A = ToMatrix(a), b = RandomVec(k.n, 3), x(k.n, 1);
      for (int i = 0; i < k.n; ++i) x[i] = 7.0;
      CholWorkspace ws(0);
      EXPECT_EQ(FastCholSolve(A, x, b, N, s.data(), pat.data(), ws, nullptr, p), k.col);
      for (int i = 0; i < k.n; ++i) ASSERT_EQ(x[i], 7.0);
    }
  }
}

TEST(CholSolve, FailuresAndUnchangedSolution) {
  ParallelTaskPool pool(4);
  struct Case { std::vector<double> diag; int serial; };
  // Serial way: n - (columns with a positive pivot); parallel way: n.
  const Case cases[] = {{{0, 0, 0}, 3}, {{1, -1, 2, 0}, 2}, {{-5}, 1}, {{4, 3, 2, 1, -1e-300}, 1}};
  for (const Case& k : cases) {
    const int n = int(k.diag.size());
    Matrix A(n, n), b = RandomVec(n, 1);
    for (int i = 0; i < n; ++i) A(i, i) = k.diag[i];
    for (ParallelTaskPool* p : {static_cast<ParallelTaskPool*>(nullptr), &pool}) {
      Matrix x(n, 1);
      for (int i = 0; i < n; ++i) x[i] = 7.0;
      CholWorkspace ws(p ? 4 : 0);
      EXPECT_EQ(CholSolve(A, x, b, ws, nullptr, p), p ? n : k.serial);
      for (int i = 0; i < n; ++i) EXPECT_EQ(x[i], 7.0);
    }
  }
}

TEST(CholSolve, DiagonalSortsLargestFirst) {
  ParallelTaskPool pool(2);
  const double diag[] = {2, 5, 2, 9, 5, 1};
  const int32_t order[] = {3, 1, 4, 0, 2, 5};
  Matrix A(6, 6), b = RandomVec(6, 4), x(6, 1);
  for (int i = 0; i < 6; ++i) A(i, i) = diag[i];
  CholWorkspace ws(2);
  ASSERT_EQ(CholSolve(A, x, b, ws, nullptr, &pool), 0);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(ws.perm[i], order[i]);
    EXPECT_DOUBLE_EQ(x[i], b[i] / diag[i]);
  }
}

TEST(CholSolve, PrePivotCopiesPermutedLowerTriangle) {
  const int n = 130;
  const Eig a = SpdWithCondition(n, 1e3, 41);
  const Matrix A = ToMatrix(a);
  ParallelTaskPool pool(3);
  CholWorkspace ws(3);
  std::vector<double> f(n * n, -1);
  std::vector<int32_t> perm(n);
  PrePivot(f.data(), A.data, n, n, perm.data(), ws, &pool);
  for (int r = 0; r < n; ++r) {
    if (r > 0) EXPECT_GE(a(perm[r - 1], perm[r - 1]), a(perm[r], perm[r]));
    for (int c = 0; c <= r; ++c) ASSERT_EQ(f[r * n + c], a(perm[r], perm[c]));
    for (int c = r + 1; c < n; ++c) ASSERT_EQ(f[r * n + c], -1);
  }
}

TEST(CholeskySolvers, EmptyAndStopped) {
  ParallelTaskPool pool(2);
  Matrix A0(0, 0), x0(0, 1), b0(0, 1);
  CholWorkspace ws(2);
  EXPECT_EQ(FastCholSolve(A0, x0, b0, 0, nullptr, nullptr, ws, nullptr, &pool), -1);
  EXPECT_EQ(CholSolve(A0, x0, b0, ws, nullptr, &pool), 0);
  const int n = 100;
  const Eig a = SpdWithCondition(n, 10, 51);
  const int32_t start[] = {0, 30, 100};
  uint8_t pat[4] = {0, 0, 0x80, 0};
  Matrix A = ToMatrix(a), b = RandomVec(n, 2), x(n, 1);
  int32_t stop = 1;
  EXPECT_EQ(FastCholSolve(A, x, b, 2, start, pat, ws, &stop, &pool), 999999);
  EXPECT_EQ(A(0, 0), std::sqrt(a(0, 0)));  // block 0 factorised first
  EXPECT_EQ(A(30, 0), a(30, 0));
  const Matrix A2 = ToMatrix(a);
  EXPECT_EQ(CholSolve(A2, x, b, ws, &stop, &pool), n + 1);
}

// Over the pool the factorisation is one job of tile tasks waiting for each
// other: a failed pivot, early or late, and a stop end the whole job.
TEST(CholSolve, TheTileJobEndsOnAFailedPivotOrAStop) {
  struct Case {
    const char* name;
    int negative;  // diagonal entries made negative, from the first
    int32_t stop;
    int32_t expected;
  };
  const int n = kCholParallelColumns + 50;
  const Case cases[] = {{"every pivot fails", n, 0, n}, {"the last pivot fails", 1, 0, n}, {"stopped", 0, 1, n + 1},
                        {"factorised", 0, 0, 0}};
  ParallelTaskPool pool(8);
  const Eig a = SpdWithCondition(n, 1e4, 80);
  const Matrix b = RandomVec(n, 81);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Matrix A = ToMatrix(a), x(n, 1);
    for (int i = 0; i < k.negative; ++i) A(i, i) = -1.0;
    CholWorkspace ws(8);
    int32_t stop = k.stop;
    EXPECT_EQ(CholSolve(A, x, b, ws, &stop, &pool), k.expected);
  }
}

// Over the pool or on the calling thread the factorisation gives the same
// bits, so CholSolve takes whichever was faster lately and now and then the
// other; a loaded machine's slow pool is left for the caller.
TEST(CholSolve, TakesTheFasterOfPoolAndCallerWithTheSameBits) {
  const int n = kCholParallelColumns + 20;
  ParallelTaskPool pool(4);
  const Matrix A = ToMatrix(SpdWithCondition(n, 1e6, 90)), b = RandomVec(n, 91);
  Matrix ref(n, 1);
  {
    CholWorkspace serial(0);
    ASSERT_EQ(CholSolve(A, ref, b, serial, nullptr, nullptr), 0);
  }
  CholWorkspace ws(4);
  std::vector<char> ran;  // 'p' pool, 'c' caller, by which rate the call changed
  for (int call = 0; call < 12; ++call) {
    if (call == 2) ws.pooling.pooled = 1.0;  // the pool lately slow
    const double p = ws.pooling.pooled, c = ws.pooling.caller;
    Matrix x(n, 1);
    ASSERT_EQ(CholSolve(A, x, b, ws, nullptr, &pool), 0);
    EXPECT_EQ(0, std::memcmp(x.data, ref.data, sizeof(double) * n));
    ran.push_back(ws.pooling.pooled != p ? 'p' : ws.pooling.caller != c ? 'c' : '?');
  }
  // The pool until the eighth call times the caller; then the caller while
  // the pool stays slower (tried again at every eighth call).
  EXPECT_EQ(std::string(ran.begin(), ran.end()), "pppppppccccc");
}

TEST(CholeskySolvers, SameResultForAnyWorkerCount) {
  const int n = 700;
  const std::vector<int32_t> start = UnevenStarts(n, 61);
  const int N = int(start.size()) - 1;
  std::mt19937 rng(61);
  std::bernoulli_distribution on(0.3);
  std::vector<uint8_t> pat0(size_t(N) * N, 0);
  for (int r = 1; r < N; ++r)
    for (int c = 0; c < r; ++c) pat0[r * N + c] = on(rng) ? 0x80 : 0;
  const Eig a = BlockPatternSpd(start, pat0, 61);
  const Eig ad = SpdWithCondition(n, 1e8, 62);
  const Matrix b = RandomVec(n, 63);
  Matrix fastRef, cholRef, cholSerial(n, 1);
  {
    CholWorkspace ws(0);
    ASSERT_EQ(CholSolve(ToMatrix(ad), cholSerial, b, ws, nullptr, nullptr), 0);
  }
  for (int w : {0, 1, 4, 16}) {
    SCOPED_TRACE(w);
    std::unique_ptr<ParallelTaskPool> pool;
    if (w > 0) pool = std::make_unique<ParallelTaskPool>(w);
    CholWorkspace ws(w);
    ws.parallelColumns = 0;  // the dense solve over the pool too
    std::vector<uint8_t> pat = pat0;
    Matrix A = ToMatrix(a), x(n, 1);
    ASSERT_EQ(FastCholSolve(A, x, b, N, start.data(), pat.data(), ws, nullptr, pool.get()), -1);
    if (w == 0) fastRef = A;
    else EXPECT_EQ(0, std::memcmp(A.data, fastRef.data, sizeof(double) * A.count));
    if (w == 0) continue;
    Matrix xc(n, 1);
    ASSERT_EQ(CholSolve(ToMatrix(ad), xc, b, ws, nullptr, pool.get()), 0);
    if (cholRef.count == 0) cholRef = xc;
    else EXPECT_EQ(0, std::memcmp(xc.data, cholRef.data, sizeof(double) * n));
    EXPECT_LE((ToVec(xc) - ToVec(cholSerial)).norm() / ToVec(cholSerial).norm(), 50 * 1e8 * kEps);
  }
  // Without a pool the same sorted, blocked factorisation runs on one thread.
  EXPECT_EQ(0, std::memcmp(cholSerial.data, cholRef.data, sizeof(double) * n));
}

// The tile job takes its tasks longest chain first up to 64 tile columns of
// 48, in the serial order past that: on either side the factor has the bits
// of the factorisation on one thread.
TEST(CholSolve, TheTileJobGivesTheSerialBitsInEitherTaskOrder) {
  ParallelTaskPool pool(16);
  for (int n : {64 * 48, 64 * 48 + 1}) {
    SCOPED_TRACE(n);
    // Diagonally dominant: symmetric, positive definite, cheap to make at this size.
    Matrix A(n, n);
    std::mt19937 rng(80 + n);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < i; ++j) A(i, j) = A(j, i) = u(rng);
      A(i, i) = n;
    }
    Matrix serial = A, pooled = A;
    CholWorkspace ws0(0), ws16(16);
    ASSERT_EQ(CholFactorBlocked(serial.data, n, n, ws0, nullptr, nullptr), n);
    ASSERT_EQ(CholFactorBlocked(pooled.data, n, n, ws16, nullptr, &pool), n);
    for (int64_t r = 0; r < n; ++r)
      ASSERT_EQ(0, std::memcmp(&serial(r, 0), &pooled(r, 0), sizeof(double) * (r + 1))) << "row " << r;
  }
}

// On one thread the dense factorisation runs by groups of tile columns, each
// tile's transpose packed once: the factor has the bits of the column by
// column order of the block factorisation with the same 48-column tiles, for
// each form of the update and at the groups' edges (one group, one past it,
// a last tile of one column, several groups and a part).
TEST(CholFactorBlocked, TheGroupedOrderGivesTheBitsOfTheColumnOrder) {
  const uint32_t saved = CpuFeatures;
  const uint32_t wide = CPU_AVX512F | CPU_AVX512DQ | CPU_AVX512BW | CPU_AVX512VL;
  const uint32_t forms[3] = {saved, saved & ~wide, saved & ~(wide | CPU_AVX2 | CPU_FMA)};
  for (uint32_t form : forms) {
    CpuFeatures = form;
    for (int n : {48 * 8, 48 * 8 + 48, 48 * 8 + 1, 48 * 17 + 20}) {
      SCOPED_TRACE(testing::Message() << "features " << form << ", " << n << " columns");
      const Matrix A = ToMatrix(SpdWithCondition(n, 1e6, 500 + n));
      const int N = (n + 47) / 48;
      std::vector<int32_t> start(N + 1);
      for (int k = 0; k < N; ++k) start[k] = 48 * k;
      start[N] = n;
      Matrix grouped = A, columns = A;
      CholWorkspace ws(0);
      std::vector<Matrix> scratch(1);
      ASSERT_EQ(CholFactorBlocked(grouped.data, n, n, ws, nullptr, nullptr), n);
      ASSERT_EQ(FastCholFactor(columns.data, n, n, N, start.data(), nullptr, scratch, nullptr, nullptr), -1);
      for (int64_t r = 0; r < n; ++r)
        ASSERT_EQ(0, std::memcmp(&grouped(r, 0), &columns(r, 0), sizeof(double) * (r + 1))) << "row " << r;
    }
  }
  CpuFeatures = saved;
}

// Below kCholParallelColumns the pool is left idle, at and above it used: the
// same solution bit for bit either way.
TEST(CholSolve, PoolOrNotTheSameBitsOnEitherSideOfTheParallelSize) {
  ParallelTaskPool pool(4);
  for (int n : {81, 303, kCholParallelColumns - 1, kCholParallelColumns, 603}) {
    SCOPED_TRACE(n);
    const Matrix A = ToMatrix(SpdWithCondition(n, 1e6, 70 + n)), b = RandomVec(n, 71);
    Matrix xs(n, 1), xp(n, 1);
    CholWorkspace serial(0), pooled(4);
    ASSERT_EQ(CholSolve(A, xs, b, serial, nullptr, nullptr), 0);
    ASSERT_EQ(CholSolve(A, xp, b, pooled, nullptr, &pool), 0);
    EXPECT_EQ(0, std::memcmp(xs.data, xp.data, sizeof(double) * n));
  }
}

// The factor's storage is not cleared and is reused by smaller solves:
// whatever an earlier solve left in it, and whether the copy into new
// storage ran over the pool, each solve gives the bits of a solve on the
// calling thread with a workspace of its own.
TEST(CholSolve, AReusedWorkspaceGivesTheBitsOfAFreshOne) {
  ParallelTaskPool pool(4);
  CholWorkspace reused(4);
  // The last 303 over the pool again, with the task order kept from the first.
  const int sizes[] = {kCholParallelColumns + 40, 81, 603, kCholParallelColumns + 40, 303, 1, 303};
  for (size_t k = 0; k < sizeof sizes / sizeof sizes[0]; ++k) {
    const int n = sizes[k];
    SCOPED_TRACE(n);
    const Matrix A = ToMatrix(SpdWithCondition(n, 1e6, 300 + static_cast<uint32_t>(k))), b = RandomVec(n, 7);
    Matrix ref(n, 1), x(n, 1);
    CholWorkspace fresh(0);
    ASSERT_EQ(CholSolve(A, ref, b, fresh, nullptr, nullptr), 0);
    ASSERT_EQ(CholSolve(A, x, b, reused, nullptr, k % 2 ? nullptr : &pool), 0);
    EXPECT_EQ(0, std::memcmp(x.data, ref.data, sizeof(double) * n));
  }
}

// The register-tiled update of the AVX2 processors and the plain one give the
// same factor up to rounding, for blocks of every width (edges of 1 to 7 columns).
// The tiled update with 512-bit registers gives the bits of the 256-bit one
// (the same multiply-adds per element in the same order); both stay within
// rounding of the plain dot-product form, which sums in another order.
TEST(FastCholSolve, TiledUpdateMatchesThePlainOne) {
  const uint32_t saved = CpuFeatures;
  if ((saved & (CPU_AVX2 | CPU_FMA)) != (CPU_AVX2 | CPU_FMA)) GTEST_SKIP() << "no AVX2 and FMA";
  const uint32_t wide = CPU_AVX512F | CPU_AVX512DQ | CPU_AVX512BW | CPU_AVX512VL;
  const int n = 400;
  const Eig a = SpdWithCondition(n, 1e4, 9);
  const std::vector<int32_t> start = UnevenStarts(n, 9);
  const int N = int(start.size()) - 1;
  const uint32_t forms[3] = {saved, saved & ~wide, saved & ~(wide | CPU_AVX2 | CPU_FMA)};
  Matrix f[3];
  for (int k = 0; k < 3; ++k) {
    CpuFeatures = forms[k];
    std::vector<uint8_t> pat(size_t(N) * N, 0x80);
    std::vector<Matrix> scratch(1);
    f[k] = ToMatrix(a);
    EXPECT_EQ(FastCholFactor(f[k].data, n, n, N, start.data(), pat.data(), scratch, nullptr, nullptr), -1);
  }
  CpuFeatures = saved;
  double diff = 0, scale = 0;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j <= i; ++j) {
      if (saved & CPU_AVX512F) ASSERT_EQ(std::memcmp(&f[0](i, j), &f[1](i, j), sizeof(double)), 0) << i << "," << j;
      diff = std::max(diff, std::fabs(f[1](i, j) - f[2](i, j)));
      scale = std::max(scale, std::fabs(f[2](i, j)));
    }
  EXPECT_LE(diff, 1e-10 * scale);
  EXPECT_GT(diff, 0.0) << "the tiled path did not run";
}
