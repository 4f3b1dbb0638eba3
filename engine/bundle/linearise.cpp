/*
 * Turns weighted tracker keys into the normal equations of a bundle solve. Each usable key is
 * projected through its object's pose and its camera's lens, and the residual and partials are
 * weighted and added to a frame block (B, E, F, G) and to the dense matD and rhsD, where tracker
 * columns come before the shared L columns. RunPartials gives every share its own scratch tables
 * and sums them afterwards, while RunPartialsSerial writes straight to the dense system; both
 * finish by mirroring the tracker/L corner. Both also zero the frame blocks, so the constraint
 * functions have to add their terms after them. matD and rhsD are only added to here, so they must
 * start from zero. The VR functions near the end measure direction error without touching the
 * equations.
 */
#include "bundle/linearise.h"

#include <algorithm>
#include <cmath>

#include "bundle/crank.h"
#include "bundle/projderiv.h"
#include "foundation/crash.h"
#include "foundation/parallel.h"
#include "lens/lensparms.h"

// The buffers only grow, so one ObsWork can serve cameras of different sizes. Each holds a u row
// followed by a v row, with the v row starting at max(n, 1): 5 lens columns need 10 doubles and v
// starts at index 5. The minimum of one column keeps the row pointers usable when a camera has no
// lens columns.
void ObsWork::SizeFor(int32_t nLensCol, int32_t nFrameLensCol) {
  const size_t a = 2 * static_cast<size_t>(std::max(nLensCol, 1));
  const size_t b = 2 * static_cast<size_t>(std::max(nFrameLensCol, 1));
  if (lensJ.size() < a) lensJ.resize(a);
  if (frameLensJ.size() < b) frameLensJ.resize(b);
}

void CrankObj::RotatedPartials(int32_t i, const double v[3], double out[9]) const {
  const double* RK = nullptr;
  // RK stays null unless the object is held in the world and its camera has a record, so the other
  // kinds are differentiated without a camera rotation.
  if (is_object == OBJ_IN_WLD && cam && cam->camRec) RK = cam->camRec->Rot(i);
  RotationPartials(is_object, Rot(i), HasAngles() ? &pathAngles[3 * static_cast<size_t>(i)] : nullptr, RK, v, out);
}

void CrankLens::ChoosePartiaLens() {
  // The choice is made once per lens: pl must still be null, so a second call without clearing it
  // first trips the assert.
  ZV_ASSERT_TEXT(!pl, "!pl");
  SolverLensParms p;
  p.quadratic = plainLens[0];
  p.cubic = plainLens[1];
  p.quartic = plainLens[2];
  p.centerU = plainLens[3];
  p.centerV = plainLens[4];
  p.squash = plainLens[5];
  p.refFocal = plainLens[6];
  p.squashSlope = plainLens[7];
  p.zoomDistortion = anamorphic;
  p.model = lensModel;
  p.squeeze = squeeze;
  plCam.fovScale = fovScale;
  // plCam keeps bare pointers into these vectors, so resizing or replacing invTanHalfFov or
  // fovFrameCol afterwards would leave them dangling. An empty fovFrameCol is passed as null.
  plCam.invTanHalfFov = invTanHalfFov.data();
  plCam.isZoom = isZoom;
  plCam.fovFrameCol = fovFrameCol.empty() ? nullptr : fovFrameCol.data();
  plCam.shotAspectRaw = shotAspectRaw;
  plCam.fovCol = fovCol;
  plCam.quadCol = quadCol;
  plCam.cubicCol = cubicCol;
  plCam.quarticCol = quarticCol;
  plCam.centerCol = centerCol;
  plCam.squashCol = squashCol;
  plCam.scaleCol = scaleCol;
  plCam.lensFovCol = lensFovCol;
  // When pl ends up null and the camera is not VR, the passes below work through a SolverLensEng
  // instead.
  pl = ::ChoosePartiaLens(plCam, p, isVR);
}

