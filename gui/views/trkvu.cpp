/*
 * Shows a magnified tracker, or a flattened planar region, in a window and turns mouse input on it
 * into document edits. TrackerViewProc makes one TrkrVuStuff per window and hands it the messages,
 * which Handle spreads over painting, cursor and mouse work. Button and move messages go to the
 * planar drag first; what it declines goes through TrkVuDecide, which picks an action from the
 * current mode. Painting draws what PlanTrkViewPaint lays out. A drag holds the mouse capture and
 * hides the cursor, so each way of ending it has to undo both.
 */
#include "views/trkvu.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "commands/ctlcmd.h"
#include "controls/control.h"
#include "controls/cursor.h"
#include "controls/dpi.h"
#include "controls/execglue.h"
#include "controls/offscreen.h"
#include "controls/prefgdi.h"
#include "controls/spinner.h"
#include "prefs/prefs.h"
#include "scene/actobj.h"
#include "scene/doc.h"
#include "tracking/trkaxs.h"
#include "viewmodel/panels/trkview.h"
#include "viewmodel/base/timescrub.h"
#include "viewmodel/camera/plnview.h"
#include "viewmodel/base/toolsettings.h"
#include "viewmodel/camera/trkplanar.h"
#include "viewmodel/panels/trkvumouse.h"
#include "viewmodel/base/uistate.h"

namespace {

constexpr int32_t kCursorOffset = 100;
constexpr int32_t kPrefCrossPen = 30, kPrefCrossPenHiDpi = 456;

// Serves as time scrub and as the host that the mouse code calls back. The inherited doc may be
// null, so methods that can run without a document test it first.
class TrkrVuStuff final : public TimeScrub, public TrkViewHost {
 public:
  TrkrVuStuff(HWND w, SceneDoc* d) : wnd(w) { doc = d; }
  ~TrkrVuStuff() override {
    if (off) OffscreenDC::Release(off);
  }
  int32_t GetFrame() override { return doc ? doc->currentFrame : 0; }
  void SetFrame(int32_t f) override {
    if (doc) SetCurrentFrame(*doc, f);
  }
  void Refresh() override {
    if (doc) RefreshAll(*doc);
  }
  void RefreshAll(SceneDoc& d) override {
    RefreshAfterCommand(d);
    // No erase is asked for, as the painting covers the whole client area itself.
    InvalidateRect(wnd, nullptr, FALSE);
  }
  void WrapCursor(int32_t x, int32_t y, int32_t& sx, int32_t& sy) override {
    wrap.Wrap(wnd, POINT{x, y}, &sx, &sy);
  }

  // The geometry the mouse code measures with. A tracker size that is zero or negative is replaced
  // by 0.02 on that axis alone: (0, 0.05) gives sizeU 0.02 and sizeV 0.05. Without a tracker the
  // sizes stay at the struct's defaults.
  TrkViewGeom Geom() {
    TrkViewGeom g;
    RECT r{};
    GetClientRect(wnd, &r);
    g.width = r.right, g.height = r.bottom;
    const int32_t t = doc ? TrkViewTracker(*doc) : -1;
    if (t >= 0) {
      const Point s = TrkViewSize(*doc, t);
      g.sizeU = s.x > 0 ? s.x : 0.02, g.sizeV = s.y > 0 ? s.y : 0.02;
    }
    return g;
  }

  void Paint(HDC target);
  // The planar mode: the region flattened to the client size over the checkerboard,
  // with the nominal-centre crosshair.
  void PaintPlanar(int32_t t, int32_t frame, HDC dc, const RECT& rc);
  LRESULT Handle(UINT msg, WPARAM wparam, LPARAM lparam);
  // Its handlers: painting and the cursor.
  void OnPaint();
  LRESULT OnSetCursor(WPARAM wparam, LPARAM lparam);
  // A mouse message as the decision takes it, carried out.
  void MouseMessage(TrkVuEvent ev, WPARAM wparam, int x, int y);

