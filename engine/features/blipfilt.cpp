/*
 * Smooths 16-bit grey images, measures a blip against the ring around it, tests the shape of a
 * peak and converts an image to a bitmap. The blur runs as a horizontal pass into a ring of row
 * buffers and a vertical pass over that ring, with integer weights in units of 1/65536; a
 * GaussBlurCache keeps kernels, ring and output between calls. The peak test multiplies a 5 x 5
 * window by a table that is built once, on first use, and only read afterwards.
 */
#include "features/blipfilt.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "foundation/cpufeat.h"
#include "foundation/crash.h"
#include "imaging/rowkern.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

int32_t Pad8(int32_t n) { return (n + 7) & ~7; }

}  // namespace

// n goes in as the nominal size and comes out as the number of taps: 7 gives s = 8 / 3, b = 8 and
// 17 taps. Passing the result in again would widen the kernel further.
BlipKernel16 MakeGaussKernel16(int32_t& n, bool wide) {
  const double s = ((((n - 1) >> 1) + 1) * 2) / 3.0;
  const int32_t b = static_cast<int32_t>(std::nearbyint(wide ? 3.1 * s : 2.8 * s + 0.499));
  const int32_t L = 2 * b + 1;
  std::vector<double> g(static_cast<size_t>(L));
  double sum = 0;
  for (int32_t i = 0; i < L; ++i) {
    const double d = (i - b) / s;
    g[static_cast<size_t>(i)] = std::exp(-d * d);
    sum += g[static_cast<size_t>(i)];
  }
  BlipKernel16 k;
  k.taps = L;
  k.w.assign(static_cast<size_t>(Pad8(L)), 0);
  int64_t total = 0;
  for (int32_t i = 0; i < L; ++i) {
    const double w = std::nearbyint(65536.0 * g[static_cast<size_t>(i)] / sum);
    k.w[static_cast<size_t>(i)] = static_cast<uint16_t>(std::min(65535.0, w));
    total += k.w[static_cast<size_t>(i)];
  }
  // Rounding can push the sum past 65536; the centre tap gives up the excess so that the kernel
  // does not amplify. A sum below 65536 is left.
  if (total > 65536) k.w[static_cast<size_t>(b)] = static_cast<uint16_t>(k.w[static_cast<size_t>(b)] - (total - 65536));
  n = L;
  return k;
}

// For the sizes and depth of a blur, hx and hy are the borders GaussBlur16With leaves at zero. nx
// and ny are overwritten with the tap counts.
void GaussHalfWidths(int32_t nx, int32_t ny, int32_t depth, int32_t& hx, int32_t& hy) {
  MakeGaussKernel16(nx, depth != 0);
  MakeGaussKernel16(ny, depth != 0);
  hx = nx >> 1;
  hy = ny >> 1;
}

GaussBlurCache::~GaussBlurCache() { FreeGray16Image(out); }

namespace {

using RowAdd = void (*)(uint16_t*, uint16_t, const uint16_t*, int32_t);

RowAdd PickRowAdd(int32_t isa) {
  if (isa < 0) isa = (CpuFeatures & CPU_AVX2) ? 2 : 1;
  // Without AVX2 a request for 2 falls to the SSE form; 0 forces the plain one.
  if (isa >= 2 && (CpuFeatures & CPU_AVX2)) return ScaleAdd16Avx;
  if (isa >= 1) return ScaleAdd16Sse;
  return ScaleAdd16Plain;
}

}  // namespace

