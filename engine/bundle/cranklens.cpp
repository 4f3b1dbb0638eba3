// Camera lens records of a solve: frame lists, field of view, lens parameters
// with their keys, activation and derivative scatter, save and restore.
#include <algorithm>
#include <cmath>

#include "bundle/crank.h"
#include "lens/lensparms.h"
#include "numeric/cuspline.h"
#include "scenedb/objattr.h"
#include "scenedb/schema.h"

namespace {

constexpr double kDeg = 0.017453292519943295;

// For these models the constructor also builds the extra parameter with index -1; for the others
// mainParm stays null.
bool ModelHasMainParm(int32_t model) { return model == 3 || model == 5 || model == 7 || model == 8; }

}  // namespace

// ---------------------------------------------------------------- CrankLensParm

namespace {

// Parameter a of camera c: advanced parameter a >= 0, or -1 the anamorphic distance.
int32_t ParmKeyCount(const LensScene* ph, int32_t c, int32_t a) {
  // Argument order differs between the two sources: the advanced-parameter calls take the
  // parameter before the camera, while the anamorphic ones take only the camera.
  return a >= 0 ? ph->NumObjAdvParmKeys(a, c) : ph->NumObjAnaDistKeys(c);
}
int32_t ParmKeyFrame(const LensScene* ph, int32_t c, int32_t a, int32_t k) {
  return a >= 0 ? ph->GetObjAdvParmKeyFrame(a, c, k) : ph->GetObjAnaDistKeyFrame(c, k);
}
double ParmAt(const LensScene* ph, int32_t c, int32_t a, int32_t frame) {
  return a >= 0 ? ph->GetObjAdvParm(a, c, frame) : ph->GetObjAnaDist(c, frame);
}
int32_t ParmMode(const LensScene* ph, int32_t c, int32_t a) {
  return a >= 0 ? ph->GetObjAdvParmMode(a, c) : ph->GetObjAnaDistMode(c);
}

}  // namespace

