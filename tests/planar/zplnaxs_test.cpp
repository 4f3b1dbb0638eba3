// The planar access layer on a scene: defaults, corner keys and their deletion with
// the main frame's move, the reference key frame, corner relabelling, tracked
// corners and the reference point's history, locks and undo.
#include "planar/zplnaxs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>

#include "planar/zplnpose.h"
#include "scene/objpath.h"
#include "scenedb/objattr.h"
#include "scenedb/genkey.h"
#include "scenedb/node.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "support/trkscene.h"
#include "tracking/trkrec.h"

namespace {

// Exercises the planar tracker functions against a real scene document rather than mocks. A test
// usually builds its state inside scene.Fill, runs the operation under test through Group so that
// it becomes one undo step, and then reads the result back through the getters or the raw
// attributes. Comparing scene.Bytes() before and after shows that a refused call changed nothing
// and that one UndoStep restores the scene exactly. Keyed supplies the planar trackers used
// throughout, and KeyFrames reads back which frames a corner list still holds.
class PlnAxsTest : public ::testing::Test {
 protected:
  // Must stay the first member: doc and axs are references initialised from it, and members are
  // initialised in declaration order.
  TrkScene scene{100};
  SceneDoc& doc = scene.doc;
  TrkAxs& axs = scene.axs();

  template <typename F>
  void Group(F f) {
    // Everything f does lands in one undo group, so a single UndoStep afterwards reverts it even
    // if f makes several calls.
    doc.BeginUndo();
    f();
    doc.AcceptUndo("test");
  }
  // A planar tracker keyed at the frames, corner c of key k at (0.1 k + 0.01 c, -0.1 c).
  int32_t Keyed(std::initializer_list<int32_t> frames, int32_t main) {
    const int32_t t = scene.AddTracker();
    scene.Fill([&] {
      // Type 4 makes the tracker planar; a plain AddTracker result is not, which the grid count
      // and stack tests rely on. Corner x grows by 0.001 per frame, so corner 2 keyed at frame 10
      // sits at (0.03, -0.2).
      doc.SetInt(4, A_TRACKER, t, TRACKER_TYPE);
      doc.SetInt(main, A_TRACKER, t, TRACKER_PLNREFFRM);
      for (int32_t f : frames)
        for (int32_t c = 0; c < 4; ++c) SetPlnKey(axs, t, c, f, Point(0.001 * f + 0.01 * c, -0.1 * c));
    });
    return t;
  }
  // Returns the frames in stored order, so comparing with a list checks the order of the keys as
  // well as which ones remain.
  std::vector<int32_t> KeyFrames(int32_t t, int32_t attr) {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < doc.GetSafeCount(A_TRACKER, t, attr); ++i) {
      GenKey k;
      doc.GetValue(DT_GENKEY, &k, 32, A_TRACKER, t, attr, i);
      out.push_back(k.frame);
    }
    return out;
  }
};

TEST_F(PlnAxsTest, NewTrackerDefaults) {
  const int32_t t = scene.AddTracker();
  EXPECT_EQ(doc.GetInt(A_TRACKER, t, TRACKER_PLNFLAGS), 1);
  EXPECT_EQ(GetPlnCenter(axs, t), Point(0.5, 0.5));
  // Walks the attribute numbers from the first to the last, so it depends on these list attributes
  // being numbered consecutively.
  for (int32_t a = TRACKER_PLNKEY; a <= TRACKER_PLNMASKFLG; ++a) EXPECT_EQ(doc.GetCount(A_TRACKER, t, a), 0) << a;
  // A new tracker's stacking value is its own RUID, which gives new trackers distinct places in
  // the stack without a separate counter.
  EXPECT_EQ(doc.GetLongId(A_TRACKER, t, TRACKER_PLNSTACK), doc.GetLongId(A_TRACKER, t, TRACKER_RUID));
  EXPECT_NEAR(doc.GetDouble(A_TRACKER, t, TRACKER_PLNROTMAX), 2.5 * M_PI / 180, 1e-7);
  EXPECT_EQ(doc.GetDouble(A_TRACKER, t, TRACKER_PLNSCLMAX), 0.015);
  EXPECT_EQ(doc.GetDouble(A_TRACKER, t, TRACKER_PLNASPMAX), 0.015);
  EXPECT_EQ(doc.GetInt(A_TRACKER, t, TRACKER_PLNOPTA), 4);
  EXPECT_EQ(doc.GetInt(A_TRACKER, t, TRACKER_PLNOPTB), 4);
  for (int32_t a : {TRACKER_PLNMODEA, TRACKER_PLNMODEB, TRACKER_PLNREFFRM, TRACKER_PLNALPHACH, TRACKER_PLNAUTOMASK})
    EXPECT_EQ(doc.GetInt(A_TRACKER, t, a), 0) << a;
  EXPECT_EQ(doc.GetDouble(A_TRACKER, t, TRACKER_PLNAMDIFF), 0.12);
  EXPECT_EQ(doc.GetDouble(A_TRACKER, t, TRACKER_PLNAMCOVER), 0.5);
  EXPECT_EQ(doc.GetDouble(A_TRACKER, t, TRACKER_PLNAMSPREAD), 0.02);
  EXPECT_EQ(doc.GetDouble(A_TRACKER, t, TRACKER_PLNWIDTH), 0.0);
  // With no keys, reading gives a zero point, the reference key frame is -1 and unkeying reports 0
  // rather than failing.
  EXPECT_EQ(GetPlnKey(axs, t, 2, 7), Point());
  EXPECT_FALSE(IsPlnKeyed(axs, t, 0));
  EXPECT_EQ(PlnRefKeyFrame(axs, t, 5), -1);
  EXPECT_EQ(UnkeyPln(axs, t, 0, 0), 0);
}

