/*
 * Looks up the DPI functions that the running Windows offers, declares the process DPI-aware with
 * the best one found, and answers DPI questions through the resulting pointers. InitDpiAwareness
 * has to run first: until then the pointers are null, IsHighDpi answers 0 unless a mode is forced,
 * and StartMonitorDpi answers 96.
 */
#include "controls/gui.h"

#include "controls/dpi.h"

#include "uikit/hidpi.h"

SetProcessDpiAwarenessFn pSetProcessDpiAwareness = nullptr;
GetDpiForMonitorFn pGetDpiForMonitor = nullptr;
SetProcessDpiAwarenessContextFn pSetProcessDpiAwarenessContext = nullptr;
AdjustWindowRectExForDpiFn pAdjustWindowRectExForDpi = nullptr;
SetDialogDpiChangeBehaviorFn pSetDialogDpiChangeBehavior = nullptr;
GetDialogDpiChangeBehaviorFn pGetDialogDpiChangeBehavior = nullptr;
GetDpiForWindowFn pGetDpiForWindow = nullptr;

int32_t SelfScaleDialogs = 1;
int32_t SelfScaleNestedDialogs = 1;

namespace {

// Stays loaded, since the function pointers found in it point into its code.
HMODULE g_shcore = nullptr;

template <class Fn>
void Find(Fn& fn, HMODULE module, const char* name) {
  if (!fn && module) fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

int InitDpiAwareness() {
  // In this mode no function is looked up and awareness is left undeclared.
  if (HighDpiMode.load() == -2) return 0;
  if (!g_shcore) g_shcore = LoadLibraryA("Shcore.dll");
  if (!g_shcore) return 0;
  Find(pSetProcessDpiAwareness, g_shcore, "SetProcessDpiAwareness");
  HMODULE user32 = GetModuleHandleA("User32.dll");
  if (!user32) return 0;
  Find(pSetProcessDpiAwarenessContext, user32, "SetProcessDpiAwarenessContext");
  Find(pAdjustWindowRectExForDpi, user32, "AdjustWindowRectExForDpi");
  Find(pSetDialogDpiChangeBehavior, user32, "SetDialogDpiChangeBehavior");
  Find(pGetDialogDpiChangeBehavior, user32, "GetDialogDpiChangeBehavior");
  Find(pGetDpiForWindow, user32, "GetDpiForWindow");
  Find(pGetDpiForMonitor, g_shcore, "GetDpiForMonitor");

  if (pSetProcessDpiAwarenessContext) {
    // Only success of this newer call turns self-scaling off. When it fails or does not exist, the
    // older call is used and both flags stay 1, so dialogs are still scaled by the program.
    if (pSetProcessDpiAwarenessContext(reinterpret_cast<HANDLE>(static_cast<intptr_t>(-4)))) {
      SelfScaleDialogs = 0;
      SelfScaleNestedDialogs = 0;
    } else if (pSetProcessDpiAwareness) {
      pSetProcessDpiAwareness(2);
    }
  } else if (pSetProcessDpiAwareness) {
    pSetProcessDpiAwareness(2);
  }
  // Reports that a DPI query exists, not that one of the awareness calls succeeded.
  return pGetDpiForMonitor || pGetDpiForWindow ? 1 : 0;
}

int IsHighDpi(HWND hwnd) {
  const int32_t mode = HighDpiMode.load();
  // A nonzero mode decides without measuring the window, hence the DPI of 0.
  if (mode != 0) return HighDpiForDpi(0);
  if (!hwnd) hwnd = GetDesktopWindow();
  if (pGetDpiForWindow) {
    const UINT dpi = pGetDpiForWindow(hwnd);
    // A DPI of 0 means the query failed; the monitor is asked instead.
    if (dpi) return HighDpiForDpi(static_cast<int32_t>(dpi));
  }
  if (!pGetDpiForMonitor) return 0;
  HMONITOR monitor = MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY);
  UINT x = 0, y = 0;
  if (FAILED(pGetDpiForMonitor(monitor, 0, &x, &y))) return 0;
  return HighDpiForDpi(static_cast<int32_t>(x));
}

// The effective DPI of the monitor that holds the point (80, 80); 96 when unknown.
UINT StartMonitorDpi() {
  UINT dpi = 96;
  if (pGetDpiForMonitor) {
    UINT x = 0, y = 0;
    HMONITOR monitor = MonitorFromPoint(POINT{80, 80}, MONITOR_DEFAULTTOPRIMARY);
    if (SUCCEEDED(pGetDpiForMonitor(monitor, 0, &x, &y)) && x > 0) dpi = x;
  }
  return dpi;
}

void MoveToSuggestedRect(HWND hwnd, LPARAM lparam) {
  // SetWindowPos wants a size, not corners: left 100 and right 900 give a width of 800. A null
  // rectangle skips the move but still redraws.
  if (const RECT* r = reinterpret_cast<const RECT*>(lparam))
    SetWindowPos(hwnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                 SWP_NOACTIVATE | SWP_NOZORDER);
  InvalidateRect(hwnd, nullptr, FALSE);
}
