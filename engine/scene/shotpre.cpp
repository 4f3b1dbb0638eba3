/*
 * Reads, keys and searches the animated parameters on a shot's row, and answers whether the shot's
 * lens does anything at all. Values and keys pass through a short-lived GenKeyCurve bound to one
 * attribute, while making lists and writing plain settings goes through ShotEdit. The small
 * helpers at the top carry the work, and macros stamp out the public accessors for one-component
 * lists. Two-component motion and the numbered advanced lens parameters are written by hand over
 * the same helpers. The lens questions first look at the model type, because type 1 keeps its
 * parameters in named attributes and the other types in slots counted from SHOT_ADVPARM0.
 */
#include "scene/shotpre.h"

#include <cstring>
#include <numbers>

#include "foundation/crash.h"
#include "scenedb/genkey.h"
#include "lens/lensparms.h"
#include "scenedb/node.h"
#include "scenedb/scene.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"

namespace {

SceneDb* Db(const SceneDb& db) { return const_cast<SceneDb*>(&db); }  // read-only curve use

double Get1(const SceneDb& db, int32_t shot, int32_t attr, int32_t frame) {
  GenKeyCurve c(Db(db), 1, A_SHOT, shot, attr);
  return c.Eval1(frame);
}

int32_t Key1(SceneDb& db, int32_t shot, int32_t attr, int32_t frame, double v) {
  GenKeyCurve c(&db, 1, A_SHOT, shot, attr);
  return c.SetKey1(frame, v);
}

// nc must match the list's component count: 2 for SHOT_GYRO_FIXMOT, 1 for the others used here.
// keepOne is what guarantees a remaining key; the stabiliser reset passes false because it sets
// its own key right afterwards.
int32_t Unkey(SceneDb& db, int32_t nc, int32_t shot, int32_t attr, int32_t frame, int32_t flags, bool keepOne) {
  GenKeyCurve c(&db, nc, A_SHOT, shot, attr);
  return c.DeleteKeys(frame, flags, keepOne);
}

// Builds the default element of a key list, not a key on the time line, hence frame -1. The third
// value is unused by the one- and two-component lists made here.
GenKey KeyDefault(double v0, double v1, int32_t keytype) { return GenKey{{v0, v1, 0.0}, -1, keytype}; }

void MakeKeyList(SceneDb& db, int32_t shot, int32_t attr, const GenKey& dflt) {
  ShotEdit(db, shot).NewKeyList(attr, dflt);
}

// Serves as both the default element and the first key of SHOT_GYRO_FIXFOV, so that an empty list
// and a freshly set one read the same.
constexpr double kQuarterPi = std::numbers::pi / 4.0;

// The plain lens parameters of the Classic model, in the order they are tested.
struct ClassicParm {
  // The identity is compared exactly, so it has to equal the value a reset stores;
  // ResetShotPreprocessing writes the same 0, 0, 0, 1, 1.
  int32_t attr;
  double identity;
};
// SHOT_PRESCALE is not in this table, so scaling the image affects neither ShotPreLensIsNull nor
// ShotPreLensIsAnimated.
constexpr ClassicParm kClassic[] = {
    {SHOT_PREDISTORT, 0.0}, {SHOT_PRECUBIC, 0.0}, {SHOT_PREQUARTIC, 0.0},
    {SHOT_PREECCENTRIC, 1.0}, {SHOT_PREVSCALE, 1.0},
};

}  // namespace

// ---- generic key-list questions ----

bool KeyListIsAnimated(const SceneDb& db, int32_t nc, int32_t tab, int32_t row, int32_t attr) {
  GenKeyCurve c(Db(db), nc, tab, row, attr);
  if (c.nkeys < 2) return false;
  // Comparing with the first key is enough: if all equal it, they equal each other. Values 1, 1, 2
  // are found at k = 2; values 1, 1, 1 count as still, however many keys there are.
  for (int32_t k = 1; k < c.nkeys; ++k)
    for (int32_t j = 0; j < nc; ++j)
      if (!(c.keys[k].val[j] == c.keys[0].val[j])) return true;
  return false;
}

