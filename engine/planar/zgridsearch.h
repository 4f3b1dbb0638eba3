// The exhaustive grid search of the planar solves with lighting "None": every
// candidate's first rows are scored first, then the rest of each in the order of
// those partial figures, under one bound shared by the workers. The likely winners
// are finished first, so the others stop as soon as they can no longer win; the
// winner and its figure are those of scoring every candidate in full in index order
// (the lowest figure, the lowest index among equal ones).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/parallel.h"
#include "planar/zmaskgen.h"
#include "planar/zpimage.h"
#include "planar/zpwarp.h"
#include "planar/zsampler.h"

class PlnStepSearch : public ParallelTask {
 public:
  // The corners (x, y, w) of candidate i; false when it is not a placement (skipped).
  using CornersFn = std::function<bool(int32_t i, double* corners)>;
  // shared: the scratch with a row per worker; cut: the early stop's weights;
  // seed: a figure some candidate reaches (1e10 when none is known).
  PlnStepSearch(const ZPImage* reference, ZPImage* shared, const ZSampSource* source, const PlnBBox& box,
                int32_t homog, const ZFomCut& cut, CornersFn corners, double seed);
  // Scores count candidates; false when memory runs short (nothing was scored).
  // index: the winner, -1 when no candidate overlaps the reference.
  bool Search(ParallelTaskPool* pool, int32_t count, int32_t* index, double* fom);
  void Run(int first, int count, int worker) override;

 private:
  struct alignas(64) Pending {
    ZFomProgress progress;
    double corners[12];
    double key = 0.0;  // the figure over the rows scored first
    int32_t index = -1;
    bool live = false;
  };
  struct alignas(64) Winner {
    double fom = 1e10;
    int32_t index = -1;
  };
  void Begin(int first, int count, int worker);
  void Finish(int first, int count, int worker);
  void Keep(int32_t worker, double fom, int32_t index);
  double Bound() const { return bound_.load(std::memory_order_relaxed); }

  const ZPImage* reference_;
  ZPImage* shared_;
  const ZSampSource* source_;
  ZPWarpRect rect_;
  int32_t homog_;
  const ZFomCut& cut_;
  CornersFn corners_;
  int phase_ = 1;  // 1 first rows, 2 the rest
  std::vector<Pending> pending_;
  std::vector<int32_t> order_;
  std::vector<Winner> winners_;  // one per scratch row
  std::atomic<double> bound_;
};

// Rows of a band of the refinements' figures.
constexpr int32_t kFomBandRows = 32;

// The refinements' figures of count corner sets (12 values each) into out: each set's
// rows summed by bands of kFomBandRows (each band from zero, in row order; the bands
// added in order), so that the figures are the same to the bit on any pool, whatever
// its worker count. The bands of all sets go over the workers (scratch: a row per
// worker); on one worker a band of each set in turn, so that the sets read the same
// source rows while they are in the cache. The caller has checked the images with
// ZPWarpFOMReady.
void ZPWarpFOMTogether(const ZPImage* reference, ZPImage* scratch, const ZSampSource* source, const double* corners,
                       int32_t homog, int32_t count, const ZPWarpRect* rect, ParallelTaskPool* pool, double* out);

// The grid of count candidates: PlnStepSearch when scoring can stop early (canStop,
// a cut, two or more candidates, memory for it), true with its winner (index -1 when
// none scored); otherwise plain's Run over every candidate, false.
bool PlnSearchGrid(ParallelTask& plain, ParallelTaskPool* pool, int32_t count, bool canStop,
                   const ZPImage* reference, ZPImage* shared, const ZSampSource* source, const PlnBBox& box,
                   int32_t homog, const ZFomCut& cut, PlnStepSearch::CornersFn corners, double seed, int32_t* index,
                   double* fom);

// One level a grid is scored on: the reference patch and its box with the scratch
// each lighting needs (lighting "None": a row per worker and the early stop's
// weights; otherwise a patch per worker).
class PlnGridLevel {
 public:
  PlnGridLevel() = default;
  ~PlnGridLevel();
  PlnGridLevel(const PlnGridLevel&) = delete;
  PlnGridLevel& operator=(const PlnGridLevel&) = delete;
  // False when memory runs short.
  bool Make(const ZSampSource* source, const ZPImage* reference, const PlnBBox& box, int32_t lighting,
            int32_t workers);
  // A sparse level: every step-th pixel of every step-th row of reference (whose
  // level this is not). The corners of its candidates come from Coarse.
  bool MakeSparse(const ZSampSource* source, const ZPImage* reference, const PlnBBox& box, int32_t step,
                  int32_t lighting, int32_t workers);
  // Corners of a candidate on the full patch to the corners that place the sparse
  // patch's pixels where the full patch's pixels they were taken from lie.
  void Coarse(const double* corners, double* out) const;
  // The figure of corners for worker (weight sum in *weight); +infinity with weight
  // 0 once it cannot come out below `below` (lighting "None").
  double Score(const ZSampSource* source, const double* corners, int32_t homog, int32_t worker, double* weight,
               double below) const;

  const ZPImage* reference = nullptr;
  PlnBBox box;

 private:
  int32_t lighting_ = 0;
  ZPImage* owned_ = nullptr;
  ZPImage* shared_ = nullptr;
  std::vector<ZPImage*> patches_;
  ZFomCut cut_;
  double alpha_ = 1.0, beta_ = 1.0;  // the part of the unit square the sparse patch spans
};

// The grid scored coarse to fine: every candidate on the sparse level, then the
// `keep` best of those (the lowest figures, the lowest index among equal ones) on
// the search level; the winner is the lowest figure there (the lowest index among
// equal ones). The same winner on any worker count. False when memory runs short
// (nothing was scored); index -1 when no candidate overlaps the reference.
bool PlnCoarseToFine(ParallelTaskPool* pool, int32_t count, int32_t keep, const ZSampSource* source,
                     const PlnGridLevel& search, const PlnGridLevel& sparse, int32_t homog,
                     const PlnStepSearch::CornersFn& corners, int32_t* index, double* fom);
// PlnCoarseToFine on the levels of reference over box: the search level and the
// sparse one (every kPlnSparseStep-th pixel), each with the lighting's scratch.
bool PlnSearchSparseFirst(ParallelTaskPool* pool, int32_t count, const ZSampSource* source, const ZPImage* reference,
                          const PlnBBox& box, int32_t lighting, int32_t workers, int32_t homog,
                          const PlnStepSearch::CornersFn& corners, int32_t* index, double* fom);
// Finalists a coarse-to-fine search keeps.
constexpr int32_t kPlnGridFinalists = 32;
// Every how many pixels across and down of the search level the sparse level takes.
constexpr int32_t kPlnSparseStep = 4;
// Whether a patch is large enough to be searched on a sparse level first.
inline bool PlnGridThins(const ZPImage* reference, int32_t count) {
  return reference && reference->wid >= 12 * kPlnSparseStep && reference->hei >= 12 * kPlnSparseStep &&
         count > 4 * kPlnGridFinalists;
}
