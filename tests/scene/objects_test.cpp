/*
 * Checks how camera and object rows of a SceneDoc are created, named, cloned, moved to another
 * shot and paired for stereo, and how their plain values are set and read. The fixture builds the
 * scene tables and opens an undo recording, so a test edits the document directly and reads rows
 * back by the number NewCamera, NewObject or CloneObject returned. Rows are appended, so numbers
 * follow creation order from 0. A few tests install hooks, preferences or configuration values
 * that are shared by the whole process, and they take these out again before they end.
 */
#include "scene/objects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "foundation/config.h"
#include "scene/geohobj.h"
#include "scene/objaxs.h"
#include "scene/objlens.h"
#include "scene/objpath.h"
#include "prefs/prefs.h"
#include "scenedb/node.h"
#include "scenedb/ruid.h"
#include "scene/testkit.h"
#include "scenedb/shotattr.h"
#include "support/expect_assert.h"

namespace {

using namespace shottest;

// Copies the name out of the Str into a std::string, so that comparisons go by content and a
// failing check prints the text.
std::string Name(const SceneDoc& doc, int32_t o) {
  Str s;
  GetObjName(doc, o, s);
  return s.Text();
}

// Reads a list attribute of 64-bit ids in stored order. The vector is sized from GetCount first,
// so an empty list skips the loop and gives an empty vector; the 8 passed below is the size of one
// id in bytes.
std::vector<int64_t> Ruids(const SceneDb& db, int32_t o, int32_t attr) {
  std::vector<int64_t> out(static_cast<size_t>(db.GetCount(A_OBJECT, o, attr)));
  for (size_t i = 0; i < out.size(); ++i)
    db.GetValue(DT_LONGID, &out[i], 8, A_OBJECT, o, attr, static_cast<int32_t>(i));
  return out;
}

// A new fixture is built for each test, so no rows carry over from one test to the next.
class ObjectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeSceneTables(doc);
    // Row 0 is active before any row exists, so the first camera a test makes is the active one
    // without further setup. This is written before BeginUndo and so stays out of the test's own
    // recording.
    Unrecorded(doc, [&] { doc.SetInt(0, A_SCENE, SCENE_ACTOBJ); });
    doc.BeginUndo();
  }
  void TearDown() override {
    // A test may end with no recording open, and then there is nothing to accept.
    if (doc.holding) doc.AcceptUndo("test");
  }
  SceneDoc doc;
};

TEST_F(ObjectsTest, FirstCameraOfANewScene) {
  const int32_t c = NewCamera(doc);
  ASSERT_EQ(c, 0);
  EXPECT_EQ(Name(doc, c), "Camera01");
  EXPECT_TRUE(IsCamera(doc, c));
  // A camera names itself as parent and root. A moving object names its camera instead, so parent
  // and row number differ there.
  EXPECT_EQ(GetObjParent(doc, c), c);
  EXPECT_EQ(GetObjRoot(doc, c), c);
  EXPECT_EQ(GetObjShot(doc, c), 0);
  EXPECT_EQ(doc.GetCount(A_SHOT), 1);
  EXPECT_EQ(doc.GetType(A_BLIP, 0), DT_NOD);
  EXPECT_EQ(doc.GetInt(A_OBJECT, c, OBJ_SHOW), 1);
  EXPECT_EQ(GetObjColor(doc, c), PrefColor(34));
  EXPECT_EQ(ShotCameraObject(doc, 0), c);
  // Ids rise in the order they are handed out, so comparing two of them tells which row was made
  // first.
  EXPECT_GT(GetObjRuid(doc, c), 0);
  EXPECT_GT(doc.GetLongId(A_SHOT, 0, SHOT_RUID), GetObjRuid(doc, c));  // the shot is made after the row
  // The seed path and field of view have their frame-0 keys and fill the shot.
  HexKey k;
  // Frame 0 carries the key and reports SAMPLE_KEY. Frame 9, the last of the ten, holds a value
  // filled in from it and reports SAMPLE_VALID.
  ASSERT_EQ(GetObjPathKey(doc, c, 0, k, 1), SAMPLE_KEY);
  EXPECT_EQ(k.x, 0.0);
  EXPECT_EQ(k.y, -100.0);
  EXPECT_EQ(k.z, 10.0);
  EXPECT_EQ(k.tilt + k.pan + k.roll, 0.0);
  EXPECT_EQ(k.keytypes, DefaultPathKeyTypes());
  ASSERT_EQ(doc.GetCount(A_OBJECT, c, OBJ_PATHSEED), 10);
  ASSERT_EQ(GetObjPathKey(doc, c, 9, k, 1), SAMPLE_VALID);
  EXPECT_EQ(k.y, -100.0);
  double fov = 0;
  EXPECT_EQ(GetObjFovSeedKey(doc, c, 0, fov), SAMPLE_KEY);
  EXPECT_EQ(fov, std::numbers::pi / 4);
  EXPECT_EQ(GetObjFovSeedKey(doc, c, 9, fov), SAMPLE_VALID);
  EXPECT_EQ(fov, std::numbers::pi / 4);
  EXPECT_EQ(doc.GetCount(A_OBJECT, c, OBJ_PATHHIST), 0);
  // At rest it looks along +Y from 100 units behind the origin, 10 up.
  Transform t;
  EXPECT_EQ(GetObjSeedTransform(doc, c, 3, t), SAMPLE_VALID);
  EXPECT_EQ(t.Origin(), Vector(0, -100, 10));
  // Row 2 is the camera's own Z axis. It points along -Y, so the view direction, its opposite, is
  // +Y.
  EXPECT_NEAR(t.Row(2).y, -1.0, 1e-15);  // the camera looks along -Z of its own frame
  EXPECT_TRUE(ObjLensIsPlain(doc, c));
  EXPECT_EQ(GetObjAdvLensType(doc, c), 1);
}

