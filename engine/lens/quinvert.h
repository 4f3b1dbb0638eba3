// Inversion of the radial distortion polynomial f(r) = r (1 + k2 r^2 + k3 r^3
// + k4 r^4): from a distorted radius to the undistorted one, as a ratio, up to
// the radius where f stops increasing (its fold).
#pragma once

#include <cstdint>
#include <vector>

class QuinvertTable {
 public:
  double quadratic = 0.0, cubic = 0.0, quartic = 0.0;  // k2, k3, k4
  double reach = 0.0;       // largest radius sampled
  double foldRadius = 0.0;  // radius where f stops increasing; 1e10 when it never folds
  double limit = 0.0;       // largest trusted squared radius
  double endValue = 0.0;    // f at the reach
  double endRatio = 0.0;    // r / f(r) of the last kept sample
  int32_t folds = 0;        // 1 when the trusted range is bounded
  int32_t count = 0;        // samples kept
  int32_t refine = 0;       // coarse table: look-ups polished by Newton
  std::vector<double> distR, undR, spline2;

  static constexpr int32_t kCoarse = 50;
  static constexpr int32_t kFine = 2000;

  // Empties the table (numbers 0, no samples).
  void Clear();
  // Releases the sample arrays.
  void Free();
  // Samples f up to the trusted reach (at least 1.05 * wanted when f never
  // folds; radius 10 for a wanted reach of 0) and fits r over f(r).
  void Build(double k2, double k3, double k4, double wanted, bool fine);

  // f(r) / r for a squared radius; *valid = (r2 <= limit).
  double Evaluate(double r2, int32_t* valid) const;
  double F(double r) const;       // f(r)
  double FPrime(double r) const;  // f'(r)
  // Ratio r / x of the undistorted radius r with f(r) = x; false beyond the
  // sampled range (the ratio is then the end ratio).
  bool Invert(double x, double& ratio) const;

  // The steps of Build.
  void SetReach(double wanted);
  int32_t RefineFoldRoot(double lo, double hi);
  bool IsolateFoldRoot(double lo, double hi, double& outLo, double& outHi, int32_t depth = 0) const;
  int32_t CountFoldRoots(double a, double b) const;
  static int32_t CountSignChanges(const double* v, int32_t n);

 private:
  void SetFold(double r);
};
