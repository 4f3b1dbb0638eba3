/*
 * Maps focal-scaled image points through a radial lens and computes the derivatives of the result
 * analytically. ChoosePartiaLens picks one of three calculators, and the scalar and lane entry
 * points of each run its one Body template. A Body computes the output first and stops there in
 * mode 1. Otherwise it goes on to J and the solved lens columns, and last to the derivative by the
 * focal factor F, which FovColumns turns into the FOV column of L and into P.
 */
#include "bundle/partialens.h"

#include <cmath>


// cam refers to the caller's struct, which must outlive the calculator, while lensParms is a copy
// that later changes to the caller's settings do not reach.
PartiaLens::PartiaLens(const PartiaLensCam& c, const SolverLensParms& parms)
    : cam(c), lensParms(parms), a(c.shotAspectRaw), a2(c.shotAspectRaw * c.shotAspectRaw) {}

// F is invTanHalfFov[f] * fovScale, so by the chain rule the derivative by one factor is dF times
// the other. With factors 2 and 1.5, dF[0] = 0.1 gives 0.2 in L (by fovScale) and 0.15 in P (by
// this frame's factor).
template <class T>
__attribute__((always_inline)) inline void PartiaLens::FovColumns(int32_t f, const T dF[2], T* L, int64_t ldL,
                                                                  T P[2]) const {
  if (cam.fovCol >= 0) {
    const double k = cam.invTanHalfFov[f];
    L[cam.fovCol] = dF[0] * k;
    L[ldL + cam.fovCol] = dF[1] * k;
  }
  // P keeps its old contents when this test fails, so its values mean something only under the
  // same condition.
  if (cam.isZoom && cam.fovFrameCol && cam.fovFrameCol[f] >= 0) {
    P[0] = dF[0] * cam.fovScale;
    P[1] = dF[1] * cam.fovScale;
  }
}

namespace {

template <class T>
__attribute__((always_inline)) inline void SetCol(T* L, int64_t ldL, int32_t col, const T& u, const T& v) {
  // Callers may hand over the -1 of an unsolved column; without this test the write would land
  // before the row's start.
  if (col < 0) return;
  L[col] = u;
  L[ldL + col] = v;
}

}  // namespace

// Each calculator's Distort and its lane forms, from its one body.
#define ZV_PARTIALENS_FORMS(Cls)                                                                                     \
  void Cls::Distort(int32_t f, double x, double y, double out[2], double J[4], double* L, int64_t ldL, double P[2],  \
                    int32_t mode) const {                                                                            \
    Body<double>(f, x, y, out, J, L, ldL, P, mode);                                                                  \
  }                                                                                                                  \
  ZV_LANES8 void Cls::DistortLanes8(int32_t f, const LanesD8& x, const LanesD8& y, LanesD8 out[2], LanesD8 J[4],     \
                                    LanesD8* L, int64_t ldL, LanesD8 P[2], int32_t mode) const {                     \
    Body<LanesD8>(f, x, y, out, J, L, ldL, P, mode);                                                                 \
  }                                                                                                                  \
  ZV_LANES4 void Cls::DistortLanes4(int32_t f, const LanesD4& x, const LanesD4& y, LanesD4 out[2], LanesD4 J[4],     \
                                    LanesD4* L, int64_t ldL, LanesD4 P[2], int32_t mode) const {                     \
    Body<LanesD4>(f, x, y, out, J, L, ldL, P, mode);                                                                 \
  }

template <class T>
__attribute__((always_inline)) inline void NullPartiaLens::Body(int32_t f, const T& x, const T& y, T out[2], T J[4],
                                                                T* L, int64_t ldL, T P[2], int32_t mode) const {
  out[0] = x;
  out[1] = y;
  if (mode == 1) return;
  LaneSplat(J[0], 1.0), LaneSplat(J[1], 0.0), LaneSplat(J[2], 0.0), LaneSplat(J[3], 1.0);
  const double F = FocalAt(f);
  // x and y already contain the factor F, so their derivative by F is x / F and y / F; F must not
  // be zero.
  const T dF[2] = {x / F, y / F};
  FovColumns(f, dF, L, ldL, P);
}
ZV_PARTIALENS_FORMS(NullPartiaLens)

