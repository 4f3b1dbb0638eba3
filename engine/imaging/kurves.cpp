/*
 * Runs a curve set over the region of an image. ApplyKurves chooses between changing the image in
 * place and filling a new buffer, and between byte and float rows, then runs ApplyKurvesTask over
 * the rows, on the pool or directly. The constructor prepares the curves, the lookup tables and
 * one scratch row per worker. Run only reads the tables and works in the scratch row of its worker
 * number, so chunks can run side by side.
 */
#include "imaging/kurves.h"

#include <algorithm>
#include <cmath>

#include "imaging/image.h"
#include "imaging/imgbuf.h"

namespace {

int Round(double v) { return static_cast<int>(std::nearbyint(v)); }

int ClampInt(double v, int lo, int hi) {
  if (!(v >= lo)) return lo;  // NaN too
  return v > hi ? hi : Round(v);
}

}  // namespace

ApplyKurvesTask::ApplyKurvesTask(const KurveSet& curves, ImgBuffer* s, ImgBuffer* d, int w, int l, int t,
                                 bool byteRows, int workers, bool mask)
    : k(curves), src(s), dst(d), width(w), left(l), top(t), dstLeft(l), dstTop(t), bytePath(byteRows), maskRows(mask) {
  for (int c = 0; c < 5; ++c) {
    if (k.enable & (1 << c)) k.ch[c].Setup();
    else k.ch[c] = CurveKnots{};
  }
  stride = (3 * width + 15) / 16 * 16;
  workers = std::max(workers, 1);
  if (bytePath) byteRowsBuf.assign(static_cast<size_t>(stride) * workers, 0);
  else floatRows.assign(static_cast<size_t>(3) * width * workers, 0.0f);
  if (maskRows) maskRowsBuf.assign(static_cast<size_t>(width) * workers, 0);
  if (!bytePath) return;
  // Byte rows hold blue, green, red; their curves are channels 3, 2, 1.
  const int chOfPart[3] = {3, 2, 1};
  if (k.enable & kCurveY) {
    if (k.enable & (kCurveR | kCurveG | kCurveB)) {
      table12.resize(768);
      for (int part = 0; part < 3; ++part)
        for (int v = 0; v < 256; ++v) {
          const int c = chOfPart[part];
          // Twelve-bit values keep precision for the gain that follows. A channel without a curve
          // is spread over the full range: 255 gives 4080 + 15 = 4095.
          table12[part * 256 + v] = static_cast<uint16_t>(
              (k.enable & (1 << c)) ? ClampInt(k.ch[c].Eval(v / 255.0) * 4095.0, 0, 4095) : v * 16 + v / 16);
        }
    }
    gain.assign(1025, 0);
    // Each entry is 256 times curve output over input at brightness i / 1023, so 256 leaves a
    // pixel as it is. Entry 0 stays 0, which avoids dividing by zero.
    for (int i = 1; i <= 1024; ++i) {
      const double x = i / 1023.0;
      const float q = static_cast<float>(k.ch[0].Eval(x) / x);
      gain[i] = static_cast<uint16_t>(ClampInt(256.0 * q, 0, 65535));
    }
  } else {
    table8.resize(768);
    for (int part = 0; part < 3; ++part)
      for (int v = 0; v < 256; ++v) {
        const int c = chOfPart[part];
        table8[part * 256 + v] =
            static_cast<uint8_t>((k.enable & (1 << c)) ? ClampInt(k.ch[c].Eval(v / 255.0) * 255.0, 0, 255) : v);
      }
  }
}

void ApplyKurvesTask::ApplyPixel(float* p) const {
  double r = p[0], g = p[1], b = p[2];
  if (k.enable & kCurveR) r = static_cast<float>(k.ch[1].Eval(r));
  if (k.enable & kCurveG) g = static_cast<float>(k.ch[2].Eval(g));
  if (k.enable & kCurveB) b = static_cast<float>(k.ch[3].Eval(b));
  ApplyKurvesLumaSat(k, r, g, b);
  p[0] = static_cast<float>(r), p[1] = static_cast<float>(g), p[2] = static_cast<float>(b);
}

