#include "controls/gui.h"

#include "app/solvout.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/mainhooks.h"
#include "app/mainwnd.h"
#include "app/vucwin.h"
#include "commands/cmdids.h"
#include "commands/menucmd.h"
#include "controls/control.h"
#include "controls/cursor.h"
#include "controls/dpi.h"
#include "controls/execglue.h"
#include "controls/fonts.h"
#include "controls/offscreen.h"
#include "controls/prefgdi.h"
#include "controls/rscroll.h"
#include "controls/spinner.h"
#include "controls/text.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "viewmodel/base/solview.h"
#include "viewmodel/base/timescrub.h"
#include "viewmodel/base/uistate.h"
#include "viewmodel/base/viewhooks.h"
#include "viewmodel/base/vucache.h"

namespace {

constexpr int32_t kVucId = IDM_LAUNCH_SOLVEROUT;
constexpr uint32_t VIEW_DOUBLE_BUFFER = 0x2;
constexpr int32_t kDragCursor = 100, kCursorMove = 32646;
constexpr int32_t kSmallIcon = 191;
enum DragMode : int32_t { DRAG_NONE = 0, DRAG_PAN = 2, DRAG_SCRUB = 55 };
const char* const kEmptyText = "You haven't solved the scene yet.";

std::vector<HWND> g_windows;  // every open Solver Output window
int32_t g_wheelRemainder = 0;

int32_t XOf(LPARAM l) { return static_cast<SHORT>(LOWORD(l)); }
int32_t YOf(LPARAM l) { return static_cast<SHORT>(HIWORD(l)); }

class SolView final : public RScroll, public TimeScrub {
 public:
  SolView(SceneDoc& d, HWND w) : doc(d), hwnd(w) {}

  // ---- scroll bar ----
  int32_t ScrollTop() override { return -model.panY; }
  int32_t ViewExtent() override { return ClientHeight(); }
  // The content height after indexing the text afresh.
  int32_t ContentExtent() override {
    model.Index(SolverLogText(doc));
    return model.ContentHeight();
  }
  int32_t PaintExtent() override { return model.ContentHeight(); }
  int32_t PageOverlap() override { return model.lineHeight; }
  void BarRect(RECT& r) override { r.left = r.right - (12 << model.DpiShift()); }
  int32_t ClassConstant() override { return 15; }
  void SetScrollTop(int32_t top) override { model.panY = std::min(0, -top); }
  void Redraw() override { RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW); }
  int32_t DpiShift() override { return model.DpiShift(); }

  LRESULT WndProc(UINT msg, WPARAM wparam, LPARAM lparam);
  void Create();
  void Destroy();

  SceneDoc& doc;
  HWND hwnd;
  // The services the view uses, bound when it is made.
  ViewHooks& views = CurrentViewHooks();
  CursorWrapHooks& wrap = CurrentCursorWrapHooks();
  MainListenerHooks& listener = CurrentMainListenerHooks();
  bool framed = false;
  SolViewModel model;
  OffscreenDC* buffer = nullptr;
  int32_t dragMode = DRAG_NONE;
  int32_t panStart[2] = {0, 0};
  HCURSOR savedCursor = nullptr;

 private:
  int32_t ClientHeight() const {
    RECT r;
    GetClientRect(hwnd, &r);
    return r.bottom - r.top;
  }
  void RedrawEverything() {
    views.RedrawAll(doc, 0);
    Redraw();
  }
  void Paint(HDC target);
  void Command(int32_t id);
  void LeftOrMiddleDown(int32_t x, int32_t y, WPARAM keys, bool middle);
  void EndDrag();
  void CancelDrag();
  void ContextMenu();
  void SaveState();
};

void SolView::Create() {
  framed = (GetWindowLongA(hwnd, GWL_STYLE) & WS_CAPTION) == WS_CAPTION;
  model.SetDpiShift(IsHighDpi(hwnd) ? 1 : 0);
  VucEntry* e = VucAttach(kVucId, framed ? 1 : 0, framed ? 1 : 0, VucHandle(hwnd));
  const int32_t none[2] = {0, 0};
  int32_t pan[2] = {0, 0};
  if (e && e->GetPan(pan, none)) {
    model.panX = std::min(0, pan[0] << model.DpiShift());
    model.panY = std::min(0, pan[1] << model.DpiShift());
  }
  buffer = OffscreenDC::Attach(hwnd);
  if (framed) AddRefreshWindow(hwnd);
  g_windows.push_back(hwnd);
}

void SolView::Destroy() {
  if (dragMode != DRAG_NONE) CancelDrag();
  VucDetach(VucHandle(hwnd));
  if (buffer) OffscreenDC::Release(buffer);
  buffer = nullptr;
  if (framed) RemoveRefreshWindow(hwnd);
  g_windows.erase(std::remove(g_windows.begin(), g_windows.end(), hwnd), g_windows.end());
}

