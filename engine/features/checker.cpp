/*
 * Turns an image into a map where checkerboard corners fall to 0 and plain areas stay near 1.
 * CheckerResponse builds the kernels, measures the contrast in the middle of the image, then runs
 * three row tasks in turn: grey conversion, correlation and scaling. Each must finish before the
 * next, since a filtered row reads grey rows above and below it and the scale needs the maximum
 * over the whole image. Workers keep their sums and maxima in slots picked by worker index.
 */
#include "features/checker.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "imaging/imgbuf.h"

namespace {

constexpr int kRun = 128;  // pixels per row read or write

// Grey values 0.25 (R + B) + 0.5 G of row y into out (width floats).
void GreyRow(ImgBuffer* img, int y, int width, float* out) {
  float rgb[3 * kRun];
  for (int x = 0; x < width; x += kRun) {
    const int n = std::min(kRun, width - x);
    img->GetRowFloat(x, y, n, rgb);
    for (int i = 0; i < n; ++i) out[x + i] = 0.25f * (rgb[3 * i] + rgb[3 * i + 2]) + 0.5f * rgb[3 * i + 1];
  }
}

// Fills the grey image in parallel.
class GreyTask : public ParallelTask {
 public:
  ImgBuffer* img;
  float* grey;
  int width, stride;
  float mid;
  void Run(int first, int count, int) override {
    for (int y = first; y < first + count; ++y) {
      float* row = grey + int64_t(y) * stride;
      GreyRow(img, y, width, row);
      for (int x = 0; x < width; ++x) row[x] -= mid;
    }
  }
};

// Rewrites the squared response in place as 1 - scale * r, clamped at 0. With scale = 1.2 / c the
// maximum c gives -0.2 and so 0, half of it gives 0.4, and corners down to c / 1.2 still turn
// fully dark.
class NormaliseTask : public ParallelTask {
 public:
  MonoFloat* out;
  int width;
  float scale;
  void Run(int first, int count, int) override {
    float buf[kRun];
    for (int y = first; y < first + count; ++y)
      for (int x = 0; x < width; x += kRun) {
        const int n = std::min(kRun, width - x);
        out->GetMonoRowFloat(x, y, n, buf);
        for (int i = 0; i < n; ++i) {
          const float v = 1.0f - scale * buf[i];
          buf[i] = v > 0.0f ? v : 0.0f;  // not a number gives 0
        }
        out->PutMonoRowFloat(x, y, n, buf);
      }
  }
};

// The pool choice must match the one in CheckerResponse, which sizes the per-worker buffers from
// that pool's Workers(). Without a pool the rows run on the calling thread as worker 0, matching
// the count of 1 there.
void RunRows(ParallelTask& task, int first, int count, ParallelTaskPool* pool) {
  if (count <= 0) return;
  if (pool)
    pool->Run(task, first, count, 1);
  else if (ParallelPool())
    ParallelPool()->Run(task, first, count, 1);
  else
    task.Run(first, count, 0);
}

}  // namespace

// Offsets are in units of sigma, with the rows scaled by the pixel aspect so that the kernel is
// round in the picture rather than in pixels. Sigma 3 with square pixels gives halves of rint(8.4)
// = 8, a 17 x 17 kernel.
void CheckerKernels(int32_t width, int32_t height, double sigma, double aspect, std::vector<float>& kc,
                    std::vector<float>& ks, int32_t& halfW, int32_t& halfH) {
  const double pixelAspect = double(height) * aspect / double(width);
  // At 2.8 sigma the weight is down to about 0.001 against a peak of about 0.43, so little is lost
  // by cutting there.
  halfW = std::max(1, int32_t(std::rint(2.8 * sigma)));
  halfH = std::max(1, int32_t(std::rint(2.8 * sigma / pixelAspect)));
  const double scaleX = 1.0 / sigma, scaleY = pixelAspect / sigma;
  const int kw = 2 * halfW + 1, kh = 2 * halfH + 1;
  kc.assign(size_t(kw) * kh, 0.0f);
  ks.assign(size_t(kw) * kh, 0.0f);
  for (int j = 0; j < kh; ++j)
    for (int k = 0; k < kw; ++k) {
      const double x = (k - halfW) * scaleX, y = (j - halfH) * scaleY;
      const double th = std::atan2(y, x), rho = std::sqrt(x * x + y * y);
      const double w = rho * std::exp(-rho * rho);
      kc[size_t(j) * kw + k] = float(std::cos(2 * th) * w);
      ks[size_t(j) * kw + k] = float(std::sin(2 * th) * w);
    }
}

