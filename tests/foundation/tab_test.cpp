/*
 * Exercises the growable array Tab, the paged PagedTab and the pointer table PtrTabOwned through
 * their public calls. The Tab tests pin exact capacities and buffer addresses, so changing the
 * growth rule or reallocating at another moment fails them. The PagedTab tests pin page counts and
 * the stability of element addresses, and the PtrTabOwned tests count destructor calls. Failed
 * checks are matched by their expression text, or answered with Continue through a scoped hook to
 * see what the access then yields.
 */
#include "foundation/tab.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/expect_assert.h"

namespace {

// Must match the asserted expression character for character. The unsigned cast lets one
// comparison reject negatives too: -1 becomes 4294967295, which is not below any count.
constexpr const char* kIndexCheck = "(unsigned int)idx < (unsigned int)cnt";

// Capacities seen while appending n elements (each new capacity once).
std::vector<int> CapacitySteps(int n, int step) {
  Tab<int> t;
  std::vector<int> caps;
  for (int i = 0; i < n; ++i) {
    if (step > 0)
      t.Append(i, step);
    else
      t.Append(i);
    if (caps.empty() || caps.back() != t.Capacity()) caps.push_back(t.Capacity());
  }
  // Reading everything back shows that the elements survived each reallocation.
  for (int i = 0; i < n; ++i) EXPECT_EQ(t[i], i);
  return caps;
}

TEST(Tab, GrowthSteps) {
  struct Case {
    int step;  // 0: default rule
    int appends;
    std::vector<int> caps;
  };
  // By default the capacity grows by (3 * capacity + 32) / 8, so 0 gives 4, 4 gives 9 and 9 gives
  // 16. With a step it grows by the larger of the step and 3/8 of the capacity: for step 16, 32
  // gives 48 (12 is below 16), but 48 gives 66 (18 is above it). Each append count equals the last
  // capacity listed, so the final buffer ends up full.
  const Case cases[] = {
      {0, 228, {4, 9, 16, 26, 39, 57, 82, 116, 163, 228}},
      {16, 123, {16, 32, 48, 66, 90, 123}},
      {256, 1452, {256, 512, 768, 1056, 1452}},
      {4, 30, {4, 8, 12, 16, 22, 30}},
  };
  for (const Case& c : cases) EXPECT_EQ(CapacitySteps(c.appends, c.step), c.caps) << "step " << c.step;
}

TEST(Tab, DefaultRuleAppliesToEveryElementSize) {
  struct Big {
    double v[5];
  };
  Tab<Big> t;
  std::vector<int> caps;
  for (int i = 0; i < 26; ++i) {
    t.Append(Big{{double(i), 0, 0, 0, 0}});
    if (caps.empty() || caps.back() != t.Capacity()) caps.push_back(t.Capacity());
  }
  EXPECT_EQ(caps, (std::vector<int>{4, 9, 16, 26}));
  EXPECT_EQ(t[25].v[0], 25.0);
}

TEST(Tab, NewTabHasNoBuffer) {
  Tab<int> t;
  EXPECT_EQ(t.Count(), 0);
  EXPECT_EQ(t.Capacity(), 0);
  EXPECT_EQ(t.Data(), nullptr);
}

TEST(Tab, IndexOutOfRangeIsReported) {
  Tab<int> t;
  // The const reference selects the const operator[], which has to make the same check.
  const Tab<int>& ct = t;
  EXPECT_ZV_ASSERT(t[0], kIndexCheck);
  EXPECT_ZV_ASSERT(ct[0], kIndexCheck);
  for (int i = 0; i < 3; ++i) t.Append(i);
  for (int idx : {-1, 3, 4, INT32_MIN, INT32_MAX}) {
    EXPECT_ZV_ASSERT(t[idx], kIndexCheck);
    EXPECT_ZV_ASSERT(ct[idx], kIndexCheck);
  }
  EXPECT_ZV_ASSERT(t.SetCount(-1), "n >= 0");
  EXPECT_EQ(t.Count(), 3);
}

// Installs itself for its own lifetime and puts the previous hook back, so nested instances must
// be destroyed in reverse order. Answering Continue lets execution go on past the failed check.
class ContinueHook final : public CrashHook {
 public:
  ContinueHook() : prev_(SetCrashHook(this)) {}
  ~ContinueHook() override { SetCrashHook(prev_); }
  CrashAnswer Report(const char*) override {
    ++calls;
    return CrashAnswer::Continue;
  }
  int calls = 0;

