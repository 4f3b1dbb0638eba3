// The lens engine of one camera at one frame: moves an undistorted normalised
// image point (x and y from -1 to 1 across the image) to where the lens shows it.
//
// This engine covers the classic model (type 1): a radial factor
// 1 + q r^2 + c r^3 + k r^4 about the centre offset, the radius measured on
// aspect-corrected coordinates with the vertical term times the squash term;
// with flag 1 (zoom affects distortion) the radius is taken at the record's
// focal factor. The other models are handled only when every parameter has
// its identity value (then nothing distorts); otherwise the engine does not
// model the lens and every mapping fails.
#pragma once

#include <cstdint>

#include "foundation/xform.h"
#include "scene/lensparms.h"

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

  // The distorted point of (x, y) at focal scale 1/tan(fov/2); false (with the
  // point left as it was) where the lens cannot map it: beyond the radius
  // where the distortion folds back, on non-finite input, or for a lens this
  // engine does not model.
  bool Distort(double x, double y, double focalScale, Point& out) const;

 private:
  bool modelled_ = true;
  double quadratic_ = 0.0, cubic_ = 0.0, quartic_ = 0.0;
  double cu_ = 0.0, cv_ = 0.0;
  double squash_ = 1.0;
  double focal_ = 0.0;
  bool zoomDistort_ = false;
  double aspect_ = 1.0;
};
