/*
 * Checks how script names reach scene attributes: a name is looked up in a descriptor table, or
 * among the user attributes, and the matching element of the document is read or written. Every
 * test builds its own interpreter on the fixture's document and most of them set the globals
 * "frame" or "axisMode" before a call, because those two decide which element is used and which
 * way positions are turned. The fixture keeps one undo group open around the whole test body, so
 * the writes need no group of their own. Setters answer 1 when they took the value and 0 when they
 * did not.
 */
#include "scene/kdvattr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "kodrel/interp.h"
#include "kodrel/testkit.h"
#include "scene/testkit.h"
#include "scenedb/genkey.h"
#include "scenedb/objattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"

namespace {

class KdvAttr : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    MakeScene(doc);
    // The group opens once the scene exists and is closed in TearDown before the base class shuts
    // down, so a test body must not open another one.
    doc.BeginUndo();
  }
  void TearDown() override {
    doc.AcceptUndo("test");
    DocTest::TearDown();
  }
  // The temporary hold lives until the end of the full statement, so the new number is still held
  // while Assign runs.
  void SetGlobal(KdvInterp& in, const char* name, double v) {
    in.LookupGlobal(name)->Assign(KdvHold(NewDoubleThing(&in, v, 1)).Get());
  }
  // Puts the value in a hold of its own, so a caller can pass a fresh result straight in. Null
  // gives an empty vector; the buffer has room for the largest value used here, a transform of 4
  // rows by 3.
  std::vector<double> Comps(KdvRef* v) {
    KdvHold h(v);
    double c[12];
    const int32_t n = v ? v->GetVector(c) : 0;
    return std::vector<double>(c, c + n);
  }

  SceneDoc doc;
};

// The row with a null name ends the table. "v" uses OBJ_ATTR_COUNT as the slot of a vector that
// the axis test stores itself.
const AttrDesc kTable[] = {
    {"ad", 0, OBJ_ANADIST, -1, -1},
    {"squash", ATTR_ANGLE, OBJ_SQUASHFOV, -1, -1},
    {"weight", 0, OBJ_WEIGHT, -1, -1},
    {"id", ATTR_READONLY, OBJ_RUID, -1, -1},
    {"v", ATTR_POSITION, OBJ_ATTR_COUNT, -1, -1},
    {"pivot", ATTR_POSITION, OBJ_PIVOT, -1, -1},
    {nullptr, 0, 0, -1, -1},
};

// Both rows read the same attribute and differ only in ATTR_SHOTFRAME, so a different result can
// only come from that flag. kAttrFrame makes the global "frame" choose the element.
const AttrDesc kShotTable[] = {
    {"skip", ATTR_SHOTFRAME, SHOT_SKIPFRAME, kAttrFrame, -1},
    {"skipAll", 0, SHOT_SKIPFRAME, kAttrFrame, -1},
    {nullptr, 0, 0, -1, -1},
};

