#include "planar/zgridsearch.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "planar/zsolvecommon.h"

namespace {
// Rows of every candidate scored before the likeliest are finished.
constexpr int32_t kFirstRows = 12;

// Bands of corner sets on the workers, each on its scratch row: chunk i is band
// i % bands of set i / bands.
class BandsTask : public ParallelTask {
 public:
  BandsTask(const ZPImage* ref, ZPImage* scr, const ZSampSource* src, const double* c, int32_t homog,
            const ZPWarpRect* r, int32_t bands, ZFomProgress* pr)
      : ref_(ref), scr_(scr), src_(src), c_(c), homog_(homog), r_(r), bands_(bands), pr_(pr) {}
  void Run(int first, int count, int worker) override {
    for (int i = first; i < first + count; ++i)
      ZPWarpFOMContinue(ref_, scr_, src_, c_ + 12 * (i / bands_), homog_, ref_->wid, ref_->hei, worker, r_, ZFomCut{},
                        zplnsolve::kNone, std::numeric_limits<int32_t>::max(), pr_ + i);
  }

 private:
  const ZPImage* ref_;
  ZPImage* scr_;
  const ZSampSource* src_;
  const double* c_;
  int32_t homog_;
  const ZPWarpRect* r_;
  int32_t bands_;
  ZFomProgress* pr_;
};
}  // namespace

void ZPWarpFOMTogether(const ZPImage* ref, ZPImage* scratch, const ZSampSource* src, const double* corners,
                       int32_t homog, int32_t count, const ZPWarpRect* rect, ParallelTaskPool* pool, double* out) {
  if (count <= 0) return;
  float fc[12];
  const ZPWarpMap map(src, corners, fc, homog, ref->wid, ref->hei, rect);
  const int32_t bands = map.Empty() ? 0 : (map.rect.y1 - map.rect.y0 + kFomBandRows) / kFomBandRows;
  const size_t per = static_cast<size_t>(std::max(bands, 1));
  std::vector<ZFomProgress> pr(static_cast<size_t>(count) * per);
  for (int32_t k = 0; k < count; ++k)
    for (int32_t b = 0; b < bands; ++b) {
      ZFomProgress& p = pr[k * per + b];
      p.started = true;
      p.next = map.rect.y0 + b * kFomBandRows;
      p.last = std::min(p.next + kFomBandRows - 1, map.rect.y1);
    }
  const int32_t chunks = count * bands, workers = zplnsolve::WorkersOf(pool);
  if (workers > 1 && chunks > 1 && scratch->hei >= workers) {
    BandsTask task(ref, scratch, src, corners, homog, rect, bands, pr.data());
    zplnsolve::RunOn(pool, task, 0, chunks, 1);
  } else {
    for (int32_t b = 0; b < bands; ++b)
      for (int32_t k = 0; k < count; ++k)
        ZPWarpFOMContinue(ref, scratch, src, corners + 12 * k, homog, ref->wid, ref->hei, 0, rect, ZFomCut{},
                          zplnsolve::kNone, std::numeric_limits<int32_t>::max(), &pr[k * per + b]);
  }
  std::vector<ZFomAccum> sums(per);
  for (int32_t k = 0; k < count; ++k) {
    for (size_t b = 0; b < per; ++b) sums[b] = pr[k * per + b].acc;
    out[k] = FomOfAccums(sums.data(), std::max(bands, 1), ref->nchan, nullptr);
  }
}

double zplnsolve::RefineFom(const ZPImage* ref, ZPImage* scratch, const ZSampSource* src, const double* corners,
                            int32_t homog, const ZPWarpRect& r, ParallelTaskPool* pool) {
  if (!ZPWarpFOMReady(ref, scratch, src, corners, ref->wid, ref->hei, 0, &r)) return kZFomNoWeight;
  double f = kZFomNoWeight;
  ZPWarpFOMTogether(ref, scratch, src, corners, homog, 1, &r, pool, &f);
  return f;
}

PlnStepSearch::PlnStepSearch(const ZPImage* ref, ZPImage* shared, const ZSampSource* src, const PlnBBox& b,
                             int32_t homog, const ZFomCut& cut, CornersFn corners, double seed)
    : reference_(ref),
      shared_(shared),
      source_(src),
      rect_(zplnsolve::RectOf(b)),
      homog_(homog),
      cut_(cut),
      corners_(std::move(corners)),
      bound_(std::min(seed, zplnsolve::kNone)) {}