TEST_F(PlnAxsTest, UnkeyingKeepsTheLastKeyAndMovesTheMainFrame) {
  // Flags select the range: 0 is the given frame, 4 is that frame onward, 8 is everything but the
  // main frame. The result is not a count of keys: 0 means nothing was removed, 1 that keys went,
  // 2 that the main frame moved as well. Removing key 10 from {10, 20, 30} gives 2 and main frame
  // 20, while a range starting at 5 spares the main frame's key at 10.
  struct Case {
    const char* name;
    int32_t frame, flags;
    int32_t result;
    std::vector<int32_t> left;
    int32_t main;
  } cases[] = {
      {"all but the main frame", 0, 8, 1, {10}, 10},
      {"the main frame's key", 10, 0, 2, {20, 30}, 20},
      {"another key", 20, 0, 1, {10, 30}, 10},
      {"a frame without a key", 15, 0, 0, {10, 20, 30}, 10},
      {"from a frame on", 20, 4, 1, {10}, 10},
      {"from before the main frame on", 5, 4, 1, {10}, 10},
  };
  for (const Case& tc : cases) {
    // A fresh tracker for each case, so deletions in one case cannot affect the next.
    const int32_t t = Keyed({10, 20, 30}, 10);
    // Gives each keyed frame a history entry, because removing a corner key must also clear the
    // history at that frame.
    scene.Fill([&] {
      for (int32_t f : {10, 20, 30}) axs.SetTrkFrame(t, f, TRK_FLAGS_KEY, Point(0.1, 0.1), 0, true);
    });
    int32_t r = -1;
    Group([&] { r = UnkeyPln(axs, t, tc.frame, tc.flags); });
    EXPECT_EQ(r, tc.result) << tc.name;
    for (int32_t c = 0; c < 4; ++c) EXPECT_EQ(KeyFrames(t, TRACKER_PLNKEY + c), tc.left) << tc.name << c;
    EXPECT_EQ(GetPlnRefFrame(axs, t), tc.main) << tc.name;
    for (int32_t f : {10, 20, 30}) {
      const bool kept = std::find(tc.left.begin(), tc.left.end(), f) != tc.left.end();
      EXPECT_EQ(axs.GetTrkHist(t, f).flags != 0, kept) << tc.name << " history at " << f;
    }
  }
  // The only key stays.
  const int32_t one = Keyed({40}, 40);
  // A planar tracker keeps its last key in each of the three modes, and the refusal is reported as
  // 0.
  EXPECT_EQ(UnkeyPln(axs, one, 40, 0), 0);
  EXPECT_EQ(UnkeyPln(axs, one, 0, 8), 0);
  EXPECT_EQ(UnkeyPln(axs, one, 0, 4), 0);
  EXPECT_EQ(KeyFrames(one, TRACKER_PLNKEY), std::vector<int32_t>{40});
}

TEST_F(PlnAxsTest, ReferenceKeyFrameFollowsTheTrackingDirection) {
  const int32_t t = Keyed({10, 30}, 10);
  // Forward tracking takes the key at or before the frame and backward tracking the key at or
  // after it; where that side has none, the other side is used. With keys 10 and 30, frame 20
  // gives 10 forward and 30 backward, but frame 5 gives 10 both ways.
  struct Case {
    int32_t frame;
    bool backward;
    int32_t want;
  } cases[] = {{20, false, 10}, {20, true, 30}, {5, false, 10}, {5, true, 10},
               {35, false, 30}, {35, true, 30}, {30, false, 30}, {10, true, 10}};
  for (const Case& tc : cases) {
    scene.Fill([&] { doc.SetInt(tc.backward, A_TRACKER, t, TRACKER_BWD); });
    EXPECT_EQ(PlnRefKeyFrame(axs, t, tc.frame), tc.want) << tc.frame << " " << tc.backward;
  }
  int32_t before = 0, after = 0;
  // True needs a key on both sides. Beyond the last key the call returns false yet still fills in
  // the side it found, with -1 for the missing one; on a key, both outputs are that key's frame.
  EXPECT_TRUE(FindPlnKeyBracket(axs, t, 20, &before, &after));
  EXPECT_EQ(before, 10);
  EXPECT_EQ(after, 30);
  EXPECT_FALSE(FindPlnKeyBracket(axs, t, 31, &before, &after));
  EXPECT_EQ(before, 30);
  EXPECT_EQ(after, -1);
  EXPECT_TRUE(FindPlnKeyBracket(axs, t, 30, &before, &after));
  EXPECT_EQ(before, 30);
  EXPECT_EQ(after, 30);
}

