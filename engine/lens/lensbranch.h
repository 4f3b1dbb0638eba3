// The branch of a lens map that holds the centre, and the Newton inversions
// that keep to it.
//
// A lens map G is trustworthy at z only when the segment from the centre to z
// stays where G is locally one-to-one with its factors positive: along
// s -> G(s z), 0 <= s <= 1, the Jacobian's determinant (and the model's
// polynomial factors) are polynomials in s, positive at s = 0. Their first
// zero on [0, 1] is found on the Bernstein form, by subdivision, so a point
// past a fold (sideways, or on a second rising branch) is never taken as
// valid.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "lens/lensdual.h"

// A polynomial in the path parameter s, c[i] the coefficient of s^i.
struct RayPoly {
  static constexpr int32_t kMax = 17;
  int32_t n = 1;  // coefficients in use
  double c[kMax] = {};

  RayPoly() = default;
  RayPoly(double x) { c[0] = x; }  // NOLINT: constants mix freely
  static RayPoly Lin(double a, double b) {  // a + b s
    RayPoly r(a);
    r.c[1] = b;
    r.n = 2;
    return r;
  }
  double At(double s) const {
    double v = 0.0;
    for (int32_t i = n - 1; i >= 0; --i) v = v * s + c[i];
    return v;
  }
};

inline RayPoly operator+(const RayPoly& a, const RayPoly& b) {
  RayPoly r;
  r.n = std::max(a.n, b.n);
  for (int32_t i = 0; i < r.n; ++i) r.c[i] = a.c[i] + b.c[i];
  return r;
}
inline RayPoly operator-(const RayPoly& a) {
  RayPoly r = a;
  for (int32_t i = 0; i < r.n; ++i) r.c[i] = -r.c[i];
  return r;
}
inline RayPoly operator-(const RayPoly& a, const RayPoly& b) { return a + (-b); }
inline RayPoly operator*(const RayPoly& a, const RayPoly& b) {
  RayPoly r;
  r.n = std::min(a.n + b.n - 1, RayPoly::kMax);
  for (int32_t i = 0; i < a.n; ++i)
    for (int32_t j = 0; j < b.n && i + j < RayPoly::kMax; ++j) r.c[i + j] += a.c[i] * b.c[j];
  return r;
}
inline RayPoly operator+(const RayPoly& a, double b) { return a + RayPoly(b); }
inline RayPoly operator+(double b, const RayPoly& a) { return a + RayPoly(b); }
inline RayPoly operator-(const RayPoly& a, double b) { return a + RayPoly(-b); }
inline RayPoly operator-(double b, const RayPoly& a) { return RayPoly(b) - a; }
inline RayPoly operator*(const RayPoly& a, double b) {
  RayPoly r = a;
  for (int32_t i = 0; i < r.n; ++i) r.c[i] *= b;
  return r;
}
inline RayPoly operator*(double b, const RayPoly& a) { return a * b; }

// The first s in [0, 1] where p(s) <= 0, or 2 when p stays positive there
// (to about 1e-13 in s; an undecided interval counts as a zero). With `any`
// the search stops at the first zero it meets, which need not be the first.
double FirstNonPositive(const RayPoly& p, bool any = false);
inline bool PositiveOnPath(const RayPoly& p) { return FirstNonPositive(p, true) > 1.0; }

// The polynomial of degree 8 through values at the nodes PathNode(0 .. 8)
// (Chebyshev points of [0, 1]).
constexpr int32_t kPathNodes = 9;
double PathNode(int32_t i);
RayPoly PathFromSamples(const double v[kPathNodes]);
// Whether the polynomial of degree 8 in each of s and t through the values
// v[i][j] at (PathNode(i), PathNode(j)) is positive on all of [0, 1]^2: every
// coefficient of its Bernstein form above 1e-9 of the largest (a sufficient
// test, never true for a polynomial that reaches zero there).
bool PositiveOnSquare(const double v[kPathNodes][kPathNodes]);

