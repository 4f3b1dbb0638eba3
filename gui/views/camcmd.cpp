// The camera view's commands (context menu, toolbars and the keyboard map's
// camera context), the context menu's refresh, the off-screen buffer's
// renewal and the tracker pop-up. The rules that need no window are
// viewmodel's camctx and camedit.
#include "views/camvu.h"
#include "controls/testdoors.h"
#include "viewmodel/base/uistate.h"
#include "views/cammode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "commands/cmdids.h"
#include "commands/ctlcmd.h"
#include "commands/keymap.h"
#include "controls/control.h"
#include "controls/execglue.h"
#include "controls/offscreen.h"
#include "foundation/folders.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "tracking/runtrk.h"
#include "tracking/trkaxs.h"
#include "viewmodel/camera/camctx.h"
#include "viewmodel/base/sceneface.h"
#include "viewmodel/base/viewhooks.h"
#include "viewports/movbars.h"

namespace {

constexpr int32_t kContextMenus = 152;

CamViewAppHooks g_baseAppHooks;
CamViewAppHooks* g_appHooks = &g_baseAppHooks;

void RedrawAll(const CamView& v) { v.forms.view.RedrawAll(*v.doc, 0); }

HMENU SubMenuNamed(HMENU bar, const char* name) {
  const int32_t n = bar ? GetMenuItemCount(bar) : 0;
  for (int32_t i = 0; i < n; ++i) {
    char text[64] = "";
    GetMenuStringA(bar, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
    if (std::strcmp(text, name) == 0) return GetSubMenu(bar, i);
  }
  return nullptr;
}

// Every id of the menu and its submenus.
void CollectIds(HMENU m, std::vector<int32_t>& out) {
  const int32_t n = GetMenuItemCount(m);
  for (int32_t i = 0; i < n; ++i) {
    if (HMENU sub = GetSubMenu(m, i)) {
      CollectIds(sub, out);
      continue;
    }
    const UINT id = GetMenuItemID(m, i);
    if (id != 0 && id != static_cast<UINT>(-1)) out.push_back(static_cast<int32_t>(id));
  }
}

// With the test doors open, the context menu's states go to the standard
// error when it opens, for the user-interface tests.
void LogMenu(HMENU m) {
  if (!TestDoorsOpen() || !m) return;
  std::vector<int32_t> ids;
  CollectIds(m, ids);
  std::string line = "camview: menu";
  for (const int32_t id : ids) {
    const UINT st = GetMenuState(m, static_cast<UINT>(id), MF_BYCOMMAND);
    char buf[32];
    std::snprintf(buf, sizeof buf, " %d:%d", id, (st & MF_GRAYED) ? -2 : (st & MF_CHECKED) ? 1 : 0);
    line += buf;
  }
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

}  // namespace

CamViewAppHooks* SetCamViewAppHooks(CamViewAppHooks* hooks) {
  CamViewAppHooks* prev = g_appHooks == &g_baseAppHooks ? nullptr : g_appHooks;
  g_appHooks = hooks ? hooks : &g_baseAppHooks;
  return prev;
}
CamViewAppHooks& CurrentCamViewAppHooks() { return *g_appHooks; }

// ---------------------------------------------------------------- commands

int32_t CamView::SelTrkValue(int32_t id, int32_t frame) {
  return CamSelTrkValue(*doc, ShowsActiveObject(), id, frame);
}

void CamView::PanToSelected() {
  if (!ShowsActiveObject()) {
    MessageBeep(MB_OK);
    return;
  }
  SceneDoc& d = *doc;
  TrkAxs& axs = Trk(d);
  double su = 0, sv = 0;
  int32_t n = 0;
  for (int32_t i = 0; i < axs.NSelected(); ++i) {
    const int32_t t = axs.NthSelected(i);
    Point p;
    double fom = 0;
    if (axs.GetTrkFrame(t, d.currentFrame, p, fom, false) & 4) su += p.x, sv += p.y, ++n;
  }
  if (n == 0 || !geom.HasImage()) return;
  const Point c = geom.NormToClient(Point(su / n, sv / n));
  geom.panX += geom.cliW * 0.5 - c.x;
  geom.panY += geom.cliH * 0.5 - c.y;
  FitImage();
  RedrawNow();
}

bool CamView::ViewCommand(int32_t id) {
  switch (id) {
    case CMD_PAN_VIEW_LEFT: PanBy(0.15, 0); return true;
    case CMD_PAN_VIEW_RIGHT: PanBy(-0.15, 0); return true;
    case CMD_PAN_VIEW_UP: PanBy(0, 0.15); return true;
    case CMD_PAN_VIEW_DOWN: PanBy(0, -0.15); return true;
    case CMD_ZOOM_IN: ZoomBy(120, geom.cliW / 2, geom.cliH / 2); return true;
    case CMD_ZOOM_OUT: ZoomBy(-120, geom.cliW / 2, geom.cliH / 2); return true;
    case CMD_PAN_TO_SELECTED: PanToSelected(); return true;
    default: return false;
  }
}

bool CamView::TrackerCommand(int32_t id) {
  SceneDoc& d = *doc;
  switch (id) {
    case IDM_TRK_CREATE_TRACKERS: {
      const bool changed = !ShowsActiveObject();
      if (changed) {
        CamActivateShotStep(d, object);
      }
      if (!forms.app.TrackerPanelOpen(d)) forms.app.OpenTrackerPanel(d);
      UiState(d).create_trk_mode = (UiState(d).create_trk_mode && !changed) ? 0 : 1;
      if (UiState(d).create_trk_mode) UiState(d).delete_trk_mode = 0;
      RefreshAfterCommand(d);
      return true;
    }
    case IDM_TRK_DELETE_SELECTED: forms.control.SendMenuCommand(d, IDM_EDIT_DELETE); return true;
    case IDM_TRK_FINALIZE:
      forms.app.FinalizeSelected(d);
      RedrawAll(*this);
      return true;
    case IDM_TRK_DONE: DoControlCommand(d, CMD_TRK_DONE, 0); return true;
    case IDM_TRK_ENABLED: DoControlCommand(d, CMD_ENABLE, 0); return true;
    case IDM_TRK_KEY: DoControlCommand(d, CMD_MAKE_KEY, 0); return true;
    case IDM_TRK_UNKEY: DoControlCommand(d, CMD_REMOVE_KEY, 0); return true;
    case IDM_TRK_TRUNCATE_KEYS: DoControlCommand(d, CMD_TRUNCATE_KEYS, 0); return true;
    case IDM_TRK_EXACT_KEY_3D: DoControlCommand(d, CMD_TRK_EXACT, 0); return true;
    case IDM_TRK_BACKWARDS: DoControlCommand(d, CMD_TRK_BACKWARDS, 1); return true;
    case IDM_TRK_ZWT: DoControlCommand(d, CMD_TRK_ZWT, 1); return true;
    case IDM_TRK_HAND_ANIMATED: DoControlCommand(d, CMD_TRK_BY_HAND, 0); return true;
    default: return false;
  }
}

bool CamView::BarCommand(int32_t id) {
  switch (id) {
    case IDM_PERSP_SAVEBAR:
      if (bars) {
        const std::string path = std::string(UserFolder ? UserFolder : ".") + "/camtool14.xml";
        bars->WriteXml("CameraViewToolbars", path.c_str());
      }
      return true;
    case IDM_PERSP_RESTOREBAR:
      if (MessageBoxA(hwnd,
                      "Delete your personal camera toolbar preferences, and use the factory camera toolbars instead "
                      "(which you can then customize and save if you desire)?",
                      "Zentrovue Camera View", MB_OKCANCEL) != IDOK)
        return true;
      DeleteFileA((std::string(UserFolder ? UserFolder : ".") + "/camtool14.xml").c_str());
      [[fallthrough]];
    case IDM_PERSP_DEFAULTBAR:
      barSettings.clear();
      CreateBars();
      if (bars) bars->Layout();
      RedrawNow();
      return true;
    default: return false;
  }
}

void CamView::Command(int32_t id, int32_t code) {
  SceneDoc& d = *doc;
  if (CamViewDisplayCommand(*this, MAKEWPARAM(static_cast<WORD>(id), static_cast<WORD>(code)))) return;
  if (PickCommand(id)) return;
  FitImage();
  if (ViewCommand(id) || TrackerCommand(id) || BarCommand(id)) return;
  switch (CamTrackerMenuCommand(d, ShowsActiveObject(), id)) {
    case CAMCMD_DONE: RedrawAll(*this); return;
    case CAMCMD_REFUSED: MessageBeep(MB_OK); return;
    default: break;
  }
  if (CamBurninCommand(d, id)) {
    RedrawAll(*this);
    return;
  }
  if (id >= kCamObjectMenuFirst && id <= kCamObjectMenuLast) {
    const int32_t o = id - kCamObjectMenuFirst;
    if (SceneHasObject(d, o)) {
      SetShot(o);
      FitImage();
      RedrawNow();
    }
    return;
  }
  DoControlCommand(d, id, 1);
}

// ---------------------------------------------------------------- the menu

void CamView::SetMenuState(int32_t state, int32_t id) {
  if (!menu) return;
  const UINT u = static_cast<UINT>(id);
  CheckMenuItem(menu, u, MF_BYCOMMAND | (state > 0 ? MF_CHECKED : MF_UNCHECKED));
  EnableMenuItem(menu, u, MF_BYCOMMAND | (state == -2 ? MF_GRAYED : MF_ENABLED));
}

void CamView::UpdateCoordMenu() {
  const bool active = ShowsActiveObject();
  for (int32_t id = IDM_TRK_UNCONSTRAINED; id <= IDM_TRK_LOCKED_SPINNERS; ++id) {
    int32_t st = 0;
    if (CamMenuState(*doc, active, false, id, st)) SetMenuState(st, id);
  }
}

void CamView::UpdateObjectMenu() {
  if (!menu) return;
  for (int32_t i = GetMenuItemCount(menu) - 1; i >= 0; --i) {
    const UINT id = GetMenuItemID(menu, i);
    if (id >= static_cast<UINT>(kCamObjectMenuFirst) && id <= static_cast<UINT>(kCamObjectMenuLast))
      DeleteMenu(menu, static_cast<UINT>(i), MF_BYPOSITION);
  }
  for (const auto& [id, name] : CamObjectMenuItems(*doc)) {
    AppendMenuA(menu, MF_STRING, static_cast<UINT_PTR>(id), name.c_str());
    if (id - kCamObjectMenuFirst == object) CheckMenuItem(menu, static_cast<UINT>(id), MF_BYCOMMAND | MF_CHECKED);
  }
}

HMENU CamView::RebuildMenus() {
  if (!menuBar) {
    menuBar = LoadMenuA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(kContextMenus));
    menu = SubMenuNamed(menuBar, "CamView");
  }
  if (!menu) return nullptr;
  const bool active = ShowsActiveObject();
  const bool createOn = UiState(*doc).create_trk_mode != 0;
  for (const int32_t id : CamMenuStateIds()) {
    int32_t st = 0;
    if (CamMenuState(*doc, active, createOn, id, st)) SetMenuState(st, id);
  }
  // The view's own display items.
  uint32_t on = 0;
  for (const int32_t id : {IDM_CAM_VIEW_RGB, IDM_CAM_VIEW_R, IDM_CAM_VIEW_G, IDM_CAM_VIEW_B, IDM_CAM_VIEW_A})
    if (CommandState(id, on)) SetMenuState(on ? 1 : 0, id);
  UpdateCoordMenu();
  UpdateObjectMenu();
  if (bars)
    if (HMENU sub = SubMenuNamed(menu, "Toolbars")) bars->FillToolbarMenu(sub);
  forms.app.ShowMenuKeys(menu, KCTX_CAMERA);
  return menu;
}

void CamView::ShowContextMenu(int32_t x, int32_t y) {
  SendMessageA(hwnd, kCamRebuildMenus, 0, 0);
  if (!menu) return;
  LogMenu(menu);
  POINT p{x, y};
  ClientToScreen(hwnd, &p);
  TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON, p.x, p.y, 0, hwnd, nullptr);
}

