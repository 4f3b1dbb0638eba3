#include "viewports/glerror.h"

#include <GL/glu.h>

#include <atomic>

#include "viewmodel/base/glerrlog.h"

namespace {
std::atomic<uint32_t> g_checks{0};
}

void LogGLError(uint32_t code, const char* where) {
  const GLubyte* text = gluErrorString(static_cast<GLenum>(code));
  WriteGLErrorLine(code, where, text ? reinterpret_cast<const char*>(text) : "unknown error");
}

uint32_t CheckGLError(const char* where) {
  if (!GLErrorsShown()) return 0;
  ++g_checks;
  const GLenum code = glGetError();
  if (code != GL_NO_ERROR) LogGLError(code, where);
  return code;
}

uint32_t GLErrorChecks() { return g_checks.load(); }
