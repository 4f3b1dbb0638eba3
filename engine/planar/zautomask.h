// The automatic mask of a planar tracker: the main frame and the nearest valid frame
// rectified into the plane's patch, the pixels where they differ covered by a small
// window, and a margin spread around them. The same-size separable filter and the
// row thresholds it is built from.
#pragma once

#include <cstdint>

#include "foundation/parallel.h"
#include "planar/zpimage.h"

// Change map of two patches of one geometry (2 or 4 planes, plane 0 the weight): the
// product of the weights where the value planes differ by at least thres (summed over
// colour planes against 3 thres), else 0; each row's tail zero.
class ZDiffThresTask : public ParallelTask {
 public:
  const ZPImage* a = nullptr;
  const ZPImage* b = nullptr;
  ZPImage* out = nullptr;
  float thres = 0.0f;
  int32_t wid = 0, cstride = 0, lstride = 0;
  void Run(int first, int count, int worker) override;
};

// Rows of a one-plane image set to 1 where a value is >= (over) or < (under) the
// threshold, else 0; each row's tail zero.
class ZThresholdTask : public ParallelTask {
 public:
  ZPImage* img = nullptr;
  float thres = 0.0f;
  int32_t wid = 0, cstride = 0, lstride = 0;
};
class ZThresholdOverTask : public ZThresholdTask {
 public:
  void Run(int first, int count, int worker) override;
};
class ZThresholdUnderTask : public ZThresholdTask {
 public:
  void Run(int first, int count, int worker) override;
};

// One pass of the same-size filter over rows: the half kernel (centre first) and its
// half-width.
class ZPIPRPass : public ParallelTask {
 public:
  const ZPImage* src = nullptr;
  ZPImage* dst = nullptr;
  const float* kern = nullptr;
  int32_t hwid = 0;
  int32_t lastRow = 0;
  int32_t cstride = 0, lstride = 0, nchan = 0;
};
// Along the rows: the left edge repeats the first pixel, the right edge takes for tap
// j the pixel j places inside the last one; taps that reach past the row's other end
// are held to the row.
class ZHPIPRTask : public ZPIPRPass {
 public:
  void Run(int first, int count, int worker) override;
};
// Across the rows, rows clamped to the image.
class ZVPIPRTask : public ZPIPRPass {
 public:
  void Run(int first, int count, int worker) override;
};

// Filters img in place with a symmetric separable kernel, keeping its size; scratch
// (img's strides) holds the horizontal pass. Both half-widths at least 2.
void ZPIPRFilter(ZPImage* img, const float* kh, int hwidH, const float* kv, int hwidV, ZPImage* scratch,
                 ParallelTaskPool* pool = nullptr);

// The automatic mask's coverage kernel: three taps, centre first.
void ZCoverageKernel(float k[3]);
// The one-sided weight of the half kernel g (half-width n) beyond distance s,
// interpolated between taps; 0 when s is outside the kernel.
float ZSpreadCutoff(const float* g, int n, double s);

// The automatic mask of two patches of one geometry (2 or 4 planes): the change map at
// thres, 1 where its coverage filter reaches cover, then 0 on those pixels and within
// about spread times the patch's shorter side of them, 1 elsewhere. Null for patches
// that do not match or when memory runs out.
ZPImage* ZAutoMaskOf(const ZPImage* A, const ZPImage* B, float thres, double cover, double spread,
                     ParallelTaskPool* pool = nullptr);
