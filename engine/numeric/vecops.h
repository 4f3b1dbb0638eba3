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
int MemEqual(const void* a, const void* b, int64_t n);
}  // namespace vecref
