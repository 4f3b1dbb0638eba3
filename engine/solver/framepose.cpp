// The frame pose step and error, the damped refinement of one frame and the
// driver that starts, refines and marks a frame solved.
#include "solver/framepose.h"

#include <algorithm>
#include <cmath>

#include "bundle/linearise.h"
#include "bundle/partialens.h"
#include "bundle/poseform.h"
#include "bundle/projderiv.h"
#include "bundle/vrpose.h"
#include "lens/lenseng.h"
#include "lens/lensparms.h"
#include "solver/frameposeutil.h"

namespace fpose {

void LensEngineAt(const CrankLens& L, int32_t f, SolverLensEng& eng) {
  SolverLensParms p;
  L.SolverParmsAt(f, p);
  eng.Setup(p, L.shotAspectRaw);
}

// Folds rotation, focal and units into X = M q + t, whose first two elements divided by depth X[2]
// give the undistorted image point. D negates its third row because the camera looks along -z, so
// X[2] is positive in front of it, and its second so that v grows downwards. False for a zero
// focal, a non-finite value or an OBJ_IN_WLD object without a camera record.
bool FrameSetup::Build(const Crank& c, const CrankObj& o, int32_t f, bool scaled) {
  const CrankLens& L = *o.cam;
  kind = o.is_object;
  F = L.invTanHalfFov[f] * L.fovScale;
  aspect = L.shotAspectRaw;
  // Scaling every length by one factor leaves u and v as they are, but expresses the position
  // unknowns in units of wldSize. FramePoseStep multiplies its position step by wldSize again when
  // it applies it.
  k = scaled ? 1.0 / o.wldSize : 1.0;
  a = L.mainParm ? L.mainParm->ValueAt(f) : 0.0;
  D[0] = F, D[1] = -F * aspect, D[2] = -1.0;
  const double* R = o.Rot(f);
  const double* T = &o.pathPos[3 * static_cast<size_t>(f)];
  double MR[9];
  for (int i = 0; i < 9; ++i) MR[i] = R[i];
  for (int i = 0; i < 9; ++i) Pd[i] = 0.0;
  t[0] = t[1] = t[2] = 0.0;
  if (kind == OBJ_IN_WLD) {
    if (!o.cam->camRec) return false;
    const CrankObj& K = *o.cam->camRec;
    const double* RK = K.Rot(f);
    const double* CK = &K.pathPos[3 * static_cast<size_t>(f)];
    // The tracker goes through the object's pose and then the camera's, RK (R P + T - CK), so both
    // poses at f must be in place first.
    Mul33(RK, R, MR);
    double d[3] = {T[0] - CK[0], T[1] - CK[1], T[2] - CK[2]};
    Mul3(RK, d, t);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) Pd[3 * i + j] = D[i] * RK[3 * i + j];
  } else if (kind == OBJ_IN_CAM) {
    for (int i = 0; i < 3; ++i) t[i] = T[i];
    for (int i = 0; i < 3; ++i) Pd[4 * i] = D[i];
  }
  for (int i = 0; i < 3; ++i) t[i] *= D[i] * k;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) M[3 * i + j] = D[i] * MR[3 * i + j];
  return Finite(M, 9) && Finite(t, 3) && std::isfinite(a) && F != 0.0;
}

bool FrameSetup::Point(const CrankObj& o, int32_t f, const CrankTrk& tr, double q[3], double X[3]) const {
  const double P[3] = {tr.trkPos.x, tr.trkPos.y, tr.trkPos.z};
  if (!Finite(P, 3)) return false;
  const double* T = &o.pathPos[3 * static_cast<size_t>(f)];
  // A camera's position is subtracted here, except from far trackers, which are directions and
  // respond to rotation only. Objects get their translation through t instead.
  for (int i = 0; i < 3; ++i) q[i] = (kind == POSE_CAMERA && !tr.isFar ? P[i] - T[i] : P[i]) * k;
  Mul3(M, q, X);
  for (int i = 0; i < 3; ++i) X[i] += t[i];
  return true;
}

}  // namespace fpose

using namespace fpose;

namespace {

// The distortion of one frame for the step and the error: for a Classic lens
// a calculator of the lens's kind whose focal derivative is given at every
// frame, whether or not the bundle gave the focal a column; else the engine.
struct FrameLens {
  PartiaLensCam cam;
  std::unique_ptr<PartiaLens> calc;
  SolverLensEng eng;
  Matrix dPt, dPa;
  double fovScale = 1.0, focal = 1.0, F = 1.0;

