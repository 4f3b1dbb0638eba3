/*
 * Checks the scene tree's building blocks: tables of child nodes, lists of equal-sized elements,
 * single values, and the annotations chained to a node. Containers start empty and must be given
 * slots by a reserve, insert or assign before an index is valid, so tests size them first and then
 * fill them through slot exchange or raw element pointers. Calls with bad arguments are expected
 * to raise an assertion with an exact text and leave the container as it was. Later tests combine
 * the pieces into small trees to compare memory figures and deep copies.
 */
#include "scenedb/node.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "support/expect_assert.h"

namespace {

// One comparison covers both ends: cast to unsigned, -1 becomes 4294967295, which is never below a
// valid count. The text must match the asserted expression character for character.
constexpr const char* kIdx = "(unsigned int)idx < (unsigned int)cnt";

// An annotation of another kind, to see that copies keep their own kind.
class TaggedScratch final : public NodeScratch {
 public:
  TaggedScratch(int32_t id, int32_t tag) : NodeScratch(id, 0), tag(tag) {}
  NodeScratch* Clone() const override { return new TaggedScratch(*this); }
  // Unlike the 24 that a plain annotation adds, so the memory total in MemSizeFigures comes out
  // right only if the size is asked of the actual kind.
  int64_t Size() const override { return 100; }
  int32_t tag;

