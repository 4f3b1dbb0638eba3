/*
 * Turns keying settings into linear weights and limits, so that testing a pixel takes at most
 * three weighted sums and three comparisons. Setup fills a ScreenKey, whose pixel scale must match
 * the image that is tested with it. Blip filtering fetches a 16-bit frame, sets up a key at scale
 * 65536 and drops the blips whose surrounding box holds too few key pixels. The other direction
 * derives hue and thresholds from a colour, or from the dominant hue of a frame, and stores them
 * in the shot. Frames fetched here are also freed here.
 */
#include "features/grnscrn.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "features/blipparm.h"
#include "imaging/upsample.h"
#include "scene/doc.h"
#include "scenedb/rowread.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"
#include "shots/trkimage.h"

namespace {

constexpr double kDeg = 3.14159265358979323846 / 180.0;

int32_t SwatchByte(double x) {
  const double v = std::round(x * 255.0);
  // The negated test sends NaN to 0 along with the negative values.
  if (!(v > 0)) return 0;
  return v > 255 ? 255 : static_cast<int32_t>(v);
}

// Brightness, chrominance plane coordinates of a colour in 0..1.
void Chroma(double r, double g, double b, double& y, double& p, double& q) {
  // The 4/3 makes pure red p = 1 and pure blue q = 1. Pure green has y = 0.5 and p = q = -2/3,
  // which is hue -135.
  y = (r + 2 * g + b) / 4;
  p = (r - y) * 4 / 3;
  q = (b - y) * 4 / 3;
}

// The result lies in (-180, 180]: atan2 can give -180 for a negative zero q, and folding it to 180
// leaves one value per hue.
double HueDeg(double p, double q) {
  double h = std::atan2(q, p) / kDeg;
  if (h > 180) h -= 360;
  if (h <= -180) h += 360;
  return h;
}

// The caller frees the image with FreeRgba16Image. A shot without a cache gives null.
Rgba16Image* Frame16(SceneDoc& doc, int32_t shot, int32_t frame) {
  ShotCacheRef cache = DocShotCacheTable(doc).At(shot);
  return cache ? GetShotFrameRgba16(*cache, frame, nullptr) : nullptr;
}

std::atomic<bool> gFetchLogged{false};

}  // namespace

void ScreenKey::Setup(double luma, double chroma, double hueDeg, double tolDeg, double n) {
  const double h = hueDeg * kDeg, c = std::cos(h), s = std::sin(h);
  const double pw[3] = {1, -2.0 / 3, -1.0 / 3}, qw[3] = {-1.0 / 3, -2.0 / 3, 1};
  const double yw[3] = {0.25, 0.5, 0.25};
  for (int i = 0; i < 3; ++i) {
    // Dividing by n here lets IsKey take raw pixel values. Along is the chrominance in the
    // direction of the key hue, across the part at right angles to it.
    lumaW[i] = static_cast<float>(yw[i] / n);
    alongW[i] = static_cast<float>((c * pw[i] + s * qw[i]) / n);
    acrossW[i] = static_cast<float>((-s * pw[i] + c * qw[i]) / n);
  }
  lumaMin = static_cast<float>(luma);
  chromaMin = static_cast<float>(chroma);
  // The limit is a fixed width across the hue direction, not an angle tested per pixel. A
  // tolerance of 10 degrees gives 0.174, so a pixel with along 1 may be about 10 degrees off, but
  // one with along 0.25 about 35.
  acrossMax = static_cast<float>(std::sin(tolDeg * kDeg));
  // The swatch lies halfway between each threshold and 1, converted back with r = y + 0.75p and b
  // = y + 0.75q. Luma 0.375, chroma 0.25 and hue -135 give t 0.6875 and sat 0.625, so red and blue
  // become 91 and green, at 1.02, is clamped to 255.
  const double t = (lumaMin + 1.0) / 2, sat = (chromaMin + 1.0) / 2;
  const double red = t + 0.75 * sat * c, blue = t + 0.75 * sat * s, green = (4 * t - red - blue) / 2;
  swatchR = SwatchByte(red), swatchG = SwatchByte(green), swatchB = SwatchByte(blue);
}

void ScreenKey::Setup(const SceneDoc& d, int32_t s, double n) {
  doc = &d, shot = s;
  Setup(ShotRow(d, s).Dbl(SHOT_SCNLUMA, 0.375), ShotRow(d, s).Dbl(SHOT_SCNCHROMA, 0.25),
        ShotRow(d, s).Dbl(SHOT_SCNHUE, -135.0), ShotRow(d, s).Dbl(SHOT_SCNHUETOL, 10.0), n);
}