  void Prepare(Crank& c, const CrankLens& L, int32_t f) {
    fovScale = L.fovScale;
    focal = L.invTanHalfFov[f];
    F = focal * fovScale;
    if (L.lensModel == 1 && !L.isVR) {
      // cam keeps a raw pointer into this array, so it lives in the Crank's scratch and must not
      // be resized while calc is in use.
      std::vector<int32_t>& idx = c.poseStep.focalIndex;
      if (static_cast<int32_t>(idx.size()) < L.nframe) idx.assign(L.nframe, 0);
      cam.fovScale = L.fovScale;
      cam.invTanHalfFov = L.invTanHalfFov.data();
      cam.isZoom = 1;
      cam.fovFrameCol = idx.data();
      cam.shotAspectRaw = L.shotAspectRaw;
      SolverLensParms p;
      if (L.pl) {
        p = L.pl->lensParms;
      } else {
        p.quadratic = L.plainLens[0], p.cubic = L.plainLens[1], p.quartic = L.plainLens[2];
        p.centerU = L.plainLens[3], p.centerV = L.plainLens[4], p.squash = L.plainLens[5];
        p.refFocal = L.plainLens[6], p.squashSlope = L.plainLens[7];
        p.zoomDistortion = L.anamorphic;
        p.model = 1;
        p.squeeze = L.squeeze;
      }
      calc = ::ChoosePartiaLens(cam, p, 0);
    } else {
      LensEngineAt(L, f, eng);
    }
  }

  // Distorted point p of (u, v), its Jacobian J and the derivative dF of p by
  // the frame's focal; false when the lens cannot map the point.
  bool Map(int32_t f, double u, double v, double p[2], double J[4], double dF[2]) {
    if (calc) {
      double L2[2] = {0, 0};
      dF[0] = dF[1] = 0.0;
      calc->Distort(f, u, v, p, J, L2, 1, dF, 0);
      return true;
    }
    ObsJacobian jac;
    jac.x = u, jac.y = v;
    LensDeriv ld;
    if (!LensThroughEngine(eng, F, jac, ld, dPt, dPa)) return false;
    p[0] = ld.out[0], p[1] = ld.out[1];
    for (int i = 0; i < 4; ++i) J[i] = ld.J[i];
    double e[2];
    EngineFocalPartial(eng, u, v, F, e);
    // The focal acts twice: u and v grow in proportion to it, giving u / focal and v / focal
    // through J, and the distortion itself depends on F. The engine differentiates by F, hence the
    // factor fovScale.
    dF[0] = (J[0] * u + J[1] * v) / focal + e[0] * fovScale;
    dF[1] = (J[2] * u + J[3] * v) / focal + e[1] * fovScale;
    return true;
  }

  bool Project(int32_t f, double u, double v, double p[2]) {
    if (calc) {
      double J[4], L2[2], P[2];
      calc->Distort(f, u, v, p, J, L2, 1, P, 1);
      return true;
    }
    const ::Point q = eng.Distort(::Point(u, v), F);
    p[0] = q.x, p[1] = q.y;
    return true;
  }
};

bool UsableKey(const CrankTrk& t, int32_t f) {
  if (!t.solvable || f < 0 || f >= t.nkeys) return false;
  const TrkKey& k = t.keys[f];
  return k.w != 0.0f && std::isfinite(k.w) && std::isfinite(k.u) && std::isfinite(k.v);
}

// Lock mask of the step's columns: bits 0-2 rotation, 3-5 position.
int32_t HeldColumns(const Crank& c, const CrankObj& o, int32_t f) {
  // The path lock bits are stored the other way round: 0-2 position, 3-5 rotation. With constrain
  // set and both lock arrays filled, bits 10 (2 + 8) give 2 << 3 = 16 plus 1, holding columns 4
  // and 0. A hold frame fixes the whole position even when constrain is off.
  int32_t held = 0;
  const int32_t bits = o.pathIsLocked.empty() ? 0 : o.pathIsLocked[f];
  if (!o.isTripod) {
    if (!o.holdFrame.empty() && o.holdFrame[f])
      held |= 7 << 3;
    else if (c.constrain && !o.pathLock.empty())
      held |= (bits & 7) << 3;
  }
  if (c.constrain && !o.rotateLock.empty()) held |= (bits >> 3) & 7;
  if (o.anglePath) held |= 4;
  return held;
}

}  // namespace

