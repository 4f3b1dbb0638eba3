// Selectable scene items: every handle class over a generated scene that
// holds every kind, coordinates per mode and axis convention, moves, the
// current-item rules as undo steps, and the index words.
#include "viewmodel/base/thing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "commands/cmdids.h"
#include "commands/ctlcmd.h"
#include "scene/delete.h"
#include "scene/objects.h"
#include "scene/objpath.h"
#include "scene/objtab.h"
#include "scene/testkit.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/testkit.h"
#include "solver/handed.h"
#include "tracking/trkaxs.h"
#include "viewmodel/base/thingdoc.h"
#include "viewmodel/base/thinghooks.h"
#include "viewmodel/base/uimenus.h"
#include "viewmodel/base/uistate.h"

namespace {

using Owned = std::unique_ptr<Thing>;

// Transforms are compared element by element over 4 rows of 3 columns: rows 0 to 2 hold the axes
// and row 3 the position. The result is the largest single difference, so one bound covers
// rotation and translation together.
double MaxDiff(const Transform& a, const Transform& b) {
  double d = 0;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) d = std::max(d, std::fabs(a.m[r][c] - b.m[r][c]));
  return d;
}
// The largest difference of the three components. The tests ask for exactly 0 where a stored
// vector should come back untouched, and allow a small tolerance where the value has passed
// through matrix or angle arithmetic.
double MaxDiff(const Vector& a, const Vector& b) {
  return std::max({std::fabs(a.x - b.x), std::fabs(a.y - b.y), std::fabs(a.z - b.z)});
}
// Starts from a default Transform, which these tests use as the identity, and puts p in row 3.
// Positions sit in the last row, so transforms compose from left to right: local * parent, and
// world * move.
Transform Translation(const Vector& p) {
  Transform t;
  t.SetRow(3, p);
  return t;
}
// GetName fills a Str given by the caller; the copy into std::string lets names be compared by
// value and printed in failure messages after the Str is gone.
std::string Name(const Thing& t) {
  Str s;
  t.GetName(s);
  return s.Text();
}

// Rows of the generated scene.
struct Rows {
  // Object rows. Build does not assign cam: it names and keys object 0, which MakeScene has
  // already supplied. The mover is created by Build.
  int32_t cam = 0, mover = -1;
  // Tracker rows, one for each state that changes where a tracker's position comes from. child and
  // other belong to the mover, the rest to the camera, which matters both for parent transforms
  // and for what can be selected.
  int32_t plain = -1, seeded = -1, solved = -1, locked = -1, far = -1, child = -1, indiv = -1, other = -1;
  // Build does not write these two back. They rely on its loop appending the extras in order to an
  // empty table, and on that loop locking row 1.
  int32_t extra = 0, lockedExtra = 1;
  // prim has type number 0, mesh and farMesh have -1. The last two hang on the mover and share one
  // matrix, so the far flag decides how they differ in the world.
  int32_t prim = -1, mesh = -1, farMesh = -1;
  int32_t light = 0, spline = 0, flex = 0, curve = 0;
};

// Lies inside the keyed range 0 to 4 that Build gives both objects, and is the one frame at which
// the per-frame path of the tracker indiv is written.
constexpr int32_t kFrame = 2;
// All three angles are nonzero and different, so an exchanged pair or a dropped rotation shows up
// in the comparisons. SAMPLE_KEY marks the sample as a key, which IsKeyAt tells apart from
// SAMPLE_VALID.
const HexKey kMoverKey = [] {
  HexKey k;
  k.x = 1, k.y = 2, k.z = 3, k.tilt = 0.1, k.pan = 0.2, k.roll = 0.3, k.valid = SAMPLE_KEY;
  return k;
}();
// Differs from the mover's key in each coordinate and angle, so a transform taken from the wrong
// object cannot pass by coincidence.
const HexKey kCamKey = [] {
  HexKey k;
  k.x = 5, k.y = -6, k.z = 7, k.tilt = 1.2, k.pan = -0.4, k.roll = 0.05, k.valid = SAMPLE_KEY;
  return k;
}();

// Fixture that gives each test a fresh document with the generated scene and the row numbers in r.
// Tests change the scene through Edit, or through UndoneByteIdentical when the change must also be
// shown to undo completely.
class ThingTest : public DocTest {
 protected:
  // The base set-up comes first, then the basic scene, then Build inside an undo group of its own.
  // As that group is accepted before the test body starts, an UndoStep after a test's own group
  // takes back that group and leaves the generated rows alone.
  void SetUp() override {
    DocTest::SetUp();
    MakeScene(doc);
    doc.BeginUndo();
    Build();
    doc.AcceptUndo("setup");
  }

  // CreateTrk hands back the new row through its first argument; the name is then written to that
  // row. The owner o must exist already, so Build creates the mover before its trackers.
  int32_t NewTrk(int32_t o, const char* name) {
    int32_t t = -1;
    Trk(doc).CreateTrk(t, o);
    doc.SetString(name, A_TRACKER, t, TRACKER_NAME);
    return t;
  }
  // Appends a bare row to a table and returns its number. The table node is made first if it is
  // missing, so that GetCount has something to count: on a fresh table the count is 0 and the new
  // row is 0, the next call returns 1.
  int32_t Row(int32_t table) {
    if (doc.GetSafeType(table) != DT_NOD) doc.MakeNode(table);
    const int32_t r = doc.GetCount(table);
    doc.MakeNode(table, r);
    return r;
  }

  // The order follows the references between rows: the mover before its trackers and meshes, the
  // trackers before the light rays that name them, the flex before its curve. Moving a block up
  // would store a row number that is still -1.
  void Build() {
    doc.SetString("Camera01", A_OBJECT, r.cam, OBJ_NAME);
    // The same key on frames 0 to 4 keeps the pose constant over that range. It goes to the seed
    // path alone, so the object counts as unsolved until a test writes HEX_SOLVE samples.
    for (int32_t f = 0; f <= 4; ++f) SetObjPathKey(doc, r.cam, f, kCamKey, HEX_SEED);
    r.mover = NewObject(doc, true);
    doc.SetString("Object01", A_OBJECT, r.mover, OBJ_NAME);
    for (int32_t f = 0; f <= 4; ++f) SetObjPathKey(doc, r.mover, f, kMoverKey, HEX_SEED);

    r.plain = NewTrk(r.cam, "Plain");
    r.seeded = NewTrk(r.cam, "Seeded");
    doc.SetInt(1, A_TRACKER, r.seeded, TRACKER_ISSEED);
    doc.SetVector(Vector(1, 2, 3), A_TRACKER, r.seeded, TRACKER_SEED);
    r.solved = NewTrk(r.cam, "Solved");
    doc.SetInt(1, A_TRACKER, r.solved, TRACKER_ISSOLVED);
    doc.SetVector(Vector(4, 5, 6), A_TRACKER, r.solved, TRACKER_SOLVE);
    r.locked = NewTrk(r.cam, "Locked");
    // No seed flag is set here, yet with lock word 7 the tracker takes its position from the seed
    // vector and can be moved, just like the seeded one.
    doc.SetInt(7, A_TRACKER, r.locked, TRACKER_AXLOCK);
    doc.SetVector(Vector(7, 8, 9), A_TRACKER, r.locked, TRACKER_SEED);
    r.far = NewTrk(r.cam, "Far");
    // The far flag comes together with a solved position. The position then hangs on the camera's
    // location without its rotation, which the transform test checks.
    doc.SetInt(1, A_TRACKER, r.far, TRACKER_GOTFAR);
    doc.SetInt(1, A_TRACKER, r.far, TRACKER_ISSOLVED);
    doc.SetVector(Vector(0, 100, 0), A_TRACKER, r.far, TRACKER_SOLVE);
    r.child = NewTrk(r.mover, "Child");
    doc.SetInt(1, A_TRACKER, r.child, TRACKER_ISSEED);
    doc.SetVector(Vector(0.5, 0, 0), A_TRACKER, r.child, TRACKER_SEED);
    r.indiv = NewTrk(r.cam, "Indiv");
    // Value 2, unlike the 1 of the other solved trackers, goes with a position per frame. It is
    // written at kFrame on the next line, and the transform test reads (-1, -2, -3) back at that
    // frame.
    doc.SetInt(2, A_TRACKER, r.indiv, TRACKER_ISSOLVED);
    Trk(doc).SetTrkIndPath(r.indiv, kFrame, Vector(-1, -2, -3), 1);
    r.other = NewTrk(r.mover, "Other");

    for (const char* n : {"Extra01", "Extra02"}) {
      const int32_t e = Row(A_EXTRA);
      doc.SetString(n, A_EXTRA, e, EXTRA_NAME);
      doc.SetVector(Vector(1, 2, 3), A_EXTRA, e, EXTRA_POS);
      doc.SetInt(0x112233, A_EXTRA, e, EXTRA_COLOR);
      doc.SetInt(1, A_EXTRA, e, EXTRA_SHOW);
      // Locks the second extra and leaves the first free, matching the fixed values of lockedExtra
      // and extra in Rows.
      doc.SetInt(e == 1 ? 1 : 0, A_EXTRA, e, EXTRA_LOCK);
      doc.SetInt(1, A_EXTRA, e, EXTRA_EXPORT);
    }

    r.prim = AppendMeshRow(doc);
    doc.SetString("Box01", A_MESH, r.prim, MESH_NAME);
    doc.SetInt(0, A_MESH, r.prim, MESH_TYPENO);
    doc.SetVector(Vector(4, 5, 6), A_MESH, r.prim, MESH_SEGMENTS);
    // The negative z lets the size tests tell the raw scale from the displayed size: GetSize gives
    // -3 back, CM_SIZE gives 3.
    doc.SetVector(Vector(1, 2, -3), A_MESH, r.prim, MESH_SCALE);
    r.mesh = AppendMeshRow(doc);
    doc.SetString("Scan", A_MESH, r.mesh, MESH_NAME);
    doc.SetInt(-1, A_MESH, r.mesh, MESH_TYPENO);
    doc.SetInt(r.mover, A_MESH, r.mesh, MESH_PARENT);
    // A matrix with both rotation and translation, used for mesh and farMesh alike. A parent that
    // passes on its rotation and one that does not therefore give visibly different world
    // transforms.
    Transform rot;
    rot.RotFromAnglesXYZ(Vector(0.3, -0.2, 0.9));
    rot.SetRow(3, Vector(0.25, 0.5, 0.75));
    doc.SetValue(DT_XFORM, &rot, sizeof rot, A_MESH, r.mesh, MESH_TRANSFORM);
    r.farMesh = AppendMeshRow(doc);
    doc.SetString("Far", A_MESH, r.farMesh, MESH_NAME);
    doc.SetInt(r.mover, A_MESH, r.farMesh, MESH_PARENT);
    doc.SetInt(1, A_MESH, r.farMesh, MESH_ISFAR);
    doc.SetValue(DT_XFORM, &rot, sizeof rot, A_MESH, r.farMesh, MESH_TRANSFORM);

    r.light = Row(A_LITE);
    doc.SetString("Light01", A_LITE, r.light, LITE_NAME);
    doc.SetVector(Vector(10, 20, 30), A_LITE, r.light, LITE_POS);
    doc.SetInt(0, A_LITE, r.light, LITE_TIMODE);
    // Initial element for the two ray lists; -1 stands for no tracker. The size 4 passed to
    // MakeList is that of one int32_t.
    const int32_t noTracker = -1;
    doc.MakeList(DT_INT, &noTracker, 4, A_LITE, r.light, LITE_RAYSRC);
    doc.MakeList(DT_INT, &noTracker, 4, A_LITE, r.light, LITE_RAYDST);
    // Both rays get the same source and the same destination tracker. They do not determine a
    // position, which LightPositionFromItsRaysOrStored depends on when it expects the stored one.
    for (int32_t ray = 0; ray < 2; ++ray) {
      doc.SetInt(r.seeded, A_LITE, r.light, LITE_RAYSRC, ray);
      doc.SetInt(r.solved, A_LITE, r.light, LITE_RAYDST, ray);
    }
    doc.SetInt(0x445566, A_LITE, r.light, LITE_COLOR);
    doc.SetInt(1, A_LITE, r.light, LITE_SHOWN);
    doc.SetInt(1, A_LITE, r.light, LITE_EXPORTABLE);

    // Three checklines, numbers 0 to 2. Later tests use number 2 as the last valid one and number
    // 3 as one that does not exist.
    for (int k = 0; k < 3; ++k) AddObjCheckline(doc, r.cam);
    doc.SetInt(0x303, A_OBJECT, r.cam, OBJ_CKLTYPE, 1);  // on Z with length (Z up)

    r.spline = Row(A_SPLINE);
    doc.SetInt(0, A_SPLINE, r.spline, SPLINE_OBJ);
    doc.SetInt(0, A_SPLINE, r.spline, SPLINE_SHOT);
    doc.SetString("Roto01", A_SPLINE, r.spline, SPLINE_NAME);
    doc.SetInt(1, A_SPLINE, r.spline, SPLINE_SHOW);
    // This marker in place of a colour makes GetColor look the colour up in the preferences. The
    // colour test overwrites it and later puts it back to check both lookups.
    doc.SetInt(static_cast<int32_t>(kThingPrefColor), A_SPLINE, r.spline, SPLINE_COLOR);

    r.flex = Row(A_FLEX);
    doc.SetString("Flex01", A_FLEX, r.flex, FLEX_NAME);
    // Attribute 1 of a flex is its shown flag; the colour and visibility test passes the same
    // plain number for it.
    doc.SetInt(1, A_FLEX, r.flex, 1);
    doc.SetInt(r.mover, A_FLEX, r.flex, FLEX_OBJ);
    doc.SetInt(0x778899, A_FLEX, r.flex, FLEX_COLOR);
    doc.SetInt(1, A_FLEX, r.flex, FLEX_EXPORT);
    r.curve = Row(A_CURVE);
    doc.SetInt(r.flex, A_CURVE, r.curve, CURVE_FLEX);
    doc.SetString("Curve01", A_CURVE, r.curve, CURVE_NAME);
  }

