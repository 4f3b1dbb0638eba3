/*
 * Finds where a reference patch lies in a frame under shift, rotation, scale and aspect, by a
 * coarse grid search followed by bounded refinement. SolvePlanar2D prepares the sampler, picks the
 * best grid candidate on the reduced level, moves the sampler's search centre onto it and refines
 * from there, on the full level too for some detail settings. The sampler carries the state
 * between the stages, so each refinement must follow a recentring. Scoring during the search is
 * split by worker, and the workers' records are compared only once the search is over.
 */
#include "planar/zsolve2d.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>

#include "numeric/winding.h"
#include "planar/zcornerpin.h"
#include "planar/zgnrefine.h"
#include "planar/zgridsearch.h"
#include "planar/zlighting.h"
#include "planar/zplnaxs.h"
#include "planar/zpwarp.h"
#include "planar/zsolvecommon.h"

using namespace zplnsolve;

namespace {

// True as soon as one corner has winding number 0 about the search polygon. The corners are read
// as plain x and y, which holds here because w is 1.
bool Outside(const PlnSampler& s, const double* c) {
  for (int k = 0; k < 4; ++k)
    if (WindingNumber(Point(c[3 * k], c[3 * k + 1]), s.searchPoly, 4) == 0) return true;
  return false;
}

// The reference point and offsets of corners become the new search centre.
void Recentre(PlnSampler& s, const double* c) {
  // Carries the sampler's reference point through the corner pin c, giving its position in the
  // frame.
  double st[2] = {s.centre.x, s.centre.y}, uv[2];
  PlnPinPoint(uv, st, c, 0);
  s.searchCentre = Point(uv[0], uv[1]);
  // Offsets are relative to the new centre: a corner at x = 120 with the centre at 100 stores 20.
  // Refinement then starts at these corners with all its parameters at zero.
  for (int k = 0; k < 4; ++k) s.cornerOffsets[k] = Point(c[3 * k] - uv[0], c[3 * k + 1] - uv[1]);
}

}  // namespace

RunPlanar2DTask::RunPlanar2DTask(PlnSampler* s, const ZSampSource* src, const ZPImage* ref, const PlnBBox& b,
                                 int32_t n)
    : sampler(s), source(src), reference(ref), box(b), workers(std::max(n, 1)) {
  // The records are cache-line aligned, so they need aligned_alloc and, in the destructor, free.
  // Their size is a multiple of 64, as the alignment of the type guarantees.
  void* mem = std::aligned_alloc(64, sizeof(PlnBestRecord) * static_cast<size_t>(workers));
  // Leaves ready false and records null, which the destructor accepts.
  if (!mem) return;
  records = static_cast<PlnBestRecord*>(mem);
  for (int32_t w = 0; w < workers; ++w) new (records + w) PlnBestRecord();
  if (s->lighting == 0) {
    // With lighting 0 one scratch image with a row per worker is enough; the other modes need a
    // whole patch for each worker, as the lighting step works on finished pixels.
    shared = ScratchFor(src, ref, workers);
    ready = shared != nullptr;
    if (ready) MakeFomCut(ref, src, ref->wid, ref->hei, RectOf(b), &cut);
  } else {
    ready = true;
    // After the first failure no more scratch images are made, and the remaining pointers stay
    // null for the destructor to delete harmlessly.
    for (int32_t w = 0; w < workers; ++w) ready = ready && (records[w].scratch = ScratchFor(src, ref, ref->hei));
  }
}

RunPlanar2DTask::~RunPlanar2DTask() {
  delete shared;
  if (records) {
    for (int32_t w = 0; w < workers; ++w) delete records[w].scratch;
    std::free(records);
  }
}

// Without lighting, warp and comparison run in one pass that can stop at the limit. Otherwise the
// patch is warped completely, corrected if lighting is 1, and then compared, and the limit has no
// effect.
double RunPlanar2DTask::Score(const double* c, int32_t worker, double* weight, double below) {
  *weight = 0.0;
  const ZPWarpRect r = RectOf(box);
  if (sampler->lighting == 0)
    return ZPWarpFOMSerialBelow(reference, shared, source, c, 0, reference->wid, reference->hei, worker, &r, weight,
                                cut, below);
  ZPImage* patch = records[worker].scratch;
  // The weight is still 0 here, so Run discards a candidate whose warp failed.
  if (!ZPWarpImageSerial(patch, source, c, 0, reference->wid, reference->hei, &r)) return kNone;
  if (sampler->lighting == 1) ZUniformLighting(patch, reference, box, false);
  return ZMaskFOM(reference, patch, box, weight);
}

void RunPlanar2DTask::Seed() {
  // A limit is useful only where a cut exists. Without one, seed keeps its starting value and
  // restricts nothing.
  if (cut.rest.empty()) return;
  double c[12], weight = 0.0;
  sampler->CandidateCorners(sampler->MiddleCandidate(), c);
  if (sampler->searchKeyed && Outside(*sampler, c)) return;
  // Borrows worker 0's scratch, so this must finish before the pool starts on the grid.
  const double f = Score(c, 0, &weight, kNone);
  if (weight > 0.0 && std::isfinite(f)) seed = f;
}

