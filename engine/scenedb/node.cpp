/*
 * Manages the memory behind the scene tree's tables, lists and single values: growing, closing
 * gaps, deep copying and freeing. Tables own their children, so deleting or cloning one walks its
 * whole subtree, while lists and values hold plain bytes moved with memcpy. Inserts go through
 * Reserve, which raises the count as well as the room, and only then shift the old entries and
 * reset the gap. Removals lower the count and keep the buffer until ShrinkToFit. Bad indexes and
 * counts are reported through ZV_ASSERT_TEXT and then refused, leaving the node as it was.
 */
#include "scenedb/node.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "foundation/crash.h"
#include "foundation/tab.h"

namespace {

constexpr int32_t kMaxCount = std::numeric_limits<int32_t>::max();
constexpr const char* kIdxText = "(unsigned int)idx < (unsigned int)cnt";

// The unsigned comparison covers both ends in one test: -1 becomes 4294967295 and fails against
// any count, and an empty node refuses every index.
bool IndexOk(int32_t idx, int32_t cnt) {
  if (static_cast<uint32_t>(idx) < static_cast<uint32_t>(cnt)) return true;
  ZV_ASSERT_TEXT(false, kIdxText);
  return false;
}

// Byte size of n elements of len bytes, in 64 bits.
std::size_t Bytes(int64_t n, int32_t len) {
  // Two non-negative 32-bit factors cannot overflow 64 bits. The limit below matters where size_t
  // is narrower, and it also stops a negative factor, which wraps to a huge value.
  uint64_t b = static_cast<uint64_t>(n) * static_cast<uint64_t>(len);
  if (b > std::numeric_limits<std::size_t>::max() / 2) throw std::bad_alloc();
  return static_cast<std::size_t>(b);
}

int32_t ClampCount(int64_t n) { return n > kMaxCount ? kMaxCount : static_cast<int32_t>(n); }

void FreeChain(NodeScratch*& head) {
  while (head) {
    NodeScratch* s = head;
    head = s->next;
    delete s;
  }
}

}  // namespace

// ---- annotations ----------------------------------------------------------

NodeScratch* NodeScratch::Clone() const { return new NodeScratch(*this); }

ScratchMaster::~ScratchMaster() { FreeChain(scratch); }

// tail holds the address of the link to fill, so an empty chain needs no special case. Each copy
// is linked as soon as it exists and is therefore already owned if a later Clone throws.
void ScratchMaster::CopyScratchFrom(const ScratchMaster& o) {
  NodeScratch** tail = &scratch;
  while (*tail) tail = &(*tail)->next;
  for (const NodeScratch* s = o.scratch; s; s = s->next) {
    NodeScratch* c = s->Clone();
    c->next = nullptr;
    *tail = c;
    tail = &c->next;
  }
}

int64_t ScratchMaster::ScratchSize() const {
  int64_t n = 0;
  for (const NodeScratch* s = scratch; s; s = s->next) n += s->Size();
  return n;
}

// ---- tables ----------------------------------------------------------------

NodeTab::~NodeTab() {
  for (int32_t i = 0; i < cnt; ++i) delete nodes[i];
  std::free(nodes);
  // The annotation chain is freed by ~ScratchMaster, after the children.
}

NodeTab* NodeTab::Clone() const {
  std::unique_ptr<NodeTab> t(new NodeTab);
  if (cnt > 0) {
    t->nodes = static_cast<NodeHdr**>(HeapRealloc(nullptr, Bytes(cnt, sizeof(NodeHdr*))));
    t->cap = cnt;
    for (int32_t i = 0; i < cnt; ++i) {
      t->nodes[i] = nodes[i] ? nodes[i]->Clone() : nullptr;
      // Advancing the count per slot also keeps the destructor away from slots not yet filled.
      t->cnt = i + 1;  // so that a failure part way frees what was copied
    }
  }
  t->CopyScratchFrom(*this);
  return t.release();
}

// Empty slots count, spare capacity does not. Three slots with one 4-byte datum give 3 * 8 + 48 +
// 44 = 116, plus annotations.
int64_t NodeTab::MemSize() const {
  int64_t n = static_cast<int64_t>(cnt) * 8 + 48;
  for (int32_t i = 0; i < cnt; ++i)
    if (nodes[i]) n += nodes[i]->MemSize();
  return n + ScratchSize();
}

NodeHdr* NodeTab::Get(int32_t idx) const { return IndexOk(idx, cnt) ? nodes[idx] : nullptr; }

// Ownership of nd passes in and that of the old child passes out; nothing is deleted here.
NodeHdr* NodeTab::Exchange(int32_t idx, NodeHdr* nd) {
  if (!IndexOk(idx, cnt)) return nd;
  NodeHdr* old = nodes[idx];
  nodes[idx] = nd;
  return old;
}

void NodeTab::Reserve(int32_t n) {
  if (n > cap) {
    // Room for 10 slots becomes 18, for 100 it becomes 150. The sum is made in 64 bits so that it
    // can be clamped instead of overflowing.
    int64_t c = n > 32 ? static_cast<int64_t>(n) + n / 2 : static_cast<int64_t>(n) + 8;
    int32_t newCap = ClampCount(c);
    nodes = static_cast<NodeHdr**>(HeapRealloc(nodes, Bytes(newCap, sizeof(NodeHdr*))));
    cap = newCap;
  }
  while (cnt < n) nodes[cnt++] = nullptr;
}

