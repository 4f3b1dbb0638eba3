/*
 * Keeps the lens of an object row: the plain model (type 1) in single attributes, the other models
 * in one key list and one mode byte per parameter, held in consecutive slots from OBJ_ADVPARM0.
 * The model type decides how many slots count and what their identity values are, so the resets,
 * tests and copies here read it first. A type change decides from the old type whether to keep,
 * convert or reset the lists. GetObjLensModel then gathers either form into one record for a
 * frame.
 */
#include "scene/objlens.h"

#include <cmath>
#include <initializer_list>
#include <memory>
#include <numbers>

#include "foundation/crash.h"
#include "scene/doc.h"
#include "scenedb/genkey.h"
#include "scenedb/node.h"
#include "scene/objaxs.h"
#include "scene/objpath.h"
#include "scene/objtab.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scene/shotpre.h"
#include "scenedb/typedrows.h"
#include "scenedb/typededit.h"

namespace {

// 60 degrees in radians, the neutral reference field of view. ClearObjLensParms writes it and
// ObjLensIsPlain compares with it exactly, so both must use this one constant.
constexpr double kSquashFov = std::numbers::pi / 3.0;

SceneDb* Db(const SceneDoc& doc) { return const_cast<SceneDoc*>(&doc); }  // read-only curve use

int32_t ParmAttr(int32_t i) { return OBJ_ADVPARM0 + i; }

bool InFamily(int32_t t, std::initializer_list<int32_t> family) {
  for (int32_t f : family)
    if (t == f) return true;
  return false;
}

// A mode copied from another parameter; one no mode is (a damaged file's)
// is copied as manual.
void CopyModeByte(SceneDoc& doc, int32_t o, int32_t i, int32_t mode) {
  ObjectEdit(doc, o).SetParmMode(i, ObjectEdit::ParmModeRefusal(i, mode) ? ADVPARM_MANUAL : mode);
}

// A detached copy of parameter i's list (null when the slot is empty).
std::unique_ptr<NodeHdr> CopyParmList(const SceneDoc& doc, int32_t o, int32_t i) {
  // An empty slot is filtered out first because the list is cloned through its node pointer; the
  // null result later puts an empty slot at the target.
  if (doc.GetSafeType(A_OBJECT, o, ParmAttr(i)) == DT_NUL) return nullptr;
  return std::unique_ptr<NodeHdr>(doc.GetNode(A_OBJECT, o, ParmAttr(i))->Clone());
}

// Merged anamorphic (5, 8) to unmerged (3, 7): the nine merged coefficients
// become both the X and the Y coefficients; centre, scales and rotation move
// from 9-13 to 18-22, each list with its mode byte.
void ConvertMergedToUnmerged(SceneDoc& doc, int32_t o) {
  // Slots 9 to 13 are both source and target: the coefficient loop below writes 9 to 17. Their
  // lists and modes must therefore be taken aside before it runs.
  std::unique_ptr<NodeHdr> saved[5];
  int32_t savedModes[5];
  for (int32_t j = 0; j < 5; ++j) {
    saved[j] = CopyParmList(doc, o, 9 + j);
    savedModes[j] = GetObjAdvParmMode(doc, 9 + j, o);
  }
  // Coefficient k stays in slot k as the X value and is copied to 9 + k as the Y value: 0 goes to
  // 9, 8 goes to 17.
  for (int32_t k = 0; k <= 8; ++k) {
    doc.PutNode(CopyParmList(doc, o, k).release(), A_OBJECT, o, ParmAttr(9 + k));
    CopyModeByte(doc, o, 9 + k, GetObjAdvParmMode(doc, k, o));
  }
  // The saved values land after both coefficient sets: old slot 9 goes to 18 and old slot 13 to
  // 22. release() hands each list over to the document.
  for (int32_t j = 0; j < 5; ++j) {
    doc.PutNode(saved[j].release(), A_OBJECT, o, ParmAttr(18 + j));
    CopyModeByte(doc, o, 18 + j, savedModes[j]);
  }
}

}  // namespace

