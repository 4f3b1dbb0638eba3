/*
 * Burns a shot's frame number, timecode or timestamp into pictures and holds the arithmetic of
 * preview movies. BurnText composes the braced string, BurnGlyphPlace and BurnCellOf give each
 * character a position and a cell of a strip that BurnGlyphStrip draws once, and BurnImgTask
 * blends the cells in row by row. BurnIntoImage joins these steps for saved sequences and is
 * reached through BurnSaveSeqHooks. The movie half chooses sub-pixel positions and times for the
 * passes, adds 8-bit passes into 16-bit sums and finally divides them. The sums must be zero
 * before the first pass.
 */
#include "viewmodel/persp/perburn.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <numbers>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "foundation/cpufeat.h"
#include "foundation/parallel.h"
#include "imaging/image.h"
#include "scene/doc.h"
#include "scenedb/schema.h"
#include "scenedb/objattr.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"
#include "viewmodel/base/glwidgets.h"
#include "viewmodel/persp/saveseqmesh.h"
#include "viewmodel/base/uistate.h"

// A character's index here is its cell in the strips, and both MakeStrip and BurnCellOf rely on
// it: '{' is cell 0, '7' is cell 8, '}' is cell 17.
const char kBurnAlphabet[] = "{0123456789 .:;+-}";

// strchr also matches the terminating zero and would give 18, one past the last cell, hence the
// test of c. A character without a cell gives -1.
int32_t BurnCellOf(char c) {
  const char* p = c ? std::strchr(kBurnAlphabet, c) : nullptr;
  return p ? int32_t(p - kBurnAlphabet) : -1;
}

