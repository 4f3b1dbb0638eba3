/*
 * Finds the framebuffer functions at run time and copies their addresses into the typed global
 * pointers. LoadFramebufferProcs has to run with a context current before
 * MakeColorDepthFramebuffer, which calls through the pointers without testing them.
 * FramebufferProcsPresent tells in between whether the lookup gave enough to go on.
 */
#include "viewports/glprocs.h"

#include <cstdio>

#include "foundation/errlog.h"
#include "viewmodel/base/glerrlog.h"
#include "viewmodel/base/glwidgets.h"

PFNGLBINDFRAMEBUFFERPROC pglBindFramebuffer;
PFNGLBINDRENDERBUFFERPROC pglBindRenderbuffer;
PFNGLCHECKFRAMEBUFFERSTATUSPROC pglCheckFramebufferStatus;
PFNGLDELETEFRAMEBUFFERSPROC pglDeleteFramebuffers;
PFNGLDELETERENDERBUFFERSPROC pglDeleteRenderbuffers;
PFNGLFRAMEBUFFERRENDERBUFFERPROC pglFramebufferRenderbuffer;
PFNGLGENFRAMEBUFFERSPROC pglGenFramebuffers;
PFNGLGENRENDERBUFFERSPROC pglGenRenderbuffers;
PFNGLRENDERBUFFERSTORAGEPROC pglRenderbufferStorage;
PFNGLGENERATEMIPMAPPROC pglGenerateMipmap;

namespace {

FramebufferProcTable gTable;

void* DriverProc(const char* name) { return reinterpret_cast<void*>(wglGetProcAddress(name)); }

// On Windows wglGetProcAddress does not answer for OpenGL 1.1 functions, which are plain exports
// of this library.
void* LibraryProc(const char* name) {
  static HMODULE lib = LoadLibraryA("opengl32.dll");  // loaded once and kept
  return lib ? reinterpret_cast<void*>(GetProcAddress(lib, name)) : nullptr;
}

void LogMissing(const char* name) {
  if (GLErrorsShown()) LogGLError(GL_INVALID_VALUE, name);
}

template <typename T>
void Take(T& fn, void* p) {
  fn = reinterpret_cast<T>(p);
}

}  // namespace

bool ResolveGLProc(const char* name, void** slot) {
  ResolveGLProcWith(name, slot, DriverProc, LibraryProc, LogMissing);
  return *slot != nullptr;
}

void LoadFramebufferProcs() {
  if (gTable.loaded) return;
  gTable.Load(DriverProc, LibraryProc, LogMissing);
  void* const* s = gTable.slots;
  // Pointer and address are paired by index alone, so this order must match the slot order of
  // FramebufferProcTable.
  Take(pglBindFramebuffer, s[0]);
  Take(pglBindRenderbuffer, s[1]);
  Take(pglCheckFramebufferStatus, s[2]);
  Take(pglDeleteFramebuffers, s[3]);
  Take(pglDeleteRenderbuffers, s[4]);
  Take(pglFramebufferRenderbuffer, s[5]);
  Take(pglGenFramebuffers, s[6]);
  Take(pglGenRenderbuffers, s[7]);
  Take(pglRenderbufferStorage, s[8]);
  Take(pglGenerateMipmap, s[9]);
}

bool FramebufferProcsPresent() { return gTable.Present(); }

GLenum MakeColorDepthFramebuffer(int32_t w, int32_t h, uint32_t& fbo, uint32_t& color, uint32_t& depth) {
  GLuint fb = 0, rb[2] = {0, 0};
  pglGenFramebuffers(1, &fb);
  // Stored before the status is known, so the caller holds the names to delete even when the
  // framebuffer is not complete.
  fbo = fb;
  pglBindFramebuffer(GL_FRAMEBUFFER, fb);
  pglGenRenderbuffers(2, rb);
  color = rb[0];
  depth = rb[1];
  pglBindRenderbuffer(GL_RENDERBUFFER, rb[0]);
  pglRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
  pglBindRenderbuffer(GL_RENDERBUFFER, rb[1]);
  pglRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, w, h);
  // Unbinding loses nothing, as the attachments below go by name.
  pglBindRenderbuffer(GL_RENDERBUFFER, 0);
  pglFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb[0]);
  pglFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, rb[1]);
  return pglCheckFramebufferStatus(GL_FRAMEBUFFER);
}
