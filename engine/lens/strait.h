// The straight-line lens solver: image points on edges that are straight in
// the world. Through the right lens the rays of one edge lie in a plane
// through the camera; each line's plane is fitted by SVD, and the error is the
// RMS image distance of the points from the plane seen back through the lens.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "lens/lenssolver.h"
#include "numeric/varmet.h"
#include "numeric/xform.h"

class ParallelTaskPool;
class Strait;

struct StraitLine {
  Strait* solver = nullptr;
  std::vector<Point> points;  // normalised image positions, in order
};

// The angle within a line's plane whose image point is nearest a target.
class StraitClose : public VarMet {
 public:
  explicit StraitClose(Strait* s);
  double LowerBound(int) override { return -1.0; }
  double UpperBound(int) override { return 1.0; }
  int DerivKind(int) override { return 2; }
  double DerivStep() override { return 2.5e-7; }
  // Squared distance, in half image widths, of the image point at angle p[0].
  double Evaluate() override;

  Strait* solver;
  double e1[3] = {0, 0, 0};
  double e2[3] = {0, 0, 0};
  Point target;
};

// Per-worker scratch of the line fits; it only grows.
struct StraitWork {
  std::vector<double> rays;  // points x 3, one ray per row
  double normal[3] = {0, 0, 0};
  std::vector<double> copy;  // points x 3, becomes U
  double v[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  double sv[3] = {0, 0, 0};
  std::vector<Vector> rayList;
  std::unique_ptr<StraitClose> close;
};

// 64-byte aligned doubles.
class StraitAligned {
 public:
  StraitAligned() = default;
  ~StraitAligned();
  StraitAligned(const StraitAligned&) = delete;
  StraitAligned& operator=(const StraitAligned&) = delete;
  // Keeps the room when it is enough; the values are then unspecified.
  void Grow(size_t n);
  double* data() { return p_; }
  size_t size() const { return n_; }

 private:
  double* p_ = nullptr;
  size_t n_ = 0;
};

class Strait : public QyLensSolver {
 public:
  Strait();
  ~Strait() override;

  std::vector<std::unique_ptr<StraitLine>> lines;
  StraitAligned lineErr;  // per-line sum of squared distances
  StraitAligned lineDof;  // per-line points minus 2
  std::vector<std::unique_ptr<StraitWork>> work;
  ParallelTaskPool* pool = nullptr;  // null: the process-wide pool

  void AddLine();
  // Appends to the last line; false (nothing done) when there is none.
  bool AddPoint(double x, double y);
  // Drops the last line when it has 2 points or fewer.
  void CullLine();
  // The line's sum of squared distances; its points minus 2 added to dof.
  // Lines of 2 points or fewer, and lines without a plane, give 0 and add nothing.
  double FitLine(const StraitLine& line, StraitWork& w, double& dof);
  // RMS distance of one line in half image widths; -1 for an index outside
  // the lines (nothing is fitted then).
  double LineErr(int64_t index);
  // RMS distance over all lines in pixels of the image width.
  double ErrorRms() override;

  // The ray of a normalised image point and the image point of a ray, through
  // the lens, centre and tilt (no aim).
  void PointRay(const Point& p, double ray[3]) const;
  Point RayPoint(const double q[3]) const;

 protected:
  bool CallMore(KdvInterp* interp, const char* name, KdvRef* const* args, int32_t argc,
                int32_t line, KdvHold& result) override;

 private:
  ParallelTaskPool* Pool() const;
  void GrowWork(size_t workers);
};

