/*
 * Checks the generator against a second implementation that steps the same two states, shuffle
 * table and output in plain 64-bit arithmetic. Both are built from one seed and drawn in lockstep,
 * so a slip in the internal state surfaces as a differing draw. Other tests write the state
 * directly, to start from chosen perturbed or damaged values.
 */
#include "foundation/rrand48.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/expect_assert.h"

namespace {

// Independent model: plain 64-bit residues, no Schrage decomposition.
struct Reference {
  int64_t s1, s2, y;
  int64_t table[32];

  // The product stays below 2^47 in size, so it cannot overflow. The remainder takes the sign of
  // s: with a = 40014 and s = -1 it is -40014, and adding 2147483563 gives 2147443549.
  static int64_t MulMod(int64_t a, int64_t s, int64_t m) {
    int64_t r = (a * s) % m;
    return r < 0 ? r + m : r;
  }

  explicit Reference(int32_t seed) {
    int64_t s = seed == 0 ? RRand48::DEFAULT_SEED : seed;
    s1 = s2 = s;
    std::vector<int64_t> steps;
    // The first eight steps only warm up: the table takes steps 39 down to 8, while s2 stays at
    // the seed until the first draw.
    for (int k = 0; k < 40; ++k) {
      s1 = MulMod(40014, s1, 2147483563);
      steps.push_back(s1);
    }
    // Table entry i holds the value of step 39 - i.
    for (int i = 0; i < 32; ++i) table[i] = steps[39 - i];
    y = table[0];
  }

  int64_t Next() {
    s1 = MulMod(40014, s1, 2147483563);
    s2 = MulMod(40692, s2, 2147483399);
    // The largest y, 2147483562, gives 31, so an output in range cannot index past the table. The
    // slot must be read before s1 refills it.
    int64_t j = y / 67108862;
    y = table[j] - s2;
    table[j] = s1;
    if (y <= 0) y += 2147483562;
    return y;
  }
};

const int32_t kSeeds[] = {0,         1,          -1,         42,          -42,
                          123456789, 2147483647, INT32_MIN,  -2147483647, 2147483562,
                          0x29852039, 0x05DEE336, static_cast<int32_t>(0x8329572A),
                          static_cast<int32_t>(0x92382384), RRand48::DEFAULT_SEED};

TEST(RRand48, SequencesMatchIndependent64BitModel) {
  for (int32_t seed : kSeeds) {
    SCOPED_TRACE(seed);
    RRand48 g(seed);
    Reference ref(seed);
    EXPECT_EQ(g.s1, ref.s1);
    EXPECT_EQ(g.y, ref.y);
    for (int i = 0; i < 32; ++i) ASSERT_EQ(g.table[i], ref.table[i]) << "entry " << i;
    for (int i = 0; i < 20000; ++i) {
      int32_t v = g.Next();
      ASSERT_EQ(v, ref.Next()) << "draw " << i;
      ASSERT_GE(v, 1);
      ASSERT_LE(v, RRand48::MAX_VALUE);
    }
  }
}

TEST(RRand48, SeedingRepeatsAndZeroMeansDefault) {
  RRand48 a(7), b(7), z(0), d(RRand48::DEFAULT_SEED), pos(1000), neg(-1000);
  RRand48 deflt;
  bool pos_neg_differ = false;
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(a.Next(), b.Next());
    int32_t zv = z.Next();
    ASSERT_EQ(zv, d.Next());
    ASSERT_EQ(zv, deflt.Next());
    // Single draws may coincide, so one difference in 1000 is enough.
    pos_neg_differ |= pos.Next() != neg.Next();
  }
  EXPECT_TRUE(pos_neg_differ);

  // Re-seeding restarts the sequence.
  RRand48 g(99);
  int32_t first = g.Next();
  g.Next();
  g.Seed(99);
  EXPECT_EQ(g.Next(), first);
}

