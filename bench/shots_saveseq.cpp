// Writing a shot's processed frames as a DPX sequence (frames per second, the
// frames spread over the worker pool) beside fetching the same frames alone,
// for a 1920 x 1080 shot of ZV_BENCH_FRAMES (default 24) 8-bit DPX frames.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "foundation/parallel.h"
#include "foundation/threads.h"
#include "imageio/movout.h"
#include "imaging/image.h"
#include "shots/saveseq.h"
#include "shots/shotcache.h"
#include "shots/testkit.h"
#include "support/tempdir.h"

namespace {

constexpr int kW = 1920, kH = 1080;

int Frames() {
  // Unset gives 24; otherwise the value is raised to at least 2, so "1" or text without a leading
  // number, which atoi reads as 0, gives 2.
  const char* e = std::getenv("ZV_BENCH_FRAMES");
  return e ? std::max(2, std::atoi(e)) : 24;
}

// Source frames, output folder and shot document that both benchmarks share.
struct Fixture {
  Fixture() {
    ParallelTaskPool::Start(ProcessorCount());
    std::vector<uint8_t> row(size_t(3) * kW);
    for (int f = 1; f <= Frames(); ++f) {
      ImgBuffer* img = NewGeneric24(kW, kH);
      for (int y = 0; y < kH; ++y) {
        // The sum wraps at 256: i = 200, y = 50, f = 10 gives 260, stored as 4. Adding f makes
        // successive frames differ.
        for (int i = 0; i < 3 * kW; ++i) row[i] = uint8_t(i + y + f);
        img->PutRow8(0, y, kW, row.data());
      }
      char name[64];
      std::snprintf(name, sizeof name, "src.%04d.dpx", f);
      SaveImageFile(src.File(name).c_str(), img, "none", 1.0);
      img->Release();
    }
    shot = s.AddShot(src.File("src.0001.dpx").c_str());
    s.Edit([&] {
      // Files count from 1 but shot frames from 0, with the end inclusive: src.0001 to src.0024
      // become 0 to 23.
      s.doc.SetInt(0, A_SHOT, shot, SHOT_START);
      s.doc.SetInt(Frames() - 1, A_SHOT, shot, SHOT_END);
    });
  }
  TempDir src, out;
  ShotDocScope s;
  int32_t shot = 0;
};

Fixture& Fix() {
  // Built on the first call, which each benchmark makes before its timed loop, so writing the
  // source files isn't measured.
  static Fixture* f = new Fixture;
  return *f;
}

void BM_FetchShot(benchmark::State& st) {
  Fixture& f = Fix();
  for (auto _ : st) {
    f.s.Table().ReloadShot(f.shot);  // a cold cache
    // Requesting the whole range before fetching lets workers decode later frames while the loop
    // below waits for earlier ones.
    for (int i = 0; i < Frames(); ++i) RequestShotFrame(*f.s.Table().At(f.shot), i);
    for (int i = 0; i < Frames(); ++i) {
      ImgBuffer* img = FetchShotFrameAt(f.s.Table(), f.shot, i);
      benchmark::DoNotOptimize(img);
      img->Release();
    }
  }
  st.counters["frames/s"] = benchmark::Counter(double(st.iterations()) * Frames(), benchmark::Counter::kIsRate);
}

void BM_WriteSequence(benchmark::State& st) {
  Fixture& f = Fix();
  for (auto _ : st) {
    // Reloaded each pass, so fetching the source frames is part of the measured time.
    f.s.Table().ReloadShot(f.shot);
    OutputSettings o;
    LoadSaveSettings(f.s.Table(), f.shot, o);
    // Set after the load, so these values override the loaded ones.
    o.path.Assign(f.out.File("out.0001.dpx").c_str());
    o.settings.Assign("none");
    o.color = 1, o.alpha = 0, o.meshes = 0;
    if (!WriteProcessedSequence(f.s.Table(), o)) st.SkipWithError("the sequence was not written");
  }
  st.counters["frames/s"] = benchmark::Counter(double(st.iterations()) * Frames(), benchmark::Counter::kIsRate);
}

}  // namespace

// Wall-clock time is needed because work on other threads is missing from the calling thread's CPU
// time; the frames/s rate divides by it too.
BENCHMARK(BM_FetchShot)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteSequence)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