void CamView::RecreateOffscreen() {
  if (offscreen) OffscreenDC::Release(offscreen);
  offscreen = OffscreenDC::Attach(hwnd);
}

// ---------------------------------------------------------------- the pop-up

namespace {

// The one selected tracker of the active object, -1 when not exactly one.
int32_t SingleSelected(SceneDoc& doc) {
  TrkAxs& axs = Trk(doc);
  return axs.NSelected() == 1 ? axs.NthSelected(0) : -1;
}

}  // namespace

void CamView::OpenTrackerView(bool drag) {
  if (trkPopup) return;
  SceneDoc& d = *doc;
  const int32_t t = SingleSelected(d);
  TrkAxs& axs = Trk(d);
  const bool planar = t >= 0 && axs.GetTrkType(t) == TRK_TYPE_PLANAR;
  if (!CamPopupWanted(PrefInt(PREF_popupTkMd), drag, t >= 0 ? 1 : 0, t >= 0 && axs.IsTrkLocked(t), planar)) return;
  FitImage();
  const TrackerHist h = axs.GetTrkHist(t, d.currentFrame);
  const Point c = geom.NormToClient(Point(h.u, h.v));
  POINT p{static_cast<LONG>(std::lround(std::isfinite(c.x) ? c.x : 0)),
          static_cast<LONG>(std::lround(std::isfinite(c.y) ? c.y : 0))};
  ClientToScreen(hwnd, &p);
  const int32_t n = CamPopupSize(PrefInt(PREF_popupTkSz), highDpi, HIWORD(GetDialogBaseUnits()));
  RECT r{0, 0, n, n};
  AdjustWindowRectEx(&r, WS_POPUP | WS_BORDER, FALSE, WS_EX_TOOLWINDOW | WS_EX_TOPMOST);
  const int32_t w = r.right - r.left, hh = r.bottom - r.top;
  trkPopup = CreateWindowExA(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, "TrackerView", "", WS_POPUP | WS_VISIBLE | WS_BORDER,
                             p.x - w / 2, p.y - hh / 2, w, hh, nullptr, nullptr, GetModuleHandleA(nullptr), doc);
  PlaceTrackerView();
}