// Accumulates the weighted normal equations over the usable keys, solves them and applies the step
// at scale s. With restored the saved step is applied again, so the caller must first put back the
// pose it was solved for.
int32_t FramePoseStep(Crank& c, double s, int32_t oi, int32_t f, bool estimateFocal, bool restored) {
  CrankObj& o = *c.obj[oi];
  CrankLens& L = *o.cam;
  FrameStepScratch& S = c.poseStep;
  const int32_t npos = o.isTripod ? 0 : 3;
  const int32_t n = 3 + npos + (estimateFocal ? 1 : 0);
  if (!restored || S.n != n || S.step.m != n) {
    // S.n stays 0 until a finite step has been solved, so a failed attempt can't be reused through
    // restored.
    S.n = 0;
    if (S.normal.m != n || S.normal.n != n) S.normal.Resize(n, n);
    if (S.rhs.m != n || S.rhs.n != 1) S.rhs.Resize(n, 1);
    if (S.step.m != n || S.step.n != 1) S.step.Resize(n, 1);
    S.normal.Zero();
    S.rhs.Zero();
    S.held = HeldColumns(c, o, f);
    FrameSetup g;
    if (!g.Build(c, o, f, true)) return -1;
    FrameLens lens;
    lens.Prepare(c, L, f);
    int32_t equations = 0;
    for (auto& tp : o.trks) {
      const CrankTrk& t = *tp;
      if (!UsableKey(t, f)) continue;
      double q[3], X[3];
      if (!g.Point(o, f, t, q, X) || X[2] == 0.0) continue;
      const bool near = !t.isFar;
      // The offset a enters only the vertical division and only for near trackers. It is
      // multiplied by k because X is already in scaled units.
      const double zp = near && g.a != 0.0 ? X[2] + g.k * g.a : X[2];
      if (zp == 0.0) continue;
      const double u = X[0] / X[2], v = X[1] / zp;
      // dX by each parameter.
      double dX[7][3] = {};
      double Rp[9];
      o.RotatedPartials(f, q, Rp);
      for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 3; ++i) dX[k][i] = g.D[i] * Rp[3 * i + k];
      if (npos) {
        for (int k = 0; k < 3; ++k)
          for (int i = 0; i < 3; ++i) {
            // Moving the camera shifts near points by -M and far points not at all; moving an
            // object shifts its points by Pd.
            if (g.kind == POSE_CAMERA)
              dX[3 + k][i] = near ? -g.M[3 * i + k] : 0.0;
            else
              dX[3 + k][i] = g.Pd[3 * i + k];
          }
      }
      double p[2], J[4], dF[2];
      if (!lens.Map(f, u, v, p, J, dF)) continue;
      double ru[7] = {}, rv[7] = {};
      for (int k = 0; k < 3 + npos; ++k) {
        if ((S.held >> k) & 1) continue;
        // Quotient rule on u = X[0] / X[2] and v = X[1] / zp. The offset in zp is constant, so
        // dX[2] serves both lines.
        const double du = (dX[k][0] - u * dX[k][2]) / X[2];
        const double dv = (dX[k][1] - v * dX[k][2]) / zp;
        ru[k] = J[0] * du + J[1] * dv;
        rv[k] = J[2] * du + J[3] * dv;
      }
      if (estimateFocal) ru[n - 1] = dF[0], rv[n - 1] = dF[1];
      const double w = t.keys[f].w;
      // v spans the height, so u gets the factor aspect to make both residuals comparable. At
      // aspect 2, a u error of 0.01 counts as much as a v error of 0.02. FrameReprojError weighs
      // the two in the same ratio.
      const double wu = w * g.aspect, wv = w;
      double r0 = (t.keys[f].u - p[0]) * wu, r1 = (t.keys[f].v - p[1]) * wv;
      for (int k = 0; k < n; ++k) ru[k] *= wu, rv[k] *= wv;
      if (!Finite(ru, n) || !Finite(rv, n) || !std::isfinite(r0) || !std::isfinite(r1)) continue;
      for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) S.normal(i, j) += ru[i] * ru[j] + rv[i] * rv[j];
        S.rhs[i] += ru[i] * r0 + rv[i] * r1;
      }
      equations += 2;
    }
    // Each tracker gives two equations, and held columns still count as unknowns: a free pose
    // needs three trackers, or four with the focal; a tripod needs two either way.
    if (equations < n) return -1;
    if (S.normal.SolveLeastSquares(S.step, S.rhs, -1e-6) < 0) return 0;
    // Held columns were left at zero in the equations, so the solve says nothing about them;
    // clearing their step keeps the locked values exact.
    for (int k = 0; k < 3 + npos; ++k)
      if ((S.held >> k) & 1) S.step[k] = 0.0;
    if (!Finite(S.step.data, n)) return 0;
    S.n = n;
  }

  // Apply.
  const double m = S.step.MaxAbs();
  if (npos) {
    double* T = &o.pathPos[3 * static_cast<size_t>(f)];
    for (int k = 0; k < 3; ++k) T[k] += o.wldSize * s * S.step[3 + k];
  }
  if (o.HasAngles()) {
    Vector a = o.Angles(f);
    a.x += s * S.step[0], a.y += s * S.step[1], a.z += s * S.step[2];
    o.SetAngles(f, a);
    double R[3][3];
    RotFromAngles(a, o.is_object, R);
    o.SetRot(f, R);
  } else {
    // Without stored angles the increment is a small rotation multiplied on the left, in the
    // camera's or object's rotated axes, matching the partials taken after rotation.
    double W[9], R[9];
    RotXYZ(s * S.step[0], s * S.step[1], s * S.step[2], W);
    Mul33(W, o.Rot(f), R);
    std::copy(R, R + 9, o.Rot(f));
  }
  if (estimateFocal) L.invTanHalfFov[f] += s * S.step[n - 1];
  // The test uses the scaled step, already applied: a largest element of 0.0005 at s = 0.001 gives
  // 5e-7 and counts as converged.
  return m * s < 1e-6 ? 1 : 0;
}

