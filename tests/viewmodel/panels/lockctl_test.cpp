/*
 * Drives the lock controls through LockControlsCommand and LockControlsSpinner, then reads the
 * outcome back from the scene, the view structure and the undo list. The fixture holds one
 * SceneDoc with a camera and a ten-frame shot; a test first fills solved or seed paths, locks or
 * weights, then picks a frame, and then sends the command. A spinner drag runs begin, change, and
 * end or cancel, and has to leave one undo step or none. Message boxes take their answer from
 * ui.answers, which must be filled before the command that asks. The last test needs no scene and
 * checks the spinner and tip tables.
 */
#include "viewmodel/panels/lockctl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "foundation/uihooks.h"
#include "prefs/prefs.h"
#include "scene/actobj.h"
#include "scene/objaxs.h"
#include "scene/objects.h"
#include "scene/objpath.h"
#include "scene/objtab.h"
#include "scene/testkit.h"
#include "scenedb/genkey.h"
#include "scenedb/iosvc.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/pathkey.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "viewmodel/panels/solverpanel.h"

namespace {

// Frames run from 0 to 9, so kFrames - 1 is the last valid index for the shot end, the playback
// range and the path loops.
constexpr int32_t kFrames = 10;
constexpr double kPi = 3.14159265358979323846;

// Records the order of the spinal calls, so a test can compare a whole drag with a list such as
// begin, drag, drag, release. Each call answers 1.
class SpinalLog final : public LockControlsHooks {
 public:
  std::vector<std::string> calls;
  int32_t SpinalBegin(SceneDoc&, int32_t kind) override {
    calls.push_back("begin " + std::to_string(kind));
    return 1;
  }
  // push_back returns void, so the comma expression yields the 1 after it as the return value.
  int32_t SpinalDrag(SceneDoc&) override { return calls.push_back("drag"), 1; }
  int32_t SpinalRelease(SceneDoc&) override { return calls.push_back("release"), 1; }
  int32_t SpinalAbort(SceneDoc&) override { return calls.push_back("abort"), 1; }
};

// In keytypes the bits under 0x3f00 mark channels that are not keyed, from 0x100 for x up to
// 0x2000 for roll. A key sample with keytypes 0 therefore has all six channels keyed, and one with
// 0x400 has all but z.
HexKey Key(double x, double y, double z, double t, double p, double r, int32_t valid, int32_t kt) {
  HexKey k;
  k.x = x, k.y = y, k.z = z, k.tilt = t, k.pan = p, k.roll = r, k.valid = valid, k.keytypes = kt;
  return k;
}

class LockCtlTest : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    MakeScene(doc);
    cam = doc.activeObject;
    shot = doc.GetInt(A_OBJECT, cam, OBJ_SHOT);
    // Writes made outside an undo block sit between a raised and a lowered suppress count here.
    // The pair must balance, because the count belongs to the document that the rest of the test
    // goes on using.
    ++doc.suppress;
    doc.SetInt(kFrames, A_SHOT, shot, SHOT_FRAMECNT);
    doc.SetInt(0, A_SHOT, shot, SHOT_START);
    doc.SetInt(kFrames - 1, A_SHOT, shot, SHOT_END);
    doc.SetDouble(36.0, A_SHOT, shot, SHOT_PLATEW);
    --doc.suppress;
    // The playback range starts equal to the shot, so a test of the playback commands has to
    // narrow or move it first.
    doc.playFirst = 0, doc.playLast = kFrames - 1;
    // The call takes no document, so the setting lives outside the fixture and is set again before
    // each test. The seed edit test compares new keys against DefaultPathKeyTypes().
    SetDefaultPathKeyTypes(1, 1);
  }
  void TearDown() override {
    // The focal length test installs a SpinalLog from its own stack. The hook has to be dropped
    // here, or a later spinner drag would call into a destroyed object.
    SetLockControlsHooks(nullptr);
    DocTest::TearDown();
  }
  // Index 0 is the newest step, so probing upwards until GetUndoText fails gives the number of
  // steps. Tests compare differences, not absolute counts, since set-up adds steps too.
  int32_t Undos() const {
    int32_t n = 0;
    Str s;
    while (doc.GetUndoText(s, n)) ++n;
    return n;
  }
  std::string Newest() const {
    Str s;
    doc.GetUndoText(s, 0);
    return s.Text();
  }
  // Runs fn inside a single undo step. That step stays on the list under the label "set-up", so a
  // test must take its baseline from Undos() after its Quiet and Path calls, not before.
  template <class Fn>
  void Quiet(Fn fn) {
    doc.BeginUndo();
    fn();
    doc.AcceptUndo("set-up");
  }
  void Frame(int32_t f) { SetCurrentFrame(doc, f); }
  int32_t NewMoving() {
    doc.BeginUndo();
    const int32_t o = NewObject(doc, true);
    doc.AcceptUndo("New object");
    return o;
  }
  // Keeps the document's activeObject and the stored SCENE_ACTOBJ in step. Setting just one would
  // leave the two naming different objects.
  void Examine(int32_t o) {
    doc.activeObject = o;
    ++doc.suppress;
    doc.SetInt(o, A_SCENE, SCENE_ACTOBJ);
    --doc.suppress;
  }
  // Mode 0 shows internal coordinates as they are, mode 1 shows (x, z, -y) and mode 2 shows (x, z,
  // y). The stored paths keep their internal axes in each mode.
  void SetAxes(int32_t mode) {
    ++doc.suppress;
    doc.SetInt(mode, A_SCENE, SCENE_AXES);
    --doc.suppress;
  }
  // Every frame of o's solved or seed path from a function of the frame.
  template <class Fn>
  void Path(int32_t o, int32_t choice, Fn fn) {
    // All ten frames go into one undo step, written in rising order. fn decides for each frame
    // whether the sample is a key or a plain valid one.
    Quiet([&] {
      for (int32_t f = 0; f < kFrames; ++f) SetObjPathKey(doc, o, f, fn(f), choice);
    });
  }
  int32_t Locks(int32_t o, int32_t f) { return GetObjAxisLockAt(doc, o, f); }
  // Flags may be combined: SPN_BEGIN | SPN_CHANGE | SPN_END performs a whole drag in one call. The
  // result becomes 1 or 0 so that ASSERT_EQ can compare it.
  int32_t Spin(int32_t id, int32_t flags, double v, int32_t keys = 0) {
    return LockControlsSpinner(doc, id, flags, v, keys) ? 1 : 0;
  }
  // Returns the bytes of the scene as written to disk, so two results are equal just when nothing
  // that gets saved has changed.
  std::string Saved(const char* name) {
    EXPECT_GT(WriteScene(doc, File(name).c_str()), 0);
    return ReadBytes(File(name));
  }
  HexKey Seed(int32_t o, int32_t f) {
    HexKey k;
    GetObjPathKey(doc, o, f, k, HEX_SEED);
    return k;
  }

  SceneDoc doc;
  int32_t cam = -1, shot = -1;
};

