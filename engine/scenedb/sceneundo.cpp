/*
 * Carries out, reverses and repeats single changes to the node tree. The constructor, or the
 * caller where a record merely follows a change, puts the change in effect; Undo and Redo then
 * trade the live data with what the record holds, so they have to alternate, starting with Undo.
 * Table and list records also restore the count from before the change, because neighbouring
 * records address items by index.
 */
#include "scenedb/sceneundo.h"

#include <cstdlib>
#include <cstring>

#include "foundation/crash.h"
#include "foundation/tab.h"
#include "scenedb/scene.h"

namespace {

// Brings the count back to n from either side: a table grown from 3 to 6 slots is cut to 3, and
// one left shorter than n is grown again.
void CountBack(NodeTab* t, int32_t n) {
  if (t->Count() > n)
    t->Truncate(n);
  else
    t->Reserve(n);
}

void CountBack(ListHdr* l, int32_t n) {
  if (l->Count() > n)
    l->Truncate(n);
  else
    l->Reserve(n);
}

char* NewBlock(int64_t bytes) { return static_cast<char*>(HeapRealloc(nullptr, static_cast<std::size_t>(bytes))); }

}  // namespace

// ---- NTabChgUndo -----------------------------------------------------------

NTabChgUndo::NTabChgUndo(NodeTab* t, int32_t i, NodeHdr* node) : table(t), idx(i), oldcnt(t->Count()) {
  // oldcnt was read in the initialiser list, before this growth, so Undo can drop the added slots.
  table->Reserve(idx + 1);
  held = table->Exchange(idx, node);
}

NTabChgUndo::~NTabChgUndo() { delete held; }

void NTabChgUndo::Undo() {
  // The new node leaves the slot before CountBack runs; otherwise cutting the table could take the
  // node that Redo needs.
  held = table->Exchange(idx, held);
  CountBack(table, oldcnt);
}

void NTabChgUndo::Redo() {
  table->Reserve(idx + 1);
  held = table->Exchange(idx, held);
}

// ---- ListChgUndo -----------------------------------------------------------

ListChgUndo::ListChgUndo(ListHdr* l, int32_t i, const void* value)
    : list(l), idx(i), len(l->Elem_Len()), oldcnt(l->Count()) {
  block = NewBlock(2 * static_cast<int64_t>(len));
  list->Reserve(idx + 1);
  if (len == 0) return;
  const void* e = list->Elem(idx);
  if (e) std::memcpy(block + len, e, static_cast<std::size_t>(len));
  // Both halves of block are filled before the element is overwritten; Undo reads the second half,
  // Redo the first.
  std::memcpy(block, value, static_cast<std::size_t>(len));
  if (void* d = list->Elem(idx)) std::memcpy(d, block, static_cast<std::size_t>(len));
}

ListChgUndo::~ListChgUndo() { std::free(block); }

void ListChgUndo::Undo() {
  if (void* d = len ? list->Elem(idx) : nullptr) std::memcpy(d, block + len, static_cast<std::size_t>(len));
  CountBack(list, oldcnt);
}

void ListChgUndo::Redo() {
  list->Reserve(idx + 1);
  if (void* d = len ? list->Elem(idx) : nullptr) std::memcpy(d, block, static_cast<std::size_t>(len));
}

// ---- ListDefaultUndo -------------------------------------------------------

ListDefaultUndo::ListDefaultUndo(ListHdr* l, const void* value) : list(l), len(l->Elem_Len()) {
  block = NewBlock(2 * static_cast<int64_t>(len));
  if (len == 0) return;
  std::memcpy(block, value, static_cast<std::size_t>(len));
  std::memcpy(block + len, list->Default(), static_cast<std::size_t>(len));
  list->SetDefault(block);
}

ListDefaultUndo::~ListDefaultUndo() { std::free(block); }

void ListDefaultUndo::Undo() { list->SetDefault(block + len); }
void ListDefaultUndo::Redo() { list->SetDefault(block); }

// ---- insertions and deletions ----------------------------------------------

void InsNTUndo::Undo() {
  table->DeleteSlots(num, idx);
  CountBack(table, oldcnt);
}

void InsNTUndo::Redo() { table->InsertSlots(num, idx); }

void InsListUndo::Undo() {
  list->RemoveItems(num, idx);
  CountBack(list, oldcnt);
}

void InsListUndo::Redo() { list->InsertItems(num, idx); }

// The slots come back empty; the NTabChgUndo records that emptied them are undone after this one
// and refill them.
void DelNTUndo::Undo() {
  table->InsertSlots(num, idx);
  CountBack(table, oldcnt);
}

void DelNTUndo::Redo() { table->DeleteSlots(num, idx); }

DelListUndo::DelListUndo(ListHdr* l, int32_t i, int32_t n)
    : list(l), idx(i), num(n), oldcnt(l->Count()), len(l->Elem_Len()) {
  // Sized in 64 bits, since num * len can pass the int32 range.
  saved = NewBlock(static_cast<int64_t>(num) * len);
  SaveAndRemove();
}

DelListUndo::~DelListUndo() { std::free(saved); }

void DelListUndo::SaveAndRemove() {
  if (num > 0) {
    // First and last item must both be reachable before the run is copied as one block.
    const void* e = list->Elem(idx);
    if (e && list->Elem(idx + num - 1))
      std::memcpy(saved, e, static_cast<std::size_t>(static_cast<int64_t>(num) * len));
  }
  list->RemoveItems(num, idx);
}

void DelListUndo::Undo() {
  list->InsertItems(num, idx);
  CountBack(list, oldcnt);
  if (num > 0) {
    void* e = list->Elem(idx);
    if (e && list->Elem(idx + num - 1))
      std::memcpy(e, saved, static_cast<std::size_t>(static_cast<int64_t>(num) * len));
  }
}

void DelListUndo::Redo() { SaveAndRemove(); }

// ---- Mondo -----------------------------------------------------------------

Mondo::Mondo(SceneDb* d) : db(d), ov(d->Root()) {}

Mondo::~Mondo() {
  // At most one tree is held: ov while the change is in effect, nv while it is undone. The other
  // tree is the database's root and is not deleted here.
  ZV_ASSERT_TEXT(!nv || !ov, "!nv || !ov");
  delete nv;
  delete ov;
}

void Mondo::Undo() {
  ZV_ASSERT_TEXT(!nv, "!nv");
  if (nv) return;
  nv = db->SwapRoot(ov);
  ov = nullptr;
}

void Mondo::Redo() {
  ZV_ASSERT_TEXT(!ov, "!ov");
  if (ov) return;
  ov = db->SwapRoot(nv);
  nv = nullptr;
}

int64_t Mondo::MemSize() const {
  int64_t n = 32;
  if (ov) n += ov->MemSize();
  if (nv) n += nv->MemSize();
  return n;
}
