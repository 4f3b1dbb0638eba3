#include "app/perspui.h"

#include "controls/gui.h"

#include "app/mainwnd.h"
#include "controls/cursor.h"
#include "controls/dpi.h"
#include "controls/execglue.h"
#include "scene/doc.h"
#include "viewmodel/perspnav.h"
#include "viewmodel/perspview.h"

namespace {

HWND W(Perspect& v) { return static_cast<HWND>(v.hwnd); }

class Win32PerspNavHooks final : public PerspNavHooks {
 public:
  void Capture(Perspect& v) override {
    if (W(v)) SetCapture(W(v));
  }
  void Release(Perspect& v) override {
    if (W(v) && GetCapture() == W(v)) ReleaseCapture();
  }
  void SetCursor(Perspect& v, int32_t id) override {
    HCURSOR c = GetCursorById(id, W(v) && IsHighDpi(W(v)) ? 1 : 0);
    HCURSOR before = ::SetCursor(c);
    if (!saved_) saved_ = before;
  }
  void RestoreCursor(Perspect&) override {
    if (saved_) ::SetCursor(saved_);
    saved_ = nullptr;
  }
  void ShowCursor(bool show) override { ::ShowCursor(show ? TRUE : FALSE); }
  void CursorTo(Perspect& v, int32_t x, int32_t y) override {
    POINT p{x, y};
    if (W(v)) ClientToScreen(W(v), &p);
    SetCursorPos(p.x, p.y);
  }
  bool KeyDown(int32_t vk) override { return GetAsyncKeyState(vk) < 0; }
  int32_t AskMayaNav() override {
    const int r = MessageBoxA(AppMainWnd,
                              "Enable Maya-style alt/opt-Left/Middle/Right 3D navigation also? Normally, alt/opt and "
                              "control combinations select the orbit/pan/truck mode. You can change this via the "
                              "preferences.",
                              "Zentrovue Perspective View", MB_YESNOCANCEL);
    return r == IDYES ? 1 : r == IDNO ? 0 : -1;
  }
  void RedrawView(Perspect& v) override {
    if (W(v)) RedrawWindow(W(v), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_INVALIDATE);
  }
  void RedrawAll(SceneDoc& doc) override { ::RedrawAll(doc, 0); }
  void OpenMenu(Perspect& v, int32_t x, int32_t y) override {
    HWND w = W(v);
    if (!w) return;
    HMENU m = reinterpret_cast<HMENU>(SendMessageA(w, WM_REBUILD_MENUS, 0, 0));
    if (!m) return;
    POINT p{x, y};
    ClientToScreen(w, &p);
    TrackPopupMenu(m, TPM_LEFTALIGN | TPM_RIGHTBUTTON, p.x, p.y, 0, w, nullptr);
  }
  void SetStatusText(const char* text) override { ::SetStatusText(text); }
  void WrapCursor(Perspect& v, int32_t x, int32_t y, int32_t* ax, int32_t* ay) override {
    int xo = *ax, yo = *ay;
    ::WrapCursor(W(v), 0, MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)), &xo, &yo);
    *ax = xo, *ay = yo;
  }
  bool TimeBarClient(SceneDoc&, int32_t& left, int32_t& right) override {
    HWND bar = AppControlWindows.timeBar;
    RECT r{};
    if (!bar || !IsWindow(bar) || !GetClientRect(bar, &r)) return false;
    left = r.left, right = r.right;
    return true;
  }
  void Beep() override { MessageBeep(MB_OK); }

 private:
  HCURSOR saved_ = nullptr;
};

Win32PerspNavHooks g_hooks;

}  // namespace

void InstallPerspectNavUi() { SetPerspNavHooks(&g_hooks); }
void UninstallPerspectNavUi() { SetPerspNavHooks(nullptr); }
