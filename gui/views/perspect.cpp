#include "views/perspect.h"

#include <windowsx.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "commands/ctlcmd.h"
#include "commands/keymap.h"
#include "controls/control.h"
#include "controls/dpi.h"
#include "controls/execglue.h"
#include "controls/prefgdi.h"
#include "foundation/errlog.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scenedb/schema.h"
#include "viewmodel/alignlinks.h"
#include "viewmodel/glerrlog.h"
#include "viewports/glerror.h"

PerspectServices g_perspect_services;

namespace {

constexpr UINT WM_RELEASE_GL_MESHES = 3849;
constexpr UINT WM_SWALLOWED = 1167;
constexpr UINT_PTR TIMER_TIP = 24, TIMER_MENU_GHOST = 27, TIMER_MODKEYS = 29, TIMER_BRUSH = 39, TIMER_BRUSH_SLOW = 49;
constexpr int32_t kBackground = 325;  // "Persp Background"
constexpr int32_t kSmallIcon = 193;
const char kClass[] = "Perspect";

VucWindow AsVuc(HWND h) { return reinterpret_cast<VucWindow>(h); }

// Test door (ZENTROVUE_TEST_DOORS=1): wParam 0 drag state, 1 instance,
// 2 modifier keys, 3 whether the view has its OpenGL context, 4 the OpenGL
// error checks made so far, 5 provokes GL_INVALID_ENUM and checks.
UINT StateMessage() {
  static const UINT msg = [] {
    const char* doors = std::getenv("ZENTROVUE_TEST_DOORS");
    return doors && std::strcmp(doors, "1") == 0 ? RegisterWindowMessageA("ZvPerspectState") : 0u;
  }();
  return msg;
}

// The test door's stand-in for a driver without a pixel format.
bool PixelFormatRefused() {
  const char* doors = std::getenv("ZENTROVUE_TEST_DOORS");
  const char* refuse = std::getenv("ZENTROVUE_TEST_NO_PIXEL_FORMAT");
  return doors && std::strcmp(doors, "1") == 0 && refuse && std::strcmp(refuse, "1") == 0;
}

std::string Where(int line) { return std::string("at ") + __FILE__ + " line " + std::to_string(line); }

bool ObjectRowExists(const SceneDoc& doc, int32_t o) {
  return o >= 0 && doc.GetSafeType(A_OBJECT) == DT_NOD && o < doc.GetCount(A_OBJECT) &&
         doc.GetSafeType(A_OBJECT, o) == DT_NOD;
}

}  // namespace

void SetPerspectServices(const PerspectServices& s) { g_perspect_services = s; }

// ---------------------------------------------------------------- tooltips

bool PerttipHolder::TipText(HWND, int32_t, int32_t, std::string&) {
  // The toolbars and the hover texts of the items come with their painters.
  return false;
}

void PerttipHolder::Redraw() { view_.RedrawNow(); }

// ---------------------------------------------------------------- the record

PerspectWindow::PerspectWindow(HWND window, SceneDoc* d, int32_t param) : Perspect(window, d, param, nullptr) {
  if (g_perspect_services.contextMenu) menu = g_perspect_services.contextMenu();
}

PerspectWindow::~PerspectWindow() { delete tipHolder; }

void PerspectWindow::RedrawNow() {
  RedrawWindow(Wnd(), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_INVALIDATE);
}

bool PerspectWindow::CreateGLContext() {
  if (PixelFormatRefused()) {
    LogAndShowError("ChoosePixelFormat failed");
    glContext = false;
  } else {
    glContext = surface.Attach(Wnd());
  }
  tipHolder = new PerttipHolder(*this);
  return glContext;
}

void PerspectWindow::ReleaseGL() {
  if (glContext) {
    if (!surface.Begin()) {
      // A driver that already dropped the context: the errors of the
      // teardown are not worth showing.
      glErrorsSilenced = 1;
      LogGLError(0, "Intel video drivers kill OpenGL views too soon. Silencing the resulting errors.");
    } else {
      CheckGLError(Where(4448).c_str());
      DropAllMeshGL();
    }
  }
  delete tipHolder;
  tipHolder = nullptr;
  if (glContext) CheckGLError(Where(4462).c_str());
  surface.Detach();
  glContext = false;
  glErrorsSilenced = 0;
}

