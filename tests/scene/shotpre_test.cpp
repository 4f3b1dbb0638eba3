/*
 * Tests the preprocessor settings of a shot: keyed levels, advanced lens parameters, stabiliser
 * lists and paths, and the lens model tables behind them. The fixture builds a document with one
 * shot and keeps an undo group open, in which the tests key, unkey and reset lists and then read
 * the keys back. A table of function pointers puts the single-value parameters through one common
 * sequence. The lens tests first choose a model, which decides how many advanced lists the shot
 * has, and then key them.
 */
#include "scene/shotpre.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "lens/lensparms.h"
#include "scene/testkit.h"
#include "scenedb/shotattr.h"
#include "support/expect_assert.h"

namespace {

using namespace shottest;

class ShotPreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeSceneTables(doc);
    s = MakeShot(doc);
    // Opened after the shot is made, so the group holds only the edits of the test.
    doc.BeginUndo();
  }
  void TearDown() override {
    // A test may end with or without an open group, so it is closed only when there is one.
    if (doc.holding) doc.AcceptUndo("test");
  }
  // Changing the type alone would leave the advanced lists of the previous model in place; the
  // reset rebuilds them for the new one. It also discards advanced keys, so call this before
  // keying.
  void SetLensType(int32_t type) {
    doc.SetInt(type, A_SHOT, s, SHOT_PRELENSTYPE);
    ResetShotAdvParms(doc, s);
  }
  SceneDoc doc;
  int32_t s = -1;
};

// One row per animated single-value parameter with its four accessors.
struct Family {
  const char* name;
  int32_t attr;
  double dflt;
  double (*get)(const SceneDb&, int32_t, int32_t);
  // Returns the index of the key that was set, in frame order.
  int32_t (*key)(SceneDb&, int32_t, int32_t, double);
  // The last argument selects what is deleted. For these families a result of 1 goes with an
  // emptied list in which the default key was put back at frame 0.
  int32_t (*unkey)(SceneDb&, int32_t, int32_t, int32_t);
  int32_t (*find)(const SceneDb&, int32_t, int32_t);  // null when the family has none
};

// SHOT_GYRO_FIXMOT is not in this table because its keys hold two values; it has its own test. The
// third column is the value an empty list answers.
const Family kFamilies[] = {
    {"PreColor", SHOT_PRECOLOR, 1.0, GetShotPreColor, KeyShotPreColor, UnkeyShotPreColor, FindShotPreColorKey},
    {"PreHue", SHOT_PREHUE, 0.0, GetShotPreHue, KeyShotPreHue, UnkeyShotPreHue, FindShotPreHueKey},
    {"PreExpose", SHOT_PREEXPOSE, 0.0, GetShotPreExpose, KeyShotPreExpose, UnkeyShotPreExpose, nullptr},
    {"PreDistort", SHOT_PREDISTORT, 0.0, GetShotPreDistort, KeyShotPreDistort, UnkeyShotPreDistort,
     FindShotPreDistortKey},
    {"PreCubic", SHOT_PRECUBIC, 0.0, GetShotPreCubic, KeyShotPreCubic, UnkeyShotPreCubic, FindShotPreCubicKey},
    {"PreQuartic", SHOT_PREQUARTIC, 0.0, GetShotPreQuartic, KeyShotPreQuartic, UnkeyShotPreQuartic,
     FindShotPreQuarticKey},
    {"PreScale", SHOT_PRESCALE, 1.0, GetShotPreScale, KeyShotPreScale, UnkeyShotPreScale, FindShotPreScaleKey},
    {"PreVScale", SHOT_PREVSCALE, 1.0, GetShotPreVScale, KeyShotPreVScale, UnkeyShotPreVScale,
     FindShotPreVScaleKey},
    {"PreEccentric", SHOT_PREECCENTRIC, 1.0, GetShotPreEccentric, KeyShotPreEccentric, UnkeyShotPreEccentric,
     FindShotPreEccentricKey},
    {"GyroFreq", SHOT_GYRO_FREQ, 4.0, GetShotGyroFreq, KeyShotGyroFreq, UnkeyShotGyroFreq, FindShotGyroFreqKey},
    {"GyroFixScl", SHOT_GYRO_FIXSCL, 1.0, GetShotGyroFixScl, KeyShotGyroFixScl, UnkeyShotGyroFixScl,
     FindShotGyroFixSclKey},
    {"GyroFixRot", SHOT_GYRO_FIXROT, 0.0, GetShotGyroFixRot, KeyShotGyroFixRot, UnkeyShotGyroFixRot,
     FindShotGyroFixRotKey},
    {"GyroFixFov", SHOT_GYRO_FIXFOV, std::numbers::pi / 4, GetShotGyroFixFov, KeyShotGyroFixFov,
     UnkeyShotGyroFixFov, FindShotGyroFixFovKey},
};

