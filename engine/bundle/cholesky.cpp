#include "bundle/cholesky.h"

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include "foundation/cpufeat.h"
#include "foundation/crash.h"
#include "foundation/parallel.h"
#include "numeric/strided.h"
#include "numeric/vecops.h"

CholWorkspace::CholWorkspace(int workers) { EnsureWorkers(workers); }

void CholWorkspace::EnsureWorkers(int workers) {
  const size_t want = static_cast<size_t>(std::max(1, workers));
  if (scratch.size() < want) scratch.resize(want);
}

void CholWorkspace::Release() {
  capacity = 0;
  factor.reset();
  std::vector<int32_t>().swap(perm);
  std::vector<double>().swap(solve);
  for (Matrix& m : scratch) m = Matrix();
  std::vector<double>().swap(rowBuf);
  std::vector<SortRec>().swap(sortRecs);
  std::vector<int32_t>().swap(tileOrder);
  std::vector<double>().swap(groupPacks);
  tileOrderColumns = 0;
}

int32_t CholFactorBlock(double* a, int64_t stride, int32_t s, double* buf) {
  for (int32_t i = 0; i < s; ++i) {
    const double d = a[i * stride + i];
    if (!(d > 0)) return i;  // NaN counts as not positive
    const double l = std::sqrt(d);
    a[i * stride + i] = l;
    buf[i] = l;
    const double q = 1.0 / l;
    for (int32_t t = i + 1; t < s; ++t) {
      double* row = a + t * stride;
      row[i] *= q;
      buf[t] = row[i];
      AvxAxpyD(row + i + 1, -row[i], buf + i + 1, t - i);
    }
  }
  return s;
}

