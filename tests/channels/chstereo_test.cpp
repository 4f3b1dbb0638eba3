// Stereo channels: the pair list, the sub-rows' layout, the geometry of the
// solved cameras against numpy's closed form from the two stored camera
// transforms, differences against values, and the lock, weight and value
// edits with undo to the same bytes.
#include "channels/chstereo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "bundle/stereogeom.h"
#include "channels/chkit.h"
#include "channels/chphase.h"
#include "channels/chtree.h"
#include "phases/phaserows.h"
#include "scene/objects.h"
#include "scene/objpath.h"
#include "scene/shotstereo.h"
#include "scenedb/genkey.h"
#include "scenedb/objattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "tracking/stereogeom.h"
#include "support/pyrun.h"
#include "support/tempdir.h"
#include "support/trkscene.h"

namespace {

using namespace zv;

// Frames are numbered from 0, so the last valid one is 29 and frame 30 serves as the first one out
// of range.
constexpr int32_t kFrames = 30;
constexpr int32_t kGap = 7;  // the left camera has no solved pose here
// Degrees per radian. Channel 0, the distance, is shown as stored; channels 1 to 5 are angles,
// stored in radians and shown in degrees.
constexpr double kDeg = 57.29577951308232;


// The known relation of the generated rig at frame f.
StereoGeometry Known(int32_t f) {
  // Each component follows its own line in f, so swapped channels or a frame off by one would
  // show. At f = 10 the distance is 0.075, direction 0, elevation -0.01, vergence 0.01, tilt 0.01
  // and roll 0.005. The distance stays positive over all frames, which the script needs because it
  // recovers it as a vector length.
  StereoGeometry g;
  g.iod = 0.065 + 0.001 * f;
  g.direction = 0.01 * f - 0.1;
  g.elevation = 0.004 * f - 0.05;
  g.vergence = 0.03 - 0.002 * f;
  g.tilt = 0.003 * f - 0.02;
  g.roll = 0.015 - 0.001 * f;
  return g;
}

// GoogleTest constructs a new fixture for each test, so edits that one test accepts never reach
// another. The scene holds one matched pair with solved poses and keys, and a second pair that
// must stay off the list.
class StereoChanTest : public ::testing::Test {
 protected:
  StereoChanTest() {
    scene.Fill([&] {
      left = NewCamera(doc);
      right = NewCamera(doc);
      oddL = NewCamera(doc);
      oddR = NewCamera(doc);
      leftShot = doc.GetInt(A_OBJECT, left, OBJ_SHOT);
      rightShot = doc.GetInt(A_OBJECT, right, OBJ_SHOT);
      // Index p selects the pair in both arrays: 0 is the matched pair, 1 the odd one.
      const int32_t ls[2] = {leftShot, doc.GetInt(A_OBJECT, oddL, OBJ_SHOT)};
      const int32_t rs[2] = {rightShot, doc.GetInt(A_OBJECT, oddR, OBJ_SHOT)};
      for (int32_t p = 0; p < 2; ++p)
        for (int32_t s : {ls[p], rs[p]}) {
          // The left eye's shot is marked 1 and the right eye's 2. Apart from this mark, both
          // pairs get the same fields, with the end frame of the odd right eye as the only
          // exception: 24 instead of 29.
          doc.SetInt(s == ls[p] ? 1 : 2, A_SHOT, s, SHOT_STEREO);
          doc.SetInt(0, A_SHOT, s, SHOT_START);
          // The second pair's eyes end on different frames: not matched.
          doc.SetInt(p == 1 && s == rs[p] ? kFrames - 5 : kFrames - 1, A_SHOT, s, SHOT_END);
          doc.SetInt(kFrames, A_SHOT, s, SHOT_FRAMECNT);
        }
      // The reset comes before the dominance and the keys, so that whatever it writes cannot
      // replace them.
      ResetStereoGeometry(doc, leftShot);
      doc.SetInt(1, A_SHOT, leftShot, SHOT_STDOMIN);  // right dominant
      for (int32_t f = 0; f < kFrames; ++f) {
        Transform R;
        // The right camera turns and moves on every frame, so the relation cannot be read from
        // world axes; it has to be computed in the right camera's own frame.
        R.RotFromAnglesZXY(Vector(0.2 + 0.01 * f, -0.3 + 0.02 * f, 0.05 * f));
        R.SetRow(3, Vector(0.1 * f, 2.0 - 0.03 * f, 1.5 + 0.01 * f * f));
        Transform rel;
        StereoRelXform(1, Known(f), rel);
        // Points are row vectors with the translation in row 3, so rel * R applies the relation
        // first and the right camera's pose after it. The script's q therefore recovers the
        // translation of rel exactly, up to rounding.
        SetObjSolvedTransform(doc, right, f, R, 1, 0);
        // At frame 7 the left camera still receives a matrix, but with the flag 0. Readers must go
        // by the flag, since the matrix itself looks usable.
        SetObjSolvedTransform(doc, left, f, rel * R, f == kGap ? 0 : 1, 0);
      }
      // Commanded values: keys on distance and vergence.
      KeyStereoValue(doc, 0, leftShot, 4, 0.07);
      KeyStereoValue(doc, 0, leftShot, 20, 0.08);
      KeyStereoValue(doc, 3, leftShot, 12, 0.01);
      // The only weight key set here: channel 1, direction, at frame 9. A later test deletes it.
      KeyStereoWeight(doc, 1, leftShot, 9, 25.0);
    });
  }

