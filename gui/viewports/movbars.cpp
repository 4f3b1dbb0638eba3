/*
 * Ties the movable bars to a Win32 view: it loads them from XML, turns window messages into
 * MovEvents for MovableBarSet, and paints them with GDI or OpenGL. MakeViewBars shows the set-up
 * order of reading, saved settings and layout. The list shown runs from front to back: mouse
 * messages walk it forwards and drawing walks it backwards, so the bar painted on top is asked
 * first. Both painters work from the same rectangles and state bits and have to be changed
 * together.
 */
#include "viewports/movbars.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "commands/cmdids.h"
#include "controls/dpi.h"
#include "controls/fonts.h"
#include "controls/text.h"
#include "foundation/folders.h"
#include "viewports/glfont.h"

namespace {

// The cast to int16_t keeps the sign, as a captured mouse can be left of or above the window:
// 0xFFF6 becomes -10, not 65526.
int32_t XOf(LPARAM lp) { return static_cast<int16_t>(LOWORD(lp)); }
int32_t YOf(LPARAM lp) { return static_cast<int16_t>(HIWORD(lp)); }

// The view window as the bars' mouse handling uses it.
class BarWindow final : public MovBarsWindow {
 public:
  explicit BarWindow(HWND w, OGLMovableBars& bars) : w_(w), bars_(bars) {}
  void Focus() override {
    if (GetFocus() != w_) SetFocus(w_);
  }
  void Capture() override { SetCapture(w_); }
  void Release() override { ReleaseCapture(); }
  bool Captured() override { return GetCapture() == w_; }
  // The :: reaches the Win32 function instead of this method. Windows keeps a display count, so
  // each hide needs its matching show.
  void ShowCursor(bool on) override { ::ShowCursor(on ? TRUE : FALSE); }
  void CursorTo(int32_t x, int32_t y) override {
    POINT p = {x, y};
    // SetCursorPos takes screen coordinates, while the bars work in client ones.
    ClientToScreen(w_, &p);
    SetCursorPos(p.x, p.y);
  }
  // Returns after the command has been handled; Post below queues it and returns at once.
  void Send(uint32_t word) override { SendMessageW(w_, WM_COMMAND, static_cast<WPARAM>(word), 0); }
  void Post(uint32_t word) override { PostMessageW(w_, WM_COMMAND, static_cast<WPARAM>(word), 0); }
  void Redraw() override { bars_.Redraw(); }

 private:
  HWND w_;
  OGLMovableBars& bars_;
};

void Fill(HDC dc, const MovRect& r, COLORREF c) {
  RECT rc = {r.left, r.top, r.right, r.bottom};
  HBRUSH b = CreateSolidBrush(c);
  FillRect(dc, &rc, b);
  DeleteObject(b);
}

void Quad(const MovRect& r, float cr, float cg, float cb, float ca) {
  glColor4f(cr, cg, cb, ca);
  glBegin(GL_QUADS);
  glVertex2i(r.left, r.top);
  glVertex2i(r.right, r.top);
  glVertex2i(r.right, r.bottom);
  glVertex2i(r.left, r.bottom);
  glEnd();
}

}  // namespace

OGLMovableBars::OGLMovableBars(HWND w) : window(w) {
  // A shift rather than a factor: sizes written as n << dpiShift double on a high-DPI window.
  dpiShift = IsHighDpi(window) ? 1 : 0;
  RECT rc = {};
  GetClientRect(window, &rc);
  nominalW = rc.right;
  nominalH = rc.bottom;
}

// A font that was handed over but not loaded counts as none: text is then measured with GDI, and
// DrawGL leaves the labels out.
bool OGLMovableBars::UsesFont() const { return font != nullptr && font->Loaded(); }

