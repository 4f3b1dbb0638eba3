// ProRes movies: 4K 422 HQ frames per second through ProResRdr (one reading
// thread and one per processor) and 1080p 422 HQ writing through ProResWr.
// bench/movie_prores.sh makes the movies and times ffmpeg on the same files.
// Usage: bench_movie_prores <folder holding hq2160.mov and src1080.rgba64>
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "imaging/image.h"
#include "movie/proresrdr.h"
#include "movie/proreswr.h"

namespace {

std::string gDir = "/tmp/zv_movie_bench";

void ReadMovie(benchmark::State& state) {
  ProResMovieOptions o = CurrentProResMovieOptions();
  o.buffers = 8;
  o.decoders = 2;
  SetProResMovieOptions(o);
  ProResRdr rdr;
  Str name = Str::FromCStr((gDir + "/hq2160.mov").c_str());
  if (!rdr.Open(name)) {
    state.SkipWithError("no hq2160.mov (run bench/movie_prores.sh)");
    return;
  }
  // Arg(0) stands for one thread per processor, Arg(1) for a single reader.
  const int threads = int(state.range(0)) > 0 ? int(state.range(0)) : int(std::thread::hardware_concurrency());
  ReadOptions ro;
  ro.depth = IMG_DEPTH_16;
  int64_t frames = 0;
  for (auto _ : state) {
    // Starts at 0 again in each iteration, so one iteration goes through the whole movie.
    std::atomic<int> next{0};
    const int count = rdr.FrameCount();
    std::vector<std::thread> ts;
    for (int t = 0; t < threads; ++t)
      ts.emplace_back([&] {
        // The atomic increment hands a frame index to one thread only. A thread stops at its first
        // index past the end, so 4 threads on 24 frames leave next at 28.
        for (int n; (n = next++) < count;)
          if (ImgBuffer* img = rdr.ReadFrame(n, &ro)) img->Release();
      });
    // The lambdas hold next and count by reference, so the threads must end before those go out of
    // scope.
    for (auto& t : ts) t.join();
    frames += count;
  }
  state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}
// Wall time, since the ReadFrame calls run on threads other than the one being measured; the
// frames/s rate divides by it too.
BENCHMARK(ReadMovie)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

void WriteMovie(benchmark::State& state) {
  const int w = 1920, h = 1080;
  // Four 16-bit channels a pixel: 8,294,400 values. The vector starts zeroed, so whatever the file
  // does not fill stays zero.
  std::vector<uint16_t> src(size_t(w) * h * 4);
  if (FILE* f = std::fopen((gDir + "/src1080.rgba64").c_str(), "rb")) {
    size_t got = std::fread(src.data(), 2, src.size(), f);
    (void)got;
    std::fclose(f);
  }
  ImgBuffer* img = NewImgBufferByDepth(w, h, IMG_DEPTH_16, IMG_DEPTH_16);
  for (int y = 0; y < h; ++y) img->PutRow16(0, y, w, src.data() + size_t(y) * w * 4);
  const int frames = 24;
  int64_t done = 0;
  for (auto _ : state) {
    // A new writer for each iteration; Open and Close are inside the loop, so their cost counts in
    // the frame rate.
    ProResWr wr;
    OutputSettings s;
    s.path.Assign((gDir + "/ours1080.mov").c_str());
    s.settings.Assign("prores: <prores422hq>,0");
    s.width = w, s.height = h, s.frameRate = 25, s.color = 1;
    if (!wr.Open(s)) {
      state.SkipWithError("cannot write");
      break;
    }
    for (int i = 0; i < frames; ++i) wr.WriteImage(nullptr, img);
    wr.Close();
    done += frames;
  }
  img->Release();
  state.counters["frames/s"] = benchmark::Counter(double(done), benchmark::Counter::kIsRate);
}
BENCHMARK(WriteMovie)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Takes the benchmark flags out of argv first, so argv[1] is then the folder.
  benchmark::Initialize(&argc, argv);
  if (argc > 1) gDir = argv[1];
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
