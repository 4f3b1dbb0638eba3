/*
 * Kernels on arrays of doubles, plus a byte comparison. Each public Avx function on doubles
 * returns early on an empty length, looks at CpuFeatures, and passes its arguments to a 512-bit
 * kernel, a 256-bit kernel or the plain loop in vecref, as far as each exists. The kernels work
 * through wide blocks first and finish the remainder with narrower vectors, masks or scalars.
 * ScatterPlan prepares the groups that AvxScatterAddD later consumes. Column sums and row products
 * add their terms in the same order at each width, while the plain dot product adds in another
 * order than the vector ones.
 */
#include "numeric/vecops.h"

#include <immintrin.h>

#include <cstring>

#include "foundation/cpufeat.h"

// Lets one function use AVX instructions whatever the rest of the file is built for. Such a
// function may run only after the matching CpuFeatures test, or the processor raises an illegal
// instruction.
#define ZV_AVX __attribute__((target("avx")))
// g++ would fuse a product and a sum into a multiply-add where the target has
// one; the 512-bit kernels keep them apart, as the plain forms compute.
#if defined(__clang__)
#define ZV_AVX512 __attribute__((target("avx512f")))
#else
#define ZV_AVX512 __attribute__((target("avx512f"), optimize("fp-contract=off")))
#endif

namespace {

// Read on each call, so the choice follows the current value of CpuFeatures.
inline bool HasAvx() { return (CpuFeatures & CPU_AVX) != 0; }

// The scalar loop first steps to a 32-byte boundary, which the aligned stores below require. A p
// that is 8 bytes past a boundary takes three scalar writes.
ZV_AVX void ZeroAvx(double* p, int64_t n) {
  int64_t i = 0;
  while (i < n && (reinterpret_cast<uintptr_t>(p + i) & 31) != 0) p[i++] = 0.0;
  const __m256d z = _mm256_setzero_pd();
  for (; i + 16 <= n; i += 16) {
    _mm256_store_pd(p + i, z);
    _mm256_store_pd(p + i + 4, z);
    _mm256_store_pd(p + i + 8, z);
    _mm256_store_pd(p + i + 12, z);
  }
  for (; i + 4 <= n; i += 4) _mm256_store_pd(p + i, z);
  for (; i < n; ++i) p[i] = 0.0;
}

// Same walk as ZeroAvx, but the stores go around the cache to memory. That pays for large blocks
// which are not read soon afterwards; the streaming stores also fault on an address that is not
// 32-byte aligned.
ZV_AVX void ZeroStreamAvx(double* p, int64_t n) {
  int64_t i = 0;
  while (i < n && (reinterpret_cast<uintptr_t>(p + i) & 31) != 0) p[i++] = 0.0;
  const __m256d z = _mm256_setzero_pd();
  for (; i + 16 <= n; i += 16) {
    _mm256_stream_pd(p + i, z);
    _mm256_stream_pd(p + i + 4, z);
    _mm256_stream_pd(p + i + 8, z);
    _mm256_stream_pd(p + i + 12, z);
  }
  for (; i + 4 <= n; i += 4) _mm256_stream_pd(p + i, z);
  // Streaming stores are weakly ordered; the fence makes them visible before any store that
  // follows, such as a flag telling another thread that the block is ready.
  _mm_sfence();
  for (; i < n; ++i) p[i] = 0.0;
}

// p[i] = op(p[i], q[i]) for add and subtract.
template <bool kSub>
ZV_AVX inline __m256d AddSubOp(__m256d a, __m256d b) {
  return kSub ? _mm256_sub_pd(a, b) : _mm256_add_pd(a, b);
}

// kSub is fixed at compile time, so the loops carry no branch. p and q may be the same array,
// because each element is read before its place is written.
template <bool kSub>
ZV_AVX void AddSubAvx(double* p, const double* q, int64_t n) {
  int64_t i = 0;
#define op AddSubOp<kSub>
  for (; i + 16 <= n; i += 16) {
    __m256d a0 = _mm256_loadu_pd(p + i), a1 = _mm256_loadu_pd(p + i + 4);
    __m256d a2 = _mm256_loadu_pd(p + i + 8), a3 = _mm256_loadu_pd(p + i + 12);
    _mm256_storeu_pd(p + i, op(a0, _mm256_loadu_pd(q + i)));
    _mm256_storeu_pd(p + i + 4, op(a1, _mm256_loadu_pd(q + i + 4)));
    _mm256_storeu_pd(p + i + 8, op(a2, _mm256_loadu_pd(q + i + 8)));
    _mm256_storeu_pd(p + i + 12, op(a3, _mm256_loadu_pd(q + i + 12)));
  }
  for (; i + 4 <= n; i += 4) _mm256_storeu_pd(p + i, op(_mm256_loadu_pd(p + i), _mm256_loadu_pd(q + i)));
#undef op
  // At most three elements are left here.
  for (; i < n; ++i) p[i] = kSub ? p[i] - q[i] : p[i] + q[i];
}

// Loads and stores are unaligned throughout, so p needs no particular alignment.
ZV_AVX void ScaleAvx(double* p, double x, int64_t n) {
  const __m256d vx = _mm256_set1_pd(x);
  int64_t i = 0;
  for (; i + 16 <= n; i += 16) {
    _mm256_storeu_pd(p + i, _mm256_mul_pd(vx, _mm256_loadu_pd(p + i)));
    _mm256_storeu_pd(p + i + 4, _mm256_mul_pd(vx, _mm256_loadu_pd(p + i + 4)));
    _mm256_storeu_pd(p + i + 8, _mm256_mul_pd(vx, _mm256_loadu_pd(p + i + 8)));
    _mm256_storeu_pd(p + i + 12, _mm256_mul_pd(vx, _mm256_loadu_pd(p + i + 12)));
  }
  for (; i + 4 <= n; i += 4) _mm256_storeu_pd(p + i, _mm256_mul_pd(vx, _mm256_loadu_pd(p + i)));
  for (; i < n; ++i) p[i] = x * p[i];
}

// Product and sum are two separately rounded operations, as in the scalar tails; a fused
// multiply-add would round once and could change the last bits.
ZV_AVX inline __m256d AxpyStep(__m256d p, __m256d x, __m256d q) { return _mm256_add_pd(p, _mm256_mul_pd(x, q)); }

// p[i] += x * q[i]. Elements do not depend on each other, so the block width has no influence on
// the result.
ZV_AVX void AxpyAvx(double* p, double x, const double* q, int64_t n) {
  const __m256d vx = _mm256_set1_pd(x);
  int64_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m256d a0 = _mm256_loadu_pd(p + i), a1 = _mm256_loadu_pd(p + i + 4);
    __m256d a2 = _mm256_loadu_pd(p + i + 8), a3 = _mm256_loadu_pd(p + i + 12);
    _mm256_storeu_pd(p + i, AxpyStep(a0, vx, _mm256_loadu_pd(q + i)));
    _mm256_storeu_pd(p + i + 4, AxpyStep(a1, vx, _mm256_loadu_pd(q + i + 4)));
    _mm256_storeu_pd(p + i + 8, AxpyStep(a2, vx, _mm256_loadu_pd(q + i + 8)));
    _mm256_storeu_pd(p + i + 12, AxpyStep(a3, vx, _mm256_loadu_pd(q + i + 12)));
  }
  for (; i + 4 <= n; i += 4) _mm256_storeu_pd(p + i, AxpyStep(_mm256_loadu_pd(p + i), vx, _mm256_loadu_pd(q + i)));
  for (; i < n; ++i) p[i] += x * q[i];
}