void OGLMovableBars::Measure(const std::string& text, int32_t& w, int32_t& h) {
  if (UsesFont()) {
    const FontBox b = font->Measure(text.c_str());
    // Rounded up so that the text fits: a width of 41.2 becomes 42.
    w = static_cast<int32_t>(std::ceil(b.right - b.left));
    h = static_cast<int32_t>(std::ceil(b.bottom - b.top));
    return;
  }
  HDC dc = GetDC(window);
  HGDIOBJ old = SelectObject(dc, BoldFontFor(dpiShift));
  RECT rc = {0, 0, 0, 0};
  // Centring flags would move the rectangle, and under Wine shrink its height.
  DrawTextU8(dc, text.c_str(), -1, &rc, DT_CALCRECT | DT_NOPREFIX | DT_SINGLELINE);
  // The old font goes back in before the device context is released.
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  w = rc.right - rc.left;
  h = rc.bottom - rc.top;
}

bool OGLMovableBars::ReadXml(const char* path, GLFont* f, GLIconSheet* sheet, const char* prefix) {
  // Set before reading, because the base class is handed *this and Measure chooses its method by
  // font.
  font = f;
  iconSheet = sheet;
  return MovableBarSet::ReadXml(path, prefix, *this);
}

bool OGLMovableBars::ReadXmlText(const std::string& text, GLFont* f, const char* prefix) {
  font = f;
  return MovableBarSet::ReadXmlText(text, prefix, *this);
}

OGLMovableBars* MakeViewBars(HWND window, const char* file, const char* prefix, const std::string& settings,
                             GLFont* font) {
  // The caller owns the object, which is returned even when no bar file could be read.
  auto* bars = new OGLMovableBars(window);
  bars->ReadXmlFrom(UserFolder, ProgramFolder, file, font, prefix);
  if (!settings.empty()) bars->Deserialize(settings);
  // Comes last, so that the layout reflects both the file and the saved settings.
  bars->Layout();
  return bars;
}

bool OGLMovableBars::ReadXmlFrom(const char* userFolder, const char* programFolder, const char* file, GLFont* f,
                                 const char* prefix) {
  if (userFolder && *userFolder) {
    const std::string own = FolderFile(userFolder, file);
    // Existence alone decides: once the user's own file opens, its result is final and the program
    // folder's copy is not tried.
    if (FILE* probe = std::fopen(own.c_str(), "rb")) {
      std::fclose(probe);
      return ReadXml(own.c_str(), f, nullptr, prefix);
    }
  }
  if (!programFolder) return false;
  return ReadXml(FolderFile(programFolder, file).c_str(), f, nullptr, prefix);
}

void OGLMovableBars::Layout(int32_t w, int32_t h) {
  // The DPI is asked again at each layout instead of reusing the constructor's value.
  MovableBarSet::Layout(w, h, IsHighDpi(window) ? 1 : 0, *this);
}

void OGLMovableBars::Layout() {
  RECT rc = {};
  GetClientRect(window, &rc);
  Layout(rc.right, rc.bottom);
}

bool OGLMovableBars::ToggleCommand(int32_t id) {
  OGLMovableBar* bar = BarByNumber(id - kMovBarCommandFirst);
  // The lookup above may run with a number out of range; its result is used only after this check.
  // The id kMovBarCommandFirst + 2 toggles bar number 2.
  if (id < kMovBarCommandFirst || id >= kMovBarCommandFirst + kMovMaxBars || !bar) return false;
  bar->visible ^= 1;
  Redraw();
  return true;
}

// RDW_UPDATENOW paints before the call returns, so a drag shows without waiting for the message
// queue.
void OGLMovableBars::Redraw() { RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN); }

// ---- mouse

bool OGLMovableBars::HandleMouse(HWND w, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
  const std::vector<OGLMovableBar*> order = shown;  // a press brings its bar to the front
  for (OGLMovableBar* bar : order) {
    if (!bar->visible) continue;
    // The first visible bar that takes the message ends the search, so bars behind it do not see
    // it.
    if (perspView ? PerspMouse(*bar, w, msg, wp, lp) : CamMouse(*bar, w, msg, wp, lp)) {
      result = 0;
      return true;
    }
  }
  return false;
}

