// Classic-lens calculators of the linearisation: each distorts an undistorted
// image point (already multiplied by the focal factor) and gives the 2x2
// Jacobian and the derivative columns of the camera's solved lens variables.
// One is made per camera before a pass, shared read-only by the workers, and
// dropped after it.
#pragma once

#include <cstdint>
#include <memory>

#include "lens/lensparms.h"
#include "numeric/lanes.h"

// The camera values a calculator reads at every call: the focal-factor scale
// and per-frame factors, the zoom flag with the per-frame FOV column, and the
// columns of the shot lens block (-1: not solved).
struct PartiaLensCam {
  double fovScale = 1.0;
  const double* invTanHalfFov = nullptr;  // per frame
  int32_t isZoom = 0;
  const int32_t* fovFrameCol = nullptr;  // per frame; null: none
  double shotAspectRaw = 1.0;
  int32_t fovCol = -1, quadCol = -1, cubicCol = -1, quarticCol = -1, centerCol = -1, squashCol = -1,
          scaleCol = -1, lensFovCol = -1;
};

class PartiaLens {
 public:
  PartiaLens(const PartiaLensCam& cam, const SolverLensParms& parms);
  virtual ~PartiaLens() = default;
  PartiaLens(const PartiaLens&) = delete;
  PartiaLens& operator=(const PartiaLens&) = delete;

  // Distorts (x, y) at frame f into out. Unless mode is 1 it also writes J
  // (row-major 2x2), the solved columns of L (2 rows at stride ldL) and, for a
  // zooming camera with a per-frame FOV column at f, P (2 values). Columns
  // are assigned; unsolved ones are left alone.
  virtual void Distort(int32_t f, double x, double y, double out[2], double J[4], double* L, int64_t ldL,
                       double P[2], int32_t mode) const = 0;
  // Distort of eight or four points at frame f in lanes, each lane's bits
  // those of Distort's: out, and unless mode is 1 J, the solved columns of L
  // (2 rows at ldL, lanes each) and P, as Distort assigns them.
  virtual void DistortLanes8(int32_t f, const LanesD8& x, const LanesD8& y, LanesD8 out[2], LanesD8 J[4], LanesD8* L,
                             int64_t ldL, LanesD8 P[2], int32_t mode) const = 0;
  virtual void DistortLanes4(int32_t f, const LanesD4& x, const LanesD4& y, LanesD4 out[2], LanesD4 J[4], LanesD4* L,
                             int64_t ldL, LanesD4 P[2], int32_t mode) const = 0;

  const PartiaLensCam& cam;
  SolverLensParms lensParms;
  double a = 1.0, a2 = 1.0;

 protected:
  double FocalAt(int32_t f) const { return cam.invTanHalfFov[f] * cam.fovScale; }
  // Writes the FOV columns from the total derivative of the output by F.
  template <class T>
  void FovColumns(int32_t f, const T dF[2], T* L, int64_t ldL, T P[2]) const;
};

// The three calculators: one body for a point and for lanes of points.
#define ZV_PARTIALENS_METHODS                                                                                      \
  void Distort(int32_t f, double x, double y, double out[2], double J[4], double* L, int64_t ldL, double P[2],    \
               int32_t mode) const override;                                                                       \
  void DistortLanes8(int32_t f, const LanesD8& x, const LanesD8& y, LanesD8 out[2], LanesD8 J[4], LanesD8* L,      \
                     int64_t ldL, LanesD8 P[2], int32_t mode) const override;                                                    \
  void DistortLanes4(int32_t f, const LanesD4& x, const LanesD4& y, LanesD4 out[2], LanesD4 J[4], LanesD4* L,      \
                     int64_t ldL, LanesD4 P[2], int32_t mode) const override;                                                    \
                                                                                                                   \
 private:                                                                                                          \
  template <class T>                                                                                               \
  void Body(int32_t f, const T& x, const T& y, T out[2], T J[4], T* L, int64_t ldL, T P[2], int32_t mode) const;

class NullPartiaLens final : public PartiaLens {
 public:
  using PartiaLens::PartiaLens;
  ZV_PARTIALENS_METHODS
};

class QuadPartiaLens final : public PartiaLens {
 public:
  using PartiaLens::PartiaLens;
  ZV_PARTIALENS_METHODS
};

class MaxiPartiaLens final : public PartiaLens {
 public:
  using PartiaLens::PartiaLens;
  ZV_PARTIALENS_METHODS
};
#undef ZV_PARTIALENS_METHODS

// The cheapest calculator that covers the lens: none for a 360-degree camera or
// a model other than Classic.
std::unique_ptr<PartiaLens> ChoosePartiaLens(const PartiaLensCam& cam, const SolverLensParms& parms, int32_t isVR);
