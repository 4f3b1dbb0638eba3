// Lens solvers of rotating and line shots on generated shots: error
// evaluations per second on one worker and on all of them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/parallel.h"
#include "lens/qylensmodel.h"
#include "lens/stellar.h"
#include "lens/strait.h"

// ---- straight-line solver ------------------------------------------------

namespace {

// 50 lines of 20 points on straight 3-D edges seen through a barrel lens,
// with a little noise, in a solver of the same lens.
std::unique_ptr<Strait> StraitFixture() {
  // The generator's seed is fixed, so repeated calls build the same lines and the runs work on
  // equal input.
  auto s = std::make_unique<Strait>();
  s->aspect = 16.0 / 9.0;
  s->invAspect = 9.0 / 16.0;
  s->imageWidth = 1920;
  s->lensfov = 65.0 * 0.017453292519943295;
  // The points are projected with this value. It must stay in place until the loop below is done,
  // since ImageToRay and RayToImage work through the solver's own lens.
  s->quadratic = -0.09;
  s->doLens = 0;
  s->SetLensType(1, QY_RADIAL | QY_OPT_QUADRATIC);
  uint64_t state = 12345;
  auto uniform = [&] {
    // The unsigned product wraps modulo 2^64, which this kind of generator relies on.
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // Dropping 11 bits leaves 53, as many as a double holds exactly; scaling by 2^-53 gives a
    // value from 0 up to but not including 1.
    return static_cast<double>(state >> 11) * (1.0 / 9007199254740992.0);
  };
  while (s->lines.size() < 50) {
    double a[3], b[3];
    s->ImageToRay(uniform() * 1.9 - 0.95, uniform() * 1.9 - 0.95, a);
    s->ImageToRay(uniform() * 1.9 - 0.95, uniform() * 1.9 - 0.95, b);
    // Each end gets its own factor between 2 and 8, so most edges recede from the camera instead
    // of lying parallel to the image.
    const double da = 2 + 6 * uniform(), db = 2 + 6 * uniform();
    std::vector<Point> pts;
    for (int k = 0; k < 20; ++k) {
      const double t = (k + 0.5) / 20;
      // Points are mixed in space, not in the image, so they are exactly collinear in 3-D and any
      // bend in the projected line comes from the lens.
      const double p[3] = {(1 - t) * a[0] * da + t * b[0] * db, (1 - t) * a[1] * da + t * b[1] * db,
                           (1 - t) * a[2] * da + t * b[2] * db};
      double img[2];
      // A point that fails to project or leaves the frame is dropped, which makes the line short
      // and gets it rejected as a whole below.
      if (!s->RayToImage(p, img) || std::fabs(img[0]) > 1 || std::fabs(img[1]) > 1) continue;
      // The noise is at most 0.0005 either way. The image is 2 units wide, so that is 0.48 pixel
      // across at 1920.
      pts.emplace_back(img[0] + (uniform() - 0.5) * 1e-3, img[1] + (uniform() - 0.5) * 1e-3);
    }
    if (pts.size() != 20) continue;
    // The line is added only once all 20 points are known to be good, so a rejected try leaves
    // nothing in the solver.
    s->AddLine();
    for (const Point& p : pts) s->AddPoint(p.x, p.y);
  }
  s->quadratic = -0.07;  // off the truth, as inside a lens update
  return s;
}

// Arg: workers (0: one per processor).
void BM_StraitError(benchmark::State& state) {
  const int workers = state.range(0) > 0 ? static_cast<int>(state.range(0))
                                         : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  ParallelTaskPool pool(workers);
  auto s = StraitFixture();
  // The solver borrows the pool. Declaring the pool first means it is destroyed after the solver.
  s->pool = &pool;
  double e = 0.0;
  for (auto _ : state) {
    e = s->ErrorRms();
    benchmark::DoNotOptimize(e);
  }
  state.counters["workers"] = workers;
  state.counters["evals/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["rms_px"] = e;
}
BENCHMARK(BM_StraitError)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// A whole lens update (the quadratic) on the fixture.
void BM_StraitUpdateLens(benchmark::State& state) {
  const int workers = state.range(0) > 0 ? static_cast<int>(state.range(0))
                                         : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  ParallelTaskPool pool(workers);
  for (auto _ : state) {
    state.PauseTiming();
    // UpdateLens changes the solver's lens, so each iteration needs a new fixture; reusing one
    // would time an update that starts from an already solved lens. Building it is kept off the
    // clock.
    auto s = StraitFixture();
    s->pool = &pool;
    state.ResumeTiming();
    s->UpdateLens();
    benchmark::DoNotOptimize(s->quadratic);
  }
  state.counters["workers"] = workers;
}
BENCHMARK(BM_StraitUpdateLens)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
// ---- end of the straight-line solver ---------------------------------------

// ---- Stellar: a full pan, 200 frames --------------------------------------------
//
// Error evaluations per second, the loop-frame search over the second half of
// the shot (100 frames) and a whole lens update, on one worker and on all.
namespace stellar_bench {

constexpr double kDeg = 0.017453292519943295;

// A scene held in memory: tracks keep positions by frame, blips keep flat u, v pairs by frame.
// Everything the solver writes back is dropped, so a run cannot change what the next one reads.
struct PanScene : StellarScene {
  struct Track {
    int32_t row;
    std::map<int32_t, std::pair<double, double>> pos;
  };
  std::vector<Track> tracks;
  std::vector<std::vector<float>> blips;

  int32_t TrackerCount() override { return static_cast<int32_t>(tracks.size()); }
  int32_t TrackerRow(int32_t i) override { return tracks[i].row; }
  int32_t TrackerLink(int32_t) override { return -1; }
  bool TrackedAt(int32_t i, int32_t f, double& x, double& y) override {
    const auto it = tracks[i].pos.find(f);
    if (it == tracks[i].pos.end()) return false;
    x = it->second.first;
    y = it->second.second;
    return true;
  }
  // `step` is the distance between pairs in bytes (8). `uv` points into the scene's own storage
  // and is left unset when 0 is returned.
  int32_t Blips(int32_t f, const float*& uv, int32_t& step) override {
    step = 2 * sizeof(float);
    if (f < 0 || f >= static_cast<int32_t>(blips.size()) || blips[f].empty()) return 0;
    uv = blips[f].data();
    return static_cast<int32_t>(blips[f].size() / 2);
  }
  void SetLink(int32_t, int32_t) override {}
  void SeedPosition(int32_t, double p[3]) override { p[0] = p[1] = p[2] = 0; }
  void WritePath(const std::vector<int32_t>&, const std::vector<Transform>&) override {}
  double WorldSize() override { return 10; }
  void WriteFarTracker(int32_t, const double*) override {}
};

constexpr double kAspect = 1.5;
constexpr int32_t kWidth = 1920;

// 200 frames turning once in 190 through a 60-degree lens with 0.2 px noise;
// about 300 trackers, each following a point while it stays in view.
const PanScene& Pan() {
  // Built on the first call and shared for the rest of the process. The fixed seed of the random
  // engine keeps the scene the same within a build.
  static PanScene scene = [] {
    PanScene s;
    QyLensSolver truth;
    truth.aspect = kAspect;
    truth.invAspect = 1 / kAspect;
    truth.lensfov = 60 * kDeg;
    truth.quadratic = -0.08;
    truth.SetLensType(1, QY_RADIAL);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> az(0, 2 * M_PI), el(-0.25, 0.25);
    // 0.2 pixel in image units: the width is 2 units over 1920 pixels, so the deviation is
    // 0.000208.
    std::normal_distribution<double> noise(0, 0.2 * 2 / kWidth);
    std::vector<std::array<double, 3>> world;
    for (int i = 0; i < 244; ++i) {
      const double a = az(rng), e = el(rng);
      // Unit direction from azimuth and elevation; zero for both is straight ahead, along -z.
      world.push_back({std::cos(e) * std::sin(a), std::sin(e), -std::cos(e) * std::cos(a)});
    }
    s.blips.resize(200);
    // Index of the track now following each point, or -1 while the point is out of view.
    std::vector<int32_t> open(world.size(), -1);
    for (int32_t f = 0; f < 200; ++f) {
      // One frame turns 360 / 190 = 1.89 degrees, so frame 190 looks where frame 0 did and the
      // last ten frames repeat the view of the first ten.
      const double a = 2 * M_PI * f / 190, c = std::cos(a), sn = std::sin(a);
      for (size_t p = 0; p < world.size(); ++p) {
        const auto& w = world[p];
        const double d[3] = {c * w[0] - sn * w[2], w[1], sn * w[0] + c * w[2]};
        double uv[2];
        // The depth test comes first, so a direction behind the camera never reaches RayToImage.
        if (!(d[2] < -0.05 && truth.RayToImage(d, uv) && std::fabs(uv[0]) < 0.97 && std::fabs(uv[1]) < 0.97)) {
          // Forgetting the track means a point that comes back later starts a new one. The two
          // ends of the pan thus share world points but no tracker, and the scene does not say
          // which belong together.
          open[p] = -1;
          continue;
        }
        s.blips[f].push_back(static_cast<float>(uv[0]));
        s.blips[f].push_back(static_cast<float>(uv[1]));
        if (open[p] < 0) {
          open[p] = static_cast<int32_t>(s.tracks.size());
          s.tracks.push_back({open[p], {}});
        }
        // v spans 2 units over the height, 1280 pixels, so one pixel is 1.5 times as large in v as
        // in u; the factor keeps the noise equal in pixels.
        s.tracks[open[p]].pos[f] = {uv[0] + noise(rng), uv[1] + noise(rng) * kAspect};
      }
    }
    return s;
  }();
  return scene;
}

int AllWorkers() { return std::max(1u, std::thread::hardware_concurrency()); }

std::unique_ptr<Stellar> Solver(ParallelTaskPool& pool) {
  // The cast is sound because PanScene's methods only read its data and its write-backs do
  // nothing.
  auto s = std::make_unique<Stellar>(200, 0, const_cast<PanScene*>(&Pan()), &pool);
  s->imageWidth = kWidth;
  s->aspect = kAspect;
  s->invAspect = 1 / kAspect;
  // Starts 4 degrees off the 60 the scene was made with, which gives a lens update something to
  // correct.
  s->lensfov = 64 * kDeg;
  s->SetLensType(1, QY_RADIAL | QY_OPT_QUADRATIC);
  s->goes360 = 1;
  return s;
}

// 0 means all processors and any other argument means one worker, unlike the straight-line
// benchmarks, which take a positive number as the count.
int Workers(const benchmark::State& state) { return state.range(0) == 0 ? AllWorkers() : 1; }

void BM_StellarError(benchmark::State& state) {
  ParallelTaskPool pool(Workers(state));
  auto s = Solver(pool);
  // Set-up runs once, outside the timed loop, so this measures error evaluation alone.
  s->Setup();
  for (auto _ : state) benchmark::DoNotOptimize(s->ErrorRms());
  state.SetItemsProcessed(state.iterations());
  state.counters["workers"] = pool.Workers();
  state.counters["trackers"] = s->trackerCount;
  state.counters["hops"] = static_cast<double>(s->hops.size());
}
BENCHMARK(BM_StellarError)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StellarLoopSearch(benchmark::State& state) {
  ParallelTaskPool pool(Workers(state));
  auto s = Solver(pool);
  int32_t frame = -1;
  for (auto _ : state) benchmark::DoNotOptimize(frame = s->FindLoop());
  // Each search counts as 100 items, so the rate reads as candidate frames per second.
  state.SetItemsProcessed(state.iterations() * (200 - 100));
  state.counters["workers"] = pool.Workers();
  state.counters["frame"] = frame;
}
BENCHMARK(BM_StellarLoopSearch)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// A whole calibration: set-up (loop search and seam links), then the lens update.
void BM_StellarUpdateLens(benchmark::State& state) {
  ParallelTaskPool pool(Workers(state));
  double fov = 0;
  for (auto _ : state) {
    // A new solver for each iteration, as the update moves its lens. Here construction and Setup
    // are deliberately within the timed part.
    auto s = Solver(pool);
    s->Setup();
    s->UpdateLens();
    fov = s->lensfov / kDeg;
  }
  state.counters["workers"] = pool.Workers();
  // The field of view in degrees after the last update, to be compared with the scene's 60.
  state.counters["fov"] = fov;
}
BENCHMARK(BM_StellarUpdateLens)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace stellar_bench

// ---- end of Stellar ---------------------------------------------------------------

BENCHMARK_MAIN();
