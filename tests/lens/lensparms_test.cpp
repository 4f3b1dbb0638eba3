/*
 * Checks the fixed tables that describe each lens model's parameters, then the functions that set
 * and reset those parameters in a scene. The table tests compare names, ranges, defaults and list
 * positions with literal rows, and also pin what an unknown model or index gives. The reset tests
 * share a fixture with one camera row; their steps build on each other's state, and each step that
 * changes something is undone and redone against a text dump of the scene.
 */
#include "lens/lensparms.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "scenedb/genkey.h"
#include "scenedb/objattr.h"
#include "scenedb/scene.h"
#include "scenedb/testkit.h"
#include "support/expect_assert.h"

namespace {

TEST(LensModelTablesTest, ListOrderCountsAndCentres) {
  struct Row {
    int32_t model;
    const char* text;
    int32_t pos, count, centre, dialog;
  };
  const Row rows[] = {{1, "Classic", 0, 0, -1, 232},
                      {2, "Radial 4th-order", 2, 8, 6, 255},
                      {3, "Anamorphic 6th-order", 4, 23, 18, 256},
                      {4, "Radial+Squash", 1, 7, 5, 258},
                      {5, "Anamorphic, Merged 6th-order", 5, 14, 9, 257},
                      {6, "Std. Radial 4th-order", 3, 8, 6, 255},
                      {7, "Std. Anamorphic 6th-order", 6, 23, 18, 256},
                      {8, "Std. Anamorphic, Merged 6th-order", 7, 14, 9, 257},
                      {9, "Fisheye, Stereographic", 8, 8, 6, 262},
                      {10, "Fisheye, Equidistant", 9, 8, 6, 262},
                      {11, "Fisheye, Equisolid", 10, 8, 6, 262},
                      {12, "Fisheye, Orthographic", 11, 8, 6, 262}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.model);
    EXPECT_STREQ(LensModelListText(r.model), r.text);
    EXPECT_EQ(LensModelListPos(r.model), r.pos);
    // List position and model number are separate orders, so the two lookups must invert each
    // other: model 4 is at position 1, and position 1 gives model 4.
    EXPECT_EQ(LensModelAtListPos(r.pos), r.model);
    EXPECT_EQ(ObjLensParmCount(r.model), r.count);
    EXPECT_EQ(ShotLensParmCount(r.model), r.count);
    EXPECT_EQ(LensModelCenterIndex(r.model), r.centre);
    EXPECT_EQ(LensModelMainParm(r.model), r.model == 1 ? -1 : 0);
    EXPECT_EQ(LensModelDialog(r.model), r.dialog);
    if (r.model > 1) {
      EXPECT_STREQ(LensParmName(r.model, r.centre), r.model == 4 ? "H Center" : "HCTR");
      // The centre takes two neighbouring slots, horizontal then vertical, and neither may be
      // animated. For model 2 these are 6 and 7.
      EXPECT_TRUE(LensParmNoAnimation(r.model, r.centre));
      EXPECT_TRUE(LensParmNoAnimation(r.model, r.centre + 1));
      EXPECT_FALSE(LensParmNoAnimation(r.model, 0));
    }
    // The count is one past the last valid index, so it has no name, and neither has -1.
    EXPECT_EQ(LensParmName(r.model, r.count), nullptr);
    EXPECT_EQ(LensParmName(r.model, -1), nullptr);
  }
  // Unknown input falls back to the first entry: a bad model gives position 0 and a bad position
  // gives model 1.
  EXPECT_EQ(LensModelListPos(13), 0);
  EXPECT_EQ(LensModelAtListPos(-1), 1);
  EXPECT_EQ(LensModelAtListPos(12), 1);
  // The count, centre and main-parameter lookups assert on an unknown model. The per-parameter
  // ones answer with neutral values instead: no name, the range -25 to 25, a factor of 1 and no
  // animation.
  for (int32_t bad : {0, 13, -1}) {
    EXPECT_ZV_ASSERT(ObjLensParmCount(bad), "0");
    EXPECT_ZV_ASSERT(LensModelCenterIndex(bad), "0");
    EXPECT_ZV_ASSERT(LensModelMainParm(bad), "0");
    EXPECT_EQ(LensParmName(bad, 0), nullptr);
    EXPECT_EQ(LensParmMin(bad, 0), -25.0);
    EXPECT_EQ(LensParmMax(bad, 0), 25.0);
    EXPECT_EQ(LensParmRescaleFactor(bad, 0, 2.0), 1.0);
    EXPECT_TRUE(LensParmNoAnimation(bad, 0));
  }
}

