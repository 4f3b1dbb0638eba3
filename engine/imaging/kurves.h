// Applying a shot's colour curves to an image: the R, G and B curves on their
// channels, then the S curve as a chroma gain and the Y curve as a luma gain,
// then the clamp to the output range. 8-bit images without S go through
// tables (no spline per pixel); the rest through float rows.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/parallel.h"
#include "imaging/colorcurve.h"

class ImgBuffer;

class ApplyKurvesTask final : public ParallelTask {
 public:
  // Builds the knots' set-up and, for the 8-bit path (byteRows), the tables.
  ApplyKurvesTask(const KurveSet& curves, ImgBuffer* src, ImgBuffer* dst, int width, int left, int top,
                  bool byteRows, int workers, bool mask);
  void Run(int first, int count, int worker) override;
  // One float pixel (red, green, blue) in place.
  void ApplyPixel(float* rgb) const;

  KurveSet k;
  ImgBuffer* src;
  ImgBuffer* dst;
  int width, left, top;  // the source region's width and its place in the source
  int dstLeft, dstTop;    // where its rows go in the destination
  bool bytePath, maskRows;
  int stride;
  std::vector<float> floatRows;
  std::vector<uint8_t> byteRowsBuf, maskRowsBuf;
  std::vector<uint8_t> table8;    // 768: blue, green, red parts
  std::vector<uint16_t> table12;  // 768, when Y and a channel curve are on
  std::vector<uint16_t> gain;     // 1025, when Y is on
};

// Applies the curve set to the image's region. *borrowed 1: the image is left
// alone and a new buffer is returned (*borrowed becomes 0). Otherwise the
// image is changed in place and returned, or replaced by a new buffer and
// released. parallel: rows are spread over the process-wide pool.
ImgBuffer* ApplyKurves(bool parallel, ImgBuffer* image, int* borrowed, const KurveSet& curves);
