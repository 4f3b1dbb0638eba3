// Dense row-major matrix of doubles and the singular value decomposition with
// the least-squares, null-vector and pseudo-inverse solvers built on it.
//
// Singular-value thresholds t: t >= 0 is absolute; t < 0 is relative and becomes
// |t| * (largest singular value). A value w counts as non-zero when w > t and is
// then replaced by 1/w; otherwise (or when 1/w overflows) by 0, and it is counted.
#pragma once

#include <atomic>
#include <cstdint>

class Matrix {
 public:
  double* data = nullptr;  // element (i, j) at data[i * n + j]
  int64_t m = 0;           // rows
  int64_t n = 0;           // columns
  int64_t count = 0;       // m * n

  Matrix() = default;
  Matrix(int64_t rows, int64_t cols);  // zero-filled
  Matrix(const Matrix& o);
  Matrix(Matrix&& o) noexcept;
  Matrix& operator=(const Matrix& o);
  Matrix& operator=(Matrix&& o) noexcept;
  ~Matrix();

  // Sets the size; the block grows when needed (never shrinks) and keeps its
  // leading elements; elements beyond the old block are zero.
  void Resize(int64_t rows, int64_t cols);
  void Zero();

  double& operator()(int64_t i, int64_t j) { return data[i * n + j]; }
  double operator()(int64_t i, int64_t j) const { return data[i * n + j]; }
  double& operator[](int64_t k) { return data[k]; }
  double operator[](int64_t k) const { return data[k]; }

  // ---- products and element operations ----
  void Mul(const Matrix& A, const Matrix& B);     // this = A*B
  void SubMul(const Matrix& A, const Matrix& B);  // this -= A*B
  void MulABt(const Matrix& A, const Matrix& B);  // this = A*B^T
  void MulAtB(const Matrix& A, const Matrix& B);  // this = A^T*B
  void GetBlock(const Matrix& src, int64_t row, int64_t col);
  void AddBlock(int64_t row, int64_t col, const Matrix& A);
  void SetIdentity();
  void AddDiagonal(double v);
  double MaxAbs() const;
  static double Dot(const Matrix& a, const Matrix& b);
  double Distance(const Matrix& B) const;
  double Norm() const;
  // Top-left 3x3 := the ZYX rotation of the angles (radians about X, Y, Z), column-vector form.
  void SetRotZYX(const Matrix& angles);

  // ---- decompositions and solvers ----
  // A = U*diag(D)*V^T; returns -1 on success, else the index that did not converge.
  int64_t Svd(Matrix& U, Matrix& V, Matrix& D) const;
  // x = V*W+*U^T*b; returns the count of values treated as zero, or -1 (x zeroed).
  int64_t SolveLeastSquares(Matrix& x, const Matrix& b, double t, Matrix* sv = nullptr) const;
  // The same for a second right-hand side b2 (into x2), from one decomposition.
  int64_t SolveLeastSquares(Matrix& x, const Matrix& b, Matrix& x2, const Matrix& b2, double t) const;
  int64_t SolveLeastSquaresPlain(Matrix& x, const Matrix& b, double t) const;
  // Square system through the cancellable decomposition; -1 (x zeroed) when it
  // fails or is cancelled.
  int64_t SolveSquare(Matrix& x, const Matrix& b, double t, Matrix* sv = nullptr,
                      const std::atomic<int>* cancel = nullptr) const;
  // x (n x 1) := right singular vector of the smallest singular value; returns
  // that value, or -1 when the decomposition fails (x untouched).
  static double SolveHomogeneous(const Matrix& A, Matrix& x);
  int64_t PseudoInverse(Matrix& res, double t) const;
  int64_t PseudoInverseSquare(const Matrix& src, double t);
  int64_t PseudoInverseParts(const Matrix& src, Matrix& U, Matrix& V, Matrix& D, Matrix& Dinv, double t);
  int64_t InvertSingular(double t);
  int64_t Rank(double t) const;

 protected:
  // For the fixed-size forms: elements live in the object.
  void BindFixed(double* storage, int64_t rows, int64_t cols);

 private:
  int64_t cap_ = 0;      // elements the heap block holds
  bool fixed_ = false;   // inline storage, never resized or freed
  void CopyFrom(const Matrix& o);
};

// A 3x1 matrix with inline storage.
class Matrix3x1 : public Matrix {
 public:
  Matrix3x1() { BindFixed(buf_, 3, 1); }
  Matrix3x1(double a, double b, double c) : Matrix3x1() { buf_[0] = a; buf_[1] = b; buf_[2] = c; }
  Matrix3x1(const Matrix3x1& o) : Matrix3x1() { Matrix::operator=(o); }
  Matrix3x1& operator=(const Matrix3x1& o) { Matrix::operator=(o); return *this; }
  Matrix3x1& operator=(const Matrix& o) { Matrix::operator=(o); return *this; }

 private:
  double buf_[3] = {0, 0, 0};
};

// A 3x3 matrix with inline storage.
class Matrix3x3 : public Matrix {
 public:
  Matrix3x3() { BindFixed(buf_, 3, 3); }
  Matrix3x3(const Matrix3x3& o) : Matrix3x3() { Matrix::operator=(o); }
  Matrix3x3& operator=(const Matrix3x3& o) { Matrix::operator=(o); return *this; }
  Matrix3x3& operator=(const Matrix& o) { Matrix::operator=(o); return *this; }

 private:
  double buf_[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
};

// out = adj(in)/det(in) for 3x3 matrices; all zeros when det is 0.
void Invert3x3(Matrix& out, const Matrix& in);

// sqrt(a^2 + b^2) without overflow, carrying the sign of the larger-magnitude argument.
double Pythag(double a, double b);

// Row-major SVD: a (m x n) becomes U, v (n x n) receives V, w the n singular
// values (unsorted, non-negative). work: optional n doubles. Returns -1 on
// success, else the index of the value that did not converge (also for
// non-finite input).
int64_t SvdDecompose(double* a, double* v, int64_t m, int64_t n, double* w, double* work = nullptr);

// The same decomposition on column-major storage (element (i, j) at j*m + i; U
// and V come back column-major). The cancel flag is polled when m*n >= 160000;
// a set flag returns 999999.
int64_t SvdDecomposeCancellable(double* a, double* v, int64_t m, int64_t n, double* w,
                                const std::atomic<int>* cancel);

// A x = b for a small square system (n x n, row-major, overwritten) by
// elimination with partial pivoting, b in x on entry; false when singular.
bool SolveSmallSystem(double* A, double* x, int32_t n);