// ---------------------------------------------------------------- group rule

TEST_F(LockCtlTest, GroupRuleSetsClearsUnkeysAndPropagates) {
  struct Case {
    const char* what;
    int32_t id;
    int32_t before;  // lock bits set at frame 4 (keyed there) before the click
    int32_t keys, code;
    int32_t at4, keyedAt4;  // masked lock and key bits at frame 4 afterwards
    int32_t at0, at9;       // masked lock bits at frames 0 and 9
    const char* label;
  };
  // Lock bits 0x07 are the position axes and 0x38 the rotation axes. With 0x02 set before, a
  // Position click finds one lock on and clears all three, yet frame 4 keeps its keys 0x07. With
  // 0x07 set before, a Rotation click looks at 0x38 alone, finds nothing and sets all three. A
  // lock set at frame 4 holds through frame 9 but does not reach back to frame 0.
  const Case cases[] = {
      {"none set: all set", IDC_LCK_POS, 0, 0, 0, 0x07, 0x07, 0, 0x07, "All Position locks"},
      {"one set: all cleared", IDC_LCK_POS, 0x02, 0, 0, 0, 0x07, 0, 0, "All Position locks"},
      {"all set: all cleared", IDC_LCK_ROT, 0x38, 0, 0, 0, 0x38, 0, 0, "All Rotation locks"},
      {"others do not count", IDC_LCK_ROT, 0x07, 0, 0, 0x38, 0x38, 0, 0x38, "All Rotation locks"},
      {"All over six", IDC_LCK_ALL, 0x10, 0, 0, 0, 0x3f, 0, 0, "All locks"},
      {"right click unkeys", IDC_LCK_POS, 0x07, 0, 1, 0, 0, 0, 0, "All Position locks"},
      {"ctrl clears everywhere", IDC_LCK_ALL, 0x3f, LCKKEY_CTRL, 0, 0, 0, 0, 0, "All locks"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Rebuilding the scene keeps the locks of one row out of the next. The frame count and shot
    // end have to be set again afterwards, and the camera index read again, before anything is
    // locked.
    MakeScene(doc);
    cam = doc.activeObject;
    ++doc.suppress;
    doc.SetInt(kFrames, A_SHOT, shot, SHOT_FRAMECNT);
    doc.SetInt(kFrames - 1, A_SHOT, shot, SHOT_END);
    --doc.suppress;
    const int32_t mask = LockControlMask(c.id);
    // The fourth argument gives the lock states and the fifth the channels that get a key. A row
    // with before = 0 skips this, so its frame 4 has no key until the click makes one.
    if (c.before) Quiet([&] { SetObjAxisLockAt(doc, cam, 4, c.before, mask | c.before); });
    Frame(4);
    const int32_t undos = Undos();
    ASSERT_TRUE(LockControlsCommand(doc, c.id, c.code, c.keys));
    EXPECT_EQ(Undos(), undos + 1);
    EXPECT_EQ(Newest(), c.label);
    EXPECT_EQ(Locks(cam, 4) & mask, c.at4);
    // One word holds both sets: lock states in the low bits and key marks AXL_KEY_SHIFT higher.
    // After the shift the same mask fits either set.
    EXPECT_EQ((Locks(cam, 4) >> AXL_KEY_SHIFT) & mask, c.keyedAt4);
    EXPECT_EQ(Locks(cam, 0) & mask, c.at0);
    EXPECT_EQ(Locks(cam, 9) & mask, c.at9);
  }
}

TEST_F(LockCtlTest, GroupRuleShiftContinuesThePreviousFrame) {
  // The locks are on from frame 2 and off again from frame 6, so frame 5 carries 0x07. The Shift
  // click at 6 takes that state over through frame 9, while frame 1, before the first key, stays
  // unlocked.
  Quiet([&] {
    SetObjAxisLockAt(doc, cam, 2, 0x07, 0x07);
    SetObjAxisLockAt(doc, cam, 6, 0x00, 0x07);
  });
  ASSERT_EQ(Locks(cam, 8) & 0x07, 0);
  Frame(6);
  ASSERT_TRUE(LockControlsCommand(doc, IDC_LCK_POS, 0, LCKKEY_SHIFT));
  for (int32_t f = 6; f < kFrames; ++f) EXPECT_EQ(Locks(cam, f) & 0x07, 0x07) << f;
  EXPECT_EQ(Locks(cam, 1) & 0x07, 0);
}

// ---------------------------------------------------------------- key stepping

TEST_F(LockCtlTest, StepsOverLockAndWeightKeys) {
  const int32_t o = NewMoving();
  Examine(o);
  // Frame 2: a lock key of the object; 5: a weight key of tilt; 7: a
  // field-of-view weight key on the camera. A camera lock key that is not the
  // field of view does not count.
  Quiet([&] {
    SetObjAxisLockAt(doc, o, 2, AXL_X, AXL_X);
    KeyObjKeyedAttr(doc, OKA_TILT, o, 5, 30);
    KeyObjKeyedAttr(doc, OKA_FOV, cam, 7, 30);
    SetObjAxisLockAt(doc, cam, 8, AXL_X, AXL_X);
  });
  struct Case {
    int32_t from, dir, to;
  };
  // The stops are 2, 5 and 7. Going back from 2 finds no earlier key and lands on 0; going forward
  // from 7 passes the camera's x lock at 8 and lands on 9. At either end a further step stays
  // where it is.
  const Case cases[] = {{9, -1, 7}, {7, -1, 5}, {5, -1, 2}, {2, -1, 0}, {0, -1, 0},
                        {0, 1, 2},  {2, 1, 5},  {5, 1, 7},  {7, 1, 9},  {9, 1, 9}};
  for (const Case& c : cases) {
    Frame(c.from);
    // LockKeyStepTarget just computes the frame, while the command moves there. Checking both
    // shows that the buttons use the same rule, and that moving in time adds nothing to the undo
    // list.
    EXPECT_EQ(LockKeyStepTarget(doc, c.dir), c.to) << c.from << " " << c.dir;
    const int32_t undos = Undos();
    ASSERT_TRUE(LockControlsCommand(doc, c.dir < 0 ? IDC_LCK_PREV : IDC_LCK_NEXT, 0, 0));
    EXPECT_EQ(doc.currentFrame, c.to);
    EXPECT_EQ(Undos(), undos);  // no undo step
  }
}

// ---------------------------------------------------------------- "Get"

TEST_F(LockCtlTest, GetCopiesOnlyKeySamplesIntoTheSeedPath) {
  // Solved: keys at 1 and 6, plain samples elsewhere; seed: keys at 0 and 9.
  Path(cam, HEX_SOLVE, [](int32_t f) {
    return Key(f * 1.0, 2.0 * f, 3.0, 0.1 * f, 0.2, 0.3, f == 1 || f == 6 ? SAMPLE_KEY : SAMPLE_VALID, 0);
  });
  Path(cam, HEX_SEED, [](int32_t f) {
    return Key(-f, 0, 0, 0, 0, 0, f == 0 || f == 9 ? SAMPLE_KEY : SAMPLE_VALID, 0x3f);
  });
  // The answer has to be queued before the command, since the box is raised and answered inside
  // that call.
  ui.answers = {UIA_CANCEL};
  const int32_t undos = Undos();
  ASSERT_TRUE(LockControlsCommand(doc, IDC_LCK_GET, 0, 0));
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, "Get solved path and save as seed path?");
  // The low four bits hold the button set; masking them out keeps other style flags, such as an
  // icon, from affecting the comparison.
  EXPECT_EQ(ui.boxes[0].type & 15, UIB_OKCANCEL);
  EXPECT_EQ(Undos(), undos);  // cancelled: no step
  EXPECT_EQ(Seed(cam, 1).valid, SAMPLE_VALID);

  ui.answers = {UIA_OK};
  ASSERT_TRUE(LockControlsCommand(doc, IDC_LCK_GET, 0, 0));
  EXPECT_EQ(Undos(), undos + 1);
  EXPECT_EQ(Newest(), "Get solved path and save as seed path");
  for (int32_t f : {1, 6}) {
    const HexKey s = Seed(cam, f);
    EXPECT_EQ(s.valid, SAMPLE_KEY) << f;
    EXPECT_DOUBLE_EQ(s.x, f * 1.0);
    EXPECT_DOUBLE_EQ(s.y, 2.0 * f);
    EXPECT_DOUBLE_EQ(s.tilt, 0.1 * f);
  }
  // Plain solved samples are not copied: frame 3 stays a re-interpolated sample.
  EXPECT_EQ(Seed(cam, 3).valid, SAMPLE_VALID);
  // Solved y at frame 3 is 2 * 3 = 6. The seed keys around it, frames 1 and 6, now hold 2 and 12,
  // and a straight line between them would also give 6 at frame 3. The check therefore depends on
  // the seed path being interpolated along a curve.
  EXPECT_NE(Seed(cam, 3).y, 6.0);
  // The old seed keys at 0 and 9 survive because the solved path has no key there. Frame 9 tells
  // them apart: the seed holds -9 where the solved path holds 9.
  EXPECT_EQ(Seed(cam, 0).valid, SAMPLE_KEY);
  EXPECT_DOUBLE_EQ(Seed(cam, 0).x, 0.0);
  EXPECT_DOUBLE_EQ(Seed(cam, 9).x, -9.0);
}

