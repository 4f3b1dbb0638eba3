// The portable half of the OpenGL bitmap fonts: glyph metrics and pair kerning
// measured from a font bitmap (16 x 32 cells of 8-bit coverage), and the layout
// of font-code text into quads, its measure and its alignment. The OpenGL side
// (texture, draw call) lives with the views.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A font bitmap read from a BMP file image: width, height, bits per pixel and
// the coverage rows top-down.
struct FontImage {
  int32_t w = 0, h = 0, bits = 0;
  std::vector<uint8_t> topDown;
};

// Largest font bitmap side accepted from a file.
constexpr int32_t kMaxFontBitmapSide = 8192;

// Reads the header (width at 18, height at 22, bits at 28) and, for an 8-bit
// image, the pixels at 1078 (rows bottom-up, W bytes each). False with the
// reason when the image is too short for its header or its pixels, not 8 bits,
// or of a size that cannot be a font (sides below 16 x 32 or above the limit);
// out.bits holds the depth read whenever the header was there.
bool ReadFontImage(const uint8_t* bmp, size_t size, FontImage& out, std::string* why);

struct GlyphRow {
  float leftX, topY, advance, height, u, v, du, dv;
  int32_t first, last;  // ink columns within the cell; CW and -1 when the cell is empty
};

struct FontBox {
  double left, top, right, bottom;
};

// Alignment flags of FontGrid::AlignOrigin.
enum : int32_t {
  kAlignLeft = 1,
  kAlignCentre = 2,
  kAlignRight = 4,
  kAlignTop = 0x10,
  kAlignBaseline = 0x20,
  kAlignBottom = 0x40,
  kAlignMiddle = 0x80,
};

class FontGrid {
 public:
  static constexpr int32_t kGlyphs = 512;

  // Measures the glyphs of a top-down coverage image of w x h bytes and takes
  // its kerning table: the cached one when identity is the bitmap the last
  // table was computed from, else a new one (then cached with identity).
  void Build(int32_t w, int32_t h, const uint8_t* topDown, const void* identity);

  int32_t W = 0, H = 0, CW = 0, CH = 0;
  GlyphRow glyphs[kGlyphs] = {};
  double lineHeight = 0, ascent = 0;
  std::vector<uint8_t> kerning;  // 512 x 512, row the left glyph; half pixels

  // Half of the kerning table's value for the pair: pixels the right glyph moves left.
  int32_t Kern(int32_t left, int32_t right) const;

  // Lays out font codes from the pen (x, y), y downwards (yDown) or upwards,
  // appending four corners per glyph to xy and uv when given; answers the pen
  // after the text.
  void Layout(double& x, double& y, const std::string& codes, bool yDown, std::vector<float>* xy,
              std::vector<float>* uv) const;
  FontBox Measure(const std::string& codes) const;
  // The pen position that puts the measured text at the anchor.
  void AlignOrigin(double& outX, double& outY, double anchorX, double anchorY, int32_t flags,
                   const std::string& codes) const;
};

// The kerning table of a built grid from its top-down coverage.
std::vector<uint8_t> BuildKerning(const FontGrid& grid, const uint8_t* topDown);
// Sub-pixel ink edges of every cell row of glyph g: left edges and right edges, CH each.
void GlyphEdges(const FontGrid& grid, const uint8_t* topDown, int32_t g, double* left, double* right);
// Kerning in pixels of the pair from the edges of both glyphs (the nearest integer).
int32_t PairGap(const FontGrid& grid, int32_t a, int32_t b, const double* rightOfA, const double* leftOfB);

// Text as font codes: UTF-8 converted through the glyph map when it holds a
// byte of 0x80 or above, else the bytes as they are.
std::string FontCodesOf(const char* text);

// The three files of a language's font set named by path.
struct FontSetFiles {
  std::string bitmap1x, bitmap2x, map;
};
FontSetFiles FontSetFilesOf(const char* path);
