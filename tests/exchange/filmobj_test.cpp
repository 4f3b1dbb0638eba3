// FBX export of moving objects: null nodes with their curves, hierarchies as
// root, limb and effector skeletons nested in that order, pivot nodes, read
// back with our reader and with the import.
#include <gtest/gtest.h>

#ifdef ZV_HAVE_ASSIMP
#include <assimp/cimport.h>
#include <assimp/mesh.h>
#include <assimp/scene.h>
#endif

#include <cstdio>
#include <string>
#include <vector>

#include "exchange/filmbox.h"
#include "exportkit.h"
#include "importkit.h"
#include "prefs/prefs.h"
#include "scene/geohobj.h"
#include "scene/objects.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "tracking/lights.h"

using namespace zv::fbx;

namespace {

using namespace exporttest;

// Fixture scene with one shot of 24 frames per second, frames 0 to 20. Loose stands alone, Top,
// Mid and Leaf form a chain, and Hidden is marked as not exportable. The row numbers are kept so
// that tests can compare results with the source scene.
struct Rig {
  Scene sc;
  TempDir dir;
  int32_t shot, cam, loose, top, mid, leaf, hidden;
  Rig() {
    shot = sc.Shot(24, 0, 20);
    cam = sc.Object(shot, "Camera01");
    loose = sc.Object(shot, "Loose", cam);
    top = sc.Object(shot, "Top", cam);
    mid = sc.Object(shot, "Mid", cam);
    leaf = sc.Object(shot, "Leaf", cam);
    hidden = sc.Object(shot, "Hidden", cam);
    sc.Active(cam);
    sc.s.Edit([&] {
      // Mid hangs under Top and Leaf under Mid, so the chain has one object without a parent, one
      // with both parent and child, and one without a child. The skeleton types expected later
      // follow from these positions.
      SetGeoHParent(sc.doc, mid, top);
      SetGeoHParent(sc.doc, leaf, mid);
      // The red byte is the lowest: 0x99 is red, 0x66 green and 0x33 blue.
      sc.doc.SetInt(0x00336699, A_OBJECT, loose, OBJ_COLOR);
      sc.doc.SetInt(0, A_OBJECT, hidden, OBJ_EXPORTABLE);
      for (int32_t o : {mid, leaf}) sc.doc.SetInt(10, A_OBJECT, o, OBJ_SOLVEMD);
    });
    // Poses are in world space, also for Mid and Leaf, and the tests compare them with global
    // transforms. Frame 20 is included because the checks run over the shot's last frame too.
    for (int32_t f = 0; f <= 20; ++f) {
      sc.Pose(cam, f, Vector(0, -10, 2), Vector(1.5, 0, 0));
      sc.Fov(cam, f, 0.8);
      sc.Pose(loose, f, Vector(0.1 * f, 2, 0.5), Vector(0.02 * f, 0.3, -0.1 * f));
      sc.Pose(top, f, Vector(1, 1, 1), Vector(0, 0, 0.05 * f));
      sc.Pose(mid, f, Vector(1, 1, 2), Vector(0.1, 0, 0.05 * f));
      sc.Pose(leaf, f, Vector(1.5, 1, 2.5), Vector(0.1, 0.2 * std::sin(0.3 * f), 0.05 * f));
      sc.Pose(hidden, f, Vector(5, 5, 5), Vector(0, 0, 0));
    }
  }
  // Stores a pivot that only shifts by t, with the translation in row 3 of the matrix. The whole
  // Transform is written as one DT_XFORM value.
  void Pivot(int32_t o, const Vector& t) {
    Transform p;
    p.SetRow(3, t);
    sc.s.Edit([&] { sc.doc.SetValue(DT_XFORM, &p, sizeof p, A_OBJECT, o, OBJ_PIVOT); });
  }
};

// Gives -1, which is no skeleton type, for a null node or one without a skeleton, so a comparison
// fails cleanly instead of dereferencing null.
FbxSkeleton::EType SkeletonOf(FbxNode* n) {
  FbxSkeleton* s = n ? n->GetSkeleton() : nullptr;
  return s ? s->GetSkeletonType() : FbxSkeleton::EType(-1);
}

TEST(FbxExportObject, NullsSkeletonsAndTheirNesting) {
  Rig r;
  const std::string file = r.dir.File("rig.fbx");
  ASSERT_EQ(ExportFBX(r.sc.doc, file.c_str(), "$0;w"), 1);
  ReadBack rb(file);
  ASSERT_TRUE(rb.ok);
  FbxNode* loose = rb.Node("Loose");
  ASSERT_TRUE(loose);
  ASSERT_TRUE(loose->GetNull()) << "a plain moving object is a null";
  // The packed colour comes out as fractions of 255: 0x99 gives 0.6 for red and 0x33 gives 0.2 for
  // blue.
  const FbxDouble3 c = loose->GetNull()->Color.GetDouble3();
  EXPECT_NEAR(c[0], 0x99 / 255.0, 1e-12);
  EXPECT_NEAR(c[2], 0x33 / 255.0, 1e-12);
  // OBJ_EXPORTABLE is 0 for this object, so it must leave no node at all.
  EXPECT_EQ(rb.Node("Hidden"), nullptr);
  FbxNode* top = rb.Node("Top");
  FbxNode* mid = rb.Node("Mid");
  FbxNode* leaf = rb.Node("Leaf");
  ASSERT_TRUE(top && mid && leaf);
  EXPECT_EQ(SkeletonOf(top), FbxSkeleton::eRoot);
  EXPECT_EQ(SkeletonOf(mid), FbxSkeleton::eLimb);
  // Our file layer writes an effector as a limb node, the class files carry for it.
  EXPECT_EQ(SkeletonOf(leaf), FbxSkeleton::eLimbNode);
  // Both nodes come from the same loaded scene, so comparing pointers is enough to prove the
  // nesting.
  EXPECT_EQ(leaf->GetParent(), mid);
  EXPECT_EQ(mid->GetParent(), top);
  // World matrices on every frame: the poses through the axis change.
  double gap = 0, turn = 0;
  for (int32_t f = 0; f <= 20; ++f)
    for (auto [o, n] : {std::pair(r.loose, loose), std::pair(r.leaf, leaf), std::pair(r.mid, mid)}) {
      FbxTime t;
      // The frame rate must match the shot's 24, or the curves would be evaluated between the
      // exported frames.
      t.SetFrame(f, FbxTime::eFrames24);
      const Transform got = FromFbx(n->EvaluateGlobalTransform(t));
      // Matrices act on row vectors, so this reads left to right: file axes to internal, the pose,
      // then back to file axes. Converting on both sides changes the object's own axes as well as
      // its position. Leaf at (1.5, 1, 2.5) is expected at (1.5, 2.5, -1).
      const Transform want = ToInternal() * r.sc.PoseOf(o, f) * ToExport();
      gap = std::max(gap, OriginGap(got, want));
      turn = std::max(turn, AngleBetween(got, want));
    }
  std::printf("  objects: position %.3g, %.3g degrees\n", gap, turn);
  EXPECT_LT(gap, 1e-5);
  EXPECT_LT(turn, 1e-4);
}

// Both sides are in internal axes here, so poses are compared directly, without the conversion
// that reading the raw file needs.
TEST(FbxExportObject, ImportedBackAsAHierarchy) {
  Rig r;
  const std::string file = r.dir.File("rig.fbx");
  ASSERT_EQ(ExportFBX(r.sc.doc, file.c_str(), "$0;w"), 1);
  importtest::ImportScene back;
  ASSERT_EQ(back.Import(file, "$35;w"), 1) << back.Log();
  double gap = 0, turn = 0;
  for (int32_t o : {r.loose, r.top, r.mid, r.leaf}) {
    Str name;
    r.sc.doc.GetString(name, A_OBJECT, o, OBJ_NAME);
    // Row numbers may differ between the two scenes, so objects are matched by name; a negative
    // result means there is none.
    const int32_t b = back.ObjectNamed(name.Text());
    ASSERT_GE(b, 0) << name.Text();
    for (int32_t f = 0; f <= 20; ++f) {
      gap = std::max(gap, OriginGap(back.Seed(b, f), r.sc.PoseOf(o, f)));
      turn = std::max(turn, AngleBetween(back.Seed(b, f), r.sc.PoseOf(o, f)));
    }
  }
  EXPECT_LT(gap, 1e-5);
  EXPECT_LT(turn, 1e-4);
  const int32_t leaf = back.ObjectNamed("Leaf"), mid = back.ObjectNamed("Mid");
  // The parent link is held as the parent's unique id, not its row number, so Leaf's stored id is
  // compared with the id of the imported Mid.
  EXPECT_EQ(back.doc.GetLongId(A_OBJECT, leaf, OBJ_PARENTRUID), back.doc.GetLongId(A_OBJECT, mid, OBJ_RUID));
  EXPECT_EQ(back.doc.GetInt(A_OBJECT, leaf, OBJ_GEOHLOCK), 1);
}

// Our export read back: the camera keyed on every frame of its shot exactly
// as exported (frame, pose, field of view), nothing before or after it.
TEST(FbxExportObject, CameraReadBackOnItsOwnFrames) {
  Rig r;
  // Replaces the fixture's motionless camera with a moving one. Position changes by more than 0.3
  // per frame and the field of view by 0.01, far above the tolerances, so keys shifted by a single
  // frame would show up.
  for (int32_t f = 0; f <= 20; ++f) {
    r.sc.Pose(r.cam, f, Vector(0.3 * f, -10 + 0.1 * f, 2), Vector(1.5 + 0.01 * f, 0.02 * f, 0));
    r.sc.Fov(r.cam, f, 0.8 + 0.01 * f);
  }
  const std::string file = r.dir.File("camera.fbx");
  ASSERT_EQ(ExportFBX(r.sc.doc, file.c_str(), "$0;w"), 1);
  importtest::ImportScene back;
  ASSERT_EQ(back.Import(file, "$33;w"), 1) << back.Log();
  int32_t cam = -1;  // the imported one, after the new scene's own Camera01
  // Two objects can carry this name, so a lookup by name alone could return the new scene's own
  // camera. The scan skips that row and keeps the last other match.
  for (int32_t o = 0; o < back.doc.GetSafeCount(A_OBJECT); ++o) {
    Str n;
    back.doc.GetString(n, A_OBJECT, o, OBJ_NAME);
    // The text is tested for null first because std::string must not be built from a null pointer.
    if (n.Text() && std::string(n.Text()) == "Camera01" && o != back.camera) cam = o;
  }
  ASSERT_GE(cam, 0) << back.Log();
  const int32_t shot = back.doc.GetInt(A_OBJECT, cam, OBJ_SHOT);
  EXPECT_EQ(back.doc.GetInt(A_SHOT, shot, SHOT_START), 0);
  EXPECT_EQ(back.doc.GetInt(A_SHOT, shot, SHOT_END), 20);
  double gap = 0, turn = 0, fov = 0;
  for (int32_t f = 0; f <= 20; ++f) {
    HexKey k;
    // The lookup must answer SAMPLE_KEY on each of the 21 frames, so the presence of keys is
    // tested apart from the values compared below.
    EXPECT_EQ(GetObjPathKey(back.doc, cam, f, k, 1), SAMPLE_KEY) << f;
    gap = std::max(gap, OriginGap(back.Seed(cam, f), r.sc.PoseOf(r.cam, f)));
    turn = std::max(turn, AngleBetween(back.Seed(cam, f), r.sc.PoseOf(r.cam, f)));
    double v = 0;
    // The expected field of view is read from the source scene's history, so it is what was stored
    // there rather than the formula repeated.
    GetObjFovHistKey(r.sc.doc, r.cam, f, v);
    fov = std::max(fov, std::fabs(back.SeedFov(cam, f) - v));
  }
  EXPECT_LT(gap, 1e-5);
  EXPECT_LT(turn, 1e-4);
  EXPECT_LT(fov, 1e-6);
}

// Pins the offset at which a pivot counts: 1e-10 is still treated as none, while 1e-8 must produce
// a node. Each case builds a fresh Rig, so no pivot carries over.
TEST(FbxExportPivot, NodesOnlyForPivotsThatMove) {
  struct Case {
    double x;
    bool node;
  };
  for (const Case& c : {Case{0, false}, Case{1e-10, false}, Case{1e-8, true}}) {
    Rig r;
    r.Pivot(r.mid, Vector(c.x, 0, 0));
    const std::string file = r.dir.File("pivot.fbx");
    ASSERT_EQ(ExportFBX(r.sc.doc, file.c_str(), "$0;w$3;p"), 1);
    ReadBack rb(file);
    ASSERT_TRUE(rb.ok);
    // The pivot's node is named after its object with "Pivot" appended.
    FbxNode* pivot = rb.Node("MidPivot");
    EXPECT_EQ(pivot != nullptr, c.node) << c.x;
    if (!pivot) continue;
    EXPECT_EQ(SkeletonOf(pivot), FbxSkeleton::eLimb);
    // The pivot node is inserted into the chain, giving Top, MidPivot, Mid. Mid is therefore no
    // longer a direct child of Top.
    EXPECT_EQ(rb.Node("Mid")->GetParent(), pivot);
    EXPECT_EQ(pivot->GetParent(), rb.Node("Top"));
  }
}


TEST(FbxExportExtraPoint, HardCrossesOfTheLastCamerasWorldSize) {
  Scene sc;
  TempDir dir;
  const int32_t shot = sc.Shot(24, 0, 5), shot2 = sc.Shot(24, 0, 5);
  const int32_t a = sc.Object(shot, "A"), b = sc.Object(shot2, "B");
  sc.Active(a);
  int32_t e = -1, hidden = -1;
  sc.s.Edit([&] {
    // The two cameras get different world sizes so that the marker's size tells which one was
    // used. A is the active one, yet B's value is expected.
    sc.doc.SetDouble(10, A_OBJECT, a, OBJ_WLDSZ);
    sc.doc.SetDouble(50, A_OBJECT, b, OBJ_WLDSZ);
    for (int32_t* row : {&e, &hidden}) {
      *row = sc.doc.GetSafeCount(A_EXTRA);
      // The row number was taken from the count just before, so each new row is appended at the
      // end. The two rows differ only in name and export flag.
      sc.doc.MakeNode(A_EXTRA, *row);
      sc.doc.SetString(row == &e ? "Spot" : "Unseen", A_EXTRA, *row, EXTRA_NAME);
      sc.doc.SetVector(Vector(1, 2, 3), A_EXTRA, *row, EXTRA_POS);
      sc.doc.SetInt(0x00336699, A_EXTRA, *row, EXTRA_COLOR);
      sc.doc.SetInt(row == &e ? 1 : 0, A_EXTRA, *row, EXTRA_EXPORT);
    }
  });
  for (int32_t f = 0; f <= 5; ++f)
    for (int32_t c : {a, b}) sc.Pose(c, f, Vector(0, -10, 2), Vector(1.5, 0, 0));
  const std::string file = dir.File("extra.fbx");
  ASSERT_EQ(ExportFBX(sc.doc, file.c_str(), "$2;w$2;s"), 1);
  ReadBack rb(file);
  ASSERT_TRUE(rb.ok);
  EXPECT_EQ(rb.Node("Unseen"), nullptr);
  FbxNode* n = rb.Node("Spot");
  ASSERT_TRUE(n && n->GetMarker());
  FbxMarker* m = n->GetMarker();
  EXPECT_EQ(m->Look.GetInt(), int(FbxMarker::eHardCross));
  // B's size gives 0.002 * 50 * 2 = 0.2; A's would give 0.04.
  EXPECT_NEAR(m->Size.GetDouble(), 0.002 * 50 * 2, 1e-12) << "the world size of the camera exported last";
  const FbxDouble3 t = n->LclTranslation.GetDouble3();
  // Internal (1, 2, 3) is (1, 3, -2) in the file, scaled by 2.
  EXPECT_EQ(t[0], 2);
  EXPECT_EQ(t[1], 6);
  EXPECT_EQ(t[2], -4);
  EXPECT_NEAR(m->Color.GetDouble3()[0], 0x99 / 255.0, 1e-12);
}

// The first curve of the property's channel, null without one.
FbxAnimCurve* ColorCurve(const FbxProperty& p, const char* channel) {
  // Data is dereferenced by the loop below, so a property without any must be turned away here.
  // Lights without colour keys are recognised by the null result.
  if (!p.IsValid() || !p.Data()) return nullptr;
  for (FbxAnimCurveNode* n : p.Data()->curveNodes)
    for (auto& c : n->channels)
      if (c.name == channel) return c.curve;
  return nullptr;
}

// The lights share position and static colour, so differences in the file come from kind,
// visibility, export flag and colour keys alone.
TEST(FbxExportLight, KindsPlacementAndColourKeys) {
  Scene sc;
  TempDir dir;
  const int32_t shot = sc.Shot(24, 0, 5);
  const int32_t a = sc.Object(shot, "A");
  sc.Active(a);
  for (int32_t f = 0; f <= 5; ++f) sc.Pose(a, f, Vector(0, -10, 2), Vector(1.5, 0, 0));
  LiteAxs lights(sc.doc);
  int32_t point = -1, sun = -1, hidden = -1;
  const Vector at(3, 4, 5);
  sc.s.Edit([&] {
    point = lights.NewLight();
    sun = lights.NewLight();
    hidden = lights.NewLight();
    for (int32_t l : {point, sun, hidden}) {
      sc.doc.SetInt(2, A_LITE, l, LITE_TIMODE);  // the fixed position
      sc.doc.SetVector(at, A_LITE, l, LITE_POS);
      lights.SetLightStaticColor(l, 0x00336699);
      // Only the sun is switched off, which must appear as CastLight false while the light itself
      // is still written.
      lights.SetLightShown(l, l != sun);
    }
    sc.doc.SetInt(1, A_LITE, sun, LITE_KIND);
    lights.SetLightExportable(hidden, 0);
    lights.SetLightShot(sun, shot);
    // One colour is set, at frame 2: red 0, green 0x80 and blue 0xFF.
    lights.SetLightColorRGB(sun, 2, 0x00FF8000);
  });
  // These confirm the setup before exporting: without an animated sun and a static point light,
  // the curve checks below would prove nothing.
  ASSERT_TRUE(lights.IsLightColorAnimated(sun));
  ASSERT_FALSE(lights.IsLightColorAnimated(point));
  const std::string file = dir.File("lights.fbx");
  ASSERT_EQ(ExportFBX(sc.doc, file.c_str(), "$1;s"), 1);
  ReadBack rb(file);
  ASSERT_TRUE(rb.ok);
  Str name;
  sc.doc.GetString(name, A_LITE, hidden, LITE_NAME);
  EXPECT_EQ(rb.Node(name.Text()), nullptr) << "not exportable";
  // A directional light's Z axis runs along its direction from the origin.
  Transform aimed;
  const Vector z = at * (1 / at.Length());
  // A horizontal unit vector at right angles to z; for (3, 4, 5) it is (-0.8, 0.6, 0). The
  // division needs a position off the vertical axis, where the hypotenuse would be zero.
  const Vector x = Vector(-z.y, z.x, 0) * (1 / std::hypot(z.x, z.y));
  aimed.SetRow(0, x);
  // Crossing z with x in this order completes a right-handed frame.
  aimed.SetRow(1, Cross(z, x));
  aimed.SetRow(2, z);
  aimed.SetRow(3, at);
  Transform placed;
  placed.SetRow(3, at);
  struct Want {
    int32_t light;
    int type;
    bool cast;
    Transform xf;
    bool keyed;
  };
  for (const Want& w : {Want{point, int(FbxLight::ePoint), true, placed, false},
                        Want{sun, int(FbxLight::eDirectional), false, aimed, true}}) {
    sc.doc.GetString(name, A_LITE, w.light, LITE_NAME);
    SCOPED_TRACE(name.Text());
    FbxNode* n = rb.Node(name.Text());
    ASSERT_TRUE(n && n->GetLight());
    FbxLight* l = n->GetLight();
    EXPECT_EQ(l->LightType.GetInt(), w.type);
    EXPECT_EQ(l->CastLight.GetBool(), w.cast);
    EXPECT_TRUE(l->CastShadows.GetBool());
    // The property keeps the static colour for both lights, even for the sun, whose curves carry
    // other values.
    EXPECT_NEAR(l->Color.GetDouble3()[0], 0x99 / 255.0, 1e-12);
    EXPECT_NEAR(l->Color.GetDouble3()[2], 0x33 / 255.0, 1e-12);
    const Transform want = ToInternal() * w.xf * ToExport();
    const Transform got = FromFbx(n->EvaluateGlobalTransform(FbxTime(0)));
    EXPECT_LT(OriginGap(got, want), 1e-9);
    EXPECT_LT(AngleBetween(got, want), 1e-7);
    FbxAnimCurve* red = ColorCurve(l->Color, "X");
    if (!w.keyed) {
      EXPECT_EQ(red, nullptr);
      continue;
    }
    ASSERT_NE(red, nullptr);
    // A single colour was set, but the shot's frames 0 to 5 must each get a key.
    EXPECT_EQ(red->KeyGetCount(), 6) << "every frame of the shot";
    ASSERT_NE(ColorCurve(l->Color, "Y"), nullptr);
    ASSERT_NE(ColorCurve(l->Color, "Z"), nullptr);
    // The argument is a key index, which equals the frame number because the shot starts at 0.
    // Curve values are floats, hence the wider tolerance than for the static colour.
    EXPECT_NEAR(ColorCurve(l->Color, "Y")->KeyGetValue(2), 0x80 / 255.0, 1e-6);
  }
}

TEST(FbxExportFlex, LinesThroughSolvedElsePlacedPoints) {
  Scene sc;
  TempDir dir;
  const int32_t shot = sc.Shot(24, 0, 5);
  const int32_t cam = sc.Object(shot, "Cam");
  sc.Active(cam);
  for (int32_t f = 0; f <= 5; ++f) sc.Pose(cam, f, Vector(0, -10, 2), Vector(1.5, 0, 0));
  // Solved points in way take precedence over seed points. A curve is expected in the file only if
  // it has no owning object and its export flag is set.
  struct Case {
    const char* name;
    std::vector<Vector> seed, way;
    int32_t color, owner, exportable;
    bool written;
  };
  const std::vector<Case> cases = {
      {"Solved", {Vector(9, 9, 9)}, {Vector(1, 2, 3), Vector(4, 5, 6), Vector(7, 8, 9)}, 0x00336699, -1, 1, true},
      {"Seeded", {Vector(1, 0, 0), Vector(0, 1, 0)}, {}, 0x818283, -1, 1, true},
      {"Empty", {}, {}, 0x00336699, -1, 1, true},
      {"OnCamera", {Vector(1, 0, 0)}, {}, 0x00336699, cam, 1, false},
      {"Unexported", {Vector(1, 0, 0)}, {}, 0x00336699, -1, 0, false},
  };
  sc.s.Edit([&] {
    for (const Case& c : cases) {
      // In a scene without earlier flex rows this equals the case's index, which the visibility
      // check below relies on when it uses x % 2.
      const int32_t x = sc.doc.GetSafeCount(A_FLEX);
      sc.doc.MakeNode(A_FLEX, x);
      sc.doc.SetString(c.name, A_FLEX, x, FLEX_NAME);
      sc.doc.SetInt(x % 2, A_FLEX, x, FLEX_SHOW);
      sc.doc.SetInt(c.owner, A_FLEX, x, FLEX_OBJ);
      sc.doc.SetInt(c.color, A_FLEX, x, FLEX_COLOR);
      sc.doc.SetInt(c.exportable, A_FLEX, x, FLEX_EXPORT);
      const Vector zero;
      for (auto [attr, pts] : {std::pair(FLEX_SEED, &c.seed), std::pair(FLEX_WAY, &c.way)}) {
        // Both lists are created even when a case has no points for them, and are then filled one
        // by one. The 24 passed here and below must match the byte size of a Vector.
        sc.doc.MakeList(DT_VEC, &zero, 24, A_FLEX, x, attr);
        for (size_t i = 0; i < pts->size(); ++i)
          sc.doc.SetValue(DT_VEC, &(*pts)[i], 24, A_FLEX, x, attr, int32_t(i));
      }
    }
  });
  const std::string file = dir.File("flex.fbx");
  ASSERT_EQ(ExportFBX(sc.doc, file.c_str(), "$2;s"), 1);
  ReadBack rb(file);
  ASSERT_TRUE(rb.ok);
  for (size_t x = 0; x < cases.size(); ++x) {
    const Case& c = cases[x];
    SCOPED_TRACE(c.name);
    FbxNode* n = rb.Node(c.name);
    if (!c.written) {
      EXPECT_EQ(n, nullptr);
      continue;
    }
    ASSERT_TRUE(n && n->GetLine());
    FbxLine* l = n->GetLine();
    // Solved carries a decoy seed at (9, 9, 9), so falling back to the seed there would fail the
    // count. Empty must still yield a line, with no points.
    const std::vector<Vector>& pts = c.way.empty() ? c.seed : c.way;
    ASSERT_EQ(l->GetControlPointsCount(), int(pts.size()));
    ASSERT_EQ(l->GetIndexArraySize(), int(pts.size()));
    // Three points must be indexed 0, 1, -3. The end is stored as -k - 1 rather than -k because a
    // line of one point ends at index 0, which has no negative.
    for (size_t k = 0; k < pts.size(); ++k) {
      // Internal (x, y, z) is (x, z, -y) in the file, scaled by 2.
      const FbxVector4 p = l->GetControlPoints()[k];
      EXPECT_EQ(p[0], 2 * pts[k].x);
      EXPECT_EQ(p[1], 2 * pts[k].z);
      EXPECT_EQ(p[2], -2 * pts[k].y);
      // The last index ends the line.
      EXPECT_EQ(l->mIndex[k], k + 1 == pts.size() ? -int(k) - 1 : int(k));
    }
    // The colour 0x818283 is not expected as it stands: the preference colour 107 replaces it.
    // Other colours pass through unchanged.
    const int32_t packed = c.color == 0x818283 ? PrefColor(107) : c.color;
    EXPECT_NEAR(l->Color.GetDouble3()[0], (packed & 255) / 255.0, 1e-12);
    EXPECT_NEAR(l->Color.GetDouble3()[2], ((packed >> 16) & 255) / 255.0, 1e-12);
    // Rows with an odd index were set to show. Solved and Empty are hidden yet still written and
    // renderable, so hiding does not prevent export.
    EXPECT_EQ(n->GetVisibility(), x % 2 == 1);
    EXPECT_TRUE(l->Renderable.Get<bool>());
  }
#ifdef ZV_HAVE_ASSIMP
  // assimp reads each line as a mesh of line segments through the points.
  const aiScene* as = aiImportFile(file.c_str(), 0);
  ASSERT_TRUE(as) << aiGetErrorString();
  for (const Case& c : cases) {
    const std::vector<Vector>& pts = c.way.empty() ? c.seed : c.way;
    // A segment needs two points, so shorter curves have nothing to compare here.
    if (!c.written || pts.size() < 2) continue;
    SCOPED_TRACE(c.name);
    const aiNode* node = as->mRootNode->FindNode(c.name);
    ASSERT_TRUE(node);
    ASSERT_EQ(node->mNumMeshes, 1u);
    const aiMesh* mesh = as->mMeshes[node->mMeshes[0]];
    EXPECT_NE(mesh->mPrimitiveTypes & aiPrimitiveType_LINE, 0u);
    // Solved's three points make two segments and Seeded's two make one.
    EXPECT_EQ(mesh->mNumFaces, unsigned(pts.size() - 1));
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
      ASSERT_EQ(mesh->mFaces[f].mNumIndices, 2u);
      for (unsigned e = 0; e < 2; ++e) {
        const aiVector3D& v = mesh->mVertices[mesh->mFaces[f].mIndices[e]];
        // Segment f joins points f and f + 1, so its end e matches point f + e.
        const Vector& want = pts[f + e];
        EXPECT_NEAR(v.x, 2 * want.x, 1e-5) << f;
        EXPECT_NEAR(v.y, 2 * want.z, 1e-5) << f;
        EXPECT_NEAR(v.z, -2 * want.y, 1e-5) << f;
      }
    }
  }
  // The nodes and meshes used above belong to this scene, so it is released only after the last of
  // them has been read.
  aiReleaseImport(as);
#endif
}

}  // namespace