  ChannelNode* Fork(ChannelRoot& root) { return root.Child(CHROOT_STEREO); }
  // The STSUB_ kind doubles as the child index under the pair, and pair 0 is the only one listed.
  ChannelNode* Sub(ChannelRoot& root, int32_t kind) { return Fork(root)->Child(0)->Child(kind); }
  std::string Bytes() { return scene.Bytes(); }
  // Runs the edit in an undo group and undoes it: the bytes must come back.
  // Answers whether the edit changed them.
  bool EditThenUndo(const std::function<void()>& edit) {
    const std::string before = Bytes();
    // The helper hands back the bytes as they stood after the edit, and by the time it returns the
    // edit is undone. Anything a test wants to see of the edited scene must be read inside the
    // lambda.
    return chtest::EditThenUndo(doc, [&] { return Bytes(); }, edit) != before;
  }
  // One word per frame: bit c holds the state of lock channel c, and bit 16 + c tells whether that
  // channel has a key on this very frame. For channel 6 these are bits 6 and 22.
  std::vector<int32_t> LockWords() {
    std::vector<int32_t> w;
    for (int32_t f = 0; f < kFrames; ++f) w.push_back(StereoAxisLockWord(doc, leftShot, f));
    return w;
  }

  TrkScene scene{kFrames};
  // Binds to the document inside scene, and ctx points to it too, so scene has to be declared
  // first: members are initialised in declaration order.
  SceneDoc& doc = scene.doc;
  int32_t left = -1, right = -1, oddL = -1, oddR = -1, leftShot = -1, rightShot = -1;
  ChannelContext ctx{&doc};
};

TEST_F(StereoChanTest, PairListSkipsUnmatchedPairs) {
  ChannelRoot root(&ctx);
  auto* fork = dynamic_cast<StereoFork*>(Fork(root));
  ASSERT_NE(fork, nullptr);
  Str s;
  fork->GetName(s);
  EXPECT_STREQ(s.Text(), "Stereo Pairs");
  EXPECT_EQ(fork->Flags(), 0x8000);
  ASSERT_EQ(fork->NumChildren(), 1);
  ChannelNode* pair = fork->Child(0);
  Str ln, rn, name;
  doc.GetString(ln, A_OBJECT, left, OBJ_NAME);
  doc.GetString(rn, A_OBJECT, right, OBJ_NAME);
  pair->GetName(name);
  EXPECT_EQ(std::string(name.Text()), std::string(ln.Text()) + "/" + rn.Text() + " Pair");
  // The outputs start at values that differ from the expected code, table and row, so a call that
  // leaves them unwritten fails the checks.
  int32_t code = 255, table = -1, row = -1, attr = -1;
  ASSERT_TRUE(pair->GetAddress(&code, &table, &row, &attr));
  EXPECT_EQ(code, 224);
  EXPECT_EQ(table, A_SHOT);
  EXPECT_EQ(row, leftShot);
  ASSERT_EQ(pair->NumChildren(), 5);
  // Locks, weights and values are addressed by the left eye's shot, the two computed rows by the
  // left camera object. Locks have 8 channels: one for each of the six components plus two holds.
  // The drawn mask 9 is bits 0 and 3, so Actuals starts with distance and vergence drawn.
  struct Kid {
    const char* name;
    int32_t flags, code, table, row, channels, drawn;
  } kids[5] = {{"Locks", 0x5020, 225, A_SHOT, leftShot, 8, 0},
               {"Weights", 0x5020, 226, A_SHOT, leftShot, 6, 0},
               {"Values", 0x5020, 227, A_SHOT, leftShot, 6, 0},
               {"Actuals", 0x9020, 228, A_OBJECT, left, 6, 9},
               {"Differences", 0x9020, 229, A_OBJECT, left, 6, 0}};
  for (int32_t k = 0; k < 5; ++k) {
    ChannelNode* sub = pair->Child(k);
    Str n;
    sub->GetName(n);
    EXPECT_STREQ(n.Text(), kids[k].name);
    EXPECT_EQ(sub->Flags(), kids[k].flags) << k;
    code = 255, table = row = attr = -1;
    ASSERT_TRUE(sub->GetAddress(&code, &table, &row, &attr));
    EXPECT_EQ(code, kids[k].code);
    EXPECT_EQ(table, kids[k].table);
    EXPECT_EQ(row, kids[k].row);
    EXPECT_EQ(attr, -1);
    EXPECT_EQ(sub->NumChannels(), kids[k].channels);
    EXPECT_EQ(sub->DefaultDrawnMask(), kids[k].drawn);
    int32_t a = 0, b = 0;
    sub->GetFrameRange(a, b);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, kFrames - 1);
  }
  // Kinds and ids: lock channels 6 and 7 share ids with the weights' 0 and 1.
  ChannelNode* locks = pair->Child(0);
  ChannelNode* weights = pair->Child(1);
  EXPECT_EQ(locks->ChannelId(6), weights->ChannelId(0));
  EXPECT_EQ(locks->ChannelId(7), weights->ChannelId(1));
  // Each row gives the kinds of channel 0 and channel 3. Where real quantities are shown the two
  // differ, because distance is a length and vergence an angle; locks and weights use one kind for
  // both.
  const int32_t kinds[5][2] = {{0, 0}, {11, 11}, {30, 7}, {30, 7}, {31, 8}};
  for (int32_t k = 0; k < 5; ++k) {
    EXPECT_EQ(pair->Child(k)->ChannelKind(0), kinds[k][0]);
    EXPECT_EQ(pair->Child(k)->ChannelKind(3), kinds[k][1]);
  }
  Str h;
  locks->ChannelName(6, h);
  EXPECT_STREQ(h.Text(), "Hold: Distance");
  // Only the left camera of a listed pair finds it.
  int32_t side = -5;
  EXPECT_EQ(fork->FindPairOfCamera(left, &side), 0);
  EXPECT_EQ(side, 0);
  EXPECT_EQ(fork->FindPairOfCamera(right, &side), -1);
  EXPECT_EQ(fork->FindPairOfCamera(oddL, &side), -1);
  EXPECT_EQ(fork->FindPairOfCamera(99, &side), -1);
}

