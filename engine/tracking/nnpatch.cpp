/*
 * Resamples rectangular patches of float samples and convolves them with symmetric kernels. Each
 * public function checks its input, allocates the result, fills the plain fields of a task and
 * lets RunParallel divide the output rows; a row's result depends only on its index, so the
 * division does not matter. Warping picks bilinear or table weights by the filter number.
 * Filtering runs a horizontal and then a vertical pass, either of which may be absent. The caller
 * owns the returned patch, and null means the request was refused or allocation failed.
 */
#include "tracking/nnpatch.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "foundation/parallel.h"
#include "imaging/floatkern.h"
#include "tracking/trkLI.h"

namespace {

// Resamples output rows: y per row, x in blocks of up to 64 samples.
class MFWarperTask : public ParallelTask {
 public:
  const float* src;
  int64_t srcStride;
  int32_t maxX, maxY;  // index ranges [0, maxX] and [0, maxY]
  int32_t filter, taps, offset, tstride;
  const float* table;
  float* out;
  int64_t outStride;
  int32_t nx;
  // Start and step of the output grid, in sample indices of the source rather than patch
  // coordinates.
  float xo, yo, xs, ys;

  void Run(int first, int count, int worker) override {
    (void)worker;
    for (int i = first; i < first + count; ++i) {
      // Computed from the row index instead of accumulated, so no rounding error builds up and
      // rows can be done in any order.
      const float y = yo + static_cast<float>(i) * ys;
      float* o = out + i * outStride;
      for (int32_t j0 = 0; j0 < nx; j0 += 64) {
        const int32_t run = std::min(64, nx - j0);
        for (int32_t j = 0; j < run; ++j) {
          const float x = xo + static_cast<float>(j0 + j) * xs;
          o[j0 + j] = filter == 0 ? Bilinear(x, y) : Kernel(x, y);
        }
      }
    }
  }

  // Positions outside the patch repeat the nearest edge sample: with maxX = 9, x = 12 reads column
  // 9. The samplers can therefore reach past the border without checks of their own.
  float At(int32_t x, int32_t y) const {
    return src[static_cast<int64_t>(std::clamp(y, 0, maxY)) * srcStride + std::clamp(x, 0, maxX)];
  }
  float Bilinear(float x, float y) const {
    const int32_t ix = static_cast<int32_t>(std::trunc(x)), iy = static_cast<int32_t>(std::trunc(y));
    const float fx = x - static_cast<float>(ix), fy = y - static_cast<float>(iy);
    const float a = At(ix, iy) + (At(ix + 1, iy) - At(ix, iy)) * fx;
    const float b = At(ix, iy + 1) + (At(ix + 1, iy + 1) - At(ix, iy + 1)) * fx;
    return a + (b - a) * fy;
  }
  // The table holds one block of taps * taps weights for each of 64 * 64 subpixel positions. At x
  // = 10.5 the horizontal phase is 32, and with an offset of 1 the first column read is 9.
  float Kernel(float x, float y) const {
    const float cx = std::floor(x), cy = std::floor(y);
    // The clamp is needed for phase 64: for a tiny negative x, x - floor(x) rounds to 1.0 in
    // float.
    const int32_t px = std::clamp(static_cast<int32_t>((x - cx) * 64.0f), 0, 63);
    const int32_t py = std::clamp(static_cast<int32_t>((y - cy) * 64.0f), 0, 63);
    const int32_t ix = static_cast<int32_t>(cx) - offset, iy = static_cast<int32_t>(cy) - offset;
    const float* w = table + static_cast<int64_t>(py * 64 + px) * tstride;
    float sum = 0, wsum = 0;
    for (int32_t r = 0; r < taps; ++r)
      for (int32_t c = 0; c < taps; ++c) {
        const float wt = w[r * taps + c];
        sum += wt * At(ix + c, iy + r);
        wsum += wt;
      }
    // Dividing by the weight sum keeps a flat area at its value even if the weights do not add up
    // to exactly 1.
    const float v = wsum != 0 ? sum / wsum : sum;
    return std::clamp(v, 0.0f, 1e10f);
  }
};

// k holds half of a symmetric kernel, with k[0] at the centre. Output column 0 is centred on
// source column r, so the result is 2 * r narrower and no read leaves the row.
class MFHI2IFiltTask : public ParallelTask {
 public:
  const FloatPatch* src;
  FloatPatch* dst;
  const float* k;
  int32_t r;
  void Run(int first, int count, int worker) override {
    (void)worker;
    const int32_t w = dst->width;
    for (int y = first; y < first + count; ++y) {
      const float* s = src->Row(y);
      float* o = dst->Row(y);
      // The outermost pair goes first because it sets the row, while the later calls add to it.
      // With r = 2, column 0 becomes k[2] * (s[0] + s[4]) + k[1] * (s[1] + s[3]) + k[0] * s[2].
      AvxScaleSumF(o, k[r], s, s + 2 * r, w);
      for (int32_t t = r - 1; t >= 1; --t) AvxAxpySumF(o, k[t], s + r - t, s + r + t, w);
      AvxAxpyF(o, k[0], s + r, w);
      // Clears the padding between width and stride.
      std::memset(o + w, 0, sizeof(float) * static_cast<size_t>(dst->stride - w));
    }
  }
};

// The same half-kernel sum taken over whole rows. The output has 2 * r fewer rows, so c - r and c
// + r stay inside the source.
class MFVI2IFiltTask : public ParallelTask {
 public:
  const FloatPatch* src;
  FloatPatch* dst;
  const float* k;
  int32_t r;
  void Run(int first, int count, int worker) override {
    (void)worker;
    const int32_t w = dst->width;
    for (int y = first; y < first + count; ++y) {
      float* o = dst->Row(y);
      const int32_t c = y + r;  // source row of the centre
      AvxScaleSumF(o, k[r], src->Row(c - r), src->Row(c + r), w);
      for (int32_t t = r - 1; t >= 1; --t) AvxAxpySumF(o, k[t], src->Row(c - t), src->Row(c + t), w);
      AvxAxpyF(o, k[0], src->Row(c), w);
      std::memset(o + w, 0, sizeof(float) * static_cast<size_t>(dst->stride - w));
    }
  }
};

}  // namespace

