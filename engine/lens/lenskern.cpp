// Distortion kernels of the advanced lens models. Each model has one closed
// form; the other direction is a bounded Newton iteration. The closed forms are
// templates over the number type so that dual numbers give their exact
// Jacobians.
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <type_traits>

#include "lens/lensbranch.h"
#include "lens/lensdual.h"
#include "lens/lenskern.h"

namespace {

using std::asin;
using std::atan;
using std::cos;
using std::sin;
using std::sqrt;
using std::tan;

constexpr double kGrow = 1.0001;  // the fold test moves the point this much further out
constexpr double kHalfPi = 1.5707963267948966;

bool Finite(const Point& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// The per-point closed forms inline their whole chain of small templates.
#define ZV_LENS_FLAT __attribute__((flatten))

template <class T>
constexpr bool kIsDual = !std::is_same_v<T, double>;

// ---- Newton inversion of a closed-form map of the plane ----

using lensnewton::EvalJ;
using lensnewton::InvertOnBranch;

// z(θ) with H(z, θ) = t(θ): dz = J^-1 (dt - dH), dH the derivatives of H at
// the fixed solution. False when J is singular.
template <int N>
bool Implicit(const double J[4], const Dual<N>& tx, const Dual<N>& ty, const Dual<N>& hx, const Dual<N>& hy,
              double zx, double zy, Dual<N>& Zx, Dual<N>& Zy) {
  const double det = J[0] * J[3] - J[1] * J[2];
  if (det == 0.0 || !std::isfinite(det)) return false;
  Zx = Dual<N>(zx);
  Zy = Dual<N>(zy);
  for (int i = 0; i < N; ++i) {
    const double ax = tx.d[i] - hx.d[i], ay = ty.d[i] - hy.d[i];
    Zx.d[i] = (J[3] * ax - J[1] * ay) / det;
    Zy.d[i] = (J[0] * ay - J[2] * ax) / det;
  }
  return true;
}

template <int N>
const Point* Fill(const Dual<N>& ou, const Dual<N>& ov, Point& out, Matrix& dPt, Matrix& dParm) {
  out = Point(ou.v, ov.v);
  dPt.Resize(2, 2);
  dParm.Resize(2, N - 2);
  for (int j = 0; j < 2; ++j) {
    dPt(0, j) = ou.d[j];
    dPt(1, j) = ov.d[j];
  }
  for (int j = 0; j < N - 2; ++j) {
    dParm(0, j) = ou.d[j + 2];
    dParm(1, j) = ov.d[j + 2];
  }
  return &out;
}

// Zero matrices apart from the centre columns (singular map).
const Point* FillSingular(const SolverLensEng& e, const Point& out, Matrix& dPt, Matrix& dParm) {
  const int32_t n = ObjLensParmCount(e.parms.model), c = LensModelCenterIndex(e.parms.model);
  dPt.Resize(2, 2);
  dPt.Zero();
  dParm.Resize(2, n);
  dParm.Zero();
  dParm(0, c) = 1.0;
  dParm(1, c + 1) = 1.0;
  return &out;
}

template <int N>
void SeedParms(const SolverLensEng& e, Dual<N>* p) {
  for (int i = 0; i < N - 2; ++i) p[i] = Dual<N>::Var(e.parms.adv[i], i + 2);
}

bool Grows(double x0, double y0, double x1, double y1) { return (x1 - x0) * x0 + (y1 - y0) * y0 >= 0.0; }

// The closed form's own validity at an iteration's answer: both directions
// agree on which points are trustworthy.
bool ValidAt(LensDistortFn closed, const SolverLensEng& e, const Point& at, double F) {
  Point back;
  int32_t ok = 0;
  closed(e, back, at, F, &ok);
  return ok != 0;
}

// ---- Radial 4th order (models 2 and 6) ----

// Two points in the lanes of one register: the same products and sums, in the
// same order, as two doubles one after the other, so the same bits.
struct Pair {
  __m128d v;
  Pair(double lo, double hi) : v(_mm_set_pd(hi, lo)) {}
  explicit Pair(__m128d x) : v(x) {}
  double Lo() const { return _mm_cvtsd_f64(v); }
  double Hi() const { return _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)); }
};
inline Pair operator*(const Pair& a, const Pair& b) { return Pair(_mm_mul_pd(a.v, b.v)); }
inline Pair operator+(const Pair& a, const Pair& b) { return Pair(_mm_add_pd(a.v, b.v)); }
inline Pair operator*(double a, const Pair& b) { return Pair(_mm_mul_pd(_mm_set1_pd(a), b.v)); }
inline Pair operator+(double a, const Pair& b) { return Pair(_mm_add_pd(_mm_set1_pd(a), b.v)); }

// Parameters C2, U2, V2, C4, U4, V4; C their type (the point's own, or double
// beside a pair of points).
template <class C, class T>
void G2Map2(const C* c, const T& x, const T& y, T& gx, T& gy, T& l) {
  const T r2 = x * x + y * y;
  l = 1.0 + c[0] * r2 + c[3] * r2 * r2;
  const T U = c[1] + c[4] * r2, V = c[2] + c[5] * r2;
  gx = x * l + U * (r2 + 2.0 * x * x) + 2.0 * V * x * y;
  gy = y * l + 2.0 * U * x * y + V * (r2 + 2.0 * y * y);
}

template <class T>
void G2(const T* c, const T& x, const T& y, T& gx, T& gy, double* L = nullptr) {
  T l;
  G2Map2(c, x, y, gx, gy, l);
  if (L) *L = Val(l);
}

struct G2Map {
  const double* c;
  template <class T>
  void operator()(const T& x, const T& y, T& ox, T& oy) const {
    T k[6];
    for (int i = 0; i < 6; ++i) k[i] = T(c[i]);
    G2(k, x, y, ox, oy);
  }
};

// The Jacobian of G2 and its factor L, written out (the Newton inversions'
// inner loop and the branch test).
void G2Jac(const double* c, double x, double y, double J[4], double& L) {
  const double r2 = x * x + y * y, xy = x * y;
  L = 1.0 + c[0] * r2 + c[3] * r2 * r2;
  const double Lr = c[0] + 2.0 * c[3] * r2;
  const double U = c[1] + c[4] * r2, V = c[2] + c[5] * r2;
  const double ax = r2 + 2.0 * x * x, ay = r2 + 2.0 * y * y;
  J[0] = L + 2.0 * x * x * Lr + 2.0 * x * c[4] * ax + 6.0 * U * x + 4.0 * x * c[5] * xy + 2.0 * V * y;
  J[1] = 2.0 * x * y * Lr + 2.0 * y * c[4] * ax + 2.0 * U * y + 4.0 * y * c[5] * xy + 2.0 * V * x;
  J[2] = 2.0 * x * y * Lr + 4.0 * x * c[4] * xy + 2.0 * U * y + 2.0 * x * c[5] * ay + 2.0 * V * x;
  J[3] = L + 2.0 * y * y * Lr + 4.0 * y * c[4] * xy + 2.0 * U * x + 2.0 * y * c[5] * ay + 6.0 * V * y;
}