bool ScreenKey::RegionIsKey(float u, float v, const Rgba16Image& img) const {
  const int32_t W = img.width, H = img.height;
  // Pixel centres lie on whole numbers, hence the -0.5. With W 1920, u 0 and radius 20, xc is
  // 959.5 and the box takes columns 940 to 980.
  const double xc = ((u + 1.0) / 2) * W - 0.5, yc = ((v + 1.0) / 2) * H - 0.5;
  const int64_t x0 = std::max<int64_t>(0, std::llround(xc - radiusX));
  const int64_t x1 = std::min<int64_t>(W, std::llround(xc + radiusX) + 1);
  const int64_t y0 = std::max<int64_t>(0, std::llround(yc - radiusY));
  const int64_t y1 = std::min<int64_t>(H, std::llround(yc + radiusY) + 1);
  if (x1 <= x0 || y1 <= y0) return false;
  int64_t count = 0;
  for (int64_t y = y0; y < y1; ++y) {
    const uint16_t* p = img.Pixel(static_cast<int32_t>(x0), static_cast<int32_t>(y));
    for (int64_t x = x0; x < x1; ++x, p += 4) count += IsKey(p[0], p[1], p[2]) ? 1 : 0;
  }
  // The share is taken of the clipped box, so a blip at the border is judged by its visible pixels
  // alone.
  return static_cast<double>(count) >= static_cast<double>((x1 - x0) * (y1 - y0)) * coverage;
}

void FilterBlipsByScreen(const ScreenKey& key, const Rgba16Image& frame, std::vector<Blip>& blips, int32_t first,
                         uint32_t* histogram) {
  if (first < 0) first = 0;
  size_t out = std::min(blips.size(), static_cast<size_t>(first));
  // Compacts in place: out never passes i, so no unread blip is overwritten.
  for (size_t i = out; i < blips.size(); ++i) {
    const Blip& b = blips[i];
    if (key.RegionIsKey(b.u, b.v, frame)) {
      blips[out++] = b;
    } else if (histogram) {
      uint32_t& bin = histogram[std::min<int32_t>(b.amplitude >> 6, 383)];
      // The histogram is unsigned, so an empty bin must not be decremented.
      if (bin > 0) --bin;
    }
  }
  blips.resize(out);
}

void FilterBlipsByScreen(SceneDoc& doc, int32_t shot, int32_t frame, std::vector<Blip>& blips, int32_t first,
                         uint32_t* histogram) {
  Rgba16Image* img = shot >= 0 && shot < TableRows(doc, A_SHOT) ? Frame16(doc, shot, frame) : nullptr;
  if (!img) {
    if (!gFetchLogged.exchange(true))
      CurrentDocHooks().ErrorLogAdd("Screen keying: a frame could not be read; its blips were kept unfiltered");
    return;
  }
  gFetchLogged.store(false);
  ScreenKey key;
  key.Setup(doc, shot, 65536);
  const double radius = ShotRow(doc, shot).Dbl(SHOT_SCNRAD, 20.0);
  key.radiusX = radius;
  // The radius is in horizontal pixels; the pixel aspect converts it to rows.
  key.radiusY = radius * ShotPixelAspect(DocShotCacheTable(doc), shot);
  key.coverage = ShotRow(doc, shot).Dbl(SHOT_SCNCOV, 75.0) * 0.01;
  FilterBlipsByScreen(key, *img, blips, first, histogram);
  FreeRgba16Image(img);
}

ScreenKeyColor KeyFromColor(uint32_t colour) {
  const double R = colour & 0xFF, G = (colour >> 8) & 0xFF, B = (colour >> 16) & 0xFF;
  const double Y = (R + 2 * G + B) / 1020;
  const double P = (R / 255 - Y) * 4 / 3, Q = (B / 255 - Y) * 4 / 3;
  const double c = std::sqrt(P * P + Q * Q);
  ScreenKeyColor k;
  // This reverses the halfway rule of Setup's swatch, falling back to half the value where that
  // would be negative. Pure green has Y 0.5 and c 0.943, giving luma 0 and chroma 0.886.
  k.luma = std::min(1.0, 2 * Y - 1 < 0 ? Y / 2 : 2 * Y - 1);
  k.chroma = std::min(1.0, 2 * c - 1 < 0 ? c / 2 : 2 * c - 1);
  k.hue = HueDeg(P, Q);
  return k;
}

void SetKeyFromColor(SceneDoc& doc, int32_t shot, uint32_t colour) {
  const ScreenKeyColor k = KeyFromColor(colour);
  ShotEdit(doc, shot).SetGreenScreenColor(k.hue, k.luma, k.chroma);
}

