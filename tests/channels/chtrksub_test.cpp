// A tracker's sub-rows: corner curves against the planar keys and tracked
// corners, corner edits keying all four corners and deletions removing the
// frame's planar key, the pose rows, and crosshair lines against their key
// lists, each edit undone to the same bytes.
#include "channels/chtrksub.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "channels/chkit.h"
#include "planar/zplnaxs.h"
#include "planar/zplnpose.h"
#include "scenedb/genkey.h"
#include "scenedb/rowattr.h"
#include "tracking/runtrk.h"
#include "tracking/trkrec.h"

namespace {

using namespace chtest;

// Degrees in one radian, 180 divided by pi. The expected pose angles are worked out in radians and
// the rows show degrees.
constexpr double kDeg = 57.29577951308232;

// Adds a planar tracker to the generated scene, with keys at 10 and 30, tracked corners at 11 to
// 20 and nothing tracked elsewhere. It is switched off from 60, so each test finds keyed, tracked,
// empty and disabled frames.
class TrkSubTest : public ::testing::Test {
 protected:
  TrkSubTest() {
    // The members below are initialised before this body runs, so the scene and doc are ready for
    // use. The tracker must be added before Fill can write to its row.
    planar = G.S.scene.AddTracker();
    G.S.scene.Fill([&] {
      doc.SetInt(TRK_TYPE_PLANAR, A_TRACKER, planar, TRACKER_TYPE);
      doc.SetInt(0, A_TRACKER, planar, TRACKER_PLNFLAGS);  // 2-D
      doc.SetInt(10, A_TRACKER, planar, TRACKER_PLNREFFRM);
      axs().SetTrkEnabled(planar, 0, true);
      axs().SetTrkEnabled(planar, 60, false);
      for (int32_t f : {10, 30}) {
        // A planar key consists of four corner keys, and the frame's own status is set to match
        // them.
        for (int32_t c = 0; c < 4; ++c) SetPlnKey(axs(), planar, c, f, KeyAt(f, c));
        axs().SetTrkFrame(planar, f, TRK_FLAGS_KEY, Point(0, 0), 1.0, true);
      }
      for (int32_t f = 11; f <= 20; ++f) {
        Vector corners[4];
        for (int32_t c = 0; c < 4; ++c) {
          // Corner 2 at frame 15 gets w = 0, a point with no finite position, to cover the case
          // where dividing by w is impossible. The other weights run from 1.0 to 1.3 so that a
          // forgotten division shows.
          const double w = f == 15 && c == 2 ? 0.0 : 1.0 + 0.1 * c;
          // The corners are stored multiplied by w. For frame 12 and corner 1, w is 1.1 and the
          // position (0.02, 0.05) is stored as (0.022, 0.055).
          corners[c] = Vector((0.2 * c - 0.3 + 0.01 * f) * w, (0.1 - 0.05 * c) * w, w);
        }
        SetPlnCorners(axs(), planar, f, corners);
        axs().SetTrkFrame(planar, f, TRK_FLAGS_TRACKED, Point(0, 0), 0.9, true);
      }
    });
  }
  // U differs for every frame and corner used, so a mixed-up corner or frame cannot pass
  // unnoticed. Frame 10 and corner 1 give (-0.09, -0.05).
  static Point KeyAt(int32_t f, int32_t c) { return Point(0.001 * f + 0.1 * c - 0.2, 0.05 * c - 0.1); }
  TrkAxs& axs() { return G.axs(); }
  std::string Bytes() { return G.S.scene.Bytes(); }
  // Returns the scene's bytes as they were after the edit and before the undo. Comparing them with
  // the starting bytes tells whether the edit wrote anything.
  std::string EditThenUndo(const std::function<void()>& edit) {
    return chtest::EditThenUndo(doc, [&] { return Bytes(); }, edit);
  }
  int32_t Shot() { return doc.GetInt(A_OBJECT, G.S.scene.camera, OBJ_SHOT); }