bool OGLMovableBars::CamMouse(OGLMovableBar& bar, HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  return Mouse(bar, w, msg, wp, lp, false);
}
bool OGLMovableBars::PerspMouse(OGLMovableBar& bar, HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  return Mouse(bar, w, msg, wp, lp, true);
}

bool OGLMovableBars::Mouse(OGLMovableBar& bar, HWND w, UINT msg, WPARAM wp, LPARAM lp, bool persp) {
  MovEvent e;
  // For WM_KEYDOWN and WM_CAPTURECHANGED lp holds no position, so x and y carry no meaning in
  // those events.
  e.x = XOf(lp), e.y = YOf(lp);
  e.keys = static_cast<uint32_t>(wp);
  switch (msg) {
    case WM_LBUTTONDOWN: e.kind = MOV_LEFT_DOWN; break;
    case WM_MBUTTONDOWN: e.kind = MOV_MIDDLE_DOWN; break;
    case WM_MOUSEMOVE: e.kind = MOV_MOVE; break;
    case WM_LBUTTONUP: e.kind = MOV_LEFT_UP; break;
    case WM_MBUTTONUP: e.kind = MOV_MIDDLE_UP; break;
    case WM_LBUTTONDBLCLK: e.kind = MOV_LEFT_DOUBLE; break;
    case WM_KEYDOWN:
      e.kind = MOV_KEY_DOWN;
      e.escape = wp == VK_ESCAPE;
      break;
    case WM_RBUTTONDOWN: e.kind = MOV_RIGHT_DOWN; break;
    case WM_RBUTTONUP: e.kind = MOV_RIGHT_UP; break;
    case WM_CAPTURECHANGED:
      e.kind = MOV_CAPTURE_CHANGED;
      // lp names the window gaining the capture; equal to w, the view has merely captured again.
      e.toSelf = reinterpret_cast<HWND>(lp) == w;
      break;
    default:
      // Other messages, the wheel among them, stay with the view.
      return false;
  }
  BarWindow window(w, *this);
  return MovableBarSet::Mouse(bar, e, persp, window, *this);
}

// ---- drawing

void OGLMovableBars::DrawGDI(HDC dc) {
  // Back to front, so the first bar in shown ends up on top.
  for (auto it = shown.rbegin(); it != shown.rend(); ++it)
    if ((*it)->visible) DrawGDI(**it, dc);
}

