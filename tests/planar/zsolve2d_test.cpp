// The 2-D planar solve on generated sequences of known similarity motion: corner
// accuracy per motion type, the grid winner against a plain scan of the same
// candidates, identical corners for every worker count, and the failures.
#include "planar/zsolve2d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "planar/zgridsearch.h"
#include "planar/zplnaxs.h"
#include "planar/zpwarp.h"
#include "scenedb/rowattr.h"
#include "scenedb/shotattr.h"
#include "support/expect_assert.h"
#include "support/plnseq.h"
#include "support/seqgen.h"
#include "support/trkscene.h"
#include "tracking/runtrk.h"
#include "tracking/trkrec.h"

#ifdef ZV_HAVE_OPENCV
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

// Keyed sets up a tracker from a quad in pixels, and CornerRms turns the solved corners back into
// pixels to measure them against the generator's own motion.
class Solve2D : public PlnSeqTest {
 protected:
  // A planar tracker keyed at frame 0 on the pixel quad, its reference point tracked there.
  int32_t Keyed(int32_t flags, int32_t detail, const Point* px, int32_t key = 0) {
    const int32_t t = scene.AddTracker();
    scene.Fill([&] {
      doc.SetInt(4, A_TRACKER, t, TRACKER_TYPE);
      SetPlnFlags(axs, t, flags);
      SetPlnDetail(axs, t, detail);
      // The grid's range comes from these two settings: 2.5 degrees, given in radians, and 0.015
      // of scale. The motions used in the tests stay within them.
      SetPlnRotSearch(axs, t, 2.5 * M_PI / 180);
      SetPlnSclSearch(axs, t, 0.015);
      Vector c[4];
      for (int k = 0; k < 4; ++k) {
        c[k] = Vector(U(px[k].x), V(px[k].y), 1);
        SetPlnKey(axs, t, k, key, Point(c[k].x, c[k].y));
      }
      SetPlnRefFrame(axs, t, key);
      // The same corners serve as keys, as the solved corners at the key frame and as the source
      // of the reference point below, so the three agree.
      SetPlnCorners(axs, t, key, c);
      axs.SetTrkEnabled(t, 0, true);
      axs.SetTrkFrame(t, key, TRK_VALID | 8, PlnPlanePoint(c, false, GetPlnCenter(axs, t)), 0.0, true);
      axs.SetTrkSearch(t, 0, Point(0.05, 0.05));
    });
    return t;
  }
  // Corner RMS in pixels of the solved corners against the sequence's motion.
  double CornerRms(const PlnSampler& s, const Point* px, int32_t f) const {
    double sum = 0;
    for (int k = 0; k < 4; ++k) {
      double x, y;
      gen->Map(f, px[k].x, px[k].y, x, y);
      // Result corners are stored as x, y and a third component, with x and y in -1 .. 1 across
      // the frame. The 0.5 moves from pixel edges to pixel centres: 0 in a 320-wide frame becomes
      // 159.5.
      const double sx = (s.resultCorners[3 * k] + 1) * gen->Setup().width / 2 - 0.5;
      const double sy = (s.resultCorners[3 * k + 1] + 1) * gen->Setup().height / 2 - 0.5;
      sum += (sx - x) * (sx - x) + (sy - y) * (sy - y);
    }
    return std::sqrt(sum / 4);
  }

};

// The corners go top left, top right, bottom left, bottom right, not around the outline. The shape
// is slightly irregular, so swapped corners or axes would show up.
const Point kQuad[4] = {Point(90, 60), Point(230, 66), Point(86, 170), Point(236, 178)};

// The texture settings and the seed are fixed, so cases differ only in motion and noise unless a
// caller changes the returned parameters.
SeqParams Motion(double dtx, double dty, double rot, double scale, double noise) {
  SeqParams p;
  p.width = 320, p.height = 240, p.frames = 3, p.seed = 5;
  p.spacing = 9.0, p.blobSigma = 2.5, p.contrast = 0.35;
  p.dtx = dtx, p.dty = dty, p.rotDeg = rot, p.scaleRate = scale, p.noise = noise;
  return p;
}

