// The upgrade ladder on synthetic old scenes: old transform paths, hierarchy
// repairs, colour-curve corner lists, blip defaults, planar and texture
// defaults, offsets of backward trackers, lens resets and the hooks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "prefs/prefs.h"
#include "prefs/prefids.h"
#include "foundation/config.h"
#include "scene/doc.h"
#include "scene/testkit.h"
#include "scenedb/genkey.h"
#include "lens/lensparms.h"
#include "scene/newscene.h"
#include "scene/newshot.h"
#include "scenedb/node.h"
#include "scene/objects.h"
#include "scene/objpath.h"
#include "scene/objtab.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scene/upgrade.h"

namespace {

// Used as the limit for the angle step between two neighbouring path keys.
constexpr double kPi = 3.14159265358979323846;

// Byte image of one key in the old path lists: the transform, a valid flag and the key type bits.
// The size is also passed as a plain 104 to MakeList and SetValue, so the assertion below must
// keep holding if a field or Transform changes.
struct OldXfKey {
  Transform xf;
  int32_t valid;
  int32_t keytypes;
};
static_assert(sizeof(OldXfKey) == 104, "old transform key");

// Puts itself in place as the upgrade hooks on construction and restores the earlier ones on
// destruction. Use it as a local that outlives the Run call. Two of them must be destroyed in
// reverse order, or a pointer to a dead object is put back.
class RecordingUpgradeHooks : public UpgradeHooks {
 public:
  RecordingUpgradeHooks() { prev_ = SetUpgradeHooks(this); }
  ~RecordingUpgradeHooks() override { SetUpgradeHooks(prev_); }
  // The answer depends on the tracker index, so a test can tell from the stored number which
  // tracker was asked about: tracker 0 gives 100, tracker 1 gives 101.
  int32_t PlanarRefFrame(SceneDoc&, int32_t tracker) override { return 100 + tracker; }
  void BindGeoHMesh(SceneDoc&, int32_t mesh) override { bound.push_back(mesh); }
  // Logs the phase index and reports phaseChanges for each phase alike; the initial 0 means
  // nothing was changed.
  int32_t UpgradePhaseParams(SceneDoc&, int32_t phase) override {
    phases.push_back(phase);
    return phaseChanges;
  }
  std::vector<int32_t> bound, phases;
  int32_t phaseChanges = 0;

 private:
  UpgradeHooks* prev_;
};

// Same install and restore scheme as the upgrade hooks. Each call is kept as a (shot, flags) pair
// in call order, so tests can compare both arguments and the number of calls.
class RecordingShotHooks : public ShotHooks {
 public:
  RecordingShotHooks() { prev_ = SetShotHooks(this); }
  ~RecordingShotHooks() override { SetShotHooks(prev_); }
  void InitBlipParams(SceneDoc&, int32_t shot, int32_t flags) override { blips.push_back({shot, flags}); }
  std::vector<std::pair<int32_t, int32_t>> blips;

 private:
  ShotHooks* prev_;
};

// Counts layout stores for one chosen document. Until target is set, no call counts.
class LayoutHooks : public DocRoomHooks {
 public:
  LayoutHooks() { prev_ = SetDocRoomHooks(this); }
  ~LayoutHooks() override { SetDocRoomHooks(prev_); }
  // The comparison is by address and adds 1 or 0, so a store into another document leaves the
  // count alone.
  void StoreLayoutsInScene(SceneDoc& d) override { stores += &d == target; }
  const SceneDoc* target = nullptr;
  int32_t stores = 0;

 private:
  DocRoomHooks* prev_;
};

// Fixture whose tests all work the same way: build a present-day scene, cut rows or plant old
// values through Edit, call Run with the version the scene claims to have, then read the rows
// back.
class UpgradeTest : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    MakeScene(doc);
    // A shot row as the program writes it: through the last lens parameter.
    Unrecorded(doc, [&] {
      // Only the missing tail is appended: with n elements, LAST + 1 - n items go in at position
      // n, which makes the count LAST + 1. A row that is already long enough is left as it is.
      const int32_t n = doc.GetCount(A_SHOT, 0);
      if (n <= SHOT_ADVPARM_LAST) doc.InsertItems(SHOT_ADVPARM_LAST + 1 - n, A_SHOT, 0, n);
    });
  }
  // Makes a row look older by dropping its trailing attributes: a count of 20 keeps attributes 0
  // to 19. The ASSERT returns from this helper only, so a calling test runs on after a failure
  // here, though it is still marked as failed.
  static void Truncate(SceneDoc& d, int32_t count, int32_t a0, int32_t a1 = -1) {
    NodeHdr* n = d.GetNode(a0, a1);
    ASSERT_TRUE(n && n->Type() == DT_NOD);
    static_cast<NodeTab*>(n)->Truncate(count);
  }
  // Scene preparation goes through Unrecorded, like the row extension in SetUp. The first test
  // relies on this when it expects an empty undo list after the ladder.
  template <class F>
  void Edit(F f) {
    Unrecorded(doc, f);
  }
  // The version comes from the caller and not from the scene, so one document can be sent through
  // the steps of any release, and more than once. The returned number is what the tests compare
  // with 0 or 1.
  int32_t Run(double version) { return RunUpgradeLadder(doc, version, "C:\\scenes\\old.zvj"); }
  // Gives DT_NUL both when there is no node and when the node is not a list, so a comparison with
  // a real element type checks for existence, list and type at once.
  int32_t ElemType(int32_t a0, int32_t a1, int32_t a2) const {
    const NodeHdr* n = doc.GetNode(a0, a1, a2);
    return n && n->Type() == DT_LIS ? static_cast<const ListHdr*>(n)->Elem_Type() : DT_NUL;
  }
  HexKey Hex(int32_t o, int32_t a, int32_t i) const {
    HexKey k;
    doc.GetValue(DT_HEXKEY, &k, 56, A_OBJECT, o, a, i);
    return k;
  }
  // The result starts as 0, which is also a legal flag value. Callers therefore assert the list's
  // count before they read its elements.
  int32_t Char(int32_t a0, int32_t a1, int32_t a2, int32_t a3) const {
    char c = 0;
    doc.GetValue(DT_CHAR, &c, 1, a0, a1, a2, a3);
    return c;
  }
  // Reads one level deeper than Char: the node at a3 is itself a list, and its element 0 is the
  // key that is returned. This is how curve control points are stored.
  GenKey Key(int32_t a0, int32_t a1, int32_t a2, int32_t a3) const {
    GenKey k;
    doc.GetValue5(DT_GENKEY, &k, 32, a0, a1, a2, a3, 0);
    return k;
  }

  SceneDoc doc;
};

