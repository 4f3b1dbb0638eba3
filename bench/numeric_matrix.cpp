// Singular value decomposition and least-squares solves against Eigen's SVDs
// on the same matrices. The "ratio_*" counters are our time divided by Eigen's.
#include <benchmark/benchmark.h>

#include <Eigen/Dense>
#include <chrono>
#include <random>
#include <vector>

#include "numeric/matrix.h"

namespace {

using EMat = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using Clock = std::chrono::steady_clock;

// A fixed seed gives the same matrix on each call, so BM_Svd and BM_EigenBdcSvd, both with seed 1,
// factor the same input for equal n.
EMat RandomMatrix(int64_t m, int64_t n, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  EMat e(m, n);
  for (int64_t k = 0; k < e.size(); ++k) e.data()[k] = u(rng);
  return e;
}

// One straight copy is enough because EMat is row-major: element (i, j) goes to a.data[i * cols +
// j]. With a column-major source the result would be transposed.
Matrix ToMatrix(const EMat& e) {
  Matrix a(e.rows(), e.cols());
  std::copy(e.data(), e.data() + e.size(), a.data);
  return a;
}

// Seconds per call of f, over enough repetitions to take ~0.2 s.
template <class F>
double TimePerCall(F&& f) {
  int reps = 0;
  const auto t0 = Clock::now();
  double elapsed = 0.0;
  // f runs at least once, so reps is never 0 in the division. A 30 ms call stops after 7 runs
  // (0.21 s); a 10 us call stops at the cap of 1000, after about 10 ms.
  do {
    f();
    ++reps;
    elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
  } while (elapsed < 0.2 && reps < 1000);
  return elapsed / reps;
}

void BM_Svd(benchmark::State& state) {
  const int64_t n = state.range(0);
  const EMat Ae = RandomMatrix(n, n, 1);
  const Matrix A = ToMatrix(Ae);
  Matrix U(n, n), V(n, n), D(n, 1);
  int64_t iters = 0;
  // Timed by hand as well, because the ratio needs our seconds a call inside this function.
  const auto t0 = Clock::now();
  for (auto _ : state) {
    benchmark::DoNotOptimize(A.Svd(U, V, D));
    ++iters;
  }
  const double ours = std::chrono::duration<double>(Clock::now() - t0).count() / std::max<int64_t>(iters, 1);
  // Eigen's default layout is column-major; converting here keeps the copy out of Eigen's timing.
  const Eigen::MatrixXd Ac = Ae;
  const double bdc = TimePerCall([&] {
    Eigen::BDCSVD<Eigen::MatrixXd> svd(Ac, Eigen::ComputeThinU | Eigen::ComputeThinV);
    benchmark::DoNotOptimize(svd.singularValues().data());
  });
  // Eigen's runs come after the state loop, so they do not add to the time the benchmark itself
  // reports.
  state.counters["ratio_bdcsvd"] = ours / bdc;
  // At n = 400 no ratio_jacobisvd counter is reported.
  if (n <= 100) {
    const double jac = TimePerCall([&] {
      Eigen::JacobiSVD<Eigen::MatrixXd> svd(Ac, Eigen::ComputeThinU | Eigen::ComputeThinV);
      benchmark::DoNotOptimize(svd.singularValues().data());
    });
    state.counters["ratio_jacobisvd"] = ours / jac;
  }
}
BENCHMARK(BM_Svd)->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond);

void BM_EigenBdcSvd(benchmark::State& state) {
  const int64_t n = state.range(0);
  const Eigen::MatrixXd A = RandomMatrix(n, n, 1);
  for (auto _ : state) {
    Eigen::BDCSVD<Eigen::MatrixXd> svd(A, Eigen::ComputeThinU | Eigen::ComputeThinV);
    benchmark::DoNotOptimize(svd.singularValues().data());
  }
}
BENCHMARK(BM_EigenBdcSvd)->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond);

void BM_LeastSquares(benchmark::State& state) {
  // Twice as many equations as unknowns: n = 100 gives a 200 x 100 system, which in general has no
  // exact solution.
  const int64_t n = state.range(0), m = 2 * n;
  const EMat Ae = RandomMatrix(m, n, 2);
  const EMat be = RandomMatrix(m, 1, 3);
  const Matrix A = ToMatrix(Ae), b = ToMatrix(be);
  Matrix x(n, 1);
  int64_t iters = 0;
  const auto t0 = Clock::now();
  for (auto _ : state) {
    benchmark::DoNotOptimize(A.SolveLeastSquares(x, b, -1e-12));
    ++iters;
  }
  const double ours = std::chrono::duration<double>(Clock::now() - t0).count() / std::max<int64_t>(iters, 1);
  const Eigen::MatrixXd Ac = Ae;
  const Eigen::VectorXd bc = be;
  // Factoring and solving are both timed, to set against the single SolveLeastSquares call.
  const double bdc = TimePerCall([&] {
    Eigen::BDCSVD<Eigen::MatrixXd> svd(Ac, Eigen::ComputeThinU | Eigen::ComputeThinV);
    Eigen::VectorXd xs = svd.solve(bc);
    benchmark::DoNotOptimize(xs.data());
  });
  state.counters["ratio_bdcsvd"] = ours / bdc;
}
BENCHMARK(BM_LeastSquares)->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
