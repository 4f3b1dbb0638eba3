// New scenes: tables, scene attributes and their preference sources, the
// first camera, an empty undo history, and a faithful trip through a file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/folders.h"
#include "foundation/str.h"
#include "numeric/xform.h"
#include "scene/doc.h"
#include "scenedb/iosvc.h"
#include "scene/newscene.h"
#include "scene/objtab.h"
#include "prefs/prefs.h"
#include "scenedb/ruid.h"
#include "prefs/testkit.h"
#include "scenedb/schema.h"
#include "scene/scnattr.h"
#include "scenedb/shotattr.h"
#include "support/expect_assert.h"
#include "support/tempdir.h"

namespace {

// Gives each test fresh preferences, its own temporary user folder and an empty document.
// GoogleTest builds a new fixture object per test, so no member carries over, but UserFolder, the
// machine token and the hooks are global, which is why SetUp and TearDown handle them by hand.
class NewSceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.empty());
    savedUser = UserFolder;
    // Only the pointer is kept, so dir has to stay unchanged and alive until TearDown puts the old
    // folder back.
    UserFolder = dir.c_str();
    // A token held from an earlier test is dropped, so that it cannot carry over into this one.
    ForgetMachineToken();
  }
  void TearDown() override {
    // The hooks may point at objects local to a test body, which are gone by now; clearing them
    // keeps later code from calling through dead pointers.
    SetDocHooks(nullptr);
    SetDocTrackHooks(nullptr);
    SetDocRoomHooks(nullptr);
    ForgetMachineToken();
    UserFolder = savedUser;
  }
  std::string File(const char* name) const { return tmp.File(name); }

  // A preference list of texts at id.
  static void SetPrefTexts(int32_t id, const std::vector<const char*>& texts) {
    // Text i goes to child slot i. An empty vector still makes the node, which gives a list with
    // no entries, as opposed to a preference that was never set.
    Unrecorded(*AppPrefs, [&] {
      AppPrefs->MakeNode(id);
      for (size_t i = 0; i < texts.size(); ++i) AppPrefs->SetString(texts[i], id, static_cast<int32_t>(i));
    });
  }

  static std::vector<std::string> Texts(const SceneDb& db, int32_t attr) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < db.GetCount(A_SCENE, attr); ++i) {
      Str s;
      db.GetString(s, A_SCENE, attr, i);
      out.emplace_back(s.Text());
    }
    return out;
  }

  ScopedPrefs prefs;
  TempDir tmp;
  // Members are initialised in declaration order, so tmp has to come before dir, which takes its
  // path from it.
  const std::string dir = tmp.Path();
  const char* savedUser = nullptr;
  SceneDoc doc;
};

// Expected type and value of one scene attribute.
struct AttrCase {
  int32_t attr;
  int32_t type;
  // One field serves ints, doubles and ids. A double holds every 32-bit integer exactly, so the
  // casts back in the checks lose nothing. Ids above 2^53 might not survive, but the ids in the
  // table are 0.
  double number;     // int, double or id value; child count of a table
  const char* text;  // text value
};

// Every preference a new scene reads, set away from its factory default.
struct PrefCase {
  int32_t id;
  int32_t type;
  double value;
};

const PrefCase kPrefValues[] = {
    {4, DT_INT, 1},       {17, DT_INT, 1},      {34, DT_DBL, 0.25},   {35, DT_DBL, 900.0},
    {36, DT_DBL, 0.5},    {37, DT_DBL, 0.125},  {38, DT_DBL, 3.0},    {39, DT_DBL, 2.0},
    {40, DT_DBL, 1.5},    {41, DT_DBL, 40.0},   {42, DT_DBL, 6.0},    {48, DT_DBL, 12.0},
    {49, DT_DBL, 2.5},    {50, DT_DBL, 4.0},    {51, DT_INT, 1},      {54, DT_INT, 1},
    {55, DT_INT, 5},      {56, DT_DBL, 0.03},   {57, DT_DBL, 1.25},   {58, DT_DBL, 0.02},
    {59, DT_DBL, 0.04},   {68, DT_DBL, 0.065},  {69, DT_DBL, 12.5},   {81, DT_INT, 1},
    {273, DT_INT, 16},    {274, DT_DBL, 3.5},   {275, DT_INT, 6},     {277, DT_DBL, 2.5},
    {278, DT_DBL, 0.35},  {279, DT_DBL, 2.25},  {280, DT_INT, 7},     {281, DT_DBL, 4.5},
    {282, DT_INT, -300},  {283, DT_INT, 2},     {284, DT_INT, 1},     {374, DT_INT, 150},
    {375, DT_INT, 1},     {376, DT_DBL, 12.0},  {377, DT_INT, 2},     {491, DT_DBL, 1.75},
    {492, DT_INT, 1},
};

