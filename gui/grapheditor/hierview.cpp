/*
 * Shows the scene's hierarchy as rows in a GDI window and turns mouse, wheel and key messages into
 * calls on a HierView row model. WndProc tries the scroll bar first, then size and buffered paint
 * handling, then a switch whose handlers share one drag state, model.dragState, so that one drag
 * runs at a time. Paint asks the model for a list of rows and draws it into the off-screen buffer
 * or straight to the window. Pan offsets are zero or negative, in pixels of the current DPI, and
 * are saved unscaled. The same window class serves panes, floating windows and the list inside the
 * Hierarchy panel, whose dialog messages are handled near the end.
 */
#include "controls/gui.h"

#include "grapheditor/hierview.h"

#include <commdlg.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "commands/cmdids.h"
#include "commands/ctlcmd.h"
#include "commands/menucmd.h"
#include "commands/uievents.h"
#include "controls/control.h"
#include "controls/cursor.h"
#include "controls/dialog.h"
#include "controls/dib.h"
#include "controls/dpi.h"
#include "controls/execglue.h"
#include "controls/fonts.h"
#include "controls/namedlg.h"
#include "controls/offscreen.h"
#include "controls/panelhost.h"
#include "controls/panels.h"
#include "controls/prefgdi.h"
#include "controls/rscroll.h"
#include "controls/spinner.h"
#include "controls/text.h"
#include "foundation/errlog.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "viewmodel/base/glwidgets.h"
#include "viewmodel/base/uistate.h"
#include "viewports/builtinicons.h"
#include "scene/doc.h"
#include "viewmodel/graph/hiertree.h"
#include "viewmodel/base/timescrub.h"
#include "viewmodel/base/viewhooks.h"
#include "viewmodel/base/vucache.h"

namespace {

// The menu command's id also keys the saved view state, so Create, the opening and the reopening
// must all use the same value.
constexpr int32_t kVucId = IDM_LAUNCH_HIERVIEW;
constexpr int32_t kPanel = 15, kPanelDialog = 229, kPanelList = 2246;
constexpr uint32_t VIEW_DOUBLE_BUFFER = 0x2;
constexpr int32_t kCursorMove = 32646, kCursorDrag = 32645;
const char* const kDragStatus =
    "While dragging, CONTROL to clone, SHIFT for same *relative* position, not same *world* position.";
COLORREF g_customColors[16] = {};  // the colour dialog's custom colours, program-wide
constexpr int32_t kSmallIcon = 226;
// The values go into model.dragState. The window itself stores NONE, PAN and SCRUB; PRESS is only
// tested here after model.Press has run, so its number must agree with the one the model uses.
enum DragMode : int32_t { DRAG_NONE = 0, DRAG_PRESS = 1, DRAG_PAN = 2, DRAG_SCRUB = 55 };

std::vector<HWND> g_floating;  // open floating hierarchy views
// Holds the part of a wheel turn that is less than one notch of 120, for wheels that send small
// deltas.
int32_t g_wheelRemainder = 0;  // one remainder for every hierarchy view

// The cast to SHORT keeps the sign: while the mouse is captured it can be left of or above the
// client area, and 0xFFFF must read as -1, not 65535.
int32_t XOf(LPARAM l) { return static_cast<SHORT>(LOWORD(l)); }
int32_t YOf(LPARAM l) { return static_cast<SHORT>(HIWORD(l)); }
VucWindow VucOf(HWND w) { return reinterpret_cast<VucWindow>(w); }

// ---------------------------------------------------------------- icon sheet

// The hierarchy icon sheet: the built-in 128 x 128 (256 x 256) bitmap of
// 8 x 8 cells of 16 << shift pixels, premultiplied once per scale for
// AlphaBlend. Only six cells are used.
class HierSheet {
 public:
  // Folds every nonzero shift to 1, builds that sheet on first use and keeps the handle. A null
  // result stays uncached, and Paint then draws its rows without icons.
  HBITMAP Get(int32_t shift) {
    shift = shift ? 1 : 0;
    if (!bitmap_[shift]) bitmap_[shift] = Make(shift);
    return bitmap_[shift];
  }

