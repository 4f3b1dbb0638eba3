// Stabiliser rotation angles against numpy: numpy builds Rz(a) Rx(b) Ry(c)
// from random angles (some matrices scaled off unit length) and the angles
// must come back within 1e-12.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "solver/stabangles.h"

namespace {

// numpy lives with the system's Python; a Python found first on the path may lack it.
std::string RunNumpy(const char* script) {
  std::string out;
  for (const char* py : {"/usr/bin/python3", "python3"}) {
    const std::string cmd = std::string(py) + " -c '" + script + "' 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) continue;
    char buf[4096];
    size_t n;
    out.clear();
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    if (pclose(p) == 0 && !out.empty()) return out;
  }
  return std::string();
}

const char* kScript = R"(
import numpy as np
rng = np.random.default_rng(145)
def rz(a): c, s = np.cos(a), np.sin(a); return np.array([[c, -s, 0], [s, c, 0], [0, 0, 1.0]])
def rx(a): c, s = np.cos(a), np.sin(a); return np.array([[1.0, 0, 0], [0, c, -s], [0, s, c]])
def ry(a): c, s = np.cos(a), np.sin(a); return np.array([[c, 0, s], [0, 1.0, 0], [-s, 0, c]])
for i in range(40):
    a, c = rng.uniform(-3.1, 3.1, 2)
    b = rng.uniform(-1.5, 1.5)
    scale = 1.0 if i % 3 else rng.uniform(0.2, 5.0)
    m = scale * (rz(a) @ rx(b) @ ry(c))
    print(" ".join(repr(float(x)) for x in list(m.flatten()) + [a, b, c]))
)";

TEST(StabAngles, ZXYDecompositionMatchesNumpy) {
  const std::string out = RunNumpy(kScript);
  if (out.empty()) GTEST_SKIP() << "python3 with numpy is not installed";
  std::istringstream in(out);
  int rows = 0;
  double m[3][3], a, b, c;
  while (in >> m[0][0] >> m[0][1] >> m[0][2] >> m[1][0] >> m[1][1] >> m[1][2] >> m[2][0] >> m[2][1] >> m[2][2] >> a >>
         b >> c) {
    double u, v, roll;
    StabRotationAngles(m, u, v, roll);
    EXPECT_NEAR(v, a, 1e-12) << rows;
    EXPECT_NEAR(u, b, 1e-12) << rows;
    EXPECT_NEAR(roll, c, 1e-12) << rows;
    ++rows;
  }
  EXPECT_EQ(rows, 40);
}

TEST(StabAngles, IdentityIsZero) {
  const double m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  double u = 9, v = 9, roll = 9;
  StabRotationAngles(m, u, v, roll);
  EXPECT_EQ(u, 0.0);
  EXPECT_EQ(v, 0.0);
  EXPECT_EQ(roll, 0.0);
}

}  // namespace
