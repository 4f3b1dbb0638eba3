/*
 * Checks the dense matrix type, its singular value decomposition and the solvers built on it,
 * mostly against Eigen. Inputs are made from fixed seeds, carried over by FromEigen, and results
 * come back through ToEigen. Result codes differ by layer: the decomposition answers -1 for
 * success and something else for failure, whereas the solvers return how many singular values were
 * dropped and use -1 for a failed decomposition. Broken size rules are expected as reports, either
 * matched by their text or continued past with ContinueHook.
 */
#include "numeric/matrix.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "numeric/xform.h"
#include "support/expect_assert.h"

namespace {

using EMat = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
constexpr double kEps = std::numeric_limits<double>::epsilon();

// A flat copy is enough because EMat is declared row-major, the element order of Matrix. A
// column-major argument is converted when it binds to the parameter.
Matrix FromEigen(const EMat& e) {
  Matrix a(e.rows(), e.cols());
  std::copy(e.data(), e.data() + e.size(), a.data);
  return a;
}

EMat ToEigen(const Matrix& a) {
  EMat e(a.m, a.n);
  std::copy(a.data, a.data + a.count, e.data());
  return e;
}

// The same shape and seed give the same matrix, so tests pass different seeds where they need
// unrelated matrices.
EMat RandomMatrix(int64_t m, int64_t n, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  EMat e(m, n);
  for (int64_t k = 0; k < e.size(); ++k) e.data()[k] = u(rng);
  return e;
}

// The Q factor of a Householder QR is orthogonal whatever matrix goes in, so no check on the
// random input is needed.
EMat RandomOrthogonal(int64_t n, uint64_t seed) {
  Eigen::MatrixXd q = Eigen::HouseholderQR<Eigen::MatrixXd>(RandomMatrix(n, n, seed)).householderQ();
  return q;
}

// m x n with the given singular values (n of them).
EMat WithSingularValues(int64_t m, int64_t n, const std::vector<double>& s, uint64_t seed) {
  // Keeping the first n columns of an m x m orthogonal matrix requires m >= n. The second factor
  // uses seed + 1 so that it differs from the first.
  const EMat U = RandomOrthogonal(m, seed).leftCols(n);
  const EMat V = RandomOrthogonal(n, seed + 1);
  Eigen::VectorXd d(n);
  for (int64_t i = 0; i < n; ++i) d[i] = s[i];
  return U * d.asDiagonal() * V.transpose();
}

EMat MakeCase(int kind, int64_t m, int64_t n, uint64_t seed) {
  switch (kind) {
    case 1: {  // rank deficient: rank n/2 + 1
      // The product of an m x r and an r x n matrix has rank at most r: for n = 80 that is 41. For
      // n of 1 or 2, r equals n and nothing is lost.
      const int64_t r = n / 2 + 1;
      return RandomMatrix(m, r, seed) * RandomMatrix(r, n, seed + 7);
    }
    case 2: {  // ill-conditioned: values from 1 down to 1e-13
      std::vector<double> s(n);
      // With n = 100 the exponent runs evenly from 0 at i = 0 to -13 at i = 99. The max keeps n =
      // 1 from dividing by zero.
      for (int64_t i = 0; i < n; ++i) s[i] = std::pow(10.0, -13.0 * i / std::max<int64_t>(n - 1, 1));
      return WithSingularValues(m, n, s, seed);
    }
    default:
      return RandomMatrix(m, n, seed);
  }
}

// Largest deviation of Q^T * Q from the identity. Q may have more rows than columns; it is then
// the columns that are tested.
double OrthoError(const EMat& Q) {
  return (Q.transpose() * Q - EMat::Identity(Q.cols(), Q.cols())).cwiseAbs().maxCoeff();
}

TEST(Matrix, StorageGrowsKeepsLeadingElementsAndNeverShrinks) {
  Matrix a(2, 3);
  for (int k = 0; k < 6; ++k) a[k] = k + 1;
  // Elements are kept by flat index. The column count stays 3 here, so each one also keeps its
  // place: a[3] = 4 remains at (1, 0).
  a.Resize(4, 3);
  EXPECT_EQ(a.count, 12);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(a[k], k + 1);
  for (int k = 6; k < 12; ++k) EXPECT_EQ(a[k], 0.0);
  // Comparing the address shows that shrinking reuses the block instead of allocating a smaller
  // one.
  const double* block = a.data;
  a.Resize(1, 2);
  EXPECT_EQ(a.data, block);
  EXPECT_EQ(a.m, 1);
  EXPECT_EQ(a.n, 2);
  EXPECT_EQ(a.count, 2);

  Matrix b = a;  // deep copy
  b[0] = 42;
  EXPECT_EQ(a[0], 1.0);
  // Moving from a heap matrix takes over its block and leaves the source with a null pointer.
  Matrix c = std::move(b);
  EXPECT_EQ(c[0], 42.0);
  EXPECT_EQ(b.data, nullptr);
}

TEST(Matrix, FixedFormsKeepElementsInline) {
  Matrix3x3 r;
  EXPECT_EQ(r.m, 3);
  EXPECT_EQ(r.n, 3);
  // The element pointer must lie inside the object itself, which shows that a fixed form has no
  // heap block.
  EXPECT_GE(reinterpret_cast<const char*>(r.data), reinterpret_cast<const char*>(&r));
  EXPECT_LT(reinterpret_cast<const char*>(r.data), reinterpret_cast<const char*>(&r) + sizeof r);
  r.SetIdentity();
  Matrix3x3 copy = r;
  // A copy has to point at its own elements; with the source's pointer, writes would reach r and
  // the pointer would outlive it.
  EXPECT_NE(copy.data, r.data);
  EXPECT_EQ(copy(1, 1), 1.0);
  Matrix heap = std::move(copy);  // a fixed form is copied, not taken over
  EXPECT_EQ(heap(2, 2), 1.0);
  EXPECT_EQ(copy(2, 2), 1.0);
  Matrix3x1 v(1, 2, 3);
  EXPECT_EQ(v[2], 3.0);
  EXPECT_ZV_ASSERT(v.Resize(4, 1), "fixed-size matrix cannot be resized");
  EXPECT_EQ(v.m, 3);
}

// Answers Continue to every report and counts them.
class ContinueHook final : public CrashHook {
 public:
  // Installs itself and remembers the hook it replaces, which the destructor puts back. Hooks
  // therefore have to be destroyed in reverse order of creation, as scopes do.
  ContinueHook() : prev_(SetCrashHook(this)) {}
  ~ContinueHook() override { SetCrashHook(prev_); }
  // Continuing lets the called code run on after a failed check, so the test sees what it then
  // does with the bad output.
  CrashAnswer Report(const char*) override {
    ++reports;
    return CrashAnswer::Continue;
  }
  int reports = 0;