// Get, Key, Find and Unkey of every family work on their own attribute and
// keep one default key when everything is unkeyed.
TEST_F(ShotPreTest, EveryFamilyReadsKeysFindsAndUnkeys) {
  // The families share one shot, so each round has to leave its list as the next one expects it.
  for (const Family& f : kFamilies) {
    SCOPED_TRACE(f.name);
    // The stabiliser lists start with one key at frame 0; clear them first.
    doc.DeleteItems(KeyCount(doc, A_SHOT, s, f.attr), A_SHOT, s, f.attr, 0);
    // With no keys, frames on both sides of zero give the default.
    for (int32_t fr : {-5, 0, 7, 1000}) EXPECT_EQ(f.get(doc, s, fr), f.dflt);
    EXPECT_EQ(f.key(doc, s, 10, 2.0), 0);
    // A single key holds at frames before and after it.
    for (int32_t fr : {-5, 0, 10, 1000}) EXPECT_EQ(f.get(doc, s, fr), 2.0);
    EXPECT_EQ(f.key(doc, s, 20, 4.0), 1);
    // Frame 0 sorts in front of the keys at 10 and 20, so the new key gets index 0 and the others
    // move up, which puts frame 20 at index 2 below.
    EXPECT_EQ(f.key(doc, s, 0, 0.5), 0);
    EXPECT_EQ(f.get(doc, s, 20), 4.0);
    // Break keys make straight pieces; the stabiliser's spline keys a curve.
    const double mid = f.get(doc, s, 15);
    // The key type of the list default tells which interpolation to expect. Halfway between 2.0 at
    // frame 10 and 4.0 at frame 20 a straight piece gives exactly 3.0, while for a curve only the
    // bounds are checked.
    if (KeyDefaultOf(doc, A_SHOT, s, f.attr).keytype == kBreakKey) {
      EXPECT_EQ(mid, 3.0);
    } else {
      EXPECT_GT(mid, 2.0);
      EXPECT_LT(mid, 4.0);
    }
    if (f.find) {
      EXPECT_EQ(f.find(doc, s, 0), 0);
      EXPECT_EQ(f.find(doc, s, 20), 2);
      EXPECT_EQ(f.find(doc, s, 15), -1);
    }
    // Neighbouring attributes are untouched.
    for (const Family& g : kFamilies) {
      // The stabiliser lists are left out, since a new shot already gives them a key and a count
      // of 0 would not hold.
      if (g.attr != f.attr && g.attr != SHOT_GYRO_FREQ && g.attr < SHOT_GYRO_FIXMOT) {
        EXPECT_EQ(KeyCount(doc, A_SHOT, s, g.attr), 0) << g.name;
      }
    }
    EXPECT_EQ(f.unkey(doc, s, 15, 0), 0);  // no key at 15: nothing
    EXPECT_EQ(KeyCount(doc, A_SHOT, s, f.attr), 3);
    // Deletes from frame 10 onwards, so the keys at 10 and 20 go and the one at 0 stays. A key is
    // left, so no default key is needed and the result is 0.
    EXPECT_EQ(f.unkey(doc, s, 10, kDelKeysFromFrame), 0);
    EXPECT_EQ(KeyCount(doc, A_SHOT, s, f.attr), 1);
    EXPECT_EQ(f.unkey(doc, s, 0, kDelKeysAll), 1);
    ASSERT_EQ(KeyCount(doc, A_SHOT, s, f.attr), 1);
    const GenKey k = KeyAt(doc, A_SHOT, s, f.attr, 0);
    EXPECT_EQ(k.frame, 0);
    EXPECT_EQ(k.val[0], f.dflt);
    // Leave the list as a new shot has it for the next family.
    doc.DeleteItems(1, A_SHOT, s, f.attr, 0);
  }
}

