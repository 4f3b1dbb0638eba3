// Nodes of the scene database: tables of child nodes, packed lists of
// fixed-size elements and single typed values, plus the transient annotations
// that can hang on tables and lists.
#pragma once

#include <cstdint>
#include <cstring>

// Value type codes. They are stored in scene files: never renumber.
enum DataType : int32_t {
  DT_NUL = 0,         // no value: an empty slot or an empty placeholder datum
  DT_NOD = 1,         // a node table (a node kind, never a value)
  DT_LIS = 2,         // a list (a node kind, never a value)
  DT_INT = 3,         // int32
  DT_DBL = 4,         // double
  DT_STR = 5,         // text with its terminating zero (counted in the length)
  DT_VEC = 6,         // Vector, 3 doubles
  DT_XFORM = 7,       // Transform, 4 rows of 3 doubles
  DT_TRKKEY = 8,      // TrackerKey, 12 bytes
  DT_TRKHIST = 9,     // TrackerHist, 16 bytes
  DT_OLDXFKEY = 10,   // OldTransformKey, 104 bytes
  DT_FOVKEY = 11,     // FOVKey, 16 bytes
  DT_FACE = 12,       // Face, 16 bytes
  DT_POINT = 13,      // Point, 2 doubles
  DT_BLIP = 15,       // Blip, 32 bytes
  DT_COARSE = 16,     // CoarseCoef, 168 bytes
  DT_ROTOKEY = 17,    // RotoKey, 12 bytes
  DT_ENAKEY = 18,     // enable key: frame in bits 0-30, flag in bit 31
  DT_INDIVKEY = 19,   // IndividKey, 16 bytes
  DT_PRELEVKEY = 20,  // PreLevelKey, 32 bytes
  DT_PREROIKEY = 21,  // PreROIKey, 40 bytes
  DT_CHAR = 22,       // one byte
  DT_AREALMAP = 23,   // ArealMap, 1572 bytes
  DT_GENKEY = 24,     // GenKey, 32 bytes
  DT_KEYSEL = 25,     // key-selection array of int32
  DT_INTARR = 26,     // array of int32
  DT_TEXTURE = 27,    // texture bytes
  DT_TEXALPHA = 28,   // texture alpha, 32-bit words
  DT_VTXTRKLINK = 29, // shot, vertex and tracker link, 12 bytes
  DT_STROKEHDR = 30,  // stroke header, 64 bytes
  DT_TRIPLELINK = 31, // triple link, 32 bytes
  DT_LONGID = 32,     // int64
  DT_FVEC = 33,       // FVector, 3 floats
  DT_FLOAT = 34,      // float
  DT_HEXKEY = 35,     // HexKey, 56 bytes
};

// Transient annotation on a table or list: never saved, never recorded for
// undo. The node that holds the chain owns every annotation in it.
class NodeScratch {
 public:
  explicit NodeScratch(int32_t id = 0, int32_t value = 0) : id(id), value(value) {}
  virtual ~NodeScratch() = default;
  // A new copy, not linked to any chain.
  virtual NodeScratch* Clone() const;
  // Bytes counted for the annotation by the undo memory limits.
  virtual int64_t Size() const { return 24; }

  NodeScratch* next = nullptr;
  int32_t id;
  int32_t value;

 protected:
  // For subclasses' Clone: copies id and value, leaves next null.
  NodeScratch(const NodeScratch& o) : id(o.id), value(o.value) {}
  NodeScratch& operator=(const NodeScratch&) = delete;
};

// Holder of a chain of annotations (base of tables and lists).
class ScratchMaster {
 public:
  NodeScratch* scratch = nullptr;

 protected:
  ScratchMaster() = default;
  ~ScratchMaster();
  // Appends copies of o's chain, in chain order, after this chain's end.
  void CopyScratchFrom(const ScratchMaster& o);
  int64_t ScratchSize() const;
};

class NodeHdr {
 public:
  NodeHdr() = default;
  NodeHdr(const NodeHdr&) = delete;
  NodeHdr& operator=(const NodeHdr&) = delete;
  virtual ~NodeHdr() = default;

  // DT_NOD for a table, DT_LIS for a list, the value type for a datum.
  virtual int32_t Type() const = 0;
  // A new, independent deep copy.
  virtual NodeHdr* Clone() const = 0;
  // Bytes counted for the node and its subtree by the undo memory limits.
  virtual int64_t MemSize() const = 0;
  // Address of the annotation chain head; null for a node without one.
  virtual NodeScratch** ScratchList() { return nullptr; }
};

// Table of child slots; owns every child. An empty slot is null.
class NodeTab final : public NodeHdr, public ScratchMaster {
 public:
  NodeTab() = default;
  ~NodeTab() override;

  int32_t Type() const override { return DT_NOD; }
  NodeTab* Clone() const override;
  int64_t MemSize() const override;
  NodeScratch** ScratchList() override { return &scratch; }

  int32_t Count() const { return cnt; }
  int32_t Capacity() const { return cap; }
  // The slot block (Count() slots), for cache hints of passes over many rows.
  NodeHdr* const* Slots() const { return nodes; }

