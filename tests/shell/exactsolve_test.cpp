// Solves of exact tracks (the rendered shots' surface points projected
// through their true cameras, no frames rendered): the solve alone must come
// back to the truth on every kind of shot, with a free lens, a zoom and
// distortion. The orbit keeps its look point and the zoom truck's optical
// axes meet too: two frames there cannot tell the field of view.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "support/rendershotio.h"

namespace {

struct ExactCase {
  const char* name;
  int kind, width, height, frames;
  int seedStep = 15, life = 0;  // trackers start every seedStep frames; life 0: as long as seen
};

TEST(ExactSolve, ExactTracksSolveToTheTruth) {
  const ExactCase cases[] = {
      {"small dolly", rendershot::DOLLY, 480, 270, 40},
      {"small orbit", rendershot::ORBIT, 480, 270, 40},
      {"small handheld", rendershot::HANDHELD, 480, 270, 40},
      {"small zoom with distortion", rendershot::ZOOM, 480, 270, 40},
      {"1080p orbit", rendershot::ORBIT, 1920, 1080, 60},
      {"1080p zoom with distortion", rendershot::ZOOM, 1920, 1080, 60},
      {"small zoom, trackers of 20 frames", rendershot::ZOOM, 480, 270, 40, 5, 20},
      {"1080p orbit, trackers of 20 frames", rendershot::ORBIT, 1920, 1080, 60, 5, 20},
  };
  for (const ExactCase& c : cases) {
    SCOPED_TRACE(c.name);
    rendershot::ShotPlan plan;
    plan.kind = c.kind, plan.width = c.width, plan.height = c.height, plan.frames = c.frames;
    const rendershot::Shot shot(plan);
    const rendershot::BatchSolve b = rendershot::SolveExactTracks(shot, 6, c.seedStep, 0.0, {}, c.life);
    const rendershot::Score r = rendershot::Evaluate(shot, b.cams, b.k1, true);
    std::printf("%s: %zu trackers, %d of %d frames, focal %.4f %%, centres %.5f %%, %.5f deg, %.4f px, k1 err %.5f\n",
                c.name, b.tracks.size(), r.solved, r.frames, r.focalPct, r.centrePct, r.rotDeg, r.reprojPx, r.k1Err);
    if (std::getenv("ZV_SOLVE_LOG"))
      for (const std::string& l : b.log) std::printf("  %s\n", l.c_str());
    EXPECT_EQ(r.solved, r.frames);
    EXPECT_LT(r.focalPct, 0.01);
    EXPECT_LT(r.centrePct, 0.01);
    EXPECT_LT(r.reprojPx, 0.05);
    EXPECT_LT(r.k1Err, 0.001);
  }
}

}  // namespace
