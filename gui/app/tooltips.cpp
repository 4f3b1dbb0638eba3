/*
 * Shows hover tips after a delay, in two ways that share TipTiming, one timer id and ShowTipPopup.
 * AttachTooltip subclasses a control and keeps its ToolTipInfo in a window property until the tip
 * is removed or the window is destroyed. Classes derived from TTipBase instead pass their own
 * messages to TipMessage and supply the text for a point. In both, a mouse move arms the timer,
 * TimerTick opens the pop-up and then goes on polling, and a move, key, button or tick can close
 * it.
 */
#include "app/tooltips.h"

#include <commctrl.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/mainwnd.h"
#include "app/keys.h"
#include "controls/control.h"
#include "controls/dpi.h"
#include "controls/fonts.h"
#include "controls/guiarea.h"
#include "controls/prefgdi.h"
#include "controls/testdoors.h"
#include "controls/text.h"
#include "foundation/crash.h"
#include "foundation/statreg.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "shell/msgloop.h"
#include "uitext/uitext.h"

extern HINSTANCE AppInstance;

// Compared by address and never shown as text; being the same pointer as UiTextCallback, it
// matches table rows written with either name.
const char* const AskParentText = UiTextCallback;

namespace {

// The property that holds a window's ToolTipInfo; having it means that the window is already
// subclassed.
const char kInfoProp[] = "MyToolTipInfo";

// DrawTextBlock flags: measure, wrap words, centre vertically.
constexpr int32_t BLOCK_VCENTER = 4, BLOCK_WRAP = 16, BLOCK_MEASURE = 1024;

int32_t Scale(HWND w) { return IsHighDpi(w) ? 2 : 1; }

// The tip state of one subclassed window. AttachTooltip allocates it, and whoever calls Detach
// must delete it afterwards.
struct ToolTipInfo {
  HWND window = nullptr;
  // The procedure that was in place before, which gets the messages the tip does not keep for
  // itself.
  WNDPROC old_proc = nullptr;
  // Taken when the tip is first attached; it receives the TTN_GETDISPINFO requests.
  HWND parent = nullptr;
  // alt_text replaces text while Shift or Ctrl is held, unless it is empty.
  std::string text, alt_text;
  int32_t ask_parent = 0;
  HWND popup = nullptr;
  TipTiming timing;
  // Fixed when the timer is armed, so the pop-up shows the text as it was at that moment.
  std::string shown_text;