// Whether the segment from the centre to (x, y) keeps L and the Jacobian's
// determinant positive: (x, y) lies on the centre's branch of G2.
bool G2OnBranch(const double* c, double x, double y, double safe2) {
  if (x * x + y * y < safe2) return true;
  if (c[1] == 0.0 && c[2] == 0.0 && c[4] == 0.0 && c[5] == 0.0) {
    // Radial: in t = s^2 the factor L and the radial slope (r L)'.
    const double r2 = x * x + y * y;
    RayPoly L, D;
    L.n = D.n = 3;
    L.c[0] = D.c[0] = 1.0;
    L.c[1] = c[0] * r2;
    L.c[2] = c[3] * r2 * r2;
    D.c[1] = 3.0 * c[0] * r2;
    D.c[2] = 5.0 * c[3] * r2 * r2;
    return PositiveOnPath(L) && PositiveOnPath(D);
  }
  // L in t = s^2; the determinant, of degree 8 in s, from its values at the path nodes.
  const double r2 = x * x + y * y;
  RayPoly L;
  L.n = 3;
  L.c[0] = 1.0;
  L.c[1] = c[0] * r2;
  L.c[2] = c[3] * r2 * r2;
  if (!PositiveOnPath(L)) return false;
  double v[kPathNodes];
  for (int32_t i = 0; i < kPathNodes; ++i) {
    const double s = PathNode(i);
    double J[4], l;
    G2Jac(c, s * x, s * y, J, l);
    v[i] = J[0] * J[3] - J[1] * J[2];
  }
  return PositiveOnPath(PathFromSamples(v));
}

struct G2Branch {
  const double* c;
  double safe2;
  bool operator()(double x, double y) const { return G2OnBranch(c, x, y, safe2); }
};

}  // namespace

namespace lensnewton {
template <>
void EvalJ<G2Map>(const G2Map& H, double x, double y, double& hx, double& hy, double J[4]) {
  const double* c = H.c;
  double L;
  G2Jac(c, x, y, J, L);
  const double r2 = x * x + y * y, xy = x * y;
  const double U = c[1] + c[4] * r2, V = c[2] + c[5] * r2;
  hx = x * L + U * (r2 + 2.0 * x * x) + 2.0 * V * xy;
  hy = y * L + 2.0 * U * xy + V * (r2 + 2.0 * y * y);
}
}  // namespace lensnewton

namespace {

// Closed form of G2 with the fold test on the reduced coordinates: positive
// factor, growing outwards and on the centre's branch.
// Without `check` only the map is evaluated.
int32_t G2Valid(const double* c, double x, double y, double& gx, double& gy, bool check, double safe2) {
  if (!check) {
    G2(c, x, y, gx, gy);
    return 0;
  }
  // The point and the point moved out in one pass.
  Pair GX(0, 0), GY(0, 0), L(0, 0);
  G2Map2(c, Pair(x, x * kGrow), Pair(y, y * kGrow), GX, GY, L);
  gx = GX.Lo(), gy = GY.Lo();
  return L.Lo() > 0.0 && Grows(gx, gy, GX.Hi(), GY.Hi()) && G2OnBranch(c, x, y, safe2);
}

}  // namespace

ZV_LENS_FLAT Point Radial4Distort(const SolverLensEng& e, Point& out, const Point& in, double, int32_t* valid) {
  const double* a = e.parms.adv;
  double gx, gy;
  int32_t ok = G2Valid(a, e.xScale * in.x, e.yScale * in.y, gx, gy, valid != nullptr, e.branchSafe2);
  out = Point(e.invXScale * gx + a[6], e.invYScale * gy + a[7]);
  if (valid) *valid = ok && Finite(out);
  return out;
}

Point Radial4Undistort(const SolverLensEng& e, Point& out, const Point& in, double F, int32_t* valid) {
  const double* a = e.parms.adv;
  double zx, zy;
  const int32_t ok = InvertOnBranch(G2Map{a}, G2Branch{a, e.branchSafe2}, e.xScale * (in.x - a[6]), e.yScale * (in.y - a[7]), zx, zy);
  out = Point(e.invXScale * zx, e.invYScale * zy);
  if (valid) *valid = ok && Finite(out) && ValidAt(Radial4Distort, e, out, F);
  return out;
}

namespace {

// Models 2 and 6's closed form over a batch: the map, its factor and the
// growth test in one loop; only points outside the safe radius (and wanting a
// flag) take the path test.
template <bool kDistort>
void G2Many(const SolverLensEng& e, const Point* in, Point* out, int32_t* valid, size_t n) {
  const double* a = e.parms.adv;
  const double sx = e.xScale, sy = e.yScale, ix = e.invXScale, iy = e.invYScale, safe2 = e.branchSafe2;
  for (size_t i = 0; i < n; ++i) {
    const double x = kDistort ? sx * in[i].x : sx * (in[i].x - a[6]);
    const double y = kDistort ? sy * in[i].y : sy * (in[i].y - a[7]);
    double gx, gy;
    if (!valid) {
      G2(a, x, y, gx, gy);
      out[i] = kDistort ? Point(ix * gx + a[6], iy * gy + a[7]) : Point(ix * gx, iy * gy);
      continue;
    }
    Pair GX(0, 0), GY(0, 0), L(0, 0);
    G2Map2(a, Pair(x, x * kGrow), Pair(y, y * kGrow), GX, GY, L);
    gx = GX.Lo(), gy = GY.Lo();
    out[i] = kDistort ? Point(ix * gx + a[6], iy * gy + a[7]) : Point(ix * gx, iy * gy);
    valid[i] = L.Lo() > 0.0 && Grows(gx, gy, GX.Hi(), GY.Hi()) && Finite(out[i]) && G2OnBranch(a, x, y, safe2);
  }
}

}  // namespace

void Radial4DistortMany(const SolverLensEng& e, const Point* in, Point* out, int32_t* valid, size_t n, double) {
  G2Many<true>(e, in, out, valid, n);
}

void StdRadial4UndistortMany(const SolverLensEng& e, const Point* in, Point* out, int32_t* valid, size_t n, double) {
  G2Many<false>(e, in, out, valid, n);
}

ZV_LENS_FLAT Point StdRadial4Undistort(const SolverLensEng& e, Point& out, const Point& in, double, int32_t* valid) {
  const double* a = e.parms.adv;
  double gx, gy;
  const int32_t ok = G2Valid(a, e.xScale * (in.x - a[6]), e.yScale * (in.y - a[7]), gx, gy, valid != nullptr, e.branchSafe2);
  out = Point(e.invXScale * gx, e.invYScale * gy);
  if (valid) *valid = ok && Finite(out);
  return out;
}

namespace {

// Model 6's inverse on the centre's branch: z in reduced units, out the image
// point; answers its validity.
int32_t StdRadial4Solve(const SolverLensEng& e, const Point& in, double F, double& zx, double& zy, Point& out) {
  const double* a = e.parms.adv;
  const int32_t ok = InvertOnBranch(G2Map{a}, G2Branch{a, e.branchSafe2}, e.xScale * in.x, e.yScale * in.y, zx, zy);
  out = Point(e.invXScale * zx + a[6], e.invYScale * zy + a[7]);
  return ok && Finite(out) && ValidAt(StdRadial4Undistort, e, out, F);
}

}  // namespace

