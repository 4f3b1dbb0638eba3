/*
 * Projects a known grid of rays through a lens solver, stores the image points as tracker
 * positions in a scene, then has SceneGroovy collect them, measure its error and write results
 * back to the trackers. Both solvers get the same lens settings, so hardly any error may remain.
 */
#include "scripting/groovyscene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "scenedb/rowattr.h"
#include "support/trkscene.h"

// The grid solver reads a scene's Grid trackers and writes back what it found.
TEST(SceneGroovy, ReadsGridTrackersAndWritesResults) {
  TrkScene s(3);
  QyLensSolver cam;
  cam.aspect = s.Aspect();
  cam.invAspect = 1 / cam.aspect;
  cam.lensfov = 1.0;
  cam.quadratic = -0.05;
  ASSERT_TRUE(cam.SetLensType(1, 0x10));
  std::vector<int32_t> ids;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 5; ++c) {
      const int32_t t = s.AddTracker();
      ids.push_back(t);
      s.Fill([&] {
        const std::string name = "Grid" + std::to_string(c) + "x" + std::to_string(r);
        s.doc.SetString(name.c_str(), A_TRACKER, t, TRACKER_NAME);
        for (int f = 0; f < 2; ++f) {
          // Frame 1 shifts each ray by 0.05 in x and deepens it by column: column 4 gives x 0.45
          // and z -1.9, while column 0 stays at z -1.5.
          const double d[3] = {(c - 2) * 0.2 + 0.05 * f, (r - 1.5) * 0.2, -1.5 - 0.1 * f * c};
          double p[2];
          cam.RayToImage(d, p);
          s.axs().SetTrkEnabled(t, f, true);
          s.axs().SetTrkFrame(t, f, 15, Point(p[0], p[1]), 0.0, false);
        }
      });
    }
  SceneGroovy g(s.doc, s.camera);
  EXPECT_EQ(g.frameCount, 3);
  g.quadratic = -0.05;
  g.lensfov = 1.0;
  ASSERT_TRUE(g.SetLensType(1, 0x10));
  g.CollectTrackers();
  ASSERT_EQ(g.frameCount, 2);  // the untracked last frame is dropped
  ASSERT_EQ(g.trackers.size(), 20u);
  EXPECT_EQ(g.framePoints[1], 20);
  EXPECT_LT(g.ErrorRms(), 1e-3);  // positions are stored in single precision
  s.Fill([&] {
    g.SetErrors();
    g.SaveTrk();
  });
  EXPECT_LT(s.doc.GetDouble(A_TRACKER, ids[7], TRACKER_ERR), 1e-6);
  EXPECT_EQ(s.doc.GetInt(A_TRACKER, ids[7], TRACKER_ISSOLVED), 1);
}
