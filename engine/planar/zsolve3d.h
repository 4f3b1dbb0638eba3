// The 3-D planar solve of one frame: a rectangle posed in front of a pinhole camera,
// every pose of the sampler's grid scored on the reduced level in one parallel job,
// the best refined by bounded Gauss-Newton steps over the pose (and the field of
// view when it zooms), and its perspective image handed back as corners.
#pragma once

#include <cstdint>

#include "foundation/parallel.h"
#include "numeric/varmet.h"
#include "planar/zmaskgen.h"
#include "planar/zplnpose.h"
#include "planar/zplnsamp.h"
#include "planar/zpwarp.h"
#include "planar/zsampler.h"

// Homogeneous corners (x w, y w, w) of a pose at the image aspect; false when corner
// 0 has no finite position.
bool PlnPoseCorners(const PlnPose& pose, double aspect, double* corners);

// The minimiser's derivative step (a fraction of each parameter's half range): 0.001,
// or less on frames over 320 pixels across so that the centre's step stays within a
// third of a pixel (the figure of merit sums absolute differences: a step of pixels
// straddles its minimum and the gradient points nowhere).
inline double PlnDerivStep(int32_t width) { return width > 320 ? 0.32 / width : 0.001; }

// The grid search over poses: one candidate per chunk, each worker scoring with the
// serial warp forms into its own record and scratch.
class RunPlanar3DTask : public ParallelTask {
 public:
  RunPlanar3DTask(PlnSampler* sampler, const ZSampSource* source, const ZPImage* reference, const PlnBBox& box,
                  const PlnPose& start, int32_t workers);
  ~RunPlanar3DTask() override;
  RunPlanar3DTask(const RunPlanar3DTask&) = delete;
  RunPlanar3DTask& operator=(const RunPlanar3DTask&) = delete;
  void Run(int first, int count, int worker) override;
  bool Ready() const { return ready; }
  // Scores the whole grid into the records, with the same winner as Run over every
  // candidate; where scoring can stop early (lighting "None" with a cut) by the
  // two-step search of zgridsearch.h, which leaves the winner in the first record.
  void Search(ParallelTaskPool* pool, int32_t count);

  struct alignas(64) Best {
    double fom = 1e10;
    PlnPose pose;
    int32_t index = -1;
  };
  PlnSampler* sampler;
  const ZSampSource* source;
  const ZPImage* reference;
  PlnBBox box;
  PlnPose start;
  int32_t workers;
  ZPImage* shared = nullptr;  // one row per worker (lighting "None")
  ZFomCut cut;                // stops hopeless candidates early (lighting "None")
  // The grid's middle candidate scored before the search: no candidate above it can win.
  double seed = 1e10;
  void Seed();
  ZPImage** patches = nullptr;  // one per worker (other lighting)
  Best* records = nullptr;
  bool ready = false;
};

class Planar3DVarMet : public VarMet {
 public:
  Planar3DVarMet(PlnSampler& s, ParallelTaskPool* pool);
  ~Planar3DVarMet() override;
  Planar3DVarMet(const Planar3DVarMet&) = delete;
  Planar3DVarMet& operator=(const Planar3DVarMet&) = delete;
  double LowerBound(int i) override { return lower[i]; }
  double UpperBound(int i) override { return upper[i]; }
  int DerivKind(int i) override { return kinds[i]; }
  double Evaluate() override;
  int MaxIterations() override { return 120; }
  int Passes() override { return 5; }
  double DerivStep() override { return PlnDerivStep(sampler.width); }
  // Refines pose by Gauss-Newton steps (zgnrefine.h) within the bounds; pose receives
  // the best and the answer is its figure of merit (1000 when the scratch cannot be made).
  double Refine(const ZSampSource* source, const ZPImage* reference, const PlnBBox& box, PlnPose& pose);

  PlnSampler& sampler;
  uint32_t flags;
  double aspect;
  double rectAspect = 1.0, tanFov = 1.0;
  double* lower = nullptr;
  double* upper = nullptr;
  int32_t* kinds = nullptr;


 private:
  double ScoreAt(const double* q);  // the figure of merit at q, always computed
  bool CornersAt(const double* q, double* corners) const;
  ParallelTaskPool* pool_;
  const ZSampSource* source_ = nullptr;
  const ZPImage* reference_ = nullptr;
  PlnBBox box_;
  ZPImage* scratch_ = nullptr;
};

// Solves frame a of the sampler's 3-D tracker: 1 with resultCorners (homogeneous),
// resultCentre and the figure of merit over the patch's white, 0 (silently) when a
// preparation fails, no pose overlaps the reference, or memory runs out.
int32_t SolvePlanar3D(PlnSampler& s, int32_t a, double* fom, ParallelTaskPool* pool = nullptr);