Point StdRadial4Distort(const SolverLensEng& e, Point& out, const Point& in, double F, int32_t* valid) {
  double zx, zy;
  const int32_t ok = StdRadial4Solve(e, in, F, zx, zy, out);
  if (valid) *valid = ok;
  return out;
}

const Point* Radial4Deriv(const SolverLensEng& e, const Point& in, Point& out, double, Matrix& dPt, Matrix& dParm) {
  using D = Dual<10>;
  D p[8];
  SeedParms(e, p);
  D gx, gy;
  G2(p, D::Var(in.x, 0) * e.xScale, D::Var(in.y, 1) * e.yScale, gx, gy);
  return Fill(gx * e.invXScale + p[6], gy * e.invYScale + p[7], out, dPt, dParm);
}

const Point* StdRadial4Deriv(const SolverLensEng& e, const Point& in, Point& out, double F, Matrix& dPt,
                             Matrix& dParm) {
  using D = Dual<10>;
  const double* a = e.parms.adv;
  double zx, zy, J[4], hx0, hy0;
  if (!StdRadial4Solve(e, in, F, zx, zy, out)) return nullptr;
  EvalJ(G2Map{a}, zx, zy, hx0, hy0, J);
  D p[8];
  SeedParms(e, p);
  const D tx = D::Var(in.x, 0) * e.xScale, ty = D::Var(in.y, 1) * e.yScale;
  D hx, hy, Zx, Zy;
  G2(p, D(zx), D(zy), hx, hy);
  if (!Implicit(J, tx, ty, hx, hy, zx, zy, Zx, Zy)) return FillSingular(e, out, dPt, dParm);
  return Fill(Zx * e.invXScale + p[6], Zy * e.invYScale + p[7], out, dPt, dParm);
}

// ---- Radial + squash (model 4): Quadratic, Cubic, Quartic, Eccentricity, VScale, centre ----

namespace {

template <class T>
T SquashM(const T* c, const T& x, const T& y) {
  const T s2 = x * x + c[3] * y * y;
  T m = 1.0 + c[0] * s2 + c[2] * s2 * s2;
  // With no cubic term no square root is taken (its derivative is still there).
  if (Val(s2) > 0.0 && (kIsDual<T> || Val(c[1]) != 0.0)) m = m + c[1] * s2 * sqrt(s2);
  return m;
}

struct SquashMap {
  const double* c;
  template <class T>
  void operator()(const T& x, const T& y, T& ox, T& oy) const {
    T k[4];
    for (int i = 0; i < 4; ++i) k[i] = T(c[i]);
    const T m = SquashM(k, x, y);
    ox = m * x;
    oy = m * y;
  }
};

// Along s -> s (x, y) the map is radial with radius s M(s): on the centre's
// branch while M and the radial derivative (s M)' stay positive (the
// Jacobian's determinant is their product).
bool SquashOnBranch(const double* c, double x, double y, double safe2) {
  const double k = x * x + c[3] * y * y;
  if (k >= 0.0 && k < safe2) return true;
  RayPoly M, D;
  M.n = D.n = 5;
  M.c[0] = D.c[0] = 1.0;
  M.c[2] = c[0] * k;
  D.c[2] = 3.0 * c[0] * k;
  if (k > 0.0 && c[1] != 0.0) {
    const double k3 = k * std::sqrt(k);
    M.c[3] = c[1] * k3;
    D.c[3] = 4.0 * c[1] * k3;
  }
  M.c[4] = c[2] * k * k;
  D.c[4] = 5.0 * c[2] * k * k;
  return PositiveOnPath(M) && PositiveOnPath(D);
}

struct SquashBranch {
  const double* c;
  double safe2;
  bool operator()(double x, double y) const { return SquashOnBranch(c, x, y, safe2); }
};

}  // namespace

ZV_LENS_FLAT Point RadialSquashDistort(const SolverLensEng& e, Point& out, const Point& in, double, int32_t* valid) {
  const double* a = e.parms.adv;
  const double x = e.xScale * in.x, y = e.yScale * in.y / a[4];
  const double m = SquashM(a, x, y), m1 = SquashM(a, x * kGrow, y * kGrow);
  const int32_t ok =
      valid && m > 0.0 && Grows(m * x, m * y, m1 * x * kGrow, m1 * y * kGrow) && SquashOnBranch(a, x, y, e.branchSafe2);
  out = Point(e.invXScale * m * x + a[5], e.invYScale * m * y + a[6]);
  if (valid) *valid = ok && Finite(out);
  return out;
}

Point RadialSquashUndistort(const SolverLensEng& e, Point& out, const Point& in, double F, int32_t* valid) {
  const double* a = e.parms.adv;
  double zx, zy;
  const int32_t ok =
      InvertOnBranch(SquashMap{a}, SquashBranch{a, e.branchSafe2}, e.xScale * (in.x - a[5]), e.yScale * (in.y - a[6]), zx, zy);
  out = Point(e.invXScale * zx, e.invYScale * zy * a[4]);
  if (valid) *valid = ok && Finite(out) && ValidAt(RadialSquashDistort, e, out, F);
  return out;
}

const Point* RadialSquashDeriv(const SolverLensEng& e, const Point& in, Point& out, double, Matrix& dPt,
                               Matrix& dParm) {
  using D = Dual<9>;
  D p[7];
  SeedParms(e, p);
  const D x = D::Var(in.x, 0) * e.xScale, y = D::Var(in.y, 1) * e.yScale / p[4];
  const D m = SquashM(p, x, y);
  return Fill(m * x * e.invXScale + p[5], m * y * e.invYScale + p[6], out, dPt, dParm);
}

// ---- Anamorphic 6th order (models 3, 7; merged 5, 8) ----

