// The variable-metric minimiser on residual-set costs: quadratics and a
// Rosenbrock valley against scipy's BFGS (same start, same scaling), a cost
// whose samples drop out near its minimum, a flat cost, negative passes, two
// minimisations on one object, and parameters whose bounds cannot scale.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "geoh/jeovarmet.h"
#include "support/pyrun.h"

namespace {

using FillFn = std::function<void(const std::vector<double>& x, FomBlock& b)>;

class CostMin : public JeoVarMet {
 public:
  CostMin(std::vector<double> lower, std::vector<double> upper, int32_t samples, FillFn f)
      : lo(std::move(lower)), hi(std::move(upper)), count(samples), fill(std::move(f)) {}
  double LowerBound(int32_t i) override { return lo[i]; }
  double UpperBound(int32_t i) override { return hi[i]; }
  void FillFom(FomSet& s) override { fill(x, *s.blocks[0]); }
  double FomValue(FomSet& s) override { return s.Value(scratch); }
  void BlockCounts(std::vector<int32_t>& c) override { c = {count}; }
  int32_t Passes(const std::vector<double>& p) override { return passes < -100 ? JeoVarMet::Passes(p) : passes; }
  std::vector<double> lo, hi;
  int32_t count;
  FillFn fill;
  std::vector<double> scratch;
  int32_t passes = -1000;  // the default
};

// Residuals with weight 1.
FillFn Residuals(std::function<std::vector<double>(const std::vector<double>&)> r) {
  return [r](const std::vector<double>& x, FomBlock& b) {
    const std::vector<double> v = r(x);
    for (size_t i = 0; i < v.size(); ++i) b.Residual(i) = v[i], b.Weight(i) = 1.0;
  };
}

// Two samples (x - 1)^2 and a third of the given residual that counts only
// while x is above the threshold.
FillFn DropsOutBelow(double threshold, double residual) {
  return [=](const std::vector<double>& x, FomBlock& b) {
    const double d = (x[0] - 1) * (x[0] - 1);
    b.Residual(0) = d, b.Weight(0) = 1;
    b.Residual(1) = d, b.Weight(1) = 1;
    const bool in = x[0] > threshold;
    b.Residual(2) = in ? residual : 0.0, b.Weight(2) = in ? 1.0 : 0.0;
  };
}

// The three costs, written the same way in the scipy script below.
std::vector<double> Quad2(const std::vector<double>& x) {
  const double a = x[0] - 0.7, b = x[1] + 0.3;
  return {(a + 0.5 * b) * (a + 0.5 * b), (0.2 * a - b) * (0.2 * a - b), 3 * a * a};
}
std::vector<double> Quad3(const std::vector<double>& x) {
  const double a = x[0] - 1, b = x[1] - 2, c = x[2] + 1;
  return {a * a + 0.1 * b * b, 4 * (b - c) * (b - c), c * c + a * b + a * a + b * b};
}
// A Rosenbrock valley (its floor y = x^2, minimum at (1, 1)).
std::vector<double> Rosen(const std::vector<double>& x) {
  return {10 * (x[1] - x[0] * x[0]) * (x[1] - x[0] * x[0]), (1 - x[0]) * (1 - x[0])};
}

TEST(JeoVarMet, MinimaMatchScipyBfgs) {
  if (std::system("/usr/bin/python3 -c 'import scipy' >/dev/null 2>&1") != 0) GTEST_SKIP() << "scipy is missing";
  struct Case {
    const char* name;
    std::vector<double> lo, hi, start;
    int32_t samples;
    std::vector<double> (*cost)(const std::vector<double>&);
    // Along the valley's flat floor the gradient test (1e-5 in scaled units)
    // ends the search some 1e-5 before the minimum.
    double tol;
  } cases[] = {
      {"quad2", {-4, -4}, {4, 4}, {1.5, -2}, 3, Quad2, 1e-6},
      {"quad3", {-5, -3, -6}, {5, 7, 2}, {0.2, 0.4, 0.9}, 3, Quad3, 1e-6},
      {"rosen", {-10, -10}, {10, 10}, {-1.2, 1}, 2, Rosen, 1e-5},
  };
  const std::string script = R"PY(
import sys, numpy as np
from scipy.optimize import minimize
name = sys.argv[1]
lo, hi, x0 = (np.array([float(v) for v in a.split(",")]) for a in sys.argv[2:5])
c, h = (lo + hi) / 2, (hi - lo) / 2
def quad2(x):
    a, b = x[0] - 0.7, x[1] + 0.3
    return [(a + 0.5 * b) ** 2, (0.2 * a - b) ** 2, 3 * a * a]
def quad3(x):
    a, b, cc = x[0] - 1, x[1] - 2, x[2] + 1
    return [a * a + 0.1 * b * b, 4 * (b - cc) ** 2, cc * cc + a * b + a * a + b * b]
def rosen(x):
    return [10 * (x[1] - x[0] ** 2) ** 2, (1 - x[0]) ** 2]
f = {"quad2": quad2, "quad3": quad3, "rosen": rosen}[name]
# The same cost in the same scaled parameters: the mean of the residuals.
r = minimize(lambda p: float(np.mean(f(p * h + c))), (x0 - c) / h, method="BFGS", jac="3-point", options={"gtol": 1e-12, "maxiter": 10000})
print(" ".join(repr(float(v)) for v in r.x * h + c))
)PY";
  auto join = [](const std::vector<double>& v) {
    std::ostringstream s;
    s.precision(17);
    for (size_t i = 0; i < v.size(); ++i) s << (i ? "," : "") << v[i];
    return s.str();
  };
  for (const Case& c : cases) {
    int status = 0;
    std::istringstream out(RunPythonWith("/usr/bin/python3", script,
                                         std::string(c.name) + " " + join(c.lo) + " " + join(c.hi) + " " + join(c.start), &status));
    ASSERT_EQ(status, 0) << c.name;
    CostMin m(c.lo, c.hi, c.samples, Residuals(c.cost));
    m.Init(static_cast<int32_t>(c.lo.size()));
    m.x = c.start;
    EXPECT_EQ(m.Minimize(), 1) << c.name;
    for (size_t i = 0; i < c.lo.size(); ++i) {
      double want = 0;
      ASSERT_TRUE(out >> want);
      EXPECT_NEAR(m.x[i], want, c.tol) << c.name << " parameter " << i;
    }
    EXPECT_NEAR(m.cost, 0.0, c.tol * c.tol) << c.name;
  }
}

