/*
 * Answers a phase's scene queries straight from the document's tables, so a chain of phases can
 * end in a source that asks no further input. Most queries pass through a few typed reads that
 * test the row and the attribute's type first and answer a neutral value when either fails. Where
 * the value takes more than one read, the query tests the row and hands over to the scene's own
 * function, often of the same name. No method keeps a result, so a later call reads the document
 * anew. The setters are generated from the shared query list and do nothing but assert.
 */
#include "phases/phleaf.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>

#include "foundation/crash.h"
#include "lens/lensparms.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/objaxs.h"
#include "scene/objects.h"
#include "scene/objlens.h"
#include "scene/objpath.h"
#include "scene/objtab.h"
#include "scene/shotstereo.h"
#include "scenedb/genkey.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"
#include "tracking/stereogeom.h"
#include "tracking/trkaxs.h"

namespace {

// Curves of the soft-lock weights 0..7.
constexpr int32_t kSoftWeightAttr[8] = {OBJ_SOFT_XWEI, OBJ_SOFT_YWEI, OBJ_SOFT_ZWEI, OBJ_SOFT_TWEI,
                                        OBJ_SOFT_PWEI, OBJ_SOFT_RWEI, OBJ_SOFT_FWEI, OBJ_SOFT_DWEI};

// A row inside the table's count must also be a node, since the count alone doesn't tell that the
// slot holds one. The reads below rest on this test, so an index of -1, the usual answer for
// "none", can be passed on without a check by the caller.
bool RowOk(const SceneDb& db, int32_t table, int32_t r) {
  return r >= 0 && r < db.GetSafeCount(table) && db.GetSafeType(table, r) == DT_NOD;
}

// Reads a number stored as either type. A double is cut toward zero, so 2.9 reads as 2 and -2.9 as
// -2. The default answers for a bad row, a negative attribute and a value of another type alike,
// so the caller can't tell these cases apart.
int32_t IntAt(const SceneDb& db, int32_t table, int32_t r, int32_t attr, int32_t dflt) {
  if (!RowOk(db, table, r) || attr < 0) return dflt;
  switch (db.GetSafeType(table, r, attr)) {
    case DT_INT:
      return db.GetInt(table, r, attr);
    case DT_DBL:
      return static_cast<int32_t>(db.GetDouble(table, r, attr));
    default:
      return dflt;
  }
}

// The counterpart of IntAt: an integer widens without loss, and the same three failures give the
// default.
double DoubleAt(const SceneDb& db, int32_t table, int32_t r, int32_t attr, double dflt) {
  if (!RowOk(db, table, r) || attr < 0) return dflt;
  switch (db.GetSafeType(table, r, attr)) {
    case DT_DBL:
      return db.GetDouble(table, r, attr);
    case DT_INT:
      return db.GetInt(table, r, attr);
    default:
      return dflt;
  }
}

// Guards the calls that need a key list or an array. A list may still be empty when this is true.
bool ListAt(const SceneDb& db, int32_t table, int32_t r, int32_t attr) {
  return RowOk(db, table, r) && attr >= 0 && db.GetSafeType(table, r, attr) == DT_LIS;
}

// A key list's curve value at the frame; 0 without the list.
double CurveAt(SceneDb& db, int32_t table, int32_t r, int32_t attr, int32_t frame) {
  // The curve is built for this one evaluation. To read many frames of one attribute,
  // ObjCurveSeries builds it once and reuses it.
  if (!ListAt(db, table, r, attr)) return 0.0;
  GenKeyCurve c(&db, 1, table, r, attr);
  return c.Eval1(frame);
}

// Counts the elements of any list attribute, not just of keys: ObjTrackers uses it for an object's
// tracker list.
int32_t KeyCount(const SceneDb& db, int32_t table, int32_t r, int32_t attr) {
  return ListAt(db, table, r, attr) ? db.GetCount(table, r, attr) : 0;
}

// Frame of key k of a key list: the list's default element's past the last key.
int32_t KeyFrame(const SceneDb& db, int32_t table, int32_t r, int32_t attr, int32_t k) {
  // Without the list there is no default element to read either, so -1 is the answer. A negative k
  // is treated like one past the end.
  if (!ListAt(db, table, r, attr)) return -1;
  GenKey key{};
  if (k >= 0 && k < db.GetCount(table, r, attr))
    db.GetValue(DT_GENKEY, &key, sizeof key, table, r, attr, k);
  else
    db.GetListDefault(DT_GENKEY, &key, sizeof key, table, r, attr);
  return key.frame;
}

// Element f of a list of int32 words (0 outside it).
int32_t WordAt(const SceneDb& db, int32_t table, int32_t r, int32_t attr, int32_t f) {
  // The list may be shorter than the shot, so a frame past its end reads as 0, the same as a frame
  // with no bits set.
  if (f < 0 || !ListAt(db, table, r, attr) || f >= db.GetCount(table, r, attr)) return 0;
  return db.GetInt(table, r, attr, f);
}

// Element f of a list of bytes (0 outside it).
int32_t ByteAt(const SceneDb& db, int32_t table, int32_t r, int32_t attr, int32_t f) {
  if (f < 0 || !ListAt(db, table, r, attr) || f >= db.GetCount(table, r, attr)) return 0;
  char c = 0;
  db.GetValue(DT_CHAR, &c, 1, table, r, attr, f);
  // Going through uint8_t keeps the answer in 0..255. Where char is signed, a stored 0xFF would
  // otherwise come out as -1.
  return static_cast<uint8_t>(c);
}

// Every setter of the read-only view: a programming error.
void WriteThroughReadOnlyView() { ZV_ASSERT(0); }

// The object curve at each of n frames; a value other than 0 read as decibels with toFactor.
int32_t ObjCurveSeries(SceneDb& db, int32_t o, int32_t attr, const int32_t* frames, int32_t n, double* out,
                       bool toFactor) {
  // Nothing is written to out for a count of 0 or less. Otherwise all n elements are filled, with
  // zeros when the object has no such list, and n is the answer.
  if (n <= 0) return 0;
  std::unique_ptr<GenKeyCurve> c;
  // Built once ahead of the loop and left null without the list, which the loop turns into zeros.
  if (ListAt(db, A_OBJECT, o, attr)) c = std::make_unique<GenKeyCurve>(&db, 1, A_OBJECT, o, attr);
  for (int32_t i = 0; i < n; ++i) {
    const double v = c ? c->Eval1(frames[i]) : 0.0;
    // 60 stands for a factor of 1 and every 20 below it divides by ten: 40 gives 10^((40 - 60) /
    // 20) = 0.1. Exactly 0 is kept out of the formula, which would turn it into 0.001 and give a
    // small weight to something switched off.
    out[i] = toFactor && v != 0.0 ? std::pow(10.0, (v - 60.0) / 20.0) : v;
  }
  return n;
}

}  // namespace