namespace {

constexpr int32_t kStopped = 999999;

int WorkersOf(ParallelTaskPool* pool) { return pool ? pool->Workers() : 0; }

// C -= P Q^T with Q packed transposed (k x n8, n8 = n rounded up to 8, zero
// padded): tiles of 4 x 8 elements of C held in registers over the whole sum.
__attribute__((target("avx2,fma"))) void SubMulABtPackedAvx2(const StridedBlock& C, const StridedBlock& P,
                                                              const double* qt, int64_t n8) {
  const int64_t m = C.rows, n = C.cols, k = P.cols;
  alignas(32) double tmp[4][8];
  for (int64_t j = 0; j < n; j += 8) {
    const bool full = j + 8 <= n;
    const int64_t nc = full ? 8 : n - j;
    int64_t i = 0;
    for (; i + 4 <= m; i += 4) {
      __m256d c00 = _mm256_setzero_pd(), c01 = _mm256_setzero_pd(), c10 = _mm256_setzero_pd(),
              c11 = _mm256_setzero_pd(), c20 = _mm256_setzero_pd(), c21 = _mm256_setzero_pd(),
              c30 = _mm256_setzero_pd(), c31 = _mm256_setzero_pd();
      const double* p0 = P.p + i * P.stride;
      const double* p1 = p0 + P.stride;
      const double* p2 = p1 + P.stride;
      const double* p3 = p2 + P.stride;
      const double* q = qt + j;
      for (int64_t t = 0; t < k; ++t, q += n8) {
        const __m256d b0 = _mm256_loadu_pd(q), b1 = _mm256_loadu_pd(q + 4);
        __m256d a = _mm256_broadcast_sd(p0 + t);
        c00 = _mm256_fmadd_pd(a, b0, c00);
        c01 = _mm256_fmadd_pd(a, b1, c01);
        a = _mm256_broadcast_sd(p1 + t);
        c10 = _mm256_fmadd_pd(a, b0, c10);
        c11 = _mm256_fmadd_pd(a, b1, c11);
        a = _mm256_broadcast_sd(p2 + t);
        c20 = _mm256_fmadd_pd(a, b0, c20);
        c21 = _mm256_fmadd_pd(a, b1, c21);
        a = _mm256_broadcast_sd(p3 + t);
        c30 = _mm256_fmadd_pd(a, b0, c30);
        c31 = _mm256_fmadd_pd(a, b1, c31);
      }
      const __m256d acc[4][2] = {{c00, c01}, {c10, c11}, {c20, c21}, {c30, c31}};
      for (int r = 0; r < 4; ++r) {
        double* c = C.p + (i + r) * C.stride + j;
        if (full) {
          _mm256_storeu_pd(c, _mm256_sub_pd(_mm256_loadu_pd(c), acc[r][0]));
          _mm256_storeu_pd(c + 4, _mm256_sub_pd(_mm256_loadu_pd(c + 4), acc[r][1]));
        } else {
          _mm256_store_pd(tmp[r], acc[r][0]);
          _mm256_store_pd(tmp[r] + 4, acc[r][1]);
          for (int64_t x = 0; x < nc; ++x) c[x] -= tmp[r][x];
        }
      }
    }
    for (; i < m; ++i) {
      __m256d c0 = _mm256_setzero_pd(), c1 = _mm256_setzero_pd();
      const double* p0 = P.p + i * P.stride;
      const double* q = qt + j;
      for (int64_t t = 0; t < k; ++t, q += n8) {
        const __m256d a = _mm256_broadcast_sd(p0 + t);
        c0 = _mm256_fmadd_pd(a, _mm256_loadu_pd(q), c0);
        c1 = _mm256_fmadd_pd(a, _mm256_loadu_pd(q + 4), c1);
      }
      _mm256_store_pd(tmp[0], c0);
      _mm256_store_pd(tmp[0] + 4, c1);
      double* c = C.p + i * C.stride + j;
      for (int64_t x = 0; x < nc; ++x) c[x] -= tmp[0][x];
    }
  }
}

// The same sums with 512-bit registers, tiles of 8 x 16 elements: each
// element's multiply-adds in the same order from zero, so the same bits. qt
// is padded with zeros to n16 = n rounded up to 16.
template <int kRows>
__attribute__((target("avx512f"))) void SubMulRowsAvx512(const StridedBlock& C, const StridedBlock& P,
                                                         const double* qt, int64_t n16, int64_t i, int64_t j) {
  const int64_t k = P.cols, nc = std::min<int64_t>(16, C.cols - j);
  const __mmask8 m0 = static_cast<__mmask8>(nc >= 8 ? 0xff : (1u << nc) - 1),
                 m1 = static_cast<__mmask8>(nc >= 16 ? 0xff : nc > 8 ? (1u << (nc - 8)) - 1 : 0);
  // The row loops unrolled, so that the sums stay in registers.
  __m512d c0[kRows], c1[kRows];
#pragma GCC unroll 8
  for (int r = 0; r < kRows; ++r) c0[r] = c1[r] = _mm512_setzero_pd();
  const double* p[kRows];
#pragma GCC unroll 8
  for (int r = 0; r < kRows; ++r) p[r] = P.p + (i + r) * P.stride;
  const double* q = qt + j;
  for (int64_t t = 0; t < k; ++t, q += n16) {
    const __m512d b0 = _mm512_loadu_pd(q), b1 = _mm512_loadu_pd(q + 8);
#pragma GCC unroll 8
    for (int r = 0; r < kRows; ++r) {
      const __m512d a = _mm512_set1_pd(p[r][t]);
      c0[r] = _mm512_fmadd_pd(a, b0, c0[r]);
      c1[r] = _mm512_fmadd_pd(a, b1, c1[r]);
    }
  }
#pragma GCC unroll 8
  for (int r = 0; r < kRows; ++r) {
    double* c = C.p + (i + r) * C.stride + j;
    _mm512_mask_storeu_pd(c, m0, _mm512_sub_pd(_mm512_maskz_loadu_pd(m0, c), c0[r]));
    if (m1) _mm512_mask_storeu_pd(c + 8, m1, _mm512_sub_pd(_mm512_maskz_loadu_pd(m1, c + 8), c1[r]));
  }
}

void SubMulABtPackedAvx512(const StridedBlock& C, const StridedBlock& P, const double* qt, int64_t n16) {
  for (int64_t j = 0; j < C.cols; j += 16) {
    int64_t i = 0;
    for (; i + 8 <= C.rows; i += 8) SubMulRowsAvx512<8>(C, P, qt, n16, i, j);
    for (; i + 4 <= C.rows; i += 4) SubMulRowsAvx512<4>(C, P, qt, n16, i, j);
    for (; i < C.rows; ++i) SubMulRowsAvx512<1>(C, P, qt, n16, i, j);
  }
}

// Whether the update of C (cols columns) by k-term sums runs on Q packed
// transposed; else on the plain strided form.
bool PackedUpdate(int64_t cols, int64_t k) {
  const bool wide = (CpuFeatures & CPU_AVX512F) != 0;
  return (wide || (CpuFeatures & (CPU_AVX2 | CPU_FMA)) == (CPU_AVX2 | CPU_FMA)) && cols >= 8 && k > 0;
}

// The packed transpose's row length for n columns: n rounded up to the kernel's width.
int64_t PackWidth(int64_t n) {
  const int64_t r = (CpuFeatures & CPU_AVX512F) ? 15 : 7;
  return (n + r) & ~r;
}

// Q (n x k) into qt, k x n8, its rows read in order, each written down a
// column; the padding zero.
void PackTransposed(const StridedBlock& Q, double* qt, int64_t n8) {
  const int64_t n = Q.rows, k = Q.cols;
  for (int64_t j = 0; j < n; ++j) {
    const double* q = Q.p + j * Q.stride;
    for (int64_t t = 0; t < k; ++t) qt[t * n8 + j] = q[t];
  }
  for (int64_t t = 0; t < k; ++t) std::fill(qt + t * n8 + n, qt + (t + 1) * n8, 0.0);
}

// C -= P Q^T with Q packed by PackTransposed.
void SubMulPacked(const StridedBlock& C, const StridedBlock& P, const double* qt, int64_t n8) {
  if (CpuFeatures & CPU_AVX512F)
    SubMulABtPackedAvx512(C, P, qt, n8);
  else
    SubMulABtPackedAvx2(C, P, qt, n8);
}

// C -= P Q^T; pack is the worker's buffer for the transposed Q.
void SubMulABtFast(const StridedBlock& C, const StridedBlock& P, const StridedBlock& Q, std::vector<double>& pack) {
  if (!PackedUpdate(C.cols, P.cols)) {
    SubMulABtStrided(C, P, Q);
    return;
  }
  const int64_t n8 = PackWidth(Q.rows);
  if (pack.size() < static_cast<size_t>(n8 * Q.cols)) pack.resize(static_cast<size_t>(n8 * Q.cols));
  PackTransposed(Q, pack.data(), n8);
  SubMulPacked(C, P, pack.data(), n8);
}

// Shared state of one block factorisation; pattern null means every block present.
struct BlockFactor {
  double* a = nullptr;
  int64_t stride = 0;
  int32_t nblk = 0;
  const int32_t* start = nullptr;
  uint8_t* pattern = nullptr;
  std::vector<int32_t> items;  // pairs
  std::vector<StridedBlock> desc;
  Matrix X;
  std::vector<Matrix>* scratch = nullptr;
  std::vector<std::vector<double>> packs;  // per worker
  std::atomic<int32_t> fail{-1};
  int32_t col = 0;
  // Where the tile job keeps its task order for a matrix of columns columns (null: nowhere).
  CholWorkspace* orderCache = nullptr;
  int32_t columns = 0;

