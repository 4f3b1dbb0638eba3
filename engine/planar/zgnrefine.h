// Refinement of a planar placement by damped Gauss-Newton steps on the warp's
// parameters (Levenberg-Marquardt): each step linearises the bilinearly sampled
// frame by its image gradients at every pixel of the comparison box, so one pass
// over the patch gives the whole step where differences of the figure of merit
// need a pass per parameter and direction. Residuals are weighted robustly (Huber,
// with the threshold tied to the current figure), so occluders and highlights pull
// as little as they do the figure; a step is taken only where the figure of merit
// itself falls, so the answer never scores worse than the start.
#pragma once

#include <cstdint>

#include "foundation/parallel.h"
#include "planar/zmaskgen.h"
#include "planar/zpimage.h"
#include "planar/zsampler.h"

constexpr int32_t kPlnGnMaxParams = 8;

class PlnGnModel {
 public:
  virtual ~PlnGnModel() = default;
  // The corners (x, y, w) x 4 of parameters p; false where p places none.
  virtual bool Corners(const double* p, double* corners) = 0;
  // The figure of merit at p, as the solve scores it.
  virtual double Figure(const double* p) = 0;

  int32_t n = 0;
  double lower[kPlnGnMaxParams] = {}, upper[kPlnGnMaxParams] = {};
  // Steps of the central differences that give the corners' derivatives (the
  // corners only: no image is read for them).
  double step[kPlnGnMaxParams] = {};
};

struct PlnGnImages {
  const ZSampSource* source = nullptr;  // bilinear, over the frame
  const ZPImage* reference = nullptr;   // the patch, weight then 1 or 3 values
  PlnBBox box;                          // compared pixels, inclusive
  int32_t homog = 0;                    // corners are homogeneous
  bool offsets = false;                 // a constant difference per value plane is free (lighting "Uniform")
};

// Refines p (within the model's bounds) from its figure f0; p receives the best
// point found and the answer is its figure (f0 when no step lowered it).
double PlnGaussNewton(PlnGnModel& model, const PlnGnImages& images, double* p, double f0, ParallelTaskPool* pool);
