// Forward-mode dual numbers: a value with its derivatives by N variables,
// for the exact Jacobians of the lens kernels.
#pragma once

#include <cmath>

// Each operation carries a value together with its N partial derivatives, so a formula run on
// inputs seeded by Var leaves its exact gradient in d, with no step size to choose.
template <int N>
struct Dual {
  double v = 0.0;
  double d[N] = {};

  Dual() = default;
  Dual(double x) : v(x) {}  // NOLINT: constants mix freely
  // Seeds variable i, which must lie in 0 .. N - 1: its derivative by itself is 1 and by the
  // others 0. A plain number keeps all derivatives at 0.
  static Dual Var(double x, int i) {
    Dual r(x);
    r.d[i] = 1.0;
    return r;
  }
  // Value x with derivatives a * (this one's) — the chain rule.
  Dual Chain(double x, double a) const {
    Dual r(x);
    for (int i = 0; i < N; ++i) r.d[i] = a * d[i];
    return r;
  }
};

template <int N>
inline Dual<N> operator+(const Dual<N>& a, const Dual<N>& b) {
  Dual<N> r(a.v + b.v);
  for (int i = 0; i < N; ++i) r.d[i] = a.d[i] + b.d[i];
  return r;
}
template <int N>
inline Dual<N> operator-(const Dual<N>& a, const Dual<N>& b) {
  Dual<N> r(a.v - b.v);
  for (int i = 0; i < N; ++i) r.d[i] = a.d[i] - b.d[i];
  return r;
}
template <int N>
inline Dual<N> operator-(const Dual<N>& a) {
  return a.Chain(-a.v, -1.0);
}
template <int N>
inline Dual<N> operator*(const Dual<N>& a, const Dual<N>& b) {
  Dual<N> r(a.v * b.v);
  for (int i = 0; i < N; ++i) r.d[i] = a.d[i] * b.v + a.v * b.d[i];
  return r;
}
template <int N>
inline Dual<N> operator/(const Dual<N>& a, const Dual<N>& b) {
  const double q = a.v / b.v;
  Dual<N> r(q);
  // (a / b)' = (a' - q b') / b reuses the quotient. With a = 6, a' = 1, b = 2, b' = 1, q is 3 and
  // the derivative (1 - 3) / 2 = -1.
  for (int i = 0; i < N; ++i) r.d[i] = (a.d[i] - q * b.d[i]) / b.v;
  return r;
}
// The overloads with a plain double are needed because template deduction does not apply the
// converting constructor. Here a constant shifts only the value.
template <int N> inline Dual<N> operator+(const Dual<N>& a, double b) { Dual<N> r = a; r.v += b; return r; }
template <int N> inline Dual<N> operator+(double b, const Dual<N>& a) { return a + b; }
template <int N> inline Dual<N> operator-(const Dual<N>& a, double b) { Dual<N> r = a; r.v -= b; return r; }
template <int N> inline Dual<N> operator-(double b, const Dual<N>& a) { return a.Chain(b - a.v, -1.0); }
template <int N> inline Dual<N> operator*(const Dual<N>& a, double b) { return a.Chain(a.v * b, b); }
template <int N> inline Dual<N> operator*(double b, const Dual<N>& a) { return a.Chain(a.v * b, b); }
template <int N> inline Dual<N> operator/(const Dual<N>& a, double b) { return a.Chain(a.v / b, 1.0 / b); }
template <int N> inline Dual<N> operator/(double b, const Dual<N>& a) {
  const double q = b / a.v;
  return a.Chain(q, -q / a.v);
}

// The factor 0.5 / s is infinite at zero, so derivatives are finite only for a positive argument.
template <int N> inline Dual<N> sqrt(const Dual<N>& a) {
  const double s = std::sqrt(a.v);
  return a.Chain(s, 0.5 / s);
}
template <int N> inline Dual<N> atan(const Dual<N>& a) { return a.Chain(std::atan(a.v), 1.0 / (1.0 + a.v * a.v)); }
template <int N> inline Dual<N> tan(const Dual<N>& a) {
  const double t = std::tan(a.v);
  return a.Chain(t, 1.0 + t * t);
}
template <int N> inline Dual<N> sin(const Dual<N>& a) { return a.Chain(std::sin(a.v), std::cos(a.v)); }
template <int N> inline Dual<N> cos(const Dual<N>& a) { return a.Chain(std::cos(a.v), -std::sin(a.v)); }
// Derivatives are finite only strictly inside (-1, 1).
template <int N> inline Dual<N> asin(const Dual<N>& a) {
  return a.Chain(std::asin(a.v), 1.0 / std::sqrt(1.0 - a.v * a.v));
}

// The pair lets one template read the plain value whether it runs on doubles or on duals.
inline double Val(double x) { return x; }
template <int N> inline double Val(const Dual<N>& x) { return x.v; }
