// Up-sampled tracking images: bilinear by 4 and 8 and the three kernel filters.
#include "imaging/upsample.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

#include "imaging/resample.h"
#include "support/expect_assert.h"

namespace {

// A synthetic frame: lane c of pixel (x, y) is fn(x, y, c).
class TestFrame : public Rgba16FrameSource {
 public:
  // The function must return the same value for the same arguments, because expected results call
  // it again through At.
  TestFrame(int w, int h, std::function<uint16_t(int, int, int)> fn) : w_(w), h_(h), fn_(std::move(fn)) {}
  void ImageSize(int32_t& w, int32_t& h) override { w = w_, h = h_; }
  // Allocates a new image on every call and keeps no pointer to it, so releasing it falls to the
  // caller. The rectangle is half-open.
  Rgba16Image* GetRegion(int32_t, int32_t x0, int32_t y0, int32_t x1, int32_t y1) override {
    // The requested rectangle must be non-empty and inside the frame, so an up-sampler has to
    // clamp its source window before asking and repeat edge pixels itself.
    EXPECT_TRUE(x0 >= 0 && y0 >= 0 && x1 <= w_ && y1 <= h_ && x0 < x1 && y0 < y1)
        << x0 << "," << y0 << "," << x1 << "," << y1;
    Rgba16Image* r = AllocRgba16Image(nullptr, x1 - x0, y1 - y0);
    r->x0 = x0, r->y0 = y0, r->x1 = x1, r->y1 = y1;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        for (int c = 0; c < 4; ++c) r->Pixel(x - x0, y - y0)[c] = fn_(x, y, c);
    ++fetches;
    return r;
  }
  uint16_t At(int x, int y, int c) const { return fn_(x, y, c); }
  int fetches = 0;

