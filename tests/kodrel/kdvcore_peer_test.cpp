// Transform values against numpy and scipy on random transforms.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kodrel/interp.h"
#include "kodrel/testkit.h"
#include "support/testpaths.h"

namespace {

// Radians per degree: the script attributes give angles in degrees, the peer rows hold radians.
constexpr double kRad = 0.017453292519943295;

// A Python that has scipy, or empty.
std::string PeerPython() {
  // The fixed path is tried before a search of PATH. The import itself is the probe, and its exit
  // status decides.
  for (const char* py : {"/usr/bin/python3", "python3"}) {
    const std::string cmd = std::string(py) + " -c 'import numpy, scipy.spatial.transform' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) == 0) return py;
  }
  return "";
}

// Runs the peer script for count random cases and parses one case per output line. The result is
// empty when no suitable Python exists, which the test turns into a skip. The process id in the
// file name keeps test processes running at the same time apart.
std::vector<std::vector<double>> PeerCases(int count, int seed) {
  std::vector<std::vector<double>> cases;
  const std::string py = PeerPython();
  if (py.empty()) return cases;
  const std::string out = ::testing::TempDir() + "kdv_peer_" + std::to_string(getpid()) + ".txt";
  const std::string cmd = py + " " + SourceDir() + "/tests/kodrel/transform_peer.py " + std::to_string(count) + " " +
                          std::to_string(seed) + " > " + out;
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream f(out);
  for (std::string line; std::getline(f, line);) {
    std::istringstream s(line);
    std::vector<double> v;
    for (double d; s >> d;) v.push_back(d);
    EXPECT_EQ(v.size(), 61u);
    // A row of the wrong length fails the test and is dropped, because the caller indexes up to
    // element 60 without checking.
    if (v.size() == 61u) cases.push_back(v);
  }
  std::remove(out.c_str());
  return cases;
}

// Takes 12 numbers row by row, four rows of three, so m[3][1] comes from r[10].
Transform FromRows(const double* r) {
  Transform t;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j) t.m[i][j] = r[i * 3 + j];
  return t;
}

void ExpectNear(const std::vector<double>& got, const double* want, int n, double tol, const char* what) {
  // A fatal check leaves just this helper, before got could be indexed past its end; the calling
  // test goes on.
  ASSERT_EQ(static_cast<int>(got.size()), n) << what;
  for (int k = 0; k < n; ++k) EXPECT_NEAR(got[k], want[k], tol) << what << " " << k;
}

TEST(KdvCorePeer, TransformArithmeticAndAnglesMatchNumpyAndScipy) {
  // The fixed seed is passed on with the count, so the peer script gets the same request on every
  // run.
  const auto cases = PeerCases(300, 20261228);
  if (cases.empty()) GTEST_SKIP() << "no python3 with numpy and scipy";
  RecordingHost host;
  {
    KdvInterp in;
    for (const auto& c : cases) {
      // A row holds a, b, a then b, and the inverse of b, 12 numbers each, then the determinant of
      // b at 48 and four angle triples of a from 49, 61 in all.
      const double* a = c.data();
      const double* b = a + 12;
      const double* ab = a + 24;
      const double* binv = a + 36;
      const double det = c[48];
      const double* ang = a + 49;  // XYZ, ZXY, ZYX, YXZ, radians about X, Y, Z
      KdvHold ta(new TransformThing(&in, FromRows(a), 1));
      KdvHold tb(new TransformThing(&in, FromRows(b), 1));
      Args arg{tb.Get()};
      ExpectNear(Components(ta->Call("*", arg.tab, 1)), ab, 12, 1e-12, "a then b");
      ExpectNear(Components(tb->GetAttr("inv", 1)), binv, 12, 1e-10, "inverse");
      EXPECT_NEAR(KdvHold(tb->GetAttr("det", 1))->ToDouble(), det, 1e-12);
      // A point through a then b equals the point through the composition.
      KdvHold p(new VectorThing(&in, Vector(0.5, -1.5, 2), 1));
      // Multiplying applies the left operand first, so p * a * b must equal p * (a * b).
      Args at{ta.Get()}, bt{tb.Get()};
      KdvHold pa(p->Call("*", at.tab, 1));
      Args abt{KdvHold(ta->Call("*", arg.tab, 1)).Get()};
      const auto twice = Components(KdvHold(pa->Call("*", bt.tab, 1)).Get());
      ExpectNear(Components(p->Call("*", abt.tab, 1)), twice.data(), 3, 1e-11, "point");

      const char* names[] = {"angXYZ", "angZXY", "angZYX", "angYXZ"};
      for (int o = 0; o < 4; ++o) {
        std::vector<double> deg = Components(ta->GetAttr(names[o], 1));
        for (double& d : deg) d *= kRad;
        // Triple o starts at ang + 3 * o, so angZYX with o = 2 is compared with elements 55 to 57
        // of the row.
        ExpectNear(deg, ang + 3 * o, 3, 1e-12, names[o]);
      }
      // "ang" by the rotation-order global: 1 XYZ, 2 ZYX, 3 YXZ, else ZXY.
      const int orderOf[] = {1, 0, 2, 3};  // rotOrder value of each of the four above
      for (int o = 0; o < 4; ++o) {
        // The order must be assigned before "ang" is read. For o = 1 the value is 0, which
        // exercises the fallback to ZXY.
        in.rotOrderVar->Assign(new DoubleThing(&in, orderOf[o], 1));
        std::vector<double> deg = Components(ta->GetAttr("ang", 1));
        for (double& d : deg) d *= kRad;
        ExpectNear(deg, ang + 3 * o, 3, 1e-12, "ang");
      }
      // Building the rotation back from its YXZ angles gives the rotation.
      const double* yxz = ang + 9;
      Transform back;
      // The angles are passed as X, Y, Z although they are applied in YXZ order.
      back.RotFromAnglesYXZ(Vector(yxz[0], yxz[1], yxz[2]));
      // Angles describe the rotation alone, so the fourth row is left out.
      for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(back.m[r][k], a[r * 3 + k], 1e-12);
    }
  }
  EXPECT_TRUE(host.texts.empty());
  // The interpreter and all holders are gone by here, so any value still counted was leaked.
  EXPECT_EQ(KdvRef::LiveCount(), 0);
}

}  // namespace
