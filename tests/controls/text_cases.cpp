// Edit fields, labels and group boxes: commit rules, focus moves, UTF-8 of
// one to four bytes through every text control and the clipboard.
#include "controls/gui.h"

#include <cstring>
#include <string>

#include "controls/control.h"
#include "controls/text.h"
#include "controls/textctl.h"
#include "tests/controls/hostkit.h"

namespace {
using Notes = std::vector<Note>;
Note Changed(int32_t id) { return Note{WM_REDIT_CHANGED, id, 0}; }

std::string TextA(HWND w) {
  char buf[512] = "";
  GetWindowTextA(w, buf, sizeof buf);
  return buf;
}
std::u16string TextW(HWND w) {
  WCHAR buf[512] = {0};
  GetWindowTextW(w, buf, 512);
  return std::u16string(reinterpret_cast<const char16_t*>(buf));
}

// 1, 2, 3 and 4 bytes in UTF-8: A, e acute, euro, a face; and all together.
const char* const kTexts[] = {"A", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                              "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 z"};
const char16_t* const kWide[] = {u"A", u"\u00E9", u"\u20AC", u"\U0001F600", u"A\u00E9\u20AC\U0001F600 z"};
}  // namespace

HOST_CASE(REditCommitRules) {
  HWND host = HostWindow(100, 100, 400, 300);
  HWND e1 = Child(host, "REdit", "start", 41, WS_TABSTOP | 1, 10, 10, 200, 24);
  HWND e2 = Child(host, "REdit", "", 42, WS_TABSTOP | 1, 10, 50, 200, 24);
  REdit* r1 = ControlOf<REdit>(e1);
  REdit* r2 = ControlOf<REdit>(e2);
  CHECK(r1 && r2);
  if (!r1 || !r2) return;
  CHECK_EQ(TextA(e1), std::string("start"));
  TakeNotes();
  // Entering selects everything; each typed key that changes the text commits.
  ClickAt(host, 100, 22);
  CHECK(GetFocus() == r1->edit);
  TypeText(L"ab");
  CHECK_EQ(TakeNotes(), (Notes{Changed(41), Changed(41)}));
  CHECK_EQ(TextA(e1), std::string("ab"));
  // Enter on an unchanged text takes the focus away and says nothing.
  KeyTap(VK_RETURN);
  CHECK(GetFocus() == nullptr);
  CHECK_EQ(TakeNotes(), Notes{});
  // Commit on leave only: typing is not committed, Enter is.
  r1->commitOnLeave = 1;
  ClickAt(host, 100, 22);
  KeyTap(VK_END);
  TypeText(L"c");
  CHECK_EQ(TakeNotes(), Notes{});
  CHECK_EQ(TextA(e1), std::string("ab"));  // the committed text while typing
  KeyTap(VK_RETURN);
  CHECK_EQ(TakeNotes(), Notes{Changed(41)});
  CHECK_EQ(TextA(e1), std::string("abc"));
  // A change typed back to the committed text says nothing on leaving (the
  // commit selected everything: End first).
  KeyTap(VK_END);
  TypeText(L"d");
  KeyTap(VK_BACK);
  // Tab leaves for the next control, into the inner edit of an REdit.
  KeyTap(VK_TAB);
  Pump(50);
  CHECK(GetFocus() == r2->edit);
  CHECK_EQ(TakeNotes(), Notes{});
  KeyTap(VK_TAB, true);
  Pump(50);
  CHECK(GetFocus() == r1->edit);
  // Leaving a changed field commits.
  KeyTap(VK_END);
  TypeText(L"e");
  KeyTap(VK_TAB);
  CHECK_EQ(TakeNotes(), Notes{Changed(41)});
  CHECK_EQ(TextA(e1), std::string("abce"));
  // Pending: Enter commits an unchanged text.
  r2->pending = 1;
  KeyTap(VK_RETURN);
  CHECK_EQ(TakeNotes(), Notes{Changed(42)});
  CHECK_EQ(r2->pending, 0);
  // WM_SETTEXT stores quietly; WM_REDIT_SETNOTIFY commits and tells.
  SetWindowTextA(e2, "quiet");
  CHECK_EQ(TakeNotes(), Notes{});
  CHECK_EQ(TextA(e2), std::string("quiet"));
  SendMessageA(e2, WM_REDIT_SETNOTIFY, 0, reinterpret_cast<LPARAM>("told"));
  CHECK_EQ(TakeNotes(), Notes{Changed(42)});
  CHECK_EQ(TextA(e2), std::string("told"));
  // From another thread the text pointer is refused.
  struct Arg {
    HWND w;
  } arg{e2};
  HANDLE t = CreateThread(
      nullptr, 0,
      [](LPVOID p) WINAPI -> DWORD {
        SendMessageA(static_cast<Arg*>(p)->w, WM_REDIT_SETNOTIFY, 0, reinterpret_cast<LPARAM>("foreign"));
        return 0;
      },
      &arg, 0, nullptr);
  while (WaitForSingleObject(t, 10) == WAIT_TIMEOUT) Pump(10);
  CloseHandle(t);
  CHECK_EQ(TakeNotes(), Notes{});
  CHECK_EQ(TextA(e2), std::string("told"));
}