void PerspectWindow::DropAllMeshGL() {
  // The view keeps no per-mesh textures or buffers until its mesh drawing comes.
}

void PerspectWindow::SetupView() {
  RECT r{};
  GetClientRect(Wnd(), &r);
  width = r.right - r.left;
  height = r.bottom - r.top;
  dpiScale = highDpi ? 2.0f : 1.0f;
}

void PerspectWindow::OnCreate() {
  highDpi = IsHighDpi(Wnd()) ? 1 : 0;
  VucAttach(PERSPECT_VUC_ID, instance, floating, AsVuc(Wnd()));
  CreateGLContext();
  SetupView();
  SetTimer(Wnd(), TIMER_MODKEYS, 200, nullptr);
  if (floating) AddRefreshWindow(Wnd());
}

void PerspectWindow::OnDestroy() {
  KillTimer(Wnd(), TIMER_MODKEYS);
  if (GetCapture() == Wnd()) EndDrag(true);
  VucDetach(AsVuc(Wnd()));
  ReleaseGL();
  if (floating) {
    FloatingPerspectClosed();
    RemoveRefreshWindow(Wnd());
  }
  if (menu) DestroyMenu(menu);
  menu = nullptr;
}

void PerspectWindow::OnSize() {
  const int32_t hd = IsHighDpi(Wnd()) ? 1 : 0;
  if (hd != highDpi) highDpi = hd;
  SetupView();
  if (tipHolder) tipHolder->SetViewSize(width, height);
  InvalidateRect(Wnd(), nullptr, FALSE);
}

