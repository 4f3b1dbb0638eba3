// The planar warp of a 400 x 300 region from a 1080p grey frame beside OpenCV's
// warpPerspective (one thread, bilinear), and the fused figure of merit beside
// warpPerspective + absdiff + sum. Each pair also runs alternately on one clock,
// reporting the min and median of our time over OpenCV's. Then the rows of the
// figure of merit as the planar tracker's grid scores them, in nanoseconds a row.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "planar/zfomrow.h"
#include "planar/zpwarp.h"
#include "support/benchpair.h"

#ifdef ZV_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace {

constexpr int kFW = 1920, kFH = 1080, kW = 400, kH = 300;

struct Setup {
  std::unique_ptr<ZPImage> frame, out, ref, scratch;
  std::unique_ptr<ZSampSource> src;
  std::vector<double> corners;
  ZPWarpRect rect{0, 0, kW - 1, kH - 1};
  cv::Mat plane, m, cvOut, cvRef, diff;

  Setup() {
    frame.reset(NewZPImage(kFW, kFH, 1));
    frame->fullwid = kFW;
    frame->fullhei = kFH;
    plane.create(kFH, kFW, CV_32F);
    std::mt19937 rng(1);
    for (int y = 0; y < kFH; ++y)
      for (int x = 0; x < kFW; ++x) plane.at<float>(y, x) = frame->Line(y)[x] = float(rng() % 1000) / 1000.0f;
    src.reset(MakeSampSource(frame.get()));
    src->SelectKernel(SAMPK_BILINEAR);
    // A plane homography (c3 = c1 + c2 - c0) over about a fifth of the frame.
    const double h[3][3] = {{0.42, 0.06, -0.2}, {-0.03, 0.5, -0.25}, {0.1, -0.08, 1.0}};
    const double uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    std::vector<cv::Point2f> dst = {{0, 0}, {kW - 1.0f, 0}, {0, kH - 1.0f}, {kW - 1.0f, kH - 1.0f}}, srcPts;
    for (int k = 0; k < 4; ++k) {
      for (int q = 0; q < 3; ++q) corners.push_back(h[q][0] * uv[k][0] + h[q][1] * uv[k][1] + h[q][2]);
      const double* c = &corners[3 * k];
      srcPts.emplace_back(float((c[0] / c[2] + 1) * kFW / 2 - 0.5), float((c[1] / c[2] + 1) * kFH / 2 - 0.5));
    }
    m = cv::getPerspectiveTransform(dst, srcPts);
    out.reset(NewZPImage(kW, kH, 2));
    ref.reset(ZPWarpImage(nullptr, src.get(), corners.data(), 1, kW, kH, &rect));
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) ref->Line(y, 1)[x] += 0.01f * float(x % 7);
    scratch.reset(NewZPImage(kW, 1, 2));
    cvRef.create(kH, kW, CV_32F);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) cvRef.at<float>(y, x) = ref->Line(y, 1)[x];
    cv::setNumThreads(1);
  }

  void Ours() { ZPWarpImage(out.get(), src.get(), corners.data(), 1, kW, kH, &rect); }
  void Theirs() {
    cv::warpPerspective(plane, cvOut, m, cv::Size(kW, kH), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                        cv::BORDER_REPLICATE);
  }
  double OursFom() {
    return ZPWarpFOMSerial(ref.get(), scratch.get(), src.get(), corners.data(), 1, kW, kH, 0, &rect, nullptr);
  }
  double TheirsFom() {
    Theirs();
    cv::absdiff(cvOut, cvRef, diff);
    return cv::sum(diff)[0];
  }
};

Setup& S() {
  static Setup s;
  return s;
}

void BM_WarpOurs(benchmark::State& st) {
  for (auto _ : st) {
    S().Ours();
    benchmark::DoNotOptimize(S().out->data);
  }
  st.SetItemsProcessed(st.iterations() * kW * kH);
}
BENCHMARK(BM_WarpOurs)->Unit(benchmark::kMicrosecond);

