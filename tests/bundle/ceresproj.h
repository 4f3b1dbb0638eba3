// The perspective projection of a tracker by a camera through a Classic lens
// (quadratic and cubic terms), written as a Ceres automatic-differentiation
// functor: the peer against which the bundle's analytic derivatives are
// checked and timed. Variables: the camera's rotation step (angle-axis, applied
// after its rotation R0) and position step, and the tracker's position step,
// positions in units of the world size s.
#pragma once

#include <ceres/ceres.h>
#include <ceres/rotation.h>

struct CeresProjection {
  double R0[9];  // world to camera, row-major
  double C0[3], X0[3];
  double s = 1, F = 1, a = 1, k2 = 0, k3 = 0;
  double obs[2] = {0, 0};

  template <class T>
  bool operator()(const T* cam, const T* pt, T* r) const {
    T d[3], q[3], c[3];
    for (int i = 0; i < 3; ++i) d[i] = (X0[i] + s * pt[i]) - (C0[i] + s * cam[3 + i]);
    for (int i = 0; i < 3; ++i) q[i] = R0[3 * i] * d[0] + R0[3 * i + 1] * d[1] + R0[3 * i + 2] * d[2];
    ceres::AngleAxisRotatePoint(cam, q, c);
    const T x = F * c[0] / -c[2];
    const T y = F * a * -c[1] / -c[2];
    const T r2 = a * a * x * x + y * y;
    const T m = 1.0 + k2 * r2 + k3 * r2 * sqrt(r2);
    r[0] = obs[0] - x * m;
    r[1] = obs[1] - y * m;
    return true;
  }

  static ceres::CostFunction* Make(const CeresProjection& p) {
    return new ceres::AutoDiffCostFunction<CeresProjection, 2, 6, 3>(new CeresProjection(p));
  }
};
