/*
 * Turns one point seen in one frame into its image position, the derivatives of that position, and
 * the sums those derivatives add to the normal equations. A geometry step (ProjectObservation, or
 * VRObservationJacobian for direction images) fills an ObsJacobian, a lens step yields the
 * distorted point and a 2x2 matrix, ApplyLensJacobian chains that matrix into the rows, and
 * AccumulateObservation adds the weighted products to the caller's blocks. CommonObservation runs
 * the whole chain for a plain six-column camera, and CommonObservations does so for many keys in
 * SIMD lanes, matching the scalar arithmetic. Nothing is kept between calls.
 */
#include "bundle/projderiv.h"

#include <algorithm>
#include <cmath>
#include <immintrin.h>

#include "bundle/partialens.h"
#include "foundation/cpufeat.h"
#include "foundation/crash.h"
#include "lens/lenseng.h"
#include "numeric/lanes.h"
#include "numeric/matrix.h"
#include "numeric/xform.h"

namespace {

// Matrices are row-major throughout. out must not be the array v, because each row reads all of v
// after earlier rows have already been written.
inline void MulMV(const double M[9], const double v[3], double out[3]) {
  for (int i = 0; i < 3; ++i) out[i] = M[3 * i] * v[0] + M[3 * i + 1] * v[1] + M[3 * i + 2] * v[2];
}
// C must be distinct from both A and B, since every element of C needs inputs that an earlier
// write would have replaced.
inline void MulMM(const double A[9], const double B[9], double C[9]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) C[3 * i + j] = A[3 * i] * B[j] + A[3 * i + 1] * B[3 + j] + A[3 * i + 2] * B[6 + j];
}
inline double Dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline void Cross(const double a[3], const double b[3], double c[3]) {
  c[0] = a[1] * b[2] - a[2] * b[1];
  c[1] = a[2] * b[0] - a[0] * b[2];
  c[2] = a[0] * b[1] - a[1] * b[0];
}
// A zero vector stays zero instead of becoming NaN. VRDirectionError relies on this: a zero ray
// then has a zero dot product and scores the full error of 1.
inline void Unit(double v[3]) {
  const double l = std::sqrt(Dot(v, v));
  if (l == 0.0) return;
  v[0] /= l, v[1] /= l, v[2] /= l;
}

// Right-handed rotations about x, y, z acting on column vectors, and their
// derivatives by the angle.
void Rx(double t, double M[9], bool d) {
  const double c = std::cos(t), s = std::sin(t);
  if (!d) {
    const double m[9] = {1, 0, 0, 0, c, -s, 0, s, c};
    for (int i = 0; i < 9; ++i) M[i] = m[i];
  } else {
    // The fixed axis's constant 1 differentiates to 0, so this matrix is not a rotation. At t = 0
    // it maps (0,1,0) to (0,0,1), the direction in which a growing angle carries the y axis.
    const double m[9] = {0, 0, 0, 0, -s, -c, 0, c, -s};
    for (int i = 0; i < 9; ++i) M[i] = m[i];
  }
}
void Ry(double t, double M[9], bool d) {
  const double c = std::cos(t), s = std::sin(t);
  if (!d) {
    const double m[9] = {c, 0, s, 0, 1, 0, -s, 0, c};
    for (int i = 0; i < 9; ++i) M[i] = m[i];
  } else {
    const double m[9] = {-s, 0, c, 0, 0, 0, -c, 0, -s};
    for (int i = 0; i < 9; ++i) M[i] = m[i];
  }
}
void Rz(double t, double M[9], bool d) {
  const double c = std::cos(t), s = std::sin(t);
  if (!d) {
    const double m[9] = {c, -s, 0, s, c, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i) M[i] = m[i];
  } else {
    const double m[9] = {-s, -c, 0, c, -s, 0, 0, 0, 0};
    for (int i = 0; i < 9; ++i) M[i] = m[i];
  }
}
// The product A B is finished in t before out is written, so out may be A or B but not C.
void Prod3(const double A[9], const double B[9], const double C[9], double out[9]) {
  double t[9];
  MulMM(A, B, t);
  MulMM(t, C, out);
}

// Object-to-world rotation of a world-held object and its derivative by
// angle k (k = -1: the rotation itself).
void ObjectRotation(const double ang[3], int k, double R[9]) {
  // The order is Rz(ang[1]) Rx(ang[0]) Ry(ang[2]), so the y rotation acts on the vector first.
  // Each angle sits in exactly one factor, hence by the product rule the derivative by angle k is
  // the same product with that one factor differentiated.
  double a[9], b[9], c[9];
  Rz(ang[1], a, k == 1);
  Rx(ang[0], b, k == 0);
  Ry(ang[2], c, k == 2);
  Prod3(a, b, c, R);
}

}  // namespace

// Angle conventions differ by pose kind: a world-held object gets the object-to-world rotation of
// ObjectRotation, every other kind the world-to-camera rotation built below. RotationPartials
// differentiates exactly these two forms, so a change to the order or signs here must be made
// there too.
void RotationFromAngles(int32_t isObject, const double ang[3], double R[9]) {
  if (isObject == OBJ_IN_WLD) {
    ObjectRotation(ang, -1, R);
    return;
  }
  double a[9], b[9], c[9], d[9], t[9];
  Rz(-ang[2], a, false);
  Rx(-ang[0], b, false);
  Ry(-ang[1], c, false);
  // The fixed quarter turn applies first and swaps axes, (x, y, z) to (x, z, -y). With all angles
  // zero the world direction (0,1,0) becomes (0,0,-1), the viewing axis, and world up (0,0,1)
  // becomes camera y.
  Rx(-M_PI / 2, d, false);
  Prod3(a, b, c, t);
  MulMM(t, d, R);
}

// Writes d(R v)/d(angle k) into column k of out. A null ang selects the incremental form, three
// small rotations applied on the left of the current R. Otherwise ang must hold the angles that R
// was built from, because those branches work from ang and do not read R. For a world-held object
// a non-null RK carries the columns on into camera axes.
void RotationPartials(int32_t isObject, const double R[9], const double* ang, const double* RK, const double v[3],
                      double out[9]) {
  double o[9];
  // There is no angle form for an object held in camera axes, so such a caller has to pass a null
  // ang.
  if (ang) ZV_ASSERT_TEXT(isObject != OBJ_IN_CAM, "is_object == OBJ_IN_WLD");
  if (!ang) {
    double w[3];
    MulMV(R, v, w);
    // Column k is the cross product of unit axis k with w = R v. For w = (1,2,3) column 0 is
    // (0,-3,2), the initial motion of w under a small turn about x.
    const double m[9] = {0, w[2], -w[1], -w[2], 0, w[0], w[1], -w[0], 0};
    for (int i = 0; i < 9; ++i) o[i] = m[i];
  } else if (isObject == OBJ_IN_WLD) {
    for (int k = 0; k < 3; ++k) {
      double D[9], col[3];
      ObjectRotation(ang, k, D);
      MulMV(D, v, col);
      for (int i = 0; i < 3; ++i) o[3 * i + k] = col[i];
    }
  } else {
    // Closed form of the camera rotation's derivatives. With A and B as below, R v is x = c2 A -
    // s2 B, y = -(s2 A + c2 B), z = c0 (s1 v0 - c1 v1) - s0 v2, which is the matrix product of
    // RotationFromAngles multiplied out. B0, A1 and B1 are the derivatives of B and A by the angle
    // in their group.
    const double c0 = std::cos(ang[0]), s0 = std::sin(ang[0]);
    const double c1 = std::cos(ang[1]), s1 = std::sin(ang[1]);
    const double c2 = std::cos(ang[2]), s2 = std::sin(ang[2]);
    const double A = c1 * v[0] + s1 * v[1];
    const double B = s0 * (c1 * v[1] - s1 * v[0]) - c0 * v[2];
    // angle 0
    const double B0 = c0 * (c1 * v[1] - s1 * v[0]) + s0 * v[2];
    o[0] = -s2 * B0;
    o[3] = -c2 * B0;
    o[6] = -s0 * (s1 * v[0] - c1 * v[1]) - c0 * v[2];
    // angle 1
    const double A1 = -s1 * v[0] + c1 * v[1];
    const double B1 = s0 * (-s1 * v[1] - c1 * v[0]);
    o[1] = c2 * A1 - s2 * B1;
    o[4] = -(s2 * A1 + c2 * B1);
    o[7] = c0 * (c1 * v[0] + s1 * v[1]);
    // angle 2
    o[2] = -s2 * A - c2 * B;
    o[5] = -(c2 * A - s2 * B);
    // Angle 2 is the last rotation applied and turns about the camera's z axis, so it leaves z
    // unchanged.
    o[8] = 0.0;
  }
  if (RK && isObject == OBJ_IN_WLD) {
    MulMM(RK, o, out);
  } else {
    for (int i = 0; i < 9; ++i) out[i] = o[i];
  }
}

