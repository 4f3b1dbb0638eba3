// One bundle step: assembly of the normal equations, elimination of the frame
// blocks, solve of the reduced system, back-substitution, checks and update.
#include "bundle/bundlestep.h"

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "bundle/crank.h"
#include "bundle/linearise.h"
#include "bundle/poseform.h"
#include "foundation/cpufeat.h"
#include "foundation/crash.h"
#include "foundation/folders.h"
#include "foundation/parallel.h"
#include "numeric/vecops.h"

namespace {

using Clock = std::chrono::steady_clock;

bool HasWorkers(const Crank& c) { return c.pool && c.workerSlots > 0; }
int32_t Workers(const Crank& c) { return std::max(1, c.workerSlots); }

int32_t StopWord(const Crank& c) { return c.stop ? c.stop->load() : 0; }
void SetStop(Crank& c, int32_t v) {
  if (c.stop) c.stop->store(v);
}
const int32_t* StopPtr(const Crank& c) { return c.stop ? reinterpret_cast<const int32_t*>(c.stop) : nullptr; }

void RunTask(Crank& c, ParallelTask& task, int64_t count, int32_t quantum) {
  if (count <= 0) return;
  if (HasWorkers(c))
    c.pool->Run(task, 0, static_cast<int>(count), quantum);
  else
    task.Run(0, static_cast<int>(count), 0);
}

// Clears and sums of fewer doubles than this run on the calling thread: a
// wait for the workers costs more.
constexpr int64_t kInlineDoubles = int64_t{1} << 18;
// The copies' sum, an add a double, runs on the calling thread below this
// many doubles.
constexpr int64_t kInlineSum = int64_t{1} << 15;

int32_t BlockQuantum(const Crank& c) { return std::max(1, (c.nblk + 4 * Workers(c) - 1) / (4 * Workers(c))); }

// Timing marks: milliseconds since the previous mark.
struct Timing {
  Crank& c;
  Clock::time_point last = Clock::now();
  explicit Timing(Crank& cr) : c(cr) {}
  void Count(const char* label, double v) {
    if (!c.timingOn) return;
    c.timingLabels.push_back(label);
    c.timingValues.push_back(v);
  }
  void Mark(const char* label) {
    if (!c.timingOn) return;
    const Clock::time_point now = Clock::now();
    Count(label, std::chrono::duration<double, std::milli>(now - last).count());
    last = now;
  }
};

void WriteTiming(Crank& c) {
  if (!c.timingOn) return;
  if (!c.timingFile) {
    const std::string path = c.timingPath.empty() ? FolderFile(UserFolder, "timing.txt") : c.timingPath;
    c.timingFile = std::fopen(path.c_str(), "w");
    if (!c.timingFile) {
      c.timingOn = 0;
      return;
    }
  }
  const size_t n = c.timingLabels.size();
  if (static_cast<int32_t>(n) != c.timingCols) {
    for (size_t i = 0; i < n; ++i) std::fprintf(c.timingFile, "%s%c", c.timingLabels[i], i + 1 < n ? '\t' : '\n');
    c.timingCols = static_cast<int32_t>(n);
  }
  for (size_t i = 0; i < n; ++i) {
    const double v = c.timingValues[i];
    const char sep = i + 1 < n ? '\t' : '\n';
    if (v == std::floor(v))
      std::fprintf(c.timingFile, "%.0f%c", v, sep);
    else if (v < 1.0)
      std::fprintf(c.timingFile, "%.3f%c", v, sep);
    else
      std::fprintf(c.timingFile, "%.1f%c", v, sep);
  }
  std::fflush(c.timingFile);
}

}  // namespace

namespace {

// The inverse of the symmetric block A by its Cholesky factor, when A is
// positive definite and so well conditioned that the pseudo-inverse's relative
// threshold rel would drop no direction: its smallest eigenvalue is at least
// 1 / |inv|_F and its largest at most its trace, and a margin of ten covers
// the rounding of both. False (inv undefined) otherwise.
// kN > 0: the size fixed at compile time (the same operations in the same
// order, unrolled).
template <int kN>
bool WellConditionedInverseN(const Matrix& A, double rel, Matrix& L, Matrix& M, Matrix& inv) {
  const int64_t n = kN > 0 ? kN : A.m;
  L.Resize(n, n);
  M.Resize(n, n);
  inv.Resize(n, n);
  // Row-major n x n views at the size's own stride.
  const double* const a = A.data;
  double* const l = L.data;
  double* const mi = M.data;
  double* const iv = inv.data;
  auto Av = [&](int64_t i, int64_t j) -> double { return a[i * n + j]; };
  auto Lv = [&](int64_t i, int64_t j) -> double& { return l[i * n + j]; };
  auto Mv = [&](int64_t i, int64_t j) -> double& { return mi[i * n + j]; };
  auto Iv = [&](int64_t i, int64_t j) -> double& { return iv[i * n + j]; };
  double trace = 0.0;
  for (int64_t j = 0; j < n; ++j) {
    double d = Av(j, j);
    trace += d;
    for (int64_t k = 0; k < j; ++k) d -= Lv(j, k) * Lv(j, k);
    if (!(d > 0.0) || !std::isfinite(d)) return false;
    Lv(j, j) = std::sqrt(d);
    for (int64_t i = j + 1; i < n; ++i) {
      double v = Av(i, j);
      for (int64_t k = 0; k < j; ++k) v -= Lv(i, k) * Lv(j, k);
      Lv(i, j) = v / Lv(j, j);
    }
  }
  // M = L^-1, lower triangular.
  for (int64_t j = 0; j < n; ++j) {
    Mv(j, j) = 1.0 / Lv(j, j);
    for (int64_t i = j + 1; i < n; ++i) {
      double v = 0.0;
      for (int64_t k = j; k < i; ++k) v -= Lv(i, k) * Mv(k, j);
      Mv(i, j) = v / Lv(i, i);
    }
  }
  // inv = M' M.
  double fro2 = 0.0;
  for (int64_t i = 0; i < n; ++i)
    for (int64_t j = 0; j <= i; ++j) {
      double v = 0.0;
      for (int64_t k = i; k < n; ++k) v += Mv(k, i) * Mv(k, j);
      Iv(i, j) = Iv(j, i) = v;
      fro2 += (i == j ? 1.0 : 2.0) * v * v;
    }
  const double bound = 10.0 * rel * trace;
  return std::isfinite(fro2) && fro2 * bound * bound < 1.0;
}

bool WellConditionedInverse(const Matrix& A, double rel, Matrix& L, Matrix& M, Matrix& inv) {
  return A.m == 6 ? WellConditionedInverseN<6>(A, rel, L, M, inv) : WellConditionedInverseN<0>(A, rel, L, M, inv);
}

}  // namespace

void FrameBlockPseudoInverse(StepScratch& s, Matrix& inv) {
  Matrix& B = s.B;
  const int64_t nv = B.m;
  s.scale.assign(static_cast<size_t>(nv), 1.0);
  for (int64_t i = 0; i < nv; ++i)
    if (B(i, i) > 0.0 && std::isfinite(B(i, i))) s.scale[i] = 1.0 / std::sqrt(B(i, i));
  for (int64_t i = 0; i < nv; ++i)
    for (int64_t j = 0; j < nv; ++j) B(i, j) *= s.scale[i] * s.scale[j];
  // The common well-conditioned block without the decomposition; the
  // pseudo-inverse where a direction could fall under the threshold.
  if (!WellConditionedInverse(B, 1e-10, s.U, s.V, inv)) inv.PseudoInverseParts(B, s.U, s.V, s.D, s.Dinv, -1e-10);
  for (int64_t i = 0; i < nv; ++i)
    for (int64_t j = 0; j < nv; ++j) inv(i, j) *= s.scale[i] * s.scale[j];
}

