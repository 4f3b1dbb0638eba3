/*
 * Tables indexed by model number minus one, plus switches on the model, answer the parameter
 * queries; a model or index out of range gets a fallback value. ResetLensParms builds on the same
 * queries: it takes the count and defaults from them, writes one constant key list per parameter
 * through SetLensParmConstant, then empties the slots the model does not use. Parameter order is
 * shared by the tables, the switches and the attributes in scene rows, so a reordering has to
 * reach all three.
 */
#include "lens/lensparms.h"

#include <cmath>

#include "foundation/crash.h"
#include "scenedb/genkey.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/scene.h"

// A permutation of 1 to 12, which lets LensModelListPos and LensModelAtListPos invert each other:
// model 4 sits at position 1, and position 1 gives model 4.
const int32_t LensModelMenuOrder[LENS_MODEL_COUNT] = {1, 4, 2, 6, 3, 5, 7, 8, 9, 10, 11, 12};

namespace {

constexpr double kDeg5 = 0.08726646259971647;
constexpr double kDeg15 = 0.2617993877991494;

const char* const kListText[LENS_MODEL_COUNT] = {"Classic",
                                                 "Radial 4th-order",
                                                 "Anamorphic 6th-order",
                                                 "Radial+Squash",
                                                 "Anamorphic, Merged 6th-order",
                                                 "Std. Radial 4th-order",
                                                 "Std. Anamorphic 6th-order",
                                                 "Std. Anamorphic, Merged 6th-order",
                                                 "Fisheye, Stereographic",
                                                 "Fisheye, Equidistant",
                                                 "Fisheye, Equisolid",
                                                 "Fisheye, Orthographic"};
const int32_t kDialog[LENS_MODEL_COUNT] = {232, 255, 256, 258, 257, 255, 256, 257, 262, 262, 262, 262};
// Each count must equal the length of the model's name array, since LensParmName checks an index
// against this table only.
const int32_t kCount[LENS_MODEL_COUNT] = {0, 8, 23, 7, 14, 8, 23, 14, 8, 8, 8, 8};
// Horizontal centre index per model; the vertical centre is taken to be the next index everywhere.
const int32_t kCenter[LENS_MODEL_COUNT] = {-1, 6, 18, 5, 9, 6, 18, 9, 6, 6, 6, 6};

const char* const kRadialSquash[] = {"Quadratic", "Cubic", "Quartic", "Eccentricity", "VScale", "H Center",
                                     "V Center"};
const char* const kRadial4[] = {"C2", "U2", "V2", "C4", "U4", "V4", "HCTR", "VCTR"};
const char* const kAnamorphic6[] = {"CX02", "CX22", "CX04", "CX24", "CX44", "CX06", "CX26", "CX46",
                                    "CX66", "CY02", "CY22", "CY04", "CY24", "CY44", "CY06", "CY26",
                                    "CY46", "CY66", "HCTR", "VCTR", "HSCL", "VSCL", "ROT"};
const char* const kMerged6[] = {"C02", "C22", "C04", "C24", "C44", "C06", "C26",
                                "C46", "C66", "HCTR", "VCTR", "HSCL", "VSCL", "ROT"};
const char* const kFisheye[] = {"C2", "C4", "C6", "C8", "Scale", "AngFac", "HCTR", "VCTR"};

bool Known(int32_t t) { return t >= LENS_TYPE_MIN && t <= LENS_TYPE_MAX; }
bool Advanced(int32_t t) { return t >= 2 && t <= LENS_TYPE_MAX; }
// Known comes first because it guards the table lookup. Classic has a count of 0, so every index
// is outside it.
bool InModel(int32_t t, int32_t i) { return Known(t) && i >= 0 && i < kCount[t - 1]; }

// Radial power of a harmonic anamorphic coefficient (0..8 of its polynomial).
int32_t HarmonicPower(int32_t j) { return j < 2 ? 2 : j < 5 ? 4 : 6; }

// Radial power of parameter i: its distance scaling exponent.
int32_t RescalePower(int32_t t, int32_t i) {
  // This also keeps Classic away from the centre test below, where its centre of -1 would make
  // index 0 look like a vertical centre.
  if (!InModel(t, i)) return 0;
  const int32_t c = kCenter[t - 1];
  if (i == c || i == c + 1) return 1;
  switch (t) {
    case 4: return i < 3 ? i + 2 : 0;
    case 2: case 6: {
      static const int32_t p[] = {2, 1, 1, 4, 3, 3};
      return p[i];
    }
    // Two runs of nine coefficients share one pattern: index 11 (CY04) becomes 2 and so has power
    // 4. Scale and rotation entries from 20 on do not change with distance.
    case 3: case 7: return i < 18 ? HarmonicPower(i % 9) : 0;
    case 5: case 8: return i < 9 ? HarmonicPower(i) : 0;
    default: return 0;  // fisheyes: only the centres scale
  }
}

}  // namespace

