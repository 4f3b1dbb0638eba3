// Planar float images: making, freeing and the mask channel.
#include "planar/zpimage.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/crash.h"
#include "imaging/floatkern.h"

// NewZPImage may have used either allocator, but the buffer comes back here both ways, so an owner
// just deletes the image.
ZPImage::~ZPImage() { FreeFloats(data); }

namespace {

// Aligned like AllocFloats (and freed by FreeFloats) but not cleared.
float* AllocFloatsUncleared(int64_t n) {
  // The count goes up to a multiple of 16 floats (64 bytes) and 64 bytes are added: n = 17 gives
  // 32 * 4 + 64 = 192. aligned_alloc wants a multiple of the alignment, which this sum is.
  const size_t bytes = static_cast<size_t>((n + 15) & ~int64_t{15}) * sizeof(float) + 64;
  return static_cast<float*>(std::aligned_alloc(64, bytes));
}

}  // namespace

ZPImage* NewZPImage(int wid, int hei, int nchan, bool clear) {
  if (wid <= 0 || hei <= 0 || nchan <= 0) return nullptr;
  ZPImage* z = new (std::nothrow) ZPImage;
  if (!z) return nullptr;
  z->wid = wid;
  z->hei = hei;
  z->nchan = nchan;
  // A wid of 17 gives cstride 32, and with 4 channels lstride 128.
  z->cstride = (wid + 15) & ~15;
  z->lstride = z->cstride * nchan;
  const int64_t n = static_cast<int64_t>(z->lstride) * hei;
  z->data = clear ? AllocFloats(n) : AllocFloatsUncleared(n);
  if (!z->data) {
    delete z;
    return nullptr;
  }
  return z;
}

ZPImage* NewZPMask(int wid, int hei) {
  ZPImage* z = NewZPImage(wid, hei, 1);
  if (!z) return nullptr;
  for (int r = 0; r < hei; ++r) {
    // The padding past wid keeps the zeros NewZPImage put there.
    float* p = z->Line(r);
    for (int x = 0; x < wid; ++x) p[x] = 1.0f;
  }
  return z;
}

ZPImage* ZPImage::AddMaskChannel(const ZPImage* zmsk) const {
  const int w = wid, h = hei, nc = nchan;
  ZV_ASSERT_TEXT(w == zmsk->wid && h == zmsk->hei, "w == zmsk->wid && h == zmsk->hei");
  ZV_ASSERT_TEXT(nc == 1 || nc == 3, "nc == 1 || nc == 3");
  ZV_ASSERT_TEXT(zmsk->nchan == 1, "zmsk->nchan == 1");
  // Equal widths give equal cstrides, so this image's nc channels fit exactly behind channel 0 of
  // the new line.
  ZPImage* z = NewZPImage(w, h, nc + 1);
  if (!z) return nullptr;
  z->maxval = maxval;
  z->whiteval = whiteval;
  z->x0 = x0;
  z->y0 = y0;
  z->fullwid = fullwid;
  z->fullhei = fullhei;
  const size_t lineBytes = sizeof(float) * static_cast<size_t>(w);
  for (int r = 0; r < h; ++r) {
    float* m = z->Line(r, 0);
    std::memcpy(m, zmsk->Line(r), lineBytes);
    // The padding is zeroed here rather than taken from the mask's line.
    std::memset(m + w, 0, sizeof(float) * static_cast<size_t>(z->cstride - w));
    // Same width, so the channels' padded lines copy as one block.
    std::memcpy(z->Line(r, 1), Line(r), sizeof(float) * static_cast<size_t>(lstride));
  }
  return z;
}
