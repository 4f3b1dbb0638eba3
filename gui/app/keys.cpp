#include "controls/gui.h"

#include "app/keys.h"

#include "app/winutil.h"
#include "commands/cmdids.h"
#include "commands/ctlcmd.h"
#include "scene/actobj.h"
#include "scene/doc.h"
#include "commands/keymap.h"
#include "controls/panels.h"
#include "views/camvu.h"

namespace {

void SendCommand(HWND hwnd, int32_t id) {
  if (hwnd) SendMessageA(hwnd, WM_COMMAND, MAKEWPARAM(id, 0), 0);
}

}  // namespace

void RunControlCommand(SceneDoc* doc, int32_t id, int32_t value) {
  if (doc) DoControlCommand(*doc, id, value);
}

namespace {

// The map serves the given document for the length of one call.
class MapDocument {
 public:
  explicit MapDocument(SceneDoc* doc) : saved_(AppKeyMap.doc) { AppKeyMap.doc = doc; }
  ~MapDocument() { AppKeyMap.doc = saved_; }
  MapDocument(const MapDocument&) = delete;
  MapDocument& operator=(const MapDocument&) = delete;

 private:
  SceneDoc* saved_;
};

}  // namespace

bool DispatchMappedKey(HWND hwnd, UINT vk) {
  MapDocument scope(AppDoc);
  Str cls;
  GetWindowClassName(hwnd, cls);
  KeyPress press;
  press.windowClass = cls.Text();
  press.code = static_cast<int32_t>(vk & 0xFF);
  press.shift = GetAsyncKeyState(VK_SHIFT) < 0;
  press.ctrl = GetAsyncKeyState(VK_CONTROL) < 0;
  press.alt = GetAsyncKeyState(VK_MENU) < 0;
  press.mouseCaptured = GetCapture() != nullptr;
  press.mainDisabled = AppMainWnd && !IsWindowEnabled(AppMainWnd);
  SceneDoc* doc = AppKeyMap.doc;
  CamViewLink* view = nullptr;
  if (doc) {
    press.currentPanel = doc->currentPanel;
    for (CamViewLink* v : doc->camViews)
      if (v && v->object == doc->activeObject) {
        view = v;
        break;
      }
  }
  press.camViewOfActive = view != nullptr;

  const KeyDispatch d = AppKeyMap.Resolve(press);
  switch (d.route) {
    case KeyRoute::Pass:
      return false;
    case KeyRoute::Swallow:
      return true;
    case KeyRoute::Beep:
      MessageBeep(static_cast<UINT>(-1));
      return true;
    case KeyRoute::ControlCommand:
      RunControlCommand(doc, d.command, 1);
      return true;
    case KeyRoute::Window:
      SendCommand(hwnd, d.command);
      return true;
    case KeyRoute::CamView: {
      auto* camView = dynamic_cast<CamView*>(view);
      HWND target = camView ? camView->hwnd : nullptr;
      if (target)
        SendCommand(target, d.command);
      else
        RunControlCommand(doc, d.command, 1);
      return true;
    }
    case KeyRoute::PanelButton: {
      HWND panel = Panels().current_wnd;
      HWND button = panel ? GetDlgItem(panel, d.command) : nullptr;
      if (button && IsWindowEnabled(button))
        SendMessageA(button, BM_CLICK, 0, 0);
      else
        MessageBeep(static_cast<UINT>(-1));
      return true;
    }
  }
  return true;
}
