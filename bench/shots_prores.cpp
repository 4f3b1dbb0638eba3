// A 4K ProRes 422 HQ movie fetched through one shot (its fetcher's workers
// decoding in parallel, 16-bit frames), the latency of a cache hit through the
// shot's frame access, and the contention of ImageCacheLock with 1 to 16
// threads taking it. bench/shots_prores.sh makes the movie and times
// "ffmpeg -threads 16" decoding it to rgba64le.
// Usage: bench_shots_prores <folder holding hq2160.mov>
#include <benchmark/benchmark.h>

#include <atomic>
#include <string>
#include <thread>

#include "foundation/parallel.h"
#include "foundation/threads.h"
#include "imageio/rdrpool.h"
#include "imaging/image.h"
#include "movie/proresrdr.h"
#include "movie/proreswr.h"
#include "shots/framecache.h"
#include "shots/shotcache.h"

namespace {

std::string gDir = "/tmp/zv_movie_bench";

FetcherSettings AllWorkers() {
  FetcherSettings s;
  s.readerThreading = 2;
  s.readOneFrame = 0;
  s.framesInFlight = 16;
  s.readsInFlight = 0;
  s.workerCount = 16;
  return s;
}

ShotFiles Movie(int frames) {
  ShotFiles f;
  f.stamp = 1;
  f.name.Assign((gDir + "/hq2160.mov").c_str());
  f.start = 0;
  f.end = frames - 1;
  f.srcDepth = IMG_DEPTH_16;
  return f;
}

int MovieFrames() {
  Str name = Str::FromCStr((gDir + "/hq2160.mov").c_str());
  ProResRdr rdr;
  return rdr.Open(name) ? rdr.FrameCount() : 0;
}

void FetchMovieThroughShot(benchmark::State& state) {
  const int n = MovieFrames();
  if (n == 0) {
    state.SkipWithError("no hq2160.mov (run bench/shots_prores.sh)");
    return;
  }
  SetImageMemoryLimit(int64_t{16} << 30);
  ShotCacheTable table(AllWorkers());
  table.ReloadAllShots({Movie(n)});
  ShotCacheRef shot = table.At(0);
  int64_t frames = 0;
  for (auto _ : state) {
    shot->fetcher->ClearCache();
    for (int i = 0; i < n; ++i) RequestShotFrame(*shot, i);
    for (int i = 0; i < n; ++i) FetchShotFrame(*shot, i)->Release();
    frames += n;
  }
  state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
  state.counters["workers"] = shot->fetcher->Workers();
  ImgBuffer* first = FetchShotFrame(*shot, 0);  // a decoded frame, not a stand-in
  state.counters["width"] = first->Wid();
  state.counters["depth"] = first->SourceDepth();
  first->Release();
  table.ClearShotCaches();
  FlushReaderPool();
}
BENCHMARK(FetchMovieThroughShot)->UseRealTime()->Unit(benchmark::kMillisecond);

// A cached frame fetched through the shot from 1 to 16 threads.
void CacheHitThroughShot(benchmark::State& state) {
  static ShotCacheTable* table = nullptr;
  static std::atomic<bool> ready{false};
  if (state.thread_index() == 0) {
    SetImageMemoryLimit(int64_t{16} << 30);
    table = new ShotCacheTable(AllWorkers());
    ShotFiles f;
    f.stamp = 2;
    f.name.Assign("empty_shot_3840_2160_1.7778_24_25");
    f.end = 23;
    table->ReloadAllShots({f});
    FetchShotFrameAt(*table, 0, 0)->Release();
    ready = true;
  }
  while (!ready) std::this_thread::yield();
  ShotCacheRef shot = table->At(0);
  for (auto _ : state) FetchShotFrame(*shot, 0)->Release();
  shot.reset();
  if (state.thread_index() == 0) {
    while (table->At(0).use_count() > 2) std::this_thread::yield();
    ready = false;
    delete table;
    table = nullptr;
  }
}
BENCHMARK(CacheHitThroughShot)->ThreadRange(1, 16)->UseRealTime();

// What the timer, the views and the fetchers do under ImageCacheLock: read
// the budget counters.
void ImageCacheLockContention(benchmark::State& state) {
  int64_t sum = 0;
  for (auto _ : state) {
    std::lock_guard<std::recursive_mutex> g(ImageCacheLock());
    sum += ImageCacheBytes();
  }
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(ImageCacheLockContention)->ThreadRange(1, 16)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc > 1) gDir = argv[1];
  RegisterQtMovies();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
