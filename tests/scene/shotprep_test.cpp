/*
 * Checks the keyed preprocessing settings of a shot by editing a SceneDoc through the scene
 * functions and reading the result back, through the matching getters or straight from the stored
 * lists. The fixture installs its hooks before it makes the shot, so tests start from the neutral
 * lists that the first test pins down. Test data goes in through Raw, while the edits under test
 * run inside an undo step. The cases of a table share one shot, so a loop either rebuilds the
 * state it needs or works on what the case before it left. The last test compares the bytes of the
 * whole database around an undo.
 */
#include "scene/shotprep.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "lens/lensparms.h"
#include "scene/shotpre.h"
#include "scene/testkit.h"
#include "scenedb/shotattr.h"
#include "support/expect_assert.h"
#include "support/tempdir.h"

namespace {

using namespace shottest;
using preptest::DbBytes;

class ShotPrepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The hooks have to be in place before MakeShot, because the neutral keys of a new shot come
    // through them. The old pointer is kept so that TearDown can put it back.
    previous = SetShotHooks(&hooks);
    MakeSceneTables(doc);
    s = MakeShot(doc);
  }
  void TearDown() override {
    // Tests that call BeginUndo mostly leave the step open, and it is closed here before the hooks
    // are swapped back. The undo test accepts its own steps.
    if (doc.holding) doc.AcceptUndo("test");
    SetShotHooks(previous);
  }
  // Runs f through Unrecorded, which lets a test prepare data before BeginUndo, or without calling
  // it at all.
  template <typename F>
  void Raw(F f) {
    Unrecorded(doc, f);
  }
  // Each call uses the same file name in the temporary directory, so a caller that wants to
  // compare two states keeps the returned strings, not the file.
  std::string Bytes() { return DbBytes(doc, dir.File("db.zvj")); }
  void PutKey(int32_t attr, int32_t i, const GenKey& k) {
    Raw([&] { doc.SetValue(DT_GENKEY, &k, 32, A_SHOT, s, attr, i); });
  }
  // A curve attribute is a list of points, and each point is itself a list of keys: i picks the
  // point and e the key in it. The key goes in by index and not by frame, so the caller has to
  // keep the frames ascending.
  void PutCurveKey(int32_t c, int32_t i, int32_t e, const GenKey& k) {
    Raw([&] { doc.SetValue5(DT_GENKEY, &k, 32, A_SHOT, s, SHOT_CURVE0 + c, i, e); });
  }
  GenKey CurveKey(int32_t c, int32_t i, int32_t e) {
    // Zeroed first, so that the fields have defined values even if the read fills nothing in.
    GenKey k{};
    doc.GetValue5(DT_GENKEY, &k, 32, A_SHOT, s, SHOT_CURVE0 + c, i, e);
    return k;
  }
  // Corner flags are stored as one char per point, in a list separate from the points, hence the
  // narrowing before the write.
  void SetCorner(int32_t c, int32_t i, int32_t flag) {
    const char f = static_cast<char>(flag);
    Raw([&] { doc.SetValue(DT_CHAR, &f, 1, A_SHOT, s, SHOT_CORNER0 + c, i); });
  }

  PrepShotHooks hooks;
  ShotHooks* previous = nullptr;
  SceneDoc doc;
  TempDir dir;
  int32_t s = -1;
};

