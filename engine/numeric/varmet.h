// Base of bounded scalar minimisations: quasi-Newton (BFGS) passes with
// numeric gradients and a backtracking line search, on parameters scaled so
// that each box [lower, upper] maps onto -1..+1.
#pragma once

#include <vector>

// Results of VarMet::Minimize. Compare against these; STALLED is not convergence.
enum VarMetResult {
  VARMET_EXHAUSTED = 0,  // all passes ran out (or no minimisation was asked for)
  VARMET_CONVERGED = 1,  // a convergence test was met
  VARMET_STALLED = 2     // the line search found no decrease down to its minimum step
};

class VarMet {
 public:
  int iter = 0;        // iteration within the current pass
  int pass = 0;        // pass number
  double cost = 0.0;   // cost at p after Minimize / the last line search
  double* p = nullptr; // real parameter values read by Evaluate (n)
  int n = 0;

  // Arrays of n values inside the work block; H is n x n, row-major.
  double* dg = nullptr;
  double* g = nullptr;
  double* hdg = nullptr;
  double* newPt = nullptr;
  double* xi = nullptr;
  double* halfRange = nullptr;
  double* centre = nullptr;
  double* spare1 = nullptr;
  double* spare2 = nullptr;
  double* spare3 = nullptr;
  double* H = nullptr;

  double stepCap = 0.0;  // step cap of the current pass
  double h = 0.0;        // derivative step, read by Init

  VarMet() = default;
  virtual ~VarMet() = default;
  VarMet(const VarMet&) = delete;
  VarMet& operator=(const VarMet&) = delete;

  virtual double LowerBound(int i) = 0;
  virtual double UpperBound(int i) = 0;
  // 2 central difference, 1 forward difference, anything else: parameter held.
  virtual int DerivKind(int i);
  virtual double Evaluate() = 0;  // cost at p
  // The costs of count points of n parameters each (one after another in points)
  // into out, for subclasses that score several points faster together; each must be
  // what Evaluate gives at that point. False (the default): not served, and the
  // points are scored one by one. Asked only when scoreTogether is set.
  virtual bool EvaluateMany(const double* points, int count, double* out);
  bool scoreTogether = false;
  virtual int MaxIterations();
  virtual int Passes();           // restarts after the first pass; negative: none at all
  virtual double UpdateEps();
  virtual double TolX();
  virtual double MaxStep();
  virtual double Alpha();
  virtual double LineTolX();
  virtual double GradTol();
  virtual double DerivStep();
  // When true, every evaluated point is kept inside the box (projected steps);
  // by default the bounds only scale the parameters.
  virtual bool ClampToBox();

  // Allocates the work block, reads the bounds and sets p to zero; the caller then writes p.
  void Init(int nParams);
  // Minimises from p; returns a VarMetResult. p and cost describe the final point.
  int Minimize();
  int MinimizeScaled(double* x);
  // One line search from xOld along dir (which it may scale or reverse); sets
  // cost. False when no decrease was found down to the minimum step: xNew is
  // then the best point tried (xOld when none was better).
  bool LineSearch(const double* xOld, double fOld, double* dir, double* xNew);
  // p from x, cost there, and the gradient g; returns that cost.
  double Gradient(const double* x);

 private:
  std::vector<double> work_;
  std::vector<double> gradPoints_, gradCosts_;
  bool clamp_ = false;
  // The gradient's points scored together by EvaluateMany; false when it declines.
  bool GradientTogether(double& f0);
  void ParamsFrom(const double* x);
  void ClampPoint(double* x) const;
  void ProjectDirection(const double* x, double* dir) const;
  bool GradientConverged(const double* x, double gradTol) const;
};