namespace {

// The projection's body, inlined into the common observation's pass, where
// the camera kind and the widths are known.
__attribute__((always_inline)) inline int32_t ProjectBody(const ObsGeometry& g, ObsJacobian& jac) {
  // The factors put focal length, aspect and the viewing direction into the camera-space point, so
  // that p[2] is positive in front of a camera looking down -z. With F = 2, a = 1, s = 1, an
  // identity rotation and X - T = (1,1,-4), p is (2,-2,4) and the image point is (0.5,-0.5): y
  // grows downward.
  const double q[3] = {g.F, -g.F * g.a, -1.0};
  const double is = 1.0 / g.s;
  double Mr[9];  // rotation taking X/s into camera axes
  double w3[3], p[3], off[3] = {0, 0, 0};
  // The three pose kinds reduce to one form, camera point = Mr w3 + off, with lengths divided by
  // s. A camera subtracts its position before rotating, except for far points, which act as
  // directions. An object adds its position after rotating, and a world-held one then passes
  // through the camera given by RK and CK.
  if (g.isObject == POSE_CAMERA) {
    for (int i = 0; i < 9; ++i) Mr[i] = g.R[i];
    for (int i = 0; i < 3; ++i) w3[i] = g.isFar ? g.X[i] * is : (g.X[i] - g.T[i]) * is;
  } else if (g.isObject == OBJ_IN_CAM) {
    for (int i = 0; i < 9; ++i) Mr[i] = g.R[i];
    for (int i = 0; i < 3; ++i) w3[i] = g.X[i] * is, off[i] = g.T[i] * is;
  } else {
    MulMM(g.RK, g.R, Mr);
    double d[3];
    for (int i = 0; i < 3; ++i) w3[i] = g.X[i] * is, d[i] = (g.T[i] - g.CK[i]) * is;
    MulMV(g.RK, d, off);
  }
  MulMV(Mr, w3, p);
  // Kept before off and q are applied, because the rotation columns below need the rotated vector
  // alone. An object's own translation does not turn with it.
  const double Rw[3] = {p[0], p[1], p[2]};
  for (int i = 0; i < 3; ++i) p[i] = q[i] * (p[i] + off[i]);

  // g.m shifts the depth used for y but not the one used for x, so the two image axes may have
  // different centres of projection. Far points ignore the shift.
  const bool main = g.hasMain && !g.isFar;
  const double pzy = main ? p[2] + g.m * is : p[2];
  // At or behind the image plane the projection has no meaning.
  if (!(p[2] > 1e-12) || !(pzy > 1e-12)) return 0;
  // Past the test above both depths are positive. Its negated comparisons reject NaN too, and a
  // rejected point returns 0 before anything is written to jac.
  const double gx = 1.0 / p[2], gy = main ? 1.0 / pzy : gx;  // without it pzy is p[2]
  const double x = p[0] * gx, y = p[1] * gy;
  jac.x = x;
  jac.y = y;
  jac.Jm[0] = 0.0;
  // From y = p[1] / (p[2] + m / s), the derivative by the unscaled m is -y * gy / s. With p[1] =
  // -2, p[2] = 4, m = 1 and s = 1, y is -0.4 and the derivative 0.08.
  jac.Jm[1] = main ? -y * gy * is : 0.0;
  // Quotient rule, turning the change dp of the scaled point into image changes. For p = (2,-2,4)
  // a step along camera z has dp = (0,0,-1) and moves x by -0.5 * 0.25 * -1 = 0.125. The main
  // shift is constant here, so dp[2] serves both rows.
  auto rows = [&](const double dp[3], double* r0, double* r1) {
    *r0 = gx * dp[0] - x * gx * dp[2];
    *r1 = gy * dp[1] - y * gy * dp[2];
  };
  // Takes column k of a camera-space derivative and applies the same factors q that p received.
  // Skipping them would mix units with gx, gy, x and y.
  auto column = [&](const double D[9], int k, double dp[3]) {
    for (int i = 0; i < 3; ++i) dp[i] = q[i] * D[3 * i + k];
  };

  // Tracker, and the camera's position columns from it.
  double Jt[2][3];
  for (int k = 0; k < 3; ++k) {
    double dp[3];
    column(Mr, k, dp);
    rows(dp, &Jt[0][k], &Jt[1][k]);
  }
  // Locked axes are zeroed in the output copy alone. The local Jt stays whole because the camera's
  // position columns are its negatives, and a locked tracker must not freeze the camera.
  for (int k = 0; k < 3; ++k) {
    const bool off = (g.trkMask >> k) & 1;
    jac.Jt[0][k] = off ? 0.0 : Jt[0][k];
    jac.Jt[1][k] = off ? 0.0 : Jt[1][k];
  }

  // Object pose. The incremental form of a rotation that is Mr: the
  // partials' R w3 is the one above.
  double D[9];
  // Reuses the rotated vector already at hand instead of multiplying by R again. A world-held
  // object is excluded because its increments turn about world axes and then need RK.
  if (!g.ang && g.isObject != OBJ_IN_WLD) {
    const double m[9] = {0, Rw[2], -Rw[1], -Rw[2], 0, Rw[0], Rw[1], -Rw[0], 0};
    for (int i = 0; i < 9; ++i) D[i] = m[i];
  } else {
    RotationPartials(g.isObject, g.R, g.ang, g.RK, w3, D);
  }
  for (int k = 0; k < 3; ++k) {
    double dp[3];
    column(D, k, dp);
    rows(dp, &jac.Jo[0][k], &jac.Jo[1][k]);
    // Rotation locks sit in bits 3 to 5 of the mask and position locks in bits 0 to 2, while in
    // the Jacobian the rotation columns come first, 0 to 2, and position follows in 3 to 5.
    if ((g.rotMask >> (3 + k)) & 1) jac.Jo[0][k] = jac.Jo[1][k] = 0.0;
  }
  if (g.n == 6) {
    for (int k = 0; k < 3; ++k) {
      double r0, r1;
      if (g.isObject == POSE_CAMERA) {
        // The camera depends on X - T alone, so moving it is the opposite of moving the tracker. A
        // far point does not respond to camera position at all.
        r0 = g.isFar ? 0.0 : -Jt[0][k];
        r1 = g.isFar ? 0.0 : -Jt[1][k];
      } else {
        // An object's translation enters after its own rotation: directly along camera axis k for
        // an object in camera axes, through column k of RK for one held in the world.
        double dp[3] = {0, 0, 0};
        if (g.isObject == OBJ_IN_CAM)
          dp[k] = q[k];
        else
          column(g.RK, k, dp);
        rows(dp, &r0, &r1);
      }
      const bool off = (g.posMask >> k) & 1;
      jac.Jo[0][3 + k] = off ? 0.0 : r0;
      jac.Jo[1][3 + k] = off ? 0.0 : r1;
    }
  }

  // Camera of a world-held object.
  if (g.isObject == OBJ_IN_WLD && g.nK > 0) {
    // v is the point relative to the camera, in world axes and divided by s. To that camera it is
    // an ordinary world point, so its rotation columns come from the camera form of
    // RotationPartials.
    double v[3], t[3], d[3];
    MulMV(g.R, w3, t);
    for (int i = 0; i < 3; ++i) d[i] = (g.T[i] - g.CK[i]) * is;
    for (int i = 0; i < 3; ++i) v[i] = t[i] + d[i];
    double DK[9];
    RotationPartials(POSE_CAMERA, g.RK, g.angK, nullptr, v, DK);
    for (int k = 0; k < 3; ++k) {
      double dp[3];
      column(DK, k, dp);
      rows(dp, &jac.Jk[0][k], &jac.Jk[1][k]);
      if ((g.rotMaskK >> (3 + k)) & 1) jac.Jk[0][k] = jac.Jk[1][k] = 0.0;
    }
    if (g.nK == 6) {
      for (int k = 0; k < 3; ++k) {
        double dp[3];
        column(g.RK, k, dp);
        double r0, r1;
        rows(dp, &r0, &r1);
        const bool off = (g.posMaskK >> k) & 1;
        // The minus comes from T - CK: moving the camera by some amount is moving the object by
        // the opposite. The object's own position columns above have the plus sign.
        jac.Jk[0][3 + k] = off ? 0.0 : -r0;
        jac.Jk[1][3 + k] = off ? 0.0 : -r1;
      }
    }
  }
  return 1;
}

}  // namespace

