/*
 * Creates mesh rows and fills their attributes from one constant table that is indexed by
 * attribute number. Each table entry names a kind, and a single switch turns that kind into a
 * stored datum, list or node. Appending a row, completing a row that lacks attributes and
 * resetting texture settings all go through this switch, so a default has to be changed in one
 * place only. Some kinds are worked out at the time of the call, from the scene, the preferences
 * or a new identity, so two calls for the same attribute can write different values.
 */
#include "scene/meshrow.h"

#include <cstring>

#include "foundation/crash.h"
#include "numeric/xform.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/objects.h"
#include "scenedb/genkey.h"
#include "scenedb/node.h"
#include "scenedb/rowattr.h"
#include "scenedb/rowread.h"
#include "scenedb/ruid.h"
#include "scenedb/schema.h"

namespace {

// Default elements for the lists in the table below, which keeps only their addresses; they
// therefore have to be objects that last as long as the table. This one also serves 16-byte
// points, which use just its first two numbers.
const double kZero3[3] = {0, 0, 0};
const double kUp[3] = {0, 0, 1};
const MeshFace kNoFace{};
const int32_t kMinus1 = -1;
const int32_t kZero = 0;
const int32_t kOpaqueBlack = static_cast<int32_t>(0xFF000000u);
const VertexTrackerLink kNoLink{};
const StrokeHeader kNoStroke{};
// Every byte is 0xFF, so a signed integer field in it reads as -1.
const TripleLink kNoTriple = [] {
  TripleLink t;
  std::memset(&t, 0xFF, sizeof t);
  return t;
}();

// These helpers fill the fields of MeshAttrDefault by position and leave those their kind does not
// use at zero or null. A change to the order of the struct's fields must be repeated in each of
// them.
constexpr MeshAttrDefault Int(int32_t a, int32_t v) { return {a, MDK_INT, v, {}, nullptr, 0, 0, nullptr}; }
constexpr MeshAttrDefault Dbl(int32_t a, double v) { return {a, MDK_DBL, 0, {v, 0, 0}, nullptr, 0, 0, nullptr}; }
constexpr MeshAttrDefault Txt(int32_t a, const char* s) { return {a, MDK_STR, 0, {}, s, 0, 0, nullptr}; }
constexpr MeshAttrDefault Vec(int32_t a, double x, double y, double z) {
  return {a, MDK_VEC, 0, {x, y, z}, nullptr, 0, 0, nullptr};
}
constexpr MeshAttrDefault Pt(int32_t a) { return {a, MDK_POINT, 0, {}, nullptr, 0, 0, nullptr}; }
constexpr MeshAttrDefault List(int32_t a, int32_t type, int32_t len, const void* def) {
  return {a, MDK_LIST, 0, {}, nullptr, type, len, def};
}
// The 1.0 matters only to MDK_KEYS, which takes it as the first value of its default key. The
// argument i is the number stored for MDK_LONGID and the preference to look up for MDK_PREFDBL.
constexpr MeshAttrDefault Kind(int32_t a, int32_t kind, int32_t i = 0, int32_t type = 0) {
  return {a, kind, i, {1.0, 0, 0}, nullptr, type, 0, nullptr};
}

// Indexed by attribute number.
const MeshAttrDefault kDefaults[MESH_ATTR_COUNT] = {
    Txt(MESH_NAME, "Unknown"),
    Int(MESH_PARENT, -1),
    Int(MESH_SHOW, 1),
    Vec(MESH_SCALE, 1, 1, 1),
    Int(MESH_BACKF, 0),
    Int(MESH_NORI, 0),
    Int(MESH_COLOR, 0x00FF00FF),
    Kind(MESH_TRANSFORM, MDK_XFORM),
    List(MESH_VTX, DT_VEC, 24, kZero3),
    List(MESH_FACE, DT_FACE, 16, &kNoFace),
    Vec(MESH_BBLO, 0, 0, 0),
    Vec(MESH_BBHI, 0, 0, 0),
    Txt(MESH_TYPE, "Custom"),
    List(MESH_NORMAL, DT_VEC, 24, kUp),
    List(MESH_TEXC, DT_POINT, 16, kZero3),
    Pt(MESH_UVLO),
    Pt(MESH_UVHI),
    List(MESH_SELVTX, DT_INT, 4, &kMinus1),
    List(MESH_VTXFLG, DT_INT, 4, &kZero),
    List(MESH_SELFACE, DT_INT, 4, &kMinus1),
    List(MESH_FACEFLG, DT_INT, 4, &kZero),
    Int(MESH_TXOBJ, -1),
    Int(MESH_TXFRM, -1),
    Int(MESH_SHADOW, 0),
    Txt(MESH_FILENAME, ""),
    Txt(MESH_FILEDATE, ""),
    Dbl(MESH_OPACITY, 1.0),
    Txt(MESH_TXTR_FNAME, ""),
    Int(MESH_TXTR_FLIP, 0),
    Int(MESH_TXTR_CREATE, 0),
    Int(MESH_TXTR_WANTALPHA, 2),
    Int(MESH_TXTR_GARMASK, 0),
    Int(MESH_TXTR_BMODE, 0),
    Int(MESH_TXTR_XRES, 1024),
    Int(MESH_TXTR_YRES, 1024),
    Kind(MESH_TXTR_ENA, MDK_ENA),
    Kind(MESH_TXTR_DATA, MDK_EMPTY, 0, DT_TEXTURE),
    Int(MESH_TXTR_FORMAT, 0),
    Txt(MESH_TXTR_CMPRS, ""),
    Int(MESH_TXTR_FILTER, 1),
    Int(MESH_TXTR_SHOT, -1),
    Kind(MESH_TXTR_BKGCOL, MDK_NONE),
    Kind(MESH_TXTR_ALTWEAK, MDK_ALTWEAK),
    Kind(MESH_TXTR_ALPHA, MDK_EMPTY, 0, DT_TEXALPHA),
    List(MESH_TRACKER_LINK, DT_VTXTRKLINK, 12, &kNoLink),
    List(MESH_STROKEHDR, DT_STROKEHDR, 64, &kNoStroke),
    List(MESH_STROKEPOS, DT_POINT, 16, kZero3),
    Dbl(MESH_TILTLIMIT, 0.1),
    Int(MESH_TYPENO, -1),
    Vec(MESH_SEGMENTS, 5, 5, 5),
    Int(MESH_ISFAR, 0),
    List(MESH_TRILINK, DT_TRIPLELINK, 32, &kNoTriple),
    Kind(MESH_UATTR, MDK_NODE),
    Kind(MESH_RUID, MDK_RUID),
    List(MESH_VTXCOLOR, DT_INT, 4, &kOpaqueBlack),
    Int(MESH_SHOWVTX, 0),
    Kind(MESH_PINSHOT, MDK_LONGID),
    Int(MESH_PINFRAME, -1),
    Int(MESH_PINFLAGS, 3),
    List(MESH_PINPOS, DT_VEC, 24, kZero3),
    List(MESH_PINUV, DT_POINT, 16, kZero3),
    Int(MESH_LOCK, 0),
    Txt(MESH_DEDUPEFILE, ""),
    Int(MESH_DEDUPESTATE, 0),
    List(MESH_ORIGVTX, DT_INT, 4, &kMinus1),
    List(MESH_ORIGNORM, DT_INT, 4, &kMinus1),
    List(MESH_ORIGTEX, DT_INT, 4, &kMinus1),
    Int(MESH_TXTR_ISLIT, 0),
    Int(MESH_ISEXPORTED, 1),
    Kind(MESH_ILLUMR, MDK_KEYS),
    Kind(MESH_ILLUMG, MDK_KEYS),
    Kind(MESH_ILLUMB, MDK_KEYS),
    Kind(MESH_ILLUMSHOT, MDK_LONGID),
    Kind(MESH_SHADOWLEVEL, MDK_PREFDBL, PREF_shadowLevel),
    Txt(MESH_VCFILE, ""),
    Int(MESH_VCAXISMODE, 1),
    Kind(MESH_TXTR_COMPACT, MDK_EMPTY, 0, DT_TEXTURE),
    Int(MESH_VCFRAMEOFFSET, 0),
};

// Raw here and in the row's defaults below: every attribute, from the table of defaults.
// Stores a datum; a slot holding a node or a datum of another size is replaced.
void PutDatum(SceneDoc& doc, int32_t m, int32_t a, int32_t type, const void* src, int32_t len) {
  // GetLen is asked only when the types agree. Text may be overwritten at any length, other types
  // only at the same one: a DT_VEC slot holding 16 bytes instead of 24 gets a new datum.
  const int32_t have = doc.GetSafeType(A_MESH, m, a);  // raw: any attribute of the table
  // raw: as stored, its length too (any attribute of the table)
  if (have == DT_NUL || (have == type && (type == DT_STR || doc.GetLen(A_MESH, m, a) == len)))
    doc.SetValue(type, src, len, A_MESH, m, a);  // raw: any attribute of the table
  else
    doc.PutNode(new Datum(type, src, len), A_MESH, m, a);  // raw: a damaged slot replaced whole
}

// A numeric preference, whether the store keeps it as an int or a double.
double PrefNumber(int32_t id) {
  // An id without a definition is read as a double, like one that is defined as such.
  const PrefDef* def = FindPrefDef(id);
  if (def && def->type == DT_INT) return PrefInt(id);
  return PrefDouble(id);
}

}  // namespace