void PlnStepSearch::Keep(int32_t worker, double fom, int32_t index) {
  Winner& w = winners_[static_cast<size_t>(worker)];
  if (fom < w.fom || (fom == w.fom && index < w.index)) w.fom = fom, w.index = index;
  double now = bound_.load(std::memory_order_relaxed);
  while (fom < now && !bound_.compare_exchange_weak(now, fom, std::memory_order_relaxed)) {
  }
}

void PlnStepSearch::Begin(int first, int count, int worker) {
  for (int i = first; i < first + count; ++i) {
    Pending& c = pending_[static_cast<size_t>(i)];
    c.index = i;
    if (!corners_(i, c.corners)) continue;
    if (!ZPWarpFOMContinue(reference_, shared_, source_, c.corners, homog_, reference_->wid, reference_->hei, worker,
                           &rect_, cut_, Bound(), kFirstRows, &c.progress))
      continue;
    double weight = 0.0;
    c.key = FomOfAccums(&c.progress.acc, 1, reference_->nchan, &weight);
    c.live = !c.progress.Done();
    if (!c.live && weight > 0.0 && std::isfinite(c.key)) Keep(worker, c.key, i);
  }
}

void PlnStepSearch::Finish(int first, int count, int worker) {
  for (int k = first; k < first + count; ++k) {
    Pending& c = pending_[static_cast<size_t>(order_[static_cast<size_t>(k)])];
    if (!ZPWarpFOMContinue(reference_, shared_, source_, c.corners, homog_, reference_->wid, reference_->hei, worker,
                           &rect_, cut_, Bound(), std::numeric_limits<int32_t>::max(), &c.progress))
      continue;
    double weight = 0.0;
    const double f = FomOfAccums(&c.progress.acc, 1, reference_->nchan, &weight);
    if (weight > 0.0 && std::isfinite(f)) Keep(worker, f, c.index);
  }
}

void PlnStepSearch::Run(int first, int count, int worker) {
  if (phase_ == 1)
    Begin(first, count, worker);
  else
    Finish(first, count, worker);
}

bool PlnStepSearch::Search(ParallelTaskPool* pool, int32_t count, int32_t* index, double* fom) {
  *index = -1, *fom = zplnsolve::kNone;
  try {
    pending_.assign(static_cast<size_t>(std::max(count, 0)), Pending{});
    order_.clear();
    order_.reserve(pending_.size());
    winners_.assign(static_cast<size_t>(std::max(shared_ ? shared_->hei : 1, 1)), Winner{});
  } catch (const std::bad_alloc&) {
    return false;
  }
  // A box or images the scoring refuses: no candidate scores.
  const double probe[12] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  if (rect_.x0 >= rect_.x1 || rect_.y0 >= rect_.y1 ||
      !ZPWarpFOMReady(reference_, shared_, source_, probe, reference_->wid, reference_->hei, 0, &rect_))
    return true;
  phase_ = 1;
  zplnsolve::RunGrid(pool, *this, count);
  for (const Pending& p : pending_)
    if (p.live) order_.push_back(p.index);
  std::stable_sort(order_.begin(), order_.end(), [&](int32_t a, int32_t b) {
    return pending_[static_cast<size_t>(a)].key < pending_[static_cast<size_t>(b)].key;
  });
  phase_ = 2;
  zplnsolve::RunGrid(pool, *this, static_cast<int32_t>(order_.size()));
  for (const Winner& w : winners_)
    if (w.index >= 0 && (w.fom < *fom || (w.fom == *fom && w.index < *index))) *fom = w.fom, *index = w.index;
  return true;
}

bool PlnSearchGrid(ParallelTask& plain, ParallelTaskPool* pool, int32_t count, bool canStop, const ZPImage* ref,
                   ZPImage* shared, const ZSampSource* src, const PlnBBox& box, int32_t homog, const ZFomCut& cut,
                   PlnStepSearch::CornersFn corners, double seed, int32_t* index, double* fom) {
  if (canStop && !cut.rest.empty() && count >= 2) {
    PlnStepSearch search(ref, shared, src, box, homog, cut, std::move(corners), seed);
    if (search.Search(pool, count, index, fom)) return true;
  }
  zplnsolve::RunGrid(pool, plain, count);
  return false;
}