TEST_F(ShotPreTest, NewShotLevelsAreFlatAndKeyingBehavesAsDescribed) {
  for (int32_t fr : {-1, 0, 5, 99}) {
    EXPECT_EQ(GetShotPreColor(doc, s, fr), 1.0);
    EXPECT_EQ(GetShotPreHue(doc, s, fr), 0.0);
  }
  // The flat values above come from an empty list, and reading them has not created a key.
  EXPECT_EQ(KeyCount(doc, A_SHOT, s, SHOT_PRECOLOR), 0);
  KeyShotPreColor(doc, s, 10, 2.0);
  for (int32_t fr : {0, 10, 50}) EXPECT_EQ(GetShotPreColor(doc, s, fr), 2.0);
  EXPECT_EQ(UnkeyShotPreColor(doc, s, 0, kDelKeysAll), 1);
  // After deleting everything the list holds one key, not none as it did in the new shot.
  ASSERT_EQ(KeyCount(doc, A_SHOT, s, SHOT_PRECOLOR), 1);
  EXPECT_EQ(KeyAt(doc, A_SHOT, s, SHOT_PRECOLOR, 0).frame, 0);
  EXPECT_EQ(GetShotPreColor(doc, s, 33), 1.0);

  KeyShotPreHue(doc, s, 4, 0.1);
  KeyShotPreHue(doc, s, 8, 0.2);
  EXPECT_EQ(FindShotPreHueKey(doc, s, 6), -1);
  EXPECT_EQ(FindShotPreHueKey(doc, s, 8), 1);
}

TEST_F(ShotPreTest, MotionListUnkeysAndFindsWithTwoComponents) {
  GenKeyCurve c(&doc, 2, A_SHOT, s, SHOT_GYRO_FIXMOT);
  c.SetKey2(12, 0.25, -0.5);
  // Index 1, because the key that a new shot has at frame 0 comes first.
  EXPECT_EQ(FindShotGyroFixMotKey(doc, s, 12), 1);
  EXPECT_EQ(FindShotGyroFixMotKey(doc, s, 11), -1);
  EXPECT_EQ(UnkeyShotGyroFixMot(doc, s, 0, kDelKeysAll), 1);
  ASSERT_EQ(KeyCount(doc, A_SHOT, s, SHOT_GYRO_FIXMOT), 1);
  // Both components must return to zero, not just the first.
  const GenKey k = KeyAt(doc, A_SHOT, s, SHOT_GYRO_FIXMOT, 0);
  EXPECT_EQ(k.val[0], 0.0);
  EXPECT_EQ(k.val[1], 0.0);
  EXPECT_EQ(k.keytype, 0);
}

TEST_F(ShotPreTest, AdvancedParametersFollowTheModel) {
  // The larger model goes first, so that slots 7 to 22 hold lists which the change to the smaller
  // model has to remove.
  SetLensType(3);  // 23 parameters
  EXPECT_EQ(doc.GetType(A_SHOT, s, SHOT_ADVPARM0 + 22), DT_LIS);
  SetLensType(4);  // 7 parameters: the rest are emptied
  for (int32_t i = 0; i < 7; ++i) {
    EXPECT_EQ(doc.GetSafeType(A_SHOT, s, SHOT_ADVPARM0 + i), DT_LIS) << i;
    EXPECT_EQ(GetShotAdvParm(doc, i, s, 3), LensParmDefault(4, i)) << i;
    EXPECT_EQ(KeyDefaultOf(doc, A_SHOT, s, SHOT_ADVPARM0 + i).keytype, kBreakKey);
  }
  for (int32_t i = 7; i < 23; ++i) EXPECT_EQ(doc.GetSafeType(A_SHOT, s, SHOT_ADVPARM0 + i), DT_NUL) << i;

  EXPECT_EQ(KeyShotAdvParm(doc, 3, s, 5, 1.2), 0);
  EXPECT_EQ(KeyShotAdvParm(doc, 3, s, 9, 1.2), 1);
  EXPECT_EQ(FindShotAdvParmKey(doc, 3, s, 9), 1);
  // Being animated depends on the values and not on the number of keys.
  EXPECT_FALSE(ShotAdvParmIsAnimated(doc, 3, s));  // equal values
  // Frame 9 already has a key, so this changes its value from 1.2 to 1.3 and adds none.
  KeyShotAdvParm(doc, 3, s, 9, 1.3);
  EXPECT_TRUE(ShotAdvParmIsAnimated(doc, 3, s));
  // Unkeying everything leaves no key: the identity value returns.
  EXPECT_EQ(UnkeyShotAdvParm(doc, 3, s, 0, kDelKeysAll), 0);
  EXPECT_EQ(KeyCount(doc, A_SHOT, s, SHOT_ADVPARM0 + 3), 0);
  // Parameter 3 of model 4 has the identity value 1.0, which now comes from the list without any
  // key.
  EXPECT_EQ(GetShotAdvParm(doc, 3, s, 9), 1.0);
}