// Scores a chunk of candidates and merges its best into the worker's own record at the end. No
// other worker touches that record, so no lock is needed.
void RunPlanar2DTask::Run(int first, int count, int worker) {
  double best = kNone, bestCorners[12] = {};
  int32_t bestIndex = -1;
  double c[12];
  for (int i = first; i < first + count; ++i) {
    sampler->CandidateCorners(i, c);
    if (sampler->searchKeyed && Outside(*sampler, c)) continue;
    double weight = 0.0;
    // A candidate that cannot beat this worker's best so far is not scored to its end.
    const double f = Score(c, worker, &weight, std::min({best, records[worker].fom, seed}));
    // A candidate that overlaps nothing is no placement at all.
    if (!(weight > 0.0) || !std::isfinite(f) || !(f < best)) continue;
    // Reached only by a strictly lower score, so the first of equal candidates in a chunk stays.
    best = f;
    bestIndex = i;
    std::copy(c, c + 12, bestCorners);
  }
  PlnBestRecord& rec = records[worker];
  if (best < rec.fom) {
    rec.fom = best;
    rec.index = bestIndex;
    std::copy(bestCorners, bestCorners + 12, rec.corners);
  }
}

void RunPlanar2DTask::Search(ParallelTaskPool* pool, int32_t count) {
  const auto corners = [&](int32_t i, double* c) {
    sampler->CandidateCorners(i, c);
    return !(sampler->searchKeyed && Outside(*sampler, c));
  };
  int32_t index = -1;
  double fom = kNone;
  // If this reports false or finds no index, the first record is not overwritten and the caller
  // judges the records as they stand.
  if (!PlnSearchGrid(*this, pool, count, sampler->lighting == 0, reference, shared, source, box, 0, cut, corners,
                     seed, &index, &fom) ||
      index < 0)
    return;
  PlnBestRecord& rec = records[0];
  rec.fom = fom, rec.index = index;
  // The search hands back only an index and a score, so the corners are built again from the
  // index.
  sampler->CandidateCorners(index, rec.corners);
}

double EvalPlanar2D(const PlnSampler& s, const double* p, const ZSampSource* src, const ZPImage* ref,
                    ZPImage* scratch, const PlnBBox& box, double* c, ParallelTaskPool* pool) {
  // After the two shifts, only enabled motions take a slot. With scale and aspect but no rotation,
  // p[2] is the scale and p[3] the aspect.
  int32_t at = 2;
  double rot = 0.0, lsc = 0.0, asp = 0.0;
  if (s.flags & PLN_ROTATE) rot = p[at++];
  if (s.flags & PLN_SCALE) lsc = p[at++];
  if (s.flags & PLN_ASPECT) asp = p[at++];
  const Point centre(s.searchCentre.x + p[0] * s.xStep, s.searchCentre.y + p[1] * s.yStep);
  const double unit = s.RefineLogScaleUnit();
  // The parameter is a logarithm, so equal steps up and down are reciprocal: a unit of 0.1 gives
  // about 1.105 at +1 and 0.905 at -1. Zero leaves the size as it is.
  const double scale = unit != 0.0 ? std::exp(unit * lsc) : 1.0;
  // At the parameter limit of 2.5 the factor 0.4 makes exactly 1, so the aspect changes by at most
  // aspectRange: 0.1 gives 0.9 to 1.1.
  const double g = s.flags & PLN_ASPECT ? 1.0 + s.aspectRange * asp * 0.4 : 1.0;
  Point o[4];
  s.TransformOffsets(scale, s.RefineRotUnit() * rot, g, o);
  for (int k = 0; k < 4; ++k) {
    c[3 * k] = centre.x + o[k].x;
    c[3 * k + 1] = centre.y + o[k].y;
    c[3 * k + 2] = 1.0;
  }
  // Without a reference only the corners are wanted, so source and scratch may be null.
  if (!ref) return 0.0;
  const ZPWarpRect r = RectOf(box);
  if (s.lighting == 0) return RefineFom(ref, scratch, src, c, 0, r, pool);
  if (!ZPWarpImage(scratch, src, c, 0, ref->wid, ref->hei, &r, pool)) return kZFomNoWeight;
  if (s.lighting == 1) ZUniformLighting(scratch, ref, box, true, pool);
  return ZParMaskFOM(ref, scratch, box, pool);
}

// Relies on the images and scratch that Refine sets, so it is valid only while Refine runs.
double Planar2DVarMet::Evaluate() {
  double c[12];
  return EvalPlanar2D(sampler, p, source_, reference_, scratch_, box_, c, pool_);
}

