/*
 * Blurs the brightness and the colour differences of an image by separate amounts. BlurLumaChroma
 * splits each row into one brightness and two colour planes and blurs them along the row; a second
 * loop blurs down the columns while summing the planes back into RGB. The loops must stay apart,
 * since the column pass reads rows below the current one. The planes hold the whole picture, so
 * the result can be written over the source. LimitRange brings stray pixels back into 0 to 1.
 */
#include "imaging/lumablur.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "imaging/floatkern.h"
#include "imaging/image.h"

namespace {

// Each set of three adds up to zero, so a grey pixel has no colour difference, only brightness.
constexpr float kUfromR = -0.09991f, kUfromG = -0.33609f, kUfromB = 0.436f;
constexpr float kVfromR = 0.615f, kVfromG = -0.55861f, kVfromB = -0.05639f;
constexpr float kRfromV = 1.28033f, kGfromU = -0.21482f, kGfromV = -0.38059f, kBfromU = 2.12798f;

float Luma(float r, float g, float b) { return 0.2126f * r + 0.7152f * g + 0.0722f * b; }

// Largest kernel radius accepted (a strength of about 10000 pixels).
constexpr double kMaxStrength = 10000.0;

}  // namespace

std::vector<float> MakeGaussianKernel(double s) {
  if (!(s > 0.0)) return {1.0f};
  // At this cut-off the weight has fallen to about exp(-9.61), below 0.0001. A strength of 1 gives
  // radius 3 and 7 weights; 0.1 rounds to radius 0, a single weight that BlurLumaChroma treats as
  // no blur.
  const int r = static_cast<int>(std::lround(s * 3.1));
  std::vector<float> w(2 * r + 1);
  double sum = 0.0;
  for (int k = 0; k <= 2 * r; ++k) {
    const double d = (k - r) / s;
    w[k] = static_cast<float>(std::exp(-d * d));
    sum += w[k];
  }
  const double inv = 1.0 / sum;
  for (float& v : w) v = static_cast<float>(v * inv);
  return w;
}

BlurPlane::~BlurPlane() {
  FreeFloats(plane);
  FreeFloats(padded);
  FreeFloats(out);
}

bool BlurPlane::Init(int w, int h, const std::vector<float>& kernel) {
  width = w;
  height = h;
  stride = (w + 15) & ~15;
  radius = static_cast<int32_t>(kernel.size() / 2);
  // Points into the caller's vector, so the kernel must outlive the plane and keep its size.
  centre = kernel.data() + radius;
  plane = AllocFloats(static_cast<int64_t>(stride) * h);
  padded = AllocFloats(w + 2 * static_cast<int64_t>(radius));
  out = AllocFloats(w);
  return plane && padded && out;
}

void BlurPlane::BlurRow(int y) {
  float* row = Row(y);
  const int r = radius;
  float* p = padded + r;
  std::copy(row, row + width, p);
  // The edge pixels are repeated r times on each side so that p - i and p + i stay inside the
  // buffer. The row must have at least one pixel.
  std::fill(padded, p, row[0]);
  std::fill(p + width, p + width + r, row[width - 1]);
  AvxScaleF(out, centre[0], p, width);
  for (int i = 1; i <= r; ++i) AvxAxpySumF(out, centre[i], p + i, p - i, width);
  std::copy(out, out + width, row);
}

void BlurPlane::AddColumnPass(int y, const float* kernel, int size, float* rgb, float fR, float fG, float fB,
                              float* temp) const {
  const int r = size / 2;
  const float* w = kernel + r;
  AvxScaleF(temp, w[0], Row(y), width);
  // Rows past the top or bottom are replaced by the edge row. The plane itself is not written, as
  // later rows need it unchanged.
  for (int i = 1; i <= r; ++i)
    AvxAxpySumF(temp, w[i], Row(std::max(y - i, 0)), Row(std::min(y + i, height - 1)), width);
  for (int x = 0; x < width; ++x) {
    rgb[3 * x] += temp[x] * fR;
    rgb[3 * x + 1] += temp[x] * fG;
    rgb[3 * x + 2] += temp[x] * fB;
  }
}

void LimitRange(float* c) {
  if (c[0] < 0.0f || c[1] < 0.0f || c[2] < 0.0f) {
    const float L = Luma(c[0], c[1], c[2]);
    if (L < 0.0f) {
      c[0] = c[1] = c[2] = 0.0f;
      return;
    }
    float t = 1.0f;
    // t is the share of the distance from grey L that keeps each channel at 0 or above. For (-0.1,
    // 0.5, 0.5), L is 0.372 and t 0.788, giving (0, 0.473, 0.473). The luma weights add up to 1,
    // so L is kept.
    for (int i = 0; i < 3; ++i)
      if (c[i] < 0.0f) t = std::min(t, -L / (c[i] - L));
    for (int i = 0; i < 3; ++i) c[i] = std::max(0.0f, L + (c[i] - L) * t);
  }
  if (c[0] > 1.0f || c[1] > 1.0f || c[2] > 1.0f) {
    float L = Luma(c[0], c[1], c[2]);
    // Too bright overall: (2, 1, 1) has L 1.2126, and after the division red is still above 1, so
    // t is 0 and the pixel turns white.
    if (L > 1.0f) {
      for (int i = 0; i < 3; ++i) c[i] /= L;
      L = 1.0f;
    }
    float t = 1.0f;
    for (int i = 0; i < 3; ++i)
      if (c[i] > 1.0f && c[i] != L) t = std::min(t, (1.0f - L) / (c[i] - L));
    for (int i = 0; i < 3; ++i) c[i] = std::min(1.0f, L + (c[i] - L) * t);
  }
}

