/*
 * Copies a Win32 menu into a UiMenu tree, one recursive call per sub-menu; a null menu gives an
 * empty tree.
 */
#include "controls/gui.h"

#include "controls/uimenu.h"

#include <vector>

#include "controls/text.h"

std::unique_ptr<UiMenu> ReadUiMenu(HMENU menu) {
  auto out = std::make_unique<UiMenu>();
  const int n = menu ? GetMenuItemCount(menu) : 0;
  for (int i = 0; i < n; ++i) {
    MENUITEMINFOA mi = {};
    mi.cbSize = sizeof mi;
    mi.fMask = MIIM_FTYPE | MIIM_ID | MIIM_SUBMENU | MIIM_STRING;
    if (!GetMenuItemInfoU8(menu, static_cast<UINT>(i), TRUE, &mi)) continue;
    UiMenu::Item item;
    item.separator = (mi.fType & MFT_SEPARATOR) != 0;
    item.id = static_cast<int32_t>(mi.wID);
    item.popup = mi.hSubMenu != nullptr;
    if (!item.separator) {
      // The first query had no buffer and so returned only the length, without the terminator: 5
      // characters need 6 bytes. The second query fills the buffer.
      std::vector<char> text(mi.cch + 1, 0);
      mi.dwTypeData = text.data();
      mi.cch = static_cast<UINT>(text.size());
      if (GetMenuItemInfoU8(menu, static_cast<UINT>(i), TRUE, &mi)) item.text.assign(text.data());
    }
    if (item.popup) item.sub = ReadUiMenu(mi.hSubMenu);
    out->items.push_back(std::move(item));
  }
  return out;
}

void CollectMenuTextsOf(HMENU menu, const char* name) { CollectMenuTexts(*ReadUiMenu(menu), name); }