const char* LensModelListText(int32_t model) { return Known(model) ? kListText[model - 1] : ""; }

int32_t LensModelListPos(int32_t model) {
  for (int32_t p = 0; p < LENS_MODEL_COUNT; ++p)
    if (LensModelMenuOrder[p] == model) return p;
  // Position 0 holds model 1, so an unknown model shows as Classic.
  return 0;
}

int32_t LensModelAtListPos(int32_t pos) {
  return pos >= 0 && pos < LENS_MODEL_COUNT ? LensModelMenuOrder[pos] : 1;
}

int32_t LensModelDialog(int32_t model) { return Known(model) ? kDialog[model - 1] : 0; }

int32_t ShotLensParmCount(int32_t type) {
  if (!Known(type)) {
    ZV_ASSERT_TEXT(false, "0");
    // A count of 0 leaves loops over the parameters with nothing to do.
    return 0;
  }
  return kCount[type - 1];
}

int32_t ObjLensParmCount(int32_t type) { return ShotLensParmCount(type); }

int32_t LensModelCenterIndex(int32_t type) {
  if (!Known(type)) {
    ZV_ASSERT_TEXT(false, "0");
    return 0;
  }
  return kCenter[type - 1];
}

int32_t LensModelMainParm(int32_t type) {
  if (!Known(type)) {
    ZV_ASSERT_TEXT(false, "0");
    return 0;
  }
  return type == 1 ? -1 : 0;
}

double LensParmDefault(int32_t type, int32_t i) {
  if (!InModel(type, i)) return 0.0;
  switch (type) {
    case 4: return i == 3 || i == 4 ? 1.0 : 0.0;
    case 3: case 7: return i == 20 || i == 21 ? 1.0 : 0.0;
    case 5: case 8: return i == 11 || i == 12 ? 1.0 : 0.0;
    case 9: case 10: case 11: case 12: return i == 4 || i == 5 ? 1.0 : 0.0;
    default: return 0.0;
  }
}

double LensParmMin(int32_t type, int32_t i) {
  if (!InModel(type, i)) return -25.0;
  switch (type) {
    case 4: return i == 3 ? -10.0 : i == 4 ? 0.0 : -25.0;
    // Rotation limits are in radians, while the scale factors at 20 and 21 stay above zero.
    case 3: case 7: return i == 20 || i == 21 ? 0.1 : i == 22 ? -kDeg15 : -25.0;
    case 5: case 8: return i == 11 || i == 12 ? 0.1 : i == 13 ? -kDeg5 : -25.0;
    case 9: case 10: case 11: case 12: return i == 4 || i == 5 ? 0.0 : -25.0;
    default: return -25.0;
  }
}

double LensParmMax(int32_t type, int32_t i) {
  if (!InModel(type, i)) return 25.0;
  switch (type) {
    case 4: return i == 3 ? 10.0 : 25.0;  // the eccentricity's identity 1 lies inside
    case 3: case 7: return i == 20 || i == 21 ? 10.0 : i == 22 ? kDeg5 : 25.0;
    case 5: case 8: return i == 11 || i == 12 ? 10.0 : i == 13 ? kDeg15 : 25.0;
    case 9: case 10: case 11: case 12: return i == 4 ? 20.0 : i == 5 ? 2.0 : 25.0;
    default: return 25.0;
  }
}

// Multiplies x in k times. For model 2, index 3 (C4) has power 4, so x = 0.5 gives 0.0625; power 0
// gives 1.
double LensParmRescaleFactor(int32_t type, int32_t i, double x) {
  const int32_t k = RescalePower(type, i);
  double f = 1.0;
  for (int32_t j = 0; j < k; ++j) f *= x;
  return f;
}

bool LensParmNoAnimation(int32_t type, int32_t i) {
  if (!Advanced(type) || !InModel(type, i)) return true;
  const int32_t c = kCenter[type - 1];
  if (i == c || i == c + 1) return true;
  // The rotation is the last parameter of each anamorphic model: index 22 for 3 and 7, 13 for 5
  // and 8.
  return IsAnamorphicLensType(type) && i == kCount[type - 1] - 1;  // the rotation
}