// Returns 1 with jac filled, or 0 with jac untouched when the point is at or behind the image
// plane. Jo columns 3 to 5 are written when n is 6, and Jk for a world-held object when nK is
// above 0.
int32_t ProjectObservation(const ObsGeometry& g, ObsJacobian& jac) { return ProjectBody(g, jac); }

// Maps image coordinates in -1..1 to a unit direction by longitude u * pi and latitude v * pi / 2.
// The centre (0,0) gives (0,0,-1), u = 0.5 gives (1,0,0), and v = 1 gives (0,-1,0), so v grows
// downward as y does in the flat projection.
void VRKeyDirection(double u, double v, double d[3]) {
  const double lon = (u + 1.0) * M_PI - M_PI;
  const double lat = (v + 1.0) * (M_PI / 2) - M_PI / 2;
  d[0] = std::cos(lat) * std::sin(lon);
  d[1] = -std::sin(lat);
  d[2] = -std::cos(lat) * std::cos(lon);
}

// Builds two unit vectors perpendicular to d and to each other. The helper axis is z unless d
// leans strongly along z, then y, so the cross product cannot vanish for a unit d. For d =
// (0,0,-1) the helper is y, giving e1 = (1,0,0) and e2 = (0,-1,0). VRObservationJacobian and
// VRDirectionError share this basis, so their errors agree.
void VRTangentBasis(const double d[3], double e1[3], double e2[3]) {
  static const double z[3] = {0, 0, 1}, y[3] = {0, 1, 0};
  Cross(d, std::fabs(d[2]) <= 0.7 ? z : y, e1);
  Unit(e1);
  Cross(d, e1, e2);
  Unit(e2);
}

// For a unit d this is the squared sine of the angle between the ray and d: 30 degrees gives 0.25.
// The sine falls again past 90 degrees, so any ray at or beyond a right angle is held at the
// maximum of 1, as is a zero ray.
double VRDirectionError(const double p[3], const double d[3]) {
  double ph[3] = {p[0], p[1], p[2]};
  Unit(ph);
  if (Dot(d, ph) <= 0.0) return 1.0;
  double e1[3], e2[3];
  VRTangentBasis(d, e1, e2);
  const double a = Dot(e1, ph), b = Dot(e2, ph);
  return a * a + b * b;
}

// Gives the ray from the camera to the point in camera axes, without dividing by s and without
// normalising. The pose kinds follow the same three chains as ProjectBody.
void VRRay(const ObsGeometry& g, double p[3]) {
  double t[3];
  if (g.isObject == POSE_CAMERA) {
    for (int i = 0; i < 3; ++i) t[i] = g.isFar ? g.X[i] : g.X[i] - g.T[i];
    MulMV(g.R, t, p);
  } else if (g.isObject == OBJ_IN_CAM) {
    MulMV(g.R, g.X, p);
    for (int i = 0; i < 3; ++i) p[i] += g.T[i];
  } else {
    MulMV(g.R, g.X, t);
    for (int i = 0; i < 3; ++i) t[i] += g.T[i] - g.CK[i];
    MulMV(g.RK, t, p);
  }
}

// Counterpart of ProjectBody for direction images. The error lives in the tangent plane of the
// tracked direction d, which must be a unit vector, so there is no depth test and no lens step. Jm
// is not written.
int32_t VRObservationJacobian(const ObsGeometry& g, const double d[3], ObsJacobian& jac) {
  double p[3];
  VRRay(g, p);
  // The limit scales with g.s, so it means the same in any scene unit. The negated test below also
  // turns away a NaN length, returning 0 with jac untouched.
  const double n2 = Dot(p, p), n = std::sqrt(n2);
  // A tracker at the camera centre has no direction.
  if (!(n > 1e-12 * g.s)) return 0;
  double e1[3], e2[3];
  VRTangentBasis(d, e1, e2);
  // These are already residuals, target minus projection, because d itself has zero tangent
  // components. The columns below differentiate the projection, hence without the minus sign, like
  // the flat case's r = tracked - projected.
  jac.x = -Dot(e1, p) / n;
  jac.y = -Dot(e2, p) / n;
  // Rows e^T U with U = (|p|^2 I - p p^T) / |p|^3.
  double a1[3], a2[3];
  // Normalising removes any change along the ray, so each row is the basis vector less its part
  // along p, divided by the length. For p = (0,0,-2) and e1 = (1,0,0), a1 is (0.5,0,0): sideways
  // motion counts at half size from distance 2.
  const double n3 = n2 * n, pe1 = Dot(p, e1), pe2 = Dot(p, e2);
  for (int i = 0; i < 3; ++i) {
    a1[i] = (n2 * e1[i] - pe1 * p[i]) / n3;
    a2[i] = (n2 * e2[i] - pe2 * p[i]) / n3;
  }
  // Projects column k of a camera-space derivative onto the two rows. Lengths here are unscaled,
  // so tracker and position columns pass g.s to become derivatives by length / s, as in
  // ProjectBody. Angles pass 1.
  auto put = [&](const double D[9], int k, double scale, double* r0, double* r1) {
    const double c[3] = {D[k] * scale, D[3 + k] * scale, D[6 + k] * scale};
    *r0 = Dot(a1, c);
    *r1 = Dot(a2, c);
  };
  double M[9];
  if (g.isObject == OBJ_IN_WLD)
    MulMM(g.RK, g.R, M);
  else
    for (int i = 0; i < 9; ++i) M[i] = g.R[i];
  for (int k = 0; k < 3; ++k) {
    put(M, k, g.s, &jac.Jt[0][k], &jac.Jt[1][k]);
    if ((g.trkMask >> k) & 1) jac.Jt[0][k] = jac.Jt[1][k] = 0.0;
  }
  double v[3];
  // This is the vector the pose's own rotation acts on: relative to the camera for a near point,
  // the point or direction itself otherwise. An object's translation is left out because it is
  // added after the rotation.
  for (int i = 0; i < 3; ++i)
    v[i] = g.isObject == POSE_CAMERA && !g.isFar ? g.X[i] - g.T[i] : g.X[i];
  double D[9];
  RotationPartials(g.isObject, g.R, g.ang, g.RK, v, D);
  for (int k = 0; k < 3; ++k) {
    put(D, k, 1.0, &jac.Jo[0][k], &jac.Jo[1][k]);
    if ((g.rotMask >> (3 + k)) & 1) jac.Jo[0][k] = jac.Jo[1][k] = 0.0;
  }
  if (g.n == 6) {
    static const double I[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int k = 0; k < 3; ++k) {
      double r0 = 0.0, r1 = 0.0;
      if (g.isObject == POSE_CAMERA) {
        if (!g.isFar) put(g.R, k, -g.s, &r0, &r1);
      } else {
        put(g.isObject == OBJ_IN_CAM ? I : g.RK, k, g.s, &r0, &r1);
      }
      const bool off = (g.posMask >> k) & 1;
      jac.Jo[0][3 + k] = off ? 0.0 : r0;
      jac.Jo[1][3 + k] = off ? 0.0 : r1;
    }
  }
  if (g.isObject == OBJ_IN_WLD && g.nK > 0) {
    // The point relative to the camera, still in world axes; RK is applied inside
    // RotationPartials.
    double t[3];
    MulMV(g.R, g.X, t);
    for (int i = 0; i < 3; ++i) t[i] += g.T[i] - g.CK[i];
    double DK[9];
    RotationPartials(POSE_CAMERA, g.RK, g.angK, nullptr, t, DK);
    for (int k = 0; k < 3; ++k) {
      put(DK, k, 1.0, &jac.Jk[0][k], &jac.Jk[1][k]);
      if ((g.rotMaskK >> (3 + k)) & 1) jac.Jk[0][k] = jac.Jk[1][k] = 0.0;
    }
    if (g.nK == 6) {
      for (int k = 0; k < 3; ++k) {
        double r0, r1;
        put(g.RK, k, -g.s, &r0, &r1);
        const bool off = (g.posMaskK >> k) & 1;
        jac.Jk[0][3 + k] = off ? 0.0 : r0;
        jac.Jk[1][3 + k] = off ? 0.0 : r1;
      }
    }
  }
  return 1;
}

