// Calibration maps: shared, immutable, reference-counted lenses that move
// points between the undistorted and the distorted image for the image
// preprocessor. Points are (u, v) from -1 to 1 across the width and height
// (v down); radii are sqrt((aspect u)^2 + v^2), in half image heights.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/str.h"
#include "lens/lenseng.h"
#include "lens/quinvert.h"
#include "numeric/xform.h"

class CaliMap {
 public:
  CaliMap() = default;
  CaliMap(const CaliMap&) = delete;
  CaliMap& operator=(const CaliMap&) = delete;
  virtual ~CaliMap() = default;

  std::atomic<int32_t> refCount{0};
  Str name;  // the cache's name for the map; empty when not cached
  Str path;  // the file it was read from
  std::atomic<int64_t> fileTime{0};  // last-write time of path when read; 0: out of date
  int32_t inMillimetres = 0;
  double focalLength = 0.0;
  double backPlateWidth = 0.0;
  double maxRadius = 3.16228;  // largest undistorted radius the inverse table serves
  double outerInvRatio = 0.0;
  std::vector<double> fwdIn, fwdOut, fwdCurv;  // forward table: undistorted -> distorted radius
  std::vector<double> invOut, invIn, invCurv;  // inverse table: distorted -> undistorted radius
  int32_t FwdCount() const { return static_cast<int32_t>(fwdIn.size()); }
  int32_t InvCount() const { return static_cast<int32_t>(invOut.size()); }

  // Atomic; the release that reaches 0 destroys the map. Answer the new count.
  int32_t AddRef() { return refCount.fetch_add(1) + 1; }
  int32_t Release() {
    const int32_t n = refCount.fetch_sub(1) - 1;
    if (n <= 0) delete this;
    return n;
  }

  virtual int32_t IsValid() const { return 1; }
  virtual int32_t IsNull() const { return 0; }
  virtual int32_t NeedsWholeSource() const { return 0; }
  virtual Point Distort(Point& out, const Point& in, double aspect, int32_t* valid) const;
  virtual Point Undistort(Point& out, const Point& in, double aspect, int32_t* valid) const;
  // Distorted over undistorted radius at undistorted radius r.
  virtual double RadialScale(double r) const;
  // Undistorted over distorted radius at distorted radius r; answers ok.
  virtual int32_t RadialInvScale(double r, double& scale) const;
  virtual int32_t IsImageMap() const { return 0; }
  virtual void PrepareEngine(double aspect) { (void)aspect; }

  // Samples RadialScale up to where the distorted radius reaches maxRadius
  // or stops growing, and fits the inverse spline.
  void BuildInverseTable();
};

class NullLensCali : public CaliMap {
 public:
  int32_t IsNull() const override { return 1; }
  Point Distort(Point& out, const Point& in, double, int32_t* valid) const override;
  Point Undistort(Point& out, const Point& in, double, int32_t* valid) const override;
  double RadialScale(double) const override { return 1.0; }
  int32_t RadialInvScale(double, double& scale) const override {
    scale = 1.0;
    return 1;
  }
};

class QuadLensCali : public CaliMap {
 public:
  explicit QuadLensCali(double k2);
  double RadialScale(double r) const override { return 1.0 + k2 * r * r; }
  int32_t RadialInvScale(double r, double& scale) const override;
  double k2, foldIn = 0.0, foldIn2 = 0.0, foldClamp = 0.0;
};

class CubeLensCali : public CaliMap {
 public:
  CubeLensCali(double k2, double k3) : k2(k2), k3(k3) {}
  double RadialScale(double r) const override { return 1.0 + (k3 * r + k2) * r * r; }
  double k2, k3;
};

class QuartLensCali : public CaliMap {
 public:
  QuartLensCali(double k2, double k3, double k4) : k2(k2), k3(k3), k4(k4) {}
  double RadialScale(double r) const override { return 1.0 + (k3 * r + k2 + k4 * r * r) * r * r; }
  double k2, k3, k4;
};

class QuartOnlyLensCali : public CaliMap {
 public:
  QuartOnlyLensCali(double k2, double k4) : k2(k2), k4(k4) {}
  double RadialScale(double r) const override { return 1.0 + (k4 * r * r + k2) * r * r; }
  double k2, k4;
};

class VScaleLensCali : public CaliMap {
 public:
  explicit VScaleLensCali(double h) : h(h), invH(1.0 / h) {}
  Point Distort(Point& out, const Point& in, double, int32_t* valid) const override;
  Point Undistort(Point& out, const Point& in, double, int32_t* valid) const override;
  double RadialScale(double) const override { return 1.0; }
  int32_t RadialInvScale(double, double& scale) const override {
    scale = 1.0;
    return 1;
  }
  double h, invH;
};

class FullLensCali : public CaliMap {
 public:
  FullLensCali(double k2, double k3, double k4, double h, double e)
      : k2(k2), k3(k3), k4(k4), h(h), invH(1.0 / h), e(e) {}
  Point Distort(Point& out, const Point& in, double aspect, int32_t* valid) const override;
  Point Undistort(Point& out, const Point& in, double aspect, int32_t* valid) const override;
  double RadialScale(double r) const override { return 1.0 + (k3 * r + k2 + k4 * r * r) * r * r; }
  double k2, k3, k4, h, invH, e;
};

// Negative eccentricity: negative weighted squared radii use the second table.
class NegEccLensCali : public CaliMap {
 public:
  NegEccLensCali(double k2, double k4, double h, double e, double reach);
  Point Distort(Point& out, const Point& in, double aspect, int32_t* valid) const override;
  Point Undistort(Point& out, const Point& in, double aspect, int32_t* valid) const override;
  double h, invH, e;
  QuinvertTable table, negTable;
};

// An advanced lens model through the lens engine; maps nothing before PrepareEngine.
class SolverLensEngCali : public CaliMap {
 public:
  SolverLensEngCali(const SolverLensParms& p, double focalFactor) : parms(p), focal(focalFactor) {}
  int32_t IsNull() const override { return SolverLensEng::HasDistortion(parms) ? 0 : 1; }
  void PrepareEngine(double aspect) override { engine = std::make_unique<SolverLensEng>(parms, aspect); }
  Point Distort(Point& out, const Point& in, double aspect, int32_t* valid) const override;
  Point Undistort(Point& out, const Point& in, double aspect, int32_t* valid) const override;
  SolverLensParms parms;
  std::unique_ptr<SolverLensEng> engine;
  double focal;
};

// The preprocessor's lens of one frame.
struct PrepLens {
  CaliMap* fileMap = nullptr;  // the shot's lens-file map, if any
  double k2 = 0.0, k3 = 0.0, k4 = 0.0;
  double h = 1.0;  // vertical scale
  double e = 1.0;  // eccentricity times its absolute value
  int32_t model = 1;
  double adv[LENS_PARM_MAX] = {};
  int32_t advCount = 0;
  double squeeze = 1.0;
};

// The process-wide identity map (never destroyed).
CaliMap* SharedNullLensCali();

// The map for a preprocessor lens (no reference added); reach is the radius
// of the image corner, sqrt(max(e, 0) + aspect^2).
CaliMap* MakePrepLensCali(const PrepLens& lens, double fovRad, double reach);