int32_t FindKeyAt(const SceneDb& db, int32_t tab, int32_t row, int32_t attr, int32_t frame) {
  GenKeyCurve c(Db(db), 1, tab, row, attr);
  // Needs keys in ascending frame order. With keys at 0, 10 and 20, frame 20 probes index 1, then
  // 2, and answers 2; frame 15 probes the same two and ends with lo above hi. An empty list starts
  // with hi = -1 and skips the loop.
  int32_t lo = 0, hi = c.nkeys - 1;
  while (lo <= hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    const int32_t f = c.keys[mid].frame;
    if (f == frame) return mid;
    if (f < frame) lo = mid + 1;
    else hi = mid - 1;
  }
  return -1;
}

// ---- the accessor families ----

#define ZV_SHOT_PARM_GKU(Name, ATTR)                                                         \
  double GetShot##Name(const SceneDb& db, int32_t shot, int32_t frame) {                     \
    return Get1(db, shot, ATTR, frame);                                                      \
  }                                                                                          \
  int32_t KeyShot##Name(SceneDb& db, int32_t shot, int32_t frame, double v) {                \
    return Key1(db, shot, ATTR, frame, v);                                                   \
  }                                                                                          \
  int32_t UnkeyShot##Name(SceneDb& db, int32_t shot, int32_t frame, int32_t flags) {         \
    return Unkey(db, 1, shot, ATTR, frame, flags, true);                                     \
  }

// Kept apart from the other three accessors so that a parameter without a Find function, such as
// PreExpose, can leave it out.
#define ZV_SHOT_PARM_FIND(Name, ATTR)                                                        \
  int32_t FindShot##Name##Key(const SceneDb& db, int32_t shot, int32_t frame) {              \
    return FindKeyAt(db, A_SHOT, shot, ATTR, frame);                                         \
  }

#define ZV_SHOT_PARM(Name, ATTR) ZV_SHOT_PARM_GKU(Name, ATTR) ZV_SHOT_PARM_FIND(Name, ATTR)

// Only one-component lists belong here, since the generated functions go through Get1, Key1 and
// Unkey with nc 1. A new entry also needs its declarations in the header.
ZV_SHOT_PARM(PreColor, SHOT_PRECOLOR)
ZV_SHOT_PARM(PreHue, SHOT_PREHUE)
ZV_SHOT_PARM_GKU(PreExpose, SHOT_PREEXPOSE)
ZV_SHOT_PARM(PreDistort, SHOT_PREDISTORT)
ZV_SHOT_PARM(PreCubic, SHOT_PRECUBIC)
ZV_SHOT_PARM(PreQuartic, SHOT_PREQUARTIC)
ZV_SHOT_PARM(PreScale, SHOT_PRESCALE)
ZV_SHOT_PARM(PreVScale, SHOT_PREVSCALE)
ZV_SHOT_PARM(PreEccentric, SHOT_PREECCENTRIC)
ZV_SHOT_PARM(GyroFreq, SHOT_GYRO_FREQ)
ZV_SHOT_PARM(GyroFixScl, SHOT_GYRO_FIXSCL)
ZV_SHOT_PARM(GyroFixRot, SHOT_GYRO_FIXROT)
ZV_SHOT_PARM(GyroFixFov, SHOT_GYRO_FIXFOV)

#undef ZV_SHOT_PARM
#undef ZV_SHOT_PARM_FIND
#undef ZV_SHOT_PARM_GKU

int32_t UnkeyShotGyroFixMot(SceneDb& db, int32_t shot, int32_t frame, int32_t flags) {
  return Unkey(db, 2, shot, SHOT_GYRO_FIXMOT, frame, flags, true);
}

int32_t FindShotGyroFixMotKey(const SceneDb& db, int32_t shot, int32_t frame) {
  // FindKeyAt opens the list with one component, which is enough here because the search compares
  // frames only.
  return FindKeyAt(db, A_SHOT, shot, SHOT_GYRO_FIXMOT, frame);
}

