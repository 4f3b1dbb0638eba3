/*
 * Writes solver results and edits into the regular scene's document, starts a phase's solve, and
 * runs a refine-only solve. Setters that take a row check it first, and where it applies the frame
 * or channel, and do nothing if the check fails; then they pass the value to the document or to a
 * free function or edit helper. RunPhaseSolve calls whichever solve function is installed in one
 * atomic pointer. RefineOnly loads the solved paths, optimizes, and on success stores objects and
 * lenses through the stores of the Crank's scene.
 */
#include "phases/passthru.h"

#include <atomic>
#include <cmath>

#include "bundle/crank.h"
#include "lens/lensparms.h"
#include "scenedb/typededit.h"
#include "phases/runhooks.h"
#include "phases/solveopts.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/delete.h"
#include "scene/doc.h"
#include "scene/objaxs.h"
#include "scene/objlens.h"
#include "scene/objpath.h"
#include "scenedb/genkey.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "solver/solverun.h"
#include "tracking/stereogeom.h"
#include "tracking/trkaxs.h"
#include "tracking/zwt.h"

namespace {

// Holds the solve function in use. It starts at SolveRun::Solve and is never null, since
// SetCrankSolveFn turns null into that default, so callers can call the loaded pointer directly.
std::atomic<CrankSolveFn> gCrankSolve{&SolveRun::Solve};

}  // namespace

// Returns the function that was installed before, which lets a caller put it back afterwards.
// Passing null restores the default.
CrankSolveFn SetCrankSolveFn(CrankSolveFn f) { return gCrankSolve.exchange(f ? f : &SolveRun::Solve); }
CrankSolveFn CurrentCrankSolveFn() { return gCrankSolve.load(); }

// ---------------------------------------------------------------- identity and solving

void PassThruPhase::KindName(std::string& out) { out = "PassThruKind"; }
void PassThruPhase::GetName(std::string& out) { out = "Overall Scene"; }
void PassThruPhase::Describe(std::string& out) { out = "Access to 'Regular' Scene"; }

bool RunPhaseSolve(PhaseNode& ph) {
  SolveSummary summary;
  // Without a document there is no stop word to watch and no place to keep the summary, so the
  // solve runs with empty run controls and its summary is dropped.
  if (!ph.doc) return CurrentCrankSolveFn()(PhaseSolveOptions(ph.doc), ph, ph, &summary, {});
  // The run's boxes and later steps: the installed forms, bound for the run.
  DocSolveRunHooks hooks(*ph.doc, CurrentSolveAskHooks(), CurrentSolveStepHooks());
  // hooks lives on this stack frame and is passed by address, so it is valid for the length of
  // this call and no longer.
  const bool ok = CurrentCrankSolveFn()(PhaseSolveOptions(ph.doc), ph, ph, &summary, {&ph.doc->solveStop, &hooks});
  // The summary is stored whether or not the solve succeeded, replacing that of the previous run.
  ph.doc->solveSummary = summary;
  return ok;
}

bool PassThruPhase::Solve() { return RunPhaseSolve(*this); }

int32_t PassThruPhase::WantsPostStep(int32_t step) const {
  // The two steps named here follow settings in the document and are decided before the general
  // rule below.
  if (step == POSTSTEP_AUTOPLACE) return Doc().solveFullAuto != 0 ? 1 : 0;
  if (step == POSTSTEP_TEXTURES)
    return Doc().GetSafeType(A_SCENE, SCENE_RUNTEXTURE) == DT_INT && Doc().GetInt(A_SCENE, SCENE_RUNTEXTURE) != 0 ? 1
                                                                                                                  : 0;
  // Other steps are wanted below 100: step 99 gives 1 and step 100 gives 0.
  return step < 100 ? 1 : 0;
}

// ---------------------------------------------------------------- paths and fields of view

void PassThruPhase::PutInt(int32_t table, int32_t r, int32_t attr, int32_t v) {
  if (RowOk(table, r)) Doc().SetInt(v, table, r, attr);
}
void PassThruPhase::PutDouble(int32_t table, int32_t r, int32_t attr, double v) {
  if (RowOk(table, r)) Doc().SetDouble(v, table, r, attr);
}

