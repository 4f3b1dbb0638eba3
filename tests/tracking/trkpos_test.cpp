// Seed and solved positions: the seed rule with axis locks, world positions
// of camera, moving-object and far trackers, projection against a pinhole
// camera written out by hand, the per-frame path, dropping onto a mesh and
// nudging seeds.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "lens/lenseng.h"
#include "scene/objlens.h"
#include "scene/objtab.h"
#include "tracking/testkit.h"

namespace {

using namespace trktest;

constexpr double kDeg = std::numbers::pi / 180.0;

// Reads the stored seed as 24 bytes, three doubles, without the lock rule that GetTrkSeed applies.
// Tests use it to see what was really written.
Vector Seed(SceneDoc& doc, int32_t t) {
  Vector v;
  doc.GetValue(DT_VEC, &v, 24, A_TRACKER, t, TRACKER_SEED);
  return v;
}

// A tolerance of 0 asks for exact equality on all three axes, which the tests use where a value
// must not have been recalculated.
void ExpectNear(const Vector& a, const Vector& b, double tol, const char* what = "") {
  EXPECT_NEAR(a.x, b.x, tol) << what;
  EXPECT_NEAR(a.y, b.y, tol) << what;
  EXPECT_NEAR(a.z, b.z, tol) << what;
}

class TrkPosTest : public TrkFixture {
 protected:
  void SetUp() override {
    moving = scene.AddMoving();
    // Only frames 0 to 4 get poses and a field of view here, so tests that need a pose stay in
    // that range. The camera and the object both move and turn from frame to frame, so using the
    // wrong frame changes the result. At frame 3 the camera is at (2.5, -2, 1.5) and the object at
    // (2, 9, 1).
    for (int32_t f = 0; f < 5; ++f) {
      scene.SetPose(scene.camera, f, Vector(1.0 + 0.5 * f, -2.0, 1.5), Vector(80 * kDeg, 10 * kDeg + 0.02 * f, 3 * kDeg));
      scene.SetFov(scene.camera, f, 50 * kDeg);
      scene.SetPose(moving, f, Vector(2.0, 6.0 + f, 1.0), Vector(5 * kDeg, 30 * kDeg * f, 0));
    }
  }
  template <typename F>
  void Group(F f) {
    doc.BeginUndo();
    f();
    doc.AcceptUndo("test");
  }
  // Normalised image position of a world point by the pinhole model: camera
  // axes from the pose rows, looking down -Z, focal 1/tan(fov/2) across the
  // width and aspect times that down the height, v growing downwards.
  Point Pinhole(const Vector& w, int32_t f, double fov) {
    const Transform T = scene.Pose(scene.camera, f);
    const Vector d = w - T.Row(3);
    // The dot products with the pose rows give the point in camera coordinates. A point in front
    // has a negative cz, hence the division by -cz below; callers must not pass a point with cz
    // equal to 0.
    const double cx = Dot(d, T.Row(0)), cy = Dot(d, T.Row(1)), cz = Dot(d, T.Row(2));
    // At 50 degrees fx is 1/tan(25 degrees), about 2.14.
    const double fx = 1.0 / std::tan(fov / 2), fy = fx * scene.Aspect();
    return Point(fx * cx / -cz, -fy * cy / -cz);
  }
  // Set by SetUp; -1 means that no object has been added yet.
  int32_t moving = -1;
};

TEST_F(TrkPosTest, SeedTakesTheSolveOnUnlockedAxes) {
  const int32_t t = scene.AddTracker();
  const Vector seed(1, 2, 3), solve(7, 8, 9);
  scene.Fill([&] {
    doc.SetVector(seed, A_TRACKER, t, TRACKER_SEED);
    axs.SetTrkSolved(t, solve, 1);
  });
  struct Case {
    int32_t locks, isSeed;
    Vector want;
  };
  // Bits 1, 2 and 4 take X, Y and Z from the seed and the other axes come from the solve: locks 1
  // gives (1, 8, 9) and locks 6 gives (7, 2, 3). The extra bit in 0x17 changes nothing, and a seed
  // tracker uses its whole seed even without locks.
  const Case cases[] = {
      {0, 0, solve}, {1, 0, Vector(1, 8, 9)}, {7, 0, seed}, {0x17, 0, seed}, {0, 1, seed}, {6, 0, Vector(7, 2, 3)},
  };
  for (const Case& c : cases) {
    scene.Fill([&] {
      doc.SetInt(c.locks, A_TRACKER, t, TRACKER_AXLOCK);
      doc.SetInt(c.isSeed, A_TRACKER, t, TRACKER_ISSEED);
    });
    ExpectNear(axs.GetTrkSeed(t), c.want, 0, "seed rule");
  }
}

TEST_F(TrkPosTest, SeedWorldRoundTrips) {
  for (int32_t o : {scene.camera, moving}) {
    for (int32_t far : {0, 1}) {
      const int32_t t = scene.AddTracker(o);
      scene.Fill([&] {
        doc.SetInt(far, A_TRACKER, t, TRACKER_WANTFAR);
        // With all three axes locked, the seed rule tested above takes every axis from the stored
        // seed.
        doc.SetInt(7, A_TRACKER, t, TRACKER_AXLOCK);
      });
      const Vector w(3.5, -1.25, 0.75);
      Group([&] { axs.SetTrkSeedWorld(t, 3, w); });
      Vector back;
      EXPECT_EQ(axs.GetTrkSeedWorld(t, 3, back), 1);
      ExpectNear(back, w, 1e-12, "round trip");
      const Vector s = Seed(doc, t);
      if (far) {
        // A far seed is an offset from the object's position with no rotation applied. For the
        // camera at frame 3 it is (3.5, -1.25, 0.75) minus (2.5, -2, 1.5), which is (1, 0.75,
        // -0.75).
        ExpectNear(s, w - scene.Pose(o, 3).Row(3), 1e-12, "far: minus the path position");
      } else if (o == scene.camera) {
        ExpectNear(s, w, 0, "camera: unchanged");
      } else {
        // Vectors multiply the pose from the left, so an object-space seed times the pose is the
        // world position.
        ExpectNear(s * scene.Pose(o, 3), w, 1e-12, "moving: object space");
      }
    }
  }
}

TEST_F(TrkPosTest, SolvedWorldPositions) {
  const int32_t unsolved = scene.AddTracker();
  // A recognisable value, to show that a failed call leaves the output as it was.
  Vector out(5, 5, 5);
  EXPECT_FALSE(axs.GetTrkSolvedWorld(unsolved, 0, out));
  EXPECT_EQ(out.x, 5.0);
  const int32_t far = scene.AddTracker(moving);
  scene.Fill([&] {
    axs.SetTrkSolved(far, Vector(0, 0, 1), 1);
    doc.SetInt(1, A_TRACKER, far, TRACKER_GOTFAR);
  });
  for (int32_t f = 0; f < 5; ++f) {
    ASSERT_TRUE(axs.GetTrkSolvedWorld(far, f, out));
    // The object's rotation must not turn the far offset, though the object turns 30 degrees a
    // frame. At frame 3 the expected position is (2, 9, 2).
    ExpectNear(out, Vector(0, 0, 1) + scene.Pose(moving, f).Row(3), 1e-12, "far at the path position");
  }
  const int32_t mocap = scene.AddTracker();
  // Solved state 2 takes the position from the per-frame path instead of one fixed point. Only
  // frame 2 gets a sample, so frames 1 and 90 must fail.
  scene.Fill([&] {
    axs.SetTrkSolved(mocap, Vector(), 2);
    axs.SetTrkIndPath(mocap, 2, Vector(1, 2, 3), 2);
  });
  EXPECT_TRUE(axs.GetTrkSolvedWorld(mocap, 2, out));
  ExpectNear(out, Vector(1, 2, 3), 1e-6);
  EXPECT_FALSE(axs.GetTrkSolvedWorld(mocap, 1, out));
  EXPECT_FALSE(axs.GetTrkSolvedWorld(mocap, 90, out));
}

TEST_F(TrkPosTest, ProjectionMatchesAPinholeCamera) {
  const Vector pts[] = {Vector(0.5, 0.25, -0.3), Vector(-1.0, 0.5, 0.2), Vector(0.1, -0.7, 0.9)};
  for (int32_t o : {scene.camera, moving}) {
    for (const Vector& local : pts) {
      const int32_t t = scene.AddTracker(o);
      scene.Fill([&] { axs.SetTrkSolved(t, local, 1); });
      for (int32_t f = 0; f < 5; ++f) {
        Vector w;
        ASSERT_TRUE(axs.GetTrkSolvedWorld(t, f, w));
        if (o == moving) ExpectNear(w, local * scene.Pose(moving, f), 1e-12);
        const Transform T = scene.Pose(scene.camera, f);
        // Row 2 of the pose points backwards from the view, so a negative dot product means that
        // the point is in front of the camera.
        const bool front = Dot(w - T.Row(3), T.Row(2)) < 0;
        Point uv;
        // The return value has to agree with the front test. For points behind the camera the
        // image position is not compared.
        EXPECT_EQ(axs.ProjectTrkSolved(t, f, uv), front);
        if (!front) continue;
        const Point want = Pinhole(w, f, 50 * kDeg);
        EXPECT_NEAR(uv.x, want.x, 1e-9);
        EXPECT_NEAR(uv.y, want.y, 1e-9);
      }
    }
  }
}

// Samples written with state 2 are the keys, and filling writes the other frames with state 1.
// Frame 15 lies halfway between the keys at 10 and 20, giving (5, 10, 15), and frame 0 takes the
// value of the first key. Keys keep state 2, and clearing brings the state back to 0.
TEST_F(TrkPosTest, PathFillInterpolatesBetweenSolvedSamples) {
  const int32_t t = scene.AddTracker();
  Group([&] {
    axs.SetTrkIndPath(t, 10, Vector(0, 0, 0), 2);
    axs.SetTrkIndPath(t, 20, Vector(10, 20, 30), 2);
    axs.FillTrkIndPathFromKeys(t);
  });
  Vector p;
  EXPECT_EQ(axs.GetTrkIndPath(t, 15, &p), 1);
  ExpectNear(p, Vector(5, 10, 15), 1e-5);
  EXPECT_EQ(axs.GetTrkIndPath(t, 20), 2);
  EXPECT_EQ(axs.GetTrkIndPath(t, 0, &p), 1);
  ExpectNear(p, Vector(0, 0, 0), 0);
  Group([&] { axs.ClearTrkIndPath(t); });
  EXPECT_EQ(axs.GetTrkIndPath(t, 10), 0);
}

// A mesh that is a disc of the plane z = centre.z, for every mesh row.
class PlaneHooks : public TrkHooks {
 public:
  // Returns how many times d must be added to s to reach the plane, or 0 for no hit. A ray
  // parallel to the plane returns early because the division by d.z would fail, and a point 0.3 or
  // more from the centre counts as a miss.
  double IntersectMesh(SceneDoc&, int32_t, int32_t, int32_t, const Vector& s, const Vector& d) override {
    ++calls;
    if (d.z == 0) return 0;
    const double D = (centre.z - s.z) / d.z;
    const Vector p = s + d * D;
    return std::hypot(p.x - centre.x, p.y - centre.y) < 0.3 ? D : 0;
  }
  // Placed for the camera pose of frame 2, (2, -2, 1.5), the frame the drop test uses.
  Vector centre{1.9, -1.7, 3.0};
  // Counts the queries, so a test can tell a mesh that was not asked from one that was missed.
  int32_t calls = 0;
};

TEST_F(TrkPosTest, DroppedTrackersLandOnThePlane) {
  PlaneHooks plane;
  // The previous hooks are put back at the end, because plane is a local object and must not stay
  // installed after the test returns.
  TrkHooks* prev = SetTrkHooks(&plane);
  scene.Fill([&] {
    doc.MakeNode(A_MESH, 0);
    doc.SetInt(1, A_MESH, 0, MESH_SHOW);
  });
  const int32_t hit = scene.AddTracker(), miss = scene.AddTracker(), untracked = scene.AddTracker();
  constexpr int32_t f = 2;
  // A point of the disc seen by the camera; the other tracker looks past it.
  const Vector target = plane.centre + Vector(0.05, 0.1, 0.0);
  const Point uv = Pinhole(target, f, 50 * kDeg);
  Group([&] {
    // All three are enabled and selected, so they differ only in their frame data: untracked gets
    // no position at frame f.
    for (int32_t t : {hit, miss, untracked}) {
      axs.SetTrkEnabled(t, 0, true);
      axs.SetTrkSelected(t, true);
    }
    axs.SetTrkFrame(hit, f, TRK_FLAGS_TRACKED, uv, 0.9, false);
    axs.SetTrkFrame(miss, f, TRK_FLAGS_TRACKED, uv + Point(0.8, 0.0), 0.9, false);
  });
  const std::string before = scene.Bytes();
  Group([&] { axs.DropSelTrkOnMesh(scene.camera, f); });
  ExpectNear(Seed(doc, hit), target, 1e-6, "the analytic hit");  // positions are stored as floats
  EXPECT_EQ(doc.GetInt(A_TRACKER, hit, TRACKER_ISSEED), 1);
  // A dropped tracker becomes a seed tracker with all three axes locked, and bit 0x8 is clear.
  EXPECT_EQ(doc.GetInt(A_TRACKER, hit, TRACKER_AXLOCK) & 0xF, 7);
  for (int32_t t : {miss, untracked}) {
    ExpectNear(Seed(doc, t), Vector(0, 0, 0), 0, "unchanged");
    EXPECT_EQ(doc.GetInt(A_TRACKER, t, TRACKER_ISSEED), 0);
    EXPECT_EQ(doc.GetInt(A_TRACKER, t, TRACKER_AXLOCK), 0);
  }
  // A hidden mesh is not asked.
  scene.Fill([&] { doc.SetInt(0, A_MESH, 0, MESH_SHOW); });
  // The first drop already asked the mesh, so the count must start again from zero.
  plane.calls = 0;
  Group([&] { axs.DropSelTrkOnMesh(scene.camera, f); });
  EXPECT_EQ(plane.calls, 0);
  (void)before;
  SetTrkHooks(prev);
}

// The first call, with factor 1, moves nothing but still turns each selected tracker into a
// complete seed. This shows the conversion apart from the scaling that the second call adds.
TEST_F(TrkPosTest, NudgingSeeds) {
  const int32_t plain = scene.AddTracker(), partial = scene.AddTracker(), zeroed = scene.AddTracker();
  const int32_t solved = scene.AddTracker();
  const Vector seed(1.0, 2.0, 0.5);
  scene.Fill([&] {
    for (int32_t t : {plain, partial, zeroed, solved}) {
      doc.SetVector(seed, A_TRACKER, t, TRACKER_SEED);
      doc.SetInt(1, A_TRACKER, t, TRACKER_ISSEL);
    }
    doc.SetInt(1, A_TRACKER, plain, TRACKER_ISSEED);
    // Only Y is locked here, and the unrelated bit 0x20 must survive when the other two axes
    // become locked.
    doc.SetInt(0x20 | 2, A_TRACKER, partial, TRACKER_AXLOCK);
    // Bit 0x8 makes a locked axis count as 0, so the seed (1, 2, 0.5) becomes (0, 2, 0.5). The bit
    // is then cleared, or the new seed would go on being read as 0.
    doc.SetInt(0x8 | 1, A_TRACKER, zeroed, TRACKER_AXLOCK);
    axs.SetTrkSolved(solved, Vector(4, 4, 4), 1);
  });
  // The selection flags were written straight into the rows, so the cached selection has to be
  // marked stale before the call reads it.
  axs.MarkSelectionStale();
  Group([&] { axs.ScaleSelTrkSeeds(1, 1.0, false); });
  ExpectNear(Seed(doc, plain), seed, 1e-12, "factor 1");
  EXPECT_EQ(doc.GetInt(A_TRACKER, partial, TRACKER_AXLOCK), 0x20 | 7);
  ExpectNear(Seed(doc, partial), seed, 1e-12);
  EXPECT_EQ(doc.GetInt(A_TRACKER, zeroed, TRACKER_AXLOCK), 7);
  ExpectNear(Seed(doc, zeroed), Vector(0, 2.0, 0.5), 1e-12, "locked X counted as 0");
  // An unlocked non-seed tracker becomes a seed tracker at its solve.
  EXPECT_EQ(doc.GetInt(A_TRACKER, solved, TRACKER_ISSEED), 1);
  ExpectNear(Seed(doc, solved), Vector(4, 4, 4), 1e-12);
  // A factor scales the distance from the camera.
  Group([&] { axs.ScaleSelTrkSeeds(1, 2.0, false); });
  // At frame 1 the camera is at (1.5, -2, 1.5), so the seed (1, 2, 0.5) is (-0.5, 4, -1) away from
  // it. Doubling that distance puts the seed at (0.5, 6, -0.5).
  const Vector c = scene.Pose(scene.camera, 1).Row(3);
  ExpectNear(Seed(doc, plain), c + (seed - c) * 2.0, 1e-12, "factor 2");
}

// With the last argument true, the seed moves onto the ray through the tracker's image position at
// frame f and keeps its distance from the camera. It is run for an ordinary and for a 360-degree
// shot.
TEST_F(TrkPosTest, AligningSeedsPutsThemOnTheTrackerRay) {
  for (int32_t vr : {0, 1}) {
    scene.Fill([&] { doc.SetInt(vr, A_SHOT, scene.shot, SHOT_360VR); });
    const int32_t t = scene.AddTracker();
    const Vector seed(2.5, 1.0, 4.0);
    const Point uv(0.3, -0.2);
    constexpr int32_t f = 3;
    scene.Fill([&] {
      doc.SetVector(seed, A_TRACKER, t, TRACKER_SEED);
      doc.SetInt(1, A_TRACKER, t, TRACKER_ISSEED);
      doc.SetInt(1, A_TRACKER, t, TRACKER_ISSEL);
      axs.SetTrkEnabled(t, 0, true);
      axs.SetTrkFrame(t, f, TRK_FLAGS_TRACKED, uv, 0.5, false);
    });
    axs.MarkSelectionStale();
    Group([&] { axs.ScaleSelTrkSeeds(f, 1.0, true); });
    // Deselects this round's tracker, so that the next round does not align it again under the
    // other projection.
    scene.Fill([&] { doc.SetInt(0, A_TRACKER, t, TRACKER_ISSEL); });
    axs.MarkSelectionStale();
    const Transform T = scene.Pose(scene.camera, f);
    const Vector s = Seed(doc, t), d = s - T.Row(3);
    EXPECT_NEAR(d.Length(), (seed - T.Row(3)).Length(), 1e-9) << vr;
    // The same camera coordinates as in Pinhole, taken here because the 360-degree check needs
    // angles rather than a plane projection.
    const Vector c(Dot(d, T.Row(0)), Dot(d, T.Row(1)), Dot(d, T.Row(2)));
    // The image spans 180 degrees to each side and 90 degrees up and down. The position (0.3,
    // -0.2) is therefore 54 degrees to the right and 18 degrees up, as v grows downwards.
    if (vr) {
      // Longitude and latitude of the equirectangular image.
      EXPECT_NEAR(std::atan2(c.x, -c.z) / std::numbers::pi, uv.x, 1e-6);
      EXPECT_NEAR(std::asin(-c.y / c.Length()) / (std::numbers::pi / 2), uv.y, 1e-6);
    } else {
      const Point p = Pinhole(s, f, 50 * kDeg);
      EXPECT_NEAR(p.x, uv.x, 1e-6);
      EXPECT_NEAR(p.y, uv.y, 1e-6);
    }
  }
}

// The tracked position is where the lens shows the point, so alignment must remove the distortion
// before it builds the ray. The check goes the other way: it projects the new seed without a lens,
// distorts the result and expects the tracked position again.
TEST_F(TrkPosTest, AligningThroughADistortingLens) {
  scene.Fill([&] { doc.SetDouble(0.08, A_OBJECT, scene.camera, OBJ_DISTORT); });
  const int32_t t = scene.AddTracker();
  const Point uv(0.55, -0.4);
  constexpr int32_t f = 1;
  scene.Fill([&] {
    doc.SetVector(Vector(2.5, 1.0, 4.0), A_TRACKER, t, TRACKER_SEED);
    doc.SetInt(1, A_TRACKER, t, TRACKER_ISSEED);
    doc.SetInt(1, A_TRACKER, t, TRACKER_ISSEL);
    axs.SetTrkEnabled(t, 0, true);
    axs.SetTrkFrame(t, f, TRK_FLAGS_TRACKED, uv, 0.5, false);
  });
  axs.MarkSelectionStale();
  Group([&] { axs.ScaleSelTrkSeeds(f, 1.0, true); });
  SolverLensParms rec;
  GetObjLensModel(doc, scene.camera, f, rec);
  SolverLensEng eng(rec, scene.Aspect());
  // With an engine that does not distort, the comparison below would say nothing about the lens.
  ASSERT_EQ(eng.noDistortion, 0);
  const Point p = Pinhole(Seed(doc, t), f, 50 * kDeg);
  int32_t ok = 0;
  // The focal value matches Pinhole's, as 25 degrees is half of the 50-degree field of view.
  const Point seen = eng.Distort(p, 1.0 / std::tan(25 * kDeg), &ok);
  ASSERT_EQ(ok, 1);
  EXPECT_NEAR(seen.x, uv.x, 1e-6);
  EXPECT_NEAR(seen.y, uv.y, 1e-6);
  EXPECT_GT(std::fabs(p.x - uv.x), 1e-3);  // the lens moved it
}

TEST_F(TrkPosTest, AligningWithoutAPositionLeavesMovingObjectSeeds) {
  // The moving object is made active both in the scene row and in the document before its tracker
  // is selected.
  scene.Fill([&] { doc.SetInt(moving, A_SCENE, SCENE_ACTOBJ); });
  doc.activeObject = moving;
  const int32_t t = scene.AddTracker(moving);
  const Vector seed(0.5, -0.25, 1.0);
  scene.Fill([&] {
    doc.SetVector(seed, A_TRACKER, t, TRACKER_SEED);
    doc.SetInt(1, A_TRACKER, t, TRACKER_ISSEED);
    doc.SetInt(1, A_TRACKER, t, TRACKER_ISSEL);
  });
  axs.MarkSelectionStale();
  // With an empty selection the unchanged seed below would prove nothing.
  ASSERT_EQ(axs.NSelected(), 1);
  Group([&] { axs.ScaleSelTrkSeeds(2, 1.0, true); });  // not tracked at frame 2
  // The tolerance is 0, so not even the rounding of a trip to world space and back is accepted.
  ExpectNear(Seed(doc, t), seed, 0, "object-space seed kept");
  // With a factor, the seed scales about the camera in world space.
  Group([&] { axs.ScaleSelTrkSeeds(2, 3.0, false); });
  // Both points are taken in world space at frame 2. Multiplying the object-space seed by 3 would
  // scale it about the object's origin and give a different point.
  const Vector c = scene.Pose(scene.camera, 2).Row(3), w = seed * scene.Pose(moving, 2);
  ExpectNear(Seed(doc, t) * scene.Pose(moving, 2), c + (w - c) * 3.0, 1e-9, "scaled in world space");
}

}  // namespace
