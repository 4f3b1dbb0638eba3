/*
 * Runs NewShot against an in-memory scene and checks what the new shot row holds, which hooks are
 * called on the way, and what undo, redo and abandon leave behind. The fixture builds the tables
 * and installs a recording hook object, and each test then creates shots inside an undo group.
 * Values are read back attribute by attribute, while the undo tests compare whole dumps of the
 * database. Hooks and preferences are global state, so they are put back after each test. The last
 * test drives the reload undo record directly, without the fixture.
 */
#include "scene/newshot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "prefs/prefs.h"
#include "scenedb/ruid.h"
#include "scene/testkit.h"
#include "scenedb/shotattr.h"
#include "scene/shotpre.h"

namespace {

using namespace shottest;

// Records each call with the shot-table row count at that moment.
class RecordingHooks : public ShotHooks {
 public:
  // Stores the row count instead of a plain tally, so a test can tell whether the reload ran
  // before or after the shot row was added or removed.
  void ReloadAllShots(SceneDoc& doc) override { reloads.push_back(doc.GetCount(A_SHOT)); }
  void InitBlipParams(SceneDoc& doc, int32_t shot, int32_t flags) override {
    calls.push_back("blip " + std::to_string(shot) + " " + std::to_string(flags));
    // Leaves a value on the row that the call-order test reads back, showing that the later steps
    // of NewShot do not overwrite what this hook wrote.
    doc.SetDouble(0.002, A_SHOT, shot, SHOT_BLIPAR, 9);
  }
  void ResetColorCurves(SceneDoc& doc, int32_t kind, int32_t row) override {
    (void)doc;
    calls.push_back("curves " + std::to_string(kind) + " " + std::to_string(row));
  }
  void ResetShotPreprocessing(SceneDoc& doc, int32_t shot) override {
    calls.push_back("prep " + std::to_string(shot));
    // The only hook that passes the call on to its base class, so the base work on the row still
    // happens while the call is being recorded.
    ShotHooks::ResetShotPreprocessing(doc, shot);
  }
  void UpdateShotAspects(SceneDoc& doc, int32_t shot, int32_t flag) override {
    (void)doc;
    calls.push_back("aspects " + std::to_string(shot) + " " + std::to_string(flag));
  }
  std::vector<int32_t> reloads;
  std::vector<std::string> calls;
};

// Holds one scene and one recorder for each test. The recorder is a member, so the global hook
// pointer must stop pointing at it before the fixture is destroyed.
class NewShotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeSceneTables(doc);
    // The earlier hooks are kept so that TearDown can put them back.
    previous = SetShotHooks(&hooks);
  }
  void TearDown() override {
    SetShotHooks(previous);
    delete AppPrefs;
    // Cleared after the delete so that no later code follows a dangling pointer and the next
    // TearDown can delete null harmlessly.
    AppPrefs = nullptr;
  }
  int32_t Make() {
    // No row can have index -7, so a NewShot that failed to write its result would be caught by
    // the callers' index checks.
    int32_t s = -7;
    doc.BeginUndo();
    // NewShot answers the same pointer it was given, with the new row index written through it.
    EXPECT_EQ(NewShot(doc, &s), &s);
    // Everything NewShot did becomes one undo step, which is why a single UndoStep takes the whole
    // shot away again.
    doc.AcceptUndo("New Shot");
    return s;
  }
  SceneDoc doc;
  RecordingHooks hooks;
  ShotHooks* previous = nullptr;
};