// ---------------------------------------------------------------- identity

void LeafPhase::KindName(std::string& out) { out = "LeafKind"; }
void LeafPhase::GetName(std::string& out) { out = "LeafPhase"; }
void LeafPhase::Describe(std::string& out) { out = "Read-only Access to 'Regular' Scene"; }
// The null pointer, whatever the pin asked for, ends a walk up the inputs here.
std::unique_ptr<PhaseNode> LeafPhase::Input(int32_t) const { return nullptr; }

// The leading :: is needed: inside the class the plain name finds this member, not the function
// above. The same holds for the other :: calls in this file whose names match a method.
bool LeafPhase::RowOk(int32_t table, int32_t r) const { return ::RowOk(Doc(), table, r); }
bool LeafPhase::ShotOk(int32_t s) const { return RowOk(A_SHOT, s); }
bool LeafPhase::ObjOk(int32_t o) const { return RowOk(A_OBJECT, o); }
bool LeafPhase::TrkOk(int32_t t) const { return RowOk(A_TRACKER, t); }

// ---------------------------------------------------------------- shots and stereo

int32_t LeafPhase::GetConstrain() const {
  // The attribute belongs to the scene and not to a numbered row, so IntAt doesn't fit. Only an
  // integer is accepted here; a double gives 0.
  return Doc().GetSafeType(A_SCENE, SCENE_CONSTRAIN) == DT_INT ? Doc().GetInt(A_SCENE, SCENE_CONSTRAIN) : 0;
}
int32_t LeafPhase::GetShotStart(int32_t s) const { return IntAt(Doc(), A_SHOT, s, SHOT_START, 0); }
// The defaults 0 and -1 make the range of a missing shot empty: its length is -1 - 0 + 1 = 0, and
// a loop from start through end runs no turn.
int32_t LeafPhase::GetShotEnd(int32_t s) const { return IntAt(Doc(), A_SHOT, s, SHOT_END, -1); }
int32_t LeafPhase::IsFrameSkipped(int32_t s, int32_t f) const { return ByteAt(Doc(), A_SHOT, s, SHOT_SKIPFRAME, f); }
int32_t LeafPhase::GetRollShutter(int32_t s) const { return IntAt(Doc(), A_SHOT, s, SHOT_ROLLENA, 0); }
double LeafPhase::GetRollShutterValue(int32_t s) const { return DoubleAt(Doc(), A_SHOT, s, SHOT_ROLLFRAC, 0.0); }
int32_t LeafPhase::GetShotStereo(int32_t s) const { return IntAt(Doc(), A_SHOT, s, SHOT_STEREO, 0); }
int32_t LeafPhase::GetStereoDominance(int32_t s) const { return IntAt(Doc(), A_SHOT, s, SHOT_STDOMIN, 0); }

