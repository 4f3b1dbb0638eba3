/*
 * Turns a camera view's mouse and cursor messages into calls on the portable overlay object, which
 * holds the editing state. A message that passes the mode check first points the host at the view
 * it came from, so whatever the overlay asks back during that call, such as a warning, an item
 * pick or the import dialog, concerns that view. One slot holds the installed overlay. The state
 * handed to the panel lives inside that overlay, so it must not be used after a removal or a new
 * install.
 */
#include "controls/gui.h"

#include "views/camflex.h"

#include <memory>
#include <string>

#include "commands/ctlcmd.h"
#include "controls/cursor.h"
#include "controls/execglue.h"
#include "controls/panels.h"
#include "scene/doc.h"
#include "viewmodel/panels/flexpanel.h"
#include "views/camvu.h"
#include "views/ovlslot.h"

namespace {

int32_t Mods(WPARAM wparam) {
  int32_t m = 0;
  if (wparam & MK_SHIFT) m |= kFlexShift;
  if (wparam & MK_CONTROL) m |= kFlexCtrl;
  return m;
}

class Host final : public CamOverlayHost<FlexOverlayHost> {
 public:
  void Warn(const std::string& text) override { MessageBoxA(view, text.c_str(), "Zentrovue", MB_OK | MB_ICONWARNING); }
  // Repacks the position as a mouse message carries it, dropping fractions; the 16-bit casts keep
  // negative coordinates intact. Before the first handled message there is no view, and the answer
  // is null.
  Thing* PickItem(SceneDoc& d, double mx, double my) override {
    if (!cam) return nullptr;
    const LPARAM at = MAKELPARAM(static_cast<int16_t>(mx), static_cast<int16_t>(my));
    return cam->Pick(d.currentFrame, at);
  }
  // With no dialog supplied this answers false, the same as a dialog that was not confirmed.
  bool AskRoughImport(RoughCurveImport& imp) override { return askRough && askRough(view, imp); }
  CamView* cam = nullptr;
  FlexRoughImportDialog askRough = nullptr;
};

class FlexCamOverlay final : public HostedOverlay<Host, FlexOverlay> {
 public:
  FlexCamOverlay(SceneDoc& doc, HWND panel, FlexRoughImportDialog askRough) : HostedOverlay("Flex overlay", doc, panel) {
    host.askRough = askRough;
  }

 private:
  LRESULT Handle(CamView& v, UINT msg, WPARAM wparam, LPARAM lparam) override {
    // While a panel spinner is dragged the overlay stands aside.
    if (ovl.st.mode > kFlexDrawing) return 0;
    host.cam = &v;
    host.view = v.hwnd;
    FlexView fv;
    fv.fr = v.SplineView().fr;
    fv.object = v.object;
    fv.highDpi = v.highDpi;
    // The casts restore the sign: while the mouse is captured it can be left of or above the
    // client area, and a low word of 0xFFF6 must read as -10, not 65526.
    const double x = static_cast<int16_t>(LOWORD(lparam)), y = static_cast<int16_t>(HIWORD(lparam));
    switch (msg) {
      case WM_SETCURSOR: {
        if (LOWORD(lparam) != HTCLIENT) return 0;
        // This message carries a hit-test code rather than a position or key flags, so both are
        // asked of the system.
        POINT p;
        GetCursorPos(&p);
        ScreenToClient(v.hwnd, &p);
        const int32_t id = ovl.Cursor(fv, p.x, p.y, GetKeyState(VK_SHIFT) < 0 ? kFlexShift : 0);
        if (id == 0) return 0;
        SetCursor(GetCursorById(id, v.highDpi));
        return 1;
      }
      case WM_LBUTTONDOWN:
        return ovl.LeftDown(fv, x, y, Mods(wparam));
      case WM_MOUSEMOVE:
        return ovl.Move(fv, x, y, Mods(wparam)) ? 2 : 0;
      case WM_LBUTTONUP:
        return ovl.LeftUp(fv, x, y, Mods(wparam));
      case WM_CAPTURECHANGED:
        // Our own release comes back here with the gesture already ended.
        if (ovl.st.mode == kFlexIdle || reinterpret_cast<HWND>(lparam) == v.hwnd) return 0;
        // Another window has taken the capture in mid-gesture, so the button-up may never arrive
        // here.
        return ovl.CaptureLost();
      case WM_RBUTTONDOWN:
        return ovl.RightDown(fv, x, y, Mods(wparam));
      default:
        return 0;
    }
  }
};

OverlaySlot<FlexCamOverlay> gFlex;

}  // namespace

FlexEditState& InstallFlexCamOverlay(SceneDoc& doc, HWND panel, FlexRoughImportDialog askRough) {
  return gFlex.Install(doc, panel, askRough).ovl.st;
}

void RemoveFlexCamOverlay() { gFlex.Remove(); }

// Points into the installed overlay, so ask again after an install or removal instead of keeping
// it.
FlexEditState* FlexCamOverlayState() { return gFlex.Get() ? &gFlex.Get()->ovl.st : nullptr; }
