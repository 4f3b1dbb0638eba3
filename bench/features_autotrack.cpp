// Automatic tracking: linking a shot of 2000 points over 100 frames on 1 and
// 16 workers, the peel's selection over 10^4 candidates with T = 200, and a
// rendered 1080p shot tracked end to end (detect, link, peel) at 16 workers
// beside OpenCV's corners and Lucas-Kanade flow on the same frames.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "features/testkit.h"
#include "features/blipframes.h"
#include "features/blipmax.h"
#include "features/linkage.h"
#include "features/megapeel.h"
#include "foundation/config.h"
#include "foundation/parallel.h"
#include "support/blipforms.h"
#include "support/trkscene.h"
#ifdef ZV_HAVE_CVFLOW
#include "support/cvflow.h"
#endif

using namespace feattest;

namespace {

// Writes a set of tracking parameters into the process-wide AppConfig under the section's tag,
// then stores that tag in the object's OBJ_COCO field, which ties the object to the section.
void Profile(const char* section, SceneDoc& doc, int32_t cam) {
  const struct {
    const char* key;
    double v;
  } keys[] = {{"mest", 1}, {"enac", 1}, {"n1st", 30}, {"n2nd", 60}, {"m1st", 8}, {"mmat", 4},
              {"mxad", 6}, {"adjd", 0.12}, {"cdis", 1}, {"mpan", 0.3}, {"rctr", 0.9}, {"pfsz", 2}};
  for (auto& k : keys) {
    // Removes until nothing is left under the key, so that Add leaves a single entry. AppConfig
    // outlives a benchmark function, and Setup runs again on the next call.
    while (ConfigRemove(AppConfig, ConfigTag(section), ConfigTag(k.key))) {
    }
    AppConfig.Add(ConfigTag(section), ConfigTag(k.key), k.v);
  }
  doc.SetInt(static_cast<int32_t>(ConfigTag(section)), A_OBJECT, cam, OBJ_COCO);
}

void Setup(TrkScene& scene, int32_t w, int32_t h, int32_t lmin, int32_t t, int32_t cmin) {
  SceneDoc& doc = scene.doc;
  scene.Fill([&] {
    doc.SetInt(w, A_SHOT, scene.shot, SHOT_IMGWIDTH);
    doc.SetInt(h, A_SHOT, scene.shot, SHOT_IMGHEIGHT);
    // The cast comes before the division: 1920 / 1080 in integers would give 1 instead of 1.778.
    doc.SetDouble(static_cast<double>(w) / h, A_SHOT, scene.shot, SHOT_ASPECT);
    SetBlipDefaults(doc, scene.shot, 1);
    Profile("bnch", doc, scene.camera);
    doc.SetInt(lmin, A_OBJECT, scene.camera, OBJ_LINKPAR, OBJ_LINKPAR_MINTRKLEN);
    doc.SetInt(t, A_OBJECT, scene.camera, OBJ_LINKPAR, OBJ_LINKPAR_MAXTRKCNT);
    doc.SetInt(cmin, A_OBJECT, scene.camera, OBJ_LINKPAR, OBJ_LINKPAR_MINTRKPERFRM);
  });
}

void BM_LinkBlips(benchmark::State& st) {
  const int workers = static_cast<int>(st.range(0));
  // The forms are installed before the scene exists, and the inner block ends the scene and the
  // pool before UninstallBlipForms runs. Keep that nesting when adding objects here.
  InstallBlipForms();
  {
    TrkScene scene(100);
    Setup(scene, 1920, 1080, 12, 200, 20);
    SynthSetup setup;
    setup.points = 2000, setup.frames = 100, setup.xRange = 30;
    SynthWorld world(setup);
    PutSynthBlips(scene.doc, scene.shot, static_cast<int16_t>(scene.camera), world, 0, 3);
    ParallelTaskPool pool(workers);
    for (auto _ : st) {
      // Linking runs as one undoable edit, so opening and accepting it are timed along with it.
      scene.doc.BeginMondo();
      LinkBlips(scene.doc, scene.shot, 0, 99, nullptr, &pool, workers == 1);
      scene.doc.AcceptMondo("Link");
      st.PauseTiming();
      // Drops the undo history off the clock; otherwise it would grow with the iterations.
      scene.doc.ClearUndo();
      st.ResumeTiming();
    }
    // Frames linked per second: 50 ms for the 100 frames gives 2000. With UseRealTime the rate is
    // taken over wall time, which counts the work done on pool threads properly.
    st.counters["fps"] = benchmark::Counter(100.0 * st.iterations(), benchmark::Counter::kIsRate);
  }
  UninstallBlipForms();
}
BENCHMARK(BM_LinkBlips)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PeelSelect10k(benchmark::State& st) {
  const int workers = static_cast<int>(st.range(0));
  InstallBlipForms();
  {
    TrkScene scene(200);
    Setup(scene, 1920, 1080, 12, 200, 20);
    ParallelTaskPool pool(workers);
    std::mt19937 rng(5);
    std::uniform_int_distribution<int32_t> start(0, 180), len(12, 120), cell(0, PEEL_CELLS - 1);
    std::uniform_real_distribution<float> err(0, 0.01f);
    for (auto _ : st) {
      st.PauseTiming();
      // Each iteration selects from a new context with new candidates, built while the timer is
      // paused. The generator carries on between iterations, so the candidates differ, but seed 5
      // makes the sequence repeatable.
      PeelCtx ctx(scene.doc, &pool, workers == 1);
      ctx.Setup(scene.camera);
      for (int32_t i = 0; i < 10000; ++i) {
        auto c = std::make_unique<PeelCand>();
        c->startFrame = start(rng);
        // The end frame is inclusive and cut to the last of the 200 frames: start 150 with length
        // 120 ends at 199, span 50. The latest start, 180, still leaves 20 frames, so a span is
        // never below the minimum length of 12.
        c->endFrame = std::min(199, c->startFrame + len(rng) - 1);
        c->span = c->endFrame - c->startFrame + 1;
        c->error = err(rng);
        int32_t k = cell(rng);
        // One cell per frame, redrawn at frames 29, 59, 89 and so on and then kept, since the
        // assignment inside the condition updates k. A span of 50 has one cell for frames 0 to 28
        // and a second draw for 29 to 49.
        for (int32_t f = 0; f < c->span; ++f) c->cells.push_back(static_cast<int8_t>(f % 30 == 29 ? (k = cell(rng)) : k));
        ctx.cands.push_back(std::move(c));
      }
      st.ResumeTiming();
      benchmark::DoNotOptimize(ctx.Select());
    }
  }
  UninstallBlipForms();
}
BENCHMARK(BM_PeelSelect10k)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// Serves the rendered shot's frames from memory to FindBlips. It keeps a reference, so the shot
// must outlive it; Shot() below returns one that is never deleted.
class Frames final : public BlipFrameSource {
 public:
  explicit Frames(const RenderedShot& s) : shot_(s) {}
  bool FrameSize(SceneDoc&, int32_t, int32_t& w, int32_t& h) override {
    w = shot_.setup.w, h = shot_.setup.h;
    return true;
  }
  // Copies row by row because the target's stride, counted in pixels, may differ from the shot's
  // width. f indexes the frames directly and must lie within the shot.
  bool Gray16(SceneDoc&, int32_t, int32_t f, Gray16Image& img) override {
    const auto& p = shot_.frames[static_cast<size_t>(f)];
    for (int y = 0; y < shot_.setup.h; ++y)
      std::memcpy(img.pixels + static_cast<size_t>(y) * img.stride, p.data() + static_cast<size_t>(y) * shot_.setup.w,
                  static_cast<size_t>(shot_.setup.w) * 2);
    return true;
  }
  // Colour and alpha are reported as unavailable; this source has grey frames alone.
  bool Rgb8(SceneDoc&, int32_t, int32_t, Rgb8Frame&) override { return false; }
  bool Alpha(SceneDoc&, int32_t, int32_t, std::vector<uint8_t>&, int32_t&, int32_t&) override { return false; }

