// The graph editor's per-frame error curves (RMS and largest) of 2000 solved
// trackers over a 5000-frame shot, computed by the cache on 1 and on 16
// workers, beside the same projections done with cv::projectPoints frame by
// frame on one thread (its inputs gathered beforehand, outside its time).
// Rounds alternate ours and the peer's on the same clock; min and median of
// the ratio peer / ours.
//   bench_viewmodel_errcurves [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "foundation/parallel.h"
#include "scene/map3d.h"
#include "scenedb/rowattr.h"
#include "tracking/solvedkit.h"
#include "viewmodel/graph/grederr.h"

#ifdef ZV_HAVE_OPENCV
#include <opencv2/calib3d.hpp>
#endif

namespace {

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }
// Takes a copy, so sorting leaves the caller's order alone. An even count yields the upper of the
// two middle values: 1, 2, 3, 4 gives 3.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

constexpr int32_t kFrames = 5000, kTrackers = 2000, kLife = 400;

// Per frame: the camera and the tracked and solved points of the trackers valid there.
struct PeerFrame {
  // World-to-camera rotation and translation in OpenCV's axes. In the two lists below, entries
  // with the same index belong to the same tracker.
  cv::Vec3d rvec, tvec;
  std::vector<cv::Point3d> world;
  std::vector<cv::Point2d> tracked;
};

}  // namespace

