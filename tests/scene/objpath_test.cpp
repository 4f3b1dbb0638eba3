/*
 * Tests the path and field-of-view samples kept per object and frame in two lists, solved and
 * seed. A choice number picks the path list: 0 solved, 1 seed, 2 solved with the seed as fallback,
 * 3 whatever the view shows. Samples with valid 2 are keys; the fill functions compute the other
 * frames from them, and unkeying demotes them. The usual course is to plant samples with Put or
 * PutFov, run the calls under test between BeginUndo and AcceptUndo, and read the lists back with
 * Stored or StoredFov.
 */
#include "scene/objpath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/errlog.h"
#include "foundation/rrand48.h"
#include "scene/testkit.h"
#include "support/expect_assert.h"
#include "support/tempdir.h"

namespace {

using namespace objtest;

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;

// The default of 63 sets the six low key type bits, one for each channel from x to roll, and a set
// bit makes the key linear on that channel. Bits 8 to 13 are the matching skip bits.
HexKey Sample(double x, double y, double z, double tilt, double pan, double roll, int32_t valid,
              int32_t keytypes = 63) {
  HexKey k;
  k.x = x;
  k.y = y;
  k.z = z;
  k.tilt = tilt;
  k.pan = pan;
  k.roll = roll;
  k.valid = valid;
  k.keytypes = keytypes;
  return k;
}

HexKey Stored(const SceneDb& db, int32_t o, int32_t attr, int32_t f) {
  HexKey k;
  // The 56 bytes are six doubles and two 32-bit integers; the size passed here has to match the
  // element size of the stored list.
  db.GetValue(DT_HEXKEY, &k, 56, A_OBJECT, o, attr, f);
  return k;
}

void Put(SceneDb& db, int32_t o, int32_t attr, int32_t f, const HexKey& k) {
  // Planted samples go in through Unrecorded, with no undo step open, so a later UndoStep takes
  // back just the calls under test and not the starting data.
  Unrecorded(db, [&] { db.SetValue(DT_HEXKEY, &k, 56, A_OBJECT, o, attr, f); });
}

void PutFov(SceneDb& db, int32_t o, int32_t attr, int32_t f, double v, int32_t valid, int32_t type) {
  const FOVKey k{v, valid, type};
  Unrecorded(db, [&] { db.SetValue(DT_FOVKEY, &k, 16, A_OBJECT, o, attr, f); });
}

FOVKey StoredFov(const SceneDb& db, int32_t o, int32_t attr, int32_t f) {
  FOVKey k;
  db.GetValue(DT_FOVKEY, &k, 16, A_OBJECT, o, attr, f);
  return k;
}

// Compares three rotation rows and the origin row. A tolerance of 0 asks for equal values but
// still lets -0.0 match 0.0.
void ExpectSameTransform(const Transform& a, const Transform& b, double tol = 1e-12) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(a.m[i][j], b.m[i][j], tol) << i << "," << j;
}

// Natural cubic through three knots at 0, 10, 20 (reference values).
double Natural3(double y0, double y1, double y2, double t) {
  // Second derivative at the middle knot with h = 10: M = 6*(y0 - 2y1 + y2)/(2*h*h*2)... solved directly.
  const double h = 10.0;
  // With both end curvatures zero, the one remaining spline equation gives the middle one
  // directly. For values 0, 10, 0 it is 3 * (-20) / 200 = -0.3.
  const double m = 3.0 * (y2 - 2.0 * y1 + y0) / (2.0 * h * h);
  const bool left = t <= 10.0;
  const double x0 = left ? 0.0 : 10.0, ya = left ? y0 : y1, yb = left ? y1 : y2;
  const double ma = left ? 0.0 : m, mb = left ? m : 0.0;
  const double a = (x0 + h - t) / h, b = 1.0 - a;
  // The first two terms are the chord and the rest is the bend. Only t from 0 to 20 makes sense
  // here, so callers handle later frames, where the last key is held, themselves.
  return a * ya + b * yb + ((a * a * a - a) * ma + (b * b * b - b) * mb) * h * h / 6.0;
}

// Stands in for the application: show decides which path the view displays, and updated collects
// the objects whose update was asked for, so tests can check both the target and the number of
// calls.
class ShowSeed : public ObjHooks {
 public:
  bool ShowsSeedPath(const SceneDoc&) override { return show; }
  void UpdateObjZWTs(SceneDoc&, int32_t o) override { updated.push_back(o); }
  bool show = false;
  std::vector<int32_t> updated;
};

class ObjPathTest : public ::testing::Test {
 protected:
  // The starting scene is a 30 frame shot with a camera and a moving object attached to it. The
  // key type defaults are set again for every test because they are not part of the document.
  void SetUp() override {
    SetDefaultPathKeyTypes(1, 1);
    shot = AddShot(doc, 30);
    cam = AddObject(doc, shot);
    obj = AddObject(doc, shot, cam);
    SetObjHooks(&hooks);
  }
  // The hooks object is a member of the fixture, so the registered pointer has to be dropped
  // before the fixture is destroyed.
  void TearDown() override { SetObjHooks(nullptr); }
  SceneDoc doc;
  ShowSeed hooks;
  int32_t shot = -1, cam = -1, obj = -1;
};

// ---------------------------------------------------------------- pose maths

TEST(ObjPathMaths, ZeroAnglesGiveTheRestPoses) {
  Transform t;
  HexKeyToTransform(Sample(1, 2, 3, 0, 0, 0, 1), true, t);
  Transform want;
  // At rest a camera looks along +Y with +Z up: its own -Z axis maps to minus row 2, which is (0,
  // 1, 0), and its own Y axis maps to row 1. A moving object rests at the identity.
  want.SetRow(0, Vector(1, 0, 0));
  want.SetRow(1, Vector(0, 0, 1));
  want.SetRow(2, Vector(0, -1, 0));
  want.SetRow(3, Vector(1, 2, 3));
  ExpectSameTransform(t, want, 0);
  HexKeyToTransform(Sample(1, 2, 3, 0, 0, 0, 1), false, t);
  want.SetIdentity();
  want.SetRow(3, Vector(1, 2, 3));
  ExpectSameTransform(t, want, 0);
}

