/*
 * Relaxes an image iteratively through float working buffers, and separately unpacks interleaved
 * points into columns. The denoiser copies the image into a fixed reference and a first estimate,
 * then computes each new estimate from the previous one, swapping two buffers between passes. Each
 * pass is one task whose rows may be spread over workers, and the largest change they record
 * decides whether another pass runs. The final estimate is then written to the image or to a new
 * one, with metadata and mask.
 */
#include "imaging/denoise.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>

#include "imaging/floatkern.h"
#include "imaging/image.h"

namespace {

constexpr int kSlot = 8;  // doubles per 64-byte slot
// Per thread, so concurrent calls on different threads keep separate counts.
thread_local int lastIterations = 0;

// Samples start at float 8 of a working row; one pixel before and after repeats the ends.
constexpr int kLead = 8;

}  // namespace

DenoiseTask::DenoiseTask(const float* ref, const float* src, float* dst, int64_t stride, int rowLen, int height,
                         double lambda, double step, int workers)
    : ref_(ref), src_(src), dst_(dst), stride_(stride), rowLen_(rowLen), height_(height), lambda_(lambda),
      step_(step), workers_(std::max(1, workers)) {
  // Each worker owns a whole 64-byte slot, so parallel updates need no lock and don't contend for
  // a cache line.
  maxima_ = static_cast<double*>(std::aligned_alloc(64, sizeof(double) * kSlot * workers_));
  if (maxima_) std::fill(maxima_, maxima_ + kSlot * workers_, 0.0);
}

DenoiseTask::~DenoiseTask() { std::free(maxima_); }

void DenoiseTask::Run(int first, int count, int worker) {
  double best = 0.0;
  const float lambda = static_cast<float>(lambda_);
  for (int y = first; y < first + count; ++y) {
    const float* cur = src_ + y * stride_ + kLead;
    // The first and last rows stand in for their missing neighbours, which makes the difference
    // across the border zero.
    const float* up = y > 0 ? cur - stride_ : cur;
    const float* down = y + 1 < height_ ? cur + stride_ : cur;
    const double m = DenoiseRowAvx(up, cur, down, rowLen_, ref_ + y * stride_, lambda, step_,
                                   dst_ + y * stride_ + kLead);
    best = std::max(best, m);
  }
  double& slot = maxima_[kSlot * worker];
  // Merged rather than assigned, because one worker may run several chunks of the same pass.
  slot = std::max(slot, best);
}

double DenoiseTask::Largest() const {
  double m = 0.0;
  for (int w = 0; w < workers_; ++w) m = std::max(m, maxima_[kSlot * w]);
  return m;
}

// Thresholds are 2^-13, 2^-12 and 2^-11: greater depth gets a finer stop and more passes.
void DenoiseLimits(ImgBuffer* image, int* iterations, double* threshold) {
  if (image->FloatKind() != 0) {
    *iterations = 200;
    *threshold = 0.0001220703125;
  } else if (image->Is16Bit()) {
    *iterations = 150;
    *threshold = 0.000244140625;
  } else {
    *iterations = 100;
    *threshold = 0.00048828125;
  }
}

int DenoiseLastIterations() { return lastIterations; }