namespace {

template <class T>
struct Ana {
  T kx[9], ky[9];
  T c, s;       // rotation
  T hc, vc;     // centre
  T hs, vs;     // scales
};

// In doubles the coefficients are the engine's own, not copied.
template <>
struct Ana<double> {
  const double* kx;
  const double* ky;
  double c, s, hc, vc, hs, vs;
};

// C the coefficients' type: the point's own, or double beside a pair of points.
template <class C, class T>
T PK(const C* K, const T& x, const T& y) {
  const T x2 = x * x, y2 = y * y;
  return 1.0 + K[0] * x2 + K[1] * y2 + x2 * (K[2] * x2 + K[3] * y2) + K[4] * y2 * y2 +
         x2 * x2 * (K[5] * x2 + K[6] * y2) + y2 * y2 * (K[7] * x2 + K[8] * y2);
}

template <class T>
void HAna(const Ana<T>& A, const T& x, const T& y, T& ox, T& oy, double* px = nullptr, double* py = nullptr) {
  const T Px = PK(A.kx, x, y), Py = PK(A.ky, x, y);
  ox = x * Px;
  oy = y * Py;
  if (px) *px = Val(Px);
  if (py) *py = Val(Py);
}

// HAnaOnce at two points at once (lanes: the point, then the point moved out).
inline void HAnaPair(const Ana<double>& A, bool merged, const Pair& x, const Pair& y, Pair& ox, Pair& oy, Pair& px,
                     Pair& py) {
  px = PK(A.kx, x, y);
  py = merged ? px : PK(A.ky, x, y);
  ox = x * px;
  oy = y * py;
}

// HAna in doubles; the merged models share one polynomial, evaluated once.
inline void HAnaOnce(const Ana<double>& A, bool merged, double x, double y, double& ox, double& oy, double& px,
                     double& py) {
  px = PK(A.kx, x, y);
  py = merged ? px : PK(A.ky, x, y);
  ox = x * px;
  oy = y * py;
}

// Indexes of the model's parameters.
struct AnaLayout {
  int32_t kx, ky, hc, rot, hs;
};
AnaLayout Layout(bool merged) { return merged ? AnaLayout{0, 0, 9, 13, 11} : AnaLayout{0, 9, 18, 22, 20}; }

Ana<double> AnaOf(const SolverLensEng& e, bool merged) {
  const AnaLayout L = Layout(merged);
  const double* a = e.parms.adv;
  Ana<double> r;
  r.kx = e.xCoef;
  r.ky = merged ? e.xCoef : e.yCoef;
  r.c = e.cosRot;
  r.s = e.sinRot;
  r.hc = a[L.hc];
  r.vc = a[L.hc + 1];
  r.hs = a[L.hs];
  r.vs = a[L.hs + 1];
  return r;
}

template <class T>
void Harmonic(const T* c, T* K) {
  K[0] = c[0] + c[1];
  K[1] = c[0] - c[1];
  K[2] = c[2] + c[3] + c[4];
  K[3] = 2.0 * c[2] - 6.0 * c[4];
  K[4] = c[2] - c[3] + c[4];
  K[5] = c[5] + c[6] + c[7] + c[8];
  K[6] = 3.0 * c[5] + c[6] - 5.0 * c[7] - 15.0 * c[8];
  K[7] = 3.0 * c[5] - c[6] - 5.0 * c[7] + 15.0 * c[8];
  K[8] = c[5] - c[6] + c[7] - c[8];
}

template <int N>
Ana<Dual<N>> AnaDual(const Dual<N>* p, bool merged) {
  const AnaLayout L = Layout(merged);
  Ana<Dual<N>> r;
  Harmonic(p + L.kx, r.kx);
  Harmonic(p + L.ky, r.ky);
  r.c = cos(p[L.rot]);
  r.s = sin(p[L.rot]);
  r.hc = p[L.hc];
  r.vc = p[L.hc + 1];
  r.hs = p[L.hs];
  r.vs = p[L.hs + 1];
  return r;
}

struct AnaMap {
  const Ana<double>* A;
  template <class T>
  void operator()(const T& x, const T& y, T& ox, T& oy) const {
    const T Px = PK<T>(Conv<T>(A->kx).k, x, y), Py = PK<T>(Conv<T>(A->ky).k, x, y);
    ox = x * Px;
    oy = y * Py;
  }
  template <class T>
  struct Conv {
    T k[9];
    explicit Conv(const double* d) {
      for (int i = 0; i < 9; ++i) k[i] = T(d[i]);
    }
  };
};

// P_K and its two partial derivatives.
void PKGrad(const double* K, double x, double y, double& p, double& px, double& py) {
  const double x2 = x * x, y2 = y * y;
  p = 1.0 + K[0] * x2 + K[1] * y2 + x2 * (K[2] * x2 + K[3] * y2) + K[4] * y2 * y2 + x2 * x2 * (K[5] * x2 + K[6] * y2) +
      y2 * y2 * (K[7] * x2 + K[8] * y2);
  px = 2.0 * x * (K[0] + 2.0 * K[2] * x2 + K[3] * y2 + 3.0 * K[5] * x2 * x2 + 2.0 * K[6] * x2 * y2 + K[7] * y2 * y2);
  py = 2.0 * y * (K[1] + K[3] * x2 + 2.0 * K[4] * y2 + K[6] * x2 * x2 + 2.0 * K[7] * x2 * y2 + 3.0 * K[8] * y2 * y2);
}

// Along s -> s (x, y) every term K x^2i y^2j of P_K is even in s: P, x dP/dx
// and y dP/dy are cubics in t = s^2 (coefficients of t^0 .. t^3).
void AnaRay(const double* K, double x2, double y2, double* p, double* xd, double* yd) {
  // Terms in the order of K with their powers of x^2 and y^2.
  static constexpr int32_t kI[9] = {1, 0, 2, 1, 0, 3, 2, 1, 0}, kJ[9] = {0, 1, 0, 1, 2, 0, 1, 2, 3};
  double xp[4] = {1.0, x2, x2 * x2, x2 * x2 * x2}, yp[4] = {1.0, y2, y2 * y2, y2 * y2 * y2};
  p[0] = 1.0;
  xd[0] = yd[0] = 0.0;
  p[1] = p[2] = p[3] = xd[1] = xd[2] = xd[3] = yd[1] = yd[2] = yd[3] = 0.0;
  for (int32_t m = 0; m < 9; ++m) {
    const int32_t i = kI[m], j = kJ[m];
    const double t = K[m] * xp[i] * yp[j];
    p[i + j] += t;
    xd[i + j] += 2.0 * i * t;
    yd[i + j] += 2.0 * j * t;
  }
}

// Whether the segment from the centre to (x, y) keeps both polynomial factors
// and the Jacobian's determinant of H positive. The determinant is
// (Px + x Px_x)(Py + y Py_y) - (y Px_y)(x Py_x), in t a polynomial of degree 6.
bool AnaOnBranch(const Ana<double>& A, double x, double y, double safe2) {
  if (x * x + y * y < safe2) return true;
  double p[4], px[4], py[4], q[4], qx[4], qy[4];
  AnaRay(A.kx, x * x, y * y, p, px, py);
  AnaRay(A.ky, x * x, y * y, q, qx, qy);
  RayPoly P, Q, D;
  P.n = Q.n = 4;
  D.n = 7;
  for (int32_t i = 0; i < 4; ++i) {
    P.c[i] = p[i];
    Q.c[i] = q[i];
  }
  if (!PositiveOnPath(P) || !PositiveOnPath(Q)) return false;
  for (int32_t i = 0; i < 4; ++i)
    for (int32_t j = 0; j < 4; ++j) D.c[i + j] += (p[i] + px[i]) * (q[j] + qy[j]) - py[i] * qx[j];
  return PositiveOnPath(D);
}

struct AnaBranch {
  const Ana<double>* A;
  double safe2;
  bool operator()(double x, double y) const { return AnaOnBranch(*A, x, y, safe2); }
};

}  // namespace

