// The clean-up rescan and the coalescing previews on 2000 solved trackers
// over 1000 frames at 1 and 16 workers: each re-runs on every spinner move.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>

#include "foundation/parallel.h"
#include "tracking/cleanup.h"
#include "tracking/coaclose.h"
#include "tracking/coanear.h"
#include "tracking/solvedkit.h"
#include "tracking/trkaxs.h"

using namespace trktest;

namespace {

// The fixed seed makes each process build the same scene, so timings and counters from separate
// runs can be compared.
struct World {
  World() : S(1000) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int32_t> start(0, 800), life(60, 200);
    std::uniform_real_distribution<double> lat(-4, 4), dep(15, 60);
    for (int32_t i = 0; i < 2000; ++i) {
      // A start of 800 with a life of 200 would end at 1000, so the end is clamped to 999, the
      // last frame.
      const int32_t a = start(rng), b = std::min(999, a + life(rng));
      const Vector X = S.InFrontAt((a + b) / 2, dep(rng), lat(rng), lat(rng) * 0.5);
      S.Track(X, a, b, 0.4, static_cast<uint32_t>(i));
      // One in ten has a duplicate: the same point picked up again later.
      if (i % 10 == 0 && b < 999) {
        // The duplicate starts one frame after the first track ends, so the two never share a
        // frame; b < 999 keeps its range from being empty.
        const int32_t t = S.Track(X, b + 1, std::min(999, b + 80), 0.4, static_cast<uint32_t>(i + 5000));
        // The 1e-7 offset keeps the pair distinct yet well inside the 1e-5 maxDist of
        // BM_CoaClosePreview.
        S.scene.Fill([&] { S.scene.axs().SetTrkSolved(t, X + Vector(1e-7, 0, 0), 1); });
        // The duplicate uses up one index, which holds the total at 2000 trackers.
        ++i;
      }
    }
    Trk(S.scene.doc).enable_zwt_calc = 0;
  }
  SolvedScene S;
};

// Built on first use and shared by every benchmark here, so a change left in its document carries
// over to the next one.
World& W() {
  static World w;
  return w;
}
// Any count other than 1 gets the 16-worker pool.
ParallelTaskPool& Pool(int n) {
  static ParallelTaskPool one(1), many(16);
  return n == 1 ? one : many;
}

void BM_CleanupRescan(benchmark::State& st) {
  World& w = W();
  CleanupTool tool(w.S.scene.doc, &Pool(static_cast<int>(st.range(0))));
  tool.settings.fixes = TCFIX_BAD | TCFIX_FAR | TCFIX_SHORT | TCFIX_HIERR | TCFIX_UNSOLVED |
                        (st.range(1) ? TCFIX_PERCENT : 0);
  for (auto _ : st) {
    tool.Rescan(w.S.scene.camera);
    benchmark::DoNotOptimize(tool.nBad);
  }
  st.counters["bad"] = tool.nBad;
}
BENCHMARK(BM_CleanupRescan)->ArgsProduct({{1, 16}, {0, 1}})->Unit(benchmark::kMillisecond);

void BM_CoaClosePreview(benchmark::State& st) {
  World& w = W();
  SceneDoc& doc = w.S.scene.doc;
  CoaCloseTool tool(doc, &Pool(static_cast<int>(st.range(0))));
  tool.maxDist = 1e-5;
  tool.BeginPreview();
  int32_t merged = 0;
  for (auto _ : st) {
    // Rolls back the previous pass's merges inside the timed loop, so each Run starts from the
    // unmerged trackers.
    doc.RollbackSubUndo();
    merged = tool.Run(false);
  }
  tool.EndPreview(false);
  st.counters["merged"] = merged;
}
BENCHMARK(BM_CoaClosePreview)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);

void BM_CoalesceExamine(benchmark::State& st) {
  World& w = W();
  CoalesceTool tool(w.S.scene.doc, &Pool(static_cast<int>(st.range(0))));
  tool.settings.includeSupervised = 1;
  for (auto _ : st) {
    tool.Examine(w.S.scene.camera);
    benchmark::DoNotOptimize(tool.pairs.size());
  }
  st.counters["pairs"] = static_cast<double>(tool.pairs.size());
}
BENCHMARK(BM_CoalesceExamine)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
