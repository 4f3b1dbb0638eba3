// Native helper of the solve-dialog test, built against the engine library:
// writes a generated shot as a scene file whose camera is solved from
// nothing (automatic mode, no path, no tracker positions, a wrong field of
// view), or one whose solve must fail (seed-point mode without seed points).
// With --time it also runs the headless solve of the written file and prints
// the result and the seconds it took.
//   zvsolvescene PATH FRAMES TRACKERS SEED auto|fail [--time]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "phases/solveall.h"
#include "phases/testkit.h"
#include "scenedb/iosvc.h"
#include "../support/phaseforms.h"

int main(int argc, char** argv) {
  if (argc < 6 || argc > 7) {
    std::fprintf(stderr, "usage: zvsolvescene PATH FRAMES TRACKERS SEED auto|fail [--time]\n");
    return 2;
  }
  const char* path = argv[1];
  const int32_t frames = std::atoi(argv[2]), trackers = std::atoi(argv[3]);
  const uint32_t seed = static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10));
  const bool fail = std::strcmp(argv[5], "fail") == 0;
  InstallPhaseForms();
  GenOptions opt;
  opt.frames = frames;
  opt.trackers = trackers;
  opt.noise = 1e-4;
  opt.gapRate = 0.0;
  opt.lensMode = FOV_FIXED;
  GenScene g = MakeScene(seed, opt);
  phtest::BakeTruth(g);
  MemPhase& p = g.phase;
  p.objs[0].mode = fail ? SOLVE_SEED_POINTS : SOLVE_AUTO;
  p.objs[0].solved.clear();
  for (auto& [f, v] : p.objs[0].fov) v = 50.0 * M_PI / 180.0;
  for (MemTrk& t : p.trks) t.isSolved = false, t.solvedPos = Vector(), t.isSeed = 0;
  {
    TrkScene ts(frames);
    phtest::WriteMemScene(p, ts);
    if (WriteScene(ts.doc, path) != 1) {
      std::fprintf(stderr, "zvsolvescene: cannot write %s\n", path);
      return 1;
    }
  }
  if (argc == 7 && std::strcmp(argv[6], "--time") == 0) {
    TrkScene back(frames);
    back.doc.Teardown();
    if (ReadScene(back.doc, path) != 1) return 1;
    back.doc.solveClearMode = 2, back.doc.solvePhase = -1;
    const auto t0 = std::chrono::steady_clock::now();
    SolveRunView view;
    const int32_t rc = RunSolveHeadless(back.doc, 0, &view);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("result %d in %.2f s, %zu log lines\n", rc, s, view.list.size());
    for (size_t i = view.list.size() > 8 ? view.list.size() - 8 : 0; i < view.list.size(); ++i)
      std::printf("  %s\n", view.list[i].c_str());
  }
  return 0;
}
