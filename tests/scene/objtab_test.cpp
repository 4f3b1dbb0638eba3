/*
 * Exercises the object attribute table and the code that reads it: the defaults a new A_OBJECT row
 * receives, the completion of rows that are too short, and the camera, root and name lookups. The
 * fixture gives each test a fresh SceneDoc holding one shot, and AddObject supplies rows whose
 * attributes are read back and compared with literal values. Preparation goes through Unrecorded,
 * while steps whose undo matters run inside a BeginUndo group. The default path key types and
 * AppConfig are shared by the whole process, so a test that changes them has to put them back.
 */
#include "scene/objtab.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "foundation/config.h"
#include "scenedb/genkey.h"
#include "scene/testkit.h"
#include "scene/objpath.h"
#include "prefs/prefs.h"
#include "scenedb/ruid.h"
#include "support/expect_assert.h"

namespace {

using namespace objtest;

constexpr double kPi = 3.14159265358979323846;

GenKey ReadKey(const SceneDb& db, int32_t o, int32_t attr, int32_t e) {
  GenKey k;
  db.GetValue(DT_GENKEY, &k, 32, A_OBJECT, o, attr, e);
  return k;
}

class ObjTabTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The key type setting outlives a test, and AddObject builds path lists from it. Starting from
    // (1, 1) makes the word 63 expected below hold whatever ran before; TearDown repeats the call
    // for the tests that follow.
    SetDefaultPathKeyTypes(1, 1);
    shot = AddShot(doc, 50);
  }
  void TearDown() override { SetDefaultPathKeyTypes(1, 1); }
  SceneDoc doc;
  int32_t shot = -1;
};

TEST_F(ObjTabTest, TableIsOrderedAndNamed) {
  int32_t n = 0;
  const ObjAttrInfo* t = ObjAttrTable(&n);
  ASSERT_GT(n, 90);
  for (int32_t i = 1; i < n; ++i) EXPECT_LT(t[i - 1].id, t[i].id);
  for (int32_t i = 0; i < n; ++i) {
    EXPECT_EQ(std::strncmp(t[i].name, "OBJ_", 4), 0) << t[i].name;
    EXPECT_EQ(FindObjAttrInfo(t[i].id), &t[i]);
  }
  // 25, 26 and 37 are gaps inside the id range, while -1 and OBJ_ATTR_COUNT lie just outside its
  // two ends. They all give null, so a caller with an arbitrary id has to test the result.
  for (int32_t id : {25, 26, 37, -1, OBJ_ATTR_COUNT}) EXPECT_EQ(FindObjAttrInfo(id), nullptr) << id;
  // The advanced parameters share one entry: an id 127 above the first still resolves to
  // OBJ_ADVPARM0.
  EXPECT_STREQ(FindObjAttrInfo(OBJ_ADVPARM0 + 127)->name, "OBJ_ADVPARM0");
  EXPECT_STREQ(FindObjAttrInfo(OBJ_SOFT_DWEI)->name, "OBJ_SOFT_DWEI");
  EXPECT_EQ(FindObjAttrInfo(OBJ_RANSAC)->kind, OAK_EXTERNAL);
}

