// Key-list helpers shared by the channel nodes (object forms and any table).
#pragma once

#include <cstdint>
#include <memory>

#include "scene/doc.h"
#include "scenedb/genkey.h"
#include "scenedb/schema.h"

namespace zv {
namespace objkeys {

// Index of the key whose frame is exactly frame in the key list at (tab, row,
// attr), -1 when none.
inline int32_t KeyIndexIn(SceneDb& db, int32_t tab, int32_t row, int32_t attr, int32_t frame) {
  if (db.GetSafeType(tab, row, attr) != DT_LIS) return -1;
  const int32_t n = db.GetCount(tab, row, attr);
  if (n <= 0) return -1;
  const GenKey* keys = static_cast<const GenKey*>(db.GetElemAddr(DT_GENKEY, sizeof(GenKey), tab, row, attr, 0));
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

inline int32_t KeyTypeIn(SceneDb& db, int32_t tab, int32_t row, int32_t attr, int32_t frame) {
  const int32_t i = KeyIndexIn(db, tab, row, attr, frame);
  if (i < 0) return -1;
  GenKey k;
  db.GetValue(DT_GENKEY, &k, sizeof k, tab, row, attr, i);
  return k.keytype;
}

inline void RewriteKeyTypeIn(SceneDb& db, int32_t tab, int32_t row, int32_t attr, int32_t frame, int32_t type) {
  const int32_t i = KeyIndexIn(db, tab, row, attr, frame);
  if (i < 0) return;
  GenKey k;
  db.GetValue(DT_GENKEY, &k, sizeof k, tab, row, attr, i);
  k.keytype = type;
  db.SetValue(DT_GENKEY, &k, sizeof k, tab, row, attr, i);
}

// Deletes the first key, scanning from the start, at the frame; no default
// key is left behind.
inline void DeleteFirstKeyIn(SceneDb& db, int32_t tab, int32_t row, int32_t attr, int32_t frame) {
  if (db.GetSafeType(tab, row, attr) != DT_LIS) return;
  const int32_t n = db.GetCount(tab, row, attr);
  for (int32_t i = 0; i < n; ++i) {
    GenKey k;
    db.GetValue(DT_GENKEY, &k, sizeof k, tab, row, attr, i);
    if (k.frame == frame) {
      db.DeleteItems(1, tab, row, attr, i);
      return;
    }
  }
}

// The object forms.
inline int32_t KeyIndexAt(SceneDb& db, int32_t o, int32_t attr, int32_t frame) {
  return KeyIndexIn(db, A_OBJECT, o, attr, frame);
}
inline int32_t KeyTypeAt(SceneDb& db, int32_t o, int32_t attr, int32_t frame) {
  return KeyTypeIn(db, A_OBJECT, o, attr, frame);
}
inline void RewriteKeyType(SceneDb& db, int32_t o, int32_t attr, int32_t frame, int32_t type) {
  RewriteKeyTypeIn(db, A_OBJECT, o, attr, frame, type);
}
inline void DeleteFirstKeyAt(SceneDb& db, int32_t o, int32_t attr, int32_t frame) {
  DeleteFirstKeyIn(db, A_OBJECT, o, attr, frame);
}

// A key list read frame by frame: its value and whether a key sits on the frame.
struct KeyTrack {
  KeyTrack(SceneDoc& doc, int32_t o, int32_t attr) : KeyTrack(doc, A_OBJECT, o, attr) {}
  KeyTrack(SceneDoc& doc, int32_t tab, int32_t row, int32_t attr, int32_t nc = 1)
      : present(doc.GetSafeType(tab, row, attr) == DT_LIS) {
    if (present) curve = std::make_unique<GenKeyCurve>(&doc, nc, tab, row, attr);
  }
  double Value(int32_t t) { return present ? curve->Eval1(t) : 0.0; }
  void Value2(int32_t t, double* v) {
    v[0] = v[1] = 0.0;
    if (present) curve->Eval2(t, v);
  }
  // Frames asked in ascending order.
  bool KeyAt(int32_t t) {
    if (!present) return false;
    while (i < curve->nkeys && curve->keys[i].frame < t) ++i;
    return i < curve->nkeys && curve->keys[i].frame == t;
  }
  bool HasKeys() const { return present && curve->nkeys > 0; }
  bool present;
  std::unique_ptr<GenKeyCurve> curve;
  int32_t i = 0;
};

}  // namespace objkeys
}  // namespace zv