TEST_F(NewShotTest, EveryPlainDefault) {
  const int32_t s = Make();
  ASSERT_EQ(s, 0);
  EXPECT_EQ(doc.GetCount(A_SHOT), 1);
  struct IntCase {
    int32_t attr, value;
  };
  // The frame range is inclusive: start 0 and end 9 go with a frame count of 10. Attributes
  // without a named constant are listed by number, and the streamed attribute identifies a failing
  // entry.
  const IntCase ints[] = {
      {SHOT_INTLC, 0},        {SHOT_START, 0},         {SHOT_END, 9},         {SHOT_FRAMECNT, 10},
      {SHOT_SYNC, 0},         {SHOT_QLEN, 10},         {SHOT_HIREZ, 4},       {SHOT_SUPVFILT, 0},
      {SHOT_STEREO, 0},       {SHOT_HANDHELD, 0},      {SHOT_ALFLEV, 0},      {SHOT_KEEPALPHA, 0},
      {SHOT_CORNERS, 0},      {SHOT_SURVEY, 0},        {SHOT_ROLLENA, 0},     {SHOT_16BITSRC, 0},
      {SHOT_16BITOUT, -1},    {SHOT_MATCHFNO, 0},      {SHOT_RENDER_READY, 0}, {115, 4},
      {116, 0},               {122, 1},                {SHOT_NNTILEW, 0},     {SHOT_NNTILEH, 0},
      {SHOT_NNTILEBATCH, 0},  {SHOT_LIMATCH, 1},       {SHOT_IMGWIDTH, 0},    {SHOT_IMGHEIGHT, 0},
      {SHOT_PRELENSTYPE, 1},  {SHOT_GYRO_MODE, 0},     {SHOT_GYRO_OUTHRES, 1920}, {SHOT_GYRO_OUTVRES, 1080},
      {SHOT_SCNENA, 0},       {SHOT_STDOMIN, 1},       {SHOT_STMODE0, 0},     {SHOT_STMODE0 + 5, 0},
  };
  for (const IntCase& c : ints) EXPECT_EQ(doc.GetInt(A_SHOT, s, c.attr), c.value) << c.attr;
  struct DblCase {
    int32_t attr;
    double value;
  };
  // Comparison is exact, so each entry must be the very double that NewShot stores. The three
  // plain aspects are the rounded 1.7778, whereas the gyro output aspect is the full quotient 16.0
  // / 9.0; the two are not interchangeable.
  const DblCase dbls[] = {
      {SHOT_REFASP, 1.7778},     {SHOT_SRCASP, 1.7778},        {SHOT_ASPECT, 1.7778},  {SHOT_RATE, 30.0},
      {SHOT_BIASTIME, 0.0},      {SHOT_ROLLFRAC, 0.4},         {SHOT_RANGEADJ, 0.0},   {SHOT_PLATEW, 24.892},
      {SHOT_SQEZ, 1.0},          {SHOT_SHUTTERANGLE, 180.0},   {SHOT_SHUTTERPHASE, -90.0},
      {SHOT_NNMINAMP, 0.0},      {SHOT_NNSETTING, 0.0},        {SHOT_NNDENSITY, 0.0},  {SHOT_GYRO_MAXSCL, 2.0},
      {SHOT_GYRO_OUTASP, 16.0 / 9.0}, {SHOT_SCNLUMA, 0.375},   {SHOT_SCNCHROMA, 0.25}, {SHOT_SCNHUE, -135.0},
      {SHOT_SCNHUETOL, 10.0},    {SHOT_SCNRAD, 20.0},          {SHOT_SCNCOV, 75.0},
      {SHOT_PREPADL, 0.0},       {SHOT_PREPADT, 0.0},          {SHOT_PREPADR, 0.0},    {SHOT_PREPADB, 0.0},
  };
  for (const DblCase& c : dbls) EXPECT_EQ(doc.GetDouble(A_SHOT, s, c.attr), c.value) << c.attr;
  for (int32_t a : std::initializer_list<int32_t>{SHOT_NAME, SHOT_RENDER_FILE, SHOT_RENDER_SET, SHOT_RENDER_COMPR,
                                                  SHOT_PREVIEW_FILE,
                    SHOT_PREVIEW_COMPR, SHOT_PREVIEW_SET, 112, 121, 123, 126, 127, SHOT_NNMODEL}) {
    EXPECT_EQ(doc.GetType(A_SHOT, s, a), DT_STR) << a;
    EXPECT_EQ(doc.GetLen(A_SHOT, s, a), 1) << a;
  }
  for (int32_t a : {SHOT_BLIPAR, SHOT_XBINDEX, SHOT_UATTR}) EXPECT_EQ(doc.GetType(A_SHOT, s, a), DT_NOD) << a;
  EXPECT_EQ(doc.GetType(A_SHOT, s, SHOT_RUID), DT_LONGID);
  // Besides checking the identity, this requires that NewShot draws no further identity after the
  // shot's own.
  EXPECT_EQ(doc.GetLongId(A_SHOT, s, SHOT_RUID), LastRuid.load());
  // The blip store.
  EXPECT_EQ(doc.GetType(A_BLIP, s), DT_NOD);
  // The blip table runs parallel to the shot table: the row with the shot's index exists from the
  // start but has no entries.
  EXPECT_EQ(doc.GetCount(A_BLIP, s), 0);
  // No advanced lens slot exists for the Classic model.
  for (int32_t a = SHOT_ADVPARM0; a <= SHOT_ADVPARM_LAST; ++a) EXPECT_EQ(doc.GetSafeType(A_SHOT, s, a), DT_NUL);
}

