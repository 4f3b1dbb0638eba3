/*
 * Finds the lowest-scoring of many candidate corner sets against a reference patch, and scores
 * given sets in full. PlnStepSearch scores the first rows of the candidates, then finishes the
 * survivors in order of partial figure, cutting them against a bound that the workers share.
 * PlnCoarseToFine instead ranks candidates on a subsampled PlnGridLevel and rescores the leaders
 * on the full one. ZPWarpFOMTogether cuts nothing: it splits each set into row bands and sums
 * them. In all of them a worker's number picks its scratch row or patch, so two chunks running at
 * once must not share a number, and equal figures go to the lower index.
 */
#include "planar/zgridsearch.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "planar/zlighting.h"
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
  // With 3 bands, chunk 7 is band 1 of set 2, whose corners start at c_ + 24. No bound and no row
  // limit are passed, so a band runs to its own last row.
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
  // Rounds up, since y1 is inclusive: one row gives (0 + kFomBandRows) / kFomBandRows = 1 band,
  // and kFomBandRows + 1 rows give 2.
  const int32_t bands = map.Empty() ? 0 : (map.rect.y1 - map.rect.y0 + kFomBandRows) / kFomBandRows;
  // An empty map still gets one untouched accumulator per set, so the summing below has something
  // to read and writes every out[k].
  const size_t per = static_cast<size_t>(std::max(bands, 1));
  std::vector<ZFomProgress> pr(static_cast<size_t>(count) * per);
  for (int32_t k = 0; k < count; ++k)
    for (int32_t b = 0; b < bands; ++b) {
      ZFomProgress& p = pr[k * per + b];
      // Marked as started with its own row range, so each record covers one band only; the last
      // band is clipped to the rectangle.
      p.started = true;
      p.next = map.rect.y0 + b * kFomBandRows;
      p.last = std::min(p.next + kFomBandRows - 1, map.rect.y1);
    }
  const int32_t chunks = count * bands, workers = zplnsolve::WorkersOf(pool);
  // The scratch image needs a row per worker; with fewer rows the bands run on this thread, all on
  // row 0.
  if (workers > 1 && chunks > 1 && scratch->hei >= workers) {
    BandsTask task(ref, scratch, src, corners, homog, rect, bands, pr.data());
    zplnsolve::RunOn(pool, task, 0, chunks, 1);
  } else {
    // Each (set, band) pair has its own record, so running band by band across the sets gives the
    // same records as the chunk order of the task.
    for (int32_t b = 0; b < bands; ++b)
      for (int32_t k = 0; k < count; ++k)
        ZPWarpFOMContinue(ref, scratch, src, corners + 12 * k, homog, ref->wid, ref->hei, 0, rect, ZFomCut{},
                          zplnsolve::kNone, std::numeric_limits<int32_t>::max(), &pr[k * per + b]);
  }
  // Bands are gathered in row order whichever worker ran them, so the order of addition does not
  // depend on scheduling.
  std::vector<ZFomAccum> sums(per);
  for (int32_t k = 0; k < count; ++k) {
    for (size_t b = 0; b < per; ++b) sums[b] = pr[k * per + b].acc;
    out[k] = FomOfAccums(sums.data(), std::max(bands, 1), ref->nchan, nullptr);
  }
}

// Figure of a single corner set, with its bands shared among the workers; kZFomNoWeight when the
// images or corners are refused.
double zplnsolve::RefineFom(const ZPImage* ref, ZPImage* scratch, const ZSampSource* src, const double* corners,
                            int32_t homog, const ZPWarpRect& r, ParallelTaskPool* pool) {
  if (!ZPWarpFOMReady(ref, scratch, src, corners, ref->wid, ref->hei, 0, &r)) return kZFomNoWeight;
  double f = kZFomNoWeight;
  ZPWarpFOMTogether(ref, scratch, src, corners, homog, 1, &r, pool, &f);
  return f;
}

// The seed only tightens the bound that candidates are cut against. It is never recorded as a
// winner, so a search in which no candidate finishes still reports index -1.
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

