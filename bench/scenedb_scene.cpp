// Scene database: path reads and writes, and undo and redo of one large group.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "scenedb/scene.h"

namespace {

constexpr int32_t kRows = 1000;
constexpr int32_t kAttrs = 16;
constexpr int32_t kKeys = 1000;

// A scene-like tree: rows of attributes (doubles) and one key list per row.
void Build(SceneDb& db) {
  ++db.suppress;
  db.MakeNode(1);
  for (int32_t r = 0; r < kRows; ++r) {
    db.MakeNode(1, r);
    for (int32_t a = 0; a < kAttrs; ++a) {
      double v = r + a;
      db.SetValue(DT_DBL, &v, 8, 1, r, a);
    }
    double d = 0;
    db.MakeList(DT_DBL, &d, 8, 1, r, kAttrs);
    for (int32_t k = 0; k < 64; ++k) {
      double v = k;
      db.SetValue(DT_DBL, &v, 8, 1, r, kAttrs, k);
    }
  }
  --db.suppress;
}

void BM_GetValueDatum(benchmark::State& state) {
  SceneDb db;
  Build(db);
  int32_t i = 0;
  double sum = 0;
  for (auto _ : state) {
    double v;
    db.GetValue(DT_DBL, &v, 8, 1, i % kRows, i % kAttrs);
    sum += v;
    ++i;
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetValueDatum);

void BM_GetValueListElement(benchmark::State& state) {
  SceneDb db;
  Build(db);
  int32_t i = 0;
  double sum = 0;
  for (auto _ : state) {
    double v;
    db.GetValue(DT_DBL, &v, 8, 1, i % kRows, kAttrs, i % 128);  // half past the end
    sum += v;
    ++i;
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetValueListElement);

void BM_GetTypeAndCount(benchmark::State& state) {
  SceneDb db;
  Build(db);
  int32_t i = 0, sum = 0;
  for (auto _ : state) {
    sum += db.GetType(1, i % kRows, i % kAttrs) + db.GetCount(1, i % kRows, kAttrs);
    ++i;
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetTypeAndCount);

// Writes inside one open group; the group is abandoned outside the timing now
// and then so that memory stays bounded.
template <bool kList>
void BM_SetValue(benchmark::State& state) {
  SceneDb db;
  Build(db);
  db.BeginUndo();
  int32_t i = 0;
  for (auto _ : state) {
    double v = i;
    if (kList)
      db.SetValue(DT_DBL, &v, 8, 1, i % kRows, kAttrs, i % 64);
    else
      db.SetValue(DT_DBL, &v, 8, 1, i % kRows, i % kAttrs);
    if (++i % 100000 == 0) {
      state.PauseTiming();
      db.AbandonUndo();
      db.BeginUndo();
      state.ResumeTiming();
    }
  }
  db.AbandonUndo();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SetValue<false>)->Name("BM_SetValueDatum");
BENCHMARK(BM_SetValue<true>)->Name("BM_SetValueListElement");

// Undo and redo of one unit of 100000 changes (half new datums, half list
// elements); reported per change.
void BM_UndoRedo100k(benchmark::State& state) {
  SceneDb db;
  Build(db);
  db.BeginUndo();
  for (int32_t i = 0; i < 100000; ++i) {
    double v = -i;
    if (i & 1)
      db.SetValue(DT_DBL, &v, 8, 1, (i / 2) % kRows, kAttrs, (i / 2 / kRows) % kKeys);
    else
      db.SetValue(DT_DBL, &v, 8, 1, (i / 2) % kRows, (i / 2 / kRows) % kAttrs);
  }
  db.AcceptUndo("big");
  for (auto _ : state) {
    db.UndoStep();
    db.RedoStep();
  }
  state.SetItemsProcessed(state.iterations() * 2 * 100000);
  state.counters["changes"] = 100000;
}
BENCHMARK(BM_UndoRedo100k)->Unit(benchmark::kMillisecond);

// Building the 100000-change group itself, then abandoning it.
void BM_Record100kAndAbandon(benchmark::State& state) {
  SceneDb db;
  Build(db);
  for (auto _ : state) {
    db.BeginUndo();
    for (int32_t i = 0; i < 100000; ++i) {
      double v = i;
      db.SetValue(DT_DBL, &v, 8, 1, i % kRows, i % kAttrs);
    }
    db.AbandonUndo();
  }
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_Record100kAndAbandon)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