TEST_F(NewShotTest, ListsAndKeyListsWithTheirDefaultElements) {
  const int32_t s = Make();
  struct KeyCase {
    int32_t attr;
    double v0, v1, v2;
    int32_t keytype, keys;
  };
  // The last column counts real keys, not the default element. The five gyro lists start with one
  // key, and the others are empty and take their value from the default alone.
  const KeyCase keyLists[] = {
      {SHOT_PRELEVTRK, 0.0, 0.5, 1.0, 0, 0},   {SHOT_PREROICTR, 0, 0, 0, 0, 0},
      {SHOT_PREROISIZ, 1.0, 1.0, 0, 0, 0},     {SHOT_PREHUE, 0, 0, 0, 1, 0},
      {SHOT_PREEXPOSE, 0, 0, 0, 1, 0},         {SHOT_PREDISTORT, 0, 0, 0, 1, 0},
      {SHOT_PRECUBIC, 0, 0, 0, 1, 0},          {SHOT_PREQUARTIC, 0, 0, 0, 1, 0},
      {SHOT_PREBLUR, 0, 0, 0, 1, 0},           {113, 0, 0, 0, 1, 0},
      {114, 0, 0, 0, 1, 0},                    {SHOT_PREHIPASS, 0, 0, 0, 1, 0},
      {117, 0, 0, 0, 1, 0},                    {SHOT_PRECOLOR, 1.0, 0, 0, 1, 0},
      {SHOT_PRESCALE, 1.0, 0, 0, 1, 0},        {SHOT_PREVSCALE, 1.0, 0, 0, 1, 0},
      {SHOT_PREECCENTRIC, 1.0, 0, 0, 1, 0},    {SHOT_GYRO_FREQ, 4.0, 0, 0, 1, 1},
      {SHOT_GYRO_FIXMOT, 0, 0, 0, 0, 1},       {SHOT_GYRO_FIXSCL, 1.0, 0, 0, 0, 1},
      {SHOT_GYRO_FIXROT, 0, 0, 0, 0, 1},       {SHOT_GYRO_FIXFOV, std::numbers::pi / 4, 0, 0, 1, 1},
      {SHOT_STGEOM0, 0.065, 0, 0, 1, 0},       {SHOT_STGEOM0 + 5, 0, 0, 0, 1, 0},
      {SHOT_STWEIGHT0, 60.0, 0, 0, 1, 0},      {SHOT_STWEIGHT0 + 5, 60.0, 0, 0, 1, 0},
  };
  for (const KeyCase& c : keyLists) {
    SCOPED_TRACE(c.attr);
    ASSERT_EQ(doc.GetType(A_SHOT, s, c.attr), DT_LIS);
    // Index 0 answers the element type even when the list has no keys, so this check works for the
    // empty lists too.
    ASSERT_EQ(doc.GetType(A_SHOT, s, c.attr, 0), DT_GENKEY);
    const GenKey d = KeyDefaultOf(doc, A_SHOT, s, c.attr);
    EXPECT_EQ(d.val[0], c.v0);
    EXPECT_EQ(d.val[1], c.v1);
    EXPECT_EQ(d.val[2], c.v2);
    // Frame -1 sets the default element apart from a key placed on the timeline.
    EXPECT_EQ(d.frame, -1);
    EXPECT_EQ(d.keytype, c.keytype);
    EXPECT_EQ(doc.GetCount(A_SHOT, s, c.attr), c.keys);
  }
  struct ListCase {
    int32_t attr, type, len;
  };
  // The length is the size of one element in bytes, known even while the list is empty: a point is
  // two doubles, 16 bytes, and a vector three, 24 bytes.
  const ListCase lists[] = {{SHOT_SPLINES, DT_INT, 4},         {SHOT_SKIPFRAME, DT_CHAR, 1},
                            {SHOT_AREALMAP, DT_AREALMAP, 1572}, {SHOT_CROSSMAP, DT_AREALMAP, 1572},
                            {SHOT_AVGVEL, DT_POINT, 16},        {SHOT_GYRO_ACT, DT_VEC, 24},
                            {SHOT_GYRO_REF, DT_VEC, 24},        {SHOT_STAXIS_LOCK, DT_INT, 4}};
  for (const ListCase& c : lists) {
    SCOPED_TRACE(c.attr);
    ASSERT_EQ(doc.GetType(A_SHOT, s, c.attr), DT_LIS);
    EXPECT_EQ(doc.GetType(A_SHOT, s, c.attr, 0), c.type);
    EXPECT_EQ(doc.GetLen(A_SHOT, s, c.attr), c.len);
    EXPECT_EQ(doc.GetCount(A_SHOT, s, c.attr), 0);
  }
  int32_t spline = 0;
  doc.GetListDefault(DT_INT, &spline, 4, A_SHOT, s, SHOT_SPLINES);
  EXPECT_EQ(spline, -1);
  // Filled with a non-zero byte so that any part GetListDefault failed to write would show up in
  // the zero check below.
  std::vector<unsigned char> map(1572, 0xee);
  doc.GetListDefault(DT_AREALMAP, map.data(), 1572, A_SHOT, s, SHOT_CROSSMAP);
  int32_t head[3];
  // Copies the first 12 bytes out as three integers; the remaining 1560 of the 1572 bytes must be
  // zero.
  std::memcpy(head, map.data(), sizeof(head));
  EXPECT_EQ(head[0], -1);
  EXPECT_EQ(head[1], 10);
  EXPECT_EQ(head[2], 5);
  for (int32_t i = 12; i < 1572; ++i) ASSERT_EQ(map[i], 0) << i;
  // A new shot reads its levels flat at every frame.
  EXPECT_EQ(GetShotPreColor(doc, s, 123), 1.0);
  EXPECT_TRUE(ShotPreLensIsNull(doc, s));
}