  // Runs f as one accepted undo group. The caller's variables are reached by reference, so
  // expectations and results can be used inside and after the group.
  template <class F>
  void Edit(F f) {
    doc.BeginUndo();
    f();
    doc.AcceptUndo("edit");
  }
  // Runs f in an undo group; its undo leaves the scene as it was.
  void UndoneByteIdentical(const char* what, const std::function<void()>& f) {
    // The selection is marked stale before both dumps. Selection flags may be changed by f and are
    // put back by the undo, so a selection remembered from either state must not carry over into
    // the dump that is compared.
    Trk(doc).MarkSelectionStale();
    const std::string before = Dump(doc);
    doc.BeginUndo();
    f();
    doc.AcceptUndo("case");
    doc.UndoStep();
    Trk(doc).MarkSelectionStale();
    EXPECT_EQ(Dump(doc), before) << what << ": undo did not restore the scene";
  }
  // Works out an object's pose without a Thing, as the expected value for the handles. The solved
  // path is preferred and the seed path is the fallback; the generated scene has seed samples
  // alone, so those are what it reads.
  Transform ObjPoseAt(int32_t o, int32_t f) {
    KeyedTransform k;
    GetObjTransform(doc, o, f, k, HEX_SOLVE_ELSE_SEED);
    return k.xf;
  }

  SceneDoc doc;
  Rows r;
};

// ---------------------------------------------------------------- class x operation

TEST_F(ThingTest, EveryClassAnswersFromItsRows) {
  // One handle with its full expected answers. abilities is the whole bit mask, so an ability too
  // many fails just as one missing does.
  struct Case {
    Owned thing;
    ThingKind kind;
    std::string name;
    int32_t abilities;
  };
  std::vector<Case> cases;
  // Cases are moved in one at a time because Owned cannot be copied, as a braced list of cases
  // would require. The raw pointer passed in is owned by the case from here on.
  auto add = [&](Thing* t, ThingKind k, const char* name, int32_t ab) { cases.push_back({Owned(t), k, name, ab}); };
  // The three tracker rows show how the mask depends on state: 912 for a tracker with neither seed
  // nor axis lock, 914 once it has one of them. The difference is the 2 that lets it move.
  add(new TrackerThing(doc, r.plain), TK_TRACKER, "Plain", 912);
  add(new TrackerThing(doc, r.seeded), TK_TRACKER, "Seeded", 914);
  add(new TrackerThing(doc, r.locked), TK_TRACKER, "Locked", 914);
  add(new SeedThing(doc, r.plain), TK_SEED, "Plain Seed", 898);
  add(new ExtraThing(doc, r.extra), TK_EXTRA, "Extra01", 914);
  add(LightThing::Make(doc, r.light, -1), TK_LIGHT, "Light01", 914);
  // Parts count from 0 while names count from 1, so part 1 is shown as Ray2. Part -1 is the whole
  // light and adds no suffix.
  add(LightThing::Make(doc, r.light, 1), TK_LIGHT, "Light01.Ray2", 914);
  // The last argument picks the end: 0 is the start, 1 the end, -1 the whole line. The axis text
  // comes from the type word Build wrote for checkline 1; checkline 0 shows no axis.
  add(ChecklineThing::Make(doc, r.cam, 1, 1), TK_CHECKLINE, "Camera01.Chk2.end on Z w/length", 16);
  add(ChecklineThing::Make(doc, r.cam, 0, 0), TK_CHECKLINE, "Camera01.Chk1.start", 16);
  add(new SplineThing(doc, r.spline), TK_SPLINE, "Roto01", 400);
  add(new MeshThing(doc, r.prim), TK_MESH, "Box01", 990);
  add(new MeshThing(doc, r.mesh), TK_MESH, "Scan", 926);
  add(new ObjThing(doc, r.cam), TK_CAMERA, "Camera01", 935);
  add(new ObjThing(doc, r.mover), TK_MOVOBJ, "Object01", 903);
  add(FlexThing::Make(doc, r.flex, -1), TK_FLEX, "Flex01", 918);
  // Negative parts below -1 are special to a flex: -2 is its start and -3 its end, while 0 and
  // above are keys. Key 4 gets a handle although the flex has no points, since Make checks the
  // range of the numbers and not the contents of the row.
  add(FlexThing::Make(doc, r.flex, -2), TK_FLEX, "Flex01.Start", 18);
  add(FlexThing::Make(doc, r.flex, -3), TK_FLEX, "Flex01.End", 18);
  add(FlexThing::Make(doc, r.flex, 4), TK_FLEX, "Flex01.Key5", 18);
  add(CurveThing::Make(doc, r.curve, -1), TK_CURVE, "Curve01", 16);
  add(CurveThing::Make(doc, r.curve, 2), TK_CURVE, "Curve01.CP3", 16);
  for (const Case& c : cases) {
    // Fatal rather than an ordinary expectation: Make returns null for numbers it cannot pack, and
    // the next line dereferences the handle.
    ASSERT_TRUE(c.thing) << c.name;
    const Thing& t = *c.thing;
    EXPECT_EQ(t.Kind(), c.kind) << c.name;
    EXPECT_EQ(Name(t), c.name);
    EXPECT_EQ(t.Abilities(), c.abilities) << c.name;
    EXPECT_EQ(t.Can(TA_MOVE), (c.abilities & TA_MOVE) != 0) << c.name;
    Owned clone(t.Clone());
    // Asked in both directions, because a clone has to equal its original and the original its
    // clone.
    EXPECT_TRUE(clone->SameAs(t) && t.SameAs(*clone)) << c.name;
    EXPECT_EQ(Name(*clone), c.name);
  }
  // The flex's second point list takes the handles away.
  Edit([&] {
    const Vector none;
    doc.MakeList(DT_VEC, &none, sizeof none, A_FLEX, r.flex, 4);
    doc.SetVector(Vector(), A_FLEX, r.flex, 4, 0);
  });
  // Of 918 the whole flex keeps 912, losing 4 and 2. A key falls from 18 to 0, while the start
  // point keeps its 18.
  EXPECT_EQ(Owned(FlexThing::Make(doc, r.flex, -1))->Abilities(), 912);
  EXPECT_EQ(Owned(FlexThing::Make(doc, r.flex, 3))->Abilities(), 0);
  EXPECT_EQ(Owned(FlexThing::Make(doc, r.flex, -2))->Abilities(), 18);
}

TEST_F(ThingTest, IndexQueriesPerClass) {
  // Storage for the answers. Each index query takes a pointer to it and returns a pointer to the
  // result, with -1 for an item of another class. The temporary handles live until the comparison
  // in the same statement is done.
  int32_t v = 0;
  EXPECT_EQ(*Owned(new TrackerThing(doc, r.solved))->TrackerIndex(&v), r.solved);
  EXPECT_EQ(*Owned(new SeedThing(doc, r.solved))->TrackerIndex(&v), r.solved);
  EXPECT_EQ(*Owned(new ExtraThing(doc, 0))->TrackerIndex(&v), -1);
  EXPECT_EQ(*Owned(new MeshThing(doc, r.mesh))->MeshIndex(&v), r.mesh);
  EXPECT_EQ(*Owned(new ObjThing(doc, r.mover))->ObjectIndex(&v), r.mover);
  // The mesh hangs on the mover, yet ObjectIndex is -1: it answers whether the item itself is an
  // object, not what it is attached to.
  EXPECT_EQ(*Owned(new MeshThing(doc, r.mesh))->ObjectIndex(&v), -1);
  Owned ck(ChecklineThing::Make(doc, r.cam, 2, 0));
  EXPECT_EQ(*ck->OwnerObject(&v), r.cam);
  // A checkline reuses LightIndex for its own number. Code that wants a light row must therefore
  // check the kind first, as the hooks tested further down do.
  EXPECT_EQ(ck->LightIndex(), 2);
  EXPECT_EQ(ck->PartIndex(), 0);
  // The spline is stored with object 0 and shot 0, and its owner is found through the camera of
  // the shot.
  EXPECT_EQ(*Owned(new SplineThing(doc, r.spline))->OwnerObject(&v), ShotCameraObject(doc, 0));
  Owned flex(FlexThing::Make(doc, r.flex, 3));
  EXPECT_EQ(*flex->OwnerObject(&v), r.mover);
  EXPECT_EQ(flex->FlexIndex(), r.flex);
  EXPECT_EQ(flex->PartIndex(), 3);
  // WholeItem makes a new handle that the caller owns. It turns a part into the whole (part -1)
  // and returns null when the handle is the whole already, so a caller can tell the two cases
  // apart.
  Owned whole(flex->WholeItem());
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->PartIndex(), -1);
  EXPECT_EQ(whole->WholeItem(), nullptr);
  Owned cp(CurveThing::Make(doc, r.curve, 0));
  EXPECT_EQ(cp->CurveIndex(), r.curve);
  Owned wholeCurve(cp->WholeItem());
  ASSERT_TRUE(wholeCurve);
  EXPECT_EQ(wholeCurve->PartIndex(), -1);
  EXPECT_EQ(wholeCurve->WholeItem(), nullptr);
  EXPECT_EQ(Owned(LightThing::Make(doc, r.light, -1))->WholeItem(), nullptr);
}