// Copies the frame list position and size from the lens, so the lens must have filled frames and
// nframe before it creates a parameter. Index -2 reads nothing from the scene; -1 and up read
// their keys or per-frame values from it.
CrankLensParm::CrankLensParm(const LensScene* phase, Crank* cr, CrankLens* ln, int32_t a, int32_t m)
    : crank(cr), lens(ln), camObj(ln->camObj), shot(ln->shot), pmode(m), index(a), nframe(ln->nframe) {
  if (m == ALPMODE_UNUSED) return;
  const std::vector<int32_t>& frames = lens->frames;
  if (a == -2) {
    // The driving parameter runs from 0 at the first solved frame to 1 at the last.
    keys.push_back(CrankLensKeyRec{0.0, 0.0, nframe > 0 ? frames[0] : 0, 0, -1, 0});
    // With a single frame only the key at 0 exists, so the KEYED mode asked for turns into SHOT
    // further down.
    if (nframe > 1) keys.push_back(CrankLensKeyRec{1.0, 1.0, frames[nframe - 1], 0, -1, 0});
  } else if (m == ALPMODE_PERFRAME) {
    perFrame.resize(nframe);
    // saved starts equal to value, so a Restore before the first Save changes nothing.
    for (int32_t i = 0; i < nframe; ++i) perFrame[i].value = perFrame[i].saved = ParmAt(phase, camObj, a, frames[i]);
  } else {
    const int32_t nk = std::max(0, ParmKeyCount(phase, camObj, a));
    if (m == ALPMODE_DRIVEN) {
      curveX.resize(nk);
      curveY.resize(nk);
      curveY2.assign(nk, 0.0);
      for (int32_t k = 0; k < nk; ++k) {
        curveX[k] = ParmKeyFrame(phase, camObj, a, k);
        curveY[k] = ParmAt(phase, camObj, a, ParmKeyFrame(phase, camObj, a, k));
      }
      // Key frames are rescaled to 0..1 because the driver's value, which runs over that range, is
      // what gets looked up on this curve. Keys at frames 10, 20 and 50 become 0, 0.25 and 1. The
      // test also keeps the division away from a zero span.
      if (nk >= 2 && curveX[nk - 1] > curveX[0]) {
        const double x0 = curveX[0], span = curveX[nk - 1] - curveX[0];
        for (double& x : curveX) x = (x - x0) / span;
      }
      if (nk >= 2) CuSplineSetup(curveX.data(), curveY.data(), nk, curveY2.data());
    }
    // Modes other than SHOT keep each scene key. SHOT, or a parameter without keys, collapses to
    // one key holding the value at frame 0.
    if (m != ALPMODE_SHOT && nk >= 1) {
      for (int32_t k = 0; k < nk; ++k) {
        const int32_t f = ParmKeyFrame(phase, camObj, a, k);
        const double v = ParmAt(phase, camObj, a, f);
        keys.push_back(CrankLensKeyRec{v, v, f, 0, -1, 0});
      }
    } else {
      const double v = ParmAt(phase, camObj, a, 0);
      keys.push_back(CrankLensKeyRec{v, v, 0, 0, -1, 0});
    }
  }
  nkey = static_cast<int32_t>(keys.size());
  // A single key cannot vary over the shot, so it is handled as one constant for the whole shot.
  if (pmode == ALPMODE_KEYED && nkey == 1) pmode = ALPMODE_SHOT;
  // keyPos caches, for each solved frame, the key at or before it and the fraction towards the
  // next one. It stays empty for constant parameters, and the other methods read an empty keyPos
  // as "use keys[0]".
  if ((pmode == ALPMODE_KNOWN || pmode == ALPMODE_KEYED) && nkey >= 2) {
    keyPos.resize(nframe);
    for (int32_t i = 0; i < nframe; ++i) {
      const int32_t f = frames[i];
      CrankLensKeyPos kp;
      if (f > keys[0].frame) {
        // The search relies on keys being in ascending frame order. Frames at or before the first
        // key skip it and keep the position as constructed; frames past the last key hold the last
        // key.
        int32_t j = 1;
        while (j < nkey && keys[j].frame < f) ++j;
        if (j == nkey) {
          kp.key = nkey - 1;
        } else if (keys[j].frame == f) {
          kp.key = j;
        } else {
          kp.key = j - 1;
          const int32_t span = keys[j].frame - keys[j - 1].frame;
          // With keys at frames 10 and 20, frame 13 gets the first key and a fraction of 0.3.
          kp.frac = span > 0 ? double(f - keys[j - 1].frame) / span : 0.0;
        }
      }
      keyPos[i] = kp;
    }
  }
}

// i is an index into the lens's frame list, not a scene frame number. Per-frame values win, then
// the driver's curve, then the keys.
double CrankLensParm::ValueAt(int32_t i) const {
  if (pmode == ALPMODE_PERFRAME) return perFrame[i].value;
  if (driver) {
    const int32_t n = static_cast<int32_t>(curveX.size());
    if (n == 0) return 0.0;
    if (n == 1) return curveY[0];
    // The driver's own value at this frame is the x position on the curve, so a change to the
    // driver moves every parameter that follows it.
    return CuSplineEval(curveX.data(), curveY.data(), curveY2.data(), n, driver->ValueAt(i));
  }
  if (keys.empty()) return 0.0;
  if (keyPos.empty()) return keys[0].value;
  const CrankLensKeyPos& kp = keyPos[i];
  // The next key is read only for a positive fraction, which the constructor sets only when a
  // later key exists. A fraction of 0.3 gives 0.3 of the next key plus 0.7 of this one.
  if (kp.frac > 0.0) return kp.frac * keys[kp.key + 1].value + (1.0 - kp.frac) * keys[kp.key].value;
  return keys[kp.key].value;
}

