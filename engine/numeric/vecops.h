// Loop kernels on arrays of doubles and bytes. Each has a plain form (the
// reference, and the path on processors without AVX) and a 256-bit form chosen at
// run time from CpuFeatures. Any count is handled; counts <= 0 do nothing. No
// alignment is required unless stated. Results equal the element-wise formula,
// except AvxDotD, whose lanes are summed in another order.
#pragma once

#include <cstdint>

void AvxZeroD(double* p, int64_t n);
// Streaming (cache-bypassing) stores and a fence; for large clears not read back soon.
// Elements before the first 32-byte boundary are cleared by ordinary stores.
void AvxZeroStreamD(double* p, int64_t n);
void AvxAddD(double* p, const double* q, int64_t n);                 // p += q
void AvxSubD(double* p, const double* q, int64_t n);                 // p -= q
void AvxScaleD(double* p, double x, int64_t n);                      // p *= x
void AvxAxpyD(double* p, double x, const double* q, int64_t n);      // p += x q
double AvxDotD(const double* p, const double* q, int64_t n);         // sum p q; 0 for n <= 0
// c[j] -= sum over k < r of a[k aStride] b[k bStride + j], for j < w; each sum
// starts from 0 and adds its products in the order of k.
void AvxSubColSumD(double* c, const double* a, int64_t aStride, const double* b, int64_t bStride, int32_t r,
                   int64_t w);
// The same for two rows at once: c0 with the factors a[k aStride], c1 with
// a[k aStride + 1], over the same b; r <= 16.
void AvxSubColSum2D(double* c0, double* c1, const double* a, int64_t aStride, const double* b, int64_t bStride,
                    int32_t r, int64_t w);
// c0[j] = 0 - sum and c1[j] = 0 - sum with the sums of AvxSubColSum2D (the
// rows cleared, then the sums subtracted), r <= 16. Columns go four at a time
// up to w rounded up to a multiple of four: b's rows (the last one too) and c0,
// c1 must have room for the extra columns, whose values are of no use.
void AvxNegColSum2PadD(double* c0, double* c1, const double* a, int64_t aStride, const double* b, int64_t bStride,
                       int32_t r, int64_t w);
// The same for four rows, c + t cStride with the factors a[k aStride + t],
// t < 4 (any r).
void AvxNegColSum4PadD(double* c, int64_t cStride, const double* a, int64_t aStride, const double* b, int64_t bStride,
                       int32_t r, int64_t w);
// c[j] = -(sum over k < r of a[k aStride] b[k bStride + j]) for j < w: each
// sum from 0 in the order of k, as AvxAxpyD adds the rows into zeros, then
// its sign flipped (x + c[j] then equals x - sum bit for bit).
void AvxNegatedColSumD(double* c, const double* a, int64_t aStride, const double* b, int64_t bStride, int32_t r,
                       int64_t w);
// c[j] = (or, with sub, -=) sum over k < K of a[k] b[k bStride + j], for
// j < w: each sum as four partial sums from 0 over k mod 4, in the order of
// k, added as (t0 + t1) + (t2 + t3).
void AvxMulRowD(double* c, const double* a, int32_t K, const double* b, int64_t bStride, int64_t w, bool sub);
// Compacted values added at rising columns f[0] < f[1] < ... < f[m-1]: the
// columns in groups of up to eight from a group's first filled column, each
// with the bits of its filled columns, the count of values before it and its
// own count. ScatterPlan writes at most m groups and returns their number.
struct ScatterGroup {
  int32_t col, first, count;
  uint32_t bits;
};
int64_t ScatterPlan(const int32_t* f, int64_t m, ScatterGroup* plan);
// d[f[j]] += g[j] for j < n (n <= m) by the plan of f: each element one add,
// as the plain loop; no other element of d or g is read or written.
void AvxScatterAddD(double* d, const double* g, int64_t n, const ScatterGroup* plan, int64_t groups);
// (p, q) := (c p + s q, c q - s p).
void AvxRotD(double* p, double* q, double c, double s, int64_t n);
// 1 when the n bytes at a and b are equal, else 0.
int MemEqual(const void* a, const void* b, int64_t n);

// The plain forms.
namespace vecref {
void ZeroD(double* p, int64_t n);
void AddD(double* p, const double* q, int64_t n);
void SubD(double* p, const double* q, int64_t n);
void ScaleD(double* p, double x, int64_t n);
void AxpyD(double* p, double x, const double* q, int64_t n);
double DotD(const double* p, const double* q, int64_t n);
void RotD(double* p, double* q, double c, double s, int64_t n);
void SubColSumD(double* c, const double* a, int64_t aStride, const double* b, int64_t bStride, int32_t r, int64_t w);
void NegatedColSumD(double* c, const double* a, int64_t aStride, const double* b, int64_t bStride, int32_t r,
                    int64_t w);
void MulRowD(double* c, const double* a, int32_t K, const double* b, int64_t bStride, int64_t w, bool sub);
void ScatterAddD(double* d, const double* g, int64_t n, const ScatterGroup* plan, int64_t groups);
int MemEqual(const void* a, const void* b, int64_t n);
}  // namespace vecref