ImgBuffer* BlurLumaChroma(ImgBuffer* image, double sL, double sC, double aspect, int borrowed) {
  if (!image || !(aspect > 0.0) || !std::isfinite(aspect)) return nullptr;
  if (!(sL > 0.0) || !std::isfinite(sL)) sL = 0.0;
  if (!(sC > 0.0) || !std::isfinite(sC)) sC = 0.0;
  // The vertical strengths are checked too, as a small aspect enlarges them: 6000 / 0.5 is 12000
  // and is refused.
  if (sL / aspect > kMaxStrength || sC / aspect > kMaxStrength || sL > kMaxStrength || sC > kMaxStrength)
    return nullptr;
  const int w = image->Wid(), h = image->Hei();
  const std::vector<float> kY = MakeGaussianKernel(sL), kYv = MakeGaussianKernel(sL / aspect);
  const std::vector<float> kC = MakeGaussianKernel(sC), kCv = MakeGaussianKernel(sC / aspect);
  BlurPlane Y, U, V;
  std::unique_ptr<float, FloatsDeleter> rgb(AllocFloats(3 * static_cast<int64_t>(w))),
      temp(AllocFloats(w));
  if (!Y.Init(w, h, kY) || !U.Init(w, h, kC) || !V.Init(w, h, kC) || !rgb || !temp) return nullptr;
  std::unique_ptr<uint8_t[]> mask;
  if (image->MaskState() == 1) {
    mask.reset(new (std::nothrow) uint8_t[std::max(w, 1)]);
    if (!mask) return nullptr;
  }

  // Work memory is obtained before this point, so a failed allocation above leaves the image
  // untouched.
  ImgBuffer* dst = image;
  if (borrowed) {
    dst = NewGenericFloat(w, h, image->Scaling());
    if (!dst) return nullptr;
    if (mask && !dst->SetMaskState(1)) {
      dst->Release();
      return nullptr;
    }
    dst->CopyMetaFrom(image);
  } else if (!image->MakePixelsPrivate()) {
    return nullptr;
  }

  float* px = rgb.get();
  for (int y = 0; y < h; ++y) {
    image->GetRowFloat(0, y, w, px);
    float *yr = Y.Row(y), *ur = U.Row(y), *vr = V.Row(y);
    for (int x = 0; x < w; ++x) {
      const float r = px[3 * x], g = px[3 * x + 1], b = px[3 * x + 2];
      yr[x] = Luma(r, g, b);
      ur[x] = kUfromR * r + kUfromG * g + kUfromB * b;
      vr[x] = kVfromR * r + kVfromG * g + kVfromB * b;
    }
    if (kY.size() > 1) Y.BlurRow(y);
    if (kC.size() > 1) {
      U.BlurRow(y);
      V.BlurRow(y);
    }
  }

  for (int y = 0; y < h; ++y) {
    // The passes below add to the row, so it must start at zero.
    std::fill(px, px + 3 * static_cast<int64_t>(w), 0.0f);
    if (kYv.size() < 2) {
      const float* yr = Y.Row(y);
      for (int x = 0; x < w; ++x) {
        px[3 * x] += yr[x];
        px[3 * x + 1] += yr[x];
        px[3 * x + 2] += yr[x];
      }
    } else {
      Y.AddColumnPass(y, kYv.data(), static_cast<int>(kYv.size()), px, 1.0f, 1.0f, 1.0f, temp.get());
    }
    if (kCv.size() < 2) {
      const float *ur = U.Row(y), *vr = V.Row(y);
      for (int x = 0; x < w; ++x) {
        px[3 * x + 1] += ur[x] * kGfromU;
        px[3 * x + 2] += ur[x] * kBfromU;
      }
      for (int x = 0; x < w; ++x) {
        px[3 * x] += vr[x] * kRfromV;
        px[3 * x + 1] += vr[x] * kGfromV;
      }
    } else {
      const int n = static_cast<int>(kCv.size());
      U.AddColumnPass(y, kCv.data(), n, px, 0.0f, kGfromU, kBfromU, temp.get());
      V.AddColumnPass(y, kCv.data(), n, px, kRfromV, kGfromV, 0.0f, temp.get());
    }
    for (int x = 0; x < w; ++x) {
      float* p = px + 3 * x;
      if (p[0] < 0.0f || p[1] < 0.0f || p[2] < 0.0f || p[0] > 1.0f || p[1] > 1.0f || p[2] > 1.0f) LimitRange(p);
    }
    dst->PutRowFloat(0, y, w, px);
  }

  if (mask && dst != image)
    for (int y = 0; y < h; ++y) {
      image->GetMaskRow(0, y, w, mask.get());
      dst->PutMaskRow(0, y, w, mask.get());
    }
  return dst;
}
