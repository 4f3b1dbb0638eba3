// The accumulation timing run over block sizes 16-96 and the per-worker copies
// (mode 0); the counter "ms" is the shortest of seven trials. The pool size is
// fixed per process: run with --workers=1, 2, 4, 8, 16.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bundle/bunsimul.h"
#include "foundation/parallel.h"

namespace {

}  // namespace

int main(int argc, char** argv) {
  // One process-wide pool per run: pass --workers=N (default 16).
  int workers = 16;
  for (int i = 1; i < argc; ++i)
    if (std::sscanf(argv[i], "--workers=%d", &workers) == 1) argv[i] = argv[0];
  ParallelTaskPool::Start(workers);
  for (int mode : {0, 16, 32, 48, 64, 96})
    benchmark::RegisterBenchmark(("BunSim/mode:" + std::to_string(mode)).c_str(), [mode](benchmark::State& st) {
      double best = 0;
      for (auto _ : st) {
        SimProblem sp(200, 400, 6, mode);
        best = TimeSimProblem(sp);
      }
      st.counters["ms"] = best * 1e3;
      st.counters["workers"] = ParallelWorkerCount();
    })->Unit(benchmark::kMillisecond)->Iterations(1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
