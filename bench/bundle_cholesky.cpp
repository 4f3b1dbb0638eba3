// Dense factorisations in GFLOP/s: the blocked solver on 0, 1 and 16 workers
// beside Eigen's LLT and LAPACK's dpotrf (loaded at run time: $ZV_LAPACK, else
// OpenBLAS, else the system LAPACK); block-sparse factorisation of a banded block
// pattern and of reduced systems of generated match-move layouts, beside CHOLMOD
// on the same matrices. Run with LD_LIBRARY_PATH pointing at OpenBLAS's
// libblas.so.3 to give CHOLMOD a threaded BLAS.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <Eigen/Dense>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#ifdef ZV_HAVE_CHOLMOD
#include <cholmod.h>
#endif

#include "bundle/cholesky.h"
#include "bundle/crank.h"
#include "foundation/parallel.h"

namespace {

// Diagonally dominant symmetric n x n, row-major.
std::vector<double> MakeSpd(int n) {
  // Seeding with n gives every solver the same matrix for the same size.
  std::mt19937 rng(n);
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<double> a(size_t(n) * n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j <= i; ++j) a[size_t(i) * n + j] = a[size_t(j) * n + i] = u(rng);
  // The other n - 1 entries of a row are at most 1 in magnitude, so a diagonal of n outweighs
  // their sum and the matrix is positive definite.
  for (int i = 0; i < n; ++i) a[size_t(i) * n + i] = n;
  return a;
}

// Counts n^3 / 3 operations per factorisation, so n = 3000 is 9 billion, or 9 GFLOP per iteration;
// kIsRate then divides by the measured time.
void Report(benchmark::State& st, int n) {
  st.counters["GFLOPs"] = benchmark::Counter(double(n) * n * n / 3.0 * double(st.iterations()) * 1e-9,
                                             benchmark::Counter::kIsRate);
}

void BM_CholFactorBlocked(benchmark::State& st) {
  const int n = int(st.range(0)), w = int(st.range(1));
  std::unique_ptr<ParallelTaskPool> pool;
  // With w = 0 the pool stays null and the factorisation runs without workers.
  if (w > 0) pool = std::make_unique<ParallelTaskPool>(w);
  const std::vector<double> a = MakeSpd(n);
  std::vector<double> f;
  CholWorkspace ws(w);
  for (auto _ : st) {
    // The factorisation overwrites its input, so each round starts from a fresh copy, made while
    // the clock is stopped.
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
  // Eigen reads the array by columns; the matrix is symmetric, so that gives the same values.
  // compute copies the input into llt's own storage, hence no restoring between rounds, but the
  // copy is timed.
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
  // One byte per pair of blocks, row by row, nonzero where a block below the diagonal is present.
  // Blocks up to two places below the diagonal are kept, and the last three block rows are full:
  // with 50 blocks those are rows 47 to 49.
  std::vector<uint8_t> pat0(size_t(nblk) * nblk, 0);
  for (int r = 1; r < nblk; ++r)
    for (int c = 0; c < r; ++c) pat0[size_t(r) * nblk + c] = (r - c <= 2 || r >= nblk - 3) ? 0x80 : 0;
  std::mt19937 rng(1);
  std::uniform_real_distribution<double> u(-1, 1);
  // Only the lower triangle is filled. Entries of at most 0.01 beside a diagonal of n keep the
  // matrix positive definite.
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
    // The pattern is passed as writable memory, so it is restored along with the matrix.
    pat = pat0;
    st.ResumeTiming();
    benchmark::DoNotOptimize(FastCholFactor(A.data, n, n, nblk, start.data(), pat.data(), ws.scratch, nullptr,
                                            pool.get()));
  }
}

// ---------------------------------------------------------------- LAPACK

struct Lapack {
  using Potrf = void (*)(const char*, const int*, double*, const int*, int*);
  using SetThreads = void (*)(int);
  Potrf potrf = nullptr;
  SetThreads setThreads = nullptr;
  std::string name;