ScreenKeyColor AutoKeyFromImage(const Rgba16Image& img) {
  constexpr int32_t kCols = 48, kRows = 32;
  struct Cell {
    double r = 0, g = 0, b = 0;
    int64_t n = 0;
  };
  std::vector<Cell> cells(kCols * kRows);
  const int32_t W = img.width, H = img.height;
  // Rounding up makes the grid cover the whole image. In a small one the last cells stay empty
  // with n 0: a width of 100 gives cw 3, and columns from 34 on hold nothing.
  const int32_t cw = (W + 47) / 48, ch = (H + 31) / 32;
  for (int32_t row = 0; row < kRows; ++row)
    for (int32_t col = 0; col < kCols; ++col) {
      Cell& c = cells[row * kCols + col];
      const int32_t x0 = col * cw, x1 = std::min(W, x0 + cw), y0 = row * ch, y1 = std::min(H, y0 + ch);
      double sr = 0, sg = 0, sb = 0;
      for (int32_t y = y0; y < y1; ++y) {
        const uint16_t* p = img.Pixel(x0, y);
        for (int32_t x = x0; x < x1; ++x, p += 4) sr += p[0], sg += p[1], sb += p[2], ++c.n;
      }
      if (c.n > 0) c.r = sr / c.n, c.g = sg / c.n, c.b = sb / c.n;
    }
  // Each cell's brightness, chrominance and rounded hue.
  struct Hue {
    double y, p, q;
    int32_t deg;  // rounded, -180..180
  };
  std::vector<Hue> hues(cells.size());
  for (size_t i = 0; i < cells.size(); ++i) {
    Hue& h = hues[i];
    Chroma(cells[i].r / 65536, cells[i].g / 65536, cells[i].b / 65536, h.y, h.p, h.q);
    h.deg = static_cast<int32_t>(std::lround(HueDeg(h.p, h.q)));
  }
  double bins[360] = {};
  // Lowers the chrominance limit until half of the 1536 cells pass. The bins are not cleared
  // between passes, so a cell votes again at each lower limit and strong colours weigh more.
  for (double m = 0.9;; m -= 0.005) {
    int32_t counted = 0;
    for (size_t i = 0; i < cells.size(); ++i) {
      const Cell& c = cells[i];
      // Skips cells where red is the largest, ties included, which also leaves out pure greys.
      if (c.n == 0 || (c.r >= c.g && c.r >= c.b)) continue;
      const Hue& h = hues[i];
      if (h.p * h.p + h.q * h.q <= m * m) continue;
      const int32_t deg = h.deg < 0 ? h.deg + 360 : h.deg;
      // Spreads each vote over nine degrees, from 1 at the centre to 0.2 at 4 degrees off,
      // wrapping around the circle.
      for (int32_t d = -4; d <= 4; ++d) bins[((deg + d) % 360 + 360) % 360] += 1 - 0.05 * d * d;
      ++counted;
    }
    if (counted >= 768 || m - 0.005 < 0.05) break;
  }
  int32_t best = 0;
  for (int32_t i = 1; i < 360; ++i)
    if (bins[i] > bins[best]) best = i;
  ScreenKeyColor k;
  k.hue = best > 180 ? best - 360 : best;
  double sr = 0, sg = 0, sb = 0;
  int64_t n = 0;
  for (size_t i = 0; i < cells.size(); ++i) {
    if (cells[i].n == 0) continue;
    // Hue differences wrap too: 178 against -179 is 357, which becomes -3.
    int32_t diff = hues[i].deg - static_cast<int32_t>(k.hue);
    if (diff > 180) diff -= 360;
    if (diff < -180) diff += 360;
    if (std::abs(diff) >= 15) continue;
    sr += cells[i].r, sg += cells[i].g, sb += cells[i].b, ++n;
  }
  if (n > 0) {
    double y, p, q;
    Chroma(sr / n / 65536, sg / n / 65536, sb / n / 65536, y, p, q);
    k.luma = y / 2;
    k.chroma = std::sqrt(p * p + q * q) / 2;
  }
  return k;
}

// Changes the shot's stored settings, not this key: its weights and limits stay as they are until
// Setup runs again.
void ScreenKey::AutoSetHue(int32_t frame) const {
  if (!doc || shot < 0 || shot >= TableRows(*doc, A_SHOT)) return;
  SceneDoc& d = const_cast<SceneDoc&>(*doc);
  Rgba16Image* img = Frame16(d, shot, frame);
  if (!img) {
    CurrentDocHooks().ErrorLogAdd("Screen keying: the frame could not be read; the key was left unchanged");
    return;
  }
  const ScreenKeyColor k = AutoKeyFromImage(*img);
  FreeRgba16Image(img);
  ShotEdit(d, shot).SetGreenScreenColor(k.hue, k.luma, k.chroma);
}