// Records a finished candidate. The winner slot belongs to the worker and needs no lock; only the
// bound is shared.
void PlnStepSearch::Keep(int32_t worker, double fom, int32_t index) {
  Winner& w = winners_[static_cast<size_t>(worker)];
  if (fom < w.fom || (fom == w.fom && index < w.index)) w.fom = fom, w.index = index;
  double now = bound_.load(std::memory_order_relaxed);
  // Lowers the bound to fom unless it is already as low. A failed exchange reloads `now`: if this
  // worker holds 3 against a bound of 5 and another stores 2 first, the retry sees 3 < 2 fail and
  // stops. Relaxed order is enough because the bound carries no other data; the winners are read
  // only after the run.
  while (fom < now && !bound_.compare_exchange_weak(now, fom, std::memory_order_relaxed)) {
  }
}

// First phase: scores up to kFirstRows rows of each candidate. One that places no corners or is
// cut keeps live false, and so never reaches the second phase.
void PlnStepSearch::Begin(int first, int count, int worker) {
  for (int i = first; i < first + count; ++i) {
    Pending& c = pending_[static_cast<size_t>(i)];
    c.index = i;
    if (!corners_(i, c.corners)) continue;
    if (!ZPWarpFOMContinue(reference_, shared_, source_, c.corners, homog_, reference_->wid, reference_->hei, worker,
                           &rect_, cut_, Bound(), kFirstRows, &c.progress))
      continue;
    double weight = 0.0;
    // The figure of the rows done so far, used to rank the unfinished candidates; it becomes a
    // result only if no rows are left.
    c.key = FomOfAccums(&c.progress.acc, 1, reference_->nchan, &weight);
    c.live = !c.progress.Done();
    // A rectangle short enough to be finished already is final here, and it lowers the bound for
    // the candidates still to come.
    if (!c.live && weight > 0.0 && std::isfinite(c.key)) Keep(worker, c.key, i);
  }
}

// Second phase: k is a place in order_, not a candidate index. Each record resumes after the rows
// Begin scored, and taking the best partial figures first brings the bound down early, so later
// candidates can stop sooner.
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

// False only when memory runs out before any scoring, so the caller can still run another search.
// True with index -1 means that no candidate scored.
bool PlnStepSearch::Search(ParallelTaskPool* pool, int32_t count, int32_t* index, double* fom) {
  *index = -1, *fom = zplnsolve::kNone;
  try {
    pending_.assign(static_cast<size_t>(std::max(count, 0)), Pending{});
    order_.clear();
    order_.reserve(pending_.size());
    // One slot per scratch row, because the worker number indexes both.
    winners_.assign(static_cast<size_t>(std::max(shared_ ? shared_->hei : 1, 1)), Winner{});
  } catch (const std::bad_alloc&) {
    return false;
  }
  // A box or images the scoring refuses: no candidate scores.
  const double probe[12] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  if (rect_.x0 >= rect_.x1 || rect_.y0 >= rect_.y1 ||
      !ZPWarpFOMReady(reference_, shared_, source_, probe, reference_->wid, reference_->hei, 0, &rect_))
    return true;
  // This object is the task of both runs. phase_ is plain data, so it may change only between
  // them, when no worker is inside Run.
  phase_ = 1;
  zplnsolve::RunGrid(pool, *this, count);
  for (const Pending& p : pending_)
    if (p.live) order_.push_back(p.index);
  // order_ was filled by ascending index, and the stable sort keeps that order among equal partial
  // figures.
  std::stable_sort(order_.begin(), order_.end(), [&](int32_t a, int32_t b) {
    return pending_[static_cast<size_t>(a)].key < pending_[static_cast<size_t>(b)].key;
  });
  phase_ = 2;
  zplnsolve::RunGrid(pool, *this, static_cast<int32_t>(order_.size()));
  // index starts at -1 and fom at kNone, so a figure must be below kNone to be taken first; after
  // that equal figures go to the lower index.
  for (const Winner& w : winners_)
    if (w.index >= 0 && (w.fom < *fom || (w.fom == *fom && w.index < *index))) *fom = w.fom, *index = w.index;
  return true;
}