double GetShotGyroFixMot(const SceneDb& db, int32_t shot, int32_t frame, int32_t component) {
  GenKeyCurve c(Db(db), 2, A_SHOT, shot, SHOT_GYRO_FIXMOT);
  double m[2] = {0, 0};
  c.Eval2(frame, m);
  // Any component other than 0 selects v.
  return m[component != 0];
}

int32_t KeyShotGyroFixMot(SceneDb& db, int32_t shot, int32_t frame, int32_t component, double v) {
  GenKeyCurve c(&db, 2, A_SHOT, shot, SHOT_GYRO_FIXMOT);
  double m[2] = {0, 0};
  // SetKey2 writes both components, so the current pair is evaluated first and only one half
  // replaced. If the motion reads (0.0, 0.3) at the frame, keying u to 0.1 stores (0.1, 0.3). The
  // other component thereby gains a key there too, even where it was only interpolated before.
  c.Eval2(frame, m);
  m[component != 0] = v;
  return c.SetKey2(frame, m[0], m[1]);
}

double GetShotGyroFixMotU(const SceneDb& db, int32_t shot, int32_t frame) { return GetShotGyroFixMot(db, shot, frame, 0); }
double GetShotGyroFixMotV(const SceneDb& db, int32_t shot, int32_t frame) { return GetShotGyroFixMot(db, shot, frame, 1); }
int32_t KeyShotGyroFixMotU(SceneDb& db, int32_t shot, int32_t frame, double v) {
  return KeyShotGyroFixMot(db, shot, frame, 0, v);
}
int32_t KeyShotGyroFixMotV(SceneDb& db, int32_t shot, int32_t frame, double v) {
  return KeyShotGyroFixMot(db, shot, frame, 1, v);
}

// ---- advanced lens parameters ----

double GetShotAdvParm(const SceneDb& db, int32_t i, int32_t shot, int32_t frame) {
  // The slots are consecutive attributes, so i must be a valid slot number; anything else would
  // address some other attribute of the shot.
  return Get1(db, shot, SHOT_ADVPARM0 + i, frame);
}

int32_t KeyShotAdvParm(SceneDb& db, int32_t i, int32_t shot, int32_t frame, double v) {
  return Key1(db, shot, SHOT_ADVPARM0 + i, frame, v);
}

int32_t UnkeyShotAdvParm(SceneDb& db, int32_t i, int32_t shot, int32_t frame, int32_t flags) {
  return Unkey(db, 1, shot, SHOT_ADVPARM0 + i, frame, flags, false);
}

int32_t FindShotAdvParmKey(const SceneDb& db, int32_t i, int32_t shot, int32_t frame) {
  return FindKeyAt(db, A_SHOT, shot, SHOT_ADVPARM0 + i, frame);
}

bool ShotAdvParmIsAnimated(const SceneDb& db, int32_t i, int32_t shot) {
  return KeyListIsAnimated(db, 1, A_SHOT, shot, SHOT_ADVPARM0 + i);
}

int32_t GetShotPreLensType(const SceneDb& db, int32_t shot) {
  return ShotRow(db, shot).PreLensType();
}

void ResetShotAdvParms(SceneDb& db, int32_t shot) {
  // The model type is read from the shot here, so a caller changing the model must store the new
  // type before calling.
  ResetLensParms(db, GetShotPreLensType(db, shot), LENS_ROW_SHOT, shot, SHOT_ADVPARM0, LENS_RESET_ALL);
}

void ResetAdvLensParms(SceneDb& db, int32_t kind, int32_t row, int32_t mode) {
  // A row whose attribute is missing or not an integer is treated as type 1.
  const int32_t type =
      db.GetSafeType(kind, row, SHOT_PRELENSTYPE) == DT_INT ? db.GetInt(kind, row, SHOT_PRELENSTYPE) : 1;
  ResetLensParms(db, type, kind, row, SHOT_ADVPARM0, mode);
}

