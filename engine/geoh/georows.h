// The row check of reads that accept missing or older rows (the values are
// read through scenedb/typedrows.h, whose defaults stand in for what a row
// lacks).
#pragma once

#include <cstdint>

#include "scene/doc.h"
#include "scenedb/node.h"

namespace geoh {

inline bool IsRow(const SceneDoc& doc, int32_t t, int32_t r) {
  return r >= 0 && r < doc.GetSafeCount(t) && doc.GetSafeType(t, r) == DT_NOD;
}

}  // namespace geoh