// ---- shots and objects of old releases ----

TEST_F(UpgradeTest, OldShotAndObjectRowsTakeTheStepsOwnValues) {
  // Values are planted first and the rows are cut afterwards. The shot keeps attributes 0 to 19
  // and the object 0 to 29, so an expectation on a higher number, such as 115 or 122, can only be
  // met by what the ladder adds.
  Edit([&] {
    doc.SetInt(9, A_SHOT, 0, SHOT_END);
    doc.SetInt(1, A_SHOT, 0, SHOT_INTLC);
    Truncate(doc, 20, A_SHOT, 0);
    Truncate(doc, 30, A_OBJECT, 0);
  });
  EXPECT_GT(Run(2005.0), 0);
  EXPECT_EQ(doc.undolist.Count(), 0);
  // The shot row has to end exactly where SetUp left it, so a step that appends too much fails
  // here. The object row is only held to a minimum length.
  EXPECT_EQ(doc.GetCount(A_SHOT, 0), SHOT_ADVPARM_LAST + 1);
  EXPECT_GE(doc.GetCount(A_OBJECT, 0), OBJ_ATTR_COUNT);
  const struct {
    int32_t table, attr;
    double want;
  } ints[] = {
      {A_SHOT, SHOT_PRESUB, 1},         {A_SHOT, SHOT_FRAMECNT, 5},      {A_SHOT, SHOT_16BITOUT, -1},
      {A_SHOT, SHOT_PRELENSTYPE, 1},   {A_SHOT, 115, 4},                {A_SHOT, 122, 1},
      {A_SHOT, SHOT_STEREO, 0},        {A_OBJECT, OBJ_CKLFRM, -1},      {A_OBJECT, OBJ_OTHER, -1},
      {A_OBJECT, OBJ_EXPORTABLE, 1},   {A_OBJECT, OBJ_INDEPENDENT, 0},  {A_OBJECT, OBJ_ADVLENSTYPE, 1},
      {A_OBJECT, OBJ_ANADISTMODE, 0},  {A_OBJECT, 114, 0},
  };
  for (const auto& e : ints) EXPECT_EQ(doc.GetInt(e.table, 0, e.attr), e.want) << e.table << " " << e.attr;
  const struct {
    int32_t table, attr;
    double want;
  } dbls[] = {{A_SHOT, SHOT_BIASTIME, 0.0}, {A_OBJECT, OBJ_WEIGHT, 1.0}, {A_OBJECT, OBJ_CKLLENGTH, 10.0},
              {A_OBJECT, OBJ_IDENTIWEI, 0.0}};
  for (const auto& e : dbls) EXPECT_EQ(doc.GetDouble(e.table, 0, e.attr), e.want) << e.table << " " << e.attr;
  // Key lists with a key at frame 0: levels {0, 0.5, 1; type 0}, region
  // size {1, 1, 0}, the distance constraint's key 20 on the default 20.
  GenKey lev, roi;
  // Index 0 reads a real key in the list. The value a list gives without keys is read with
  // GetListDefault instead, and the two can differ.
  doc.GetValue(DT_GENKEY, &lev, 32, A_SHOT, 0, SHOT_PRELEVTRK, 0);
  doc.GetValue(DT_GENKEY, &roi, 32, A_SHOT, 0, SHOT_PREROISIZ, 0);
  EXPECT_EQ(lev.frame, 0);
  EXPECT_EQ(lev.val[1], 0.5);
  EXPECT_EQ(lev.keytype, 0);
  EXPECT_EQ(roi.val[0], 1.0);
  GenKey dist;
  doc.GetValue(DT_GENKEY, &dist, 32, A_OBJECT, 0, OBJ_DISTCNS, 0);
  EXPECT_EQ(dist.val[0], 20.0);
  // Here the key and the list default differ on purpose: key 0 holds 0 and the default holds 20.
  // Both are read, so that swapping them does not pass unnoticed.
  GenKey soft;
  doc.GetValue(DT_GENKEY, &soft, 32, A_OBJECT, 0, OBJ_SOFT_DWEI, 0);
  EXPECT_EQ(soft.val[0], 0.0);
  doc.GetListDefault(DT_GENKEY, &soft, 32, A_OBJECT, 0, OBJ_SOFT_DWEI);
  EXPECT_EQ(soft.val[0], 20.0);
  // The preprocessor channels became key lists.
  for (int32_t a : {int32_t{SHOT_PRECOLOR}, int32_t{SHOT_PREBLUR}, 113, 114, int32_t{SHOT_PREHIPASS}, 117})
    EXPECT_EQ(ElemType(A_SHOT, 0, a), DT_GENKEY) << a;
}

// ---- camera and object paths ----