TEST_F(LockCtlTest, GetOverPlaybackAndOneFrame) {
  // Solved x is 10 + f and each sample is a key, while the seed path starts with no keys. A seed
  // key found later must therefore come from a Get, and its x tells which frame it was copied
  // from.
  Path(cam, HEX_SOLVE, [](int32_t f) { return Key(10.0 + f, 0, 0, 0, 0, 0, SAMPLE_KEY, 0); });
  Path(cam, HEX_SEED, [](int32_t) { return Key(0, 0, 0, 0, 0, 0, SAMPLE_VALID, 0x3f); });
  // A playback range outside the shot: nothing asked, no step.
  doc.playFirst = 20, doc.playLast = 25;
  const int32_t undos = Undos();
  EXPECT_FALSE(LockGet(doc, LGET_PATH, LGET_PLAYBACK));
  EXPECT_TRUE(ui.boxes.empty());
  EXPECT_EQ(Undos(), undos);
  // Playback 3..5: only those frames.
  doc.playFirst = 3, doc.playLast = 5;
  ui.answers = {UIA_OK};
  ASSERT_TRUE(LockControlsCommand(doc, IDC_LCK_GET_PB, 0, 0));
  EXPECT_EQ(Newest(), "Get solved path and save as seed path");
  // Both ends of the playback range count: 3, 4 and 5 become keys, while 2 and 6 do not.
  for (int32_t f = 0; f < kFrames; ++f) EXPECT_EQ(Seed(cam, f).valid == SAMPLE_KEY, f >= 3 && f <= 5) << f;
  // One frame asks nothing.
  ui.boxes.clear();
  Frame(8);
  ASSERT_TRUE(LockControlsCommand(doc, IDC_LCK_GET_1F, 0, 0));
  EXPECT_TRUE(ui.boxes.empty());
  EXPECT_EQ(Newest(), "Get 1f solved path and save as seed path");
  EXPECT_EQ(Seed(cam, 8).valid, SAMPLE_KEY);
  // 10 + 8 = 18, the solved x of the current frame. Frame 7 next to it stays a plain sample, so
  // the copy did not spread.
  EXPECT_DOUBLE_EQ(Seed(cam, 8).x, 18.0);
  EXPECT_EQ(Seed(cam, 7).valid, SAMPLE_VALID);
}

TEST_F(LockCtlTest, GetWithoutSolvedSamplesKeepsTheSeedKeys) {
  Path(cam, HEX_SEED, [](int32_t f) {
    return Key(f, 1, 2, 0, 0, 0, f % 3 == 0 ? SAMPLE_KEY : SAMPLE_VALID, 0x3f);
  });
  std::vector<HexKey> before;
  // The snapshot must be taken before the command, as Seed() reads the live path. With no solved
  // samples to copy, the command still reports success, and the keys at 0, 3, 6 and 9 must keep
  // their x.
  for (int32_t f = 0; f < kFrames; ++f) before.push_back(Seed(cam, f));
  ui.answers = {UIA_OK};
  ASSERT_TRUE(LockControlsCommand(doc, IDC_LCK_GET, 0, 0));
  for (int32_t f = 0; f < kFrames; f += 3) {
    EXPECT_EQ(Seed(cam, f).valid, SAMPLE_KEY);
    EXPECT_DOUBLE_EQ(Seed(cam, f).x, before[f].x);
  }
}