void PassThruPhase::SetObjTransform(int32_t o, int32_t frame, const Transform& pose, int32_t valid, int32_t keyType) {
  if (ObjOk(o) && frame >= 0) SetObjSolvedTransform(Doc(), o, frame, pose, valid, keyType);
}

void PassThruPhase::SetObjTransformIn(int32_t o, int32_t frame, const Transform& pose, int32_t wh) {
  // Paths other than HEX_SOLVE and HEX_SEED are refused, as are negative frames, before the old
  // sample is read.
  if (!ObjOk(o) || frame < 0 || (wh != HEX_SOLVE && wh != HEX_SEED)) return;
  // The sample keeps its valid word and key types; a frame without a valid
  // sample gets a key.
  HexKey old;
  ::GetObjPathKey(Doc(), o, frame, old, wh);
  KeyedTransform k;
  k.xf = pose;
  // A sample that was SAMPLE_VALID stays so when its pose changes; one that was SAMPLE_INVALID
  // becomes SAMPLE_KEY.
  k.valid = old.valid != SAMPLE_INVALID ? old.valid : SAMPLE_KEY;
  k.keytypes = old.keytypes;
  ::SetObjTransform(Doc(), o, frame, k, wh);
}

// The leading :: here and in the setters below selects the free function. Without it the lookup
// would stop at the member of the same name.
void PassThruPhase::ResetSolve(int32_t mode) { ::ResetSolve(Doc(), mode); }

void PassThruPhase::SetShotRate(int32_t s, double v) { PutDouble(A_SHOT, s, SHOT_RATE, v); }
void PassThruPhase::SetShotBias(int32_t s, double v) { PutDouble(A_SHOT, s, SHOT_BIASTIME, v); }
void PassThruPhase::SetObjStartFrame(int32_t o, int32_t v) { PutInt(A_OBJECT, o, OBJ_STARTF, v); }
void PassThruPhase::SetObjEndFrame(int32_t o, int32_t v) { PutInt(A_OBJECT, o, OBJ_ENDF, v); }
void PassThruPhase::SetObjScnErr(int32_t o, double v) { PutDouble(A_OBJECT, o, OBJ_SCNERR, v); }
void PassThruPhase::SetObjWorldSize(int32_t o, double v) { PutDouble(A_OBJECT, o, OBJ_WLDSZ, v); }
void PassThruPhase::SetObjPathKey(int32_t o, int32_t frame, const HexKey& k, int32_t wh) {
  if (ObjOk(o) && frame >= 0 && (wh == HEX_SOLVE || wh == HEX_SEED)) ::SetObjPathKey(Doc(), o, frame, k, wh);
}
void PassThruPhase::SetObjFovHist(int32_t o, int32_t frame, double fov, int32_t valid) {
  if (ObjOk(o) && frame >= 0) ::SetObjFovHist(Doc(), o, frame, fov, valid);
}
void PassThruPhase::SetObjFovHistKeyType(int32_t o, int32_t frame, int32_t type) {
  if (ObjOk(o) && frame >= 0) ::SetObjFovHistKeyType(Doc(), o, frame, type);
}
void PassThruPhase::ClearObjPathHist(int32_t o) {
  if (ObjOk(o)) ::ClearObjPathHist(Doc(), o);
}
void PassThruPhase::ClearObjFovHist(int32_t o) {
  if (ObjOk(o)) ::ClearObjFovHist(Doc(), o);
}
void PassThruPhase::FillObjPathFromKeys(int32_t o, int32_t doSeed, int32_t flags) {
  if (ObjOk(o)) ::FillObjPathFromKeys(Doc(), o, doSeed != 0, flags != 0);
}
void PassThruPhase::FillObjFovFromKeys(int32_t o, int32_t doSeed, int32_t flags) {
  (void)doSeed;
  // doSeed has no effect for fields of view: false is passed whatever the caller gives. A nonzero
  // flags becomes true.
  if (ObjOk(o)) ::FillObjFovFromKeys(Doc(), o, false, flags != 0);
}