Gray16Image* GaussBlur16With(const Gray16Image& src, int32_t nx, int32_t ny, int32_t depth, GaussBlurCache* cache,
                             int32_t isa) {
  const RowAdd add = PickRowAdd(isa);
  const bool wide = depth != 0;
  BlipKernel16 kxLocal, kyLocal;
  const BlipKernel16* kx;
  const BlipKernel16* ky;
  // A filled cache wins over nx, ny and depth, so one cache serves one set of kernel sizes.
  if (cache && cache->kx.taps > 0) {
    kx = &cache->kx, ky = &cache->ky;
  } else {
    kxLocal = MakeGaussKernel16(nx, wide);
    kyLocal = MakeGaussKernel16(ny, wide);
    if (cache) {
      cache->kx = std::move(kxLocal);
      cache->ky = std::move(kyLocal);
      kx = &cache->kx, ky = &cache->ky;
    } else {
      kx = &kxLocal, ky = &kyLocal;
    }
  }
  const int32_t Lx = kx->taps, Ly = ky->taps, hx = Lx >> 1, hy = Ly >> 1;
  const int32_t imw = src.width, imh = src.height;
  // Only pixels whose whole kernel fits in the image are computed: 1920 columns with 17 taps leave
  // 1904.
  const int32_t netw = imw - 2 * hx, neth = imh - 2 * hy;
  ZV_ASSERT_TEXT(netw > 0 && neth > 0, "netw > 0 && neth > 0");
  if (netw <= 0 || neth <= 0) return nullptr;

  // With a cache the image stays the cache's and the next call overwrites it; without one the
  // caller has to free it.
  Gray16Image* out;
  if (cache) {
    // A cache follows the size of the frames it is given.
    if (!cache->out || cache->out->width != imw || cache->out->height != imh) {
      FreeGray16Image(cache->out);
      cache->out = AllocGray16Image(imw, imh);
    }
    out = cache->out;
  } else {
    out = AllocGray16Image(imw, imh);
  }

  // A power of two lets ringRow wrap with a mask. 17 taps take 32 rows, enough for the 17
  // consecutive rows an output row reads.
  int32_t R = 1;
  while (R < Ly) R <<= 1;
  const int32_t rstride = Pad8(netw);
  std::vector<uint16_t> ringLocal;
  std::vector<uint16_t>& ring = cache ? cache->ring : ringLocal;
  const size_t ringSize = static_cast<size_t>(R) * static_cast<size_t>(rstride) + 8;
  if (ring.size() < ringSize) ring.assign(ringSize, 0);

  // dst[0] is the sum centred on source column hx, which is why the vertical pass writes from o +
  // hx. The row is cleared first because the buffer may hold an older one.
  const auto hrow = [&](int32_t y, uint16_t* dst) {
    std::memset(dst, 0, static_cast<size_t>(netw) * 2);
    const uint16_t* s = src.pixels + static_cast<size_t>(y) * src.stride;
    for (int32_t t = 0; t < Lx; ++t)
      if (kx->w[static_cast<size_t>(t)]) add(dst, kx->w[static_cast<size_t>(t)], s + t, netw);
  };
  const auto ringRow = [&](int32_t r) { return ring.data() + static_cast<size_t>(r & (R - 1)) * rstride; };

  for (int32_t r = 0; r < 2 * hy; ++r) hrow(r, ringRow(r));
  for (int32_t y = 0; y < hy; ++y) std::memset(out->pixels + static_cast<size_t>(y) * out->stride, 0, out->stride * 2u);
  for (int32_t i = 0; i < neth; ++i) {
    hrow(i + 2 * hy, ringRow(i + 2 * hy));
    uint16_t* o = out->pixels + static_cast<size_t>(hy + i) * out->stride;
    std::memset(o, 0, out->stride * 2u);
    for (int32_t j = 0; j < Ly; ++j)
      if (ky->w[static_cast<size_t>(j)]) add(o + hx, ky->w[static_cast<size_t>(j)], ringRow(i + j), netw);
  }
  for (int32_t y = hy + neth; y < imh; ++y)
    std::memset(out->pixels + static_cast<size_t>(y) * out->stride, 0, out->stride * 2u);
  return out;
}

