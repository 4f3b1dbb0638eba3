// Movable toolbars over an OpenGL view under Wine, driven with the real mouse
// and keyboard: press, move out and release sends nothing, moving back in
// sends once; a bar dragged by its handle stops at the edge and Escape puts it
// back; a double click turns it; the close box hides it and the toolbar menu
// shows it again; a right click on a tool button sends high word 1 and a drag
// on it changes the value by the drag rule; tips; the GDI and OpenGL drawings
// of the same bars put the buttons on the same pixels; the perspective view's
// tool buttons drive its modes.
#include "controls/gui.h"

#include <GL/gl.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "commands/cmdids.h"
#include "tests/controls/hostkit.h"
#include "uitext/uitext.h"
#include "viewmodel/base/movbars.h"
#include "viewports/glsurface.h"
#include "viewports/movbars.h"

namespace {

const char kBarViewClass[] = "ZvMovBarView";

struct BarView {
  HWND hwnd = nullptr;
  GLSurface surface;
  OGLMovableBars* bars = nullptr;
  std::vector<std::pair<int32_t, int32_t>> commands;  // (low word, high word)
  int32_t paints = 0;
};

LRESULT CALLBACK BarViewProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* v = reinterpret_cast<BarView*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  if (msg == WM_NCCREATE) {
    v = static_cast<BarView*>(reinterpret_cast<CREATESTRUCTA*>(lp)->lpCreateParams);
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(v));
    v->hwnd = hwnd;
  }
  LRESULT r = 0;
  if (v && v->bars && v->bars->HandleMouse(hwnd, msg, wp, lp, r)) return r;
  if (msg == WM_COMMAND && v) {
    if (v->bars && v->bars->ToggleCommand(LOWORD(wp))) return 0;
    v->commands.emplace_back(LOWORD(wp), HIWORD(wp));
    return 0;
  }
  if (msg == WM_ERASEBKGND) return 1;
  if (msg == WM_PAINT && v) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    if (v->surface.Begin()) {
      const int32_t w = v->surface.Width(), h = v->surface.Height();
      glMatrixMode(GL_PROJECTION);
      glLoadIdentity();
      glOrtho(0, w, h, 0, -1, 1);
      glMatrixMode(GL_MODELVIEW);
      glLoadIdentity();
      glDisable(GL_DEPTH_TEST);
      glClearColor(0, 0, 0, 1);
      glClear(GL_COLOR_BUFFER_BIT);
      if (v->bars) v->bars->DrawGL(1 << HostDpi);
      glFinish();
      v->surface.Present(dc);
      ++v->paints;
    }
    EndPaint(hwnd, &ps);
    return 0;
  }
  return DefWindowProcA(hwnd, msg, wp, lp);
}

HWND MakeBarView(BarView& v, HWND parent, int32_t w, int32_t h) {
  static bool registered = false;
  if (!registered) {
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof wc;
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = BarViewProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszClassName = kBarViewClass;
    RegisterClassExA(&wc);
    registered = true;
  }
  CreateWindowExA(0, kBarViewClass, "", WS_CHILD | WS_VISIBLE, 0, 0, w, h, parent, nullptr, GetModuleHandleA(nullptr),
                  &v);
  CHECK(v.surface.Attach(v.hwnd));
  return v.hwnd;
}

// The gamma drag of the camera view: the value follows the drag rule.
class GammaTool : public MovableTool {
 public:
  double gamma = 1.0, start = 1.0;
  int32_t xs = 0, ys = 0, begins = 0, ends = 0, cancels = 0;
  int32_t Begin(void*, int32_t x, int32_t y, uint32_t) override {
    start = gamma;
    xs = x;
    ys = y;
    ++begins;
    return 1;
  }
  int32_t End(void*, int32_t, int32_t, uint32_t) override {
    ++ends;
    return 0;
  }
  int32_t Drag(void*, int32_t x, int32_t y, uint32_t keys) override {
    gamma = MovDragValue(start, xs, ys, x, y, (keys & MK_SHIFT) != 0, (keys & MK_CONTROL) != 0, 0.01, 10);
    return 1;
  }
  void Cancel(void*) override {
    gamma = start;
    ++cancels;
  }
  bool HidesCursor(void*) override { return false; }
};

