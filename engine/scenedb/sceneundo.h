// Undo records of the scene database. Each performs (or follows) one change to
// the node tree, keeps what it needs to reverse and repeat it, and owns what
// the change took out of the tree. They rely on being undone last to first
// and redone first to last within their group.
#pragma once

#include <cstdint>

#include "foundation/undo.h"
#include "scenedb/node.h"

class SceneDb;

// Replaces the node in a table slot (growing the table); holds the other node.
class NTabChgUndo final : public IUndo {
 public:
  NTabChgUndo(NodeTab* table, int32_t idx, NodeHdr* node);
  ~NTabChgUndo() override;
  void Undo() override;
  void Redo() override;
  void Describe(Str& out) const override { out.Assign("NTab Change"); }
  int64_t MemSize() const override { return 40 + (held ? held->MemSize() : 0); }

 private:
  NodeTab* table;
  int32_t idx;
  NodeHdr* held;  // owned: the replaced node while the change is in effect
  int32_t oldcnt;
};

// Replaces one list element (growing the list with default elements).
class ListChgUndo final : public IUndo {
 public:
  ListChgUndo(ListHdr* list, int32_t idx, const void* value);
  ~ListChgUndo() override;
  void Undo() override;
  void Redo() override;
  void Describe(Str& out) const override { out.Assign("List Change"); }
  int64_t MemSize() const override { return 48 + 2 * static_cast<int64_t>(len); }

 private:
  ListHdr* list;
  int32_t idx;
  int32_t len;
  char* block;  // new value, then old value
  int32_t oldcnt;
};

// Replaces a list's default element.
class ListDefaultUndo final : public IUndo {
 public:
  ListDefaultUndo(ListHdr* list, const void* value);
  ~ListDefaultUndo() override;
  void Undo() override;
  void Redo() override;
  void Describe(Str& out) const override { out.Assign("List Default Change"); }
  int64_t MemSize() const override { return 40 + 2 * static_cast<int64_t>(len); }

 private:
  ListHdr* list;
  int32_t len;
  char* block;  // new default, then old default
};

// Follows the insertion of empty slots into a table.
class InsNTUndo final : public IUndo {
 public:
  InsNTUndo(NodeTab* table, int32_t idx, int32_t num, int32_t oldcnt)
      : table(table), idx(idx), num(num), oldcnt(oldcnt) {}
  void Undo() override;
  void Redo() override;
  void Describe(Str& out) const override { out.Assign("Insert into Node Tab"); }
  int64_t MemSize() const override { return 32; }

 private:
  NodeTab* table;
  int32_t idx, num, oldcnt;
};

// Follows the insertion of default elements into a list.
class InsListUndo final : public IUndo {
 public:
  InsListUndo(ListHdr* list, int32_t idx, int32_t num, int32_t oldcnt)
      : list(list), idx(idx), num(num), oldcnt(oldcnt) {}
  void Undo() override;
  void Redo() override;
  void Describe(Str& out) const override { out.Assign("Insert into List"); }
  int64_t MemSize() const override { return 32; }

 private:
  ListHdr* list;
  int32_t idx, num, oldcnt;
};

// Removal of table slots already emptied by NTabChgUndo records.
class DelNTUndo final : public IUndo {
 public:
  DelNTUndo(NodeTab* table, int32_t idx, int32_t num, int32_t oldcnt)
      : table(table), idx(idx), num(num), oldcnt(oldcnt) {}
  void Undo() override;
  void Redo() override;
  void Describe(Str& out) const override { out.Assign("Delete from Node Tab"); }
  int64_t MemSize() const override { return 32; }

 private:
  NodeTab* table;
  int32_t idx, num, oldcnt;
};

// Removes list elements (num already clipped to the list), keeping them.
class DelListUndo final : public IUndo {
 public:
  DelListUndo(ListHdr* list, int32_t idx, int32_t num);
  ~DelListUndo() override;
  void Undo() override;
  void Redo() override;
  void Describe(Str& out) const override { out.Assign("Delete from List"); }
  int64_t MemSize() const override { return 40 + static_cast<int64_t>(num) * len; }

 private:
  void SaveAndRemove();
  ListHdr* list;
  int32_t idx, num, oldcnt, len;
  char* saved;
};

// Exchanges table slots idx and idx + 1.
class SwapNTUndo final : public IUndo {
 public:
  SwapNTUndo(NodeTab* table, int32_t idx) : table(table), idx(idx) { table->SwapSlots(idx); }
  void Undo() override { table->SwapSlots(idx); }
  void Redo() override { table->SwapSlots(idx); }
  void Describe(Str& out) const override { out.Assign("Swap in Node Tab"); }
  int64_t MemSize() const override { return 24; }

 private:
  NodeTab* table;
  int32_t idx;
};

// Exchanges list elements idx and idx + 1.
class SwapListUndo final : public IUndo {
 public:
  SwapListUndo(ListHdr* list, int32_t idx) : list(list), idx(idx) { list->SwapElems(idx); }
  void Undo() override { list->SwapElems(idx); }
  void Redo() override { list->SwapElems(idx); }
  void Describe(Str& out) const override { out.Assign("Swap in List"); }
  int64_t MemSize() const override { return 24; }

 private:
  ListHdr* list;
  int32_t idx;
};

// A whole-tree change: holds the tree from before the change while it is in
// effect, and the changed tree while it is undone.
class Mondo final : public IUndo {
 public:
  explicit Mondo(SceneDb* db);
  ~Mondo() override;
  void Undo() override;
  void Redo() override;
  void Describe(Str& out) const override { out.Assign("Mondo change"); }
  int64_t MemSize() const override;

 private:
  SceneDb* db;
  NodeTab* ov;
  NodeTab* nv = nullptr;
};