  HWND wnd;
  CursorWrapHooks& wrap = CurrentCursorWrapHooks();  // bound when the view is made
  OffscreenDC* off = nullptr;
  // 0 or 1, used as a shift count for pixel sizes: 6 << highDpi is 6 or 12.
  int32_t highDpi = 0;
  // State of the ordinary drags and scrubs; the planar drag below keeps its own mode, and
  // PlanarMouse is asked before this one.
  TrkViewMouse mouse;
  TrkPlanarDrag planar;
  bool PlanarSelected() const {
    const int32_t t = doc ? TrkViewTracker(*doc) : -1;
    return t >= 0 && Trk(*doc).GetTrkType(t) == TRK_TYPE_PLANAR;
  }
  // The planar mode's mouse (returns true when it took the message).
  bool PlanarMouse(UINT msg, WPARAM wparam, LPARAM lparam);
  // Whether the client point is on the selected planar tracker's crosshair in a W x H view.
  bool HitPlanarCenter(int32_t x, int32_t y, int32_t W, int32_t H) const {
    return doc && TrkPlanarHitCenter(*doc, TrkViewTracker(*doc), W, H, x, y);
  }
  POINT center{0, 0};
};

// The header of a bottom-up 24-bit bitmap.
BITMAPINFO Dib24(int32_t w, int32_t h) {
  // A positive height means the first row in memory is the bottom one. GDI expects each row padded
  // to a multiple of 4 bytes, so a 5-pixel row takes 16 bytes, not 15; buffers drawn with this
  // header must be laid out that way.
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 24;
  bi.bmiHeader.biCompression = BI_RGB;
  return bi;
}

// LineTo leaves out the end point: a line from x 0 to 94 colours pixels 0 to 93.
void Line(HDC dc, int x0, int y0, int x1, int y1) {
  MoveToEx(dc, x0, y0, nullptr);
  LineTo(dc, x1, y1);
}

void TrkrVuStuff::PaintPlanar(int32_t t, int32_t frame, HDC dc, const RECT& rc) {
  TrkPlanarPicture pic;
  // Without a picture the client is filled white; returning with nothing drawn would leave old
  // pixels, since the background is not erased.
  if (!TrkPlanarPictureOf(*doc, t, frame, rc.right - rc.left, rc.bottom - rc.top, AppToolSettings.show_planar_rgb != 0,
                          pic)) {
    FillRect(dc, &rc, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    return;
  }
  const BITMAPINFO bi = Dib24(pic.width, pic.height);
  SetStretchBltMode(dc, COLORONCOLOR);
  StretchDIBits(dc, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, 0, 0, pic.width, pic.height,
                pic.bits.data(), &bi, DIB_RGB_COLORS, SRCCOPY);
  int32_t k[4][4];
  // The ticks are laid out for the picture's size and drawn unscaled, so they match the image as
  // long as the picture is as large as rc.
  TrkPlanarTicks(*doc, t, pic.width, pic.height, k);
  HGDIOBJ old = SelectObject(dc, PrefPen(PREFCOLOR_TRACKER_OVERLAY, 0));
  for (const auto& s : k) Line(dc, rc.left + s[0], rc.top + s[1], rc.left + s[2], rc.top + s[3]);
  SelectObject(dc, old);
}

void TrkrVuStuff::Paint(HDC dc) {
  RECT rc{};
  GetClientRect(wnd, &rc);
  if (!doc || TrkViewTracker(*doc) < 0) {
    FillRect(dc, &rc, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
    return;
  }
  // The plan decides what is shown and gives positions in client pixels; the code below just draws
  // it.
  const TrkViewPaint P = PlanTrkViewPaint(*doc, rc.right, rc.bottom);
  if (P.kind == TVP_LOST) {
    // This brush is created here and so must be deleted here; the stock and preference brushes are
    // not.
    HBRUSH b = CreateSolidBrush(RGB(192, 128, 128));
    FillRect(dc, &rc, b);
    DeleteObject(b);
    return;
  }
  if (P.kind == TVP_PLANAR) {
    PaintPlanar(TrkViewTracker(*doc), doc->currentFrame, dc, rc);
    return;
  }
  std::vector<uint8_t> bits;
  int32_t bw = 0, bh = 0;
  // When the image bits can't be had, the light grey fill stands in and the crosshair and markers
  // are still drawn over it.
  if (P.kind == TVP_IMAGE && TrkViewImageBits(*doc, P, bits, bw, bh)) {
    FillRect(dc, &rc, PrefBrush(PREFCOLOR_UI_BACKGROUND));
    const BITMAPINFO bi = Dib24(bw, bh);
    SetStretchBltMode(dc, COLORONCOLOR);
    // The edges are rounded first and the size taken from them, so the image meets the rounded
    // edges: left 10.4 and right 20.6 become 10 and 21, a width of 11, where rounding the
    // difference of 10.2 would give 10.
    const int l = static_cast<int>(std::lround(P.rect.left)), t = static_cast<int>(std::lround(P.rect.top));
    const int r = static_cast<int>(std::lround(P.rect.right)), b = static_cast<int>(std::lround(P.rect.bottom));
    StretchDIBits(dc, l, t, r - l, b - t, 0, 0, bw, bh, bits.data(), &bi, DIB_RGB_COLORS, SRCCOPY);
  } else {
    FillRect(dc, &rc, static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH)));
  }
  const int32_t width = PrefInt(highDpi ? kPrefCrossPenHiDpi : kPrefCrossPen, 1);
  // A width of 1 or less becomes pen width 0, which GDI draws one pixel wide.
  HGDIOBJ old = SelectObject(dc, PrefPen(PREFCOLOR_TRACKER_OVERLAY, width > 1 ? width : 0));
  // The gap keeps the centre of the image visible. In a client 200 wide at normal DPI, cx is 100
  // and the arms cover 0 to 93 and 106 to 199, with a single pixel at the centre.
  const int cx = rc.right / 2, cy = rc.bottom / 2, gap = 6 << highDpi;
  Line(dc, 0, cy, cx - gap, cy);
  Line(dc, cx + gap, cy, rc.right, cy);
  Line(dc, cx, 0, cx, cy - gap);
  Line(dc, cx, cy + gap, cx, rc.bottom);
  SetPixel(dc, cx, cy, PrefColorRef(PREFCOLOR_TRACKER_OVERLAY));
  // Marker strokes run from 4 to 8 pixels off their centre, twice that at high DPI, leaving the
  // marked spot open.
  const int a = 4 << highDpi, e = 8 << highDpi;
  if (P.offsetMarker) {
    const int ox = static_cast<int>(std::lround(P.offX)), oy = static_cast<int>(std::lround(P.offY));
    Line(dc, ox - e, oy, ox - a, oy);
    Line(dc, ox + a, oy, ox + e, oy);
    Line(dc, ox, oy - e, ox, oy - a);
    Line(dc, ox, oy + a, ox, oy + e);
    // A keyed offset gets an upright bar at the left and right ends of its marker.
    if (P.offsetKeyed) {
      Line(dc, ox - e, oy - a, ox - e, oy + a);
      Line(dc, ox + e, oy - a, ox + e, oy + a);
    }
  }
  // The refined position is a diagonal cross, so it can be told from the upright offset marker
  // when both are shown.
  if (P.refined) {
    const int rx = static_cast<int>(std::lround(P.refX)), ry = static_cast<int>(std::lround(P.refY));
    Line(dc, rx - e, ry - e, rx - a, ry - a);
    Line(dc, rx + a, ry + a, rx + e, ry + e);
    Line(dc, rx - e, ry + e, rx - a, ry + a);
    Line(dc, rx + a, ry - a, rx + e, ry - e);
  }
  SelectObject(dc, old);
}

int32_t Keys(WPARAM wparam) {
  int32_t k = static_cast<int32_t>(wparam & (MK_LBUTTON | MK_RBUTTON | MK_SHIFT | MK_CONTROL));
  // Mouse messages carry no flag for Alt, so its state is read from the keyboard; a negative value
  // means the key is down.
  if (GetKeyState(VK_MENU) < 0) k |= TVK_ALT;
  return k;
}

// Puts the hidden pointer in the middle of the client and then shows it, so it doesn't appear at
// the old place first. ShowCursor keeps a count: call this once for each ShowCursor(FALSE).
void EndDragCursor(TrkrVuStuff& v) {
  RECT r{};
  GetClientRect(v.wnd, &r);
  POINT p{r.right / 2, r.bottom / 2};
  ClientToScreen(v.wnd, &p);
  SetCursorPos(p.x, p.y);
  ShowCursor(TRUE);
}

// Returns false for a message the planar mode has no use for, and Handle then treats it as an
// ordinary one. While a planar drag runs, planar.mode is not 0 and the drag keeps its messages
// even if the selection changes.
bool TrkrVuStuff::PlanarMouse(UINT msg, WPARAM wparam, LPARAM lparam) {
  if (!doc) return false;
  // During capture the pointer can be left of or above the client. The signed cast keeps such
  // values: 65531 in the low word is -5.
  const int x = static_cast<SHORT>(LOWORD(lparam)), y = static_cast<SHORT>(HIWORD(lparam));
  RECT rc{};
  GetClientRect(wnd, &rc);
  // A centre drag ends with the cursor in the middle of the view, as a cancelled drag.
  auto endDrag = [&](bool centre) {
    if (centre)
      EndDragCursor(*this);
    else
      ShowCursor(TRUE);
    RefreshAll(*doc);
  };
  switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (planar.mode == 0 && !PlanarSelected()) return false;
      if (planar.Press(*doc, x, y, rc.right, rc.bottom)) {
        SetCapture(wnd);
        ShowCursor(FALSE);
        RefreshAll(*doc);
      }
      return true;
    case WM_MOUSEMOVE:
      if (planar.mode == 0) return false;
      planar.Move(*doc, x, y, (wparam & MK_CONTROL) != 0, GetKeyState(VK_MENU) < 0);
      // The centre moves at a third of the pointer: the cursor wraps at the screen's
      // edges, the press point following it.
      if (planar.Centring()) wrap.Wrap(wnd, POINT{x, y}, &planar.px, &planar.py);
      RefreshAll(*doc);
      return true;
    case WM_LBUTTONUP:
      if (planar.mode == 0) return false;
      {
        // Centring is asked before Release ends the drag, as endDrag needs to know which kind it
        // was.
        const bool centre = planar.Centring();
        // Release comes before ReleaseCapture, which sends WM_CAPTURECHANGED at once: with the
        // mode still set, that handler would cancel the drag and show the cursor a second time.
        planar.Release(*doc);
        ReleaseCapture();
        endDrag(centre);
      }
      return true;
    case WM_RBUTTONDOWN:
      // A right press during a drag cancels it; otherwise it acts on the selected planar tracker.
      if (planar.mode != 0) {
        planar.Cancel(*doc);
        ReleaseCapture();
        endDrag(true);
        return true;
      }
      if (!PlanarSelected()) return false;
      if (planar.RightPress(*doc, (wparam & MK_CONTROL) != 0) == 2)
        MessageBoxA(GetAncestor(wnd, GA_ROOT), kPlnMainFrameWarning, kPlnWarningCaption, MB_OK | MB_ICONWARNING);
      RefreshAll(*doc);
      ReleaseCapture();
      return true;
    case WM_CAPTURECHANGED:
      // lparam is the window gaining the capture; when it is this one, nothing was lost.
      if (planar.mode == 0 || reinterpret_cast<HWND>(lparam) == wnd) return false;
      planar.Cancel(*doc);
      endDrag(true);
      return true;
    default:
      return false;
  }
}

