// Pattern tracking: the matching kernels on every code path, light-invariant
// matching and up-sampling, and one tracker-frame per type and factor (15 x
// 15 pattern, 60 x 60 window), beside OpenCV's matchTemplate on that window
// and calcOpticalFlowPyrLK per point when OpenCV is present.
//
// Pattern matching on 8-bit copies is bound by the byte differences: psadbw
// retires about 32 of them a cycle (two 16-byte instructions), so the
// "diffs/s" counter of MatchPattern8 compares with 32 x the clock rate.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include "foundation/cpufeat.h"
#include "scene/doc.h"
#include "scene/objtab.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "shots/shotcache.h"
#include "support/seqgen.h"
#include "tracking/matchkern.h"
#include "tracking/runtrk.h"
#include "tracking/trkLI.h"

#ifdef ZV_HAVE_CVTRACK
#include "support/cvtrack.h"
#endif

namespace {

Rgb8Image* Random8(int w, int h, uint32_t seed) {
  std::mt19937 rng(seed);
  auto* img = new Rgb8Image;
  img->width = w, img->height = h, img->stride = (w + 3) & ~3;
  img->pixels = static_cast<uint8_t*>(std::calloc(size_t(img->stride) * h * 3 + 1, 1));
  for (size_t i = 0; i < size_t(img->stride) * h * 3; ++i) img->pixels[i] = uint8_t(rng());
  return img;
}

Rgba16Image* Random16(int w, int h, uint32_t seed) {
  std::mt19937 rng(seed);
  Rgba16Image* img = AllocRgba16Image(nullptr, w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < 4 * w; ++x) img->Pixel(0, y)[x] = uint16_t(rng());
  return img;
}

bool IsaUsable(int isa) { return isa != kMatchIsaAvx2 || (CheckCpuFeatures() & CPU_AVX2); }

// MatchPattern8, 15 x 15 in 60 x 60, by code path.
void BM_MatchPattern8(benchmark::State& st) {
  const int isa = int(st.range(0));
  if (!IsaUsable(isa)) return st.SkipWithError("no AVX2");
  ForceMatchIsa(isa);
  Rgb8Image* s = Random8(60, 60, 1);
  Rgb8Image* p = Random8(15, 15, 2);
  double dx, dy, fom;
  for (auto _ : st) benchmark::DoNotOptimize(MatchPattern8(*s, *p, dx, dy, fom));
  ForceMatchIsa(-1);
  st.counters["diffs/s"] = benchmark::Counter(45.0 * 45 * 15 * 15 * 3, benchmark::Counter::kIsIterationInvariantRate);
  FreeRgb8Image(s), FreeRgb8Image(p);
}
BENCHMARK(BM_MatchPattern8)->Arg(kMatchIsaScalar)->Arg(kMatchIsaSse2)->Arg(kMatchIsaAvx2);

// The 16-bit kernels on the fine step's window at factor k: pattern 14k + 1,
// window reaching 2k - 1 beyond it on each side.
void BM_Kernel16(benchmark::State& st) {
  const int isa = int(st.range(0)), k = int(st.range(1)), kind = int(st.range(2));
  if (!IsaUsable(isa)) return st.SkipWithError("no AVX2");
  ForceMatchIsa(isa);
  const int wp = 14 * k + 1, ws = wp + 2 * (2 * k - 1) + 1;
  Rgba16Image* s = Random16(ws, ws, 3);
  Rgba16Image* p = Random16(wp, wp, 4);
  double dx, dy, fom;
  for (auto _ : st) {
    if (kind == 0) benchmark::DoNotOptimize(MatchPattern16(*s, *p, dx, dy, fom));
    if (kind == 1) benchmark::DoNotOptimize(MatchSpot16(*s, wp, wp, dx, dy, fom, 1, nullptr));
    if (kind == 2) benchmark::DoNotOptimize(MatchSymmetric16(*s, wp, wp, dx, dy, fom));
  }
  ForceMatchIsa(-1);
  st.SetLabel(kind == 0 ? "pattern" : kind == 1 ? "spot" : "symmetric");
  FreeRgba16Image(s), FreeRgba16Image(p);
}
BENCHMARK(BM_Kernel16)->ArgsProduct({{kMatchIsaScalar, kMatchIsaSse2, kMatchIsaAvx2}, {4, 8}, {0, 1, 2}})
    ->Unit(benchmark::kMicrosecond);

// Light-invariant matching: 15 x 15 in 60 x 60, and the k = 8 fine step.
void BM_MatchLIPatch(benchmark::State& st) {
  const int k = int(st.range(0));
  const int wp = 14 * k + 1, ws = k == 1 ? 60 : wp + 2 * (2 * k - 1) + 1;
  std::mt19937 rng(5);
  std::unique_ptr<FloatPatch> s(FloatPatch::New(ws, ws, 0, 0, ws, ws)), p(FloatPatch::New(wp, wp, 0, 0, wp, wp));
  for (int y = 0; y < ws; ++y)
    for (int x = 0; x < ws; ++x) s->Row(y)[x] = float(rng() % 1000) / 1000;
  for (int y = 0; y < wp; ++y)
    for (int x = 0; x < wp; ++x) p->Row(y)[x] = float(rng() % 1000) / 1000;
  double x, y, fom;
  for (auto _ : st) benchmark::DoNotOptimize(MatchLIPatch(*s, *p, x, y, fom));
}
BENCHMARK(BM_MatchLIPatch)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMicrosecond);

