// Separate Gaussian blurs of an image's luma and chroma (BT.709 YUV), with colours
// that leave 0..1 pulled back towards their luma.
#pragma once

#include <cstdint>
#include <vector>

class ImgBuffer;

// Taps w[k] = exp(-((k - r) / s)^2), k = 0 .. 2r, r = round(3.1 s), normalised to sum
// 1; a single tap 1 for s = 0.
std::vector<float> MakeGaussianKernel(double s);

// One plane of floats with padded rows and the horizontal kernel.
struct BlurPlane {
  float* plane = nullptr;
  int32_t radius = 0;
  int32_t width = 0, height = 0;
  int32_t stride = 0;
  const float* centre = nullptr;  // the horizontal kernel's centre tap
  float* padded = nullptr;        // width + 2 radius floats
  float* out = nullptr;           // width floats

  BlurPlane() = default;
  BlurPlane(const BlurPlane&) = delete;
  BlurPlane& operator=(const BlurPlane&) = delete;
  ~BlurPlane();
  bool Init(int w, int h, const std::vector<float>& kernel);
  float* Row(int y) const { return plane + static_cast<int64_t>(y) * stride; }
  // Blurs row y horizontally in place, edges replicated.
  void BlurRow(int y);
  // Blurs column-wise at row y with the kernel (edge rows repeated) and adds the
  // result times fR, fG, fB into the interleaved RGB row. temp: width floats.
  void AddColumnPass(int y, const float* kernel, int size, float* rgb, float fR, float fG, float fB, float* temp) const;
};

// Pulls one pixel into 0..1 towards its luma.
void LimitRange(float* rgb);

// Blurs luma with strength sL and chroma with sC (vertical strengths divided by the
// aspect). Borrowed: returns a new float image (with the mask and metadata), the
// image untouched; otherwise the image is made private, overwritten and returned.
// A negative or non-finite strength counts as 0; null for a non-positive or
// non-finite aspect, a strength (or strength / aspect) above 10000 pixels, or when
// memory is short.
ImgBuffer* BlurLumaChroma(ImgBuffer* image, double sL, double sC, double aspect, int borrowed);