void CamView::PlaceTrackerView() {
  if (!trkPopup) return;
  SceneDoc& d = *doc;
  const int32_t t = SingleSelected(d);
  if (t < 0 || !IsWindow(trkPopup)) {
    CloseTrackerView();
    return;
  }
  TrkAxs& axs = Trk(d);
  const int32_t f = d.currentFrame;
  Point pos;
  double fom = 0;
  const bool withOffset = drag.offsetDragging || (UiState(d).edit_offsets && axs.IsTrkOffsetActive(t, f));
  axs.GetTrkFrame(t, f, pos, fom, !withOffset);
  FitImage();
  auto screen = [&](const Point& n) {
    const Point c = geom.NormToClient(n);
    POINT p{static_cast<LONG>(std::lround(std::isfinite(c.x) ? c.x : 0)),
            static_cast<LONG>(std::lround(std::isfinite(c.y) ? c.y : 0))};
    ClientToScreen(hwnd, &p);
    return p;
  };
  const POINT T = screen(pos);
  RECT vr, pr;
  GetWindowRect(hwnd, &vr);
  GetWindowRect(trkPopup, &pr);
  const int32_t w = pr.right - pr.left, h = pr.bottom - pr.top;
  double cx = T.x, cy = T.y;
  if (PrefInt(PREF_popupTkPos) == 1) {
    const double Cx = (vr.left + vr.right) / 2.0, Cy = (vr.top + vr.bottom) / 2.0;
    const double Px = (pr.left + pr.right) / 2.0, Py = (pr.top + pr.bottom) / 2.0;
    const int32_t sx = CamPopupSide(T.x, Cx, vr.right - vr.left, Px);
    const int32_t sy = CamPopupSide(T.y, Cy, vr.bottom - vr.top, Py);
    const Point z = axs.GetTrkSizeUV(t, f), m = axs.GetTrkSearch(t, f);
    const POINT O = screen(Point(pos.x + sx * 1.2 * (z.x + m.x), pos.y + sy * 1.2 * (z.y + m.y)));
    cx = O.x + sx * w / 2.0;
    cy = O.y + sy * h / 2.0;
  }
  int32_t left = 0, top = 0;
  CamPopupCorner(cx, cy, w, h, PickRect{vr.left, vr.top, vr.right, vr.bottom}, left, top);
  SetWindowPos(trkPopup, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
  RedrawWindow(trkPopup, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

void CamView::CloseTrackerView() {
  if (trkPopup && IsWindow(trkPopup)) DestroyWindow(trkPopup);
  trkPopup = nullptr;
}
