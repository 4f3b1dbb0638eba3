// The OpenGL layer and its widgets under Wine on Mesa: views drawn into their
// framebuffers and presented into child windows (screenshots), icon sheets and
// fonts read back against their bitmaps, the entry points, tooltips and the
// button grid driven with real input.
#include "controls/gui.h"

#include <GL/gl.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/errlog.h"
#include "foundation/fileutil.h"
#include "foundation/glyphmap.h"
#include "tests/controls/hostkit.h"
#include "viewports/glbuttons.h"
#include "viewports/glfont.h"
#include "viewports/gliconsheet.h"
#include "viewports/glprocs.h"
#include "viewports/glsurface.h"
#include "viewports/ogltip.h"
#include "mesh/gmcache.h"
#include "mesh/meshaxs.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/newscene.h"
#include "scenedb/node.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "viewports/gmcachegl.h"
#include "render/fragbuf.h"

namespace {

const char kViewClass[] = "ZvGLCaseView";

// A child view drawing with OpenGL through its surface; draw(w, h) paints a frame.
struct View {
  HWND hwnd = nullptr;
  GLSurface surface;
  std::function<void(int32_t w, int32_t h)> draw;
  std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)> hook;
  int32_t paints = 0;
};

LRESULT CALLBACK ViewProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  auto* v = reinterpret_cast<View*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  if (msg == WM_NCCREATE) {
    v = static_cast<View*>(reinterpret_cast<CREATESTRUCTA*>(lparam)->lpCreateParams);
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(v));
    v->hwnd = hwnd;
  }
  if (v && v->hook) v->hook(hwnd, msg, wparam, lparam);
  if (msg == WM_ERASEBKGND) return 1;
  if (msg == WM_PAINT && v) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    if (v->surface.Begin()) {
      if (v->draw) v->draw(v->surface.Width(), v->surface.Height());
      glFinish();
      v->surface.Present(dc);
      ++v->paints;
    }
    EndPaint(hwnd, &ps);
    return 0;
  }
  return DefWindowProcA(hwnd, msg, wparam, lparam);
}

void RegisterViewClass() {
  static bool done = false;
  if (done) return;
  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = ViewProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.lpszClassName = kViewClass;
  RegisterClassExA(&wc);
  done = true;
}

HWND MakeView(View& v, HWND parent, int32_t x, int32_t y, int32_t w, int32_t h) {
  RegisterViewClass();
  CreateWindowExA(0, kViewClass, "", WS_CHILD | WS_VISIBLE, x, y, w, h, parent, nullptr, GetModuleHandleA(nullptr),
                  &v);
  CHECK(v.surface.Attach(v.hwnd));
  return v.hwnd;
}

// Repaints at once and pumps until the paint was presented.
void Repaint(View& v) {
  const int32_t before = v.paints;
  InvalidateRect(v.hwnd, nullptr, FALSE);
  UpdateWindow(v.hwnd);
  for (int32_t i = 0; i < 100 && v.paints == before; ++i) Pump(10);
  CHECK(v.paints > before);
}

// A pixel-aligned projection with y downwards.
void PixelSpace(int32_t w, int32_t h) {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, w, h, 0, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glDisable(GL_DEPTH_TEST);
}

void FillRectGL(double l, double t, double r, double b, COLORREF c) {
  glColor3ub(GetRValue(c), GetGValue(c), GetBValue(c));
  glBegin(GL_QUADS);
  glVertex2d(l, t);
  glVertex2d(r, t);
  glVertex2d(r, b);
  glVertex2d(l, b);
  glEnd();
}