TEST_F(ThingTest, ColourVisibilityAndExportWriteTheirAttributes) {
  struct Case {
    Owned thing;
    // Where the handle is expected to store its values. Reading these attributes straight from the
    // document keeps a setter and getter that agree with each other, but use the wrong attribute,
    // from passing.
    int32_t table, row, color, shown, exportable;  // attribute numbers, -1: none
  };
  std::vector<Case> cases;
  auto add = [&](Thing* t, int32_t table, int32_t row, int32_t c, int32_t s, int32_t e) {
    cases.push_back({Owned(t), table, row, c, s, e});
  };
  add(new TrackerThing(doc, r.plain), A_TRACKER, r.plain, TRACKER_COLOR, TRACKER_SHOWN, TRACKER_EXPORTABLE);
  // A seed handle has no row of its own: colour, visibility and export go to the tracker's
  // attributes. In the same way a ray handle writes to its whole light.
  add(new SeedThing(doc, r.seeded), A_TRACKER, r.seeded, TRACKER_COLOR, TRACKER_SHOWN, TRACKER_EXPORTABLE);
  add(new ExtraThing(doc, r.extra), A_EXTRA, r.extra, EXTRA_COLOR, EXTRA_SHOW, EXTRA_EXPORT);
  add(LightThing::Make(doc, r.light, 0), A_LITE, r.light, LITE_COLOR, LITE_SHOWN, LITE_EXPORTABLE);
  add(new SplineThing(doc, r.spline), A_SPLINE, r.spline, SPLINE_COLOR, SPLINE_SHOW, -1);
  add(new MeshThing(doc, r.mesh), A_MESH, r.mesh, MESH_COLOR, MESH_SHOW, MESH_ISEXPORTED);
  add(new ObjThing(doc, r.mover), A_OBJECT, r.mover, OBJ_COLOR, OBJ_SHOW, OBJ_EXPORTABLE);
  add(FlexThing::Make(doc, r.flex, -1), A_FLEX, r.flex, FLEX_COLOR, 1, FLEX_EXPORT);
  for (Case& c : cases) {
    Thing& t = *c.thing;
    const std::string n = Name(t);
    // The stored flag means shown, the opposite of what SetHidden takes: true stores 0 and false
    // stores 1. Both directions are checked below.
    Edit([&] {
      t.SetColor(0x0A0B0C);
      t.SetHidden(true);
      t.SetExportable(false);
    });
    EXPECT_EQ(doc.GetInt(c.table, c.row, c.color), 0x0A0B0C) << n;
    EXPECT_EQ(t.GetColor(), 0x0A0B0Cu) << n;
    EXPECT_EQ(doc.GetInt(c.table, c.row, c.shown), 0) << n;
    EXPECT_TRUE(t.IsHidden()) << n;
    // A spline has no export attribute. SetExportable(false) is accepted without effect and
    // IsExportable goes on answering true.
    if (c.exportable >= 0) {
      EXPECT_EQ(doc.GetInt(c.table, c.row, c.exportable), 0) << n;
      EXPECT_FALSE(t.IsExportable()) << n;
    } else {
      EXPECT_TRUE(t.IsExportable()) << n;  // nothing stored
    }
    Edit([&] { t.SetHidden(false); });
    EXPECT_EQ(doc.GetInt(c.table, c.row, c.shown), 1) << n;
    EXPECT_FALSE(t.IsHidden()) << n;
  }
  // The alternate colour while the document shows alternate colours.
  TrackerThing trk(doc, r.solved);
  // With this flag on, SetColor writes the alternate colour attribute and leaves the normal one as
  // it was, so both are read back.
  UiState(doc).SetTaffyFlag(0x100, true);
  Edit([&] { trk.SetColor(0x123456); });
  EXPECT_EQ(doc.GetInt(A_TRACKER, r.solved, TRACKER_ALTCOLOR), 0x123456);
  EXPECT_NE(doc.GetInt(A_TRACKER, r.solved, TRACKER_COLOR), 0x123456);
  // Preference colours of the spline's kind.
  Edit([&] { doc.SetInt(static_cast<int32_t>(kThingPrefColor), A_SPLINE, r.spline, SPLINE_COLOR); });
  // The preference looked up depends on the spline's object: number 50 while it names object 0,
  // number 380 once the object is -1 two lines on.
  EXPECT_EQ(SplineThing(doc, r.spline).GetColor(), static_cast<uint32_t>(PrefColor(50)));
  Edit([&] { doc.SetInt(-1, A_SPLINE, r.spline, SPLINE_OBJ); });
  EXPECT_EQ(SplineThing(doc, r.spline).GetColor(), static_cast<uint32_t>(PrefColor(380)));
  // Checklines and curves keep the base answers and store nothing.
  const std::string before = Dump(doc);
  Owned ck(ChecklineThing::Make(doc, r.cam, 0, -1));
  Edit([&] {
    ck->SetColor(1);
    ck->SetHidden(true);
    ck->SetExportable(false);
    ck->SetName("x");
  });
  EXPECT_EQ(ck->GetColor(), 0u);
  EXPECT_FALSE(ck->IsHidden());
  EXPECT_TRUE(ck->IsExportable());
  EXPECT_EQ(Dump(doc).size(), before.size());
}

TEST_F(ThingTest, LocalAndParentTransformsComposeToTheWorld) {
  struct Case {
    Owned thing;
    // The expected local and parent matrices. The expected world matrix is not listed; it is
    // worked out as local * parent, which is the rule under test.
    Transform local, parent;
  };
  // Taken at the same frame the handles are asked for, as the parent of the mover's trackers and
  // meshes and as the local transform of the mover itself.
  const Transform moverPose = ObjPoseAt(r.mover, kFrame);
  Transform meshLocal;
  doc.GetValue(DT_XFORM, &meshLocal, sizeof meshLocal, A_MESH, r.mesh, MESH_TRANSFORM);
  std::vector<Case> cases;
  auto add = [&](Thing* t, const Transform& l, const Transform& p) { cases.push_back({Owned(t), l, p}); };
  // A tracker without seed, solution or axis lock has no position to show and answers the
  // identity, not an error.
  add(new TrackerThing(doc, r.plain), Transform(), Transform());
  add(new TrackerThing(doc, r.seeded), Translation(Vector(1, 2, 3)), Transform());
  add(new TrackerThing(doc, r.solved), Translation(Vector(4, 5, 6)), Transform());
  add(new TrackerThing(doc, r.locked), Translation(Vector(7, 8, 9)), Transform());
  add(new TrackerThing(doc, r.indiv), Translation(Vector(-1, -2, -3)), Transform());
  // A far tracker follows the camera's position only.
  add(new TrackerThing(doc, r.far), Translation(Vector(0, 100, 0)), Translation(Vector(kCamKey.x, kCamKey.y, kCamKey.z)));
  // An ordinary child takes the full pose of its object, rotation included, unlike the far items
  // around it, which take the origin alone.
  add(new TrackerThing(doc, r.child), Translation(Vector(0.5, 0, 0)), moverPose);
  add(new SeedThing(doc, r.child), Translation(Vector(0.5, 0, 0)), moverPose);
  // A seed that wants to be far follows the object's position only.
  Edit([&] { doc.SetInt(1, A_TRACKER, r.other, TRACKER_WANTFAR); });
  // No seed position was ever set on this tracker, so its local transform is the identity and the
  // whole world position comes from the object.
  add(new SeedThing(doc, r.other), Transform(), Translation(moverPose.Origin()));
  add(new ExtraThing(doc, r.extra), Translation(Vector(1, 2, 3)), Transform());
  add(LightThing::Make(doc, r.light, -1), Translation(Vector(10, 20, 30)), Transform());
  add(new MeshThing(doc, r.mesh), meshLocal, moverPose);
  // A far mesh follows the parent's position only.
  add(new MeshThing(doc, r.farMesh), meshLocal, Translation(moverPose.Origin()));
  // An object's pose is entirely local and its parent is the identity, so local and world agree.
  add(new ObjThing(doc, r.mover), moverPose, Transform());
  add(ChecklineThing::Make(doc, r.cam, 0, 0), Transform(), Transform());
  add(new SplineThing(doc, r.spline), Transform(), Transform());
  for (const Case& c : cases) {
    const std::string n = Name(*c.thing);
    Transform l, p, w;
    c.thing->GetLocalTransform(kFrame, l);
    c.thing->GetParentTransform(kFrame, p);
    c.thing->GetWorldTransform(kFrame, w);
    EXPECT_LE(MaxDiff(l, c.local), 1e-12) << n;
    EXPECT_LE(MaxDiff(p, c.parent), 1e-12) << n;
    EXPECT_LE(MaxDiff(w, c.local * c.parent), 1e-12) << n;
  }
  // The mover's pose as its seed sample describes it: the far mesh's axes stay the mesh's own.
  EXPECT_GT(MaxDiff(moverPose, Translation(moverPose.Origin())), 0.05);
}

TEST_F(ThingTest, SettersOfLocalTransforms) {
  // A position that no item of the scene has to begin with, so that a move which took effect
  // cannot be confused with one that was refused.
  const Transform to = Translation(Vector(-4, 0.5, 2));
  // A tracker that is neither seeded nor fully locked cannot move.
  TrackerThing plain(doc, r.plain);
  // The edit below still accepts an undo group although nothing is written. The equal dumps show
  // that a refused move leaves no trace in the scene data.
  const std::string before = Dump(doc);
  Edit([&] { plain.SetLocalTransform(kFrame, to); });
  EXPECT_EQ(Dump(doc), before);
  Vector seed;
  doc.GetValue(DT_VEC, &seed, sizeof seed, A_TRACKER, r.plain, TRACKER_SEED);
  EXPECT_EQ(MaxDiff(seed, Vector()), 0);
  EXPECT_FALSE(plain.Can(TA_MOVE));
  // Locked axes and seeds store the seed.
  for (int32_t t : {r.locked, r.seeded}) {
    TrackerThing th(doc, t);
    Edit([&] { th.SetLocalTransform(kFrame, to); });
    doc.GetValue(DT_VEC, &seed, sizeof seed, A_TRACKER, t, TRACKER_SEED);
    // Exact equality is right here, because the origin of the local transform goes into the seed
    // vector without passing through a parent matrix.
    EXPECT_EQ(MaxDiff(seed, to.Origin()), 0) << t;
  }
  // A locked tracker refuses with the locked warning.
  Edit([&] { doc.SetInt(1, A_TRACKER, r.seeded, TRACKER_DONE); });
  // Cleared so that the check below can ask for exactly one message, from this attempt and no
  // earlier one.
  ui.status.clear();
  // Uses (1, 1, 1), because the seed already holds the position stored by the loop above; a second
  // attempt with that same position would look refused whether it was or not.
  Edit([&] { SeedThing(doc, r.seeded).SetLocalTransform(kFrame, Translation(Vector(1, 1, 1))); });
  doc.GetValue(DT_VEC, &seed, sizeof seed, A_TRACKER, r.seeded, TRACKER_SEED);
  EXPECT_EQ(MaxDiff(seed, to.Origin()), 0);
  EXPECT_EQ(ui.status, std::vector<std::string>{"Trying to change something that is locked!"});
  // A seed handle always stores.
  SeedThing s(doc, r.plain);
  Edit([&] { s.SetLocalTransform(kFrame, to); });
  doc.GetValue(DT_VEC, &seed, sizeof seed, A_TRACKER, r.plain, TRACKER_SEED);
  EXPECT_EQ(MaxDiff(seed, to.Origin()), 0);
  // A locked extra point refuses with the locked warning; a free one moves.
  ui.status.clear();
  // The locked and the free extra are moved in the same edit, which shows that refusing one item
  // does not stop the next from being changed.
  ExtraThing lockedExtra(doc, r.lockedExtra), extra(doc, r.extra);
  Edit([&] {
    lockedExtra.SetLocalTransform(kFrame, to);
    extra.SetLocalTransform(kFrame, to);
  });
  Vector p;
  doc.GetValue(DT_VEC, &p, sizeof p, A_EXTRA, r.lockedExtra, EXTRA_POS);
  EXPECT_EQ(MaxDiff(p, Vector(1, 2, 3)), 0);
  doc.GetValue(DT_VEC, &p, sizeof p, A_EXTRA, r.extra, EXTRA_POS);
  EXPECT_EQ(MaxDiff(p, to.Origin()), 0);
  ASSERT_FALSE(ui.status.empty());
  EXPECT_EQ(ui.status.back(), "Trying to change something that is locked!");
  // A locked mesh refuses transform and scale.
  MeshThing mesh(doc, r.prim);
  Edit([&] { doc.SetInt(1, A_MESH, r.prim, MESH_LOCK); });
  // Taken after the lock is set in an edit of its own, so the comparison covers just the refused
  // transform and size.
  const std::string locked = Dump(doc);
  Edit([&] {
    mesh.SetLocalTransform(kFrame, to);
    mesh.SetSize(Vector(9, 9, 9));
  });
  EXPECT_EQ(Dump(doc), locked);
}