TEST_F(LockCtlTest, GetFovCopiesSolvedKeys) {
  Quiet([&] {
    for (int32_t f = 0; f < kFrames; ++f) {
      // Solved values are 0.52 at frame 2 and 0.57 at frame 7, both far from the seed's 0.9, so a
      // copied key cannot be mistaken for an old one. Frame 4 has a solved value but no key, and
      // so must not become a seed key.
      SetObjFovHist(doc, cam, f, 0.5 + 0.01 * f, f == 2 || f == 7 ? SAMPLE_KEY : SAMPLE_VALID);
      SetObjFovSeed(doc, cam, f, 0.9, f == 0 ? SAMPLE_KEY : SAMPLE_VALID);
    }
  });
  ui.answers = {UIA_OK};
  ASSERT_TRUE(LockControlsCommand(doc, IDC_LCK_FOV_GET, 0, 0));
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, "Get solved FOV and save as seed FOV?");
  EXPECT_EQ(Newest(), "Get solved FOV and save as seed FOV");
  for (int32_t f : {2, 7}) {
    double v = 0;
    EXPECT_EQ(GetObjFovSeedKey(doc, cam, f, v), SAMPLE_KEY);
    EXPECT_DOUBLE_EQ(v, 0.5 + 0.01 * f);
  }
  double v = 0;
  EXPECT_EQ(GetObjFovSeedKey(doc, cam, 4, v), SAMPLE_VALID);
}

TEST_F(LockCtlTest, GetDistanceFromTheOriginForACameraAndFromTheCameraForAnObject) {
  // Camera at (3, 4, 12) on frame 5: 13 from the origin.
  Path(cam, HEX_SOLVE, [](int32_t f) { return Key(3, 4, 12, 0, 0, 0, f == 5 ? SAMPLE_KEY : SAMPLE_VALID, 0); });
  Frame(5);
  ASSERT_TRUE(LockControlsCommand(doc, IDC_LCK_DIST_GET_1F, 0, 0));
  EXPECT_EQ(Newest(), "Get 1f solved distance and save as constraint");
  // sqrt(3 * 3 + 4 * 4 + 12 * 12) = sqrt(169) = 13.
  EXPECT_NEAR(GetObjDistCns(doc, cam, 5), 13.0, 1e-12);
  // An object at (1, 2, 3) with the camera at (3, 4, 12): |(-2, -2, -9)| = sqrt(89).
  const int32_t o = NewMoving();
  Examine(o);
  Path(o, HEX_SOLVE, [](int32_t) { return Key(1, 2, 3, 0, 0, 0, SAMPLE_KEY, 0); });
  ui.answers = {UIA_OK};
  ASSERT_TRUE(LockControlsCommand(doc, IDC_LCK_DIST_GET, 0, 0));
  // The list was not cleared since the test began, so a count of one also shows that the one-frame
  // command above asked nothing.
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, "Get solved distance and save as constraint?");
  for (int32_t f = 0; f < kFrames; ++f) EXPECT_NEAR(GetObjDistCns(doc, o, f), std::sqrt(89.0), 1e-12) << f;
}

// ---------------------------------------------------------------- seed values

TEST_F(LockCtlTest, AxisModesSwapTheRowsAndTheirBits) {
  struct Case {
    int32_t mode;
    bool swapped;
    int32_t x, y, z;
  };
  // In modes 1 and 2 the Y row edits internal z and the Z row internal y, so the bits 0x200 and
  // 0x400 change places. The two modes differ in the sign of a value, not in its bit, and the
  // angle rows keep their bits in all three.
  const Case cases[] = {{0, false, 0x100, 0x200, 0x400}, {1, true, 0x100, 0x400, 0x200}, {2, true, 0x100, 0x400, 0x200}};
  for (const Case& c : cases) {
    EXPECT_EQ(LockRowsSwapped(c.mode), c.swapped);
    EXPECT_EQ(SeedChannelBit(IDC_LCK_SEED_X, c.mode), c.x);
    EXPECT_EQ(SeedChannelBit(IDC_LCK_SEED_Y, c.mode), c.y);
    EXPECT_EQ(SeedChannelBit(IDC_LCK_SEED_Z, c.mode), c.z);
    EXPECT_EQ(SeedChannelBit(IDC_LCK_SEED_TILT, c.mode), 0x800);
    EXPECT_EQ(SeedChannelBit(IDC_LCK_SEED_PAN, c.mode), 0x1000);
    EXPECT_EQ(SeedChannelBit(IDC_LCK_SEED_ROLL, c.mode), 0x2000);
  }
}

TEST_F(LockCtlTest, SeedValuesShowUserCoordinatesAndTheirMarks) {
  // Internal (1, 2, 3); only z not keyed.
  Path(cam, HEX_SEED, [](int32_t) { return Key(1, 2, 3, 0.1, 0.2, 0.3, SAMPLE_KEY, 0x400); });
  struct Case {
    int32_t mode;
    double x, y, z;  // user coordinates: mode 1 (x, z, -y), mode 2 (x, z, y)
    int32_t xk, yk, zk;
  };
  // The key mark has to travel with the value. In mode 0 the unkeyed internal z is the Z row; in
  // modes 1 and 2 it shows in the Y row as 3 with mark 0, and the Z row shows internal y as -2 or
  // 2 with mark 1.
  const Case cases[] = {{0, 1, 2, 3, 1, 1, 0}, {1, 1, 3, -2, 1, 0, 1}, {2, 1, 3, 2, 1, 0, 1}};
  for (const Case& c : cases) {
    SetAxes(c.mode);
    LockControlsView v;
    LockControlsValues(doc, &v);
    EXPECT_NEAR(v.Spinner(IDC_LCK_SEED_X)->value, c.x, 1e-12) << c.mode;
    EXPECT_NEAR(v.Spinner(IDC_LCK_SEED_Y)->value, c.y, 1e-12) << c.mode;
    EXPECT_NEAR(v.Spinner(IDC_LCK_SEED_Z)->value, c.z, 1e-12) << c.mode;
    EXPECT_EQ(v.Spinner(IDC_LCK_SEED_X)->keyed, c.xk);
    EXPECT_EQ(v.Spinner(IDC_LCK_SEED_Y)->keyed, c.yk) << c.mode;
    EXPECT_EQ(v.Spinner(IDC_LCK_SEED_Z)->keyed, c.zk) << c.mode;
    EXPECT_NEAR(v.Spinner(IDC_LCK_SEED_TILT)->value, 0.1, 1e-12);
    EXPECT_NEAR(v.Spinner(IDC_LCK_SEED_PAN)->value, 0.2, 1e-12);
    EXPECT_NEAR(v.Spinner(IDC_LCK_SEED_ROLL)->value, 0.3, 1e-12);
  }
}

