/*
 * Checks the lists of static records that register themselves during start-up: the records below
 * are put on the global lists by static objects, then looked up by name. A second test builds a
 * list by hand to check its order and the search for duplicate names.
 */
#include "foundation/statreg.h"

#include <gtest/gtest.h>

#include <cstring>


namespace {

const TipEntry kTips[] = {{1001, "First"}, {1002, "Second"}, {0, nullptr}};
TipTable gTipsA = {"statreg_test_a", kTips, nullptr};
TipTable gTipsB = {"statreg_test_b", kTips, nullptr};
// Static objects in one file are initialized from top to bottom, which fixes the order of the two
// tables on the list.
StaticRegistration<TipTable> gRegA(TipTableList, gTipsA);
StaticRegistration<TipTable> gRegB(TipTableList, gTipsB);

NamedTip gNamed = {"statreg_test_tip", "A tip", nullptr};
StaticRegistration<NamedTip> gRegNamed(NamedTipList, gNamed);

const NamedString kPairs[] = {{"k", "v"}, {nullptr, nullptr}};
NamedStringTable gStrings = {"statreg_test_strings", kPairs, nullptr};
StaticRegistration<NamedStringTable> gRegStrings(NamedStringTableList, gStrings);

TEST(StaticRegistrationTest, RecordsAreOnTheirListsBeforeMain) {
  // Registered in file order, so B comes before A on the list.
  const TipTable* a = FindTipTable("statreg_test_a");
  const TipTable* b = FindTipTable("statreg_test_b");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->next, a);
  EXPECT_STREQ(a->tips[1].text, "Second");
  EXPECT_EQ(FindNamedTip("statreg_test_tip"), &gNamed);
  EXPECT_EQ(FindNamedStringTable("statreg_test_strings"), &gStrings);
  EXPECT_EQ(FindTipTable("no such table"), nullptr);
  // Other files linked into the program may register tables too, so only a lower bound holds.
  EXPECT_GE(RegistryCount(TipTableList), 2);
  EXPECT_TRUE(RegistryNamesUnique());
}

TEST(StaticRegistrationTest, ListHoldsReverseOrderAndDetectsDuplicates) {
  const TipTable* head = nullptr;
  TipTable one = {"one", kTips, nullptr}, two = {"two", kTips, nullptr}, again = {"one", kTips, nullptr};
  RegisterStatic(head, one);
  RegisterStatic(head, two);
  EXPECT_EQ(head, &two);
  EXPECT_EQ(two.next, &one);
  EXPECT_EQ(RegistryCount(head), 2);

  // RegistryNamesUnique reads the global lists, so the local one is swapped in. It must be swapped
  // out again before returning, because its records live on this stack frame.
  const TipTable* saved = TipTableList;
  TipTableList = head;
  EXPECT_TRUE(RegistryNamesUnique());
  RegisterStatic(TipTableList, again);
  EXPECT_FALSE(RegistryNamesUnique());
  TipTableList = saved;
}

}  // namespace
