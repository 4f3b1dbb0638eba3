/*
 * Finds or refines the pose of one frame of a 360-degree camera from the directions of its
 * trackers. The step routine gathers weighted normal equations, solves them, keeps the solution in
 * the caller's scratch record and adds a scaled part of it to the path, so a later call can apply
 * another scale without solving again. The other routine needs no starting pose: it fits a
 * rotation to far trackers and writes it with a zero position.
 */
#include "bundle/vrpose.h"

#include <algorithm>
#include <cmath>

#include "bundle/poseform.h"
#include "bundle/projderiv.h"

namespace {

// The frame is checked against nkeys before the key is read, and a NaN let through here would
// spread into the sums.
bool Observed(const CrankTrk& t, int32_t f) {
  if (!t.solvable || f < 0 || f >= t.nkeys) return false;
  const TrkKey& k = t.keys[f];
  return k.w != 0.0f && std::isfinite(k.w) && std::isfinite(k.u) && std::isfinite(k.v);
}

}  // namespace

int32_t VRPoseStep(Crank& c, double x, int32_t oi, int32_t f, FrameStepScratch& rec, bool reuse) {
  CrankObj& o = *c.obj[oi];
  const int32_t n = o.isTripod ? 3 : 6;
  if (!reuse || rec.n != n || rec.step.m != n) {
    // Cleared before the build so that a failed solve leaves no step to reuse: the size test above
    // then forces a rebuild. That test also catches a record last used with 6 unknowns when a
    // tripod needs 3.
    rec.n = 0;
    Matrix N(n, n), b(n, 1), step(n, 1);
    ObsGeometry g;
    g.isObject = o.is_object;
    g.R = o.Rot(f);
    g.T = &o.pathPos[3 * static_cast<size_t>(f)];
    g.ang = o.HasAngles() ? &o.pathAngles[3 * static_cast<size_t>(f)] : nullptr;
    if (o.is_object == OBJ_IN_WLD) {
      if (!o.cam || !o.cam->camRec) return 255;
      const CrankObj& K = *o.cam->camRec;
      g.RK = K.Rot(f);
      g.CK = &K.pathPos[3 * static_cast<size_t>(f)];
    }
    g.s = o.wldSize;
    g.n = n;
    const int32_t bits = o.pathIsLocked.empty() ? 0 : o.pathIsLocked[f];
    // Bits 0 to 2 go to the position mask and bits 3 to 5 to the rotation mask: 0x21 gives 1 and
    // 0x20. They count only while constraining, but a held frame masks the whole position either
    // way.
    if (c.constrain && !o.pathLock.empty()) g.posMask = bits & 7;
    if (c.constrain && !o.rotateLock.empty()) g.rotMask = bits & 0x38;
    if (!o.holdFrame.empty() && o.holdFrame[f]) g.posMask = 7;
    if (o.anglePath) g.rotMask |= 0x20;
    int32_t equations = 0;
    for (auto& tp : o.trks) {
      const CrankTrk& t = *tp;
      if (!Observed(t, f)) continue;
      g.X[0] = t.trkPos.x, g.X[1] = t.trkPos.y, g.X[2] = t.trkPos.z;
      g.isFar = t.isFar;
      double d[3];
      VRKeyDirection(t.keys[f].u, t.keys[f].v, d);
      ObsJacobian jac;
      if (!VRObservationJacobian(g, d, jac)) continue;
      const double w = t.keys[f].w;
      const double r[2] = {jac.x * w, jac.y * w};
      double J[2][6];
      for (int k = 0; k < n; ++k) J[0][k] = jac.Jo[0][k] * w, J[1][k] = jac.Jo[1][k] * w;
      bool finite = std::isfinite(r[0]) && std::isfinite(r[1]);
      for (int k = 0; k < n; ++k) finite = finite && std::isfinite(J[0][k]) && std::isfinite(J[1][k]);
      if (!finite) continue;
      for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) N(i, j) += J[0][i] * J[0][j] + J[1][i] * J[1][j];
        b[i] += J[0][i] * r[0] + J[1][i] * r[1];
      }
      equations += 2;
    }
    // Each tracker gives two equations, so 6 unknowns need three trackers and 3 unknowns need two.
    // The path is still untouched here.
    if (equations < n) return 255;
    if (N.SolveLeastSquares(step, b, -1e-6) < 0) return 255;
    for (int k = 0; k < n; ++k)
      if (!std::isfinite(step[k])) return 255;
    rec.step = step;
    rec.n = n;
  }
  const Matrix& s = rec.step;
  if (!o.isTripod) {
    double* T = &o.pathPos[3 * static_cast<size_t>(f)];
    // The solved translation is in world sizes: with wldSize 100, x 0.5 and s[3] 0.02 the position
    // moves by 1.
    for (int k = 0; k < 3; ++k) T[k] += o.wldSize * x * s[3 + k];
  }
  if (o.HasAngles()) {
    Vector a = o.Angles(f);
    a.x += x * s[0], a.y += x * s[1], a.z += x * s[2];
    o.SetAngles(f, a);
    double R[3][3];
    RotFromAngles(a, o.is_object, R);
    o.SetRot(f, R);
  } else {
    Matrix3x1 ang(x * s[0], x * s[1], x * s[2]);
    Matrix3x3 W;
    W.SetRotZYX(ang);
    const double* R = o.Rot(f);
    // The product goes through a temporary because R points at the very matrix being replaced.
    double out[9];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) out[3 * i + j] = W(i, 0) * R[j] + W(i, 1) * R[3 + j] + W(i, 2) * R[6 + j];
    std::copy(out, out + 9, o.Rot(f));
  }
  return s.MaxAbs() * x < 1e-6 ? 1 : 0;
}