TEST(ObjPathMaths, AnglesFollowTheirOrders) {
  // Camera: Rz(roll) Rx(tilt) Ry(pan) C; the camera looks along -Z of its own frame.
  const HexKey k = Sample(0, 0, 0, 0.3, -0.7, 1.1, 1);
  Transform t, r, c;
  HexKeyToTransform(k, true, t);
  // The vector holds angles by axis, not by name: for a camera pan turns about Y and roll about Z,
  // while for a moving object further down the two swap places.
  r.RotFromAnglesZXY(Vector(0.3, -0.7, 1.1));
  c.SetRow(0, Vector(1, 0, 0));
  c.SetRow(1, Vector(0, 0, 1));
  c.SetRow(2, Vector(0, -1, 0));
  ExpectSameTransform(t, r * c);
  // A camera panned by 90 degrees looks along -X... and one tilted up by 90 along +Z.
  HexKeyToTransform(Sample(0, 0, 0, 0, 90 * kDeg, 0, 1), true, t);
  // Only the size of the x component is compared, so this line does not settle the sign of a pan.
  const Vector view = RotateVector(Vector(0, 0, -1), t);
  EXPECT_NEAR(std::fabs(view.x), 1.0, 1e-12);
  HexKeyToTransform(Sample(0, 0, 0, 90 * kDeg, 0, 0, 1), true, t);
  EXPECT_NEAR(RotateVector(Vector(0, 0, -1), t).z, 1.0, 1e-12);
  // Moving object: Ry(roll) Rx(tilt) Rz(pan).
  HexKeyToTransform(k, false, t);
  r.RotFromAnglesYXZ(Vector(0.3, 1.1, -0.7));
  ExpectSameTransform(t, r);
}

TEST(ObjPathMaths, SamplesRoundTripThroughPoses) {
  // A fixed seed makes the 200 poses the same on every run.
  RRand48 rng(17);
  auto U = [&] { return static_cast<double>(rng.Next()) / RRand48::MAX_VALUE; };
  for (int i = 0; i < 200; ++i) {
    for (bool camera : {true, false}) {
      // Tilt stays within 1.5 radians, just short of the pole at pi/2, and pan and roll stay
      // within 3, short of pi. The angles can therefore be recovered from the pose; at a pole pan
      // and roll could not be told apart.
      const HexKey k = Sample(U() * 10, U() * 10, U(), (U() - 0.5) * 3,
                              (U() - 0.5) * 6, (U() - 0.5) * 6, 1);
      Transform t, t2;
      HexKeyToTransform(k, camera, t);
      HexKey back = k;
      TransformToHexKey(t, camera, back);
      HexKeyToTransform(back, camera, t2);
      ExpectSameTransform(t, t2, 1e-12);
      // Unwrapping against the original gives the original angles back.
      UnwrapHexKeyAngles(back, k, camera);
      for (int c = 0; c < 6; ++c) EXPECT_NEAR(back.Channel(c), k.Channel(c), 1e-9) << c;
    }
  }
}

// Unwrapping may rewrite the angles but not the pose, and must leave each angle within half a turn
// of the reference. A pan of -175 against 175 becomes 185, and 10 against 730 becomes 730. At a
// tilt of 90 pan and roll turn about the same line, so angle can move from one to the other
// without changing the pose.
TEST(ObjPathMaths, UnwrapStaysNearTheReferenceAndExactAtPoles) {
  struct Case {
    bool camera;
    double tilt, pan, roll;  // degrees of the pose
    double rtilt, rpan, rroll;  // degrees of the reference
  };
  const Case cases[] = {
      {true, 10, -175, 5, 10, 175, 5},   // pan across +-180
      {false, 10, -175, 5, 10, 175, 5},
      {true, 0, 10, 0, 0, 730, 0},       // whole turns
      {false, 0, 0, 170, 0, 0, -170},
      {false, 90, 30, 40, 85, 0, 0},     // a moving object at its pole
      {true, 90, 30, 40, 85, 0, 0},      // a camera at its pole
  };
  for (const Case& c : cases) {
    const HexKey ref = Sample(0, 0, 0, c.rtilt * kDeg, c.rpan * kDeg, c.rroll * kDeg, 1);
    HexKey k = Sample(0, 0, 0, c.tilt * kDeg, c.pan * kDeg, c.roll * kDeg, 1);
    Transform before, after;
    HexKeyToTransform(k, c.camera, before);
    UnwrapHexKeyAngles(k, ref, c.camera);
    HexKeyToTransform(k, c.camera, after);
    ExpectSameTransform(before, after, 1e-9);
    // Channels 3 to 5 are tilt, pan and roll; the small allowance covers rounding for an angle
    // exactly half a turn away.
    for (int ch = 3; ch < 6; ++ch) EXPECT_LE(std::fabs(k.Channel(ch) - ref.Channel(ch)), kPi + 1e-9) << ch;
  }
}

// ---------------------------------------------------------------- samples and choices

TEST_F(ObjPathTest, PathChoicesPickTheirLists) {
  // Solved: frames 0-4, frame 2 invalid. Seed: frames 0-9.
  for (int f = 0; f < 5; ++f) Put(doc, cam, OBJ_PATHHIST, f, Sample(100 + f, 0, 0, 0, 0, 0, f == 2 ? 0 : 1));
  // Solved samples have x from 100 and seed samples from 200, so the x read back names both the
  // list and the frame it came from.
  for (int f = 0; f < 10; ++f) Put(doc, cam, OBJ_PATHSEED, f, Sample(200 + f, 0, 0, 0, 0, 0, 1));
  struct Case {
    int32_t choice, frame;
    bool showSeed;
    double x;
    int32_t valid;
  };
  // Lowering to the last sample comes before the fallback. Choice 2 at frame 7 lands on solved
  // frame 4, which is valid, and gives 104 instead of the seed's 207.
  const Case cases[] = {
      {0, 1, false, 101, 1}, {0, 2, false, 102, 0}, {0, 500, false, 104, 1},  // past the end: the last sample
      {1, 3, false, 203, 1}, {1, 500, false, 209, 1},
      {2, 1, false, 101, 1}, {2, 2, false, 202, 1},  // an invalid solved sample reads the seed one
      {2, 7, false, 104, 1},                         // the solved list lowered to its last sample
      {3, 3, false, 103, 1}, {3, 3, true, 203, 1},   // the view's choice
      {9, 3, true, 103, 1},                          // unknown choices read the solved path
  };
  for (const Case& c : cases) {
    hooks.show = c.showSeed;
    HexKey k;
    // The return value is the sample's valid field, and the sample is filled in even when that is
    // 0, as for choice 0 at frame 2.
    EXPECT_EQ(GetObjPathKey(doc, cam, c.frame, k, c.choice), c.valid) << c.choice << "/" << c.frame;
    EXPECT_EQ(k.x, c.x) << c.choice << "/" << c.frame;
  }
  hooks.show = false;
  EXPECT_TRUE(ObjHasPath(doc, cam, false));
  // Without solved samples choice 2 and 3 read the seed path; an empty list the default.
  HexKey k;
  EXPECT_EQ(GetObjPathKey(doc, obj, 4, k, 2), 0);
  EXPECT_EQ(k.keytypes, 63);
  Put(doc, obj, OBJ_PATHSEED, 0, Sample(7, 0, 0, 0, 0, 0, 2));
  // Frame 4 is lowered to frame 0, the only seed sample. Its valid value of 2 comes back
  // unchanged, so a frame past the end can report a key that it does not hold itself.
  EXPECT_EQ(GetObjPathKey(doc, obj, 4, k, 2), 2);
  EXPECT_EQ(GetObjPathKey(doc, obj, 4, k, 3), 2);
  EXPECT_EQ(k.x, 7);
  // With false as the last argument, seed samples do not count as a path.
  EXPECT_FALSE(ObjHasPath(doc, obj, false));
  EXPECT_TRUE(ObjHasPath(doc, obj, true));
  EXPECT_TRUE(ObjUsesSeedPath(doc, obj));
  EXPECT_FALSE(ObjUsesSeedPath(doc, cam));

  // Writes go to the list the choice reads.
  doc.BeginUndo();
  SetObjPathKey(doc, obj, 3, Sample(1, 0, 0, 0, 0, 0, 1), 2);  // no solved path: the seed one
  SetObjPathKey(doc, cam, 3, Sample(2, 0, 0, 0, 0, 0, 1), 2);
  doc.AcceptUndo("set");
  EXPECT_EQ(Stored(doc, obj, OBJ_PATHSEED, 3).x, 1);
  EXPECT_EQ(Stored(doc, cam, OBJ_PATHHIST, 3).x, 2);
  doc.BeginUndo();
  ClearObjPathHist(doc, cam);
  doc.AcceptUndo("clear");
  EXPECT_FALSE(ObjHasPath(doc, cam, false));
}