namespace {

// Pseudo-inverse of block b into blkBinv[b].
void InvertBlock(Crank& c, int32_t b, StepScratch& s) {
  const StridedBlock& B = c.blkB[b];
  const StridedBlock& Bi = c.blkBinv[b];
  const int64_t nv = B.rows;
  s.B.Resize(nv, nv);
  s.prod.Resize(nv, nv);
  for (int64_t r = 0; r < nv; ++r) std::memcpy(&s.B(r, 0), &B(r, 0), sizeof(double) * nv);
  if (c.dampFrames && c.dampRelative > 0.0)
    for (int64_t r = 0; r < nv; ++r)
      if (s.B(r, r) > 0.0) s.B(r, r) += c.dampRelative * s.B(r, r);
  FrameBlockPseudoInverse(s, s.prod);
  for (int64_t r = 0; r < nv; ++r) std::memcpy(&Bi(r, 0), &s.prod(r, 0), sizeof(double) * nv);
}

// The columns of E with a non-zero entry. The band between a frame's first
// and last tracker column also holds trackers the frame does not see: their
// columns are zero and add exactly nothing to the reduced matrix.
// Four columns at a time: the bits of their entries without the signs, or-ed
// down the rows; the same columns as the plain form.
__attribute__((target("avx2"))) int64_t FilledColumnsAvx(const StridedBlock& E, std::vector<int32_t>& filled) {
  const int64_t n = E.cols & ~int64_t{3};
  const __m256i zero = _mm256_setzero_si256();
  for (int64_t c = 0; c < n; c += 4) {
    __m256i acc = zero;
    for (int64_t r = 0; r < E.rows; ++r)
      acc = _mm256_or_si256(acc, _mm256_slli_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(&E(r, c))), 1));
    const int empty = _mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpeq_epi64(acc, zero)));
    for (int k = 0; k < 4; ++k)
      if (!(empty & (1 << k))) filled.push_back(static_cast<int32_t>(c + k));
  }
  return n;
}

// Eight columns at a time, the last ones by a mask, the entries' bits but
// the sign or-ed down the rows: the same columns.
__attribute__((target("avx512f"))) void FilledColumnsAvx512(const StridedBlock& E, std::vector<int32_t>& filled) {
  filled.resize(static_cast<size_t>(E.cols));
  int32_t* const out = filled.data();
  int64_t n = 0;
  for (int64_t c = 0; c < E.cols; c += 8) {
    const __mmask8 m = E.cols - c >= 8 ? 0xff : static_cast<__mmask8>((1u << (E.cols - c)) - 1);
    __m512i acc = _mm512_setzero_si512();
    for (int64_t r = 0; r < E.rows; ++r) acc = _mm512_or_si512(acc, _mm512_maskz_loadu_epi64(m, &E(r, c)));
    for (uint32_t bits = _mm512_test_epi64_mask(acc, _mm512_set1_epi64(0x7fffffffffffffffll)); bits; bits &= bits - 1)
      out[n++] = static_cast<int32_t>(c + __builtin_ctz(bits));
  }
  filled.resize(static_cast<size_t>(n));
}

void FilledColumns(const StridedBlock& E, StepScratch& s) {
  if (CpuFeatures & CPU_AVX512F) {
    FilledColumnsAvx512(E, s.filled);
    return;
  }
  if (CpuFeatures & CPU_AVX2) {
    s.filled.clear();
    for (int64_t c = FilledColumnsAvx(E, s.filled); c < E.cols; ++c) {
      uint64_t m = 0;
      for (int64_t r = 0; r < E.rows; ++r) {
        uint64_t u;
        std::memcpy(&u, &E(r, c), sizeof u);
        m |= u << 1;
      }
      if (m != 0) s.filled.push_back(static_cast<int32_t>(c));
    }
    return;
  }
  // The bits of each column's entries without their signs, or-ed together.
  s.mark.assign(static_cast<size_t>(E.cols), 0);
  uint64_t* m = s.mark.data();
  const int64_t n = E.cols;
  for (int64_t r = 0; r < E.rows; ++r) {
    const double* e = &E(r, 0);
    for (int64_t c = 0; c < n; ++c) {
      uint64_t u;
      std::memcpy(&u, e + c, sizeof u);
      m[c] |= u << 1;
    }
  }
  s.filled.clear();
  for (int64_t c = 0; c < n; ++c)
    if (m[c] != 0) s.filled.push_back(static_cast<int32_t>(c));
}

// Where each of a band's sums goes: by groups of eight columns with the
// 512-bit kernel, else in runs of consecutive columns (a tracker's three at
// least), each as one stretch.
struct BandScatter {
  const int32_t* f = nullptr;
  const ScatterGroup* plan = nullptr;
  int64_t groups = 0;
  const int32_t* runs = nullptr;
  size_t nr = 0;  // runs, the last entry being the column count
  bool grouped = false;

  // Adds the first end sums of g to d at their columns.
  void Add(double* d, const double* g, int64_t end) const {
    if (grouped) {
      AvxScatterAddD(d, g, end, plan, groups);
      return;
    }
    for (size_t q = 0; q < nr && runs[q] < end; ++q) {
      const int64_t a = runs[q], n = std::min<int64_t>(runs[q + 1], end) - a;
      double* dd = d + f[a];
      const double* gg = g + a;
      if (n >= 8)
        AvxAddD(dd, gg, n);
      else
        for (int64_t t = 0; t < n; ++t) dd[t] += gg[t];
    }
  }
};

// The tracker rows of -Ec' Pc (lower triangle) for the compacted rows
// [ia, ib), added into D at band column k: four rows at a time, each to the
// fourth row's width (the first three's extra columns unused), then pairs,
// as SubMulAtBLowerStrided forms them. A group only partly inside the range
// is formed whole, by the same kernel as always, and only its rows inside
// added, so a band added in pieces gives the bits of one added at once.
void AddBandRows(const StridedBlock& D, int64_t k, const StridedBlock& Ec, const StridedBlock& Pc, int32_t nv32,
                 int64_t m, const BandScatter& sc, int64_t ia, int64_t ib, Matrix& sum) {
  const int32_t* const f = sc.f;
  const int64_t rs = m + 4;
  sum.Resize(4, rs);
  double* const r0 = sum.data;
  double* const r1 = r0 + rs;
  auto add = [&](int64_t i, const double* row) {
    if (i >= ia && i < ib) sc.Add(D.p + (k + f[i]) * D.stride + k, row, i + 1);
  };
  const int64_t q4 = m & ~int64_t{3};
  for (int64_t i = ia & ~int64_t{3}; i < std::min(ib, q4); i += 4) {
    AvxNegColSum4PadD(r0, rs, Ec.p + i, Ec.stride, Pc.p, Pc.stride, nv32, i + 4);
    for (int64_t t = 0; t < 4; ++t) add(i + t, r0 + t * rs);
  }
  int64_t i = q4;
  if (i + 2 <= m) {
    if (i + 2 > ia && i < ib) {
      AvxNegColSum2PadD(r0, r1, Ec.p + i, Ec.stride, Pc.p, Pc.stride, nv32, i + 2);
      add(i, r0);
      add(i + 1, r1);
    }
    i += 2;
  }
  if (i < m && i >= ia && i < ib) {
    std::fill(r0, r0 + i + 1, 0.0);
    AvxSubColSumD(r0, Ec.p + i, Ec.stride, Pc.p, Pc.stride, nv32, i + 1);
    add(i, r0);
  }
}