  // The child in slot idx (null for an empty slot); index checked.
  NodeHdr* Get(int32_t idx) const;
  // Puts nd into slot idx and returns the node that was there; index checked
  // (a failed check leaves the slot alone and hands nd back).
  NodeHdr* Exchange(int32_t idx, NodeHdr* nd);
  // Makes the table at least n slots long; new slots are empty.
  void Reserve(int32_t n);
  // Releases spare capacity: the buffer holds exactly Count() slots.
  void ShrinkToFit();
  // Inserts n empty slots before slot at (at <= Count()).
  void InsertSlots(int32_t n, int32_t at);
  // Deletes the children of min(n, Count() - at) slots from at and closes the gap.
  void DeleteSlots(int32_t n, int32_t at);
  // Drops the slots from n on (deleting any child left in them); n <= Count().
  void Truncate(int32_t n);
  // Exchanges slots idx and idx + 1.
  void SwapSlots(int32_t idx);

 private:
  int32_t cnt = 0;
  int32_t cap = 0;
  NodeHdr** nodes = nullptr;
};

// Packed array of elements of one type and length, with a default element that
// answers for every element past the end.
class ListHdr final : public NodeHdr, public ScratchMaster {
 public:
  static constexpr int32_t kDefaultGrowth = 32;

  // Copies the default element (zeros when dflt is null).
  ListHdr(int32_t elemType, const void* dflt, int32_t elemLen);
  ~ListHdr() override;

  int32_t Type() const override { return DT_LIS; }
  ListHdr* Clone() const override;
  int64_t MemSize() const override;
  NodeScratch** ScratchList() override { return &scratch; }

  int32_t Count() const { return cnt; }
  int32_t Capacity() const { return cap; }
  int32_t Elem_Type() const { return type; }
  int32_t Elem_Len() const { return len; }
  int32_t GrowthStep() const { return growth; }
  void SetGrowthStep(int32_t step) { growth = step > 0 ? step : 1; }

  // Address of element idx; index checked (null on a failed check).
  void* Elem(int32_t idx);
  const void* Elem(int32_t idx) const;
  // The element block (Count() elements), null while none is allocated.
  void* Data() { return data; }
  const void* Data() const { return data; }
  const void* Default() const { return dflt; }
  void SetDefault(const void* src);

  // Makes the list at least n elements long; new elements are default elements.
  void Reserve(int32_t n);
  // Releases spare capacity: the buffer holds exactly Count() elements.
  void ShrinkToFit();
  // Replaces the elements by n elements copied from src (n * Elem_Len()
  // bytes); the buffer then holds exactly n.
  void AssignElems(const void* src, int32_t n);
  // Replaces the elements by n elements the caller fills (n * Elem_Len()
  // bytes from the answer, null for n <= 0); the buffer then holds exactly n.
  void* ResizeForFill(int32_t n);
  // Inserts n default elements before element at (at <= Count()).
  void InsertItems(int32_t n, int32_t at);
  // Removes min(n, Count() - at) elements from at and closes the gap; answers
  // the number removed.
  int32_t RemoveItems(int32_t n, int32_t at);
  // Drops the elements from n on; n <= Count().
  void Truncate(int32_t n);
  // Exchanges elements idx and idx + 1.
  void SwapElems(int32_t idx);

 private:
  ListHdr(const ListHdr& o);
  char* At(int32_t idx) const { return data + static_cast<int64_t>(idx) * len; }

  char* dflt = nullptr;
  char* data = nullptr;
  int32_t type;
  int32_t len;
  int32_t cnt = 0;
  int32_t cap = 0;
  int32_t growth = kDefaultGrowth;
};

// One typed value.
class Datum final : public NodeHdr {
 public:
  // Copies len bytes from src (zeros when src is null); no bytes when len is 0.
  Datum(int32_t type, const void* src, int32_t len);
  ~Datum() override;

  int32_t Type() const override { return type; }
  Datum* Clone() const override;
  int64_t MemSize() const override { return static_cast<int64_t>(len) + 40; }

  int32_t Elem_Len() const { return len; }
  // Values of up to kInline bytes are kept in the node itself, so a read
  // reaches them in the node's own cache line.
  void* Bytes() { return len > kInline ? heap : len > 0 ? held : nullptr; }
  const void* Bytes() const { return len > kInline ? heap : len > 0 ? held : nullptr; }

 private:
  static constexpr int32_t kInline = 8;
  int32_t type;
  int32_t len;
  union {
    char* heap = nullptr;  // len > kInline
    alignas(8) char held[kInline];
  };
};

// The value held by n when it is a datum of type ty and exactly sizeof(T)
// bytes; dflt otherwise (a missing node, another type or a damaged length).
template <class T>
T DatumValueOr(const NodeHdr* n, int32_t ty, T dflt) {
  if (!n || n->Type() != ty) return dflt;
  const Datum* d = static_cast<const Datum*>(n);
  if (d->Elem_Len() != static_cast<int32_t>(sizeof(T))) return dflt;
  T v;
  std::memcpy(&v, d->Bytes(), sizeof(T));
  return v;
}