void PerspectWindow::Paint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(Wnd(), &ps);
  if (doc && lockObj >= 0 && !ObjectRowExists(*doc, lockObj)) lockObj = -1;
  bool drawn = false;
  if (glContext && surface.Begin()) {
    const int32_t c = PrefColor(kBackground);
    glClearColor((c & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, ((c >> 16) & 0xFF) / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    surface.Present(dc);
    drawn = true;
  }
  if (!drawn) {
    // Without a context the view shows its background through GDI.
    RECT r{};
    GetClientRect(Wnd(), &r);
    FillRect(dc, &r, PrefBrush(kBackground));
  }
  EndPaint(Wnd(), &ps);
  if (drawn) CheckGLError(Where(5032).c_str());
}

void PerspectWindow::SaveState() {
  VucEntry* e = VucSaveWindow(AsVuc(Wnd()));
  if (e) WriteSettings(*e);
}

HMENU PerspectWindow::RebuildMenus() {
  if (!menu || !doc) return menu;
  PerspectBrushSwitches brushes;
  for (const PerspectMenuCheck& c : PerspectMenuChecks(*this, *doc, brushes, PrefInt(PREF_hitWireSolid, 0) != 0)) {
    CheckMenuItem(menu, static_cast<UINT>(c.id), MF_BYCOMMAND | (c.checked ? MF_CHECKED : MF_UNCHECKED));
    if (c.disabled) EnableMenuItem(menu, static_cast<UINT>(c.id), MF_BYCOMMAND | MF_GRAYED);
  }
  if (g_perspect_services.showMenuKeys) g_perspect_services.showMenuKeys(menu, KCTX_PERSPECTIVE);
  return menu;
}

void PerspectWindow::Command(int32_t id, int32_t source) {
  if (id == IDM_PERSP_ALIGN_VIA_LINKS_DIALOG) return (void)AlignViaLinksCommand(*this);
  // The view's own commands arrive with their handlers; until then the
  // announcement is all that happens.
  (void)id, (void)source;
}

void PerspectWindow::OnTimer(UINT_PTR id) {
  switch (id) {
    case TIMER_MENU_GHOST:
      KillTimer(Wnd(), id);
      RedrawNow();
      break;
    case TIMER_BRUSH:
    case TIMER_BRUSH_SLOW:
      if (mode) mode->Timer(*this, static_cast<int32_t>(id));
      break;
    case TIMER_MODKEYS: {
      const int32_t keys = PerspectModKeys(GetKeyState(VK_CONTROL) < 0, GetKeyState(VK_MENU) < 0,
                                           GetKeyState(VK_SHIFT) < 0);
      if (keys != modKeys) {
        modKeys = keys;
        if (lockObj < 0) RedrawNow();
      }
      break;
    }
    default:
      break;
  }
}

void PerspectWindow::EndDrag(bool cancel) {
  const int32_t was = dragState;
  dragState = 0;
  moved = 0;
  if (GetCapture() == Wnd()) ReleaseCapture();
  if (cancel && was == 1 && mode) mode->Cancel(*this);
  InvalidateRect(Wnd(), nullptr, FALSE);
}

// The press, drag and release of the active mode, and the context menu.
LRESULT PerspectWindow::Mouse(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled) {
  handled = true;
  const int32_t x = GET_X_LPARAM(lparam), y = GET_Y_LPARAM(lparam);
  const int32_t keys = static_cast<int32_t>(wparam & 0xFFFF);
  const int32_t alt = GetKeyState(VK_MENU) < 0 ? 1 : 0;
  switch (msg) {
    case WM_LBUTTONDOWN:
      if (dragState == 0 && mode) {
        const int32_t r = mode->ButtonDown(*this, nullptr, x, y, keys, alt);
        if (r) {
          dragState = 1;
          pressX = x, pressY = y;
          moved = r == 2;
          SetCapture(Wnd());
        }
      }
      return 0;
    case WM_MOUSEMOVE:
      if (dragState == 1 && mode) {
        if (std::abs(x - pressX) >= 4 || std::abs(y - pressY) >= 4) moved = 1;
        if (mode->Drag(*this, x, y, keys, alt)) InvalidateRect(Wnd(), nullptr, FALSE);
      }
      return 0;
    case WM_LBUTTONUP:
      if (dragState == 1 && mode) {
        if (moved) {
          if (mode->ButtonUp(*this, x, y, keys, alt) == -1) return 0;
          EndDrag(false);
        } else {
          EndDrag(true);
        }
      }
      return 0;
    case WM_RBUTTONDOWN:
      if (dragState == 1) EndDrag(true);
      return 0;
    case WM_RBUTTONUP:
      if (dragState == 0) {
        HMENU m = reinterpret_cast<HMENU>(SendMessageA(Wnd(), WM_REBUILD_MENUS, 0, 0));
        if (m) {
          POINT p{x, y};
          ClientToScreen(Wnd(), &p);
          TrackPopupMenu(m, TPM_LEFTALIGN | TPM_RIGHTBUTTON, p.x, p.y, 0, Wnd(), nullptr);
        }
      }
      return 0;
    case WM_CAPTURECHANGED:
      // Lost capture (Escape, another window) cancels a running drag.
      if (dragState == 1 && reinterpret_cast<HWND>(lparam) != Wnd()) EndDrag(true);
      return 0;
    default:
      handled = false;
      return 0;
  }
}

LRESULT PerspectWindow::WndProc(UINT msg, WPARAM wparam, LPARAM lparam) {
  HWND w = Wnd();
  if (tipHolder) {
    const LRESULT r = tipHolder->TipMessage(w, msg, wparam, lparam);
    if (r) return r;
  }
  GrabFocusOnMouse(w, msg);
  bool handled = false;
  const LRESULT mouse = Mouse(msg, wparam, lparam, handled);
  if (handled) return mouse;
  switch (msg) {
    case WM_CREATE:
      OnCreate();
      return 0;
    case WM_DESTROY:
      OnDestroy();
      return 0;
    case WM_SIZE:
      if (wparam != SIZE_MINIMIZED) OnSize();
      return 0;
    case kWmDpiChanged:
      MoveToSuggestedRect(w, lparam);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      Paint();
      return 0;
    case WM_TIMER:
      OnTimer(wparam);
      return 0;
    case WM_KEYDOWN:
      if (wparam == VK_ESCAPE && GetCapture() == w && dragState != 0) {
        ReleaseCapture();
        return 0;
      }
      return AppMainWnd ? SendMessageA(AppMainWnd, msg, wparam, lparam) : 0;
    case WM_COMMAND: {
      const int32_t id = LOWORD(wparam);
      CurrentControlHooks().NotifyUiEvent(id, 1);
      Command(id, HIWORD(wparam));
      CurrentControlHooks().NotifyUiEvent(id, 2);
      return 0;
    }
    case WM_FWD_MOUSEWHEEL:
      // The wheel's actions come with the view's navigation.
      return 1;
    case WM_RELEASE_GL_MESHES:
      if (glContext && surface.Begin()) DropAllMeshGL();
      return 1;
    case WM_SAVE_VIEW_STATE:
      SaveState();
      return 0;
    case WM_REFRESH:
      if (floating) RedrawNow();
      return 0;
    case WM_REBUILD_MENUS:
      return reinterpret_cast<LRESULT>(RebuildMenus());
    case WM_SWALLOWED:
      return 0;
    case WM_CLOSE:
      DestroyWindow(w);
      return 0;
    default:
      if (msg != 0 && msg == StateMessage()) {
        switch (wparam) {
          case 0: return dragState;
          case 1: return instance;
          case 2: return modKeys;
          case 3: return glContext ? 1 : 0;
          case 4: return static_cast<LRESULT>(GLErrorChecks());
          case 5:
            if (!glContext || !surface.Begin()) return -1;
            glEnable(0xFFFF);  // not a capability: GL_INVALID_ENUM
            return static_cast<LRESULT>(CheckGLError(Where(5032).c_str()));
          default: return 0;
        }
      }
      return DefWindowProcA(w, msg, wparam, lparam);
  }
}

// ---------------------------------------------------------------- the class

LRESULT CALLBACK PerspectClassProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  try {
    if (msg == WM_CREATE) {
      auto* cs = reinterpret_cast<CREATESTRUCTA*>(lparam);
      auto* c = cs ? static_cast<PerspectCreate*>(cs->lpCreateParams) : nullptr;
      if (!c || !c->doc) return -1;
      auto* view = new PerspectWindow(hwnd, c->doc, c->param);
      SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(view));
      return view->WndProc(msg, wparam, lparam);
    }
    auto* view = reinterpret_cast<PerspectWindow*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (!view) return DefWindowProcA(hwnd, msg, wparam, lparam);
    if (msg == WM_DESTROY) {
      view->WndProc(msg, wparam, lparam);
      SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
      delete view;
      return 0;
    }
    return view->WndProc(msg, wparam, lparam);
  } catch (const std::exception& e) {
    LogAndShowError((std::string("Perspective view: ") + e.what()).c_str());
  } catch (...) {
    LogAndShowError("Perspective view: unexpected exception");
  }
  try {
    if (auto* view = reinterpret_cast<PerspectWindow*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA)))
      view->dragState = 0;
  } catch (...) {
  }
  if (GetCapture() == hwnd) ReleaseCapture();
  return 0;
}

