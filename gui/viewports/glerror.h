// Reporting OpenGL errors: LogGLError writes "openglog.txt" and the error log;
// CheckGLError is the call-site rule (one glGetError, only while the cached
// "shoglerr" preference is on).
#pragma once

#include "controls/gui.h"

#include <GL/gl.h>

#include <cstdint>

// The code, the location text and the code's description, to the file and
// (unless glErrorsSilenced) to the error log.
void LogGLError(uint32_t code, const char* where);
// After a drawing step: with "shoglerr" on, one glGetError, logged when not 0.
// Answers the code fetched (0 when none or not checked).
uint32_t CheckGLError(const char* where);
// The number of glGetError calls CheckGLError made (for the tests' door).
uint32_t GLErrorChecks();
