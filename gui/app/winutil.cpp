/*
 * Reads texts from windows and combo boxes, reads file times, picks the owner for dialogs, and
 * converts paths between Windows and Unix form through Wine. The text readers clear their result
 * before any check, so each early return leaves it empty. The path converters fall back to their
 * input text when Wine offers no name, and free Wine's strings on the process heap.
 */
#include "controls/gui.h"

#include "app/winutil.h"

#include <cstring>
#include <string>
#include <vector>

#include "scene/docfs.h"

// AppMainWnd lives with the controls (the clipboard owner).

void GetWindowClassName(HWND hwnd, Str& out) {
  char name[256] = "";
  if (hwnd) GetClassNameA(hwnd, name, sizeof name);
  out.Assign(name);
}

namespace {

// An id of 0 or less addresses the window itself, so one function serves both a dialog's control
// and a bare control handle.
HWND Addressed(HWND hwnd, int id) {
  if (!hwnd) return nullptr;
  return id > 0 ? GetDlgItem(hwnd, id) : hwnd;
}

}  // namespace

void GetDlgItemStr(HWND hwnd, int id, Str& out) {
  out.Clear();
  HWND w = Addressed(hwnd, id);
  if (!w || !IsWindow(w)) return;
  const int len = GetWindowTextLengthA(w);
  // The slack holds the terminator and a little growth between the two calls: a 5-character text
  // gets 16 bytes.
  std::vector<char> buf(static_cast<size_t>(len < 0 ? 0 : len) + 11, 0);
  GetWindowTextA(w, buf.data(), static_cast<int>(buf.size()));
  buf.back() = 0;
  out.Assign(buf.data());
}

void GetComboSelStr(HWND hwnd, int id, Str& out) {
  out.Clear();
  HWND w = Addressed(hwnd, id);
  if (!w || !IsWindow(w)) return;
  const LRESULT sel = SendMessageA(w, CB_GETCURSEL, 0, 0);
  if (sel < 0) return;
  const LRESULT len = SendMessageA(w, CB_GETLBTEXTLEN, static_cast<WPARAM>(sel), 0);
  if (len < 0) return;
  std::vector<char> buf(static_cast<size_t>(len) + 11, 0);
  if (SendMessageA(w, CB_GETLBTEXT, static_cast<WPARAM>(sel), reinterpret_cast<LPARAM>(buf.data())) < 0) return;
  buf.back() = 0;
  out.Assign(buf.data());
}

std::string ComboSelText(HWND hwnd, int id) {
  Str text;
  GetComboSelStr(hwnd, id, text);
  return text.Text();
}

bool GetFileWriteTime(const char* path, FILETIME* time) {
  if (!time) return false;
  time->dwLowDateTime = time->dwHighDateTime = 0;
  // Only read sharing is granted, so a file that another handle holds open for writing fails here
  // and counts as unreadable.
  HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const BOOL ok = GetFileTime(h, nullptr, nullptr, time);
  CloseHandle(h);
  return ok != 0;
}

namespace {

// Whether the chain of owners from w reaches the main window (w included).
bool OwnedByMain(HWND w) {
  // The depth limit ends the walk even if the owner chain never does.
  for (int depth = 0; w && depth < 64; ++depth, w = GetWindow(w, GW_OWNER))
    if (w == AppMainWnd) return true;
  return false;
}

}  // namespace

HWND GetDlgOwner() {
  if (HWND active = GetActiveWindow()) {
    // A disabled main window means a modal dialog is up, so the active window must own the new
    // one. With the main window enabled, a floating window it owns directly passes ownership on to
    // it.
    if (active == AppMainWnd || (AppMainWnd && !IsWindowEnabled(AppMainWnd))) return active;
    if (GetWindow(active, GW_OWNER) == AppMainWnd) return AppMainWnd;
    return active;
  }
  if (!AppMainWnd) return nullptr;
  HWND candidate = nullptr;
  // GW_HWNDPREV climbs the z-order, so the last match kept is the topmost enabled window of the
  // program.
  for (HWND w = AppMainWnd; w; w = GetWindow(w, GW_HWNDPREV))
    if (IsWindowEnabled(w) && OwnedByMain(w)) candidate = w;
  return candidate ? candidate : AppMainWnd;
}

std::string EnginePathOf(const char* winPath) {
  if (!winPath) return std::string();
  const int n = MultiByteToWideChar(CP_ACP, 0, winPath, -1, nullptr, 0);
  if (n <= 0) return winPath;
  std::vector<WCHAR> wide(static_cast<size_t>(n), 0);
  MultiByteToWideChar(CP_ACP, 0, winPath, -1, wide.data(), n);
  char* unixName = wine_get_unix_file_name(wide.data());
  if (!unixName) return winPath;
  std::string out = unixName;
  HeapFree(GetProcessHeap(), 0, unixName);
  return out;
}

std::string WindowsPathOf(const char* enginePath) {
  const std::string native = NativePath(enginePath);
  WCHAR* dos = wine_get_dos_file_name(native.c_str());
  if (!dos) return native;
  const int n = WideCharToMultiByte(CP_ACP, 0, dos, -1, nullptr, 0, nullptr, nullptr);
  // The count n includes the terminator, which the resize below cuts off: "C:\a" gives n = 5 and a
  // final length of 4. A failed conversion leaves one null byte and so an empty result.
  std::string out(n > 0 ? static_cast<size_t>(n) : 1u, '\0');
  if (n > 0) WideCharToMultiByte(CP_ACP, 0, dos, -1, &out[0], n, nullptr, nullptr);
  HeapFree(GetProcessHeap(), 0, dos);
  out.resize(std::strlen(out.c_str()));
  return out;
}