// A recording of NewCamera undoes to the byte and redoes to the byte.
TEST_F(ObjectsTest, UndoingNewCameraRestoresTheScene) {
  // The first camera goes into an accepted step of its own, so that UndoStep takes back the second
  // camera alone and the restored scene is one that already has rows.
  NewCamera(doc);
  doc.AcceptUndo("first");
  const std::string before = Dump(doc);
  doc.BeginUndo();
  const int32_t c = NewCamera(doc);
  EXPECT_EQ(c, 1);
  EXPECT_EQ(Name(doc, c), "Camera02");
  EXPECT_EQ(GetObjShot(doc, c), 1);
  doc.AcceptUndo("New Camera");
  const std::string after = Dump(doc);
  doc.UndoStep();
  EXPECT_EQ(Dump(doc), before);
  doc.RedoStep();
  EXPECT_EQ(Dump(doc), after);
  // The steps above closed the recording; another is opened so that the test ends like the others,
  // with one for TearDown to accept.
  doc.BeginUndo();
}

// Numbers are chosen by the first gap among the names in use, not by counting rows, so renaming an
// object frees its number for the next one made.
TEST_F(ObjectsTest, NamesTakeTheLowestFreeNumber) {
  const int32_t cam = NewCamera(doc);
  const int32_t a = NewObject(doc);
  const int32_t b = NewObject(doc);
  const int32_t c = NewObject(doc);
  EXPECT_EQ(Name(doc, a), "Object01");
  EXPECT_EQ(Name(doc, b), "Object02");
  EXPECT_EQ(Name(doc, c), "Object03");
  SetObjName(doc, b, "Rig");
  // Object01 and Object03 are still in use and Object02 became Rig, so the gap at 2 is filled
  // before 4 is tried.
  EXPECT_EQ(Name(doc, NewObject(doc)), "Object02");
  SetObjName(doc, a, "object01");  // names compare exactly
  // The lower-case name does not occupy Object01, so number 1 counts as free again.
  EXPECT_EQ(Name(doc, NewObject(doc)), "Object01");
  EXPECT_TRUE(ObjNameInUse(doc, "Rig"));
  EXPECT_FALSE(ObjNameInUse(doc, "rig"));
  SetObjName(doc, cam, "Main");
  // Cameras are numbered apart from objects: once Camera01 is renamed, 1 is free for a camera
  // although an Object01 exists.
  EXPECT_EQ(Name(doc, NewCamera(doc)), "Camera01");
}

// A new object is attached to the root camera of whatever row is active and takes over that
// camera's shot, even if the active row is itself a moving object.
TEST_F(ObjectsTest, MovingObjectsHangUnderTheActiveRoot) {
  const int32_t cam = NewCamera(doc);
  // An unusual value that can only have come from another row, so finding it in the second camera
  // shows that it was copied.
  doc.SetDouble(42.0, A_OBJECT, cam, OBJ_WLDSZ);
  const int32_t cam2 = NewCamera(doc);
  EXPECT_EQ(doc.GetDouble(A_OBJECT, cam2, OBJ_WLDSZ), 42.0);  // copies the row before
  // Activating the second camera tells the active root apart from plain row 0, which would
  // otherwise be the parent.
  doc.SetInt(cam2, A_SCENE, SCENE_ACTOBJ);
  const int32_t o = NewObject(doc);
  EXPECT_EQ(GetObjParent(doc, o), cam2);
  EXPECT_EQ(GetObjShot(doc, o), GetObjShot(doc, cam2));
  EXPECT_FALSE(IsCamera(doc, o));
  EXPECT_EQ(doc.GetDouble(A_OBJECT, o, OBJ_WLDSZ), 42.0);
  // With a moving object active, the root camera is the parent.
  doc.SetInt(o, A_SCENE, SCENE_ACTOBJ);
  const int32_t p = NewObject(doc);
  EXPECT_EQ(GetObjParent(doc, p), cam2);
  EXPECT_EQ(GetObjRoot(doc, p), cam2);
  HexKey k;
  ASSERT_EQ(GetObjPathKey(doc, p, 0, k, 1), SAMPLE_KEY);
  // The three coordinates add up to 0, where a camera's seed position (0, -100, 10) would give
  // -90.
  EXPECT_EQ(k.x + k.y + k.z, 0.0);
  EXPECT_EQ(GetObjPathKey(doc, p, 5, k, 1), SAMPLE_VALID);
  EXPECT_GT(GetObjRuid(doc, p), GetObjRuid(doc, o));
}