// The values that come from preferences follow the preference store.
TEST_F(NewShotTest, PreferenceValuesAreCopied) {
  // The store has to be filled before Make, because NewShot copies the values while it builds the
  // row. Each value set here differs from the one EveryPlainDefault expects, so a match cannot
  // come from a built-in default.
  InitPrefs(1);
  SetPrefInt(84, 1);
  SetPrefInt(114, 1);
  SetPrefDouble(115, 0.25);
  SetPrefInt(12, 2);
  SetPrefDouble(13, 1.5);
  SetPrefDouble(5, 36.0);
  SetPrefInt(61, 1);
  // The two shutter preferences are integers but the shot keeps doubles, so 270 is read back as
  // 270.0.
  SetPrefInt(236, 270);
  SetPrefInt(237, 45);
  SetPrefString(405, "tiny");
  // Three different numbers, so that swapping any two of the density, amplitude and setting
  // attributes would fail.
  SetPrefDouble(406, 0.7);
  SetPrefDouble(407, 0.3);
  SetPrefDouble(408, 0.9);
  SetPrefInt(409, 128);
  SetPrefInt(410, 96);
  SetPrefInt(411, 6);
  SetPrefInt(416, 0);
  const int32_t s = Make();
  EXPECT_EQ(doc.GetInt(A_SHOT, s, SHOT_CORNERS), 1);
  EXPECT_EQ(doc.GetInt(A_SHOT, s, SHOT_ROLLENA), 1);
  EXPECT_EQ(doc.GetDouble(A_SHOT, s, SHOT_ROLLFRAC), 0.25);
  EXPECT_EQ(doc.GetInt(A_SHOT, s, SHOT_16BITSRC), 2);
  EXPECT_EQ(doc.GetDouble(A_SHOT, s, SHOT_RANGEADJ), 1.5);
  EXPECT_EQ(doc.GetDouble(A_SHOT, s, SHOT_PLATEW), 36.0);
  EXPECT_EQ(doc.GetInt(A_SHOT, s, SHOT_MATCHFNO), 1);
  EXPECT_EQ(doc.GetDouble(A_SHOT, s, SHOT_SHUTTERANGLE), 270.0);
  EXPECT_EQ(doc.GetDouble(A_SHOT, s, SHOT_SHUTTERPHASE), 45.0);
  Str model;
  doc.GetString(model, A_SHOT, s, SHOT_NNMODEL);
  EXPECT_STREQ(model.Text(), "tiny");
  EXPECT_EQ(doc.GetDouble(A_SHOT, s, SHOT_NNDENSITY), 0.7);
  EXPECT_EQ(doc.GetDouble(A_SHOT, s, SHOT_NNMINAMP), 0.3);
  EXPECT_EQ(doc.GetDouble(A_SHOT, s, SHOT_NNSETTING), 0.9);
  EXPECT_EQ(doc.GetInt(A_SHOT, s, SHOT_NNTILEW), 128);
  EXPECT_EQ(doc.GetInt(A_SHOT, s, SHOT_NNTILEH), 96);
  EXPECT_EQ(doc.GetInt(A_SHOT, s, SHOT_NNTILEBATCH), 6);
  EXPECT_EQ(doc.GetInt(A_SHOT, s, SHOT_LIMATCH), 0);
}

