// Typed reads of scene rows for the re-projection code: the stored value, or
// the default when the row is missing or holds another type.
#pragma once

#include <cstdint>

#include "scene/doc.h"
#include "scenedb/schema.h"

namespace vsrows {

inline int32_t IntAt(const SceneDoc& d, int32_t table, int32_t row, int32_t attr, int32_t dflt) {
  return row >= 0 && d.GetSafeType(table, row, attr) == DT_INT ? d.GetInt(table, row, attr) : dflt;
}
inline double DblAt(const SceneDoc& d, int32_t table, int32_t row, int32_t attr, double dflt) {
  return row >= 0 && d.GetSafeType(table, row, attr) == DT_DBL ? d.GetDouble(table, row, attr) : dflt;
}

}  // namespace vsrows