  // The delay before showing and the polling while shown use the same timer, so killing it ends
  // either phase. May be called when nothing is shown.
  void Hide() {
    KillTimer(window, kTipTimerId);
    if (popup) DestroyWindow(popup);
    popup = nullptr;
    timing.Hidden();
  }
  // Undoes what AttachTooltip did to the window but leaves the object itself alive.
  void Detach() {
    Hide();
    RemovePropA(window, kInfoProp);
    SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(old_proc));
  }
  // The text asked from the parent: its answer is copied, never freed.
  bool AskParent(WPARAM keys, std::string& out) {
    // Stack buffers are enough because SendMessage returns only after the parent has answered.
    // They start out empty, so a parent that stays silent yields an empty text and no tip.
    char text_buf[kTipBufferSize] = {}, alt_buf[kTipBufferSize] = {};
    NMTTDISPINFOA info = {};
    info.hdr.hwndFrom = window;
    info.hdr.idFrom = reinterpret_cast<UINT_PTR>(window);
    info.hdr.code = TTN_GETDISPINFOA;
    info.lpszText = text_buf;
    info.hinst = AppInstance;
    info.uFlags = TTF_IDISHWND;
    info.lParam = reinterpret_cast<LPARAM>(alt_buf);
    if (parent) SendMessageA(parent, WM_NOTIFY, static_cast<WPARAM>(GetDlgCtrlID(window)), reinterpret_cast<LPARAM>(&info));
    // The parent may point at texts of its own: read them up to the buffer size.
    auto read = [](const char* p) {
      if (!p) return std::string();
      const void* end = std::memchr(p, 0, 4096);
      return std::string(p, end ? static_cast<const char*>(end) - p : 4096);
    };
    const char* alt = reinterpret_cast<const char*>(info.lParam);
    // The pointers are read back from the structure, as the parent may have replaced them. The
    // alternate text needs both a non-empty answer and a held Shift or Ctrl.
    if (alt && alt[0] && (keys & (MK_SHIFT | MK_CONTROL))) {
      out = read(alt);
    } else {
      out = read(info.lpszText);
    }
    out.resize(Utf8CutLength(out, 4095));
    return true;
  }
  LRESULT Handle(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
};

ToolTipInfo* InfoOf(HWND w) { return static_cast<ToolTipInfo*>(GetPropA(w, kInfoProp)); }

POINT ClientCursor(HWND w) {
  POINT pt;
  GetCursorPos(&pt);
  ScreenToClient(w, &pt);
  return pt;
}

// PtInRect leaves out the right and bottom edges: in a client area 20 wide, x = 19 is inside and x
// = 20 is not.
bool InClient(HWND w, POINT pt) {
  RECT r;
  GetClientRect(w, &r);
  return PtInRect(&r, pt) != 0;
}

// The timer: shows the pop-up or hides the tip.
template <class Hide>
void TimerTick(HWND w, TipTiming& timing, HWND& popup, const std::string& text, int32_t colour, Hide hide) {
  const POINT pt = ClientCursor(w);
  // Runs both for the delay and for the polling afterwards; the timing object decides from cursor,
  // client area and key count which step is due.
  switch (timing.OnTimer({pt.x, pt.y}, InClient(w, pt), KeyPressCount)) {
    case TipTiming::HIDE:
      // Passed in by the caller, because ToolTipInfo and TTipBase each clean up their own pop-up
      // and timer.
      hide();
      break;
    case TipTiming::SHOW: {
      KillTimer(w, kTipTimerId);
      // The anchor was armed in client coordinates, but the pop-up needs screen ones, and the
      // timing keeps the converted point. With the client origin at (200,100), (10,5) becomes
      // (210,105).
      POINT anchor = {timing.anchor.x, timing.anchor.y};
      ClientToScreen(w, &anchor);
      timing.anchor = {anchor.x, anchor.y};
      popup = ShowTipPopup(w, text, anchor, colour);
      // Keep watching the cursor and the keys while shown.
      SetTimer(w, kTipTimerId, 100, nullptr);
      break;
    }
    default:
      break;
  }
}

// Only the tip's own timer sets handled; mouse and key messages still go on to the control, which
// must react as if it had no tip.
LRESULT ToolTipInfo::Handle(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled) {
  handled = false;
  switch (msg) {
    case WM_MOUSEMOVE: {
      // Read as signed 16-bit values, since a window that has captured the mouse gets negative
      // positions: 0xFFFE means -2, not 65534.
      const TipPoint p{static_cast<SHORT>(LOWORD(lparam)), static_cast<SHORT>(HIWORD(lparam))};
      const TipTiming::Action a = timing.OnMove(p, (wparam & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON)) != 0);
      // Closes the pop-up directly and without timing.Hidden(), which Hide would call; the timing
      // has just made this decision itself.
      if (a == TipTiming::HIDE || a == TipTiming::HIDE_AND_ARM) {
        KillTimer(window, kTipTimerId);
        if (popup) DestroyWindow(popup);
        popup = nullptr;
      }
      if (a != TipTiming::ARM && a != TipTiming::HIDE_AND_ARM) break;
      std::string t;
      // Asked at each arming and not at attachment, so the parent can give a text that fits its
      // present state.
      if (ask_parent) AskParent(wparam, t);
      else t = (!alt_text.empty() && (wparam & (MK_SHIFT | MK_CONTROL))) ? alt_text : text;
      // An empty text sets no timer, so no blank pop-up appears.
      if (t.empty()) break;
      shown_text = t;
      timing.Arm(p);
      SetTimer(window, kTipTimerId, kTipDelayMs, nullptr);
      break;
    }
    case WM_TIMER:
      // Other timer ids belong to the control and are passed on to it.
      if (wparam != static_cast<WPARAM>(kTipTimerId)) break;
      TimerTick(window, timing, popup, shown_text, PREFCOLOR_TOOL_TIP_BACK, [this] { Hide(); });
      handled = true;
      break;
    case WM_KEYDOWN:
    case WM_LBUTTONDOWN: case WM_LBUTTONUP:
    case WM_RBUTTONDOWN: case WM_RBUTTONUP:
    case WM_MBUTTONDOWN: case WM_MBUTTONUP:
      if (timing.OnKeyOrButton() == TipTiming::HIDE) Hide();
      break;
    default:
      break;
  }
  (void)lparam;
  return 0;
}

