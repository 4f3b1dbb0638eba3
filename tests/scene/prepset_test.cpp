/*
 * Exercises presets of shot preprocessing settings: rows of A_PREPSET that store settings under
 * the same attribute numbers a shot uses. Settings travel from a shot to a row by
 * CopyShotPreprocessing, back by ApplyPrepSet for the groups enabled in the row's PREPSET_AFFECTS
 * bits, and to and from files by ExportPrepSets and ImportPrepSets. The fixture makes two shots
 * with differing settings, and the tests compare snapshots of attribute texts or of the database
 * bytes. SetUp leaves an undo group open, so a test that needs its own group, or none, has to
 * accept that one first.
 */
#include "scene/prepset.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "foundation/safefile.h"
#include "scene/shotprep.h"
#include "scene/testkit.h"
#include "scene/upgrade.h"
#include "scenedb/iosvc.h"
#include "scenedb/rowattr.h"
#include "scenedb/shotattr.h"
#include "support/readfile.h"
#include "support/tempdir.h"

namespace {

using namespace shottest;
using preptest::NodeText;

std::vector<int32_t> Span(int32_t a, int32_t b) {
  std::vector<int32_t> v;
  for (int32_t i = a; i <= b; ++i) v.push_back(i);
  return v;
}

// The attributes a preset holds, and those of each group bit.
std::vector<int32_t> PresetAttributes() {
  std::vector<int32_t> v = Span(18, 32);
  for (int32_t a : Span(45, 57)) v.push_back(a);
  for (int32_t a : {65, 66, 70, 71, 72, 75, 76, 82, 113, 114, 117, 118, 119, 120, 124, 125, 141, 142}) v.push_back(a);
  for (int32_t a : Span(143, 147)) v.push_back(a);
  for (int32_t a : Span(151, 155)) v.push_back(a);
  for (int32_t a : Span(160, 287)) v.push_back(a);
  return v;
}

// The six groups split PresetAttributes() without overlap or remainder: 6 + 17 + 5 + 141 + 13 + 2
// = 184 ids. Keep this when adding an attribute, because the group test expects each listed
// attribute to move with the bit that names it and to stay put for the other bits. An unknown bit
// yields an empty set.
std::set<int32_t> GroupAttributes(int32_t bit) {
  switch (bit) {
    case 0x01: return {18, 26, 27, 82, 118, 66};
    case 0x02: {
      std::set<int32_t> s = {19, 20, 21, 75, 76, 141, 142};
      for (int32_t a : Span(143, 147)) s.insert(a);
      for (int32_t a : Span(151, 155)) s.insert(a);
      return s;
    }
    case 0x08: {
      std::set<int32_t> s = {71, 23, 70, 119, 124, 125, 24, 25, 120, 29, 30, 31, 32};
      for (int32_t a : Span(160, 287)) s.insert(a);
      return s;
    }
    case 0x20: return {22, 72};
    case 0x10: {
      const std::vector<int32_t> v = Span(45, 57);
      return std::set<int32_t>(v.begin(), v.end());
    }
    case 0x04: return {28, 65, 113, 114, 117};
    default: return {};
  }
}

class PrepSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The installed pointer refers to a member of this fixture, so TearDown must put the previous
    // hooks back before the fixture goes.
    previous = SetShotHooks(&hooks);
    MakeSceneTables(doc);
    Unrecorded(doc, [&] { doc.SetDouble(kCurrentFileVersion, A_SCENE, SCENE_VERSION); });
    s0 = MakeShot(doc);
    s1 = MakeShot(doc);
    doc.BeginUndo();
    // Advanced parameters exist on both shots; the models differ but share them.
    SetShotPreLensType(doc, s0, 5);
    SetShotPreLensType(doc, s0, 8);
    SetShotPreLensType(doc, s1, 5);
    // Makes s1 differ from s0, so that a copied setting can be told from one that was left alone.
    Scramble(s1, 1);
  }
  void TearDown() override {
    if (doc.holding) doc.AcceptUndo("test");
    SetShotHooks(previous);
  }

  // Changes every preset attribute the shot holds, each in its own way.
  void Scramble(int32_t shot, int32_t salt) {
    for (int32_t a : PresetAttributes()) {
      const int32_t ty = doc.GetSafeType(A_SHOT, shot, a);
      if (a == SHOT_PRELENSTYPE) continue;  // the parameters follow the model
      if (ty == DT_INT) {
        // salt scales the change, so it must not be 0. With salt 2 an int rises by 14 and a double
        // by 0.5. An attribute of type DT_NUL matches no branch and stays empty.
        doc.SetInt(doc.GetInt(A_SHOT, shot, a) + 7 * salt, A_SHOT, shot, a);
      } else if (ty == DT_DBL) {
        doc.SetDouble(doc.GetDouble(A_SHOT, shot, a) + 0.25 * salt, A_SHOT, shot, a);
      } else if (ty == DT_STR) {
        doc.SetString(("text " + std::to_string(a + salt)).c_str(), A_SHOT, shot, a);
      } else if (ty == DT_NOD) {
        doc.InsertItems(1, A_SHOT, shot, a, 0);
      } else if (ty == DT_LIS) {
        const int32_t n = doc.GetCount(A_SHOT, shot, a), len = doc.GetLen(A_SHOT, shot, a);
        const int32_t et = doc.GetSafeType(A_SHOT, shot, a, 0);
        std::vector<char> e(static_cast<size_t>(len), static_cast<char>(salt));
        if (et == DT_GENKEY) {
          // Keys get proper fields in place of the repeated salt byte. The frame depends on the
          // attribute: for attribute 45 and salt 1 the key would hold 0.5 at frame 1045.
          GenKey k{{0.5 * salt, 1.0, 2.0}, 1000 + a, 0};
          std::memcpy(e.data(), &k, sizeof k);
        }
        doc.SetValue(et, e.data(), len, A_SHOT, shot, a, n);
      }
    }
  }
  // Works for both tables because a setting has the same attribute number in a shot and in a
  // preset, which lets two maps be compared id by id.
  std::map<int32_t, std::string> Texts(int32_t table, int32_t row) {
    std::map<int32_t, std::string> m;
    for (int32_t a : PresetAttributes()) m[a] = NodeText(doc, table, row, a);
    return m;
  }
  // shot owns the new row while from supplies the settings. Passing different shots gives s0 a
  // preset that visibly changes it.
  int32_t Preset(int32_t shot, const char* name, int32_t from) {
    const int32_t r = AddPrepSet(doc, shot, name);
    CopyShotPreprocessing(doc, from, r);
    return r;
  }
  std::string Bytes() { return preptest::DbBytes(doc, dir.File("db.zvj")); }

  PrepShotHooks hooks;
  ShotHooks* previous = nullptr;
  SceneDoc doc;
  TempDir dir;
  int32_t s0 = -1, s1 = -1;
};