// c[j] -= sum over k of a[k * as] * b[k * bs + j]: one column of a, taken with stride as, times
// the rows of b. The sum is built up from zero and subtracted once at the end, which rounds
// differently from subtracting term by term.
ZV_AVX void SubColSumAvx(double* c, const double* a, int64_t as, const double* b, int64_t bs, int32_t r,
                         int64_t w) {
  int64_t j = 0;
  // The k loop runs inside the column loop, so the sums stay in registers and c is loaded and
  // stored once per group of columns.
  for (; j + 8 <= w; j += 8) {
    __m256d t0 = _mm256_setzero_pd(), t1 = t0;
    for (int32_t k = 0; k < r; ++k) {
      const __m256d x = _mm256_set1_pd(a[k * as]);
      const double* q = b + k * bs + j;
      t0 = AxpyStep(t0, x, _mm256_loadu_pd(q));
      t1 = AxpyStep(t1, x, _mm256_loadu_pd(q + 4));
    }
    _mm256_storeu_pd(c + j, _mm256_sub_pd(_mm256_loadu_pd(c + j), t0));
    _mm256_storeu_pd(c + j + 4, _mm256_sub_pd(_mm256_loadu_pd(c + j + 4), t1));
  }
  for (; j + 4 <= w; j += 4) {
    __m256d t0 = _mm256_setzero_pd();
    for (int32_t k = 0; k < r; ++k) t0 = AxpyStep(t0, _mm256_set1_pd(a[k * as]), _mm256_loadu_pd(b + k * bs + j));
    _mm256_storeu_pd(c + j, _mm256_sub_pd(_mm256_loadu_pd(c + j), t0));
  }
  for (; j < w; ++j) {
    double t = 0.0;
    for (int32_t k = 0; k < r; ++k) t += a[k * as] * b[k * bs + j];
    c[j] -= t;
  }
}

// Two rows of negated sums over column groups of four, the last group
// padded; kR > 0 fixes the row count at compile time.
template <int kR>
ZV_AVX void NegColSum2PadAvx(double* c0, double* c1, const double* a, int64_t as, const double* b, int64_t bs,
                             int32_t rr, int64_t w) {
  const int32_t r = kR > 0 ? kR : rr;
  // Room for sixteen factors per row, so r must not exceed 16; the public function checks this
  // before calling.
  __m256d x0[16], x1[16];
  for (int32_t k = 0; k < r; ++k) {
    x0[k] = _mm256_set1_pd(a[k * as]);
    x1[k] = _mm256_set1_pd(a[k * as + 1]);
  }
  const __m256d zero = _mm256_setzero_pd();
  // Rounds up to a multiple of four: w = 5 gives 8. Up to three elements beyond w are then read in
  // each row of b and written in c0 and c1, so that space must exist and hold nothing of value.
  const int64_t wp = (w + 3) & ~int64_t{3};
  int64_t j = 0;
  for (; j + 8 <= wp; j += 8) {
    __m256d s0 = zero, s1 = zero, t0 = zero, t1 = zero;
    for (int32_t k = 0; k < r; ++k) {
      const double* q = b + k * bs + j;
      const __m256d q0 = _mm256_loadu_pd(q), q1 = _mm256_loadu_pd(q + 4);
      s0 = AxpyStep(s0, x0[k], q0);
      s1 = AxpyStep(s1, x0[k], q1);
      t0 = AxpyStep(t0, x1[k], q0);
      t1 = AxpyStep(t1, x1[k], q1);
    }
    // Subtracting from zero gives +0.0 for a zero sum, where flipping the sign would give -0.0.
    // The plain path, which zeroes the row and then subtracts, ends with the same +0.0.
    _mm256_storeu_pd(c0 + j, _mm256_sub_pd(zero, s0));
    _mm256_storeu_pd(c0 + j + 4, _mm256_sub_pd(zero, s1));
    _mm256_storeu_pd(c1 + j, _mm256_sub_pd(zero, t0));
    _mm256_storeu_pd(c1 + j + 4, _mm256_sub_pd(zero, t1));
  }
  // The padded width is a multiple of four, so after the groups of eight either nothing or exactly
  // four columns remain.
  if (j < wp) {
    __m256d s0 = zero, t0 = zero;
    for (int32_t k = 0; k < r; ++k) {
      const __m256d q0 = _mm256_loadu_pd(b + k * bs + j);
      s0 = AxpyStep(s0, x0[k], q0);
      t0 = AxpyStep(t0, x1[k], q0);
    }
    _mm256_storeu_pd(c0 + j, _mm256_sub_pd(zero, s0));
    _mm256_storeu_pd(c1 + j, _mm256_sub_pd(zero, t0));
  }
}

