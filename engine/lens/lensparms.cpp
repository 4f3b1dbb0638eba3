#include "lens/lensparms.h"

#include "foundation/crash.h"
#include "scenedb/genkey.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/scene.h"

namespace {

// Mode byte list of an object row (one DT_CHAR per advanced parameter).

const char* const kRadialSquash[] = {"Quadratic", "Cubic", "Quartic", "Eccentricity", "VScale", "H Center",
                                     "V Center"};
const char* const kRadial4[] = {"C2", "U2", "V2", "C4", "U4", "V4", "HCTR", "VCTR"};
const char* const kAnamorphic6[] = {"CX02", "CX22", "CX04", "CX24", "CX44", "CX06", "CX26", "CX46",
                                    "CX66", "CY02", "CY22", "CY04", "CY24", "CY44", "CY06", "CY26",
                                    "CY46", "CY66", "HCTR", "VCTR", "HSCL", "VSCL", "ROT"};
const char* const kMerged6[] = {"C02", "C22", "C04", "C24", "C44", "C06", "C26",
                                "C46", "C66", "HCTR", "VCTR", "HSCL", "VSCL", "ROT"};
const char* const kFisheye[] = {"C2", "C4", "C6", "C8", "Scale", "AngFac", "HCTR", "VCTR"};

// Index of the first of the two scale parameters of a model, -1 for none.
int32_t FirstScaleParm(int32_t type) {
  switch (type) {
    case 3: case 7: return 20;
    case 5: case 8: return 11;
    case 4: return 3;
    case 9: case 10: case 11: case 12: return 4;
    default: return -1;
  }
}

}  // namespace

int32_t ShotLensParmCount(int32_t type) {
  switch (type) {
    case 1: return 0;
    case 2: case 6: case 9: case 10: case 11: case 12: return 8;
    case 3: case 7: return 23;
    case 4: return 7;
    case 5: case 8: return 14;
    default:
      ZV_ASSERT_TEXT(false, "0");
      return 0;
  }
}

int32_t ObjLensParmCount(int32_t type) { return ShotLensParmCount(type); }

double LensParmDefault(int32_t type, int32_t i) {
  const int32_t s = FirstScaleParm(type);
  return s >= 0 && (i == s || i == s + 1) ? 1.0 : 0.0;
}

const char* LensParmName(int32_t type, int32_t i) {
  const char* const* names = nullptr;
  int32_t n = 0;
  switch (type) {
    case 4: names = kRadialSquash; n = 7; break;
    case 2: case 6: names = kRadial4; n = 8; break;
    case 3: case 7: names = kAnamorphic6; n = 23; break;
    case 5: case 8: names = kMerged6; n = 14; break;
    case 9: case 10: case 11: case 12: names = kFisheye; n = 8; break;
    default: break;
  }
  return names && i >= 0 && i < n ? names[i] : "";
}

int32_t ResetLensParms(SceneDb& db, int32_t type, int32_t kind, int32_t row, int32_t first, int32_t mode) {
  const int32_t n = ShotLensParmCount(type);
  int32_t changed = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t attr = first + i;
    GenKey dflt{{LensParmDefault(type, i), 0.0, 0.0}, -1, kBreakKey};
    bool install = true;
    if (mode == LENS_RESET_CHANGED) {
      // A list already resting on the identity keeps its keys.
      const NodeHdr* nd = db.GetSafeType(kind, row, attr) == DT_LIS ? db.GetNode(kind, row, attr) : nullptr;
      const ListHdr* l = static_cast<const ListHdr*>(nd);
      if (l && l->Elem_Type() == DT_GENKEY && l->Elem_Len() == static_cast<int32_t>(sizeof(GenKey))) {
        const GenKey* d = static_cast<const GenKey*>(l->Default());
        install = !(d->val[0] == dflt.val[0]);
      }
    } else if (mode == LENS_RESET_SOLVED) {
      install = false;
      if (kind == LENS_ROW_OBJECT && db.GetSafeType(kind, row, OBJ_ADVPARMMODE) == DT_LIS) {
        char m = 0;
        db.GetValue(DT_CHAR, &m, 1, kind, row, OBJ_ADVPARMMODE, i);
        install = m >= 1 && m <= 3;
      }
    } else if (mode != LENS_RESET_ALL) {
      install = false;
    }
    if (install) {
      db.MakeList(DT_GENKEY, &dflt, static_cast<int32_t>(sizeof(GenKey)), kind, row, attr);
      ++changed;
    }
  }
  // Slots past the model's parameters are emptied (never grown into).
  const int32_t slots = db.GetSafeCount(kind, row);
  for (int32_t a = first + n; a < first + LENS_PARM_SLOTS && a < slots; ++a) {
    if (db.GetSafeType(kind, row, a) != DT_NUL) {
      db.PutNode(nullptr, kind, row, a);
      ++changed;
    }
  }
  return changed;
}
