#include "views/perspect.h"

#include <windowsx.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "commands/cmdids.h"
#include "commands/ctlcmd.h"
#include "commands/keymap.h"
#include "commands/uievents.h"
#include "controls/control.h"
#include "controls/dpi.h"
#include "controls/execglue.h"
#include "controls/prefgdi.h"
#include "controls/testdoors.h"
#include "foundation/errlog.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "viewmodel/base/glerrlog.h"
#include "viewmodel/base/uistate.h"
#include "viewports/glerror.h"
#include "viewports/gliconsheet.h"
#include "viewports/glprocs.h"
#include "viewmodel/persp/perspcam.h"
#include "viewmodel/persp/paintmode.h"
#include "viewmodel/persp/perscmd.h"
#include "viewports/movbars.h"


namespace {

constexpr UINT WM_RELEASE_GL_MESHES = 3849;
constexpr UINT WM_SWALLOWED = 1167;
constexpr UINT_PTR TIMER_TIP = 24, TIMER_MENU_GHOST = 27, TIMER_MODKEYS = 29, TIMER_BRUSH = 39, TIMER_BRUSH_SLOW = 49;
constexpr int32_t kSmallIcon = 193;
const char kClass[] = "Perspect";

VucWindow AsVuc(HWND h) { return reinterpret_cast<VucWindow>(h); }

// Test door: wParam 0 drag state, 1 instance,
// 2 modifier keys, 3 whether the view has its OpenGL context, 4 the OpenGL
// error checks made so far, 5 provokes GL_INVALID_ENUM and checks, 6 renders
// a frame writing the OpenGL state of each set-up to perspgl.txt in the user
// folder; 7000 + n locks to object n - 1 (7000 frees), 8000 + f freezes frame
// f (7999 follows the current frame), 9100 + z zoom 1 or 2, 9110 + p pan
// (0, 0) or (1, 0), 9120 + j jitter 0, 0.5 or -0.5, 9130 + a pixel aspect 1
// or 1.2, 9150 + s stereo off or on, 9160 + l lock to host off or on, 9170 +
// h horizon off or on, 9180 + p lock position only off or on, 9190 the
// free camera back to its default, 9140 + g grid off or on, 9200 + w wedges
// off or on, 9210 + r preview movies with framebuffer objects or refused
// them (rendering into a bitmap); those answer 1 and redraw. The doors of the test range
// (commands/cmdids.h) are the table in PerspectWindow's message handler.
UINT StateMessage() {
  static const UINT msg = TestDoorMessage("ZvPerspectState");
  return msg;
}

// The test door's stand-in for a driver without a pixel format.
bool PixelFormatRefused() {
  const char* refuse = std::getenv("ZENTROVUE_TEST_NO_PIXEL_FORMAT");
  return TestDoorsOpen() && refuse && std::strcmp(refuse, "1") == 0;
}

std::string Where(int line) { return std::string("at ") + __FILE__ + " line " + std::to_string(line); }


}  // namespace


// ---------------------------------------------------------------- tooltips

bool PerttipHolder::TipText(HWND, int32_t x, int32_t y, std::string& text) {
  // The hover text of the item under the point, the toolbars' first.
  if (view_.bars && view_.bars->TipAt(x, y, text)) return true;
  const int32_t point[2] = {x, y};
  return view_.HoverText(point, text) != 0;
}

void PerttipHolder::Redraw() { view_.RedrawNow(); }

// ---------------------------------------------------------------- the record

PerspectWindow::PerspectWindow(HWND window, SceneDoc* d, int32_t param) : Perspect(window, d, param, nullptr) {
  // Its context-menu pop-up: a copy the view owns.
  menu = menus.ContextPopup(0);
}

PerspectWindow::~PerspectWindow() {
  delete tipHolder;
  FreeDibBuffer(backdropBits);
  FreeDibBuffer(screenBits);
  delete bars;
  delete barOwner;
}

void PerspectWindow::RedrawNow() {
  RedrawWindow(Wnd(), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_INVALIDATE);
}

int32_t bgraSupported = -1;

int32_t HasGLExtension(const char* name) {
  return ExtensionListHas(reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)), name);
}