void NodeTab::ShrinkToFit() {
  if (cap == cnt) return;
  if (cnt == 0) {
    std::free(nodes);
    nodes = nullptr;
  } else {
    nodes = static_cast<NodeHdr**>(HeapRealloc(nodes, Bytes(cnt, sizeof(NodeHdr*))));
  }
  cap = cnt;
}

void NodeTab::InsertSlots(int32_t n, int32_t at) {
  // Written as a subtraction because cnt + n could overflow before being compared.
  if (n < 0 || n > kMaxCount - cnt) {
    ZV_ASSERT_TEXT(false, "n >= 0 && cnt + n <= 0x7fffffff");
    return;
  }
  if (at < 0 || at > cnt) {
    ZV_ASSERT_TEXT(false, "at >= 0 && at <= cnt");
    return;
  }
  if (n == 0) return;
  // Reserve changes cnt, so the old count is kept to tell how many slots must move.
  int32_t c = cnt;
  Reserve(c + n);
  if (at < c) std::memmove(nodes + at + n, nodes + at, Bytes(c - at, sizeof(NodeHdr*)));
  // The moved children still stand in their old slots; without clearing, two slots would own the
  // same child and delete it twice.
  for (int32_t i = at; i < at + n; ++i) nodes[i] = nullptr;
}

void NodeTab::DeleteSlots(int32_t n, int32_t at) {
  if (at < 0) {
    ZV_ASSERT_TEXT(false, kIdxText);
    return;
  }
  // With 10 slots, at 7 and n 5, k is 3. A start at or past the end gives k below 1 and does
  // nothing.
  int64_t k = static_cast<int64_t>(cnt) - at;
  if (n < k) k = n;
  if (k < 1) return;
  int32_t kk = static_cast<int32_t>(k);
  for (int32_t i = at; i < at + kk; ++i) {
    NodeHdr* child = nodes[i];
    nodes[i] = nullptr;
    delete child;
  }
  std::memmove(nodes + at, nodes + at + kk, Bytes(cnt - at - kk, sizeof(NodeHdr*)));
  cnt -= kk;
}

void NodeTab::Truncate(int32_t n) {
  if (n < 0 || n > cnt) {
    ZV_ASSERT_TEXT(false, "n >= 0 && n <= cnt");
    return;
  }
  while (cnt > n) {
    // The dropped slot keeps its stale pointer beyond cnt, which is why Reserve must null slots
    // even when it does not reallocate.
    NodeHdr* child = nodes[--cnt];
    delete child;
  }
}

// The second check runs only when idx is below cnt, so idx + 1 cannot overflow.
void NodeTab::SwapSlots(int32_t idx) {
  if (!IndexOk(idx, cnt) || !IndexOk(idx + 1, cnt)) return;
  NodeHdr* t = nodes[idx];
  nodes[idx] = nodes[idx + 1];
  nodes[idx + 1] = t;
}

// ---- lists -----------------------------------------------------------------

ListHdr::ListHdr(int32_t elemType, const void* d, int32_t elemLen) : type(elemType), len(elemLen) {
  if (len < 0) {
    ZV_ASSERT_TEXT(false, "len >= 0");
    len = 0;
  }
  dflt = static_cast<char*>(HeapRealloc(nullptr, Bytes(1, len)));
  if (d)
    std::memcpy(dflt, d, static_cast<std::size_t>(len));
  else
    std::memset(dflt, 0, static_cast<std::size_t>(len));
}

// Reached through Clone. The copy's capacity is exactly its count, and its growth step starts
// again at kDefaultGrowth.
ListHdr::ListHdr(const ListHdr& o) : NodeHdr(), ScratchMaster(), type(o.type), len(o.len) {
  dflt = static_cast<char*>(HeapRealloc(nullptr, Bytes(1, len)));
  std::memcpy(dflt, o.dflt, static_cast<std::size_t>(len));
  if (o.cnt > 0) {
    data = static_cast<char*>(HeapRealloc(nullptr, Bytes(o.cnt, len)));
    std::memcpy(data, o.data, Bytes(o.cnt, len));
    cnt = cap = o.cnt;
  }
  CopyScratchFrom(o);
}

ListHdr::~ListHdr() {
  std::free(dflt);
  std::free(data);
}

ListHdr* ListHdr::Clone() const { return new ListHdr(*this); }

// The extra element is the default one: 10 elements of 16 bytes give 11 * 16 + 80 = 256, plus
// annotations.
int64_t ListHdr::MemSize() const { return (static_cast<int64_t>(cnt) + 1) * len + 80 + ScratchSize(); }

void* ListHdr::Elem(int32_t idx) { return IndexOk(idx, cnt) ? At(idx) : nullptr; }
const void* ListHdr::Elem(int32_t idx) const { return IndexOk(idx, cnt) ? At(idx) : nullptr; }

