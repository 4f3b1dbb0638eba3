// The planar warp: per output row, blocks of 64 pixels are positioned through the
// corner mapping on 8 float lanes (plain, SSE4.1 or AVX2 by CpuFeatures, all giving
// the same bits) and sampled by the source's kernel; the fused form scores each row
// against its reference at once.
#include "planar/zpwarp.h"

#include <immintrin.h>

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "foundation/cpufeat.h"
#include "imaging/rowkern.h"
#include "planar/zfomrow.h"
#include "planar/zlanes.h"

namespace {

alignas(32) const float kLanes[8] = {0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f};
// Where non-finite positions are sent: outside any source, so they sample weight 0.
constexpr float kFar = -1.0e6f;
constexpr double kNoOverlap = kZFomNoWeight;

}  // namespace

namespace plain_lanes {
struct P {
  using V = float;
  static constexpr int W = 1;
  static V Load(const float* p) { return *p; }
  static void Store(float* p, V v) { *p = v; }
  static V Set(float v) { return v; }
  static V Add(V a, V b) { return a + b; }
  static V Mul(V a, V b) { return a * b; }
  static V Recip(V s) { return 1.0f / (s + (s == 0.0f ? 1.0f : 0.0f)); }
  static V Finite(V s) { return s - s == 0.0f ? s : kFar; }
};
#define ZV_WARP_LANES P
#include "planar/zpwarprow.inc"
#undef ZV_WARP_LANES
}  // namespace plain_lanes

ZV_LANES_BEGIN_SSE41
namespace sse_lanes {
struct P {
  using V = __m128;
  static constexpr int W = 4;
  static V Load(const float* p) { return _mm_loadu_ps(p); }
  static void Store(float* p, V v) { _mm_storeu_ps(p, v); }
  static V Set(float v) { return _mm_set1_ps(v); }
  static V Add(V a, V b) { return _mm_add_ps(a, b); }
  static V Mul(V a, V b) { return _mm_mul_ps(a, b); }
  static V Recip(V s) {
    const V one = _mm_set1_ps(1.0f);
    return _mm_div_ps(one, _mm_add_ps(s, _mm_and_ps(_mm_cmpeq_ps(s, _mm_setzero_ps()), one)));
  }
  static V Finite(V s) {
    return _mm_blendv_ps(_mm_set1_ps(kFar), s, _mm_cmpeq_ps(_mm_sub_ps(s, s), _mm_setzero_ps()));
  }
};
#define ZV_WARP_LANES P
#include "planar/zpwarprow.inc"
#undef ZV_WARP_LANES
}  // namespace sse_lanes
ZV_LANES_END

ZV_LANES_BEGIN_AVX2
namespace avx_lanes {
struct P {
  using V = __m256;
  static constexpr int W = 8;
  static V Load(const float* p) { return _mm256_loadu_ps(p); }
  static void Store(float* p, V v) { _mm256_storeu_ps(p, v); }
  static V Set(float v) { return _mm256_set1_ps(v); }
  static V Add(V a, V b) { return _mm256_add_ps(a, b); }
  static V Mul(V a, V b) { return _mm256_mul_ps(a, b); }
  static V Recip(V s) {
    const V one = _mm256_set1_ps(1.0f);
    return _mm256_div_ps(one, _mm256_add_ps(s, _mm256_and_ps(_mm256_cmp_ps(s, _mm256_setzero_ps(), _CMP_EQ_OQ), one)));
  }
  static V Finite(V s) {
    return _mm256_blendv_ps(_mm256_set1_ps(kFar), s,
                            _mm256_cmp_ps(_mm256_sub_ps(s, s), _mm256_setzero_ps(), _CMP_EQ_OQ));
  }
};
#define ZV_WARP_LANES P
#include "planar/zpwarprow.inc"
#undef ZV_WARP_LANES
}  // namespace avx_lanes
ZV_LANES_END