// ---------------------------------------------------------------- lens

void PassThruPhase::SetObjDistort(int32_t o, double v) { PutDouble(A_OBJECT, o, OBJ_DISTORT, v); }
void PassThruPhase::SetObjCubic(int32_t o, double v) { PutDouble(A_OBJECT, o, OBJ_CUBIC, v); }
void PassThruPhase::SetObjQuartic(int32_t o, double v) { PutDouble(A_OBJECT, o, OBJ_QUARTIC, v); }
void PassThruPhase::SetObjLensCenter(int32_t o, const Point& v) {
  if (ObjOk(o)) ObjectEdit(Doc(), o).SetLensCenter(v);
}
// The attribute names do not follow the setter names: squash goes to OBJ_ECCENTRIC, the lens field
// of view to OBJ_SQUASHFOV, the lens scale to OBJ_SQUASHSLOPE and the auxiliary value to
// OBJ_ROLLSHUTTER.
void PassThruPhase::SetObjSquash(int32_t o, double v) { PutDouble(A_OBJECT, o, OBJ_ECCENTRIC, v); }
void PassThruPhase::SetObjLensFov(int32_t o, double v) { PutDouble(A_OBJECT, o, OBJ_SQUASHFOV, v); }
void PassThruPhase::SetObjLensScale(int32_t o, double v) { PutDouble(A_OBJECT, o, OBJ_SQUASHSLOPE, v); }
void PassThruPhase::SetObjLensAux(int32_t o, double v) { PutDouble(A_OBJECT, o, OBJ_ROLLSHUTTER, v); }
// Advanced parameter i belongs to the object's lens model.
bool PassThruPhase::AdvParmOk(int32_t i, int32_t o) {
  // The row is checked before its lens type is read. The valid range of i depends on that type: a
  // model with 4 parameters accepts 0 to 3.
  if (!ObjOk(o)) return false;
  const int32_t model = GetObjAdvLensType(o);
  return model >= LENS_TYPE_MIN && model <= LENS_TYPE_MAX && i >= 0 && i < ObjLensParmCount(model);
}
void PassThruPhase::InitObjAdvParm(int32_t i, int32_t o) {
  if (AdvParmOk(i, o)) InitObjAdvParmKeys(Doc(), i, o);
}
void PassThruPhase::SetObjAdvParmKey(int32_t i, int32_t o, int32_t frame, double v) {
  // The list must have been started (InitObjAdvParm); without one nothing is written.
  if (AdvParmOk(i, o) && Doc().GetSafeType(A_OBJECT, o, OBJ_ADVPARM0 + i) == DT_LIS)
    KeyObjAdvParm(Doc(), i, o, frame, v);
}
void PassThruPhase::InitObjAnaDist(int32_t o) {
  if (ObjOk(o)) InitObjAnaDistKeys(Doc(), o);
}
void PassThruPhase::SetObjAnaDistKey(int32_t o, int32_t frame, double v) {
  // As with the advanced parameters, the key is dropped unless the attribute already holds a list.
  if (ObjOk(o) && Doc().GetSafeType(A_OBJECT, o, OBJ_ANADIST) == DT_LIS) KeyObjAnaDist(Doc(), o, frame, v);
}

// ---------------------------------------------------------------- trackers

