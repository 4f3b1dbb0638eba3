// The CPU half of the perspective view's tracker painters on the tracker
// benchmark's scene (20 000 solved trackers, a view locked to the camera on a
// 1920 x 1080 client at frame 999): the 3-D marks, the locked camera's 2-D
// marks, the link lines, the linked-tracker marks, all of them as one paint
// draws them, and the object paths. Items are frames: items_per_second is frames per second
// of that work alone, before any GL call. bench/views_persp.sh trackers
// measures the whole view under Wine beside its OSMesa peer.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "foundation/parallel.h"
#include "scene/doc.h"
#include "shots/shotcache.h"
#include "scenedb/objattr.h"
#include "scenedb/schema.h"
#include "tracking/trkaxs.h"
#include "viewmodel/camera/camgeom.h"
#include "viewmodel/persp/persplabel.h"
#include "viewmodel/persp/perspmarks.h"
#include "viewmodel/persp/perspview.h"

#include "app/persptrkscene.h"

namespace {

constexpr int32_t kFrame = 999;

struct Fixture {
  SceneDoc doc;
  int32_t cam = 0, obj = 0;
  std::unique_ptr<Perspect> view;
  Fixture() {
    BuildPerspTrkScene(doc, cam, obj);
    view = std::make_unique<Perspect>(nullptr, &doc, PERSPECT_PARAM_BASE, nullptr);
    view->width = 1920, view->height = 1080;
    view->lockObj = cam;
    view->lockFrame = kFrame;
    view->PrepareView(kFrame);
  }
};

Fixture& Scene() {
  static Fixture f;
  return f;
}

void BM_TrackerMarks(benchmark::State& state) {
  Perspect& v = *Scene().view;
  for (auto _ : state) {
    v.BuildTrackerMarks(kFrame);
    benchmark::DoNotOptimize(v.markVerts.data());
  }
  state.counters["vertices"] = static_cast<double>(v.markItems.size());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TrackerMarks)->Unit(benchmark::kMillisecond);

// The 3-D marks in row chunks over a pool of range(0) workers (0: one walk
// on the caller); wall time, as the caller waits for the workers.
void BM_TrackerMarksWorkers(benchmark::State& state) {
  Perspect& v = *Scene().view;
  const int workers = static_cast<int>(state.range(0));
  std::unique_ptr<ParallelTaskPool> pool;
  if (workers > 0) pool = std::make_unique<ParallelTaskPool>(workers);
  v.markPool = pool.get();
  const int32_t chunkRows = v.markChunkRows;
  if (workers == 0) v.markChunkRows = std::numeric_limits<int32_t>::max();
  for (auto _ : state) {
    v.BuildTrackerMarks(kFrame);
    benchmark::DoNotOptimize(v.markVerts.data());
  }
  v.markPool = nullptr;
  v.markChunkRows = chunkRows;
  state.counters["vertices"] = static_cast<double>(v.markItems.size());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TrackerMarksWorkers)->Arg(0)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(16)->UseRealTime()->Unit(
    benchmark::kMillisecond);

void BM_Locked2DMarks(benchmark::State& state) {
  Perspect& v = *Scene().view;
  for (auto _ : state) {
    PerspBuild2DMarks(v, kFrame);
    benchmark::DoNotOptimize(v.markVerts.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Locked2DMarks)->Unit(benchmark::kMillisecond);

void BM_LinkLines(benchmark::State& state) {
  Perspect& v = *Scene().view;
  std::vector<float> lines;
  for (auto _ : state) {
    PerspLinkLines(v, kFrame, lines);
    benchmark::DoNotOptimize(lines.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LinkLines)->Unit(benchmark::kMillisecond);

void BM_MarkLinked(benchmark::State& state) {
  Fixture& f = Scene();
  std::vector<uint8_t> linked;
  for (auto _ : state) {
    Trk(f.doc).MarkLinkedTrk(linked);
    benchmark::DoNotOptimize(linked.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MarkLinked)->Unit(benchmark::kMillisecond);

// What one paint of the locked view runs: 3-D marks, link lines, 2-D marks.
void BM_PaintPasses(benchmark::State& state) {
  Perspect& v = *Scene().view;
  std::vector<float> lines;
  for (auto _ : state) {
    v.BuildTrackerMarks(kFrame);
    benchmark::DoNotOptimize(v.markVerts.data());
    PerspLinkLines(v, kFrame, lines);
    PerspBuild2DMarks(v, kFrame, &v.linkedMarks);
    benchmark::DoNotOptimize(v.markVerts.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PaintPasses)->Unit(benchmark::kMillisecond);

// The locked view's backdrop look-up of a frame with no image (the scene's
// shot has no files): what each paint asks before drawing without one.
void BM_MissingBackdrop(benchmark::State& state) {
  Fixture& f = Scene();
  const int32_t shot = f.doc.GetInt(A_OBJECT, f.cam, OBJ_SHOT);
  // A frame cache record whose files cannot be read: a blank stands in.
  std::vector<ShotFiles> files(static_cast<size_t>(shot) + 1);
  for (ShotFiles& sf : files) {
    sf.stamp = 1;
    sf.name = Str::FromCStr("/nonexistent/zv-bench-frame.0000.png");
    sf.start = 0;
    sf.end = 1999;
  }
  DocShotCacheTable(f.doc).ReloadAllShots(files);
  DibBuffer buf;
  int64_t shown = 0;
  for (auto _ : state) {
    CamFrameDib dib;
    if (GetCamFrameDib(f.doc, shot, kFrame, buf, dib)) ++shown;
    ReleaseCamFrameDib(dib);
  }
  FreeDibBuffer(buf);
  state.counters["shown"] = static_cast<double>(shown);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MissingBackdrop)->Unit(benchmark::kMicrosecond);

// The 2000-frame paths of the moving object and of the camera.
void BM_ObjectPaths(benchmark::State& state) {
  Fixture& f = Scene();
  std::vector<Vector> verts, keys;
  size_t n = 0;
  for (auto _ : state) {
    n = 0;
    for (int32_t o : {f.obj, f.cam}) {
      PerspObjectPath(f.doc, o, 1, -1, verts, keys);
      n += verts.size();
    }
    benchmark::DoNotOptimize(verts.data());
  }
  state.counters["vertices"] = static_cast<double>(n);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ObjectPaths)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
