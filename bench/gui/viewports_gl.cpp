// Frames per second of the views' OpenGL layer (a child window drawn through
// its framebuffer, read back and copied in) beside a top-level OpenGL window
// swapping its own buffers on the same driver; same scene, same clock,
// alternating runs. Run by bench/viewports_gl.sh under Xvfb and Wine.
//   zvvpbench.exe [ROUNDS]
#include "controls/gui.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "viewports/glsurface.h"

namespace {

double Now() {
  static LARGE_INTEGER f = [] {
    LARGE_INTEGER q;
    QueryPerformanceFrequency(&q);
    return q;
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart) / static_cast<double>(f.QuadPart);
}

void Pump() {
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
}

// The scene: a clear and 400 shaded triangles over the whole frame.
void DrawScene(int32_t w, int32_t h, int32_t frame) {
  glViewport(0, 0, w, h);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, w, h, 0, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glClearColor(0.1f, 0.1f, 0.12f, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glBegin(GL_TRIANGLES);
  for (int32_t i = 0; i < 400; ++i) {
    const double x = ((i * 37 + frame * 3) % 100) / 100.0 * w, y = ((i * 61) % 100) / 100.0 * h;
    glColor3ub(static_cast<GLubyte>(i * 5), static_cast<GLubyte>(i * 11), static_cast<GLubyte>(255 - i));
    glVertex2d(x, y);
    glVertex2d(x + w / 10.0, y + h / 40.0);
    glVertex2d(x + w / 30.0, y + h / 8.0);
  }
  glEnd();
}

const char kClass[] = "ZvBenchWindow";

HWND Window(HWND parent, int32_t x, int32_t y, int32_t w, int32_t h) {
  const DWORD style = parent ? WS_CHILD | WS_VISIBLE : WS_POPUP | WS_VISIBLE;
  return CreateWindowExA(0, kClass, "bench", style, x, y, w, h, parent, nullptr, GetModuleHandleA(nullptr), nullptr);
}

// The layer: a child of a top-level window.
double LayerFps(int32_t w, int32_t h, int32_t frames) {
  HWND top = Window(nullptr, 0, 0, w + 8, h + 8);
  HWND view = Window(top, 4, 4, w, h);
  Pump();
  GLSurface s;
  if (!s.Attach(view)) {
    std::printf("layer: %s\n", s.Why().c_str());
    DestroyWindow(top);
    return 0;
  }
  HDC dc = GetDC(view);
  for (int32_t i = 0; i < 3; ++i) {  // warm-up
    s.Begin();
    DrawScene(s.Width(), s.Height(), i);
    s.Present(dc);
  }
  const double t0 = Now();
  for (int32_t i = 0; i < frames; ++i) {
    s.Begin();
    DrawScene(s.Width(), s.Height(), i);
    s.Present(dc);  // reads the frame back: the frame is complete here
    Pump();
  }
  const double t = Now() - t0;
  ReleaseDC(view, dc);
  s.Detach();
  DestroyWindow(top);
  Pump();
  return frames / t;
}

// A top-level window with its own pixel format swapping its buffers.
double TopLevelFps(int32_t w, int32_t h, int32_t frames) {
  HWND top = Window(nullptr, 0, 0, w, h);
  Pump();
  HDC dc = GetDC(top);
  PIXELFORMATDESCRIPTOR pfd = {};
  pfd.nSize = sizeof pfd;
  pfd.nVersion = 1;
  pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  pfd.iPixelType = PFD_TYPE_RGBA;
  pfd.cColorBits = 32;
  pfd.cAlphaBits = 8;
  pfd.cDepthBits = 24;
  pfd.cStencilBits = 8;
  SetPixelFormat(dc, ChoosePixelFormat(dc, &pfd), &pfd);
  HGLRC rc = wglCreateContext(dc);
  wglMakeCurrent(dc, rc);
  for (int32_t i = 0; i < 3; ++i) {
    DrawScene(w, h, i);
    SwapBuffers(dc);
  }
  glFinish();
  const double t0 = Now();
  for (int32_t i = 0; i < frames; ++i) {
    DrawScene(w, h, i);
    SwapBuffers(dc);
    glFinish();  // as complete as the layer's read-back
    Pump();
  }
  const double t = Now() - t0;
  wglMakeCurrent(nullptr, nullptr);
  wglDeleteContext(rc);
  ReleaseDC(top, dc);
  DestroyWindow(top);
  Pump();
  return frames / t;
}

}  // namespace

int main(int argc, char** argv) {
  const int32_t rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof wc;
  wc.style = CS_OWNDC;
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = kClass;
  RegisterClassExA(&wc);
  const struct {
    int32_t w, h, frames;
  } sizes[] = {{300, 300, 300}, {1920, 1080, 40}};
  for (const auto& sz : sizes) {
    std::vector<double> ratios, layer, top;
    for (int32_t r = 0; r < rounds; ++r) {
      // Alternate which runs first.
      double a, b;
      if (r % 2 == 0) {
        a = LayerFps(sz.w, sz.h, sz.frames);
        b = TopLevelFps(sz.w, sz.h, sz.frames);
      } else {
        b = TopLevelFps(sz.w, sz.h, sz.frames);
        a = LayerFps(sz.w, sz.h, sz.frames);
      }
      layer.push_back(a);
      top.push_back(b);
      ratios.push_back(b > 0 ? a / b : 0);
      std::printf("%dx%d round %d: layer %.1f fps, top-level %.1f fps, ratio %.3f\n", sz.w, sz.h, r + 1, a, b,
                  ratios.back());
      std::fflush(stdout);
    }
    std::sort(ratios.begin(), ratios.end());
    std::sort(layer.begin(), layer.end());
    std::sort(top.begin(), top.end());
    const size_t m = ratios.size() / 2;
    std::printf("%dx%d: layer median %.1f fps, top-level median %.1f fps, ratio min %.3f median %.3f\n", sz.w, sz.h,
                layer[m], top[m], ratios.front(), ratios[m]);
    std::fflush(stdout);
  }
  return 0;
}