void ApplyKurvesTask::Run(int first, int count, int worker) {
  for (int i = first; i < first + count; ++i) {
    const int y = top + i;
    if (bytePath) {
      uint8_t* row = byteRowsBuf.data() + static_cast<size_t>(stride) * worker;
      src->GetRow8(left, y, width, row);
      for (int x = 0; x < width; ++x) {
        uint8_t* px = row + 3 * x;
        // table8 is filled only when the Y curve is off, so this test picks the path.
        if (!table8.empty()) {
          for (int part = 0; part < 3; ++part) px[part] = table8[part * 256 + px[part]];
          continue;
        }
        uint32_t c[3];
        for (int part = 0; part < 3; ++part)
          c[part] = table12.empty() ? px[part] * 16u + px[part] / 16u : table12[part * 256 + px[part]];
        // The weights add up to 65536, so the shift by 18 turns a 12-bit brightness into 0 to
        // 1023. A grey byte of 128 becomes 2056 and index 514; a gain of 256 then gives 526336,
        // which shifts by 12 back to 128.
        const uint32_t index = (13933u * c[2] + 46871u * c[1] + 4732u * c[0]) >> 18;
        const uint32_t gv = gain[index];
        for (int part = 0; part < 3; ++part) {
          // The largest product, 4095 * 65535, fits in 32 bits; anything past 0xFFFFF would shift
          // to more than 255.
          const uint32_t v = c[part] * gv;
          px[part] = static_cast<uint8_t>(v > 0xFFFFFu ? 255u : v >> 12);
        }
      }
      dst->PutRow8(dstLeft, dstTop + i, width, row);
    } else {
      float* row = floatRows.data() + static_cast<size_t>(3) * width * worker;
      src->GetRowFloat(left, y, width, row);
      for (int x = 0; x < width; ++x) ApplyPixel(row + 3 * x);
      dst->PutRowFloat(dstLeft, dstTop + i, width, row);
    }
    if (maskRows) {
      uint8_t* m = maskRowsBuf.data() + static_cast<size_t>(width) * worker;
      src->GetMaskRow(left, y, width, m);
      dst->PutMaskRow(dstLeft, dstTop + i, width, m);
    }
  }
}

ImgBuffer* ApplyKurves(bool parallel, ImgBuffer* image, int* borrowed, const KurveSet& curves) {
  int roi[4];
  image->GetRoi(roi);
  const int w = roi[2] - roi[0], h = roi[3] - roi[1];
  const int workers = std::max(1, ParallelWorkerCount());
  ImgBuffer* dst = image;
  ImgBuffer* region = nullptr;
  bool mask = false;
  if (w != image->Wid() || h != image->Hei() || *borrowed) {
    region = NewImgBufferLike(w, h, image);
    if (image->MaskState() == 1) mask = region->SetMaskState(1) != 0;
    region->CopyMetaFrom(image);
    dst = region;
  } else {
    image->MakePixelsPrivate();
  }
  // The byte tables have no S step, so an S curve forces float rows even for 8-bit images.
  const bool floatPath = image->Is16Bit() || image->FloatKind() != 0 || (curves.enable & kCurveS);
  ApplyKurvesTask task(curves, image, dst, w, roi[0], roi[1], !floatPath, workers, mask);
  // A new buffer is written from its own origin, the image at its region.
  task.dstLeft = region ? 0 : roi[0];
  task.dstTop = region ? 0 : roi[1];
  if (parallel && ParallelWorkerCount() > 0) {
    // Aims at 16 chunks per worker but at least 32 rows each: 2160 rows on 4 workers give 34, 1080
    // on 8 give 32.
    const int quantum = std::max(32, (h + workers * 16 - 1) / (workers * 16));
    RunParallel(task, 0, h, quantum);
  } else {
    task.Run(0, h, 0);
  }
  if (!region) return image;
  ImgBuffer* result = region;
  // The new buffer covers just the region, so the capsule carries the full image size and the
  // region's offset.
  if (w != image->Wid() || h != image->Hei())
    result = new ImgCapsule(region, image->Wid(), image->Hei(), roi[0], roi[1]);
  if (*borrowed) *borrowed = 0;
  else image->Release();
  return result;
}