TEST_F(KdvAttr, AnimatedSuffixes) {
  KdvInterp in(&doc, true);
  GenKeyCurve c(&doc, 1, A_OBJECT, 0, OBJ_ANADIST);
  // Drops whatever keys the curve may have, so that 10 and 20 are the only ones and keys[0] below
  // is the key at frame 10.
  c.DeleteKeys(0, kDelKeysAll, false);
  c.SetKey1(10, 2.0);
  c.SetKey1(20, 4.0);
  // The type is read back through a new curve object rather than written here as a number, so the
  // test does not depend on the type SetKey1 gives a key.
  const int32_t type10 = GenKeyCurve(&doc, 1, A_OBJECT, 0, OBJ_ANADIST).keys[0].keytype;
  // Frame 15 lies midway between the keys and reads 3.0, halfway from 2.0 to 4.0; frame 30 is past
  // the last key and holds its 4.0. Frame 11 has no key, so its key type reads 0 although the
  // channel is animated.
  struct Case {
    int32_t frame;
    const char* name;
    double want;
  } reads[] = {
      {10, "adIsKeyed", 1}, {11, "adIsKeyed", 0}, {11, "adAnimated", 1}, {10, "adKeyType", static_cast<double>(type10)}, {11, "adKeyType", 0},
      {10, "ad", 2.0},      {20, "ad", 4.0},      {15, "ad", 3.0},       {30, "ad", 4.0},
      // Suffixes mean nothing on values that are not animated.
      {10, "weightIsKeyed", doc.GetDouble(A_OBJECT, 0, OBJ_WEIGHT)},
      {10, "weightAnimated", doc.GetDouble(A_OBJECT, 0, OBJ_WEIGHT)},
  };
  for (const Case& r : reads) {
    SetGlobal(in, "frame", r.frame);
    KdvHold v(KdvGetTableAttr(in, r.name, kTable, 1, A_OBJECT, 0));
    ASSERT_TRUE(v) << r.name << " at " << r.frame;
    EXPECT_DOUBLE_EQ(v->ToDouble(), r.want) << r.name << " at " << r.frame;
  }
  // Keying a frame between keys keeps the curve's value there.
  SetGlobal(in, "frame", 13);
  const double before = KdvHold(KdvGetTableAttr(in, "ad", kTable, 1, A_OBJECT, 0))->ToDouble();
  KdvHold one(NewDoubleThing(&in, 1, 1));
  EXPECT_EQ(KdvSetTableAttr(in, one.Get(), "adIsKeyed", kTable, A_OBJECT, 0), 1);
  EXPECT_EQ(KdvHold(KdvGetTableAttr(in, "adIsKeyed", kTable, 1, A_OBJECT, 0))->ToDouble(), 1);
  EXPECT_DOUBLE_EQ(KdvHold(KdvGetTableAttr(in, "ad", kTable, 1, A_OBJECT, 0))->ToDouble(), before);
  // The key type belongs to the key at the current frame, so this write relies on frame 13 having
  // been keyed just above.
  KdvHold type(NewDoubleThing(&in, 3, 1));
  EXPECT_EQ(KdvSetTableAttr(in, type.Get(), "adKeyType", kTable, A_OBJECT, 0), 1);
  EXPECT_EQ(KdvHold(KdvGetTableAttr(in, "adKeyType", kTable, 1, A_OBJECT, 0))->ToDouble(), 3);
  // 0 unkeys the frame; a negative value every key from the frame on.
  KdvHold zero(NewDoubleThing(&in, 0, 1)), minus(NewDoubleThing(&in, -1, 1));
  EXPECT_EQ(KdvSetTableAttr(in, zero.Get(), "adIsKeyed", kTable, A_OBJECT, 0), 1);
  EXPECT_EQ(KdvHold(KdvGetTableAttr(in, "adIsKeyed", kTable, 1, A_OBJECT, 0))->ToDouble(), 0);
  // Frame 13 is unkeyed again, which leaves 10 and 20. From frame 15 on there is only 20 to
  // delete, so the key at 10 must survive.
  SetGlobal(in, "frame", 15);
  EXPECT_EQ(KdvSetTableAttr(in, minus.Get(), "adIsKeyed", kTable, A_OBJECT, 0), 1);
  GenKeyCurve after(&doc, 1, A_OBJECT, 0, OBJ_ANADIST);
  ASSERT_EQ(after.nkeys, 1);
  EXPECT_EQ(after.keys[0].frame, 10);
  // A suffix written on a plain value sets the value.
  KdvHold three(NewDoubleThing(&in, 3, 1));
  EXPECT_EQ(KdvSetTableAttr(in, three.Get(), "weightIsKeyed", kTable, A_OBJECT, 0), 1);
  EXPECT_EQ(doc.GetDouble(A_OBJECT, 0, OBJ_WEIGHT), 3);
}

TEST_F(KdvAttr, AnglesReadOnlyAndWrongKinds) {
  KdvInterp in(&doc, true);
  doc.SetDouble(0.5, A_OBJECT, 0, OBJ_SQUASHFOV);
  // The document holds radians and scripts see degrees: 0.5 * 180 / pi = 28.6478897565. The write
  // below goes the other way, 90 degrees to pi / 2.
  EXPECT_NEAR(KdvHold(KdvGetTableAttr(in, "squash", kTable, 1, A_OBJECT, 0))->ToDouble(), 28.6478897565, 1e-10);
  KdvHold ninety(NewDoubleThing(&in, 90, 1));
  EXPECT_EQ(KdvSetTableAttr(in, ninety.Get(), "squash", kTable, A_OBJECT, 0), 1);
  EXPECT_NEAR(doc.GetDouble(A_OBJECT, 0, OBJ_SQUASHFOV), 1.5707963268, 1e-10);
  // Read-only, unknown, missing and wrong-kind values store nothing.
  KdvHold text(NewStringThing(&in, "7", 1));
  EXPECT_EQ(KdvSetTableAttr(in, ninety.Get(), "id", kTable, A_OBJECT, 0), 0);
  EXPECT_EQ(KdvSetTableAttr(in, ninety.Get(), "nosuch", kTable, A_OBJECT, 0), 0);
  EXPECT_EQ(KdvSetTableAttr(in, nullptr, "weight", kTable, A_OBJECT, 0), 0);
  // The text would parse as 7, but a string is not converted for a number attribute.
  EXPECT_EQ(KdvSetTableAttr(in, text.Get(), "weight", kTable, A_OBJECT, 0), 0);
  EXPECT_EQ(KdvGetTableAttr(in, "nosuch", kTable, 1, A_OBJECT, 0), nullptr);
  // A 64-bit identity reads as decimal text.
  Str id;
  // Text keeps all digits of the identity; a double is exact only up to 2^53.
  KdvHold(KdvGetTableAttr(in, "id", kTable, 1, A_OBJECT, 0))->GetText(id);
  EXPECT_EQ(std::string(id.Text()), std::to_string(doc.GetLongId(A_OBJECT, 0, OBJ_RUID)));
}

