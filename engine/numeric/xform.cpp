/*
 * Builds rotations from Euler angles, reads the angles back, and composes, inverts and applies
 * affine transforms. Points are row vectors: rows 0 to 2 of m hold the images of the axes and row
 * 3 the translation, so in a product the left factor acts first. The builders and extractors use
 * radians, while the nearest-angle functions use degrees, so angles must be converted between
 * them. For each order, the builder's product, the entries its extractor reads and the indices
 * given to NearestGeneric must agree.
 */
#include "numeric/xform.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "foundation/crash.h"
#include "numeric/matrix.h"

namespace {

constexpr double kGimbal = 1e-8;  // hypot below this: gimbal lock
constexpr double kPole = 1e-8;    // degrees from +-90 counted as a pole

using M3 = double[3][3];

// r = a * b for 3x3 blocks.
void Mul3(const double a[3][3], const double b[3][3], double r[3][3]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
}

// Row-vector form: with the sine above the diagonal, a positive angle turns +Y towards +Z.
void Rx(double a, double r[3][3]) {
  const double c = std::cos(a), s = std::sin(a);
  const double v[3][3] = {{1, 0, 0}, {0, c, s}, {0, -s, c}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = v[i][j];
}

void Ry(double a, double r[3][3]) {
  const double c = std::cos(a), s = std::sin(a);
  const double v[3][3] = {{c, 0, -s}, {0, 1, 0}, {s, 0, c}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = v[i][j];
}

void Rz(double a, double r[3][3]) {
  const double c = std::cos(a), s = std::sin(a);
  const double v[3][3] = {{c, s, 0}, {-s, c, 0}, {0, 0, 1}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = v[i][j];
}

// t := first * second * third, origin zero.
void SetProduct(Transform& t, const double first[3][3], const double second[3][3], const double third[3][3]) {
  // Mul3 writes r while still reading a and b, so each product needs an array of its own.
  M3 ab, abc;
  Mul3(first, second, ab);
  Mul3(ab, third, abc);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) t.m[i][j] = abc[i][j];
  t.m[3][0] = t.m[3][1] = t.m[3][2] = 0.0;
}

// The three elementary rotations of a set of angles (about X, Y and Z).
struct Elementary {
  explicit Elementary(const Vector& a) {
    Rx(a.x, x);
    Ry(a.y, y);
    Rz(a.z, z);
  }
  M3 x, y, z;
};

// Nearest 32-bit integer, ties to even; saturates instead of overflowing.
int RoundToInt(double v) {
  // Only NaN differs from itself. It has to be caught before the cast, which is undefined for NaN
  // and for values outside the int range.
  if (!(v == v)) return 0;
  if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(std::nearbyint(v));
}

// Distance in degrees from the nearest whole turn: 350 / 360 rounds to 1 and gives 10, while 180 /
// 360 is a tie that rounds to 0 and leaves 180.
double Wrap(double v) { return std::fabs(v - 360.0 * RoundToInt(v / 360.0)); }

// Which components hold the first, middle and last angle, and the sign s for
// which L + s*F is the determined combination at M = +90 (at -90 it is -s).
struct OrderInfo {
  int f, mid, l;
  double plusSign;
};

double& Comp(Vector& v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }
double Comp(const Vector& v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }

Vector NearestGeneric(const Vector& a, const Vector& r, const OrderInfo& o) {
  double F = Comp(a, o.f), M = Comp(a, o.mid), L = Comp(a, o.l);
  const double rF = Comp(r, o.f), rM = Comp(r, o.mid), rL = Comp(r, o.l);
  const bool plusPole = std::fabs(M - 90.0) < kPole;
  const bool minusPole = std::fabs(M + 90.0) < kPole;
  if (plusPole || minusPole) {
    // Only L + s*F is determined: move F to the reference and keep the combination.
    const double s = plusPole ? o.plusSign : -o.plusSign;
    // With the XYZ order at M = 90, s is -1: F = 30, L = 50 keep 20, and a reference F of 10 gives
    // L = 20 + 10 = 30, the same rotation.
    const double keep = L + s * F;
    F = rF;
    L = keep - s * F;
  } else {
    // Adding 180 to the outer angles and mirroring the middle one gives the same rotation. The two
    // forms of M2 differ by a full turn and keep it within +-180 when M is.
    const double F2 = F + 180.0, L2 = L + 180.0;
    const double M2 = M >= 0.0 ? 180.0 - M : -180.0 - M;
    // The middle angle has no part in the cost, and a tie keeps the angles as given. For (170, 10,
    // 175) against (0, 170, 0) the costs are 345 and 15, so (350, 170, 355) is taken and the whole
    // turns below make it (-10, 170, -5).
    const double cost = Wrap(L - rL) + Wrap(F - rF);
    const double cost2 = Wrap(L2 - rL) + Wrap(F2 - rF);
    if (cost2 < cost) {
      F = F2;
      M = M2;
      L = L2;
    }
  }
  // Whole turns leave the rotation unchanged, so each angle can move on its own to within 180
  // degrees of its reference.
  F += 360.0 * RoundToInt((rF - F) / 360.0);
  M += 360.0 * RoundToInt((rM - M) / 360.0);
  L += 360.0 * RoundToInt((rL - L) / 360.0);
  Vector out;
  Comp(out, o.f) = F;
  Comp(out, o.mid) = M;
  Comp(out, o.l) = L;
  return out;
}

// Unit vector, zero stays zero.
Vector Unit(const Vector& v) { return v.Normalized(); }

}  // namespace

Transform Transform::operator*(const Transform& b) const {
  Transform r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r.m[i][j] = m[i][0] * b.m[0][j] + m[i][1] * b.m[1][j] + m[i][2] * b.m[2][j];
  // The unstored fourth column is 0, 0, 0, 1, which is why b's translation is added unscaled.
  for (int j = 0; j < 3; ++j)
    r.m[3][j] = m[3][0] * b.m[0][j] + m[3][1] * b.m[1][j] + m[3][2] * b.m[2][j] + b.m[3][j];
  return r;
}

Transform Transform::Inverse(const Transform& a) {
  const auto& R = a.m;
  // Adjugate, already transposed, so its first column holds the cofactors of R's first row that
  // the determinant needs.
  double adj[3][3] = {
      {R[1][1] * R[2][2] - R[1][2] * R[2][1], R[0][2] * R[2][1] - R[0][1] * R[2][2],
       R[0][1] * R[1][2] - R[0][2] * R[1][1]},
      {R[1][2] * R[2][0] - R[1][0] * R[2][2], R[0][0] * R[2][2] - R[0][2] * R[2][0],
       R[0][2] * R[1][0] - R[0][0] * R[1][2]},
      {R[1][0] * R[2][1] - R[1][1] * R[2][0], R[0][1] * R[2][0] - R[0][0] * R[2][1],
       R[0][0] * R[1][1] - R[0][1] * R[1][0]},
  };
  const double det = R[0][0] * adj[0][0] + R[0][1] * adj[1][0] + R[0][2] * adj[2][0];
  double f = det != 0.0 ? 1.0 / det : 0.0;
  // A determinant of 1e-310 is non-zero, yet its reciprocal exceeds the double range. With f = 0 a
  // finite input yields an all-zero result, not the identity, so callers can't detect failure by
  // comparing with the identity.
  if (!std::isfinite(f)) f = 0.0;  // reciprocal overflow: treated as a zero determinant
  Transform r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r.m[i][j] = adj[i][j] * f;
  // From q = p R + T follows p = q R^-1 - T R^-1, so the inverted block must be complete before
  // this row is computed.
  for (int j = 0; j < 3; ++j)
    r.m[3][j] = -(R[3][0] * r.m[0][j] + R[3][1] * r.m[1][j] + R[3][2] * r.m[2][j]);
  return r;
}

Transform Transform::FromMatrix(const Matrix& mat) {
  Transform t;
  ZV_ASSERT_TEXT(mat.m == 3 && mat.n == 4, "mat.m == 3 && mat.n == 4");
  if (mat.m != 3 || mat.n != 4) return t;  // identity
  // The matrix is row-major and multiplies column vectors, hence the transpose: its column i
  // becomes row i here, and column 3 the translation (data[7] goes to m[3][1]).
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j) t.m[i][j] = mat.data[j * 4 + i];
  return t;
}

// The name gives the order in which the rotations act on a point, X first. SetProduct also clears
// the translation, so a position must be set afterwards.
void Transform::RotFromAnglesXYZ(const Vector& a) {
  const Elementary e(a);
  SetProduct(*this, e.x, e.y, e.z);
}

void Transform::RotFromAnglesZYX(const Vector& a) {
  const Elementary e(a);
  SetProduct(*this, e.z, e.y, e.x);
}

void Transform::RotFromAnglesZXY(const Vector& a) {
  const Elementary e(a);
  SetProduct(*this, e.z, e.x, e.y);
}

void Transform::RotFromAnglesYXZ(const Vector& a) {
  const Elementary e(a);
  SetProduct(*this, e.y, e.x, e.z);
}

Vector operator*(const Vector& p, const Transform& t) {
  const auto& R = t.m;
  return Vector(p.x * R[0][0] + p.y * R[1][0] + p.z * R[2][0] + R[3][0],
                p.x * R[0][1] + p.y * R[1][1] + p.z * R[2][1] + R[3][1],
                p.x * R[0][2] + p.y * R[1][2] + p.z * R[2][2] + R[3][2]);
}

Vector RotateVector(const Vector& d, const Transform& t) {
  const auto& R = t.m;
  return Vector(d.x * R[0][0] + d.y * R[1][0] + d.z * R[2][0], d.x * R[0][1] + d.y * R[1][1] + d.z * R[2][1],
                d.x * R[0][2] + d.y * R[1][2] + d.z * R[2][2]);
}

Vector AnglesXYZ(const Transform& t) {
  const auto& R = t.m;
  const double h = std::hypot(R[0][0], R[0][1]);
  // At the pole only a combination of the outer angles is determined, so X is fixed at 0 and Z
  // takes all of it from row 1, which is then (-sin z, cos z, 0).
  if (h < kGimbal) return Vector(0.0, std::atan2(-R[0][2], 0.0), std::atan2(-R[1][0], R[1][1]));
  // For a pure rotation h is |cos y|. Being non-negative, it confines the middle angle to +-90
  // degrees.
  return Vector(std::atan2(R[1][2], R[2][2]), std::atan2(-R[0][2], h), std::atan2(R[0][1], R[0][0]));
}

Vector AnglesZYX(const Transform& t) {
  const auto& R = t.m;
  const double h = std::hypot(R[0][0], R[1][0]);
  if (h < kGimbal) return Vector(std::atan2(R[1][2], R[1][1]), std::atan2(R[2][0], 0.0), 0.0);
  return Vector(std::atan2(-R[2][1], R[2][2]), std::atan2(R[2][0], h), std::atan2(-R[1][0], R[0][0]));
}

Vector AnglesZXY(const Transform& t) {
  const auto& R = t.m;
  const double h = std::hypot(R[0][1], R[1][1]);
  if (h < kGimbal) return Vector(std::atan2(-R[2][1], 0.0), std::atan2(-R[0][2], R[0][0]), 0.0);
  return Vector(std::atan2(-R[2][1], h), std::atan2(R[2][0], R[2][2]), std::atan2(R[0][1], R[1][1]));
}

Vector AnglesYXZ(const Transform& t) {
  const auto& R = t.m;
  const double h = std::hypot(R[1][0], R[1][1]);
  if (h < kGimbal) return Vector(std::atan2(R[1][2], 0.0), 0.0, std::atan2(R[0][1], R[0][0]));
  return Vector(std::atan2(R[1][2], h), std::atan2(-R[0][2], R[2][2]), std::atan2(-R[1][0], R[1][1]));
}

Vector NearestAnglesXYZ(const Vector& a, const Vector& r) { return NearestGeneric(a, r, {0, 1, 2, -1.0}); }
Vector NearestAnglesZYX(const Vector& a, const Vector& r) { return NearestGeneric(a, r, {2, 1, 0, +1.0}); }
Vector NearestAnglesZXY(const Vector& a, const Vector& r) { return NearestGeneric(a, r, {2, 0, 1, -1.0}); }
Vector NearestAnglesYXZ(const Vector& a, const Vector& r) { return NearestGeneric(a, r, {1, 0, 2, +1.0}); }

void RotFromAngles(Transform& t, int order, const Vector& a) {
  switch (order) {
    case EULER_XYZ: t.RotFromAnglesXYZ(a); break;
    case EULER_ZYX: t.RotFromAnglesZYX(a); break;
    case EULER_YXZ: t.RotFromAnglesYXZ(a); break;
    // Any unlisted order value means ZXY; the two switches below share this default, so building
    // and reading back stay consistent.
    default: t.RotFromAnglesZXY(a); break;
  }
}

Vector AnglesOf(const Transform& t, int order) {
  switch (order) {
    case EULER_XYZ: return AnglesXYZ(t);
    case EULER_ZYX: return AnglesZYX(t);
    case EULER_YXZ: return AnglesYXZ(t);
    default: return AnglesZXY(t);
  }
}

Vector NearestAngles(int order, const Vector& a, const Vector& r) {
  switch (order) {
    case EULER_XYZ: return NearestAnglesXYZ(a, r);
    case EULER_ZYX: return NearestAnglesZYX(a, r);
    case EULER_YXZ: return NearestAnglesYXZ(a, r);
    default: return NearestAnglesZXY(a, r);
  }
}

void OrthoKeepZ(Transform& t) {
  Vector z = Unit(t.Row(2));
  // Cross product of the world Z axis with z: horizontal and perpendicular to z. Its length is the
  // sine of z's tilt from vertical, so it fades as z becomes upright.
  Vector x(-z.y, z.x, 0.0);
  if (x.Length() < 0.001) {
    Vector old = t.Row(0);
    old.z = 0.0;
    x = Unit(old);
    // The flattened old X need not be perpendicular to z, so here z gives way slightly, by less
    // than the threshold's tilt.
    z = Unit(z - x * Dot(x, z));
  } else {
    x = Unit(x);
  }
  // Taking z cross x in this order makes the rows right-handed; swapping the operands would mirror
  // the frame.
  const Vector y = Unit(Cross(z, x));
  t.SetRow(0, x);
  t.SetRow(1, y);
  t.SetRow(2, z);
}

double SegmentDistance(double x, double y, double ax, double ay, double bx, double by) {
  const double dx = bx - ax, dy = by - ay, l2 = dx * dx + dy * dy;
  // A segment of zero length would divide by zero; s = 0 measures to its start point instead.
  double s = l2 > 0 ? ((x - ax) * dx + (y - ay) * dy) / l2 : 0;
  // Limits the foot of the perpendicular to the segment: for (5, 4) and the segment (0, 0) to (2,
  // 0), s = 2.5 becomes 1 and the distance is hypot(3, 4) = 5.
  s = std::clamp(s, 0.0, 1.0);
  return std::hypot(x - (ax + s * dx), y - (ay + s * dy));
}
