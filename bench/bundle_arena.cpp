// Laying out 10^4 small matrices from the arena, rewinding and laying out again,
// beside std::aligned_alloc and free per matrix.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "bundle/dblarena.h"

namespace {

constexpr int kMatrices = 10000;

int32_t SizeOf(int i) { return 9 + (i % 7) * 6; }  // 3x3 to 6x9 blocks

void BM_ArenaLayout(benchmark::State& st) {
  DoubleArena arena;
  std::vector<double*> runs(kMatrices);
  for (auto _ : st) {
    // Gives up the previous round's runs, whose pointers are replaced below, so later rounds can
    // reuse the arena's memory.
    arena.Rewind();
    for (int i = 0; i < kMatrices; ++i) {
      runs[i] = arena.Alloc(SizeOf(i));
      // Writes to each run so that its memory is really touched, as in the other benchmark.
      runs[i][0] = 0.0;
    }
    benchmark::DoNotOptimize(runs.data());
  }
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations()) * kMatrices);
}

void BM_AlignedAllocLayout(benchmark::State& st) {
  std::vector<double*> runs(kMatrices);
  for (auto _ : st) {
    for (int i = 0; i < kMatrices; ++i) {
      // aligned_alloc takes a size that is a multiple of the alignment: 9 doubles are 72 bytes,
      // rounded up to 128.
      const size_t bytes = (static_cast<size_t>(SizeOf(i)) * 8 + 63) & ~size_t{63};
      runs[i] = static_cast<double*>(std::aligned_alloc(64, bytes));
      runs[i][0] = 0.0;
    }
    benchmark::DoNotOptimize(runs.data());
    // Freeing is part of the measured time, as the counterpart of Rewind.
    for (double* p : runs) std::free(p);
  }
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations()) * kMatrices);
}

BENCHMARK(BM_ArenaLayout);
BENCHMARK(BM_AlignedAllocLayout);

}  // namespace

BENCHMARK_MAIN();