  int32_t W(int32_t k) const { return start[k + 1] - start[k]; }
  StridedBlock View(int32_t r, int32_t c) const {
    return StridedBlock(a + start[r] * stride + start[c], W(r), W(c), stride);
  }

  void Diagonal(int32_t i) { FactorDiagonal(i, X); }

  // Factorises diagonal tile i in place and its inverse transpose into Xi;
  // false (the failing column in fail) when a pivot is not positive.
  bool FactorDiagonal(int32_t i, Matrix& Xi) {
    const int32_t s = W(i);
    double stackBuf[256];
    std::unique_ptr<double[]> heap;
    double* buf = stackBuf;
    if (s > 256) {
      heap.reset(new double[s]);
      buf = heap.get();
    }
    double* d = a + start[i] * stride + start[i];
    const int32_t c = CholFactorBlock(d, stride, s, buf);
    if (c < s) {
      fail.store(start[i] + c, std::memory_order_relaxed);
      return false;
    }
    Xi.Resize(s, s);
    InvTransLowerStrided(StridedBlock(Xi), StridedBlock(d, s, s, stride));
    return true;
  }

  // Tile (k, j) times the inverse transpose Xj, in place, through the worker's scratch.
  void Scale(int32_t k, int32_t j, Matrix& Xj, int worker) {
    const StridedBlock V = View(k, j);
    Matrix& S = (*scratch)[worker];
    S.Resize(V.rows, V.cols);
    MulUpperStrided(StridedBlock(S), V, StridedBlock(Xj));
    for (int64_t r = 0; r < V.rows; ++r) std::copy(S.data + r * V.cols, S.data + (r + 1) * V.cols, V.p + r * stride);
  }

  void Column(int32_t k, int worker) {
    const int32_t j = col;
    const StridedBlock V = View(k, j);
    Matrix& S = (*scratch)[worker];
    desc[k] = V;
    Scale(k, j, X, worker);
    const StridedBlock D = View(k, k);
    for (int64_t r = 0; r < V.rows; ++r)
      for (int64_t c = 0; c <= r; ++c) D(r, c) -= AvxDotD(S.data + r * V.cols, S.data + c * V.cols, V.cols);
  }

  void Reduce(int32_t d, int32_t e, int worker) { SubMulABtFast(View(d, e), desc[d], desc[e], packs[worker]); }
};

class ColTask : public ParallelTask {
 public:
  explicit ColTask(BlockFactor& f) : f_(f) {}
  void Run(int first, int count, int worker) override {
    for (int t = first; t < first + count; ++t) f_.Column(f_.items[2 * t], worker);
  }

 private:
  BlockFactor& f_;
};

class RedTask : public ParallelTask {
 public:
  explicit RedTask(BlockFactor& f) : f_(f) {}
  void Run(int first, int count, int worker) override {
    for (int t = first; t < first + count; ++t) {
      if (f_.fail.load(std::memory_order_relaxed) >= 0) return;
      const int32_t d = f_.items[2 * t], e = f_.items[2 * t + 1];
      if (d < 0) f_.Diagonal(e);
      else f_.Reduce(d, e, worker);
    }
  }