 private:
  int w_, h_;
  std::function<uint16_t(int, int, int)> fn_;
};

using Up = Rgba16Image* (*)(Rgba16FrameSource&, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                            Rgba16Image*);

struct Ups {
  const char* name;
  Up fn;
  // The sign also selects the reference function and how many lanes are compared. Other values
  // index the table cache in KernelRef, so they must stay within 0..2.
  int kernel;  // -1 for bilinear
  int hrz;
};
// RandomRequestsMatchTheReference picks entries with trial % 8 and singles out entry 2 for border
// requests, so the count and order matter there.
const Ups kAll[] = {{"bilinear4", UpsampleBilinear4, -1, 4}, {"bilinear8", UpsampleBilinear8, -1, 8},
                    {"lanczos2x4", UpsampleLanczos2, RK_LANCZOS2, 4}, {"lanczos2x8", UpsampleLanczos2, RK_LANCZOS2, 8},
                    {"lanczos3x4", UpsampleLanczos3, RK_LANCZOS3, 4}, {"lanczos3x8", UpsampleLanczos3, RK_LANCZOS3, 8},
                    {"mitchell2x4", UpsampleMitchell2, RK_MITCHELL2, 4}, {"mitchell2x8", UpsampleMitchell2, RK_MITCHELL2, 8}};

// The kernel result of up-sampled pixel (X, Y), as a plain 64-bit sum over the
// row-major weights with coordinates clamped into the image; 0 outside it.
void KernelRef(const TestFrame& fr, int W, int H, int kernel, int hrz, int X, int Y, uint16_t out[4]) {
  // Each kernel's table is built on first use and kept for later calls. It has 64 * 64 entries,
  // one per pair of vertical and horizontal phases.
  static std::vector<int16_t> tables[3];
  // h is the number of taps before the source pixel: six taps cover px - 2 to px + 3, and four
  // cover px - 1 to px + 2.
  const int es = ResampleEntrySize(kernel), t = ResampleKernelTaps(kernel), h = t == 6 ? 2 : 1;
  if (tables[kernel].empty()) {
    tables[kernel].resize(4096 * es);
    MakeResampleTable(kernel, false, tables[kernel].data(), nullptr);
  }
  // The shift rounds down, so X = -1 lands on source pixel -1 and counts as outside. Division
  // would give 0 and treat it as inside.
  const int s = hrz == 4 ? 2 : 3, px = X >> s, py = Y >> s;
  if (px < 0 || py < 0 || px >= W || py >= H) {
    for (int c = 0; c < 4; ++c) out[c] = 0;
    return;
  }
  // Phases are scaled to 64ths. For hrz = 4, X & 3 = 3 gives 48 and Y & 3 = 1 gives 16, hence
  // entry 16 * 64 + 48 = 1072.
  const int16_t* w = tables[kernel].data() + ((Y & (hrz - 1)) * 64 / hrz * 64 + (X & (hrz - 1)) * 64 / hrz) * es;
  for (int c = 0; c < 4; ++c) {
    int64_t acc = 0;
    for (int k = 0; k < t; ++k)
      for (int n = 0; n < t; ++n) {
        const int sx = std::clamp(px - h + n, 0, W - 1), sy = std::clamp(py - h + k, 0, H - 1);
        // Samples are centred on zero before weighting, and 32768 is added back after the clamp.
        acc += int64_t{w[k * t + n]} * (int64_t{fr.At(sx, sy, c)} - 32768);
      }
    // A weight of 16384 counts as one. Negative weights can push a sum past the range, so it is
    // clamped: 40000 after the shift becomes 32767 and is stored as 65535.
    out[c] = static_cast<uint16_t>(std::clamp<int64_t>(acc >> 14, -32768, 32767) + 32768);
  }
}

// Bilinear by f at (X, Y) from its closed form: vertical first at the cell's
// columns, then horizontal; only the first three lanes.
uint16_t BilinearRef(const TestFrame& fr, int f, int X, int Y, int c) {
  const int s = f == 4 ? 2 : 3, i = X >> s, j = Y >> s, kx = X & (f - 1), ky = Y & (f - 1);
  auto col = [&](int ii) {
    // On a source row the next row is not read, which keeps the last row of the frame from
    // reaching j + 1.
    if (ky == 0) return uint32_t{fr.At(ii, j, c)};
    return ((f - ky) * uint32_t{fr.At(ii, j, c)} + ky * uint32_t{fr.At(ii, j + 1, c)}) >> s;
  };
  if (kx == 0) return static_cast<uint16_t>(col(i));
  // Both steps truncate, so their order shows. For rows {0, 1} and {4, 1} with f = 4, kx = 3, ky =
  // 1, both columns give 1 and the result is 1. Going horizontal first would give 0 and 1, then 0.
  return static_cast<uint16_t>(((f - kx) * col(i) + kx * col(i + 1)) >> s);
}

TEST(Upsample, ConstantRegionsStayConstant) {
  TestFrame fr(20, 15, [](int, int, int c) { return static_cast<uint16_t>(12345 + 1000 * c); });
  for (const Ups& u : kAll) {
    SCOPED_TRACE(u.name);
    // The window starts off the source grid and spans whole multiples of the factor, so every
    // phase occurs in both directions.
    Rgba16Image* img = u.fn(fr, 0, 3, 5, 3 + 9 * u.hrz, 5 + 7 * u.hrz, u.hrz, 0, 0, nullptr);
    ASSERT_EQ(img->width, 9 * u.hrz);
    ASSERT_EQ(img->height, 7 * u.hrz);
    EXPECT_EQ(img->x0, 3);
    EXPECT_EQ(img->y1, 5 + 7 * u.hrz);
    for (int y = 0; y < img->height; ++y)
      for (int x = 0; x < img->width; ++x)
        for (int c = 0; c < (u.kernel < 0 ? 3 : 4); ++c) ASSERT_EQ(img->Pixel(x, y)[c], 12345 + 1000 * c) << x << "," << y;
    FreeRgba16Image(img);
  }
}

TEST(Upsample, BilinearSequences) {
  struct Case {
    uint16_t a, b;
    int f;
    std::vector<uint16_t> want;
  } cases[] = {
      {0, 100, 4, {0, 25, 50, 75, 100}},
      {0, 100, 8, {0, 12, 25, 37, 50, 62, 75, 87, 100}},
      {1, 2, 4, {1, 1, 1, 1, 2}},
  };
  for (const Case& k : cases) {
    // Along a row and, transposed, along a column.
    for (int dirn = 0; dirn < 2; ++dirn) {
      // The frame has just two pixels, side by side or stacked, and x + y is nonzero only for the
      // second.
      TestFrame fr(dirn ? 1 : 2, dirn ? 2 : 1, [&](int x, int y, int) { return (x + y) ? k.b : k.a; });
      // f + 1 samples cover the whole up-sampled image, from the first source pixel to the second
      // inclusive.
      const int n = k.f + 1;
      Rgba16Image* img = (k.f == 4 ? UpsampleBilinear4 : UpsampleBilinear8)(fr, 0, 0, 0, dirn ? 1 : n, dirn ? n : 1, k.f,
                                                                           0, 0, nullptr);
      for (int i = 0; i < n; ++i) {
        const uint16_t* p = dirn ? img->Pixel(0, i) : img->Pixel(i, 0);
        EXPECT_EQ(p[0], k.want[i]) << k.f << " " << i;
        // In-between pixels carry only three lanes; the fourth is cleared.
        EXPECT_EQ(p[3], i == 0 ? k.a : (i == n - 1 ? k.b : 0));
      }
      FreeRgba16Image(img);
    }
  }
}

// Random frames and requests: every pixel against its closed form (bilinear) or
// the plain 64-bit weighted sum (kernels); phase 0 of the Lanczos kernels gives
// the source pixel; edge pixels repeat at the left and top border.
TEST(Upsample, RandomRequestsMatchTheReference) {
  std::mt19937 rng(5);
  Rgba16Image* reuse = nullptr;
  for (int trial = 0; trial < 10000; ++trial) {
    // Frames may be a single pixel wide or high, smaller than the kernels' reach, so clamping at
    // opposite edges can meet.
    const int W = 1 + rng() % 13, H = 1 + rng() % 11;
    const uint32_t seed = rng();
    // The values are a hash of seed, position and lane, so the frame and the reference agree
    // without storing pixels.
    TestFrame fr(W, H, [seed](int x, int y, int c) {
      uint32_t v = seed ^ (x * 73856093u) ^ (y * 19349663u) ^ (c * 83492791u);
      v = (v ^ (v >> 13)) * 0x5bd1e995u;
      return static_cast<uint16_t>(v ^ (v >> 15));
    });
    const Ups& u = kAll[trial % 8];
    // Bilinear output ends on the last source pixel, as nothing lies beyond it to blend with: W =
    // 13 by 4 gives 49 columns, not 52.
    const int f = u.hrz, fullW = f * (W - 1) + 1, fullH = f * (H - 1) + 1;
    int x0, y0, x1, y1;
    if (u.kernel < 0) {  // inside the up-sampled image
      x0 = rng() % fullW, y0 = rng() % fullH;
      x1 = x0 + 1 + rng() % (fullW - x0), y1 = y0 + 1 + rng() % (fullH - y0);
    } else {  // anywhere near, including outside the image
      x0 = static_cast<int>(rng() % (f * W + 20)) - 10, y0 = static_cast<int>(rng() % (f * H + 20)) - 10;
      if (trial % 16 == 2) x0 = y0 = 0;  // at the left and top border
      // The size may be 0 here, so the kernel filters also get empty windows.
      x1 = x0 + static_cast<int>(rng() % 30), y1 = y0 + static_cast<int>(rng() % 30);
    }
    const bool keep = trial % 3 != 0;
    // A passed image is handed over and the returned pointer takes its place. When null is passed
    // instead, the previous image is still owned here and is freed next.
    Rgba16Image* img = u.fn(fr, 0, x0, y0, x1, y1, f, W, H, keep ? reuse : nullptr);
    if (!keep) FreeRgba16Image(reuse);
    reuse = img;
    ASSERT_EQ(img->width, x1 - x0);
    ASSERT_EQ(img->height, y1 - y0);
    ASSERT_EQ(img->x0, x0);
    ASSERT_EQ(img->y0, y0);
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        const uint16_t* p = img->Pixel(x - x0, y - y0);
        if (u.kernel < 0) {
          for (int c = 0; c < 3; ++c) ASSERT_EQ(p[c], BilinearRef(fr, f, x, y, c)) << u.name << " " << x << "," << y;
        } else {
          uint16_t want[4];
          KernelRef(fr, W, H, u.kernel, f, x, y, want);
          for (int c = 0; c < 4; ++c) ASSERT_EQ(p[c], want[c]) << u.name << " " << x << "," << y << " lane " << c;
          // At whole source positions a Lanczos kernel is 1 at the centre and 0 at its other taps,
          // so the source value returns exactly. Mitchell blurs even there and is left out.
          if (u.kernel != RK_MITCHELL2 && x % f == 0 && y % f == 0 && x >= 0 && y >= 0 && x < f * W && y < f * H) {
            for (int c = 0; c < 4; ++c) ASSERT_EQ(p[c], fr.At(x / f, y / f, c));
          }
        }
      }
  }
  FreeRgba16Image(reuse);
}

