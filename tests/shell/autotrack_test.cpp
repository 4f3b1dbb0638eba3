// The summary panel's "Run Auto-tracker" without windows, through the engine's
// hook table, on a generated textured sequence with a known camera motion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "commands/cmdids.h"
#include "imageio/rdrpool.h"
#include "scene/newscene.h"
#include "scene/objtab.h"
#include "scenedb/objattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "shell/hooktable.h"
#include "shots/testkit.h"
#include "support/seqgen.h"
#include "support/tempdir.h"
#include "tracking/trkaxs.h"
#include "tracking/trkrec.h"
#include "viewmodel/panels/summary.h"

namespace {

// A new scene's default link parameters: trackers aimed for, and the least
// tracks wanted at every frame.
constexpr int32_t kDefaultTrackers = 120, kDefaultPerFrame = 12;

struct Motion {
  const char* what;
  double dtx, dty, rotDeg, scaleRate;
};

TEST(AutoTrackRun, SummaryPanelRunFollowsTheCameraMotion) {
  constexpr int32_t kW = 640, kH = 360, kFrames = 24;
  const Motion motions[] = {
      {"pan", 1.25, -0.75, 0.0, 0.0},
      {"pan, roll and push in", 0.9, 0.6, 0.05, 0.002},
  };
  for (const Motion& mo : motions) {
    SCOPED_TRACE(mo.what);
    struct PoolFlush {
      ~PoolFlush() { FlushReaderPool(); }
    } flush;
    TempDir dir;
    ShotDocScope s;
    SeqParams p;
    p.width = kW, p.height = kH, p.frames = kFrames, p.spacing = 9.0, p.blobSigma = 2.2;
    p.dtx = mo.dtx, p.dty = mo.dty, p.rotDeg = mo.rotDeg, p.scaleRate = mo.scaleRate;
    const SeqGen gen(p);
    const std::string first = gen.WriteTiffs(dir.Path(), "tex");
    ASSERT_FALSE(first.empty());
    int32_t camera = 0;
    NewScene(s.doc, &camera);
    const int32_t shot = ObjAttrInt(s.doc, camera, OBJ_SHOT, 0);
    s.SetSequence(shot, first, kFrames, double(kW) / kH);
    s.Table().ReloadAllShots();
    ASSERT_EQ(s.doc.GetInt(A_OBJECT, camera, OBJ_LINKPAR, OBJ_LINKPAR_MAXTRKCNT), kDefaultTrackers);
    ASSERT_EQ(s.doc.GetInt(A_OBJECT, camera, OBJ_LINKPAR, OBJ_LINKPAR_MINTRKPERFRM), kDefaultPerFrame);

    InstallBatchHookTable();
    SummaryCommand(s.doc, IDC_SUMM_RUN_AUTO, 0, false, nullptr);
    UninstallBatchHookTable();

    TrkAxs& axs = Trk(s.doc);
    const int32_t n = axs.TNTracker();
    // Every frame sees far more than the per-frame least, so peeling stops
    // at the trackers aimed for.
    EXPECT_EQ(n, kDefaultTrackers);
    // Each tracker against the generator's motion of the texture point it
    // follows (that point: the mean of its positions moved back to frame 0).
    std::vector<int32_t> lengths;
    int32_t samples = 0, onCamera = 0;
    double sum2 = 0, worst = 0;
    for (int32_t t = 0; t < n; ++t) {
      onCamera += axs.GetTrkObj(t) == camera;
      std::vector<int32_t> frames;
      std::vector<Point> at;
      for (int32_t f = 0; f < kFrames; ++f) {
        if (!(axs.GetTrkFlags(t, f) & TRK_VALID)) continue;
        const Point q = axs.GetTrkPos(t, f, true);
        frames.push_back(f);
        at.push_back({(q.x + 1) * kW / 2 - 0.5, (q.y + 1) * kH / 2 - 0.5});
      }
      lengths.push_back(static_cast<int32_t>(frames.size()));
      if (frames.empty()) continue;
      double x0 = 0, y0 = 0;
      for (size_t i = 0; i < frames.size(); ++i) {
        double ux, uy;
        gen.Unmap(frames[i], at[i].x, at[i].y, ux, uy);
        x0 += ux / frames.size(), y0 += uy / frames.size();
      }
      for (size_t i = 0; i < frames.size(); ++i) {
        double tx, ty;
        gen.Map(frames[i], x0, y0, tx, ty);
        const double e = std::hypot(at[i].x - tx, at[i].y - ty);
        sum2 += e * e, worst = std::max(worst, e);
        ++samples;
      }
    }
    EXPECT_EQ(onCamera, n) << "every tracker on the camera";
    ASSERT_FALSE(lengths.empty());
    std::sort(lengths.begin(), lengths.end());
    EXPECT_EQ(lengths[lengths.size() / 2], kFrames) << "median track length, frames";
    ASSERT_GT(samples, 0);
    const double rms = std::sqrt(sum2 / samples);
    EXPECT_LE(rms, 0.5) << "RMS against the true motion over " << samples << " samples, pixels";
    std::printf("%s: trackers %d, median length %d of %d, RMS %.3f px, worst %.3f px\n", mo.what, n,
                lengths[lengths.size() / 2], kFrames, rms, worst);
    s.doc.Teardown();
    s.doc.shot_caches.reset();
  }
}

}  // namespace
