// Up-sampled 16-bit colour images for sub-pixel tracking: bilinear by 4 and by 8,
// and Lanczos-2, Lanczos-3 and Mitchell-2 by 4 or 8.
//
// Up-sampled pixel X corresponds to source position X / hrz: source pixel p lands
// on up-sampled pixel hrz * p.
#pragma once

#include <cstdint>

// Four uint16 lanes per pixel (red, green, blue, fourth lane), allocated with the
// C allocator. The window starts at pixel index offset; rows are stride pixels.
struct Rgba16Image {
  uint16_t* pixels = nullptr;
  int32_t width = 0, height = 0;
  int32_t stride = 0;    // pixels per row, width rounded up to a multiple of 4
  int32_t capacity = 0;  // pixels allocated
  int32_t offset = 0;    // index of the window's first pixel (0 for a whole image)
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // region, x1 and y1 exclusive
  int32_t fullWidth = 0, fullHeight = 0;   // size before any window

  uint16_t* Pixel(int32_t x, int32_t y) { return pixels + 4 * (static_cast<int64_t>(offset) + static_cast<int64_t>(y) * stride + x); }
  const uint16_t* Pixel(int32_t x, int32_t y) const {
    return pixels + 4 * (static_cast<int64_t>(offset) + static_cast<int64_t>(y) * stride + x);
  }
  // Narrows the image to the window (xo, yo, nw, nh) of its current extent.
  void SetWindow(int32_t xo, int32_t yo, int32_t nw, int32_t nh);
};

// A new image (or img reset and reused) of w x h pixels, cleared to 0.
Rgba16Image* AllocRgba16Image(Rgba16Image* reuse, int32_t w, int32_t h);
// The same, a reused buffer left as it was (callers that write every pixel).
Rgba16Image* AllocRgba16ImageUncleared(Rgba16Image* reuse, int32_t w, int32_t h);
void FreeRgba16Image(Rgba16Image* img);

// Where the up-samplers take their source pixels from: the frame fetcher in the
// program, synthetic frames in tests.
class Rgba16FrameSource {
 public:
  virtual ~Rgba16FrameSource() = default;
  // The size of the shot's images.
  virtual void ImageSize(int32_t& w, int32_t& h) = 0;
  // A new image of the region [x0, x1) x [y0, y1) of the frame (inside the image);
  // the caller frees it with FreeRgba16Image.
  virtual Rgba16Image* GetRegion(int32_t frame, int32_t x0, int32_t y0, int32_t x1, int32_t y1) = 0;
};

// Every up-sampler takes (source, frame, requested region in up-sampled pixels,
// hrz, source width and height (<= 0: asked of the source), image to reuse or null)
// and returns the image. Bilinear results are windowed to the request, which must
// lie inside the up-sampled image; kernel results cover the request exactly, with
// pixels outside the image 0.
Rgba16Image* UpsampleBilinear4(Rgba16FrameSource& src, int32_t frame, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                               int32_t hrz, int32_t srcW, int32_t srcH, Rgba16Image* reuse);
Rgba16Image* UpsampleBilinear8(Rgba16FrameSource& src, int32_t frame, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                               int32_t hrz, int32_t srcW, int32_t srcH, Rgba16Image* reuse);
Rgba16Image* UpsampleLanczos2(Rgba16FrameSource& src, int32_t frame, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                              int32_t hrz, int32_t srcW, int32_t srcH, Rgba16Image* reuse);
Rgba16Image* UpsampleLanczos3(Rgba16FrameSource& src, int32_t frame, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                              int32_t hrz, int32_t srcW, int32_t srcH, Rgba16Image* reuse);
Rgba16Image* UpsampleMitchell2(Rgba16FrameSource& src, int32_t frame, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                               int32_t hrz, int32_t srcW, int32_t srcH, Rgba16Image* reuse);

// Writes pixel a whole and the three (seven) pixels between a and b (first three
// lanes only) to out[0 .. 3] (out[0 .. 7]).
void InterpRow4(const uint16_t* a, const uint16_t* b, uint16_t* out);
void InterpRow8(const uint16_t* a, const uint16_t* b, uint16_t* out);