// The lens of the preprocessor: whether it changes the image and whether it
// is animated, for the Classic and an advanced model.
TEST_F(ShotPreTest, LensNullAndAnimatedQuestions) {
  struct Case {
    const char* what;
    int32_t type;
    // A plain function pointer, so the lambdas below cannot capture; document and shot row are
    // passed in.
    void (*setup)(SceneDb&, int32_t);
    bool isNull, animated;
  };
  const Case cases[] = {
      {"new shot", 1, [](SceneDb&, int32_t) {}, true, false},
      {"eccentricity keyed 1.0 twice", 1,
       [](SceneDb& db, int32_t sh) {
         KeyShotPreEccentric(db, sh, 0, 1.0);
         KeyShotPreEccentric(db, sh, 50, 1.0);
       },
       true, false},
      {"eccentricity 1.0 then 1.1", 1,
       [](SceneDb& db, int32_t sh) {
         KeyShotPreEccentric(db, sh, 0, 1.0);
         KeyShotPreEccentric(db, sh, 50, 1.1);
       },
       false, true},
      {"constant distortion", 1, [](SceneDb& db, int32_t sh) { KeyShotPreDistort(db, sh, 3, 0.05); }, false,
       false},
      {"animated vertical scale", 1,
       [](SceneDb& db, int32_t sh) {
         KeyShotPreVScale(db, sh, 0, 1.0);
         // A step of 1e-12 already counts, so the comparison has no tolerance.
         KeyShotPreVScale(db, sh, 9, 1.0 + 1e-12);
       },
       false, true},
      {"NaN key counts as a change", 1,
       [](SceneDb& db, int32_t sh) {
         // NaN is unequal to everything, itself included, so two NaN keys differ from each other
         // as well as from the identity value.
         KeyShotPreQuartic(db, sh, 0, std::numeric_limits<double>::quiet_NaN());
         KeyShotPreQuartic(db, sh, 1, std::numeric_limits<double>::quiet_NaN());
       },
       false, true},
      {"fisheye at identity", 9, [](SceneDb&, int32_t) {}, true, false},
      {"fisheye scale keyed at identity", 9,
       [](SceneDb& db, int32_t sh) {
         // For model 9 parameter 4 has the identity 1.0, so two such keys neither change the image
         // nor animate it.
         KeyShotAdvParm(db, 4, sh, 0, 1.0);
         KeyShotAdvParm(db, 4, sh, 20, 1.0);
       },
       true, false},
      {"fisheye C2 off identity", 9, [](SceneDb& db, int32_t sh) { KeyShotAdvParm(db, 0, sh, 0, 0.01); }, false,
       false},
      {"fisheye centre animated", 9,
       [](SceneDb& db, int32_t sh) {
         KeyShotAdvParm(db, 6, sh, 0, 0.0);
         KeyShotAdvParm(db, 6, sh, 30, 0.1);
       },
       false, true},
      {"classic keys ignored by an advanced model", 2,
       [](SceneDb& db, int32_t sh) {
         // Model 2 takes its lens from the advanced parameters, so a distortion going from 0 to
         // 0.3 has no effect on either answer.
         KeyShotPreDistort(db, sh, 0, 0.0);
         KeyShotPreDistort(db, sh, 9, 0.3);
       },
       true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Takes back the edits of the previous case, so that its keys do not count in this one.
    doc.AbandonUndo();
    doc.BeginUndo();
    SetLensType(c.type);
    c.setup(doc, s);
    EXPECT_EQ(ShotPreLensIsNull(doc, s), c.isNull);
    EXPECT_EQ(ShotPreLensIsAnimated(doc, s), c.animated);
  }
}

TEST_F(ShotPreTest, StabiliserSettingsWithEitherFlag) {
  // The flag must make no difference to the outcome: both passes disturb the same settings and
  // expect the same values afterwards.
  for (bool create : {true, false}) {
    SCOPED_TRACE(create ? "create" : "reset");
    // Disturb everything first.
    KeyShotGyroFreq(doc, s, 7, 9.0);
    KeyShotGyroFixScl(doc, s, 3, 2.0);
    KeyShotGyroFixRot(doc, s, 30, 0.2);
    KeyShotGyroFixFov(doc, s, 0, 1.0);
    GenKeyCurve(&doc, 2, A_SHOT, s, SHOT_GYRO_FIXMOT).SetKey2(4, 1.0, 2.0);
    SetShotGyroMode(doc, s, 3);
    SetShotGyroOutHRes(doc, s, 640);
    SetShotGyroOutVRes(doc, s, 480);
    SetShotGyroOutAsp(doc, s, 4.0 / 3.0);
    // One point is enough to make both path lists non-empty, so the counts of 0 at the end show
    // that they were cleared.
    Tab<Vector> path;
    path.Append(Vector(1, 2, 3));
    SetShotGyroPath(doc, 0, s, path, 0, 0);
    SetShotGyroPath(doc, 1, s, path, 0, 0);

    InitShotStabParams(doc, s, create);

    struct ListCase {
      int32_t attr;
      double value;
      int32_t keytype;
    };
    // The third column is the key type of the list default, which is checked apart from the real
    // key.
    const ListCase lists[] = {{SHOT_GYRO_FREQ, 4.0, 1},
                              {SHOT_GYRO_FIXMOT, 0.0, 0},
                              {SHOT_GYRO_FIXSCL, 1.0, 0},
                              {SHOT_GYRO_FIXROT, 0.0, 0},
                              {SHOT_GYRO_FIXFOV, std::numbers::pi / 4, 1}};
    for (const ListCase& l : lists) {
      ASSERT_EQ(KeyCount(doc, A_SHOT, s, l.attr), 1) << l.attr;
      const GenKey k = KeyAt(doc, A_SHOT, s, l.attr, 0);
      EXPECT_EQ(k.frame, 0);
      EXPECT_EQ(k.val[0], l.value);
      const GenKey d = KeyDefaultOf(doc, A_SHOT, s, l.attr);
      // The list default carries frame -1, while the real key sits at frame 0.
      EXPECT_EQ(d.frame, -1);
      EXPECT_EQ(d.keytype, l.keytype) << l.attr;
      EXPECT_EQ(d.val[0], l.value);
    }
    EXPECT_EQ(GetShotGyroMode(doc, s), 0);
    EXPECT_EQ(doc.GetDouble(A_SHOT, s, SHOT_GYRO_MAXSCL), 2.0);
    EXPECT_EQ(doc.GetInt(A_SHOT, s, SHOT_GYRO_OUTHRES), 1920);
    EXPECT_EQ(doc.GetInt(A_SHOT, s, SHOT_GYRO_OUTVRES), 1080);
    // Exact comparison works because both sides come from the same division in double precision.
    EXPECT_EQ(doc.GetDouble(A_SHOT, s, SHOT_GYRO_OUTASP), 16.0 / 9.0);
    EXPECT_EQ(doc.GetCount(A_SHOT, s, SHOT_GYRO_ACT), 0);
    EXPECT_EQ(doc.GetCount(A_SHOT, s, SHOT_GYRO_REF), 0);
  }
}

TEST_F(ShotPreTest, GyroPathCopiesItsRangeAndZeroFillsTheRest) {
  Tab<Vector> path;
  for (int32_t i = 0; i < 4; ++i) path.Append(Vector(i + 1.0, 0, -i));
  // Entries keep their index: the list runs from 0 to 5, points 2 and 3 are copied to 2 and 3,
  // entries 0 and 1 lie before the range, and 4 and 5 lie past the end of the four-point path.
  SetShotGyroPath(doc, 1, s, path, 2, 5);
  ASSERT_EQ(doc.GetCount(A_SHOT, s, SHOT_GYRO_REF), 6);
  const Vector want[] = {{0, 0, 0}, {0, 0, 0}, {3, 0, -2}, {4, 0, -3}, {0, 0, 0}, {0, 0, 0}};
  for (int32_t i = 0; i < 6; ++i) {
    Vector v;
    doc.GetValue(DT_VEC, &v, 24, A_SHOT, s, SHOT_GYRO_REF, i);
    EXPECT_EQ(v, want[i]) << i;
  }
  // Selector 1 writes the reference list only; selector 0 stands for the other one.
  EXPECT_EQ(doc.GetCount(A_SHOT, s, SHOT_GYRO_ACT), 0);
  ClearShotGyroPath(doc, 1, s);
  EXPECT_EQ(doc.GetCount(A_SHOT, s, SHOT_GYRO_REF), 0);
  const std::string before = Dump(doc);
  // The path has four points, so 4 is the first index that is out of range.
  EXPECT_ZV_ASSERT(SetShotGyroPath(doc, 0, s, path, 4, 5), "first < path.Count()");
  EXPECT_ZV_ASSERT(SetShotGyroPath(doc, 0, s, path, 2, 1), "first <= last");
  // Both conditions must be tested before anything is written, so a refused call leaves the
  // document as it was.
  EXPECT_EQ(Dump(doc), before);
}

TEST_F(ShotPreTest, ChangesUndoAsOneGroup) {
  // Closes the group from SetUp, so that the one opened next holds these edits alone and one undo
  // step takes back all four.
  doc.AcceptUndo("setup");
  const std::string before = Dump(doc);
  doc.BeginUndo();
  KeyShotPreColor(doc, s, 3, 0.5);
  InitShotStabParams(doc, s, true);
  SetLensType(5);
  UnkeyShotPreHue(doc, s, 0, kDelKeysAll);
  doc.AcceptUndo("edit");
  EXPECT_NE(Dump(doc), before);
  doc.UndoStep();
  EXPECT_EQ(Dump(doc), before);
  doc.BeginUndo();
}

// Identity values, counts and names of the lens models; resets by mode.
TEST(LensParmsTest, ModelTables) {
  struct Case {
    int32_t type, count;
    // Indices of the parameters whose identity value is 1.0; the others have 0.0.
    std::initializer_list<int32_t> ones;
    const char* first;
    const char* last;
  };
  const Case cases[] = {
      {1, 0, {}, "", ""},
      {2, 8, {}, "C2", "VCTR"},
      {3, 23, {20, 21}, "CX02", "ROT"},
      {4, 7, {3, 4}, "Quadratic", "V Center"},
      {5, 14, {11, 12}, "C02", "ROT"},
      {6, 8, {}, "C2", "VCTR"},
      {7, 23, {20, 21}, "CX02", "ROT"},
      {8, 14, {11, 12}, "C02", "ROT"},
      {9, 8, {4, 5}, "C2", "VCTR"},
      {10, 8, {4, 5}, "C2", "VCTR"},
      {11, 8, {4, 5}, "C2", "VCTR"},
      {12, 8, {4, 5}, "C2", "VCTR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(ShotLensParmCount(c.type), c.count);
    EXPECT_EQ(ObjLensParmCount(c.type), c.count);
    // Runs past the model's own count up to LENS_PARM_MAX, so the unused indices must answer 0.0
    // too.
    for (int32_t i = 0; i < LENS_PARM_MAX; ++i) {
      bool one = false;
      for (int32_t k : c.ones) one |= k == i;
      EXPECT_EQ(LensParmDefault(c.type, i), one ? 1.0 : 0.0) << i;
    }
    EXPECT_STREQ(LensParmName(c.type, 0), c.count ? c.first : nullptr);
    // For model 1 the count is 0 and this asks for index -1, which must give null just like an
    // index past the end.
    EXPECT_STREQ(LensParmName(c.type, c.count - 1), c.count ? c.last : nullptr);
    EXPECT_STREQ(LensParmName(c.type, c.count), nullptr);
    EXPECT_EQ(IsAnamorphicLensType(c.type), c.type == 3 || c.type == 5 || c.type == 7 || c.type == 8);
  }
  EXPECT_STREQ(LensParmName(3, 9), "CY02");
  EXPECT_STREQ(LensParmName(4, 3), "Eccentricity");
  EXPECT_STREQ(LensParmName(9, 5), "AngFac");
  // Models are numbered 1 to 12, so 0 and 13 are the nearest values outside.
  for (int32_t bad : {0, 13, -1}) EXPECT_ZV_ASSERT(ShotLensParmCount(bad), "0");
}

TEST_F(ShotPreTest, ResetLensParmsModes) {
  SetLensType(4);
  // Parameter 0 keyed, parameter 1 given a wrong default: mode 0 replaces
  // only the second; mode 1 replaces all seven.
  KeyShotAdvParm(doc, 0, s, 4, 0.2);
  // Parameter 1 of model 4 has the identity 0.0, so the 0.7 makes this list default wrong.
  const GenKey wrong{{0.7, 0, 0}, -1, 1};
  doc.SetListDefault(DT_GENKEY, &wrong, 32, A_SHOT, s, SHOT_ADVPARM0 + 1);
  // The result is the number of lists that were reset. Parameter 0 does not count, since its list
  // default is still right, and its key survives.
  EXPECT_EQ(ResetLensParms(doc, 4, LENS_ROW_SHOT, s, SHOT_ADVPARM0, LENS_RESET_CHANGED), 1);
  EXPECT_EQ(KeyCount(doc, A_SHOT, s, SHOT_ADVPARM0), 1);
  EXPECT_EQ(KeyDefaultOf(doc, A_SHOT, s, SHOT_ADVPARM0 + 1).val[0], 0.0);
  // A missing list is made in mode 0 as well.
  doc.PutNode(nullptr, A_SHOT, s, SHOT_ADVPARM0 + 6);
  EXPECT_EQ(ResetLensParms(doc, 4, LENS_ROW_SHOT, s, SHOT_ADVPARM0, LENS_RESET_CHANGED), 1);
  // Here the lists are rebuilt whether they are right or not, which also drops the key on
  // parameter 0.
  EXPECT_EQ(ResetLensParms(doc, 4, LENS_ROW_SHOT, s, SHOT_ADVPARM0, LENS_RESET_ALL), 7);
  EXPECT_EQ(KeyCount(doc, A_SHOT, s, SHOT_ADVPARM0), 0);
  // Shots have no parameter modes: mode 2 resets every parameter.
  EXPECT_EQ(ResetLensParms(doc, 4, LENS_ROW_SHOT, s, SHOT_ADVPARM0, LENS_RESET_SOLVED), 7);
  // Changing to a model with fewer parameters counts the emptied slots.
  EXPECT_EQ(ResetLensParms(doc, 1, LENS_ROW_SHOT, s, SHOT_ADVPARM0, LENS_RESET_ALL), 7);
  // A preset-like row: the lens model at attribute 120 of the row.
  doc.SetInt(2, A_SHOT, s, SHOT_PRELENSTYPE);
  // The model is not passed in but read from the row, so the type has to be stored first. Model 2
  // has eight parameters: slot 7 is the last list and slot 8 is empty.
  ResetAdvLensParms(doc, A_SHOT, s, LENS_RESET_ALL);
  EXPECT_EQ(doc.GetSafeType(A_SHOT, s, SHOT_ADVPARM0 + 7), DT_LIS);
  EXPECT_EQ(doc.GetSafeType(A_SHOT, s, SHOT_ADVPARM0 + 8), DT_NUL);
}

TEST(ShotParmUndoTextTest, PanelNames) {
  EXPECT_STREQ(ShotParmUndoText(SHOT_PRECOLOR), "Set color level");
  EXPECT_STREQ(ShotParmUndoText(SHOT_PREECCENTRIC), "eccentricity");
  // The second argument picks the component of a two-value list: 0 for u and 1 for v.
  EXPECT_STREQ(ShotParmUndoText(SHOT_GYRO_FIXMOT, 0), "stabilizer motion u");
  EXPECT_STREQ(ShotParmUndoText(SHOT_GYRO_FIXMOT, 1), "stabilizer motion v");
  EXPECT_STREQ(ShotParmUndoText(SHOT_GYRO_FIXFOV), "field of view");
  // Advanced parameters have no fixed text here, so a caller must be ready for null.
  EXPECT_EQ(ShotParmUndoText(SHOT_ADVPARM0), nullptr);
}

}  // namespace