TEST_F(ObjPathTest, FieldOfViewSamples) {
  double v;
  EXPECT_EQ(GetObjFov(doc, cam, 3, v), 0);
  doc.BeginUndo();
  // The order of the writes matters: this one goes to the seed list because no solved sample
  // exists yet, and once SetObjFovHist has made one, the same function writes to the solved list.
  SetObjFov(doc, cam, 3, 0.5, 2);  // no solved samples: the seed list
  EXPECT_FALSE(ObjHasSolvedFov(doc, cam));
  SetObjFovHist(doc, cam, 1, 0.7, 1);
  // Changes the key type alone; the value 0.5 and the valid mark 2 stored just before have to
  // survive it.
  SetObjFovSeedKeyType(doc, cam, 3, 0);
  SetObjFov(doc, cam, 2, 0.8, 1);        // now the solved list
  SetObjViewedFov(doc, cam, 4, 0.9, 1);  // the view shows the solved one
  hooks.show = true;
  SetObjViewedFov(doc, cam, 5, 1.1, 1);
  doc.AcceptUndo("fov");
  EXPECT_TRUE(ObjHasSolvedFov(doc, cam));
  EXPECT_EQ(StoredFov(doc, cam, OBJ_FOVSEED, 3).fov, 0.5);
  EXPECT_EQ(StoredFov(doc, cam, OBJ_FOVSEED, 3).valid, 2);
  EXPECT_EQ(StoredFov(doc, cam, OBJ_FOVSEED, 3).keytype, 0);
  EXPECT_EQ(StoredFov(doc, cam, OBJ_FOVHIST, 2).fov, 0.8);
  EXPECT_EQ(StoredFov(doc, cam, OBJ_FOVHIST, 2).keytype, 1);  // the default element's type kept
  EXPECT_EQ(StoredFov(doc, cam, OBJ_FOVHIST, 4).fov, 0.9);
  EXPECT_EQ(StoredFov(doc, cam, OBJ_FOVSEED, 5).fov, 1.1);
  EXPECT_EQ(GetObjFov(doc, cam, 2, v), 1);
  EXPECT_EQ(v, 0.8);
  // The solved list ends at frame 4, so frame 100 reads the 0.9 stored there.
  EXPECT_EQ(GetObjFovHistKey(doc, cam, 100, v), 1);  // lowered to the last sample
  EXPECT_EQ(v, 0.9);
  EXPECT_EQ(GetObjFovSeedKey(doc, cam, 3, v), 2);
  doc.BeginUndo();
  ClearObjFovHist(doc, cam);
  doc.AcceptUndo("clear");
  EXPECT_FALSE(ObjHasSolvedFov(doc, cam));
}

TEST_F(ObjPathTest, ResetFovKeyTypesRewritesEveryType) {
  // The valid values run through 0, 1 and 2, which shows that the reset touches keys, plain
  // samples and invalid ones alike.
  for (int f = 0; f < 4; ++f) PutFov(doc, cam, OBJ_FOVSEED, f, 0.1 * f, f % 3, 1);
  const std::string before = Dump(doc);
  doc.BeginUndo();
  ResetObjFovKeyTypes(doc, cam, OBJ_FOVSEED);
  doc.AcceptUndo("reset");
  ASSERT_EQ(doc.GetCount(A_OBJECT, cam, OBJ_FOVSEED), 4);
  for (int f = 0; f < 4; ++f) {
    const FOVKey k = StoredFov(doc, cam, OBJ_FOVSEED, f);
    EXPECT_EQ(k.fov, 0.1 * f);
    EXPECT_EQ(k.valid, f % 3);
    EXPECT_EQ(k.keytype, 0);
  }
  FOVKey d;
  // The reset covers the stored elements only. The list default keeps type 1, so samples created
  // later still start from it.
  doc.GetListDefault(DT_FOVKEY, &d, 16, A_OBJECT, cam, OBJ_FOVSEED);
  EXPECT_EQ(d.keytype, 1);
  doc.UndoStep();
  EXPECT_EQ(Dump(doc), before);
}

// ---------------------------------------------------------------- poses