void BM_SuperResPatch(benchmark::State& st) {
  const int k = int(st.range(0)), filter = int(st.range(1));
  std::unique_ptr<FloatPatch> s(FloatPatch::New(1920, 1080, 100, 100, 164, 164));
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) s->Row(y)[x] = float((x * 7 + y * 13) % 97) / 97;
  for (auto _ : st) {
    std::unique_ptr<FloatPatch> o(SuperResPatch(*s, k, filter, 110 * k, 110 * k, 130 * k, 130 * k));
    benchmark::DoNotOptimize(o.get());
  }
}
BENCHMARK(BM_SuperResPatch)->ArgsProduct({{4, 8}, {0, 1, 2, 3}})->Unit(benchmark::kMicrosecond);

// The fine step at factor k, Lanczos-2: pattern 14k + 1 up-sampled pixels,
// candidates 2k - 1 each way. Way 0 up-samples the search and matches on it,
// way 1 correlates on the source pixels (MatchLIFine, the pattern's phase
// kernels made once and kept).
void BM_LIFineStep(benchmark::State& st) {
  const int k = int(st.range(0)), way = int(st.range(1));
  std::mt19937 rng(6);
  const auto fill = [&](FloatPatch& p) {
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x) p.Row(y)[x] = float(rng() % 1000) / 1000;
  };
  std::unique_ptr<FloatPatch> a(FloatPatch::New(1920, 1080, 100, 100, 130, 130));
  std::unique_ptr<FloatPatch> b(FloatPatch::New(1920, 1080, 100, 100, 130, 130));
  fill(*a), fill(*b);
  const int wp = 14 * k + 1, x0 = 106 * k, left = x0 - (2 * k - 1), right = x0 + wp + 2 * k - 1;
  std::unique_ptr<FloatPatch> pat(SuperResPatch(*a, k, 1, x0, x0, x0 + wp, x0 + wp));
  if (!pat) return st.SkipWithError("no pattern");
  double x, y, fom;
  int32_t ox, oy;
  for (auto _ : st) {
    if (way == 0) {
      std::unique_ptr<FloatPatch> up(SuperResPatch(*b, k, 1, left, left, right, right));
      benchmark::DoNotOptimize(MatchLIPatch(*up, *pat, x, y, fom));
    } else {
      benchmark::DoNotOptimize(MatchLIFine(*b, *pat, k, 1, left, left, right, right, x, y, fom, ox, oy));
    }
  }
  st.SetLabel(way == 0 ? "on the up-sampled search" : "on the source pixels");
}
BENCHMARK(BM_LIFineStep)->ArgsProduct({{4, 8}, {0, 1}})->Unit(benchmark::kMicrosecond);