// Every plain default of a new row, checked against the table as written.
TEST_F(ObjTabTest, NewRowHasEveryDefault) {
  const int32_t o = AddObject(doc, shot);
  struct IntCase {
    int32_t id, value;
  };
  const IntCase ints[] = {{OBJ_SHOW, 1},       {OBJ_LENSMODE, 1},   {OBJ_CALCLD, 0},      {OBJ_SOLVEMD, 0},
                          {OBJ_EFFORT, 0},     {OBJ_TRANSIT, 3},    {OBJ_AUTOMD, 0},      {OBJ_AUTOBEG, 1},
                          {OBJ_AUTOEND, 1},    {OBJ_STARTF, 0},     {OBJ_ENDF, 30},       {OBJ_FILTER, 0},
                          {OBJ_TKFLT, 7},      {OBJ_TKGAP, 4},      {OBJ_TKWIN, 4},       {OBJ_CKLFRM, -1},
                          {OBJ_OTHER, -1},     {OBJ_FILTCTL, 0},    {OBJ_EXPORTABLE, 1},  {OBJ_INDEPENDENT, 0},
                          {OBJ_LENSAUX, 0},    {OBJ_ADVLENSTYPE, 1}, {OBJ_ANADISTMODE, 0}, {OBJ_NO_FAR_CONVERT, 0},
                          {OBJ_PSCNMODE, 1},   {OBJ_PSCNHGRID, 32}, {OBJ_PSCNVGRID, 24},  {OBJ_MAXIPNT, 0},
                          {OBJ_MAXIFRM, 200},  {OBJ_GLITCHMODE, 1}, {OBJ_GEOHLOCK, 0}};
  // GoogleTest evaluates the streamed name only when the comparison fails. An id added to the list
  // must have a table entry all the same, or a failure would dereference null.
  for (const IntCase& c : ints) EXPECT_EQ(doc.GetInt(A_OBJECT, o, c.id), c.value) << FindObjAttrInfo(c.id)->name;
  struct DblCase {
    int32_t id;
    double value;
  };
  const DblCase dbls[] = {{OBJ_WLDSZ, 100.0},         {OBJ_DISTORT, 0.0},        {OBJ_SCNERR, 0.0},
                          {OBJ_ALFVAL, 0.0},          {OBJ_TKSTR, 1.0},          {OBJ_WEIGHT, 1.0},
                          {OBJ_CKLLENGTH, 10.0},      {OBJ_IDENTIWEI, 0.0},      {OBJ_PSCNDIST, -2.0},
                          {OBJ_CUBIC, 0.0},           {OBJ_QUARTIC, 0.0},        {OBJ_ECCENTRIC, 1.0},
                          {OBJ_SQUASHFOV, kPi / 3},   {OBJ_SQUASHSLOPE, 1.0},    {OBJ_ROLLSHUTTER, 0.0},
                          {OBJ_STARTNORMAL, 0.02},    {OBJ_STARTTRIPOD, 0.0005}, {OBJ_START360VR, 0.06},
                          {OBJ_PNTJIGGLE, 0.0},       {OBJ_FPATHJIGGLE, 0.01},   {OBJ_RPATHJIGGLE, 0.0},
                          {OBJ_PNTPATHJIGGLE, 0.0},   {OBJ_REFINEJIGGLE, 0.0},   {OBJ_TRIPODJIGGLE, 0.005}};
  for (const DblCase& c : dbls)
    EXPECT_DOUBLE_EQ(doc.GetDouble(A_OBJECT, o, c.id), c.value) << FindObjAttrInfo(c.id)->name;

  Str name;
  doc.GetString(name, A_OBJECT, o, OBJ_NAME);
  EXPECT_STREQ(name.Text(), "Object01");
  EXPECT_EQ(doc.GetLongId(A_OBJECT, o, OBJ_PSCNTARGET), 0);
  EXPECT_GT(doc.GetLongId(A_OBJECT, o, OBJ_RUID), 0);
  Point c;
  doc.GetValue(DT_POINT, &c, sizeof c, A_OBJECT, o, OBJ_LENSCENTER);
  EXPECT_EQ(c, Point(0, 0));

  // Lists: empty, with their default elements.
  struct ListCase {
    int32_t id, type, len;
  };
  const ListCase lists[] = {{OBJ_PATHHIST, DT_HEXKEY, 56}, {OBJ_PATHSEED, DT_HEXKEY, 56}, {OBJ_TRACKERS, DT_INT, 4},
                            {OBJ_FOVHIST, DT_FOVKEY, 16},  {OBJ_FOVSEED, DT_FOVKEY, 16},  {OBJ_CKLINE, DT_POINT, 16},
                            {OBJ_MOTEST, DT_COARSE, 168},  {OBJ_CKLTYPE, DT_INT, 4},      {OBJ_AXIS_LOCK, DT_INT, 4},
                            {OBJ_ADVPARMMODE, DT_CHAR, 1}, {OBJ_ANADIST, DT_GENKEY, 32},  {OBJ_FOCUS, DT_GENKEY, 32},
                            {OBJ_MESHES, DT_LONGID, 8},    {OBJ_CHILDREN, DT_LONGID, 8},  {OBJ_GEOHENA, DT_ENAKEY, 4}};
  for (const ListCase& l : lists) {
    EXPECT_EQ(doc.GetType(A_OBJECT, o, l.id), DT_LIS) << l.id;
    EXPECT_EQ(doc.GetCount(A_OBJECT, o, l.id), 0) << l.id;
    // Index 0 does not exist in an empty list. Asking for it yields the type of the default
    // element, so the element type can be checked before anything is stored.
    EXPECT_EQ(doc.GetType(A_OBJECT, o, l.id, 0), l.type) << l.id;
    EXPECT_EQ(doc.GetLen(A_OBJECT, o, l.id), l.len) << l.id;
  }
  HexKey hk;
  // The same holds for values: reading element 0 of the empty list returns its default. keytypes
  // 63 follows from the (1, 1) set in SetUp, as 7 for position plus 56 for rotation.
  doc.GetValue(DT_HEXKEY, &hk, 56, A_OBJECT, o, OBJ_PATHSEED, 0);
  EXPECT_EQ(hk.valid, 0);
  EXPECT_EQ(hk.keytypes, 63);
  FOVKey fk;
  doc.GetValue(DT_FOVKEY, &fk, 16, A_OBJECT, o, OBJ_FOVHIST, 0);
  EXPECT_EQ(fk.fov, 0.0);
  EXPECT_EQ(fk.valid, 0);
  EXPECT_EQ(fk.keytype, 1);
  int32_t trk = 0;
  doc.GetValue(DT_INT, &trk, 4, A_OBJECT, o, OBJ_TRACKERS, 0);
  EXPECT_EQ(trk, -1);
  Point ck;
  doc.GetValue(DT_POINT, &ck, sizeof ck, A_OBJECT, o, OBJ_CKLINE, 0);
  EXPECT_EQ(ck, Point(0.5, 0.5));

  // Key lists with their initial key.
  struct KeyCase {
    int32_t id;
    double dflt, key;
  };
  // dflt is the value in the list's default element and key the value in the one real key. They
  // can differ: OBJ_SOFT_DWEI has a default of 0 but starts with a key of 60.
  const KeyCase keyed[] = {{OBJ_SOFT_XWEI, 0, 0}, {OBJ_SOFT_YWEI, 0, 0}, {OBJ_SOFT_ZWEI, 0, 0},
                           {OBJ_SOFT_TWEI, 0, 0}, {OBJ_SOFT_PWEI, 0, 0}, {OBJ_SOFT_RWEI, 0, 0},
                           {OBJ_SOFT_FWEI, 0, 0}, {OBJ_SOFT_DWEI, 0, 60}, {OBJ_DISTCNS, 20, 20},
                           {OBJ_FILTFRQ, 0, 5},   {OBJ_FILTSTR, 0, 1}};
  for (const KeyCase& k : keyed) {
    ASSERT_EQ(doc.GetCount(A_OBJECT, o, k.id), 1) << k.id;
    GenKey d;
    doc.GetListDefault(DT_GENKEY, &d, 32, A_OBJECT, o, k.id);
    EXPECT_EQ(d.val[0], k.dflt);
    EXPECT_EQ(d.frame, -1);
    EXPECT_EQ(d.keytype, 1);
    const GenKey first = ReadKey(doc, o, k.id, 0);
    EXPECT_EQ(first.frame, 0);
    EXPECT_EQ(first.val[0], k.key);
    EXPECT_EQ(first.keytype, 1);
  }

  // Nodes and slots the table leaves alone.
  EXPECT_EQ(doc.GetCount(A_OBJECT, o, OBJ_LINKPAR), 3);
  EXPECT_EQ(doc.GetInt(A_OBJECT, o, OBJ_LINKPAR, OBJ_LINKPAR_MINTRKLEN), 12);
  EXPECT_EQ(doc.GetInt(A_OBJECT, o, OBJ_LINKPAR, OBJ_LINKPAR_MAXTRKCNT), 120);
  EXPECT_EQ(doc.GetInt(A_OBJECT, o, OBJ_LINKPAR, OBJ_LINKPAR_MINTRKPERFRM), 12);
  EXPECT_EQ(doc.GetType(A_OBJECT, o, OBJ_UATTR), DT_NOD);
  EXPECT_EQ(doc.GetCount(A_OBJECT, o, OBJ_UATTR), 0);
  Transform pivot;
  // Spoils the local matrix first. Without this the comparison would also pass if GetValue left
  // pivot untouched.
  pivot.m[0][0] = 5;
  doc.GetValue(DT_XFORM, &pivot, sizeof pivot, A_OBJECT, o, OBJ_PIVOT);
  EXPECT_EQ(pivot, Transform());
  for (int32_t id : {25, 26, 29, 37}) EXPECT_EQ(doc.GetSafeType(A_OBJECT, o, id), DT_NUL) << id;
  for (int32_t id = OBJ_ADVPARM0; id < OBJ_ADVPARM0 + OBJ_ADVPARM_MAX; ++id)
    EXPECT_EQ(doc.GetSafeType(A_OBJECT, o, id), DT_NUL) << id;
  EXPECT_EQ(doc.GetCount(A_OBJECT, o), OBJ_ATTR_COUNT);
}