// D -= E' Binv E (lower) and the L rows -= F' Binv E over the filled columns
// only: the products of the compacted columns, negated, added at their places
// (x + -t equals x - t, so the sums match the band-wide form bit for bit).
// With p = Binv G, the right-hand side's band less E' p the same way: the
// empty columns' sums are zeros and change nothing. With s.holdRows the
// tracker rows are kept for AddHeldTiles, the rest added now.
void EliminateFilled(Crank& c, int32_t b, const StridedBlock& D, const double* p, double* rhs, StepScratch& s) {
  const StridedBlock& Bi = c.blkBinv[b];
  const StridedBlock& E = c.blkE[b];
  const StridedBlock& F = c.blkF[b];
  const int64_t nv = E.rows, k = c.blkFirstCol[b], L = c.tLcol, cl = c.colL;
  // The column list as a plain pointer: the stores into D below cannot move it.
  const int32_t* const f = s.filled.data();
  const int64_t m = static_cast<int64_t>(s.filled.size());
  if (m == 0) return;  // an all-zero band adds nothing
  // Room for the column sums' last group of four past the end of Pc.
  s.pc.Resize(nv * m + 4, 1);
  std::fill(s.pc.data + nv * m, s.pc.data + nv * m + 4, 0.0);
  // A band without empty columns is used as it stands.
  StridedBlock Ec = E;
  if (m < E.cols) {
    s.ec.Resize(nv, m);
    for (int64_t r = 0; r < nv; ++r) {
      const double* e = &E(r, 0);
      double* o = &s.ec(r, 0);
      for (int64_t j = 0; j < m; ++j) o[j] = e[f[j]];
    }
    Ec = StridedBlock(s.ec);
  }
  const StridedBlock Pc(s.pc.data, nv, m, m);
  MulStrided(Pc, Bi, Ec);
  const bool grouped = (CpuFeatures & CPU_AVX512F) != 0;
  std::vector<int32_t>& runs = s.runs;
  runs.clear();
  int64_t groups = 0;
  if (grouped) {
    s.plan.resize(static_cast<size_t>(m));
    groups = ScatterPlan(f, m, s.plan.data());
  } else {
    for (int64_t j = 0; j < m;) {
      const int64_t a = j;
      while (++j < m && f[j] == f[j - 1] + 1) {
      }
      runs.push_back(static_cast<int32_t>(a));
    }
  }
  runs.push_back(static_cast<int32_t>(m));
  BandScatter sc;
  sc.f = f;
  sc.plan = s.plan.data();
  sc.groups = groups;
  sc.runs = runs.data();
  sc.nr = runs.size() - 1;
  sc.grouped = grouped;
  const int32_t nv32 = static_cast<int32_t>(nv);
  if (s.holdRows) {
    HeldBand h;
    h.k = k, h.w = E.cols, h.m = m, h.nv = nv32, h.groups = groups, h.nr = sc.nr, h.grouped = grouped;
    h.ec = s.heldDoubles.size();
    for (int64_t r = 0; r < nv; ++r) s.heldDoubles.insert(s.heldDoubles.end(), Ec.p + r * Ec.stride, Ec.p + r * Ec.stride + m);
    h.pc = s.heldDoubles.size();
    s.heldDoubles.insert(s.heldDoubles.end(), s.pc.data, s.pc.data + nv * m + 4);
    h.f = s.heldInts.size();
    s.heldInts.insert(s.heldInts.end(), f, f + m);
    h.runs = s.heldInts.size();
    s.heldInts.insert(s.heldInts.end(), runs.begin(), runs.end());
    h.plan = s.heldPlan.size();
    if (grouped) s.heldPlan.insert(s.heldPlan.end(), s.plan.begin(), s.plan.begin() + groups);
    s.held.push_back(h);
  } else {
    AddBandRows(D, k, Ec, Pc, nv32, m, sc, 0, m, s.sum);
  }
  if (L > 0) {
    s.sum.Resize(L, m);
    s.sum.Zero();
    SubMulAtBStrided(StridedBlock(s.sum), F, Pc);
    for (int64_t r = 0; r < L; ++r) sc.Add(D.p + (cl + r) * D.stride + k, &s.sum(r, 0), m);
  }
  if (m == E.cols) {
    SubMulAtVecStrided(rhs + k, 1, E, p, 1);
  } else if (grouped) {
    // The same sums, sign-flipped, added at their places.
    s.sum.Resize(1, m);
    AvxNegatedColSumD(s.sum.data, p, 1, Ec.p, Ec.stride, nv32, m);
    AvxScatterAddD(rhs + k, s.sum.data, m, sc.plan, groups);
  } else {
    // Each sum from zero over the rows in order, as the band-wide form adds.
    s.sum.Resize(1, m);
    double* const t = s.sum.data;
    AvxZeroD(t, m);
    for (int64_t r = 0; r < nv; ++r) AvxAxpyD(t, p[r], &Ec(r, 0), m);
    for (int64_t j = 0; j < m; ++j) rhs[k + f[j]] -= t[j];
  }
}

// Dense elimination of block b into D (the reduced matrix or a worker's copy)
// and rhs.
void EliminateBlock(Crank& c, int32_t b, const StridedBlock& D, double* rhs, StepScratch& s) {
  const int64_t nv = c.blkB[b].rows;
  if (nv == 0) return;
  InvertBlock(c, b, s);
  const StridedBlock& Bi = c.blkBinv[b];
  const StridedBlock& E = c.blkE[b];
  const StridedBlock& F = c.blkF[b];
  const int64_t k = c.blkFirstCol[b], w = k >= 0 ? E.cols : 0, L = c.tLcol, cl = c.colL;
  s.D.Resize(nv, 1);
  StridedBlock p(s.D.data, nv, 1, 1);
  MulStrided(p, Bi, c.blkG[b]);
  if (w > 0) {
    FilledColumns(E, s);
    EliminateFilled(c, b, D, p.p, rhs, s);
  }
  if (L > 0) {
    s.prod.Resize(nv, L);
    StridedBlock Q(s.prod.data, nv, L, L);
    MulStrided(Q, Bi, F);
    SubMulAtBLowerStrided(D.Sub(cl, cl, L, L), F, Q);
  }
  if (L > 0) SubMulAtVecStrided(rhs + cl, 1, F, p.p, 1);
}

class ZeroMatTask : public ParallelTask {
 public:
  explicit ZeroMatTask(Crank* c) : crank(c) {}
  ~ZeroMatTask() override = default;
  void Run(int first, int count, int) override {
    const int64_t total = crank->matD.count;
    const int64_t a = static_cast<int64_t>(first) * 512, e = std::min(total, static_cast<int64_t>(first + count) * 512);
    if (a < e) std::memset(crank->matD.data + a, 0, sizeof(double) * (e - a));
  }

 private:
  Crank* crank;
};

// Starts a share's copy of the reduced matrix for this step: nothing
// reached yet, its right-hand side zero.
void StartCopy(Crank& c, int share) {
  ThreadScratch& copy = *c.matDCopies[share];
  StepScratch& s = c.stepScratch[share];
  copy.Size(c.tBcol, c.tBcol);
  s.lo.resize(static_cast<size_t>(c.tBcol));
  for (int32_t r = 0; r < c.tBcol; ++r) s.lo[r] = r + 1;
  s.rhs.Resize(c.tBcol, 1);
  s.rhs.Zero();
  c.matDCopyUsed[share] = 1;
}

// Extends rows [r0, r1) of a copy down to column from, zeroing what they
// gain unless zero is false (their rows held back: AddHeldRows clears them).
void Reach(ThreadScratch& copy, std::vector<int32_t>& lo, int64_t r0, int64_t r1, int64_t from, bool zero = true) {
  for (int64_t r = r0; r < r1; ++r)
    if (from < lo[r]) {
      if (zero) std::memset(copy.data + r * copy.cols + from, 0, sizeof(double) * (lo[r] - from));
      lo[r] = static_cast<int32_t>(from);
    }
}

// Marks band b's rows as reached by held rows.
void HoldBandRows(const Crank& c, int32_t b, StepScratch& s) {
  const int64_t k = c.blkFirstCol[b], w = k >= 0 ? c.blkE[b].cols : 0;
  if (w <= 0) return;
  s.heldRows[0] = std::min<int64_t>(s.heldRows[0], k);
  s.heldRows[1] = std::max<int64_t>(s.heldRows[1], k + w);
}

// Eliminates block b into the share's copy, reaching first what it writes:
// the band's rows from the band's first column, the L rows from there too.
void EliminateIntoCopy(Crank& c, int32_t b, int share) {
  if (!c.matDCopyUsed[share]) StartCopy(c, share);
  if (c.blkB[b].rows == 0) return;
  ThreadScratch& copy = *c.matDCopies[share];
  StepScratch& s = c.stepScratch[share];
  const int64_t k = c.blkFirstCol[b], w = k >= 0 ? c.blkE[b].cols : 0, L = c.tLcol, cl = c.colL;
  if (w > 0) Reach(copy, s.lo, k, k + w, k, !s.holdRows);
  if (s.holdRows) HoldBandRows(c, b, s);
  if (L > 0) Reach(copy, s.lo, cl, cl + L, w > 0 ? k : cl);
  EliminateBlock(c, b, copy.View(), s.rhs.data, s);
}

// Rows of the copy a held-back tile covers.
constexpr int64_t kHeldTileRows = 32;
// Without workers the bands are held for the whole reduced matrix, whose
// tiles are then best a few megabytes, read by more bands at a time.
constexpr int64_t kSerialTileRows = 128;

// The held-back tracker rows of the bands in s.held, added into D by tiles
// of tileRows rows, each tile from every band in their order while it stays
// in the cache: each element gets the same sums in the same order as from
// one band at a time, so the same bits. With clear, each tile's reach (s.lo)
// is cleared first: a held band leaves its rows reached but not cleared.
void AddHeldTiles(StepScratch& s, const StridedBlock& D, bool clear, int64_t tileRows) {
  const int64_t r0 = s.heldRows[0], r1 = s.heldRows[1];
  s.heldRows[0] = INT64_MAX, s.heldRows[1] = 0;
  for (int64_t t0 = r0; t0 < r1; t0 += tileRows) {
    const int64_t t1 = std::min(r1, t0 + tileRows);
    if (clear)
      for (int64_t r = t0; r < t1; ++r)
        if (s.lo[r] <= r) std::memset(D.p + r * D.stride + s.lo[r], 0, sizeof(double) * (r + 1 - s.lo[r]));
    for (const HeldBand& h : s.held) {
      if (h.k >= t1 || h.k + h.w <= t0) continue;
      const int32_t* const f = s.heldInts.data() + h.f;
      const int64_t ia = std::lower_bound(f, f + h.m, t0 - h.k) - f, ib = std::lower_bound(f, f + h.m, t1 - h.k) - f;
      if (ia >= ib) continue;
      BandScatter sc;
      sc.f = f;
      sc.plan = s.heldPlan.data() + h.plan;
      sc.groups = h.groups;
      sc.runs = s.heldInts.data() + h.runs;
      sc.nr = h.nr;
      sc.grouped = h.grouped;
      const StridedBlock Ec(s.heldDoubles.data() + h.ec, h.nv, h.m, h.m), Pc(s.heldDoubles.data() + h.pc, h.nv, h.m, h.m);
      AddBandRows(D, h.k, Ec, Pc, h.nv, h.m, sc, ia, ib, s.sum);
    }
  }
  s.held.clear();
  s.heldDoubles.clear();
  s.heldInts.clear();
  s.heldPlan.clear();
}