int32_t LeafPhase::StereoPartnerObject(int32_t& out, int32_t o) const {
  // The same index goes to out and to the caller, and out is written on failure too, as -1. The
  // other eye queries below follow this form.
  return out = ObjOk(o) ? ::StereoPartnerObject(Doc(), o) : -1;
}
bool LeafPhase::HasStereoPartner(int32_t o) const {
  int32_t p = -1;
  return StereoPartnerObject(p, o) >= 0;
}
int32_t LeafPhase::StereoDominantObject(int32_t& out, int32_t o) const {
  return out = ObjOk(o) ? DominantEyeObject(Doc(), o) : -1;
}
int32_t LeafPhase::LeftEyeObject(int32_t& out, int32_t o) const { return out = ObjOk(o) ? ::LeftEyeObject(Doc(), o) : -1; }
int32_t LeafPhase::RightEyeObject(int32_t& out, int32_t o) const { return out = ObjOk(o) ? ::RightEyeObject(Doc(), o) : -1; }
int32_t LeafPhase::StereoGeometryAt(int32_t o, int32_t frame, StereoGeometry& out) const {
  // Cleared before the row test, so that a bad object leaves a default geometry with the answer 0
  // and not what the caller had in it.
  out = StereoGeometry();
  return ObjOk(o) ? ::StereoGeometryAt(Doc(), o, frame, out) : 0;
}
int32_t LeafPhase::GetStereoMode(int32_t ch, int32_t s) const {
  // The channels are neighbouring attributes counted from SHOT_STMODE0, so the range test on ch
  // keeps the sum from landing on an unrelated attribute of the shot.
  return ch >= 0 && ch < 6 ? IntAt(Doc(), A_SHOT, s, SHOT_STMODE0 + ch, 0) : 0;
}
double LeafPhase::StereoWeightAt(int32_t ch, int32_t s, int32_t frame) const {
  // There are 6 weight and mode channels but 12 value channels in StereoValueAt and
  // StereoKeyIndex, so the two limits must not be mixed up.
  return ch >= 0 && ch < 6 && ListAt(Doc(), A_SHOT, s, SHOT_STWEIGHT0 + ch) ? ::StereoWeightAt(Doc(), ch, s, frame)
                                                                            : 0.0;
}
int32_t LeafPhase::GetStereoAxisLock(int32_t s, int32_t frame) const {
  return ShotOk(s) && frame >= 0 ? StereoAxisLockWord(Doc(), s, frame) : 0;
}
double LeafPhase::StereoValueAt(int32_t ch, int32_t s, int32_t frame) const {
  return ch >= 0 && ch < 12 && ListAt(Doc(), A_SHOT, s, SHOT_STGEOM0 + ch) ? ::StereoValueAt(Doc(), ch, s, frame) : 0.0;
}
int32_t LeafPhase::StereoKeyIndex(int32_t ch, int32_t s, int32_t frame) const {
  // -1 stands for no key, since 0 is a valid index.
  return ch >= 0 && ch < 12 && ListAt(Doc(), A_SHOT, s, SHOT_STGEOM0 + ch) ? ::StereoKeyIndex(Doc(), ch, s, frame) : -1;
}
double LeafPhase::GetShotRate(int32_t s) const { return DoubleAt(Doc(), A_SHOT, s, SHOT_RATE, 0.0); }
double LeafPhase::GetShotBias(int32_t s) const { return DoubleAt(Doc(), A_SHOT, s, SHOT_BIASTIME, 0.0); }
int32_t LeafPhase::GetShotSync(int32_t s) const {
  if (!ShotOk(s)) return 0;
  return ShotRow(Doc(), s).Sync();
}

// ---------------------------------------------------------------- lens