// Four rows of negated sums: eight accumulators over eight columns keep the
// adders busy where two rows wait on their sums.
template <int kR>
ZV_AVX void NegColSum4PadAvx(double* c, int64_t cs, const double* a, int64_t as, const double* b, int64_t bs,
                             int32_t rr, int64_t w) {
  // A positive kR turns the row count into a constant the compiler can unroll; kR = 0 takes it
  // from rr.
  const int32_t r = kR > 0 ? kR : rr;
  const __m256d zero = _mm256_setzero_pd();
  const int64_t wp = (w + 3) & ~int64_t{3};
  int64_t j = 0;
  for (; j + 8 <= wp; j += 8) {
    __m256d s0 = zero, s1 = zero, s2 = zero, s3 = zero, s4 = zero, s5 = zero, s6 = zero, s7 = zero;
    for (int32_t k = 0; k < r; ++k) {
      const double* q = b + k * bs + j;
      // The four factors lie side by side in row k of a, one for each output row. They are
      // broadcast here and not kept in an array, so this form has no upper limit on r.
      const double* x = a + k * as;
      const __m256d q0 = _mm256_loadu_pd(q), q1 = _mm256_loadu_pd(q + 4);
      const __m256d x0 = _mm256_broadcast_sd(x), x1 = _mm256_broadcast_sd(x + 1);
      const __m256d x2 = _mm256_broadcast_sd(x + 2), x3 = _mm256_broadcast_sd(x + 3);
      s0 = AxpyStep(s0, x0, q0);
      s1 = AxpyStep(s1, x0, q1);
      s2 = AxpyStep(s2, x1, q0);
      s3 = AxpyStep(s3, x1, q1);
      s4 = AxpyStep(s4, x2, q0);
      s5 = AxpyStep(s5, x2, q1);
      s6 = AxpyStep(s6, x3, q0);
      s7 = AxpyStep(s7, x3, q1);
    }
    // Output rows lie cs apart. A cs smaller than the padded width would let the padding of one
    // row fall on the start of the next.
    _mm256_storeu_pd(c + j, _mm256_sub_pd(zero, s0));
    _mm256_storeu_pd(c + j + 4, _mm256_sub_pd(zero, s1));
    _mm256_storeu_pd(c + cs + j, _mm256_sub_pd(zero, s2));
    _mm256_storeu_pd(c + cs + j + 4, _mm256_sub_pd(zero, s3));
    _mm256_storeu_pd(c + 2 * cs + j, _mm256_sub_pd(zero, s4));
    _mm256_storeu_pd(c + 2 * cs + j + 4, _mm256_sub_pd(zero, s5));
    _mm256_storeu_pd(c + 3 * cs + j, _mm256_sub_pd(zero, s6));
    _mm256_storeu_pd(c + 3 * cs + j + 4, _mm256_sub_pd(zero, s7));
  }
  if (j < wp) {
    __m256d s0 = zero, s1 = zero, s2 = zero, s3 = zero;
    for (int32_t k = 0; k < r; ++k) {
      const __m256d q0 = _mm256_loadu_pd(b + k * bs + j);
      const double* x = a + k * as;
      s0 = AxpyStep(s0, _mm256_broadcast_sd(x), q0);
      s1 = AxpyStep(s1, _mm256_broadcast_sd(x + 1), q0);
      s2 = AxpyStep(s2, _mm256_broadcast_sd(x + 2), q0);
      s3 = AxpyStep(s3, _mm256_broadcast_sd(x + 3), q0);
    }
    _mm256_storeu_pd(c + j, _mm256_sub_pd(zero, s0));
    _mm256_storeu_pd(c + cs + j, _mm256_sub_pd(zero, s1));
    _mm256_storeu_pd(c + 2 * cs + j, _mm256_sub_pd(zero, s2));
    _mm256_storeu_pd(c + 3 * cs + j, _mm256_sub_pd(zero, s3));
  }
}