HOST_CASE(Utf8RoundTrips) {
  HWND host = HostWindow(100, 100, 500, 300);
  const char* classes[] = {"Butt", "Chekr", "Textr", "Groupr", "REdit"};
  for (int k = 0; k < 5; ++k) {
    HWND w = Child(host, classes[k], "", 50 + k, k == 1 ? BS_AUTOCHECKBOX : 0, 10, 10 + 40 * k, 300, 30);
    for (int i = 0; i < 5; ++i) {
      SetWindowTextA(w, kTexts[i]);
      CHECK_EQ(TextA(w), std::string(kTexts[i]));
      CHECK(TextW(w) == std::u16string(kWide[i]));
      SetWindowTextW(w, reinterpret_cast<const WCHAR*>(kWide[i]));
      CHECK_EQ(TextA(w), std::string(kTexts[i]));
      CHECK_EQ(static_cast<size_t>(GetWindowTextLengthA(w)), std::strlen(kTexts[i]));
      if (k == 4) CHECK(TextW(ControlOf<REdit>(w)->edit) == std::u16string(kWide[i]));
    }
    // A buffer of one copies nothing and says so.
    char one[1] = {'x'};
    CHECK_EQ(SendMessageA(w, WM_GETTEXT, 1, reinterpret_cast<LPARAM>(one)), 0);
    CHECK_EQ(one[0], '\0');
    // A short buffer gets what fits and the count copied.
    char four[4];
    SetWindowTextA(w, "abcdef");
    CHECK_EQ(SendMessageA(w, WM_GETTEXT, 4, reinterpret_cast<LPARAM>(four)), 3);
    CHECK_EQ(std::string(four), std::string("abc"));
  }
  // The clipboard, both ways.
  for (int i = 0; i < 5; ++i) {
    PutClipboardText(kTexts[i]);
    char* back = GetClipboardText();
    CHECK(back && std::strcmp(back, kTexts[i]) == 0);
    delete[] back;
    CHECK(OpenClipboard(nullptr));
    HANDLE h = GetClipboardData(CF_UNICODETEXT);
    const auto* w = h ? static_cast<const char16_t*>(GlobalLock(h)) : nullptr;
    CHECK(w && std::u16string(w) == std::u16string(kWide[i]));
    if (w) GlobalUnlock(h);
    CloseClipboard();
  }
  // Only a bitmap on the clipboard: no text.
  CHECK(OpenClipboard(nullptr));
  EmptyClipboard();
  SetClipboardData(CF_BITMAP, CreateBitmap(2, 2, 1, 32, nullptr));
  CloseClipboard();
  CHECK(GetClipboardText() == nullptr);
  // Menu texts come back in UTF-8; a separator leaves the buffer alone.
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING, 7, reinterpret_cast<const WCHAR*>(kWide[4]));
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  char buf[64] = "untouched";
  MENUITEMINFOA mi = {};
  mi.cbSize = sizeof mi;
  mi.fMask = MIIM_STRING | MIIM_ID;
  mi.dwTypeData = buf;
  mi.cch = sizeof buf;
  CHECK(GetMenuItemInfoU8(menu, 0, TRUE, &mi));
  CHECK_EQ(std::string(buf), std::string(kTexts[4]));
  CHECK_EQ(mi.cch, static_cast<UINT>(std::strlen(kTexts[4])));
  CHECK_EQ(mi.wID, 7u);
  std::strcpy(buf, "untouched");
  mi.fMask = MIIM_TYPE;
  mi.dwTypeData = nullptr;
  mi.cch = 0;
  CHECK(GetMenuItemInfoU8(menu, 1, TRUE, &mi));
  CHECK_EQ(std::string(buf), std::string("untouched"));
  DestroyMenu(menu);
}

HOST_CASE(GrouprStaysDisabled) {
  HWND host = HostWindow(100, 100, 300, 200);
  HWND g = Child(host, "Groupr", "Group", 61, 0, 10, 10, 200, 100);
  CHECK(!IsWindowEnabled(g));
  EnableWindow(g, TRUE);
  CHECK(!IsWindowEnabled(g));
  CHECK_EQ(TextA(g), std::string("Group"));
}