 private:
  TaggedScratch(const TaggedScratch& o) = default;
};

// Reads each element as a double, so it fits only lists made with 8-byte DT_DBL elements.
std::vector<double> Values(const ListHdr& l) {
  std::vector<double> v;
  for (int32_t i = 0; i < l.Count(); ++i) v.push_back(*static_cast<const double*>(l.Elem(i)));
  return v;
}

TEST(NodeTab, ReserveGrowsByTheRule) {
  struct Case {
    int32_t first, second;  // two reserves in a row
    int32_t cap, cnt;
  };
  // A second value of -1 means no second reserve. For 33 the capacity is 33 + 16 = 49; for 5 then
  // 9 it is 5 + 8 = 13, and 9 still fits.
  const Case cases[] = {
      {1, -1, 9, 1},     // n + 8 up to 32
      {32, -1, 40, 32},  //
      {33, -1, 49, 33},  // n + n/2 above 32
      {40, -1, 60, 40},  //
      {40, 10, 60, 40},  // reserving fewer changes nothing
      {5, 9, 13, 9},     // within capacity: count grows, capacity stays
      {0, -1, 0, 0},
  };
  for (const Case& c : cases) {
    NodeTab t;
    t.Reserve(c.first);
    if (c.second >= 0) t.Reserve(c.second);
    EXPECT_EQ(t.Capacity(), c.cap) << c.first << "," << c.second;
    EXPECT_EQ(t.Count(), c.cnt);
    for (int32_t i = 0; i < t.Count(); ++i) EXPECT_EQ(t.Get(i), nullptr);
  }
}

TEST(ListHdr, ReserveGrowsByTheRuleWithDefaults) {
  struct Case {
    int32_t growth, n, cap;
  };
  // Each capacity equals the larger of n + growth and n + n/2. With growth 32, 63 gives 95 rather
  // than 94, 64 gives 96 either way, and 100 gives 150 rather than 132.
  const Case cases[] = {{32, 1, 33}, {32, 100, 150}, {32, 64, 96}, {32, 63, 95}, {2040, 10, 2050}, {1, 1, 2}};
  const double d = 2.5;
  for (const Case& c : cases) {
    ListHdr l(DT_DBL, &d, 8);
    EXPECT_EQ(l.GrowthStep(), 32);
    l.SetGrowthStep(c.growth);
    l.Reserve(c.n);
    EXPECT_EQ(l.Capacity(), c.cap) << c.n;
    ASSERT_EQ(l.Count(), c.n);
    for (int32_t i = 0; i < c.n; ++i) EXPECT_EQ(*static_cast<const double*>(l.Elem(i)), d);
    l.Reserve(c.n - 1);
    EXPECT_EQ(l.Count(), c.n);
  }
}

TEST(ListHdr, AssignElemsHoldsExactlyTheCopiedElements) {
  const int32_t dflt = -1;
  ListHdr l(DT_INT, &dflt, 4);
  l.Reserve(40);
  const std::vector<int32_t> src = {5, 6, 7};
  // The order matters: the first pass must drop the 40 reserved elements, the second must empty
  // the list, and the third must fill it again from nothing.
  for (int32_t n : {3, 0, 2}) {
    l.AssignElems(src.data(), n);
    EXPECT_EQ(l.Count(), n);
    EXPECT_EQ(l.Capacity(), n);
    for (int32_t i = 0; i < n; ++i) EXPECT_EQ(*static_cast<const int32_t*>(l.Elem(i)), src[i]);
  }
  EXPECT_EQ(*static_cast<const int32_t*>(l.Default()), -1);
  // The default has to outlive the assignments: two elements are held here, so slots 2 and 3 are
  // filled from it.
  l.Reserve(4);
  EXPECT_EQ(*static_cast<const int32_t*>(l.Elem(3)), -1);
}

TEST(NodeTab, InsertAndDeleteSlots) {
  struct Case {
    int32_t cnt, n, at;
    std::vector<int> after;  // -1 an empty slot, else the original slot
  };
  const Case cases[] = {
      {6, 5, 3, {0, 1, 2}},        // clipped to the end
      {6, 2, 1, {0, 3, 4, 5}},     //
      {6, 1, 6, {0, 1, 2, 3, 4, 5}},  // at the end: nothing
      {6, 3, 9, {0, 1, 2, 3, 4, 5}},  // past it: nothing
      {6, 0, 0, {0, 1, 2, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    NodeTab t;
    std::vector<NodeHdr*> orig;
    t.Reserve(c.cnt);
    for (int32_t i = 0; i < c.cnt; ++i) {
      // These bare pointers serve only to compare identity. Slots that were deleted are not looked
      // up again.
      orig.push_back(new Datum(DT_INT, &i, 4));
      t.Exchange(i, orig.back());
    }
    int32_t cap = t.Capacity();
    t.DeleteSlots(c.n, c.at);
    ASSERT_EQ(t.Count(), static_cast<int32_t>(c.after.size()));
    for (int32_t i = 0; i < t.Count(); ++i) EXPECT_EQ(t.Get(i), orig[c.after[i]]);
    EXPECT_EQ(t.Capacity(), cap);  // never shrinks
  }

  NodeTab t;
  t.Reserve(2);
  NodeHdr* a = new NodeTab;
  t.Exchange(1, a);
  // The node in slot 1 moves up by three to slot 4, and the gap reads as null.
  t.InsertSlots(3, 1);
  ASSERT_EQ(t.Count(), 5);
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(t.Get(i), nullptr);
  EXPECT_EQ(t.Get(4), a);
  // Inserting at the count itself is allowed and appends; with six slots, 7 is the first position
  // refused.
  t.InsertSlots(1, 5);  // at the end
  EXPECT_EQ(t.Count(), 6);
  EXPECT_ZV_ASSERT(t.InsertSlots(1, 7), "at >= 0 && at <= cnt");
  EXPECT_ZV_ASSERT(t.InsertSlots(-1, 0), "n >= 0");
  EXPECT_ZV_ASSERT(t.DeleteSlots(1, -1), kIdx);
  EXPECT_EQ(t.Count(), 6);
}

TEST(ListHdr, InsertRemoveSwap) {
  const double d = -1, a = 1, b = 2;
  ListHdr l(DT_DBL, &d, 8);
  l.Reserve(2);
  std::memcpy(l.Elem(0), &a, 8);
  std::memcpy(l.Elem(1), &b, 8);
  l.InsertItems(2, 0);
  EXPECT_EQ(Values(l), (std::vector<double>{d, d, a, b}));
  l.InsertItems(1, 4);
  EXPECT_EQ(Values(l), (std::vector<double>{d, d, a, b, d}));
  l.SwapElems(2);
  EXPECT_EQ(Values(l), (std::vector<double>{d, d, b, a, d}));
  // The result is the number really removed: from 3 only two of five elements remain, so 9 is cut
  // to 2. Starting at the count removes 0 without an assertion.
  EXPECT_EQ(l.RemoveItems(9, 3), 2);
  EXPECT_EQ(Values(l), (std::vector<double>{d, d, b}));
  EXPECT_EQ(l.RemoveItems(1, 3), 0);
  EXPECT_ZV_ASSERT(l.InsertItems(1, 4), "at >= 0 && at <= cnt");
  // Swapping works on an element and its right neighbour, so the last element, index 2 of three,
  // has nothing to swap with.
  EXPECT_ZV_ASSERT(l.SwapElems(2), kIdx);
  EXPECT_EQ(Values(l), (std::vector<double>{d, d, b}));
}

TEST(Nodes, IndexChecksFailForNegativeAndPastTheEnd) {
  NodeTab t;
  EXPECT_ZV_ASSERT(t.Get(0), kIdx);
  t.Reserve(2);
  const int32_t bad[] = {-1, 2, -100, 1 << 30};
  for (int32_t i : bad) {
    EXPECT_ZV_ASSERT(t.Get(i), kIdx);
    NodeHdr* n = new NodeTab;
    NodeHdr* back = nullptr;
    EXPECT_ZV_ASSERT(back = t.Exchange(i, n), kIdx);
    // A refused exchange does not take the node over, so it is still the caller's to delete.
    delete n;
    (void)back;
  }
  ListHdr l(DT_INT, nullptr, 4);
  EXPECT_ZV_ASSERT(l.Elem(0), kIdx);
  l.Reserve(1);
  EXPECT_ZV_ASSERT(l.Elem(-1), kIdx);
  EXPECT_ZV_ASSERT(l.Elem(1), kIdx);
  EXPECT_EQ(*static_cast<const int32_t*>(l.Elem(0)), 0);  // a null default is zeros
}

TEST(Datum, HoldsACopyOfItsValue) {
  char text[] = "abc";
  // Length 4 counts the terminating zero, which the string comparison below relies on.
  Datum d(DT_STR, text, 4);
  text[0] = 'x';
  EXPECT_EQ(d.Type(), DT_STR);
  EXPECT_EQ(d.Elem_Len(), 4);
  EXPECT_STREQ(static_cast<const char*>(d.Bytes()), "abc");
  EXPECT_EQ(d.ScratchList(), nullptr);
  Datum empty(DT_NUL, nullptr, 0);
  EXPECT_EQ(empty.Bytes(), nullptr);
  std::unique_ptr<Datum> c(empty.Clone());
  EXPECT_EQ(c->Type(), DT_NUL);
  EXPECT_EQ(c->Bytes(), nullptr);
  EXPECT_ZV_ASSERT(Datum(DT_NOD, nullptr, 0), "ty != DT_NOD && ty != DT_LIS");
  EXPECT_ZV_ASSERT(Datum(DT_LIS, nullptr, 0), "ty != DT_NOD && ty != DT_LIS");
}

// Values of every length around the size kept in the node itself: the bytes
// given, also in a copy, writable in place, aligned for the widest element,
// and up to 8 bytes held within the node.
TEST(Datum, ValuesOfEveryLengthKeepTheirBytes) {
  for (int32_t len = 1; len <= 24; ++len) {
    SCOPED_TRACE(len);
    std::vector<unsigned char> src(static_cast<size_t>(len));
    // Neighbouring bytes differ by 7 and the pattern shifts with the length, so a misplaced or
    // short copy shows up.
    for (int32_t k = 0; k < len; ++k) src[static_cast<size_t>(k)] = static_cast<unsigned char>(0xA0 + 7 * k + len);
    Datum d(DT_CHAR, src.data(), len);
    const std::vector<unsigned char> given = src;
    src.assign(src.size(), 0xEE);  // the datum holds a copy
    ASSERT_NE(d.Bytes(), nullptr);
    EXPECT_EQ(std::memcmp(d.Bytes(), given.data(), given.size()), 0);
    src = given;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(d.Bytes()) % alignof(double), 0u);
    const char* node = reinterpret_cast<const char*>(&d);
    const char* bytes = static_cast<const char*>(d.Bytes());
    // The value must lie wholly inside the object exactly when it has at most 8 bytes; from 9 on
    // it must be elsewhere.
    EXPECT_EQ(bytes >= node && bytes + len <= node + sizeof(Datum), len <= 8);
    // The last byte was 153 + 8 * len, an odd number, so writing the even 0x5A always changes it.
    static_cast<unsigned char*>(d.Bytes())[len - 1] = 0x5A;
    src[static_cast<size_t>(len - 1)] = 0x5A;
    EXPECT_EQ(std::memcmp(static_cast<const Datum&>(d).Bytes(), src.data(), src.size()), 0);
    std::unique_ptr<Datum> c(d.Clone());
    EXPECT_NE(c->Bytes(), d.Bytes());
    EXPECT_EQ(c->Elem_Len(), len);
    EXPECT_EQ(std::memcmp(c->Bytes(), src.data(), src.size()), 0);
    // Zeros without a source.
    Datum z(DT_INT, nullptr, len);
    EXPECT_TRUE(std::all_of(static_cast<const char*>(z.Bytes()), static_cast<const char*>(z.Bytes()) + len,
                            [](char b) { return b == 0; }));
  }
}

TEST(Nodes, MemSizeFigures) {
  NodeTab t;
  EXPECT_EQ(t.MemSize(), 48);
  const double x = 1;
  Datum d(DT_DBL, &x, 8);
  EXPECT_EQ(d.MemSize(), 48);
  ListHdr l(DT_INT, nullptr, 4);
  EXPECT_EQ(l.MemSize(), 84);
  l.Reserve(10);
  // Counts the 10 elements in use plus the default, not the capacity of 42. An empty list
  // therefore still has one element's 4 bytes: 4 + 80 = 84.
  EXPECT_EQ(l.MemSize(), 11 * 4 + 80);
  l.scratch = new NodeScratch(1, 2);
  EXPECT_EQ(l.MemSize(), 11 * 4 + 80 + 24);

  t.Reserve(3);
  t.Exchange(0, d.Clone());
  t.Exchange(2, l.Clone());
  t.scratch = new TaggedScratch(5, 6);
  // Three slots of 8 bytes, the table's own 48, the datum's 48, the list with its annotation at
  // 148, and the tagged annotation's 100 make 368. The empty slot adds only its 8 bytes.
  EXPECT_EQ(t.MemSize(), 3 * 8 + 48 + 48 + (11 * 4 + 80 + 24) + 100);
}

TEST(Nodes, CloneIsDeepAndKeepsAnnotationOrder) {
  NodeTab t;
  t.Reserve(3);
  const double d = 7;
  ListHdr* l = new ListHdr(DT_DBL, &d, 8);
  l->SetGrowthStep(2040);
  l->Reserve(5);
  t.Exchange(0, l);
  NodeTab* sub = new NodeTab;
  sub->Reserve(1);
  sub->Exchange(0, new Datum(DT_INT, &t, 4));
  t.Exchange(2, sub);
  NodeScratch* s1 = new NodeScratch(1, 10);
  NodeScratch* s2 = new TaggedScratch(2, 20);
  s1->next = s2;
  t.scratch = s1;

  std::unique_ptr<NodeTab> c(t.Clone());
  EXPECT_EQ(c->Count(), 3);
  EXPECT_EQ(c->Capacity(), 3);
  EXPECT_EQ(c->Get(1), nullptr);
  ASSERT_NE(c->Get(0), l);
  const ListHdr* cl = static_cast<const ListHdr*>(c->Get(0));
  // The step of 2040 is not carried over: a copy starts with the usual 32, and its capacity is
  // trimmed to the 5 elements held.
  EXPECT_EQ(cl->GrowthStep(), 32);
  EXPECT_EQ(cl->Count(), 5);
  EXPECT_EQ(cl->Capacity(), 5);
  EXPECT_EQ(Values(*cl), Values(*l));
  EXPECT_EQ(*static_cast<const double*>(cl->Default()), 7);
  ASSERT_NE(c->Get(2), sub);
  EXPECT_EQ(static_cast<NodeTab*>(c->Get(2))->Count(), 1);

  // Annotation copies in the same order and of the same kinds; source untouched.
  NodeScratch* c1 = c->scratch;
  ASSERT_NE(c1, nullptr);
  ASSERT_NE(c1->next, nullptr);
  EXPECT_NE(c1, s1);
  EXPECT_EQ(c1->id, 1);
  EXPECT_EQ(c1->value, 10);
  // Succeeds only if each annotation was copied through its own Clone; a plain base copy would
  // lose the tag.
  ASSERT_NE(dynamic_cast<TaggedScratch*>(c1->next), nullptr);
  EXPECT_EQ(static_cast<TaggedScratch*>(c1->next)->tag, 20);
  EXPECT_EQ(c1->next->next, nullptr);
  EXPECT_EQ(t.scratch, s1);
  EXPECT_EQ(s1->next, s2);
  // Equal although the capacities differ, since the figure depends on counts.
  EXPECT_EQ(c->MemSize(), t.MemSize());

  ListHdr empty(DT_INT, nullptr, 4);
  std::unique_ptr<ListHdr> ce(empty.Clone());
  EXPECT_EQ(ce->Count(), 0);
  EXPECT_EQ(ce->Capacity(), 0);
  // Copying an empty list allocates no element storage.
  EXPECT_EQ(ce->Data(), nullptr);
}

}  // namespace