ImgBuffer* DenoiseImage(ImgBuffer* image, double lambda, int inPlace, int parallel) {
  lastIterations = 0;
  // Written as a negated comparison so that NaN is refused too.
  if (!image || !(lambda >= 0.0) || !std::isfinite(lambda)) return nullptr;
  if (inPlace && !image->MakePixelsPrivate()) return nullptr;
  const int w = image->Wid(), h = image->Hei();
  const int rowLen = 3 * w;
  // A multiple of 16 floats with room for the lead and the repeated end pixel: width 100 gives
  // rowLen 300 and stride 320, where 8 + 300 + 3 = 311 are needed.
  const int64_t stride = (static_cast<int64_t>(rowLen) + 34) & ~int64_t{15};
  const int64_t total = stride * std::max(h, 1);
  std::unique_ptr<float, FloatsDeleter> ref(AllocFloats(total)), a(AllocFloats(total)), b(AllocFloats(total));
  if (!ref || !a || !b) return nullptr;

  ImgBuffer* out = image;
  if (!inPlace) {
    out = NewImgBufferLike(w, h, image);
    if (!out) return nullptr;
  }

  for (int y = 0; y < h; ++y) {
    float* f = ref.get() + y * stride;
    float* u = a.get() + y * stride + kLead;
    image->GetRowFloat(0, y, w, f);
    std::copy(f, f + rowLen, u);
    if (rowLen >= 3)
      for (int c = 0; c < 3; ++c) {
        u[c - 3] = u[c];
        u[rowLen + c] = u[rowLen - 3 + c];
      }
  }

  int limit;
  double eps;
  DenoiseLimits(image, &limit, &eps);
  const int workers = parallel ? ParallelWorkerCount() : 0;
  float* src = a.get();
  float* dst = b.get();
  for (int i = 0; i < limit && h > 0 && w > 0; ++i) {
    const double step = i < 6 ? static_cast<double>(0.6f) : 0.8;
    // A fresh task per pass starts its maxima at zero; kept ones would hold earlier, larger
    // changes and delay the stop.
    DenoiseTask task(ref.get(), src, dst, stride, rowLen, h, lambda, step, workers);
    if (!task.Ok()) {
      if (out != image) out->Release();
      return nullptr;
    }
    if (workers > 0) {
      // Rounded up to about four chunks per worker: 1080 rows on 8 workers give chunks of 34.
      const int chunk = (h + 4 * workers - 1) / (4 * workers);
      RunParallel(task, 0, h, chunk);
    } else {
      task.Run(0, h, 0);
    }
    // Swapped before the stop test, so src holds the newest estimate however the loop ends, or the
    // original samples if no pass ran.
    std::swap(src, dst);
    lastIterations = i + 1;
    if (task.Largest() < eps) break;
  }

  for (int y = 0; y < h; ++y) out->PutRowFloat(0, y, w, src + y * stride + kLead);
  if (out != image) {
    out->CopyMetaFrom(image);
    // The mask is copied only when the new image accepts the state; in place it simply stays.
    if (image->MaskState() == 1 && out->SetMaskState(1)) {
      std::unique_ptr<uint8_t[]> m(new (std::nothrow) uint8_t[std::max(w, 1)]);
      if (!m) {
        out->Release();
        return nullptr;
      }
      for (int y = 0; y < h; ++y) {
        image->GetMaskRow(0, y, w, m.get());
        out->PutMaskRow(0, y, w, m.get());
      }
    }
  }
  return out;
}

namespace {

template <bool Aligned>
void LoadXyzGroups(XyzColumns* b, const double* p) {
  const int n = b->count;
  double* cx = b->x + b->start[0];
  double* cy = b->y + b->start[1];
  double* cz = b->z + b->start[2];
  int i = 0;
  for (; i + 2 <= n; i += 2) {  // two points: six doubles in three pairs
    const double* q = p + 3 * i;
    const __m128d a = Aligned ? _mm_load_pd(q) : _mm_loadu_pd(q);          // x0 y0
    const __m128d m = Aligned ? _mm_load_pd(q + 2) : _mm_loadu_pd(q + 2);  // z0 x1
    const __m128d c = Aligned ? _mm_load_pd(q + 4) : _mm_loadu_pd(q + 4);  // y1 z1
    _mm_storeu_pd(cx + i, _mm_shuffle_pd(a, m, 0b10));  // x0 x1
    _mm_storeu_pd(cy + i, _mm_shuffle_pd(a, c, 0b01));  // y0 y1
    _mm_storeu_pd(cz + i, _mm_shuffle_pd(m, c, 0b10));  // z0 z1
  }
  for (; i < n; ++i) {
    cx[i] = p[3 * i];
    cy[i] = p[3 * i + 1];
    cz[i] = p[3 * i + 2];
  }
  // Fills the last group of four: with n = 5, slots 5 to 7 repeat point 4. This needs n of at
  // least 1, which the caller checks.
  for (; i < ((n + 3) & ~3); ++i) {
    cx[i] = cx[n - 1];
    cy[i] = cy[n - 1];
    cz[i] = cz[n - 1];
  }
}

}  // namespace

const double* LoadXyzColumns(XyzColumns* block, const double* points) {
  // Returning the input pointer unchanged signals refusal, since success always advances it by at
  // least three doubles.
  if (!block || block->count <= 0 || block->count > XyzColumns::kMax) return points;
  for (int c = 0; c < 3; ++c)
    if (block->start[c] < 0 || block->start[c] > 3) return points;
  // Pairs of points start 16-byte aligned when the input does (48 bytes per pair).
  if ((reinterpret_cast<uintptr_t>(points) & 15) == 0) LoadXyzGroups<true>(block, points);
  else LoadXyzGroups<false>(block, points);
  return points + 3 * block->count;
}
