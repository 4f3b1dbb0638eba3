/*
 * Builds small solved scenes and checks what an export asks about motion: whether an object moves
 * in position (bit 1) or orientation (bit 2), the same relative to its parent, and whether its
 * camera's field of view holds constant. Each table row gets a new scene, where poses and fields
 * of view are written frame by frame before a parent is linked by RUID, and then the answers are
 * compared. The second test puts the two motion questions to a lone camera.
 */
#include "exchange/exmotion.h"

#include <gtest/gtest.h>

#include "exportkit.h"
#include "scenedb/ruid.h"

namespace {

using namespace exporttest;

// The edge cases of the motion tests, one row each: what the object's path and
// field of view do, and the four answers expected.
TEST(ExportMotion, EdgeCases) {
  enum Kind { kSingleFrame, kZoomSmall, kZoomLarge, kTinyMoveNoParent, kTinyMoveUnderParent, kParentMissing,
              kRelMoveUnderParent };
  struct Case {
    const char* what;
    Kind kind;
    int32_t animBits, relBits, fovConstant;
  };
  const Case cases[] = {
      {"single frame", kSingleFrame, 0, 0, 1},
      {"zoom of 0.0005 degrees", kZoomSmall, 0, 0, 1},
      {"zoom of 0.002 degrees", kZoomLarge, 0, 0, 0},
      {"1e-9 move without a parent", kTinyMoveNoParent, 1, 1, 1},
      {"move with its parent, below 1e-5 relative", kTinyMoveUnderParent, 3, 0, 1},
      {"parent RUID naming no row", kParentMissing, 1, 1, 1},
      {"move of 1e-3 relative to the parent", kRelMoveUnderParent, 3, 3, 1},
  };
  for (const Case& c : cases) {
    Scene sc;
    const int32_t last = c.kind == kSingleFrame ? 20 : 29;
    const int32_t shot = sc.Shot(24, 20, last);
    const int32_t cam = sc.Object(shot, "Cam");
    const int32_t obj = sc.Object(shot, "Obj", cam);
    const int32_t par = sc.Object(shot, "Parent", cam);
    for (int32_t f = 20; f <= last; ++f) {
      sc.Pose(cam, f, Vector(1, 2, 3), Vector(0.1, 0.2, 0.3));
      const double zoom = c.kind == kZoomSmall ? 0.0005 : c.kind == kZoomLarge ? 0.002 : 0.0;
      // The zoom is spread evenly, so the last frame is wider than the first by the whole amount,
      // 0.002 degrees for kZoomLarge. With one frame the divisor is 1 rather than 0.
      sc.Fov(cam, f, (40.0 + zoom * (f - 20) / (last - 20 > 0 ? last - 20 : 1)) * kDeg);
      Vector p(0.5, 0.5, 0.5), a(0.3, 0.2, 0.1);
      if ((c.kind == kTinyMoveNoParent || c.kind == kParentMissing) && f == 25) p.x += 1e-9;
      const bool underParent = c.kind == kTinyMoveUnderParent || c.kind == kRelMoveUnderParent;
      // Under a parent both turn and move together; the child adds its own offset.
      const Vector pp(0.1 * f, 0, 0), pa(0, 0, 0.05 * f);
      if (underParent) {
        sc.Pose(par, f, pp, pa);
        Transform tp = sc.PoseOf(par, f);
        Transform rel;
        rel.RotFromAnglesXYZ(Vector(0.3, 0.2, 0.1));
        // The offset drifts by 1e-7 a frame, 9e-7 from frame 20 to 29, which stays under 1e-5; the
        // 1e-3 step at frame 25 goes over it.
        rel.SetRow(3, Vector(0.5 + (c.kind == kRelMoveUnderParent && f == 25 ? 1e-3 : 1e-7 * f), 0.5, 0.5));
        const Transform t = rel * tp;
        sc.s.Edit([&] { SetObjSolvedTransform(sc.doc, obj, f, t, 1, 0); });
      } else {
        sc.Pose(par, f, pp, pa);
        sc.Pose(obj, f, p, a);
      }
    }
    sc.s.Edit([&] {
      if (c.kind == kTinyMoveUnderParent || c.kind == kRelMoveUnderParent)
        sc.doc.SetLongId(sc.doc.GetLongId(A_OBJECT, par, OBJ_RUID), A_OBJECT, obj, OBJ_PARENTRUID);
      // Past the largest RUID, so the link finds no row and the object answers as if it had no
      // parent.
      if (c.kind == kParentMissing) sc.doc.SetLongId(MaxSceneRuid(sc.doc) + 1000, A_OBJECT, obj, OBJ_PARENTRUID);
    });
    EXPECT_EQ(ObjXformAnimBits(sc.doc, obj), c.animBits) << c.what;
    EXPECT_EQ(ObjRelXform(sc.doc, obj), c.relBits) << c.what;
    // CamFovConstant takes the object by reference and leaves its camera there: obj goes in, cam
    // comes out.
    int32_t probe = obj;
    EXPECT_EQ(CamFovConstant(sc.doc, probe), c.fovConstant) << c.what;
    EXPECT_EQ(probe, cam) << c.what;
    EXPECT_EQ(ObjXformAnimBits(sc.doc, cam), 0) << c.what;  // the camera holds still
  }
}

// A camera that only pans moves in orientation only; one that only travels in position only.
TEST(ExportMotion, PositionAndOrientationBits) {
  struct Case {
    double dx, dpan;
    int32_t bits;
  };
  const Case cases[] = {{0, 0, 0}, {0, 0.01, 2}, {0.25, 0, 1}, {0.25, 0.01, 3}};
  for (const Case& c : cases) {
    Scene sc;
    const int32_t shot = sc.Shot(25, 0, 9);
    const int32_t cam = sc.Object(shot, "Cam");
    for (int32_t f = 0; f <= 9; ++f) sc.Pose(cam, f, Vector(c.dx * f, 1, 2), Vector(0.2, c.dpan * f, 0));
    EXPECT_EQ(ObjXformAnimBits(sc.doc, cam), c.bits) << c.dx << " " << c.dpan;
    EXPECT_EQ(ObjRelXform(sc.doc, cam), c.bits) << c.dx << " " << c.dpan;
  }
}

}  // namespace