void PassThruPhase::SetTrackerSel(int32_t t, bool on) {
  if (TrkOk(t)) Trk(Doc()).SetTrkSelected(t, on);
}
void PassThruPhase::ClearTrackerSel() { Trk(Doc()).ClearTrkSelection(); }
void PassThruPhase::SetTrkAxLock(int32_t t, int32_t bits) {
  if (TrkOk(t)) Trk(Doc()).SetTrkAxisLock(t, bits);
}
void PassThruPhase::SetTrkSeed(int32_t t, const Vector& v) {
  if (TrkOk(t)) TrackerEdit(Doc(), t).SetSeedPos(v);
}
void PassThruPhase::SetTrkLink(int32_t t, int32_t other) {
  if (TrkOk(t)) TrackerEdit(Doc(), t).SetLink(other);
}
void PassThruPhase::SetTrkSolved(int32_t t, const Vector& v, int32_t isSolved) {
  if (TrkOk(t)) Trk(Doc()).SetTrkSolved(t, v, isSolved);
}
void PassThruPhase::SetTrkIndPathKey(int32_t t, int32_t frame, const Vector& v, int32_t flag) {
  if (TrkOk(t) && frame >= 0) Trk(Doc()).SetTrkIndPath(t, frame, v, flag);
}
void PassThruPhase::ClearTrkIndPath(int32_t t) {
  if (TrkOk(t)) Trk(Doc()).ClearTrkIndPath(t);
}
void PassThruPhase::SetTrkErr(int32_t t, double v) {
  if (TrkOk(t)) TrackerEdit(Doc(), t).SetError(v);
}
void PassThruPhase::SetTrkWantFar(int32_t t, int32_t v) {
  if (TrkOk(t)) TrackerEdit(Doc(), t).SetWantFar(v != 0);
}
void PassThruPhase::SetTrkGotFar(int32_t t, int32_t v) {
  if (TrkOk(t)) TrackerEdit(Doc(), t).SetGotFar(v != 0);
}
void PassThruPhase::SetTrkIsZWT(int32_t t, int32_t v) {
  if (TrkOk(t)) TrackerEdit(Doc(), t).SetZwt(v != 0);
}
void PassThruPhase::SetTrkWeightScale(int32_t t, double factor) {
  // Scaling applies to a weight stored as a list of keys; any other storage type is left as it is.
  if (!TrkOk(t) || TrackerRow(Doc(), t).Type(TRACKER_WEIGHT) != DT_LIS) return;
  const int32_t s = ObjShot(TrkObj(t));
  if (!ShotOk(s)) return;
  TrkAxs& axs = Trk(Doc());
  // Existing keys inside the shot are multiplied and no key is added. The effect compounds: with
  // factor 0.5 a weight of 1.0 becomes 0.5, and 0.25 after a second call. A negative shot start is
  // raised to frame 0.
  for (int32_t f = std::max(0, GetShotStart(s)); f <= GetShotEnd(s); ++f)
    if (axs.FindTrkWeightKey(t, f) >= 0) axs.SetTrkWeight(t, f, axs.GetTrkWeight(t, f) * factor);
}
void PassThruPhase::UpdateZWTrackers(int32_t o) {
  if (ObjOk(o)) UpdateObjZWTs(Trk(Doc()), o);
}

// ---------------------------------------------------------------- stereo

void PassThruPhase::SetStereoValue(int32_t ch, int32_t s, double v) {
  // The channel must be 0 to 5 and must already have stereo keys, because the curve below is
  // opened on SHOT_STGEOM0 + ch.
  if (ch < 0 || ch >= 6 || !ShotOk(s) || !ShotRow(Doc(), s).HasStereoKeys(ch)) return;
  GenKeyCurve c(doc, 1, A_SHOT, s, SHOT_STGEOM0 + ch);
  // The old keys go first and a single key at frame 0 replaces them; in the other order the new
  // key would be deleted as well.
  c.DeleteKeys(0, kDelKeysAll, false);
  c.SetKey1(0, v);
}
void PassThruPhase::SetStereoGeometry(int32_t shot, int32_t first, int32_t last, int32_t direction, int32_t store,
                                      int32_t channels) {
  if (ShotOk(shot)) ApplyStereoGeometry(Doc(), shot, first, last, direction, store, channels);
}

// ---------------------------------------------------------------- the refine-only solve

