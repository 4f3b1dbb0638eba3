#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "bundle/crank.h"
#include "bundle/memphase.h"
#include "foundation/parallel.h"

namespace {

using Eig = Eigen::MatrixXd;
using EVec = Eigen::VectorXd;

// A camera over frames 0..last with trackers of given frame ranges; lensMode 0
// gives no L column, 1 a shot-wide FOV column.
MemPhase Scene(const std::vector<std::pair<int32_t, int32_t>>& ranges, int32_t last, int32_t lensMode) {
  MemPhase p;
  p.shots[0].end = last;
  p.AddObject(-1, "Camera01");
  p.objs[0].lensMode = lensMode;
  p.objs[0].lensFlags = lensMode ? 0x3 : 0;  // quadratic and cubic terms: more L columns
  for (auto [a, b] : ranges) p.AddTracker(0, a, b);
  return p;
}

std::vector<std::pair<int32_t, int32_t>> RandomRanges(std::mt19937& rng, int n, int32_t last, int32_t span) {
  std::vector<std::pair<int32_t, int32_t>> r;
  for (int k = 0; k < n; ++k) {
    const int32_t a = static_cast<int32_t>(rng() % (last + 1));
    r.emplace_back(a, std::min(last, a + 1 + static_cast<int32_t>(rng() % span)));
  }
  return r;
}

// Lays out with column blocks of blk and fills the blocks and the direct terms
// with a random symmetric positive system.
std::unique_ptr<Crank> Assemble(MemPhase& p, ParallelTaskPool* pool, int32_t blk, uint32_t seed) {
  auto c = std::make_unique<Crank>(p, p, nullptr);
  c->UsePool(pool);
  for (auto& op : c->obj) {
    for (int32_t i = 0; i < op->nframe; ++i) {
      op->SetCamValid(i, true);
      op->cam->SetLensValid(i, true);
    }
    for (auto& t : op->trks) t->solvable = 1;
  }
  c->options.reduceBlock = 0;
  c->BuildLayout();
  c->redBlkSize = blk;
  c->choNBlk = ColumnBlockStarts(blk, c->colL, c->tLcol, c->choBlkStart);
  c->choPattern.assign(static_cast<size_t>(c->choNBlk) * c->choNBlk, 0x80);

  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  auto fill = [&](const StridedBlock& s) {
    for (int64_t i = 0; i < s.rows; ++i)
      for (int64_t j = 0; j < s.cols; ++j) s(i, j) = u(rng);
  };
  for (int32_t b = 0; b < c->nblk; ++b) {
    const int64_t nv = c->blkB[b].rows;
    Eig A(nv, nv);
    for (int64_t i = 0; i < nv; ++i)
      for (int64_t j = 0; j < nv; ++j) A(i, j) = u(rng);
    const Eig B = A * A.transpose() + Eig::Identity(nv, nv) * nv;
    for (int64_t i = 0; i < nv; ++i)
      for (int64_t j = 0; j < nv; ++j) c->blkB[b](i, j) = B(i, j);
    fill(c->blkE[b]);
    fill(c->blkF[b]);
    fill(c->blkG[b]);
  }
  const int64_t n = c->tBcol;
  for (int64_t i = 0; i < n; ++i)
    for (int64_t j = 0; j <= i; ++j) c->matD(i, j) = c->matD(j, i) = u(rng) + (i == j ? 4.0 * n : 0.0);
  for (int64_t i = 0; i < n; ++i) c->rhsD[i] = u(rng);
  return c;
}

// The dense elimination: D - sum over frames of [E F]' B^-1 [E F], and the same
// for the right-hand side, with Eigen's inverse; each B's positive diagonal
// times 1 + frameDamping.
void DenseReference(const Crank& c, Eig& S, EVec& r, double frameDamping = 0.0) {
  const int64_t n = c.tBcol;
  S.resize(n, n);
  r.resize(n);
  for (int64_t i = 0; i < n; ++i) {
    r(i) = c.rhsD[i];
    for (int64_t j = 0; j < n; ++j) S(i, j) = c.matD(i, j);
  }
  for (int32_t f = 0; f < c.nblk; ++f) {
    const int64_t nv = c.blkB[f].rows;
    Eig B(nv, nv), C = Eig::Zero(nv, n);
    EVec g(nv);
    for (int64_t i = 0; i < nv; ++i) {
      g(i) = c.blkG[f](i, 0);
      for (int64_t j = 0; j < nv; ++j) B(i, j) = c.blkB[f](i, j);
      for (int64_t j = 0; j < c.blkE[f].cols; ++j) C(i, c.blkFirstCol[f] + j) = c.blkE[f](i, j);
      for (int64_t j = 0; j < c.tLcol; ++j) C(i, c.colL + j) = c.blkF[f](i, j);
      if (B(i, i) > 0.0) B(i, i) += frameDamping * B(i, i);
    }
    const Eig Bi = B.inverse();
    S -= C.transpose() * Bi * C;
    r -= C.transpose() * (Bi * g);
  }
}

// Largest difference over the lower triangle of the tracker region and all L
// rows, relative to the largest reference element there.
double ReducedDifference(const Crank& c, const Eig& S) {
  double diff = 0, scale = 0;
  for (int64_t i = 0; i < c.tBcol; ++i)
    for (int64_t j = 0; j < (i < c.colL ? i + 1 : c.tBcol); ++j) {
      diff = std::max(diff, std::fabs(c.matD(i, j) - S(i, j)));
      scale = std::max(scale, std::fabs(S(i, j)));
    }
  return diff / scale;
}

double VectorDifference(const Matrix& x, const EVec& r) {
  double diff = 0, scale = 0;
  for (int64_t i = 0; i < r.size(); ++i) {
    diff = std::max(diff, std::fabs(x[i] - r(i)));
    scale = std::max(scale, std::fabs(r(i)));
  }
  return diff / scale;
}

TEST(ReduceBundle, EqualsTheDenseElimination) {
  ParallelTaskPool pool(4);
  struct Case {
    const char* name;
    int ntrk;
    int32_t last, span, lensMode, blk;
    ParallelTaskPool* pool;
  };
  const Case cases[] = {
      {"L columns, blocks of 48", 120, 40, 8, 1, 48, &pool},
      {"no L columns", 90, 30, 6, 0, 48, &pool},
      {"small blocks, remainder", 61, 25, 10, 1, 12, &pool},
      {"without workers", 70, 20, 5, 1, 24, nullptr},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    std::mt19937 rng(7);
    MemPhase p = Scene(RandomRanges(rng, tc.ntrk, tc.last, tc.span), tc.last, tc.lensMode);
    auto c = Assemble(p, tc.pool, tc.blk, 11);
    ASSERT_EQ(c->layoutFailed, 0);
    ASSERT_EQ(c->tLcol > 0, tc.lensMode != 0);
    Eig S;
    EVec r;
    DenseReference(*c, S, r);
    c->ReduceBundle();
    EXPECT_LE(ReducedDifference(*c, S), 1e-12);
    EXPECT_LE(VectorDifference(c->rhsD, r), 1e-12);
    // Back substitution products of the blocks.
    for (int32_t f = 0; f < c->nblk; ++f) {
      const StridedBlock& Bi = c->blkBinv[f];
      const StridedBlock& B = c->blkB[f];
      for (int64_t i = 0; i < B.rows; ++i)
        for (int64_t j = 0; j < B.rows; ++j) {
          double s = 0;
          for (int64_t k = 0; k < B.rows; ++k) s += Bi(i, k) * B(k, j);
          EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-12);
        }
    }
    // The L block's row of the pattern is not part of the pair list.
    if (c->tLcol > 0)
      for (int32_t j = 0; j < c->choNBlk; ++j) EXPECT_EQ(c->choPattern[(c->choNBlk - 1) * c->choNBlk + j], 0x80);
  }
}