TEST_F(ObjTabTest, ContextDefaults) {
  Unrecorded(doc, [&] {
    doc.SetInt(0, A_SCENE, SCENE_ACTOBJ);
  });
  // AppConfig is process-wide: add one entry and remove it again.
  AppConfig.Add(ConfigTag("glob"), ConfigTag("dcor"), static_cast<double>(ConfigTag("trk1")));
  const int32_t cam = AddObject(doc, shot);  // row 0 made while the active object is not valid yet
  const int32_t shot2 = AddShot(doc, 20);
  // Row 0 gets values that differ from the plain defaults, 7.5 against 100.0 and shot2 against
  // shot, so the checks below can tell inherited values from fixed ones.
  Unrecorded(doc, [&] { doc.SetDouble(7.5, A_OBJECT, cam, OBJ_WLDSZ); doc.SetInt(shot2, A_OBJECT, cam, OBJ_SHOT); });
  int32_t o = -1;
  Unrecorded(doc, [&] {
    // The count taken before MakeNode is the index of the row to append. The row has to exist
    // before WriteObjDefaults fills it.
    o = doc.GetCount(A_OBJECT);
    doc.MakeNode(A_OBJECT, o);
    WriteObjDefaults(doc, o);
  });
  ConfigRemove(AppConfig, ConfigTag("glob"), ConfigTag("dcor"));
  EXPECT_EQ(doc.GetInt(A_OBJECT, o, OBJ_PARENT), cam);      // root of the active object
  EXPECT_EQ(doc.GetInt(A_OBJECT, o, OBJ_SHOT), shot2);      // the active shot
  EXPECT_EQ(doc.GetDouble(A_OBJECT, o, OBJ_WLDSZ), 7.5);    // the previous row's world size
  EXPECT_EQ(doc.GetInt(A_OBJECT, o, OBJ_COCO), static_cast<int32_t>(ConfigTag("trk1")));
  EXPECT_EQ(doc.GetInt(A_OBJECT, cam, OBJ_COCO), static_cast<int32_t>(ConfigTag("trk1")));
  EXPECT_GT(doc.GetLongId(A_OBJECT, o, OBJ_RUID), doc.GetLongId(A_OBJECT, cam, OBJ_RUID));
  Str name;
  doc.GetString(name, A_OBJECT, o, OBJ_NAME);
  EXPECT_STREQ(name.Text(), "Object02");
}