TEST_F(ObjPathTest, TransformsFromSamplesAndBack) {
  KeyedTransform kt;
  EXPECT_EQ(GetObjTransform(doc, cam, 0, kt, 0), 0);
  EXPECT_EQ(kt.xf, Transform());
  // The same angles go through both conventions, since o == cam selects the camera's rotation
  // order for the expected pose.
  for (int32_t o : {cam, obj}) {
    const HexKey k = Sample(1, -2, 3, 0.2, -0.4, 0.6, 2, 5);
    Transform want;
    HexKeyToTransform(k, o == cam, want);
    KeyedTransform in;
    in.xf = want;
    in.valid = 2;
    in.keytypes = 5;
    doc.BeginUndo();
    // Choice 1 stores into the seed list, which leaves the solved list empty for the two reads at
    // the end of the loop.
    SetObjTransform(doc, o, 4, in, 1);
    doc.AcceptUndo("pose");
    const HexKey s = Stored(doc, o, OBJ_PATHSEED, 4);
    for (int c = 0; c < 6; ++c) EXPECT_NEAR(s.Channel(c), k.Channel(c), 1e-12) << c;
    EXPECT_EQ(s.valid, 2);
    EXPECT_EQ(s.keytypes, 5);
    Transform got;
    int32_t types = 0;
    EXPECT_EQ(GetObjSeedTransform(doc, o, 4, got, &types), 2);
    EXPECT_EQ(types, 5);
    ExpectSameTransform(got, want);
    EXPECT_EQ(GetObjBestTransform(doc, o, 4, got), 2);  // no solved path: the seed one
    EXPECT_EQ(GetObjSolvedTransform(doc, o, 4, got), 0);
  }
  // An invalid pose stores zeros with its key types.
  KeyedTransform none;
  // A position that is not zero shows that the stored zeros come from the pose being invalid and
  // not from its contents.
  none.xf.SetRow(3, Vector(5, 5, 5));
  none.keytypes = 9;
  doc.BeginUndo();
  SetObjTransform(doc, cam, 6, none, 0);
  doc.AcceptUndo("none");
  const HexKey z = Stored(doc, cam, OBJ_PATHHIST, 6);
  EXPECT_EQ(z.x, 0);
  EXPECT_EQ(z.valid, 0);
  EXPECT_EQ(z.keytypes, 9);
  // The convenience setters.
  Transform t;
  t.SetRow(3, Vector(1, 1, 1));
  doc.BeginUndo();
  // This has to come first: it creates the solved path, and that is what sends the best and viewed
  // setters below to the solved list.
  SetObjSolvedTransform(doc, obj, 2, t, 1, 7);
  SetObjBestTransform(doc, obj, 3, t, 1);
  // The last argument is the key types, not the valid mark; the sample is stored as a key, with
  // valid 2.
  SetObjViewedTransform(doc, obj, 4, t, 3);
  doc.AcceptUndo("setters");
  EXPECT_EQ(Stored(doc, obj, OBJ_PATHHIST, 2).keytypes, 7);
  EXPECT_EQ(Stored(doc, obj, OBJ_PATHHIST, 3).keytypes, 63);
  EXPECT_EQ(Stored(doc, obj, OBJ_PATHHIST, 4).valid, 2);  // solved path present: the view shows it
  EXPECT_EQ(Stored(doc, obj, OBJ_PATHHIST, 4).keytypes, 3);
}

TEST_F(ObjPathTest, StoredAnglesUnwrapAcrossGaps) {
  // Frame 2 holds a pan of 175 degrees; frames 3-9 are invalid (a gap).
  Put(doc, cam, OBJ_PATHHIST, 2, Sample(0, 0, 0, 0, 175 * kDeg, 0, 1));
  for (int f = 3; f < 10; ++f) Put(doc, cam, OBJ_PATHHIST, f, Sample(0, 0, 0, 0, 0, 0, 0));
  KeyedTransform in;
  // The same direction as 185 degrees. Taken back from the matrix it may come out as -175, which
  // would make a spline from 175 swing 350 degrees the wrong way round instead of 10.
  HexKeyToTransform(Sample(0, 0, 0, 0, -175 * kDeg, 0, 1), true, in.xf);
  in.valid = 1;
  doc.BeginUndo();
  SetObjTransform(doc, cam, 10, in, 0);
  // Past the end of the list the walk starts at its last sample.
  SetObjTransform(doc, cam, 40, in, 0);
  doc.AcceptUndo("pose");
  // The walk back from frame 10 passes the invalid frames 9 to 3 and finds 175 at frame 2, so -175
  // is raised by a full turn. For frame 40 it starts at frame 10, whose 185 gives the same result.
  EXPECT_NEAR(Stored(doc, cam, OBJ_PATHHIST, 10).pan / kDeg, 185.0, 1e-9);
  EXPECT_NEAR(Stored(doc, cam, OBJ_PATHHIST, 40).pan / kDeg, 185.0, 1e-9);
  // Without any earlier valid sample the angles stay as computed.
  HexKeyToTransform(Sample(0, 0, 0, 0, 0, 200 * kDeg, 1), false, in.xf);
  doc.BeginUndo();
  SetObjTransform(doc, obj, 5, in, 0);
  doc.AcceptUndo("obj");
  // With no reference, 200 degrees is stored in the range of half a turn either way: 200 - 360 =
  // -160.
  EXPECT_NEAR(Stored(doc, obj, OBJ_PATHHIST, 5).roll / kDeg, -160.0, 1e-9);
  // Choice 2 walks back over an invalid solved sample to the seed sample beneath it.
  Put(doc, obj, OBJ_PATHSEED, 4, Sample(0, 0, 0, 0, 0, 170 * kDeg, 1));
  Put(doc, obj, OBJ_PATHHIST, 4, Sample(0, 0, 0, 0, 0, 0, 0));
  doc.BeginUndo();
  SetObjTransform(doc, obj, 5, in, 2);
  doc.AcceptUndo("obj2");
  // Against the seed's 170 degrees, 200 is 30 away and -160 is 330 away, so the full turn is
  // added.
  EXPECT_NEAR(Stored(doc, obj, OBJ_PATHHIST, 5).roll / kDeg, 200.0, 1e-9);
}

TEST_F(ObjPathTest, UndoRestoresEveryPathEditExactly) {
  Put(doc, cam, OBJ_PATHSEED, 0, Sample(0, -100, 10, 0, 0, 0, 2));
  const std::string before = Dump(doc);
  // The calls write the same samples several times within one step. Undo has to go back past every
  // intermediate value to the first one, and redo has to end at the last.
  doc.BeginUndo();
  FillObjPathFromKeys(doc, cam, true, false);
  KeyedTransform in;
  HexKeyToTransform(Sample(1, 2, 3, 0.1, 3.0, 0.2, 2), true, in.xf);
  in.valid = 2;
  in.keytypes = 63;
  SetObjTransform(doc, cam, 12, in, 1);
  FillObjPathFromKeys(doc, cam, true, false);
  SetObjFovSeed(doc, cam, 0, kPi / 4, 2);
  FillObjFovFromKeys(doc, cam, true, false);
  UnkeyObjPath(doc, cam, 12, 0, true);
  FillObjPathFromKeys(doc, cam, true, false);
  doc.AcceptUndo("edits");
  const std::string after = Dump(doc);
  doc.UndoStep();
  EXPECT_EQ(Dump(doc), before);
  doc.RedoStep();
  EXPECT_EQ(Dump(doc), after);
}

// ---------------------------------------------------------------- re-interpolation

TEST_F(ObjPathTest, OneKeyFillsTheShot) {
  Put(doc, cam, OBJ_PATHSEED, 0, Sample(0, -100, 10, 0, 0, 0, 2));
  doc.BeginUndo();
  FillObjPathFromKeys(doc, cam, true, true);
  doc.AcceptUndo("fill");
  // The list held a single sample, so the fill has to lengthen it to the whole shot. A wrong count
  // stops the test before the loop reads frames that are not there.
  ASSERT_EQ(doc.GetCount(A_OBJECT, cam, OBJ_PATHSEED), 30);
  for (int f = 1; f < 30; ++f) {
    const HexKey k = Stored(doc, cam, OBJ_PATHSEED, f);
    EXPECT_EQ(k.valid, 1);
    EXPECT_EQ(k.y, -100);
    EXPECT_EQ(k.z, 10);
  }
  EXPECT_EQ(Stored(doc, cam, OBJ_PATHSEED, 0).valid, 2);
  // The update hook runs once for the whole fill, as asked for by the last argument, and not once
  // per frame.
  EXPECT_EQ(hooks.updated, std::vector<int32_t>{cam});
  // Running it again changes nothing and records nothing.
  doc.BeginUndo();
  FillObjPathFromKeys(doc, cam, true, false);
  // Samples that already hold the computed value are not written again, so a repeated fill leaves
  // no undo entries behind.
  EXPECT_EQ(doc.pending.Count(), 0);
  doc.AbandonUndo();
}

