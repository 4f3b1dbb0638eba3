/*
 * Builds script menus from a hand-made ScriptList and checks nesting, marks, ids, removal by id
 * range and translated titles. Dump flattens a finished tree to lines of text, so that one
 * comparison covers its whole shape. BuildScriptMenus appends to the menu it is given, which is
 * why RemoveMenuRange has to clear the old items before a second build. Titles are translated
 * through the shared UiTextTable, keyed by a hash that is checked against Python.
 */
#include "uitext/scriptmenus.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "prefs/testkit.h"
#include "uitext/uitext.h"
#include "support/pyrun.h"

namespace {

// The default path isn't empty because BuildScriptMenus passes over entries without one. The entry
// comes from a plain new and is deleted by the ListScope whose list it joins.
ScriptEntry* Entry(const char* title, const char* menuPath, int32_t mark, const char* path = "/s/x.kdv") {
  ScriptEntry* e = new ScriptEntry;
  NewScriptEntry(e, mark, title, path, menuPath);
  return e;
}

struct ListScope {
  ScriptList list;
  ~ListScope() {
    for (int32_t i = 0; i < list.Count(); ++i) delete list[i];
  }
};

// "depth text id" per item, popups with id 0.
void Dump(const std::vector<MenuTree::Item>& items, int depth, std::string& out) {
  for (const MenuTree::Item& it : items) {
    out += std::to_string(depth) + " " + it.text + " " + std::to_string(it.id) + "\n";
    if (it.popup) Dump(it.items, depth + 1, out);
  }
}

TEST(ScriptMenus, SubMenusMarksAndIds) {
  ListScope s;
  // Already in merged order, as the scan leaves it.
  s.list.Append(Entry("Ab", "", 1));
  s.list.Append(Entry("Inner", "A|", 1));
  // Mark 1 adds nothing to the title, 2 puts one star before it and 3 puts three.
  s.list.Append(Entry("Deep", "A|B|", 2));
  s.list.Append(Entry("Back", "A|", 1));
  s.list.Append(Entry("Mine", "", 2));
  s.list.Append(Entry("gone", "", 1, ""));  // no path: passed over
  s.list.Append(Entry("shared tool", "Sub|", 3));
  s.list.Append(Entry("Toolbox", "", 1));
  // The next two paths differ in case yet share one sub menu, which keeps the first spelling,
  // "tools".
  s.list.Append(Entry("Hammer", "tools|", 1));
  s.list.Append(Entry("Saw", "Tools|", 1));
  s.list.Append(Entry("Tracker", "", 1));
  std::vector<MenuTree::Item> menu;
  MenuTree::Item fixed;
  fixed.text = "&Again";
  fixed.id = 40048;
  menu.push_back(fixed);
  BuildScriptMenus(menu, s.list, 54000);
  std::string got;
  Dump(menu, 0, got);
  // An id is the base plus the position in the list: "shared tool" is at 6 and gets 54006, so the
  // entry passed over leaves 54005 unused. "Back" returns to the sub menu A after the deeper B.
  EXPECT_EQ(got,
            "0 &Again 40048\n"
            "0 Ab 54000\n"
            "0 A 0\n"
            "1 Inner 54001\n"
            "1 B 0\n"
            "2 *Deep 54002\n"
            "1 Back 54003\n"
            "0 *Mine 54004\n"
            "0 Sub 0\n"
            "1 ***shared tool 54006\n"
            "0 Toolbox 54007\n"
            "0 tools 0\n"
            "1 Hammer 54008\n"
            "1 Saw 54009\n"
            "0 Tracker 54010\n");
  // Removing the range from position 1 leaves the fixed item; a second build
  // gives the same menu.
  RemoveMenuRange(menu, 54000, 55000, 1);
  ASSERT_EQ(menu.size(), 1u);
  EXPECT_EQ(menu[0].id, 40048);
  BuildScriptMenus(menu, s.list, 54000);
  std::string again;
  Dump(menu, 0, again);
  EXPECT_EQ(again, got);
}

TEST(ScriptMenus, RemoveKeepsItemsOutsideTheRange) {
  std::vector<MenuTree::Item> menu(4);
  menu[0].id = 54001;  // before the first position: kept
  menu[1].id = 40001;
  menu[2].id = 54002;
  // The whole pop-up goes, though just its first item is given an id in the range.
  menu[3].popup = true;
  menu[3].items.resize(2);
  menu[3].items[0].id = 54003;
  RemoveMenuRange(menu, 54000, 55000, 1);
  ASSERT_EQ(menu.size(), 2u);
  EXPECT_EQ(menu[0].id, 54001);
  EXPECT_EQ(menu[1].id, 40001);
}

TEST(ScriptMenus, IdsStayInsideTheirRange) {
  ListScope s;
  // Five more than fit: the first 100 get 51200 to 51299 and the rest are left out.
  for (int32_t i = 0; i < 105; ++i) s.list.Append(Entry("bar", "", 1));
  std::vector<MenuTree::Item> menu;
  BuildScriptMenus(menu, s.list, ID_SCRIPTBAR_BASE);
  ASSERT_EQ(menu.size(), 100u);
  EXPECT_EQ(menu.back().id, 51299);
}

// The title keys against the formula computed by Python.
TEST(ScriptMenus, TitleHashMatchesTheFormula) {
  const std::vector<std::string> stems = {"abcimport", "selbyty", "a", "", "zz\xC3\xA9\xC3\xBF_long_stem_name_1234567890",
                                          "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"};
  std::string args;
  for (const std::string& s : stems) {
    std::string hex;
    // The bytes are read as unsigned, since a negative char would be widened to something like
    // ffffffc3 and cut to "ff".
    for (unsigned char c : s) {
      char b[3];
      std::snprintf(b, sizeof b, "%02x", c);
      hex += b;
    }
    args += " '" + (hex.empty() ? std::string("-") : hex) + "'";
  }
  // For "ab" the formula gives 97 * 257 + 98 = 25027. The product stays below 2^40, so the doubles
  // hold it exactly.
  const char* script = R"PY(
import sys
for a in sys.argv[1:]:
    h = 0.0
    for c in (b'' if a == '-' else bytes.fromhex(a)):
        h = (h * 257.0 + c) % 2147483647.0
    print(int(h))
)PY";
  int status = -1;
  const std::string printed = RunPython(script, args, &status);
  ASSERT_EQ(status, 0) << printed;
  std::istringstream in(printed);
  for (const std::string& s : stems) {
    long long want = -1;
    in >> want;
    EXPECT_EQ(ScriptTitleHash(s.c_str()), want) << s;
    EXPECT_EQ(ScriptTitleHash(s.c_str()), UiTextHash(s.c_str())) << s;
  }
}