 private:
  CrashHook* prev_;
};

TEST(Matrix, FixedOutputsOfAnotherSizeAreNeverOverrun) {
  // Each output is a fixed form too small for a 4-column problem; when the
  // report is continued past, nothing is written outside it.
  const Matrix A = FromEigen(RandomMatrix(6, 4, 3));
  const Matrix S = FromEigen(RandomMatrix(4, 4, 4));
  ContinueHook hook;
  {
    // The three values are markers: a solution for four columns needs four elements, and x[2] = 9
    // must survive the refusal.
    Matrix3x1 x(7, 8, 9);
    EXPECT_EQ(Matrix::SolveHomogeneous(A, x), -1.0);
    EXPECT_EQ(x[2], 9.0);
  }
  {
    Matrix x(4, 1), b(6, 1);
    Matrix3x1 sv(7, 8, 9);
    EXPECT_EQ(A.SolveLeastSquares(x, b, 0.0, &sv), 0);
    EXPECT_EQ(sv[2], 9.0);
  }
  {
    Matrix res(4, 4), V, D, Dinv;
    Matrix3x3 U;
    res(0, 1) = 5;
    // A size mismatch is turned away before res is written, so the 5 stays. A failed decomposition
    // is different and leaves the identity in res.
    EXPECT_EQ(res.PseudoInverseParts(S, U, V, D, Dinv, 0.0), -1);
    EXPECT_EQ(res(0, 1), 5.0);
  }
  // One report for each of the three blocks above.
  EXPECT_EQ(hook.reports, 3);
}

// Two right-hand sides from one decomposition: each the bits of its own
// solve, and Eigen's least-squares answer.
TEST(Matrix, LeastSquaresWithTwoRightHandSides) {
  for (uint64_t seed : {11u, 12u, 13u}) {
    const EMat Ae = RandomMatrix(8, 3, seed), b1e = RandomMatrix(8, 1, seed + 20), b2e = RandomMatrix(8, 1, seed + 40);
    const Matrix A = FromEigen(Ae), b1 = FromEigen(b1e), b2 = FromEigen(b2e);
    Matrix x1(3, 1), x2(3, 1), y1(3, 1), y2(3, 1);
    // A negative threshold is relative, here 1e-6 times the largest singular value. Nothing falls
    // below it in these matrices, so the count of dropped values is 0.
    EXPECT_EQ(A.SolveLeastSquares(x1, b1, x2, b2, -1e-6), 0);
    A.SolveLeastSquares(y1, b1, -1e-6);
    A.SolveLeastSquares(y2, b2, -1e-6);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(x1[i], y1[i]);
      EXPECT_EQ(x2[i], y2[i]);
    }
    const Eigen::ColPivHouseholderQR<EMat> qr(Ae);
    EXPECT_LT((ToEigen(x1) - qr.solve(b1e)).cwiseAbs().maxCoeff(), 1e-12);
    EXPECT_LT((ToEigen(x2) - qr.solve(b2e)).cwiseAbs().maxCoeff(), 1e-12);
  }
}

