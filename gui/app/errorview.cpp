/*
 * Paints the error strip and turns mouse input on it into frame changes. ErrorViewProc hands each
 * message to a small handler, and the handlers take the document from AppDoc, doing no scene work
 * when there is none. Bars, value box and window text come from the same view-model record,
 * fetched through Data. A scrub runs from LeftDown through MouseMove to LeftUp, which keeps the
 * frame, or to Cancel, which puts the old one back. Its drag mode and prefetch count live in the
 * document's time bar state, shared with other windows' drags.
 */
#include "app/errorview.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/mainwnd.h"
#include "controls/control.h"
#include "controls/cursor.h"
#include "controls/fonts.h"
#include "controls/prefgdi.h"
#include "controls/text.h"
#include "foundation/crash.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/actobj.h"
#include "scene/doc.h"
#include "shell/timebar.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"
#include "viewmodel/base/uistate.h"
#include "viewmodel/panels/errorview.h"
#include "viewmodel/base/docvalues.h"

namespace {

constexpr int32_t kScrubCursor = 32516;
constexpr int32_t kErrVuScrub = 1;  // the document drag mode of a scrub

// The frame current when the running scrub began.
int32_t g_scrubStartFrame = 0;
// Cursor to put back after a scrub; null when none is held.
HCURSOR g_keptCursor = nullptr;

// Used as a left shift on pixel sizes, so high DPI doubles them: 3 << 1 gives 6.
int32_t Shift(SceneDoc* doc) { return doc && UiState(*doc).high_dpi ? 1 : 0; }

// The strip's record under the preference's tracker rule.
const ErrorViewData* Data(SceneDoc* doc) {
  // The preference is passed on before each fetch, so a changed setting counts from the next paint
  // or text request.
  SetErrorViewSoleSelection(PrefInt(PREF_errvuSole, 0) != 0);
  return GetErrorViewData(doc);
}

void FillColor(HDC dc, int32_t x0, int32_t x1, int32_t h, int32_t color) {
  if (x1 <= x0) return;
  RECT r = {x0, 0, x1, h};
  HBRUSH b = CreateSolidBrush(static_cast<COLORREF>(color));
  FillRect(dc, &r, b);
  DeleteObject(b);
}

void Paint(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT rc;
  GetClientRect(hwnd, &rc);
  const int32_t w = rc.right, h = rc.bottom;
  SceneDoc* doc = AppDoc;
  const ErrorBarColors colors = ErrorBarPrefColors();
  if (!doc) {
    FillColor(dc, 0, w, h, colors.background);
    EndPaint(hwnd, &ps);
    return;
  }
  const int32_t s = Shift(doc);
  const int32_t gw = ErrorViewGraphWidth(w, s);
  // From left to right: graph, separator, value box. With s = 1 and gw = 900, the separator covers
  // 900 to 904, the box starts at 904 and its text at 910.
  const int32_t sep = 2 << s;
  const ErrorViewData* r = Data(doc);
  const double poor = PrefDouble(PREF_rmsPoor, 1.0), bad = PrefDouble(PREF_rmsBad, 2.0);
  if (r && r->hasData && gw > 0 && h > 0) {
    std::vector<uint8_t> bits;
    // GDI reads 24-bit rows padded to a multiple of 4 bytes, so the image must be laid out that
    // way: a width of 101 takes 304 bytes a row, not 303.
    ErrorViewBarImage(*r, gw, h, doc->currentFrame, poor, bad, colors, bits);
    BITMAPINFO bmi = {};
    bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
    bmi.bmiHeader.biWidth = gw;
    bmi.bmiHeader.biHeight = h;  // bottom-up
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 24;
    bmi.bmiHeader.biCompression = BI_RGB;
    SetDIBitsToDevice(dc, 0, 0, gw, h, 0, 0, 0, h, bits.data(), &bmi, DIB_RGB_COLORS);
  } else {
    FillColor(dc, 0, gw, h, colors.background);
  }
  FillColor(dc, gw, gw + sep, h, colors.background);
  std::string text;
  const int32_t box = r ? ErrorViewValueBox(*r, doc->currentFrame, poor, bad, colors, text) : colors.background;
  FillColor(dc, gw + sep, w, h, box);
  if (!text.empty()) {
    RECT tr = {gw + sep + (3 << s), 0, w - (3 << s), h};
    HGDIOBJ old = SelectObject(dc, BoldFontFor(s));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, static_cast<COLORREF>(colors.text));
    DrawTextBlock(dc, text.c_str(), &tr, 1 | 4 | 32);
    SelectObject(dc, old);
  }
  EndPaint(hwnd, &ps);
}

// Uses the cursor's position at the time of the call, not the one in the message. While the mouse
// is captured, x can be negative or beyond the graph.
int32_t FrameUnder(HWND hwnd, SceneDoc& doc) {
  POINT pt;
  GetCursorPos(&pt);
  ScreenToClient(hwnd, &pt);
  RECT rc;
  GetClientRect(hwnd, &rc);
  return ErrorViewFrameAt(doc.playFirst, doc.playLast, pt.x, ErrorViewGraphWidth(rc.right, Shift(&doc)));
}

void Refresh(SceneDoc& doc) { RedrawAll(doc, 0); }

// Undoes the one increment made by LeftDown, so each scrub must reach this exactly once, through
// LeftUp or Cancel.
void EndScrubCount(TimeBarState& st) {
  --st.prefetchDisable;
  ZV_ASSERT_TEXT(st.prefetchDisable >= 0, "prefetch_disable_count >= 0");
  if (st.prefetchDisable < 0) st.prefetchDisable = 0;
}