 private:
  BlockFactor& f_;
};

void RunList(ParallelTaskPool* pool, ParallelTask& task, int items, bool fixedQuantum) {
  const int w = WorkersOf(pool);
  if (w > 0 && items > 1) {
    const int quantum = fixedQuantum ? 1 : (items + 8 * w - 1) / (8 * w);
    pool->Run(task, 0, items, quantum);
  } else if (items > 0) {
    task.Run(0, items, 0);
  }
}

// -1 success, failure column, or kStopped.
int32_t FactorBlocks(BlockFactor& f, const int32_t* stop, ParallelTaskPool* pool, bool fixedQuantum) {
  const int32_t N = f.nblk;
  f.desc.assign(N, StridedBlock());
  f.packs.resize(std::max<size_t>({size_t{1}, f.scratch->size(), static_cast<size_t>(WorkersOf(pool))}));
  f.items.reserve(static_cast<size_t>(N) * (N + 1) + 4);
  f.Diagonal(0);
  if (f.fail.load() >= 0) return f.fail.load();
  ColTask colTask(f);
  RedTask redTask(f);
  for (int32_t j = 0; j < N; ++j) {
    if (stop && *stop != 0) return kStopped;
    f.col = j;
    f.items.clear();
    for (int32_t k = j + 1; k < N; ++k)
      if (!f.pattern || f.pattern[k * N + j]) f.items.insert(f.items.end(), {k, j});
    RunList(pool, colTask, static_cast<int>(f.items.size() / 2), fixedQuantum);
    f.items.clear();
    if (j + 1 < N) f.items.insert(f.items.end(), {-1, j + 1});
    for (int32_t d = j + 2; d < N; ++d)
      for (int32_t e = j + 1; e < d; ++e) {
        if (f.pattern) {
          if (!f.pattern[d * N + j] || !f.pattern[e * N + j]) continue;
          if (!f.pattern[d * N + e]) f.pattern[d * N + e] = 1;  // fill-in; other marks stay
        }
        f.items.insert(f.items.end(), {d, e});
      }
    RunList(pool, redTask, static_cast<int>(f.items.size() / 2), fixedQuantum);
    if (f.fail.load() >= 0) return f.fail.load();
  }
  return -1;
}

// Tile columns of a group of the one-thread dense factorisation.
constexpr int32_t kGroupTiles = 8;

// FactorBlocks's factor of a dense matrix on the calling thread, by groups
// of kGroupTiles tile columns: each of a group's columns factorised, scaled
// and applied to the group's later columns in turn, each scaled tile's
// transpose packed once; then every tile right of the group updated from the
// group's columns in order while it stays in the cache, row of tiles by row.
// Every tile gets the same updates in the same order with the same kernels,
// so the factor is FactorBlocks's bit for bit, and the trailing matrix is
// read from memory a group, not a column, at a time. Tiles of at most 48.
int32_t FactorGrouped(BlockFactor& f, const int32_t* stop, std::vector<double>& packs) {
  const int32_t N = f.nblk;
  constexpr int64_t kSlot = 48 * 48;
  f.desc.assign(N, StridedBlock());
  const size_t need = static_cast<size_t>(std::min(N, kGroupTiles)) * N * kSlot;
  if (packs.size() < need) packs.resize(need);
  auto slot = [&](int32_t j, int32_t e) { return packs.data() + (int64_t{j % kGroupTiles} * N + e) * kSlot; };
  // Tile (d, e) less the product of tiles (d, j) and (e, j).
  auto update = [&](int32_t d, int32_t e, int32_t j) {
    const StridedBlock C = f.View(d, e), P = f.View(d, j);
    if (PackedUpdate(C.cols, P.cols))
      SubMulPacked(C, P, slot(j, e), PackWidth(C.cols));
    else
      SubMulABtStrided(C, P, f.View(e, j));
  };
  for (int32_t J = 0; J < N; J += kGroupTiles) {
    const int32_t G = std::min(N, J + kGroupTiles);
    for (int32_t j = J; j < G; ++j) {
      if (stop && *stop != 0) return kStopped;
      f.Diagonal(j);
      if (f.fail.load() >= 0) return f.fail.load();
      f.col = j;
      for (int32_t k = j + 1; k < N; ++k) {
        f.Column(k, 0);
        const StridedBlock Q = f.View(k, j);
        if (PackedUpdate(Q.rows, Q.cols)) PackTransposed(Q, slot(j, k), PackWidth(Q.rows));
      }
      for (int32_t e = j + 1; e < G; ++e)
        for (int32_t d = e + 1; d < N; ++d) update(d, e, j);
    }
    for (int32_t d = G + 1; d < N; ++d)
      for (int32_t e = G; e < d; ++e)
        for (int32_t j = J; j < G; ++j) update(d, e, j);
  }
  return -1;
}

// The dense factorisation over the pool in one job, as a graph of small
// tasks instead of two waits for all the workers at every block column: the
// factor of a diagonal tile, a tile of its column scaled, a diagonal tile
// updated from a scaled one, a tile updated from two scaled ones. Workers
// take the tasks in one fixed order, each waiting for the tiles it reads and
// for its target's earlier updates; the order puts first the tasks with the
// most work chained after them, so the next columns' factors start while the
// last ones' updates still run, and it keeps every task after those it waits
// for. Past kPrioritisedTiles tile columns each column has updates
// enough to hide the chain of factors, and the tasks keep FactorBlocks's
// order, whose sweeps of the trailing matrix column by column use the caches
// better. Every tile gets the same updates in FactorBlocks's order with the
// same kernels, and the factor is the same bit for bit.
constexpr int32_t kPrioritisedTiles = 64;

class TileTask : public ParallelTask {
 public:
  TileTask(BlockFactor& f, const int32_t* stop) : f_(f), stop_(stop), n_(f.nblk) {
    CholWorkspace* const cache = f.orderCache;
    if (cache && cache->tileOrderColumns == f.columns && !cache->tileOrder.empty())
      Load(cache->tileOrder);
    else
      Build();
    if (cache && cache->tileOrderColumns != f.columns) {
      Save(cache->tileOrder);
      cache->tileOrderColumns = f.columns;
    }
    done_ = std::make_unique<std::atomic<int32_t>[]>(static_cast<size_t>(n_) * n_);
    for (int64_t i = 0; i < int64_t{n_} * n_; ++i) done_[i].store(0, std::memory_order_relaxed);
    xs_.resize(n_);
  }