// A new shot through the program's hooks has neutral, keyed preprocessing.
TEST_F(ShotPrepTest, NewShotHasNeutralKeyedSettings) {
  struct Case {
    int32_t attr;
    double v0, v1, v2;
    int32_t keytype;
  };
  // One row per list, with the three values and the key type of its single key at frame 0. The
  // levels and ROI lists start with key type 0, the others here with 1.
  const Case cases[] = {
      {SHOT_PRELEVTRK, 0, 0.5, 1, 0},   {SHOT_PREROICTR, 0, 0, 0, 0},   {SHOT_PREROISIZ, 1, 1, 0, 0},
      {SHOT_PREEXPOSE, 0, 0, 0, 1},     {SHOT_PRECOLOR, 1, 0, 0, 1},    {SHOT_PREBLUR, 0, 0, 0, 1},
      {SHOT_PREDENOISE, 0, 0, 0, 1},    {SHOT_PRESCALE, 1, 0, 0, 1},    {SHOT_PREECCENTRIC, 1, 0, 0, 1},
      {SHOT_STGEOM0, 0.065, 0, 0, 1},   {SHOT_STWEIGHT0 + 3, 60, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attr);
    ASSERT_EQ(KeyCount(doc, A_SHOT, s, c.attr), 1);
    const GenKey k = KeyAt(doc, A_SHOT, s, c.attr, 0);
    EXPECT_EQ(k.frame, 0);
    EXPECT_EQ(k.val[0], c.v0);
    EXPECT_EQ(k.val[1], c.v1);
    EXPECT_EQ(k.val[2], c.v2);
    EXPECT_EQ(k.keytype, c.keytype);
  }
  for (int32_t c = 0; c < SHOT_CURVE_CHANNELS; ++c) EXPECT_TRUE(IsColorCurveDefault(doc, s, c)) << c;
  double range[4];
  GetShotCurveParams(doc, s, range);
  EXPECT_EQ(std::vector<double>(range, range + 4), (std::vector<double>{0, 0, 1, 1}));
  EXPECT_EQ(doc.GetInt(A_SHOT, s, SHOT_PREINTERP), 1);
  EXPECT_EQ(doc.GetInt(A_SHOT, s, SHOT_PRELENSTYPE), 1);
}

TEST_F(ShotPrepTest, LevelsAndRoiWithoutKeysAndAfterDeletion) {
  double b, m, w;
  // Empty levels list: the fixed neutral values, whatever the default element.
  Raw([&] {
    // The default element differs from the neutral 0, 0.5, 1 on purpose: if the getter fell back
    // to it, the read below would give 0.2, 0.3, 0.9. MakeList also drops the key that the new
    // shot came with.
    const GenKey d{{0.2, 0.3, 0.9}, -1, 0};
    doc.MakeList(DT_GENKEY, &d, 32, A_SHOT, s, SHOT_PRELEVTRK);
  });
  EXPECT_FALSE(GetShotLevelsAt(doc, s, 4, &b, &m, &w));
  EXPECT_EQ((std::vector<double>{b, m, w}), (std::vector<double>{0, 0.5, 1}));

  struct Case {
    const char* what;
    std::vector<int32_t> keyFrames;
    int32_t frame, flags;
    std::vector<int32_t> leftFrames;
  };
  // Flag 4 deletes from the frame onwards: with keys at 2, 5 and 9, frame 6 removes just 9. Flags
  // 0 delete only a key exactly on the frame. The list never ends up empty: deleting the sole key
  // at 3 leaves one key at frame 0.
  const Case cases[] = {
      {"flag 8 keeps one default key", {0, 5, 9}, 5, 8, {0}},
      {"flag 4 from the frame", {0, 5, 9}, 5, 4, {0}},
      {"flag 4 of later frames", {2, 5, 9}, 6, 4, {2, 5}},
      {"the key at the frame", {2, 5, 9}, 5, 0, {2, 9}},
      {"the only key", {3}, 3, 0, {0}},
  };
  doc.BeginUndo();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The list is emptied directly because DeleteShotLevelsKeys puts a key back, which would then
    // mix with the keys of the next case.
    Raw([&] { doc.DeleteItems(KeyCount(doc, A_SHOT, s, SHOT_PRELEVTRK), A_SHOT, s, SHOT_PRELEVTRK, 0); });
    for (int32_t f : c.keyFrames) SetShotLevelsKey(doc, s, f, 0.1 * f, 0.5, 1.0);
    DeleteShotLevelsKeys(doc, s, c.frame, c.flags);
    std::vector<int32_t> frames;
    for (int32_t i = 0; i < KeyCount(doc, A_SHOT, s, SHOT_PRELEVTRK); ++i)
      frames.push_back(KeyAt(doc, A_SHOT, s, SHOT_PRELEVTRK, i).frame);
    EXPECT_EQ(frames, c.leftFrames);
  }
  // The key put back is the default element, read back exactly at frame 0.
  DeleteShotLevelsKeys(doc, s, 0, 8);
  EXPECT_TRUE(GetShotLevelsAt(doc, s, 0, &b, &m, &w));
  EXPECT_EQ((std::vector<double>{b, m, w}), (std::vector<double>{0.2, 0.3, 0.9}));
  // The result says whether a key sits exactly on the frame, so frame 1 gives false although the
  // list has a key at 0.
  EXPECT_FALSE(GetShotLevelsAt(doc, s, 1, &b, &m, &w));

  double cx, cy, rw, rh;
  // Only the first of the two ROI lists is emptied. That is enough for the read to return false
  // with neutral values, although the size list still has its key at frame 0.
  Raw([&] { doc.DeleteItems(1, A_SHOT, s, SHOT_PREROICTR, 0); });
  EXPECT_FALSE(GetShotRoiAt(doc, s, 0, &cx, &cy, &rw, &rh));
  EXPECT_EQ((std::vector<double>{cx, cy, rw, rh}), (std::vector<double>{0, 0, 1, 1}));
  SetShotRoiKey(doc, s, 7, 0.25, -0.5, 0.4, 0.3);
  EXPECT_TRUE(GetShotRoiAt(doc, s, 7, &cx, &cy, &rw, &rh));
  EXPECT_EQ((std::vector<double>{cx, cy, rw, rh}), (std::vector<double>{0.25, -0.5, 0.4, 0.3}));
  // Flag 8 has to bring both lists back to one key each, whatever they held before, so that the
  // pair is keyed at frame 0 again.
  DeleteShotRoiKeys(doc, s, 0, 8);
  EXPECT_EQ(KeyCount(doc, A_SHOT, s, SHOT_PREROICTR), 1);
  EXPECT_EQ(KeyCount(doc, A_SHOT, s, SHOT_PREROISIZ), 1);
  EXPECT_TRUE(GetShotRoiAt(doc, s, 0, &cx, &cy, &rw, &rh));
  EXPECT_EQ((std::vector<double>{cx, cy, rw, rh}), (std::vector<double>{0, 0, 1, 1}));
}

