// Lens models of the scriptable lens solvers: the mappings between a
// normalised source-image offset and a viewing direction, and a minimiser over
// some of the solver's lens values. Seven projections share the radial
// polynomial and its tabulated inverse.
#pragma once

#include <cstdint>
#include <vector>

#include "lens/quinvert.h"
#include "numeric/varmet.h"

class QyLensSolver;

// Distortion-type bits.
enum : int32_t {
  QY_OPT_CENTER = 0x01,
  QY_OPT_TILT = 0x02,
  QY_RADIAL = 0x10,
  QY_OPT_QUADRATIC = 0x20,
  QY_OPT_CUBIC = 0x40,
  QY_OPT_QUARTIC = 0x80,
};

class QyLensModel : public VarMet {
 public:
  QyLensSolver* solver;          // not owned
  std::vector<double> invTable;  // entry k: undistorted radius of distorted radius 0.01 k
  double foldIn = 1e10;          // undistorted radius where the radial function stops growing
  double foldOut = 1e10;         // the distorted radius there
  int32_t foldFound = 0;
  int32_t distoType = 0;
  std::vector<double*> params;   // optimised solver values
  std::vector<double> lower, upper;

  QyLensModel(QyLensSolver* s, int32_t distoType);
  ~QyLensModel() override;

  double LowerBound(int i) override;
  double UpperBound(int i) override;
  int DerivKind(int i) override;
  double Evaluate() override;
  double DerivStep() override;

  // Offset from the optical centre to a viewing direction.
  virtual void Undistort2D(double dir[3], double x, double y) const = 0;
  // Direction to offset; *flag (when given) is 1 when the direction is imaged.
  virtual void ProjectPoint(double out[2], const double dir[3], int32_t* flag) const = 0;
  // Solver values into the minimiser's vector, and back (raising values below
  // a non-negative lower bound); both prepare the model again.
  void GetParams();
  void SetParams();
  virtual double RadialForward(double r) const;
  virtual double RadialInverse(double r) const;
  // Recomputes the constants from the solver's current values.
  virtual void Prepare();

  // The input x in the bracket whose forward value is t; false when 24 steps
  // do not reach 1e-9 (x is then the last estimate).
  bool InvertBracket(double t, double x0, double f0, double x1, double f1, double& x) const;
  // Sets the fold from a point below it.
  void FindTurningPoint(double x);
  // The turning point above x without recording it.
  void TurningPoint(double x, double& in, double& out) const;

 protected:
  void AddParam(double* value, double lo, double hi);
  // Ends a subclass constructor: sizes the minimiser, copies the values, prepares.
  void Finish();
  void PrepareBase();
  // Shared polynomial of the solver, without the radial bit test.
  double Poly(double r) const;
};

class QyLinearLens : public QyLensModel {
 public:
  double focal = 1.0, halfTan = 1.0;
  QyLinearLens(QyLensSolver* s, int32_t distoType);
  void Undistort2D(double dir[3], double x, double y) const override;
  void ProjectPoint(double out[2], const double dir[3], int32_t* flag) const override;
  void Prepare() override;

 protected:
  QyLinearLens(QyLensSolver* s, int32_t distoType, int);  // no Finish
  bool polyToRay = false;  // the radial polynomial maps image to ray

 private:
  // (a, b) at radius r scaled by the radial map towards the ray or the image.
  void ScaleRadially(double& a, double& b, double r, bool towardsRay) const;
};

// The radial polynomial applied from the image to the ray.
class QyInvLinearLens : public QyLinearLens {
 public:
  QyInvLinearLens(QyLensSolver* s, int32_t distoType);
};

class QyAnamorphicLens : public QyLensModel {
 public:
  double focal = 1.0, halfTan = 1.0, cosRot = 1.0, sinRot = 0.0;
  QuinvertTable table1, table2;
  int32_t twoTables = 0;
  QyAnamorphicLens(QyLensSolver* s, int32_t distoType);
  ~QyAnamorphicLens() override;
  void Undistort2D(double dir[3], double x, double y) const override;
  void ProjectPoint(double out[2], const double dir[3], int32_t* flag) const override;
  void Prepare() override;
};

// The fisheyes differ only in how the angle from the axis meets the radius.
class QyFisheyeBase : public QyLensModel {
 public:
  double angFactor = 1.0;
  void Undistort2D(double dir[3], double x, double y) const override;
  void ProjectPoint(double out[2], const double dir[3], int32_t* flag) const override;
  void Prepare() override;

 protected:
  QyFisheyeBase(QyLensSolver* s, int32_t distoType);
  virtual double Factor() const = 0;             // angFactor times the lens radius
  virtual double AngleOf(double rho) const = 0;  // theta from rho
  virtual double RhoOf(double theta) const = 0;  // rho from theta
  virtual bool FlagsBehind() const { return false; }
};

class QyFisheyeLens : public QyFisheyeBase {
 public:
  QyFisheyeLens(QyLensSolver* s, int32_t distoType);

 protected:
  double Factor() const override;
  double AngleOf(double rho) const override;
  double RhoOf(double theta) const override;
};

class QyEquiSolidLens : public QyFisheyeBase {
 public:
  QyEquiSolidLens(QyLensSolver* s, int32_t distoType);

 protected:
  double Factor() const override;
  double AngleOf(double rho) const override;
  double RhoOf(double theta) const override;
};

class QyOrthoLens : public QyFisheyeBase {
 public:
  QyOrthoLens(QyLensSolver* s, int32_t distoType);
  void Undistort2D(double dir[3], double x, double y) const override;

 protected:
  double Factor() const override;
  double AngleOf(double rho) const override;
  double RhoOf(double theta) const override;
  bool FlagsBehind() const override { return true; }
};

class QyStereographicLens : public QyFisheyeBase {
 public:
  QyStereographicLens(QyLensSolver* s, int32_t distoType);

 protected:
  double Factor() const override;
  double AngleOf(double rho) const override;
  double RhoOf(double theta) const override;
};
