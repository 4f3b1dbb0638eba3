/*
 * Fills a frame from an image and blends colours out of it at fractional positions. Load settles
 * how the pixels are held, as borrowed bytes or copied float rows, and MTGFrame::Rgb hides that
 * choice from the samplers. The three wider filters share SampleTable and differ only in tap count
 * and weight table, while bilinear goes to the inline header code. Load must finish before
 * sampling starts, since the samplers only read the frame.
 */
#include "texture/mtgsample.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/image.h"
#include "imaging/plnkern.h"
#include "imaging/resample.h"
#include "texture/mtgimage.h"

namespace {

// The image's bytes, read in place, give back its own float rows: checked on
// the first, middle and last rows.
bool ReadsInPlace(ImgBuffer& img, const MTGFrame& f) {
  std::vector<float> row(3 * static_cast<size_t>(f.W));
  for (int32_t y : {0, f.H / 2, f.H - 1}) {
    img.GetRowFloat(0, y, f.W, row.data());
    for (int32_t x = 0; x < f.W; ++x) {
      float v[3];
      f.Rgb(x, y, v);
      // The comparison is by bits, so a conversion that rounds one checked value differently is
      // enough to refuse the borrowed bytes.
      for (int k = 0; k < 3; ++k)
        if (std::memcmp(&v[k], &row[3 * static_cast<size_t>(x) + k], sizeof(float)) != 0) return false;
    }
  }
  return true;
}

}  // namespace

void MTGFrame::Load(ImgBuffer& img, bool withAlpha, ParallelTaskPool* pool, bool inPlace) {
  W = img.Wid(), H = img.Hei();
  keepAlpha = withAlpha;
  bytes = nullptr, byteStride = 0;
  ImgFormatDesc d{};
  uint8_t* px = nullptr;
  if (inPlace && !withAlpha && W > 0 && H > 0 && img.DescribeFormat(&d, &px, nullptr) && px &&
      d.depth == IMG_DEPTH_8 && d.channels == 3 && d.bytesPerSample == 1 && d.width == W && d.height == H &&
      d.rowBytes >= 3 * static_cast<int64_t>(W)) {
    // Colour bytes are kept as a bitmap: bottom-up rows.
    for (int v = 0; v < 256; ++v) level[v] = static_cast<float>(v) * (1.0f / 255.0f);
    // The top row is stored last, so the step is negative: with H = 4 and rowBytes = 12, row 0 is
    // at px + 36 and row 3 at px. This is set before the check because Rgb reads through it.
    bytes = px + (H - 1) * d.rowBytes, byteStride = -d.rowBytes;
    if (ReadsInPlace(img, *this)) {
      rgb.clear();
      alpha.clear();
      return;
    }
    // Rgb picks its source by whether bytes is null, so a refused bitmap must be forgotten before
    // the rows are copied.
    bytes = nullptr, byteStride = 0;
  }
  rgb.resize(3 * static_cast<size_t>(W) * H);
  alpha.clear();
  if (withAlpha) alpha.resize(static_cast<size_t>(W) * H);
  class Rows : public ParallelTask {
   public:
    Rows(MTGFrame& f, ImgBuffer& i) : fr(f), img(i) {}
    // Each row writes its own slice of rgb and alpha, so the workers need no lock; both vectors
    // must have their full size first.
    void Run(int first, int count, int) override {
      for (int y = first; y < first + count; ++y) {
        img.GetRowFloat(0, y, fr.W, fr.rgb.data() + 3 * static_cast<size_t>(y) * fr.W);
        if (fr.keepAlpha) img.GetMaskRow(0, y, fr.W, fr.alpha.data() + static_cast<size_t>(y) * fr.W);
      }
    }
    MTGFrame& fr;
    ImgBuffer& img;
  } rows(*this, img);
  MTGRunTask(pool, rows, H);
}

