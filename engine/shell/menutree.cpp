/*
 * Walks a menu tree recursively to gather, list or replace its texts. The gathered table is keyed
 * by a menu name and a sub-key: the command id for an item, the hash of the cleaned text for a
 * pop-up. A sub-menu's name is its parent's name, a dot and the pop-up's cleaned text. Gathering
 * and translating must build these keys alike, or lookups miss.
 */
#include "shell/menutree.h"

#include <string>

#include "shell/langfile.h"
#include "shell/uitext.h"

namespace {

std::string Cleaned(const std::string& text) {
  Str s;
  CleanMenuText(text.c_str(), s);
  return s.Text();
}

bool Taken(const MenuItemView& m) { return !m.separator && m.id >= kMenuTextFirstId && m.id <= kMenuTextLastId; }

}  // namespace

void CollectMenuTexts(const std::vector<MenuItemView>& items, const char* name) {
  for (const MenuItemView& m : items) {
    std::string clean = Cleaned(m.text);
    int32_t sub;
    if (m.popup) {
      std::string path = std::string(name) + "." + clean;
      CollectMenuTexts(m.sub, InternMenuName(path.c_str()));
      sub = UiTextHash(clean.c_str());
    } else if (Taken(m)) {
      sub = m.id;
    } else {
      continue;
    }
    if (!clean.empty()) AddMenuText(name, sub, clean.c_str());
  }
}

void TranslateMenuTexts(std::vector<MenuItemView>& items, const char* name) {
  int32_t hash = UiTextHash(name);
  for (MenuItemView& m : items) {
    // Cleaned before the text is replaced, because the keys are built from the text as read.
    std::string clean = Cleaned(m.text);
    int32_t sub;
    if (m.popup) {
      std::string path = std::string(name) + "." + clean;
      TranslateMenuTexts(m.sub, InternMenuName(path.c_str()));
      sub = UiTextHash(clean.c_str());
    } else if (Taken(m)) {
      sub = m.id;
    } else {
      continue;
    }
    Str found;
    // An empty translation counts as none, so the item keeps its text and is not marked changed.
    if (LookupMenuText(hash, sub, found) && found.Len() > 0) {
      m.text = found.Text();
      m.changed = true;
    }
  }
}

void CollectLangMenuItems(const std::vector<MenuItemView>& items, std::vector<LangMenuItem>& out) {
  for (const MenuItemView& m : items) {
    if (m.separator) continue;
    std::string clean = Cleaned(m.text);
    if (m.popup) {
      CollectLangMenuItems(m.sub, out);
      if (!clean.empty()) out.push_back({0, clean, ""});
    } else if (m.id != 0 || !clean.empty()) {
      out.push_back({m.id, clean, ""});
    }
  }
}

void TranslateMenuFromLangFile(const LangFile& doc, std::vector<MenuItemView>& items) {
  for (MenuItemView& m : items) {
    std::string clean = Cleaned(m.text);
    if (m.popup) TranslateMenuFromLangFile(doc, m.sub);
    // A pop-up is looked up with id 0, leaving its cleaned text to identify it.
    const LangMenuItem* e = FindLangMenuItemFor(doc, m.popup ? 0 : m.id, clean.c_str());
    if (e && !e->to.empty()) {
      m.text = e->to;
      m.changed = true;
    }
  }
}
