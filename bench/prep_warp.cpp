// The warp stage on a 4K frame, 16-bit and float: undistortion with a
// stabiliser turn and zoom, each kernel on one worker and on sixteen. With
// OpenCV: cv::remap of the same maps (made once from the plan, not timed) with
// INTER_LINEAR, INTER_CUBIC and INTER_LANCZOS4 on 1 and 16 threads. The items
// counter is output pixels, so rates read as pixels per second. Each run of
// ours includes the job's set-up, a new output image, the row maps from the
// plan and the sampling from the frame's own pixels; OpenCV's maps, input and
// output matrices are made once, outside the timing.
//   bench_prep_warp --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "foundation/parallel.h"
#include "imaging/image.h"
#include "prep/prepwarp.h"
#include "prep/prepwarpjob.h"

#if ZV_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr int kW = 3840, kH = 2160;

PrepPlan& Request() {
  static PrepPlan r = [] {
    PrepPlan p;
    p.srcAspect = p.outAspect = double(kW) / kH;
    p.distort = -0.06;
    p.stabA.fixRotation = 0.02;
    p.stabA.fixScale = 1.08;
    p.needsGeometry = 1;
    return p;
  }();
  return r;
}

ImgBuffer* Frame(bool isFloat) {
  static ImgBuffer* frames[2] = {nullptr, nullptr};
  ImgBuffer*& f = frames[isFloat ? 1 : 0];
  if (f) return f;
  f = isFloat ? NewGenericFloat(kW, kH, 1.0f) : NewGeneric48(kW, kH);
  std::mt19937 rng(1);
  std::vector<uint16_t> r16(kW * 4);
  std::vector<float> rf(kW * 3);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x)
      for (int k = 0; k < 4; ++k) r16[x * 4 + k] = static_cast<uint16_t>(((x * 37 + y * 11) * (k + 1) + (rng() & 255)) * 16);
    for (int i = 0; i < kW * 3; ++i) rf[i] = r16[(i / 3) * 4 + i % 3] / 65535.0f;
    if (isFloat) f->PutRowFloat(0, y, kW, rf.data());
    else f->PutRow16(0, y, kW, r16.data());
  }
  return f;
}

void Ours(benchmark::State& state, bool isFloat, int32_t interp) {
  const int threads = static_cast<int>(state.range(0));
  ParallelTaskPool::Start(16);
  PrepPlan& r = Request();
  r.interp = interp;
  PrepWarpPlan plan(r, 0, kW, kH, 0);
  plan.ComputeRects();
  ImgBuffer* in = Frame(isFloat);
  for (auto _ : state) {
    PrepWarpJob job;
    PrepWarpSetUp(job, plan, in, 1);
    ImgBuffer* out = PrepWarpRun(job, threads > 1 ? 1 : 0);
    benchmark::DoNotOptimize(out);
    out->Release();
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kW} * kH);
}

#define OURS(name, isFloat, interp)                                              \
  void name(benchmark::State& s) { Ours(s, isFloat, interp); }                  \
  BENCHMARK(name)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime()

OURS(BM_Warp16_Bilinear, false, 0);
OURS(BM_Warp16_Lanczos2, false, 1);
OURS(BM_Warp16_Lanczos3, false, 2);
OURS(BM_Warp16_Mitchell2, false, 3);
OURS(BM_WarpF_Bilinear, true, 0);
OURS(BM_WarpF_Lanczos2, true, 1);
OURS(BM_WarpF_Lanczos3, true, 2);
OURS(BM_WarpF_Mitchell2, true, 3);

#if ZV_HAVE_OPENCV
struct CvMaps {
  cv::Mat mapx, mapy, src16, srcF;
};

CvMaps& Maps() {
  static CvMaps m = [] {
    CvMaps c;
    PrepWarpPlan plan(Request(), 0, kW, kH, 0);
    c.mapx.create(kH, kW, CV_32F);
    c.mapy.create(kH, kW, CV_32F);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const double o[2] = {double(x), double(y)};
        double p[2] = {-10, -10};
        plan.OutPixToSrcPix(o, p);
        c.mapx.at<float>(y, x) = static_cast<float>(p[0]);
        c.mapy.at<float>(y, x) = static_cast<float>(p[1]);
      }
    // The same pixels: four 16-bit lanes, and three floats.
    c.src16.create(kH, kW, CV_16UC4);
    c.srcF.create(kH, kW, CV_32FC3);
    for (int y = 0; y < kH; ++y) {
      Frame(false)->GetRow16(0, y, kW, c.src16.ptr<uint16_t>(y));
      Frame(true)->GetRowFloat(0, y, kW, c.srcF.ptr<float>(y));
    }
    return c;
  }();
  return m;
}

void Peer(benchmark::State& state, bool isFloat, int interp) {
  CvMaps& m = Maps();
  cv::setNumThreads(static_cast<int>(state.range(0)));
  cv::Mat dst;
  for (auto _ : state) {
    cv::remap(isFloat ? m.srcF : m.src16, dst, m.mapx, m.mapy, interp, cv::BORDER_CONSTANT);
    benchmark::DoNotOptimize(dst.data);
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kW} * kH);
}

#define PEER(name, isFloat, interp)                                              \
  void name(benchmark::State& s) { Peer(s, isFloat, interp); }                  \
  BENCHMARK(name)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime()

PEER(BM_CvRemap16_Linear, false, cv::INTER_LINEAR);
PEER(BM_CvRemap16_Cubic, false, cv::INTER_CUBIC);
PEER(BM_CvRemap16_Lanczos4, false, cv::INTER_LANCZOS4);
PEER(BM_CvRemapF_Linear, true, cv::INTER_LINEAR);
PEER(BM_CvRemapF_Cubic, true, cv::INTER_CUBIC);
PEER(BM_CvRemapF_Lanczos4, true, cv::INTER_LANCZOS4);
#endif

}  // namespace

BENCHMARK_MAIN();
