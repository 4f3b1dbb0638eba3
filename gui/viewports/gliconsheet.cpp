#include "viewports/gliconsheet.h"

#include <string>

#include "foundation/crash.h"

GLIconSheet::~GLIconSheet() {
  if (tex_) glDeleteTextures(1, &tex_);
}

void GLIconSheet::Load(const uint8_t* bmp, size_t size, int32_t cellW, int32_t cellH, bool linear) {
  IconImage img;
  std::string why;
  const bool ok = ReadIconImage(bmp, size, img, &why);
  ZV_ASSERT_TEXT(img.bits == 32, "bicnt == 32");
  if (!ok) return;
  w_ = img.w;
  h_ = img.h;
  if (!tex_) glGenTextures(1, &tex_);
  glBindTexture(GL_TEXTURE_2D, tex_);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w_, h_, 0, GL_RGBA, GL_UNSIGNED_BYTE, img.rgbaTopDown.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, linear ? GL_LINEAR : GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindTexture(GL_TEXTURE_2D, 0);
  icons_.Clear();
  for (const IconCell& c : IconCells(w_, h_, cellW, cellH)) icons_.Append(c);
}

void GLIconSheet::DrawIcon(double x, double y, int32_t idx, double sx, double sy) const {
  ZV_ASSERT_TEXT(static_cast<unsigned>(idx) < static_cast<unsigned>(icons_.Count()),
                 "(unsigned int)idx < (unsigned int)cnt");
  const IconCell& c = icons_[idx];
  const IconQuad q = IconQuadAt(c, x, y, sx, sy);
  glBegin(GL_QUADS);
  glTexCoord2f(c.u, c.v);
  glVertex2d(q.left, q.top);
  glTexCoord2f(c.u + c.eu, c.v);
  glVertex2d(q.right, q.top);
  glTexCoord2f(c.u + c.eu, c.v + c.ev);
  glVertex2d(q.right, q.bottom);
  glTexCoord2f(c.u, c.v + c.ev);
  glVertex2d(q.left, q.bottom);
  glEnd();
}

void GLIconSheet::BeginIcons() const {
  glBindTexture(GL_TEXTURE_2D, tex_);
  glMatrixMode(GL_TEXTURE);
  glPushMatrix();
  glLoadIdentity();
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
}

void GLIconSheet::EndIcons() const {
  glDisable(GL_BLEND);
  glDisable(GL_TEXTURE_2D);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glBindTexture(GL_TEXTURE_2D, 0);
}

void GLIconSheet::DrawIconAlone(double x, double y, int32_t idx, double sx, double sy) const {
  BeginIcons();
  DrawIcon(x, y, idx, sx, sy);
  EndIcons();
}
