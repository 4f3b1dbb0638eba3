#include "app/timebar.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/mainwnd.h"
#include "commands/cmdids.h"
#include "controls/control.h"
#include "controls/cursor.h"
#include "controls/dib.h"
#include "controls/fonts.h"
#include "controls/offscreen.h"
#include "controls/prefgdi.h"
#include "controls/text.h"
#include "scene/actobj.h"
#include "scene/doc.h"
#include "shell/keymarks.h"
#include "commands/menucmd.h"
#include "uikit/spinval.h"
#include "shell/timebar.h"
#include "shots/prefetch.h"
#include "shots/shotaxs.h"
#include "viewmodel/base/docvalues.h"
#include "viewmodel/base/uistate.h"
#include "viewmodel/base/vucache.h"

extern HINSTANCE AppInstance;

namespace {

constexpr uint32_t VIEW_DOUBLE_BUFFER = 0x2;
constexpr int32_t kTimeBarPopup = 19;

HWND g_bar = nullptr;
OffscreenDC* g_offscreen = nullptr;

SceneDoc* DocOf(HWND hwnd) { return reinterpret_cast<SceneDoc*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA)); }

// Until the bar's window is first made, the forms answer as the headless ones.
bool g_barMade = false;

class Win32TimeBarHooks final : public TimeBarHooks {
 public:
  void CancelShotPrefetch(SceneDoc& doc, int32_t shot) override {
    if (!g_barMade) return TimeBarHooks::CancelShotPrefetch(doc, shot);
    ::CancelShotPrefetch(DocShotCacheTable(doc), shot);
  }
  void RedrawAll(SceneDoc& doc) override {
    if (!g_barMade) return TimeBarHooks::RedrawAll(doc);
    ::RedrawAll(doc, 0);
  }
  void EraseBar() override {
    if (g_bar) RedrawWindow(g_bar, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  }
  void Capture() override {
    if (g_bar) SetCapture(g_bar);
  }
  void ReleaseCapture() override {
    if (!g_barMade) return TimeBarHooks::ReleaseCapture();
    ::ReleaseCapture();
  }
  void SetDragCursor(int32_t id) override {
    if (!g_barMade) return TimeBarHooks::SetDragCursor(id);
    const int32_t s = AppDoc ? UiState(*AppDoc).high_dpi : 0;
    HCURSOR prev = SetCursor(GetCursorById(id, s));
    if (!saved_) saved_ = prev;
  }
  void RestoreCursor() override {
    if (saved_) SetCursor(saved_);
    saved_ = nullptr;
  }
  void OpenMenu(SceneDoc& doc) override {
    HMENU menus = AppUi().context_menus;
    HMENU popup = g_barMade && menus ? GetSubMenu(menus, kTimeBarPopup) : nullptr;
    if (!popup || !AppMainWnd) return;
    CheckMenuItem(popup, IDM_VIEW_TBCACHE, MF_BYCOMMAND | (UiState(doc).tbar_bkg == 0 ? MF_CHECKED : MF_UNCHECKED));
    CheckMenuItem(popup, IDM_VIEW_TBTKCOUNT, MF_BYCOMMAND | (UiState(doc).tbar_bkg == 1 ? MF_CHECKED : MF_UNCHECKED));
    POINT pt;
    GetCursorPos(&pt);
    TrackPopupMenu(popup, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON, pt.x, pt.y, 0, AppMainWnd, nullptr);
  }
  void WrapCursor(int32_t x, int32_t y, int32_t* xa, int32_t* ya) override {
    if (!g_bar) return;
    int xo = xa ? *xa : 0, yo = ya ? *ya : 0;
    ::WrapCursor(g_bar, 0, MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)), xa ? &xo : nullptr,
                 ya ? &yo : nullptr);
    if (xa) *xa = xo;
    if (ya) *ya = yo;
  }
  void* Window() override { return g_bar; }
  void ClientEdges(SceneDoc& doc, int32_t& left, int32_t& right) override {
    if (!g_barMade) return TimeBarHooks::ClientEdges(doc, left, right);
    left = 0;
    right = TimeBarClientWidth(doc);
  }

 private:
  HCURSOR saved_ = nullptr;
};