 private:
  CrashHook* prev_;
};

TEST(Tab, ContinuedOutOfRangeAccessYieldsZeroedScratch) {
  struct Rec {
    int a;
    double b;
  };
  Tab<Rec> t;
  t.Append(Rec{7, 1.5});
  ContinueHook hook;
  Rec& r = t[5];
  EXPECT_EQ(r.a, 0);
  EXPECT_EQ(r.b, 0.0);
  r.a = 99;  // writes land in the scratch element, not beyond the buffer
  // The 99 written through r is gone: the scratch element is zeroed again for each failed access.
  EXPECT_EQ(t[-1].a, 0);
  EXPECT_EQ(hook.calls, 2);
  EXPECT_EQ(t.Count(), 1);
  EXPECT_EQ(t[0].a, 7);
}

TEST(Tab, AppendOfOwnElementWhileGrowing) {
  Tab<int64_t> t;
  for (int i = 0; i < 4; ++i) t.Append(100 + i);
  // A full buffer is the precondition here: only then must the next append reallocate while its
  // argument still refers into the old buffer.
  ASSERT_EQ(t.Count(), t.Capacity());
  t.Append(t[0]);  // the buffer moves during this append
  t.Append(t[4], 16);
  EXPECT_EQ(t[4], 100);
  EXPECT_EQ(t[5], 100);
}

TEST(Tab, ClearKeepsCapacity) {
  Tab<int> t;
  t.SetCount(100);
  EXPECT_EQ(t.Capacity(), 100);
  int* buf = t.Data();
  t.Clear();
  EXPECT_EQ(t.Count(), 0);
  EXPECT_EQ(t.Capacity(), 100);
  for (int i = 0; i < 100; ++i) t.Append(i);
  EXPECT_EQ(t.Capacity(), 100);
  EXPECT_EQ(t.Data(), buf);
  t.Append(100);
  // The 101st element triggers the default growth: 100 + 332 / 8 = 141.
  EXPECT_EQ(t.Capacity(), 100 + (300 + 32) / 8);
}

TEST(Tab, SetCount) {
  Tab<int> t;
  for (int i = 0; i < 5; ++i) t.Append(i);  // capacity 9
  t.SetCount(2);
  EXPECT_EQ(t.Count(), 2);
  EXPECT_EQ(t.Capacity(), 9);
  t.SetCount(7);
  EXPECT_EQ(t.Capacity(), 9);
  t.SetCount(37);
  EXPECT_EQ(t.Count(), 37);
  EXPECT_EQ(t.Capacity(), 37);  // exactly n, not rounded
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(t[1], 1);
  t.SetCount(3);
  EXPECT_EQ(t.Capacity(), 37);
}

TEST(Tab, MoveTransfersTheBuffer) {
  Tab<int> a;
  for (int i = 0; i < 10; ++i) a.Append(i);
  int* buf = a.Data();
  Tab<int> b(std::move(a));
  EXPECT_EQ(b.Data(), buf);
  EXPECT_EQ(b.Count(), 10);
  EXPECT_EQ(a.Count(), 0);
  EXPECT_EQ(a.Data(), nullptr);
  // The target already holds an element and a buffer, so the move assignment has to replace
  // existing contents.
  Tab<int> c;
  c.Append(1);
  c = std::move(b);
  EXPECT_EQ(c.Count(), 10);
  EXPECT_EQ(c[9], 9);
}

// Reports each destruction through a counter owned by the test, which must outlive the object.
struct Counted {
  explicit Counted(int* d) : deaths(d) {}
  virtual ~Counted() { ++*deaths; }
  int* deaths;
};
struct CountedChild : Counted {
  CountedChild(int* d, int* c) : Counted(d), childDeaths(c) {}
  ~CountedChild() override { ++*childDeaths; }
  int* childDeaths;
};

TEST(Tab, DeleteAllSkipsNullsAndKeepsBuffer) {
  int deaths = 0, childDeaths = 0;
  Tab<Counted*> t;
  t.Append(new Counted(&deaths));
  t.Append(nullptr);
  t.Append(new CountedChild(&deaths, &childDeaths));
  t.Append(nullptr);
  t.Append(new Counted(&deaths));
  int cap = t.Capacity();
  t.DeleteAll();
  EXPECT_EQ(deaths, 3);
  EXPECT_EQ(childDeaths, 1);  // through the virtual destructor
  EXPECT_EQ(t.Count(), 0);
  EXPECT_EQ(t.Capacity(), cap);
  EXPECT_NE(t.Data(), nullptr);
}

TEST(Tab, AppendPastLargestCountIsReported) {
  Tab<char> t;
  t.SetCount(Tab<char>::kMaxCount);  // address space only; the pages are never touched
  EXPECT_ZV_ASSERT(t.Append('x'), "cnt < 0x7fffffff");
  EXPECT_EQ(t.Count(), Tab<char>::kMaxCount);
  EXPECT_ZV_ASSERT(t.Append('x', 16), "cnt < 0x7fffffff");
  // One below the limit, an append still succeeds and fills the last valid index.
  t.SetCount(Tab<char>::kMaxCount - 1);
  t.Append('y');
  EXPECT_EQ(t.Count(), Tab<char>::kMaxCount);
  EXPECT_EQ(t[Tab<char>::kMaxCount - 1], 'y');
}

TEST(PagedTab, PagesAndAddressStability) {
  PagedTab<int64_t> p;
  EXPECT_EQ(p.Count(), 0);
  EXPECT_EQ(p.PageCount(), 0);
  int64_t* page0 = p.Append(0);
  const int64_t* first = &p[0];
  EXPECT_EQ(first, page0);
  // Append returns the start of the page that holds the new element, not the element's own
  // address.
  for (int i = 1; i < 16384; ++i) EXPECT_EQ(p.Append(i), page0);
  EXPECT_EQ(p.PageCount(), 1);  // element 16383 is the last of page 0
  int64_t* page1 = p.Append(16384);
  EXPECT_NE(page1, page0);
  EXPECT_EQ(&p[16384], page1);
  EXPECT_EQ(p.PageCount(), 2);
  for (int i = 16385; i < 1000000; ++i) p.Append(i);
  EXPECT_EQ(p.Count(), 1000000);
  // Rounds up to whole pages: 61 pages hold 999424 elements, so the remaining 576 need a 62nd.
  EXPECT_EQ(p.PageCount(), (1000000 + 16383) / 16384);
  EXPECT_EQ(&p[0], first);
  EXPECT_EQ(&p[16384], page1);
  for (int i = 0; i < 1000000; i += 977) ASSERT_EQ(p[i], i);
  EXPECT_EQ(p[999999], 999999);
  EXPECT_EQ(&p[16383] + 1, page0 + 16384);
}

TEST(PagedTab, ClearReusesPages) {
  PagedTab<int> p;
  for (int i = 0; i < 20000; ++i) p.Append(i);
  const int* page0 = &p[0];
  p.Clear();
  EXPECT_EQ(p.Count(), 0);
  EXPECT_EQ(p.PageCount(), 2);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(p.Append(-i), page0);
  EXPECT_EQ(p.PageCount(), 2);
  EXPECT_EQ(p[99], -99);
}

TEST(PagedTab, GrowZeroed) {
  PagedTab<double> p;
  for (int i = 0; i < 10; ++i) p.Append(i + 1.0);
  p.GrowZeroed(40000);
  EXPECT_EQ(p.Count(), 40000);
  EXPECT_EQ(p.PageCount(), 3);
  EXPECT_EQ(p[9], 10.0);
  // The first new element, both sides of the first page boundary, the start of page 2 and the last
  // element.
  for (int i : {10, 16383, 16384, 32768, 39999}) EXPECT_EQ(p[i], 0.0) << i;
  p[39999] = 5;
  // Pages kept by Clear are zeroed again where the count grows over them.
  p.Clear();
  p.Append(1);
  p.GrowZeroed(40000);
  EXPECT_EQ(p.PageCount(), 3);
  EXPECT_EQ(p[0], 1.0);
  // This slot held 10.0 before Clear, so a zero here proves that the reused page was wiped.
  EXPECT_EQ(p[9], 0.0);
  EXPECT_EQ(p[39999], 0.0);
  p.GrowZeroed(5);  // never shrinks
  EXPECT_EQ(p.Count(), 40000);
  EXPECT_ZV_ASSERT(p.GrowZeroed(-1), "n >= 0");
}

TEST(PagedTab, IndexOutOfRangeIsReported) {
  PagedTab<int> p;
  const PagedTab<int>& cp = p;
  EXPECT_ZV_ASSERT(p[0], kIndexCheck);
  p.Append(1);
  for (int idx : {-1, 1, 16384}) {
    EXPECT_ZV_ASSERT(p[idx], kIndexCheck);
    EXPECT_ZV_ASSERT(cp[idx], kIndexCheck);
  }
  ContinueHook hook;
  // Index 16384 would lie on a second page that was never allocated, yet the continued access
  // still reads zero.
  EXPECT_EQ(p[16384], 0);
  EXPECT_EQ(hook.calls, 1);
}

TEST(PtrTabOwned, FreesExactlyTheOwnedObjects) {
  int deaths = 0;
  // Declared outside the block so that they outlive the table; their own destructors run only
  // after the last check of deaths.
  Counted borrowed1(&deaths), borrowed2(&deaths);
  {
    PtrTabOwned<Counted> t;
    for (int i = 0; i < 3; ++i) t.ptrs.Append(new Counted(&deaths));
    t.ptrs.Append(&borrowed1);
    t.ptrs.Append(&borrowed2);
    // Ownership covers the first owned entries of ptrs, so owned pointers must come before
    // borrowed ones.
    t.owned = 3;
    t.ints.Append(42);
    FreePtrTabOwned(t);
    EXPECT_EQ(deaths, 3);
    EXPECT_EQ(t.owned, 0);
    EXPECT_EQ(t.ptrs.Count(), 0);
    EXPECT_EQ(t.ptrs.Data(), nullptr);
    EXPECT_EQ(t.ints.Data(), nullptr);
    FreePtrTabOwned(t);  // a second call finds nothing to free
    t.ptrs.Append(new Counted(&deaths));
    t.owned = 1;
  }  // the destructor frees what is owned then
  EXPECT_EQ(deaths, 4);
}

TEST(PtrTabOwned, OwnedCountBeyondTableIsReported) {
  int deaths = 0;
  PtrTabOwned<Counted> t;
  t.ptrs.Append(new Counted(&deaths));
  // Claims two owned entries where only index 0 exists, so freeing index 1 fails the check.
  t.owned = 2;
  EXPECT_ZV_ASSERT(FreePtrTabOwned(t), kIndexCheck);
  EXPECT_EQ(deaths, 1);
  // With owned back at 0, the table's destructor does not delete the object a second time.
  EXPECT_EQ(t.owned, 0);
}

}  // namespace