 private:
  // The tasks in FactorBlocks's order, then by priority where there are few columns.
  void Build() {
    for (int32_t j = 0; j < n_; ++j) {
      items_.push_back({kFactor, j, j, j});
      for (int32_t k = j + 1; k < n_; ++k) {
        items_.push_back({kScale, k, j, j});
        items_.push_back({kDiag, k, k, j});
      }
      for (int32_t e = j + 1; e < n_; ++e)
        for (int32_t d = e + 1; d < n_; ++d) items_.push_back({kUpdate, d, e, j});
    }
    if (n_ <= kPrioritisedTiles) Prioritise();
  }
  void Load(const std::vector<int32_t>& v) {
    items_.resize(v.size() / 4);
    for (size_t i = 0; i < items_.size(); ++i) items_[i] = {v[4 * i], v[4 * i + 1], v[4 * i + 2], v[4 * i + 3]};
  }
  void Save(std::vector<int32_t>& v) const {
    v.clear();
    for (const Work& w : items_) v.insert(v.end(), {w.kind, w.d, w.e, w.j});
  }

 public:
  void Run(int, int, int worker) override {
    for (;;) {
      const int32_t t = next_.fetch_add(1, std::memory_order_relaxed);
      if (t >= static_cast<int32_t>(items_.size()) || halt_.load(std::memory_order_relaxed)) return;
      if (stop_ && *stop_ != 0) {
        stopped_.store(true, std::memory_order_relaxed);
        halt_.store(true, std::memory_order_relaxed);
        return;
      }
      if (!Item(items_[t], worker)) {
        halt_.store(true, std::memory_order_relaxed);
        return;
      }
    }
  }
  bool Stopped() const { return stopped_.load(); }

 private:
  enum Kind : int32_t { kFactor, kScale, kDiag, kUpdate };
  struct Work {
    int32_t kind, d, e, j;
  };
  // A tile's count of updates applied, then kFinal once it is part of the factor.
  static constexpr int32_t kFinal = 1 << 30;
  // Pauses of a wait before it lets other threads have the processor.
  static constexpr int kSpins = 64;

  // Sorts the tasks by the work chained after them, most first (ties in
  // FactorBlocks's order): a task always has more than any task waiting for
  // it, so each still comes after those it waits for.
  void Prioritise() {
    const int32_t n = n_;
    const size_t count = items_.size();
    // Positions in the list above: a column's factor, then pairs of its
    // scalings and diagonal updates, then its updates.
    std::vector<int64_t> colStart(static_cast<size_t>(n) + 1);
    for (int32_t j = 0, at = 0; j <= n; ++j) {
      colStart[j] = at;
      const int64_t m = n - 1 - j;
      if (j < n) at += static_cast<int32_t>(1 + 2 * m + m * (m - 1) / 2);
    }
    auto scaleAt = [&](int32_t k, int32_t j) { return colStart[j] + 1 + 2 * (k - j - 1); };
    auto updateAt = [&](int32_t d, int32_t e, int32_t j) {
      const int64_t m = n - 1 - j, a = e - j - 1, b = d - e - 1;
      // e's updates start after those of the smaller e: (m - 1) + (m - 2) + ...
      return colStart[j] + 1 + 2 * m + a * (2 * m - a - 1) / 2 + b;
    };
    std::vector<float> level(count, 0.0f);
    for (size_t r = count; r-- > 0;) {
      const Work& w = items_[r];
      float after = 0.0f;
      auto next = [&](int64_t t) { after = std::max(after, level[static_cast<size_t>(t)]); };
      switch (w.kind) {
        case kFactor:
          for (int32_t k = w.j + 1; k < n; ++k) next(scaleAt(k, w.j));
          break;
        case kScale:
          next(scaleAt(w.d, w.j) + 1);
          for (int32_t e = w.j + 1; e < w.d; ++e) next(updateAt(w.d, e, w.j));
          for (int32_t d = w.d + 1; d < n; ++d) next(updateAt(d, w.d, w.j));
          break;
        case kDiag:
          next(w.j + 1 < w.d ? scaleAt(w.d, w.j + 1) + 1 : colStart[w.d]);
          break;
        default:
          next(w.j + 1 < w.e ? updateAt(w.d, w.e, w.j + 1) : scaleAt(w.d, w.e));
          break;
      }
      level[r] = Cost(w) + after;
    }
    std::vector<int32_t> order(count);
    for (size_t i = 0; i < count; ++i) order[i] = static_cast<int32_t>(i);
    std::stable_sort(order.begin(), order.end(), [&](int32_t x, int32_t y) { return level[x] > level[y]; });
    std::vector<Work> sorted(count);
    for (size_t i = 0; i < count; ++i) sorted[i] = items_[order[i]];
    items_.swap(sorted);
  }