class Win32ScrubHooks final : public ScrubHooks {
 public:
  void Capture(void* window) override {
    if (!g_barMade) return ScrubHooks::Capture(window);
    SetCapture(static_cast<HWND>(window));
  }
  void ReleaseCapture() override {
    if (!g_barMade) return ScrubHooks::ReleaseCapture();
    ::ReleaseCapture();
  }
  void HideCursor() override {
    if (!g_barMade) return ScrubHooks::HideCursor();
    ShowCursor(FALSE);
  }
  void ShowCursorAt(void* window, int32_t x, int32_t y) override {
    if (!g_barMade) return ScrubHooks::ShowCursorAt(window, x, y);
    POINT pt = {x, y};
    if (window && IsWindow(static_cast<HWND>(window))) ClientToScreen(static_cast<HWND>(window), &pt);
    SetCursorPos(pt.x, pt.y);
    ShowCursor(TRUE);
  }
  void SetStatusText(const char* text) override {
    if (!g_barMade) return ScrubHooks::SetStatusText(text);
    ::SetStatusText(text);
  }
  void WrapCursor(void* window, int32_t x, int32_t y, int32_t* ax, int32_t* ay) override {
    if (!g_barMade) return ScrubHooks::WrapCursor(window, x, y, ax, ay);
    int xo = *ax, yo = *ay;
    ::WrapCursor(static_cast<HWND>(window), 0, MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)), &xo, &yo);
    *ax = xo;
    *ay = yo;
  }
  void RedrawAll(SceneDoc& doc) override {
    if (!g_barMade) return ScrubHooks::RedrawAll(doc);
    ::RedrawAll(doc, 0);
  }
};

Win32TimeBarHooks g_barHooks;
// Other scrubbing windows share the same Win32 services.
Win32ScrubHooks g_scrubHooks;

void Fill(HDC dc, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t color) {
  if (x1 <= x0 || y1 <= y0) return;
  RECT r = {x0, y0, x1, y1};
  FillRect(dc, &r, PrefBrush(color));
}

void Line(HDC dc, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  MoveToEx(dc, x0, y0, nullptr);
  LineTo(dc, x1, y1);
}