template <class T>
__attribute__((always_inline)) inline void QuadPartiaLens::Body(int32_t f, const T& x, const T& y, T out[2], T J[4],
                                                                T* L, int64_t ldL, T P[2], int32_t mode) const {
  const SolverLensParms& p = lensParms;
  const double F = FocalAt(f);
  // With zoomDistortion the squared radius has F divided out again, so a given ray keeps the same
  // distortion factor m while the lens zooms.
  const double N = p.zoomDistortion ? F * F : 1.0;
  const double k2 = p.quadratic;
  const T rho2 = (a2 * x * x + y * y) / N;
  const T m = 1.0 + k2 * rho2;
  out[0] = x * m + p.centerU;
  out[1] = y * m + p.centerV;
  if (mode == 1) return;
  // Product rule: m comes from the leading x, the rest from the change of m through rho2, whose x
  // derivative is 2 * a2 * x / N.
  J[0] = m + 2.0 * k2 * a2 * x * x / N;
  J[1] = 2.0 * k2 * x * y / N;
  J[2] = 2.0 * k2 * a2 * x * y / N;
  J[3] = m + 2.0 * k2 * y * y / N;
  SetCol<T>(L, ldL, cam.quadCol, x * rho2, y * rho2);
  // The centre is added after the distortion, so each coordinate moves one output by exactly 1.
  // The two coordinates take adjacent columns.
  if (cam.centerCol >= 0) {
    T one, zero;
    LaneSplat(one, 1.0), LaneSplat(zero, 0.0);
    SetCol(L, ldL, cam.centerCol, one, zero);
    SetCol(L, ldL, cam.centerCol + 1, zero, one);
  }
  T dF[2] = {(J[0] * x + J[1] * y) / F, (J[2] * x + J[3] * y) / F};
  if (p.zoomDistortion) {
    // N = F * F adds its own dependence on F. With F = 2, x = 1, y = 0, a2 = 1 and k2 = 0.1, rho2
    // is 0.25 and J[0] is 1.075, so dF[0] starts at 0.5375; g = -0.025 brings it to 0.5125, which
    // is m * x / F.
    const T g = -2.0 * rho2 / F * k2;
    dF[0] += g * x;
    dF[1] += g * y;
  }
  FovColumns(f, dF, L, ldL, P);
}
ZV_PARTIALENS_FORMS(QuadPartiaLens)