TEST_F(PrepSetTest, NewRowsAndLookups) {
  const int32_t a = AddPrepSet(doc, s0, "Grade");
  const int32_t b = AddPrepSet(doc, s1, "Grade");
  const int32_t c = AddPrepSet(doc, s0, "grade");
  EXPECT_EQ((std::vector<int32_t>{a, b, c}), (std::vector<int32_t>{0, 1, 2}));
  // -1 has all bits set, so a new preset applies each group until the mask is narrowed.
  EXPECT_EQ(doc.GetInt(A_PREPSET, a, PREPSET_AFFECTS), -1);
  EXPECT_EQ(doc.GetInt(A_PREPSET, a, PREPSET_KIND), 0);
  EXPECT_EQ(doc.GetInt(A_PREPSET, a, PREPSET_ACTIVE), 0);
  EXPECT_EQ(doc.GetInt(A_PREPSET, a, PREPSET_PICKED), 0);
  EXPECT_NE(doc.GetLongId(A_PREPSET, a, PREPSET_RUID), doc.GetLongId(A_PREPSET, b, PREPSET_RUID));
  EXPECT_EQ(doc.GetCount(A_PREPSET, a), PREPSET_PICKED + 1);  // no settings yet
  struct Find {
    int32_t shot;
    const char* name;
    int32_t skip, want;
  };
  // A shot of -1 searches all shots. skip leaves out one row, so skipping a moves the match to b
  // in the other shot. Names are compared exactly: case and the trailing blank in the last entry
  // both count.
  const Find finds[] = {{s0, "Grade", -1, a}, {s1, "Grade", -1, b}, {-1, "Grade", -1, a},
                        {-1, "Grade", a, b},  {s0, "grade", -1, c}, {s0, "Grade ", -1, -1}};
  for (const Find& f : finds) EXPECT_EQ(FindPrepSetByName(doc, f.shot, f.name, f.skip), f.want) << f.name;
  EXPECT_EQ(FindActivePrepSet(doc, s0), -1);
  SetActivePrepSet(doc, s0, c);
  SetActivePrepSet(doc, s1, b);
  EXPECT_EQ(FindActivePrepSet(doc, s0), c);
  SetActivePrepSet(doc, s0, a);
  EXPECT_EQ(FindActivePrepSet(doc, s0), a);
  EXPECT_EQ(doc.GetInt(A_PREPSET, c, PREPSET_ACTIVE), 0);
  EXPECT_EQ(FindActivePrepSet(doc, s1), b);  // other shots keep theirs
  SetActivePrepSet(doc, s0, -1);
  EXPECT_EQ(FindActivePrepSet(doc, s0), -1);
  DeletePrepSet(doc, a);
  // Deleting row 0 moves the rows behind it down, so b, once row 1, is now found at 0. Row numbers
  // held across a delete go stale.
  EXPECT_EQ(FindPrepSetByName(doc, s1, "Grade", -1), 0);
}