namespace {

// ---- glyph artwork: strokes in a unit cell (x right, y down), drawn as
// round-ended lines in white with a dark rim.

struct Stroke {
  float x0, y0, x1, y1;
};

// Seven segments of a digit: top, upper right, lower right, bottom, lower
// left, upper left, middle.
constexpr float L = 0.24f, R = 0.76f, T = 0.2f, M = 0.5f, B = 0.8f;
constexpr Stroke kSeg[7] = {{L, T, R, T}, {R, T, R, M}, {R, M, R, B}, {L, B, R, B},
                            {L, M, L, B}, {L, T, L, M}, {L, M, R, M}};
// Segment bits (bit k = segment k) of the digits 0 .. 9.
constexpr uint8_t kDigitSegs[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};

// A space reaches the default and yields no strokes, so its cell stays transparent. The digit 1
// has mask 0x06, bits 1 and 2: the two right-hand segments.
std::vector<Stroke> GlyphStrokes(char c) {
  std::vector<Stroke> s;
  if (c >= '0' && c <= '9') {
    for (int k = 0; k < 7; ++k)
      if (kDigitSegs[c - '0'] >> k & 1) s.push_back(kSeg[k]);
    return s;
  }
  switch (c) {
    case '{':
      s = {{0.7f, 0.15f, 0.5f, 0.2f}, {0.5f, 0.2f, 0.5f, 0.42f}, {0.5f, 0.42f, 0.3f, 0.5f},
           {0.3f, 0.5f, 0.5f, 0.58f}, {0.5f, 0.58f, 0.5f, 0.8f}, {0.5f, 0.8f, 0.7f, 0.85f}};
      break;
    case '}':
      s = {{0.3f, 0.15f, 0.5f, 0.2f}, {0.5f, 0.2f, 0.5f, 0.42f}, {0.5f, 0.42f, 0.7f, 0.5f},
           {0.7f, 0.5f, 0.5f, 0.58f}, {0.5f, 0.58f, 0.5f, 0.8f}, {0.5f, 0.8f, 0.3f, 0.85f}};
      break;
    // Start and end coincide, so SegmentDistance measures to a point and the stroke becomes a
    // round dot.
    case '.': s = {{0.5f, 0.8f, 0.5f, 0.8f}}; break;
    case ':': s = {{0.5f, 0.38f, 0.5f, 0.38f}, {0.5f, 0.72f, 0.5f, 0.72f}}; break;
    case ';': s = {{0.5f, 0.38f, 0.5f, 0.38f}, {0.5f, 0.72f, 0.38f, 0.88f}}; break;
    case '+': s = {{0.26f, 0.5f, 0.74f, 0.5f}, {0.5f, 0.3f, 0.5f, 0.7f}}; break;
    case '-': s = {{0.28f, 0.5f, 0.72f, 0.5f}}; break;
    default: break;
  }
  return s;
}

float SegmentDistance(float px, float py, const Stroke& s) {
  const float dx = s.x1 - s.x0, dy = s.y1 - s.y0, len2 = dx * dx + dy * dy;
  // u is the nearest point as a fraction of the stroke. Clamping it rounds the ends, and the
  // length test keeps a dot from dividing by zero.
  float u = len2 > 0 ? ((px - s.x0) * dx + (py - s.y0) * dy) / len2 : 0.f;
  u = std::clamp(u, 0.f, 1.f);
  const float ex = px - (s.x0 + u * dx), ey = py - (s.y0 + u * dy);
  return std::sqrt(ex * ex + ey * ey);
}

GlyphStrip MakeStrip(int32_t cellWidth, int32_t height) {
  GlyphStrip strip;
  strip.cellWidth = cellWidth;
  strip.width = cellWidth * kBurnCells;
  strip.height = height;
  strip.pixels.assign(size_t(strip.width) * size_t(height), 0u);
  // Strokes are laid out in pixels of a cell as wide as it is and as tall as
  // its height; the stroke width follows the cell width.
  const float half = 0.09f * float(cellWidth), rim = half + std::max(1.f, 0.07f * float(cellWidth));
  for (int32_t cell = 0; cell < kBurnCells; ++cell) {
    const std::vector<Stroke> unit = GlyphStrokes(kBurnAlphabet[cell]);
    std::vector<Stroke> px;
    for (const Stroke& s : unit)
      px.push_back({s.x0 * cellWidth, s.y0 * height, s.x1 * cellWidth, s.y1 * height});
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < cellWidth; ++x) {
        float d = 1e9f;
        for (const Stroke& s : px) d = std::min(d, SegmentDistance(x + 0.5f, y + 0.5f, s));
        // With cellWidth 21, half is 1.89 and rim 3.36. At d = 2 fill is 0.39 and cover 1, an
        // opaque grey of 99; at d = 3 fill is 0 and cover 0.86, black at alpha 219.
        const float fill = std::clamp(half - d + 0.5f, 0.f, 1.f), cover = std::clamp(rim - d + 0.5f, 0.f, 1.f);
        if (cover <= 0) continue;
        // The colour is not premultiplied, hence the division by cover, which the skip above keeps
        // from being zero. As rim exceeds half, fill never exceeds cover and v stays within 255.
        const uint32_t a = uint32_t(std::lround(cover * 255)), v = uint32_t(std::lround(255 * fill / cover));
        // Rows are stored bottom first, while y counts from the top.
        strip.pixels[size_t(height - 1 - y) * size_t(strip.width) + size_t(cell * cellWidth + x)] =
            a << 24 | v << 16 | v << 8 | v;
      }
  }
  return strip;
}

}  // namespace

// call_once lets several threads ask at the same time, and the static array keeps the returned
// reference valid. The array is indexed by the kind's number, so these four lines must follow the
// enum's order.
const GlyphStrip& BurnGlyphStrip(BurnStripKind kind) {
  static std::once_flag once;
  static GlyphStrip strips[4];
  std::call_once(once, [] {
    strips[0] = MakeStrip(21, 32);
    strips[1] = MakeStrip(42, 64);
    strips[2] = MakeStrip(21, 64);
    strips[3] = MakeStrip(42, 128);
  });
  return strips[int(kind)];
}

std::vector<uint8_t> BurnStripBitmap(BurnStripKind kind) {
  const GlyphStrip& g = BurnGlyphStrip(kind);
  std::vector<uint8_t> out = NewIconBitmap(g.width, g.height);
  uint8_t* p = out.data() + 54;
  for (uint32_t v : g.pixels) {
    // Shifting writes the low byte first on any host, so alpha is the last of the four.
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
    p += 4;
  }
  return out;
}

