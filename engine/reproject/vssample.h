// Resampling of a ViewShift source image at a position in source pixels
// (pixel centres at whole numbers): bilinear, Lanczos-2, Lanczos-3 and
// Mitchell-2. Only the source image is read, so any number of threads may
// sample at once.
#pragma once

#include <cstdint>
#include <vector>

class ImgBuffer;

// A sample: three colour components and the alpha (0..255).
struct VSSample {
  float c[3] = {0, 0, 0};
  float alpha = 0;
};

// Filter numbers of the settings: 1 Lanczos-2, 2 Lanczos-3, 3 Mitchell-2, any other bilinear.
enum : int32_t { VSF_BILINEAR = 0, VSF_LANCZOS2 = 1, VSF_LANCZOS3 = 2, VSF_MITCHELL2 = 3 };

class VSSource {
 public:
  // hasAlpha: the source's alpha plane is used (else every sample is opaque).
  VSSource(ImgBuffer* image, bool hasAlpha);

  // Positions up to one pixel outside repeat the edge; farther ones, and
  // sources narrower or lower than 2 pixels, give the transparent sample.
  VSSample SampleBilinear(double px, double py) const;
  VSSample SampleLanczos2(double px, double py) const;
  VSSample SampleLanczos3(double px, double py) const;
  VSSample SampleMitchell2(double px, double py) const;
  VSSample Sample(int32_t filter, double px, double py) const;
  // Sample of each of n positions (a position that is not a number gives the
  // transparent sample), the same bits as Sample.
  void SampleRow(int32_t filter, const double* px, const double* py, int n, VSSample* out) const;
  // Asks the caches for the pixels SampleRow's bilinear reads will touch.
  void Prefetch(const double* px, const double* py, int n) const;
  // Bilinear samples of n positions with float weights, straight into output
  // rows: colours times gain (3 floats a pixel; rgb has room for 3 n + 1) and
  // alpha rounded to 0..255. Only for a source read in place (block set).
  // Within float rounding of SampleBilinear; alpha within one level. path: 0
  // the widest the processor has, 1 SSE2, 2 AVX2 (tests).
  void BilinearRow(const double* px, const double* py, int n, float gain, float* rgb, uint8_t* a,
                   int path = 0) const;

  ImgBuffer* image;
  bool alpha;
  int w, h;
  // The pixels of a float colour source with top-down rows (and its mask
  // plane when alpha is used), read in place by the bilinear sampler; else null.
  const float* block = nullptr;
  int64_t stride = 0;  // floats per row
  const uint8_t* maskBlock = nullptr;
  int64_t maskStride = 0;
  // With maskBlock, per row y: 1 where rows y and y + 1 of the mask are all
  // 255 (a bilinear alpha there is 255 without reading the mask).
  std::vector<uint8_t> opaquePair;
  bool opaqueAll = false;  // with maskBlock: every mask value is 255

 private:
  VSSample Kernel(int32_t kernel, double px, double py) const;
};