TEST_F(PrepSetTest, CopyTakesEveryPresetAttribute) {
  const int32_t r = Preset(s0, "from s1", s1);
  const auto shot = Texts(A_SHOT, s1), row = Texts(A_PREPSET, r);
  for (int32_t a : PresetAttributes()) EXPECT_EQ(row.at(a), shot.at(a)) << a;
  // Not a preset attribute.
  EXPECT_EQ(doc.GetSafeType(A_PREPSET, r, SHOT_STDOMIN), DT_NUL);
}

TEST_F(PrepSetTest, EachGroupBitAppliesExactlyItsAttributes) {
  const int32_t r = Preset(s0, "from s1", s1);
  const auto fromRow = Texts(A_PREPSET, r);
  const auto original = Texts(A_SHOT, s0);
  // Closes the group from SetUp, so that AbandonUndo below drops just the current round and leaves
  // the preset row in place.
  doc.AcceptUndo("setup");
  for (int32_t bit : {0x01, 0x02, 0x04, 0x08, 0x10, 0x20}) {
    SCOPED_TRACE(bit);
    doc.BeginUndo();
    // The mask is written inside the group as well, so abandoning it takes back both the mask and
    // the changes to the shot.
    doc.SetInt(bit, A_PREPSET, r, PREPSET_AFFECTS);
    ApplyPrepSet(doc, s0, r);
    const auto now = Texts(A_SHOT, s0);
    const std::set<int32_t> group = GroupAttributes(bit);
    for (int32_t a : PresetAttributes()) {
      if (group.count(a)) EXPECT_EQ(now.at(a), fromRow.at(a)) << a;
      else EXPECT_EQ(now.at(a), original.at(a)) << a;
    }
    doc.AbandonUndo();
    ASSERT_EQ(Texts(A_SHOT, s0), original);
  }
}

TEST_F(PrepSetTest, ShortRowsNeverApplyStabilisation) {
  const int32_t r = Preset(s0, "short", s1);
  const int32_t n = doc.GetCount(A_PREPSET, r);
  // The cut goes through the stabilisation group, ids 45 to 57: the row keeps 45 to 55 and loses
  // 56 and 57. The checks below expect such a partly held group not to be applied at all.
  doc.DeleteItems(n - 56, A_PREPSET, r, 56);  // attributes 0-55 remain
  ASSERT_EQ(doc.GetCount(A_PREPSET, r), 56);
  doc.SetInt(0x10, A_PREPSET, r, PREPSET_AFFECTS);
  // Taken after the mask edit, so the comparison covers just what ApplyPrepSet does, which is
  // nothing with 0x10 alone.
  const std::string withBit = Bytes();
  ApplyPrepSet(doc, s0, r);
  EXPECT_TRUE(Bytes() == withBit);
  // Every group: what the row holds below 45 is applied, stabilisation is not.
  doc.SetInt(-1, A_PREPSET, r, PREPSET_AFFECTS);
  const auto original = Texts(A_SHOT, s0);
  ApplyPrepSet(doc, s0, r);
  const auto now = Texts(A_SHOT, s0);
  for (int32_t a : Span(45, 57)) EXPECT_EQ(now.at(a), original.at(a)) << a;
  EXPECT_EQ(now.at(SHOT_PREBLUR), NodeText(doc, A_SHOT, s1, SHOT_PREBLUR));
  EXPECT_EQ(now.at(SHOT_PREHIPASS), original.at(SHOT_PREHIPASS));  // the row no longer holds it
}

