// Linear resection of a frame: the projection matrix by the direct linear
// transform, then its focal, rotation and camera position after a short
// polish of the matrix toward a rotation with square pixels.
#include <algorithm>
#include <cmath>

#include "lens/lenseng.h"
#include "solver/framepose.h"
#include "solver/frameposeutil.h"

using namespace fpose;

// Replaces pts with one entry per usable tracker. X takes three numbers per point while x, y and
// far take one, so a tracker has to be rejected before the first insert or the arrays lose their
// common index.
void CollectResectPoints(Crank& c, int32_t oi, int32_t f, ResectPoints& pts) {
  pts = ResectPoints();
  CrankObj& o = *c.obj[oi];
  const CrankLens& L = *o.cam;
  pts.aspect = L.shotAspectRaw;
  pts.tripod = o.isTripod;
  SolverLensEng eng;
  LensEngineAt(L, f, eng);
  const double F = L.invTanHalfFov[f] * L.fovScale;
  for (auto& tp : o.trks) {
    const CrankTrk& t = *tp;
    const TrkKey* kp = UsableKeyAt(t, f);
    if (!kp) continue;
    const TrkKey& k = *kp;
    const double X[3] = {t.trkPos.x, t.trkPos.y, t.trkPos.z};
    const ::Point q = eng.Undistort(::Point(k.u, k.v), F);
    if (!std::isfinite(q.x) || !std::isfinite(q.y)) continue;
    pts.X.insert(pts.X.end(), X, X + 3);
    pts.x.push_back(q.x);
    pts.y.push_back(q.y);
    pts.far.push_back(t.isFar);
  }
}

// A point gives two rows of A p = 0, from x * (row 2 . X) = row 0 . X and the same for y with row
// 1. Fewer than six points are refused, and P is left untouched on failure.
bool ResectFrameDlt(const ResectPoints& pts, double P[3][4]) {
  const int32_t N = pts.Count();
  if (2 * N < 12) return false;
  Matrix A(2 * static_cast<int64_t>(N), 12), p(12, 1);
  for (int32_t i = 0; i < N; ++i) {
    const double X = pts.X[3 * i], Y = pts.X[3 * i + 1], Z = pts.X[3 * i + 2];
    const double x = pts.x[i], y = pts.y[i];
    double* r0 = &A(2 * i, 0);
    double* r1 = &A(2 * i + 1, 0);
    const double a[12] = {X, Y, Z, 1, 0, 0, 0, 0, -x * X, -x * Y, -x * Z, -x};
    const double b[12] = {0, 0, 0, 0, X, Y, Z, 1, -y * X, -y * Y, -y * Z, -y};
    std::copy(a, a + 12, r0);
    std::copy(b, b + 12, r1);
  }
  if (Matrix::SolveHomogeneous(A, p) < 0.0) return false;
  if (!Finite(p.data, 12)) return false;
  const double X = pts.X[3 * (N - 1)], Y = pts.X[3 * (N - 1) + 1], Z = pts.X[3 * (N - 1) + 2];
  // A solution fits equally well with either sign, so the last point decides: if its depth comes
  // out as -3, the whole matrix is negated and the depth becomes 3.
  const double sgn = p[8] * X + p[9] * Y + p[10] * Z + p[11] < 0.0 ? -1.0 : 1.0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j) P[i][j] = sgn * p[4 * i + j];
  return true;
}

bool ResectFrameDlt(Crank& c, int32_t o, int32_t f, double P[3][4]) {
  ResectPoints pts;
  CollectResectPoints(c, o, f, pts);
  return ResectFrameDlt(pts, P);
}

