/*
 * Walks a menu tree depth first, either to replace item texts or to list them. The two translating
 * walks write a found text into the item and set its changed flag; an item without a match keeps
 * its text and flag.
 */
#include "uitext/menutree.h"

#include <string>

#include "uitext/langfile.h"

namespace {

bool Taken(const UiMenu::Item& m) { return !m.separator && m.id >= kMenuTextFirstId && m.id <= kMenuTextLastId; }

}  // namespace

void TranslateMenuTexts(UiMenu& menu, const char* name) {
  const char* pooled = InternMenuName(name ? name : "");
  const int32_t hash = UiTextHash(pooled);
  for (UiMenu::Item& m : menu.items) {
    const std::string clean = CleanMenuText(m.text);
    int32_t sub;
    if (m.popup) {
      // Sub-menus are keyed by their dotted path: popup "Recent" in menu "File" recurses as
      // "File.Recent". The path uses the text read before this item is replaced, so it doesn't
      // depend on the translation.
      if (m.sub) TranslateMenuTexts(*m.sub, (std::string(pooled) + "." + clean).c_str());
      sub = UiTextHash(clean.c_str());
    } else if (Taken(m)) {
      sub = m.id;
    } else {
      continue;
    }
    std::string found;
    if (LookupMenuText(hash, sub, found) && !found.empty()) {
      m.text = found;
      m.changed = true;
    }
  }
}

void CollectLangMenuItems(const UiMenu& menu, std::vector<LangMenuItem>& out) {
  for (const UiMenu::Item& m : menu.items) {
    if (m.separator) continue;
    const std::string clean = CleanMenuText(m.text);
    if (m.popup) {
      if (m.sub) CollectLangMenuItems(*m.sub, out);
      if (!clean.empty()) out.push_back({0, clean, ""});
    } else if (m.id != 0 || !clean.empty()) {
      out.push_back({m.id, clean, ""});
    }
  }
}

void TranslateMenuFromLangFile(const LangFile& doc, UiMenu& menu) {
  for (UiMenu::Item& m : menu.items) {
    const std::string clean = CleanMenuText(m.text);
    if (m.popup && m.sub) TranslateMenuFromLangFile(doc, *m.sub);
    // Pop-ups are looked up with id 0, as CollectLangMenuItems lists them.
    const LangMenuItem* e = FindLangMenuItemFor(doc, m.popup ? 0 : m.id, clean.c_str());
    if (e && !e->to.empty()) {
      m.text = e->to;
      m.changed = true;
    }
  }
}