// With no earlier row to copy a world size from, the value comes from the preferences. NewObject
// is called without a camera here and still makes row 0.
TEST_F(ObjectsTest, FirstRowTakesTheWorldSizePreference) {
  InitPrefs(1);
  SetPrefDouble(255, 7.5);
  const int32_t o = NewObject(doc);
  EXPECT_EQ(o, 0);
  EXPECT_EQ(doc.GetDouble(A_OBJECT, o, OBJ_WLDSZ), 7.5);
  // AppPrefs is global and outlives the fixture, so it is freed and set to null; otherwise later
  // tests in the same process would start with the 7.5 as well.
  delete AppPrefs;
  AppPrefs = nullptr;
}

// A clone's name is the source name without a final underscore and its digits, followed by an
// underscore and the lowest free number from 1. The old number is not counted up: Rig_7 gives
// Rig_1, and Rig_2 if Rig_1 is taken.
TEST_F(ObjectsTest, CloneNames) {
  struct Case {
    const char* source;
    const char* taken;  // a name already in use, or null
    const char* clone;
  };
  // The edge cases: "Rig_" loses its underscore even with no digits after it, "Rig_a1" keeps its
  // ending because of the letter, "_12" leaves an empty stem, and "a_b_3" loses its last part
  // only. The percent signs must come through literally, so a name may not be used as a format
  // string.
  const Case cases[] = {
      {"Rig_7", nullptr, "Rig_1"},     {"Rig", nullptr, "Rig_1"},     {"Rig7", nullptr, "Rig7_1"},
      {"Rig_", nullptr, "Rig_1"},      {"Rig_7", "Rig_1", "Rig_2"},   {"Rig_a1", nullptr, "Rig_a1_1"},
      {"_12", nullptr, "_1"},          {"%s%n%d", nullptr, "%s%n%d_1"}, {"a_b_3", nullptr, "a_b_1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    // Takes back the rows of the previous case. If they stayed, the Rig_1 made by the first case
    // would push the second one to Rig_2.
    doc.AbandonUndo();
    doc.BeginUndo();
    NewCamera(doc);
    const int32_t o = NewObject(doc);
    SetObjName(doc, o, c.source);
    if (c.taken) SetObjName(doc, NewObject(doc), c.taken);
    // Passing true clones the row alone, without hierarchy children or a stereo partner, so no
    // further names are used up.
    const int32_t n = CloneObject(doc, o, true);
    EXPECT_NE(n, o);
    EXPECT_EQ(Name(doc, n), c.clone);
  }
}

TEST_F(ObjectsTest, CloningACameraChangesNothing) {
  const int32_t cam = NewCamera(doc);
  const std::string before = Dump(doc);
  // The source row itself is returned, so a caller has to compare the result with the source to
  // learn whether a copy was made.
  EXPECT_EQ(CloneObject(doc, cam, false), cam);
  EXPECT_EQ(Dump(doc), before);
}

// A clone carries over the source's attributes, but gets a new ruid and starts with an empty
// tracker list. Its camera and shot stay those of the source.
TEST_F(ObjectsTest, CloneCopiesTheRowWithANewIdentity) {
  const int32_t cam = NewCamera(doc);
  const int32_t o = NewObject(doc);
  doc.SetInt(3, A_OBJECT, o, OBJ_TRACKERS, 0);
  doc.SetInt(4, A_OBJECT, o, OBJ_TRACKERS, 1);
  doc.SetDouble(3.25, A_OBJECT, o, OBJ_WLDSZ);
  SetObjSolveMode(doc, o, 2);
  const int32_t n = CloneObject(doc, o, false);
  EXPECT_EQ(n, 2);
  EXPECT_GT(GetObjRuid(doc, n), GetObjRuid(doc, o));
  EXPECT_EQ(doc.GetCount(A_OBJECT, n, OBJ_TRACKERS), 0);
  EXPECT_EQ(doc.GetCount(A_OBJECT, o, OBJ_TRACKERS), 2);
  EXPECT_EQ(doc.GetDouble(A_OBJECT, n, OBJ_WLDSZ), 3.25);
  EXPECT_EQ(doc.GetInt(A_OBJECT, n, OBJ_SOLVEMD), 2);
  EXPECT_EQ(GetObjParent(doc, n), cam);
  EXPECT_EQ(GetObjShot(doc, n), GetObjShot(doc, o));
  EXPECT_EQ(doc.GetLongId(A_OBJECT, n, OBJ_PARENTRUID), 0);
  // Every other attribute is the source's, the seed path included.
  EXPECT_EQ(doc.GetCount(A_OBJECT, n), doc.GetCount(A_OBJECT, o));
  // Dumping both nodes to text compares the whole seed path in one step instead of frame by frame.
  std::string a, b;
  DumpNode(doc.GetNode(A_OBJECT, o, OBJ_PATHSEED), a);
  DumpNode(doc.GetNode(A_OBJECT, n, OBJ_PATHSEED), b);
  EXPECT_EQ(a, b);
}

// The hierarchy is separate from OBJ_PARENT, which names the camera. It is held as ruids at both
// ends: the parent lists its children in OBJ_CHILDREN and the child stores OBJ_PARENTRUID, and a
// clone has to rewrite both.
TEST_F(ObjectsTest, CloneBringsHierarchyChildrenAlong) {
  NewCamera(doc);
  const int32_t top = NewObject(doc);
  const int32_t kid = NewObject(doc);
  const int32_t grandkid = NewObject(doc);
  SetGeoHParent(doc, kid, top);
  SetGeoHParent(doc, grandkid, kid);
  EXPECT_EQ(Ruids(doc, top, OBJ_CHILDREN), std::vector<int64_t>{GetObjRuid(doc, kid)});

  const int32_t rows = doc.GetCount(A_OBJECT);
  const int32_t n = CloneObject(doc, top, false);
  // One new row each for top, kid and grandkid.
  EXPECT_EQ(doc.GetCount(A_OBJECT), rows + 3);
  const std::vector<int64_t> kids = Ruids(doc, n, OBJ_CHILDREN);
  ASSERT_EQ(kids.size(), 1u);
  // The list holds ruids, not row numbers, so the cloned child's row has to be looked up.
  const int32_t nk = FindRowByRuid(doc, kids[0], A_OBJECT, OBJ_RUID);
  ASSERT_GE(nk, 0);
  // The children are renamed by the same rule as the top: Object02 becomes Object02_1.
  EXPECT_EQ(Name(doc, nk), Name(doc, kid) + "_1");
  EXPECT_EQ(doc.GetLongId(A_OBJECT, nk, OBJ_PARENTRUID), GetObjRuid(doc, n));
  const std::vector<int64_t> gk = Ruids(doc, nk, OBJ_CHILDREN);
  ASSERT_EQ(gk.size(), 1u);
  // The cloned child must list the cloned grandchild. A list copied as it stood would still name
  // the original, which would then have two parents.
  EXPECT_NE(gk[0], GetObjRuid(doc, grandkid));
  // The originals keep their own hierarchy.
  EXPECT_EQ(Ruids(doc, top, OBJ_CHILDREN), std::vector<int64_t>{GetObjRuid(doc, kid)});
  EXPECT_EQ(Ruids(doc, kid, OBJ_CHILDREN), std::vector<int64_t>{GetObjRuid(doc, grandkid)});
  // Alone: only the row, attached to the source's hierarchy parent.
  const int32_t solo = CloneObject(doc, kid, true);
  EXPECT_EQ(doc.GetLongId(A_OBJECT, solo, OBJ_PARENTRUID), GetObjRuid(doc, top));
  // Both ends of the link are written: the clone names top as its parent, and top lists it after
  // the child it already had.
  EXPECT_EQ(Ruids(doc, top, OBJ_CHILDREN),
            (std::vector<int64_t>{GetObjRuid(doc, kid), GetObjRuid(doc, solo)}));
  // The source has a grandchild listed, yet a clone made alone starts without children.
  EXPECT_EQ(doc.GetCount(A_OBJECT, solo, OBJ_CHILDREN), 0);
}

// Cloning and moving follow the children lists, so a loop in them must not lead to a row being
// handled twice or to endless recursion. The rows here are cameras 0 and 1, top 2 and kid 3.
TEST_F(ObjectsTest, CircularHierarchyIsCopiedAndMovedOnce) {
  NewCamera(doc);
  NewCamera(doc);
  const int32_t top = NewObject(doc);
  const int32_t kid = NewObject(doc);
  SetGeoHParent(doc, kid, top);
  // A damaged file: the child also lists its parent, and the parent itself.
  for (int32_t r : {top, kid}) {
    // The current count is the position after the last entry, so the first pass puts top at 0 and
    // the second puts kid at 1.
    const int32_t at = doc.GetCount(A_OBJECT, kid, OBJ_CHILDREN);
    doc.InsertItems(1, A_OBJECT, kid, OBJ_CHILDREN, at);
    doc.SetLongId(GetObjRuid(doc, r), A_OBJECT, kid, OBJ_CHILDREN, at);
  }
  const int32_t rows = doc.GetCount(A_OBJECT);
  const int32_t n = CloneObject(doc, top, false);
  // The row that was asked for is copied first and lands at the old row count, 4; its child
  // follows at 5.
  EXPECT_EQ(n, rows);
  EXPECT_EQ(doc.GetCount(A_OBJECT), rows + 2);
  EXPECT_EQ(Name(doc, rows + 1), Name(doc, kid) + "_1");

  // The move starts at kid, and the damaged list leads from there to top, so both end up on shot 1
  // under camera row 1.
  EXPECT_TRUE(MoveObjectToShot(doc, kid, 1));
  for (int32_t r : {top, kid}) {
    EXPECT_EQ(GetObjShot(doc, r), 1);
    EXPECT_EQ(GetObjParent(doc, r), 1);
  }
}

// The two eyes point at each other by row number in OBJ_OTHER. Cloning one eye also clones the
// other and links the copies together, while the originals keep their own link.
TEST_F(ObjectsTest, CloneOfAStereoPairMakesANewPair) {
  NewCamera(doc);
  const int32_t l = NewObject(doc);
  const int32_t r = NewObject(doc);
  SetObjOther(doc, l, r);
  SetObjOther(doc, r, l);
  const int32_t n = CloneObject(doc, l, false);
  const int32_t m = doc.GetInt(A_OBJECT, n, OBJ_OTHER);
  ASSERT_GE(m, 0);
  EXPECT_NE(m, r);
  EXPECT_EQ(doc.GetInt(A_OBJECT, m, OBJ_OTHER), n);
  EXPECT_EQ(Name(doc, m), Name(doc, r) + "_1");
  EXPECT_EQ(doc.GetInt(A_OBJECT, l, OBJ_OTHER), r);
  EXPECT_EQ(doc.GetInt(A_OBJECT, r, OBJ_OTHER), l);
  const int32_t solo = CloneObject(doc, l, true);
  // Cloned alone, the copy still names the source's partner r, but r goes on naming l, so this
  // link runs one way.
  EXPECT_EQ(doc.GetInt(A_OBJECT, solo, OBJ_OTHER), r);
  EXPECT_EQ(doc.GetCount(A_OBJECT), solo + 1);
}

// Meshes through the mesh hooks: locked copies are unlocked while they move.
class MeshHooks : public ObjectHooks {
 public:
  // Appends a copy after the last mesh. The copied node brings the source's id and lock along; the
  // id is replaced so that it stays unique, and the lock is left for CloneObject to deal with.
  int32_t CloneMesh(SceneDoc& doc, int32_t mesh) override {
    const int32_t nm = doc.GetCount(A_MESH);
    doc.PutNode(doc.GetNode(A_MESH, mesh)->Clone(), A_MESH, nm);
    doc.SetLongId(NewRuid(), A_MESH, nm, MESH_RUID);
    return nm;
  }
  // Notes the lock as it stands during the call. The state after cloning could not show this,
  // because the lock is back on by then.
  void SetMeshParent(SceneDoc& doc, int32_t mesh, int32_t o) override {
    log.push_back("parent " + std::to_string(mesh) + " " + std::to_string(o) + " lock " +
                  std::to_string(doc.GetInt(A_MESH, mesh, MESH_LOCK)));
  }
  std::vector<std::string> log;
};

TEST_F(ObjectsTest, CloneCopiesMeshesThroughTheHooks) {
  MeshHooks hooks;
  // The previous hooks are kept because this setting is not part of the document, so a new fixture
  // does not reset it.
  ObjectHooks* old = SetObjectHooks(&hooks);
  NewCamera(doc);
  const int32_t o = NewObject(doc);
  for (int32_t m = 0; m < 2; ++m) {
    doc.MakeNode(A_MESH, m);
    // The same id goes into the mesh row and into the object's list, which is how the object
    // refers to its meshes.
    const int64_t id = NewRuid();
    doc.SetLongId(id, A_MESH, m, MESH_RUID);
    doc.SetInt(m, A_MESH, m, MESH_LOCK);  // mesh 1 is locked
    doc.InsertItems(1, A_OBJECT, o, OBJ_MESHES, m);
    doc.SetLongId(id, A_OBJECT, o, OBJ_MESHES, m);
  }
  const int32_t n = CloneObject(doc, o, false);
  // Meshes 0 and 1 are copied to rows 2 and 3 and handed to the new object in that order. Row 3
  // inherits a lock of 1 and must still show 0 at this moment.
  const std::vector<std::string> want = {"parent 2 " + std::to_string(n) + " lock 0",
                                         "parent 3 " + std::to_string(n) + " lock 0"};
  EXPECT_EQ(hooks.log, want);
  EXPECT_EQ(doc.GetInt(A_MESH, 3, MESH_LOCK), 1);  // locked again
  EXPECT_EQ(doc.GetInt(A_MESH, 2, MESH_LOCK), 0);
  // The hooks object is local to this test, so its address must not remain installed once the test
  // returns.
  SetObjectHooks(old);
}

// Moving an object takes its hierarchy children along and makes the target shot's camera the
// parent of each. Cameras are refused.
TEST_F(ObjectsTest, MovingAnObjectToAnotherShot) {
  const int32_t cam0 = NewCamera(doc);
  const int32_t cam1 = NewCamera(doc);
  const int32_t o = NewObject(doc);
  const int32_t kid = NewObject(doc);
  SetGeoHParent(doc, kid, o);
  EXPECT_EQ(GetObjParent(doc, o), cam0);
  const std::string before = Dump(doc);
  EXPECT_FALSE(MoveObjectToShot(doc, cam0, 1));
  EXPECT_FALSE(MoveObjectToShot(doc, o, 5));  // no such shot, no camera
  // Both refusals leave the scene exactly as it was, so the checks have to come before the first
  // write.
  EXPECT_EQ(Dump(doc), before);
  EXPECT_TRUE(MoveObjectToShot(doc, o, 1));
  for (int32_t r : {o, kid}) {
    EXPECT_EQ(GetObjShot(doc, r), 1);
    EXPECT_EQ(GetObjParent(doc, r), cam1);
  }
  EXPECT_EQ(GetObjShot(doc, cam0), 0);
}

// Cameras are paired through their shots, moving objects through OBJ_OTHER. Without a partner the
// queries give -1.
TEST_F(ObjectsTest, StereoPairQueries) {
  const int32_t c0 = NewCamera(doc);
  const int32_t c1 = NewCamera(doc);
  const int32_t c2 = NewCamera(doc);
  const int32_t m0 = NewObject(doc);  // on shot 0
  EXPECT_EQ(StereoPartnerObject(doc, c0), -1);
  EXPECT_EQ(LeftEyeObject(doc, c0), -1);
  // Starts at a value that is no valid answer, so the check below proves that -1 is written even
  // when there is no pair.
  int32_t dom = 99;
  EXPECT_EQ(DominantEyeObject(doc, c0, &dom), -1);
  EXPECT_EQ(dom, -1);

  // The left shot is marked 1 and the right shot that follows it 2. Shot 2 carries no mark and
  // stays unpaired.
  doc.SetInt(1, A_SHOT, 0, SHOT_STEREO);
  doc.SetInt(2, A_SHOT, 1, SHOT_STEREO);
  EXPECT_TRUE(IsMatchedStereoPair(doc, 0));
  EXPECT_TRUE(IsMatchedStereoPair(doc, 1));
  EXPECT_FALSE(IsMatchedStereoPair(doc, 2));
  EXPECT_EQ(StereoLeftShot(doc, 1), 0);
  EXPECT_EQ(StereoRightShot(doc, 0), 1);
  EXPECT_EQ(StereoLeftShot(doc, 2), -1);
  EXPECT_EQ(StereoPartnerObject(doc, c0), c1);
  EXPECT_EQ(StereoPartnerObject(doc, c1), c0);
  EXPECT_TRUE(HasStereoPartner(doc, c1));
  EXPECT_FALSE(HasStereoPartner(doc, c2));
  // Either eye may be asked; the answer is the same for both.
  for (int32_t c : {c0, c1}) {
    EXPECT_EQ(LeftEyeObject(doc, c), c0);
    EXPECT_EQ(RightEyeObject(doc, c), c1);
  }
  struct DomCase {
    int32_t stdomin, eye;
  };
  // Odd values pick the right eye and even ones the left, so 3 acts like 1 and 2 like 0. The value
  // is set on the left shot, and the chosen row is also written through the pointer.
  for (DomCase d : {DomCase{1, c1}, DomCase{3, c1}, DomCase{0, c0}, DomCase{2, c0}}) {
    doc.SetInt(d.stdomin, A_SHOT, 0, SHOT_STDOMIN);
    EXPECT_EQ(DominantEyeObject(doc, c0, &dom), d.eye) << d.stdomin;
    EXPECT_EQ(dom, d.eye);
  }
  // Moving objects pair through OBJ_OTHER.
  EXPECT_EQ(StereoPartnerObject(doc, m0), -1);  // OBJ_OTHER -1
  // The rows end at 3, so 7 names no object; the number comes back as it was stored.
  SetObjOther(doc, m0, 7);
  EXPECT_EQ(StereoPartnerObject(doc, m0), 7);
  EXPECT_EQ(LeftEyeObject(doc, m0), m0);
  EXPECT_EQ(RightEyeObject(doc, m0), 7);
  // A partner with another range breaks the pair.
  doc.SetInt(8, A_SHOT, 1, SHOT_END);
  // Shot 1 now ends at 8 and no longer matches shot 0. That ends the pairing of the moving object
  // on shot 0 too, although its OBJ_OTHER still holds 7.
  EXPECT_EQ(StereoPartnerObject(doc, c0), -1);
  EXPECT_EQ(StereoPartnerObject(doc, m0), -1);
}

// A camera counts as a render camera when the file part of its shot name begins with
// "empty_shot_", compared with case. A moving object on the same shot never does.
TEST_F(ObjectsTest, RenderCameras) {
  const int32_t c = NewCamera(doc);
  const int32_t o = NewObject(doc);
  const int32_t s = GetObjShot(doc, c);
  struct Case {
    const char* file;
    bool render;
  };
  // Slash, backslash and colon each end the directory part: "D:empty_shot_z" passes, while
  // "a/empty_shot_x\real.png" is judged by real.png. The final underscore is required, so
  // "empty_shot.png" fails, and nothing needs to follow it.
  const Case cases[] = {
      {"empty_shot_1920x1080.png", true}, {"C:\\plates\\empty_shot_a.exr", true}, {"/x/y/empty_shot_", true},
      {"D:empty_shot_z", true},           {"empty_shot.png", false},              {"plate.0001.jpg", false},
      {"dir.d/empty_shot_.0012", true},   {"a/empty_shot_x\\real.png", false},    {"", false},
      {"Empty_shot_1.png", false},
  };
  for (const Case& k : cases) {
    doc.SetString(k.file, A_SHOT, s, SHOT_NAME);
    EXPECT_EQ(IsRenderCamera(doc, c), k.render) << k.file;
    EXPECT_FALSE(IsRenderCamera(doc, o));
  }
}

// Line i is stored as points 2i and 2i + 1 of OBJ_CKLINE, with its type at index i of OBJ_CKLTYPE.
// AddObjCheckline returns the index of the line it made.
TEST_F(ObjectsTest, Checklines) {
  NewCamera(doc);
  const int32_t o = NewObject(doc);
  EXPECT_EQ(AddObjCheckline(doc, o), 0);
  EXPECT_EQ(AddObjCheckline(doc, o), 1);
  EXPECT_EQ(GetObjCkline(doc, o, 1, 0), Point(-0.2, 0.5));
  EXPECT_EQ(GetObjCkline(doc, o, 1, 1), Point(0.2, 0.5));
  SetObjCkline(doc, o, 0, 1, Point(0.9, 0.1));
  EXPECT_EQ(GetObjCkline(doc, o, 0, 1), Point(0.9, 0.1));
  EXPECT_EQ(GetObjCkline(doc, o, 5, 0), Point(0.5, 0.5));  // past the end: the default
  EXPECT_EQ(doc.GetInt(A_OBJECT, o, OBJ_CKLTYPE, 1), 0);
  // An odd count: the new pair overwrites the third point.
  doc.DeleteItems(1, A_OBJECT, o, OBJ_CKLINE, 3);
  ASSERT_EQ(doc.GetCount(A_OBJECT, o, OBJ_CKLINE), 3);
  // Three points make one whole line and a stray, so the new index is 3 / 2 = 1. Points 2 and 3
  // are written, which leaves four points and not five.
  EXPECT_EQ(AddObjCheckline(doc, o), 1);
  EXPECT_EQ(doc.GetCount(A_OBJECT, o, OBJ_CKLINE), 4);
  EXPECT_EQ(GetObjCkline(doc, o, 1, 0), Point(-0.2, 0.5));
}

TEST_F(ObjectsTest, PlainSettings) {
  NewCamera(doc);
  const int32_t o = NewObject(doc);
  // The scene has no shot 3; the setter stores the number as given.
  SetObjShot(doc, o, 3);
  EXPECT_EQ(GetObjShot(doc, o), 3);
  SetObjParent(doc, o, 0);
  EXPECT_EQ(GetObjParent(doc, o), 0);
  SetObjColor(doc, o, 0x123456);
  EXPECT_EQ(GetObjColor(doc, o), 0x123456);
  SetObjStartF(doc, o, 4);
  SetObjEndF(doc, o, 40);
  EXPECT_EQ(GetObjStartF(doc, o), 4);
  EXPECT_EQ(GetObjEndF(doc, o), 40);
  // Setters with the same signature run from one table. Each result is read from the attribute
  // itself, so the setter is checked against its slot and not through a getter.
  struct IntCase {
    void (*set)(SceneDoc&, int32_t, int32_t);
    int32_t attr, value;
  };
  const IntCase ints[] = {{SetObjOther, OBJ_OTHER, 5},         {SetObjLensMode, OBJ_LENSMODE, 2},
                          {SetObjSolveMode, OBJ_SOLVEMD, 10},  {SetObjAutoBeg, OBJ_AUTOBEG, 0},
                          {SetObjAutoEnd, OBJ_AUTOEND, 0},     {SetObjNoFarConvert, OBJ_NO_FAR_CONVERT, 2},
                          {SetObjCklFrm, OBJ_CKLFRM, 12}};
  for (const IntCase& c : ints) {
    c.set(doc, o, c.value);
    EXPECT_EQ(doc.GetInt(A_OBJECT, o, c.attr), c.value) << c.attr;
  }
  SetObjIdentiWei(doc, o, 0.125);
  EXPECT_EQ(doc.GetDouble(A_OBJECT, o, OBJ_IDENTIWEI), 0.125);
  EXPECT_EQ(GetObjRuid(doc, o), doc.GetLongId(A_OBJECT, o, OBJ_RUID));
}

// The configuration section named by OBJ_COCO gives automatic-tracking
// defaults to a new camera and its shot.
TEST_F(ObjectsTest, NewCameraTakesTheConfiguredTrackingDefaults) {
  // The value stored here is itself a section tag. It ends up in the camera's OBJ_COCO and selects
  // the section from which the other defaults are read.
  AppConfig.Add(ConfigTag("glob"), ConfigTag("dcor"), ConfigTag("tst1"));
  AppConfig.Add(ConfigTag("tst1"), ConfigTag("mtkl"), 20);
  AppConfig.Add(ConfigTag("tst1"), ConfigTag("sdns"), 0.004);
  AppConfig.Add(ConfigTag("tst1"), ConfigTag("bbsz"), 9);
  AppConfig.Add(ConfigTag("tst2"), ConfigTag("Mtkc"), 55);  // another section
  const int32_t c = NewCamera(doc);
  // The camera has taken its values by now. The configuration is global, so it is emptied before
  // the checks to keep it away from other tests.
  AppConfig.Clear();
  const int32_t s = GetObjShot(doc, c);
  EXPECT_EQ(doc.GetInt(A_OBJECT, c, OBJ_COCO), static_cast<int32_t>(ConfigTag("tst1")));
  EXPECT_EQ(doc.GetInt(A_OBJECT, c, OBJ_LINKPAR, OBJ_LINKPAR_MINTRKLEN), 20);
  // The chosen section sets neither this value nor the next, so both keep their defaults, and the
  // 55 filed under the other section does not appear.
  EXPECT_EQ(doc.GetInt(A_OBJECT, c, OBJ_LINKPAR, OBJ_LINKPAR_MAXTRKCNT), 120);
  EXPECT_EQ(doc.GetInt(A_OBJECT, c, OBJ_LINKPAR, OBJ_LINKPAR_MINTRKPERFRM), 12);
  EXPECT_EQ(doc.GetDouble(A_SHOT, s, SHOT_BLIPAR, 9), 0.004);
  EXPECT_EQ(doc.GetInt(A_SHOT, s, SHOT_BLIPAR, 0), 9);
}

// A roto spline made for the camera's shot belongs to the camera.
class SplineHooks : public ObjectHooks {
 public:
  // Packs shot and mode into one number, shot * 10 + mode, so that a single list shows the order
  // and the arguments of the calls.
  int32_t NewSpline(SceneDoc& doc, int32_t shot, int32_t mode) override {
    made.push_back(shot * 10 + mode);
    const int32_t sp = doc.GetCount(A_SPLINE);
    doc.MakeNode(A_SPLINE, sp);
    return sp;
  }
  std::vector<int32_t> made;
};

TEST_F(ObjectsTest, NewCameraOwnsItsShotSpline) {
  SplineHooks hooks;
  ObjectHooks* old = SetObjectHooks(&hooks);
  NewCamera(doc);
  const int32_t c = NewCamera(doc);
  SetObjectHooks(old);
  // The entry 1 is shot 0 with mode 1 and the entry 11 is shot 1 with mode 1: one spline for each
  // new camera's shot.
  EXPECT_EQ(hooks.made, (std::vector<int32_t>{1, 11}));
  EXPECT_EQ(doc.GetInt(A_SPLINE, 1, SPLINE_OBJ), c);
  EXPECT_EQ(doc.GetInt(A_SCENE, SCENE_SPLCHG), 1);
}

}  // namespace