bool VRRotationFromFar(Crank& c, int32_t oi, int32_t f) {
  CrankObj& o = *c.obj[oi];
  std::vector<const CrankTrk*> use;
  for (auto& tp : o.trks)
    if (tp->isFar && Observed(*tp, f) && tp->trkPos.Length() > 0.0) use.push_back(tp.get());
  const int64_t m = static_cast<int64_t>(use.size());
  if (m < 3) return false;
  Matrix A(m, 3), b(m, 1), x(3, 1), M(3, 3);
  std::vector<double> d(3 * static_cast<size_t>(m));
  for (int64_t i = 0; i < m; ++i) {
    const Vector w = use[i]->trkPos.Normalized();
    A(i, 0) = w.x, A(i, 1) = w.y, A(i, 2) = w.z;
    VRKeyDirection(use[i]->keys[f].u, use[i]->keys[f].v, &d[3 * i]);
  }
  for (int k = 0; k < 3; ++k) {
    for (int64_t i = 0; i < m; ++i) b[i] = d[3 * i + k];
    if (A.SolveLeastSquares(x, b, -1e-6) < 0) return false;
    for (int j = 0; j < 3; ++j) M(k, j) = x[j];
  }
  // U times V transposed drops the stretch from M and keeps the nearest orthogonal matrix. A
  // return of -1 from Svd is taken as success.
  Matrix U(3, 3), V(3, 3), D(3, 1);
  if (M.Svd(U, V, D) != -1) return false;
  double R[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) R[i][j] = U(i, 0) * V(j, 0) + U(i, 1) * V(j, 1) + U(i, 2) * V(j, 2);
  const double det = R[0][0] * (R[1][1] * R[2][2] - R[1][2] * R[2][1]) -
                     R[0][1] * (R[1][0] * R[2][2] - R[1][2] * R[2][0]) +
                     R[0][2] * (R[1][0] * R[2][1] - R[1][1] * R[2][0]);
  // An orthogonal matrix has determinant +1 or -1; the negated test refuses the reflection and a
  // NaN as well.
  if (!(det > 0.0)) return false;
  o.SetRot(f, R);
  o.SetPos(f, Vector());
  return true;
}
