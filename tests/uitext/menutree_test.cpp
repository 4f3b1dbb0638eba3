/*
 * Builds a small menu tree in memory and runs it through three passes: gathering its texts into
 * the shared UiTextTable, translating it from that table, and translating it from a LangFile. The
 * two table tests sort the table before looking texts up and hold a TableScope, so that rows left
 * over from one test don't reach the next.
 */
#include "uitext/menutree.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "uitext/langfile.h"
#include "uitext/uitext.h"

namespace {

using Item = UiMenu::Item;

Item Cmd(int32_t id, const char* text) {
  Item m;
  m.id = id;
  m.text = text;
  return m;
}

Item Separator() {
  Item m;
  m.separator = true;
  return m;
}

// The fold pushes from left to right, so an item's index is its position in the call. Items are
// moved in because a pop-up carries its sub menu with it.
template <typename... Items>
std::unique_ptr<UiMenu> Menu(Items... items) {
  auto menu = std::make_unique<UiMenu>();
  (menu->items.push_back(std::move(items)), ...);
  return menu;
}

Item Popup(const char* text, std::unique_ptr<UiMenu> sub) {
  Item m;
  m.popup = true;
  m.text = text;
  m.sub = std::move(sub);
  return m;
}

// GatheredKeys expects the ids 39999, 42000 and 51000 to be passed over and 40001 to 40003 and
// 40151 to be gathered. The separator takes an index too, so "Low" is items[3].
std::unique_ptr<UiMenu> MainMenu() {
  return Menu(Popup("&File", Menu(Cmd(40001, "&New\tCtrl+N"), Cmd(40002, "&Open..."), Separator(), Cmd(39999, "Low"),
                                  Cmd(42000, "High"), Cmd(51000, "recent.zvj"),
                                  Popup("&", Menu(Cmd(40003, "Hidden parent"))))),
              Popup("&Help", Menu(Cmd(40151, "&User Manual PDF"))));
}

struct TableScope {
  TableScope() { ClearUiTextTable(); }
  ~TableScope() { ClearUiTextTable(); }
};

}  // namespace

TEST(MenuTree, GatheredKeys) {
  TableScope t;
  CollectMenuTexts(*MainMenu(), "zentrovue_main_menu");
  SortUiTextByOwner();
  // A command is keyed by its id, a pop-up by the hash of its cleaned text. The owner name grows
  // by a dot and the pop-up's text at each level, so the pop-up "&" gives a name that ends in the
  // dot.
  const struct {
    const char* name;
    int32_t sub;
    const char* text;  // null: not gathered
  } cases[] = {
      {"zentrovue_main_menu", UiTextHash("File"), "File"},
      {"zentrovue_main_menu", UiTextHash("Help"), "Help"},
      {"zentrovue_main_menu.File", 40001, "New"},
      {"zentrovue_main_menu.File", 40002, "Open..."},
      {"zentrovue_main_menu.File", 39999, nullptr},
      {"zentrovue_main_menu.File", 42000, nullptr},
      {"zentrovue_main_menu.File", 51000, nullptr},
      {"zentrovue_main_menu.File", UiTextHash(""), nullptr},  // a pop-up of "&" alone
      {"zentrovue_main_menu.File.", 40003, "Hidden parent"},  // though its items are
      {"zentrovue_main_menu.Help", 40151, "User Manual PDF"},
  };
  for (const auto& c : cases) {
    std::string s;
    int32_t r = LookupMenuText(UiTextHash(c.name), c.sub, s);
    EXPECT_EQ(r != 0, c.text != nullptr) << c.name << " " << c.sub;
    if (c.text) EXPECT_EQ(s, c.text) << c.name;
  }
  // Six rows: File, Help, New, Open..., Hidden parent and User Manual PDF.
  EXPECT_EQ(UiTextTable.size(), size_t{6});
}

TEST(MenuTree, TranslationFromTheGatheredTable) {
  TableScope t;
  CollectMenuTexts(*MainMenu(), "zentrovue_main_menu");
  SortUiTextByKey();
  SetUiTextReplacement(FindUiTextByKey(UiTextHash("zentrovue_main_menu.File"), 40002), "\xC3\x96" "ffnen...");
  SetUiTextReplacement(FindUiTextByKey(UiTextHash("zentrovue_main_menu"), UiTextHash("File")), "&Datei");
  SortUiTextByOwner();
  auto owned = MainMenu();
  auto& menu = owned->items;
  TranslateMenuTexts(*owned, "zentrovue_main_menu");
  EXPECT_EQ(menu[0].text, "&Datei");
  EXPECT_EQ(menu[0].sub->items[0].text, "New");  // no translation: the cleaned text
  EXPECT_EQ(menu[0].sub->items[1].text, "\xC3\x96" "ffnen...");
  EXPECT_FALSE(menu[0].sub->items[3].changed);
  EXPECT_EQ(menu[0].sub->items[5].text, "recent.zvj");
  EXPECT_EQ(menu[1].sub->items[0].text, "User Manual PDF");
}

TEST(MenuTree, LanguageFileMenus) {
  std::vector<LangMenuItem> items;
  CollectLangMenuItems(*MainMenu(), items);
  std::vector<std::pair<int32_t, std::string>> got;
  for (const auto& m : items) got.push_back({m.id, m.from});
  // A pop-up follows its own items and has id 0. The ids left out of the table are listed here,
  // but the separator and the pop-up "&" give no entry.
  std::vector<std::pair<int32_t, std::string>> want = {
      {40001, "New"},  {40002, "Open..."},   {39999, "Low"},           {42000, "High"},
      {51000, "recent.zvj"}, {40003, "Hidden parent"}, {0, "File"}, {40151, "User Manual PDF"}, {0, "Help"}};
  EXPECT_EQ(got, want);

  LangFile doc;
  // 40999 is no id of the menu, so "open..." has to find item 40002 by its text, without regard to
  // case. "HELP" finds its pop-up the same way.
  doc.menuItems = {{40001, "New", "Neu"}, {0, "HELP", "Hilfe"}, {40999, "open...", "\xC3\x96" "ffnen"},
                   {40151, "User Manual PDF", ""}};
  SortLangFile(doc);
  auto owned = MainMenu();
  auto& menu = owned->items;
  TranslateMenuFromLangFile(doc, *owned);
  EXPECT_EQ(menu[0].sub->items[0].text, "Neu");
  EXPECT_EQ(menu[0].sub->items[1].text, "\xC3\x96" "ffnen");  // by its English text
  EXPECT_EQ(menu[1].text, "Hilfe");
  EXPECT_EQ(menu[1].sub->items[0].text, "&User Manual PDF");  // an empty translation leaves it
  EXPECT_FALSE(menu[0].changed);
}
