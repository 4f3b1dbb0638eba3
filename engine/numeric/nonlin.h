// Base of bounded non-linear least-squares fits: a damped Gauss-Newton
// iteration with numeric derivatives, a per-iteration step cap and a shrinking
// line search. Parameters live in boxes [lower, upper] mapped onto -1..+1; every
// point the iteration evaluates lies in the box (derivative probes excepted).
#pragma once

#include "numeric/matrix.h"

class NonLin {
 public:
  int iter = 0;        // 1 on the first iteration of Solve
  double rms = 0.0;    // RMS of the parameters Solve returned
  int n = 0;           // parameters
  int m = 0;           // residuals
  Matrix p;            // parameter values read by Evaluate (n x 1)
  Matrix r;            // residuals written by Evaluate (m x 1)
  Matrix J;            // derivative of the negated residuals by the scaled parameters (m x n)
  Matrix base;         // residuals at the current iterate
  Matrix fwd;          // scratch for central differences
  Matrix x;            // scaled parameters
  Matrix step;         // step of the current iteration
  Matrix saved;        // x before the step
  Matrix halfRange;
  Matrix centre;
  Matrix sv;           // singular values of the last step solve

  NonLin() = default;
  virtual ~NonLin() = default;
  NonLin(const NonLin&) = delete;
  NonLin& operator=(const NonLin&) = delete;

  virtual void Evaluate() = 0;  // r from p
  virtual double LowerBound(int i) = 0;
  virtual double UpperBound(int i) = 0;
  // 2 central difference, 1 forward difference, anything else: parameter held.
  virtual int DerivKind(int i);
  virtual int MaxIterations();
  virtual double DerivStep();
  virtual int LineSearchSteps();
  virtual double StepTol();
  virtual double MaxStep();
  virtual double SvThreshold();

  // Sizes everything, reads the bounds and sets p to zero; the caller then writes p.
  void Init(int nParams, int nResiduals);
  // Fits; p holds the result and rms its RMS. True when the iteration
  // converged or ended better than its start (or was given no iterations);
  // false when it stopped without improving on the start point, which p then
  // still holds.
  bool Solve();
  // Evaluates at x, builds J; returns the RMS at x.
  double Jacobian();
  // sqrt(sum r^2 / m).
  double Rms() const;

 private:
  void ParamsFromScaled();
  void ClampScaled();
  double EvaluateRms();
};
