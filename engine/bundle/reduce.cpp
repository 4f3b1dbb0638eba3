// Elimination of the frame blocks on the reduced path: every lower block pair of
// the tracker region is computed by one task item; only the L rows and the
// right-hand side go through accumulators, one per fixed share of the blocks,
// added in share order.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "bundle/crank.h"
#include "foundation/crash.h"
#include "foundation/parallel.h"

namespace {

using Clock = std::chrono::steady_clock;

// At least one, so a run without workers still has a scratch slot and one share, and the quantum
// sums never divide by zero.
int32_t Workers(const Crank& c) { return std::max(1, c.workerSlots); }

// Without a pool the whole range runs on the calling thread as worker 0, so the first scratch
// entry is needed even then. An empty range returns before the task is called.
void RunTask(Crank& c, ParallelTask& task, int32_t count, int32_t quantum) {
  if (count <= 0) return;
  if (c.pool)
    c.pool->Run(task, 0, count, quantum);
  else
    task.Run(0, count, 0);
}

// Seconds since *t, and *t moved to now.
double Lap(Clock::time_point* t) {
  // The clock is read once and serves as the end of this lap and the start of the next, so
  // consecutive laps leave no gap between them.
  const Clock::time_point now = Clock::now();
  const double s = std::chrono::duration<double>(now - *t).count();
  *t = now;
  return s;
}

// Label and value are pushed together, so entry k of one list belongs to entry k of the other.
// With timing off nothing is stored, but a Lap passed as the value has still moved the clock.
void Stamp(Crank& c, const char* label, double value) {
  if (!c.timingOn) return;
  c.timingLabels.push_back(label);
  c.timingValues.push_back(value);
}

// Number of tracker columns frame block f reaches from blkFirstCol[f] on. A negative first column
// means the block touches no tracker, hence width 0.
int32_t Band(const Crank& c, int32_t f) { return c.blkFirstCol[f] < 0 ? 0 : static_cast<int32_t>(c.blkE[f].cols); }

// Prepares Binv and Binv E for every frame block; the later passes read both. An item writes the
// results of its own block alone and works in the scratch of its worker slot, so blocks may run in
// any order.
class InvertBunTask : public ParallelTask {
 public:
  explicit InvertBunTask(Crank* c) : crank(c) {}
  ~InvertBunTask() override = default;
  void Run(int first, int count, int worker) override {
    StepScratch& s = crank->stepScratch[worker];
    for (int b = first; b < first + count; ++b) {
      const StridedBlock& B = crank->blkB[b];
      const StridedBlock& Bi = crank->blkBinv[b];
      const int64_t nv = B.rows;
      if (nv == 0) continue;
      Matrix& src = s.B;
      Matrix& inv = s.prod;
      src.Resize(nv, nv);
      inv.Resize(nv, nv);
      // The copy takes the damping, so blkB keeps its undamped values. With dampRelative 0.01 a
      // diagonal entry of 4 becomes 4.04, while one that is zero or negative is left as it is.
      for (int64_t r = 0; r < nv; ++r) std::memcpy(&src(r, 0), &B(r, 0), sizeof(double) * nv);
      // Damped as the dense path damps them (and as the step's prediction counts).
      if (crank->dampFrames && crank->dampRelative > 0.0)
        for (int64_t r = 0; r < nv; ++r)
          if (src(r, r) > 0.0) src(r, r) += crank->dampRelative * src(r, r);
      FrameBlockPseudoInverse(s, inv);
      for (int64_t r = 0; r < nv; ++r) std::memcpy(&Bi(r, 0), &inv(r, 0), sizeof(double) * nv);
      // Binv E, row by row in chunks of 128 columns.
      const StridedBlock& E = crank->blkE[b];
      const StridedBlock& X = crank->blkBinvE[b];
      const int64_t band = E.cols;
      // Chunking keeps the stretch of x in cache while k runs over the nv rows of E. A band of 300
      // is worked as 0-128, 128-256 and 256-300.
      for (int64_t c0 = 0; c0 < band; c0 += 128) {
        const int64_t c1 = std::min(band, c0 + 128);
        for (int64_t r = 0; r < nv; ++r) {
          double* x = &X(r, 0);
          // The loop below accumulates into x, so each chunk must be cleared first; otherwise the
          // product of an earlier reduction would be added in.
          std::fill(x + c0, x + c1, 0.0);
          for (int64_t k = 0; k < nv; ++k) {
            const double a = Bi(r, k);
            const double* e = &E(k, 0);
            for (int64_t c = c0; c < c1; ++c) x[c] += a * e[c];
          }
        }
      }
    }
  }

