/*
 * Dense matrix products, updates and a triangular inverse on row-major blocks whose rows lie
 * stride elements apart. The operands are views, so results go straight into the caller's storage,
 * and sizes are mostly taken from one operand and must fit the others. Some operations choose
 * between an AVX-512 form and a plain form by CpuFeatures, and the rest go through row kernels.
 * SubMulAtBLowerBlocked cuts a large update into chunks for the two smaller A-transposed-B
 * routines. ThreadScratch supplies page-aligned working memory.
 */
#include "numeric/strided.h"

#include <immintrin.h>

#include <algorithm>
#include <cstdlib>
#include <new>

#include "foundation/cpufeat.h"
#include "numeric/matrix.h"
#include "numeric/vecops.h"

// The 512-bit forms below make each element's products and sums in the plain
// forms' order, kept apart as they compute, so both give the same bits.
#if defined(__clang__)
#define ZV_AVX512_SEP __attribute__((target("avx512f")))
#else
// With AVX-512 the compiler may fuse a product and a sum into one operation that rounds once
// instead of twice, which would change the last bits.
#define ZV_AVX512_SEP __attribute__((target("avx512f"), optimize("fp-contract=off")))
#endif

// The view borrows the matrix storage, with rows packed end to end, so it must not outlive that
// storage.
StridedBlock::StridedBlock(Matrix& m) : p(m.data), rows(m.m), cols(m.n), stride(m.n) {}

namespace {

// Each row of C by the row kernel: four partial sums over k mod 4.
template <bool kSub>
void MulStridedT(const StridedBlock& C, const StridedBlock& A, const StridedBlock& B) {
  // The inner size comes from A.cols alone; B must have at least that many rows.
  const int32_t K = static_cast<int32_t>(A.cols);
  for (int64_t i = 0; i < C.rows; ++i) AvxMulRowD(C.p + i * C.stride, A.p + i * A.stride, K, B.p, B.stride, C.cols, kSub);
}

}  // namespace

void MulStrided(const StridedBlock& C, const StridedBlock& A, const StridedBlock& B) { MulStridedT<false>(C, A, B); }
void SubMulStrided(const StridedBlock& C, const StridedBlock& A, const StridedBlock& B) { MulStridedT<true>(C, A, B); }

namespace {

// Lanes of the eight columns from c that lie in [from, n).
inline __mmask8 LanesFrom(int32_t c, int32_t from, int32_t n) {
  // With c = 8, from = 10 and n = 13, lo is 2 and hi is 5, so the mask is 0x1c: lanes 2 to 4,
  // which are columns 10 to 12.
  const int32_t lo = std::max(0, from - c), hi = std::min(8, n - c);
  if (hi <= lo) return 0;
  return static_cast<__mmask8>((0xffu >> (8 - hi)) & (0xffu << lo));
}

// kRows rows of C = A U over the eight columns from c, held in registers.
template <int kRows>
ZV_AVX512_SEP void MulUpperRows(const StridedBlock& C, const StridedBlock& A, const StridedBlock& U, int64_t i,
                                int32_t c) {
  const int32_t n = static_cast<int32_t>(A.cols);
  const __mmask8 valid = LanesFrom(c, 0, n);
  // The row loops unrolled, so that the sums stay in registers.
  __m512d acc[kRows];
  const double* a = A.p + i * A.stride;
  {
    const __m512d u = _mm512_maskz_loadu_pd(valid, U.p + c);
#pragma GCC unroll 8
    // The k = 0 term starts the sums directly instead of being added to zero, as in the plain
    // form; adding to zero could turn a negative zero positive.
    for (int r = 0; r < kRows; ++r) acc[r] = _mm512_mul_pd(_mm512_set1_pd(a[r * A.stride]), u);
  }
  // Rows of U from c + 8 on lie wholly below the diagonal in these columns, so they contribute
  // nothing.
  const int32_t kEnd = std::min(n, c + 8);
  for (int32_t k = 1; k < kEnd; ++k) {
    // Once k passes c, the lanes left of column k are below the diagonal of U. They are masked out
    // of the load and the sum, so whatever is stored there has no effect.
    const __mmask8 m = k <= c ? valid : LanesFrom(c, k, n);
    const __m512d u = _mm512_maskz_loadu_pd(m, U.p + k * U.stride + c);
#pragma GCC unroll 8
    for (int r = 0; r < kRows; ++r)
      acc[r] = _mm512_mask_add_pd(acc[r], m, acc[r], _mm512_mul_pd(_mm512_set1_pd(a[r * A.stride + k]), u));
  }
#pragma GCC unroll 8
  for (int r = 0; r < kRows; ++r) _mm512_mask_storeu_pd(C.p + (i + r) * C.stride + c, valid, acc[r]);
}

ZV_AVX512_SEP void MulUpperAvx512(const StridedBlock& C, const StridedBlock& A, const StridedBlock& U) {
  const int32_t n = static_cast<int32_t>(A.cols);
  // C must not overlap A: storing one group of columns would overwrite values of A that later
  // groups still read. Nineteen rows go as two groups of eight and three single rows.
  for (int32_t c = 0; c < n; c += 8) {
    int64_t i = 0;
    for (; i + 8 <= C.rows; i += 8) MulUpperRows<8>(C, A, U, i, c);
    for (; i < C.rows; ++i) MulUpperRows<1>(C, A, U, i, c);
  }
}

void MulUpperPlain(const StridedBlock& C, const StridedBlock& A, const StridedBlock& U) {
  const int32_t m = static_cast<int32_t>(C.rows), n = static_cast<int32_t>(A.cols);
  for (int32_t i = 0; i < m; ++i) {
    double* c = C.p + i * C.stride;
    const double* a = A.p + i * A.stride;
    const double a0 = a[0];
    for (int32_t j = 0; j < n; ++j) c[j] = a0 * U.p[j];
    // Row k of U starts at its diagonal, so the update begins at column k and covers n - k
    // elements.
    for (int32_t k = 1; k < n; ++k) AvxAxpyD(c + k, a[k], U.p + k * U.stride + k, n - k);
  }
}

}  // namespace