// The same with 512-bit lanes: sixteen columns a pass, then eight, then the
// last four by masks (nothing past the padded width read or written).
template <int kR>
ZV_AVX512 void NegColSum4PadAvx512(double* c, int64_t cs, const double* a, int64_t as, const double* b, int64_t bs,
                                   int32_t rr, int64_t w) {
  const int32_t r = kR > 0 ? kR : rr;
  const __m512d zero = _mm512_setzero_pd();
  const int64_t wp = (w + 3) & ~int64_t{3};
  int64_t j = 0;
  // A width of 27 is padded to 28 and handled as 16, then 8, then 4 columns.
  for (; j + 16 <= wp; j += 16) {
    __m512d s0 = zero, s1 = zero, s2 = zero, s3 = zero, s4 = zero, s5 = zero, s6 = zero, s7 = zero;
    for (int32_t k = 0; k < r; ++k) {
      const double* q = b + k * bs + j;
      const double* x = a + k * as;
      const __m512d q0 = _mm512_loadu_pd(q), q1 = _mm512_loadu_pd(q + 8);
      const __m512d x0 = _mm512_set1_pd(x[0]), x1 = _mm512_set1_pd(x[1]);
      const __m512d x2 = _mm512_set1_pd(x[2]), x3 = _mm512_set1_pd(x[3]);
      s0 = _mm512_add_pd(s0, _mm512_mul_pd(x0, q0));
      s1 = _mm512_add_pd(s1, _mm512_mul_pd(x0, q1));
      s2 = _mm512_add_pd(s2, _mm512_mul_pd(x1, q0));
      s3 = _mm512_add_pd(s3, _mm512_mul_pd(x1, q1));
      s4 = _mm512_add_pd(s4, _mm512_mul_pd(x2, q0));
      s5 = _mm512_add_pd(s5, _mm512_mul_pd(x2, q1));
      s6 = _mm512_add_pd(s6, _mm512_mul_pd(x3, q0));
      s7 = _mm512_add_pd(s7, _mm512_mul_pd(x3, q1));
    }
    _mm512_storeu_pd(c + j, _mm512_sub_pd(zero, s0));
    _mm512_storeu_pd(c + j + 8, _mm512_sub_pd(zero, s1));
    _mm512_storeu_pd(c + cs + j, _mm512_sub_pd(zero, s2));
    _mm512_storeu_pd(c + cs + j + 8, _mm512_sub_pd(zero, s3));
    _mm512_storeu_pd(c + 2 * cs + j, _mm512_sub_pd(zero, s4));
    _mm512_storeu_pd(c + 2 * cs + j + 8, _mm512_sub_pd(zero, s5));
    _mm512_storeu_pd(c + 3 * cs + j, _mm512_sub_pd(zero, s6));
    _mm512_storeu_pd(c + 3 * cs + j + 8, _mm512_sub_pd(zero, s7));
  }
  for (; j < wp; j += 8) {
    // What remains is a multiple of four, so the mask selects either all eight lanes or the lower
    // four.
    const __mmask8 m = wp - j >= 8 ? 0xff : 0x0f;
    __m512d s0 = zero, s1 = zero, s2 = zero, s3 = zero;
    for (int32_t k = 0; k < r; ++k) {
      // Masked-out lanes are not accessed in memory and read as zero, so the load cannot fault
      // beyond the padded width.
      const __m512d q0 = _mm512_maskz_loadu_pd(m, b + k * bs + j);
      const double* x = a + k * as;
      s0 = _mm512_add_pd(s0, _mm512_mul_pd(_mm512_set1_pd(x[0]), q0));
      s1 = _mm512_add_pd(s1, _mm512_mul_pd(_mm512_set1_pd(x[1]), q0));
      s2 = _mm512_add_pd(s2, _mm512_mul_pd(_mm512_set1_pd(x[2]), q0));
      s3 = _mm512_add_pd(s3, _mm512_mul_pd(_mm512_set1_pd(x[3]), q0));
    }
    _mm512_mask_storeu_pd(c + j, m, _mm512_sub_pd(zero, s0));
    _mm512_mask_storeu_pd(c + cs + j, m, _mm512_sub_pd(zero, s1));
    _mm512_mask_storeu_pd(c + 2 * cs + j, m, _mm512_sub_pd(zero, s2));
    _mm512_mask_storeu_pd(c + 3 * cs + j, m, _mm512_sub_pd(zero, s3));
  }
}

// Two rows of SubColSumAvx at once: neighbouring columns of a share each load of b. Unlike the
// padded forms it touches nothing past w.
ZV_AVX void SubColSum2Avx(double* c0, double* c1, const double* a, int64_t as, const double* b, int64_t bs,
                          int32_t r, int64_t w) {
  // Sixteen entries each, so a larger r must go through the single-row form.
  __m256d x0[16], x1[16];
  for (int32_t k = 0; k < r; ++k) {
    x0[k] = _mm256_set1_pd(a[k * as]);
    x1[k] = _mm256_set1_pd(a[k * as + 1]);
  }
  int64_t j = 0;
  for (; j + 8 <= w; j += 8) {
    __m256d s0 = _mm256_setzero_pd(), s1 = s0, t0 = s0, t1 = s0;
    for (int32_t k = 0; k < r; ++k) {
      const double* q = b + k * bs + j;
      const __m256d q0 = _mm256_loadu_pd(q), q1 = _mm256_loadu_pd(q + 4);
      s0 = AxpyStep(s0, x0[k], q0);
      s1 = AxpyStep(s1, x0[k], q1);
      t0 = AxpyStep(t0, x1[k], q0);
      t1 = AxpyStep(t1, x1[k], q1);
    }
    _mm256_storeu_pd(c0 + j, _mm256_sub_pd(_mm256_loadu_pd(c0 + j), s0));
    _mm256_storeu_pd(c0 + j + 4, _mm256_sub_pd(_mm256_loadu_pd(c0 + j + 4), s1));
    _mm256_storeu_pd(c1 + j, _mm256_sub_pd(_mm256_loadu_pd(c1 + j), t0));
    _mm256_storeu_pd(c1 + j + 4, _mm256_sub_pd(_mm256_loadu_pd(c1 + j + 4), t1));
  }
  for (; j + 4 <= w; j += 4) {
    __m256d s0 = _mm256_setzero_pd(), t0 = s0;
    for (int32_t k = 0; k < r; ++k) {
      const __m256d q0 = _mm256_loadu_pd(b + k * bs + j);
      s0 = AxpyStep(s0, x0[k], q0);
      t0 = AxpyStep(t0, x1[k], q0);
    }
    _mm256_storeu_pd(c0 + j, _mm256_sub_pd(_mm256_loadu_pd(c0 + j), s0));
    _mm256_storeu_pd(c1 + j, _mm256_sub_pd(_mm256_loadu_pd(c1 + j), t0));
  }
  // The last one to three columns read a directly and add in the same k order as the vector part.
  for (; j < w; ++j) {
    double s = 0.0, t = 0.0;
    for (int32_t k = 0; k < r; ++k) {
      s += a[k * as] * b[k * bs + j];
      t += a[k * as + 1] * b[k * bs + j];
    }
    c0[j] -= s;
    c1[j] -= t;
  }
}

