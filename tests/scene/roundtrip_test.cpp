// A scene with every table filled through the typed accessors and the scene
// operations survives saving and loading unchanged.
#include <gtest/gtest.h>

#include <string>

#include "foundation/str.h"
#include "numeric/xform.h"
#include "scene/doc.h"
#include "scenedb/ezscene.h"
#include "scenedb/iosvc.h"
#include "scene/keysel.h"
#include "prefs/prefs.h"
#include "scenedb/ruid.h"
#include "prefs/testkit.h"
#include "scene/scnattr.h"
#include "support/tempdir.h"

namespace {

// Fills a scene through the typed accessors and the scene operations, saves it, reads it into a
// fresh document and compares. Populate builds the scene in one undo step; the test then holds the
// text dump of the reloaded document against that of the source and reads single values back
// through the typed readers. A second test does the same for the preference store, which is saved
// with the same WriteScene and ReadScene but reached through the global AppPrefs.
class RoundTripTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so nothing is written when there is
  // no temporary directory.
  void SetUp() override { ASSERT_FALSE(tmp.Path().empty()); }
  std::string File(const char* name) const { return tmp.File(name); }

  // Fills every table; each row carries values of every typed-accessor kind.
  void Populate() {
    doc.BeginUndo();
    for (int32_t t = 0; t < A_NUM_TABLES; ++t) doc.MakeNode(t);
    doc.SetLongId(NewRuid(), A_SCENE, SCENE_RUID);
    doc.SetDouble(2023.1, A_SCENE, SCENE_VERSION);
    doc.SetInt(-1, A_SCENE, SCENE_MEDIT);
    doc.SetInt(0, A_SCENE, SCENE_ONLYSEL);
    doc.SetInt(0, A_SCENE, SCENE_RUNTEXTURE);
    doc.SetInt(0, A_SCENE, SCENE_GEOHBWD);
    doc.MakeNode(A_SCENE, SCENE_KEYSEL);
    SetSceneInfo(doc, "harbour, take 3");
    StampSceneTime(doc, true);
    StampSceneTime(doc, false);
    ResetSceneSettings(doc);
    ResetHoldSettings(doc);
    CopyFineTunePrefsToScene(doc);
    SetAmbientColor(doc, PrefColor(298));
    doc.SetChar('Z', A_SCENE, 200);
    SetGeoHDirection(doc, true);

    // Extra points are left out here because NewExtraPoint makes their rows below.
    for (int32_t t = 1; t < A_NUM_TABLES; ++t) {
      if (t == A_EXTRA) continue;
      for (int32_t r = 0; r < 3; ++r) {
        doc.MakeNode(t, r);
        // The value tells table and row apart: row 2 of table 3 holds 302.
        doc.SetInt(t * 100 + r, t, r, 0);
        // Eighths are exact in binary, so the reader can be checked with plain equality.
        doc.SetDouble(t + r / 8.0, t, r, 1);
        doc.SetLongId(NewRuid(), t, r, 2);
        Str name;
        name.Format("row %d of table %d, a name longer than the inline size", r, t);
        // Row 0 gets an empty string and the others a long one, so both extremes of string storage
        // go through the file.
        doc.SetString(r == 0 ? "" : name.Text(), t, r, 3);
        doc.SetVector(Vector(t, -r, 0.125), t, r, 4);
        doc.SetChar(r - 2, t, r, 5);
      }
    }
    // Per-frame vectors of a tracker.
    doc.MakeList(DT_FVEC, nullptr, 12, A_TRACKER, 1, 6);
    // Element 3 becomes (3, 0.5, -3), the value read back after loading.
    for (int32_t e = 0; e < 4; ++e) {
      const FVector v(static_cast<float>(e), 0.5f, -static_cast<float>(e));
      doc.SetValue(DT_FVEC, &v, 12, A_TRACKER, 1, 6, e);
    }
    // Extra points through their operations.
    const int32_t p = NewExtraPoint(doc);
    doc.SetString("Point_12", A_EXTRA, p, EXTRA_NAME);
    SetExtraPointPos(doc, p, Vector(1, 2, 3));
    DuplicateExtraPoint(doc, p);
    // Key selection.
    Tab<int32_t> frames;
    // Two runs, 3 to 6 and 11 to 12, and the single frame 9: seven frames that must all come back.
    for (int32_t f : {3, 4, 5, 6, 9, 11, 12}) frames.Append(f);
    const int32_t k1[5] = {2, 1, 0, 0, 0}, k2[5] = {1, -1, 0, 0, 4};
    ChangeKeySelection(doc, k1, frames, true);
    ChangeKeySelection(doc, k2, frames, true);
    doc.AcceptUndo("populate");
  }

