// Automatic placement over a scene document: a placement that fails leaves
// the scene file's bytes as they were, old constraints included.
#include "commands/ctlcmd.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scenedb/iosvc.h"
#include "support/readfile.h"
#include "support/tempdir.h"
#include "tracking/solvedkit.h"
#include "tracking/trkaxs.h"

namespace {

TEST(AutoPlaceScene, FailuresLeaveTheSceneBytesAsTheyWere) {
  struct Case {
    const char* what;
    int32_t selected;   // trackers of the plane selected, from the first
    bool onOnePoint;    // the selected trackers solved at one point
  } cases[] = {
      {"two selected points", 2, false},
      // Every inlier on the origin: a radius of 0 to scale by.
      {"three selected points at one place", 3, true},
  };
  for (const Case& c : cases) {
    trktest::SolvedScene sc(4);
    SceneDoc& doc = sc.scene.doc;
    TrkAxs& axs = sc.scene.axs();
    std::vector<int32_t> plane;
    for (int i = 0; i < 12; ++i) {
      const bool same = c.onOnePoint && i < c.selected;
      plane.push_back(sc.Track(sc.InFront(same ? 22 : 20 + i % 4, same ? 0 : -3 + 0.5 * i, -2), 0, 3));
    }
    const int32_t above = sc.Track(sc.InFront(21, 1, 1.5), 0, 3);
    sc.scene.Fill([&] {
      axs.SetTrkAxisLock(above, 7);  // an old constraint the failure keeps
      for (int32_t i = 0; i < c.selected; ++i) axs.SetTrkSelected(plane[size_t(i)], true);
    });
    TempDir dir;
    auto bytes = [&] {
      const std::string path = dir.File("scene.zvj");
      EXPECT_EQ(WriteScene(doc, path.c_str()), 1);
      return ReadBytes(path);
    };
    const std::string before = bytes();
    int32_t object = sc.scene.camera;
    std::string failure;
    // Inside an undo group, as the program runs it.
    auto place = [&](bool onlySelected) {
      doc.BeginUndo();
      const int32_t r = RunAutoPlace(doc, object, onlySelected, &failure);
      doc.AcceptUndo("Place");
      return r;
    };
    EXPECT_EQ(place(true), 0) << c.what;
    EXPECT_EQ(failure, "No possible ground/wall planes") << c.what;
    EXPECT_EQ(bytes(), before) << c.what;
    // The same scene with every tracker counted is placed.
    EXPECT_EQ(place(false), 1) << c.what << ": " << failure;
    EXPECT_NE(bytes(), before) << c.what;
  }
}

}  // namespace