// Projects with unscaled lengths, leaving the pose unchanged. Unusable keys and points the lens or
// depth rejects are skipped, as in the step.
double FrameReprojError(Crank& c, int32_t oi, int32_t f) {
  CrankObj& o = *c.obj[oi];
  CrankLens& L = *o.cam;
  if (L.isVR) return VRFrameRms(c, oi, f);
  FrameSetup g;
  if (!g.Build(c, o, f, false)) return 0.0;
  FrameLens lens;
  lens.Prepare(c, L, f);
  double sum = 0.0, wsum = 0.0;
  for (auto& tp : o.trks) {
    const CrankTrk& t = *tp;
    if (!UsableKey(t, f)) continue;
    double q[3], X[3];
    if (!g.Point(o, f, t, q, X) || X[2] == 0.0) continue;
    const double zp = !t.isFar && g.a != 0.0 ? X[2] + g.a : X[2];
    if (zp == 0.0) continue;
    double p[2];
    if (!lens.Project(f, X[0] / X[2], X[1] / zp, p)) continue;
    const double w = t.keys[f].w;
    const double dx = (t.keys[f].u - p[0]) * w, dy = (t.keys[f].v - p[1]) * w / g.aspect;
    if (!std::isfinite(dx) || !std::isfinite(dy)) continue;
    sum += dx * dx + dy * dy;
    wsum += w * w;
  }
  // Dividing by the sum of squared weights cancels a common weight: one tracker with w = 2 and a u
  // error of 0.01 gives sqrt(0.0004 / 4) = 0.01.
  return wsum > 0.0 ? std::sqrt(sum / wsum) : 0.0;
}

// ---------------------------------------------------------------- refinement

namespace {

// Holds all that a step can change at one frame, so that a rejected step can be undone completely;
// the focal is included even when it is not estimated.
struct FrameState {
  double rot[9], pos[3], ang[3] = {0, 0, 0}, focal = 0.0;
  void Save(const CrankObj& o, const CrankLens& L, int32_t f) {
    std::copy(o.Rot(f), o.Rot(f) + 9, rot);
    const double* T = &o.pathPos[3 * static_cast<size_t>(f)];
    std::copy(T, T + 3, pos);
    if (o.HasAngles()) {
      const Vector a = o.Angles(f);
      ang[0] = a.x, ang[1] = a.y, ang[2] = a.z;
    }
    focal = L.invTanHalfFov[f];
  }
  void Restore(CrankObj& o, CrankLens& L, int32_t f) const {
    std::copy(rot, rot + 9, o.Rot(f));
    std::copy(pos, pos + 3, &o.pathPos[3 * static_cast<size_t>(f)]);
    if (o.HasAngles()) o.SetAngles(f, Vector(ang[0], ang[1], ang[2]));
    L.invTanHalfFov[f] = focal;
  }
};

bool PoseFinite(const CrankObj& o, const CrankLens& L, int32_t f) {
  return Finite(o.Rot(f), 9) && Finite(&o.pathPos[3 * static_cast<size_t>(f)], 3) &&
         std::isfinite(L.invTanHalfFov[f]) && L.invTanHalfFov[f] != 0.0;
}

}  // namespace