// The share's held-back tracker rows added into its copy, their reach
// cleared first (every band reached, also one that filled nothing and so
// held no rows).
void AddHeldRows(Crank& c, int share) {
  StepScratch& s = c.stepScratch[share];
  s.holdRows = false;
  AddHeldTiles(s, c.matDCopies[share]->View(), true, kHeldTileRows);
}

// Each share of the blocks into its own copy, so that the sums do not depend
// on which worker ran which blocks.
class StepCoreTask : public ShareTask {
 public:
  explicit StepCoreTask(Crank* c) : crank(c) {}
  ~StepCoreTask() override = default;
  void RunShare(int share, int first, int count, int) override {
    for (int b = first; b < first + count; ++b) EliminateIntoCopy(*crank, b, share);
  }

 private:
  Crank* crank;
};

class CombineTask : public ParallelTask {
 public:
  explicit CombineTask(Crank* c) : crank(c) {}
  ~CombineTask() override = default;
  void Run(int first, int count, int) override {
    Crank& c = *crank;
    const int64_t total = c.matD.count;
    const int64_t a = static_cast<int64_t>(first) * 512, e = std::min(total, static_cast<int64_t>(first + count) * 512);
    // What each copy reached of its lower triangle.
    const int64_t n = c.tBcol;
    if (n <= 0) return;
    for (size_t w = 0; w < c.matDCopies.size(); ++w) {
      if (!c.matDCopyUsed[w]) continue;
      const double* src = c.matDCopies[w]->data;
      const int32_t* lo = c.stepScratch[w].lo.data();
      double* dst = c.matD.data;
      for (int64_t r = a / n; r < n && r * n < e; ++r) {
        const int64_t i0 = std::max(a, r * n + lo[r]), i1 = std::min(e, r * n + r + 1);
        AvxAddD(dst + i0, src + i0, i1 - i0);
      }
    }
  }

 private:
  Crank* crank;
};

void BackSubstBlock(Crank& c, int32_t b, StepScratch& s) {
  const int64_t nv = c.blkB[b].rows;
  if (nv == 0) return;
  s.D.Resize(nv, 1);
  double* t = s.D.data;
  for (int64_t i = 0; i < nv; ++i) t[i] = c.blkG[b](i, 0);
  const int64_t k = c.blkFirstCol[b];
  if (k >= 0) {
    // Over the whole band, vectorised: the columns the frame does not see hold
    // zeros, which add nothing.
    const StridedBlock& E = c.blkE[b];
    const double* x = c.solD.data + k;
    for (int64_t i = 0; i < nv; ++i) t[i] -= AvxDotD(&E(i, 0), x, E.cols);
  }
  const StridedBlock& F = c.blkF[b];
  for (int64_t i = 0; i < nv; ++i) {
    double sum = 0.0;
    for (int64_t j = 0; j < c.tLcol; ++j) sum += F(i, j) * c.solD[c.colL + j];
    t[i] -= sum;
  }
  const StridedBlock& Bi = c.blkBinv[b];
  for (int64_t i = 0; i < nv; ++i) {
    double sum = 0.0;
    for (int64_t j = 0; j < nv; ++j) sum += Bi(i, j) * t[j];
    c.blkDelta[b](i, 0) = sum;
  }
}

// Block b's terms of the predicted gain into gainTerms, each product as
// Predict formed it.
void GainTerms(Crank& c, int32_t b) {
  const StridedBlock& Bi = c.blkBinv[b];
  const StridedBlock& g = c.blkG[b];
  double* q = c.gainTerms.data() + static_cast<int64_t>(b) * c.gainStride;
  for (int64_t i = 0; i < Bi.rows; ++i) {
    double t = 0.0;
    for (int64_t j = 0; j < Bi.cols; ++j) t += Bi(i, j) * g(j, 0);
    q[i] = g(i, 0) * t;
  }
}

// Block b's largest update entry in magnitude into blkLargest, NaN when
// one is not finite.
void LargestEntry(Crank& c, int32_t b) {
  const StridedBlock& d = c.blkDelta[b];
  double a = 0.0;
  bool finite = true;
  for (int64_t i = 0; i < d.rows; ++i) {
    finite = finite && std::isfinite(d(i, 0));
    a = std::max(a, std::fabs(d(i, 0)));
  }
  c.blkLargest[b] = finite ? a : std::numeric_limits<double>::quiet_NaN();
}

// Block b's update, its terms of the predicted gain, its largest entry and
// a copy of it in keptDelta (kept only when KeepStep says so).
void FinishBlock(Crank& c, int32_t b, StepScratch& s) {
  BackSubstBlock(c, b, s);
  GainTerms(c, b);
  LargestEntry(c, b);
  const StridedBlock& d = c.blkDelta[b];
  double* const k = c.keptDelta.data() + static_cast<int64_t>(b) * c.gainStride;
  for (int64_t i = 0; i < d.rows; ++i) k[i] = d(i, 0);
}

// Sizes gainTerms, blkLargest and keptDelta for this step's blocks.
void PrepareGainTerms(Crank& c) {
  int32_t n = 0;
  for (int32_t b = 0; b < c.nblk; ++b) n = std::max<int32_t>(n, static_cast<int32_t>(c.blkBinv[b].rows));
  c.gainStride = n;
  c.gainTerms.resize(static_cast<size_t>(c.nblk) * n);
  c.keptDelta.resize(static_cast<size_t>(c.nblk) * n);
  c.blkLargest.resize(static_cast<size_t>(c.nblk));
}

class BackSubstTask : public ParallelTask {
 public:
  explicit BackSubstTask(Crank* c) : crank(c) {}
  ~BackSubstTask() override = default;
  void Run(int first, int count, int worker) override {
    for (int b = first; b < first + count; ++b) FinishBlock(*crank, b, crank->stepScratch[worker]);
  }

 private:
  Crank* crank;
};

// The multiply-adds of the back-substitution.
int64_t BackSubstWork(const Crank& c) {
  int64_t n = 0;
  for (int32_t b = 0; b < c.nblk; ++b) {
    const int64_t nv = c.blkB[b].rows, w = c.blkFirstCol[b] >= 0 ? c.blkE[b].cols : 0;
    n += nv * (w + c.tLcol + nv);
  }
  return n;
}

// Back-substitutions of fewer multiply-adds than this (ten microseconds or
// so in the cache) run on the calling thread: a wait for the workers costs
// more. After a pooled elimination the blocks sit in the workers' caches, and
// the calling thread alone takes three to four times as long over them; from
// this size the faster of the two lately runs.
constexpr int64_t kInlineBackSubst = 50000;

// The held pose parts of each object's reference frame get no update: their
// rows and columns of the frame block are made those of a fixed variable.
struct HeldPin {
  int32_t block, first, count;
};

std::vector<HeldPin> HeldPins(const Crank& c) {
  std::vector<HeldPin> pins;
  for (auto& op : c.obj) {
    const CrankObj& o = *op;
    if (!o.active || !(o.tempFlags & 6) || o.heldFrame < 0 || o.heldFrame >= o.nframe) continue;
    const int32_t b = o.oBlk.empty() ? -1 : o.oBlk[o.heldFrame];
    if (b < 0) continue;
    const int32_t c0 = o.oCol[o.heldFrame];
    if (o.tempFlags & 2) pins.push_back({b, c0, 3});
    if ((o.tempFlags & 4) && !o.isTripod) pins.push_back({b, c0 + 3, 3});
  }
  return pins;
}

void Pin(Crank& c, const HeldPin& p) {
  const int32_t b = p.block;
  for (int64_t i = p.first; i < p.first + p.count; ++i) {
    const StridedBlock& B = c.blkB[b];
    for (int64_t j = 0; j < B.cols; ++j) B(i, j) = B(j, i) = 0.0;
    B(i, i) = 1.0;
    for (const StridedBlock* m : {&c.blkE[b], &c.blkF[b], &c.blkG[b]})
      for (int64_t j = 0; j < m->cols; ++j) (*m)(i, j) = 0.0;
  }
}