 private:
  const RenderedShot& shot_;
};

constexpr int32_t kShotFrames = 60;

// Rendered on the first call and kept for the life of the process, so the whole-shot benchmark and
// the OpenCV one read the same frames. Both call it before their loops, which keeps the rendering
// out of the times.
const RenderedShot& Shot() {
  static const RenderedShot* s = [] {
    SynthSetup setup;
    setup.points = 2000, setup.frames = kShotFrames, setup.xRange = 30, setup.panPerFrame = 0.001;
    setup.fastFrom = 25, setup.fastTo = 35, setup.fastPan = 0.012;
    return new RenderedShot(setup);
  }();
  return *s;
}

void BM_WholeShot(benchmark::State& st) {
  const RenderedShot& rs = Shot();
  InstallBlipForms();
  {
    TrkScene scene(kShotFrames);
    Setup(scene, rs.setup.w, rs.setup.h, 12, 300, 20);
    Frames frames(rs);
    ParallelTaskPool pool(16);
    for (auto _ : st) {
      AutoTrackStatus status;
      SceneDoc& doc = scene.doc;
      doc.BeginMondo();
      FindBlips(doc, frames, scene.shot, 0, kShotFrames - 1, status, &pool);
      // Assigns the detected blips to the camera object before linking and peeling work on it. The
      // field is written in place through the const_cast, not through the document's setters, and
      // this loop is part of the measured time.
      for (int32_t f = 0; f < kShotFrames; ++f) {
        Blip* b = const_cast<Blip*>(BlipData(doc, scene.shot, f));
        for (int32_t i = 0; i < BlipCount(doc, scene.shot, f); ++i) b[i].obj = static_cast<int16_t>(scene.camera);
      }
      LinkBlips(doc, scene.shot, 0, kShotFrames - 1, &status, &pool);
      PeelBlips(doc, scene.camera, &pool);
      doc.AcceptMondo("Auto-Track");
      st.PauseTiming();
      // Takes back the whole step, blips and trackers alike, so the next iteration starts from the
      // same document; then the history is cleared. Both happen off the clock.
      doc.UndoStep();
      doc.ClearUndo();
      st.ResumeTiming();
    }
    st.counters["fps"] = benchmark::Counter(double(kShotFrames) * st.iterations(), benchmark::Counter::kIsRate);
  }
  UninstallBlipForms();
}
// Fixed at three passes, in place of letting the library choose a count.
BENCHMARK(BM_WholeShot)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

#ifdef ZV_HAVE_CVFLOW
void BM_CvLucasKanade(benchmark::State& st) {
  const RenderedShot& rs = Shot();
  std::vector<const uint16_t*> px;
  // Holds pointers into the shared shot's frames, not copies.
  for (const auto& f : rs.frames) px.push_back(f.data());
  for (auto _ : st) benchmark::DoNotOptimize(cvflow::TrackLK(px, rs.setup.w, rs.setup.h, 600, 10, 0.5));
  st.counters["fps"] = benchmark::Counter(double(kShotFrames) * st.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CvLucasKanade)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
#endif

}  // namespace

BENCHMARK_MAIN();
