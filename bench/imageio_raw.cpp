// 4096 x 2160 float frames a second from the test image server, over the socket
// and through the shared window, beside a plain copy of the same bytes. The
// server is found in ZV_IMGSRV_DIR (default build/native/bin).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imageio/advrdr.h"

namespace {

constexpr int kW = 4096, kH = 2160;

void Frames(benchmark::State& state, bool window) {
  ImageServerSettings s;
  const char* dir = std::getenv("ZV_IMGSRV_DIR");
  s.programFolder = dir ? dir : "build/native/bin";
  s.blockKB = window ? 1024 : 0;
  s.windowMB = window ? 512 : 0;
  SetImageServerSettings(s);
  if (ImageServerLink* l = GetImageServerIfLive('D')) {
    l->Kill();
    while (!l->Dead()) {
    }
  }
  std::unique_ptr<Reader> r(
      CreateAdvNetReader('D', Str::FromCStr(("clip_" + std::to_string(kW) + "_" + std::to_string(kH) + "_3_0_1000").c_str())));
  if (!r) {
    state.SkipWithError("the test image server did not start (set ZV_IMGSRV_DIR)");
    return;
  }
  // One frame again and again: the server keeps it, so the transport is what is timed.
  for (auto _ : state) {
    ReadOptions o;
    ImgBuffer* img = r->ReadFrame(0, &o);
    if (!img) {
      state.SkipWithError("no frame");
      break;
    }
    img->Release();
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kW} * kH * 12);
  r.reset();
  if (ImageServerLink* l = GetImageServerIfLive('D')) l->Kill();
}

void BM_Socket(benchmark::State& state) { Frames(state, false); }
void BM_Window(benchmark::State& state) { Frames(state, true); }

void BM_Memcpy(benchmark::State& state) {
  std::vector<uint8_t> a(size_t(kW) * kH * 12, 1), b(a.size());
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), a.size());
    benchmark::DoNotOptimize(b.data());
  }
  state.SetBytesProcessed(state.iterations() * int64_t(a.size()));
}

BENCHMARK(BM_Socket)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Window)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