// Writes each value with the setter for its type. The two colours are set apart from the table and
// show up as SCENE_SHADOWCOLOR and SCENE_AMBIENTCOLOR in kAttrs.
void SetPrefValues() {
  for (const PrefCase& p : kPrefValues) {
    if (p.type == DT_INT)
      SetPrefInt(p.id, static_cast<int32_t>(p.value));
    else
      SetPrefDouble(p.id, p.value);
  }
  SetPrefColor(84, 0x00202122);
  SetPrefColor(298, 0x00404142);
}

// The attributes with fixed values or values taken from kPrefValues.
const AttrCase kAttrs[] = {
    {SCENE_NEXT_TRACKER, DT_INT, 1, nullptr},
    {SCENE_ONLYSEL, DT_INT, 0, nullptr},
    {SCENE_SELECTEDKIND, DT_INT, -1, nullptr},
    {SCENE_SELECTEDTHING, DT_INT, -1, nullptr},
    {SCENE_AXES, DT_INT, 1, nullptr},
    {SCENE_ACTOBJ, DT_INT, 0, nullptr},
    {SCENE_CAMVUTYPE, DT_INT, 0, nullptr},
    {SCENE_EXPFIL, DT_STR, 0, ""},
    {SCENE_EXPTYPE, DT_STR, 0, ""},
    {SCENE_SELSPLINE, DT_INT, -1, nullptr},
    {SCENE_CONSTRAIN, DT_INT, 1, nullptr},
    {SCENE_MEDIT, DT_INT, -1, nullptr},
    {SCENE_VERSION, DT_DBL, 2023.1, nullptr},
    {SCENE_PNEAR, DT_DBL, 0.25, nullptr},
    {SCENE_PFAR, DT_DBL, 900.0, nullptr},
    {SCENE_PTRKSIZ, DT_DBL, 0.5, nullptr},
    {SCENE_PKEYSIZ, DT_DBL, 0.125, nullptr},
    {SCENE_PCAMSIZ, DT_DBL, 3.0, nullptr},
    {SCENE_POBJSIZ, DT_DBL, 2.0, nullptr},
    {SCENE_PLITSIZ, DT_DBL, 1.5, nullptr},
    {SCENE_PORBDIS, DT_DBL, 40.0, nullptr},
    {SCENE_BIGVTXSIZ, DT_DBL, 6.0, nullptr},
    {SCENE_SPINAL_WEIGHT, DT_DBL, 12.0, nullptr},
    {SCENE_SPINAL_DRAG, DT_DBL, 2.5, nullptr},
    {SCENE_SPINAL_DONE, DT_DBL, 4.0, nullptr},
    {SCENE_SPINAL_UPDALL, DT_INT, 1, nullptr},
    {SCENE_HOLD_MODE, DT_INT, 2, nullptr},
    {SCENE_HOLD_ALL, DT_INT, 1, nullptr},
    {SCENE_HOLD_EVERY, DT_INT, 1, nullptr},
    {SCENE_HOLD_MINLEN, DT_INT, 6, nullptr},
    {SCENE_HOLD_FARLAP, DT_INT, 3, nullptr},
    {SCENE_HOLD_COMBINE, DT_INT, 0, nullptr},
    {SCENE_HOLD_FRAC, DT_DBL, 0.3, nullptr},
    {SCENE_KEYSEL, DT_NOD, 0, nullptr},
    {SCENE_FINFO, DT_STR, 0, kSceneInfoMarker},
    {SCENE_ICONS, DT_NOD, 0, nullptr},
    {SCENE_SPLCHG, DT_INT, 0, nullptr},
    {SCENE_LAYINFO, DT_NOD, 0, nullptr},
    {SCENE_PANEINFO, DT_NOD, 0, nullptr},
    {SCENE_LIVEVIEW, DT_STR, 0, "Quad"},
    {SCENE_FTUNE_AUTO, DT_INT, 1, nullptr},
    {SCENE_FTUNE_KSPACE, DT_INT, 5, nullptr},
    {SCENE_FTUNE_TSIZE, DT_DBL, 0.03, nullptr},
    {SCENE_FTUNE_TASP, DT_DBL, 1.25, nullptr},
    {SCENE_FTUNE_USRCH, DT_DBL, 0.02, nullptr},
    {SCENE_FTUNE_VSRCH, DT_DBL, 0.04, nullptr},
    {SCENE_INTER_OCULAR, DT_DBL, 0.065, nullptr},
    {SCENE_VERGE_DIST, DT_DBL, 12.5, nullptr},
    {SCENE_RUNTEXTURE, DT_INT, 0, nullptr},
    {SCENE_ANIMS, DT_INT, -1, nullptr},
    {SCENE_ANIME, DT_INT, -1, nullptr},
    {SCENE_UATTR, DT_NOD, 0, nullptr},
    {SCENE_ROOMS, DT_NOD, 0, nullptr},
    {SCENE_CURROOM, DT_INT, 0, nullptr},
    {SCENE_CHOSENPHASES, DT_NOD, 0, nullptr},
    {SCENE_ROOTPHASE, DT_LONGID, 0, nullptr},
    {SCENE_CURPANEL, DT_INT, 9, nullptr},
    {SCENE_SOLVELOG, DT_STR, 0, ""},
    {SCENE_EXPORTERS, DT_NOD, 0, nullptr},
    {SCENE_PLANAR_TRACKER, DT_LONGID, 0, nullptr},
    {SCENE_PLANAR_VALUE, DT_INT, -1, nullptr},
    {SCENE_NEXTNOTE, DT_INT, 1, nullptr},
    {SCENE_AMBIENTCOLOR, DT_INT, 0x00404142, nullptr},
    {SCENE_GEOHBWD, DT_INT, 0, nullptr},
    {SCENE_GEOH_EFFORT, DT_INT, 16, nullptr},
    {SCENE_GEOH_SLOPE, DT_DBL, 3.5, nullptr},
    {SCENE_GEOH_FINE_EFFORT, DT_INT, 6, nullptr},
    {SCENE_TC_UITHRES, DT_DBL, 2.5, nullptr},
    {SCENE_TC_UITHRES + 1, DT_DBL, 0.35, nullptr},
    {SCENE_TC_UITHRES + 2, DT_DBL, 2.25, nullptr},
    {SCENE_TC_SHORT, DT_INT, 7, nullptr},
    {SCENE_TC_FARISH, DT_DBL, 4.5, nullptr},
    {SCENE_TC_FIXES, DT_INT, -300, nullptr},
    {SCENE_TC_SHOWING, DT_INT, 2, nullptr},
    {SCENE_TC_VALID, DT_INT, 1, nullptr},
    {SCENE_AUTOCLEAN, DT_INT, 1, nullptr},
    {SCENE_AUTOPLACE, DT_INT, 1, nullptr},
    {SCENE_DEDUPEMODE, DT_INT, -1, nullptr},
    {SCENE_VUCACHE, DT_NOD, 0, nullptr},
    {SCENE_CURFRAME, DT_INT, -1, nullptr},
    {SCENE_SHADOWCOLOR, DT_INT, 0x00202122, nullptr},
    {SCENE_MAXITERS, DT_INT, 150, nullptr},
    {SCENE_STOPONITERS, DT_INT, 1, nullptr},
    {SCENE_STOPONHPIX, DT_DBL, 12.0, nullptr},
    {SCENE_TROUBLEMODE, DT_INT, 2, nullptr},
    {SCENE_FILENAME, DT_STR, 0, ""},
    {SCENE_FLAG107, DT_INT, 1, nullptr},
    {SCENE_SMALLVTXSIZ, DT_DBL, 1.75, nullptr},
    {SCENE_KEEPWORLDSIZE, DT_INT, 1, nullptr},
};

