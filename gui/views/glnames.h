// Tracker names of the OpenGL camera view as one textured quad each: every
// distinct text is laid out once into an alpha atlas, each pixel holding the
// font texel its glyph quads would sample there, so a name's one quad blends
// the same pixels its glyphs did. Texts whose glyph edges fall between
// pixel edges keep their glyphs (there the rasteriser's rounding decides),
// drawn from a copy of the font's texture on top of the atlas so that all
// names of a layer stay one draw.
#pragma once

#include <GL/gl.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class FontGrid;

class GLNameAtlas {
 public:
  GLNameAtlas() = default;
  GLNameAtlas(const GLNameAtlas&) = delete;
  GLNameAtlas& operator=(const GLNameAtlas&) = delete;

  // Takes the font (its texture bound as fontTex, the view's context current)
  // and the name offset below the anchor; a different font or offset empties
  // the atlas. False when the atlas cannot serve (no texture).
  bool Begin(const FontGrid& grid, GLuint fontTex, int32_t below);
  // Appends the quad of codes laid out centred under the anchor (ax, ay) to
  // xy and uv (four corners); false when the text has no atlas cell (the
  // caller draws its glyphs).
  bool Append(const std::string& codes, int32_t ax, int32_t ay, std::vector<float>& xy, std::vector<float>& uv);
  // The font's texture coordinates from uv[from] on moved onto the atlas.
  void FontRows(std::vector<float>& uv, size_t from) const;
  // The atlas texture: the font's texture on top, the texts' cells below.
  GLuint Texture() const { return tex_; }
  // Frees the texture (the context current).
  void Drop();

 private:
  struct Cell {
    bool ok = false;
    int32_t x = 0, y = 0, w = 0, h = 0;  // in the atlas
    int32_t dx = 0, dy = 0;              // the top-left pixel from the anchor
  };
  Cell Make(const std::string& codes);
  bool Place(int32_t w, int32_t h, int32_t& x, int32_t& y);

  const FontGrid* grid_ = nullptr;
  GLuint fontTex_ = 0;
  int32_t below_ = 0;
  int32_t fontW_ = 0, fontH_ = 0;
  std::vector<uint8_t> font_;  // the font texture's alpha, top row first
  GLuint tex_ = 0;
  int32_t width_ = 0, size_ = 0;  // the font's width; height
  int32_t shelfX_ = 0, shelfY_ = 0, shelfH_ = 0;
  bool full_ = false;
  int64_t begins_ = 0, lastEmptied_ = -1000;
  std::unordered_map<std::string, Cell> cells_;
  std::vector<float> xy_, uv_;
  std::vector<uint8_t> pix_;
  std::vector<uint8_t> set_;
};