namespace {

void Positions(const ZPWarpMap& m, float v, int32_t x, int32_t n, float* px, float* py) {
  if (CpuFeatures & CPU_AVX2)
    avx_lanes::Positions(m, v, x, n, px, py);
  else if (CpuFeatures & CPU_SSE41)
    sse_lanes::Positions(m, v, x, n, px, py);
  else
    plain_lanes::Positions(m, v, x, n, px, py);
}

// The channel count of a warp target for the source: weight and grey, or weight and
// red, green, blue.
int32_t TargetChannels(const ZSampSource* src) { return src->planes >= 3 ? 4 : 2; }

void TakeSourceLevels(ZPImage* img, const ZSampSource* src) {
  img->whiteval = src->white;
  img->maxval = src->clip;
}

// Whether the reference, scratch and source of a fused warp fit one another (the
// kernel writes the scratch's channels; the sums read both rows by one stride).
bool FomFits(const ZPImage* ref, const ZPImage* scr, const ZSampSource* src, const double* corners, int32_t W,
             int32_t H, const ZPWarpRect* rect) {
  if (!ref || !scr || !src || !src->kernel || !corners || !rect || !ref->data || !scr->data) return false;
  if (W < 1 || H < 1 || ref->wid < W || ref->hei < H) return false;
  if (ref->nchan != 2 && ref->nchan != 4) return false;
  return scr->nchan == ref->nchan && scr->cstride == ref->cstride && scr->nchan == TargetChannels(src);
}

// The widest rows the fused form scores (its positions live on the stack).
constexpr int32_t kFusedColumns = 2048;

// Row y's positions over the groups of 8 from the rectangle's first, then the fused
// samples and sums; false where the fused form does not apply.
bool FusedFomRow(const ZPWarpMap& m, const ZSampSource* src, const ZPImage* ref, int32_t y, ZFomAccum* acc) {
  const int32_t first = m.rect.x0 & ~7, groups = (m.rect.x1 - first + 8) / 8;
  if (8 * groups > kFusedColumns || !ZFusedFomFits(src, ref)) return false;
  alignas(32) float px[kFusedColumns + 16], py[kFusedColumns + 16];
  const float v = static_cast<float>(y) * m.dv;
  for (int32_t x = m.rect.x0; x <= m.rect.x1; x += 64)
    Positions(m, v, x, std::min(m.rect.x1 - x + 1, 64), px + (x - first), py + (x - first));
  // Columns of the end groups outside the rectangle sample nothing.
  for (int32_t c = 0; c < m.rect.x0 - first; ++c) px[c] = py[c] = kFar;
  for (int32_t c = m.rect.x1 + 1 - first; c < 8 * groups; ++c) px[c] = py[c] = kFar;
  ZFusedFomRow(src, ref, y, first, groups, px, py, acc);
  return true;
}

// The fused rows of one corner set from column terms made once (zpwarprow.inc): each
// row's positions take two operations a coordinate instead of six.
class FusedRows {
 public:
  static constexpr int32_t kColumns = 512;
  // False where the fused form does not apply or the rows are too wide.
  bool Begin(const ZPWarpMap& m, const ZSampSource* src, const ZPImage* ref) {
    first_ = m.rect.x0 & ~7, groups_ = (m.rect.x1 - first_ + 8) / 8;
    if (m.Empty() || 8 * groups_ > kColumns || !ZFusedFomFits(src, ref)) return false;
    // Columns of the end groups outside the rectangle get no terms of their own.
    for (int k = 0; k < 6; ++k) std::memset(terms_ + k * kStride, 0, sizeof(float) * (8 * groups_ + 16));
    for (int32_t x = m.rect.x0; x <= m.rect.x1; x += 64)
      avx_lanes::ColumnTerms(m, x, std::min(m.rect.x1 - x + 1, 64), terms_ + (x - first_), kStride);
    return true;
  }
  void Row(const ZPWarpMap& m, const ZSampSource* src, const ZPImage* ref, int32_t y, ZFomAccum* acc) {
    alignas(32) float px[kColumns + 16], py[kColumns + 16];
    avx_lanes::PositionsFromTerms(m, static_cast<float>(y) * m.dv, terms_, kStride, 8 * groups_, px, py);
    for (int32_t c = 0; c < m.rect.x0 - first_; ++c) px[c] = py[c] = kFar;
    for (int32_t c = m.rect.x1 + 1 - first_; c < 8 * groups_; ++c) px[c] = py[c] = kFar;
    ZFusedFomRow(src, ref, y, first_, groups_, px, py, acc);
  }

