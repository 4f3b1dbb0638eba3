// The thumb's round end covers a disc's area; the drop chevron is mirror
// symmetric, on the lines the formula gives, in the colour of its variant.
#include <gtest/gtest.h>

#include <cmath>

#include "prefs/testkit.h"
#include "uikit/ctlshapes.h"

namespace {

double Coverage(const Dingbat& d) {
  double sum = 0;
  for (size_t i = 3; i < d.pixels.size(); i += 4) sum += d.pixels[i] / 255.0;
  return sum;
}

TEST(CtlshapesTest, ScrollCapIsADisc) {
  ScopedPrefs prefs;
  for (int32_t w : {12, 24}) {
    ScrollCap& cap = ScrollCapFor(0, w == 24);
    ASSERT_GE(cap.Prepare(w, w), 1);
    EXPECT_NEAR(Coverage(cap), 3.141592653589793 * w * w / 4, 0.02 * w * w);
    const uint8_t* centre = &cap.pixels[static_cast<size_t>(((w / 2) * w + w / 2) * 4)];
    EXPECT_EQ(centre[3], 255);
    EXPECT_EQ(cap.pixels[3], 0);  // a corner stays transparent
  }
  const int32_t* idx = nullptr;
  ScrollCapFor(1, 0).Colors(&idx);
  EXPECT_EQ(idx[0], PREFCOLOR_SCROLLER_HIGHL_KNOB);
  ScrollCapFor(0, 0).Colors(&idx);
  EXPECT_EQ(idx[0], PREFCOLOR_SCROLLER_KNOB);
}

TEST(CtlshapesTest, DropArrowIsASymmetricChevron) {
  ScopedPrefs prefs;
  DropArr& a = DropArrFor(0, 0);
  ASSERT_GE(a.Prepare(16, 16), 1);
  for (int32_t row = 0; row < 16; ++row) {
    for (int32_t col = 0; col < 16; ++col) {
      EXPECT_EQ(a.pixels[static_cast<size_t>((row * 16 + col) * 4 + 3)],
                a.pixels[static_cast<size_t>((row * 16 + 15 - col) * 4 + 3)]);
    }
  }
  // The tip at (0, -3u): pixel row 16/2 - 3 - 1 from the bottom, the middle columns.
  EXPECT_GT(a.pixels[static_cast<size_t>((4 * 16 + 7) * 4 + 3)], 128);
  // Above the arms' ends nothing: the top row is empty.
  for (int32_t col = 0; col < 16; ++col) EXPECT_EQ(a.pixels[static_cast<size_t>((15 * 16 + col) * 4 + 3)], 0);
  // Area: two arms of length sqrt(41)u and width 2u, u = 1.
  EXPECT_NEAR(Coverage(a), 2 * std::sqrt(41.0) * 2 + 3.14159, 4.0);
  const int32_t* idx = nullptr;
  DropArrFor(1, 1).Colors(&idx);
  EXPECT_EQ(idx[0], PREFCOLOR_COMBODROP_DISABLED);
}

}  // namespace