int32_t GetObjAdvLensType(const SceneDoc& doc, int32_t o) { return ObjectRow(doc, o).Int(OBJ_ADVLENSTYPE, 0); }

void SetObjAdvLensType(SceneDoc& doc, int32_t o, int32_t t) {
  // A type outside the range raises the assertion and leaves the row unchanged.
  if (t < LENS_TYPE_MIN || t > LENS_TYPE_MAX) {
    ZV_ASSERT_TEXT(false, "0");
    return;
  }
  // The old type has to be read before the new one is stored, since every keep, convert or reset
  // choice compares the two.
  const int32_t old = GetObjAdvLensType(doc, o);
  bool reset = false;
  // Types 1 and 4 share their parameters with no other type, so only setting the same type again
  // keeps them.
  if (t == 1 || t == 4) {
    reset = t != old;
  } else if (t == 2 || t == 6) {
    reset = !InFamily(old, {2, 6});
  } else if (t == 3 || t == 7) {
    // Conversion goes one way: 5 to 3 converts, 7 to 3 keeps the lists, 2 to 3 resets. Going from
    // 3 to 5 resets as well, in the branch below.
    if (InFamily(old, {5, 8})) ConvertMergedToUnmerged(doc, o);
    else reset = !InFamily(old, {3, 7});
  } else if (t == 5 || t == 8) {
    reset = !InFamily(old, {5, 8});
  } else {
    reset = !InFamily(old, {9, 10, 11, 12});
  }
  if (!IsAnamorphicLensType(t) && ObjAnaDistState(doc, o) != 0) ResetObjAnaDist(doc, o);
  ObjectEdit(doc, o).SetAdvLensType(t);
  // Must follow the type change: ResetObjAdvParms reads the type back from the row to find the
  // parameter count and identity values.
  if (reset) ResetObjAdvParms(doc, o, LENS_RESET_ALL);
}

int32_t GetObjAdvParmMode(const SceneDoc& doc, int32_t i, int32_t o) {
  return ObjectRow(doc, o).ParmMode(i);
}

double GetObjAdvParm(const SceneDoc& doc, int32_t i, int32_t o, int32_t frame) {
  GenKeyCurve c(Db(doc), 1, A_OBJECT, o, ParmAttr(i));
  return c.Eval1(frame);
}

int32_t KeyObjAdvParm(SceneDoc& doc, int32_t i, int32_t o, int32_t frame, double v) {
  GenKeyCurve c(&doc, 1, A_OBJECT, o, ParmAttr(i));
  return c.SetKey1(frame, v);
}

void InitObjAdvParmKeys(SceneDoc& doc, int32_t i, int32_t o) {
  // The single element, at frame -1, is the default element. Its value depends on the type stored
  // in the row, so the type has to be set before this is called.
  const GenKey k{{LensParmDefault(GetObjAdvLensType(doc, o), i), 0.0, 0.0}, -1, kBreakKey};
  doc.MakeList(DT_GENKEY, &k, sizeof k, A_OBJECT, o, ParmAttr(i));
}

void UnkeyObjAdvParm(SceneDoc& doc, int32_t i, int32_t o, int32_t frame, int32_t flags) {
  GenKeyCurve c(&doc, 1, A_OBJECT, o, ParmAttr(i));
  c.DeleteKeys(frame, flags, false);
}

int32_t FindObjAdvParmKey(const SceneDoc& doc, int32_t i, int32_t o, int32_t frame) {
  return FindKeyAt(doc, A_OBJECT, o, ParmAttr(i), frame);
}

int32_t GetObjAdvParmKeyFrame(const SceneDoc& doc, int32_t i, int32_t o, int32_t k) {
  GenKey key;
  doc.GetValue(DT_GENKEY, &key, static_cast<int32_t>(sizeof key), A_OBJECT, o, ParmAttr(i), k);
  return key.frame;
}

bool ObjAdvParmIsAnimated(const SceneDoc& doc, int32_t i, int32_t o) {
  return KeyListIsAnimated(doc, 1, A_OBJECT, o, ParmAttr(i));
}

