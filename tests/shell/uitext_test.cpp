/*
 * Checks the built-in user-interface texts: their hash and sub-keys, lookups by owner,
 * replacements, the report of duplicate keys and the trimming of menu texts. The static
 * registrations put small tip tables on global lists, and the lookup test collects, adds and sorts
 * before it looks anything up.
 */
#include "shell/uitext.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/statreg.h"
#include "prefs/settingdef.h"
#include "support/logcapture.h"

namespace {

const TipEntry kEmptyTips[] = {{0, "never"}, {7, "after the end"}};
TipTable kEmptyTable = {"uitext_test_empty", kEmptyTips, nullptr};
StaticRegistration<TipTable> kEmptyReg(TipTableList, kEmptyTable);

// Key 9 occurs twice, which gives CheckUiTextKeys the pair whose message the lookup test searches
// for.
const TipEntry kDupTips[] = {{9, "first"}, {9, "second"}, {0, nullptr}};
TipTable kDupTable = {"uitext_test_dup", kDupTips, nullptr};
StaticRegistration<TipTable> kDupReg(TipTableList, kDupTable);

NamedTip kEmptyNamed = {"uitext_test_emptynamed", "", nullptr};
StaticRegistration<NamedTip> kEmptyNamedReg(NamedTipList, kEmptyNamed);

// The text table is global, so it is emptied on the way in and on the way out, even when an ASSERT
// returns early.
struct TableScope {
  TableScope() { ClearUiTextTable(); }
  ~TableScope() { ClearUiTextTable(); }
};

}  // namespace

TEST(UiText, HashAndSettingSubKeys) {
  EXPECT_EQ(UiTextHash(""), 0);
  EXPECT_EQ(UiTextHash("abc"), 6432038);
  // A long text keeps the arithmetic exact: compare with the formula.
  std::string s(1000, '\xFF');
  // For "abc" the steps are 97 * 257 + 98 = 25027, then 25027 * 257 + 99 = 6432038. The unsigned
  // char makes 0xFF count as 255, not -1.
  uint64_t h = 0;
  for (unsigned char c : s) h = (h * 257 + c) % 2147483647u;
  EXPECT_EQ(UiTextHash(s.c_str()), static_cast<int32_t>(h));

  const struct {
    SettingDef def;
    int32_t sub;
  } cases[] = {
      {{0, 10, -1, {-1, -1, -1}, "", "", "2", "", "t", ""}, 10002},
      {{0, 9, 40, {-1, -1, 3}, "", "", "5", "", "t", ""}, 14005},
      {{0, 8, 40, {2, -1, -1}, "", "", "7", "", "t", ""}, 13007},
      {{0, 7, 40, {-1, 6, -1}, "", "", "", "", "t", ""}, 6},
      {{0, 7, 40, {-1, -1, -1}, "", "", "", "", "t", ""}, 40},
      {{0, 11, -1, {-1, -1, -1}, "", "", "", "", "t", ""}, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(SettingSubKey(c.def), c.sub) << c.sub;
}

TEST(UiText, CollectionLookupsAndKeyCheck) {
  TableScope table;
  CollectUiTexts();
  AddMenuText("m", 40001, "Open");
  SortUiTextByOwner();
  Str s;
  EXPECT_EQ(LookupUiText(kEmptyTips, 7, s), 0);  // nothing after the ending entry
  EXPECT_GT(LookupUiText(&kEmptyNamed, 0, s), 0);
  EXPECT_STREQ(s.Text(), "");
  // A result above 0 is the row number plus one, so r - 1 indexes the table and 0 is left for "not
  // found".
  int32_t r = LookupMenuText(UiTextHash("m"), 40001, s);
  ASSERT_GT(r, 0);
  EXPECT_STREQ(UiTextTable[r - 1].builtin, "Open");
  SetUiTextReplacement(r - 1, "Öffnen");
  EXPECT_EQ(LookupMenuText(UiTextHash("m"), 40001, s), r);
  EXPECT_STREQ(s.Text(), "Öffnen");
  EXPECT_EQ(LookupMenuText(UiTextHash("n"), 40001, s), 0);

  LogCapture log;
  EXPECT_GE(CheckUiTextKeys(), 1);
  bool dup = false;
  for (size_t i = 0; i + 2 < log.Lines().size(); ++i)
    if (log.Lines()[i] == "Dupl tag, uitext_test_dup 9 vs uitext_test_dup 9") {
      dup = true;
      EXPECT_EQ(log.Lines()[i + 1].substr(0, 3), "A: ");
      EXPECT_EQ(log.Lines()[i + 2].substr(0, 3), "B: ");
    }
  EXPECT_TRUE(dup);
}

TEST(UiText, MenuTextCleaning) {
  // Ampersands go, doubled ones too, and the text ends at the first tab.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"&Open\tCtrl+O", "Open"}, {"&", ""}, {"A&&B", "AB"}, {"\tx", ""}, {"plain", "plain"}};
  for (const auto& c : cases) {
    Str s;
    CleanMenuText(c.in, s);
    EXPECT_STREQ(s.Text(), c.out) << c.in;
  }
  EXPECT_EQ(InternMenuName("a.b"), InternMenuName(std::string("a.b").c_str()));
}
