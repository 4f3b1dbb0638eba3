// Planar tracking of one frame: a 400 x 300 plane in a generated 1080p shot moving
// by a known similarity, tracked at frame 1 from its key at frame 0 by each motion
// type and detail (default search), beside OpenCV's findTransformECC (homography,
// luminance, the template cut from the key frame, the key's placement as the start)
// and SIFT + findHomography (RANSAC) on the same region; ours in colour (the
// tracker's default channel) and on luminance. Each pair runs alternately
// on one clock; the counters give our milliseconds, the peer's, the min and median
// of the ratio, and each method's corner RMS error in pixels against the truth.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/parallel.h"
#include "imageio/rdrpool.h"
#include "planar/zplnaxs.h"
#include "planar/zplntrack.h"
#include "scenedb/rowattr.h"
#include "scenedb/shotattr.h"
#include "support/benchpair.h"
#include "support/seqgen.h"
#include "support/trkscene.h"

#ifdef ZV_HAVE_OPENCV
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/video/tracking.hpp>

namespace {

constexpr int kW = 1920, kH = 1080;
// The plane: 400 x 300 pixels about the frame's centre.
const double kCorner[4][2] = {{760, 390}, {1160, 390}, {760, 690}, {1160, 690}};

SeqParams Setup() {
  SeqParams p;
  p.width = kW, p.height = kH, p.frames = 2, p.seed = 9;
  p.spacing = 14.0, p.blobSigma = 3.5, p.contrast = 0.35;
  p.dtx = 3.0, p.dty = -2.0, p.rotDeg = 0.5, p.scaleRate = 0.006;
  return p;
}

struct Shot {
  SeqGen gen{Setup()};
  TrkScene scene{2};
  cv::Mat grey[2];
  Shot() {
    const std::string first = gen.WriteTiffs(scene.dir.Path());
    FetcherSettings fs;
    fs.workerCount = 1, fs.framesInFlight = 2, fs.readOneFrame = 0;
    scene.doc.shot_caches = std::make_unique<ShotCacheTable>(fs);
    DocShotCacheTable(scene.doc).ReloadAllShots(std::vector<ShotFiles>{SeqGen::Files(first, 2)});
    scene.Fill([&] { scene.doc.SetDouble(double(kW) / kH, A_SHOT, scene.shot, SHOT_ASPECT); });
    for (int f = 0; f < 2; ++f) {
      const std::vector<uint16_t> rgb = gen.Render16(f);
      grey[f].create(kH, kW, CV_32F);
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
          const size_t i = 3 * (static_cast<size_t>(y) * kW + x);
          grey[f].at<float>(y, x) = float(0.2126 * rgb[i] + 0.7152 * rgb[i + 1] + 0.0722 * rgb[i + 2]) / 65535.0f;
        }
    }
  }
  ~Shot() {
    scene.doc.shot_caches.reset();
    FlushReaderPool();
  }
  static double U(double x) { return (x + 0.5) * 2 / kW - 1; }
  static double V(double y) { return (y + 0.5) * 2 / kH - 1; }
  // channel: the tracker's channel mode (0 colour, 4 luminance as the peers see it).
  int32_t Tracker(int32_t flags, int32_t detail, int32_t channel = 0) {
    TrkAxs& axs = scene.axs();
    const int32_t t = scene.AddTracker();
    scene.Fill([&] {
      scene.doc.SetInt(4, A_TRACKER, t, TRACKER_TYPE);
      scene.doc.SetInt(channel, A_TRACKER, t, TRACKER_CHANNEL);
      SetPlnFlags(axs, t, flags);
      SetPlnDetail(axs, t, detail);
      for (int k = 0; k < 4; ++k) SetPlnKey(axs, t, k, 0, Point(U(kCorner[k][0]), V(kCorner[k][1])));
      axs.SetTrkEnabled(t, 0, true);
      TrackPlnFrame(axs, t, 0, nullptr);
    });
    return t;
  }
  // Corner RMS in pixels of corners (x, y) at frame 1 against the motion.
  double Rms(const double (*px)[2]) const {
    double s = 0;
    for (int k = 0; k < 4; ++k) {
      double x, y;
      gen.Map(1, kCorner[k][0], kCorner[k][1], x, y);
      s += (px[k][0] - x) * (px[k][0] - x) + (px[k][1] - y) * (px[k][1] - y);
    }
    return std::sqrt(s / 4);
  }
  double OurRms(int32_t t) {
    Vector c[4];
    bool h = false;
    Point pos[4];
    GetPlnCorners(scene.axs(), t, 1, c, &h, pos);
    double px[4][2];
    for (int k = 0; k < 4; ++k) px[k][0] = (pos[k].x + 1) * kW / 2 - 0.5, px[k][1] = (pos[k].y + 1) * kH / 2 - 0.5;
    return Rms(px);
  }
  double RmsOf(const cv::Mat& H) const {  // template pixel -> frame 1 pixel
    double px[4][2];
    const double tw = kCorner[1][0] - kCorner[0][0], th = kCorner[2][1] - kCorner[0][1];
    const double uv[4][2] = {{0, 0}, {tw, 0}, {0, th}, {tw, th}};
    for (int k = 0; k < 4; ++k) {
      const double* h = H.ptr<double>(0);
      const double w = h[6] * uv[k][0] + h[7] * uv[k][1] + h[8];
      px[k][0] = (h[0] * uv[k][0] + h[1] * uv[k][1] + h[2]) / w;
      px[k][1] = (h[3] * uv[k][0] + h[4] * uv[k][1] + h[5]) / w;
    }
    return Rms(px);
  }
};

Shot& TheShot() {
  static Shot s;
  return s;
}

