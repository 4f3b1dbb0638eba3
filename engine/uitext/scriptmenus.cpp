/*
 * Turns a script list into nested menu items and takes such items out again by id range.
 * BuildScriptMenus gets each caption from ScriptMenuText, which lets TranslateTitle swap in an
 * imported title. That title is found through the table registered here, keyed by a hash of the
 * script's file stem.
 */
#include "uitext/scriptmenus.h"

#include <strings.h>

#include <cmath>
#include <cstring>

#include "foundation/statreg.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "uitext/uitext.h"

namespace {

// The built-in titles of the scripts that come with the program, by file stem.
const NamedString kKodrelTitles[] = {
    {"abcimport", "Alembic ABC Scene Import"},
    {"selbyty", "Select By Type"},
    {nullptr, nullptr},
};
// The name must stay equal to the one TranslateTitle looks up.
NamedStringTable kKodrelTitleTable = {"kodrel_titles", kKodrelTitles, nullptr};
StaticRegistration<NamedStringTable> kKodrelTitleReg(NamedStringTableList, kKodrelTitleTable);

// A trailing bar adds no part, but an empty part between two bars is kept: "A||B|" gives "A", ""
// and "B".
std::vector<std::string> SplitMenuPath(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i = 0; i < path.size(); ++i)
    if (path[i] == '|') {
      parts.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  if (start < path.size()) parts.push_back(path.substr(start));
  return parts;
}

bool TranslateTitle(const ScriptEntry& e, std::string& title) {
  Str lang;
  PrefString(PREF_ttlanguage, lang, "");
  if (lang.Len() == 0 || PrefInt(PREF_ttScripts, 0) == 0) return false;
  const NamedStringTable* table = FindNamedStringTable("kodrel_titles");
  if (!table) return false;
  std::string text;
  const int32_t at = LookupUiText(table, ScriptTitleHash(ScriptFileStem(e.path.Text()).Text()), text);
  // The lookup answer is used as a row number counted from 1, so 0 and below mean no row.
  if (at <= 0 || at > static_cast<int32_t>(UiTextTable.size())) return false;
  const UiTextEntry& row = UiTextTable[at - 1];
  if (!row.replacement || row.replacement->empty() || !row.builtIn) return false;
  // A script that shares a file stem but carries a different title keeps its own title.
  if (std::strcmp(row.builtIn, e.title ? e.title : "") != 0) return false;
  title = *row.replacement;
  return true;
}

}  // namespace

int32_t ScriptTitleHash(const char* stem) {
  double h = 0;
  // The remainder stays below 2147483647, so each product is exact in a double and the result fits
  // int32_t. "ab" gives 97 * 257 + 98 = 25027.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(stem); *p; ++p)
    h = std::fmod(h * 257.0 + *p, 2147483647.0);
  return static_cast<int32_t>(h);
}

std::string ScriptMenuText(const ScriptEntry& e) {
  std::string title = e.title ? e.title : "";
  TranslateTitle(e, title);
  const char* prefix = e.origin == 3 ? "***" : e.origin == 2 ? "*" : "";
  return prefix + title;
}

void BuildScriptMenus(std::vector<MenuTree::Item>& menu, const ScriptList& list, int32_t base) {
  std::string kept;
  // stack[k] points to the item list at depth k, with the menu itself at 0. Appending to a list
  // may move its items, which is why only the deepest list on the stack is ever appended to.
  std::vector<std::vector<MenuTree::Item>*> stack{&menu};
  const int32_t room = base == ID_SCRIPTBAR_BASE ? kScriptBarIdRoom : kScriptIdRoom;
  for (int32_t i = 0; i < list.Count() && i < room; ++i) {
    const ScriptEntry& e = *list[i];
    if (e.path.Len() == 0) continue;
    const std::string path = e.menuPath.Text();
    if (strcasecmp(path.c_str(), kept.c_str()) != 0) {
      const std::vector<std::string> now = SplitMenuPath(path), before = SplitMenuPath(kept);
      size_t same = 0;
      while (same < now.size() && same < before.size() && same + 1 < stack.size() &&
             strcasecmp(now[same].c_str(), before[same].c_str()) == 0)
        ++same;
      // Keeps the levels shared with the previous entry's path: after "A|B", the path "A|C" keeps
      // the menu and A, then opens C under A.
      stack.resize(same + 1);
      for (size_t k = same; k < now.size(); ++k) {
        std::vector<MenuTree::Item>& up = *stack.back();
        MenuTree::Item sub;
        sub.popup = true;
        sub.text = now[k];
        up.push_back(std::move(sub));
        stack.push_back(&up.back().items);
      }
      kept = path;
    }
    MenuTree::Item item;
    item.text = ScriptMenuText(e);
    // Passed-over entries still use up their index, so id - base is the entry's place in the list.
    item.id = base + i;
    stack.back()->push_back(std::move(item));
  }
}

void RemoveMenuRange(std::vector<MenuTree::Item>& menu, int32_t low, int32_t high, int32_t first) {
  // Going downwards, an erase moves only positions already visited.
  for (int32_t i = static_cast<int32_t>(menu.size()) - 1; i >= first && i >= 0; --i) {
    MenuTree::Item& it = menu[i];
    if (it.popup) {
      RemoveMenuRange(it.items, low, high, 0);
      // The popup goes whatever ids it held, so first must lie past any popup that is to stay.
      menu.erase(menu.begin() + i);
    } else if (!it.separator && it.id >= low && it.id < high) {
      menu.erase(menu.begin() + i);
    }
  }
}