// Sixteen partial sums run side by side and are combined in a fixed order at the end. Rounding can
// therefore differ in the last bits from adding the products one after another.
ZV_AVX double DotAvx(const double* p, const double* q, int64_t n) {
  __m256d s0 = _mm256_setzero_pd(), s1 = s0, s2 = s0, s3 = s0;
  int64_t i = 0;
  for (; i + 16 <= n; i += 16) {
    s0 = _mm256_add_pd(s0, _mm256_mul_pd(_mm256_loadu_pd(p + i), _mm256_loadu_pd(q + i)));
    s1 = _mm256_add_pd(s1, _mm256_mul_pd(_mm256_loadu_pd(p + i + 4), _mm256_loadu_pd(q + i + 4)));
    s2 = _mm256_add_pd(s2, _mm256_mul_pd(_mm256_loadu_pd(p + i + 8), _mm256_loadu_pd(q + i + 8)));
    s3 = _mm256_add_pd(s3, _mm256_mul_pd(_mm256_loadu_pd(p + i + 12), _mm256_loadu_pd(q + i + 12)));
  }
  // Leftover groups of four go into s0 alone. For n = 23 there is one block of sixteen, one group
  // of four here and three scalar products.
  for (; i + 4 <= n; i += 4) s0 = _mm256_add_pd(s0, _mm256_mul_pd(_mm256_loadu_pd(p + i), _mm256_loadu_pd(q + i)));
  __m256d s = _mm256_add_pd(_mm256_add_pd(s0, s1), _mm256_add_pd(s2, s3));
  alignas(32) double lanes[4];
  _mm256_store_pd(lanes, s);
  // DotAvx512 repeats this pairing; changing it in one place only would make the two disagree in
  // rounding.
  double t = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
  for (; i < n; ++i) t += p[i] * q[i];
  return t;
}

ZV_AVX512 void NegatedColSumAvx512(double* c, const double* a, int64_t as, const double* b, int64_t bs, int32_t r,
                                   int64_t w) {
  // Flipping the sign bit is an exact negation, so a zero sum becomes -0.0, just as -t does in the
  // plain form.
  const __m512d sign = _mm512_set1_pd(-0.0);
  int64_t j = 0;
  for (; j + 16 <= w; j += 16) {
    __m512d t0 = _mm512_setzero_pd(), t1 = t0;
    for (int32_t k = 0; k < r; ++k) {
      const __m512d x = _mm512_set1_pd(a[k * as]);
      const double* q = b + k * bs + j;
      t0 = _mm512_add_pd(t0, _mm512_mul_pd(x, _mm512_loadu_pd(q)));
      t1 = _mm512_add_pd(t1, _mm512_mul_pd(x, _mm512_loadu_pd(q + 8)));
    }
    // The exclusive-or goes through the integer type because the floating-point form for 512 bits
    // belongs to AVX512DQ, while this function is compiled for AVX512F.
    _mm512_storeu_pd(c + j, _mm512_castsi512_pd(_mm512_xor_si512(_mm512_castpd_si512(t0), _mm512_castpd_si512(sign))));
    _mm512_storeu_pd(c + j + 8, _mm512_castsi512_pd(_mm512_xor_si512(_mm512_castpd_si512(t1), _mm512_castpd_si512(sign))));
  }
  for (; j < w; j += 8) {
    // One bit for each remaining column: five columns give 0x1f. The loop condition ensures at
    // least one.
    const __mmask8 m = w - j >= 8 ? 0xff : static_cast<__mmask8>((1u << (w - j)) - 1);
    __m512d t0 = _mm512_setzero_pd();
    for (int32_t k = 0; k < r; ++k)
      t0 = _mm512_add_pd(t0, _mm512_mul_pd(_mm512_set1_pd(a[k * as]), _mm512_maskz_loadu_pd(m, b + k * bs + j)));
    _mm512_mask_storeu_pd(c + j, m, _mm512_castsi512_pd(_mm512_xor_si512(_mm512_castpd_si512(t0), _mm512_castpd_si512(sign))));
  }
}

// DotAvx's sums in 512-bit lanes: its first two accumulators side by side in
// one register, the other two in another, added in the same order.
ZV_AVX512 double DotAvx512(const double* p, const double* q, int64_t n) {
  // The low half of s01 plays the part of s0 in DotAvx and the high half that of s1; s23 holds s2
  // and s3 likewise.
  __m512d s01 = _mm512_setzero_pd(), s23 = s01;
  int64_t i = 0;
  for (; i + 16 <= n; i += 16) {
    s01 = _mm512_add_pd(s01, _mm512_mul_pd(_mm512_loadu_pd(p + i), _mm512_loadu_pd(q + i)));
    s23 = _mm512_add_pd(s23, _mm512_mul_pd(_mm512_loadu_pd(p + i + 8), _mm512_loadu_pd(q + i + 8)));
  }
  // Only the low four lanes are added to, since DotAvx puts these groups into s0; the high half
  // passes through unchanged.
  for (; i + 4 <= n; i += 4)
    s01 = _mm512_mask_add_pd(s01, 0x0f, s01,
                             _mm512_mul_pd(_mm512_maskz_loadu_pd(0x0f, p + i), _mm512_maskz_loadu_pd(0x0f, q + i)));
  alignas(64) double v[16];
  _mm512_store_pd(v, s01);
  _mm512_store_pd(v + 8, s23);
  double l[4];
  // v holds s0, s1, s2 and s3 in turn, four values each, so this is lane k of (s0 + s1) + (s2 +
  // s3).
  for (int k = 0; k < 4; ++k) l[k] = (v[k] + v[4 + k]) + (v[8 + k] + v[12 + k]);
  double t = (l[0] + l[1]) + (l[2] + l[3]);
  for (; i < n; ++i) t += p[i] * q[i];
  return t;
}