  // Takes the first library that loads and has dpotrf_, trying the one named in the environment
  // first. The handle is not closed, because the function pointers must stay valid. If none fits,
  // potrf stays null and callers have to check it.
  Lapack() {
    std::vector<std::string> names;
    if (const char* e = std::getenv("ZV_LAPACK")) names.push_back(e);
    names.insert(names.end(), {"libopenblas.so.0", "/usr/lib/x86_64-linux-gnu/openblas-pthread/libopenblas.so.0",
                               "liblapack.so.3"});
    for (const std::string& n : names) {
      void* h = dlopen(n.c_str(), RTLD_NOW | RTLD_GLOBAL);
      if (!h) continue;
      potrf = reinterpret_cast<Potrf>(dlsym(h, "dpotrf_"));
      setThreads = reinterpret_cast<SetThreads>(dlsym(h, "openblas_set_num_threads"));
      // The thread setter may live in a BLAS that was loaded as a dependency and not in the
      // library itself, so all globally visible symbols are searched as well.
      if (!setThreads) setThreads = reinterpret_cast<SetThreads>(dlsym(RTLD_DEFAULT, "openblas_set_num_threads"));
      if (potrf) {
        name = n;
        return;
      }
    }
  }
  void Threads(int n) const {
    if (setThreads) setThreads(n);
  }
};

// The library is loaded on the first call and then shared by all benchmarks.
const Lapack& TheLapack() {
  static const Lapack l;
  return l;
}

void BM_LapackPotrf(benchmark::State& st) {
  const Lapack& lp = TheLapack();
  if (!lp.potrf) {
    st.SkipWithError("no LAPACK library could be loaded");
    return;
  }
  const int n = int(st.range(0)), w = int(st.range(1));
  lp.Threads(w);
  const std::vector<double> a = MakeSpd(n);
  std::vector<double> f;
  for (auto _ : st) {
    st.PauseTiming();
    f = a;
    st.ResumeTiming();
    int info = 0;
    // Row-major lower triangle = column-major upper triangle.
    lp.potrf("U", &n, f.data(), &n, &info);
    benchmark::DoNotOptimize(info);
  }
  // The label names the library used and tells when the worker argument had no effect on it.
  st.SetLabel(lp.name + (lp.setThreads ? "" : " (thread count not settable)"));
  Report(st, n);
}

// ---------------------------------------------------------------- match-move layouts

// The reduced system of a generated shot: trackers alive over random frame
// ranges, numbered by the end of their range; each frame adds a rank-6 term over
// the trackers it sees and the L columns, as the elimination of its frame block
// does. Lower triangle only; the block pattern is that of the frames' bands.
struct Layout {
  // colL is the number of tracker columns and so the index of the first L column; n includes both.
  // The matrix a is row-major, n by n.
  int n = 0, colL = 0, nblk = 0;
  std::vector<double> a;
  std::vector<int32_t> start;
  std::vector<uint8_t> pattern;
};

const Layout& MakeLayout(int frames, int trackers, int nL) {
  // Google Benchmark calls a benchmark function repeatedly, and several worker counts share a
  // layout, so each is built once. The unique_ptr keeps returned references valid when the vector
  // grows.
  static std::vector<std::pair<std::vector<int>, std::unique_ptr<Layout>>> cache;
  const std::vector<int> key{frames, trackers, nL};
  for (auto& [k, l] : cache)
    if (k == key) return *l;
  auto L = std::make_unique<Layout>();
  std::mt19937 rng(frames * 7 + trackers);
  std::uniform_real_distribution<double> u(-1, 1);
  struct Trk {
    int first, last;
  };
  std::vector<Trk> trk(trackers);
  for (Trk& t : trk) {
    // A tracker lives for 15 to 74 frames after its first. The max below avoids a remainder by
    // zero or a negative number when the shot is shorter than that.
    const int life = 15 + int(rng() % 60);
    t.first = int(rng() % std::max(1, frames - life));
    t.last = std::min(frames - 1, t.first + life);
  }
  // Trackers that end at about the same time get neighbouring columns, which keeps the nonzero
  // blocks near the diagonal.
  std::sort(trk.begin(), trk.end(),
            [](const Trk& x, const Trk& y) { return x.last != y.last ? x.last < y.last : x.first < y.first; });
  // Tracker k owns columns 3k to 3k + 2, and the nL columns follow after all trackers.
  L->colL = 3 * trackers;
  L->n = L->colL + nL;
  const int n = L->n;
  L->a.assign(size_t(n) * n, 0.0);
  L->nblk = ColumnBlockStarts(48, L->colL, nL, L->start);
  const int nb = L->nblk;
  L->pattern.assign(size_t(nb) * nb, 0);
  // upper_bound finds the first block that starts after c, and the one before it holds c: with
  // starts 0, 48, 96, column 48 gives 2 - 1 = block 1.
  auto blockOf = [&](int c) { return int(std::upper_bound(L->start.begin(), L->start.end(), c) - L->start.begin()) - 1; };
  std::vector<int> cols;
  std::vector<double> C;
  for (int f = 0; f < frames; ++f) {
    cols.clear();
    // The first and last tracker column this frame touches; hi stays -1 when it sees no tracker.
    int lo = n, hi = -1;
    for (int k = 0; k < trackers; ++k)
      if (trk[k].first <= f && f <= trk[k].last) {
        for (int d = 0; d < 3; ++d) cols.push_back(3 * k + d);
        lo = std::min(lo, 3 * k);
        hi = std::max(hi, 3 * k + 2);
      }
    // Appended last, so cols is ascending and the loops below, with j <= i, write only to the
    // lower triangle.
    for (int d = 0; d < nL; ++d) cols.push_back(L->colL + d);
    const int m = int(cols.size());
    // C is a 6 by m matrix of random values, and its product with its own transpose is the frame's
    // rank-6 term.
    C.resize(size_t(6) * m);
    for (double& v : C) v = u(rng);
    for (int i = 0; i < m; ++i)
      for (int j = 0; j <= i; ++j) {
        double s = 0;
        for (int r = 0; r < 6; ++r) s += C[size_t(r) * m + i] * C[size_t(r) * m + j];
        L->a[size_t(cols[i]) * n + cols[j]] += s;
      }
    // Marks the whole square of blocks from lo to hi, including trackers in between that this
    // frame does not see.
    if (hi >= 0)
      for (int bi = blockOf(lo); bi <= blockOf(hi); ++bi)
        for (int bj = blockOf(lo); bj <= bi; ++bj) L->pattern[size_t(bi) * nb + bj] = 0x80;
  }
  // Every frame couples the L columns with the trackers it sees, so the last block row is marked
  // in full.
  for (int j = 0; j < nb; ++j) L->pattern[size_t(nb - 1) * nb + j] = 0x80;
  // The sum of the frames' terms is only sure to be positive semidefinite; adding 1 to the
  // diagonal makes it positive definite.
  for (int i = 0; i < n; ++i) L->a[size_t(i) * n + i] += 1.0;
  cache.emplace_back(key, std::move(L));
  return *cache.back().second;
}

// Reports how many blocks below the diagonal are marked out of all there are; 64 blocks have 64 *
// 63 / 2 = 2016.
void LayoutCounters(benchmark::State& st, const Layout& L) {
  int64_t nz = 0;
  for (int i = 1; i < L.nblk; ++i)
    for (int j = 0; j < i; ++j) nz += L.pattern[size_t(i) * L.nblk + j] != 0;
  st.counters["n"] = L.n;
  st.counters["offDiagBlocks"] = double(nz);
  st.counters["ofBlocks"] = double(L.nblk) * (L.nblk - 1) / 2;
}

void BM_FastCholLayout(benchmark::State& st) {
  // The 24 L columns are fixed, so 1000 trackers give n = 3024.
  const Layout& L = MakeLayout(int(st.range(0)), int(st.range(1)), 24);
  const int w = int(st.range(2)), n = L.n;
  std::unique_ptr<ParallelTaskPool> pool;
  if (w > 0) pool = std::make_unique<ParallelTaskPool>(w);
  Matrix A(n, n);
  CholWorkspace ws(w);
  std::vector<uint8_t> pat;
  for (auto _ : st) {
    st.PauseTiming();
    std::copy(L.a.begin(), L.a.end(), A.data);
    pat = L.pattern;
    st.ResumeTiming();
    const int32_t rc = FastCholFactor(A.data, n, n, L.nblk, L.start.data(), pat.data(), ws.scratch, nullptr, pool.get());
    // Here -1 means success; any other value is taken as a failed factorisation.
    if (rc != -1) st.SkipWithError("not positive definite");
  }
  LayoutCounters(st, L);
}

#ifdef ZV_HAVE_CHOLMOD
void BM_CholmodLayout(benchmark::State& st) {
  const Layout& L = MakeLayout(int(st.range(0)), int(st.range(1)), 24);
  TheLapack().Threads(int(st.range(2)));
  const int n = L.n;
  cholmod_common cm;
  cholmod_start(&cm);
  // Nonzeros are counted first because the sparse matrix is allocated at its exact size.
  int64_t nnz = 0;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j <= i; ++j) nnz += L.a[size_t(i) * n + j] != 0.0;
  // Lower triangle by columns: column j holds rows i >= j.
  cholmod_sparse* S = cholmod_allocate_sparse(n, n, size_t(nnz), 1, 1, -1, CHOLMOD_REAL, &cm);
  int* p = static_cast<int*>(S->p);
  int* ix = static_cast<int*>(S->i);
  double* x = static_cast<double*>(S->x);
  int64_t k = 0;
  for (int j = 0; j < n; ++j) {
    // p[j] is where column j begins in ix and x, and p[n] closes the last column. Rows are visited
    // in ascending order, as the sorted flag given at allocation promises.
    p[j] = int(k);
    for (int i = j; i < n; ++i)
      if (const double v = L.a[size_t(i) * n + j]; v != 0.0) {
        ix[k] = i;
        x[k++] = v;
      }
  }
  p[n] = int(k);
  // The ordering and symbolic analysis are done once, outside the timing. The loop measures only
  // the numeric factorisation, which reads S and needs no restoring.
  cholmod_factor* F = cholmod_analyze(S, &cm);
  for (auto _ : st) {
    cholmod_factorize(S, F, &cm);
    if (cm.status != CHOLMOD_OK) st.SkipWithError("CHOLMOD failed");
  }
  st.counters["nnzA"] = double(nnz);
  st.SetLabel(F->is_super ? "supernodal" : "simplicial");
  LayoutCounters(st, L);
  // The factor and the matrix are freed through cm, so cholmod_finish has to come last.
  cholmod_free_factor(&F, &cm);
  cholmod_free_sparse(&S, &cm);
  cholmod_finish(&cm);
}
#endif

}  // namespace

