// AprilTag analysis of an HD frame: the grey conversion alone, and the whole
// detection (grey conversion and the library) with one and four library
// threads. The frame holds a grid of tag36h11 tags on a noisy background.
#include <apriltag/apriltag.h>
#include <apriltag/tag36h11.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "features/apriltag.h"
#include "imaging/imgbuf.h"

namespace {

// Tags are 10 cells of 12 pixels, so 120 wide, and start every 168 pixels from 40. That fits 11
// columns and 6 rows: 66 tags with ids 0 to 65. The fixed seed gives the same frame on each call,
// and the caller releases it.
ImgBuffer* TagFrame() {
  constexpr int w = 1920, h = 1080, cell = 12;
  std::vector<uint8_t> grey(static_cast<size_t>(w) * h);
  std::mt19937 rng(1);
  for (uint8_t& p : grey) p = static_cast<uint8_t>(150 + rng() % 20);
  apriltag_family_t* fam = tag36h11_create();
  int id = 0;
  for (int ty = 40; ty + 10 * cell < h; ty += 14 * cell) {
    for (int tx = 40; tx + 10 * cell < w; tx += 14 * cell) {
      image_u8_t* tag = apriltag_to_image(fam, id++);
      for (int y = 0; y < 10 * cell; y++)
        for (int x = 0; x < 10 * cell; x++)
          grey[static_cast<size_t>(ty + y) * w + tx + x] = tag->buf[(y / cell) * tag->stride + x / cell];
      std::free(tag->buf);
      std::free(tag);
    }
  }
  tag36h11_destroy(fam);
  auto* img = new Generic24(w, h, nullptr);
  std::vector<uint8_t> row(3 * w);
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = grey[static_cast<size_t>(y) * w + x];
    img->PutRow8(0, y, w, row.data());
  }
  return img;
}

void BM_GreyConversion(benchmark::State& state) {
  ImgBuffer* img = TagFrame();
  std::vector<uint8_t> grey;
  int32_t stride = 0;
  for (auto _ : state) {
    AprilGreyImage(*img, grey, stride);
    benchmark::DoNotOptimize(grey.data());
  }
  // Counts the 24-bit source, 6220800 bytes a frame, not the grey output.
  state.SetBytesProcessed(state.iterations() * int64_t{1920} * 1080 * 3);
  img->Release();
}
BENCHMARK(BM_GreyConversion)->Unit(benchmark::kMillisecond);

void BM_Detect(benchmark::State& state) {
  ImgBuffer* img = TagFrame();
  AprilDetector* d = MakeAprilDetector(2);
  // Set before the loop, so the measured passes run with the benchmark's thread count.
  d->detector->nthreads = static_cast<int>(state.range(0));
  size_t found = 0;
  for (auto _ : state) {
    std::vector<AprilResult*> r = AprilDetect(*d, *img);
    found = r.size();
    // Results are freed inside the loop, so their release is part of the time.
    for (AprilResult* x : r) FreeAprilResult(x);
  }
  state.counters["tags"] = static_cast<double>(found);
  FreeAprilDetector(d);
  img->Release();
}
// Wall time, because the CPU time measured by default is the calling thread's and would miss the
// library's workers.
BENCHMARK(BM_Detect)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