namespace lensnewton {
template <>
void EvalJ<AnaMap>(const AnaMap& H, double x, double y, double& hx, double& hy, double J[4]) {
  double p, px, py, q, qx, qy;
  PKGrad(H.A->kx, x, y, p, px, py);
  PKGrad(H.A->ky, x, y, q, qx, qy);
  hx = x * p;
  hy = y * q;
  J[0] = p + x * px;
  J[1] = x * py;
  J[2] = y * qx;
  J[3] = q + y * qy;
}
}  // namespace lensnewton

namespace {

// Image side: d(q) and its inverse.
template <class T>
void ImgReduce(const SolverLensEng& e, const Ana<T>& A, const T& qu, const T& qv, T& dx, T& dy) {
  const T x = (qu - A.hc) * (e.xScale / e.parms.squeeze), y = (qv - A.vc) * e.yScale;
  dx = A.c * x + A.s * y;
  dy = A.c * y - A.s * x;
}
template <class T>
void ImgBack(const SolverLensEng& e, const Ana<T>& A, const T& dx, const T& dy, T& qu, T& qv) {
  const T rx = A.c * dx - A.s * dy, ry = A.s * dx + A.c * dy;
  qu = A.hc + rx * (e.invXScale * e.parms.squeeze);
  qv = A.vc + ry * e.invYScale;
}
// Undistorted side: w(p) and its inverse.
template <class T>
void UndReduce(const SolverLensEng& e, const Ana<T>& A, const T& pu, const T& pv, T& wx, T& wy) {
  const T x = pu * e.xScale, y = pv * e.yScale;
  wx = (A.c * x + A.s * y) / (A.hs * e.parms.squeeze);
  wy = (A.c * y - A.s * x) / A.vs;
}
template <class T>
void UndBack(const SolverLensEng& e, const Ana<T>& A, const T& wx, const T& wy, T& pu, T& pv) {
  const T x = wx * e.parms.squeeze * A.hs, y = wy * A.vs;
  pu = (A.c * x - A.s * y) * e.invXScale;
  pv = (A.s * x + A.c * y) * e.invYScale;
}

// Closed distort of models 3 and 5.
template <class T>
void AnaDistort(const SolverLensEng& e, const Ana<T>& A, const T& pu, const T& pv, T& qu, T& qv, double* px = nullptr,
                double* py = nullptr) {
  T wx, wy, hx, hy;
  UndReduce(e, A, pu, pv, wx, wy);
  HAna(A, wx, wy, hx, hy, px, py);
  ImgBack(e, A, hx, hy, qu, qv);
}

// Closed undistort of models 7 and 8.
template <class T>
void AnaUndistort(const SolverLensEng& e, const Ana<T>& A, const T& qu, const T& qv, T& pu, T& pv, double* px = nullptr,
                  double* py = nullptr) {
  T dx, dy, hx, hy;
  ImgReduce(e, A, qu, qv, dx, dy);
  HAna(A, dx, dy, hx, hy, px, py);
  UndBack(e, A, hx, hy, pu, pv);
}

Point AnaNewtonUndistort(const SolverLensEng& e, bool merged, Point& out, const Point& in, int32_t* valid) {
  const Ana<double> A = AnaOf(e, merged);
  double tx, ty, zx, zy;
  ImgReduce(e, A, in.x, in.y, tx, ty);
  const int32_t ok = InvertOnBranch(AnaMap{&A}, AnaBranch{&A, e.branchSafe2}, tx, ty, zx, zy);
  UndBack(e, A, zx, zy, out.x, out.y);
  if (valid) *valid = ok && Finite(out) && ValidAt(merged ? Merged6Distort : Anamorphic6Distort, e, out, 0.0);
  return out;
}

// The closed form of models 3 and 5 (distort) or 7 and 8 (undistort) with its
// validity: factors positive, growing outwards, on the centre's branch.
template <bool kDistort>
ZV_LENS_FLAT Point AnaClosed(const SolverLensEng& e, bool merged, Point& out, const Point& in, int32_t* valid) {
  const Ana<double> A = AnaOf(e, merged);
  auto back = [&](double x, double y, Point& o) {
    if constexpr (kDistort)
      ImgBack(e, A, x, y, o.x, o.y);
    else
      UndBack(e, A, x, y, o.x, o.y);
  };
  double rx, ry, px, py, hx, hy;
  if constexpr (kDistort)
    UndReduce(e, A, in.x, in.y, rx, ry);
  else
    ImgReduce(e, A, in.x, in.y, rx, ry);
  if (!valid) {
    HAnaOnce(A, merged, rx, ry, hx, hy, px, py);
    back(hx, hy, out);
    return out;
  }
  // The reduction is linear: the point moved out is the reduced one moved out.
  // Both points in one pass.
  Pair HX(0, 0), HY(0, 0), PX(0, 0), PY(0, 0);
  HAnaPair(A, merged, Pair(rx, rx * kGrow), Pair(ry, ry * kGrow), HX, HY, PX, PY);
  px = PX.Lo(), py = PY.Lo();
  back(HX.Lo(), HY.Lo(), out);
  Point o1;
  back(HX.Hi(), HY.Hi(), o1);
  const double cx = kDistort ? A.hc : 0.0, cy = kDistort ? A.vc : 0.0;
  *valid = px > 0.0 && py > 0.0 && Grows(out.x - cx, out.y - cy, o1.x - cx, o1.y - cy) &&
           AnaOnBranch(A, rx, ry, e.branchSafe2) && Finite(out);
  return out;
}

// The inverse of models 7 and 8 on the centre's branch: z reduced, out the
// image point; answers its validity.
int32_t AnaNewtonSolve(const SolverLensEng& e, const Ana<double>& A, bool merged, const Point& in, double& zx,
                       double& zy, Point& out) {
  double tx, ty;
  UndReduce(e, A, in.x, in.y, tx, ty);
  const int32_t ok = InvertOnBranch(AnaMap{&A}, AnaBranch{&A, e.branchSafe2}, tx, ty, zx, zy);
  ImgBack(e, A, zx, zy, out.x, out.y);
  return ok && Finite(out) && ValidAt(merged ? StdMerged6Undistort : StdAnamorphic6Undistort, e, out, 0.0);
}

Point AnaNewtonDistort(const SolverLensEng& e, bool merged, Point& out, const Point& in, int32_t* valid) {
  const Ana<double> A = AnaOf(e, merged);
  double zx, zy;
  const int32_t ok = AnaNewtonSolve(e, A, merged, in, zx, zy, out);
  if (valid) *valid = ok;
  return out;
}

template <int N>
const Point* AnaClosedDeriv(const SolverLensEng& e, bool merged, const Point& in, Point& out, Matrix& dPt,
                            Matrix& dParm) {
  using D = Dual<N>;
  D p[N - 2];
  SeedParms<N>(e, p);
  const Ana<D> A = AnaDual<N>(p, merged);
  D qu, qv;
  AnaDistort(e, A, D::Var(in.x, 0), D::Var(in.y, 1), qu, qv);
  return Fill(qu, qv, out, dPt, dParm);
}

template <int N>
const Point* AnaNewtonDeriv(const SolverLensEng& e, bool merged, const Point& in, Point& out, Matrix& dPt,
                            Matrix& dParm) {
  using D = Dual<N>;
  D p[N - 2];
  SeedParms<N>(e, p);
  const Ana<D> A = AnaDual<N>(p, merged);
  const Ana<double> Ad = AnaOf(e, merged);
  double zx, zy, J[4], hx0, hy0;
  if (!AnaNewtonSolve(e, Ad, merged, in, zx, zy, out)) return nullptr;
  EvalJ(AnaMap{&Ad}, zx, zy, hx0, hy0, J);
  D tx, ty;
  UndReduce(e, A, D::Var(in.x, 0), D::Var(in.y, 1), tx, ty);
  D hx, hy, Zx, Zy;
  HAna(A, D(zx), D(zy), hx, hy);
  if (!Implicit(J, tx, ty, hx, hy, zx, zy, Zx, Zy)) return FillSingular(e, out, dPt, dParm);
  D qu, qv;
  ImgBack(e, A, Zx, Zy, qu, qv);
  return Fill(qu, qv, out, dPt, dParm);
}

}  // namespace