  // A task's multiply-adds, in tiles of 48 cubed.
  float Cost(const Work& w) const {
    const float d = static_cast<float>(f_.W(w.d)), e = static_cast<float>(f_.W(w.e)),
                j = static_cast<float>(f_.W(w.j)), t = 48.0f * 48.0f * 48.0f;
    switch (w.kind) {
      case kFactor:
        return j * j * j / 3.0f / t;
      case kScale:
        return d * j * j / 2.0f / t;
      case kDiag:
        return d * d * j / 2.0f / t;
      default:
        return d * e * j / t;
    }
  }

  std::atomic<int32_t>& Done(int32_t d, int32_t e) { return done_[static_cast<size_t>(d) * n_ + e]; }

  // Waits until tile (d, e) has count done; false when the job is halted.
  bool Wait(int32_t d, int32_t e, int32_t count) {
    const std::atomic<int32_t>& r = Done(d, e);
    for (int spins = 0; r.load(std::memory_order_acquire) != count; ++spins) {
      if (halt_.load(std::memory_order_relaxed)) return false;
      if (spins < kSpins)
        CpuPause();
      else
        std::this_thread::yield();
    }
    return true;
  }

  bool Item(const Work& w, int worker) {
    switch (w.kind) {
      case kFactor:
        if (!Wait(w.j, w.j, w.j) || !f_.FactorDiagonal(w.j, xs_[w.j])) return false;
        Done(w.j, w.j).store(kFinal, std::memory_order_release);
        return true;
      case kScale:
        if (!Wait(w.j, w.j, kFinal) || !Wait(w.d, w.j, w.j)) return false;
        f_.Scale(w.d, w.j, xs_[w.j], worker);
        Done(w.d, w.j).store(kFinal, std::memory_order_release);
        return true;
      case kDiag: {
        const int32_t k = w.d, j = w.j;
        if (!Wait(k, j, kFinal) || !Wait(k, k, j)) return false;
        const StridedBlock V = f_.View(k, j), D = f_.View(k, k);
        for (int64_t r = 0; r < V.rows; ++r)
          for (int64_t c = 0; c <= r; ++c) D(r, c) -= AvxDotD(V.p + r * V.stride, V.p + c * V.stride, V.cols);
        Done(k, k).store(j + 1, std::memory_order_release);
        return true;
      }
      default:
        if (!Wait(w.d, w.j, kFinal) || !Wait(w.e, w.j, kFinal) || !Wait(w.d, w.e, w.j)) return false;
        SubMulABtFast(f_.View(w.d, w.e), f_.View(w.d, w.j), f_.View(w.e, w.j), f_.packs[worker]);
        Done(w.d, w.e).store(w.j + 1, std::memory_order_release);
        return true;
    }
  }

  BlockFactor& f_;
  const int32_t* stop_;
  const int32_t n_;
  std::vector<Work> items_;
  std::unique_ptr<std::atomic<int32_t>[]> done_;
  std::vector<Matrix> xs_;
  std::atomic<int32_t> next_{0};
  std::atomic<bool> halt_{false}, stopped_{false};
};

// FactorBlocks's results for a dense factorisation over the pool's workers.
int32_t FactorTiles(BlockFactor& f, const int32_t* stop, ParallelTaskPool* pool) {
  const int w = WorkersOf(pool);
  f.packs.resize(std::max<size_t>({size_t{1}, f.scratch->size(), static_cast<size_t>(w)}));
  TileTask task(f, stop);
  pool->Run(task, 0, w, 1);
  if (task.Stopped()) return kStopped;
  return f.fail.load();
}

}  // namespace