TEST(Upsample, ReuseKeepsOrReplacesTheArray) {
  TestFrame fr(40, 40, [](int x, int y, int) { return static_cast<uint16_t>(x * 100 + y); });
  Rgba16Image* img = UpsampleLanczos2(fr, 0, 0, 0, 8, 8, 4, 0, 0, nullptr);
  const int cap = img->capacity;
  // Capacity counts pixels, 8 * 8 here. The following 4 by 4 request needs 16 and must leave it
  // unchanged.
  EXPECT_EQ(cap, 64);
  Rgba16Image* same = UpsampleLanczos2(fr, 0, 4, 4, 8, 8, 4, 0, 0, img);  // fits
  EXPECT_EQ(same, img);
  EXPECT_EQ(same->capacity, cap);
  Rgba16Image* big = UpsampleMitchell2(fr, 0, 0, 0, 40, 40, 4, 0, 0, img);  // does not fit
  // The image object survives even when its pixel array has to grow, so img and big are one object
  // and are freed once.
  EXPECT_EQ(big, img);
  EXPECT_GE(big->capacity, 40 * 40);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) {
      uint16_t want[4];
      KernelRef(fr, 40, 40, RK_MITCHELL2, 4, x, y, want);
      ASSERT_EQ(big->Pixel(x, y)[0], want[0]);
    }
  FreeRgba16Image(big);
}