// Function pointers let one test body run over all the filter channels. The attribute is kept
// beside them so that the test can count keys in the list itself, and a function that works on
// another channel's list shows up. key and find give the index of a key, and find gives -1 where
// the frame has none.
struct FilterFamily {
  const char* name;
  int32_t attr;
  double (*get)(const SceneDb&, int32_t, int32_t);
  int32_t (*key)(SceneDb&, int32_t, int32_t, double);
  int32_t (*unkey)(SceneDb&, int32_t, int32_t, int32_t);
  int32_t (*find)(const SceneDb&, int32_t, int32_t);
};

const FilterFamily kFilters[] = {
    {"blur", SHOT_PREBLUR, GetShotPreBlur, KeyShotPreBlur, UnkeyShotPreBlur, FindShotPreBlurKey},
    {"luma blur", SHOT_PRELUMABLUR, GetShotPreLumaBlur, KeyShotPreLumaBlur, UnkeyShotPreLumaBlur,
     FindShotPreLumaBlurKey},
    {"chroma blur", SHOT_PRECHROMABLUR, GetShotPreChromaBlur, KeyShotPreChromaBlur, UnkeyShotPreChromaBlur,
     FindShotPreChromaBlurKey},
    {"high-pass", SHOT_PREHIPASS, GetShotPreHiPass, KeyShotPreHiPass, UnkeyShotPreHiPass, FindShotPreHiPassKey},
    {"denoise", SHOT_PREDENOISE, GetShotPreDenoise, KeyShotPreDenoise, UnkeyShotPreDenoise,
     FindShotPreDenoiseKey},
};

TEST_F(ShotPrepTest, FilterChannelsKeyFindAndUnkeyToEmpty) {
  doc.BeginUndo();
  for (const FilterFamily& f : kFilters) {
    SCOPED_TRACE(f.name);
    // Each channel writes its own attribute.
    EXPECT_EQ(f.key(doc, s, 10, 2.5), 1);
    // The new shot already has a key at frame 0, so the one at frame 10 comes second: index 1,
    // count 2.
    EXPECT_EQ(KeyCount(doc, A_SHOT, s, f.attr), 2);
    EXPECT_EQ(f.get(doc, s, 10), 2.5);
    EXPECT_EQ(f.find(doc, s, 10), 1);
    EXPECT_EQ(f.find(doc, s, 0), 0);
    EXPECT_EQ(f.find(doc, s, 9), -1);
    EXPECT_EQ(f.key(doc, s, 10, 3.0), 1);  // replaced, not added
    EXPECT_EQ(KeyCount(doc, A_SHOT, s, f.attr), 2);
    f.unkey(doc, s, 10, 0);
    EXPECT_EQ(f.find(doc, s, 10), -1);
    EXPECT_EQ(KeyCount(doc, A_SHOT, s, f.attr), 1);
    // Flag 8 leaves the list empty: the value is the default element's.
    Raw([&] {
      // Starts from the current default element so that only the value changes. 0.75 is neither
      // the neutral 0 nor a value keyed in this test, so reading it back later proves where it
      // came from.
      GenKey d = KeyDefaultOf(doc, A_SHOT, s, f.attr);
      d.val[0] = 0.75;
      doc.SetListDefault(DT_GENKEY, &d, 32, A_SHOT, s, f.attr);
    });
    // With keys at 0 and 4, the call with frame 0 and flag 8 must remove both, which shows that
    // the frame does not limit this flag.
    f.key(doc, s, 4, 9.0);
    f.unkey(doc, s, 0, 8);
    EXPECT_EQ(KeyCount(doc, A_SHOT, s, f.attr), 0);
    EXPECT_EQ(f.get(doc, s, 4), 0.75);
    EXPECT_EQ(f.find(doc, s, 0), -1);
  }
}