TEST_F(NewSceneTest, AttributesHaveTheirTypesAndValues) {
  SetPrefValues();
  // The odd start value makes sure that the 0 checked below was written by NewScene, which also
  // returns the pointer it was given.
  int32_t cam = -7;
  EXPECT_EQ(NewScene(doc, &cam), &cam);
  EXPECT_EQ(cam, 0);

  for (const AttrCase& c : kAttrs) {
    SCOPED_TRACE("attribute " + std::to_string(c.attr));
    // A wrong type ends the test here, before the switch reads the value as a type it does not
    // have.
    ASSERT_EQ(doc.GetType(A_SCENE, c.attr), c.type);
    switch (c.type) {
      case DT_INT:
        EXPECT_EQ(doc.GetInt(A_SCENE, c.attr), static_cast<int32_t>(c.number));
        break;
      case DT_DBL:
        // Compared without tolerance: for values from kPrefValues both sides start from the same
        // literal, so any rounding on the way into the scene would show.
        EXPECT_EQ(doc.GetDouble(A_SCENE, c.attr), c.number);
        break;
      case DT_LONGID:
        EXPECT_EQ(doc.GetLongId(A_SCENE, c.attr), static_cast<int64_t>(c.number));
        break;
      case DT_STR: {
        Str s;
        doc.GetString(s, A_SCENE, c.attr);
        EXPECT_STREQ(s.Text(), c.text);
        // The stored length includes the terminating zero, so an empty text has length 1 and
        // "Quad" has 5.
        EXPECT_EQ(doc.GetLen(A_SCENE, c.attr), static_cast<int32_t>(std::strlen(c.text)) + 1);
        break;
      }
      case DT_NOD:
        EXPECT_EQ(doc.GetCount(A_SCENE, c.attr), static_cast<int32_t>(c.number));
        break;
    }
  }

  // The list, the vector, the identities and the time stamps.
  ASSERT_EQ(doc.GetType(A_SCENE, SCENE_SELMESH), DT_LIS);
  EXPECT_EQ(doc.GetCount(A_SCENE, SCENE_SELMESH), 0);
  // Starts at 0 so that the -1 has to come from the list.
  int32_t dflt = 0;
  doc.GetListDefault(DT_INT, &dflt, 4, A_SCENE, SCENE_SELMESH);
  EXPECT_EQ(dflt, -1);
  ASSERT_EQ(doc.GetType(A_SCENE, SCENE_TXTR_ALTWEAK), DT_VEC);
  Vector v;
  doc.GetValue(DT_VEC, &v, sizeof v, A_SCENE, SCENE_TXTR_ALTWEAK);
  EXPECT_EQ(v.x, 0.0);
  EXPECT_EQ(v.y, 1.0);
  EXPECT_EQ(v.z, 1.0);

  ASSERT_EQ(doc.GetType(A_SCENE, SCENE_RUID), DT_LONGID);
  ASSERT_EQ(doc.GetType(A_SCENE, SCENE_MAXRUID), DT_LONGID);
  EXPECT_GT(GetSceneRuid(doc), 0);
  EXPECT_EQ(doc.GetLongId(A_SCENE, SCENE_MAXRUID), GetSceneRuid(doc));
  // Both machine attributes of a new scene hold the same token. It is also checked against 0
  // below, since equal zeros would pass these two comparisons.
  EXPECT_EQ(doc.GetLongId(A_SCENE, SCENE_MAKEMACH), LoadMachineToken());
  EXPECT_EQ(doc.GetLongId(A_SCENE, SCENE_SAVEMACH), LoadMachineToken());
  EXPECT_NE(LoadMachineToken(), 0);
  for (int32_t a : {int32_t{SCENE_CTIME}, int32_t{SCENE_WTIME}}) {
    ASSERT_EQ(doc.GetType(A_SCENE, a), DT_STR);
    Str s;
    doc.GetString(s, A_SCENE, a);
    EXPECT_EQ(s.Len(), 44) << s.Text();  // local time, then the universal time in brackets
  }

  // Exactly these slots; the ones a new scene leaves alone stay empty.
  EXPECT_EQ(doc.GetCount(A_SCENE), SCENE_ATTR_COUNT);
  for (int32_t a : {int32_t{SCENE_PLATE}, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 64})
    EXPECT_EQ(doc.GetType(A_SCENE, a), DT_NUL) << a;
  int32_t written = 0;
  // Counts the filled slots to catch one that no check names. The 8 are the attributes checked
  // outside kAttrs: the mesh list, the vector, the two identities, the two machine tokens and the
  // two time stamps. A newly written attribute has to be added to kAttrs or to this number.
  for (int32_t a = 0; a < SCENE_ATTR_COUNT; ++a) written += doc.GetType(A_SCENE, a) != DT_NUL;
  EXPECT_EQ(written, static_cast<int32_t>(sizeof kAttrs / sizeof kAttrs[0]) + 8);
}

