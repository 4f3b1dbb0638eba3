// Reads of scene rows that accept missing or older rows: the defaults stand
// in for what a row lacks.
#pragma once

#include <cstdint>

#include "scene/doc.h"
#include "scenedb/node.h"

namespace geoh {

inline bool IsRow(const SceneDoc& doc, int32_t t, int32_t r) {
  return r >= 0 && r < doc.GetSafeCount(t) && doc.GetSafeType(t, r) == DT_NOD;
}
inline int32_t ListLen(const SceneDoc& doc, int32_t t, int32_t r, int32_t a) {
  return doc.GetSafeType(t, r, a) == DT_LIS ? doc.GetCount(t, r, a) : 0;
}
inline int32_t IntOr(const SceneDoc& doc, int32_t t, int32_t r, int32_t a, int32_t dflt) {
  return doc.GetSafeType(t, r, a) == DT_INT ? doc.GetInt(t, r, a) : dflt;
}
inline double DoubleOr(const SceneDoc& doc, int32_t t, int32_t r, int32_t a, double dflt) {
  return doc.GetSafeType(t, r, a) == DT_DBL ? doc.GetDouble(t, r, a) : dflt;
}

}  // namespace geoh
