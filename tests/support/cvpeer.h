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

// Prepared work for the benchmarks; Run does one pass.
class Job {
 public:
  virtual ~Job() = default;
  virtual void Run() = 0;
};
// Resizes a w x h 16-bit RGBA image (random content) by factor; interp 0 cubic, 1 Lanczos-4.
Job* MakeResize(int w, int h, int factor, int interp);
// Separable derivative filter (n taps, 16-bit in, 32-bit float out) in x then y of a w x h image.
Job* MakeSepFilter(int w, int h, int n);
// Canny (8-bit, 3 x 3 aperture, L2) of a w x h image.
Job* MakeCanny(int w, int h);

}  // namespace cvpeer
