// The warp's row sums and checker rows: every vector path gives the plain path's
// bits, and the sums equal a double-precision reference.
#include "imaging/fomkern.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "foundation/cpufeat.h"

namespace {

// The argument lists the bits to keep, not those to clear: 0 turns all features off and ~0u leaves
// them as found.
struct FeatureMask {
  uint32_t saved = CheckCpuFeatures();
  explicit FeatureMask(uint32_t keep) { CpuFeatures = saved & keep; }
  ~FeatureMask() { CpuFeatures = saved; }
};

// The plain path comes first because the test below takes got[0] as the baseline for the other
// paths.
const uint32_t kPaths[] = {0u, CPU_SSE41, ~0u};

// A row is a set of planes, cstride floats apart: plane 0 holds the weights, the planes after it
// the channels. One row takes lstride floats; scr holds two such rows.
struct Rows {
  int cstride = 0, lstride = 0, rows = 0;
  std::vector<float> ref, scr;
};

Rows MakeRows(int cstride, int nchan, int rows, unsigned seed) {
  Rows r;
  r.cstride = cstride;
  r.lstride = cstride * nchan;
  r.rows = rows;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-1.0f, 2.0f), w(0.0f, 1.0f);
  r.ref.resize(size_t(r.lstride) * rows);
  r.scr.resize(size_t(r.lstride) * 2);
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < r.lstride; ++x) r.ref[size_t(y) * r.lstride + x] = x < cstride ? w(rng) : d(rng);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < r.lstride; ++x) r.scr[size_t(y) * r.lstride + x] = x < cstride ? w(rng) : d(rng);
  return r;
}

TEST(WarpFomSumTest, PathsGiveTheSameBitsAndTheReferenceSums) {
  struct Case {
    int chans, first, end;
    int64_t scrOff;
  } cases[] = {{1, 0, 64, 0}, {1, 8, 61, 64 * 2}, {1, 16, 17, -1}, {3, 0, 48, 0},
               {3, 24, 41, 64 * 4}, {3, 0, 3, -1}, {1, 40, 40, 0}};
  for (const Case& tc : cases) {
    const int nchan = tc.chans + 1;
    const Rows r = MakeRows(64, nchan, 3, unsigned(tc.first * 7 + tc.end));
    // The last of the three rows, so a wrong row offset reads other noise.
    const int y = 2;
    std::vector<std::vector<double>> got;
    for (uint32_t keep : kPaths) {
      FeatureMask m(keep);
      // Nonzero starting values show that the kernel adds to the sums instead of setting them.
      // They total 1.75 for diff and 3.5 for wt, which is taken off again below.
      std::vector<double> acc = {0.5, -1.0, 2.0, 0.25, 1.0, 0.0, -0.5, 3.0};  // diff, then wt
      (tc.chans == 1 ? AvxWarpFomSum1 : AvxWarpFomSum3)(y, r.ref.data(), tc.scrOff < 0 ? r.ref.data() : r.scr.data(), tc.scrOff, r.cstride,
                                                        r.lstride, tc.first, tc.end, acc.data(), acc.data() + 4);
      got.push_back(acc);
    }
    for (size_t i = 1; i < got.size(); ++i)
      EXPECT_EQ(std::memcmp(got[0].data(), got[i].data(), 8 * sizeof(double)), 0) << tc.chans << " " << tc.first;
    // Reference: every column of the whole groups from first.
    const float* rr = r.ref.data() + y * r.lstride;
    const float* ss = tc.scrOff < 0 ? r.ref.data() + y * r.lstride : r.scr.data() + tc.scrOff;
    // Columns are summed in whole groups of 8. From 8 to 61 is 53 columns, rounded up to 56, so
    // the sum ends at 64; from 40 to 40 stays empty.
    const int end = tc.first + ((tc.end - tc.first + 7) & ~7);
    double diff = 0, wt = 0;
    for (int x = tc.first; x < end; ++x) {
      // The weight of a column is the product of both rows' weights, and it scales the absolute
      // channel differences as well.
      const double w = double(rr[x]) * ss[x];
      wt += w;
      for (int c = 1; c <= tc.chans; ++c) diff += std::fabs((rr[c * r.cstride + x] - double(ss[c * r.cstride + x])) * w);
    }
    const double gd = got[0][0] + got[0][1] + got[0][2] + got[0][3] - 1.75;
    const double gw = got[0][4] + got[0][5] + got[0][6] + got[0][7] - 3.5;
    // The allowed error grows with the sum, since float rounding does too.
    EXPECT_NEAR(gd, diff, 1e-5 * (1 + diff));
    EXPECT_NEAR(gw, wt, 1e-5 * (1 + wt));
    if (tc.scrOff < 0) EXPECT_EQ(gd, 0.0);  // a row against itself differs nowhere
  }
}

TEST(CheckerRowsTest, AlternatesEveryEightValues) {
  // Taken from the low byte up, a is 1, 128, 255 and b is 192, 63, 16. All six differ, so swapped
  // channels or colours show.
  const uint32_t a = 0x00ff8001u, b = 0x00103fc0u;  // red low byte
  const float k = 1.0f / 255.0f;
  for (uint32_t keep : kPaths) {
    FeatureMask m(keep);
    float rows[3][64];
    AvxCheckerRows(a, b, rows[0], rows[1], rows[2]);
    for (int c = 0; c < 3; ++c)
      for (int i = 0; i < 64; ++i) {
        // Values 0 to 7 come from a, 8 to 15 from b, and so on.
        const uint32_t col = (i / 8) % 2 ? b : a;
        // Exact equality holds the kernel to multiplying by the rounded reciprocal k; dividing by
        // 255 could differ in the last bit.
        ASSERT_EQ(rows[c][i], float((col >> (8 * c)) & 0xff) * k) << keep << " " << c << " " << i;
      }
    EXPECT_EQ(rows[0][0], 1.0f / 255.0f);
    EXPECT_EQ(rows[1][8], 63.0f * k);
  }
}

}  // namespace
