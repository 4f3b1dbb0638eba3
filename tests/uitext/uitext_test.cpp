// User-interface text registries: the key hash against Python over random
// bytes, what is gathered from each kind of record and menu, sub-keys of
// setting rows, look-ups before and after a replacement, and the key check.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/statreg.h"
#include "prefs/settingdef.h"
#include "uitext/uitext.h"

namespace {

// The reference runs in a separate python3 process over 3000 random byte strings. Each printed
// line holds the hex of one string and its hash, and is parsed back and compared, so the machine
// running the test needs python3 on its path.
TEST(UitextTest, HashMatchesPythonOverRandomBytes) {
  // By hand: 97, then 97 * 257 + 98 = 25027, then 25027 * 257 + 99 = 6432038, which is still below
  // the modulus 2147483647.
  EXPECT_EQ(UiTextHash("abc"), 6432038);
  EXPECT_EQ(UiTextHash(""), 0);
  EXPECT_EQ(UiTextHash(nullptr), 0);
  // The fixed seed gives the same strings on each run. Lengths go from 0 to 199 and bytes from 0
  // to 255, so zero bytes and bytes above 127 both occur; the latter would hash differently if
  // they were added as signed chars.
  const char* script =
      "import random\n"
      "r = random.Random(9)\n"
      "for _ in range(3000):\n"
      "    b = bytes(r.randrange(256) for _ in range(r.randrange(0, 200)))\n"
      "    h = 0\n"
      "    for c in b: h = (h * 257 + c) % 2147483647\n"
      "    print(b.hex(), h)\n";
  // The shell receives the script between single quotes, so the script itself must not contain
  // one.
  FILE* p = popen((std::string("python3 -c '") + script + "'").c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // A missing or failing python3 gives a non-zero status and ends the test before its output is
  // parsed.
  ASSERT_EQ(pclose(p), 0);
  std::istringstream lines(out);
  std::string hex;
  int64_t want;
  int32_t count = 0;
  while (lines.peek() != EOF && lines.peek() != '\n') {
    std::string line;
    std::getline(lines, line);
    std::istringstream f(line);
    // An empty byte string prints as a blank followed by 0. Reading that with >> would skip the
    // blank and take the 0 for hex, leaving no hash to read.
    if (line[0] == ' ') {
      hex.clear();
      f >> want;
    } else {
      f >> hex >> want;
    }
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
      bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    // The size is passed because the bytes may include zeros, where a C string would end.
    ASSERT_EQ(UiTextHash(bytes.data(), bytes.size()), want) << hex;
    ++count;
  }
  // Output cut short would otherwise pass with fewer comparisons.
  EXPECT_EQ(count, 3000);
}

// The first three expected keys fit 10000 + 1000 * (index + 1) + number: index -1 with "2" gives
// 10002, 3 with "5" gives 14005 and 40 with "7" gives 51007. The rows without a number answer a
// plain index: 6 from the list wins over the attribute 40, then the attribute itself, then -1.
TEST(UitextTest, SettingSubKeys) {
  const struct {
    SettingDef def;
    int32_t subKey;
  } cases[] = {
      {{0, 10, -1, {-1, -1, -1}, "", "", "2", "", "tip", ""}, 10002},
      {{0, 9, 40, {1, 2, 3}, "", "", "5", "", "tip", ""}, 14005},
      {{0, 8, 40, {-1, -1, -1}, "", "", "7", "", "tip", ""}, 51007},  // the attribute as index
      {{0, 3, 40, {6, -1, -1}, "", "", "", "", "tip", ""}, 6},
      {{0, 3, 40, {-1, -1, -1}, "", "", "", "", "tip", ""}, 40},
      {{0, 11, -1, {-1, -1, -1}, "", "", "", "", "tip", ""}, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(SettingSubKey(c.def), c.subKey);
}

// Registers records for one test and puts the program's lists back after it.
class Registries : public ::testing::Test {
 protected:
  // Saving the list heads is enough: with the heads null, a registration cannot reach the
  // program's own records. The gathered table is cleared too, so each test counts just its own
  // entries.
  void SetUp() override {
    tips_ = TipTableList;
    named_ = NamedTipList;
    strings_ = NamedStringTableList;
    settings_ = SettingDefTableList;
    TipTableList = nullptr;
    NamedTipList = nullptr;
    NamedStringTableList = nullptr;
    SettingDefTableList = nullptr;
    ClearUiTextTable();
  }
  // The records registered by a test are locals of its body and are gone by now. Putting the old
  // heads back drops the test's chain without walking it.
  void TearDown() override {
    TipTableList = tips_;
    NamedTipList = named_;
    NamedStringTableList = strings_;
    SettingDefTableList = settings_;
    ClearUiTextTable();
  }

 private:
  const TipTable* tips_;
  const NamedTip* named_;
  const NamedStringTable* strings_;
  SettingDefTable* settings_;
};

// The row with id 0 ends the table, so its text is not read. Of the five rows before it, 1001 and
// 1005 have a text that can be gathered.
const TipEntry kPanelTips[] = {{1001, "Go"}, {1002, nullptr}, {1003, ""}, {1004, UiTextCallback},
                               {1005, "Stop"}, {0, "never"}};
const TipEntry kEmptyTips[] = {{0, "nothing"}, {7, "after the end"}};
// The sub-keys are 3 for the first row, from its attribute, and 10002 for the second. The third
// row has no tip and adds no entry.
const SettingDef kRows[] = {
    {0, 7, 3, {-1, -1, -1}, "k", "Check", "", "0", "Row tip", ""},
    {0, 10, -1, {-1, -1, -1}, "b", "Button", "2", "", "Button tip", ""},
    {0, 3, 4, {-1, -1, -1}, "n", "Number", "", "", nullptr, ""},
};
// A null name ends the list. The empty text of "beta" does not keep it from being gathered, unlike
// an empty text in a tip table.
const NamedString kPairs[] = {{"alpha", "First"}, {"beta", ""}, {nullptr, nullptr}};

// The owner passed to a look-up differs by kind: tip tables and setting rows go by the address of
// their array, named tips and string tables by the address of the record.
TEST_F(Registries, CollectsUsableTextsAndLooksThemUp) {
  TipTable panel{"panel", kPanelTips, nullptr};
  TipTable empty{"empty", kEmptyTips, nullptr};
  SettingDefTable rows{"rows", kRows, 3, nullptr};
  NamedTip blank{"blank_tip", "", nullptr};
  NamedTip hello{"hello_tip", "Hello", nullptr};
  NamedStringTable pairs{"pairs", kPairs, nullptr};
  RegisterStatic(TipTableList, panel);
  RegisterStatic(TipTableList, empty);
  RegisterSettingDefTable(rows);
  RegisterStatic(NamedTipList, blank);
  RegisterStatic(NamedTipList, hello);
  RegisterStatic(NamedStringTableList, pairs);
  CollectUiTexts();
  SortUiTextByOwner();
  // Go, Stop; two setting tips; two named tips; two pairs.
  EXPECT_EQ(UiTextTable.size(), 8u);

  std::string out = "x";
  EXPECT_GT(LookupUiText(kPanelTips, 1001, out), 0);
  EXPECT_EQ(out, "Go");
  for (int32_t id : {1002, 1003, 1004, 0}) {  // null, empty and call-back texts are not gathered
    EXPECT_EQ(LookupUiText(kPanelTips, id, out), 0) << id;
    // A miss empties the string, so the "Go" of the look-up before does not linger.
    EXPECT_EQ(out, "");
  }
  EXPECT_EQ(LookupUiText(kEmptyTips, 7, out), 0);  // a table that ends at once
  EXPECT_GT(LookupSettingTip(kRows, kRows[1], out), 0);
  EXPECT_EQ(out, "Button tip");
  EXPECT_GT(LookupUiText(kRows, 3, out), 0);
  EXPECT_EQ(out, "Row tip");
  EXPECT_GT(LookupUiText(&blank, 0, out), 0);  // an empty named tip is gathered all the same
  EXPECT_EQ(out, "");
  // Within a string table the sub-key is the hash of the entry's name.
  EXPECT_GT(LookupUiText(&pairs, UiTextHash("beta"), out), 0);
  GetNamedTipText(hello, out);
  EXPECT_EQ(out, "Hello");

  // After an import the replacement answers; the index addresses the entry.
  const int32_t at = LookupUiText(kPanelTips, 1005, out);
  // Look-ups answer the position plus one, which leaves 0 free to mean a miss. A 0 here would turn
  // at - 1 into an index far outside the table.
  ASSERT_GT(at, 0);
  UiTextTable[static_cast<size_t>(at - 1)].replacement = std::make_unique<std::string>("Halt");
  EXPECT_EQ(LookupUiText(kPanelTips, 1005, out), at);
  EXPECT_EQ(out, "Halt");
  // Entries of one owner stand in sub-key order, so 1001 comes directly before 1005. Its own text
  // is untouched by the neighbour's replacement.
  EXPECT_EQ(LookupUiText(kPanelTips, 1001, out), at - 1);
  EXPECT_EQ(out, "Go");
  const int32_t tipAt = LookupUiText(&hello, 0, out);
  UiTextTable[static_cast<size_t>(tipAt - 1)].replacement = std::make_unique<std::string>("Hallo");
  GetNamedTipText(hello, out);
  EXPECT_EQ(out, "Hallo");
  NamedTip unknown{"unknown", "Own text", nullptr};
  GetNamedTipText(unknown, out);  // not gathered: its own text
  EXPECT_EQ(out, "Own text");
  EXPECT_EQ(CheckUiTextKeys(), 0);
}

// Builds a two-level menu in which each parent item owns its submenu. The mnemonic mark and the
// shortcut after the tab are there to be stripped, so "&New\tCtrl+N" is later found as "New".
std::unique_ptr<UiMenu> MakeMenu() {
  auto file = std::make_unique<UiMenu>();
  file->items.push_back({false, false, 40001, "&New\tCtrl+N", nullptr});
  file->items.push_back({false, true, 0, "", nullptr});
  // 39999 and 42000 lie just outside the command ids that are gathered; 40001 and 41999 lie
  // inside.
  file->items.push_back({false, false, 39999, "Low", nullptr});
  file->items.push_back({false, false, 42000, "High", nullptr});
  file->items.push_back({false, false, 41999, "&Last", nullptr});
  auto inner = std::make_unique<UiMenu>();
  inner->items.push_back({false, false, 40100, "Inner", nullptr});
  auto menu = std::make_unique<UiMenu>();
  menu->items.push_back({true, false, 0, "&File", std::move(file)});
  menu->items.push_back({true, false, 0, "&", std::move(inner)});  // not gathered, its items are
  return menu;
}

TEST_F(Registries, MenuTextsByPath) {
  // The menu is a temporary that dies with this statement, so the table must not depend on its
  // strings. Four entries remain: File, New, Last and Inner.
  CollectMenuTexts(*MakeMenu(), "zentrovue_main_menu");
  SortUiTextByOwner();
  EXPECT_EQ(UiTextTable.size(), 4u);
  std::string out;
  // A submenu's title is kept under the path of its parent, keyed by the hash of the stripped
  // title. The commands inside are kept under the path with that title appended, keyed by command
  // id.
  EXPECT_GT(LookupMenuText(UiTextHash("zentrovue_main_menu"), UiTextHash("File"), out), 0);
  EXPECT_EQ(out, "File");
  EXPECT_GT(LookupMenuText(UiTextHash("zentrovue_main_menu.File"), 40001, out), 0);
  EXPECT_EQ(out, "New");
  EXPECT_GT(LookupMenuText(UiTextHash("zentrovue_main_menu.File"), 41999, out), 0);
  EXPECT_EQ(LookupMenuText(UiTextHash("zentrovue_main_menu.File"), 39999, out), 0);
  EXPECT_EQ(LookupMenuText(UiTextHash("zentrovue_main_menu.File"), 42000, out), 0);
  // The title "&" strips to nothing, so the path of its items ends in the dot.
  EXPECT_GT(LookupMenuText(UiTextHash("zentrovue_main_menu."), 40100, out), 0);
  EXPECT_EQ(out, "Inner");
  // The second argument is a separate string with equal text, so the match has to come from the
  // text and not from the address passed in.
  EXPECT_EQ(InternMenuName("zentrovue_main_menu.File"), InternMenuName(std::string("zentrovue_main_menu.File")));
  // The same command in another menu is no duplicate.
  CollectMenuTexts(*MakeMenu(), "zentrovue_right-click_menu");
  SortUiTextByOwner();
  EXPECT_EQ(CheckUiTextKeys(), 0);
}

// Two different owners share the name "same", which is one conflict, and the first holds sub-key 5
// twice, which is one duplicate. The conflict takes one line of the report and the duplicate
// three.
TEST_F(Registries, KeyCheckReportsConflictsAndDuplicates) {
  static const TipEntry a[] = {{5, "One"}, {5, "Two"}, {0, nullptr}};
  static const TipEntry b[] = {{9, "Nine"}, {0, nullptr}};
  TipTable first{"same", a, nullptr};
  TipTable second{"same", b, nullptr};
  RegisterStatic(TipTableList, first);
  RegisterStatic(TipTableList, second);
  CollectUiTexts();
  SortUiTextByOwner();
  std::vector<std::string> lines;
  EXPECT_EQ(CheckUiTextKeys(&lines), 2);
  ASSERT_EQ(lines.size(), 4u);
  // rfind with position 0 can match just at the start, so this is a prefix test.
  EXPECT_EQ(lines[0].rfind("Hash conflict, ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find(" same " + std::to_string(UiTextHash("same"))), std::string::npos);
  EXPECT_EQ(lines[1], "Dupl tag, same 5 vs same 5");
  // The two entries have equal keys, so either may come first after the sort.
  EXPECT_TRUE((lines[2] == "A: One" && lines[3] == "B: Two") || (lines[2] == "A: Two" && lines[3] == "B: One"));
  // Left in owner order: look-ups still work.
  std::string out;
  EXPECT_GT(LookupUiText(b, 9, out), 0);
  EXPECT_EQ(out, "Nine");
}

}  // namespace