void BM_WarpOpenCV(benchmark::State& st) {
  for (auto _ : st) {
    S().Theirs();
    benchmark::DoNotOptimize(S().cvOut.data);
  }
  st.SetItemsProcessed(st.iterations() * kW * kH);
}
BENCHMARK(BM_WarpOpenCV)->Unit(benchmark::kMicrosecond);

void BM_FomOurs(benchmark::State& st) {
  for (auto _ : st) benchmark::DoNotOptimize(S().OursFom());
  st.SetItemsProcessed(st.iterations() * kW * kH);
}
BENCHMARK(BM_FomOurs)->Unit(benchmark::kMicrosecond);

void BM_FomOpenCV(benchmark::State& st) {
  for (auto _ : st) benchmark::DoNotOptimize(S().TheirsFom());
  st.SetItemsProcessed(st.iterations() * kW * kH);
}
BENCHMARK(BM_FomOpenCV)->Unit(benchmark::kMicrosecond);

void BM_WarpRatio(benchmark::State& st) {
  AlternateRatio(st, [] { S().Ours(); }, [] { S().Theirs(); });
}
BENCHMARK(BM_WarpRatio)->Unit(benchmark::kMicrosecond)->Iterations(400);

void BM_FomRatio(benchmark::State& st) {
  AlternateRatio(st, [] { benchmark::DoNotOptimize(S().OursFom()); }, [] { benchmark::DoNotOptimize(S().TheirsFom()); });
}
BENCHMARK(BM_FomRatio)->Unit(benchmark::kMicrosecond)->Iterations(400);

// A 200 x 150 patch (the reduced level of a 400 x 300 plane, sampled from the frame
// at twice its scale), grey or colour, scored by the plain rows (the warp into a
// scratch row, then the sums) or the fused rows (the source's pixels packed).
struct RowSetup {
  static constexpr int kPW = 200, kPH = 150;
  std::unique_ptr<ZPImage> frame, ref, scratch;
  std::unique_ptr<ZSampSource> src;
  std::vector<double> corners;
  ZPWarpRect rect{0, 0, kPW - 1, kPH - 1};
  RowSetup(int planes, bool packed) : corners(S().corners) {
    frame.reset(NewZPImage(kFW, kFH, planes));
    frame->fullwid = kFW;
    frame->fullhei = kFH;
    std::mt19937 rng(2);
    for (int p = 0; p < planes; ++p)
      for (int y = 0; y < kFH; ++y)
        for (int x = 0; x < kFW; ++x) frame->Line(y, p)[x] = float(rng() % 1000) / 1000.0f;
    src.reset(MakeSampSource(frame.get()));
    src->SelectKernel(SAMPK_BILINEAR);
    if (packed) ZPackSampSource(src.get());
    ref.reset(ZPWarpImage(nullptr, src.get(), corners.data(), 1, kPW, kPH, &rect));
    scratch.reset(NewZPImage(kPW, 1, ref->nchan));
  }
  double Fom() {
    return ZPWarpFOMSerial(ref.get(), scratch.get(), src.get(), corners.data(), 1, kPW, kPH, 0, &rect, nullptr);
  }
};

// args: source planes (1 grey, 3 colour), packed (0 plain rows, 1 fused)
void BM_FomRow(benchmark::State& st) {
  RowSetup r(static_cast<int>(st.range(0)), st.range(1) != 0);
  for (auto _ : st) benchmark::DoNotOptimize(r.Fom());
  st.counters["ns_per_row"] = benchmark::Counter(double(st.iterations()) * RowSetup::kPH * 1e-9,
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FomRow)->Args({1, 0})->Args({1, 1})->Args({3, 0})->Args({3, 1})->Unit(benchmark::kMicrosecond);

}  // namespace
#endif

BENCHMARK_MAIN();