TEST_F(LockCtlTest, RightClickOnTheYSeedOfAYUpSceneUnkeysZ) {
  Path(cam, HEX_SEED, [](int32_t) { return Key(1, 2, 3, 0, 0, 0, SAMPLE_KEY, 0); });
  SetAxes(1);
  Frame(4);
  ASSERT_EQ(Spin(IDC_LCK_SEED_Y, SPN_KEYCLICK, 0), 1);
  EXPECT_EQ(Newest(), "Deleted seed path key");
  // The click marks internal z, bit 0x400, as not keyed. The sample remains a key because the
  // other five channels still are.
  EXPECT_EQ(Seed(cam, 4).keytypes & 0x3f00, 0x400);
  EXPECT_EQ(Seed(cam, 4).valid, SAMPLE_KEY);
}

TEST_F(LockCtlTest, SeedEditMakesAKeyOfXYZOnly) {
  Path(cam, HEX_SEED, [](int32_t f) { return Key(f, 0, 0, 0, 0, 0, SAMPLE_VALID, 0); });
  Frame(4);
  const int32_t undos = Undos();
  // Begin, two changes and end form one undo step. The second change replaces the first, so the
  // key holds 8.5 and not 7.
  ASSERT_EQ(Spin(IDC_LCK_SEED_X, SPN_BEGIN, 0), 1);
  ASSERT_EQ(Spin(IDC_LCK_SEED_X, SPN_CHANGE, 7.0), 1);
  ASSERT_EQ(Spin(IDC_LCK_SEED_X, SPN_CHANGE, 8.5), 1);
  ASSERT_EQ(Spin(IDC_LCK_SEED_X, SPN_END, 8.5), 1);
  EXPECT_EQ(Undos(), undos + 1);
  EXPECT_EQ(Newest(), "L/R Value");
  const HexKey s = Seed(cam, 4);
  EXPECT_EQ(s.valid, SAMPLE_KEY);
  // 0x3800 is 0x800 + 0x1000 + 0x2000, the tilt, pan and roll bits. Frame 4 was a plain sample
  // before the drag, so a position edit turns it into a key for the position channels alone.
  EXPECT_EQ(s.keytypes, DefaultPathKeyTypes() | 0x3800);  // tilt, pan and roll stay not keyed
  EXPECT_DOUBLE_EQ(s.x, 8.5);
  // In a Y-up scene the "Z" row is minus internal y.
  SetAxes(1);
  // The sign has to be turned on the way in as well: the user's 5 is stored as internal y = -5.
  // The x from the earlier drag must survive this edit.
  ASSERT_EQ(Spin(IDC_LCK_SEED_Z, SPN_BEGIN | SPN_CHANGE | SPN_END, 5.0), 1);
  EXPECT_EQ(Newest(), "U/D Value");
  EXPECT_DOUBLE_EQ(Seed(cam, 4).y, -5.0);
  EXPECT_DOUBLE_EQ(Seed(cam, 4).x, 8.5);
  // An angle edit clears the rotation bits.
  ASSERT_EQ(Spin(IDC_LCK_SEED_PAN, SPN_BEGIN | SPN_CHANGE | SPN_END, 0.25), 1);
  EXPECT_EQ(Newest(), "Pan Value");
  // The pan edit clears all three rotation bits at once, and the position channels were keyed
  // already, so no bit under 0x3f00 remains.
  EXPECT_EQ(Seed(cam, 4).keytypes & 0x3f00, 0);
  EXPECT_DOUBLE_EQ(Seed(cam, 4).pan, 0.25);
}

// ---------------------------------------------------------------- field of view

TEST_F(LockCtlTest, FovAndFocalLengthRoundTrip) {
  const double w = CurrentObjHooks().ShotPaddedPlateWidth(doc, shot);
  ASSERT_DOUBLE_EQ(w, 36.0);
  for (double deg : {1.0, 10.0, 45.0, 60.0, 90.0, 135.0}) {
    const double fov = deg * kPi / 180;
    const double focal = FovToFocal(doc, cam, fov);
    // Half the plate width over the tangent of half the angle: at 90 degrees this is 18 / tan(45
    // degrees) = 18. The tolerance scales with the focal length, which at 1 degree is above 2000.
    EXPECT_NEAR(focal, w / 2 / std::tan(fov / 2), 1e-9 * focal) << deg;
    EXPECT_NEAR(FocalToFov(doc, cam, focal), fov, 1e-12) << deg;
  }
  for (double focal : {1.0, 20.0, 35.0, 135.0, 1000.0})
    EXPECT_NEAR(FovToFocal(doc, cam, FocalToFov(doc, cam, focal)), focal, 1e-12 * focal) << focal;
}