// After a large update the frame blocks are damped in proportion to their
// diagonal, on this path as on the dense one (it used to eliminate them
// undamped while the step's predicted gain counted their damping).
TEST(ReduceBundle, DampedFrameBlocksAreEliminatedDamped) {
  ParallelTaskPool pool(3);
  for (ParallelTaskPool* pl : {static_cast<ParallelTaskPool*>(nullptr), &pool}) {
    SCOPED_TRACE(pl ? "workers" : "without workers");
    std::mt19937 rng(5);
    MemPhase p = Scene(RandomRanges(rng, 80, 24, 8), 24, 1);
    auto c = Assemble(p, pl, 24, 13);
    c->dampFrames = 1;
    c->dampRelative = 0.3;
    Eig S, U;
    EVec r, v;
    DenseReference(*c, S, r, 0.3);
    DenseReference(*c, U, v);
    c->ReduceBundle();
    EXPECT_LE(ReducedDifference(*c, S), 1e-12);
    EXPECT_LE(VectorDifference(c->rhsD, r), 1e-12);
    EXPECT_GT(ReducedDifference(*c, U), 1e-6);  // the undamped elimination is not it
  }
}

// A frame's band also spans trackers it does not see: zero columns. The serial
// elimination skips them and still equals the dense elimination.
TEST(StepCoreSerial, BandsWithUnseenTrackersEqualTheDenseElimination) {
  for (int32_t lensMode : {0, 1}) {
    SCOPED_TRACE(lensMode);
    std::mt19937 rng(3);
    MemPhase p = Scene(RandomRanges(rng, 80, 30, 8), 30, lensMode);
    auto c = Assemble(p, nullptr, 0, 5);
    ASSERT_EQ(c->layoutFailed, 0);
    int64_t zeroed = 0, band = 0;
    for (int32_t f = 0; f < c->nblk; ++f) {
      const StridedBlock& E = c->blkE[f];
      band += E.cols;
      for (int64_t j = 0; j + 3 <= E.cols; j += 3)
        if (rng() % 3 == 0) {
          for (int64_t i = 0; i < E.rows; ++i) E(i, j) = E(i, j + 1) = E(i, j + 2) = 0.0;
          zeroed += 3;
        }
      // A column zero in some rows only is still filled.
      if (E.cols > 3 && E.rows > 1) E(0, E.cols - 1) = 0.0;
    }
    ASSERT_GT(zeroed, band / 5);
    Eig S;
    EVec r;
    DenseReference(*c, S, r);
    c->StepCoreSerial();
    // The serial form keeps to the lower triangle, L rows included.
    double diff = 0, scale = 0;
    for (int64_t i = 0; i < c->tBcol; ++i)
      for (int64_t j = 0; j <= i; ++j) {
        diff = std::max(diff, std::fabs(c->matD(i, j) - S(i, j)));
        scale = std::max(scale, std::fabs(S(i, j)));
      }
    EXPECT_LE(diff / scale, 1e-12);
    EXPECT_LE(VectorDifference(c->rhsD, r), 1e-12);
  }
}

