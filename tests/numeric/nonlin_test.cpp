#include "numeric/nonlin.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/expect_assert.h"

namespace {

// ---- a fit driven by a table of bounds and a residual function ----

class FuncFit : public NonLin {
 public:
  std::vector<double> lo, hi;
  std::vector<int> kinds;
  std::function<void(const Matrix& p, Matrix& r)> residuals;
  int maxIter = 60;
  double stepTol = 1e-8, derivStep = 4e-5, svThreshold = -1e-6;
  std::vector<std::vector<double>> evaluated;  // every point Evaluate saw

  void Evaluate() override {
    evaluated.emplace_back(p.data, p.data + n);
    residuals(p, r);
  }
  double LowerBound(int i) override { return lo[i]; }
  double UpperBound(int i) override { return hi[i]; }
  int DerivKind(int i) override { return kinds.empty() ? 1 : kinds[i]; }
  int MaxIterations() override { return maxIter; }
  double StepTol() override { return stepTol; }
  double DerivStep() override { return derivStep; }
  double SvThreshold() override { return svThreshold; }
};

// Residuals r = A*p - b for a fixed 4 x 2 system.
void LinearResiduals(const Matrix& p, Matrix& r) {
  const double A[4][2] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}};
  const double b[4] = {1.0, 2.0, 3.2, -0.9};
  for (int j = 0; j < 4; ++j) r[j] = A[j][0] * p[0] + A[j][1] * p[1] - b[j];
}

// Least-squares solution of the linear system above.
constexpr double kLinX = (1.0 + 3.2 - 0.9) / 3.0, kLinY = (2.0 + 3.2 + 0.9) / 3.0;

void SetLinear(FuncFit& f, double lo0, double hi0, double lo1, double hi1) {
  f.lo = {lo0, lo1};
  f.hi = {hi0, hi1};
  f.residuals = LinearResiduals;
}

TEST(NonLin, LinearProblemReachesLeastSquaresSolutionInsideBox) {
  FuncFit f;
  SetLinear(f, -10, 10, -10, 10);
  f.Init(2, 4);
  EXPECT_EQ(f.p[0], 0.0);
  f.p[0] = 0.5;
  f.p[1] = 0.5;
  EXPECT_TRUE(f.Solve());
  EXPECT_NEAR(f.p[0], kLinX, 1e-7);
  EXPECT_NEAR(f.p[1], kLinY, 1e-7);
  // p, r and rms describe the same, returned point.
  Matrix pr = f.p;
  Matrix expect(4, 1);
  LinearResiduals(pr, expect);
  for (int j = 0; j < 4; ++j) EXPECT_EQ(f.r[j], expect[j]);
  EXPECT_DOUBLE_EQ(f.rms, f.Rms());
}

TEST(NonLin, StepIsCappedPerIteration) {
  FuncFit f;
  SetLinear(f, -10, 10, -10, 10);
  f.maxIter = 1;
  f.Init(2, 4);
  f.Solve();
  // Half-range 10: at most 0.08 scaled = 0.8 per component.
  EXPECT_NEAR(std::max(std::fabs(f.p[0]), std::fabs(f.p[1])), 0.8, 1e-12);
  EXPECT_EQ(f.iter, 2);
}

TEST(NonLin, SolutionOutsideBoxEndsOnTheBoundAndTrialsStayInside) {
  FuncFit f;
  SetLinear(f, -10, 10, -1, 1.5);  // kLinY is about 2.03, beyond 1.5
  f.maxIter = 300;  // the pinned component takes the whole step cap, so p0 converges slowly
  f.Init(2, 4);
  f.p[0] = 0;
  f.p[1] = 1.4;
  f.Solve();
  EXPECT_EQ(f.p[1], 1.5);
  // With p1 pinned at 1.5 the best p0 solves the remaining least squares.
  EXPECT_NEAR(f.p[0], (1.0 + (3.2 - 1.5) + (-0.9 + 1.5)) / 3.0, 1e-6);
  const double probe = 4e-5 * 1.25;  // derivative probes may step just past the bound
  for (const auto& pt : f.evaluated) EXPECT_LE(pt[1], 1.5 + probe * 1.0001);
}

