// The lens engine of one camera at one frame: moves an undistorted normalised
// image point (u and v from -1 to 1 across the image) to where the lens shows it.
//
// This engine covers the classic model (type 1): the radial multiplier
// m = 1 + k2 r^2 + k3 r^3 + k4 r^4 with r^2 = A^2 u^2 + e v'^2 (A the aspect,
// e the signed squared eccentricity, v' the vertical coordinate after the
// anamorphic squash slope; r^2 divided by F^2 with zooming distortion), about
// the lens centre. Points beyond the radius where the mapping folds back are
// reported as not mapped. The other models are handled only when every
// parameter has its identity value (then nothing distorts); otherwise the
// engine does not model the lens and every mapping fails.
#pragma once

#include <cstdint>

#include "numeric/xform.h"
#include "lens/lensparms.h"

class SolverLensEng {
 public:
  // aspect: the image aspect (width over height).
  SolverLensEng(const SolverLensParms& rec, double aspect);
  ~SolverLensEng() = default;
  SolverLensEng(const SolverLensEng&) = delete;
  SolverLensEng& operator=(const SolverLensEng&) = delete;

  // Non-zero when the lens leaves every point where a pinhole puts it.
  int32_t noDistort = 0;

  // Whether this engine can map points through the lens.
  bool Modelled() const { return modelled_; }

  // The distorted point of (u, v) at focal factor F = 1/tan(fov/2). Answers
  // whether the point could be mapped: false beyond the radius where the
  // distortion folds back (out is still written), and on non-finite input or
  // for a lens this engine does not model (out is the point unchanged).
  bool Distort(double u, double v, double focalScale, Point& out) const;

  // Largest squared radius at which r (1 + k2 r^2 + k3 r^3 + k4 r^4) still
  // grows; 1e10 when it never folds.
  static double FoldLimit(double k2, double k3, double k4);

 private:
  bool modelled_ = true;
  bool plainQuadratic_ = false;
  bool twoTables_ = false;  // negative squared radii use their own polynomial
  bool zoom_ = false;
  double k2_ = 0.0, k3_ = 0.0, k4_ = 0.0;
  double cu_ = 0.0, cv_ = 0.0;
  double squash_ = 1.0;
  double refFocal_ = 1.0;
  double slope_ = 1.0;
  double limit_ = 1e10, negLimit_ = 1e10;
  double aspect_ = 1.0;
};