bool ShotPreLensIsNull(const SceneDb& db, int32_t shot) {
  const int32_t type = GetShotPreLensType(db, shot);
  if (type == 1) {
    for (const ClassicParm& p : kClassic) {
      // The value at frame 0 stands for the whole list only together with the animation test
      // below. A parameter that is neutral at frame 0 and changes later would otherwise pass as
      // null.
      if (!(Get1(db, shot, p.attr, 0) == p.identity)) return false;
      if (KeyListIsAnimated(db, 1, A_SHOT, shot, p.attr)) return false;
    }
    return true;
  }
  const int32_t n = ShotLensParmCount(type);
  for (int32_t i = 0; i < n; ++i) {
    if (ShotAdvParmIsAnimated(db, i, shot)) return false;
    // Each model has its own neutral value per slot, so the comparison needs the type as well as
    // the index.
    if (!(GetShotAdvParm(db, i, shot, 0) == LensParmDefault(type, i))) return false;
  }
  return true;
}

bool ShotPreLensIsAnimated(const SceneDb& db, int32_t shot) {
  const int32_t type = GetShotPreLensType(db, shot);
  if (type == 1) {
    for (const ClassicParm& p : kClassic)
      if (KeyListIsAnimated(db, 1, A_SHOT, shot, p.attr)) return true;
    return false;
  }
  // Only the slots the current model uses are examined; keys left in higher slots do not make the
  // lens animated.
  const int32_t n = ShotLensParmCount(type);
  for (int32_t i = 0; i < n; ++i)
    if (ShotAdvParmIsAnimated(db, i, shot)) return true;
  return false;
}

// ---- stabiliser ----

void InitShotStabParams(SceneDb& db, int32_t shot, bool create) {
  // Both branches must leave the five lists without keys. The calls after them add one key at
  // frame 0, and a surviving key at another frame would keep the old animation alive.
  if (create) {
    // These defaults repeat the values keyed below; change them in pairs, or a list whose keys are
    // later deleted will read differently from a fresh one.
    MakeKeyList(db, shot, SHOT_GYRO_FIXMOT, KeyDefault(0.0, 0.0, 0));
    MakeKeyList(db, shot, SHOT_GYRO_FIXSCL, KeyDefault(1.0, 0.0, 0));
    MakeKeyList(db, shot, SHOT_GYRO_FIXROT, KeyDefault(0.0, 0.0, 0));
    MakeKeyList(db, shot, SHOT_GYRO_FIXFOV, KeyDefault(kQuarterPi, 0.0, kBreakKey));
    MakeKeyList(db, shot, SHOT_GYRO_FREQ, KeyDefault(4.0, 0.0, kBreakKey));
    ShotEdit(db, shot).NewGyroPaths();
  } else {
    Unkey(db, 2, shot, SHOT_GYRO_FIXMOT, 0, kDelKeysAll, false);
    Unkey(db, 1, shot, SHOT_GYRO_FIXSCL, 0, kDelKeysAll, false);
    Unkey(db, 1, shot, SHOT_GYRO_FIXROT, 0, kDelKeysAll, false);
    Unkey(db, 1, shot, SHOT_GYRO_FIXFOV, 0, kDelKeysAll, false);
    Unkey(db, 1, shot, SHOT_GYRO_FREQ, 0, kDelKeysAll, false);
  }
  SetShotGyroMode(db, shot, 0);
  KeyShotGyroFreq(db, shot, 0, 4.0);
  ShotEdit(db, shot).SetGyroMaxScale(2.0);
  {
    // Both components are written in one call, where KeyShotGyroFixMot would evaluate and store
    // the pair once for each.
    GenKeyCurve mot(&db, 2, A_SHOT, shot, SHOT_GYRO_FIXMOT);
    mot.SetKey2(0, 0.0, 0.0);
  }
  KeyShotGyroFixRot(db, shot, 0, 0.0);
  KeyShotGyroFixScl(db, shot, 0, 1.0);
  KeyShotGyroFixFov(db, shot, 0, kQuarterPi);
  // The aspect is stored separately from the size and not derived from it, so these three defaults
  // have to agree: 1920 / 1080 = 16 / 9.
  SetShotGyroOutHRes(db, shot, 1920);
  SetShotGyroOutVRes(db, shot, 1080);
  SetShotGyroOutAsp(db, shot, 16.0 / 9.0);
  ClearShotGyroPath(db, 0, shot);
  ClearShotGyroPath(db, 1, shot);
}