// True means index and fom hold the answer. False means the plain task has run over all candidates
// and the answer is whatever that task recorded; index and fom are then not to be used.
bool PlnSearchGrid(ParallelTask& plain, ParallelTaskPool* pool, int32_t count, bool canStop, const ZPImage* ref,
                   ZPImage* shared, const ZSampSource* src, const PlnBBox& box, int32_t homog, const ZFomCut& cut,
                   PlnStepSearch::CornersFn corners, double seed, int32_t* index, double* fom) {
  // Stopping early needs a filled cut and at least two candidates to compare.
  if (canStop && !cut.rest.empty() && count >= 2) {
    PlnStepSearch search(ref, shared, src, box, homog, cut, std::move(corners), seed);
    if (search.Search(pool, count, index, fom)) return true;
  }
  zplnsolve::RunGrid(pool, plain, count);
  return false;
}

// On a sparse level `reference` points at owned_, so it dies with the level; a full level only
// borrows its reference. Pointers not yet filled are null, so a level whose Make failed halfway
// can be destroyed too.
PlnGridLevel::~PlnGridLevel() {
  delete owned_;
  delete shared_;
  for (ZPImage* p : patches_) delete p;
}

// Without lighting, one shared image with a row per worker is enough, as rows are compared while
// they are sampled. With lighting the whole warped patch must exist before it is adjusted and
// compared, so each worker gets a full patch. Call it once per level, since a second call would
// overwrite the owning pointers.
bool PlnGridLevel::Make(const ZSampSource* src, const ZPImage* ref, const PlnBBox& b, int32_t lighting,
                        int32_t workers) {
  reference = ref, box = b, lighting_ = lighting;
  try {
    if (lighting == 0) {
      shared_ = zplnsolve::ScratchFor(src, ref, std::max(workers, 1));
      if (!shared_) return false;
      MakeFomCut(ref, src, ref->wid, ref->hei, zplnsolve::RectOf(b), &cut_);
      return true;
    }
    patches_.assign(static_cast<size_t>(std::max(workers, 1)), nullptr);
    for (ZPImage*& p : patches_)
      if (!(p = zplnsolve::ScratchFor(src, ref, ref->hei))) return false;
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// Keeps every step-th pixel from 0. A width of 100 at step 4 gives 99 / 4 + 1 = 25 columns, the
// last being pixel 96.
bool PlnGridLevel::MakeSparse(const ZSampSource* src, const ZPImage* ref, const PlnBBox& b, int32_t step,
                              int32_t lighting, int32_t workers) {
  const int32_t w = (ref->wid - 1) / step + 1, h = (ref->hei - 1) / step + 1;
  owned_ = NewZPImage(w, h, ref->nchan, false);
  if (!owned_) return false;
  owned_->whiteval = ref->whiteval, owned_->maxval = ref->maxval;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t c = 0; c < ref->nchan; ++c) {
      const float* in = ref->Line(step * y, c);
      float* out = owned_->Line(y, c);
      for (int32_t x = 0; x < w; ++x) out[x] = in[step * x];
      // The padding up to the stride is cleared, so code that reads whole groups of columns finds
      // zeros there.
      std::fill(out + w, out + owned_->cstride, 0.0f);
    }
  // Pixel x of the sparse patch is pixel step x of the full one: u = step x / (W - 1),
  // which spans alpha of the unit square over the sparse patch's own W' - 1 steps.
  alpha_ = ref->wid > 1 && w > 1 ? static_cast<double>(step) * (w - 1) / (ref->wid - 1) : 1.0;
  // For a height of 100 at step 4 this is 4 * 24 / 99 = 0.97: the sparse patch ends short of the
  // full one's edge. A height of 101 gives exactly 1. The guards avoid dividing by zero on a
  // one-row patch.
  beta_ = ref->hei > 1 && h > 1 ? static_cast<double>(step) * (h - 1) / (ref->hei - 1) : 1.0;
  PlnBBox sb;
  // The start rounds up and the end down, so only kept pixels inside the box are compared: 5 to 14
  // at step 4 becomes 2 to 3, which are pixels 8 and 12.
  sb.x0 = (std::max(b.x0, 0) + step - 1) / step, sb.y0 = (std::max(b.y0, 0) + step - 1) / step;
  sb.x1 = std::min(b.x1, ref->wid - 1) / step, sb.y1 = std::min(b.y1, ref->hei - 1) / step;
  return Make(src, owned_, sb, lighting, workers);
}

void PlnGridLevel::Coarse(const double* c, double* out) const {
  // The bilinear corner pin restricted to [0, alpha] x [0, beta] is the pin of that
  // rectangle's corners (homogeneous values blend the same way).
  const double a = alpha_, b = beta_;
  // Corners come as top left, top right, bottom left, bottom right. With top x values 0 and 100
  // and a = 0.97, the new top right is at 97; the last corner blends the two shortened edges by b.
  for (int q = 0; q < 3; ++q) {
    const double c0 = c[q], c1 = c[3 + q], c2 = c[6 + q], c3 = c[9 + q];
    const double top = c0 + a * (c1 - c0), bot = c2 + a * (c3 - c2);
    out[q] = c0;
    out[3 + q] = top;
    out[6 + q] = c0 + b * (c2 - c0);
    out[9 + q] = top + b * (bot - top);
  }
}

// Figure of one corner set on this level; the caller must check weight, which stays 0 when the
// warp is refused. `below` can stop the scoring early only without lighting, as the lit path
// always compares the whole patch.
double PlnGridLevel::Score(const ZSampSource* src, const double* c, int32_t homog, int32_t worker, double* weight,
                           double below) const {
  *weight = 0.0;
  const ZPWarpRect r = zplnsolve::RectOf(box);
  if (lighting_ == 0)
    return ZPWarpFOMSerialBelow(reference, shared_, src, c, homog, reference->wid, reference->hei, worker, &r, weight,
                                cut_, below);
  ZPImage* patch = patches_[static_cast<size_t>(worker)];
  if (!ZPWarpImageSerial(patch, src, c, homog, reference->wid, reference->hei, &r)) return zplnsolve::kNone;
  if (lighting_ == 1) ZUniformLighting(patch, reference, box, false);
  return ZMaskFOM(reference, patch, box, weight);
}

namespace {

// Ordering by figure, then index, is a strict order only while no figure is NaN, so the passes
// filter with isfinite before they store one.
struct Scored {
  double fom;
  int32_t index;
  bool operator<(const Scored& o) const { return fom < o.fom || (fom == o.fom && index < o.index); }
};

// Each worker's `keep` best on the sparse level; a candidate stops once it cannot
// enter its worker's list, so none of the overall best is lost.
class SparsePass : public ParallelTask {
 public:
  SparsePass(const ZSampSource* src, const PlnGridLevel& level, int32_t homog, const PlnStepSearch::CornersFn& corners,
           int32_t keep, std::vector<std::vector<Scored>>& lists)
      : src_(src), level_(level), homog_(homog), corners_(corners), keep_(keep), lists_(lists) {}
  void Run(int first, int count, int worker) override {
    std::vector<Scored>& list = lists_[static_cast<size_t>(worker)];
    double c[12], h[12];
    for (int i = first; i < first + count; ++i) {
      if (!corners_(i, c)) continue;
      level_.Coarse(c, h);
      // The worker's keep-th best so far, or no bound while its list is short. keep must be at
      // least 1, or back() would read an empty list.
      const double bound = static_cast<int32_t>(list.size()) < keep_ ? zplnsolve::kNone : list.back().fom;
      double weight = 0.0;
      const double f = level_.Score(src_, h, homog_, worker, &weight, bound);
      if (!(weight > 0.0) || !std::isfinite(f)) continue;
      const Scored s{f, i};
      // With keep 3 and figures 2, 4, 7, a new 5 drops the 7 and leaves 2, 4, 5; a new 8 changes
      // nothing.
      if (static_cast<int32_t>(list.size()) >= keep_) {
        if (!(s < list.back())) continue;
        list.pop_back();
      }
      list.insert(std::upper_bound(list.begin(), list.end(), s), s);
    }
  }

 private:
  const ZSampSource* src_;
  const PlnGridLevel& level_;
  int32_t homog_;
  const PlnStepSearch::CornersFn& corners_;
  int32_t keep_;
  std::vector<std::vector<Scored>>& lists_;
};

// The finalists in full on the search level.
class FullPass : public ParallelTask {
 public:
  FullPass(const ZSampSource* src, const PlnGridLevel& level, int32_t homog, const PlnStepSearch::CornersFn& corners,
           const std::vector<Scored>& finalists, std::vector<Scored>& out)
      : src_(src), level_(level), homog_(homog), corners_(corners), finalists_(finalists), out_(out) {}
  void Run(int first, int count, int worker) override {
    double c[12];
    for (int k = first; k < first + count; ++k) {
      Scored& o = out_[static_cast<size_t>(k)];
      // Starts as unscored, so a finalist that fails on the full level stays at kNone and is
      // passed over by the final choice. Each k has its own slot, so no lock is needed.
      o = Scored{zplnsolve::kNone, finalists_[static_cast<size_t>(k)].index};
      if (!corners_(o.index, c)) continue;
      double weight = 0.0;
      const double f = level_.Score(src_, c, homog_, worker, &weight, zplnsolve::kNone);
      if (weight > 0.0 && std::isfinite(f)) o.fom = f;
    }
  }

 private:
  const ZSampSource* src_;
  const PlnGridLevel& level_;
  int32_t homog_;
  const PlnStepSearch::CornersFn& corners_;
  const std::vector<Scored>& finalists_;
  std::vector<Scored>& out_;
};

}  // namespace

// Sparse figures only choose the finalists; the reported figure comes from the search level. Both
// levels must have been made for at least as many workers as the pool has.
bool PlnCoarseToFine(ParallelTaskPool* pool, int32_t count, int32_t keep, const ZSampSource* src,
                     const PlnGridLevel& search, const PlnGridLevel& sparse, int32_t homog,
                     const PlnStepSearch::CornersFn& corners, int32_t* index, double* fom) {
  *index = -1, *fom = zplnsolve::kNone;
  try {
    const int32_t workers = zplnsolve::WorkersOf(pool);
    std::vector<std::vector<Scored>> lists(static_cast<size_t>(workers));
    // Room for keep entries is taken here, so the lists never grow their storage, and never throw,
    // inside a worker.
    for (auto& l : lists) l.reserve(static_cast<size_t>(keep) + 1);
    SparsePass coarse(src, sparse, homog, corners, keep, lists);
    zplnsolve::RunGrid(pool, coarse, count);
    std::vector<Scored> all;
    for (const auto& l : lists) all.insert(all.end(), l.begin(), l.end());
    // Any candidate among the overall best keep is also among its own worker's best keep, so
    // merging and truncating the lists loses none of them.
    std::sort(all.begin(), all.end());
    if (static_cast<int32_t>(all.size()) > keep) all.resize(static_cast<size_t>(keep));
    std::vector<Scored> full(all.size());
    FullPass fine(src, search, homog, corners, all, full);
    zplnsolve::RunGrid(pool, fine, static_cast<int32_t>(all.size()));
    for (const Scored& s : full)
      if (s.fom < zplnsolve::kNone && (s.fom < *fom || (s.fom == *fom && s.index < *index)))
        *fom = s.fom, *index = s.index;
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// False when a level cannot be made or memory runs out; index then holds no candidate from this
// call.
bool PlnSearchSparseFirst(ParallelTaskPool* pool, int32_t count, const ZSampSource* src, const ZPImage* ref,
                          const PlnBBox& box, int32_t lighting, int32_t workers, int32_t homog,
                          const PlnStepSearch::CornersFn& corners, int32_t* index, double* fom) {
  PlnGridLevel level, sparse;
  if (!level.Make(src, ref, box, lighting, workers) ||
      !sparse.MakeSparse(src, ref, box, kPlnSparseStep, lighting, workers))
    return false;
  return PlnCoarseToFine(pool, count, kPlnGridFinalists, src, level, sparse, homog, corners, index, fom);
}