int32_t FastCholFactor(double* a, int64_t stride, int64_t n, int32_t nblk, const int32_t* start,
                       uint8_t* pattern, std::vector<Matrix>& scratch, const int32_t* stop,
                       ParallelTaskPool* pool) {
  if (n == 0 || nblk == 0) return -1;
  if (scratch.size() < static_cast<size_t>(std::max(1, WorkersOf(pool))))
    scratch.resize(std::max(1, WorkersOf(pool)));
  BlockFactor f;
  f.a = a;
  f.stride = stride;
  f.nblk = nblk;
  f.start = start;
  f.pattern = pattern;
  f.scratch = &scratch;
  return FactorBlocks(f, stop, pool, false);
}

namespace {

bool ShapesOk(const Matrix& A, const Matrix& x, const Matrix& b) {
  const bool sq = A.m == A.n, xs = x.m == A.m && x.n == 1, bs = b.m == A.m && b.n == 1;
  ZV_ASSERT_TEXT(sq, "m == n");
  ZV_ASSERT_TEXT(xs, "x.m == m && x.n == 1");
  ZV_ASSERT_TEXT(bs, "b.m == m && b.n == 1");
  return sq && xs && bs;
}

}  // namespace

int32_t FastCholSolve(Matrix& A, Matrix& x, const Matrix& b, int32_t nblk, const int32_t* start,
                      uint8_t* pattern, CholWorkspace& ws, const int32_t* stop, ParallelTaskPool* pool) {
  // A continued assertion must not index past the tables.
  if (!ShapesOk(A, x, b)) return 0;
  const int64_t n = A.n;
  if (n == 0) return -1;
  const int32_t r = FastCholFactor(A.data, n, n, nblk, start, pattern, ws.scratch, stop, pool);
  if (r != -1) return r;
  const double* L = A.data;
  std::vector<double> y(b.data, b.data + n);
  for (int64_t i = 0; i < n; ++i) y[i] = (y[i] - AvxDotD(y.data(), L + i * n, i)) * (1.0 / L[i * n + i]);
  for (int64_t i = n - 1; i >= 0; --i) {
    y[i] /= L[i * n + i];
    AvxAxpyD(y.data(), -y[i], L + i * n, i);
  }
  std::copy(y.begin(), y.end(), x.data);
  return -1;
}

int32_t FastCholSolve(Matrix& A, Matrix& x, const Matrix& b, int32_t nblk, const int32_t* start,
                      uint8_t* pattern, CholWorkspace& ws, const int32_t* stop) {
  return FastCholSolve(A, x, b, nblk, start, pattern, ws, stop, ParallelPool());
}

namespace {

class PrePivotTask : public ParallelTask {
 public:
  PrePivotTask(double* f, const double* a, int64_t stride, int32_t n, const int32_t* perm, double* rows)
      : f_(f), a_(a), stride_(stride), n_(n), perm_(perm), rows_(rows) {}
  void Run(int first, int count, int worker) override {
    double* src = rows_ + static_cast<int64_t>(worker) * (2 * n_ + 128);
    double* dst = src + n_;
    for (int32_t r = n_ - first - count; r <= n_ - first - 1; ++r) {
      const int32_t p = perm_[r];
      std::copy(a_ + p * stride_, a_ + p * stride_ + p + 1, src);
      for (int32_t c = 0; c <= r; ++c) {
        const int32_t q = perm_[c];
        dst[c] = q <= p ? src[q] : a_[q * stride_ + p];
      }
      std::copy(dst, dst + r + 1, f_ + r * stride_);
    }
  }

 private:
  double* f_;
  const double* a_;
  int64_t stride_;
  int32_t n_;
  const int32_t* perm_;
  double* rows_;
};

}  // namespace

void PrePivot(double* f, const double* a, int64_t stride, int32_t n, int32_t* perm, CholWorkspace& ws,
              ParallelTaskPool* pool) {
  if (ws.sortRecs.size() < static_cast<size_t>(n)) ws.sortRecs.resize(n);
  for (int32_t i = 0; i < n; ++i) ws.sortRecs[i] = {a[i * stride + i], i};
  std::stable_sort(ws.sortRecs.begin(), ws.sortRecs.begin() + n,
                   [](const CholWorkspace::SortRec& x, const CholWorkspace::SortRec& y) { return x.value > y.value; });
  for (int32_t r = 0; r < n; ++r) perm[r] = ws.sortRecs[r].index;
  const int w = std::max(1, WorkersOf(pool));
  const size_t need = static_cast<size_t>(2 * n + 128) * w;
  if (ws.rowBuf.size() < need) ws.rowBuf.resize(need);
  PrePivotTask task(f, a, stride, n, perm, ws.rowBuf.data());
  if (pool && n > 0) pool->Run(task, 0, n, 32);
  else if (n > 0) task.Run(0, n, 0);
}