TEST_F(ShotPrepTest, KnotsDoubleOnlyInteriorCorners) {
  const std::vector<CurvePoint> three = {{0, 0}, {0.5, 0.2}, {1, 1}};
  const std::vector<CurvePoint> two = {{0, 0}, {1, 1}};
  struct Case {
    const char* what;
    std::vector<CurvePoint> points;
    std::vector<int32_t> flags;
    std::vector<double> xs, ys;
  };
  // Only a flag of exactly 1 on a point that is neither first nor last repeats the knot. With x at
  // 0, 0.5, 1 and flags 0, 1, 0 the result is 0, 0.5, 0.5, 1, and y repeats at the same place.
  const Case cases[] = {
      {"middle corner", three, {0, 1, 0}, {0, 0.5, 0.5, 1}, {0, 0.2, 0.2, 1}},
      {"middle smooth", three, {0, 0, 0}, {0, 0.5, 1}, {0, 0.2, 1}},
      {"end corners do not count", three, {1, 0, 1}, {0, 0.5, 1}, {0, 0.2, 1}},
      {"two points, flagged", two, {1, 1}, {0, 1}, {0, 1}},
      {"two points, smooth", two, {0, 0}, {0, 1}, {0, 1}},
      {"no points", {}, {1}, {}, {}},
      {"flag other than 1", three, {0, 2, 0}, {0, 0.5, 1}, {0, 0.2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Flags stay in the document from case to case, so each case overwrites those its points use.
    // The two-point cases leave the third flag as it was, which has no bearing on them.
    for (size_t i = 0; i < c.flags.size(); ++i) SetCorner(1, static_cast<int32_t>(i), c.flags[i]);
    // The vectors start with an element in them, so the comparison also proves that ShotCurveKnots
    // replaces their content instead of appending, even when there are no points.
    std::vector<double> xs = {7}, ys = {7};
    ShotCurveKnots(doc, s, 1, c.points, xs, ys);
    EXPECT_EQ(xs, c.xs);
    EXPECT_EQ(ys, c.ys);
  }
}

TEST_F(ShotPrepTest, CurvePointKeysTakeTheEarlierKeyType) {
  struct Case {
    int32_t type0, type1, frame;
    int32_t wantIndex, wantType;
  };
  // The keys sit at frames 0 and 20, so frame 10 goes in at index 1, frame 30 at 2 and frame -5 at
  // 0, while frame 20 replaces the key at index 1.
  const Case cases[] = {
      {0, 1, 10, 1, 0},   // between: the earlier key's type
      {1, 0, 10, 1, 1},
      {0, 1, 30, 2, 1},   // after the last
      {0, 1, -5, 0, 1},   // before the first: the default element's type
      {0, 0, 20, 1, 0},   // at a key: kept
  };
  doc.BeginUndo();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame);
    Raw([&] {
      // Making the list again drops the keys of the case before. The default element has key type
      // 1 and the first key type 0 in the case at frame -5, so the two possible sources can be
      // told apart.
      const GenKey d{{0, 0, 0}, -1, 1};
      doc.MakeList(DT_GENKEY, &d, 32, A_SHOT, s, SHOT_CURVE0 + 2, 0);
    });
    PutCurveKey(2, 0, 0, GenKey{{0.1, 0.2, 5}, 0, c.type0});
    PutCurveKey(2, 0, 1, GenKey{{0.3, 0.4, 5}, 20, c.type1});
    EXPECT_EQ(SetShotCurvePoint(doc, s, 2, 0, c.frame, 0.6, 0.7), c.wantIndex);
    const GenKey k = CurveKey(2, 0, c.wantIndex);
    EXPECT_EQ(k.frame, c.frame);
    EXPECT_EQ(k.val[0], 0.6);
    EXPECT_EQ(k.val[1], 0.7);
    // The existing keys have 5 in the third value. Reading 0 shows that it is neither taken over
    // from a neighbour nor kept when the key at frame 20 is replaced.
    EXPECT_EQ(k.val[2], 0.0);
    EXPECT_EQ(k.keytype, c.wantType);
    EXPECT_EQ(FindShotCurveKey(doc, s, 2, 0, c.frame), c.wantIndex);
    const CurvePoint p = ShotCurvePointAt(doc, s, 2, 0, c.frame);
    EXPECT_EQ(p.x, 0.6);
    EXPECT_EQ(p.y, 0.7);
    EXPECT_TRUE(ShotCurvesKeyedAt(doc, s, 2, c.frame));
    // Channel -1 asks about the channels together. Channel 3 still has only its keys at frame 0,
    // and no case uses that frame, so the next line has to be false.
    EXPECT_TRUE(ShotCurvesKeyedAt(doc, s, -1, c.frame));
    EXPECT_FALSE(ShotCurvesKeyedAt(doc, s, 3, c.frame));
  }
}

