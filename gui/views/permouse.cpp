// The perspective window's mouse messages: each becomes a call of the
// portable machine with the cursor's client point, the key flags and Alt.
#include "views/perspect.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "commands/cmdids.h"
#include "controls/control.h"
#include "controls/execglue.h"
#include "controls/testdoors.h"
#include "scene/doc.h"
#include "scene/scnattr.h"
#include "viewmodel/persp/perspnav.h"
#include "viewmodel/base/vucache.h"

LRESULT PerspectWindow::Mouse(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled) {
  handled = true;
  switch (msg) {
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
      break;
    case WM_CAPTURECHANGED:
      // The capture coming to this window loses nothing.
      if (reinterpret_cast<HWND>(lparam) == Wnd()) return 0;
      break;
    case WM_MOUSEWHEEL:
      // The main window sends the turn back to the window under the cursor.
      return AppMainWnd ? SendMessageA(AppMainWnd, msg, wparam, lparam) : 0;
    default:
      handled = false;
      return 0;
  }
  // The point of the cursor now, not of the message.
  POINT p{};
  GetCursorPos(&p);
  ScreenToClient(Wnd(), &p);
  const int32_t keys = msg == WM_CAPTURECHANGED ? 0 : static_cast<int32_t>(wparam & 0xFFFF);
  const int32_t alt = GetKeyState(VK_MENU) < 0 ? 1 : 0;
  MouseMessage(static_cast<int32_t>(msg), p.x, p.y, keys, alt);
  return 0;
}

void PerspectWindow::EndDrag(bool cancel) {
  (void)cancel;
  if (dragState != 0) MouseMessage(PMSG_CAPTURECHANGED, pressX, pressY, 0, 0);
  dragState = 0;
  moved = 0;
  if (GetCapture() == Wnd()) ReleaseCapture();
}

LRESULT PerspectNavDoor(PerspectWindow& v, int32_t k) {
  if (k == IDT_PERSP_NAV_STATE) {
    // The view's saved entry and the numbers navigation works from.
    SendMessageA(v.Wnd(), WM_SAVE_VIEW_STATE, 0, 0);
    VucEntry* e = AppVucTable().FindEntry(PERSPECT_VUC_ID, v.instance);
    Transform t;
    if (!e) return 0;
    // A camera still waiting for its first look is not saved: the view's own.
    if (!e->GetMatrix("vuloc", t, Transform())) t = v.viewXform;
    const std::string path = TestDoorFile("perspnav.txt");
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return 0;
    std::fprintf(f, "vuloc");
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 3; ++j) std::fprintf(f, " %.17g", t.m[i][j]);
    std::fprintf(f, "\nfov %.17g\nzoom %.17g\npan %.17g %.17g\nworld %.17g\nsize %d %d\nlock %d\nframe %d\n", v.fov,
                 v.zoom, v.panOffset.x, v.panOffset.y, v.worldSize, v.width, v.height, v.lockObj, v.ViewFrame());
    std::fprintf(f, "mode %d\ndrag %d\nhidden %d\n", PerspectModeRow(v.mode), v.dragState, v.cursorHidden);
    std::fprintf(f, "orbit %.17g\n", v.doc ? ScenePOrbDis(*v.doc, v.worldSize) : 0.0);
    std::fclose(f);
    return 1;
  }
  if (k == IDT_PERSP_NAV_FRAME) return v.doc ? v.doc->currentFrame : -1;
  if (k >= IDT_PERSP_NAV_MODE && k < IDT_PERSP_NAV_MODE + PERSPECT_MODE_COUNT) {
    v.mode = PerspectModeAt(k - IDT_PERSP_NAV_MODE);
    return 1;
  }
  return 0;
}