void LensThroughCalculator(const PartiaLens& pl, int32_t f, const ObsJacobian& jac, LensDeriv& ld, double* L,
                           int64_t ldL, double P[2]) {
  pl.Distort(f, jac.x, jac.y, ld.out, ld.J, L, ldL, P, 0);
}

// Alternative to LensThroughCalculator that asks the lens engine itself. dPt and dPa are
// caller-owned work matrices, resized when their shape does not match, and after a successful
// engine call dPa holds the derivatives by the lens parameters. Returns 1 when ld can be used.
int32_t LensThroughEngine(const SolverLensEng& eng, double F, const ObsJacobian& jac, LensDeriv& ld, Matrix& dPt,
                          Matrix& dPa) {
  const Point in(jac.x, jac.y);
  Point out;
  if (eng.noDistortion || !eng.distortDeriv) {
    // Both cases write the identity, but a lens that distorts without offering derivatives still
    // returns 0, so the caller can tell it from a lens with no distortion.
    ld.out[0] = jac.x, ld.out[1] = jac.y;
    ld.J[0] = 1, ld.J[1] = 0, ld.J[2] = 0, ld.J[3] = 1;
    return eng.noDistortion ? 1 : 0;
  }
  if (dPt.m != 2 || dPt.n != 2) dPt.Resize(2, 2);
  const int32_t np = ObjLensParmCount(eng.parms.model);
  if (dPa.m != 2 || dPa.n != np) dPa.Resize(2, np);
  if (!eng.distortDeriv(eng, in, out, F, dPt, dPa)) return 0;
  ld.out[0] = out.x, ld.out[1] = out.y;
  for (int i = 0; i < 4; ++i) ld.J[i] = dPt[i];
  return 1;
}

// Central difference of the distorted point by focal length, with the undistorted input held
// fixed. For F = 1000 the step is 0.001 and the divisor 0.002. The result is zero where the early
// tests apply, including a zero or NaN F, for which no usable step exists.
void EngineFocalPartial(const SolverLensEng& eng, double x, double y, double F, double d[2]) {
  d[0] = d[1] = 0.0;
  if (eng.noDistortion || !eng.distort || eng.parms.model == 1) return;
  const double h = 1e-6 * std::fabs(F);
  if (!(h > 0.0)) return;
  const Point p = eng.Distort(Point(x, y), F + h), m = eng.Distort(Point(x, y), F - h);
  d[0] = (p.x - m.x) / (2 * h);
  d[1] = (p.y - m.y) / (2 * h);
}

namespace {

__attribute__((always_inline)) inline void ApplyLensBody(const double J[4], ObsJacobian& jac, int32_t n, int32_t nK) {
  // Chain rule with the lens's 2x2 matrix, whose first row belongs to distorted x. Both old values
  // are read before either is written, since each new row needs the pair. The weights must come
  // after this step, because it mixes the x and y rows.
  auto apply = [&](double* r0, double* r1, int cols, int stride) {
    for (int k = 0; k < cols; ++k) {
      const double a = r0[k * stride], b = r1[k * stride];
      r0[k * stride] = J[0] * a + J[1] * b;
      r1[k * stride] = J[2] * a + J[3] * b;
    }
  };
  apply(jac.Jt[0], jac.Jt[1], 3, 1);
  apply(jac.Jo[0], jac.Jo[1], n, 1);
  apply(jac.Jk[0], jac.Jk[1], nK, 1);
  apply(&jac.Jm[0], &jac.Jm[1], 1, 1);
}

}  // namespace

void ApplyLensJacobian(const double J[4], ObsJacobian& jac, int32_t n, int32_t nK) { ApplyLensBody(J, jac, n, nK); }

// Solves for the image shift when each row is seen at its own time. The shift is image speed times
// h times the row without the shift, which is v / X. For rs = 0.5, v = 0.8, du = 0.4 and dv = 1, X
// is 1.25, corr is (0.064, 0.16) and v - corr[1] = 0.64 = v / X.
void RollingShutterTerm(double v, double du, double dv, double rs, double corr[2], double dRs[2]) {
  const double h = rs / 2.0;
  const double X = 1.0 + h * dv;
  // Where the image speed cancels the sweep the observation stays as tracked.
  if (std::fabs(X) < 1e-6) {
    corr[0] = corr[1] = dRs[0] = dRs[1] = 0.0;
    return;
  }
  const double du1 = du / X, dv1 = dv / X;
  corr[0] = h * v * du1;
  corr[1] = h * v * dv1;
  // Derivative of corr by rs. Since rs also appears inside X, the quotient rule leaves a second
  // division by X.
  dRs[0] = v / 2.0 * du1 / X;
  dRs[1] = v / 2.0 * dv1 / X;
}

