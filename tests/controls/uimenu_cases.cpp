// Menu texts gathered from real menus: paths, ids, UTF-8 texts, the parts
// that are left out, and their look-ups.
#include "controls/gui.h"

#include <string>

#include "controls/uimenu.h"
#include "tests/controls/hostkit.h"

HOST_CASE(MenuTextsFromRealMenus) {
  HMENU file = CreatePopupMenu();
  AppendMenuW(file, MF_STRING, 40001, L"&New\tCtrl+N");
  AppendMenuW(file, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(file, MF_STRING, 39999, L"Low");
  AppendMenuW(file, MF_STRING, 40002, L"\u00DCber &Zentrovue");
  HMENU bar = CreateMenu();
  AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), L"&File");
  // Rows left in the table by an earlier case would change the count below.
  ClearUiTextTable();
  CollectMenuTextsOf(bar, "zentrovue_main_menu");
  SortUiTextByOwner();
  // The popup title, 40001 and 40002 make the three rows; the separator and item 39999 add none.
  CHECK_EQ(UiTextTable.size(), size_t{3});
  std::string out;
  // A popup has no command id, so the hash of its title serves as the id under the bar's path.
  CHECK(LookupMenuText(UiTextHash("zentrovue_main_menu"), UiTextHash("File"), out) > 0);
  CHECK_EQ(out, std::string("File"));
  const int32_t path = UiTextHash("zentrovue_main_menu.File");
  CHECK(LookupMenuText(path, 40001, out) > 0);
  // The ampersand and everything from the tab on are cut: "&New\tCtrl+N" gives "New".
  CHECK_EQ(out, std::string("New"));
  CHECK(LookupMenuText(path, 40002, out) > 0);
  CHECK_EQ(out, std::string("\xC3\x9C" "ber Zentrovue"));
  CHECK_EQ(LookupMenuText(path, 39999, out), 0);
  ClearUiTextTable();
  // Destroying the bar also destroys the attached popup.
  DestroyMenu(bar);
}