// One Gauss-Newton step. q holds a matrix B with B[i][k] at q[i + 3k], the translation in q[9..11]
// and the two image scales in q[12] and q[13]. The returned norm is the residual at q, not after
// the step, constraint rows included. A failed solve returns a zero step and norm 0, which looks
// like a perfect fit unless ok is read.
double ProjectionPolishStep(const double q[14], double step[14], const ResectPoints& pts, bool* ok) {
  const int32_t N = pts.Count();
  const int64_t rows = 2 * static_cast<int64_t>(N) + 7 + (pts.tripod ? 3 : 0);
  // There are 14 unknowns, but three points without a tripod fill just 2 * 3 + 7 = 13 rows, hence
  // the minimum. Entries not written below have to start as zero.
  Matrix A(std::max<int64_t>(rows, 14), 14), b(std::max<int64_t>(rows, 14), 1), x(14, 1);
  int64_t r = 0;
  for (int32_t i = 0; i < N; ++i) {
    const double* P = &pts.X[3 * i];
    const double h = pts.far[i] ? 0.0 : 1.0;
    const double d0 = q[0] * P[0] + q[3] * P[1] + q[6] * P[2];
    const double d1 = q[1] * P[0] + q[4] * P[1] + q[7] * P[2];
    const double d2 = q[2] * P[0] + q[5] * P[1] + q[8] * P[2];
    // The camera looks down its negative z axis, so depth subtracts d2, and the derivatives of u
    // and v by that axis are positive multiples of u and v.
    const double w = q[11] - d2;
    const double u = (q[12] * d0 + q[9]) / w, v = (q[13] * d1 + q[10]) / w;
    double* ru = &A(r, 0);
    for (int k = 0; k < 3; ++k) {
      ru[3 * k] = q[12] * P[k] / w;
      ru[3 * k + 2] = u * P[k] / w;
    }
    ru[9] = h / w;
    ru[12] = d0 / w;
    ru[11] = -u * h / w;
    b[r++] = pts.x[i] - u;
    double* rv = &A(r, 0);
    for (int k = 0; k < 3; ++k) {
      rv[3 * k + 1] = q[13] * P[k] / w;
      rv[3 * k + 2] = v * P[k] / w;
    }
    rv[10] = h / w;
    rv[13] = d1 / w;
    rv[11] = -v * h / w;
    b[r++] = pts.y[i] - v;
  }
  for (int i = 0; i < 3; ++i) {
    double* row = &A(r, 0);
    double len2 = 0.0;
    for (int k = 0; k < 3; ++k) {
      // Soft unit length of one row of B: the derivative of 0.1 * len2 is 0.2 * q. With len2 = 1.1
      // the right side is -0.01, a pull toward shorter.
      row[i + 3 * k] = 0.2 * q[i + 3 * k];
      len2 += q[i + 3 * k] * q[i + 3 * k];
    }
    b[r++] = 0.1 * (1.0 - len2);
  }
  static const int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
  for (const auto& pr : pairs) {
    double* row = &A(r, 0);
    const int ca = pr[0], cb = pr[1];
    double dot = 0.0;
    for (int i = 0; i < 3; ++i) {
      row[3 * ca + i] = 0.1 * q[3 * cb + i];
      row[3 * cb + i] = 0.1 * q[3 * ca + i];
      dot += q[3 * ca + i] * q[3 * cb + i];
    }
    b[r++] = -0.1 * dot;
  }
  {
    double* row = &A(r, 0);
    // Square pixels mean q[13] = -aspect * q[12]; this row asks the step to remove the present
    // difference, at weight 0.1.
    row[12] = -0.1 * pts.aspect;
    row[13] = -0.1;
    b[r++] = -0.1 * (-pts.aspect * q[12] - q[13]);
  }
  if (pts.tripod)
    for (int k = 9; k < 12; ++k) {
      // For a tripod the translation step is pulled to zero, so q[9..11] stay near their starting
      // values.
      A(r, k) = 1.0;
      b[r++] = 0.0;
    }
  double norm = 0.0;
  for (int64_t i = 0; i < r; ++i) norm += b[i] * b[i];
  norm = std::sqrt(norm);
  const bool solved = A.SolveLeastSquares(x, b, -1e-6) >= 0 && Finite(x.data, 14) && std::isfinite(norm);
  if (ok) *ok = solved;
  for (int k = 0; k < 14; ++k) step[k] = solved ? x[k] : 0.0;
  return solved ? norm : 0.0;
}

double ProjectionPolishStep(const double q[14], double step[14], Crank& c, int32_t o, int32_t f) {
  ResectPoints pts;
  CollectResectPoints(c, o, f, pts);
  return ProjectionPolishStep(q, step, pts);
}