int32_t GetShotGyroMode(const SceneDb& db, int32_t shot) { return ShotRow(db, shot).Int(SHOT_GYRO_MODE, 0); }
void SetShotGyroMode(SceneDb& db, int32_t shot, int32_t v) { ShotEdit(db, shot).SetGyroMode(v); }
void SetShotGyroOutHRes(SceneDb& db, int32_t shot, int32_t v) { ShotEdit(db, shot).SetGyroOutWidth(v); }
void SetShotGyroOutVRes(SceneDb& db, int32_t shot, int32_t v) { ShotEdit(db, shot).SetGyroOutHeight(v); }
void SetShotGyroOutAsp(SceneDb& db, int32_t shot, double v) { ShotEdit(db, shot).SetGyroOutAspect(v); }

void ClearShotGyroPath(SceneDb& db, int32_t k, int32_t shot) {
  ZV_ASSERT(k == 0 || k == 1);
  ShotEdit(db, shot).ClearGyroPath(k);
}

void SetShotGyroPath(SceneDb& db, int32_t k, int32_t shot, const Tab<Vector>& path, int32_t first, int32_t last) {
  ZV_ASSERT(k == 0 || k == 1);
  ZV_ASSERT(first >= 0 && first < path.Count() && first <= last);
  // Repeats the asserted condition so that a bad range leaves the stored path alone if the assert
  // lets execution continue.
  if (!(first >= 0 && first < path.Count() && first <= last)) return;
  // The zero vector is the list's default element and fills every index that is not copied.
  const Vector zero;
  ListHdr* l = new ListHdr(DT_VEC, &zero, static_cast<int32_t>(sizeof(Vector)));
  l->Reserve(last + 1);
  // Clamps the copy to the source. With 5 vectors in path, first 2 and last 7, the list covers
  // indexes 0 to 7, indexes 2 to 4 are copied, and 0, 1, 5, 6 and 7 stay zero.
  const int32_t end = last < path.Count() ? last : path.Count() - 1;
  for (int32_t i = first; i <= end; ++i) std::memcpy(l->Elem(i), &path[i], sizeof(Vector));
  ShotEdit(db, shot).SetGyroPath(k, l);
}

// Advanced lens slots and the blur and denoise channels have no text here, so callers must expect
// null.
const char* ShotParmUndoText(int32_t attr, int32_t component) {
  switch (attr) {
    case SHOT_PRECOLOR: return "Set color level";
    case SHOT_PREHUE: return "Set hue gain";
    case SHOT_PREEXPOSE: return "Set exposure adj";
    case SHOT_PREDISTORT: return "Predistortion";
    case SHOT_PRECUBIC: return "PreCubic";
    case SHOT_PREQUARTIC: return "PreQuartic";
    case SHOT_PRESCALE: return "image scaling";
    case SHOT_PREVSCALE: return "vertical scaling";
    case SHOT_PREECCENTRIC: return "eccentricity";
    case SHOT_GYRO_FREQ: return "stabilize frequency";
    case SHOT_GYRO_FIXMOT: return component ? "stabilizer motion v" : "stabilizer motion u";
    case SHOT_GYRO_FIXSCL: return "stabilizer scale";
    case SHOT_GYRO_FIXROT: return "stabilizer rotation";
    case SHOT_GYRO_FIXFOV: return "field of view";
    default: return nullptr;
  }
}
