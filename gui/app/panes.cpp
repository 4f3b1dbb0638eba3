// The main window's panes: creation, the layout pass that moves them, their
// natural sizes, and fitting the window to a single camera view.
#include "app/mainwnd.h"

#include <shellapi.h>

#include <cstring>
#include <string>

#include "app/mainhooks.h"
#include "app/roombar.h"
#include "app/toolstrip.h"
#include "commands/cmdids.h"
#include "commands/ctlcmd.h"
#include "controls/dialog.h"
#include "controls/dpi.h"
#include "controls/fonts.h"
#include "controls/prefgdi.h"
#include "foundation/folders.h"
#include "foundation/str.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/actobj.h"
#include "scene/doc.h"
#include "shell/mainwin.h"
#include "shell/startup.h"
#include "viewmodel/base/docvalues.h"
#include "viewmodel/base/uistate.h"

extern HINSTANCE AppInstance;

namespace {

constexpr int32_t COLOR_LISTBOX_BKG = 93, COLOR_SCROLLER_BKG = 368, COLOR_TIMEBAR_UNCACHED = 83;

// Panes carry their index + 1 in this property (for the user-interface tests).
const char kPaneProp[] = "ZvPane";

// Tells by window class whether a pane is a dialog; the layout pass moves such panes but leaves
// them their size.
bool IsDialogWindow(HWND w) {
  char cls[32] = "";
  GetClassNameA(w, cls, sizeof cls);
  return std::strcmp(cls, "#32770") == 0 || std::strcmp(cls, "DIALOG") == 0;
}

// A toolbar strip or the play bar, each on its own procedure.
HWND MakeStrip(HWND main, SceneDoc& doc, int32_t id) {
  // The document travels as the creation parameter, which the strip's procedure gets with
  // WM_INITDIALOG. An id without a procedure gives a null pane, which the rest of the code takes
  // as absent.
  DLGPROC proc = StripDialogProcOf(id);
  return proc ? CreateDialogParamA(AppInstance, MAKEINTRESOURCEA(id), main, proc, reinterpret_cast<LPARAM>(&doc))
              : nullptr;
}

void Tag(HWND w, int32_t pane) {
  // Stored as pane + 1, since a stored 0 could not be told from a missing property: pane 0 is
  // tagged 1.
  if (w) SetPropA(w, kPaneProp, reinterpret_cast<HANDLE>(static_cast<uintptr_t>(pane + 1)));
}

// The window the layout moves for a pane: the docked panel moves in its carrier.
HWND MovedWindow(int32_t pane) {
  HWND w = AppUi().pane[pane];
  if (w && pane == PANE_PANEL) {
    // A parent other than the main window is the carrier; a panel sitting directly in the main
    // window is moved itself.
    HWND carrier = GetParent(w);
    if (carrier && carrier != AppUi().main_wnd) return carrier;
  }
  return w;
}

// Gathers what the layout plan depends on: which panes exist, the preferences, the current room
// and the natural sizes. It is taken afresh for each pass.
LayoutState CurrentLayoutState(SceneDoc& doc) {
  MainUi& ui = AppUi();
  LayoutState st;
  st.high_dpi = UiState(doc).high_dpi;
  st.panel_docked = UiState(doc).float_panel == 0 && ui.pane[PANE_PANEL] != nullptr;
  st.playbar = ui.pane[PANE_PLAYBAR] != nullptr;
  st.timebar = ui.pane[PANE_TIMEBAR] != nullptr;
  st.unredo = PrefInt(PREF_showUndoRedo) != 0;
  st.right_pan = PrefInt(PREF_rightPan) != 0;
  st.top_time = PrefInt(PREF_topTime) != 0;
  Str room;
  CurrentDocRoomHooks().CurrentRoomName(doc, room);
  st.room = room.Text();
  for (int32_t p = 0; p < PANE_COUNT; ++p) st.natural[p] = PaneSize(doc, p);
  return st;
}

// Warnings of a layout pass, shown once the pass is done (a box runs a
// message loop, in which the window may be laid out again).
std::vector<std::string> g_warnings;

void Warn(const char* text) { g_warnings.push_back(text); }

void ShowWarnings() {
  std::vector<std::string> now;
  // The list is emptied into a local one first, so a layout pass run from inside a message box can
  // add warnings without disturbing this loop.
  now.swap(g_warnings);
  for (const std::string& text : now) MessageBoxA(AppMainWnd, text.c_str(), "Zentrovue", MB_OK | MB_ICONWARNING);
}

void LoadLayoutFiles() {
  MainUi& ui = AppUi();
  ui.layout.SetFolders(UserFolder ? UserFolder : "", ProgramFolder ? ProgramFolder : "");
  ui.layout.Load(Warn);
}

}  // namespace