TEST_F(Solve2D, CornersFollowTheMotionPerType) {
  // The flag bits add motion types to plain translation: 2 scale, 4 rotation and 8 the A of TRSA,
  // so TRS is 2 + 4 = 6. Detail 0 is Low, 1 is Medium and 2 is used for the rest.
  const struct {
    const char* what;
    int32_t flags, detail;
    double dtx, dty, rot, scale;
    int32_t lighting = 0;
    double offset = 0.0;  // added to the last frame
  } cases[] = {
      {"2D T", 0, 2, 1.3, -0.8, 0, 0},
      {"2D TS", 2, 2, 0.9, 0.6, 0, 0.008},
      {"2D TR", 4, 2, -1.1, 0.7, 1.2, 0},
      {"2D TRS", 6, 2, 0.8, -0.5, -1.0, 0.006},
      {"2D TRSA", 14, 2, 0.6, 0.4, 0.8, 0.005},
      {"2D TRS, Low", 6, 0, 0.8, -0.5, -1.0, 0.006},
      {"2D TRS, Medium", 6, 1, 0.8, -0.5, -1.0, 0.006},
      {"2D TRS, uniform lighting over an offset", 6, 2, 0.8, -0.5, -1.0, 0.006, 1, 0.08},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SeqParams p = Motion(c.dtx, c.dty, c.rot, c.scale, 0.0);
    p.offset1 = 2 * c.offset;  // frame 1 of frames 0 .. 2 gets half of it
    Open(p);
    const int32_t t = Keyed(c.flags, c.detail, kQuad);
    scene.Fill([&] { SetPlnLighting(axs, t, c.lighting); });
    PlnSampler s(doc, t);
    // Starting from -1 makes the check for a figure of at least 0 also prove that the solve wrote
    // it.
    double fom = -1;
    ASSERT_EQ(SolvePlanar2D(s, 1, &fom), 1);
    EXPECT_LE(CornerRms(s, kQuad, 1), 0.05);
    EXPECT_GE(fom, 0.0);
    EXPECT_LT(fom, 0.01);
    // Each case closes its own scene. The test framework calls TearDown again after the body, so
    // the fixture's version must stand a second call with nothing opened in between.
    TearDown();
  }
}

TEST_F(Solve2D, NoiseGrowsTheError) {
  double last = 0;
  for (double noise : {0.0, 0.01, 0.03}) {
    Open(Motion(1.2, -0.6, 0, 0, noise));
    const int32_t t = Keyed(0, 2, kQuad);
    PlnSampler s(doc, t);
    double fom = 0;
    ASSERT_EQ(SolvePlanar2D(s, 1, &fom), 1) << noise;
    const double rms = CornerRms(s, kQuad, 1);
    EXPECT_LE(rms, noise == 0 ? 0.05 : 0.3) << noise;
    // The error need not grow strictly, as one noise pattern may happen to help. A previous error
    // of 0.10 still lets 0.08 pass; the noise-free case has nothing to compare with.
    if (noise > 0) EXPECT_GE(rms + 0.02, last) << noise;
    last = rms;
    TearDown();
  }
}