namespace {

// Pose masks of an object at frame index f.
void Masks(const Crank& c, const CrankObj& o, int32_t f, int32_t* pos, int32_t* rot) {
  *pos = 0;
  *rot = 0;
  // In pathZap bits 0 to 2 belong to position and bits 3 to 5 to rotation; a group counts only if
  // constraints are on and its lock table exists. For example 0x0b gives a position mask of 3 and
  // a rotation mask of 8.
  if (c.constrain && !o.pathZap.empty()) {
    if (!o.pathLock.empty()) *pos = o.pathZap[f] & 7;
    if (!o.rotateLock.empty()) *rot = o.pathZap[f] & 0x38;
  }
  // This bit is set whether or not constraints are on, so it must stay outside the test above.
  if (o.anglePath) *rot |= 0x20;
}

// The camera record of a world-held object when it has a pose block at f.
CrankObj* CameraBlockOf(const CrankObj& o, int32_t f) {
  // A null result means that the camera's pose is no unknown at this frame, and the observation
  // then gets no camera partials (nK is 0).
  if (o.is_object != OBJ_IN_WLD || !o.cam) return nullptr;
  CrankObj* K = o.cam->camRec;
  if (!K || !K->active || !K->camValid[f] || K->oCol.empty() || K->oCol[f] < 0) return nullptr;
  return K;
}

// Geometry of tracker t of o at f.
void Geometry(const Crank& c, const CrankObj& o, const CrankTrk& t, int32_t f, ObsGeometry& g) {
  // g may be reused from the previous observation. The camera fields are written only for
  // world-held objects and the camera masks only when nK is not 0, so readers must check isObject
  // and nK before using them.
  g.isObject = o.is_object;
  g.R = o.Rot(f);
  g.T = &o.pathPos[3 * static_cast<size_t>(f)];
  g.ang = o.HasAngles() ? &o.pathAngles[3 * static_cast<size_t>(f)] : nullptr;
  if (o.is_object == OBJ_IN_WLD) {
    // For a world-held object both o.cam and its camRec must be set here, even if the camera has
    // no pose block.
    const CrankObj* K = o.cam->camRec;
    g.RK = K->Rot(f);
    g.CK = &K->pathPos[3 * static_cast<size_t>(f)];
    g.angK = K->HasAngles() ? &K->pathAngles[3 * static_cast<size_t>(f)] : nullptr;
  }
  g.X[0] = t.trkPos.x, g.X[1] = t.trkPos.y, g.X[2] = t.trkPos.z;
  g.isFar = t.isFar;
  g.s = o.wldSize;
  // On a no-seed frame all three mask bits are set, replacing the tracker's own lock mask for that
  // frame alone.
  g.trkMask = (!o.noSeedFrame.empty() && o.noSeedFrame[f]) ? 7 : t.trkLock;
  Masks(c, o, f, &g.posMask, &g.rotMask);
  // Pose columns run rotation first, then position, so a tripod simply stops after the first
  // three.
  g.n = o.isTripod ? 3 : 6;
  g.nK = 0;
  if (const CrankObj* K = CameraBlockOf(o, f)) {
    g.nK = K->isTripod ? 3 : 6;
    Masks(c, *K, f, &g.posMaskK, &g.rotMaskK);
  }
}

// Zeroes frame block b's B, E, F and G.
void ClearBlock(Crank& c, int32_t b) {
  // The blocks are strided views, so only the first cols entries of each row are cleared; a single
  // fill over the whole span would also wipe whatever lies between the rows.
  for (StridedBlock* m : {&c.blkB[b], &c.blkE[b], &c.blkF[b], &c.blkG[b]})
    for (int64_t i = 0; i < m->rows; ++i) std::fill(m->p + i * m->stride, m->p + i * m->stride + m->cols, 0.0);
}

// Returns the views that an observation of block b adds into, and keeps them while block and
// scratch stay the same. The reference is to w.target, so the next call for another block
// overwrites it. With a scratch, tracker and L sums go to the share's tables; with null they go
// straight to matD and rhsD.
const AccumTarget& TargetFor(Crank& c, int32_t b, PartialScratch* s, ObsWork& w) {
  if (w.targetBlock == b && w.targetScratch == s) return w.target;
  // The serial pass clears a block as it reaches it, while it comes into the cache.
  if (!w.cleared.empty() && !w.cleared[b]) ClearBlock(c, b), w.cleared[b] = 1;
  // The cache rests on the block index and scratch pointer alone, so an ObsWork must not be
  // carried over to a new column layout or to reallocated tables.
  w.targetBlock = b;
  w.targetScratch = s;
  AccumTarget& t = w.target;
  t.B = c.blkB[b];
  t.E = c.blkE[b];
  t.F = c.blkF[b];
  t.G = c.blkG[b];
  t.blkFirstCol = c.blkFirstCol[b];
  t.colL = c.colL;
  auto view = [](Matrix& m) { return StridedBlock(m.data, m.m, m.n, m.n); };
  if (s) {
    t.scratch = 1;
    t.LL = view(s->ll);
    t.rhs = view(s->rhs);
    t.trkDiag = view(s->trkDiag);
    t.trkL = view(s->trkL);
  } else {
    t.matD = view(c.matD);
    t.rhsD = view(c.rhsD);
  }
  return t;
}

// Frame and L groups of the object's (and its camera's) pose blocks.
void PoseGroups(const CrankObj& o, const CrankObj* K, int32_t f, ObsJacobian& jac, ObsGroup* fg, int32_t* nf,
                ObsGroup* lg, int32_t* nl) {
  // On a held frame the position belongs to a hold segment shared between frames, so Jo is split:
  // columns 0 to 2 stay in the frame block and columns 3 to 5 go to the L group at the hold
  // column. With six variables and hold 120, fg gets 3 columns at oCol[f] and lg gets 3 at 120.
  // The camera's block is split the same way.
  const int32_t hold = o.holdCol.empty() ? -1 : o.holdCol[f];
  const int32_t n = o.isTripod ? 3 : 6;
  fg[(*nf)++] = ObsGroup{&jac.Jo[0][0], hold >= 0 ? 3 : n, 6, o.oCol[f]};
  if (hold >= 0 && n == 6) lg[(*nl)++] = ObsGroup{&jac.Jo[0][3], 3, 6, hold};
  if (K) {
    const int32_t holdK = K->holdCol.empty() ? -1 : K->holdCol[f];
    const int32_t nK = K->isTripod ? 3 : 6;
    fg[(*nf)++] = ObsGroup{&jac.Jk[0][0], holdK >= 0 ? 3 : nK, 6, K->oCol[f]};
    if (holdK >= 0 && nK == 6) lg[(*nl)++] = ObsGroup{&jac.Jk[0][3], 3, 6, holdK};
  }
}

void ScaleRows(double* r0, double* r1, int32_t n, int32_t ld, double w0, double w1) {
  for (int32_t k = 0; k < n; ++k) r0[k * ld] *= w0, r1[k * ld] *= w1;
}

// Multiplies the row pair in place by the symmetric matrix {m0, m1; m1, m2}. Both old values are
// read first, because each new one needs both.
void MixRows(double* r0, double* r1, int32_t n, const double m[3]) {
  for (int32_t k = 0; k < n; ++k) {
    const double x = r0[k], y = r1[k];
    r0[k] = m[0] * x + m[1] * y, r1[k] = m[1] * x + m[2] * y;
  }
}

// Sets the worker's lens engine to the camera's lens at frame index f.
void EngineAtFrame(const CrankLens& L, int32_t f, SolverLensEng& eng) {
  // The defaults stand for whatever LensAtFrame leaves unset. SelectKernels comes last, after the
  // model and its parameters are in place. The engine must have been through EngineAtIdentity for
  // this camera first, which sets the aspect.
  int32_t model = 1;
  double squeeze = 1.0;
  double vals[LENS_PARM_MAX] = {};
  L.LensAtFrame(f, &model, &squeeze, vals);
  eng.parms.model = model;
  eng.parms.squeeze = squeeze;
  for (int32_t i = 0; i < std::min<int32_t>(L.nparm, LENS_PARM_MAX); ++i) eng.parms.adv[i] = vals[i];
  eng.noDistortion = 0;
  eng.isAdvanced = model != 1;
  eng.SelectKernels();
}

void EngineAtIdentity(const CrankLens& L, SolverLensEng& eng) {
  SolverLensParms p;
  // The cotangent of 30 degrees, about 1.732, which corresponds to a full field of view of 60
  // degrees.
  p.refFocal = 1.0 / std::tan(M_PI / 6);
  eng.parms = p;
  eng.aspect = L.shotAspectRaw;
  eng.InitUndistorted(L.shotAspectRaw);
  // Assigned again so that the engine ends with exactly these parameters, whatever InitUndistorted
  // did to them.
  eng.parms = p;
}

// The sums fill only the tracker-row, L-column corner; this copies it to the transposed corner. It
// has to run after the last sum, since it overwrites the lower corner rather than adding to it.
void Mirror(Crank& c) {
  for (int32_t i = 0; i < c.tLcol; ++i)
    for (int32_t j = 0; j < c.colL; ++j) c.matD(c.colL + i, j) = c.matD(j, c.colL + i);
}

}  // namespace

