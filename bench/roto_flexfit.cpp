// FitFlex on 32 to 512 flex points, 4 cameras, 200 frames (a catenary, its
// curves keyed at the projections plus 0.25 px of noise), beside
// scipy.optimize.least_squares (trust region, sparse Jacobian by finite
// differences over the band of three neighbouring points) minimising the
// same residuals from the same start. Rounds alternate ours and the peer's;
// the ratio is the peer's time over ours, min and median; both costs are
// printed (half the sum of squared residuals, by the peer's evaluation).
//   bench_roto_flexfit [rounds] [max points]   (defaults 3 and 512)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "benchreport.h"
#include "roto/flexfit.h"
#include "roto/testkit.h"
#include "support/testpaths.h"

namespace {

using Clock = std::chrono::steady_clock;
using rototest::FlexScene;
using rototest::FlexSceneSetup;

Vector Catenary(double t) {
  return Vector(6 * t - 3, 0.8 * std::cosh(1.5 * (2 * t - 1)) - 0.8 * std::cosh(1.5), 0.5 * std::sin(M_PI * t));
}

FlexSceneSetup Setup(int32_t points) {
  FlexSceneSetup sp;
  sp.truth = Catenary;
  sp.cameras = {Vector(0, 1, 15), Vector(11, 3, 9), Vector(-1, 12, 8), Vector(-9, -2, 11)};
  sp.drift = Vector(0.01, -0.005, 0.005);
  sp.frames = 200;
  sp.count = points;
  sp.noisePx = 0.25;
  sp.stiffness = 0.5;
  return sp;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const int maxN = argc > 2 ? std::max(32, std::atoi(argv[2])) : 512;
  const bool scipy = std::system("/usr/bin/python3 -c 'import scipy' >/dev/null 2>&1") == 0;
  if (!scipy) std::printf("scipy is not installed: our times only\n");
  std::printf("%-7s %10s %10s %14s %14s\n", "points", "ours ms", "scipy ms", "our cost", "scipy cost");
  const std::string base = "/tmp/bench_roto_flexfit_" + std::to_string(getpid());
  for (int32_t n = 32; n <= maxN; n *= 2) {
    FlexScene t(Setup(n));
    {
      FlexFitProbe probe(t.s.doc, t.flex);
      std::ofstream f(base + ".in");
      probe.Write(f);
    }
    const double g = FlexFitProbe(t.s.doc, t.flex).Scale();
    std::vector<double> ours, theirs, ratio;
    double peerCost = 0, ourCost = 0;
    for (int k = 0; k < rounds; ++k) {
      t.s.doc.BeginUndo();
      const auto t0 = Clock::now();
      FitFlex(t.s.doc, t.flex);
      ours.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
      const std::vector<Vector> way = FlexAxs(t.s.doc).FlexPoints(t.flex, FLEX_WAY);
      t.s.doc.AbandonUndo();
      if (!scipy) continue;
      {
        std::ofstream f(base + ".shape");
        f.precision(17);
        for (const Vector& p : way) f << p.x / g << " " << p.y / g << " " << p.z / g << "\n";
      }
      const std::string cmd = "/usr/bin/python3 '" + SourceDir() + "/bench/roto_flexfit.py' '" + base + ".in' '" + base +
                              ".shape' '" + base + ".out' >/dev/null 2>&1";
      double sec = 0;
      if (std::system(cmd.c_str()) == 0) {
        std::ifstream r(base + ".out");
        if (r >> sec >> peerCost >> ourCost) {
          theirs.push_back(sec);
          ratio.push_back(sec / ours.back());
        }
      }
    }
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    std::printf("%-7d %10.1f %10.1f %14.6g %14.6g\n", n, 1e3 * ours[ours.size() / 2],
                theirs.empty() ? 0.0 : 1e3 * theirs[theirs.size() / 2], ourCost, peerCost);
    ReportRatios(("  fit of " + std::to_string(n) + " points").c_str(), ratio);
    std::fflush(stdout);
  }
  for (const char* ext : {".in", ".shape", ".out"}) std::remove((base + ext).c_str());
  return 0;
}