TEST_F(NewSceneTest, FactoryPreferencesGiveTheFactorySettings) {
  int32_t cam;
  // No preference is set first, so the defaults apply. Each value in the table differs from the
  // one SetPrefValues leads to, for example effort 12 against 16, so the two tests together show
  // that these attributes follow the preferences and are not constants.
  NewScene(doc, &cam);
  const AttrCase factory[] = {
      {SCENE_AXES, DT_INT, 0, nullptr},           {SCENE_CONSTRAIN, DT_INT, 0, nullptr},
      {SCENE_SPINAL_WEIGHT, DT_DBL, 15.0, nullptr}, {SCENE_SPINAL_DRAG, DT_DBL, 1.0, nullptr},
      {SCENE_SPINAL_DONE, DT_DBL, 5.0, nullptr},  {SCENE_PNEAR, DT_DBL, 0.0, nullptr},
      {SCENE_BIGVTXSIZ, DT_DBL, 5.0, nullptr},    {SCENE_INTER_OCULAR, DT_DBL, 0.2, nullptr},
      {SCENE_VERGE_DIST, DT_DBL, 10.0, nullptr},  {SCENE_FTUNE_KSPACE, DT_INT, 8, nullptr},
      {SCENE_AMBIENTCOLOR, DT_INT, 0x00323232, nullptr}, {SCENE_GEOH_EFFORT, DT_INT, 12, nullptr},
      {SCENE_GEOH_SLOPE, DT_DBL, 4.0, nullptr},    {SCENE_GEOH_FINE_EFFORT, DT_INT, 8, nullptr},
      {SCENE_TC_UITHRES, DT_DBL, 2.0, nullptr}, {SCENE_TC_UITHRES + 1, DT_DBL, 0.3, nullptr},
      {SCENE_TC_UITHRES + 2, DT_DBL, 2.0, nullptr}, {SCENE_TC_SHORT, DT_INT, 6, nullptr},
      {SCENE_TC_FARISH, DT_DBL, 5.0, nullptr}, {SCENE_TC_FIXES, DT_INT, -326, nullptr},
      {SCENE_TC_SHOWING, DT_INT, 0, nullptr},   {SCENE_AUTOCLEAN, DT_INT, 0, nullptr},
      {SCENE_AUTOPLACE, DT_INT, -1, nullptr},     {SCENE_SHADOWCOLOR, DT_INT, 0x00101010, nullptr},
      {SCENE_MAXITERS, DT_INT, 200, nullptr},     {SCENE_STOPONHPIX, DT_DBL, 15.0, nullptr},
      {SCENE_SMALLVTXSIZ, DT_DBL, 1.0, nullptr},  {SCENE_KEEPWORLDSIZE, DT_INT, 0, nullptr},
  };
  for (const AttrCase& c : factory) {
    SCOPED_TRACE("attribute " + std::to_string(c.attr));
    ASSERT_EQ(doc.GetType(A_SCENE, c.attr), c.type);
    // The table holds only ints and doubles, so two branches are enough; a text or node entry
    // would need the switch of the test above.
    if (c.type == DT_INT)
      EXPECT_EQ(doc.GetInt(A_SCENE, c.attr), static_cast<int32_t>(c.number));
    else
      EXPECT_EQ(doc.GetDouble(A_SCENE, c.attr), c.number);
  }
}