// Estimates speed and direction from the weighted neighbour keys. u spans 2 across the image,
// hence the factor 0.5: with shotW 2000 and u of 0.00, 0.01 and 0.03 at f - 1, f and f + 1 and
// constant v, the mean step is 0.015, so px is 15 and the direction is (1, 0). On false the
// outputs are not set.
bool ImageMotion(const CrankObj& o, const CrankTrk& t, int32_t f, double& px, double& ex, double& ey) {
  const CrankLens& L = *o.cam;
  if (!(L.shotW > 0) || L.isVR) return false;
  const double a = L.shotAspectRaw;
  double su = 0.0, sv = 0.0, s = 0.0;
  int32_t n = 0;
  for (const int32_t g : {f - 1, f + 1}) {
    if (g < 0 || g >= t.nkeys || t.keys[g].w == 0.0f) continue;
    double du = double(t.keys[g].u) - t.keys[f].u, dv = (double(t.keys[g].v) - t.keys[f].v) / a;
    // The step to the earlier key points back in time; turned round, it adds to the later step
    // instead of cancelling it.
    if (g < f) du = -du, dv = -dv;
    su += du, sv += dv, s += std::hypot(du, dv), ++n;
  }
  const double len = std::hypot(su, sv);
  // The length is also zero when the two steps are equal and opposite, so a tracker that reverses
  // at f has no direction even though it moves.
  if (n == 0 || !(len > 0.0)) return false;
  px = s / n * 0.5 * L.shotW, ex = su / len, ey = sv / len;
  return true;
}

// Builds a symmetric matrix that scales by `along` in the motion's direction and by `across` at
// right angles to it. A motion equal to the reference speed gives 1/sqrt(2), about 0.707, and
// twice that speed gives 1/sqrt(17), about 0.243. Both reference speeds must be positive,
// otherwise the rows are left unmixed.
bool BlurMix(const CrankObj& o, const CrankTrk& t, int32_t f, double m[3]) {
  double px, ex, ey;
  if (!(o.blurSpeedPx[0] > 0.0 && o.blurSpeedPx[1] > 0.0) || !ImageMotion(o, t, f, px, ex, ey)) return false;
  auto fall = [px](double at) {
    const double r = px / at, r2 = r * r;
    return 1.0 / std::sqrt(1.0 + r2 * r2);
  };
  const double along = fall(o.blurSpeedPx[0]), across = fall(o.blurSpeedPx[1]), k = along - across;
  m[0] = across + k * ex * ex, m[1] = k * ex * ey, m[2] = across + k * ey * ey;
  return true;
}

namespace {

// The frame's lens values of the observation's geometry.
void FrameLens(const CrankLens& L, int32_t f, ObsGeometry& g) {
  g.F = L.invTanHalfFov[f] * L.fovScale;
  g.a = L.shotAspectRaw;
  g.hasMain = L.mainParm != nullptr;
  g.m = g.hasMain ? L.mainParm->ValueAt(f) : 0.0;
}

// Whether the observations of o at f (geometry g) are of the common form:
// what the general steps do beyond it does not apply to them.
bool CommonForm(const CrankObj& o, int32_t f, const ObsGeometry& g) {
  // The answer depends on the object, its camera and the frame, not on the tracker, which is why
  // FramePartials can ask once for the whole frame. A new feature in the general steps needs a
  // matching condition here, or the one-pass route would silently ignore it.
  const CrankLens& L = *o.cam;
  const int32_t fovFrame = L.fovFrameCol.empty() ? -1 : L.fovFrameCol[f];
  const int32_t lensFrame = L.lensFrameCol.empty() ? -1 : L.lensFrameCol[f];
  return L.pl && g.isObject == POSE_CAMERA && !g.ang && g.nK == 0 && !g.hasMain && g.n == 6 && L.rsCol < 0 &&
         !(L.isZoom && fovFrame >= 0) && !(lensFrame >= 0 && L.nFrameLensCol > 0) &&
         (o.holdCol.empty() || o.holdCol[f] < 0) && !(o.blurSpeedPx[0] > 0.0 && o.blurSpeedPx[1] > 0.0) &&
         !(!L.knownInvTan.empty() && L.knownInvTan[f] != 0.0 && L.knownWeight[f] == 0.0);
}

}  // namespace