TEST_F(UpgradeTest, OldTransformPathsBecomePositionAndAngleKeys) {
  // Keys on both sides of the half turn: the second must stay near the first.
  HexKey a{1, 2, 3, 0.3, 3.0, 0.1, 1, 0x801};
  // The middle angle goes from 3.0 to -3.0. As numbers these are 6 apart, but as directions only
  // 2π - 6, about 0.283. Extracting each key alone could return -3.0; following on from the first
  // key gives about 3.283.
  HexKey b{4, 5, 6, 0.3, -3.0, 0.1, 1, 0x002};
  OldXfKey keys[3];
  HexKeyToTransform(a, true, keys[0].xf);
  keys[0].valid = 1, keys[0].keytypes = a.keytypes;
  // The invalid key sits between the two valid ones, so the angles have to stay continuous across
  // the gap, from key 0 to key 2. For this key only the flag and the type bits are checked later.
  keys[1].valid = 0, keys[1].keytypes = 0x800;
  HexKeyToTransform(b, true, keys[2].xf);
  keys[2].valid = 1, keys[2].keytypes = b.keytypes;
  Edit([&] {
    Truncate(doc, 114, A_OBJECT, 0);
    OldXfKey none{};
    // Both lists get the old element type, but only the seed path receives keys. The history path
    // stays empty, which checks that a list without elements changes its type too and gains no
    // key.
    doc.MakeList(DT_OLDXFKEY, &none, 104, A_OBJECT, 0, OBJ_PATHHIST);
    doc.MakeList(DT_OLDXFKEY, &none, 104, A_OBJECT, 0, OBJ_PATHSEED);
    for (int32_t i = 0; i < 3; ++i) doc.SetValue(DT_OLDXFKEY, &keys[i], 104, A_OBJECT, 0, OBJ_PATHSEED, i);
  });
  EXPECT_GT(Run(2010.0), 0);

  for (int32_t a : {int32_t{OBJ_PATHHIST}, int32_t{OBJ_PATHSEED}}) EXPECT_EQ(ElemType(A_OBJECT, 0, a), DT_HEXKEY);
  EXPECT_EQ(doc.GetCount(A_OBJECT, 0, OBJ_PATHHIST), 0);
  ASSERT_EQ(doc.GetCount(A_OBJECT, 0, OBJ_PATHSEED), 3);
  const HexKey k0 = Hex(0, OBJ_PATHSEED, 0), k1 = Hex(0, OBJ_PATHSEED, 1), k2 = Hex(0, OBJ_PATHSEED, 2);
  // Valid keys give back the same pose; angles follow on without a jump.
  for (const auto& [got, old] : {std::pair{k0, keys[0]}, std::pair{k2, keys[2]}}) {
    // The comparison is made on matrices, not angles, since different angle triples can describe
    // one pose. Going through angles and back costs some rounding, hence the tolerance.
    Transform back;
    HexKeyToTransform(got, true, back);
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(back.m[r][c], old.xf.m[r][c], 1e-9);
    EXPECT_EQ(got.valid, 1);
  }
  EXPECT_NEAR(k0.x, 1, 1e-9);
  EXPECT_NEAR(k2.z, 6, 1e-9);
  // Channels 3 to 5 are the angles. A jump from 3.0 to -3.0 measures 6 and fails against the half
  // turn of about 3.14, while a step to 3.283 passes.
  for (int c = 3; c < 6; ++c) EXPECT_LT(std::fabs(k2.Channel(c) - k0.Channel(c)), kPi) << c;
  // Key types: bit 0x800 brings 0x3000 with it.
  EXPECT_EQ(k0.keytypes, 0x801 | 0x3000);
  // The bits are added to an invalid key as well: 0x800 becomes 0x3800. The last key lacks 0x800
  // and must come through as plain 0x002.
  EXPECT_EQ(k1.keytypes, 0x800 | 0x3000);
  EXPECT_EQ(k1.valid, 0);
  EXPECT_EQ(k2.keytypes, 0x002);
}