// An object index out of range, or an object with a negative shot, falls back to the active shot.
// That can be negative too, so PerspectBurnText tests the result.
int32_t BurnShotOfView(const SceneDoc& doc, int32_t lockObj) {
  const int32_t n = TableRows(doc, A_OBJECT);
  const int32_t s = lockObj >= 0 && lockObj < n ? ObjectRow(doc, lockObj).Int(OBJ_SHOT, 0) : -1;
  return s >= 0 ? s : doc.activeShot;
}

// The caller's bit says which setting of burnin_when governs its view. The text is emptied first,
// so a view that is switched off never shows a stale one.
bool PerspectBurnText(SceneDoc& doc, int32_t lockObj, int32_t frame, uint32_t bit, std::string& out) {
  out.clear();
  if (!(UiState(doc).burnin_when & bit)) return false;
  const int32_t shot = BurnShotOfView(doc, lockObj);
  return shot >= 0 && BurnText(DocShotCacheTable(doc), shot, frame, UiState(doc).burnin_mode, out);
}

bool CamBurnText(SceneDoc& doc, int32_t shot, int32_t frame, std::string& out) {
  out.clear();
  if (!(UiState(doc).burnin_when & BURN_CAMERA) || shot < 0 || shot >= TableRows(doc, A_SHOT)) return false;
  return BurnText(DocShotCacheTable(doc), shot, frame, UiState(doc).burnin_mode, out);
}

std::vector<uint8_t> BurnStripPremultiplied(BurnStripKind kind) {
  const GlyphStrip& g = BurnGlyphStrip(kind);
  std::vector<uint8_t> out(g.pixels.size() * 4);
  for (size_t i = 0; i < g.pixels.size(); ++i) {
    const uint32_t v = g.pixels[i], a = v >> 24;
    // Adding 127 before the division rounds to nearest: c = 200 at a = 128 gives 25727 / 255 =
    // 100.
    const auto pre = [a](uint32_t c) { return static_cast<uint8_t>((c * a + 127) / 255); };
    out[4 * i] = pre(v & 0xFF);
    out[4 * i + 1] = pre((v >> 8) & 0xFF);
    out[4 * i + 2] = pre((v >> 16) & 0xFF);
    out[4 * i + 3] = static_cast<uint8_t>(a);
  }
  return out;
}

// Pixels twice as wide as high show a 21 x 64 cell in the proportions of 42 x 64, the same as the
// normal 21 x 32, so the tall strips keep the glyphs' shape.
BurnStripKind SaveSeqBurnStrip(double pixelAspect, int32_t width) {
  const bool tall = pixelAspect >= 1.5, doubled = width >= 3840;
  if (tall) return doubled ? BurnStripKind::tallDoubled : BurnStripKind::tall;
  return doubled ? BurnStripKind::doubled : BurnStripKind::normal;
}

// For w = 1920, g = 21, h = 32 the room is (1920 - 64 - 16) / 21 = 87 characters, which puts the
// opening brace at x = 13; one more would put it at -8.
size_t BurnTextRoom(int32_t w, int32_t g, int32_t h) {
  // The first glyph's left edge stays inside: w - 2h - h/2 - g (n - 2) >= 0
  // for the n - 2 characters between the braces; one at least, so that a
  // narrow picture keeps the kind of text it shows.
  const int64_t n = g > 0 ? (int64_t(w) - 2 * int64_t(h) - h / 2) / g : 0;
  return size_t(std::max<int64_t>(1, n));
}

namespace {

// A metadata text as burnt: at most maxInner characters, ending before the
// first control or non-ASCII byte.
std::string MetaText(const char* v, size_t maxInner) {
  std::string s;
  for (; v && *v && s.size() < maxInner; ++v) {
    const unsigned char c = static_cast<unsigned char>(*v);
    if (c < 32 || c >= 127) break;
    s.push_back(char(c));
  }
  return s;
}

std::string Number(int64_t n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(n));
  return buf;
}

}  // namespace