// The place in the table decides which entry is returned; the entry's own attr field is not
// compared. A new attribute must therefore stand at its number. If the table had fewer lines than
// MESH_ATTR_COUNT, the last entries would be zero, which is MDK_NONE, and would be skipped
// silently.
const MeshAttrDefault& MeshDefault(int32_t attr) {
  ZV_ASSERT(attr >= 0 && attr < MESH_ATTR_COUNT);
  return kDefaults[attr];
}

void PutMeshDefault(SceneDoc& doc, int32_t m, int32_t attr) {
  const MeshAttrDefault& e = MeshDefault(attr);
  switch (e.kind) {
    case MDK_NONE: return;
    case MDK_INT: PutDatum(doc, m, attr, DT_INT, &e.i, 4); return;
    case MDK_DBL: PutDatum(doc, m, attr, DT_DBL, &e.d[0], 8); return;
    // The closing null is stored too: Custom takes 7 bytes.
    case MDK_STR: PutDatum(doc, m, attr, DT_STR, e.s, static_cast<int32_t>(std::strlen(e.s)) + 1); return;
    case MDK_VEC: PutDatum(doc, m, attr, DT_VEC, e.d, 24); return;
    // Uses the first two of the three numbers in d, hence 16 bytes.
    case MDK_POINT: PutDatum(doc, m, attr, DT_POINT, e.d, 16); return;
    case MDK_XFORM: {
      const Transform id;
      PutDatum(doc, m, attr, DT_XFORM, &id, sizeof id);
      return;
    }
    case MDK_LIST: doc.MakeList(e.elemType, e.def, e.elemLen, A_MESH, m, attr); return;  // raw: the table's list
    case MDK_NODE: doc.MakeNode(A_MESH, m, attr); return;  // raw: the table's subtable
    // The entry holds 32 bits but the datum takes 8 bytes, so the value is widened in a local
    // first.
    case MDK_LONGID: {
      const int64_t v = e.i;
      PutDatum(doc, m, attr, DT_LONGID, &v, 8);
      return;
    }
    // Each call draws a new identity. Using this on a row that already has one changes which row
    // it is to everything that refers to it by identity.
    case MDK_RUID: {
      const int64_t v = NewRuid();
      PutDatum(doc, m, attr, DT_LONGID, &v, 8);
      return;
    }
    // The length is 0, so a texture already stored there differs in length and is replaced by the
    // empty datum.
    case MDK_EMPTY: PutDatum(doc, m, attr, e.elemType, nullptr, 0); return;
    // The list starts without keys; k is only its default element.
    case MDK_KEYS: {
      const GenKey k{{e.d[0], 0, 0}, -1, kBreakKey};
      doc.MakeList(DT_GENKEY, &k, 32, A_MESH, m, attr);  // raw: the table's key list
      return;
    }
    // The list has to exist before its element 0 can be set.
    case MDK_ENA: {
      doc.MakeList(DT_ENAKEY, &kMinus1, 4, A_MESH, m, attr);  // raw: the table's enable keys
      const int32_t on = static_cast<int32_t>(0x80000000u);
      doc.SetValue(DT_ENAKEY, &on, 4, A_MESH, m, attr, 0);  // raw: their first key, on
      return;
    }
    // The mesh gets its own copy of the scene's value, so a later change to the scene does not
    // reach it. The 24-byte test keeps a damaged scene value from filling only part of the vector.
    case MDK_ALTWEAK: {
      Vector weak(0, 1, 1);
      if (doc.GetSafeType(A_SCENE, SCENE_TXTR_ALTWEAK) == DT_VEC && doc.GetLen(A_SCENE, SCENE_TXTR_ALTWEAK) == 24)
        doc.GetValue(DT_VEC, &weak, 24, A_SCENE, SCENE_TXTR_ALTWEAK);
      PutDatum(doc, m, attr, DT_VEC, &weak, 24);
      return;
    }
    case MDK_PREFDBL: {
      const double v = PrefNumber(e.i);
      PutDatum(doc, m, attr, DT_DBL, &v, 8);
      return;
    }
    default: ZV_ASSERT(false);
  }
}