void OGLMovableBars::DrawGDI(OGLMovableBar& bar, HDC dc) {
  // Half the cross's side: 4 pixels, or 8 at high DPI.
  const int32_t u = 4 << bar.dpiShift;
  Fill(dc, bar.rect, 0x323232);
  // Bit 1 is tested before bit 2 and wins when both are set.
  Fill(dc, bar.handleRect, (bar.handleState & 1) ? 0xFAFAFA : (bar.handleState & 2) ? 0x808080 : 0x646464);
  Fill(dc, bar.closeRect, 0x646464);
  for (size_t i = 0; i < bar.buttons.size(); ++i) {
    const OGLMovableButton& b = *bar.buttons[i];
    // These fills are opaque, so the last one shows: the alternating base colour, then the state
    // colour, then hot, which takes precedence over pressed.
    Fill(dc, b.rect, i % 2 == 0 ? 0x809A9A : 0x9A8080);
    if (b.state) Fill(dc, b.rect, b.colour);
    if (b.hot)
      Fill(dc, b.rect, 0x8C8C8C);
    else if (b.pressed)
      Fill(dc, b.rect, 0xFFFFFF);
  }
  // COLORREF is 0x00BBGGRR, so 0x6666FF is red 255 with green and blue 102.
  const COLORREF cross = (bar.closeState & 1) ? 0x6666FF : (bar.closeState & 2) ? 0x6666CC : 0x66669A;
  HPEN pen = CreatePen(PS_SOLID, 2, cross);
  HGDIOBJ oldPen = SelectObject(dc, pen);
  // With the box's right edge at 300 the centre is at 288 and the cross spans 284 to 292; at high
  // DPI it is 276, spanning 268 to 284.
  const int32_t cx = bar.closeRect.right - (12 << bar.dpiShift);
  const int32_t cy = (bar.closeRect.top + bar.closeRect.bottom) >> 1;
  MoveToEx(dc, cx - u, cy - u, nullptr);
  LineTo(dc, cx + u, cy + u);
  MoveToEx(dc, cx + u, cy - u, nullptr);
  LineTo(dc, cx - u, cy + u);
  HPEN outline = CreatePen(PS_SOLID, 1, 0xF4F4F4);
  // Selecting the outline pen frees the cross's pen for deletion, since a pen must not be deleted
  // while selected.
  SelectObject(dc, outline);
  DeleteObject(pen);
  // Rectangle fills with the current brush; the null brush keeps the faces painted above.
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  Rectangle(dc, bar.rect.left, bar.rect.top, bar.rect.right, bar.rect.bottom);
  SelectObject(dc, oldBrush);
  // A stacked bar has its buttons below the handle, so the dividing line is horizontal; otherwise
  // it runs down the handle's right edge.
  if (bar.stacked) {
    MoveToEx(dc, bar.rect.left, bar.handleRect.bottom, nullptr);
    LineTo(dc, bar.rect.right, bar.handleRect.bottom);
  } else {
    MoveToEx(dc, bar.handleRect.right, bar.rect.top, nullptr);
    LineTo(dc, bar.handleRect.right, bar.rect.bottom);
  }
  SelectObject(dc, oldPen);
  DeleteObject(outline);
  const int oldMode = SetBkMode(dc, TRANSPARENT);
  const COLORREF oldText = SetTextColor(dc, 0xE0E0E0);
  HGDIOBJ oldFont = SelectObject(dc, BoldFontFor(bar.dpiShift));
  for (const auto& b : bar.buttons) {
    RECT rc = {b->rect.left, b->rect.top, b->rect.right, b->rect.bottom};
    DrawTextU8(dc, b->label.c_str(), -1, &rc, DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX);
  }
  RECT hr = {bar.handleRect.left, bar.handleRect.top, bar.handleRect.right, bar.handleRect.bottom};
  if (bar.stacked) {
    hr.left += 10;
    DrawTextU8(dc, bar.name.c_str(), -1, &hr, DT_SINGLELINE | DT_LEFT | DT_VCENTER | DT_NOPREFIX);
  } else {
    DrawTextU8(dc, bar.name.c_str(), -1, &hr, DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX);
  }
  SelectObject(dc, oldFont);
  SetTextColor(dc, oldText);
  SetBkMode(dc, oldMode);
}

void OGLMovableBars::DrawGL(int32_t lineScale) {
  for (auto it = shown.rbegin(); it != shown.rend(); ++it)
    if ((*it)->visible) DrawGL(**it, lineScale);
}