 private:
  static HBITMAP Make(int32_t shift) {
    const IconBitmapData data = BuiltinIconBitmap(BuiltinIcons::Hierarchy, shift != 0);
    IconImage img;
    std::string why;
    if (!ReadIconImage(data.data, data.size, img, &why)) {
      LogTimestamped(("hierarchy icons: " + why).c_str());
      return nullptr;
    }
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = img.w;
    // The negative height asks for a top-down bitmap, so that pixel i of the section matches pixel
    // i of rgbaTopDown without flipping rows.
    bi.bmiHeader.biHeight = -img.h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bmp || !bits) return bmp;
    auto* px = static_cast<uint32_t*>(bits);
    for (size_t i = 0; i < static_cast<size_t>(img.w) * img.h; ++i) {
      const uint8_t* p = &img.rgbaTopDown[i * 4];  // red, green, blue, alpha
      const uint32_t a = p[3];
      // AlphaBlend expects colours already multiplied by alpha. Adding 127 rounds to nearest: 200
      // at alpha 128 gives (25600 + 127) / 255 = 100, and 255 at alpha 255 stays 255.
      auto pm = [&](uint8_t c) { return static_cast<uint32_t>((c * a + 127) / 255); };
      px[i] = (a << 24) | (pm(p[0]) << 16) | (pm(p[1]) << 8) | pm(p[2]);
    }
    return bmp;
  }
  HBITMAP bitmap_[2] = {nullptr, nullptr};
};

HierSheet& Sheet() {
  static HierSheet sheet;
  return sheet;
}

// ---------------------------------------------------------------- the window

class HierViewWin final : public RScroll, public TimeScrub {
 public:
  HierViewWin(SceneDoc& d, HWND w) : model(d), hwnd(w) {}

  // The scroll bar counts downward from 0 while panY runs from 0 into the negative, hence the
  // change of sign: panY -40 is a scroll top of 40.
  int32_t ScrollTop() override { return -model.panY; }
  int32_t ViewExtent() override { return ClientHeight(); }
  int32_t ContentExtent() override { return model.CountRows() * model.rowHeight; }
  int32_t PaintExtent() override { return model.rowCount * model.rowHeight; }
  int32_t PageOverlap() override { return model.rowHeight; }
  // Moves only the left edge, so r must come in holding the area whose right side the bar takes:
  // 12 pixels wide, or 24 at high DPI.
  void BarRect(RECT& r) override { r.left = r.right - (12 << model.dpiShift); }
  int32_t ClassConstant() override { return 15; }
  // Clamps at the first row only: a top of -10 gives 0, while a large top passes unchanged.
  void SetScrollTop(int32_t top) override { model.panY = std::min(0, -top); }
  // RDW_UPDATENOW paints before the call returns, so the model must be in a consistent state
  // whenever this is called.
  void Redraw() override { RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW); }
  int32_t DpiShift() override { return model.dpiShift; }

  LRESULT WndProc(UINT msg, WPARAM wparam, LPARAM lparam);
  void Create();
  void Destroy();

  HierView model;
  HWND hwnd;
  // The services the view uses, bound when it is made.
  ViewHooks& views = CurrentViewHooks();
  CursorWrapHooks& wrap = CurrentCursorWrapHooks();
  // Attached in Create and released in Destroy. Paint draws directly to its target when this is
  // null or double buffering is off.
  OffscreenDC* buffer = nullptr;
  // The cursor to put back after a pan or a left drag; null between drags. It is stored only when
  // null, so a drag cursor cannot replace the real one.
  HCURSOR savedCursor = nullptr;
  int32_t originX = 0, originY = 0;  // the pan's press point

 private:
  int32_t ClientHeight() const {
    RECT r;
    GetClientRect(hwnd, &r);
    return r.bottom - r.top;
  }
  SceneDoc& Doc() { return *model.doc; }
  void RedrawEverything() {
    views.RedrawAll(Doc(), 0);
    Redraw();
  }
  void Paint(HDC target);
  void MiddleDown(int32_t x, int32_t y);
  void LeftDown(int32_t x, int32_t y, int32_t keys);
  void LeftUp(int32_t x, int32_t y, int32_t keys);
  void DoubleClick(int32_t x, int32_t y);
  int32_t ClientWidth() const {
    RECT r;
    GetClientRect(hwnd, &r);
    return r.right - r.left;
  }
  void EndDrag();
  void CancelDrag();
  void SaveState();
  void Wheel(int32_t delta);
};