int32_t CholFactorBlocked(double* f, int64_t stride, int32_t n, CholWorkspace& ws, const int32_t* stop,
                          ParallelTaskPool* pool) {
  if (n == 0) return 0;
  const int32_t nb = (n + 47) / 48;
  std::vector<int32_t> start(nb + 1);
  for (int32_t k = 0; k < nb; ++k) start[k] = 48 * k;
  start[nb] = n;
  ws.EnsureWorkers(WorkersOf(pool));
  BlockFactor bf;
  bf.a = f;
  bf.stride = stride;
  bf.nblk = nb;
  bf.start = start.data();
  bf.scratch = &ws.scratch;
  bf.orderCache = &ws;
  bf.columns = n;
  const int32_t r = WorkersOf(pool) > 1 && nb > 1 ? FactorTiles(bf, stop, pool) : FactorGrouped(bf, stop, ws.groupPacks);
  if (r == kStopped) return -1;
  return r == -1 ? n : 0;
}

int32_t CholFactorPivoted(double* A, int64_t s, int32_t n, double* buf, int32_t* perm) {
  for (int32_t i = 0; i < n; ++i) perm[i] = i;
  for (int32_t j = 0; j < n; ++j) {
    int32_t e = j;
    for (int32_t i = j + 1; i < n; ++i)
      if (A[i * s + i] > A[e * s + e]) e = i;
    const double d = A[e * s + e];
    if (!(d > 0)) return j;
    const double l = std::sqrt(d);
    if (e != j) {
      std::swap_ranges(A + j * s, A + j * s + j, A + e * s);
      A[e * s + e] = A[j * s + j];
      A[j * s + j] = d;
      std::swap(perm[j], perm[e]);
    }
    A[j * s + j] = l;
    buf[j] = l;
    const double q = 1.0 / l;
    for (int32_t t = j + 1; t < n; ++t) {
      double* row = A + t * s;
      if (e != j) {
        if (t < e) std::swap(row[j], A[e * s + t]);
        else if (t > e) std::swap(row[j], row[e]);
      }
      row[j] *= q;
      buf[t] = row[j];
      AvxAxpyD(row + j + 1, -row[j], buf + j + 1, t - j);
    }
  }
  return n;
}

void CholSolvePermuted(const double* L, int64_t s, int32_t n, const int32_t* perm, Matrix& x, const Matrix& b,
                       double* y) {
  for (int32_t r = 0; r < n; ++r) y[r] = (b.data[perm[r]] - AvxDotD(y, L + r * s, r)) * (1.0 / L[r * s + r]);
  for (int32_t r = n - 1; r >= 0; --r) {
    y[r] /= L[r * s + r];
    AvxAxpyD(y, -y[r], L + r * s, r);
  }
  for (int32_t k = 0; k < n; ++k) x.data[perm[k]] = y[k];
}

int32_t CholSolve(const Matrix& A, Matrix& x, const Matrix& b, CholWorkspace& ws, const int32_t* stop,
                  ParallelTaskPool* pool) {
  if (!ShapesOk(A, x, b)) return static_cast<int32_t>(A.n);
  const int32_t n = static_cast<int32_t>(A.n);
  if (n == 0) return 0;
  // New storage's pages are first touched by the copy into it.
  const bool fresh = !ws.factor || ws.capacity < n;
  if (fresh) {
    ws.capacity = n;
    ws.factor.reset();
    ws.factor.reset(new double[static_cast<size_t>(n) * n]);
    ws.perm.assign(n, 0);
    ws.solve.assign(n, 0.0);
  }
  double* f = ws.factor.get();
  // Sorted once, then factorised in blocks: on one thread too, where the
  // per-column pivot search would cost a pass over the whole trailing matrix.
  const bool serial = WorkersOf(pool) <= 0;
  // A small matrix on the calling thread: the same blocks and sums, without
  // the waits for the workers.
  const bool timed = n >= ws.parallelColumns && pool;
  ParallelTaskPool* const workers = timed && ws.pooling.Pooled() ? pool : nullptr;
  // The copy in pivot order over the pool with the factorisation: the
  // matrix was just summed by the workers, and one thread reading it from
  // their caches takes longer than waking them (and new storage's page
  // faults are then shared).
  PrePivot(f, A.data, n, n, ws.perm.data(), ws, workers);
  const auto t0 = std::chrono::steady_clock::now();
  int32_t c = CholFactorBlocked(f, n, n, ws, stop, workers);
  if (timed && c == n) {
    const double cube = static_cast<double>(n) * n * n;
    ws.pooling.Record(workers != nullptr,
                      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / cube);
  }
  if (serial && c == 0) {
    // A matrix the fixed order cannot factorise: the per-column choice finds
    // how far a factorisation gets (and may still complete one).
    std::copy(A.data, A.data + static_cast<int64_t>(n) * n, f);
    c = CholFactorPivoted(f, n, n, ws.solve.data(), ws.perm.data());
  }
  if (c != n) return n - c;
  CholSolvePermuted(f, n, n, ws.perm.data(), x, b, ws.solve.data());
  return 0;
}

int32_t CholSolve(const Matrix& A, Matrix& x, const Matrix& b, CholWorkspace& ws, const int32_t* stop) {
  return CholSolve(A, x, b, ws, stop, ParallelPool());
}