// Returns 1 when the key was added and 0 when it was not. work.skipped counts only usable keys
// whose projection or lens failed; keys without weight, unsolvable trackers and frames without a
// pose block are left out of it. When pl is null, eng must already be set to this frame's lens.
int32_t ObservationPartials(Crank& c, CrankObj& o, int32_t f, int32_t k, SolverLensEng& eng, PartialScratch* scratch,
                            ObsWork& work) {
  CrankTrk& t = *o.trks[k];
  const TrkKey key = t.keys[f];
  if (!t.solvable || key.w == 0.0f) return 0;
  if (o.oBlk.empty() || o.oBlk[f] < 0) return 0;
  CrankLens& L = *o.cam;
  ObsGeometry& g = work.geom;
  Geometry(c, o, t, f, g);
  FrameLens(L, f, g);
  const double F = g.F, a = g.a;
  const int32_t fovFrame = L.fovFrameCol.empty() ? -1 : L.fovFrameCol[f];
  const int32_t lensFrame = L.lensFrameCol.empty() ? -1 : L.lensFrameCol[f];
  const int32_t nL = L.nLensCol, nFL = L.nFrameLensCol;
  // The common observation in one pass.
  if (CommonForm(o, f, g)) {
    work.SizeFor(nL, nFL);
    // The pointer is taken after SizeFor because growing the vector can move its storage. The
    // columns are cleared because a previous observation's partials would otherwise remain in
    // those not written now.
    double* LJ = work.lensJ.data();
    std::fill(LJ, LJ + 2 * std::max(nL, 1), 0.0);
    const double w = key.w * o.weightNorm;
    const int32_t rc = CommonObservation(g, *L.pl, f, key.u, key.v, w, w / a, LJ, nL, L.lensCol,
                                         TargetFor(c, o.oBlk[f], scratch, work), t.trkCol, o.oCol[f]);
    if (rc == 0) ++work.skipped;
    // A negative result means that the one-pass form did not take this observation, and the
    // general steps below handle it.
    if (rc >= 0) return rc;
  }
  ObsJacobian jac;
  if (!ProjectObservation(g, jac)) {
    ++work.skipped;
    return 0;
  }

  // Lens.
  work.SizeFor(nL, nFL);
  double* LJ = work.lensJ.data();
  double* FJ = work.frameLensJ.data();
  std::fill(LJ, LJ + 2 * std::max(nL, 1), 0.0);
  std::fill(FJ, FJ + 2 * std::max(nFL, 1), 0.0);
  double P[2] = {0, 0};
  LensDeriv ld;
  if (L.pl) {
    LensThroughCalculator(*L.pl, f, jac, ld, LJ, std::max(nL, 1), P);
  } else {
    if (!LensThroughEngine(eng, F, jac, ld, work.dPt, work.dPa)) {
      ++work.skipped;
      return 0;
    }
    if (!eng.noDistortion && work.dPa.n > 0) {
      // Parameter i of the lens matches column i of dPa, and the smaller count bounds the loop.
      // Values are spread over the camera-wide columns, and over the per-frame ones only if this
      // frame has them.
      for (int32_t i = 0; i < std::min<int32_t>(L.nparm, static_cast<int32_t>(work.dPa.n)); ++i) {
        L.parms[i]->ScatterKeyed(f, work.dPa(0, i), work.dPa(1, i), LJ, LJ + std::max(nL, 1));
        if (lensFrame >= 0) L.parms[i]->ScatterShot(f, work.dPa(0, i), work.dPa(1, i), FJ, FJ + std::max(nFL, 1));
      }
    }
    if (L.fovCol >= 0 || (L.isZoom && fovFrame >= 0)) {
      // Total derivative by F: through the point, which scales with F, and
      // through the model's own use of F (a fisheye maps by angle).
      double e[2];
      EngineFocalPartial(eng, jac.x, jac.y, F, e);
      const double du = (ld.J[0] * jac.x + ld.J[1] * jac.y) / F + e[0];
      const double dv = (ld.J[2] * jac.x + ld.J[3] * jac.y) / F + e[1];
      if (L.fovCol >= 0) {
        // F is invTanHalfFov[f] * fovScale, so the shared scale takes the factor invTanHalfFov[f],
        // and the frame's own value takes fovScale. With 1.5, 1.2 and a du of 0.4, the lens column
        // gets 0.6 and P[0] gets 0.48.
        LJ[L.fovCol] = du * L.invTanHalfFov[f];
        LJ[std::max(nL, 1) + L.fovCol] = dv * L.invTanHalfFov[f];
      }
      if (L.isZoom && fovFrame >= 0) P[0] = du * L.fovScale, P[1] = dv * L.fovScale;
    }
  }
  // A known focal value with zero weight is a hard hold: the observation must not pull on the
  // focal columns, so its partials are cleared. A nonzero weight makes it a soft target, which
  // AddPathConstraints adds.
  if (!L.knownInvTan.empty() && L.knownInvTan[f] != 0.0 && L.knownWeight[f] == 0.0) {
    if (L.fovCol >= 0) LJ[L.fovCol] = LJ[std::max(nL, 1) + L.fovCol] = 0.0;
    P[0] = P[1] = 0.0;
  }
  double r[2] = {key.u - ld.out[0], key.v - ld.out[1]};

  // The lens derivative is chained in before anything is scattered or weighted, because the
  // residual and the lens columns are already in distorted image units.
  ApplyLensJacobian(ld.J, jac, g.n, g.nK);
  if (L.mainParm) {
    const CrankLensParm& mp = *L.mainParm;
    if (mp.col < 0)
      mp.ScatterKeyed(f, jac.Jm[0], jac.Jm[1], LJ, LJ + std::max(nL, 1));
    else if (lensFrame >= 0)
      mp.ScatterShot(f, jac.Jm[0], jac.Jm[1], FJ, FJ + std::max(nFL, 1));
  }

  // Rolling shutter: image motion during the row's readout.
  if (L.rsCol >= 0) {
    double du = 0.0, dv = 0.0;
    const bool prev = f > 0 && t.keys[f - 1].w != 0.0f;
    const bool next = f + 1 < L.nframe && f + 1 < static_cast<int32_t>(t.keys.size()) && t.keys[f + 1].w != 0.0f;
    auto back = [&] { du = double(key.u) - t.keys[f - 1].u, dv = double(key.v) - t.keys[f - 1].v; };
    auto fwd = [&] { du = double(t.keys[f + 1].u) - key.u, dv = double(t.keys[f + 1].v) - key.v; };
    // Rows with v at or above zero prefer the step to the next key and the others the step from
    // the previous one, each falling back to the other. With u of 0.10, 0.12 and 0.15 around f, v
    // = 0.4 gives du = 0.03 and v = -0.4 gives 0.02. Without a weighted neighbour the motion stays
    // zero.
    if (key.v >= 0.0f) {
      if (next) fwd(); else if (prev) back();
    } else {
      if (prev) back(); else if (next) fwd();
    }
    double corr[2], dRs[2];
    RollingShutterTerm(key.v, du, dv, L.rollingShutter, corr, dRs);
    r[0] -= corr[0];
    r[1] -= corr[1];
    LJ[L.rsCol] = dRs[0];
    LJ[std::max(nL, 1) + L.rsCol] = dRs[1];
  }

  // Weights as the error measure counts them: (u, v / aspect).
  const double w = key.w * o.weightNorm;
  // The residual and every partial must get the same factors, or the step would no longer match
  // the error. At aspect 1.78 a v error of 0.0178 counts as much as a u error of 0.01.
  const double w0 = w, w1 = w / a;
  ScaleRows(jac.Jt[0], jac.Jt[1], 3, 1, w0, w1);
  ScaleRows(jac.Jo[0], jac.Jo[1], g.n, 1, w0, w1);
  ScaleRows(jac.Jk[0], jac.Jk[1], g.nK, 1, w0, w1);
  ScaleRows(LJ, LJ + std::max(nL, 1), nL, 1, w0, w1);
  ScaleRows(FJ, FJ + std::max(nFL, 1), nFL, 1, w0, w1);
  P[0] *= w0, P[1] *= w1;
  r[0] *= w0, r[1] *= w1;
  // Mixing follows the scaling because BlurMix's direction is measured in (u, v / aspect), the
  // units the rows have only now.
  if (double m[3]; BlurMix(o, t, f, m)) {
    MixRows(jac.Jt[0], jac.Jt[1], 3, m);
    MixRows(jac.Jo[0], jac.Jo[1], g.n, m);
    MixRows(jac.Jk[0], jac.Jk[1], g.nK, m);
    MixRows(LJ, LJ + std::max(nL, 1), nL, m);
    MixRows(FJ, FJ + std::max(nFL, 1), nFL, m);
    MixRows(P, P + 1, 1, m);
    MixRows(r, r + 1, 1, m);
  }

  // The sizes are exact upper limits: fg can hold object pose, camera pose, frame focal and frame
  // lens; lg can hold two hold segments and the camera's lens columns. Another source of groups
  // needs larger arrays.
  ObsGroup fg[4], lg[3];
  int32_t nf = 0, nl = 0;
  CrankObj* K = g.nK ? o.cam->camRec : nullptr;
  PoseGroups(o, K, f, jac, fg, &nf, lg, &nl);
  if (L.isZoom && fovFrame >= 0) fg[nf++] = ObsGroup{P, 1, 1, fovFrame};
  if (lensFrame >= 0 && nFL > 0) fg[nf++] = ObsGroup{FJ, nFL, std::max(nFL, 1), lensFrame};
  if (L.lensCol >= 0 && nL > 0) lg[nl++] = ObsGroup{LJ, nL, std::max(nL, 1), L.lensCol};
  AccumulateObservation(TargetFor(c, o.oBlk[f], scratch, work), fg, nf, &jac.Jt[0][0], t.trkCol, lg, nl, r);
  return 1;
}

