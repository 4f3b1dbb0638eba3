#include "planar/zmaskgen.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "foundation/crash.h"
#include "imaging/image.h"
#include "imaging/rowkern.h"

namespace {

constexpr double kNoWeight = 1000.0;

// The box within both images; false when nothing of it is left or the images do not
// fit each other.
bool FitBox(const ZPImage* ref, const ZPImage* cand, const PlnBBox& in, PlnBBox* out) {
  if (!ref || !cand || !ref->data || !cand->data) return false;
  ZV_ASSERT_TEXT(cand->cstride == ref->cstride && cand->lstride == ref->lstride,
                 "zcmp->cstride == cstride && zcmp->lstride == lstride");
  if (cand->cstride != ref->cstride || cand->lstride != ref->lstride) return false;
  ZV_ASSERT_TEXT(ref->nchan == 2 || ref->nchan == 4, "0");
  if (ref->nchan != 2 && ref->nchan != 4) return false;
  const int32_t w = std::min(ref->wid, cand->wid), h = std::min(ref->hei, cand->hei);
  out->x0 = std::max(in.x0, 0);
  out->y0 = std::max(in.y0, 0);
  out->x1 = std::min(in.x1, w - 1);
  out->y1 = std::min(in.y1, h - 1);
  return out->x0 <= out->x1 && out->y0 <= out->y1;
}

void MaskFomRow(const ZPImage* ref, const ZPImage* cand, const PlnBBox& b, int32_t y, ZMaskFomAccum* acc) {
  const int32_t first = b.x0 & ~7;
  if (ref->nchan == 4)
    MaskedAbsDiff3(y, ref->data, cand->data, -1, ref->cstride, ref->lstride, first, b.x1 + 1, acc->diff, acc->wt);
  else
    MaskedAbsDiff1(y, ref->data, cand->data, -1, ref->cstride, ref->lstride, first, b.x1 + 1, acc->diff, acc->wt);
}

double FomOf(const ZMaskFomAccum* acc, int32_t n, int32_t nchan, double* totalWeight) {
  double diff = 0.0, wt = 0.0;
  for (int32_t w = 0; w < n; ++w)
    for (int k = 0; k < 4; ++k) {
      diff += acc[w].diff[k];
      wt += acc[w].wt[k];
    }
  if (totalWeight) *totalWeight = wt;
  return wt == 0.0 ? kNoWeight : diff / (static_cast<double>(nchan - 1) * wt);
}

bool EmptyBox(const PlnBBox& b) { return b.x0 >= b.x1 || b.y0 >= b.y1; }

}  // namespace

void ZApplyMask(ZPImage* img, const ZPImage* mask) {
  if (!mask || !img || !img->data || img->wid <= 0 || img->hei <= 0) return;
  const bool fits = img->wid == mask->wid && img->hei == mask->hei && img->cstride == mask->cstride;
  ZV_ASSERT_TEXT(fits, "wid == zsrc->wid && hei == zsrc->hei && zdst->cstride == zsrc->cstride");
  if (!fits) return;
  for (int32_t r = 0; r < img->hei; ++r) {
    float* p = img->Line(r, 0);
    const float* m = mask->Line(r, 0);
    for (int32_t x = 0; x < img->wid; ++x) p[x] *= m[x];
  }
}

double ZMaskFOM(const ZPImage* ref, const ZPImage* cand, const PlnBBox& box, double* totalWeight) {
  if (EmptyBox(box)) return 0.0;
  PlnBBox b;
  if (!FitBox(ref, cand, box, &b)) {
    if (totalWeight) *totalWeight = 0.0;
    return kNoWeight;
  }
  ZMaskFomAccum acc{};
  for (int32_t y = b.y0; y <= b.y1; ++y) MaskFomRow(ref, cand, b, y, &acc);
  return FomOf(&acc, 1, ref->nchan, totalWeight);
}