const char* LensParmName(int32_t type, int32_t i) {
  if (!InModel(type, i)) return nullptr;
  switch (type) {
    case 4: return kRadialSquash[i];
    case 2: case 6: return kRadial4[i];
    case 3: case 7: return kAnamorphic6[i];
    case 5: case 8: return kMerged6[i];
    default: return kFisheye[i];
  }
}

namespace {
bool IsIdentity(const double* p, int32_t type) {
  const int32_t n = kCount[type - 1];
  for (int32_t i = 0; i < n; ++i)
    if (!(p[i] == LensParmDefault(type, i))) return false;
  return true;
}
}  // namespace

bool RadialSquashIsIdentity(const double* p) { return IsIdentity(p, 4); }
// Model 3 stands in for model 7 too, as both have the same count and defaults; Merged6IsIdentity
// does likewise with 5 for 8.
bool Anamorphic6IsIdentity(const double* p) { return IsIdentity(p, 3); }
bool Merged6IsIdentity(const double* p) { return IsIdentity(p, 5); }

int32_t SetLensParmConstant(bool force, SceneDb& db, double value, int32_t kind, int32_t row, int32_t attr) {
  if (!force && db.GetSafeType(kind, row, attr) == DT_LIS) {
    const ListHdr* l = static_cast<const ListHdr*>(db.GetNode(kind, row, attr));
    // Element type and size are checked before the default is read as a GenKey. Only its first
    // value is compared, so a matching list is left as it is, along with any keys it holds.
    if (l && l->Elem_Type() == DT_GENKEY && l->Elem_Len() == static_cast<int32_t>(sizeof(GenKey)) &&
        static_cast<const GenKey*>(l->Default())->val[0] == value)
      return 0;
  }
  const GenKey dflt{{value, 0.0, 0.0}, -1, kBreakKey};
  db.MakeList(DT_GENKEY, &dflt, static_cast<int32_t>(sizeof(GenKey)), kind, row, attr);
  return 1;
}

int32_t ResetLensParms(SceneDb& db, int32_t type, int32_t kind, int32_t row, int32_t first, int32_t mode) {
  // For rows other than objects, LENS_RESET_SOLVED acts like LENS_RESET_ALL, because the mode byte
  // filter below applies to objects only.
  const bool force = mode != LENS_RESET_CHANGED;
  const int32_t n = kind == LENS_ROW_OBJECT ? ObjLensParmCount(type) : ShotLensParmCount(type);
  int32_t changed = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (mode == LENS_RESET_SOLVED && kind == LENS_ROW_OBJECT) {
      // Stays 0 when the mode list is missing or too short, so such a parameter is skipped.
      char m = 0;
      if (db.GetSafeType(kind, row, OBJ_ADVPARMMODE) == DT_LIS && i < db.GetSafeCount(kind, row, OBJ_ADVPARMMODE))
        db.GetValue(DT_CHAR, &m, 1, kind, row, OBJ_ADVPARMMODE, i);
      if (m < 1 || m > 3) continue;  // "Manual" keeps its keys
    }
    changed += SetLensParmConstant(force, db, LensParmDefault(type, i), kind, row, first + i);
  }
  // Every further slot is emptied. Slots past the row's end already read as
  // empty: the row is not grown for them, so saved scenes keep their bytes.
  const int32_t slots = db.GetSafeCount(kind, row);
  // Model 4 has 7 parameters, so this clears first + 7 onwards; Classic has none, so it clears
  // from first itself. Empty slots are not counted as changed.
  for (int32_t a = first + n; a < first + LENS_PARM_SLOTS && a < slots; ++a) {
    if (db.GetSafeType(kind, row, a) != DT_NUL) {
      db.PutNode(nullptr, kind, row, a);
      ++changed;
    }
  }
  return changed;
}

void ResetObjLensParm(SceneDb& db, int32_t i, int32_t obj) {
  // Classic is assumed when the type attribute is not an integer, which makes the constant 0 for
  // any index.
  int32_t model = 1;
  if (db.GetSafeType(LENS_ROW_OBJECT, obj, OBJ_ADVLENSTYPE) == DT_INT) model = db.GetInt(LENS_ROW_OBJECT, obj, OBJ_ADVLENSTYPE);
  SetLensParmConstant(true, db, LensParmDefault(model, i), LENS_ROW_OBJECT, obj, OBJ_ADVPARM0 + i);
}