namespace {

// C += A^T B for two-row A (2 x m) and B (2 x n): the small products of one
// observation, inlined.
inline void AtB2(const StridedBlock& C, const StridedBlock& A, const StridedBlock& B) {
  const int64_t m = C.rows, n = C.cols;
  const double* a0 = A.p;
  const double* a1 = A.p + A.stride;
  const double* __restrict b0 = B.p;
  const double* __restrict b1 = B.p + B.stride;
  for (int64_t i = 0; i < m; ++i) {
    // Two elements at a time, each with the scalar loop's own sums.
    double* __restrict c = C.p + i * C.stride;
    const double x0 = a0[i], x1 = a1[i];
    int64_t j = 0;
    const __m128d v0 = _mm_set1_pd(x0), v1 = _mm_set1_pd(x1);
    for (; j + 2 <= n; j += 2) {
      const __m128d s = _mm_add_pd(_mm_mul_pd(v1, _mm_loadu_pd(b1 + j)), _mm_mul_pd(v0, _mm_loadu_pd(b0 + j)));
      _mm_storeu_pd(c + j, _mm_add_pd(_mm_loadu_pd(c + j), s));
    }
    for (; j < n; ++j) c[j] += x1 * b1[j] + x0 * b0[j];
  }
}

// The frame rows of the common observation, one pose group of six columns
// and a tracker: its B, E and G rows, and with lens3 its F rows of a lens
// group of three, with AtB2's sums, element for element.
__attribute__((target("avx"))) void FramePose6(const AccumTarget& t, const ObsGroup& g, const double* Jt, int32_t tcol,
                                               const double r[2], const ObsGroup* lens3) {
  // The F block counts lens columns from colL and the E block counts tracker columns from
  // blkFirstCol, while pose rows use their absolute index.
  double* const F = lens3 ? t.F.p + g.col * t.F.stride + (lens3->col - t.colL) : nullptr;
  const double* const l0 = lens3 ? lens3->J : nullptr;
  const double* const l1 = lens3 ? lens3->J + lens3->ld : nullptr;
  const double* j0 = g.J;
  const double* j1 = g.J + g.ld;
  const __m256d a0 = _mm256_loadu_pd(j0), a1 = _mm256_loadu_pd(j1);
  // Six columns are handled as four plus two, so loads and stores end exactly at the block and
  // leave the neighbouring columns untouched.
  const __m128d b0 = _mm_loadu_pd(j0 + 4), b1 = _mm_loadu_pd(j1 + 4);
  const __m128d t0 = _mm_loadu_pd(Jt), t1 = _mm_loadu_pd(Jt + 3);
  const double t02 = Jt[2], t12 = Jt[5], r0 = r[0], r1 = r[1];
  double* const B = t.B.p + g.col * t.B.stride + g.col;
  double* const E = t.E.p + g.col * t.E.stride + (tcol - t.blkFirstCol);
  double* const G = t.G.p + g.col * t.G.stride;
  for (int i = 0; i < 6; ++i) {
    const double x0 = j0[i], x1 = j1[i];
    const __m256d v0 = _mm256_set1_pd(x0), v1 = _mm256_set1_pd(x1);
    const __m128d w0 = _mm_set1_pd(x0), w1 = _mm_set1_pd(x1);
    double* const c = B + i * t.B.stride;
    _mm256_storeu_pd(c, _mm256_add_pd(_mm256_loadu_pd(c), _mm256_add_pd(_mm256_mul_pd(v1, a1), _mm256_mul_pd(v0, a0))));
    _mm_storeu_pd(c + 4, _mm_add_pd(_mm_loadu_pd(c + 4), _mm_add_pd(_mm_mul_pd(w1, b1), _mm_mul_pd(w0, b0))));
    double* const e = E + i * t.E.stride;
    _mm_storeu_pd(e, _mm_add_pd(_mm_loadu_pd(e), _mm_add_pd(_mm_mul_pd(w1, t1), _mm_mul_pd(w0, t0))));
    // The third column is done as a scalar, since a four-wide store would reach into the next
    // tracker's column.
    e[2] += x1 * t12 + x0 * t02;
    G[i * t.G.stride] += x1 * r1 + x0 * r0;
    if (F) {
      double* const q = F + i * t.F.stride;
      _mm_storeu_pd(q, _mm_add_pd(_mm_loadu_pd(q), _mm_add_pd(_mm_mul_pd(w1, _mm_loadu_pd(l1)),
                                                            _mm_mul_pd(w0, _mm_loadu_pd(l0)))));
      q[2] += x1 * l1[2] + x0 * l0[2];
    }
  }
}

__attribute__((always_inline)) inline void AccumulateBody(const AccumTarget& t, const ObsGroup* groups,
                                                          int32_t ngroups, const double* Jt, int32_t tcol,
                                                          const ObsGroup* lgroups, int32_t nlgroups,
                                                          const double r[2]) {
  // StridedBlock takes a mutable pointer, which is why const is cast away; these views are used as
  // inputs alone.
  const StridedBlock R(const_cast<double*>(r), 2, 1, 1);
  const StridedBlock T(const_cast<double*>(Jt), 2, 3, 3);
  auto view = [](const ObsGroup& g) { return StridedBlock(const_cast<double*>(g.J), 2, g.n, g.ld); };
  // FramePose6 holds AVX code and reads a tracker without checking for one, so this condition
  // guards both. If the first lens group has three columns that call covers its F rows too, and
  // the loop further down starts from the second group.
  const bool pose6 = ngroups == 1 && tcol >= 0 && groups[0].n == 6 && (CpuFeatures & CPU_AVX);
  const bool lens3 = pose6 && nlgroups >= 1 && lgroups[0].n == 3;
  for (int32_t i = 0; i < ngroups; ++i) {
    const ObsGroup& gi = groups[i];
    const StridedBlock Gi = view(gi);
    if (pose6) {
      FramePose6(t, gi, Jt, tcol, r, lens3 ? lgroups : nullptr);
    } else {
      // Pose groups fill both triangles of B, the off-diagonal block and its transpose. The pose
      // products with tracker, lens and residual go once each into E, F and G.
      AtB2(t.B.Sub(gi.col, gi.col, gi.n, gi.n), Gi, Gi);
      for (int32_t j = i + 1; j < ngroups; ++j) {
        const ObsGroup& gj = groups[j];
        const StridedBlock Gj = view(gj);
        AtB2(t.B.Sub(gi.col, gj.col, gi.n, gj.n), Gi, Gj);
        AtB2(t.B.Sub(gj.col, gi.col, gj.n, gi.n), Gj, Gi);
      }
      if (tcol >= 0) AtB2(t.E.Sub(gi.col, tcol - t.blkFirstCol, gi.n, 3), Gi, T);
      AtB2(t.G.Sub(gi.col, 0, gi.n, 1), Gi, R);
    }
    for (int32_t j = lens3 ? 1 : 0; j < nlgroups; ++j) {
      const ObsGroup& lj = lgroups[j];
      AtB2(t.F.Sub(gi.col, lj.col - t.colL, gi.n, lj.n), Gi, view(lj));
    }
  }
  // With scratch blocks the lens columns are counted from colL: with colL = 100, a lens group at
  // 102 lands in scratch column 2. Without scratch all goes into matD at absolute indices and the
  // shift is 0. Right-hand side rows are absolute in both cases.
  const int32_t shift = t.scratch ? t.colL : 0;
  const StridedBlock& rhs = t.scratch ? t.rhs : t.rhsD;
  if (tcol >= 0) {
    if (t.scratch)
      AtB2(t.trkDiag.Sub(0, tcol, 3, 3), T, T);
    else
      AtB2(t.matD.Sub(tcol, tcol, 3, 3), T, T);
    for (int32_t j = 0; j < nlgroups; ++j) {
      const ObsGroup& lj = lgroups[j];
      // The tracker-lens product is written once, in the tracker's rows, and is not mirrored,
      // unlike the lens-lens blocks below.
      const StridedBlock& C = t.scratch ? t.trkL : t.matD;
      AtB2(C.Sub(tcol, lj.col - shift, 3, lj.n), T, view(lj));
    }
    AtB2(rhs.Sub(tcol, 0, 3, 1), T, R);
  }
  const StridedBlock& LL = t.scratch ? t.LL : t.matD;
  for (int32_t j = 0; j < nlgroups; ++j) {
    const ObsGroup& lj = lgroups[j];
    const StridedBlock Lj = view(lj);
    const int32_t cj = lj.col - shift;
    AtB2(LL.Sub(cj, cj, lj.n, lj.n), Lj, Lj);
    for (int32_t k = j + 1; k < nlgroups; ++k) {
      const ObsGroup& lk = lgroups[k];
      const StridedBlock Lk = view(lk);
      const int32_t ck = lk.col - shift;
      AtB2(LL.Sub(cj, ck, lj.n, lk.n), Lj, Lk);
      AtB2(LL.Sub(ck, cj, lk.n, lj.n), Lk, Lj);
    }
    AtB2(rhs.Sub(lj.col, 0, lj.n, 1), Lj, R);
  }
}

}  // namespace

// The rows in groups, Jt, lgroups and r must already be lens-chained and weighted, as nothing is
// scaled here. A tcol below 0 leaves out every tracker term. Sums are added to what the blocks
// hold, so the caller clears them beforehand.
void AccumulateObservation(const AccumTarget& t, const ObsGroup* groups, int32_t ngroups, const double* Jt,
                           int32_t tcol, const ObsGroup* lgroups, int32_t nlgroups, const double r[2]) {
  AccumulateBody(t, groups, ngroups, Jt, tcol, lgroups, nlgroups, r);
}