// The pattern of a view: background, a block at (20, 20)-(60, 50) and one
// 30 x 20 in the bottom-right corner (it moves when the framebuffer is resized).
struct Pattern {
  COLORREF back, block, corner;
};
void DrawPattern(const Pattern& p, int32_t w, int32_t h) {
  PixelSpace(w, h);
  glClearColor(GetRValue(p.back) / 255.0f, GetGValue(p.back) / 255.0f, GetBValue(p.back) / 255.0f, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  FillRectGL(Px(20), Px(20), Px(60), Px(50), p.block);
  FillRectGL(w - Px(30), h - Px(20), w, h, p.corner);
}

void ExpectPattern(ShotPhase& shot, HWND view, const Pattern& p, const char* name) {
  RECT r;
  GetClientRect(view, &r);
  const int32_t w = r.right, h = r.bottom;
  auto px = [&](int32_t x, int32_t y, COLORREF c, const char* what) {
    const POINT s = ScreenOf(view, x, y);
    shot.Pixel(s.x, s.y, c, 6, (std::string(name) + " " + what).c_str());
  };
  px(Px(5), Px(5), p.back, "background top-left");
  px(Px(20) + 1, Px(20) + 1, p.block, "block top-left");
  px(Px(59) - 1, Px(49) - 1, p.block, "block bottom-right");
  px(Px(61) + 1, Px(35), p.back, "right of the block");
  px(Px(40), Px(51) + 1, p.back, "below the block");
  px(w - Px(30) + 1, h - Px(20) + 1, p.corner, "corner block");
  px(w - 1, h - 1, p.corner, "last pixel");
  px(w - Px(31) - 1, h - 1, p.back, "left of the corner block");
  px(w / 2, h / 2 + Px(10), p.back, "middle");
}

// Two GL child views side by side, then the first resized: each shows its own pattern.
SHOT_CASE(gl_views_show_patterns) {
  HWND host = HostWindow(60, 60, Px(420), Px(300));
  View a, b;
  const Pattern pa{RGB(200, 40, 40), RGB(40, 200, 40), RGB(250, 250, 250)};
  const Pattern pb{RGB(40, 40, 200), RGB(230, 220, 30), RGB(10, 10, 10)};
  a.draw = [&](int32_t w, int32_t h) { DrawPattern(pa, w, h); };
  b.draw = [&](int32_t w, int32_t h) { DrawPattern(pb, w, h); };
  MakeView(a, host, Px(10), Px(10), Px(150), Px(120));
  MakeView(b, host, Px(200), Px(10), Px(180), Px(200));
  CHECK(a.surface.Ready() && b.surface.Ready());
  Repaint(a);
  Repaint(b);
  Repaint(a);  // a frame of one view does not disturb the other
  {
    ShotPhase shot("gl_views");
    ExpectPattern(shot, a.hwnd, pa, "view A");
    ExpectPattern(shot, b.hwnd, pb, "view B");
    shot.Show();
  }
  SetWindowPos(a.hwnd, nullptr, 0, 0, Px(170), Px(260), SWP_NOMOVE | SWP_NOZORDER);
  Repaint(a);
  CHECK_EQ(a.surface.Width(), Px(170));
  CHECK_EQ(a.surface.Height(), Px(260));
  {
    ShotPhase shot("gl_views_resized");
    ExpectPattern(shot, a.hwnd, pa, "view A resized");
    ExpectPattern(shot, b.hwnd, pb, "view B");
    shot.Show();
  }
}

// An off-screen helper: a surface on a hidden view of w x h for read-backs.
struct Bench {
  HWND host;
  View v;
  Bench(int32_t w, int32_t h) {
    host = HostWindow(40, 40, w + 20, h + 20);
    MakeView(v, host, 0, 0, w, h);
    CHECK(v.surface.Begin());
    PixelSpace(w, h);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  // Bottom-up BGRA read of the framebuffer; At gives (x, y) from the top.
  std::vector<uint8_t> px;
  void Read() {
    glFinish();
    v.surface.Present(nullptr);
    px = v.surface.Pixels();
  }
  const uint8_t* At(int32_t x, int32_t y) const {
    return px.data() + (static_cast<size_t>(v.surface.Height() - 1 - y) * v.surface.Width() + x) * 4;
  }
};

// Keeps a read-back frame as a BMP in the user folder (kept with ZV_CONTROLS_KEEP) to look at.
void SaveFrame(const Bench& bench, const char* name) {
  char dir[MAX_PATH];
  if (!GetEnvironmentVariableA("ZENTROVUE_USER_FOLDER", dir, sizeof dir)) return;
  CreateDirectoryA(dir, nullptr);
  const int32_t w = bench.v.surface.Width(), h = bench.v.surface.Height();
  BITMAPFILEHEADER fh = {};
  BITMAPINFOHEADER ih = {};
  ih.biSize = sizeof ih;
  ih.biWidth = w;
  ih.biHeight = h;
  ih.biPlanes = 1;
  ih.biBitCount = 32;
  fh.bfType = 0x4D42;
  fh.bfOffBits = sizeof fh + sizeof ih;
  fh.bfSize = fh.bfOffBits + static_cast<DWORD>(bench.px.size());
  HANDLE f = CreateFileA((std::string(dir) + "/" + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  DWORD done = 0;
  WriteFile(f, &fh, sizeof fh, &done, nullptr);
  WriteFile(f, &ih, sizeof ih, &done, nullptr);
  WriteFile(f, bench.px.data(), static_cast<DWORD>(bench.px.size()), &done, nullptr);
  CloseHandle(f);
}

// A 64 x 64 32-bit sheet: every pixel its own colour, opaque.
std::vector<uint8_t> SheetBitmap() {
  const int32_t W = 64, H = 64;
  std::vector<uint8_t> b(54 + W * H * 4, 0);
  b[0] = 'B';
  b[1] = 'M';
  b[10] = 54;
  b[14] = 40;
  b[18] = W;
  b[22] = H;
  b[26] = 1;
  b[28] = 32;
  for (int32_t row = 0; row < H; ++row)  // file rows bottom-up
    for (int32_t x = 0; x < W; ++x) {
      uint8_t* p = &b[54 + (static_cast<size_t>(row) * W + x) * 4];
      const int32_t y = H - 1 - row;
      p[0] = static_cast<uint8_t>(x * 4);        // blue
      p[1] = static_cast<uint8_t>(y * 4);        // green
      p[2] = static_cast<uint8_t>(255 - x - y);  // red
      p[3] = 255;
    }
  return b;
}
const uint8_t* SheetPixel(const std::vector<uint8_t>& b, int32_t x, int32_t y) {
  return &b[54 + (static_cast<size_t>(63 - y) * 64 + x) * 4];
}

HOST_CASE(gl_icon_sheet_reads_back) {
  Bench bench(320, 240);
  const std::vector<uint8_t> bmp = SheetBitmap();
  GLIconSheet sheet;
  sheet.Load(bmp.data(), bmp.size(), 21, 32, false);
  CHECK_EQ(sheet.Count(), 6);
  CHECK(sheet.Texture() != 0);
  // Icon 4 (column 1, row 1) at scale 1 with its hot spot (10.5, 16) at
  // (100.5, 80), and at scale 2 with its hot spot at (200, 150).
  glColor3ub(255, 255, 255);
  sheet.DrawIconAlone(100.5, 80, 4, 1, 1);
  sheet.DrawIconAlone(200, 150, 4, 2, 2);
  bench.Read();
  int32_t bad = 0, checked = 0;
  auto expect = [&](int32_t sx, int32_t sy, int32_t tx, int32_t ty) {
    const uint8_t* got = bench.At(sx, sy);
    const uint8_t* want = SheetPixel(bmp, tx, ty);
    ++checked;
    if (std::memcmp(got, want, 3) != 0 && ++bad <= 5)
      HostFail(__FILE__, __LINE__,
               "icon pixel " + std::to_string(sx) + "," + std::to_string(sy) + " is " + std::to_string(got[0]) + "," +
                   std::to_string(got[1]) + "," + std::to_string(got[2]) + ", the sheet's " + std::to_string(want[0]) +
                   "," + std::to_string(want[1]) + "," + std::to_string(want[2]));
  };
  for (int32_t j = 0; j < 32; ++j)
    for (int32_t i = 0; i < 21; ++i) expect(90 + i, 64 + j, 21 + i, 32 + j);
  for (int32_t j = 0; j < 64; ++j)
    for (int32_t i = 0; i < 42; ++i) expect(179 + i, 118 + j, 21 + i / 2, 32 + j / 2);
  CHECK_EQ(bad, 0);
  CHECK_EQ(checked, 21 * 32 + 42 * 64);
  SaveFrame(bench, "icons_readback.bmp");
  // Outside the quads the frame stays black.
  for (const POINT p : {POINT{89, 70}, POINT{111, 70}, POINT{100, 63}, POINT{100, 96}, POINT{178, 150}, POINT{221, 150}})
    CHECK_EQ(static_cast<int>(bench.At(p.x, p.y)[0] + bench.At(p.x, p.y)[1] + bench.At(p.x, p.y)[2]), 0);
}

// Text drawn and read back: each pixel is the glyphs' coverage composited in
// order over black with source-alpha blending, white text.
HOST_CASE(gl_font_reads_back) {
  Bench bench(320, 120);
  ClearGlyphMap();
  for (int32_t twoX = 0; twoX < 2; ++twoX) {
    glClear(GL_COLOR_BUFFER_BIT);
    const FontBitmapData data = BuiltinFontBitmap(twoX != 0);
    GLFont font;
    font.Load(data);
    CHECK(font.Loaded());
    const char* text = "AV Wo\t1\x0F" "A\nq\xC3\xA9";  // a tab, the second half, a line feed, e acute
    font.Begin();
    glColor3ub(255, 255, 255);
    double x = 12, y = 30;
    font.Draw(x, y, text);
    glPopClientAttrib();
    glMatrixMode(GL_TEXTURE);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    bench.Read();
    // The expectation from the same layout and the bitmap's bytes.
    FontImage img;
    std::string why;
    CHECK(ReadFontImage(data.data, data.size, img, &why));
    const FontGrid& g = font.Grid();
    std::vector<float> xy, uv;
    double ex = 12, ey = 30;
    g.Layout(ex, ey, FontCodesOf(text), true, &xy, &uv);
    CHECK_EQ(static_cast<int>(x), static_cast<int>(ex));
    CHECK(std::fabs(y - (30 + g.lineHeight)) < 1e-9);
    std::vector<double> want(320 * 120, 0.0);
    for (size_t q = 0; q + 8 <= xy.size(); q += 8) {
      const int32_t x0 = static_cast<int32_t>(xy[q]), y0 = static_cast<int32_t>(xy[q + 1]);
      const int32_t w = static_cast<int32_t>(xy[q + 2] - xy[q]), h = static_cast<int32_t>(xy[q + 5] - xy[q + 1]);
      const int32_t tx = static_cast<int32_t>(std::lround(uv[q] * g.W)), ty = static_cast<int32_t>(std::lround(uv[q + 1] * g.H));
      for (int32_t j = 0; j < h; ++j)
        for (int32_t i = 0; i < w; ++i) {
          const double a = img.topDown[static_cast<size_t>(ty + j) * g.W + tx + i] / 255.0;
          double& d = want[static_cast<size_t>(y0 + j) * 320 + x0 + i];
          d = a + (1 - a) * d;
        }
    }
    int32_t bad = 0, inked = 0;
    for (int32_t py = 0; py < 120; ++py)
      for (int32_t px = 0; px < 320; ++px) {
        const double w = want[static_cast<size_t>(py) * 320 + px] * 255;
        const int got = bench.At(px, py)[1];
        inked += w > 0;
        if (std::fabs(got - w) > 2 && ++bad <= 5)
          HostFail(__FILE__, __LINE__,
                   "text pixel " + std::to_string(px) + "," + std::to_string(py) + " is " + std::to_string(got) +
                       ", coverage " + std::to_string(w));
      }
    CHECK_EQ(bad, 0);
    CHECK(inked > 100);
    SaveFrame(bench, twoX ? "font_2x_readback.bmp" : "font_1x_readback.bmp");
  }
}

HOST_CASE(gl_framebuffer_procs) {
  Bench bench(64, 64);
  CHECK(FramebufferProcsPresent());
  CHECK(pglBindFramebuffer != nullptr && pglRenderbufferStorage != nullptr && pglGenerateMipmap != nullptr);
  const auto before = pglGenFramebuffers;
  LoadFramebufferProcs();  // resolves nothing again
  CHECK(pglGenFramebuffers == before);
  void* none = nullptr;
  CHECK(!ResolveGLProc("glNoSuchFunctionZv", &none));
  CHECK(none == nullptr);
  void* slot = nullptr;
  CHECK(ResolveGLProc("glGenFramebuffers", &slot));
  CHECK(slot != nullptr);
}

LRESULT CALLBACK PlainTipProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_CREATE) ShowWindow(hwnd, SW_SHOWNOACTIVATE);
  return DefWindowProcA(hwnd, msg, wparam, lparam);
}

struct CaseTip : OGLTip {
  int32_t asked = 0;
  bool TipText(HWND, int32_t x, int32_t y, std::string& text) override {
    ++asked;
    if (x >= 100) return false;
    text = "Tip at " + std::to_string(x / 10);
    (void)y;
    return true;
  }
  void Redraw() override {}
};

// Real mouse input over a view: the tip opens only after the cursor rested
// about 800 ms, a 5-pixel move closes it, a held button never shows one.
HOST_CASE(gl_tip_opens_on_rest) {
  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof wc;
  if (!GetClassInfoExA(GetModuleHandleA(nullptr), "myToolTips", &wc)) {
    wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = PlainTipProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "myToolTips";
    RegisterClassExA(&wc);
  }
  HWND host = HostWindow(100, 100, 300, 200);
  View v;
  CaseTip tip;
  v.draw = [](int32_t w, int32_t h) {
    PixelSpace(w, h);
    glClear(GL_COLOR_BUFFER_BIT);
  };
  v.hook = [&](HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT { return tip.TipMessage(hwnd, msg, wp, lp); };
  MakeView(v, host, 0, 0, 250, 150);
  tip.TipMessage(v.hwnd, WM_CREATE, 0, 0);  // the hook came after the view's creation
  auto waitTip = [&](bool open, int32_t ms) {
    for (int32_t t = 0; t < ms && (tip.Popup() != nullptr) != open; t += 10) Pump(10);
    return (tip.Popup() != nullptr) == open;
  };
  MouseTo(v.hwnd, 40, 40);
  CHECK(waitTip(true, 3000));
  // From the move's arrival, not from MouseTo's return (its own pumps count).
  const DWORD took = GetTickCount() - LastMoveArrival();
  CHECK(took >= 650);  // eight ticks of 100 ms after the last move
  CHECK(tip.Text() == "Tip at 4");
  CHECK(IsWindow(tip.Popup()));
  MouseTo(v.hwnd, 43, 36);  // within 4 pixels: stays
  Pump(300);
  CHECK(tip.Popup() != nullptr);
  MouseTo(v.hwnd, 48, 36);  // 5 from the anchor: hidden
  CHECK(waitTip(false, 500));
  // A held button never shows a tip.
  LeftDown();
  MouseTo(v.hwnd, 60, 60);
  const int32_t asked = tip.asked;
  Pump(1200);
  CHECK(tip.Popup() == nullptr);
  CHECK_EQ(tip.asked, asked);
  LeftUp();
  // Nothing under the point: asked once, no tip, idle until the next move.
  MouseTo(v.hwnd, 150, 60);
  for (int32_t t = 0; t < 2000 && tip.asked == asked; t += 10) Pump(10);
  CHECK_EQ(tip.asked, asked + 1);
  Pump(1000);
  CHECK_EQ(tip.asked, asked + 1);
  CHECK(tip.Popup() == nullptr);
  tip.TipMessage(v.hwnd, WM_DESTROY, 0, 0);
}

// Buttons of a grid over a GL view clicked with the real mouse: commands reach
// the owner with the button in the high word; disabled, hidden and dragged-off
// presses send nothing; the alternate tip with Shift.
HOST_CASE(gl_button_grid_clicks) {
  HWND host = HostWindow(100, 100, 300, 200);
  std::vector<std::pair<int32_t, int32_t>> commands;
  OnHostMessage = [&](UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    if (msg != WM_COMMAND || lp != 0) return false;
    commands.emplace_back(LOWORD(wp), HIWORD(wp));
    result = 0;
    return true;
  };
  View v;
  GLButtonGrid grid;
  const std::vector<uint8_t> bmp = SheetBitmap();
  GLIconSheet sheet;
  v.draw = [&](int32_t w, int32_t h) {
    PixelSpace(w, h);
    glClear(GL_COLOR_BUFFER_BIT);
    grid.Draw();
  };
  v.hook = [&](HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT { return grid.Message(hwnd, msg, wp, lp); };
  MakeView(v, host, 0, 0, 250, 150);
  CHECK(v.surface.Begin());
  sheet.Load(bmp.data(), bmp.size(), 21, 32, false);
  grid.owner = host;
  grid.sheet = &sheet;
  grid.originX = 10;
  grid.originY = 10;
  grid.cellW = 21;
  grid.cellH = 32;
  grid.offsetX = 10;
  grid.offsetY = 16;
  grid.rows = 1;
  grid.columns = 4;
  grid.AddButton(501, 1, 2, 3, 0);
  grid.AddButton(502, 1, 2, 3, 0);
  grid.AddButton(503, 1, 2, 3, 0);
  grid.AddButton(504, 1, 2, 3, 0);
  grid.SetTexts(501, "Plain", "Shifted");
  grid.Button(1)->toggled = 1;
  grid.Button(2)->state = 0;
  grid.Button(3)->state = -1;
  Repaint(v);
  // What the buttons show: normal icon 0, toggled icon 1, disabled icon 3,
  // nothing where the hidden one is. Icon edges fall on half pixels (21-pixel
  // cells centred on their hot spot), so a column may take either neighbour texel.
  {
    const std::vector<uint8_t>& px = v.surface.Pixels();
    const int32_t H = v.surface.Height(), W = v.surface.Width();
    auto screen = [&](int32_t x, int32_t y) { return &px[(static_cast<size_t>(H - 1 - y) * W + x) * 4]; };
    const struct {
      int32_t button, icon;
    } looks[] = {{0, 0}, {1, 1}, {2, 3}};
    for (const auto& l : looks) {
      const int32_t cx = l.button * 21 + 10 + 10, top = 10 + 16 - 16;
      const int32_t iconX = (l.icon % 3) * 21, iconY = (l.icon / 3) * 32;
      for (int32_t j = 2; j < 30; j += 9)
        for (int32_t i = -8; i <= 8; i += 4) {
          const uint8_t* got = screen(cx + i, top + j);
          const int32_t t = static_cast<int32_t>(std::floor(cx + i + 0.5 - (cx - 10.5)));
          const uint8_t* a = SheetPixel(bmp, iconX + t, iconY + j);
          const uint8_t* b = SheetPixel(bmp, iconX + t - 1, iconY + j);
          if (std::memcmp(got, a, 3) != 0 && std::memcmp(got, b, 3) != 0)
            HostFail(__FILE__, __LINE__, "button " + std::to_string(l.button) + " pixel " + std::to_string(i) + "," +
                                             std::to_string(j) + " is not icon " + std::to_string(l.icon));
        }
    }
    for (int32_t j = 2; j < 30; j += 9) CHECK_EQ(static_cast<int>(screen(3 * 21 + 20, 10 + j)[1]), 0);
  }
  grid.Button(1)->toggled = 0;
  ClickAt(v.hwnd, 20, 25);
  MouseTo(v.hwnd, 42, 25);
  RightDown();
  RightUp();
  ClickAt(v.hwnd, 62, 25);  // disabled
  ClickAt(v.hwnd, 84, 25);  // hidden
  MouseTo(v.hwnd, 20, 25);  // dragged off
  LeftDown();
  MouseTo(v.hwnd, 20, 100);
  LeftUp();
  Pump(50);
  const std::vector<std::pair<int32_t, int32_t>> want = {{501, 0}, {502, 1}};
  CHECK(commands == want);
  CHECK_EQ(grid.press, 0);
  Str text;
  CHECK_EQ(static_cast<int>(SendMessageA(v.hwnd, WM_TIP_TEXT, reinterpret_cast<WPARAM>(&text), MAKELPARAM(20, 25))),
           0);  // the view's own procedure answers 0; the grid answers below
  CHECK_EQ(static_cast<int>(grid.Message(v.hwnd, WM_TIP_TEXT, reinterpret_cast<WPARAM>(&text), MAKELPARAM(20, 25))), 1);
  CHECK(std::string(text.Text()) == "Plain");
  BYTE keys[256];
  GetKeyboardState(keys);
  keys[VK_SHIFT] = 0x80;
  SetKeyboardState(keys);
  grid.Message(v.hwnd, WM_TIP_TEXT, reinterpret_cast<WPARAM>(&text), MAKELPARAM(20, 25));
  CHECK(std::string(text.Text()) == "Shifted");
  keys[VK_SHIFT] = 0;
  SetKeyboardState(keys);
  CHECK_EQ(static_cast<int>(grid.Message(v.hwnd, WM_TIP_TEXT, reinterpret_cast<WPARAM>(&text), MAKELPARAM(200, 25))), 0);
  CHECK_EQ(text.Len(), 0);
  OnHostMessage = nullptr;
}

}  // namespace

namespace {

void WriteBytes(const std::string& path, const void* data, size_t n) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  CHECK(h != INVALID_HANDLE_VALUE);
  DWORD done = 0;
  WriteFile(h, data, static_cast<DWORD>(n), &done, nullptr);
  CloseHandle(h);
}

// A language's font set from outside: the names it is looked for under, a good
// set taken, bad bitmaps and maps putting the built-in fonts back with one
// logged line each, a missing file changing nothing.
HOST_CASE(gl_font_sets_from_outside) {
  char tmp[MAX_PATH];
  GetEnvironmentVariableA("ZENTROVUE_USER_FOLDER", tmp, sizeof tmp);
  const std::string dir = std::string(tmp) + "/fontsets";
  CreateDirectoryA(tmp, nullptr);
  CreateDirectoryA(dir.c_str(), nullptr);
  std::unique_ptr<ErrorLog> log = ErrorLog::Open(dir.c_str(), 0);
  CHECK(log && log->IsOpen());
  ErrorLog* was = AppErrorLog;
  AppErrorLog = log.get();
  const FontBitmapData one = BuiltinFontBitmap(false), two = BuiltinFontBitmap(true);
  auto writeSet = [&](const std::string& base, const std::vector<uint8_t>& b1, const std::string& map) {
    WriteBytes(base + "_1x.bmp", b1.data(), b1.size());
    WriteBytes(base + "_2x.bmp", two.data, two.size);
    WriteBytes(base + "_map.txt", map.data(), map.size());
  };
  const std::vector<uint8_t> good(one.data, one.data + one.size);
  ClearGlyphMap();

  // "zh.old" is looked for as zh_*, "zh.2" as zh.2_*.
  writeSet(dir + "/zh", good, "4e2d 0f41\n");
  CHECK(LoadFontSet((dir + "/zh.old").c_str()));
  CHECK(FontBitmap1x.data != one.data && FontBitmap1x.size == one.size);
  CHECK(std::memcmp(FontBitmap1x.data, one.data, one.size) == 0);
  CHECK(MapUtf8ToFontCodes("\xE4\xB8\xAD") == "\x0F" "A");
  writeSet(dir + "/zh.2", good, "4e2e 0f42\n");
  CHECK(LoadFontSet((dir + "/zh.2").c_str()));
  CHECK(MapUtf8ToFontCodes("\xE4\xB8\xAE") == "\x0F" "B");
  CHECK(MapUtf8ToFontCodes("\xE4\xB8\xAD") == "\x95");  // the set before is gone
  log->Flush();
  CHECK_EQ(log->LinesWritten(), 0);
  // Missing files: nothing changes, nothing is logged.
  const uint8_t* before = FontBitmap1x.data;
  CHECK(!LoadFontSet((dir + "/ja.csv").c_str()));
  CHECK(FontBitmap1x.data == before);
  log->Flush();
  CHECK_EQ(log->LinesWritten(), 0);

  // Bad sets: each puts the built-in fonts and map back and logs one line.
  std::vector<uint8_t> deep = good;
  deep[28] = 24;
  std::vector<uint8_t> cut(good.begin(), good.end() - 100);
  std::vector<uint8_t> huge = good;
  huge[25] = 0x40;  // a height of a billion rows
  const struct {
    const char* name;
    std::vector<uint8_t> bmp;
    std::string map;
    const char* reason;
  } bad[] = {
      {"deep", deep, "41 41\n", "not 8"},
      {"cut", cut, "41 41\n", "header needs"},
      {"huge", huge, "41 41\n", "unusable size"},
      {"odd", good, "41 41\n42 424\n", "odd length"},
  };
  int32_t lines = 0;
  for (const auto& b : bad) {
    const std::string base = dir + "/" + b.name;
    writeSet(base, b.bmp, b.map);
    CHECK(LoadFontSet((dir + "/zh.2").c_str()));  // a good set first
    CHECK(!LoadFontSet((base + ".csv").c_str()));
    CHECK(FontBitmap1x.data == one.data);
    CHECK(FontBitmap2x.data == two.data);
    CHECK_EQ(GlyphTable.Count(), 0);
    log->Flush();
    CHECK_EQ(log->LinesWritten(), ++lines);
    std::string text;
    if (char* all = ReadTextFile(log->Path().Text())) {
      text = all;
      std::free(all);
    }
    if (text.find(b.reason) == std::string::npos) HostFail(__FILE__, __LINE__, std::string(b.name) + ": " + text);
  }
  // The built-in bitmaps keep their check: GLFont::Load of an 8-bit bitmap builds.
  Bench bench(64, 64);
  GLFont font;
  font.Load(FontBitmap1x);
  CHECK(font.Loaded());
  AppErrorLog = was;
  ClearGlyphMap();
}

}  // namespace

namespace {

// Framebuffers that cannot be made (a view wider than the driver's largest
// renderbuffer): the surface refuses, the view paints with GDI, and the log
// gets one line however many views fail.
HOST_CASE(gl_fallback_logs_once) {
  char tmp[MAX_PATH];
  GetEnvironmentVariableA("ZENTROVUE_USER_FOLDER", tmp, sizeof tmp);
  const std::string dir = std::string(tmp) + "/fallback";
  CreateDirectoryA(tmp, nullptr);
  CreateDirectoryA(dir.c_str(), nullptr);
  std::unique_ptr<ErrorLog> log = ErrorLog::Open(dir.c_str(), 0);
  ErrorLog* was = AppErrorLog;
  AppErrorLog = log.get();
  HWND host = HostWindow(50, 50, 200, 100);
  View ok;
  MakeView(ok, host, 0, 0, 64, 64);
  GLint most = 0;
  CHECK(ok.surface.Begin());
  glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &most);
  CHECK(most > 0);
  RegisterViewClass();
  View wide[2];
  for (View& v : wide) {
    CreateWindowExA(0, kViewClass, "", WS_CHILD | WS_VISIBLE, 0, 70, most + 16, 20, host, nullptr,
                    GetModuleHandleA(nullptr), &v);
    CHECK(!v.surface.Attach(v.hwnd));
    CHECK(!v.surface.Ready());
    CHECK(!v.surface.Begin());
    CHECK(v.surface.Why().find("incomplete") != std::string::npos);
  }
  log->Flush();
  CHECK_EQ(log->LinesWritten(), 1);
  // The working view is not disturbed.
  CHECK(ok.surface.Begin());
  AppErrorLog = was;
}


// A 6 x 6 grid mesh in pixel space with normals, texture coordinates and colours.
int32_t GridMesh(SceneDoc& doc) {
  ++doc.suppress;  // no undo records
  const int32_t m = zv::NewMesh(doc);
  int32_t v = 0;
  for (int32_t j = 0; j < 6; ++j)
    for (int32_t i = 0; i < 6; ++i, ++v) {
      zv::SetMeshVtx(doc, m, v, Vector(8 + 16 * i, 8 + 16 * j, 0));
      zv::SetMeshNormal(doc, m, v, Vector(0, 0.6, 0.8));
      zv::SetMeshVtxColor(doc, m, v, (40 * i) | (40 * j) << 8 | 0x80 << 16);
    }
  int32_t f = 0;
  for (int32_t j = 0; j < 5; ++j)
    for (int32_t i = 0; i < 5; ++i) {
      const int32_t a = 6 * j + i;
      zv::SetMeshFace(doc, m, f++, MeshFace{3, {a, a + 1, a + 7}});
      zv::SetMeshFace(doc, m, f++, MeshFace{6, {a, a + 7, a + 6}});
    }
  for (int32_t k = 0; k < 36; ++k) zv::SetMeshTexCo(doc, m, k, Point(k / 36.0, 1 - k / 72.0));
  zv::UpdateVtxs(doc, m);
  --doc.suppress;
  return m;
}

// Draws the mesh's vertex colours through its cache (with the view's buffer
// when there is one) and answers the picture.
std::vector<uint8_t> DrawGrid(Bench& bench, SceneDoc& doc, int32_t m, MeshVBOTable& table) {
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  GMCache* c = GetMeshCache(doc, m, 0);
  CHECK(c != nullptr);
  table.BindMeshVBO(c);
  c->Bind(GMC_BIND_VTX | GMC_BIND_COLOR);
  c->Draw();
  c->Unbind(~0u);
  CHECK_EQ(c->bound, 0u);
  bench.Read();
  return bench.px;
}

// Mesh buffers under Mesa: the uploaded blocks read back equal the cache's
// arrays at the 64-byte offsets; with buffers off (preference or missing entry
// points) the mesh draws the same pixels from client arrays.
HOST_CASE(gl_mesh_buffers_read_back) {
  Bench bench(96, 96);
  SceneDoc doc;
  int32_t cam = -1;
  NewScene(doc, &cam);
  const int32_t m = GridMesh(doc);
  MeshVBOTable table(doc);
  CHECK(MeshBufferProcsPresent());
  GMCache* c = GetMeshCache(doc, m, 0);
  table.BindMeshVBO(c);
  CHECK(c->boundVbo != nullptr);
  CHECK(c->bound & GMC_BIND_VBO);
  const MeshVBO vbo = *c->boundVbo;
  const MeshVBO want = c->BufferLayout(true, true, true);
  CHECK_EQ(vbo.normalsOffset, want.normalsOffset);
  CHECK_EQ(vbo.texcOffset, want.texcOffset);
  CHECK_EQ(vbo.colorsOffset, want.colorsOffset);
  CHECK_EQ(vbo.size, want.size);
  CHECK_EQ(vbo.normalsOffset, int64_t(448));  // 36 * 12 = 432, next multiple of 64
  CHECK_EQ(vbo.texcOffset, int64_t(896));
  CHECK_EQ(vbo.colorsOffset, int64_t(1216));
  CHECK_EQ(vbo.size, int64_t(1408));
  PFNGLGETBUFFERSUBDATAPROC getSub = nullptr;
  CHECK(ResolveGLProc("glGetBufferSubData", reinterpret_cast<void**>(&getSub)));
  std::vector<uint8_t> back(static_cast<size_t>(vbo.size), 0xcd);
  pglBindBuffer(GL_ARRAY_BUFFER, vbo.buffer);
  getSub(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(vbo.size), back.data());
  CHECK(std::memcmp(back.data(), c->posF.get(), 36 * 12) == 0);
  CHECK(std::memcmp(back.data() + vbo.normalsOffset, c->vtxNormals.get(), 36 * 12) == 0);
  CHECK(std::memcmp(back.data() + vbo.texcOffset, c->texCoords.get(), 36 * 8) == 0);
  CHECK(std::memcmp(back.data() + vbo.colorsOffset, c->colors.get(), 36 * 4) == 0);
  c->Unbind(~0u);

  // The same cache again: the record stays; a replaced cache gets a fresh buffer.
  table.BindMeshVBO(c);
  CHECK(c->boundVbo == table.slots[m]);
  c->Unbind(~0u);
  const std::vector<uint8_t> withBuffers = DrawGrid(bench, doc, m, table);
  CHECK(withBuffers[(48 * 96 + 48) * 4 + 1] > 0);  // the grid is drawn
  DropMeshCache(doc, m);
  GMCache* fresh = GetMeshCache(doc, m, 0);
  table.BindMeshVBO(fresh);
  CHECK(fresh->boundVbo != nullptr && fresh->boundVbo->stamp == fresh->stamp);
  fresh->Unbind(~0u);
  table.DropMeshVBO(-1);
  CHECK(table.slots.empty());

  EnableVbo = 0;
  const std::vector<uint8_t> prefOff = DrawGrid(bench, doc, m, table);
  CHECK(table.slots[m] == nullptr);
  EnableVbo = 1;
  ForceMeshBuffersOff(true);
  const std::vector<uint8_t> procsOff = DrawGrid(bench, doc, m, table);
  ForceMeshBuffersOff(false);
  CHECK(prefOff == withBuffers);
  CHECK(procsOff == withBuffers);
  table.DropMeshVBO(-1);
  DeleteMeshCaches(doc);
}


// The software renderer's blit: nothing drawn leaves the window's pixels as they
// were; a drawn triangle lands where it was drawn and nowhere else.
HOST_CASE(gl_frag_blit) {
  const int32_t w = 64, h = 48;
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  ReleaseDC(nullptr, screen);
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = -h;  // top-down: row y at y
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  CHECK(dib != nullptr && bits != nullptr);
  HGDIOBJ old = SelectObject(dc, dib);
  auto* px = static_cast<uint32_t*>(bits);
  for (int32_t i = 0; i < w * h; ++i) px[i] = 0x00102030u + static_cast<uint32_t>(i);
  const std::vector<uint32_t> before(px, px + w * h);

  SceneDoc doc;
  FragBuffer* b = GetFragBuffer(doc, w, h);
  CHECK(b != nullptr);
  b->Clear();
  b->Render();
  b->Blit(dc);
  GdiFlush();
  CHECK(std::memcmp(px, before.data(), before.size() * 4) == 0);
  CHECK(b->pixels == nullptr);

  b = GetFragBuffer(doc, w, h);
  b->Clear();
  const FragVertex tri[3] = {{10, 10, 0.5f}, {30, 10, 0.5f}, {10, 30, 0.5f}};
  FragTriangle(*b, tri, static_cast<int32_t>(0xff00ff00u), SPAN_ZWRITE, 0);
  b->Render();
  b->Blit(dc);
  GdiFlush();
  CHECK_EQ(px[15 * w + 15] & 0xffffffu, 0x00ff00u);
  CHECK_EQ(px[5 * w + 5], before[5 * w + 5]);
  CHECK_EQ(px[40 * w + 40], before[40 * w + 40]);
  CHECK_EQ(px[28 * w + 28], before[28 * w + 28]);  // inside the box, outside the triangle
  SelectObject(dc, old);
  DeleteObject(dib);
  DeleteDC(dc);
}

}  // namespace
