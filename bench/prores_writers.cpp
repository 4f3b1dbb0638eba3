// ProRes output writers: throughput of writing one 1920 x 1080 frame, macroblock by
// macroblock (or row by row for the 4:2:2-to-RGB conversion and "v210" packing), on the
// plain and the AVX2 paths. Bytes are those of the destination frame.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/cpufeat.h"
#include "prores/format.h"
#include "prores/v210.h"
#include "prores/w422.h"
#include "prores/wrgb.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

struct Frame {
  uint8_t* data;
  int32_t rowBytes;
  explicit Frame(int32_t rb) : rowBytes(rb) {
    // aligned_alloc wants a size that is a multiple of 64. The 1096 rows are a multiple of 8, so a
    // rowBytes that is itself a multiple of 8 is enough.
    data = static_cast<uint8_t*>(std::aligned_alloc(64, size_t(rb) * (kHeight + 16)));
    // Besides giving a known content, this touches the pages, so the first timed iteration does
    // not pay for mapping them.
    std::memset(data, 0, size_t(rb) * (kHeight + 16));
  }
  ~Frame() { std::free(data); }
};

// 64 macroblocks of plausible samples, reused in turn.
std::vector<int16_t> Samples(int lo, int hi) {
  // A macroblock takes 768 samples, room for three components of 16 x 16.
  std::vector<int16_t> s(64 * 768);
  uint32_t x = 1;
  for (int16_t& v : s) {
    x = x * 1103515245u + 12345u;
    // Both ends are included: -512 and 511 give a modulus of 1024 and so values from -512 to 511.
    // The shift drops the low bits, which repeat after short periods in a generator of this kind.
    // The fixed seed makes the data equal in each run.
    v = int16_t(lo + int((x >> 8) % uint32_t(hi - lo + 1)));
  }
  return s;
}

// state.range(0): 0 plain path, 1 AVX2 path.
bool UsePath(benchmark::State& state) {
  const uint32_t have = DetectCpuFeatures();
  if (state.range(0) == 1 && !(have & CPU_AVX2)) {
    // SkipWithError does not leave the benchmark function by itself, so the caller has to return
    // on false, before its timing loop. CpuFeatures is still untouched here.
    state.SkipWithError("no AVX2");
    return false;
  }
  // This changes a global that outlives the benchmark, so a caller that got true puts the detected
  // set back at its end. The plain path loses only the two AVX bits and keeps the other detected
  // features.
  CpuFeatures = state.range(0) == 1 ? have : (have & ~(CPU_AVX | CPU_AVX2));
  state.SetLabel(state.range(0) == 1 ? "avx2" : "plain");
  return true;
}