TEST(Matrix, ProductsMatchReference) {
  const EMat A = RandomMatrix(7, 5, 1), B = RandomMatrix(5, 4, 2), C = RandomMatrix(6, 5, 3);
  const EMat D = RandomMatrix(7, 4, 4);
  Matrix r(7, 4);
  r.Mul(FromEigen(A), FromEigen(B));
  EXPECT_LT((ToEigen(r) - A * B).cwiseAbs().maxCoeff(), 1e-14);
  // SubMul subtracts from what r already holds, so D has to be loaded first.
  r = FromEigen(D);
  r.SubMul(FromEigen(A), FromEigen(B));
  EXPECT_LT((ToEigen(r) - (D - A * B)).cwiseAbs().maxCoeff(), 1e-14);
  Matrix abt(7, 6);
  abt.MulABt(FromEigen(A), FromEigen(C));
  EXPECT_LT((ToEigen(abt) - A * C.transpose()).cwiseAbs().maxCoeff(), 1e-14);
  Matrix atb(5, 4);
  atb.MulAtB(FromEigen(A), FromEigen(D));
  EXPECT_LT((ToEigen(atb) - A.transpose() * D).cwiseAbs().maxCoeff(), 1e-14);

  // A product into one of its own operands.
  Matrix sq = FromEigen(RandomMatrix(4, 4, 5));
  const EMat sqE = ToEigen(sq);
  // Writing straight into sq would overwrite factors that later elements still need; the result
  // has to match a product formed from the saved copy.
  sq.Mul(sq, sq);
  EXPECT_LT((ToEigen(sq) - sqE * sqE).cwiseAbs().maxCoeff(), 1e-14);

  Matrix shortB(3, 4);
  // The check counts elements: a 5 x 4 operand needs 20, and shortB holds 12.
  EXPECT_ZV_ASSERT(r.Mul(FromEigen(A), shortB), "B.count >= A.n * n");
}

TEST(Matrix, BlocksDiagonalAndNorms) {
  Matrix src(4, 5);
  for (int k = 0; k < 20; ++k) src[k] = k;
  Matrix blk(2, 3), col(3, 1);
  // The destination's own shape sets the block size. Starting at row 1, column 2 of five columns,
  // the first element is 1 * 5 + 2 = 7 and the last is 2 * 5 + 4 = 14.
  blk.GetBlock(src, 1, 2);
  EXPECT_EQ(blk(0, 0), 7);
  EXPECT_EQ(blk(1, 2), 14);
  col.GetBlock(src, 1, 4);
  EXPECT_EQ(col[0], 9);
  EXPECT_EQ(col[2], 19);
  // Two rows from row 3 would end at 5, past the 4 rows of src.
  EXPECT_ZV_ASSERT(blk.GetBlock(src, 3, 0), "row + m <= src.m");

  Matrix acc(3, 4);
  acc.AddBlock(1, 1, blk);
  // Adding the same block twice shows accumulation rather than assignment: 7 + 7 = 14 at (1, 1).
  acc.AddBlock(1, 1, blk);
  EXPECT_EQ(acc(1, 1), 14);
  EXPECT_EQ(acc(0, 0), 0);
  EXPECT_ZV_ASSERT(acc.AddBlock(2, 2, blk), "row + A.m <= m");

  Matrix id(3, 4);
  id.Resize(3, 4);
  for (int k = 0; k < 12; ++k) id[k] = 5;
  // The matrix is not square, so the diagonal has three elements. The old 5s must vanish, and 1 +
  // 0.5 + 0.5 gives the 2 checked below.
  id.SetIdentity();
  id.AddDiagonal(0.5);
  id.AddDiagonal(0.5);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(id(i, j), i == j ? 2.0 : 0.0);

  EXPECT_EQ(Matrix().MaxAbs(), 0.0);
  Matrix v(3, 1), w(3, 1);
  v[0] = 3, v[1] = -4, v[2] = 0;
  w[0] = 1, w[1] = 1, w[2] = 1;
  EXPECT_EQ(v.MaxAbs(), 4.0);
  EXPECT_EQ(v.Norm(), 5.0);
  EXPECT_EQ(Matrix::Dot(v, w), -1.0);
  // The differences are 2, -5 and -1, whose squares give the sum under the root.
  EXPECT_DOUBLE_EQ(v.Distance(w), std::sqrt(4.0 + 25.0 + 1.0));
  // A first operand with rows but no elements is refused, never read.
  Matrix empty(3, 0);
  EXPECT_ZV_ASSERT(Matrix::Dot(empty, w), "a.count >= a.m");
}