// Prints "f iod direction elevation vergence tilt roll" per frame from the
// stored poses "f L00..L32 R00..R32", right camera dominant.
const char* kGeometry = R"PY(
import sys
import numpy as np
for line in open(sys.argv[1]):
    v = line.split()
    f = int(v[0])
    L = np.array([float(x) for x in v[1:13]]).reshape(4, 3)
    R = np.array([float(x) for x in v[13:25]]).reshape(4, 3)
    M = R[:3] @ L[:3].T
    q = R[:3] @ (L[3] - R[3])
    verg = np.arctan2(-M[0, 2], M[2, 2])
    tilt = np.arctan2(-M[1, 2], np.hypot(M[0, 2], M[2, 2]))
    roll = np.arctan2(M[1, 0], M[1, 1])
    iod = np.linalg.norm(q)
    dirn = np.arctan2(-q[2], -q[0])
    elev = np.arctan2(q[1], np.hypot(q[0], q[2]))
    print(f, " ".join("%.17g" % x for x in (iod, dirn, elev, verg, tilt, roll)))
)PY";

// The exit status is zero only if the interpreter starts and the import succeeds. The path is the
// same one used to run the script, so another Python with numpy does not count.
bool HaveNumpy() { return std::system("/usr/bin/python3 -c 'import numpy' >/dev/null 2>&1") == 0; }

