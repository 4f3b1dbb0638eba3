// The 2-D planar solve of one frame: every candidate of the sampler's grid scored on
// the reduced level in one parallel job, the best refined by bounded Gauss-Newton
// steps on the reduced level, then on the full level too by the tracker's detail.
#pragma once

#include <cstdint>

#include "foundation/parallel.h"
#include "numeric/varmet.h"
#include "planar/zmaskgen.h"
#include "planar/zplnsamp.h"
#include "planar/zpwarp.h"
#include "planar/zsampler.h"

// One worker's best candidate, on its own cache lines.
struct alignas(64) PlnBestRecord {
  double fom = 1e10;
  double corners[12] = {};
  ZPImage* scratch = nullptr;  // the worker's patch (lighting other than "None")
  int32_t index = -1;
};

// The grid search: one candidate per chunk, each worker scoring with the serial warp
// forms into its own record and scratch.
class RunPlanar2DTask : public ParallelTask {
 public:
  RunPlanar2DTask(PlnSampler* sampler, const ZSampSource* source, const ZPImage* reference, const PlnBBox& box,
                  int32_t workers);
  ~RunPlanar2DTask() override;
  RunPlanar2DTask(const RunPlanar2DTask&) = delete;
  RunPlanar2DTask& operator=(const RunPlanar2DTask&) = delete;
  void Run(int first, int count, int worker) override;
  // Scores the whole grid into the records, with the same winner as Run over every
  // candidate; where scoring can stop early (lighting "None" with a cut) by the
  // two-step search of zgridsearch.h, which leaves the winner in the first record.
  void Search(ParallelTaskPool* pool, int32_t count);
  // False when the scratch or the records could not be made.
  bool Ready() const { return ready; }
  // The score of candidate corners for worker (weight sum in *weight); +infinity with
  // weight 0 once it cannot come out below `below`.
  double Score(const double* corners, int32_t worker, double* weight, double below);

  PlnSampler* sampler;
  const ZSampSource* source;
  const ZPImage* reference;
  PlnBBox box;
  int32_t workers;
  ZPImage* shared = nullptr;  // one row per worker (lighting "None")
  ZFomCut cut;                // stops hopeless candidates early (lighting "None")
  // The grid's middle candidate scored before the search: no candidate above it can win.
  double seed = 1e10;
  void Seed();
  PlnBestRecord* records = nullptr;
  bool ready = false;
};

// The corners (x, y, 1) of parameters p (grid steps around the search centre, by the
// tracker's motion type) and, with a reference, their figure of merit (0 without).
double EvalPlanar2D(const PlnSampler& s, const double* p, const ZSampSource* source, const ZPImage* reference,
                    ZPImage* scratch, const PlnBBox& box, double* corners, ParallelTaskPool* pool);

class Planar2DVarMet : public VarMet {
 public:
  Planar2DVarMet(PlnSampler& s, ParallelTaskPool* pool) : sampler(s), pool_(pool) {}
  double LowerBound(int) override { return -2.5; }
  double UpperBound(int) override { return 2.5; }
  int DerivKind(int) override { return 2; }
  double Evaluate() override;
  int MaxIterations() override { return 120; }
  int Passes() override { return 5; }
  double DerivStep() override { return 0.001; }
  // Refines from the sampler's search centre by Gauss-Newton steps (zgnrefine.h);
  // corners receive the best placement.
  // Returns its figure of merit (1000 when the scratch cannot be made).
  double Refine(const ZSampSource* source, const ZPImage* reference, const PlnBBox& box, double* corners);

  PlnSampler& sampler;

 private:
  ParallelTaskPool* pool_;
  const ZSampSource* source_ = nullptr;
  const ZPImage* reference_ = nullptr;
  PlnBBox box_;
  ZPImage* scratch_ = nullptr;
};

// Solves frame a of the sampler's 2-D tracker: 1 with resultCorners, resultCentre and
// the figure of merit over the patch's white, 0 (silently) when a preparation fails,
// no candidate overlaps the reference, or memory runs out. pool: the pool the jobs run
// on (null: the process-wide one; from inside a worker they run inline).
int32_t SolvePlanar2D(PlnSampler& s, int32_t a, double* fom, ParallelTaskPool* pool = nullptr);