LRESULT CALLBACK ToolTipSubclassProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  ToolTipInfo* info = InfoOf(hwnd);
  if (!info) return DefWindowProcA(hwnd, msg, wparam, lparam);
  // Copied first, because WM_DESTROY deletes info and the old procedure is still called at the
  // end.
  const WNDPROC old = info->old_proc;
  switch (msg) {
    case WM_KEYDOWN: case WM_TIMER: case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN: case WM_LBUTTONUP: case WM_RBUTTONDOWN:
    case WM_RBUTTONUP: case WM_MBUTTONDOWN: case WM_MBUTTONUP: {
      bool handled = false;
      const LRESULT r = GuardedCall("tool tip", [&] { return info->Handle(msg, wparam, lparam, handled); });
      if (handled) return r;
      break;
    }
    case WM_DESTROY:
      // Detach puts the old procedure back, so messages that follow WM_DESTROY no longer come
      // through here.
      info->Detach();
      delete info;
      break;
    default:
      break;
  }
  return CallWindowProcA(old, hwnd, msg, wparam, lparam);
}

// The target of a control's tip: an edit field's inner window.
HWND TipTarget(HWND control) {
  if (IsClass(control, "REdit")) {
    // Mouse messages go to the inner window and not to the frame around it, so the tip must sit
    // there. The child is looked for near the top left corner, and the control itself is used if
    // there is none.
    POINT pt = {8, 8};
    if (HWND child = ChildWindowFromPoint(control, pt); child && child != control) return child;
  }
  return control;
}

}  // namespace

// Measures the wrapped text, finds a place on the anchor's monitor and opens the pop-up there. The
// caller owns the returned window and destroys it.
HWND ShowTipPopup(HWND owner, const std::string& text, POINT anchor, int32_t colour) {
  const int32_t s = Scale(owner);
  HDC dc = GetDC(owner);
  HGDIOBJ old = SelectObject(dc, DialogFontFor(s == 2));
  // The width limit comes from the preference and doubles on a high-DPI window: 400 becomes 800.
  // The measuring call then writes the size it needs into r.
  RECT r = {0, 0, PrefInt(PREF_maxTooltipWidth, 400) * s, 0};
  DrawTextBlock(dc, text.c_str(), &r, BLOCK_MEASURE | BLOCK_WRAP);
  SelectObject(dc, old);
  ReleaseDC(owner, dc);
  MONITORINFO mi = {};
  mi.cbSize = sizeof mi;
  GetMonitorInfoA(MonitorFromPoint(anchor, MONITOR_DEFAULTTONEAREST), &mi);
  const int32_t mon[4] = {mi.rcMonitor.left, mi.rcMonitor.top, mi.rcMonitor.right, mi.rcMonitor.bottom};
  const TipRect place = PlaceTipPopup({anchor.x, anchor.y}, r.right - r.left, r.bottom - r.top, mon, s);
  std::u16string wide;
  // The window text in UTF-16 keeps every character.
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  // The count includes the terminator, so "Cam" gives 4. A failed conversion leaves a single zero,
  // hence an empty window text.
  wide.resize(n > 0 ? static_cast<size_t>(n) : 1);
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, reinterpret_cast<WCHAR*>(&wide[0]), n);
  // The colour number travels as the creation parameter, and TipPopupProc picks it up in
  // WM_CREATE.
  return CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, reinterpret_cast<const WCHAR*>(u"myToolTips"),
                         reinterpret_cast<const WCHAR*>(wide.c_str()), WS_POPUP, place.x, place.y, place.w, place.h,
                         owner, nullptr, AppInstance, reinterpret_cast<LPVOID>(static_cast<intptr_t>(colour)));
}