 private:
  Crank* crank;
};

// Subtracts E' Binv E from the tracker region of matD. An item is one pair of column blocks (i, j)
// and goes through all frames itself, so no two items write the same entries of matD or the same
// pattern byte, and no accumulators are needed.
class DPortionTask : public ParallelTask {
 public:
  DPortionTask(Crank* c, int32_t* pairList, uint8_t* pat, int32_t patStride, int32_t nPairBlocks,
               const int32_t* starts)
      : crank(c), pairs(pairList), pattern(pat), stride(patStride), nblocks(nPairBlocks), start(starts) {}
  // The task owns the pair list from construction on; its creator may read the list only while the
  // task is alive.
  ~DPortionTask() override { delete[] pairs; }
  void Run(int first, int count, int) override {
    Crank& c = *crank;
    const int64_t ld = c.matD.n;
    for (int item = first; item < first + count; ++item) {
      const int32_t i = pairs[2 * item], j = pairs[2 * item + 1];
      const int32_t r0 = start[i], r1 = start[i + 1], c0 = start[j], c1 = start[j + 1];
      bool touched = false;
      for (int32_t f = 0; f < c.nblk; ++f) {
        const int32_t s = c.blkFirstCol[f];
        if (s < 0) continue;
        const int32_t t = s + Band(c, f);
        // Clip the pair's rows and columns to the frame's band [s, t). For block rows 12-18 and a
        // band 9-15 this gives ra = 12 and rb = 15, which are columns 3 to 5 of E.
        const int32_t ra = std::max(r0, s), rb = std::min(r1, t);
        const int32_t ca = std::max(c0, s), cb = std::min(c1, t);
        if (ra >= rb || ca >= cb) continue;
        touched = true;
        const StridedBlock& E = c.blkE[f];
        const StridedBlock& X = c.blkBinvE[f];
        // C is addressed by global rows and columns of matD, while E and Binv E count their
        // columns from the band's start, hence the offsets less s below.
        StridedBlock C(c.matD.data + ra * ld + ca, rb - ra, cb - ca, ld);
        StridedBlock A = E.Sub(0, ra - s, E.rows, rb - ra);
        StridedBlock B = X.Sub(0, ca - s, X.rows, cb - ca);
        // Equal ranges occur only for a block paired with itself, where the product is symmetric
        // and the lower triangle is enough.
        if (ra == ca && rb == cb)
          SubMulAtBLowerStrided(C, A, B);
        else
          SubMulAtBStrided(C, A, B);
      }
      // A pair no frame couples is known zero; a mark set by the assembly stays.
      uint8_t& mark = pattern[static_cast<int64_t>(i) * stride + j];
      // The test goes by overlapping ranges, not by values: a frame whose product happens to be
      // zero still counts as coupling the pair.
      if (!touched && mark == 0x80) mark = 0;
    }
  }

 private:
  Crank* crank;
  int32_t* pairs;
  uint8_t* pattern;
  int32_t stride;
  int32_t nblocks;  // blocks the list covers
  const int32_t* start;
};

// Forms the L rows' share of the reduction, -F' Binv E and -F' Binv F. Scratch is chosen by share
// and not by worker, so which thread runs a share has no effect on what its accumulator holds.
class LPortionTask : public ShareTask {
 public:
  explicit LPortionTask(Crank* c) : crank(c) {}
  ~LPortionTask() override = default;
  void RunShare(int share, int first, int count, int) override {
    Crank& c = *crank;
    StepScratch& s = c.stepScratch[share];
    const int64_t L = c.tLcol, nB = c.tBcol;
    for (int f = first; f < first + count; ++f) {
      const StridedBlock& F = c.blkF[f];
      const StridedBlock& Bi = c.blkBinv[f];
      const int64_t nv = Bi.rows;
      if (nv == 0) continue;
      // T = F' Binv, tLcol x nvar.
      s.prod.Resize(L, nv);
      StridedBlock T(s.prod.data, L, nv, nv);
      for (int64_t r = 0; r < L; ++r) std::fill(&T(r, 0), &T(r, 0) + nv, 0.0);
      AddMulAtBStrided(T, F, Bi);
      StridedBlock acc(s.lRows.data, L, nB, nB);
      const int32_t first = c.blkFirstCol[f];
      // E holds just the frame's band, so its product lands at the band's first column; the L-L
      // part below goes to the columns from colL on.
      if (first >= 0) SubMulStrided(acc.Sub(0, first, L, Band(c, f)), T, c.blkE[f]);
      SubMulStrided(acc.Sub(0, c.colL, L, L), T, F);
    }
  }

 private:
  Crank* crank;
};

// Subtracts E' Binv G and F' Binv G from the share's right-hand side. Binv G is formed once as p
// and used for both the tracker and the L entries.
class ReduceSTask : public ShareTask {
 public:
  explicit ReduceSTask(Crank* c) : crank(c) {}
  ~ReduceSTask() override = default;
  void RunShare(int share, int first, int count, int) override {
    Crank& c = *crank;
    StepScratch& s = c.stepScratch[share];
    for (int f = first; f < first + count; ++f) {
      const StridedBlock& Bi = c.blkBinv[f];
      const StridedBlock& G = c.blkG[f];
      const int64_t nv = Bi.rows;
      if (nv == 0) continue;
      s.prod.Resize(nv, 1);
      StridedBlock p(s.prod.data, nv, 1, 1);
      MulStrided(p, Bi, G);
      const int32_t s0 = c.blkFirstCol[f];
      if (s0 >= 0) SubMulAtVecStrided(s.rhs.data + s0, 1, c.blkE[f], p.p, 1);
      if (c.tLcol > 0) SubMulAtVecStrided(s.rhs.data + c.colL, 1, c.blkF[f], p.p, 1);
    }
  }