TEST_F(ThingTest, LightPositionFromItsRaysOrStored) {
  // Without rays that determine it, every timing mode shows the stored
  // position (the ray solve itself: tests/solver/lights_test.cpp).
  Owned light(LightThing::Make(doc, r.light, 0));
  // The light is asked through a ray handle, part 0. It shows the position of the whole light.
  for (int32_t mode : {0, 1, 2}) {
    Edit([&] { doc.SetInt(mode, A_LITE, r.light, LITE_TIMODE); });
    Transform l;
    light->GetLocalTransform(kFrame, l);
    EXPECT_EQ(MaxDiff(l.Origin(), Vector(10, 20, 30)), 0) << mode;
  }
}

// ---------------------------------------------------------------- coordinates

TEST_F(ThingTest, SizePerAxisConvention) {
  struct Case {
    // The scene's axis convention: 0 is Z up, 1 and 2 are the two Y-up forms, and any other
    // number, such as 7 or -1 here, has to read like 0.
    int32_t axes;
    Vector want;
  };
  // Scale (1, 2, -3): y and z exchanged for Y-up, absolute values; a
  // damaged convention reads as Z-up.
  const Case cases[] = {{0, {1, 2, 3}}, {1, {1, 3, 2}}, {2, {1, 3, 2}}, {7, {1, 2, 3}}, {-1, {1, 2, 3}}};
  MeshThing mesh(doc, r.prim);
  for (const Case& c : cases) {
    Edit([&] { doc.SetInt(c.axes, A_SCENE, SCENE_AXES); });
    Vector v;
    mesh.GetCoord(CM_SIZE, kFrame, v);
    EXPECT_EQ(MaxDiff(v, c.want), 0) << c.axes;
  }
  // SetCoord undoes the exchange: user (1, 3, 2) in Y-up is scale (1, 2, 3).
  Edit([&] { doc.SetInt(1, A_SCENE, SCENE_AXES); });
  // Worked through: exchanging y and z turns (1, -3, 2) into (1, 2, -3), and the sign is dropped,
  // so (1, 2, 3) is stored. Writing a size takes absolute values just as reading one does.
  Edit([&] { mesh.SetCoord(CM_SIZE, kFrame, Vector(1, -3, 2)); });
  Vector s;
  doc.GetValue(DT_VEC, &s, sizeof s, A_MESH, r.prim, MESH_SCALE);
  EXPECT_EQ(MaxDiff(s, Vector(1, 2, 3)), 0);
  // Items without a size answer (1, 1, 1).
  Vector v;
  ExtraThing(doc, r.extra).GetCoord(CM_SIZE, kFrame, v);
  EXPECT_EQ(MaxDiff(v, Vector(1, 1, 1)), 0);
}

TEST_F(ThingTest, PositionPerAxisConvention) {
  // Internal (1, 2, 3) as the user sees it: Z up unchanged; Y up (mode 1)
  // user y = internal z and user z = -internal y; mode 2 exchanges y and z.
  struct Case {
    int32_t axes;
    Vector user;
  };
  const Case cases[] = {{0, {1, 2, 3}}, {1, {1, 3, -2}}, {2, {1, 3, 2}}, {9, {1, 2, 3}}};
  ExtraThing extra(doc, r.extra);
  for (const Case& c : cases) {
    Edit([&] { doc.SetInt(c.axes, A_SCENE, SCENE_AXES); });
    Vector v;
    extra.GetCoord(CM_POSITION, kFrame, v);
    EXPECT_LE(MaxDiff(v, c.user), 1e-12) << c.axes;
    // Adds 1 to the user's x alone. That axis is the same in all the conventions, so the internal
    // position has to go from (1, 2, 3) to (2, 2, 3) whatever happens to y and z on the way there
    // and back.
    Edit([&] { extra.SetCoord(CM_POSITION, kFrame, Vector(c.user.x + 1, c.user.y, c.user.z)); });
    Vector p;
    doc.GetValue(DT_VEC, &p, sizeof p, A_EXTRA, r.extra, EXTRA_POS);
    EXPECT_LE(MaxDiff(p, Vector(2, 2, 3)), 1e-12) << c.axes;
    // Puts the position back, as the next case starts again from internal (1, 2, 3).
    Edit([&] { doc.SetVector(Vector(1, 2, 3), A_EXTRA, r.extra, EXTRA_POS); });
  }
}

TEST_F(ThingTest, RotationExchangesItsFirstTwoAngles) {
  MeshThing mesh(doc, r.prim);
  for (int32_t axes : {0, 1, 2}) {
    Edit([&] { doc.SetInt(axes, A_SCENE, SCENE_AXES); });
    // Builds the expected matrices for the convention under test directly from angles, so the
    // handle's CM_ROTATION is checked against a separate conversion.
    const HandedXform h(doc, false, axes);
    const Vector a(0.3, -0.5, 1.1);
    Transform t;
    t.SetRow(3, Vector(1, 2, 3));
    // The null position tells FromUser to set the rotation alone; the (1, 2, 3) placed in row 3
    // just above stays.
    h.FromUser(t, nullptr, &a);
    Edit([&] { doc.SetValue(DT_XFORM, &t, sizeof t, A_MESH, r.prim, MESH_TRANSFORM); });
    Vector v;
    mesh.GetCoord(CM_ROTATION, kFrame, v);
    // With a = (0.3, -0.5, 1.1) the handle shows (-0.5, 0.3, 1.1): the first two angles change
    // places and the third stays. Setting a rotation applies the same exchange, so reading and
    // writing are inverse to each other.
    EXPECT_LE(MaxDiff(v, Vector(a.y, a.x, a.z)), 1e-12) << axes;
    // Setting (0.2, 0.4, -0.6) gives the angles (0.4, 0.2, -0.6), position kept.
    Edit([&] { mesh.SetCoord(CM_ROTATION, kFrame, Vector(0.2, 0.4, -0.6)); });
    Transform want;
    want.SetRow(3, Vector(1, 2, 3));
    const Vector b(0.4, 0.2, -0.6);
    h.FromUser(want, nullptr, &b);
    Transform got;
    doc.GetValue(DT_XFORM, &got, sizeof got, A_MESH, r.prim, MESH_TRANSFORM);
    // The whole matrix is compared, row 3 included, so a rotation edit that disturbed the position
    // would fail here.
    EXPECT_LE(MaxDiff(got, want), 1e-12) << axes;
  }
}

TEST_F(ThingTest, SegmentsOnlyOnMeshes) {
  // Preset to a value no item has. A GetCoord that left its output untouched would be caught, both
  // here and in the loop below, where items without segments must write zeros.
  Vector v(9, 9, 9);
  MeshThing(doc, r.prim).GetCoord(CM_SEGMENTS, kFrame, v);
  EXPECT_EQ(MaxDiff(v, Vector(4, 5, 6)), 0);
  Edit([&] { MeshThing(doc, r.prim).SetCoord(CM_SEGMENTS, kFrame, Vector(7, 8, 9)); });
  doc.GetValue(DT_VEC, &v, sizeof v, A_MESH, r.prim, MESH_SEGMENTS);
  EXPECT_EQ(MaxDiff(v, Vector(7, 8, 9)), 0);
  const std::string before = Dump(doc);
  std::vector<Owned> others;
  others.emplace_back(new ExtraThing(doc, r.extra));
  others.emplace_back(new TrackerThing(doc, r.seeded));
  others.emplace_back(new ObjThing(doc, r.mover));
  others.emplace_back(LightThing::Make(doc, r.light, -1));
  for (Owned& t : others) {
    v = Vector(9, 9, 9);
    t->GetCoord(CM_SEGMENTS, kFrame, v);
    EXPECT_EQ(MaxDiff(v, Vector()), 0) << Name(*t);
    doc.BeginUndo();
    // Setting segments on an item that has none is a quiet no-op, not an error; the dump taken
    // before the loop proves it for every handle in the list.
    t->SetCoord(CM_SEGMENTS, kFrame, Vector(1, 1, 1));
    doc.AcceptUndo("segments");
    EXPECT_EQ(Dump(doc), before) << Name(*t);
  }
}

TEST_F(ThingTest, TransformByMovesAndScales) {
  MeshThing mesh(doc, r.prim);
  const Transform at = Translation(Vector(1, 0, 0));
  Edit([&] {
    // A known start at (1, 0, 0) with unit scale, so the effect of the factors below can be worked
    // out by hand.
    doc.SetValue(DT_XFORM, &at, sizeof at, A_MESH, r.prim, MESH_TRANSFORM);
    doc.SetVector(Vector(1, 1, 1), A_MESH, r.prim, MESH_SCALE);
  });
  // Factor 2 about the origin: (1, 0, 0) goes to (2, 0, 0) and the size doubles.
  Edit([&] { EXPECT_EQ(mesh.TransformBy(kFrame, 2.0, Transform()), 0); });
  Transform w;
  mesh.GetWorldTransform(kFrame, w);
  EXPECT_LE(MaxDiff(w, Translation(Vector(2, 0, 0))), 1e-12);
  Vector s;
  mesh.GetSize(s);
  EXPECT_EQ(MaxDiff(s, Vector(2, 2, 2)), 0);
  // Factor exactly 1 keeps the size.
  Edit([&] { doc.SetVector(Vector(1, 2, -3), A_MESH, r.prim, MESH_SCALE); });
  // Factor 1 leaves the stored scale alone, including its negative z. The translation moves the
  // mesh from (2, 0, 0) to (2, 1, 0), which is the pivot of the next step.
  Edit([&] { mesh.TransformBy(kFrame, 1.0, Translation(Vector(0, 1, 0))); });
  mesh.GetSize(s);
  EXPECT_EQ(MaxDiff(s, Vector(1, 2, -3)), 0);
  mesh.GetWorldTransform(kFrame, w);
  EXPECT_LE(MaxDiff(w, Translation(Vector(2, 1, 0))), 1e-12);
  // A scale about the pivot P = (2, 1, 0): factor 3, M = translation (1 - 3) P leaves P.
  Edit([&] { mesh.TransformBy(kFrame, 3.0, Translation(Vector(-4, -2, 0))); });
  mesh.GetWorldTransform(kFrame, w);
  EXPECT_LE(MaxDiff(w.Origin(), Vector(2, 1, 0)), 1e-12);
  // A child of a moving object: the new world transform is W * M.
  Transform m;
  // Rotation and translation together, so the product W * M differs from M * W and a wrong order
  // is noticed.
  m.RotFromAnglesZXY(Vector(0.2, 0.1, -0.7));
  m.SetRow(3, Vector(0.3, -2, 1));
  // Raw pointers, because an initializer list hands out const elements and a unique_ptr could not
  // be moved out of it. The first line of the body takes ownership.
  for (Thing* t : {static_cast<Thing*>(new MeshThing(doc, r.mesh)), static_cast<Thing*>(new SeedThing(doc, r.child)),
                   static_cast<Thing*>(new ExtraThing(doc, r.extra))}) {
    Owned own(t);
    Transform before, after, parent;
    t->GetWorldTransform(kFrame, before);
    // Needed for the point items: their new world origin is carried into the parent's space and
    // placed there as a plain translation. The position follows M while the axes stay those of the
    // parent.
    t->GetParentTransform(kFrame, parent);
    Edit([&] { t->TransformBy(kFrame, 1.0, m); });
    t->GetWorldTransform(kFrame, after);
    // The mesh is expected to take this product as it is, with the rotation of M applied to its
    // axes as well as its origin.
    Transform want = before * m;
    // A point keeps only its position; its axes stay the parent's.
    if (t->Kind() != TK_MESH) want = Translation(want.Origin() * Transform::Inverse(parent)) * parent;
    EXPECT_LE(MaxDiff(after, want), 1e-12) << Name(*t);
  }
}