TEST_F(ObjPathTest, SplinePiecesBreakAtLinearKeys) {
  // Keys at 0, 10 and 20: x 0, 10, 0; y 0, 10, 0. The middle key is linear on x only.
  Put(doc, cam, OBJ_PATHHIST, 0, Sample(0, 0, 1, 0, 0, 0, 2, 0));
  Put(doc, cam, OBJ_PATHHIST, 10, Sample(10, 10, 1, 0, 0, 0, 2, 1));
  Put(doc, cam, OBJ_PATHHIST, 20, Sample(0, 0, 1, 0, 0, 0, 2, 0));
  doc.BeginUndo();
  FillObjPathFromKeys(doc, cam, false, false);
  doc.AcceptUndo("fill");
  for (int f = 0; f < 30; ++f) {
    const HexKey k = Stored(doc, cam, OBJ_PATHHIST, f);
    // The linear key splits x into two pieces of two knots each, and a natural cubic through two
    // knots is a straight line. After the last key at 20 its value is held.
    const double line = f <= 10 ? f : (f <= 20 ? 20 - f : 0);
    EXPECT_NEAR(k.x, line, 1e-12) << f;
    // The middle key has no linear bit for y, so y remains one curve through all three knots.
    EXPECT_NEAR(k.y, f <= 20 ? Natural3(0, 10, 0, f) : 0.0, 1e-12) << f;
    EXPECT_EQ(k.z, 1);
    EXPECT_EQ(k.valid, (f % 10 == 0 && f <= 20) ? 2 : 1) << f;
  }
  // Halfway up the first piece the chord gives 5 and the bend adds (-0.375) * (-0.3) * 100 / 6 =
  // 1.875.
  EXPECT_NEAR(Stored(doc, cam, OBJ_PATHHIST, 5).y, 6.875, 1e-12);
}

TEST_F(ObjPathTest, KeysThatSkipChannels) {
  // Keys at 0 and 20 key every channel; the one at 10 skips x (bit 8); the one at 15 skips all.
  Put(doc, obj, OBJ_PATHSEED, 0, Sample(0, 0, 0, 0, 0, 0, 2, 63));
  Put(doc, obj, OBJ_PATHSEED, 10, Sample(99, 5, 0, 0, 0, 0, 2, 63 | 0x100));
  Put(doc, obj, OBJ_PATHSEED, 15, Sample(77, 77, 77, 77, 77, 77, 2, 63 | 0x3f00));
  Put(doc, obj, OBJ_PATHSEED, 20, Sample(20, 0, 0, 0, 0, 0, 2, 63));
  doc.BeginUndo();
  FillObjPathFromKeys(doc, obj, true, false);
  doc.AcceptUndo("fill");
  const HexKey k10 = Stored(doc, obj, OBJ_PATHSEED, 10);
  EXPECT_EQ(k10.valid, 2);
  // The planted 99 is ignored because x is skipped here. The keys at 0 and 20 hold 0 and 20, so
  // frame 10 gets 10, yet the sample remains a key because it still keys the other channels.
  EXPECT_NEAR(k10.x, 10.0, 1e-12);  // recomputed from the others
  EXPECT_EQ(k10.y, 5.0);             // kept
  const HexKey k15 = Stored(doc, obj, OBJ_PATHSEED, 15);
  // A key that skips all six channels holds nothing of its own, so the fill demotes it to a plain
  // sample and replaces every 77 in it.
  EXPECT_EQ(k15.valid, 1);  // no longer a key
  EXPECT_NEAR(k15.x, 15.0, 1e-12);
  EXPECT_NEAR(k15.z, 0.0, 1e-12);
  // A channel no key keys is 0 everywhere.
  std::vector<HexKey> keys = {Sample(1, 2, 3, 4, 5, 6, 2, 0x100), Sample(3, 2, 3, 4, 5, 6, 2, 0x100)};
  // The keys sit inside the eight frames, so the constant y of 2 also checks that values are held
  // before the first key, at frames 0 and 1, and after the last, at frame 7.
  const int32_t frames[] = {2, 6};
  double out[8];
  SplinePathChannel(0, keys.data(), frames, 2, 8, out);
  for (double v : out) EXPECT_EQ(v, 0.0);
  SplinePathChannel(1, keys.data(), frames, 2, 8, out);
  for (double v : out) EXPECT_EQ(v, 2.0);
}

TEST_F(ObjPathTest, SolvedPathWithoutKeysIsLeftAlone) {
  Put(doc, cam, OBJ_PATHHIST, 3, Sample(4, 0, 0, 0, 0, 0, 1));
  const std::string before = Dump(doc);
  doc.BeginUndo();
  // A solved sample with valid 1 is a result and not a key. Filling from no keys would wipe the
  // solve, so the solved lists are left untouched even with the update flag set.
  FillObjPathFromKeys(doc, cam, false, true);
  FillObjFovFromKeys(doc, cam, false, true);
  EXPECT_EQ(doc.pending.Count(), 0);
  doc.AbandonUndo();
  EXPECT_EQ(Dump(doc), before);
  // The seed path without keys becomes the rest pose on every frame.
  Put(doc, cam, OBJ_PATHSEED, 3, Sample(4, 0, 0, 0, 0, 0, 1));
  doc.BeginUndo();
  FillObjPathFromKeys(doc, cam, true, false);
  doc.AcceptUndo("fill");
  // Unlike the solved path, the seed path is rebuilt from nothing: the planted x of 4 is lost and
  // the list grows from 4 samples to the full 30.
  ASSERT_EQ(doc.GetCount(A_OBJECT, cam, OBJ_PATHSEED), 30);
  for (int f = 0; f < 30; ++f) {
    const HexKey k = Stored(doc, cam, OBJ_PATHSEED, f);
    EXPECT_EQ(k.x, 0);
    EXPECT_EQ(k.valid, 1);
    EXPECT_EQ(k.keytypes, 63);
  }
}