namespace {

// The bar, its handle, close box and buttons as blended quads.
void DrawGLFaces(const OGLMovableBar& bar) {
  // The order matters as in the GDI painter, but these quads are translucent and each one tints
  // what lies below it.
  Quad(bar.rect, 0.2f, 0.2f, 0.2f, 0.9f);
  if (bar.handleState & 1)
    Quad(bar.handleRect, 1, 1, 1, 0.6f);
  else if (bar.handleState & 2)
    Quad(bar.handleRect, 0.5f, 0.5f, 0.5f, 0.5f);
  else
    Quad(bar.handleRect, 0.4f, 0.4f, 0.4f, 0.4f);
  Quad(bar.closeRect, 0.4f, 0.4f, 0.4f, 0.4f);
  for (size_t i = 0; i < bar.buttons.size(); ++i) {
    const OGLMovableButton& b = *bar.buttons[i];
    if (i % 2 == 0)
      Quad(b.rect, 0.6f, 0.6f, 0.5f, 0.4f);
    else
      Quad(b.rect, 0.5f, 0.5f, 0.6f, 0.4f);
    if (b.state)
      Quad(b.rect, GetRValue(b.colour) / 255.0f, GetGValue(b.colour) / 255.0f, GetBValue(b.colour) / 255.0f, b.alpha);
    if (b.hot)
      Quad(b.rect, 0.5f, 0.5f, 0.5f, 0.5f);
    else if (b.pressed)
      Quad(b.rect, 1, 1, 1, 0.6f);
  }
}

// The close box's cross, smoothed, s pixels a line.
void DrawGLCross(const OGLMovableBar& bar, int32_t s) {
  const int32_t u = 4 << bar.dpiShift;
  const float e = (bar.closeState & 1) ? 0.95f : (bar.closeState & 2) ? 0.8f : 0.6f;
  const int32_t cx = bar.closeRect.right - (12 << bar.dpiShift);
  const int32_t cy = (bar.closeRect.top + bar.closeRect.bottom) >> 1;
  glEnable(GL_LINE_SMOOTH);
  glLineWidth(2.5f * static_cast<float>(s));
  glColor3f(e, 0.4f, 0.4f);
  glBegin(GL_LINES);
  glVertex2i(cx - u, cy - u);
  glVertex2i(cx + u, cy + u);
  glVertex2i(cx + u, cy - u);
  glVertex2i(cx - u, cy + u);
  glEnd();
  // DrawGLOutline sets no width and relies on this one.
  glLineWidth(static_cast<float>(s));
  glDisable(GL_LINE_SMOOTH);
}

// The outline and the line between the handle and the buttons.
void DrawGLOutline(const OGLMovableBar& bar) {
  // Half-pixel offsets put the one-pixel lines on the pixels GDI draws.
  glColor3f(0.95f, 0.95f, 0.95f);
  // A bar from 10 to 110 gets its edges at 10.5 and 109.5, the centres of pixels 10 and 109.
  const float l = bar.rect.left + 0.5f, t = bar.rect.top + 0.5f, r = bar.rect.right - 0.5f, b = bar.rect.bottom - 0.5f;
  glBegin(GL_LINE_LOOP);
  glVertex2f(l, t);
  glVertex2f(r, t);
  glVertex2f(r, b);
  glVertex2f(l, b);
  glEnd();
  glBegin(GL_LINES);
  if (bar.stacked) {
    glVertex2f(static_cast<float>(bar.rect.left), bar.handleRect.bottom + 0.5f);
    glVertex2f(static_cast<float>(bar.rect.right), bar.handleRect.bottom + 0.5f);
  } else {
    glVertex2f(bar.handleRect.right + 0.5f, static_cast<float>(bar.rect.top));
    glVertex2f(bar.handleRect.right + 0.5f, static_cast<float>(bar.rect.bottom));
  }
  glEnd();
}

// The button labels and the bar's title in the view's font.
void DrawGLLabels(const OGLMovableBar& bar, GLFont& font) {
  // The view's other text uses the same font object, so the setting is put back at the end.
  const int32_t oldModulate = font.modulate;
  font.modulate = 1;
  font.Begin();
  glColor3f(0.9f, 0.9f, 0.9f);
  for (const auto& btn : bar.buttons) {
    const FontBox m = font.Measure(btn->label.c_str());
    // Box midpoint less text midpoint. The box part is an integer division: edges 100 and 161 give
    // 130, and text measuring 0 to 20 then starts at 120.
    double px = (btn->rect.left + btn->rect.right) / 2 - (m.left + m.right) / 2;
    double py = (btn->rect.top + btn->rect.bottom) / 2 - (m.top + m.bottom) / 2 + 1;
    font.Draw(px, py, btn->label.c_str());
  }
  const std::string title = "\x0f" + bar.name;
  const FontBox m = font.Measure(title.c_str());
  double px = bar.handleRect.left + 10;
  // Only the height is centred; the title starts at a fixed 10 pixels from the handle's left edge.
  double py = (bar.handleRect.top + bar.handleRect.bottom) / 2 - (m.top + m.bottom) / 2 + 1;
  font.Draw(px, py, title.c_str());
  font.modulate = oldModulate;
  // No matching pushes stand in this function: the pops undo what font.Begin set up, so the two
  // must stay in step.
  glPopClientAttrib();
  glMatrixMode(GL_TEXTURE);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glDisable(GL_BLEND);
  glDisable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, 0);
}

}  // namespace