TEST_F(LockCtlTest, FocalLengthDragKeysTheSeedFovThroughASpinalDrag) {
  SpinalLog spinal;
  SetLockControlsHooks(&spinal);
  // No frame starts with a key, so the key found at frame 3 afterwards can only come from the
  // drag.
  Quiet([&] { for (int32_t f = 0; f < kFrames; ++f) SetObjFovSeed(doc, cam, f, 0.8, SAMPLE_VALID); });
  Frame(3);
  const int32_t undos = Undos();
  ASSERT_EQ(Spin(IDC_LCK_SEED_FL, SPN_BEGIN, 35), 1);
  ASSERT_EQ(Spin(IDC_LCK_SEED_FL, SPN_CHANGE, 40), 1);
  ASSERT_EQ(Spin(IDC_LCK_SEED_FL, SPN_CHANGE, 50), 1);
  ASSERT_EQ(Spin(IDC_LCK_SEED_FL, SPN_END, 50), 1);
  // Begin opens the spinal drag without a drag call of its own, each change sends one, and the end
  // releases it.
  EXPECT_EQ(spinal.calls, (std::vector<std::string>{"begin 5", "drag", "drag", "release"}));
  EXPECT_EQ(Undos(), undos + 1);
  EXPECT_EQ(Newest(), "Focal Length");
  double v = 0;
  EXPECT_EQ(GetObjFovSeedKey(doc, cam, 3, v), SAMPLE_KEY);
  // The spinner shows a focal length but the scene stores an angle: 50 on a 36 wide plate becomes
  // 2 * atan(18 / 50). This is why both the FL and the FOV spinner show a key below.
  EXPECT_NEAR(v, 2 * std::atan(36.0 / 2 / 50), 1e-12);
  LockControlsView view;
  LockControlsValues(doc, &view);
  EXPECT_NEAR(view.Spinner(IDC_LCK_SEED_FL)->value, 50, 1e-9);
  EXPECT_EQ(view.Spinner(IDC_LCK_SEED_FL)->keyed, 1);
  EXPECT_EQ(view.Spinner(IDC_LCK_SEED_FOV)->keyed, 1);
  // A cancelled field-of-view drag aborts the spinal drag and leaves nothing.
  spinal.calls.clear();
  ASSERT_EQ(Spin(IDC_LCK_SEED_FOV, SPN_BEGIN, 0.5), 1);
  ASSERT_EQ(Spin(IDC_LCK_SEED_FOV, SPN_CHANGE, 0.7), 1);
  ASSERT_EQ(Spin(IDC_LCK_SEED_FOV, SPN_CANCEL, 0.7), 1);
  EXPECT_EQ(spinal.calls, (std::vector<std::string>{"begin 5", "drag", "abort"}));
  // A cancel must add no undo step and must bring back the previous key, the angle for focal
  // length 50, not merely remove the one being dragged.
  EXPECT_EQ(Undos(), undos + 1);
  EXPECT_EQ(GetObjFovSeedKey(doc, cam, 3, v), SAMPLE_KEY);
  EXPECT_NEAR(v, 2 * std::atan(36.0 / 2 / 50), 1e-12);
  // A weight drag opens no spinal drag.
  spinal.calls.clear();
  ASSERT_EQ(Spin(IDC_LCK_LR_WEI, SPN_BEGIN | SPN_CHANGE | SPN_END, 30), 1);
  EXPECT_TRUE(spinal.calls.empty());
}

// ---------------------------------------------------------------- weights and drags

TEST_F(LockCtlTest, WeightSpinnersKeyTheirChannels) {
  const int32_t o = NewMoving();
  Examine(o);
  Frame(2);
  struct Case {
    int32_t id;
    std::vector<int32_t> channels;
    const char* label;
  };
  // Channels 0 to 2 are the position weights, 3 to 5 the rotation weights, 6 the field of view and
  // 7 the distance. A group spinner writes one value to each of its channels.
  const Case cases[] = {
      {IDC_LCK_LR_WEI, {0}, "L/R Weight"},           {IDC_LCK_FB_WEI, {1}, "F/B Weight"},
      {IDC_LCK_UD_WEI, {2}, "U/D Weight"},           {IDC_LCK_POS_WEI, {0, 1, 2}, "Position Weight"},
      {IDC_LCK_TILT_WEI, {3}, "Tilt Weight"},        {IDC_LCK_PAN_WEI, {4}, "Pan Weight"},
      {IDC_LCK_ROLL_WEI, {5}, "Roll Weight"},        {IDC_LCK_ROT_WEI, {3, 4, 5}, "Rotation Weight"},
      {IDC_LCK_ALL_WEI, {0, 1, 2, 3, 4, 5}, "All Weights"}, {IDC_LCK_FOV_WEI, {6}, "Focal Weight"},
      {IDC_LCK_DIST_WEI, {7}, "Distance Weight"},
  };
  double v = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The value rises from 15 to 65 over the rows, so no row can pass on a value left by an
    // earlier one. The first change sends v - 3, which the second must replace.
    v += 5;
    ASSERT_EQ(Spin(c.id, SPN_BEGIN, 0), 1);
    ASSERT_EQ(Spin(c.id, SPN_CHANGE, v - 3), 1);
    ASSERT_EQ(Spin(c.id, SPN_CHANGE, v), 1);
    ASSERT_EQ(Spin(c.id, SPN_END, v), 1);
    EXPECT_EQ(Newest(), c.label);
    for (int32_t k : c.channels) {
      // The field-of-view channel is read from the camera even while another object is examined;
      // the other channels belong to the object.
      const int32_t t = k == OKA_FOV ? cam : o;
      EXPECT_DOUBLE_EQ(GetObjKeyedAttr(doc, k, t, 2), v) << k;
      EXPECT_GE(FindObjKeyedAttrKey(doc, k, t, 2), 0);
    }
    LockControlsView view;
    LockControlsValues(doc, &view);
    EXPECT_DOUBLE_EQ(view.Spinner(c.id)->value, v);
    EXPECT_EQ(view.Spinner(c.id)->keyed, 1);
  }
  // The field-of-view weight lives on the camera, not the object.
  EXPECT_LT(FindObjKeyedAttrKey(doc, OKA_FOV, o, 2), 0);
}

TEST_F(LockCtlTest, GroupWeightsShowTheLargestAndMarkWhenAllAreKeyed) {
  Quiet([&] {
    KeyObjKeyedAttr(doc, 0, cam, 3, 10);
    KeyObjKeyedAttr(doc, 1, cam, 3, 70);
    KeyObjKeyedAttr(doc, 3, cam, 3, 20);
    KeyObjKeyedAttr(doc, 4, cam, 3, 25);
    KeyObjKeyedAttr(doc, 5, cam, 3, 30);
  });
  Frame(3);
  LockControlsView v;
  LockControlsValues(doc, &v);
  // Keyed position weights are 10 and 70, so the group shows 70. The missing key in channel 2
  // clears the mark here and for the All spinner, while rotation, with 20, 25 and 30 keyed, shows
  // 30 with its mark.
  EXPECT_DOUBLE_EQ(v.Spinner(IDC_LCK_POS_WEI)->value, 70);
  EXPECT_EQ(v.Spinner(IDC_LCK_POS_WEI)->keyed, 0);  // channel 2 has no key
  EXPECT_DOUBLE_EQ(v.Spinner(IDC_LCK_ROT_WEI)->value, 30);
  EXPECT_EQ(v.Spinner(IDC_LCK_ROT_WEI)->keyed, 1);
  EXPECT_DOUBLE_EQ(v.Spinner(IDC_LCK_ALL_WEI)->value, 70);
  EXPECT_EQ(v.Spinner(IDC_LCK_ALL_WEI)->keyed, 0);
  EXPECT_EQ(v.caption, "Hard and Soft Lock Controls - Camera01");
}

