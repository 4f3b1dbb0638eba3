// Small pieces shared by the frame pose estimators: 3x3 products, the XYZ
// rotation, finiteness, the projection constants of one frame and the lens
// engine of a camera at a frame.
#pragma once

#include <cmath>
#include <cstdint>

#include "bundle/crank.h"
#include "lens/lenseng.h"

namespace fpose {

inline void Mul33(const double A[9], const double B[9], double C[9]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) C[3 * i + j] = A[3 * i] * B[j] + A[3 * i + 1] * B[3 + j] + A[3 * i + 2] * B[6 + j];
}
inline void Mul3(const double A[9], const double v[3], double out[3]) {
  for (int i = 0; i < 3; ++i) out[i] = A[3 * i] * v[0] + A[3 * i + 1] * v[1] + A[3 * i + 2] * v[2];
}
inline bool Finite(const double* v, int n) {
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(v[i])) return false;
  return true;
}
// The key of solvable tracker t at frame f when the key is weighted and finite
// and the tracker's position is finite; else null.
inline const TrkKey* UsableKeyAt(const CrankTrk& t, int32_t f) {
  if (!t.solvable || f < 0 || f >= t.nkeys) return nullptr;
  const TrkKey& k = t.keys[f];
  if (k.w == 0.0f || !std::isfinite(k.w) || !std::isfinite(k.u) || !std::isfinite(k.v)) return nullptr;
  const double X[3] = {t.trkPos.x, t.trkPos.y, t.trkPos.z};
  return Finite(X, 3) ? &k : nullptr;
}
// Rx(a1) Ry(a2) Rz(a3) for column vectors, row-major.
inline void RotXYZ(double a1, double a2, double a3, double R[9]) {
  const double ca = std::cos(a1), sa = std::sin(a1), cb = std::cos(a2), sb = std::sin(a2);
  const double cc = std::cos(a3), sc = std::sin(a3);
  R[0] = cb * cc, R[1] = -cb * sc, R[2] = sb;
  R[3] = ca * sc + sa * sb * cc, R[4] = ca * cc - sa * sb * sc, R[5] = -sa * cb;
  R[6] = sa * sc - ca * sb * cc, R[7] = sa * cc + ca * sb * sc, R[8] = ca * cb;
}
inline double Det33(const double R[9]) {
  return R[0] * (R[4] * R[8] - R[5] * R[7]) - R[1] * (R[3] * R[8] - R[5] * R[6]) + R[2] * (R[3] * R[7] - R[4] * R[6]);
}

// The camera's lens at frame index f in eng (no distortion when it has none).
void LensEngineAt(const CrankLens& L, int32_t f, SolverLensEng& eng);

// Projection constants of object o at frame f: camera-space X = M q + t with q
// the tracker position (relative to the camera position for a camera's near
// trackers) times k; Pd the derivative of X by the position of a moving object.
struct FrameSetup {
  int32_t kind = 0;
  double F = 1.0, aspect = 1.0, k = 1.0, a = 0.0;
  double D[3] = {1, 1, 1};
  double M[9], t[3], Pd[9];
  // scaled: positions in units of the object's world size. False when the
  // frame's values are not finite or a world-held object lacks its camera.
  bool Build(const Crank& c, const CrankObj& o, int32_t f, bool scaled);
  bool Point(const CrankObj& o, int32_t f, const CrankTrk& tr, double q[3], double X[3]) const;
};

}  // namespace fpose