TEST_F(PlnAxsTest, SpinningRelabelsEveryCornerGroup) {
  const int32_t t = Keyed({10}, 10);
  const Vector track[4] = {{0.1, 0.2, 1}, {0.3, 0.2, 1}, {0.1, 0.4, 1}, {0.3, 0.4, 1}};
  scene.Fill([&] {
    SetPlnCorners(axs, t, 10, track);
    // The tracked corners, position keys and search keys carry different values per corner, so a
    // group left out of the relabelling, or permuted differently, is caught.
    for (int32_t c = 0; c < 4; ++c) SetPlnSearchKey(axs, t, c, 10, Point(c, -c));
  });
  const std::string start = scene.Bytes();
  // Entry [mode][c] is the old corner that ends up as corner c. In mode 0 corner 0 takes old
  // corner 2 and corner 1 takes old corner 0. Mode 1 is the inverse of mode 0, and mode 2 swaps 0
  // with 1 and 2 with 3, so it undoes itself.
  const int32_t kWant[3][4] = {{2, 0, 3, 1}, {1, 3, 0, 2}, {1, 0, 3, 2}};
  for (int32_t mode = 0; mode < 3; ++mode) {
    Group([&] { EXPECT_TRUE(SpinPlanar(axs, t, mode)); });
    Vector got[4];
    GetPlnCorners(axs, t, 10, got, nullptr, nullptr);
    for (int32_t c = 0; c < 4; ++c) {
      const int32_t old = kWant[mode][c];
      EXPECT_EQ(got[c], track[old]) << mode << c;
      EXPECT_EQ(GetPlnKey(axs, t, c, 10), Point(0.01 + 0.01 * old, -0.1 * old)) << mode << c;
      EXPECT_EQ(GetPlnSearchKey(axs, t, c, 10), Point(old, -old)) << mode << c;
    }
    // Each mode is checked from the starting labels, so the previous turn has to be undone first.
    doc.UndoStep();
    EXPECT_TRUE(scene.Bytes() == start) << mode;
  }
  // A quarter turn four times, the reversal twice, one turn and back: where it began.
  for (const std::vector<int32_t>& seq : {std::vector<int32_t>{0, 0, 0, 0}, {2, 2}, {0, 1}}) {
    Group([&] {
      for (int32_t m : seq) SpinPlanar(axs, t, m);
    });
    EXPECT_TRUE(scene.Bytes() == start);
  }
  // An unknown mode returns false and leaves the scene bytes alone, even inside an undo group.
  for (int32_t bad : {-1, 3, 99}) {
    Group([&] { EXPECT_FALSE(SpinPlanar(axs, t, bad)); });
    EXPECT_TRUE(scene.Bytes() == start);
  }
}

TEST_F(PlnAxsTest, TrackedCornersAndTheReferencePoint) {
  const int32_t t = Keyed({0}, 0);
  // A 3-D tracker's homogeneous corners: positions divided by w, unless w is 0.
  const Vector hom[4] = {{-0.4, -0.3, 2}, {0.6, -0.4, 2}, {-0.3, 0.5, 1}, {0.25, 0.2, 0}};
  scene.Fill([&] {
    SetPlnFlags(axs, t, 1);
    SetPlnCorners(axs, t, 5, hom);
    SetPlnCenter(axs, t, Point(0.25, 0.75));
    // Frame 5 is the one with a valid flag. Its neighbours also hold a position but have flags 0,
    // so a recentring that ignored validity would move them off 0.9.
    for (int32_t n = 0; n < 8; ++n)
      axs.SetTrkFrame(t, n, n == 5 ? TRK_FLAGS_TRACKED : 0, Point(0.9, 0.9), 0.5, true);
  });
  Vector c[4];
  Point pos[4];
  bool is3D = false;
  GetPlnCorners(axs, t, 5, c, &is3D, pos);
  EXPECT_TRUE(is3D);
  EXPECT_EQ(pos[0], Point(-0.2, -0.15));
  EXPECT_EQ(pos[1], Point(0.3, -0.2));
  // Corner 3 has w = 0, so its x and y come back undivided; corner 0 is (-0.4, -0.3) / 2 = (-0.2,
  // -0.15).
  EXPECT_EQ(pos[3], Point(0.25, 0.2));
  // Never tracked, or past the lists' end: zeros.
  GetPlnCorners(axs, t, 50, c, nullptr, pos);
  for (int32_t k = 0; k < 4; ++k) EXPECT_EQ(c[k], Vector(0, 0, 0));
  // The history takes the reference point's image at valid frames only.
  const std::string before = scene.Bytes();
  Group([&] { RecenterPlnHist(axs, t); });
  GetPlnCorners(axs, t, 5, c, nullptr, nullptr);
  const Point want = PlnPlanePoint(c, true, Point(0.25, 0.75));
  {
    // Recomputes the plane point by hand: x, y and w are each blended bilinearly, and the division
    // comes last. Here w is 2 on the top edge and 0.75 on the bottom, so 1.0625 at 0.75 down; x
    // blends to -0.159375, which gives -0.15. Dividing the corners first would give a different
    // point because perspective is not linear in the image.
    const double s = 0.25, tt = 0.75;
    auto blend = [&](double a0, double a1, double a2, double a3) {
      const double top = a0 + s * (a1 - a0), bot = a2 + s * (a3 - a2);
      return top + tt * (bot - top);
    };
    const double w = blend(2, 2, 1, 0);
    EXPECT_NEAR(want.x, blend(-0.4, 0.6, -0.3, 0.25) / w, 1e-15);
    EXPECT_NEAR(want.y, blend(-0.3, -0.4, 0.5, 0.2) / w, 1e-15);
  }
  const TrackerHist h = axs.GetTrkHist(t, 5);
  // History positions are stored as floats, so the expected double is narrowed before the exact
  // comparison. The figure of merit has to survive recentring unchanged.
  EXPECT_EQ(h.u, float(want.x));
  EXPECT_EQ(h.v, float(want.y));
  EXPECT_EQ(h.fom, 0.5f);
  EXPECT_EQ(axs.GetTrkHist(t, 4).u, 0.9f);
  doc.UndoStep();
  EXPECT_TRUE(scene.Bytes() == before);
  // Clearing the track.
  Group([&] { ClearPlnTrack(axs, t); });
  for (int32_t k = 0; k < 4; ++k) EXPECT_EQ(doc.GetCount(A_TRACKER, t, TRACKER_PLNTRACK + k), 0);
  doc.UndoStep();
  EXPECT_TRUE(scene.Bytes() == before);
  // Corners read from a file that are not finite give no pose.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A single NaN coordinate is enough for the pose solver to return 0.
  const Vector bad[4] = {{nan, 0, 1}, {0.5, 0, 1}, {0, 0.5, 1}, {0.5, 0.5, 1}};
  scene.Fill([&] { SetPlnCorners(axs, t, 6, bad); });
  GetPlnCorners(axs, t, 6, nullptr, nullptr, pos);
  PlnPose pose;
  EXPECT_EQ(PlnPoseFromCorners(pos, 16.0 / 9, &pose), 0);
}

