// The linearisation pass of a bundle step: every observation of the solve is
// linearised and added into its frame block and the reduced system, in
// fixed shares of the frame blocks, then the shares' sums are combined in
// share order. Also the
// error sums of 360-degree cameras and the constraint terms added after it.
#pragma once

#include <cstdint>
#include <vector>

#include "bundle/projderiv.h"
#include "lens/lenseng.h"
#include "numeric/matrix.h"

class Crank;
class CrankObj;
class CrankTrk;
struct PartialScratch;

// A worker's per-observation buffers: the shot lens Jacobian (2 x nLensCol),
// the per-frame lens Jacobian (2 x nFrameLensCol), the lens engine's
// derivative scratch, and the count of observations left out because the
// point lies at or behind the image plane (or on the camera centre).
struct ObsWork {
  std::vector<double> lensJ, frameLensJ;
  Matrix dPt, dPa;
  int64_t skipped = 0;
  // Where the last observation went (block, scratch), reused while they stay.
  AccumTarget target;
  int32_t targetBlock = -1;
  const void* targetScratch = nullptr;
  // The observation's geometry, set afresh for each (kept here: clearing a
  // new one costs more than the fields it sets).
  ObsGeometry geom;
  // The serial pass's blocks cleared so far (empty: the caller clears them).
  std::vector<uint8_t> cleared;
  // A frame's keyed trackers and their common observations' keys.
  std::vector<int32_t> keyed;
  std::vector<CommonKey> keys;
  // Sizes the lens Jacobians for a camera (storage grows only).
  void SizeFor(int32_t nLensCol, int32_t nFrameLensCol);
};

// The weighting of tracker t's observation at frame f by its image motion
// (o.blurSpeedPx): m = {m00, m01, m11} of b I + (a - b) e e^T on the residual
// (u, v / aspect), e the motion's direction, a = 1 / sqrt(1 + (s / along)^4) and
// b the same across, s the image speed in pixels a frame (the mean of the steps
// from the frame before and to the frame after). False: no weighting (off, or
// no neighbouring key).
bool BlurMix(const CrankObj& o, const CrankTrk& t, int32_t f, double m[3]);
// Tracker t's image speed at frame f in pixels a frame and its direction (ex,
// ey) on the residual's axes, as BlurMix takes them. False: no neighbouring key.
bool ImageMotion(const CrankObj& o, const CrankTrk& t, int32_t f, double& px, double& ex, double& ey);

// The pass with the crank's pool (inline when it has none). Returns the
// number of observations left out.
int64_t RunPartials(Crank& crank);
// RunPartials in two halves, for a caller that runs PartialsForBlocks itself:
// tables for at least shares shares sized and marked unused, then their sums
// added into matD and rhsD in share order (work: one per share). Returns the
// observations left out.
void PreparePartials(Crank& crank, int32_t shares);
int64_t CombinePartials(Crank& crank, const std::vector<ObsWork>& work);
// The same on the calling thread, straight into matD and rhsD, camera by
// camera; it clears the frame blocks itself.
int64_t RunPartialsSerial(Crank& crank);
// Blocks [first, first + count) of the parallel pass into share's table.
void PartialsForBlocks(Crank& crank, int32_t first, int32_t count, int32_t share, ObsWork& work);

// Linearises tracker k of o at frame index f; 1 when something was added.
// scratch null: straight into matD and rhsD.
int32_t ObservationPartials(Crank& crank, CrankObj& o, int32_t f, int32_t k, SolverLensEng& eng,
                            PartialScratch* scratch, ObsWork& work);
// Linearises the trackers idx[0, n) of o at frame index f in order, as
// ObservationPartials one by one gives them; a frame of the common form in
// one pass of CommonObservations.
void FramePartials(Crank& crank, CrankObj& o, int32_t f, const int32_t* idx, int32_t n, SolverLensEng& eng,
                   PartialScratch* scratch, ObsWork& work);
int32_t VRObservationPartials(Crank& crank, CrankObj& o, int32_t f, int32_t k, PartialScratch* scratch,
                              ObsWork& work);

// Per-tracker sums of the 360-degree RMS task for frames [first, first +
// count) of o, into crank.rmsScratch[share] (2 doubles per tracker of o:
// squared error, squared weight). An empty table is sized and zeroed first;
// the RMS task empties the tables before its pass.
void VRNetRmsFrames(Crank& crank, int32_t first, int32_t count, int32_t share, CrankObj& o, double e);
// Weighted RMS tangent error of object o at frame index f; 0 when nothing is seen.
double VRFrameRms(Crank& crank, int32_t objIdx, int32_t f);

// Soft path, FOV and distance targets. With err and wsum null the terms go
// into the frame blocks and matD/rhsD; otherwise W e^2 and W are added to them.
void AddPathConstraints(Crank& crank, double* err, double* wsum);
void AddDistanceConstraints(Crank& crank, double* err, double* wsum);