int32_t LeafPhase::GetObjLensMode(int32_t o) const { return IntAt(Doc(), A_OBJECT, o, OBJ_LENSMODE, 0); }
int32_t LeafPhase::GetObjCalcLD(int32_t o) const { return IntAt(Doc(), A_OBJECT, o, OBJ_CALCLD, 0); }
// The default is 1 here, unlike the 0 of the other lens settings, so a missing row doesn't read as
// type 0.
int32_t LeafPhase::GetObjAdvLensType(int32_t o) const { return IntAt(Doc(), A_OBJECT, o, OBJ_ADVLENSTYPE, 1); }
int32_t LeafPhase::GetObjAdvParmMode(int32_t i, int32_t o) const {
  // The modes of all slots sit in one byte list indexed by slot, while the values have one key
  // list per slot, at OBJ_ADVPARM0 + i. Note the argument order as well: slot first, then object.
  return i >= 0 && i < LENS_PARM_SLOTS ? ByteAt(Doc(), A_OBJECT, o, OBJ_ADVPARMMODE, i) : 0;
}
int32_t LeafPhase::NumObjAdvParmKeys(int32_t i, int32_t o) const {
  return i >= 0 && i < LENS_PARM_SLOTS ? KeyCount(Doc(), A_OBJECT, o, OBJ_ADVPARM0 + i) : 0;
}
int32_t LeafPhase::FindObjAdvParmKey(int32_t i, int32_t o, int32_t frame) const {
  return i >= 0 && i < LENS_PARM_SLOTS && ListAt(Doc(), A_OBJECT, o, OBJ_ADVPARM0 + i)
             ? ::FindObjAdvParmKey(Doc(), i, o, frame)
             : -1;
}
int32_t LeafPhase::GetObjAdvParmKeyFrame(int32_t i, int32_t o, int32_t k) const {
  // Two kinds of miss differ: a bad slot or a missing list gives -1, but a key index outside an
  // existing list gives the frame of the list's default element. Compare k with NumObjAdvParmKeys
  // to tell a real key.
  return i >= 0 && i < LENS_PARM_SLOTS ? KeyFrame(Doc(), A_OBJECT, o, OBJ_ADVPARM0 + i, k) : -1;
}
int32_t LeafPhase::GetObjAnaDistMode(int32_t o) const { return IntAt(Doc(), A_OBJECT, o, OBJ_ANADISTMODE, 0); }
int32_t LeafPhase::NumObjAnaDistKeys(int32_t o) const { return KeyCount(Doc(), A_OBJECT, o, OBJ_ANADIST); }
int32_t LeafPhase::FindObjAnaDistKey(int32_t o, int32_t frame) const {
  return ListAt(Doc(), A_OBJECT, o, OBJ_ANADIST) ? ::FindObjAnaDistKey(Doc(), o, frame) : -1;
}
int32_t LeafPhase::GetObjAnaDistKeyFrame(int32_t o, int32_t k) const { return KeyFrame(Doc(), A_OBJECT, o, OBJ_ANADIST, k); }
double LeafPhase::GetObjIdentiWeight(int32_t o) const { return DoubleAt(Doc(), A_OBJECT, o, OBJ_IDENTIWEI, 0.0); }
void LeafPhase::GetObjLensModel(int32_t o, int32_t frame, SolverLensParms& out) const {
  // Reset first, so a bad object yields the default lens model; the method has no return value to
  // report the failure.
  out = SolverLensParms();
  if (ObjOk(o)) ::GetObjLensModel(Doc(), o, frame, out);
}
double LeafPhase::GetObjDistort(int32_t o) const { return DoubleAt(Doc(), A_OBJECT, o, OBJ_DISTORT, 0.0); }
double LeafPhase::GetObjCubic(int32_t o) const { return DoubleAt(Doc(), A_OBJECT, o, OBJ_CUBIC, 0.0); }
double LeafPhase::GetObjQuartic(int32_t o) const { return DoubleAt(Doc(), A_OBJECT, o, OBJ_QUARTIC, 0.0); }
Point LeafPhase::GetObjLensCenter(int32_t o) const {
  return ObjOk(o) ? ObjectRow(Doc(), o).LensCenter(Point()) : Point();
}
// This query and the three after it read attributes named differently from the methods. When
// changing one of these attributes, search for its OBJ_ constant, not for the method's word.
double LeafPhase::GetObjSquash(int32_t o) const { return DoubleAt(Doc(), A_OBJECT, o, OBJ_ECCENTRIC, 0.0); }
double LeafPhase::GetObjLensFov(int32_t o) const { return DoubleAt(Doc(), A_OBJECT, o, OBJ_SQUASHFOV, 0.0); }
double LeafPhase::GetObjLensScale(int32_t o) const { return DoubleAt(Doc(), A_OBJECT, o, OBJ_SQUASHSLOPE, 0.0); }
double LeafPhase::GetObjLensAux(int32_t o) const { return DoubleAt(Doc(), A_OBJECT, o, OBJ_ROLLSHUTTER, 0.0); }
double LeafPhase::GetObjAdvParm(int32_t i, int32_t o, int32_t frame) const {
  return i >= 0 && i < LENS_PARM_SLOTS ? CurveAt(Doc(), A_OBJECT, o, OBJ_ADVPARM0 + i, frame) : 0.0;
}
double LeafPhase::GetObjAnaDist(int32_t o, int32_t frame) const { return CurveAt(Doc(), A_OBJECT, o, OBJ_ANADIST, frame); }

// ---------------------------------------------------------------- object settings and locks

