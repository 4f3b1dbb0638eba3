// Weights of planar images: the bounding box of raised pixels, multiplying a mask
// into an image's weight plane, and the masked figure of merit (the weighted mean
// absolute difference per colour channel of two images with weight planes).
#pragma once

#include <cstdint>

#include "foundation/parallel.h"
#include "planar/zpimage.h"

// Inclusive pixel bounds; empty has x0 > x1.
struct PlnBBox {
  int32_t x0 = 1 << 30;
  int32_t y0 = 1 << 30;
  int32_t x1 = -(1 << 30);
  int32_t y1 = -(1 << 30);
};

// Multiplies the first wid values of every row of the image's plane 0 by the mask's.
// Nothing without a mask or pixels; sizes and strides must agree (internal error).
void ZApplyMask(ZPImage* img, const ZPImage* mask);

// The figure of merit of cand against ref over the box (clipped to the images): per
// pixel w = the two weights' product and the sum over colour planes of
// |ref - cand| w; the result is the differences over (planes - 1) times the weight
// sum. 0 for an empty box (x0 >= x1 or y0 >= y1); 1000 when every weight is 0 (the
// warp's answer for no overlap). totalWeight, when given, receives the weight sum.
// Images have 2 or 4 planes and the same strides (internal errors otherwise).
double ZMaskFOM(const ZPImage* ref, const ZPImage* cand, const PlnBBox& box, double* totalWeight = nullptr);

// Per worker: differences, then weights; one cache line each.
struct alignas(64) ZMaskFomAccum {
  double diff[4];
  double wt[4];
};

class ZParMaskFOMTask : public ParallelTask {
 public:
  ZParMaskFOMTask(const ZPImage* ref, const ZPImage* cand, const PlnBBox& box, int32_t workers);
  ~ZParMaskFOMTask() override;
  ZParMaskFOMTask(const ZParMaskFOMTask&) = delete;
  ZParMaskFOMTask& operator=(const ZParMaskFOMTask&) = delete;
  void Run(int first, int count, int worker) override;
  double Result(double* totalWeight = nullptr) const;

  const ZPImage* ref;
  const ZPImage* cand;
  PlnBBox box;  // clipped to the images
  int32_t nchan, cstride, lstride;
  int32_t workers;
  ZMaskFomAccum* accumulators = nullptr;
};

// ZMaskFOM over rows on the pool (null: the process-wide one), 4 rows a chunk.
double ZParMaskFOM(const ZPImage* ref, const ZPImage* cand, const PlnBBox& box, ParallelTaskPool* pool = nullptr);