// Handles the listed trackers at one frame, in one batch when the common form allows it. idx must
// name solvable trackers with a weighted key, as KeyedTrackers returns them, since the batch does
// not test this again.
void FramePartials(Crank& c, CrankObj& o, int32_t f, const int32_t* idx, int32_t n, SolverLensEng& eng,
                   PartialScratch* scratch, ObsWork& work) {
  if (n == 0 || o.oBlk.empty() || o.oBlk[f] < 0) return;
  CrankLens& L = *o.cam;
  ObsGeometry& g = work.geom;
  // The first tracker's geometry stands for all: the pose, masks and lens values are the same
  // across the frame, and the batch takes tracker-specific values from work.keys.
  Geometry(c, o, *o.trks[idx[0]], f, g);
  FrameLens(L, f, g);
  if (!CommonForm(o, f, g)) {
    for (int32_t i = 0; i < n; ++i) ObservationPartials(c, o, f, idx[i], eng, scratch, work);
    return;
  }
  work.keys.resize(static_cast<size_t>(n));
  const bool noSeed = !o.noSeedFrame.empty() && o.noSeedFrame[f];
  for (int32_t i = 0; i < n; ++i) {
    const CrankTrk& t = *o.trks[idx[i]];
    const TrkKey key = t.keys[f];
    CommonKey& k = work.keys[i];
    k.X[0] = t.trkPos.x, k.X[1] = t.trkPos.y, k.X[2] = t.trkPos.z;
    k.isFar = t.isFar;
    k.trkMask = noSeed ? 7 : t.trkLock;
    k.tcol = t.trkCol;
    k.u = key.u, k.v = key.v;
    k.w0 = key.w * o.weightNorm;
    k.w1 = k.w0 / g.a;
  }
  work.SizeFor(L.nLensCol, L.nFrameLensCol);
  const int32_t rc = CommonObservations(g, *L.pl, f, work.keys.data(), n, work.lensJ.data(), L.nLensCol, L.lensCol,
                                        TargetFor(c, o.oBlk[f], scratch, work), o.oCol[f]);
  ZV_ASSERT_TEXT(rc >= 0, "rc >= 0");
  // Here rc is the number of trackers skipped in the batch, unlike the single-key call, where 0
  // marks a skipped key.
  work.skipped += rc;
}

int32_t VRObservationPartials(Crank& c, CrankObj& o, int32_t f, int32_t k, PartialScratch* scratch, ObsWork& work) {
  CrankTrk& t = *o.trks[k];
  const TrkKey key = t.keys[f];
  if (!t.solvable || key.w == 0.0f) return 0;
  if (o.oBlk.empty() || o.oBlk[f] < 0) return 0;
  ObsGeometry g;
  Geometry(c, o, t, f, g);
  double d[3];
  VRKeyDirection(key.u, key.v, d);
  ObsJacobian jac;
  if (!VRObservationJacobian(g, d, jac)) {
    ++work.skipped;
    return 0;
  }
  const double w = key.w * o.weightNorm;
  // Both rows take the same weight: VR residuals are measured on directions, so there is no aspect
  // factor.
  ScaleRows(jac.Jt[0], jac.Jt[1], 3, 1, w, w);
  ScaleRows(jac.Jo[0], jac.Jo[1], g.n, 1, w, w);
  ScaleRows(jac.Jk[0], jac.Jk[1], g.nK, 1, w, w);
  const double r[2] = {jac.x * w, jac.y * w};
  // Only poses contribute groups here, at most the object's and the camera's, so two of each are
  // enough.
  ObsGroup fg[2], lg[2];
  int32_t nf = 0, nl = 0;
  CrankObj* K = g.nK ? o.cam->camRec : nullptr;
  PoseGroups(o, K, f, jac, fg, &nf, lg, &nl);
  AccumulateObservation(TargetFor(c, o.oBlk[f], scratch, work), fg, nf, &jac.Jt[0][0], t.trkCol, lg, nl, r);
  return 1;
}