  // Declared before doc, so it is set up first and torn down last; Populate reads preferences
  // while it fills the scene.
  ScopedPrefs prefs;
  TempDir tmp;
  SceneDoc doc;
};

TEST_F(RoundTripTest, EveryTableSavesAndReloadsUnchanged) {
  Populate();
  // Dumped once, before the first write, so the plain and the compressed file are held against the
  // same text.
  const std::string tree = Dump(doc);
  for (bool compress : {false, true}) {
    const std::string f = File(compress ? "c.zvj" : "s.zvj");
    ASSERT_EQ(WriteScene(doc, f.c_str(), compress), 1) << SceneIoErrorText();
    // A new document for each pass, so the compressed file cannot pass on values left from the
    // plain one.
    SceneDoc back;
    ASSERT_EQ(ReadScene(back, f.c_str()), 1) << SceneIoReadErrorText();
    EXPECT_EQ(Dump(back), tree) << compress;

    // The typed readers give back the values.
    for (int32_t t = 1; t < A_NUM_TABLES; ++t) {
      if (t == A_EXTRA) continue;
      for (int32_t r = 0; r < 3; ++r) {
        EXPECT_EQ(back.GetInt(t, r, 0), t * 100 + r);
        EXPECT_EQ(back.PeekInt(t, r, 0), t * 100 + r);
        EXPECT_EQ(back.GetDouble(t, r, 1), t + r / 8.0);
        EXPECT_EQ(back.GetLongId(t, r, 2), doc.GetLongId(t, r, 2));
        Str a, b;
        back.GetString(a, t, r, 3);
        doc.GetString(b, t, r, 3);
        EXPECT_STREQ(a.Text(), b.Text());
        EXPECT_EQ(a.Len(), r == 0 ? 0 : b.Len());
      }
    }
    FVector v;
    back.GetTrackerFVector(v, 1, 6, 3);
    EXPECT_EQ(v, FVector(3, 0.5f, -3));
    Str info;
    GetSceneInfo(back, info);
    EXPECT_STREQ(info.Text(), "harbour, take 3");
    EXPECT_EQ(GetSceneRuid(back), GetSceneRuid(doc));
    EXPECT_DOUBLE_EQ(ScenePNear(back, 50.0), 0.1);
    EXPECT_EQ(GetMeshEdit(back), -1);
    Str name;
    back.GetString(name, A_EXTRA, 1, EXTRA_NAME);
    // Row 1 is the copy of "Point_12" that DuplicateExtraPoint made, under a name of its own.
    EXPECT_STREQ(name.Text(), "Point_1");
    Tab<int32_t> frames;
    int32_t idx = -1;
    // The third and fourth numbers are 7 where 0 was stored, and the entry is still found: they
    // play no part in matching this key.
    const int32_t k2[5] = {1, -1, 7, 7, 4};
    ASSERT_TRUE(FindKeySelection(back, k2, frames, idx));
    // This key was added second and is found at index 0, so entries do not stand in the order they
    // were added.
    EXPECT_EQ(idx, 0);
    EXPECT_EQ(frames.Count(), 7);
  }
}

TEST_F(RoundTripTest, PreferenceStoreSavesAndReloads) {
  SetPrefInt(55, 11);
  SetPrefDouble(397, 0.004);
  SetPrefString(450, "a text preference");
  SetPrefColor(16, 0x00010203);
  const std::string f = File("prefs14.dat");
  ASSERT_EQ(WriteScene(*AppPrefs, f.c_str(), PrefInt(PREF_COMPRESS) != 0), 1) << SceneIoErrorText();
  const std::string tree = Dump(*AppPrefs);
  // The old store is kept for deletion at the end. Reading into a new, empty one means that the
  // values checked below come from the file.
  SceneDb* mine = AppPrefs;
  AppPrefs = new SceneDb;
  ASSERT_EQ(ReadScene(*AppPrefs, f.c_str()), 1) << SceneIoReadErrorText();
  EXPECT_EQ(Dump(*AppPrefs), tree);
  EXPECT_EQ(PrefInt(55), 11);
  EXPECT_EQ(PrefDouble(397), 0.004);
  Str s;
  PrefString(450, s);
  EXPECT_STREQ(s.Text(), "a text preference");
  EXPECT_EQ(PrefColor(16), 0x00010203);
  // This test never sets 298; a preference it leaves alone must read correctly from the reloaded
  // store too.
  EXPECT_EQ(PrefColor(298), 0x00323232);
  delete mine;
}

}  // namespace