// Mode 1 turns a stored (x, y, z) into (x, z, -y), so (1, 2, 3) reads as (1, 3, -2). Writing
// applies the inverse, (x, -z, y), which gives (1, 2, 3) back.
TEST_F(KdvAttr, AxisModeOneTurnsInternalPositionsIntoYUp) {
  KdvInterp in(&doc, true);
  SetGlobal(in, "axisMode", 1);
  const Vector internal(1, 2, 3);
  doc.SetVector(internal, A_OBJECT, 0, OBJ_ATTR_COUNT);
  EXPECT_EQ(Comps(KdvGetTableAttr(in, "v", kTable, 1, A_OBJECT, 0)), (std::vector<double>{1, 3, -2}));
  const double user[3] = {1, 3, -2};
  KdvHold w(NewVectorThing(&in, user, 1));
  // Replaces the vector stored above, so the match below has to come from KdvSetTableAttr.
  doc.SetVector(Vector(), A_OBJECT, 0, OBJ_ATTR_COUNT);
  EXPECT_EQ(KdvSetTableAttr(in, w.Get(), "v", kTable, A_OBJECT, 0), 1);
  Vector stored;
  doc.GetValue(DT_VEC, &stored, sizeof stored, A_OBJECT, 0, OBJ_ATTR_COUNT);
  EXPECT_EQ(stored.x, 1);
  EXPECT_EQ(stored.y, 2);
  EXPECT_EQ(stored.z, 3);
  EXPECT_EQ(Comps(VectorAttr(&in, &internal.x, "vec", 2, nullptr, 1)), (std::vector<double>{1, 3, -2}));
  Vector back(1, 3, -2);
  in.VectorFromUser(back, 0);
  EXPECT_EQ(back.x, 1);
  EXPECT_EQ(back.y, 2);
  EXPECT_EQ(back.z, 3);
}

TEST_F(KdvAttr, TransAndTransformFromUserUndoEachOther) {
  KdvInterp in(&doc, true);
  Transform t;
  // Three different angles and an offset with mixed signs make a swapped axis or a lost sign show
  // up in some entry.
  t.RotFromAnglesZXY(Vector(0.3, -0.7, 1.1));
  t.SetRow(3, Vector(4, -5, 6));
  for (int32_t mode = 0; mode <= 2; ++mode)
    for (uint32_t flags : {2u, 6u}) {
      SetGlobal(in, "axisMode", mode);
      KdvHold v(TransformAttr(&in, t, "trans", flags, nullptr, 1));
      double m[12];
      // Must stop the test on a mismatch, since all 12 doubles are copied into the matrix next.
      ASSERT_EQ(v->GetVector(m), 12);
      Transform back;
      std::memcpy(back.m, m, sizeof m);
      in.TransformFromUser(back, flags);
      // Near 6, the largest entry, neighbouring doubles are about 9e-16 apart, so the round trip
      // may be off there by one step at most.
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(back.m[r][c], t.m[r][c], 1e-15) << mode << " " << flags;
    }
}

TEST_F(KdvAttr, InterlacedShotsHalveTheFrame) {
  KdvInterp in(&doc, true);
  // Each element holds its own frame number, so the value read tells which element was picked.
  for (int32_t f = 0; f < 10; ++f) {
    const unsigned char v = static_cast<unsigned char>(f);
    doc.SetValue(DT_CHAR, &v, 1, A_SHOT, 0, SHOT_SKIPFRAME, f);
  }
  // Interlace 1 and 2 read element frame / 2 in whole numbers: 7 gives 3 and 8 gives 4. Settings 0
  // and 3 use the frame as it is, and so does "skipAll", whatever the interlace.
  struct Case {
    int32_t interlace;
    const char* name;
    int32_t frame;
    double want;
  } cases[] = {{0, "skip", 7, 7}, {1, "skip", 7, 3}, {2, "skip", 7, 3}, {2, "skip", 8, 4},
               {3, "skip", 7, 7}, {1, "skipAll", 7, 7}};
  for (const Case& c : cases) {
    doc.SetInt(c.interlace, A_SHOT, 0, SHOT_INTLC);
    SetGlobal(in, "frame", c.frame);
    KdvHold v(KdvGetTableAttr(in, c.name, kShotTable, 1, A_SHOT, 0));
    ASSERT_TRUE(v) << c.interlace << " " << c.name;
    EXPECT_EQ(v->ToDouble(), c.want) << c.interlace << " " << c.name;
  }
}