TEST_F(NewSceneTest, TablesHoldOneCameraWithItsShot) {
  int32_t cam;
  NewScene(doc, &cam);
  ASSERT_EQ(doc.GetCount(), A_NUM_TABLES);
  for (int32_t t = 0; t < A_NUM_TABLES; ++t) {
    SCOPED_TRACE("table " + std::to_string(t));
    ASSERT_EQ(doc.GetType(t), DT_NOD);
    // For the scene table the count is its attribute slots. The camera adds one row each to the
    // shot, object and blip tables, and the remaining tables exist but are empty.
    const int32_t rows = t == A_SCENE ? SCENE_ATTR_COUNT : (t == A_SHOT || t == A_OBJECT || t == A_BLIP) ? 1 : 0;
    EXPECT_EQ(doc.GetCount(t), rows);
  }
  EXPECT_TRUE(IsCamera(doc, 0));
  EXPECT_EQ(doc.GetInt(A_OBJECT, 0, OBJ_PARENT), 0);
  EXPECT_EQ(doc.GetInt(A_OBJECT, 0, OBJ_SHOT), 0);
  Str name;
  doc.GetString(name, A_OBJECT, 0, OBJ_NAME);
  EXPECT_STREQ(name.Text(), "Camera01");
  // Rows are numbered after the scene itself.
  EXPECT_GT(doc.GetLongId(A_SHOT, 0, SHOT_RUID), GetSceneRuid(doc));
  EXPECT_GT(doc.GetLongId(A_OBJECT, 0, OBJ_RUID), GetSceneRuid(doc));
  EXPECT_EQ(doc.activeObject, 0);
  EXPECT_EQ(doc.activeShot, 0);
  EXPECT_EQ(doc.currentFrame, 0);
}

