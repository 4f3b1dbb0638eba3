// Tracker samples on a shot with images: an image-position tracker without a
// position at the frame is tracked on the spot while preparing, then keyed
// at its projected position and tracked again after the solve.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "geoh/geohnode.h"
#include "geoh/geohops.h"
#include "imageio/rdrpool.h"
#include "scenedb/rowattr.h"
#include "shots/fetcher.h"
#include "shots/shotcache.h"
#include "support/seqgen.h"
#include "support/trkscene.h"
#include "tracking/runtrk.h"
#include "tracking/trkrec.h"

namespace {

TEST(GeoHNodeTrk, TrackedOnTheSpotThenKeyedAtTheProjection) {
  SeqParams sp;
  sp.width = 160, sp.height = 120, sp.frames = 3, sp.dtx = 1.5, sp.dty = -0.75;
  SeqGen gen(sp);
  TrkScene scene(sp.frames);
  const std::string first = gen.WriteTiffs(scene.dir.Path());
  ASSERT_FALSE(first.empty());
  FetcherSettings fs;
  fs.workerCount = 2, fs.framesInFlight = 2, fs.readOneFrame = 0;
  scene.doc.shot_caches = std::make_unique<ShotCacheTable>(fs);
  DocShotCacheTable(scene.doc).ReloadAllShots(std::vector<ShotFiles>{SeqGen::Files(first, sp.frames)});

  int32_t o = -1;
  scene.Fill([&] { o = CreateGeoHObj(scene.doc, scene.shot, 0, -1, -1, false); });
  ASSERT_GE(o, 0);
  const int32_t t = scene.AddTracker(o);
  const double W = sp.width, H = sp.height, x0 = 80, y0 = 60;
  auto U = [&](double x) { return (x + 0.5) * 2 / W - 1; };
  auto V = [&](double y) { return (y + 0.5) * 2 / H - 1; };
  TrkAxs& axs = scene.axs();
  scene.Fill([&] {
    axs.SetTrkType(t, 0);
    axs.SetTrkEnabled(t, 0, true);
    axs.SetTrkSizeUV(t, 0, Point(14 / W, 14 / H));
    axs.SetTrkSearch(t, 0, Point(20 / W, 20 / H));
    axs.SetTrkKey(t, 0, Point(U(x0), V(y0)), true);
    scene.doc.SetInt(7, A_TRACKER, t, TRACKER_AXLOCK);  // all axes locked: an image-position sample
    SetObjTransform(scene.doc, scene.camera, 1, KeyedTransform{Transform(), SAMPLE_KEY, 0}, 0);
    SetObjTransform(scene.doc, o, 1, KeyedTransform{Transform(), SAMPLE_KEY, 0}, 0);
    ASSERT_EQ(TrackTrkFrame(axs, t, 0, nullptr, nullptr), TRK_FLAGS_KEY);  // the key frame's pattern
  });
  Point pos;
  double fom = 0;
  ASSERT_FALSE(axs.GetTrkFrame(t, 1, pos, fom, false) & TRK_VALID) << "no position at frame 1 yet";

  GeoHNode n(scene.doc, o, nullptr);
  ASSERT_EQ(n.trackers.size(), 1u);
  EXPECT_EQ(n.trackers[0].kind, 0);
  EXPECT_EQ(n.imageWidth, sp.width);
  n.SetupCamera(1, false);
  n.ReadPose(1, false);
  // The seed, 9 in front of the camera, projects where the texture point is
  // at frame 1 (tracking searches around a tracker's predicted place).
  double gx = 0, gy = 0;
  gen.Map(1, x0, y0, gx, gy);
  const Vector seed((gx - (W / 2 - 0.5)) / (W / 2) * 9 / n.projX, (gy - (H / 2 - 0.5)) / (H / 2) * 9 / n.projY, -9);
  scene.Fill([&] { scene.doc.SetValue(DT_VEC, &seed, sizeof seed, A_TRACKER, t, TRACKER_SEED); });
  scene.Fill([&] { n.PrepareTrackers(1); });
  ASSERT_EQ(n.probeCount, 1);
  EXPECT_EQ(n.trackedOnTheSpot, 1);
  EXPECT_EQ(n.trackers[0].state, 1);
  EXPECT_NEAR(n.trackers[0].u, gx, 0.3) << "tracked where the texture moved";
  EXPECT_NEAR(n.trackers[0].v, gy, 0.3);
  EXPECT_EQ(n.probePoints.a[0], seed.x) << "the seed";
  EXPECT_EQ(n.probePoints.c[0], -9.0);

  scene.Fill([&] { n.UpdateTrackerKeys(1); });
  // A key at the seed's projection.
  const TrackerHist h = axs.GetTrkHist(t, 1);
  EXPECT_TRUE(h.flags & TRK_KEY);
  EXPECT_NEAR(h.u, (n.probeImage.a[0] + 0.5) * 2 / W - 1, 1e-6);
  EXPECT_NEAR(h.v, (n.probeImage.b[0] + 0.5) * 2 / H - 1, 1e-6);
  // The projection itself: the texture point's place the seed was made from.
  EXPECT_NEAR(n.probeImage.a[0], gx, 1e-9);
  EXPECT_NEAR(n.probeImage.b[0], gy, 1e-9);
  FlushReaderPool();
}

}  // namespace