int main(int argc, char** argv) {
#ifndef ZV_HAVE_OPENCV
  std::printf("OpenCV is not installed: no peer\n");
  return 0;
#else
  // Text that is not a number reads as 0 and is raised to one round, so the ratio list is never
  // empty.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  double load[3] = {0, 0, 0};
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3) load[0] = -1;
    std::fclose(f);
  }
  std::printf("load average %.2f %.2f %.2f%s\n", load[0], load[1], load[2], load[0] > 2 ? "  (under load)" : "");
  trktest::SolvedScene S(kFrames);
  SceneDoc& doc = S.scene.doc;
  // Trackers spread along the path, each followed for kLife frames.
  for (int32_t i = 0; i < kTrackers; ++i) {
    // Start frames spread evenly from 0 to 4597. The last tracker therefore ends on frame 4597 +
    // 399 = 4996, inside the shot.
    const int32_t a = (i * (kFrames - kLife)) / kTrackers;
    S.Track(S.InFrontAt(a + kLife / 2, 15 + (i % 13), (i % 7) - 3.0, (i % 5) - 2.0), a, a + kLife - 1, 2.0,
            static_cast<uint32_t>(i + 1));
  }
  // The peer's inputs.
  const double width = CurrentMap3DHooks().ShotImageWidth(doc, S.scene.shot), aspect = trktest::SolvedScene::kAspect;
  // Focal length in pixels. The principal point in K is zero, so projected points are measured
  // from the image centre, as the tracked points are further down.
  const double fpx = width / 2 / std::tan(trktest::SolvedScene::kFov / 2);
  const cv::Matx33d K(fpx, 0, 0, 0, fpx, 0, 0, 0, 1);
  std::vector<PeerFrame> peer(kFrames);
  TrkAxs& axs = S.scene.axs();
  for (int32_t f = 0; f < kFrames; ++f) {
    // The scene multiplies row vectors and OpenCV column vectors, hence the swapped indices when R
    // is filled; the translation comes from row 3. Negating y and z turns a camera that looks
    // along -z with y up into one that looks along +z with y down.
    const Transform inv = Transform::Inverse(S.scene.Pose(S.scene.camera, f));
    cv::Matx33d R;
    const double flip[3] = {1, -1, -1};
    for (int j = 0; j < 3; ++j) {
      for (int i = 0; i < 3; ++i) R(j, i) = inv.m[i][j] * flip[j];
      peer[f].tvec[j] = inv.m[3][j] * flip[j];
    }
    cv::Rodrigues(R, peer[f].rvec);
  }
  for (int32_t t = 0; t < kTrackers; ++t) {
    Vector X;
    // 24 bytes are the three doubles of the solved position.
    doc.GetValue(DT_VEC, &X, 24, A_TRACKER, t, TRACKER_SOLVE);
    for (int32_t f = 0; f < kFrames; ++f) {
      Point uv;
      double fom = 0;
      // Frames where the tracker has no valid position are left out, so the list sizes serve later
      // as the peer's tracker counts.
      if (!(axs.GetTrkFrame(t, f, uv, fom, false) & TRK_VALID)) continue;
      peer[f].world.emplace_back(X.x, X.y, X.z);
      // Both axes are scaled by half the width, with v first divided by the aspect. At width 1920
      // and aspect 2, (0.5, 0.5) becomes (480, 240) pixels from the centre.
      peer[f].tracked.emplace_back(uv.x * width / 2, uv.y / aspect * width / 2);
    }
  }
  std::vector<float> peerRms(kFrames), peerMax(kFrames);
  auto runPeer = [&] {
    std::vector<cv::Point2d> img;
    for (int32_t f = 0; f < kFrames; ++f) {
      const PeerFrame& p = peer[f];
      double sum = 0, top = 0;
      // A frame without points skips the projection and gets 0 for both curves, which also avoids
      // dividing by a zero count.
      if (!p.world.empty()) {
        cv::projectPoints(p.world, p.rvec, p.tvec, K, cv::noArray(), img);
        for (size_t i = 0; i < img.size(); ++i) {
          const double e = std::hypot(p.tracked[i].x - img[i].x, p.tracked[i].y - img[i].y);
          sum += e * e, top = std::max(top, e);
        }
      }
      peerRms[f] = p.world.empty() ? 0.0f : static_cast<float>(std::sqrt(sum / p.world.size()));
      peerMax[f] = static_cast<float>(top);
    }
  };
  std::printf("%d trackers of %d frames each over %d frames\n", kTrackers, kLife, kFrames);
  std::printf("%8s %12s %12s %10s %10s %14s\n", "workers", "ours", "opencv", "min", "median", "largest diff");
  for (int32_t workers : {1, 16}) {
    // The cache's runner keeps a plain pointer to this pool. Declared first, the pool is destroyed
    // after the cache.
    ParallelTaskPool pool(workers);
    ErrorCurveCache cache(&doc);
    cache.runner.pool = &pool;
    std::vector<double> ratios;
    double bestOurs = 1e30, bestPeer = 1e30, diff = 0;
    int32_t diffFrame = -1;
    for (int r = 0; r < rounds; ++r) {
      cache.changeCount = -1;  // forces the recomputation
      zv::ChannelCurve rms, mx;
      const auto t0 = Clock::now();
      cache.Fill(S.scene.camera, 0, kFrames - 1, false, 0, rms);
      const auto t1 = Clock::now();
      runPeer();
      const auto t2 = Clock::now();
      // Curve 1, the largest error, is fetched outside both timed spans. The peer's span covers
      // both of its curves, because runPeer computes them together.
      cache.Fill(S.scene.camera, 0, kFrames - 1, false, 1, mx);
      for (int32_t f = 0; f < kFrames; ++f) {
        // Frames with code 0 carry no value to compare. The largest difference is collected over
        // all rounds, together with its frame.
        if (!rms.codes[f]) continue;
        const double d = std::max(std::fabs(rms.values[f] - peerRms[f]) * 1.0, std::fabs(mx.values[f] - peerMax[f]) * 1.0);
        if (d > diff) diff = d, diffFrame = f;
      }
      const double ours = Seconds(t0, t1), theirs = Seconds(t1, t2);
      bestOurs = std::min(bestOurs, ours), bestPeer = std::min(bestPeer, theirs);
      // Above 1 means the cache was faster than the peer in this round.
      ratios.push_back(theirs / ours);
    }
    // Counts the frames where the cache used a different number of trackers from the peer.
    // Anything but 0 means the two curves were not computed from the same observations there.
    int32_t countsDiffer = 0;
    for (int32_t f = 0; f < kFrames; ++f)
      countsDiffer += cache.counts[static_cast<size_t>(f)] != static_cast<int32_t>(peer[f].world.size()) ? 1 : 0;
    std::printf("%8d %11.4fs %11.4fs %9.2fx %9.2fx %13.2g px   (at frame %d; %d frames with other tracker counts)\n",
                workers, bestOurs, bestPeer, *std::min_element(ratios.begin(), ratios.end()), Median(ratios), diff,
                diffFrame, countsDiffer);
  }
  return 0;
#endif
}
