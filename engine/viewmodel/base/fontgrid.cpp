/*
 * Turns an 8-bit bitmap of glyph cells into metrics, kerning and textured quads. ReadFontImage
 * checks the file and flips its rows; Build measures the ink in each cell and obtains the pair
 * table that Kern reads. Layout walks the text codes and emits quads, while Measure walks them the
 * same way to get a box, from which AlignOrigin places the origin. A change to how the pen moves
 * must therefore go into both walks. One kerning table is shared by the whole process under a
 * mutex.
 */
#include "viewmodel/base/fontgrid.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "foundation/glyphmap.h"

namespace {

int32_t Le32(const uint8_t* p) {
  // Each byte is widened to unsigned before shifting, so a high top byte does not overflow a
  // signed int, and neither alignment nor host byte order matters.
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

constexpr size_t kFontPixels = 1078;

// The one cached kerning table of the process and the bitmap it came from.
std::mutex gKernLock;
const void* gKernIdentity = nullptr;
std::vector<uint8_t> gKernTable;

}  // namespace

bool ReadFontImage(const uint8_t* bmp, size_t size, FontImage& out, std::string* why) {
  out = FontImage();
  auto fail = [&](const std::string& text) {
    if (why) *why = text;
    return false;
  };
  // 30 bytes is the least that covers the header fields read below, the last of which is byte 29.
  if (!bmp || size < 30) return fail("is too short for a bitmap header");
  out.w = Le32(bmp + 18);
  out.h = Le32(bmp + 22);
  out.bits = bmp[28] | bmp[29] << 8;
  if (out.bits != 8) return fail("has " + std::to_string(out.bits) + " bits per pixel, not 8");
  // The lower bounds give each of the 16 by 32 cells at least one pixel. They also reject negative
  // sizes, which would turn into huge values in the size_t arithmetic below.
  if (out.w < 16 || out.h < 32 || out.w > kMaxFontBitmapSide || out.h > kMaxFontBitmapSide)
    return fail("has an unusable size " + std::to_string(out.w) + " x " + std::to_string(out.h));
  // For a 256 x 512 image this is 1078 + 131072 = 132150 bytes.
  const size_t need = kFontPixels + static_cast<size_t>(out.w) * static_cast<size_t>(out.h);
  if (size < need)
    return fail("holds " + std::to_string(size) + " bytes where its header needs " + std::to_string(need));
  out.topDown.resize(static_cast<size_t>(out.w) * out.h);
  // The file stores its bottom row first, so output row 0 is copied from file row h - 1.
  for (int32_t r = 0; r < out.h; ++r)
    std::memcpy(out.topDown.data() + static_cast<size_t>(r) * out.w,
                bmp + kFontPixels + static_cast<size_t>(out.h - 1 - r) * out.w, static_cast<size_t>(out.w));
  return true;
}

void FontGrid::Build(int32_t w, int32_t h, const uint8_t* topDown, const void* identity) {
  W = w;
  H = h;
  CW = w / 16;
  CH = h / 32;
  lineHeight = CH;
  ascent = (CH * 10) / 16;
  for (int32_t g = 0; g < kGlyphs; ++g) {
    // Glyphs run down the columns, 32 to a column. With 16 x 16 cells, glyph 65 is in column 2,
    // row 1, so its cell starts at x 32, y 16.
    const int32_t cx = (g / 32) * CW, cy = (g % 32) * CH;
    // A cell without ink keeps first = CW and last = -1, which makes the advance below clamp to 0.
    int32_t first = CW, last = -1;
    for (int32_t c = 0; c < CW; ++c) {
      bool ink = false;
      for (int32_t r = 0; r < CH && !ink; ++r) ink = topDown[static_cast<size_t>(cy + r) * w + cx + c] != 0;
      if (ink) {
        first = std::min(first, c);
        last = c;
      }
    }
    GlyphRow& e = glyphs[g];
    e.first = first;
    e.last = last;
    e.leftX = static_cast<float>(first + cx);
    e.topY = static_cast<float>(cy);
    // The advance is the ink width plus one pixel: ink in columns 2 to 10 gives 10. Spaces have no
    // ink to measure, so 32 and its upper-bank twin 288 take 5/16 of the cell, 5 pixels of 16.
    const int32_t adv = (g == 32 || g == 288) ? (CW * 5) / 16 : std::max(0, last - first + 2);
    e.advance = static_cast<float>(adv);
    e.height = static_cast<float>(CH);
    e.u = e.leftX / static_cast<float>(W);
    e.v = e.topY / static_cast<float>(H);
    e.du = static_cast<float>(adv) / static_cast<float>(W);
    e.dv = static_cast<float>(CH) / static_cast<float>(H);
  }
  // The lock is held while a missing table is built, so a second grid for the same bitmap waits
  // and then copies the result. Equal identities must mean equal pixels, because only the pointer
  // is compared; a null identity never hits the cache.
  std::lock_guard<std::mutex> lock(gKernLock);
  if (identity && identity == gKernIdentity && gKernTable.size() == static_cast<size_t>(kGlyphs) * kGlyphs) {
    kerning = gKernTable;
    return;
  }
  // BuildKerning reads the cell size and the ink columns in glyphs, so it must come after the loop
  // above.
  kerning = BuildKerning(*this, topDown);
  gKernTable = kerning;
  gKernIdentity = identity;
}

// Finds, for each pixel row of a cell, where the ink crosses level 128, as a fraction of a column.
// A row that never reaches 128 keeps left = cw and right = -1.
void GlyphEdges(const FontGrid& grid, const uint8_t* topDown, int32_t g, double* left, double* right) {
  const int32_t cx = (g / 32) * grid.CW, cy = (g % 32) * grid.CH, cw = grid.CW;
  for (int32_t r = 0; r < grid.CH; ++r) {
    const uint8_t* row = topDown + static_cast<size_t>(cy + r) * grid.W + cx;
    auto P = [&](int32_t k) -> double { return k < 0 || k >= cw ? 0.0 : row[k]; };
    left[r] = cw;
    for (int32_t k = 0; k < cw; ++k)
      if (row[k] >= 128) {
        // Column k is the first to reach 128 and its neighbour is below it, or 0 outside the cell,
        // so the divisor cannot be 0. With 50 in column 3 and 200 in column 4, the edge is 4 -
        // 72/150 = 3.52.
        left[r] = k - (128 - P(k)) / (P(k - 1) - P(k));
        break;
      }
    right[r] = -1;
    for (int32_t k = cw - 1; k >= 0; --k)
      if (row[k] >= 128) {
        right[r] = k + (128 - P(k)) / (P(k + 1) - P(k));
        break;
      }
  }
}

int32_t PairGap(const FontGrid& grid, int32_t a, int32_t b, const double* rightOfA, const double* leftOfB) {
  const GlyphRow& ga = grid.glyphs[a];
  const GlyphRow& gb = grid.glyphs[b];
  double gap = 10000;
  // Each row contributes the free space on both sides of the pair, and the tightest row decides
  // how far the two glyphs may close up.
  for (int32_t r = 0; r < grid.CH; ++r)
    gap = std::min(gap, std::max(0.0, ga.last - rightOfA[r]) + std::max(0.0, leftOfB[r] - gb.first));
  // Caps the closing for shapes that barely face each other: with ga.last 9 and gb.first 2 the
  // limit is 0.35 * 8 = 2.8, so a gap of 4 becomes 2.8 and rounds to 3.
  const double limit = 0.35 * (ga.last - gb.first + 1);
  return static_cast<int32_t>(std::lround(std::min(gap, limit)));
}

std::vector<uint8_t> BuildKerning(const FontGrid& grid, const uint8_t* topDown) {
  const int32_t n = FontGrid::kGlyphs;
  std::vector<uint8_t> table(static_cast<size_t>(n) * n, 0);
  std::vector<double> left(static_cast<size_t>(n) * grid.CH), right(static_cast<size_t>(n) * grid.CH);
  for (int32_t g = 0; g < n; ++g)
    GlyphEdges(grid, topDown, g, left.data() + static_cast<size_t>(g) * grid.CH,
               right.data() + static_cast<size_t>(g) * grid.CH);
  for (int32_t a = 33; a < n; ++a)
    for (int32_t b = 33; b < n; ++b) {
      const int32_t k = PairGap(grid, a, b, right.data() + static_cast<size_t>(a) * grid.CH,
                                left.data() + static_cast<size_t>(b) * grid.CH);
      // A negative value (a glyph without ink) would push the pair apart: no kerning.
      table[static_cast<size_t>(a) * n + b] = static_cast<uint8_t>(std::clamp(2 * k, 0, 255));
    }
  return table;
}

// Halving undoes the doubling done when the table was filled: a gap of 3 is stored as 6. Stored
// bytes stop at 255, so the largest kerning is 127.
int32_t FontGrid::Kern(int32_t left, int32_t right) const {
  if (left < 33 || right < 33 || kerning.empty()) return 0;
  return kerning[static_cast<size_t>(left) * kGlyphs + right] / 2;
}

void FontGrid::Layout(double& x, double& y, const std::string& codes, bool yDown, std::vector<float>* xy,
                      std::vector<float>* uv) const {
  const double startX = x;
  // Moves y from the baseline to the top of the line for the quads; the last statement moves it
  // back, so the caller gets the pen on the baseline of the last line.
  y += yDown ? -ascent : ascent;
  const double tab = 8.0 * glyphs[32].advance;
  int32_t h = 0, p = 0;
  if (xy) xy->reserve(xy->size() + codes.size() * 8);
  if (uv) uv->reserve(uv->size() + codes.size() * 8);
  for (unsigned char c : codes) {
    switch (c) {
      case 9:
        // Tab stops are counted from startX. With a space advance of 5 they are 40 apart: an
        // offset of 45 goes to 80, while one of exactly 40 stays put.
        if (tab > 0) x = startX + std::ceil((x - startX) / tab) * tab;
        continue;
      case 10:
        y += yDown ? lineHeight : -lineHeight;
        x = startX;
        continue;
      case 13:
        x = startX;
        continue;
      case 14:
        // Codes 14 and 15 switch between the lower and upper 256 glyphs, and the choice holds
        // across line breaks until the next switch.
        h = 0;
        continue;
      case 15:
        h = 256;
        continue;
      case 32:
        x += glyphs[32 + h].advance;
        continue;
      default:
        break;
    }
    const int32_t g = c + h;
    const GlyphRow& e = glyphs[g];
    x -= Kern(p, g);
    const float x0 = static_cast<float>(x), x1 = static_cast<float>(x + e.advance);
    const float y0 = static_cast<float>(y), y1 = static_cast<float>(yDown ? y + CH : y - CH);
    // Corners go round the quad from the start of its top edge, and uv uses the same order, so the
    // two arrays must stay in step.
    if (xy) xy->insert(xy->end(), {x0, y0, x1, y0, x1, y1, x0, y1});
    if (uv) uv->insert(uv->end(), {e.u, e.v, e.u + e.du, e.v, e.u + e.du, e.v + e.dv, e.u, e.v + e.dv});
    x += e.advance;
    p = g;
  }
  y += yDown ? ascent : -ascent;
}

FontBox FontGrid::Measure(const std::string& codes) const {
  // The box is relative to a baseline origin with y downward, and it starts with no height. With
  // ascent 10 and line height 16, one line spans -10 to 6 and two lines reach 22.
  FontBox box{0, -ascent, 0, -ascent};
  double x = 0, lineTop = -ascent;
  const double tab = 8.0 * glyphs[32].advance;
  int32_t h = 0, p = 0;
  for (unsigned char c : codes) {
    switch (c) {
      case 9:
        if (tab > 0) x = std::ceil(x / tab) * tab;
        continue;
      case 10:
        x = 0;
        lineTop += lineHeight;
        continue;
      case 13:
        x = 0;
        continue;
      case 14:
        h = 0;
        continue;
      case 15:
        h = 256;
        continue;
      case 32:
        x += glyphs[32 + h].advance;
        continue;
      default:
        break;
    }
    const int32_t g = c + h;
    x -= Kern(p, g);
    x += glyphs[g].advance;
    // Only drawn glyphs extend the box, so trailing spaces, tabs and line breaks add nothing to
    // it.
    box.right = std::max(box.right, x);
    box.bottom = lineTop + lineHeight;
    p = g;
  }
  return box;
}

void FontGrid::AlignOrigin(double& outX, double& outY, double anchorX, double anchorY, int32_t flags,
                           const std::string& codes) const {
  const FontBox b = Measure(codes);
  outX = anchorX;
  outY = anchorY;
  // On each axis the first flag that matches wins, and with none set the anchor itself is the
  // origin. With right = 30, right alignment at 100 starts the text at 70.
  if (flags & kAlignLeft)
    outX = anchorX - b.left;
  else if (flags & kAlignCentre)
    outX = anchorX - (b.left + b.right) / 2;
  else if (flags & kAlignRight)
    outX = anchorX - b.right;
  if (flags & kAlignTop)
    outY = anchorY - b.top;
  else if (flags & kAlignBaseline)
    outY = anchorY;
  else if (flags & kAlignMiddle)
    outY = anchorY - (b.top + b.bottom) / 2;
  else if (flags & kAlignBottom)
    outY = anchorY - b.bottom;
}

std::string FontCodesOf(const char* text) {
  if (!text) return std::string();
  // Plain ASCII is passed through unchanged; a single byte of 0x80 or more sends the whole text
  // through the UTF-8 mapping.
  for (const char* p = text; *p; ++p)
    if (static_cast<unsigned char>(*p) >= 0x80) return MapUtf8ToFontCodes(text);
  return std::string(text);
}

FontSetFiles FontSetFilesOf(const char* path) {
  std::string s = path ? path : "";
  std::string drive;
  // The drive is split off first, so that a path such as c:sans keeps it out of the name.
  if (s.size() >= 2 && s[1] == ':') {
    drive = s.substr(0, 2);
    s = s.substr(2);
  }
  const size_t sep = s.find_last_of("/\\");
  std::string folder = sep == std::string::npos ? std::string() : s.substr(0, sep + 1);
  std::string name = sep == std::string::npos ? s : s.substr(sep + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) {
    const std::string ext = name.substr(dot + 1);
    const bool digits = std::all_of(ext.begin(), ext.end(), [](char c) { return c >= '0' && c <= '9'; });
    // Only a real extension is cut: sans.bmp becomes sans, but sans.12 and a name ending in a dot
    // stay whole.
    if (!ext.empty() && !digits) name.resize(dot);
  }
  if (!folder.empty() && folder.back() != '/' && folder.back() != '\\' && !name.empty()) folder += '\\';
  const std::string base = drive + folder + name;
  return FontSetFiles{base + "_1x.bmp", base + "_2x.bmp", base + "_map.txt"};
}