// Rows must lie in halfH .. height - halfH - 1, as the kernel reads halfH grey rows on both sides
// without a bounds check. Turning a corner moves its response between the cosine and sine sums
// while the sum of squares stays about the same, so the result hardly depends on the corner's
// angle.
void LGCheckerTask::Run(int first, int count, int worker) {
  const int kw = 2 * halfW + 1;
  float* sumC = rowBuffers.get() + int64_t(2 * worker) * stride;
  float* sumS = sumC + stride;
  const int n = width - 2 * halfW;  // valid columns halfW .. width - halfW - 1
  float out[kRun];
  for (int y = first; y < first + count; ++y) {
    std::fill(sumC, sumC + stride, 0.0f);
    std::fill(sumS, sumS + stride, 0.0f);
    // Both kernels are even (k(-x, -y) = k(x, y)): the two pixels of each
    // mirrored pair share one multiply.
    for (int i = -halfH; i <= 0; ++i) {
      const float* g = grey.get() + int64_t(y + i) * stride;
      const float* gm = grey.get() + int64_t(y - i) * stride;
      const float* kcRow = kernelC.data() + size_t(i + halfH) * kw;
      const float* ksRow = kernelS.data() + size_t(i + halfH) * kw;
      // In the centre row the mirrored pairs lie within the row itself, so j stops at -1 and the
      // unpaired middle pixel is added once afterwards.
      const int jEnd = i < 0 ? halfW : -1;
      for (int j = -halfW; j <= jEnd; ++j) {
        const float* src = g + halfW + j;
        const float* mir = gm + halfW - j;
        AvxAxpySumF(sumC + halfW, kcRow[j + halfW], src, mir, n);
        AvxAxpySumF(sumS + halfW, ksRow[j + halfW], src, mir, n);
      }
      if (i == 0) {
        AvxAxpyF(sumC + halfW, kcRow[halfW], g + halfW, n);
        AvxAxpyF(sumS + halfW, ksRow[halfW], g + halfW, n);
      }
    }
    float rowMax = 0.0f;
    for (int x = 0; x < width; x += kRun) {
      const int m = std::min(kRun, width - x);
      for (int t = 0; t < m; ++t) {
        const int c = x + t;
        float v = 0.0f;
        if (c >= halfW && c < width - halfW) {
          const float r = sumC[c] * sumC[c] + sumS[c] * sumS[c];
          v = r > 0.0f ? r : 0.0f;  // not a number gives 0
        }
        out[t] = v;
        rowMax = std::max(rowMax, v);
      }
      output->PutMonoRowFloat(x, y, m, out);
    }
    workerMax[worker] = std::max(workerMax[worker], rowMax);
  }
}

MonoFloat* CheckerResponse(ImgBuffer* image, double sigma, double aspect, ParallelTaskPool* pool) {
  if (!image || !(sigma > 0.0) || !(aspect > 0.0)) return nullptr;
  const int width = image->Wid(), height = image->Hei();
  if (width <= 0 || height <= 0) return nullptr;
  LGCheckerTask t;
  t.source = image;
  t.width = width;
  t.height = height;
  std::vector<float> kc, ks;
  CheckerKernels(width, height, sigma, aspect, kc, ks, t.halfW, t.halfH);
  // A kernel larger than the image has nothing to filter.
  if (2 * t.halfW + 1 > width || 2 * t.halfH + 1 > height) return nullptr;
  const double pixelAspect = double(height) * aspect / double(width);
  t.scaleX = float(1.0 / sigma);
  t.scaleY = float(pixelAspect / sigma);
  ParallelTaskPool* p = pool ? pool : ParallelPool();
  const int workers = p ? p->Workers() : 1;
  t.stride = (width + 15) & ~15;
  t.rowBuffers.reset(AllocFloats(int64_t(2) * workers * t.stride));
  t.grey.reset(AllocFloats(int64_t(height) * t.stride));
  t.workerMax.assign(workers, 0.0f);
  MonoFloat* out = new (std::nothrow) MonoFloat(width, height, 1.0f, nullptr);
  if (!t.rowBuffers || !t.grey || !out || !out->Ok()) {
    delete out;
    return nullptr;
  }
  t.output = out;
  std::vector<float> zero(width, 0.0f);
  // The filter skips these rows. Like the side columns it leaves at 0, they become 1 in
  // NormaliseTask, so the border does not look like a corner.
  for (int y = 0; y < height; ++y)
    if (y < t.halfH || y >= height - t.halfH) out->PutMonoRowFloat(0, y, width, zero.data());

  // Contrast from the central region.
  const int x0 = width * 3 / 8, x1 = width * 5 / 8, y0 = height * 3 / 8, y1 = height * 5 / 8;
  std::vector<float> row(width);
  double sum = 0.0;
  int64_t cnt = 0;
  for (int y = y0; y <= y1; y += 3) {
    GreyRow(image, y, width, row.data());
    for (int x = x0; x <= x1; ++x) sum += row[x], ++cnt;
  }
  // The mean of every third row serves only as a threshold; the second walk averages the pixels on
  // each side of it. Averages of 0.8 and 0.2 give halfContrast 0.3 and midLevel 0.5.
  const double thr = sum / double(cnt);
  double hi = 0, lo = 0;
  int64_t nh = 0, nl = 0;
  for (int y = y0; y <= y1; ++y) {
    GreyRow(image, y, width, row.data());
    for (int x = x0; x <= x1; ++x) {
      if (row[x] >= thr)
        hi += row[x], ++nh;
      else
        lo += row[x], ++nl;
    }
  }
  const double mh = hi / double(nh), ml = lo / double(nl);
  t.halfContrast = float((mh - ml) / 2);
  t.midLevel = float((mh + ml) / 2);
  double ac = 0, as = 0;
  for (float v : kc) ac += std::fabs(v);
  for (float v : ks) as += std::fabs(v);
  // Dividing by the contrast and the sum of absolute weights makes a pattern of +-halfContrast
  // that follows a kernel's signs sum to 1, whatever the kernel size.
  const float fc = float(1.0 / (t.halfContrast * ac)), fs = float(1.0 / (t.halfContrast * as));
  t.kernelC.resize(kc.size());
  t.kernelS.resize(ks.size());
  for (size_t i = 0; i < kc.size(); ++i) t.kernelC[i] = kc[i] * fc, t.kernelS[i] = ks[i] * fs;

  GreyTask gt;
  gt.img = image;
  gt.grey = t.grey.get();
  gt.width = width;
  gt.stride = t.stride;
  gt.mid = t.midLevel;
  RunRows(gt, 0, height, pool);
  RunRows(t, t.halfH, height - 2 * t.halfH, pool);

  float c = 0.0f;
  for (float v : t.workerMax) c = std::max(c, v);
  NormaliseTask nt;
  nt.out = out;
  nt.width = width;
  nt.scale = 1.2f / c;
  RunRows(nt, 0, height, pool);
  return out;
}