bool ObjAdvParmsAnimated(const SceneDoc& doc, int32_t o) {
  const int32_t t = GetObjAdvLensType(doc, o);
  if (t == 1) return false;
  const int32_t n = ObjLensParmCount(t);
  for (int32_t i = 0; i < n; ++i)
    if (ObjAdvParmIsAnimated(doc, i, o)) return true;
  return false;
}

bool ObjHasAdvParmKeyAt(const SceneDoc& doc, int32_t o, int32_t frame) {
  const int32_t n = ObjLensParmCount(GetObjAdvLensType(doc, o));
  for (int32_t i = 0; i < n; ++i)
    if (FindObjAdvParmKey(doc, i, o, frame) >= 0) return true;
  return false;
}

int32_t ResetObjAdvParms(SceneDoc& doc, int32_t o, int32_t mode) {
  const int32_t t = GetObjAdvLensType(doc, o);
  const int32_t n = ObjLensParmCount(t);
  // Parameters in any mode other than calculate or the two animate modes are left as they are.
  if (mode == OBJ_RESET_COMPUTED) {
    int32_t animated = 0;
    for (int32_t i = 0; i < n; ++i) {
      const int32_t m = GetObjAdvParmMode(doc, i, o);
      if (m == ADVPARM_CALCULATE) {
        UnkeyObjAdvParm(doc, i, o, 0, kDelKeysAll);
      } else if (m == ADVPARM_ANIMATE_KEYS || m == ADVPARM_ANIMATE_FRAMES) {
        const int32_t nk = doc.GetCount(A_OBJECT, o, ParmAttr(i));
        // Counts parameters, not keys: two animated parameters with 3 and 0 keys answer 1.
        if (nk > 0) ++animated;
        const double id = LensParmDefault(t, i);
        // Each key is set again at its own frame, so the frames stay and only the values change.
        for (int32_t k = 0; k < nk; ++k) KeyObjAdvParm(doc, i, o, GetObjAdvParmKeyFrame(doc, i, o, k), id);
      }
    }
    return animated;
  }
  if (mode == LENS_RESET_ALL) {
    ObjectEdit(doc, o).ResetParmModes(n);
  }
  return ResetLensParms(doc, t, LENS_ROW_OBJECT, o, OBJ_ADVPARM0, mode);
}

// Unlike the OBJ_RESET_COMPUTED mode, this also removes the keys of manual and animate-frames
// parameters. The answer is the model's parameter count, whether or not anything changed.
int32_t ResetObjAdvParmsKeepKeys(SceneDoc& doc, int32_t o) {
  const int32_t t = GetObjAdvLensType(doc, o);
  const int32_t n = ObjLensParmCount(t);
  for (int32_t i = 0; i < n; ++i) {
    if (GetObjAdvParmMode(doc, i, o) == ADVPARM_ANIMATE_KEYS) {
      const int32_t nk = doc.GetCount(A_OBJECT, o, ParmAttr(i));
      for (int32_t k = 0; k < nk; ++k)
        KeyObjAdvParm(doc, i, o, GetObjAdvParmKeyFrame(doc, i, o, k), LensParmDefault(t, i));
    } else {
      UnkeyObjAdvParm(doc, i, o, 0, kDelKeysAll);
    }
  }
  return n;
}

void ClearObjLensParms(SceneDoc& doc, int32_t o, int32_t f) {
  ObjectEdit e(doc, o);
  // OCL_ALL is -1, which has every bit set, so all the tests below succeed too. OCL_ZOOMDISTORT
  // has no test of its own; it is cleared only here, with the whole flag word.
  if (f < 0) e.SetCalcFlags(0);
  if (f & OCL_DISTORT) e.SetDistortion(0.0);
  if (f & OCL_CUBIC) e.SetCubic(0.0);
  if (f & OCL_QUARTIC) e.SetQuartic(0.0);
  if (f & OCL_LENSCENTER) e.SetLensCenter(Point());
  // Neutral is 1 for the eccentricity and the squash slope, not 0.
  if (f & OCL_ECCENTRIC) e.SetEccentric(1.0);
  if (f & OCL_SQUASHSLOPE) e.SetSquashSlope(1.0);
  if (f & OCL_SQUASHFOV) e.SetSquashFov(kSquashFov);
  if (f & OCL_ROLLSHUTTER) e.SetRollShutter(0.0);
  if (f & OCL_LENSAUX) e.SetLensAux(0);
}