TEST(RRand48, PerturbWrapsThenCorrectsOnce) {
  const int64_t m1 = 2147483563, m2 = 2147483399;
  auto model = [](int32_t s, int32_t d, int64_t m) {
    int64_t sum = static_cast<int64_t>(s) + d;
    if (sum > INT32_MAX) sum -= int64_t{1} << 32;  // 32-bit wrap
    if (sum < INT32_MIN) sum += int64_t{1} << 32;
    if (sum < 0) sum += m;
    if (sum >= m) sum -= m;
    return sum;
  };
  struct Case {
    int32_t s1, s2, d1, d2;
    int32_t want1, want2;  // 0 when the model is enough
  } cases[] = {
      {12345, 678, 0, 0, 12345, 678},
      {100, 100, -101, -101, static_cast<int32_t>(m1 - 1), static_cast<int32_t>(m2 - 1)},
      {static_cast<int32_t>(m1 - 1), static_cast<int32_t>(m2 - 1), 1, 1, 0, 0},
      // Overflowing sum: wraps to -2147483296, one addition gives 267, not the
      // residue 437 of the true sum.
      {2147483000, 2147483000, 1000, 1000, 267, 2147484000 - 4294967296 + 2147483399},
      // Sum of INT32_MIN stays negative after the one correction.
      {-1, -1, INT32_MIN + 1, INT32_MIN + 1, INT32_MIN + 2147483563, INT32_MIN + 2147483399},
  };
  for (const Case& c : cases) {
    RRand48 g(5);
    g.s1 = c.s1;
    g.s2 = c.s2;
    int32_t table[32];
    std::copy(g.table, g.table + 32, table);
    int32_t y = g.y;
    g.Perturb(c.d1, c.d2);
    EXPECT_EQ(g.s1, model(c.s1, c.d1, m1));
    EXPECT_EQ(g.s2, model(c.s2, c.d2, m2));
    // Compared for every row, so the 0 in the third is a real result: m1 - 1 plus 1 reaches m1 and
    // is reduced to 0.
    EXPECT_EQ(g.s1, c.want1);
    EXPECT_EQ(g.s2, c.want2);
    EXPECT_EQ(g.y, y);
    EXPECT_TRUE(std::equal(table, table + 32, g.table));
    // Negative states left behind are still stepped exactly.
    Reference ref(5);
    // Perturb left y and the table as seed 5 made them, so copying the two states brings the model
    // level.
    ref.s1 = g.s1;
    ref.s2 = g.s2;
    for (int i = 0; i < 100; ++i) ASSERT_EQ(g.Next(), ref.Next());
  }
}

TEST(RRand48, PerturbBranchesSequence) {
  RRand48 a(31), b(31);
  // s1 reaches the output only through a refilled table slot, so the first draw is still equal;
  // hence the test asks for over 90 differences, not 100.
  b.Perturb(1, 0);
  int differ = 0;
  for (int i = 0; i < 100; ++i) differ += a.Next() != b.Next();
  EXPECT_GT(differ, 90);
}

TEST(RRand48, DamagedOutputIsReported) {
  // Divided by 67108862 these give 32, -1 and -32, all outside slots 0 to 31.
  for (int32_t bad : {INT32_MAX, -67108862, INT32_MIN}) {
    RRand48 g(3);
    g.y = bad;
    EXPECT_ZV_ASSERT(g.Next(), "j >= 0 && j < SHUFFLE");
  }
  // When the user continues, the draw still stays inside the table and the range.
  struct ContinueHook final : CrashHook {
    int calls = 0;
    CrashAnswer Report(const char*) override {
      ++calls;
      return CrashAnswer::Continue;
    }
  } hook;
  CrashHook* prev = SetCrashHook(&hook);
  RRand48 g(3);
  g.y = INT32_MIN;
  int32_t v = g.Next();
  SetCrashHook(prev);
  EXPECT_EQ(hook.calls, 1);
  EXPECT_GE(v, 1);
  EXPECT_LE(v, RRand48::MAX_VALUE);
}

}  // namespace