TEST_F(ThingTest, TransformByWithNonFiniteValuesChangesNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  Transform badM;
  // One bad rotation element is enough to refuse the whole move; the infinite origin below does
  // the same for the position part.
  badM.m[1][2] = nan;
  Transform badO = Translation(Vector(inf, 0, 0));
  std::vector<Owned> things;
  things.emplace_back(new MeshThing(doc, r.prim));
  things.emplace_back(new ExtraThing(doc, r.extra));
  things.emplace_back(new ObjThing(doc, r.mover));
  things.emplace_back(new TrackerThing(doc, r.seeded));
  // One dump serves all the items and both settings. Any change by an earlier call would therefore
  // show up in all later comparisons too.
  const std::string before = Dump(doc);
  for (Owned& t : things) {
    // Runs with the whole-scene setting off and on, because a camera or moving object takes
    // another route when it is on. Both routes have to refuse values that are not finite before
    // writing.
    for (int whole : {0, 1}) {
      UiState(doc).affect_whole = whole;
      Edit([&] {
        EXPECT_EQ(t->TransformBy(kFrame, nan, Transform()), 0);
        t->TransformBy(kFrame, inf, Transform());
        t->TransformBy(kFrame, 2.0, badM);
        t->TransformBy(kFrame, 1.0, badO);
      });
      EXPECT_EQ(Dump(doc), before) << Name(*t) << " whole " << whole;
    }
  }
  // Back to the setting the other tests start from.
  UiState(doc).affect_whole = 0;
}

// ---------------------------------------------------------------- objects

TEST_F(ThingTest, ObjectKeysAndCoordinates) {
  ObjThing mover(doc, r.mover);
  EXPECT_TRUE(mover.IsKeyAt(kFrame));
  // Frames past the end read the last sample.
  const int32_t last = doc.GetCount(A_OBJECT, r.mover, OBJ_PATHSEED) - 1;
  // Same pose, but marked as a plain sample and not a key. IsKeyAt has to go by this mark, not by
  // the mere presence of a sample.
  HexKey plain = kMoverKey;
  plain.valid = SAMPLE_VALID;
  Edit([&] { SetObjPathKey(doc, r.mover, last, plain, HEX_SEED); });
  EXPECT_FALSE(mover.IsKeyAt(last + 1000));
  Edit([&] { SetObjPathKey(doc, r.mover, last, kMoverKey, HEX_SEED); });
  EXPECT_TRUE(mover.IsKeyAt(last + 1000));
  Vector v;
  mover.GetCoord(CM_ROTATION, kFrame, v);
  // Objects show tilt, pan and roll in stored order, without the exchange of the first two angles
  // that meshes have, and without a detour through a matrix, so the match is exact.
  EXPECT_EQ(MaxDiff(v, Vector(kMoverKey.tilt, kMoverKey.pan, kMoverKey.roll)), 0);
  // Y up stays in force for the rest of this test; the positions checked further down depend on
  // it.
  Edit([&] { doc.SetInt(1, A_SCENE, SCENE_AXES); });
  mover.GetCoord(CM_POSITION, kFrame, v);
  EXPECT_LE(MaxDiff(v, Vector(1, 3, -2)), 1e-12);  // internal (1, 2, 3) in Y up
  // Setting the rotation keys the sample and clears the rotation skip bits.
  Edit([&] {
    HexKey k = kMoverKey;
    // Sets all the bits the following edits may touch, so that what is missing afterwards was
    // cleared by them.
    k.keytypes = 0x3F3F;
    SetObjPathKey(doc, r.mover, kFrame, k, HEX_SEED);
  });
  Edit([&] { mover.SetCoord(CM_ROTATION, kFrame, Vector(0.7, 0.8, 0.9)); });
  HexKey k;
  GetObjPathKey(doc, r.mover, kFrame, k, HEX_SEED);
  EXPECT_EQ(k.tilt, 0.7);
  EXPECT_EQ(k.pan, 0.8);
  EXPECT_EQ(k.roll, 0.9);
  EXPECT_EQ(k.valid, SAMPLE_KEY);
  // 0xC7FF clears bits 11 to 13: 0x3F3F becomes 0x073F. The position edit then clears bits 8 to 10
  // with 0xF8FF and leaves 0x003F. An edit thus takes away the skip bits of its own coordinates
  // and not those of the other group.
  EXPECT_EQ(k.keytypes, 0x3F3F & 0xC7FF);
  Edit([&] { mover.SetCoord(CM_POSITION, kFrame, Vector(4, 5, 6)); });
  GetObjPathKey(doc, r.mover, kFrame, k, HEX_SEED);
  // User y becomes internal z and user z becomes minus internal y, so (4, 5, 6) is stored as (4,
  // -6, 5).
  EXPECT_LE(MaxDiff(Vector(k.x, k.y, k.z), Vector(4, -6, 5)), 1e-12);  // user (4, 5, 6) in Y up
  EXPECT_EQ(k.keytypes, 0x3F3F & 0xC7FF & 0xF8FF);
  // A local transform becomes a key at the frame, keeping its key types.
  Transform t;
  t.RotFromAnglesXYZ(Vector(0.1, 0.2, 0.3));
  t.SetRow(3, Vector(-1, 0, 2));
  // Written at frame 3, whose sample still has the key types from Build, as the edits above
  // changed kFrame.
  Edit([&] { mover.SetLocalTransform(3, t); });
  Transform got;
  mover.GetLocalTransform(3, got);
  // A wider tolerance than for the plain matrix products: the transform is turned into a position
  // and three angles for the sample, then back into a matrix.
  EXPECT_LE(MaxDiff(got, t), 1e-9);
  GetObjPathKey(doc, r.mover, 3, k, HEX_SEED);
  EXPECT_EQ(k.valid, SAMPLE_KEY);
  // The low six bits survive a new key made from a transform; the higher ones are cleared, so
  // neither rotation nor position is skipped at this key.
  EXPECT_EQ(k.keytypes, kMoverKey.keytypes & 0x3F);
  // A move without the whole scene keys the object at W * M.
  Transform m, was, after;
  m.RotFromAnglesZXY(Vector(-0.3, 0.25, 0.4));
  m.SetRow(3, Vector(2, -1, 0.5));
  // The mover is a local object and the camera handle is made on the heap for this loop, so just
  // the second one is deleted at the end of the body.
  for (ObjThing* o : {&mover, new ObjThing(doc, r.cam)}) {
    o->GetWorldTransform(kFrame, was);
    Edit([&] { EXPECT_EQ(o->TransformBy(kFrame, 1.0, m), 0); });
    o->GetWorldTransform(kFrame, after);
    EXPECT_LE(MaxDiff(after, was * m), 1e-9) << o->Kind();
    // A move has to leave a key at the frame; a pose without one would not be held there.
    EXPECT_TRUE(o->IsKeyAt(kFrame));
    if (o != &mover) delete o;
  }
  // Objects ignore Delete.
  const std::string before = Dump(doc);
  Edit([&] { mover.Delete(); });
  EXPECT_EQ(Dump(doc), before);
}

TEST_F(ThingTest, WholeSceneMovesGoThroughTheObjectMove) {
  // Stands in for the whole-scene move: it records the arguments, returns a chosen answer and
  // leaves the document alone. The scene therefore stays as it was, which the later steps rely on.
  struct Mover : ThingHooks {
    struct Call {
      int32_t object, frame;
      double factor;
      Transform m;
      int32_t flags, meshes;
    };
    std::vector<Call> calls;
    // What the move reports back: 0 for done, 1 for rotation constraints being in the way, which
    // makes the camera handle ask the user.
    int32_t answer = 0;
    int32_t released = 0;
    int32_t MoveObjectScene(SceneDoc&, int32_t o, int32_t f, double s, const Transform& m, int32_t flags,
                            int32_t meshes) override {
      calls.push_back({o, f, s, m, flags, meshes});
      return answer;
    }
    void ReleaseMouseCapture(SceneDoc&) override { ++released; }
  } hooks;
  // Installed before the camera handle is made, since a handle keeps the hooks that were in force
  // at its creation. The earlier hooks are put back at the end, before this local object goes
  // away.
  ThingHooks* prev = SetThingHooks(&hooks);
  ObjThing cam(doc, r.cam);
  UiState(doc).affect_whole = 1;
  // Passed on as the last argument of the move, where calls[0].meshes is checked.
  UiState(doc).whole_affects_meshes = 1;
  Transform m = Translation(Vector(0, 0, 1));
  EXPECT_EQ(cam.TransformBy(kFrame, 2.0, m), 0);
  ASSERT_EQ(hooks.calls.size(), 1u);
  EXPECT_EQ(hooks.calls[0].object, r.cam);
  EXPECT_EQ(hooks.calls[0].frame, kFrame);
  EXPECT_EQ(hooks.calls[0].factor, 2.0);
  EXPECT_EQ(hooks.calls[0].flags, 0);
  EXPECT_EQ(hooks.calls[0].meshes, 1);
  EXPECT_TRUE(ui.boxes.empty());
  // Rotation constraints: the warning, until Yes switches it off.
  hooks.answer = 1;
  // One answer for each box expected. No leaves the warning on, so the second call asks again; Yes
  // switches it off, so the third call asks nothing.
  ui.answers = {UIA_NO, UIA_YES};
  EXPECT_EQ(cam.TransformBy(kFrame, 1.0, m), 1);
  EXPECT_EQ(cam.TransformBy(kFrame, 1.0, m), 1);
  EXPECT_EQ(cam.TransformBy(kFrame, 1.0, m), 1);
  // Two boxes for three calls that all returned 1: the warning can be silenced, but the caller is
  // still told that the move met constraints.
  ASSERT_EQ(ui.boxes.size(), 2u);
  EXPECT_EQ(ui.boxes[0].title, "Zentrovue");
  EXPECT_EQ(ui.boxes[0].type, UIB_YESNO | UII_WARNING);
  // rfind with start position 0 tests for a prefix, so the rest of the message may change without
  // touching this test.
  EXPECT_EQ(ui.boxes[0].text.rfind("Rotation constraints in place, Go! would undo this.\r", 0), 0u);
  // The mouse capture is released once per box shown, not once per move.
  EXPECT_EQ(hooks.released, 2);
  // A seed-path object is keyed directly even with the whole scene on; a
  // solved one moves the scene by inverse(current) * new.
  hooks.calls.clear();
  Transform t = Translation(Vector(3, 3, 3));
  Edit([&] { cam.SetLocalTransform(kFrame, t); });
  EXPECT_TRUE(hooks.calls.empty());
  Edit([&] {
    // Solved samples on the same frames take the object off its seed path. From here the camera's
    // pose is moved together with the scene and is no longer keyed directly.
    for (int32_t f = 0; f <= 4; ++f) SetObjPathKey(doc, r.cam, f, kCamKey, HEX_SOLVE);
  });
  ASSERT_FALSE(ObjUsesSeedPath(doc, r.cam));
  // The pose before the move. The recording hook moves nothing, so it stays valid for the
  // coordinate checks further down as well.
  Transform cur;
  cam.GetLocalTransform(kFrame, cur);
  cam.SetLocalTransform(kFrame, t);
  ASSERT_EQ(hooks.calls.size(), 1u);
  EXPECT_EQ(hooks.calls[0].factor, 1.0);
  // The matrix handed over is inverse(cur) * t. Multiplying it by cur has to give the wanted pose,
  // which checks the value without computing an inverse here.
  EXPECT_LE(MaxDiff(cur * hooks.calls[0].m, t), 1e-9);
  // A solved object's coordinates move the scene to the new sample's pose;
  // the path itself is left to the move.
  hooks.calls.clear();
  const std::string before = Dump(doc);
  Edit([&] { cam.SetCoord(CM_POSITION, kFrame, Vector(9, 8, 7)); });
  EXPECT_EQ(Dump(doc), before);
  ASSERT_EQ(hooks.calls.size(), 1u);
  // The expected pose is built from the current sample with just the position replaced, then
  // turned into a matrix; the angles have to come through unchanged.
  HexKey moved = kCamKey;
  moved.x = 9, moved.y = 8, moved.z = 7;
  Transform want;
  HexKeyToTransform(moved, true, want);
  EXPECT_LE(MaxDiff(cur * hooks.calls[0].m, want), 1e-9);
  hooks.calls.clear();
  Edit([&] { cam.SetCoord(CM_ROTATION, kFrame, Vector(0.1, 0.2, 0.3)); });
  ASSERT_EQ(hooks.calls.size(), 1u);
  // Starts over from the original key: the position edit above went to the hook, so the stored
  // sample still has its old position.
  moved = kCamKey;
  moved.tilt = 0.1, moved.pan = 0.2, moved.roll = 0.3;
  HexKeyToTransform(moved, true, want);
  EXPECT_LE(MaxDiff(cur * hooks.calls[0].m, want), 1e-9);
  SetThingHooks(prev);
  UiState(doc).affect_whole = 0;
  UiState(doc).whole_affects_meshes = 0;
}