int32_t LabelWidth(HDC dc, int32_t number) {
  char text[32];
  std::snprintf(text, sizeof text, "%d", number);
  RECT r = {0, 0, 0, 0};
  DrawTextU8(dc, text, -1, &r, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  return r.right - r.left;
}

// What the time bar's painters share: the context, the frame scale and the bar's size.
struct TimeBarPainter {
  HDC dc;
  double ppf, off;
  int32_t right, bottom, s;
  int32_t X(int64_t f) const { return TimeBarX(ppf, off, f); }
};

// Off the shot, then runs of equal colour over the shot's frames a..b.
void PaintBackground(const TimeBarPainter& p, SceneDoc& doc, int32_t a, int32_t b) {
  if (p.X(a) >= 0) Fill(p.dc, 0, 0, p.X(a), p.bottom, PREFCOLOR_TIMEBAR_OFF_END);
  std::vector<int32_t> colors;
  TimeBarBackground(doc, a, b, colors);
  for (int32_t f = a; f <= b;) {
    const int32_t color = colors[static_cast<size_t>(f - a)];
    int32_t g = f + 1;
    while (g <= b && colors[static_cast<size_t>(g - a)] == color) ++g;
    Fill(p.dc, p.X(f), 0, p.X(g), p.bottom, color);
    f = g;
  }
  Fill(p.dc, std::max(0, p.X(int64_t{std::max(b, a - 1)} + 1)), 0, p.right, p.bottom, PREFCOLOR_TIMEBAR_OFF_END);
}

// The key strip along the bottom and the key triangles.
void PaintKeyMarks(const TimeBarPainter& p, SceneDoc& doc, const TimeBarTicks& ticks) {
  int32_t ka = 0, kb = 0;
  MarkFrameRange(ticks.first, ticks.last, ShotUnits(doc, doc.activeShot), ka, kb);
  std::vector<KeyMarkHooks::Strip> strip;
  std::vector<KeyMarkHooks::Triangle> tris;
  if (ka <= kb) {
    CurrentKeyMarkHooks().Marks(doc, ka, kb, strip, tris);
    ObjectKeyTriangles(doc, ka, kb, tris);
    ItemKeyMarks(doc, ka, kb, strip, tris);
  }
  for (const auto& k : strip) {
    if (k.color < 0) continue;
    const bool covered = k.frame == doc.currentFrame &&
                         std::any_of(tris.begin(), tris.end(), [&](const auto& t) { return t.frame == k.frame; });
    if (!covered) Fill(p.dc, p.X(k.frame), p.bottom - 4, p.X(int64_t{k.frame} + 1), p.bottom, k.color);
  }
  for (const auto& t : tris) {
    const int32_t x0 = p.X(t.frame), x1 = p.X(int64_t{t.frame} + 1);
    POINT pts[3] = {{x0, p.bottom}, {x1, p.bottom}, {(x0 + x1) / 2, p.bottom - ((t.tall ? 12 : 6) << p.s)}};
    SelectObject(p.dc, PrefBrush(t.color));
    Polygon(p.dc, pts, 3);
  }
}

// Minor and major ticks with their labels; a major tick under a narrow
// current-frame mark (cx, minWidth wide) is left out.
void PaintTicks(const TimeBarPainter& p, const TimeBarTicks& ticks, int32_t firstNumber, bool narrow, int32_t cx,
                int32_t minWidth) {
  if (ticks.minor > 0) {
    SelectObject(p.dc, PrefPen(PREFCOLOR_TIMEBAR_SUBSTEPS, 0));
    for (int64_t t = ticks.first; t < ticks.last; t += ticks.minor)
      Line(p.dc, p.X(t), p.bottom - (6 << p.s), p.X(t), p.bottom);
  }
  SelectObject(p.dc, PrefPen(PREFCOLOR_TIMEBAR_STEPS, 0));
  SetTextColor(p.dc, PrefColorRef(PREFCOLOR_TIMEBAR_TEXT));
  const UINT oldAlign = SetTextAlign(p.dc, TA_LEFT | TA_TOP);
  for (int64_t t = ticks.first; t < ticks.last; t += ticks.step) {
    const int32_t x = p.X(t);
    if (!(narrow && x >= cx && x < cx + minWidth)) Line(p.dc, x, 0, x, p.bottom);
    char text[32];
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(t + firstNumber));
    TextOutU8(p.dc, x + (2 << p.s), 0, text, -1);
  }
  SetTextAlign(p.dc, oldAlign);
}

// The play range's triangles, the solver's begin and end, the baseline.
void PaintRangeMarks(const TimeBarPainter& p, SceneDoc& doc) {
  const int32_t size = AniMark::SizeFor(p.s);
  AniMark& start = TimeBarAniMark(0, p.s);
  AniMark& end = TimeBarAniMark(1, p.s);
  start.Prepare(size, size);
  end.Prepare(size, size);
  DrawDingbat(p.dc, start, p.X(doc.playFirst), 0);
  DrawDingbat(p.dc, end, p.X(int64_t{doc.playLast} + 1) - size, 0);
  if (doc.currentPanel == TBP_SOLVER) {
    SolverLine sb{}, se{};
    SolverLines(doc, ExaminedObject(doc), sb, se);
    for (const SolverLine& l : {sb, se}) Fill(p.dc, p.X(l.frame), 0, p.X(l.frame) + 2, p.bottom, l.color);
  }
  SelectObject(p.dc, PrefPen(PREFCOLOR_TIMEBAR_BASELINE, 0));
  Line(p.dc, 0, p.bottom - 1, p.right, p.bottom - 1);
}