TEST_F(Solve2D, GridWinnerAndWorkerCounts) {
  Open(Motion(2.1, -1.4, 1.0, 0.004, 0.005));
  const int32_t t = Keyed(6, 0, kQuad);
  // The grid winner against a plain scan of every candidate on the calling thread.
  PlnSampler s(doc, t);
  // These steps run in this order before the code below reads the blurred frame, the reduced
  // reference patch, its box and the candidate count from the sampler.
  ASSERT_TRUE(s.PrepareReference(1));
  ASSERT_TRUE(s.SetupSearch2D(1));
  ASSERT_TRUE(s.PrepareLevels(1));
  std::unique_ptr<ZSampSource> src(MakeSampSource(s.frameImageBlurred));
  src->SelectKernel(SAMPK_BILINEAR);
  ParallelTaskPool pool4(4);
  RunPlanar2DTask task(&s, src.get(), s.refPatchReduced, s.boxReduced, 4);
  ASSERT_TRUE(task.Ready());
  pool4.Run(task, 0, s.CandidateCount(), 1);
  int32_t winner = -1;
  // Each worker keeps its best candidate in its own record, so the overall winner is the smallest
  // figure among the four.
  double best = 1e10;
  for (int w = 0; w < 4; ++w)
    if (task.records[w].fom < best) best = task.records[w].fom, winner = task.records[w].index;
  // A single row is enough here because the serial scoring gets it as its working space and runs
  // on one thread.
  std::unique_ptr<ZPImage> scratch(NewZPImage(s.refPatchReduced->wid, 1, s.refPatchReduced->nchan));
  const ZPWarpRect r{s.boxReduced.x0, s.boxReduced.y0, s.boxReduced.x1, s.boxReduced.y1};
  int32_t scan = -1;
  double scanBest = 1e10;
  for (int32_t i = 0; i < s.CandidateCount(); ++i) {
    double c[12], w = 0;
    s.CandidateCorners(i, c);
    const double f = ZPWarpFOMSerial(s.refPatchReduced, scratch.get(), src.get(), c, 0, s.refPatchReduced->wid,
                                     s.refPatchReduced->hei, 0, &r, &w);
    // A candidate with no weight has no overlap to judge and is skipped. The strict comparison
    // keeps the lowest index when two candidates score the same.
    if (w > 0 && f < scanBest) scanBest = f, scan = i;
  }
  EXPECT_GT(s.CandidateCount(), 100);
  EXPECT_EQ(winner, scan);
  // The figures are compared exactly, so the threaded scoring must add up its terms in a way that
  // gives the same double as the serial one.
  EXPECT_EQ(best, scanBest);
  // The two-step search: the same winner and figure, left in the first record.
  for (int workers : {1, 4, 16}) {
    ParallelTaskPool pool(workers);
    RunPlanar2DTask two(&s, src.get(), s.refPatchReduced, s.boxReduced, workers);
    ASSERT_TRUE(two.Ready());
    // Seed comes before Search, and Search leaves the overall winner in record 0, so no merging
    // over workers is needed here.
    two.Seed();
    two.Search(&pool, s.CandidateCount());
    EXPECT_EQ(two.records[0].index, scan) << workers;
    EXPECT_EQ(two.records[0].fom, scanBest) << workers;
    double c[12];
    s.CandidateCorners(scan, c);
    for (int k = 0; k < 12; ++k) EXPECT_EQ(two.records[0].corners[k], c[k]) << workers;
  }
  // 0 (no pool: the calling thread), 1, 4 and 16 workers give the same corners.
  double want[12];
  {
    // A new sampler for each solve keeps results of an earlier run from influencing the next; the
    // 12 values are four corners of three components.
    PlnSampler a(doc, t);
    ASSERT_EQ(SolvePlanar2D(a, 1, nullptr, nullptr), 1);
    std::copy(a.resultCorners, a.resultCorners + 12, want);
  }
  for (int workers : {1, 4, 16}) {
    ParallelTaskPool pool(workers);
    PlnSampler b(doc, t);
    ASSERT_EQ(SolvePlanar2D(b, 1, nullptr, &pool), 1) << workers;
    for (int k = 0; k < 12; ++k) EXPECT_EQ(b.resultCorners[k], want[k]) << workers << " " << k;
  }
}

