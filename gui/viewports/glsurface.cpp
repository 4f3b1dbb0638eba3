/*
 * Gives a view an OpenGL context on a helper window and moves finished frames into the view by way
 * of memory. Attach builds the window, context and framebuffer in that order; each frame then runs
 * Begin, the caller's drawing and Present. Set-up errors go through Fail, which keeps the reason
 * and tears down whatever was made, so a failed surface is no longer Ready. Detach undoes Attach
 * from any stage.
 */
#include "viewports/glsurface.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "foundation/errlog.h"
#include "viewports/glprocs.h"

namespace {

const char kHelperClass[] = "ZvGLHelper";
std::atomic<bool> gFallbackLogged{false};

bool RegisterHelper() {
  // The static initialiser registers the class once per process and keeps the answer; a class that
  // already exists counts as success.
  static const bool done = [] {
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof wc;
    // A private device context keeps its pixel format, so helperDc_ can be held for as long as the
    // window lives.
    wc.style = CS_OWNDC;
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = kHelperClass;
    return RegisterClassExA(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }();
  return done;
}

}  // namespace

bool GLSurface::Fail(const std::string& why) {
  why_ = why;
  // exchange returns the old value, so just the first failure in the process is logged and shown;
  // later ones are kept in why_ alone.
  if (!gFallbackLogged.exchange(true))
    LogAndShowError(("OpenGL views are drawn with GDI: " + why).c_str());
  Detach();
  return false;
}

bool GLSurface::Attach(HWND view) {
  Detach();
  view_ = view;
  if (!RegisterHelper()) return Fail("the helper window class cannot be registered");
  helper_ = CreateWindowExA(0, kHelperClass, "", WS_POPUP, 0, 0, 16, 16, nullptr, nullptr, GetModuleHandleA(nullptr),
                            nullptr);
  if (!helper_) return Fail("the helper window cannot be created");
  helperDc_ = GetDC(helper_);
  PIXELFORMATDESCRIPTOR pfd = {};
  pfd.nSize = sizeof pfd;
  pfd.nVersion = 1;
  pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  pfd.iPixelType = PFD_TYPE_RGBA;
  pfd.cColorBits = 32;
  pfd.cAlphaBits = 8;
  pfd.cDepthBits = 24;
  pfd.cStencilBits = 8;
  pfd.iLayerType = PFD_MAIN_PLANE;
  const int fmt = ChoosePixelFormat(helperDc_, &pfd);
  if (!fmt) return Fail("no OpenGL pixel format (ChoosePixelFormat)");
  // Must come before wglCreateContext, which needs a device context with a pixel format. Windows
  // lets a window's format be set only once, and each Attach starts with a new helper window.
  if (!SetPixelFormat(helperDc_, fmt, &pfd)) return Fail("no OpenGL pixel format (SetPixelFormat)");
  rc_ = wglCreateContext(helperDc_);
  if (!rc_) return Fail("no OpenGL context (wglCreateContext)");
  if (!wglMakeCurrent(helperDc_, rc_)) return Fail("the OpenGL context cannot be made current");
  // wglGetProcAddress needs a current context, hence the lookup after wglMakeCurrent.
  LoadFramebufferProcs();
  if (!FramebufferProcsPresent()) return Fail("the driver has no framebuffer objects");
  RECT r;
  GetClientRect(view_, &r);
  // A renderbuffer with a zero side makes the framebuffer incomplete, so an empty client area of 0
  // x 0 becomes 1 x 1.
  if (!Resize(std::max<int32_t>(1, r.right - r.left), std::max<int32_t>(1, r.bottom - r.top))) return false;
  why_.clear();
  return true;
}

bool GLSurface::Resize(int32_t w, int32_t h) {
  // Names are generated once; a later size change gives the same renderbuffers new storage. The
  // new size is recorded after the status check, and a failure detaches the whole surface.
  if (fbo_ && w == w_ && h == h_) return true;
  if (!fbo_) {
    pglGenFramebuffers(1, &fbo_);
    pglGenRenderbuffers(1, &color_);
    pglGenRenderbuffers(1, &depth_);
  }
  pglBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  pglBindRenderbuffer(GL_RENDERBUFFER, color_);
  pglRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
  pglFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color_);
  pglBindRenderbuffer(GL_RENDERBUFFER, depth_);
  pglRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
  pglFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth_);
  const GLenum status = pglCheckFramebufferStatus(GL_FRAMEBUFFER);
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    char text[96];
    std::snprintf(text, sizeof text, "the framebuffer is incomplete (0x%X)", static_cast<unsigned>(status));
    return Fail(text);
  }
  w_ = w;
  h_ = h;
  return true;
}

bool GLSurface::Begin() {
  if (!Ready()) return false;
  if (wglGetCurrentContext() != rc_ && !wglMakeCurrent(helperDc_, rc_)) return false;
  RECT r;
  GetClientRect(view_, &r);
  if (!Resize(std::max<int32_t>(1, r.right - r.left), std::max<int32_t>(1, r.bottom - r.top))) return false;
  pglBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glViewport(0, 0, w_, h_);
  return true;
}

void GLSurface::Present(HDC dc) {
  if (!Ready() || wglGetCurrentContext() != rc_) return;
  // Four bytes a pixel: 800 x 600 takes 1,920,000 bytes. BGRA is the byte order of a 32-bit BI_RGB
  // bitmap, so the rows need no conversion.
  pixels_.resize(static_cast<size_t>(w_) * h_ * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, w_, h_, GL_BGRA, GL_UNSIGNED_BYTE, pixels_.data());
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = w_;
  bi.bmiHeader.biHeight = h_;  // bottom-up, as OpenGL reads
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  HDC use = dc ? dc : GetDC(view_);
  SetDIBitsToDevice(use, 0, 0, static_cast<DWORD>(w_), static_cast<DWORD>(h_), 0, 0, 0, static_cast<UINT>(h_),
                    pixels_.data(), &bi, DIB_RGB_COLORS);
  if (!dc) ReleaseDC(view_, use);
}

void GLSurface::End() {
  // Another surface's context may be the current one, and that one is left alone.
  if (rc_ && wglGetCurrentContext() == rc_) wglMakeCurrent(nullptr, nullptr);
}

void GLSurface::Detach() {
  if (rc_) {
    // OpenGL objects can be deleted only with their context current, so they go first, then the
    // context, the device context and the window. Handles are tested and then cleared, which lets
    // Attach call this half-way and lets it run twice.
    if (fbo_ && wglMakeCurrent(helperDc_, rc_)) {
      pglBindFramebuffer(GL_FRAMEBUFFER, 0);
      pglDeleteFramebuffers(1, &fbo_);
      const GLuint rb[2] = {color_, depth_};
      pglDeleteRenderbuffers(2, rb);
    }
    if (wglGetCurrentContext() == rc_) wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(rc_);
  }
  fbo_ = color_ = depth_ = 0;
  rc_ = nullptr;
  if (helper_) {
    if (helperDc_) ReleaseDC(helper_, helperDc_);
    DestroyWindow(helper_);
  }
  helper_ = nullptr;
  helperDc_ = nullptr;
  w_ = h_ = 0;
}

const char* GLSetupFailure(const std::string& why) {
  // Searches the wording that Attach hands to Fail, so changing those texts changes the answer
  // here.
  if (why.find("SetPixelFormat") != std::string::npos) return "SetPixelFormat failed";
  if (why.find("wglCreateContext") != std::string::npos || why.find("no OpenGL context") != std::string::npos)
    return "wglCreateContext failed";
  return "ChoosePixelFormat failed";
}
