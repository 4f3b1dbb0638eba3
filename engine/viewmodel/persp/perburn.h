// Time burn-in: the frame's number, force-matched number, timestamp or
// timecode as a short row of glyphs from a built-in strip in the lower right
// corner of a picture, and the sequence writer's burnt copy of a frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shots/saveseq.h"

class ImgBuffer;
class ParallelTaskPool;
class SceneDoc;
class ShotCacheTable;

// Destinations (bits of burnin_when) and kinds (burnin_mode).
enum : uint32_t { BURN_INTACTV = 1, BURN_PREVIEW = 2, BURN_CAMERA = 4, BURN_SAVESEQ = 8 };
enum : int32_t { BURN_FRAMENO = 0, BURN_FORCEMATCH = 1, BURN_TSTAMP = 2, BURN_TCODE = 3 };

// The characters of the strips' cells, in order.
extern const char kBurnAlphabet[];
constexpr int32_t kBurnCells = 18;
// The cell of c, -1 for a character outside the alphabet.
int32_t BurnCellOf(char c);

enum class BurnStripKind { normal, doubled, tall, tallDoubled };
// A 32-bit glyph strip: kBurnCells cells of cellWidth x height in a row,
// 0xAARRGGBB pixels (alpha not premultiplied), bottom row first.
struct GlyphStrip {
  int32_t width = 0, height = 0, cellWidth = 0, bitCount = 32;
  std::vector<uint32_t> pixels;
  // The pixel of column x, row y counted from the top.
  uint32_t At(int32_t x, int32_t y) const { return pixels[size_t(height - 1 - y) * size_t(width) + size_t(x)]; }
};
// The built-in strips: 378 x 32, 756 x 64, 378 x 64 and 756 x 128 pixels.
const GlyphStrip& BurnGlyphStrip(BurnStripKind kind);
// The strip as a 32-bit bitmap file image, for the views' glyph sheets.
std::vector<uint8_t> BurnStripBitmap(BurnStripKind kind);
// The shot a perspective view burns: the locked object's, the active shot's
// when unlocked or the object has none.
int32_t BurnShotOfView(const SceneDoc& doc, int32_t lockObj);
// A perspective view's text at frame f for destination bit (BURN_INTACTV,
// or BURN_PREVIEW in a movie): false when the bit is clear or nothing is
// to be drawn.
bool PerspectBurnText(SceneDoc& doc, int32_t lockObj, int32_t frame, uint32_t bit, std::string& out);
// A camera view's text for its shot at frame f: false when the camera-view
// bit is clear or nothing is to be drawn.
bool CamBurnText(SceneDoc& doc, int32_t shot, int32_t frame, std::string& out);
// The strip's pixels as a bitmap painter blends them: blue, green, red,
// alpha bytes (bottom row first) with each colour premultiplied by alpha,
// (c x A + 127) / 255.
std::vector<uint8_t> BurnStripPremultiplied(BurnStripKind kind);
// The sequence writer's choice: tall from a pixel aspect of 1.5, doubled from
// 3840 pixels wide.
BurnStripKind SaveSeqBurnStrip(double pixelAspect, int32_t width);

// The text of shot s at frame f ("{" + text + "}") for the kind; false when
// nothing is to be drawn (a timestamp or timecode without a frame image).
// Metadata texts are cut to maxInner characters.
bool BurnText(ShotCacheTable& t, int32_t shot, int32_t frame, int32_t mode, std::string& out,
              size_t maxInner = 64);
// The most characters between the braces that fit into a picture w pixels
// wide with cells g x h (one at least).
size_t BurnTextRoom(int32_t w, int32_t g, int32_t h);

// Where glyph i of a text of n characters goes in a w x h picture with cells
// g x h: the centre of its quad for the OpenGL painters, its top-left corner
// for the bitmap painters.
struct BurnPlace {
  int32_t x = 0, y = 0;
};
BurnPlace BurnGlyphPlace(int32_t i, int32_t n, int32_t w, int32_t h, int32_t g, int32_t cellHeight);

// One channel of a strip pixel with alpha A over picture channel c.
inline uint8_t BurnBlend(uint32_t strip, uint32_t alpha, uint32_t c) {
  const uint32_t a = 257 * alpha, t = a * strip + (65535 - a) * c;
  return uint8_t((t >> 16) + (t >> 23));
}

// A new 8-bit copy of img (metadata and mask with it) with text burnt in
// from strip, rows spread over pool (null: the process-wide pool; inline
// without workers or when it is busy). Null when memory for the copy could
// not be had; img is left alone either way.
ImgBuffer* BurnTextIntoImage(const std::string& text, const GlyphStrip& strip, ImgBuffer* img,
                             ParallelTaskPool* pool = nullptr);
// The sequence writer's burn-in: img itself when the Save Sequence bit is
// clear, no text results or the copy could not be made; else the burnt copy,
// and the given image's use is released.
ImgBuffer* BurnIntoImage(ShotCacheTable& t, int32_t shot, int32_t frame, ImgBuffer* img);

// The burn-in over the writer's hooks below (their other answers stay), made
// once over the first below given.
SaveSeqHooks& BurnSaveSeqForm(SaveSeqHooks& below);

// ---- preview movies: passes, their offsets and times, the output size and
// the averaging of the passes.

// Passes of a movie mode (0 "None" .. 7 "MoBlur Max"): sub-pixel offsets
// (x, y in 0..1) and, in the blur modes (4 and up), the time index of each.
struct MovieSampling {
  int32_t count = 1;
  std::vector<double> offsets;  // x0, y0, x1, y1, ...
  std::vector<int32_t> times;   // empty outside the blur modes
};
MovieSampling MovieSamplingFor(int32_t mode);
// The sub-frame time of pass time index t of n over the shutter, in frames.
double MovieSampleTime(int32_t t, int32_t n, double shutterAngle, double shutterPhase);

// Output size of a shot picture w x h of image aspect: square pixels widen
// it to h x aspect; the viewport and renderbuffer limits shrink both sides;
// a stereo over/under frame doubles the height.
struct MovieSize {
  int32_t width = 0, height = 0;
  double pixelAspect = 1;
};
MovieSize PreviewMovieSize(int32_t w, int32_t h, double aspect, bool squarePixels, int32_t maxViewportW,
                           int32_t maxViewportH, int32_t maxRenderbuffer, bool stereoOverUnder);
// Bytes of one RGBA frame of w x h; false when that is not a sensible size
// (not positive, or beyond what a buffer may hold).
bool MovieFrameBytes(int32_t w, int32_t h, size_t& bytes);

// Code paths of the pass loops: -1 the widest CpuFeatures allows, 0 plain,
// 1 SSE2, 2 AVX2. All give the same bytes.
// Adds every byte of a pass to its 16-bit sum.
void AccumulateMoviePass(const uint8_t* pass, uint16_t* sums, size_t bytes, int32_t path = -1);
// Each byte = min(255, sum x floor(65536 / passes) / 65536), rounding down.
void AverageMoviePasses(const uint16_t* sums, int32_t passes, uint8_t* out, size_t bytes, int32_t path = -1);