void TrkrVuStuff::OnPaint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(wnd, &ps);
  // Drawing goes through the off-screen buffer when one is attached and bit value 2 of view_flags
  // is set; otherwise straight to the window.
  if (off && doc && (UiState(*doc).view_flags & 2)) {
    Paint(off->dc);
    off->Present(dc);
  } else {
    Paint(dc);
  }
  EndPaint(wnd, &ps);
}

LRESULT TrkrVuStuff::OnSetCursor(WPARAM wparam, LPARAM lparam) {
  const int32_t t = doc ? TrkViewTracker(*doc) : -1;
  // Over a planar tracker's crosshair: the drag cursor.
  if (t >= 0 && planar.mode == 0 && PlanarSelected() && LOWORD(lparam) == HTCLIENT) {
    POINT p;
    // WM_SETCURSOR carries a hit-test code and a message number, not a position, so the pointer is
    // asked for directly. Returning TRUE keeps the cursor set here.
    GetCursorPos(&p);
    ScreenToClient(wnd, &p);
    RECT rc{};
    GetClientRect(wnd, &rc);
    if (HitPlanarCenter(p.x, p.y, rc.right, rc.bottom)) {
      SetCursor(LoadCursor(nullptr, IDC_SIZEALL));
      return TRUE;
    }
  }
  if (t >= 0) {
    POINT p;
    GetCursorPos(&p);
    ScreenToClient(wnd, &p);
    if (mouse.HitOffsetMarker(*doc, t, p.x, p.y, Geom())) {
      SetCursor(GetCursorById(kCursorOffset, highDpi));
      return TRUE;
    }
  }
  return DefWindowProcA(wnd, WM_SETCURSOR, wparam, lparam);
}