void PaintTimeBar(SceneDoc& doc, HWND hwnd, HDC target) {
  RECT c;
  GetClientRect(hwnd, &c);
  const int32_t right = c.right, bottom = c.bottom, s = UiState(doc).high_dpi ? 1 : 0;
  const bool buffered = (UiState(doc).view_flags & VIEW_DOUBLE_BUFFER) && g_offscreen;
  HDC dc = buffered ? g_offscreen->dc : target;
  const MenuDocState& st = MenuStateOf(doc);
  const TimeBarPainter p{dc, st.tbarScale > 0 ? st.tbarScale : 1.0, st.tbarOffset, right, bottom, s};

  const int oldMode = SetBkMode(dc, TRANSPARENT);
  HGDIOBJ oldFont = SelectObject(dc, DialogFontFor(s));
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));

  int32_t first = 0, last = 0;
  TimeBarVisible(p.ppf, p.off, 0, right, first, last);
  const int32_t firstNumber = ShotFirstFrameNumber(doc, doc.activeShot);
  const int32_t label = std::max(LabelWidth(dc, first + firstNumber), LabelWidth(dc, last + firstNumber)) + (4 << s);
  const int32_t a = std::max(first, ShotStartFrame(doc, doc.activeShot)),
                b = std::min(last, ShotEndFrame(doc, doc.activeShot));
  PaintBackground(p, doc, a, b);

  const TimeBarTicks ticks = TimeBarTickSteps(p.ppf, p.off, label, first, last);

  // Current frame.
  const int32_t cx = p.X(doc.currentFrame), minWidth = 3 << s;
  const bool narrow = p.X(int64_t{doc.currentFrame} + 1) <= cx + minWidth;
  Fill(dc, cx, 0, std::max(cx + minWidth, p.X(int64_t{doc.currentFrame} + 1)), bottom, PREFCOLOR_TIMEBAR_CURRENT);

  PaintKeyMarks(p, doc, ticks);
  // Axis-lock line along the top.
  for (const FrameRun& r : AxisLockRuns(doc, AxisLockRoot(doc), a, b)) {
    SelectObject(dc, PrefPen(PREFCOLOR_LIFETIME_HOLD, 0));
    Line(dc, p.X(r.first), 0, p.X(int64_t{r.last} + 1), 0);
  }
  PaintTicks(p, ticks, firstNumber, narrow, cx, minWidth);
  PaintRangeMarks(p, doc);

  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  SelectObject(dc, oldFont);
  SetBkMode(dc, oldMode);
  if (buffered) g_offscreen->Present(target);
}

void Reattach(HWND hwnd) {
  if (g_offscreen) OffscreenDC::Release(g_offscreen);
  g_offscreen = OffscreenDC::Attach(hwnd);
}

int32_t Keys(WPARAM wparam) { return static_cast<int32_t>(LOWORD(wparam)); }
int32_t XOf(LPARAM lparam) { return static_cast<SHORT>(LOWORD(lparam)); }
int32_t YOf(LPARAM lparam) { return static_cast<SHORT>(HIWORD(lparam)); }
int32_t HeightOf(HWND hwnd) {
  RECT c;
  GetClientRect(hwnd, &c);
  return c.bottom;
}

