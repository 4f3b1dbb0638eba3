// Whole-frame decoding speed in frames per second: 1080p and 2160p, 4:2:2 HQ and 4444
// with alpha, on one thread and on all, into the formats the movie reader and editors
// use. Frames come from bench/prores_decode.sh (which also times ffmpeg on them).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "prores/frame.h"
#include "prores/prores.h"

namespace {

std::vector<uint8_t> LoadFrame(const std::string &name) {
  const char *dir = std::getenv("ZV_PRORES_BENCH_DIR");
  std::ifstream in(std::string(dir ? dir : "/tmp/zv_prores_bench") + "/" + name + ".prores", std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void DecodeFrames(benchmark::State &state, const char *name, uint32_t format, int threads) {
  const std::vector<uint8_t> frame = LoadFrame(name);
  if (frame.size() < 200) {
    state.SkipWithError("frame missing: run bench/prores_decode.sh first");
    return;
  }
  ProResFrameHeader h;
  ProResByteChain chain{frame.data(), frame.size(), nullptr};
  ProResParseFrameHeader(&h, ProResChainAdvance(chain, 8));
  const int rowBytes = ProResRowBytes(h.width, format, 0);
  std::vector<uint8_t> out((size_t)rowBytes * h.height + 64);
  ProResPixelBuffer dest;
  dest.base = out.data() + (64 - (uintptr_t)out.data() % 64) % 64;
  dest.rowBytes = rowBytes;
  dest.pixelFormat = format;
  dest.width = h.width;
  dest.height = h.height;
  ProResDecoderHandle *handle = ProResDecoderCreate(threads, nullptr);
  for (auto _ : state) {
    const int status = ProResDecodeFrame(handle, frame.data(), (int)frame.size(), &dest, 0, false);
    if (status <= 0) {
      state.SkipWithError("decode failed");
      break;
    }
  }
  ProResDecoderClose(handle);
  state.SetItemsProcessed(state.iterations());
  state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}

#define PR_BENCH(name, file, format)                                                                  \
  void name##_1(benchmark::State &s) { DecodeFrames(s, file, format, 1); }                           \
  void name##_all(benchmark::State &s) { DecodeFrames(s, file, format, 0); }                         \
  BENCHMARK(name##_1)->UseRealTime()->Unit(benchmark::kMillisecond);                                  \
  BENCHMARK(name##_all)->UseRealTime()->Unit(benchmark::kMillisecond);

PR_BENCH(HQ1080_v216, "hq1080", PR_FMT_V216)
PR_BENCH(HQ1080_b64a, "hq1080", PR_FMT_B64A)
PR_BENCH(HQ2160_v216, "hq2160", PR_FMT_V216)
PR_BENCH(HQ2160_b64a, "hq2160", PR_FMT_B64A)
PR_BENCH(P4444_1080_b64a, "x4444_1080", PR_FMT_B64A)
PR_BENCH(P4444_2160_b64a, "x4444_2160", PR_FMT_B64A)

}  // namespace
BENCHMARK_MAIN();