void PinHeldVariables(Crank& c) {
  for (const HeldPin& p : HeldPins(c)) Pin(c, p);
}

void ChooseLenses(Crank& c) {
  for (auto& lp : c.lens)
    if (lp->lensActive && !lp->isVR && !lp->pl) lp->ChoosePartiaLens();
}

// The terms added after the linearisation, into matD and rhsD and (unless
// FrameTermsAbsent) the frame blocks.
void AddTerms(Crank& c) {
  for (auto& lp : c.lens) lp->pl.reset();
  for (auto& op : c.obj)
    if (op->active) AddConstraintTerms(c, *op, nullptr, nullptr);
  AddPathConstraints(c, nullptr, nullptr);
  AddDistanceConstraints(c, nullptr, nullptr);
  c.AddStereoConstraints();
}

void Assemble(Crank& c, Timing& tm) {
  const bool serial = !HasWorkers(c) && c.redBlkSize <= 0;
  // The serial pass clears each frame block as it reaches it.
  if (serial) {
    c.matD.Zero();
    c.rhsD.Zero();
  } else {
    c.ZeroBundle();
  }
  if (!c.choPattern.empty()) std::fill(c.choPattern.begin(), c.choPattern.end(), 0x80);
  tm.Mark("ZerBun");
  ChooseLenses(c);
  // The block pattern's path sums the partials block by block with or
  // without workers, as a pool of one worker does.
  if (serial)
    RunPartialsSerial(c);
  else
    RunPartials(c);
  AddTerms(c);
  PinHeldVariables(c);
  tm.Mark("Partls");
}

// Copies of the reduced matrix for at least shares shares, none used yet.
void PrepareCopies(Crank& c, int32_t shares) {
  const int32_t W = std::max({shares, Workers(c), static_cast<int32_t>(c.matDCopies.size())});
  if (static_cast<int32_t>(c.stepScratch.size()) < W) c.stepScratch.resize(W);
  if (static_cast<int32_t>(c.matDCopies.size()) < W) {
    c.matDCopies.resize(W);
    for (auto& m : c.matDCopies)
      if (!m) m = std::make_unique<ThreadScratch>();
  }
  c.matDCopyUsed.assign(W, 0);
}

// The shares' right-hand sides in share order, then their copies.
void AddCopies(Crank& c) {
  const int32_t W = static_cast<int32_t>(c.matDCopyUsed.size());
  for (int32_t w = 0; w < W; ++w)
    if (c.matDCopyUsed[w])
      for (int64_t i = 0; i < c.tBcol; ++i) c.rhsD[i] += c.stepScratch[w].rhs[i];
  const int64_t tcb = (c.matD.count + 511) / 512;
  ZV_ASSERT_TEXT(tcb < (0x1ll << 31), "tcb < (0x1ll<<31)");
  int64_t reached = 0;
  for (int32_t w = 0; w < W; ++w)
    if (c.matDCopyUsed[w])
      for (int64_t r = 0; r < c.tBcol; ++r) reached += r + 1 - c.stepScratch[w].lo[r];
  CombineTask combine(&c);
  if (reached < kInlineSum)
    combine.Run(0, static_cast<int>(tcb), 0);
  else
    RunTask(c, combine, tcb, 0);
}

void Eliminate(Crank& c) {
  // The block pattern's path with or without workers: its work and its
  // sums do not depend on the pool.
  if (c.redBlkSize > 0) {
    c.ReduceBundle();
    return;
  }
  if (!HasWorkers(c)) {
    c.StepCoreSerial();
    return;
  }
  PrepareCopies(c, Workers(c));
  StepCoreTask core(&c);
  RunShares(c.pool, core, 0, c.nblk, Workers(c));
  AddCopies(c);
}

// Whether nothing after the linearisation writes a frame block but the
// pins of the held variables: then each block can be eliminated as soon as
// it is linearised. The held frame is chosen by the first constraint pass.
bool FrameTermsAbsent(const Crank& c) {
  if (c.constraintTerms && c.constraintTerms->WritesFrameBlocks()) return false;
  for (auto& op : c.obj) {
    const CrankObj& o = *op;
    if (o.stereo == CRSTEREO_LEFT) return false;
    if (!o.active) continue;
    if (o.heldFrame == -2 || (o.pathDistFrame[0] >= 0 && o.pathDistFrame[1] >= 0)) return false;
    if (c.constrain && (o.HasPathLocks() || !o.distValue.empty())) return false;
  }
  for (auto& lp : c.lens)
    if (lp->lensActive && lp->isZoom && !lp->knownInvTan.empty()) return false;
  return true;
}

// A rough time of the one-pass linearisation and elimination on one thread,
// in nanoseconds: per block about 150 for each tracker of its band (a third
// of its columns), a quarter for each multiply-add of the elimination.
int64_t PassNanos(const Crank& c) {
  int64_t t = 0;
  for (int32_t b = 0; b < c.nblk; ++b) {
    const int64_t nv = c.blkB[b].rows, w = c.blkFirstCol[b] >= 0 ? c.blkE[b].cols : 0;
    t += 50 * w + (nv * nv * w + nv * w * w / 2) / 4;
  }
  return t;
}

// The least work worth a worker's share: a worker woken for less costs
// more in waits than it saves.
constexpr int64_t kShareNanos = 50000;
// The doubles of all the shares' copies of the reduced matrix that the
// half share more a worker may take: half a large last-level cache.
constexpr int64_t kCopyBudget = int64_t{1} << 21;

// Shares of the one-pass job a worker, in halves, while the copies fit the
// budget: with one and a half, a worker that starts late or loses its
// processor holds up less of the pass, which the others take; more cost more
// in tables and copies than they save.
constexpr int32_t kShareHalves = 3;

// The one-pass job's share count: kShareHalves / 2 a worker, each worth at
// least kShareNanos of work and its own tables and copy of the reduced
// matrix. A dense problem's share reaches nearly its whole copy; when the
// copies of the extra shares would pass the budget, their clearing, adding
// and sum run from memory and cost more than they save, and the pass takes
// one share a worker (with half as many more, a pass on a quiet machine ends
// on the workers that take two).
int32_t PieceCount(const Crank& c) {
  const int32_t W = Workers(c);
  if (W <= 1) return 1;
  const int64_t cells = int64_t{c.tBcol} * c.tBcol, more = int64_t{kShareHalves} * W / 2;
  const int64_t perWorker = more * cells <= kCopyBudget ? more : W;
  const int64_t n = std::min<int64_t>({perWorker, PassNanos(c) / kShareNanos, c.nblk});
  return static_cast<int32_t>(std::max<int64_t>(1, n));
}

// Linearisation and elimination in one pass over fixed contiguous shares of
// the frame blocks, a few blocks at a time, each few eliminated while they are
// in the cache. Each share's sums go into its own tables and copy of the
// reduced matrix (which then reaches little more than the share's band), so
// they do not depend on which worker ran the share.
class LineariseEliminateTask : public ShareTask {
 public:
  LineariseEliminateTask(Crank& c, std::vector<ObsWork>& w, const std::vector<HeldPin>& p)
      : crank(c), work(w), pins(p) {
    count = PieceCount(c);
    step = std::max(1, (c.nblk + 8 * count - 1) / (8 * count));
  }
  ~LineariseEliminateTask() override = default;
  void RunShare(int share, int first, int n, int) override {
    // The tracker columns the share's blocks reach bound what its tables clear and add.
    PartialScratch& t = crank.partialScratch[share];
    t.lo = crank.colL, t.hi = 0;
    for (int32_t b = first; b < first + n; ++b)
      if (crank.blkFirstCol[b] >= 0) {
        t.lo = std::min(t.lo, crank.blkFirstCol[b]);
        t.hi = std::max<int32_t>(t.hi, crank.blkFirstCol[b] + static_cast<int32_t>(crank.blkE[b].cols));
      }
    // A copy larger than a core's cache gets its tracker rows by tiles at the end.
    crank.stepScratch[share].holdRows = int64_t{crank.tBcol} * crank.tBcol > crank.holdRowCells;
    for (int32_t a = first; a < first + n; a += step) Blocks(a, std::min(step, first + n - a), share);
    AddHeldRows(crank, share);
  }
  int32_t Shares() const { return count; }

 private:
  void Blocks(int32_t first, int32_t n, int share) {
    PartialsForBlocks(crank, first, n, share, work[share]);
    for (const HeldPin& p : pins)
      if (p.block >= first && p.block < first + n) Pin(crank, p);
    for (int32_t b = first; b < first + n; ++b) EliminateIntoCopy(crank, b, share);
  }