// Fails only when a timestamp or timecode is wanted and the frame can't be fetched. maxInner cuts
// metadata alone; numbers and the computed time are never shortened.
bool BurnText(ShotCacheTable& t, int32_t shot, int32_t frame, int32_t mode, std::string& out, size_t maxInner) {
  out.clear();
  std::string text;
  if (mode == BURN_FORCEMATCH) {
    text = Number(int64_t(frame) + ShotReaderFirstNumber(t, shot));
  } else if (mode == BURN_TSTAMP || mode == BURN_TCODE) {
    ImgBuffer* img = FetchShotFrameAt(t, shot, frame);
    if (!img) return false;
    // MetaText copies the characters, so the text no longer depends on the image when it is
    // released on the next line.
    text = MetaText(img->MetaValue(mode == BURN_TSTAMP ? "timestamp" : "timecode"), maxInner);
    img->Release();
    // Without a stored timestamp the time is computed from the frame and the rate, and a "+" marks
    // it: frame 48 at 24 per second gives "2.000000+". An unknown rate gives "0.000000+".
    if (text.empty() && mode == BURN_TSTAMP) {
      const SceneDoc* doc = t.Doc();
      const double rate = doc ? ShotRow(*doc, shot).Rate() : 0;
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.6f+", rate > 0 ? frame / rate : 0.0);
      text = buf;
    }
  }
  // Reached by the remaining modes and by a missing timecode, which thus falls back to the frame
  // number.
  if (text.empty()) text = Number(int64_t(frame) + ShotFirstFrameNumber(t, shot));
  out = "{" + text + "}";
  return true;
}

// The right edge doesn't depend on n, so longer text grows to the left. For "{1}" at w = 1920, g =
// 21 and cellHeight 32 the glyphs start at 1819, 1840 and 1861. One cell height stays free below.
BurnPlace BurnGlyphPlace(int32_t i, int32_t n, int32_t w, int32_t h, int32_t g, int32_t cellHeight) {
  return {w - 2 * cellHeight - cellHeight / 2 - g * (n - 2) + i * g, h - 2 * cellHeight};
}

namespace {

// Copies src to dst row by row and blends the text on the way. Each worker index has its own row
// buffer, so parallel batches share no scratch memory. Text and strip are held by reference and
// must outlive the task.
class BurnImgTask final : public ParallelTask {
 public:
  BurnImgTask(const std::string& text, const GlyphStrip& strip, ImgBuffer* src, ImgBuffer* dst, int workers)
      : text_(text), strip_(strip), src_(src), dst_(dst), w_(src->Wid()), h_(src->Hei()) {
    const int32_t n = int32_t(text.size());
    const BurnPlace p = BurnGlyphPlace(0, n, w_, h_, strip.cellWidth, strip.height);
    x0_ = p.x, y_ = p.y;
    const size_t bytes = (size_t(3) * size_t(w_) + 511) & ~size_t{511};
    rows_.assign(size_t(std::max(1, workers)), std::vector<uint8_t>(bytes));
  }

  void Run(int first, int count, int worker) override {
    uint8_t* row = rows_[size_t(worker)].data();
    const int32_t g = strip_.cellWidth;
    for (int r = first; r < first + count; ++r) {
      src_->GetRow8(0, r, w_, row);
      if (r >= y_ && r < y_ + strip_.height) {
        for (size_t i = 0; i < text_.size(); ++i) {
          const int32_t cell = BurnCellOf(text_[i]);
          // A metadata character without a cell leaves a gap, because the position follows i and
          // not the glyphs drawn.
          if (cell < 0) continue;
          const int32_t gx = x0_ + int32_t(i) * g;
          // Clips at both picture edges: with gx = -8 the first 8 columns of the glyph are
          // skipped, since writing them would land before the row buffer.
          for (int32_t k = std::max(0, -gx); k < g && gx + k < w_; ++k) {
            const uint32_t s = strip_.At(cell * g + k, r - y_), a = s >> 24;
            uint8_t* px = row + size_t(3) * size_t(gx + k);
            px[0] = BurnBlend(s & 255, a, px[0]);
            px[1] = BurnBlend(s >> 8 & 255, a, px[1]);
            px[2] = BurnBlend(s >> 16 & 255, a, px[2]);
          }
        }
      }
      dst_->PutRow8(0, r, w_, row);
    }
  }

