#include "reproject/vscompbkg.h"

#include <algorithm>
#include <cstdint>

#include "imaging/image.h"

namespace {

constexpr int kRun = 64;

// The pixels of a run of up to kRun: three samples a pixel in the float and
// 8-bit row forms, four in the 16-bit form (whose fourth is kept).
template <class T>
struct RunRows {
  T out[kRun * 4], bg[kRun * 4];
  uint8_t a[kRun];
};

// out = (bg (256 - e) + out e) >> 8 with e = a + (a >> 7), on the colour samples.
template <class T, int Stride, class Get, class Put>
void BlendInteger(ImgBuffer* bkg, ImgBuffer* img, int w, int first, int count, Get get, Put put) {
  RunRows<T> r;
  for (int y = first; y < first + count; ++y)
    for (int x = 0; x < w; x += kRun) {
      const int n = std::min(kRun, w - x);
      (bkg->*get)(x, y, n, r.bg);
      (img->*get)(x, y, n, r.out);
      img->GetMaskRow(x, y, n, r.a);
      for (int i = 0; i < n; ++i) {
        const uint32_t e = r.a[i] + (r.a[i] >> 7);
        for (int c = 0; c < 3; ++c) {
          T& o = r.out[Stride * i + c];
          o = static_cast<T>((uint32_t(r.bg[Stride * i + c]) * (256 - e) + uint32_t(o) * e) >> 8);
        }
        r.a[i] = 255;
      }
      (img->*put)(x, y, n, r.out);
      img->PutMaskRow(x, y, n, r.a);
    }
}

void Run(ParallelTaskPool* pool, ParallelTask& task, int rows) {
  if (pool)
    pool->Run(task, 0, rows, 1);
  else
    RunParallel(task, 0, rows, 1);
}

}  // namespace

void VSCompBkgFlt::Run(int first, int count, int) {
  RunRows<float> r;
  for (int y = first; y < first + count; ++y)
    for (int x = 0; x < w; x += kRun) {
      const int n = std::min(kRun, w - x);
      bkg->GetRowFloat(x, y, n, r.bg);
      img->GetRowFloat(x, y, n, r.out);
      img->GetMaskRow(x, y, n, r.a);
      for (int i = 0; i < n; ++i) {
        // bg + (out - bg) f written as out f + bg (1 - f), with f = a / 255 divided:
        // alpha 255 keeps the colour and alpha 0 gives the background exactly.
        const float f = r.a[i] / 255.0f;
        for (int c = 3 * i; c < 3 * i + 3; ++c) r.out[c] = r.out[c] * f + r.bg[c] * (1.0f - f);
        r.a[i] = 255;
      }
      img->PutRowFloat(x, y, n, r.out);
      img->PutMaskRow(x, y, n, r.a);
    }
}

void VSCompBkg16::Run(int first, int count, int) {
  BlendInteger<uint16_t, 4>(bkg, img, w, first, count, &ImgBuffer::GetRow16, &ImgBuffer::PutRow16);
}

void VSCompBkg8::Run(int first, int count, int) {
  BlendInteger<uint8_t, 3>(bkg, img, w, first, count, &ImgBuffer::GetRow8, &ImgBuffer::PutRow8);
}

bool CompositeOverBackground(ImgBuffer& output, ImgBuffer* background, ParallelTaskPool* pool) {
  if (!background || background->Wid() != output.Wid() || background->Hei() != output.Hei()) return false;
  const int w = output.Wid(), h = output.Hei();
  if (output.FloatKind() != 0) {
    VSCompBkgFlt t(background, &output, w);
    Run(pool, t, h);
  } else if (output.Is16Bit()) {
    VSCompBkg16 t(background, &output, w);
    Run(pool, t, h);
  } else {
    VSCompBkg8 t(background, &output, w);
    Run(pool, t, h);
  }
  return true;
}