LRESULT OnTimeBarDestroy(SceneDoc& doc, HWND hwnd) {
  // A drag or scrub still running ends here, so the cursor shows again.
  TimeBarAbandonDrag(doc);
  VucDetach(reinterpret_cast<VucWindow>(hwnd));  // saves the view state first
  if (g_offscreen) OffscreenDC::Release(g_offscreen);
  g_offscreen = nullptr;
  if (AppUi().pane[PANE_TIMEBAR] == hwnd) AppUi().pane[PANE_TIMEBAR] = nullptr;
  if (AppControlWindows.timeBar == hwnd) AppControlWindows.timeBar = nullptr;
  if (g_bar == hwnd) g_bar = nullptr;
  SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
  return 0;
}

LRESULT OnTimeBarPaint(SceneDoc& doc, HWND hwnd) {
  // A new active shot, length or range: the bar shows the whole shot again.
  RECT c;
  GetClientRect(hwnd, &c);
  if (TimeBarFollowShot(doc, c.right)) InvalidateRect(hwnd, nullptr, FALSE);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  PaintTimeBar(doc, hwnd, dc);
  EndPaint(hwnd, &ps);
  return 0;
}


LRESULT TimeBarWndProc(SceneDoc& doc, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  GrabFocusOnMouse(hwnd, msg);
  TimeBarStateOf(doc).highDpi = UiState(doc).high_dpi ? 1 : 0;
  switch (msg) {
    case WM_CREATE:
      g_bar = hwnd;
      AppUi().pane[PANE_TIMEBAR] = hwnd;
      AppControlWindows.timeBar = hwnd;
      g_barMade = true;
      Reattach(hwnd);
      SendMessageA(hwnd, WM_LOAD_VIEW_STATE, 0, 0);
      return 0;
    case WM_DESTROY:
      return OnTimeBarDestroy(doc, hwnd);
    case WM_SIZE:
      Reattach(hwnd);
      ResizeTimeBar(doc, static_cast<SHORT>(LOWORD(lparam)));
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      return OnTimeBarPaint(doc, hwnd);
    case WM_SETCURSOR: {
      if (LOWORD(lparam) != HTCLIENT) break;
      POINT pt;
      GetCursorPos(&pt);
      ScreenToClient(hwnd, &pt);
      const int32_t keys = (GetKeyState(VK_SHIFT) < 0) ? TB_MK_SHIFT : 0;
      SetCursor(GetCursorById(TimeBarCursorAt(doc, pt.x, pt.y, HeightOf(hwnd), keys), UiState(doc).high_dpi));
      return 1;
    }
    case WM_MOUSEMOVE:
      TimeBarMouseMove(doc, XOf(lparam), YOf(lparam), Keys(wparam));
      return 0;
    case WM_LBUTTONDOWN:
      TimeBarLeftDown(doc, XOf(lparam), YOf(lparam), HeightOf(hwnd), Keys(wparam));
      return 0;
    case WM_LBUTTONUP:
      TimeBarLeftUp(doc);
      return 0;
    case WM_RBUTTONDOWN:
      TimeBarRightDown(doc, XOf(lparam), YOf(lparam));
      return 0;
    case WM_RBUTTONUP:
      TimeBarCancel(doc, true);
      return 0;
    case WM_MBUTTONDOWN:
      TimeBarMiddleDown(doc, XOf(lparam), YOf(lparam), Keys(wparam));
      return 0;
    case WM_MBUTTONUP:
      TimeBarMiddleUp(doc);
      return 0;
    case WM_CAPTURECHANGED:
      if (reinterpret_cast<HWND>(lparam) != hwnd) TimeBarCancel(doc, false);
      return 0;
    case WM_FWD_MOUSEWHEEL: {
      const auto delta = static_cast<int16_t>(HIWORD(wparam));
      TimeBarWheel(doc, delta, XOf(lparam), Keys(wparam));
      return 0;
    }
    case WM_SAVE_VIEW_STATE: {
      // Zoom, scroll and stored play ranges go into the bar's entry, with the scene.
      TimeBarViewState v;
      if (VucEntry* e = VucSaveWindow(reinterpret_cast<VucWindow>(hwnd)))
        if (SaveTimeBarView(doc, v)) WriteTimeBarView(v, *e);
      return 0;
    }
    case WM_LOAD_VIEW_STATE: {
      RECT c;
      GetClientRect(hwnd, &c);
      const VucEntry* e = VucAttach(IDM_WINDOW_SHOWTBAR, 0, 0, reinterpret_cast<VucWindow>(hwnd));
      LoadTimeBarView(doc, e ? ReadTimeBarView(*e) : TimeBarViewState(), c.right);
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcA(hwnd, msg, wparam, lparam);
}

}  // namespace

TimeBarHooks& ProgramTimeBarHooks() { return g_barHooks; }
ScrubHooks& ProgramScrubHooks() { return g_scrubHooks; }

LRESULT CALLBACK TimeBarClassProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  try {
    if (msg == WM_CREATE) {
      auto* cs = reinterpret_cast<CREATESTRUCTA*>(lparam);
      SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    if (SceneDoc* doc = DocOf(hwnd)) return TimeBarWndProc(*doc, hwnd, msg, wparam, lparam);
  } catch (...) {
    ReleaseCapture();
    return 0;
  }
  return DefWindowProcA(hwnd, msg, wparam, lparam);
}

void ShowTimeBar(SceneDoc& doc, int32_t show) {
  MainUi& ui = AppUi();
  if (!show) {
    if (ui.pane[PANE_TIMEBAR]) DestroyWindow(ui.pane[PANE_TIMEBAR]);
    ui.pane[PANE_TIMEBAR] = nullptr;
  } else if (!ui.pane[PANE_TIMEBAR] && ui.main_wnd) {
    RECT c;
    GetClientRect(ui.main_wnd, &c);
    HWND bar = CreateWindowExA(0, "TimeBar", "", WS_CHILD, 0, 0, c.right, c.bottom, ui.main_wnd, nullptr,
                               AppInstance, &doc);
    if (bar) ShowWindow(bar, SW_SHOWNA);
  }
  LayoutMainWindow(doc, nullptr);
}

int32_t TimeBarClientWidth(SceneDoc&) {
  HWND w = AppUi().pane[PANE_TIMEBAR];
  if (!w) w = AppUi().pane[PANE_CONTENT];
  RECT r{};
  if (!w || !GetClientRect(w, &r)) return 0;
  return r.right - r.left;
}

void FitTimeBar(SceneDoc& doc) { ::FitTimeBar(doc, TimeBarClientWidth(doc)); }

void TimeBarSceneChanged(SceneDoc& doc) {
  TimeBarForgetShot(doc);
  if (HWND bar = AppUi().pane[PANE_TIMEBAR]) {
    SendMessageA(bar, WM_LOAD_VIEW_STATE, 0, 0);
    InvalidateRect(bar, nullptr, FALSE);
  }
}

void PrefetchTimerStep(SceneDoc& doc) {
  HWND main = AppUi().main_wnd;
  const bool enabled = main && IsWindowEnabled(main);
  if (!PrefetchAroundCurrentFrame(doc, UiState(doc).TestViewFlag(VIEW_PREFETCH), TimeBarStateOf(doc).prefetchDisable,
                                  enabled, MenuStateOf(doc).play_state == 1, MenuStateOf(doc).pbrate.load()))
    return;
  if (HWND bar = AppUi().pane[PANE_TIMEBAR]) {
    InvalidateRect(bar, nullptr, TRUE);
    UpdateWindow(bar);
  }
}

void RegisterTimeBarCommands() {
  RegisterMenuCommand(IDM_VIEW_RESETTIME, [](SceneDoc& doc, int32_t) {
    FitTimeBar(doc);
    ::RedrawAll(doc, 0);
  });
  RegisterMenuCommand(IDM_WINDOW_SHOWTBAR,
                      [](SceneDoc& doc, int32_t) { ShowTimeBar(doc, AppUi().pane[PANE_TIMEBAR] ? 0 : 1); });
}
