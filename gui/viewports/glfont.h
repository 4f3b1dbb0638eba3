// Bitmap fonts of the OpenGL views: 512 glyphs on one 8-bit alpha texture,
// advances and pair kerning measured from the bitmap, text laid out in the
// font's own codes (UTF-8 converted through the glyph map).
#pragma once

#include "controls/gui.h"

#include <GL/gl.h>

#include <cstddef>
#include <cstdint>

#include "viewmodel/base/fontgrid.h"

// A font bitmap held whole in memory (a BMP file image).
struct FontBitmapData {
  const uint8_t* data;
  size_t size;
};
// The bitmaps fonts are built from: normal and high-DPI; built in until a
// language's font set replaces them.
extern FontBitmapData FontBitmap1x, FontBitmap2x;
// The built-in pair.
FontBitmapData BuiltinFontBitmap(bool twoX);

class GLFont {
 public:
  GLFont() = default;
  GLFont(const GLFont&) = delete;
  GLFont& operator=(const GLFont&) = delete;
  ~GLFont();

  // Builds the texture, glyph table and kerning from a bitmap (the view's
  // context current). A bitmap not of 8 bits is an internal error; one too
  // short for its header leaves the font without a texture.
  void Load(const FontBitmapData& bmp);
  // Binds the texture and sets up arrays, texturing and blending; the matrix
  // mode is left on the texture matrix. The caller restores the state.
  void Begin() const;
  // Draws text at the pen (y down: the pen's y is the baseline); answers the pen after it.
  void Draw(double& x, double& y, const char* text) const;
  // The same with y upwards.
  void DrawAlt(double& x, double& y, const char* text) const;
  FontBox Measure(const char* text) const;
  void AlignOrigin(double& outX, double& outY, double anchorX, double anchorY, int32_t flags, const char* text) const;

  bool Loaded() const { return tex_ != 0; }
  const FontGrid& Grid() const { return grid_; }
  double LineHeight() const { return grid_.lineHeight; }
  double Ascent() const { return grid_.ascent; }
  int32_t modulate = 0;

 private:
  void DrawCodes(double& x, double& y, const char* text, bool yDown) const;
  FontGrid grid_;
  GLuint tex_ = 0;
};

// Loads a language's font set: base + "_1x.bmp", "_2x.bmp" and "_map.txt"
// (the path's extension dropped unless it is all digits). A missing file
// changes nothing; a bitmap or map that cannot serve (not 8 bits, too short,
// absurd sizes, an odd byte token) puts the built-in fonts and map back and
// logs one line. Answers true when the set was taken.
bool LoadFontSet(const char* path);
