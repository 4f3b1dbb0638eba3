#include "numeric/strided.h"

#include <cstdlib>
#include <new>

#include "numeric/matrix.h"
#include "numeric/vecops.h"

StridedBlock::StridedBlock(Matrix& m) : p(m.data), rows(m.m), cols(m.n), stride(m.n) {}

namespace {

// Each row of C by the row kernel: four partial sums over k mod 4.
template <bool kSub>
void MulStridedT(const StridedBlock& C, const StridedBlock& A, const StridedBlock& B) {
  const int32_t K = static_cast<int32_t>(A.cols);
  for (int64_t i = 0; i < C.rows; ++i) AvxMulRowD(C.p + i * C.stride, A.p + i * A.stride, K, B.p, B.stride, C.cols, kSub);
}

}  // namespace

void MulStrided(const StridedBlock& C, const StridedBlock& A, const StridedBlock& B) { MulStridedT<false>(C, A, B); }
void SubMulStrided(const StridedBlock& C, const StridedBlock& A, const StridedBlock& B) { MulStridedT<true>(C, A, B); }

void MulUpperStrided(const StridedBlock& C, const StridedBlock& A, const StridedBlock& U) {
  const int32_t m = static_cast<int32_t>(C.rows), n = static_cast<int32_t>(A.cols);
  if (n <= 0) return;
  for (int32_t i = 0; i < m; ++i) {
    double* c = C.p + i * C.stride;
    const double* a = A.p + i * A.stride;
    const double a0 = a[0];
    for (int32_t j = 0; j < n; ++j) c[j] = a0 * U.p[j];
    for (int32_t k = 1; k < n; ++k) AvxAxpyD(c + k, a[k], U.p + k * U.stride + k, n - k);
  }
}

void SubMulABtStrided(const StridedBlock& C, const StridedBlock& P, const StridedBlock& Q) {
  const int32_t m = static_cast<int32_t>(C.rows), n = static_cast<int32_t>(C.cols);
  for (int32_t i = 0; i < m; ++i)
    for (int32_t j = 0; j < n; ++j) C(i, j) -= AvxDotD(P.p + i * P.stride, Q.p + j * Q.stride, P.cols);
}

void AddMulAtB2Strided(const StridedBlock& C, const StridedBlock& A, const StridedBlock& B) {
  const int32_t m = static_cast<int32_t>(C.rows), n = static_cast<int32_t>(C.cols);
  const double* a0 = A.p;
  const double* a1 = A.p + A.stride;
  const double* b0 = B.p;
  const double* b1 = B.p + B.stride;
  for (int32_t i = 0; i < m; ++i)
    for (int32_t j = 0; j < n; ++j) C(i, j) = C(i, j) + (a1[i] * b1[j] + a0[i] * b0[j]);
}

void AddMulAtBStrided(const StridedBlock& C, const StridedBlock& A, const StridedBlock& B) {
  if (A.rows == 2) {
    AddMulAtB2Strided(C, A, B);
    return;
  }
  const int32_t m = static_cast<int32_t>(C.rows), n = static_cast<int32_t>(C.cols);
  for (int32_t r = 0; r < static_cast<int32_t>(A.rows); ++r)
    for (int32_t i = 0; i < m; ++i)
      for (int32_t j = 0; j < n; ++j) C(i, j) += A(r, i) * B(r, j);
}

// Rows of C in pairs: each pair reads the rows of B once.
void SubMulAtBStrided(const StridedBlock& C, const StridedBlock& A, const StridedBlock& B) {
  const int32_t r = static_cast<int32_t>(A.rows);
  int64_t i = 0;
  for (; i + 2 <= C.rows; i += 2)
    AvxSubColSum2D(C.p + i * C.stride, C.p + (i + 1) * C.stride, A.p + i, A.stride, B.p, B.stride, r, C.cols);
  if (i < C.rows) AvxSubColSumD(C.p + i * C.stride, A.p + i, A.stride, B.p, B.stride, r, C.cols);
}