LRESULT CALLBACK TipPopupProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return GuardedCall("tool tip pop-up", [&]() -> LRESULT {
    switch (msg) {
      case WM_CREATE: {
        const auto* cs = reinterpret_cast<CREATESTRUCTA*>(lparam);
        // Stored before the window is shown, since painting reads the colour number from here.
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
        // Shown without activation, so the keyboard focus stays where it was.
        ShowWindow(hwnd, SW_SHOWNOACTIVATE);
        return 0;
      }
      case WM_ERASEBKGND:
        // Reports the background as erased; WM_PAINT fills the whole client area, and erasing
        // first would flicker.
        return 1;
      case WM_PAINT: {
        const int32_t s = Scale(hwnd);
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT r;
        GetClientRect(hwnd, &r);
        FillRect(dc, &r, PrefBrush(static_cast<int32_t>(GetWindowLongPtrA(hwnd, GWLP_USERDATA))));
        HGDIOBJ old_pen = SelectObject(dc, GetStockObject(BLACK_PEN));
        // The frame runs along the last pixels inside the area: in a client area of 100 by 20 the
        // far corner is (99,19).
        MoveToEx(dc, 0, 0, nullptr);
        LineTo(dc, r.right - 1, 0);
        LineTo(dc, r.right - 1, r.bottom - 1);
        LineTo(dc, 0, r.bottom - 1);
        LineTo(dc, 0, 0);
        SelectObject(dc, old_pen);
        const int len = GetWindowTextLengthW(hwnd);
        std::u16string wide(static_cast<size_t>(len) + 11, u'\0');
        GetWindowTextW(hwnd, reinterpret_cast<WCHAR*>(&wide[0]), len + 1);
        // One UTF-16 unit takes at most 3 bytes in UTF-8, and a pair of units takes 4, so three
        // bytes per unit are enough for the text.
        std::string text(static_cast<size_t>(len) * 3 + 11, '\0');
        const int n = WideCharToMultiByte(CP_UTF8, 0, reinterpret_cast<const WCHAR*>(wide.c_str()), len, &text[0],
                                          static_cast<int>(text.size()), nullptr, nullptr);
        text.resize(n > 0 ? static_cast<size_t>(n) : 0);
        SetTextColor(dc, RGB(0, 0, 0));
        SetBkMode(dc, TRANSPARENT);
        HGDIOBJ old_font = SelectObject(dc, DialogFontFor(s == 2));
        // Leaves 4 pixels free at the left and right, or 8 on a high-DPI window.
        RECT tr = {r.left + 4 * s, r.top, r.right - 4 * s, r.bottom};
        DrawTextBlock(dc, text.c_str(), &tr, BLOCK_WRAP | BLOCK_VCENTER);
        SelectObject(dc, old_font);
        EndPaint(hwnd, &ps);
        return 0;
      }
      default:
        return DefWindowProcA(hwnd, msg, wparam, lparam);
    }
  });
}

// Sets, replaces or, with a null text, removes the tip of a window. Both texts are copied, so the
// caller's strings need not outlive the call.
void AttachTooltip(HWND window, const char* text, const char* alt_text) {
  if (!window) return;
  ToolTipInfo* info = InfoOf(window);
  if (!text) {
    if (info) {
      info->Detach();
      delete info;
    }
    return;
  }
  // A window that already has a tip keeps its object and only gets new texts. Subclassing it twice
  // would store ToolTipSubclassProc as its own old procedure, and the calls would never end.
  if (!info) {
    info = new ToolTipInfo;
    info->window = window;
    info->parent = GetParent(window);
    // The property is set before the procedure is swapped, because ToolTipSubclassProc falls back
    // to DefWindowProc when it finds no info.
    SetPropA(window, kInfoProp, info);
    info->old_proc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ToolTipSubclassProc)));
  }
  // An address comparison: an ordinary string with the same characters would be shown as text.
  if (text == AskParentText) {
    info->ask_parent = 1;
    info->text.clear();
    info->alt_text.clear();
    return;
  }
  info->ask_parent = 0;
  info->text = text;
  info->alt_text = alt_text ? alt_text : "";
}

void SetControlTooltip(HWND window, const TipEntry& entry) {
  // The marker is ruled out here because entry.text is also passed on as the alternate text, which
  // must be real text.
  ZV_ASSERT(entry.text != AskParentText);
  std::string translated;
  const bool has = LookupUiText(&entry, 0, translated) != 0 && !translated.empty();
  AttachTooltip(window, has ? translated.c_str() : entry.text, entry.text);
}

// An unknown name or a null window changes nothing, so a tip set earlier stays.
void SetNamedTooltip(HWND window, const char* name) {
  const NamedTip* tip = FindNamedTip(name);
  if (!window || !tip) return;
  std::string text;
  GetNamedTipText(*tip, text);
  AttachTooltip(window, text.c_str(), tip->text);
}