// Repeats the pose step, keeping the best state and shortening the step whenever the error rises.
// Convergence is judged by step size, not by the error, and the last step is kept if the pose is
// finite.
bool RefineFramePose(Crank& c, int32_t oi, int32_t f, bool estimateFocal) {
  CrankObj& o = *c.obj[oi];
  CrankLens& L = *o.cam;
  if ((o.HasPathLocks() && c.constrain) || o.anglePath) {
    // The valid flag is raised just while the locks are applied and then put back, because marking
    // the frame solved is left to EstimatePaths.
    const bool was = o.camValid[f] != 0;
    o.SetCamValid(f, true);
    if (o.anglePath)
      o.ZeroThirdAngle();
    else
      o.ApplyPathLocks(f);
    o.SetCamValid(f, was);
  }
  FrameState best;
  best.Save(o, L, f);
  // A lens calculator created here is temporary. Each way out of the loop is a break, so the reset
  // below it is reached.
  const bool ownLens = !L.pl && !L.isVR;
  if (ownLens) L.ChoosePartiaLens();
  auto error = [&] { return L.isVR ? VRFrameRms(c, oi, f) : FrameReprojError(c, oi, f); };
  double b = error();
  double s = 1.0;
  bool restored = false, ok = false;
  for (int32_t it = 0; it < 1000; ++it) {
    const int32_t r = L.isVR ? VRPoseStep(c, s, oi, f, c.poseStep, restored) : FramePoseStep(c, s, oi, f, estimateFocal, restored);
    if (r == 1) {
      ok = PoseFinite(o, L, f);
      break;
    }
    if (r != 0) break;
    const double e = error();
    // Written as a negated comparison so that a NaN error is rejected too.
    if (!(e <= b) || !PoseFinite(o, L, f)) {
      // Ten rejections in a row starting from s = 1 reach 0.3^10, about 5.9e-6, and end the
      // refinement. Otherwise the pose is restored and the same step is tried at the shorter
      // length.
      s *= 0.3;
      if (s < 1e-5) break;
      best.Restore(o, L, f);
      restored = true;
    } else {
      best.Save(o, L, f);
      restored = false;
      // Acceptance lengthens the step again up to the full one: after one rejection, 0.3, 0.6,
      // then 1.
      s = std::min(1.0, 2.0 * s);
      b = e;
    }
  }
  if (ownLens) L.pl.reset();
  return ok;
}

// ---------------------------------------------------------------- the driver

bool EstimatePaths(Crank& c, int32_t oi, int32_t f, int32_t ref, int32_t focalSettled) {
  if (oi < 0 || oi >= c.nobj || !c.obj[oi]) return false;
  CrankObj& o = *c.obj[oi];
  CrankLens& L = *o.cam;
  if (f < 0 || f >= o.nframe) return false;
  bool estimateFocal = false;
  // A 360-degree lens takes the FOV_KNOWN route, so its focal is never an unknown. For the fixed
  // modes focalSettled stops the estimate; it has no effect on a zoom.
  switch (L.isVR ? FOV_KNOWN : L.fovMode) {
    case FOV_FIXED:
    case FOV_FIXED_ESTIMATE:
      estimateFocal = !focalSettled;
      break;
    case FOV_ZOOM:
      // The hint is the full factor F, while the frame stores F / fovScale: hint 2.0 with fovScale
      // 1.25 stores 1.6.
      if (!L.zoomHint.empty() && L.zoomHint[f] != 0.0)
        L.invTanHalfFov[f] = L.zoomHint[f] / L.fovScale;
      else
        estimateFocal = true;
      break;
    default:
      break;
  }

  // A valid ref takes priority over the searches. The copied pose only has to be close, since
  // RefineFramePose still runs on it.
  if (ref >= 0 && ref < o.nframe) {
    std::copy(o.Rot(ref), o.Rot(ref) + 9, o.Rot(f));
    if (o.HasAngles()) o.SetAngles(f, o.Angles(ref));
    o.SetPos(f, o.Pos(ref));
    if (estimateFocal) L.invTanHalfFov[f] = L.invTanHalfFov[ref];
  } else if (o.isTripod && !L.isVR) {
    TripodFrameEstimator est(c, oi, f, estimateFocal);
    if (est.count < 2 || !est.SolveFocal()) return false;
    est.Apply();
  } else if (o.isTripod) {
    if (!VRRotationFromFar(c, oi, f)) return false;
    o.RefreshAngles(f);
  } else if (L.isVR) {
    if (!EstimateVRFrame(c, oi, f)) return false;
  } else if (!RefineSacred(c, oi, f, estimateFocal)) {
    // The resection is the last resort for a moving ordinary camera or object. Its result is in
    // path form, so rotation and position must both be stored before ToSolverForm converts the
    // frame.
    double P[3][4];
    if (!ResectFrameDlt(c, oi, f, P)) return false;
    double focal = 0.0, R[3][3];
    Vector pos;
    DecomposeProjection(P, c, oi, f, &focal, R, &pos);
    o.SetRot(f, R);
    o.SetPos(f, pos);
    c.ToSolverForm(oi, f);
    if (estimateFocal) L.invTanHalfFov[f] = focal / L.fovScale;
  }
  // Both valid flags are set only after a converged, finite refinement; a failure returns before
  // them but may leave the frame's pose changed.
  if (!RefineFramePose(c, oi, f, estimateFocal)) return false;
  if (!PoseFinite(o, L, f)) return false;
  o.SetCamValid(f, true);
  L.SetLensValid(f, true);
  return true;
}