void MulUpperStrided(const StridedBlock& C, const StridedBlock& A, const StridedBlock& U) {
  // The plain form reads a[0] in each row without testing, so an empty product has to leave here.
  if (A.cols <= 0) return;
  if (CpuFeatures & CPU_AVX512F)
    MulUpperAvx512(C, A, U);
  else
    MulUpperPlain(C, A, U);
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
  // The two products are summed before C is added. The general loop in AddMulAtBStrided adds them
  // to C one after the other, which can round differently.
  for (int32_t i = 0; i < m; ++i)
    for (int32_t j = 0; j < n; ++j) C(i, j) = C(i, j) + (a1[i] * b1[j] + a0[i] * b0[j]);
}

void AddMulAtBStrided(const StridedBlock& C, const StridedBlock& A, const StridedBlock& B) {
  // A with two rows takes the special form; other row counts, including zero, use the loop below.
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
    // Rows i and i + 1 share columns 0 to i. The second row also owns its diagonal element, which
    // the next call updates alone: for i = 4 both rows cover columns 0 to 4, then row 5 gets
    // column 5.
    AvxSubColSum2D(c0, c1, A.p + i, A.stride, B.p, B.stride, r, i + 1);
    AvxSubColSumD(c1 + i + 1, A.p + i + 1, A.stride, B.p + i + 1, B.stride, r, 1);
  }
  // Takes the odd row left by the pairs, and also rows below the square part when C has more rows
  // than columns; those are updated over all n columns.
  for (; i < C.rows; ++i)
    AvxSubColSumD(C.p + i * C.stride, A.p + i, A.stride, B.p, B.stride, r, i + 1 < n ? i + 1 : n);
}