 private:
  const std::string& text_;
  const GlyphStrip& strip_;
  ImgBuffer* src_;
  ImgBuffer* dst_;
  int32_t w_, h_, x0_ = 0, y_ = 0;
  std::vector<std::vector<uint8_t>> rows_;
};

}  // namespace

// Returns a new image that the caller must release and leaves img alone; null means that nothing
// was made. The strip must be 32-bit because the blend reads alpha from the top byte.
ImgBuffer* BurnTextIntoImage(const std::string& text, const GlyphStrip& strip, ImgBuffer* img,
                             ParallelTaskPool* pool) {
  if (!img || img->Wid() <= 0 || img->Hei() <= 0 || strip.bitCount != 32 || strip.cellWidth <= 0) return nullptr;
  ImgBuffer* res = NewGeneric24(img->Wid(), img->Hei());
  if (!res) return nullptr;
  res->CopyMetaFrom(img);
  if (img->MaskState() == 1) {
    // The picture's alpha goes to the written frame unchanged.
    if (!res->SetMaskState(1)) {
      res->Release();
      return nullptr;
    }
    std::vector<uint8_t> mask(size_t(img->Wid()));
    for (int y = 0; y < img->Hei(); ++y) {
      img->GetMaskRow(0, y, img->Wid(), mask.data());
      res->PutMaskRow(0, y, img->Wid(), mask.data());
    }
  }
  if (!pool) pool = ParallelPool();
  // A pool that is already active isn't entered again: the rows then run on this thread as worker
  // 0, for which the task keeps one buffer even with no workers.
  const int workers = pool && !pool->Active() ? pool->Workers() : 0;
  BurnImgTask task(text, strip, img, res, workers);
  if (workers > 0)
    pool->Run(task, 0, img->Hei(), 16);
  else
    task.Run(0, img->Hei(), 0);
  return res;
}

// Takes over the caller's reference: the result is either img itself or a new image with img
// released, so the caller must go on with the returned pointer. If burning fails, the frame is
// still delivered, without text.
ImgBuffer* BurnIntoImage(ShotCacheTable& t, int32_t shot, int32_t frame, ImgBuffer* img) {
  const SceneDoc* doc = t.Doc();
  if (!img || !doc || !(UiState(*doc).burnin_when & BURN_SAVESEQ)) return img;
  const GlyphStrip& strip = BurnGlyphStrip(SaveSeqBurnStrip(ShotPixelAspect(t, shot), img->Wid()));
  std::string text;
  if (!BurnText(t, shot, frame, UiState(*doc).burnin_mode, text, BurnTextRoom(img->Wid(), strip.cellWidth, strip.height)))
    return img;
  ImgBuffer* res = BurnTextIntoImage(text, strip, img);
  if (!res) return img;
  img->Release();
  return res;
}

namespace {

class BurnSaveSeqHooks final : public SaveSeqHooksOver {
 public:
  using SaveSeqHooksOver::SaveSeqHooksOver;
  // Replaces the wrapped table's version without calling it.
  ImgBuffer* BurnFrameInfo(ShotCacheTable& t, int32_t shot, int32_t frame, ImgBuffer* img) override {
    return BurnIntoImage(t, shot, frame, img);
  }
};

}  // namespace

SaveSeqHooks& BurnSaveSeqForm(SaveSeqHooks& below) {
  // Made once over the first below (the program's table runs the batch
  // table's first).
  static BurnSaveSeqHooks hooks(below);
  return hooks;
}

// ---- preview movies