void SolView::SaveState() {
  VucEntry* e = VucSaveWindow(VucHandle(hwnd));
  if (!e) return;
  const int32_t pan[2] = {model.panX >> model.DpiShift(), model.panY >> model.DpiShift()};
  e->SetPan(pan);
}

void SolView::Paint(HDC target) {
  RECT c;
  GetClientRect(hwnd, &c);
  const bool buffered = (UiState(doc).view_flags & VIEW_DOUBLE_BUFFER) && buffer;
  HDC dc = buffered ? buffer->dc : target;
  HGDIOBJ oldFont = SelectObject(dc, DialogFontFor(model.DpiShift()));
  const int oldMode = SetBkMode(dc, TRANSPARENT);
  const UINT oldAlign = SetTextAlign(dc, TA_LEFT | TA_TOP);
  const COLORREF oldColor = SetTextColor(dc, PrefColorRef(PREFCOLOR_UI_TEXT));
  FillRect(dc, &c, PrefBrush(PREFCOLOR_UI_BACKGROUND));

  const std::string text = SolverLogText(doc);
  model.Index(text);
  if (text.empty()) {
    RECT r = c;
    DrawTextU8(dc, kEmptyText, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  }
  model.KeepInView();
  for (const SolViewLine& l : model.Visible(c.bottom - c.top))
    TextOutU8(dc, model.panX, l.y, text.c_str() + l.start, l.length);
  PaintScrollBar(hwnd, dc);

  SetTextColor(dc, oldColor);
  SetTextAlign(dc, oldAlign);
  SetBkMode(dc, oldMode);
  SelectObject(dc, oldFont);
  if (buffered) buffer->Present(target);
}

void SolView::Command(int32_t id) {
  switch (id) {
    case IDM_SOLVEROUT_HOME:
      model.Home();
      Redraw();
      break;
    case IDM_SOLVEROUT_END: {
      const std::string text = SolverLogText(doc);
      model.End(SolverLogNewlines(text), ClientHeight());
      Redraw();
      break;
    }
    case IDM_SOLVEROUT_COPY_ALL:
      PutClipboardText(SolverLogText(doc).c_str());
      break;
    default:
      if (AppMainWnd) SendMessageA(AppMainWnd, WM_COMMAND, static_cast<WPARAM>(id), 0);
      break;
  }
}

void SolView::LeftOrMiddleDown(int32_t x, int32_t y, WPARAM keys, bool middle) {
  if (dragMode != DRAG_NONE) return;
  if (middle && (keys & MK_CONTROL)) {
    dragMode = DRAG_SCRUB;
    BeginScrub(&doc, hwnd, doc.activeObject, static_cast<int32_t>(keys), x, y, this);
    return;
  }
  panStart[0] = x;
  panStart[1] = y;
  model.BeginPan();
  SetCapture(hwnd);
  HCURSOR prev = SetCursor(GetCursorById(kCursorMove, model.DpiShift()));
  if (!savedCursor) savedCursor = prev;
  dragMode = DRAG_PAN;
}

void SolView::EndDrag() {
  const int32_t mode = dragMode;
  dragMode = DRAG_NONE;
  if (mode == DRAG_PAN) {
    if (savedCursor) SetCursor(savedCursor);
    savedCursor = nullptr;
    if (GetCapture() == hwnd) ReleaseCapture();
  } else if (mode == DRAG_SCRUB) {
    EndScrub();
  }
}

void SolView::CancelDrag() {
  const int32_t mode = dragMode;
  dragMode = DRAG_NONE;
  if (mode == DRAG_PAN) {
    if (savedCursor) SetCursor(savedCursor);
    savedCursor = nullptr;
    model.CancelPan();
    RedrawEverything();
  } else if (mode == DRAG_SCRUB) {
    CancelScrub();
  }
}

void SolView::ContextMenu() {
  HMENU menu = CreatePopupMenu();
  if (!menu) return;
  AppendMenuA(menu, MF_STRING, IDM_SOLVEROUT_HOME, "Home");
  AppendMenuA(menu, MF_STRING, IDM_SOLVEROUT_END, "End");
  AppendMenuA(menu, MF_STRING, IDM_SOLVEROUT_COPY_ALL, "Copy All");
  POINT pt;
  GetCursorPos(&pt);
  TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON, pt.x, pt.y, 0, hwnd, nullptr);
  DestroyMenu(menu);
}