TEST(ReduceBundle, FramesThatSeeOneColumnBlockLeaveTheOffDiagonalPairsZero) {
  // Four groups of 16 trackers (48 columns each), each group seen on its own frames.
  std::vector<std::pair<int32_t, int32_t>> ranges;
  for (int g = 0; g < 4; ++g)
    for (int k = 0; k < 16; ++k) ranges.emplace_back(5 * g, 5 * g + 4);
  MemPhase p = Scene(ranges, 19, 1);
  ParallelTaskPool pool(4);
  auto c = Assemble(p, &pool, 48, 3);
  ASSERT_EQ(c->choNBlk, 5);
  c->timingOn = 1;
  c->choPattern[2 * 5 + 0] = 2;  // a tracker-pair constraint couples blocks 2 and 0
  Eig S;
  EVec r;
  DenseReference(*c, S, r);
  c->ReduceBundle();
  EXPECT_LE(ReducedDifference(*c, S), 1e-12);
  double n0 = -1, nitems = -1;
  for (size_t k = 0; k < c->timingLabels.size(); ++k) {
    if (std::strcmp(c->timingLabels[k], "N0blks") == 0) n0 = c->timingValues[k];
    if (std::strcmp(c->timingLabels[k], "NItems") == 0) nitems = c->timingValues[k];
  }
  EXPECT_EQ(nitems, 10);
  EXPECT_EQ(n0, 5);  // six off-diagonal pairs, one kept by its constraint mark
  for (int32_t i = 0; i < 4; ++i)
    for (int32_t j = 0; j <= i; ++j) {
      const uint8_t want = i == j ? 0x80 : (i == 2 && j == 0 ? 2 : 0);
      EXPECT_EQ(c->choPattern[i * 5 + j], want) << i << "," << j;
    }
}

TEST(ReduceBundle, SameResultForAnyNumberOfWorkers) {
  std::mt19937 rng(21);
  const auto ranges = RandomRanges(rng, 150, 60, 12);
  std::vector<double> first;
  std::vector<double> firstRhs;
  int64_t colL = 0, n = 0;
  for (int workers : {1, 4, 16}) {
    SCOPED_TRACE(workers);
    ParallelTaskPool pool(workers);
    MemPhase p = Scene(ranges, 60, 1);
    auto c = Assemble(p, &pool, 24, 5);
    c->ReduceBundle();
    if (first.empty()) {
      first.assign(c->matD.data, c->matD.data + c->matD.count);
      firstRhs.assign(c->rhsD.data, c->rhsD.data + c->rhsD.count);
      colL = c->colL;
      n = c->tBcol;
      continue;
    }
    ASSERT_EQ(c->tBcol, n);
    // Pair products: bit for bit.
    for (int64_t i = 0; i < colL; ++i)
      ASSERT_EQ(0, std::memcmp(&first[i * n], &c->matD(i, 0), sizeof(double) * (i + 1))) << "row " << i;
    // Per-worker L rows and right-hand sides: up to the order of the sums.
    double scale = 0;
    for (double v : first) scale = std::max(scale, std::fabs(v));
    for (int64_t i = colL; i < n; ++i)
      for (int64_t j = 0; j < n; ++j) EXPECT_LE(std::fabs(first[i * n + j] - c->matD(i, j)), 1e-13 * scale);
    double rs = 0;
    for (double v : firstRhs) rs = std::max(rs, std::fabs(v));
    for (int64_t i = 0; i < n; ++i) EXPECT_LE(std::fabs(firstRhs[i] - c->rhsD[i]), 1e-13 * rs);
  }
}

}  // namespace