namespace {

// Sub-pixel positions of 4, 9 and 16 passes, in 1/n units.
constexpr double kP4[] = {3 / 8., 1 / 4., 1 / 8., 3 / 4., 7 / 8., 1 / 4., 5 / 8., 3 / 4.};
// Pairs of numbers, one per pass. The second numbers are the nine odd eighteenths, each used once,
// and the first take 1/6, 1/2 and 5/6 three times each, which spreads the passes over rows and
// columns.
constexpr double kP9[] = {1 / 2., 1 / 2., 1 / 6., 17 / 18., 1 / 2., 1 / 6., 1 / 2., 5 / 6., 1 / 6., 5 / 18.,
                          5 / 6., 7 / 18., 1 / 6., 11 / 18., 5 / 6., 13 / 18., 5 / 6., 1 / 18.};
constexpr double kP16[] = {3 / 8., 7 / 16., 5 / 8., 1 / 16., 7 / 8., 3 / 16., 1 / 8., 1 / 16.,
                           3 / 8., 11 / 16., 7 / 8., 7 / 16., 5 / 8., 9 / 16., 3 / 8., 15 / 16.,
                           5 / 8., 5 / 16., 1 / 8., 9 / 16., 1 / 8., 13 / 16., 3 / 8., 3 / 16.,
                           7 / 8., 15 / 16., 7 / 8., 11 / 16., 1 / 8., 5 / 16., 5 / 8., 13 / 16.};
// Each table is a permutation of 0 to n - 1, giving every pass its own time slot. A repeated
// number would sample one moment twice and leave another out.
constexpr int32_t kT9[] = {3, 8, 1, 4, 7, 6, 2, 5, 0};
constexpr int32_t kT16[] = {15, 9, 12, 7, 14, 0, 4, 2, 8, 13, 1, 5, 10, 11, 6, 3};
constexpr int32_t kT25[] = {5, 14, 12, 0, 17, 23, 24, 20, 4, 11, 18, 21, 9, 22, 16, 1, 7, 3, 15, 8, 13, 2, 10, 19, 6};
constexpr int32_t kT36[] = {26, 8,  23, 5,  1,  0,  21, 32, 35, 2, 30, 33, 13, 3,  11, 20, 4,  16,
                            34, 18, 9,  31, 15, 25, 24, 22, 28, 29, 6, 27, 12, 10, 19, 17, 14, 7};

double FourDigits(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.4g", v);
  return std::strtod(buf, nullptr);
}

// The n x n points of a lattice of pitch 1/n turned by 30 degrees inside the
// unit square, by i then j; even n puts the centre between points.
std::vector<double> TurnedLattice(int32_t n) {
  // c and s already contain the pitch 1/n. With odd n the point i = j = 0 falls on the centre
  // (0.5, 0.5); with even n the half step o moves the points off it.
  const double c = std::cos(std::numbers::pi / 6) / n, s = std::sin(std::numbers::pi / 6) / n, o = n % 2 ? 0.0 : 0.5;
  std::vector<double> p;
  for (int32_t i = -2 * n; i <= 2 * n; ++i)
    for (int32_t j = -2 * n; j <= 2 * n; ++j) {
      const double a = i + o, b = j + o, x = 0.5 + a * c - b * s, y = 0.5 + a * s + b * c;
      // The range of i and j reaches well beyond the square, and this test picks what lies inside:
      // 25 points for n = 5 and 36 for n = 6, matching the lengths of kT25 and kT36.
      if (x < 0 || x >= 1 || y < 0 || y >= 1) continue;
      p.push_back(FourDigits(x));
      p.push_back(FourDigits(y));
    }
  return p;
}

template <size_t N>
std::vector<double> Table(const double (&t)[N]) {
  return std::vector<double>(t, t + N);
}
template <size_t N>
std::vector<int32_t> Table(const int32_t (&t)[N]) {
  return std::vector<int32_t>(t, t + N);
}

}  // namespace