void HierViewWin::Create() {
  // WS_CAPTION is made of two style bits, WS_BORDER and WS_DLGFRAME, so a plain nonzero test would
  // take a pane with just a border for a floating window.
  model.floating = (GetWindowLongA(hwnd, GWL_STYLE) & WS_CAPTION) == WS_CAPTION ? 1 : 0;
  model.SetDpiShift(IsHighDpi(hwnd) ? 1 : 0);
  VucEntry* e = VucAttach(kVucId, model.floating, model.floating, VucOf(hwnd));
  const int32_t none[2] = {0, 0};
  int32_t pan[2] = {0, 0};
  if (e && e->GetPan(pan, none)) {
    // The saved pan is in unscaled pixels: -100 becomes -200 at shift 1. The limit of 0 keeps the
    // rows from starting below or to the right of the client's corner. The model's DPI shift has
    // to be set before this.
    model.panX = std::min(0, pan[0] << model.dpiShift);
    model.panY = std::min(0, pan[1] << model.dpiShift);
  }
  buffer = OffscreenDC::Attach(hwnd);
  if (model.floating) {
    AddRefreshWindow(hwnd);
    g_floating.push_back(hwnd);
  }
}

void HierViewWin::Destroy() {
  // Cancelling comes first because it may redraw, which needs the buffer, and because it puts back
  // the pan or abandons the held undo step.
  if (model.dragState != DRAG_NONE) CancelDrag();
  VucDetach(VucOf(hwnd));
  if (buffer) OffscreenDC::Release(buffer);
  buffer = nullptr;
  if (model.floating) RemoveRefreshWindow(hwnd);
  g_floating.erase(std::remove(g_floating.begin(), g_floating.end(), hwnd), g_floating.end());
}

void HierViewWin::SaveState() {
  VucEntry* e = VucSaveWindow(VucOf(hwnd));
  if (!e) return;
  // Reverses the scaling done in Create. At shift 1 an odd pixel is not kept: -201 is saved as
  // -101 and comes back as -202.
  const int32_t pan[2] = {model.panX >> model.dpiShift, model.panY >> model.dpiShift};
  e->SetPan(pan);
}

