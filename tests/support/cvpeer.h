// OpenCV as a peer of the image code, behind plain types: OpenCV's headers
// and the engine's processor-feature names cannot meet in one file.
#pragma once

#include <cstdint>
#include <vector>

namespace cvpeer {

// Edge map of a 16-bit grey image (its high bytes): Gaussian blur of the given
// deviation, L2 Canny with the two thresholds and a 3 x 3 aperture, then grown
// by grow pixels. out: w * h bytes, non-zero on or near an edge.
void CannyNear(const uint16_t* px, int w, int h, int stride, double sigma, double lo, double hi, int grow,
               std::vector<uint8_t>& out);

// Prepared work for the benchmarks, on one thread as ours; Run does one pass.
class Job {
 public:
  virtual ~Job() = default;
  virtual void Run() = 0;
};
// Resizes a w x h 16-bit RGBA image (random content) by factor; interp 0 cubic, 1 Lanczos-4.
Job* MakeResize(int w, int h, int factor, int interp);
// The gradient pair of a 16-bit grey image: sepFilter2D with n derivative
// taps across and n smoothing taps along, in x and in y (32-bit float out).
Job* MakeGradient(const uint16_t* px, int w, int h, int stride, int n);
// Canny (the image's high bytes, 3 x 3 aperture, L2) of a 16-bit grey image.
Job* MakeCanny(const uint16_t* px, int w, int h, int stride);

}  // namespace cvpeer
