// The 3-D planar grid search against a plain scan of the same candidates: the search
// that scores every candidate's first rows before finishing the likeliest keeps the
// scan's winner and figure bit for bit on the calling thread and on 1, 4 and 16
// workers, and scoring a candidate a few rows at a time gives the whole-row figure;
// the refinement scoring a gradient's points together ends where scoring them one by
// one does.
#include "planar/zsolve3d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "numeric/winding.h"
#include "planar/zplnaxs.h"
#include "planar/zplntrack.h"
#include "planar/zpwarp.h"
#include "scenedb/rowattr.h"
#include "support/plnseq.h"
#include "support/seqgen.h"
#include "tracking/trkrec.h"

namespace {

class Solve3DGrid : public PlnSeqTest {
 protected:
  int32_t Keyed(const Point* px, bool keyedSearch) {
    const int32_t t = scene.AddTracker();
    scene.Fill([&] {
      doc.SetInt(4, A_TRACKER, t, TRACKER_TYPE);
      SetPlnFlags(axs, t, PLN_3D);
      SetPlnDetail(axs, t, 0);
      SetPlnRotSearch(axs, t, 2.5 * M_PI / 180);
      SetPlnSclSearch(axs, t, 0.015);
      for (int k = 0; k < 4; ++k) SetPlnKey(axs, t, k, 0, Point(U(px[k].x), V(px[k].y)));
      axs.SetTrkEnabled(t, 0, true);
      TrackPlnFrame(axs, t, 0, nullptr);
      axs.SetTrkSearch(t, 0, Point(0.05, 0.05));
      if (keyedSearch) {
        // A search region a little larger than the quad: some candidates leave it.
        const double g[4][2] = {{-6, -6}, {6, -6}, {-6, 6}, {6, 6}};
        for (int k = 0; k < 4; ++k)
          SetPlnSearchKey(axs, t, k, 1, Point(U(px[k].x + g[k][0]), V(px[k].y + g[k][1])));
      }
    });
    return t;
  }
  // The sampler made ready for the grid at frame 1, as the solve makes it.
  static bool Prepare(PlnSampler& s, PlnPose* start) {
    if (!s.PrepareReference(1)) return false;
    s.frame = 1;
    return s.SetupSearch3D(1, start) && s.PrepareLevels(1);
  }
};

const Point kQuad[4] = {Point(90, 60), Point(230, 60), Point(90, 170), Point(230, 170)};

SeqParams Motion() {
  SeqParams p;
  p.width = 320, p.height = 240, p.frames = 2, p.seed = 5;
  p.spacing = 9.0, p.blobSigma = 2.5, p.contrast = 0.35;
  p.dtx = 1.6, p.dty = -1.1, p.rotDeg = 0.8, p.scaleRate = 0.004, p.noise = 0.01;
  return p;
}

TEST_F(Solve3DGrid, SearchKeepsThePlainScansWinnerAndFigure) {
  Open(Motion());
  for (bool keyed : {false, true}) {
    const int32_t t = Keyed(kQuad, keyed);
    PlnSampler s(doc, t);
    PlnPose start;
    ASSERT_TRUE(Prepare(s, &start));
    std::unique_ptr<ZSampSource> src(MakeSampSource(s.frameImageBlurred));
    src->SelectKernel(SAMPK_BILINEAR);
    const ZPImage* ref = s.refPatchReduced;
    const ZPWarpRect r{s.boxReduced.x0, s.boxReduced.y0, s.boxReduced.x1, s.boxReduced.y1};
    std::unique_ptr<ZPImage> scratch(NewZPImage(ref->wid, 1, ref->nchan));
    // The plain scan: every candidate in full, the first of equal figures kept.
    int32_t scan = -1, skipped = 0;
    double scanBest = 1e10;
    for (int32_t i = 0; i < s.CandidateCount(); ++i) {
      double c[12], w = 0;
      ASSERT_TRUE(PlnPoseCorners(s.CandidatePose(i, start), s.aspect, c));
      bool inside = true;
      for (int k = 0; k < 4 && keyed; ++k)
        inside = inside &&
                 WindingNumber(Point(c[3 * k] / c[3 * k + 2], c[3 * k + 1] / c[3 * k + 2]), s.searchPoly, 4) != 0;
      if (!inside) {
        ++skipped;
        continue;
      }
      const double f = ZPWarpFOMSerial(ref, scratch.get(), src.get(), c, 1, ref->wid, ref->hei, 0, &r, &w);
      if (w > 0 && f < scanBest) scanBest = f, scan = i;
      if (i % 97 == 0) {
        // The same candidate a few rows at a time.
        ZFomProgress pr;
        while (!pr.Done())
          ASSERT_TRUE(ZPWarpFOMContinue(ref, scratch.get(), src.get(), c, 1, ref->wid, ref->hei, 0, &r, ZFomCut{},
                                        1e10, 5, &pr));
        double pw = 0;
        EXPECT_EQ(FomOfAccums(&pr.acc, 1, ref->nchan, &pw), f) << i;
        EXPECT_EQ(pw, w) << i;
      }
    }
    ASSERT_GT(s.CandidateCount(), 100);
    ASSERT_GE(scan, 0);
    EXPECT_EQ(keyed, skipped > 0);
    for (int workers : {0, 1, 4, 16}) {
      std::unique_ptr<ParallelTaskPool> pool(workers ? new ParallelTaskPool(workers) : nullptr);
      const int32_t records = workers ? workers : 1;
      RunPlanar3DTask task(&s, src.get(), ref, s.boxReduced, start, records);
      ASSERT_TRUE(task.Ready());
      task.Seed();
      task.Search(pool.get(), s.CandidateCount());
      int32_t winner = -1;
      double best = 1e10;
      for (int w = 0; w < records; ++w)
        if (task.records[w].fom < best || (task.records[w].fom == best && task.records[w].index < winner))
          best = task.records[w].fom, winner = task.records[w].index;
      EXPECT_EQ(winner, scan) << workers << " keyed " << keyed;
      EXPECT_EQ(best, scanBest) << workers << " keyed " << keyed;
      if (winner >= 0) {
        const PlnPose want = s.CandidatePose(scan, start);
        for (int w = 0; w < records; ++w)
          if (task.records[w].index == winner)
            for (int k = 0; k < 8; ++k) EXPECT_EQ(task.records[w].pose.v[k], want.v[k]) << workers;
      }
    }
  }
}

TEST_F(Solve3DGrid, RefineScoresAGradientsPointsTogetherToTheBit) {
  Open(Motion());
  const int32_t t = Keyed(kQuad, false);
  for (int32_t detail : {0, 2}) {
    PlnSampler s(doc, t);
    PlnPose start;
    ASSERT_TRUE(Prepare(s, &start));
    const bool full = detail == 2;
    std::unique_ptr<ZSampSource> src(MakeSampSource(full ? s.frameImage : s.frameImageBlurred));
    src->SelectKernel(SAMPK_BILINEAR);
    const ZPImage* ref = full ? s.refPatch : s.refPatchReduced;
    const PlnBBox& box = full ? s.boxFull : s.boxReduced;
    // Every pool gives the same bits: the figures are summed by bands of rows in
    // order, whichever worker scores a band (0: the process-wide pool).
    PlnPose first;
    for (int workers : {0, 1, 4, 16}) {
      std::unique_ptr<ParallelTaskPool> pool(workers ? new ParallelTaskPool(workers) : nullptr);
      PlnPose together = start, alone = start;
      Planar3DVarMet a(s, pool.get()), b(s, pool.get());
      b.scoreTogether = false;
      const double fa = a.Refine(src.get(), ref, box, together);
      const double fb = b.Refine(src.get(), ref, box, alone);
      EXPECT_EQ(fa, fb) << detail << " " << workers;
      EXPECT_LT(fa, 1000.0);
      for (int k = 0; k < 8; ++k) EXPECT_EQ(together.v[k], alone.v[k]) << detail << " " << workers << " " << k;
      if (workers == 0) first = together;
      for (int k = 0; k < 8; ++k) EXPECT_EQ(together.v[k], first.v[k]) << detail << " " << workers << " " << k;
    }
  }
}

}  // namespace
