// The shell entry of erratic-tracker detection: the result becomes the
// tracker selection in one undo step.
#include "viewmodel/base/erraticcmd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "scenedb/shotattr.h"
#include "support/trkscene.h"
#include "tracking/erratic.h"

namespace {

// Trackers on a rigid field seen by a sideways-moving camera; the first
// three jump up by 30 pixels in mid-life.
void Fill(TrkScene& sc) {
  // A fixed seed gives the same field in each run, so the tracker numbers the test relies on do
  // not shift.
  std::mt19937 rng(2);
  std::uniform_real_distribution<double> U(0, 1);
  const double k = 1 / std::tan(0.45), aspect = 16.0 / 9.0;
  sc.Fill([&] {
    sc.doc.SetDouble(aspect, A_SHOT, sc.shot, SHOT_ASPECT);
    sc.doc.SetInt(1920, A_SHOT, sc.shot, SHOT_IMGWIDTH);
  });
  for (int i = 0; i < 60; ++i) {
    const double X = -10 + 20 * U(rng), Y = -4 + 8 * U(rng), Z = -10 - 20 * U(rng);
    const int32_t t = sc.AddTracker();
    sc.Fill([&] {
      for (int f = 0; f < 100; ++f) {
        const double cx = -2 + 0.04 * f;
        double u = k * (X - cx) / -Z, v = -k * aspect * Y / -Z;
        // The image is 2 units wide over 1920 pixels, so a pixel is 1/960; v also carries the
        // aspect, which makes 30 pixels about 0.056.
        if (i < 3 && f >= 50) v += 30.0 * aspect / 960;  // across the epipolar lines
        // A frame where the point leaves the image gets no position, so a track can cover only
        // part of the shot.
        if (std::fabs(u) > 1 || std::fabs(v) > 1) continue;
        sc.axs().SetTrkFrame(t, f, TRK_FLAGS_TRACKED, Point(u, v), 0.9, true);
      }
      sc.axs().SetTrkEnabled(t, 0, true);
    });
  }
}

TEST(FindErraticTrackers, SelectsTheResultAsOneUndoStep) {
  TrkScene sc(100);
  Fill(sc);
  SceneDoc& doc = sc.doc;
  doc.activeObject = sc.camera;
  // Tracker 40 is selected beforehand so that the undo has an earlier selection to bring back.
  sc.Fill([&] { sc.axs().SetTrkSelected(40, true); });
  sc.axs().MarkSelectionStale();
  std::vector<int32_t> ref;
  std::string refReport;
  {
    ErraticDetector det(doc, sc.camera);
    det.Run(ref, refReport);
  }
  ASSERT_FALSE(ref.empty());
  std::string report;
  // With -1 for the object the result must match the direct run on the camera, which was made the
  // active object above.
  const int32_t n = FindErraticTrackers(doc, -1, "", report);
  EXPECT_EQ(n, static_cast<int32_t>(ref.size()));
  EXPECT_EQ(report, refReport);
  std::vector<int32_t> sel;
  for (int32_t i = 0; i < sc.axs().NSelected(); ++i) sel.push_back(sc.axs().NthSelected(i));
  EXPECT_EQ(sel, ref);
  for (int32_t t : {0, 1, 2}) EXPECT_TRUE(sc.axs().IsTrkSelected(t)) << t;
  Str label;
  ASSERT_TRUE(doc.GetUndoText(label, 0));
  EXPECT_STREQ(label.Text(), "Select Erratic Trackers");
  doc.UndoStep();
  ASSERT_EQ(sc.axs().NSelected(), 1);
  EXPECT_EQ(sc.axs().NthSelected(0), 40);
  // An unknown object gives -1 and a message, which keeps it apart from 0 trackers found.
  EXPECT_EQ(FindErraticTrackers(doc, 99, "", report), -1);
  EXPECT_EQ(report, "There is no such object.\n");
}

}  // namespace