TEST(NonLin, HeldParameterNeverMovesAndZeroWidthBoxHoldsToo) {
  FuncFit f;
  SetLinear(f, -10, 10, -10, 10);
  f.kinds = {1, 0};
  f.Init(2, 4);
  f.p[1] = 0.25;
  f.Solve();
  EXPECT_EQ(f.p[1], 0.25);
  EXPECT_NEAR(f.p[0], (1.0 + (3.2 - 0.25) + (-0.9 + 0.25)) / 3.0, 1e-7);

  FuncFit g;
  SetLinear(g, -10, 10, 0.7, 0.7);
  g.Init(2, 4);
  g.p[1] = 0.7;
  g.Solve();
  EXPECT_EQ(g.p[1], 0.7);
  EXPECT_TRUE(std::isfinite(g.p[0]));
  EXPECT_NEAR(g.p[0], (1.0 + (3.2 - 0.7) + (-0.9 + 0.7)) / 3.0, 1e-7);
}

TEST(NonLin, ForwardAndCentralDifferencesAgreeInSign) {
  auto model = [](const Matrix& p, Matrix& r) {
    for (int j = 0; j < 5; ++j) {
      const double x = 0.3 * j;
      r[j] = p[0] * std::exp(-p[1] * x) - (2.0 - x);
    }
  };
  Matrix Jf, Jc;
  for (int kind : {1, 2}) {
    FuncFit f;
    f.lo = {0, 0};
    f.hi = {4, 3};
    f.kinds = {kind, kind};
    f.residuals = model;
    f.Init(2, 5);
    f.p[0] = 1.5;
    f.p[1] = 0.8;
    for (int i = 0; i < 2; ++i) f.x[i] = (f.p[i] - f.centre[i]) / f.halfRange[i];
    f.Jacobian();
    (kind == 1 ? Jf : Jc) = f.J;
  }
  for (int k = 0; k < Jf.count; ++k) {
    if (Jc[k] == 0.0) continue;
    EXPECT_GT(Jf[k] * Jc[k], 0.0) << k;
    EXPECT_NEAR(Jf[k], Jc[k], 1e-3 * std::fabs(Jc[k]) + 1e-9) << k;
  }
  // J is the derivative of the negated residuals: d(-r0)/d(scaled p0) = -half-range * exp(0).
  EXPECT_NEAR(Jc(0, 0), -2.0, 1e-8);
}

TEST(NonLin, OptimalStartEndsAfterFirstSolveWithItsRms) {
  FuncFit f;
  SetLinear(f, -10, 10, -10, 10);
  f.Init(2, 4);
  f.p[0] = kLinX;
  f.p[1] = kLinY;
  f.Solve();
  EXPECT_EQ(f.iter, 1);
  Matrix expect(4, 1);
  LinearResiduals(f.p, expect);
  double s = 0;
  for (int j = 0; j < 4; ++j) s += expect[j] * expect[j];
  EXPECT_DOUBLE_EQ(f.rms, std::sqrt(s / 4));
  EXPECT_NEAR(f.p[0], kLinX, 1e-12);
}

TEST(NonLin, ReportedRmsIsThatOfReturnedParametersWhenIterationsRunOut) {
  for (int iters : {0, 1, 2, 3}) {
    FuncFit f;
  SetLinear(f, -10, 10, -10, 10);
    f.maxIter = iters;
    f.Init(2, 4);
    f.Solve();
    Matrix expect(4, 1);
    LinearResiduals(f.p, expect);
    double s = 0;
    for (int j = 0; j < 4; ++j) s += expect[j] * expect[j];
    EXPECT_DOUBLE_EQ(f.rms, std::sqrt(s / 4)) << iters;
  }
}