BENCHMARK(BM_LapackPotrf)
    ->ArgsProduct({{1000, 2000, 4000, 8000, 12000}, {1, 16}})
    ->Unit(benchmark::kMillisecond)->UseRealTime();
// The two ArgsProduct calls add up and do not multiply: 300 frames go with 1000 trackers and 800
// with 2500, each on 0, 1 and 16 workers, for 6 runs. Wall-clock time is used because the main
// thread's CPU time would leave out the workers.
BENCHMARK(BM_FastCholLayout)
    ->ArgsProduct({{300}, {1000}, {0, 1, 16}})
    ->ArgsProduct({{800}, {2500}, {0, 1, 16}})
    ->Unit(benchmark::kMillisecond)->UseRealTime();
#ifdef ZV_HAVE_CHOLMOD
BENCHMARK(BM_CholmodLayout)
    ->ArgsProduct({{300}, {1000}, {1, 16}})
    ->ArgsProduct({{800}, {2500}, {1, 16}})
    ->Unit(benchmark::kMillisecond)->UseRealTime();
#endif
// The reduced systems of the bundle bench's shapes, on the wall clock.
BENCHMARK(BM_CholFactorBlocked)->ArgsProduct({{300, 603}, {0, 4, 16}})->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CholFactorBlocked)
    ->ArgsProduct({{1000, 2000, 4000, 8000, 12000}, {0, 1, 16}})
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EigenLLT)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Arg(12000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FastCholBanded)->ArgsProduct({{50, 200}, {1, 16}})->Unit(benchmark::kMillisecond)->UseRealTime();