TEST_F(StereoChanTest, ActualsEqualTheClosedFormAndDifferencesAreValuesMinusActuals) {
  if (!HaveNumpy()) GTEST_SKIP() << "numpy is not installed";
  TempDir dir;
  const std::string path = dir.File("poses.txt");
  {
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    for (int32_t k = 0; k < kFrames; ++k) {
      Transform L, R;
      // A frame without both poses writes no line, so the script prints nothing for it and its
      // entry in want stays empty.
      if (!GetObjSolvedTransform(doc, left, k, L) || !GetObjSolvedTransform(doc, right, k, R)) continue;
      std::fprintf(f, "%d", k);
      // Left first, then right, twelve numbers each in row order: the script slices fields 1 to 12
      // and 13 to 24. With 17 significant digits every double survives the trip through text
      // unchanged.
      for (const Transform* t : {&L, &R})
        for (int i = 0; i < 4; ++i)
          for (int j = 0; j < 3; ++j) std::fprintf(f, " %.17g", t->m[i][j]);
      std::fprintf(f, "\n");
    }
    // Closing flushes the buffered lines, which must be on disk before Python opens the file.
    std::fclose(f);
  }
  int status = -1;
  std::istringstream in(RunPythonWith("/usr/bin/python3", kGeometry, "'" + path + "'", &status));
  ASSERT_EQ(status, 0);
  std::vector<std::vector<double>> want(kFrames);
  int32_t f;
  while (in >> f) {
    want[f].resize(6);
    // The script prints the six components in channel order, so the position in the row is the
    // channel number.
    for (double& v : want[f]) in >> v;
  }
  ChannelRoot root(&ctx);
  chtest::Curves act, dif, val;
  // The request reaches past both ends of the shot on purpose; the curves must come back clipped
  // to frames 0 to 29.
  ASSERT_EQ(Sub(root, STSUB_ACTUALS)->GetCurves(-10, 100, act.tab), 6);
  ASSERT_EQ(Sub(root, STSUB_DIFFERENCES)->GetCurves(-10, 100, dif.tab), 6);
  ASSERT_EQ(Sub(root, STSUB_VALUES)->GetCurves(-10, 100, val.tab), 6);
  const char* keys[6] = {"actdst", "actdir", "actelev", "actverg", "acttilt", "actroll"};
  for (int32_t c = 0; c < 6; ++c) {
    ChannelCurve* a = act.Find(c);
    ChannelCurve* d = dif.Find(c);
    ChannelCurve* v = val.Find(c);
    ASSERT_TRUE(a && d && v);
    EXPECT_STREQ(a->keyText, keys[c]);
    // With the first frame at 0, an index into codes and values is the frame number itself, which
    // the rest of the loop relies on.
    ASSERT_EQ(a->firstFrame, 0);
    ASSERT_EQ(a->Count(), kFrames);
    for (int32_t k = 0; k < kFrames; ++k) {
      if (k == kGap) {
        // No solved pose for the left camera: no value, neither stale nor NaN.
        EXPECT_TRUE(want[k].empty());
        EXPECT_EQ(a->codes[k], kCurveNone);
        EXPECT_EQ(d->codes[k], kCurveNone);
        EXPECT_EQ(a->values[k], 0.0f);
        continue;
      }
      ASSERT_EQ(want[k].size(), 6u) << k;
      // The double geometry agrees with numpy to 1e-12 and with the rig as made.
      StereoGeometry g;
      ASSERT_EQ(StereoGeometryAt(doc, left, k, g), 1);
      const double gv[6] = {g.iod, g.direction, g.elevation, g.vergence, g.tilt, g.roll};
      const StereoGeometry kn = Known(k);
      const double kv[6] = {kn.iod, kn.direction, kn.elevation, kn.vergence, kn.tilt, kn.roll};
      EXPECT_NEAR(gv[c], want[k][c], 1e-12) << c << " " << k;
      EXPECT_NEAR(gv[c], kv[c], 1e-12) << c << " " << k;
      // The curves carry floats: the shown value rounded once.
      const double shown = c > 0 ? want[k][c] * kDeg : want[k][c];
      EXPECT_EQ(a->codes[k], kCurveValue);
      // Rounding a double to float errs by at most 2^-24 of its size, about 5.96e-8, so 6e-8 just
      // covers one rounding. For -5.73 degrees that allows about 3.4e-7; a second rounding on the
      // way could exceed it.
      EXPECT_NEAR(a->values[k], shown, 1e-12 + std::abs(shown) * 6e-8) << c << " " << k;
      const double cmd = c > 0 ? StereoValueAt(doc, c, leftShot, k) * kDeg : StereoValueAt(doc, c, leftShot, k);
      EXPECT_NEAR(v->values[k], cmd, 1e-12 + std::abs(cmd) * 6e-8);
      // The sign is actual minus commanded. At frame 4 the rig has 0.069 and the key says 0.07, so
      // the distance difference is -0.001.
      EXPECT_NEAR(d->values[k], shown - cmd, 1e-9 + std::abs(shown - cmd) * 6e-8) << c << " " << k;
      // The range is half open: exactly 180 is allowed, -180 is not, so a half turn has a single
      // representation.
      EXPECT_GT(d->values[k], -180.0f);
      EXPECT_LE(d->values[k], 180.0f);
    }
  }
  // Keys show on the values' curves.
  EXPECT_EQ(val.Find(0)->codes[4], kCurveKey);
  EXPECT_EQ(val.Find(0)->codes[5], kCurveValue);
  EXPECT_EQ(val.Find(3)->codes[12], kCurveKey);
}