// Switches on the unknowns that frame i supports. Known, driven and unused parameters have nothing
// to switch on.
void CrankLensParm::Activate(int32_t i) {
  if (pmode != ALPMODE_SHOT && pmode != ALPMODE_KEYED && pmode != ALPMODE_PERFRAME) return;
  if (pmode == ALPMODE_PERFRAME) {
    // A frame that is already active keeps its own value.
    if (!perFrame[i].active && lastActive >= 0) perFrame[i].value = perFrame[lastActive].value;
    perFrame[i].active = 1;
    lastActive = i;
    return;
  }
  if (keys.empty()) return;
  if (keyPos.empty()) {
    keys[0].active = 1;
    return;
  }
  // A frame exactly on a key activates that key alone. A frame between two keys goes through the
  // rules below, which bring in the second key only once there is enough support for it.
  const int32_t j = keyPos[i].key;
  const double x = keyPos[i].frac;
  if (x == 0.0) {
    keys[j].active = 1;
    return;
  }
  CrankLensKeyRec& a = keys[j];
  CrankLensKeyRec& b = keys[j + 1];
  if (a.active && b.active) return;
  // The span's visits are counted on its earlier key until both ends are active; c is the count
  // before this visit. Say only b is active: a frame at 0.4 activates a at once, while frames at
  // 0.5 do so only when c has reached 3.
  const int32_t c = a.count++;
  if (a.active) {
    if (c >= 3 || x > 0.55) b.active = 1;
  } else if (b.active) {
    if (c >= 3 || x < 0.45) a.active = 1;
  } else if (x > 0.5) {
    // With neither end active the nearer key goes first; a tie at 0.5 goes to the earlier one.
    b.active = 1;
  } else {
    a.active = 1;
  }
}

// Derivative of this parameter with respect to its driver at frame i, or 0 when the spline
// evaluation does not report success. The caller must have checked that driver is set.
double CrankLensParm::DrivenSlope(int32_t i) const {
  const int32_t n = static_cast<int32_t>(curveX.size());
  double value = 0.0, slope = 0.0;
  if (CuSplineEvalD(curveX.data(), curveY.data(), curveY2.data(), n, driver->ValueAt(i), &value, &slope) != 1)
    return 0.0;
  return slope;
}

// Adds this parameter's derivatives du and dv to the columns of the keys that determine it. For a
// driven parameter those are the driver's keys, with the curve slope applied by the chain rule.
// With slope 2, fraction 0.3 and du 5, the two key columns of rowU receive 7 and 3.
void CrankLensParm::ScatterKeyed(int32_t i, double du, double dv, double* rowU, double* rowV) const {
  double b = 1.0;
  const CrankLensParm* target = this;
  if (driver) {
    b = DrivenSlope(i);
    target = driver;
  }
  auto add = [&](const CrankLensKeyRec& k, double f) {
    if (k.col < 0) return;
    // Adds rather than assigns, since several parameters following one driver share its columns.
    rowU[k.col] += f * b * du;
    rowV[k.col] += f * b * dv;
  };
  if (target->keys.empty()) return;
  if (target->pmode == ALPMODE_SHOT || target->keyPos.empty()) {
    add(target->keys[0], 1.0);
    return;
  }
  // Known parameters with several keys stop here, as their keys are not solved for.
  if (target->pmode != ALPMODE_KEYED) return;
  const CrankLensKeyPos& kp = target->keyPos[i];
  add(target->keys[kp.key], 1.0 - kp.frac);
  if (kp.frac > 0.0) add(target->keys[kp.key + 1], kp.frac);
}

// Unlike ScatterKeyed, this writes to the parameter's own single column even when it is driven; a
// negative col means it has none.
void CrankLensParm::ScatterShot(int32_t i, double du, double dv, double* rowU, double* rowV) const {
  if (col < 0) return;
  const double b = driver ? DrivenSlope(i) : 1.0;
  rowU[col] += b * du;
  rowV[col] += b * dv;
}

// Keeps one level of backup: a second Save overwrites the first. Activation flags and visit counts
// are not included, so Restore leaves them as they are.
void CrankLensParm::Save() {
  for (auto& k : keys) k.saved = k.value;
  for (auto& f : perFrame) f.saved = f.value;
}

void CrankLensParm::Restore() {
  for (auto& k : keys) k.value = k.saved;
  for (auto& f : perFrame) f.value = f.saved;
}

// ---------------------------------------------------------------- CrankLens

