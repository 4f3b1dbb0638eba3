// The preprocessor's separable Gaussian blur and its high-pass: a horizontal
// size s and a vertical size s / p (p the source pixel aspect). The region
// blur treats the region's border as the image border; the whole-image blur
// the image's. Integer images are worked as 16-bit values in fixed point,
// half and float images in floats. The mask plane is copied, not blurred.
#pragma once

#include <cstdint>
#include <vector>

class ImgBuffer;

// Gaussian taps of size s: half width n, 2 n + 1 taps exp(-((i - n) / s)^2).
// Sizes that are not positive numbers give one tap; n is at most limit.
struct BlurTaps {
  int32_t n = 0;
  std::vector<uint32_t> q;  // integer weights
  uint64_t scale = 0;       // region kernels: rint(2^32 / sum of q)
  std::vector<float> f;     // float weights, summing to 1
};
// kind: 0 region blur of 16-bit images, 1 region blur of 8-bit images, 2 whole-image
// blur of 16-bit images, 3 whole-image blur of 8-bit images, 4 float.
BlurTaps MakeBlurTaps(int32_t kind, double s, int32_t limit);

// New images; the input is released unless keep is set. An empty region gives
// the input unchanged. With parallel, strips of rows run over the worker pool
// (the same bits as inline).
ImgBuffer* BlurRegion(ImgBuffer* img, double s, double p, const int32_t region[4], int32_t keep,
                      int32_t parallel = 0);
ImgBuffer* BlurWhole(ImgBuffer* img, double s, double p, int32_t keep, int32_t parallel = 0);
// In place over the region: in - blurred + mid-grey (0.5, or 32768 clamped).
void HighPassCombine(ImgBuffer* img, const int32_t region[4], ImgBuffer* blurred);