template <class T>
__attribute__((always_inline)) inline void MaxiPartiaLens::Body(int32_t f, const T& x, const T& y, T out[2], T J[4],
                                                                T* L, int64_t ldL, T P[2], int32_t mode) const {
  const SolverLensParms& p = lensParms;
  const double F = FocalAt(f);
  const double N = p.zoomDistortion ? F * F : 1.0;
  const double k2 = p.quadratic, k3 = p.cubic, k4 = p.quartic, sq = p.squash;
  const double Fl = p.refFocal, sc = p.squashSlope;
  // The y scale z is Fl / Dn. For Fl = 2 and F = 3, sc = 0.5 gives Dn = 2.5 and z = 0.8. At sc = 1
  // Dn reduces to Fl, so z is set to exactly 1 without a division.
  const double Dn = (Fl - F) * sc + F;
  const double z = sc == 1.0 ? 1.0 : Fl / Dn;
  const T Y = z * y;
  const T rho2 = (a2 * x * x + sq * Y * Y) / N;
  T rho, rho3;
  LaneSplat(rho, 0.0), LaneSplat(rho3, 0.0);
  // A negative squash can make rho^2 negative; the cubic term then has no
  // real radius and is left out.
  if (k3 != 0.0 || cam.cubicCol >= 0) {
    // The mask works per lane: a point without a positive rho2 keeps rho and rho3 at 0, which also
    // zeroes its cubic column.
    const typename LaneKind<T>::Mask real = rho2 > 0.0;
    LaneSqrtWhere(rho, real, rho2);
    LaneSelect(rho3, real, rho2 * rho, rho3);
  }
  const T rho4 = rho2 * rho2;
  const T m = 1.0 + k2 * rho2 + k3 * rho3 + k4 * rho4;
  out[0] = x * m + p.centerU;
  out[1] = Y * m + p.centerV;
  if (mode == 1) return;
  // Derivative of m by rho2, not by rho: rho3 is rho2 to the power 1.5, hence the factor 1.5 *
  // rho.
  const T md = k2 + 1.5 * k3 * rho + 2.0 * k4 * rho2;
  const T rx = 2.0 * a2 * x / N, rY = 2.0 * sq * Y / N;
  J[0] = m + x * md * rx;
  // The y derivatives pass through Y = z * y and so carry an extra z.
  J[1] = z * x * md * rY;
  J[2] = Y * md * rx;
  J[3] = z * (m + Y * md * rY);
  SetCol<T>(L, ldL, cam.quadCol, x * rho2, Y * rho2);
  SetCol<T>(L, ldL, cam.cubicCol, x * rho3, Y * rho3);
  SetCol<T>(L, ldL, cam.quarticCol, x * rho4, Y * rho4);
  if (cam.centerCol >= 0) {
    T one, zero;
    LaneSplat(one, 1.0), LaneSplat(zero, 0.0);
    SetCol(L, ldL, cam.centerCol, one, zero);
    SetCol(L, ldL, cam.centerCol + 1, zero, one);
  }
  SetCol<T>(L, ldL, cam.squashCol, x * md * Y * Y / N, Y * md * Y * Y / N);
  // Derivative of the output by Y. The terms below that act through z multiply it by y times the
  // derivative of z.
  const T Q[2] = {x * md * rY, m + Y * md * rY};
  const double Dn2 = Dn * Dn;
  if (cam.scaleCol >= 0) {
    // Derivative of z by sc. It is generally nonzero even at sc = 1, so a solved scale column
    // needs this calculator at the neutral value too.
    const T k = y * (F - Fl) * Fl / Dn2;
    SetCol<T>(L, ldL, cam.scaleCol, Q[0] * k, Q[1] * k);
  }
  if (cam.lensFovCol >= 0) {
    // Derivative of z by Fl; the sc * Fl terms cancel in the numerator and leave (1 - sc) * F.
    const T k = y * (1.0 - sc) * F / Dn2;
    SetCol<T>(L, ldL, cam.lensFovCol, Q[0] * k, Q[1] * k);
  }
  T dF[2] = {(J[0] * x + J[1] * y) / F, (J[2] * x + J[3] * y) / F};
  if (sc != 1.0) {
    // z also depends on F through Dn, which the J product above does not include.
    const T k = y * (sc - 1.0) * Fl / Dn2;
    dF[0] += Q[0] * k;
    dF[1] += Q[1] * k;
  }
  if (p.zoomDistortion) {
    const T g = -2.0 * rho2 / F * md;
    dF[0] += g * x;
    dF[1] += g * Y;
  }
  FovColumns(f, dF, L, ldL, P);
}
ZV_PARTIALENS_FORMS(MaxiPartiaLens)
#undef ZV_PARTIALENS_FORMS

std::unique_ptr<PartiaLens> ChoosePartiaLens(const PartiaLensCam& c, const SolverLensParms& p, int32_t isVR) {
  if (isVR || p.model != 1) return nullptr;
  // Solved columns count as well as values: with quadratic 0 but quadCol 5 the simplest calculator
  // would give the right point yet leave column 5 unwritten. The fullest model is tested first,
  // because the quadratic one ignores these terms.
  if (c.scaleCol >= 0 || c.lensFovCol >= 0 || p.squashSlope != 1.0 || p.squash != 1.0 || c.squashCol >= 0 ||
      p.quartic != 0.0 || c.quarticCol >= 0 || p.cubic != 0.0 || c.cubicCol >= 0)
    return std::make_unique<MaxiPartiaLens>(c, p);
  if (p.quadratic != 0.0 || c.quadCol >= 0 || p.centerU != 0.0 || p.centerV != 0.0 || c.centerCol >= 0)
    return std::make_unique<QuadPartiaLens>(c, p);
  return std::make_unique<NullPartiaLens>(c, p);
}