Point Anamorphic6Distort(const SolverLensEng& e, Point& out, const Point& in, double, int32_t* valid) {
  return AnaClosed<true>(e, false, out, in, valid);
}
Point Anamorphic6Undistort(const SolverLensEng& e, Point& out, const Point& in, double, int32_t* valid) {
  return AnaNewtonUndistort(e, false, out, in, valid);
}
const Point* Anamorphic6Deriv(const SolverLensEng& e, const Point& in, Point& out, double, Matrix& dPt,
                              Matrix& dParm) {
  return AnaClosedDeriv<25>(e, false, in, out, dPt, dParm);
}
Point StdAnamorphic6Distort(const SolverLensEng& e, Point& out, const Point& in, double, int32_t* valid) {
  return AnaNewtonDistort(e, false, out, in, valid);
}
Point StdAnamorphic6Undistort(const SolverLensEng& e, Point& out, const Point& in, double, int32_t* valid) {
  return AnaClosed<false>(e, false, out, in, valid);
}
const Point* StdAnamorphic6Deriv(const SolverLensEng& e, const Point& in, Point& out, double, Matrix& dPt,
                                 Matrix& dParm) {
  return AnaNewtonDeriv<25>(e, false, in, out, dPt, dParm);
}
Point Merged6Distort(const SolverLensEng& e, Point& out, const Point& in, double, int32_t* valid) {
  return AnaClosed<true>(e, true, out, in, valid);
}
Point Merged6Undistort(const SolverLensEng& e, Point& out, const Point& in, double, int32_t* valid) {
  return AnaNewtonUndistort(e, true, out, in, valid);
}
const Point* Merged6Deriv(const SolverLensEng& e, const Point& in, Point& out, double, Matrix& dPt, Matrix& dParm) {
  return AnaClosedDeriv<16>(e, true, in, out, dPt, dParm);
}
Point StdMerged6Distort(const SolverLensEng& e, Point& out, const Point& in, double, int32_t* valid) {
  return AnaNewtonDistort(e, true, out, in, valid);
}
Point StdMerged6Undistort(const SolverLensEng& e, Point& out, const Point& in, double, int32_t* valid) {
  return AnaClosed<false>(e, true, out, in, valid);
}
const Point* StdMerged6Deriv(const SolverLensEng& e, const Point& in, Point& out, double, Matrix& dPt,
                             Matrix& dParm) {
  return AnaNewtonDeriv<16>(e, true, in, out, dPt, dParm);
}

// ---- Fisheyes (models 9 to 12): C2, C4, C6, C8, Scale, AngFac, centre ----

namespace {

// Angle of the lens at a scaled radius p', and back.
template <class T>
T FishAngle(int32_t model, const T& pp, const T& af) {
  switch (model) {
    case 9: return 2.0 * af * atan(pp / 2.0);
    case 10: return pp;
    case 11: return 2.0 * af * asin(pp / 2.0);
    default: return asin(pp);
  }
}
double FishRadius(int32_t model, double a, double af) {
  switch (model) {
    case 9: return 2.0 * std::tan(a / (2.0 * af));
    case 10: return a;
    case 11: return 2.0 * std::sin(a / (2.0 * af));
    default: return std::sin(a);
  }
}

// Q(a) and its derivative.
template <class T>
T FishQ(const T* c, const T& a, double* dq = nullptr) {
  const T a2 = a * a;
  if (dq) {
    const double v = Val(a), v2 = v * v;
    *dq = v * (2.0 * Val(c[0]) + v2 * (4.0 * Val(c[1]) + v2 * (6.0 * Val(c[2]) + v2 * 8.0 * Val(c[3]))));
  }
  return 1.0 + a2 * (c[0] + a2 * (c[1] + a2 * (c[2] + a2 * c[3])));
}

// Closed undistort; *ok as the validity rule says.
template <class T>
void FishUndistort(const SolverLensEng& e, const T* c, const T& qu, const T& qv, double F, T& pu, T& pv,
                   int32_t* ok = nullptr) {
  const int32_t model = e.parms.model;
  const T x = (qu - c[6]) * e.xScale, y = (qv - c[7]) * e.yScale;
  const T p2 = x * x + y * y;
  if (Val(p2) == 0.0) {
    pu = T(0.0);
    pv = T(0.0);
    if (ok) *ok = 1;
    return;
  }
  const T p = sqrt(p2);
  const T a = FishAngle(model, p * c[4], c[5]);
  double dq = 0.0;
  const T Q = FishQ(c, a, &dq);
  const T b = a * Q;
  const T tk = tan(b) / p * F;
  pu = tk * x;
  pv = -(tk * y) * e.aspect;
  if (ok)
    *ok = Val(Q) > 0.0 && Val(Q) + Val(a) * dq >= 0.0 && std::fabs(Val(b)) < kHalfPi && Val(a) < e.foldAngle;
}

// Solves a Q(a) = b from 0.6 b by the bounded iteration.
int32_t FishNewton(const double* c, double b, double& a) {
  // From one fixed-point step a = b / Q(b): near the answer for the lenses
  // met, so the clamped steps are rarely needed.
  double dq;
  const double Qb = FishQ(c, b, &dq);
  a = Qb > 0.0 && std::isfinite(Qb) ? b / Qb : 0.6 * b;
  double Q = FishQ(c, a, &dq);
  double prev = 1e10;
  for (int32_t steps = 0; steps < 25; ++steps) {
    const double r = std::fabs(b - a * Q);
    if (!(r <= prev)) return 0;
    const double D = Q + a * dq;
    if (!std::isfinite(D)) return 0;
    if (std::fabs(D) < 1e-8) return 1;  // flat
    double step = (b - a * Q) / D;
    step = std::clamp(step, -0.1, 0.1);
    a += step;
    Q = FishQ(c, a, &dq);
    if (std::fabs(step) < 1e-8) return 1;
    prev = r;
  }
  return 0;
}

// Solves a Q(a) = b on the centre's branch [0, top), where a Q(a) rises, by
// Newton kept inside a shrinking bracket; a target beyond the branch's end
// leaves a at the end, not solved.
constexpr double kAngleSolved = 1e-12;
int32_t FishSolveOnBranch(const double* c, double b, double top, double& a) {
  double lo = 0.0, hi = top * (1.0 - 1e-12);
  if (!(hi > 0.0) || !std::isfinite(hi)) {
    a = 0.0;
    return b == 0.0;
  }
  if (hi * FishQ(c, hi) < b) {
    a = hi;
    return 0;
  }
  a = std::clamp(0.6 * b, lo, hi);
  for (int32_t i = 0; i < 200; ++i) {
    double dq;
    const double Q = FishQ(c, a, &dq), g = a * Q - b;
    if (g == 0.0) break;
    (g < 0.0 ? lo : hi) = a;
    double n = a - g / (Q + a * dq);
    if (!(n > lo && n < hi)) n = 0.5 * (lo + hi);
    const bool done = std::fabs(n - a) <= 1e-16 * std::max(1.0, a) || hi - lo <= 1e-16 * std::max(1.0, a);
    a = n;
    if (done) break;
  }
  return std::fabs(a * FishQ(c, a) - b) <= kAngleSolved;
}

ZV_LENS_FLAT Point FishDistort(const SolverLensEng& e, Point& out, const Point& in, double F, int32_t* valid) {
  const double* c = e.parms.adv;
  const double cc = -in.y / (F * e.aspect), g = in.x / F;
  const double x = std::sqrt(cc * cc + g * g);
  const double k = x != 0.0 ? 1.0 / x : 0.0;
  const double b = std::atan(x);
  double a = b;
  int32_t ok = 1;
  if (e.plainQuadratic) {
    ok = a < e.foldAngle;
  } else {
    ok = FishNewton(c, b, a);
    if (!(ok && a >= 0.0 && a < e.foldAngle && std::fabs(a * FishQ(c, a) - b) <= kAngleSolved))
      ok = FishSolveOnBranch(c, b, e.foldAngle, a);
  }
  const double h = FishRadius(e.parms.model, a, c[5]) * k / c[4];
  out = Point(e.invXScale * h * g + c[6], e.invYScale * h * cc + c[7]);
  if (valid) *valid = ok && Finite(out);
  return out;
}

}  // namespace

