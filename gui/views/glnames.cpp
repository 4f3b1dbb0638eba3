#include "views/glnames.h"

#include <algorithm>
#include <cmath>

#include "viewmodel/base/fontgrid.h"

namespace {

// The pixels [first, end) whose centres lie in [a, b): the rasteriser's rule.
void Span(double a, double b, int32_t& first, int32_t& end) {
  first = static_cast<int32_t>(std::ceil(std::min(a, b) - 0.5));
  end = static_cast<int32_t>(std::ceil(std::max(a, b) - 0.5));
}

// The texel a pixel centre c samples on a quad side from p0 (texture t0) to
// p1 (t1) of a texture n texels long; -1 when the centre falls on a texel's
// edge, where the rasteriser's rounding decides.
int32_t Texel(double c, double p0, double p1, double t0, double t1, int32_t n) {
  const double t = (t0 + (c - p0) / (p1 - p0) * (t1 - t0)) * n;
  const double f = std::floor(t);
  if (t - f < 0.05 || t - f > 1.0 - 0.05) return -1;
  return std::clamp(static_cast<int32_t>(f), 0, n - 1);
}

// Whether a quad side's edge lies on pixel edges, away from pixel centres
// where the rasteriser's rounding decides its coverage.
bool OnPixelEdge(double v) { return v == std::floor(v); }

}  // namespace

bool GLNameAtlas::Begin(const FontGrid& grid, GLuint fontTex, int32_t below) {
  if (&grid != grid_ || fontTex != fontTex_ || below != below_ || font_.empty()) {
    grid_ = &grid;
    fontTex_ = fontTex;
    below_ = below;
    cells_.clear();
    if (tex_) glDeleteTextures(1, &tex_);
    tex_ = 0;
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    fontW_ = w, fontH_ = h;
    font_.assign(size_t(std::max(0, w)) * size_t(std::max(0, h)), 0);
    if (font_.empty()) return false;
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_ALPHA, GL_UNSIGNED_BYTE, font_.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
  }
  // A full atlas is emptied for the names now shown, not more often than
  // every so many layers (more names than fit keep some on glyphs).
  ++begins_;
  if (full_ && begins_ - lastEmptied_ >= 100) {
    lastEmptied_ = begins_;
    cells_.clear();
    shelfX_ = 0, shelfY_ = fontH_ + 1, shelfH_ = 0;
    full_ = false;
  }
  if (!tex_) {
    // The font's texture on top, so glyph quads sample it at their own u
    // and one draw takes both; the texts' cells below it.
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    width_ = fontW_;
    size_ = std::min<int32_t>(8192, maxSize);
    if (size_ < fontH_ + 256) return false;
    glGenTextures(1, &tex_);
    if (!tex_) return false;
    glBindTexture(GL_TEXTURE_2D, tex_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, width_, size_, 0, GL_ALPHA, GL_UNSIGNED_BYTE, nullptr);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, fontW_, fontH_, GL_ALPHA, GL_UNSIGNED_BYTE, font_.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, fontTex_);
    cells_.clear();
    shelfX_ = 0, shelfY_ = fontH_ + 1, shelfH_ = 0;
  }
  return true;
}

void GLNameAtlas::Drop() {
  if (tex_) glDeleteTextures(1, &tex_);
  tex_ = 0;
  cells_.clear();
  font_.clear();
  grid_ = nullptr;
}

bool GLNameAtlas::Place(int32_t w, int32_t h, int32_t& x, int32_t& y) {
  // Shelves of one texel's gap.
  if (w + 1 > width_ || h + 1 > size_) return false;
  if (shelfX_ + w + 1 > width_) shelfY_ += shelfH_, shelfX_ = 0, shelfH_ = 0;
  if (shelfY_ + h + 1 > size_) return false;
  x = shelfX_, y = shelfY_;
  shelfX_ += w + 1;
  shelfH_ = std::max(shelfH_, h + 1);
  return true;
}

