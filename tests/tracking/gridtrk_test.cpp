/*
 * Checks which trackers are collected into a GridRectifier by their grid names, and that too few
 * of them are refused. The fixture's Add writes one named tracker with a record at frame 5, so a
 * query at frame 50 collects none. CollectGridTrackers fills the rectifier and returns the number
 * taken, and Run then works on it.
 */
#include "tracking/gridtrk.h"

#include <gtest/gtest.h>

#include "testkit.h"

namespace {

class GridTrkTest : public trktest::TrkFixture {
 protected:
  int32_t Add(const char* name, const Point& uv, uint32_t flags = TRK_FLAGS_TRACKED, bool shown = true) {
    const int32_t t = scene.AddTracker();
    scene.Fill([&] {
      doc.SetString(name, A_TRACKER, t, TRACKER_NAME);
      axs.SetTrkEnabled(t, 0, true);
      axs.SetTrkFrame(t, 5, flags, uv, 0.9, false);
      if (!shown) axs.SetTrkShown(t, false);
    });
    return t;
  }
};

}  // namespace

TEST_F(GridTrkTest, CollectsShownTrackedGridTrackers) {
  Add("Grid0x0", Point(0.0, 0.0));
  Add("Grid1x0", Point(0.1, 0.0));
  Add("Grid0x1", Point(0.0, 0.1));
  Add("Grid-1x-1", Point(-0.1, -0.1));
  Add("Grid2x3", Point(0.2, 0.3), TRK_FLAGS_TRACKED, false);  // hidden
  Add("Grid3x3", Point(0.3, 0.3), TRK_FLAGS_LOST);            // not tracked at the frame
  Add("Grid2", Point(0.2, 0.0));                               // one number
  Add("Tracker9", Point(0.5, 0.5));
  GridRectifier r;
  EXPECT_EQ(CollectGridTrackers(axs, scene.camera, 5, 2.0, r), 4);
  ASSERT_EQ(r.gridPts.size(), 4u);
  // The minus sign in "Grid-1x-1" belongs to the number, and points keep the order in which the
  // trackers were added.
  EXPECT_EQ(r.gridPts[3].x, -1.0);
  EXPECT_NEAR(r.imagePts[1].x, 0.2, 1e-7);  // u (stored as float) times the aspect
  EXPECT_EQ(r.box.minX, -1);
  EXPECT_EQ(r.box.maxY, 1);
  GridRectifier none;
  EXPECT_EQ(CollectGridTrackers(axs, scene.camera, 50, 2.0, none), 0);
}

TEST_F(GridTrkTest, ThreeTrackersAreTooFewToRectify) {
  Add("Grid0x0", Point(0.0, 0.0));
  Add("Grid1x0", Point(0.1, 0.0));
  Add("Grid0x1", Point(0.0, 0.1));
  GridRectifier r;
  // Collecting three points works; the refusal comes from Run.
  ASSERT_EQ(CollectGridTrackers(axs, scene.camera, 5, 1.0, r), 3);
  std::string msg;
  EXPECT_FALSE(r.Run(5, "u.exr", "r.exr", "", msg));
  EXPECT_EQ(msg, "Too few trackers to calibrate.");
}