TEST_F(KdvAttr, UserAttributes) {
  KdvInterp in(&doc, true);
  KdvHold five(NewDoubleThing(&in, 5, 1)), name(NewStringThing(&in, "Score", 1)), text(NewStringThing(&in, "x", 1));
  KdvHold out;
  Args add{name.Get(), five.Get()};
  EXPECT_EQ(KdvUserAttrMethod(in, "AddAttr", A_OBJECT, OBJ_UATTR, add.tab, out, 1), 1);
  // Defaults until a row has its own value; names in any case.
  ASSERT_EQ(KdvGetUserAttr(in, "score", A_OBJECT, 0, OBJ_UATTR, out), 1);
  EXPECT_EQ(out->ToDouble(), 5);
  EXPECT_EQ(KdvSetUserAttr(in, "SCORE", text.Get(), A_OBJECT, 0, OBJ_UATTR), 1);
  ASSERT_EQ(KdvGetUserAttr(in, "Score", A_OBJECT, 0, OBJ_UATTR, out), 1);
  // A row's own value need not be of the default's kind: the default is a number, this one a
  // string.
  EXPECT_EQ(out->Kind(), VK_STRING);
  EXPECT_EQ(KdvSetUserAttr(in, "other", text.Get(), A_OBJECT, 0, OBJ_UATTR), 0);  // not defined
  Args def{name.Get()};
  // DefAttr still answers 5 after the object got its own value, as the default is kept apart from
  // the rows.
  EXPECT_EQ(KdvUserAttrMethod(in, "DefAttr", A_OBJECT, OBJ_UATTR, def.tab, out, 1), 1);
  EXPECT_EQ(out->ToDouble(), 5);
  // Wrong arguments are not its calls.
  Args bad{five.Get()};
  // RemAttr wants a name, not a number, and AddAttr wants a default after the name. The answer 0
  // says the call was not handled.
  EXPECT_EQ(KdvUserAttrMethod(in, "RemAttr", A_OBJECT, OBJ_UATTR, bad.tab, out, 1), 0);
  EXPECT_EQ(KdvUserAttrMethod(in, "AddAttr", A_OBJECT, OBJ_UATTR, def.tab, out, 1), 0);
  EXPECT_EQ(KdvUserAttrMethod(in, "Other", A_OBJECT, OBJ_UATTR, def.tab, out, 1), 0);
  // "RemAttr" of a name never defined still removes it from the rows that have it.
  doc.SetString("loose", A_OBJECT, 0, OBJ_UATTR, 2);
  // Name and value lie side by side in OBJ_UATTR: "score" has elements 0 and 1, so "loose" goes
  // into 2 and 3.
  doc.SetDouble(1, A_OBJECT, 0, OBJ_UATTR, 3);
  KdvHold loose(NewStringThing(&in, "LOOSE", 1));
  Args rem{loose.Get()};
  EXPECT_EQ(KdvUserAttrMethod(in, "RemAttr", A_OBJECT, OBJ_UATTR, rem.tab, out, 1), 1);
  EXPECT_EQ(KdvFindUserAttr(in, A_OBJECT, 0, OBJ_UATTR, "loose"), -1);
  EXPECT_EQ(KdvFindUserAttr(in, A_OBJECT, 0, OBJ_UATTR, "score"), 0);
  // With a defined name, RemAttr drops the definition as well as the values, so the read at the
  // end finds no default to fall back on.
  EXPECT_EQ(KdvUserAttrMethod(in, "RemAttr", A_OBJECT, OBJ_UATTR, def.tab, out, 1), 1);
  EXPECT_EQ(KdvFindUserAttr(in, A_OBJECT, 0, OBJ_UATTR, "score"), -1);
  EXPECT_EQ(KdvFindUserAttrDef(in, A_OBJECT, "score"), -1);
  EXPECT_EQ(KdvGetUserAttr(in, "score", A_OBJECT, 0, OBJ_UATTR, out), 0);
}

}  // namespace