void SetDialogTooltips(SceneDoc* doc, const TipTable* table, HWND dialog, bool with_keys) {
  (void)doc;
  if (!dialog || !table || !table->tips) return;
  // The positions at which this dialog is held as a panel. They go to DialogKeyHints along with
  // the control id; the list stays empty for a dialog that is not a panel.
  std::vector<int32_t> panels;
  for (int32_t p = 0; p < 16; ++p)
    if (AppUi().panel_wnds[p] == dialog) panels.push_back(p);
  for (const TipEntry* e = table->tips; e->control != 0; ++e) {
    HWND control = GetDlgItem(dialog, static_cast<int>(e->control));
    if (!control) continue;
    const bool ask = e->text == AskParentText;
    std::string own = ask || !e->text ? "" : e->text;
    std::string translated;
    if (LookupUiText(table, static_cast<int32_t>(e->control), translated) == 0 || translated.empty())
      translated = own;
    // Key hints are added for the button classes alone, and to both texts, so that holding Shift
    // or Ctrl does not lose them.
    if (with_keys && (IsClass(control, "Butt") || IsClass(control, "Button") || IsClass(control, "Chekr"))) {
      const std::string keys = DialogKeyHints(static_cast<int32_t>(e->control), panels);
      own += keys;
      translated += keys;
    }
    HWND target = TipTarget(control);
    // The marker is passed on itself; the texts built above are not used for such a control.
    if (ask) AttachTooltip(target, AskParentText);
    else AttachTooltip(target, translated.c_str(), own.c_str());
  }
}

TTipBase::~TTipBase() { HideTip(); }

void TTipBase::HideTip() {
  // tip_window stays null until a tip has been armed, so a tip that was never used has no timer to
  // stop.
  if (tip_window) KillTimer(tip_window, kTipTimerId);
  if (popup) DestroyWindow(popup);
  popup = nullptr;
  timing.Hidden();
}

// Meant to be called by the owner for its window's messages; it returns 0 whether or not it acted,
// so the result does not tell if the message was used.
LRESULT TTipBase::TipMessage(HWND window, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_MOUSEMOVE: {
      const TipPoint p{static_cast<SHORT>(LOWORD(lparam)), static_cast<SHORT>(HIWORD(lparam))};
      const TipTiming::Action a = timing.OnMove(p, (wparam & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON)) != 0);
      if (a == TipTiming::HIDE || a == TipTiming::HIDE_AND_ARM) HideTip();
      if (a != TipTiming::ARM && a != TipTiming::HIDE_AND_ARM) break;
      std::string t;
      // The text depends on the point, so one window can give different tips for its parts; a
      // false answer arms nothing.
      if (!GetTipText(window, POINT{p.x, p.y}, t)) break;
      text = t;
      // Remembered so that HideTip, and through it the destructor, can stop the timer on the right
      // window.
      tip_window = window;
      timing.Arm(p);
      SetTimer(window, kTipTimerId, static_cast<UINT>(TipDelay()), nullptr);
      break;
    }
    case WM_TIMER:
      if (wparam != static_cast<WPARAM>(kTipTimerId)) break;
      TimerTick(window, timing, popup, text, TipColour(), [this] { HideTip(); });
      break;
    case WM_KEYDOWN:
    case WM_LBUTTONDOWN: case WM_LBUTTONUP:
    case WM_RBUTTONDOWN: case WM_RBUTTONUP:
    case WM_MBUTTONDOWN: case WM_MBUTTONUP:
      if (timing.OnKeyOrButton() == TipTiming::HIDE) HideTip();
      break;
    default:
      break;
  }
  return 0;
}

// Writes one line to stderr, and only while the test doors are open. The flush lets a reader of
// the stream see the line at once.
void StripTestLog(const char* format, ...) {
  if (!TestDoorsOpen()) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

namespace {

// A settings area's controls: the row's own tip (translations of setting
// rows arrive with their tables' look-ups).
void AttachGuiItemTooltip(HWND control, const GuiItem& item) {
  // An item without a tip leaves the control as it is, and does not remove a tip set before.
  if (!control || item.tooltip.empty()) return;
  AttachTooltip(TipTarget(control), item.tooltip.c_str(), item.tooltip.c_str());
}

// The variable exists to run this lambda during static initialisation, which puts the two tip
// functions into AreaServices without a call from elsewhere.
const bool kAreaTipsInstalled = [] {
  AreaServices.attachTooltip = AttachGuiItemTooltip;
  AreaServices.attachAskingTooltip = [](HWND control) {
    if (control) AttachTooltip(TipTarget(control), AskParentText);
  };
  return true;
}();

}  // namespace