// One tracker-frame through the whole step on a cached 640 x 360 sequence.
struct TrackScene {
  TrackScene() {
    char tmpl[] = "/tmp/zvbenchXXXXXX";
    dir = mkdtemp(tmpl) ? tmpl : "/tmp";
    SeqParams s;
    s.width = 640, s.height = 360, s.frames = 2, s.dtx = 0.37, s.dty = -0.21;
    SeqGen gen(s);
    const std::string first = gen.WriteTiffs(dir, "bench");
    ++doc.suppress;
    for (int32_t t = 0; t < A_NUM_TABLES; ++t) doc.MakeNode(t);
    doc.MakeNode(A_SHOT, 0);
    doc.SetDouble(640.0 / 360, A_SHOT, 0, SHOT_ASPECT);
    doc.SetInt(2, A_SHOT, 0, SHOT_FRAMECNT);
    doc.SetInt(0, A_SHOT, 0, SHOT_START);
    doc.SetInt(1, A_SHOT, 0, SHOT_END);
    doc.MakeNode(A_OBJECT, 0);
    WriteObjDefaults(doc, 0);
    doc.SetInt(0, A_OBJECT, 0, OBJ_SHOT);
    doc.SetInt(0, A_OBJECT, 0, OBJ_PARENT);
    --doc.suppress;
    FetcherSettings fs;
    fs.workerCount = 1, fs.framesInFlight = 2, fs.readOneFrame = 0;
    doc.shot_caches = std::make_unique<ShotCacheTable>(fs);
    DocShotCacheTable(doc).ReloadAllShots(std::vector<ShotFiles>{SeqGen::Files(first, 2)});
  }
  ~TrackScene() {
    doc.shot_caches.reset();
    std::remove((dir + "/bench0000.tif").c_str());
    std::remove((dir + "/bench0001.tif").c_str());
    std::remove(dir.c_str());
  }
  int32_t Tracker(int type, int k, int li, int filter) {
    ++doc.suppress;
    doc.SetInt(k, A_SHOT, 0, SHOT_HIREZ);
    doc.SetInt(filter, A_SHOT, 0, SHOT_SUPVFILT);
    doc.SetInt(li, A_SHOT, 0, SHOT_LIMATCH);
    TrkAxs& axs = Trk(doc);
    int32_t t;
    axs.CreateTrk(t, 0);
    axs.SetTrkType(t, type);
    axs.SetTrkEnabled(t, 0, true);
    axs.SetTrkSizeUV(t, 0, Point(14.0 / 640, 14.0 / 360));              // 15 x 15 pattern
    axs.SetTrkSearch(t, 0, Point(45.0 / 640, 45.0 / 360));              // 60 x 60 window
    axs.SetTrkKey(t, 0, Point((320.5 * 2) / 640 - 1, (180.5 * 2) / 360 - 1), true);
    axs.ReserveTrkFrames(t, 1);
    TrackTrkFrame(axs, t, 0, nullptr, nullptr, 0);
    --doc.suppress;
    return t;
  }
  std::string dir;
  SceneDoc doc;
};

void BM_TrackTrkFrame(benchmark::State& st) {
  static TrackScene* scene = new TrackScene;
  const int type = int(st.range(0)), k = int(st.range(1)), li = int(st.range(2));
  const int32_t t = scene->Tracker(type, k, li, 1);
  TrkAxs& axs = Trk(scene->doc);
  TrkTrackCtx ctx;
  ctx.width = 640, ctx.height = 360;
  ++scene->doc.suppress;
  uint32_t flags = 0;
  for (auto _ : st) flags = TrackTrkFrame(axs, t, 1, nullptr, &ctx, 0);
  --scene->doc.suppress;
  if (!(flags & 4)) st.SkipWithError("not tracked");
  static const char* names[] = {"pattern", "black spot", "white spot", "symmetric"};
  st.SetLabel(std::string(names[type]) + (li ? " light-invariant" : ""));
}
BENCHMARK(BM_TrackTrkFrame)
    ->ArgsProduct({{0}, {1, 4, 8}, {0, 1}})
    ->ArgsProduct({{1, 2, 3}, {1, 4, 8}, {0}})
    ->Unit(benchmark::kMicrosecond);

#ifdef ZV_HAVE_CVTRACK
// OpenCV on one thread, as the tracker-frame runs on the caller's.
void BM_CvMatchTemplate(benchmark::State& st) {
  cvtrack::SetCvThreads(1);
  std::unique_ptr<cvtrack::Job> job(cvtrack::MakeMatchJob(60, 60, 15, 15));
  for (auto _ : st) job->Run();
}
BENCHMARK(BM_CvMatchTemplate)->Unit(benchmark::kMicrosecond);

void BM_CvLKPoint(benchmark::State& st) {
  cvtrack::SetCvThreads(1);
  std::unique_ptr<cvtrack::Job> job(cvtrack::MakeLKJob(640, 360, 15));
  for (auto _ : st) job->Run();
}
BENCHMARK(BM_CvLKPoint)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

BENCHMARK_MAIN();
