/*
 * Runs the row kernels once for each instruction set the processor offers and requires the same
 * bits from all of them. A test overwrites the global CpuFeatures word through ScopedFeatures,
 * calls the kernel, checks the elements against a scalar formula, and then compares the whole
 * output with that of the first path. Inputs come from a seeded generator, so failures repeat.
 * Output rows are prefilled with a known pattern, which makes differences beyond the counted
 * elements visible too.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "foundation/cpufeat.h"
#include "numeric/sampling.h"
#include "support/expect_assert.h"

namespace {

// Replaces the feature word for the duration of a test.
class ScopedFeatures {
 public:
  // CpuFeatures is global, so the old word has to come back even when an ASSERT leaves the test
  // early; the destructor does that.
  explicit ScopedFeatures(uint32_t word) : saved_(CpuFeatures) { CpuFeatures = word; }
  ~ScopedFeatures() { CpuFeatures = saved_; }

 private:
  uint32_t saved_;
};

struct Path {
  const char* name;
  uint32_t word;
};

// The code paths this processor can run.
std::vector<Path> Paths() {
  const uint32_t have = DetectCpuFeatures();
  // The plain path is always present and first, so its output becomes the reference for the
  // others.
  std::vector<Path> p{{"plain", 0}};
  if (have & CPU_AVX) p.push_back({"avx", CPU_AVX});
  // The avx2 path needs both bits, as its word switches both on.
  if ((have & (CPU_AVX | CPU_AVX2)) == (CPU_AVX | CPU_AVX2)) p.push_back({"avx2", CPU_AVX | CPU_AVX2});
  return p;
}

class Lcg {
 public:
  explicit Lcg(uint64_t seed) : s_(seed) {}
  uint32_t Next() {
    s_ = s_ * 6364136223846793005ull + 1442695040888963407ull;
    // Keeps the top 31 bits, so results are below 2^31; Any relies on this when it divides by
    // 2147483648.
    return static_cast<uint32_t>(s_ >> 33);
  }
  // Uniform in [lo, hi), on a grid of 1/64 so that exact fractions occur.
  float Grid(float lo, float hi) {
    // For [-50, 50) this gives 6400 steps. The range must span at least 1/64, or the modulo below
    // would divide by zero.
    const int steps = static_cast<int>((hi - lo) * 64);
    return lo + static_cast<float>(Next() % steps) / 64.0f;
  }
  // Can return hi itself, since a value of Next close to 2^31 rounds up when converted to float.
  float Any(float lo, float hi) { return lo + (hi - lo) * (Next() / 2147483648.0f); }

 private:
  uint64_t s_;
};

// Sizes on and around multiples of 4, 8 and 16, so that both full blocks and leftover elements are
// exercised, plus the empty row.
const int kCounts[] = {0, 1, 3, 4, 7, 8, 9, 15, 16, 17, 31, 33, 48, 63, 64};

// Fills the whole room of a row, so whole-block kernels read defined values.
void FillRow(SampRow& r, int count, Lcg& g, float lo, float hi, bool grid = true) {
  r.Align();
  r.count = count;
  for (int i = 0; i < kSampRowRoom; ++i) r.f[i] = grid ? g.Grid(lo, hi) : g.Any(lo, hi);
}

// The count of -7 shows whether a kernel sets the count of its output. Kernels that read the count
// from this row need it assigned after this call.
void Sentinel(SampRow& r) {
  r.Align();
  r.count = -7;
  for (int i = 0; i < kSampRowRoom; ++i) r.i[i] = 0x7fc0dead;
}

// Compares memory rather than floats, because NaN differs from itself and -0.0 equals 0.0.
// Elements past the count take part, so all paths must leave the same padding.
bool SameBits(const SampRow& a, const SampRow& b) {
  return a.count == b.count && a.pad == b.pad && std::memcmp(a.i, b.i, sizeof a.i) == 0;
}

uint32_t Bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

TEST(CpuFeatures, DetectedOnceAndConsistent) {
  const uint32_t w = DetectCpuFeatures();
  EXPECT_EQ(CheckCpuFeatures(), w);
  EXPECT_EQ(CpuFeatures, w);
  // AVX2, FMA and F16C instructions all build on the AVX register state, so none of these bits
  // makes sense without CPU_AVX.
  if (w & CPU_AVX2) {
    EXPECT_TRUE(w & CPU_AVX);
  }
  if (w & CPU_FMA) {
    EXPECT_TRUE(w & CPU_AVX);
  }
  if (w & CPU_F16C) {
    EXPECT_TRUE(w & CPU_AVX);
  }
  {
    // A masked word stays as set: the check does not run again.
    ScopedFeatures masked(w & ~(CPU_AVX | CPU_AVX2));
    EXPECT_EQ(CheckCpuFeatures(), w & ~(CPU_AVX | CPU_AVX2));
  }
  EXPECT_EQ(CpuFeatures, w);
}

TEST(Sampling, ScaleRowSameOnEveryPath) {
  Lcg g(1);
  for (int n : kCounts) {
    // One element longer because the kernel reads from data() + 1.
    std::vector<float> src(kSampRowMax + 1);
    for (float& v : src) v = g.Any(-1000, 1000);
    SampRow ref;
    bool have_ref = false;
    for (const Path& p : Paths()) {
      SCOPED_TRACE(std::string(p.name) + " count " + std::to_string(n));
      ScopedFeatures f(p.word);
      SampRow r;
      Sentinel(r);
      // SampScaleRow takes its length from the destination row, so this replaces the sentinel
      // count.
      r.count = n;
      SampScaleRow(r, src.data() + 1, 0.37f);  // unaligned source
      for (int i = 0; i < n; ++i) ASSERT_EQ(Bits(r.F()[i]), Bits(0.37f * src[i + 1]));
      if (!have_ref) {
        ref = r;
        have_ref = true;
      }
      EXPECT_TRUE(SameBits(r, ref));
    }
  }
}

TEST(Sampling, SplitCoordsSameOnEveryPath) {
  Lcg g(2);
  for (int n : kCounts) {
    SampRow c;
    FillRow(c, n, g, -50, 50);
    // Floor must go down, not towards zero: -0.25 has floor -1, giving e = -1 + 10 = 9, and
    // fraction 0.75, giving f = floor(0.75 * 4) = 3.
    if (n > 0) c.F()[0] = -0.25f;
    if (n > 1) c.F()[1] = -0.0f;
    SampRow ref_f, ref_e;
    bool have_ref = false;
    for (const Path& p : Paths()) {
      SCOPED_TRACE(std::string(p.name) + " count " + std::to_string(n));
      ScopedFeatures feat(p.word);
      SampRow f, e;
      Sentinel(f);
      Sentinel(e);
      SampSplitCoords(f, c, 4.0f, 10.0f, e);
      EXPECT_EQ(f.count, n);
      EXPECT_EQ(e.count, n);
      for (int i = 0; i < n; ++i) {
        const float v = c.F()[i];
        ASSERT_EQ(e.F()[i], std::floor(v) + 10.0f);
        ASSERT_EQ(f.F()[i], std::floor((v - std::floor(v)) * 4.0f));
      }
      if (n > 0) {
        EXPECT_EQ(e.F()[0], 9.0f);
        EXPECT_EQ(f.F()[0], 3.0f);
      }
      if (!have_ref) {
        ref_f = f;
        ref_e = e;
        have_ref = true;
      }
      EXPECT_TRUE(SameBits(f, ref_f));
      EXPECT_TRUE(SameBits(e, ref_e));
    }
  }
}

TEST(Sampling, GatherSameOnEveryPath) {
  Lcg g(3);
  std::vector<int32_t> table(128);
  for (int32_t& t : table) t = static_cast<int32_t>(g.Next());
  table[2] = 0x7f800001;  // a signalling NaN pattern is copied bit for bit
  for (int n : kCounts) {
    SampRow x;
    // Truncation towards zero maps this range onto indices 0 to 127, exactly the table. A value of
    // -0.5 therefore reads entry 0, and -1 or less would read before it.
    FillRow(x, n, g, -0.99f, 127.9f, false);
    if (n > 0) x.F()[0] = 2.9f;
    if (n > 1) x.F()[1] = -0.5f;
    SampRow ref;
    bool have_ref = false;
    for (const Path& p : Paths()) {
      SCOPED_TRACE(std::string(p.name) + " count " + std::to_string(n));
      ScopedFeatures feat(p.word);
      SampRow out;
      Sentinel(out);
      SampGather(out, table.data(), x);
      EXPECT_EQ(out.count, n);
      for (int i = 0; i < n; ++i) ASSERT_EQ(out.I()[i], table[static_cast<int>(std::trunc(x.F()[i]))]);
      if (n > 1) {
        EXPECT_EQ(out.I()[0], table[2]);
        EXPECT_EQ(out.I()[1], table[0]);
      }
      if (!have_ref) {
        ref = out;
        have_ref = true;
      }
      EXPECT_TRUE(SameBits(out, ref));
    }
  }
}

TEST(Sampling, BlendRowsSameOnEveryPath) {
  Lcg g(4);
  // NaN and values outside the int32 range must convert to INT32_MIN, as the processor's
  // conversion does. The last entry is the largest float below 2^31 and still converts normally.
  const float specials[] = {3e9f, -3e9f, std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(), -2.7f, 2147483520.0f};
  struct Weights {
    int32_t w1, w2;
  };
  const Weights weights[] = {{0, 1}, {3, 13}, {70000, -90001}, {-1, 0x7fffffff}};
  for (int n : kCounts) {
    SampRow a, b;
    FillRow(a, n, g, -1e6f, 1e6f, false);
    // Row b has count 0 although its data is used: the number of outputs has to come from a.
    FillRow(b, 0, g, -1e6f, 1e6f, false);
    for (int i = 0; i < 6 && i < n; ++i) a.F()[i] = specials[i];
    for (const Weights& w : weights) {
      std::vector<int32_t> ref;
      for (const Path& p : Paths()) {
        SCOPED_TRACE(std::string(p.name) + " count " + std::to_string(n) + " w1 " + std::to_string(w.w1));
        ScopedFeatures feat(p.word);
        std::vector<int32_t> out(kSampRowMax + 16, 0x5a5a5a5a);
        SampBlendRows(a, b, w.w1, w.w2, out.data());
        // Rounded up to whole blocks of 8, so 9 becomes 16. Paths are compared over this length,
        // which includes the elements past n in the last block.
        const int nb = (n + 7) / 8 * 8;
        for (int i = 0; i < n; ++i) {
          const auto trunc = [](float v) -> int64_t {
            return (v >= -2147483648.0f && v < 2147483648.0f) ? static_cast<int64_t>(v) : INT32_MIN;
          };
          // The weights are crossed: w2 belongs to a and w1 to b. The sum is formed in 64 bits and
          // cut to the low 32, which is the wraparound the kernels must show; INT32_MIN * 13 for
          // example leaves INT32_MIN.
          const uint32_t want = static_cast<uint32_t>(trunc(a.F()[i]) * w.w2 + trunc(b.F()[i]) * w.w1);
          ASSERT_EQ(static_cast<uint32_t>(out[i]), want) << i;
          if (w.w1 == 0 && w.w2 == 1) {
            ASSERT_EQ(out[i], static_cast<int32_t>(trunc(a.F()[i])));
          }
        }
        if (n == 0) {
          EXPECT_EQ(out[0], 0x5a5a5a5a);
        }
        out.resize(nb);
        if (ref.empty() && nb > 0) ref = out;
        EXPECT_EQ(out, ref);
      }
    }
  }
}

TEST(Sampling, PointsStoreAndLoadSameOnEveryPath) {
  Lcg g(5);
  for (int n : kCounts) {
    SoAPoints pts;
    FillRow(pts.x, n, g, -3000, 3000);
    FillRow(pts.y, n, g, -3000, 3000);
    FillRow(pts.z, n, g, -3000, 3000);
    const float ties[] = {2.5f, 3.5f, -2.5f, -0.5f, 0.5f, 1.5f};
    for (int i = 0; i < 6 && i < n; ++i) pts.x.F()[i] = ties[i];
    if (n > 6) pts.y.F()[6] = std::numeric_limits<float>::quiet_NaN();
    // Interleaved stores and the loads work in whole blocks of 4, so 9 points touch 12.
    const int nb = (n + 3) / 4 * 4;

    // Interleaved inputs, one element past an aligned start.
    std::vector<int32_t> triplets(3 * kSampRowMax + 1);
    for (int32_t& t : triplets) t = static_cast<int32_t>(g.Next());
    std::vector<Vector> vectors(kSampRowMax + 1);
    // Dividing by 7 leaves digits that a float cannot hold, so the narrowing in LoadDouble3 really
    // has to round.
    auto coord = [&g] { return (static_cast<double>(g.Next()) - 2147483648.0) / 7.0; };
    for (Vector& v : vectors) v = Vector(coord(), coord(), 1e-3 * coord());

    std::vector<int32_t> ref_pairs, ref_rounded, ref_inter;
    SoAPoints ref_int3, ref_dbl3;
    bool have_ref = false;
    for (const Path& p : Paths()) {
      SCOPED_TRACE(std::string(p.name) + " count " + std::to_string(n));
      ScopedFeatures feat(p.word);
      std::vector<int32_t> pairs(2 * kSampRowMax + 2, -1), rounded(2 * kSampRowMax + 1, -1),
          inter(3 * kSampRowMax + 2, -1);
      pts.StoreInt2(pairs.data() + 1);
      pts.StoreRoundedInt2(rounded.data() + 1);
      pts.StoreInterleaved(inter.data() + 1);
      for (int i = 0; i < n; ++i) {
        ASSERT_EQ(pairs[1 + 2 * i], pts.x.I()[i]);
        ASSERT_EQ(pairs[2 + 2 * i], pts.y.I()[i]);
        // nearbyint follows the current mode, by default halves to even: 2.5 gives 2 and 3.5 gives
        // 4.
        ASSERT_EQ(rounded[1 + 2 * i], static_cast<int32_t>(std::nearbyint(pts.x.F()[i])));
        if (!std::isnan(pts.y.F()[i])) {
          ASSERT_EQ(rounded[2 + 2 * i], static_cast<int32_t>(std::nearbyint(pts.y.F()[i])));
        }
      }
      for (int i = 0; i < nb; ++i) {
        ASSERT_EQ(inter[1 + 3 * i], pts.x.I()[i]);
        ASSERT_EQ(inter[2 + 3 * i], pts.y.I()[i]);
        ASSERT_EQ(inter[3 + 3 * i], pts.z.I()[i]);
      }
      // StoreInt2 must stop after exactly n pairs, whereas the interleaved store may run to the
      // end of its block but no further.
      EXPECT_EQ(pairs[1 + 2 * n], -1);
      EXPECT_EQ(inter[1 + 3 * nb], -1);
      if (n > 6) {
        EXPECT_EQ(rounded[2 + 12], INT32_MIN);  // NaN converts as the processor does
      }
      if (n >= 6) {
        EXPECT_EQ(rounded[1], 2);
        EXPECT_EQ(rounded[3], 4);
        EXPECT_EQ(rounded[5], -2);
        EXPECT_EQ(rounded[7], 0);
      }

      SoAPoints int3, dbl3;
      for (SoAPoints* q : {&int3, &dbl3}) {
        Sentinel(q->x);
        Sentinel(q->y);
        Sentinel(q->z);
        // Only x receives a count, so the loaders must use it for y and z as well.
        q->x.count = n;
      }
      int3.LoadInt3(triplets.data() + 1);
      dbl3.LoadDouble3(vectors.data() + 1);
      for (int i = 0; i < nb; ++i) {
        ASSERT_EQ(int3.x.I()[i], triplets[1 + 3 * i]);
        ASSERT_EQ(int3.y.I()[i], triplets[2 + 3 * i]);
        ASSERT_EQ(int3.z.I()[i], triplets[3 + 3 * i]);
        ASSERT_EQ(dbl3.x.F()[i], static_cast<float>(vectors[1 + i].x));
        ASSERT_EQ(dbl3.y.F()[i], static_cast<float>(vectors[1 + i].y));
        ASSERT_EQ(dbl3.z.F()[i], static_cast<float>(vectors[1 + i].z));
      }
      if (!have_ref) {
        ref_pairs = pairs;
        ref_rounded = rounded;
        ref_inter = inter;
        ref_int3 = int3;
        ref_dbl3 = dbl3;
        have_ref = true;
      }
      EXPECT_EQ(pairs, ref_pairs);
      EXPECT_EQ(rounded, ref_rounded);
      EXPECT_EQ(inter, ref_inter);
      EXPECT_TRUE(SameBits(int3.x, ref_int3.x) && SameBits(int3.y, ref_int3.y) && SameBits(int3.z, ref_int3.z));
      EXPECT_TRUE(SameBits(dbl3.x, ref_dbl3.x) && SameBits(dbl3.y, ref_dbl3.y) && SameBits(dbl3.z, ref_dbl3.z));
    }
  }
}

TEST(Sampling, CountOutOfRangeIsAnInternalError) {
  SampRow r, c, e;
  r.Align();
  r.count = kSampRowMax + 1;
  float src[kSampRowRoom] = {};
  EXPECT_ZV_ASSERT(SampScaleRow(r, src, 2.0f), "kSampRowMax");
  // Here the bad count sits in the input row, which is where SampSplitCoords takes its length
  // from.
  c.count = -1;
  EXPECT_ZV_ASSERT(SampSplitCoords(r, c, 1, 0, e), "n >= 0");
}

}  // namespace
