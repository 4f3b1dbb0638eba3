// Automatic trackers extended with the solved camera, on a small rendered
// dolly solved by a track-and-solve job: tracks cut short where the truth's
// point is still in view come back onto that point.
#include "solver/trkextend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

#include "features/blipframes.h"
#include "scenedb/schema.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "shots/shotcache.h"
#include "support/rendershotio.h"
#include "support/tempdir.h"
#include "tracking/trkaxs.h"
#include "tracking/trkimp.h"
#include "tracking/trkrec.h"

namespace {

rendershot::Shot SmallDolly() {
  rendershot::ShotPlan plan;
  plan.kind = rendershot::DOLLY;
  plan.width = 480, plan.height = 270, plan.frames = 30, plan.ss = 2;
  return rendershot::Shot(plan);
}

// A tracker cut short: its surface point (from the whole track), the frames
// kept and whether its solved point was swapped for another tracker's.
struct Cut {
  int32_t t;
  rendershot::TrackTruth truth;
  int first, last;  // kept
  int removed = 0;  // frames taken off
  bool swapped = false;
};

}  // namespace

// Even trackers lose the frames after their middle, odd ones those before it;
// every fifth gets another tracker's solved point. The extension puts frames
// back only on the cut trackers of their own point, within 0.05 px RMS of
// where the truth's point lands, 99 % of them within 0.3 px and none more than
// 0.6 px off (the refined tracks are within 0.1 px RMS, none 0.3 px off; one
// tracker drifts by tenths of a pixel over ten frames but within the bound on
// the solve's prediction), and at least half as many frames come back as were
// taken off; a tracker with another's point gets none.
TEST(TrackExtension, TrackersCutShortAreCarriedOnTheirSurfacePoints) {
  const rendershot::Shot shot = SmallDolly();
  const double W = shot.plan().width, H = shot.plan().height;
  TempDir dir;
  ASSERT_TRUE(rendershot::WriteShotPngs(shot, dir.Path() + "/frames"));
  int added = 0, removed = 0, cutTrackers = 0, swappedAdded = 0, checked = 0, over = 0;
  double worst = 0, e2 = 0;
  const auto edit = [&](SceneDoc& doc) {
    TrkAxs& axs = Trk(doc);
    // The job's result scene as the program opens it: its shot's frames read.
    DocShotCacheTable(doc).ReloadAllShots();
    // A clean dolly: the automatic solve does not extend its trackers itself.
    EXPECT_FALSE(SolvedTracksShowBlur(doc, 0));
    const std::vector<rendershot::Track> tracks = rendershot::ReadTracks(shot, doc);
    std::vector<Cut> cuts;
    std::vector<Vector> solved;
    for (int32_t t = 0; t < int32_t(tracks.size()); ++t) {
      const rendershot::Track& tr = tracks[size_t(t)];
      if (tr.size() < 12 || TrkAttrInt(doc, t, TRACKER_ISSOLVED, 0) != 1 || TrkAttrInt(doc, t, TRACKER_BLIP, -1) < 0)
        continue;
      Cut c{t, rendershot::TruthOfTrack(shot, tr), tr.front().frame, tr.back().frame};
      if (!c.truth.ok) continue;
      const int mid = tr[tr.size() / 2].frame;
      (t % 2 == 0 ? c.last : c.first) = mid;
      const int32_t locked = TrkAttrInt(doc, t, TRACKER_DONE, 0);
      doc.SetInt(0, A_TRACKER, t, TRACKER_DONE);
      for (const rendershot::TrackSample& s : tr)
        if (s.frame < c.first || s.frame > c.last) {
          TrackerHist h = axs.GetTrkHist(t, s.frame);
          h.flags &= ~(TRK_VALID | TRK_KEY | TRK_ENABLED);
          axs.SetTrkFrame(t, s.frame, h.flags, Point(h.u, h.v), 0, true);
          ++c.removed;
        }
      doc.SetInt(locked, A_TRACKER, t, TRACKER_DONE);
      solved.push_back(TrackerRow(doc, t).SolvedPos());
      cuts.push_back(c);
    }
    // Every fifth tracker takes the solved point of the one after it.
    for (size_t i = 0; i + 1 < cuts.size(); i += 5) {
      TrackerEdit(doc, cuts[i].t).SetSolvedPos(solved[i + 1]);
      cuts[i].swapped = true;
    }
    ShotTableFrames frames(DocShotCacheTable(doc));
    int32_t fw = 0, fh = 0;
    ASSERT_TRUE(frames.FrameSize(doc, 0, fw, fh));
    ASSERT_EQ(fw, shot.plan().width);
    const std::vector<TrackerExtension> ext = ExtendTrackersWithSolve(doc, frames, 0, false);
    std::map<int32_t, TrackerExtension> byTracker;
    for (const TrackerExtension& x : ext) byTracker[x.tracker] = x;
    for (const Cut& c : cuts) {
      const auto it = byTracker.find(c.t);
      const int n = it == byTracker.end() ? 0 : it->second.before + it->second.after;
      if (c.swapped) {
        swappedAdded += n;
        continue;
      }
      ++cutTrackers, removed += c.removed, added += n;
      for (int f = 0; f < shot.plan().frames; ++f) {
        if (f >= c.first && f <= c.last) continue;
        if (!(axs.GetTrkHist(c.t, f).flags & TRK_VALID)) continue;
        const Point p = axs.GetTrkPos(c.t, f, false);
        double x, y;
        ASSERT_TRUE(shot.Project(shot.At(f), c.truth.point, x, y)) << c.t << " " << f;
        const double d = std::hypot((p.x + 1) * W / 2 - x, (p.y + 1) * H / 2 - y);
        worst = std::max(worst, d), e2 += d * d, ++checked;
        over += d > 0.3;
      }
      // The added frames run on from the kept ones with no gap.
      if (it != byTracker.end()) {
        EXPECT_EQ(it->second.first, c.first);
        EXPECT_EQ(it->second.last, c.last);
        for (int k = 1; k <= it->second.after; ++k) EXPECT_TRUE(axs.GetTrkHist(c.t, c.last + k).flags & TRK_VALID);
        for (int k = 1; k <= it->second.before; ++k) EXPECT_TRUE(axs.GetTrkHist(c.t, c.first - k).flags & TRK_VALID);
      }
    }
  };
  const rendershot::BatchSolve b =
      rendershot::BatchTrackSolve(shot, dir.Path() + "/frames/f.0000.png", dir.Path(), false, edit);
  ASSERT_TRUE(b.ok) << b.note;
  const double rms = checked ? std::sqrt(e2 / checked) : 0.0;
  std::printf("%d trackers cut by %d frames: %d put back, RMS %.3f px off the truth, %d over 0.3 px, worst %.3f; %d "
              "on swapped points\n",
              cutTrackers, removed, added, rms, over, worst, swappedAdded);
  EXPECT_GE(cutTrackers, 30);
  EXPECT_EQ(checked, added);
  EXPECT_GE(added, removed / 2);
  EXPECT_LT(rms, 0.05);
  EXPECT_LE(over, checked / 100);
  EXPECT_LT(worst, 0.6);
  EXPECT_EQ(swappedAdded, 0);
  // The job's scene solved again with the extended trackers.
  const rendershot::Score r = rendershot::Evaluate(shot, b.cams, b.k1, true);
  EXPECT_EQ(r.solved, r.frames);
}