TEST_F(StereoChanTest, DifferencesOfAnglesStayWithinAHalfTurn) {
  // A commanded direction a full turn away from the actual differs by ~0.
  scene.Fill([&] { KeyStereoValue(doc, 1, leftShot, 3, Known(3).direction + 2 * M_PI); });
  ChannelRoot root(&ctx);
  chtest::Curves dif;
  // For the range 3 to 3 the curve holds one frame, so index 0 is frame 3. The command is about
  // 355.99 degrees and the actual -4.01; the raw difference of -360 has to wrap to 0.
  Sub(root, STSUB_DIFFERENCES)->GetCurves(3, 3, dif.tab);
  ASSERT_NE(dif.Find(1), nullptr);
  EXPECT_NEAR(dif.Find(1)->values[0], 0.0, 1e-4);
}

TEST_F(StereoChanTest, LockEditsEqualSetStereoAxisLock) {
  ChannelRoot root(&ctx);
  ChannelNode* locks = Sub(root, STSUB_LOCKS);
  // Hold: Distance on from 10 with no later keys, then off from 20.
  doc.BeginUndo();
  locks->BeginEdit();
  // A set writes a key on its frame, and the state carries on to later frames up to the next key
  // or the end of the shot.
  locks->SetChannelValue(6, 10, 1.0);
  locks->EndEdit();
  doc.AcceptUndo("lock");
  std::vector<int32_t> w = LockWords();
  for (int32_t f = 0; f < kFrames; ++f) {
    EXPECT_EQ((w[f] >> 6) & 1, f >= 10 ? 1 : 0) << f;
    EXPECT_EQ((w[f] >> 22) & 1, f == 10 ? 1 : 0) << f;
  }
  doc.BeginUndo();
  // Switching off also writes a key, here one whose state is 0. This edit runs without BeginEdit
  // and EndEdit, and must work just the same.
  locks->SetChannelValue(6, 20, 0.0);
  doc.AcceptUndo("lock");
  w = LockWords();
  for (int32_t f = 0; f < kFrames; ++f) EXPECT_EQ((w[f] >> 6) & 1, f >= 10 && f < 20 ? 1 : 0) << f;
  // Deleting the key at 20 restores the hold from 20 on.
  doc.BeginUndo();
  locks->DeleteKey(6, 20);
  doc.AcceptUndo("unlock");
  w = LockWords();
  for (int32_t f = 0; f < kFrames; ++f) {
    EXPECT_EQ((w[f] >> 6) & 1, f >= 10 ? 1 : 0) << f;
    EXPECT_EQ((w[f] >> 22) & 1, f == 10 ? 1 : 0) << f;
  }
  chtest::Curves cv;
  locks->GetCurves(0, kFrames - 1, cv.tab);
  ASSERT_EQ(cv.tab.Count(), 8);
  EXPECT_EQ(cv.Find(6)->values[9], 0.0f);
  EXPECT_EQ(cv.Find(6)->values[15], 1.0f);
  EXPECT_EQ(cv.Find(6)->codes[10], kCurveKey);
  EXPECT_EQ(cv.Find(6)->codes[11], kCurveValue);
  EXPECT_STREQ(cv.Find(6)->keyText, "lokdsthold");

  // Each node edit leaves the words the direct call leaves, and undoes.
  struct Edit {
    // Each entry starts from the state left above, because the one before it has been undone.
    // Setting 0.49 on a clear channel still changes the bytes, as it adds a key. The last entry
    // deletes at frame 5, where channel 0 has no key by then, so nothing may change.
    int32_t channel, frame;
    double value;  // < 0: delete the key
    bool changes;
  } edits[] = {{0, 5, 1.0, true},   {2, 5, 0.5, true},   {2, 6, 0.49, true}, {7, 0, 1.0, true},
               {6, 10, -1, true},   {3, 29, 1.0, true},  {0, 5, -1, false}};
  for (const Edit& e : edits) {
    std::vector<int32_t> viaNode, direct;
    EXPECT_EQ(EditThenUndo([&] {
      if (e.value < 0)
        locks->DeleteKey(e.channel, e.frame);
      else
        locks->SetChannelValue(e.channel, e.frame, e.value);
      viaNode = LockWords();
    }), e.changes) << e.channel << " " << e.frame;
    EditThenUndo([&] {
      const int32_t word = StereoAxisLockWord(doc, leftShot, e.frame);
      // The call takes all eight states and all eight key marks of the frame at once, so the other
      // channels' bits are read first and passed back unchanged.
      int32_t bits = word & 0xFF, keyed = (word >> 16) & 0xFF;
      if (e.value < 0) {
        // Deletion drops only the key mark. The state bit is passed as read, and the call itself
        // must let the frame fall back to the preceding key.
        keyed &= ~(1 << e.channel);
      } else {
        bits = e.value >= 0.5 ? bits | (1 << e.channel) : bits & ~(1 << e.channel);
        keyed |= 1 << e.channel;
      }
      SetStereoAxisLock(doc, leftShot, e.frame, bits, keyed);
      direct = LockWords();
    });
    EXPECT_EQ(viaNode, direct) << e.channel << " " << e.frame;
  }
  // 0.49 clears, 0.5 sets.
  EditThenUndo([&] {
    locks->SetChannelValue(2, 5, 0.5);
    EXPECT_EQ((StereoAxisLockWord(doc, leftShot, 5) >> 2) & 1, 1);
    locks->SetChannelValue(2, 5, 0.49);
    EXPECT_EQ((StereoAxisLockWord(doc, leftShot, 5) >> 2) & 1, 0);
  });
}

