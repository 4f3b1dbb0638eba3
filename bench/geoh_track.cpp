// Tracking one frame of a rigid plane: the hierarchy frame solve beside
// pyramidal Lucas-Kanade on the same number of probe points followed by a
// RANSAC pose from them. The shot is generated with a known shift, so both
// poses are reported against the truth.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "support/benchpair.h"
#include "support/geohshot.h"

#if ZV_HAVE_OPENCV
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/video/tracking.hpp>
#endif

namespace {

using geohshot::kDepth;
using geohshot::PlaneShot;

SeqParams Setup(int32_t w, int32_t h) {
  SeqParams p;
  p.width = w, p.height = h, p.frames = 2, p.dtx = 1.5, p.dty = -0.75;
  p.spacing = 7.0 * w / 160, p.blobSigma = 2.0 * w / 160;
  return p;
}

#if ZV_HAVE_OPENCV
cv::Mat Gray(const SeqGen& gen, int32_t f) {
  const SeqParams& p = gen.Setup();
  const std::vector<uint16_t> rgb = gen.Render16(f);
  cv::Mat m(p.height, p.width, CV_8UC1);
  for (int32_t y = 0; y < p.height; ++y)
    for (int32_t x = 0; x < p.width; ++x) {
      const size_t i = 3 * (static_cast<size_t>(y) * p.width + x);
      m.at<uint8_t>(y, x) = static_cast<uint8_t>((rgb[i] + rgb[i + 1] + rgb[i + 2]) / 3 / 257);
    }
  return m;
}

void BM_TrackFrame(benchmark::State& st) {
  const int32_t w = static_cast<int32_t>(st.range(0)), h = w * 3 / 4;
  PlaneShot s(Setup(w, h));
  // The peer's probes: a grid over the plane's middle, as many as ours.
  s.Track(1);
  std::unique_ptr<GeoHNode> root;
  GeoHNode* n = BuildGeoHierarchy(s.scene.doc, s.obj, root);
  int32_t probes = 0;
  {
    s.scene.Fill([&] {
      JeoSolver j(n, 1, 1, true);
      j.Solve();
      probes = n->probeCount;
    });
  }
  const double fx = s.projX * w / 2.0, fy = std::abs(s.projY) * h / 2.0, cx = w / 2.0 - 0.5, cy = h / 2.0 - 0.5;
  const int side = std::max(2, static_cast<int>(std::lround(std::sqrt(static_cast<double>(probes)))));
  std::vector<cv::Point2f> p0;
  std::vector<cv::Point3f> world;
  for (int j = 0; j < side; ++j)
    for (int i = 0; i < side; ++i) {
      const double u = cx + (i - (side - 1) / 2.0) / side * 0.9 * w * 0.6, v = cy + (j - (side - 1) / 2.0) / side * 0.9 * h * 0.6;
      p0.emplace_back(static_cast<float>(u), static_cast<float>(v));
      // OpenCV's camera looks along +z with y down.
      world.emplace_back(static_cast<float>((u - cx) / fx * kDepth), static_cast<float>((v - cy) / fy * kDepth),
                         static_cast<float>(kDepth));
    }
  const cv::Mat g0 = Gray(s.gen, 0), g1 = Gray(s.gen, 1);
  const cv::Mat K = (cv::Mat_<double>(3, 3) << fx, 0, cx, 0, fy, cy, 0, 0, 1);
  cv::Mat rvec, tvec;
  AlternateRatio(
      st, [&] { s.Track(1); },
      [&] {
        std::vector<cv::Point2f> p1;
        std::vector<uint8_t> ok;
        std::vector<float> err;
        cv::calcOpticalFlowPyrLK(g0, g1, p0, p1, ok, err, cv::Size(16, 16), 2);
        std::vector<cv::Point3f> wk;
        std::vector<cv::Point2f> ik;
        for (size_t i = 0; i < p1.size(); ++i)
          if (ok[i]) wk.push_back(world[i]), ik.push_back(p1[i]);
        cv::solvePnPRansac(wk, ik, K, cv::noArray(), rvec, tvec);
      });
  // Errors in pixels at the plane: ours, and the peer's translation (OpenCV's y is down).
  const Vector ours = s.At(1);
  const double toPx = fx / kDepth;
  st.counters["probes"] = probes;
  st.counters["ours_err_px"] = std::hypot(ours.x - s.TrueX(1), ours.y - s.TrueY(1)) * toPx;
  if (!tvec.empty())
    st.counters["peer_err_px"] =
        std::hypot(tvec.at<double>(0) - s.TrueX(1), -tvec.at<double>(1) * fx / fy - s.TrueY(1)) * toPx;
}
BENCHMARK(BM_TrackFrame)->Arg(320)->Arg(640)->Unit(benchmark::kMillisecond)->Iterations(20);
#endif

}  // namespace

BENCHMARK_MAIN();