cv::Rect Region() {
  return cv::Rect(int(kCorner[0][0]), int(kCorner[0][1]), int(kCorner[1][0] - kCorner[0][0]) + 1,
                  int(kCorner[2][1] - kCorner[0][1]) + 1);
}

// ECC from the key's placement: the warp maps template pixels into frame 1.
double RunEcc(Shot& s, cv::Mat& H) {
  const cv::Rect r = Region();
  H = cv::Mat::eye(3, 3, CV_32F);
  H.at<float>(0, 2) = float(r.x), H.at<float>(1, 2) = float(r.y);
  return cv::findTransformECC(s.grey[0](r), s.grey[1], H, cv::MOTION_HOMOGRAPHY,
                              cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 50, 1e-5), cv::noArray(),
                              5);
}

// SIFT on the key's region and a search region of frame 1 (the region grown by 60
// pixels), matched by ratio, then a RANSAC homography.
cv::Mat RunSift(Shot& s) {
  static cv::Ptr<cv::SIFT> sift = cv::SIFT::create();
  const cv::Rect r = Region();
  const cv::Rect search = (r + cv::Size(120, 120)) - cv::Point(60, 60);
  cv::Mat a, b;
  s.grey[0](r).convertTo(a, CV_8U, 255.0);
  s.grey[1](search).convertTo(b, CV_8U, 255.0);
  std::vector<cv::KeyPoint> ka, kb;
  cv::Mat da, db;
  sift->detectAndCompute(a, cv::noArray(), ka, da);
  sift->detectAndCompute(b, cv::noArray(), kb, db);
  if (da.empty() || db.empty()) return cv::Mat();
  cv::BFMatcher m(cv::NORM_L2);
  std::vector<std::vector<cv::DMatch>> knn;
  m.knnMatch(da, db, knn, 2);
  std::vector<cv::Point2f> pa, pb;
  for (const auto& k : knn)
    if (k.size() == 2 && k[0].distance < 0.75f * k[1].distance) {
      pa.push_back(ka[k[0].queryIdx].pt);
      pb.push_back(kb[k[0].trainIdx].pt + cv::Point2f(float(search.x), float(search.y)));
    }
  if (pa.size() < 4) return cv::Mat();
  return cv::findHomography(pa, pb, cv::RANSAC, 2.0);
}

void Report(benchmark::State& st, double ours, double theirs, double ourErr, double theirErr) {
  st.counters["ours_ms"] = ours;
  st.counters["peer_ms"] = theirs;
  st.counters["ours_rms_px"] = ourErr;
  st.counters["peer_rms_px"] = theirErr;
}

// Our frame beside the peer's, alternately; peer answers the peer's homography from
// template pixels into frame 1 (empty when it found none).
template <class Peer>
void RunPair(benchmark::State& st, Shot& s, int32_t t, ParallelTaskPool* pool, Peer peer) {
  using Clock = std::chrono::steady_clock;
  double ours = 0, theirs = 0;
  int n = 0;
  cv::Mat H;
  AlternateRatio(
      st,
      [&] {
        const auto t0 = Clock::now();
        s.scene.Fill([&] { TrackPlnFrame(s.scene.axs(), t, 1, nullptr, pool); });
        ours += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      },
      [&] {
        const auto t0 = Clock::now();
        H = peer();
        theirs += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        ++n;
      });
  if (n) Report(st, ours / n, theirs / n, s.OurRms(t), H.empty() ? -1.0 : s.RmsOf(H));
}

// args: motion flags, detail, threads (1 or 0 for all), channel mode (0 colour, 4 luminance)
void BM_PlanarVsEcc(benchmark::State& st) {
  Shot& s = TheShot();
  const int32_t t = s.Tracker(static_cast<int32_t>(st.range(0)), static_cast<int32_t>(st.range(1)),
                              static_cast<int32_t>(st.range(3)));
  const bool one = st.range(2) == 1;
  // One thread: a private pool of one worker; all threads: the process-wide pool.
  std::unique_ptr<ParallelTaskPool> pool(one ? new ParallelTaskPool(1) : nullptr);
  if (!one) ParallelTaskPool::Start(static_cast<int>(std::thread::hardware_concurrency()));
  cv::setNumThreads(one ? 1 : -1);
  RunPair(st, s, t, pool.get(), [&] {
    cv::Mat H, H64;
    RunEcc(s, H);
    H.convertTo(H64, CV_64F);
    return H64;
  });
}

void BM_PlanarVsSift(benchmark::State& st) {
  Shot& s = TheShot();
  const int32_t t = s.Tracker(static_cast<int32_t>(st.range(0)), static_cast<int32_t>(st.range(1)));
  ParallelTaskPool pool(1);
  cv::setNumThreads(1);
  RunPair(st, s, t, &pool, [&] { return RunSift(s); });
}

// "2D TRS" 6, "2D TRSA" 14, "3D Perspective" 1, "3D Zoom" 17, "3D Known FOV" 33 at
// each detail, one thread and all threads, in colour; then each motion type at "Low"
// on the luminance the peers compare.
void Cases(benchmark::internal::Benchmark* b) {
  for (int flags : {6, 14, 1, 17, 33})
    for (int detail : {0, 1, 2})
      for (int threads : {1, 0}) b->Args({flags, detail, threads, 0});
  for (int flags : {6, 14, 1, 17, 33})
    for (int threads : {1, 0}) b->Args({flags, 0, threads, 4});
}

BENCHMARK(BM_PlanarVsEcc)->Apply(Cases)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PlanarVsSift)->Args({1, 0, 1})->Args({6, 0, 1})->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
#endif

BENCHMARK_MAIN();