const char kBarsText[] =
    "<CameraViewToolbars nominal=\"400,300\">"
    "<Toolbar name=\"View\" location=\"10,10\">"
    "<Text name=\"Fill\" id=\"501\"/><Text name=\"Gamma\" id=\"IDM_CAM_GAMMA\"/><Text name=\"Red\" id=\"503\"/>"
    "</Toolbar>"
    "<Toolbar name=\"Display\" stacked=\"1\" location=\"10,100\">"
    "<Text name=\"Show Image\" id=\"504\"/><Text name=\"Trails\" id=\"505\" tip=\"own tip\"/>"
    "</Toolbar></CameraViewToolbars>";

// Keeps a drawing for looking at: a 32-bit bottom-up BMP in the user folder.
void KeepBmp(const char* name, const uint8_t* bottomUp, int32_t w, int32_t h) {
  char dir[MAX_PATH] = "";
  if (!GetEnvironmentVariableA("ZENTROVUE_USER_FOLDER", dir, sizeof dir)) return;
  CreateDirectoryA(dir, nullptr);
  const std::string path = std::string(dir) + "\\" + name;
  HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  BITMAPINFOHEADER ih = {};
  ih.biSize = sizeof ih;
  ih.biWidth = w;
  ih.biHeight = h;
  ih.biPlanes = 1;
  ih.biBitCount = 32;
  const DWORD bytes = static_cast<DWORD>(w) * static_cast<DWORD>(h) * 4;
  BITMAPFILEHEADER fh = {};
  fh.bfType = 0x4D42;
  fh.bfOffBits = sizeof fh + sizeof ih;
  fh.bfSize = fh.bfOffBits + bytes;
  DWORD done = 0;
  WriteFile(f, &fh, sizeof fh, &done, nullptr);
  WriteFile(f, &ih, sizeof ih, &done, nullptr);
  WriteFile(f, bottomUp, bytes, &done, nullptr);
  CloseHandle(f);
}