void PerspectWindow::CreateGLContext() {
  // The pixel format, the context and its drawable are the surface's (a
  // hidden helper window and a framebuffer of the client size).
  if (PixelFormatRefused()) {
    LogAndShowError("ChoosePixelFormat failed");
    glContext = false;
  } else {
    glContext = surface.Attach(Wnd());
  }
  if (glContext && surface.Begin()) {
    if (bgraSupported == -1) bgraSupported = HasGLExtension("GL_EXT_bgra");
    npotTextures = HasGLExtension("GL_ARB_texture_non_power_of_two");
    glBlendColorFn = reinterpret_cast<BlendColorFn>(reinterpret_cast<void*>(wglGetProcAddress("glBlendColor")));
    // Fixed state for the life of the context.
    glEnable(GL_DEPTH_TEST);
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);
    glFont = new GLFont();
    glFont->Load(BuiltinFontBitmap(highDpi != 0));
  }
  tipHolder = new PerttipHolder(*this);
  tipHolder->SetFont(glFont);
  RECT r{};
  GetClientRect(Wnd(), &r);
  tipHolder->SetViewSize(r.right - r.left, r.bottom - r.top);
  if (glContext) LoadFramebufferProcs();
}

void PerspectWindow::ReleaseGL() {
  const bool current = glContext && surface.Begin();
  if (glContext && !current) {
    // A driver that already dropped the context: the errors of the
    // teardown are not worth showing.
    glErrorsSilenced = 1;
    LogGLError(0, "Intel video drivers kill OpenGL views too soon. Silencing the resulting errors.");
  }
  if (current) CheckGLError(Where(4448).c_str());
  if (current) DropAllMeshGL();
  delete tipHolder;
  tipHolder = nullptr;
  if (current) CheckGLError(Where(4462).c_str());
  if (current) EndShadowOGL();
  else shadoFBO = shadowColorRb = shadowDepthRb = 0;  // went with the context
  if (current) CheckGLError((std::string("on EndShadowOGL() ") + Where(4463)).c_str());
  delete glFont;  // frees its texture, with the context current when it still is
  glFont = nullptr;
  delete burnSheet;
  burnSheet = nullptr;
  surface.Detach();
  glContext = false;
  glErrorsSilenced = 0;
}

void PerspectWindow::DropAllMeshGL() {
  // With the context current: the buffers belong to it.
  DropMeshTextures();
  if (!meshVbos) return;
  meshVbos->DropMeshVBO(-1);
  delete meshVbos;
  meshVbos = nullptr;
}

void PerspectWindow::RefreshClientSize() {
  if (!hwnd) return;  // an off-screen copy keeps the size it was given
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
  RefreshClientSize();
  FrameFirstLook();  // no stored camera: the solved scene framed
  RegisterPerspectView(*this);
  CreateToolbars();
  if (bars) {
    // The saved placement overrides the file's.
    if (movableSettings.Text() && *movableSettings.Text()) bars->Deserialize(movableSettings.Text());
    UpdateToolbarStates();
    bars->Layout(width, height);
  }
  SetTimer(Wnd(), TIMER_MODKEYS, 200, nullptr);
  if (floating) AddRefreshWindow(Wnd());
}

void PerspectWindow::OnDestroy() {
  KillTimer(Wnd(), TIMER_MODKEYS);
  if (GetCapture() == Wnd()) EndDrag(true);
  VucDetach(AsVuc(Wnd()));
  UnregisterPerspectView(*this);
  DestroyToolbars();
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
  RefreshClientSize();
  if (tipHolder) tipHolder->SetViewSize(width, height);
  if (bars) bars->Layout(width, height);
  InvalidateRect(Wnd(), nullptr, FALSE);
}

void PerspectWindow::Paint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(Wnd(), &ps);
  bool drawn = false;
  if (glContext && surface.Begin()) {
    RefreshClientSize();
    UpdateToolbarTexts();
    if (width > 0 && height > 0) {
      if (!cameraStored) FrameFirstLook();  // opened before the solve: framed once it has one
      GrittyDraw(0, ViewFrame());
      // The brush buttons read the brush values (or the edited stroke's).
      if (bars && bars->IsCommandShown(IDM_PERSP_PAINTSIZ))
        for (const auto& [id, text] : PaintToolbarTexts(doc)) bars->SetButtonText(id, text);
      DrawToolbars();
      surface.Present(dc);
    }
    drawn = true;
  }
  if (!drawn) {
    // Without a context the view shows its background through GDI.
    RECT r{};
    GetClientRect(Wnd(), &r);
    FillRect(dc, &r, PrefBrush(PREFCOLOR_PERSP_BACK));
    if (bars) bars->DrawGDI(dc);
  }
  EndPaint(Wnd(), &ps);
  if (drawn) CheckGLError(Where(5032).c_str());
}

