/*
 * Connects the camera view's mouse messages to the planar overlay core. Handle builds a fresh
 * PlnOvlView for a mouse message it takes, passes it to the core in ovl and returns the core's
 * answer; the core calls back through Host for panel settings, warnings and status text. The slot
 * gPlanar holds the installed overlay. A gesture lives in ovl.st.mode between messages, and losing
 * the capture to another window cancels it.
 */
#include "controls/gui.h"

#include "views/camplanar.h"

#include <exception>
#include <string>

#include "controls/execglue.h"
#include "commands/cmdids.h"
#include "controls/butt.h"
#include "controls/panels.h"
#include "controls/panelset.h"
#include "scene/doc.h"
#include "viewmodel/panels/planarpanel.h"
#include "viewmodel/camera/plnview.h"
#include "viewmodel/base/timescrub.h"
#include "views/ovlslot.h"
#include "viewmodel/base/uistate.h"

namespace {

// Shift and Ctrl come from the message's own flags; mouse messages carry none for Alt or the C
// key, so those are asked from the keyboard state.
int32_t Mods(WPARAM wparam) {
  int32_t m = 0;
  if (wparam & MK_SHIFT) m |= kPlnShift;
  if (wparam & MK_CONTROL) m |= kPlnCtrl;
  if (GetKeyState(VK_MENU) < 0) m |= kPlnAlt;
  if (GetKeyState('C') < 0) m |= kPlnKeyC;
  return m;
}

constexpr int32_t kPlanarPanel = 12, kOptionsPanel = 13;

bool Latched(HWND dlg, int id) {
  const Butt* b = dlg ? PanelButt(dlg, id) : nullptr;
  // A button without a list of states counts by its check mark, one with states by its current
  // state; either is on above 0.
  return b && (b->states.empty() ? b->check : b->state) > 0;
}

// A list's entry, -1 when it is disabled or blank.
int32_t ListEntry(HWND dlg, int id) {
  HWND w = dlg ? GetDlgItem(dlg, id) : nullptr;
  if (!w || !IsWindowEnabled(w)) return -1;
  // CB_GETCURSEL answers CB_ERR, which is -1, when nothing is selected, so a blank list needs no
  // case of its own.
  return static_cast<int32_t>(SendMessageA(w, CB_GETCURSEL, 0, 0));
}

class Host final : public CamOverlayHost<PlnOverlayHost> {
 public:
  PlnPanelInputs Panel() override {
    PlnPanelInputs in;
    HWND options = Panels().wnd[kOptionsPanel];
    in.optionsOpen = options && IsWindow(options);
    in.maskCreate = in.optionsOpen && Latched(options, IDC_ROTO_CREATE);
    in.maskExclude = in.optionsOpen && Latched(options, IDC_PLN2_PLUS_MINUS);
    HWND planar = Panels().wnd[kPlanarPanel];
    // Without the planar window the three entries keep the defaults of PlnPanelInputs.
    if (planar && IsWindow(planar)) {
      in.motion = ListEntry(planar, PPC_MOTION);
      in.detail = ListEntry(planar, PPC_DETAIL);
      in.lighting = ListEntry(planar, PPC_LIGHTING);
    }
    return in;
  }
  void MaskCreateDone() override {
    HWND options = Panels().wnd[kOptionsPanel];
    if (Butt* b = options && IsWindow(options) ? PanelButt(options, IDC_ROTO_CREATE) : nullptr)
      if (b->check != 0) b->SetCheck(0);
  }
  void Warn(const std::string& text, const std::string& caption) override {
    MessageBoxA(view, text.c_str(), caption.c_str(), MB_OK | MB_ICONWARNING);
  }
  void Status(const std::string& text) override { scrub.SetStatusText(text.c_str()); }
  ScrubHooks& scrub = CurrentScrubHooks();  // bound when the overlay is made
};

class PlanarOverlay final : public HostedOverlay<Host, PlanarOverlayCore> {
 public:
  PlanarOverlay(SceneDoc& doc, HWND panel) : HostedOverlay("Planar overlay", doc, panel) {}

 private:
  LRESULT Handle(CamView& v, UINT msg, WPARAM wparam, LPARAM lparam) override {
    SceneDoc& doc = *v.doc;
    // Warnings open over this window, so it is set before any call into the core.
    host.view = v.hwnd;
    const int32_t x = static_cast<int16_t>(LOWORD(lparam)), y = static_cast<int16_t>(HIWORD(lparam));
    if (msg == WM_CAPTURECHANGED) {
      // Our own release comes back here with the gesture already ended.
      if (ovl.st.mode == PLNM_IDLE || reinterpret_cast<HWND>(lparam) == v.hwnd) return 0;
      return ovl.Cancel();
    }
    if (msg != WM_MOUSEMOVE && msg != WM_LBUTTONDOWN && msg != WM_LBUTTONUP && msg != WM_LBUTTONDBLCLK &&
        msg != WM_RBUTTONDOWN)
      return 0;
    Map3DCamView mapper(v.MapState());
    int32_t cam = v.object;
    const int32_t f = doc.currentFrame;
    mapper.Prepare(Transform(), f, cam);
    PlnOvlView pv;
    pv.trk = v.TrackerView();
    // The core gets pointers to the view's geometry and to the mapper on this stack, so pv is good
    // for this one call.
    pv.geom = &v.geom;
    pv.mapper = &mapper;
    pv.frame = f;
    pv.panToFollow = UiState(doc).panToFollow;
    switch (msg) {
      case WM_LBUTTONDOWN:
        return ovl.LeftDown(pv, x, y, Mods(wparam));
      case WM_MOUSEMOVE:
        return ovl.Move(pv, x, y, Mods(wparam), (wparam & MK_LBUTTON) != 0);
      case WM_LBUTTONUP:
        return ovl.LeftUp(pv, x, y, Mods(wparam));
      case WM_LBUTTONDBLCLK:
        return ovl.DoubleClick(pv, x, y, Mods(wparam));
      case WM_RBUTTONDOWN: {
        // Shift is read from the keyboard at this moment, Ctrl from the message.
        int32_t m = Mods(wparam) & ~kPlnShift;
        if (GetKeyState(VK_SHIFT) < 0) m |= kPlnShift;
        // Read before RightDown, which may end the gesture and change the mode; the capture is
        // dropped only if a gesture was running and this view holds it.
        const bool busy = ovl.st.mode != PLNM_IDLE;
        const LRESULT r = ovl.RightDown(pv, x, y, m);
        if (busy && GetCapture() == v.hwnd) ReleaseCapture();
        return r;
      }
      default:
        return 0;
    }
  }
};

OverlaySlot<PlanarOverlay> gPlanar;

}  // namespace

void InstallPlanarCamOverlay(SceneDoc& doc, HWND panel) {
  gPlanar.Install(doc, panel);
}

void RemovePlanarCamOverlay() { gPlanar.Remove(); }
