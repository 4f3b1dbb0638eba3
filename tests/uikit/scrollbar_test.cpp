// Scroll-bar thumb geometry from its formula, paging, drags of a minimum
// thumb from end to end, cancelled drags, and the cases without a thumb.
#include <gtest/gtest.h>

#include <cmath>

#include "uikit/scrollbar.h"

namespace {

ScrollMetrics Metrics(int32_t t, int32_t b, int32_t shift, int32_t v, int32_t total, int32_t top,
                      int32_t overlap = 10) {
  ScrollMetrics m;
  m.trackTop = t;
  m.trackBottom = b;
  m.dpiShift = shift;
  m.view = v;
  m.total = total;
  m.top = top;
  m.overlap = overlap;
  return m;
}

TEST(ScrollbarTest, ThumbFollowsTheFormula) {
  // Track 10..110, 100 of 400 shown from 150: scale 100/399.
  const ThumbGeom g = ComputeThumb(Metrics(10, 110, 0, 100, 400, 150));
  ASSERT_TRUE(g.shown);
  EXPECT_FALSE(g.minimum);
  EXPECT_EQ(g.top, 10 + 38);     // round(150 * 100 / 399) = round(37.59)
  EXPECT_EQ(g.bottom, 10 + 62);  // round(249 * 100 / 399) = round(62.41)
  EXPECT_DOUBLE_EQ(g.ratio, 3.99);
  // Ties go to even: 2 * 100 / 400... track 0..100, content 401, top 2 gives 0.5.
  const ThumbGeom h = ComputeThumb(Metrics(0, 100, 0, 200, 401, 2));
  EXPECT_EQ(h.top, 0);
}

TEST(ScrollbarTest, NoThumbWhereThereIsNothingToDragOrNoRoom) {
  const ScrollMetrics none[] = {
      Metrics(0, 100, 0, 100, 100, 0),   // the content fits
      Metrics(0, 100, 0, 0, 500, 0),     // an empty view
      Metrics(0, 15, 0, 10, 5000, 0),    // track shorter than the minimum thumb
      Metrics(0, 20, 0, 10, 5000, 0),    // exactly the minimum: no room to move
      Metrics(0, 39, 1, 10, 5000, 0),    // high DPI minimum is 40
  };
  for (const ScrollMetrics& m : none) {
    EXPECT_FALSE(ComputeThumb(m).shown);
    ScrollBarCore bar;
    EXPECT_FALSE(bar.Press(m, 5).has_value());
    EXPECT_EQ(bar.dragging, 0);
    EXPECT_FALSE(bar.DoubleClick(m, 5).has_value());
  }
}

TEST(ScrollbarTest, MinimumThumbDraggedEndToEndCoversTheWholeRange) {
  for (int32_t shift = 0; shift <= 1; ++shift) {
    SCOPED_TRACE(shift);
    const int32_t minLen = 20 << shift, one = 1 << shift;
    ScrollMetrics m = Metrics(30, 330, shift, 100, 100000, 0);
    const ThumbGeom g = ComputeThumb(m);
    ASSERT_TRUE(g.minimum);
    EXPECT_EQ(g.top, 30);
    EXPECT_EQ(g.bottom - g.top, minLen - one);
    ScrollBarCore bar;
    EXPECT_FALSE(bar.Press(m, g.top + 5).has_value());
    ASSERT_EQ(bar.dragging, 1);
    const int32_t span = 300 - minLen;
    EXPECT_EQ(bar.Move(m, g.top + 5 + span), 100000 - 100);
    EXPECT_EQ(bar.Move(m, g.top + 5 + span + 50), 100000 - 100);  // clamped
    EXPECT_EQ(bar.Move(m, g.top + 5 - 50), 0);
    // At the end, the thumb's bottom is at the track's last pixel.
    m.top = 100000 - 100;
    EXPECT_EQ(ComputeThumb(m).bottom, 330 - one);
  }
}

TEST(ScrollbarTest, PagingStopsAtBothEnds) {
  ScrollBarCore bar;
  ScrollMetrics m = Metrics(0, 200, 0, 100, 1000, 450);
  const ThumbGeom g = ComputeThumb(m);
  EXPECT_EQ(bar.Press(m, g.top - 1), 360);     // a page is the view less one row
  EXPECT_EQ(bar.Press(m, g.bottom + 1), 540);
  m.top = 50;
  EXPECT_EQ(bar.Press(m, 0), 0);
  m.top = 880;
  EXPECT_EQ(bar.Press(m, 199), 900);
  EXPECT_EQ(bar.dragging, 0);
}

TEST(ScrollbarTest, LostCaptureRestoresAndReleaseKeeps) {
  ScrollMetrics m = Metrics(0, 200, 0, 100, 1000, 300);
  const ThumbGeom g = ComputeThumb(m);
  ScrollBarCore bar;
  bar.Press(m, g.top + 2);
  const auto moved = bar.Move(m, g.top + 42);
  ASSERT_TRUE(moved.has_value());
  EXPECT_EQ(*moved, 300 + 200);  // 40 pixels at 999/200 per pixel, rounded
  m.top = *moved;
  EXPECT_EQ(bar.CaptureLost(m), 300);
  EXPECT_EQ(bar.dragging, 0);
  bar.Press(m, ComputeThumb(m).top + 1);
  bar.Release();
  EXPECT_FALSE(bar.CaptureLost(m).has_value());  // a release is no cancel
}

TEST(ScrollbarTest, DoubleClickCentresTheThumb) {
  const ScrollMetrics m = Metrics(0, 200, 0, 100, 1000, 0);
  const ThumbGeom g = ComputeThumb(m);
  const double len = g.bottom - g.top;
  ScrollBarCore bar;
  EXPECT_EQ(bar.DoubleClick(m, 100), static_cast<int32_t>(std::nearbyint((100 - len / 2) * 999 / 200.0)));
}

}  // namespace