void HierViewWin::Paint(HDC target) {
  RECT c;
  GetClientRect(hwnd, &c);
  SceneDoc& doc = Doc();
  const bool buffered = (UiState(doc).view_flags & VIEW_DOUBLE_BUFFER) && buffer;
  HDC dc = buffered ? buffer->dc : target;
  const int32_t hi = model.dpiShift;
  HFONT regular = DialogFontFor(hi), bold = BoldFontFor(hi);
  HFONT italic = GetPrefFont(hi ? DialogItalicFontHiDpi : DialogItalicFont);
  HFONT boldItalic = GetPrefFont(hi ? DialogBoldItalicFontHiDpi : DialogBoldItalicFont);
  // The buffer's DC outlives this call, so the font, background mode, alignment and text colour
  // are remembered here and put back at the end.
  HGDIOBJ oldFont = SelectObject(dc, regular);
  const int oldMode = SetBkMode(dc, TRANSPARENT);
  const UINT oldAlign = SetTextAlign(dc, TA_LEFT | TA_TOP);
  const COLORREF oldColor = SetTextColor(dc, PrefColorRef(PREFCOLOR_UI_TEXT));
  FillRect(dc, &c, PrefBrush(PREFCOLOR_UI_BACKGROUND));

  // list.right is the edge the four right-hand columns are counted back from. With R = 300 and cw
  // = 20, visibility starts at 220, the colour swatch cell at 240, the export mark at 260 and the
  // lock at 280.
  const HierPaintList list = model.Layout(c.right - c.left, c.bottom - c.top);
  const int32_t cw = model.colWidth, rh = model.rowHeight, s = 16 << hi, m = 3 << hi, R = list.right;
  HBITMAP sheet = Sheet().Get(hi);
  // Cells are copied at their own size: s is 16 << hi, the same as a cell of the sheet chosen with
  // hi, so the column and row times s give the source corner.
  auto icon = [&](HierIcon which, int32_t x, int32_t y) {
    if (which == HI_NONE || !sheet) return;
    int32_t col = 0, row = 0;
    HierIconCell(which, col, row);
    BlendBitmap(dc, sheet, x, y, s, s, col * s, row * s);
  };
  for (const HierPaintRow& r : list.rows) {
    // A background of 0 means the row has none of its own. The columns still need a colour to be
    // filled with, so they fall back to the window's.
    const int32_t back = r.background ? r.background : PREFCOLOR_UI_BACKGROUND;
    if (r.background) {
      RECT full = {c.left, r.top, c.right, r.top + rh};
      FillRect(dc, &full, PrefBrush(r.background));
    }
    SelectObject(dc, r.bold ? (r.italic ? boldItalic : bold) : (r.italic ? italic : regular));
    SetTextColor(dc, PrefColorRef(r.textColor));
    RECT text = {r.textLeft, r.top, r.textRight, r.top + rh};
    DrawTextU8(dc, r.text.c_str(), -1, &text, DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX);
    SelectObject(dc, regular);
    SetTextColor(dc, PrefColorRef(PREFCOLOR_UI_TEXT));
    icon(r.expander, r.expanderX, r.top);
    // Filled after the name is drawn, so that a long name running into the columns is covered
    // before their icons and marks go on top.
    RECT cols = {R - 4 * cw, r.top, R, r.top + rh};
    FillRect(dc, &cols, PrefBrush(back));
    icon(r.visibility, R - 4 * cw, r.top);
    if (r.swatch) {
      RECT sw = {R - 3 * cw + m, r.top + m, R - 2 * cw - m, r.top + rh - m};
      // Masks off the top byte because a COLORREF for a plain RGB colour needs it to be zero. The
      // brush is made per swatch and deleted at once, or each repaint would use up GDI handles.
      HBRUSH b = CreateSolidBrush(static_cast<COLORREF>(r.color & 0xFFFFFF));
      FillRect(dc, &sw, b);
      DeleteObject(b);
    }
    // Negative means no mark. Zero draws "e" and then "/" centred in the same rectangle, which
    // strikes the letter through; a positive value draws "E".
    if (r.exportMark >= 0) {
      RECT ex = {R - 2 * cw + m, r.top, R - cw - m, r.top + rh};
      const UINT f = DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_NOPREFIX;
      if (r.exportMark) {
        DrawTextU8(dc, "E", 1, &ex, f);
      } else {
        DrawTextU8(dc, "e", 1, &ex, f);
        DrawTextU8(dc, "/", 1, &ex, f);
      }
    }
    icon(r.lock, R - cw, r.top);
  }
  SetTextColor(dc, oldColor);
  SetTextAlign(dc, oldAlign);
  SetBkMode(dc, oldMode);
  SelectObject(dc, oldFont);
  // Comes after the rows so that the bar lies over them, and before Present so that it is part of
  // the picture copied to the target.
  PaintScrollBar(hwnd, dc);
  if (buffered) buffer->Present(target);
}