// Does projection, lens, weights and accumulation in one pass. Returns -1 when the geometry is not
// a six-column camera without angles, main shift or second camera, so that the caller takes the
// general steps; 0 when the point cannot be projected; 1 when its sums were added. LJ needs 2 *
// max(nL, 1) doubles and is left holding this key's weighted lens rows.
int32_t CommonObservation(const ObsGeometry& g, const PartiaLens& pl, int32_t f, double u, double v, double w0,
                          double w1, double* LJ, int32_t nL, int32_t lensCol, const AccumTarget& t, int32_t tcol,
                          int32_t poseCol) {
  ObsJacobian jac;
  if (g.isObject != POSE_CAMERA || g.ang || g.nK != 0 || g.hasMain || g.n != 6) return -1;
  if (!ProjectBody(g, jac)) return 0;
  LensDeriv ld;
  double P[2] = {0, 0};
  // The row distance stays at least 1 even for a lens without columns, so the two rows of LJ stay
  // apart.
  const int32_t ldL = nL > 1 ? nL : 1;
  pl.Distort(f, jac.x, jac.y, ld.out, ld.J, LJ, ldL, P, 0);
  double r[2] = {u - ld.out[0], v - ld.out[1]};
  ApplyLensBody(ld.J, jac, 6, 0);
  // Each row's weight scales derivatives and residual alike, so the accumulated products carry its
  // square.
  for (int32_t k = 0; k < 3; ++k) jac.Jt[0][k] *= w0, jac.Jt[1][k] *= w1;
  for (int32_t k = 0; k < 6; ++k) jac.Jo[0][k] *= w0, jac.Jo[1][k] *= w1;
  for (int32_t k = 0; k < nL; ++k) LJ[k] *= w0, LJ[ldL + k] *= w1;
  r[0] *= w0, r[1] *= w1;
  const ObsGroup fg{&jac.Jo[0][0], 6, 6, poseCol};
  const ObsGroup lg{LJ, nL, ldL, lensCol};
  AccumulateBody(t, &fg, 1, &jac.Jt[0][0], tcol, &lg, lensCol >= 0 && nL > 0 ? 1 : 0, r);
  return 1;
}