CrankLens::CrankLens(const ShotScene& shots, const ObjectScene& objects, const PathScene& paths, const LensScene& lenses, Crank* cr,
                     int32_t cam)
    : crank(cr), camObj(cam) {
  shot = objects.ObjShot(cam);
  shotW = shots.ShotWidth(shot);
  shotH = shots.ShotHeight(shot);
  shotSurvey = shots.ShotSurvey(shot);
  isVR = shots.ShotVRFlags(shot) & 1;
  // VR shots take their field of view as known and, with the flags cleared below, solve no lens
  // terms, whatever the camera's settings say.
  fovMode = isVR ? FOV_KNOWN : lenses.GetObjLensMode(cam);
  fovModeUsed = fovMode;

  frameStep = std::max(1, shots.ShotFrameStep(shot));  // a step below 1 is read as 1
  const int32_t first = shots.GetShotStart(shot), last = shots.GetShotEnd(shot);
  // The 64-bit counter lets the step run past the largest 32-bit frame number without overflow. A
  // range of 1 to 9 with step 3 gives 1, 4 and 7, so the last frame is not necessarily included.
  for (int64_t f = first; f <= last; f += frameStep)
    if (!shots.IsFrameSkipped(shot, static_cast<int32_t>(f))) frames.push_back(static_cast<int32_t>(f));
  nframe = static_cast<int32_t>(frames.size());
  invTanHalfFov.assign(nframe, 1.0);
  workFov.assign(nframe, 1.0);
  lensValid.assign(nframe, 0);
  fovBlk.assign(nframe, -1);
  fovFrameCol.assign(nframe, -1);
  lensFrameBlk.assign(nframe, -1);
  lensFrameCol.assign(nframe, -1);
  isZoom = fovMode == FOV_ZOOM ? 1 : 0;

  shotAspectRaw = shots.ShotAspect(shot);
  squeeze = shots.ShotSqueeze(shot);
  lensModel = lensModelCopy = lenses.GetObjAdvLensType(cam);
  const int32_t flags = isVR ? 0 : lenses.GetObjCalcLD(cam);

  if (lensModel == 1) {
    // Bits 0 to 6 select which of the first seven plain lens terms are solved; bit 7 is read
    // further down for the rolling shutter.
    for (int k = 0; k < 7; ++k) calcLens[k] = (flags >> k) & 1;
    anamorphic = (flags >> 8) & 1;
    const Point center = lenses.GetObjLensCenter(cam);
    const double plain[8] = {lenses.GetObjDistort(cam), lenses.GetObjCubic(cam),   lenses.GetObjQuartic(cam),
                             center.x,                  center.y,                  lenses.GetObjSquash(cam),
                             lenses.GetObjLensFov(cam), lenses.GetObjLensScale(cam)};
    for (int k = 0; k < 8; ++k) plainLens[k] = plain[k];
    // Squares the value but keeps its sign: -0.5 becomes -0.25.
    plainLens[5] = plainLens[5] * std::fabs(plainLens[5]);
    const double t = std::tan(plainLens[6] / 2.0);
    // The angle is held as the inverse tangent of its half, with 0 standing for a zero angle that
    // would otherwise divide by zero.
    plainLens[6] = t != 0.0 ? 1.0 / t : 0.0;
  } else if (lensModel >= LENS_TYPE_MIN && lensModel <= LENS_TYPE_MAX) {
    // A model outside the table is refused by the pre-solve checks; it gets no parameters here.
    nparm = ObjLensParmCount(lensModel);
    int32_t nextCol = 0;
    for (int32_t a = 0; a < nparm; ++a) {
      auto p = std::make_unique<CrankLensParm>(&lenses, crank, this, a, ParmMode(&lenses, cam, a));
      if (p->pmode == ALPMODE_PERFRAME) {
        // Columns are handed out in step with solvedParms, so solvedParms[col] gives the parameter
        // index for a column. The -1 parameter, if per-frame, comes last.
        p->col = nextCol++;
        solvedParms.push_back(a);
      }
      if (p->pmode == ALPMODE_DRIVEN) ++nDriven;
      if (p->nkey > 1 || !p->perFrame.empty()) lensVaries = 1;
      parmValue.push_back(p->pmode == ALPMODE_KNOWN && !p->keys.empty() ? p->keys[0].value
                                                                        : LensParmDefault(lensModel, a));
      parms.push_back(std::move(p));
    }
    if (ModelHasMainParm(lensModel)) {
      auto p = std::make_unique<CrankLensParm>(&lenses, crank, this, -1, ParmMode(&lenses, cam, -1));
      // A known constant of zero is dropped, leaving mainParm null as for models that have none.
      if (p->pmode == ALPMODE_KNOWN && p->nkey == 1 && p->keys[0].value == 0.0) {
        p.reset();
      } else {
        if (p->pmode == ALPMODE_PERFRAME) {
          p->col = nextCol++;
          solvedParms.push_back(-1);
        }
        if (p->pmode == ALPMODE_DRIVEN) ++nDriven;
        if (p->nkey > 1 || !p->perFrame.empty()) lensVaries = 1;
        mainParm = std::move(p);
      }
    }
    if (nDriven > 0) {
      // One driver serves all driven parameters, which only borrow the pointer; this object owns
      // it. Until it is attached, ValueAt on a driven parameter would return its first key instead
      // of the curve.
      drivenParm = std::make_unique<CrankLensParm>(&lenses, crank, this, -2, ALPMODE_KEYED);
      for (auto& p : parms)
        if (p->pmode == ALPMODE_DRIVEN) {
          p->driver = drivenParm.get();
          ++drivenParm->nfollow;
        }
      if (mainParm && mainParm->pmode == ALPMODE_DRIVEN) {
        mainParm->driver = drivenParm.get();
        ++drivenParm->nfollow;
      }
    }
  }
  parmValueSaved = parmValue;

  // A rolling shutter set on the shot overrides the camera's and is held fixed; only the camera's
  // own value can be solved.
  if (shots.GetRollShutter(shot)) {
    rollingShutter = shots.GetRollShutterValue(shot);
    rollingShutterSolved = 0;
  } else {
    rollingShutter = lenses.GetObjLensAux(cam);
    rollingShutterSolved = (flags >> 7) & 1;
  }

  fovScale = 1.0;
  if (fovMode == FOV_KNOWN) {
    for (int32_t i = 0; i < nframe; ++i) {
      double fov = 0.0;
      if (paths.GetObjFov(cam, frames[i], fov)) {
        // A field of view of 90 degrees gives 1. Frames without a sample keep the placeholder 1.0
        // and stay invalid.
        invTanHalfFov[i] = 1.0 / std::tan(fov / 2.0);
        // Also activates lens parameters, so this loop has to come after they are built.
        SetLensValid(i, true);
      }
    }
  }
  fov0 = 1.0;
  if (fovMode == FOV_FIXED_ESTIMATE) {
    // Without any frames the 45 degree start stands, giving about 2.414.
    double fov = 45.0 * kDeg;
    if (nframe > 0) paths.GetObjFovSeed(cam, frames[0], fov);
    fov0 = 1.0 / std::tan(fov / 2.0);
  }
  if (fovMode == FOV_ZOOM && (objects.ObjAxisLockSummary(cam) & LOCK_FOV)) {
    knownInvTan.assign(nframe, 0.0);
    knownWeight.assign(nframe, 0.0);
    std::vector<double> w(nframe, 0.0);
    if (nframe > 0) objects.GetObjSoftWeightSeries(SOFT_FOV, cam, frames.data(), nframe, w.data());
    for (int32_t i = 0; i < nframe; ++i) {
      double fov = 0.0;
      // Frames that are not locked or have no seed keep weight 0, so their zero target carries no
      // weight.
      if (!(objects.GetObjAxisLock(cam, frames[i]) & LOCK_FOV) || !paths.GetObjFovSeed(cam, frames[i], fov)) continue;
      knownInvTan[i] = 1.0 / std::tan(fov / 2.0);
      knownWeight[i] = w[i];
    }
  }
  if (fovMode == FOV_ZOOM) {
    for (int32_t i = 0; i < nframe; ++i) {
      double fov = 0.0;
      if (paths.GetObjFovSeed(cam, frames[i], fov) != SAMPLE_KEY || !(fov > 0.0 && fov < M_PI)) continue;
      // Allocated at the first usable key, so an empty list means no hints at all. In a filled
      // list 0 marks a frame without one, since angles between 0 and pi give positive values.
      if (zoomHint.empty()) zoomHint.assign(nframe, 0.0);
      zoomHint[i] = 1.0 / std::tan(fov / 2.0);
    }
  }
}