  Crank& crank;
  std::vector<ObsWork>& work;
  const std::vector<HeldPin>& pins;
  int32_t count = 1, step = 1;
};

// Assemble and Eliminate on the pooled dense path when FrameTermsAbsent: the
// same sums into each frame block, matD and rhsD, in the same order.
void AssembleEliminate(Crank& c, Timing& tm) {
  c.ZeroBundle();
  tm.Mark("ZerBun");
  ChooseLenses(c);
  const std::vector<HeldPin> pins = HeldPins(c);
  std::vector<ObsWork> work;
  LineariseEliminateTask task(c, work, pins);
  work.resize(static_cast<size_t>(task.Shares()));
  PreparePartials(c, task.Shares());
  PrepareCopies(c, task.Shares());
  RunShares(c.pool, task, 0, c.nblk, task.Shares());
  CombinePartials(c, work);
  AddTerms(c);
  tm.Mark("PartRd");
  AddCopies(c);
}

bool AllFinite(const double* p, int64_t n) {
  for (int64_t i = 0; i < n; ++i)
    if (!std::isfinite(p[i])) return false;
  return true;
}

double Seconds(const Crank& c) { return std::chrono::duration<double>(Clock::now() - c.timer).count(); }

// The raises of the relative damping a large update is given before the
// step fails (from 1e-3, ten times each).
constexpr int32_t kLargeRaises = 7;

// Grows the damping after a failure; true when it had already reached 1e-9.
bool RaiseDamping(Crank& c) {
  if (c.damping == 0.0)
    c.damping = 1e-9;
  else if (c.damping >= 1e-9)
    return true;
  else
    c.damping *= 10.0;
  return false;
}

// Adds the relative damping to the reduced matrix's diagonal and, with
// absolute, the step's damping; lam receives what each diagonal element got.
void Damp(Crank& c, bool absolute, std::vector<double>& lam) {
  const int64_t n = c.matD.n;
  lam.assign(static_cast<size_t>(n), 0.0);
  for (int64_t i = 0; i < n; ++i) {
    double& d = c.matD(i, i);
    double add = c.dampRelative > 0.0 && d > 0.0 ? c.dampRelative * d : 0.0;
    if (absolute) add += c.damping;
    d += add;
    lam[i] = add;
  }
}

// The decrease of the weighted squared error that the linear model promises
// for the update of this step: with g the gradient side of the normal
// equations and the update u, u'g comes from the reduced solution and the
// frame blocks' own parts, and u'Hu = u'g - x'(damping)x.
void Predict(Crank& c, const std::vector<double>& lam, double frac) {
  double ug = 0.0, xlx = 0.0;
  for (int64_t i = 0; i < c.solD.count; ++i) {
    ug += c.solD[i] * c.rhsD[i];
    if (i < static_cast<int64_t>(lam.size())) xlx += lam[i] * c.solD[i] * c.solD[i];
  }
  // The frame blocks' terms, formed with the back-substitution, in block order.
  for (int32_t b = 0; b < c.nblk; ++b) {
    const double* q = c.gainTerms.data() + static_cast<int64_t>(b) * c.gainStride;
    for (int64_t i = 0; i < c.blkBinv[b].rows; ++i) ug += q[i];
  }
  if (c.dampFrames && c.dampRelative > 0.0)
    for (int32_t b = 0; b < c.nblk; ++b) {
      const StridedBlock& B = c.blkB[b];
      const StridedBlock& d = c.blkDelta[b];
      for (int64_t i = 0; i < d.rows; ++i)
        if (B(i, i) > 0.0) xlx += c.dampRelative * B(i, i) * d(i, 0) * d(i, 0);
    }
  const double uhu = ug - xlx;
  c.predictedFull = ug;
  c.predictedGain = 2.0 * frac * ug - frac * frac * uhu;
}

void ApplyLensUpdate(Crank& c, CrankLens& L) {
  const double* x = c.solD.data;
  if (L.lensCol >= 0) {
    const int32_t base = L.lensCol;
    if (L.fovCol >= 0) L.fovScale += x[base + L.fovCol];
    if (L.lensModel == 1) {
      auto add = [&](int32_t col, int idx) {
        if (col >= 0) L.plainLens[idx] += x[base + col];
      };
      add(L.quadCol, 0);
      add(L.cubicCol, 1);
      add(L.quarticCol, 2);
      if (L.centerCol >= 0) add(L.centerCol, 3), add(L.centerCol + 1, 4);
      add(L.squashCol, 5);
      add(L.scaleCol, 7);
      if (L.lensFovCol >= 0) L.plainLens[6] = std::max(0.001, L.plainLens[6] + x[base + L.lensFovCol]);
    } else {
      for (auto& p : L.parms)
        if (p)
          for (auto& k : p->keys)
            if (k.col >= 0) k.value += x[base + k.col];
    }
    for (CrankLensParm* p : {L.mainParm.get(), L.drivenParm.get()})
      if (p)
        for (auto& k : p->keys)
          if (k.col >= 0) k.value += x[base + k.col];
    if (L.rsCol >= 0) L.rollingShutter += x[base + L.rsCol];
  }
  if (L.isZoom)
    for (int32_t f = 0; f < L.nframe && f < static_cast<int32_t>(L.fovBlk.size()); ++f)
      if (L.fovBlk[f] >= 0) L.invTanHalfFov[f] += c.blkDelta[L.fovBlk[f]](L.fovFrameCol[f], 0);
  if (L.nFrameLensCol > 0)
    for (int32_t f = 0; f < L.nframe && f < static_cast<int32_t>(L.lensFrameBlk.size()); ++f) {
      if (L.lensFrameBlk[f] < 0) continue;
      for (int32_t m = 0; m < L.nFrameLensCol; ++m) {
        const int32_t which = L.solvedParms[m];
        CrankLensParm* p = which == -1 ? L.mainParm.get() : which == -2 ? L.drivenParm.get() : L.parms[which].get();
        if (p && f < static_cast<int32_t>(p->perFrame.size()))
          p->perFrame[f].value += c.blkDelta[L.lensFrameBlk[f]](L.lensFrameCol[f] + m, 0);
      }
    }
}

// The update of the last step, reduced solution and frame blocks, times factor.
void ScaleUpdate(Crank& c, double factor) {
  for (int64_t i = 0; i < c.solD.count; ++i) c.solD[i] *= factor;
  for (int32_t b = 0; b < c.nblk; ++b) {
    const StridedBlock& d = c.blkDelta[b];
    for (int64_t i = 0; i < d.rows; ++i) d(i, 0) *= factor;
  }
}

// Frame f's pose of o moved by d, its block's update.
void ApplyFrame(CrankObj& o, int32_t f, const StridedBlock& d) {
  ZV_ASSERT_TEXT(o.oCol[f] >= 0, "ot->oCol[f] >= 0");
  const int32_t k = o.oCol[f];
  const bool ref = f == o.heldFrame;
  if (!(ref && (o.tempFlags & 2))) {
    if (o.HasAngles()) {
      o.SetAngles(f, o.Angles(f) + Vector(d(k, 0), d(k + 1, 0), d(k + 2, 0)));
      double M[3][3];
      RotFromAngles(o.Angles(f), o.is_object, M);
      o.SetRot(f, M);
    } else {
      Matrix3x3 R;
      Matrix3x1 ang;
      ang[0] = d(k, 0), ang[1] = d(k + 1, 0), ang[2] = d(k + 2, 0);
      R.SetRotZYX(ang);
      double* P = o.Rot(f);
      double N[9];
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) N[3 * i + j] = R(i, 0) * P[j] + R(i, 1) * P[3 + j] + R(i, 2) * P[6 + j];
      std::copy(N, N + 9, P);
    }
  }
  if (o.isTripod || (ref && (o.tempFlags & 4))) return;
  if (!o.holdCol.empty() && o.holdCol[f] >= 0 && o.holdIndex[f] >= 0) {
    o.SetPos(f, o.holds[o.holdIndex[f]]->mean);
    return;
  }
  o.SetPos(f, o.Pos(f) + Vector(d(k + 3, 0), d(k + 4, 0), d(k + 5, 0)) * o.wldSize);
}

// The trackers' and holds' updates from the reduced solution.
void ApplyPoints(Crank& c) {
  const double* x = c.solD.data;
  for (auto& op : c.obj) {
    CrankObj& o = *op;
    if (!o.active) continue;
    for (auto& t : o.trks)
      if (t->solvable && t->trkCol >= 0)
        t->trkPos += Vector(x[t->trkCol], x[t->trkCol + 1], x[t->trkCol + 2]) * o.wldSize;
    for (auto& h : o.holds)
      if (h->col >= 0) h->mean += Vector(x[h->col], x[h->col + 1], x[h->col + 2]) * o.wldSize;
  }
}

