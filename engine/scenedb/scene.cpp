#include "scenedb/scene.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "foundation/crash.h"
#include "foundation/tab.h"
#include "scenedb/sceneundo.h"
#include "scenedb/schema.h"

// Reports a failed path check and leaves the operation.
#define SDB_FAIL(text) ::AssertFailed(text, __FILE__, __LINE__)
#define SDB_CHECK(cond, text, ...) \
  do {                             \
    if (!(cond)) {                 \
      SDB_FAIL(text);              \
      return __VA_ARGS__;          \
    }                              \
  } while (0)
#define SDB_INDEX(t, i, ...) \
  SDB_CHECK(static_cast<uint32_t>(i) < static_cast<uint32_t>((t)->Count()), kIdxText, __VA_ARGS__)

namespace {

constexpr const char* kIdxText = "(unsigned int)idx < (unsigned int)cnt";
constexpr const char* kTypeRule = "ty == dmt || ty == DT_NUL || dmt == DT_NUL";
constexpr int32_t kMaxIdx = std::numeric_limits<int32_t>::max() - 1;  // a slot index that can still grow to
constexpr int32_t kMeshListGrowth = 2040;
constexpr int kMaxPath = 5;

// Copies a path of k indexes; everything after the first -1 reads as -1.
// Answers the path's length.
int32_t Norm(int32_t* q, const int32_t* p, int32_t k) {
  int32_t len = k;
  for (int32_t i = 0; i < k; ++i) {
    if (len == k && p[i] == -1) len = i;
    q[i] = i < len ? p[i] : -1;
  }
  for (int32_t i = k; i < kMaxPath + 2; ++i) q[i] = -1;
  return len;
}

bool IsTab(const NodeHdr* n) { return n && n->Type() == DT_NOD; }
bool IsList(const NodeHdr* n) { return n && n->Type() == DT_LIS; }
bool TypeOk(int32_t ty, int32_t dmt) { return ty == dmt || ty == DT_NUL || dmt == DT_NUL; }

// ---- code page conversion --------------------------------------------------

// Code points of bytes 0x80..0x9F in code page 1252 (unassigned bytes map to
// the control code of the same number, as the system conversion does).
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char* CopyText(const char* s) {
  std::size_t n = std::strlen(s);
  char* c = static_cast<char*>(HeapRealloc(nullptr, n + 1));
  std::memcpy(c, s, n + 1);
  return c;
}

char* BuiltinToUtf8(const char* text, int32_t codePage) {
  if (codePage != 1252 && codePage != 28591) return CopyText(text);
  std::string out;
  for (const unsigned char* s = reinterpret_cast<const unsigned char*>(text); *s; ++s) {
    uint32_t cp = *s;
    if (cp >= 0x80 && cp < 0xA0 && codePage == 1252) cp = kCp1252High[cp - 0x80];
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return CopyText(out.c_str());
}

std::atomic<CodePageToUtf8Fn> g_converter{nullptr};

}  // namespace

CodePageToUtf8Fn SetCodePageConverter(CodePageToUtf8Fn fn) { return g_converter.exchange(fn); }

// ---- life ------------------------------------------------------------------

SceneDb::SceneDb() : root(new NodeTab) {}

SceneDb::SceneDb(UndoHooks& hooks) : UndoMgr(hooks), root(new NodeTab) {}

SceneDb::~SceneDb() { delete root; }

void SceneDb::Reset() {
  SDB_CHECK(!holding, "!holding");
  ClearUndo();
  std::unique_ptr<NodeTab> fresh(new NodeTab);
  delete SwapRoot(fresh.release());
  branchname.Clear();
}

void SceneDb::BeginMondo() {
  SDB_CHECK(!holding, "!holding");
  std::unique_ptr<NodeTab> copy(root->Clone());
  std::unique_ptr<Mondo> saved(new Mondo(this));  // holds the current root
  SwapRoot(copy.release());
  BeginWholeTree(saved.release());
}

// ---- slot writers ----------------------------------------------------------

void SceneDb::PutSlot(NodeHdr* node, const int32_t* p, int32_t k) {
  std::unique_ptr<NodeHdr> owned(node);
  int32_t q[kMaxPath + 2];
  int32_t L = Norm(q, p, k);
  SDB_CHECK(L > 0, "a0 != -1");
  NodeTab* t = root;
  for (int32_t i = 0; i < L - 1; ++i) {
    SDB_INDEX(t, q[i]);
    NodeHdr* np = t->Get(q[i]);
    SDB_CHECK(IsTab(np), "np && np->Type() == DT_NOD");
    t = static_cast<NodeTab*>(np);
  }
  int32_t idx = q[L - 1];
  SDB_CHECK(idx >= 0 && idx <= kMaxIdx, "a0 >= 0");
  PutUndo(new NTabChgUndo(t, idx, owned.release()));
}

void SceneDb::MakeNode(int32_t a0, int32_t a1, int32_t a2, int32_t a3) {
  const int32_t p[] = {a0, a1, a2, a3};
  PutSlot(new NodeTab, p, 4);
}

void SceneDb::MakeList(int32_t ty, const void* dflt, int32_t len, int32_t a0, int32_t a1, int32_t a2,
                       int32_t a3) {
  SDB_CHECK(len >= 0, "len >= 0");
  const int32_t p[] = {a0, a1, a2, a3};
  PutSlot(new ListHdr(ty, dflt, len), p, 4);
}

void SceneDb::PutNode(NodeHdr* node, int32_t a0, int32_t a1, int32_t a2, int32_t a3) {
  const int32_t p[] = {a0, a1, a2, a3};
  PutSlot(node, p, 4);
}

// ---- structure -------------------------------------------------------------

void SceneDb::InsertP(int32_t n, const int32_t* p, int32_t k) {
  int32_t q[kMaxPath + 2];
  int32_t L = Norm(q, p, k);
  SDB_CHECK(L > 0, "a0 != -1");
  SDB_CHECK(n >= 0, "n >= 0");
  NodeTab* t = root;
  for (int32_t i = 0;; ++i) {
    if (i == L - 1) {
      int32_t at = q[i], old = t->Count();
      SDB_CHECK(at >= 0 && at <= old, "at >= 0 && at <= cnt");
      SDB_CHECK(n <= std::numeric_limits<int32_t>::max() - old, "cnt + n <= 0x7fffffff");
      if (n == 0) return;
      t->InsertSlots(n, at);
      PutUndo(new InsNTUndo(t, at, n, old));
      return;
    }
    SDB_INDEX(t, q[i]);
    NodeHdr* np = t->Get(q[i]);
    SDB_CHECK(np, "np");
    if (np->Type() == DT_LIS) {
      SDB_CHECK(q[i + 1] != -1 && q[i + 2] == -1, "a1 != -1 && a2 == -1");
      ListHdr* lh = static_cast<ListHdr*>(np);
      int32_t at = q[i + 1], old = lh->Count();
      SDB_CHECK(at >= 0 && at <= old, "at >= 0 && at <= cnt");
      SDB_CHECK(n <= std::numeric_limits<int32_t>::max() - old, "cnt + n <= 0x7fffffff");
      if (n == 0) return;
      lh->InsertItems(n, at);
      PutUndo(new InsListUndo(lh, at, n, old));
      return;
    }
    SDB_CHECK(np->Type() == DT_NOD, "np->Type() == DT_NOD");
    t = static_cast<NodeTab*>(np);
  }
}

void SceneDb::InsertItems(int32_t n, int32_t a0, int32_t a1, int32_t a2, int32_t a3) {
  const int32_t p[] = {a0, a1, a2, a3};
  InsertP(n, p, 4);
}

void SceneDb::InsertItem5(int32_t a0, int32_t a1, int32_t a2, int32_t a3, int32_t a4) {
  const int32_t p[] = {a0, a1, a2, a3, a4};
  InsertP(1, p, 5);
}

void SceneDb::DeleteP(int32_t n, const int32_t* p, int32_t k) {
  int32_t q[kMaxPath + 2];
  int32_t L = Norm(q, p, k);
  SDB_CHECK(L > 0, "a0 != -1");
  NodeTab* t = root;
  for (int32_t i = 0;; ++i) {
    if (i == L - 1) {
      int32_t at = q[i], old = t->Count();
      SDB_CHECK(at >= 0, "idx >= 0");
      int64_t m = static_cast<int64_t>(old) - at;
      if (n < m) m = n;
      if (m <= 0) return;
      int32_t num = static_cast<int32_t>(m);
      // Each child is taken out by its own record, then the empty slots go.
      for (int32_t s = at; s < at + num; ++s)
        if (t->Get(s)) PutUndo(new NTabChgUndo(t, s, nullptr));
      std::unique_ptr<DelNTUndo> rec(new DelNTUndo(t, at, num, old));
      t->DeleteSlots(num, at);
      PutUndo(rec.release());
      return;
    }
    SDB_INDEX(t, q[i]);
    NodeHdr* np = t->Get(q[i]);
    SDB_CHECK(np, "np");
    if (np->Type() == DT_LIS) {
      SDB_CHECK(q[i + 1] != -1 && q[i + 2] == -1, "a1 != -1 && a2 == -1");
      ListHdr* lh = static_cast<ListHdr*>(np);
      int32_t at = q[i + 1];
      SDB_CHECK(at >= 0, "idx >= 0");
      int64_t num = static_cast<int64_t>(lh->Count()) - at;
      if (n < num) num = n;
      SDB_CHECK(num >= 0, "num >= 0");
      if (num == 0) return;
      PutUndo(new DelListUndo(lh, at, static_cast<int32_t>(num)));
      return;
    }
    SDB_CHECK(np->Type() == DT_NOD, "np->Type() == DT_NOD");
    t = static_cast<NodeTab*>(np);
  }
}

void SceneDb::DeleteItems(int32_t n, int32_t a0, int32_t a1, int32_t a2, int32_t a3) {
  const int32_t p[] = {a0, a1, a2, a3};
  DeleteP(n, p, 4);
}

void SceneDb::DeleteItems5(int32_t n, int32_t a0, int32_t a1, int32_t a2, int32_t a3, int32_t a4) {
  const int32_t p[] = {a0, a1, a2, a3, a4};
  DeleteP(n, p, 5);
}

void SceneDb::SwapItems(int32_t a0, int32_t a1, int32_t a2) {
  const int32_t p[] = {a0, a1, a2};
  int32_t q[kMaxPath + 2];
  int32_t L = Norm(q, p, 3);
  SDB_CHECK(L > 0, "a0 != -1");
  NodeTab* t = root;
  for (int32_t i = 0;; ++i) {
    if (i == L - 1) {
      int32_t idx = q[i];
      SDB_CHECK(idx >= 0 && idx < t->Count() - 1, "idx+1 < nt->Count()");
      PutUndo(new SwapNTUndo(t, idx));
      return;
    }
    SDB_INDEX(t, q[i]);
    NodeHdr* np = t->Get(q[i]);
    SDB_CHECK(np, "np");
    if (np->Type() == DT_LIS) {
      SDB_CHECK(q[i + 1] != -1 && q[i + 2] == -1, "a1 != -1 && a2 == -1");
      ListHdr* lh = static_cast<ListHdr*>(np);
      int32_t idx = q[i + 1];
      SDB_CHECK(idx >= 0 && idx < lh->Count() - 1, "idx+1 < lh->Count()");
      PutUndo(new SwapListUndo(lh, idx));
      return;
    }
    SDB_CHECK(np->Type() == DT_NOD, "np->Type() == DT_NOD");
    t = static_cast<NodeTab*>(np);
  }
}

// ---- values ----------------------------------------------------------------

void SceneDb::SetValueP(int32_t ty, const void* src, int32_t len, const int32_t* p, int32_t k) {
  int32_t q[kMaxPath + 2];
  int32_t L = Norm(q, p, k);
  SDB_CHECK(L > 0, "a0 != -1");
  SDB_CHECK(len >= 0, "len >= 0");
  NodeTab* t = root;
  for (int32_t i = 0; i < L - 1; ++i) {
    SDB_INDEX(t, q[i]);
    NodeHdr* np = t->Get(q[i]);
    bool last = i == L - 2;  // np holds the slot or element being set
    if (last && IsList(np)) {
      ListHdr* lh = static_cast<ListHdr*>(np);
      int32_t e = q[L - 1];
      SDB_CHECK(e >= 0 && lh->Elem_Type() == ty && lh->Elem_Len() == len,
                "a0 >= 0 && lh->Elem_Type() == ty && lh->Elem_Len() == len");
      SDB_CHECK(e <= kMaxIdx, "a0 < 0x7fffffff");
      std::unique_ptr<char[]> zeros;
      if (!src && len > 0) {
        zeros.reset(new char[len]());
        src = zeros.get();
      }
      PutUndo(new ListChgUndo(lh, e, src));
      return;
    }
    if (last && np && !IsTab(np)) {
      SDB_FAIL("0");  // a datum holds no slots
      return;
    }
    SDB_CHECK(IsTab(np), "np->Type() == DT_NOD");
    t = static_cast<NodeTab*>(np);
  }
  int32_t idx = q[L - 1];
  SDB_CHECK(idx >= 0 && idx <= kMaxIdx, "a0 >= 0");
  NodeHdr* xp = idx < t->Count() ? t->Get(idx) : nullptr;
  SDB_CHECK(!xp || (xp->Type() != DT_NOD && xp->Type() != DT_LIS),
            "!xp || (xp->Type() != DT_NOD && xp->Type() != DT_LIS)");
  int32_t dmt = xp ? xp->Type() : DT_NUL;
  SDB_CHECK(TypeOk(ty, dmt), kTypeRule);
  SDB_CHECK(ty != DT_NOD && ty != DT_LIS, "ty != DT_NOD && ty != DT_LIS");
  PutUndo(new NTabChgUndo(t, idx, new Datum(ty, src, len)));
}

void SceneDb::SetValue(int32_t ty, const void* src, int32_t len, int32_t a0, int32_t a1, int32_t a2,
                       int32_t a3) {
  const int32_t p[] = {a0, a1, a2, a3};
  SetValueP(ty, src, len, p, 4);
}

void SceneDb::SetValue5(int32_t ty, const void* src, int32_t len, int32_t a0, int32_t a1, int32_t a2,
                        int32_t a3, int32_t a4) {
  const int32_t p[] = {a0, a1, a2, a3, a4};
  SetValueP(ty, src, len, p, 5);
}

void SceneDb::GetValueP(int32_t ty, void* dst, int32_t len, const int32_t* p, int32_t k) const {
  int32_t q[kMaxPath + 2];
  int32_t L = Norm(q, p, k);
  // A failed check leaves zeros in the destination, never stale bytes.
  auto fail = [&](const char* text) {
    if (dst && len > 0) std::memset(dst, 0, static_cast<std::size_t>(len));
    ::AssertFailed(text, __FILE__, __LINE__);
  };
  const NodeHdr* np = root;
  int32_t i = 0;
  while (np->Type() == DT_NOD) {
    const NodeTab* t = static_cast<const NodeTab*>(np);
    if (i >= L) return fail("0");
    if (static_cast<uint32_t>(q[i]) >= static_cast<uint32_t>(t->Count())) return fail(kIdxText);
    np = t->Get(q[i++]);
    if (!np) return fail("np");
  }
  int32_t a1 = q[i], a2 = q[i + 1];
  const void* from;
  if (np->Type() == DT_LIS) {
    const ListHdr* lh = static_cast<const ListHdr*>(np);
    if (!(a1 >= 0 && a2 == -1 && lh->Elem_Type() == ty && lh->Elem_Len() == len))
      return fail("a1 >= 0 && a2 == -1 && lh->Elem_Type() == ty && lh->Elem_Len() == len");
    from = a1 < lh->Count() ? lh->Elem(a1) : lh->Default();
  } else {
    const Datum* dm = static_cast<const Datum*>(np);
    if (!(a1 == -1 && dm->Elem_Len() == len)) return fail("a1 == -1 && dm->Elem_Len() == len");
    if (!TypeOk(ty, dm->Type())) return fail(kTypeRule);
    from = dm->Bytes();
  }
  if (dst && from && len > 0) std::memcpy(dst, from, static_cast<std::size_t>(len));
}

void SceneDb::GetValue(int32_t ty, void* dst, int32_t len, int32_t a0, int32_t a1, int32_t a2,
                       int32_t a3) const {
  const int32_t p[] = {a0, a1, a2, a3};
  GetValueP(ty, dst, len, p, 4);
}

void SceneDb::GetValue5(int32_t ty, void* dst, int32_t len, int32_t a0, int32_t a1, int32_t a2, int32_t a3,
                        int32_t a4) const {
  const int32_t p[] = {a0, a1, a2, a3, a4};
  GetValueP(ty, dst, len, p, 5);
}

namespace {

// The list at the end of a path whose other nodes are tables; null (after the
// report) otherwise.
ListHdr* ListAtEnd(NodeTab* root, const int32_t* p, int32_t k) {
  int32_t q[kMaxPath + 2];
  int32_t L = Norm(q, p, k);
  SDB_CHECK(L > 0, "0", nullptr);
  NodeTab* t = root;
  for (int32_t i = 0;; ++i) {
    SDB_INDEX(t, q[i], nullptr);
    NodeHdr* np = t->Get(q[i]);
    if (i == L - 1) {
      SDB_CHECK(IsList(np), "0", nullptr);
      return static_cast<ListHdr*>(np);
    }
    SDB_CHECK(IsTab(np), "np->Type() == DT_NOD", nullptr);
    t = static_cast<NodeTab*>(np);
  }
}

}  // namespace

void SceneDb::SetListDefault(int32_t ty, const void* src, int32_t len, int32_t a0, int32_t a1, int32_t a2) {
  const int32_t p[] = {a0, a1, a2};
  ListHdr* lh = ListAtEnd(root, p, 3);
  if (!lh) return;
  SDB_CHECK(lh->Elem_Type() == ty && lh->Elem_Len() == len, "lh->Elem_Type() == ty && lh->Elem_Len() == len");
  std::unique_ptr<char[]> zeros;
  if (!src && len > 0) {
    zeros.reset(new char[len]());
    src = zeros.get();
  }
  PutUndo(new ListDefaultUndo(lh, src));
}

void SceneDb::GetListDefault(int32_t ty, void* dst, int32_t len, int32_t a0, int32_t a1, int32_t a2) const {
  const int32_t p[] = {a0, a1, a2};
  ListHdr* lh = ListAtEnd(root, p, 3);
  bool ok = lh && lh->Elem_Type() == ty && lh->Elem_Len() == len;
  if (!ok && dst && len > 0) std::memset(dst, 0, static_cast<std::size_t>(len));
  if (!lh) return;
  SDB_CHECK(ok, "lh->Elem_Type() == ty && lh->Elem_Len() == len");
  if (dst && len > 0) std::memcpy(dst, lh->Default(), static_cast<std::size_t>(len));
}

void SceneDb::ReserveMeshList(int32_t mesh, int32_t attribute) {
  const int32_t p[] = {A_MESH, mesh, attribute};
  if (ListHdr* lh = ListAtEnd(root, p, 3)) lh->SetGrowthStep(kMeshListGrowth);
}

// ---- queries ---------------------------------------------------------------

int32_t SceneDb::GetType(int32_t a0, int32_t a1, int32_t a2, int32_t a3) const {
  const int32_t p[] = {a0, a1, a2, a3};
  int32_t q[kMaxPath + 2];
  int32_t L = Norm(q, p, 4);
  const NodeHdr* np = root;
  int32_t i = 0;
  while (np->Type() == DT_NOD) {
    const NodeTab* t = static_cast<const NodeTab*>(np);
    if (i >= L) return DT_NOD;
    SDB_INDEX(t, q[i], DT_NUL);
    np = t->Get(q[i++]);
    if (!np) {
      SDB_CHECK(i >= L, "a1 == -1", DT_NUL);
      return DT_NUL;
    }
  }
  if (np->Type() == DT_LIS) return i >= L ? DT_LIS : static_cast<const ListHdr*>(np)->Elem_Type();
  SDB_CHECK(i >= L, "a1 == -1", DT_NUL);
  return np->Type();
}

int32_t SceneDb::GetSafeType(int32_t a0, int32_t a1, int32_t a2, int32_t a3, int32_t a4) const {
  const int32_t p[] = {a0, a1, a2, a3, a4};
  int32_t q[kMaxPath + 2];
  int32_t L = Norm(q, p, 5);
  const NodeHdr* np = root;
  int32_t i = 0;
  while (np->Type() == DT_NOD) {
    const NodeTab* t = static_cast<const NodeTab*>(np);
    if (i >= L) return DT_NOD;
    if (q[i] >= t->Count()) return DT_NUL;
    SDB_INDEX(t, q[i], DT_NUL);
    np = t->Get(q[i++]);
    if (!np) {
      SDB_CHECK(i >= L, "a1 == -1", DT_NUL);
      return DT_NUL;
    }
  }
  if (np->Type() == DT_LIS) return i >= L ? DT_LIS : static_cast<const ListHdr*>(np)->Elem_Type();
  SDB_CHECK(i >= L, "a1 == -1", DT_NUL);
  return np->Type();
}

namespace {

int32_t CountAt(const NodeTab* root, const int32_t* p, bool safe) {
  int32_t q[kMaxPath + 2];
  int32_t L = Norm(q, p, 4);
  const NodeHdr* np = root;
  int32_t i = 0;
  while (np->Type() == DT_NOD) {
    const NodeTab* t = static_cast<const NodeTab*>(np);
    if (i >= L) return t->Count();
    if (safe && q[i] >= t->Count()) return 0;
    SDB_INDEX(t, q[i], 0);
    np = t->Get(q[i++]);
    if (!np) {
      if (!safe) SDB_CHECK(i >= L, "a1 == -1", 0);
      return 0;
    }
  }
  SDB_CHECK(np->Type() == DT_LIS, "np->Type() == DT_NOD", 0);
  SDB_CHECK(i >= L, "a1 == -1", 0);
  return static_cast<const ListHdr*>(np)->Count();
}

}  // namespace

int32_t SceneDb::GetCount(int32_t a0, int32_t a1, int32_t a2, int32_t a3) const {
  const int32_t p[] = {a0, a1, a2, a3};
  return CountAt(root, p, false);
}

int32_t SceneDb::GetSafeCount(int32_t a0, int32_t a1, int32_t a2, int32_t a3) const {
  const int32_t p[] = {a0, a1, a2, a3};
  return CountAt(root, p, true);
}

int32_t SceneDb::GetLen(int32_t a0, int32_t a1, int32_t a2, int32_t a3) const {
  const int32_t p[] = {a0, a1, a2, a3};
  int32_t q[kMaxPath + 2];
  int32_t L = Norm(q, p, 4);
  const NodeHdr* np = root;
  int32_t i = 0;
  while (np->Type() == DT_NOD) {
    const NodeTab* t = static_cast<const NodeTab*>(np);
    if (i >= L) return 0;
    SDB_INDEX(t, q[i], 0);
    np = t->Get(q[i++]);
    if (!np) {
      SDB_CHECK(i >= L, "a1 == -1", 0);
      return 0;
    }
  }
  if (np->Type() == DT_LIS) return static_cast<const ListHdr*>(np)->Elem_Len();
  SDB_CHECK(i >= L, "a1 == -1", 0);
  return static_cast<const Datum*>(np)->Elem_Len();
}

NodeHdr* SceneDb::GetNode(int32_t a0, int32_t a1, int32_t a2, int32_t a3) const {
  const int32_t p[] = {a0, a1, a2, a3};
  int32_t q[kMaxPath + 2];
  int32_t L = Norm(q, p, 4);
  NodeTab* t = root;
  for (int32_t i = 0; i < L; ++i) {
    SDB_INDEX(t, q[i], nullptr);
    NodeHdr* np = t->Get(q[i]);
    if (i == L - 1) return np;
    SDB_CHECK(IsTab(np), "np && np->Type() == DT_NOD", nullptr);
    t = static_cast<NodeTab*>(np);
  }
  return root;
}

void SceneDb::CopyNodesFromArgs(int32_t count, const SceneDb& src, const int32_t* args, int32_t nargs) {
  int32_t dst[4], from[4], nd = 0, ns = 0, i = 0;
  while (i < nargs && args[i] >= 0 && nd < 4) dst[nd++] = args[i++];
  SDB_CHECK(nd > 0 && i < nargs && args[i] < 0, "a0 != -1");
  ++i;
  while (i < nargs && args[i] >= 0 && ns < 4) from[ns++] = args[i++];
  SDB_CHECK(ns > 0 && (i == nargs || args[i] < 0), "a0 != -1");
  for (int32_t k = nd; k < 4; ++k) dst[k] = -1;
  for (int32_t k = ns; k < 4; ++k) from[k] = -1;
  for (int32_t c = 0; c < count; ++c) {
    const NodeHdr* n = src.GetNode(from[0], from[1], from[2], from[3]);
    PutNode(n ? n->Clone() : nullptr, dst[0], dst[1], dst[2], dst[3]);
    ++dst[nd - 1];
    ++from[ns - 1];
  }
}

// ---- in-place access -------------------------------------------------------

void* SceneDb::GetElemAddr(int32_t ty, int32_t len, int32_t a0, int32_t a1, int32_t a2, int32_t a3,
                           int32_t a4) {
  const int32_t p[] = {a0, a1, a2, a3, a4};
  int32_t q[kMaxPath + 2];
  int32_t L = Norm(q, p, 5);
  NodeHdr* np = root;
  int32_t i = 0;
  while (np->Type() == DT_NOD) {
    NodeTab* t = static_cast<NodeTab*>(np);
    SDB_CHECK(i < L, "0", nullptr);
    SDB_INDEX(t, q[i], nullptr);
    np = t->Get(q[i++]);
    SDB_CHECK(np, "np", nullptr);
  }
  if (np->Type() != DT_LIS) return nullptr;
  ListHdr* lh = static_cast<ListHdr*>(np);
  int32_t a = q[i];
  SDB_CHECK(lh->Elem_Type() == ty && lh->Elem_Len() == len && q[i + 1] == -1,
            "lh->Elem_Type() == ty && lh->Elem_Len() == len && a2 == -1", nullptr);
  if (lh->Count() == 0 && a == 0) return nullptr;
  SDB_CHECK(a >= 0 && a < lh->Count(), "a1 >= 0 && a1 < cnt", nullptr);
  return lh->Elem(a);
}

void* SceneDb::GetDatumAddr(int32_t ty, int32_t len, int32_t a0, int32_t a1, int32_t a2, int32_t a3) {
  const int32_t p[] = {a0, a1, a2, a3};
  int32_t q[kMaxPath + 2];
  int32_t L = Norm(q, p, 4);
  NodeHdr* np = root;
  int32_t i = 0;
  while (np->Type() == DT_NOD) {
    NodeTab* t = static_cast<NodeTab*>(np);
    SDB_CHECK(i < L, "0", nullptr);
    SDB_INDEX(t, q[i], nullptr);
    np = t->Get(q[i++]);
    SDB_CHECK(np, "np", nullptr);
  }
  if (np->Type() == DT_LIS) return nullptr;
  Datum* dm = static_cast<Datum*>(np);
  SDB_CHECK(i >= L && dm->Elem_Len() == len, "a1 == -1 && dm->Elem_Len() == len", nullptr);
  SDB_CHECK(ty == dm->Type(), "ty == dmt", nullptr);
  return dm->Bytes();
}

// ---- annotations -----------------------------------------------------------

NodeHdr* SceneDb::NodeForScratch(const int32_t* p, int32_t k) const {
  int32_t q[kMaxPath + 2];
  int32_t L = Norm(q, p, k);
  NodeHdr* np = root;
  NodeTab* t = root;
  for (int32_t i = 0; i < L; ++i) {
    SDB_INDEX(t, q[i], nullptr);
    np = t->Get(q[i]);
    if (i < L - 1) {
      SDB_CHECK(IsTab(np), "np && np->Type() == DT_NOD", nullptr);
      t = static_cast<NodeTab*>(np);
    }
  }
  SDB_CHECK(np, "np", nullptr);
  SDB_CHECK(np->ScratchList(), "0", nullptr);
  return np;
}

NodeScratch** SceneDb::AddScratch(NodeScratch* s, int32_t a0, int32_t a1, int32_t a2) {
  std::unique_ptr<NodeScratch> owned(s);
  const int32_t p[] = {a0, a1, a2};
  NodeHdr* np = NodeForScratch(p, 3);
  if (!np) return nullptr;
  NodeScratch** head = np->ScratchList();
  if (owned) {
    owned->next = *head;
    *head = owned.release();
  }
  return head;
}

NodeScratch* SceneDb::FindScratch(int32_t id, int32_t a0, int32_t a1, int32_t a2) const {
  const int32_t p[] = {a0, a1, a2};
  NodeHdr* np = NodeForScratch(p, 3);
  if (!np) return nullptr;
  for (NodeScratch* s = *np->ScratchList(); s; s = s->next)
    if (s->id == id) return s;
  return nullptr;
}

void SceneDb::RemoveMeshScratch(NodeScratch* s, int32_t mesh, int32_t attribute) {
  const int32_t p[] = {A_MESH, mesh, attribute};
  NodeHdr* np = NodeForScratch(p, 3);
  if (!np || !s) return;
  for (NodeScratch** pp = np->ScratchList(); *pp; pp = &(*pp)->next) {
    if (*pp == s) {
      *pp = s->next;
      delete s;
      return;
    }
  }
}

int32_t SceneDb::GetScratchValue(int32_t id, int32_t a0, int32_t a1, int32_t a2, int32_t a3) const {
  const int32_t p[] = {a0, a1, a2, a3};
  NodeHdr* np = NodeForScratch(p, 4);
  if (!np) return 0;
  for (NodeScratch* s = *np->ScratchList(); s; s = s->next)
    if (s->id == id) return s->value;
  return 0;
}

void SceneDb::SetScratchValue(int32_t id, int32_t value, int32_t a0, int32_t a1, int32_t a2, int32_t a3) {
  const int32_t p[] = {a0, a1, a2, a3};
  NodeHdr* np = NodeForScratch(p, 4);
  if (!np) return;
  NodeScratch** head = np->ScratchList();
  for (NodeScratch* s = *head; s; s = s->next) {
    if (s->id == id) {
      s->value = value;
      return;
    }
  }
  NodeScratch* s = new NodeScratch(id, value);
  s->next = *head;
  *head = s;
}

// ---- text conversion -------------------------------------------------------

int32_t SceneDb::ConvertStringsToUtf8(int32_t codePage, NodeTab* table) {
  if (codePage == 65001) return 0;
  NodeTab* t = table ? table : root;
  CodePageToUtf8Fn conv = g_converter.load();
  if (!conv) conv = BuiltinToUtf8;
  int32_t n = 0;
  for (int32_t i = 0; i < t->Count(); ++i) {
    NodeHdr* np = t->Get(i);
    if (!np) continue;
    if (np->Type() == DT_NOD) {
      n += ConvertStringsToUtf8(codePage, static_cast<NodeTab*>(np));
      continue;
    }
    if (np->Type() != DT_STR) continue;
    const Datum* dm = static_cast<const Datum*>(np);
    const char* b = static_cast<const char*>(dm->Bytes());
    if (!b) continue;
    // The stored length counts the terminating zero; never read past it.
    std::string text(b, strnlen(b, static_cast<std::size_t>(dm->Elem_Len())));
    bool high = false;
    for (char c : text) high |= (static_cast<unsigned char>(c) & 0x80) != 0;
    if (!high) continue;
    std::unique_ptr<char, decltype(&std::free)> u(conv(text.c_str(), codePage), &std::free);
    if (!u || text == u.get()) continue;
    std::size_t ul = std::strlen(u.get());
    if (ul >= static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) continue;
    PutUndo(new NTabChgUndo(t, i, new Datum(DT_STR, u.get(), static_cast<int32_t>(ul + 1))));
    ++n;
  }
  return n;
}