TEST(Matrix, SetRotZYXIsTransposeOfTransformRotation) {
  Matrix3x1 ang(0.3, -1.1, 2.5);
  Matrix big(4, 4);
  // Marks the fourth row and column, since SetRotZYX may write the upper-left 3 x 3 part and
  // nothing else.
  big(3, 3) = 7;
  big.SetRotZYX(ang);
  Transform t;
  t.RotFromAnglesZYX(Vector(0.3, -1.1, 2.5));
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(big(i, j), t.m[j][i], 1e-15);
  EXPECT_EQ(big(3, 3), 7);
  EXPECT_EQ(big(0, 3), 0);
}

TEST(Matrix, Invert3x3RegularAndSingular) {
  Matrix3x3 a, inv, prod;
  // The determinant is 2 * 11 - 1 * 4 = 18, so this matrix is well away from singular.
  const double vals[9] = {2, 1, 0, 1, 3, 1, 0, 1, 4};
  std::copy(vals, vals + 9, a.data);
  Invert3x3(inv, a);
  prod.Mul(a, inv);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(prod(i, j), i == j ? 1.0 : 0.0, 1e-15);

  const double sing[9] = {1, 2, 3, 2, 4, 6, 0, 1, 1};  // rows 0 and 1 dependent
  std::copy(sing, sing + 9, a.data);
  Invert3x3(inv, a);
  // A singular matrix produces an all-zero result, so callers can recognise it by looking at inv.
  for (int k = 0; k < 9; ++k) EXPECT_EQ(inv[k], 0.0);
}

