// Tracker access: per-call cost of the frame readers and writers and of the
// enable test, and rebuilding the cache table for a peel-sized scene.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "scene/doc.h"
#include "scene/objtab.h"
#include "scenedb/objattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "tracking/trkaxs.h"

namespace {

// A scene with one shot of n frames, its camera and `trackers` trackers, each
// enabled from frame 0 with a few transitions and an active offset.
void Build(SceneDoc& doc, int32_t frames, int32_t trackers) {
  ++doc.suppress;
  for (int32_t t = 0; t < A_NUM_TABLES; ++t) doc.MakeNode(t);
  doc.MakeNode(A_SHOT, 0);
  doc.SetDouble(1.5, A_SHOT, 0, SHOT_ASPECT);
  doc.SetInt(frames, A_SHOT, 0, SHOT_FRAMECNT);
  doc.SetInt(0, A_SHOT, 0, SHOT_START);
  doc.SetInt(frames - 1, A_SHOT, 0, SHOT_END);
  doc.MakeNode(A_OBJECT, 0);
  WriteObjDefaults(doc, 0);
  doc.SetInt(0, A_OBJECT, 0, OBJ_SHOT);
  doc.SetInt(0, A_OBJECT, 0, OBJ_PARENT);
  TrkAxs& axs = Trk(doc);
  for (int32_t i = 0; i < trackers; ++i) {
    int32_t t;
    axs.CreateTrk(t, 0);
    axs.SetTrkEnabled(t, 0, true);
    for (int32_t f = 40; f < frames; f += 40) axs.SetTrkEnabled(t, f, (f / 40) % 2 == 0);
    axs.SetTrkOffset(t, 0, Point(0.01, 0.02));
    axs.SetTrkOffsetActive(t, 10, true);
    axs.ReserveTrkFrames(t, frames - 1);
  }
  --doc.suppress;
}

void BM_GetTrkFrame(benchmark::State& state) {
  SceneDoc doc;
  Build(doc, 400, 4);
  TrkAxs& axs = Trk(doc);
  int32_t n = 0;
  for (auto _ : state) {
    Point p;
    double fom;
    benchmark::DoNotOptimize(axs.GetTrkFrame(1, n, p, fom, false));
    n = (n + 7) % 400;
  }
}
BENCHMARK(BM_GetTrkFrame);

void BM_SetTrkFrame(benchmark::State& state) {
  SceneDoc doc;
  Build(doc, 400, 4);
  TrkAxs& axs = Trk(doc);
  ++doc.suppress;
  int32_t n = 0;
  for (auto _ : state) {
    axs.SetTrkFrame(1, n, 7, Point(0.1, 0.2), 0.9, false);
    n = (n + 7) % 400;
  }
  --doc.suppress;
}
BENCHMARK(BM_SetTrkFrame);

void BM_IsTrkEnabled(benchmark::State& state) {
  SceneDoc doc;
  Build(doc, 400, 4);
  TrkAxs& axs = Trk(doc);
  int32_t n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(axs.IsTrkEnabled(2, n));
    n = (n + 13) % 400;
  }
}
BENCHMARK(BM_IsTrkEnabled);

void BM_RebuildTrkCache10k(benchmark::State& state) {
  SceneDoc doc;
  Build(doc, 50, 10000);
  TrkAxs& axs = Trk(doc);
  for (auto _ : state) axs.RebuildTrkCache();
}
BENCHMARK(BM_RebuildTrkCache10k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