TEST_F(StereoChanTest, ValueAndWeightEditsKeyTheirListsAndUndo) {
  ChannelRoot root(&ctx);
  ChannelNode* values = Sub(root, STSUB_VALUES);
  ChannelNode* weights = Sub(root, STSUB_WEIGHTS);
  // Direction 1.0 shown stores one degree in radians and shows 1.0 again.
  EXPECT_TRUE(EditThenUndo([&] {
    values->SetChannelValue(1, 8, 1.0);
    EXPECT_NEAR(StereoValueAt(doc, 1, leftShot, 8), 0.017453292519943295, 1e-15);
    EXPECT_GE(StereoKeyIndex(doc, 1, leftShot, 8), 0);
    chtest::Curves c;
    values->GetCurves(8, 8, c.tab);
    EXPECT_NEAR(c.Find(1)->values[0], 1.0, 1e-6);
    EXPECT_EQ(c.Find(1)->codes[0], kCurveKey);
    // A bit mask by channel: 2 is bit 1, so only direction is marked.
    EXPECT_EQ(values->dirtyChannels, 2u);
  }));
  // Distance passes unconverted; a weight key; key types.
  EXPECT_TRUE(EditThenUndo([&] {
    values->SetChannelValue(0, 8, 0.09);
    EXPECT_DOUBLE_EQ(StereoValueAt(doc, 0, leftShot, 8), 0.09);
    weights->SetChannelValue(4, 13, 42.0);
    EXPECT_DOUBLE_EQ(StereoWeightAt(doc, 4, leftShot, 13), 42.0);
    const int32_t kt = weights->GetKeyType(4, 13);
    ASSERT_GE(kt, 0);
    // Flipping the flag, rather than setting it, guarantees a type different from the current one,
    // whatever a new key starts with.
    weights->SetKeyType(4, 13, kt ^ kBreakKey);
    EXPECT_EQ(weights->GetKeyType(4, 13), kt ^ kBreakKey);
    EXPECT_EQ(weights->GetKeyType(4, 14), -1);
    EXPECT_GE(values->GetKeyType(0, 4), 0);
    EXPECT_EQ(values->GetKeyType(0, 5), -1);
  }));
  // Deleting the only key of a channel leaves the default at frame 0.
  EXPECT_TRUE(EditThenUndo([&] {
    values->DeleteKey(3, 12);
    EXPECT_EQ(StereoKeyIndex(doc, 3, leftShot, 12), -1);
    // Index 0 is the first entry of the channel's key list, so the list is never left empty by the
    // deletion.
    EXPECT_EQ(StereoKeyIndex(doc, 3, leftShot, 0), 0);
  }));
  EXPECT_TRUE(EditThenUndo([&] {
    weights->DeleteKey(1, 9);
    EXPECT_EQ(StereoWeightKeyIndex(doc, 1, leftShot, 9), -1);
  }));
  // Out of range, and the read-only rows: nothing changes, nothing is marked.
  for (int32_t kind : {STSUB_LOCKS, STSUB_WEIGHTS, STSUB_VALUES, STSUB_ACTUALS, STSUB_DIFFERENCES}) {
    ChannelNode* sub = Sub(root, kind);
    // Edits earlier in this test may have left marks on these rows, so the mask is cleared to make
    // the check below count only the rejected calls.
    sub->dirtyChannels = 0;
    EXPECT_FALSE(EditThenUndo([&] {
      sub->SetChannelValue(0, kFrames, 1.0);
      sub->DeleteKey(0, -1);
      sub->SetKeyType(0, kFrames + 3, 1);
    })) << kind;
    EXPECT_EQ(sub->GetKeyType(0, kFrames), -1);
    EXPECT_EQ(sub->dirtyChannels, 0u) << kind;
  }
  for (int32_t kind : {STSUB_ACTUALS, STSUB_DIFFERENCES}) {
    ChannelNode* sub = Sub(root, kind);
    EXPECT_FALSE(EditThenUndo([&] {
      // These frames are within range, and frame 4 even has a distance key under Values, so the
      // refusal must come from the row being read-only and not from the frame check.
      sub->SetChannelValue(0, 5, 1.0);
      sub->DeleteKey(0, 4);
    })) << kind;
    EXPECT_EQ(sub->dirtyChannels, 0u) << kind;
  }
}

