#include "lens/lensbranch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "lens/lenseng.h"
#include "lens/testkit.h"
#include "support/tempdir.h"
#include "support/testpaths.h"

namespace {

RayPoly FromRoots(std::initializer_list<double> roots) {
  RayPoly p(1.0);
  for (double r : roots) p = p * RayPoly::Lin(1.0, -1.0 / r);
  return p;
}

TEST(LensBranchTest, FirstNonPositiveFindsTheFirstZeroOnThePath) {
  struct Row {
    const char* name;
    RayPoly p;
    double want;  // 2: positive on [0, 1]
  } rows[] = {
      {"two roots", FromRoots({0.7, 0.3}), 0.3},
      {"root past the end", FromRoots({1.2}), 2.0},
      {"root just inside the end", FromRoots({0.999999, 3.0}), 0.999999},
      {"negative roots only", FromRoots({-0.2, -0.5, -0.9}), 2.0},
      {"double root (a tangency counts as a zero)", FromRoots({0.5, 0.5}), 0.5},
      {"no real root", 1.0 - 2.0 * RayPoly::Lin(0.0, 1.0) + 2.0 * RayPoly::Lin(0.0, 1.0) * RayPoly::Lin(0.0, 1.0), 2.0},
      {"degree 12, close roots", FromRoots({0.96, 0.95, 1.5, -0.3, 2.0, 4.0, -1.0, 0.97, 3.0, -2.5, 5.0, 1.1}), 0.95},
      {"degree 6, a pair of roots inside, positive at both ends", FromRoots({0.6, 0.61, 1.3, -0.5, 2.0, 3.0}), 0.6},
      {"degree 6, roots just past the end", FromRoots({1.000001, 1.00001, 1.3, -0.5, 2.0, 3.0}), 2.0},
      {"negative at the start", RayPoly(-1.0), 0.0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_NEAR(FirstNonPositive(r.p), r.want, 1e-7);
    EXPECT_EQ(PositiveOnPath(r.p), r.want > 1.0);
  }
}

struct Cube {
  template <class T>
  void operator()(const T& x, const T& y, T& ox, T& oy) const {
    ox = x * x * x;
    oy = y * y * y;
  }
};
struct Fold {
  template <class T>
  void operator()(const T& x, const T& y, T& ox, T& oy) const {
    ox = x + y;
    oy = x + y;
  }
};

TEST(LensBranchTest, FlatJacobianEndsTheIterationAsConverged) {
  double zx, zy;
  // From t / 2 = (5e-5, 5e-5) the Jacobian 3 z^2 is below 1e-8 everywhere.
  EXPECT_EQ(lensnewton::Newton(Cube{}, 1e-4, 1e-4, zx, zy), 1);
  EXPECT_DOUBLE_EQ(zx, 5e-5);
  EXPECT_DOUBLE_EQ(zy, 5e-5);
  // A singular but not flat Jacobian still ends it as not converged.
  EXPECT_EQ(lensnewton::Newton(Fold{}, 1.0, 1.0, zx, zy), 0);
}

// ---- every model over the image against numpy's branch ends ----

constexpr double kAspect = 16.0 / 9.0, kF = 1.7;
constexpr double kHalfW = 960.0, kHalfH = 540.0;  // a 1920 x 1080 image

double Px(const Point& a, const Point& b) { return std::hypot((a.x - b.x) * kHalfW, (a.y - b.y) * kHalfH); }

struct StrongLens {
  std::string name;
  SolverLensParms parms;
};

// Strong lenses of every model with their distortion coefficients scaled by k.
std::vector<StrongLens> StrongLenses(double k) {
  std::vector<StrongLens> v;
  v.push_back({"classic", ClassicLens(-0.12 * k, 0.01 * k, -0.01 * k, 0.01, -0.02, 0.9)});
  // The terms act on the radius over F: about F^2 stronger to fold alike.
  v.push_back({"classic zoom", ClassicLens(-0.35 * k, 0.05 * k, -0.08 * k, 0.01, -0.02, 0.9, 1.0, 1)});
  // Negative squash: two tables, the cubic term dropped.
  v.push_back({"classic negative squash", ClassicLens(-0.12 * k, 0.01 * k, -0.01 * k, 0.01, -0.02, -0.3)});
  auto scaled = [k](int32_t model, std::initializer_list<std::pair<int32_t, double>> set, int32_t ncoef,
                    double sqz = 1.0) {
    SolverLensParms p = LensOf(model, set, sqz);
    for (int32_t i = 0; i < ncoef; ++i) p.adv[i] *= k;
    return p;
  };
  for (int32_t m : {2, 6})
    v.push_back({"model " + std::to_string(m),
                 scaled(m, {{0, -0.3}, {1, 0.01}, {2, -0.012}, {3, 0.04}, {4, 0.004}, {5, -0.003}, {6, 0.01},
                            {7, -0.02}}, 6)});
  v.push_back({"model 4", scaled(4, {{0, -0.25}, {1, 0.03}, {2, -0.02}, {3, 1.2}, {4, 1.1}, {5, 0.01}, {6, 0.02}}, 3)});
  for (int32_t m : {3, 7})
    v.push_back({"model " + std::to_string(m),
                 scaled(m, {{0, -0.25}, {1, 0.03}, {2, 0.02}, {3, -0.01}, {4, 0.005}, {5, -0.004}, {6, 0.001},
                            {9, -0.22}, {10, -0.02}, {11, 0.015}, {12, 0.004}, {14, -0.003}, {18, 0.01},
                            {19, -0.015}, {20, 1.05}, {21, 0.97}, {22, 0.04}}, 18, 1.2)});
  for (int32_t m : {5, 8})
    v.push_back({"model " + std::to_string(m),
                 scaled(m, {{0, -0.25}, {1, 0.03}, {2, 0.02}, {3, -0.01}, {4, 0.005}, {5, -0.004}, {7, 0.001},
                            {9, 0.01}, {10, -0.015}, {11, 1.05}, {12, 0.97}, {13, -0.04}}, 9, 1.2)});
  // Strong harmonic terms fold the map sideways inside the frame.
  for (int32_t m : {3, 7})
    v.push_back({"model " + std::to_string(m) + " sideways",
                 scaled(m, {{0, -0.12}, {1, 0.2}, {3, -0.12}, {4, 0.1}, {8, 0.03}, {9, -0.1}, {10, -0.2},
                            {12, 0.12}, {13, -0.08}, {20, 1.02}, {21, 0.98}, {22, -0.03}}, 18)});
  for (int32_t m : {5, 8})
    v.push_back({"model " + std::to_string(m) + " sideways",
                 scaled(m, {{0, -0.12}, {1, 0.2}, {3, -0.12}, {4, 0.1}, {8, 0.03}, {11, 1.02}, {12, 0.98},
                            {13, 0.03}}, 9)});
  for (int32_t m = 9; m <= 12; ++m)
    v.push_back({"model " + std::to_string(m),
                 scaled(m, {{0, -0.15}, {1, 0.01}, {4, 1.4}, {5, 0.9}, {6, 0.01}, {7, -0.01}}, 4)});
  return v;
}

// The models whose closed form is the distortion (the others: undistortion).
bool ClosedDistorts(int32_t model) { return model <= 5; }

void WriteLens(std::ofstream& q, const SolverLensParms& p) {
  char buf[64];
  q << "L " << p.model;
  for (double x : {kAspect, p.squeeze, kF}) {
    std::snprintf(buf, sizeof buf, " %.17g", x);
    q << buf;
  }
  if (p.model == 1) {
    for (double x : {p.quadratic, p.cubic, p.quartic, p.centerU, p.centerV, p.squash, p.refFocal, p.squashSlope}) {
      std::snprintf(buf, sizeof buf, " %.17g", x);
      q << buf;
    }
    q << " " << p.zoomDistortion;
  } else {
    for (int32_t i = 0; i < ObjLensParmCount(p.model); ++i) {
      std::snprintf(buf, sizeof buf, " %.17g", p.adv[i]);
      q << buf;
    }
  }
  q << "\n";
}

void WritePoints(std::ofstream& q, const std::vector<Point>& pts) {
  char buf[96];
  for (const Point& p : pts) {
    std::snprintf(buf, sizeof buf, "P %.17g %.17g\n", p.x, p.y);
    q << buf;
  }
}

struct LensRun {
  std::string name;
  SolverLensParms parms;
  std::vector<Point> grid;
  std::vector<int32_t> closedOk;       // the closed form's flag at each grid point
  std::vector<Point> inverted;         // the iterative direction's valid results
  std::vector<size_t> invertedFrom;    // their grid points
  double worstPx = 0.0;                // round trips of valid points
  int32_t backFlagged = 0;             // valid points whose round trip is not valid
  int32_t badRoundTrips = 0;
  // The derivative operation on the distort input grid (every other point).
  std::vector<Point> jacAt;       // where numpy differentiates: the input, or the iterative answer
  std::vector<Point> derivIn;     // the derivative operation's input there
  int32_t derivPast = 0;          // iterative distort invalid there
  int32_t derivPastFlagged = 0;   // ... and the derivative operation reports no answer
  int32_t derivLost = 0;          // iterative distort valid, derivative operation no answer
  double derivOutDiff = 0.0;      // its point against the distort's, pixels
};

// The fisheyes' derivative grid spans this many times the image.
constexpr double kWide = 4.0;

// Whether grid point g is on the derivative subgrid (every other row and column).
bool OnDerivGrid(size_t g, int32_t n) { return (g / n) % 2 == 0 && (g % n) % 2 == 0; }

// The derivative operation's answers at grid point p: row 0 then row 1 of
// [dPt | dParm]; false when it reports no answer.
bool DerivRow(const SolverLensEng& e, const Point& p, Point& out, std::vector<double>& row) {
  Matrix dPt, dParm;
  if (!e.distortDeriv(e, p, out, kF, dPt, dParm)) return false;
  row.clear();
  for (int32_t i = 0; i < 2; ++i) {
    for (int32_t j = 0; j < 2; ++j) row.push_back(dPt(i, j));
    for (int32_t j = 0; j < dParm.n; ++j) row.push_back(dParm(i, j));
  }
  return true;
}

TEST(LensBranchTest, EveryModelStaysOnTheCentreBranchOverTheImage) {
  TempDir dir;
  ASSERT_FALSE(dir.Path().empty());
  constexpr int32_t kN = 101;
  std::vector<Point> grid;
  for (int32_t i = 0; i < kN; ++i)
    for (int32_t j = 0; j < kN; ++j) grid.emplace_back(-1.0 + 2.0 * j / (kN - 1), -1.0 + 2.0 * i / (kN - 1));

  std::vector<LensRun> runs;
  for (double k : {1.0, 1.5, 2.0})
    for (const StrongLens& L : StrongLenses(k)) {
      char tag[32];
      std::snprintf(tag, sizeof tag, " at %gx", k);
      LensRun r{L.name + tag, L.parms, grid, {}, {}, {}};
      SolverLensEng e(L.parms, kAspect);
      const bool cd = ClosedDistorts(L.parms.model);
      auto closed = [&](const Point& p, int32_t* ok) { return cd ? e.Distort(p, kF, ok) : e.Undistort(p, kF, ok); };
      auto iterative = [&](const Point& p, int32_t* ok) {
        return cd ? e.Undistort(p, kF, ok) : e.Distort(p, kF, ok);
      };
      for (size_t g = 0; g < grid.size(); ++g) {
        const Point& p = grid[g];
        int32_t ok = 0, ok2 = 0;
        const Point q = closed(p, &ok);
        r.closedOk.push_back(ok);
        if (ok) {
          const Point b = iterative(q, &ok2);
          const double d = Px(b, p);
          r.worstPx = std::max(r.worstPx, d);
          if (!ok2) ++r.backFlagged;
          if (!(d <= 1e-6)) ++r.badRoundTrips;
        }
        const Point z = iterative(p, &ok);
        if (ok) {
          r.inverted.push_back(z);
          r.invertedFrom.push_back(g);
          const Point b = closed(z, &ok2);
          const double d = Px(b, p);
          r.worstPx = std::max(r.worstPx, d);
          if (!ok2) ++r.backFlagged;
          if (!(d <= 1e-6)) ++r.badRoundTrips;
        }
      }
      if (L.parms.model != 1)
        for (size_t g = 0; g < grid.size(); ++g) {
          if (!OnDerivGrid(g, kN)) continue;
          // A fisheye's grid reaches out to wide angles, past its fold.
          const Point p = L.parms.model >= 9 ? Point(grid[g].x * kWide, grid[g].y * kWide) : grid[g];
          int32_t ok = 0;
          const Point want = e.Distort(p, kF, &ok);
          Point out;
          std::vector<double> row;
          const bool has = DerivRow(e, p, out, row);
          if (!cd && !ok) {
            ++r.derivPast;
            if (!has) ++r.derivPastFlagged;
            continue;
          }
          if (!has) {
            ++r.derivLost;
            continue;
          }
          r.derivOutDiff = std::max(r.derivOutDiff, Px(out, want));
          r.jacAt.push_back(cd ? p : out);
          r.derivIn.push_back(p);
        }
      runs.push_back(std::move(r));
    }

  {
    std::ofstream q(dir.File("queries.txt"));
    for (const LensRun& r : runs) {
      WriteLens(q, r.parms);
      WritePoints(q, r.grid);
      WriteLens(q, r.parms);
      WritePoints(q, r.inverted);
      // The iterative derivative answers, on the closed form's side.
      WriteLens(q, r.parms);
      if (!ClosedDistorts(r.parms.model)) WritePoints(q, r.jacAt);
    }
  }
  // numpy's branch ends (tests/lens/lensfold_ref.py), with Debian's interpreter.
  const std::string cmd = "/usr/bin/python3 '" + SourceDir() + "/tests/lens/lensfold_ref.py' '" +
                          dir.File("queries.txt") + "' '" + dir.File("answers.bin") + "'";
  if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "numpy did not run";
  std::vector<double> ends;
  {
    std::ifstream a(dir.File("answers.bin"), std::ios::binary | std::ios::ate);
    const auto bytes = static_cast<size_t>(a.tellg());
    ends.resize(bytes / 8);
    a.seekg(0);
    a.read(reinterpret_cast<char*>(ends.data()), static_cast<std::streamsize>(ends.size() * 8));
  }
  size_t want = 0;
  for (const LensRun& r : runs)
    want += r.grid.size() + r.inverted.size() + (ClosedDistorts(r.parms.model) ? 0 : r.jacAt.size());
  ASSERT_EQ(ends.size(), want);

  // numpy's Jacobians of the closed forms at the derivative operation's points.
  {
    std::ofstream q(dir.File("jac.txt"));
    for (const LensRun& r : runs) {
      if (r.jacAt.empty()) continue;
      WriteLens(q, r.parms);
      WritePoints(q, r.jacAt);
    }
  }
  const std::string jcmd = "/usr/bin/python3 '" + SourceDir() + "/tests/lens/lensfold_ref.py' --jac '" +
                           dir.File("jac.txt") + "' '" + dir.File("jac.bin") + "'";
  ASSERT_EQ(std::system(jcmd.c_str()), 0);
  std::vector<double> jref;
  {
    std::ifstream a(dir.File("jac.bin"), std::ios::binary | std::ios::ate);
    const auto bytes = static_cast<size_t>(a.tellg());
    jref.resize(bytes / 8);
    a.seekg(0);
    a.read(reinterpret_cast<char*>(jref.data()), static_cast<std::streamsize>(jref.size() * 8));
  }
  size_t jwant = 0;
  for (const LensRun& r : runs) jwant += r.jacAt.size() * 2 * (2 + (r.parms.model == 1 ? 0 : ObjLensParmCount(r.parms.model)));
  ASSERT_EQ(jref.size(), jwant);

  // A point within this much of its branch's end counts either way.
  constexpr double kMargin = 1e-6;
  size_t at = 0, jat = 0;
  for (const LensRun& r : runs) {
    SCOPED_TRACE(r.name);
    // The derivatives against numpy's, relative to the size of each column.
    double worstRel = 0.0;
    int32_t badJac = 0;
    if (!r.jacAt.empty()) {
      SolverLensEng e(r.parms, kAspect);
      const int32_t cols = 2 + ObjLensParmCount(r.parms.model);
      for (size_t i = 0; i < r.jacAt.size(); ++i) {
        Point out;
        std::vector<double> row;
        ASSERT_TRUE(DerivRow(e, r.derivIn[i], out, row));
        ASSERT_EQ(row.size(), static_cast<size_t>(2 * cols));
        for (int32_t j = 0; j < cols; ++j) {
          const double ru = jref[jat + j], rv = jref[jat + cols + j];
          const double scale = std::max(1.0, std::fabs(ru) + std::fabs(rv));
          const double du = std::fabs(row[j] - ru) / scale, dv = std::fabs(row[cols + j] - rv) / scale;
          if (!(du <= 1e-7 && dv <= 1e-7)) ++badJac;
          worstRel = std::max({worstRel, du, dv});
        }
        jat += 2 * cols;
      }
      std::printf("%-24s deriv: past fold %4d flagged %4d | valid lost %d | point off %.1e px | "
                  "%zu Jacobians worst %.1e\n",
                  r.name.c_str(), r.derivPast, r.derivPastFlagged, r.derivLost, r.derivOutDiff, r.jacAt.size(),
                  worstRel);
    }
    // Where the iterative distort has no answer the derivative operation
    // reports none; where it has one, the same point, and the closed form's
    // derivatives through it.
    EXPECT_EQ(r.derivPastFlagged, r.derivPast);
    EXPECT_EQ(r.derivLost, 0);
    EXPECT_LE(r.derivOutDiff, 1e-9);
    EXPECT_EQ(badJac, 0);
    int32_t past = 0, pastFlagged = 0, inside = 0, insideValid = 0, offBranch = 0;
    for (size_t g = 0; g < r.grid.size(); ++g) {
      const double s = ends[at++];
      if (s < 1.0 - kMargin) {
        ++past;
        if (!r.closedOk[g]) ++pastFlagged;
      } else if (s > 1.0 + kMargin) {
        ++inside;
        if (r.closedOk[g]) ++insideValid;
      }
    }
    for (size_t i = 0; i < r.inverted.size(); ++i)
      if (ends[at++] < 1.0 - kMargin) ++offBranch;
    int32_t derivOffBranch = 0;
    if (!ClosedDistorts(r.parms.model))
      for (size_t i = 0; i < r.jacAt.size(); ++i)
        if (ends[at++] < 1.0 - kMargin) ++derivOffBranch;
    EXPECT_EQ(derivOffBranch, 0);
    std::printf("%-24s past fold %5d flagged %5d | on branch %5d valid %5d | inverse valid %5d off branch %d | "
                "round trip worst %.2e px\n",
                r.name.c_str(), past, pastFlagged, inside, insideValid, static_cast<int32_t>(r.inverted.size()),
                offBranch, r.worstPx);
    // Every point past a fold is flagged; the inverse never answers a point on another branch.
    EXPECT_EQ(pastFlagged, past);
    EXPECT_EQ(offBranch, 0);
    // Every valid point round-trips, as valid, within 1e-6 pixel.
    EXPECT_EQ(r.badRoundTrips, 0);
    EXPECT_EQ(r.backFlagged, 0);
    EXPECT_LE(r.worstPx, 1e-6);
    // And the branch itself stays valid (the fold test's outward step may
    // drop a point right at its end).
    EXPECT_GE(insideValid, inside - inside / 100);
  }
}

}  // namespace

// The square test answers true only where the polynomial stays positive: a
// product that is, a bowl that dips below zero inside, one that touches zero
// at the centre and one that is zero along an edge.
TEST(LensBranchTest, PositiveOnSquareOnlyForPolynomialsPositiveThere) {
  struct Case {
    const char* name;
    double (*f)(double, double);
    bool positive;
  } cases[] = {
      {"1 + s t", [](double s, double t) { return 1.0 + s * t; }, true},
      {"2 - s^8 t^8", [](double s, double t) { return 2.0 - std::pow(s, 8) * std::pow(t, 8); }, true},
      {"bowl dipping below zero",
       [](double s, double t) { return (s - 0.5) * (s - 0.5) + (t - 0.5) * (t - 0.5) - 0.01; }, false},
      {"bowl touching zero", [](double s, double t) { return (s - 0.5) * (s - 0.5) + (t - 0.5) * (t - 0.5); }, false},
      {"zero along s = 1", [](double s, double t) { return (1.0 - s) * (1.0 + t); }, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    double v[kPathNodes][kPathNodes];
    for (int32_t i = 0; i < kPathNodes; ++i)
      for (int32_t j = 0; j < kPathNodes; ++j) v[i][j] = k.f(PathNode(i), PathNode(j));
    EXPECT_EQ(PositiveOnSquare(v), k.positive);
  }
}
