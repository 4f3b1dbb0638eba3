// Re-solving the zero-weighted trackers of a camera: 2000 trackers on a
// 5000-frame shot, each tracked over 300 frames, on 1 and 16 workers.
// Reports trackers and observations solved per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "foundation/parallel.h"
#include "support/phaseforms.h"
#include "support/trkscene.h"
#include "tracking/trktask.h"
#include "tracking/zwt.h"

namespace {

constexpr int32_t kFrames = 5000, kTrackers = 2000, kLife = 300;

struct World {
  TrkScene scene{kFrames};
  World() {
    InstallPhaseForms();
    SceneDoc& doc = scene.doc;
    TrkAxs& axs = scene.axs();
    scene.Fill([&] { doc.SetDouble(100.0, A_OBJECT, scene.camera, OBJ_WLDSZ); });
    std::vector<Transform> inv;
    for (int32_t n = 0; n < kFrames; ++n) {
      scene.SetPose(scene.camera, n, Vector(0.05 * n, -60 + 0.01 * n, 4),
                    Vector(0.02 * std::sin(0.01 * n), 0.3 * std::sin(0.002 * n), 0));
      scene.SetFov(scene.camera, n, 0.8);
    }
    // Each pose is inverted once and shared by all trackers, so the 600,000 projections below need
    // only 5000 inversions.
    for (int32_t n = 0; n < kFrames; ++n) inv.push_back(Transform::Inverse(scene.Pose(scene.camera, n)));
    // f is the reciprocal tangent of half the 0.8 field of view set on each frame above, so the
    // two numbers have to change together.
    const double f = 1 / std::tan(0.4), a = scene.Aspect();
    scene.Fill([&] {
      for (int32_t i = 0; i < kTrackers; ++i) {
        int32_t t = -1;
        axs.CreateTrk(t, scene.camera);
        doc.SetInt(1, A_TRACKER, t, TRACKER_ISZWT);
        axs.SetTrkEnabled(t, 0, true);
        // The window always fits the shot: start is at most 4699, so the last tracked frame is at
        // most 4998. Tracker 1000, for example, starts at 7000 % 4700 = 2300.
        const int32_t start = (i * 7) % (kFrames - kLife);
        // The first term is the camera's own x at the middle of the window, which keeps the point
        // near the path while it is tracked. The camera's y ends near -10 and the points begin at
        // y = 10, so it never passes them.
        const Vector X(0.05 * (start + kLife / 2) + (i % 40) - 20, 10 + (i % 13), (i % 17) - 8);
        for (int32_t n = start; n < start + kLife; ++n) {
          const Vector p = X * inv[static_cast<size_t>(n)];
          axs.SetTrkFrame(t, n, TRK_FLAGS_TRACKED, Point(f * p.x / -p.z, -f * a * p.y / -p.z), 0.9, true);
        }
      }
    });
  }
};

// The scene is built on first use and shared by the runs for both worker counts; nothing resets it
// between them.
World& TheWorld() {
  static World w;
  return w;
}

void BM_UpdateObjZWTs(benchmark::State& state) {
  World& w = TheWorld();
  std::unique_ptr<ParallelTaskPool> pool;
  if (state.range(0) > 1) pool = std::make_unique<ParallelTaskPool>(static_cast<int>(state.range(0)));
  // With one worker the pool stays null, which selects the calling thread.
  SetTrackingPool(pool.get());
  SceneDoc& doc = w.scene.doc;
  for (auto _ : state) {
    // Recording is suppressed: undo records of every pass would only pile up.
    w.scene.Fill([&] { UpdateObjZWTs(w.scene.axs(), w.scene.camera); });
  }
  // The pool is destroyed when this function returns, so the raw pointer handed out above has to
  // be withdrawn first.
  SetTrackingPool(nullptr);
  int32_t solved = 0;
  for (int32_t t = 0; t < kTrackers; ++t) solved += doc.GetInt(A_TRACKER, t, TRACKER_ISSOLVED);
  state.counters["solved"] = solved;
  state.counters["trackers/s"] = benchmark::Counter(static_cast<double>(kTrackers) * state.iterations(),
                                                    benchmark::Counter::kIsRate);
  state.counters["observations/s"] = benchmark::Counter(static_cast<double>(kTrackers) * kLife * state.iterations(),
                                                        benchmark::Counter::kIsRate);
}
// 1: on the calling thread.
BENCHMARK(BM_UpdateObjZWTs)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