TEST_F(PrepSetTest, ExportOfTheActivePresetWritesCurrentSettingsAndChangesNothing) {
  const int32_t r = Preset(s0, "live", s0);
  Preset(s0, "other kind", s0);
  doc.SetInt(kPrepKindImported, A_PREPSET, 1, PREPSET_KIND);
  Preset(s1, "other shot", s1);
  SetActivePrepSet(doc, s0, r);
  Scramble(s0, 2);  // the stored copy is now stale
  doc.AcceptUndo("setup");
  const auto current = Texts(A_SHOT, s0);
  const std::string before = Bytes();
  // The stale row has to be refreshed for the file to hold current settings. These counters,
  // together with the bytes, show that the refresh is taken back and leaves neither an undo step
  // nor a change mark.
  const int32_t undos = doc.undolist.Count(), changed = doc.changed;

  const std::string path = dir.File("live.prep");
  struct Sel {
    int32_t selection, want;
  };
  // With a null path the call reports how many rows a selection matches. s0 owns two, one of the
  // scene kind and one imported, with none picked and none of the prefs kind; the row of s1 is
  // left out.
  for (const Sel& s : std::vector<Sel>{{kPrepAllOfShot, 2}, {kPrepKindScene, 1}, {kPrepKindImported, 1},
                                        {kPrepPicked, 0}, {kPrepKindPrefs, 0}})
    EXPECT_EQ(ExportPrepSets(doc, s0, s.selection, nullptr), s.want) << s.selection;
  EXPECT_EQ(ExportPrepSets(doc, s0, kPrepKindScene, path.c_str()), 1);
  EXPECT_TRUE(Bytes() == before);
  EXPECT_EQ(doc.undolist.Count(), undos);
  EXPECT_EQ(doc.changed, changed);
  EXPECT_EQ(doc.holding, 0);

  SceneDb file;
  ASSERT_EQ(ReadScene(file, path.c_str()), 1);
  // An exported file keeps just two tables, and its scene row just the version, which an import
  // needs to choose the right upgrades.
  for (int32_t t = 0; t < file.GetCount(); ++t)
    EXPECT_EQ(file.GetSafeType(t), (t == A_SCENE || t == A_PREPSET) ? DT_NOD : DT_NUL) << t;
  for (int32_t a = 0; a < file.GetCount(A_SCENE); ++a)
    EXPECT_EQ(file.GetSafeType(A_SCENE, a), a == SCENE_VERSION ? DT_DBL : DT_NUL) << a;
  EXPECT_EQ(file.GetDouble(A_SCENE, SCENE_VERSION), 2023.1);
  ASSERT_EQ(file.GetCount(A_PREPSET), 1);
  for (int32_t a : PresetAttributes()) EXPECT_EQ(NodeText(file, A_PREPSET, 0, a), current.at(a)) << a;

  // Inside a caller's group the refresh stays part of it.
  doc.BeginUndo();
  EXPECT_EQ(ExportPrepSets(doc, s0, kPrepKindScene, nullptr), 1);
  EXPECT_EQ(Texts(A_PREPSET, r), current);
}

TEST_F(PrepSetTest, FailedExportKeepsTheEarlierFile) {
  Preset(s0, "one", s0);
  const std::string path = dir.File("kept.prep");
  ASSERT_EQ(ExportPrepSets(doc, s0, kPrepAllOfShot, path.c_str()), 1);
  const std::string earlier = ReadBytes(path);
  Preset(s0, "two", s1);
  struct Failing {
    // Steps 0 and 1 go through and step 2 fails, so the save breaks off partway.
    static bool Step(int step, const char*) { return step < 2; }
  };
  const SafeSaveStepHook old = SetSafeSaveStepHook(&Failing::Step);
  EXPECT_EQ(ExportPrepSets(doc, s0, kPrepAllOfShot, path.c_str()), -1);
  // Put back before the next export, which has to fail on the absent directory by itself.
  SetSafeSaveStepHook(old);
  EXPECT_TRUE(ReadBytes(path) == earlier);
  EXPECT_EQ(ExportPrepSets(doc, s0, kPrepAllOfShot, (dir.Path() + "/missing/x.prep").c_str()), -1);
}

// Records aspect recomputations.
class AspectHooks : public PrepShotHooks {
 public:
  void UpdateShotAspects(SceneDoc&, int32_t shot, int32_t flag) override { calls.push_back({shot, flag}); }
  std::vector<std::pair<int32_t, int32_t>> calls;
};

