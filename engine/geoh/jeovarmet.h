// The variable-metric (BFGS) minimiser of the hierarchy pose solve, over
// parameters scaled by their bounds, with a backtracking line search and
// central differences. Its cost is a residual set: two costs are compared
// only after their sets were given the same support, so samples that drop in
// or out do not show as jumps.
#pragma once

#include <cstdint>
#include <vector>

#include "geoh/jeofom.h"

class JeoVarMet {
 public:
  virtual ~JeoVarMet() = default;

  virtual double LowerBound(int32_t i) = 0;
  virtual double UpperBound(int32_t i) = 0;
  // Evaluates the current x into a set made by Create with BlockCounts.
  virtual void FillFom(FomSet& set) = 0;
  virtual double FomValue(FomSet& set) = 0;
  // The sample count of every solved joint, one block each.
  virtual void BlockCounts(std::vector<int32_t>& counts) = 0;

  virtual int32_t MaxIterations() { return 60; }
  virtual int32_t Passes(const std::vector<double>& p) { return (void)p, 3; }
  virtual double UpdateEps() { return 3e-8; }
  virtual double TolX() { return 4 * UpdateEps(); }
  virtual double MaxStep() { return 0.01; }
  virtual double Alpha() { return 1e-4; }
  virtual double LineTolX() { return 1e-7; }
  virtual double GradTol() { return 1e-5; }
  virtual double DerivStep() { return 4e-5; }

  // Sizes for n parameters and reads the bounds; x is 0 after it.
  void Init(int32_t n);
  // Minimises from x; 1 when a convergence test was met, 0 when every pass
  // ran out of iterations (or Passes is negative). x holds the result, cost
  // its figure of merit.
  int Minimize();
  // Over the searched parameters' scaled values.
  int MinimizeScaled(std::vector<double>& p);
  void LineSearch(const std::vector<double>& p, std::vector<double>& xi, std::vector<double>& out);
  void Gradient(const std::vector<double>& p);

  int32_t iteration = 0;
  int32_t restarts = 0;
  double cost = 0;
  std::vector<double> x;
  int32_t n = 0;
  std::vector<double> H;  // m x m over the searched parameters
  std::vector<double> dg, g, hdg, pnew, xi;
  double maxStep = 0.01;
  std::vector<double> halfRange, centre;
  // Base, copy of the base, trial, previous trial, gradient plus and minus.
  FomSet sets[6];
  int32_t evaluations = 0;

 protected:
  // The parameters searched: those whose bounds give a positive half-range.
  std::vector<int32_t> free_;
  std::vector<double> scratch_;
  void SetX(const std::vector<double>& p);
  double Value(FomSet& s) { return FomValue(s); }
  void Fill(FomSet& s);
};