POINT Mid(const MovRect& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

void Repaint(BarView& v) {
  const int32_t before = v.paints;
  RedrawWindow(v.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  for (int32_t i = 0; i < 100 && v.paints == before; ++i) Pump(10);
}

}  // namespace

HOST_CASE(gl_movable_bars_mouse) {
  HWND host = HostWindow(100, 100, 420, 320);
  BarView v;
  MakeBarView(v, host, 400, 300);
  OGLMovableBars bars(v.hwnd);
  CHECK(bars.ReadXmlText(kBarsText, nullptr, "Cam"));
  bars.Layout();
  v.bars = &bars;
  GammaTool gamma;
  bars.BindCamTool(40652, &gamma);
  Repaint(v);
  OGLMovableBar& view = *bars.created[0];
  OGLMovableBar& display = *bars.created[1];
  const POINT fill = Mid(view.buttons[0]->rect);

  // Pressed, moved out, released: nothing. Moved back in before the release: once.
  MouseTo(v.hwnd, fill.x, fill.y);
  LeftDown();
  MouseTo(v.hwnd, fill.x, 200);
  LeftUp();
  Pump(30);
  CHECK(v.commands.empty());
  MouseTo(v.hwnd, fill.x, fill.y);
  LeftDown();
  MouseTo(v.hwnd, fill.x, 200);
  MouseTo(v.hwnd, fill.x, fill.y);
  LeftUp();
  Pump(30);
  CHECK(v.commands == (std::vector<std::pair<int32_t, int32_t>>{{501, 0}}));
  v.commands.clear();

  // A drag by the handle past the right edge stops at nominalW - width; Escape
  // puts the bar back where the drag began.
  SetFocus(v.hwnd);
  const POINT handle = Mid(view.handleRect);
  const int32_t x0 = view.x, y0 = view.y;
  MouseTo(v.hwnd, handle.x, handle.y);
  LeftDown();
  MouseTo(v.hwnd, handle.x + 30, handle.y + 40);
  CHECK_EQ(view.x, x0 + 30);
  CHECK_EQ(view.y, y0 + 40);
  MouseTo(v.hwnd, 395, handle.y + 40);
  CHECK_EQ(view.x, 400 - view.Width());
  KeyTap(VK_ESCAPE);
  CHECK_EQ(view.x, x0);
  CHECK_EQ(view.y, y0);
  CHECK_EQ(view.dragging, 0u);
  LeftUp();
  Pump(30);
  CHECK(v.commands.empty());

  // A drag that ends with the release keeps the new place.
  MouseTo(v.hwnd, handle.x, handle.y);
  LeftDown();
  MouseTo(v.hwnd, handle.x + 20, handle.y + 5);
  LeftUp();
  Pump(30);
  CHECK_EQ(view.x, x0 + 20);
  CHECK_EQ(view.y, y0 + 5);

  // A double click on the handle turns the bar vertical and brings it to the front.
  bars.BringToFront(&display);
  CHECK(bars.shown[0] == &display);
  const POINT h2 = Mid(view.handleRect);
  MouseTo(v.hwnd, h2.x, h2.y);
  LeftDown();
  LeftUp();
  DoubleClickNext();
  LeftDown();
  LeftUp();
  Pump(30);
  CHECK_EQ(view.stacked, 1u);
  CHECK(bars.shown[0] == &view);
  CHECK(view.buttons[1]->rect.top > view.buttons[0]->rect.top);
  CHECK_EQ(view.buttons[1]->rect.left, view.buttons[0]->rect.left);

  // Right click on the Gamma tool button: its command with high word 1, no press.
  const POINT g = Mid(view.buttons[1]->rect);
  MouseTo(v.hwnd, g.x, g.y);
  RightDown();
  RightUp();
  Pump(30);
  CHECK(v.commands == (std::vector<std::pair<int32_t, int32_t>>{{40652 & 0xFFFF, 1}}));
  CHECK_EQ(view.pressKind, 0);
  v.commands.clear();
  // Dragged 100 pixels left: gamma down by 0.2.
  LeftDown();
  MouseTo(v.hwnd, g.x - 100, g.y);
  CHECK(std::fabs(gamma.gamma - 0.8) < 1e-9);
  MouseTo(v.hwnd, g.x - 50, g.y);
  CHECK(std::fabs(gamma.gamma - 0.9) < 1e-9);
  LeftUp();
  Pump(30);
  CHECK_EQ(gamma.begins, 1);
  CHECK_EQ(gamma.ends, 1);
  // The release was off the button: no command, and gamma stays.
  CHECK(v.commands.empty());
  CHECK(std::fabs(gamma.gamma - 0.9) < 1e-9);
  // The right button during a tool drag cancels it.
  MouseTo(v.hwnd, g.x, g.y);
  LeftDown();
  MouseTo(v.hwnd, g.x + 100, g.y);
  CHECK(std::fabs(gamma.gamma - 1.1) < 1e-9);
  RightDown();
  RightUp();
  LeftUp();
  Pump(30);
  CHECK_EQ(gamma.cancels, 1);
  CHECK(std::fabs(gamma.gamma - 0.9) < 1e-9);
  v.commands.clear();

  // Tips: handle, close box, a button's built-in tip, a key without an entry.
  std::string tip;
  CHECK(bars.TipAt(Mid(view.handleRect).x, Mid(view.handleRect).y, tip));
  CHECK(tip == kMovHandleTip);
  CHECK(bars.TipAt(Mid(view.closeRect).x, Mid(view.closeRect).y, tip));
  CHECK(tip == kMovCloseTip);
  CHECK(bars.TipAt(g.x, g.y, tip));
  CHECK(tip.rfind("Change display gamma", 0) == 0);
  // Under a translation the tip is translated, with Shift or Ctrl held the built-in text.
  ClearUiTextTable();
  CollectUiTexts();
  SortUiTextByKey();
  const int32_t entry = FindUiTextByKey(UiTextHash("xmltools"), UiTextHash("Cam::View::Gamma"));
  CHECK(entry >= 0);
  if (entry >= 0) SetUiTextReplacement(entry, "Anzeige-Gamma");
  SortUiTextByOwner();
  CHECK(bars.TipAt(g.x, g.y, tip));
  CHECK(tip == "Anzeige-Gamma");
  for (const int key : {VK_SHIFT, VK_CONTROL}) {
    BYTE keys[256];
    GetKeyboardState(keys);
    keys[key] = 0x80;
    SetKeyboardState(keys);
    CHECK(bars.TipAt(g.x, g.y, tip));
    CHECK(tip.rfind("Change display gamma", 0) == 0);
    keys[key] = 0;
    SetKeyboardState(keys);
  }
  ClearUiTextTable();
  const POINT trails = Mid(display.buttons[1]->rect);
  CHECK(bars.TipAt(trails.x, trails.y, tip));
  CHECK(tip == "Trails");  // the table's entry comes before the own tip

  // The close box hides the bar; hidden bars never answer.
  const POINT close = Mid(display.closeRect);
  MouseTo(v.hwnd, close.x, close.y);
  LeftDown();
  LeftUp();
  Pump(30);
  CHECK_EQ(display.visible, 0u);
  CHECK(!bars.TipAt(trails.x, trails.y, tip));
  CHECK(!bars.IsCommandShown(505));
  CHECK(v.commands.empty());

  // The toolbar menu: entries replaced, not added, on reopening; its command shows the bar again.
  HMENU menu = CreatePopupMenu();
  HMENU sub = CreatePopupMenu();
  AppendMenuA(sub, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(sub, MF_STRING, 1, "Save as defaults");
  AppendMenuA(sub, MF_STRING, 2, "Restore to defaults");
  AppendMenuA(sub, MF_STRING, 3, "Restore to factory");
  AppendMenuA(menu, MF_STRING, 9, "Other");
  AppendMenuA(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), "Toolbars");
  for (int round = 0; round < 2; ++round) {
    bars.FillToolbarMenu(menu);
    CHECK_EQ(GetMenuItemCount(sub), 6);
    CHECK_EQ(static_cast<int>(GetMenuItemID(sub, 0)), 51300);
    CHECK_EQ(static_cast<int>(GetMenuItemID(sub, 1)), 51301);
    CHECK_EQ(static_cast<int>(GetMenuItemID(sub, 5)), 3);
    char text[64] = {};
    GetMenuStringA(sub, 1, text, sizeof text, MF_BYPOSITION);
    CHECK(std::string(text) == "Display");
    CHECK((GetMenuState(sub, 0, MF_BYPOSITION) & MF_CHECKED) != 0);
    CHECK((GetMenuState(sub, 1, MF_BYPOSITION) & MF_CHECKED) == 0);
  }
  HMENU plain = CreatePopupMenu();
  AppendMenuA(plain, MF_STRING, 9, "Toolbars");  // the title without a submenu
  bars.FillToolbarMenu(plain);
  CHECK_EQ(GetMenuItemCount(plain), 1);
  DestroyMenu(plain);
  DestroyMenu(menu);
  SendMessageA(v.hwnd, WM_COMMAND, 51301, 0);
  CHECK_EQ(display.visible, 1u);
  CHECK(v.commands.empty());
  CHECK(bars.TipAt(trails.x, trails.y, tip));
  CHECK(GetCapture() != v.hwnd);
  v.bars = nullptr;
  DestroyWindow(v.hwnd);  // before the view object goes
}

// The same bars drawn with GDI into a bitmap and with OpenGL into the view's
// framebuffer: every button covers the same columns along the bar.
HOST_CASE(gl_movable_bars_gdi_gl_same) {
  HWND host = HostWindow(100, 100, 420, 320);
  MouseTo(host, 415, 315);  // away from the bars: nothing hot
  BarView v;
  MakeBarView(v, host, 400, 300);
  OGLMovableBars bars(v.hwnd);
  CHECK(bars.ReadXmlText(kBarsText, nullptr, "Cam"));
  bars.Layout();
  bars.created[0]->buttons[2]->state = 1;  // an on button too
  bars.created[0]->buttons[2]->colour = 0x2080F0;
  v.bars = &bars;
  Repaint(v);
  const std::vector<uint8_t> gl = v.surface.Pixels();
  const int32_t W = v.surface.Width(), H = v.surface.Height();
  CHECK_EQ(W, 400);
  CHECK_EQ(H, 300);

  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = W;
  bi.bmiHeader.biHeight = -H;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP dib = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  HGDIOBJ old = SelectObject(mem, dib);
  RECT all = {0, 0, W, H};
  FillRect(mem, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  bars.DrawGDI(mem);
  GdiFlush();
  const auto* gdi = static_cast<const uint8_t*>(bits);
  KeepBmp("movbars-gl.bmp", gl.data(), W, H);
  {
    std::vector<uint8_t> flipped(gl.size());
    for (int32_t r = 0; r < H; ++r)
      std::memcpy(&flipped[static_cast<size_t>(H - 1 - r) * W * 4], gdi + static_cast<size_t>(r) * W * 4,
                  static_cast<size_t>(W) * 4);
    KeepBmp("movbars-gdi.bmp", flipped.data(), W, H);
  }

  // Which element a pixel belongs to by its colour: even buttons are more red
  // than blue, odd ones more blue than red, in both drawings (BGRA bytes).
  auto kind = [](const uint8_t* p) { return p[2] > p[0] + 4 ? 1 : p[0] > p[2] + 4 ? 2 : 0; };
  auto glAt = [&](int32_t x, int32_t y) { return &gl[(static_cast<size_t>(H - 1 - y) * W + x) * 4]; };
  auto gdiAt = [&](int32_t x, int32_t y) { return &gdi[(static_cast<size_t>(y) * W + x) * 4]; };
  const OGLMovableBar& bar = *bars.created[0];
  const int32_t y = bar.rect.top + 1;
  // A column's element: the button kind its inner rows show where the label
  // leaves them free (label pixels are grey, kind 0), else 0.
  auto column = [&](const std::function<const uint8_t*(int32_t, int32_t)>& at, int32_t x) {
    int32_t n[3] = {0, 0, 0};
    for (int32_t row = bar.rect.top + 1; row < bar.rect.bottom - 1; ++row) ++n[kind(at(x, row))];
    return n[1] > n[2] ? 1 : n[2] > n[1] ? 2 : 0;
  };
  auto dump = [&](int32_t x) {
    std::string t;
    for (int32_t row = bar.rect.top; row < bar.rect.bottom; ++row)
      t += " " + std::to_string(gdiAt(x, row)[2]) + "/" + std::to_string(gdiAt(x, row)[0]);
    return t;
  };
  int32_t compared = 0;
  for (int32_t x = bar.rect.left + 1; x < bar.rect.right - 1; ++x) {
    const int32_t a = column(gdiAt, x), b = column(glAt, x);
    if (a != b) {
      HostFail(__FILE__, __LINE__, "column " + std::to_string(x) + ": GDI " + std::to_string(a) + ", OpenGL " +
                                       std::to_string(b) + dump(x));
      break;
    }
    ++compared;
  }
  CHECK(compared > 100);
  // Each button's inner columns are its colour in both; its neighbours are not.
  for (size_t i = 0; i + 1 < bar.buttons.size(); ++i) {
    const MovRect& r = bar.buttons[i]->rect;
    const int32_t want = i % 2 == 0 ? 1 : 2;
    CHECK_EQ(column(gdiAt, r.left + 1), want);
    CHECK_EQ(column(glAt, r.left + 1), want);
    CHECK_EQ(column(gdiAt, r.right - 1), want);
    CHECK_EQ(column(glAt, r.right - 1), want);
    CHECK(column(gdiAt, r.right) != want);
    CHECK(column(glAt, r.right) != want);
  }
  // The on button shows its colour: red byte low, blue byte high in COLORREF 0x2080F0.
  const MovRect& on = bar.buttons[2]->rect;
  CHECK(gdiAt(on.left + 2, y)[0] == 0x20 && gdiAt(on.left + 2, y)[2] == 0xF0);
  CHECK(glAt(on.left + 2, y)[2] > glAt(on.left + 2, y)[0] + 100);
  // The stacked bar: rows of the two buttons in both.
  const OGLMovableBar& st = *bars.created[1];
  const int32_t x = st.rect.left + 2;
  for (size_t i = 0; i < st.buttons.size(); ++i) {
    const MovRect& r = st.buttons[i]->rect;
    const int32_t want = i % 2 == 0 ? 1 : 2;
    CHECK_EQ(kind(gdiAt(x, r.top + 1)), want);
    CHECK_EQ(kind(glAt(x, r.top + 1)), want);
    CHECK_EQ(kind(gdiAt(x, r.bottom - 2)), want);
    CHECK_EQ(kind(glAt(x, r.bottom - 2)), want);
  }
  SelectObject(mem, old);
  DeleteObject(dib);
  DeleteDC(mem);
  v.bars = nullptr;
  DestroyWindow(v.hwnd);  // before the view object goes
}

namespace {

// A perspective-view mode driven by a tool button: what it was asked, in order
// (D down, G drag, U up, C cancel).
class PerspTool : public MovablePerspMode {
 public:
  std::string log;
  int32_t downResult = 1;
  void* item = nullptr;
  int32_t ButtonDown(void*, void* it, int32_t, int32_t, uint32_t) override {
    log += 'D';
    item = it;
    return downResult;
  }
  int32_t ButtonUp(void*, int32_t, int32_t, uint32_t) override {
    log += 'U';
    return 0;
  }
  int32_t Drag(void*, int32_t, int32_t, uint32_t) override {
    log += 'G';
    return 1;
  }
  void Cancel(void*) override { log += 'C'; }
  bool HidesCursor(void*) override { return false; }
};

// The perspective view as its bars see it.
class PerspOwner : public OGLMovableBarsOwner {
 public:
  MovablePerspMode* mode = nullptr;
  int32_t flags = 5;
  bool temporary = false;
  int32_t item = 0;
  void* ToolView() override { return this; }
  MovablePerspMode* ActiveMode() override { return mode; }
  void SetActiveMode(MovablePerspMode* m) override { mode = m; }
  int32_t ModeFlags() override { return flags; }
  void SetModeFlags(int32_t f) override { flags = f; }
  void SetTemporaryMode(bool on) override { temporary = on; }
  void* ItemAt(int32_t, int32_t) override { return &item; }
};

}  // namespace

// The perspective view's bars: a tool button replaces the view's mode and
// flags while pressed and puts them back on the release, a refusal, Escape;
// the middle button sends high word 2; the close box returns to navigation.
HOST_CASE(gl_movable_bars_persp) {
  HWND host = HostWindow(100, 100, 420, 320);
  BarView v;
  MakeBarView(v, host, 400, 300);
  OGLMovableBars bars(v.hwnd);
  CHECK(bars.ReadXmlText("<PerspectiveToolbars nominal=\"400,300\"><Toolbar name=\"Mouse\" location=\"10,10\">"
                         "<Text name=\"Orbit\" id=\"601\"/><Text name=\"Plain\" id=\"602\"/></Toolbar>"
                         "</PerspectiveToolbars>",
                         nullptr, "Per"));
  bars.Layout();
  bars.perspView = true;
  PerspOwner owner;
  PerspTool nav, orbit;
  owner.mode = &nav;
  bars.owner = &owner;
  bars.BindPerspTool(601, &orbit, 9);
  v.bars = &bars;
  Repaint(v);
  OGLMovableBar& bar = *bars.created[0];
  const POINT o = Mid(bar.buttons[0]->rect), p = Mid(bar.buttons[1]->rect);

  // Pressed: the tool is the view's mode with the button's flags, on the item under the pointer.
  MouseTo(v.hwnd, o.x, o.y);
  LeftDown();
  CHECK(owner.mode == &orbit);
  CHECK_EQ(owner.flags, 9);
  CHECK(owner.temporary);
  CHECK(orbit.log == "D");
  CHECK(orbit.item == &owner.item);
  // One move may come as several messages: runs of drags count as one.
  auto asked = [&orbit] {
    std::string t;
    for (char c : orbit.log)
      if (c != 'G' || t.empty() || t.back() != 'G') t += c;
    return t;
  };
  MouseTo(v.hwnd, o.x, o.y + 60);
  CHECK(asked() == "DG");
  MouseTo(v.hwnd, o.x, o.y);
  CHECK(asked() == "DG");
  LeftUp();
  Pump(30);
  CHECK(asked() == "DGU");
  CHECK(owner.mode == &nav);
  CHECK_EQ(owner.flags, 5);
  CHECK(!owner.temporary);
  CHECK(v.commands == (std::vector<std::pair<int32_t, int32_t>>{{601, 0}}));
  v.commands.clear();

  // A refused press puts the mode back at once and ends the press.
  orbit.downResult = 0;
  orbit.log.clear();
  LeftDown();
  CHECK(owner.mode == &nav);
  CHECK_EQ(owner.flags, 5);
  CHECK(!owner.temporary);
  CHECK_EQ(bar.pressKind, 0);
  LeftUp();
  Pump(30);
  CHECK(orbit.log == "D");
  CHECK(v.commands.empty());
  orbit.downResult = 1;

  // Negative flags keep the view's; Escape during the press cancels the tool.
  bars.BindPerspTool(601, &orbit, -1);
  orbit.log.clear();
  LeftDown();
  CHECK(owner.mode == &orbit);
  CHECK_EQ(owner.flags, 5);
  KeyTap(VK_ESCAPE);
  CHECK(orbit.log == "DC");
  CHECK(owner.mode == &nav);
  CHECK(!owner.temporary);
  CHECK(GetCapture() != v.hwnd);
  LeftUp();
  Pump(30);
  CHECK(v.commands.empty());

  // The middle button over a plain button: high word 2; the right button on the tool button: high word 1.
  MouseTo(v.hwnd, p.x, p.y);
  MiddleDown();
  MiddleUp();
  Pump(30);
  CHECK(v.commands == (std::vector<std::pair<int32_t, int32_t>>{{602, 2}}));
  v.commands.clear();
  MouseTo(v.hwnd, o.x, o.y);
  RightDown();
  RightUp();
  Pump(30);
  CHECK(v.commands == (std::vector<std::pair<int32_t, int32_t>>{{601, 1}}));
  CHECK(orbit.log == "DC");
  v.commands.clear();

  // The close box hides the bar and sends the view back to navigation.
  const POINT c = Mid(bar.closeRect);
  MouseTo(v.hwnd, c.x, c.y);
  LeftDown();
  LeftUp();
  Pump(60);
  CHECK_EQ(bar.visible, 0u);
  CHECK(v.commands == (std::vector<std::pair<int32_t, int32_t>>{{IDM_PERSP_NAVIG, 0}}));
  v.bars = nullptr;
  DestroyWindow(v.hwnd);  // before the view object goes
}
