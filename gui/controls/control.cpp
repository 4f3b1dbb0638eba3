#include "controls/gui.h"

#include "controls/control.h"

#include <cstring>
#include <string>
#include <strings.h>

#include "foundation/errlog.h"

HWND AppMainWnd = nullptr;

void* GetControlObject(HWND hwnd, int id) {
  if (id != -1) hwnd = hwnd ? GetDlgItem(hwnd, id) : nullptr;
  if (!hwnd) return nullptr;
  return reinterpret_cast<void*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
}

void LogViewFailure(const char* name, UINT msg, const char* what) {
  LogTimestamped((std::string(name) + ": message " + std::to_string(msg) + " failed: " + what).c_str());
}

void RedrawNow(HWND hwnd) {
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
  if (!out || size == 0) return 0;
  size_t n = static_cast<size_t>(text.Len());
  if (n > size - 1) n = size - 1;
  std::memcpy(out, text.Text(), n);
  out[n] = 0;
  return static_cast<LRESULT>(n);
}

const char* CreationText(LPARAM lparam) {
  const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lparam);
  if (!cs || !cs->lpszName || IS_INTRESOURCE(cs->lpszName)) return "";
  // A resource ordinal in a template starts with 0xFF.
  if (static_cast<unsigned char>(cs->lpszName[0]) == 0xFF) return "";
  return cs->lpszName;
}