TEST_F(NewSceneTest, NothingToUndoOrRedoAfterwards) {
  int32_t cam;
  NewScene(doc, &cam);
  // Some history, undone in part, so both lists hold units.
  for (int k = 0; k < 3; ++k) {
    // Each round is a group of its own, writing 0, 1 and then 2. The single UndoStep afterwards
    // takes the value back to 1, so the 0 found after NewScene is a real reset.
    doc.BeginUndo();
    doc.SetInt(k, A_SCENE, SCENE_ONLYSEL);
    doc.AcceptUndo("change");
  }
  doc.UndoStep();
  // These fields live in the document object, not in its tables, so replacing the tables does not
  // clear them. Left alone they would name rows that no longer exist, such as object 3 in a scene
  // with one object.
  doc.activeObject = 3;
  doc.activeShot = 2;
  doc.currentFrame = 17;
  doc.playFirst = 4;
  doc.playLast = 30;
  // Both lists must hold something first, or finding them empty after NewScene would prove
  // nothing.
  ASSERT_GT(doc.undolist.Count(), 0);
  ASSERT_GT(doc.redolist.Count(), 0);

  NewScene(doc, &cam);
  EXPECT_EQ(doc.undolist.Count(), 0);
  EXPECT_EQ(doc.redolist.Count(), 0);
  EXPECT_EQ(doc.pending.Count(), 0);
  EXPECT_EQ(doc.suppress, 0);
  EXPECT_EQ(doc.holding, 0);
  EXPECT_EQ(doc.substart, -1);
  EXPECT_EQ(doc.dlgstart, -1);
  const std::string tree = Dump(doc);
  // With both lists empty, a step in either direction has to leave the tree as it was.
  doc.UndoStep();
  doc.RedoStep();
  EXPECT_EQ(Dump(doc), tree);
  EXPECT_EQ(doc.GetInt(A_SCENE, SCENE_ONLYSEL), 0);
  EXPECT_EQ(doc.activeObject, 0);
  EXPECT_EQ(doc.activeShot, 0);
  EXPECT_EQ(doc.currentFrame, 0);
  EXPECT_EQ(doc.playFirst, 0);
  EXPECT_EQ(doc.playLast, 0);
  EXPECT_EQ(doc.GetCount(A_OBJECT), 1);
}