 private:
  Crank* crank;
};

}  // namespace

void Crank::ReduceBundle() {
  const int32_t W = Workers(*this);
  // Rounded up, so the blocks make about four portions per worker: 100 blocks and 4 workers give
  // (100 + 15) / 16 = 7 blocks a portion.
  const int32_t blockQuantum = std::max(1, (nblk + 4 * W - 1) / (4 * W));
  // Grown before any task starts, since the tasks hold references into stepScratch that a resize
  // would invalidate.
  if (static_cast<int32_t>(stepScratch.size()) < W) stepScratch.resize(W);
  Clock::time_point t = Clock::now();
  Stamp(*this, "RedBkSz", redBlkSize);

  // This pass has to finish first: the others read blkBinv, and the tracker region also reads
  // blkBinvE.
  InvertBunTask invert(this);
  RunTask(*this, invert, nblk, blockQuantum);
  Stamp(*this, "InvP1", Lap(&t));

  // Lower block pairs of the tracker region, row by row.
  const int32_t n = choNBlk - (tLcol > 0 ? 1 : 0);
  const int64_t maxitem = static_cast<int64_t>(n) * (n + 1) / 2 + 2;
  // Two entries per pair. For n = 3 there are 6 pairs, (0,0), (1,0), (1,1), (2,0), (2,1), (2,2),
  // within room for 8. Ownership passes to dpart below.
  int32_t* pairs = new int32_t[2 * maxitem];
  int64_t nitem = 0;
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j <= i; ++j) {
      pairs[2 * nitem] = i;
      pairs[2 * nitem + 1] = j;
      ++nitem;
    }
  ZV_ASSERT(nitem <= maxitem);
  DPortionTask dpart(this, pairs, choPattern.data(), choNBlk, n, choBlkStart.data());
  const int32_t items = static_cast<int32_t>(nitem);
  RunTask(*this, dpart, items, std::max(1, (items + 16 * W - 1) / (16 * W)));
  // Counted after the pass, because dpart clears the marks of uncoupled pairs. The list is still
  // valid here, as dpart lives to the end of the function.
  int64_t zeros = 0;
  for (int64_t k = 0; k < nitem; ++k)
    zeros += choPattern[static_cast<int64_t>(pairs[2 * k]) * choNBlk + pairs[2 * k + 1]] == 0;
  Stamp(*this, "NItems", static_cast<double>(nitem));
  Stamp(*this, "N0blks", static_cast<double>(zeros));
  Stamp(*this, "Dpart", Lap(&t));

  // All W accumulators are cleared, even those whose share may get no blocks, because all of them
  // are added into matD below.
  for (int32_t w = 0; w < W; ++w) {
    stepScratch[w].lRows.Resize(tLcol, tBcol);
    stepScratch[w].lRows.Zero();
  }
  Stamp(*this, "Lzero", Lap(&t));
  if (tLcol > 0) {
    LPortionTask lpart(this);
    RunShares(pool, lpart, 0, nblk, W);
  }
  Stamp(*this, "Lpart", Lap(&t));
  // Adding in share order rather than in order of completion keeps the rounding the same from run
  // to run for a given worker count.
  for (int32_t w = 0; w < W; ++w) {
    const double* a = stepScratch[w].lRows.data;
    for (int64_t r = 0; r < tLcol; ++r) {
      // Row r of the accumulator is row colL + r of matD; both start at global column 0. The
      // accumulators hold negative products, so adding them completes the subtraction.
      double* d = matD.data + (colL + r) * matD.n;
      const double* s = a + r * tBcol;
      for (int64_t c = 0; c < tBcol; ++c) d[c] += s[c];
    }
  }
  Stamp(*this, "Lcomb", Lap(&t));

  for (int32_t w = 0; w < W; ++w) {
    stepScratch[w].rhs.Resize(tBcol, 1);
    stepScratch[w].rhs.Zero();
  }
  Stamp(*this, "Szero", Lap(&t));
  ReduceSTask sred(this);
  RunShares(pool, sred, 0, nblk, W);
  Stamp(*this, "Sred", Lap(&t));
  // Same scheme as for the L rows: the shares already carry the minus sign and are added in a
  // fixed order.
  for (int32_t w = 0; w < W; ++w)
    for (int64_t c = 0; c < tBcol; ++c) rhsD.data[c] += stepScratch[w].rhs.data[c];
  Stamp(*this, "Scomb", Lap(&t));
}