TEST_F(PrepSetTest, ImportReplacesByExactNameAppliesActiveAndAppendsNew) {
  // The file: "Look" with s1's settings, "New" and "look".
  const int32_t look = Preset(s1, "Look", s1);
  Preset(s1, "New", s1);
  Preset(s1, "look", s1);
  const auto fileLook = Texts(A_PREPSET, look);
  const std::string path = dir.File("looks.prep");
  ASSERT_EQ(ExportPrepSets(doc, s1, kPrepAllOfShot, path.c_str()), 3);
  const int64_t fileRuid = doc.GetLongId(A_PREPSET, look, PREPSET_RUID);

  // s0 has an active "Look" holding its own settings and a picked other row.
  const int32_t mine = Preset(s0, "Look", s0);
  const int32_t other = Preset(s0, "Other", s0);
  doc.SetInt(1, A_PREPSET, other, PREPSET_PICKED);
  SetActivePrepSet(doc, s0, mine);
  const int64_t mineRuid = doc.GetLongId(A_PREPSET, mine, PREPSET_RUID);
  const int32_t rowsBefore = doc.GetCount(A_PREPSET);
  AspectHooks aspects;
  // Installed after the setup, so that calls holds what the import causes and nothing earlier.
  SetShotHooks(&aspects);

  EXPECT_EQ(ImportPrepSets(doc, s0, kPrepKindImported, path.c_str()), 3);
  // One call for s0: replacing the active "Look" applies it to the shot, while the two appended
  // rows are inactive and cause none.
  EXPECT_EQ(aspects.calls, (std::vector<std::pair<int32_t, int32_t>>{{s0, 0}}));
  // Replaced in place, identity, shot and activity kept, marked imported and picked.
  EXPECT_EQ(doc.GetLongId(A_PREPSET, mine, PREPSET_RUID), mineRuid);
  EXPECT_EQ(doc.GetInt(A_PREPSET, mine, PREPSET_SHOT), s0);
  EXPECT_EQ(doc.GetInt(A_PREPSET, mine, PREPSET_ACTIVE), 1);
  EXPECT_EQ(doc.GetInt(A_PREPSET, mine, PREPSET_KIND), kPrepKindImported);
  EXPECT_EQ(doc.GetInt(A_PREPSET, mine, PREPSET_PICKED), 1);
  EXPECT_EQ(Texts(A_PREPSET, mine), fileLook);
  // Applied at once to the shot (every group).
  EXPECT_EQ(Texts(A_SHOT, s0), Texts(A_SHOT, s1));
  // The selection was cleared first.
  EXPECT_EQ(doc.GetInt(A_PREPSET, other, PREPSET_PICKED), 0);
  // "New" and "look" (names match exactly) are appended, inactive and picked.
  ASSERT_EQ(doc.GetCount(A_PREPSET), rowsBefore + 2);
  for (int32_t r : {rowsBefore, rowsBefore + 1}) {
    EXPECT_EQ(doc.GetInt(A_PREPSET, r, PREPSET_SHOT), s0);
    EXPECT_EQ(doc.GetInt(A_PREPSET, r, PREPSET_ACTIVE), 0);
    EXPECT_EQ(doc.GetInt(A_PREPSET, r, PREPSET_PICKED), 1);
    EXPECT_EQ(doc.GetInt(A_PREPSET, r, PREPSET_KIND), kPrepKindImported);
    EXPECT_NE(doc.GetLongId(A_PREPSET, r, PREPSET_RUID), fileRuid);
  }
  // The file's order is kept: "New" lands at rowsBefore and "look" right after it.
  EXPECT_EQ(FindPrepSetByName(doc, s0, "look", -1), rowsBefore + 1);
  // s1's own rows were not touched.
  EXPECT_EQ(Texts(A_PREPSET, look), fileLook);
  EXPECT_EQ(doc.GetInt(A_PREPSET, look, PREPSET_KIND), kPrepKindScene);
}