FloatPatch* WarpFloatPatch(const FloatPatch& src, int32_t filter, double x0, double y0, double x1, double y1,
                           int32_t nx, int32_t ny, int32_t a) {
  // At least two samples per axis are required, because the steps divide by nx - 1 and ny - 1.
  if (nx < 2 || ny < 2 || src.width <= 0 || src.height <= 0 || !src.data) return nullptr;
  int32_t taps = 2, margin = 0, tstride = 0;
  const float* table = nullptr;
  if (filter != 0) {
    if (!LIFilterTaps(filter, taps, margin)) return nullptr;
    table = LIFilterTable(filter, tstride);
    if (!table) return nullptr;
  }
  const double v[] = {x0, y0, x1, y1};
  // Rejects NaN, infinities and huge coordinates before they are narrowed to float and cast to
  // integer indices.
  for (double d : v)
    if (!std::isfinite(d) || std::fabs(d) > 1e7) return nullptr;
  std::unique_ptr<FloatPatch> out(FloatPatch::New(a, a, 0, 0, nx, ny));
  if (!out) return nullptr;
  MFWarperTask task;
  task.src = src.data, task.srcStride = src.stride, task.maxX = src.width - 1, task.maxY = src.height - 1;
  task.filter = filter, task.taps = taps, task.offset = margin, task.tstride = tstride, task.table = table;
  task.out = out->data, task.outStride = out->stride, task.nx = nx;
  task.xo = static_cast<float>(x0 - src.x0), task.yo = static_cast<float>(y0 - src.y0);
  // The first and last samples fall on the given corners: x0 = 10, x1 = 20 and nx = 11 give a step
  // of 1.
  task.xs = static_cast<float>((x1 - x0) / (nx - 1)), task.ys = static_cast<float>((y1 - y0) / (ny - 1));
  RunParallel(task, 0, ny, 2);
  return out.release();
}

FloatPatch* FilterFloatPatch(const FloatPatch* patch, const float* hk, int32_t hr, const float* vk, int32_t vr) {
  if (!patch || !patch->data) return nullptr;
  // A null kernel or a radius of 0 switches that pass off. With both off the answer is null, not a
  // copy.
  const bool h = hk && hr > 0, v = vk && vr > 0;
  if (!h && !v) return nullptr;
  // Both passes are checked before either runs. A width of 10 with radius 5 leaves nothing and is
  // refused.
  if (patch->width - 2 * (h ? hr : 0) <= 0 || patch->height - 2 * (v ? vr : 0) <= 0) return nullptr;
  std::unique_ptr<FloatPatch> mid;
  const FloatPatch* cur = patch;
  if (h) {
    // The bounds shrink by the radius on both sides, so each remaining sample keeps its patch
    // coordinates.
    mid.reset(FloatPatch::New(patch->srcW, patch->srcH, patch->x0 + hr, patch->y0, patch->x1 - hr, patch->y1));
    if (!mid) return nullptr;
    MFHI2IFiltTask task;
    task.src = patch, task.dst = mid.get(), task.k = hk, task.r = hr;
    RunParallel(task, 0, mid->height, 4);
    if (!v) return mid.release();
    // mid still owns this buffer and must live until the vertical pass has finished.
    cur = mid.get();
  }
  std::unique_ptr<FloatPatch> out(FloatPatch::New(cur->srcW, cur->srcH, cur->x0, cur->y0 + vr, cur->x1, cur->y1 - vr));
  if (!out) return nullptr;
  MFVI2IFiltTask task;
  task.src = cur, task.dst = out.get(), task.k = vk, task.r = vr;
  RunParallel(task, 0, out->height, 4);
  return out.release();
}