void HierViewWin::MiddleDown(int32_t x, int32_t y) {
  if (model.dragState != DRAG_NONE) return;
  SceneDoc& doc = Doc();
  // Ctrl with the middle button drags the time instead of the view. The scrub goes through the
  // TimeScrub base, and later moves, the release and a cancel are routed to it by DRAG_SCRUB.
  if (GetKeyState(VK_CONTROL) < 0) {
    model.dragState = DRAG_SCRUB;
    BeginScrub(&doc, hwnd, doc.activeObject, MK_CONTROL, x, y, this);
    return;
  }
  originX = x;
  originY = y;
  SetCapture(hwnd);
  HCURSOR prev = SetCursor(GetCursorById(kCursorMove, model.dpiShift));
  if (!savedCursor) savedCursor = prev;
  model.dragState = DRAG_PAN;
  // The pan at the press is the base for every move of this drag and what CancelDrag puts back.
  model.panX0 = model.panX;
  model.panY0 = model.panY;
}

void HierViewWin::LeftDown(int32_t x, int32_t y, int32_t keys) {
  if (model.dragState != DRAG_NONE) return;
  // The model decides what the press means and applies what it can itself. Only a colour choice
  // and the start of a drag need something from the window.
  const HierPress r = model.Press(x, y, keys, ClientWidth(), ClientHeight());
  if (r == HP_PICK_COLOR) {
    CHOOSECOLORA cc{};
    cc.lStructSize = sizeof cc;
    cc.hwndOwner = AppMainWnd;
    cc.rgbResult = static_cast<COLORREF>(model.pendingColor & 0xFFFFFF);
    cc.lpCustColors = g_customColors;
    cc.Flags = CC_RGBINIT | CC_FULLOPEN | CC_ANYCOLOR;
    // The dialog is modal, so the pending colour change waits in the model meanwhile. OK applies
    // it; cancelling clears it so that it does not linger.
    if (ChooseColorA(&cc))
      model.ApplyColor(static_cast<uint32_t>(cc.rgbResult));
    else
      model.pending.reset();
  } else if (r == HP_DRAG) {
    HCURSOR prev = SetCursor(GetCursorById(kCursorDrag, model.dpiShift));
    if (!savedCursor) savedCursor = prev;
    SetCapture(hwnd);
    SetStatusText(kDragStatus);
  }
  RedrawEverything();
}

void HierViewWin::LeftUp(int32_t x, int32_t y, int32_t keys) {
  if (model.dragState != DRAG_PRESS) return;
  // dropSeen separates a drag from a simple click: when set, the rows are dropped at the release
  // point, with a beep if DropAt refuses; otherwise the release counts as a click.
  const bool drop = model.dropSeen != 0;
  model.dragState = DRAG_NONE;  // the capture's loss is no cancel now
  if (GetCapture() == hwnd) ReleaseCapture();
  if (drop) {
    if (!model.DropAt(x, y, keys, ClientWidth(), ClientHeight())) MessageBeep(0);
  } else {
    model.Click(x, y, ClientWidth(), ClientHeight());
  }
  if (savedCursor) SetCursor(savedCursor);
  savedCursor = nullptr;
  SetStatusText("");
  RedrawEverything();
}

void HierViewWin::DoubleClick(int32_t x, int32_t y) {
  // The returned Thing is owned here and freed on each way out; it is null when the point has no
  // name to edit. The dialog edits name in place, and the model renames only after OK.
  std::unique_ptr<Thing> item(model.NameTarget(x, y, ClientWidth(), ClientHeight()));
  if (!item) return;
  Str name;
  item->GetName(name);
  if (SetNameDialog(AppMainWnd, name) == IDOK) model.Rename(*item, name.Text());
  RedrawEverything();
}