void TrkrVuStuff::MouseMessage(TrkVuEvent ev, WPARAM wparam, int x, int y) {
  // The document actions below dereference doc; without one, just a middle release goes on.
  if (!doc && ev != TrkVuEvent::MiddleUp) return;
  const TrkVuStep s = TrkVuDecide(mouse.mode, ev, (wparam & MK_CONTROL) != 0);
  // A negative mode means no change. The mode is stored before the action runs, so the mouse code
  // sees the new one and can still replace it.
  if (s.mode >= 0) mouse.mode = s.mode;
  switch (s.act) {
    case TrkVuAct::Press:
      // Capture and hidden cursor follow only from a press that took hold; a refused press leaves
      // both alone.
      if (mouse.Press(*doc, *this, Keys(wparam), x, y, Geom())) {
        SetCapture(wnd);
        ShowCursor(FALSE);
      }
      break;
    case TrkVuAct::Drag: mouse.Move(*doc, *this, Keys(wparam), x, y, Geom()); break;
    case TrkVuAct::Release: mouse.Release(*doc, *this); break;
    case TrkVuAct::ToggleKey: mouse.RightPress(*doc, *this); break;
    case TrkVuAct::Cancel: mouse.Cancel(*doc, *this); break;
    case TrkVuAct::BeginScrub: BeginScrub(doc, wnd, doc->activeObject, Keys(wparam), x, y, this); break;
    case TrkVuAct::Scrub: DragScrub(Keys(wparam), x, y); break;
    case TrkVuAct::EndScrub: EndScrub(); break;
    case TrkVuAct::CancelScrub: CancelScrub(); break;
    case TrkVuAct::None: break;
  }
  // This sends WM_CAPTURECHANGED back into Handle before it returns, so it has to follow the
  // action and the mode change.
  if (s.releaseCapture) ReleaseCapture();
  if (s.endDragCursor) EndDragCursor(*this);
}

