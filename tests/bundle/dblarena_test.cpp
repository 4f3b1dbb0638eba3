#include "bundle/dblarena.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <vector>

#include "testkit.h"

TEST(DoubleArena, FreshArenaAndEmptyRequest) {
  DoubleArena a;
  EXPECT_EQ(a.Alloc(0), nullptr);
  EXPECT_EQ(a.BlockCount(), 0);
  double* p = a.Alloc(1);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(AddrOf(p) % 64, 0u);
  EXPECT_EQ(a.BlockCount(), 1);
  EXPECT_EQ(a.BlockCapacity(0), DoubleArena::kMinBlock);
  // The first aligned address of block 0.
  const uintptr_t start = AddrOf(a.BlockStart(0));
  EXPECT_EQ(AddrOf(p), (start + 63) & ~uintptr_t{63});
  EXPECT_EQ(a.Alloc(0), p + 8);  // the current position, nothing taken
  EXPECT_EQ(a.Alloc(0), p + 8);
}

TEST(DoubleArena, FirstBlockSize) {
  struct Case { int32_t n; int32_t cap; };
  const Case cases[] = {
      {1, 262100},
      {262088, 262100},  // rounded 262088 + 7 fits the minimum
      {262093, 262103},  // rounded 262096 + 7 exceeds it
      {262096, 262103},
      {300000, 300007},
      {299999, 300007},
  };
  for (const Case& c : cases) {
    DoubleArena a;
    double* p = a.Alloc(c.n);
    EXPECT_EQ(AddrOf(p) % 64, 0u) << c.n;
    EXPECT_EQ(a.BlockCapacity(0), c.cap) << c.n;
    p[((c.n + 7) & ~7) - 1] = 1.0;  // the whole rounded run is usable
  }
}

TEST(DoubleArena, RunsOfOneToEightTakeOneLine) {
  DoubleArena a;
  std::vector<double*> runs;
  for (int32_t n = 1; n <= 8; ++n) runs.push_back(a.Alloc(n));
  for (size_t i = 1; i < runs.size(); ++i) EXPECT_EQ(AddrOf(runs[i]) - AddrOf(runs[i - 1]), 64u);
}

TEST(DoubleArena, NoTwoRunsShareACacheLine) {
  DoubleArena a;
  std::set<uintptr_t> lines;
  const int32_t sizes[] = {1, 3, 7, 8, 9, 15, 16, 17, 63, 64, 65, 1000, 5};
  for (int rep = 0; rep < 40; ++rep) {
    for (int32_t n : sizes) {
      double* p = a.Alloc(n);
      ASSERT_EQ(AddrOf(p) % 64, 0u);
      for (int32_t k = 0; k < n; ++k) p[k] = k;  // writes stay inside the run (sanitizer)
      for (uintptr_t l = AddrOf(p) / 64; l < (AddrOf(p + n) + 63) / 64; ++l) {
        EXPECT_TRUE(lines.insert(l).second) << "line shared";
      }
    }
  }
}

TEST(DoubleArena, TenLeftSixteenAskedStartsNewBlock) {
  DoubleArena a;
  a.Alloc(8);
  const int32_t left = a.Left();
  // Leave 8 to 15 doubles behind (runs take multiples of 8).
  a.Alloc(left - 8 - left % 8);
  ASSERT_GE(a.Left(), 8);
  ASSERT_LT(a.Left(), 16);
  double* p = a.Alloc(16);
  EXPECT_EQ(a.BlockCount(), 2);
  EXPECT_EQ(a.CurrentBlock(), 1);
  EXPECT_EQ(AddrOf(p), (AddrOf(a.BlockStart(1)) + 63) & ~uintptr_t{63});
}

TEST(DoubleArena, RewindGivesTheSameAddresses) {
  DoubleArena a;
  const int32_t sizes[] = {5, 100, 262000, 17, 300000, 9, 200000};
  std::vector<double*> first;
  for (int32_t n : sizes) first.push_back(a.Alloc(n));
  const int32_t blocks = a.BlockCount();
  a.Rewind();
  EXPECT_EQ(a.CurrentBlock(), 0);
  for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(a.Alloc(sizes[i]), first[i]) << i;
  EXPECT_EQ(a.BlockCount(), blocks);
}

TEST(DoubleArena, RewindReplacesBlockTooSmall) {
  DoubleArena a;
  a.Alloc(10);
  a.Rewind();
  EXPECT_EQ(a.BlockCount(), 1);
  // Block 0 is entered by the rewind, so a run that does not fit it moves on to a
  // new block; only blocks entered by moving on are replaced.
  double* p = a.Alloc(400001);  // rounds to 400008
  EXPECT_EQ(a.BlockCount(), 2);
  EXPECT_EQ(a.BlockCapacity(0), DoubleArena::kMinBlock);
  EXPECT_EQ(a.BlockCapacity(1), 400015);
  EXPECT_EQ(AddrOf(p) % 64, 0u);
  p[400007] = 2.0;
  // Rewinding an empty arena.
  DoubleArena e;
  e.Rewind();
  EXPECT_EQ(e.Alloc(0), nullptr);
}

TEST(DoubleArena, ReplacementInTheMiddleKeepsOrder) {
  DoubleArena a;
  a.Alloc(262000);
  a.Alloc(262000);  // block 1
  a.Alloc(262000);  // block 2
  ASSERT_EQ(a.BlockCount(), 3);
  const double* b2 = a.BlockStart(2);
  a.Rewind();
  a.Alloc(262000);
  a.Alloc(500000);  // block 1 is replaced in place
  EXPECT_EQ(a.BlockCount(), 3);
  EXPECT_EQ(a.BlockCapacity(1), 500007);
  a.Alloc(100);
  EXPECT_EQ(a.CurrentBlock(), 2);
  EXPECT_EQ(a.BlockStart(2), b2);
}

TEST(DoubleArena, BadLengthsRefused) {
  DoubleArena a;
  EXPECT_THROW(a.Alloc(-1), std::length_error);
  EXPECT_THROW(a.Alloc(INT32_MAX), std::length_error);
  EXPECT_EQ(a.BlockCount(), 0);
  a.Alloc(3);
  a.Release();
  EXPECT_EQ(a.BlockCount(), 0);
  EXPECT_EQ(a.Alloc(0), nullptr);
  EXPECT_NE(a.Alloc(1), nullptr);  // usable again after the release
}
