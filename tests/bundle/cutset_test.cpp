/*
 * Checks how the text of a cutset becomes groups of (block count, tracker count) pairs, and how
 * those pairs choose between the dense path, reported as 0, and the reduced path, reported as the
 * block size. ParseCutset fills the groups and ChooseReductionSize reads them; Crank runs the same
 * choice from its options. The last test covers how the chosen block size cuts the columns into
 * ranges.
 */
#include <gtest/gtest.h>

#include <vector>

#include "bundle/crank.h"
#include "bundle/memphase.h"

TEST(Cutset, DefaultTextIsOneGroupOfKeySix) {
  std::vector<ScheduleEntry> g;
  int32_t timing = 0;
  ParseCutset(kDefaultCutset, g, &timing);
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(g[0].key, 6);
  ASSERT_EQ(g[0].pairs.size(), 26u);
  // pairs[5] starts again at 50 blocks, so the pairs of one group need not rise from start to end.
  EXPECT_EQ(g[0].pairs[0], std::make_pair(50, 80));
  EXPECT_EQ(g[0].pairs[4], std::make_pair(1200, 180));
  EXPECT_EQ(g[0].pairs[5], std::make_pair(50, 80));  // the (7) group's first pair
  EXPECT_EQ(g[0].pairs[25], std::make_pair(1800, 280));
  EXPECT_EQ(timing, 0);
}

TEST(Cutset, DefaultThresholdsByFrameBlocks) {
  std::vector<ScheduleEntry> g;
  ParseCutset(kDefaultCutset, g, nullptr);
  struct Case { int32_t nblk; int32_t need; };
  // A count below the first pair's 50 blocks still takes that pair, so 1 block needs 80 trackers.
  // At 1200 blocks the need is 220, not the 180 of pairs[4], so the first pair naming a count does
  // not settle it.
  const Case cases[] = {{1, 80},     {30, 80},     {99, 80},     {100, 100},   {119, 100}, {120, 120},
                        {449, 120},  {450, 160},   {500, 160},   {1199, 160},  {1200, 220}, {1299, 220},
                        {1300, 240}, {1799, 240},  {1800, 280},  {100000, 280}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.nblk);
    // colL = 3 per solved tracker: the reduced path from `need` trackers on.
    EXPECT_EQ(ChooseReductionSize(48, g, 6, k.nblk, 3 * k.need), 48);
    EXPECT_EQ(ChooseReductionSize(48, g, 6, k.nblk, 3 * k.need - 1), 0);
  }
  // 30 blocks need 80 trackers, or 240 columns: 270 columns reach that, 210 do not.
  EXPECT_EQ(ChooseReductionSize(48, g, 6, 30, 3 * 90), 48);
  EXPECT_EQ(ChooseReductionSize(48, g, 6, 30, 3 * 70), 0);
  EXPECT_EQ(ChooseReductionSize(0, g, 6, 5000, 300000), 0);  // block size 0: always dense
}

TEST(Cutset, ParseCases) {
  struct Case {
    const char* text;
    std::vector<int32_t> keys;
    std::vector<size_t> sizes;
    int32_t timing;
  };
  // A leading star only turns timing on and adds no group. Of x/y and 7/8z just one yields a pair
  // for group 5.
  const Case cases[] = {
      {"(6) 50/80 100/100 (12) 50/100", {6, 12}, {2, 1}, 0},
      {"*", {}, {}, 1},
      {"*time (6) 1/2", {6}, {1}, 1},
      {"9/9 (3)\t4/5\r\n(4) (5) x/y 7/8z", {3, 5}, {1, 1}, 0},  // pair before any group ignored; empty (4) dropped
      {"(2)", {}, {}, 0},
      {"", {}, {}, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    std::vector<ScheduleEntry> g;
    int32_t timing = 0;
    ParseCutset(k.text, g, &timing);
    ASSERT_EQ(g.size(), k.keys.size());
    for (size_t i = 0; i < g.size(); ++i) {
      EXPECT_EQ(g[i].key, k.keys[i]);
      EXPECT_EQ(g[i].pairs.size(), k.sizes[i]);
    }
    EXPECT_EQ(timing, k.timing);
  }
}

TEST(Cutset, NearestGroupEarlierOnTies) {
  std::vector<ScheduleEntry> g;
  ParseCutset("(6) 50/80 100/100 (12) 50/100", g, nullptr);
  // 9 variables: distance 3 to both, group 6 (80 trackers); 10: group 12 (100).
  EXPECT_EQ(ChooseReductionSize(48, g, 9, 60, 3 * 90), 48);
  // 270 columns are 90 trackers, short of the 100 that group 12 asks for.
  EXPECT_EQ(ChooseReductionSize(48, g, 10, 60, 3 * 90), 0);
  EXPECT_EQ(ChooseReductionSize(48, g, 10, 60, 3 * 100), 48);
  // No groups: the reduced path whenever the block size is set.
  EXPECT_EQ(ChooseReductionSize(32, {}, 6, 1, 0), 32);
}

// The preferences come in the solve's options (phases/ fills them).
TEST(Cutset, ScheduleFromPreferences) {
  MemPhase phase;
  struct Case { int32_t block; const char* text; size_t groups; int32_t timing; };
  // A lone x or * leaves the 26-pair default schedule in place, with timing off. Two stars do
  // replace it: no groups, timing on.
  const Case cases[] = {{48, "", 1, 0}, {16, "x", 1, 0}, {0, "*", 1, 0}, {32, "**", 0, 1}, {64, "(6) 1/2 (9) 3/4", 2, 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    SolveOptions opts;
    opts.reduceBlock = k.block;
    opts.cutset = k.text;
    Crank c(phase, phase, nullptr, opts);
    EXPECT_EQ(c.options.reduceBlock, k.block);
    EXPECT_EQ(c.schedule.size(), k.groups);
    EXPECT_EQ(c.timingOn, k.timing);
    if (k.groups == 1) EXPECT_EQ(c.schedule[0].pairs.size(), 26u);
    c.nblk = 0;
    c.colL = 0;
    c.ChooseReduction();
    // No blocks: the first group's first threshold applies; no groups: the block size.
    EXPECT_EQ(c.redBlkSize, k.groups == 0 ? k.block : 0);
    if (k.groups == 2) EXPECT_EQ(c.redBlkSize, 0);
  }
}

TEST(Cutset, ColumnBlockStarts) {
  struct Case { int32_t blk, colL, tLcol; std::vector<int32_t> start; };
  // The return value counts ranges, one fewer than the starts. An empty remainder or an empty L
  // part adds no range, so 96 columns in blocks of 48 with no L columns give just two.
  const Case cases[] = {
      {48, 300, 20, {0, 48, 96, 144, 192, 240, 288, 300, 320}},  // 6 full, remainder of 12, L block
      {48, 96, 9, {0, 48, 96, 105}},
      {48, 96, 0, {0, 48, 96}},
      {100, 30, 6, {0, 30, 36}},
      {48, 0, 6, {0, 6}},
  };
  for (const Case& k : cases) {
    std::vector<int32_t> s;
    EXPECT_EQ(ColumnBlockStarts(k.blk, k.colL, k.tLcol, s), int32_t(k.start.size()) - 1);
    EXPECT_EQ(s, k.start);
  }
}
