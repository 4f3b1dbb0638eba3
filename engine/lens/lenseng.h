// The lens of one camera at one frame, ready to map normalised image points
// (u and v from -1 to 1 across the image): distort (undistorted point to image
// point), undistort (image point to undistorted point) and distort with the
// Jacobians, for every lens model. Built on the stack from a SolverLensParms
// record, used without any scene access; the operations only read the engine,
// so one engine may serve several threads. They allocate nothing.
//
// F, passed to every operation, is the focal factor 1/tan(fov/2). The
// validity flag is 1 where the mapping is trustworthy (inside the monotone part
// of the distortion, or an iteration that converged); the output is always
// written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "lens/lensparms.h"
#include "lens/quinvert.h"
#include "numeric/matrix.h"
#include "numeric/xform.h"

class SolverLensEng;

using LensDistortFn = Point (*)(const SolverLensEng& e, Point& out, const Point& in, double F, int32_t* valid);
// Maps n points as the single-point operation does; valid may be null.
using LensBatchFn = void (*)(const SolverLensEng& e, const Point* in, Point* out, int32_t* valid, size_t n, double F);
// Writes the distorted point, the 2 x 2 derivatives of it by the input point
// and the 2 x N derivatives by the model's parameters (row 0 u, row 1 v);
// answers &out, or null where the model has no derivatives (Classic) or, for
// an iterative distort, where the point has no trustworthy image (no answer
// on the centre's branch; out is still written).
using LensDerivFn = const Point* (*)(const SolverLensEng& e, const Point& in, Point& out, double F, Matrix& dPoint,
                                     Matrix& dParm);

class SolverLensEng {
 public:
  SolverLensParms parms;
  double aspect = 1.0;
  int32_t isAdvanced = 0;
  int32_t noDistortion = 1;    // both operations copy the point, valid
  int32_t plainQuadratic = 0;  // Classic quadratic only (centre, zoom allowed); fisheye without C terms
  int32_t plainClassic = 0;
  int32_t twoTables = 0;  // Classic with negative squash: negative squared radii use negTable
  QuinvertTable table, negTable;
  LensDistortFn distort = nullptr;
  LensDistortFn undistort = nullptr;
  LensDerivFn distortDeriv = nullptr;
  LensBatchFn distortMany = nullptr;  // the models' batch forms, where they have one
  LensBatchFn undistortMany = nullptr;
  double xScale = 0.0, yScale = 0.0;  // image units to half-diagonals, vertical reversed
  double invXScale = 0.0, invYScale = 0.0;
  double xCoef[9] = {}, yCoef[9] = {};  // anamorphic monomial coefficients
  double cosRot = 1.0, sinRot = 0.0;
  double branchSafe2 = 0.0;  // models 2-8: reduced squared radii below this lie on the centre's branch
  double foldAngle = 0.0;  // fisheyes: the largest angle on the centre's branch

  SolverLensEng() { InitUndistorted(1.0); }
  SolverLensEng(const SolverLensParms& p, double aspect);
  ~SolverLensEng() = default;
  SolverLensEng(const SolverLensEng&) = delete;
  SolverLensEng& operator=(const SolverLensEng&) = delete;
  SolverLensEng(SolverLensEng&&) = default;
  SolverLensEng& operator=(SolverLensEng&&) = default;

  // Builds the engine for a lens; may be called again for the next frame.
  void Setup(const SolverLensParms& p, double aspect);
  // The identity Classic lens; no operations until SelectKernels.
  void InitUndistorted(double aspect);
  // Installs the operations of parms.model and its constants.
  void SelectKernels();
  // Whether the lens moves any point (from the parameter record alone).
  static bool HasDistortion(const SolverLensParms& p);
  bool HasDistortion() const { return HasDistortion(parms); }
  bool IsPlainClassic() const;

  // Mapping with the no-distortion test.
  Point Distort(const Point& p, double F, int32_t* valid = nullptr) const {
    Point out = p;
    if (noDistortion || !distort) {
      if (valid) *valid = 1;
      return out;
    }
    return distort(*this, out, p, F, valid);
  }
  Point Undistort(const Point& q, double F, int32_t* valid = nullptr) const {
    Point out = q;
    if (noDistortion || !undistort) {
      if (valid) *valid = 1;
      return out;
    }
    return undistort(*this, out, q, F, valid);
  }

  // Every point of `in` mapped into out[i] as Distort / Undistort map it,
  // valid[i] its flag; out (and valid unless empty) hold in.size() entries.
  void DistortMany(std::span<const Point> in, std::span<Point> out, std::span<int32_t> valid, double F) const;
  void UndistortMany(std::span<const Point> in, std::span<Point> out, std::span<int32_t> valid, double F) const;

  // Widen box {min u, min v, max u, max v} by the mapped samples of the segment
  // from (x0, y0) towards (x1, y1); invalid samples are skipped.
  void UndistortEdgeBounds(double x0, double y0, double x1, double y1, double F, double box[4]) const;
  void DistortEdgeBounds(double x0, double y0, double x1, double y1, double F, double box[4]) const;

 private:
  void Many(bool dist, std::span<const Point> in, std::span<Point> out, std::span<int32_t> valid, double F) const;
  void EdgeBounds(bool dist, double x0, double y0, double x1, double y1, double F, double box[4]) const;
};

// Inverse of the plain quadratic Classic map (u, v) -> (u, v)(1 + k r^2),
// r^2 = A^2 u^2 + v^2; beyond the fold the point is clamped to the fold
// radius and *valid is 0.
Point UndistortQuadratic(const Point& d, double k, double aspect, int32_t* valid);