// The refinement works in solver form and the rebasing in path form, so the frame is converted
// back before the result is tested. On failure no tracker moves.
bool EstimateAndRebaseFrame(Crank& c, int32_t oi, int32_t f) {
  CrankObj& o = *c.obj[oi];
  c.ToSolverForm(oi, f);
  const bool ok = RefineFramePose(c, oi, f, false);
  c.ToPathForm(oi, f);
  if (!ok) return false;
  const double* R = o.Rot(f);
  double S[9];
  // Each element snaps to -1, 0 or 1: a row (0.98, -0.17, 0.05) becomes (1, 0, 0).
  for (int i = 0; i < 9; ++i) S[i] = R[i] > 0.5 ? 1.0 : R[i] < -0.5 ? -1.0 : 0.0;
  double StR[9];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) StR[3 * i + j] = S[i] * R[j] + S[3 + i] * R[3 + j] + S[6 + i] * R[6 + j];
  // With S a rotation, S times the new point equals R times (P - C), so the view from f is kept.
  // Just this frame and the solvable trackers move; other frames keep their old coordinates.
  const Vector C = o.Pos(f);
  for (auto& tp : o.trks) {
    CrankTrk& t = *tp;
    if (!t.solvable) continue;
    const double d[3] = {t.trkPos.x - C.x, t.trkPos.y - C.y, t.trkPos.z - C.z};
    double p[3];
    Mul3(StR, d, p);
    t.trkPos = Vector(p[0], p[1], p[2]);
  }
  std::copy(S, S + 9, o.Rot(f));
  o.SetPos(f, Vector());
  return ok;
}

// The frame's rotation is multiplied by Rx on the right and the points by its transpose, so R
// times a point stays the same.
void RotateSolutionX90(Crank& c, int32_t oi, int32_t f) {
  CrankObj& o = *c.obj[oi];
  Transform T;
  T.RotFromAnglesXYZ(Vector(-M_PI / 2, 0.0, 0.0));
  // A quarter turn: its elements are exactly 0 and +-1.
  double Rx[9];
  // Rounding removes residues such as 6e-17 from the cosine of a quarter turn, so repeated turns
  // add no drift.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) Rx[3 * i + j] = std::round(T.m[i][j]);
  double R[9];
  Mul33(o.Rot(f), Rx, R);
  std::copy(R, R + 9, o.Rot(f));
  auto turn = [&](double* v) {
    double w[3];
    // The indices run down the columns of Rx, which applies the transpose. The position and the
    // trackers must go through the same turn.
    for (int i = 0; i < 3; ++i) w[i] = Rx[i] * v[0] + Rx[3 + i] * v[1] + Rx[6 + i] * v[2];
    std::copy(w, w + 3, v);
  };
  turn(&o.pathPos[3 * static_cast<size_t>(f)]);
  for (auto& tp : o.trks) {
    CrankTrk& t = *tp;
    if (!t.solvable) continue;
    double v[3] = {t.trkPos.x, t.trkPos.y, t.trkPos.z};
    turn(v);
    t.trkPos = Vector(v[0], v[1], v[2]);
  }
}