TEST_F(ShotPrepTest, CurvePointsInsertDeleteCopyAndKeyDeletion) {
  doc.BeginUndo();
  InsertShotCurvePoint(doc, s, 0, 1);
  ASSERT_EQ(ShotCurvePointCount(doc, s, 0), 3);
  // An inserted point starts with no keys. The corner list must grow along with the points, since
  // flags and points are matched by index.
  EXPECT_EQ(ShotCurvePointKeyCount(doc, s, 0, 1), 0);
  EXPECT_EQ(doc.GetCount(A_SHOT, s, SHOT_CORNER0), 3);
  SetShotCurvePoint(doc, s, 0, 1, 0, 0.5, 0.25);
  SetShotCurvePoint(doc, s, 0, 1, 8, 0.5, 0.75);
  SetShotCurvePoint(doc, s, 0, 1, 16, 0.5, 0.5);
  std::vector<CurvePoint> pts;
  GetShotCurvePoints(doc, s, 0, 8, pts);
  // Stops the test on a wrong size, because the next lines index the vector. The former end point
  // has moved from index 1 to 2.
  ASSERT_EQ(pts.size(), 3u);
  EXPECT_EQ(pts[1].y, 0.75);
  EXPECT_EQ(pts[2].x, 1.0);
  EXPECT_FALSE(IsColorCurveDefault(doc, s, 0));

  CopyShotCurveChannel(doc, s, 0, 3);
  EXPECT_EQ(preptest::NodeText(doc, A_SHOT, s, SHOT_CURVE0 + 3), preptest::NodeText(doc, A_SHOT, s, SHOT_CURVE0));
  EXPECT_EQ(preptest::NodeText(doc, A_SHOT, s, SHOT_CORNER0 + 3), preptest::NodeText(doc, A_SHOT, s, SHOT_CORNER0));

  struct Case {
    int32_t frame, flags;
    std::vector<int32_t> left;
  };
  // The cases run in order on the copy in channel 3, each on what the one before left. Frame 9 has
  // no key, so 0, 8, 16 all stay; then 8 goes, then flag 4 from frame 1 drops 16, and flag 8 takes
  // the rest. Unlike a levels list, a point may be left without keys.
  const Case cases[] = {{9, 0, {0, 8, 16}}, {8, 0, {0, 16}}, {1, 4, {0}}, {0, 8, {}}};
  for (const Case& c : cases) {
    DeleteShotCurvePointKeys(doc, s, 3, 1, c.frame, c.flags);
    std::vector<int32_t> frames;
    for (int32_t e = 0; e < ShotCurvePointKeyCount(doc, s, 3, 1); ++e) frames.push_back(CurveKey(3, 1, e).frame);
    EXPECT_EQ(frames, c.left) << c.frame << " " << c.flags;
  }
  // Channel 0 still has its three points, as the key deletions worked on the copy. Removing the
  // middle one takes its corner flag too and restores the two-point default.
  DeleteShotCurvePoint(doc, s, 0, 1);
  EXPECT_EQ(ShotCurvePointCount(doc, s, 0), 2);
  EXPECT_EQ(doc.GetCount(A_SHOT, s, SHOT_CORNER0), 2);
  EXPECT_TRUE(IsColorCurveDefault(doc, s, 0));
}