TEST_F(ObjPathTest, FieldOfViewReinterpolation) {
  // Seed list without keys: every existing sample becomes pi/4.
  for (int f = 0; f < 4; ++f) PutFov(doc, cam, OBJ_FOVSEED, f, 0.1, 0, 0);
  doc.BeginUndo();
  FillObjFovFromKeys(doc, cam, true, false);
  doc.AcceptUndo("fill");
  // Here the list keeps its length of 4, whereas the seed path without keys grows to the shot's
  // length.
  EXPECT_EQ(doc.GetCount(A_OBJECT, cam, OBJ_FOVSEED), 4);
  for (int f = 0; f < 4; ++f) {
    EXPECT_EQ(StoredFov(doc, cam, OBJ_FOVSEED, f).fov, kPi / 4);
    EXPECT_EQ(StoredFov(doc, cam, OBJ_FOVSEED, f).valid, 1);
  }
  // Keys at 0, 10, 20 (values 0, 10, 0 scaled); the middle one breaking.
  PutFov(doc, obj, OBJ_FOVHIST, 0, 0.0, 2, 0);
  PutFov(doc, obj, OBJ_FOVHIST, 10, 1.0, 2, 0);
  PutFov(doc, obj, OBJ_FOVHIST, 20, 0.0, 2, 0);
  doc.BeginUndo();
  FillObjFovFromKeys(doc, obj, false, true);
  doc.AcceptUndo("fill");
  ASSERT_EQ(doc.GetCount(A_OBJECT, obj, OBJ_FOVHIST), 30);
  for (int f = 0; f < 30; ++f)
    EXPECT_NEAR(StoredFov(doc, obj, OBJ_FOVHIST, f).fov, f <= 20 ? Natural3(0, 1, 0, f) : 0.0, 1e-12) << f;
  // Only the key at 10 changes to type 1. The frames filled before have valid 1 and do not act as
  // knots, so the curve splits into two lines and frame 5 drops from 0.6875 to 0.5.
  PutFov(doc, obj, OBJ_FOVHIST, 10, 1.0, 2, 1);
  doc.BeginUndo();
  FillObjFovFromKeys(doc, obj, false, false);
  doc.AcceptUndo("fill");
  EXPECT_NEAR(StoredFov(doc, obj, OBJ_FOVHIST, 5).fov, 0.5, 1e-12);
  EXPECT_NEAR(StoredFov(doc, obj, OBJ_FOVHIST, 15).fov, 0.5, 1e-12);
  // Of the three fills only the first one for obj passed true as its last argument, so there is a
  // single entry.
  EXPECT_EQ(hooks.updated, std::vector<int32_t>{obj});
}

TEST_F(ObjPathTest, InterlacedShotsKeepOneSamplePerField) {
  Unrecorded(doc, [&] { doc.SetInt(1, A_SHOT, shot, kShotIntlc); });
  // Each of the 30 frames has two fields, so lists run to 60 samples and a sample index counts
  // fields.
  EXPECT_EQ(ObjShotFrames(doc, cam), 60);
  Put(doc, cam, OBJ_PATHSEED, 0, Sample(0, 0, 0, 0, 0, 0, 2));
  doc.BeginUndo();
  FillObjPathFromKeys(doc, cam, true, false);
  doc.AcceptUndo("fill");
  EXPECT_EQ(doc.GetCount(A_OBJECT, cam, OBJ_PATHSEED), 60);
}

// ---------------------------------------------------------------- unkeying

TEST_F(ObjPathTest, UnkeyRanges) {
  struct Case {
    int32_t frame, flags;
    bool geohBackwards;
    std::vector<int32_t> stillKeys;
  };
  // Keys start at every fifth frame from 0 to 25. Flag 0 unkeys the given frame alone, 4 from that
  // frame to the end, and 8 the whole list; frame 11 holds no key, so nothing changes there.
  const Case cases[] = {
      {10, 0, false, {0, 5, 15, 20, 25}},
      {10, 4, false, {0, 5}},
      {10, 8, false, {}},
      {10, 4, true, {15, 20, 25}},  // a hierarchy object tracked backwards unkeys towards the start
      {11, 0, false, {0, 5, 10, 15, 20, 25}},
  };
  for (const Case& c : cases) {
    // Each case gets a document of its own, so keys removed by one case cannot affect the next.
    SceneDoc d;
    AddShot(d, 30);
    const int32_t cm = AddObject(d, 0);
    Unrecorded(d, [&] {
      // The backwards rule needs both values: solve mode 10 on the object and the direction flag
      // on the scene.
      d.SetInt(c.geohBackwards ? 10 : 0, A_OBJECT, cm, OBJ_SOLVEMD);
      d.SetInt(c.geohBackwards ? 1 : 0, A_SCENE, SCENE_GEOHBWD);
    });
    for (int f = 0; f < 30; f += 5) Put(d, cm, OBJ_PATHHIST, f, Sample(f, 0, 0, 0, 0, 0, 2, 63));
    d.BeginUndo();
    UnkeyObjPath(d, cm, c.frame, c.flags, false);
    d.AcceptUndo("unkey");
    std::vector<int32_t> keys;
    for (int f = 0; f < 30; f += 5) {
      const HexKey k = Stored(d, cm, OBJ_PATHHIST, f);
      // Unkeying lowers the valid mark and also sets the six skip bits, while the linear bits in
      // the low six remain.
      if (k.valid == 2) keys.push_back(f);
      else
        EXPECT_EQ(k.keytypes, 63 | 0x3f00);
    }
    EXPECT_EQ(keys, c.stillKeys) << c.frame << "/" << c.flags;
    // The same ranges on a field-of-view list (no hierarchy rule).
    for (int f = 0; f < 30; f += 5) PutFov(d, cm, OBJ_FOVSEED, f, 0.5, 2, 0);
    d.BeginUndo();
    UnkeyObjFov(d, cm, c.frame, c.flags, true);
    d.AcceptUndo("unkey");
    int32_t left = 0;
    for (int f = 0; f < 30; f += 5) left += StoredFov(d, cm, OBJ_FOVSEED, f).valid == 2;
    // Of six keys, flag 4 leaves those at 0 and 5, flag 0 leaves five at frame 10 and all six at
    // frame 11. The backwards case also leaves two, since this list counts forwards.
    const int32_t want = c.flags == 8 ? 0 : (c.flags == 4 ? 2 : (c.frame == 10 ? 5 : 6));
    EXPECT_EQ(left, want);
  }
}