ZParMaskFOMTask::ZParMaskFOMTask(const ZPImage* r, const ZPImage* c, const PlnBBox& b, int32_t n)
    : ref(r), cand(c), box(b), nchan(r->nchan), cstride(r->cstride), lstride(r->lstride), workers(std::max(n, 1)) {
  accumulators = static_cast<ZMaskFomAccum*>(std::aligned_alloc(64, sizeof(ZMaskFomAccum) * workers));
  if (accumulators) std::memset(static_cast<void*>(accumulators), 0, sizeof(ZMaskFomAccum) * workers);
}

ZParMaskFOMTask::~ZParMaskFOMTask() { std::free(accumulators); }

void ZParMaskFOMTask::Run(int first, int count, int worker) {
  for (int y = first; y < first + count; ++y) MaskFomRow(ref, cand, box, y, accumulators + worker);
}

double ZParMaskFOMTask::Result(double* totalWeight) const {
  return FomOf(accumulators, workers, nchan, totalWeight);
}

double ZParMaskFOM(const ZPImage* ref, const ZPImage* cand, const PlnBBox& box, ParallelTaskPool* pool) {
  if (EmptyBox(box)) return 0.0;
  PlnBBox b;
  if (!FitBox(ref, cand, box, &b)) return kNoWeight;
  const int32_t workers = std::max(pool ? pool->Workers() : ParallelWorkerCount(), 1);
  ZParMaskFOMTask task(ref, cand, b, workers);
  if (!task.accumulators) return kNoWeight;
  if (pool)
    pool->Run(task, b.y0, b.y1 - b.y0 + 1, 4);
  else
    RunParallel(task, b.y0, b.y1 - b.y0 + 1, 4);
  return task.Result();
}

ZPAlphaTask::ZPAlphaTask(ImgBuffer* s, const PlnRect& r, bool inv, ZPImage* a, int32_t workers)
    : src(s), region(r), invert(inv), alpha(a), bufBytes((r.x1 - r.x0 + 63) & ~63) {
  const size_t bytes = static_cast<size_t>(bufBytes) * static_cast<size_t>(std::max(workers, 1));
  buffers = static_cast<uint8_t*>(std::aligned_alloc(64, bytes));
}

ZPAlphaTask::~ZPAlphaTask() { std::free(buffers); }

void ZPAlphaTask::Run(int first, int count, int worker) {
  constexpr float kByte = 0.003921569f;
  uint8_t* buf = buffers + static_cast<size_t>(worker) * bufBytes;
  const int32_t w = region.x1 - region.x0;
  for (int r = first; r < first + count; ++r) {
    src->GetMaskRow(region.x0, region.y0 + r, w, buf);
    float* out = alpha->Line(r, 0);
    for (int32_t x = 0; x < w; ++x) out[x] = static_cast<float>(invert ? 255 - buf[x] : buf[x]) * kByte;
    for (int32_t x = w; x < alpha->cstride; ++x) out[x] = 0.0f;
  }
}

ZPImage* ZAlphaMask(ZPImage* img, ImgBuffer* src, const PlnRect& region, int32_t setting, ParallelTaskPool* pool) {
  if (!img) return nullptr;
  if (!src || src->MaskState() != 1 || (setting != PLNALPHA_INCLUDE && setting != PLNALPHA_EXCLUDE)) return img;
  const int32_t w = region.x1 - region.x0, h = region.y1 - region.y0;
  if (w != img->wid || h != img->hei) return img;  // not a cut of this region
  std::unique_ptr<ZPImage> alpha(NewZPImage(w, h, 1, false));
  if (!alpha) return img;
  alpha->x0 = region.x0;
  alpha->y0 = region.y0;
  alpha->fullwid = src->Wid();
  alpha->fullhei = src->Hei();
  const int32_t workers = std::max(pool ? pool->Workers() : ParallelWorkerCount(), 1);
  ZPAlphaTask task(src, region, setting == PLNALPHA_EXCLUDE, alpha.get(), workers);
  if (!task.buffers) return img;
  if (pool)
    pool->Run(task, 0, h, 4);
  else
    RunParallel(task, 0, h, 4);
  if (img->nchan == 1 || img->nchan == 3) {
    ZPImage* merged = img->AddMaskChannel(alpha.get());
    if (!merged) return img;
    delete img;
    return merged;
  }
  ZApplyMask(img, alpha.get());
  return img;
}