LRESULT SolView::WndProc(UINT msg, WPARAM wparam, LPARAM lparam) {
  if (dragMode == DRAG_NONE && OnScrollHover(hwnd, msg, wparam, lparam)) return OnScrollMouse(hwnd, msg, wparam, lparam);
  if (msg == WM_SIZE) model.SetDpiShift(IsHighDpi(hwnd) ? 1 : 0);
  if (LRESULT r = 0; BufferedWindowMessage(hwnd, msg, lparam, buffer, [this](HDC dc) { Paint(dc); }, r)) return r;
  switch (msg) {
    case WM_SETCURSOR:
      if (dragMode != DRAG_NONE && LOWORD(lparam) == HTCLIENT) {
        SetCursor(GetCursorById(kDragCursor, model.DpiShift()));
        return TRUE;
      }
      break;
    case WM_KEYDOWN:
      if (wparam == VK_ESCAPE && dragMode != DRAG_NONE) {
        if (GetCapture() == hwnd)
          ReleaseCapture();
        else
          CancelDrag();
        return 0;
      }
      if (AppMainWnd) SendMessageA(AppMainWnd, WM_KEYDOWN, wparam, lparam);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_MBUTTONDOWN:
      LeftOrMiddleDown(XOf(lparam), YOf(lparam), wparam, msg == WM_MBUTTONDOWN);
      return 0;
    case WM_MOUSEMOVE:
      if (dragMode == DRAG_PAN) {
        const int32_t x = XOf(lparam), y = YOf(lparam);
        model.DragPan(x - panStart[0], y - panStart[1]);
        RedrawEverything();
        wrap.Wrap(hwnd, POINT{x, y}, &panStart[0], &panStart[1]);
      } else if (dragMode == DRAG_SCRUB) {
        DragScrub(static_cast<int32_t>(wparam), XOf(lparam), YOf(lparam));
      }
      return 0;
    case WM_LBUTTONUP:
    case WM_MBUTTONUP:
      if (dragMode != DRAG_NONE) EndDrag();
      return 0;
    case WM_CAPTURECHANGED:
      if (reinterpret_cast<HWND>(lparam) != hwnd && dragMode != DRAG_NONE) CancelDrag();
      return 0;
    case WM_RBUTTONUP:
      if (dragMode == DRAG_NONE) ContextMenu();
      return 0;
    case WM_COMMAND: {
      const int32_t id = LOWORD(wparam);
      listener.NotifyUiEvent(id, hwnd, UIEV_BEFORE_COMMAND);
      Command(id);
      listener.NotifyUiEvent(id, hwnd, UIEV_AFTER_COMMAND);
      return 0;
    }
    case WM_MOUSEWHEEL:
      if (AppMainWnd) return SendMessageA(AppMainWnd, msg, wparam, lparam);
      return 0;
    case WM_FWD_MOUSEWHEEL:
      model.Wheel(g_wheelRemainder, static_cast<int16_t>(HIWORD(wparam)));
      RedrawEverything();
      return 0;
    case WM_SAVE_VIEW_STATE:
      SaveState();
      return 0;
    case WM_REFRESH:
      Redraw();
      return 0;
    default:
      break;
  }
  return DefWindowProcA(hwnd, msg, wparam, lparam);
}

}  // namespace

LRESULT CALLBACK SolverOutProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  auto make = [](HWND h, void* doc) -> SolView* {
    SceneDoc* d = doc ? static_cast<SceneDoc*>(doc) : AppDoc;
    return d ? new SolView(*d, h) : nullptr;
  };
  return ViewWindowProc<SolView>("Solver output", make, hwnd, msg, wparam, lparam);
}

bool SolverOutputOpen() {
  for (HWND w : g_windows)
    if (IsWindow(w)) return true;
  return false;
}

void SolverOutputToEnd(HWND window) {
  if (!window || !IsWindow(window)) return;
  char cls[32] = "";
  GetClassNameA(window, cls, sizeof cls);
  if (std::string(cls) == "SolverOut") SendMessageA(window, WM_COMMAND, IDM_SOLVEROUT_END, 0);
}

void SolverOutputsToEnd(SceneDoc&) {
  const std::vector<HWND> all = g_windows;
  for (HWND w : all) SolverOutputToEnd(w);
}

void OpenSolverOutput(SceneDoc& doc) {
  if (CloseOnlyView(g_windows, true)) return;
  const int32_t shift = UiState(doc).high_dpi ? 1 : 0;
  OpenViewWindow("SolverOut", "Solver Output", kFloatingViewStyle, kVucId, 400 << shift, 600 << shift, kSmallIcon,
                 &doc);
}

void InstallSolverOutput() {
  VucAddReopenKind(IDM_LAUNCH_SOLVEROUT);
  RegisterMenuCommand(IDM_LAUNCH_SOLVEROUT, [](SceneDoc& doc, int32_t) { OpenSolverOutput(doc); });
}