void SubMulAtBLowerStrided(const StridedBlock& C, const StridedBlock& A, const StridedBlock& B) {
  const int32_t r = static_cast<int32_t>(A.rows);
  const int64_t n = C.cols, m = C.rows < n ? C.rows : n;
  int64_t i = 0;
  for (; i + 2 <= m; i += 2) {
    double* c0 = C.p + i * C.stride;
    double* c1 = c0 + C.stride;
    AvxSubColSum2D(c0, c1, A.p + i, A.stride, B.p, B.stride, r, i + 1);
    AvxSubColSumD(c1 + i + 1, A.p + i + 1, A.stride, B.p + i + 1, B.stride, r, 1);
  }
  for (; i < C.rows; ++i)
    AvxSubColSumD(C.p + i * C.stride, A.p + i, A.stride, B.p, B.stride, r, i + 1 < n ? i + 1 : n);
}

void SubMulAtBLowerBlocked(const StridedBlock& C, const StridedBlock& A, const StridedBlock& B) {
  const int64_t n = C.rows;
  const int64_t nb = (n + kStridedChunk - 1) / kStridedChunk;
  for (int64_t c = 0; c < nb; ++c) {
    const int64_t rc = c * kStridedChunk, sc = c + 1 < nb ? kStridedChunk : n - rc;
    const StridedBlock Ac(A.p + rc, A.rows, sc, A.stride);
    for (int64_t d = 0; d <= c; ++d) {
      const int64_t rd = d * kStridedChunk, sd = d + 1 < nb ? kStridedChunk : n - rd;
      const StridedBlock Cc = C.Sub(rc, rd, sc, sd);
      if (c == d) {
        SubMulAtBLowerStrided(Cc, Ac, StridedBlock(B.p + rc, B.rows, sc, B.stride));
      } else {
        SubMulAtBStrided(Cc, Ac, StridedBlock(B.p + rd, B.rows, sd, B.stride));
      }
    }
  }
}

void SubMulAtVecStrided(double* y, int64_t yStride, const StridedBlock& A, const double* x, int64_t xStride) {
  constexpr int64_t kChunk = 128;
  alignas(64) double t[kChunk];
  for (int64_t c0 = 0; c0 < A.cols; c0 += kChunk) {
    const int64_t w = A.cols - c0 < kChunk ? A.cols - c0 : kChunk;
    AvxZeroD(t, w);
    for (int64_t r = 0; r < A.rows; ++r) AvxAxpyD(t, x[r * xStride], A.p + r * A.stride + c0, w);
    if (yStride == 1) {
      AvxSubD(y + c0, t, w);
    } else {
      for (int64_t j = 0; j < w; ++j) y[(c0 + j) * yStride] -= t[j];
    }
  }
}

void InvTransLowerStrided(const StridedBlock& X, const StridedBlock& L) {
  const int32_t n = static_cast<int32_t>(X.cols);
  for (int32_t i = n - 1; i >= 0; --i) {
    const double q = 1.0 / L(i, i);
    X(i, i) = q;
    for (int32_t j = i + 1; j < n; ++j) X(i, j) *= q;
    for (int32_t k = 0; k < i; ++k) {
      const double e = L(i, k);
      X(k, i) = -e * q;
      for (int32_t l = i + 1; l < n; ++l) X(k, l) -= e * X(i, l);
    }
  }
}

void ThreadScratch::Size(int64_t r, int64_t c) {
  rows = r;
  cols = c;
  if (r < 0 || c < 0) throw std::bad_alloc();
  int64_t n = 0;
  if (__builtin_mul_overflow(r, c, &n)) throw std::bad_alloc();
  if (n == count && (raw_ || n == 0)) return;
  if (static_cast<uint64_t>(n) > (SIZE_MAX - 4112) / 8) throw std::bad_alloc();
  Release();
  void* raw = std::malloc(static_cast<size_t>(n) * 8 + 4112);
  if (!raw) throw std::bad_alloc();
  raw_ = raw;
  count = n;
  data = reinterpret_cast<double*>((reinterpret_cast<uintptr_t>(raw) + 4095) & ~uintptr_t{4095});
}

void ThreadScratch::Release() {
  std::free(raw_);
  raw_ = nullptr;
  data = nullptr;
  count = 0;
}