 private:
  static constexpr int32_t kStride = kColumns + 16;
  alignas(32) float terms_[6 * kStride];
  int32_t first_ = 0, groups_ = 0;
};

// Warps row y into scratch row `row` and adds its differences to acc.
void FomRow(const ZPWarpMap& m, const ZSampSource* src, const ZPImage* ref, ZPImage* scr, int32_t y, int32_t row,
            ZFomAccum* acc) {
  if (FusedFomRow(m, src, ref, y, acc)) return;
  m.WarpRow(src, y, scr, row);
  const int64_t off = static_cast<int64_t>(row) * ref->lstride;
  const int32_t first = m.rect.x0 & ~7;
  if (ref->nchan == 4)
    MaskedAbsDiff3(y, ref->data, scr->data, off, ref->cstride, ref->lstride, first, m.rect.x1 + 1, acc->diff,
                   acc->wt);
  else
    MaskedAbsDiff1(y, ref->data, scr->data, off, ref->cstride, ref->lstride, first, m.rect.x1 + 1, acc->diff,
                   acc->wt);
}

void RunRows(ParallelTask& task, const ZPWarpRect& r, int quantum, ParallelTaskPool* pool) {
  const int count = r.y1 - r.y0 + 1;
  // A pool of one worker would run the rows in the same order: the caller runs them
  // and saves the hand-over.
  if (pool && pool->Workers() == 1)
    task.Run(r.y0, count, 0);
  else if (pool)
    pool->Run(task, r.y0, count, quantum);
  else
    RunParallel(task, r.y0, count, quantum);
}

// The output of a warp: the caller's when it fits, else a new one when none was given.
ZPImage* WarpOutput(ZPImage* out, const ZSampSource* src, const double* corners, int32_t W, int32_t H,
                    const ZPWarpRect* rect) {
  if (!src || !src->kernel || !corners || !rect || W < 1 || H < 1) return nullptr;
  const int32_t nchan = TargetChannels(src);
  if (out) {
    if (!out->data || out->wid < W || out->hei < H || out->nchan != nchan) return nullptr;
  } else {
    out = NewZPImage(W, H, nchan, false);
    if (!out) return nullptr;
  }
  TakeSourceLevels(out, src);
  return out;
}

}  // namespace

ZPWarpMap::ZPWarpMap(const ZSampSource* src, const double* c, float* fc, int32_t homog_, int32_t W_, int32_t H_,
                     const ZPWarpRect* r)
    : corners(fc), homog(homog_ ? 1 : 0), W(W_), H(H_) {
  for (int i = 0; i < 12; ++i) fc[i] = static_cast<float>(c[i]);
  for (int q = 0; q < 3; ++q) {
    e1[q] = fc[3 + q] - fc[q];
    e3[q] = fc[9 + q] - fc[6 + q];
    e2[q] = fc[6 + q] - fc[q];
    d[q] = e3[q] - e1[q];
  }
  // A size of 1 puts the whole axis at 0.
  du = W > 1 ? 1.0f / static_cast<float>(W - 1) : 0.0f;
  dv = H > 1 ? 1.0f / static_cast<float>(H - 1) : 0.0f;
  rect.x0 = std::max(r->x0, 0);
  rect.y0 = std::max(r->y0, 0);
  rect.x1 = std::min(r->x1, W - 1);
  rect.y1 = std::min(r->y1, H - 1);
  FW = src->fullWid;
  FH = src->fullHei;
  kernel = src->kernel;
  kx = static_cast<float>(FW * 0.5);
  ky = static_cast<float>(FH * 0.5);
  ox = static_cast<float>(FW * 0.5 - 0.5);
  oy = static_cast<float>(FH * 0.5 - 0.5);
}

void ZPWarpMap::WarpRow(const ZSampSource* src, int32_t y, ZPImage* target, int32_t row) const {
  const int64_t base = static_cast<int64_t>(row) * target->lstride;
  const int32_t g0 = rect.x0 & ~7, g1 = rect.x1 & ~7;
  for (int c = 0; c < target->nchan; ++c) {
    float* p = target->data + base + static_cast<int64_t>(c) * target->cstride;
    std::memset(p + g0, 0, 8 * sizeof(float));
    std::memset(p + g1, 0, 8 * sizeof(float));
  }
  const float v = static_cast<float>(y) * dv;
  ZSampPoints pts;
  for (int32_t x = rect.x0; x <= rect.x1; x += 64) {
    const int32_t n = std::min(rect.x1 - x + 1, 64);
    Positions(*this, v, x, n, pts.x, pts.y);
    pts.n = n;
    kernel(src, &pts, target, base + x);
  }
}

ZPWarperTask::ZPWarperTask(ZPImage* out, const ZSampSource* src, const double* corners, int32_t homog, int32_t W,
                           int32_t H, const ZPWarpRect* rect)
    : output(out), source(src), map(src, corners, fcorners, homog, W, H, rect) {}

void ZPWarperTask::Run(int first, int count, int) {
  for (int y = first; y < first + count; ++y) map.WarpRow(source, y, output, y);
}

