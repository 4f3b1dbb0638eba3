/*
 * Drives the VarMet minimiser through a small subclass that takes its cost function, bounds and
 * limits from plain fields. A test sets the fields and calls Init, which zeroes p, so a start
 * point has to be written after it. Minimize then calls back into the subclass and leaves its
 * result in p and cost. Evaluate logs the points it is asked for, which lets tests check the path
 * as well as its end.
 */
#include "numeric/varmet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

class FuncMin : public VarMet {
 public:
  std::vector<double> lo, hi;
  // Empty means kind 1 for every parameter; kind 0 holds a parameter at its start value.
  std::vector<int> kinds;
  std::function<double(const double*)> f;
  int maxIter = 60, passes = 3;
  bool clamp = false;
  std::vector<std::vector<double>> evaluated;

  double Evaluate() override {
    // Stores a copy, since p changes between calls and a pointer would show only its latest
    // contents.
    evaluated.emplace_back(p, p + n);
    return f(p);
  }
  double LowerBound(int i) override { return lo[i]; }
  double UpperBound(int i) override { return hi[i]; }
  int DerivKind(int i) override { return kinds.empty() ? 1 : kinds[i]; }
  int MaxIterations() override { return maxIter; }
  int Passes() override { return passes; }
  bool ClampToBox() override { return clamp; }
};

double Bowl(const double* p) { return (p[0] - 1.0) * (p[0] - 1.0) + 4.0 * (p[1] + 0.5) * (p[1] + 0.5) + 3.0; }

TEST(VarMet, BowlInsideBoxConvergesWithCappedSteps) {
  const double starts[][2] = {{0, 0}, {-4, 3}, {4.5, -4.5}, {1, -0.5}};
  for (const auto& s : starts) {
    FuncMin m;
    m.lo = {-5, -5};
    m.hi = {5, 5};
    m.f = Bowl;
    m.kinds = {2, 2};
    // A capped step is 0.01 * 5 = 0.05, so the 5 units from p0 = -4 to 1 need at least 100 steps,
    // more than the 60 iterations of one pass.
    m.passes = 10;
    m.Init(2);
    EXPECT_EQ(m.p[0], 0.0);
    m.p[0] = s[0];
    m.p[1] = s[1];
    EXPECT_EQ(m.Minimize(), VARMET_CONVERGED) << s[0] << ", " << s[1];
    EXPECT_NEAR(m.p[0], 1.0, 1e-4);
    EXPECT_NEAR(m.p[1], -0.5, 1e-4);
    EXPECT_NEAR(m.cost, Bowl(m.p), 1e-15);
    // Consecutive evaluations are at most one capped step (0.01 scaled) plus a
    // derivative probe (4e-5 scaled) apart; half-range 5.
    const double limit = (0.01 + 2 * 4e-5) * 5 * (1 + 1e-9);
    for (size_t k = 1; k < m.evaluated.size(); ++k)
      for (int i = 0; i < 2; ++i) EXPECT_LE(std::fabs(m.evaluated[k][i] - m.evaluated[k - 1][i]), limit);
  }
}

TEST(VarMet, RosenbrockReachesItsMinimum) {
  FuncMin m;
  m.lo = {-2, -2};
  m.hi = {2, 2};
  m.kinds = {2, 2};
  m.maxIter = 400;
  m.f = [](const double* p) {
    const double a = 1.0 - p[0], b = p[1] - p[0] * p[0];
    return a * a + 100.0 * b * b;
  };
  m.Init(2);
  m.p[0] = -1.2;
  m.p[1] = 1.0;
  EXPECT_EQ(m.Minimize(), VARMET_CONVERGED);
  EXPECT_NEAR(m.p[0], 1.0, 1e-3);
  // On the valley floor p1 = p0 * p0, so near 1 an error in p0 appears doubled in p1; hence the
  // wider tolerance.
  EXPECT_NEAR(m.p[1], 1.0, 2e-3);
  EXPECT_LT(m.cost, 1e-6);
}

TEST(VarMet, ActiveBoundHoldsWhenClampingIsAsked) {
  // The bowl's minimum (3, 0.5) lies beyond the upper bound 2 of p0.
  auto bowl = [](const double* p) { return (p[0] - 3.0) * (p[0] - 3.0) + (p[1] - 0.5) * (p[1] - 0.5); };
  for (bool clamp : {true, false}) {
    FuncMin m;
    m.lo = {-1, -1};
    m.hi = {2, 1};
    m.kinds = {2, 2};
    m.clamp = clamp;
    m.maxIter = 300;
    m.f = bowl;
    m.Init(2);
    m.p[0] = 0.0;
    m.p[1] = 0.0;
    EXPECT_EQ(m.Minimize(), VARMET_CONVERGED) << clamp;
    EXPECT_NEAR(m.p[1], 0.5, 1e-4) << clamp;
    if (clamp) {
      EXPECT_EQ(m.p[0], 2.0);
      // The probe is scaled by the half-range of p0, (2 - (-1)) / 2 = 1.5, which gives 6e-5.
      const double probe = 4e-5 * 1.5 * (1 + 1e-9);  // derivative probes may step past the bound
      for (const auto& pt : m.evaluated) EXPECT_LE(pt[0], 2.0 + probe);
    } else {
      // By default the bounds only scale the parameters.
      EXPECT_NEAR(m.p[0], 3.0, 1e-4);
    }
  }
}