GLNameAtlas::Cell GLNameAtlas::Make(const std::string& codes) {
  Cell c;
  // The pen as the overlay sets it for an anchor at the origin.
  const FontBox m = grid_->Measure(codes);
  double px = -(m.left + m.right) / 2.0, py = below_ - m.top;
  xy_.clear();
  uv_.clear();
  grid_->Layout(px, py, codes, true, &xy_, &uv_);
  const size_t quads = xy_.size() / 8;
  if (quads == 0) {
    c.ok = true;
    return c;
  }
  int32_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
  for (size_t q = 0; q < quads; ++q) {
    const float* v = &xy_[q * 8];
    int32_t a, b, d, e;
    Span(v[0], v[2], a, b);
    Span(v[1], v[5], d, e);
    if (a >= b || d >= e) continue;
    x0 = std::min(x0, a), x1 = std::max(x1, b), y0 = std::min(y0, d), y1 = std::max(y1, e);
  }
  if (x0 >= x1 || y0 >= y1) {
    c.ok = true;
    return c;
  }
  const int32_t w = x1 - x0, h = y1 - y0;
  pix_.assign(size_t(w) * size_t(h), 0);
  set_.assign(size_t(w) * size_t(h), 0);
  for (size_t q = 0; q < quads; ++q) {
    const float* v = &xy_[q * 8];
    const float* t = &uv_[q * 8];
    int32_t a, b, d, e;
    Span(v[0], v[2], a, b);
    Span(v[1], v[5], d, e);
    if (!OnPixelEdge(v[0]) || !OnPixelEdge(v[2]) || !OnPixelEdge(v[1]) || !OnPixelEdge(v[5])) return c;
    for (int32_t j = d; j < e; ++j) {
      const int32_t ty = Texel(j + 0.5, v[1], v[5], t[1], t[5], fontH_);
      if (ty < 0) return c;
      for (int32_t i = a; i < b; ++i) {
        const int32_t tx = Texel(i + 0.5, v[0], v[2], t[0], t[2], fontW_);
        if (tx < 0) return c;
        const uint8_t al = font_[size_t(ty) * size_t(fontW_) + size_t(tx)];
        const size_t k = size_t(j - y0) * size_t(w) + size_t(i - x0);
        // A pixel two glyphs blend over keeps one value only when the first
        // leaves it unchanged or the second covers it whole.
        if (set_[k] && pix_[k] != 0 && al != 0 && al != 255) return c;
        if (!set_[k] || al != 0) pix_[k] = al;
        set_[k] = 1;
      }
    }
  }
  if (!Place(w, h, c.x, c.y)) {
    full_ = true;
    return c;
  }
  glBindTexture(GL_TEXTURE_2D, tex_);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(GL_TEXTURE_2D, 0, c.x, c.y, w, h, GL_ALPHA, GL_UNSIGNED_BYTE, pix_.data());
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glBindTexture(GL_TEXTURE_2D, fontTex_);
  c.ok = true;
  c.w = w, c.h = h, c.dx = x0, c.dy = y0;
  return c;
}

bool GLNameAtlas::Append(const std::string& codes, int32_t ax, int32_t ay, std::vector<float>& xy,
                         std::vector<float>& uv) {
  if (!tex_ || !grid_) return false;
  auto it = cells_.find(codes);
  if (it == cells_.end()) {
    const Cell c = Make(codes);
    // A text left out for want of room is tried again once the atlas is emptied.
    if (!c.ok && full_) return false;
    it = cells_.emplace(codes, c).first;
  }
  const Cell& c = it->second;
  if (!c.ok) return false;
  if (c.w == 0) return true;
  const float x0 = float(ax + c.dx), y0 = float(ay + c.dy), x1 = x0 + float(c.w), y1 = y0 + float(c.h);
  const float su = 1.0f / float(width_), sv = 1.0f / float(size_);
  const float u0 = float(c.x) * su, v0 = float(c.y) * sv, u1 = float(c.x + c.w) * su, v1 = float(c.y + c.h) * sv;
  xy.insert(xy.end(), {x0, y0, x1, y0, x1, y1, x0, y1});
  uv.insert(uv.end(), {u0, v0, u1, v0, u1, v1, u0, v1});
  return true;
}

void GLNameAtlas::FontRows(std::vector<float>& uv, size_t from) const {
  const float k = float(fontH_) / float(size_);
  for (size_t i = from + 1; i < uv.size(); i += 2) uv[i] *= k;
}