TEST(LensModelTablesTest, ParameterRows) {
  struct Row {
    int32_t model, i;
    const char* name;
    double identity, lo, hi, rescale2;  // rescale factor for x = 2
    bool noAnim;
  };
  // 5 and 15 degrees in radians. ROT runs from -15 to 5 degrees in model 3 and from -5 to 15 in
  // model 5.
  const double d5 = 0.08726646259971647, d15 = 0.2617993877991494;
  // The factor is x raised to a power that depends on the parameter. With x = 2, "Quadratic" gives
  // 4, "Cubic" 8 and C66 64, a centre offset gives 2, and a scale or an angle gives 1. C2 of
  // fisheye model 9 is not rescaled, unlike C2 of model 2.
  const Row rows[] = {
      {4, 0, "Quadratic", 0, -25, 25, 4, false},   {4, 1, "Cubic", 0, -25, 25, 8, false},
      {4, 2, "Quartic", 0, -25, 25, 16, false},    {4, 3, "Eccentricity", 1, -10, 10, 1, false},
      {4, 4, "VScale", 1, 0, 25, 1, false},        {4, 5, "H Center", 0, -25, 25, 2, true},
      {2, 0, "C2", 0, -25, 25, 4, false},          {2, 1, "U2", 0, -25, 25, 2, false},
      {6, 3, "C4", 0, -25, 25, 16, false},         {2, 4, "U4", 0, -25, 25, 8, false},
      {6, 5, "V4", 0, -25, 25, 8, false},          {2, 7, "VCTR", 0, -25, 25, 2, true},
      {3, 1, "CX22", 0, -25, 25, 4, false},        {3, 4, "CX44", 0, -25, 25, 16, false},
      {7, 17, "CY66", 0, -25, 25, 64, false},      {3, 20, "HSCL", 1, 0.1, 10, 1, false},
      {3, 22, "ROT", 0, -d15, d5, 1, true},        {5, 8, "C66", 0, -25, 25, 64, false},
      {8, 12, "VSCL", 1, 0.1, 10, 1, false},       {5, 13, "ROT", 0, -d5, d15, 1, true},
      {9, 0, "C2", 0, -25, 25, 1, false},          {10, 4, "Scale", 1, 0, 20, 1, false},
      {11, 5, "AngFac", 1, 0, 2, 1, false},        {12, 6, "HCTR", 0, -25, 25, 2, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.model << "/" << r.i);
    EXPECT_STREQ(LensParmName(r.model, r.i), r.name);
    EXPECT_EQ(LensParmDefault(r.model, r.i), r.identity);
    EXPECT_EQ(LensParmMin(r.model, r.i), r.lo);
    EXPECT_EQ(LensParmMax(r.model, r.i), r.hi);
    EXPECT_EQ(LensParmRescaleFactor(r.model, r.i, 2.0), r.rescale2);
    EXPECT_EQ(LensParmNoAnimation(r.model, r.i), r.noAnim);
  }
  // The identity lies inside every parameter's range.
  for (int32_t m = 2; m <= 12; ++m)
    for (int32_t i = 0; i < ObjLensParmCount(m); ++i) {
      EXPECT_LE(LensParmMin(m, i), LensParmDefault(m, i));
      EXPECT_GE(LensParmMax(m, i), LensParmDefault(m, i));
    }
}

TEST(LensModelTablesTest, IdentityTests) {
  // Sized for model 3, the longest list, and reused for the shorter ones, which read just their
  // own leading entries.
  double p[23];
  for (int32_t i = 0; i < 23; ++i) p[i] = LensParmDefault(3, i);
  EXPECT_TRUE(Anamorphic6IsIdentity(p));
  // The comparison is exact: even 1e-300 of rotation makes the lens count as distorting.
  p[22] = 1e-300;
  EXPECT_FALSE(Anamorphic6IsIdentity(p));
  for (int32_t i = 0; i < 14; ++i) p[i] = LensParmDefault(5, i);
  EXPECT_TRUE(Merged6IsIdentity(p));
  p[11] = 0.0;
  EXPECT_FALSE(Merged6IsIdentity(p));
  for (int32_t i = 0; i < 7; ++i) p[i] = LensParmDefault(4, i);
  EXPECT_TRUE(RadialSquashIsIdentity(p));
  // NaN equals nothing, not even the default, so it must not pass for identity.
  p[0] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(RadialSquashIsIdentity(p));
}

