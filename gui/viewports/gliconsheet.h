// Toolbar icons on one OpenGL texture: a grid of cells of a 32-bit bitmap,
// each drawn as a textured quad centred on its hot spot.
#pragma once

#include "controls/gui.h"

#include <GL/gl.h>

#include <cstddef>
#include <cstdint>

#include "foundation/tab.h"
#include "viewmodel/base/glwidgets.h"

class GLIconSheet {
 public:
  GLIconSheet() = default;
  GLIconSheet(const GLIconSheet&) = delete;
  GLIconSheet& operator=(const GLIconSheet&) = delete;
  ~GLIconSheet();

  // Builds the texture and the icon table from a BMP file image with cells of
  // cellW x cellH (linear: linear minification). The view's context must be
  // current. A bitmap not of 32 bits is an internal error.
  void Load(const uint8_t* bmp, size_t size, int32_t cellW, int32_t cellH, bool linear);
  // One quad with the icon's hot spot at (x, y), in the caller's texture and blending state.
  void DrawIcon(double x, double y, int32_t idx, double sx, double sy) const;
  // DrawIcon with the sheet's texture bound, blending on and the state restored afterwards.
  void DrawIconAlone(double x, double y, int32_t idx, double sx, double sy) const;
  // Binds the sheet and turns blending on for DrawIcon calls; EndIcons restores the state.
  void BeginIcons() const;
  void EndIcons() const;

  int32_t Count() const { return icons_.Count(); }
  GLuint Texture() const { return tex_; }
  int32_t Width() const { return w_; }
  int32_t Height() const { return h_; }
  const IconCell& Icon(int32_t i) const { return icons_[i]; }

 private:
  int32_t w_ = 0, h_ = 0;
  Tab<IconCell> icons_;
  GLuint tex_ = 0;
};
