/*
 * Answers the view cache's questions about monitors, window rectangles and DPI from Win32, and
 * carries out its requests to save, destroy or move windows. Handles arrive as VucWindow values
 * and are cast back to HWND; most calls test them with IsWindow first, because a remembered handle
 * can outlive its window. The DPI functions are reached through pointers that may be null, and a
 * DPI of 0 then means unknown.
 */
#include "app/vucwin.h"

#include "controls/control.h"
#include "controls/dpi.h"

namespace {

VucRect FromRect(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

class Win32VucScreen final : public VucScreenHooks {
 public:
  bool MonitorAt(int32_t x, int32_t y, bool primary, VucRect& full, VucRect& work, int32_t& dpi) override {
    // The primary flag matters only for a point that lies on no monitor; a point on a monitor gets
    // that monitor either way.
    HMONITOR m = MonitorFromPoint(POINT{x, y}, primary ? MONITOR_DEFAULTTOPRIMARY : MONITOR_DEFAULTTONEAREST);
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    if (!m || !GetMonitorInfoA(m, &mi)) return false;
    full = FromRect(mi.rcMonitor);
    work = FromRect(mi.rcWork);
    dpi = 0;
    UINT dx = 0, dy = 0;
    // The horizontal DPI stands for both axes.
    if (pGetDpiForMonitor && SUCCEEDED(pGetDpiForMonitor(m, 0, &dx, &dy))) dpi = static_cast<int32_t>(dx);
    return true;
  }
  VucRect DesktopRect() override {
    RECT r{};
    GetWindowRect(GetDesktopWindow(), &r);
    return FromRect(r);
  }
  bool WindowRect(VucWindow w, VucRect& out) override {
    RECT r{};
    if (!IsWindow(VucHwnd(w)) || !GetWindowRect(VucHwnd(w), &r)) return false;
    out = FromRect(r);
    return true;
  }
  int32_t WindowDpi(VucWindow w) override {
    return pGetDpiForWindow && IsWindow(VucHwnd(w)) ? static_cast<int32_t>(pGetDpiForWindow(VucHwnd(w))) : 0;
  }
  bool WindowIsHighDpi(VucWindow w) override { return IsHighDpi(VucHwnd(w)) != 0; }
  void SendSaveViewState(VucWindow w) override {
    if (IsWindow(VucHwnd(w))) SendMessageA(VucHwnd(w), WM_SAVE_VIEW_STATE, 0, 0);
  }
  void DestroyWindow(VucWindow w) override {
    if (IsWindow(VucHwnd(w))) ::DestroyWindow(VucHwnd(w));
  }
  void MoveMainWindow(SceneDoc&, const VucRect& r) override {
    if (AppMainWnd && IsWindow(AppMainWnd)) MoveWindow(AppMainWnd, r.left, r.top, r.Width(), r.Height(), TRUE);
  }
};

}  // namespace

VucScreenHooks& ProgramVucScreen() {
  static Win32VucScreen screen;
  return screen;
}