TEST_F(ObjPathTest, UnkeySeedRestoresTheDefaultKey) {
  Put(doc, cam, OBJ_PATHSEED, 0, Sample(5, 5, 5, 0, 0, 0, 2));
  Put(doc, cam, OBJ_PATHSEED, 8, Sample(9, 9, 9, 0, 0, 0, 2));
  Put(doc, obj, OBJ_PATHSEED, 4, Sample(9, 9, 9, 0, 0, 0, 2));
  PutFov(doc, cam, OBJ_FOVSEED, 0, 0.3, 2, 0);
  PutFov(doc, cam, OBJ_FOVSEED, 8, 0.9, 2, 0);
  doc.BeginUndo();
  // These calls put a default key at frame 0 and fill the shot from it by themselves, with no
  // separate fill. The camera's key is at (0, -100, 10), from where its rest pose looks along +Y;
  // the moving object's is at the origin.
  UnkeyObjPathSeed(doc, cam);
  UnkeyObjPathSeed(doc, obj);
  // The field of view has no such default: the key at 0 keeps its 0.3, and the one at 8 is demoted
  // and filled over.
  UnkeyObjFovSeed(doc, cam);
  doc.AcceptUndo("unkey");
  for (int f = 0; f < 30; ++f) {
    const HexKey k = Stored(doc, cam, OBJ_PATHSEED, f);
    EXPECT_EQ(k.x, 0);
    EXPECT_EQ(k.y, -100);
    EXPECT_EQ(k.z, 10);
    EXPECT_EQ(k.valid, f == 0 ? 2 : 1);
    EXPECT_EQ(Stored(doc, obj, OBJ_PATHSEED, f).y, 0);
    EXPECT_EQ(Stored(doc, obj, OBJ_PATHSEED, f).valid, f == 0 ? 2 : 1);
    EXPECT_EQ(StoredFov(doc, cam, OBJ_FOVSEED, f).fov, 0.3) << f;  // the key at 0 stays
  }
  EXPECT_EQ(StoredFov(doc, cam, OBJ_FOVSEED, 0).valid, 2);
  EXPECT_EQ(StoredFov(doc, cam, OBJ_FOVSEED, 8).valid, 1);
}

TEST_F(ObjPathTest, CopySolvedFovToSeed) {
  doc.BeginUndo();
  CopySolvedFovToSeed(doc, cam);  // nothing solved: nothing happens
  EXPECT_EQ(doc.pending.Count(), 0);
  doc.AbandonUndo();
  // The copy is followed by a fill from keys. Frame 7 is the only key, so its 0.07 spreads over
  // the whole shot and the rest of the solved curve does not survive in the seed list.
  for (int f = 0; f < 30; ++f) PutFov(doc, cam, OBJ_FOVHIST, f, 0.01 * f, f == 7 ? 2 : 1, 0);
  doc.BeginUndo();
  CopySolvedFovToSeed(doc, cam);
  doc.AcceptUndo("copy");
  for (int f = 0; f < 30; ++f) EXPECT_EQ(StoredFov(doc, cam, OBJ_FOVSEED, f).fov, 0.07) << f;  // the one key
}

// ---------------------------------------------------------------- projection and geometry

TEST_F(ObjPathTest, ProjectionAndFocalLength) {
  PutFov(doc, cam, OBJ_FOVSEED, 0, kPi / 2, 2, 0);
  Transform p;
  // At 90 degrees the scale is 1 / tan(45 degrees) = 1; the function returns it negated.
  EXPECT_NEAR(GetObjProjection(doc, cam, 0, p), -1.0, 1e-15);
  EXPECT_NEAR(p.m[0][0], 1.0, 1e-15);
  EXPECT_NEAR(p.m[1][1], -1.5, 1e-15);  // aspect 1.5
  EXPECT_EQ(p.m[2][2], -1.0);
  // A zero field of view gives zeros, not infinities.
  PutFov(doc, cam, OBJ_FOVSEED, 0, 0.0, 2, 0);
  EXPECT_EQ(GetObjProjection(doc, cam, 0, p), 0.0);
  EXPECT_EQ(p.m[0][0], 0.0);
  // Plate width 36: 90 degrees is a focal length of 18.
  EXPECT_NEAR(FovToFocal(doc, cam, kPi / 2), 18.0, 1e-12);
  EXPECT_NEAR(FocalToFov(doc, cam, 18.0), kPi / 2, 1e-15);
  EXPECT_NEAR(FocalToFov(doc, cam, FovToFocal(doc, cam, 0.7)), 0.7, 1e-15);
  // Zero gets its own answer both ways: no field of view gives a focal length of 0, and a focal
  // length of 0 gives the limiting angle of 180 degrees.
  EXPECT_EQ(FovToFocal(doc, cam, 0.0), 0.0);
  EXPECT_EQ(FocalToFov(doc, cam, 0.0), kPi);
  // The plate width counts the left and right pads and the squeeze.
  struct {
    double left, right, squeeze, focal90;
  } cases[] = {
      {0.0, 0.0, 1.0, 18.0},
      {0.25, 0.0, 1.0, 22.5},
      {0.25, 0.25, 1.0, 27.0},
      {0.5, 0.5, 2.0, 72.0},
  };
  // The width is 36 * (1 + left + right) * squeeze, and at 90 degrees the focal length is half of
  // it. The last case gives 36 * 2 * 2 = 144, so 72.
  for (const auto& c : cases) {
    Unrecorded(doc, [&] {
      doc.SetDouble(c.left, A_SHOT, shot, 29);
      doc.SetDouble(0.1, A_SHOT, shot, 30);  // top and bottom pads do not count
      doc.SetDouble(c.right, A_SHOT, shot, 31);
      doc.SetDouble(0.1, A_SHOT, shot, 32);
      doc.SetDouble(c.squeeze, A_SHOT, shot, kShotSqueeze);
    });
    EXPECT_NEAR(FovToFocal(doc, cam, kPi / 2), c.focal90, 1e-12) << c.left << " " << c.right;
    EXPECT_NEAR(FocalToFov(doc, cam, c.focal90), kPi / 2, 1e-15);
  }
}