ZParWarpFOMTask::ZParWarpFOMTask(const ZPImage* ref, ZPImage* scr, const ZSampSource* src, const double* corners,
                                 int32_t homog, int32_t W, int32_t H, const ZPWarpRect* rect, int32_t nworkers)
    : reference(ref),
      scratch(scr),
      source(src),
      nchan(ref->nchan),
      cstride(ref->cstride),
      lstride(ref->lstride),
      map(src, corners, fcorners, homog, W, H, rect),
      workers(std::max(nworkers, 1)) {
  accumulators = NewFomAccums(workers);
}

ZParWarpFOMTask::~ZParWarpFOMTask() { std::free(accumulators); }

void ZParWarpFOMTask::Run(int first, int count, int worker) {
  for (int y = first; y < first + count; ++y) FomRow(map, source, reference, scratch, y, worker, accumulators + worker);
}

double ZParWarpFOMTask::Result(double* totalWeight) const {
  return FomOfAccums(accumulators, workers, nchan, totalWeight);
}

ZPImage* ZPWarpImage(ZPImage* output, const ZSampSource* src, const double* corners, int32_t homog, int32_t W,
                     int32_t H, const ZPWarpRect* rect, ParallelTaskPool* pool) {
  ZPImage* out = WarpOutput(output, src, corners, W, H, rect);
  if (!out) return nullptr;
  ZPWarperTask task(out, src, corners, homog, W, H, rect);
  if (!task.map.Empty()) RunRows(task, task.map.rect, 2, pool);
  return out;
}

ZPImage* ZPWarpImageSerial(ZPImage* output, const ZSampSource* src, const double* corners, int32_t homog,
                           int32_t W, int32_t H, const ZPWarpRect* rect) {
  ZPImage* out = WarpOutput(output, src, corners, W, H, rect);
  if (!out) return nullptr;
  ZPWarperTask task(out, src, corners, homog, W, H, rect);
  if (!task.map.Empty()) task.Run(task.map.rect.y0, task.map.rect.y1 - task.map.rect.y0 + 1, 0);
  return out;
}

double ZPWarpFOM(const ZPImage* ref, ZPImage* scratch, const ZSampSource* src, const double* corners,
                 int32_t homog, int32_t W, int32_t H, const ZPWarpRect* rect, ParallelTaskPool* pool) {
  if (!FomFits(ref, scratch, src, corners, W, H, rect)) return kNoOverlap;
  TakeSourceLevels(scratch, src);
  const int32_t workers = std::max(pool ? pool->Workers() : ParallelWorkerCount(), 1);
  ZParWarpFOMTask task(ref, scratch, src, corners, homog, W, H, rect, workers);
  if (!task.accumulators) return kNoOverlap;
  const ZPWarpRect& r = task.map.rect;
  if (!task.map.Empty()) {
    if (scratch->hei < workers)
      task.Run(r.y0, r.y1 - r.y0 + 1, 0);  // a row per worker is missing: all on the caller
    else
      RunRows(task, r, 1, pool);
  }
  return task.Result();
}

double ZPWarpFOMSerial(const ZPImage* ref, ZPImage* scratch, const ZSampSource* src, const double* corners,
                       int32_t homog, int32_t W, int32_t H, int32_t worker, const ZPWarpRect* rect,
                       double* totalWeight) {
  return ZPWarpFOMSerialBelow(ref, scratch, src, corners, homog, W, H, worker, rect, totalWeight, ZFomCut{},
                              kZFomNoWeight);
}

