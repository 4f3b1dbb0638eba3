// Helpers for scene database tests: a canonical text form of a tree, exact to
// the byte (structure, types, lengths, counts, defaults and every value byte).
#pragma once

#include <cstdint>
#include <string>

#include "scenedb/scene.h"

// Dump walks the tree depth first from the root into one string, so two databases can be compared
// as text. DumpNode recurses through tables and passes list and datum bytes to AppendHex, which
// writes them in memory order, high digit first.
inline void AppendHex(std::string& out, const void* p, int64_t n) {
  static const char* kHex = "0123456789abcdef";
  const unsigned char* b = static_cast<const unsigned char*>(p);
  for (int64_t i = 0; i < n; ++i) {
    out += kHex[b[i] >> 4];
    out += kHex[b[i] & 15];
  }
}

inline void DumpNode(const NodeHdr* n, std::string& out) {
  // An empty slot still leaves a mark, so a table of two empty slots reads T2[_,_].
  if (!n) {
    out += '_';
    return;
  }
  switch (n->Type()) {
    case DT_NOD: {
      const NodeTab* t = static_cast<const NodeTab*>(n);
      out += "T" + std::to_string(t->Count()) + "[";
      for (int32_t i = 0; i < t->Count(); ++i) {
        if (i) out += ',';
        DumpNode(t->Get(i), out);
      }
      out += ']';
      break;
    }
    case DT_LIS: {
      const ListHdr* l = static_cast<const ListHdr*>(n);
      out += "L" + std::to_string(l->Elem_Type()) + "/" + std::to_string(l->Elem_Len()) + "/" +
             std::to_string(l->Count()) + "<";
      AppendHex(out, l->Default(), l->Elem_Len());
      out += ">";
      // Widened before the multiply, so a long list's byte count can't overflow 32 bits.
      if (l->Count()) AppendHex(out, l->Data(), static_cast<int64_t>(l->Count()) * l->Elem_Len());
      break;
    }
    default: {
      const Datum* d = static_cast<const Datum*>(n);
      out += "D" + std::to_string(d->Type()) + "/" + std::to_string(d->Elem_Len()) + ":";
      if (d->Elem_Len()) AppendHex(out, d->Bytes(), d->Elem_Len());
      break;
    }
  }
}

inline std::string Dump(const SceneDb& db) {
  std::string s;
  DumpNode(db.Root(), s);
  return s;
}

// Runs f with recording suppressed (building fixtures).
template <class F>
void Unrecorded(SceneDb& db, F f) {
  // A count, not a flag: nested calls stay unrecorded until the outermost one ends.
  ++db.suppress;
  f();
  --db.suppress;
}