TEST(JeoVarMet, SamplesThatDropOutNearTheMinimum) {
  // A third sample (residual 5) counts only while x > 1.2: without matched
  // support every step across 1.2 would look like a jump.
  CostMin m({-4}, {4}, 3, DropsOutBelow(1.2, 5.0));
  m.Init(1);
  m.x = {2.0};
  m.Minimize();
  EXPECT_NEAR(m.x[0], 1.0, 1e-5);
}

TEST(JeoVarMet, FlatCostNegativePassesAndTwoMinimisations) {
  {  // A flat cost: the line search keeps the base point; 1 after three fresh starts.
    CostMin m({-1, -1}, {1, 3}, 2, Residuals([](const std::vector<double>&) { return std::vector<double>{2, 2}; }));
    m.Init(2);
    m.x = {0.3, 0.4};
    EXPECT_EQ(m.Minimize(), 1);
    EXPECT_EQ(m.restarts, 4);
    EXPECT_EQ(m.x, (std::vector<double>{0.3, 0.4}));
    EXPECT_EQ(m.cost, 2.0);
  }
  {  // Negative passes: nothing but one final evaluation.
    CostMin m({-4, -4}, {4, 4}, 3, Residuals(Quad2));
    m.passes = -1;
    m.Init(2);
    m.x = {1.5, -2};
    EXPECT_EQ(m.Minimize(), 0);
    EXPECT_EQ(m.x, (std::vector<double>{1.5, -2}));
    EXPECT_EQ(m.evaluations, 1);
    EXPECT_DOUBLE_EQ(m.cost, [] {
      const std::vector<double> r = Quad2({1.5, -2});
      return (r[0] + r[1] + r[2]) / 3;
    }());
  }
  {  // Two minimisations on one object: one block per set each time.
    CostMin m({-4, -4}, {4, 4}, 3, Residuals(Quad2));
    m.Init(2);
    m.x = {1.5, -2};
    EXPECT_EQ(m.Minimize(), 1);
    const std::vector<double> first = m.x;
    EXPECT_EQ(m.Minimize(), 1);
    for (const FomSet& s : m.sets) EXPECT_EQ(s.blocks.size(), 1u);
    EXPECT_NEAR(m.x[0], first[0], 1e-7);
    EXPECT_NEAR(m.x[1], first[1], 1e-7);
  }
}

TEST(JeoVarMet, BoundsThatCannotScaleHoldTheParameter) {
  // Parameter 1 has equal bounds, parameter 2 inverted ones: both are held at
  // their lower bound and the others are still minimised.
  CostMin m({-4, 0.5, 3, -4}, {4, 0.5, 1, 4}, 3, Residuals([](const std::vector<double>& x) {
              return std::vector<double>{(x[0] - 1) * (x[0] - 1), (x[3] + 2) * (x[3] + 2), x[1] * x[2]};
            }));
  m.Init(4);
  m.x = {0, 7, 7, 0};
  EXPECT_EQ(m.Minimize(), 1);
  EXPECT_EQ(m.x[1], 0.5);
  EXPECT_EQ(m.x[2], 3.0);
  EXPECT_NEAR(m.x[0], 1.0, 1e-6);
  EXPECT_NEAR(m.x[3], -2.0, 1e-6);
  EXPECT_TRUE(std::isfinite(m.cost));
}

TEST(JeoVarMet, ALostProbeIsComparedOnEqualSupport) {
  // The third sample counts only while x > 1.2; the trial step from 1.22
  // goes to 1.18 and loses it, so the base is compared without it too.
  CostMin m({-4}, {4}, 3, DropsOutBelow(1.2, 1.0));
  m.Init(1);
  for (FomSet& set : m.sets) set.Create({3});
  const std::vector<double> p{1.22 / 4};
  m.Gradient(p);
  std::vector<double> xi{-m.g[0]}, out;
  m.LineSearch(p, xi, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_NEAR(out[0] * 4, 1.18, 1e-12) << "the full step (0.01 scaled) is taken";
  m.sets[0].blocks[0]->CountSupport();
  EXPECT_EQ(m.sets[0].blocks[0]->support, 3) << "the base point itself";
  EXPECT_EQ(m.sets[1].blocks[0]->support, 2) << "its copy, matched to the trial";
  EXPECT_EQ(m.sets[2].blocks[0]->support, 2);
  EXPECT_DOUBLE_EQ(m.cost, 0.18 * 0.18);
  EXPECT_DOUBLE_EQ(m.sets[1].Value(m.scratch), 0.22 * 0.22) << "the base on the trial's support";
}

}  // namespace
