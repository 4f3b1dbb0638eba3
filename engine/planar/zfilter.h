// Cutting frame regions into planar float images in a channel mode, the Gaussian
// kernel builder and the separable valid-border filters.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/parallel.h"
#include "planar/zpimage.h"

class ImgBuffer;

// Channel modes of a cut.
enum : int32_t {
  ZMODE_RGB = 0,  // three planes red, green, blue
  ZMODE_RED = 1,
  ZMODE_GREEN = 2,
  ZMODE_BLUE = 3,
  ZMODE_LUMA = 4,  // 0.2126 R + 0.7152 G + 0.0722 B
  ZMODE_MASK = 5,  // the byte mask plane, 0 .. 255
};

// Converts wid pixels of one source row into the output planes (cstride floats
// apart) and zeroes each plane's line from wid to cstride.
using ZSampleRowFn = void (*)(const void* src, float* dst, int wid, int cstride);

// The converter for a source kind (depth code 0 8-bit, 1 16-bit, 2 half, 3 float),
// channel count (3 or 1) and mode 0 .. 4; one-channel sources copy whatever the mode.
ZSampleRowFn ZSampleRowConverter(int depth, int channels, int mode);

class ZSampleTask : public ParallelTask {
 public:
  const uint8_t* src = nullptr;  // the region's first row, column x0
  int64_t srcStride = 0;         // in source samples; negative for bottom-up rows
  int32_t sampleBytes = 1;
  float* dst = nullptr;
  int32_t wid = 0;
  int32_t cstride = 0;
  int32_t lstride = 0;
  ZSampleRowFn fn = nullptr;  // null: zero rows
  void Run(int first, int count, int worker) override;
};

// The region of the image in one channel mode; the region is clamped to the image in
// place. Null for an empty region or an image that can neither describe its pixels
// nor be copied. Values are not rescaled. pool null: the process-wide pool.
ZPImage* ZSampleImage(ImgBuffer* image, int mode, PlnRect* region, ParallelTaskPool* pool = nullptr);

// A plain image of the same size holding the region's pixels and mask bytes (float
// colour for half and float sources, 16-bit or 8-bit colour otherwise); null when
// none could be made.
ImgBuffer* ZCopyForSampling(ImgBuffer* image, const PlnRect& region);

// Half of a symmetric Gaussian of width s (k[0] the centre); *n its half-width. A
// negative or non-finite width gives the single tap 1.
std::vector<float> ZGaussKernel(double s, int* n);

// Separable filter over the valid region only: the result is wid - 2a by hei - 2b,
// placed a and b further into the frame. A pass with no kernel or half-width 0 is
// skipped; null when both are skipped, the output would be empty or memory runs out.
// The input is not changed.
ZPImage* ZI2IFilter(const ZPImage* img, const float* kh, int a, const float* kv, int b,
                    ParallelTaskPool* pool = nullptr);
// The same on the calling thread through a ring of filtered lines (for images under
// 32 x 32); same bits as ZI2IFilter.
ZPImage* ZI2IFilterSmall(const ZPImage* img, const float* kh, int a, const float* kv, int b);

// One pass of the separable filter: the half kernel, its half-width and the images.
class ZI2IFiltPass : public ParallelTask {
 public:
  const ZPImage* src = nullptr;
  ZPImage* dst = nullptr;
  const float* kern = nullptr;
  int32_t hwid = 0;
};

// Along the lines, over destination (= source) lines.
class ZHI2IFiltTask : public ZI2IFiltPass {
 public:
  void Run(int first, int count, int worker) override;
};

// Across the lines, over destination lines.
class ZVI2IFiltTask : public ZI2IFiltPass {
 public:
  void Run(int first, int count, int worker) override;
};