// The lenses' and stereo rigs' updates.
void ApplyLenses(Crank& c) {
  const double* x = c.solD.data;
  for (auto& lp : c.lens)
    if (lp->lensActive) ApplyLensUpdate(c, *lp);
  for (auto& lp : c.lens) {
    CrankLens& L = *lp;
    const double scale = L.stereoScale > 0.0 ? L.stereoScale : 1.0;
    for (int32_t n = 0; n < 6; ++n)
      if (L.stereoUnkCol[n] >= 0) L.stereoFixed[n] += x[L.stereoUnkCol[n]] * (n == 0 ? scale : 1.0);
    for (StereoSpan& sp : L.varySpans64)
      if (sp.col >= 0) sp.value += x[sp.col] * scale;
    for (StereoSpan& sp : L.varySpans128)
      if (sp.col >= 0) sp.value += x[sp.col];
  }
}

// The object frames each block updates, in updFirst / updFrames.
void FramesOfBlocks(Crank& c) {
  c.updFirst.assign(static_cast<size_t>(c.nblk) + 1, 0);
  int64_t n = 0;
  for (auto& op : c.obj) {
    const CrankObj& o = *op;
    if (!o.active || o.oBlk.empty()) continue;
    for (int32_t f = 0; f < o.nframe; ++f)
      if (o.oBlk[f] >= 0) ++c.updFirst[o.oBlk[f] + 1], ++n;
  }
  for (int32_t b = 0; b < c.nblk; ++b) c.updFirst[b + 1] += c.updFirst[b];
  c.updFrames.resize(static_cast<size_t>(n));
  std::vector<int32_t> at(c.updFirst.begin(), c.updFirst.end() - 1);
  for (size_t r = 0; r < c.obj.size(); ++r) {
    const CrankObj& o = *c.obj[r];
    if (!o.active || o.oBlk.empty()) continue;
    for (int32_t f = 0; f < o.nframe; ++f)
      if (o.oBlk[f] >= 0) c.updFrames[at[o.oBlk[f]]++] = (static_cast<int64_t>(r) << 32) | static_cast<uint32_t>(f);
  }
}

// Each block's update times the factor (when scaled), then the frames it moves.
class FrameUpdateTask : public ParallelTask {
 public:
  FrameUpdateTask(Crank& c, double f, bool s) : crank(c), factor(f), scaled(s) {}
  ~FrameUpdateTask() override = default;
  void Run(int first, int count, int) override {
    for (int32_t b = first; b < first + count; ++b) {
      const StridedBlock& d = crank.blkDelta[b];
      if (scaled)
        for (int64_t i = 0; i < d.rows; ++i) d(i, 0) *= factor;
      for (int32_t m = crank.updFirst[b]; m < crank.updFirst[b + 1]; ++m) {
        const int64_t e = crank.updFrames[m];
        ApplyFrame(*crank.obj[static_cast<size_t>(e >> 32)], static_cast<int32_t>(e & 0xffffffff), d);
      }
    }
  }

 private:
  Crank& crank;
  const double factor;
  const bool scaled;
};

// Updates over fewer frame blocks than this run on the calling thread: a
// block's frames take about a tenth of a microsecond, a wait for the workers
// several.
constexpr int32_t kInlineUpdateBlocks = 64;

// The last step's update times factor (unscaled when scaled is false) applied
// to the scene, over the pool or on the calling thread, whichever was faster
// lately. Over the pool: the points first, then each block's frames beside
// its scaling, then the lenses, which read the scaled blocks; each part
// writes its own values, so the order changes nothing.
void ApplyUpdate(Crank& c, double factor, bool scaled) {
  const bool timed = HasWorkers(c) && c.nblk >= kInlineUpdateBlocks, pooled = timed && c.updateForm.Pooled();
  const Clock::time_point start = Clock::now();
  if (pooled) {
    if (scaled)
      for (int64_t i = 0; i < c.solD.count; ++i) c.solD[i] *= factor;
    ApplyPoints(c);
    FramesOfBlocks(c);
    FrameUpdateTask task(c, factor, scaled);
    RunTask(c, task, c.nblk, BlockQuantum(c));
    ApplyLenses(c);
  } else {
    if (scaled) ScaleUpdate(c, factor);
    ApplyPoints(c);
    ApplyLenses(c);
    for (auto& op : c.obj) {
      CrankObj& o = *op;
      if (!o.active || o.oBlk.empty()) continue;
      for (int32_t f = 0; f < o.nframe; ++f)
        if (o.oBlk[f] >= 0) ApplyFrame(o, f, c.blkDelta[o.oBlk[f]]);
    }
  }
  if (timed) c.updateForm.Record(pooled, std::chrono::duration<double>(Clock::now() - start).count() / c.nblk);
}

}  // namespace

void RepeatLastStep(Crank& c, double factor) { ApplyUpdate(c, factor, factor != 1.0); }

void Crank::ZeroBundle() {
  if (HasWorkers(*this) && matD.count >= kInlineDoubles) {
    const int64_t tcb = (matD.count + 511) / 512;
    ZV_ASSERT_TEXT(tcb < (0x1ll << 31), "tcb < (0x1ll << 31)");
    ZeroMatTask task(this);
    RunTask(*this, task, tcb, std::max<int32_t>(1, static_cast<int32_t>((tcb + 4 * Workers(*this) - 1) /
                                                                         (4 * Workers(*this)))));
  } else if (HasWorkers(*this)) {
    matD.Zero();
  } else {
    for (int32_t b = 0; b < nblk; ++b)
      for (StridedBlock* m : {&blkB[b], &blkE[b], &blkF[b], &blkG[b]})
        for (int64_t i = 0; i < m->rows; ++i) std::fill(m->p + i * m->stride, m->p + i * m->stride + m->cols, 0.0);
    matD.Zero();
  }
  rhsD.Zero();
}

void Crank::StepCoreSerial() {
  if (stepScratch.empty()) stepScratch.resize(1);
  StepScratch& s = stepScratch[0];
  const StridedBlock D(matD.data, matD.m, matD.n, matD.n);
  // A reduced matrix past a core's cache gets its tracker rows by tiles,
  // up to holdDoubles of bands at a time: the same sums in the same order.
  s.holdRows = int64_t{tBcol} * tBcol > holdRowCells;
  for (int32_t b = 0; b < nblk; ++b) {
    EliminateBlock(*this, b, D, rhsD.data, s);
    if (!s.holdRows) continue;
    HoldBandRows(*this, b, s);
    if (static_cast<int64_t>(s.heldDoubles.size()) > holdDoubles || b + 1 == nblk)
      AddHeldTiles(s, D, false, kSerialTileRows);
  }
  s.holdRows = false;
}

void AddConstraintTerms(Crank& crank, CrankObj& o, double* err, double* wsum) {
  if (!crank.constraintTerms) {
    AssembleConstraints(crank, o, err, wsum);
    return;
  }
  // A source's residuals are in scene units: measured in the scene's own
  // length, the solve's progress does not depend on the world's units.
  const double h = o.termLength > 0.0 && std::isfinite(o.termLength) ? 1.0 / o.termLength : 1.0;
  if (err) {
    double e = 0.0;
    crank.constraintTerms->Add(crank, o, &e, wsum);
    *err += e * h * h;
    return;
  }
  crank.termScale = h;
  crank.constraintTerms->Add(crank, o, err, wsum);
  crank.termScale = 1.0;
}

namespace {

// Scales the update to the fraction, applies it and says whether it was
// too small to matter.
int32_t ApplyFraction(Crank& c, double stepFrac, double a) {
  ApplyUpdate(c, stepFrac, true);
  return a < 1e-7 ? 1 : 0;
}

// The kept plain update: from the same records without damping the
// linearisation and solve give it again bit for bit.
// The frame blocks' updates are in keptDelta already (FinishBlock).
void KeepStep(Crank& c, double a) {
  c.keptSol.assign(c.solD.data, c.solD.data + c.solD.count);
  c.keptUg = c.predictedFull;
  c.keptMax = a;
  c.keptStep = 1;
}

int32_t ReuseStep(Crank& c, double stepFrac) {
  std::copy(c.keptSol.begin(), c.keptSol.end(), c.solD.data);
  for (int32_t b = 0; b < c.nblk; ++b) {
    const StridedBlock& d = c.blkDelta[b];
    const double* const k = c.keptDelta.data() + static_cast<int64_t>(b) * c.gainStride;
    for (int64_t i = 0; i < d.rows; ++i) d(i, 0) = k[i];
  }
  // As Predict gives it for an undamped step, where u'Hu is u'g.
  const double ug = c.keptUg;
  c.predictedFull = ug;
  c.predictedGain = 2.0 * stepFrac * ug - stepFrac * stepFrac * ug;
  return ApplyFraction(c, stepFrac, c.keptMax);
}

}  // namespace