CrankLens::~CrankLens() = default;

// nLensValid changes only when the flag really flips, so repeated calls do not skew the count.
void CrankLens::SetLensValid(int32_t i, bool valid) {
  if (static_cast<bool>(lensValid[i]) != valid) {
    lensValid[i] = valid ? 1 : 0;
    nLensValid += valid ? 1 : -1;
  }
  // Runs on each valid call, even if the frame was valid already, so repeats also advance the span
  // counts in Activate. Marking a frame invalid deactivates nothing.
  if (valid) ForEachParm([i](CrankLensParm& p) { p.Activate(i); });
}

// f is a frame list index, as LensAtFrame expects. plainLens already holds the signed square of
// the squash and the inverse half-angle tangent, so they are passed on without conversion.
void CrankLens::SolverParmsAt(int32_t f, SolverLensParms& p) const {
  const CrankLens& L = *this;
  int32_t model = 1;
  double squeeze = 1.0;
  double vals[LENS_PARM_MAX] = {};
  L.LensAtFrame(f, &model, &squeeze, vals);
  p = SolverLensParms();
  p.quadratic = L.plainLens[0];
  p.cubic = L.plainLens[1];
  p.quartic = L.plainLens[2];
  p.centerU = L.plainLens[3];
  p.centerV = L.plainLens[4];
  p.squash = L.plainLens[5];
  p.refFocal = L.plainLens[6];
  p.squashSlope = L.plainLens[7];
  p.zoomDistortion = L.anamorphic;
  p.model = model;
  p.squeeze = squeeze;
  for (int32_t i = 0; i < std::min<int32_t>(L.nparm, LENS_PARM_MAX); ++i) p.adv[i] = vals[i];
}

