// Up-sampled tracking images.
#include "imaging/upsample.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "foundation/crash.h"
#include "imaging/kernels16.h"
#include "imaging/resample.h"

// No pixels move: only the region, the size and the first-pixel index change, while stride stays
// that of the whole row. The region stays in up-sampled image coordinates, so x0 = 8 with xo = 3
// and nw = 5 gives columns 11 up to 16, exclusive.
void Rgba16Image::SetWindow(int32_t xo, int32_t yo, int32_t nw, int32_t nh) {
  const int32_t w = width, h = height;
  ZV_ASSERT_TEXT(xo >= 0 && yo >= 0 && xo + nw <= w && yo + nh <= h, "xo >= 0 && yo >= 0 && xo+nw <= w && yo+nh <= h");
  x0 += xo;
  y0 += yo;
  x1 = x0 + nw;
  y1 = y0 + nh;
  width = nw;
  height = nh;
  offset = xo + yo * stride;
}

namespace {

// Shared by both public allocators. A reused image keeps its buffer when capacity suffices and
// gets fresh geometry, so an earlier window leaves no trace. Negative sizes count as 0.
Rgba16Image* AllocImage(Rgba16Image* reuse, int32_t w, int32_t h, bool clear) {
  w = std::max(w, 0);
  h = std::max(h, 0);
  // Rounds up to a multiple of 4, so w = 5 gives a stride of 8; code that walks rows must step by
  // stride, not width.
  const int32_t stride = (w + 3) & ~3;
  const int64_t need = static_cast<int64_t>(stride) * h;
  ZV_ASSERT_TEXT(need < 0x7fffffff, "need < 0x7fffffff");
  Rgba16Image* img = reuse ? reuse : new Rgba16Image;
  if (!img->pixels || img->capacity < need) {
    std::free(img->pixels);
    // Eight bytes per pixel (four 16-bit lanes). Asking for at least one pixel keeps an empty
    // image from getting a null buffer, which would look like a failed allocation. calloc zeroes
    // the memory, so clear matters only when an old buffer is kept.
    img->pixels = static_cast<uint16_t*>(std::calloc(static_cast<size_t>(std::max<int64_t>(need, 1)), 8));
    if (!img->pixels) {
      // A reused image still belongs to the caller; its pixels are null now, so a later call
      // allocates again whatever capacity says.
      if (!reuse) delete img;
      throw std::bad_alloc();
    }
    img->capacity = static_cast<int32_t>(need);
  } else if (need > 0 && clear) {
    std::memset(img->pixels, 0, static_cast<size_t>(need) * 8);
  }
  img->width = img->fullWidth = w;
  img->height = img->fullHeight = h;
  img->stride = stride;
  img->offset = 0;
  img->x0 = img->y0 = 0;
  img->x1 = w;
  img->y1 = h;
  return img;
}

}  // namespace

Rgba16Image* AllocRgba16Image(Rgba16Image* reuse, int32_t w, int32_t h) { return AllocImage(reuse, w, h, true); }
Rgba16Image* AllocRgba16ImageUncleared(Rgba16Image* reuse, int32_t w, int32_t h) {
  return AllocImage(reuse, w, h, false);
}

void FreeRgba16Image(Rgba16Image* img) {
  if (!img) return;
  std::free(img->pixels);
  delete img;
}