void HierViewWin::EndDrag() {
  const int32_t mode = model.dragState;
  // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED at once. With the old mode still
  // set, that message would cancel the pan and throw away its result.
  model.dragState = DRAG_NONE;
  if (mode == DRAG_PAN) {
    if (savedCursor) SetCursor(savedCursor);
    savedCursor = nullptr;
    if (GetCapture() == hwnd) ReleaseCapture();
  } else if (mode == DRAG_SCRUB) {
    EndScrub();
  }
}

void HierViewWin::CancelDrag() {
  const int32_t mode = model.dragState;
  // Cleared first so that a loss of capture during or after the cancel finds no drag and does not
  // cancel twice. Capture itself is not released here; callers that still hold it do so.
  model.dragState = DRAG_NONE;
  if (mode == DRAG_PAN) {
    if (savedCursor) SetCursor(savedCursor);
    savedCursor = nullptr;
    model.panX = model.panX0;
    model.panY = model.panY0;
    RedrawEverything();
  } else if (mode == DRAG_SCRUB) {
    CancelScrub();
  } else if (mode == DRAG_PRESS) {
    model.dropRow = -1;
    if (savedCursor) SetCursor(savedCursor);
    savedCursor = nullptr;
    // An undo step is abandoned only when the document is holding one; a press need not have
    // opened any.
    if (Doc().holding) Doc().AbandonUndo();
    SetStatusText("");
    RedrawEverything();
  }
}

void HierViewWin::Wheel(int32_t delta) {
  const int32_t total = g_wheelRemainder + delta;
  // Division and remainder both round toward zero, so the two directions behave alike: 150 gives
  // one step and keeps 30, -150 gives minus one step and keeps -30. A positive step moves the rows
  // down, at most to a pan of 0.
  g_wheelRemainder = total % 120;
  const int32_t steps = total / 120;
  model.panY = std::min(model.panY + steps * model.rowHeight, 0);
  RedrawEverything();
}

