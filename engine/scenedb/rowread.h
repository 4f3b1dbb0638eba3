// Reads of a table row's attributes after one walk to the row. Each read
// answers what the path read of the same attribute answers (GetSafeType and
// then GetInt / GetDouble / GetValue, the default when the type differs),
// without walking the tree again; a datum of a damaged length reads as the
// default instead of an internal error. A reader is valid while the scene is
// not changed; it never keeps anything across a change.
#pragma once

#include <cstdint>

#include "scenedb/node.h"
#include "scenedb/scene.h"

// The table in a root slot; null when the slot holds no table.
inline const NodeTab* SceneTableAt(const SceneDb& db, int32_t table) {
  const NodeTab* root = db.Root();
  if (!root || table < 0 || table >= root->Count()) return nullptr;
  const NodeHdr* n = root->Get(table);
  return n && n->Type() == DT_NOD ? static_cast<const NodeTab*>(n) : nullptr;
}

// The row count of a table; 0 when the slot holds no table (the count the
// path reads find: GetSafeType, then GetCount).
inline int32_t TableRows(const SceneDb& db, int32_t table) {
  const NodeTab* t = SceneTableAt(db, table);
  return t ? t->Count() : 0;
}
// Row r of the table is itself a table.
inline bool RowExists(const SceneDb& db, int32_t table, int32_t r);

class RowRead {
 public:
  RowRead() = default;
  // Row r of a table found by SceneTableAt (null table: an invalid reader).
  RowRead(const NodeTab* table, int32_t r) {
    if (!table || r < 0 || r >= table->Count()) return;
    const NodeHdr* n = table->Get(r);
    if (n && n->Type() == DT_NOD) row_ = static_cast<const NodeTab*>(n);
  }
  RowRead(const SceneDb& db, int32_t table, int32_t r) : RowRead(SceneTableAt(db, table), r) {}

  // The row is a table (the row check of the path reads).
  bool Valid() const { return row_ != nullptr; }
  // The node of an attribute; null when missing.
  const NodeHdr* Attr(int32_t a) const {
    return row_ && a >= 0 && a < row_->Count() ? row_->Get(a) : nullptr;
  }
  // As GetSafeType of the attribute: DT_NUL when missing.
  int32_t Type(int32_t a) const {
    const NodeHdr* n = Attr(a);
    return n ? n->Type() : DT_NUL;
  }
  int32_t Int(int32_t a, int32_t dflt) const { return DatumValueOr<int32_t>(Attr(a), DT_INT, dflt); }
  double Dbl(int32_t a, double dflt) const { return DatumValueOr<double>(Attr(a), DT_DBL, dflt); }
  // A datum of type ty and exactly sizeof(T) bytes; dflt otherwise.
  template <class T>
  T Value(int32_t a, int32_t ty, T dflt) const {
    return DatumValueOr<T>(Attr(a), ty, dflt);
  }

 private:
  const NodeTab* row_ = nullptr;
};

inline bool RowExists(const SceneDb& db, int32_t table, int32_t r) { return RowRead(db, table, r).Valid(); }