TEST_F(PlnAxsTest, LockedTrackersRefuseAndUndoRestores) {
  const int32_t t = Keyed({10, 20, 30}, 10);
  const Vector track[4] = {{0.1, 0.2, 1}, {0.3, 0.2, 1}, {0.1, 0.4, 1}, {0.3, 0.4, 1}};
  // Gives each operation below something to change. The history point is at x = 0.25 while the
  // quad's centre is at 0.2, so recentring moves it, and the search key gives UnkeyPlnSearch
  // something to delete.
  scene.Fill([&] {
    SetPlnCorners(axs, t, 10, track);
    axs.SetTrkFrame(t, 10, TRK_FLAGS_KEY, Point(0.25, 0.3), 0, true);
    SetPlnSearchKey(axs, t, 0, 10, Point(0.5, 0.5));
  });
  // The same list runs twice, first unlocked and then locked. An entry added here must alter the
  // scene bytes from this starting state, or the unlocked pass fails.
  const std::pair<const char*, std::function<void()>> ops[] = {
      {"SetPlnFlags", [&] { SetPlnFlags(axs, t, 14); }},
      {"SetPlnDetail", [&] { SetPlnDetail(axs, t, 2); }},
      {"SetPlnLighting", [&] { SetPlnLighting(axs, t, 1); }},
      {"SetPlnCenter", [&] { SetPlnCenter(axs, t, Point(0.1, 0.9)); }},
      {"SetPlnRotSearch", [&] { SetPlnRotSearch(axs, t, 0.1); }},
      {"SetPlnSclSearch", [&] { SetPlnSclSearch(axs, t, 0.1); }},
      {"SetPlnRefFrame", [&] { SetPlnRefFrame(axs, t, 20); }},
      {"SetPlnKey", [&] { SetPlnKey(axs, t, 1, 15, Point(0.3, 0.3)); }},
      {"UnkeyPln", [&] { UnkeyPln(axs, t, 10, 0); }},
      {"UnkeyPln all", [&] { UnkeyPln(axs, t, 0, 8); }},
      {"SetPlnSearchKey", [&] { SetPlnSearchKey(axs, t, 2, 15, Point(0.3, 0.3)); }},
      {"UnkeyPlnSearch", [&] { UnkeyPlnSearch(axs, t, 0, 8); }},
      {"ClearPlnTrack", [&] { ClearPlnTrack(axs, t); }},
      {"RecenterPlnHist", [&] { RecenterPlnHist(axs, t); }},
  };
  // Unlocked, each change is undone to the same bytes.
  const std::string start = scene.Bytes();
  for (const auto& [name, op] : ops) {
    Group(op);
    // Shows that the operation does something here; without this, the undo and lock checks could
    // pass on a call with no effect.
    EXPECT_TRUE(scene.Bytes() != start) << name;
    doc.UndoStep();
    EXPECT_TRUE(scene.Bytes() == start) << name;
  }
  scene.Fill([&] { doc.SetInt(1, A_TRACKER, t, TRACKER_DONE); });
  const std::string locked = scene.Bytes();
  for (const auto& [name, op] : ops) {
    const int32_t complaints = scene.hooks.complaints;
    Group(op);
    EXPECT_TRUE(scene.Bytes() == locked) << name;
    // One complaint per call, even for operations that touch several corner lists.
    EXPECT_EQ(scene.hooks.complaints, complaints + 1) << name;
  }
}

TEST_F(PlnAxsTest, OnlyCornerChannelZeroTellsAKey) {
  const int32_t t = Keyed({10}, 10);
  scene.Fill([&] {
    // A key on channel 3 alone does not make frame 14 keyed. Position and search keys are also
    // looked up separately: frame 12 has just a search key and frame 10 just position keys.
    SetPlnKey(axs, t, 3, 14, Point(0.1, 0.1));
    SetPlnSearchKey(axs, t, 0, 12, Point(0.5, 0.5));
  });
  EXPECT_FALSE(IsPlnKeyed(axs, t, 14));
  EXPECT_TRUE(IsPlnKeyed(axs, t, 10));
  EXPECT_TRUE(IsPlnSearchKeyed(axs, t, 12));
  EXPECT_FALSE(IsPlnSearchKeyed(axs, t, 10));
}

// Normalised position of pixel centre col in a frame n pixels across.
double Norm(double col, double n) { return (col + 0.5) * 2.0 / n - 1.0; }