TEST_F(ObjTabTest, PathListsTakeTheDefaultKeyTypeWord) {
  struct Case {
    int32_t pos, rot, word;
  };
  // The word is the sum of two parts: pos 1 contributes 7 and rot 1 contributes 56, which gives
  // 63, 56, 7 and 0 for the four cases.
  for (const Case& c : {Case{1, 1, 63}, Case{0, 1, 56}, Case{1, 0, 7}, Case{0, 0, 0}}) {
    SetDefaultPathKeyTypes(c.pos, c.rot);
    EXPECT_EQ(DefaultPathKeyTypes(), c.word);
    const int32_t o = AddObject(doc, shot);
    HexKey k;
    doc.GetListDefault(DT_HEXKEY, &k, 56, A_OBJECT, o, OBJ_PATHHIST);
    EXPECT_EQ(k.keytypes, c.word);
  }
  // From the preferences: both factory values are "Linear".
  MemoryPrefDefaults();
  // The loop ended with a word of 0, so 63 shows that MemoryPrefDefaults itself replaced the
  // setting.
  EXPECT_EQ(DefaultPathKeyTypes(), 63);
}

TEST_F(ObjTabTest, OldRowsAreCompletedWithDefaults) {
  const int32_t o = AddObject(doc, shot);
  // An older row: only the first 42 attributes, some of them set by the user.
  Unrecorded(doc, [&] {
    static_cast<NodeTab*>(doc.GetNode(A_OBJECT, o))->Truncate(42);
    doc.SetInt(9, A_OBJECT, o, OBJ_TRANSIT);
  });
  doc.BeginUndo();
  const int32_t made = FillMissingObjAttrs(doc, o);
  doc.AcceptUndo("complete");
  EXPECT_GT(made, 40);
  EXPECT_EQ(doc.GetInt(A_OBJECT, o, OBJ_TRANSIT), 9);  // kept
  EXPECT_EQ(doc.GetCount(A_OBJECT, o), OBJ_ATTR_COUNT);
  EXPECT_EQ(doc.GetCount(A_OBJECT, o, OBJ_DISTCNS), 1);
  EXPECT_EQ(doc.GetType(A_OBJECT, o, OBJ_CHILDREN), DT_LIS);
  // Apart from the kept value and the new identity the row is a new row's.
  Unrecorded(doc, [&] {
    // 3 is the OBJ_TRANSIT default. The identity cannot be expected to match between two
    // documents, so it is zeroed here and in the reference row before the dumps are compared.
    doc.SetInt(3, A_OBJECT, o, OBJ_TRANSIT);
    doc.SetLongId(0, A_OBJECT, o, OBJ_RUID);
  });
  std::string expect;
  {
    SceneDoc ref;
    AddShot(ref, 50);
    const int32_t r = AddObject(ref, 0);
    Unrecorded(ref, [&] { ref.SetLongId(0, A_OBJECT, r, OBJ_RUID); });
    expect = Dump(ref);
  }
  EXPECT_EQ(Dump(doc), expect);
  // Nothing is missing any more.
  doc.BeginUndo();
  EXPECT_EQ(FillMissingObjAttrs(doc, o), 0);
  doc.AbandonUndo();
}

