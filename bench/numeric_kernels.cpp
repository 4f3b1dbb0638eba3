// Double-array kernels in bytes per second beside a plain copy loop on the same
// sizes (first-level cache to beyond the last level), and the blocked lower
// product of J^T J in GFLOP/s beside the system CBLAS dsyrk and Eigen's
// rankUpdate on the same J, on one thread and on 16 threads each with its own C.
#include <benchmark/benchmark.h>

#include <Eigen/Dense>
#include <cstring>
#include <random>
#include <vector>

#include "numeric/strided.h"
#include "numeric/vecops.h"

#ifdef ZV_HAVE_CBLAS
extern "C" {
#include <cblas.h>
}
#endif

namespace {

std::vector<double> Filled(size_t n, unsigned seed) {
  std::mt19937 g(seed);
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<double> v(n);
  for (double& x : v) x = u(g);
  return v;
}

// Bytes moved per element: read p and q, write p.
void Report(benchmark::State& st, int64_t n, int streams) {
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * n * 8 * streams);
}

void BM_CopyLoop(benchmark::State& st) {
  const int64_t n = st.range(0);
  std::vector<double> p = Filled(n, 1), q = Filled(n, 2);
  for (auto _ : st) {
    double* __restrict d = p.data();
    const double* __restrict s = q.data();
    for (int64_t i = 0; i < n; ++i) d[i] = s[i];
    benchmark::ClobberMemory();
  }
  Report(st, n, 2);
}

void BM_AxpyD(benchmark::State& st) {
  const int64_t n = st.range(0);
  std::vector<double> p = Filled(n, 1), q = Filled(n, 2);
  for (auto _ : st) {
    AvxAxpyD(p.data(), 1e-9, q.data(), n);
    benchmark::ClobberMemory();
  }
  Report(st, n, 3);
}

void BM_AddD(benchmark::State& st) {
  const int64_t n = st.range(0);
  std::vector<double> p = Filled(n, 1), q = Filled(n, 2);
  for (auto _ : st) {
    AvxAddD(p.data(), q.data(), n);
    benchmark::ClobberMemory();
  }
  Report(st, n, 3);
}

void BM_DotD(benchmark::State& st) {
  const int64_t n = st.range(0);
  std::vector<double> p = Filled(n, 1), q = Filled(n, 2);
  for (auto _ : st) benchmark::DoNotOptimize(AvxDotD(p.data(), q.data(), n));
  Report(st, n, 2);
}

void BM_ZeroStreamD(benchmark::State& st) {
  const int64_t n = st.range(0);
  ThreadScratch s;
  s.Size(1, n);
  for (auto _ : st) {
    AvxZeroStreamD(s.data, n);
    benchmark::ClobberMemory();
  }
  Report(st, n, 1);
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (int64_t n : {1 << 9, 1 << 13, 1 << 17, 1 << 22}) b->Arg(n);
}

BENCHMARK(BM_CopyLoop)->Apply(Sizes);
BENCHMARK(BM_AxpyD)->Apply(Sizes);
BENCHMARK(BM_AddD)->Apply(Sizes);
BENCHMARK(BM_DotD)->Apply(Sizes);
BENCHMARK(BM_ZeroStreamD)->Apply(Sizes);

// J is r x n; C = lower(-J^T J), n x n.
constexpr int kRows = 24;

void Flops(benchmark::State& st, int64_t n) {
  st.counters["GFLOP/s"] = benchmark::Counter(static_cast<double>(st.iterations()) * kRows * n * (n + 1),
                                              benchmark::Counter::kIsRate, benchmark::Counter::kIs1000);
}

void BM_SubMulAtBLowerBlocked(benchmark::State& st) {
  const int64_t n = st.range(0);
  std::vector<double> J = Filled(kRows * n, 3), C(n * n, 0.0);
  const StridedBlock Jb(J.data(), kRows, n, n), Cb(C.data(), n, n, n);
  for (auto _ : st) {
    SubMulAtBLowerBlocked(Cb, Jb, Jb);
    benchmark::ClobberMemory();
  }
  Flops(st, n);
}

void BM_EigenRankUpdate(benchmark::State& st) {
  const int64_t n = st.range(0);
  Eigen::MatrixXd J = Eigen::MatrixXd::Random(n, kRows), C = Eigen::MatrixXd::Zero(n, n);
  for (auto _ : st) {
    C.selfadjointView<Eigen::Lower>().rankUpdate(J, -1.0);
    benchmark::ClobberMemory();
  }
  Flops(st, n);
}

#ifdef ZV_HAVE_CBLAS
void BM_CblasDsyrk(benchmark::State& st) {
  const int n = static_cast<int>(st.range(0));
  std::vector<double> J = Filled(static_cast<size_t>(kRows) * n, 3), C(static_cast<size_t>(n) * n, 0.0);
  for (auto _ : st) {
    cblas_dsyrk(CblasRowMajor, CblasLower, CblasTrans, n, kRows, -1.0, J.data(), n, 1.0, C.data(), n);
    benchmark::ClobberMemory();
  }
  Flops(st, n);
}
BENCHMARK(BM_CblasDsyrk)->Arg(96)->Arg(384)->Arg(1536)->Threads(1)->Threads(16)->UseRealTime();
#endif

BENCHMARK(BM_SubMulAtBLowerBlocked)->Arg(96)->Arg(384)->Arg(1536)->Threads(1)->Threads(16)->UseRealTime();
BENCHMARK(BM_EigenRankUpdate)->Arg(96)->Arg(384)->Arg(1536)->Threads(1)->Threads(16)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