// Elements already in the list keep their values; only ones added later take the new default.
void ListHdr::SetDefault(const void* src) {
  if (src && src != dflt) std::memcpy(dflt, src, static_cast<std::size_t>(len));
}

void ListHdr::Reserve(int32_t n) {
  if (n > cap) {
    // The spare room is the larger of half of n and the growth step: with a step of 32, n 10 gives
    // 42 and n 100 gives 150.
    int64_t extra = n / 2 > growth ? n / 2 : growth;
    int32_t newCap = ClampCount(static_cast<int64_t>(n) + extra);
    data = static_cast<char*>(HeapRealloc(data, Bytes(newCap, len)));
    cap = newCap;
  }
  while (cnt < n) {
    std::memcpy(At(cnt), dflt, static_cast<std::size_t>(len));
    ++cnt;
  }
}

void* ListHdr::ResizeForFill(int32_t n) {
  if (n < 0) n = 0;
  // Compared with the capacity, not the count, so the buffer ends up exact. Old elements are not
  // carried over, and the caller must write all n.
  if (n != cap) {
    std::free(data);
    data = n > 0 ? static_cast<char*>(HeapRealloc(nullptr, Bytes(n, len))) : nullptr;
    cap = n;
  }
  cnt = n;
  return n > 0 ? data : nullptr;
}

// src must not point into this list, whose buffer may be freed before the copy.
void ListHdr::AssignElems(const void* src, int32_t n) {
  void* to = ResizeForFill(n);
  if (to) std::memcpy(to, src, static_cast<std::size_t>(Bytes(cnt, len)));
}

void ListHdr::ShrinkToFit() {
  if (cap == cnt) return;
  if (cnt == 0) {
    std::free(data);
    data = nullptr;
  } else {
    data = static_cast<char*>(HeapRealloc(data, Bytes(cnt, len)));
  }
  cap = cnt;
}

void ListHdr::InsertItems(int32_t n, int32_t at) {
  if (n < 0 || n > kMaxCount - cnt) {
    ZV_ASSERT_TEXT(false, "n >= 0 && cnt + n <= 0x7fffffff");
    return;
  }
  if (at < 0 || at > cnt) {
    ZV_ASSERT_TEXT(false, "at >= 0 && at <= cnt");
    return;
  }
  if (n == 0) return;
  int32_t c = cnt;
  Reserve(c + n);
  if (at < c) std::memmove(At(at + n), At(at), Bytes(c - at, len));
  // The gap still holds the bytes of the shifted elements, so the defaults are written over them.
  for (int32_t i = at; i < at + n; ++i) std::memcpy(At(i), dflt, static_cast<std::size_t>(len));
}

int32_t ListHdr::RemoveItems(int32_t n, int32_t at) {
  if (at < 0) {
    ZV_ASSERT_TEXT(false, kIdxText);
    return 0;
  }
  int64_t k = static_cast<int64_t>(cnt) - at;
  if (n < k) k = n;
  if (k < 1) return 0;
  int32_t kk = static_cast<int32_t>(k);
  std::memmove(At(at), At(at + kk), Bytes(cnt - at - kk, len));
  cnt -= kk;
  return kk;
}

void ListHdr::Truncate(int32_t n) {
  if (n < 0 || n > cnt) {
    ZV_ASSERT_TEXT(false, "n >= 0 && n <= cnt");
    return;
  }
  cnt = n;
}

void ListHdr::SwapElems(int32_t idx) {
  if (!IndexOk(idx, cnt) || !IndexOk(idx + 1, cnt)) return;
  char* a = At(idx);
  char* b = At(idx + 1);
  // Swapped byte by byte because the element length is known only at run time.
  for (int32_t i = 0; i < len; ++i) {
    char t = a[i];
    a[i] = b[i];
    b[i] = t;
  }
}

// ---- values ----------------------------------------------------------------

Datum::Datum(int32_t t, const void* src, int32_t l) : type(t), len(l) {
  // Code such as DatumValueOr casts a node by its Type(), so a value must not pass for a table or
  // list.
  if (type == DT_NOD || type == DT_LIS) {
    ZV_ASSERT_TEXT(false, "ty != DT_NOD && ty != DT_LIS");
    type = DT_NUL;
  }
  if (len < 0) {
    ZV_ASSERT_TEXT(false, "len >= 0");
    len = 0;
  }
  if (len > 0) {
    // Up to 8 bytes, such as a double, go into held; a 24-byte DT_VEC gets a heap block.
    char* to = len > kInline ? heap = static_cast<char*>(HeapRealloc(nullptr, static_cast<std::size_t>(len))) : held;
    if (src)
      std::memcpy(to, src, static_cast<std::size_t>(len));
    else
      std::memset(to, 0, static_cast<std::size_t>(len));
  }
}

Datum::~Datum() {
  // len alone tells which union member is in use, so it must not change after construction.
  if (len > kInline) std::free(heap);
}

// Bytes() here is the member, not the size helper above; its null for an empty value is harmless
// because the constructor then copies nothing.
Datum* Datum::Clone() const { return new Datum(type, Bytes(), len); }