namespace lensnewton {

// A map of the plane with its Jacobian, by dual numbers unless specialised.
template <class Map>
void EvalJ(const Map& H, double x, double y, double& hx, double& hy, double J[4]) {
  using D = Dual<2>;
  D ox, oy;
  H(D::Var(x, 0), D::Var(y, 1), ox, oy);
  hx = ox.v;
  hy = oy.v;
  J[0] = ox.d[0];
  J[1] = ox.d[1];
  J[2] = oy.d[0];
  J[3] = oy.d[1];
}

// Solves H(z) = t from z = t / 2 by the bounded iteration; answers whether it
// converged. A Jacobian whose entries are all below 1e-8 ends it as converged.
template <class Map>
int32_t Newton(const Map& H, double tx, double ty, double& zx, double& zy) {
  zx = 0.5 * tx;
  zy = 0.5 * ty;
  double prev = 1e10;
  for (int32_t steps = 0;;) {
    double hx, hy, J[4];
    EvalJ(H, zx, zy, hx, hy, J);
    const double ex = tx - hx, ey = ty - hy, q = ex * ex + ey * ey;
    if (!(q <= prev)) return 0;
    const double big = std::max(std::max(std::fabs(J[0]), std::fabs(J[1])), std::max(std::fabs(J[2]), std::fabs(J[3])));
    if (big < 1e-8) return 1;
    const double det = J[0] * J[3] - J[1] * J[2];
    if (det == 0.0 || !std::isfinite(det)) return 0;
    double dx = (J[3] * ex - J[1] * ey) / det, dy = (J[0] * ey - J[2] * ex) / det;
    const double m = std::max(std::fabs(dx), std::fabs(dy));
    if (m > 0.1) {
      dx *= 0.1 / m;
      dy *= 0.1 / m;
    }
    zx += dx;
    zy += dy;
    if (std::fabs(dx) < 1e-8 && std::fabs(dy) < 1e-8) return 1;
    if (++steps >= 25) return 0;
    prev = q;
  }
}

template <class Map>
double Residual2(const Map& H, double tx, double ty, double zx, double zy) {
  double hx, hy, J[4];
  EvalJ(H, zx, zy, hx, hy, J);
  return (tx - hx) * (tx - hx) + (ty - hy) * (ty - hy);
}

// The largest squared residual a valid inverse may leave (reduced units,
// about 1e-8 pixel on a 2K image).
constexpr double kSolved2 = 1e-22;

// Damped iteration that never leaves the centre's branch: the start is pulled
// towards the centre until it lies on the branch, and every step is halved
// until it stays on the branch and lowers the residual. Answers whether it
// reached a solution; z is on the branch in any case.
template <class Map, class OnBranch>
int32_t BranchNewton(const Map& H, const OnBranch& onBranch, double tx, double ty, double& zx, double& zy) {
  zx = 0.5 * tx;
  zy = 0.5 * ty;
  for (int32_t i = 0; i < 60 && !onBranch(zx, zy); ++i) {
    zx *= 0.5;
    zy *= 0.5;
  }
  if (!onBranch(zx, zy)) zx = zy = 0.0;
  double hx, hy, J[4];
  EvalJ(H, zx, zy, hx, hy, J);
  double q = (tx - hx) * (tx - hx) + (ty - hy) * (ty - hy);
  int32_t pressed = 0;
  for (int32_t steps = 0; steps < 60; ++steps) {
    if (q <= 1e-30) return 1;
    const double ex = tx - hx, ey = ty - hy;
    const double det = J[0] * J[3] - J[1] * J[2];
    if (!(det > 0.0) || !std::isfinite(det)) break;
    double dx = (J[3] * ex - J[1] * ey) / det, dy = (J[0] * ey - J[2] * ex) / det;
    const double m = std::max(std::fabs(dx), std::fabs(dy));
    if (m > 0.1) {
      dx *= 0.1 / m;
      dy *= 0.1 / m;
    }
    bool moved = false, held = false;
    for (int32_t h = 0; h < 40; ++h, dx *= 0.5, dy *= 0.5) {
      const double nx = zx + dx, ny = zy + dy;
      double nhx, nhy, nJ[4];
      EvalJ(H, nx, ny, nhx, nhy, nJ);
      const double nq = (tx - nhx) * (tx - nhx) + (ty - nhy) * (ty - nhy);
      if (!(nq < q)) continue;
      if (!onBranch(nx, ny)) {
        held = true;
        continue;
      }
      zx = nx;
      zy = ny;
      hx = nhx;
      hy = nhy;
      std::copy(nJ, nJ + 4, J);
      q = nq;
      moved = true;
      break;
    }
    if (!moved || (std::fabs(dx) < 1e-15 && std::fabs(dy) < 1e-15)) break;
    // Held back by the branch's end step after step: the target lies beyond it.
    pressed = held ? pressed + 1 : 0;
    if (pressed >= 3) break;
  }
  return q <= kSolved2;
}

// The inverse of H on the centre's branch: the bounded iteration, and where it
// fails, ends off the branch or leaves a residual, the damped one.
template <class Map, class OnBranch>
int32_t InvertOnBranch(const Map& H, const OnBranch& onBranch, double tx, double ty, double& zx, double& zy) {
  if (Newton(H, tx, ty, zx, zy) && std::isfinite(zx) && std::isfinite(zy) &&
      Residual2(H, tx, ty, zx, zy) <= kSolved2 && onBranch(zx, zy))
    return 1;
  return BranchNewton(H, onBranch, tx, ty, zx, zy);
}

}  // namespace lensnewton
