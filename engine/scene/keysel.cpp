#include "scene/keysel.h"

#include <cstring>
#include <memory>

#include "foundation/crash.h"
#include "scenedb/schema.h"

namespace {

// The table of rows; null when the scene has none (or something else is there).
const NodeTab* KeySelTable(const SceneDb& db) {
  if (db.GetSafeType(A_SCENE, SCENE_KEYSEL) != DT_NOD) return nullptr;
  return static_cast<const NodeTab*>(db.GetNode(A_SCENE, SCENE_KEYSEL));
}

// The row's datum; null for an empty slot or a node that is not a value.
const Datum* RowDatum(const NodeTab* t, int32_t row) {
  const NodeHdr* n = t->Get(row);
  if (!n || n->Type() == DT_NOD || n->Type() == DT_LIS) return nullptr;
  return static_cast<const Datum*>(n);
}

// The row's key (missing values read 0); false when the row is too short.
bool RowKey(const NodeTab* t, int32_t row, int32_t* key) {
  std::memset(key, 0, sizeof(int32_t) * kKeySelKeyLen);
  const Datum* d = RowDatum(t, row);
  const int32_t len = d ? d->Elem_Len() : 0;
  const int32_t have = len / 4 < kKeySelKeyLen ? len / 4 : kKeySelKeyLen;
  if (have > 0) std::memcpy(key, d->Bytes(), sizeof(int32_t) * static_cast<size_t>(have));
  return have == kKeySelKeyLen;
}

// Frames that are non-negative and strictly ascending; false when any other
// had to be left out.
bool SoundFrames(const Tab<int32_t>& in, Tab<int32_t>& out) {
  out.Clear();
  bool sound = true;
  for (int32_t i = 0; i < in.Count(); ++i) {
    const int32_t f = in[i];
    if (f < 0 || (out.Count() && f <= out[out.Count() - 1])) {
      sound = false;
      continue;
    }
    out.Append(f);
  }
  return sound;
}

// Makes the table when the scene has none; false when something else is there.
bool EnsureKeySelTable(SceneDb& db) {
  const int32_t ty = db.GetSafeType(A_SCENE, SCENE_KEYSEL);
  if (ty == DT_NOD) return true;
  ZV_ASSERT_TEXT(ty == DT_NUL, "GetType(A_SCENE, SCENE_KEYSEL) == DT_NOD");
  if (ty != DT_NUL) return false;
  db.MakeNode(A_SCENE, SCENE_KEYSEL);
  return true;
}

// Adds the sound frames g to the channel's row or removes them.
void Change(SceneDb& db, const int32_t* key, const Tab<int32_t>& g, bool add) {
  Tab<int32_t> e;
  int32_t index = 0;
  if (FindKeySelection(db, key, e, index)) {
    Tab<int32_t> out;
    int32_t i = 0, j = 0;
    while (i < e.Count() && j < g.Count()) {
      if (g[j] > e[i]) {
        out.Append(e[i++]);
      } else {
        if (add) out.Append(g[j]);
        if (g[j] == e[i]) ++i;
        ++j;
      }
    }
    if (add)
      while (j < g.Count()) out.Append(g[j++]);
    while (i < e.Count()) out.Append(e[i++]);
    if (out.Count()) {
      StoreKeySelection(db, index, key, out);
    } else {
      db.DeleteItems(1, A_SCENE, SCENE_KEYSEL, index);
    }
    return;
  }
  if (!add || !g.Count()) return;  // nothing to remove from; no empty rows
  if (!EnsureKeySelTable(db)) return;
  db.InsertItems(1, A_SCENE, SCENE_KEYSEL, index);
  StoreKeySelection(db, index, key, g);
}

}  // namespace

int CompareKeySelKeys(const int32_t* a, const int32_t* b) {
  for (int32_t i = 0; i < 4; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    if (a[i] < 0) break;
  }
  if (a[4] != b[4]) return a[4] < b[4] ? -1 : 1;
  return 0;
}

void EncodeKeySelFrames(const int32_t* frames, int32_t n, Tab<int32_t>& values) {
  values.Clear();
  int32_t i = 0;
  while (i < n) {
    int32_t j = i;
    while (j + 1 < n && frames[j + 1] == frames[j] + 1) ++j;
    values.Append(frames[i]);
    if (j > i) values.Append(static_cast<int32_t>(-(static_cast<int64_t>(frames[j]) + 1)));  // INT32_MIN at most
    i = j + 1;
  }
}