double GetObjDistort(const SceneDoc& doc, int32_t o) { return ObjectRow(doc, o).Dbl(OBJ_DISTORT, 0.0); }
double GetObjCubic(const SceneDoc& doc, int32_t o) { return ObjectRow(doc, o).Dbl(OBJ_CUBIC, 0.0); }
double GetObjQuartic(const SceneDoc& doc, int32_t o) { return ObjectRow(doc, o).Dbl(OBJ_QUARTIC, 0.0); }
int32_t GetObjCalcFlags(const SceneDoc& doc, int32_t o) { return ObjectRow(doc, o).Int(OBJ_CALCLD, 0); }
void SetObjCalcFlags(SceneDoc& doc, int32_t o, int32_t flags) { ObjectEdit(doc, o).SetCalcFlags(flags); }

bool ObjLensIsPlain(const SceneDoc& doc, int32_t o) {
  const int32_t t = GetObjAdvLensType(doc, o);
  if (t == 1) {
    Point c;
    c = ObjectRow(doc, o).Pt(OBJ_LENSCENTER);
    return GetObjDistort(doc, o) == 0.0 && GetObjCubic(doc, o) == 0.0 && GetObjQuartic(doc, o) == 0.0 &&
           c.x == 0.0 && c.y == 0.0 && ObjectRow(doc, o).Dbl(OBJ_SQUASHFOV, 0.0) == kSquashFov &&
           ObjectRow(doc, o).Dbl(OBJ_SQUASHSLOPE, 0.0) == 1.0;
  }
  // With animation ruled out, the sample at frame 0 below stands for every frame.
  if (ObjAdvParmsAnimated(doc, o)) return false;
  const int32_t n = ObjLensParmCount(t);
  // The negated equality makes a NaN value count as not plain.
  for (int32_t i = 0; i < n; ++i)
    if (!(GetObjAdvParm(doc, i, o, 0) == LensParmDefault(t, i))) return false;
  return true;
}

bool ObjLensHasDistortion(const SceneDoc& doc, int32_t o) {
  const int32_t t = GetObjAdvLensType(doc, o);
  if (t >= 9 && t <= 12) return true;
  return !ObjLensIsPlain(doc, o);
}

int32_t ObjLensVaries(const SceneDoc& doc, int32_t o) {
  if (GetObjAdvLensType(doc, o) != 1) return ObjAdvParmsAnimated(doc, o) ? 1 : 0;
  if (!(GetObjCalcFlags(doc, o) & OCL_ZOOMDISTORT) && ObjectRow(doc, o).Dbl(OBJ_SQUASHSLOPE, 0.0) == 0.0) return 0;
  const bool solved = ObjHasSolvedFov(doc, o);
  // A solved object is judged by its solved field of view, others by the seed values; v starts at
  // 0 in case the call leaves it unset.
  auto fovAt = [&](int32_t f) {
    double v = 0.0;
    if (solved) GetObjFovHistKey(doc, o, f, v);
    else GetObjFovSeedKey(doc, o, f, v);
    return v;
  };
  // The fallbacks 0 and -1 give an empty loop and the answer 0. A shot of one frame also answers
  // 0.
  const int32_t first = ObjShotInt(doc, o, SHOT_START, 0);
  const int32_t last = ObjShotInt(doc, o, SHOT_END, -1);
  const double v0 = fovAt(first);
  for (int32_t f = first + 1; f <= last; ++f)
    if (!(fovAt(f) == v0)) return 1;
  return 0;
}