LRESULT HierViewWin::WndProc(UINT msg, WPARAM wparam, LPARAM lparam) {
  // The scroll bar gets first pick of mouse messages, except during a drag, when moves over the
  // bar must still reach that drag.
  if (model.dragState == DRAG_NONE && OnScrollHover(hwnd, msg, wparam, lparam))
    return OnScrollMouse(hwnd, msg, wparam, lparam);
  // Taking the focus on any press lets a later Escape reach this window and end the drag.
  if (msg == WM_LBUTTONDOWN || msg == WM_MBUTTONDOWN || msg == WM_RBUTTONDOWN) SetFocus(hwnd);
  if (msg == WM_SIZE) {
    const int32_t old = model.dpiShift, now = IsHighDpi(hwnd) ? 1 : 0;
    if (now != old) {
      // Converts the pan to the new DPI so that the same rows stay in view: -30 at shift 0 becomes
      // -60 at shift 1. The message is not consumed here and goes on to the buffer handling below.
      model.panX = (model.panX >> old) << now;
      model.panY = (model.panY >> old) << now;
    }
    model.SetDpiShift(now);
    model.clientWidth = LOWORD(lparam);
  }
  if (LRESULT r = 0; BufferedWindowMessage(hwnd, msg, lparam, buffer, [this](HDC dc) { Paint(dc); }, r)) return r;
  switch (msg) {
    case WM_KEYDOWN:
      // Releasing the capture is enough: Windows then sends WM_CAPTURECHANGED with another window
      // or null, and that case calls CancelDrag.
      if (wparam == VK_ESCAPE && model.dragState != DRAG_NONE && GetCapture() == hwnd) {
        ReleaseCapture();
        return 0;
      }
      // Other keys go to the main window, so its keyboard handling still works while this view has
      // the focus.
      if (AppMainWnd) SendMessageA(AppMainWnd, WM_KEYDOWN, wparam, lparam);
      return 0;
    case WM_MBUTTONDOWN:
      MiddleDown(XOf(lparam), YOf(lparam));
      return 0;
    case WM_LBUTTONDOWN:
      LeftDown(XOf(lparam), YOf(lparam), static_cast<int32_t>(wparam));
      return 0;
    case WM_LBUTTONUP:
      LeftUp(XOf(lparam), YOf(lparam), static_cast<int32_t>(wparam));
      return 0;
    case WM_LBUTTONDBLCLK:
      DoubleClick(XOf(lparam), YOf(lparam));
      return 0;
    case WM_MOUSEMOVE:
      if (model.dragState == DRAG_PRESS) {
        model.DragTo(XOf(lparam), YOf(lparam), static_cast<int32_t>(wparam), ClientWidth(), ClientHeight());
        RedrawEverything();
      } else if (model.dragState == DRAG_PAN) {
        const int32_t x = XOf(lparam), y = YOf(lparam);
        // Measures from the press point, not from the last move, so that clamping adds no drift.
        // With origin 100 and panX0 -50, x = 130 gives -20, and x = 170 gives 20, cut to 0.
        model.panX = std::min(x + model.panX0 - originX, 0);
        model.panY = std::min(y + model.panY0 - originY, 0);
        RedrawEverything();
        // Wrap receives the press point by address and may change it, so the pan must be worked
        // out from the old values first.
        wrap.Wrap(hwnd, POINT{x, y}, &originX, &originY);
      } else if (model.dragState == DRAG_SCRUB) {
        DragScrub(static_cast<int32_t>(wparam), XOf(lparam), YOf(lparam));
      }
      return 0;
    case WM_MBUTTONUP:
      if (model.dragState == DRAG_PAN || model.dragState == DRAG_SCRUB) EndDrag();
      return 0;
    case WM_RBUTTONUP:
      if (model.dragState != DRAG_NONE) {
        // Cancel before releasing: the state is then DRAG_NONE when the capture message arrives.
        CancelDrag();
        if (GetCapture() == hwnd) ReleaseCapture();
      }
      return 0;
    case WM_CAPTURECHANGED:
      // lparam is the window gaining the capture. Being given it again ourselves is no loss;
      // anything else ends the drag without keeping it.
      if (reinterpret_cast<HWND>(lparam) != hwnd && model.dragState != DRAG_NONE) CancelDrag();
      return 0;
    case WM_MOUSEWHEEL:
      // The wheel does not scroll here. The main window gets the message, and this view moves only
      // when WM_FWD_MOUSEWHEEL arrives, with the signed delta in the high word.
      if (AppMainWnd) return SendMessageA(AppMainWnd, msg, wparam, lparam);
      return 0;
    case WM_FWD_MOUSEWHEEL:
      Wheel(static_cast<int16_t>(HIWORD(wparam)));
      return 0;
    case WM_SAVE_VIEW_STATE:
      SaveState();
      return 0;
    case WM_REFRESH:
      Redraw();
      return 0;
    case WM_RBUTTONDOWN:
      return 0;
    default:
      break;
  }
  return DefWindowProcA(hwnd, msg, wparam, lparam);
}

// ---------------------------------------------------------------- the panel