namespace {

void StoreFov(Crank& c, CrankLens& L) {
  // Turns the inverse tangent of the half angle back into a full angle in radians. With
  // invTanHalfFov 2 and fovScale 1 it gives 2 * atan(0.5), about 0.927.
  auto angle = [&](int32_t i) { return 2.0 * std::atan(1.0 / (L.invTanHalfFov[i] * L.fovScale)); };
  if (L.fovMode == FOV_ZOOM) {
    for (int32_t i = 0; i < L.nframe; ++i)
      c.scene.paths.SetObjFovHist(L.camObj, L.frames[i], L.lensValid[i] ? angle(i) : 0.0,
                       L.lensValid[i] ? SAMPLE_KEY : SAMPLE_INVALID);
  } else if (L.fovMode == FOV_FIXED || L.fovMode == FOV_FIXED_ESTIMATE) {
    // A fixed lens is stored as one key, at the first frame with a valid lens. If there is none,
    // the stored history is left untouched.
    int32_t first = -1;
    for (int32_t i = 0; i < L.nframe && first < 0; ++i)
      if (L.lensValid[i]) first = i;
    if (first < 0) return;
    // The frames from 0 to the last one are marked invalid before the key is set, since the loop
    // also covers the key's frame. With frames 10, 20, 30 and the first valid lens at 20, end is
    // 31, frames 0 to 30 are marked, and 20 then gets the key.
    const int32_t end = L.nframe > 0 ? L.frames[L.nframe - 1] + 1 : 0;
    for (int32_t f = 0; f < end; ++f) c.scene.paths.SetObjFovHist(L.camObj, f, M_PI / 4, SAMPLE_INVALID);
    c.scene.paths.SetObjFovHist(L.camObj, L.frames[first], angle(first), SAMPLE_KEY);
  } else {
    // Any other mode writes nothing, and the fill below is skipped too.
    return;
  }
  c.scene.paths.FillObjFovFromKeys(L.camObj, 0, 0);
}

void StorePlainLens(Crank& c, CrankLens& L) {
  const int32_t o = L.camObj;
  if (L.lensModel == 1) {
    if (L.calcLens[0]) c.scene.lensStore.SetObjDistort(o, L.plainLens[0]);
    if (L.calcLens[1]) c.scene.lensStore.SetObjCubic(o, L.plainLens[1]);
    if (L.calcLens[2]) c.scene.lensStore.SetObjQuartic(o, L.plainLens[2]);
    // The centre takes two entries of plainLens, so from here on the indices of calcLens and
    // plainLens no longer agree: flag 4 goes with value 5, flag 5 with value 7 and flag 6 with
    // value 6.
    if (L.calcLens[3]) c.scene.lensStore.SetObjLensCenter(o, Point(L.plainLens[3], L.plainLens[4]));
    // The solver's value is the signed square of the stored one, so the root is taken of the
    // magnitude and the sign put back: 0.25 is stored as 0.5 and -0.09 as -0.3.
    if (L.calcLens[4]) c.scene.lensStore.SetObjSquash(o, std::copysign(std::sqrt(std::fabs(L.plainLens[5])), L.plainLens[5]));
    if (L.calcLens[5]) c.scene.lensStore.SetObjLensScale(o, L.plainLens[7]);
    // A zero would divide by zero, so it is skipped. A value of 1 is stored as 2 * atan(1), or
    // pi/2.
    if (L.calcLens[6] && L.plainLens[6] != 0.0) c.scene.lensStore.SetObjLensFov(o, 2.0 * std::atan(1.0 / L.plainLens[6]));
  }
  // Rolling shutter does not depend on the lens model, so it stands outside the test above.
  if (L.rollingShutterSolved) c.scene.lensStore.SetObjLensAux(o, L.rollingShutter);
}

void StoreObjectPath(Crank& c, CrankObj& o) {
  c.scene.paths.SetObjScnErr(o.objIdx, o.rmsErr);
  const Transform I;
  if (o.is_object == OBJ_IN_WLD)
    c.WriteWorldPath(o.objIdx, I, I);
  else if (o.is_object == OBJ_IN_CAM)
    c.WriteCamRelativePath(o.objIdx, I);
  else
    c.WriteCameraPath(o.objIdx, I);
  // The frame span is larger than the frame count exactly when the ascending list has gaps. Frames
  // 10, 11, 14 span 5 but number 3, so 12 and 13 need samples.
  if (o.nframe > 0 && o.frames[o.nframe - 1] - o.frames[0] + 1 > o.nframe) {
    HexKey zero;
    zero.valid = SAMPLE_VALID;
    zero.keytypes = PrefPathKeyTypes();
    // i follows the solved frames while f visits the whole span; i moves on at a match, so solved
    // poses are not overwritten.
    for (int32_t i = 0, f = o.frames[0]; f <= o.frames[o.nframe - 1]; ++f) {
      if (i < o.nframe && o.frames[i] == f) {
        ++i;
        continue;
      }
      c.scene.paths.SetObjPathKey(o.objIdx, f, zero, HEX_SOLVE);
    }
  }
  // The fill comes after both the solved poses and the gap samples are stored.
  c.scene.paths.FillObjPathFromKeys(o.objIdx, 0, 0);
  for (auto& tp : o.trks) {
    const CrankTrk& t = *tp;
    // Filler and unsolvable trackers keep the position, error and far flag the scene already has.
    if (t.isFiller || !t.solvable) continue;
    c.scene.trackerStore.SetTrkGotFar(t.trkRow, t.isFar);
    c.scene.trackerStore.SetTrkSolved(t.trkRow, t.trkPos, 1);
    c.scene.trackerStore.SetTrkErr(t.trkRow, t.trkRms);
  }
}

}  // namespace