TEST(Upsample, WindowAndFactorChecks) {
  TestFrame fr(10, 10, [](int, int, int) { return uint16_t{7}; });
  EXPECT_ZV_ASSERT(UpsampleBilinear4(fr, 0, 0, 0, 4, 4, 8, 0, 0, nullptr), "hrz == 4");
  EXPECT_ZV_ASSERT(UpsampleBilinear8(fr, 0, 0, 0, 4, 4, 4, 0, 0, nullptr), "hrz == 8");
  EXPECT_ZV_ASSERT(UpsampleLanczos3(fr, 0, 0, 0, 4, 4, 2, 0, 0, nullptr), "hrz == 4 || hrz == 8");
  // Past the up-sampled image (last pixel at 4 * 9).
  Rgba16Image* keep = AllocRgba16Image(nullptr, 1, 1);
  // The request runs to column 37, but the last one is 36. The test still owns keep after the
  // assertion and frees it.
  EXPECT_ZV_ASSERT(UpsampleBilinear4(fr, 0, 30, 30, 38, 38, 4, 0, 0, keep), "xo >= 0 && yo >= 0");
  FreeRgba16Image(keep);

  Rgba16Image* img = AllocRgba16Image(nullptr, 10, 6);
  img->x0 = 100, img->y0 = 200;
  // Arguments are the x and y offsets, then the new width and height: x runs from 100 + 2 to 102 +
  // 5.
  img->SetWindow(2, 3, 5, 2);
  EXPECT_EQ(img->x0, 102);
  EXPECT_EQ(img->y0, 203);
  EXPECT_EQ(img->x1, 107);
  EXPECT_EQ(img->y1, 205);
  // Rows lie 12 pixels apart although the image is 10 wide, so the offset must use the row spacing
  // and not the width.
  EXPECT_EQ(img->offset, 2 + 3 * 12);
  EXPECT_EQ(img->fullWidth, 10);
  // Windows nest: the limit is the current width of 5, so 1 + 5 fails even though it would fit in
  // the full width of 10.
  EXPECT_ZV_ASSERT(img->SetWindow(1, 0, 5, 1), "xo+nw <= w");
  FreeRgba16Image(img);
}

}  // namespace