double LeafPhase::GetObjDistCns(int32_t o, int32_t frame) const {
  // A curve can run below 0, so the value is floored: -0.2 is answered as 0. The filter curves
  // below are treated the same way.
  return std::max(0.0, CurveAt(Doc(), A_OBJECT, o, OBJ_DISTCNS, frame));
}
int32_t LeafPhase::GetObjFiltCtl(int32_t o) const { return IntAt(Doc(), A_OBJECT, o, OBJ_FILTCTL, 0); }
double LeafPhase::GetObjFiltFrq(int32_t o, int32_t frame) const {
  return std::max(0.0, CurveAt(Doc(), A_OBJECT, o, OBJ_FILTFRQ, frame));
}
double LeafPhase::GetObjFiltStr(int32_t o, int32_t frame) const {
  return std::max(0.0, CurveAt(Doc(), A_OBJECT, o, OBJ_FILTSTR, frame));
}
int32_t LeafPhase::GetObjSolveMode(int32_t o) const { return IntAt(Doc(), A_OBJECT, o, OBJ_SOLVEMD, 0); }
int32_t LeafPhase::GetObjAutoMode(int32_t o) const { return IntAt(Doc(), A_OBJECT, o, OBJ_AUTOMD, 0); }
int32_t LeafPhase::GetObjEffort(int32_t o) const { return IntAt(Doc(), A_OBJECT, o, OBJ_EFFORT, 0); }
int32_t LeafPhase::GetObjAutoBegin(int32_t o) const { return IntAt(Doc(), A_OBJECT, o, OBJ_AUTOBEG, 0); }
int32_t LeafPhase::GetObjAutoEnd(int32_t o) const { return IntAt(Doc(), A_OBJECT, o, OBJ_AUTOEND, 0); }
double LeafPhase::GetObjWorldSize(int32_t o) const { return DoubleAt(Doc(), A_OBJECT, o, OBJ_WLDSZ, 0.0); }
double LeafPhase::GetObjWeight(int32_t o) const { return DoubleAt(Doc(), A_OBJECT, o, OBJ_WEIGHT, 0.0); }
int32_t LeafPhase::GetObjNoFarConvert(int32_t o) const { return IntAt(Doc(), A_OBJECT, o, OBJ_NO_FAR_CONVERT, 0); }
int32_t LeafPhase::GetObjTransit(int32_t o) const { return IntAt(Doc(), A_OBJECT, o, OBJ_TRANSIT, 0); }
int32_t LeafPhase::ObjAxisLockSummary(int32_t o) const { return ObjOk(o) ? ::ObjAxisLockSummary(Doc(), o) : 0; }
int32_t LeafPhase::GetObjAxisLock(int32_t o, int32_t frame) const {
  // The stored word may carry bits outside AXL_VALUE_BITS; they are masked off so that a caller
  // testing for nonzero sees the lock values alone.
  return WordAt(Doc(), A_OBJECT, o, OBJ_AXIS_LOCK, frame) & AXL_VALUE_BITS;
}
double LeafPhase::GetObjSoftWeight(int32_t i, int32_t o, int32_t frame) const {
  // Answers the curve's own number, not a factor: a key of 40 gives 40 here, but 0.1 from
  // GetObjSoftWeightSeries. The two can't stand in for each other.
  return i >= 0 && i < 8 ? std::max(0.0, CurveAt(Doc(), A_OBJECT, o, kSoftWeightAttr[i], frame)) : 0.0;
}
int32_t LeafPhase::GetObjSoftWeightSeries(int32_t i, int32_t o, const int32_t* frames, int32_t n, double* out) const {
  if (i < 0 || i >= 8) {
    // An unknown weight still fills the caller's array, so it reads zeros and gets the same count
    // as for an object without the curve. The max keeps a negative n from reaching fill_n and from
    // being answered.
    std::fill_n(out, std::max(n, 0), 0.0);
    return std::max(n, 0);
  }
  return ObjCurveSeries(Doc(), o, kSoftWeightAttr[i], frames, n, out, true);
}
int32_t LeafPhase::GetObjDistCnsSeries(int32_t o, const int32_t* frames, int32_t n, double* out) const {
  // The values are left as the curve has them, without the floor at 0 that GetObjDistCns applies
  // and without the decibel step.
  return ObjCurveSeries(Doc(), o, OBJ_DISTCNS, frames, n, out, false);
}
int32_t LeafPhase::GetObjStartFrame(int32_t o) const { return IntAt(Doc(), A_OBJECT, o, OBJ_STARTF, 0); }
int32_t LeafPhase::GetObjEndFrame(int32_t o) const { return IntAt(Doc(), A_OBJECT, o, OBJ_ENDF, 0); }
double LeafPhase::GetObjScnErr(int32_t o) const { return DoubleAt(Doc(), A_OBJECT, o, OBJ_SCNERR, 0.0); }

// ---------------------------------------------------------------- fields of view and paths

