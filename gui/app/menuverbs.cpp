// The listener's menu verbs: the main menu bar, the context menus and the
// menus windows rebuild on request, read, changed and invoked by item
// position or command id.
#include "app/autoverbs.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/mainhooks.h"
#include "app/mainwnd.h"
#include "controls/control.h"
#include "controls/text.h"
#include "listener/conn.h"
#include "listener/execute.h"
#include "listener/handleverbs.h"
#include "listener/verbs.h"

namespace {

constexpr int32_t kTextBytes = 1024;
constexpr int32_t kMaxDepth = 16;
constexpr UINT kGreyed = MFS_GRAYED;  // both disabled bits

// Menus that windows handed out through WM_REBUILD_MENUS (user-interface thread only).
std::vector<HMENU> g_rebuilt;

HMENU MainBar() { return AppMainWnd ? GetMenu(AppMainWnd) : nullptr; }

bool Holds(HMENU root, HMENU m, int32_t depth) {
  if (!root || depth > kMaxDepth || !IsMenu(root)) return false;
  if (root == m) return true;
  const int32_t n = GetMenuItemCount(root);
  for (int32_t i = 0; i < n; ++i)
    if (HMENU sub = GetSubMenu(root, i))
      if (Holds(sub, m, depth + 1)) return true;
  return false;
}

// A menu the program shows: under the menu bar, the context menus, or a
// rebuilt menu.
bool IsProgramMenu(HMENU m) {
  if (!m || !IsMenu(m)) return false;
  if (Holds(MainBar(), m, 0) || Holds(AppUi().context_menus, m, 0)) return true;
  for (HMENU r : g_rebuilt)
    if (Holds(r, m, 0)) return true;
  return false;
}

HMENU ArgMn(ListenerConn& c, int32_t depth) {
  HMENU m = static_cast<HMENU>(c.ArgMenu(depth));
  return m && IsMenu(m) ? m : nullptr;
}

HWND ArgWnd(ListenerConn& c, int32_t depth) {
  HWND w = static_cast<HWND>(c.ArgWindow(depth));
  return IsOwnWindow(w) ? w : nullptr;
}

// The item's cleaned text, id and submenu; false when there is no such item.
bool ReadItem(HMENU m, UINT item, bool byPos, std::string* text, UINT* id, HMENU* sub) {
  if (!m) return false;
  char buf[kTextBytes] = "";
  MENUITEMINFOA info = {};
  info.cbSize = sizeof info;
  info.fMask = MIIM_STRING | MIIM_ID | MIIM_SUBMENU;
  info.dwTypeData = buf;
  info.cch = kTextBytes - 1;
  if (!GetMenuItemInfoU8(m, item, byPos ? TRUE : FALSE, &info)) return false;
  buf[kTextBytes - 1] = '\0';
  if (text) {
    *text = info.dwTypeData ? buf : "";
    StripMenuText(*text);
  }
  if (id) *id = info.wID;
  if (sub) *sub = info.hSubMenu;
  return true;
}

UINT ReadState(HMENU m, UINT item, bool byPos) {
  MENUITEMINFOA info = {};
  info.cbSize = sizeof info;
  info.fMask = MIIM_STATE;
  if (!m || !GetMenuItemInfoA(m, item, byPos ? TRUE : FALSE, &info)) return 0;
  return info.fState;
}

void WriteState(HMENU m, UINT item, bool byPos, UINT bits, bool set) {
  MENUITEMINFOA info = {};
  info.cbSize = sizeof info;
  info.fMask = MIIM_STATE;
  if (!m || !GetMenuItemInfoA(m, item, byPos ? TRUE : FALSE, &info)) return;
  info.fState = set ? (info.fState | bits) : (info.fState & ~bits);
  SetMenuItemInfoA(m, item, byPos ? TRUE : FALSE, &info);
}

// The bar shows a change of its own items at once.
void Shown(HMENU m) {
  if (m && m == MainBar()) DrawMenuBar(AppMainWnd);
}

// The position (by position) or id of the first item named exactly so.
int32_t FindExact(HMENU m, const std::string& name, bool position) {
  const int32_t n = m ? GetMenuItemCount(m) : 0;
  for (int32_t i = 0; i < n; ++i) {
    std::string t;
    UINT id = 0;
    if (ReadItem(m, static_cast<UINT>(i), true, &t, &id, nullptr) && t == name)
      return position ? i : static_cast<int32_t>(id);
  }
  return position ? -1 : 0;
}

void InitMenu(ListenerConn&, SceneDoc* doc) {
  if (doc && MainBar()) CurrentMainHooks().InitMainMenu(*doc, MainBar());
}

void InitMenu1(ListenerConn& c, SceneDoc*) {
  HWND w = ArgWnd(c, 1);
  c.Pop(1);
  HMENU m = w ? reinterpret_cast<HMENU>(SendMessageA(w, WM_REBUILD_MENUS, 0, 0)) : nullptr;
  if (!m || !IsMenu(m)) return c.PushMenu(nullptr);
  g_rebuilt.erase(std::remove_if(g_rebuilt.begin(), g_rebuilt.end(), [](HMENU r) { return !IsMenu(r); }),
                  g_rebuilt.end());
  if (std::find(g_rebuilt.begin(), g_rebuilt.end(), m) == g_rebuilt.end()) g_rebuilt.push_back(m);
  c.PushMenu(m);
}

void TopMenu(ListenerConn& c, SceneDoc*) { c.PushMenu(MainBar()); }

void MenuCount(ListenerConn& c, SceneDoc*) {
  HMENU m = ArgMn(c, 1);
  c.Pop(1);
  c.PushInt(m ? GetMenuItemCount(m) : -1);
}

void FindTopMenu(ListenerConn& c, SceneDoc*) {
  const std::string name = c.ArgString(1);
  c.Pop(1);
  const int32_t pos = FindExact(MainBar(), name, true);
  c.PushMenu(pos >= 0 ? GetSubMenu(MainBar(), pos) : nullptr);
}

void MenuPosByName(ListenerConn& c, SceneDoc*) {
  HMENU m = ArgMn(c, 2);
  const std::string name = c.ArgString(1);
  c.Pop(2);
  c.PushInt(FindExact(m, name, true));
}

void MenuIdByName(ListenerConn& c, SceneDoc*) {
  HMENU m = ArgMn(c, 2);
  const std::string name = c.ArgString(1);
  c.Pop(2);
  c.PushInt(FindExact(m, name, false));
}

void MenuIdByNameRec(ListenerConn& c, SceneDoc*) {
  HMENU m = ArgMn(c, 2);
  const std::string name = c.ArgString(1);
  c.Pop(2);
  c.PushInt(FindMenuItemByText(m, name.c_str()));
}

void SubMenu(ListenerConn& c, SceneDoc*) {
  HMENU m = ArgMn(c, 2);
  const int32_t pos = c.ArgInt(1);
  c.Pop(2);
  c.PushMenu(m && pos >= 0 ? GetSubMenu(m, pos) : nullptr);
}

bool InsertText(HMENU m, int32_t pos, const std::string& name, UINT mask, UINT id, HMENU sub) {
  if (!m) return false;
  MENUITEMINFOA info = {};
  info.cbSize = sizeof info;
  info.fMask = MIIM_FTYPE | MIIM_STRING | MIIM_STATE | mask;
  info.fType = MFT_STRING;
  info.fState = 0;
  info.wID = id;
  info.hSubMenu = sub;
  info.dwTypeData = const_cast<char*>(name.c_str());
  const bool ok = InsertMenuItemA(m, static_cast<UINT>(pos), TRUE, &info) != FALSE;
  if (ok) Shown(m);
  return ok;
}

void NewSubMenu(ListenerConn& c, SceneDoc*) {
  HMENU m = ArgMn(c, 3);
  const int32_t pos = c.ArgInt(2);
  const std::string name = c.ArgString(1);
  c.Pop(3);
  HMENU sub = m ? CreatePopupMenu() : nullptr;
  if (sub && !InsertText(m, pos, name, MIIM_SUBMENU, 0, sub)) {
    DestroyMenu(sub);  // nowhere to hang it
    sub = nullptr;
  }
  c.PushMenu(sub);
}

void NewMenuItem(ListenerConn& c, SceneDoc*) {
  HMENU m = ArgMn(c, 4);
  const int32_t pos = c.ArgInt(3);
  const std::string name = c.ArgString(2);
  const int32_t id = c.ArgInt(1);
  c.Pop(4);
  InsertText(m, pos, name, MIIM_ID, static_cast<UINT>(id), nullptr);
}

// The (menu, item, by position) triple at depths first, first - 1, first - 2.
struct ItemArgs {
  HMENU menu;
  UINT item;
  bool byPos;
};
ItemArgs ReadItemArgs(ListenerConn& c, int32_t first) {
  ItemArgs a;
  a.menu = ArgMn(c, first);
  a.item = static_cast<UINT>(c.ArgInt(first - 1));
  a.byPos = c.ArgInt(first - 2) != 0;
  return a;
}

void DeleteMenuVerb(ListenerConn& c, SceneDoc*) {
  const ItemArgs a = ReadItemArgs(c, 3);
  c.Pop(3);
  if (a.menu && DeleteMenu(a.menu, a.item, a.byPos ? MF_BYPOSITION : MF_BYCOMMAND)) Shown(a.menu);
}

void MenuName(ListenerConn& c, SceneDoc*) {
  const ItemArgs a = ReadItemArgs(c, 3);
  c.Pop(3);
  std::string t;
  ReadItem(a.menu, a.item, a.byPos, &t, nullptr, nullptr);
  c.SendQuoted(t.data(), t.size());
}

void SetMenuName(ListenerConn& c, SceneDoc*) {
  const std::string t = c.ArgString(1);
  if (t.size() > static_cast<size_t>(kTextBytes - 1)) return c.SendWord("BADCMD");  // the arguments stay
  const ItemArgs a = ReadItemArgs(c, 4);
  c.Pop(4);
  if (!a.menu) return;
  MENUITEMINFOA info = {};
  info.cbSize = sizeof info;
  info.fMask = MIIM_FTYPE;
  if (!GetMenuItemInfoA(a.menu, a.item, a.byPos ? TRUE : FALSE, &info)) return;
  info.fMask = MIIM_FTYPE | MIIM_STRING;
  info.fType &= ~static_cast<UINT>(MFT_BITMAP | MFT_SEPARATOR | MFT_OWNERDRAW);
  info.dwTypeData = const_cast<char*>(t.c_str());
  if (SetMenuItemInfoA(a.menu, a.item, a.byPos ? TRUE : FALSE, &info)) Shown(a.menu);
}

void MenuIdByPos(ListenerConn& c, SceneDoc*) {
  HMENU m = ArgMn(c, 2);
  const int32_t pos = c.ArgInt(1);
  c.Pop(2);
  c.PushInt(m ? static_cast<int32_t>(GetMenuItemID(m, pos)) : -1);
}

// "ISMENUCHECKED3"/"ISMENUGRAYED3": 1 when any of the bits is set.
template <UINT Bits>
void IsMenuState(ListenerConn& c, SceneDoc*) {
  const ItemArgs a = ReadItemArgs(c, 3);
  c.Pop(3);
  c.SendInt(ReadState(a.menu, a.item, a.byPos) & Bits ? 1 : 0);
}

// "SETMENUCHECKED4"/"SETMENUGRAYED4": the bits set or cleared.
template <UINT Bits>
void SetMenuState(ListenerConn& c, SceneDoc*) {
  const ItemArgs a = ReadItemArgs(c, 4);
  const bool set = c.ArgInt(1) != 0;
  c.Pop(4);
  WriteState(a.menu, a.item, a.byPos, Bits, set);
  Shown(a.menu);
}

// "CLICKMENUID1/2" and "PCLICKMENUID1/2": WM_COMMAND as the menu sends it
// (wParam the id, code 0; lParam 0), to the main window or the given one.
template <bool ToWindow, bool Post>
void ClickMenuId(ListenerConn& c, SceneDoc*) {
  HWND w = ToWindow ? ArgWnd(c, 2) : AppMainWnd;
  const int32_t id = c.ArgInt(1);
  c.Pop(ToWindow ? 2 : 1);
  if (!w) return;
  const WPARAM wp = static_cast<WPARAM>(static_cast<UINT>(id));
  if (Post)
    PostMessageA(w, WM_COMMAND, wp, 0);
  else
    SendMessageA(w, WM_COMMAND, wp, 0);
}

void ConvertToMenu(ListenerConn& c, SceneDoc*) {
  const std::string t = c.ArgString(1);
  c.Pop(1);
  uint64_t v = 0;
  HMENU m = ListenerParseHandle(t.c_str(), v) ? reinterpret_cast<HMENU>(static_cast<uintptr_t>(v)) : nullptr;
  c.PushMenu(IsProgramMenu(m) ? m : nullptr);
}

int32_t FindIn(HMENU menu, const char* name, int32_t depth) {
  if (!menu || depth > kMaxDepth) return 0;
  const int32_t n = GetMenuItemCount(menu);
  for (int32_t i = 0; i < n; ++i) {
    std::string t;
    UINT id = 0;
    HMENU sub = nullptr;
    if (!ReadItem(menu, static_cast<UINT>(i), true, &t, &id, &sub)) continue;
    if (strcasecmp(t.c_str(), name) == 0) return static_cast<int32_t>(id);
    if (sub)
      if (const int32_t found = FindIn(sub, name, depth + 1)) return found;
  }
  return 0;
}

const struct {
  int32_t code;
  ListenerHandler fn;
} kRows[] = {
    {LVERB_INITMENU, InitMenu},
    {LVERB_INITMENU1, InitMenu1},
    {LVERB_TOPMENU, TopMenu},
    {LVERB_MENUCOUNT1, MenuCount},
    {LVERB_FINDTOPMENU1, FindTopMenu},
    {LVERB_MENUPOSBYNAME2, MenuPosByName},
    {LVERB_MENUIDBYNAME2, MenuIdByName},
    {LVERB_MENUIDBYNAMEREC2, MenuIdByNameRec},
    {LVERB_SUBMENU2, SubMenu},
    {LVERB_NEWSUBMENU3, NewSubMenu},
    {LVERB_NEWMENUITEM4, NewMenuItem},
    {LVERB_DELETEMENU3, DeleteMenuVerb},
    {LVERB_MENUNAME3, MenuName},
    {LVERB_SETMENUNAME4, SetMenuName},
    {LVERB_MENUIDBYPOS2, MenuIdByPos},
    {LVERB_ISMENUCHECKED3, IsMenuState<MFS_CHECKED>},
    {LVERB_SETMENUCHECKED4, SetMenuState<MFS_CHECKED>},
    {LVERB_ISMENUGRAYED3, IsMenuState<kGreyed>},
    {LVERB_SETMENUGRAYED4, SetMenuState<kGreyed>},
    {LVERB_CLICKMENUID1, ClickMenuId<false, false>},
    {LVERB_CLICKMENUID2, ClickMenuId<true, false>},
    {LVERB_PCLICKMENUID1, ClickMenuId<false, true>},
    {LVERB_PCLICKMENUID2, ClickMenuId<true, true>},
    {LVERB_CONVERT2MENU1, ConvertToMenu},
};

}  // namespace

int32_t FindMenuItemByText(HMENU menu, const char* name) { return name ? FindIn(menu, name, 0) : 0; }

void InstallMenuVerbs() {
  for (const auto& r : kRows) RegisterListenerVerb(r.code, r.fn, false);
}

void UninstallMenuVerbs() {
  for (const auto& r : kRows) RegisterListenerVerb(r.code, nullptr, false);
}