// Paints a pane as a plain area whose colour depends on its window class. Exceptions are caught
// here because they must not travel through Windows' own calls.
LRESULT CALLBACK PanePlaceholderProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  try {
    switch (msg) {
      case WM_ERASEBKGND:
        // Claims the background as erased; WM_PAINT fills the whole client area, so erasing first
        // would only flicker.
        return 1;
      case WM_PAINT: {
        char cls[32] = "";
        GetClassNameA(hwnd, cls, sizeof cls);
        int32_t color = 88;
        if (std::strcmp(cls, "TimeBar") == 0) color = COLOR_TIMEBAR_UNCACHED;
        else if (std::strcmp(cls, "ErrorView") == 0) color = COLOR_LISTBOX_BKG;
        else if (std::strcmp(cls, "TopTabber") == 0) color = COLOR_SCROLLER_BKG;
        PAINTSTRUCT ps;
        // BeginPaint also marks the area as valid; without it Windows would go on sending
        // WM_PAINT.
        HDC dc = BeginPaint(hwnd, &ps);
        RECT r;
        GetClientRect(hwnd, &r);
        if (std::strcmp(cls, "QuadView") == 0) {
          FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH)));
        } else {
          FillRect(dc, &r, PrefBrush(color));
        }
        EndPaint(hwnd, &ps);
        return 0;
      }
      default:
        return DefWindowProcA(hwnd, msg, wparam, lparam);
    }
  } catch (...) {
    return 0;
  }
}

HWND PaneWindow(const char* name) {
  const int32_t p = PaneIndex(name);
  return p < 0 ? nullptr : AppUi().pane[p];
}

// The size a pane would like to have, from its client area. A bad index, an absent pane and a
// floating panel give an empty size, so they claim no room.
LaySize PaneSize(SceneDoc& doc, int32_t pane) {
  MainUi& ui = AppUi();
  if (pane < 0 || pane >= PANE_COUNT) return {};
  HWND w = ui.pane[pane];
  if (!w) return {};
  if (pane == PANE_PANEL && (UiState(doc).float_panel != 0)) return {};
  RECT c;
  GetClientRect(w, &c);
  if (pane == PANE_PLAYBAR) {
    // Measured once, while the width is still negative, and kept in unscaled units. high_dpi acts
    // as a shift count: with 1, a client width of 600 is kept as 300 and returned as 600.
    if (ui.playbar_natural.w < 0) ui.playbar_natural = {c.right >> UiState(doc).high_dpi, c.bottom >> UiState(doc).high_dpi};
    return {ui.playbar_natural.w << UiState(doc).high_dpi, ui.playbar_natural.h << UiState(doc).high_dpi};
  }
  if (pane == PANE_TOPTAB) {
    const int32_t width = CurrentMainViewHooks().RoomBarWidth(w);
    // A negative width from the hook means it has no answer, and the client width is used.
    return {width >= 0 ? width : c.right, c.bottom};
  }
  return {c.right, c.bottom};
}

void LoadWindowLayout(SceneDoc&) {
  LoadLayoutFiles();
  ShowWarnings();
}

