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

class ImgBuffer;

// Use of a frame's alpha (mask) plane: TRACKER_PLNALPHACH values.
enum : int32_t { PLNALPHA_IGNORE = 0, PLNALPHA_INCLUDE = 1, PLNALPHA_EXCLUDE = 2 };

// Alpha of a frame region as weights: byte / 255 ("Include") or (255 - byte) / 255
// ("Exclude"), tails 0.
class ZPAlphaTask : public ParallelTask {
 public:
  ZPAlphaTask(ImgBuffer* src, const PlnRect& region, bool invert, ZPImage* alpha, int32_t workers);
  ~ZPAlphaTask() override;
  ZPAlphaTask(const ZPAlphaTask&) = delete;
  ZPAlphaTask& operator=(const ZPAlphaTask&) = delete;
  void Run(int first, int count, int worker) override;

  ImgBuffer* src;
  PlnRect region;
  bool invert;
  ZPImage* alpha;
  int32_t bufBytes;  // region width rounded up to 64
  uint8_t* buffers = nullptr;  // one row buffer per worker
};

// img (a cut of src's region) with the frame's alpha applied by the setting: a 1- or
// 3-plane image is replaced by one with the alpha as its weight plane (the old one is
// freed), a 2- or 4-plane image has its weights multiplied. Null for a null img; img
// unchanged when src has no mask plane, the setting is "Ignore", or memory runs out.
// pool: the pool to run on (null: the process-wide one).
ZPImage* ZAlphaMask(ZPImage* img, ImgBuffer* src, const PlnRect& region, int32_t setting,
                    ParallelTaskPool* pool = nullptr);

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
