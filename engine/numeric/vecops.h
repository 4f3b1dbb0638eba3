// Contiguous double-vector kernels used by the dense linear algebra.
// Written as plain loops with independent lanes so the compiler vectorises them.
#pragma once

#include <cstdint>

// y_i += a * x_i over n doubles.
inline void AvxAxpyD(double* __restrict y, double a, const double* __restrict x, int64_t n) {
  int64_t i = 0;
  for (; i + 4 <= n; i += 4) {
    y[i] += a * x[i];
    y[i + 1] += a * x[i + 1];
    y[i + 2] += a * x[i + 2];
    y[i + 3] += a * x[i + 3];
  }
  for (; i < n; ++i) y[i] += a * x[i];
}

// Sum of x_i * y_i over n doubles; 0 for n < 1. Summed in four partial sums.
inline double AvxDotD(const double* x, const double* y, int64_t n) {
  double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
  int64_t i = 0;
  for (; i + 4 <= n; i += 4) {
    s0 += x[i] * y[i];
    s1 += x[i + 1] * y[i + 1];
    s2 += x[i + 2] * y[i + 2];
    s3 += x[i + 3] * y[i + 3];
  }
  for (; i < n; ++i) s0 += x[i] * y[i];
  return (s0 + s1) + (s2 + s3);
}

// Plane rotation: (p_i, q_i) := (c*p_i + s*q_i, c*q_i - s*p_i); nothing for n <= 0.
inline void AvxRotD(double* __restrict p, double* __restrict q, double c, double s, int64_t n) {
  int64_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const double a0 = p[i], a1 = p[i + 1], a2 = p[i + 2], a3 = p[i + 3];
    const double b0 = q[i], b1 = q[i + 1], b2 = q[i + 2], b3 = q[i + 3];
    p[i] = c * a0 + s * b0;
    p[i + 1] = c * a1 + s * b1;
    p[i + 2] = c * a2 + s * b2;
    p[i + 3] = c * a3 + s * b3;
    q[i] = c * b0 - s * a0;
    q[i + 1] = c * b1 - s * a1;
    q[i + 2] = c * b2 - s * a2;
    q[i + 3] = c * b3 - s * a3;
  }
  for (; i < n; ++i) {
    const double a = p[i];
    const double b = q[i];
    p[i] = c * a + s * b;
    q[i] = c * b - s * a;
  }
}

// x_i *= a over n doubles.
inline void AvxScaleD(double* x, double a, int64_t n) {
  int64_t i = 0;
  for (; i + 4 <= n; i += 4) {
    x[i] *= a;
    x[i + 1] *= a;
    x[i + 2] *= a;
    x[i + 3] *= a;
  }
  for (; i < n; ++i) x[i] *= a;
}