TEST_F(PlnAxsTest, GridCountsFromThePixelSides) {
  const int32_t t = Keyed({0}, 0);
  // Counts follow the side lengths in pixels: 100 across gives 2 and 120 down gives 3, 29 across
  // gives 0, and very large quads stop at 12. In the last case the NaN enters through corners 0
  // and 2 and zeroes both counts, although the rows are finite.
  struct Case {
    const char* name;
    double x0, x1, y0, y1;  // pixel columns and rows of the corners (1920 x 1080)
    int32_t u, v;
  } cases[] = {
      {"100 by 120 pixels", 500, 600, 300, 420, 2, 3},
      {"narrower than the spacing", 500, 529, 300, 420, 0, 3},
      {"huge", -50000, 50000, -40000, 40000, 12, 12},
      {"not finite", NAN, 600, 300, 420, 0, 0},
  };
  for (const Case& tc : cases) {
    const Vector c[4] = {{Norm(tc.x0, 1920), Norm(tc.y0, 1080), 1}, {Norm(tc.x1, 1920), Norm(tc.y0, 1080), 1},
                         {Norm(tc.x0, 1920), Norm(tc.y1, 1080), 1}, {Norm(tc.x1, 1920), Norm(tc.y1, 1080), 1}};
    scene.Fill([&] {
      SetPlnCorners(axs, t, 3, c);
      CalculatePlanarGridCounts(axs, t, 3);
    });
    EXPECT_EQ(doc.GetInt(A_TRACKER, t, TRACKER_PLNOPTA), tc.u) << tc.name;
    EXPECT_EQ(doc.GetInt(A_TRACKER, t, TRACKER_PLNOPTB), tc.v) << tc.name;
  }
  // Not a planar tracker: untouched.
  const int32_t other = scene.AddTracker();
  scene.Fill([&] { CalculatePlanarGridCounts(axs, other, 3); });
  // 4 is the default from creation, so the call left it alone.
  EXPECT_EQ(doc.GetInt(A_TRACKER, other, TRACKER_PLNOPTA), 4);
}

TEST_F(PlnAxsTest, MaskPointsDeletionAndOrder) {
  const int32_t t = Keyed({0}, 0);
  // Three masks: include (3 points), exclude (2), include (2); point i at (i, -i).
  const int32_t flags[7] = {PLNMASK_FIRST | PLNMASK_SHARP, 1, 0, PLNMASK_FIRST | PLNMASK_EXCLUDE, PLNMASK_SHARP,
                            PLNMASK_FIRST, 0};
  auto fill = [&] {
    scene.Fill([&] {
      // Empties the lists mask by mask, so fill can be called again later to restore the same
      // seven points.
      DeletePlnMask(axs, t, 0);
      while (PlnMaskCount(axs, t) > 0) DeletePlnMask(axs, t, 0);
      for (int32_t i = 0; i < 7; ++i) {
        SetPlnMaskPoint(axs, t, i, Point(i, -i));
        SetPlnMaskFlags(axs, t, i, flags[i]);
      }
    });
  };
  auto xs = [&] {
    std::vector<int32_t> out;
    // Point i was placed at x = i, so the truncated x values show which original points remain and
    // in what order.
    for (int32_t i = 0; i < PlnMaskCount(axs, t); ++i) out.push_back(int32_t(GetPlnMaskPoint(axs, t, i).x));
    return out;
  };
  fill();
  EXPECT_EQ(PlnMaskLength(axs, t, 0), 3);
  EXPECT_EQ(PlnMaskLength(axs, t, 3), 2);
  EXPECT_EQ(PlnMaskLength(axs, t, 5), 2);
  // Ordinals count masks from 0, and an index past the end gives the last mask.
  EXPECT_EQ(PlnMaskOrdinal(axs, t, 4), 1);
  EXPECT_EQ(PlnMaskOrdinal(axs, t, 99), 2);
  // Deleting an exclude mask's first point: the next point leads it, still excluding.
  Group([&] { EXPECT_EQ(DeletePlnMaskPoint(axs, t, 3), 6); });
  // Old point 4 inherits FIRST and EXCLUDE from the deleted leader and keeps its own SHARP.
  EXPECT_EQ(GetPlnMaskFlags(axs, t, 3), PLNMASK_FIRST | PLNMASK_EXCLUDE | PLNMASK_SHARP);
  EXPECT_EQ(GetPlnMaskPoint(axs, t, 3), Point(4, -4));
  // An index outside the list deletes nothing and still returns the current count.
  EXPECT_EQ(DeletePlnMaskPoint(axs, t, 40), 6);
  // The only point of a mask: the following mask is untouched.
  Group([&] { DeletePlnMaskPoint(axs, t, 3); });
  EXPECT_EQ(xs(), (std::vector<int32_t>{0, 1, 2, 5, 6}));
  EXPECT_EQ(GetPlnMaskFlags(axs, t, 3), PLNMASK_FIRST);
  // The second of three masks moved up becomes the first; the last does not move down.
  fill();
  int32_t at = -1;
  Group([&] { at = MovePlnMaskEarlier(axs, t, 3); });
  // Moves return the index where the mask now starts, so a caller can follow it. A mask that
  // cannot move returns its old start, as index 5 does below.
  EXPECT_EQ(at, 0);
  EXPECT_EQ(xs(), (std::vector<int32_t>{3, 4, 0, 1, 2, 5, 6}));
  EXPECT_EQ(GetPlnMaskFlags(axs, t, 0), PLNMASK_FIRST | PLNMASK_EXCLUDE);
  Group([&] { at = MovePlnMaskLater(axs, t, 5); });
  EXPECT_EQ(at, 5);
  Group([&] { at = MovePlnMaskLater(axs, t, 0); });
  // The two-point mask at 0 passes the three-point mask after it, so it starts at 3 and the
  // original order is back.
  EXPECT_EQ(at, 3);
  EXPECT_EQ(xs(), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6}));
  Group([&] { DeletePlnMask(axs, t, 3); });
  EXPECT_EQ(xs(), (std::vector<int32_t>{0, 1, 2, 5, 6}));
  // Lists of unequal length are read to the shorter.
  scene.Fill([&] {
    const double p[2] = {9, 9};
    // Writes a point at index 8 with no matching flag. The point list is now longer than the five
    // flags, so the count stays 5.
    doc.SetValue(DT_POINT, p, 16, A_TRACKER, t, TRACKER_PLNMASKPTS, 8);
  });
  EXPECT_EQ(PlnMaskCount(axs, t), 5);
  // The current mask follows the single selected tracker.
  scene.Fill([&] {
    SetCurPlnMask(axs, t, 3);
    axs.SetTrkSelected(t, true);
  });
  // Starts at -2, which is neither a tracker here nor the -1 that means none, so an output left
  // unwritten would be noticed.
  int32_t cur = -2;
  EXPECT_EQ(GetCurPlnMask(axs, &cur), 3);
  EXPECT_EQ(cur, t);
  scene.Fill([&] { SetCurPlnMask(axs, -1, 3); });
  EXPECT_EQ(GetCurPlnMask(axs, &cur), -1);
  EXPECT_EQ(cur, -1);
}