TEST_F(LockCtlTest, LitButtonsAndTheFovButtonsState) {
  // The mask 0x3ff keys all ten channels, but just four of them are locked. A button must
  // therefore light for a lock that is on, not for a key that exists.
  Quiet([&] { SetObjAxisLockAt(doc, cam, 0, AXL_Y | AXL_PAN | AXL_DIST | AXL_ZWT, 0x3ff); });
  struct Case {
    int32_t lensMode;
    bool enabled;
  };
  for (const Case c : {Case{0, false}, Case{1, false}, Case{2, true}, Case{3, false}}) {
    ++doc.suppress;
    doc.SetInt(c.lensMode, A_OBJECT, cam, OBJ_LENSMODE);
    --doc.suppress;
    LockControlsView v;
    LockControlsValues(doc, &v);
    EXPECT_EQ(v.fovEnabled != 0, c.enabled) << c.lensMode;
    EXPECT_EQ(v.zwt, 1);
    for (int32_t i = 0; i < kLockButtonCount; ++i) {
      const int32_t id = kLockButtons[i];
      // A group button lights when at least one member is locked: y lights Position, pan lights
      // Rotation, and either lights All. The ZWT lock has no lit button in this list and is read
      // from v.zwt instead.
      const bool want = id == IDC_LCK_FB || id == IDC_LCK_PAN || id == IDC_LCK_DIST || id == IDC_LCK_POS ||
                        id == IDC_LCK_ROT || id == IDC_LCK_ALL;
      EXPECT_EQ(v.lit[i] != 0, want) << id;
    }
  }
  // A moving object never enables them.
  const int32_t o = NewMoving();
  Examine(o);
  LockControlsView v;
  LockControlsValues(doc, &v);
  EXPECT_EQ(v.fovEnabled, 0);
}

TEST_F(LockCtlTest, CancelledDragLeavesTheSceneUnchanged) {
  Quiet([&] { KeyObjKeyedAttr(doc, 0, cam, 0, 60); });
  Frame(5);
  const int32_t undos = Undos();
  const std::string before = Saved("before.zvj");
  // One control of each storage kind: a weight curve, the distance constraint, the seed path and
  // the seed field of view. Each has to restore its own data on cancel.
  for (int32_t id : {IDC_LCK_LR_WEI, IDC_LCK_DIST_VALUE, IDC_LCK_SEED_Y, IDC_LCK_SEED_FOV}) {
    ASSERT_EQ(Spin(id, SPN_BEGIN, 0), 1);
    ASSERT_EQ(Spin(id, SPN_CHANGE, 0.3), 1);
    ASSERT_EQ(Spin(id, SPN_CHANGE, 0.4), 1);
    ASSERT_EQ(Spin(id, SPN_CANCEL, 0.4), 1);
    // The open undo block and the record of the dragged control must both be closed, or the next
    // drag would start in the middle of this one.
    EXPECT_EQ(doc.holding, 0);
    EXPECT_EQ(LockDragControl(), 0);
    EXPECT_TRUE(Saved("after.zvj") == before) << id;
  }
  EXPECT_EQ(Undos(), undos);
}

TEST_F(LockCtlTest, StrayNotificationsAreIgnored) {
  const int32_t undos = Undos();
  // An unknown id is refused even with a complete set of flags. A change or an end without a begin
  // is refused too, and neither may open an undo block.
  EXPECT_FALSE(LockControlsSpinner(doc, 1234, SPN_BEGIN | SPN_CHANGE | SPN_END, 1, 0));
  EXPECT_FALSE(LockControlsSpinner(doc, IDC_LCK_LR_WEI, SPN_CHANGE, 1, 0));  // no drag open
  EXPECT_FALSE(LockControlsSpinner(doc, IDC_LCK_LR_WEI, SPN_END, 1, 0));
  EXPECT_EQ(doc.holding, 0);
  EXPECT_EQ(Undos(), undos);
  EXPECT_FALSE(LockControlsCommand(doc, 1234, 0, 0));
}

// ---------------------------------------------------------------- deletions

TEST_F(LockCtlTest, RightClickDeletionsAndTheirLabels) {
  const int32_t o = NewMoving();
  Examine(o);
  struct Case {
    int32_t id;
    const char* label;
  };
  const Case cases[] = {
      {IDC_LCK_LR_WEI, "Deleted L/R Weight Key"},        {IDC_LCK_FB_WEI, "Deleted F/B Weight Key"},
      {IDC_LCK_UD_WEI, "Deleted U/D Weight Key"},        {IDC_LCK_POS_WEI, "Deleted Position Weight Keys"},
      {IDC_LCK_TILT_WEI, "Deleted Tilt Weight Key"},     {IDC_LCK_PAN_WEI, "Deleted Pan Weight Key"},
      {IDC_LCK_ROLL_WEI, "Deleted Roll Weight Key"},     {IDC_LCK_ROT_WEI, "Deleted Rotation Weight Keys"},
      {IDC_LCK_FOV_WEI, "Deleted FOV/FL Weight Key"},    {IDC_LCK_ALL_WEI, "Deleted All Weight Keys"},
      {IDC_LCK_DIST_WEI, "Deleted Distance Weight Key"}, {IDC_LCK_DIST_VALUE, "Deleted Distance Constraint Key"},
  };
  // Runs again for each click, because the click before it removed keys. Weights become 42, 44 and
  // 46 and distances 12, 14 and 16 at frames 2, 4 and 6.
  auto keyAll = [&] {
    Quiet([&] {
      for (int32_t f : {2, 4, 6})
        for (int32_t k = 0; k < OKA_COUNT; ++k) KeyObjKeyedAttr(doc, k, k == OKA_FOV ? cam : o, f, 40 + f);
      for (int32_t f : {2, 4, 6}) KeyObjDistCns(doc, o, f, 10 + f);
    });
  };
  struct Mode {
    int32_t keys;
    bool at2, at4, at6;  // keys left afterwards
  };
  // With the current frame at 4, a plain click takes the key there and leaves 2 and 6. Shift also
  // takes the later key at 6 but keeps the one at 2.
  for (const Mode m : {Mode{0, true, false, true}, Mode{LCKKEY_SHIFT, true, false, false},
                       Mode{LCKKEY_CTRL, false, false, false}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.label) + " keys " + std::to_string(m.keys));
      keyAll();
      Frame(4);
      LockControlsView v;
      LockControlsValues(doc, &v);
      ASSERT_EQ(v.Spinner(c.id)->keyed, 1);
      const int32_t undos = Undos();
      ASSERT_EQ(Spin(c.id, SPN_KEYCLICK, 0, m.keys), 1);
      EXPECT_EQ(Undos(), undos + 1);
      EXPECT_EQ(Newest(), c.label);
      int32_t ch[6];
      const int32_t n = LockWeightChannels(c.id, ch);
      // Tells whether the control has a key at exactly frame f. The distance value is looked up in
      // its own curve; a weight control needs a key in each of its channels, so false means that
      // at least one lacks it.
      auto has = [&](int32_t f) {
        if (c.id == IDC_LCK_DIST_VALUE) {
          GenKeyCurve curve(&doc, 1, A_OBJECT, o, OBJ_DISTCNS);
          for (int32_t i = 0; i < curve.nkeys; ++i)
            if (curve.keys[i].frame == f) return true;
          return false;
        }
        bool all = true;
        for (int32_t i = 0; i < n; ++i) all = all && FindObjKeyedAttrKey(doc, ch[i], ch[i] == OKA_FOV ? cam : o, f) >= 0;
        return all;
      };
      if (m.keys != LCKKEY_CTRL) EXPECT_EQ(has(2), m.at2);
      EXPECT_EQ(has(4), m.at4);
      EXPECT_EQ(has(6), m.at6);
    }
  }
}