TEST_F(ObjPathTest, SmoothedPositionAndTravelFrame) {
  // A straight line along +X, valid on frames 0-19, then a gap.
  for (int f = 0; f < 30; ++f) Put(doc, obj, OBJ_PATHHIST, f, Sample(2.0 * f, 1, 0, 0, 0, 0, f < 20 ? 1 : 0));
  Vector p;
  // On an evenly spaced line the neighbours on both sides balance out, so smoothing leaves x at
  // 20.
  EXPECT_TRUE(SmoothedObjPosition(doc, obj, 10, 4, p, 0));
  EXPECT_NEAR(p.x, 20.0, 1e-12);
  // Averaging only the later frames would pull the start of the path forward, so the window
  // shrinks to the sample itself.
  EXPECT_TRUE(SmoothedObjPosition(doc, obj, 0, 4, p, 0));  // no frames before: the sample itself
  EXPECT_EQ(p.x, 0.0);
  EXPECT_FALSE(SmoothedObjPosition(doc, obj, 25, 4, p, 0));
  Transform t;
  EXPECT_EQ(ObjTravelFrame(doc, obj, 10, 3, t, 0), 1);
  // Row 0 is the direction of travel, row 1 the normal and row 2 their cross product, which makes
  // the frame right-handed.
  EXPECT_EQ(t.Row(0), Vector(1, 0, 0));
  EXPECT_EQ(t.Row(1), Vector(0, 0, 1));
  EXPECT_EQ(t.Row(2), Vector(0, -1, 0));
  EXPECT_EQ(t.Origin(), Vector(20, 1, 0));
  EXPECT_EQ(ObjTravelFrame(doc, obj, 25, 3, t, 0), 0);
  // Speeding up along a straight line still gives a proper frame.
  for (int f = 0; f < 20; ++f) Put(doc, obj, OBJ_PATHHIST, f, Sample(0.1 * f * f, 1, 0, 0, 0, 0, 1));
  // The change of velocity points along the velocity itself, so it gives no normal; +Z is used, as
  // on the evenly spaced line.
  EXPECT_EQ(ObjTravelFrame(doc, obj, 10, 2, t, 0), 1);
  EXPECT_EQ(t.Row(0), Vector(1, 0, 0));
  EXPECT_EQ(t.Row(1), Vector(0, 0, 1));
  EXPECT_EQ(t.Row(2), Vector(0, -1, 0));
  for (int f = 0; f < 20; ++f) Put(doc, obj, OBJ_PATHHIST, f, Sample(2.0 * f, 1, 0, 0, 0, 0, 1));
  // A bend: the normal is the turn's.
  Put(doc, obj, OBJ_PATHHIST, 11, Sample(22, 3, 0, 0, 0, 0, 1));
  EXPECT_EQ(ObjTravelFrame(doc, obj, 11, 0, t, 0), 1);
  // Raising y at frame 11 bends the path within the XY plane, so the normal is along Z; which way
  // it points depends on the turn and is left open.
  EXPECT_NEAR(std::fabs(t.Row(1).z), 1.0, 1e-12);
  EXPECT_NEAR(Dot(t.Row(0), t.Row(1)), 0.0, 1e-12);
}

// ---------------------------------------------------------------- phase copies

class TestPhase : public PhasePathStore {
 public:
  explicit TestPhase(SceneDb& db) : db(db) {}
  // Paths are read from the document's phase list, at the row that the test sets before any call.
  int32_t PathSample(int32_t o, int32_t f, HexKey& out) override {
    db.GetValue5(DT_HEXKEY, &out, 56, A_PHASE, row, 68, o, f);
    return out.valid;
  }
  // Field-of-view samples live in the vector below and not in the document. The object is ignored
  // and the frame is not range checked, so frames must stay within 0 to 29.
  int32_t FovSample(int32_t, int32_t f, double& out) override {
    out = fov[static_cast<size_t>(f)].fov;
    return fov[static_cast<size_t>(f)].valid;
  }
  int32_t FovKeyType(int32_t, int32_t f) override { return fov[static_cast<size_t>(f)].keytype; }
  void SetFovSample(int32_t, int32_t f, double v, int32_t valid) override {
    fov[static_cast<size_t>(f)].fov = v;
    fov[static_cast<size_t>(f)].valid = valid;
  }
  void PostUpdate(int32_t o) override { posted.push_back(o); }
  SceneDb& db;
  std::vector<FOVKey> fov = std::vector<FOVKey>(30);
  std::vector<int32_t> posted;
};

TEST_F(ObjPathTest, PhaseCopiesAreReinterpolated) {
  // The nodes are made from the outside in, down to the list for obj. The camera gets no list, and
  // that is the case the second fill call relies on.
  Unrecorded(doc, [&] {
    doc.MakeNode(A_PHASE);
    doc.MakeNode(A_PHASE, 0);
    doc.MakeNode(A_PHASE, 0, 68);
    const HexKey d;
    doc.MakeList(DT_HEXKEY, &d, 56, A_PHASE, 0, 68, obj);
    HexKey k = Sample(0, 0, 0, 0, 0, 0, 2, 0);
    doc.SetValue5(DT_HEXKEY, &k, 56, A_PHASE, 0, 68, obj, 0);
    k = Sample(10, 0, 0, 0, 0, 0, 2, 0);
    doc.SetValue5(DT_HEXKEY, &k, 56, A_PHASE, 0, 68, obj, 10);
  });
  TestPhase ph(doc);
  ph.row = 0;
  doc.BeginUndo();
  ph.FillObjPathFromKeys(doc, obj, false, true);
  ph.FillObjPathFromKeys(doc, cam, false, true);  // no stored list for the camera: nothing
  doc.AcceptUndo("phase");
  ASSERT_EQ(doc.GetCount(A_PHASE, 0, 68, obj), 30);
  for (int f = 0; f < 30; ++f) {
    HexKey k;
    doc.GetValue5(DT_HEXKEY, &k, 56, A_PHASE, 0, 68, obj, f);
    // Two keys with no linear bits still give a straight line, x = f up to frame 10, and the last
    // value 10 is held after that.
    EXPECT_NEAR(k.x, std::min(f, 10), 1e-12);
    EXPECT_EQ(k.valid, (f == 0 || f == 10) ? 2 : 1);
  }
  // The camera's fill returned early, so it posted no update although it was asked to.
  EXPECT_EQ(ph.posted, std::vector<int32_t>{obj});
  // A seed path asked of a phase: a log line, no internal error, the stored path unchanged.
  {
    // Declared before the log, so it is destroyed after it, and the directory outlives the open
    // log file.
    TempDir dir;
    auto log = ErrorLog::Open(dir.Path().c_str(), 0);
    ASSERT_TRUE(log);
    // The global holds a plain pointer into this block. It is cleared again before the block ends,
    // because log is destroyed there.
    AppErrorLog = log.get();
    HexKey before;
    doc.GetValue5(DT_HEXKEY, &before, 56, A_PHASE, 0, 68, obj, 5);
    const int32_t lines = log->LinesWritten();
    doc.BeginUndo();
    ph.FillObjPathFromKeys(doc, obj, true, false);
    doc.AcceptUndo("phase seed");
    log->Flush();
    EXPECT_EQ(log->LinesWritten() - lines, 1);
    HexKey after;
    doc.GetValue5(DT_HEXKEY, &after, 56, A_PHASE, 0, 68, obj, 5);
    // A byte comparison covers all the fields of the sample at once, including the valid mark and
    // the key types.
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    EXPECT_EQ(doc.GetCount(A_PHASE, 0, 68, obj), 30);
    AppErrorLog = nullptr;
  }
  // These samples are outside the document, so no undo step is opened. Halfway between 0.2 and 0.4
  // lies 0.3, and frames after 20 hold 0.4.
  ph.fov[0] = FOVKey{0.2, 2, 0};
  ph.fov[20] = FOVKey{0.4, 2, 0};
  ph.FillObjFovFromKeys(doc, obj);
  EXPECT_NEAR(ph.fov[10].fov, 0.3, 1e-12);
  EXPECT_EQ(ph.fov[10].valid, 1);
  EXPECT_EQ(ph.fov[25].fov, 0.4);
}

}  // namespace