int32_t LeafPhase::GetObjFov(int32_t o, int32_t frame, double& out) const {
  // Set ahead of the test so that the answer 0 comes with a defined value for a bad object. The
  // seed and history queries below do the same.
  out = 0.0;
  return ObjOk(o) ? ::GetObjFov(Doc(), o, frame, out) : 0;
}
int32_t LeafPhase::GetObjFovSeed(int32_t o, int32_t frame, double& out) const {
  out = 0.0;
  return ObjOk(o) ? GetObjFovSeedKey(Doc(), o, frame, out) : 0;
}
int32_t LeafPhase::GetObjFovSeedKeyType(int32_t o, int32_t frame) const {
  return ObjOk(o) ? ::GetObjFovSeedKeyType(Doc(), o, frame) : 0;
}
int32_t LeafPhase::GetObjFovHist(int32_t o, int32_t frame, double& out) const {
  out = 0.0;
  return ObjOk(o) ? GetObjFovHistKey(Doc(), o, frame, out) : 0;
}
int32_t LeafPhase::GetObjFovHistKeyType(int32_t o, int32_t frame) const {
  return ObjOk(o) ? ::GetObjFovHistKeyType(Doc(), o, frame) : 0;
}
bool LeafPhase::HasObjFov(int32_t o) const { return ObjOk(o) && ObjHasSolvedFov(Doc(), o); }
bool LeafPhase::HasObjPath(int32_t o, bool withSeed) const { return ObjOk(o) && ObjHasPath(Doc(), o, withSeed); }
int32_t LeafPhase::GetObjPathKey(int32_t o, int32_t frame, HexKey& out, int32_t choice) const {
  out = HexKey();
  // Only the choices 0, 1 and 2 are passed on; another one is answered like a missing object, with
  // a cleared key and 0.
  if (!ObjOk(o) || choice < 0 || choice > 2) return 0;
  return ::GetObjPathKey(Doc(), o, frame, out, choice);
}
int32_t LeafPhase::GetObjTransform(int32_t o, int32_t frame, Transform& out, int32_t choice) const {
  out = Transform();
  if (!ObjOk(o) || choice < 0 || choice > 2) return 0;
  KeyedTransform k;
  const int32_t v = ::GetObjTransform(Doc(), o, frame, k, choice);
  // The scene's function fills a keyed transform, of which only the pose is handed back. It is
  // copied whatever v is, so the caller has to test the answer before using out.
  out = k.xf;
  return v;
}

// ---------------------------------------------------------------- trackers