void CopyShotLensToObj(SceneDoc& doc, int32_t o, int32_t shot) {
  const int32_t lensty = GetShotPreLensType(doc, shot);
  ZV_ASSERT_TEXT(GetObjAdvLensType(doc, o) == lensty, "GetObjAdvLensType(o) == lensty");
  if (GetObjAdvLensType(doc, o) != lensty) return;
  const int32_t n = ShotLensParmCount(lensty);
  for (int32_t i = 0; i < n; ++i) {
    // The old keys go first because the copy writes by index from 0; a longer old list would
    // otherwise keep its tail. A parameter without keys in the shot ends without keys here, and
    // mode bytes are not touched.
    UnkeyObjAdvParm(doc, i, o, 0, kDelKeysAll);
    const int32_t nk = ShotRow(doc, shot).KeyCount(SHOT_ADVPARM0 + i);
    for (int32_t k = 0; k < nk; ++k) {
      const GenKey key = ShotRow(doc, shot).Key(SHOT_ADVPARM0 + i, k);
      doc.SetValue(DT_GENKEY, &key, static_cast<int32_t>(sizeof key), A_OBJECT, o, ParmAttr(i), k);
    }
  }
}

void GetObjLensModel(const SceneDoc& doc, int32_t o, int32_t frame, SolverLensParms& rec) {
  // Starts from a fresh record, so fields the model does not use hold their defaults and nothing
  // survives from an earlier call.
  rec = SolverLensParms();
  rec.model = GetObjAdvLensType(doc, o);
  rec.squeeze = ObjShotDouble(doc, o, SHOT_SQEZ, 1.0);
  if (rec.model == 1) {
    rec.zoomDistortion = (GetObjCalcFlags(doc, o) & OCL_ZOOMDISTORT) ? 1 : 0;
    rec.quadratic = GetObjDistort(doc, o);
    rec.cubic = GetObjCubic(doc, o);
    rec.quartic = GetObjQuartic(doc, o);
    Point c;
    c = ObjectRow(doc, o).Pt(OBJ_LENSCENTER);
    rec.centerU = c.x;
    rec.centerV = c.y;
    const double e = ObjectRow(doc, o).Dbl(OBJ_ECCENTRIC, 0.0);
    // Squares the value but keeps its sign: 1.1 gives 1.21, -1.1 gives -1.21.
    rec.squash = e * std::fabs(e);
    // Turns the reference angle into a focal factor: 60 degrees gives 1 / tan(30 degrees), about
    // 1.732.
    rec.refFocal = 1.0 / std::tan(ObjectRow(doc, o).Dbl(OBJ_SQUASHFOV, 0.0) / 2.0);
    rec.squashSlope = ObjectRow(doc, o).Dbl(OBJ_SQUASHSLOPE, 0.0);
    return;
  }
  if (rec.model < LENS_TYPE_MIN || rec.model > LENS_TYPE_MAX) return;
  const int32_t n = ObjLensParmCount(rec.model);
  // The second bound keeps the writes inside the record's adv array. Only these parameters depend
  // on the frame.
  for (int32_t i = 0; i < n && i < LENS_PARM_MAX; ++i) rec.adv[i] = GetObjAdvParm(doc, i, o, frame);
}

Point InvertCubicRadial(const Point& p, double a, double b) {
  const double r = std::sqrt(b * b * p.x * p.x + p.y * p.y);
  // Without distortion the point is its own answer; at radius 0 the division by r at the end would
  // fail.
  if (a == 0.0 || r == 0.0) return p;
  if (a < 0.0) {
    // For negative a, f (1 + a f^2) peaks where its slope 1 + 3 a f^2 is zero. With a = -1/3 that
    // is rm = 1, with a peak of 2/3. From 99% of the peak on, here 0.66, the point is put at
    // radius rm, which keeps the iteration below away from a slope near zero.
    const double rm = std::sqrt(-1.0 / (3.0 * a));
    if (r >= 0.99 * rm * (1.0 + a * rm * rm)) return p * (rm / r);
  }
  // Newton's method on r = f (1 + a f^2), starting at f = r. For a = 0.1 and r = 1 the first error
  // is -0.1 and the slope 1.3, so f becomes about 0.923, close to the root near 0.922.
  double f = r;
  for (int32_t step = 0; step < 20; ++step) {
    const double err = r - f * (1.0 + a * f * f);
    if (std::fabs(err) < 1e-10) break;
    f += err / (1.0 + 3.0 * a * f * f);
  }
  return p * (f / r);
}