bool MakeFomCut(const ZPImage* ref, const ZSampSource* src, int32_t W, int32_t H, const ZPWarpRect& rect,
                ZFomCut* cut) {
  cut->rest.clear();
  if (!ref || !ref->data || !src || !src->base || W < 1 || H < 1 || ref->wid < W || ref->hei < H) return false;
  // The largest weight a warped sample can carry: 1, or the source's mask where it is larger.
  double top = 1.0;
  if (src->planes == 2 || src->planes == 4) {
    const int32_t rowF = src->rowBytes / 4, pixF = std::max(src->pixelBytes / 4, 1);
    const int32_t x0 = std::max(0, static_cast<int32_t>(std::floor(src->xLo)));
    const int32_t y0 = std::max(0, static_cast<int32_t>(std::floor(src->yLo)));
    const int32_t x1 = static_cast<int32_t>(std::ceil(src->xHi)), y1 = static_cast<int32_t>(std::ceil(src->yHi));
    for (int32_t y = y0; y <= y1; ++y)
      for (int32_t x = x0; x <= x1; ++x) {
        const double m = src->base[static_cast<int64_t>(y) * rowF + static_cast<int64_t>(x) * pixF];
        if (!(m >= 0.0)) return false;  // a negative or undefined weight bounds nothing
        top = std::max(top, m);
      }
  }
  if (!std::isfinite(top)) return false;
  const int32_t rx0 = std::max(rect.x0, 0) & ~7, rx1 = std::min(rect.x1, W - 1);
  const int32_t ry0 = std::max(rect.y0, 0), ry1 = std::min(rect.y1, H - 1);
  if (ry0 > ry1 || rx0 > rx1) return false;
  try {
    cut->rest.assign(static_cast<size_t>(ry1 - ry0 + 1), 0.0);
  } catch (const std::bad_alloc&) {
    cut->rest.clear();
    return false;
  }
  cut->y0 = ry0;
  double after = 0.0;
  for (int32_t y = ry1; y >= ry0; --y) {
    cut->rest[static_cast<size_t>(y - ry0)] = after * top * (1.0 + 1e-4);
    const float* m = ref->data + static_cast<int64_t>(y) * ref->lstride;
    for (int32_t x = rx0; x <= rx1; ++x) after += std::max(static_cast<double>(m[x]), 0.0);
  }
  return true;
}

bool ZPWarpFOMReady(const ZPImage* ref, ZPImage* scratch, const ZSampSource* src, const double* corners, int32_t W,
                    int32_t H, int32_t worker, const ZPWarpRect* rect) {
  if (!FomFits(ref, scratch, src, corners, W, H, rect) || worker < 0 || worker >= scratch->hei) return false;
  TakeSourceLevels(scratch, src);
  return true;
}

bool ZPWarpFOMContinue(const ZPImage* ref, ZPImage* scratch, const ZSampSource* src, const double* corners,
                       int32_t homog, int32_t W, int32_t H, int32_t worker, const ZPWarpRect* rect,
                       const ZFomCut& cut, double below, int32_t rows, ZFomProgress* pr) {
  if (pr->stopped) return false;
  float fc[12];
  const ZPWarpMap map(src, corners, fc, homog, W, H, rect);
  if (!pr->started) {
    pr->started = true;
    if (map.Empty()) return true;
    pr->next = map.rect.y0, pr->last = map.rect.y1;
  }
  // The sums only grow, so once the differences so far exceed what the best weight
  // still reachable allows, the figure stays above `below`.
  const bool cutting = !cut.rest.empty() && map.rect.y0 == cut.y0 &&
                       map.rect.y1 - map.rect.y0 + 1 == static_cast<int32_t>(cut.rest.size()) && below >= 0.0 &&
                       std::isfinite(below);
  const double scale = below * static_cast<double>(ref->nchan - 1) * (1.0 + 1e-4);
  const int64_t end = std::min<int64_t>(static_cast<int64_t>(pr->next) + std::max(rows, 0), pr->last + 1LL);
  FusedRows fused;
  const bool byTerms = end > pr->next && fused.Begin(map, src, ref);
  for (; pr->next < end; ++pr->next) {
    const int32_t y = pr->next;
    if (byTerms)
      fused.Row(map, src, ref, y, &pr->acc);
    else
      FomRow(map, src, ref, scratch, y, worker, &pr->acc);
    if (!cutting) continue;
    double diff = 0.0, wt = 0.0;
    for (int k = 0; k < 4; ++k) diff += pr->acc.diff[k], wt += pr->acc.wt[k];
    if (diff > scale * (wt + cut.rest[static_cast<size_t>(y - cut.y0)])) {
      pr->stopped = true;
      return false;
    }
  }
  return true;
}

double ZPWarpFOMSerialBelow(const ZPImage* ref, ZPImage* scratch, const ZSampSource* src, const double* corners,
                            int32_t homog, int32_t W, int32_t H, int32_t worker, const ZPWarpRect* rect,
                            double* totalWeight, const ZFomCut& cut, double below) {
  if (rect && (rect->x0 >= rect->x1 || rect->y0 >= rect->y1)) return 0.0;
  if (!ZPWarpFOMReady(ref, scratch, src, corners, W, H, worker, rect)) return kNoOverlap;
  ZFomProgress pr;
  if (!ZPWarpFOMContinue(ref, scratch, src, corners, homog, W, H, worker, rect, cut, below,
                         std::numeric_limits<int32_t>::max(), &pr)) {
    if (totalWeight) *totalWeight = 0.0;
    return std::numeric_limits<double>::infinity();
  }
  return FomOfAccums(&pr.acc, 1, ref->nchan, totalWeight);
}