void RunWriter(benchmark::State& state, ProResMacroblockWriter w, int32_t bytesPerPixel,
               bool tenBit, bool alpha) {
  if (!UsePath(state)) return;
  const std::vector<int16_t> s = tenBit ? Samples(-512, 511) : Samples(-4096, 4095);
  const int32_t rowBytes = kWidth * bytesPerPixel;
  Frame f(rowBytes);
  std::vector<uint8_t> alphaRows(size_t(16 * kWidth * 4), 0x7F);
  for (auto _ : state) {
    int k = 0;
    for (int y = 0; y < kHeight; y += 16) {
      const int32_t rows = kHeight - y < 16 ? kHeight - y : 16;
      uint8_t* row = f.data + int64_t(y) * rowBytes;
      // The mask wraps k after 64 blocks. A row has 120 of them, so the second row starts at k =
      // 56 and neighbouring rows get different samples. With 8 bytes a pixel the alpha pointer
      // moves 32 bytes a block, two for each pixel.
      for (int x = 0; x < kWidth / 16; ++x, k = (k + 1) & 63)
        w(row + 16 * bytesPerPixel * x, s.data() + 768 * k, rowBytes, rows,
          alpha ? alphaRows.data() + 16 * x * bytesPerPixel / 4 : nullptr, kWidth * 4, 1, nullptr);
      // Non-temporal stores are weakly ordered and may still wait in write-combining buffers. The
      // fence, once a row of blocks, brings their completion into the measured time.
      _mm_sfence();
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * rowBytes * kHeight);
  // The "v210" benchmarks do not call UsePath, so without this they would run on whichever path
  // was set last.
  CpuFeatures = DetectCpuFeatures();
}

// Defines the function and registers it for both paths. The bpp argument sets the row length as
// well as the step from block to block, so it must match what the writer puts out for a pixel.
#define PR_BENCH(name, writer, bpp, ten, alpha)                              \
  void name(benchmark::State& s) { RunWriter(s, writer, bpp, ten, alpha); } \
  BENCHMARK(name)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

PR_BENCH(B64aFrom444, ProResWriteB64aFrom444, 8, false, false)
PR_BENCH(B64aFrom444Alpha, ProResWriteB64aFrom444Alpha, 8, false, true)
PR_BENCH(B64aFrom444Unaligned, ProResWriteB64aFrom444U, 8, false, false)
PR_BENCH(BgraFrom444, ProResWriteBgraFrom444, 4, false, false)
PR_BENCH(R10kFrom444, ProResWriteR10kFrom444, 4, false, false)
PR_BENCH(V216From422, ProResWriteV216From422, 4, false, false)
PR_BENCH(V216From422Cached, ProResWriteV216From422Cached, 4, false, false)
PR_BENCH(W216From422, ProResWriteW216From422, 4, true, false)
PR_BENCH(Y416From422, ProResWriteY416From422, 8, false, false)
PR_BENCH(R4flFrom422, ProResWriteR4flFrom422, 16, false, false)

// 4:2:2 rows to RGB, 16 rows a call as the finishing step does.
void RunRows(benchmark::State& state, uint32_t format, int32_t bytesPerPixel, bool alpha) {
  if (!UsePath(state)) return;
  const int32_t srcBytes = kWidth * 4;
  // One band of 16 rows feeds each call of the frame, so the source stays small while the
  // destination moves on.
  std::vector<uint8_t> src(size_t(srcBytes) * 16);
  uint32_t x = 7;
  for (size_t i = 0; i < src.size(); i += 2) {
    x = x * 1103515245u + 12345u;
    // Gives 16-bit samples from 4096 to 60159, stored low byte first.
    const uint32_t v = 4096 + (x >> 8) % 56064;
    src[i] = uint8_t(v), src[i + 1] = uint8_t(v >> 8);
  }
  std::vector<uint8_t> alphaRows(size_t(kWidth) * 2 * 16, 0x7F);
  // Fetched after UsePath, so that a choice made from CpuFeatures sees the path under test.
  const ProResRowConverter conv = ProResConvertV216ToRgb(format, alpha);
  const int32_t rowBytes = kWidth * bytesPerPixel;
  Frame f(rowBytes);
  for (auto _ : state) {
    for (int y = 0; y < kHeight; y += 16)
      conv(src.data(), srcBytes, alphaRows.data(), kWidth * 2, f.data + int64_t(y) * rowBytes, rowBytes, kWidth,
           kHeight - y < 16 ? kHeight - y : 16, 1, nullptr);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * rowBytes * kHeight);
  CpuFeatures = DetectCpuFeatures();
}

void B64aFromV216Rows(benchmark::State& s) { RunRows(s, PR_FMT_B64A, 8, false); }
void B64aFromV216RowsAlpha(benchmark::State& s) { RunRows(s, PR_FMT_B64A, 8, true); }
void BgraFromV216Rows(benchmark::State& s) { RunRows(s, PR_FMT_BGRA, 4, false); }
void R210FromV216Rows(benchmark::State& s) { RunRows(s, PR_FMT_R210, 4, false); }
BENCHMARK(B64aFromV216Rows)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(B64aFromV216RowsAlpha)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BgraFromV216Rows)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(R210FromV216Rows)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// "v210" packing of "w216" rows and unpacking, by packed bytes.
void V210Pack(benchmark::State& state) {
  const int32_t wide = kWidth * 4, packed = ProResV210RowBytes(kWidth);
  std::vector<uint8_t> src(size_t(wide) * 16, 0x40);
  Frame f(packed);
  for (auto _ : state) {
    for (int y = 0; y < kHeight; y += 16) ProResPackV210(src.data(), wide, f.data + int64_t(y) * packed, packed, kWidth, 16);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * packed * kHeight);
}
void V210Unpack(benchmark::State& state) {
  const int32_t wide = kWidth * 4, packed = ProResV210RowBytes(kWidth);
  std::vector<uint8_t> src(size_t(packed) * kHeight, 0x55), dst(size_t(wide) * 16);
  for (auto _ : state) {
    for (int y = 0; y < kHeight; y += 16)
      ProResUnpackV210(src.data() + int64_t(y) * packed, packed, dst.data(), wide, kWidth, 16);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * packed * kHeight);
}
BENCHMARK(V210Pack)->Unit(benchmark::kMillisecond);
BENCHMARK(V210Unpack)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