// One row of a matrix product: c[j] becomes, or with sub is reduced by, the sum of a[k] * b[k * bs
// + j] over K terms. c must not overlap a, which is read again for each group of columns.
ZV_AVX void MulRowAvx(double* c, const double* a, int32_t K, const double* b, int64_t bs, int64_t w, bool sub) {
  int64_t j = 0;
  for (; j + 4 <= w; j += 4) {
    __m256d t0 = _mm256_setzero_pd(), t1 = t0, t2 = t0, t3 = t0;
    const double* q = b + j;
    int32_t k = 0;
    // Terms are dealt out to four sums in turn, which shortens the chain of dependent additions.
    // With K = 6, t0 gets terms 0, 4 and 5, and t1 to t3 one term each.
    for (; k + 4 <= K; k += 4) {
      t0 = AxpyStep(t0, _mm256_set1_pd(a[k]), _mm256_loadu_pd(q + k * bs));
      t1 = AxpyStep(t1, _mm256_set1_pd(a[k + 1]), _mm256_loadu_pd(q + (k + 1) * bs));
      t2 = AxpyStep(t2, _mm256_set1_pd(a[k + 2]), _mm256_loadu_pd(q + (k + 2) * bs));
      t3 = AxpyStep(t3, _mm256_set1_pd(a[k + 3]), _mm256_loadu_pd(q + (k + 3) * bs));
    }
    for (; k < K; ++k) t0 = AxpyStep(t0, _mm256_set1_pd(a[k]), _mm256_loadu_pd(q + k * bs));
    const __m256d t = _mm256_add_pd(_mm256_add_pd(t0, t1), _mm256_add_pd(t2, t3));
    _mm256_storeu_pd(c + j, sub ? _mm256_sub_pd(_mm256_loadu_pd(c + j), t) : t);
  }
  // The plain form deals its terms to four sums in the same way, so the last columns are grouped
  // like the others.
  if (j < w) vecref::MulRowD(c + j, a, K, b + j, bs, w - j, sub);
}

// Each group's values expanded to its filled lanes and added there, the
// other lanes neither read nor written.
ZV_AVX512 void ScatterAddAvx512(double* d, const double* g, int64_t n, const ScatterGroup* plan, int64_t groups) {
  for (int64_t i = 0; i < groups; ++i) {
    const ScatterGroup& s = plan[i];
    // n may be smaller than the length the plan was made for. Groups are in ascending order of
    // first, so the first one past n ends the work.
    const int64_t left = n - s.first;
    if (left <= 0) break;
    uint32_t bits = s.bits;
    int64_t take = s.count;
    // The last group of a shorter row: its first left values only.
    for (; take > left; --take) bits &= ~(0x80000000u >> __builtin_clz(bits));
    const __mmask8 k = static_cast<__mmask8>(bits);
    // The load takes take consecutive values of g, and the expansion spreads them in order over
    // the lanes set in k.
    const __m512d v = _mm512_maskz_expand_pd(k, _mm512_maskz_loadu_pd(static_cast<__mmask8>((1u << take) - 1), g + s.first));
    double* const p = d + s.col;
    _mm512_mask_storeu_pd(p, k, _mm512_add_pd(_mm512_maskz_loadu_pd(k, p), v));
  }
}

// t + a * q[0..7], the lanes outside m read as 0.
ZV_AVX512 inline __m512d MulAddMasked(__m512d t, double a, __mmask8 m, const double* q) {
  return _mm512_add_pd(t, _mm512_mul_pd(_mm512_set1_pd(a), _mm512_maskz_loadu_pd(m, q)));
}

// Eight columns a pass with 512-bit lanes, the last ones by a mask.
ZV_AVX512 void MulRowAvx512(double* c, const double* a, int32_t K, const double* b, int64_t bs, int64_t w, bool sub) {
  for (int64_t j = 0; j < w; j += 8) {
    const __mmask8 m = w - j >= 8 ? 0xff : static_cast<__mmask8>((1u << (w - j)) - 1);
    __m512d t0 = _mm512_setzero_pd(), t1 = t0, t2 = t0, t3 = t0;
    const double* q = b + j;
    // A lambda is a function of its own and needs the target attribute itself for the 512-bit
    // helper to be usable inside it. The terms go to t0 to t3 in the same pattern as in MulRowAvx.
    const auto step = [&](__m512d t, int32_t k) ZV_AVX512 { return MulAddMasked(t, a[k], m, q + k * bs); };
    int32_t k = 0;
    for (; k + 4 <= K; k += 4) {
      t0 = step(t0, k);
      t1 = step(t1, k + 1);
      t2 = step(t2, k + 2);
      t3 = step(t3, k + 3);
    }
    for (; k < K; ++k) t0 = step(t0, k);
    const __m512d t = _mm512_add_pd(_mm512_add_pd(t0, t1), _mm512_add_pd(t2, t3));
    // The mask keeps the store inside w, so c needs no padding.
    _mm512_mask_storeu_pd(c + j, m, sub ? _mm512_sub_pd(_mm512_maskz_loadu_pd(m, c + j), t) : t);
  }
}

// Applies a plane rotation to each pair (p[i], q[i]). With c = 0.6 and s = 0.8 the pair (1, 2)
// becomes (2.2, 0.4), and the sum of squares stays 5.
ZV_AVX void RotAvx(double* p, double* q, double c, double s, int64_t n) {
  const __m256d vc = _mm256_set1_pd(c), vs = _mm256_set1_pd(s);
  int64_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m256d a = _mm256_loadu_pd(p + i), b = _mm256_loadu_pd(q + i);
    _mm256_storeu_pd(p + i, _mm256_add_pd(_mm256_mul_pd(vc, a), _mm256_mul_pd(vs, b)));
    _mm256_storeu_pd(q + i, _mm256_sub_pd(_mm256_mul_pd(vc, b), _mm256_mul_pd(vs, a)));
  }
  for (; i < n; ++i) {
    // Both old values are saved first, since the new q needs the p from before the rotation.
    const double a = p[i], b = q[i];
    p[i] = c * a + s * b;
    q[i] = c * b - s * a;
  }
}

}  // namespace

