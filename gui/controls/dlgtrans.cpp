/*
 * Puts menus and dialogs into the user's language in three steps: gather the texts from the
 * windows, let the translator change the gathered copy, write the results back. Items and controls
 * are matched by position, so the menu or the child list must not change between gathering and
 * writing. For dialogs a loaded language file takes precedence over the machine translation.
 */
#include "controls/gui.h"

#include "controls/dlgtrans.h"

#include <memory>
#include <string>
#include <vector>

#include "controls/uimenu.h"
#include "foundation/str.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "uitext/langfile.h"
#include "uitext/menutree.h"
#include "uitext/translate.h"

namespace {

// ---------------------------------------------------------------- menus

// Sets the texts of the items marked changed (the string of the item, its
// other type flags kept).
void WriteMenu(HMENU menu, const UiMenu& read) {
  const int32_t n = GetMenuItemCount(menu);
  // Bounded by both counts, since item i of the gathered menu is written to position i of the real
  // one.
  for (int32_t i = 0; i < n && i < static_cast<int32_t>(read.items.size()); ++i) {
    const UiMenu::Item& item = read.items[static_cast<size_t>(i)];
    if (item.changed) {
      MENUITEMINFOA mi = {};
      mi.cbSize = sizeof mi;
      mi.fMask = MIIM_FTYPE;
      // The present type flags are read first, because setting MIIM_FTYPE replaces them as a
      // whole; a radio-check flag, for one, survives this way.
      GetMenuItemInfoA(menu, static_cast<UINT>(i), TRUE, &mi);
      mi.fMask = MIIM_FTYPE | MIIM_STRING;
      mi.fType &= ~static_cast<UINT>(MFT_BITMAP | MFT_OWNERDRAW | MFT_SEPARATOR);
      mi.dwTypeData = const_cast<char*>(item.text.c_str());
      SetMenuItemInfoA(menu, static_cast<UINT>(i), TRUE, &mi);
    }
    // Sub-menus are visited even when their own item is unchanged, as items below it may have
    // changed.
    if (item.popup && item.sub)
      if (HMENU sub = GetSubMenu(menu, i)) WriteMenu(sub, *item.sub);
  }
}

}  // namespace

void TranslateMenu(HMENU menu, const char* name) {
  if (!menu) return;
  std::unique_ptr<UiMenu> read = ReadUiMenu(menu);
  TranslateMenuTexts(*read, name);
  WriteMenu(menu, *read);
}

void TranslateMenuFromFile(HMENU menu, const LangFile& file) {
  if (!menu) return;
  std::unique_ptr<UiMenu> read = ReadUiMenu(menu);
  TranslateMenuFromLangFile(file, *read);
  WriteMenu(menu, *read);
}

namespace {


// Parallel lists: index i in both means the same control, which lets a changed text find its
// window.
struct Children {
  std::vector<HWND> windows;
  std::vector<LangChild> texts;
};

std::string WindowText(HWND hwnd) {
  const int n = GetWindowTextLengthA(hwnd);
  if (n <= 0) return std::string();
  std::string text(static_cast<size_t>(n) + 1, '\0');
  const int got = GetWindowTextA(hwnd, &text[0], n + 1);
  // The reported length may exceed the text really copied, so the string is cut to the copied
  // count, which also drops the terminator.
  text.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return text;
}

// The direct children (not their children) with their class, id and text.
Children DirectChildren(HWND dialog) {
  Children out;
  for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    char cls[256] = "";
    GetClassNameA(c, cls, sizeof cls);
    int32_t id = static_cast<int32_t>(GetDlgCtrlID(c));
    if (id == 0xFFFF) id = -1;  // the id of a static text in a plain template
    out.windows.push_back(c);
    out.texts.push_back({cls, id, WindowText(c)});
  }
  return out;
}

void TranslateFromLangFile(HWND dialog, int32_t id) {
  LangFile& doc = *CurrentLangFile;
  const std::string title = WindowText(dialog);
  const int32_t d = FindLangDialogFor(doc, id, title.c_str());
  // Without an entry for this dialog nothing is changed, not even by machine translation, because
  // the caller returns after this function.
  if (d < 0) return;
  LangDialog& entry = doc.dialogs[static_cast<size_t>(d)];
  if (!entry.to.empty()) SetWindowTextA(dialog, entry.to.c_str());
  Children kids = DirectChildren(dialog);
  // The returned numbers index the gathered children; their texts are read from kids after the
  // call.
  for (int32_t i : ApplyLangDialog(entry, kids.texts))
    SetWindowTextA(kids.windows[static_cast<size_t>(i)], kids.texts[static_cast<size_t>(i)].text.c_str());
}

void MachineTranslate(HWND dialog, int32_t id) {
  std::string title = WindowText(dialog);
  bool titleChanged = false;
  Children kids = DirectChildren(dialog);
  std::vector<DialogChildText> texts;
  texts.reserve(kids.texts.size());
  for (const LangChild& c : kids.texts) texts.push_back({c.cls, c.id, c.text});
  TranslateDialogTexts(id, title, titleChanged, texts);
  if (titleChanged) SetWindowTextA(dialog, title.c_str());
  // texts was filled in the order of kids, so i also picks the window. Unchanged controls get no
  // SetWindowText call.
  for (size_t i = 0; i < texts.size(); ++i)
    if (texts[i].changed) SetWindowTextA(kids.windows[i], texts[i].text.c_str());
}

}  // namespace

void TranslatePreparedDialog(HWND dialog, int32_t id) {
  if (CurrentLangFile) {
    TranslateFromLangFile(dialog, id);
    return;
  }
  Str language;
  PrefString(PREF_ttlanguage, language);
  // Both settings are needed: a chosen language and a nonzero dialog preference.
  if (language.Len() == 0 || !PrefInt(PREF_ttDialogs)) return;
  MachineTranslate(dialog, id);
}
