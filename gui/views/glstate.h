// OpenGL state shared by the views' painters: anti-aliased lines on and
// off, and the state the font's text drawing leaves behind put back.
#pragma once

#include <GL/gl.h>

// Blended smooth lines of width aa times scale; nothing when aa is 0.
inline void GlAaLinesOn(float aa, float scale) {
  if (aa == 0.0f) return;
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_LINE_SMOOTH);
  glLineWidth(aa * scale);
}

inline void GlAaLinesOff(float aa, float scale) {
  if (aa == 0.0f) return;
  glDisable(GL_BLEND);
  glDisable(GL_LINE_SMOOTH);
  glLineWidth(scale);
}

// After text: blending, texturing and the arrays off, the saved client
// attributes and matrix popped, back to the model-view matrix.
inline void GlEndText() {
  glDisable(GL_BLEND);
  glDisable(GL_TEXTURE_2D);
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glPopClientAttrib();
  glPopMatrix();
  glBindTexture(GL_TEXTURE_2D, 0);
  glMatrixMode(GL_MODELVIEW);
}