TEST_F(PrepSetTest, ImportForEveryShotOnlyRefreshesSameNames) {
  const int32_t src = Preset(s1, "Shared", s1);
  const std::string path = dir.File("shared.prep");
  ASSERT_EQ(ExportPrepSets(doc, s1, kPrepAllOfShot, path.c_str()), 1);
  const auto fileRow = Texts(A_PREPSET, src);
  DeletePrepSet(doc, src);
  const int32_t a = Preset(s0, "Shared", s0);
  const int32_t b = Preset(s1, "Shared", s0);
  Preset(s1, "Unrelated", s0);
  const int32_t rows = doc.GetCount(A_PREPSET);
  // Shot -1 matches rows of all shots and appends nothing. The result does not count updated rows:
  // the one row in the file refreshes both a and b, yet 1 is returned.
  EXPECT_EQ(ImportPrepSets(doc, -1, kPrepKindPrefs, path.c_str()), 1);
  EXPECT_EQ(doc.GetCount(A_PREPSET), rows);
  for (int32_t r : {a, b}) {
    EXPECT_EQ(Texts(A_PREPSET, r), fileRow);
    EXPECT_EQ(doc.GetInt(A_PREPSET, r, PREPSET_KIND), kPrepKindPrefs);
    EXPECT_EQ(doc.GetInt(A_PREPSET, r, PREPSET_PICKED), 0);
  }
  EXPECT_EQ(doc.GetInt(A_PREPSET, b, PREPSET_SHOT), s1);
}

TEST_F(PrepSetTest, ImportUpgradesByTheFilesOwnVersion) {
  // An older program wrote levels keys beside a colour map; files up to
  // 2022.0 had those keys dropped on reading, later ones keep them.
  struct Case {
    double version;
    int32_t levelKeys;
  };
  // 2022.0 and 2022.01 straddle the limit: the first still drops the levels key, the second keeps
  // it. The document stays at the current version throughout, so the differing outcomes come from
  // the version in the file.
  for (const Case& c : {Case{2021.0, 0}, Case{2022.0, 0}, Case{2022.01, 1}, Case{2023.1, 1}}) {
    SCOPED_TRACE(c.version);
    SceneDb file;
    // Built by hand from the outside in: tables, then row 0, then its attributes. The colour name
    // is what makes the levels key a candidate for dropping.
    Unrecorded(file, [&] {
      file.MakeNode(A_SCENE);
      file.MakeNode(A_PREPSET);
      file.SetDouble(c.version, A_SCENE, SCENE_VERSION);
      file.MakeNode(A_PREPSET, 0);
      file.SetString("Old", A_PREPSET, 0, PREPSET_NAME);
      file.SetInt(0, A_PREPSET, 0, PREPSET_SHOT);
      file.SetString("film.cube", A_PREPSET, 0, SHOT_PRECOLORNAME);
      const GenKey d{{0, 0.5, 1}, -1, 0};
      file.MakeList(DT_GENKEY, &d, 32, A_PREPSET, 0, SHOT_PRELEVTRK);
      const GenKey k{{0.1, 0.5, 0.9}, 0, 0};
      file.SetValue(DT_GENKEY, &k, 32, A_PREPSET, 0, SHOT_PRELEVTRK, 0);
      file.SetDouble(2.5, A_PREPSET, 0, SHOT_PREBLUR);  // a plain value in old files
    });
    const std::string path = dir.File("old.prep");
    ASSERT_EQ(WriteScene(file, path.c_str()), 1);
    const int32_t rows = doc.GetCount(A_PREPSET);
    ASSERT_EQ(ImportPrepSets(doc, s0, kPrepKindImported, path.c_str()), 1);
    ASSERT_EQ(doc.GetCount(A_PREPSET), rows + 1);
    EXPECT_EQ(doc.GetCount(A_PREPSET, rows, SHOT_PRELEVTRK), c.levelKeys);
    ASSERT_EQ(doc.GetSafeType(A_PREPSET, rows, SHOT_PREBLUR), DT_LIS);
    // The plain 2.5 is turned into a key list whose first key holds the old value.
    EXPECT_EQ(KeyAt(doc, A_PREPSET, rows, SHOT_PREBLUR, 0).val[0], 2.5);
    EXPECT_EQ(doc.GetSafeType(A_PREPSET, rows, PREPSET_DESC), DT_STR);
    DeletePrepSet(doc, rows);  // the next file's row is new again
  }
}

TEST_F(PrepSetTest, UnreadableFileOnlyClearsTheSelection) {
  const int32_t r = Preset(s0, "Picked", s0);
  doc.SetInt(1, A_PREPSET, r, PREPSET_PICKED);
  const std::string garbage = dir.File("garbage.prep");
  WriteBytes(garbage, "not a scene at all");
  for (const std::string& p : {garbage, dir.File("absent.prep")}) {
    EXPECT_EQ(ImportPrepSets(doc, s0, kPrepKindImported, p.c_str()), -1) << p;
    EXPECT_EQ(doc.GetInt(A_PREPSET, r, PREPSET_PICKED), 0);
    // A failed read must not leave a half-imported row behind.
    EXPECT_EQ(doc.GetCount(A_PREPSET), 1);
  }
}

}  // namespace