namespace {

// Writes a and the F - 1 pixels after it, leaving b to the next call or to the caller. F must be 4
// or 8, as S is its base-2 logarithm.
template <int F>
inline void InterpRow(const uint16_t* a, const uint16_t* b, uint16_t* out) {
  constexpr int S = F == 4 ? 2 : 3;
  // Both ends are read before anything is written, so out may be a itself, as in the last pass of
  // UpsampleBilinear.
  uint32_t av[3] = {a[0], a[1], a[2]}, bv[3] = {b[0], b[1], b[2]};
  if (out != a) std::memcpy(out, a, 8);
  // Weights sum to F and the shift truncates: with F = 4, a = 100, b = 200 the three pixels are
  // 125, 150 and 175. The fourth lane of these pixels isn't touched.
  for (int k = 1; k < F; ++k)
    for (int c = 0; c < 3; ++c) out[4 * k + c] = static_cast<uint16_t>(((F - k) * av[c] + k * bv[c]) >> S);
}

// Fetches the source pixels around the request, spreads them F apart in a larger image, fills the
// gaps along source rows and then between rows, and finally narrows the image to the request. The
// result therefore usually has a non-zero offset and must be read through Pixel.
template <int F>
Rgba16Image* UpsampleBilinear(Rgba16FrameSource& src, int32_t frame, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                              int32_t W, int32_t H, Rgba16Image* reuse) {
  constexpr int S = F == 4 ? 2 : 3;
  if (W <= 0 || H <= 0) src.ImageSize(W, H);
  ZV_ASSERT_TEXT(W > 0 && H > 0, "W > 0 && H > 0");
  // The last requested pixel is x1 - 1, and its right neighbour is that position divided by F,
  // rounded up. With F = 4, x1 = 6 needs source pixel 2, while x1 = 5 ends exactly on source pixel
  // 1.
  const int32_t px1 = std::min(W - 1, (x1 + F - 2) >> S), py1 = std::min(H - 1, (y1 + F - 2) >> S);
  // A request past the image keeps the fetch valid; the window check reports it.
  const int32_t px0 = std::min(std::max(0, x0 >> S), std::max(px1, 0));
  const int32_t py0 = std::min(std::max(0, y0 >> S), std::max(py1, 0));
  Rgba16Image* reg = src.GetRegion(frame, px0, py0, px1 + 1, py1 + 1);
  const int32_t sw = px1 - px0 + 1, sh = py1 - py0 + 1;
  // Nothing follows the last source pixel, so three source pixels by 4 give 9 columns, with the
  // sources at 0, 4 and 8. The cleared form is needed because interpolation leaves the fourth lane
  // of the new pixels unwritten.
  Rgba16Image* img = AllocRgba16Image(reuse, F * (sw - 1) + 1, F * (sh - 1) + 1);
  // Up-sampled coordinates of the whole fetched area; SetWindow below counts its shift from these.
  img->x0 = F * px0;
  img->y0 = F * py0;
  img->x1 = F * px1 + 1;
  img->y1 = F * py1 + 1;
  // Source rows: source pixels and the pixels between them.
  for (int32_t j = 0; j < sh; ++j) {
    for (int32_t i = 0; i + 1 < sw; ++i) InterpRow<F>(reg->Pixel(i, j), reg->Pixel(i + 1, j), img->Pixel(F * i, F * j));
    // The last column has no right neighbour to interpolate towards, so it is copied alone.
    std::memcpy(img->Pixel(F * (sw - 1), F * j), reg->Pixel(sw - 1, j), 8);
  }
  // From here on the image holds every source pixel it needs, so later steps read only from it.
  FreeRgba16Image(reg);
  // The columns at multiples of F must be filled for a row before the pixels between them, since
  // InterpRow reads both ends from that same row. Values inside a cell are thus truncated twice,
  // first vertically and then horizontally.
  for (int32_t j = 0; j + 1 < sh; ++j) {
    // Left and right columns of each cell, then the rows between.
    for (int32_t i = 0; i < sw; ++i) {
      const uint16_t* a = img->Pixel(F * i, F * j);
      const uint16_t* b = img->Pixel(F * i, F * (j + 1));
      for (int k = 1; k < F; ++k) {
        uint16_t* o = img->Pixel(F * i, F * j + k);
        for (int c = 0; c < 3; ++c)
          o[c] = static_cast<uint16_t>(((F - k) * static_cast<uint32_t>(a[c]) + k * static_cast<uint32_t>(b[c])) >> S);
      }
    }
    for (int k = 1; k < F; ++k)
      for (int32_t i = 0; i + 1 < sw; ++i) {
        uint16_t* row = img->Pixel(F * i, F * j + k);
        InterpRow<F>(row, img->Pixel(F * (i + 1), F * j + k), row);
      }
  }
  img->SetWindow(x0 - F * px0, y0 - F * py0, x1 - x0, y1 - y0);
  return img;
}

// A four-tap kernel's weight sets at factor hrz laid out for the in-place
// neighbourhood kernels, set (ly, lx) at ly * hrz + lx, with the blocks each
// row of sets uses; built once.
struct Prepared4 {
  alignas(32) int16_t w[64][64];
  uint8_t rowBlocks[8];
};

// One table per kernel and factor, in static storage, so the returned reference stays valid after
// the call. call_once lets several threads ask at the same time, with one of them building the
// table and the others waiting.
const Prepared4& PreparedRows4(int32_t kernel, int32_t hrz) {
  static Prepared4 tables[3][2];
  static std::once_flag once[3][2];
  const int32_t k = std::clamp(kernel, 0, 2), f = hrz == 4 ? 0 : 1;
  std::call_once(once[k][f], [&] {
    Prepared4& t = tables[k][f];
    const int16_t* table = ResampleTaps16(k);
    const int32_t es = ResampleEntrySize(k);
    for (int32_t ly = 0; ly < hrz; ++ly) {
      t.rowBlocks[ly] = 0;
      for (int32_t lx = 0; lx < hrz; ++lx) {
        // The source table is indexed by 64 steps per pixel in each direction. At hrz = 8, ly = 3
        // and lx = 5 pick row 24, column 40, which is set 24 * 64 + 40 = 1576.
        PrepareResample16Rows4(table + static_cast<int64_t>((ly * 64 / hrz) * 64 + lx * 64 / hrz) * es,
                               t.w[ly * hrz + lx]);
        t.rowBlocks[ly] = static_cast<uint8_t>(t.rowBlocks[ly] | Rows4Blocks(t.w[ly * hrz + lx]));
      }
    }
  });
  return tables[k][f];
}

// Walks source pixels rather than output pixels: each one owns an hrz x hrz block of output that
// shares one t x t neighbourhood and differs only in weights. Blocks take one of three routes:
// runs of whole blocks, single partial blocks read in place, or a neighbourhood copied to nb.
Rgba16Image* UpsampleKernel(int32_t kernel, Rgba16FrameSource& src, int32_t frame, int32_t x0, int32_t y0, int32_t x1,
                            int32_t y1, int32_t hrz, int32_t W, int32_t H, Rgba16Image* reuse) {
  ZV_ASSERT_TEXT(hrz == 4 || hrz == 8, "hrz == 4 || hrz == 8");
  if (W <= 0 || H <= 0) src.ImageSize(W, H);
  const int32_t s = hrz == 4 ? 2 : 3;
  const int32_t t = ResampleKernelTaps(kernel);
  // Taps before the source pixel: four taps cover px - 1 to px + 2, six cover px - 2 to px + 3.
  const int32_t h = t == 6 ? 2 : 1;
  const int32_t es = ResampleEntrySize(kernel);
  // Every pixel is written when every one's source pixel lies in the image.
  const bool covered = x0 >= 0 && y0 >= 0 && x1 > x0 && y1 > y0 && ((x1 - 1) >> s) < W && ((y1 - 1) >> s) < H;
  // Skipping the clear is allowed only when covered holds; otherwise the pixels outside the image
  // would keep old contents of a reused buffer instead of 0.
  Rgba16Image* img = covered ? AllocRgba16ImageUncleared(reuse, x1 - x0, y1 - y0) : AllocRgba16Image(reuse, x1 - x0, y1 - y0);
  img->x0 = x0;
  img->y0 = y0;
  img->x1 = x0 + img->width;
  img->y1 = y0 + img->height;
  if (img->width == 0 || img->height == 0 || W <= 0 || H <= 0) return img;
  // Source pixels whose up-sampled block meets the request, clipped to the image.
  const int32_t spx0 = std::max(0, x0 >> s), spx1 = std::min(W, ((x1 - 1) >> s) + 1);
  const int32_t spy0 = std::max(0, y0 >> s), spy1 = std::min(H, ((y1 - 1) >> s) + 1);
  if (spx0 >= spx1 || spy0 >= spy1) return img;
  // Widens the range by the taps on each side, clipped to the image. With four taps, source pixel
  // 10 alone needs columns 9 up to 13, exclusive.
  const int32_t cx0 = std::max(0, spx0 - h), cx1 = std::min(W, spx1 - 1 + t - h);
  const int32_t cy0 = std::max(0, spy0 - h), cy1 = std::min(H, spy1 - 1 + t - h);
  Rgba16Image* reg = src.GetRegion(frame, cx0, cy0, cx1, cy1);
  const int16_t* table = ResampleTaps16(kernel);
  // The weight layout decides the kernel: regrouped sets go to Resample16Sse, the others to the
  // Avx forms.
  const bool regrouped = ResampleTapsRegrouped();
  const auto weightsAt = [&](int32_t lx, int32_t ly) {
    return table + static_cast<int64_t>((ly * 64 / hrz) * 64 + lx * 64 / hrz) * es;
  };
  // Four-tap kernels on the vector path read a neighbourhood inside the
  // region in place, every sub-pixel of its block in one pass.
  const bool rows4 = t == 4 && !regrouped;
  const Prepared4* prep = rows4 ? &PreparedRows4(kernel, hrz) : nullptr;
  const int16_t(*prepared)[64] = rows4 ? prep->w : nullptr;
  const int64_t regStride = 4 * int64_t{reg->stride};
  // Big enough for the largest neighbourhood, 6 x 6 pixels of four lanes, or 144 values.
  alignas(32) uint16_t nb[40 * 4] = {};
  for (int32_t py = spy0; py < spy1; ++py) {
    const bool rowInside = rows4 && py - h >= cy0 && py - h + t <= cy1;
    // The block's rows that fall inside the request: with hrz = 4 and y0 = 6, source row 1 starts
    // at ly0 = 2.
    const int32_t ly0 = std::max(0, y0 - hrz * py), ly1 = std::min(hrz, y1 - hrz * py);
    // Whole blocks with their neighbourhood inside the region, a run at a time.
    int32_t run0 = spx0, runN = 0;
    // Writes the pending run of consecutive whole blocks in one call. It must also run after the
    // column loop, or a run reaching the right edge would be lost.
    const auto flush = [&] {
      if (runN > 0 && ly0 < ly1)
        Resample16AvxBlockRun4(reg->Pixel(run0 - h - cx0, py - h - cy0), regStride, prepared + ly0 * hrz,
                               prep->rowBlocks + ly0, hrz, ly1 - ly0, runN,
                               img->Pixel(hrz * run0 - x0, hrz * py + ly0 - y0), 4 * int64_t{img->stride});
      runN = 0;
    };
    for (int32_t px = spx0; px < spx1; ++px) {
      const bool inside = px - h >= cx0 && px - h + t <= cx1;
      const int32_t lx0 = std::max(0, x0 - hrz * px), lx1 = std::min(hrz, x1 - hrz * px);
      if (rowInside && inside) {
        if (ly0 >= ly1) continue;
        if (lx0 == 0 && lx1 == hrz) {
          if (runN == 0) run0 = px;
          ++runN;
          continue;
        }
        flush();
        const int16_t* ws[64];
        uint64_t v[64];
        int32_t count = 0;
        // Collects the weight sets row by row, up to 64 of them; the copy below relies on this
        // order to cut v into rows of n pixels.
        for (int32_t ly = ly0; ly < ly1; ++ly)
          for (int32_t lx = lx0; lx < lx1; ++lx) ws[count++] = prepared[ly * hrz + lx];
        if (count == 0) continue;
        Resample16AvxRows4(reg->Pixel(px - h - cx0, py - h - cy0), regStride, ws, count, v);
        const int32_t n = lx1 - lx0;
        for (int32_t ly = ly0, i = 0; ly < ly1; ++ly, i += n)
          std::memcpy(img->Pixel(hrz * px + lx0 - x0, hrz * py + ly - y0), v + i, 8 * static_cast<size_t>(n));
        continue;
      }
      flush();
      for (int32_t k = 0; k < t; ++k) {
        // Clamping repeats edge pixels. The region already holds every tap inside the image, so
        // its edge is reached only where it is the image's edge: source column 0 with four taps
        // reads columns 0, 0, 1, 2.
        const int32_t sy = std::clamp(py - h + k, cy0, cy1 - 1) - cy0;
        uint16_t* d = nb + 4 * t * k;
        if (inside) {
          const uint16_t* row = reg->Pixel(px - h - cx0, sy);
          for (int32_t n = 0; n < t; ++n) std::memcpy(d + 4 * n, row + 4 * n, 8);
        } else {
          for (int32_t n = 0; n < t; ++n)
            std::memcpy(d + 4 * n, reg->Pixel(std::clamp(px - h + n, cx0, cx1 - 1) - cx0, sy), 8);
        }
      }
      // The block's columns inside the request.
      for (int32_t ly = 0; ly < hrz && lx0 < lx1; ++ly) {
        const int32_t Y = hrz * py + ly;
        if (Y < y0 || Y >= y1) continue;
        const int16_t* ws[8];
        uint64_t v[8];
        // ws and v are packed from index 0, whatever lx0 is; each v entry is one whole pixel of
        // four lanes.
        for (int32_t lx = lx0; lx < lx1; ++lx) ws[lx - lx0] = weightsAt(lx, ly);
        if (regrouped)
          for (int32_t i = 0; i < lx1 - lx0; ++i) v[i] = Resample16Sse(nb, ws[i], es);
        else
          Resample16AvxMany(nb, ws, lx1 - lx0, es, v);
        uint16_t* o = img->Pixel(hrz * px + lx0 - x0, Y - y0);
        for (int32_t i = 0; i < lx1 - lx0; ++i) std::memcpy(o + 4 * i, v + i, 8);
      }
    }
    flush();
  }
  FreeRgba16Image(reg);
  return img;
}

}  // namespace