namespace {

// Whether L and the Jacobian's determinant of G2 are positive over the square
// [-R, R]^2, which holds the disc of radius R: L is radial, the determinant
// of degree 8 in each coordinate, tested on its Bernstein form.
bool G2SafeSquare(const double* c, double R) {
  RayPoly L;
  L.n = 3;
  L.c[0] = 1.0;
  L.c[1] = c[0] * 2.0 * R * R;  // the square's corner: r^2 up to 2 R^2
  L.c[2] = c[3] * 4.0 * R * R * R * R;
  if (!PositiveOnPath(L)) return false;
  double v[kPathNodes][kPathNodes];
  for (int32_t i = 0; i < kPathNodes; ++i)
    for (int32_t j = 0; j < kPathNodes; ++j) {
      double J[4], l;
      G2Jac(c, R * (2.0 * PathNode(i) - 1.0), R * (2.0 * PathNode(j) - 1.0), J, l);
      v[i][j] = J[0] * J[3] - J[1] * J[2];
    }
  return PositiveOnSquare(v);
}

// The largest radius found, from `known` up to 1.8 (past the image's corners),
// whose square passes G2SafeSquare; known where none does.
double G2SquareSafeRadius(const double* c, double known) {
  double lo = known, hi = 1.8;
  if (hi <= lo) return lo;
  if (G2SafeSquare(c, hi)) return hi;
  // A few halvings: the set-up runs per frame for a varying lens.
  for (int32_t i = 0; i < 4; ++i) {
    const double mid = 0.5 * (lo + hi);
    if (G2SafeSquare(c, mid))
      lo = mid;
    else
      hi = mid;
  }
  return lo;
}

// Whether both factors and the Jacobian's determinant of the anamorphic map
// are positive wherever x^2 and y^2 lie in [0, U]: all three are even in x and
// y, so in u = x^2, v = y^2 polynomials of degree 3, 3 and 6 in each, tested
// on their Bernstein form. The square holds the disc x^2 + y^2 <= U.
bool AnaSafeSquare(const double* Kx, const double* Ky, double U) {
  double P[kPathNodes][kPathNodes], Q[kPathNodes][kPathNodes], D[kPathNodes][kPathNodes];
  for (int32_t i = 0; i < kPathNodes; ++i)
    for (int32_t j = 0; j < kPathNodes; ++j) {
      const double x = std::sqrt(U * PathNode(i)), y = std::sqrt(U * PathNode(j));
      double p, px, py, q, qx, qy;
      PKGrad(Kx, x, y, p, px, py);
      PKGrad(Ky, x, y, q, qx, qy);
      P[i][j] = p;
      Q[i][j] = q;
      D[i][j] = (p + x * px) * (q + y * qy) - (x * py) * (y * qx);
    }
  return PositiveOnSquare(P) && PositiveOnSquare(Q) && PositiveOnSquare(D);
}

// The largest squared radius found, from `known` up to 1.8^2, for which `safe`
// holds; known where it never does. A few halvings: the set-up runs per frame
// for a varying lens.
template <class Safe>
double GrowSafe(double known, double top, const Safe& safe) {
  double lo = known, hi = top;
  if (hi <= lo) return lo;
  if (safe(hi)) return hi;
  for (int32_t i = 0; i < 4; ++i) {
    const double mid = 0.5 * (lo + hi);
    (safe(mid) ? lo : hi) = mid;
  }
  return lo;
}

// Model 4: along the segment to a point with k = x^2 + E y^2 >= 0 the factor
// and the radial slope are m(rho) = 1 + Q rho^2 + C rho^3 + K rho^4 and
// (rho m)', rho = s sqrt(k); both positive up to their first zero, so every
// k below its square (less a margin) lies on the centre's branch.
double SquashSafeK(const double* c) {
  constexpr double kSpan = 4.0;  // past the image's corners
  RayPoly M, D;
  M.n = D.n = 5;
  M.c[0] = D.c[0] = 1.0;
  const double r[5] = {1.0, kSpan, kSpan * kSpan, kSpan * kSpan * kSpan, kSpan * kSpan * kSpan * kSpan};
  M.c[2] = c[0] * r[2];
  D.c[2] = 3.0 * c[0] * r[2];
  M.c[3] = c[1] * r[3];
  D.c[3] = 4.0 * c[1] * r[3];
  M.c[4] = c[2] * r[4];
  D.c[4] = 5.0 * c[2] * r[4];
  const double first = std::min(FirstNonPositive(M), FirstNonPositive(D));
  const double rho = kSpan * std::min(first, 1.0) * (1.0 - 1e-6);
  return std::isfinite(rho) && rho > 0.0 ? rho * rho : 0.0;
}

}  // namespace