LRESULT TrkrVuStuff::Handle(UINT msg, WPARAM wparam, LPARAM lparam) {
  if ((msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK || msg == WM_MOUSEMOVE || msg == WM_LBUTTONUP ||
       msg == WM_RBUTTONDOWN || msg == WM_CAPTURECHANGED) &&
      PlanarMouse(msg, wparam, lparam))
    return 0;
  const int x = static_cast<SHORT>(LOWORD(lparam)), y = static_cast<SHORT>(HIWORD(lparam));
  switch (msg) {
    case WM_SIZE:
      // The old buffer is released before a new one is attached for the new size. The DPI is read
      // again too, and mouse gets its own copy because its hit tests need it.
      if (off) OffscreenDC::Release(off);
      off = OffscreenDC::Attach(wnd);
      highDpi = IsHighDpi(wnd) ? 1 : 0;
      mouse.highDpi = highDpi;
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      OnPaint();
      return 0;
    case WM_SETCURSOR:
      return OnSetCursor(wparam, lparam);
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:  // a quick second click is a click of its own
      MouseMessage(TrkVuEvent::LeftDown, wparam, x, y);
      return 0;
    case WM_MOUSEMOVE: MouseMessage(TrkVuEvent::Move, wparam, x, y); return 0;
    case WM_LBUTTONUP: MouseMessage(TrkVuEvent::LeftUp, wparam, x, y); return 0;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
      MouseMessage(TrkVuEvent::RightDown, wparam, x, y);
      return 0;
    case WM_CAPTURECHANGED:
      if (reinterpret_cast<HWND>(lparam) != wnd) MouseMessage(TrkVuEvent::CaptureLost, wparam, x, y);
      return 0;
    case WM_MBUTTONDOWN: MouseMessage(TrkVuEvent::MiddleDown, wparam, x, y); return 0;
    case WM_MBUTTONUP: MouseMessage(TrkVuEvent::MiddleUp, wparam, x, y); return 0;
    case WM_FWD_MOUSEWHEEL:
    case WM_MOUSEWHEEL:
      // The wheel delta is signed: a notch towards the user is -120 and arrives as 65416.
      if (doc) mouse.Wheel(*doc, *this, static_cast<SHORT>(HIWORD(wparam)));
      return 0;
    default:
      return DefWindowProcA(wnd, msg, wparam, lparam);
  }
}

}  // namespace

LRESULT CALLBACK TrackerViewProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return GuardedCall("tracker view", [&]() -> LRESULT {
    GrabFocusOnMouse(hwnd, msg);
    auto* v = ControlOf<TrkrVuStuff>(hwnd);
    if (msg == WM_CREATE) {
      v = new TrkrVuStuff(hwnd, AppDoc);
      // The object is owned by the window from here on, until WM_DESTROY deletes it.
      SetControlObject(hwnd, v);
      v->off = OffscreenDC::Attach(hwnd);
      v->highDpi = IsHighDpi(hwnd) ? 1 : 0;
      v->mouse.highDpi = v->highDpi;
      if (AppDoc) AddRefreshWindow(hwnd);
      return 0;
    }
    if (msg == WM_DESTROY) {
      RemoveRefreshWindow(hwnd);
      // The pointer is cleared before the delete, so messages that still follow WM_DESTROY find no
      // object and take the default path below.
      SetControlObject(hwnd, nullptr);
      delete v;
      return 0;
    }
    if (msg == WM_REFRESH) {
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    }
    if (!v) return DefWindowProcA(hwnd, msg, wparam, lparam);
    return v->Handle(msg, wparam, lparam);
  });
}

