// Checked reads of the scene rows the item handles use: a missing row,
// attribute or value of another type reads as the given default.
#pragma once

#include <cstdint>

#include "foundation/str.h"
#include "numeric/xform.h"
#include "scene/doc.h"
#include "scenedb/node.h"
#include "scenedb/schema.h"

namespace thingrows {

inline int32_t Rows(const SceneDoc& doc, int32_t table) {
  return doc.GetSafeType(table) == DT_NOD ? doc.GetCount(table) : 0;
}
inline bool RowExists(const SceneDoc& doc, int32_t table, int32_t row) {
  return row >= 0 && row < Rows(doc, table) && doc.GetSafeType(table, row) == DT_NOD;
}
inline int32_t Int(const SceneDoc& doc, int32_t table, int32_t row, int32_t attr, int32_t dflt) {
  return doc.GetSafeType(table, row, attr) == DT_INT ? doc.GetInt(table, row, attr) : dflt;
}
inline int32_t SceneInt(const SceneDoc& doc, int32_t attr, int32_t dflt) {
  return doc.GetSafeType(A_SCENE, attr) == DT_INT ? doc.GetInt(A_SCENE, attr) : dflt;
}
inline Vector Vec(const SceneDoc& doc, int32_t table, int32_t row, int32_t attr) {
  Vector v;
  if (doc.GetSafeType(table, row, attr) == DT_VEC) doc.GetValue(DT_VEC, &v, sizeof v, table, row, attr);
  return v;
}
inline void Text(const SceneDoc& doc, int32_t table, int32_t row, int32_t attr, Str& out) {
  if (doc.GetSafeType(table, row, attr) == DT_STR)
    doc.GetString(out, table, row, attr);
  else
    out.Clear();
}
// A list's element count; 0 when the attribute is no list.
inline int32_t ListCount(const SceneDoc& doc, int32_t table, int32_t row, int32_t attr) {
  return doc.GetSafeType(table, row, attr) == DT_LIS ? doc.GetCount(table, row, attr) : 0;
}
inline int32_t ListInt(const SceneDoc& doc, int32_t table, int32_t row, int32_t attr, int32_t i, int32_t dflt) {
  if (i < 0 || i >= ListCount(doc, table, row, attr)) return dflt;
  return doc.GetSafeType(table, row, attr, i) == DT_INT ? doc.GetInt(table, row, attr, i) : dflt;
}
inline Transform Translation(const Vector& p) {
  Transform t;
  t.SetRow(3, p);
  return t;
}

}  // namespace thingrows