namespace {

// An object row whose slots are damaged (emptied, another type, a datum of a
// damaged length, a list) reads 0 in each of the plain object readers, as the
// read that failed its check gave, and no internal error is reported.
TEST_F(ObjectsTest, DamagedObjectSlotsReadZeroWithoutAnInternalError) {
  const int32_t c = NewCamera(doc);
  ASSERT_EQ(c, 0);
  const double half = 0.5;
  // Stored whole under DT_INT, the pair is eight bytes, twice the length of an int, which makes
  // the datum of a damaged length. Its first element alone serves later as the sound value.
  const int32_t pair[2] = {7, 7};
  const int32_t one = 1;
  enum Damage { Emptied, Double, LongDatum, List };
  struct Case {
    const char* reader;
    int32_t attr;
    int32_t (*read)(const SceneDoc&, int32_t);
  };
  const Case readers[] = {{"GetObjShot", OBJ_SHOT, GetObjShot},
                          {"GetObjParent", OBJ_PARENT, GetObjParent},
                          {"GetObjColor", OBJ_COLOR, GetObjColor},
                          {"GetObjStartF", OBJ_STARTF, GetObjStartF},
                          {"GetObjEndF", OBJ_ENDF, GetObjEndF}};
  for (const Case& r : readers) {
    for (const Damage d : {Emptied, Double, LongDatum, List}) {
      SCOPED_TRACE(std::string(r.reader) + " damage " + std::to_string(d));
      if (d == Emptied) doc.PutNode(nullptr, A_OBJECT, c, r.attr);
      if (d == Double) doc.PutNode(new Datum(DT_DBL, &half, sizeof half), A_OBJECT, c, r.attr);
      if (d == LongDatum) doc.PutNode(new Datum(DT_INT, pair, sizeof pair), A_OBJECT, c, r.attr);
      if (d == List) {
        // The slot still holds the datum of the previous damage, so it is emptied before a list is
        // built there.
        doc.PutNode(nullptr, A_OBJECT, c, r.attr);
        doc.MakeList(DT_INT, &one, sizeof one, A_OBJECT, c, r.attr);
      }
      // Differs from the expected 0, so a reader that throws before it returns cannot pass by
      // accident.
      int32_t got = -99;
      EXPECT_NO_THROW(got = r.read(doc, c));
      EXPECT_EQ(got, 0);
    }
    // Repairs the slot before the next reader takes its turn, and shows that the zeros came from
    // the damage and not from a reader that gives 0 for everything.
    doc.PutNode(new Datum(DT_INT, &pair[0], sizeof(int32_t)), A_OBJECT, c, r.attr);
    EXPECT_EQ(r.read(doc, c), 7) << "a sound slot reads its value";
  }
}

}  // namespace