int32_t LeafPhase::IsTrkSeed(int32_t t) const { return IntAt(Doc(), A_TRACKER, t, TRACKER_ISSEED, 0); }
int32_t LeafPhase::IsTrkSupervised(int32_t t) const {
  // A negative blip index means supervised, and a tracker without the attribute counts as such
  // through the default of -1. TrkOk must therefore come first: without it a row that doesn't
  // exist would also read -1 and be reported as supervised.
  return TrkOk(t) && IntAt(Doc(), A_TRACKER, t, TRACKER_BLIP, -1) < 0 ? 1 : 0;
}
int32_t LeafPhase::IsTrkLate(int32_t t) const { return TrkOk(t) && IntAt(Doc(), A_TRACKER, t, TRACKER_LATE, 0) != 0 ? 1 : 0; }
double LeafPhase::GetTrkDist(int32_t t) const { return DoubleAt(Doc(), A_TRACKER, t, TRACKER_DIST, 0.0); }
// The lock word holds two things: bit 0x10 is the peg and the low four bits are what GetTrkAxLock
// answers. A stored 0x13 gives 1 here and 3 there.
int32_t LeafPhase::IsTrkPegged(int32_t t) const { return (IntAt(Doc(), A_TRACKER, t, TRACKER_AXLOCK, 0) & 0x10) ? 1 : 0; }
int32_t LeafPhase::GetTrkFrame(int32_t t, int32_t frame, TrkFrameRec& out) const {
  out = TrkFrameRec();
  if (!TrkOk(t) || frame < 0 || !ListAt(Doc(), A_TRACKER, t, TRACKER_HIST)) return 0;
  out.flags = Trk(Doc()).GetTrkFrame(t, frame, out.pos, out.fom, false);
  // The flags go out twice, in the record and as the answer, so 0 covers a missing tracker, a
  // negative frame and a tracker without history.
  return static_cast<int32_t>(out.flags);
}
int32_t LeafPhase::GetTrkPolar(int32_t t) const { return IntAt(Doc(), A_TRACKER, t, TRACKER_POLAR, 0); }
int32_t LeafPhase::GetTrkSolvedWorld(int32_t t, int32_t frame, Vector& out) const {
  out = Vector();
  return TrkOk(t) && Trk(Doc()).GetTrkSolvedWorld(t, frame, out) ? 1 : 0;
}
int32_t LeafPhase::NumSelTrackers() const { return Trk(Doc()).NSelected(); }
int32_t LeafPhase::SelTracker(int32_t& out, int32_t i) const {
  TrkAxs& axs = Trk(Doc());
  // i counts through the selection and is not a tracker row; the row is what comes back, or -1
  // outside the selection.
  return out = i >= 0 && i < axs.NSelected() ? axs.NthSelected(i) : -1;
}
bool LeafPhase::IsTrackerSel(int32_t t) const { return IntAt(Doc(), A_TRACKER, t, TRACKER_ISSEL, 0) != 0; }
int32_t LeafPhase::GetTrkAxLock(int32_t t) const { return IntAt(Doc(), A_TRACKER, t, TRACKER_AXLOCK, 0) & 0xf; }
Vector LeafPhase::GetTrkSeed(Vector& out, int32_t t) const { return out = TrackerRow(Doc(), t).SeedPos(); }
int32_t LeafPhase::GetTrkLink(int32_t& out, int32_t t) const { return out = IntAt(Doc(), A_TRACKER, t, TRACKER_LINK, -1); }
Vector LeafPhase::GetTrkSolved(Vector& out, int32_t t) const { return out = TrackerRow(Doc(), t).SolvedPos(); }
int32_t LeafPhase::GetTrkIndPathKey(int32_t t, int32_t frame, Vector& out) const {
  out = Vector();
  // The list is tested first, so a tracker without an individual path answers 0 with a zeroed
  // position.
  return TrkOk(t) && ListAt(Doc(), A_TRACKER, t, TRACKER_INDPATH) ? Trk(Doc()).GetTrkIndPath(t, frame, &out) : 0;
}
int32_t LeafPhase::NumTrkIndPathKeys(int32_t t) const { return KeyCount(Doc(), A_TRACKER, t, TRACKER_INDPATH); }
double LeafPhase::GetTrkErr(int32_t t) const { return DoubleAt(Doc(), A_TRACKER, t, TRACKER_ERR, 0.0); }
int32_t LeafPhase::GetTrkIsSolved(int32_t t) const { return IntAt(Doc(), A_TRACKER, t, TRACKER_ISSOLVED, 0); }
int32_t LeafPhase::GetTrkWantFar(int32_t t) const { return IntAt(Doc(), A_TRACKER, t, TRACKER_WANTFAR, 0); }
int32_t LeafPhase::GetTrkGotFar(int32_t t) const { return IntAt(Doc(), A_TRACKER, t, TRACKER_GOTFAR, 0); }
int32_t LeafPhase::GetTrkIsZWT(int32_t t) const { return IntAt(Doc(), A_TRACKER, t, TRACKER_ISZWT, 0); }
double LeafPhase::GetTrkWeight(int32_t t, int32_t frame) const { return CurveAt(Doc(), A_TRACKER, t, TRACKER_WEIGHT, frame); }
// More than one key is required: a lone key sets a weight but doesn't animate it.
bool LeafPhase::IsTrkWeightKeyed(int32_t t) const { return KeyCount(Doc(), A_TRACKER, t, TRACKER_WEIGHT) > 1; }

// ---------------------------------------------------------------- setters

#define ZV_LEAF_S(ret, name, params, args) \
  ret LeafPhase::name params {                \
    SceneArgsUnused args;                     \
    WriteThroughReadOnlyView();               \
  }
// Rows of the list with the tags Q, B and H expand to nothing, so a query method gets its body by
// hand above or below, not from this pass.
#define ZV_LEAF_Q(ret, name, params, args)
#define ZV_LEAF_B(ret, name, params, args)
#define ZV_LEAF_H(ret, name, params, args)
// Pastes the row's tag onto ZV_LEAF_, so each tag the list uses needs a macro of that name while
// the list is included.
#define ZV_SCENE(how, by, ret, name, params, key, args, neutral) ZV_LEAF_##how(ret, name, params, args)
#define ZV_SCENE_ALL
#include "bundle/solvescene.inc"
#undef ZV_SCENE_ALL
#undef ZV_SCENE
#undef ZV_LEAF_Q
#undef ZV_LEAF_S
#undef ZV_LEAF_B
#undef ZV_LEAF_H

// ---------------------------------------------------------------- structure

