// A float copy of one image channel over a rectangle, with a narrower region
// that the matchers and resamplers work on. Rows are padded so that whole
// 16-float groups can be read past the row end; data is 64-byte aligned.
#pragma once

#include <cstdint>
#include <memory>

struct FloatPatch {
  FloatPatch() = default;
  ~FloatPatch();
  FloatPatch(const FloatPatch&) = delete;
  FloatPatch& operator=(const FloatPatch&) = delete;

  // A zero-filled patch of the rectangle [x0, x1) x [y0, y1) of an image of
  // srcW x srcH pixels; null when the size is not positive or memory is short.
  static FloatPatch* New(int32_t srcW, int32_t srcH, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
  // Row stride for a width: (width + 16) rounded down to a multiple of 16.
  static int32_t StrideFor(int32_t width) { return (width + 16) & ~15; }

  // Narrows the region to (xo, yo, nw, nh) relative to the patch rectangle;
  // false (region unchanged) when it leaves the patch.
  bool SetRegion(int32_t xo, int32_t yo, int32_t nw, int32_t nh);
  float* Row(int32_t y) { return data + static_cast<int64_t>(y) * stride; }
  const float* Row(int32_t y) const { return data + static_cast<int64_t>(y) * stride; }
  // The region's first pixel.
  const float* RegionData() const { return data + regionOffset; }
  int32_t RegionWidth() const { return rx1 - rx0; }
  int32_t RegionHeight() const { return ry1 - ry0; }

  float* data = nullptr;
  int32_t srcW = 0, srcH = 0;                // full size of the source image
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;    // rectangle in source pixels
  int32_t width = 0, height = 0, stride = 0;
  int32_t rx0 = 0, ry0 = 0, rx1 = 0, ry1 = 0;  // region in source pixels
  int64_t regionOffset = 0;                  // floats from data to the region
  // What a cached reference patch was made from.
  int32_t refFrame = -1, channel = -1;
  // Data a matcher derives from the patch (kept with a cached reference and
  // dropped with it).
  struct Derived {
    virtual ~Derived() = default;
  };
  std::unique_ptr<Derived> derived;
};
