// Finalizing trackers: smoothing and gap filling against numpy (the tables
// come from finalize_ref.py), the whole tracker through the access layer,
// and the dialog's undo protocol.
#include "tracking/finalize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "tracking/testkit.h"
#include "tracking/trkrec.h"

namespace {

// Expected position without a frame number, because smoothing must keep the frames of its input
// and the test compares those against the track itself.
struct UV {
  double u, v;
};
// One run over the whole reference track. halfWidth is only an upper limit, since missing
// neighbours shrink it point by point. strength blends raw and averaged positions: for the second
// point, raw u 0.11002 and full mean 0.10705 give 0.10854 at 0.5. want holds one entry per track
// point, in order.
struct SmoothCase {
  int32_t halfWidth;
  double strength;
  std::vector<UV> want;
};
// One call for the gap after a single point. a is an index into the track, not a frame number, and
// maxGap is compared with the frame difference across the gap, not with the number of missing
// frames. want lists just the count added points.
struct GapCase {
  int32_t a, maxGap, window, count;
  std::vector<TrackPoint> want;
};

// Twenty points over frames 0 to 22, with 8, 12 and 13 missing, which leaves runs of 8, 3 and 9
// consecutive frames. Index and frame agree only up to 7; after that index 8 is frame 9, index 10
// is frame 11 and index 13 is frame 16. Changing a row invalidates both tables below and the
// indices used in the tests.
const TrackPoint kTrack[] = {
    {0, 0, -0.19800000000000001},
    {1, 0.11002309112795014, -0.19546500234275083},
    {2, 0.20536329656536659, -0.19371377750673791},
    {3, 0.27332499031939883, -0.18945186460840027},
    {4, 0.30491809951513815, -0.18306296665739924},
    {5, 0.29607486858489773, -0.17804682474854397},
    {6, 0.24820041090159528, -0.17589208915887472},
    {7, 0.15798253327541359, -0.17389544320426223},
    {9, -0.052342245216717119, -0.16270480732269224},
    {10, -0.15356622688793262, -0.1581851064370996},
    {11, -0.23327695772966839, -0.15632422887299946},
    {14, -0.26625584229000882, -0.14240729505941618},
    {15, -0.19769503410595551, -0.13840837006037213},
    {16, -0.10196068338102819, -0.13674118665167528},
    {17, 0.0081982381762772064, -0.13398816306185854},
    {18, 0.1180804608640231, -0.12832247592864837},
    {19, 0.21302216487421369, -0.12218436080448762},
    {20, 0.27038165951271875, -0.11870616135534273},
    {21, 0.30125037672987243, -0.1171234385517623},
    {22, 0.29165860401401311, -0.11389487563791353},
};
// Half-width 0 and strength 0 must both return the input unchanged. Limits 4 and 2 differ only at
// points with more than two consecutive neighbours on both sides, such as frame 3. Frame 10 has
// one on each side, so it gets the same value under either limit.
const SmoothCase kSmoothCases[] = {
    {4, 1, {
        {0, -0.19800000000000001},
        {0.10705155473819927, -0.19562362303276296},
        {0.19306029397387475, -0.19275777355215276},
        {0.24482746323639229, -0.18831746290860352},
        {0.2730354215941046, -0.18379510945533115},
        {0.27801964611697033, -0.17913637298747723},
        {0.23963090924648875, -0.17592408348977903},
        {0.15798253327541359, -0.17389544320426223},
        {-0.052342245216717119, -0.16270480732269224},
        {-0.14921235469625219, -0.15872320163311593},
        {-0.23327695772966839, -0.15632422887299946},
        {-0.26625584229000882, -0.14240729505941618},
        {-0.1921956266869691, -0.13888027014413287},
        {-0.095478755715120489, -0.13632772728060674},
        {0.0077836659912338515, -0.13243472926107838},
        {0.098480623364123998, -0.12802509661094832},
        {0.18789752021260528, -0.12360299459285183},
        {0.25699977744342761, -0.11942790898945761},
        {0.2930619442434293, -0.11679035186277943},
        {0.29165860401401311, -0.11389487563791353},
    }},
    {4, 0.5, {
        {0, -0.19800000000000001},
        {0.10853732293307471, -0.1955443126877569},
        {0.19921179526962068, -0.19323577552944532},
        {0.25907622677789555, -0.18888466375850188},
        {0.2889767605546214, -0.18342903805636518},
        {0.28704725735093406, -0.1785915988680106},
        {0.24391566007404203, -0.17590808632432686},
        {0.15798253327541359, -0.17389544320426223},
        {-0.052342245216717119, -0.16270480732269224},
        {-0.1513892907920924, -0.15845415403510776},
        {-0.23327695772966839, -0.15632422887299946},
        {-0.26625584229000882, -0.14240729505941618},
        {-0.19494533039646231, -0.1386443201022525},
        {-0.098719719548074347, -0.13653445696614103},
        {0.0079909520837555294, -0.13321144616146846},
        {0.10828054211407355, -0.12817378626979836},
        {0.20045984254340948, -0.12289367769866973},
        {0.26369071847807318, -0.11906703517240017},
        {0.29715616048665083, -0.11695689520727087},
        {0.29165860401401311, -0.11389487563791353},
    }},
    {2, 1, {
        {0, -0.19800000000000001},
        {0.10705155473819927, -0.19562362303276296},
        {0.19306029397387475, -0.19275777355215276},
        {0.25698214468761388, -0.18864196466415672},
        {0.28674733833156746, -0.18358567603920783},
        {0.27801964611697033, -0.17913637298747723},
        {0.23963090924648875, -0.17592408348977903},
        {0.15798253327541359, -0.17389544320426223},
        {-0.052342245216717119, -0.16270480732269224},
        {-0.14921235469625219, -0.15872320163311593},
        {-0.23327695772966839, -0.15632422887299946},
        {-0.26625584229000882, -0.14240729505941618},
        {-0.1921956266869691, -0.13888027014413287},
        {-0.095478755715120489, -0.13632772728060674},
        {0.0080738988057291929, -0.13287909742059292},
        {0.11085081019164768, -0.12814258777990428},
        {0.19761175422593671, -0.12319718670760821},
        {0.25699977744342761, -0.11942790898945761},
        {0.2930619442434293, -0.11679035186277943},
        {0.29165860401401311, -0.11389487563791353},
    }},
    {0, 1, {
        {0, -0.19800000000000001},
        {0.11002309112795014, -0.19546500234275083},
        {0.20536329656536659, -0.19371377750673791},
        {0.27332499031939883, -0.18945186460840027},
        {0.30491809951513815, -0.18306296665739924},
        {0.29607486858489773, -0.17804682474854397},
        {0.24820041090159528, -0.17589208915887472},
        {0.15798253327541359, -0.17389544320426223},
        {-0.052342245216717119, -0.16270480732269224},
        {-0.15356622688793262, -0.1581851064370996},
        {-0.23327695772966839, -0.15632422887299946},
        {-0.26625584229000882, -0.14240729505941618},
        {-0.19769503410595551, -0.13840837006037213},
        {-0.10196068338102819, -0.13674118665167528},
        {0.0081982381762772064, -0.13398816306185854},
        {0.1180804608640231, -0.12832247592864837},
        {0.21302216487421369, -0.12218436080448762},
        {0.27038165951271875, -0.11870616135534273},
        {0.30125037672987243, -0.1171234385517623},
        {0.29165860401401311, -0.11389487563791353},
    }},
    {6, 0, {
        {0, -0.19800000000000001},
        {0.11002309112795014, -0.19546500234275083},
        {0.20536329656536659, -0.19371377750673791},
        {0.27332499031939883, -0.18945186460840027},
        {0.30491809951513815, -0.18306296665739924},
        {0.29607486858489773, -0.17804682474854397},
        {0.24820041090159528, -0.17589208915887472},
        {0.15798253327541359, -0.17389544320426223},
        {-0.052342245216717119, -0.16270480732269224},
        {-0.15356622688793262, -0.1581851064370996},
        {-0.23327695772966839, -0.15632422887299946},
        {-0.26625584229000882, -0.14240729505941618},
        {-0.19769503410595551, -0.13840837006037213},
        {-0.10196068338102819, -0.13674118665167528},
        {0.0081982381762772064, -0.13398816306185854},
        {0.1180804608640231, -0.12832247592864837},
        {0.21302216487421369, -0.12218436080448762},
        {0.27038165951271875, -0.11870616135534273},
        {0.30125037672987243, -0.1171234385517623},
        {0.29165860401401311, -0.11389487563791353},
    }},
    {1, 0.75, {
        {0, -0.19800000000000001},
        {0.107794438835637, -0.19558396786025992},
        {0.20120762961342434, -0.19333269092584932},
        {0.26780475873465792, -0.18912901866290671},
        {0.29878044074601623, -0.18327133141379637},
        {0.29015048595273651, -0.17848114535056328},
        {0.24177328466026538, -0.17591608490705296},
        {0.15798253327541359, -0.17389544320426223},
        {-0.052342245216717119, -0.16270480732269224},
        {-0.15030082274417228, -0.15858867783411185},
        {-0.23327695772966839, -0.15632422887299946},
        {-0.26625584229000882, -0.14240729505941618},
        {-0.19357047854171572, -0.13876229512319269},
        {-0.099771239593970815, -0.13657637162418387},
        {0.0081562392407190671, -0.13354606234545061},
        {0.11581270356475132, -0.12825076810859337},
        {0.20731772238029711, -0.12258809800515967},
        {0.26636073793983506, -0.11899386763190163},
        {0.29510905236504009, -0.11687362353502515},
        {0.29165860401401311, -0.11389487563791353},
    }},
};
// Index 10 is frame 11 and the next point is frame 14, a difference of 3: maxGap 3 fills frames 12
// and 13, while maxGap 2 fills nothing. Index 7 is frame 7 followed by 9, so maxGap 2 is just
// enough there. Index 3 has no gap after it and adds nothing even with maxGap 5. Windows of 0 and
// 30 cover the ends of the fit size, the latter being larger than the whole track.
const GapCase kGapCases[] = {
    {10, 3, 2, 2, {
        {12, -0.27812878682071795, -0.15072608097103715},
        {13, -0.28616384413302298, -0.14684198665752507},
    }},
    {10, 3, 0, 2, {
        {12, -0.24426991924978184, -0.15168525093513832},
        {13, -0.25526288076989534, -0.14704627299727721},
    }},
    {10, 3, 30, 2, {
        {12, -0.056027305003879133, -0.1515280590972943},
        {13, -0.048768045752205808, -0.14757662944742242},
    }},
    {10, 2, 2, 0, {
    }},
    {7, 2, 3, 1, {
        {8, 0.070413813204721981, -0.16790935353319311},
    }},
    {7, 1, 3, 0, {
    }},
    {7, 0, 3, 0, {
    }},
    {7, 30, 1, 1, {
        {8, 0.054654494703520476, -0.16872063441864052},
    }},
    {3, 5, 2, 0, {
    }},
};

std::vector<TrackPoint> Track() { return std::vector<TrackPoint>(std::begin(kTrack), std::end(kTrack)); }

TEST(SmoothTrackPoint, EqualsTheBlackmanWeightedMeanOfNumpy) {
  const std::vector<TrackPoint> pts = Track();
  for (const SmoothCase& c : kSmoothCases) {
    std::vector<TrackPoint> out;
    // The results collect in a separate vector while pts stays raw, so a point smoothed earlier
    // does not feed into the mean of a later one. Each call appends one point, which keeps out and
    // pts aligned by index.
    for (int32_t a = 0; a < static_cast<int32_t>(pts.size()); ++a) SmoothTrackPoint(pts, a, c.halfWidth, c.strength, out);
    // A fatal check, because the loop below indexes want by the size of out.
    ASSERT_EQ(out.size(), c.want.size());
    for (size_t i = 0; i < out.size(); ++i) {
      EXPECT_EQ(out[i].frame, pts[i].frame);
      EXPECT_NEAR(out[i].u, c.want[i].u, 1e-12) << "h " << c.halfWidth << " s " << c.strength << " at " << i;
      EXPECT_NEAR(out[i].v, c.want[i].v, 1e-12) << "h " << c.halfWidth << " s " << c.strength << " at " << i;
    }
  }
}

// The half-width rules: the run's first point and the point before a missing
// frame stay; two predecessors and five successors give h = 2 (5 points).
TEST(SmoothTrackPoint, HalfWidthFollowsTheConsecutiveNeighbours) {
  const std::vector<TrackPoint> pts = Track();
  // Smooths one point into an empty vector, so out[0] is that point. Full strength makes any
  // averaging show, and the exact comparison works because a point with half-width 0 is passed
  // through bit for bit.
  const auto moved = [&](int32_t a, int32_t hmax) {
    std::vector<TrackPoint> out;
    SmoothTrackPoint(pts, a, hmax, 1.0, out);
    return out[0].u != pts[static_cast<size_t>(a)].u;
  };
  // The limit of 4 is not what holds these points still. The smaller count of consecutive
  // neighbours on either side decides, and it is 0 here: index 7 has seven predecessors but no
  // successor at frame 8.
  EXPECT_FALSE(moved(0, 4));   // first point
  EXPECT_FALSE(moved(7, 4));   // frame 7, frame 8 missing
  EXPECT_FALSE(moved(8, 4));   // frame 9, first after the gap
  EXPECT_FALSE(moved(10, 4));  // frame 11, frames 12 and 13 missing
  // Frame 16 (index 13): predecessors 14, 15; successors 17 .. 22.
  std::vector<TrackPoint> out;
  // The limit is 4, but only two consecutive predecessors exist, so the half-width becomes 2 and
  // the mean covers frames 14 to 18.
  SmoothTrackPoint(pts, 13, 4, 1.0, out);
  double su = 0, sw = 0;
  // Blackman weights of a 7-point window without its two ends, where the weight is 0.42 - 0.5 +
  // 0.08 = 0. The remaining five are 0.13, 0.63, 1, 0.63 and 0.13, and the index 13 - 3 + m runs
  // from 11 to 15, centred on the smoothed point.
  for (int32_t m = 1; m <= 5; ++m) {
    const double w = 0.42 - 0.5 * std::cos(2 * M_PI * m / 6) + 0.08 * std::cos(4 * M_PI * m / 6);
    su += w * pts[static_cast<size_t>(13 - 3 + m)].u, sw += w;
  }
  // The weights add up to 2.52, not 1, so the sum has to be divided by them.
  EXPECT_NEAR(out[0].u, su / sw, 1e-15);
}

TEST(FillTrackGap, EqualsNumpyPolyfitAndKeepsToMaxGap) {
  const std::vector<TrackPoint> pts = Track();
  for (const GapCase& c : kGapCases) {
    std::vector<TrackPoint> out;
    // Appends point a itself and then the filled frames, but not the point after the gap. Calls
    // for successive indices can therefore be chained into one path without duplicates.
    FillTrackGap(pts, c.a, c.maxGap, c.window, out);
    // The extra one is point a, which is written even when nothing is filled.
    ASSERT_EQ(out.size(), static_cast<size_t>(c.count + 1)) << "a " << c.a << " gap " << c.maxGap;
    EXPECT_EQ(out[0].frame, pts[static_cast<size_t>(c.a)].frame);
    EXPECT_EQ(out[0].u, pts[static_cast<size_t>(c.a)].u);
    for (int32_t i = 0; i < c.count; ++i) {
      const TrackPoint& w = c.want[static_cast<size_t>(i)];
      // Skips the copied point a at the front of out.
      const TrackPoint& g = out[static_cast<size_t>(i + 1)];
      EXPECT_EQ(g.frame, w.frame);
      // A wider tolerance than for smoothing: a least-squares fit can be solved in different ways,
      // and its rounding differs more from numpy's than that of a weighted mean.
      EXPECT_NEAR(g.u, w.u, 1e-9) << "a " << c.a << " gap " << c.maxGap << " window " << c.window;
      EXPECT_NEAR(g.v, w.v, 1e-9) << "a " << c.a << " gap " << c.maxGap << " window " << c.window;
    }
  }
}

// ---------------------------------------------------------------- whole trackers

class FinalizeTest : public trktest::TrkFixture {
 protected:
  // A tracker enabled from frame 0 with the reference track's positions
  // (the missing frames untracked), selected.
  int32_t Tracked() {
    // Adds a new tracker on every call, so a test can call this repeatedly to get several selected
    // trackers with the same path.
    const int32_t t = scene.AddTracker();
    scene.Fill([&] {
      axs.SetTrkEnabled(t, 0, true);
      // The 0.75 is a marker that a float holds exactly. It later tells frames that kept their
      // tracked record from filled ones, whose figure of merit is 0.
      for (const TrackPoint& p : kTrack) axs.SetTrkFrame(t, p.frame, TRK_FLAGS_TRACKED, Point(p.u, p.v), 0.75, true);
      axs.SetTrkSelected(t, true);
    });
    return t;
  }
  // Runs the edits as one accepted undo step, the way the code under test expects to be called
  // when no dialog opens the group for it.
  void Group(const std::function<void()>& f) {
    doc.BeginUndo();
    f();
    doc.AcceptUndo("test");
  }
};

// Filter 2, strength 1, gap 3, window 2 over frames 5 .. 16: inside the range
// the smoothed and filled path (as floats), outside it the stored records;
// the tracker ends locked.
TEST_F(FinalizeTest, FinalizesTheRangeAndLocksTheTracker) {
  const int32_t t = Tracked();
  std::vector<TrackerHist> before;
  // Taken for every frame from 0, including the missing ones, so that the index into before equals
  // the frame number.
  for (int32_t n = 0; n <= 22; ++n) before.push_back(axs.GetTrkHist(t, n));
  Group([&] {
    doc.SetInt(0, A_TRACKER, t, TRACKER_DONE);
    // Baking comes before finalizing, so the enabled state is already in the stored flags when the
    // path is rewritten.
    BakeTrkEnables(doc, t);
    FinalizeTracker(doc, t, 2, 3, 2, 1.0, 5, 16);
  });
  EXPECT_TRUE(axs.IsTrkLocked(t));
  std::vector<TrackPoint> in;
  // The expected path starts from floats because the records store floats; starting from the
  // doubles in the table could change the last bits and break the exact comparisons below. Points
  // outside 5 to 16 are left out because they must not influence the result: frame 5 has no
  // predecessor here and so stays unsmoothed.
  for (const TrackPoint& p : kTrack)
    if (p.frame >= 5 && p.frame <= 16) in.push_back({p.frame, static_cast<float>(p.u), static_cast<float>(p.v)});
  std::vector<TrackPoint> smooth, want;
  // Smoothing runs over all points first and the gaps are then fitted to the smoothed path. The
  // reverse order would give different values, because filled points would join the runs and widen
  // the half-widths.
  for (int32_t i = 0; i < static_cast<int32_t>(in.size()); ++i) SmoothTrackPoint(in, i, 2, 1.0, smooth);
  // Stops one short because a gap needs a point on its far side. Each call contributes its own
  // start point, so only the last point has to be added by hand.
  for (int32_t i = 0; i + 1 < static_cast<int32_t>(smooth.size()); ++i) FillTrackGap(smooth, i, 3, 2, want);
  want.push_back(smooth.back());
  ASSERT_EQ(want.size(), 12u);  // 9 tracked frames and the filled 8, 12 and 13: every frame 5 .. 16
  for (const TrackPoint& p : want) {
    const TrackerHist h = axs.GetTrkHist(t, p.frame);
    const bool filled = p.frame == 8 || p.frame == 12 || p.frame == 13;
    // Filled frames are enabled and valid but do not carry the full set of tracked flags, so they
    // remain distinguishable from measured ones.
    EXPECT_EQ(h.flags, filled ? TRK_ENABLED | TRK_VALID : TRK_FLAGS_TRACKED) << p.frame;
    EXPECT_EQ(h.u, static_cast<float>(p.u)) << p.frame;
    EXPECT_EQ(h.v, static_cast<float>(p.v)) << p.frame;
    EXPECT_EQ(h.fom, filled ? 0.0f : 0.75f) << p.frame;
  }
  // All frames outside the range up to the end of the track. They are compared exactly, since
  // finalizing must not rewrite them even with rounded values.
  for (int32_t n : {0, 1, 2, 3, 4, 17, 18, 19, 20, 21, 22}) {
    const TrackerHist h = axs.GetTrkHist(t, n);
    const TrackerHist& b = before[static_cast<size_t>(n)];
    EXPECT_EQ(h.u, b.u) << n;
    EXPECT_EQ(h.v, b.v) << n;
    EXPECT_EQ(h.flags, b.flags) << n;
  }
}

// Baking folds the enabled state into the stored flags; a disabled frame
// under an active offset keeps its stored position.
TEST_F(FinalizeTest, BakeFoldsEnablesAndKeepsDisabledPositions) {
  const int32_t t = Tracked();
  scene.Fill([&] {
    // The enable state holds from its key onwards, so every frame from 15 on is disabled,
    // including tracked frame 16 and untracked frame 60.
    axs.SetTrkEnabled(t, 15, false);
    axs.SetTrkOffsetActive(t, 0, true);
    axs.SetTrkOffset(t, 0, Point(0.01, -0.02));
  });
  // Read after the disable and the offset are in place but before baking, so the comparison below
  // isolates what baking itself does to the position.
  const TrackerHist at16 = axs.GetTrkHist(t, 16);
  Group([&] { BakeTrkEnables(doc, t); });
  EXPECT_EQ(axs.GetTrkHist(t, 3).flags, TRK_FLAGS_TRACKED);
  // Frame 8 is enabled but was never tracked: baking records the enable and must not make the
  // frame valid.
  EXPECT_EQ(axs.GetTrkHist(t, 8).flags, TRK_ENABLED);
  EXPECT_EQ(axs.GetTrkHist(t, 60).flags, 0u);  // disabled from 15 on, never tracked
  const TrackerHist h = axs.GetTrkHist(t, 16);
  EXPECT_EQ(h.flags, TRK_VALID_DISABLED);
  EXPECT_EQ(h.u, at16.u);
  EXPECT_EQ(h.v, at16.v);
  // Baking writes a record for every frame of the shot, not only for the 20 tracked ones.
  EXPECT_EQ(doc.GetSafeCount(A_TRACKER, t, TRACKER_HIST), 100);
}

// ---------------------------------------------------------------- the dialog

// The preview, then Cancel: the scene file's bytes as before the dialog.
TEST_F(FinalizeTest, PreviewThenCancelLeavesTheSceneBytes) {
  Tracked();
  Tracked();
  const std::string before = scene.Bytes();
  // The function returns a reference to a setting that outlives the dialog and the test. The tests
  // that switch it on, directly or through OK, put it back to false at the end so that it does not
  // leak into the next one.
  FinalizeLiveUpdate() = true;
  FinalizeSettings s = FinalizeDefaults(doc);
  // With live update on, opening already applies the settings once, which is why the bytes differ
  // before any change is made.
  FinalizeOpen(doc, s);
  EXPECT_FALSE(scene.Bytes() == before);
  s.filterFrames = 3, s.strength = 0.5, s.maxGap = 9;
  // A second preview with other settings on top of the first; cancelling has to take back both,
  // not just the latest.
  FinalizeChange(doc, s, true);
  FinalizeEnd(doc, false);
  EXPECT_TRUE(scene.Bytes() == before);
  Str text;
  // A cancelled dialog must leave no entry on the undo list either, not even an empty one.
  EXPECT_FALSE(doc.GetUndoText(text, 0));
  FinalizeLiveUpdate() = false;
}

// Live Update off: the preview changes nothing; OK applies anyway, ticks it
// and is one step "Finalize Trackers" holding the settings; its undo
// restores the trackers and the object's four settings.
TEST_F(FinalizeTest, OkWithLiveUpdateOffAppliesAndTicks) {
  const int32_t t = Tracked();
  FinalizeLiveUpdate() = false;
  const std::string before = scene.Bytes();
  FinalizeSettings s = FinalizeDefaults(doc);
  EXPECT_EQ(s.filterFrames, 7);
  EXPECT_EQ(s.last, 99);
  FinalizeOpen(doc, s);
  s.filterFrames = 2, s.maxGap = 3, s.gapWindow = 2, s.strength = 0.25;
  // With live update off a change is only noted in the settings; nothing reaches the scene until
  // OK.
  FinalizeChange(doc, s, false);
  EXPECT_TRUE(scene.Bytes() == before);
  FinalizeOk(doc, s);
  FinalizeEnd(doc, true);
  EXPECT_TRUE(FinalizeLiveUpdate());
  EXPECT_TRUE(axs.IsTrkLocked(t));
  // The gap from frame 11 to 14 is a difference of 3, which the chosen maxGap of 3 just allows.
  EXPECT_EQ(axs.GetTrkHist(t, 12).flags, TRK_ENABLED | TRK_VALID);  // filled
  const int32_t o = doc.activeObject;
  EXPECT_EQ(doc.GetInt(A_OBJECT, o, OBJ_TKFLT), 2);
  EXPECT_EQ(doc.GetInt(A_OBJECT, o, OBJ_TKGAP), 3);
  EXPECT_EQ(doc.GetInt(A_OBJECT, o, OBJ_TKWIN), 2);
  EXPECT_EQ(doc.GetDouble(A_OBJECT, o, OBJ_TKSTR), 0.25);
  Str text;
  ASSERT_TRUE(doc.GetUndoText(text, 0));
  EXPECT_STREQ(text.Text(), "Finalize Trackers");
  // Exactly one entry: the tracker edits and the stored settings share a step, so the single undo
  // below must restore both.
  EXPECT_FALSE(doc.GetUndoText(text, 1));
  doc.UndoStep();
  EXPECT_TRUE(scene.Bytes() == before);
  FinalizeLiveUpdate() = false;
}

// No selection: the count shows 0 and OK still stores the settings.
TEST_F(FinalizeTest, NoSelectionCountsZeroAndOkStoresTheSettings) {
  const int32_t t = Tracked();
  scene.Fill([&] { axs.SetTrkSelected(t, false); });
  EXPECT_EQ(FinalizeCountText(doc), "0 affected trackers");
  scene.Fill([&] { axs.SetTrkSelected(t, true); });
  // The wording is fixed and does not switch to a singular for one tracker.
  EXPECT_EQ(FinalizeCountText(doc), "1 affected trackers");
  scene.Fill([&] { axs.SetTrkSelected(t, false); });
  FinalizeSettings s = FinalizeDefaults(doc);
  // Differs from the default of 7, so finding 11 on the object proves that OK stored it.
  s.filterFrames = 11;
  FinalizeOpen(doc, s);
  FinalizeOk(doc, s);
  FinalizeEnd(doc, true);
  EXPECT_EQ(doc.GetInt(A_OBJECT, doc.activeObject, OBJ_TKFLT), 11);
  EXPECT_FALSE(axs.IsTrkLocked(t));
  Str text;
  ASSERT_TRUE(doc.GetUndoText(text, 0));
  // The stored settings are a change of their own, so the step exists even though no tracker was
  // touched.
  EXPECT_STREQ(text.Text(), "Finalize Trackers");
  FinalizeLiveUpdate() = false;
}

// Values can lie outside the dialog's limits in two ways: stored on the object, where reading the
// defaults clamps them (500 to 100, 0 to 1, 3.0 to 1.0), or set in the settings afterwards, where
// the explicit clamp catches them.
TEST_F(FinalizeTest, SettingsClampIntoTheirSpinners) {
  scene.Fill([&] {
    doc.SetInt(500, A_OBJECT, doc.activeObject, OBJ_TKFLT);
    doc.SetInt(0, A_OBJECT, doc.activeObject, OBJ_TKWIN);
    doc.SetDouble(3.0, A_OBJECT, doc.activeObject, OBJ_TKSTR);
  });
  FinalizeSettings s = FinalizeDefaults(doc);
  EXPECT_EQ(s.filterFrames, 100);
  EXPECT_EQ(s.gapWindow, 1);
  EXPECT_EQ(s.strength, 1.0);
  s.first = -5, s.last = 400;
  // Needs the document because the frame limits come from the shot: its frames run from 0 to 99,
  // so -5 becomes 0 and 400 becomes 99.
  ClampFinalizeSettings(doc, s);
  EXPECT_EQ(s.first, 0);
  EXPECT_EQ(s.last, 99);
}

}  // namespace