namespace {

// The lens columns the lanes carry at most; a wider lens goes key by key.
constexpr int32_t kLaneLensCols = 12;
// Sizes the per-lane storage for the widest case; narrower lanes use the front of each array.
constexpr int32_t kMaxLanes = 8;

// The lanes' weighted Jacobian rows and residuals, lane by lane.
struct LaneObs {
  double Jt[6][kMaxLanes], Jo[12][kMaxLanes], L[2 * kLaneLensCols][kMaxLanes], r[2][kMaxLanes];
  int64_t ok[kMaxLanes];
};

// CommonObservation's steps before the accumulation for keys [0, n) of a
// group in lanes (the lanes past n repeat key 0): ProjectBody's camera of
// six without angles, the lens, its chain, the weights, operation for
// operation.
template <class T>
__attribute__((always_inline)) inline void CommonLanes(const ObsGeometry& g, const PartiaLens& pl, int32_t f,
                                                       const CommonKey* keys, int32_t n, int32_t nL, LaneObs& out) {
  using M = typename LaneKind<T>::Mask;
  constexpr int kN = LaneKind<T>::kLanes;
  T X[3], u, v, w0, w1;
  M far, tmask[3];
  for (int j = 0; j < kN; ++j) {
    // Filling spare lanes with key 0 gives them ordinary numbers; the caller reads the first n
    // lanes and drops the rest. n must be at least 1.
    const CommonKey& k = keys[j < n ? j : 0];
    // Masks are -1, all bits set, because LaneSelect chooses per lane between two values already
    // computed rather than branching.
    for (int i = 0; i < 3; ++i) X[i][j] = k.X[i], tmask[i][j] = (k.trkMask >> i) & 1 ? -1 : 0;
    far[j] = k.isFar ? -1 : 0;
    u[j] = k.u, v[j] = k.v, w0[j] = k.w0, w1[j] = k.w1;
  }
  const double q[3] = {g.F, -g.F * g.a, -1.0};
  const double is = 1.0 / g.s;
  const double* const R = g.R;
  T w3[3], p[3];
  for (int i = 0; i < 3; ++i) LaneSelect(w3[i], far, X[i] * is, (X[i] - g.T[i]) * is);
  for (int i = 0; i < 3; ++i) p[i] = R[3 * i] * w3[0] + R[3 * i + 1] * w3[1] + R[3 * i + 2] * w3[2];
  const T Rw[3] = {p[0], p[1], p[2]};
  // Adding 0.0 looks idle but mirrors the zero offset in ProjectBody: it turns -0.0 into +0.0, so
  // signed zeros match the scalar path.
  for (int i = 0; i < 3; ++i) p[i] = q[i] * (p[i] + 0.0);
  // Lanes cannot return early, so a point behind the camera is carried on and may hold meaningless
  // values. CommonObservations drops those lanes by ok.
  const M ok = p[2] > 1e-12;
  const T gx = 1.0 / p[2], gy = gx;
  const T x = p[0] * gx, y = p[1] * gy;
  T zero;
  LaneSplat(zero, 0.0);
  // Tracker columns, and the position columns from them.
  T Jt[2][3], Jo[2][6];
  for (int k = 0; k < 3; ++k) {
    const double dp[3] = {q[0] * R[k], q[1] * R[3 + k], q[2] * R[6 + k]};
    Jt[0][k] = gx * dp[0] - x * gx * dp[2];
    Jt[1][k] = gy * dp[1] - y * gy * dp[2];
  }
  // This has to run before the tracker mask is applied to Jt below, for the reason ProjectBody
  // keeps two copies: a locked tracker axis must still move the camera.
  for (int k = 0; k < 3; ++k) {
    const bool off = (g.posMask >> k) & 1;
    for (int r = 0; r < 2; ++r) {
      if (off)
        Jo[r][3 + k] = zero;
      else
        LaneSelect(Jo[r][3 + k], far, zero, -Jt[r][k]);
    }
  }
  for (int k = 0; k < 3; ++k)
    for (int r = 0; r < 2; ++r) LaneSelect(Jt[r][k], tmask[k], zero, Jt[r][k]);
  // The incremental rotation's columns: q[i] times the skew matrix of Rw.
  T dp[3][3];
  // The products with 0.0 keep the sign that q gives, -0.0 for a negative factor, as ProjectBody's
  // column would produce.
  LaneSplat(dp[0][0], q[0] * 0.0), dp[0][1] = q[1] * -Rw[2], dp[0][2] = q[2] * Rw[1];
  dp[1][0] = q[0] * Rw[2], LaneSplat(dp[1][1], q[1] * 0.0), dp[1][2] = q[2] * -Rw[0];
  dp[2][0] = q[0] * -Rw[1], dp[2][1] = q[1] * Rw[0], LaneSplat(dp[2][2], q[2] * 0.0);
  for (int k = 0; k < 3; ++k) {
    Jo[0][k] = gx * dp[k][0] - x * gx * dp[k][2];
    Jo[1][k] = gy * dp[k][1] - y * gy * dp[k][2];
    if ((g.rotMask >> (3 + k)) & 1) Jo[0][k] = Jo[1][k] = zero;
  }
  // The lens, its chain into the columns, the weights.
  const int32_t ldL = nL > 1 ? nL : 1;
  // The fixed size is why CommonObservations sends lenses with more than kLaneLensCols columns
  // through the one-key path. The rows start at zero, as they do there.
  T L[2 * kLaneLensCols], o[2], J[4], P[2] = {zero, zero};
  for (int32_t i = 0; i < 2 * ldL; ++i) L[i] = zero;
  if constexpr (kN == 8)
    pl.DistortLanes8(f, x, y, o, J, L, ldL, P, 0);
  else
    pl.DistortLanes4(f, x, y, o, J, L, ldL, P, 0);
  T r[2] = {u - o[0], v - o[1]};
  for (int k = 0; k < 3; ++k) {
    const T a = Jt[0][k], b = Jt[1][k];
    Jt[0][k] = J[0] * a + J[1] * b;
    Jt[1][k] = J[2] * a + J[3] * b;
  }
  for (int k = 0; k < 6; ++k) {
    const T a = Jo[0][k], b = Jo[1][k];
    Jo[0][k] = J[0] * a + J[1] * b;
    Jo[1][k] = J[2] * a + J[3] * b;
  }
  for (int k = 0; k < 3; ++k) Jt[0][k] *= w0, Jt[1][k] *= w1;
  for (int k = 0; k < 6; ++k) Jo[0][k] *= w0, Jo[1][k] *= w1;
  for (int32_t k = 0; k < nL; ++k) L[k] *= w0, L[ldL + k] *= w1;
  r[0] *= w0, r[1] *= w1;
  for (int k = 0; k < 3; ++k) LaneStore(out.Jt[k], Jt[0][k]), LaneStore(out.Jt[3 + k], Jt[1][k]);
  for (int k = 0; k < 6; ++k) LaneStore(out.Jo[k], Jo[0][k]), LaneStore(out.Jo[6 + k], Jo[1][k]);
  for (int32_t k = 0; k < nL; ++k) LaneStore(out.L[k], L[k]), LaneStore(out.L[ldL + k], L[ldL + k]);
  LaneStore(out.r[0], r[0]), LaneStore(out.r[1], r[1]);
  __builtin_memcpy(out.ok, &ok, sizeof ok);
}


// The error sums' terms of keys [0, n) of a group in lanes (the lanes past n
// repeat key 0), as FrameSums forms them for a camera without a main parameter.
template <class T>
__attribute__((always_inline)) inline void ErrorLanes(const ObsGeometry& g, const PartiaLens& pl, int32_t f,
                                                      const CommonKey* keys, int32_t n, double ia2, double* e,
                                                      double* w) {
  using M = typename LaneKind<T>::Mask;
  constexpr int kN = LaneKind<T>::kLanes;
  T X[3], u, v, c;
  M far;
  for (int j = 0; j < kN; ++j) {
    const CommonKey& k = keys[j < n ? j : 0];
    for (int i = 0; i < 3; ++i) X[i][j] = k.X[i];
    far[j] = k.isFar ? -1 : 0;
    u[j] = k.u, v[j] = k.v, c[j] = k.w0;
  }
  const double* const R = g.R;
  T d[3], p[3];
  for (int i = 0; i < 3; ++i) LaneSelect(d[i], far, X[i], X[i] - g.T[i]);
  for (int i = 0; i < 3; ++i) p[i] = R[3 * i] * d[0] + R[3 * i + 1] * d[1] + R[3 * i + 2] * d[2];
  // The division by s in ProjectBody cancels in the ratio, so the error terms work with unscaled
  // lengths.
  const T z = -p[2];
  const T x = g.F * p[0] / z;
  const T y = -g.F * g.a * p[1] / z;
  T o[2], J[4], P[2];
  if constexpr (kN == 8)
    pl.DistortLanes8(f, x, y, o, J, nullptr, 0, P, 1);
  else
    pl.DistortLanes4(f, x, y, o, J, nullptr, 0, P, 1);
  const T ru = (u - o[0]) * c, rv = (v - o[1]) * c;
  // One weight, w0, covers both axes, and ia2 scales the vertical part. With weighted residuals ru
  // = 3, rv = 4 and ia2 = 0.25 the error is 9 + 4 = 13; the squared weight is returned beside it
  // for the caller's sum.
  const T err = rv * rv * ia2 + ru * ru, cc = c * c;
  // Whole lanes go to local arrays first, since e and w have room for n values and a direct store
  // would run past them on a short last group.
  double es[kN], ws[kN];
  LaneStore(es, err), LaneStore(ws, cc);
  for (int j = 0; j < n; ++j) e[j] = es[j], w[j] = ws[j];
}

// These wrappers fix the lane count of the always-inlined templates; the caller chooses one by
// LaneWidth.
ZV_LANES8 void ErrorLanes8(const ObsGeometry& g, const PartiaLens& pl, int32_t f, const CommonKey* keys, int32_t n,
                           double ia2, double* e, double* w) {
  ErrorLanes<LanesD8>(g, pl, f, keys, n, ia2, e, w);
}
ZV_LANES4 void ErrorLanes4(const ObsGeometry& g, const PartiaLens& pl, int32_t f, const CommonKey* keys, int32_t n,
                           double ia2, double* e, double* w) {
  ErrorLanes<LanesD4>(g, pl, f, keys, n, ia2, e, w);
}

ZV_LANES8 void CommonLanes8(const ObsGeometry& g, const PartiaLens& pl, int32_t f, const CommonKey* keys, int32_t n,
                            int32_t nL, LaneObs& out) {
  CommonLanes<LanesD8>(g, pl, f, keys, n, nL, out);
}
ZV_LANES4 void CommonLanes4(const ObsGeometry& g, const PartiaLens& pl, int32_t f, const CommonKey* keys, int32_t n,
                            int32_t nL, LaneObs& out) {
  CommonLanes<LanesD4>(g, pl, f, keys, n, nL, out);
}

// A key's weighted rows for AccumulateRows: its lens rows at 0 and kRowLens,
// zero past the lens's columns.
constexpr int32_t kRowLens = 4;
// One accepted key gathered out of the lanes. Lens rows are padded with zeros so that four doubles
// can be loaded whatever nL is.
struct KeyRows {
  double Jt[6], Jo[12], L[2 * kRowLens], r[2];
  int32_t tcol;
};

// x1 b1 + x0 b0 lane by lane, AtB2's term.
ZV_LANES4 inline __m256d Prod2(__m256d x0, __m256d x1, __m256d b0, __m256d b1) {
  return _mm256_add_pd(_mm256_mul_pd(x1, b1), _mm256_mul_pd(x0, b0));
}

// What AccumulateBody adds for each of n keys in order at one frame (a pose
// group of six at poseCol, the key's tracker at its tcol unless < 0, a lens
// group of nL <= kRowLens columns at lensCol unless < 0), the same sum for
// every element: the sums the keys share (the frame block's B, G and F rows,
// the lens's L-L block and right-hand side) held in registers over the group.
ZV_LANES4 void AccumulateRows(const AccumTarget& t, const KeyRows* rows, int32_t n, int32_t poseCol, int32_t lensCol,
                              int32_t nL) {
  // The held blocks are loaded here, updated for every key and stored at the end. Nothing in the
  // key loop may touch them through memory, or the final store would overwrite that change; this
  // holds as long as tracker and lens columns do not overlap.
  const bool lens = lensCol >= 0 && nL > 0;
  // Masks for the first nL lens columns and for three tracker columns. Masked loads and stores
  // leave doubles beyond the block alone, where another group's sums may lie.
  const __m256i lm = _mm256_setr_epi64x(nL > 0 ? -1 : 0, nL > 1 ? -1 : 0, nL > 2 ? -1 : 0, nL > 3 ? -1 : 0);
  const __m256i m3 = _mm256_setr_epi64x(-1, -1, -1, 0);
  const int64_t bs = t.B.stride, es = t.E.stride, gs = t.G.stride, fs = t.F.stride;
  double* const B = t.B.p + poseCol * bs + poseCol;
  double* const G = t.G.p + poseCol * gs;
  double* const F = lens ? t.F.p + poseCol * fs + (lensCol - t.colL) : nullptr;
  const int32_t shift = t.scratch ? t.colL : 0;
  const StridedBlock& LLb = t.scratch ? t.LL : t.matD;
  const StridedBlock& rhs = t.scratch ? t.rhs : t.rhsD;
  double* const LL = lens ? LLb.p + (lensCol - shift) * LLb.stride + (lensCol - shift) : nullptr;
  __m256d b4[6], f4[6], l4[kRowLens];
  __m128d b2[6];
  double g[6], rl[kRowLens];
  for (int i = 0; i < 6; ++i) {
    b4[i] = _mm256_loadu_pd(B + i * bs), b2[i] = _mm_loadu_pd(B + i * bs + 4), g[i] = G[i * gs];
    if (lens) f4[i] = _mm256_maskload_pd(F + i * fs, lm);
  }
  if (lens)
    for (int32_t k = 0; k < nL; ++k)
      l4[k] = _mm256_maskload_pd(LL + k * LLb.stride, lm), rl[k] = rhs.p[(lensCol + k) * rhs.stride];
  for (int32_t q = 0; q < n; ++q) {
    const KeyRows& k = rows[q];
    const double* const j0 = k.Jo;
    const double* const j1 = k.Jo + 6;
    const __m256d a0 = _mm256_loadu_pd(j0), a1 = _mm256_loadu_pd(j1);
    const __m128d c0 = _mm_loadu_pd(j0 + 4), c1 = _mm_loadu_pd(j1 + 4);
    const __m256d L0 = _mm256_loadu_pd(k.L), L1 = _mm256_loadu_pd(k.L + kRowLens);
    const double* const T0 = k.Jt;
    const double* const T1 = k.Jt + 3;
    const __m256d t0 = _mm256_maskload_pd(T0, m3), t1 = _mm256_maskload_pd(T1, m3);
    const double r0 = k.r[0], r1 = k.r[1];
    const int32_t tcol = k.tcol;
    // Tracker blocks go through memory for each key because every key may name a different
    // tracker. Two keys of the same tracker still add up correctly, as the second loads what the
    // first stored.
    double* const E = tcol >= 0 ? t.E.p + poseCol * es + (tcol - t.blkFirstCol) : nullptr;
    for (int i = 0; i < 6; ++i) {
      const double x0 = j0[i], x1 = j1[i];
      const __m256d v0 = _mm256_set1_pd(x0), v1 = _mm256_set1_pd(x1);
      const __m128d w0 = _mm_set1_pd(x0), w1 = _mm_set1_pd(x1);
      b4[i] = _mm256_add_pd(b4[i], Prod2(v0, v1, a0, a1));
      b2[i] = _mm_add_pd(b2[i], _mm_add_pd(_mm_mul_pd(w1, c1), _mm_mul_pd(w0, c0)));
      g[i] += x1 * r1 + x0 * r0;
      if (lens) f4[i] = _mm256_add_pd(f4[i], Prod2(v0, v1, L0, L1));
      if (E) {
        double* const e = E + i * es;
        _mm256_maskstore_pd(e, m3, _mm256_add_pd(_mm256_maskload_pd(e, m3), Prod2(v0, v1, t0, t1)));
      }
    }
    if (tcol >= 0) {
      for (int i = 0; i < 3; ++i) {
        double* const d =
            t.scratch ? t.trkDiag.p + i * t.trkDiag.stride + tcol : t.matD.p + (tcol + i) * t.matD.stride + tcol;
        const __m256d u0 = _mm256_set1_pd(T0[i]), u1 = _mm256_set1_pd(T1[i]);
        _mm256_maskstore_pd(d, m3, _mm256_add_pd(_mm256_maskload_pd(d, m3), Prod2(u0, u1, t0, t1)));
        if (lens) {
          const StridedBlock& C = t.scratch ? t.trkL : t.matD;
          double* const c = C.p + (tcol + i) * C.stride + (lensCol - shift);
          _mm256_maskstore_pd(c, lm, _mm256_add_pd(_mm256_maskload_pd(c, lm), Prod2(u0, u1, L0, L1)));
        }
        rhs.p[(tcol + i) * rhs.stride] += T1[i] * r1 + T0[i] * r0;
      }
    }
    if (lens)
      for (int32_t i = 0; i < nL; ++i) {
        const double x0 = k.L[i], x1 = k.L[kRowLens + i];
        l4[i] = _mm256_add_pd(l4[i], Prod2(_mm256_set1_pd(x0), _mm256_set1_pd(x1), L0, L1));
        rl[i] += x1 * r1 + x0 * r0;
      }
  }
  for (int i = 0; i < 6; ++i) {
    _mm256_storeu_pd(B + i * bs, b4[i]), _mm_storeu_pd(B + i * bs + 4, b2[i]), G[i * gs] = g[i];
    if (lens) _mm256_maskstore_pd(F + i * fs, lm, f4[i]);
  }
  if (lens)
    for (int32_t k = 0; k < nL; ++k)
      _mm256_maskstore_pd(LL + k * LLb.stride, lm, l4[k]), rhs.p[(lensCol + k) * rhs.stride] = rl[k];
}

}  // namespace