// Its compact tree over the document, its list sized to the panel, the list colours.
bool PanelMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, INT_PTR* result) {
  *result = 0;
  // True means the message is finished and *result holds its answer; false leaves it to the panel
  // host.
  switch (msg) {
    case WM_INITDIALOG:
      // The dialog's controls already exist when WM_INITDIALOG arrives, so the tree can be set up
      // here. Without a document in lparam it keeps the one it was created with.
      if (HWND list = GetDlgItem(hwnd, kPanelList))
        if (auto* v = ControlOf<HierViewWin>(list)) {
          v->model.compact = 1;
          if (lparam) v->model.doc = reinterpret_cast<SceneDoc*>(lparam);
        }
      return false;  // the host's part follows
    case WM_SIZE: {
      if (wparam == SIZE_MINIMIZED) return true;
      HWND list = GetDlgItem(hwnd, kPanelList);
      if (!list) return true;
      const int32_t shift = IsHighDpi(hwnd) ? 1 : 0;
      RECT r;
      GetWindowRect(list, &r);
      MapWindowPoints(nullptr, hwnd, reinterpret_cast<POINT*>(&r), 2);
      // Leaves a margin of 4 pixels below the list but never makes it lower than 48, both doubled
      // at high DPI. With the list's top at 30, a panel height of 400 gives a bottom of 396, and a
      // height of 60 gives 78.
      const int32_t bottom = std::max<int32_t>(HIWORD(lparam) - (4 << shift), r.top + (48 << shift));
      MoveWindow(list, r.left, r.top, r.right - r.left, bottom - r.top, FALSE);
      return true;
    }
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC: {
      const bool list = msg == WM_CTLCOLOREDIT || msg == WM_CTLCOLORLISTBOX;
      HDC dc = reinterpret_cast<HDC>(wparam);
      // The text background colour and the returned brush must be the same colour, or the text
      // would stand in boxes of another shade. The brush comes from PrefBrush and is not deleted
      // here.
      SetTextColor(dc, PrefColorRef(list ? PREFCOLOR_LIST_TEXT : PREFCOLOR_UI_TEXT));
      SetBkColor(dc, PrefColorRef(list ? PREFCOLOR_LIST_BACK : PREFCOLOR_UI_BACKGROUND));
      *result = reinterpret_cast<INT_PTR>(PrefBrush(list ? PREFCOLOR_LIST_BACK : PREFCOLOR_UI_BACKGROUND));
      return true;
    }
    default: return false;
  }
}

void PanelRedraw(SceneDoc&, HWND hwnd, WPARAM) {
  // RDW_ALLCHILDREN is needed because the tree is a child control; repainting the dialog alone
  // would leave its rows stale.
  RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

const PanelHostDef kPanelHost = {
    .name = "Hierarchy",
    .dialog = kPanelDialog,
    .panel = kPanel,
    .refresh = PanelRedraw,
    .message = PanelMessage,
};

INT_PTR CALLBACK HierarchyPanelProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return PanelHostMessage(kPanelHost, hwnd, msg, wparam, lparam);
}

}  // namespace

LRESULT CALLBACK HierViewProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  auto make = [](HWND h, void* doc) -> HierViewWin* {
    // Uses the document passed at creation, else the program's current one. With neither, no view
    // object is made.
    SceneDoc* d = doc ? static_cast<SceneDoc*>(doc) : AppDoc;
    return d ? new HierViewWin(*d, h) : nullptr;
  };
  return ViewWindowProc<HierViewWin>("Hierarchy view", make, hwnd, msg, wparam, lparam);
}

void OpenHierarchyView(SceneDoc& doc) {
  // A true answer means the command has been used up by closing the open window, so no new one is
  // made.
  if (CloseOnlyView(g_floating, false)) return;
  const int32_t shift = UiState(doc).high_dpi ? 1 : 0;
  OpenViewWindow("HierView", "Hierarchy View", kFloatingViewStyle, kVucId, 280 << shift, 600 << shift, kSmallIcon,
                 &doc);
}

void InstallHierarchyView() {
  VucAddReopenKind(IDM_LAUNCH_HIERVIEW);
  RegisterMenuCommand(IDM_LAUNCH_HIERVIEW, [](SceneDoc& doc, int32_t) { OpenHierarchyView(doc); });
}

void RegisterHierarchyPanel() {
  PanelDialogDef def;
  def.templ = kPanelDialog;
  def.proc = HierarchyPanelProc;
  RegisterPanelDialog(kPanel, def);
}