TEST_F(LockCtlTest, RightClickOnFovAndSeedSpinners) {
  Path(cam, HEX_SEED, [](int32_t) { return Key(1, 2, 3, 0, 0, 0, SAMPLE_KEY, 0); });
  // Keys of 0.7 at 0 and 9 and one of 0.9 at 4: without the middle key frame 4 reads 0.7.
  Quiet([&] {
    // Deleting the key at 4 leaves 0.7 at both ends, so the sample there must be interpolated
    // again. A stale 0.9 would show that just the key mark had been removed.
    for (int32_t f = 0; f < kFrames; ++f)
      SetObjFovSeed(doc, cam, f, f == 4 ? 0.9 : 0.7, f == 0 || f == 4 || f == 9 ? SAMPLE_KEY : SAMPLE_VALID);
  });
  Frame(4);
  ASSERT_EQ(Spin(IDC_LCK_SEED_FL, SPN_KEYCLICK, 0), 1);
  EXPECT_EQ(Newest(), "Deleted FOV key");
  double v = 0;
  EXPECT_EQ(GetObjFovSeedKey(doc, cam, 4, v), SAMPLE_VALID);
  EXPECT_NEAR(v, 0.7, 1e-12);
  EXPECT_EQ(GetObjFovSeedKey(doc, cam, 0, v), SAMPLE_KEY);
  struct Case {
    int32_t id, bit;
  };
  for (const Case c : {Case{IDC_LCK_SEED_X, 0x100}, Case{IDC_LCK_SEED_Y, 0x200}, Case{IDC_LCK_SEED_Z, 0x400},
                       Case{IDC_LCK_SEED_TILT, 0x800}, Case{IDC_LCK_SEED_PAN, 0x1000},
                       Case{IDC_LCK_SEED_ROLL, 0x2000}}) {
    // Read again for each row because the bits add up: 0x100 after X, 0x300 after Y, and so on.
    // Each click may add its own bit and must leave the earlier ones set.
    const int32_t before = Seed(cam, 4).keytypes;
    ASSERT_EQ(Spin(c.id, SPN_KEYCLICK, 0, LCKKEY_CTRL), 1);  // Ctrl does not widen it
    EXPECT_EQ(Newest(), "Deleted seed path key");
    EXPECT_EQ(Seed(cam, 4).keytypes, before | c.bit) << c.id;
    // Frame 3 is a full key next to the clicked one; none of its channels may lose a key, even
    // with Ctrl held.
    EXPECT_EQ(Seed(cam, 3).keytypes & 0x3f00, 0) << c.id;
  }
}

// ---------------------------------------------------------------- tables

TEST(LockCtlTables, SpinnerSetUp) {
  LockSpinnerDef d[kLockSpinnerCount];
  LockSpinnerDefs(200.0, d);
  // An id missing from the table records a failure and returns the first entry, so the reference
  // stays valid and the remaining rows are still checked.
  auto find = [&](int32_t id) -> const LockSpinnerDef& {
    for (const LockSpinnerDef& s : d)
      if (s.id == id) return s;
    ADD_FAILURE() << id;
    return d[0];
  };
  // Angle spinners keep their limits, reset and step in radians, so the degree values of the table
  // are converted: a reset of 45 degrees is about 0.785.
  const double deg = kPi / 180;
  struct Case {
    int32_t id, kind;
    double minimum, maximum, reset, step;
  };
  const Case cases[] = {
      {IDC_LCK_LR_WEI, LSK_NUMBER, 0, 120, 0, 0.5},        {IDC_LCK_ALL_WEI, LSK_NUMBER, 0, 120, 0, 0.5},
      {IDC_LCK_FOV_WEI, LSK_NUMBER, 0, 120, 0, 0.5},       {IDC_LCK_DIST_WEI, LSK_NUMBER, 0, 120, 60, 0.5},
      {IDC_LCK_SEED_X, LSK_DISTANCE, -1e30, 1e30, 0, 1.0}, {IDC_LCK_DIST_VALUE, LSK_DISTANCE, -1e30, 1e30, 20, 1.0},
      {IDC_LCK_SEED_PAN, LSK_ANGLE, -1e30, 1e30, 0, 0.05 * deg},
      {IDC_LCK_SEED_FOV, LSK_ANGLE, 1 * deg, 135 * deg, 45 * deg, 0.01 * deg},
      {IDC_LCK_SEED_FL, LSK_NUMBER, 1, 1000, 35, 0.02},
  };
  for (const Case& c : cases) {
    const LockSpinnerDef& s = find(c.id);
    EXPECT_EQ(s.kind, c.kind) << c.id;
    EXPECT_DOUBLE_EQ(s.minimum, c.minimum) << c.id;
    EXPECT_DOUBLE_EQ(s.maximum, c.maximum) << c.id;
    EXPECT_DOUBLE_EQ(s.reset, c.reset) << c.id;
    EXPECT_DOUBLE_EQ(s.step, c.step) << c.id;
  }
  // The pointer is tested before it is read, so a tip with a null text fails the check instead of
  // crashing it; an empty text fails as well.
  for (const LockTip& t : kLockTips) EXPECT_TRUE(t.text && *t.text) << t.id;
}

}  // namespace