namespace {

// The tracker columns a share's tables reach.
// The tracker columns a share's tables reach, whole trackers.
int32_t ReachLo(const Crank& c, const PartialScratch& s) {
  // A negative hi stands for the full tracker range. Otherwise the bounds widen to multiples of
  // three: lo 7 and hi 11 become 6 and 12, while an hi of 9 stays 9.
  return s.hi < 0 ? 0 : std::clamp(s.lo - s.lo % 3, 0, c.colL);
}
int32_t ReachHi(const Crank& c, const PartialScratch& s) {
  return s.hi < 0 ? c.colL : std::clamp(s.hi + (3 - s.hi % 3) % 3, 0, c.colL);
}

// Clears the L sums and the tracker sums of the reach.
void ClearReach(const Crank& c, PartialScratch& s) {
  // Tracker entries outside the reach are left uncleared, so lo and hi must not change between
  // this call and CombinePartials, which reads the same range. The L part is always cleared in
  // full.
  const int32_t lo = ReachLo(c, s), hi = ReachHi(c, s), L = c.colL;
  s.ll.Zero();
  std::fill(s.rhs.data + L, s.rhs.data + c.tBcol, 0.0);
  if (hi <= lo) return;
  std::fill(s.rhs.data + lo, s.rhs.data + hi, 0.0);
  for (int32_t i = 0; i < 3; ++i) std::fill(s.trkDiag.data + i * L + lo, s.trkDiag.data + i * L + hi, 0.0);
  std::fill(s.trkL.data + static_cast<int64_t>(lo) * c.tLcol, s.trkL.data + static_cast<int64_t>(hi) * c.tLcol, 0.0);
}

}  // namespace

namespace {

// The trackers of o with a weighted key at frame f, in order, into idx
// (without a branch on each: which ones are keyed varies from frame to frame);
// their count. The others add nothing.
int32_t KeyedTrackers(const CrankObj& o, int32_t f, std::vector<int32_t>& idx) {
  idx.resize(static_cast<size_t>(o.ntrks));
  int32_t* const out = idx.data();
  int32_t n = 0;
  for (int32_t k = 0; k < o.ntrks; ++k) {
    const CrankTrk& t = *o.trks[k];
    // k is written every time, but the count moves on only for a usable tracker, so the next one
    // overwrites a rejected entry. With 0 and 2 usable out of four, the list becomes 0, 2, 3 and
    // the count 2; entries past the count are leftovers.
    out[n] = k;
    n += (t.solvable != 0) & (t.keys[f].w != 0.0f);
  }
  return n;
}

}  // namespace

// Frame blocks are written directly, so no two shares may be given the same block. Tracker and L
// columns are common to many blocks and therefore go to the share's scratch.
void PartialsForBlocks(Crank& c, int32_t first, int32_t count, int32_t share, ObsWork& work) {
  PartialScratch& s = c.partialScratch[share];
  // The tables are cleared on the share's first range only, because later ranges of the same share
  // add to them.
  if (!s.used) {
    ClearReach(c, s);
    s.used = 1;
  }
  SolverLensEng eng;
  const CrankLens* prevCam = nullptr;
  bool rebuild = false;
  for (int32_t b = first; b < first + count; ++b) {
    ClearBlock(c, b);
    for (int64_t mem : c.blkMembers[b]) {
      // A member packs the frame in the high 32 bits and the object index in the low 32:
      // 0x0000000500000002 is frame 5 of object 2.
      const int32_t f = static_cast<int32_t>(mem >> 32);
      CrankObj& o = *c.obj[static_cast<uint32_t>(mem & 0xffffffff)];
      if (!o.active) continue;
      const CrankLens& L = *o.cam;
      if (&L != prevCam) {
        prevCam = &L;
        work.SizeFor(L.nLensCol, L.nFrameLensCol);
        rebuild = false;
        if (!L.pl && !L.isVR) {
          EngineAtIdentity(L, eng);
          rebuild = true;
        }
      }
      if (rebuild) {
        EngineAtFrame(L, f, eng);
        // A constant lens is set once per camera; a varying one is set again for each member
        // frame.
        rebuild = L.lensVaries != 0;
      }
      if (!o.camValid[f]) continue;
      const int32_t n = KeyedTrackers(o, f, work.keyed);
      if (L.isVR)
        for (int32_t i = 0; i < n; ++i) VRObservationPartials(c, o, f, work.keyed[i], &s, work);
      else
        FramePartials(c, o, f, work.keyed.data(), n, eng, &s, work);
    }
  }
}

namespace {

// Sums per share, so they do not depend on which worker ran which blocks.
class PartialsTask : public ShareTask {
 public:
  PartialsTask(Crank& c, std::vector<ObsWork>& w) : crank(c), work(w) {}
  void RunShare(int share, int first, int count, int) override {
    PartialsForBlocks(crank, first, count, share, work[share]);
  }
  Crank& crank;
  std::vector<ObsWork>& work;
};

}  // namespace

// Must run once the column counts are final and before any share starts. It sizes the tables and
// marks them unused, leaving the clearing to ClearReach; hi = -1 selects the full tracker range.
void PreparePartials(Crank& c, int32_t shares) {
  const int32_t W = std::max(shares, std::max(1, c.workerSlots));
  if (static_cast<int32_t>(c.partialScratch.size()) < W) c.partialScratch.resize(W);
  for (PartialScratch& s : c.partialScratch) {
    s.used = 0;
    s.lo = 0, s.hi = -1;
    s.ll.Resize(c.tLcol, c.tLcol);
    s.rhs.Resize(c.tBcol, 1);
    s.trkDiag.Resize(3, c.colL);
    s.trkL.Resize(c.colL, c.tLcol);
  }
}

// Adds the share tables in index order, so rounding does not depend on which worker finished
// first. Returns the total of skipped observations.
int64_t CombinePartials(Crank& c, const std::vector<ObsWork>& work) {
  const int32_t W = static_cast<int32_t>(std::min(work.size(), c.partialScratch.size()));
  int64_t skipped = 0;
  const int32_t L = c.colL;
  for (int32_t w = 0; w < W; ++w) {
    skipped += work[w].skipped;
    PartialScratch& s = c.partialScratch[w];
    // A share that never ran did not clear its tables, so they must not be added.
    if (!s.used) continue;
    // Outside the reach the tables hold nothing.
    const int32_t lo = ReachLo(c, s), hi = ReachHi(c, s);
    for (int32_t i = 0; i < c.tLcol; ++i)
      for (int32_t j = 0; j < c.tLcol; ++j) c.matD(L + i, L + j) += s.ll(i, j);
    for (int32_t i = lo; i < hi; ++i) c.rhsD[i] += s.rhs[i];
    for (int32_t i = L; i < c.tBcol; ++i) c.rhsD[i] += s.rhs[i];
    for (int32_t i = lo; i < hi; ++i)
      for (int32_t j = 0; j < c.tLcol; ++j) c.matD(i, L + j) += s.trkL(i, j);
    // trkDiag keeps just the 3x3 diagonal block of each tracker, as three rows under that
    // tracker's columns: for t = 6, entry (1, 8) goes to matD(7, 8).
    for (int32_t t = lo; t + 2 < hi; t += 3)
      for (int32_t i = 0; i < 3; ++i)
        for (int32_t j = 0; j < 3; ++j) c.matD(t + i, t + j) += s.trkDiag(i, t + j);
  }
  Mirror(c);
  return skipped;
}

