/*
 * Connects the camera view's mouse, cursor and key messages to the roto overlay. Handle packs the
 * spline view, the shot and whether the view's camera is the active one into a RotoView and lets
 * ovl decide; Host shows the message boxes and tells the panel when a tool is done. The gesture is
 * kept in ovl.st.mode between messages, and the panel works on that same state through the
 * reference InstallRotoCamOverlay returns.
 */
#include "controls/gui.h"

#include "views/camroto.h"

#include <memory>
#include <string>

#include "commands/ctlcmd.h"
#include "controls/cursor.h"
#include "controls/execglue.h"
#include "controls/panels.h"
#include "scene/doc.h"
#include "views/camvu.h"
#include "views/ovlslot.h"

namespace {

int32_t Mods(WPARAM wparam) {
  int32_t m = 0;
  if (wparam & MK_SHIFT) m |= kRotoShift;
  if (wparam & MK_CONTROL) m |= kRotoCtrl;
  if (GetKeyState(VK_MENU) < 0) m |= kRotoAlt;
  return m;
}

// WM_SETCURSOR carries no key flags, so the flags a mouse message would have are rebuilt from the
// keyboard.
int32_t KeyMods() {
  WPARAM w = 0;
  if (GetKeyState(VK_SHIFT) < 0) w |= MK_SHIFT;
  if (GetKeyState(VK_CONTROL) < 0) w |= MK_CONTROL;
  return Mods(w);
}

class Host final : public CamOverlayHost<RotoOverlayHost> {
 public:
  void ToolDone(RotoTool tool) override {
    (void)tool;
    // Posted, not sent, so the panel refreshes after the overlay has finished the current message.
    if (panel && IsWindow(panel)) PostMessageA(panel, WM_REFRESH, 0, 0);
  }
  void Warn(const std::string& text) override { MessageBoxA(view, text.c_str(), "Zentrovue", MB_OK | MB_ICONWARNING); }
  int32_t AskYesNoCancel(const std::string& text) override {
    const int r = MessageBoxA(view, text.c_str(), "Zentrovue", MB_YESNOCANCEL | MB_ICONQUESTION);
    // Anything but Yes or No counts as cancel, also the 0 of a box that could not be shown.
    return r == IDYES ? 1 : r == IDNO ? 0 : -1;
  }
};

class RotoCamOverlay final : public HostedOverlay<Host, RotoOverlay> {
 public:
  RotoCamOverlay(SceneDoc& doc, HWND panel) : HostedOverlay("Roto overlay", doc, panel) {}

 private:
  LRESULT Handle(CamView& v, UINT msg, WPARAM wparam, LPARAM lparam) override {
    SceneDoc& doc = *v.doc;
    // While a panel spinner is dragged the overlay stands aside.
    if (ovl.st.mode > kRotoDrawCircle) return 0;
    host.view = v.hwnd;
    RotoView rv;
    rv.spl = v.SplineView();
    rv.shot = v.shot;
    rv.cameraActive = v.object == doc.activeObject;
    const double x = static_cast<int16_t>(LOWORD(lparam)), y = static_cast<int16_t>(HIWORD(lparam));
    // Without a gesture a lost capture means nothing, so Cancel is not run.
    if (msg == WM_CAPTURECHANGED && ovl.st.mode == kRotoIdle) return 0;
    switch (msg) {
      case WM_SETCURSOR: {
        if (LOWORD(lparam) != HTCLIENT) return 0;
        POINT p;
        GetCursorPos(&p);
        ScreenToClient(v.hwnd, &p);
        const int32_t id = ovl.Cursor(rv, p.x, p.y, KeyMods());
        if (id == 0) return 0;
        SetCursor(GetCursorById(id, v.highDpi));
        return 1;
      }
      case WM_LBUTTONDOWN:
        return ovl.LeftDown(rv, x, y, Mods(wparam));
      case WM_MOUSEMOVE:
        return ovl.Move(rv, x, y, Mods(wparam)) ? 2 : 0;
      case WM_LBUTTONUP:
        return ovl.LeftUp(rv, x, y, Mods(wparam));
      case WM_LBUTTONDBLCLK:
        return ovl.DoubleClick(rv, x, y, Mods(wparam));
      case WM_CAPTURECHANGED:
        // Our own release comes back here with the gesture already ended.
        return reinterpret_cast<HWND>(lparam) == v.hwnd ? 0 : ovl.Cancel();
      case WM_KEYDOWN:
        return ovl.Cancel();
      case WM_RBUTTONDOWN: {
        // Taken before RightDown can change the mode, as it decides whether the capture has to be
        // let go.
        const bool busy = ovl.st.mode != kRotoIdle;
        const LRESULT r = ovl.RightDown(rv, x, y, Mods(wparam));
        if (busy && GetCapture() == v.hwnd) ReleaseCapture();
        return r;
      }
      default:
        return 0;
    }
  }
};

OverlaySlot<RotoCamOverlay> gRoto;

}  // namespace

// The reference points into the overlay and dies with it, at the next install or at removal.
RotoEditState& InstallRotoCamOverlay(SceneDoc& doc, HWND panel) {
  // A foreign overlay (another panel's) is that panel's to delete.
  return gRoto.Install(doc, panel).ovl.st;
}

void RemoveRotoCamOverlay() { gRoto.Remove(); }

RotoEditState* RotoCamOverlayState() { return gRoto.Get() ? &gRoto.Get()->ovl.st : nullptr; }