double Planar2DVarMet::Refine(const ZSampSource* src, const ZPImage* ref, const PlnBBox& box, double* corners) {
  source_ = src, reference_ = ref, box_ = box;
  std::unique_ptr<ZPImage> scratch(ScratchFor(src, ref, sampler.lighting != 0 ? ref->hei : WorkersOf(pool_)));
  if (!scratch) return kZFomNoWeight;
  scratch_ = scratch.get();
  // Must count the same flags that EvalPlanar2D unpacks, giving two to five parameters.
  const int32_t n = 2 + (sampler.flags & PLN_SCALE ? 1 : 0) + (sampler.flags & PLN_ROTATE ? 1 : 0) +
                    (sampler.flags & PLN_ASPECT ? 1 : 0);
  Init(n);
  for (int i = 0; i < n; ++i) p[i] = 0.0;
  // Gauss-Newton steps on the image gradients from the grid's winner.
  struct Model : PlnGnModel {
    Planar2DVarMet& met;
    explicit Model(Planar2DVarMet& m) : met(m) {}
    bool Corners(const double* q, double* c) override {
      EvalPlanar2D(met.sampler, q, nullptr, nullptr, nullptr, met.box_, c, met.pool_);
      return true;
    }
    double Figure(const double* q) override {
      double c[12];
      return EvalPlanar2D(met.sampler, q, met.source_, met.reference_, met.scratch_, met.box_, c, met.pool_);
    }
  } model(*this);
  model.n = n;
  for (int i = 0; i < n; ++i) model.lower[i] = LowerBound(i), model.upper[i] = UpperBound(i), model.step[i] = 1e-4;
  PlnGnImages im;
  im.source = src, im.reference = ref, im.box = box, im.homog = 0, im.offsets = sampler.lighting == 1;
  // The starting figure is an argument and is computed before the first step, so p, the images and
  // scratch_ must be set by now.
  cost = PlnGaussNewton(model, im, p, Evaluate(), pool_);
  // The model's calls wrote their corners to other arrays; this produces those of the final
  // parameters.
  EvalPlanar2D(sampler, p, src, nullptr, nullptr, box, corners, pool_);
  // The scratch is freed on return, and the member would otherwise point at freed memory.
  scratch_ = nullptr;
  return cost;
}

int32_t SolvePlanar2D(PlnSampler& s, int32_t a, double* fom, ParallelTaskPool* pool) {
  try {
    if (!s.PrepareReference(a)) return 0;
    s.frame = a;
    if (!s.SetupSearch2D(a) || !s.PrepareLevels(a)) return 0;
    std::unique_ptr<ZSampSource> src(BilinearSource(s.frameImageBlurred));
    const int32_t workers = WorkersOf(pool);
    double best = kNone, corners[12] = {};
    const int32_t count = s.CandidateCount();
    // Some grids go through the sparse-first search, which needs no task object; the rest are
    // scored by RunPlanar2DTask.
    if (PlnGridThins(s.refPatchReduced, count)) {
      const PlnStepSearch::CornersFn place = [&](int32_t i, double* c) {
        s.CandidateCorners(i, c);
        return !(s.searchKeyed && Outside(s, c));
      };
      int32_t index = -1;
      if (!PlnSearchSparseFirst(pool, count, src.get(), s.refPatchReduced, s.boxReduced, s.lighting, workers, 0,
                                place, &index, &best))
        return 0;
      if (index >= 0) s.CandidateCorners(index, corners);
    } else {
      RunPlanar2DTask task(&s, src.get(), s.refPatchReduced, s.boxReduced, workers);
      if (!task.Ready()) return 0;
      task.Seed();
      task.Search(pool, count);
      int32_t index = -1;
      for (int32_t w = 0; w < workers; ++w) {
        const PlnBestRecord& r = task.records[w];
        // Equal scores go to the lower index, so the result does not depend on which worker had
        // which candidate: 3.5 at indices 40 and 12 picks 12.
        if (r.fom < best || (r.fom == best && r.index < index)) {
          best = r.fom, index = r.index;
          std::copy(r.corners, r.corners + 12, corners);
        }
      }
    }
    // Written as a negation so that NaN is refused as well as a search without a winner.
    if (!(best < kNone)) return 0;
    Recentre(s, corners);
    double figure = best;
    Planar2DVarMet met(s, pool);
    // Every detail refines on the reduced level first: "High" compares only the full
    // level, but the steps on its finer pixels need a start within a pixel or so.
    figure = met.Refine(src.get(), s.refPatchReduced, s.boxReduced, corners);
    // The full-level refinement counts its bounds from the search centre, which therefore has to
    // move to the reduced level's result first.
    if (s.detail != 0) Recentre(s, corners);
    if (s.detail == 1 || s.detail == 2) {
      src.reset(BilinearSource(s.frameImage));
      Planar2DVarMet full(s, pool);
      figure = full.Refine(src.get(), s.refPatch, s.boxFull, corners);
    }
    std::copy(corners, corners + 12, s.resultCorners);
    double st[2] = {s.centre.x, s.centre.y}, uv[2];
    PlnPinPoint(uv, st, s.resultCorners, 0);
    s.resultCentre = Point(uv[0], uv[1]);
    // Expresses the figure relative to white: 12.75 with a white of 255 gives 0.05. A white of 0
    // divides by 1.
    if (fom) *fom = figure / (s.refPatch->whiteval != 0.0f ? s.refPatch->whiteval : 1.0f);
    return 1;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}
