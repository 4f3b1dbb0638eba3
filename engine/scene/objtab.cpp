/*
 * Builds object rows from one constant table, kAttrs, which gives each attribute's type, storage
 * kind and source of default. WriteObjDefaults, WriteObjAttrDefault and FillMissingObjAttrs all
 * pick entries from it, filter them with Writable and pass them to WriteDefault, which turns an
 * entry into database writes. Defaults that depend on context read other rows through the same
 * tolerant readers that callers use, where a missing table, row or slot gives a fallback value.
 * The hierarchy attributes are listed in the table but created as a group by InitObjGeoHAttrs. A
 * replaceable hook object supplies what the object layer needs from elsewhere, with a built-in
 * headless instance in place from the start.
 */
#include "scene/objtab.h"

#include <cstdio>
#include <cstring>

#include "foundation/config.h"
#include "foundation/crash.h"
#include "numeric/xform.h"
#include "scene/doc.h"
#include "scene/geohobj.h"
#include "scenedb/genkey.h"
#include "scene/objpath.h"
#include "prefs/prefs.h"
#include "scenedb/ruid.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "foundation/hookslot.h"

namespace {

// Needed for the OBJ_SQUASHFOV default: kPi / 3.0 is about 1.047, which is 60 degrees in radians.
constexpr double kPi = 3.14159265358979323846;

// Shot attributes read here.

// Preferences (id, fallback when the store has none).
constexpr double kDefWorldSize = 100.0;

// The entry macros stringize the id, so the name text always follows the enumerator. The position
// of the arguments must match the field order of ObjAttrInfo.
#define D(id, type, value) \
  { id, #id, OAK_DATUM, type, ODF_VALUE, 0, value, false, 0.0 }
// Here value is the fallback passed along with the preference id. Sources that take their value
// from the document, such as ODF_NAME or ODF_ACTIVE_ROOT, ignore it.
#define DP(id, type, from, pref, value) \
  { id, #id, OAK_DATUM, type, from, pref, value, false, 0.0 }
#define L(id, type, value) \
  { id, #id, OAK_LIST, type, ODF_VALUE, 0, value, false, 0.0 }
#define K(id, value) \
  { id, #id, OAK_KEYS, DT_GENKEY, ODF_VALUE, 0, value, false, 0.0 }
// The two numbers have different roles: value goes into the list's default element, key into a
// real key at frame 0. OBJ_SOFT_DWEI, for instance, has 0.0 as its default element but starts with
// a key of 60.0.
#define KI(id, value, key) \
  { id, #id, OAK_KEYS, DT_GENKEY, ODF_VALUE, 0, value, true, key }
#define N(id) \
  { id, #id, OAK_NODE, DT_NOD, ODF_VALUE, 0, 0.0, false, 0.0 }
// These entries describe id and type for lookups. Writable rejects their kind, so the 0.0 here is
// not written to a row.
#define G(id, type) \
  { id, #id, OAK_GEOH, type, ODF_VALUE, 0, 0.0, false, 0.0 }

// Preference fallbacks are the factory values.
const ObjAttrInfo kAttrs[] = {
    DP(OBJ_NAME, DT_STR, ODF_NAME, 0, 0.0),
    DP(OBJ_PARENT, DT_INT, ODF_ACTIVE_ROOT, 0, 0.0),
    DP(OBJ_SHOT, DT_INT, ODF_ACTIVE_SHOT, 0, 0.0),
    D(OBJ_SHOW, DT_INT, 1),
    DP(OBJ_COLOR, DT_INT, ODF_PREF_COLOR, PREFCOLOR_OBJECT_MESH, 0.0),
    DP(OBJ_WLDSZ, DT_DBL, ODF_PREV_WLDSZ, PREF_worldSize, kDefWorldSize),
    L(OBJ_PATHHIST, DT_HEXKEY, 0.0),
    L(OBJ_PATHSEED, DT_HEXKEY, 0.0),
    L(OBJ_TRACKERS, DT_INT, -1),
    L(OBJ_FOVHIST, DT_FOVKEY, 0.0),
    L(OBJ_FOVSEED, DT_FOVKEY, 0.0),
    D(OBJ_LENSMODE, DT_INT, 1),
    D(OBJ_DISTORT, DT_DBL, 0.0),
    D(OBJ_CALCLD, DT_INT, 0),
    L(OBJ_CKLINE, DT_POINT, 0.5),
    D(OBJ_SOLVEMD, DT_INT, 0),
    D(OBJ_EFFORT, DT_INT, 0),
    D(OBJ_TRANSIT, DT_INT, 3),
    D(OBJ_SCNERR, DT_DBL, 0.0),
    D(OBJ_AUTOMD, DT_INT, 0),
    D(OBJ_AUTOBEG, DT_INT, 1),
    D(OBJ_AUTOEND, DT_INT, 1),
    D(OBJ_STARTF, DT_INT, 0),
    D(OBJ_ENDF, DT_INT, 30),
    D(OBJ_FILTER, DT_INT, 0),
    N(OBJ_LINKPAR),
    L(OBJ_MOTEST, DT_COARSE, 0.0),
    {OBJ_RANSAC, "OBJ_RANSAC", OAK_EXTERNAL, DT_NUL, ODF_VALUE, 0, 0.0, false, 0.0},
    D(OBJ_ALFVAL, DT_DBL, 0.0),
    D(OBJ_TKFLT, DT_INT, 7),
    D(OBJ_TKGAP, DT_INT, 4),
    D(OBJ_TKWIN, DT_INT, 4),
    D(OBJ_TKSTR, DT_DBL, 1.0),
    DP(OBJ_COCO, DT_INT, ODF_CONFIG, 0, 0.0),
    D(OBJ_WEIGHT, DT_DBL, 1.0),
    D(OBJ_CKLFRM, DT_INT, -1),
    L(OBJ_CKLTYPE, DT_INT, 0),
    D(OBJ_CKLLENGTH, DT_DBL, 10.0),
    L(OBJ_AXIS_LOCK, DT_INT, 0),
    KI(OBJ_SOFT_XWEI, 0.0, 0.0),
    KI(OBJ_SOFT_YWEI, 0.0, 0.0),
    KI(OBJ_SOFT_ZWEI, 0.0, 0.0),
    KI(OBJ_SOFT_TWEI, 0.0, 0.0),
    KI(OBJ_SOFT_PWEI, 0.0, 0.0),
    KI(OBJ_SOFT_RWEI, 0.0, 0.0),
    KI(OBJ_SOFT_FWEI, 0.0, 0.0),
    DP(OBJ_NO_FAR_CONVERT, DT_INT, ODF_PREF, PREF_noFarConvert, 0),
    D(OBJ_IDENTIWEI, DT_DBL, 0.0),
    D(OBJ_OTHER, DT_INT, -1),
    KI(OBJ_SOFT_DWEI, 0.0, 60.0),
    KI(OBJ_DISTCNS, 20.0, 20.0),
    D(OBJ_FILTCTL, DT_INT, 0),
    KI(OBJ_FILTFRQ, 0.0, 5.0),
    KI(OBJ_FILTSTR, 0.0, 1.0),
    N(OBJ_UATTR),
    DP(OBJ_RUID, DT_LONGID, ODF_NEW_RUID, 0, 0.0),
    DP(OBJ_PSCNMODE, DT_INT, ODF_PREF, PREF_psmode, 1),
    DP(OBJ_PSCNHGRID, DT_INT, ODF_PREF, PREF_pshgrid, 32),
    DP(OBJ_PSCNVGRID, DT_INT, ODF_PREF, PREF_psvgrid, 24),
    DP(OBJ_PSCNDIST, DT_DBL, ODF_PREF_NEG, PREF_pssdist, 2.0),
    D(OBJ_PSCNTARGET, DT_LONGID, 0),
    G(OBJ_GEOHLOCK, DT_INT),
    G(OBJ_PARENTRUID, DT_LONGID),
    G(OBJ_GEOHENA, DT_LIS),
    G(OBJ_PIVOT, DT_XFORM),
    G(OBJ_GEOHMESH, DT_NUL),
    G(OBJ_GEOHKEYS, DT_NUL),
    G(OBJ_MESHES, DT_LIS),
    G(OBJ_CHILDREN, DT_LIS),
    D(OBJ_EXPORTABLE, DT_INT, 1),
    D(OBJ_INDEPENDENT, DT_INT, 0),
    D(OBJ_CUBIC, DT_DBL, 0.0),
    D(OBJ_QUARTIC, DT_DBL, 0.0),
    D(OBJ_LENSCENTER, DT_POINT, 0.0),
    D(OBJ_ECCENTRIC, DT_DBL, 1.0),
    D(OBJ_SQUASHFOV, DT_DBL, kPi / 3.0),
    D(OBJ_SQUASHSLOPE, DT_DBL, 1.0),
    D(OBJ_ROLLSHUTTER, DT_DBL, 0.0),
    D(OBJ_LENSAUX, DT_INT, 0),
    DP(OBJ_STARTNORMAL, DT_DBL, ODF_PREF, PREF_startingNormalThres, 0.02),
    DP(OBJ_STARTTRIPOD, DT_DBL, ODF_PREF, PREF_startingTripodThres, 0.0005),
    DP(OBJ_START360VR, DT_DBL, ODF_PREF, PREF_starting360VRThres, 0.06),
    DP(OBJ_MAXIPNT, DT_INT, ODF_PREF, PREF_maxipnt, 0),
    DP(OBJ_MAXIFRM, DT_INT, ODF_PREF, PREF_maxifrm, 200),
    DP(OBJ_PNTJIGGLE, DT_DBL, ODF_PREF, PREF_pntJiggle, 0.0),
    DP(OBJ_FPATHJIGGLE, DT_DBL, ODF_PREF, PREF_fpathJiggle, 0.01),
    DP(OBJ_RPATHJIGGLE, DT_DBL, ODF_PREF, PREF_rpathJiggle, 0.0),
    DP(OBJ_PNTPATHJIGGLE, DT_DBL, ODF_PREF, PREF_pntpathJiggle, 0.0),
    DP(OBJ_REFINEJIGGLE, DT_DBL, ODF_PREF, PREF_refineJiggle, 0.0),
    DP(OBJ_GLITCHMODE, DT_INT, ODF_PREF, PREF_glitchMode, 1),
    DP(OBJ_TRIPODJIGGLE, DT_DBL, ODF_PREF, PREF_tripodJiggle, 0.005),
    D(OBJ_ADVLENSTYPE, DT_INT, 1),
    L(OBJ_ADVPARMMODE, DT_CHAR, 0),
    {OBJ_ADVPARM0, "OBJ_ADVPARM0", OAK_LENSPARM, DT_GENKEY, ODF_VALUE, 0, 0.0, false, 0.0},
    K(OBJ_ANADIST, 0.0),
    D(OBJ_ANADISTMODE, DT_INT, 0),
    K(OBJ_FOCUS, 0.0),
};

#undef D
#undef DP
#undef L
#undef K
#undef KI
#undef N
#undef G

constexpr int32_t kAttrCount = static_cast<int32_t>(sizeof(kAttrs) / sizeof(kAttrs[0]));

// Index of every id in kAttrs, -1 for the unused ones; advanced lens slots map to
// the OBJ_ADVPARM0 entry.
const int16_t* IndexById() {
  // Built once, on the first call, and constant afterwards. Each id in kAttrs must be below
  // OBJ_ATTR_COUNT, as must the last lens slot, because the loops store into the array without a
  // range check.
  static const auto table = [] {
    struct T {
      int16_t at[OBJ_ATTR_COUNT];
    } t;
    for (int32_t i = 0; i < OBJ_ATTR_COUNT; ++i) t.at[i] = -1;
    for (int32_t i = 0; i < kAttrCount; ++i) t.at[kAttrs[i].id] = static_cast<int16_t>(i);
    // Must come after the loop above, which sets the slot of OBJ_ADVPARM0 that is copied here.
    // Slot 0 is already right, so the copy starts at 1.
    for (int32_t i = 1; i < OBJ_ADVPARM_MAX; ++i) t.at[OBJ_ADVPARM0 + i] = t.at[OBJ_ADVPARM0];
    return t;
  }();
  return table.at;
}

ObjHooks gHeadlessHooks;
// Starts at the headless instance so that CurrentObjHooks can dereference it before anything has
// been installed.
ObjHooks* gHooks = &gHeadlessHooks;

// ---- context defaults ----

const NodeTab* ObjectTable(const SceneDb& db) {
  // Checks presence, length and type before the cast, so a document without an object table gives
  // null instead of a bad cast.
  const NodeTab* root = db.Root();
  if (!root || root->Count() <= A_OBJECT) return nullptr;
  const NodeHdr* t = root->Get(A_OBJECT);
  return t && t->Type() == DT_NOD ? static_cast<const NodeTab*>(t) : nullptr;
}

const NodeTab* ObjRow(const SceneDb& db, int32_t o) {
  const NodeTab* t = ObjectTable(db);
  if (!t || o < 0 || o >= t->Count()) return nullptr;
  const NodeHdr* r = t->Get(o);
  return r && r->Type() == DT_NOD ? static_cast<const NodeTab*>(r) : nullptr;
}

// Counts slots, including those that hold no row, so a loop up to this count still has to test
// what ObjRow returns.
int32_t ObjCount(const SceneDb& db) {
  const NodeTab* t = ObjectTable(db);
  return t ? t->Count() : 0;
}

// Both the type and the element length must match before a slot is accepted, since the caller
// reads the bytes as that type. A null result makes the attribute readers fall back to their
// default.
const Datum* RowDatum(const NodeTab* row, int32_t attr, int32_t type, int32_t len) {
  if (!row || attr < 0 || attr >= row->Count()) return nullptr;
  const NodeHdr* n = row->Get(attr);
  if (!n || n->Type() != type) return nullptr;
  const Datum* d = static_cast<const Datum*>(n);
  return d->Elem_Len() == len ? d : nullptr;
}

// The active object as the scene records it (SCENE_ACTOBJ), -1 when none is valid.
int32_t ActiveObject(const SceneDb& db) {
  const NodeTab* root = db.Root();
  if (!root || root->Count() <= A_SCENE) return -1;
  const NodeHdr* s = root->Get(A_SCENE);
  if (!s || s->Type() != DT_NOD) return -1;
  const int32_t a = DatumValueOr(RowDatum(static_cast<const NodeTab*>(s), SCENE_ACTOBJ, DT_INT, 4), DT_INT, -1);
  // The recorded index may point outside the table or at an empty slot, so it is accepted only
  // when a row is really there.
  return ObjRow(db, a) ? a : -1;
}

// Path calls by the table's attribute: the table is the one list of every
// slot's type and default, which a writer per slot would restate.
void WriteDefault(SceneDoc& doc, int32_t o, const ObjAttrInfo& a) {
  SceneDb& db = doc;
  switch (a.kind) {
    case OAK_DATUM: {
      switch (a.from) {
        case ODF_NAME: {
          char name[64];
          // The name search covers row o too. If that row is already called Object01, it gets a
          // different name.
          FirstFreeObjName(db, "Object%02d", name);
          db.SetString(name, A_OBJECT, o, a.id);  // Raw: table default
          return;
        }
        case ODF_ACTIVE_ROOT: {
          const int32_t act = ActiveObject(db);
          // The parent is the root, not the active object itself: with object 3 active and its
          // parent 1 a camera, new row 5 gets parent 1. With no other active object the row
          // becomes its own parent, which IsCamera reads as a camera. The act != o test avoids
          // following a parent slot of the row being written.
          db.SetInt(act >= 0 && act != o ? GetObjRoot(db, act) : o, A_OBJECT, o, a.id);  // Raw: table default
          return;
        }
        case ODF_ACTIVE_SHOT: {
          const int32_t act = ActiveObject(db);
          db.SetInt(act >= 0 ? ObjAttrInt(db, act, OBJ_SHOT, 0) : 0, A_OBJECT, o, a.id);  // Raw: table default
          return;
        }
        case ODF_PREF_COLOR:
          db.SetInt(PrefColor(a.pref, 0), A_OBJECT, o, a.id);  // Raw: table default
          return;
        case ODF_PREV_WLDSZ: {
          // Row 0 has no predecessor and uses the preference. Later rows copy the row before them,
          // so a size set on row 0 carries on when rows are given defaults in ascending order. The
          // preference also serves when the previous row lacks the attribute.
          const double w = o >= 1 ? ObjAttrDouble(db, o - 1, OBJ_WLDSZ, PrefDouble(a.pref, a.value))
                                  : PrefDouble(a.pref, a.value);
          db.SetDouble(w, A_OBJECT, o, a.id);  // Raw: table default
          return;
        }
        case ODF_NEW_RUID:
          db.SetLongId(NewRuid(), A_OBJECT, o, a.id);  // Raw: table default
          return;
        case ODF_CONFIG:
          // Raw: table default
          db.SetInt(ConfigGetInt(AppConfig, ConfigTag("glob"), ConfigTag("dcor")), A_OBJECT, o, a.id);
          return;
        default:
          break;
      }
      const bool pref = a.from == ODF_PREF || a.from == ODF_PREF_NEG;
      // The sign takes effect in the DT_DBL case alone. For OBJ_PSCNDIST the fallback 2.0 is
      // stored as -2.0; an integer entry using ODF_PREF_NEG would keep its sign.
      const double sign = a.from == ODF_PREF_NEG ? -1.0 : 1.0;
      switch (a.type) {
        case DT_INT:
          // Raw: table default
          db.SetInt(pref ? PrefInt(a.pref, static_cast<int32_t>(a.value)) : static_cast<int32_t>(a.value),
                    A_OBJECT, o, a.id);
          return;
        case DT_DBL:
          db.SetDouble(sign * (pref ? PrefDouble(a.pref, a.value) : a.value), A_OBJECT, o, a.id);  // Raw: table default
          return;
        case DT_LONGID:
          db.SetLongId(static_cast<int64_t>(a.value), A_OBJECT, o, a.id);  // Raw: table default
          return;
        case DT_POINT: {
          const Point p(a.value, a.value);
          db.SetValue(DT_POINT, &p, sizeof p, A_OBJECT, o, a.id);  // Raw: table default
          return;
        }
        default:
          ZV_ASSERT_TEXT(false, "unknown object attribute type");
          return;
      }
    }
    case OAK_LIST: {
      switch (a.type) {
        case DT_HEXKEY: {
          HexKey k;
          // The default element carries the default key types as well, so they have to be set
          // before the list is made from it.
          k.keytypes = DefaultPathKeyTypes();
          db.MakeList(DT_HEXKEY, &k, sizeof k, A_OBJECT, o, a.id);  // Raw: table default
          return;
        }
        case DT_FOVKEY: {
          // Marked invalid so that the 0.0 does not count as a real field of view.
          // ResetObjFovKeyTypes is documented to rebuild these lists with the same default
          // element, so the two have to stay in step.
          const FOVKey k{a.value, SAMPLE_INVALID, kBreakKey};
          db.MakeList(DT_FOVKEY, &k, sizeof k, A_OBJECT, o, a.id);  // Raw: table default
          return;
        }
        case DT_INT: {
          const int32_t v = static_cast<int32_t>(a.value);
          db.MakeList(DT_INT, &v, 4, A_OBJECT, o, a.id);  // Raw: table default
          return;
        }
        case DT_CHAR: {
          const char v = static_cast<char>(a.value);
          db.MakeList(DT_CHAR, &v, 1, A_OBJECT, o, a.id);  // Raw: table default
          return;
        }
        case DT_POINT: {
          const Point p(a.value, a.value);
          db.MakeList(DT_POINT, &p, sizeof p, A_OBJECT, o, a.id);  // Raw: table default
          return;
        }
        case DT_COARSE:
          // Passes no default element, unlike the other lists, so the entry's value is not used.
          db.MakeList(DT_COARSE, nullptr, 168, A_OBJECT, o, a.id);  // Raw: table default
          return;
        default:
          ZV_ASSERT_TEXT(false, "unknown object list type");
          return;
      }
    }
    case OAK_KEYS: {
      // The default element has frame -1, which keeps it apart from a key at a real frame.
      GenKey k{{a.value, 0.0, 0.0}, -1, kBreakKey};
      db.MakeList(DT_GENKEY, &k, sizeof k, A_OBJECT, o, a.id);  // Raw: table default
      // The list must exist before element 0 can be set. For OBJ_FILTFRQ the default element stays
      // 0.0 at frame -1, while element 0 becomes 5.0 at frame 0. Entries made with K skip this and
      // start empty.
      if (a.initKey) {
        k.val[0] = a.keyValue;
        k.frame = 0;
        db.SetValue(DT_GENKEY, &k, sizeof k, A_OBJECT, o, a.id, 0);  // Raw: table default
      }
      return;
    }
    case OAK_NODE:
      db.MakeNode(A_OBJECT, o, a.id);  // Raw: table default
      // Its slots are filled after MakeNode because they live inside the new sub-table. Any other
      // node entry, such as OBJ_UATTR, is left empty.
      if (a.id == OBJ_LINKPAR) {
        db.SetInt(12, A_OBJECT, o, a.id, OBJ_LINKPAR_MINTRKLEN);  // Raw: table default
        db.SetInt(120, A_OBJECT, o, a.id, OBJ_LINKPAR_MAXTRKCNT);  // Raw: table default
        db.SetInt(12, A_OBJECT, o, a.id, OBJ_LINKPAR_MINTRKPERFRM);  // Raw: table default
      }
      return;
    default:
      ZV_ASSERT_TEXT(false, "attribute not made by the object table");
      return;
  }
}

// Must list exactly the kinds that WriteDefault has a case for; a kind added to one of them has to
// be added to the other.
bool Writable(const ObjAttrInfo& a) {
  return a.kind == OAK_DATUM || a.kind == OAK_LIST || a.kind == OAK_KEYS || a.kind == OAK_NODE;
}

}  // namespace

// ---------------------------------------------------------------- table

const ObjAttrInfo* ObjAttrTable(int32_t* count) {
  if (count) *count = kAttrCount;
  return kAttrs;
}

const ObjAttrInfo* FindObjAttrInfo(int32_t id) {
  // The range test has to precede the lookup, which indexes the array directly. For a lens slot
  // the entry returned has the id OBJ_ADVPARM0 rather than the id asked for, so a caller that
  // needs an exact match must compare ids.
  if (id < 0 || id >= OBJ_ATTR_COUNT) return nullptr;
  const int16_t i = IndexById()[id];
  return i < 0 ? nullptr : &kAttrs[i];
}

// ---------------------------------------------------------------- rows

bool IsCamera(const SceneDb& db, int32_t o) { return ObjAttrInt(db, o, OBJ_PARENT, -1) == o; }

int32_t GetObjRoot(const SceneDb& db, int32_t o) {
  const int32_t n = ObjCount(db);
  int32_t cur = o;
  // An intact chain visits each row at most once, so this bound does not cut it short; it exists
  // to end a cycle. With 4 rows and rows 2 and 3 naming each other, a walk from 2 makes five moves
  // and answers 3. A missing parent reads as the row itself and ends the walk there.
  for (int32_t steps = 0; steps <= n; ++steps) {
    const int32_t p = ObjAttrInt(db, cur, OBJ_PARENT, cur);
    if (p == cur || p < 0 || p >= n) return cur;
    cur = p;
  }
  return cur;  // a cycle: stop where the walk ended
}

bool ObjNameInUse(const SceneDb& db, const char* text) {
  const int32_t n = ObjCount(db);
  const size_t len = std::strlen(text);
  for (int32_t i = 0; i < n; ++i) {
    const NodeTab* row = ObjRow(db, i);
    if (!row || row->Count() <= OBJ_NAME) continue;
    const NodeHdr* nd = row->Get(OBJ_NAME);
    if (!nd || nd->Type() != DT_STR) continue;
    const Datum* d = static_cast<const Datum*>(nd);
    const char* s = static_cast<const char*>(d->Bytes());
    // strnlen limits the scan to the stored length, since the bytes need not end in a zero within
    // it. The lengths are compared before memcmp, so a name that is merely a prefix of the text
    // does not match. The comparison is case-sensitive.
    const size_t sl = d->Elem_Len() > 0 ? strnlen(s, static_cast<size_t>(d->Elem_Len())) : 0;
    if (sl == len && std::memcmp(s, text, len) == 0) return true;
  }
  return false;
}

void FirstFreeObjName(const SceneDb& db, const char* pattern, char* out) {
  // Gaps are reused: with Object01 and Object03 taken, the answer is Object02. The number must
  // land within the first 63 characters of the result, because a text that stays the same on each
  // turn would keep the loop going once it is in use.
  for (int32_t k = 1;; ++k) {
    std::snprintf(out, 64, pattern, k);
    if (!ObjNameInUse(db, out)) return;
  }
}

// Writes without looking at what the slots hold, unlike FillMissingObjAttrs. Lens parameters and
// the solver's OBJ_RANSAC are left out because Writable rejects their kinds.
void WriteObjDefaults(SceneDoc& doc, int32_t o) {
  for (int32_t i = 0; i < kAttrCount; ++i)
    if (Writable(kAttrs[i])) WriteDefault(doc, o, kAttrs[i]);
  InitObjGeoHAttrs(doc, o, GEOH_GROUP_ALL);
}

void WriteObjAttrDefault(SceneDoc& doc, int32_t o, int32_t id) {
  const ObjAttrInfo* a = FindObjAttrInfo(id);
  ZV_ASSERT(a && a->id == id && Writable(*a));
  // Repeats the asserted condition so that an unsuitable id writes nothing even if execution
  // continues past the assertion.
  if (a && a->id == id && Writable(*a)) WriteDefault(doc, o, *a);
}

int32_t FillMissingObjAttrs(SceneDoc& doc, int32_t o) {
  const SceneDb& db = doc;
  ZV_ASSERT(ObjRow(db, o));
  if (!ObjRow(db, o)) return 0;
  int32_t made = 0;
  for (int32_t i = 0; i < kAttrCount; ++i) {
    const ObjAttrInfo& a = kAttrs[i];
    // Tests presence alone: a slot holding a node of an unexpected type is kept as it is. Context
    // defaults come from the document as it stands now, so a missing parent becomes the root of
    // the currently active object.
    if (!Writable(a) || ObjAttrNode(db, o, a.id)) continue;
    WriteDefault(doc, o, a);
    ++made;
  }
  // The hierarchy group is made as a whole, only when the row has none of it.
  bool anyGeoH = ObjAttrNode(db, o, OBJ_GEOH_EXTRA) != nullptr;
  // Finding one hierarchy attribute ends the search and leaves the group alone, because
  // initialising it as a whole could replace the stored data.
  for (int32_t id = OBJ_GEOH_FIRST; id <= OBJ_GEOH_LAST && !anyGeoH; ++id) anyGeoH = ObjAttrNode(db, o, id);
  if (!anyGeoH) {
    InitObjGeoHAttrs(doc, o, GEOH_GROUP_ALL);
    // The whole group adds one to the count, however many attributes it holds.
    ++made;
  }
  return made;
}

// ---------------------------------------------------------------- safe reads

const NodeHdr* ObjAttrNode(const SceneDb& db, int32_t o, int32_t attr) {
  const NodeTab* row = ObjRow(db, o);
  ZV_ASSERT_TEXT(row, "object row in range");
  // Older rows may be shorter than the current attribute range, so an index past the end means
  // absent and raises no assertion.
  if (!row || attr < 0 || attr >= row->Count()) return nullptr;
  return row->Get(attr);
}

int32_t ObjAttrInt(const SceneDb& db, int32_t o, int32_t attr, int32_t dflt) {
  // A missing row, a short row or a slot of another type all give dflt, without an assertion.
  // Nothing is converted: a value stored as a double is not read as an integer here.
  return DatumValueOr(RowDatum(ObjRow(db, o), attr, DT_INT, 4), DT_INT, dflt);
}

double ObjAttrDouble(const SceneDb& db, int32_t o, int32_t attr, double dflt) {
  return DatumValueOr(RowDatum(ObjRow(db, o), attr, DT_DBL, 8), DT_DBL, dflt);
}

const NodeHdr* SafeNodeAt(const SceneDb& db, int32_t a0, int32_t a1, int32_t a2, int32_t a3) {
  const int32_t path[4] = {a0, a1, a2, a3};
  const NodeHdr* n = db.Root();
  // The first negative index ends the path, so SafeNodeAt(db, A_SHOT, 2) returns the shot row
  // itself. The node type is tested before each step down, not after the last one, so the result
  // may be of any type or null and the caller must check it.
  for (int32_t i = 0; i < 4 && path[i] >= 0; ++i) {
    if (!n || n->Type() != DT_NOD) return nullptr;
    const NodeTab* t = static_cast<const NodeTab*>(n);
    if (path[i] >= t->Count()) return nullptr;
    n = t->Get(path[i]);
  }
  return n;
}

namespace {
const NodeTab* ShotRowOf(const SceneDb& db, int32_t o) {
  // An object without a readable OBJ_SHOT gets -1 and so no shot row, which makes ObjShotInt and
  // ObjShotDouble answer their dflt rather than read shot 0.
  const int32_t s = ObjAttrInt(db, o, OBJ_SHOT, -1);
  const NodeTab* root = db.Root();
  if (s < 0 || !root || root->Count() <= A_SHOT) return nullptr;
  const NodeHdr* t = root->Get(A_SHOT);
  if (!t || t->Type() != DT_NOD) return nullptr;
  const NodeTab* tab = static_cast<const NodeTab*>(t);
  if (s >= tab->Count()) return nullptr;
  const NodeHdr* r = tab->Get(s);
  return r && r->Type() == DT_NOD ? static_cast<const NodeTab*>(r) : nullptr;
}
}  // namespace

int32_t ObjShotInt(const SceneDb& db, int32_t o, int32_t shotAttr, int32_t dflt) {
  return DatumValueOr(RowDatum(ShotRowOf(db, o), shotAttr, DT_INT, 4), DT_INT, dflt);
}

double ObjShotDouble(const SceneDb& db, int32_t o, int32_t shotAttr, double dflt) {
  return DatumValueOr(RowDatum(ShotRowOf(db, o), shotAttr, DT_DBL, 8), DT_DBL, dflt);
}

// ---------------------------------------------------------------- hooks

bool ObjHooks::ShowsSeedPath(const SceneDoc& doc) {
  (void)doc;
  return false;
}

void ObjHooks::UpdateObjZWTs(SceneDoc& doc, int32_t o) {
  (void)doc;
  (void)o;
}

double ObjHooks::ShotPaddedPlateWidth(const SceneDoc& doc, int32_t shot) {
  if (shot < 0) return 0.0;
  auto value = [&](int32_t attr, double dflt) {
    return DatumValueOr(SafeNodeAt(doc, A_SHOT, shot, attr), DT_DBL, dflt);
  };
  // The pads are fractions of the plate width: pads of 0.1 on both sides, a width of 20 and a
  // squeeze of 2 give 1.2 * 20 * 2 = 48. A missing squeeze counts as 1 so that it leaves the
  // product unchanged, while a missing width makes the result 0.
  return (1.0 + value(SHOT_PREPADL, 0.0) + value(SHOT_PREPADR, 0.0)) * value(SHOT_PLATEW, 0.0) *
         value(SHOT_SQEZ, 1.0);
}

bool ObjHooks::TrkSolvedWorld(const SceneDoc& doc, int32_t tracker, int32_t frame, Vector& out) {
  (void)doc;
  (void)tracker;
  (void)frame;
  // Assigned even though the answer is false, so the caller's previous value does not linger in
  // out.
  out = Vector();
  return false;
}

bool ObjHooks::MeshWorldTransform(const SceneDoc& doc, int32_t mesh, int32_t frame, Transform& out) {
  (void)doc;
  (void)mesh;
  (void)frame;
  // No mesh is looked up, so the index is not checked, and mesh coordinates stand as world
  // coordinates.
  out.SetIdentity();
  return true;
}

ObjHooks* SetObjHooks(ObjHooks* hooks) {
  // The pointer is kept as it is and nothing here deletes it, so the caller must keep the hook
  // object alive until another is installed. The returned pointer lets a caller put the earlier
  // hooks back.
  return SwapHooks(gHooks, &gHeadlessHooks, hooks);
}

ObjHooks& CurrentObjHooks() { return *gHooks; }