int32_t BundleStep(Crank& c, double& stepFrac) {
  if (c.nblk == 0 && c.tBcol == 0) return 1;
  const bool reuse = c.reuseRejected && c.reuseStep && c.keptStep && c.damping == 0.0 && c.dampRelative == 0.0 &&
                     !c.timingOn && static_cast<int64_t>(c.keptSol.size()) == c.solD.count &&
                     c.keptDelta.size() == static_cast<size_t>(c.nblk) * c.gainStride;
  c.reuseStep = 0;
  if (reuse) return ReuseStep(c, stepFrac);
  c.keptStep = 0;
  Timing tm(c);
  if (c.timingOn) {
    c.timingLabels.clear();
    c.timingValues.clear();
  }
  tm.Count("NBlk", c.nblk);
  tm.Count("colL", c.colL);
  tm.Count("tBcol", c.tBcol);
  tm.Count("tLcol", c.tLcol);
  const int32_t W = Workers(c);
  if (static_cast<int32_t>(c.stepScratch.size()) < W) c.stepScratch.resize(W);
  c.cholScratch.EnsureWorkers(HasWorkers(c) ? c.workerSlots : 0);
  ParallelTaskPool* pool = HasWorkers(c) ? c.pool : nullptr;
  bool escalated = false;
  int32_t largeRaises = 0;
  double a = 0.0;
  c.predictedGain = c.predictedFull = 0.0;
  std::vector<double> lam;
  // Passes of the loop below: a step solved at the first pass, undamped, can
  // be kept.
  int32_t passes = 0;
  for (;;) {
    ++passes;
    lam.clear();
    if (HasWorkers(c) && c.redBlkSize <= 0 && FrameTermsAbsent(c)) {
      AssembleEliminate(c, tm);
    } else {
      Assemble(c, tm);
      Eliminate(c);
    }
    tm.Mark("Reduce");

    // Only the always-slow mode skips the factorisation: after trouble each
    // step still tries it first.
    bool safe = c.safeSolve != 0 && c.options.troubleMode == 3;
    bool solved = false;
    if (!safe) {
      bool trouble = false;
      if (c.redBlkSize <= 0) {
        if (c.damping != 0.0 || c.dampRelative > 0.0) Damp(c, true, lam);
        for (;;) {
          const int32_t rc = CholSolve(c.matD, c.solD, c.rhsD, c.cholScratch, StopPtr(c), pool);
          if (StopWord(c)) return 1;
          if (rc == 0) {
            solved = true;
            break;
          }
          tm.Mark("ChoFAIL");
          // The matrix is as it was: the raise goes onto its diagonal.
          const double before = c.damping;
          if (escalated || RaiseDamping(c)) {
            escalated = trouble = true;
            break;
          }
          if (lam.empty()) {
            Damp(c, true, lam);
          } else {
            for (int64_t i = 0; i < c.matD.n; ++i) {
              c.matD(i, i) += c.damping - before;
              lam[i] += c.damping - before;
            }
          }
        }
      } else if (escalated) {
        trouble = true;
      } else {
        if (c.damping != 0.0 || c.dampRelative > 0.0) Damp(c, true, lam);
        const int32_t rc = FastCholSolve(c.matD, c.solD, c.rhsD, c.choNBlk, c.choBlkStart.data(),
                                         c.choPattern.data(), c.cholScratch, StopPtr(c), pool);
        if (StopWord(c)) return 1;
        if (rc < 0) {
          solved = true;
        } else {
          tm.Mark("ChoFAIL");
          if (RaiseDamping(c)) escalated = true;
          continue;
        }
      }
      if (trouble) {
        ++passes;
        if (c.safeSolve) {
          // The safer algorithm was chosen earlier in this solve.
        } else if (Seconds(c) < 10.0 || c.options.troubleMode == 2) {
          c.safeSolve = 1;
          c.Printf("\rWarning: not a crisp solution, using safer algorithm");
          c.Printf("%s", "");
        } else if (c.options.troubleMode == 0) {
          c.Printf("\rNot a crisp solution, stopping the solve for examination and repair.");
          c.Printf("%s", "");
          return -1;
        } else if (c.options.troubleMode == 1) {
          c.Printf("\rWarning: not a crisp solution, advancing to next step and hoping for the best.");
          c.Printf("%s", "");
          return 1;
        } else {
          // Always slow, and any other mode: the solve that cannot fail this way.
          c.safeSolve = 1;
        }
      }
      safe = !solved && c.safeSolve != 0;
    }
    if (safe) {
      if (c.matD.count > (int64_t{1} << 31)) {
        c.Printf("\r*** Marginal solution requires an algorithm that can't handle this problem size");
        c.Printf("%s", "");
        SetStop(c, 1);
        return 1;
      }
      // A failed factorisation's damping is not undone here; the relative
      // damping is part of the system being solved.
      if (lam.empty() && c.dampRelative > 0.0) Damp(c, false, lam);
      // The SVD reads the whole matrix; the elimination wrote the lower triangle.
      const int64_t n = c.matD.n;
      for (int64_t i = 0; i < n; ++i)
        for (int64_t j = i + 1; j < n; ++j) c.matD(i, j) = c.matD(j, i);
      const int64_t rc = c.matD.SolveSquare(c.solD, c.rhsD, -1e-12, nullptr, c.stop);
      if (StopWord(c)) return 1;
      if (rc < 0) {
        c.Printf("\r*** Solution has deteriorated, impossible to continue");
        c.Printf("Check for moving trackers, choose better Begin/End frames");
        c.Printf("or set up a direction hint, on the Solve panel");
        c.Printf("%s", "");
        SetStop(c, 1);
        return 1;
      }
    }
    tm.Mark(safe ? "SvdSol" : "Choles");

    PrepareGainTerms(c);
    const int64_t backWork = HasWorkers(c) ? BackSubstWork(c) : 0;
    const bool timedBack = backWork >= kInlineBackSubst, pooledBack = timedBack && c.backSubstForm.Pooled();
    const Clock::time_point backStart = Clock::now();
    if (pooledBack) {
      BackSubstTask back(&c);
      RunTask(c, back, c.nblk, BlockQuantum(c));
    } else {
      for (int32_t b = 0; b < c.nblk; ++b) FinishBlock(c, b, c.stepScratch[0]);
    }
    if (timedBack)
      c.backSubstForm.Record(pooledBack, std::chrono::duration<double>(Clock::now() - backStart).count() / backWork);
    tm.Mark("BakSub");

    if (!AllFinite(c.solD.data, c.solD.count)) {
      c.Printf("\rInfinity/NaN encountered(Y), stopping");
      c.Printf("%s", "");
      return -1;
    }
    a = c.solD.count ? c.solD.MaxAbs() : 0.0;
    for (int32_t b = 0; b < c.nblk; ++b) {
      if (std::isnan(c.blkLargest[b])) {
        c.Printf("\rInfinity/NaN encountered(X), stopping");
        c.Printf("%s", "");
        return -1;
      }
      a = std::max(a, c.blkLargest[b]);
    }
    if (a > 500.0) {
      c.Printf("\rLarge update encountered, mitigating (trackers should be far?)");
      c.Printf("%s", "");
      if (escalated) {
        // The fixed damping's weight depends on the world size: past it the
        // whole step is damped in proportion to the diagonal, ten times more
        // each time, kLargeRaises times at most (a runaway's update stays
        // large and fails); the driver then keeps to its damped form.
        if (++largeRaises > kLargeRaises) return -1;
        c.dampFrames = 1;
        c.dampRelative = c.dampRelative > 0.0 ? 10.0 * c.dampRelative : 1e-3;
      } else if (RaiseDamping(c)) {
        escalated = true;
      }
      stepFrac = 0.9;
      continue;
    }
    break;
  }
  Predict(c, lam, stepFrac);
  if (c.damping > 0.0 && stepFrac >= 0.95 && a < 12.0) c.damping *= 0.7071067811865476;
  if (passes == 1 && lam.empty() && c.damping == 0.0 && c.dampRelative == 0.0) KeepStep(c, a);
  const int32_t rc = ApplyFraction(c, stepFrac, a);
  tm.Mark("Update");
  WriteTiming(c);
  return rc;
}