// A camera handle moves the scene through the forms installed when it was
// made (its clone too), not through forms installed since.
TEST_F(ThingTest, AWholeSceneMoveGoesToTheFormsTheHandleWasMadeWith) {
  struct Moves : ThingHooks {
    int32_t moves = 0;
    int32_t MoveObjectScene(SceneDoc&, int32_t, int32_t, double, const Transform&, int32_t, int32_t) override {
      // The comma operator counts the call and then returns 0, the answer for a move without
      // constraints.
      return ++moves, 0;
    }
  } made, later;
  ThingHooks* prev = SetThingHooks(&made);
  ObjThing cam(doc, r.cam);
  // Made with a third constructor argument of 1; such a handle must keep its hooks in the same way
  // as a plain one.
  ObjThing moving(doc, r.cam, 1);
  SetThingHooks(&later);
  // Cloned while the later hooks are installed. The clone has to take the hooks of its original
  // and not look up those in force now.
  Owned copy(cam.Clone());
  UiState(doc).affect_whole = 1;
  const Transform m = Translation(Vector(0, 0, 1));
  cam.TransformBy(kFrame, 1.0, m);
  moving.TransformBy(kFrame, 1.0, m);
  copy->TransformBy(kFrame, 1.0, m);
  SetThingHooks(prev);
  UiState(doc).affect_whole = 0;
  // One move each from the two handles and the clone. A handle that looked the hooks up at call
  // time would raise later.moves.
  EXPECT_EQ(made.moves, 3);
  EXPECT_EQ(later.moves, 0);
}

// ---------------------------------------------------------------- deletion

TEST_F(ThingTest, DeleteRemovesTheRowsItNames) {
  // Counted before the first deletion, as the generated scene may hold more trackers than Build
  // made. After it the tracker rows have closed up and the numbers in r may name other trackers,
  // so the seed check uses row 0.
  const int32_t trackers = doc.GetCount(A_TRACKER);
  Edit([&] { TrackerThing(doc, r.plain).Delete(); });
  EXPECT_EQ(doc.GetCount(A_TRACKER), trackers - 1);
  Edit([&] { SeedThing(doc, 0).Delete(); });  // seeds ignore Delete
  EXPECT_EQ(doc.GetCount(A_TRACKER), trackers - 1);
  Edit([&] { ExtraThing(doc, 0).Delete(); });
  EXPECT_EQ(doc.GetCount(A_EXTRA), 1);
  // A ray's Delete deletes the whole light.
  Edit([&] { Owned(LightThing::Make(doc, r.light, 0))->Delete(); });
  EXPECT_EQ(doc.GetCount(A_LITE), 0);
  // A checkline takes its two points and its type word.
  Edit([&] { Owned(ChecklineThing::Make(doc, r.cam, 1, 1))->Delete(); });
  // Three checklines had six points and three type words. Taking one away through its end handle
  // leaves four points and two type words, so the two lists still match.
  EXPECT_EQ(doc.GetCount(A_OBJECT, r.cam, OBJ_CKLINE), 4);
  EXPECT_EQ(doc.GetCount(A_OBJECT, r.cam, OBJ_CKLTYPE), 2);
  Edit([&] { MeshThing(doc, r.mesh).Delete(); });
  EXPECT_EQ(doc.GetCount(A_MESH), 2);
  Edit([&] { SplineThing(doc, r.spline).Delete(); });
  EXPECT_EQ(doc.GetSafeCount(A_SPLINE), 0);
}

// Flex, curve and spline handles delete through the forms installed when they
// were made (their clones too), not through forms installed since.
TEST_F(ThingTest, DeletionGoesToTheFormsTheHandleWasMadeWith) {
  // Records each deletion as text with row and part, so the kind of call and its arguments are
  // compared in one step.
  struct Flexes : ThingHooks {
    std::vector<std::string> calls;
    void DeleteFlex(SceneDoc&, int32_t flex, int32_t part) override {
      calls.push_back("flex " + std::to_string(flex) + " " + std::to_string(part));
    }
    void DeleteCurve(SceneDoc&, int32_t curve, int32_t part) override {
      calls.push_back("curve " + std::to_string(curve) + " " + std::to_string(part));
    }
  };
  // Splines are deleted through a separate set of hooks, which is why the loop below swaps two
  // sets for each case.
  struct Splines : DeleteHooks {
    std::vector<std::string> calls;
    void DeleteSpline(SceneDoc&, int32_t spline) override { calls.push_back("spline " + std::to_string(spline)); }
  };
  struct Case {
    const char* what;
    // A function and not a finished handle: the handle has to be made after the loop has installed
    // the first hooks, because that moment decides which hooks it keeps.
    std::function<Thing*()> make;
    std::string call;
  };
  const Case cases[] = {
      {"flex", [&] { return FlexThing::Make(doc, r.flex, -1); }, "flex " + std::to_string(r.flex) + " -1"},
      {"flex point", [&] { return FlexThing::Make(doc, r.flex, 0); }, "flex " + std::to_string(r.flex) + " 0"},
      {"curve", [&] { return CurveThing::Make(doc, r.curve, -1); }, "curve " + std::to_string(r.curve) + " -1"},
      {"control point", [&] { return CurveThing::Make(doc, r.curve, 1); }, "curve " + std::to_string(r.curve) + " 1"},
      {"spline", [&] { return new SplineThing(doc, r.spline); }, "spline " + std::to_string(r.spline)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Fresh hooks for each case keep the recorded calls apart. They are declared before the
    // handles, so they also outlive them at the end of the body.
    Flexes madeFlexes, laterFlexes;
    Splines madeSplines, laterSplines;
    ThingHooks* prevThing = SetThingHooks(&madeFlexes);
    DeleteHooks* prevDelete = SetDeleteHooks(&madeSplines);
    Owned t(c.make());
    ASSERT_NE(t, nullptr);
    SetThingHooks(&laterFlexes);
    SetDeleteHooks(&laterSplines);
    // The clone is made after the exchange of hooks on purpose; it must still delete through the
    // set its original was made with.
    Owned copy(t->Clone());
    t->Delete();
    copy->Delete();
    SetThingHooks(prevThing);
    SetDeleteHooks(prevDelete);
    // The two records of the first set are joined, so the next check demands exactly two equal
    // calls, one from the handle and one from its clone, and none of another kind.
    std::vector<std::string> made = madeFlexes.calls;
    made.insert(made.end(), madeSplines.calls.begin(), madeSplines.calls.end());
    EXPECT_EQ(made, std::vector<std::string>(2, c.call));
    EXPECT_TRUE(laterFlexes.calls.empty());
    EXPECT_TRUE(laterSplines.calls.empty());
  }
}

TEST_F(ThingTest, ChecklineNamesFollowTheAxisConvention) {
  struct Case {
    // As the names below show, the low byte of type picks the internal axis and 0x200 adds the
    // length when an axis is set. 0x100 gives "on" in place of "||". The letter follows the
    // convention: internal Z, as in 0x203, reads Z with axes 0 and Y with axes 1.
    int32_t type, axes, end;
    const char* name;
  };
  const Case cases[] = {
      {0x201, 1, -1, "Camera01.Chk1 ||X w/length"}, {0x203, 1, -1, "Camera01.Chk1 ||Y w/length"},
      {0x203, 0, -1, "Camera01.Chk1 ||Z w/length"}, {0x200, 0, -1, "Camera01.Chk1"},
      {0x200, 1, 0, "Camera01.Chk1.start"},         {0x102, 0, 1, "Camera01.Chk1.end on Y"},
      {0x102, 2, 1, "Camera01.Chk1.end on Z"},      {0x303, 0, 1, "Camera01.Chk1.end on Z w/length"},
      {0x001, 7, -1, "Camera01.Chk1 ||X"},
  };
  for (const Case& c : cases) {
    Edit([&] {
      doc.SetInt(c.type, A_OBJECT, r.cam, OBJ_CKLTYPE, 0);
      doc.SetInt(c.axes, A_SCENE, SCENE_AXES);
    });
    EXPECT_EQ(Name(*Owned(ChecklineThing::Make(doc, r.cam, 0, c.end))), c.name);
  }
}

// ---------------------------------------------------------------- index words

TEST_F(ThingTest, IndexWordsRoundTrip) {
  // A light, curve or flex word holds the row above bit 16 and the part in the low 16 bits: row 7
  // with part 3 is 0x70003, and row 300 with part -3 is 0x012CFFFD.
  struct RowPart {
    int32_t row, part;
  };
  for (const RowPart& rp : std::vector<RowPart>{{0, -1}, {5, 0}, {7, 3}, {kThingRowMax, 32767}, {300, -3}, {1, -2}}) {
    int32_t w = 0;
    ASSERT_TRUE(PackRowPart(rp.row, rp.part, w));
    EXPECT_EQ(WordRow(w), rp.row);
    EXPECT_EQ(WordPart(w), rp.part);
    EXPECT_EQ(w & 0xFFFF, rp.part & 0xFFFF);  // -1 is 0xFFFF
    // Parts below -1 exist for a flex alone; lights and curves refuse them, as checked further
    // down, so those rows of the table skip this block.
    if (rp.part >= -1) {
      Owned light(LightThing::Make(doc, rp.row, rp.part));
      ASSERT_TRUE(light);
      EXPECT_EQ(light->Index(), w);
      EXPECT_EQ(light->LightIndex(), rp.row);
      EXPECT_EQ(light->PartIndex(), rp.part);
      Owned curve(CurveThing::Make(doc, rp.row, rp.part));
      ASSERT_TRUE(curve);
      EXPECT_EQ(curve->CurveIndex(), rp.row);
      EXPECT_EQ(curve->PartIndex(), rp.part);
    }
    Owned flex(FlexThing::Make(doc, rp.row, rp.part));
    ASSERT_TRUE(flex);
    EXPECT_EQ(flex->Index(), w);
    EXPECT_EQ(flex->FlexIndex(), rp.row);
    EXPECT_EQ(flex->PartIndex(), rp.part);
  }
  // The checkline word: ((n << 2) & 0x3FFFF) | ((e + 1) & 3) | (o << 18).
  struct Ck {
    int32_t o, n, e;
  };
  for (const Ck& c : std::vector<Ck>{{0, 0, -1}, {3, 2, 1}, {kChecklineObjectMax, 0xFFFF, 0}, {8191, 17, 1}}) {
    Owned ck(ChecklineThing::Make(doc, c.o, c.n, c.e));
    ASSERT_TRUE(ck);
    const int32_t want = static_cast<int32_t>(((static_cast<uint32_t>(c.n) << 2) & 0x3FFFF) |
                                              static_cast<uint32_t>((c.e + 1) & 3) | (static_cast<uint32_t>(c.o) << 18));
    EXPECT_EQ(ck->Index(), want);
    int32_t o = 0;
    EXPECT_EQ(*ck->OwnerObject(&o), c.o);
    EXPECT_EQ(ck->LightIndex(), c.n);
    EXPECT_EQ(ck->PartIndex(), c.e);
  }
  // Rows beyond the packed range give no handle, never one naming another row.
  EXPECT_EQ(LightThing::Make(doc, 32768, -1), nullptr);
  EXPECT_EQ(LightThing::Make(doc, -1, -1), nullptr);
  EXPECT_EQ(LightThing::Make(doc, 0, 32768), nullptr);
  EXPECT_EQ(LightThing::Make(doc, 0, -2), nullptr);
  EXPECT_EQ(FlexThing::Make(doc, 40000, 0), nullptr);
  EXPECT_EQ(FlexThing::Make(doc, 0, -4), nullptr);
  EXPECT_EQ(CurveThing::Make(doc, 32768, 0), nullptr);
  EXPECT_EQ(CurveThing::Make(doc, 0, -2), nullptr);
  // The object has the 14 bits above bit 18, so 16383 is the last that fits; the line number has
  // 16 bits, so 65535 is its last. The end may be -1, 0 or 1.
  EXPECT_EQ(ChecklineThing::Make(doc, 16384, 0, 0), nullptr);
  EXPECT_EQ(ChecklineThing::Make(doc, 0, 65536, 0), nullptr);
  EXPECT_EQ(ChecklineThing::Make(doc, 0, -1, 0), nullptr);
  EXPECT_EQ(ChecklineThing::Make(doc, 0, 0, 2), nullptr);
  // The plain classes' words are their rows.
  EXPECT_EQ(TrackerThing(doc, r.far).Index(), r.far);
  EXPECT_EQ(SeedThing(doc, r.far).Index(), r.far);
  EXPECT_EQ(ExtraThing(doc, 1).Index(), 1);
  EXPECT_EQ(MeshThing(doc, r.mesh).Index(), r.mesh);
  EXPECT_EQ(ObjThing(doc, r.mover).Index(), r.mover);
  EXPECT_EQ(SplineThing(doc, r.spline).Index(), r.spline);
  // Same word, other kind: not the same item.
  EXPECT_FALSE(TrackerThing(doc, 1).SameAs(SeedThing(doc, 1)));
}

// ---------------------------------------------------------------- the current item

class CurrentItemTest : public ThingTest {
 protected:
  // Sets the flags directly in the rows, on top of those already set, then marks the selection
  // stale so that it is read again from the rows.
  void Select(std::initializer_list<int32_t> trackers) {
    for (int32_t t : trackers) doc.SetInt(1, A_TRACKER, t, TRACKER_ISSEL);
    Trk(doc).MarkSelectionStale();
  }
  // Writes the list from entry 0 on and does not shorten it. A caller has to start from an empty
  // list or pass at least as many meshes as it holds.
  void SelectMeshes(std::initializer_list<int32_t> meshes) {
    int32_t i = 0;
    for (int32_t m : meshes) doc.SetInt(m, A_SCENE, SCENE_SELMESH, i++);
  }
  // Writes the stored item without any check, so that tests can also plant words which name
  // nothing. SetCurrentThing would refuse or redirect some of these.
  void Store(int32_t kind, int32_t word) {
    doc.SetInt(kind, A_SCENE, SCENE_SELECTEDKIND);
    doc.SetInt(word, A_SCENE, SCENE_SELECTEDTHING);
  }
  int32_t StoredKind() { return doc.GetInt(A_SCENE, SCENE_SELECTEDKIND); }
  int32_t StoredWord() { return doc.GetInt(A_SCENE, SCENE_SELECTEDTHING); }
  // Collected from the flags in the rows, in row order, so the result does not depend on a
  // remembered selection.
  std::vector<int32_t> SelectedTrackers() {
    std::vector<int32_t> out;
    for (int32_t t = 0; t < doc.GetCount(A_TRACKER); ++t)
      if (doc.GetInt(A_TRACKER, t, TRACKER_ISSEL)) out.push_back(t);
    return out;
  }
  std::vector<int32_t> SelMesh() {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < doc.GetSafeCount(A_SCENE, SCENE_SELMESH); ++i)
      out.push_back(doc.GetInt(A_SCENE, SCENE_SELMESH, i));
    return out;
  }
  // Kind and word of the current item, {0, 0} for none.
  std::pair<int32_t, int32_t> Current() {
    // CurrentThing makes a new handle that the caller owns, or returns null. Null becomes {0, 0},
    // which no real item gives, as kind 0 is not valid.
    Owned t(CurrentThing(doc));
    return t ? std::make_pair(static_cast<int32_t>(t->Kind()), t->Index()) : std::make_pair(0, 0);
  }
};

