// OpenGL entry points beyond OpenGL 1.1: the framebuffer and renderbuffer
// functions, found once per process through the driver or opengl32.dll.
#pragma once

#include "controls/gui.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>

extern PFNGLBINDFRAMEBUFFERPROC pglBindFramebuffer;
extern PFNGLBINDRENDERBUFFERPROC pglBindRenderbuffer;
extern PFNGLCHECKFRAMEBUFFERSTATUSPROC pglCheckFramebufferStatus;
extern PFNGLDELETEFRAMEBUFFERSPROC pglDeleteFramebuffers;
extern PFNGLDELETERENDERBUFFERSPROC pglDeleteRenderbuffers;
extern PFNGLFRAMEBUFFERRENDERBUFFERPROC pglFramebufferRenderbuffer;
extern PFNGLGENFRAMEBUFFERSPROC pglGenFramebuffers;
extern PFNGLGENRENDERBUFFERSPROC pglGenRenderbuffers;
extern PFNGLRENDERBUFFERSTORAGEPROC pglRenderbufferStorage;
extern PFNGLGENERATEMIPMAPPROC pglGenerateMipmap;

// Resolves the ten entry points (a context must be current); later calls do nothing.
void LoadFramebufferProcs();
// Fills one entry point unless it holds one: wglGetProcAddress (answers from
// -1 to 9 count as missing), then opengl32.dll's export, each for the name,
// name + "ARB" and name + "EXT"; logs GL_INVALID_VALUE with the name when all
// fail and OpenGL errors are shown. True when the pointer holds an address.
bool ResolveGLProc(const char* name, void** slot);
// True when the first nine were found (glGenerateMipmap is not needed).
bool FramebufferProcsPresent();
// Generates a framebuffer with a w x h GL_RGBA8 colour and GL_DEPTH_COMPONENT24
// depth renderbuffer attached and leaves it bound (the procedures loaded);
// answers its status.
GLenum MakeColorDepthFramebuffer(int32_t w, int32_t h, uint32_t& fbo, uint32_t& color, uint32_t& depth);
// LogGLError: viewports/glerror.h.
#include "viewports/glerror.h"