TEST(ScriptMenus, TranslatedTitles) {
  ScopedPrefs prefs;
  ClearUiTextTable();
  CollectUiTexts();
  SortUiTextByKey();
  // The key comes from the stem of the script's file, abcimport, and not from its title.
  const int32_t at = FindUiTextByKey(UiTextHash("kodrel_titles"), ScriptTitleHash("abcimport"));
  ASSERT_GE(at, 0);
  SetUiTextReplacement(at, "Import de sc\xC3\xA8ne ABC");
  SortUiTextByOwner();
  ListScope s;
  s.list.Append(Entry("Alembic ABC Scene Import", "", 2, "/s/abcimport.kdv"));
  s.list.Append(Entry("My Own Import", "", 1, "/s/abcimport.kdv"));  // another title: kept
  s.list.Append(Entry("Select By Type", "", 1, "/s/selbyty.kdv"));   // no translation: kept
  // The translation shows when a language is set and ttScripts is on; one of the two isn't enough.
  // The star goes before the translated title.
  const struct {
    const char* language;
    int32_t on;
    const char* first;
  } cases[] = {{"", 1, "*Alembic ABC Scene Import"},
               {"Francais", 0, "*Alembic ABC Scene Import"},
               {"Francais", 1, "*Import de sc\xC3\xA8ne ABC"}};
  for (const auto& c : cases) {
    SetPrefString(PREF_ttlanguage, c.language);
    SetPrefInt(PREF_ttScripts, c.on);
    std::vector<MenuTree::Item> menu;
    BuildScriptMenus(menu, s.list, 53000);
    ASSERT_EQ(menu.size(), 3u);
    EXPECT_EQ(menu[0].text, c.first) << c.language << c.on;
    EXPECT_EQ(menu[1].text, "My Own Import");
    EXPECT_EQ(menu[2].text, "Select By Type");
  }
  SetPrefString(PREF_ttlanguage, "");
  SetPrefInt(PREF_ttScripts, 0);
  ClearUiTextTable();
}

}  // namespace
