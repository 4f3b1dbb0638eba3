/*
 * Checks the preference store, the scene-wide settings, and the creation, copying and removal of
 * extra points, with the results read back through the same document or store. Edits to the
 * document mostly run inside Undoable, which dumps the tree before and after and steps through
 * undo and redo, so recording is tested along with the result. Starting states are written through
 * Unrecorded and stay out of the undo history. Preferences and document hooks are global: the
 * fixtures swap in their own and put the old ones back, so tests do not affect each other.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/str.h"
#include "numeric/xform.h"
#include "scene/doc.h"
#include "scene/geohobj.h"
#include "scenedb/binkeys.h"
#include "scenedb/ezscene.h"
#include "scenedb/objattr.h"
#include "prefs/prefs.h"
#include "scenedb/ruid.h"
#include "prefs/testkit.h"
#include "scene/scnattr.h"
#include "support/expect_assert.h"

namespace {

// True when text has the time stamp form: 'd' in the pattern stands for a digit.
bool IsStamp(const char* text) {
  // The first stamp fills 19 characters, so the bracketed GMT part starts at index 19, where the
  // time stamp test cuts the text. Only the lower-case 'd' is a wildcard; 'T' and "GMT" must match
  // as written.
  const std::string pattern = "dddd-dd-ddTdd:dd:dd (dddd-dd-ddTdd:dd:ddGMT)";
  const std::string t = text;
  // Equal lengths are needed first, because the loop uses one index for both strings.
  if (t.size() != pattern.size()) return false;
  for (size_t i = 0; i < t.size(); ++i) {
    // The condition is true on a mismatch. Only the form is checked, so a month of 99 would pass.
    if (pattern[i] == 'd' ? (t[i] < '0' || t[i] > '9') : t[i] != pattern[i]) return false;
  }
  return true;
}

// Records hook calls.
class RecordingHooks : public DocHooks {
 public:
  void ComplainLocked() override { ++complaints; }
  int complaints = 0;
  const SceneDoc* expectedDoc = nullptr;
};

// A fresh preference store for each test; the previous one comes back after.
class PrefsFixture : public ::testing::Test {
 protected:
  // As a member of the base fixture it is built before SetUp runs and outlives the document and
  // hooks of a derived fixture, so preference calls in SetUp, test body and TearDown all meet this
  // store.
  ScopedPrefs prefs;
};

// A scene with the sixteen tables and the scene attributes used here.
class SceneAttrTest : public PrefsFixture {
 protected:
  // The order matters: hooks go in first, then the tables are made, and only then are attributes
  // written into the scene table.
  void SetUp() override {
    PrefsFixture::SetUp();
    previousHooks = SetDocHooks(&hooks);
    hooks.expectedDoc = &doc;
    Unrecorded(doc, [&] {
      for (int32_t t = 0; t < A_NUM_TABLES; ++t) doc.MakeNode(t);
      // These slots are given integers and the ones below doubles, because the typed readers fall
      // back on a value of another type.
      for (int32_t a : {SCENE_ONLYSEL, SCENE_MEDIT, SCENE_HOLD_MODE, SCENE_HOLD_ALL, SCENE_HOLD_EVERY,
                        SCENE_HOLD_MINLEN, SCENE_HOLD_FARLAP, SCENE_HOLD_COMBINE, SCENE_FTUNE_AUTO,
                        SCENE_FTUNE_KSPACE, SCENE_RUNTEXTURE, SCENE_AMBIENTCOLOR, SCENE_GEOHBWD})
        doc.SetInt(0, A_SCENE, a);
      // The loop counts through attribute numbers, so it relies on the constants between the two
      // ends being consecutive. SCENE_VERSION gets 0.0 here and its real value at the end of the
      // block.
      for (int32_t a = SCENE_VERSION; a <= SCENE_BIGVTXSIZ; ++a) doc.SetDouble(0.0, A_SCENE, a);
      for (int32_t a = SCENE_FTUNE_TSIZE; a <= SCENE_VERGE_DIST; ++a) doc.SetDouble(0.0, A_SCENE, a);
      doc.SetDouble(0.0, A_SCENE, SCENE_HOLD_FRAC);
      doc.SetDouble(0.0, A_SCENE, SCENE_SMALLVTXSIZ);
      doc.SetString("", A_SCENE, SCENE_FINFO);
      doc.SetString("", A_SCENE, SCENE_CTIME);
      doc.SetString("", A_SCENE, SCENE_WTIME);
      doc.SetLongId(1234567, A_SCENE, SCENE_RUID);
      doc.SetDouble(2023.1, A_SCENE, SCENE_VERSION);
    });
  }
  void TearDown() override {
    // The installed hooks are a member of this fixture, so they must be taken out before the
    // fixture is destroyed or the global pointer would dangle.
    SetDocHooks(previousHooks);
    PrefsFixture::TearDown();
  }

  // Runs f in an undo group; checks that undo gives back the tree exactly and
  // redo the changed one. Answers whether anything was recorded.
  bool Undoable(const std::function<void()>& f) {
    // The whole tree is compared as text, so a change outside the attribute under test shows up
    // too.
    const std::string before = Dump(doc);
    doc.BeginUndo();
    f();
    // Read between f and AcceptUndo, while the units made by f are still pending.
    const bool recorded = doc.pending.Count() > 0;
    doc.AcceptUndo("test");
    const std::string after = Dump(doc);
    // Undo and redo are skipped in this case, since f left no unit for them to reverse.
    if (!recorded) {  // no unit was made: nothing may have changed
      EXPECT_EQ(after, before);
      return false;
    }
    doc.UndoStep();
    EXPECT_EQ(Dump(doc), before);
    // Redo comes last so that the document is left in its changed state and the caller can go on
    // to check the result of f.
    doc.RedoStep();
    EXPECT_EQ(Dump(doc), after);
    return recorded;
  }

  double Attr(int32_t a) { return doc.GetDouble(A_SCENE, a); }

  SceneDoc doc;
  RecordingHooks hooks;
  DocHooks* previousHooks = nullptr;
};

// ---- preferences ----

TEST_F(PrefsFixture, InitPrefsWritesEveryFactoryDefault) {
  // PrefDefs fills in n, the number of entries in the table it returns.
  int32_t n = 0;
  const PrefDef* defs = PrefDefs(n);
  ASSERT_GT(n, 0);
  for (int32_t i = 0; i < n; ++i) {
    // The comparison is strict, so it also rules out two entries with the same id.
    if (i) {
      EXPECT_LT(defs[i - 1].id, defs[i].id) << "table in id order";
    }
    const PrefDef& d = defs[i];
    EXPECT_EQ(AppPrefs->GetType(d.id), d.type) << d.key;
    if (d.type == DT_INT) {
      // The fallback of -99 makes an unset slot fail the comparison instead of passing unnoticed.
      // Defaults are held as doubles in the table, hence the cast for integer preferences.
      EXPECT_EQ(PrefInt(d.id, -99), static_cast<int32_t>(d.number)) << d.key;
    } else if (d.type == DT_DBL && d.id != PREF_maxcache) {  // maxcache follows the memory
      EXPECT_EQ(PrefDouble(d.id, -99.0), d.number) << d.key;
    }
    // Addresses are compared: the lookup must return the table entry itself, not a copy.
    EXPECT_EQ(FindPrefDef(d.id), &d);
  }
  struct Case {
    int32_t id;
    const char* key;
    double value;
  };
  // Ids, keys and values are spelled out here, so a renumbered or changed entry is caught even
  // when table and store still agree with each other.
  const Case spot[] = {{19, "compress", 0},          {42, "bigVertexSize", 5},  {55, "ft_kspace", 8},
                       {56, "ft_size", 0.02},        {69, "perVergence", 10},   {397, "relNearClip", 0.002},
                       {404, "relOrbdis", 0.2},      {491, "smallVertexSize", 1}};
  for (const Case& c : spot) {
    const PrefDef* d = FindPrefDef(c.id);
    ASSERT_NE(d, nullptr) << c.key;
    EXPECT_STREQ(d->key, c.key);
    EXPECT_EQ(d->number, c.value) << c.key;
  }
  EXPECT_EQ(FindPrefDef(9), nullptr);
  EXPECT_EQ(AppPrefs->GetType(PREF_COLOR), DT_LIS);
  // The fallback of -1 comes back in none of these four reads, because the colour list exists and
  // answers for its own gaps.
  EXPECT_EQ(PrefColor(16, -1), 0x00C000C0);
  EXPECT_EQ(PrefColor(298, -1), 0x00323232);
  EXPECT_EQ(PrefColor(52, -1), 0);      // inside the table, no factory colour
  EXPECT_EQ(PrefColor(5000, -1), 0);    // past the end: the list's default
  EXPECT_EQ(AppPrefs->undolist.Count(), 0);
  EXPECT_EQ(AppPrefs->pending.Count(), 0);
}

TEST_F(PrefsFixture, ReadersFallBackAndWritersAreNeverRecorded) {
  EXPECT_EQ(PrefInt(300, 7), 7);         // past the end of the store
  EXPECT_EQ(PrefDouble(20, 1.5), 1.5);   // an empty slot
  EXPECT_EQ(PrefInt(42, 3), 3);          // a double read as int: wrong type
  // The type check works in the other direction too: slot 19 is filled, but not with a double.
  EXPECT_EQ(PrefDouble(19, 2.5), 2.5);
  EXPECT_EQ(PrefInt(55), 8);             // the factory default when no dflt is given
  // A negative id counts as a missing preference and gives the fallback.
  EXPECT_EQ(PrefInt(-3, 4), 4);

  SetPrefInt(55, 12);
  SetPrefDouble(56, 0.5);
  SetPrefString(450, "text");
  SetPrefColor(16, 0x112233);
  SetPrefColor(600, 0x445566);  // the table grows
  EXPECT_EQ(PrefInt(55, 0), 12);
  EXPECT_EQ(PrefDouble(56, 0), 0.5);
  Str s;
  PrefString(450, s, "x");
  EXPECT_STREQ(s.Text(), "text");
  PrefString(10, s, "dflt");
  EXPECT_STREQ(s.Text(), "dflt");
  EXPECT_EQ(PrefColor(16), 0x112233);
  EXPECT_EQ(PrefColor(600), 0x445566);
  // The writers must leave no open group, no undo entry and no raised suppression count behind.
  EXPECT_EQ(AppPrefs->holding, 0);
  EXPECT_EQ(AppPrefs->undolist.Count(), 0);
  EXPECT_EQ(AppPrefs->suppress, 0);

  // A slot of another type is replaced; InitPrefs puts the user's values back.
  SetPrefDouble(55, 3.5);
  EXPECT_EQ(PrefDouble(55, 0), 3.5);
  // The slot now holds a double, so the integer read gives its fallback of -1 and does not round
  // 3.5.
  EXPECT_EQ(PrefInt(55, -1), -1);
  InitPrefs(1);
  // The factory value is back, and as an integer again, although the slot held a double a moment
  // ago.
  EXPECT_EQ(PrefInt(55, -1), 8);
  EXPECT_EQ(PrefDouble(56, 0), 0.02);
  EXPECT_EQ(PrefColor(16), 0x00C000C0);
}

TEST_F(PrefsFixture, WithoutAStoreReadersGiveDefaults) {
  // The global pointer is kept here and put back on the last line, before the fixture's own store
  // goes away.
  SceneDb* mine = AppPrefs;
  AppPrefs = nullptr;
  EXPECT_EQ(PrefInt(55), 8);
  EXPECT_EQ(PrefDouble(397), 0.002);
  EXPECT_EQ(PrefColor(298), 0x00323232);
  // Writers have nothing to fall back on, so unlike the readers they are expected to assert when
  // there is no store.
  EXPECT_ZV_ASSERT(SetPrefInt(55, 1), "AppPrefs");
  EXPECT_ZV_ASSERT(SetPrefColor(1, 1), "AppPrefs");
  AppPrefs = mine;
}

// ---- scene attributes ----

TEST_F(SceneAttrTest, PerspectiveSizesFollowTheWorldSizeWhenZero) {
  using Fn = double (*)(const SceneDb&, double);
  // The order is part of the test: index k pairs a function with its factor in rel and with the
  // attribute SCENE_PNEAR + k.
  const Fn fns[] = {ScenePNear, ScenePFar, ScenePTrkSiz, ScenePKeySiz,
                    ScenePCamSiz, ScenePObjSiz, ScenePLitSiz, ScenePOrbDis};
  // relCamsiz and relObjsiz are single-precision values widened to double.
  const double rel[] = {0.002, 10.0, 0.005, 0.002, static_cast<double>(0.07f), static_cast<double>(0.02f), 0.01, 0.20};
  for (int k = 0; k < 8; ++k) {
    // The product may differ in its last bits, so this comparison allows for rounding, for example
    // 50 * 0.002 = 0.1. Stored scene values are compared exactly further down.
    EXPECT_DOUBLE_EQ(fns[k](doc, 50.0), 50.0 * rel[k]) << k;
    EXPECT_EQ(fns[k](doc, 0.0), 0.0) << k;
  }
  EXPECT_DOUBLE_EQ(ScenePNear(doc, 50.0), 0.1);
  // A changed relative preference shows at once.
  SetPrefDouble(398, 4.0);
  EXPECT_DOUBLE_EQ(ScenePFar(doc, 50.0), 200.0);
  // A scene value wins whatever the world size.
  EXPECT_TRUE(Undoable([&] {
    // Eight different values, 0.5 to 7.5, reveal a function that reads its neighbour's attribute.
    for (int k = 0; k < 8; ++k) doc.SetDouble(0.5 + k, A_SCENE, SCENE_PNEAR + k);
  }));
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(fns[k](doc, 50.0), 0.5 + k);
    EXPECT_EQ(fns[k](doc, 1e6), 0.5 + k);
  }
}

TEST_F(SceneAttrTest, ResetAndLoadSceneSettings) {
  SetPrefDouble(42, 7.0);
  SetPrefDouble(491, 2.0);
  Unrecorded(doc, [&] {
    // Starts from a non-zero value, so that the zeros expected after the reset must have been
    // written by it.
    for (int32_t a = SCENE_PNEAR; a <= SCENE_PORBDIS; ++a) doc.SetDouble(9.0, A_SCENE, a);
  });
  EXPECT_TRUE(Undoable([&] { ResetSceneSettings(doc); }));
  for (int32_t a = SCENE_PNEAR; a <= SCENE_PORBDIS; ++a) EXPECT_EQ(Attr(a), 0.0) << a;
  // The two vertex sizes come from preferences 42 and 491, set above to values other than the
  // factory ones, while the perspective sizes go to 0, which means they follow the world size.
  EXPECT_EQ(Attr(SCENE_BIGVTXSIZ), 7.0);
  EXPECT_EQ(Attr(SCENE_SMALLVTXSIZ), 2.0);
  EXPECT_EQ(Attr(SCENE_INTER_OCULAR), 0.2);
  EXPECT_EQ(Attr(SCENE_VERGE_DIST), 10.0);

  // Gives preference p the value 100 + p. Preference 34 + k belongs to SCENE_PNEAR + k, so the
  // loop below expects 134 + k, up to 142 for the big vertex size at k = 8.
  for (int32_t p = 34; p <= 42; ++p) SetPrefDouble(p, 100.0 + p);
  SetPrefDouble(68, 0.7);
  SetPrefDouble(69, 33.0);
  SetPrefDouble(491, 3.0);
  struct Case {
    // Bit 1 loads the sizes, bit 2 the stereo pair and bit 4 the small vertex size. The case 255
    // shows that further bits change nothing.
    int32_t flags;
    bool sizes, stereo, small;
  };
  const Case cases[] = {{0, false, false, false}, {1, true, false, false}, {2, false, true, false},
                        {4, false, false, true},  {7, true, true, true},   {255, true, true, true}};
  for (const Case& c : cases) {
    Unrecorded(doc, [&] {
      ResetSceneSettings(doc);
      // The reset has just copied the vertex sizes from the preferences, now 142 and 3. They are
      // set to 7 and 2 so that a later load from the preferences can be told from no load.
      doc.SetDouble(7.0, A_SCENE, SCENE_BIGVTXSIZ);
      doc.SetDouble(2.0, A_SCENE, SCENE_SMALLVTXSIZ);
    });
    const std::string reset = Dump(doc);
    const bool recorded = Undoable([&] { LoadSceneSettingsFromPrefs(doc, c.flags); });
    // With no flag set nothing may even be recorded, not just nothing changed.
    EXPECT_EQ(recorded, c.flags != 0) << c.flags;
    for (int32_t k = 0; k <= 8; ++k)
      EXPECT_EQ(Attr(SCENE_PNEAR + k), c.sizes ? 134.0 + k : (k == 8 ? 7.0 : 0.0)) << c.flags << " " << k;
    EXPECT_EQ(Attr(SCENE_INTER_OCULAR), c.stereo ? 0.7 : 0.2) << c.flags;
    EXPECT_EQ(Attr(SCENE_VERGE_DIST), c.stereo ? 33.0 : 10.0) << c.flags;
    EXPECT_EQ(Attr(SCENE_SMALLVTXSIZ), c.small ? 3.0 : 2.0) << c.flags;
    if (c.flags == 0) {
      EXPECT_EQ(Dump(doc), reset);
    }
  }
}

TEST_F(SceneAttrTest, SaveSceneSettingsAsPrefs) {
  Unrecorded(doc, [&] {
    // Entry 3 stays at zero to show that a perspective size of 0 is saved as 0.
    for (int32_t k = 0; k < 8; ++k) doc.SetDouble(k == 3 ? 0.0 : 1.0 + k, A_SCENE, SCENE_PNEAR + k);
    doc.SetDouble(0.0, A_SCENE, SCENE_BIGVTXSIZ);
    doc.SetDouble(0.0, A_SCENE, SCENE_SMALLVTXSIZ);
    doc.SetDouble(0.3, A_SCENE, SCENE_INTER_OCULAR);
    doc.SetDouble(12.0, A_SCENE, SCENE_VERGE_DIST);
  });
  // Preferences 42 and 37 get values that the save must overwrite. Preference 37 is 34 + 3, the
  // entry whose scene value is zero.
  SetPrefDouble(42, 9.0);
  SetPrefDouble(37, 4.0);
  const std::string scene = Dump(doc);
  SaveSceneSettingsAsPrefs(doc);
  // Saving reads the scene and must not alter it.
  EXPECT_EQ(Dump(doc), scene);
  for (int32_t k = 0; k < 8; ++k) EXPECT_EQ(PrefDouble(34 + k, -1), k == 3 ? 0.0 : 1.0 + k) << k;
  // Unlike the perspective sizes, a vertex size of zero is not saved as zero: 5 and 1 are stored,
  // the same as the factory defaults of preferences 42 and 491.
  EXPECT_EQ(PrefDouble(42, -1), 5.0);
  EXPECT_EQ(PrefDouble(491, -1), 1.0);
  EXPECT_EQ(PrefDouble(68, -1), 0.3);
  EXPECT_EQ(PrefDouble(69, -1), 12.0);
  Unrecorded(doc, [&] {
    doc.SetDouble(6.5, A_SCENE, SCENE_BIGVTXSIZ);
    doc.SetDouble(1.5, A_SCENE, SCENE_SMALLVTXSIZ);
  });
  SaveSceneSettingsAsPrefs(doc);
  EXPECT_EQ(PrefDouble(42, -1), 6.5);
  EXPECT_EQ(PrefDouble(491, -1), 1.5);
  EXPECT_EQ(AppPrefs->undolist.Count(), 0);
}

TEST_F(SceneAttrTest, HoldAndFineTuneSettings) {
  EXPECT_TRUE(Undoable([&] { ResetHoldSettings(doc); }));
  // Expected values for six consecutive attributes starting at SCENE_HOLD_MODE, in attribute
  // order.
  const int32_t holds[] = {2, 1, 1, 6, 3, 0};
  for (int32_t k = 0; k < 6; ++k) EXPECT_EQ(doc.GetInt(A_SCENE, SCENE_HOLD_MODE + k), holds[k]) << k;
  EXPECT_EQ(Attr(SCENE_HOLD_FRAC), 0.3);

  EXPECT_TRUE(Undoable([&] { CopyFineTunePrefsToScene(doc); }));
  EXPECT_EQ(doc.GetInt(A_SCENE, SCENE_FTUNE_AUTO), 0);
  EXPECT_EQ(doc.GetInt(A_SCENE, SCENE_FTUNE_KSPACE), 8);
  const double ft[] = {0.02, 1.0, 0.01, 0.01};
  for (int32_t k = 0; k < 4; ++k) EXPECT_EQ(Attr(SCENE_FTUNE_TSIZE + k), ft[k]) << k;

  Unrecorded(doc, [&] {
    doc.SetInt(1, A_SCENE, SCENE_FTUNE_AUTO);
    doc.SetInt(5, A_SCENE, SCENE_FTUNE_KSPACE);
    // Writes 0.25, 0.5, 0.75 and 1.0. Four different values show that attribute SCENE_FTUNE_TSIZE
    // + k lands in preference 56 + k.
    for (int32_t k = 0; k < 4; ++k) doc.SetDouble(0.25 * (k + 1), A_SCENE, SCENE_FTUNE_TSIZE + k);
  });
  CopyFineTuneSceneToPrefs(doc);
  EXPECT_EQ(PrefInt(54, -1), 1);
  EXPECT_EQ(PrefInt(55, -1), 5);
  for (int32_t k = 0; k < 4; ++k) EXPECT_EQ(PrefDouble(56 + k, -1), 0.25 * (k + 1)) << k;
  EXPECT_EQ(AppPrefs->undolist.Count(), 0);
}

TEST_F(SceneAttrTest, SceneInfoKeepsItsMarker) {
  EXPECT_TRUE(Undoable([&] { SetSceneInfo(doc, "A shot of the harbour"); }));
  Str s;
  doc.GetString(s, A_SCENE, SCENE_FINFO);
  EXPECT_STREQ(s.Text(), "[[ZENTROVUE_SCENE_INFO]]: A shot of the harbour");
  // The constant must keep step with the marker text, 26 characters with the closing space,
  // because GetSceneInfo drops the prefix by length without comparing it.
  EXPECT_EQ(std::string(kSceneInfoMarker).size(), static_cast<size_t>(kSceneInfoMarkerLen));
  GetSceneInfo(doc, s);
  EXPECT_STREQ(s.Text(), "A shot of the harbour");

  struct Case {
    const char* stored;
    const char* info;
  };
  const Case cases[] = {
      {"", ""},
      {"twenty characters...", ""},                      // shorter than the marker
      {"[[ZENTROVUE_SCENE_INFO]]: ", ""},                // the marker alone
      {"[[ZENTROVUE_SCENE_INFO]]: x", "x"},
      {"abcdefghijklmnopqrstuvwxyzNOT CHECKED", "NOT CHECKED"},  // any 26 characters go
  };
  for (const Case& c : cases) {
    Unrecorded(doc, [&] { doc.SetString(c.stored, A_SCENE, SCENE_FINFO); });
    // Old text in the target shows that GetSceneInfo clears it even when there is no info to
    // return.
    s.Assign("stale");
    GetSceneInfo(doc, s);
    EXPECT_STREQ(s.Text(), c.info) << c.stored;
  }
  EXPECT_TRUE(Undoable([&] { SetSceneInfo(doc, ""); }));
  // The stored length includes the terminating zero, so an empty info takes 26 + 1 = 27.
  EXPECT_EQ(doc.GetLen(A_SCENE, SCENE_FINFO), kSceneInfoMarkerLen + 1);
}

TEST_F(SceneAttrTest, TimeStamps) {
  Str s;
  FormatSceneTime(0, s);
  const std::string epoch = s.Text();
  // Dropping the first nineteen characters leaves the bracketed GMT part, the only part held to an
  // exact value.
  EXPECT_EQ(epoch.substr(19), " (1970-01-01T00:00:00GMT)");
  FormatSceneTime(1697620914, s);  // 2023-10-18 09:21:54 UTC
  EXPECT_TRUE(IsStamp(s.Text())) << s.Text();
  EXPECT_EQ(std::string(s.Text()).substr(19), " (2023-10-18T09:21:54GMT)");

  EXPECT_TRUE(Undoable([&] { StampSceneTime(doc, true); }));
  doc.GetString(s, A_SCENE, SCENE_CTIME);
  EXPECT_TRUE(IsStamp(s.Text())) << s.Text();
  // A length of 1 is an empty string with its terminator: stamping with true fills the creation
  // time and leaves the other stamp alone.
  EXPECT_EQ(doc.GetLen(A_SCENE, SCENE_WTIME), 1);
  EXPECT_TRUE(Undoable([&] { StampSceneTime(doc, false); }));
  doc.GetString(s, A_SCENE, SCENE_WTIME);
  EXPECT_TRUE(IsStamp(s.Text())) << s.Text();
}

TEST_F(SceneAttrTest, TogglesAndSingleValues) {
  EXPECT_EQ(GetSceneRuid(doc), 1234567);
  EXPECT_TRUE(Undoable([&] {
    SetOnlySelected(doc, 1);
    SetRunTexture(doc, 1);
    SetAmbientColor(doc, 0x00102030);
    doc.SetInt(-1, A_SCENE, SCENE_MEDIT);
  }));
  EXPECT_EQ(GetOnlySelected(doc), 1);
  EXPECT_EQ(GetRunTexture(doc), 1);
  EXPECT_EQ(GetMeshEdit(doc), -1);
  // The plain number 81 ties the ambient colour to its attribute number, which a read through the
  // constant would not do.
  EXPECT_EQ(doc.GetInt(A_SCENE, 81), 0x00102030);
  EXPECT_TRUE(Undoable([&] {
    SetOnlySelected(doc, 0);
    SetRunTexture(doc, 0);
  }));
  EXPECT_EQ(GetOnlySelected(doc), 0);
  EXPECT_EQ(GetRunTexture(doc), 0);
}

TEST_F(SceneAttrTest, GeoHDirectionReorientsEveryObjectOnlyOnChange) {
  // Every object holds a lock track tracked from frame 10 on.
  Unrecorded(doc, [&] {
    for (int32_t o = 0; o < 3; ++o) {
      doc.MakeNode(A_OBJECT, o);
      // The list default is -1 and the single real entry turns the lock on at frame 10. Both are
      // plain 4-byte integers, the item size passed below.
      const int32_t none = -1, on10 = EnaKey(10, true);
      doc.MakeList(DT_ENAKEY, &none, 4, A_OBJECT, o, OBJ_GEOHLOCKS);
      doc.SetValue(DT_ENAKEY, &on10, 4, A_OBJECT, o, OBJ_GEOHLOCKS, 0);
    }
  });
  // Copies the keys of the three objects out of the document, so that a state can be kept and
  // compared after later edits.
  auto tracks = [&] {
    std::vector<std::vector<int32_t>> out(3);
    for (int32_t o = 0; o < 3; ++o)
      for (int32_t i = 0; i < doc.GetCount(A_OBJECT, o, OBJ_GEOHLOCKS); ++i) {
        int32_t k = 0;
        doc.GetValue(DT_ENAKEY, &k, 4, A_OBJECT, o, OBJ_GEOHLOCKS, i);
        out[o].push_back(k);
      }
    return out;
  };
  const auto forward = tracks();
  // SetUp stored direction 0, so asking for forward is no change and must record nothing.
  EXPECT_FALSE(Undoable([&] { SetGeoHDirection(doc, false); }));
  EXPECT_EQ(tracks(), forward);

  EXPECT_TRUE(Undoable([&] { SetGeoHDirection(doc, true); }));
  EXPECT_EQ(doc.GetInt(A_SCENE, SCENE_GEOHBWD), 1);
  const auto backward = tracks();
  for (int32_t o = 0; o < 3; ++o)  // the transition at 10 reads, backwards, as the state up to 9
    EXPECT_NE(std::find(backward[o].begin(), backward[o].end(), EnaKey(9, false)), backward[o].end()) << o;

  // Reorienting is not idempotent, so a repeated request must stop before the tracks are touched.
  EXPECT_FALSE(Undoable([&] { SetGeoHDirection(doc, true); }));
  EXPECT_EQ(tracks(), backward);
  EXPECT_TRUE(Undoable([&] { SetGeoHDirection(doc, false); }));
  EXPECT_EQ(doc.GetInt(A_SCENE, SCENE_GEOHBWD), 0);
  // Only a departure from the backward keys is required; equality with the first state is not
  // asserted.
  EXPECT_NE(tracks(), backward);
}

TEST_F(SceneAttrTest, NewExtraPointHasItsDefaults) {
  SetPrefColor(16, 0x00ABCDEF);
  int32_t r0 = -1, r1 = -1;
  EXPECT_TRUE(Undoable([&] {
    r0 = NewExtraPoint(doc);
    r1 = NewExtraPoint(doc);
  }));
  EXPECT_EQ(r0, 0);
  EXPECT_EQ(r1, 1);
  for (int32_t r : {r0, r1}) {
    // The name stays null, not an empty string. Copying such a point is covered at the end of the
    // duplication test.
    EXPECT_EQ(doc.GetType(A_EXTRA, r, EXTRA_NAME), DT_NUL);
    // Starts away from zero, so a read that delivers nothing cannot pass as the default position.
    Vector p(1, 1, 1);
    doc.GetValue(DT_VEC, &p, 24, A_EXTRA, r, EXTRA_POS);
    EXPECT_EQ(p, Vector());
    EXPECT_EQ(doc.GetType(A_EXTRA, r, EXTRA_UATTR), DT_NOD);
    EXPECT_EQ(doc.GetCount(A_EXTRA, r, EXTRA_UATTR), 0);
    EXPECT_EQ(doc.GetInt(A_EXTRA, r, EXTRA_COLOR), 0x00ABCDEF);
    EXPECT_EQ(doc.GetInt(A_EXTRA, r, EXTRA_SHOW), 1);
    EXPECT_EQ(doc.GetInt(A_EXTRA, r, EXTRA_LOCK), 0);
    EXPECT_EQ(doc.GetInt(A_EXTRA, r, EXTRA_EXPORT), 1);
  }
  // Identities increase with the rows, so lookups by identity find them.
  const int64_t id0 = doc.GetLongId(A_EXTRA, r0, EXTRA_RUID), id1 = doc.GetLongId(A_EXTRA, r1, EXTRA_RUID);
  EXPECT_LT(id0, id1);
  EXPECT_EQ(FindRowByRuid(doc, id1, A_EXTRA, EXTRA_RUID), r1);
}

TEST_F(SceneAttrTest, DuplicatesGetUniqueNamesAndNewIdentities) {
  struct Case {
    std::vector<std::string> names;  // existing points; the first is duplicated
    int copies;
    std::vector<std::string> expect;
  };
  // Digits after the last underscore are dropped and the lowest free number is put there:
  // "Point_12" gives the stem "Point_" and so "Point_1". With A_1, A_2 and A_4 taken, the copies
  // get 3 and then 5. A name without such an ending, like "Point12" or "A_x", gets "_1" added.
  const Case cases[] = {
      {{"Point_12"}, 2, {"Point_1", "Point_2"}},
      {{"Point12"}, 1, {"Point12_1"}},
      {{"Point_"}, 1, {"Point_1"}},
      {{""}, 2, {"_1", "_2"}},
      {{"A_1", "A_2", "A_4"}, 2, {"A_3", "A_5"}},
      {{"A_x"}, 1, {"A_x_1"}},
      {{"A_1_2"}, 1, {"A_1_1"}},
      {{"b_1", "B_1"}, 1, {"b_2"}},  // names compare exactly
      {{"__7"}, 1, {"__1"}},
  };
  for (const Case& c : cases) {
    Unrecorded(doc, [&] {
      // Gives each case an empty table, which the row numbers expected below depend on.
      doc.MakeNode(A_EXTRA);
      for (const std::string& n : c.names) {
        const int32_t r = NewExtraPoint(doc);
        doc.SetString(n.c_str(), A_EXTRA, r, EXTRA_NAME);
      }
      doc.SetVector(Vector(1, 2, 3), A_EXTRA, 0, EXTRA_POS);
      doc.SetInt(0x123, A_EXTRA, 0, EXTRA_COLOR);
    });
    const int32_t first = static_cast<int32_t>(c.names.size());
    EXPECT_TRUE(Undoable([&] {
      // Copies go to the end of the table, so the rows of existing points do not move.
      for (int k = 0; k < c.copies; ++k) EXPECT_EQ(DuplicateExtraPoint(doc, 0), first + k);
    }));
    // Starts from the last existing row. Each copy needs a higher identity than the row before it,
    // the order that lookup by identity relies on.
    int64_t lastId = doc.GetLongId(A_EXTRA, first - 1, EXTRA_RUID);
    for (int k = 0; k < c.copies; ++k) {
      const int32_t r = first + k;
      Str s;
      doc.GetString(s, A_EXTRA, r, EXTRA_NAME);
      EXPECT_EQ(std::string(s.Text()), c.expect[k]) << c.names[0] << " copy " << k;
      const int64_t id = doc.GetLongId(A_EXTRA, r, EXTRA_RUID);
      EXPECT_GT(id, lastId);
      lastId = id;
      Vector p;
      doc.GetValue(DT_VEC, &p, 24, A_EXTRA, r, EXTRA_POS);
      EXPECT_EQ(p, Vector(1, 2, 3));
      EXPECT_EQ(doc.GetInt(A_EXTRA, r, EXTRA_COLOR), 0x123);
    }
  }
  // A point without a name is copied as "_1".
  Unrecorded(doc, [&] {
    doc.MakeNode(A_EXTRA);
    NewExtraPoint(doc);
  });
  EXPECT_TRUE(Undoable([&] { DuplicateExtraPoint(doc, 0); }));
  Str s;
  doc.GetString(s, A_EXTRA, 1, EXTRA_NAME);
  EXPECT_STREQ(s.Text(), "_1");
}

TEST_F(SceneAttrTest, DeleteAndMoveExtraPoints) {
  Unrecorded(doc, [&] {
    for (int i = 0; i < 3; ++i) {
      const int32_t r = NewExtraPoint(doc);
      // The names record the original row numbers, so the row that moves up after the deletion can
      // be recognised.
      doc.SetString(std::to_string(i).c_str(), A_EXTRA, r, EXTRA_NAME);
    }
    doc.SetInt(1, A_EXTRA, 2, EXTRA_LOCK);
  });
  EXPECT_TRUE(Undoable([&] { SetExtraPointPos(doc, 0, Vector(4, 5, 6)); }));
  Vector p;
  doc.GetValue(DT_VEC, &p, 24, A_EXTRA, 0, EXTRA_POS);
  EXPECT_EQ(p, Vector(4, 5, 6));
  EXPECT_EQ(hooks.complaints, 0);

  // A locked point stays put and complains.
  EXPECT_FALSE(Undoable([&] { SetExtraPointPos(doc, 2, Vector(7, 8, 9)); }));
  doc.GetValue(DT_VEC, &p, 24, A_EXTRA, 2, EXTRA_POS);
  EXPECT_EQ(p, Vector());
  // One complaint in total: Undoable calls the function once, and with nothing recorded there is
  // no undo or redo.
  EXPECT_EQ(hooks.complaints, 1);

  EXPECT_TRUE(Undoable([&] { DeleteExtraPoint(doc, 1); }));
  // Fatal on failure, because the read below needs row 1 to exist.
  ASSERT_EQ(doc.GetCount(A_EXTRA), 2);
  Str s;
  doc.GetString(s, A_EXTRA, 1, EXTRA_NAME);
  EXPECT_STREQ(s.Text(), "2");
}

TEST(DocHooksTest, HeadlessDefaultsAndInstallation) {
  RecordingHooks h;
  DocHooks* before = SetDocHooks(&h);
  EXPECT_EQ(&CurrentDocHooks(), &h);
  ComplainLocked();
  EXPECT_EQ(h.complaints, 1);
  // Installing returns the hooks that were replaced. The local object has to come out here, before
  // it goes out of scope.
  EXPECT_EQ(SetDocHooks(before), &h);
  ComplainLocked();  // the headless form does nothing
  EXPECT_EQ(h.complaints, 1);
}

}  // namespace