TEST(NonLin, StoppingWithoutImprovementIsReportedAsAFailure) {
  struct Case {
    const char* name;
    std::function<void(const Matrix& p, Matrix& r)> residuals;
    double start;
    int maxIter;
    bool ok;
  } cases[] = {
      // Every point but the start gives non-finite residuals: no step can be taken.
      {"nothing finite beside the start",
       [](const Matrix& p, Matrix& r) {
         r[0] = p[0] == 0.25 ? 1.0 : std::nan("");
         r[1] = p[0] == 0.25 ? 2.0 : std::nan("");
       },
       0.25, 60, false},
      {"optimal start", [](const Matrix& p, Matrix& r) { r[0] = r[1] = p[0] - 0.25; }, 0.25, 60, true},
      {"improves", [](const Matrix& p, Matrix& r) { r[0] = r[1] = p[0] - 0.5; }, 0.25, 60, true},
      {"improves within its one iteration", [](const Matrix& p, Matrix& r) { r[0] = r[1] = p[0] - 0.5; }, 0.25, 1,
       true},
      {"no iteration asked", [](const Matrix& p, Matrix& r) { r[0] = r[1] = p[0] - 0.5; }, 0.25, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FuncFit f;
    f.lo = {-1};
    f.hi = {1};
    f.residuals = c.residuals;
    f.maxIter = c.maxIter;
    f.Init(1, 2);
    f.p[0] = c.start;
    EXPECT_EQ(f.Solve(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(f.p[0], c.start);
    }
  }
}

TEST(NonLin, NonFiniteResidualsNeverBecomeTheResult) {
  // The residual is NaN beyond p0 = 1; the fit must stop on the finite side.
  FuncFit f;
  f.lo = {-5};
  f.hi = {5};
  f.residuals = [](const Matrix& p, Matrix& r) {
    r[0] = p[0] > 1.0 ? std::nan("") : p[0] - 3.0;
    r[1] = 0.5 * (p[0] - 3.0);
  };
  f.Init(1, 2);
  f.p[0] = 0.0;
  f.Solve();
  EXPECT_LE(f.p[0], 1.0);
  EXPECT_GT(f.p[0], 0.5);
  EXPECT_TRUE(std::isfinite(f.rms));
}

// ---- NIST nonlinear regression reference problems ----

struct NistData {
  std::vector<double> start1, start2, certified;
  std::vector<double> x, y;
};

// Reads parameter lines "b1 = start1 start2 certified sd" and the "Data: y x" block.
NistData ReadNist(const std::string& path) {
  NistData d;
  std::ifstream in(path);
  EXPECT_TRUE(in.good()) << path;
  std::string line;
  bool inData = false;
  while (std::getline(in, line)) {
    std::istringstream ss(line);
    std::string w1, w2, w3;
    if (inData) {
      double yv, xv;
      if (ss >> yv >> xv) {
        d.y.push_back(yv);
        d.x.push_back(xv);
      }
      continue;
    }
    ss >> w1 >> w2;
    if (w1.size() >= 2 && w1[0] == 'b' && std::isdigit(static_cast<unsigned char>(w1[1])) && w2 == "=") {
      double s1, s2, cert;
      if (ss >> s1 >> s2 >> cert) {
        d.start1.push_back(s1);
        d.start2.push_back(s2);
        d.certified.push_back(cert);
      }
    } else if (w1 == "Data:" && w2 == "y" && (ss >> w3) && w3 == "x") {
      inData = true;
    }
  }
  return d;
}

using Model = double (*)(const double* b, double x);

// A problem, one of its two certified starts, and a box holding the start.
// reach: the fit must end at the certified values. The lower- and
// average-difficulty problems must be solved from both starts, the
// higher-difficulty ones at least from their second, closer start (and the
// first starts that this fit has always solved stay required). Elsewhere a fit
// may stop short; it must then say so (Solve false, the start point kept) or
// have improved on its start.
struct NistCase {
  const char* name;
  int start;  // 1 or 2
  Model model;
  std::vector<double> lo, hi;
  bool reach;
};

double Misra1a(const double* b, double x) { return b[0] * (1.0 - std::exp(-b[1] * x)); }
double Thurber(const double* b, double x) {
  const double x2 = x * x, x3 = x2 * x;
  return (b[0] + b[1] * x + b[2] * x2 + b[3] * x3) / (1.0 + b[4] * x + b[5] * x2 + b[6] * x3);
}
double Mgh09(const double* b, double x) { return b[0] * (x * x + x * b[1]) / (x * x + x * b[2] + b[3]); }
double BoxBod(const double* b, double x) { return b[0] * (1.0 - std::exp(-b[1] * x)); }
double Eckerle4(const double* b, double x) {
  const double t = (x - b[2]) / b[1];
  return (b[0] / b[1]) * std::exp(-0.5 * t * t);
}
double Rat43(const double* b, double x) { return b[0] / std::pow(1.0 + std::exp(b[1] - b[2] * x), 1.0 / b[3]); }
double Rat42(const double* b, double x) { return b[0] / (1.0 + std::exp(b[1] - b[2] * x)); }
double DanWood(const double* b, double x) { return b[0] * std::pow(x, b[1]); }
double Chwirut(const double* b, double x) { return std::exp(-b[0] * x) / (b[1] + b[2] * x); }

class NistProblems : public ::testing::TestWithParam<NistCase> {};

TEST_P(NistProblems, ReachCertifiedValuesOrSayTheyStopped) {
  const NistCase& c = GetParam();
  const NistData d = ReadNist(TestDataDir() + "/nist/" + c.name + ".dat");
  const int np = static_cast<int>(d.certified.size());
  ASSERT_EQ(np, static_cast<int>(c.lo.size()));
  ASSERT_GT(d.x.size(), 5u);
  const int nr = static_cast<int>(d.x.size());

  FuncFit f;
  f.lo = c.lo;
  f.hi = c.hi;
  // Default settings except central differences: forward differences leave a
  // bias of the order of the derivative step in the fitted values.
  f.kinds.assign(np, 2);
  f.residuals = [&](const Matrix& p, Matrix& r) {
    for (int j = 0; j < nr; ++j) r[j] = d.y[j] - c.model(p.data, d.x[j]);
  };
  f.Init(np, nr);
  const std::vector<double>& start = c.start == 1 ? d.start1 : d.start2;
  for (int i = 0; i < np; ++i) {
    ASSERT_TRUE(start[i] >= c.lo[i] && start[i] <= c.hi[i]) << "start outside the box, b" << i + 1;
    f.p[i] = start[i];
  }
  f.Evaluate();
  const double startRms = f.Rms();
  const bool ok = f.Solve();
  if (c.reach) {
    EXPECT_TRUE(ok);
    for (int i = 0; i < np; ++i)
      EXPECT_NEAR(f.p[i], d.certified[i], 1e-6 * std::fabs(d.certified[i])) << c.name << " b" << i + 1;
  } else if (ok) {
    EXPECT_LT(f.rms, startRms);
  } else {
    for (int i = 0; i < np; ++i) EXPECT_EQ(f.p[i], start[i]) << "b" << i + 1;
    EXPECT_EQ(f.rms, startRms);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Nist, NistProblems,
    ::testing::Values(
        NistCase{"Misra1a", 1, Misra1a, {0, 0}, {1000, 0.01}, true},
        NistCase{"Misra1a", 2, Misra1a, {0, 0}, {1000, 0.01}, true},
        NistCase{"Thurber", 1, Thurber, {0, 0, 0, 0, 0, 0, 0}, {3000, 3000, 1500, 200, 3, 1, 0.2}, true},
        NistCase{"Thurber", 2, Thurber, {0, 0, 0, 0, 0, 0, 0}, {3000, 3000, 1500, 200, 3, 1, 0.2}, true},
        NistCase{"MGH09", 1, Mgh09, {-50, -50, -50, -50}, {50, 50, 50, 50}, false},
        NistCase{"MGH09", 2, Mgh09, {-1, -1, -1, -1}, {1, 1, 1, 1}, true},
        // In the wide box the second start is also hard.
        NistCase{"MGH09", 2, Mgh09, {-50, -50, -50, -50}, {50, 50, 50, 50}, false},
        NistCase{"BoxBOD", 1, BoxBod, {0, 0}, {500, 5}, true},
        NistCase{"BoxBOD", 2, BoxBod, {0, 0}, {500, 5}, true},
        NistCase{"Eckerle4", 1, Eckerle4, {0, 0.5, 400}, {10, 20, 500}, false},
        NistCase{"Eckerle4", 2, Eckerle4, {0, 0.5, 400}, {10, 20, 500}, true},
        NistCase{"Rat43", 1, Rat43, {0, 0, 0, 0.1}, {1500, 20, 3, 5}, true},
        NistCase{"Rat43", 2, Rat43, {0, 0, 0, 0.1}, {1500, 20, 3, 5}, true},
        NistCase{"Rat42", 1, Rat42, {0, 0, 0}, {200, 10, 2}, true},
        NistCase{"Rat42", 2, Rat42, {0, 0, 0}, {200, 10, 2}, true},
        NistCase{"DanWood", 1, DanWood, {0, 0}, {5, 10}, true},
        NistCase{"DanWood", 2, DanWood, {0, 0}, {5, 10}, true},
        NistCase{"Chwirut2", 1, Chwirut, {0, 0, 0}, {1, 0.1, 0.1}, true},
        NistCase{"Chwirut2", 2, Chwirut, {0, 0, 0}, {1, 0.1, 0.1}, true}),
    [](const ::testing::TestParamInfo<NistCase>& info) {
      return std::string(info.param.name) + "_start" + std::to_string(info.param.start) + "_" + std::to_string(info.index);
    });

}  // namespace