TEST_F(CurrentItemTest, EdgeCasesAsUndoSteps) {
  using KW = std::pair<int32_t, int32_t>;
  // Each case runs in an undo group that is undone afterwards. The cases therefore all start from
  // the same scene, and what each of them writes is also shown to undo completely.
  struct Case {
    const char* what;
    std::function<void()> run;
  };
  const Case cases[] = {
      {"two trackers fall back to the stored item",
       [&] {
         // A stored item and two selected trackers at once. A selection supplies the current item
         // only when it is a single one; HasSelection still counts the two trackers and leaves the
         // stored item out.
         Store(TK_EXTRA, 1);
         Select({r.plain, r.seeded});
         EXPECT_EQ(Current(), KW(TK_EXTRA, 1));
         EXPECT_EQ(HasSelection(doc), 2);
       }},
      {"one tracker and one mesh: the tracker",
       [&] {
         // One tracker and one mesh are each a single selection; the tracker wins, while both
         // count as selected.
         Select({r.solved});
         SelectMeshes({r.mesh});
         EXPECT_EQ(Current(), KW(TK_TRACKER, r.solved));
         EXPECT_EQ(HasSelection(doc), 2);
       }},
      {"one mesh alone",
       [&] {
         SelectMeshes({r.farMesh});
         EXPECT_EQ(Current(), KW(TK_MESH, r.farMesh));
       }},
      {"a tracker of the active object is selected alone; the stored item stays",
       [&] {
         // The word 0xFFFF is row 0 with part -1, the whole first light. It has to survive the
         // tracker selection below unchanged.
         Store(TK_LIGHT, 0xFFFF);
         Select({r.plain, r.far});
         SelectMeshes({r.mesh});
         // The change count tells whether the setter announced a change, which the rest of the
         // program would need to notice; the no-op cases below require it to stand still.
         const int64_t count = GlobalChangeCount();
         const TrackerThing t(doc, r.solved);
         SetCurrentThing(doc, &t);
         EXPECT_GT(GlobalChangeCount(), count);
         EXPECT_EQ(SelectedTrackers(), std::vector<int32_t>{r.solved});
         EXPECT_TRUE(SelMesh().empty());
         EXPECT_EQ(StoredKind(), TK_LIGHT);
         EXPECT_EQ(StoredWord(), 0xFFFF);
         EXPECT_EQ(Current(), KW(TK_TRACKER, r.solved));
         // Deselected again, the earlier item is current once more.
         Trk(doc).SetTrkSelected(r.solved, false);
         EXPECT_EQ(Current(), KW(TK_LIGHT, 0xFFFF));
       }},
      {"a tracker of another object is stored",
       [&] {
         // This tracker belongs to the mover while the camera is active, so it cannot be made
         // current by selecting it and goes into the stored item.
         const TrackerThing t(doc, r.other);
         SetCurrentThing(doc, &t);
         EXPECT_EQ(StoredKind(), TK_TRACKER);
         EXPECT_EQ(StoredWord(), r.other);
         EXPECT_TRUE(SelectedTrackers().empty());
         EXPECT_EQ(Current(), KW(TK_TRACKER, r.other));
       }},
      {"a seed is stored, not selected",
       [&] {
         // The seed shares its row with a tracker of the active object. It must not be turned into
         // a selection of that tracker, or the two kinds could no longer be told apart.
         const SeedThing t(doc, r.plain);
         SetCurrentThing(doc, &t);
         EXPECT_EQ(StoredKind(), TK_SEED);
         EXPECT_TRUE(SelectedTrackers().empty());
       }},
      {"a mesh empties the mesh selection and is its only entry",
       [&] {
         SelectMeshes({r.prim, r.farMesh});
         // Kept for comparison: a mesh becomes current through the mesh selection, and the stored
         // kind stays as it was.
         const int32_t kind = StoredKind();
         const MeshThing t(doc, r.mesh);
         SetCurrentThing(doc, &t);
         EXPECT_EQ(SelMesh(), std::vector<int32_t>{r.mesh});
         EXPECT_EQ(StoredKind(), kind);
         EXPECT_EQ(Current(), KW(TK_MESH, r.mesh));
       }},
      {"an item clears the selected spline",
       [&] {
         // Checked with a checkline, an item that is itself stored, to show that the selected
         // spline is reset to -1 as a side effect.
         doc.SetInt(r.spline, A_SCENE, SCENE_SELSPLINE);
         Owned ck(ChecklineThing::Make(doc, r.cam, 2, 1));
         SetCurrentThing(doc, ck.get());
         EXPECT_EQ(doc.GetInt(A_SCENE, SCENE_SELSPLINE), -1);
         EXPECT_EQ(Current(), KW(TK_CHECKLINE, ck->Index()));
       }},
      {"null on an empty current item changes nothing",
       [&] {
         // The pair -1, -1 is how no stored item is written; it is also what clearing leaves
         // behind in the next case.
         Store(-1, -1);
         const std::string before = Dump(doc);
         const int64_t count = GlobalChangeCount();
         SetCurrentThing(doc, nullptr);
         EXPECT_EQ(GlobalChangeCount(), count);
         EXPECT_EQ(Dump(doc), before);
         EXPECT_EQ(HasSelection(doc), 0);
       }},
      {"null clears a stored item and the selections",
       [&] {
         Store(TK_EXTRA, 0);
         Select({r.plain});
         SelectMeshes({r.mesh});
         const int64_t count = GlobalChangeCount();
         SetCurrentThing(doc, nullptr);
         EXPECT_GT(GlobalChangeCount(), count);
         EXPECT_EQ(StoredKind(), -1);
         EXPECT_EQ(StoredWord(), -1);
         EXPECT_TRUE(SelectedTrackers().empty());
         EXPECT_TRUE(SelMesh().empty());
         EXPECT_EQ(Current(), KW(0, 0));
       }},
      {"a stored camera that became a moving object comes back as kind 7",
       [&] {
         // The stored kind is a hint for objects: on reading, the object row decides between
         // camera and moving object, so a stale kind is put right in either direction.
         Store(TK_CAMERA, r.mover);
         EXPECT_EQ(Current(), KW(TK_MOVOBJ, r.mover));
         Store(TK_MOVOBJ, r.cam);
         EXPECT_EQ(Current(), KW(TK_CAMERA, r.cam));
       }},
      {"stored items that do not exist give none",
       [&] {
         // Kinds 5, 0 and 13 make no item. The others name rows or parts past the end: mesh 3 of 0
         // to 2, light 1 and flex 1 where there is just row 0, checkline 3 of 0 to 2, and object
         // 9.
         for (KW kw : {KW(5, 0), KW(0, 0), KW(13, 0), KW(TK_TRACKER, 999), KW(TK_EXTRA, -1), KW(TK_MESH, 3),
                       KW(TK_LIGHT, 1 << 16), KW(TK_LIGHT, -1), KW(TK_FLEX, 1 << 16), KW(TK_CURVE, -5),
                       KW(TK_SPLINE, 1), KW(TK_CHECKLINE, (3 << 2) | 1), KW(TK_CHECKLINE, (9 << 18) | 1)}) {
           Store(kw.first, kw.second);
           EXPECT_EQ(Current(), KW(0, 0)) << kw.first << " " << kw.second;
           EXPECT_EQ(HasSelection(doc), 0);
         }
         // The low bits 3 unpack to end 2, which ChecklineThing::Make refuses as an argument; read
         // from the scene, the same word still gives a handle.
         Store(TK_CHECKLINE, (2 << 2) | 3);  // the end part is not validated
         EXPECT_EQ(Current().first, TK_CHECKLINE);
         Store(TK_LIGHT, 0x00000001);  // ray 1 of light 0
         Owned ray(CurrentThing(doc));
         ASSERT_TRUE(ray);
         EXPECT_EQ(Name(*ray), "Light01.Ray2");
       }},
      {"ClearCurrentThing on no item does nothing",
       [&] {
         // A kind of -1 already means no item, so the leftover word 5 must stay. Clearing it would
         // count as a change where nothing visible changed.
         Store(-1, 5);
         const int64_t count = GlobalChangeCount();
         ClearCurrentThing(doc);
         EXPECT_EQ(GlobalChangeCount(), count);
         EXPECT_EQ(StoredWord(), 5);
       }},
  };
  for (const Case& c : cases) UndoneByteIdentical(c.what, c.run);
}

