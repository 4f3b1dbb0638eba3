// Uniform lighting compensation of planar images: the weighted mean difference of
// each colour plane from a reference over a box is subtracted from the image.
#pragma once

#include <cstdint>

#include "foundation/parallel.h"
#include "planar/zmaskgen.h"
#include "planar/zpimage.h"

// Per worker: value or red, green, blue, then weight.
struct alignas(64) ZUniformAccum {
  double sum[4];
};

class ZUniformAvgTask : public ParallelTask {
 public:
  ZUniformAvgTask(ZPImage* img, const ZPImage* ref, const PlnBBox& box, int32_t workers);
  ~ZUniformAvgTask() override;
  ZUniformAvgTask(const ZUniformAvgTask&) = delete;
  ZUniformAvgTask& operator=(const ZUniformAvgTask&) = delete;
  void Run(int first, int count, int worker) override;

  ZPImage* img;
  const ZPImage* ref;
  PlnBBox box;
  int32_t first, end;  // x0 rounded down to a multiple of 4; x1 + 1
  int32_t workers;
  ZUniformAccum* accumulators = nullptr;
};

class ZUniformOffsetTask : public ParallelTask {
 public:
  ZUniformOffsetTask(ZPImage* img, const PlnBBox& box, const float* offsets);
  void Run(int first, int count, int worker) override;

  ZPImage* img;
  PlnBBox box;
  int32_t first, end;
  float offsets[3];
};

// Subtracts from each colour plane of img, over the box's rows and its columns from
// x0 rounded down to a multiple of 4 to x1 (in whole groups of 4), the weighted mean
// difference of that plane from ref (weights: the two weight planes' product; columns
// averaged in groups of 8 from the same start, within the padded rows). Nothing for
// an empty box, a zero total weight or images without a weight plane (1 or 3 planes);
// the strides must agree (internal error). pool false runs on the caller; pool given
// picks the pool (null: the process-wide one). Returns 0.
int32_t ZUniformLighting(ZPImage* img, const ZPImage* ref, const PlnBBox& box, bool pool,
                         ParallelTaskPool* on = nullptr);