TEST(Matrix, PythagCarriesSignOfLargerArgument) {
  struct Case {
    double a, b, r;
  };
  // For (-3, 4) the larger magnitude is the positive 4, so the result is 5; for (-4, 3) it is -4,
  // so the result is -5. The 1e300 pair would overflow if squared directly, so the arguments have
  // to be scaled first.
  const Case cases[] = {{-3, 4, 5}, {-4, 3, -5}, {3, -4, -5}, {0, 0, 0}, {3, 4, 5}, {1e300, 1e300, 1e300 * std::sqrt(2.0)}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(Pythag(c.a, c.b), c.r) << c.a << ", " << c.b;
}

struct SvdCase {
  int64_t m, n;
  int kind;  // 0 random, 1 rank deficient, 2 ill-conditioned
};

class SvdReconstruction : public ::testing::TestWithParam<SvdCase> {};

TEST_P(SvdReconstruction, FactorsReproduceMatrixAndMatchReferenceValues) {
  const SvdCase c = GetParam();
  // The seed is built from the shape and kind, so a case gets the same matrix when run alone: 5 x
  // 3 random uses 1000 + 35 + 3 = 1038.
  const EMat Ae = MakeCase(c.kind, c.m, c.n, 1000 + c.m * 7 + c.n + c.kind);
  const Matrix A = FromEigen(Ae);
  Matrix U(c.m, c.n), V(c.n, c.n), D(c.n, 1);
  // Here -1 means success; a failure is zero or more.
  ASSERT_EQ(A.Svd(U, V, D), -1);

  const EMat Ue = ToEigen(U), Ve = ToEigen(V);
  Eigen::VectorXd d(c.n);
  for (int64_t i = 0; i < c.n; ++i) {
    EXPECT_GE(D[i], 0.0);
    d[i] = D[i];
  }
  // Rounding error is allowed to grow with the larger dimension: 40 x 40 gives about 8.9e-15,
  // before the factor of 4 below.
  const double scale = std::max<int64_t>(c.m, c.n) * kEps;
  const double anorm = Ae.norm();
  EXPECT_LE((Ae - Ue * d.asDiagonal() * Ve.transpose()).norm(), 4 * scale * anorm);
  EXPECT_LE(OrthoError(Ve), 4 * scale);
  // Columns of U that belong to non-zero values are orthonormal.
  EXPECT_LE(OrthoError(Ue), 4 * scale);

  std::vector<double> ours(D.data, D.data + c.n);
  // The decomposition's values are not assumed to be sorted. Sorting through reverse iterators
  // puts them in descending order, the order Eigen uses.
  std::sort(ours.rbegin(), ours.rend());
  const Eigen::VectorXd ref = Eigen::BDCSVD<Eigen::MatrixXd>(Ae).singularValues();
  // The tolerance is tied to the largest value, so tiny ones are checked in absolute terms. At 100
  // x 100 it is about 9e-14, close to the smallest value of 1e-13.
  for (int64_t i = 0; i < c.n; ++i) EXPECT_NEAR(ours[i], ref[i], 4 * scale * ref[0]) << "value " << i;
}

// Every entry has m >= n, which Matrix::Svd insists on. Wide shapes go through the raw-array form
// in the next test.
const SvdCase kSvdCases[] = {
    {1, 1, 0}, {5, 3, 0}, {3, 3, 1}, {40, 40, 0}, {120, 80, 1}, {100, 100, 2}, {160, 60, 2},
#ifndef __SANITIZE_THREAD__  // single-threaded code: the largest sizes add nothing but time there
    {400, 400, 0}, {400, 300, 1},
#endif
};
INSTANTIATE_TEST_SUITE_P(Sizes, SvdReconstruction, ::testing::ValuesIn(kSvdCases));

TEST(Svd, ColumnMajorCancellableFormAlsoWideMatrices) {
  for (const auto& [m, n] : {std::pair<int64_t, int64_t>{6, 4}, {3, 5}}) {
    const EMat Ae = RandomMatrix(m, n, 77 + m);
    Eigen::MatrixXd colMajor = Ae;  // column-major copy
    std::vector<double> v(n * n), w(n);
    // Works in place on column-major data: the input becomes U, while v receives n x n elements
    // and w the n values. A null flag means the call cannot be cancelled.
    ASSERT_EQ(SvdDecomposeCancellable(colMajor.data(), v.data(), m, n, w.data(), nullptr), -1);
    const Eigen::Map<Eigen::MatrixXd> Vm(v.data(), n, n);
    Eigen::VectorXd d = Eigen::Map<Eigen::VectorXd>(w.data(), n);
    EXPECT_LT((Ae - colMajor * d.asDiagonal() * Vm.transpose()).norm(), 1e-13) << m << "x" << n;
  }
}

TEST(Svd, CancelFlagPolledOnlyForLargeMatrices) {
  // The flag is set before either call, so the outcome depends just on whether the flag is read.
  std::atomic<int> cancel{1};
  {
    Eigen::MatrixXd a = RandomMatrix(400, 400, 5);
    std::vector<double> v(400 * 400), w(400);
    // 999999 is the cancelled result, distinct from the -1 of a finished decomposition.
    EXPECT_EQ(SvdDecomposeCancellable(a.data(), v.data(), 400, 400, w.data(), &cancel), 999999);
  }
  {
    // One row fewer is enough for the set flag to be ignored, and the decomposition runs to a
    // correct end.
    const EMat Ae = RandomMatrix(399, 400, 6);
    Eigen::MatrixXd a = Ae;
    std::vector<double> v(400 * 400), w(400);
    ASSERT_EQ(SvdDecomposeCancellable(a.data(), v.data(), 399, 400, w.data(), &cancel), -1);
    const Eigen::Map<Eigen::MatrixXd> Vm(v.data(), 400, 400);
    Eigen::VectorXd d = Eigen::Map<Eigen::VectorXd>(w.data(), 400);
    EXPECT_LT((Ae - a * d.asDiagonal() * Vm.transpose()).norm(), 1e-11);
  }
}

TEST(Svd, NonFiniteInputFailsByResult) {
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
    Matrix A = FromEigen(RandomMatrix(5, 3, 9));
    A(2, 1) = bad;
    Matrix U(5, 3), V(3, 3), D(3, 1);
    // The failure comes back as a result of zero or more, not as a report, so callers have to test
    // it before using the factors.
    EXPECT_GE(A.Svd(U, V, D), 0);
    Matrix x(3, 1), b(5, 1);
    // The 7 shows that a failed least-squares solve clears x, unlike SolveHomogeneous below, which
    // leaves its output as it was.
    x[0] = 7;
    EXPECT_EQ(A.SolveLeastSquares(x, b, 0.0), -1);
    EXPECT_EQ(x[0], 0.0);
    // Rank has no separate failure value: a failed decomposition gives 0, the same as a matrix
    // without any value above the threshold.
    EXPECT_EQ(A.Rank(0.0), 0);
    Matrix h(3, 1);
    h[0] = 5;
    EXPECT_EQ(Matrix::SolveHomogeneous(A, h), -1.0);
    EXPECT_EQ(h[0], 5.0);  // untouched
  }
}