namespace vecref {

void ZeroD(double* p, int64_t n) {
  for (int64_t i = 0; i < n; ++i) p[i] = 0.0;
}
void AddD(double* p, const double* q, int64_t n) {
  for (int64_t i = 0; i < n; ++i) p[i] += q[i];
}
void SubD(double* p, const double* q, int64_t n) {
  for (int64_t i = 0; i < n; ++i) p[i] -= q[i];
}
void ScaleD(double* p, double x, int64_t n) {
  for (int64_t i = 0; i < n; ++i) p[i] = x * p[i];
}
void AxpyD(double* p, double x, const double* q, int64_t n) {
  for (int64_t i = 0; i < n; ++i) p[i] += x * q[i];
}
// Adds strictly from left to right.
double DotD(const double* p, const double* q, int64_t n) {
  double s = 0.0;
  for (int64_t i = 0; i < n; ++i) s += p[i] * q[i];
  return s;
}
void RotD(double* p, double* q, double c, double s, int64_t n) {
  for (int64_t i = 0; i < n; ++i) {
    const double a = p[i], b = q[i];
    p[i] = c * a + s * b;
    q[i] = c * b - s * a;
  }
}
void SubColSumD(double* c, const double* a, int64_t as, const double* b, int64_t bs, int32_t r, int64_t w) {
  for (int64_t j = 0; j < w; ++j) {
    double t = 0.0;
    for (int32_t k = 0; k < r; ++k) t += a[k * as] * b[k * bs + j];
    c[j] -= t;
  }
}
// Negates the finished sum, so a zero sum comes out as -0.0; SubColSumD on a zeroed row would give
// +0.0.
void NegatedColSumD(double* c, const double* a, int64_t as, const double* b, int64_t bs, int32_t r, int64_t w) {
  for (int64_t j = 0; j < w; ++j) {
    double t = 0.0;
    for (int32_t k = 0; k < r; ++k) t += a[k * as] * b[k * bs + j];
    c[j] = -t;
  }
}
// Keeps four interleaved sums even though it is scalar, so its rounding follows the vector
// kernels; MulRowAvx also uses it for its last columns.
void MulRowD(double* c, const double* a, int32_t K, const double* b, int64_t bs, int64_t w, bool sub) {
  for (int64_t j = 0; j < w; ++j) {
    const double* q = b + j;
    double t0 = 0, t1 = 0, t2 = 0, t3 = 0;
    int32_t k = 0;
    for (; k + 4 <= K; k += 4) {
      t0 += a[k] * q[k * bs];
      t1 += a[k + 1] * q[(k + 1) * bs];
      t2 += a[k + 2] * q[(k + 2) * bs];
      t3 += a[k + 3] * q[(k + 3) * bs];
    }
    for (; k < K; ++k) t0 += a[k] * q[k * bs];
    const double t = (t0 + t1) + (t2 + t3);
    if (sub)
      c[j] -= t;
    else
      c[j] = t;
  }
}
// Walks the set bits from low to high and takes the next value of g for each, stopping after n
// values even in the middle of a group.
void ScatterAddD(double* d, const double* g, int64_t n, const ScatterGroup* plan, int64_t groups) {
  int64_t j = 0;
  for (int64_t i = 0; i < groups && j < n; ++i)
    for (int32_t b = 0; b < 8 && j < n; ++b)
      if (plan[i].bits & (1u << b)) d[plan[i].col + b] += g[j++];
}
// Compares bytes, not numbers: 0.0 and -0.0 differ, while identical NaN patterns are equal. A
// length of zero or less counts as equal without reading either pointer.
int MemEqual(const void* a, const void* b, int64_t n) {
  return n <= 0 || std::memcmp(a, b, static_cast<size_t>(n)) == 0 ? 1 : 0;
}

}  // namespace vecref

