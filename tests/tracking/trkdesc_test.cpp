// The description text of a tracker.
#include "tracking/trkdesc.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "scene/objects.h"
#include "tracking/testkit.h"

namespace {

using namespace trktest;

// Sets up one named tracker, changes a few of its attributes per case and compares the whole text
// DescribeTrk returns. The text is built from lines joined by CR LF, and a line is present only
// when its data is, so the expected strings also fix which lines are left out and in what order
// they come. The base state made in SetUp matters to the cases: a world size of 1 gives five
// decimals, and axis setting 0 shows coordinates unchanged.
class TrkDescTest : public TrkFixture {
 protected:
  void SetUp() override {
    t = scene.AddTracker();
    scene.Fill([&] {
      doc.SetString("Tracker7", A_TRACKER, t, TRACKER_NAME);
      doc.SetDouble(1.0, A_OBJECT, scene.camera, OBJ_WLDSZ);
      doc.SetInt(0, A_SCENE, SCENE_AXES);
    });
  }
  // The default frame 5 is the one the tracked cases write, so the 2D line appears without passing
  // a frame.
  std::string Describe(int32_t n = 5) {
    Str s;
    DescribeTrk(axs, t, n, s);
    return s.Text();
  }
  void Set(const std::function<void()>& f) { scene.Fill(f); }
  int32_t t = -1;
};

TEST_F(TrkDescTest, Texts) {
  // Image 1920 x 1080 (nothing recorded).
  struct Case {
    const char* what;
    std::function<void(SceneDoc&, int32_t)> set;
    const char* want;
  };
  const Case cases[] = {
      {"plain", [](SceneDoc&, int32_t) {}, "Tracker7"},
      {"zero-weighted and far",
       [](SceneDoc& d, int32_t t) {
         d.SetInt(1, A_TRACKER, t, TRACKER_ISZWT);
         d.SetInt(1, A_TRACKER, t, TRACKER_WANTFAR);
       },
       "Tracker7 (ZWT, far)"},
      {"every status word",
       [](SceneDoc& d, int32_t t) {
         d.SetInt(1, A_TRACKER, t, TRACKER_ISZWT);
         d.SetInt(1, A_TRACKER, t, TRACKER_CLIFF);
         d.SetInt(1, A_TRACKER, t, TRACKER_ISSEED);
         // Only the pegged bit is set and none of the three axis bits, so no lock line follows.
         d.SetInt(0x10, A_TRACKER, t, TRACKER_AXLOCK);
         d.SetInt(2, A_TRACKER, t, TRACKER_ISSOLVED);
         d.SetInt(0, A_TRACKER, t, TRACKER_EXPORTABLE);
       },
       "Tracker7 (ZWT, cliffhanger, seed, pegged, mocap, no export)\r\n3D: 0.00000, 0.00000, 0.00000\r\n"
       "Error: 0.00 hpix"},
      {"tracked",
       [](SceneDoc& d, int32_t t) {
         TrkAxs& a = Trk(d);
         // Positions from -1 to 1 map onto the image: (0.5 + 1) / 2 * 1920 = 1440 and (-0.5 + 1) /
         // 2 * 1080 = 270.
         a.SetTrkFrame(t, 5, TRK_FLAGS_TRACKED, Point(0.5, -0.5), 0.9, true);
         a.SetTrkEnabled(t, 0, true);
       },
       "Tracker7\r\n2D: 1440.0, 270.0"},
      {"tracked on a disabled frame",
       [](SceneDoc& d, int32_t t) {
         Trk(d).SetTrkFrame(t, 5, TRK_FLAGS_TRACKED, Point(-1, 1), 0.9, true);
       },
       "Tracker7\r\n2D: 0.0, 1080.0"},
      {"locks",
       [](SceneDoc& d, int32_t t) {
         // Bits 1 and 4 lock X and Z, so the seed's Y value of -2.25 is not shown.
         d.SetInt(5, A_TRACKER, t, TRACKER_AXLOCK);
         d.SetVector(Vector(1.5, -2.25, 3.125), A_TRACKER, t, TRACKER_SEED);
       },
       "Tracker7\r\nLocks: x=1.50000 z=3.12500"},
      {"locks, Y up: the internal Z lock is the user's y",
       [](SceneDoc& d, int32_t t) {
         d.SetInt(1, A_SCENE, SCENE_AXES);
         d.SetInt(4, A_TRACKER, t, TRACKER_AXLOCK);
         d.SetVector(Vector(1.5, -2.25, 3.125), A_TRACKER, t, TRACKER_SEED);
       },
       "Tracker7\r\nLocks: y=3.12500"},
      {"locked to a link with a distance",
       [](SceneDoc& d, int32_t t) {
         d.SetInt(7, A_TRACKER, t, TRACKER_AXLOCK);
         // The link is a tracker index, so 1 names the tracker called Other that is added before
         // the loop. A linked tracker shows that name in place of its seed values.
         d.SetInt(1, A_TRACKER, t, TRACKER_LINK);
         d.SetDouble(2.5, A_TRACKER, t, TRACKER_DIST);
       },
       "Tracker7\r\nXYZ locked to: Other distance 2.50000"},
      {"locked to a link",
       [](SceneDoc& d, int32_t t) {
         // Bit 2 is the internal Y lock, which axis setting 2 presents as Z.
         d.SetInt(2, A_TRACKER, t, TRACKER_AXLOCK);
         d.SetInt(1, A_TRACKER, t, TRACKER_LINK);
         d.SetInt(2, A_SCENE, SCENE_AXES);
       },
       "Tracker7\r\nZ locked to: Other"},
      {"solved, Z up",
       [](SceneDoc& d, int32_t t) {
         d.SetInt(1, A_TRACKER, t, TRACKER_ISSOLVED);
         d.SetVector(Vector(1, 2, 3), A_TRACKER, t, TRACKER_SOLVE);
         // The error is scaled by half the image width: 0.001 * 960 = 0.96.
         d.SetDouble(0.001, A_TRACKER, t, TRACKER_ERR);
       },
       "Tracker7\r\n3D: 1.00000, 2.00000, 3.00000\r\nError: 0.96 hpix"},
      {"solved, Y up",
       [](SceneDoc& d, int32_t t) {
         // Axis setting 1 shows (x, z, -y), so (1, 2, 3) becomes (1, 3, -2); setting 2 shows (x,
         // z, y).
         d.SetInt(1, A_SCENE, SCENE_AXES);
         d.SetInt(1, A_TRACKER, t, TRACKER_ISSOLVED);
         d.SetVector(Vector(1, 2, 3), A_TRACKER, t, TRACKER_SOLVE);
       },
       "Tracker7\r\n3D: 1.00000, 3.00000, -2.00000\r\nError: 0.00 hpix"},
      {"solved, Y up, right-handed the other way",
       [](SceneDoc& d, int32_t t) {
         d.SetInt(2, A_SCENE, SCENE_AXES);
         d.SetInt(1, A_TRACKER, t, TRACKER_ISSOLVED);
         d.SetVector(Vector(1, 2, 3), A_TRACKER, t, TRACKER_SOLVE);
       },
       "Tracker7\r\n3D: 1.00000, 3.00000, 2.00000\r\nError: 0.00 hpix"},
  };
  const int32_t other = scene.AddTracker();
  Set([&] { doc.SetString("Other", A_TRACKER, other, TRACKER_NAME); });
  // The link cases rely on this index, so stop here if it differs.
  ASSERT_EQ(other, 1);
  for (const Case& c : cases) {
    const std::string before = scene.Bytes();
    doc.BeginUndo();
    c.set(doc, t);
    doc.AcceptUndo("case");
    EXPECT_EQ(Describe(), c.want) << c.what;
    // Undoing the case gives the next one the same base state; the byte comparison proves that
    // nothing carries over.
    doc.UndoStep();
    ASSERT_EQ(scene.Bytes(), before);
  }
}

TEST_F(TrkDescTest, DecimalsFollowTheWorldSize) {
  struct Case {
    double world;
    const char* want;
  };
  // Decimals drop by one for each power of ten in size: 5 at 1, 8 at 0.001 and 3 at 120. They stop
  // at 0, where 0.125 prints as 0.
  const Case cases[] = {
      {0.001, "3D: 0.12500000, 0.00000000, 0.00000000"},
      {1.0, "3D: 0.12500, 0.00000, 0.00000"},
      {120.0, "3D: 0.125, 0.000, 0.000"},
      {1000000.0, "3D: 0, 0, 0"},
      {1e9, "3D: 0, 0, 0"},
      {0.0, "3D: 0.12500, 0.00000, 0.00000"},  // no scale: as for size 1
      {-5.0, "3D: 0.12500, 0.00000, 0.00000"},
  };
  Set([&] {
    doc.SetInt(1, A_TRACKER, t, TRACKER_ISSOLVED);
    doc.SetVector(Vector(0.125, 0, 0), A_TRACKER, t, TRACKER_SOLVE);
  });
  for (const Case& c : cases) {
    Set([&] { doc.SetDouble(c.world, A_OBJECT, scene.camera, OBJ_WLDSZ); });
    const std::string d = Describe();
    const size_t at = d.find("3D: ");
    ASSERT_NE(at, std::string::npos);
    // Cuts out just the 3D line, since the error line follows it.
    EXPECT_EQ(d.substr(at, d.find("\r\n", at) - at), c.want) << c.world;
  }
}

TEST_F(TrkDescTest, ObjectLineWithSeveralObjectsAndItsCamera) {
  const int32_t mover = scene.AddMoving();
  Set([&] {
    doc.SetString("Truck", A_OBJECT, mover, OBJ_NAME);
    doc.SetInt(mover, A_TRACKER, t, TRACKER_OBJ);
    doc.SetDouble(100.0, A_OBJECT, scene.camera, OBJ_WLDSZ);  // the camera's size counts
    // The two sizes would give different decimals, 3 for the camera's 100 and 5 for the mover's 1,
    // so the three decimals expected below show which was used.
    doc.SetDouble(1.0, A_OBJECT, mover, OBJ_WLDSZ);
    doc.SetInt(1, A_TRACKER, t, TRACKER_ISSOLVED);
  });
  EXPECT_EQ(Describe(), "Tracker7\r\nTruck\r\n3D: 0.000, 0.000, 0.000\r\nError: 0.00 hpix");
}

}  // namespace