// The grid scored on a sparse level first keeps the winner of scoring every
// candidate in full, on any worker count: motions across the grid's range, with
// noise, over seeds.
TEST_F(Solve2D, SparseLevelKeepsTheGridWinner) {
  // The rotations reach 2.3 of the 2.5 degrees and the scales 0.013 of the 0.015 searched, so
  // winners near the ends of the grid are covered as well.
  const struct {
    double dtx, dty, rot, scale, noise;
    uint32_t seed;
  } cases[] = {{2.1, -1.4, 1.0, 0.004, 0.005, 5}, {-3.0, 2.5, -2.0, -0.008, 0.0, 7},
               {0.5, 0.3, 2.3, 0.012, 0.02, 9},   {4.0, -4.0, 0.0, 0.0, 0.01, 11},
               {-1.2, 0.7, -1.1, 0.006, 0.03, 13}, {1.0, 3.5, 0.4, -0.013, 0.0, 17}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seed);
    SeqParams p = Motion(c.dtx, c.dty, c.rot, c.scale, c.noise);
    p.seed = c.seed;
    Open(p);
    const int32_t t = Keyed(6, 0, kQuad);
    PlnSampler s(doc, t);
    ASSERT_TRUE(s.PrepareReference(1));
    ASSERT_TRUE(s.SetupSearch2D(1));
    ASSERT_TRUE(s.PrepareLevels(1));
    const int32_t count = s.CandidateCount();
    // If the grid were not thinned for this patch and count, the comparison below would say
    // nothing about the path the solver takes.
    ASSERT_TRUE(PlnGridThins(s.refPatchReduced, count));
    std::unique_ptr<ZSampSource> src(MakeSampSource(s.frameImageBlurred));
    src->SelectKernel(SAMPK_BILINEAR);
    std::unique_ptr<ZPImage> scratch(NewZPImage(s.refPatchReduced->wid, 1, s.refPatchReduced->nchan));
    const ZPWarpRect r{s.boxReduced.x0, s.boxReduced.y0, s.boxReduced.x1, s.boxReduced.y1};
    int32_t scan = -1;
    double scanBest = 1e10;
    for (int32_t i = 0; i < count; ++i) {
      double q[12], w = 0;
      s.CandidateCorners(i, q);
      const double f = ZPWarpFOMSerial(s.refPatchReduced, scratch.get(), src.get(), q, 0, s.refPatchReduced->wid,
                                       s.refPatchReduced->hei, 0, &r, &w);
      if (w > 0 && f < scanBest) scanBest = f, scan = i;
    }
    // The callback accepts every candidate, as the plain scan does, so both choose from the same
    // set.
    const PlnStepSearch::CornersFn place = [&](int32_t i, double* q) {
      s.CandidateCorners(i, q);
      return true;
    };
    for (int workers : {1, 4}) {
      ParallelTaskPool pool(workers);
      PlnGridLevel level, sparse;
      ASSERT_TRUE(level.Make(src.get(), s.refPatchReduced, s.boxReduced, 0, workers));
      // The two levels share source, patch and box and differ in the sampling step, so their
      // figures rank the same candidates.
      ASSERT_TRUE(sparse.MakeSparse(src.get(), s.refPatchReduced, s.boxReduced, kPlnSparseStep, 0, workers));
      int32_t index = -1;
      double fom = 0;
      ASSERT_TRUE(PlnCoarseToFine(&pool, count, kPlnGridFinalists, src.get(), level, sparse, 0, place, &index, &fom));
      EXPECT_EQ(index, scan) << workers;
      // An exact match with the full scan shows that the returned figure is the full level's and
      // not the one from the sparse pass.
      EXPECT_EQ(fom, scanBest) << workers;
    }
  }
}

TEST_F(Solve2D, Failures) {
  SeqParams p = Motion(1.0, 0.5, 0, 0, 0.0);
  // One case places its key at frame 13, so the sequence has to be longer than the usual three
  // frames.
  p.frames = 16;
  Open(p);
  const struct {
    const char* what;
    // The tracker is built by a function called inside the loop, so its edits to the scene are
    // made just before its own solve.
    std::function<int32_t()> tracker;
    int32_t frame;
  } cases[] = {
      {"no reference key",
       [&] {
         const int32_t t = scene.AddTracker();
         scene.Fill([&] { doc.SetInt(4, A_TRACKER, t, TRACKER_TYPE); SetPlnFlags(axs, t, 0); });
         return t;
       },
       1},
      // Valid only 12 frames after the frame, beyond the 10 a position stays predicted.
      {"no prediction",
       [&] {
         const int32_t t = Keyed(0, 2, kQuad, 13);
         Point p;
         // These two checks pin down the cause: a valid frame exists, but the position cannot be
         // predicted from it.
         EXPECT_FALSE(PredictTrkPos(axs, t, 1, p));
         EXPECT_EQ(FindPlnValidFrame(axs, t, 1), 13);
         return t;
       },
       1},
      {"every candidate outside a keyed search polygon",
       [&] {
         const int32_t t = Keyed(0, 2, kQuad);
         // The polygon is only 0.02 wide and sits near a corner of the frame, while the quad's
         // centre is close to 0, 0, so no candidate can fall inside it.
         const Point far[4] = {Point(0.8, 0.8), Point(0.82, 0.8), Point(0.8, 0.82), Point(0.82, 0.82)};
         scene.Fill([&] {
           for (int k = 0; k < 4; ++k) SetPlnSearchKey(axs, t, k, 1, far[k]);
         });
         return t;
       },
       1},
      {"a reference entirely off the frame",
       [&] {
         // All four corners have negative pixel coordinates, so the reference patch covers no
         // image data.
         const Point off[4] = {Point(-400, -300), Point(-350, -300), Point(-400, -260), Point(-350, -260)};
         return Keyed(0, 2, off);
       },
       1},
  };
  for (const auto& c : cases) {
    PlnSampler s(doc, c.tracker());
    // The odd starting value shows that a failed solve returns 0 and leaves the caller's figure
    // untouched.
    double fom = -7;
    EXPECT_EQ(SolvePlanar2D(s, c.frame, &fom), 0) << c.what;
    EXPECT_EQ(fom, -7) << c.what;
  }
}

