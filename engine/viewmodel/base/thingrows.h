// Checked reads of the scene rows the item handles use beside the typed rows
// (scenedb/typedrows.h): a missing row, attribute or value of another type
// reads as the given default.
#pragma once

#include <cstdint>

#include "foundation/str.h"
#include "numeric/xform.h"
#include "scene/doc.h"
#include "scenedb/node.h"
#include "scenedb/schema.h"
#include "scenedb/typedrows.h"

namespace thingrows {

inline void Text(const SceneDoc& doc, int32_t table, int32_t row, int32_t attr, Str& out) {
  if (doc.GetSafeType(table, row, attr) == DT_STR)
    doc.GetString(out, table, row, attr);
  else
    out.Clear();
}
inline int32_t ListInt(const SceneDoc& doc, int32_t table, int32_t row, int32_t attr, int32_t i, int32_t dflt) {
  if (i < 0 || i >= TableRow(doc, table, row).ListCount(attr)) return dflt;
  return doc.GetSafeType(table, row, attr, i) == DT_INT ? doc.GetInt(table, row, attr, i) : dflt;
}
inline Transform Translation(const Vector& p) {
  Transform t;
  t.SetRow(3, p);
  return t;
}

}  // namespace thingrows