TEST_F(PlnAxsTest, StackListsFrontMostFirst) {
  const int32_t a = Keyed({0}, 0), b = Keyed({0}, 0), c = Keyed({0}, 0);
  const int32_t plain = scene.AddTracker();
  scene.Fill([&] {
    doc.SetLongId(5, A_TRACKER, a, TRACKER_PLNSTACK);
    doc.SetLongId(-3, A_TRACKER, b, TRACKER_PLNSTACK);
    // Needs the full 64 bits: cut to 32 bits, 2^40 becomes 0 and this tracker would sort behind
    // the one at 5. The negative value must come last.
    doc.SetLongId(int64_t(1) << 40, A_TRACKER, c, TRACKER_PLNSTACK);
    axs.RebuildObjTrkLists();
  });
  // Starts with a stale entry; the final size of 3 shows that the list is replaced, not appended
  // to, and that the non-planar tracker is left out.
  std::vector<PlnStackEntry> list = {{1, 1}};
  ListPlnStack(axs, scene.camera, list);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].tracker, c);
  EXPECT_EQ(list[1].tracker, a);
  EXPECT_EQ(list[2].tracker, b);
  (void)plain;
}

TEST_F(PlnAxsTest, MovingTheTrackerToAPoint) {
  const double aspect = axs.GetTrkShotAspect(0 + scene.AddTracker());
  const Vector flat[4] = {{-0.3, -0.2, 1}, {0.2, -0.25, 1}, {-0.35, 0.3, 1}, {0.25, 0.35, 1}};
  // A 2-D tracker moves every key by one offset.
  const int32_t t = Keyed({10}, 10);
  scene.Fill([&] {
    SetPlnFlags(axs, t, 0);
    axs.SetTrkEnabled(t, 0, true);
    // Frame 11 is tracked and holds corners, so the moves at frame 12 start from that quad and not
    // from the key at frame 10.
    axs.SetTrkFrame(t, 11, TRK_FLAGS_TRACKED, Point(0, 0), 0.1, true);
    SetPlnCorners(axs, t, 11, flat);
  });
  const Point target(0.1, 0.05);
  // The quad's reference point is (-0.05, 0.05) and the target is (0.1, 0.05), so the offset is
  // 0.15 across and 0 down. Corner 0 is therefore keyed at (-0.15, -0.2).
  const Point r0 = PlnPlanePoint(flat, false, Point(0.5, 0.5));
  // The search corners (from frame 11): the moved quad's box grown by the search size.
  Group([&] { EXPECT_TRUE(SetPlanarSearch(axs, t, 12, target)); });
  const Point size = axs.GetTrkSearch(t, 12);
  const Point s0 = GetPlnSearchKey(axs, t, 0, 12), s3 = GetPlnSearchKey(axs, t, 3, 12);
  // The search box comes from the quad's extremes, not from matching corners: the smallest x,
  // -0.35, belongs to corner 2 but sets search corner 0. Half the search size is then added on
  // each side.
  EXPECT_NEAR(s0.x, -0.35 + target.x - r0.x - size.x / 2, 1e-15);
  EXPECT_NEAR(s3.y, 0.35 + target.y - r0.y + size.y / 2, 1e-15);
  Group([&] { EXPECT_TRUE(SetPlanarKey(axs, t, 12, target)); });
  for (int32_t k = 0; k < 4; ++k) {
    const Point p = GetPlnKey(axs, t, k, 12);
    EXPECT_NEAR(p.x, flat[k].x + target.x - r0.x, 1e-15);
    EXPECT_NEAR(p.y, flat[k].y + target.y - r0.y, 1e-15);
  }
  // A 3-D tracker: the keyed quad stays the image of the same rectangle.
  PlnPose pose;
  // As the checks below show, v[0] and v[1] place the rectangle in the image, v[6] is its aspect
  // and v[7] the tangent of half the field of view.
  pose.v[0] = 0.02, pose.v[1] = -0.03, pose.v[2] = 0.4, pose.v[3] = -0.3, pose.v[4] = 0.1;
  pose.v[5] = 0.4, pose.v[6] = 1.5, pose.v[7] = std::tan(0.4);
  Vector hom[4];
  Point pos[4];
  PlnCornersFromPose(pose, aspect, hom, pos);
  const int32_t u = Keyed({20}, 20);
  scene.Fill([&] {
    SetPlnFlags(axs, u, PLN_3D);
    SetPlnCorners(axs, u, 20, hom);
  });
  const Point r = PlnPlanePoint(hom, true, Point(0.5, 0.5));
  const Point to(r.x + 0.08, r.y - 0.05);
  Group([&] { EXPECT_TRUE(SetPlanarKey(axs, u, 20, to)); });
  Point keyed[4];
  for (int32_t k = 0; k < 4; ++k) keyed[k] = GetPlnKey(axs, u, k, 20);
  PlnPose got;
  ASSERT_EQ(PlnPoseFromCorners(keyed, aspect, &got), 1);
  // A plain shift of the corners would alter the solved rotation or field of view; these must come
  // back unchanged, with just the position different.
  for (int i = 2; i < 8; ++i) EXPECT_NEAR(got.v[i], pose.v[i], 1e-9) << i;
  EXPECT_NEAR(got.v[0], pose.v[0] + 0.08, 1e-9);
  // v[1] is in square units while image y is normalised, so the -0.05 shift shows after
  // multiplying by the aspect.
  EXPECT_NEAR(got.v[1] * aspect, pose.v[1] * aspect - 0.05, 1e-9);
  EXPECT_NEAR(GetPlnMainAspect(axs, u), 1.5, 1e-9);
  // Nothing to move from, or locked: false and no change.
  const int32_t bare = Keyed({}, 0);
  // With no keys and no tracked corners there is no quad to move, so the call returns false.
  EXPECT_FALSE(SetPlanarKey(axs, bare, 5, to));
  scene.Fill([&] { doc.SetInt(1, A_TRACKER, t, TRACKER_DONE); });
  const std::string before = scene.Bytes();
  Group([&] { EXPECT_FALSE(SetPlanarKey(axs, t, 12, Point(0.3, 0.3))); });
  EXPECT_TRUE(scene.Bytes() == before);
}

