/*
 * Checks the simulated bundle accumulation against a plain triple-loop reference and checks the
 * text and refusals of its command form. The first test builds a SimProblem per case, runs
 * RunSimTrial on it twice and compares the output after each run; the other two go through
 * RunBunSim, which reports by its return value and a text.
 */
#include "bundle/bunsimul.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>

#include "foundation/parallel.h"

namespace {

// -lower(sum J^T J) with a zero strict upper triangle, in long double.
void ExpectNegLowerGram(const SimProblem& sp) {
  const int64_t D = sp.dim;
  for (int64_t i = 0; i < D; ++i) {
    for (int64_t j = 0; j < D; ++j) {
      const double got = sp.out.data[i * D + j];
      if (j > i) {
        ASSERT_EQ(got, 0.0) << i << "," << j;
        continue;
      }
      // The result holds the negated sum, so got + s should cancel; the bound is absolute near
      // zero and relative for large sums, e.g. s = 59 allows 6e-12.
      long double s = 0;
      for (int32_t m = 0; m < sp.nBuilt; ++m)
        for (int32_t r = 0; r < sp.rows; ++r)
          s += static_cast<long double>(sp.jac1[m](r, i)) * sp.jac2[m](r, j);
      ASSERT_LE(std::fabs(static_cast<long double>(got) + s), 1e-13L * (1 + s)) << i << "," << j;
    }
  }
}

}  // namespace

TEST(BunSim, BothModesGiveMinusLowerGram) {
  ParallelTaskPool::Start(3);  // several workers, so copies are combined
  struct Case { int32_t m, p, r, mode; };
  const Case cases[] = {
      {10, 40, 6, 0},  {7, 35, 4, 16}, {5, 33, 3, 96}, {6, 40, 5, 7},
      {4, 20, 6, 60},  // a single diagonal block (mode >= D)
      {4, 20, 6, 500}, {0, 10, 3, 0}, {0, 10, 3, 8}, {3, 0, 4, 0},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(CheckBunSimArgs(c.m, c.p, c.r, c.mode), "");
    SimProblem sp(c.m, c.p, c.r, c.mode);
    // With no columns or no rows there is no element (0,0) to read, so the loop is skipped.
    for (int32_t i = 0; i < (sp.dim > 0 && sp.rows > 0 ? sp.nBuilt : 0); ++i) {
      ASSERT_EQ(reinterpret_cast<uintptr_t>(sp.jac1[i].data) % 64, 0u);
      // The reference multiplies jac1 by jac2, which is J^T J only while both hold the same
      // values.
      ASSERT_EQ(sp.jac1[i](0, 0), sp.jac2[i](0, 0));
      ASSERT_GT(sp.jac1[i](0, 0), 0.0);
      ASSERT_LT(sp.jac1[i](0, 0), 1.0);
    }
    RunSimTrial(sp);
    ExpectNegLowerGram(sp);
    // Output left over from the first trial would double every sum and fail the comparison.
    RunSimTrial(sp);  // a second trial starts again from zero
    ExpectNegLowerGram(sp);
  }
}

TEST(BunSim, ResultText) {
  std::string text;
  ASSERT_TRUE(RunBunSim(10, 100, 6, 0, text));
  // regex_match must consume the whole text, so even a trailing newline fails.
  EXPECT_TRUE(std::regex_match(text, std::regex(R"(\d+\.\d\d Args\(10,100,6,0\):( \d+\.\d\d){5})"))) << text;
  ASSERT_TRUE(RunBunSim(0, 5, 2, 4, text));
  EXPECT_TRUE(std::regex_match(text, std::regex(R"(\d+\.\d\d Args\(0,5,2,4\):( \d+\.\d\d){5})"))) << text;
}

TEST(BunSim, OversizeArgumentsRefused) {
  // The fields are 64-bit so that 1 << 40 arrives intact; cut to 32 bits it would be 0, a count
  // the first test accepts.
  struct Case { int64_t m, p, r, mode; };
  const Case cases[] = {
      {-1, 10, 6, 0}, {10, -1, 6, 0}, {10, 10, -6, 0}, {10, 10, 6, -2},
      {int64_t{1} << 40, 10, 6, 0},     // count past 32 bits
      {10, 800000000, 6, 0},            // D past 32 bits
      {10, 1000000, 1000, 0},           // one Jacobian past 32-bit element counts
      {1, 2000000, 1, 0},               // D^2 output: terabytes
      {100000, 20000, 1000, 64},        // Jacobians beyond memory
  };
  for (const Case& c : cases) {
    std::string text;
    EXPECT_FALSE(RunBunSim(c.m, c.p, c.r, c.mode, text)) << c.m << " " << c.p;
    EXPECT_EQ(text.rfind("BunSim: ", 0), 0u) << text;
  }
}