void PerspectWindow::SaveState() {
  if (bars) {
    std::string text;
    bars->Serialize(text);
    movableSettings = Str::FromCStr(text.c_str());
  }
  VucEntry* e = VucSaveWindow(AsVuc(Wnd()));
  if (e) WriteSettings(*e);
}

HMENU PerspectWindow::RebuildMenus() {
  if (!menu || !doc) return menu;
  const PerspectBrushSwitches& brushes = PerspBrushSwitches();
  for (const PerspectMenuCheck& c : PerspectMenuChecks(*this, *doc, brushes, PrefInt(PREF_hitWireSolid, 0) != 0)) {
    CheckMenuItem(menu, static_cast<UINT>(c.id), MF_BYCOMMAND | (c.checked ? MF_CHECKED : MF_UNCHECKED));
    if (c.disabled) EnableMenuItem(menu, static_cast<UINT>(c.id), MF_BYCOMMAND | MF_GRAYED);
  }
  if (bars) bars->FillToolbarMenu(menu);
  FillLockMenu(menu);
  menus.ShowMenuKeys(menu, KCTX_PERSPECTIVE);
  return menu;
}

void PerspectWindow::Command(int32_t id, int32_t source) {
  Perspect::Command(id, source);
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

// The mouse messages are in permouse.cpp.

// The tests' state question: wparam 0-6 ask the view's state, other values
// open a door or set a display switch (1 when served).
LRESULT PerspectWindow::StateDoor(WPARAM wparam, LPARAM lparam) {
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
    case 6: {
      glDumpPath = TestDoorFile("perspgl.txt");
      std::remove(glDumpPath.c_str());
      RedrawWindow(Wnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
      glDumpPath.clear();
      return 1;
    }
    default: break;
  }
  const int32_t k = static_cast<int32_t>(wparam);
  using Door = TestDoor<PerspectWindow>;
  static const Door kDoors[] = {
      {"mesh styles", IDT_PERSP_MESH_FIRST, IDT_PERSP_MESH_LAST,
       [](PerspectWindow& v, int32_t c, LPARAM a) { return v.MeshDoor(c, a); }},
      {"navigation", IDT_PERSP_NAV_FIRST, IDT_PERSP_NAV_LAST,
       [](PerspectWindow& v, int32_t c, LPARAM) { return PerspectNavDoor(v, c); }},
      {"items", IDT_PERSP_ITEMS_FIRST, IDT_PERSP_ITEMS_LAST,
       [](PerspectWindow& v, int32_t c, LPARAM) { return v.ItemsDoor(c); }},
      {"toolbars", IDT_PERSP_TOOLS_FIRST, IDT_PERSP_TOOLS_LAST,
       [](PerspectWindow& v, int32_t c, LPARAM) { return PerspectToolsDoor(v, c); }},
      {"tracker names", IDT_PERSP_NAMES_FIRST, IDT_PERSP_NAMES_LAST,
       [](PerspectWindow& v, int32_t c, LPARAM) -> LRESULT {
         if (!v.doc) return 0;
         UiState(*v.doc).taffy_flags = (UiState(*v.doc).taffy_flags & ~7u) | static_cast<uint32_t>(c - IDT_PERSP_NAMES_FIRST);
         v.RedrawNow();
         return 1;
       }},
      {"tracker flash", IDT_PERSP_NO_FLASH, IDT_PERSP_FLASH_LAST,
       [](PerspectWindow& v, int32_t c, LPARAM) -> LRESULT {
         if (!v.doc) return 0;
         const bool flash = c >= IDT_PERSP_FLASH_FIRST;
         UiState(*v.doc).flash_phase = flash ? 1 : -1;
         UiState(*v.doc).flash_list.assign(flash ? 1 : 0, c - IDT_PERSP_FLASH_FIRST);
         v.RedrawNow();
         return 1;
       }},
      {"framing and handle drags", IDT_PERSP_DRAG_FIRST, IDT_PERSP_DRAG_LAST,
       [](PerspectWindow& v, int32_t c, LPARAM) { return PerspectDragDoor(v, c); }},
      {"projection screens drawn since the last ask", IDT_PERSP_SCREENS_DRAWN, IDT_PERSP_SCREENS_DRAWN,
       [](PerspectWindow& v, int32_t, LPARAM) -> LRESULT { return std::exchange(v.screensDrawn, 0); }},
      {"mesh textures", IDT_PERSP_TEX_FIRST, IDT_PERSP_TEX_LAST,
       [](PerspectWindow& v, int32_t c, LPARAM) { return v.MeshTexDoor(c); }},
      {"screen keying", IDT_PERSP_KEY_FIRST, IDT_PERSP_KEY_LAST,
       [](PerspectWindow& v, int32_t c, LPARAM) { return PerspectKeyDoor(v, c); }},
      {"shadow pass of the last frame", IDT_PERSP_SHADOW_STATE, IDT_PERSP_SHADOW_STATE,
       [](PerspectWindow& v, int32_t, LPARAM) { return v.ShadowDoor(); }},
  };
  if (LRESULT answer = 0; ServeTestDoor<PerspectWindow>(kDoors, *this, k, lparam, answer)) return answer;
  if (k >= 7000 && k < 7100) lockObj = k - 7001;
  else if (k >= 7999 && k < 9000) lockFrame = k - 8000;
  else if (k == 9100 || k == 9101) zoom = k == 9100 ? 1.0 : 2.0;
  else if (k == 9110 || k == 9111) panOffset = Point(k - 9110, 0);
  else if (k >= 9120 && k <= 9122) jitterX = jitterY = k == 9120 ? 0.0 : k == 9121 ? 0.5 : -0.5;
  else if (k == 9130 || k == 9131) pixelAspect = k == 9130 ? 1.0 : 1.2;
  else if (k == 9150 || k == 9151) showStereo = k - 9150;
  else if (k == 9160 || k == 9161) lockToHost = k - 9160;
  else if (k == 9170 || k == 9171) showHorizon = k - 9170;
  else if (k == 9180 || k == 9181) lockPosOnly = k - 9180;
  else if (k == 9190) viewXform = DefaultPerspectCamera(), fov = PerspectDefaults::From(doc).fov, cameraStored = true;
  else if (k == 9140 || k == 9141) showGrid = k - 9140;
  else if (k == 9200 || k == 9201) showWedge = k - 9200;
  else if (k == 9210 || k == 9211) RefuseMovieFramebuffers(k == 9211);
  else return 0;
  RedrawNow();
  return 1;
}

LRESULT PerspectWindow::WndProc(UINT msg, WPARAM wparam, LPARAM lparam) {
  HWND w = Wnd();
  if (tipHolder) {
    const LRESULT r = tipHolder->TipMessage(w, msg, wparam, lparam);
    if (r) return r;
  }
  GrabFocusOnMouse(w, msg);
  LRESULT barResult = 0;
  if (bars && bars->HandleMouse(w, msg, wparam, lparam, barResult)) return barResult;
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
      control.NotifyUiEvent(id, w, UIEV_BEFORE_COMMAND);
      Command(id, HIWORD(wparam));
      control.NotifyUiEvent(id, w, UIEV_AFTER_COMMAND);
      return 0;
    }
    case WM_FWD_MOUSEWHEEL:
      return MouseWheel(static_cast<uint32_t>(wparam), static_cast<uint32_t>(lparam));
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
      if (msg != 0 && msg == StateMessage()) return StateDoor(wparam, lparam);
      return DefWindowProcA(w, msg, wparam, lparam);
  }
}

// ---------------------------------------------------------------- the class

LRESULT CALLBACK PerspectClassProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  try {
    return ViewObjectMessage<PerspectWindow>(hwnd, msg, wparam, lparam, [hwnd](void* param) -> PerspectWindow* {
      auto* c = static_cast<PerspectCreate*>(param);
      return c && c->doc ? new PerspectWindow(hwnd, c->doc, c->param) : nullptr;
    });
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