TEST_F(NewSceneTest, SavedSceneReloadsIdentically) {
  int32_t cam;
  NewScene(doc, &cam);
  std::string listing;
  // The listing is taken through SceneDb, the type the file is read back into, so both listings
  // are made the same way.
  ASSERT_EQ(Dump(static_cast<const SceneDb&>(doc), listing), 1);
  const std::string tree = Dump(doc);
  for (bool compress : {false, true}) {
    SCOPED_TRACE(compress ? "compressed" : "stored");
    // Each mode has its own file name, so the compressed pass cannot succeed by reading the file
    // left by the stored one.
    const std::string f = File(compress ? "new_c.zvj" : "new_s.zvj");
    ASSERT_EQ(WriteScene(doc, f.c_str(), compress), 1) << SceneIoErrorText();
    SceneDb back;
    ASSERT_EQ(ReadScene(back, f.c_str()), 1) << SceneIoReadErrorText();
    EXPECT_EQ(Dump(back), tree);
    std::string backListing;
    ASSERT_EQ(Dump(back, backListing), 1);
    EXPECT_EQ(backListing, listing);
    // Reading must not count as an edit: the loaded scene starts with no history.
    EXPECT_EQ(back.undolist.Count(), 0);
    EXPECT_EQ(back.redolist.Count(), 0);
  }
}

TEST_F(NewSceneTest, ExporterListFollowsThePreference) {
  int32_t cam;
  NewScene(doc, &cam);  // no list in the preferences: an empty one
  ASSERT_EQ(doc.GetType(A_SCENE, SCENE_EXPORTERS), DT_NOD);
  EXPECT_EQ(doc.GetCount(A_SCENE, SCENE_EXPORTERS), 0);

  SetPrefTexts(PREF_EXPORTLIST, {});
  NewScene(doc, &cam);
  EXPECT_EQ(doc.GetCount(A_SCENE, SCENE_EXPORTERS), 0);

  // The empty text in the middle keeps its place; dropping it would shift the entry after it.
  SetPrefTexts(PREF_EXPORTLIST, {"Filmbox", "", "Plain Text"});
  NewScene(doc, &cam);
  EXPECT_EQ(Texts(doc, SCENE_EXPORTERS), (std::vector<std::string>{"Filmbox", "", "Plain Text"}));
}

// Rooms, layouts and view configurations as the user interface would give them.
class UiHooks : public DocRoomHooks {
 public:
  void CurrentRoomName(SceneDoc&, Str& out) override { out.Assign(current.c_str()); }
  void LoadRooms(SceneDoc&) override { ++roomLoads; }
  // Answers with an index into names, or -1 when nothing matches. The test fills names and panels
  // in parallel, so both searches number the rooms the same way.
  int32_t FindRoomByName(SceneDoc&, const char* name) override {
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) return static_cast<int32_t>(i);
    return -1;
  }
  int32_t FindRoomByPanel(SceneDoc&, int32_t panel) override {
    for (size_t i = 0; i < panels.size(); ++i)
      if (panels[i] == panel) return static_cast<int32_t>(i);
    return -1;
  }
  // The program keeps the current layout beside the document.
  void ResetLayout(SceneDoc&) override {
    layout = 0;
    ++layoutResets;
  }
  void StoreLayoutsInScene(SceneDoc& doc) override {
    layoutSeen = layout;
    doc.SetString("Layouts", A_SCENE, SCENE_LAYINFO, 0);
  }
  void NewSceneViewConfigs(SceneDoc&, std::vector<std::string>& out) override { out = configs; }

  std::string current;
  std::vector<std::string> names;
  std::vector<int32_t> panels;
  std::vector<std::string> configs;
  int32_t roomLoads = 0;
  int32_t layout = 4, layoutResets = 0;
  int32_t layoutSeen = -1;
};