int32_t LeafPhase::ObjCount() const { return Doc().GetSafeCount(A_OBJECT); }
int32_t LeafPhase::TrkCount() const { return TableRows(Doc(), A_TRACKER); }
// The default is 1, not 0, so a missing shot still advances a loop that steps by it. Aspect and
// squeeze below default to 1.0, which changes nothing when multiplied in.
int32_t LeafPhase::ShotFrameStep(int32_t s) const { return IntAt(Doc(), A_SHOT, s, SHOT_FRAMESTEP, 1); }
int32_t LeafPhase::ShotSurvey(int32_t s) const { return IntAt(Doc(), A_SHOT, s, SHOT_SURVEY, 0); }
int32_t LeafPhase::ShotVRFlags(int32_t s) const { return IntAt(Doc(), A_SHOT, s, SHOT_360VR, 0); }
double LeafPhase::ShotAspect(int32_t s) const { return DoubleAt(Doc(), A_SHOT, s, SHOT_ASPECT, 1.0); }
double LeafPhase::ShotSqueeze(int32_t s) const { return DoubleAt(Doc(), A_SHOT, s, SHOT_SQEZ, 1.0); }
// The image size comes from the document's shot cache table, not from an attribute of the shot's
// row.
int32_t LeafPhase::ShotWidth(int32_t s) const { return ShotOk(s) ? ShotImageWidth(DocShotCacheTable(Doc()), s) : 0; }
int32_t LeafPhase::ShotHeight(int32_t s) const { return ShotOk(s) ? ShotImageHeight(DocShotCacheTable(Doc()), s) : 0; }
int32_t LeafPhase::ShotFirstNumber(int32_t s) const {
  // Without a shot the user's preferred first frame number is answered, and 0 if that preference
  // isn't set.
  return ShotOk(s) ? ShotFirstFrameNumber(DocShotCacheTable(Doc()), s) : PrefInt(PREF_first1, 0);
}
int32_t LeafPhase::ObjParent(int32_t o) const { return IntAt(Doc(), A_OBJECT, o, OBJ_PARENT, -1); }
// -1 can be passed straight on to the shot queries, which take it for a missing shot: for a bad
// object, GetShotStart(ObjShot(o)) is 0.
int32_t LeafPhase::ObjShot(int32_t o) const { return IntAt(Doc(), A_OBJECT, o, OBJ_SHOT, -1); }
std::string LeafPhase::ObjName(int32_t o) const {
  return ObjOk(o) ? ObjectRow(Doc(), o).Name() : std::string();
}
int32_t LeafPhase::ObjIndependent(int32_t o) const { return IntAt(Doc(), A_OBJECT, o, OBJ_INDEPENDENT, 0); }
int32_t LeafPhase::ObjGlitchMode(int32_t o) const { return IntAt(Doc(), A_OBJECT, o, OBJ_GLITCHMODE, 0); }
ObjGrowth LeafPhase::GetObjGrowth(int32_t o) const {
  ObjGrowth g;
  const SceneDb& d = Doc();
  // The defaults are those ObjGrowth sets up itself, so an attribute that is missing or of another
  // type leaves its field as constructed.
  g.maxPointsPerPass = IntAt(d, A_OBJECT, o, OBJ_MAXIPNT, g.maxPointsPerPass);
  g.maxFramesPerPass = IntAt(d, A_OBJECT, o, OBJ_MAXIFRM, g.maxFramesPerPass);
  // Pairs each double field with its attribute. A new fuzz setting needs just a row here, as long
  // as its field is a double.
  const std::pair<double ObjGrowth::*, int32_t> fuzz[] = {
      {&ObjGrowth::pointFuzz, OBJ_PNTJIGGLE},        {&ObjGrowth::firstPathFuzz, OBJ_FPATHJIGGLE},
      {&ObjGrowth::restPathFuzz, OBJ_RPATHJIGGLE},   {&ObjGrowth::pointPathFuzz, OBJ_PNTPATHJIGGLE},
      {&ObjGrowth::refineFuzz, OBJ_REFINEJIGGLE},    {&ObjGrowth::tripodFuzz, OBJ_TRIPODJIGGLE},
      {&ObjGrowth::startNormal, OBJ_STARTNORMAL},    {&ObjGrowth::startTripod, OBJ_STARTTRIPOD},
      {&ObjGrowth::start360VR, OBJ_START360VR},
  };
  for (const auto& [field, attr] : fuzz) g.*field = DoubleAt(d, A_OBJECT, o, attr, g.*field);
  return g;
}
std::vector<int32_t> LeafPhase::ObjTrackers(int32_t o) const {
  std::vector<int32_t> out;
  // The count is 0 for a bad object, so the loop never builds a row from an invalid index and the
  // result is empty.
  const int32_t n = KeyCount(Doc(), A_OBJECT, o, OBJ_TRACKERS);
  for (int32_t i = 0; i < n; ++i) out.push_back(ObjectRow(Doc(), o).Tracker(i));
  return out;
}
std::string LeafPhase::TrkName(int32_t t) const {
  return TrkOk(t) ? TrackerRow(Doc(), t).Name() : std::string();
}
int32_t LeafPhase::TrkObj(int32_t t) const { return IntAt(Doc(), A_TRACKER, t, TRACKER_OBJ, -1); }
