// The time burn-in's glyphs drawn with OpenGL from a glyph sheet made on
// first use (the double strip on a high-DPI window), in the caller's pixel
// projection of a w x h picture.
#pragma once

#include <cstdint>
#include <string>

class GLIconSheet;

void DrawBurnGlyphsGL(GLIconSheet*& sheet, bool highDpi, const std::string& text, int32_t w, int32_t h);
