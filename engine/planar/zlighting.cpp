/*
 * Removes the weighted mean difference between an image and a reference from each colour plane.
 * ZUniformLighting clips the box, then runs two row tasks in turn: the first sums weighted
 * differences into one slot per worker, the second subtracts the resulting means in place. The
 * first must finish all its rows before the second starts, because it reads the pixels that the
 * second changes.
 */
#include "planar/zlighting.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "foundation/crash.h"

namespace {

// Zero stands for a plane count without a weight plane and makes ZUniformLighting return before it
// touches the image.
int32_t ColourPlanes(const ZPImage* img) { return img->nchan == 4 ? 3 : img->nchan == 2 ? 1 : 0; }

void RunRows(ParallelTask& task, const PlnBBox& b, bool pool, ParallelTaskPool* on) {
  const int count = b.y1 - b.y0 + 1;
  if (!pool)
    task.Run(b.y0, count, 0);
  else if (on)
    on->Run(task, b.y0, count, 4);
  else
    RunParallel(task, b.y0, count, 4);
}

}  // namespace

ZUniformAvgTask::ZUniformAvgTask(ZPImage* i, const ZPImage* r, const PlnBBox& b, int32_t n)
    : img(i), ref(r), box(b), first(b.x0 & ~3), end(b.x1 + 1), workers(std::max(n, 1)) {
  // The struct is aligned to 64 bytes, so the size is a multiple of 64 as aligned_alloc requires
  // and no two workers write to the same cache line. A failed allocation leaves null, which must
  // be checked before Run.
  accumulators = static_cast<ZUniformAccum*>(std::aligned_alloc(64, sizeof(ZUniformAccum) * workers));
  if (accumulators) std::memset(static_cast<void*>(accumulators), 0, sizeof(ZUniformAccum) * workers);
}

ZUniformAvgTask::~ZUniformAvgTask() { std::free(accumulators); }

void ZUniformAvgTask::Run(int r0, int count, int worker) {
  const int32_t nc = ColourPlanes(img);
  const int32_t cs = img->cstride;
  for (int y = r0; y < r0 + count; ++y) {
    const float* a = img->Line(y, 0);
    const float* b = ref->Line(y, 0);
    double row[4] = {0, 0, 0, 0};
    // With x0 5 and x1 12 the groups are 4..11 and 12..19, so columns outside the box count as
    // well; the offset task covers 4..15.
    for (int32_t g = first; g < end; g += 8) {
      const int32_t stop = std::min(g + 8, cs);  // never past the padded row
      for (int32_t x = g; x < stop; ++x) {
        const float w = a[x] * b[x];
        for (int32_t c = 1; c <= nc; ++c) {
          const float d = (a[c * cs + x] - b[c * cs + x]) * w;
          row[c - 1] += static_cast<double>(d);
        }
        row[3] += static_cast<double>(w);
      }
    }
    // Added rather than assigned, since one worker may be handed several runs of rows.
    for (int k = 0; k < 4; ++k) accumulators[worker].sum[k] += row[k];
  }
}

ZUniformOffsetTask::ZUniformOffsetTask(ZPImage* i, const PlnBBox& b, const float* o)
    : img(i), box(b), first(b.x0 & ~3), end(b.x1 + 1) {
  std::copy(o, o + 3, offsets);
}

void ZUniformOffsetTask::Run(int r0, int count, int) {
  const int32_t nc = ColourPlanes(img);
  for (int y = r0; y < r0 + count; ++y)
    for (int32_t c = 1; c <= nc; ++c) {
      float* p = img->Line(y, c);
      const float o = offsets[c - 1];
      for (int32_t g = first; g < end; g += 4)
        for (int32_t x = g; x < g + 4; ++x) p[x] -= o;
    }
}

int32_t ZUniformLighting(ZPImage* img, const ZPImage* ref, const PlnBBox& box, bool pool, ParallelTaskPool* on) {
  if (box.x0 >= box.x1 || box.y0 >= box.y1 || !img || !ref) return 0;
  const bool fits = ref->cstride == img->cstride && ref->lstride == img->lstride;
  ZV_ASSERT_TEXT(fits, "zcmp->cstride == cstride && zcmp->lstride == lstride");
  if (!fits || ColourPlanes(img) == 0 || ref->nchan != img->nchan) return 0;
  // Rows and columns within both images (the rounded columns stay within the padding).
  PlnBBox b = box;
  b.x0 = std::max(b.x0, 0);
  b.y0 = std::max(b.y0, 0);
  b.x1 = std::min(b.x1, std::min(img->wid, ref->wid) - 1);
  b.y1 = std::min(b.y1, std::min(img->hei, ref->hei) - 1);
  if (b.x0 > b.x1 || b.y0 > b.y1) return 0;
  const int32_t workers = pool ? std::max(on ? on->Workers() : ParallelWorkerCount(), 1) : 1;
  ZUniformAvgTask avg(img, ref, b, workers);
  if (!avg.accumulators) return 0;
  RunRows(avg, b, pool, on);
  double sum[4] = {0, 0, 0, 0};
  for (int32_t w = 0; w < avg.workers; ++w)
    for (int k = 0; k < 4; ++k) sum[k] += avg.accumulators[w].sum[k];
  // Without any weight there is no mean to take, and the divisions below would be by zero.
  if (sum[3] == 0.0) return 0;
  const float offsets[3] = {static_cast<float>(sum[0] / sum[3]), static_cast<float>(sum[1] / sum[3]),
                            static_cast<float>(sum[2] / sum[3])};
  ZUniformOffsetTask off(img, b, offsets);
  RunRows(off, b, pool, on);
  return 0;
}