TEST_F(CurrentItemTest, SelectedThingsListEachItemOnce) {
  Tab<Thing*> list;
  // The list owns its handles: each call first deletes what it finds in it and then fills it anew.
  // The last call of this test finds nothing and so leaves it empty.
  list.Append(new ExtraThing(doc, 0));  // deleted by the call
  // One selected mesh and no tracker: the mesh once (it is also the current item).
  Edit([&] { SelectMeshes({r.mesh}); });
  // The mesh is both a selected mesh and the current item. It has to be listed once, not once for
  // each reason.
  ASSERT_EQ(GetSelectedThings(doc, list), 1);
  EXPECT_EQ(list[0]->Kind(), TK_MESH);
  EXPECT_EQ(list[0]->Index(), r.mesh);
  // Meshes in list order, then the selected trackers.
  Edit([&] {
    SelectMeshes({r.prim, r.mesh});
    Select({r.seeded, r.far});
  });
  ASSERT_EQ(GetSelectedThings(doc, list), 4);
  EXPECT_EQ(list[0]->Index(), r.prim);
  EXPECT_EQ(list[1]->Index(), r.mesh);
  EXPECT_EQ(list[2]->Kind(), TK_TRACKER);
  EXPECT_EQ(list[2]->Index(), r.seeded);
  EXPECT_EQ(list[3]->Index(), r.far);
  EXPECT_EQ(HasSelection(doc), 4);
  // Nothing selected: the stored item.
  Edit([&] {
    // Both selections are emptied before the stored item can show: it is listed and counted only
    // when no mesh or tracker is selected.
    doc.DeleteItems(2, A_SCENE, SCENE_SELMESH, 0);
    Trk(doc).ClearTrkSelection();
    Store(TK_SPLINE, r.spline);
  });
  ASSERT_EQ(GetSelectedThings(doc, list), 1);
  EXPECT_EQ(list[0]->Kind(), TK_SPLINE);
  EXPECT_EQ(HasSelection(doc), 1);
  Edit([&] { Store(-1, -1); });
  EXPECT_EQ(GetSelectedThings(doc, list), 0);
  EXPECT_EQ(list.Count(), 0);
}

TEST_F(CurrentItemTest, ExecutorAndDocumentHooks) {
  ThingControlHooks control;
  TrackingDocHooks tracking;
  ThingDocTrackHooks docHooks(tracking);
  // With nothing current the two hooks answer by value, exists false and object -1, and need no
  // handle to do so.
  EXPECT_FALSE(control.CurrentThing(doc).exists);
  EXPECT_EQ(docHooks.CurrentThingObject(doc), -1);
  // The executor makes an object current.
  UndoneByteIdentical("object made current", [&] {
    // Goes through the stored item: kind and row are written, then read back through both hooks.
    // The whole sequence is undone as one step.
    control.SetCurrentObjectThing(doc, r.mover, true);
    EXPECT_EQ(StoredKind(), TK_MOVOBJ);
    EXPECT_EQ(StoredWord(), r.mover);
    const ThingInfo info = control.CurrentThing(doc);
    EXPECT_TRUE(info.exists);
    EXPECT_EQ(info.object, r.mover);
    EXPECT_EQ(info.mesh, -1);
    EXPECT_EQ(info.light, -1);
    EXPECT_TRUE(info.canShowHide);
    EXPECT_EQ(docHooks.CurrentThingObject(doc), r.mover);
    // Toggled twice, to see the flag go to 0 and come back to 1; a command that could only hide
    // would pass the first check alone.
    control.ToggleCurrentThingShown(doc);
    EXPECT_EQ(doc.GetInt(A_OBJECT, r.mover, OBJ_SHOW), 0);
    control.ToggleCurrentThingShown(doc);
    EXPECT_EQ(doc.GetInt(A_OBJECT, r.mover, OBJ_SHOW), 1);
  });
  // A light answers its row; a checkline (whose LightIndex is its number) does not.
  Edit([&] { Store(TK_LIGHT, 0xFFFF); });
  EXPECT_EQ(control.CurrentThing(doc).light, r.light);
  EXPECT_EQ(docHooks.CurrentThingObject(doc), -1);
  Edit([&] { Store(TK_CHECKLINE, (2 << 2) | 0); });
  ThingInfo info = control.CurrentThing(doc);
  EXPECT_TRUE(info.exists);
  EXPECT_EQ(info.light, -1);
  EXPECT_FALSE(info.canShowHide);
  // Without the hide ability nothing is toggled.
  const std::string before = Dump(doc);
  Edit([&] { control.ToggleCurrentThingShown(doc); });
  EXPECT_EQ(Dump(doc), before);
  // The checkline is still stored, but a single selected mesh comes before it.
  Edit([&] { SelectMeshes({r.prim}); });
  info = control.CurrentThing(doc);
  EXPECT_EQ(info.mesh, r.prim);
  EXPECT_EQ(info.object, -1);
}

// The executor's 3-D panel commands act on the current item through the hooks.
TEST_F(CurrentItemTest, ExecutorCommandsActOnTheCurrentItem) {
  ThingControlHooks control;
  // Installed for the whole program, so the earlier hooks are kept and put back at the end of the
  // test.
  ControlThingHooks* prev = SetControlThingHooks(&control);
  // Show/Hide on a current light.
  Edit([&] { Store(TK_LIGHT, 0xFFFF); });
  // No Edit here: the command opens and names its own undo group, which the text below and the
  // single UndoStep confirm.
  DoControlCommand(doc, CMD_SHOW, 0);
  EXPECT_EQ(doc.GetInt(A_LITE, r.light, LITE_SHOWN), 0);
  Str name;
  ASSERT_TRUE(doc.GetUndoText(name, 0));
  EXPECT_STREQ(name.Text(), "Show/Hide something");
  doc.UndoStep();
  EXPECT_EQ(doc.GetInt(A_LITE, r.light, LITE_SHOWN), 1);
  // The next object of the active shot becomes current.
  Edit([&] { Store(TK_CAMERA, r.cam); });
  // The next object after the camera is the mover, and the stored kind changes with it from camera
  // to moving object.
  DoControlCommand(doc, CMD_NEXT_OBJECT, 0);
  EXPECT_EQ(Current(), std::make_pair(static_cast<int32_t>(TK_MOVOBJ), r.mover));
  // Whole (the view models' command): the active object becomes the current item.
  RegisterUiStateControlCommands();
  UiState(doc).affect_whole = 0;
  // Switching Whole on also makes the active object current, as an undo step of its own. The
  // second call further down just switches the setting off.
  DoControlCommand(doc, CMD_WHOLE, 0);
  EXPECT_EQ(UiState(doc).affect_whole, 1);
  EXPECT_EQ(Current(), std::make_pair(static_cast<int32_t>(TK_CAMERA), doc.activeObject));
  Str last;
  ASSERT_TRUE(doc.GetUndoText(last, 0));
  EXPECT_STREQ(last.Text(), "Select active object");
  DoControlCommand(doc, CMD_WHOLE, 0);
  EXPECT_EQ(UiState(doc).affect_whole, 0);
  SetControlThingHooks(prev);
}

// Bare rows (a damaged or half-written scene): every operation of every
// class reads defaults and writes without an internal error.
TEST_F(ThingTest, BareRowsAnswerWithoutInternalErrors) {
  int32_t t = 0, e = 0, m = 0, o = 0, l = 0, sp = 0, fx = 0, cv = 0;
  Edit([&] {
    t = Row(A_TRACKER);
    // Names an owner that does not exist, together with the far flag below, so that the lookup of
    // the parent has to cope with a missing object. The mesh gets a missing parent in the same
    // way.
    doc.SetInt(999, A_TRACKER, t, TRACKER_OBJ);
    doc.SetInt(1, A_TRACKER, t, TRACKER_GOTFAR);
    e = Row(A_EXTRA);
    m = Row(A_MESH);
    doc.SetInt(999, A_MESH, m, MESH_PARENT);
    o = Row(A_OBJECT);
    l = Row(A_LITE);
    sp = Row(A_SPLINE);
    fx = Row(A_FLEX);
    cv = Row(A_CURVE);
    // A convention outside 0 to 2, so that the conversions of all the items below run with a
    // damaged setting as well.
    doc.SetInt(5, A_SCENE, SCENE_AXES);
  });
  std::vector<Owned> things;
  things.emplace_back(new TrackerThing(doc, t));
  things.emplace_back(new SeedThing(doc, t));
  things.emplace_back(new ExtraThing(doc, e));
  things.emplace_back(new MeshThing(doc, m));
  things.emplace_back(new ObjThing(doc, o));
  things.emplace_back(LightThing::Make(doc, l, 0));
  // The object has no checklines, so number 3 and its end point lie wholly outside its lists. Make
  // accepts them because it checks the packed range alone.
  things.emplace_back(ChecklineThing::Make(doc, o, 3, 1));
  things.emplace_back(new SplineThing(doc, sp));
  things.emplace_back(FlexThing::Make(doc, fx, 2));
  things.emplace_back(CurveThing::Make(doc, cv, 1));
  for (Owned& th : things) {
    Thing& x = *th;
    SCOPED_TRACE(static_cast<int>(x.Kind()));
    // The answers are not compared; what matters is that each call returns and copes with missing
    // attributes.
    int32_t v = 0;
    Str n;
    Vector p;
    Transform w;
    x.GetName(n);
    x.MeshIndex(&v), x.TrackerIndex(&v), x.ObjectIndex(&v), x.OwnerObject(&v);
    (void)x.LightIndex(), (void)x.PartIndex(), (void)x.FlexIndex(), (void)x.CurveIndex();
    (void)x.GetColor(), (void)x.IsHidden(), (void)x.IsExportable(), (void)x.IsKeyAt(kFrame), (void)x.Abilities();
    for (CoordMode c : {CM_POSITION, CM_ROTATION, CM_SIZE, CM_SEGMENTS}) x.GetCoord(c, kFrame, p);
    x.GetWorldTransform(kFrame, w);
    x.GetSize(p);
    // The result, a handle or null, goes straight into a temporary owner and is freed at the end
    // of the statement; the clone on the next line is treated alike.
    Owned(x.WholeItem());
    Owned(x.Clone());
    // All the setters of one item share an undo group, so later ones also work on what earlier
    // ones have just written to the bare row.
    doc.BeginUndo();
    x.SetName("renamed");
    x.SetColor(0x10);
    x.SetHidden(true);
    x.SetExportable(false);
    for (CoordMode c : {CM_POSITION, CM_ROTATION, CM_SIZE, CM_SEGMENTS}) x.SetCoord(c, kFrame, Vector(1, 2, 3));
    x.TransformBy(kFrame, 2.0, Translation(Vector(1, 0, 0)));
    x.SetSize(Vector(2, 2, 2));
    doc.AcceptUndo("bare");
  }
  // Deleting, and the current item over the bare rows.
  for (Owned& th : things) {
    Edit([&] {
      // Each handle is made current, then read back and counted, although its row holds next to
      // nothing.
      SetCurrentThing(doc, th.get());
      Owned(CurrentThing(doc));
      HasSelection(doc);
    });
  }
  // Goes backwards through the list: the curve is deleted before the flex, and the tracker last.
  // The handles refer to their rows by number and are still alive while the tables shrink.
  for (auto it = things.rbegin(); it != things.rend(); ++it) Edit([&] { (*it)->Delete(); });
}

}  // namespace