// The tracker cache's rebuild after a new scene.
class RebuildHooks : public DocTrackHooks {
 public:
  // Notes the suppress count at the moment of the rebuild. The field starts at -1, so the 0
  // expected later proves both that the call was made and that recording was no longer suppressed.
  void RebuildTrkCache(SceneDoc& doc) override { suppressAtRebuild = doc.suppress; }
  int32_t suppressAtRebuild = -1;
};

TEST_F(NewSceneTest, RoomsLayoutsAndViewConfigurations) {
  SetPrefTexts(PREF_ROOMS, {"room Track", "room Solve", "room 3D"});
  UiHooks hooks;
  hooks.names = {"Track", "Solve", "3D"};
  hooks.panels = {3, 24, 7};
  hooks.configs = {"vuc 40543 0", "vuc 40319 1"};
  SetDocRoomHooks(&hooks);
  RebuildHooks rebuild;
  SetDocTrackHooks(&rebuild);
  doc.currentPanel = 7;

  struct Case {
    const char* current;
    int32_t panel;
    int32_t room;
  };
  // The name wins over the panel: Solve is room 1 although panel 7 belongs to room 2. With an
  // unknown name the panel decides, so Gone with 7 gives 2, and when neither matches, as with 99
  // or -1, room 0 is taken.
  const Case cases[] = {
      {"Solve", 7, 1},  // by name
      {"Gone", 7, 2},   // by the current panel
      {"Gone", 99, 0},  // else the first room
      {"", -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.current);
    hooks.current = c.current;
    doc.currentPanel = c.panel;
    int32_t cam;
    NewScene(doc, &cam);
    EXPECT_EQ(doc.currentRoom, c.room);
    EXPECT_EQ(doc.GetInt(A_SCENE, SCENE_CURROOM), c.room);
    EXPECT_EQ(Texts(doc, SCENE_ROOMS), (std::vector<std::string>{"room Track", "room Solve", "room 3D"}));
  }
  // One load for each of the four scenes made in the loop.
  EXPECT_EQ(hooks.roomLoads, 4);
  EXPECT_EQ(hooks.layoutSeen, 0) << "reset before the layouts are stored";
  EXPECT_EQ(hooks.layoutResets, 4);
  EXPECT_EQ(doc.GetCount(A_SCENE, SCENE_LAYINFO), 1);
  EXPECT_EQ(Texts(doc, SCENE_VUCACHE), hooks.configs);
  EXPECT_EQ(rebuild.suppressAtRebuild, 0);
  EXPECT_EQ(doc.undolist.Count(), 0);
}

TEST_F(NewSceneTest, RefusedInsideAnOpenGroup) {
  int32_t cam;
  NewScene(doc, &cam);
  doc.BeginUndo();
  // The change is made before the dump, so the comparison after the refused call also covers an
  // edit still waiting in the open group.
  doc.SetInt(1, A_SCENE, SCENE_ONLYSEL);
  const std::string tree = Dump(doc);
  cam = -1;
  // The open group makes holding non-zero, and the assertion stops NewScene before it changes the
  // tables or cam, so both are found as they were.
  EXPECT_ZV_ASSERT(NewScene(doc, &cam), "!holding");
  EXPECT_EQ(Dump(doc), tree);
  EXPECT_EQ(cam, -1);
  // Rolling back still works after the refusal and returns the value from 1 to 0.
  doc.AbandonUndo();
  EXPECT_EQ(doc.GetInt(A_SCENE, SCENE_ONLYSEL), 0);
}

}  // namespace
