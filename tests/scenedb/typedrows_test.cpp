// Typed rows: each named value of a tracker, object, shot or mesh row reads
// as the checked path read of its attribute (GetSafeType, then the value; the
// default otherwise), for rows that are there, empty, missing, hold values
// of another type or a datum of a damaged length.
#include "scenedb/typedrows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/str.h"
#include "numeric/xform.h"
#include "scenedb/genkey.h"
#include "scenedb/geohslots.h"
#include "scenedb/meshrecs.h"
#include "scenedb/pathkey.h"
#include "scenedb/typededit.h"
#include "scenedb/node.h"
#include "scenedb/scene.h"
#include "support/expect_assert.h"

namespace {

class TypedRowsTest : public ::testing::Test {
 protected:
  SceneDb db;
  void SetUp() override {
    db.BeginUndo();
    db.MakeNode(A_TRACKER);
    // Tracker 0: every value read below, stored.
    db.MakeNode(A_TRACKER, 0);
    db.SetInt(3, A_TRACKER, 0, TRACKER_OBJ);
    db.SetInt(TRK_TYPE_PLANAR, A_TRACKER, 0, TRACKER_TYPE);
    db.SetInt(1, A_TRACKER, 0, TRACKER_ISSEL);
    db.SetInt(0, A_TRACKER, 0, TRACKER_SHOWN);
    db.SetInt(1, A_TRACKER, 0, TRACKER_DONE);
    db.SetInt(1, A_TRACKER, 0, TRACKER_BWD);
    db.SetInt(5, A_TRACKER, 0, TRACKER_LINK);
    db.SetInt(0x123456, A_TRACKER, 0, TRACKER_COLOR);
    db.SetInt(6, A_TRACKER, 0, TRACKER_AXLOCK);
    db.SetInt(1, A_TRACKER, 0, TRACKER_ISSEED);
    db.SetVector(Vector(4, 5, 6), A_TRACKER, 0, TRACKER_SEED);
    db.SetInt(2, A_TRACKER, 0, TRACKER_ISSOLVED);
    db.SetVector(Vector(1.5, -2, 3e6), A_TRACKER, 0, TRACKER_SOLVE);
    db.SetDouble(0.25, A_TRACKER, 0, TRACKER_ERR);
    // Tracker 1: an empty row. Tracker 2: values of other types.
    db.MakeNode(A_TRACKER, 1);
    db.MakeNode(A_TRACKER, 2);
    db.SetDouble(3.0, A_TRACKER, 2, TRACKER_OBJ);
    db.SetInt(7, A_TRACKER, 2, TRACKER_SOLVE);
    db.SetVector(Vector(1, 1, 1), A_TRACKER, 2, TRACKER_ERR);
    // Tracker 3: a solved position of a damaged length.
    db.MakeNode(A_TRACKER, 3);
    const double two[2] = {1, 2};
    db.PutNode(new Datum(DT_VEC, two, sizeof two), A_TRACKER, 3, TRACKER_SOLVE);
    // Tracker 4: a datum, not a row.
    db.SetInt(9, A_TRACKER, 4);

    db.MakeNode(A_OBJECT);
    for (int32_t o = 0; o <= SOLVE_GEOHTRACK; ++o) {
      db.MakeNode(A_OBJECT, o);
      db.SetInt(o, A_OBJECT, o, OBJ_SOLVEMD);
      db.SetInt(o % 2 ? 0 : o, A_OBJECT, o, OBJ_PARENT);  // even rows are cameras
      db.SetInt(o + 10, A_OBJECT, o, OBJ_SHOT);
    }
    db.MakeNode(A_OBJECT, 11);  // no values

    db.MakeNode(A_SHOT);
    db.MakeNode(A_SHOT, 0);
    db.SetInt(12, A_SHOT, 0, SHOT_START);
    db.SetInt(99, A_SHOT, 0, SHOT_END);
    db.SetInt(1, A_SHOT, 0, SHOT_SURVEY);
    db.MakeNode(A_SHOT, 1);
    db.SetInt(0, A_MESH);  // the mesh slot holds a datum: no table
    db.AcceptUndo("set up");
  }
  // The checked path reads the named values stand for.
  int32_t PathInt(int32_t table, int32_t r, int32_t a, int32_t dflt) const {
    if (r < 0 || r >= db.GetSafeCount(table) || db.GetSafeType(table, r) != DT_NOD) return dflt;
    return db.GetSafeType(table, r, a) == DT_INT ? db.GetInt(table, r, a) : dflt;
  }
  double PathDbl(int32_t table, int32_t r, int32_t a, double dflt) const {
    if (r < 0 || r >= db.GetSafeCount(table) || db.GetSafeType(table, r) != DT_NOD) return dflt;
    return db.GetSafeType(table, r, a) == DT_DBL ? db.GetDouble(table, r, a) : dflt;
  }
  Vector PathVec(int32_t table, int32_t r, int32_t a) const {
    Vector v;
    if (r < 0 || r >= db.GetSafeCount(table) || db.GetSafeType(table, r) != DT_NOD) return v;
    if (db.GetSafeType(table, r, a) == DT_VEC && db.GetLen(table, r, a) == static_cast<int32_t>(sizeof v))
      db.GetValue(DT_VEC, &v, sizeof v, table, r, a);
    return v;
  }
};

void ExpectSame(const Vector& a, const Vector& b) {
  EXPECT_EQ(a.x, b.x);
  EXPECT_EQ(a.y, b.y);
  EXPECT_EQ(a.z, b.z);
}

TEST_F(TypedRowsTest, TrackerValuesReadAsTheirPathReads) {
  for (int32_t t = -1; t <= 6; ++t) {
    SCOPED_TRACE(t);
    const TrackerRow r(db, t);
    EXPECT_EQ(r.Valid(), t >= 0 && t <= 3);
    EXPECT_EQ(r.Obj(), PathInt(A_TRACKER, t, TRACKER_OBJ, -1));
    EXPECT_EQ(r.Kind(), PathInt(A_TRACKER, t, TRACKER_TYPE, TRK_TYPE_MATCH));
    EXPECT_EQ(r.Planar(), PathInt(A_TRACKER, t, TRACKER_TYPE, 0) == TRK_TYPE_PLANAR);
    EXPECT_EQ(r.Selected(), PathInt(A_TRACKER, t, TRACKER_ISSEL, 0) != 0);
    EXPECT_EQ(r.Shown(), PathInt(A_TRACKER, t, TRACKER_SHOWN, 1) != 0);
    EXPECT_EQ(r.Locked(), PathInt(A_TRACKER, t, TRACKER_DONE, 0) != 0);
    EXPECT_EQ(r.Backward(), PathInt(A_TRACKER, t, TRACKER_BWD, 0) != 0);
    EXPECT_EQ(r.Link(), PathInt(A_TRACKER, t, TRACKER_LINK, -1));
    EXPECT_EQ(r.Color(), PathInt(A_TRACKER, t, TRACKER_COLOR, 0));
    EXPECT_EQ(r.AxisLocks(), PathInt(A_TRACKER, t, TRACKER_AXLOCK, 0));
    EXPECT_EQ(r.IsSeed(), PathInt(A_TRACKER, t, TRACKER_ISSEED, 0) != 0);
    EXPECT_EQ(r.SolvedState(), PathInt(A_TRACKER, t, TRACKER_ISSOLVED, 0));
    EXPECT_EQ(r.Error(), PathDbl(A_TRACKER, t, TRACKER_ERR, 0.0));
    ExpectSame(r.SeedPos(), PathVec(A_TRACKER, t, TRACKER_SEED));
    ExpectSame(r.SolvedPos(), PathVec(A_TRACKER, t, TRACKER_SOLVE));
  }
  // The stored values themselves, to the bit.
  const TrackerRow r(db, 0);
  EXPECT_EQ(r.Obj(), 3);
  EXPECT_TRUE(r.Planar());
  EXPECT_FALSE(r.Shown());
  ExpectSame(r.SolvedPos(), Vector(1.5, -2, 3e6));
  ExpectSame(r.SeedPos(), Vector(4, 5, 6));
  EXPECT_EQ(r.Error(), 0.25);
  // Reads through the table found once answer the same.
  const TrackerRow same(SceneTableAt(db, A_TRACKER), 0);
  ExpectSame(same.SolvedPos(), r.SolvedPos());
}

TEST_F(TypedRowsTest, ObjectSolveModesAndCameras) {
  struct Case {
    int32_t o;
    SolveMode mode;
    bool camera, tripod;
  };
  const Case cases[] = {
      {0, SOLVE_AUTO, true, false},          {1, SOLVE_REFINE, false, false},
      {2, SOLVE_TRIPOD, true, true},         {3, SOLVE_REFINE_TRIPOD, false, true},
      {4, SOLVE_SEED_POINTS, true, false},   {5, SOLVE_FROM_PATH, false, false},
      {6, SOLVE_INDIRECT, true, false},      {7, SOLVE_DISABLED, false, false},
      {8, SOLVE_STEREO, true, false},        {9, SOLVE_MOCAP, false, false},
      {10, SOLVE_GEOHTRACK, true, false},    {11, SOLVE_AUTO, false, false},  // a row without values
      {12, SOLVE_AUTO, false, false},        // no row
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.o);
    const ObjectRow r(db, c.o);
    EXPECT_EQ(r.SolveMode(), c.mode);
    EXPECT_EQ(r.SolveMode(), PathInt(A_OBJECT, c.o, OBJ_SOLVEMD, 0));
    EXPECT_EQ(r.IsCamera(), c.camera);
    EXPECT_EQ(IsTripodMode(r.SolveMode()), c.tripod);
    EXPECT_EQ(r.Shot(), PathInt(A_OBJECT, c.o, OBJ_SHOT, -1));
    EXPECT_EQ(r.Parent(), PathInt(A_OBJECT, c.o, OBJ_PARENT, -1));
  }
}

TEST_F(TypedRowsTest, ShotsMeshesAndTables) {
  EXPECT_EQ(ShotRow(db, 0).Start(), 12);
  EXPECT_EQ(ShotRow(db, 0).End(), 99);
  EXPECT_TRUE(ShotRow(db, 0).IsSurvey());
  EXPECT_FALSE(ShotRow(db, 1).IsSurvey());
  EXPECT_EQ(ShotRow(db, 1).Start(), PathInt(A_SHOT, 1, SHOT_START, 0));
  EXPECT_FALSE(ShotRow(db, 2).Valid());
  // A slot that holds no table has no rows.
  EXPECT_FALSE(MeshRow(db, 0).Valid());
  EXPECT_TRUE(MeshRow(db, 0).Shown());
  EXPECT_EQ(MeshRow(db, 0).Parent(), -1);
  struct Case {
    int32_t table, rows;
  };
  for (const Case& c : {Case{A_TRACKER, 5}, Case{A_OBJECT, 12}, Case{A_SHOT, 2}, Case{A_MESH, 0}, Case{A_PHASE, 0}}) {
    SCOPED_TRACE(c.table);
    EXPECT_EQ(TableRows(db, c.table), c.rows);
    EXPECT_EQ(TableRows(db, c.table), db.GetSafeType(c.table) == DT_NOD ? db.GetCount(c.table) : 0);
  }
  EXPECT_TRUE(RowExists(db, A_TRACKER, 1));
  EXPECT_FALSE(RowExists(db, A_TRACKER, 4));  // a datum
  EXPECT_FALSE(RowExists(db, A_TRACKER, 5));
  EXPECT_FALSE(RowExists(db, A_TRACKER, -1));
}

TEST_F(TypedRowsTest, ListAndTableCounts) {
  const int32_t zero = 0;
  db.BeginUndo();
  db.MakeList(DT_INT, &zero, 4, A_OBJECT, 0, OBJ_TRACKERS);
  db.SetValue(DT_INT, &zero, 4, A_OBJECT, 0, OBJ_TRACKERS, 2);
  db.MakeNode(A_OBJECT, 0, OBJ_LINKPAR);
  db.SetInt(1, A_OBJECT, 0, OBJ_LINKPAR, OBJ_LINKPAR_MINTRKPERFRM);
  db.AcceptUndo("lists");
  const ObjectRow r(db, 0);
  EXPECT_EQ(r.ListCount(OBJ_TRACKERS), db.GetCount(A_OBJECT, 0, OBJ_TRACKERS));
  EXPECT_EQ(r.ListCount(OBJ_TRACKERS), 3);
  EXPECT_EQ(r.NodeCount(OBJ_LINKPAR), 3);
  EXPECT_EQ(r.ListCount(OBJ_LINKPAR), 0);  // a table, not a list
  EXPECT_EQ(r.NodeCount(OBJ_TRACKERS), 0);
  EXPECT_EQ(r.ListCount(OBJ_SHOT), 0);
}

// The typed writer stores a whole vector datum that reads back through the
// typed row, and refuses a row that is not there or a slot of another type.
TEST_F(TypedRowsTest, SolvedPositionWriter) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  db.BeginUndo();
  // (tracker, position, written)
  const struct {
    int32_t t;
    Vector v;
    bool written;
  } cases[] = {
      {0, Vector(-7.25, 0, 1e-300), true},  // replaces a stored position
      {1, Vector(1, 2, 3), true},           // an empty row
      {3, Vector(8, 9, 10), true},          // replaces a damaged length
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TrackerEdit(db, c.t).SetSolvedPos(c.v), c.written) << c.t;
    ExpectSame(TrackerRow(db, c.t).SolvedPos(), c.v);
    ExpectSame(PathVec(A_TRACKER, c.t, TRACKER_SOLVE), c.v);
    EXPECT_EQ(db.GetSafeType(A_TRACKER, c.t, TRACKER_SOLVE), DT_VEC);
    EXPECT_EQ(db.GetLen(A_TRACKER, c.t, TRACKER_SOLVE), 24);  // three doubles
  }
  // A position that is not finite is stored as it is; its readers skip it.
  ASSERT_TRUE(TrackerEdit(db, 1).SetSolvedPos(Vector(nan, inf, -inf)));
  const Vector odd = TrackerRow(db, 1).SolvedPos();
  EXPECT_TRUE(std::isnan(odd.x));
  EXPECT_EQ(odd.y, inf);
  EXPECT_EQ(odd.z, -inf);
  EXPECT_ZV_ASSERT(TrackerEdit(db, 2).SetSolvedPos(Vector(4, 5, 6)), "holds another type");
  EXPECT_EQ(db.GetInt(A_TRACKER, 2, TRACKER_SOLVE), 7);
  for (int32_t t : {-1, 4, 99}) EXPECT_ZV_ASSERT(TrackerEdit(db, t).SetSolvedPos(Vector(1, 2, 3)), "no such tracker");
  EXPECT_EQ(db.GetSafeType(A_TRACKER, 4), DT_INT);  // the datum at row 4 is left alone
}

// The seed, flag, link and solve-mode writers store their slot's type and
// read back through the typed rows; a missing row, a slot of another type or
// a value out of range is refused and leaves the slot as it was.
TEST_F(TypedRowsTest, SeedFlagLinkAndSolveModeWriters) {
  db.BeginUndo();
  const Vector seeds[] = {Vector(-1, 2.5, 1e9), Vector(0, 0, 0), Vector(3, -4, 5e-9)};
  for (int32_t t : {0, 1})
    for (const Vector& v : seeds) {
      ASSERT_TRUE(TrackerEdit(db, t).SetSeedPos(v));
      ExpectSame(TrackerRow(db, t).SeedPos(), v);
      ExpectSame(PathVec(A_TRACKER, t, TRACKER_SEED), v);
      EXPECT_EQ(db.GetLen(A_TRACKER, t, TRACKER_SEED), 24);
    }
  // The flags, each stored 1 or 0 in its own slot.
  const struct {
    int32_t attr;
    bool (TrackerEdit::*set)(bool);
  } flags[] = {{TRACKER_DONE, &TrackerEdit::SetLocked},
               {TRACKER_ISSEED, &TrackerEdit::SetIsSeed},
               {TRACKER_ISZWT, &TrackerEdit::SetZwt},
               {TRACKER_WANTFAR, &TrackerEdit::SetWantFar},
               {TRACKER_GOTFAR, &TrackerEdit::SetGotFar},
               {TRACKER_LATE, &TrackerEdit::SetLate}};
  for (const auto& f : flags)
    for (int32_t t : {0, 1})
      for (bool on : {false, true, true, false, true}) {
        TrackerEdit edit(db, t);
        ASSERT_TRUE((edit.*f.set)(on)) << f.attr;
        EXPECT_EQ(db.GetSafeType(A_TRACKER, t, f.attr), DT_INT);
        EXPECT_EQ(db.GetInt(A_TRACKER, t, f.attr), on ? 1 : 0) << f.attr;
      }
  EXPECT_TRUE(TrackerRow(db, 1).Locked());
  EXPECT_TRUE(TrackerRow(db, 1).IsSeed());
  for (int32_t t : {0, 1})
    for (int32_t row : {-1, 0, 7, -1}) {
      ASSERT_TRUE(TrackerEdit(db, t).SetLink(row));
      EXPECT_EQ(TrackerRow(db, t).Link(), row);
    }
  // The copied numbers, stored as given.
  for (int32_t t : {0, 1}) {
    for (int32_t bits : {0, 0x11, 7, 0x70}) {
      ASSERT_TRUE(TrackerEdit(db, t).SetPolar(bits));
      EXPECT_EQ(db.GetSafeType(A_TRACKER, t, TRACKER_POLAR), DT_INT);
      EXPECT_EQ(db.GetInt(A_TRACKER, t, TRACKER_POLAR), bits);
    }
    for (double d : {0.0, 12.5, -3.0, 1e300}) {
      ASSERT_TRUE(TrackerEdit(db, t).SetLinkDistance(d));
      EXPECT_EQ(db.GetSafeType(A_TRACKER, t, TRACKER_DIST), DT_DBL);
      EXPECT_EQ(db.GetDouble(A_TRACKER, t, TRACKER_DIST), d);
    }
  }
  for (int32_t o : {3, 11})
    for (int32_t mode : {0, 3, 1}) {
      ASSERT_TRUE(ObjectEdit(db, o).SetLensMode(mode));
      EXPECT_EQ(db.GetSafeType(A_OBJECT, o, OBJ_LENSMODE), DT_INT);
      EXPECT_EQ(db.GetInt(A_OBJECT, o, OBJ_LENSMODE), mode);
    }
  for (int32_t o : {3, 11})  // a row with a mode and an empty row
    for (int32_t m = SOLVE_GEOHTRACK; m >= SOLVE_AUTO; --m) {
      ASSERT_TRUE(ObjectEdit(db, o).SetSolveMode(static_cast<SolveMode>(m)));
      EXPECT_EQ(db.GetSafeType(A_OBJECT, o, OBJ_SOLVEMD), DT_INT);
      EXPECT_EQ(ObjectRow(db, o).SolveMode(), m);
    }

  for (int32_t a : {TRACKER_SEED, TRACKER_DONE, TRACKER_ISSEED, TRACKER_ISZWT, TRACKER_WANTFAR, TRACKER_GOTFAR,
                    TRACKER_LATE, TRACKER_LINK, TRACKER_POLAR})
    db.SetDouble(0.5, A_TRACKER, 2, a);
  db.SetInt(4, A_TRACKER, 2, TRACKER_DIST);
  db.MakeNode(A_OBJECT, 12);
  db.SetDouble(0.5, A_OBJECT, 12, OBJ_SOLVEMD);
  EXPECT_ZV_ASSERT(TrackerEdit(db, 2).SetSeedPos(Vector(1, 2, 3)), "holds another type");
  for (const auto& f : flags) {
    TrackerEdit edit(db, 2);
    EXPECT_ZV_ASSERT((edit.*f.set)(true), "holds another type");
  }
  EXPECT_ZV_ASSERT(TrackerEdit(db, 2).SetLink(1), "holds another type");
  EXPECT_ZV_ASSERT(TrackerEdit(db, 2).SetPolar(1), "holds another type");
  EXPECT_ZV_ASSERT(TrackerEdit(db, 2).SetLinkDistance(1.0), "holds another type");
  EXPECT_EQ(db.GetInt(A_TRACKER, 2, TRACKER_DIST), 4);
  EXPECT_ZV_ASSERT(ObjectEdit(db, 12).SetSolveMode(SOLVE_REFINE), "holds another type");
  for (int32_t a : {TRACKER_SEED, TRACKER_DONE, TRACKER_ISSEED, TRACKER_ISZWT, TRACKER_WANTFAR, TRACKER_GOTFAR,
                    TRACKER_LATE, TRACKER_LINK, TRACKER_POLAR})
    EXPECT_EQ(db.GetDouble(A_TRACKER, 2, a), 0.5) << a;
  EXPECT_EQ(db.GetDouble(A_OBJECT, 12, OBJ_SOLVEMD), 0.5);
  for (int32_t t : {-1, 4, 99}) {
    EXPECT_ZV_ASSERT(TrackerEdit(db, t).SetSeedPos(Vector(1, 2, 3)), "no such tracker");
    for (const auto& f : flags) {
      TrackerEdit edit(db, t);
      EXPECT_ZV_ASSERT((edit.*f.set)(true), "no such tracker");
    }
    EXPECT_ZV_ASSERT(TrackerEdit(db, t).SetLink(0), "no such tracker");
  }
  for (int32_t row : {-2, -99}) EXPECT_ZV_ASSERT(TrackerEdit(db, 0).SetLink(row), "no such tracker row");
  EXPECT_EQ(TrackerRow(db, 0).Link(), -1);
  for (int32_t o : {-1, 13}) EXPECT_ZV_ASSERT(ObjectEdit(db, o).SetSolveMode(SOLVE_REFINE), "no such object");
  for (int32_t m : {-1, SOLVE_GEOHTRACK + 1, 99})
    EXPECT_ZV_ASSERT(ObjectEdit(db, 3).SetSolveMode(static_cast<SolveMode>(m)), "no such solve mode");
  EXPECT_EQ(db.GetInt(A_OBJECT, 3, OBJ_SOLVEMD), SOLVE_AUTO);
  EXPECT_EQ(db.GetSafeType(A_OBJECT, 13), DT_NUL);
}

// The name, solved-state and error writers: a stored value is replaced and
// an empty row filled; null, a slot of another type and a missing row are
// refused and leave the slot as it was.
TEST_F(TypedRowsTest, NameStateAndErrorWriters) {
  db.BeginUndo();
  db.SetInt(4, A_TRACKER, 2, TRACKER_NAME);
  db.SetInt(4, A_OBJECT, 5, OBJ_NAME);
  const struct NameCase {
    const char* name;
    int32_t table, attr, good, typed, missing;
    bool (*set)(SceneDb&, int32_t row, const char* text);
  } names[] = {
      {"tracker", A_TRACKER, TRACKER_NAME, 1, 2, 4,
       [](SceneDb& d, int32_t r, const char* t) { return TrackerEdit(d, r).SetName(t); }},
      {"object", A_OBJECT, OBJ_NAME, 11, 5, 13,
       [](SceneDb& d, int32_t r, const char* t) { return ObjectEdit(d, r).SetName(t); }},
  };
  for (const NameCase& c : names) {
    SCOPED_TRACE(c.name);
    for (const char* text : {"Tracker1", "", "left eye #2"}) {
      ASSERT_TRUE(c.set(db, c.good, text));
      Str got;
      db.GetString(got, c.table, c.good, c.attr);
      EXPECT_STREQ(got.Text(), text);
    }
    EXPECT_ZV_ASSERT(c.set(db, c.good, nullptr), "out of range");
    EXPECT_ZV_ASSERT(c.set(db, c.typed, "x"), "holds another type");
    EXPECT_EQ(db.GetInt(c.table, c.typed, c.attr), 4);
    EXPECT_ZV_ASSERT(c.set(db, c.missing, "x"), "no such");
  }
  for (int32_t state : {0, 1, 2, 0}) {
    ASSERT_TRUE(TrackerEdit(db, 0).SetSolvedState(state));
    EXPECT_EQ(TrackerRow(db, 0).Int(TRACKER_ISSOLVED, -1), state);
  }
  for (double err : {0.0, 0.731, 1e-12}) {
    ASSERT_TRUE(TrackerEdit(db, 1).SetError(err));
    EXPECT_EQ(db.GetSafeType(A_TRACKER, 1, TRACKER_ERR), DT_DBL);
    EXPECT_EQ(db.GetDouble(A_TRACKER, 1, TRACKER_ERR), err);
  }
  EXPECT_ZV_ASSERT(TrackerEdit(db, 2).SetError(0.5), "holds another type");  // a vector there
  EXPECT_ZV_ASSERT(TrackerEdit(db, 4).SetSolvedState(1), "no such tracker");
}

// The shot and mesh writers store their slot's type and read back through
// the typed rows and the path reads; a missing row, a slot of another type
// or a value out of range is refused and leaves the slot as it was.
TEST_F(TypedRowsTest, ShotAndMeshWriters) {
  db.BeginUndo();
  db.PutNode(nullptr, A_MESH);
  db.MakeNode(A_MESH);
  db.MakeNode(A_MESH, 0);
  db.MakeNode(A_MESH, 1);
  // Integers: (writer, attribute, stored values, refused values).
  const struct IntCase {
    const char* name;
    int32_t table, attr;
    bool (*set)(SceneDb&, int32_t row, int32_t v);
    std::vector<int32_t> good, bad;
  } ints[] = {
      {"start", A_SHOT, SHOT_START, [](SceneDb& d, int32_t r, int32_t v) { return ShotEdit(d, r).SetStart(v); },
       {0, 7, 1 << 30}, {-1, -99}},
      {"end", A_SHOT, SHOT_END, [](SceneDb& d, int32_t r, int32_t v) { return ShotEdit(d, r).SetEnd(v); },
       {-1, 0, 250}, {-2}},
      {"frames", A_SHOT, SHOT_FRAMECNT,
       [](SceneDb& d, int32_t r, int32_t v) { return ShotEdit(d, r).SetFrameCount(v); }, {0, 1, 9000}, {-1}},
      {"parent", A_MESH, MESH_PARENT, [](SceneDb& d, int32_t r, int32_t v) { return MeshEdit(d, r).SetParent(v); },
       {-1, 0, 12}, {-2}},
      {"texture object", A_MESH, MESH_TXOBJ,
       [](SceneDb& d, int32_t r, int32_t v) { return MeshEdit(d, r).SetTextureObject(v); }, {-1, 0, 3}, {-2, -50}},
      {"texture shot", A_MESH, MESH_TXTR_SHOT,
       [](SceneDb& d, int32_t r, int32_t v) { return MeshEdit(d, r).SetTextureShot(v); }, {-1, 0, 7}, {-2}},
      {"shadow", A_MESH, MESH_SHADOW, [](SceneDb& d, int32_t r, int32_t v) { return MeshEdit(d, r).SetShadow(v); },
       {0, 1, 2, 3}, {-1, 4}},
      {"color", A_MESH, MESH_COLOR, [](SceneDb& d, int32_t r, int32_t v) { return MeshEdit(d, r).SetColor(v); },
       {0, 0x123456, 0xFFFFFF}, {-1, 0x1000000}},
      {"interlace", A_SHOT, SHOT_INTLC, [](SceneDb& d, int32_t r, int32_t v) { return ShotEdit(d, r).SetInterlace(v); },
       {0, 2, 4}, {-1, 5}},
      {"dominance", A_SHOT, SHOT_STDOMIN,
       [](SceneDb& d, int32_t r, int32_t v) { return ShotEdit(d, r).SetStereoDominance(v); }, {0, 3, 1}, {-1, 4}},
  };
  for (const IntCase& c : ints) {
    SCOPED_TRACE(c.name);
    for (int32_t row : {0, 1})
      for (int32_t v : c.good) {
        ASSERT_TRUE(c.set(db, row, v));
        EXPECT_EQ(db.GetSafeType(c.table, row, c.attr), DT_INT);
        EXPECT_EQ(db.GetInt(c.table, row, c.attr), v);
      }
    for (int32_t v : c.bad) EXPECT_ZV_ASSERT(c.set(db, 0, v), "out of range");
    EXPECT_EQ(db.GetInt(c.table, 0, c.attr), c.good.back());
    for (int32_t row : {-1, 2}) EXPECT_ZV_ASSERT(c.set(db, row, c.good[0]), "no such");
  }
  EXPECT_EQ(ShotRow(db, 1).Start(), 1 << 30);
  EXPECT_EQ(ShotRow(db, 1).End(), 250);
  EXPECT_EQ(ShotRow(db, 1).FrameCount(), 9000);
  EXPECT_EQ(MeshRow(db, 1).Parent(), 12);
  EXPECT_EQ(MeshRow(db, 1).ShadowBits(), 3);
  EXPECT_EQ(MeshRow(db, 1).Color(), 0xFFFFFF);
  // Doubles: a rate above 0, aspects of 0 or more, every one finite.
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  const struct DblCase {
    const char* name;
    int32_t attr;
    bool (ShotEdit::*set)(double);
    double (ShotRow::*get)() const;  // null: read the slot
    const char* (*refusal)(double);
    std::vector<double> good, bad;
  } dbls[] = {
      {"rate", SHOT_RATE, &ShotEdit::SetRate, &ShotRow::Rate, ShotEdit::RateRefusal, {23.976, 1e-3, 120},
       {0, -24, inf, nan}},
      {"ref", SHOT_REFASP, &ShotEdit::SetRefAspect, &ShotRow::RefAspect, ShotEdit::AspectRefusal, {0, 1.7778, 2.39},
       {-1, inf, nan}},
      {"src", SHOT_SRCASP, &ShotEdit::SetSrcAspect, &ShotRow::SrcAspect, ShotEdit::AspectRefusal, {0, 1.3333, 4},
       {-1e-9, -inf, nan}},
      {"plate", SHOT_PLATEW, &ShotEdit::SetPlateWidth, nullptr, ShotEdit::PlateWidthRefusal, {0, 0.825, 36},
       {-0.1, inf, nan}},
      {"squeeze", SHOT_SQEZ, &ShotEdit::SetSqueeze, nullptr, ShotEdit::SqueezeRefusal, {0.5, 1, 2},
       {0, -1, -inf, nan}},
      {"roll", SHOT_ROLLFRAC, &ShotEdit::SetRollFraction, nullptr, ShotEdit::RollFractionRefusal, {-0.5, 0, 0.25},
       {inf, -inf, nan}},
  };
  for (const DblCase& c : dbls) {
    SCOPED_TRACE(c.name);
    for (double v : c.good) {
      ShotEdit edit(db, 1);
      EXPECT_EQ(c.refusal(v), nullptr) << v;
      ASSERT_TRUE((edit.*c.set)(v));
      EXPECT_EQ(db.GetSafeType(A_SHOT, 1, c.attr), DT_DBL);
      EXPECT_EQ(c.get ? (ShotRow(db, 1).*c.get)() : db.GetDouble(A_SHOT, 1, c.attr), v);
    }
    for (double v : c.bad) {
      ShotEdit edit(db, 1);
      EXPECT_NE(c.refusal(v), nullptr) << v;
      EXPECT_ZV_ASSERT((edit.*c.set)(v), "out of range");
    }
    EXPECT_EQ(db.GetDouble(A_SHOT, 1, c.attr), c.good.back());
  }
  // Flags, stored 1 or 0.
  const struct FlagCase {
    int32_t attr;
    bool (MeshEdit::*set)(bool);
    bool (MeshRow::*get)() const;
  } flags[] = {{MESH_SHOW, &MeshEdit::SetShown, &MeshRow::Shown},
               {MESH_LOCK, &MeshEdit::SetLocked, &MeshRow::Locked},
               {MESH_BACKF, &MeshEdit::SetBackFaces, &MeshRow::BackFaces}};
  for (const FlagCase& f : flags)
    for (bool on : {false, true, true, false}) {
      MeshEdit edit(db, 0);
      ASSERT_TRUE((edit.*f.set)(on)) << f.attr;
      EXPECT_EQ(db.GetInt(A_MESH, 0, f.attr), on ? 1 : 0) << f.attr;
      EXPECT_EQ((MeshRow(db, 0).*f.get)(), on) << f.attr;
    }
  // Texts, vectors and transforms.
  ASSERT_TRUE(ShotEdit(db, 0).SetName("C:/plates/a_####.exr"));
  EXPECT_EQ(SlotText(db, A_SHOT, 0, SHOT_NAME), "C:/plates/a_####.exr");
  ASSERT_TRUE(MeshEdit(db, 1).SetName(""));
  EXPECT_EQ(db.GetSafeType(A_MESH, 1, MESH_NAME), DT_STR);
  EXPECT_ZV_ASSERT(ShotEdit(db, 0).SetName(nullptr), "out of range");
  EXPECT_EQ(SlotText(db, A_SHOT, 0, SHOT_NAME), "C:/plates/a_####.exr");
  ASSERT_TRUE(ShotEdit(db, 0).SetAlphaName("C:/plates/a_alpha_####.png"));
  EXPECT_EQ(SlotText(db, A_SHOT, 0, SHOT_ALPHANAME), "C:/plates/a_alpha_####.png");
  EXPECT_ZV_ASSERT(ShotEdit(db, 0).SetAlphaName(nullptr), "out of range");
  for (int32_t rgb : {0, 0x123456, 0xFFFFFF}) EXPECT_EQ(MeshEdit::ColorRefusal(rgb), nullptr) << rgb;
  for (int32_t rgb : {-1, 0x1000000}) EXPECT_NE(MeshEdit::ColorRefusal(rgb), nullptr) << rgb;
  ASSERT_TRUE(MeshEdit(db, 0).SetScale(Vector(2, 0.5, -1)));
  ExpectSame(MeshRow(db, 0).Vec(MESH_SCALE), Vector(2, 0.5, -1));
  EXPECT_ZV_ASSERT(MeshEdit(db, 0).SetScale(Vector(1, nan, 1)), "out of range");
  ExpectSame(MeshRow(db, 0).Vec(MESH_SCALE), Vector(2, 0.5, -1));
  Transform t;
  t.m[3][0] = 5, t.m[1][2] = -0.5;
  ASSERT_TRUE(MeshEdit(db, 0).SetTransform(t));
  EXPECT_EQ(db.GetSafeType(A_MESH, 0, MESH_TRANSFORM), DT_XFORM);
  Transform back;
  db.GetValue(DT_XFORM, &back, sizeof back, A_MESH, 0, MESH_TRANSFORM);
  EXPECT_EQ(0, std::memcmp(&back, &t, sizeof t));
  // A slot of another type is left alone.
  db.SetDouble(0.5, A_MESH, 1, MESH_LOCK);
  db.SetInt(3, A_SHOT, 0, SHOT_RATE);
  EXPECT_ZV_ASSERT(MeshEdit(db, 1).SetLocked(true), "holds another type");
  EXPECT_ZV_ASSERT(ShotEdit(db, 0).SetRate(24), "holds another type");
  EXPECT_EQ(db.GetDouble(A_MESH, 1, MESH_LOCK), 0.5);
  EXPECT_EQ(db.GetInt(A_SHOT, 0, SHOT_RATE), 3);
}

}  // namespace

