// Reading a 4K (4096 x 2160) 10-bit DPX frame into 16-bit and 8-bit images, from
// a little-endian and a big-endian file. ZV_BENCH_DPX names a file to read
// instead of the generated ones (imageio_dpx.sh times oiiotool on the same file).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "imageio/dpx.h"

namespace {

// Generates two DPX files on first need and times ReadDPXImage on them at two output depths. The
// benchmarks pass a path and a depth to Read, which releases the image inside the loop, so its
// release is timed too. TheFiles holds the shared files until the process exits.
constexpr int kW = 4096, kH = 2160;

struct Files {
  std::string little, big;
  Files() {
    // Prefers the memory-backed directory, so that disk speed stays out of the timing. The process
    // id in the names keeps concurrent runs apart.
    const std::string dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    little = dir + "/bench_dpx_le_" + std::to_string(getpid()) + ".dpx";
    big = dir + "/bench_dpx_be_" + std::to_string(getpid()) + ".dpx";
    ImgBuffer* img = NewGeneric48(kW, kH);
    std::vector<uint16_t> row(4 * kW);
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        row[4 * x] = static_cast<uint16_t>(x * 16);
        row[4 * x + 1] = static_cast<uint16_t>(y * 30);
        // The cast keeps the low 16 bits, so blue repeats: x ^ y = 1024 gives 65536, stored as 0.
        // Red and green stay in range, at most 4095 * 16 = 65520 and 2159 * 30 = 64770.
        row[4 * x + 2] = static_cast<uint16_t>((x ^ y) * 64);
      }
      img->PutRow16(0, y, kW, row.data());
    }
    WriteDPXFile(little.c_str(), img, DPX_10, 1.0f);
    img->Release();
    std::vector<uint8_t> px(4 * static_cast<size_t>(kW) * kH);
    for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i * 7);
    WriteDPXFrame32(big.c_str(), kW, kH, px.data(), 1.0f);
  }
  ~Files() {
    std::remove(little.c_str());
    std::remove(big.c_str());
  }
};

Files& TheFiles() {
  // Built on the first call, so the little-endian benchmarks write nothing when a file is given.
  static Files f;
  return f;
}

void Read(benchmark::State& state, const std::string& path, int depth) {
  ReadOptions o;
  o.depth = depth;
  int64_t pixels = 0;
  for (auto _ : state) {
    ImgBuffer* img = ReadDPXImage(path.c_str(), &o);
    if (!img) {
      state.SkipWithError("read failed");
      return;
    }
    pixels += int64_t{img->Wid()} * img->Hei();
    img->Release();
  }
  state.counters["Mpixel/s"] = benchmark::Counter(static_cast<double>(pixels) / 1e6, benchmark::Counter::kIsRate);
}

void BM_Read10BitTo16(benchmark::State& state) {
  const char* given = std::getenv("ZV_BENCH_DPX");
  Read(state, given ? given : TheFiles().little, IMG_DEPTH_16);
}
// Takes the generated file even when ZV_BENCH_DPX is set.
void BM_Read10BitBigEndianTo16(benchmark::State& state) { Read(state, TheFiles().big, IMG_DEPTH_16); }
void BM_Read10BitTo8(benchmark::State& state) {
  const char* given = std::getenv("ZV_BENCH_DPX");
  Read(state, given ? given : TheFiles().little, IMG_DEPTH_8);
}

}  // namespace

BENCHMARK(BM_Read10BitTo16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Read10BitBigEndianTo16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Read10BitTo8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