// Plans the panes and applies the plan. With measure null the main window's client area is divided
// up; otherwise the given rectangle is, and it comes back holding the content area, which is how
// FitMainWindowToCamera learns the room left for the camera.
void LayoutMainWindow(SceneDoc& doc, RECT* measure) {
  MainUi& ui = AppUi();
  if (!ui.main_wnd) return;
  LoadLayoutFiles();
  if (!PrefInt(PREF_showUndoRedo) && ui.pane[PANE_UNREDO] && IsWindowVisible(ui.pane[PANE_UNREDO]))
    ShowWindow(ui.pane[PANE_UNREDO], SW_HIDE);
  RECT client;
  if (measure) client = *measure;
  else GetClientRect(ui.main_wnd, &client);
  const LayRect area{client.left, client.top, client.right, client.bottom};
  std::vector<LayoutOp> ops;
  LayRect content{};
  ui.layout.Plan(CurrentLayoutState(doc), area, measure != nullptr, ops, &content, Warn);
  for (const LayoutOp& op : ops) {
    HWND w = MovedWindow(op.pane);
    if (!w) continue;
    if (op.kind == LayoutOp::HIDE) {
      ShowWindow(w, SW_HIDE);
      continue;
    }
    const bool dialog = IsDialogWindow(w) && op.pane != PANE_PANEL;
    UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
    // Dialog strips are only repositioned, so the planned width and height are ignored for them.
    // The panel is exempt above and takes its planned size.
    if (dialog) flags |= SWP_NOSIZE;
    SetWindowPos(w, nullptr, op.rect.left, op.rect.top, op.rect.Width(), op.rect.Height(), flags);
    InvalidateRect(w, nullptr, TRUE);
    // Shown without activation, so a layout pass does not take the focus from the window being
    // used.
    if (!IsWindowVisible(w)) ShowWindow(w, SW_SHOWNA);
  }
  if (measure) {
    *measure = RECT{content.left, content.top, content.right, content.bottom};
  } else {
    // Repaints at once, after the last pane has moved, so the whole window is drawn in its final
    // arrangement.
    RedrawWindow(ui.main_wnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  }
  ShowWarnings();
}

void Relayout(SceneDoc& doc) { LayoutMainWindow(doc, nullptr); }

void RefitMainWindow(SceneDoc& doc) {
  HWND main = AppUi().main_wnd;
  if (!main) return;
  RECT r;
  GetWindowRect(main, &r);
  // The window gets its present rectangle back with repainting on, so neither its place nor its
  // size changes.
  MoveWindow(main, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
  CurrentMainViewHooks().ZoomCamViews(doc);
}

// Adjusts the bottom of r, an outer window rectangle, so that the camera view suits the active
// shot's image aspect; the width stays. It subtracts the frame, lets the layout measure the
// content area that remains, and works out the height from that.
void FitMainWindowToCamera(SceneDoc& doc, RECT* r) {
  HWND main = AppUi().main_wnd;
  if (!main || !r) return;
  const int32_t w = r->right - r->left, h = r->bottom - r->top;
  RECT frame = *r;
  const DWORD style = static_cast<DWORD>(GetWindowLongPtrA(main, GWL_STYLE));
  const DWORD exstyle = static_cast<DWORD>(GetWindowLongPtrA(main, GWL_EXSTYLE));
  UINT dpi = 96;
  if (pGetDpiForWindow) dpi = pGetDpiForWindow(main);
  if (!dpi && pGetDpiForMonitor) {
    UINT x = 0, y = 0;
    if (SUCCEEDED(pGetDpiForMonitor(MonitorFromWindow(main, MONITOR_DEFAULTTONEAREST), 0, &x, &y))) dpi = x;
  }
  if (!dpi) dpi = 96;
  // TRUE counts the menu bar as part of the frame, as the main window has one.
  if (pAdjustWindowRectExForDpi) pAdjustWindowRectExForDpi(&frame, style, TRUE, exstyle, dpi);
  else AdjustWindowRectEx(&frame, style, TRUE, exstyle);
  // The frame was grown around r, so its extra size is taken off again to get the client area. For
  // w = 1000 and a grown width of 1016 this is 2000 - 1016 = 984.
  RECT measure = {0, 0, 2 * w - (frame.right - frame.left), 2 * h - (frame.bottom - frame.top)};
  LayoutMainWindow(doc, &measure);
  const double aspect = ShotImageAspect(doc, doc.activeShot);
  r->right = r->left + w;
  r->bottom = FitBottomToCamera(r->top, h, measure.right - measure.left, measure.bottom - measure.top, aspect,
                                UiState(doc).high_dpi);
}

// Expects main_wnd to be set. The high-DPI flag is found first, because the status font and the
// pane sizes depend on it. A pane that could not be made stays null and is skipped by later steps.
void CreateMainPanes(SceneDoc& doc) {
  MainUi& ui = AppUi();
  HWND main = ui.main_wnd;
  RECT c;
  GetClientRect(main, &c);
  UiState(doc).high_dpi = IsHighDpi(main);
  ui.context_menus = LoadMenuA(AppInstance, MAKEINTRESOURCEA(152));
  CurrentMainScriptHooks().TranslateMenus(main);
  WarnProblemDll(main);
  const int cw = c.right - c.left, ch = c.bottom - c.top;
  ui.pane[PANE_TOPTAB] = CreateWindowExA(0, "TopTabber", "main top tab", WS_CHILD | WS_VISIBLE, 0, 0, cw, ch, main,
                                         nullptr, AppInstance, nullptr);
  ui.pane[PANE_TIMEBAR] =
      CreateWindowExA(0, "TimeBar", "", WS_CHILD, 0, 0, cw, ch, main, nullptr, AppInstance, &doc);
  ui.pane[PANE_CONTENT] = CreateWindowExA(0, "QuadView", "", WS_CHILD | WS_CLIPCHILDREN, 0, 0, cw, ch, main, nullptr,
                                          AppInstance, &doc);
  ui.pane[PANE_TOOLBAR] = MakeStrip(main, doc, 122);
  ui.pane[PANE_UNREDO] = MakeStrip(main, doc, 213);
  ui.pane[PANE_SUPPORT] = MakeStrip(main, doc, 211);
  ui.pane[PANE_SELECTOR] = MakeStrip(main, doc, 212);
  ui.pane[PANE_STATUS] =
      CreateWindowExA(0, "Textr", "", WS_CHILD, 0, 0, cw, 12, main, nullptr, AppInstance, nullptr);
  ui.pane[PANE_ERROR] =
      CreateWindowExA(0, "ErrorView", "", WS_CHILD, 0, 0, cw, 12, main, nullptr, AppInstance, &doc);
  if (ui.pane[PANE_STATUS])
    SendMessageA(ui.pane[PANE_STATUS], WM_SETFONT, reinterpret_cast<WPARAM>(DialogFontFor(UiState(doc).high_dpi)), FALSE);
  SetCurrentFrame(doc, 0);
  ui.pane[PANE_PLAYBAR] = MakeStrip(main, doc, 188);
  // These were created without WS_VISIBLE and are shown here without taking the focus.
  for (int32_t p : {PANE_TIMEBAR, PANE_CONTENT, PANE_PLAYBAR, PANE_STATUS, PANE_ERROR})
    if (ui.pane[p]) ShowWindow(ui.pane[p], SW_SHOWNA);
  for (int32_t p = 0; p < PANE_COUNT; ++p) Tag(ui.pane[p], p);
  // The control-command executor refreshes these.
  AppControlWindows.timeBar = ui.pane[PANE_TIMEBAR];
  AppControlWindows.viewArea = ui.pane[PANE_CONTENT];
  AppControlWindows.errorLine = ui.pane[PANE_ERROR];
  AppControlWindows.playBar = ui.pane[PANE_PLAYBAR];
  CurrentMainViewHooks().SetupWindowsFromState(doc, 0);
  RebuildRoomBar(doc);
  UpdateObjectSelector(doc);
  SetTimer(main, TIMER_PREFETCH, 250, nullptr);
  SetTimer(main, TIMER_AUTOSAVE, 6000, nullptr);
  // Start-up requests run once the message loop runs.
  if (StartFile) PostMessageA(main, WM_RUN_SCRIPT, 0, static_cast<LPARAM>(AppHandover().PutText(StartFile)));
  if (RunScriptName) CurrentMainScriptHooks().PostRunScript(RunScriptName);
  // PutText gives a number that stands for the text, so the posted message carries no pointer that
  // could go stale before it is handled.
  if (StartMeshFile)
    PostMessageA(main, WM_IMPORT_MESH, 0, static_cast<LPARAM>(AppHandover().PutText(StartMeshFile)));
  SetCurrentFrame(doc, doc.currentFrame);
  // 0 launches nothing; 2 passes true as the second argument and other values pass false.
  if (const int32_t m = PrefInt(PREF_startMorwena)) CurrentMainListenerHooks().LaunchAssistant(doc, m == 2);
  // From here on, files dropped on the window arrive as WM_DROPFILES.
  DragAcceptFiles(main, TRUE);
}