TEST_F(PlnAxsTest, QuadAspects) {
  const int32_t t = Keyed({0}, 0);
  const double a = axs.GetTrkShotAspect(t);
  // 0.4 across, 0.2 * a down in normalised units: 2 in square units.
  const Vector rect[4] = {{-0.2, -0.1 * a, 1}, {0.2, -0.1 * a, 1}, {-0.2, 0.1 * a, 1}, {0.2, 0.1 * a, 1}};
  scene.Fill([&] {
    SetPlnFlags(axs, t, 0);
    SetPlnCorners(axs, t, 0, rect);
    SetPlnCorners(axs, t, 4, rect);
  });
  EXPECT_NEAR(GetPlnMainAspect(axs, t), 2.0, 1e-12);
  EXPECT_NEAR(GetPlnAspectAt(axs, t, 4), 2.0, 1e-12);
  const Point same[4] = {{0.1, 0.1}, {0.1, 0.1}, {0.1, 0.1}, {0.1, 0.1}};
  // A quad collapsed to a point has no side lengths to divide, so the aspect falls back to 1.
  EXPECT_EQ(PlnQuadAspect(same, a), 1.0);
}

TEST_F(PlnAxsTest, RectanglePoseInTheCameraAndTheWorld) {
  const int32_t t = Keyed({5}, 5);
  const double a = axs.GetTrkShotAspect(t);
  PlnPose pose;
  const double v[8] = {0.03, -0.02, 0.35, -0.25, 0.15, 0.3, 1.6, std::tan(0.45)};
  std::copy(v, v + 8, pose.v);
  Vector hom[4];
  Point pos[4];
  PlnCornersFromPose(pose, a, hom, pos);
  KeyedTransform cam;
  cam.xf.RotFromAnglesXYZ(Vector(0.2, -0.1, 0.7));
  cam.xf.SetRow(3, Vector(3, -2, 1.5));
  cam.valid = 1;
  scene.Fill([&] {
    SetPlnFlags(axs, t, PLN_3D);
    axs.SetTrkEnabled(t, 0, true);
    // Frame 5 is the main frame and 8 an ordinary tracked one; both get the same corners and
    // camera.
    for (int32_t n : {5, 8}) {
      SetPlnCorners(axs, t, n, hom);
      axs.SetTrkFrame(t, n, TRK_FLAGS_TRACKED, Point(0, 0), 0.1, true);
      SetObjTransform(doc, scene.camera, n, cam, 0);
    }
    doc.SetDouble(7.5, A_OBJECT, scene.camera, OBJ_WLDSZ);
  });
  // Reads the camera back from the scene, so the world pose is compared with the transform the
  // document actually returns.
  const Transform camPose = [&] {
    KeyedTransform k;
    GetObjTransform(doc, scene.camera, 8, k, 2);
    return k.xf;
  }();
  // The sign of the stored size picks its meaning: positive is a height and negative a width. -3.2
  // is a width of 3.2, and with aspect 1.6 the height is again 2. Zero scales the rectangle until
  // its centre is 7.5, the object's world size, from the camera.
  struct Case {
    const char* name;
    double size;
    double wantHeight;  // 0: the rectangle's centre lies at the object's world size
  } cases[] = {{"height", 2.0, 2.0}, {"width", -3.2, 2.0}, {"world size", 0.0, 0.0}};
  for (const Case& tc : cases) {
    scene.Fill([&] { doc.SetDouble(tc.size, A_TRACKER, t, TRACKER_PLNWIDTH); });
    Transform tcam, tworld, tobj;
    double fov = 0, w = 0, h = 0;
    // The mode argument selects the space: 1 is the camera, 0 the world and 2 the tracker's own
    // object. Outputs that are not wanted may be null.
    ASSERT_TRUE(GetPln3DPose(axs, t, 8, 1, &tcam, &fov, &w, &h)) << tc.name;
    ASSERT_TRUE(GetPln3DPose(axs, t, 8, 0, &tworld, nullptr, nullptr, nullptr));
    ASSERT_TRUE(GetPln3DPose(axs, t, 8, 2, &tobj, nullptr, nullptr, nullptr));
    // v[7] is tan(0.45), the tangent of the half angle, so the full field of view is 0.9.
    EXPECT_NEAR(fov, 0.9, 1e-12);
    EXPECT_NEAR(w, h * 1.6, 1e-12);
    if (tc.wantHeight > 0)
      EXPECT_NEAR(h, tc.wantHeight, 1e-12) << tc.name;
    else
      EXPECT_NEAR(tcam.Origin().Length(), 7.5, 1e-9) << tc.name;
    // The rectangle's corners in the camera (looking down -z, y up; the rectangle's own
    // y axis turned up too) project onto the tracked corners.
    const double f = 1.0 / v[7];
    const double s[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    for (int k = 0; k < 4; ++k) {
      // Image y runs down and camera y runs up, so the row 1 offset is negated here and q.y again
      // when projecting. Corner 0 is thus half a width left and half a height up.
      const Vector q = tcam.Origin() + tcam.Row(0) * (s[k][0] * w / 2) + tcam.Row(1) * (-s[k][1] * h / 2);
      // Stops before the division by -q.z; a corner behind the camera could otherwise project to a
      // plausible position.
      ASSERT_LT(q.z, 0.0);
      EXPECT_NEAR(f * q.x / -q.z, pos[k].x, 1e-9) << tc.name << k;
      EXPECT_NEAR(f * -q.y / -q.z * a, pos[k].y, 1e-9) << tc.name << k;
    }
    // World: through the camera's pose; the camera's own tracker: back in the camera.
    const Transform want = tcam * camPose;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 3; ++j) {
        EXPECT_NEAR(tworld.m[i][j], want.m[i][j], 1e-9);
        EXPECT_NEAR(tobj.m[i][j], tcam.m[i][j], 1e-9);
      }
  }
  // A solved tracker: the rectangle's centre at the solved point's distance from the
  // camera (the given size is not used).
  scene.Fill([&] {
    doc.SetDouble(2.0, A_TRACKER, t, TRACKER_PLNWIDTH);
    // The point is the camera's position plus (0, 4, 1), so its distance is sqrt(16 + 1), about
    // 4.12, regardless of the camera's rotation.
    axs.SetTrkSolved(t, Vector(3, -2, 1.5) + Vector(0, 4, 1), 1);
  });
  {
    Transform tcam;
    ASSERT_TRUE(GetPln3DPose(axs, t, 8, 1, &tcam, nullptr, nullptr, nullptr));
    EXPECT_NEAR(tcam.Origin().Length(), std::sqrt(17.0), 1e-9);
  }
  // Clears the solve so the refusals below are not tested on a solved tracker.
  scene.Fill([&] { axs.SetTrkSolved(t, Vector(0, 0, 0), 0); });
  // Not valid at the frame, a 2-D tracker, a distant one: no pose.
  EXPECT_FALSE(GetPln3DPose(axs, t, 6, 0, nullptr, nullptr, nullptr, nullptr));
  scene.Fill([&] { doc.SetInt(1, A_TRACKER, t, TRACKER_GOTFAR); });
  EXPECT_FALSE(GetPln3DPose(axs, t, 8, 0, nullptr, nullptr, nullptr, nullptr));
  scene.Fill([&] {
    // The distant flag is removed first, so the next refusal is due to the 2-D setting alone.
    doc.SetInt(0, A_TRACKER, t, TRACKER_GOTFAR);
    SetPlnFlags(axs, t, 0);
  });
  EXPECT_FALSE(GetPln3DPose(axs, t, 8, 0, nullptr, nullptr, nullptr, nullptr));
  // Held values: the main frame's pose fills what is not known.
  scene.Fill([&] { SetPlnFlags(axs, t, PLN_3D); });
  double fov = -1, asp = -1;
  EXPECT_TRUE(GetPlnFovAspect(axs, t, 8, a, &fov, &asp));
  EXPECT_NEAR(fov, 0.9, 1e-9);
  EXPECT_NEAR(asp, 1.6, 1e-9);
  // At main frame 5 itself the call returns false and writes zeros over the values left from frame
  // 8.
  EXPECT_FALSE(GetPlnFovAspect(axs, t, 5, a, &fov, &asp));
  EXPECT_EQ(fov, 0.0);
  EXPECT_EQ(asp, 0.0);
}

}  // namespace