void OGLMovableBars::DrawGL(OGLMovableBar& bar, int32_t s) {
  if (!bar.text) return;  // no button of an icon bar carries an icon
  // Covers what the shapes change: enables, line width, blend function and current colour.
  glPushAttrib(GL_ENABLE_BIT | GL_LINE_BIT | GL_COLOR_BUFFER_BIT | GL_CURRENT_BIT);
  glDisable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  DrawGLFaces(bar);
  DrawGLCross(bar, s);
  glDisable(GL_BLEND);
  DrawGLOutline(bar);
  // Restored before the labels, which set up and clear their own state and so leave blending and
  // texturing off.
  glPopAttrib();
  if (UsesFont()) DrawGLLabels(bar, *font);
}

// ---- tips and menu

bool OGLMovableBars::TipAt(int32_t x, int32_t y, std::string& out) const {
  const OGLMovableBar* bar = BarAt(x, y);
  if (!bar) return false;
  // Handle and close box are settled first; what remains is looked up among the buttons.
  const int32_t d = bar->HitTest(x, y);
  if (d == kMovHandle) {
    out = kMovHandleTip;
    return true;
  }
  if (d == kMovClose) {
    out = kMovCloseTip;
    return true;
  }
  const OGLMovableButton* b = ButtonAt(*bar, x, y);
  if (!b) return false;
  // The high bit of GetKeyState means the key is down. Holding Shift or Control passes builtIn as
  // true to MovButtonTip.
  const bool builtIn = (GetKeyState(VK_SHIFT) & 0x8000) || (GetKeyState(VK_CONTROL) & 0x8000);
  out = MovButtonTip(*b, builtIn);
  return true;
}

// Finds the toolbar submenu by its title and rebuilds the bar entries at its top. Without such a
// submenu the menu stays as it was.
void OGLMovableBars::FillToolbarMenu(HMENU menu) const {
  const std::string title = MovToolbarsTitle();
  HMENU sub = nullptr;
  const int n = GetMenuItemCount(menu);
  for (int i = 0; i < n && !sub; ++i) {
    char text[256] = {};
    MENUITEMINFOA mi = {};
    mi.cbSize = sizeof mi;
    mi.fMask = MIIM_STRING | MIIM_SUBMENU;
    mi.dwTypeData = text;
    // One less than the buffer, leaving room for the terminating zero.
    mi.cch = sizeof text - 1;
    if (GetMenuItemInfoU8(menu, static_cast<UINT>(i), TRUE, &mi) && mi.hSubMenu && title == text) sub = mi.hSubMenu;
  }
  if (!sub) return;
  while (GetMenuItemCount(sub) > 4) DeleteMenu(sub, 0, MF_BYPOSITION);
  std::vector<wchar_t> wide;
  // Follows created rather than shown, whose order changes when a bar is pressed.
  for (size_t i = 0; i < created.size(); ++i) {
    const OGLMovableBar& bar = *created[i];
    // With -1 as input length the count includes the terminator. A failed conversion returns 0 and
    // leaves wide as a lone zero, an empty label.
    const int len = MultiByteToWideChar(CP_UTF8, 0, bar.name.c_str(), -1, nullptr, 0);
    wide.assign(static_cast<size_t>(len > 0 ? len : 1), 0);
    if (len > 0) MultiByteToWideChar(CP_UTF8, 0, bar.name.c_str(), -1, wide.data(), len);
    // The command id built here is the one ToggleCommand turns back into a bar number.
    InsertMenuW(sub, static_cast<UINT>(i), MF_BYPOSITION | MF_STRING | (bar.visible ? MF_CHECKED : MF_UNCHECKED),
                static_cast<UINT_PTR>(kMovBarCommandFirst + bar.number), wide.data());
  }
}