namespace {

// A writer of one number: (table, row, attribute, stored values, refused
// values). The stored values read back with the slot's type; a refused value,
// a slot of the other number type (on row 40) and a missing row leave the
// slot as it was.
template <class T>
struct WriterCase {
  const char* name;
  int32_t table, row, attr;
  bool (*set)(SceneDb&, int32_t row, T v);
  std::vector<T> good, bad;
};

template <class T>
void CheckWriterCase(SceneDb& db, const WriterCase<T>& c) {
  SCOPED_TRACE(c.name);
  constexpr bool whole = std::is_same_v<T, int32_t>;
  auto read = [&](int32_t row) { return whole ? db.GetInt(c.table, row, c.attr) : db.GetDouble(c.table, row, c.attr); };
  for (T v : c.good) {
    ASSERT_TRUE(c.set(db, c.row, v));
    EXPECT_EQ(db.GetSafeType(c.table, c.row, c.attr), whole ? DT_INT : DT_DBL);
    EXPECT_EQ(read(c.row), v);
  }
  for (T v : c.bad) EXPECT_ZV_ASSERT(c.set(db, c.row, v), "out of range");
  EXPECT_EQ(read(c.row), c.good.back());
  if (db.GetSafeType(c.table, 40) != DT_NOD) db.MakeNode(c.table, 40);
  if (whole)
    db.SetDouble(0.5, c.table, 40, c.attr);
  else
    db.SetInt(4, c.table, 40, c.attr);
  EXPECT_ZV_ASSERT(c.set(db, 40, c.good[0]), "holds another type");
  EXPECT_EQ(db.GetSafeType(c.table, 40, c.attr), whole ? DT_DBL : DT_INT);
  for (int32_t row : {-1, 41}) EXPECT_ZV_ASSERT(c.set(db, row, c.good[0]), "no such");
}

// The selection, object and kind writers of a tracker, the pivot and
// checkline writers of an object, the stabiliser and colour-curve writers of
// a shot and the texture writers of a mesh: each stores its slot's type and
// value; a value out of range, a slot of another type or a missing row is
// refused and leaves the slot as it was.
TEST_F(TypedRowsTest, SelectionPivotChecklineStabiliserCurveAndTextureWriters) {
  db.BeginUndo();
  db.PutNode(nullptr, A_MESH);
  db.MakeNode(A_MESH);
  db.MakeNode(A_MESH, 0);
  // Whole numbers: row references, mode bits, sizes, a tracker kind.
  const WriterCase<int32_t> ints[] = {
      {"selected", A_TRACKER, 1, TRACKER_ISSEL,
       [](SceneDb& d, int32_t r, int32_t v) { return TrackerEdit(d, r).SetSelected(v != 0); }, {1, 0, 1}, {}},
      {"object", A_TRACKER, 1, TRACKER_OBJ,
       [](SceneDb& d, int32_t r, int32_t v) { return TrackerEdit(d, r).SetObject(v); }, {-1, 0, 7}, {-2, -40}},
      {"kind", A_TRACKER, 1, TRACKER_TYPE,
       [](SceneDb& d, int32_t r, int32_t v) { return TrackerEdit(d, r).SetKind(static_cast<TrackerKind>(v)); },
       {TRK_TYPE_NEURAL, TRK_TYPE_MATCH, TRK_TYPE_PLANAR}, {-1, TRK_TYPE_NEURAL + 1}},
      {"check frame", A_OBJECT, 11, OBJ_CKLFRM,
       [](SceneDb& d, int32_t r, int32_t v) { return ObjectEdit(d, r).SetCheckFrame(v); }, {-1, 0, 250}, {-2}},
      {"gyro mode", A_SHOT, 1, SHOT_GYRO_MODE,
       [](SceneDb& d, int32_t r, int32_t v) { return ShotEdit(d, r).SetGyroMode(v); }, {0, 0x83, 2}, {-1}},
      {"gyro width", A_SHOT, 1, SHOT_GYRO_OUTHRES,
       [](SceneDb& d, int32_t r, int32_t v) { return ShotEdit(d, r).SetGyroOutWidth(v); }, {0, 4096, 1920}, {-1}},
      {"gyro height", A_SHOT, 1, SHOT_GYRO_OUTVRES,
       [](SceneDb& d, int32_t r, int32_t v) { return ShotEdit(d, r).SetGyroOutHeight(v); }, {0, 2160, 1080}, {-1}},
      {"curve enables", A_SHOT, 1, SHOT_CURVEENA,
       [](SceneDb& d, int32_t r, int32_t v) { return ShotEdit(d, r).SetCurveEnables(v); }, {0x1F, 0x20, 0}, {-1}},
  };
  for (const auto& c : ints) CheckWriterCase(db, c);
  EXPECT_TRUE(TrackerRow(db, 1).Selected());
  EXPECT_EQ(TrackerRow(db, 1).Obj(), 7);
  EXPECT_EQ(TrackerRow(db, 1).Kind(), TRK_TYPE_PLANAR);
  EXPECT_EQ(ShotRow(db, 1).GyroMode(), 2);
  EXPECT_EQ(ShotRow(db, 1).CurveEnables(), 0);

  // Doubles: the output aspect as every aspect, the zoom above 0, the
  // checkline length and the curve range finite.
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  const WriterCase<double> dbls[] = {
      {"gyro aspect", A_SHOT, 1, SHOT_GYRO_OUTASP,
       [](SceneDb& d, int32_t r, double v) { return ShotEdit(d, r).SetGyroOutAspect(v); }, {0, 2.39, 16.0 / 9},
       {-1, inf, nan}},
      {"gyro zoom", A_SHOT, 1, SHOT_GYRO_MAXSCL,
       [](SceneDb& d, int32_t r, double v) { return ShotEdit(d, r).SetGyroMaxScale(v); }, {0.5, 10, 2},
       {0, -1, inf, nan}},
      {"check length", A_OBJECT, 11, OBJ_CKLLENGTH,
       [](SceneDb& d, int32_t r, double v) { return ObjectEdit(d, r).SetCheckLength(v); }, {0, -3.5, 12.25},
       {inf, -inf, nan}},
  };
  for (const auto& c : dbls) CheckWriterCase(db, c);

  // The pivot, as given.
  Transform pivot;
  pivot.m[3][1] = -2, pivot.m[0][2] = 0.25;
  ASSERT_TRUE(ObjectEdit(db, 11).SetPivot(pivot));
  Transform back;
  db.GetValue(DT_XFORM, &back, sizeof back, A_OBJECT, 11, OBJ_PIVOT);
  EXPECT_EQ(0, std::memcmp(&back, &pivot, sizeof pivot));
  db.SetInt(1, A_OBJECT, 5, OBJ_PIVOT);
  EXPECT_ZV_ASSERT(ObjectEdit(db, 5).SetPivot(pivot), "holds another type");
  EXPECT_ZV_ASSERT(ObjectEdit(db, 13).SetPivot(pivot), "no such object");

  // Checklines: two lines' ends and types, then the first removed.
  const Point origin;
  const int32_t none = 0;
  db.MakeList(DT_POINT, &origin, sizeof origin, A_OBJECT, 11, OBJ_CKLINE);
  db.MakeList(DT_INT, &none, sizeof none, A_OBJECT, 11, OBJ_CKLTYPE);
  ObjectEdit lines(db, 11);
  ASSERT_TRUE(lines.SetCheckLineEnds(0, Point(-0.2, 0.5), Point(0.2, 0.5)));
  ASSERT_TRUE(lines.SetCheckType(0, 0x201));
  ASSERT_TRUE(lines.SetCheckLineEnd(1, 0, Point(0.1, -0.1)));
  ASSERT_TRUE(lines.SetCheckLineEnd(1, 1, Point(0.3, 0.9)));
  ASSERT_TRUE(lines.SetCheckType(1, 0x100));
  EXPECT_EQ(ObjectRow(db, 11).ListCount(OBJ_CKLINE), 4);
  EXPECT_EQ(ObjectRow(db, 11).ListCount(OBJ_CKLTYPE), 2);
  for (auto [line, end] : {std::pair{-1, 0}, {0, -1}, {0, 2}}) {
    SCOPED_TRACE(line * 10 + end);
    EXPECT_ZV_ASSERT(lines.SetCheckLineEnd(line, end, Point(9, 9)), "out of range");
  }
  EXPECT_ZV_ASSERT(lines.SetCheckType(-1, 0), "out of range");
  EXPECT_ZV_ASSERT(lines.RemoveCheckLine(-1), "out of range");
  ASSERT_TRUE(lines.RemoveCheckLine(0));
  ASSERT_EQ(ObjectRow(db, 11).ListCount(OBJ_CKLINE), 2);
  ASSERT_EQ(ObjectRow(db, 11).ListCount(OBJ_CKLTYPE), 1);
  Point p;
  db.GetValue(DT_POINT, &p, sizeof p, A_OBJECT, 11, OBJ_CKLINE, 1);
  EXPECT_EQ(p.x, 0.3);
  EXPECT_EQ(p.y, 0.9);
  EXPECT_EQ(db.GetInt(A_OBJECT, 11, OBJ_CKLTYPE, 0), 0x100);
  ASSERT_TRUE(lines.RemoveCheckLine(3));  // nothing there: nothing removed
  EXPECT_EQ(ObjectRow(db, 11).ListCount(OBJ_CKLINE), 2);
  db.SetInt(1, A_OBJECT, 5, OBJ_CKLINE);
  EXPECT_ZV_ASSERT(ObjectEdit(db, 5).SetCheckLineEnd(0, 0, Point()), "holds another type");
  EXPECT_ZV_ASSERT(ObjectEdit(db, 5).RemoveCheckLine(0), "holds another type");

  // The curve range and corners.
  const double zero = 0;
  const char sharp = 1;
  db.MakeList(DT_DBL, &zero, sizeof zero, A_SHOT, 1, SHOT_CURVERANGE);
  db.MakeList(DT_CHAR, &sharp, 1, A_SHOT, 1, SHOT_CORNER0);
  db.MakeList(DT_CHAR, &sharp, 1, A_SHOT, 1, SHOT_CORNER0 + 4);
  for (int32_t i = 0; i < 4; ++i) ASSERT_TRUE(ShotEdit(db, 1).SetCurveRange(i, 0.25 * i));
  for (int32_t i = 0; i < 4; ++i) {
    double v = -1;
    db.GetValue(DT_DBL, &v, sizeof v, A_SHOT, 1, SHOT_CURVERANGE, i);
    EXPECT_EQ(v, 0.25 * i);
  }
  for (auto [i, v] : {std::pair{-1, 0.0}, {4, 0.0}, {0, nan}, {1, inf}})
    EXPECT_ZV_ASSERT(ShotEdit(db, 1).SetCurveRange(i, v), "out of range");
  ASSERT_TRUE(ShotEdit(db, 1).SetCurveCorner(4, 2, true));
  ASSERT_TRUE(ShotEdit(db, 1).SetCurveCorner(0, 0, false));
  char flag = 9;
  db.GetValue(DT_CHAR, &flag, 1, A_SHOT, 1, SHOT_CORNER0 + 4, 2);
  EXPECT_EQ(flag, 1);
  db.GetValue(DT_CHAR, &flag, 1, A_SHOT, 1, SHOT_CORNER0, 0);
  EXPECT_EQ(flag, 0);
  for (auto [c, k] : {std::pair{-1, 0}, {SHOT_CURVE_CHANNELS, 0}, {0, -1}})
    EXPECT_ZV_ASSERT(ShotEdit(db, 1).SetCurveCorner(c, k, true), "out of range");

  // The texture: texels, the compact form, the size and the compression text.
  const uint32_t texels[3] = {0x11223344, 0xFF00FF00, 0};
  ASSERT_TRUE(MeshEdit(db, 0).SetTextureData(texels, sizeof texels));
  EXPECT_EQ(db.GetSafeType(A_MESH, 0, MESH_TXTR_DATA), DT_TEXTURE);
  ASSERT_EQ(db.GetLen(A_MESH, 0, MESH_TXTR_DATA), 12);
  uint32_t got[3] = {};
  db.GetValue(DT_TEXTURE, got, sizeof got, A_MESH, 0, MESH_TXTR_DATA);
  EXPECT_EQ(0, std::memcmp(got, texels, sizeof got));
  const uint8_t compact[5] = {1, 2, 3, 4, 5};
  ASSERT_TRUE(MeshEdit(db, 0).SetCompactTexture(compact, 5));
  EXPECT_EQ(db.GetLen(A_MESH, 0, MESH_TXTR_COMPACT), 5);
  ASSERT_TRUE(MeshEdit(db, 0).SetTextureData(nullptr, 0));
  EXPECT_EQ(db.GetLen(A_MESH, 0, MESH_TXTR_DATA), 0);
  EXPECT_ZV_ASSERT(MeshEdit(db, 0).SetTextureData(texels, 6), "out of range");
  EXPECT_ZV_ASSERT(MeshEdit(db, 0).SetTextureData(nullptr, 8), "out of range");
  EXPECT_ZV_ASSERT(MeshEdit(db, 0).SetCompactTexture(compact, -1), "out of range");
  EXPECT_EQ(db.GetLen(A_MESH, 0, MESH_TXTR_COMPACT), 5);
  ASSERT_TRUE(MeshEdit(db, 0).SetTextureSize(640, 0));
  EXPECT_EQ(db.GetInt(A_MESH, 0, MESH_TXTR_XRES), 640);
  EXPECT_EQ(db.GetInt(A_MESH, 0, MESH_TXTR_YRES), 0);
  for (auto [x, y] : {std::pair{-1, 4}, {4, -1}}) EXPECT_ZV_ASSERT(MeshEdit(db, 0).SetTextureSize(x, y), "out of range");
  db.MakeNode(A_MESH, 1);
  db.SetDouble(1.0, A_MESH, 1, MESH_TXTR_YRES);
  EXPECT_ZV_ASSERT(MeshEdit(db, 1).SetTextureSize(32, 32), "holds another type");
  EXPECT_EQ(db.GetSafeType(A_MESH, 1, MESH_TXTR_XRES), DT_NUL);  // neither written
  ASSERT_TRUE(MeshEdit(db, 0).SetTextureCompression("jpeg 90"));
  EXPECT_EQ(SlotText(db, A_MESH, 0, MESH_TXTR_CMPRS), "jpeg 90");
  EXPECT_ZV_ASSERT(MeshEdit(db, 0).SetTextureCompression(nullptr), "out of range");
  EXPECT_ZV_ASSERT(MeshEdit(db, 3).SetTextureData(texels, 4), "no such mesh");
}


// The geometric hierarchy's slot families, member by member: each list
// member reads as the path read of its slot (the list's default past its
// end; the fallback where the slot holds no list of the member's elements,
// the member is not one of the family or the row is missing), each bound and
// setting as the path read of its slot.
TEST_F(TypedRowsTest, ObjectsGeoHFamiliesReadAsTheirPathReads) {
  db.BeginUndo();
  struct ListCase {
    const char* name;
    GeoHList list;
    int32_t channel, attr, elemType, elemLen;
  };
  const ListCase lists[] = {
      {"x keys", GeoHList::ChannelKeys, 0, OBJ_GEOHCHAN, DT_GENKEY, 32},
      {"distance keys", GeoHList::ChannelKeys, 6, OBJ_GEOHCHAN + 6, DT_GENKEY, 32},
      {"tilt locks", GeoHList::ChannelLocks, 3, OBJ_GEOHLOCKS + 3, DT_ENAKEY, 4},
      {"distance locks", GeoHList::ChannelLocks, 6, OBJ_GEOHLOCKS + 6, DT_ENAKEY, 4},
      {"affects parent", GeoHList::Affects, 0, OBJ_GEOHENA, DT_ENAKEY, 4},
      {"key frames", GeoHList::KeyFrames, 0, OBJ_GEOHKEYS, DT_INT, 4},
      {"vertices", GeoHList::Vertices, 0, OBJ_GEOHVERTS, DT_INT, 4},
      {"weights", GeoHList::Weights, 0, OBJ_GEOHWEIGHTS, DT_FLOAT, 4},
      {"faces", GeoHList::Faces, 0, OBJ_GEOHFACES, DT_INT, 4},
      {"do not track", GeoHList::DontTrack, 0, OBJ_GEOH_EXTRA, DT_INT, 4},
      {"errors", GeoHList::Errors, 0, OBJ_GEOHERR, DT_FLOAT, 4},
      {"children", GeoHList::Children, 0, OBJ_CHILDREN, DT_LONGID, 8},
      {"meshes", GeoHList::Meshes, 0, OBJ_MESHES, DT_LONGID, 8},
  };
  // Row 11: each list with a default and three elements; row 9: a list of
  // another element type; row 7: a datum in each slot.
  for (const ListCase& c : lists) {
    SCOPED_TRACE(c.name);
    const GeoHListSlot s = GeoHListOf(c.list, c.channel);
    EXPECT_EQ(s.attr, c.attr);
    EXPECT_EQ(s.elemType, c.elemType);
    EXPECT_EQ(s.elemLen, c.elemLen);
    unsigned char dflt[32], elems[3][32];
    for (int32_t b = 0; b < 32; ++b) {
      dflt[b] = static_cast<unsigned char>(0x11 + b);
      for (int32_t i = 0; i < 3; ++i) elems[i][b] = static_cast<unsigned char>(0x40 * (i + 1) + b);
    }
    db.MakeList(c.elemType, dflt, c.elemLen, A_OBJECT, 11, c.attr);
    for (int32_t i = 0; i < 3; ++i) db.SetValue(c.elemType, elems[i], c.elemLen, A_OBJECT, 11, c.attr, i);
    const int32_t other = c.elemType == DT_DBL ? DT_INT : DT_DBL;
    const unsigned char zero[8] = {};
    db.MakeList(other, zero, c.elemType == DT_DBL ? 4 : 8, A_OBJECT, 9, c.attr);
    db.SetValue(other, zero, c.elemType == DT_DBL ? 4 : 8, A_OBJECT, 9, c.attr, 0);
    db.SetInt(5, A_OBJECT, 7, c.attr);

    const ObjectRow r(db, 11);
    EXPECT_TRUE(r.GeoHListed(c.list, c.channel));
    EXPECT_EQ(r.GeoHCount(c.list, c.channel), db.GetCount(A_OBJECT, 11, c.attr));
    // Each element, and one past the end (the list's default), as GetValue reads it.
    for (int32_t i = 0; i <= 3; ++i) {
      SCOPED_TRACE(i);
      unsigned char want[32] = {};
      db.GetValue(c.elemType, want, c.elemLen, A_OBJECT, 11, c.attr, i);
      if (c.elemType == DT_INT || c.elemType == DT_ENAKEY) {
        int32_t v;
        std::memcpy(&v, want, 4);
        EXPECT_EQ(r.GeoHInt(c.list, i, c.channel), v);
      } else if (c.elemType == DT_FLOAT) {
        const float got = r.GeoHFloat(c.list, i);
        EXPECT_EQ(std::memcmp(&got, want, 4), 0);
      } else if (c.elemType == DT_LONGID) {
        int64_t v;
        std::memcpy(&v, want, 8);
        EXPECT_EQ(r.GeoHRuid(c.list, i), v);
      } else {
        const GenKey got = r.GeoHChannelKey(c.channel, i);
        EXPECT_EQ(std::memcmp(&got, want, 32), 0);
      }
    }
    // The reads of another element size give their fallback; so does a
    // negative index.
    if (c.elemType == DT_INT || c.elemType == DT_ENAKEY) {
      EXPECT_EQ(r.GeoHRuid(c.list, 0), 0);
      EXPECT_EQ(r.GeoHInt(c.list, -1, c.channel), -1);
    } else {
      EXPECT_EQ(r.GeoHInt(c.list, 0, c.channel), -1);
    }
    for (int32_t row : {9, 7, 12, -1}) {
      SCOPED_TRACE(row);
      const ObjectRow o(db, row);
      EXPECT_FALSE(o.GeoHListed(c.list, c.channel));
      EXPECT_EQ(o.GeoHCount(c.list, c.channel), 0);
      EXPECT_EQ(o.GeoHInt(c.list, 0, c.channel), -1);
      EXPECT_EQ(o.GeoHFloat(c.list, 0), 0.0f);
      EXPECT_EQ(o.GeoHRuid(c.list, 0), 0);
    }
  }
  // No member: a channel outside 0-6, a channel of a list of no channel.
  for (auto [list, c] : {std::pair{GeoHList::ChannelKeys, -1}, {GeoHList::ChannelKeys, 7}, {GeoHList::ChannelLocks, 7},
                         {GeoHList::Vertices, 1}, {GeoHList::Affects, -1}}) {
    SCOPED_TRACE(c);
    EXPECT_EQ(GeoHListOf(list, c).attr, -1);
    EXPECT_FALSE(ObjectRow(db, 11).GeoHListed(list, c));
    EXPECT_EQ(ObjectRow(db, 11).GeoHCount(list, c), 0);
    EXPECT_EQ(ObjectRow(db, 11).GeoHInt(list, 0, c), -1);
  }
  const GenKey none = ObjectRow(db, 11).GeoHChannelKey(7, 0);
  EXPECT_EQ(none.frame, 0);
  EXPECT_EQ(none.val[0], 0.0);

  // Bounds (channels 0-5) and settings read as PathDbl and PathInt.
  for (int32_t c = 0; c < 6; ++c) {
    db.SetDouble(-1.5 * (c + 1), A_OBJECT, 11, OBJ_GEOHMIN + c);
    db.SetDouble(2.5 * (c + 1), A_OBJECT, 11, OBJ_GEOHMAX + c);
    db.SetInt(3, A_OBJECT, 9, OBJ_GEOHMIN + c);
  }
  for (int32_t row : {11, 9, 12}) {
    SCOPED_TRACE(row);
    for (int32_t c = -1; c <= 6; ++c) {
      SCOPED_TRACE(c);
      const bool member = c >= 0 && c < 6;
      const double lo = member ? PathDbl(A_OBJECT, row, OBJ_GEOHMIN + c, -7.0) : -7.0;
      const double hi = member ? PathDbl(A_OBJECT, row, OBJ_GEOHMAX + c, 7.0) : 7.0;
      EXPECT_EQ(ObjectRow(db, row).GeoHBoundOr(GeoHBound::Min, c, -7.0), lo);
      EXPECT_EQ(ObjectRow(db, row).GeoHBoundOr(GeoHBound::Max, c, 7.0), hi);
      EXPECT_EQ(ObjectRow(db, row).HasGeoHBound(GeoHBound::Min, c),
                row != 12 && member && db.GetSafeType(A_OBJECT, row, OBJ_GEOHMIN + c) == DT_DBL);
    }
  }
  EXPECT_EQ(GeoHBoundSlot(GeoHBound::Max, 5), OBJ_GEOHMAX + 5);
  const std::pair<GeoHSetting, int32_t> settings[] = {{GeoHSetting::Fine, OBJ_GEOHFINE},
                                                      {GeoHSetting::KeyEvery, OBJ_GEOHKEYEVERY},
                                                      {GeoHSetting::Unbound, OBJ_GEOHUNBOUND},
                                                      {GeoHSetting::Careful, OBJ_GEOHCAREFUL},
                                                      {GeoHSetting::Spinny, OBJ_GEOHSPINNY}};
  int32_t v = 1;
  for (auto [s, attr] : settings) {
    EXPECT_EQ(GeoHSettingSlot(s), attr);
    db.SetInt(v++, A_OBJECT, 11, attr);
    db.SetDouble(1.0, A_OBJECT, 9, attr);
    for (int32_t row : {11, 9, 12}) EXPECT_EQ(ObjectRow(db, row).GeoHSettingValue(s), PathInt(A_OBJECT, row, attr, 0));
  }
  db.AcceptUndo("families");
}

// The writers of the hierarchy's families: each stores what its member's
// rule says (a made list's default element, a list grown with it, ascending
// identities, a key of the same frame, a bound, a setting); a member the
// family lacks, a value out of range, a slot of another type and a missing
// row are refused, leaving the slot as it was.
TEST_F(TypedRowsTest, ObjectsGeoHFamilyWriters) {
  db.BeginUndo();
  using O = ObjectEdit;
  // Each list made empty with its default element, as the family's rule
  // (scenedb/geohslots.h) names it.
  struct MadeCase {
    GeoHList list;
    int32_t channel;
    double rest;  // a channel's rest value, else the element's default
  };
  const MadeCase made[] = {
      {GeoHList::ChannelKeys, 0, 0},    {GeoHList::ChannelKeys, 5, 0}, {GeoHList::ChannelKeys, 6, 100},
      {GeoHList::ChannelLocks, 2, -1},  {GeoHList::Affects, 0, -1},    {GeoHList::KeyFrames, 0, -1},
      {GeoHList::Vertices, 0, -1},      {GeoHList::Weights, 0, 1},     {GeoHList::Faces, 0, -1},
      {GeoHList::DontTrack, 0, -1},     {GeoHList::Errors, 0, -1},     {GeoHList::Children, 0, 0},
      {GeoHList::Meshes, 0, 0},
  };
  for (const MadeCase& m : made) {
    const GeoHListSlot s = GeoHListOf(m.list, m.channel);
    SCOPED_TRACE(s.attr);
    db.SetInt(3, A_OBJECT, 10, s.attr);  // replaced as a datum is not: another type
    ASSERT_TRUE(O(db, 11).NewGeoHList(m.list, m.channel));
    ASSERT_EQ(db.GetSafeType(A_OBJECT, 11, s.attr), DT_LIS);
    EXPECT_EQ(db.GetCount(A_OBJECT, 11, s.attr), 0);
    unsigned char d[32] = {};
    db.GetValue(s.elemType, d, s.elemLen, A_OBJECT, 11, s.attr, 0);
    if (s.elemType == DT_GENKEY) {
      GenKey k;
      std::memcpy(&k, d, sizeof k);
      EXPECT_EQ(k.val[0], m.rest);
      EXPECT_EQ(k.frame, -1);
      EXPECT_EQ(k.keytype, kBreakKey);
    } else if (s.elemType == DT_FLOAT) {
      float f;
      std::memcpy(&f, d, 4);
      EXPECT_EQ(f, m.rest);
    } else if (s.elemType == DT_LONGID) {
      int64_t id;
      std::memcpy(&id, d, 8);
      EXPECT_EQ(id, 0);
    } else {
      int32_t i;
      std::memcpy(&i, d, 4);
      EXPECT_EQ(i, -1);
    }
    EXPECT_ZV_ASSERT(O(db, 10).NewGeoHList(m.list, m.channel), "holds another type");
    EXPECT_EQ(db.GetInt(A_OBJECT, 10, s.attr), 3);
    EXPECT_ZV_ASSERT(O(db, 12).NewGeoHList(m.list, m.channel), "no such object");
  }
  EXPECT_ZV_ASSERT(O(db, 11).NewGeoHList(GeoHList::ChannelLocks, 7), "out of range");
  EXPECT_ZV_ASSERT(O(db, 11).NewGeoHList(GeoHList::Faces, 2), "out of range");

  auto ints = [&](int32_t row, int32_t attr) {
    std::vector<int32_t> out;
    if (db.GetSafeType(A_OBJECT, row, attr) != DT_LIS) return out;
    for (int32_t i = 0; i < db.GetCount(A_OBJECT, row, attr); ++i) out.push_back(db.GetInt(A_OBJECT, row, attr, i));
    return out;
  };
  // Element i of an int list: the list is made where there is none and grows
  // to i with its default.
  ASSERT_TRUE(O(db, 8).SetGeoHInt(GeoHList::DontTrack, 3, 12));
  EXPECT_EQ(ints(8, OBJ_GEOH_EXTRA), (std::vector<int32_t>{-1, -1, -1, 12}));
  ASSERT_TRUE(O(db, 8).SetGeoHInt(GeoHList::DontTrack, 1, 4));
  EXPECT_EQ(ints(8, OBJ_GEOH_EXTRA), (std::vector<int32_t>{-1, 4, -1, 12}));
  ASSERT_TRUE(O(db, 8).InsertGeoHElems(GeoHList::DontTrack, 0, 2));
  EXPECT_EQ(ints(8, OBJ_GEOH_EXTRA), (std::vector<int32_t>{-1, -1, -1, 4, -1, 12}));
  ASSERT_TRUE(O(db, 8).RemoveGeoHElems(GeoHList::DontTrack, 1, 3));
  EXPECT_EQ(ints(8, OBJ_GEOH_EXTRA), (std::vector<int32_t>{-1, -1, 12}));
  ASSERT_TRUE(O(db, 8).PutGeoHInts(GeoHList::Vertices, {2, 5, 9}));
  EXPECT_EQ(ints(8, OBJ_GEOHVERTS), (std::vector<int32_t>{2, 5, 9}));
  EXPECT_EQ(db.GetInt(A_OBJECT, 8, OBJ_GEOHVERTS, 3), -1);  // the default past the end
  // Refused, leaving the lists as they were.
  const std::vector<int32_t> extra = ints(8, OBJ_GEOH_EXTRA), verts = ints(8, OBJ_GEOHVERTS);
  EXPECT_ZV_ASSERT(O(db, 8).SetGeoHInt(GeoHList::DontTrack, -1, 0), "out of range");
  EXPECT_ZV_ASSERT(O(db, 8).SetGeoHInt(GeoHList::DontTrack, 0, -2), "out of range");
  EXPECT_ZV_ASSERT(O(db, 8).SetGeoHInt(GeoHList::Weights, 0, 1), "out of range");
  EXPECT_ZV_ASSERT(O(db, 8).SetGeoHInt(GeoHList::ChannelLocks, 0, 1), "out of range");
  EXPECT_ZV_ASSERT(O(db, 8).InsertGeoHElems(GeoHList::DontTrack, 4, 1), "out of range");
  EXPECT_ZV_ASSERT(O(db, 8).InsertGeoHElems(GeoHList::DontTrack, 0, -1), "out of range");
  EXPECT_ZV_ASSERT(O(db, 8).RemoveGeoHElems(GeoHList::DontTrack, 2, 2), "out of range");
  EXPECT_ZV_ASSERT(O(db, 8).RemoveGeoHElems(GeoHList::DontTrack, -1, 1), "out of range");
  EXPECT_ZV_ASSERT(O(db, 8).PutGeoHInts(GeoHList::Vertices, {1, -2}), "out of range");
  EXPECT_ZV_ASSERT(O(db, 8).PutGeoHInts(GeoHList::Children, {1}), "out of range");
  EXPECT_EQ(ints(8, OBJ_GEOH_EXTRA), extra);
  EXPECT_EQ(ints(8, OBJ_GEOHVERTS), verts);
  // A list of other elements and a datum are another type.
  const float half = 0.5f;
  db.MakeList(DT_FLOAT, &half, 4, A_OBJECT, 6, OBJ_GEOH_EXTRA);
  db.SetInt(4, A_OBJECT, 6, OBJ_GEOHVERTS);
  EXPECT_ZV_ASSERT(O(db, 6).SetGeoHInt(GeoHList::DontTrack, 0, 1), "holds another type");
  EXPECT_ZV_ASSERT(O(db, 6).RemoveGeoHElems(GeoHList::DontTrack, 0, 0), "holds another type");
  EXPECT_ZV_ASSERT(O(db, 6).PutGeoHInts(GeoHList::Vertices, {1}), "holds another type");
  EXPECT_EQ(db.GetSafeType(A_OBJECT, 6, OBJ_GEOH_EXTRA), DT_LIS);
  EXPECT_EQ(db.GetInt(A_OBJECT, 6, OBJ_GEOHVERTS), 4);
  for (int32_t row : {-1, 12}) {
    EXPECT_ZV_ASSERT(O(db, row).SetGeoHInt(GeoHList::DontTrack, 0, 1), "no such object");
    EXPECT_ZV_ASSERT(O(db, row).PutGeoHInts(GeoHList::Faces, {}), "no such object");
    EXPECT_ZV_ASSERT(O(db, row).PutGeoHWeights({}), "no such object");
    EXPECT_ZV_ASSERT(O(db, row).AddGeoHRuid(GeoHList::Children, 1), "no such object");
    EXPECT_ZV_ASSERT(O(db, row).SetGeoHChannelKey(0, 0, GenKey{}), "no such object");
  }

  // Weights: a whole list (default 0: a vertex past it weighs nothing), one
  // weight 0 to 1 (a list made with default 1 where there is none).
  ASSERT_TRUE(O(db, 8).PutGeoHWeights({0.25f, 1.0f}));
  EXPECT_EQ(ObjectRow(db, 8).GeoHFloat(GeoHList::Weights, 1), 1.0f);
  EXPECT_EQ(ObjectRow(db, 8).GeoHFloat(GeoHList::Weights, 2), 0.0f);
  ASSERT_TRUE(O(db, 5).SetGeoHWeight(0, 0.75f));
  EXPECT_EQ(ObjectRow(db, 5).GeoHFloat(GeoHList::Weights, 0), 0.75f);
  EXPECT_EQ(ObjectRow(db, 5).GeoHFloat(GeoHList::Weights, 1), 1.0f);
  const float nanf = std::numeric_limits<float>::quiet_NaN(), inff = std::numeric_limits<float>::infinity();
  for (float w : {-0.01f, 1.01f, nanf}) EXPECT_ZV_ASSERT(O(db, 5).SetGeoHWeight(0, w), "out of range");
  EXPECT_ZV_ASSERT(O(db, 5).SetGeoHWeight(-1, 0.5f), "out of range");
  EXPECT_ZV_ASSERT(O(db, 8).PutGeoHWeights({0.5f, inff}), "out of range");
  EXPECT_ZV_ASSERT(O(db, 8).PutGeoHWeights({nanf}), "out of range");
  EXPECT_EQ(ObjectRow(db, 5).GeoHFloat(GeoHList::Weights, 0), 0.75f);
  EXPECT_EQ(ObjectRow(db, 8).GeoHCount(GeoHList::Weights), 2);

  // Identities, ascending, each once; taken out where they are.
  for (int64_t id : {40LL, 7LL, 0x1000000000LL, 7LL, 12LL}) ASSERT_TRUE(O(db, 4).AddGeoHRuid(GeoHList::Children, id));
  std::vector<int64_t> kids;
  for (int32_t i = 0; i < db.GetCount(A_OBJECT, 4, OBJ_CHILDREN); ++i) kids.push_back(db.GetLongId(A_OBJECT, 4, OBJ_CHILDREN, i));
  EXPECT_EQ(kids, (std::vector<int64_t>{7, 12, 40, 0x1000000000LL}));
  ASSERT_TRUE(O(db, 4).RemoveGeoHRuid(GeoHList::Children, 12));
  ASSERT_TRUE(O(db, 4).RemoveGeoHRuid(GeoHList::Children, 13));  // not there: nothing
  ASSERT_TRUE(O(db, 4).RemoveGeoHRuid(GeoHList::Meshes, 13));    // no list: none made
  EXPECT_EQ(db.GetCount(A_OBJECT, 4, OBJ_CHILDREN), 3);
  EXPECT_EQ(db.GetLongId(A_OBJECT, 4, OBJ_CHILDREN, 1), 40);
  EXPECT_EQ(db.GetSafeType(A_OBJECT, 4, OBJ_MESHES), DT_NUL);
  EXPECT_ZV_ASSERT(O(db, 4).AddGeoHRuid(GeoHList::Vertices, 3), "out of range");
  EXPECT_ZV_ASSERT(O(db, 4).RemoveGeoHRuid(GeoHList::KeyFrames, 3), "out of range");

  // A channel's key: replaced only by a key of its frame.
  ASSERT_TRUE(O(db, 3).NewGeoHList(GeoHList::ChannelKeys, 4));
  GenKey k{{0.5, 0, 0}, 10, kSplineKey};
  db.SetValue(DT_GENKEY, &k, sizeof k, A_OBJECT, 3, OBJ_GEOHCHAN + 4, 0);
  k.keytype = kBreakKey, k.val[0] = -0.25;
  ASSERT_TRUE(O(db, 3).SetGeoHChannelKey(4, 0, k));
  EXPECT_EQ(ObjectRow(db, 3).GeoHChannelKey(4, 0).keytype, kBreakKey);
  EXPECT_EQ(ObjectRow(db, 3).GeoHChannelKey(4, 0).val[0], -0.25);
  GenKey moved = k;
  moved.frame = 11;
  EXPECT_ZV_ASSERT(O(db, 3).SetGeoHChannelKey(4, 0, moved), "out of range");
  EXPECT_ZV_ASSERT(O(db, 3).SetGeoHChannelKey(4, 1, k), "out of range");
  EXPECT_ZV_ASSERT(O(db, 3).SetGeoHChannelKey(7, 0, k), "out of range");
  EXPECT_ZV_ASSERT(O(db, 3).SetGeoHChannelKey(3, 0, k), "out of range");  // no list: no key 0
  EXPECT_EQ(ObjectRow(db, 3).GeoHChannelKey(4, 0).frame, 10);

  // Bounds (finite, channels 0-5) and settings (0 or more).
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  const WriterCase<double> bounds[] = {
      {"x min", A_OBJECT, 11, OBJ_GEOHMIN, [](SceneDb& d, int32_t r, double v) { return O(d, r).SetGeoHBound(GeoHBound::Min, 0, v); },
       {-100, 0, -3.5}, {nan, -inf}},
      {"pan max", A_OBJECT, 11, OBJ_GEOHMAX + 5,
       [](SceneDb& d, int32_t r, double v) { return O(d, r).SetGeoHBound(GeoHBound::Max, 5, v); }, {8.7, -1, 2}, {inf}},
      {"overscan", A_OBJECT, 11, OBJ_GEOHOVERSCAN, [](SceneDb& d, int32_t r, double v) { return O(d, r).SetGeoHOverscan(v); },
       {0, 1.5, 0.2}, {nan}},
      {"care filter", A_OBJECT, 11, OBJ_GEOHCAREFILTER,
       [](SceneDb& d, int32_t r, double v) { return O(d, r).SetGeoHCareFilter(v); }, {0, 3, 0.5}, {inf}},
  };
  for (const auto& c : bounds) CheckWriterCase(db, c);
  EXPECT_ZV_ASSERT(O(db, 11).SetGeoHBound(GeoHBound::Min, 6, 1), "out of range");  // the distance has none
  EXPECT_ZV_ASSERT(O(db, 11).SetGeoHBound(GeoHBound::Max, -1, 1), "out of range");
  EXPECT_EQ(db.GetSafeType(A_OBJECT, 11, OBJ_GEOHMIN + 6), DT_NUL);  // OBJ_GEOHMAX untouched
  const WriterCase<int32_t> settings[] = {
      {"fine", A_OBJECT, 11, OBJ_GEOHFINE, [](SceneDb& d, int32_t r, int32_t v) { return O(d, r).SetGeoHSetting(GeoHSetting::Fine, v); },
       {1, 0, 1}, {-1}},
      {"key every", A_OBJECT, 11, OBJ_GEOHKEYEVERY,
       [](SceneDb& d, int32_t r, int32_t v) { return O(d, r).SetGeoHSetting(GeoHSetting::KeyEvery, v); }, {12, 0, 5}, {-1, -30}},
      {"unbound", A_OBJECT, 11, OBJ_GEOHUNBOUND,
       [](SceneDb& d, int32_t r, int32_t v) { return O(d, r).SetGeoHSetting(GeoHSetting::Unbound, v); }, {0, 1, 1}, {-1}},
      {"careful", A_OBJECT, 11, OBJ_GEOHCAREFUL,
       [](SceneDb& d, int32_t r, int32_t v) { return O(d, r).SetGeoHSetting(GeoHSetting::Careful, v); }, {1, 0, 1}, {-2}},
      {"spinny", A_OBJECT, 11, OBJ_GEOHSPINNY,
       [](SceneDb& d, int32_t r, int32_t v) { return O(d, r).SetGeoHSetting(GeoHSetting::Spinny, v); }, {0, 1, 0}, {-1}},
  };
  for (const auto& c : settings) CheckWriterCase(db, c);
  db.AcceptUndo("family writers");
}

// The tracker and object writers beside the busiest raw writes: flags, counts,
// row references, colours, the image gain and the neural settings of a
// tracker, an object's colour; each stores its slot's type and value, a value
// out of range, a slot of another type or a missing row is refused and leaves
// the slot as it was.
TEST_F(TypedRowsTest, TrackerAndObjectValueWriters) {
  db.BeginUndo();
  using T = TrackerEdit;
  const WriterCase<int32_t> ints[] = {
      {"backward", A_TRACKER, 1, TRACKER_BWD, [](SceneDb& d, int32_t r, int32_t v) { return T(d, r).SetBackward(v); },
       {1, 0, 1}, {}},
      {"cliffhanger", A_TRACKER, 1, TRACKER_CLIFF,
       [](SceneDb& d, int32_t r, int32_t v) { return T(d, r).SetCliffhanger(v); }, {1, 0, 1}, {}},
      {"shown", A_TRACKER, 1, TRACKER_SHOWN, [](SceneDb& d, int32_t r, int32_t v) { return T(d, r).SetShown(v); },
       {0, 1, 0}, {}},
      {"exportable", A_TRACKER, 1, TRACKER_EXPORTABLE,
       [](SceneDb& d, int32_t r, int32_t v) { return T(d, r).SetExportable(v); }, {0, 1, 1}, {}},
      {"mix", A_TRACKER, 1, TRACKER_MIX, [](SceneDb& d, int32_t r, int32_t v) { return T(d, r).SetMix(v); },
       {0, 24, 3}, {-1, -100}},
      {"auto key", A_TRACKER, 1, TRACKER_AUTOKEY, [](SceneDb& d, int32_t r, int32_t v) { return T(d, r).SetAutoKey(v); },
       {0, 50, 10}, {-1}},
      {"channel", A_TRACKER, 1, TRACKER_CHANNEL, [](SceneDb& d, int32_t r, int32_t v) { return T(d, r).SetChannel(v); },
       {0, 5, 4}, {-1}},
      // Other bits than the four locks and the peg are kept as a file has them.
      {"axis locks", A_TRACKER, 1, TRACKER_AXLOCK,
       [](SceneDb& d, int32_t r, int32_t v) { return T(d, r).SetAxisLocks(v); }, {0, 0x1F, 0x47}, {-1}},
      {"blip", A_TRACKER, 1, TRACKER_BLIP, [](SceneDb& d, int32_t r, int32_t v) { return T(d, r).SetBlip(v); },
       {-1, 0, 812}, {-2}},
      {"blip frame", A_TRACKER, 1, TRACKER_BLFRM,
       [](SceneDb& d, int32_t r, int32_t v) { return T(d, r).SetBlipFrame(v); }, {-1, 0, 40}, {-2}},
      // 0xBBGGRR; 0x818283 is the preference's colour, a colour like any.
      {"colour", A_TRACKER, 1, TRACKER_COLOR, [](SceneDb& d, int32_t r, int32_t v) { return T(d, r).SetColor(v); },
       {0, 0xFFFFFF, 0x818283}, {-1, 0x1000000}},
      {"alt colour", A_TRACKER, 1, TRACKER_ALTCOLOR,
       [](SceneDb& d, int32_t r, int32_t v) { return T(d, r).SetAltColor(v); }, {0xFFFFFF, 0, 0x00FF00},
       {-1, 0x7FFFFFFF}},
      {"object colour", A_OBJECT, 11, OBJ_COLOR,
       [](SceneDb& d, int32_t r, int32_t v) { return ObjectEdit(d, r).SetColor(v); }, {0, 0xFFFFFF, 0x336699},
       {-1, 0x1000000}},
  };
  for (const auto& c : ints) CheckWriterCase(db, c);
  EXPECT_EQ(TrackerRow(db, 1).AxisLocks(), 0x47);
  EXPECT_EQ(TrackerRow(db, 1).Color(), 0x818283);
  EXPECT_EQ(ObjectRow(db, 11).Color(), 0x336699);
  EXPECT_NE(TrackerEdit::ColorRefusal(0x1000000), nullptr);
  EXPECT_EQ(ObjectEdit::ColorRefusal(0xFFFFFF), nullptr);

  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  const WriterCase<double> dbls[] = {
      {"gain", A_TRACKER, 1, TRACKER_GAIN, [](SceneDb& d, int32_t r, double v) { return T(d, r).SetGain(v); },
       {0, 65535, 0.25}, {-0.5, inf, nan}},
      {"brightness", A_TRACKER, 1, TRACKER_BRITE,
       [](SceneDb& d, int32_t r, double v) { return T(d, r).SetBrightness(v); }, {-0.75, 0, 0.125}, {inf, -inf, nan}},
      {"nn amplitude", A_TRACKER, 1, TRACKER_NNMINAMP,
       [](SceneDb& d, int32_t r, double v) { return T(d, r).SetNnMinAmplitude(v); }, {0, -1, 0.3}, {nan, inf}},
      {"nn input", A_TRACKER, 1, TRACKER_NNINPUT, [](SceneDb& d, int32_t r, double v) { return T(d, r).SetNnInput(v); },
       {0, 64, 32}, {nan, -inf}},
      {"nn search", A_TRACKER, 1, TRACKER_NNSRCHFRAC,
       [](SceneDb& d, int32_t r, double v) { return T(d, r).SetNnSearchFraction(v); }, {0.5, 0, 1}, {nan, inf}},
      {"nn spot", A_TRACKER, 1, TRACKER_NNSPOTRED,
       [](SceneDb& d, int32_t r, double v) { return T(d, r).SetNnSpotReduction(v); }, {2, 0, 0.5}, {inf, nan}},
  };
  for (const auto& c : dbls) CheckWriterCase(db, c);

  // The model's name, and the lasting identity, as given.
  ASSERT_TRUE(TrackerEdit(db, 1).SetNnModel("corners-v2"));
  EXPECT_EQ(TrackerRow(db, 1).NnModel(), "corners-v2");
  ASSERT_TRUE(TrackerEdit(db, 1).SetNnModel(""));
  EXPECT_EQ(SlotText(db, A_TRACKER, 1, TRACKER_NNMODEL), "");
  EXPECT_ZV_ASSERT(TrackerEdit(db, 1).SetNnModel(nullptr), "out of range");
  const int64_t ruid = 0x123456789ABCLL;
  ASSERT_TRUE(TrackerEdit(db, 1).SetRuid(ruid));
  EXPECT_EQ(TrackerRow(db, 1).LongId(TRACKER_RUID), ruid);
  db.SetInt(3, A_TRACKER, 2, TRACKER_RUID);
  EXPECT_ZV_ASSERT(TrackerEdit(db, 2).SetRuid(ruid), "holds another type");
  EXPECT_ZV_ASSERT(TrackerEdit(db, 4).SetRuid(ruid), "no such tracker");
}

// The per-frame history of a tracker: a record per frame written and read
// back (the list's default past its end), the list extended with blank
// records, never shortened by an extension, and emptied; a frame or length
// below 0, a slot of another type or a missing row is refused.
TEST_F(TypedRowsTest, HistoryWriterAndReader) {
  db.BeginUndo();
  const TrackerHist blank{1, 0, 0, 0};  // the list's default record
  db.MakeList(DT_TRKHIST, &blank, sizeof blank, A_TRACKER, 1, TRACKER_HIST);
  TrackerEdit edit(db, 1);
  const TrackerHist h[3] = {{7, 0.5f, -0.25f, 0.9f}, {15, -1, 1, 0}, {3, 0.125f, 0.75f, 0.5f}};
  for (int32_t n = 0; n < 3; ++n) ASSERT_TRUE(edit.SetHistory(n, h[n]));
  EXPECT_EQ(TrackerRow(db, 1).HistCount(), 3);
  for (int32_t n = 0; n < 3; ++n) {
    SCOPED_TRACE(n);
    TrackerHist path{};
    db.GetValue(DT_TRKHIST, &path, sizeof path, A_TRACKER, 1, TRACKER_HIST, n);
    const TrackerHist typed = TrackerRow(db, 1).Hist(n);
    EXPECT_EQ(0, std::memcmp(&path, &h[n], sizeof path));
    EXPECT_EQ(0, std::memcmp(&typed, &h[n], sizeof typed));
  }
  const TrackerHist past = TrackerRow(db, 1).Hist(9);
  EXPECT_EQ(0, std::memcmp(&past, &blank, sizeof past));
  const TrackerHist none = TrackerRow(db, 0).Hist(0);  // no list: zeros
  EXPECT_EQ(none.flags, 0u);
  EXPECT_EQ(TrackerRow(db, 1).Hist(-1).flags, 0u);

  ASSERT_TRUE(edit.ExtendHistory(6));
  EXPECT_EQ(TrackerRow(db, 1).HistCount(), 6);
  EXPECT_EQ(TrackerRow(db, 1).Hist(5).flags, blank.flags);
  EXPECT_EQ(TrackerRow(db, 1).Hist(2).flags, h[2].flags);
  ASSERT_TRUE(edit.ExtendHistory(2));  // longer already: unchanged
  EXPECT_EQ(TrackerRow(db, 1).HistCount(), 6);
  EXPECT_ZV_ASSERT(edit.SetHistory(-1, h[0]), "out of range");
  EXPECT_ZV_ASSERT(edit.ExtendHistory(-1), "out of range");
  EXPECT_EQ(TrackerRow(db, 1).HistCount(), 6);
  ASSERT_TRUE(edit.ClearHistory());
  EXPECT_EQ(TrackerRow(db, 1).HistCount(), 0);
  EXPECT_EQ(db.GetSafeType(A_TRACKER, 1, TRACKER_HIST), DT_LIS);  // emptied, not removed

  db.SetInt(5, A_TRACKER, 2, TRACKER_HIST);
  EXPECT_ZV_ASSERT(TrackerEdit(db, 2).SetHistory(0, h[0]), "holds another type");
  EXPECT_ZV_ASSERT(TrackerEdit(db, 2).ClearHistory(), "holds another type");
  EXPECT_ZV_ASSERT(TrackerEdit(db, 2).ExtendHistory(3), "holds another type");
  EXPECT_EQ(db.GetInt(A_TRACKER, 2, TRACKER_HIST), 5);
  EXPECT_ZV_ASSERT(TrackerEdit(db, 4).SetHistory(0, h[0]), "no such tracker");
}

// A tracker's named values beside the earlier ones read as the checked path
// reads of their attributes, with each value's own default, on a row holding
// them, an empty row, a row of values of other types and a missing row.
TEST_F(TypedRowsTest, TrackersNamedValuesReadAsTheirPathReads) {
  db.BeginUndo();
  db.SetInt(1, A_TRACKER, 0, TRACKER_GOTFAR);
  db.SetInt(1, A_TRACKER, 0, TRACKER_WANTFAR);
  db.SetInt(1, A_TRACKER, 0, TRACKER_ISZWT);
  db.SetInt(0, A_TRACKER, 0, TRACKER_EXPORTABLE);
  db.SetInt(812, A_TRACKER, 0, TRACKER_BLIP);
  db.SetInt(40, A_TRACKER, 0, TRACKER_BLFRM);
  db.SetInt(3, A_TRACKER, 0, TRACKER_PLNFLAGS);
  db.SetLongId(0x123456789ABCLL, A_TRACKER, 0, TRACKER_RUID);
  const Point centre(0.25, 0.75);
  db.SetValue(DT_POINT, &centre, sizeof centre, A_TRACKER, 0, TRACKER_PLNCENTER);
  for (int32_t a : {TRACKER_GOTFAR, TRACKER_BLIP, TRACKER_PLNFLAGS, TRACKER_EXPORTABLE})
    db.SetDouble(1.0, A_TRACKER, 2, a);
  db.SetInt(7, A_TRACKER, 2, TRACKER_RUID);
  db.SetInt(7, A_TRACKER, 2, TRACKER_PLNCENTER);
  for (int32_t t : {0, 1, 2, 4, 9}) {
    SCOPED_TRACE(t);
    const TrackerRow r(db, t);
    EXPECT_EQ(r.GotFar(), PathInt(A_TRACKER, t, TRACKER_GOTFAR, 0) != 0);
    EXPECT_EQ(r.WantFar(), PathInt(A_TRACKER, t, TRACKER_WANTFAR, 0) != 0);
    EXPECT_EQ(r.Zwt(), PathInt(A_TRACKER, t, TRACKER_ISZWT, 0) != 0);
    EXPECT_EQ(r.Exportable(), PathInt(A_TRACKER, t, TRACKER_EXPORTABLE, 1) != 0);  // exported unless said
    EXPECT_EQ(r.Blip(), PathInt(A_TRACKER, t, TRACKER_BLIP, -1));
    EXPECT_EQ(r.BlipFrame(), PathInt(A_TRACKER, t, TRACKER_BLFRM, -1));
    EXPECT_EQ(r.PlanarFlags(), PathInt(A_TRACKER, t, TRACKER_PLNFLAGS, 0));
    const bool ruid = t == 0;
    EXPECT_EQ(r.Ruid(), ruid ? db.GetLongId(A_TRACKER, 0, TRACKER_RUID) : 0);
    const Point c = r.PlanarCenter();  // the plane's middle where there is none
    EXPECT_EQ(c.x, t == 0 ? 0.25 : 0.5);
    EXPECT_EQ(c.y, t == 0 ? 0.75 : 0.5);
  }
  EXPECT_TRUE(TrackerRow(db, 0).GotFar());
  EXPECT_FALSE(TrackerRow(db, 0).Exportable());
  EXPECT_EQ(TrackerRow(db, 0).Blip(), 812);
  EXPECT_EQ(TrackerRow(db, 1).Blip(), -1);
}

// A tracker's per-frame path, position keys and the offset's enable keys:
// each written and read back as the path reads them (the list's default past
// its end, zeros where there is no list); an index or flag out of range, a
// slot of another type or a missing row is refused and leaves the slot as it
// was; the clears empty the lists but keep them.
TEST_F(TypedRowsTest, TrackersPathKeysAndEnableWriters) {
  db.BeginUndo();
  const IndividKey noKey{0, 0, 0, 0};
  db.MakeList(DT_INDIVKEY, &noKey, sizeof noKey, A_TRACKER, 1, TRACKER_INDPATH);
  TrackerEdit edit(db, 1);
  const IndividKey path[3] = {{2, 1.5f, -2, 3e6f}, {1, 0.25f, 0.5f, -0.75f}, {0, 0, 0, 0}};
  for (int32_t f = 0; f < 3; ++f) ASSERT_TRUE(edit.SetPathKey(f, path[f]));
  ASSERT_TRUE(edit.SetPathKey(5, path[0]));  // past the end: the list grows with its default
  EXPECT_EQ(TrackerRow(db, 1).PathCount(), 6);
  for (int32_t f = 0; f < 7; ++f) {
    SCOPED_TRACE(f);
    IndividKey raw{};
    db.GetValue(DT_INDIVKEY, &raw, sizeof raw, A_TRACKER, 1, TRACKER_INDPATH, f);
    const IndividKey typed = TrackerRow(db, 1).PathKey(f);
    EXPECT_EQ(0, std::memcmp(&raw, &typed, sizeof raw));
  }
  EXPECT_EQ(TrackerRow(db, 1).PathKey(1).y, 0.5f);
  EXPECT_EQ(TrackerRow(db, 1).PathKey(-1).flag, 0);
  EXPECT_EQ(TrackerRow(db, 0).PathKey(0).flag, 0);  // no list
  EXPECT_ZV_ASSERT(edit.SetPathKey(-1, path[0]), "out of range");
  EXPECT_ZV_ASSERT(edit.SetPathKey(0, IndividKey{-1, 9, 9, 9}), "out of range");
  EXPECT_EQ(TrackerRow(db, 1).PathKey(0).flag, 2);
  ASSERT_TRUE(edit.ClearPath());
  EXPECT_EQ(TrackerRow(db, 1).PathCount(), 0);
  EXPECT_EQ(db.GetSafeType(A_TRACKER, 1, TRACKER_INDPATH), DT_LIS);

  // Position keys in frame order.
  const TrackerKey none{-1, 0, 0};
  db.MakeList(DT_TRKKEY, &none, sizeof none, A_TRACKER, 1, TRACKER_KEY);
  ASSERT_TRUE(edit.SetKeyAt(0, TrackerKey{10, 1, 2}));
  ASSERT_TRUE(edit.SetKeyAt(1, TrackerKey{30, 3, 4}));
  ASSERT_TRUE(edit.InsertKey(1, TrackerKey{20, 5, 6}));
  ASSERT_TRUE(edit.InsertKey(3, TrackerKey{40, 7, 8}));  // at the count: appended
  EXPECT_EQ(TrackerRow(db, 1).KeyCount(), 4);
  for (int32_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    TrackerKey raw{};
    db.GetValue(DT_TRKKEY, &raw, sizeof raw, A_TRACKER, 1, TRACKER_KEY, i);
    EXPECT_EQ(TrackerRow(db, 1).Key(i).frame, raw.frame);
    EXPECT_EQ(TrackerRow(db, 1).Key(i).u, raw.u);
    EXPECT_EQ(TrackerRow(db, 1).Key(i).frame, i < 4 ? 10 * (i + 1) : -1);
  }
  EXPECT_ZV_ASSERT(edit.SetKeyAt(5, none), "out of range");
  EXPECT_ZV_ASSERT(edit.InsertKey(5, none), "out of range");
  EXPECT_ZV_ASSERT(edit.RemoveKeys(3, 2), "out of range");
  EXPECT_ZV_ASSERT(edit.RemoveKeys(-1, 1), "out of range");
  EXPECT_EQ(TrackerRow(db, 1).KeyCount(), 4);
  ASSERT_TRUE(edit.RemoveKeys(1, 2));
  EXPECT_EQ(TrackerRow(db, 1).KeyCount(), 2);
  EXPECT_EQ(TrackerRow(db, 1).Key(1).frame, 40);
  ASSERT_TRUE(edit.ClearKeys());
  EXPECT_EQ(TrackerRow(db, 1).KeyCount(), 0);

  // The offset's enable keys: a new list holds only its default.
  const int32_t on = static_cast<int32_t>(0x80000000u | 12u), off = 30;
  ASSERT_TRUE(edit.NewOffsetEnables(off));
  EXPECT_EQ(TrackerRow(db, 1).OffsetEnableCount(), 0);
  EXPECT_EQ(TrackerRow(db, 1).OffsetEnable(0), off);
  ASSERT_TRUE(edit.InsertOffsetEnable(0, on));
  ASSERT_TRUE(edit.InsertOffsetEnable(1, off));
  EXPECT_ZV_ASSERT(edit.InsertOffsetEnable(3, on), "out of range");
  for (int32_t i = 0; i < 3; ++i) {
    int32_t raw = 0;
    db.GetValue(DT_ENAKEY, &raw, sizeof raw, A_TRACKER, 1, TRACKER_HASOFF, i);
    EXPECT_EQ(TrackerRow(db, 1).OffsetEnable(i), raw);
  }
  EXPECT_EQ(TrackerRow(db, 1).OffsetEnable(0), on);

  // The enable keys and the illumination channels emptied.
  const int32_t ena = 5;
  db.MakeList(DT_ENAKEY, &ena, sizeof ena, A_TRACKER, 1, TRACKER_ENA);
  db.SetValue(DT_ENAKEY, &ena, sizeof ena, A_TRACKER, 1, TRACKER_ENA, 0);
  for (int32_t c = 0; c < 3; ++c) {
    const GenKey k{};
    db.MakeList(DT_GENKEY, &k, sizeof k, A_TRACKER, 1, TRACKER_ILLUM + c);
    db.SetValue(DT_GENKEY, &k, sizeof k, A_TRACKER, 1, TRACKER_ILLUM + c, 0);
  }
  ASSERT_TRUE(edit.ClearEnables());
  ASSERT_TRUE(edit.ClearIllumination());
  EXPECT_EQ(db.GetCount(A_TRACKER, 1, TRACKER_ENA), 0);
  for (int32_t c = 0; c < 3; ++c) EXPECT_EQ(db.GetCount(A_TRACKER, 1, TRACKER_ILLUM + c), 0);

  // Another type and a missing row.
  for (int32_t a : {int32_t{TRACKER_INDPATH}, int32_t{TRACKER_KEY}, int32_t{TRACKER_HASOFF}, TRACKER_ILLUM + 2})
    db.SetInt(5, A_TRACKER, 2, a);
  TrackerEdit other(db, 2);
  EXPECT_ZV_ASSERT(other.SetPathKey(0, path[0]), "holds another type");
  EXPECT_ZV_ASSERT(other.ClearPath(), "holds another type");
  EXPECT_ZV_ASSERT(other.SetKeyAt(0, none), "holds another type");
  EXPECT_ZV_ASSERT(other.ClearKeys(), "holds another type");
  EXPECT_ZV_ASSERT(other.NewOffsetEnables(on), "holds another type");
  EXPECT_ZV_ASSERT(other.ClearIllumination(), "holds another type");
  for (int32_t a : {int32_t{TRACKER_INDPATH}, int32_t{TRACKER_KEY}, int32_t{TRACKER_HASOFF}, TRACKER_ILLUM + 2})
    EXPECT_EQ(db.GetInt(A_TRACKER, 2, a), 5);
  EXPECT_ZV_ASSERT(TrackerEdit(db, 4).SetPathKey(0, path[0]), "no such tracker");
  EXPECT_ZV_ASSERT(TrackerEdit(db, 4).ClearKeys(), "no such tracker");
}

// A planar tracker's four corner tracks and its in-plane mask: written and
// read back as the path reads them; a frame, flags or range out of bounds, a
// slot of another type (checked on all four corners before any is written) or
// a missing row is refused and leaves the lists as they were.
TEST_F(TypedRowsTest, TrackersPlanarCornerAndMaskWriters) {
  db.BeginUndo();
  const Vector origin;
  for (int32_t c = 0; c < 4; ++c) db.MakeList(DT_VEC, &origin, sizeof origin, A_TRACKER, 1, TRACKER_PLNTRACK + c);
  TrackerEdit edit(db, 1);
  const Vector corners[4] = {Vector(0, 0, 1), Vector(1, 0, 1), Vector(0, 1, 2), Vector(1, 1, 0.5)};
  ASSERT_TRUE(edit.SetPlanarCorners(3, corners));
  for (int32_t c = 0; c < 4; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(TrackerRow(db, 1).PlanarTrackCount(c), 4);
    for (int32_t n = 0; n < 5; ++n) ExpectSame(TrackerRow(db, 1).PlanarTrack(c, n), [&] {
        Vector raw;
        db.GetValue(DT_VEC, &raw, sizeof raw, A_TRACKER, 1, TRACKER_PLNTRACK + c, n);
        return raw;
      }());
    ExpectSame(TrackerRow(db, 1).PlanarTrack(c, 3), corners[c]);
  }
  ExpectSame(TrackerRow(db, 1).PlanarTrack(4, 3), Vector());  // no fifth corner
  EXPECT_ZV_ASSERT(edit.SetPlanarCorners(-1, corners), "out of range");
  // Tracker 3: three corner lists and a number for the fourth.
  for (int32_t c = 0; c < 3; ++c) db.MakeList(DT_VEC, &origin, sizeof origin, A_TRACKER, 3, TRACKER_PLNTRACK + c);
  db.SetInt(5, A_TRACKER, 3, TRACKER_PLNTRACK + 3);
  EXPECT_ZV_ASSERT(TrackerEdit(db, 3).SetPlanarCorners(3, corners), "holds another type");
  EXPECT_ZV_ASSERT(TrackerEdit(db, 3).ClearPlanarTrack(), "holds another type");
  for (int32_t c = 0; c < 3; ++c) EXPECT_EQ(TrackerRow(db, 3).PlanarTrackCount(c), 0);
  EXPECT_EQ(db.GetInt(A_TRACKER, 3, TRACKER_PLNTRACK + 3), 5);
  ASSERT_TRUE(edit.ClearPlanarTrack());
  for (int32_t c = 0; c < 4; ++c) EXPECT_EQ(TrackerRow(db, 1).PlanarTrackCount(c), 0);

  // The mask: points and their flags side by side.
  const Point none;
  const char noFlag = 0;
  db.MakeList(DT_POINT, &none, sizeof none, A_TRACKER, 1, TRACKER_PLNMASKPTS);
  db.MakeList(DT_CHAR, &noFlag, 1, A_TRACKER, 1, TRACKER_PLNMASKFLG);
  for (int32_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(edit.SetPlanarMaskPoint(i, Point(0.1 * i, 0.2 * i)));
    ASSERT_TRUE(edit.SetPlanarMaskFlags(i, i == 0 ? 255 : i));
  }
  ASSERT_TRUE(edit.InsertPlanarMask(1, 2));
  EXPECT_EQ(TrackerRow(db, 1).PlanarMaskCount(), 5);
  const int32_t flags[5] = {255, 0, 0, 1, 2};
  for (int32_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    unsigned char raw = 7;
    db.GetValue(DT_CHAR, &raw, 1, A_TRACKER, 1, TRACKER_PLNMASKFLG, i);
    EXPECT_EQ(TrackerRow(db, 1).PlanarMaskFlags(i), raw);
    EXPECT_EQ(TrackerRow(db, 1).PlanarMaskFlags(i), flags[i]);
  }
  EXPECT_DOUBLE_EQ(TrackerRow(db, 1).PlanarMaskPoint(4).y, 0.4);
  EXPECT_EQ(TrackerRow(db, 1).PlanarMaskPoint(9).x, 0.0);  // outside: the origin
  EXPECT_ZV_ASSERT(edit.SetPlanarMaskFlags(0, 256), "out of range");
  EXPECT_ZV_ASSERT(edit.SetPlanarMaskFlags(0, -1), "out of range");
  EXPECT_ZV_ASSERT(edit.InsertPlanarMask(6, 1), "out of range");
  EXPECT_ZV_ASSERT(edit.RemovePlanarMask(4, 2), "out of range");
  EXPECT_EQ(TrackerRow(db, 1).PlanarMaskCount(), 5);
  EXPECT_EQ(TrackerRow(db, 1).PlanarMaskFlags(0), 255);
  ASSERT_TRUE(edit.RemovePlanarMask(0, 3));
  EXPECT_EQ(TrackerRow(db, 1).PlanarMaskCount(), 2);
  EXPECT_EQ(TrackerRow(db, 1).PlanarMaskFlags(0), 1);
  EXPECT_EQ(db.GetCount(A_TRACKER, 1, TRACKER_PLNMASKFLG), 2);

  db.SetInt(5, A_TRACKER, 2, TRACKER_PLNMASKPTS);
  EXPECT_ZV_ASSERT(TrackerEdit(db, 2).SetPlanarMaskPoint(0, none), "holds another type");
  EXPECT_EQ(db.GetInt(A_TRACKER, 2, TRACKER_PLNMASKPTS), 5);
  EXPECT_ZV_ASSERT(TrackerEdit(db, 4).ClearPlanarTrack(), "no such tracker");
  EXPECT_ZV_ASSERT(TrackerEdit(db, 4).SetPlanarMaskFlags(0, 1), "no such tracker");
}

// The channel, polar bits, mix, cliffhanger flag, link distance, gain,
// brightness and the planar settings read as the checked path reads with
// each value's default (gain 1, the automatic mask's 0.12, 0.5 and 0.02, the
// rest 0) on a row holding them, an empty row, a row of other types, a datum
// row and a missing row.
TEST_F(TypedRowsTest, TrackersChannelGainAndDistanceReadAsTheirPathReads) {
  db.BeginUndo();
  const struct {
    int32_t attr;
    int32_t (TrackerRow::*read)() const;
  } ints[] = {{TRACKER_PLNMODEA, &TrackerRow::PlanarDetail},      {TRACKER_PLNMODEB, &TrackerRow::PlanarLighting},
              {TRACKER_PLNAUTOMASK, &TrackerRow::PlanarAutoMask}, {TRACKER_PLNALPHACH, &TrackerRow::PlanarAlphaChannel},
              {TRACKER_PLNREFFRM, &TrackerRow::PlanarRefFrame},   {TRACKER_PLNOPTA, &TrackerRow::PlanarLinesA},
              {TRACKER_PLNOPTB, &TrackerRow::PlanarLinesB}};
  const struct {
    int32_t attr;
    double (TrackerRow::*read)() const;
    double dflt;
  } reals[] = {{TRACKER_PLNROTMAX, &TrackerRow::PlanarRotSearch, 0.0},
               {TRACKER_PLNSCLMAX, &TrackerRow::PlanarScaleSearch, 0.0},
               {TRACKER_PLNASPMAX, &TrackerRow::PlanarAspectSearch, 0.0},
               {TRACKER_PLNWIDTH, &TrackerRow::PlanarWidth, 0.0},
               {TRACKER_PLNAMDIFF, &TrackerRow::PlanarMaskDiff, 0.12},
               {TRACKER_PLNAMCOVER, &TrackerRow::PlanarMaskCover, 0.5},
               {TRACKER_PLNAMSPREAD, &TrackerRow::PlanarMaskSpread, 0.02}};
  for (const auto& c : ints) {
    db.SetInt(c.attr + 100, A_TRACKER, 0, c.attr);
    db.SetDouble(1.0, A_TRACKER, 2, c.attr);
  }
  for (const auto& c : reals) {
    db.SetDouble(c.attr * 0.5, A_TRACKER, 0, c.attr);
    db.SetInt(1, A_TRACKER, 2, c.attr);
  }
  for (int32_t t : {0, 1, 2, 4, 9}) {
    SCOPED_TRACE(t);
    const TrackerRow r(db, t);
    for (const auto& c : ints) EXPECT_EQ((r.*c.read)(), PathInt(A_TRACKER, t, c.attr, 0)) << c.attr;
    for (const auto& c : reals) EXPECT_EQ((r.*c.read)(), PathDbl(A_TRACKER, t, c.attr, c.dflt)) << c.attr;
  }
  EXPECT_EQ(TrackerRow(db, 0).PlanarLinesA(), TRACKER_PLNOPTA + 100);
  EXPECT_EQ(TrackerRow(db, 1).PlanarMaskCover(), 0.5);
  db.SetInt(3, A_TRACKER, 0, TRACKER_CHANNEL);
  db.SetInt(5, A_TRACKER, 0, TRACKER_POLAR);
  db.SetInt(4, A_TRACKER, 0, TRACKER_MIX);
  db.SetInt(1, A_TRACKER, 0, TRACKER_CLIFF);
  db.SetDouble(2.5, A_TRACKER, 0, TRACKER_DIST);
  db.SetDouble(0.75, A_TRACKER, 0, TRACKER_GAIN);
  db.SetDouble(-0.125, A_TRACKER, 0, TRACKER_BRITE);
  for (int32_t a : {TRACKER_CHANNEL, TRACKER_POLAR, TRACKER_MIX, TRACKER_CLIFF}) db.SetDouble(2.0, A_TRACKER, 2, a);
  for (int32_t a : {TRACKER_DIST, TRACKER_GAIN, TRACKER_BRITE}) db.SetInt(2, A_TRACKER, 2, a);
  for (int32_t t : {0, 1, 2, 4, 9}) {
    SCOPED_TRACE(t);
    const TrackerRow r(db, t);
    EXPECT_EQ(r.Channel(), PathInt(A_TRACKER, t, TRACKER_CHANNEL, 0));
    EXPECT_EQ(r.Polar(), PathInt(A_TRACKER, t, TRACKER_POLAR, 0));
    EXPECT_EQ(r.Mix(), PathInt(A_TRACKER, t, TRACKER_MIX, 0));
    EXPECT_EQ(r.Cliffhanger(), PathInt(A_TRACKER, t, TRACKER_CLIFF, 0) != 0);
    EXPECT_EQ(r.LinkDistance(), PathDbl(A_TRACKER, t, TRACKER_DIST, 0.0));
    EXPECT_EQ(r.Gain(), PathDbl(A_TRACKER, t, TRACKER_GAIN, 1.0));
    EXPECT_EQ(r.Brightness(), PathDbl(A_TRACKER, t, TRACKER_BRITE, 0.0));
  }
  EXPECT_EQ(TrackerRow(db, 0).Channel(), 3);
  EXPECT_TRUE(TrackerRow(db, 0).Cliffhanger());
  EXPECT_EQ(TrackerRow(db, 0).Gain(), 0.75);
  EXPECT_EQ(TrackerRow(db, 1).Gain(), 1.0);  // none stored: unit gain
  EXPECT_EQ(TrackerRow(db, 2).LinkDistance(), 0.0);
}

// A tracker's lists made new: each of its own element kind (the kinds a new
// tracker's lists are made with), empty, its default as given; a list of
// another kind or a value in the slot replaced, a table kept. Another slot
// for the writer, a default out of range or a missing row is refused and
// leaves the slot as it was.
TEST_F(TypedRowsTest, TrackersNewListsOfTheirOwnKind) {
  db.BeginUndo();
  // The tracker's list slots and their kinds, as a new tracker makes them.
  std::vector<std::pair<int32_t, int32_t>> kinds(TRACKER_HANDANIM + 1, {DT_NUL, 0});
  for (int32_t a : {int32_t{TRACKER_ENA}, int32_t{TRACKER_HASOFF}, int32_t{TRACKER_HANDANIM}}) kinds[a] = {DT_ENAKEY, 4};
  kinds[TRACKER_KEY] = {DT_TRKKEY, 12};
  kinds[TRACKER_HIST] = {DT_TRKHIST, 16};
  kinds[TRACKER_INDPATH] = {DT_INDIVKEY, 16};
  for (int32_t a : {int32_t{TRACKER_SIZE}, int32_t{TRACKER_XSRCH}, int32_t{TRACKER_WEIGHT}, int32_t{TRACKER_OFFSET},
                    int32_t{TRACKER_XHAIR}, TRACKER_XHAIR + 1})
    kinds[a] = {DT_GENKEY, 32};
  for (int32_t a = TRACKER_PLNKEY; a < TRACKER_PLNKEY + 8; ++a) kinds[a] = {DT_GENKEY, 32};
  for (int32_t a = TRACKER_ILLUM; a < TRACKER_ILLUM + 3; ++a) kinds[a] = {DT_GENKEY, 32};
  for (int32_t a = TRACKER_PLNTRACK; a < TRACKER_PLNTRACK + 4; ++a) kinds[a] = {DT_VEC, 24};
  kinds[TRACKER_PLNMASKPTS] = {DT_POINT, 16};
  kinds[TRACKER_PLNMASKFLG] = {DT_CHAR, 1};
  for (int32_t a = -1; a <= TRACKER_HANDANIM + 5; ++a) {
    SCOPED_TRACE(a);
    int32_t type = -5, len = -5;
    const auto want =
        a >= 0 && a <= TRACKER_HANDANIM ? kinds[static_cast<size_t>(a)] : std::pair<int32_t, int32_t>{DT_NUL, 0};
    EXPECT_EQ(TrackerEdit::ListKind(a, type, len), want.first != DT_NUL);
    EXPECT_EQ(type, want.first);
    EXPECT_EQ(len, want.second);
  }

  // Each writer on row 1 (empty) and row 2, whose slots hold a list of
  // another kind or a value: the slot becomes an empty list of its kind whose
  // default (read by the path at index 0) is the one given.
  const GenKey ch{{0.5, -0.25, 2}, -1, kBreakKey};
  const TrackerKey key{-1, 0.5f, 0.25f};
  const TrackerHist hist{3, 0.5f, 0.5f, 0.9f};
  const IndividKey path{1, 1, 2, 3};
  const Vector corner(1, 2, 3);
  const struct Case {
    int32_t attr;
    std::function<bool(TrackerEdit&)> make;
    const void* dflt;
  } cases[] = {
      {TRACKER_SIZE, [&](TrackerEdit& e) { return e.NewChannel(TRACKER_SIZE, ch); }, &ch},
      {TRACKER_PLNKEY + 7, [&](TrackerEdit& e) { return e.NewChannel(TRACKER_PLNKEY + 7, ch); }, &ch},
      {TRACKER_ILLUM + 2, [&](TrackerEdit& e) { return e.NewChannel(TRACKER_ILLUM + 2, ch); }, &ch},
      {TRACKER_HANDANIM, [](TrackerEdit& e) { return e.NewEnableKeys(TRACKER_HANDANIM, -1); }, nullptr},
      {TRACKER_KEY, [&](TrackerEdit& e) { return e.NewKeys(key); }, &key},
      {TRACKER_HIST, [&](TrackerEdit& e) { return e.NewHistory(hist); }, &hist},
      {TRACKER_INDPATH, [&](TrackerEdit& e) { return e.NewPath(path); }, &path},
      {TRACKER_PLNTRACK + 3, [&](TrackerEdit& e) { return e.NewPlanarTrack(3, corner); }, &corner},
  };
  const int32_t minus1 = -1;
  for (const Case& c : cases)
    for (int32_t row : {1, 2}) {
      SCOPED_TRACE(testing::Message() << c.attr << " row " << row);
      if (row == 2 && c.attr % 2 == 0)
        db.MakeList(DT_INT, nullptr, 4, A_TRACKER, 2, c.attr);
      else if (row == 2)
        db.SetDouble(7.0, A_TRACKER, 2, c.attr);
      TrackerEdit e(db, row);
      ASSERT_TRUE(c.make(e));
      const auto kind = kinds[static_cast<size_t>(c.attr)];
      ASSERT_EQ(db.GetSafeType(A_TRACKER, row, c.attr), DT_LIS);
      EXPECT_EQ(db.GetLen(A_TRACKER, row, c.attr), kind.second);
      EXPECT_EQ(db.GetCount(A_TRACKER, row, c.attr), 0);
      std::vector<char> raw(static_cast<size_t>(kind.second));
      db.GetValue(kind.first, raw.data(), kind.second, A_TRACKER, row, c.attr, 0);
      EXPECT_EQ(0, std::memcmp(raw.data(), c.dflt ? c.dflt : &minus1, raw.size()));
    }
  // The mask: both lists.
  ASSERT_TRUE(TrackerEdit(db, 1).NewPlanarMask(Point(0.5, 0.5), 7));
  EXPECT_EQ(db.GetLen(A_TRACKER, 1, TRACKER_PLNMASKPTS), 16);
  EXPECT_EQ(db.GetLen(A_TRACKER, 1, TRACKER_PLNMASKFLG), 1);
  // Their defaults, as the path reads them past the (empty) lists' end.
  const auto maskDefaults = [&] {
    unsigned char flag = 0;
    Point p;
    db.GetValue(DT_CHAR, &flag, 1, A_TRACKER, 1, TRACKER_PLNMASKFLG, 0);
    db.GetValue(DT_POINT, &p, sizeof p, A_TRACKER, 1, TRACKER_PLNMASKPTS, 0);
    return std::make_pair(static_cast<int32_t>(flag), p.x);
  };
  EXPECT_EQ(maskDefaults(), std::make_pair(7, 0.5));
  EXPECT_EQ(TrackerRow(db, 1).PlanarMaskCount(), 0);

  // Refused, each leaving the slot as it was.
  TrackerEdit e(db, 1);
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_ZV_ASSERT(e.NewChannel(TRACKER_KEY, ch), "out of range");          // no key channel
  EXPECT_ZV_ASSERT(e.NewChannel(TRACKER_NAME, ch), "out of range");
  EXPECT_ZV_ASSERT(e.NewEnableKeys(TRACKER_SIZE, -1), "out of range");      // no enable keys
  EXPECT_ZV_ASSERT(e.NewChannel(TRACKER_SIZE, GenKey{{inf, 0, 0}, -1, 0}), "out of range");
  EXPECT_ZV_ASSERT(e.NewPlanarTrack(4, corner), "out of range");
  EXPECT_ZV_ASSERT(e.NewPlanarTrack(-1, corner), "out of range");
  EXPECT_ZV_ASSERT(e.NewPlanarMask(Point(), 256), "out of range");
  EXPECT_EQ(maskDefaults(), std::make_pair(7, 0.5));
  GenKey raw{};
  db.GetValue(DT_GENKEY, &raw, 32, A_TRACKER, 1, TRACKER_SIZE, 0);
  EXPECT_EQ(raw.val[0], 0.5);
  db.MakeNode(A_TRACKER, 1, TRACKER_XSRCH);
  EXPECT_ZV_ASSERT(e.NewChannel(TRACKER_XSRCH, ch), "holds another type");
  EXPECT_EQ(db.GetSafeType(A_TRACKER, 1, TRACKER_XSRCH), DT_NOD);
  EXPECT_ZV_ASSERT(TrackerEdit(db, 4).NewKeys(key), "no such tracker");
  EXPECT_ZV_ASSERT(TrackerEdit(db, 9).NewPath(path), "no such tracker");
  EXPECT_EQ(db.GetSafeType(A_TRACKER, 4), DT_INT);
  // The user attributes: a table, replacing the one there.
  ASSERT_TRUE(TrackerEdit(db, 1).NewUserAttrs());
  db.SetString("name", A_TRACKER, 1, TRACKER_UATTR, 0);
  ASSERT_TRUE(TrackerEdit(db, 1).NewUserAttrs());
  EXPECT_EQ(db.GetCount(A_TRACKER, 1, TRACKER_UATTR), 0);
  db.SetInt(3, A_TRACKER, 2, TRACKER_UATTR);
  EXPECT_ZV_ASSERT(TrackerEdit(db, 2).NewUserAttrs(), "holds another type");
  EXPECT_EQ(db.GetInt(A_TRACKER, 2, TRACKER_UATTR), 3);
}

// Keys of the key channels (any of them) and enable-key lists: set, removed
// and read in place as the path reads them; the corners' plane tracks set a
// frame at a time; whole rows kept for undo and copied. Another slot, an
// index out of the list, a value out of range, a list of another kind or a
// missing row is refused and leaves the list as it was.
TEST_F(TypedRowsTest, TrackersChannelKeysCornerTracksAndRowCopies) {
  db.BeginUndo();
  TrackerEdit e(db, 1);
  const GenKey none{{1, 0, 0}, -1, kBreakKey};
  for (int32_t a : {int32_t{TRACKER_WEIGHT}, TRACKER_PLNKEY + 5, TRACKER_XHAIR + 1}) {
    SCOPED_TRACE(a);
    ASSERT_TRUE(e.NewChannel(a, none));
    for (int32_t i = 0; i < 3; ++i) ASSERT_TRUE(e.SetChannelKey(a, i, GenKey{{0.5 * i, 1, 2}, 10 * i, kSplineKey}));
    ASSERT_TRUE(e.SetChannelKey(a, 1, GenKey{{9, 8, 7}, 15, kBreakKey}));  // in place
    int32_t n = -1;
    const GenKey* keys = TrackerRow(db, 1).ChannelKeys(a, n);
    ASSERT_EQ(n, db.GetCount(A_TRACKER, 1, a));
    ASSERT_EQ(n, 3);
    EXPECT_EQ(static_cast<const void*>(keys), db.GetElemAddr(DT_GENKEY, 32, A_TRACKER, 1, a, 0));
    const int32_t frames[3] = {0, 15, 20};
    for (int32_t i = 0; i < 3; ++i) {
      GenKey raw{};
      db.GetValue(DT_GENKEY, &raw, 32, A_TRACKER, 1, a, i);
      EXPECT_EQ(0, std::memcmp(&raw, &keys[i], sizeof raw));
      EXPECT_EQ(keys[i].frame, frames[i]);
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_ZV_ASSERT(e.SetChannelKey(a, 4, none), "out of range");
    EXPECT_ZV_ASSERT(e.SetChannelKey(a, -1, none), "out of range");
    EXPECT_ZV_ASSERT(e.SetChannelKey(a, 0, GenKey{{0, nan, 0}, 0, 0}), "out of range");
    EXPECT_ZV_ASSERT(e.RemoveChannelKeys(a, 2, 2), "out of range");
    EXPECT_EQ(TrackerRow(db, 1).ChannelKey(a, 0).val[1], 1.0);
    ASSERT_TRUE(e.RemoveChannelKeys(a, 0, 2));
    EXPECT_EQ(TrackerRow(db, 1).ChannelKey(a, 0).frame, 20);
    EXPECT_EQ(db.GetCount(A_TRACKER, 1, a), 1);
  }
  EXPECT_ZV_ASSERT(e.SetChannelKey(TRACKER_KEY, 0, none), "out of range");  // no key channel
  EXPECT_ZV_ASSERT(e.RemoveChannelKeys(TRACKER_ENA, 0, 0), "out of range");
  // A channel holding another kind of list, and none.
  db.MakeList(DT_INT, nullptr, 4, A_TRACKER, 1, TRACKER_OFFSET);
  EXPECT_ZV_ASSERT(e.SetChannelKey(TRACKER_OFFSET, 0, none), "out of range");
  EXPECT_EQ(db.GetLen(A_TRACKER, 1, TRACKER_OFFSET), 4);
  EXPECT_ZV_ASSERT(e.SetChannelKey(TRACKER_SIZE, 0, none), "out of range");
  int32_t n = -1;
  EXPECT_EQ(TrackerRow(db, 1).ChannelKeys(TRACKER_OFFSET, n), nullptr);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(TrackerRow(db, 1).ChannelKeys(TRACKER_SIZE, n), nullptr);
  EXPECT_EQ(TrackerRow(db, 4).ChannelKeys(TRACKER_SIZE, n), nullptr);

  // Enable keys in place and removed.
  ASSERT_TRUE(e.NewEnableKeys(TRACKER_ENA, -1));
  const int32_t words[3] = {static_cast<int32_t>(0x80000000u | 2u), 5, static_cast<int32_t>(0x80000000u | 9u)};
  for (int32_t i = 0; i < 3; ++i) db.SetValue(DT_ENAKEY, &words[i], 4, A_TRACKER, 1, TRACKER_ENA, i);
  const int32_t* ena = TrackerRow(db, 1).EnableKeys(TRACKER_ENA, n);
  ASSERT_EQ(n, 3);
  EXPECT_EQ(static_cast<const void*>(ena), db.GetElemAddr(DT_ENAKEY, 4, A_TRACKER, 1, TRACKER_ENA, 0));
  EXPECT_EQ(ena[1], 5);
  EXPECT_ZV_ASSERT(e.RemoveEnableKeys(TRACKER_ENA, 3, 1), "out of range");
  EXPECT_ZV_ASSERT(e.RemoveEnableKeys(TRACKER_WEIGHT, 0, 1), "out of range");  // no enable keys
  ASSERT_TRUE(e.RemoveEnableKeys(TRACKER_ENA, 1, 1));
  ena = TrackerRow(db, 1).EnableKeys(TRACKER_ENA, n);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(ena[1], words[2]);
  EXPECT_EQ(TrackerRow(db, 1).EnableKeys(TRACKER_HASOFF, n), nullptr);

  // A corner's plane track, a frame at a time.
  ASSERT_TRUE(e.NewPlanarTrack(2, Vector()));
  ASSERT_TRUE(e.SetPlanarTrack(2, 0, Vector(1, 2, 3)));
  ASSERT_TRUE(e.SetPlanarTrack(2, 1, Vector(4, 5, 6)));
  EXPECT_ZV_ASSERT(e.SetPlanarTrack(2, 3, Vector()), "out of range");
  EXPECT_ZV_ASSERT(e.SetPlanarTrack(4, 0, Vector()), "out of range");
  Vector raw;
  db.GetValue(DT_VEC, &raw, 24, A_TRACKER, 1, TRACKER_PLNTRACK + 2, 1);
  ExpectSame(raw, Vector(4, 5, 6));
  ExpectSame(TrackerRow(db, 1).PlanarTrack(2, 0), Vector(1, 2, 3));
  EXPECT_EQ(TrackerRow(db, 1).PlanarTrackCount(2), 2);
  db.MakeList(DT_FVEC, nullptr, 12, A_TRACKER, 1, TRACKER_PLNTRACK + 1);
  EXPECT_ZV_ASSERT(e.SetPlanarTrack(1, 0, Vector()), "out of range");

  // Whole rows: kept for undo as they stand, copied into the next row.
  const int32_t rows = db.GetCount(A_TRACKER);
  ASSERT_TRUE(TrackerEdit(db, 0).KeepForUndo());
  EXPECT_EQ(TrackerRow(db, 0).Link(), 5);
  ExpectSame(TrackerRow(db, 0).SolvedPos(), Vector(1.5, -2, 3e6));
  ASSERT_TRUE(TrackerEdit(db, rows).CopyFrom(0));
  EXPECT_EQ(db.GetCount(A_TRACKER), rows + 1);
  EXPECT_EQ(TrackerRow(db, rows).Link(), 5);
  ExpectSame(TrackerRow(db, rows).SolvedPos(), Vector(1.5, -2, 3e6));
  ASSERT_TRUE(TrackerEdit(db, 1).CopyFrom(0));  // over a row there
  EXPECT_EQ(TrackerRow(db, 1).Color(), 0x123456);
  EXPECT_ZV_ASSERT(TrackerEdit(db, rows + 2).CopyFrom(0), "out of range");
  EXPECT_ZV_ASSERT(TrackerEdit(db, rows + 1).CopyFrom(4), "no such tracker");
  EXPECT_ZV_ASSERT(TrackerEdit(db, 4).KeepForUndo(), "no such tracker");
  EXPECT_EQ(db.GetCount(A_TRACKER), rows + 1);
  EXPECT_EQ(db.GetSafeType(A_TRACKER, 4), DT_INT);
}

// An object's lists: its trackers (made where missing, written to hold the
// rows given, appended to), its sorted key frames (a frame added once, in
// order, removed, the keys from an index on removed) and its lens parameter
// modes (made manual where missing, reset); rows, frames, indexes and modes
// out of range, a slot of another type or a missing row are refused.
TEST_F(TypedRowsTest, ObjectListWriters) {
  db.BeginUndo();
  ObjectEdit edit(db, 11);
  auto trackers = [&] {
    std::vector<int32_t> out;
    const ObjectRow r(db, 11);
    for (int32_t i = 0; i < r.TrackerCount(); ++i) out.push_back(r.Tracker(i));
    return out;
  };
  ASSERT_TRUE(edit.SetTrackers({4, 2, 9}));
  EXPECT_EQ(trackers(), (std::vector<int32_t>{4, 2, 9}));
  EXPECT_EQ(ObjectRow(db, 11).Tracker(3), -1);  // the list's default past its end
  EXPECT_EQ(db.GetInt(A_OBJECT, 11, OBJ_TRACKERS, 3), -1);
  ASSERT_TRUE(edit.SetTrackers({4, 7}));
  EXPECT_EQ(trackers(), (std::vector<int32_t>{4, 7}));
  ASSERT_TRUE(edit.AddTracker(0));
  EXPECT_EQ(trackers(), (std::vector<int32_t>{4, 7, 0}));
  EXPECT_ZV_ASSERT(edit.SetTrackers({1, -1}), "out of range");
  EXPECT_ZV_ASSERT(edit.AddTracker(-1), "out of range");
  EXPECT_EQ(trackers(), (std::vector<int32_t>{4, 7, 0}));
  ASSERT_TRUE(edit.SetTrackers({}));
  EXPECT_EQ(db.GetSafeType(A_OBJECT, 11, OBJ_TRACKERS), DT_LIS);
  EXPECT_EQ(ObjectRow(db, 11).TrackerCount(), 0);
  ASSERT_TRUE(ObjectEdit(db, 5).AddTracker(3));  // no list: one made
  EXPECT_EQ(ObjectRow(db, 5).Tracker(0), 3);
  EXPECT_EQ(ObjectRow(db, 5).Tracker(1), -1);

  auto keys = [&] {
    std::vector<int32_t> out;
    const ObjectRow r(db, 11);
    for (int32_t i = 0; i < r.GeoHKeyCount(); ++i) out.push_back(r.GeoHKey(i));
    return out;
  };
  for (int32_t f : {10, 3, 7, 7, 0}) ASSERT_TRUE(edit.SetGeoHKey(f, true));
  EXPECT_EQ(keys(), (std::vector<int32_t>{0, 3, 7, 10}));
  ASSERT_TRUE(edit.SetGeoHKey(7, false));
  ASSERT_TRUE(edit.SetGeoHKey(5, false));  // no key there: nothing removed
  EXPECT_EQ(keys(), (std::vector<int32_t>{0, 3, 10}));
  ASSERT_TRUE(edit.RemoveGeoHKeysFrom(1));
  EXPECT_EQ(keys(), (std::vector<int32_t>{0}));
  ASSERT_TRUE(edit.RemoveGeoHKeysFrom(4));
  EXPECT_EQ(keys(), (std::vector<int32_t>{0}));
  EXPECT_ZV_ASSERT(edit.SetGeoHKey(-1, true), "out of range");
  EXPECT_ZV_ASSERT(edit.RemoveGeoHKeysFrom(-1), "out of range");
  ASSERT_TRUE(ObjectEdit(db, 6).SetGeoHKey(4, false));  // no list: none made
  EXPECT_EQ(db.GetSafeType(A_OBJECT, 6, OBJ_GEOHKEYS), DT_NUL);

  ASSERT_TRUE(edit.SetParmMode(2, ADVPARM_ANIMATE_FRAMES));  // no list: made manual
  EXPECT_EQ(ObjectRow(db, 11).ParmMode(2), ADVPARM_ANIMATE_FRAMES);
  EXPECT_EQ(ObjectRow(db, 11).ParmMode(0), ADVPARM_MANUAL);
  EXPECT_EQ(ObjectRow(db, 11).ParmMode(40), ADVPARM_MANUAL);
  char stored = -1;
  db.GetValue(DT_CHAR, &stored, 1, A_OBJECT, 11, OBJ_ADVPARMMODE, 2);
  EXPECT_EQ(stored, ADVPARM_ANIMATE_FRAMES);
  ASSERT_TRUE(edit.SetParmMode(OBJ_ADVPARM_MAX - 1, ADVPARM_CALCULATE));
  for (auto [i, mode] : {std::pair{-1, 0}, {OBJ_ADVPARM_MAX, 0}, {0, -1}, {0, ADVPARM_ANIMATE_FRAMES + 1}}) {
    SCOPED_TRACE(i * 10 + mode);
    EXPECT_NE(ObjectEdit::ParmModeRefusal(i, mode), nullptr);
    EXPECT_ZV_ASSERT(edit.SetParmMode(i, mode), "out of range");
  }
  EXPECT_EQ(ObjectEdit::ParmModeRefusal(0, ADVPARM_ANIMATE_KEYS), nullptr);
  ASSERT_TRUE(edit.ResetParmModes(3));
  EXPECT_EQ(ObjectRow(db, 11).ListCount(OBJ_ADVPARMMODE), 3);
  EXPECT_EQ(ObjectRow(db, 11).ParmMode(2), ADVPARM_MANUAL);
  EXPECT_ZV_ASSERT(edit.ResetParmModes(-1), "out of range");
  EXPECT_ZV_ASSERT(edit.ResetParmModes(OBJ_ADVPARM_MAX + 1), "out of range");

  db.SetInt(1, A_OBJECT, 7, OBJ_TRACKERS);
  db.SetInt(1, A_OBJECT, 7, OBJ_GEOHKEYS);
  db.SetInt(1, A_OBJECT, 7, OBJ_ADVPARMMODE);
  EXPECT_ZV_ASSERT(ObjectEdit(db, 7).SetTrackers({1}), "holds another type");
  EXPECT_ZV_ASSERT(ObjectEdit(db, 7).AddTracker(1), "holds another type");
  EXPECT_ZV_ASSERT(ObjectEdit(db, 7).SetGeoHKey(1, true), "holds another type");
  EXPECT_ZV_ASSERT(ObjectEdit(db, 7).SetParmMode(0, 0), "holds another type");
  EXPECT_EQ(db.GetInt(A_OBJECT, 7, OBJ_TRACKERS), 1);
  for (int32_t o : {-1, 13}) {
    EXPECT_ZV_ASSERT(ObjectEdit(db, o).AddTracker(0), "no such object");
    EXPECT_ZV_ASSERT(ObjectEdit(db, o).SetGeoHKey(0, true), "no such object");
    EXPECT_ZV_ASSERT(ObjectEdit(db, o).SetParmMode(0, 0), "no such object");
  }
}

// An object's per-frame lists, lock words, checklines, identities and single
// values read as the path reads of their attributes answer them (the path
// read's value, the list's default past its end; the reader's default where
// the slot holds no such value), on a row with every value, an empty row and
// a missing one.
TEST_F(TypedRowsTest, ObjectsPerFrameListsAndValuesReadAsTheirPathReads) {
  db.BeginUndo();
  const HexKey noPose{1, 2, 3, 0, 0, 0, SAMPLE_INVALID, 5};
  db.MakeList(DT_HEXKEY, &noPose, sizeof noPose, A_OBJECT, 0, OBJ_PATHHIST);
  db.MakeList(DT_HEXKEY, &noPose, sizeof noPose, A_OBJECT, 0, OBJ_PATHSEED);
  const FOVKey noFov{0.5, SAMPLE_INVALID, 1};
  db.MakeList(DT_FOVKEY, &noFov, sizeof noFov, A_OBJECT, 0, OBJ_FOVHIST);
  db.MakeList(DT_FOVKEY, &noFov, sizeof noFov, A_OBJECT, 0, OBJ_FOVSEED);
  for (int32_t f = 0; f < 4; ++f) {
    const HexKey k{0.5 * f, -1.0 * f, 2, 0.1, 0.2 * f, 0.3, f % 2 ? SAMPLE_KEY : SAMPLE_VALID, f};
    db.SetValue(DT_HEXKEY, &k, sizeof k, A_OBJECT, 0, OBJ_PATHHIST, f);
    const HexKey s{9.0 + f, 0, 0, 0, 0, 0, SAMPLE_VALID, 0};
    if (f < 2) db.SetValue(DT_HEXKEY, &s, sizeof s, A_OBJECT, 0, OBJ_PATHSEED, f);
    const FOVKey v{0.75 + 0.01 * f, SAMPLE_VALID, 0};
    db.SetValue(DT_FOVKEY, &v, sizeof v, A_OBJECT, 0, OBJ_FOVHIST, f);
  }
  const int32_t none = 0;
  db.MakeList(DT_INT, &none, sizeof none, A_OBJECT, 0, OBJ_AXIS_LOCK);
  for (int32_t f = 0; f < 3; ++f) db.SetInt(0x100 * f + 3, A_OBJECT, 0, OBJ_AXIS_LOCK, f);
  const Point centre0(0.5, 0.25);  // the list's default, read past its end
  db.MakeList(DT_POINT, &centre0, sizeof centre0, A_OBJECT, 0, OBJ_CKLINE);
  for (int32_t e = 0; e < 5; ++e) {  // two lines and half of a third
    const Point p(0.1 * e, -0.2 * e);
    db.SetValue(DT_POINT, &p, sizeof p, A_OBJECT, 0, OBJ_CKLINE, e);
  }
  db.MakeList(DT_INT, &none, sizeof none, A_OBJECT, 0, OBJ_CKLTYPE);
  db.SetInt(6, A_OBJECT, 0, OBJ_CKLTYPE, 1);
  db.SetLongId(0x1234567890LL, A_OBJECT, 0, OBJ_RUID);
  db.SetLongId(77, A_OBJECT, 0, OBJ_PARENTRUID);
  db.SetDouble(12.5, A_OBJECT, 0, OBJ_WLDSZ);
  db.SetInt(1, A_OBJECT, 0, OBJ_SHOW);
  db.SetInt(2, A_OBJECT, 0, OBJ_LENSMODE);
  db.SetInt(-9, A_OBJECT, 0, OBJ_COCO);
  Transform pivot;
  pivot.SetIdentity();
  pivot.m[3][0] = 4.5;
  db.SetValue(DT_XFORM, &pivot, sizeof pivot, A_OBJECT, 0, OBJ_PIVOT);
  const Point centre(0.01, -0.02);
  db.SetValue(DT_POINT, &centre, sizeof centre, A_OBJECT, 0, OBJ_LENSCENTER);
  const char modes[3] = {0, 2, 1};
  const char manual = ADVPARM_MANUAL;
  db.MakeList(DT_CHAR, &manual, 1, A_OBJECT, 0, OBJ_ADVPARMMODE);
  for (int32_t i = 0; i < 3; ++i) db.SetValue(DT_CHAR, &modes[i], 1, A_OBJECT, 0, OBJ_ADVPARMMODE, i);

  // The hierarchy's lists: vertices with weights, vertices not tracked,
  // faces and per-frame errors.
  const int32_t noVertex = -1;
  const float unit = 1.0f;
  for (int32_t a : {int32_t{OBJ_GEOHVERTS}, int32_t{OBJ_GEOH_EXTRA}, int32_t{OBJ_GEOHFACES}}) {
    db.MakeList(DT_INT, &noVertex, sizeof noVertex, A_OBJECT, 0, a);
    for (int32_t k = 0; k < 3; ++k) db.SetInt(10 * a + k, A_OBJECT, 0, a, k);
  }
  for (int32_t a : {int32_t{OBJ_GEOHWEIGHTS}, int32_t{OBJ_GEOHERR}}) {
    db.MakeList(DT_FLOAT, &unit, sizeof unit, A_OBJECT, 0, a);
    for (int32_t k = 0; k < 2; ++k) {
      const float v = 0.25f * (k + 1) + a;
      db.SetValue(DT_FLOAT, &v, sizeof v, A_OBJECT, 0, a, k);
    }
  }
  db.SetLongId(0x99, A_OBJECT, 0, OBJ_GEOHMESH);
  db.SetInt(3, A_OBJECT, 0, OBJ_GEOHLOCK);
  db.SetString("map.png", A_OBJECT, 0, OBJ_GEOHMAPFILE);

  const ObjectRow r(db, 0);
  for (int32_t k = 0; k < 4; ++k) {  // past the end: the list's default
    SCOPED_TRACE(k);
    EXPECT_EQ(r.GeoHVertex(k), db.GetInt(A_OBJECT, 0, OBJ_GEOHVERTS, k));
    EXPECT_EQ(r.DontTrack(k), db.GetInt(A_OBJECT, 0, OBJ_GEOH_EXTRA, k));
    EXPECT_EQ(r.GeoHFace(k), db.GetInt(A_OBJECT, 0, OBJ_GEOHFACES, k));
    float w = 0, e = 0;
    db.GetValue(DT_FLOAT, &w, sizeof w, A_OBJECT, 0, OBJ_GEOHWEIGHTS, k);
    db.GetValue(DT_FLOAT, &e, sizeof e, A_OBJECT, 0, OBJ_GEOHERR, k);
    EXPECT_EQ(r.GeoHWeight(k), w);
    EXPECT_EQ(r.GeoHError(k), e);
  }
  EXPECT_EQ(r.GeoHVertexCount() + r.DontTrackCount() + r.GeoHFaceCount(), 9);
  EXPECT_EQ(r.GeoHWeightCount() + r.GeoHErrorCount(), 4);
  EXPECT_TRUE(r.HasGeoHMesh());
  EXPECT_EQ(r.GeoHMesh(), 0x99);
  EXPECT_EQ(r.GeoHLock(), 3);
  EXPECT_STREQ(r.GeoHMapFile().Text(), "map.png");
  EXPECT_EQ(r.PathCount(), db.GetCount(A_OBJECT, 0, OBJ_PATHHIST));
  EXPECT_EQ(r.SeedPathCount(), db.GetCount(A_OBJECT, 0, OBJ_PATHSEED));
  EXPECT_EQ(r.FovCount(), db.GetCount(A_OBJECT, 0, OBJ_FOVHIST));
  EXPECT_EQ(r.SeedFovCount(), 0);
  EXPECT_TRUE(r.PathSolved() && r.FovSolved() && r.PathList());
  for (int32_t f = 0; f < 6; ++f) {  // past the end: the list's default
    SCOPED_TRACE(f);
    HexKey k, s;
    db.GetValue(DT_HEXKEY, &k, sizeof k, A_OBJECT, 0, OBJ_PATHHIST, f);
    db.GetValue(DT_HEXKEY, &s, sizeof s, A_OBJECT, 0, OBJ_PATHSEED, f);
    const HexKey solved = r.PathSample(f);
    EXPECT_EQ(std::memcmp(&k, &solved, sizeof k), 0);
    const HexKey seed = r.SeedPathSample(f);
    EXPECT_EQ(std::memcmp(&s, &seed, sizeof s), 0);
    FOVKey v;
    db.GetValue(DT_FOVKEY, &v, sizeof v, A_OBJECT, 0, OBJ_FOVHIST, f);
    const FOVKey w = r.FovSample(f);
    EXPECT_EQ(std::memcmp(&v, &w, sizeof v), 0);
    EXPECT_EQ(r.AxisLock(f), f < 3 ? db.GetInt(A_OBJECT, 0, OBJ_AXIS_LOCK, f) : 0);
  }
  EXPECT_EQ(r.AxisLockCount(), 3);
  EXPECT_TRUE(r.AxisLocksListed());
  EXPECT_EQ(r.CheckLineCount(), db.GetCount(A_OBJECT, 0, OBJ_CKLINE) / 2);
  for (int32_t k = 0; k < 4; ++k)  // the third line half there, the fourth past the end
    for (int32_t e = 0; e < 2; ++e) {
      Point p;
      db.GetValue(DT_POINT, &p, sizeof p, A_OBJECT, 0, OBJ_CKLINE, 2 * k + e);
      EXPECT_EQ(r.CheckLineEnd(k, e).x, p.x);
      EXPECT_EQ(r.CheckLineEnd(k, e).y, p.y);
    }
  EXPECT_EQ(r.CheckTypeCount(), 2);
  EXPECT_EQ(r.CheckType(0), db.GetInt(A_OBJECT, 0, OBJ_CKLTYPE, 0));
  EXPECT_EQ(r.CheckType(1), 6);
  EXPECT_EQ(r.CheckType(2), 0);
  EXPECT_EQ(r.Ruid(), db.GetLongId(A_OBJECT, 0, OBJ_RUID));
  EXPECT_EQ(r.ParentRuid(), 77);
  EXPECT_TRUE(r.HasRuid() && r.HasParentRuid() && r.HasWorldSize() && r.HasParent() && r.HasShot());
  EXPECT_EQ(r.WorldSize(-1), db.GetDouble(A_OBJECT, 0, OBJ_WLDSZ));
  EXPECT_TRUE(r.Shown());
  EXPECT_EQ(r.LensMode(-1), 2);
  EXPECT_EQ(r.CocoConfig(), -9);
  EXPECT_EQ(r.Pivot(Transform()).m[3][0], 4.5);
  EXPECT_EQ(r.LensCenter(Point(5, 5)).y, -0.02);
  EXPECT_EQ(r.ParmModeCount(), 3);
  for (int32_t i = 0; i < 4; ++i) {
    char m = -1;
    db.GetValue(DT_CHAR, &m, 1, A_OBJECT, 0, OBJ_ADVPARMMODE, i);
    EXPECT_EQ(r.ParmMode(i), m);
  }

  // An empty row (11), a row whose slots hold other types (1), a missing row
  // (13): every reader's default.
  db.SetInt(4, A_OBJECT, 1, OBJ_PATHHIST);
  db.SetDouble(2.0, A_OBJECT, 1, OBJ_AXIS_LOCK);
  db.SetInt(3, A_OBJECT, 1, OBJ_RUID);
  db.SetInt(3, A_OBJECT, 1, OBJ_WLDSZ);
  for (int32_t o : {11, 1, 13}) {
    SCOPED_TRACE(o);
    const ObjectRow e(db, o);
    EXPECT_EQ(e.PathCount() + e.SeedPathCount() + e.FovCount() + e.SeedFovCount(), 0);
    EXPECT_FALSE(e.PathSolved() || e.FovSolved() || e.PathList() || e.AxisLocksListed());
    EXPECT_EQ(e.PathSample(0).valid, SAMPLE_INVALID);
    EXPECT_EQ(e.PathSample(0).x, 0.0);
    EXPECT_EQ(e.FovSample(2).fov, 0.0);
    EXPECT_EQ(e.AxisLock(0) + e.AxisLockCount() + e.CheckLineCount() + e.CheckType(0), 0);
    EXPECT_EQ(e.Ruid(), 0);
    EXPECT_FALSE(e.HasRuid() || e.HasWorldSize() || e.Shown());
    EXPECT_EQ(e.WorldSize(-3), -3);
    EXPECT_EQ(e.LensMode(-1), -1);
    EXPECT_EQ(e.ParmMode(0), ADVPARM_MANUAL);
    EXPECT_EQ(e.GeoHVertex(0) + e.DontTrack(0) + e.GeoHFace(0), -3);
    EXPECT_EQ(e.GeoHWeight(0) + e.GeoHError(0), 0.0f);
    EXPECT_EQ(e.GeoHVertexCount() + e.GeoHWeightCount() + e.GeoHErrorCount() + e.GeoHLock(), 0);
    EXPECT_FALSE(e.HasGeoHMesh());
  }
  EXPECT_FALSE(ObjectRow(db, 11).HasShot());
  EXPECT_TRUE(ObjectRow(db, 1).HasShot());
}

// The objects' lens, solve-setting and scan writers: each stores its slot's
// type and value; a value out of range, a slot of another type or a missing
// row is refused and leaves the slot as it was (ranges from each value's
// rule: frames from -1, bit sets and counts from 0, the alpha level 0 to 1,
// the anamorphic mode 0 to 3, the lens terms not infinite).
TEST_F(TypedRowsTest, ObjectsLensSolveAndScanWriters) {
  db.BeginUndo();
  using O = ObjectEdit;
  const WriterCase<int32_t> ints[] = {
      {"calc flags", A_OBJECT, 11, OBJ_CALCLD, [](SceneDb& d, int32_t r, int32_t v) { return O(d, r).SetCalcFlags(v); },
       {0, 0x7F, 3}, {-1}},
      {"lens type", A_OBJECT, 11, OBJ_ADVLENSTYPE,
       [](SceneDb& d, int32_t r, int32_t v) { return O(d, r).SetAdvLensType(v); }, {0, 12, 1}, {-1}},
      {"lens aux", A_OBJECT, 11, OBJ_LENSAUX, [](SceneDb& d, int32_t r, int32_t v) { return O(d, r).SetLensAux(v); },
       {-3, 0, 5}, {}},
      {"start", A_OBJECT, 11, OBJ_STARTF, [](SceneDb& d, int32_t r, int32_t v) { return O(d, r).SetStartFrame(v); },
       {-1, 0, 120}, {-2}},
      {"end", A_OBJECT, 11, OBJ_ENDF, [](SceneDb& d, int32_t r, int32_t v) { return O(d, r).SetEndFrame(v); },
       {300, -1, 240}, {-5}},
      {"auto begin", A_OBJECT, 11, OBJ_AUTOBEG, [](SceneDb& d, int32_t r, int32_t v) { return O(d, r).SetAutoBegin(v); },
       {0, 1, 0}, {}},
      {"auto end", A_OBJECT, 11, OBJ_AUTOEND, [](SceneDb& d, int32_t r, int32_t v) { return O(d, r).SetAutoEnd(v); },
       {1, 0, 1}, {}},
      {"no far", A_OBJECT, 11, OBJ_NO_FAR_CONVERT,
       [](SceneDb& d, int32_t r, int32_t v) { return O(d, r).SetNoFarConvert(v); }, {3, 0, 2}, {-1, 4}},
      {"filter control", A_OBJECT, 11, OBJ_FILTCTL,
       [](SceneDb& d, int32_t r, int32_t v) { return O(d, r).SetFilterControl(v); }, {0, 0x3F, 0x11}, {-1}},
      {"scan mode", A_OBJECT, 11, OBJ_PSCNMODE, [](SceneDb& d, int32_t r, int32_t v) { return O(d, r).SetPscnMode(v); },
       {0, 2, 1}, {-1}},
      {"scan columns", A_OBJECT, 11, OBJ_PSCNHGRID,
       [](SceneDb& d, int32_t r, int32_t v) { return O(d, r).SetPscnHGrid(v); }, {0, 32, 8}, {-1}},
      {"scan rows", A_OBJECT, 11, OBJ_PSCNVGRID,
       [](SceneDb& d, int32_t r, int32_t v) { return O(d, r).SetPscnVGrid(v); }, {0, 24, 6}, {-4}},
      // A configuration tag is a hash: any bits.
      {"detector config", A_OBJECT, 11, OBJ_COCO,
       [](SceneDb& d, int32_t r, int32_t v) { return O(d, r).SetCocoConfig(v); }, {0, -9, 0x7FFFFFFF}, {}},
      {"exportable", A_OBJECT, 11, OBJ_EXPORTABLE,
       [](SceneDb& d, int32_t r, int32_t v) { return O(d, r).SetExportable(v); }, {0, 1, 1}, {}},
      {"anamorphic mode", A_OBJECT, 11, OBJ_ANADISTMODE,
       [](SceneDb& d, int32_t r, int32_t v) { return O(d, r).SetAnaDistMode(v); }, {0, 3, 2}, {-1, 4}},
      {"weight map channel", A_OBJECT, 11, OBJ_GEOHMAPCHAN,
       [](SceneDb& d, int32_t r, int32_t v) { return O(d, r).SetGeoHMapChannel(v); }, {1, 0, 3}, {-1}},
      {"deformation", A_OBJECT, 11, OBJ_GEOHDEFORM,
       [](SceneDb& d, int32_t r, int32_t v) { return O(d, r).SetGeoHDeform(v); }, {2, 0, 1}, {-1}},
  };
  for (const auto& c : ints) CheckWriterCase(db, c);

  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  const WriterCase<double> dbls[] = {
      {"distortion", A_OBJECT, 11, OBJ_DISTORT, [](SceneDb& d, int32_t r, double v) { return O(d, r).SetDistortion(v); },
       {-0.08, 0, 0.25}, {inf, -inf}},
      {"cubic", A_OBJECT, 11, OBJ_CUBIC, [](SceneDb& d, int32_t r, double v) { return O(d, r).SetCubic(v); },
       {0.01, 0, -0.5}, {inf}},
      {"quartic", A_OBJECT, 11, OBJ_QUARTIC, [](SceneDb& d, int32_t r, double v) { return O(d, r).SetQuartic(v); },
       {0, 1e-3, 2}, {-inf}},
      {"eccentric", A_OBJECT, 11, OBJ_ECCENTRIC, [](SceneDb& d, int32_t r, double v) { return O(d, r).SetEccentric(v); },
       {1, 0.9, 1.1}, {inf}},
      {"squash fov", A_OBJECT, 11, OBJ_SQUASHFOV,
       [](SceneDb& d, int32_t r, double v) { return O(d, r).SetSquashFov(v); }, {90, 0, 120}, {inf}},
      {"squash slope", A_OBJECT, 11, OBJ_SQUASHSLOPE,
       [](SceneDb& d, int32_t r, double v) { return O(d, r).SetSquashSlope(v); }, {1, 0.5, 2}, {-inf}},
      {"rolling shutter", A_OBJECT, 11, OBJ_ROLLSHUTTER,
       [](SceneDb& d, int32_t r, double v) { return O(d, r).SetRollShutter(v); }, {0, -0.3, 0.5}, {inf}},
      {"identity weight", A_OBJECT, 11, OBJ_IDENTIWEI,
       [](SceneDb& d, int32_t r, double v) { return O(d, r).SetIdentityWeight(v); }, {0, 2.5, 1}, {inf, nan}},
      // Below 0: so many world sizes.
      {"scan distance", A_OBJECT, 11, OBJ_PSCNDIST,
       [](SceneDb& d, int32_t r, double v) { return O(d, r).SetPscnDistance(v); }, {-2, 3, 2}, {nan, -inf}},
      {"alpha level", A_OBJECT, 11, OBJ_ALFVAL,
       [](SceneDb& d, int32_t r, double v) { return O(d, r).SetAlphaLevel(v); }, {0, 1, 0.5}, {-0.01, 1.5, nan}},
  };
  for (const auto& c : dbls) CheckWriterCase(db, c);
  // A failed solve's lens term is stored as it came.
  ASSERT_TRUE(O(db, 11).SetDistortion(nan));
  EXPECT_TRUE(std::isnan(db.GetDouble(A_OBJECT, 11, OBJ_DISTORT)));

  // The lens centre, the identities and the scan target.
  ASSERT_TRUE(O(db, 11).SetLensCenter(Point(0.03, -0.01)));
  EXPECT_EQ(ObjectRow(db, 11).LensCenter(Point()).x, 0.03);
  EXPECT_ZV_ASSERT(O(db, 11).SetLensCenter(Point(inf, 0)), "out of range");
  EXPECT_EQ(ObjectRow(db, 11).LensCenter(Point()).x, 0.03);
  ASSERT_TRUE(O(db, 11).SetRuid(0x0A0B0C0D0ELL));
  ASSERT_TRUE(O(db, 11).SetParentRuid(42));
  EXPECT_EQ(db.GetLongId(A_OBJECT, 11, OBJ_RUID), 0x0A0B0C0D0ELL);
  EXPECT_EQ(ObjectRow(db, 11).ParentRuid(), 42);
  db.SetLongId(99, A_OBJECT, 11, OBJ_PSCNTARGET);
  ASSERT_TRUE(O(db, 11).ClearPscnTarget());
  EXPECT_EQ(db.GetLongId(A_OBJECT, 11, OBJ_PSCNTARGET), 0);
  db.SetInt(1, A_OBJECT, 2, OBJ_RUID);
  db.SetInt(1, A_OBJECT, 2, OBJ_PARENTRUID);
  db.SetInt(1, A_OBJECT, 2, OBJ_PSCNTARGET);
  db.SetInt(1, A_OBJECT, 2, OBJ_LENSCENTER);
  EXPECT_ZV_ASSERT(O(db, 2).SetRuid(1), "holds another type");
  EXPECT_ZV_ASSERT(O(db, 2).SetParentRuid(1), "holds another type");
  EXPECT_ZV_ASSERT(O(db, 2).ClearPscnTarget(), "holds another type");
  EXPECT_ZV_ASSERT(O(db, 2).SetLensCenter(Point()), "holds another type");
  EXPECT_EQ(db.GetInt(A_OBJECT, 2, OBJ_RUID), 1);

  // The finalising filter: four slots or none.
  ASSERT_TRUE(O(db, 11).SetFinalizeFilter(7, 4, 5, 1.5));
  EXPECT_EQ(db.GetInt(A_OBJECT, 11, OBJ_TKFLT), 7);
  EXPECT_EQ(db.GetInt(A_OBJECT, 11, OBJ_TKGAP), 4);
  EXPECT_EQ(db.GetInt(A_OBJECT, 11, OBJ_TKWIN), 5);
  EXPECT_EQ(db.GetDouble(A_OBJECT, 11, OBJ_TKSTR), 1.5);
  for (auto [f, g, w, s] : {std::tuple{-1, 4, 5, 1.0}, {7, -1, 5, 1.0}, {7, 4, -1, 1.0}, {7, 4, 5, nan}}) {
    EXPECT_ZV_ASSERT(O(db, 11).SetFinalizeFilter(f, g, w, s), "out of range");
  }
  db.SetInt(2, A_OBJECT, 2, OBJ_TKSTR);
  EXPECT_ZV_ASSERT(O(db, 2).SetFinalizeFilter(1, 1, 1, 1.0), "holds another type");
  EXPECT_EQ(db.GetSafeType(A_OBJECT, 2, OBJ_TKFLT), DT_NUL);
  EXPECT_EQ(db.GetInt(A_OBJECT, 11, OBJ_TKFLT), 7);
  // The hierarchy's recorded mesh: three slots or none; its weight map's
  // texts; a frame's error (the list grows to it with its default).
  ASSERT_TRUE(O(db, 11).SetGeoHRecordedMesh(0x55, 8, 12));
  EXPECT_EQ(ObjectRow(db, 11).GeoHMesh(), 0x55);
  EXPECT_EQ(db.GetInt(A_OBJECT, 11, OBJ_GEOHMESHVTX), 8);
  EXPECT_EQ(db.GetInt(A_OBJECT, 11, OBJ_GEOHMESHFACE), 12);
  EXPECT_ZV_ASSERT(O(db, 11).SetGeoHRecordedMesh(1, -1, 0), "out of range");
  EXPECT_ZV_ASSERT(O(db, 11).SetGeoHRecordedMesh(1, 0, -1), "out of range");
  db.SetDouble(1.0, A_OBJECT, 2, OBJ_GEOHMESHFACE);
  EXPECT_ZV_ASSERT(O(db, 2).SetGeoHRecordedMesh(1, 1, 1), "holds another type");
  EXPECT_EQ(db.GetSafeType(A_OBJECT, 2, OBJ_GEOHMESH), DT_NUL);
  EXPECT_EQ(ObjectRow(db, 11).GeoHMesh(), 0x55);
  ASSERT_TRUE(O(db, 11).SetGeoHMapFile("weights.png"));
  ASSERT_TRUE(O(db, 11).SetGeoHMapTime("2024-01-01T00:00:00"));
  EXPECT_STREQ(ObjectRow(db, 11).GeoHMapFile().Text(), "weights.png");
  EXPECT_ZV_ASSERT(O(db, 11).SetGeoHMapFile(nullptr), "out of range");
  EXPECT_ZV_ASSERT(O(db, 11).SetGeoHError(0, 1.0f), "out of range");  // no list
  const float untracked = -1.0f;
  db.MakeList(DT_FLOAT, &untracked, sizeof untracked, A_OBJECT, 11, OBJ_GEOHERR);
  ASSERT_TRUE(O(db, 11).SetGeoHError(3, 0.25f));
  EXPECT_EQ(ObjectRow(db, 11).GeoHErrorCount(), 4);
  EXPECT_EQ(ObjectRow(db, 11).GeoHError(3), 0.25f);
  EXPECT_EQ(ObjectRow(db, 11).GeoHError(1), untracked);
  ASSERT_TRUE(O(db, 11).SetGeoHError(1, -1.0f));  // below 0: not tracked, as given
  EXPECT_ZV_ASSERT(O(db, 11).SetGeoHError(-1, 0.5f), "out of range");
  EXPECT_EQ(ObjectRow(db, 11).GeoHErrorCount(), 4);
  for (int32_t o : {-1, 13}) {
    EXPECT_ZV_ASSERT(O(db, o).SetGeoHError(0, 1.0f), "no such object");
    EXPECT_ZV_ASSERT(O(db, o).SetRuid(1), "no such object");
    EXPECT_ZV_ASSERT(O(db, o).SetLensCenter(Point()), "no such object");
    EXPECT_ZV_ASSERT(O(db, o).SetFinalizeFilter(1, 1, 1, 1.0), "no such object");
    EXPECT_ZV_ASSERT(O(db, o).ClearPscnTarget(), "no such object");
  }
}

// A lens parameter's key list (OBJ_ADVPARM0 + i) and the anamorphic and
// focus key lists read as the path reads of the same slot answer them: the
// key, the list's default past its end; no list, a list of other elements, a
// parameter outside the family or a missing row read as none.
TEST_F(TypedRowsTest, ObjectsLensParameterKeysReadAsTheirPathReads) {
  db.BeginUndo();
  const GenKey dflt{{1.5, 0, 0}, -1, kBreakKey};
  db.MakeList(DT_GENKEY, &dflt, sizeof dflt, A_OBJECT, 11, OBJ_ADVPARM0 + 0);
  const GenKey keys[] = {{{0.25, 0, 0}, 2, kSplineKey}, {{-0.5, 0, 0}, 9, kBreakKey}};
  for (int32_t k = 0; k < 2; ++k) db.SetValue(DT_GENKEY, &keys[k], sizeof keys[k], A_OBJECT, 11, OBJ_ADVPARM0, k);
  db.MakeList(DT_GENKEY, &dflt, sizeof dflt, A_OBJECT, 11, OBJ_ADVPARM0 + 127);  // the family's last
  const int32_t none = -1;
  db.MakeList(DT_INT, &none, sizeof none, A_OBJECT, 11, OBJ_ADVPARM0 + 3);  // other elements
  db.SetInt(4, A_OBJECT, 11, OBJ_ADVPARM0 + 5);                              // another type
  db.MakeList(DT_GENKEY, &dflt, sizeof dflt, A_OBJECT, 11, OBJ_ANADIST);
  db.SetValue(DT_GENKEY, &keys[1], sizeof keys[1], A_OBJECT, 11, OBJ_ANADIST, 0);
  db.MakeList(DT_GENKEY, &dflt, sizeof dflt, A_OBJECT, 11, OBJ_FOCUS);
  // The path read: a list of 32-byte keys, key k (the default past the end).
  auto pathKeys = [&](int32_t o, int32_t a) {
    return o >= 0 && o < db.GetSafeCount(A_OBJECT) && db.GetSafeType(A_OBJECT, o) == DT_NOD &&
           db.GetSafeType(A_OBJECT, o, a) == DT_LIS && db.GetLen(A_OBJECT, o, a, 0) == 32;
  };
  auto pathKey = [&](int32_t o, int32_t a, int32_t k) {
    GenKey g{};
    if (pathKeys(o, a) && k >= 0) db.GetValue(DT_GENKEY, &g, sizeof g, A_OBJECT, o, a, k);
    return g;
  };
  const struct {
    int32_t o, i;
  } cases[] = {{11, 0}, {11, 127}, {11, 3}, {11, 5}, {11, 7}, {11, -1}, {11, 128}, {3, 0}, {13, 0}, {-1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "object " << c.o << " parameter " << c.i);
    const bool inFamily = c.i >= 0 && c.i < OBJ_ADVPARM_MAX;
    const int32_t a = OBJ_ADVPARM0 + c.i;
    const bool listed = inFamily && pathKeys(c.o, a);
    const ObjectRow r(db, c.o);
    EXPECT_EQ(r.HasParmKeys(c.i), listed);
    EXPECT_EQ(r.ParmKeyCount(c.i), listed ? db.GetCount(A_OBJECT, c.o, a) : 0);
    EXPECT_EQ(r.ParmKeys(c.i) != nullptr, listed);
    for (int32_t k : {-1, 0, 1, 2, 6}) {
      const GenKey want = listed ? pathKey(c.o, a, k) : GenKey{};
      const GenKey got = r.ParmKey(c.i, k);
      EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << "key " << k;
    }
  }
  EXPECT_EQ(ObjectRow(db, 11).ParmKey(0, 5).val[0], 1.5);  // the list's default past its end
  for (int32_t o : {11, 3, 13}) {
    const ObjectRow r(db, o);
    EXPECT_EQ(r.HasAnaDistKeys(), pathKeys(o, OBJ_ANADIST)) << o;
    EXPECT_EQ(r.AnaDistKeyCount(), pathKeys(o, OBJ_ANADIST) ? db.GetCount(A_OBJECT, o, OBJ_ANADIST) : 0) << o;
    for (int32_t k : {0, 1}) {
      const GenKey want = pathKey(o, OBJ_ANADIST, k), got = r.AnaDistKey(k);
      EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << o << " key " << k;
    }
    EXPECT_EQ(r.HasFocusKeys(), pathKeys(o, OBJ_FOCUS)) << o;
  }
  db.AcceptUndo("keys");
}

// The lens parameters' key writers: InitParmKeys makes the list empty with its
// default key, SetParmKey writes key k (0 to the count), ClearParmKeys empties
// it, PutParmKeys puts a whole list (null empties the slot). A parameter
// outside 0 to 127, a key at a frame below 0 or with an infinite value, an
// index past the count, no list, a list of other elements, a slot of another
// type and a missing row are refused and leave the slot as it was.
TEST_F(TypedRowsTest, ObjectsLensParameterKeyWriters) {
  db.BeginUndo();
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  // Refusals by the key's rule alone (the default key may sit at any frame).
  const struct {
    int32_t i;
    GenKey key;
    bool isDefault, refused;
  } rules[] = {
      {0, {{0.5, 0, 0}, 0, kSplineKey}, false, false},   {127, {{0.5, 0, 0}, 40, 7}, false, false},
      {-1, {{0.5, 0, 0}, 0, kSplineKey}, false, true},   {128, {{0.5, 0, 0}, 0, kSplineKey}, false, true},
      {0, {{0.5, 0, 0}, -1, kBreakKey}, false, true},    {0, {{0.5, 0, 0}, -1, kBreakKey}, true, false},
      {0, {{inf, 0, 0}, 3, kSplineKey}, false, true},    {0, {{0, 0, -inf}, 3, kSplineKey}, false, true},
      {0, {{-inf, 0, 0}, -1, kBreakKey}, true, true},    {0, {{nan, 0, 0}, 3, kSplineKey}, false, false},
  };
  for (const auto& c : rules)
    EXPECT_EQ(ObjectEdit::ParmKeyRefusal(c.i, c.key, c.isDefault) != nullptr, c.refused)
        << c.i << " frame " << c.key.frame << " value " << c.key.val[0] << c.key.val[2];

  ObjectEdit e(db, 11);
  const GenKey dflt{{1.5, 0, 0}, -1, kBreakKey};
  ASSERT_TRUE(e.InitParmKeys(2, dflt));
  const int32_t a = OBJ_ADVPARM0 + 2;
  ASSERT_EQ(db.GetSafeType(A_OBJECT, 11, a), DT_LIS);
  EXPECT_EQ(db.GetCount(A_OBJECT, 11, a), 0);
  GenKey back{};
  db.GetValue(DT_GENKEY, &back, sizeof back, A_OBJECT, 11, a, 4);  // past the end: the default
  EXPECT_EQ(std::memcmp(&back, &dflt, sizeof back), 0);
  const GenKey k0{{0.25, 0, 0}, 2, kSplineKey}, k1{{nan, 0, 0}, 9, kBreakKey};
  ASSERT_TRUE(e.SetParmKey(2, 0, k0));
  ASSERT_TRUE(e.SetParmKey(2, 1, k1));  // at the count: appended; a failed solve's NaN as it came
  ASSERT_EQ(db.GetCount(A_OBJECT, 11, a), 2);
  db.GetValue(DT_GENKEY, &back, sizeof back, A_OBJECT, 11, a, 1);
  EXPECT_EQ(std::memcmp(&back, &k1, sizeof back), 0);

  auto unchanged = [&](const char* what) {
    SCOPED_TRACE(what);
    ASSERT_EQ(db.GetCount(A_OBJECT, 11, a), 2);
    GenKey g{};
    db.GetValue(DT_GENKEY, &g, sizeof g, A_OBJECT, 11, a, 0);
    EXPECT_EQ(std::memcmp(&g, &k0, sizeof g), 0);
  };
  const GenKey atMinus{{0.5, 0, 0}, -1, kSplineKey}, infinite{{0.5, inf, 0}, 3, kSplineKey};
  EXPECT_ZV_ASSERT(e.SetParmKey(2, 0, atMinus), "out of range");
  unchanged("frame below 0");
  EXPECT_ZV_ASSERT(e.SetParmKey(2, 0, infinite), "out of range");
  unchanged("infinite value");
  EXPECT_ZV_ASSERT(e.SetParmKey(2, 3, k0), "out of range");
  EXPECT_ZV_ASSERT(e.SetParmKey(2, -1, k0), "out of range");
  unchanged("index outside 0 to the count");
  for (int32_t i : {-1, 128}) {
    EXPECT_ZV_ASSERT(e.SetParmKey(i, 0, k0), "out of range");
    EXPECT_ZV_ASSERT(e.InitParmKeys(i, dflt), "out of range");
    EXPECT_ZV_ASSERT(e.ClearParmKeys(i), "out of range");
  }
  EXPECT_ZV_ASSERT(e.InitParmKeys(2, GenKey{{inf, 0, 0}, -1, kBreakKey}), "out of range");
  unchanged("an infinite default");

  // No list: nothing made; a list of other elements stays; another type stays.
  EXPECT_ZV_ASSERT(e.SetParmKey(6, 0, k0), "out of range");
  EXPECT_EQ(db.GetSafeType(A_OBJECT, 11, OBJ_ADVPARM0 + 6), DT_NUL);
  const int32_t minusOne = -1;
  db.MakeList(DT_INT, &minusOne, sizeof minusOne, A_OBJECT, 11, OBJ_ADVPARM0 + 3);
  EXPECT_ZV_ASSERT(e.SetParmKey(3, 0, k0), "out of range");
  EXPECT_EQ(db.GetCount(A_OBJECT, 11, OBJ_ADVPARM0 + 3), 0);
  db.SetInt(4, A_OBJECT, 11, OBJ_ADVPARM0 + 5);
  EXPECT_ZV_ASSERT(e.SetParmKey(5, 0, k0), "holds another type");
  EXPECT_ZV_ASSERT(e.InitParmKeys(5, dflt), "holds another type");
  EXPECT_ZV_ASSERT(e.ClearParmKeys(5), "holds another type");
  EXPECT_ZV_ASSERT(e.PutParmKeys(5, nullptr), "holds another type");
  EXPECT_EQ(db.GetInt(A_OBJECT, 11, OBJ_ADVPARM0 + 5), 4);
  for (int32_t o : {-1, 13}) {
    EXPECT_ZV_ASSERT(ObjectEdit(db, o).SetParmKey(2, 0, k0), "no such object");
    EXPECT_ZV_ASSERT(ObjectEdit(db, o).InitParmKeys(2, dflt), "no such object");
    EXPECT_ZV_ASSERT(ObjectEdit(db, o).InitAnaDistKeys(dflt), "no such object");
    EXPECT_ZV_ASSERT(ObjectEdit(db, o).PutParmKeys(2, nullptr), "no such object");
  }

  // A whole list moves in; a list of other elements is refused; null empties.
  ASSERT_TRUE(e.PutParmKeys(9, static_cast<ListHdr*>(db.GetNode(A_OBJECT, 11, a))->Clone()));
  EXPECT_EQ(ObjectRow(db, 11).ParmKeyCount(9), 2);
  EXPECT_EQ(ObjectRow(db, 11).ParmKey(9, 0).val[0], 0.25);
  EXPECT_ZV_ASSERT(e.PutParmKeys(9, new ListHdr(DT_INT, &minusOne, sizeof minusOne)), "out of range");
  EXPECT_EQ(ObjectRow(db, 11).ParmKeyCount(9), 2);
  ASSERT_TRUE(e.PutParmKeys(9, nullptr));
  EXPECT_EQ(db.GetSafeType(A_OBJECT, 11, OBJ_ADVPARM0 + 9), DT_NUL);

  ASSERT_TRUE(e.ClearParmKeys(2));
  EXPECT_EQ(db.GetCount(A_OBJECT, 11, a), 0);
  EXPECT_EQ(ObjectRow(db, 11).ParmKey(2, 0).val[0], 1.5);  // the default stays
  ASSERT_TRUE(e.ClearParmKeys(8));                          // nothing there: nothing made
  EXPECT_EQ(db.GetSafeType(A_OBJECT, 11, OBJ_ADVPARM0 + 8), DT_NUL);

  ASSERT_TRUE(e.InitAnaDistKeys(dflt));
  EXPECT_TRUE(ObjectRow(db, 11).HasAnaDistKeys());
  EXPECT_EQ(ObjectRow(db, 11).AnaDistKeyCount(), 0);
  EXPECT_EQ(ObjectRow(db, 11).AnaDistKey(0).val[0], 1.5);
  db.AcceptUndo("keys");
}

// The solve panel's choices, the feature linker's settings and the identity
// and seed lists: each writer stores its value (flags 1 or 0) and refuses a
// value out of range, a slot of another type and a missing row; LinkParm
// reads a setting as the feature linker's path read does (a whole number, a
// real number read whole, the default otherwise).
TEST_F(TypedRowsTest, ObjectsSolveChoicesLinkerSettingsAndListWriters) {
  db.BeginUndo();
  using O = ObjectEdit;
  const WriterCase<int32_t> ints[] = {
      {"slow but sure", A_OBJECT, 11, OBJ_EFFORT,
       [](SceneDb& d, int32_t r, int32_t v) { return O(d, r).SetSlowButSure(v != 0); }, {1, 0, 1}, {}},
      {"independent", A_OBJECT, 11, OBJ_INDEPENDENT,
       [](SceneDb& d, int32_t r, int32_t v) { return O(d, r).SetIndependent(v != 0); }, {0, 1, 0}, {}},
      {"direction estimate", A_OBJECT, 11, OBJ_AUTOMD,
       [](SceneDb& d, int32_t r, int32_t v) { return O(d, r).SetDirectionEstimate(v); }, {0, 6, 2}, {-1}},
  };
  for (const auto& c : ints) CheckWriterCase(db, c);

  // The linker's table is made where it is missing; a real number of an
  // older file is replaced by the whole number.
  ASSERT_TRUE(O(db, 11).SetLinkParm(OBJ_LINKPAR_MAXTRKCNT, 120));
  ASSERT_EQ(db.GetSafeType(A_OBJECT, 11, OBJ_LINKPAR), DT_NOD);
  EXPECT_EQ(db.GetInt(A_OBJECT, 11, OBJ_LINKPAR, OBJ_LINKPAR_MAXTRKCNT), 120);
  db.SetDouble(12.75, A_OBJECT, 11, OBJ_LINKPAR, OBJ_LINKPAR_MINTRKLEN);
  db.SetVector(Vector(1, 2, 3), A_OBJECT, 11, OBJ_LINKPAR, OBJ_LINKPAR_MINTRKPERFRM);
  // The path read the feature linker made: an integer, a double read whole.
  auto pathLink = [&](int32_t o, int32_t e, int32_t dflt) {
    if (o < 0 || o >= db.GetSafeCount(A_OBJECT) || db.GetSafeType(A_OBJECT, o) != DT_NOD ||
        db.GetSafeType(A_OBJECT, o, OBJ_LINKPAR) != DT_NOD)
      return dflt;
    const int32_t ty = db.GetSafeType(A_OBJECT, o, OBJ_LINKPAR, e);
    if (ty == DT_INT) return db.GetInt(A_OBJECT, o, OBJ_LINKPAR, e);
    if (ty == DT_DBL) return static_cast<int32_t>(db.GetDouble(A_OBJECT, o, OBJ_LINKPAR, e));
    return dflt;
  };
  for (int32_t o : {11, 3, 13})
    for (int32_t e : {0, 1, 2, 5})  // the three settings and past them
      EXPECT_EQ(ObjectRow(db, o).LinkParm(e, -7), pathLink(o, e, -7)) << o << " " << e;
  EXPECT_EQ(ObjectRow(db, 11).LinkParm(OBJ_LINKPAR_MINTRKLEN, 0), 12);
  ASSERT_TRUE(O(db, 11).SetLinkParm(OBJ_LINKPAR_MINTRKLEN, 30));
  EXPECT_EQ(db.GetSafeType(A_OBJECT, 11, OBJ_LINKPAR, OBJ_LINKPAR_MINTRKLEN), DT_INT);
  EXPECT_EQ(ObjectRow(db, 11).LinkParm(OBJ_LINKPAR_MINTRKLEN, 0), 30);
  for (int32_t e : {-1, OBJ_LINKPAR_MINTRKPERFRM + 1}) EXPECT_ZV_ASSERT(O(db, 11).SetLinkParm(e, 1), "out of range");
  db.SetInt(3, A_OBJECT, 3, OBJ_LINKPAR);
  EXPECT_ZV_ASSERT(O(db, 3).SetLinkParm(OBJ_LINKPAR_MINTRKLEN, 1), "holds another type");
  EXPECT_EQ(db.GetInt(A_OBJECT, 3, OBJ_LINKPAR), 3);
  EXPECT_ZV_ASSERT(O(db, 13).SetLinkParm(OBJ_LINKPAR_MINTRKLEN, 1), "no such object");

  // Seed lists and identity lists emptied (their defaults stay); a mesh
  // identity removed by index (0 to the count - 1).
  const HexKey noPose;
  db.MakeList(DT_HEXKEY, &noPose, sizeof noPose, A_OBJECT, 11, OBJ_PATHSEED);
  db.SetValue(DT_HEXKEY, &noPose, sizeof noPose, A_OBJECT, 11, OBJ_PATHSEED, 3);
  const FOVKey noFov;
  db.MakeList(DT_FOVKEY, &noFov, sizeof noFov, A_OBJECT, 11, OBJ_FOVSEED);
  db.SetValue(DT_FOVKEY, &noFov, sizeof noFov, A_OBJECT, 11, OBJ_FOVSEED, 1);
  const int64_t noId = 0;
  for (int32_t a : {OBJ_CHILDREN, OBJ_MESHES}) {
    db.MakeList(DT_LONGID, &noId, sizeof noId, A_OBJECT, 11, a);
    for (int32_t i = 0; i < 3; ++i) db.SetLongId(100 + i, A_OBJECT, 11, a, i);
  }
  ASSERT_TRUE(O(db, 11).RemoveMesh(1));
  EXPECT_EQ(ObjectRow(db, 11).MeshCount(), 2);
  EXPECT_EQ(ObjectRow(db, 11).Mesh(1), 102);
  EXPECT_ZV_ASSERT(O(db, 11).RemoveMesh(2), "out of range");
  EXPECT_ZV_ASSERT(O(db, 11).RemoveMesh(-1), "out of range");
  EXPECT_EQ(ObjectRow(db, 11).MeshCount(), 2);
  ASSERT_TRUE(O(db, 11).ClearSeedPath());
  ASSERT_TRUE(O(db, 11).ClearSeedFov());
  ASSERT_TRUE(O(db, 11).ClearChildren());
  ASSERT_TRUE(O(db, 11).ClearMeshes());
  for (int32_t a : {OBJ_PATHSEED, OBJ_FOVSEED, OBJ_CHILDREN, OBJ_MESHES}) {
    EXPECT_EQ(db.GetSafeType(A_OBJECT, 11, a), DT_LIS) << a;
    EXPECT_EQ(db.GetCount(A_OBJECT, 11, a), 0) << a;
  }
  ASSERT_TRUE(O(db, 5).ClearChildren());  // nothing there: nothing made
  EXPECT_EQ(db.GetSafeType(A_OBJECT, 5, OBJ_CHILDREN), DT_NUL);
  db.SetInt(2, A_OBJECT, 3, OBJ_MESHES);
  EXPECT_ZV_ASSERT(O(db, 3).ClearMeshes(), "holds another type");
  EXPECT_ZV_ASSERT(O(db, 3).RemoveMesh(0), "holds another type");
  EXPECT_EQ(db.GetInt(A_OBJECT, 3, OBJ_MESHES), 2);
  for (int32_t o : {-1, 13}) {
    EXPECT_ZV_ASSERT(O(db, o).ClearSeedPath(), "no such object");
    EXPECT_ZV_ASSERT(O(db, o).ClearSeedFov(), "no such object");
    EXPECT_ZV_ASSERT(O(db, o).ClearChildren(), "no such object");
  }
  db.AcceptUndo("lists");
}

// The solved path's and field of view's samples: written at a frame (the
// list grows to it, as the path call grows it) and emptied; a frame below 0,
// a valid flag outside SAMPLE_INVALID to SAMPLE_KEY, a list of other
// elements, a slot of another type and a missing row are refused and leave
// the list as it was.
TEST_F(TypedRowsTest, ObjectsPathAndFieldOfViewSampleWriters) {
  db.BeginUndo();
  const HexKey noPose;
  db.MakeList(DT_HEXKEY, &noPose, sizeof noPose, A_OBJECT, 11, OBJ_PATHHIST);
  const FOVKey noFov;
  db.MakeList(DT_FOVKEY, &noFov, sizeof noFov, A_OBJECT, 11, OBJ_FOVHIST);
  ObjectEdit edit(db, 11);
  const HexKey k{1, 2, 3, 0.1, 0.2, 0.3, SAMPLE_KEY, PATH_KEY_POSITION};
  ASSERT_TRUE(edit.SetPathSample(4, k));
  EXPECT_EQ(ObjectRow(db, 11).PathCount(), 5);
  HexKey back;
  db.GetValue(DT_HEXKEY, &back, sizeof back, A_OBJECT, 11, OBJ_PATHHIST, 4);
  EXPECT_EQ(std::memcmp(&back, &k, sizeof k), 0);
  EXPECT_EQ(ObjectRow(db, 11).PathSample(2).valid, SAMPLE_INVALID);
  const FOVKey v{0.9, SAMPLE_VALID, kSplineKey};
  ASSERT_TRUE(edit.SetFovSample(0, v));
  EXPECT_EQ(ObjectRow(db, 11).FovSample(0).fov, 0.9);
  EXPECT_EQ(ObjectRow(db, 11).FovSample(0).keytype, kSplineKey);

  HexKey bad = k;
  bad.valid = (SAMPLE_KEY | SAMPLE_VALID) + 1;
  EXPECT_ZV_ASSERT(edit.SetPathSample(1, bad), "out of range");
  bad.valid = -1;
  EXPECT_ZV_ASSERT(edit.SetPathSample(1, bad), "out of range");
  EXPECT_ZV_ASSERT(edit.SetPathSample(-1, k), "out of range");
  EXPECT_ZV_ASSERT(edit.SetFovSample(-2, v), "out of range");
  EXPECT_ZV_ASSERT(edit.SetFovSample(0, FOVKey{0.1, 4, 0}), "out of range");
  EXPECT_EQ(ObjectRow(db, 11).PathCount(), 5);
  EXPECT_EQ(ObjectRow(db, 11).PathSample(1).valid, SAMPLE_INVALID);
  EXPECT_EQ(ObjectRow(db, 11).FovSample(0).fov, 0.9);

  // No list, a list of other elements, a datum of another type, no row.
  EXPECT_ZV_ASSERT(ObjectEdit(db, 3).SetPathSample(0, k), "out of range");
  EXPECT_EQ(db.GetSafeType(A_OBJECT, 3, OBJ_PATHHIST), DT_NUL);
  db.MakeList(DT_FOVKEY, &noFov, sizeof noFov, A_OBJECT, 3, OBJ_PATHHIST);
  EXPECT_ZV_ASSERT(ObjectEdit(db, 3).SetPathSample(0, k), "out of range");
  EXPECT_EQ(ObjectRow(db, 3).PathCount(), 0);
  db.SetInt(1, A_OBJECT, 2, OBJ_FOVHIST);
  EXPECT_ZV_ASSERT(ObjectEdit(db, 2).SetFovSample(0, v), "holds another type");
  EXPECT_ZV_ASSERT(ObjectEdit(db, 2).ClearFov(), "holds another type");
  EXPECT_EQ(db.GetInt(A_OBJECT, 2, OBJ_FOVHIST), 1);
  for (int32_t o : {-1, 13}) {
    EXPECT_ZV_ASSERT(ObjectEdit(db, o).SetPathSample(0, k), "no such object");
    EXPECT_ZV_ASSERT(ObjectEdit(db, o).ClearPath(), "no such object");
  }

  ASSERT_TRUE(edit.ClearPath());
  ASSERT_TRUE(edit.ClearFov());
  EXPECT_EQ(db.GetSafeType(A_OBJECT, 11, OBJ_PATHHIST), DT_LIS);
  EXPECT_EQ(ObjectRow(db, 11).PathCount() + ObjectRow(db, 11).FovCount(), 0);
  ASSERT_TRUE(ObjectEdit(db, 5).ClearPath());  // nothing there: nothing made
  EXPECT_EQ(db.GetSafeType(A_OBJECT, 5, OBJ_PATHHIST), DT_NUL);
}

namespace {

// A per-frame writer: its table, list attribute and element (type and
// bytes), the writer, two elements it stores and elements out of its range.
struct PerFrameCase {
  const char* name;
  int32_t table, attr, type, len;
  bool (*set)(SceneDb&, int32_t row, int32_t frame, const void* v);
  std::vector<uint8_t> a, b;
  std::vector<std::vector<uint8_t>> bad;
};

template <class T>
std::vector<uint8_t> BytesOf(const T& v) {
  std::vector<uint8_t> b(sizeof v);
  std::memcpy(b.data(), &v, sizeof v);
  return b;
}
template <class T>
T FromBytes(const void* v) {
  T t;
  std::memcpy(&t, v, sizeof t);
  return t;
}

// Row 0: the list with n elements a (default zeros); row 1: a number in the
// slot; row 2: no slot; row 3: a list of one-byte elements.
void PerFrameScene(SceneDb& db, const PerFrameCase& c, int32_t n) {
  db.BeginUndo();
  db.PutNode(nullptr, c.table);
  db.MakeNode(c.table);
  db.MakeNode(c.table, 0);
  const std::vector<uint8_t> zero(static_cast<size_t>(c.len), 0);
  db.MakeList(c.type, zero.data(), c.len, c.table, 0, c.attr);
  for (int32_t f = 0; f < n; ++f) db.SetValue(c.type, c.a.data(), c.len, c.table, 0, c.attr, f);
  db.MakeNode(c.table, 1);
  db.SetInt(7, c.table, 1, c.attr);
  db.MakeNode(c.table, 2);
  db.MakeNode(c.table, 3);
  const char none = 0;
  db.MakeList(DT_CHAR, &none, 1, c.table, 3, c.attr);
  db.AcceptUndo("scene");
}

// The elements of a list slot, byte by byte; empty where it is no list.
std::vector<uint8_t> ListBytes(const SceneDb& db, int32_t table, int32_t row, int32_t attr) {
  if (db.GetSafeType(table, row, attr) != DT_LIS) return {};
  const ListHdr* l = static_cast<const ListHdr*>(db.GetNode(table, row, attr));
  const uint8_t* p = static_cast<const uint8_t*>(l->Data());
  return p ? std::vector<uint8_t>(p, p + static_cast<size_t>(l->Count()) * static_cast<size_t>(l->Elem_Len()))
           : std::vector<uint8_t>();
}

}  // namespace

// The per-frame writers (a tracker's history and path, an object's solved and
// seed path and field of view and its axis-lock words, any of a mesh's
// element lists) store each frame as the path call does, the list growing
// with its default, and undo and redo alike: the list's bytes match a second
// scene written through SetValue. A frame below 0, a value out of range, a
// slot of another type, no list, a list of other elements and a missing row
// are refused and leave the slot as it was.
TEST_F(TypedRowsTest, PerFrameWritersStoreAsThePathCallAndRefuseAlike) {
  const HexKey pose{1, 2, 3, 0.1, 0.2, 0.3, SAMPLE_VALID, PATH_KEY_POSITION};
  HexKey keyed = pose;
  keyed.x = -4;
  keyed.valid = SAMPLE_KEY | SAMPLE_VALID;  // both bits, as the key marks read them
  HexKey badPose = pose;
  badPose.valid = -1;
  HexKey overPose = pose;
  overPose.valid = 4;
  const PerFrameCase cases[] = {
      {"tracker history", A_TRACKER, TRACKER_HIST, DT_TRKHIST, 16,
       [](SceneDb& d, int32_t r, int32_t f, const void* v) {
         return TrackerEdit(d, r).SetHistory(f, FromBytes<TrackerHist>(v));
       },
       BytesOf(TrackerHist{7, 0.5f, -0.25f, 0.9f}), BytesOf(TrackerHist{3, 1.5f, 2.0f, 0.0f}), {}},
      {"tracker path", A_TRACKER, TRACKER_INDPATH, DT_INDIVKEY, 16,
       [](SceneDb& d, int32_t r, int32_t f, const void* v) {
         return TrackerEdit(d, r).SetPathKey(f, FromBytes<IndividKey>(v));
       },
       BytesOf(IndividKey{1, 0.5f, 1.5f, -2.0f}), BytesOf(IndividKey{2, 3.0f, 4.0f, 5.0f}),
       {BytesOf(IndividKey{-1, 0, 0, 0})}},
      {"object path", A_OBJECT, OBJ_PATHHIST, DT_HEXKEY, 56,
       [](SceneDb& d, int32_t r, int32_t f, const void* v) {
         return ObjectEdit(d, r).SetPathSample(f, FromBytes<HexKey>(v));
       },
       BytesOf(pose), BytesOf(keyed), {BytesOf(badPose), BytesOf(overPose)}},
      {"object seed path", A_OBJECT, OBJ_PATHSEED, DT_HEXKEY, 56,
       [](SceneDb& d, int32_t r, int32_t f, const void* v) {
         return ObjectEdit(d, r).SetSeedPathSample(f, FromBytes<HexKey>(v));
       },
       BytesOf(pose), BytesOf(keyed), {BytesOf(badPose), BytesOf(overPose)}},
      {"object field of view", A_OBJECT, OBJ_FOVHIST, DT_FOVKEY, 16,
       [](SceneDb& d, int32_t r, int32_t f, const void* v) {
         return ObjectEdit(d, r).SetFovSample(f, FromBytes<FOVKey>(v));
       },
       BytesOf(FOVKey{0.8, SAMPLE_VALID, kBreakKey}), BytesOf(FOVKey{0.6, SAMPLE_KEY, kSplineKey}),
       {BytesOf(FOVKey{0.8, 4, 0}), BytesOf(FOVKey{0.8, -1, 0})}},
      {"object seed field of view", A_OBJECT, OBJ_FOVSEED, DT_FOVKEY, 16,
       [](SceneDb& d, int32_t r, int32_t f, const void* v) {
         return ObjectEdit(d, r).SetSeedFovSample(f, FromBytes<FOVKey>(v));
       },
       BytesOf(FOVKey{0.8, SAMPLE_VALID, kBreakKey}), BytesOf(FOVKey{0.6, SAMPLE_KEY | SAMPLE_VALID, 0}),
       {BytesOf(FOVKey{0.8, 4, 0})}},
      {"object axis-lock word", A_OBJECT, OBJ_AXIS_LOCK, DT_INT, 4,
       [](SceneDb& d, int32_t r, int32_t f, const void* v) {
         return ObjectEdit(d, r).SetAxisLockWord(f, FromBytes<int32_t>(v));
       },
       BytesOf(int32_t{5}), BytesOf(int32_t{-1}), {}},
      {"mesh element list", A_MESH, MESH_NORMAL, DT_VEC, 24,
       [](SceneDb& d, int32_t r, int32_t f, const void* v) {
         return MeshEdit(d, r).SetListElement(MESH_NORMAL, f, DT_VEC, v, 24);
       },
       BytesOf(Vector(0, 0, 1)), BytesOf(Vector(0.6, 0.8, 0)), {}},
      {"mesh whole-number list", A_MESH, MESH_SELVTX, DT_INT, 4,
       [](SceneDb& d, int32_t r, int32_t f, const void* v) {
         return MeshEdit(d, r).SetListInt(MESH_SELVTX, f, FromBytes<int32_t>(v));
       },
       BytesOf(int32_t{2}), BytesOf(int32_t{9}), {}},
  };
  for (const PerFrameCase& c : cases) {
    SCOPED_TRACE(c.name);
    SceneDb typed, path;
    PerFrameScene(typed, c, 4);
    PerFrameScene(path, c, 4);
    const std::vector<uint8_t> before = ListBytes(path, c.table, 0, c.attr);
    ASSERT_EQ(before.size(), 4u * static_cast<size_t>(c.len));
    typed.BeginUndo();
    path.BeginUndo();
    for (int32_t f : {1, 3, 7}) {  // frame 7 grows the list with its default
      EXPECT_TRUE(c.set(typed, 0, f, c.b.data()));
      path.SetValue(c.type, c.b.data(), c.len, c.table, 0, c.attr, f);
    }
    typed.AcceptUndo("frames");
    path.AcceptUndo("frames");
    const std::vector<uint8_t> after = ListBytes(path, c.table, 0, c.attr);
    ASSERT_EQ(after.size(), 8u * static_cast<size_t>(c.len));
    EXPECT_EQ(ListBytes(typed, c.table, 0, c.attr), after);
    typed.UndoStep();
    EXPECT_EQ(ListBytes(typed, c.table, 0, c.attr), before);
    typed.RedoStep();
    EXPECT_EQ(ListBytes(typed, c.table, 0, c.attr), after);

    typed.BeginUndo();
    EXPECT_ZV_ASSERT(c.set(typed, 0, -1, c.b.data()), "out of range");
    for (const std::vector<uint8_t>& v : c.bad) EXPECT_ZV_ASSERT(c.set(typed, 0, 2, v.data()), "out of range");
    EXPECT_EQ(ListBytes(typed, c.table, 0, c.attr), after);
    EXPECT_ZV_ASSERT(c.set(typed, 1, 0, c.b.data()), "holds another type");
    EXPECT_EQ(typed.GetInt(c.table, 1, c.attr), 7);
    EXPECT_ZV_ASSERT(c.set(typed, 2, 0, c.b.data()), "out of range");
    EXPECT_EQ(typed.GetSafeType(c.table, 2, c.attr), DT_NUL);
    EXPECT_ZV_ASSERT(c.set(typed, 3, 0, c.b.data()), "out of range");
    EXPECT_EQ(typed.GetCount(c.table, 3, c.attr), 0);
    for (int32_t row : {-1, 4}) EXPECT_ZV_ASSERT(c.set(typed, row, 0, c.b.data()), "no such");
    typed.AbandonUndo();
  }
}


// List elements and texts read as the path reads answer them: the element,
// the list's default past its end; the reader's default for a negative index,
// a list of another element type or no list; a text up to its first zero
// byte, empty where the slot holds no text.
TEST_F(TypedRowsTest, ListElementsAndTextsReadAsTheirPathReads) {
  db.BeginUndo();
  const int32_t dflt = 77;
  db.MakeList(DT_INT, &dflt, sizeof dflt, A_OBJECT, 11, OBJ_TRACKERS);
  db.SetInt(5, A_OBJECT, 11, OBJ_TRACKERS, 0);
  db.SetInt(6, A_OBJECT, 11, OBJ_TRACKERS, 1);
  const double d0 = 0;
  db.MakeList(DT_DBL, &d0, sizeof d0, A_OBJECT, 11, OBJ_GEOHKEYS);  // not whole numbers
  const int64_t noId = 0, child = 0x7000000000000001LL;
  db.MakeList(DT_LONGID, &noId, sizeof noId, A_OBJECT, 11, OBJ_CHILDREN);
  db.SetLongId(child, A_OBJECT, 11, OBJ_CHILDREN, 1);
  db.MakeList(DT_INT, &dflt, sizeof dflt, A_OBJECT, 11, OBJ_MESHES);  // not identities
  db.SetString("Camera01", A_OBJECT, 11, OBJ_NAME);
  db.SetString("", A_TRACKER, 1, TRACKER_NAME);
  const char inner[] = {'a', 'b', 0, 'c', 0};
  db.SetValue(DT_STR, inner, sizeof inner, A_TRACKER, 3, TRACKER_NAME);
  db.AcceptUndo("lists and texts");
  const ObjectRow r(db, 11);
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(r.Tracker(i), db.GetInt(A_OBJECT, 11, OBJ_TRACKERS, i)) << i;
  EXPECT_EQ(r.Tracker(3), dflt);
  EXPECT_EQ(r.Tracker(-1), -1);
  EXPECT_EQ(r.GeoHKey(0), -1);
  EXPECT_EQ(r.ChildCount(), 2);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(r.Child(i), db.GetLongId(A_OBJECT, 11, OBJ_CHILDREN, i)) << i;
  EXPECT_EQ(r.Child(1), child);
  EXPECT_EQ(r.MeshCount(), 0);
  EXPECT_EQ(r.Mesh(0), 0);
  EXPECT_EQ(ObjectRow(db, 0).Tracker(0), -1);
  EXPECT_EQ(ObjectRow(db, 13).Tracker(0), -1);
  EXPECT_EQ(r.Name(), "Camera01");
  EXPECT_EQ(ObjectRow(db, 0).Name(), "");
  for (int32_t t : {0, 1, 2, 3}) {
    SCOPED_TRACE(t);
    EXPECT_EQ(TrackerRow(db, t).Name(), SlotText(db, A_TRACKER, t, TRACKER_NAME));
  }
  EXPECT_EQ(TrackerRow(db, 3).Name(), "ab");
  EXPECT_EQ(TrackerRow(db, 4).Name(), "");  // a datum, not a row
  EXPECT_EQ(TrackerRow(db, -1).Name(), "");
  db.BeginUndo();
  db.SetInt(4, A_OBJECT, 10, OBJ_NAME);
  EXPECT_EQ(ObjectRow(db, 10).Name(), "");
  db.AbandonUndo();
}

// The shot's spline order, the mesh's whole lists, faces and tracker links,
// and the text writers of both: each stores what the list's rule says
// (entries are rows, 0 or more; an entry goes at 0 to the count); a value out
// of range, a slot of another type or a missing row is refused and leaves the
// slot as it was.
TEST_F(TypedRowsTest, SplineOrderMeshListsLinksAndTextWriters) {
  db.BeginUndo();
  db.PutNode(nullptr, A_MESH);
  db.MakeNode(A_MESH);
  db.MakeNode(A_MESH, 0);
  auto order = [&](int32_t s) {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < ShotRow(db, s).SplineCount(); ++i) out.push_back(ShotRow(db, s).SplineAt(i));
    return out;
  };
  // Shot 1 has no list: the first entry makes one.
  EXPECT_EQ(ShotRow(db, 1).SplineCount(), 0);
  EXPECT_EQ(ShotRow(db, 1).SplineAt(0), -1);
  ShotEdit shot(db, 1);
  ASSERT_TRUE(shot.AppendSpline(4));
  int32_t dflt = 0;
  db.GetListDefault(DT_INT, &dflt, sizeof dflt, A_SHOT, 1, SHOT_SPLINES);
  EXPECT_EQ(dflt, -1);
  ASSERT_TRUE(shot.InsertSpline(0, 2));
  ASSERT_TRUE(shot.InsertSpline(2, 7));
  ASSERT_TRUE(shot.InsertSpline(1, 5));
  EXPECT_EQ(order(1), (std::vector<int32_t>{2, 5, 4, 7}));
  ASSERT_TRUE(shot.SetSplineAt(3, 6));
  ASSERT_TRUE(shot.RemoveSplineAt(1));
  EXPECT_EQ(order(1), (std::vector<int32_t>{2, 4, 6}));
  EXPECT_EQ(ShotRow(db, 1).SplineAt(3), -1);
  EXPECT_ZV_ASSERT(shot.AppendSpline(-1), "out of range");
  for (auto [at, sp] : {std::pair{-1, 0}, {4, 0}}) EXPECT_ZV_ASSERT(shot.InsertSpline(at, sp), "out of range");
  for (auto [i, sp] : {std::pair{3, 0}, {-1, 0}, {0, -1}}) EXPECT_ZV_ASSERT(shot.SetSplineAt(i, sp), "out of range");
  for (int32_t i : {-1, 3}) EXPECT_ZV_ASSERT(shot.RemoveSplineAt(i), "out of range");
  EXPECT_EQ(order(1), (std::vector<int32_t>{2, 4, 6}));
  ASSERT_TRUE(shot.NewSplineList());
  EXPECT_EQ(ShotRow(db, 1).SplineCount(), 0);
  // A list of doubles reads no splines and is refused as the whole list.
  const double zero = 0;
  auto* doubles = new ListHdr(DT_DBL, &zero, sizeof zero);
  doubles->Reserve(2);
  EXPECT_ZV_ASSERT(shot.SetSplineList(doubles), "out of range");
  ASSERT_TRUE(shot.AppendSpline(3));
  ASSERT_TRUE(shot.SetSplineList(nullptr));
  EXPECT_EQ(db.GetSafeType(A_SHOT, 1, SHOT_SPLINES), DT_NUL);
  // Skipped frames: the list grows to the frame written.
  ASSERT_TRUE(shot.SetSkipped(5, true));
  ASSERT_EQ(ShotRow(db, 1).ListCount(SHOT_SKIPFRAME), 6);
  auto skipped = [&](int32_t f) { return ShotRow(db, 1).Elem<char>(SHOT_SKIPFRAME, f, DT_CHAR, -1); };
  EXPECT_EQ(skipped(5), 1);
  EXPECT_EQ(skipped(2), 0);
  ASSERT_TRUE(shot.SetSkipped(2, true));
  ASSERT_TRUE(shot.SetSkipped(5, false));
  EXPECT_EQ(skipped(2), 1);
  EXPECT_EQ(skipped(5), 0);
  EXPECT_ZV_ASSERT(shot.SetSkipped(-1, true), "out of range");
  EXPECT_ZV_ASSERT(shot.TruncateSkips(-1), "out of range");
  ASSERT_TRUE(shot.TruncateSkips(9));  // beyond the list: nothing dropped
  EXPECT_EQ(ShotRow(db, 1).ListCount(SHOT_SKIPFRAME), 6);
  ASSERT_TRUE(shot.TruncateSkips(3));
  EXPECT_EQ(ShotRow(db, 1).ListCount(SHOT_SKIPFRAME), 3);
  EXPECT_EQ(skipped(2), 1);
  ASSERT_TRUE(shot.NewSkipList());
  EXPECT_EQ(ShotRow(db, 1).ListCount(SHOT_SKIPFRAME), 0);

  db.SetInt(1, A_SHOT, 0, SHOT_SPLINES);
  EXPECT_ZV_ASSERT(ShotEdit(db, 0).AppendSpline(1), "holds another type");
  EXPECT_EQ(db.GetInt(A_SHOT, 0, SHOT_SPLINES), 1);
  EXPECT_ZV_ASSERT(ShotEdit(db, 5).AppendSpline(1), "no such shot");

  // Whole lists of the element type each takes.
  std::vector<MeshFace> faces{{7, {0, 1, 2}}, {1, {2, 1, 3}}, {0, {3, 4, 0}}};
  auto faceList = [](const std::vector<MeshFace>& f) {
    auto* l = new ListHdr(DT_FACE, nullptr, sizeof(MeshFace));
    l->AssignElems(f.data(), static_cast<int32_t>(f.size()));
    return l;
  };
  MeshEdit mesh(db, 0);
  ASSERT_TRUE(mesh.SetFaces(faceList(faces)));
  ASSERT_EQ(MeshRow(db, 0).FaceCount(), 3);
  EXPECT_EQ(MeshRow(db, 0).Face(1).v[2], 3);
  EXPECT_EQ(MeshRow(db, 0).Face(3).v[0], -1);  // outside the list
  auto* vecs = new ListHdr(DT_VEC, nullptr, sizeof(Vector));
  vecs->Reserve(5);
  EXPECT_ZV_ASSERT(mesh.SetFaces(vecs), "out of range");
  EXPECT_ZV_ASSERT(mesh.SetFaces(nullptr), "out of range");
  EXPECT_EQ(MeshRow(db, 0).FaceCount(), 3);
  vecs = new ListHdr(DT_VEC, nullptr, sizeof(Vector));
  vecs->Reserve(5);
  ASSERT_TRUE(mesh.SetVertices(vecs));
  EXPECT_EQ(MeshRow(db, 0).ListCount(MESH_VTX), 5);
  ASSERT_TRUE(mesh.SetVertex(4, Vector(1, -2, 3)));
  Vector corner;
  db.GetValue(DT_VEC, &corner, sizeof corner, A_MESH, 0, MESH_VTX, 4);
  EXPECT_EQ(corner.y, -2);
  for (int32_t i : {-1, 5}) EXPECT_ZV_ASSERT(mesh.SetVertex(i, Vector()), "out of range");
  EXPECT_EQ(MeshRow(db, 0).ListCount(MESH_VTX), 5);
  EXPECT_ZV_ASSERT(mesh.SetNormals(faceList(faces)), "out of range");
  EXPECT_EQ(db.GetSafeType(A_MESH, 0, MESH_NORMAL), DT_NUL);
  // A face goes with its flag; a flag list shorter than the faces keeps its own.
  const int32_t flags[3] = {1, 0, 1};
  const int32_t noFlag = 0;
  db.MakeList(DT_INT, &noFlag, 4, A_MESH, 0, MESH_FACEFLG);
  for (int32_t i = 0; i < 3; ++i) db.SetInt(flags[i], A_MESH, 0, MESH_FACEFLG, i);
  ASSERT_TRUE(mesh.RemoveFaces(1, 1));
  ASSERT_EQ(MeshRow(db, 0).FaceCount(), 2);
  EXPECT_EQ(MeshRow(db, 0).Face(1).v[0], 3);
  ASSERT_EQ(MeshRow(db, 0).ListCount(MESH_FACEFLG), 2);
  EXPECT_EQ(db.GetInt(A_MESH, 0, MESH_FACEFLG, 1), 1);
  db.DeleteItems(1, A_MESH, 0, MESH_FACEFLG, 1);
  ASSERT_TRUE(mesh.RemoveFaces(1, 1));
  EXPECT_EQ(MeshRow(db, 0).ListCount(MESH_FACEFLG), 1);
  for (auto [f, n] : {std::pair{-1, 1}, {0, 2}, {1, 1}, {0, -1}}) EXPECT_ZV_ASSERT(mesh.RemoveFaces(f, n), "out of range");
  EXPECT_EQ(MeshRow(db, 0).FaceCount(), 1);

  // Tracker links in order of shot and vertex; triple links.
  auto link = [&](int32_t i) {
    const VertexTrackerLink k = MeshRow(db, 0).TrackerLink(i);
    return std::vector<int32_t>{k.sh, k.v, k.tk};
  };
  ASSERT_TRUE(mesh.SetTrackerLink(0, {0, 3, 5}));
  ASSERT_TRUE(mesh.SetTrackerLink(1, {1, 0, 2}));
  ASSERT_TRUE(mesh.InsertTrackerLink(1, {0, 7, 9}));
  ASSERT_EQ(MeshRow(db, 0).TrackerLinkCount(), 3);
  EXPECT_EQ(link(1), (std::vector<int32_t>{0, 7, 9}));
  EXPECT_EQ(link(2), (std::vector<int32_t>{1, 0, 2}));
  EXPECT_EQ(link(3), (std::vector<int32_t>{-1, -1, -1}));
  EXPECT_ZV_ASSERT(mesh.SetTrackerLink(4, {0, 0, 0}), "out of range");
  for (const VertexTrackerLink& k : {VertexTrackerLink{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}}) {
    EXPECT_ZV_ASSERT(mesh.SetTrackerLink(0, k), "out of range");
    EXPECT_ZV_ASSERT(mesh.InsertTrackerLink(0, k), "out of range");
  }
  EXPECT_ZV_ASSERT(mesh.InsertTrackerLink(4, {0, 0, 0}), "out of range");
  for (auto [at, n] : {std::pair{2, 2}, {-1, 1}, {0, -1}}) EXPECT_ZV_ASSERT(mesh.RemoveTrackerLinks(at, n), "out of range");
  EXPECT_EQ(MeshRow(db, 0).TrackerLinkCount(), 3);
  ASSERT_TRUE(mesh.RemoveTrackerLinks(0, 2));
  EXPECT_EQ(link(0), (std::vector<int32_t>{1, 0, 2}));
  const TripleLink tri{4, 0, {1, 2, 3}, {0.25f, 0.25f, 0.5f}};
  ASSERT_TRUE(mesh.SetTripleLink(0, tri));
  ASSERT_EQ(MeshRow(db, 0).ListCount(MESH_TRILINK), 1);
  TripleLink back{};
  db.GetValue(DT_TRIPLELINK, &back, sizeof back, A_MESH, 0, MESH_TRILINK, 0);
  EXPECT_EQ(0, std::memcmp(&back, &tri, sizeof tri));
  TripleLink bad = tri;
  bad.v[1] = -1;
  EXPECT_ZV_ASSERT(mesh.SetTripleLink(1, bad), "out of range");
  EXPECT_ZV_ASSERT(mesh.SetTripleLink(2, tri), "out of range");
  EXPECT_ZV_ASSERT(mesh.RemoveTripleLinks(0, 2), "out of range");
  ASSERT_TRUE(mesh.RemoveTripleLinks(0, 1));
  EXPECT_EQ(MeshRow(db, 0).ListCount(MESH_TRILINK), 0);
  // Paint strokes over their points.
  StrokeHeader stroke;
  stroke.dens = 0.5f, stroke.sz = 3, stroke.sharp = 1, stroke.cnt = 2;
  ASSERT_TRUE(mesh.SetStroke(0, stroke));
  ASSERT_TRUE(mesh.SetStrokePoint(0, Point(0.1, 0.2)));
  ASSERT_TRUE(mesh.SetStrokePoint(1, Point(0.3, 0.4)));
  StrokeHeader held;
  db.GetValue(DT_STROKEHDR, &held, sizeof held, A_MESH, 0, MESH_STROKEHDR, 0);
  EXPECT_EQ(0, std::memcmp(&held, &stroke, sizeof held));
  for (auto change : {+[](StrokeHeader& h) { h.start = -1; }, +[](StrokeHeader& h) { h.cnt = -1; },
                      +[](StrokeHeader& h) { h.dens = std::numeric_limits<float>::infinity(); },
                      +[](StrokeHeader& h) { h.sz = std::numeric_limits<float>::quiet_NaN(); }}) {
    StrokeHeader h = stroke;
    change(h);
    EXPECT_ZV_ASSERT(mesh.SetStroke(0, h), "out of range");
  }
  EXPECT_ZV_ASSERT(mesh.SetStroke(2, stroke), "out of range");
  EXPECT_ZV_ASSERT(mesh.SetStrokePoint(3, Point()), "out of range");
  EXPECT_ZV_ASSERT(mesh.RemoveStrokePoints(1, 2), "out of range");
  ASSERT_TRUE(mesh.RemoveStrokePoints(0, 1));
  EXPECT_EQ(MeshRow(db, 0).ListCount(MESH_STROKEPOS), 1);
  ASSERT_TRUE(mesh.RemoveStrokes(0, 1));
  EXPECT_EQ(MeshRow(db, 0).ListCount(MESH_STROKEHDR), 0);

  db.PutNode(nullptr, A_MESH, 0, MESH_TRACKER_LINK);
  db.SetInt(1, A_MESH, 0, MESH_TRACKER_LINK);
  EXPECT_ZV_ASSERT(mesh.SetTrackerLink(0, {0, 0, 0}), "holds another type");
  EXPECT_ZV_ASSERT(MeshEdit(db, 2).RemoveTrackerLinks(0, 0), "no such mesh");

  // Texts: stored as given, read back; null refused.
  struct TextCase {
    const char* name;
    int32_t table, attr;
    bool (*set)(SceneDb&, const char*);
  };
  const TextCase texts[] = {
      {"lens preset", A_SHOT, SHOT_PRELENSNAME, [](SceneDb& d, const char* t) { return ShotEdit(d, 1).SetPreLensName(t); }},
      {"colour preset", A_SHOT, SHOT_PRECOLORNAME,
       [](SceneDb& d, const char* t) { return ShotEdit(d, 1).SetPreColorName(t); }},
      {"type", A_MESH, MESH_TYPE, [](SceneDb& d, const char* t) { return MeshEdit(d, 0).SetType(t); }},
      {"texture", A_MESH, MESH_TXTR_FNAME, [](SceneDb& d, const char* t) { return MeshEdit(d, 0).SetTextureFile(t); }},
      {"file", A_MESH, MESH_FILENAME, [](SceneDb& d, const char* t) { return MeshEdit(d, 0).SetFileName(t); }},
      {"date", A_MESH, MESH_FILEDATE, [](SceneDb& d, const char* t) { return MeshEdit(d, 0).SetFileDate(t); }},
      {"cache", A_MESH, MESH_VCFILE, [](SceneDb& d, const char* t) { return MeshEdit(d, 0).SetVertexCacheFile(t); }},
  };
  for (const TextCase& c : texts) {
    SCOPED_TRACE(c.name);
    const int32_t row = c.table == A_SHOT ? 1 : 0;
    for (const char* t : {"C:\\plates\\a b.txt", ""}) {
      ASSERT_TRUE(c.set(db, t));
      EXPECT_STREQ(TableRow(db, c.table, row).Text(c.attr).Text(), t);
    }
    ASSERT_TRUE(c.set(db, "kept"));
    EXPECT_ZV_ASSERT(c.set(db, nullptr), "out of range");
    EXPECT_STREQ(TableRow(db, c.table, row).Text(c.attr).Text(), "kept");
  }
  db.AcceptUndo("lists");
}

// A text reads as GetString reads it: up to its first zero byte, its last
// byte ending it; empty for no text.
// An undo group and a mesh table holding mesh 0, in place of the fixture's
// datum.
void BeginMeshTable(SceneDb& db) {
  db.BeginUndo();
  db.PutNode(nullptr, A_MESH);
  db.MakeNode(A_MESH);
  db.MakeNode(A_MESH, 0);
}

// The mesh writers of numbers: the texture frame (a frame, or a code of the
// shot's images down to -4), the primitive's type, the pins' frame and flags,
// the texture and vertex-cache settings and the 1-or-0 flags each store their
// slot's type and value; a value out of its range, a slot of another type or a
// missing row is refused and leaves the slot as it was.
TEST_F(TypedRowsTest, MeshesNumberWriters) {
  BeginMeshTable(db);
  using M = MeshEdit;
  const WriterCase<int32_t> ints[] = {
      {"texture frame", A_MESH, 0, MESH_TXFRM,
       [](SceneDb& d, int32_t r, int32_t v) { return M(d, r).SetTextureFrame(v); }, {-4, 0, -1, 250}, {-5, -100}},
      {"type number", A_MESH, 0, MESH_TYPENO, [](SceneDb& d, int32_t r, int32_t v) { return M(d, r).SetTypeNumber(v); },
       {-1, 0, 7}, {-2}},
      {"pin frame", A_MESH, 0, MESH_PINFRAME, [](SceneDb& d, int32_t r, int32_t v) { return M(d, r).SetPinFrame(v); },
       {-1, 0, 30}, {-2}},
      {"pin flags", A_MESH, 0, MESH_PINFLAGS, [](SceneDb& d, int32_t r, int32_t v) { return M(d, r).SetPinFlags(v); },
       {0, 0x78, 3}, {-1}},
      {"ignore garbage", A_MESH, 0, MESH_TXTR_GARMASK,
       [](SceneDb& d, int32_t r, int32_t v) { return M(d, r).SetIgnoreGarbage(v); }, {1, 0, 2}, {-1}},
      {"vertex cache axes", A_MESH, 0, MESH_VCAXISMODE,
       [](SceneDb& d, int32_t r, int32_t v) { return M(d, r).SetVertexCacheAxisMode(v); }, {0, 2, 1}, {-1}},
      {"vertex cache offset", A_MESH, 0, MESH_VCFRAMEOFFSET,
       [](SceneDb& d, int32_t r, int32_t v) { return M(d, r).SetVertexCacheOffset(v); }, {-12, 0, 40}, {}},
      {"texture create", A_MESH, 0, MESH_TXTR_CREATE,
       [](SceneDb& d, int32_t r, int32_t v) { return M(d, r).SetTextureCreate(v != 0); }, {1, 0, 1}, {}},
      {"far", A_MESH, 0, MESH_ISFAR, [](SceneDb& d, int32_t r, int32_t v) { return M(d, r).SetFar(v != 0); },
       {1, 0, 1}, {}},
      {"exported", A_MESH, 0, MESH_ISEXPORTED, [](SceneDb& d, int32_t r, int32_t v) { return M(d, r).SetExported(v != 0); },
       {0, 1, 0}, {}},
      {"vertices shown", A_MESH, 0, MESH_SHOWVTX,
       [](SceneDb& d, int32_t r, int32_t v) { return M(d, r).SetShowVertices(v != 0); }, {1, 0, 1}, {}},
      {"texture lit", A_MESH, 0, MESH_TXTR_ISLIT,
       [](SceneDb& d, int32_t r, int32_t v) { return M(d, r).SetTextureLit(v != 0); }, {1, 0, 1}, {}},
      {"normals inward", A_MESH, 0, MESH_NORI,
       [](SceneDb& d, int32_t r, int32_t v) { return M(d, r).SetNormalsInward(v != 0); }, {1, 0, 0}, {}},
  };
  for (const auto& c : ints) CheckWriterCase(db, c);
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  const WriterCase<double> dbls[] = {
      {"opacity", A_MESH, 0, MESH_OPACITY, [](SceneDb& d, int32_t r, double v) { return M(d, r).SetOpacity(v); },
       {1, 0, 0.25}, {nan, inf}},
      {"tilt limit", A_MESH, 0, MESH_TILTLIMIT, [](SceneDb& d, int32_t r, double v) { return M(d, r).SetTiltLimit(v); },
       {0.1, 0, 0.5}, {nan, -inf}},
  };
  for (const auto& c : dbls) CheckWriterCase(db, c);
  // The readers answer the stored values; an empty row the defaults.
  EXPECT_EQ(MeshRow(db, 0).TextureFrame(), 250);
  EXPECT_EQ(MeshRow(db, 0).TypeNumber(), 7);
  db.MakeNode(A_MESH, 1);
  EXPECT_EQ(MeshRow(db, 1).TextureFrame(), -1);
  EXPECT_EQ(MeshRow(db, 1).TextureObject(), -1);
  EXPECT_EQ(MeshRow(db, 1).TextureShot(), -1);
  EXPECT_EQ(MeshRow(db, 1).TypeNumber(), -1);
  db.AbandonUndo();
}

// The mesh writers of pairs, vectors, identities and texts: both halves of a
// bounding box or of the de-duplication state are checked before either is
// written; a value out of range, a slot of another type or a missing row
// writes nothing.
TEST_F(TypedRowsTest, MeshesBoundsIdentitiesAndTextureWriters) {
  BeginMeshTable(db);
  db.MakeNode(A_MESH, 1);
  MeshEdit m(db, 0);
  const Vector lo(-1, -2, -3), hi(4, 5, 6);
  ASSERT_TRUE(m.SetBounds(lo, hi));
  ExpectSame(PathVec(A_MESH, 0, MESH_BBLO), lo);
  ExpectSame(PathVec(A_MESH, 0, MESH_BBHI), hi);
  ASSERT_TRUE(m.SetUvBounds(Point(0.25, 0.5), Point(0.75, 1)));
  EXPECT_EQ(MeshRow(db, 0).Pt(MESH_UVLO).x, 0.25);
  EXPECT_EQ(MeshRow(db, 0).Pt(MESH_UVHI).y, 1);
  // Row 1: the upper corner holds a number, so neither corner is written.
  db.SetInt(3, A_MESH, 1, MESH_BBHI);
  EXPECT_ZV_ASSERT(MeshEdit(db, 1).SetBounds(lo, hi), "holds another type");
  EXPECT_EQ(db.GetSafeType(A_MESH, 1, MESH_BBLO), DT_NUL);
  db.SetInt(3, A_MESH, 1, MESH_UVLO);
  EXPECT_ZV_ASSERT(MeshEdit(db, 1).SetUvBounds(Point(), Point()), "holds another type");
  EXPECT_EQ(db.GetSafeType(A_MESH, 1, MESH_UVHI), DT_NUL);
  EXPECT_ZV_ASSERT(MeshEdit(db, 5).SetBounds(lo, hi), "no such mesh");

  // Segments and the texture's adjustment: finite.
  ASSERT_TRUE(m.SetSegments(Vector(4, 8, 1)));
  ExpectSame(PathVec(A_MESH, 0, MESH_SEGMENTS), Vector(4, 8, 1));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_ZV_ASSERT(m.SetSegments(Vector(nan, 1, 1)), "out of range");
  ExpectSame(PathVec(A_MESH, 0, MESH_SEGMENTS), Vector(4, 8, 1));
  ASSERT_TRUE(m.SetTextureTweak(Vector(1, 0.5, 2)));
  ExpectSame(PathVec(A_MESH, 0, MESH_TXTR_ALTWEAK), Vector(1, 0.5, 2));
  EXPECT_ZV_ASSERT(m.SetTextureTweak(Vector(0, 0, std::numeric_limits<double>::infinity())), "out of range");
  ExpectSame(PathVec(A_MESH, 0, MESH_TXTR_ALTWEAK), Vector(1, 0.5, 2));

  // Identities, as given; the reader answers the path read.
  const int64_t id = 0x1234567890LL;
  ASSERT_TRUE(m.SetRuid(id));
  EXPECT_EQ(MeshRow(db, 0).Ruid(), db.GetLongId(A_MESH, 0, MESH_RUID));
  EXPECT_EQ(MeshRow(db, 0).Ruid(), id);
  ASSERT_TRUE(m.SetIllumShot(id + 1));
  EXPECT_EQ(db.GetLongId(A_MESH, 0, MESH_ILLUMSHOT), id + 1);
  ASSERT_TRUE(m.SetPinShot(0));
  EXPECT_EQ(db.GetSafeType(A_MESH, 0, MESH_PINSHOT), DT_LONGID);
  EXPECT_EQ(db.GetLongId(A_MESH, 0, MESH_PINSHOT), 0);
  db.SetInt(1, A_MESH, 1, MESH_RUID);
  EXPECT_ZV_ASSERT(MeshEdit(db, 1).SetRuid(id), "holds another type");
  EXPECT_EQ(db.GetInt(A_MESH, 1, MESH_RUID), 1);
  EXPECT_ZV_ASSERT(MeshEdit(db, -1).SetPinShot(id), "no such mesh");

  // The de-duplication state and file.
  ASSERT_TRUE(m.SetDedupe(2, "a.qbm"));
  EXPECT_EQ(db.GetInt(A_MESH, 0, MESH_DEDUPESTATE), 2);
  EXPECT_EQ(SlotText(db, A_MESH, 0, MESH_DEDUPEFILE), "a.qbm");
  EXPECT_ZV_ASSERT(m.SetDedupe(-1, "b.qbm"), "out of range");
  EXPECT_ZV_ASSERT(m.SetDedupe(1, nullptr), "out of range");
  db.SetInt(0, A_MESH, 1, MESH_DEDUPEFILE);
  EXPECT_ZV_ASSERT(MeshEdit(db, 1).SetDedupe(1, "c.qbm"), "holds another type");
  EXPECT_EQ(db.GetSafeType(A_MESH, 1, MESH_DEDUPESTATE), DT_NUL);
  EXPECT_EQ(db.GetInt(A_MESH, 0, MESH_DEDUPESTATE), 2);
  EXPECT_EQ(SlotText(db, A_MESH, 0, MESH_DEDUPEFILE), "a.qbm");

  // The texture's alpha: whole 4-byte texels, emptied by null.
  const uint8_t texels[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_TRUE(m.SetTextureAlpha(texels, 8));
  EXPECT_EQ(db.GetSafeType(A_MESH, 0, MESH_TXTR_ALPHA), DT_TEXALPHA);
  EXPECT_EQ(MeshRow(db, 0).Len(MESH_TXTR_ALPHA), db.GetLen(A_MESH, 0, MESH_TXTR_ALPHA));
  EXPECT_EQ(MeshRow(db, 0).Len(MESH_TXTR_ALPHA), 8);
  EXPECT_ZV_ASSERT(m.SetTextureAlpha(texels, 6), "out of range");
  EXPECT_ZV_ASSERT(m.SetTextureAlpha(nullptr, 4), "out of range");
  EXPECT_EQ(MeshRow(db, 0).Len(MESH_TXTR_ALPHA), 8);
  ASSERT_TRUE(m.SetTextureAlpha(nullptr, 0));
  EXPECT_EQ(MeshRow(db, 0).Len(MESH_TXTR_ALPHA), db.GetLen(A_MESH, 0, MESH_TXTR_ALPHA));
  EXPECT_EQ(MeshRow(db, 0).Len(MESH_TXTR_ALPHA), 0);
  db.AbandonUndo();
}

// The pins (two lists kept together), the per-vertex colours and imported
// indices, and the whole lists a mesh takes: each stored and read back as the
// path reads it; an index or value out of range, a list of another element
// type or a missing row writes nothing.
TEST_F(TypedRowsTest, MeshesPinVertexAndListWriters) {
  BeginMeshTable(db);
  MeshEdit m(db, 0);
  // Pins 0 to 2 appended; the lists are made where the mesh has none.
  const Vector pos[3] = {Vector(1, 2, 3), Vector(-1, 0, 4), Vector(0, 0, 9)};
  const Point uv[3] = {Point(0.1, 0.2), Point(0.3, 0.4), Point(0.5, 0.6)};
  for (int32_t i = 0; i < 3; ++i) ASSERT_TRUE(m.SetPin(i, pos[i], uv[i]));
  ASSERT_EQ(MeshRow(db, 0).PinCount(), 3);
  for (int32_t i = 0; i < 3; ++i) {
    Vector p;
    Point q;
    db.GetValue(DT_VEC, &p, sizeof p, A_MESH, 0, MESH_PINPOS, i);
    db.GetValue(DT_POINT, &q, sizeof q, A_MESH, 0, MESH_PINUV, i);
    ExpectSame(MeshRow(db, 0).PinPos(i), p);
    ExpectSame(p, pos[i]);
    EXPECT_EQ(MeshRow(db, 0).PinUv(i).x, q.x);
    EXPECT_EQ(q.y, uv[i].y);
  }
  EXPECT_ZV_ASSERT(m.SetPin(4, pos[0], uv[0]), "out of range");
  EXPECT_ZV_ASSERT(m.SetPin(-1, pos[0], uv[0]), "out of range");
  EXPECT_EQ(MeshRow(db, 0).PinCount(), 3);
  // Removing pin 1 takes it from both lists; removing past the ends takes what is there.
  ASSERT_TRUE(m.RemovePins(1, 1));
  EXPECT_EQ(MeshRow(db, 0).PinCount(), 2);
  ExpectSame(MeshRow(db, 0).PinPos(1), pos[2]);
  EXPECT_EQ(MeshRow(db, 0).PinUv(1).x, uv[2].x);
  EXPECT_ZV_ASSERT(m.RemovePins(-1, 1), "out of range");
  ASSERT_TRUE(m.RemovePins(0, 10));
  EXPECT_EQ(MeshRow(db, 0).PinCount(), 0);
  EXPECT_EQ(MeshRow(db, 0).ListCount(MESH_PINUV), 0);
  EXPECT_ZV_ASSERT(MeshEdit(db, 3).SetPin(0, pos[0], uv[0]), "no such mesh");

  // Per-vertex values of lists the mesh holds.
  const int32_t black = 0, minus1 = -1;
  db.MakeList(DT_INT, &black, 4, A_MESH, 0, MESH_VTXCOLOR);
  db.MakeList(DT_INT, &minus1, 4, A_MESH, 0, MESH_ORIGVTX);
  ASSERT_TRUE(m.SetVertexColor(2, 0x00FF8040));
  EXPECT_EQ(MeshRow(db, 0).VertexColorCount(), db.GetSafeCount(A_MESH, 0, MESH_VTXCOLOR));
  EXPECT_EQ(MeshRow(db, 0).VertexColor(2, -9), db.GetInt(A_MESH, 0, MESH_VTXCOLOR, 2));
  EXPECT_EQ(MeshRow(db, 0).VertexColor(2, -9), 0x00FF8040);
  EXPECT_EQ(MeshRow(db, 0).VertexColor(7, -9), -9);
  EXPECT_ZV_ASSERT(m.SetVertexColor(-1, 0), "out of range");
  ASSERT_TRUE(m.SetOriginalVertex(1, 12));
  ASSERT_TRUE(m.SetOriginalVertex(0, -1));
  EXPECT_EQ(db.GetInt(A_MESH, 0, MESH_ORIGVTX, 1), 12);
  EXPECT_ZV_ASSERT(m.SetOriginalVertex(1, -2), "out of range");
  EXPECT_EQ(db.GetInt(A_MESH, 0, MESH_ORIGVTX, 1), 12);
  db.SetInt(5, A_MESH, 0, MESH_ORIGNORM);
  EXPECT_ZV_ASSERT(m.SetOriginalNormal(0, 1), "holds another type");
  EXPECT_EQ(db.GetInt(A_MESH, 0, MESH_ORIGNORM), 5);

  // Whole lists: the element type is the slot's.
  ListHdr* texList = new ListHdr(DT_POINT, &uv[0], sizeof uv[0]);
  ASSERT_TRUE(m.SetTexCoords(texList));
  EXPECT_EQ(db.GetNode(A_MESH, 0, MESH_TEXC), texList);
  EXPECT_ZV_ASSERT(m.SetTexCoords(new ListHdr(DT_VEC, &pos[0], sizeof pos[0])), "out of range");
  EXPECT_EQ(db.GetNode(A_MESH, 0, MESH_TEXC), texList);
  ASSERT_TRUE(m.SetVertexColors(new ListHdr(DT_INT, &black, 4)));
  EXPECT_EQ(MeshRow(db, 0).VertexColorCount(), 0);
  for (auto set : {&MeshEdit::SetOriginalVertices, &MeshEdit::SetOriginalNormals, &MeshEdit::SetOriginalTextures})
    EXPECT_ZV_ASSERT((m.*set)(nullptr), "out of range");
  ASSERT_TRUE(m.SetOriginalTextures(new ListHdr(DT_INT, &minus1, 4)));
  EXPECT_EQ(MeshRow(db, 0).AnyList(MESH_ORIGTEX), db.GetNode(A_MESH, 0, MESH_ORIGTEX));
  db.AbandonUndo();
}

// The mesh's list and placement readers answer what the path reads find:
// the records in place, the counts, a vertex, the scale and placement with
// their defaults, for a mesh with its lists, an empty row and a row whose
// slots hold values of other types.
TEST_F(TypedRowsTest, MeshesListAndPlacementReadersReadAsTheirPathReads) {
  BeginMeshTable(db);
  const Vector origin;
  const MeshFace none;
  db.MakeList(DT_VEC, &origin, sizeof origin, A_MESH, 0, MESH_VTX);
  db.MakeList(DT_FACE, &none, sizeof none, A_MESH, 0, MESH_FACE);
  for (int32_t i = 0; i < 4; ++i) {
    const Vector p(i, -i, 2 * i);
    db.SetValue(DT_VEC, &p, sizeof p, A_MESH, 0, MESH_VTX, i);
  }
  const MeshFace f{5, {0, 1, 2}};
  db.SetValue(DT_FACE, &f, sizeof f, A_MESH, 0, MESH_FACE, 0);
  db.SetVector(Vector(2, 3, 4), A_MESH, 0, MESH_SCALE);
  Transform t;
  t.SetIdentity();
  t.SetRow(3, Vector(7, 8, 9));
  db.SetValue(DT_XFORM, &t, sizeof t, A_MESH, 0, MESH_TRANSFORM);
  db.MakeNode(A_MESH, 1);  // empty
  db.MakeNode(A_MESH, 2);  // other types
  db.SetInt(1, A_MESH, 2, MESH_VTX);
  db.SetInt(1, A_MESH, 2, MESH_FACE);
  db.SetInt(1, A_MESH, 2, MESH_SCALE);
  db.SetInt(1, A_MESH, 2, MESH_TRANSFORM);
  for (int32_t m = 0; m < 3; ++m) {
    SCOPED_TRACE(m);
    const MeshRow r(db, m);
    const bool faces = db.GetSafeType(A_MESH, m, MESH_FACE) == DT_LIS, vtx = db.GetSafeType(A_MESH, m, MESH_VTX) == DT_LIS;
    EXPECT_EQ(r.FaceList() != nullptr, faces);
    EXPECT_EQ(r.FaceRecords(), faces ? db.GetElemAddr(DT_FACE, 16, A_MESH, m, MESH_FACE, 0) : nullptr);
    EXPECT_EQ(r.VertexRecords(), vtx ? db.GetElemAddr(DT_VEC, 24, A_MESH, m, MESH_VTX, 0) : nullptr);
    EXPECT_EQ(r.VertexCount(), vtx ? db.GetCount(A_MESH, m, MESH_VTX) : 0);
    EXPECT_EQ(r.FaceCount(), faces ? db.GetCount(A_MESH, m, MESH_FACE) : 0);
    for (int32_t i = 0; i < r.VertexCount(); ++i) {
      Vector p;
      db.GetValue(DT_VEC, &p, sizeof p, A_MESH, m, MESH_VTX, i);
      ExpectSame(r.Vertex(i), p);
    }
    EXPECT_EQ(r.Len(MESH_SCALE), db.GetSafeType(A_MESH, m, MESH_SCALE) == DT_NUL ? 0 : db.GetLen(A_MESH, m, MESH_SCALE));
    EXPECT_EQ(r.Len(MESH_VTX), db.GetSafeType(A_MESH, m, MESH_VTX) == DT_NUL ? 0 : db.GetLen(A_MESH, m, MESH_VTX));
    // The scale is (1, 1, 1) where none is stored, as the callers took it.
    ExpectSame(r.Scale(), db.GetSafeType(A_MESH, m, MESH_SCALE) == DT_VEC ? PathVec(A_MESH, m, MESH_SCALE)
                                                                          : Vector(1, 1, 1));
    Transform want;
    if (db.GetSafeType(A_MESH, m, MESH_TRANSFORM) == DT_XFORM)
      db.GetValue(DT_XFORM, &want, sizeof want, A_MESH, m, MESH_TRANSFORM);
    const Transform got = r.Xform();
    EXPECT_EQ(std::memcmp(&want, &got, sizeof want), 0);
  }
  EXPECT_EQ(MeshRow(db, 0).Face(0).flg, 5);
  ExpectSame(MeshRow(db, 0).Vertex(3), Vector(3, -3, 6));
  ExpectSame(MeshRow(db, 0).Vertex(9), origin);  // the list's default past its end
  ExpectSame(MeshRow(db, 0).Xform().Origin(), Vector(7, 8, 9));
  db.AbandonUndo();
}

// The mesh values read by name in the mesh code (flags, pins, de-duplication,
// the vertex cache's offset, opacity) read as the checked path read with the
// row table's default, on a row holding them, an empty row and a row holding
// numbers of the other type.
TEST_F(TypedRowsTest, MeshesFlagAndSettingReadersReadAsTheirPathReads) {
  BeginMeshTable(db);
  // A flag reads 1 where its slot holds any number but 0.
  struct IntCase {
    int32_t attr, stored, dflt;
    bool flag;
    int32_t (*read)(const MeshRow&);
  };
  const IntCase ints[] = {
      {MESH_NORI, 3, 0, true, [](const MeshRow& r) { return int32_t{r.NormalsInward()}; }},
      {MESH_TXTR_CREATE, 1, 0, true, [](const MeshRow& r) { return int32_t{r.TextureCreate()}; }},
      {MESH_ISFAR, 1, 0, true, [](const MeshRow& r) { return int32_t{r.Far()}; }},
      {MESH_SHOWVTX, 1, 0, true, [](const MeshRow& r) { return int32_t{r.ShowVertices()}; }},
      {MESH_ISEXPORTED, 0, 1, true, [](const MeshRow& r) { return int32_t{r.Exported()}; }},
      {MESH_PINFRAME, 42, -1, false, [](const MeshRow& r) { return r.PinFrame(); }},
      {MESH_DEDUPESTATE, 2, 0, false, [](const MeshRow& r) { return r.DedupeState(); }},
      {MESH_VCFRAMEOFFSET, -12, 0, false, [](const MeshRow& r) { return r.VertexCacheOffset(); }},
  };
  db.MakeNode(A_MESH, 1);
  db.MakeNode(A_MESH, 2);
  for (const IntCase& c : ints) {
    db.SetInt(c.stored, A_MESH, 0, c.attr);
    db.SetDouble(0.5, A_MESH, 2, c.attr);
  }
  db.SetDouble(0.25, A_MESH, 0, MESH_OPACITY);
  db.SetInt(1, A_MESH, 2, MESH_OPACITY);
  db.SetLongId(int64_t{1} << 40, A_MESH, 0, MESH_PINSHOT);
  db.SetInt(3, A_MESH, 2, MESH_PINSHOT);
  for (int32_t m : {0, 1, 2, 5}) {
    SCOPED_TRACE(m);
    const MeshRow r(db, m);
    for (const IntCase& c : ints) {
      SCOPED_TRACE(c.attr);
      const int32_t want = PathInt(A_MESH, m, c.attr, c.dflt);
      EXPECT_EQ(c.read(r), c.flag ? int32_t{want != 0} : want);
    }
    EXPECT_EQ(r.Opacity(), PathDbl(A_MESH, m, MESH_OPACITY, 1.0));
    const int64_t pin = m < TableRows(db, A_MESH) && db.GetSafeType(A_MESH, m, MESH_PINSHOT) == DT_LONGID
                            ? db.GetLongId(A_MESH, m, MESH_PINSHOT)
                            : 0;
    EXPECT_EQ(r.PinShot(), pin);
  }
  db.AbandonUndo();
}

// Any of a mesh's element lists by slot: elements inserted and removed as
// the path calls insert and delete them (a removal at the end reaching
// nothing, as DeleteItems clips it), and a whole list replaced by one of
// its element type; a position outside the list, a count below 0, a list of
// another element type, no list, a slot of another type and a missing row
// are refused and leave the slot as it was.
TEST_F(TypedRowsTest, MeshesListElementsBySlotWriters) {
  SceneDb path;
  for (SceneDb* d : {&db, &path}) {
    BeginMeshTable(*d);
    const int32_t none = -1;
    d->MakeList(DT_INT, &none, 4, A_MESH, 0, MESH_ORIGVTX);
    for (int32_t i = 0; i < 6; ++i) d->SetInt(10 + i, A_MESH, 0, MESH_ORIGVTX, i);
    d->SetInt(4, A_MESH, 0, MESH_LOCK);
  }
  MeshEdit m(db, 0);
  // (at, n) removed, then (at, n) inserted, on both scenes.
  const std::pair<int32_t, int32_t> removals[] = {{1, 2}, {3, 5}, {3, 1}, {0, 0}};
  for (const auto& [at, n] : removals) {
    EXPECT_TRUE(m.RemoveListElements(MESH_ORIGVTX, at, n));
    path.DeleteItems(n, A_MESH, 0, MESH_ORIGVTX, at);
    EXPECT_EQ(ListBytes(db, A_MESH, 0, MESH_ORIGVTX), ListBytes(path, A_MESH, 0, MESH_ORIGVTX));
  }
  EXPECT_EQ(MeshRow(db, 0).ListCount(MESH_ORIGVTX), 3);
  const std::pair<int32_t, int32_t> inserts[] = {{1, 2}, {5, 1}, {0, 0}};
  for (const auto& [at, n] : inserts) {
    EXPECT_TRUE(m.InsertListElements(MESH_ORIGVTX, at, n));
    path.InsertItems(n, A_MESH, 0, MESH_ORIGVTX, at);
    EXPECT_EQ(ListBytes(db, A_MESH, 0, MESH_ORIGVTX), ListBytes(path, A_MESH, 0, MESH_ORIGVTX));
  }
  EXPECT_EQ(MeshRow(db, 0).IntAt(MESH_ORIGVTX, 1, 0), -1);  // inserted as the list's default
  const std::vector<uint8_t> kept = ListBytes(db, A_MESH, 0, MESH_ORIGVTX);
  const std::pair<int32_t, int32_t> refusedRemovals[] = {{-1, 1}, {7, 1}, {0, -1}};
  for (const auto& [at, n] : refusedRemovals) EXPECT_ZV_ASSERT(m.RemoveListElements(MESH_ORIGVTX, at, n), "out of range");
  const std::pair<int32_t, int32_t> refusedInserts[] = {{-1, 1}, {7, 1}, {0, -1}};
  for (const auto& [at, n] : refusedInserts) EXPECT_ZV_ASSERT(m.InsertListElements(MESH_ORIGVTX, at, n), "out of range");
  EXPECT_EQ(ListBytes(db, A_MESH, 0, MESH_ORIGVTX), kept);
  EXPECT_ZV_ASSERT(m.InsertListElements(MESH_LOCK, 0, 1), "holds another type");
  EXPECT_ZV_ASSERT(m.RemoveListElements(MESH_LOCK, 0, 0), "holds another type");
  EXPECT_EQ(db.GetInt(A_MESH, 0, MESH_LOCK), 4);
  for (int32_t row : {-1, 1}) EXPECT_ZV_ASSERT(MeshEdit(db, row).RemoveListElements(MESH_ORIGVTX, 0, 0), "no such");

  // Whole lists: the same element type replaces, or fills an empty slot.
  const int32_t none = -1;
  auto ints = [&](std::vector<int32_t> v) {
    auto* l = new ListHdr(DT_INT, &none, 4);
    l->AssignElems(v.data(), static_cast<int32_t>(v.size()));
    return l;
  };
  EXPECT_TRUE(m.ReplaceList(MESH_ORIGVTX, ints({4, 5})));
  EXPECT_EQ(MeshRow(db, 0).ListCount(MESH_ORIGVTX), 2);
  EXPECT_EQ(MeshRow(db, 0).IntAt(MESH_ORIGVTX, 1, 0), 5);
  EXPECT_TRUE(m.ReplaceList(MESH_ORIGNORM, ints({8})));
  EXPECT_EQ(MeshRow(db, 0).IntAt(MESH_ORIGNORM, 0, 0), 8);
  const Vector up(0, 0, 1);
  EXPECT_ZV_ASSERT(m.ReplaceList(MESH_ORIGVTX, new ListHdr(DT_VEC, &up, 24)), "out of range");
  EXPECT_ZV_ASSERT(m.ReplaceList(MESH_ORIGVTX, nullptr), "out of range");
  EXPECT_ZV_ASSERT(m.ReplaceList(MESH_LOCK, ints({1})), "holds another type");
  EXPECT_ZV_ASSERT(MeshEdit(db, 3).ReplaceList(MESH_ORIGVTX, ints({1})), "no such");
  EXPECT_EQ(MeshRow(db, 0).ListCount(MESH_ORIGVTX), 2);
  EXPECT_EQ(db.GetInt(A_MESH, 0, MESH_LOCK), 4);
  db.AbandonUndo();
  path.AbandonUndo();
}

// A number written by a writer grows the row as the path call does (a slot
// past its last one) or replaces the slot's value, and undoes and redoes
// alike: the row's slot count, the slot's type and value match a second scene
// written through SetInt / SetDouble.
TEST_F(TypedRowsTest, MeshesNumberWritesUndoAsThePathCall) {
  SceneDb path;
  for (SceneDb* d : {&db, &path}) {
    BeginMeshTable(*d);
    d->SetInt(-1, A_MESH, 0, MESH_TXFRM);  // the row ends at the texture frame
    d->AcceptUndo("row");
  }
  struct Case {
    int32_t attr;
    bool whole;
    double v;
    bool (*set)(SceneDb&, double);
  };
  const Case cases[] = {
      {MESH_TXFRM, true, 12, [](SceneDb& d, double v) { return MeshEdit(d, 0).SetTextureFrame(int32_t(v)); }},
      {MESH_TILTLIMIT, false, 0.25, [](SceneDb& d, double v) { return MeshEdit(d, 0).SetTiltLimit(v); }},
      {MESH_SHOWVTX, true, 1, [](SceneDb& d, double v) { return MeshEdit(d, 0).SetShowVertices(v != 0); }},
      {MESH_VCFRAMEOFFSET, true, -3, [](SceneDb& d, double v) { return MeshEdit(d, 0).SetVertexCacheOffset(int32_t(v)); }},
  };
  const auto same = [&](const Case& c) {
    EXPECT_EQ(db.GetCount(A_MESH, 0), path.GetCount(A_MESH, 0));
    ASSERT_EQ(db.GetSafeType(A_MESH, 0, c.attr), path.GetSafeType(A_MESH, 0, c.attr));
    if (path.GetSafeType(A_MESH, 0, c.attr) == DT_NUL) return;
    if (c.whole)
      EXPECT_EQ(db.GetInt(A_MESH, 0, c.attr), path.GetInt(A_MESH, 0, c.attr));
    else
      EXPECT_EQ(db.GetDouble(A_MESH, 0, c.attr), path.GetDouble(A_MESH, 0, c.attr));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attr);
    db.BeginUndo();
    path.BeginUndo();
    ASSERT_TRUE(c.set(db, c.v));
    if (c.whole)
      path.SetInt(int32_t(c.v), A_MESH, 0, c.attr);
    else
      path.SetDouble(c.v, A_MESH, 0, c.attr);
    db.AcceptUndo("value");
    path.AcceptUndo("value");
    same(c);
    db.UndoStep();
    path.UndoStep();
    same(c);
    db.RedoStep();
    path.RedoStep();
    same(c);
  }
  EXPECT_GT(db.GetCount(A_MESH, 0), MESH_TXFRM + 1);  // the row grew to the later slots
}

TEST_F(TypedRowsTest, TextsReadAsGetString) {
  db.BeginUndo();
  const std::pair<const char*, int32_t> data[] = {{"name.0001.png", 14}, {"abcd", 4}, {"ab\0cd", 6}, {"", 0}, {"x", 1}};
  for (auto [bytes, len] : data) {
    SCOPED_TRACE(len);
    db.PutNode(new Datum(DT_STR, bytes, len), A_SHOT, 1, SHOT_NAME);
    Str path;
    db.GetString(path, A_SHOT, 1, SHOT_NAME);
    EXPECT_STREQ(ShotRow(db, 1).Name().Text(), path.Text());
  }
  EXPECT_STREQ(ShotRow(db, 1).AlphaName().Text(), "");  // no slot
  db.SetInt(3, A_SHOT, 1, SHOT_ALPHANAME);
  EXPECT_STREQ(ShotRow(db, 1).AlphaName().Text(), "");  // another type
  EXPECT_STREQ(ShotRow(db, 7).Name().Text(), "");       // no row
  db.AcceptUndo("texts");
}


// A shot's per-frame lists and tables: the cross index (SHOT_XBINDEX), the
// blip settings (SHOT_BLIPAR), the mean motion (SHOT_AVGVEL) and the axis
// locks (SHOT_STAXIS_LOCK) read as their path reads; each writer makes its
// list or table where the shot has none, stores what it is given, and
// refuses a frame or element below 0, a slot of another type and a missing
// row, leaving the slot as it was.
TEST_F(TypedRowsTest, ShotsPerFrameListsAndTables) {
  db.BeginUndo();
  ShotEdit shot(db, 1);
  // The cross index: the entries of frame 3, an empty frame 1, nothing else.
  const int32_t entries[3] = {5, -1, 7};
  ASSERT_TRUE(shot.SetXbIndex(3, entries, 3));
  ASSERT_TRUE(shot.SetXbIndex(1, nullptr, 0));
  ASSERT_EQ(db.GetSafeType(A_SHOT, 1, SHOT_XBINDEX), DT_NOD);
  EXPECT_EQ(ShotRow(db, 1).XbIndexFrames(), db.GetCount(A_SHOT, 1, SHOT_XBINDEX));
  for (int32_t f = -1; f <= 5; ++f) {
    SCOPED_TRACE(f);
    int32_t len = -9;
    const int32_t* got = ShotRow(db, 1).XbIndex(f, &len);
    const bool there = f >= 0 && f < db.GetCount(A_SHOT, 1, SHOT_XBINDEX) &&
                       db.GetSafeType(A_SHOT, 1, SHOT_XBINDEX, f) == DT_INTARR;
    std::vector<int32_t> path(there ? static_cast<size_t>(db.GetLen(A_SHOT, 1, SHOT_XBINDEX, f) / 4) : 0);
    if (!path.empty()) db.GetValue(DT_INTARR, path.data(), 4 * static_cast<int32_t>(path.size()), A_SHOT, 1, SHOT_XBINDEX, f);
    ASSERT_EQ(len, static_cast<int32_t>(path.size()));
    EXPECT_EQ(got == nullptr, path.empty());
    for (int32_t i = 0; i < len; ++i) EXPECT_EQ(got[i], path[static_cast<size_t>(i)]);
  }
  for (auto [f, n] : {std::pair{-1, 1}, {0, -1}}) EXPECT_ZV_ASSERT(shot.SetXbIndex(f, entries, n), "out of range");
  EXPECT_ZV_ASSERT(shot.SetXbIndex(0, nullptr, 2), "out of range");
  EXPECT_EQ(db.GetCount(A_SHOT, 1, SHOT_XBINDEX), 4);
  EXPECT_EQ(db.GetSafeType(A_SHOT, 1, SHOT_XBINDEX, 0), DT_NUL);
  ASSERT_TRUE(shot.NewXbIndex());
  EXPECT_EQ(ShotRow(db, 1).XbIndexFrames(), 0);

  // Blip settings: whole and real elements; an element of another type,
  // past the table or below 0 reads its default.
  ASSERT_TRUE(shot.SetBlipParm(SHOT_BLIPAR_BIGSIZE, 7));
  ASSERT_TRUE(shot.SetBlipParm(SHOT_BLIPAR_BIGDENS, 0.001));
  db.SetVector(Vector(1, 2, 3), A_SHOT, 1, SHOT_BLIPAR, SHOT_BLIPAR_SMLSIZE);
  EXPECT_EQ(db.GetSafeType(A_SHOT, 1, SHOT_BLIPAR, SHOT_BLIPAR_BIGSIZE), DT_INT);
  EXPECT_EQ(ShotRow(db, 1).BlipParm(SHOT_BLIPAR_BIGSIZE, -1), db.GetInt(A_SHOT, 1, SHOT_BLIPAR, SHOT_BLIPAR_BIGSIZE));
  EXPECT_EQ(ShotRow(db, 1).BlipParm(SHOT_BLIPAR_BIGDENS, -1), db.GetDouble(A_SHOT, 1, SHOT_BLIPAR, SHOT_BLIPAR_BIGDENS));
  for (int32_t e : {SHOT_BLIPAR_SMLSIZE, SHOT_BLIPAR_SMLTHRES, 40, -1}) EXPECT_EQ(ShotRow(db, 1).BlipParm(e, -2.5), -2.5);
  EXPECT_EQ(ShotRow(db, 0).BlipParm(SHOT_BLIPAR_BIGSIZE, -2.5), -2.5);  // no table
  EXPECT_ZV_ASSERT(shot.SetBlipParm(-1, 3), "out of range");
  EXPECT_ZV_ASSERT(shot.SetBlipParm(-1, 0.5), "out of range");
  // The settings of shot 0 are a number: refused, except by the repair.
  db.SetInt(4, A_SHOT, 0, SHOT_BLIPAR);
  EXPECT_ZV_ASSERT(ShotEdit(db, 0).SetBlipParm(0, 3), "holds another type");
  EXPECT_ZV_ASSERT(ShotEdit(db, 0).SetBlipParm(0, 0.5), "holds another type");
  EXPECT_EQ(db.GetInt(A_SHOT, 0, SHOT_BLIPAR), 4);
  ASSERT_TRUE(ShotEdit(db, 0).NewBlipParms());
  EXPECT_EQ(db.GetSafeType(A_SHOT, 0, SHOT_BLIPAR), DT_NOD);
  EXPECT_EQ(db.GetCount(A_SHOT, 0, SHOT_BLIPAR), 0);

  // Mean motion and axis locks: elements past the list read its default.
  ASSERT_TRUE(shot.SetAvgVel(2, Point(1.5, -2)));
  ASSERT_TRUE(shot.SetAxisLockWord(3, 0x30005));
  for (int32_t f = 0; f <= 6; ++f) {
    SCOPED_TRACE(f);
    Point p;
    db.GetValue(DT_POINT, &p, sizeof p, A_SHOT, 1, SHOT_AVGVEL, f);
    EXPECT_EQ(ShotRow(db, 1).AvgVel(f).x, p.x);
    EXPECT_EQ(ShotRow(db, 1).AvgVel(f).y, p.y);
    int32_t w = -1;
    db.GetValue(DT_INT, &w, 4, A_SHOT, 1, SHOT_STAXIS_LOCK, f);
    EXPECT_EQ(ShotRow(db, 1).AxisLockWord(f), w);
  }
  EXPECT_EQ(ShotRow(db, 1).AvgVel(2).y, -2);
  EXPECT_EQ(ShotRow(db, 1).AxisLockWord(3), 0x30005);
  EXPECT_EQ(ShotRow(db, 1).AxisLockWord(-1), 0);
  EXPECT_EQ(ShotRow(db, 0).AxisLockWord(0), 0);  // no list
  EXPECT_ZV_ASSERT(shot.SetAvgVel(-1, Point()), "out of range");
  EXPECT_ZV_ASSERT(shot.SetAxisLockWord(-1, 1), "out of range");
  EXPECT_EQ(db.GetCount(A_SHOT, 1, SHOT_AVGVEL), 3);
  EXPECT_EQ(db.GetCount(A_SHOT, 1, SHOT_STAXIS_LOCK), 4);
  ASSERT_TRUE(shot.NewAvgVelList());
  ASSERT_TRUE(shot.NewAxisLockList());
  EXPECT_EQ(ShotRow(db, 1).ListCount(SHOT_AVGVEL), 0);
  EXPECT_EQ(ShotRow(db, 1).ListCount(SHOT_STAXIS_LOCK), 0);

  // Slots of another type and missing rows.
  db.SetDouble(1.0, A_SHOT, 0, SHOT_XBINDEX);
  db.SetInt(2, A_SHOT, 0, SHOT_AVGVEL);
  db.SetInt(3, A_SHOT, 0, SHOT_STAXIS_LOCK);
  ShotEdit zero(db, 0);
  EXPECT_ZV_ASSERT(zero.SetXbIndex(0, entries, 3), "holds another type");
  EXPECT_ZV_ASSERT(zero.NewXbIndex(), "holds another type");
  EXPECT_ZV_ASSERT(zero.SetAvgVel(0, Point()), "holds another type");
  EXPECT_ZV_ASSERT(zero.NewAvgVelList(), "holds another type");
  EXPECT_ZV_ASSERT(zero.SetAxisLockWord(0, 1), "holds another type");
  EXPECT_ZV_ASSERT(zero.NewAxisLockList(), "holds another type");
  EXPECT_EQ(db.GetDouble(A_SHOT, 0, SHOT_XBINDEX), 1.0);
  EXPECT_EQ(db.GetInt(A_SHOT, 0, SHOT_AVGVEL), 2);
  EXPECT_EQ(db.GetInt(A_SHOT, 0, SHOT_STAXIS_LOCK), 3);
  for (int32_t row : {-1, 5}) {
    ShotEdit none(db, row);
    EXPECT_ZV_ASSERT(none.SetXbIndex(0, entries, 3), "no such shot");
    EXPECT_ZV_ASSERT(none.SetBlipParm(0, 1), "no such shot");
    EXPECT_ZV_ASSERT(none.NewBlipParms(), "no such shot");
    EXPECT_ZV_ASSERT(none.SetAvgVel(0, Point()), "no such shot");
    EXPECT_ZV_ASSERT(none.SetAxisLockWord(0, 1), "no such shot");
    EXPECT_ZV_ASSERT(none.SetRuid(1), "no such shot");
  }
  EXPECT_EQ(db.GetSafeCount(A_SHOT), 2);
  db.AcceptUndo("shot lists");
}

// A shot's 360-degree mode (0 to 3) and image aspect (finite, 0 or more) as
// the number writers' table holds them; its identity stored as given.
TEST_F(TypedRowsTest, ShotsVrModeAspectAndIdentityWriters) {
  db.BeginUndo();
  const double inf = std::numeric_limits<double>::infinity();
  CheckWriterCase<int32_t>(db, {"SetVrMode", A_SHOT, 1, SHOT_360VR,
                                [](SceneDb& d, int32_t r, int32_t v) { return ShotEdit(d, r).SetVrMode(v); },
                                {0, 3, 2, 1},
                                {-1, 4}});
  CheckWriterCase<double>(db, {"SetAspect", A_SHOT, 1, SHOT_ASPECT,
                               [](SceneDb& d, int32_t r, double v) { return ShotEdit(d, r).SetAspect(v); },
                               {0.0, 2.35, 1.7778},
                               {-0.5, inf, std::nan("")}});
  for (int64_t id : {int64_t{1} << 40, int64_t{-3}, int64_t{0}}) {
    ASSERT_TRUE(ShotEdit(db, 1).SetRuid(id));
    EXPECT_EQ(db.GetLongId(A_SHOT, 1, SHOT_RUID), id);
  }
  db.SetInt(1, A_SHOT, 0, SHOT_RUID);
  EXPECT_ZV_ASSERT(ShotEdit(db, 0).SetRuid(5), "holds another type");
  EXPECT_EQ(db.GetInt(A_SHOT, 0, SHOT_RUID), 1);
  db.AcceptUndo("shot values");
}

// The shot readers that stand for a type check and a value: each answers
// what its slot's own rule says (bit 0 of the 360-degree code, a flag of a
// one-byte list within it, a text, two whole numbers, a real, an identity).
TEST_F(TypedRowsTest, ShotsFlagReaders) {
  db.BeginUndo();
  struct Case {
    const char* what;
    void (*put)(SceneDb&);
    bool spherical, skipped2, name, range, aspect, ruid;
  };
  const Case cases[] = {
      {"nothing stored", [](SceneDb& d) { d.MakeNode(A_SHOT, 1); }, false, false, false, false, false, false},
      {"every value",
       [](SceneDb& d) {
         d.MakeNode(A_SHOT, 1);
         d.SetInt(3, A_SHOT, 1, SHOT_360VR);
         const char none = 0, on = 1;
         d.MakeList(DT_CHAR, &none, 1, A_SHOT, 1, SHOT_SKIPFRAME);
         d.SetValue(DT_CHAR, &on, 1, A_SHOT, 1, SHOT_SKIPFRAME, 2);
         d.SetString("a.png", A_SHOT, 1, SHOT_NAME);
         d.SetInt(0, A_SHOT, 1, SHOT_START);
         d.SetInt(9, A_SHOT, 1, SHOT_END);
         d.SetDouble(1.5, A_SHOT, 1, SHOT_ASPECT);
         d.SetLongId(77, A_SHOT, 1, SHOT_RUID);
       },
       true, true, true, true, true, true},
      {"values of other types, an even 360 code, a short skip list",
       [](SceneDb& d) {
         d.MakeNode(A_SHOT, 1);
         d.SetInt(2, A_SHOT, 1, SHOT_360VR);
         const char on = 1;
         d.MakeList(DT_CHAR, &on, 1, A_SHOT, 1, SHOT_SKIPFRAME);
         d.SetValue(DT_CHAR, &on, 1, A_SHOT, 1, SHOT_SKIPFRAME, 1);  // frame 2 past its end
         d.SetInt(4, A_SHOT, 1, SHOT_NAME);
         d.SetInt(0, A_SHOT, 1, SHOT_START);
         d.SetDouble(9, A_SHOT, 1, SHOT_END);
         d.SetInt(1, A_SHOT, 1, SHOT_ASPECT);
         d.SetInt(77, A_SHOT, 1, SHOT_RUID);
       },
       false, false, false, false, false, false},
      {"a skip list of whole numbers", [](SceneDb& d) {
         d.MakeNode(A_SHOT, 1);
         const int32_t on = 1;
         d.MakeList(DT_INT, &on, 4, A_SHOT, 1, SHOT_SKIPFRAME);
         d.SetInt(1, A_SHOT, 1, SHOT_SKIPFRAME, 2);
       },
       false, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.put(db);
    const ShotRow r(db, 1);
    EXPECT_EQ(r.Spherical(), c.spherical);
    EXPECT_EQ(r.VrMode() & 1, c.spherical ? 1 : 0);
    EXPECT_EQ(r.Skipped(2), c.skipped2);
    EXPECT_FALSE(r.Skipped(-1));
    EXPECT_FALSE(r.Skipped(3));
    EXPECT_EQ(r.HasName(), c.name);
    EXPECT_EQ(r.HasFrameRange(), c.range);
    EXPECT_EQ(r.HasAspect(), c.aspect);
    EXPECT_EQ(r.HasRuid(), c.ruid);
    EXPECT_EQ(r.Ruid(), c.ruid ? 77 : 0);
  }
  const ShotRow missing(db, 6);
  EXPECT_FALSE(missing.Spherical() || missing.Skipped(0) || missing.HasName() || missing.HasFrameRange());
  db.AcceptUndo("shot flags");
}


// The shot's other number writers, as the number writers' table holds them:
// each stores its slot's type and value and refuses a value out of its
// range (flags store 1 or 0; a code "stored as given" refuses nothing), a
// slot of another type and a missing row. The writers of two or three slots
// check every slot before writing any.
TEST_F(TypedRowsTest, ShotsNewShotValueWriters) {
  db.BeginUndo();
  using W = WriterCase<int32_t>;
  using D = WriterCase<double>;
  const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
  static constexpr double kOne = 1.0;
#define ZV_SHOT_INT(fn, attr, good, bad) \
  W { #fn, A_SHOT, 1, attr, [](SceneDb& d, int32_t r, int32_t v) { return ShotEdit(d, r).fn(v); }, good, bad }
#define ZV_SHOT_DBL(fn, attr) \
  D { #fn, A_SHOT, 1, attr, [](SceneDb& d, int32_t r, double v) { return ShotEdit(d, r).fn(v); }, {-2.5, 0.0, 40.0}, {inf, -inf, nan} }
  const std::vector<int32_t> none;
  const W ints[] = {
      ZV_SHOT_INT(SetStereoEye, SHOT_STEREO, (std::vector<int32_t>{1, 2, 0}), (std::vector<int32_t>{-1, 3})),
      ZV_SHOT_INT(SetSync, SHOT_SYNC, (std::vector<int32_t>{2, 1, 0}), (std::vector<int32_t>{-1, 3})),
      ZV_SHOT_INT(SetAlphaLevels, SHOT_ALFLEV, (std::vector<int32_t>{256, 2, 0}), (std::vector<int32_t>{-1})),
      ZV_SHOT_INT(SetFrameStep, SHOT_FRAMESTEP, (std::vector<int32_t>{4, 1}), (std::vector<int32_t>{0, -2})),
      ZV_SHOT_INT(SetQueueLength, SHOT_QLEN, (std::vector<int32_t>{0, 10}), (std::vector<int32_t>{-1})),
      ZV_SHOT_INT(SetAlphaPolarity, SHOT_SETTING116, (std::vector<int32_t>{-1, 1, 0}), (std::vector<int32_t>{-2})),
      ZV_SHOT_INT(SetHiRez, SHOT_HIREZ, (std::vector<int32_t>{-3, 4}), none),
      ZV_SHOT_INT(SetSuperviseFilter, SHOT_SUPVFILT, (std::vector<int32_t>{2, 0}), none),
      ZV_SHOT_INT(SetHandheld, SHOT_HANDHELD, (std::vector<int32_t>{3, 0}), none),
      ZV_SHOT_INT(SetCornerBlips, SHOT_CORNERS, (std::vector<int32_t>{1, 0}), none),
      ZV_SHOT_INT(SetSourceDepth, SHOT_16BITSRC, (std::vector<int32_t>{2, 1}), none),
      ZV_SHOT_INT(SetOutputDepth, SHOT_16BITOUT, (std::vector<int32_t>{1, -1}), none),
      ZV_SHOT_INT(SetMatchFrameNumbers, SHOT_MATCHFNO, (std::vector<int32_t>{1, 0}), none),
      ZV_SHOT_INT(SetLightInvariant, SHOT_LIMATCH, (std::vector<int32_t>{1, 0}), none),
      ZV_SHOT_INT(SetRenderReady, SHOT_RENDER_READY, (std::vector<int32_t>{2, 0}), none),
      ZV_SHOT_INT(SetGeoHChannel, SHOT_GEOHCHAN, (std::vector<int32_t>{0, 4}), none),
      ZV_SHOT_INT(SetPreLensType, SHOT_PRELENSTYPE, (std::vector<int32_t>{12, 1}), (std::vector<int32_t>{0, 13})),
      ZV_SHOT_INT(SetPreSubsample, SHOT_PRESUB, (std::vector<int32_t>{2, 0}), none),
      ZV_SHOT_INT(SetPreChannel, SHOT_PRECHAN, (std::vector<int32_t>{5, 0}), none),
      ZV_SHOT_INT(SetPreInvert, SHOT_PREINVERT, (std::vector<int32_t>{1, 0}), none),
      ZV_SHOT_INT(SetPreInterpolation, SHOT_PREINTERP, (std::vector<int32_t>{3, 1}), none),
      ZV_SHOT_INT(SetPreMirror, SHOT_PREMIRROR, (std::vector<int32_t>{2, 0}), none),
  };
  for (const W& c : ints) CheckWriterCase(db, c);
  const D reals[] = {
      ZV_SHOT_DBL(SetBiasTime, SHOT_BIASTIME),
      ZV_SHOT_DBL(SetRangeAdjust, SHOT_RANGEADJ),
      ZV_SHOT_DBL(SetGreenScreenHueTolerance, SHOT_SCNHUETOL),
      ZV_SHOT_DBL(SetGreenScreenRadius, SHOT_SCNRAD),
      ZV_SHOT_DBL(SetGreenScreenCoverage, SHOT_SCNCOV),
      ZV_SHOT_DBL(SetNnMinAmplitude, SHOT_NNMINAMP),
      ZV_SHOT_DBL(SetNnSetting, SHOT_NNSETTING),
      ZV_SHOT_DBL(SetNnDensity, SHOT_NNDENSITY),
  };
  for (const D& c : reals) CheckWriterCase(db, c);
#undef ZV_SHOT_INT
#undef ZV_SHOT_DBL
  // Flags store 1 or 0.
  const std::pair<int32_t, bool (ShotEdit::*)(bool)> flags[] = {{SHOT_SURVEY, &ShotEdit::SetSurvey},
                                                                  {SHOT_KEEPALPHA, &ShotEdit::SetKeepAlpha},
                                                                  {SHOT_PREAPPLY, &ShotEdit::SetPreApply},
                                                                  {SHOT_SCNENA, &ShotEdit::SetGreenScreen}};
  for (auto [attr, set] : flags) {
    SCOPED_TRACE(attr);
    ShotEdit edit(db, 1);
    for (bool on : {true, false, true}) {
      ASSERT_TRUE((edit.*set)(on));
      EXPECT_EQ(db.GetInt(A_SHOT, 1, attr), on ? 1 : 0);
    }
    db.PutNode(new Datum(DT_DBL, &kOne, sizeof kOne), A_SHOT, 0, attr);
    ShotEdit zero(db, 0);
    EXPECT_ZV_ASSERT((zero.*set)(true), "holds another type");
    EXPECT_EQ(db.GetSafeType(A_SHOT, 0, attr), DT_DBL);
  }
  // Padding: side 0 to 3 from SHOT_PREPADL (left, top, right, bottom).
  ShotEdit edit(db, 1);
  for (int32_t side = 0; side < 4; ++side) ASSERT_TRUE(edit.SetPadding(side, 0.125 * (side + 1)));
  EXPECT_EQ(db.GetDouble(A_SHOT, 1, SHOT_PREPADT), 0.25);
  EXPECT_EQ(db.GetDouble(A_SHOT, 1, SHOT_PREPADB), 0.5);
  for (int32_t side : {-1, 4}) EXPECT_ZV_ASSERT(edit.SetPadding(side, 0.0), "out of range");
  EXPECT_ZV_ASSERT(edit.SetPadding(0, nan), "out of range");
  EXPECT_EQ(db.GetDouble(A_SHOT, 1, SHOT_PREPADL), 0.125);

  // Writers of several slots: a refusal of any slot writes none.
  ASSERT_TRUE(edit.SetImageSize(1920, 1080));
  ASSERT_TRUE(edit.SetShutter(180.0, -90.0));
  ASSERT_TRUE(edit.SetGreenScreenColor(-135.0, 0.375, 0.25));
  ASSERT_TRUE(edit.SetNnTiles(256, 128, 4));
  ASSERT_TRUE(edit.SetRenderFiles("out.png", "png", "q=9"));
  ASSERT_TRUE(edit.SetPreviewFiles("p.mov", "", "x"));
  ASSERT_TRUE(edit.SetNnModel("blips"));
  EXPECT_ZV_ASSERT(edit.SetImageSize(-1, 5), "out of range");
  EXPECT_ZV_ASSERT(edit.SetShutter(inf, 0.0), "out of range");
  EXPECT_ZV_ASSERT(edit.SetGreenScreenColor(0.0, nan, 0.0), "out of range");
  EXPECT_ZV_ASSERT(edit.SetRenderFiles("a", nullptr, "c"), "out of range");
  EXPECT_ZV_ASSERT(edit.SetNnModel(nullptr), "out of range");
  // The last slot of each holds another type.
  const int32_t two = 2;
  db.PutNode(new Datum(DT_DBL, &kOne, sizeof kOne), A_SHOT, 1, SHOT_IMGHEIGHT);
  db.PutNode(new Datum(DT_INT, &two, sizeof two), A_SHOT, 1, SHOT_SHUTTERPHASE);
  db.PutNode(new Datum(DT_INT, &two, sizeof two), A_SHOT, 1, SHOT_SCNCHROMA);
  db.PutNode(new Datum(DT_DBL, &kOne, sizeof kOne), A_SHOT, 1, SHOT_NNTILEBATCH);
  db.PutNode(new Datum(DT_INT, &two, sizeof two), A_SHOT, 1, SHOT_RENDER_SET);
  db.PutNode(new Datum(DT_INT, &two, sizeof two), A_SHOT, 1, SHOT_PREVIEW_SET);
  EXPECT_ZV_ASSERT(edit.SetImageSize(10, 20), "holds another type");
  EXPECT_ZV_ASSERT(edit.SetShutter(90.0, 0.0), "holds another type");
  EXPECT_ZV_ASSERT(edit.SetGreenScreenColor(1.0, 1.0, 1.0), "holds another type");
  EXPECT_ZV_ASSERT(edit.SetNnTiles(1, 1, 1), "holds another type");
  EXPECT_ZV_ASSERT(edit.SetRenderFiles("b", "b", "b"), "holds another type");
  EXPECT_ZV_ASSERT(edit.SetPreviewFiles("b", "b", "b"), "holds another type");
  EXPECT_EQ(db.GetInt(A_SHOT, 1, SHOT_IMGWIDTH), 1920);
  EXPECT_EQ(db.GetDouble(A_SHOT, 1, SHOT_SHUTTERANGLE), 180.0);
  EXPECT_EQ(db.GetDouble(A_SHOT, 1, SHOT_SCNHUE), -135.0);
  EXPECT_EQ(db.GetDouble(A_SHOT, 1, SHOT_SCNLUMA), 0.375);
  EXPECT_EQ(db.GetInt(A_SHOT, 1, SHOT_NNTILEW), 256);
  EXPECT_STREQ(ShotRow(db, 1).Text(SHOT_RENDER_FILE).Text(), "out.png");
  EXPECT_STREQ(ShotRow(db, 1).Text(SHOT_RENDER_COMPR).Text(), "png");
  EXPECT_STREQ(ShotRow(db, 1).Text(SHOT_PREVIEW_FILE).Text(), "p.mov");
  EXPECT_STREQ(ShotRow(db, 1).Text(SHOT_NNMODEL).Text(), "blips");
  for (int32_t row : {-1, 5}) {
    ShotEdit none_row(db, row);
    EXPECT_ZV_ASSERT(none_row.SetImageSize(1, 1), "no such shot");
    EXPECT_ZV_ASSERT(none_row.SetShutter(1, 1), "no such shot");
    EXPECT_ZV_ASSERT(none_row.SetRenderFiles("", "", ""), "no such shot");
    EXPECT_ZV_ASSERT(none_row.SetPadding(0, 0), "no such shot");
    EXPECT_ZV_ASSERT(none_row.SetSurvey(true), "no such shot");
  }
  db.AcceptUndo("shot values");
}


// The stereo channel modes (channel 0 to 5, mode 0 to 3), the stabiliser's
// two paths and the interlace, curve-range and model readers: each reads as
// its path read and each writer refuses what its rule refuses.
TEST_F(TypedRowsTest, ShotsStereoModesGyroPathsAndPrepReaders) {
  db.BeginUndo();
  ShotEdit edit(db, 1);
  for (int32_t k = 0; k < 6; ++k) {
    ASSERT_TRUE(edit.SetStereoMode(k, k % 4));
    EXPECT_EQ(db.GetInt(A_SHOT, 1, SHOT_STMODE0 + k), k % 4);
  }
  for (auto [k, m] : {std::pair{-1, 0}, {6, 0}, {0, -1}, {0, 4}}) EXPECT_ZV_ASSERT(edit.SetStereoMode(k, m), "out of range");
  EXPECT_EQ(db.GetInt(A_SHOT, 1, SHOT_STMODE0), 0);

  // The paths: both made empty, one put whole, one cleared.
  ASSERT_TRUE(edit.NewGyroPaths());
  EXPECT_EQ(ShotRow(db, 1).GyroPathCount(0), 0);
  EXPECT_EQ(db.GetSafeType(A_SHOT, 1, SHOT_GYRO_REF), DT_LIS);
  const Vector zero;
  auto* path = new ListHdr(DT_VEC, &zero, sizeof zero);
  path->Reserve(3);
  for (int32_t f = 0; f < 3; ++f) {
    const Vector v(f, -f, 0.5 * f);
    std::memcpy(path->Elem(f), &v, sizeof v);
  }
  ASSERT_TRUE(edit.SetGyroPath(1, path));
  ASSERT_EQ(ShotRow(db, 1).GyroPathCount(1), db.GetCount(A_SHOT, 1, SHOT_GYRO_REF));
  for (int32_t f = 0; f < 4; ++f) {
    Vector v;
    db.GetValue(DT_VEC, &v, sizeof v, A_SHOT, 1, SHOT_GYRO_REF, f);
    ExpectSame(ShotRow(db, 1).GyroPath(1, f), v);
  }
  ExpectSame(ShotRow(db, 1).GyroPath(2, 0), Vector());
  EXPECT_EQ(ShotRow(db, 1).GyroPathCount(-1), 0);
  auto* doubles = new ListHdr(DT_DBL, nullptr, 8);
  EXPECT_ZV_ASSERT(edit.SetGyroPath(0, doubles), "out of range");
  EXPECT_ZV_ASSERT(edit.SetGyroPath(2, new ListHdr(DT_VEC, &zero, sizeof zero)), "out of range");
  EXPECT_ZV_ASSERT(edit.ClearGyroPath(-1), "out of range");
  ASSERT_TRUE(edit.ClearGyroPath(1));
  EXPECT_EQ(ShotRow(db, 1).GyroPathCount(1), 0);
  db.SetInt(3, A_SHOT, 0, SHOT_GYRO_ACT);
  EXPECT_ZV_ASSERT(ShotEdit(db, 0).NewGyroPaths(), "holds another type");
  EXPECT_ZV_ASSERT(ShotEdit(db, 0).ClearGyroPath(0), "holds another type");
  EXPECT_EQ(db.GetSafeType(A_SHOT, 0, SHOT_GYRO_REF), DT_NUL);  // nothing made
  EXPECT_ZV_ASSERT(ShotEdit(db, 5).ClearGyroPath(0), "no such shot");

  // Interlace modes 1 and 2 hold two fields a frame; the curve range reads
  // its list (the default past its end), the model its text.
  for (int32_t mode = 0; mode <= 4; ++mode) {
    ASSERT_TRUE(edit.SetInterlace(mode));
    EXPECT_EQ(ShotRow(db, 1).Interlace(), mode);
    EXPECT_EQ(ShotRow(db, 1).Interlaced(), mode == 1 || mode == 2);
  }
  EXPECT_EQ(ShotRow(db, 0).Interlaced(), false);
  const double none = 0.25;
  db.MakeList(DT_DBL, &none, 8, A_SHOT, 1, SHOT_CURVERANGE);
  ASSERT_TRUE(edit.SetCurveRange(2, 0.75));
  for (int32_t i = 0; i < 5; ++i) {
    double v = -1;
    db.GetValue(DT_DBL, &v, 8, A_SHOT, 1, SHOT_CURVERANGE, i);
    EXPECT_EQ(ShotRow(db, 1).CurveRange(i), v);
  }
  EXPECT_EQ(ShotRow(db, 1).CurveRange(2), 0.75);
  EXPECT_EQ(ShotRow(db, 0).CurveRange(0), 0.0);
  ASSERT_TRUE(edit.SetNnModel("edges"));
  EXPECT_STREQ(ShotRow(db, 1).NnModel().Text(), "edges");
  EXPECT_EQ(ShotRow(db, 0).NnModel().Len(), 0);
  db.AcceptUndo("stereo and paths");
}

// A key of the path read: element i of the GenKey list at the path, the
// zero key where there is no such element.
GenKey PathKey(const SceneDb& db, int32_t shot, int32_t attr, int32_t i, int32_t sub = -1) {
  GenKey k{};
  const int32_t n = sub < 0 ? db.GetSafeCount(A_SHOT, shot, attr) : db.GetSafeCount(A_SHOT, shot, attr, sub);
  if (i < 0 || i >= n) return k;
  if (sub < 0) db.GetValue(DT_GENKEY, &k, sizeof k, A_SHOT, shot, attr, i);
  else db.GetValue5(DT_GENKEY, &k, sizeof k, A_SHOT, shot, attr, sub, i);
  return k;
}

void ExpectSameKey(const GenKey& a, const GenKey& b) {
  EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << a.frame << " " << b.frame;
}

TEST_F(TypedRowsTest, ShotsKeyListsBySlot) {
  // The slots holding key lists: the preprocessor's and stabiliser's
  // channels, the stereo geometry and weights, the lens parameters.
  const std::pair<int32_t, bool> slots[] = {
      {SHOT_PRECOLOR, true},       {SHOT_PRESCALE, true},        {SHOT_PREBLUR, true},
      {SHOT_GYRO_FREQ, true},      {SHOT_GYRO_FIXFOV, true},     {SHOT_PREROISIZ, true},
      {SHOT_PREECCENTRIC, true},   {SHOT_STGEOM0, true},         {SHOT_STWEIGHT0 + 5, true},
      {SHOT_ADVPARM0, true},       {SHOT_ADVPARM_LAST, true},    {SHOT_NAME, false},
      {SHOT_PREAPPLY, false},      {SHOT_GYRO_MODE, false},      {SHOT_STMODE0 + 5, false},
      {SHOT_STAXIS_LOCK, false},   {SHOT_CURVE0, false},         {SHOT_ADVPARM0 - 1, false},
      {SHOT_ADVPARM_LAST + 1, false}, {-1, false},
  };
  for (auto [attr, keys] : slots) EXPECT_EQ(ShotEdit::IsKeyListSlot(attr), keys) << attr;
  for (auto [type, ok] : {std::pair<int32_t, bool>{kSplineKey, true}, {kBreakKey, true}, {-1, false}, {2, false}})
    EXPECT_EQ(ShotEdit::KeyTypeRefusal(type) == nullptr, ok) << type;

  db.BeginUndo();
  ShotEdit edit(db, 1);
  const GenKey dflt{{0.5, 0.0, 0.0}, -1, kBreakKey};
  ASSERT_TRUE(edit.NewKeyList(SHOT_PREBLUR, dflt));
  EXPECT_EQ(db.GetSafeType(A_SHOT, 1, SHOT_PREBLUR), DT_LIS);
  EXPECT_EQ(ShotRow(db, 1).KeyCount(SHOT_PREBLUR), 0);
  GenKey stored{};
  db.GetValue(DT_GENKEY, &stored, sizeof stored, A_SHOT, 1, SHOT_PREBLUR, 0);  // the default past the end
  ExpectSameKey(stored, dflt);
  // Keys at 0 to the count; a key beyond, of another type, or on a slot
  // that is no key list is refused and leaves the list.
  const GenKey a{{1.0, 2.0, 3.0}, 4, kSplineKey}, b{{-1.0, 0.0, 0.0}, 9, kBreakKey};
  ASSERT_TRUE(edit.SetKey(SHOT_PREBLUR, 0, a));
  ASSERT_TRUE(edit.SetKey(SHOT_PREBLUR, 1, b));
  ASSERT_TRUE(edit.SetKey(SHOT_PREBLUR, 0, b));
  EXPECT_ZV_ASSERT(edit.SetKey(SHOT_PREBLUR, 3, a), "out of range");
  EXPECT_ZV_ASSERT(edit.SetKey(SHOT_PREBLUR, -1, a), "out of range");
  EXPECT_ZV_ASSERT(edit.SetKey(SHOT_PREBLUR, 0, GenKey{{0, 0, 0}, 0, 2}), "out of range");
  EXPECT_ZV_ASSERT(edit.SetKey(SHOT_NAME, 0, a), "out of range");
  EXPECT_ZV_ASSERT(edit.SetKey(SHOT_PREHUE, 0, a), "out of range");  // no list there
  EXPECT_EQ(ShotRow(db, 1).KeyCount(SHOT_PREBLUR), db.GetCount(A_SHOT, 1, SHOT_PREBLUR));
  EXPECT_EQ(ShotRow(db, 1).KeyCount(SHOT_PREBLUR), 2);
  for (int32_t i = -1; i <= 3; ++i) ExpectSameKey(ShotRow(db, 1).Key(SHOT_PREBLUR, i), PathKey(db, 1, SHOT_PREBLUR, i));
  ExpectSameKey(ShotRow(db, 1).Key(SHOT_PREBLUR, 0), b);
  EXPECT_EQ(ShotRow(db, 1).KeyList(SHOT_PREHUE), nullptr);
  EXPECT_EQ(ShotRow(db, 0).KeyCount(SHOT_PREBLUR), 0);

  // ClearKeys empties a list there and makes one where there is none.
  ASSERT_TRUE(edit.ClearKeys(SHOT_PREBLUR, dflt));
  EXPECT_EQ(db.GetCount(A_SHOT, 1, SHOT_PREBLUR), 0);
  ASSERT_TRUE(edit.ClearKeys(SHOT_STGEOM0 + 2, dflt));
  EXPECT_EQ(db.GetSafeType(A_SHOT, 1, SHOT_STGEOM0 + 2), DT_LIS);
  EXPECT_EQ(db.GetCount(A_SHOT, 1, SHOT_STGEOM0 + 2), 0);

  // A whole list put, one of another element type refused, null empties.
  auto* list = new ListHdr(DT_GENKEY, &dflt, sizeof dflt);
  list->Reserve(2);
  std::memcpy(list->Elem(0), &a, sizeof a);
  std::memcpy(list->Elem(1), &b, sizeof b);
  ASSERT_TRUE(edit.SetKeyList(SHOT_ADVPARM0 + 3, list));
  ExpectSameKey(ShotRow(db, 1).Key(SHOT_ADVPARM0 + 3, 1), PathKey(db, 1, SHOT_ADVPARM0 + 3, 1));
  EXPECT_EQ(ShotRow(db, 1).KeyCount(SHOT_ADVPARM0 + 3), 2);
  EXPECT_ZV_ASSERT(edit.SetKeyList(SHOT_ADVPARM0 + 3, new ListHdr(DT_DBL, nullptr, 8)), "out of range");
  EXPECT_ZV_ASSERT(edit.SetKeyList(SHOT_NAME, new ListHdr(DT_GENKEY, &dflt, sizeof dflt)), "out of range");
  EXPECT_EQ(db.GetCount(A_SHOT, 1, SHOT_ADVPARM0 + 3), 2);
  ASSERT_TRUE(edit.SetKeyList(SHOT_ADVPARM0 + 3, nullptr));
  EXPECT_EQ(db.GetSafeType(A_SHOT, 1, SHOT_ADVPARM0 + 3), DT_NUL);

  // A slot of another type and a missing row: nothing written.
  db.SetInt(3, A_SHOT, 0, SHOT_PREHUE);
  EXPECT_ZV_ASSERT(ShotEdit(db, 0).NewKeyList(SHOT_PREHUE, dflt), "holds another type");
  EXPECT_ZV_ASSERT(ShotEdit(db, 0).ClearKeys(SHOT_PREHUE, dflt), "holds another type");
  EXPECT_ZV_ASSERT(ShotEdit(db, 0).SetKeyList(SHOT_PREHUE, nullptr), "holds another type");
  EXPECT_EQ(db.GetInt(A_SHOT, 0, SHOT_PREHUE), 3);
  EXPECT_ZV_ASSERT(ShotEdit(db, 5).NewKeyList(SHOT_PREHUE, dflt), "no such shot");
  EXPECT_ZV_ASSERT(ShotEdit(db, 5).ClearKeys(SHOT_PREHUE, dflt), "no such shot");

  // The stereo channels' lists as the path reads find them.
  ASSERT_TRUE(edit.NewKeyList(SHOT_STWEIGHT0 + 1, dflt));
  ASSERT_TRUE(edit.SetKey(SHOT_STWEIGHT0 + 1, 0, a));
  ASSERT_TRUE(edit.SetKey(SHOT_STWEIGHT0 + 1, 1, b));
  db.SetInt(1, A_SHOT, 1, SHOT_STGEOM0 + 4);
  for (int32_t k = -1; k <= 12; ++k) {
    const bool in = k >= 0 && k < 12;
    const int32_t t = in ? db.GetSafeType(A_SHOT, 1, SHOT_STGEOM0 + k) : DT_NUL;
    EXPECT_EQ(ShotRow(db, 1).HasStereoKeys(k), t == DT_LIS) << k;
    EXPECT_EQ(ShotRow(db, 1).StereoKeyCount(k), t == DT_LIS ? db.GetCount(A_SHOT, 1, SHOT_STGEOM0 + k) : 0) << k;
  }
  EXPECT_EQ(ShotRow(db, 1).StereoKeyCount(7), 2);

  // The lens model (1 where the shot has none) and the sync mode, whole or
  // four bytes typed as characters.
  EXPECT_EQ(ShotRow(db, 1).PreLensType(), 1);
  ASSERT_TRUE(edit.SetPreLensType(7));
  EXPECT_EQ(ShotRow(db, 1).PreLensType(), db.GetInt(A_SHOT, 1, SHOT_PRELENSTYPE));
  EXPECT_EQ(ShotRow(db, 1).Sync(), 0);
  ASSERT_TRUE(edit.SetSync(2));
  EXPECT_EQ(ShotRow(db, 1).Sync(), db.GetInt(A_SHOT, 1, SHOT_SYNC));
  const int32_t one = 1;
  db.PutNode(new Datum(DT_CHAR, &one, 4), A_SHOT, 0, SHOT_SYNC);
  EXPECT_EQ(ShotRow(db, 0).Sync(), 1);
  db.PutNode(new Datum(DT_CHAR, &one, 1), A_SHOT, 0, SHOT_SYNC);  // a damaged length
  EXPECT_EQ(ShotRow(db, 0).Sync(), 0);
  db.AcceptUndo("key lists");
}

TEST_F(TypedRowsTest, ShotsColourCurvePointsAndCorners) {
  db.BeginUndo();
  // Channel 4 laid out as the curves' reset does: an empty table of points,
  // corner flags of default 1.
  const int32_t c = 4;
  db.MakeNode(A_SHOT, 1, SHOT_CURVE0 + c);
  const char corner = 1;
  db.MakeList(DT_CHAR, &corner, 1, A_SHOT, 1, SHOT_CORNER0 + c);
  ShotEdit edit(db, 1);
  ASSERT_TRUE(edit.InsertCurvePoint(c, 0));
  ASSERT_TRUE(edit.InsertCurvePoint(c, 1));
  ASSERT_TRUE(edit.InsertCurvePoint(c, 1));
  // Point i keyed at frames 0 .. i (x = i, y = frame).
  for (int32_t i = 0; i < 3; ++i)
    for (int32_t k = 0; k <= i; ++k) {
      const GenKey g{{1.0 * i, 1.0 * k, 0.0}, k, k % 2};
      db.SetValue5(DT_GENKEY, &g, sizeof g, A_SHOT, 1, SHOT_CURVE0 + c, i, k);
    }
  ASSERT_TRUE(edit.SetCurveCorner(c, 1, false));
  const ShotRow r(db, 1);
  EXPECT_TRUE(r.HasCurvePoints(c));
  EXPECT_EQ(r.CurvePointCount(c), db.GetCount(A_SHOT, 1, SHOT_CURVE0 + c));
  EXPECT_EQ(r.CurveCornerCount(c), db.GetCount(A_SHOT, 1, SHOT_CORNER0 + c));
  EXPECT_EQ(r.CurvePointCount(c), 3);
  for (int32_t i = -1; i <= 4; ++i) {
    SCOPED_TRACE(i);
    const bool in = i >= 0 && i < 3;
    EXPECT_EQ(r.CurvePointKeyCount(c, i), in ? db.GetCount(A_SHOT, 1, SHOT_CURVE0 + c, i) : 0);
    for (int32_t k = -1; k <= 4; ++k) ExpectSameKey(r.CurvePointKey(c, i, k), in ? PathKey(db, 1, SHOT_CURVE0 + c, k, i) : GenKey{});
    char flag = 0;
    if (i >= 0) db.GetValue(DT_CHAR, &flag, 1, A_SHOT, 1, SHOT_CORNER0 + c, i);  // the default past the end
    EXPECT_EQ(r.CurveCorner(c, i), flag);
  }
  EXPECT_EQ(r.CurveCorner(c, 1), 0);
  EXPECT_EQ(r.CurveCorner(c, 2), 1);
  // Channels outside the five, and a shot without curves, read nothing.
  for (int32_t ch : {-1, SHOT_CURVE_CHANNELS, 0}) {
    EXPECT_FALSE(ShotRow(db, 1).HasCurvePoints(ch)) << ch;
    EXPECT_EQ(ShotRow(db, 1).CurvePointCount(ch), 0) << ch;
    EXPECT_EQ(ShotRow(db, 1).CurveCorner(ch, 0), 0) << ch;
  }

  // A key's type set; refused: a type other than 0 and 1, a key or point
  // outside, a channel outside.
  ASSERT_TRUE(edit.SetCurveKeyType(c, 2, 1, kBreakKey));
  EXPECT_EQ(PathKey(db, 1, SHOT_CURVE0 + c, 1, 2).keytype, kBreakKey);
  EXPECT_EQ(PathKey(db, 1, SHOT_CURVE0 + c, 1, 2).val[1], 1.0);  // the rest of the key kept
  struct Bad {
    int32_t c, i, k, type;
  };
  for (const Bad& b : {Bad{c, 2, 1, 2}, Bad{c, 2, 3, 0}, Bad{c, 3, 0, 0}, Bad{c, 0, -1, 0}, Bad{5, 0, 0, 0},
                       Bad{-1, 0, 0, 0}})
    EXPECT_ZV_ASSERT(edit.SetCurveKeyType(b.c, b.i, b.k, b.type), "out of range");
  EXPECT_EQ(PathKey(db, 1, SHOT_CURVE0 + c, 1, 2).keytype, kBreakKey);
  // Points inserted at 0 to the count, removed inside it; the corner list
  // follows.
  for (auto [ch, at] : {std::pair{c, 4}, {c, -1}, {5, 0}, {0, 0}}) {
    EXPECT_ZV_ASSERT(edit.InsertCurvePoint(ch, at), "out of range");
  }
  for (auto [ch, at] : {std::pair{c, 3}, {c, -1}, {5, 0}, {0, 0}}) {
    EXPECT_ZV_ASSERT(edit.RemoveCurvePoint(ch, at), "out of range");
  }
  EXPECT_EQ(db.GetCount(A_SHOT, 1, SHOT_CURVE0 + c), 3);
  ASSERT_TRUE(edit.RemoveCurvePoint(c, 1));
  EXPECT_EQ(ShotRow(db, 1).CurvePointCount(c), 2);
  EXPECT_EQ(ShotRow(db, 1).CurveCornerCount(c), 2);
  EXPECT_EQ(ShotRow(db, 1).CurvePointKey(c, 1, 2).val[0], 2.0);  // the last point moved down
  EXPECT_EQ(ShotRow(db, 1).CurveCorner(c, 1), 1);
  ASSERT_TRUE(edit.InsertCurvePoint(c, 2));
  EXPECT_EQ(ShotRow(db, 1).CurvePointKeyCount(c, 2), 0);
  EXPECT_EQ(ShotRow(db, 1).CurveCorner(c, 2), 1);  // the list's default
  // Corner flags are 0 or 1.
  for (auto [flag, ok] : {std::pair{0, true}, {1, true}, {-1, false}, {2, false}})
    EXPECT_EQ(ShotEdit::CornerRefusal(flag) == nullptr, ok) << flag;

  // A slot of another type and a missing row: nothing written.
  db.SetInt(7, A_SHOT, 0, SHOT_CURVE0 + c);
  EXPECT_ZV_ASSERT(ShotEdit(db, 0).InsertCurvePoint(c, 0), "holds another type");
  EXPECT_ZV_ASSERT(ShotEdit(db, 0).SetCurveKeyType(c, 0, 0, 0), "holds another type");
  EXPECT_EQ(db.GetInt(A_SHOT, 0, SHOT_CURVE0 + c), 7);
  EXPECT_ZV_ASSERT(ShotEdit(db, 5).RemoveCurvePoint(c, 0), "no such shot");
  db.AcceptUndo("curves");
}

TEST_F(TypedRowsTest, ShotsArealMapsUserAttributesAndTexts) {
  db.BeginUndo();
  ShotEdit edit(db, 1);
  unsigned char dflt[40] = {}, map[40];
  dflt[0] = 9;
  for (int32_t i = 0; i < 40; ++i) map[i] = static_cast<unsigned char>(i);
  for (int32_t attr : {SHOT_AREALMAP, SHOT_CROSSMAP}) {
    ASSERT_TRUE(edit.NewArealMaps(attr, dflt, sizeof dflt));
    ASSERT_TRUE(edit.SetArealMap(attr, 2, map, sizeof map));
    EXPECT_EQ(db.GetCount(A_SHOT, 1, attr), 3);
    unsigned char got[40];
    db.GetValue(DT_AREALMAP, got, sizeof got, A_SHOT, 1, attr, 2);
    EXPECT_EQ(std::memcmp(got, map, sizeof map), 0);
    db.GetValue(DT_AREALMAP, got, sizeof got, A_SHOT, 1, attr, 0);
    EXPECT_EQ(std::memcmp(got, dflt, sizeof dflt), 0);
  }
  // Refused: another slot, a map of another size, a frame below 0, no list.
  EXPECT_ZV_ASSERT(edit.NewArealMaps(SHOT_AVGVEL, dflt, sizeof dflt), "out of range");
  EXPECT_ZV_ASSERT(edit.SetArealMap(SHOT_AREALMAP, 0, map, 20), "out of range");
  EXPECT_ZV_ASSERT(edit.SetArealMap(SHOT_AREALMAP, -1, map, sizeof map), "out of range");
  EXPECT_ZV_ASSERT(ShotEdit(db, 0).SetArealMap(SHOT_AREALMAP, 0, map, sizeof map), "out of range");
  EXPECT_EQ(db.GetCount(A_SHOT, 1, SHOT_AREALMAP), 3);
  db.SetInt(1, A_SHOT, 0, SHOT_CROSSMAP);
  EXPECT_ZV_ASSERT(ShotEdit(db, 0).NewArealMaps(SHOT_CROSSMAP, dflt, sizeof dflt), "holds another type");
  EXPECT_ZV_ASSERT(ShotEdit(db, 5).NewArealMaps(SHOT_CROSSMAP, dflt, sizeof dflt), "no such shot");

  ASSERT_TRUE(edit.NewUserAttrs());
  EXPECT_EQ(db.GetSafeType(A_SHOT, 1, SHOT_UATTR), DT_NOD);
  for (int32_t attr : {SHOT_UVMAP_FILE, SHOT_UVSEQ_UNDIST_FILE, SHOT_UVSEQ_REDIST_FILE}) {
    ASSERT_TRUE(edit.SetUvMapName(attr, "map.exr"));
    EXPECT_STREQ(ShotRow(db, 1).Text(attr).Text(), "map.exr");
  }
  EXPECT_ZV_ASSERT(edit.SetUvMapName(SHOT_NAME, "x"), "out of range");
  EXPECT_ZV_ASSERT(edit.SetUvMapName(SHOT_UVMAP_FILE, nullptr), "out of range");
  ASSERT_TRUE(edit.SetText121(""));
  EXPECT_EQ(db.GetSafeType(A_SHOT, 1, SHOT_TEXT121), DT_STR);
  EXPECT_EQ(db.GetSafeType(A_SHOT, 1, SHOT_NAME), DT_NUL);

  // The refusals a lens file's values meet.
  const double inf = std::numeric_limits<double>::infinity();
  for (auto [v, ok] : {std::pair{0, true}, {0x80, true}, {-1, false}}) {
    EXPECT_EQ(ShotEdit::GyroModeRefusal(v) == nullptr, ok) << v;
    EXPECT_EQ(ShotEdit::GyroOutSizeRefusal(v) == nullptr, ok) << v;
  }
  for (auto [v, ok] : {std::pair{-0.5, true}, {0.0, true}, {inf, false}, {std::nan(""), false}})
    EXPECT_EQ(ShotEdit::PaddingRefusal(v) == nullptr, ok) << v;
  db.AcceptUndo("maps and texts");
}

}  // namespace
