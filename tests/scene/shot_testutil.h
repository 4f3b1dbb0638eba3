// Fixtures for shot and camera tests: a document laid out as a new scene
// (sixteen empty tables) and helpers to read key lists.
#pragma once

#include <cstdint>

#include "scene/doc.h"
#include "scene/genkey.h"
#include "scene/newshot.h"
#include "scene/scene_testutil.h"
#include "scene/schema.h"

namespace shottest {

inline void MakeSceneTables(SceneDb& db) {
  Unrecorded(db, [&] {
    for (int32_t t = 0; t < A_NUM_TABLES; ++t) db.MakeNode(t);
  });
}

// A new shot made without recording undo; answers its row.
inline int32_t MakeShot(SceneDoc& doc) {
  int32_t s = -1;
  Unrecorded(doc, [&] { NewShot(doc, &s); });
  return s;
}

inline int32_t KeyCount(const SceneDb& db, int32_t tab, int32_t row, int32_t attr) {
  return db.GetCount(tab, row, attr);
}

inline GenKey KeyAt(const SceneDb& db, int32_t tab, int32_t row, int32_t attr, int32_t e) {
  GenKey k;
  db.GetValue(DT_GENKEY, &k, 32, tab, row, attr, e);
  return k;
}

inline GenKey KeyDefaultOf(const SceneDb& db, int32_t tab, int32_t row, int32_t attr) {
  GenKey k;
  db.GetListDefault(DT_GENKEY, &k, 32, tab, row, attr);
  return k;
}

}  // namespace shottest
