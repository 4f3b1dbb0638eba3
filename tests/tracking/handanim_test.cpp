// Hand-animated spans: the records written between anchors, keys inside a
// span, open spans, disabled frames, single-frame updates and the lock rule.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <vector>

#include "numeric/cuspline.h"
#include "tracking/testkit.h"

namespace {

using namespace trktest;

// Checks how frames of a hand-animated span get interpolated records from the tracked or keyed
// frames around and inside it. This position function feeds the tests: u is linear in the frame
// and v is quadratic, so in v a straight line between two anchors departs from the tracked path.
// The fixture builds a tracker with an empty gap at 10-19, each test edits it inside undo groups,
// and the records are then read back through axs. Expected values come from the chord between the
// anchors or from a separately computed cubic spline.
Point Tracked(int32_t n) { return Point(-0.5 + 0.03 * n, 0.2 - 0.0004 * n * n); }

class HandAnimTest : public TrkFixture {
 protected:
  // Enabled from frame 0, tracked on 0-9 and 20-30, hand-animated from 10
  // (to 20 when closed).
  int32_t SpanTracker(bool closed) {
    // Frames 10-19 get no record here, so their flags stay 0 until an interpolation writes them.
    // This opens its own undo group, so the tests call it outside Group.
    const int32_t t = scene.AddTracker();
    Group([&] {
      axs.SetTrkEnabled(t, 0, true);
      for (int32_t n = 0; n <= 30; ++n)
        if (n < 10 || n >= 20) axs.SetTrkFrame(t, n, TRK_FLAGS_TRACKED, Tracked(n), 0.8, true);
      axs.SetTrkHandAnimated(t, 10, true);
      if (closed) axs.SetTrkHandAnimated(t, 20, false);
    });
    return t;
  }
  template <typename F>
  void Group(F f) {
    doc.BeginUndo();
    f();
    doc.AcceptUndo("test");
  }
  // The chord between anchors 9 and 20, which lie 11 frames apart. At n = 14, s is 5/11 and y is
  // 0.1676 - 0.1276 * 5/11 = 0.1096, while Tracked(14).y is 0.1216.
  Point Line(int32_t n) {
    const Point a = Tracked(9), b = Tracked(20);
    const double s = (n - 9) / 11.0;
    return a + (b - a) * s;
  }
};

TEST_F(HandAnimTest, ClosedSpanIsTheLineBetweenItsAnchors) {
  const int32_t t = SpanTracker(true);
  // Naming frame 14 with a last argument of 0 fills the whole closed span, not just that frame.
  Group([&] { axs.HandInterpolateTrk(t, 14, 0); });
  for (int32_t n = 10; n < 20; ++n) {
    const TrackerHist h = axs.GetTrkHist(t, n);
    EXPECT_EQ(h.flags, TRK_FLAGS_TRACKED) << n;
    EXPECT_NEAR(h.u, Line(n).x, 1e-6) << n;
    EXPECT_NEAR(h.v, Line(n).y, 1e-6) << n;
    // A zero fom tells interpolated records from the tracked ones, which carry 0.8.
    EXPECT_EQ(h.fom, 0.0f);
  }
  // The anchors themselves are not written.
  EXPECT_EQ(axs.GetTrkHist(t, 20).fom, 0.8f);
  EXPECT_EQ(axs.GetTrkHist(t, 9).fom, 0.8f);
}

TEST_F(HandAnimTest, KeyInsideTheSpanBendsTheSpline) {
  const int32_t t = SpanTracker(true);
  const Point key(0.1, 0.6);
  Group([&] { axs.SetTrkKey(t, 15, key, true); });  // setting the key re-interpolates
  const TrackerHist k = axs.GetTrkHist(t, 15);
  EXPECT_EQ(k.flags, TRK_FLAGS_KEY);
  EXPECT_FLOAT_EQ(k.u, 0.1f);
  EXPECT_FLOAT_EQ(k.v, 0.6f);
  // The key joins the two anchors as a third knot, so both sides of frame 15 follow one spline.
  const double xs[] = {9, 15, 20}, us[] = {Tracked(9).x, key.x, Tracked(20).x}, vs[] = {Tracked(9).y, key.y, Tracked(20).y};
  double u2[3], v2[3];
  CuSplineSetup(xs, us, 3, u2);
  CuSplineSetup(xs, vs, 3, v2);
  for (int32_t n : {10, 12, 17, 19}) {
    const TrackerHist h = axs.GetTrkHist(t, n);
    EXPECT_EQ(h.flags, TRK_FLAGS_TRACKED);
    EXPECT_NEAR(h.u, CuSplineEval(xs, us, u2, 3, n), 1e-6) << n;
    EXPECT_NEAR(h.v, CuSplineEval(xs, vs, v2, 3, n), 1e-6) << n;
    EXPECT_GT(std::fabs(h.v - Line(n).y), 1e-3) << n;  // off the straight line
  }
}

TEST_F(HandAnimTest, OpenSpanEndsAtTheFrameAsked) {
  const int32_t t = SpanTracker(false);
  Group([&] { axs.HandInterpolateTrk(t, 14, 0); });
  for (int32_t n = 10; n <= 14; ++n) {
    EXPECT_EQ(axs.GetTrkHist(t, n).flags, TRK_FLAGS_TRACKED) << n;
    // Only the earlier anchor: a constant.
    EXPECT_NEAR(axs.GetTrkHist(t, n).u, Tracked(9).x, 1e-6);
  }
  // With no switch-off frame, the fill stops at the requested frame 14 and leaves the rest of the
  // gap empty.
  for (int32_t n = 15; n < 20; ++n) EXPECT_EQ(axs.GetTrkHist(t, n).flags, 0u) << n;
  EXPECT_EQ(axs.GetTrkHist(t, 20).fom, 0.8f);
}

TEST_F(HandAnimTest, DisabledFramesAndSingleFrameMode) {
  const int32_t t = SpanTracker(true);
  Group([&] {
    // Off at 13 and on again at 14 disables exactly one frame inside the span.
    axs.SetTrkEnabled(t, 13, false);
    axs.SetTrkEnabled(t, 14, true);
  });
  Group([&] { axs.HandInterpolateTrk(t, 11, 0); });
  const TrackerHist d = axs.GetTrkHist(t, 13);
  EXPECT_EQ(d.flags, TRK_FLAGS_DISABLED);
  EXPECT_EQ(d.u, 0.0f);
  EXPECT_EQ(d.v, 0.0f);
  const TrackerHist whole = axs.GetTrkHist(t, 16);
  Group([&] {
    // Clearing the earlier results keeps stale records from satisfying the checks below; only
    // frame 16 may come back.
    for (int32_t n = 10; n < 20; ++n) axs.SetTrkFrame(t, n, 0, Point(), 0, true);
    axs.HandInterpolateTrk(t, 16, 1);
  });
  EXPECT_EQ(axs.GetTrkHist(t, 16).u, whole.u);
  EXPECT_EQ(axs.GetTrkHist(t, 16).flags, TRK_FLAGS_TRACKED);
  for (int32_t n : {10, 15, 17, 19}) EXPECT_EQ(axs.GetTrkHist(t, n).flags, 0u) << n;
}

TEST_F(HandAnimTest, KeyJustBeforeTheSpanMovesItsAnchor) {
  const int32_t t = SpanTracker(true);
  Group([&] { axs.HandInterpolateTrk(t, -1, -1); });
  const float before = axs.GetTrkHist(t, 12).u;
  Group([&] { axs.SetTrkKey(t, 9, Point(0.4, 0.0), true); });
  EXPECT_NE(axs.GetTrkHist(t, 12).u, before);
  const Point a(0.4, 0.0), b = Tracked(20);
  // Frame 12 is 3/11 of the way from 9 to 20: 0.4 - 0.3 * 3/11 is about 0.318, against -0.14
  // before the key.
  EXPECT_NEAR(axs.GetTrkHist(t, 12).u, a.x + (b.x - a.x) * 3 / 11.0, 1e-6);
}

TEST_F(HandAnimTest, BackwardTrackerSpan) {
  const int32_t t = scene.AddTracker();
  scene.Fill([&] { doc.SetInt(1, A_TRACKER, t, TRACKER_BWD); });
  Group([&] {
    axs.SetTrkEnabled(t, 40, true);
    for (int32_t n = 0; n <= 40; ++n)
      if (n < 10 || n > 19) axs.SetTrkFrame(t, n, TRK_FLAGS_TRACKED, Tracked(n), 0.8, true);
    // Hand-animated on 10-19 read backwards: on at 19, off at 9.
    axs.SetTrkHandAnimated(t, 19, true);
    // Read backwards, 9 is the first frame past the span, so the anchors are again 9 and 20 and
    // Line still applies.
    axs.SetTrkHandAnimated(t, 9, false);
  });
  for (int32_t n = 0; n < 25; ++n) EXPECT_EQ(axs.IsTrkHandAnimated(t, n), n >= 10 && n <= 19) << n;
  Group([&] { axs.HandInterpolateTrk(t, 15, 0); });
  for (int32_t n = 10; n <= 19; ++n) {
    EXPECT_EQ(axs.GetTrkHist(t, n).flags, TRK_FLAGS_TRACKED);
    EXPECT_NEAR(axs.GetTrkHist(t, n).u, Line(n).x, 1e-6) << n;
  }
}

TEST_F(HandAnimTest, LockedTrackerIsLeftAlone) {
  const int32_t t = SpanTracker(true);
  scene.Fill([&] { doc.SetInt(1, A_TRACKER, t, TRACKER_DONE); });
  // Taken after the lock is set, so the comparison covers only the refused interpolation.
  const std::string before = scene.Bytes();
  const int32_t complaints = scene.hooks.complaints;
  Group([&] { axs.HandInterpolateTrk(t, 12, 0); });
  EXPECT_EQ(scene.Bytes(), before);
  EXPECT_EQ(scene.hooks.complaints, complaints + 1);
}

}  // namespace