// Modes 1 to 3 give 4, 9 and 16 positions without times; modes 4 to 7 give 9, 16, 25 and 36 with a
// time slot each. Any other mode is a single pass through the centre. Positions and times must
// have the same count.
MovieSampling MovieSamplingFor(int32_t mode) {
  MovieSampling m;
  switch (mode) {
    case 1: m.offsets = Table(kP4); break;
    case 2: case 4: m.offsets = Table(kP9); break;
    case 3: case 5: m.offsets = Table(kP16); break;
    case 6: m.offsets = TurnedLattice(5); break;
    case 7: m.offsets = TurnedLattice(6); break;
    default: m.offsets = {0.5, 0.5}; break;
  }
  m.count = int32_t(m.offsets.size() / 2);
  switch (mode) {
    case 4: m.times = Table(kT9); break;
    case 5: m.times = Table(kT16); break;
    case 6: m.times = Table(kT25); break;
    case 7: m.times = Table(kT36); break;
    default: break;
  }
  return m;
}

// The result is a fraction of a frame. A full 360 degree shutter uses slot centres, so
// neighbouring frames don't sample their common boundary twice: n = 4 gives 0.125, 0.375, 0.625,
// 0.875. Other angles include both ends: 180 degrees gives 0, 1/6, 1/3, 1/2.
double MovieSampleTime(int32_t t, int32_t n, double shutterAngle, double shutterPhase) {
  if (shutterAngle == 360) return ((t + 0.5) / n * 360 + shutterPhase) / 360;
  return (n > 1 ? double(t) / (n - 1) * shutterAngle : 0.0) / 360 + shutterPhase / 360;
}

// For 1440 x 1080 at aspect 16/9, square pixels give 1920 x 1080; otherwise the width stays 1440
// and pixelAspect becomes 1.333.
MovieSize PreviewMovieSize(int32_t w, int32_t h, double aspect, bool squarePixels, int32_t maxViewportW,
                           int32_t maxViewportH, int32_t maxRenderbuffer, bool stereoOverUnder) {
  MovieSize m;
  m.width = w, m.height = h;
  if (w <= 0 || h <= 0) return m;
  if (squarePixels) {
    m.width = int32_t(std::lround(h * aspect));
    m.pixelAspect = 1;
  } else {
    m.pixelAspect = h * aspect / w;
  }
  // A width rounded to zero would divide by zero below.
  if (m.width <= 0) return m;
  // The tightest limit decides, and the picture is only ever shrunk: 3840 x 2160 with all limits
  // at 1920 gives s = 0.5 and 1920 x 1080.
  const double s = std::min({double(maxViewportW) / m.width, double(maxViewportH) / m.height,
                             double(maxRenderbuffer) / std::max(m.width, m.height)});
  if (s < 1) {
    m.width = int32_t(m.width * s);
    m.height = int32_t(m.height * s);
  }
  // Doubling comes after the scaling, so the limits apply to one picture and not to the stacked
  // pair.
  if (stereoOverUnder) m.height *= 2;
  return m;
}

bool MovieFrameBytes(int32_t w, int32_t h, size_t& bytes) {
  bytes = 0;
  if (w <= 0 || h <= 0) return false;
  // Widened first, because the product overflows 32 bits; even the largest int32_t sizes fit in
  // 64. The size stays 0 whenever the answer is false.
  const uint64_t b = uint64_t(w) * uint64_t(h) * 4;
  // Sums of the passes take twice that; keep both well inside a buffer.
  if (b > (uint64_t(1) << 36) || b * 2 > uint64_t(SIZE_MAX) / 4) return false;
  bytes = size_t(b);
  return true;
}