namespace {

template <int32_t Taps>
bool SampleTable(const MTGFrame& f, const float* table, int32_t stride, double x, double y, float rgb[3],
                 float* alpha) {
  constexpr int32_t lo = Taps / 2 - 1;  // taps before the whole pixel
  rgb[0] = rgb[1] = rgb[2] = 0;
  // Positions snap to 1/64 pixel: x = 10.3 gives qx = 659, so whole pixel 10 and phase 19, and
  // four taps read columns 9 to 12.
  const double qx = std::nearbyint(x * 64), qy = std::nearbyint(y * 64);
  // Below the first tap's reach (or far beyond the image, or not a number).
  if (!(qx >= -64.0 * (lo + 1)) || !(qy >= -64.0 * (lo + 1)) || qx > 64.0 * (f.W + Taps) || qy > 64.0 * (f.H + Taps))
    return false;
  const int32_t cx = static_cast<int32_t>(qx), cy = static_cast<int32_t>(qy);
  // The shift rounds down for negatives too: x = -0.5 gives cx = -32, ix = -1 and px = 32, which
  // keeps the phase in 0 .. 63.
  const int32_t ix = cx >> 6, px = cx & 63, iy = cy >> 6, py = cy & 63;
  if (ix - lo >= f.W || iy - lo >= f.H) return false;
  const float* w = table + static_cast<size_t>(py) * PLN_PHASES * stride + static_cast<size_t>(px) * stride;
  float taps[3 * Taps * Taps];
  uint8_t a[Taps * Taps] = {};
  // When the taps all lie inside the frame the clamping is skipped; otherwise the edge pixels are
  // repeated outward.
  const bool fast = cx > 64 * lo - 1 && cy > 64 * lo - 1 && ix + Taps - lo < f.W && iy + Taps - lo < f.H;
  for (int32_t ky = 0; ky < Taps; ++ky) {
    int32_t r = iy - lo + ky;
    if (!fast) r = r < 0 ? 0 : (r >= f.H ? f.H - 1 : r);
    for (int32_t kx = 0; kx < Taps; ++kx) {
      int32_t c = ix - lo + kx;
      if (!fast) c = c < 0 ? 0 : (c >= f.W ? f.W - 1 : c);
      f.Rgb(c, r, taps + 3 * (ky * Taps + kx));
      if (f.keepAlpha) a[ky * Taps + kx] = f.A(c, r);
    }
  }
  float al = 255;
  FilterTapsFloatRgbA8(rgb, taps, a, &al, w, Taps * Taps);
  if (alpha) *alpha = f.keepAlpha ? al : 255.0f;
  return true;
}

}  // namespace

bool SampleBilinear(const MTGFrame& f, double x, double y, float rgb[3], float* alpha) {
  return mtgsample::Bilinear(f, x, y, rgb, alpha);
}

bool SampleLanczos2(const MTGFrame& f, double x, double y, float rgb[3], float* alpha) {
  return SampleTable<4>(f, PlnLanczos2Table(), PLN_PHASE4, x, y, rgb, alpha);
}

bool SampleMitchell2(const MTGFrame& f, double x, double y, float rgb[3], float* alpha) {
  return SampleTable<4>(f, PlnMitchell2Table(), PLN_PHASE4, x, y, rgb, alpha);
}

bool SampleLanczos3(const MTGFrame& f, double x, double y, float rgb[3], float* alpha) {
  return SampleTable<6>(f, PlnLanczos3Table(), PLN_PHASE6, x, y, rgb, alpha);
}

bool SampleFiltered(int32_t filter, const MTGFrame& f, double x, double y, float rgb[3], float* alpha) {
  switch (filter) {
    case MTG_LANCZOS2: return SampleLanczos2(f, x, y, rgb, alpha);
    case MTG_LANCZOS3: return SampleLanczos3(f, x, y, rgb, alpha);
    case MTG_MITCHELL2: return SampleMitchell2(f, x, y, rgb, alpha);
    default: return SampleBilinear(f, x, y, rgb, alpha);
  }
}