RingKernel16 MakeRingKernel16(int32_t nx, int32_t ny) {
  RingKernel16 k;
  k.nx = nx, k.ny = ny, k.stride = Pad8(nx);
  k.w.assign(static_cast<size_t>(k.stride) * static_cast<size_t>(std::max(ny, 0)), 0);
  int64_t sum = 0;
  for (int32_t i = 1; i <= ny; ++i)
    for (int32_t j = 1; j <= nx; ++j) {
      // Dividing by nx + 1 keeps the outermost pixels inside -1..1: with nx = 7, j = 1 gives -0.75
      // and j = 4 gives 0. Between r = 0.5 and 1 the weight is half a sine wave, largest (32767)
      // at r = 0.75.
      const double a = 2.0 * j / (nx + 1) - 1, b = 2.0 * i / (ny + 1) - 1;
      const double r = std::sqrt(a * a + b * b);
      if (r < 0.5 || r > 1) continue;
      const double w = std::nearbyint(32767 * std::sin(-2 * kPi * r));
      const uint16_t wv = static_cast<uint16_t>(std::clamp(w, 0.0, 65535.0));
      k.w[static_cast<size_t>(i - 1) * k.stride + (j - 1)] = wv;
      sum += wv;
    }
  k.scale = sum > 0 ? 65536.0 / static_cast<double>(sum) : 0.0;
  return k;
}

// Compares c with the ring's weighted mean: a mean of 20000 and c = 26000 give 6000, and so would
// the two swapped. The window is not clipped, so x and y have to lie far enough from the border
// for the whole ring to fit.
bool BlipRingAmplitude(int32_t c, const Gray16Image& raw, int32_t x, int32_t y, const RingKernel16& ring,
                       int32_t& amplitude) {
  const int32_t x0 = x - (ring.nx >> 1), y0 = y - (ring.ny >> 1);
  int64_t s = 0;
  for (int32_t i = 0; i < ring.ny; ++i) {
    const uint16_t* p = raw.pixels + static_cast<size_t>(y0 + i) * raw.stride + x0;
    const uint16_t* w = ring.w.data() + static_cast<size_t>(i) * ring.stride;
    for (int32_t j = 0; j < ring.nx; ++j) s += (static_cast<uint32_t>(w[j]) * p[j]) >> 16;
  }
  const int64_t a = std::llabs(static_cast<int64_t>(std::llround(static_cast<double>(s) * ring.scale)) - c);
  amplitude = static_cast<int32_t>(std::min<int64_t>(a, 0x7FFFFFFF));
  return amplitude > 256;
}

namespace {

double gPeakFit[6][25];
std::once_flag gPeakFitOnce;

// Inverse of a small symmetric positive-definite matrix by Gauss-Jordan
// elimination with partial pivoting.
bool Invert6(double m[6][6], double inv[6][6]) {
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) inv[i][j] = i == j;
  for (int c = 0; c < 6; ++c) {
    int p = c;
    for (int r = c + 1; r < 6; ++r)
      if (std::fabs(m[r][c]) > std::fabs(m[p][c])) p = r;
    if (std::fabs(m[p][c]) < 1e-12) return false;
    for (int j = 0; j < 6; ++j) std::swap(m[c][j], m[p][j]), std::swap(inv[c][j], inv[p][j]);
    const double d = m[c][c];
    for (int j = 0; j < 6; ++j) m[c][j] /= d, inv[c][j] /= d;
    for (int r = 0; r < 6; ++r) {
      if (r == c) continue;
      const double f = m[r][c];
      for (int j = 0; j < 6; ++j) m[r][j] -= f * m[c][j], inv[r][j] -= f * inv[c][j];
    }
  }
  return true;
}