TEST(VarMet, PassesAndHeldParameters) {
  {
    FuncMin m;
    m.lo = {-1};
    m.hi = {1};
    m.f = Bowl;
    m.passes = -1;
    m.Init(1);
    m.f = [](const double* p) { return p[0] * p[0]; };
    // Passes() of -1 runs no pass and never evaluates the cost, whereas 0 in the next case still
    // runs one.
    EXPECT_EQ(m.Minimize(), VARMET_EXHAUSTED);
    EXPECT_TRUE(m.evaluated.empty());
  }
  {
    // One pass of two iterations on a long way to go: runs out.
    FuncMin m;
    m.lo = {-10};
    m.hi = {10};
    m.passes = 0;
    m.maxIter = 2;
    m.f = [](const double* p) { return (p[0] - 9) * (p[0] - 9); };
    m.Init(1);
    EXPECT_EQ(m.Minimize(), VARMET_EXHAUSTED);
    EXPECT_EQ(m.pass, 1);
    EXPECT_GT(m.p[0], 0.0);
    // With half-range 10 a capped step is 0.1, so two iterations end near 0.2, far short of 9.
    EXPECT_LT(m.p[0], 0.5);
  }
  {
    FuncMin m;
    m.lo = {-5, -5};
    m.hi = {5, 5};
    m.kinds = {2, 0};
    m.f = Bowl;
    m.Init(2);
    m.p[0] = -2;
    m.p[1] = 2;
    EXPECT_EQ(m.Minimize(), VARMET_CONVERGED);
    EXPECT_EQ(m.p[1], 2.0);
    EXPECT_NEAR(m.p[0], 1.0, 1e-4);
  }
}

TEST(VarMet, UphillDirectionIsReversed) {
  FuncMin m;
  m.lo = {-1, -1};
  m.hi = {1, 1};
  m.f = [](const double* p) { return p[0] * p[0] + p[1] * p[1]; };
  m.Init(2);
  double x[2] = {0.5, -0.5}, xNew[2];
  // Gradient returns the cost at x and leaves the slopes in g. Minimize is not run here, so
  // stepCap is set by hand.
  const double f0 = m.Gradient(x);
  m.stepCap = 0.01;
  double dir[2] = {m.g[0], m.g[1]};  // uphill
  EXPECT_TRUE(m.LineSearch(x, f0, dir, xNew));
  EXPECT_LT(m.cost, f0);
  EXPECT_LT(xNew[0], x[0]);
  EXPECT_GT(xNew[1], x[1]);
}

TEST(VarMet, RejectedTrialsKeepTheBestPointAndReportTheStall) {
  struct Case {
    const char* what;
    double (*f)(const double*);
    double bestP, bestCost;
  };
  const Case cases[] = {
      // |p| at 0: every trial is worse, the start is kept.
      {"kink", [](const double* p) { return std::fabs(p[0]); }, 0.0, 0.0},
      // The full first step decreases a little (not enough); every shorter trial is worse.
      {"insufficient decrease",
       [](const double* p) {
         // The slope just right of 0 is 1, so a full step to -0.01 promises a drop of about 0.01
         // but yields 1e-9. Shorter steps land on the plateau at 1.0, which leaves the full step
         // as the best point.
         if (p[0] >= 0.0) return p[0];
         if (p[0] <= -0.01) return -1e-9;
         return 1.0;
       },
       -0.01, -1e-9},
  };
  for (const Case& c : cases) {
    FuncMin m;
    m.lo = {-1};
    m.hi = {1};
    m.f = c.f;
    m.Init(1);
    m.p[0] = 0.0;
    EXPECT_EQ(m.Minimize(), VARMET_STALLED) << c.what;
    EXPECT_NEAR(m.p[0], c.bestP, 1e-15) << c.what;
    EXPECT_EQ(m.cost, c.bestCost) << c.what;
  }
}

TEST(VarMet, NonFiniteCostsEndTheSearchAtAFinitePoint) {
  FuncMin m;
  m.lo = {-1, -1};
  m.hi = {1, 1};
  m.maxIter = 500;
  // NaN on one side of a wall that the descent runs into.
  m.f = [](const double* p) { return p[0] > 0.3 ? std::nan("") : (p[0] - 1) * (p[0] - 1) + p[1] * p[1]; };
  m.Init(2);
  m.p[0] = 0.0;
  m.p[1] = 0.5;
  // The minimum at p0 = 1 lies behind the wall at 0.3, so what counts is the point kept: it must
  // be on the finite side, with cost matching it.
  m.Minimize();
  EXPECT_LE(m.p[0], 0.3);
  EXPECT_TRUE(std::isfinite(m.cost));
  EXPECT_EQ(m.cost, m.f(m.p));
}

}  // namespace