double BranchSafeRadius2(const SolverLensEng& e) {
  const int32_t m = e.parms.model;
  if (m == 4) return SquashSafeK(e.parms.adv);
  // Over the disc of radius R the factors are at least 1 - sum f[k] R^k and
  // every entry of J - I is at most sum g[k] R^k, so det J >= 1 - 2 sum g[k] R^k.
  double f[7] = {}, g[7] = {};
  if (m == 2 || m == 6) {
    const double* c = e.parms.adv;  // C2, U2, V2, C4, U4, V4
    f[2] = std::fabs(c[0]);
    f[4] = std::fabs(c[3]);
    g[1] = 6.0 * (std::fabs(c[1]) + std::fabs(c[2]));
    g[2] = 3.0 * std::fabs(c[0]);
    g[3] = 12.0 * (std::fabs(c[4]) + std::fabs(c[5]));
    g[4] = 5.0 * std::fabs(c[3]);
  } else if (m == 3 || m == 5 || m == 7 || m == 8) {
    // The terms of degree 2, 4 and 6, of the larger of the two polynomials.
    for (const double* K : {e.xCoef, e.yCoef}) {
      f[2] = std::max(f[2], std::fabs(K[0]) + std::fabs(K[1]));
      f[4] = std::max(f[4], std::fabs(K[2]) + std::fabs(K[3]) + std::fabs(K[4]));
      f[6] = std::max(f[6], std::fabs(K[5]) + std::fabs(K[6]) + std::fabs(K[7]) + std::fabs(K[8]));
    }
    for (int32_t k = 2; k <= 6; k += 2) g[k] = (k + 1.0) * f[k];
  } else {
    return 0.0;
  }
  auto safe = [&](double R) {
    double fl = 1.0, gb = 0.0, Rk = 1.0;
    for (int32_t k = 1; k < 7; ++k) {
      Rk *= R;
      fl -= f[k] * Rk;
      gb += g[k] * Rk;
    }
    return fl > 1e-3 && 1.0 - 2.0 * gb > 1e-3;
  };
  double lo = 0.0, hi = 4.0;
  if (safe(hi)) return hi * hi;
  for (int32_t i = 0; i < 40; ++i) {
    const double mid = 0.5 * (lo + hi);
    (safe(mid) ? lo : hi) = mid;
  }
  if (m == 2 || m == 6) lo = std::max(lo, G2SquareSafeRadius(e.parms.adv, lo));
  if (m == 3 || m == 5 || m == 7 || m == 8)
    return GrowSafe(lo * lo, 1.8 * 1.8, [&](double U) { return AnaSafeSquare(e.xCoef, e.yCoef, U); });
  return lo * lo;
}

double FisheyeFoldAngle(const SolverLensParms& p) {
  const double* c = p.adv;
  constexpr double kSpan = 16.0;  // no lens reaches this angle
  RayPoly Q, D;
  Q.n = D.n = 9;
  Q.c[0] = D.c[0] = 1.0;
  double ak = 1.0;
  for (int32_t k = 1; k <= 4; ++k) {
    ak *= kSpan * kSpan;
    Q.c[2 * k] = c[k - 1] * ak;
    D.c[2 * k] = (2.0 * k + 1.0) * c[k - 1] * ak;
  }
  double fold = kSpan * std::min(FirstNonPositive(Q), FirstNonPositive(D));
  // Where the lens's own angle function stops rising.
  if (p.model == 9 || p.model == 11) fold = std::min(fold, std::numbers::pi * c[5]);
  if (p.model == 12) fold = std::min(fold, kHalfPi);
  return std::isfinite(fold) && fold > 0.0 ? fold : 0.0;
}

ZV_LENS_FLAT Point FisheyeUndistort(const SolverLensEng& e, Point& out, const Point& in, double F, int32_t* valid) {
  int32_t ok = 1;
  FishUndistort(e, e.parms.adv, in.x, in.y, F, out.x, out.y, &ok);
  if (valid) *valid = ok && Finite(out);
  return out;
}

Point FisheyeDistort(const SolverLensEng& e, Point& out, const Point& in, double F, int32_t* valid) {
  return FishDistort(e, out, in, F, valid);
}

const Point* FisheyeDeriv(const SolverLensEng& e, const Point& in, Point& out, double F, Matrix& dPt, Matrix& dParm) {
  using D = Dual<10>;
  const double* c = e.parms.adv;
  int32_t ok = 0;
  FishDistort(e, out, in, F, &ok);
  if (!ok) return nullptr;
  const double x = (out.x - c[6]) * e.xScale, y = (out.y - c[7]) * e.yScale;
  if (x == 0.0 && y == 0.0) {
    // At the centre: the limit of the radius ratio.
    const int32_t m = e.parms.model;
    const double h0 = (m == 9 || m == 11 ? 1.0 / c[5] : 1.0) / c[4];
    FillSingular(e, out, dPt, dParm);
    dPt(0, 0) = e.invXScale * h0 / F;
    dPt(1, 1) = e.invYScale * h0 * (-1.0 / (F * e.aspect));
    return &out;
  }
  D p[8];
  SeedParms(e, p);
  D pu, pv;
  FishUndistort(e, p, D::Var(out.x, 0), D::Var(out.y, 1), F, pu, pv);
  // The image point solves U(q, θ) = input: dq = J^-1 (dp - dU/dθ dθ).
  const double J[4] = {pu.d[0], pu.d[1], pv.d[0], pv.d[1]};
  const double det = J[0] * J[3] - J[1] * J[2];
  if (det == 0.0 || !std::isfinite(det)) return FillSingular(e, out, dPt, dParm);
  dPt.Resize(2, 2);
  dPt(0, 0) = J[3] / det;
  dPt(0, 1) = -J[1] / det;
  dPt(1, 0) = -J[2] / det;
  dPt(1, 1) = J[0] / det;
  dParm.Resize(2, 8);
  for (int j = 0; j < 8; ++j) {
    const double ax = -pu.d[j + 2], ay = -pv.d[j + 2];
    dParm(0, j) = (J[3] * ax - J[1] * ay) / det;
    dParm(1, j) = (J[0] * ay - J[2] * ax) / det;
  }
  return &out;
}

template <LensDistortFn One>
ZV_LENS_FLAT void LensMany(const SolverLensEng& e, const Point* in, Point* out, int32_t* valid, size_t n, double F) {
  for (size_t i = 0; i < n; ++i) {
    out[i] = in[i];
    One(e, out[i], in[i], F, valid ? valid + i : nullptr);
  }
}

template void LensMany<RadialSquashDistort>(const SolverLensEng&, const Point*, Point*, int32_t*, size_t, double);
template void LensMany<Anamorphic6Distort>(const SolverLensEng&, const Point*, Point*, int32_t*, size_t, double);
template void LensMany<Merged6Distort>(const SolverLensEng&, const Point*, Point*, int32_t*, size_t, double);
template void LensMany<StdAnamorphic6Undistort>(const SolverLensEng&, const Point*, Point*, int32_t*, size_t, double);
template void LensMany<StdMerged6Undistort>(const SolverLensEng&, const Point*, Point*, int32_t*, size_t, double);
template void LensMany<FisheyeDistort>(const SolverLensEng&, const Point*, Point*, int32_t*, size_t, double);
template void LensMany<FisheyeUndistort>(const SolverLensEng&, const Point*, Point*, int32_t*, size_t, double);