// One camera row (table 3) with a few attributes, short of the parameter slots.
class LensResetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Kept out of the undo history, so the steps undone in the tests are their own.
    Unrecorded(db, [&] {
      for (int32_t t = 0; t <= LENS_ROW_OBJECT; ++t) db.MakeNode(t);
      db.MakeNode(LENS_ROW_OBJECT, 0);
      db.SetInt(3, LENS_ROW_OBJECT, 0, OBJ_ADVLENSTYPE);
      // Modes of the first five parameters. Three of them, at indices 1 to 3, are nonzero, which
      // is where the count of 3 for LENS_RESET_SOLVED comes from.
      const char modes[] = {0, 1, 2, 3, 0};
      db.MakeList(DT_CHAR, modes, 1, LENS_ROW_OBJECT, 0, OBJ_ADVPARMMODE);
      for (int32_t i = 0; i < 5; ++i) db.SetValue(DT_CHAR, &modes[i], 1, LENS_ROW_OBJECT, 0, OBJ_ADVPARMMODE, i);
    });
  }
  // Reads the first value of the list's default key, so the slot must already hold a list.
  double DefaultOf(int32_t attr) const {
    const ListHdr* l = static_cast<const ListHdr*>(db.GetNode(LENS_ROW_OBJECT, 0, attr));
    return static_cast<const GenKey*>(l->Default())->val[0];
  }
  SceneDb db;
};

TEST_F(LensResetTest, ModesCountsAndUndo) {
  struct Step {
    int32_t model, mode, changed;
  };
  // Each step from the state the previous one left.
  const Step steps[] = {
      {3, LENS_RESET_CHANGED, 23},  // 23 lists made; the row is not grown past them
      {3, LENS_RESET_CHANGED, 0},    // at identity already
      {3, LENS_RESET_SOLVED, 3},     // parameters whose mode is 1 to 3
      {3, LENS_RESET_ALL, 23},
      {2, LENS_RESET_CHANGED, 15},  // model 2's eight lists are at identity already; model 3's others go
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << s.model << "/" << s.mode);
    const std::string before = Dump(db);
    db.BeginUndo();
    EXPECT_EQ(ResetLensParms(db, s.model, LENS_ROW_OBJECT, 0, OBJ_ADVPARM0, s.mode), s.changed);
    db.AcceptUndo("reset");
    const std::string after = Dump(db);
    if (s.changed == 0) {
      EXPECT_EQ(after, before);
      continue;
    }
    // Redo comes last so that the next step starts from the changed state, not from the one before
    // it.
    db.UndoStep();
    EXPECT_EQ(Dump(db), before);
    db.RedoStep();
    EXPECT_EQ(Dump(db), after);
  }
  // The row keeps its 23 parameter slots although model 2 uses only eight of them.
  EXPECT_EQ(db.GetSafeCount(LENS_ROW_OBJECT, 0), OBJ_ADVPARM0 + 23);
  EXPECT_EQ(DefaultOf(OBJ_ADVPARM0 + 7), 0.0);
  // "Manual" parameters keep their values in mode 2.
  db.BeginUndo();
  SetLensParmConstant(true, db, 0.5, LENS_ROW_OBJECT, 0, OBJ_ADVPARM0 + 0);
  SetLensParmConstant(true, db, 0.5, LENS_ROW_OBJECT, 0, OBJ_ADVPARM0 + 1);
  // With the first argument false, a value that is already stored counts as no change and returns
  // 0.
  EXPECT_EQ(SetLensParmConstant(false, db, 0.5, LENS_ROW_OBJECT, 0, OBJ_ADVPARM0 + 1), 0);
  // Parameter 0 has mode 0 and keeps its 0.5, while parameter 1 has mode 1 and goes back to 0.
  EXPECT_EQ(ResetLensParms(db, 2, LENS_ROW_OBJECT, 0, OBJ_ADVPARM0, LENS_RESET_SOLVED), 3);
  db.AcceptUndo("solved");
  EXPECT_EQ(DefaultOf(OBJ_ADVPARM0 + 0), 0.5);
  EXPECT_EQ(DefaultOf(OBJ_ADVPARM0 + 1), 0.0);
  // One parameter back to the model's identity.
  db.BeginUndo();
  // The model must be stored first, since ResetObjLensParm is not given one: slot 3 rests at 1 in
  // model 4 but at 0 in model 2. The 7.0 set in between makes the reset visible.
  db.SetInt(4, LENS_ROW_OBJECT, 0, OBJ_ADVLENSTYPE);
  SetLensParmConstant(true, db, 7.0, LENS_ROW_OBJECT, 0, OBJ_ADVPARM0 + 3);
  ResetObjLensParm(db, 3, 0);
  db.AcceptUndo("one");
  EXPECT_EQ(DefaultOf(OBJ_ADVPARM0 + 3), 1.0);  // the eccentricity
}

}  // namespace
