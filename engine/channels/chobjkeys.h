// Key-list helpers shared by the object channel nodes.
#pragma once

#include <cstdint>
#include <memory>

#include "scene/doc.h"
#include "scenedb/genkey.h"
#include "scenedb/schema.h"

namespace zv {
namespace objkeys {

// Index of the key whose frame is exactly frame in a key list, -1 when none.
inline int32_t KeyIndexAt(SceneDb& db, int32_t o, int32_t attr, int32_t frame) {
  if (db.GetSafeType(A_OBJECT, o, attr) != DT_LIS) return -1;
  const int32_t n = db.GetCount(A_OBJECT, o, attr);
  if (n <= 0) return -1;
  const GenKey* keys = static_cast<const GenKey*>(db.GetElemAddr(DT_GENKEY, sizeof(GenKey), A_OBJECT, o, attr, 0));
  if (!keys) return -1;
  int32_t lo = 0, hi = n - 1;
  while (lo <= hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    if (keys[mid].frame == frame) return mid;
    if (keys[mid].frame < frame)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return -1;
}

inline int32_t KeyTypeAt(SceneDb& db, int32_t o, int32_t attr, int32_t frame) {
  const int32_t i = KeyIndexAt(db, o, attr, frame);
  if (i < 0) return -1;
  GenKey k;
  db.GetValue(DT_GENKEY, &k, sizeof k, A_OBJECT, o, attr, i);
  return k.keytype;
}

inline void RewriteKeyType(SceneDb& db, int32_t o, int32_t attr, int32_t frame, int32_t type) {
  const int32_t i = KeyIndexAt(db, o, attr, frame);
  if (i < 0) return;
  GenKey k;
  db.GetValue(DT_GENKEY, &k, sizeof k, A_OBJECT, o, attr, i);
  k.keytype = type;
  db.SetValue(DT_GENKEY, &k, sizeof k, A_OBJECT, o, attr, i);
}

// Deletes the first key, scanning from the start, at the frame; no default
// key is left behind.
inline void DeleteFirstKeyAt(SceneDb& db, int32_t o, int32_t attr, int32_t frame) {
  if (db.GetSafeType(A_OBJECT, o, attr) != DT_LIS) return;
  const int32_t n = db.GetCount(A_OBJECT, o, attr);
  for (int32_t i = 0; i < n; ++i) {
    GenKey k;
    db.GetValue(DT_GENKEY, &k, sizeof k, A_OBJECT, o, attr, i);
    if (k.frame == frame) {
      db.DeleteItems(1, A_OBJECT, o, attr, i);
      return;
    }
  }
}

// A key list read frame by frame: its value and whether a key sits on the frame.
struct KeyTrack {
  KeyTrack(SceneDoc& doc, int32_t o, int32_t attr) : present(doc.GetSafeType(A_OBJECT, o, attr) == DT_LIS) {
    if (present) curve = std::make_unique<GenKeyCurve>(&doc, 1, A_OBJECT, o, attr);
  }
  double Value(int32_t t) { return present ? curve->Eval1(t) : 0.0; }
  bool KeyAt(int32_t t) {
    if (!present) return false;
    while (i < curve->nkeys && curve->keys[i].frame < t) ++i;
    return i < curve->nkeys && curve->keys[i].frame == t;
  }
  bool present;
  std::unique_ptr<GenKeyCurve> curve;
  int32_t i = 0;
};

}  // namespace objkeys
}  // namespace zv