int64_t RunPartials(Crank& c) {
  const int32_t W = std::max(1, c.workerSlots);
  PreparePartials(c, W);
  std::vector<ObsWork> work(W);  // fresh: no cached targets from an earlier layout
  PartialsTask task(c, work);
  // Without a pool the same shares still run with a null pool, so the scratch and combine steps
  // are unchanged.
  RunShares(c.pool && c.workerSlots > 0 ? c.pool : nullptr, task, 0, c.nblk, W);
  return CombinePartials(c, work);
}


// Does the same work on one thread without scratch: a null scratch makes TargetFor hand out matD
// and rhsD directly. work.cleared records which frame blocks have been zeroed on first contact.
int64_t RunPartialsSerial(Crank& c) {
  ObsWork work;
  work.cleared.assign(static_cast<size_t>(c.nblk), 0);
  SolverLensEng eng;
  std::vector<int32_t> keyed;
  for (auto& Lp : c.lens) {
    CrankLens& L = *Lp;
    if (!L.lensActive) continue;
    work.SizeFor(L.nLensCol, L.nFrameLensCol);
    auto frameLens = [&](int32_t f, bool* rebuild) {
      if (L.pl || L.isVR) return;
      // The flag starts true for a camera that uses the engine and stays true only if its lens
      // varies, so a constant lens is set at the first visited frame and then kept.
      if (*rebuild) {
        EngineAtFrame(L, f, eng);
        *rebuild = L.lensVaries != 0;
      }
    };
    bool rebuild = !L.pl && !L.isVR;
    if (rebuild) EngineAtIdentity(L, eng);
    if (L.fovMode == FOV_ZOOM) {
      for (int32_t f = 0; f < L.nframe; ++f) {
        if (!L.lensValid[f]) continue;
        frameLens(f, &rebuild);
        for (CrankObj* o : L.objs) {
          if (!o || !o->active || !o->camValid[f]) continue;
          const int32_t n = KeyedTrackers(*o, f, keyed);
          FramePartials(c, *o, f, keyed.data(), n, eng, nullptr, work);
        }
      }
    } else {
      for (CrankObj* o : L.objs) {
        if (!o || !o->active) continue;
        for (int32_t f = 0; f < o->nframe; ++f) {
          if (!o->camValid[f]) continue;
          frameLens(f, &rebuild);
          const int32_t n = KeyedTrackers(*o, f, keyed);
          if (L.isVR)
            for (int32_t i = 0; i < n; ++i) VRObservationPartials(c, *o, f, keyed[i], nullptr, work);
          else
            FramePartials(c, *o, f, keyed.data(), n, eng, nullptr, work);
        }
      }
    }
  }
  // Blocks that no observation reached still hold the previous contents and are zeroed here.
  for (int32_t b = 0; b < c.nblk; ++b)
    if (!work.cleared[b]) ClearBlock(c, b);
  Mirror(c);
  return work.skipped;
}

// Adds to the share's table a pair for each tracker: the weighted squared error and the squared
// weight. The table is created when empty and otherwise added to, so it has to be emptied before a
// new measurement or an object with another tracker count.
void VRNetRmsFrames(Crank& c, int32_t first, int32_t count, int32_t share, CrankObj& o, double e) {
  if (static_cast<int32_t>(c.rmsScratch.size()) <= share) c.rmsScratch.resize(share + 1);
  std::vector<double>& tab = c.rmsScratch[share];
  if (tab.empty()) tab.assign(2 * static_cast<size_t>(o.ntrks), 0.0);
  for (int32_t f = first; f < first + count; ++f) {
    if (!o.camValid[f]) continue;
    for (int32_t j = 0; j < o.ntrks; ++j) {
      const CrankTrk& t = *o.trks[j];
      if (!t.solvable) continue;
      const double tw = t.keys[f].w * e;
      if (tw == 0.0) continue;
      ObsGeometry g;
      Geometry(c, o, t, f, g);
      double d[3], e1[3], e2[3], p[3];
      VRKeyDirection(t.keys[f].u, t.keys[f].v, d);
      VRTangentBasis(d, e1, e2);
      VRRay(g, p);
      const double n = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
      // Folds the weight and the ray's normalisation into one factor. A ray of zero length gives
      // no error, yet its weight still counts below.
      const double gg = n > 0.0 ? tw / n : 0.0;
      const double a = gg * (e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2]);
      const double b = gg * (e2[0] * p[0] + e2[1] * p[1] + e2[2] * p[2]);
      tab[2 * static_cast<size_t>(j)] += b * b + a * a;
      tab[2 * static_cast<size_t>(j) + 1] += tw * tw;
    }
  }
}

// The weighted RMS over one frame, sqrt(sum w²e² / sum w²). Weights 1 and 2 with errors 0.03 and 0
// give sqrt(0.0009 / 5), about 0.0134. A frame without usable keys gives 0.
double VRFrameRms(Crank& c, int32_t objIdx, int32_t f) {
  CrankObj& o = *c.obj[objIdx];
  double se = 0.0, sw = 0.0;
  for (int32_t j = 0; j < o.ntrks; ++j) {
    const CrankTrk& t = *o.trks[j];
    const double w = t.keys[f].w;
    if (!t.solvable || w == 0.0) continue;
    ObsGeometry g;
    Geometry(c, o, t, f, g);
    double d[3], e1[3], e2[3], p[3];
    VRKeyDirection(t.keys[f].u, t.keys[f].v, d);
    VRTangentBasis(d, e1, e2);
    VRRay(g, p);
    const double n = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    const double in = n > 0.0 ? 1.0 / n : 0.0;
    const double a = in * (e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2]);
    const double b = in * (e2[0] * p[0] + e2[1] * p[1] + e2[2] * p[2]);
    se += w * w * (a * a + b * b);
    sw += w * w;
  }
  return sw > 0.0 ? std::sqrt(se / sw) : 0.0;
}