TEST_F(UpgradeTest, PathDefaultsAreReplacedForVersion1605Only) {
  // The neighbours on both sides are tested too, so a step that compares with "up to" or "from"
  // this version fails in one of the two.
  const struct {
    double version;
    bool replaced;
  } cases[] = {{2016.05, true}, {2016.04, false}, {2016.06, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    MakeScene(doc);
    // Each field checked below differs from its replacement: x is 5 against 0, valid 1 against 0,
    // key types 3 against 0. A default that was only partly replaced therefore shows up.
    const HexKey odd{5, 0, 0, 0, 0, 0, 1, 3};
    Edit([&] {
      for (int32_t a : {int32_t{OBJ_PATHHIST}, int32_t{OBJ_PATHSEED}})
        doc.SetListDefault(DT_HEXKEY, &odd, 56, A_OBJECT, 0, a);
    });
    Run(c.version);
    for (int32_t a : {int32_t{OBJ_PATHHIST}, int32_t{OBJ_PATHSEED}}) {
      HexKey d;
      doc.GetListDefault(DT_HEXKEY, &d, 56, A_OBJECT, 0, a);
      EXPECT_EQ(d.x, c.replaced ? 0.0 : 5.0);
      EXPECT_EQ(d.valid, c.replaced ? 0 : 1);
      EXPECT_EQ(d.keytypes, c.replaced ? 0 : 3);
    }
  }
}

// ---- hierarchy ----

TEST_F(UpgradeTest, HierarchyIsRepairedAfterObjectsAndMeshes) {
  RecordingUpgradeHooks uh;
  int32_t moving = -1, other = -1, plain = -1;
  int64_t camId = 0, movingId = 0, otherId = 0;
  constexpr int64_t kMeshA = 777, kMeshB = 778;
  // The objects are created in an edit of their own because the links in the next edit need their
  // ids, which are read in between.
  Edit([&] {
    moving = NewObject(doc);
    other = NewObject(doc);
    plain = NewObject(doc);
  });
  camId = GetObjRuid(doc, 0);
  movingId = GetObjRuid(doc, moving);
  otherId = GetObjRuid(doc, other);
  Edit([&] {
    // moving: hangs under the camera, one mesh, a mesh list of the older kind.
    doc.SetLongId(camId, A_OBJECT, moving, OBJ_PARENTRUID);
    doc.SetInt(0, A_OBJECT, moving, 114);
    doc.SetLongId(kMeshA, A_OBJECT, moving, OBJ_MESHES, 0);
    const int32_t none = -1;
    doc.MakeList(DT_INT, &none, 4, A_OBJECT, moving, 100);
    doc.MakeList(DT_INT, &none, 4, A_OBJECT, moving, 101);
    for (int32_t k = 0; k < 3; ++k) doc.SetInt(4 + k, A_OBJECT, moving, 101, k);
    // Keeps attributes 0 to 136. Lists 100 and 101 survive as the source of the copy, while 137,
    // its destination, is gone and has to be created again. The cut must follow the writes above.
    Truncate(doc, 137, A_OBJECT, moving);
    // other: written before the child lists, under moving.
    doc.SetLongId(movingId, A_OBJECT, other, OBJ_PARENTRUID);
    Truncate(doc, 106, A_OBJECT, other);
    // plain: the same older mesh list, but list 100 is not empty: no copy.
    doc.MakeList(DT_INT, &none, 4, A_OBJECT, plain, 100);
    doc.MakeList(DT_INT, &none, 4, A_OBJECT, plain, 101);
    doc.SetInt(9, A_OBJECT, plain, 100, 0);
    doc.SetInt(8, A_OBJECT, plain, 101, 0);
    // This id belongs to none of the meshes made below; the second mesh gets 788, ten higher.
    doc.SetLongId(kMeshB, A_OBJECT, plain, OBJ_MESHES, 0);
    Truncate(doc, 137, A_OBJECT, plain);
    // The camera holds 2 in attribute 114 where moving holds 0. The end of the test expects only
    // the mesh on moving to reach the binding hook.
    doc.SetInt(2, A_OBJECT, 0, 114);
    // Meshes: one on moving (binding of the old kind), one on the camera.
    doc.MakeNode(A_MESH, 0);
    // A mesh names its parent by row index, while an object lists its meshes by id. The rebuild
    // has to translate: parent row moving here must become id 777 in that object's list.
    doc.SetInt(moving, A_MESH, 0, MESH_PARENT);
    doc.SetLongId(kMeshA, A_MESH, 0, MESH_RUID);
    doc.MakeNode(A_MESH, 1);
    doc.SetInt(0, A_MESH, 1, MESH_PARENT);
    doc.SetLongId(kMeshB + 10, A_MESH, 1, MESH_RUID);
  });
  Run(2012.0);

  // Detached from the camera.
  EXPECT_EQ(doc.GetLongId(A_OBJECT, moving, OBJ_PARENTRUID), 0);
  // The older mesh list was copied into 137 only where the Part allows.
  ASSERT_EQ(doc.GetSafeType(A_OBJECT, moving, OBJ_GEOH_EXTRA), DT_LIS);
  ASSERT_EQ(doc.GetCount(A_OBJECT, moving, OBJ_GEOH_EXTRA), 3);
  for (int32_t k = 0; k < 3; ++k) EXPECT_EQ(doc.GetInt(A_OBJECT, moving, OBJ_GEOH_EXTRA, k), 4 + k);
  EXPECT_EQ(doc.GetCount(A_OBJECT, plain, OBJ_GEOH_EXTRA), 0);
  // Child lists rebuilt: other under moving, mesh A once on moving, the
  // camera's mesh on the camera.
  ASSERT_EQ(doc.GetCount(A_OBJECT, moving, OBJ_CHILDREN), 1);
  EXPECT_EQ(doc.GetLongId(A_OBJECT, moving, OBJ_CHILDREN, 0), otherId);
  // Moving listed 777 before the run, and mesh 0 names moving as its parent as well. Appending
  // without clearing the list or looking for duplicates would give 2 here.
  ASSERT_EQ(doc.GetCount(A_OBJECT, moving, OBJ_MESHES), 1);
  EXPECT_EQ(doc.GetLongId(A_OBJECT, moving, OBJ_MESHES, 0), kMeshA);
  // No list held id 788 before the run, so this entry can only come from the mesh's own parent
  // index.
  ASSERT_EQ(doc.GetCount(A_OBJECT, 0, OBJ_MESHES), 1);
  EXPECT_EQ(doc.GetLongId(A_OBJECT, 0, OBJ_MESHES, 0), kMeshB + 10);
  // Only the mesh whose object binds the older way is bound again.
  EXPECT_EQ(uh.bound, std::vector<int32_t>{0});
}

TEST_F(UpgradeTest, HierarchyGroupsKeepWhatTheRowHolds) {
  int32_t o = -1;
  Edit([&] { o = NewObject(doc); });
  const int64_t parent = GetObjRuid(doc, 0) + 1;  // names no object
  Edit([&] {
    // Neither the parent nor the child entry is something a rebuild from the objects would
    // produce. Both surviving shows that at 2014.0 the stored links are kept, unlike the 2012.0
    // scene in the test before. The cut at 110 leaves both attributes in the row.
    doc.SetLongId(parent, A_OBJECT, o, OBJ_PARENTRUID);
    doc.SetLongId(55, A_OBJECT, o, OBJ_CHILDREN, 0);
    Truncate(doc, 110, A_OBJECT, o);
  });
  EXPECT_GT(Run(2014.0), 0);
  EXPECT_EQ(doc.GetLongId(A_OBJECT, o, OBJ_PARENTRUID), parent);
  ASSERT_EQ(doc.GetCount(A_OBJECT, o, OBJ_CHILDREN), 1);
  EXPECT_EQ(doc.GetLongId(A_OBJECT, o, OBJ_CHILDREN, 0), 55);
  EXPECT_GE(doc.GetCount(A_OBJECT, o), OBJ_ATTR_COUNT);
}

TEST_F(UpgradeTest, RowsWrittenBeforeTheHierarchyGetEveryGroup) {
  int32_t o = -1;
  Edit([&] {
    o = NewObject(doc);
    // Attributes 0 to 63 remain, so everything the loop below asks for, and list 137, has to be
    // supplied by the upgrade.
    Truncate(doc, 64, A_OBJECT, o);
  });
  EXPECT_GT(Run(2012.0), 0);
  for (int32_t a = 64; a <= 114; ++a) EXPECT_NE(doc.GetSafeType(A_OBJECT, o, a), DT_NUL) << a;
  EXPECT_EQ(doc.GetSafeType(A_OBJECT, o, 137), DT_LIS);
  // The value is -120 degrees in radians.
  EXPECT_EQ(doc.GetDouble(A_OBJECT, o, 68 + 3), -2.0943951023931953);  // tilt minimum
  EXPECT_EQ(doc.GetDouble(A_OBJECT, o, 74), 100.0);                    // x maximum
  EXPECT_EQ(doc.GetInt(A_OBJECT, o, 96), 1);                           // weight-map channel
  // The expected value is looked up rather than written out, so the test holds whatever the
  // preference is set to.
  EXPECT_EQ(doc.GetDouble(A_OBJECT, o, 110), PrefDouble(PREF_geoOverscan));
  EXPECT_EQ(doc.GetDouble(A_OBJECT, o, 112), PrefDouble(PREF_geoCareFilter));
  GenKey k;
  doc.GetListDefault(DT_GENKEY, &k, sizeof k, A_OBJECT, o, 86);
  EXPECT_EQ(k.val[0], 100.0);  // the distance channel reads 100 without keys
}

// ---- colour curves ----

TEST_F(UpgradeTest, CurveCornerListsFollowTheControlPoints) {
  // Shots and presets use the same attribute numbers for their curves, so one body covers both.
  // Only the starting state differs: the shot row is cut, the preset row is built by hand.
  for (int32_t table : {int32_t{A_SHOT}, int32_t{A_PREPSET}}) {
    SCOPED_TRACE(table);
    MakeScene(doc);
    Edit([&] {
      if (table == A_PREPSET) {
        doc.MakeNode(A_PREPSET, 0);
        doc.SetInt(0, A_PREPSET, 0, 141);
        // A corner list already there stays as it is.
        const char one = 1;
        // Two flags also match the two control points of channel 0, so the count alone cannot show
        // that the list was kept. The value 1, where a new list would hold 0, does.
        doc.MakeList(DT_CHAR, &one, 1, A_PREPSET, 0, 151);
        for (int32_t k = 0; k < 2; ++k) doc.SetValue(DT_CHAR, &one, 1, A_PREPSET, 0, 151, k);
      }
      // The channels get 2, 3, 4 and 5 points. With different lengths, a corner list sized from
      // the wrong channel is noticed.
      for (int32_t j = 0; j < 4; ++j) {
        doc.MakeNode(table, 0, 143 + j);
        for (int32_t p = 0; p < 2 + j; ++p) {
          GenKey k{{0.1 * p, 0.2 * p, 0}, -1, 1};
          doc.MakeList(DT_GENKEY, &k, 32, table, 0, 143 + j, p);
        }
      }
      // Keeps attributes up to 146, the four curves just made, and drops channel 4 at 147 along
      // with the corner lists from 151 on.
      if (table == A_SHOT) Truncate(doc, 147, A_SHOT, 0);
    });
    EXPECT_GT(Run(2017.0), 0);
    // Channel 4: the reset curve (0, 1) - (1, 1), corners 1.
    ASSERT_EQ(doc.GetSafeType(table, 0, 147), DT_NOD);
    ASSERT_EQ(doc.GetCount(table, 0, 147), 2);
    const GenKey p0 = Key(table, 0, 147, 0);
    EXPECT_EQ(p0.val[0], 0.0);
    EXPECT_EQ(p0.val[1], 1.0);
    EXPECT_EQ(doc.GetCount(table, 0, 147, 0), 1);
    GenKey dflt;
    doc.GetValue5(DT_GENKEY, &dflt, 32, table, 0, 147, 1, 0);
    EXPECT_EQ(dflt.val[0], 1.0);
    ASSERT_EQ(doc.GetCount(table, 0, 155), 2);
    for (int32_t k = 0; k < 2; ++k) EXPECT_EQ(Char(table, 0, 155, k), 1);
    // Channels 0-3: one corner flag per control point, 0 (or as they were).
    for (int32_t j = 0; j < 4; ++j) {
      SCOPED_TRACE(j);
      const bool kept = table == A_PREPSET && j == 0;
      ASSERT_EQ(ElemType(table, 0, 151 + j), DT_CHAR);
      ASSERT_EQ(doc.GetCount(table, 0, 151 + j), kept ? 2 : 2 + j);
      for (int32_t k = 0; k < doc.GetCount(table, 0, 151 + j); ++k)
        EXPECT_EQ(Char(table, 0, 151 + j, k), kept ? 1 : 0);
    }
  }
}

// ---- blip parameters ----

TEST_F(UpgradeTest, BlipParametersGetTheirDefaults) {
  RecordingShotHooks sh;
  const uint32_t glob = ConfigTag("glob"), dcor = ConfigTag("dcor");
  const struct {
    const char* name;
    int32_t elements;
    bool config;
    double version;
    double small, big;  // elements 9 and 8 afterwards (-1: untouched)
    bool group2;
  } cases[] = {
      {"short, built-in values", 5, false, 2015.0, 0.002, 0.001, true},
      {"short, configured values", 9, true, 2015.0, 0.01, 0.02, true},
      {"has the densities", 15, true, 2015.0, -1, -1, true},
      {"complete", 21, false, 2015.0, -1, -1, false},
      {"today's file", 5, false, 2023.1, -1, -1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MakeScene(doc);
    // Cleared after MakeScene, so calls made while the scene was being built do not count for this
    // case.
    sh.blips.clear();
    if (c.config) {
      // The lookup takes two steps: glob and dcor lead to 7, and 7 is then the section that holds
      // both densities. The small one, 0.01, is expected in element 9 and the big one, 0.02, in
      // element 8.
      AppConfig.Add(glob, dcor, 7);
      AppConfig.Add(7, ConfigTag("sdns"), 0.01);
      AppConfig.Add(7, ConfigTag("bdns"), 0.02);
    }
    Edit([&] {
      doc.MakeNode(A_SHOT, 0, SHOT_BLIPAR);
      // The filler -1.0 differs from each default tested, so an element that still reads -1.0 was
      // not written.
      for (int32_t k = 0; k < c.elements; ++k) doc.SetDouble(-1.0, A_SHOT, 0, SHOT_BLIPAR, k);
    });
    Run(c.version);
    // The entries are removed before the first ASSERT below. A failing ASSERT leaves the test at
    // once and would otherwise leave them in the global configuration for later tests.
    if (c.config) {
      ConfigRemove(AppConfig, glob, dcor);
      ConfigRemove(AppConfig, 7, ConfigTag("sdns"));
      ConfigRemove(AppConfig, 7, ConfigTag("bdns"));
    }
    const int32_t n = doc.GetCount(A_SHOT, 0, SHOT_BLIPAR);
    // When densities are expected, the list must reach element 9, hence at least 10. In the case
    // with 9 elements, element 8 already exists as -1.0 and has to be overwritten, not just
    // appended.
    ASSERT_GE(n, c.small < 0 ? c.elements : 10);
    if (c.small >= 0) {
      EXPECT_DOUBLE_EQ(doc.GetDouble(A_SHOT, 0, SHOT_BLIPAR, 9), c.small);
      EXPECT_DOUBLE_EQ(doc.GetDouble(A_SHOT, 0, SHOT_BLIPAR, 8), c.big);
    } else if (c.elements > 9) {
      EXPECT_DOUBLE_EQ(doc.GetDouble(A_SHOT, 0, SHOT_BLIPAR, 9), -1.0);
    } else {
      // Only the case with the present version gets here: its 5 elements must not grow.
      EXPECT_EQ(n, c.elements);
    }
    // Calls with flags 255 are set aside. What is left must be a single call for shot 0 with flags
    // 2, or nothing for the full list of 21 elements and for version 2023.1.
    std::vector<std::pair<int32_t, int32_t>> group2;
    for (const auto& b : sh.blips)
      if (b.second != 255) group2.push_back(b);
    if (c.group2)
      EXPECT_EQ(group2, (std::vector<std::pair<int32_t, int32_t>>{{0, 2}}));
    else
      EXPECT_TRUE(group2.empty());
  }
}

// ---- trackers and meshes ----

TEST_F(UpgradeTest, PlanarAttributesTakeTheirDefaults) {
  RecordingUpgradeHooks uh;
  Edit([&] {
    for (int32_t t = 0; t < 2; ++t) {
      doc.MakeNode(A_TRACKER, t);
      for (int32_t a = 0; a < 41; ++a) doc.SetInt(0, A_TRACKER, t, a);
    }
    doc.SetInt(9, A_TRACKER, 1, 41);  // a row that has part of the block
    doc.SetInt(4, A_TRACKER, 1, TRACKER_TYPE);
  });
  Run(2013.0);
  for (int32_t t = 0; t < 2; ++t) {
    SCOPED_TRACE(t);
    // Tracker 0 ends at attribute 40 and receives the default 1. Tracker 1 already holds 9 there
    // and keeps it, while the rest of the block is still filled in behind it.
    EXPECT_EQ(doc.GetInt(A_TRACKER, t, 41), t == 0 ? 1 : 9);
    Point c;
    doc.GetValue(DT_POINT, &c, 16, A_TRACKER, t, 43);
    EXPECT_EQ(c, Point(0.5, 0.5));
    for (int32_t a = 44; a <= 51; ++a) {
      ASSERT_EQ(ElemType(A_TRACKER, t, a), DT_GENKEY) << a;
      GenKey k;
      doc.GetListDefault(DT_GENKEY, &k, 32, A_TRACKER, t, a);
      // Frame -1 belongs to the list's default, not to a key; the count below confirms that the
      // list itself is empty.
      EXPECT_EQ(k.frame, -1);
      EXPECT_EQ(k.keytype, 1);
      EXPECT_EQ(doc.GetCount(A_TRACKER, t, a), 0);
    }
    for (int32_t a = 52; a <= 55; ++a) EXPECT_EQ(ElemType(A_TRACKER, t, a), DT_VEC) << a;
    EXPECT_EQ(ElemType(A_TRACKER, t, 56), DT_POINT);
    EXPECT_EQ(ElemType(A_TRACKER, t, 57), DT_CHAR);
    EXPECT_EQ(doc.GetInt(A_TRACKER, t, 66), 100 + t);  // the planar layer's reference frame
    // The value is 2.5 degrees in radians.
    EXPECT_DOUBLE_EQ(doc.GetDouble(A_TRACKER, t, 59), 0.04363323129985824);
    EXPECT_EQ(doc.GetCount(A_TRACKER, t), 85);
  }
}

TEST_F(UpgradeTest, NeuralAttributesOfOldTrackersComeFromThePreferences) {
  // The four numbers all differ, so attributes filled from the wrong preference are caught. They
  // are also exact binary fractions, which allows comparison without a tolerance. They must be set
  // before Run, where the ladder picks them up.
  SetPrefString(PREF_nnSupvModel, "HarbourSupv");
  SetPrefDouble(PREF_nnSupvMinAmplitude, 0.25);
  SetPrefDouble(PREF_NNSUPV_INPUT, 0.5);
  SetPrefDouble(PREF_nnSupvSearchFraction, 0.125);
  SetPrefDouble(PREF_nnSupvSpotReduction, 0.75);
  Edit([&] {
    doc.MakeNode(A_TRACKER, 0);
    for (int32_t a = 0; a < TRACKER_NNMODEL; ++a) doc.SetInt(0, A_TRACKER, 0, a);
  });
  Run(2022.0);
  ASSERT_EQ(doc.GetSafeType(A_TRACKER, 0, TRACKER_NNMODEL), DT_STR);
  Str model;
  doc.GetString(model, A_TRACKER, 0, TRACKER_NNMODEL);
  EXPECT_STREQ(model.Text(), "HarbourSupv");
  const struct {
    int32_t attr;
    double value;
  } numbers[] = {{TRACKER_NNMINAMP, 0.25}, {TRACKER_NNINPUT, 0.5}, {TRACKER_NNSRCHFRAC, 0.125}, {TRACKER_NNSPOTRED, 0.75}};
  for (const auto& n : numbers) {
    ASSERT_EQ(doc.GetSafeType(A_TRACKER, 0, n.attr), DT_DBL) << n.attr;
    EXPECT_EQ(doc.GetDouble(A_TRACKER, 0, n.attr), n.value) << n.attr;
  }
}

TEST_F(UpgradeTest, OffsetsOfOldTrackersStartWhereTheTrackerStarts) {
  // An enable key packs the on state into the top bit and the frame into the rest. A backward
  // tracker with 10 history entries starts on the last one, frame 9, which gives 0x80000009.
  // Without history there is no last entry and the key falls on frame 0, as for a forward tracker.
  const struct {
    const char* name;
    int32_t hasOff, backward, history;
    int32_t want;  // element 0 of the offset enable list, -2 for none
  } cases[] = {
      {"forward", 1, 0, 10, static_cast<int32_t>(0x80000000u)},
      {"backward with history", 1, 1, 10, static_cast<int32_t>(0x80000009u)},
      {"backward without history", 1, 1, 0, static_cast<int32_t>(0x80000000u)},
      {"no offset", 0, 1, 10, -2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MakeScene(doc);
    Edit([&] {
      doc.MakeNode(A_TRACKER, 0);
      for (int32_t a = 0; a < 76; ++a) doc.SetInt(0, A_TRACKER, 0, a);
      // The attribute starts as a plain integer and must come out as a list of enable keys under
      // the same number, so the upgrade has to read the old value before it replaces the node.
      doc.SetInt(c.hasOff, A_TRACKER, 0, TRACKER_HASOFF);
      doc.SetInt(c.backward, A_TRACKER, 0, TRACKER_BWD);
      const unsigned char zero[16] = {};
      doc.MakeList(DT_TRKHIST, zero, 16, A_TRACKER, 0, TRACKER_HIST);
      if (c.history > 0) doc.InsertItems(c.history, A_TRACKER, 0, TRACKER_HIST, 0);
    });
    Run(2014.0);
    ASSERT_EQ(ElemType(A_TRACKER, 0, TRACKER_HASOFF), DT_ENAKEY);
    // A tracker without an offset still gets the list, only with no key in it.
    if (c.want == -2) {
      EXPECT_EQ(doc.GetCount(A_TRACKER, 0, TRACKER_HASOFF), 0);
    } else {
      ASSERT_EQ(doc.GetCount(A_TRACKER, 0, TRACKER_HASOFF), 1);
      int32_t e = 0;
      doc.GetValue(DT_ENAKEY, &e, 4, A_TRACKER, 0, TRACKER_HASOFF, 0);
      EXPECT_EQ(e, c.want);
    }
  }
}

TEST_F(UpgradeTest, MeshTextureAttributesTakeTheirDefaults) {
  Edit([&] {
    doc.MakeNode(A_MESH, 0);
    // Only attributes 0 to 26 exist. The ladder has to extend the row to the 78 checked below.
    for (int32_t a = 0; a < 27; ++a) doc.SetInt(0, A_MESH, 0, a);
    // An unusual colour in the scene setting proves that attribute 42 of the mesh is taken from
    // there and is not a fixed default.
    doc.SetVector(Vector(0.1, 2, 0.9), A_SCENE, SCENE_TXTR_ALTWEAK);
  });
  Run(2009.0);
  Str text;
  doc.GetString(text, A_MESH, 0, 27);
  EXPECT_STREQ(text.Text(), "");
  const struct {
    int32_t a, v;
  } ints[] = {{28, 0}, {29, 0}, {30, 2}, {31, 0}, {32, 0}, {33, 1024}, {34, 1024}, {37, 0}, {39, 1}, {40, -1}};
  for (const auto& e : ints) EXPECT_EQ(doc.GetInt(A_MESH, 0, e.a), e.v) << e.a;
  ASSERT_EQ(doc.GetCount(A_MESH, 0, 35), 1);
  int32_t on = 0;
  doc.GetValue(DT_ENAKEY, &on, 4, A_MESH, 0, 35, 0);
  EXPECT_EQ(on, static_cast<int32_t>(0x80000000u));
  EXPECT_EQ(doc.GetSafeType(A_MESH, 0, 36), DT_TEXTURE);
  // The block has a gap: attribute 41 stays without a node although its neighbours on both sides
  // are filled.
  EXPECT_EQ(doc.GetSafeType(A_MESH, 0, 41), DT_NUL);
  Vector weak;
  doc.GetValue(DT_VEC, &weak, 24, A_MESH, 0, 42);
  EXPECT_EQ(weak, Vector(0.1, 2, 0.9));
  EXPECT_EQ(doc.GetSafeType(A_MESH, 0, 43), DT_TEXALPHA);
  EXPECT_EQ(doc.GetCount(A_MESH, 0), 78);
  // The illumination shot is a row identity, as in a new mesh; rows from
  // before the tilt limit extracted without one.
  EXPECT_EQ(doc.GetSafeType(A_MESH, 0, 72), DT_LONGID);
  EXPECT_EQ(doc.GetDouble(A_MESH, 0, 47), 0.0);
}

// ---- lens resets, phases and the stored layouts ----

TEST_F(UpgradeTest, LensParametersAreResetFromTheirModels) {
  Edit([&] {
    // The two models differ in length, 8 parameters for type 2 and 23 for type 3, so a reset that
    // used one fixed count would fail. The preset row uses the same attribute numbers as the shot.
    doc.SetInt(2, A_SHOT, 0, SHOT_PRELENSTYPE);
    doc.SetInt(3, A_OBJECT, 0, OBJ_ADVLENSTYPE);
    doc.MakeNode(A_PREPSET, 0);
    doc.SetInt(2, A_PREPSET, 0, SHOT_PRELENSTYPE);
  });
  EXPECT_GT(Run(2022.0), 0);
  const struct {
    int32_t table, type, first, count;
  } rows[] = {{A_SHOT, 2, SHOT_ADVPARM0, 8}, {A_PREPSET, 2, SHOT_ADVPARM0, 8}, {A_OBJECT, 3, OBJ_ADVPARM0, 23}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.table);
    // Checks the table's own count first, since the loop below relies on it to cover all
    // parameters of the model.
    EXPECT_EQ(ShotLensParmCount(r.type), r.count);
    for (int32_t i = 0; i < r.count; ++i) {
      ASSERT_EQ(ElemType(r.table, 0, r.first + i), DT_GENKEY) << i;
      GenKey k;
      doc.GetListDefault(DT_GENKEY, &k, 32, r.table, 0, r.first + i);
      EXPECT_EQ(k.val[0], LensParmDefault(r.type, i));
    }
  }
  // A model no release wrote is left alone rather than trusted: its
  // parameters stay.
  Edit([&] { doc.SetInt(99, A_SHOT, 0, SHOT_PRELENSTYPE); });
  // The parameters are already key lists from the first run, so this pass checks that an unknown
  // type number does not remove or retype them.
  Run(2022.0);
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(ElemType(A_SHOT, 0, SHOT_ADVPARM0 + i), DT_GENKEY) << i;
}

TEST_F(UpgradeTest, PhasesUpgradeTheirOwnParameters) {
  RecordingUpgradeHooks uh;
  Edit([&] {
    // With all these nodes in place, the run at the current version is expected to change nothing
    // and return 0.
    doc.MakeNode(A_PHASE, 0);
    doc.MakeNode(A_PHASE, 1);
    for (int32_t r = 0; r < 2; ++r)
      for (int32_t a : {12, 71, 72, 73, 74, 75, 76, 77, 78, 107})
        doc.MakeNode(A_PHASE, r, a);
    for (int32_t r = 0; r < 2; ++r)
      for (int32_t a = 128; a <= 255; ++a) doc.MakeNode(A_PHASE, r, a);
  });
  // Even a scene of the current version has its phases offered to the hook, each row once and in
  // row order.
  EXPECT_EQ(Run(kCurrentFileVersion), 0);
  EXPECT_EQ(uh.phases, (std::vector<int32_t>{0, 1}));
  uh.phases.clear();
  // Two phases report 3 changes each, 6 together, yet the ladder's result rises by only 1.
  uh.phaseChanges = 3;
  EXPECT_EQ(Run(kCurrentFileVersion), 1);  // one for all phases
}

TEST_F(UpgradeTest, StoredPaneInfoOfTheOlderKindIsReadAgain) {
  LayoutHooks lh;
  const struct {
    const char* name;
    bool textField;
    bool stored;
  } cases[] = {{"older kind", false, true}, {"today's kind", true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MakeScene(doc);
    // Reset after MakeScene: in the second case target already points at this document, so a store
    // made while rebuilding the scene would be counted.
    lh.stores = 0;
    lh.target = &doc;
    Edit([&] {
      doc.MakeNode(A_SCENE, SCENE_PANEINFO, 0);
      doc.SetInt(1, A_SCENE, SCENE_PANEINFO, 0, 0);
      // The two kinds differ in the type of field 1: text today, a number in the older one. Only
      // the number may trigger one store and one counted change.
      if (c.textField)
        doc.SetString("Quad", A_SCENE, SCENE_PANEINFO, 0, 1);
      else
        doc.SetInt(3, A_SCENE, SCENE_PANEINFO, 0, 1);
    });
    EXPECT_EQ(Run(kCurrentFileVersion), c.stored ? 1 : 0);
    EXPECT_EQ(lh.stores, c.stored ? 1 : 0);
  }
}

}  // namespace