void SubMulAtBLowerBlocked(const StridedBlock& C, const StridedBlock& A, const StridedBlock& B) {
  const int64_t n = C.rows;
  const int64_t nb = (n + kStridedChunk - 1) / kStridedChunk;
  for (int64_t c = 0; c < nb; ++c) {
    // The last chunk takes whatever remains, so n need not be a multiple of the chunk size.
    const int64_t rc = c * kStridedChunk, sc = c + 1 < nb ? kStridedChunk : n - rc;
    const StridedBlock Ac(A.p + rc, A.rows, sc, A.stride);
    for (int64_t d = 0; d <= c; ++d) {
      const int64_t rd = d * kStridedChunk, sd = d + 1 < nb ? kStridedChunk : n - rd;
      const StridedBlock Cc = C.Sub(rc, rd, sc, sd);
      // Diagonal chunks update only their lower triangle and chunks with d < c are updated whole,
      // so nothing above the diagonal of C is touched.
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
  // The sum over the rows of A is built in t and then subtracted from y once per element. The
  // fixed buffer limits the width of a pass: 300 columns go as 128, 128 and 44.
  for (int64_t c0 = 0; c0 < A.cols; c0 += kChunk) {
    const int64_t w = A.cols - c0 < kChunk ? A.cols - c0 : kChunk;
    AvxZeroD(t, w);
    for (int64_t r = 0; r < A.rows; ++r) AvxAxpyD(t, x[r * xStride], A.p + r * A.stride + c0, w);
    if (yStride == 1) {
      AvxSubD(y + c0, t, w);
    } else {
      // Reached when y is not contiguous, for example a column of a row-major matrix.
      for (int64_t j = 0; j < w; ++j) y[(c0 + j) * yStride] -= t[j];
    }
  }
}

namespace {

ZV_AVX512_SEP void InvTransLowerAvx512(const StridedBlock& X, const StridedBlock& L) {
  const int32_t n = static_cast<int32_t>(X.cols);
  for (int32_t i = n - 1; i >= 0; --i) {
    const double q = 1.0 / L(i, i);
    X(i, i) = q;
    double* xi = X.p + i * X.stride;
    const __m512d vq = _mm512_set1_pd(q);
    for (int32_t j = i + 1; j < n; j += 8) {
      // The first lane is column j itself, so the mask only trims the last group at n.
      const __mmask8 m = LanesFrom(j, j, n);
      _mm512_mask_storeu_pd(xi + j, m, _mm512_mul_pd(_mm512_maskz_loadu_pd(m, xi + j), vq));
    }
    for (int32_t k = 0; k < i; ++k) {
      const double e = L(i, k);
      double* xk = X.p + k * X.stride;
      // This is the first write to column i of row k, while the loop below updates columns that
      // earlier turns of i have already filled. X therefore needs no clearing beforehand.
      xk[i] = -e * q;
      const __m512d ve = _mm512_set1_pd(e);
      for (int32_t l = i + 1; l < n; l += 8) {
        const __mmask8 m = LanesFrom(l, l, n);
        const __m512d x = _mm512_maskz_loadu_pd(m, xk + l);
        _mm512_mask_storeu_pd(xk + l, m, _mm512_sub_pd(x, _mm512_mul_pd(ve, _mm512_maskz_loadu_pd(m, xi + l))));
      }
    }
  }
}

void InvTransLowerPlain(const StridedBlock& X, const StridedBlock& L) {
  const int32_t n = static_cast<int32_t>(X.cols);
  // Back substitution for the upper triangular X with L transposed times X equal to the identity,
  // last row first. For L with rows (2, 0) and (1, 4), i = 1 sets X(1,1) = 0.25 and X(0,1) =
  // -0.25; i = 0 then sets X(0,0) = 0.5 and scales X(0,1) to -0.125. L is read on and below its
  // diagonal, which must have no zeros, and X is written on and above its own.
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

}  // namespace

void InvTransLowerStrided(const StridedBlock& X, const StridedBlock& L) {
  if (CpuFeatures & CPU_AVX512F)
    InvTransLowerAvx512(X, L);
  else
    InvTransLowerPlain(X, L);
}

void ThreadScratch::Size(int64_t r, int64_t c) {
  rows = r;
  cols = c;
  if (r < 0 || c < 0) throw std::bad_alloc();
  int64_t n = 0;
  if (__builtin_mul_overflow(r, c, &n)) throw std::bad_alloc();
  // An equal element count keeps the buffer and its old contents: going from 3 x 4 to 2 x 6
  // changes only the shape.
  if (n == count && (raw_ || n == 0)) return;
  // Ensures that the byte count passed to malloc, including the 4112 extra bytes, cannot wrap
  // around.
  if (static_cast<uint64_t>(n) > (SIZE_MAX - 4112) / 8) throw std::bad_alloc();
  // The old block goes before the new one is requested, so contents are lost on a change of size,
  // and a failed allocation leaves no buffer.
  Release();
  void* raw = std::malloc(static_cast<size_t>(n) * 8 + 4112);
  if (!raw) throw std::bad_alloc();
  raw_ = raw;
  count = n;
  // Rounds up to the next 4096-byte boundary: 0x5010 becomes 0x6000. The shift is at most 4095
  // bytes, which the extra room covers. raw_ keeps the original pointer, since free needs that
  // one.
  data = reinterpret_cast<double*>((reinterpret_cast<uintptr_t>(raw) + 4095) & ~uintptr_t{4095});
}

void ThreadScratch::Release() {
  // free accepts null, so releasing twice is harmless. rows and cols keep their last values.
  std::free(raw_);
  raw_ = nullptr;
  data = nullptr;
  count = 0;
}
