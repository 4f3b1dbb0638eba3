// The grey frame every writer makes of depth values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "imageio/movout.h"

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Keeps a copy of the RGBA frame the base class builds. The unusual return value 7 shows that
// WriteMonoFloatFrame passes on the result of WriteRgba8Frame.
struct CaptureOutput : BaseMovieOutput {
  std::vector<uint8_t> got;
  int WriteRgba8Frame(const uint8_t* px) override {
    got.assign(px, px + 4 * frameWidth * frameHeight);
    return 7;
  }
  bool CanWrite(const OutputSettings&) override { return true; }
  bool CanWriteChannels(const OutputSettings&) override { return true; }
  int Open(const OutputSettings&) override { return 1; }
  int WriteImage(const char*, ImgBuffer*) override { return 0; }
  int Close() override { return 1; }
  const char* DefaultExtension() override { return "cap"; }
};

}  // namespace

TEST(MovieOutputBase, MonoFloatFrameIsInvertedGreyBottomUp) {
  CaptureOutput out;
  out.frameWidth = 4;
  out.frameHeight = 2;
  // Each value v becomes 255 * (1 - v) with the fraction cut off: 0.25 gives 191.25, stored as
  // 191, and 0.5 gives 127.5, stored as 127. NaN ends up as 255, like 0. The second row, starting
  // at -1, comes out first.
  const float v[8] = {0.0f, 1.0f, 0.5f, 2.0f, -1.0f, kNaN, 0.25f, 1.0f};
  EXPECT_EQ(out.WriteMonoFloatFrame(v), 7);
  ASSERT_EQ(out.got.size(), 32u);
  // Last row of the values first; values outside [0, 1] clamp instead of wrapping.
  const uint8_t want[8] = {255, 255, 191, 0, 255, 0, 127, 0};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(out.got[4 * i], want[i]) << i;
    EXPECT_EQ(out.got[4 * i + 1], want[i]);
    EXPECT_EQ(out.got[4 * i + 3], 255);
  }
}