TEST(Svd, ZeroMatrixGivesZeroValuesAndOrthogonalFactors) {
  Matrix A(4, 3), U(4, 3), V(3, 3), D(3, 1);
  // The columns have no length to divide by, yet V must still come out orthogonal and the values
  // exactly zero.
  ASSERT_EQ(A.Svd(U, V, D), -1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(D[i], 0.0);
  EXPECT_LE(OrthoError(ToEigen(V)), 1e-15);
}

TEST(Svd, SizeChecksAreInternalErrors) {
  Matrix wide(2, 3), U(2, 3), V(3, 3), D(3, 1);
  EXPECT_ZV_ASSERT(wide.Svd(U, V, D), "m >= n");
  // The factors must fit A exactly: for 4 x 2 input, U needs 4 x 2, and badU has a column too
  // many.
  Matrix A(4, 2), badU(4, 3), V2(2, 2), D2(2, 1), U2(4, 2);
  EXPECT_ZV_ASSERT(A.Svd(badU, V2, D2), "U.m == m && U.n == n");
  Matrix x(3, 1), b(4, 1);
  EXPECT_ZV_ASSERT(A.SolveLeastSquares(x, b, 0.0), "x.m == n && x.n == 1");
  // x2 has the right shape here, so the right-hand side with 3 rows instead of 4 is what triggers
  // the report.
  Matrix x2(2, 1), b2(3, 1);
  EXPECT_ZV_ASSERT(A.SolveLeastSquares(x2, b2, 0.0), "b.m == m && b.n == 1");
  EXPECT_ZV_ASSERT(A.SolveSquare(x2, b, 0.0), "m == n");
  // The pseudo-inverse of a 4 x 2 matrix is 2 x 4, so a result shaped like A is refused.
  Matrix res(4, 2);
  EXPECT_ZV_ASSERT(A.PseudoInverse(res, 0.0), "res.m == n && res.n == m");
  Matrix sq(3, 3);
  EXPECT_ZV_ASSERT(sq.PseudoInverseSquare(A, 0.0), "m == n && src.m == src.n && m == src.m");
  EXPECT_ZV_ASSERT(wide.Rank(0.0), "m >= n");
  EXPECT_ZV_ASSERT(Matrix::SolveHomogeneous(wide, x), "m >= n");
}

TEST(LeastSquares, FullRankMatchesReference) {
  const EMat Ae = RandomMatrix(30, 6, 11);
  const EMat be = RandomMatrix(30, 1, 12);
  Matrix x(6, 1), sv;
  // sv starts empty and is sized by the call to one column with a row for each column of A.
  EXPECT_EQ(FromEigen(Ae).SolveLeastSquares(x, FromEigen(be), -1e-6, &sv), 0);
  const Eigen::VectorXd ref = Ae.colPivHouseholderQr().solve(be);
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(x[i], ref[i], 1e-13);
  ASSERT_EQ(sv.m, 6);
  ASSERT_EQ(sv.n, 1);
  std::vector<double> s(sv.data, sv.data + 6);
  std::sort(s.rbegin(), s.rend());
  const Eigen::VectorXd refS = Eigen::JacobiSVD<Eigen::MatrixXd>(Ae).singularValues();
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(s[i], refS[i], 1e-13);
}

TEST(LeastSquares, RankDeficientGivesMinimumNormSolution) {
  // 12 x 6 of rank 3.
  const EMat Ae = RandomMatrix(12, 3, 21) * RandomMatrix(3, 6, 22);
  const EMat be = RandomMatrix(12, 1, 23);
  Matrix x(6, 1);
  // Six columns of rank 3 leave three values to drop, and the result counts those, not the rank.
  EXPECT_EQ(FromEigen(Ae).SolveLeastSquares(x, FromEigen(be), -1e-6), 3);
  // Many solutions fit equally well, so the reference has to be a decomposition that also picks
  // the shortest one.
  const Eigen::VectorXd ref = Ae.completeOrthogonalDecomposition().solve(be);
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(x[i], ref[i], 1e-12);
  // Rank and the square path agree.
  EXPECT_EQ(FromEigen(Ae).Rank(-1e-6), 3);
  // The normal equations have the same minimum-norm solution, but forming them squares the
  // singular values. Hence the smaller relative threshold and the looser 1e-9 comparison.
  const EMat sym = Ae.transpose() * Ae;
  const EMat rhs = Ae.transpose() * be;
  Matrix xs(6, 1);
  EXPECT_EQ(FromEigen(sym).SolveSquare(xs, FromEigen(rhs), -1e-9), 3);
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(xs[i], ref[i], 1e-9);
}

TEST(LeastSquares, ThresholdConventions) {
  // A threshold of zero or more is used as it is; a negative one is multiplied by the largest
  // value after its sign is dropped. A singular value survives if it is strictly greater than the
  // outcome.
  struct Case {
    double t;
    int64_t zeroed;
  };
  // Singular values 10, 1, 0.01, 0 (a diagonal matrix decomposes exactly).
  const Case cases[] = {
      {0.0, 1},     // only the exact zero
      {0.05, 2},    // absolute
      {1.0, 3},     // strictly greater: 1 itself is dropped
      {-0.05, 2},   // relative: 0.5
      {-0.2, 3},    // relative: 2
      {-1e-4, 1},   // relative: 1e-3
      {-1.0, 4},    // relative: 10, nothing is strictly greater
      {-0.0, 1},    // negative zero is zero or more
  };
  Matrix A(5, 4);
  A(0, 0) = 10, A(1, 1) = 1, A(2, 2) = 0.01;
  Matrix b(5, 1);
  for (int i = 0; i < 5; ++i) b[i] = 1;
  for (const Case& c : cases) {
    Matrix x(4, 1);
    EXPECT_EQ(A.SolveLeastSquares(x, b, c.t), c.zeroed) << "t = " << c.t;
    // With all ones on the right, each component is the reciprocal of its singular value. For t =
    // 0.05 two values are dropped and x is 0.1, 1, 0, 0.
    const double expect[4] = {0.1, 1.0, 100.0, 0.0};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(x[i], i < 4 - c.zeroed ? expect[i] : 0.0, 1e-12) << c.t;
    Matrix d(4, 1);
    d[0] = 10, d[1] = 1, d[2] = 0.01, d[3] = 0;
    // InvertSingular applies the same rule directly to a column of values, so its count must agree
    // with the solver's.
    EXPECT_EQ(d.InvertSingular(c.t), c.zeroed);
    EXPECT_EQ(A.Rank(c.t), 4 - c.zeroed);
  }
}

TEST(LeastSquares, ReciprocalOverflowCountsAsZero) {
  Matrix A(2, 2), b(2, 1), x(2, 1);
  // 1e-310 is above the threshold of 0, but its reciprocal 1e310 exceeds the largest double. It
  // has to be dropped, or x[1] would become infinite.
  A(0, 0) = 1, A(1, 1) = 1e-310;
  b[0] = b[1] = 1;
  EXPECT_EQ(A.SolveLeastSquares(x, b, 0.0), 1);
  EXPECT_EQ(x[0], 1.0);
  EXPECT_EQ(x[1], 0.0);
}

TEST(LeastSquares, SolveSquareCancelledAndGeneralSystems) {
  const EMat M = RandomMatrix(8, 8, 31);
  // Adding the identity keeps every eigenvalue at 1 or more, so the relative threshold of 1e-12
  // drops nothing.
  const EMat spd = M * M.transpose() + EMat::Identity(8, 8);
  const EMat be = RandomMatrix(8, 1, 32);
  Matrix x(8, 1);
  EXPECT_EQ(FromEigen(spd).SolveSquare(x, FromEigen(be), -1e-12), 0);
  const Eigen::VectorXd ref = spd.ldlt().solve(be);
  for (int i = 0; i < 8; ++i) EXPECT_NEAR(x[i], ref[i], 1e-12);
  // A non-symmetric matrix is still solved correctly.
  EXPECT_EQ(FromEigen(M).SolveSquare(x, FromEigen(be), -1e-14), 0);
  const Eigen::VectorXd ref2 = M.fullPivLu().solve(be);
  for (int i = 0; i < 8; ++i) EXPECT_NEAR(x[i], ref2[i], 1e-9);

  std::atomic<int> cancel{1};
  const EMat big = RandomMatrix(400, 400, 33);
  Matrix xb(400, 1), bb(400, 1);
  // The 3 shows that cancelling ends like a failed decomposition: the result is -1 and x is
  // cleared.
  xb[0] = 3;
  EXPECT_EQ(FromEigen(big).SolveSquare(xb, bb, 0.0, nullptr, &cancel), -1);
  EXPECT_EQ(xb.MaxAbs(), 0.0);
}

TEST(Homogeneous, FindsKnownNullVector) {
  Eigen::VectorXd nv(4);
  nv << 1, -2, 0.5, 3;
  nv.normalize();
  // P removes the component along nv, so Ae * nv is zero by construction and nv is the direction
  // to be found.
  const EMat P = EMat::Identity(4, 4) - nv * nv.transpose();
  const EMat Ae = RandomMatrix(10, 4, 41) * P;
  Matrix x;
  // Returns the smallest singular value, here zero up to rounding, and sizes the empty x itself. A
  // negative result would mean failure.
  const double s = Matrix::SolveHomogeneous(FromEigen(Ae), x);
  EXPECT_GE(s, 0.0);
  EXPECT_LT(s, 1e-14);
  ASSERT_EQ(x.m, 4);
  // The null vector has unit length but either sign, so it is aligned with nv by the first
  // component.
  const double sign = x[0] * nv[0] > 0 ? 1.0 : -1.0;
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(sign * x[i], nv[i], 1e-13);
}

TEST(PseudoInverse, MatchesReferenceAndParts) {
  const EMat Ae = RandomMatrix(9, 2, 51) * RandomMatrix(2, 5, 52);  // 9 x 5, rank 2
  const EMat ref = Ae.completeOrthogonalDecomposition().pseudoInverse();
  Matrix res(5, 9);
  // Five columns of rank 2 mean three dropped values.
  EXPECT_EQ(FromEigen(Ae).PseudoInverse(res, -1e-9), 3);
  EXPECT_LT((ToEigen(res) - ref).cwiseAbs().maxCoeff(), 1e-12);

  const EMat Se = RandomMatrix(6, 6, 53);
  const EMat refS = Se.inverse();
  Matrix pinv(6, 6);
  EXPECT_EQ(pinv.PseudoInverseSquare(FromEigen(Se), 0.0), 0);
  EXPECT_LT((ToEigen(pinv) - refS).cwiseAbs().maxCoeff(), 1e-10);

  Matrix parts(6, 6), U, V, D, Dinv;
  EXPECT_EQ(parts.PseudoInverseParts(FromEigen(Se), U, V, D, Dinv, 0.0), 0);
  EXPECT_LT((ToEigen(parts) - refS).cwiseAbs().maxCoeff(), 1e-10);
  ASSERT_EQ(Dinv.m, 6);
  // Nothing was dropped, so each entry of Dinv is a plain reciprocal of its entry in D.
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(Dinv[i] * D[i], 1.0, 1e-14);
  // The V handed back is V*W+, so (V*W+)*U^T is the inverse.
  EXPECT_LT((ToEigen(V) * ToEigen(U).transpose() - refS).cwiseAbs().maxCoeff(), 1e-10);

  Matrix bad = FromEigen(Se);
  bad(0, 0) = std::nan("");
  Matrix untouched(6, 6);
  untouched(0, 1) = 4;
  // On a failed decomposition this form leaves its destination alone, so the 4 is still there.
  EXPECT_EQ(untouched.PseudoInverseSquare(bad, 0.0), -1);
  EXPECT_EQ(untouched(0, 1), 4.0);
  EXPECT_EQ(parts.PseudoInverseParts(bad, U, V, D, Dinv, 0.0), -1);
  // PseudoInverseParts replaces the earlier inverse with the identity when the decomposition
  // fails, so the -1 has to be checked to tell this from a real answer.
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) EXPECT_EQ(parts(i, j), i == j ? 1.0 : 0.0);
}

}  // namespace