void InterpRow4(const uint16_t* a, const uint16_t* b, uint16_t* out) { InterpRow<4>(a, b, out); }
void InterpRow8(const uint16_t* a, const uint16_t* b, uint16_t* out) { InterpRow<8>(a, b, out); }

Rgba16Image* UpsampleBilinear4(Rgba16FrameSource& src, int32_t frame, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                               int32_t hrz, int32_t srcW, int32_t srcH, Rgba16Image* reuse) {
  // The factor is fixed by the template; hrz is there to match the kernel up-samplers' signature
  // and must agree.
  ZV_ASSERT_TEXT(hrz == 4, "hrz == 4");
  return UpsampleBilinear<4>(src, frame, x0, y0, x1, y1, srcW, srcH, reuse);
}

Rgba16Image* UpsampleBilinear8(Rgba16FrameSource& src, int32_t frame, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                               int32_t hrz, int32_t srcW, int32_t srcH, Rgba16Image* reuse) {
  ZV_ASSERT_TEXT(hrz == 8, "hrz == 8");
  return UpsampleBilinear<8>(src, frame, x0, y0, x1, y1, srcW, srcH, reuse);
}

Rgba16Image* UpsampleLanczos2(Rgba16FrameSource& src, int32_t frame, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                              int32_t hrz, int32_t srcW, int32_t srcH, Rgba16Image* reuse) {
  return UpsampleKernel(RK_LANCZOS2, src, frame, x0, y0, x1, y1, hrz, srcW, srcH, reuse);
}

Rgba16Image* UpsampleLanczos3(Rgba16FrameSource& src, int32_t frame, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                              int32_t hrz, int32_t srcW, int32_t srcH, Rgba16Image* reuse) {
  return UpsampleKernel(RK_LANCZOS3, src, frame, x0, y0, x1, y1, hrz, srcW, srcH, reuse);
}

Rgba16Image* UpsampleMitchell2(Rgba16FrameSource& src, int32_t frame, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                               int32_t hrz, int32_t srcW, int32_t srcH, Rgba16Image* reuse) {
  return UpsampleKernel(RK_MITCHELL2, src, frame, x0, y0, x1, y1, hrz, srcW, srcH, reuse);
}