void AvxZeroD(double* p, int64_t n) {
  if (n <= 0) return;
  if (HasAvx()) ZeroAvx(p, n); else vecref::ZeroD(p, n);
}
// Without AVX this is an ordinary zero fill through the cache.
void AvxZeroStreamD(double* p, int64_t n) {
  if (n <= 0) return;
  if (HasAvx()) ZeroStreamAvx(p, n); else vecref::ZeroD(p, n);
}
void AvxAddD(double* p, const double* q, int64_t n) {
  if (n <= 0) return;
  if (HasAvx()) AddSubAvx<false>(p, q, n); else vecref::AddD(p, q, n);
}
void AvxSubD(double* p, const double* q, int64_t n) {
  if (n <= 0) return;
  if (HasAvx()) AddSubAvx<true>(p, q, n); else vecref::SubD(p, q, n);
}
void AvxScaleD(double* p, double x, int64_t n) {
  if (n <= 0) return;
  if (HasAvx()) ScaleAvx(p, x, n); else vecref::ScaleD(p, x, n);
}
void AvxAxpyD(double* p, double x, const double* q, int64_t n) {
  if (n <= 0) return;
  if (HasAvx()) AxpyAvx(p, x, q, n); else vecref::AxpyD(p, x, q, n);
}
// An empty product is 0. The 512-bit and 256-bit kernels group their sums alike; the plain loop
// does not, so its last bits may differ.
double AvxDotD(const double* p, const double* q, int64_t n) {
  if (n <= 0) return 0.0;
  if (CpuFeatures & CPU_AVX512F) return DotAvx512(p, q, n);
  return HasAvx() ? DotAvx(p, q, n) : vecref::DotD(p, q, n);
}
void AvxSubColSumD(double* c, const double* a, int64_t aStride, const double* b, int64_t bStride, int32_t r,
                   int64_t w) {
  if (w <= 0) return;
  if (HasAvx()) SubColSumAvx(c, a, aStride, b, bStride, r, w); else vecref::SubColSumD(c, a, aStride, b, bStride, r, w);
}
void AvxSubColSum2D(double* c0, double* c1, const double* a, int64_t aStride, const double* b, int64_t bStride,
                    int32_t r, int64_t w) {
  if (w <= 0) return;
  // The limit of 16 comes from the fixed factor arrays in the kernel. Beyond it the two rows are
  // done separately, the second starting one column further into a.
  if (HasAvx() && r <= 16) {
    SubColSum2Avx(c0, c1, a, aStride, b, bStride, r, w);
  } else {
    vecref::SubColSumD(c0, a, aStride, b, bStride, r, w);
    vecref::SubColSumD(c1, a + 1, aStride, b, bStride, r, w);
  }
}
// Overwrites both rows with negated sums. Callers must allow for the padding of the vector kernels
// but cannot count on its contents, because the plain path writes exactly w elements.
void AvxNegColSum2PadD(double* c0, double* c1, const double* a, int64_t aStride, const double* b, int64_t bStride,
                       int32_t r, int64_t w) {
  if (w <= 0) return;
  if (HasAvx() && r == 6) {
    NegColSum2PadAvx<6>(c0, c1, a, aStride, b, bStride, r, w);
  } else if (HasAvx() && r <= 16) {
    NegColSum2PadAvx<0>(c0, c1, a, aStride, b, bStride, r, w);
  } else {
    // c0 and c1 are cleared before a and b are read, so neither may overlap them.
    vecref::ZeroD(c0, w);
    vecref::ZeroD(c1, w);
    vecref::SubColSumD(c0, a, aStride, b, bStride, r, w);
    vecref::SubColSumD(c1, a + 1, aStride, b, bStride, r, w);
  }
}
// Four output rows from four neighbouring columns of a. There is no limit on r here, and six rows
// go to kernels with that count built in.
void AvxNegColSum4PadD(double* c, int64_t cStride, const double* a, int64_t aStride, const double* b, int64_t bStride,
                       int32_t r, int64_t w) {
  if (w <= 0) return;
  if ((CpuFeatures & CPU_AVX512F) && r == 6) {
    NegColSum4PadAvx512<6>(c, cStride, a, aStride, b, bStride, r, w);
  } else if (CpuFeatures & CPU_AVX512F) {
    NegColSum4PadAvx512<0>(c, cStride, a, aStride, b, bStride, r, w);
  } else if (HasAvx() && r == 6) {
    NegColSum4PadAvx<6>(c, cStride, a, aStride, b, bStride, r, w);
  } else if (HasAvx()) {
    NegColSum4PadAvx<0>(c, cStride, a, aStride, b, bStride, r, w);
  } else {
    for (int t = 0; t < 4; ++t) {
      vecref::ZeroD(c + t * cStride, w);
      vecref::SubColSumD(c + t * cStride, a + t, aStride, b, bStride, r, w);
    }
  }
}
void AvxNegatedColSumD(double* c, const double* a, int64_t aStride, const double* b, int64_t bStride, int32_t r,
                       int64_t w) {
  if (w <= 0) return;
  // There is no 256-bit kernel for this one; a processor with AVX alone takes the plain loop.
  if (CpuFeatures & CPU_AVX512F)
    NegatedColSumAvx512(c, a, aStride, b, bStride, r, w);
  else
    vecref::NegatedColSumD(c, a, aStride, b, bStride, r, w);
}
void AvxMulRowD(double* c, const double* a, int32_t K, const double* b, int64_t bStride, int64_t w, bool sub) {
  if (w <= 0) return;
  if (CpuFeatures & CPU_AVX512F)
    MulRowAvx512(c, a, K, b, bStride, w, sub);
  else if (HasAvx())
    MulRowAvx(c, a, K, b, bStride, w, sub);
  else
    vecref::MulRowD(c, a, K, b, bStride, w, sub);
}
// Packs ascending target columns into windows of eight. Columns 2, 3, 5, 11 give one group at
// column 2 with bits 1011 and three values, and one at column 11 with a single value. f must be
// strictly ascending: a repeated column would count twice but set one bit, and a smaller one would
// shift by a negative amount. plan needs room for m groups, the case when columns lie eight or
// more apart.
int64_t ScatterPlan(const int32_t* f, int64_t m, ScatterGroup* plan) {
  int64_t groups = 0;
  for (int64_t j = 0; j < m;) {
    ScatterGroup& s = plan[groups++];
    s.col = f[j];
    s.first = static_cast<int32_t>(j);
    s.bits = 0;
    // The window starts at the group's first column, so bit 0 is set in each group and no group is
    // empty.
    for (; j < m && f[j] < s.col + 8; ++j) s.bits |= 1u << (f[j] - s.col);
    s.count = static_cast<int32_t>(j) - s.first;
  }
  return groups;
}
// n counts values of g, not columns of d, and may be less than the number planned, which uses only
// the front of the plan.
void AvxScatterAddD(double* d, const double* g, int64_t n, const ScatterGroup* plan, int64_t groups) {
  if (n <= 0) return;
  if (CpuFeatures & CPU_AVX512F) ScatterAddAvx512(d, g, n, plan, groups); else vecref::ScatterAddD(d, g, n, plan, groups);
}
// p and q must be separate arrays, as both are written in each step.
void AvxRotD(double* p, double* q, double c, double s, int64_t n) {
  if (n <= 0) return;
  if (HasAvx()) RotAvx(p, q, c, s, n); else vecref::RotD(p, q, c, s, n);
}

// Byte steps to a 16-byte boundary of a, then 16-byte groups with one combined test
// per 4096-byte block.
int MemEqual(const void* a, const void* b, int64_t n) {
  // Nothing to compare counts as equal, and neither pointer is read.
  if (n <= 0) return 1;
  const unsigned char* x = static_cast<const unsigned char*>(a);
  const unsigned char* y = static_cast<const unsigned char*>(b);
  int64_t i = 0;
  // Brings x to the boundary that the aligned load below requires; y may have any alignment and is
  // loaded unaligned.
  while (i < n && (reinterpret_cast<uintptr_t>(x + i) & 15) != 0) {
    if (x[i] != y[i]) return 0;
    ++i;
  }
  while (i + 16 <= n) {
    // Ends a block after 4096 bytes, or at the last whole group of 16 when less is left: with 100
    // bytes to go the block takes 96, and four fall to the byte loop.
    const int64_t end = i + ((n - i) < 4096 ? ((n - i) & ~int64_t{15}) : 4096);
    __m128i acc = _mm_setzero_si128();
    for (; i < end; i += 16) {
      const __m128i va = _mm_load_si128(reinterpret_cast<const __m128i*>(x + i));
      const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + i));
      // Differing bits survive the exclusive-or and accumulate, so a mismatch anywhere in the
      // block leaves acc nonzero. The block is read to its end before the result is known.
      acc = _mm_or_si128(acc, _mm_xor_si128(va, vb));
    }
    // All sixteen mask bits are set just when each byte of acc is zero.
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(acc, _mm_setzero_si128())) != 0xFFFF) return 0;
  }
  for (; i < n; ++i)
    if (x[i] != y[i]) return 0;
  return 1;
}