// Undo removes the row and then rebuilds the caches; redo rebuilds them
// after the row is back. The database returns byte for byte.
TEST_F(NewShotTest, UndoRestoresTheSceneAndReloadsAfterTheRowIsGone) {
  const int32_t first = Make();
  // One reload for one new shot, and it already sees the row.
  ASSERT_EQ(hooks.reloads, std::vector<int32_t>{1});
  const std::string before = Dump(doc);
  const int64_t firstRuid = doc.GetLongId(A_SHOT, first, SHOT_RUID);

  hooks.reloads.clear();
  const int32_t second = Make();
  EXPECT_EQ(second, 1);
  // Identities grow from shot to shot, so the second shot cannot share or reuse the first one's.
  EXPECT_GT(doc.GetLongId(A_SHOT, second, SHOT_RUID), firstRuid);
  EXPECT_EQ(doc.GetCount(A_BLIP), 2);
  EXPECT_EQ(hooks.reloads, std::vector<int32_t>{2});
  const std::string after = Dump(doc);
  Str name;
  ASSERT_TRUE(doc.GetUndoText(name, 0));
  EXPECT_STREQ(name.Text(), "New Shot");

  hooks.reloads.clear();
  doc.UndoStep();
  EXPECT_EQ(Dump(doc), before);
  // A reload ahead of the row's removal would have recorded 2 here.
  EXPECT_EQ(hooks.reloads, std::vector<int32_t>{1});  // once, with the row gone

  hooks.reloads.clear();
  doc.RedoStep();
  EXPECT_EQ(Dump(doc), after);
  EXPECT_EQ(hooks.reloads, std::vector<int32_t>{2});  // once, with the row back
}

TEST_F(NewShotTest, AbandonedGroupLeavesNothing) {
  // An existing shot makes the abandoned one row 1, and gives the rollback something that it must
  // leave alone.
  MakeShot(doc);
  const std::string before = Dump(doc);
  doc.BeginUndo();
  int32_t s = -1;
  NewShot(doc, &s);
  EXPECT_EQ(s, 1);
  // Drops the reload made by NewShot itself, so that only the one caused by AbandonUndo is
  // counted.
  hooks.reloads.clear();
  doc.AbandonUndo();
  EXPECT_EQ(Dump(doc), before);
  EXPECT_EQ(hooks.reloads, std::vector<int32_t>{1});
}

TEST_F(NewShotTest, CallsTheOtherDefaultRoutinesInOrder) {
  const int32_t s = Make();
  // Comparing the whole list fixes the order and also rules out extra or repeated calls. Reloads
  // are recorded separately and do not appear in it.
  const std::vector<std::string> want = {"blip 0 255", "curves 1 0", "prep 0", "aspects 0 0"};
  EXPECT_EQ(hooks.calls, want);
  EXPECT_EQ(doc.GetDouble(A_SHOT, s, SHOT_BLIPAR, 9), 0.002);
}

TEST(UndoReloadShotsTest, SidesAndDescription) {
  SceneDoc doc;
  RecordingHooks hooks;
  ShotHooks* old = SetShotHooks(&hooks);
  MakeSceneTables(doc);
  // Side 0 reloads only on Undo and side 1 only on Redo. Placed on either side of a change, such a
  // pair reloads once in each direction, after the change has been reversed or repeated.
  UndoReloadShots before(&doc, 0), after(&doc, 1);
  before.Redo();
  after.Undo();
  EXPECT_TRUE(hooks.reloads.empty());
  before.Undo();
  after.Redo();
  EXPECT_EQ(hooks.reloads.size(), 2u);
  Str text;
  before.Describe(text);
  EXPECT_STREQ(text.Text(), "Reload Shots");
  EXPECT_GT(after.MemSize(), 0);
  // Must come before the local recorder goes out of scope, and it lets the final reload run with
  // the earlier hooks.
  SetShotHooks(old);
  // The headless hooks do nothing on reload.
  ReloadAllShots(doc);
}

}  // namespace