TEST_F(ObjTabTest, WritingDefaultsIsUndoneExactly) {
  AddObject(doc, shot);
  // The bare row is made outside the undo step. UndoStep must therefore return to an empty row 1
  // and not remove the row.
  Unrecorded(doc, [&] { doc.MakeNode(A_OBJECT, 1); });
  const std::string before = Dump(doc);
  doc.BeginUndo();
  WriteObjDefaults(doc, 1);
  doc.AcceptUndo("new object");
  const std::string after = Dump(doc);
  EXPECT_NE(after, before);
  doc.UndoStep();
  EXPECT_EQ(Dump(doc), before);
  doc.RedoStep();
  EXPECT_EQ(Dump(doc), after);
}

TEST_F(ObjTabTest, CameraRuleRootsAndNames) {
  const int32_t cam = AddObject(doc, shot);
  const int32_t a = AddObject(doc, shot, cam);
  const int32_t b = AddObject(doc, shot, a);  // a deeper chain is tolerated
  EXPECT_TRUE(IsCamera(doc, cam));
  EXPECT_FALSE(IsCamera(doc, a));
  EXPECT_EQ(GetObjRoot(doc, b), cam);
  EXPECT_EQ(GetObjRoot(doc, cam), cam);
  // A damaged chain ends instead of looping.
  Unrecorded(doc, [&] {
    // Makes a and b each other's parent. Which of the two the walk stops on is left open; it has
    // to end on one of them.
    doc.SetInt(b, A_OBJECT, a, OBJ_PARENT);
  });
  const int32_t r = GetObjRoot(doc, b);
  EXPECT_TRUE(r == a || r == b);
  // 99 is not a row. A parent that does not exist counts as none, so a becomes its own root.
  Unrecorded(doc, [&] { doc.SetInt(99, A_OBJECT, a, OBJ_PARENT); });
  EXPECT_EQ(GetObjRoot(doc, a), a);

  Unrecorded(doc, [&] {
    doc.SetString("Object01", A_OBJECT, cam, OBJ_NAME);
    doc.SetString("Object03", A_OBJECT, a, OBJ_NAME);
    doc.SetString("object02", A_OBJECT, b, OBJ_NAME);
  });
  EXPECT_TRUE(ObjNameInUse(doc, "Object03"));
  // A mere prefix of a used name is free, and so is a name that differs in case, since b holds
  // "object02".
  EXPECT_FALSE(ObjNameInUse(doc, "Object0"));
  EXPECT_FALSE(ObjNameInUse(doc, "Object02"));
  char name[64];
  FirstFreeObjName(doc, "Object%02d", name);
  EXPECT_STREQ(name, "Object02");  // case-sensitive, lowest free number
  FirstFreeObjName(doc, "Camera%02d", name);
  EXPECT_STREQ(name, "Camera01");
}

TEST_F(ObjTabTest, RowOutsideTheTableIsAnInternalError) {
  AddObject(doc, shot);
  // With one row, index 5 is outside. ObjAttrNode asserts on it, but ObjAttrInt answers with the
  // fallback the caller passes, here -7.
  EXPECT_ZV_ASSERT(ObjAttrNode(doc, 5, OBJ_NAME), "object row in range");
  EXPECT_EQ(ObjAttrInt(doc, 5, OBJ_SHOW, -7), -7);
  // Row 0 exists, so here it is the attribute that trips the assertion: OBJ_RANSAC is of kind
  // OAK_EXTERNAL, as the first test checks.
  EXPECT_ZV_ASSERT(WriteObjAttrDefault(doc, 0, OBJ_RANSAC), "Writable");
}

}  // namespace