  // G must come before doc, and doc before ctx, since each is initialised from the one above it.
  GenScene G;
  SceneDoc& doc = G.doc();
  int32_t planar = -1;
  ChannelContext ctx{&doc};
};

TEST_F(TrkSubTest, CornerCurvesFromKeysAndTrackedCorners) {
  ChannelCorner node(&ctx, planar, Shot());
  Str s;
  node.GetName(s);
  EXPECT_STREQ(s.Text(), "Corners");
  int32_t code = 0, table = 0, row = 0, attr = 0;
  ASSERT_TRUE(node.GetAddress(&code, &table, &row, &attr));
  EXPECT_EQ(code, 128);
  EXPECT_EQ(attr, TRACKER_PLNKEY);
  node.GroupName(0, s);
  EXPECT_STREQ(s.Text(), "All Keyed");
  node.GroupName(5, s);
  EXPECT_STREQ(s.Text(), "Bottom Left V");
  // Keys are reported on channel 0 alone, because one planar key covers all four corners. The
  // eight curves still mark the key frames.
  EXPECT_TRUE(node.ChannelHasKeys(0));
  EXPECT_FALSE(node.ChannelHasKeys(1));
  Curves cv;
  ASSERT_EQ(node.GetCurves(0, 99, cv.tab), 8);
  // Channels go in pairs, U at twice the corner number and V one higher, in the order top left,
  // top right, bottom left, bottom right.
  const char* keys[8] = {"TLu", "TLv", "TRu", "TRv", "BLu", "BLv", "BRu", "BRv"};
  for (int32_t ch = 0; ch < 8; ++ch) EXPECT_STREQ(cv.Find(ch)->keyText, keys[ch]);
  for (int32_t f = 0; f < 100; ++f) {
    Vector corners[4];
    GetPlnCorners(axs(), planar, f, corners, nullptr, nullptr);
    for (int32_t c = 0; c < 4; ++c) {
      ChannelCurve* u = cv.Find(2 * c);
      ChannelCurve* v = cv.Find(2 * c + 1);
      // Key frames must show the keyed positions. Frame 10 lies just outside the tracked run, so
      // the two sources do not overlap.
      if (f == 10 || f == 30) {
        EXPECT_EQ(u->codes[f], kCurveKey);
        EXPECT_FLOAT_EQ(u->values[f], static_cast<float>(KeyAt(f, c).x));
        EXPECT_FLOAT_EQ(v->values[f], static_cast<float>(KeyAt(f, c).y));
      } else if (f >= 11 && f <= 20 && !(f == 15 && c == 2)) {
        EXPECT_EQ(v->codes[f], kCurveValue) << f;
        // The curve holds the position after division by w, so the expected value has no w in it.
        EXPECT_FLOAT_EQ(u->values[f], static_cast<float>(0.2 * c - 0.3 + 0.01 * f)) << f << " " << c;
        EXPECT_FLOAT_EQ(v->values[f], static_cast<float>(0.1 - 0.05 * c)) << f << " " << c;
      } else {
        // Not tracked, or a corner with w = 0: no value.
        EXPECT_EQ(u->codes[f], kCurveNone) << f << " " << c;
        EXPECT_EQ(u->values[f], 0.0f);
      }
    }
  }
}

TEST_F(TrkSubTest, CornerEditsKeyAllFourAndDeletionsRemoveThePlanarKey) {
  ChannelCorner node(&ctx, planar, Shot());
  // No status at the frame: nothing.
  const std::string before = Bytes();
  EXPECT_TRUE(EditThenUndo([&] { node.SetChannelValue(3, 70, 0.7); }) == before);
  EXPECT_TRUE(EditThenUndo([&] { node.DeleteKey(5, 12); }) == before);  // not a key
  // At a tracked frame: four keys from the tracked corners, one value changed.
  const std::string edited = EditThenUndo([&] {
    // The tracked positions are read before the edit, as the frame becomes a key afterwards.
    Point pos[4];
    GetPlnCorners(axs(), planar, 12, nullptr, nullptr, pos);
    // Channel 3 is V of corner 1, so only that number may differ from the tracked corners. The
    // other seven values are keyed as they stood.
    node.SetChannelValue(3, 12, 0.7);
    ASSERT_TRUE(IsPlnKeyed(axs(), planar, 12));
    for (int32_t c = 0; c < 4; ++c) {
      const Point k = GetPlnKey(axs(), planar, c, 12);
      EXPECT_DOUBLE_EQ(k.x, pos[c].x) << c;
      EXPECT_DOUBLE_EQ(k.y, c == 1 ? 0.7 : pos[c].y) << c;
    }
  });
  EXPECT_TRUE(edited != before);
  // Deleting any corner channel's key removes the frame's planar key, as the
  // planar unkey followed by a re-track does.
  const std::string viaNode = EditThenUndo([&] { node.DeleteKey(6, 30); });
  const std::string direct = EditThenUndo([&] {
    UnkeyPln(axs(), planar, 30, 0);
    TrackTrkFrame(axs(), planar, 30, nullptr, nullptr);
  });
  EXPECT_TRUE(viaNode == direct);
  EXPECT_TRUE(viaNode != before);
  EditThenUndo([&] {
    // The checks stand inside the edit because the key is back once the helper has undone it. The
    // key at 10 shows that only the named frame is affected.
    node.DeleteKey(0, 30);
    EXPECT_FALSE(IsPlnKeyed(axs(), planar, 30));
    EXPECT_TRUE(IsPlnKeyed(axs(), planar, 10));
  });
  EXPECT_EQ(node.dirtyChannels, 0u);
}

TEST_F(TrkSubTest, PoseRowsFollowThePlanarPose) {
  ChannelPose node(&ctx, planar, Shot());
  Str s;
  node.GetName(s);
  EXPECT_STREQ(s.Text(), "3D Pose");
  int32_t code = 0, table = 0, row = 0, attr = 0;
  ASSERT_TRUE(node.GetAddress(&code, &table, &row, &attr));
  EXPECT_EQ(code, 129);
  EXPECT_EQ(attr, TRACKER_PLNKEY + 1);
  // Channels 0 to 2 are the position, 3 to 5 the rotation and 6 the field of view, in the order of
  // the expected values further down.
  const int32_t kinds[7] = {5, 5, 5, 7, 7, 7, 9};
  for (int32_t c = 0; c < 7; ++c) EXPECT_EQ(node.ChannelKind(c), kinds[c]);
  // A 2-D tracker has no pose: every frame without a value.
  {
    Curves cv;
    ASSERT_EQ(node.GetCurves(0, 99, cv.tab), 7);
    for (int32_t c = 0; c < 7; ++c)
      for (int32_t f = 0; f < 100; ++f) ASSERT_EQ(cv.Find(c)->codes[f], kCurveNone);
  }
  // As a 3-D tracker: where a pose exists the rows show it.
  // Frames 11..14 tracked as the image of a turned rectangle.
  G.S.scene.Fill([&] {
    doc.SetInt(PLN_3D, A_TRACKER, planar, TRACKER_PLNFLAGS);
    PlnPose pose;
    const double v[8] = {0.03, -0.02, 0.35, -0.25, 0.15, 0.3, 1.6, std::tan(0.45)};
    std::copy(v, v + 8, pose.v);
    Vector hom[4];
    Point pos[4];
    // The corners are computed from a known pose with the shot's own aspect, so these frames hold
    // corners that a pose can explain.
    PlnCornersFromPose(pose, axs().GetTrkShotAspect(planar), hom, pos);
    for (int32_t n = 10; n <= 14; ++n) SetPlnCorners(axs(), planar, n, hom);
  });
  Curves cv;
  ASSERT_EQ(node.GetCurves(0, 99, cv.tab), 7);
  // Counts the frames with a pose. Without the final check on it, the loop would pass even if no
  // pose were found.
  int32_t posed = 0;
  for (int32_t f = 0; f < 100; ++f) {
    Transform M;
    double fov = 0;
    // A frame without a pose must show no value in the curve, and its matrix must not be read.
    if (!GetPln3DPose(axs(), planar, f, 0, &M, &fov, nullptr, nullptr)) {
      EXPECT_EQ(cv.Find(0)->codes[f], kCurveNone) << f;
      continue;
    }
    ++posed;
    // This length is the cosine of the second angle. Near zero the other two angles can no longer
    // be told apart, so the comparison requires it to be clear of zero.
    const double l = std::hypot(M.m[0][0], M.m[0][1]);
    ASSERT_GE(l, 1e-8);
    // The position is the matrix's last row and the angles come from its axes. With m[0][0] = 0
    // and m[0][1] = 1, for example, the third angle is 90 degrees.
    const double want[7] = {M.m[3][0], M.m[3][1], M.m[3][2], std::atan2(M.m[1][2], M.m[2][2]) * kDeg,
                            std::atan2(-M.m[0][2], l) * kDeg, std::atan2(M.m[0][1], M.m[0][0]) * kDeg, fov * kDeg};
    for (int32_t c = 0; c < 7; ++c) {
      EXPECT_FLOAT_EQ(cv.Find(c)->values[f], static_cast<float>(want[c])) << c << " " << f;
      EXPECT_EQ(cv.Find(c)->codes[f], IsPlnKeyed(axs(), planar, f) ? kCurveKey : kCurveValue);
    }
  }
  EXPECT_GT(posed, 0);
  // The pose cannot be edited; deleting removes the frame's planar key.
  const std::string before = Bytes();
  // Setting a pose channel must leave every byte as it was, even on the key frame 10.
  EXPECT_TRUE(EditThenUndo([&] { node.SetChannelValue(0, 10, 5.0); }) == before);
  EditThenUndo([&] {
    node.DeleteKey(4, 30);
    EXPECT_FALSE(IsPlnKeyed(axs(), planar, 30));
  });
}

TEST_F(TrkSubTest, CrosshairLinesAgainstTheirKeyLists) {
  const int32_t t = G.bare;
  G.S.scene.Fill([&] {
    GenKeyCurve(&doc, 2, A_TRACKER, t, TRACKER_XHAIR + 1).SetKey2(10, 0.1, 0.2);
    GenKeyCurve(&doc, 2, A_TRACKER, t, TRACKER_XHAIR + 1).SetKey2(40, 0.3, 0.6);
  });
  ChannelCrosshair node(&ctx, t, Shot());
  // Only line 1 is keyed: two curves.
  EXPECT_FALSE(node.IsChannelPresent(0));
  EXPECT_FALSE(node.IsChannelPresent(1));
  EXPECT_TRUE(node.IsChannelPresent(2));
  EXPECT_TRUE(node.IsChannelPresent(3));
  // As with the corners, a line reports its keys on one channel, the first of its pair: channel 2
  // has keys and channel 3 does not.
  EXPECT_FALSE(node.ChannelHasKeys(0));
  EXPECT_TRUE(node.ChannelHasKeys(2));
  EXPECT_FALSE(node.ChannelHasKeys(3));
  EXPECT_EQ(node.ChannelGroup(1), 0);
  EXPECT_EQ(node.ChannelGroup(3), 2);
  Str s;
  node.GroupName(3, s);
  EXPECT_STREQ(s.Text(), "Verticalish");
  {
    Curves cv;
    ASSERT_EQ(node.GetCurves(0, 99, cv.tab), 2);
    EXPECT_STREQ(cv.tab[0]->keyText, "XHu1");
    EXPECT_STREQ(cv.tab[1]->keyText, "XHv1");
    GenKeyCurve line(&doc, 2, A_TRACKER, t, TRACKER_XHAIR + 1);
    for (int32_t f = 0; f < 100; ++f) {
      double v[2];
      line.Eval2(f, v);
      EXPECT_FLOAT_EQ(cv.tab[0]->values[f], static_cast<float>(v[0]));
      EXPECT_FLOAT_EQ(cv.tab[1]->values[f], static_cast<float>(v[1]));
      // Every frame has a value, including those before the first key and after the last; only 10
      // and 40 are marked as keys.
      EXPECT_EQ(cv.tab[1]->codes[f], f == 10 || f == 40 ? kCurveKey : kCurveValue);
    }
  }
  // Setting U where the line has no key keys the line's interpolated V with it.
  EditThenUndo([&] {
    // The V to expect is evaluated before the edit, while the line still runs straight from the
    // key at 10 to the one at 40.
    double v[2];
    GenKeyCurve(&doc, 2, A_TRACKER, t, TRACKER_XHAIR + 1).Eval2(25, v);
    node.SetChannelValue(2, 25, 0.9);
    GenKeyCurve after(&doc, 2, A_TRACKER, t, TRACKER_XHAIR + 1);
    ASSERT_EQ(after.nkeys, 3);
    // Keys stay sorted by frame, so the new one at 25 lies between 10 and 40 and has index 1.
    EXPECT_EQ(after.keys[1].frame, 25);
    EXPECT_DOUBLE_EQ(after.keys[1].val[0], 0.9);
    EXPECT_DOUBLE_EQ(after.keys[1].val[1], v[1]);
    // Line 0 appears once keyed.
    node.SetChannelValue(1, 5, -0.4);
    EXPECT_TRUE(node.IsChannelPresent(0));
  });
  // Key types, and deletion of both components; the last key can go.
  const int32_t kt = node.GetKeyType(3, 40);
  ASSERT_GE(kt, 0);
  EXPECT_EQ(node.GetKeyType(3, 41), -1);
  EditThenUndo([&] {
    // The exclusive or flips a single flag, so the type changes whatever it was and its other bits
    // are kept. It is set through U and read through V, which share the key.
    node.SetKeyType(2, 40, kt ^ kBreakKey);
    EXPECT_EQ(node.GetKeyType(3, 40), kt ^ kBreakKey);
  });
  const std::string before = Bytes();
  EXPECT_TRUE(EditThenUndo([&] { node.DeleteKey(3, 41); }) == before);
  EXPECT_TRUE(EditThenUndo([&] { node.DeleteKey(0, 10); }) == before);  // line 0 has none
  EditThenUndo([&] {
    // Deleting through either channel removes the whole key, U and V together. With both keys gone
    // the list is empty and the line has no curves.
    node.DeleteKey(3, 40);
    node.DeleteKey(2, 10);
    EXPECT_EQ(doc.GetCount(A_TRACKER, t, TRACKER_XHAIR + 1), 0);
    Curves cv;
    EXPECT_EQ(node.GetCurves(0, 99, cv.tab), 0);
  });
  // Out of range: nothing.
  EXPECT_TRUE(EditThenUndo([&] {
    // Frame 100 is one past the end of the shot and -1 is before its start, so both ends of the
    // range are covered.
    node.SetChannelValue(2, 100, 1.0);
    node.SetKeyType(2, -1, 1);
  }) == before);
  EXPECT_EQ(node.GetKeyType(2, 100), -1);
}

}  // namespace
