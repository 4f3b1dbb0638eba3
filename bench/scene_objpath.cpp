// Object paths: reading poses over a long shot, re-interpolating from keys, and
// storing poses where the walk back to the previous valid sample crosses gaps.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "scene/doc.h"
#include "scene/objpath.h"
#include "scene/objtab.h"
#include "scenedb/schema.h"

namespace {

constexpr int32_t kShotFrameCnt = 68, kShotStart = 2, kShotEnd = 3;

// A scene with one shot of n frames and its camera; answers the camera's row.
int32_t Build(SceneDoc& doc, int32_t n) {
  ++doc.suppress;
  doc.MakeNode(A_SCENE);
  doc.MakeNode(A_SHOT);
  doc.MakeNode(A_SHOT, 0);
  doc.SetInt(n, A_SHOT, 0, kShotFrameCnt);
  doc.SetInt(0, A_SHOT, 0, kShotStart);
  doc.SetInt(n - 1, A_SHOT, 0, kShotEnd);
  doc.MakeNode(A_OBJECT);
  doc.MakeNode(A_OBJECT, 0);
  WriteObjDefaults(doc, 0);
  doc.SetInt(0, A_OBJECT, 0, OBJ_SHOT);
  doc.SetInt(0, A_OBJECT, 0, OBJ_PARENT);
  --doc.suppress;
  return 0;
}

HexKey Pose(int32_t f, int32_t valid) {
  HexKey k;
  k.x = std::sin(f * 0.01) * 10;
  k.y = f * 0.1;
  k.z = 2;
  k.tilt = 0.1 * std::sin(f * 0.003);
  k.pan = f * 0.02;  // turns many times over the shot
  k.roll = 0.05;
  k.valid = valid;
  k.keytypes = 63;
  return k;
}

// Solved samples on every frame, seed keys every 100 frames.
void FillPath(SceneDoc& doc, int32_t o, int32_t n) {
  ++doc.suppress;
  for (int32_t f = 0; f < n; ++f) {
    HexKey k = Pose(f, f % 7 == 3 ? 0 : 1);
    doc.SetValue(DT_HEXKEY, &k, sizeof k, A_OBJECT, o, OBJ_PATHHIST, f);
    if (f % 100 == 0) {
      k.valid = 2;
      doc.SetValue(DT_HEXKEY, &k, sizeof k, A_OBJECT, o, OBJ_PATHSEED, f);
    }
  }
  --doc.suppress;
}

// Every pose of a 10 000-frame path, with the choice that falls back to the
// seed path on invalid solved samples.
void BM_GetObjTransformPath(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  SceneDoc doc;
  const int32_t o = Build(doc, n);
  FillPath(doc, o, n);
  double sum = 0;
  for (auto _ : state) {
    for (int32_t f = 0; f < n; ++f) {
      KeyedTransform kt;
      GetObjTransform(doc, o, f, kt, 2);
      sum += kt.xf.m[3][0];
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_GetObjTransformPath)->Arg(10000);

// Re-interpolating a 10 000-frame seed path from a key every 100 frames, then
// running again on the unchanged path (which records nothing).
void BM_FillObjPathFromKeys(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  SceneDoc doc;
  const int32_t o = Build(doc, n);
  FillPath(doc, o, n);
  for (auto _ : state) {
    doc.BeginUndo();
    FillObjPathFromKeys(doc, o, true, false);
    state.PauseTiming();
    doc.AbandonUndo();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_FillObjPathFromKeys)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_FillObjPathFromKeysUnchanged(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  SceneDoc doc;
  const int32_t o = Build(doc, n);
  FillPath(doc, o, n);
  doc.BeginUndo();
  FillObjPathFromKeys(doc, o, true, false);
  doc.AcceptUndo("fill");
  for (auto _ : state) {
    doc.BeginUndo();
    FillObjPathFromKeys(doc, o, true, false);
    doc.AbandonUndo();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_FillObjPathFromKeysUnchanged)->Arg(10000)->Unit(benchmark::kMillisecond);

// Storing every frame of a path whose solved samples come in runs of 50 valid
// and 50 invalid frames (a solve with many gaps). Each valid frame after a gap
// walks back over the whole gap once; the time per frame should not grow with n.
void BM_SetObjTransformGaps(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  SceneDoc doc;
  const int32_t o = Build(doc, n);
  ++doc.suppress;
  for (int32_t f = 0; f < n; ++f) {
    const HexKey k = Pose(f, (f / 50) % 2 ? 0 : 1);
    doc.SetValue(DT_HEXKEY, &k, sizeof k, A_OBJECT, o, OBJ_PATHHIST, f);
  }
  --doc.suppress;
  const bool camera = IsCamera(doc, o);
  for (auto _ : state) {
    doc.BeginUndo();
    for (int32_t f = 0; f < n; ++f) {
      KeyedTransform kt;
      const HexKey k = Pose(f, (f / 50) % 2 ? 0 : 1);
      HexKeyToTransform(k, camera, kt.xf);
      kt.valid = k.valid;
      kt.keytypes = 63;
      SetObjTransform(doc, o, f, kt, 0);
    }
    state.PauseTiming();
    doc.AbandonUndo();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_SetObjTransformGaps)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Keys placed every 100th frame of an otherwise invalid path: each walks back
// over the 99 invalid frames before it.
void BM_SetObjTransformSparseKeys(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  SceneDoc doc;
  const int32_t o = Build(doc, n);
  ++doc.suppress;
  const HexKey none = Pose(0, 0);
  doc.SetValue(DT_HEXKEY, &none, sizeof none, A_OBJECT, o, OBJ_PATHSEED, n - 1);
  --doc.suppress;
  const bool camera = IsCamera(doc, o);
  for (auto _ : state) {
    doc.BeginUndo();
    for (int32_t f = 0; f < n; f += 100) {
      KeyedTransform kt;
      HexKeyToTransform(Pose(f, 2), camera, kt.xf);
      kt.valid = 2;
      kt.keytypes = 63;
      SetObjTransform(doc, o, f, kt, 1);
    }
    state.PauseTiming();
    doc.AbandonUndo();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * (n / 100));
}
BENCHMARK(BM_SetObjTransformSparseKeys)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// The worst case: storing valid poses from the last frame back to the first
// over an invalid path, so that every walk runs to frame 0. The walk is a
// plain scan of the stored samples, so this stays cheap per step even though
// the total grows with the square of n.
void BM_SetObjTransformBackwards(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  SceneDoc doc;
  const int32_t o = Build(doc, n);
  ++doc.suppress;
  const HexKey none = Pose(0, 0);
  doc.SetValue(DT_HEXKEY, &none, sizeof none, A_OBJECT, o, OBJ_PATHHIST, n - 1);
  --doc.suppress;
  const bool camera = IsCamera(doc, o);
  for (auto _ : state) {
    doc.BeginUndo();
    for (int32_t f = n - 1; f >= 0; --f) {
      KeyedTransform kt;
      HexKeyToTransform(Pose(f, 1), camera, kt.xf);
      kt.valid = 1;
      kt.keytypes = 63;
      SetObjTransform(doc, o, f, kt, 0);
    }
    state.PauseTiming();
    doc.AbandonUndo();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_SetObjTransformBackwards)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