void RestoreCursor() {
  if (g_keptCursor) SetCursor(g_keptCursor);
  g_keptCursor = nullptr;
}

void LeftDown(HWND hwnd) {
  SceneDoc* doc = AppDoc;
  if (!doc) return;
  TimeBarState& st = TimeBarStateOf(*doc);
  // A drag already running, whichever window owns it, blocks a new scrub.
  if (st.drag != 0) return;
  POINT pt;
  GetCursorPos(&pt);
  ScreenToClient(hwnd, &pt);
  RECT rc;
  GetClientRect(hwnd, &rc);
  if (pt.x >= ErrorViewGraphWidth(rc.right, Shift(doc))) return;  // separator and value box
  // Must be read before SetCurrentFrame below, or Cancel would return to the clicked frame.
  g_scrubStartFrame = doc->currentFrame;
  const int32_t f = FrameUnder(hwnd, *doc);
  CancelShotPrefetch(DocShotCacheTable(*doc), doc->activeShot);
  SetCurrentFrame(*doc, f);
  ++st.prefetchDisable;
  ZV_ASSERT_TEXT(st.prefetchDisable < 100, "prefetch_disable_count < 100");
  Refresh(*doc);
  st.drag = kErrVuScrub;
  HCURSOR prev = SetCursor(GetCursorById(kScrubCursor, UiState(*doc).high_dpi));
  // A cursor already held is not overwritten, so the scrub cursor cannot become the one restored.
  if (!g_keptCursor) g_keptCursor = prev;
  SetCapture(hwnd);
}

void MouseMove(HWND hwnd) {
  SceneDoc* doc = AppDoc;
  if (!doc || TimeBarStateOf(*doc).drag != kErrVuScrub) return;
  const int32_t f = FrameUnder(hwnd, *doc);
  // Mouse moves within the same frame cost no redraw.
  if (f == doc->currentFrame) return;
  SetCurrentFrame(*doc, f);
  Refresh(*doc);
}

void LeftUp() {
  SceneDoc* doc = AppDoc;
  if (!doc) return;
  TimeBarState& st = TimeBarStateOf(*doc);
  if (st.drag == 0) return;
  if (st.drag == kErrVuScrub) EndScrubCount(st);
  RestoreCursor();
  // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED at once. With the scrub mode
  // still set, Cancel would take that for a lost capture and jump back to the start frame.
  st.drag = 0;
  ReleaseCapture();
}

// Right button up, or the capture lost: a scrub goes back where it began.
void Cancel(HWND hwnd, bool captureLost) {
  SceneDoc* doc = AppDoc;
  if (!doc) return;
  TimeBarState& st = TimeBarStateOf(*doc);
  // Only this window's scrub: another window's drag owns its own state.
  if (captureLost && st.drag != kErrVuScrub) return;
  const int32_t was = st.drag;
  // Cleared first, so the WM_CAPTURECHANGED sent by ReleaseCapture below finds no scrub and
  // returns early.
  st.drag = 0;
  if (was == kErrVuScrub) {
    EndScrubCount(st);
    SetCurrentFrame(*doc, g_scrubStartFrame);
    Refresh(*doc);
    RestoreCursor();
  }
  if (!captureLost && GetCapture() == hwnd) ReleaseCapture();
}

void ResetPlayRange() {
  SceneDoc* doc = AppDoc;
  if (!doc) return;
  doc->playFirst = ShotStartFrame(*doc, doc->activeShot);
  doc->playLast = ShotEndFrame(*doc, doc->activeShot);
  Refresh(*doc);
}

}  // namespace

// The value box's text: the strip's window text, for reading it out.
std::string ValueText() {
  SceneDoc* doc = AppDoc;
  const ErrorViewData* r = doc ? Data(doc) : nullptr;
  std::string text;
  if (r)
    ErrorViewValueBox(*r, doc->currentFrame, PrefDouble(PREF_rmsPoor, 1.0), PrefDouble(PREF_rmsBad, 2.0),
                      ErrorBarPrefColors(), text);
  return text;
}

LRESULT GetText(WPARAM size, LPARAM out) {
  const std::string text = ValueText();
  // Tested before the size, because WM_GETTEXTLENGTH arrives here with both arguments zero and
  // needs the full length.
  if (!out) return static_cast<LRESULT>(text.size());
  if (size == 0) return 0;
  // The size includes the terminator: 4 characters into a buffer of 3 copies 2, adds the null and
  // returns 2. The zero check above keeps size - 1 from wrapping.
  const size_t n = std::min(text.size(), static_cast<size_t>(size) - 1);
  std::memcpy(reinterpret_cast<char*>(out), text.data(), n);
  reinterpret_cast<char*>(out)[n] = '\0';
  return static_cast<LRESULT>(n);
}

LRESULT CALLBACK ErrorViewProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  GrabFocusOnMouse(hwnd, msg);
  switch (msg) {
    // Paint fills the whole client area itself, so skipping the erase avoids flicker.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: Paint(hwnd); return 0;
    case WM_MOUSEMOVE: MouseMove(hwnd); return 0;
    case WM_LBUTTONDOWN: LeftDown(hwnd); return 0;
    case WM_LBUTTONUP: LeftUp(); return 0;
    case WM_RBUTTONUP: Cancel(hwnd, false); return 0;
    case WM_CAPTURECHANGED: Cancel(hwnd, true); return 0;
    case WM_RBUTTONDBLCLK: ResetPlayRange(); return 0;
    case WM_GETTEXT: return GetText(wparam, lparam);
    case WM_GETTEXTLENGTH: return GetText(0, 0);
    default: return DefWindowProcA(hwnd, msg, wparam, lparam);
  }
}
