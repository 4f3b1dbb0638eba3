// Lens fixtures: parameter records of every model, from mild to strong, and
// central finite differences of the mapping operations.
#pragma once

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "lens/lenseng.h"
#include "lens/lensparms.h"

struct TestLens {
  std::string name;
  SolverLensParms parms;
};

// The identity lens of a model with some parameters set.
inline SolverLensParms LensOf(int32_t model, std::initializer_list<std::pair<int32_t, double>> set,
                              double squeeze = 1.0) {
  SolverLensParms p;
  p.model = model;
  p.squeeze = squeeze;
  if (model != 1)
    for (int32_t i = 0; i < ObjLensParmCount(model); ++i) p.adv[i] = LensParmDefault(model, i);
  for (const auto& [i, v] : set) p.adv[i] = v;
  return p;
}

inline SolverLensParms ClassicLens(double q, double c, double k, double cu = 0.0, double cv = 0.0,
                                   double squash = 1.0, double slope = 1.0, int32_t zoom = 0) {
  SolverLensParms p;
  p.quadratic = q;
  p.cubic = c;
  p.quartic = k;
  p.centerU = cu;
  p.centerV = cv;
  p.squash = squash;
  p.squashSlope = slope;
  p.zoomDistortion = zoom;
  return p;
}

// Mild, strong barrel and strong pincushion lenses of every model, and rotated
// anamorphic ones (squeeze 2) of the anamorphic models.
inline std::vector<TestLens> LensCatalog() {
  std::vector<TestLens> v;
  v.push_back({"classic mild", ClassicLens(0.05, 0.0, 0.0)});
  v.push_back({"classic barrel", ClassicLens(-0.12, 0.01, -0.004, 0.01, -0.02)});
  v.push_back({"classic pincushion", ClassicLens(0.2, 0.0, 0.05)});
  v.push_back({"classic squashed", ClassicLens(-0.08, 0.02, 0.003, 0.0, 0.0, 0.64, 1.3)});
  v.push_back({"classic negative squash", ClassicLens(0.06, 0.05, 0.01, 0.0, 0.0, -0.36)});
  v.push_back({"classic zoom", ClassicLens(0.3, 0.0, 0.0, 0.0, 0.0, 1.0, 1.0, 1)});
  for (int32_t m : {2, 6}) {
    const std::string n = m == 2 ? "model 2 " : "model 6 ";
    v.push_back({n + "mild", LensOf(m, {{0, 0.05}})});
    v.push_back({n + "barrel", LensOf(m, {{0, -0.2}, {3, 0.03}, {1, 0.01}, {2, -0.012}, {4, 0.004}, {5, -0.003},
                                          {6, 0.01}, {7, -0.02}})});
    v.push_back({n + "pincushion", LensOf(m, {{0, 0.2}, {3, 0.06}, {1, -0.01}})});
  }
  v.push_back({"model 4 mild", LensOf(4, {{0, 0.05}})});
  v.push_back({"model 4 barrel", LensOf(4, {{0, -0.15}, {1, 0.02}, {2, -0.01}, {3, 1.2}, {4, 1.1}, {5, 0.01}, {6, 0.02}})});
  v.push_back({"model 4 pincushion", LensOf(4, {{0, 0.2}, {2, 0.05}, {3, 0.8}, {4, 0.9}})});
  for (int32_t m : {3, 7}) {
    const std::string n = "model " + std::to_string(m) + " ";
    v.push_back({n + "mild", LensOf(m, {{0, 0.05}, {9, 0.04}})});
    v.push_back({n + "barrel", LensOf(m, {{0, -0.15}, {1, 0.02}, {2, 0.01}, {3, -0.004}, {4, 0.002}, {5, 0.001},
                                          {9, -0.12}, {10, -0.01}, {11, 0.008}, {13, 0.001}, {14, -0.001}})});
    v.push_back({n + "pincushion", LensOf(m, {{0, 0.18}, {2, 0.04}, {9, 0.15}, {11, 0.03}, {16, 0.002}})});
    v.push_back({n + "rotated anamorphic",
                 LensOf(m, {{0, -0.08}, {1, 0.01}, {9, -0.06}, {18, 0.01}, {19, -0.015}, {20, 1.05}, {21, 0.97},
                            {22, 0.04}}, 2.0)});
  }
  for (int32_t m : {5, 8}) {
    const std::string n = "model " + std::to_string(m) + " ";
    v.push_back({n + "mild", LensOf(m, {{0, 0.05}})});
    v.push_back({n + "barrel", LensOf(m, {{0, -0.15}, {1, 0.02}, {2, 0.01}, {3, -0.004}, {4, 0.002}, {5, 0.001},
                                          {6, -0.0005}, {7, 0.0003}, {8, 0.0002}})});
    v.push_back({n + "pincushion", LensOf(m, {{0, 0.18}, {2, 0.04}, {5, 0.003}})});
    v.push_back({n + "rotated anamorphic",
                 LensOf(m, {{0, -0.08}, {1, 0.01}, {9, 0.01}, {10, -0.015}, {11, 1.05}, {12, 0.97}, {13, -0.04}},
                        2.0)});
  }
  for (int32_t m = 9; m <= 12; ++m) {
    const std::string n = "model " + std::to_string(m) + " ";
    v.push_back({n + "plain", LensOf(m, {})});
    v.push_back({n + "barrel", LensOf(m, {{0, -0.05}, {1, 0.01}, {4, 1.1}, {5, 0.9}, {6, 0.01}, {7, -0.01}})});
    v.push_back({n + "pincushion", LensOf(m, {{0, 0.08}, {1, 0.02}, {2, 0.003}, {3, 0.0005}, {4, 0.9}, {5, 1.1}})});
  }
  return v;
}

// Central differences of distort by the point (columns 0, 1) and by each
// advanced parameter (columns 2 ..).
inline void NumericJacobian(const SolverLensParms& p, double aspect, const Point& in, double F,
                            std::vector<double>& du, std::vector<double>& dv) {
  const int32_t n = p.model == 1 ? 0 : ObjLensParmCount(p.model);
  du.assign(static_cast<size_t>(2 + n), 0.0);
  dv.assign(static_cast<size_t>(2 + n), 0.0);
  auto at = [&](const SolverLensParms& q, const Point& x) {
    SolverLensEng e(q, aspect);
    return e.Distort(x, F);
  };
  for (int32_t j = 0; j < 2 + n; ++j) {
    SolverLensParms a = p, b = p;
    Point xa = in, xb = in;
    double h = 1e-6;
    if (j == 0) xa.x += h, xb.x -= h;
    if (j == 1) xa.y += h, xb.y -= h;
    if (j >= 2) {
      h = 1e-6 * std::max(1.0, std::fabs(p.adv[j - 2]));
      a.adv[j - 2] += h;
      b.adv[j - 2] -= h;
    }
    const Point fa = at(a, xa), fb = at(b, xb);
    du[static_cast<size_t>(j)] = (fa.x - fb.x) / (2.0 * h);
    dv[static_cast<size_t>(j)] = (fa.y - fb.y) / (2.0 * h);
  }
}
