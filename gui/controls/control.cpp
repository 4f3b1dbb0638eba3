/*
 * Helpers shared by the controls and view windows: finding the object in a window's user-data
 * slot, opening and closing views, repainting, the mouse-focus rule and passing window text in and
 * out. The only state is AppMainWnd, which must be set before a view is opened if the view is to
 * be owned by it.
 */
#include "controls/gui.h"

#include "controls/control.h"

#include <cstring>
#include <string>
#include <strings.h>

#include "foundation/errlog.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "viewmodel/base/vucache.h"

HWND AppMainWnd = nullptr;

void* GetControlObject(HWND hwnd, int id) {
  if (id != -1) hwnd = hwnd ? GetDlgItem(hwnd, id) : nullptr;
  if (!hwnd) return nullptr;
  return reinterpret_cast<void*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
}

HWND OpenViewWindowAt(const char* cls, const char* title, DWORD style, int x, int y, int w, int h, int32_t icon,
                      void* param) {
  HWND view = CreateWindowExA(0, cls, title, style, x, y, w, h, AppMainWnd, nullptr, GetModuleHandleA(nullptr), param);
  if (!view) return nullptr;
  // A missing icon is no failure; the view is returned without one.
  if (HICON shown = static_cast<HICON>(LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(icon), IMAGE_ICON,
                                                  GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0)))
    SendMessageA(view, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(shown));
  return view;
}

HWND OpenViewWindow(const char* cls, const char* title, DWORD style, int32_t vucId, int width, int height,
                    int32_t icon, void* param) {
  int x = CW_USEDEFAULT, y = CW_USEDEFAULT, w = width, h = height;
  VucRect placed;
  // A stored place replaces both position and size, but only when its width is positive; otherwise
  // the defaults above stand.
  if (VucEntry* e = VucAttach(vucId, 1, 1, nullptr); e && e->GetPlacement(placed) && placed.Width() > 0)
    x = placed.left, y = placed.top, w = placed.Width(), h = placed.Height();
  return OpenViewWindowAt(cls, title, style, x, y, w, h, icon, param);
}

bool CloseOnlyView(std::vector<HWND> windows, bool captionedOnly) {
  if (!PrefInt(PREF_only1Misc, 1)) return false;
  // WS_CAPTION is made of two bits, so the whole mask is compared; a window with just a border
  // does not pass as captioned.
  for (HWND w : windows)
    if (IsWindow(w) && (!captionedOnly || (GetWindowLongA(w, GWL_STYLE) & WS_CAPTION) == WS_CAPTION)) {
      SendMessageA(w, WM_CLOSE, 0, 0);
      return true;
    }
  return false;
}

void LogViewFailure(const char* name, UINT msg, const char* what) {
  LogTimestamped((std::string(name) + ": message " + std::to_string(msg) + " failed: " + what).c_str());
}

void RedrawNow(HWND hwnd) {
  // RDW_UPDATENOW has WM_PAINT handled before the call returns, so the state to be shown must be
  // stored first.
  if (hwnd) RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

bool IsClass(HWND hwnd, const char* name) {
  char cls[256] = "";
  if (!hwnd || !GetClassNameA(hwnd, cls, sizeof cls)) return false;
  return strcasecmp(cls, name) == 0;
}

void GrabFocusOnMouse(HWND hwnd, UINT msg) {
  switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_FWD_MOUSEWHEEL:
      SetFocus(hwnd);
      break;
    case WM_MOUSEMOVE: {
      HWND focus = GetFocus();
      if (focus == hwnd) break;
      // The program's own edit class and the system's both count as edit fields.
      if (focus && (IsClass(focus, "REdit") || IsClass(focus, "EDIT"))) break;
      SetFocus(hwnd);
      break;
    }
    default:
      break;
  }
}

LRESULT CopyTextOut(const Str& text, WPARAM size, LPARAM buffer) {
  char* out = reinterpret_cast<char*>(buffer);
  // A size of 0 must leave here, since size - 1 below would wrap to a huge number. The size
  // includes the zero: with 4, the text "check" is copied as "che" and the answer is 3.
  if (!out || size == 0) return 0;
  size_t n = static_cast<size_t>(text.Len());
  if (n > size - 1) n = size - 1;
  std::memcpy(out, text.Text(), n);
  out[n] = 0;
  return static_cast<LRESULT>(n);
}

const char* CreationText(LPARAM lparam) {
  const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lparam);
  // The name may be a number in place of a pointer, so this test must come before its first byte
  // is read. The pointer returned belongs to the creation data and has to be copied while
  // WM_CREATE is handled.
  if (!cs || !cs->lpszName || IS_INTRESOURCE(cs->lpszName)) return "";
  // A resource ordinal in a template starts with 0xFF.
  if (static_cast<unsigned char>(cs->lpszName[0]) == 0xFF) return "";
  return cs->lpszName;
}