namespace {

// One scalar term on one variable: W on the diagonal, W e on the right side.
void Term(double* diag, double* rhs, double W, double e, double* err, double* wsum) {
  // With err set, the term is only measured and the equations stay untouched; wsum must then be
  // valid too.
  if (err) {
    *err += W * e * e;
    *wsum += W;
    return;
  }
  *diag += W;
  *rhs += W * e;
}

}  // namespace

// Adds the soft path locks and the soft focal targets, or only measures them when err is given.
// The focal part runs even when constraints are off.
void AddPathConstraints(Crank& c, double* err, double* wsum) {
  if (c.constrain) {
    for (auto& op : c.obj) {
      CrankObj& o = *op;
      if (!o.active || !o.HasPathLocks()) continue;
      for (int32_t f = 0; f < o.nframe; ++f) {
        if (!o.camValid[f] || o.oBlk.empty() || o.oBlk[f] < 0) continue;
        // Zapped components are dropped here, as Masks already passes them to the partials as pose
        // masks. Locked 0x07 with zap 0x01 leaves 0x06, so only y and z get a soft term.
        const int32_t A = o.pathIsLocked[f] & ~o.pathZap[f];
        const int32_t b = o.oBlk[f], col = o.oCol[f];
        const int32_t hold = o.holdCol.empty() ? -1 : o.holdCol[f];
        // A tripod has no position variables.
        if ((A & 7) && !o.pathLock.empty() && !o.isTripod) {
          // On a held frame the variable is the segment's mean position, so the error is taken
          // against that mean and the term goes to the hold columns of matD. Every locked frame of
          // the segment adds its own term there.
          const HoldSegment* seg =
              hold >= 0 && !o.holdIndex.empty() && o.holdIndex[f] >= 0 ? o.holds[o.holdIndex[f]].get() : nullptr;
          const Vector cur = seg ? seg->mean : o.Pos(f);
          const double cv[3] = {cur.x, cur.y, cur.z};
          for (int32_t i = 0; i < 3; ++i) {
            if (!((A >> i) & 1)) continue;
            // Position variables are in units of wldSize: a lock at 12, a current value of 10 and
            // a wldSize of 4 give an error of 0.5. The angle errors further down are not scaled.
            const double e = (o.pathLock[3 * static_cast<size_t>(f) + i] - cv[i]) / o.wldSize;
            const double bw = o.balance * o.pathWeight[i][f];
            if (seg)
              Term(&c.matD(hold + i, hold + i), &c.rhsD[hold + i], bw * bw, e, err, wsum);
            else
              Term(&c.blkB[b](col + 3 + i, col + 3 + i), &c.blkG[b](col + 3 + i, 0), bw * bw, e, err, wsum);
          }
        }
        // Rotation targets are angles: only objects that keep their angles.
        if ((A & 0x38) && !o.rotateLock.empty() && o.HasAngles()) {
          for (int32_t i = 0; i < 3; ++i) {
            if (!((A >> (3 + i)) & 1)) continue;
            const double e = o.rotateLock[3 * static_cast<size_t>(f) + i] - o.pathAngles[3 * static_cast<size_t>(f) + i];
            const double bw = o.balance * o.pathWeight[3 + i][f];
            Term(&c.blkB[b](col + i, col + i), &c.blkG[b](col + i, 0), bw * bw, e, err, wsum);
          }
        }
      }
    }
  }
  for (auto& Lp : c.lens) {
    CrankLens& L = *Lp;
    if (!L.lensActive || !L.isZoom || L.knownInvTan.empty()) continue;
    for (int32_t f = 0; f < L.nframe; ++f) {
      if (!L.lensValid[f] || L.knownInvTan[f] == 0.0 || L.knownWeight[f] == 0.0) continue;
      if (L.fovBlk.empty() || L.fovBlk[f] < 0 || L.fovFrameCol[f] < 0) continue;
      // The target is divided by fovScale because the variable is the frame's unscaled value:
      // known 1.8, scale 1.2 and current 1.4 give an error of 0.1.
      const double e = L.knownInvTan[f] / L.fovScale - L.invTanHalfFov[f];
      const double kw = L.knownWeight[f] * L.objBalance;
      const int32_t b = L.fovBlk[f], col = L.fovFrameCol[f];
      Term(&c.blkB[b](col, col), &c.blkG[b](col, 0), kw * kw, e, err, wsum);
    }
  }
}

void AddDistanceConstraints(Crank& c, double* err, double* wsum) {
  if (!c.constrain) return;
  for (auto& op : c.obj) {
    CrankObj& o = *op;
    if (!o.active || o.isTripod || o.distValue.empty() || o.distWeight.empty()) continue;
    for (int32_t f = 0; f < o.nframe; ++f) {
      if (!o.camValid[f] || o.oBlk.empty() || o.oBlk[f] < 0) continue;
      const double w = o.balance * o.distWeight[f];
      if (w == 0.0) continue;
      Vector pos = o.Pos(f);
      // For a world-held object the distance is measured from its camera; for the others it is the
      // length of the object's own position.
      if (o.is_object == OBJ_IN_WLD && o.cam && o.cam->camRec) pos = pos - o.cam->camRec->Pos(f);
      const double q[3] = {pos.x / o.wldSize, pos.y / o.wldSize, pos.z / o.wldSize};
      const double r = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
      const double e = (o.distValue[f] / o.wldSize - r) * 0.5;
      if (err) {
        *err += e * e * w * w;
        *wsum += w * w;
        continue;
      }
      const int32_t b = o.oBlk[f], col = o.oCol[f] + 3;
      for (int32_t i = 0; i < 3; ++i) {
        // A distance couples the three position components, so a full 3x3 product is added rather
        // than diagonal terms. With position (0, 0, 8), wldSize 4, distance 12 and w = 1, q is (0,
        // 0, 2) and e is 0.5, which adds 4 to the z diagonal and 1 to its right side.
        for (int32_t j = 0; j < 3; ++j) c.blkB[b](col + i, col + j) += w * q[i] * w * q[j];
        c.blkG[b](col + i, 0) += w * q[i] * e * w;
      }
    }
  }
}
