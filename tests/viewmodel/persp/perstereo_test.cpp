// Stereo combination of the two eye renders: every mode family on synthetic
// eye buffers against numpy byte for byte, the same picture from 1, 4 and 16
// workers, and eye buffers that cannot be had.
#include "viewmodel/persp/perstereo.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "viewmodel/persp/perspref.h"
#include "viewmodel/persp/perspview.h"

namespace {

// The reference's synthetic eyes.
void Eyes(int32_t w, int32_t h, std::vector<uint8_t>& l, std::vector<uint8_t>& r) {
  // Widened to size_t before multiplying, so the byte count is not computed in 32 bits. The fill
  // must match the reference's formula exactly: l starts 11, 48, 85 and r starts 5, 96, 187.
  const size_t n = static_cast<size_t>(w) * h * 4;
  l.resize(n), r.resize(n);
  for (size_t i = 0; i < n; ++i) {
    l[i] = static_cast<uint8_t>((i * 37 + 11) % 251);
    r[i] = static_cast<uint8_t>((i * 91 + 5) % 241);
  }
}

// Two lowercase digits per byte, high nibble first, the form compared with the reference's answer
// after its "H " prefix.
std::string Hex(const std::vector<uint8_t>& b) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (uint8_t v : b) s += d[v >> 4], s += d[v & 15];
  return s;
}

struct Case {
  int32_t w, h, mode;
};
const Case kCases[] = {
    {17, 9, 0x100}, {17, 9, 0x200}, {17, 9, 0x300}, {16, 8, 0x300}, {17, 7, 0x400}, {17, 8, 0x400},
    {5, 1, 0x400},  {17, 9, 113},   {33, 40, 113},  {17, 9, 0x40 | 0x10}, {17, 9, 49},  {17, 9, 7},
    {17, 9, 56},    {17, 9, 0},     {17, 9, 0x3F},
};

TEST(PerspStereo, EveryModeFamilyEqualsNumpyByteForByte) {
  // All cases go out in one batch and are matched to answers by index, hence the size check before
  // the loop.
  std::vector<std::string> req;
  for (const Case& c : kCases)
    req.push_back("stereo " + std::to_string(c.w) + " " + std::to_string(c.h) + " " + std::to_string(c.mode));
  const std::vector<std::string> ans = RunPerspRef(req);
  ASSERT_EQ(ans.size(), req.size());
  for (size_t i = 0; i < std::size(kCases); ++i) {
    const Case& c = kCases[i];
    SCOPED_TRACE("mode " + std::to_string(c.mode) + " " + std::to_string(c.w) + "x" + std::to_string(c.h));
    ASSERT_EQ(ans[i].compare(0, 2, "H "), 0);
    const std::string want = ans[i].substr(2);
    // 0 workers leaves the pool null, so the path without a pool is held to the same bytes as the
    // threaded ones.
    for (int workers : {0, 1, 4, 16}) {
      // Refilled for every worker count because CombineEyes writes its result over r; reusing it
      // would feed one run's output into the next.
      std::vector<uint8_t> l, r;
      Eyes(c.w, c.h, l, r);
      std::unique_ptr<ParallelTaskPool> pool;
      if (workers) pool = std::make_unique<ParallelTaskPool>(workers);
      CombineEyes(l.data(), r.data(), c.w, c.h, c.mode, pool.get());
      EXPECT_EQ(Hex(r), want) << workers << " workers";
    }
  }
}

TEST(PerspStereo, LumaIsAQuarterOfTheSumAndAlphaStays) {
  // Lumas: (200 + 200 + 200) / 4 = 150 and (40 + 80 + 120) / 4 = 60. The second eye's alpha 99 is
  // kept.
  std::vector<uint8_t> l = {200, 200, 200, 10}, r = {40, 80, 120, 99};
  // Mode 113: red from the second eye's luma, green and blue from the first's.
  CombineEyes(l.data(), r.data(), 1, 1, 113, nullptr);
  EXPECT_EQ(r, (std::vector<uint8_t>{60, 150, 150, 99}));
  // Default mode 49: red from the second eye, green and blue from the first.
  l = {1, 2, 3, 0x0F}, r = {4, 5, 6, 0xF0};
  CombineEyes(l.data(), r.data(), 1, 1, 49, nullptr);
  // The alphas differ in every bit, and 0x0F | 0xF0 = 0xFF, unlike mode 113 above.
  EXPECT_EQ(r, (std::vector<uint8_t>{4, 2, 3, 0xFF}));
}

TEST(PerspStereo, EyeBuffersThatDoNotFitFallBackToMono) {
  EXPECT_EQ(EyeBufferBytes(0, 10), 0u);
  EXPECT_EQ(EyeBufferBytes(10, -1), 0u);
  // The product is 2^64 - 2^34 + 4, which still fits 64 unsigned bits, so the refusal cannot rely
  // on wraparound.
  EXPECT_EQ(EyeBufferBytes(std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max()), 0u);
  EXPECT_EQ(EyeBufferBytes(640, 480), 640u * 480 * 4);
  Perspect v(nullptr, nullptr, PERSPECT_PARAM_BASE, nullptr);
  v.width = 64, v.height = 32;
  ASSERT_TRUE(v.EnsureEyeBuffers());
  // eyeBufPixels counts pixels, while the buffers are sized in bytes, four per pixel.
  EXPECT_EQ(v.eyeBufPixels, 64 * 32);
  EXPECT_EQ(v.eyeBufL.size(), 64u * 32 * 4);
  const uint8_t* kept = v.eyeBufL.data();
  ASSERT_TRUE(v.EnsureEyeBuffers());
  EXPECT_EQ(v.eyeBufL.data(), kept);  // same size: the buffers stay
  v.width = std::numeric_limits<int32_t>::max(), v.height = std::numeric_limits<int32_t>::max();
  EXPECT_FALSE(v.EnsureEyeBuffers());
  // A refused size must not stick: the next reasonable one gets buffers again.
  v.width = 4, v.height = 2;
  ASSERT_TRUE(v.EnsureEyeBuffers());
  for (size_t i = 0; i < v.eyeBufL.size(); ++i) v.eyeBufL[i] = 0xAA, v.eyeBufR[i] = 0x55;
  // The result lands in eyeBufR: red keeps its own 0x55, green comes from eyeBufL, and alpha is
  // 0xAA | 0x55 = 0xFF.
  v.AnaglyphCombine(49);
  EXPECT_EQ(v.eyeBufR[0], 0x55);
  EXPECT_EQ(v.eyeBufR[1], 0xAA);
  EXPECT_EQ(v.eyeBufR[3], 0xFF);
}

}  // namespace