namespace {

// 0 is the plain loop, 1 SSE2 and 2 AVX2; a negative path picks by processor. On x86 a given path
// is used unchecked, so a caller passing 2 must know that AVX2 is there.
int32_t PassPath(int32_t path) {
#if defined(__x86_64__) || defined(__i386__)
  if (path >= 0) return path;
  return (CpuFeatures & CPU_AVX2) ? 2 : 1;
#else
  (void)path;
  return 0;
#endif
}

// Handles what the vector loops left, from their returned count on. The 16-bit sums hold 257
// passes of 255 (65535) before they wrap.
void AccumulatePlain(const uint8_t* p, uint16_t* s, size_t from, size_t n) {
  for (size_t i = from; i < n; ++i) s[i] = uint16_t(s[i] + p[i]);
}

// Fixed-point division with a rounded-down reciprocal, so a result can be one low: nine passes of
// 200 sum to 1800, and 1800 * 7281 >> 16 is 199.
void AveragePlain(const uint16_t* s, uint32_t recip, uint8_t* out, size_t from, size_t n) {
  for (size_t i = from; i < n; ++i) out[i] = uint8_t(std::min<uint32_t>(255, (s[i] * recip) >> 16));
}

#if defined(__x86_64__) || defined(__i386__)
size_t AccumulateSse2(const uint8_t* p, uint16_t* s, size_t n) {
  const __m128i zero = _mm_setzero_si128();
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    __m128i* d = reinterpret_cast<__m128i*>(s + i);
    _mm_storeu_si128(d, _mm_add_epi16(_mm_loadu_si128(d), _mm_unpacklo_epi8(v, zero)));
    _mm_storeu_si128(d + 1, _mm_add_epi16(_mm_loadu_si128(d + 1), _mm_unpackhi_epi8(v, zero)));
  }
  return i;
}

// The reciprocal is at most 32768 (two passes and more), so the high half of
// the 16-bit product is the rounded-down quotient and fits a signed pack.
size_t AverageSse2(const uint16_t* s, uint32_t recip, uint8_t* out, size_t n) {
  // 32768 turns negative in int16_t but keeps its bits, and the unsigned multiply reads them
  // correctly. The saturating pack matches the plain loop's limit of 255.
  const __m128i r = _mm_set1_epi16(int16_t(recip));
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i a = _mm_mulhi_epu16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)), r);
    const __m128i b = _mm_mulhi_epu16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 8)), r);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(a, b));
  }
  return i;
}

// The attribute enables AVX2 for this function alone, so it may run only where the processor has
// it.
__attribute__((target("avx2"))) size_t AccumulateAvx2(const uint8_t* p, uint16_t* s, size_t n) {
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m256i v = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
    __m256i* d = reinterpret_cast<__m256i*>(s + i);
    _mm256_storeu_si256(d, _mm256_add_epi16(_mm256_loadu_si256(d), v));
  }
  return i;
}

__attribute__((target("avx2"))) size_t AverageAvx2(const uint16_t* s, uint32_t recip, uint8_t* out, size_t n) {
  const __m256i r = _mm256_set1_epi16(int16_t(recip));
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i a = _mm256_mulhi_epu16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i)), r);
    const __m256i b = _mm256_mulhi_epu16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + 16)), r);
    // The pack works per 128-bit lane: put the quarters back in order.
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), packed);
  }
  return i;
}
#endif

}  // namespace

// Adds to whatever sums holds and never clears it. The vector loops do whole blocks of 16 bytes
// and the plain loop finishes the rest.
void AccumulateMoviePass(const uint8_t* pass, uint16_t* sums, size_t bytes, int32_t path) {
  size_t done = 0;
#if defined(__x86_64__) || defined(__i386__)
  const int32_t p = PassPath(path);
  if (p == 2) done = AccumulateAvx2(pass, sums, bytes);
  else if (p == 1) done = AccumulateSse2(pass, sums, bytes);
#else
  (void)path;
#endif
  AccumulatePlain(pass, sums, done, bytes);
}

void AverageMoviePasses(const uint16_t* sums, int32_t passes, uint8_t* out, size_t bytes, int32_t path) {
  if (passes <= 0) return;
  const uint32_t recip = 65536u / uint32_t(passes);
  size_t done = 0;
#if defined(__x86_64__) || defined(__i386__)
  // For one pass the reciprocal is 65536, which becomes 0 in the vector loops' 16 bits and would
  // give black, so that case takes the plain loop.
  const int32_t p = passes > 1 ? PassPath(path) : 0;
  if (p == 2) done = AverageAvx2(sums, recip, out, bytes);
  else if (p == 1) done = AverageSse2(sums, recip, out, bytes);
#else
  (void)path;
#endif
  AveragePlain(sums, recip, out, done, bytes);
}
