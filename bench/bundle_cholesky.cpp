// Dense factorisations in GFLOP/s: the blocked solver on 0, 1 and 16 workers
// beside Eigen's LLT; block-sparse factorisation of a banded block pattern.
#include <benchmark/benchmark.h>

#include <Eigen/Dense>
#include <memory>
#include <random>
#include <vector>

#include "bundle/cholesky.h"
#include "foundation/parallel.h"

namespace {

// Diagonally dominant symmetric n x n, row-major.
std::vector<double> MakeSpd(int n) {
  std::mt19937 rng(n);
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<double> a(size_t(n) * n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j <= i; ++j) a[size_t(i) * n + j] = a[size_t(j) * n + i] = u(rng);
  for (int i = 0; i < n; ++i) a[size_t(i) * n + i] = n;
  return a;
}

void Report(benchmark::State& st, int n) {
  st.counters["GFLOPs"] = benchmark::Counter(double(n) * n * n / 3.0 * double(st.iterations()) * 1e-9,
                                             benchmark::Counter::kIsRate);
}

void BM_CholFactorBlocked(benchmark::State& st) {
  const int n = int(st.range(0)), w = int(st.range(1));
  std::unique_ptr<ParallelTaskPool> pool;
  if (w > 0) pool = std::make_unique<ParallelTaskPool>(w);
  const std::vector<double> a = MakeSpd(n);
  std::vector<double> f;
  CholWorkspace ws(w);
  for (auto _ : st) {
    st.PauseTiming();
    f = a;
    st.ResumeTiming();
    benchmark::DoNotOptimize(CholFactorBlocked(f.data(), n, n, ws, nullptr, pool.get()));
  }
  Report(st, n);
}

void BM_EigenLLT(benchmark::State& st) {
  const int n = int(st.range(0));
  const std::vector<double> a = MakeSpd(n);
  const Eigen::Map<const Eigen::MatrixXd> m(a.data(), n, n);
  Eigen::LLT<Eigen::MatrixXd> llt(n);
  for (auto _ : st) {
    llt.compute(m);
    benchmark::DoNotOptimize(llt.info());
  }
  Report(st, n);
}

// Block tridiagonal pattern with a dense border of 3 blocks (the global unknowns).
void BM_FastCholBanded(benchmark::State& st) {
  const int nblk = int(st.range(0)), w = int(st.range(1)), bs = 48;
  const int n = nblk * bs;
  std::unique_ptr<ParallelTaskPool> pool;
  if (w > 0) pool = std::make_unique<ParallelTaskPool>(w);
  std::vector<int32_t> start(nblk + 1);
  for (int k = 0; k <= nblk; ++k) start[k] = k * bs;
  std::vector<uint8_t> pat0(size_t(nblk) * nblk, 0);
  for (int r = 1; r < nblk; ++r)
    for (int c = 0; c < r; ++c) pat0[size_t(r) * nblk + c] = (r - c <= 2 || r >= nblk - 3) ? 0x80 : 0;
  std::mt19937 rng(1);
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<double> a(size_t(n) * n, 0.0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < i; ++j)
      if (i / bs == j / bs || pat0[size_t(i / bs) * nblk + j / bs]) a[size_t(i) * n + j] = u(rng) * 0.01;
  for (int i = 0; i < n; ++i) a[size_t(i) * n + i] = n;
  Matrix A(n, n);
  CholWorkspace ws(w);
  std::vector<uint8_t> pat;
  for (auto _ : st) {
    st.PauseTiming();
    std::copy(a.begin(), a.end(), A.data);
    pat = pat0;
    st.ResumeTiming();
    benchmark::DoNotOptimize(FastCholFactor(A.data, n, n, nblk, start.data(), pat.data(), ws.scratch, nullptr,
                                            pool.get()));
  }
}

}  // namespace

BENCHMARK(BM_CholFactorBlocked)
    ->ArgsProduct({{1000, 2000, 4000, 8000, 12000}, {0, 1, 16}})
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EigenLLT)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Arg(12000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FastCholBanded)->ArgsProduct({{50, 200}, {1, 16}})->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