TEST_F(StereoChanTest, PassThroughPhaseShowsThePairsAsTheOrdinaryTree) {
  int32_t row = -1;
  scene.Fill([&] {
    row = NewPhaseRow(doc, 5);  // tracker selection: leaves the stereo geometry alone
    // 0x41 is bits 0 and 6: the distance lock and its hold are both on and keyed at frame 6.
    // Without this the lock curves would be compared in their plain default state.
    SetStereoAxisLock(doc, leftShot, 6, 0x41, 0x41);
  });
  ChannelRoot root(&ctx);
  ChannelNode* phase = root.Child(CHFORK_PHASES)->Child(row);
  ASSERT_NE(phase, nullptr);
  ChannelNode* fork = phase->Child(0);
  ASSERT_NE(fork, nullptr);
  int32_t code = 0, table = 0, prow = 0, attr = 0;
  ASSERT_TRUE(fork->GetAddress(&code, &table, &prow, &attr));
  EXPECT_EQ(code, 224);
  EXPECT_EQ(table, A_PHASE);
  EXPECT_EQ(prow, row);
  ASSERT_EQ(fork->NumChildren(), 1);
  ChannelNode* pair = fork->Child(0);
  // The same pair reached through the ordinary stereo fork, used as the reference for every row.
  ChannelNode* twin = Fork(root)->Child(0);
  Str a, b;
  pair->GetName(a);
  twin->GetName(b);
  EXPECT_STREQ(a.Text(), b.Text());
  int32_t compared = 0;
  for (int32_t k = 0; k < 5; ++k) {
    EXPECT_EQ(pair->Child(k)->Flags(), twin->Child(k)->Flags());
    compared += chtest::ExpectSameCurves(pair->Child(k), twin->Child(k), "kind " + std::to_string(k));
  }
  // Eight lock curves plus six for each of the other four rows, 32 in all. The count keeps the
  // test from passing when curves are absent on both sides.
  EXPECT_EQ(compared, 8 + 6 * 4);
  // Read-only: no edit changes the bytes, no keys are reported.
  const std::string before = Bytes();
  // The group is accepted and not undone, so any change that slipped through would still be in the
  // bytes compared at the end.
  doc.BeginUndo();
  for (int32_t k = 0; k < 5; ++k) {
    ChannelNode* sub = pair->Child(k);
    for (int32_t c = 0; c < sub->NumChannels(); ++c) {
      sub->SetChannelValue(c, 6, 1.0);
      sub->DeleteKey(c, 4);
      sub->SetKeyType(c, 4, 1);
      // The scene does have a distance key at frame 4 and lock keys at frame 6. Reporting no key
      // type here, and no key frames below, is therefore a property of the phase's rows and not a
      // lack of keys.
      EXPECT_EQ(sub->GetKeyType(c, 4), -1);
    }
    chtest::Lists keys;
    EXPECT_EQ(sub->GetKeyFrames(0, kFrames - 1, keys.tab), 0);
  }
  doc.AcceptUndo("edits");
  // Comparing inside EXPECT_TRUE keeps a failure from printing both serialized scenes.
  EXPECT_TRUE(Bytes() == before);
}

}  // namespace