// Least squares fit of z = c0 x^2 + 2 c1 xy + c2 y^2 + 2 c3 x + 2 c4 y + c5. The table is the
// inverse of A'A times A', so each later fit is just six dot products with the window.
void BuildPeakFit() {
  double a[25][6];
  for (int iy = 0; iy < 5; ++iy)
    for (int ix = 0; ix < 5; ++ix) {
      const double x = ix - 2, y = iy - 2;
      double* r = a[5 * iy + ix];
      r[0] = x * x, r[1] = 2 * x * y, r[2] = y * y, r[3] = 2 * x, r[4] = 2 * y, r[5] = 1;
    }
  double n[6][6] = {}, inv[6][6];
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j)
      for (int k = 0; k < 25; ++k) n[i][j] += a[k][i] * a[k][j];
  Invert6(n, inv);  // the design has full rank
  for (int i = 0; i < 6; ++i)
    for (int k = 0; k < 25; ++k) {
      double s = 0;
      for (int j = 0; j < 6; ++j) s += inv[i][j] * a[k][j];
      gPeakFit[i][k] = s;
    }
}

}  // namespace

void InitBlipPeakFit() { std::call_once(gPeakFitOnce, BuildPeakFit); }

bool TestBlipPeak5x5(const uint16_t* img, int32_t x, int32_t y, int32_t stride, int32_t width, int32_t height) {
  // Too near the border for a full window, a candidate passes untested.
  if (x <= 1 || y <= 1 || x >= width - 2 || y >= height - 2) return true;
  InitBlipPeakFit();
  double z[25];
  for (int iy = 0; iy < 5; ++iy)
    for (int ix = 0; ix < 5; ++ix) z[5 * iy + ix] = img[static_cast<size_t>(y + iy - 2) * stride + (x + ix - 2)];
  double c[6];
  for (int i = 0; i < 6; ++i) {
    double s = 0;
    for (int k = 0; k < 25; ++k) s += gPeakFit[i][k] * z[k];
    c[i] = s;
  }
  const double g = c[0], h = c[1], m = c[2], e = c[3], f = c[4];
  const double D = g * m - h * h;
  if (D == 0) return false;
  // The fitted surface's stationary point, where both derivatives vanish; it has to lie within two
  // pixels of the centre on each axis.
  const double x0 = (f * h - e * m) / D, y0 = (e * h - f * g) / D;
  if (!(std::fabs(x0) < 2 && std::fabs(y0) < 2)) return false;
  // l1 and l2 measure the surface's curvature along its principal axes. Opposite signs mean a
  // saddle; a ratio under 0.2, such as 0.1 to 1, a ridge rather than a spot. Peaks and pits both
  // pass.
  const double q = g - m, rt = std::sqrt(q * q + 4 * h * h);
  const double l1 = (g + m) / 2 + rt / 2, l2 = (g + m) / 2 - rt / 2;
  if (l1 * l2 <= 0) return false;
  const double a1 = std::fabs(l1), a2 = std::fabs(l2);
  return std::min(a1, a2) / std::max(a1, a2) >= 0.2;
}

void Gray16ToDib(const Gray16Image& img, uint8_t header[40], std::vector<uint8_t>& pixels) {
  std::memset(header, 0, 40);
  const auto put32 = [&](int off, uint32_t v) {
    for (int i = 0; i < 4; ++i) header[off + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  const int32_t w = std::max(img.width, 0), h = std::max(img.height, 0);
  // Rows are padded to 4 bytes (5 pixels: 15 bytes become 16) and stored bottom row first, as a
  // bitmap of positive height requires.
  const size_t row = (static_cast<size_t>(w) * 3 + 3) & ~static_cast<size_t>(3);
  put32(0, 40);
  put32(4, static_cast<uint32_t>(w));
  put32(8, static_cast<uint32_t>(h));
  header[12] = 1;
  header[14] = 24;
  put32(20, static_cast<uint32_t>(row * h));
  pixels.assign(row * h, 0);
  for (int32_t i = 0; i < h; ++i) {
    const uint16_t* s = img.pixels + static_cast<size_t>(i) * img.stride;
    uint8_t* d = pixels.data() + static_cast<size_t>(h - 1 - i) * row;
    for (int32_t x = 0; x < w; ++x) d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = static_cast<uint8_t>(s[x] >> 8);
  }
}