#ifdef ZV_HAVE_OPENCV
// A photograph from the shared test data as the texture: frame 0 a crop of it, frame
// 1 the crop under a known similarity about the frame centre, both made by
// cv::warpPerspective (INTER_LINEAR), written as 16-bit TIFFs.
TEST_F(Solve2D, PhotographUnderSimilarityMotion) {
  const cv::Mat photo = cv::imread(TestDataDir() + "/images/conformance/tahoe-gps.jpg", cv::IMREAD_COLOR);
  ASSERT_FALSE(photo.empty());
  const int W = 320, H = 240;
  const double ox = 900, oy = 700, ang = 1.1 * M_PI / 180, sc = 1.006, tx = 1.4, ty = -0.9;
  // T0 moves photo pixel (900, 700) to the crop's origin.
  const cv::Matx33d T0(1, 0, -ox, 0, 1, -oy, 0, 0, 1);
  const double cx = W / 2.0 - 0.5, cy = H / 2.0 - 0.5, c = sc * std::cos(ang), sn = sc * std::sin(ang);
  // This is rotation and scale about the centre followed by the shift, multiplied out into one
  // matrix. The centre (159.5, 119.5) therefore lands on (160.9, 118.6).
  const cv::Matx33d S(c, -sn, cx - c * cx + sn * cy + tx, sn, c, cy - sn * cx - c * cy + ty, 0, 0, 1);
  SeqParams p = Motion(0, 0, 0, 0, 0);
  p.frames = 2;
  gen = std::make_unique<SeqGen>(p);
  std::string first;
  for (int f = 0; f < 2; ++f) {
    cv::Mat warped, rgb16;
    // S * T0 crops first and then moves. Both frames are taken straight from the photo, so frame 1
    // is interpolated once, not twice.
    cv::warpPerspective(photo, warped, cv::Mat(f == 0 ? T0 : S * T0), cv::Size(W, H), cv::INTER_LINEAR);
    cv::cvtColor(warped, warped, cv::COLOR_BGR2RGB);
    // The factor 257 spreads 8 bits over the full 16-bit range: 255 * 257 = 65535.
    warped.convertTo(rgb16, CV_16UC3, 257.0);
    const std::string name = scene.dir.File(f == 0 ? "pho0000.tif" : "pho0001.tif");
    ASSERT_TRUE(SeqGen::WriteTiff16(name, W, H, rgb16.ptr<uint16_t>()));
    if (f == 0) first = name;
  }
  FetcherSettings fs;
  fs.workerCount = 1, fs.framesInFlight = 1, fs.readOneFrame = 0;
  // The written files take the place of a generated sequence: a new cache table is loaded with
  // them, and the shot's aspect is set to match.
  doc.shot_caches = std::make_unique<ShotCacheTable>(fs);
  DocShotCacheTable(doc).ReloadAllShots(std::vector<ShotFiles>{SeqGen::Files(first, 2)});
  scene.Fill([&] { doc.SetDouble(double(W) / H, A_SHOT, scene.shot, SHOT_ASPECT); });
  const int32_t t = Keyed(6, 2, kQuad);
  PlnSampler s(doc, t);
  double fom = 0;
  ASSERT_EQ(SolvePlanar2D(s, 1, &fom), 1);
  double sum = 0;
  for (int k = 0; k < 4; ++k) {
    // The expected corners come from S itself, because the generator was given no motion and
    // CornerRms would compare against unmoved corners.
    const double x = S(0, 0) * kQuad[k].x + S(0, 1) * kQuad[k].y + S(0, 2);
    const double y = S(1, 0) * kQuad[k].x + S(1, 1) * kQuad[k].y + S(1, 2);
    const double sx = (s.resultCorners[3 * k] + 1) * W / 2 - 0.5, sy = (s.resultCorners[3 * k + 1] + 1) * H / 2 - 0.5;
    sum += (sx - x) * (sx - x) + (sy - y) * (sy - y);
  }
  EXPECT_LE(std::sqrt(sum / 4), 0.05);
}
#endif

}  // namespace