// parmValues must have room for nparm entries. Unused parameters report their stored default; the
// rest are evaluated at the frame.
void CrankLens::LensAtFrame(int32_t i, int32_t* model, double* squeezeOut, double* parmValues) const {
  *model = lensModel;
  *squeezeOut = squeeze;
  for (int32_t a = 0; a < nparm; ++a)
    parmValues[a] = parms[a]->pmode == ALPMODE_UNUSED ? parmValue[a] : parms[a]->ValueAt(i);
}

void CrankLens::SaveState() {
  fovScaleSaved = fovScale;
  std::copy(plainLens, plainLens + 8, plainLensSaved);
  parmValueSaved = parmValue;
  rollingShutterSaved = rollingShutter;
  // workFov doubles as the backup of the per-frame fields of view, so it must not be overwritten
  // between SaveState and RestoreState.
  workFov = invTanHalfFov;
  ForEachParm([](CrankLensParm& p) { p.Save(); });
  if (camRec && camRec->stereoLinked) {
    std::copy(stereoFixed, stereoFixed + 6, stereoFixedSaved);
    for (auto* list : {&varySpans64, &varySpans128})
      for (StereoSpan& sp : *list) sp.saved = sp.value;
  }
  for (CrankObj* o : objs)
    if (o && !o->ignore) o->SaveSolution();
}

// Mirrors SaveState and needs an earlier call to it. Frame validity and key activation are not
// rolled back.
void CrankLens::RestoreState() {
  fovScale = fovScaleSaved;
  std::copy(plainLensSaved, plainLensSaved + 8, plainLens);
  parmValue = parmValueSaved;
  rollingShutter = rollingShutterSaved;
  invTanHalfFov = workFov;
  ForEachParm([](CrankLensParm& p) { p.Restore(); });
  if (camRec && camRec->stereoLinked) {
    std::copy(stereoFixedSaved, stereoFixedSaved + 6, stereoFixed);
    for (auto* list : {&varySpans64, &varySpans128})
      for (StereoSpan& sp : *list) sp.value = sp.saved;
  }
  // Uses the same filter as the save: an object whose ignore flag was cleared in between would be
  // restored from an older save.
  for (CrankObj* o : objs)
    if (o && !o->ignore) o->RestoreSolution();
}