// Both ends are included and must be valid attribute numbers. Filled slots are skipped, which also
// protects an existing identity. For 10 to 12 with only 11 present, two defaults are written and
// the answer is 2.
int32_t CompleteMeshAttrs(SceneDoc& doc, int32_t m, int32_t first, int32_t last) {
  int32_t n = 0;
  for (int32_t a = first; a <= last; ++a) {
    // Raw: every attribute of the table, by number.
    if (MeshDefault(a).kind == MDK_NONE || doc.GetSafeType(A_MESH, m, a) != DT_NUL) continue;
    PutMeshDefault(doc, m, a);
    ++n;
  }
  return n;
}

// Parts 5 resets the texture group and the compact texture but leaves the tilt limit.
// MESH_TXTR_ISLIT lies outside the group's range and keeps its value.
void ResetMeshTextureSettings(SceneDoc& doc, int32_t m, int32_t parts) {
  if (parts & 1)
    for (int32_t a = MESH_TXTR_FNAME; a <= MESH_TXTR_ALPHA; ++a) PutMeshDefault(doc, m, a);
  if (parts & 2) PutMeshDefault(doc, m, MESH_TILTLIMIT);
  if (parts & 4) PutMeshDefault(doc, m, MESH_TXTR_COMPACT);
}

// Affects the scene's value only. To bring a mesh back to it as well, call this first and
// ResetMeshTextureSettings with bit 0 afterwards, since that copies the scene's value.
void ResetSceneAlphaTweak(SceneDoc& doc) { doc.SetVector(Vector(0, 1, 1), A_SCENE, SCENE_TXTR_ALTWEAK); }

int32_t AppendMeshRow(SceneDoc& doc) {
  if (doc.GetSafeType(A_MESH) != DT_NOD) doc.MakeNode(A_MESH);  // raw: the table itself
  // The row count is also the number of the next free row.
  const int32_t m = TableRows(doc, A_MESH);
  doc.MakeNode(A_MESH, m);  // raw: the new row, then its defaults
  // In attribute order; the texture group 27-43, the tilt limit and the
  // compact texture are what ResetMeshTextureSettings (all parts) writes.
  for (int32_t a = 0; a < MESH_ATTR_COUNT; ++a) PutMeshDefault(doc, m, a);
  return m;
}