// Keys share the camera, lens and frame in g; point, far flag, tracker mask, weights and column
// come from each key. Returns -1 with nothing added when the geometry is not the one
// CommonObservation accepts, otherwise the number of keys skipped because they could not be
// projected.
int32_t CommonObservations(const ObsGeometry& g, const PartiaLens& pl, int32_t f, const CommonKey* keys, int32_t n,
                           double* LJ, int32_t nL, int32_t lensCol, const AccumTarget& t, int32_t poseCol) {
  if (g.isObject != POSE_CAMERA || g.ang || g.nK != 0 || g.hasMain || g.n != 6) return -1;
  const int32_t lanes = nL > kLaneLensCols ? 1 : LaneWidth();
  int32_t skipped = 0;
  if (lanes == 1) {
    ObsGeometry h = g;
    for (int32_t i = 0; i < n; ++i) {
      const CommonKey& k = keys[i];
      for (int c = 0; c < 3; ++c) h.X[c] = k.X[c];
      h.isFar = k.isFar, h.trkMask = k.trkMask;
      // CommonObservation leaves the previous key's weighted lens rows in LJ, so each key starts
      // again from zeros.
      std::fill(LJ, LJ + 2 * std::max(nL, 1), 0.0);
      skipped += CommonObservation(h, pl, f, k.u, k.v, k.w0, k.w1, LJ, nL, lensCol, t, k.tcol, poseCol) == 0;
    }
    return skipped;
  }
  const int32_t ldL = nL > 1 ? nL : 1;
  const int32_t nlg = lensCol >= 0 && nL > 0 ? 1 : 0;
  // Up to four lens columns: each group's sums in one pass.
  const bool grouped = nL <= kRowLens;
  LaneObs lo;
  KeyRows rows[kMaxLanes];
  for (int32_t i0 = 0; i0 < n; i0 += lanes) {
    // The last group may be short: 10 keys in lanes of 4 run as 4, 4 and 2.
    const int32_t m = std::min(lanes, n - i0);
    if (lanes == 8)
      CommonLanes8(g, pl, f, keys + i0, m, nL, lo);
    else
      CommonLanes4(g, pl, f, keys + i0, m, nL, lo);
    int32_t c = 0;
    for (int32_t j = 0; j < m; ++j) {
      if (!lo.ok[j]) {
        ++skipped;
        continue;
      }
      // Accepted keys are packed to the front in their original order, so the sums are added in
      // the same sequence as the one-key path.
      KeyRows& k = rows[c++];
      k.tcol = keys[i0 + j].tcol;
      k.r[0] = lo.r[0][j], k.r[1] = lo.r[1][j];
      for (int q = 0; q < 6; ++q) k.Jt[q] = lo.Jt[q][j];
      for (int q = 0; q < 12; ++q) k.Jo[q] = lo.Jo[q][j];
      if (!grouped) {
        for (int32_t q = 0; q < nL; ++q) LJ[q] = lo.L[q][j], LJ[ldL + q] = lo.L[ldL + q][j];
        const ObsGroup fg{k.Jo, 6, 6, poseCol};
        const ObsGroup lg{LJ, nL, ldL, lensCol};
        AccumulateBody(t, &fg, 1, k.Jt, k.tcol, &lg, nlg, k.r);
        continue;
      }
      for (int32_t q = 0; q < kRowLens; ++q) {
        k.L[q] = q < nL ? lo.L[q][j] : 0.0;
        k.L[kRowLens + q] = q < nL ? lo.L[ldL + q][j] : 0.0;
      }
    }
    // Summed once per group of lanes. A lens column of -1 turns off every lens term when the lens
    // is not being solved.
    if (grouped && c > 0) AccumulateRows(t, rows, c, poseCol, nlg ? lensCol : -1, nL);
  }
  return skipped;
}

// Fills e and w for keys in lanes, or returns false with both untouched when there is one lane,
// leaving the caller to compute them. The geometry is not checked: it must be a camera without a
// main shift, as g.R and g.T are used directly.
bool CommonErrors(const ObsGeometry& g, const PartiaLens& pl, int32_t f, const CommonKey* keys, int32_t n,
                  double ia2, double* e, double* w) {
  const int32_t lanes = LaneWidth();
  if (lanes == 1) return false;
  for (int32_t i0 = 0; i0 < n; i0 += lanes) {
    const int32_t m = std::min(lanes, n - i0);
    if (lanes == 8)
      ErrorLanes8(g, pl, f, keys + i0, m, ia2, e + i0, w + i0);
    else
      ErrorLanes4(g, pl, f, keys + i0, m, ia2, e + i0, w + i0);
  }
  return true;
}