void DecomposeProjection(const double Pin[3][4], const ResectPoints& pts, double* focal, double R[3][3],
                         Vector* pos) {
  double P[3][4];
  // The third row of a projection has a unit rotation part, so dividing by its length fixes the
  // free scale. The factor is positive and keeps the sign of Pin.
  const double n3 = std::sqrt(Pin[2][0] * Pin[2][0] + Pin[2][1] * Pin[2][1] + Pin[2][2] * Pin[2][2]);
  const double inv = n3 > 0.0 ? 1.0 / n3 : 1.0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j) P[i][j] = Pin[i][j] * inv;
  double len[3];
  for (int i = 0; i < 3; ++i) len[i] = std::sqrt(P[i][0] * P[i][0] + P[i][1] * P[i][1] + P[i][2] * P[i][2]);
  const double t[3] = {P[0][3], P[1][3], P[2][3]};
  // The second and third rows change sign to give a y-up camera looking down -z. Flipping two rows
  // leaves the sign of the determinant as it was.
  const double scale[3] = {len[0] > 0 ? 1.0 / len[0] : 1.0, len[1] > 0 ? -1.0 / len[1] : -1.0,
                           len[2] > 0 ? -1.0 / len[2] : -1.0};
  double q[14];
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) q[3 * k + i] = P[i][k] * scale[i];
  q[9] = t[0], q[10] = t[1], q[11] = t[2];
  q[12] = len[0];
  q[13] = -len[1];

  // Polish, at most kPolishIterationCap steps; a failed solve keeps the last
  // accepted values.
  double s[14], qn[14], sn[14];
  bool ok = false;
  double e = ProjectionPolishStep(q, s, pts, &ok);
  double g = 1.0;
  auto length = [](const double* v) {
    double l = 0.0;
    for (int k = 0; k < 14; ++k) l += v[k] * v[k];
    return std::sqrt(l);
  };
  // g damps the step. A worse trial keeps q and s and cuts g from 1 to 0.3; accepted trials then
  // raise it to 0.54, 0.972 and 1. Rejected trials use up iterations too.
  for (int32_t it = 0; ok && it < kPolishIterationCap && length(s) * g > 1e-6; ++it) {
    for (int k = 0; k < 14; ++k) qn[k] = q[k] + g * s[k];
    bool okn = false;
    const double en = ProjectionPolishStep(qn, sn, pts, &okn);
    if (!okn) break;
    if (en > e) {
      g *= 0.3;
    } else {
      std::copy(qn, qn + 14, q);
      std::copy(sn, sn + 14, s);
      e = en;
      g = std::min(1.0, 1.8 * g);
    }
  }

  *focal = q[12];
  double B[3][3];
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) B[i][k] = q[i + 3 * k];
  // The polish leaves B merely close to a rotation. Reading three angles and rebuilding gives an
  // orthonormal R; the indices match RotXYZ, where entry [0][2] is sin(a2).
  const double a1 = std::atan2(-B[1][2], B[2][2]);
  const double a2 = std::atan2(B[0][2], std::sqrt(B[0][0] * B[0][0] + B[0][1] * B[0][1]));
  const double a3 = std::atan2(-B[0][1], B[0][0]);
  double Rr[9];
  RotXYZ(a1, a2, a3, Rr);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) R[i][j] = Rr[3 * i + j];
  const double T[3] = {q[9] / q[12], q[10] / q[13], -q[11]};
  *pos = Vector(-(R[0][0] * T[0] + R[1][0] * T[1] + R[2][0] * T[2]), -(R[0][1] * T[0] + R[1][1] * T[1] + R[2][1] * T[2]),
                -(R[0][2] * T[0] + R[1][2] * T[1] + R[2][2] * T[2]));
}

void DecomposeProjection(const double P[3][4], Crank& c, int32_t o, int32_t f, double* focal, double R[3][3],
                         Vector* pos) {
  ResectPoints pts;
  CollectResectPoints(c, o, f, pts);
  DecomposeProjection(P, pts, focal, R, pos);
}
