// OpenGL state shared by the views' painters: anti-aliased lines on and
// off, and the state the font's text drawing leaves behind put back.
#pragma once

#include <GL/gl.h>

#include <cstdint>
#include <vector>

#include "prefs/colors.h"
#include "viewmodel/camera/camview.h"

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

// The colour of preference entry `entry`; outside the table the 0x00BBGGRR
// colour own.
inline void GlColour(int32_t entry, int32_t own = 0) {
  if (entry >= 0 && entry < PrefColorsRGB.Count()) {
    const PrefRGB& c = PrefColorsRGB[entry];
    glColor3f(c.r, c.g, c.b);
  } else {
    const uint32_t u = static_cast<uint32_t>(own);
    glColor3ub(static_cast<GLubyte>(u & 0xFF), static_cast<GLubyte>((u >> 8) & 0xFF),
               static_cast<GLubyte>((u >> 16) & 0xFF));
  }
}

// A closed lasso polygon (window coordinates) in black and white dashes of 8.
inline void GlLassoDashes(const std::vector<Point>& closed) {
  glBegin(GL_LINES);
  for (const CamDash& d : CamLassoDashes(closed, 8.0)) {
    const float c = d.white ? 1.0f : 0.0f;
    glColor3f(c, c, c);
    glVertex2d(d.a.x, d.a.y);
    glVertex2d(d.b.x, d.b.y);
  }
  glEnd();
}
