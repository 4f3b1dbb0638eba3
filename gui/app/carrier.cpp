#include "app/carrier.h"

#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "commands/cmdids.h"
#include "commands/menucmd.h"
#include "controls/control.h"
#include "controls/dialog.h"
#include "controls/dpi.h"
#include "controls/prefgdi.h"
#include "app/vucwin.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/actobj.h"
#include "scene/doc.h"
#include "shell/rooms.h"
#include "viewmodel/base/uistate.h"

namespace {

const char kInstanceProp[] = "ZvCarrierInstance";

constexpr DWORD kFloatStyle = WS_CAPTION | WS_SYSMENU | WS_THICKFRAME;

bool IsTopLevel(HWND w) { return w && !(GetWindowLongPtrA(w, GWL_STYLE) & WS_CHILD); }

void SetInstance(HWND carrier, int32_t instance) {
  SetPropA(carrier, kInstanceProp, reinterpret_cast<HANDLE>(static_cast<intptr_t>(instance + 1)));
}
int32_t InstanceOf(HWND carrier) {
  return static_cast<int32_t>(reinterpret_cast<intptr_t>(GetPropA(carrier, kInstanceProp))) - 1;
}

// Slots whose window is gone (a panel that did not report its end).
void ForgetDeadPanels() {
  for (int32_t i = 0; i < 16; ++i)
    if (Panels().wnd[i] && !IsWindow(Panels().wnd[i])) Panels().wnd[i] = nullptr;
  if (Panels().current_wnd && !IsWindow(Panels().current_wnd)) Panels().current_wnd = nullptr;
}

void DestroyCarrier(HWND carrier) {
  if (carrier && IsWindow(carrier)) DestroyWindow(carrier);
  ForgetDeadPanels();
}

UINT DpiOf(HWND w) {
  UINT dpi = 0;
  if (pGetDpiForWindow) dpi = pGetDpiForWindow(w);
  if (!dpi && pGetDpiForMonitor) {
    UINT x = 0, y = 0;
    if (SUCCEEDED(pGetDpiForMonitor(MonitorFromWindow(w, MONITOR_DEFAULTTONEAREST), 0, &x, &y))) dpi = x;
  }
  return dpi ? dpi : 96;
}

// Client size w x h grown by the floating frame at the carrier's DPI.
RECT FramedRect(HWND carrier, int32_t w, int32_t h) {
  RECT r = {0, 0, w, h};
  if (pAdjustWindowRectExForDpi)
    pAdjustWindowRectExForDpi(&r, kFloatStyle, FALSE, 0, DpiOf(carrier));
  else
    AdjustWindowRectEx(&r, kFloatStyle, FALSE, 0);
  return r;
}

SIZE ClientSize(HWND w) {
  RECT r{};
  GetClientRect(w, &r);
  return {r.right - r.left, r.bottom - r.top};
}

void MakeCurrent(CarrierHooks& hooks, SceneDoc& doc, int32_t panel, HWND window) {
  doc.currentPanel = panel;
  Panels().current_wnd = window;
  hooks.DropOverlay(doc);
  if (window) SendMessageA(window, WM_MAKE_OVERLAY, 0, 0);
}

bool EqualNoCase(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

HWND g_raiseOwner = nullptr;
int g_raiseTicks = 0;

// Puts the visible windows OWNER owns that lie below it back above it, in
// their order, while it is the active window.
void RaiseOwnedOf(HWND owner) {
  if (GetActiveWindow() != owner) return;
  std::vector<HWND> below;
  for (HWND w = GetWindow(owner, GW_HWNDNEXT); w; w = GetWindow(w, GW_HWNDNEXT))
    if (GetWindow(w, GW_OWNER) == owner && IsWindowVisible(w)) below.push_back(w);
  for (auto it = below.rbegin(); it != below.rend(); ++it)
    SetWindowPos(*it, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// Wine brings the owner back over its windows a moment after the dialog has
// gone, without a message: checked a few times over the next two seconds.
void CALLBACK RaiseOwned(HWND, UINT, UINT_PTR timer, DWORD) {
  if (!g_raiseOwner || !IsWindow(g_raiseOwner) || --g_raiseTicks <= 0) {
    KillTimer(nullptr, timer);
    g_raiseOwner = nullptr;
    return;
  }
  RaiseOwnedOf(g_raiseOwner);
}

}  // namespace

// Posted to the owner behind the focus change under way: Wine's X11 driver
// raises a window over all others on the display as it takes the focus (the
// owner, once a box of it closes), so that for a moment clicks meant for the
// windows it owns reach the owner.
static UINT RaiseOwnedMessage() {
  static const UINT msg = RegisterWindowMessageA("ZvRaiseOwned");
  return msg;
}

bool HandleRaiseOwned(HWND owner, UINT msg) {
  if (!msg || msg != RaiseOwnedMessage()) return false;
  RaiseOwnedOf(owner);
  return true;
}

void RaiseOwnedWindowsLater(HWND owner) {
  if (!owner) return;
  if (const UINT msg = RaiseOwnedMessage()) PostMessageA(owner, msg, 0, 0);
  if (!g_raiseOwner) SetTimer(nullptr, 0, 100, RaiseOwned);
  g_raiseOwner = owner;
  g_raiseTicks = 20;
}

HWND CreatePanelDialog(int32_t panel, HWND parent, int32_t* icon) {
  if (panel < 0 || panel >= 16 || panel == PNL_LIFETIMES) {
    ZV_ASSERT_TEXT(false, "0");
    return nullptr;
  }
  if (icon) *icon = kPanelIconIds[panel];
  const PanelDialogDef& d = PanelDialog(panel);
  if (!d.proc) return nullptr;  // this panel's dialog has not come yet
  const LPARAM param = reinterpret_cast<LPARAM>(AppDoc);
  HWND w = nullptr;
  if (d.memory) {
    w = CreateDialogIndirectParamA(GetModuleHandleA(nullptr), d.memory, parent, d.proc, param);
  } else {
    int32_t templ = d.templ;
    if (panel == PNL_TRACKER && d.wide_templ && PrefInt(PREF_widetrkvu, 0)) templ = d.wide_templ;
    if (!templ) return nullptr;
    w = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(templ), parent, d.proc, param);
  }
  // DDC_DISABLE_RESIZE | DDC_DISABLE_CONTROL_RELAYOUT
  if (w && pSetDialogDpiChangeBehavior) pSetDialogDpiChangeBehavior(w, 6, 6);
  return w;
}

void FitCarrier(HWND carrier, bool resize) {
  HWND panel = GetWindow(carrier, GW_CHILD);
  if (!panel) return;
  SetWindowPos(panel, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
  if (!resize) return;
  RECT pr{};
  GetWindowRect(panel, &pr);
  const RECT f = FramedRect(carrier, pr.right - pr.left, pr.bottom - pr.top);
  RECT cr{};
  GetWindowRect(carrier, &cr);
  MoveWindow(carrier, cr.left, cr.top, f.right - f.left, f.bottom - f.top, TRUE);
}

namespace {

// Each operation below reads the carriers' hooks once, when it begins, and
// hands them down.
void HideAllPanelsWith(CarrierHooks& hooks, SceneDoc& doc) {
  doc.currentPanel = -1;
  Panels().current_wnd = nullptr;
  for (int32_t i = 0; i < 16; ++i)
    if (HWND w = Panels().wnd[i]; w && IsWindow(w)) DestroyCarrier(GetParent(w));
  ForgetDeadPanels();
  hooks.LayoutMainWindow(doc);
  hooks.RebuildRoomBar(doc);
  hooks.RedrawViewArea(doc);
}

}  // namespace

void HideAllPanels(SceneDoc& doc) { HideAllPanelsWith(CurrentCarrierHooks(), doc); }

// A floating carrier beside the docked panels, never seen before: at the right
// edge of the work area, clear of the panels at the main window's left.
namespace {
void PlaceBesidePanels(HWND carrier) {
  RECT work{}, r{};
  if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0) || !GetWindowRect(carrier, &r)) return;
  const LONG x = std::max(work.left, work.right - (r.right - r.left) - 8);
  SetWindowPos(carrier, nullptr, x, work.top + 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
}  // namespace

namespace {

// Before a panel is shown: the floating carriers it replaces go, and a panel
// shown again in a carrier of its own or among others leaves it.
void DropReplacedPanels(int32_t panel, int32_t mode, bool extra) {
  if (!extra && mode != FLOAT_MANY) {
    for (int32_t i = 0; i < 16; ++i)
      if (HWND w = Panels().wnd[i]; w && IsTopLevel(GetParent(w))) DestroyCarrier(GetParent(w));
  }
  if ((extra || mode == FLOAT_MANY) && panel < 16 && Panels().wnd[panel]) {
    HWND w = Panels().wnd[panel];
    HWND carrier = GetParent(w);
    if (GetWindow(carrier, GW_CHILD) == w) {
      DestroyCarrier(carrier);
    } else {
      DestroyWindow(w);
      ForgetDeadPanels();
      FitCarrier(carrier, true);
    }
  }
}

// The docked panels go; their carrier is kept for the new panel when the
// panels dock (mode 0), else it goes too. Null when none is kept.
HWND ReuseDockedCarrier(CarrierHooks& hooks, SceneDoc& doc, int32_t mode) {
  HWND docked = nullptr;
  for (int32_t i = 0; i < 16; ++i) {
    HWND w = Panels().wnd[i];
    if (!w || !IsWindow(w)) continue;
    HWND c = GetParent(w);
    if (c && !IsTopLevel(c)) {
      docked = c;
      DestroyWindow(w);
    }
  }
  ForgetDeadPanels();
  if (!docked) return nullptr;
  if (mode != 0) {
    DestroyWindow(docked);
    return nullptr;
  }
  hooks.DropOverlay(doc);
  return docked;
}

// A new carrier, floating where the panel was last (besideByDefault when
// it has no place yet) or docked in the main window.
HWND NewCarrier(CarrierHooks& hooks, SceneDoc& doc, int32_t panel, int32_t instance, bool floating, bool extra, bool& besideByDefault) {
  HWND carrier = nullptr;
  if (floating) {
    POINT at = panel >= 0 && panel < 16 ? Panels().float_pos[panel] : POINT{0, 0};
    besideByDefault = extra && at.x == 0 && at.y == 0;
    if (at.x == 0 && at.y == 0) at = {100, 100};
    VucRect placed;
    if (VucAttach(kCarrierVucId, instance, 1, nullptr)->GetPlacement(placed) && placed.Width() > 0) {
      at = {placed.left, placed.top};
      besideByDefault = false;
    }
    carrier = CreateWindowExA(0, "Carrier", "Carrier", kFloatStyle, at.x, at.y, 200, 200,
                              hooks.CarrierOwner(), nullptr, GetModuleHandleA(nullptr), &doc);
    if (carrier) VucAttach(kCarrierVucId, instance, 1, VucHandle(carrier));
  } else {
    carrier = CreateWindowExA(0, "Carrier", "Carrier", WS_CHILD, 100, 100, 200, 200, AppMainWnd, nullptr,
                              GetModuleHandleA(nullptr), &doc);
  }
  if (!extra) hooks.DropOverlay(doc);
  return carrier;
}

// The secondary panel below the first one w in the carrier; null when none.
HWND AddSecondPanel(HWND carrier, HWND w, int32_t panel, int32_t secondary, int32_t mode, bool floating) {
  if (secondary < 0 || secondary >= 16 || secondary == panel || mode == FLOAT_MANY || PrefInt(PREF_secondPan, 0) == 0)
    return nullptr;
  HWND second = CreatePanelDialog(secondary, carrier, nullptr);
  if (!second) return nullptr;
  if (!Panels().wnd[secondary]) Panels().wnd[secondary] = second;
  const SIZE first = ClientSize(w);
  RECT sr{};
  GetWindowRect(second, &sr);
  const int32_t sw = sr.right - sr.left, sh = sr.bottom - sr.top;
  if (floating) {
    SetWindowPos(second, nullptr, 0, first.cy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    const RECT f = FramedRect(carrier, std::max<LONG>(first.cx, sw), first.cy + sh);
    RECT cr{};
    GetWindowRect(carrier, &cr);
    MoveWindow(carrier, cr.left, cr.top, f.right - f.left, f.bottom - f.top, TRUE);
  } else {
    const SIZE cs = ClientSize(carrier);
    SetWindowPos(second, nullptr, 0, first.cy, sw, std::max<LONG>(cs.cy - first.cy, 48),
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
  }
  return second;
}

void ShowPanelWith(CarrierHooks& hooks, SceneDoc& doc, int32_t panel, int32_t secondary) {
  if (panel < 0) return HideAllPanelsWith(hooks, doc);
  const int32_t mode = UiState(doc).float_panel;
  const bool extra = secondary == -99 && mode != FLOAT_MANY;
  ForgetDeadPanels();
  DropReplacedPanels(panel, mode, extra);
  HWND carrier = extra ? nullptr : ReuseDockedCarrier(hooks, doc, mode);
  const bool reused = carrier != nullptr;
  bool besideByDefault = false;
  const bool floating = mode == 1 || mode == FLOAT_MANY || extra;
  const int32_t instance = secondary >= 0 ? secondary * 100 + panel + 100 : panel;
  if (!reused) carrier = NewCarrier(hooks, doc, panel, instance, floating, extra, besideByDefault);
  if (!carrier) return;
  SetInstance(carrier, instance);
  int32_t icon = 0;
  if (!extra) doc.currentPanel = panel;
  HWND w = CreatePanelDialog(panel, carrier, &icon);
  if (!extra) Panels().current_wnd = w;
  if (w) {
    if (panel >= 0 && panel < 16 && !Panels().wnd[panel]) Panels().wnd[panel] = w;
    SetWindowTextA(carrier, kPanelNames[panel]);
    if (floating && icon) {
      if (HICON h = LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(icon)))
        SendMessageA(carrier, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(h));
    }
    FitCarrier(carrier, floating);
    if (besideByDefault) PlaceBesidePanels(carrier);
    HWND second = AddSecondPanel(carrier, w, panel, secondary, mode, floating);
    ShowWindow(carrier, floating ? SW_SHOW : SW_SHOWNA);
    ShowWindow(w, SW_SHOW);
    if (second) ShowWindow(second, SW_SHOW);
  } else {
    DestroyCarrier(carrier);
  }
  SetCurrentFrame(doc, doc.currentFrame);
  hooks.LayoutMainWindow(doc);
  hooks.RedrawViewArea(doc);
  hooks.RebuildRoomBar(doc);
}

void PickCurrentFloatingWith(CarrierHooks& hooks, SceneDoc& doc) {
  if (UiState(doc).float_panel != FLOAT_MANY) {
    ZV_ASSERT_TEXT(false, "float_panel == FLOAT_MANY");
    return;
  }
  ForgetDeadPanels();
  if (doc.currentPanel >= 0 && doc.currentPanel < 16 && Panels().wnd[doc.currentPanel]) return;
  for (int32_t i = 0; i < 16; ++i)
    if (Panels().wnd[i]) return MakeCurrent(hooks, doc, i, Panels().wnd[i]);
}

}  // namespace

void ShowPanel(SceneDoc& doc, int32_t panel, int32_t secondary) {
  ShowPanelWith(CurrentCarrierHooks(), doc, panel, secondary);
}

void SetFloatMode(SceneDoc& doc, int32_t mode) {
  CarrierHooks& hooks = CurrentCarrierHooks();
  if (mode != FLOAT_MANY) {
    for (int32_t i = 0; i < 16; ++i)
      if (HWND w = Panels().wnd[i]; w && IsWindow(w)) DestroyCarrier(GetParent(w));
  }
  UiState(doc).float_panel = mode;
  ShowPanelWith(hooks, doc, doc.currentPanel, -1);
  hooks.LayoutMainWindow(doc);
  hooks.RedrawViewArea(doc);
}

void TogglePanel(SceneDoc& doc, int32_t panel) {
  if (panel < 0 || panel >= 16) return;
  CarrierHooks& hooks = CurrentCarrierHooks();
  ForgetDeadPanels();
  if (UiState(doc).float_panel == FLOAT_MANY) {
    if (Panels().wnd[panel]) {
      DestroyCarrier(GetParent(Panels().wnd[panel]));
      PickCurrentFloatingWith(hooks, doc);
    } else {
      ShowPanelWith(hooks, doc, panel, -1);
    }
  } else if (const int32_t room = RoomList(doc).FindByPanel(panel); room >= 0) {
    SelectRoom(doc, room, false);
  } else if (PanelDialog(panel).templ || PanelDialog(panel).memory) {
    // A built panel that no room shows first (the Hierarchy panel) opens by itself.
    ShowPanelWith(hooks, doc, panel, -1);
  }
  hooks.RebuildRoomBar(doc);
}

void PickCurrentFloating(SceneDoc& doc) { PickCurrentFloatingWith(CurrentCarrierHooks(), doc); }

bool CarrierPlacement(int32_t instance, RECT& out) {
  VucEntry* e = AppVucTable().FindEntry(kCarrierVucId, instance);
  VucRect r;
  if (!e || !e->GetRect("placement", r)) return false;
  out = {r.left, r.top, r.right, r.bottom};
  return true;
}

namespace {

// The second panel keeps the height below the first.
void OnCarrierSize(HWND hwnd, LPARAM lparam) {
  HWND first = GetWindow(hwnd, GW_CHILD);
  HWND second = first ? GetWindow(first, GW_HWNDNEXT) : nullptr;
  if (!second) return;
  const SIZE fs = ClientSize(first);
  const int32_t w = LOWORD(lparam), h = HIWORD(lparam);
  SetWindowPos(second, nullptr, 0, fs.cy, w, std::max<int32_t>(h - fs.cy, 48),
               SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
}

// A click on a floating carrier among many makes its panel current.
void OnCarrierActivate(HWND hwnd, SceneDoc& doc, WPARAM wparam) {
  if (LOWORD(wparam) != WA_CLICKACTIVE || UiState(doc).float_panel != FLOAT_MANY) return;
  CarrierHooks& hooks = CurrentCarrierHooks();
  char title[128] = "";
  GetWindowTextA(hwnd, title, sizeof title);
  std::string name = title;
  if (size_t star = name.find('*'); star != std::string::npos) name.resize(star);
  for (int32_t i = 0; i < 16; ++i)
    if (EqualNoCase(name, kPanelNames[i])) {
      MakeCurrent(hooks, doc, i, GetWindow(hwnd, GW_CHILD));
      hooks.RebuildRoomBar(doc);
      break;
    }
  hooks.RedrawAll(doc);
}

// The close box: stops playback first, else the panel goes as the float mode asks.
void OnCarrierClose(HWND hwnd, SceneDoc& doc) {
  if (MenuStateOf(doc).play_state == 1) {
    MenuStateOf(doc).play_state = 2;
    return;
  }
  if (UiState(doc).float_panel == 1) {
    PostMessageA(AppMainWnd, WM_COMMAND, IDM_WINDOW_FLTNONE, 0);
    return;
  }
  CarrierHooks& hooks = CurrentCarrierHooks();
  if (UiState(doc).float_panel == FLOAT_MANY) {
    DestroyCarrier(hwnd);
    PickCurrentFloatingWith(hooks, doc);
  } else {
    if (HWND first = GetWindow(hwnd, GW_CHILD)) SendMessageA(first, WM_CLOSE, 0, 0);
    DestroyCarrier(hwnd);
  }
  hooks.RebuildRoomBar(doc);
}

}  // namespace

LRESULT CALLBACK CarrierProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return GuardedCall("panel carrier", [&]() -> LRESULT {
    auto* doc = reinterpret_cast<SceneDoc*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (msg == WM_CREATE) {
      SetWindowLongPtrA(hwnd, GWLP_USERDATA,
                        reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTA*>(lparam)->lpCreateParams));
      return 0;
    }
    if (!doc) return DefWindowProcA(hwnd, msg, wparam, lparam);
    switch (msg) {
      case WM_DESTROY:
        // A floating carrier stores its placement for its next opening.
        VucDetach(VucHandle(hwnd));
        RemovePropA(hwnd, kInstanceProp);
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
        return 0;
      case WM_SAVE_VIEW_STATE:
        VucSaveWindow(VucHandle(hwnd));
        return 0;
      case WM_SIZE:
        OnCarrierSize(hwnd, lparam);
        return 0;
      case WM_ACTIVATE:
        OnCarrierActivate(hwnd, *doc, wparam);
        return DefWindowProcA(hwnd, msg, wparam, lparam);
      case WM_CLOSE:
        OnCarrierClose(hwnd, *doc);
        return 0;
      case WM_ERASEBKGND: {
        RECT r{};
        GetClientRect(hwnd, &r);
        FillRect(reinterpret_cast<HDC>(wparam), &r, PrefBrush(PREFCOLOR_UI_BACKGROUND));
        return 1;
      }
      case WM_MOUSEWHEEL:
        if (AppMainWnd) SendMessageA(AppMainWnd, msg, wparam, lparam);
        return 0;
      case WM_SIZING: {
        RECT r{};
        GetWindowRect(hwnd, &r);
        *reinterpret_cast<RECT*>(lparam) = r;
        return 1;
      }
      case WM_DPICHANGED: {
        RescaleForDpi(hwnd, IsHighDpi(hwnd));
        const RECT* r = reinterpret_cast<const RECT*>(lparam);
        SetWindowPos(hwnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                     SWP_NOACTIVATE | SWP_NOZORDER);
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
      }
      default:
        return DefWindowProcA(hwnd, msg, wparam, lparam);
    }
  });
}

bool RegisterCarrierClass(HINSTANCE instance) {
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = CarrierProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  wc.lpszClassName = "Carrier";
  return RegisterClassExA(&wc) != 0;
}