// The dense solve of the reduced system without a pool against a pool of one
// worker, alternating runs on the same matrix (a 2000-point solve has 6000
// columns): min and median of the ratio of their times.
void BM_CholSolveSerialVsOneWorker(benchmark::State& st) {
  const int n = int(st.range(0)), runs = 3;
  const std::vector<double> a = MakeSpd(n);
  Matrix A(n, n), b(n, 1), x(n, 1);
  // A and b are filled once and used by both solves in every run, so the comparison relies on
  // CholSolve leaving them unchanged.
  std::copy(a.begin(), a.end(), A.data);
  for (int i = 0; i < n; ++i) b[i] = 1.0 + i % 7;
  ParallelTaskPool one(1);
  CholWorkspace wsSerial(0), wsOne(1);
  std::vector<double> ratios, serial, pooled;
  for (auto _ : st) {
    for (int r = 0; r < runs; ++r) {
      auto t0 = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(CholSolve(A, x, b, wsSerial, nullptr, nullptr));
      auto t1 = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(CholSolve(A, x, b, wsOne, nullptr, &one));
      auto t2 = std::chrono::steady_clock::now();
      serial.push_back(std::chrono::duration<double>(t1 - t0).count());
      pooled.push_back(std::chrono::duration<double>(t2 - t1).count());
      // Above 1 means that the pool of one worker was faster than no pool.
      ratios.push_back(serial.back() / pooled.back());
    }
  }
  // Only the ratios are sorted, so the shortest times are searched for. One iteration of three
  // runs gives three ratios, and index 3 / 2 = 1 is the median.
  std::sort(ratios.begin(), ratios.end());
  st.counters["s_serial_min"] = *std::min_element(serial.begin(), serial.end());
  st.counters["s_one_worker_min"] = *std::min_element(pooled.begin(), pooled.end());
  st.counters["ratio_min"] = ratios.front();
  st.counters["ratio_median"] = ratios[ratios.size() / 2];
}
BENCHMARK(BM_CholSolveSerialVsOneWorker)->Arg(1500)->Arg(6000)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