TEST_F(ShotPrepTest, ResetCurvesAreTheDefaultAndOnlyIt) {
  doc.BeginUndo();
  ResetColorCurve(doc, A_SHOT, s, 4);
  EXPECT_TRUE(IsColorCurveDefault(doc, s, 4));
  // Channel 4 has a default of its own: it is at 1 at both ends, so a start at 0, 0 counts as a
  // change, as the last case below shows.
  EXPECT_EQ(ShotCurvePointAt(doc, s, 4, 0, 0).y, 1.0);
  EXPECT_EQ(ShotCurvePointAt(doc, s, 4, 1, 0).x, 1.0);
  EXPECT_EQ(ShotCurvePointAt(doc, s, 4, 1, 0).y, 1.0);
  struct Case {
    const char* what;
    int32_t c;
    std::function<void()> spoil;
  };
  // Each case breaks one thing the default check has to look at: a corner flag, the number of keys
  // or points, a position, or the frame of a key.
  const Case cases[] = {
      {"S corner cleared", 4, [&] { SetCorner(4, 0, 0); }},
      {"Y corner set", 0, [&] { SetCorner(0, 1, 1); }},
      {"second key", 1, [&] { SetShotCurvePoint(doc, s, 1, 0, 5, 0, 0); }},
      {"point moved", 2, [&] { SetShotCurvePoint(doc, s, 2, 1, 0, 1, 0.9); }},
      {"key not at frame 0", 3, [&] { PutCurveKey(3, 0, 0, GenKey{{0, 0, 0}, 2, 1}); }},
      {"third point", 4, [&] { InsertShotCurvePoint(doc, s, 4, 2); }},
      {"S from zero", 4, [&] { SetShotCurvePoint(doc, s, 4, 0, 0, 0, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the damage of the previous case. The assertion after it makes sure that the later
    // false comes from this case's edit alone.
    ResetColorCurvesToDefault(doc, A_SHOT, s);
    ASSERT_TRUE(IsColorCurveDefault(doc, s, c.c));
    c.spoil();
    EXPECT_FALSE(IsColorCurveDefault(doc, s, c.c));
    ResetColorCurve(doc, A_SHOT, s, c.c);
    EXPECT_TRUE(IsColorCurveDefault(doc, s, c.c));
  }
}

TEST_F(ShotPrepTest, LensTypeMovesKeepsOrResetsParameters) {
  auto values = [&] {
    std::vector<std::string> v;
    for (int32_t i = 0; i < 128; ++i) v.push_back(preptest::NodeText(doc, A_SHOT, s, SHOT_ADVPARM0 + i));
    return v;
  };
  struct Case {
    int32_t from, to;
    const char* expect;  // moved, kept, reset
  };
  // The outcome depends on the pair and its direction: 5 to 7 moves the parameters, 7 to 3 keeps
  // them and 3 to 5 resets them.
  const Case cases[] = {{5, 7, "moved"}, {8, 3, "moved"}, {2, 6, "kept"}, {10, 12, "kept"},
                        {7, 3, "kept"},  {1, 4, "reset"}, {3, 5, "reset"}, {6, 9, "reset"}};
  doc.BeginUndo();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
    Raw([&] {
      // The type is written directly, since SetShotPreLensType would itself move or reset the
      // parameters being prepared.
      doc.SetInt(c.from, A_SHOT, s, SHOT_PRELENSTYPE);
      ResetShotAdvParms(doc, s);
      // Distinct keyed values in every slot the model has, and a few past it.
      for (int32_t i = 0; i < 23; ++i) {
        // Slots that are not lists after the reset get an empty one here, so that the key below
        // has a list to go into.
        if (doc.GetSafeType(A_SHOT, s, SHOT_ADVPARM0 + i) != DT_LIS) {
          const GenKey d{{0, 0, 0}, -1, 1};
          doc.MakeList(DT_GENKEY, &d, 32, A_SHOT, s, SHOT_ADVPARM0 + i);
        }
        // The value names its slot, 100 plus the index, so a moved parameter can be traced to
        // where it came from.
        KeyShotAdvParm(doc, i, s, 3, 100.0 + i);
      }
    });
    const std::vector<std::string> before = values();
    SetShotPreLensType(doc, s, c.to);
    EXPECT_EQ(doc.GetInt(A_SHOT, s, SHOT_PRELENSTYPE), c.to);
    const std::vector<std::string> after = values();
    const std::string what = c.expect;
    if (what == "kept") {
      EXPECT_EQ(after, before);
    } else if (what == "moved") {
      // A move copies slots 0-8 to 9-17 and the old 9-13 to 18-22, leaving 0-8 as they were. Slots
      // 9-13 are both source and target, so the upper block has to be taken from the old values:
      // slot 18 must hold 109, where copying the lower block first would give it 100.
      for (int32_t i = 0; i < 9; ++i) EXPECT_EQ(after[9 + i], before[i]) << i;
      for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(after[18 + i], before[9 + i]) << i;
      for (int32_t i = 0; i < 9; ++i) EXPECT_EQ(after[i], before[i]) << i;
      EXPECT_EQ(GetShotAdvParm(doc, 18, s, 3), 109.0);
      EXPECT_EQ(GetShotAdvParm(doc, 17, s, 3), 108.0);
    } else {
      // A reset leaves the lists in place but without keys. Slots that are not lists have no keys
      // to count and are skipped.
      for (int32_t i = 0; i < 128; ++i)
        if (doc.GetSafeType(A_SHOT, s, SHOT_ADVPARM0 + i) == DT_LIS)
          EXPECT_EQ(KeyCount(doc, A_SHOT, s, SHOT_ADVPARM0 + i), 0) << i;
    }
  }
}

TEST_F(ShotPrepTest, LensTypeOutsideTheModelsChangesNothing) {
  doc.BeginUndo();
  SetShotPreLensType(doc, s, 5);
  // Gives slot 0 a key, so that a stray move or reset would change the bytes compared below.
  KeyShotAdvParm(doc, 0, s, 2, 4.0);
  const std::string before = Bytes();
  // Types 1 and 12 are used as valid ones in the test above, so 0 and 13 are the nearest values
  // outside.
  for (int32_t bad : {0, 13, -1}) {
    SCOPED_TRACE(bad);
    EXPECT_ZV_ASSERT(SetShotPreLensType(doc, s, bad), "0");
    EXPECT_EQ(doc.GetInt(A_SHOT, s, SHOT_PRELENSTYPE), 5);
    EXPECT_TRUE(Bytes() == before);
  }
}

TEST_F(ShotPrepTest, ResetRestoresNeutralAndLeavesStabiliserAndLens) {
  doc.BeginUndo();
  SetShotPreSub(doc, s, 3);
  SetShotPreChan(doc, s, 5);
  SetShotPreInterp(doc, s, 0);
  SetShotPreColorName(doc, s, "grade.cube");
  SetShotPreLensName(doc, s, "lens.lni");
  SetShotVrMode(doc, s, 1);
  const double pad[4] = {0.1, 0.2, 0.3, 0.4};
  SetShotPadding(doc, s, pad);
  SetShotLevelsKey(doc, s, 5, 0.1, 0.4, 0.8);
  KeyShotPreBlur(doc, s, 6, 3.0);
  KeyShotPreHue(doc, s, 6, 20.0);
  SetShotPreLensType(doc, s, 5);
  KeyShotAdvParm(doc, 0, s, 2, 0.5);
  SetShotCurvePoint(doc, s, 1, 1, 0, 0.8, 1.0);
  doc.SetInt(3, A_SHOT, s, SHOT_CURVEENA);
  doc.SetInt(2, A_SHOT, s, SHOT_GYRO_MODE);
  // Taken after the type change and the key, so it holds the state that the reset must leave
  // alone. The lens type itself does go back to 1.
  const std::string adv = preptest::NodeText(doc, A_SHOT, s, SHOT_ADVPARM0);
  ResetShotPreprocessing(doc, s);

  double out[4];
  GetShotPadding(doc, s, out);
  EXPECT_EQ(std::vector<double>(out, out + 4), (std::vector<double>{0, 0, 0, 0}));
  Str name;
  GetShotPreColorName(doc, s, name);
  EXPECT_STREQ(name.Text(), "");
  EXPECT_EQ(doc.GetInt(A_SHOT, s, SHOT_PRESUB), 1);
  EXPECT_EQ(doc.GetInt(A_SHOT, s, SHOT_PRECHAN), 0);
  EXPECT_EQ(doc.GetInt(A_SHOT, s, SHOT_PREINTERP), 1);
  EXPECT_EQ(ShotVrMode(doc, s), 0);
  EXPECT_EQ(doc.GetInt(A_SHOT, s, SHOT_CURVEENA), 0);
  EXPECT_EQ(doc.GetInt(A_SHOT, s, SHOT_PRELENSTYPE), 1);
  EXPECT_TRUE(IsColorCurveDefault(doc, s, 1));
  double b, m, w;
  EXPECT_TRUE(GetShotLevelsAt(doc, s, 0, &b, &m, &w));
  EXPECT_EQ(KeyCount(doc, A_SHOT, s, SHOT_PRELEVTRK), 1);
  EXPECT_EQ((std::vector<double>{b, m, w}), (std::vector<double>{0, 0.5, 1}));
  EXPECT_EQ(KeyCount(doc, A_SHOT, s, SHOT_PREBLUR), 1);
  // Read at frame 6, where the value 3 was keyed, to show that this key is gone and the neutral
  // one applies.
  EXPECT_EQ(GetShotPreBlur(doc, s, 6), 0.0);
  EXPECT_EQ(GetShotPreHue(doc, s, 6), 0.0);
  // Not the preprocessor's to reset.
  EXPECT_EQ(doc.GetInt(A_SHOT, s, SHOT_GYRO_MODE), 2);
  EXPECT_EQ(preptest::NodeText(doc, A_SHOT, s, SHOT_ADVPARM0), adv);
}

// Every edit undone gives the database byte for byte as before.
TEST_F(ShotPrepTest, EveryEditUndoesToTheSameBytes) {
  const double pad[4] = {0.1, 0, 0.2, 0};
  const double range[4] = {0.1, 0, 0.9, 1};
  // The calls in an entry are joined by commas, so they run from left to right within one undo
  // step and must be taken back together.
  const std::vector<std::pair<const char*, std::function<void()>>> edits = {
      {"plain", [&] { SetShotPreSub(doc, s, 2), SetShotPreMirror(doc, s, 3), SetShotVrMode(doc, s, 1); }},
      {"names", [&] { SetShotPreColorName(doc, s, "a.cube"), SetShotPreLensName(doc, s, "b"); }},
      {"padding", [&] { SetShotPadding(doc, s, pad); }},
      {"range", [&] { SetShotCurveParams(doc, s, range); }},
      {"filters", [&] { KeyShotPreDenoise(doc, s, 3, 1), UnkeyShotPreBlur(doc, s, 0, 8); }},
      {"levels", [&] { SetShotLevelsKey(doc, s, 4, 0, 1, 2), DeleteShotLevelsKeys(doc, s, 0, 0); }},
      {"roi", [&] { SetShotRoiKey(doc, s, 4, 0, 1, 2, 3), DeleteShotRoiKeys(doc, s, 0, 0); }},
      {"points", [&] { InsertShotCurvePoint(doc, s, 2, 1), SetShotCurvePoint(doc, s, 2, 1, 3, 0.5, 0.5); }},
      {"point delete", [&] { DeleteShotCurvePoint(doc, s, 4, 0), DeleteShotCurvePointKeys(doc, s, 4, 0, 0, 8); }},
      {"copy", [&] { SetShotCurvePoint(doc, s, 1, 0, 2, 0, 0.1), CopyShotCurveChannel(doc, s, 1, 0); }},
      {"lens move", [&] { SetShotPreLensType(doc, s, 5), SetShotPreLensType(doc, s, 7); }},
      {"lens reset", [&] { SetShotPreLensType(doc, s, 9); }},
      {"curve resets", [&] { ResetColorCurves(doc, A_SHOT, s), ResetColorCurvesToDefault(doc, A_SHOT, s); }},
      {"reset", [&] { ResetShotPreprocessing(doc, s); }},
  };
  for (const auto& [what, edit] : edits) {
    SCOPED_TRACE(what);
    const std::string before = Bytes();
    doc.BeginUndo();
    edit();
    doc.AcceptUndo(what);
    // An edit that changed nothing would pass the undo check without proving anything. Entries
    // with "reset" in their name are exempt, because the shot is at its defaults and a reset may
    // write the same bytes. The name therefore decides what is checked.
    if (std::string(what).find("reset") == std::string::npos) EXPECT_FALSE(Bytes() == before);
    doc.UndoStep();
    EXPECT_TRUE(Bytes() == before);
  }
}

}  // namespace
