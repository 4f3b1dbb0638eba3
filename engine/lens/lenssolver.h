// The lens of a scriptable lens solver: the numbers a script reads, changes
// and optimises, the lens model built from them, and the mappings between
// normalised source-image points and viewing directions through the model,
// the image-plane tilt and the output aim.
#pragma once

#include <cstdint>
#include <memory>

#include "lens/qylensmodel.h"

class QyLensSolver {
 public:
  QyLensSolver();
  virtual ~QyLensSolver();
  QyLensSolver(const QyLensSolver&) = delete;
  QyLensSolver& operator=(const QyLensSolver&) = delete;

  double aspect = 1.0, invAspect = 1.0;
  double squeeze = 1.0, invSqueeze = 1.0;
  int32_t lenstype = 0;  // 1-7, 0 before the first SetLensType
  std::unique_ptr<QyLensModel> model;
  int32_t doLens = 1;
  int32_t tiltOn = 0;
  int32_t anamode = 0;
  double uvCenter[2] = {0.0, 0.0};
  double tilt[2] = {0.0, 0.0};
  double lensfov = 0.0;  // radians
  double lensradius = 1.0;
  double quadratic = 0.0, cubic = 0.0, quartic = 0.0;
  double anarot = 0.0;  // radians
  double anavsqz = 1.0;
  double anavradadj = 1.0;  // signed square of the script value
  double saved[12] = {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1};
  double aim[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};  // row-major output aim rotation

  void Preserve();
  void Rollback();
  // The lens error at the current values; the base has none.
  virtual double ErrorRms();

  // Replaces the model: lens type 1-7 (linear, inverse linear, anamorphic,
  // fisheye, equisolid, orthographic, stereographic). False for another type,
  // which leaves the current model.
  bool SetLensType(int32_t lensType, int32_t distoType);
  // Direction to normalised source point; false when it has no image point
  // (or no model is set).
  bool RayToImage(const double dir[3], double out[2]) const;
  // Normalised source point to direction; false without a model.
  bool ImageToRay(double x, double y, double dir[3]) const;
};