bool DecodeKeySelFrames(const int32_t* values, int32_t n, Tab<int32_t>& frames) {
  frames.Clear();
  bool sound = true;
  int64_t f = -1;     // the running frame
  int64_t last = -1;  // the last frame appended
  bool afterFrame = false;
  for (int32_t i = 0; i < n; ++i) {
    const int64_t v = values[i];
    if (v >= 0) {
      afterFrame = true;
      if (v <= last) {  // out of order
        sound = false;
        continue;
      }
      if (frames.Count() >= kKeySelMaxFrames) return false;
      frames.Append(static_cast<int32_t>(v));
      f = last = v;
      continue;
    }
    // A run: f + 1 .. -v - 1.
    const int64_t end = -v - 1;
    const int64_t start = f + 1 > last + 1 ? f + 1 : last + 1;
    if (!afterFrame || end < start) sound = false;  // not as written: no frame before, or backwards
    afterFrame = false;
    f = -v;
    if (end < start) continue;
    if (end - start + 1 > kKeySelMaxFrames - static_cast<int64_t>(frames.Count())) return false;
    for (int64_t k = start; k <= end; ++k) frames.Append(static_cast<int32_t>(k));
    last = end;
  }
  return sound;
}

bool FindKeySelection(const SceneDb& db, const int32_t* key, Tab<int32_t>& frames, int32_t& index) {
  frames.Clear();
  const NodeTab* t = KeySelTable(db);
  const int32_t n = t ? t->Count() : 0;
  int32_t lo = 0, hi = n;
  int32_t rk[kKeySelKeyLen];
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    RowKey(t, mid, rk);
    if (CompareKeySelKeys(rk, key) < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  index = lo;
  if (lo < n) {
    RowKey(t, lo, rk);
    if (CompareKeySelKeys(rk, key) == 0) {
      DecodeKeySelection(db, lo, rk, frames);
      return true;
    }
  }
  return false;
}

bool DecodeKeySelection(const SceneDb& db, int32_t row, int32_t* key, Tab<int32_t>& frames) {
  frames.Clear();
  std::memset(key, 0, sizeof(int32_t) * kKeySelKeyLen);
  const NodeTab* t = KeySelTable(db);
  ZV_ASSERT_TEXT(t && static_cast<uint32_t>(row) < static_cast<uint32_t>(t->Count()),
                 "(unsigned int)idx < (unsigned int)cnt");
  if (!t || static_cast<uint32_t>(row) >= static_cast<uint32_t>(t->Count())) return false;
  const Datum* d = RowDatum(t, row);
  const int32_t len = d ? d->Elem_Len() : 0;
  bool sound = d && d->Type() == DT_KEYSEL && len % 4 == 0;
  if (!RowKey(t, row, key)) return false;
  const int32_t nvals = len / 4 - kKeySelKeyLen;
  std::unique_ptr<int32_t[]> vals(new int32_t[static_cast<size_t>(nvals) + 1]);
  std::memcpy(vals.get(), static_cast<const char*>(d->Bytes()) + 4 * kKeySelKeyLen,
              sizeof(int32_t) * static_cast<size_t>(nvals));
  if (!DecodeKeySelFrames(vals.get(), nvals, frames)) sound = false;
  return sound;
}

void StoreKeySelection(SceneDb& db, int32_t row, const int32_t* key, const Tab<int32_t>& frames) {
  Tab<int32_t> sound;
  const bool ok = SoundFrames(frames, sound);
  Tab<int32_t> vals;
  EncodeKeySelFrames(sound.Data(), sound.Count(), vals);
  const int32_t total = kKeySelKeyLen + vals.Count();
  std::unique_ptr<int32_t[]> buf(new int32_t[static_cast<size_t>(total)]);
  std::memcpy(buf.get(), key, sizeof(int32_t) * kKeySelKeyLen);
  if (vals.Count())
    std::memcpy(buf.get() + kKeySelKeyLen, vals.Data(), sizeof(int32_t) * static_cast<size_t>(vals.Count()));
  db.SetValue(DT_KEYSEL, buf.get(), 4 * total, A_SCENE, SCENE_KEYSEL, row);
  ZV_ASSERT_TEXT(ok, "frames ascending and >= 0");  // reported after storing what is sound
}

void ChangeKeySelection(SceneDb& db, const int32_t* key, const Tab<int32_t>& frames, bool add) {
  Tab<int32_t> g;
  const bool ok = SoundFrames(frames, g);
  Change(db, key, g, add);
  ZV_ASSERT_TEXT(ok, "frames ascending and >= 0");  // reported after the sound ones took effect
}

void ClearKeySelection(SceneDb& db) {
  const NodeTab* t = KeySelTable(db);
  if (t && t->Count() > 0) db.DeleteItems(t->Count(), A_SCENE, SCENE_KEYSEL, 0);
}