void OpenFloatingPerspective(SceneDoc& doc) {
  if (PrefInt(PREF_only1CamPer, 0)) {
    for (HWND h : std::vector<HWND>(AppControlWindows.refreshList)) {
      char name[16] = "";
      if (IsWindow(h) && GetClassNameA(h, name, sizeof name) && std::strcmp(name, kClass) == 0) {
        // The command toggles the floating view off.
        SendMessageA(h, WM_CLOSE, 0, 0);
        return;
      }
    }
  }
  const int32_t instance = NextFloatingPerspectInstance();
  VucEntry* e = VucAttach(PERSPECT_VUC_ID, instance, 1, nullptr);
  VucRect r;
  int x = CW_USEDEFAULT, y = CW_USEDEFAULT, w = CW_USEDEFAULT, h = CW_USEDEFAULT;
  if (e && e->GetPlacement(r) && r.right > r.left) {
    x = r.left, y = r.top, w = r.Width(), h = r.Height();
  }
  static PerspectCreate create[PERSPECT_LAST_FLOATING + 1];
  create[instance] = {&doc, instance + PERSPECT_PARAM_BASE};
  HWND wnd = CreateWindowExA(0, kClass, "Perspective Window",
                             WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MAXIMIZEBOX, x, y, w, h,
                             AppMainWnd, nullptr, GetModuleHandleA(nullptr), &create[instance]);
  if (!wnd) {
    FloatingPerspectClosed();
    LogAndShowError("The floating perspective window cannot be created.");
    return;
  }
  HICON icon = static_cast<HICON>(LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(kSmallIcon), IMAGE_ICON,
                                             GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
  if (icon) SendMessageA(wnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
}