bool RefineOnly(Crank& c, SceneDoc* doc) {
  // As a whole solve does: the log goes to the document and the stop word is
  // cleared for the next run.
  auto flushLog = [&] {
    // Without a document the lines are discarded, but the log is still emptied and the stop word
    // reset.
    if (doc)
      for (const std::string& line : c.log) doc->SolverLogAppend(line.c_str());
    c.log.clear();
    if (c.stop) c.stop->store(0);
  };
  // Logs the reason, flushes and gives false, so that an early return cannot leave the log or the
  // stop word behind.
  auto refuse = [&](const char* why) {
    c.Printf("%s", why);
    flushLog();
    return false;
  };
  bool any = false;
  for (auto& op : c.obj) {
    // Null and ignored entries do not count, either for the mode check or as something to solve.
    if (!op || op->ignore) continue;
    if (op->mode != SOLVE_REFINE && op->mode != SOLVE_REFINE_TRIPOD)
      return refuse("*** Only Refine solves can run yet; set every object to Refine.");
    any = true;
  }
  if (!any) return refuse("*** Nothing to solve.");
  // Two passes put the cameras ahead of the other objects wherever they stand in the list; storing
  // below keeps the same order. Loading starts once the mode check has passed for the whole list.
  for (auto& op : c.obj)
    if (op && !op->ignore && op->is_object == POSE_CAMERA) c.LoadSolvedPath(op->objIdx);
  for (auto& op : c.obj)
    if (op && !op->ignore && op->is_object != POSE_CAMERA) c.LoadSolvedPath(op->objIdx);
  // The gauge: the temporary constraints of every Optimize hold what the
  // user's constraints leave free.
  // The loaded paths are in the form the bundle adjusts and the writers store.
  const int32_t rc = c.Optimize();
  if (!rc) return refuse("*** The solve did not converge; nothing was stored.");
  for (auto& op : c.obj)
    if (op && !op->ignore && op->is_object == POSE_CAMERA) StoreObjectPath(c, *op);
  for (auto& op : c.obj)
    if (op && !op->ignore && op->is_object != POSE_CAMERA) StoreObjectPath(c, *op);
  // Lenses are stored after the object paths, and just when Optimize gave a nonzero result.
  for (auto& lp : c.lens) {
    StoreFov(c, *lp);
    StorePlainLens(c, *lp);
  }
  flushLog();
  return true;
}

// ---------------------------------------------------------------- hooks

std::unique_ptr<SolveScene> MakePassThruPhase(SceneDoc& doc) { return std::make_unique<PassThruPhase>(doc); }
