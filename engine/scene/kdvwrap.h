// The base of the script wrappers of scene items: a wrapper holds row indexes
// only (never pointers) and reads the scene database afresh on every access.
// Item wrappers hold one to three indexes, list wrappers none or their owner's
// row. The base answers the type name, description, clone, comparison and
// kind from a per-class description; checks its row against its table before
// every access ("object no longer exists"); queues deletions in the
// interpreter's pending sets; and gives list wrappers their indexing and
// lookup by name.
#pragma once

#include <cstdint>

#include "kodrel/interp.h"
#include "kodrel/kdvcore.h"

class SceneDoc;

// The interpreter's pending-deletion sets, in its order.
enum ZvxDeleteSet : int32_t {
  ZVX_DEL_NONE = -1,
  ZVX_DEL_TRACKERS = 0,
  ZVX_DEL_LIGHTS,
  ZVX_DEL_MESHES,
  ZVX_DEL_PHASES,
  ZVX_DEL_EXTRAS,
  ZVX_DEL_PREPSETS,
  ZVX_DEL_SPLINES,
  ZVX_DEL_OBJECTS,
  ZVX_DEL_NOTES,
};
Tab<int32_t>& ZvxDeletionSet(KdvInterp& interp, int32_t set);

// How two wrappers of one type name compare.
enum ZvxCompareRule : int32_t {
  ZVX_CMP_INDEXES = 0,  // the held indexes in order, first difference
  ZVX_CMP_NEVER = 1,    // always 1: never equal
  ZVX_CMP_ALWAYS = 2,   // always 0
};

// What a wrapper class is, one static record per class.
struct ZvxClass {
  const char* typeName;     // "ZvxObj"
  const char* description;  // printf form over the held indexes, "ZvxObj %d"
  int32_t kind;             // VK_OBJECT or VK_LIST
  int32_t compare;          // ZvxCompareRule
  int32_t rowTable;         // table of the first held index; -1 when it holds no row
  int32_t deleteSet;        // ZvxDeleteSet its Delete queues into, ZVX_DEL_NONE: no Delete
};

class ZvxThing : public KdvRef {
 public:
  ZvxThing(KdvInterp* interp, int32_t line, const ZvxClass& cls, int32_t n = 0, int32_t i0 = -1, int32_t i1 = -1,
           int32_t i2 = -1);

  const ZvxClass& Class() const { return *cls_; }
  int32_t Index(int32_t k) const { return idx_[k]; }
  int32_t Row() const { return idx_[0]; }
  int32_t IndexCount() const { return n_; }
  SceneDoc* Doc() const;

  // ---- what the base answers for every wrapper
  KdvRef* Eval() override { return ReturnSelf(); }
  int32_t Kind() override { return cls_->kind; }
  const char* TypeName() override { return cls_->typeName; }
  void Describe(char* buffer) override;
  double Compare(KdvRef* other) override;
  // A new wrapper of the same class, interpreter, line and indexes.
  KdvRef* Clone() override;
  // The row checks, then the class's own operations below.
  KdvRef* GetAttr(const char* name, int32_t line) final;
  int32_t SetAttr(const char* name, KdvRef* value, KdvRef* target) final;
  KdvRef* Call(const char* name, Tab<KdvRef*>& args, int32_t line) final;
  int32_t Count() final;
  KdvRef* GetElem(int32_t index, int32_t line) final;
  KdvRef* GetKeyed(KdvRef* key, int32_t line) final;
  KdvRef* NewElem() final;
  // Queues the row in the class's deletion set (once); 1. Without a set the
  // language's default.
  int32_t Delete() override;
  int32_t IsDeleted() override;

  // False, with the run-time error "object no longer exists" at line, when the
  // held row is outside its table (a row deleted by another method, or a
  // wrapper kept across runs) or there is no document.
  bool CheckRow(int32_t line);
  // The row's entry in the class's pending-deletion set.
  bool Queued();
  void Queue(bool on);

 protected:
  // A new wrapper of this class with these indexes (Clone); classes with data
  // beyond the indexes override it.
  virtual ZvxThing* Copy();
  // The class's operations, run once the row checks passed. The defaults are
  // the language's ("Not an object with attributes, or unknown attribute" ...).
  virtual KdvRef* ReadAttr(const char* name, int32_t line);
  virtual int32_t WriteAttr(const char* name, KdvRef* value, KdvRef* target);
  virtual KdvRef* Invoke(const char* name, Tab<KdvRef*>& args, int32_t line);
  // Lists: the number of elements; the row of element i (0-based, below the
  // count); a new item wrapper for a row; the name compared by lookup (false
  // when lookup by name is not offered); a new element.
  virtual int32_t Elements();
  virtual int32_t ElementRow(int32_t i);
  virtual KdvRef* MakeItem(int32_t row, int32_t line);
  virtual bool ElementName(int32_t row, Str& out);
  virtual KdvRef* Create();
  // A list that counts, indexes and looks up (the base's list operations).
  virtual bool IsList() { return cls_->kind == VK_LIST; }
  // The run-time error of an index outside the list.
  virtual const char* RangeMessage() const { return "object index out of range"; }

  const ZvxClass* cls_;
  int32_t idx_[3];
  int32_t n_;
};

// The row count of a table in the interpreter's document (0 without one).
int32_t ZvxRows(KdvInterp* interp, int32_t table);
