// The camera-view vertex pass (plain Classic lens: transform, division and
// the quadratic term, visibility, pixels) over 1 M and 10 M vertices beside
// OpenCV's projectPoints on the same points with the same k1, on one worker
// and on 16. Rounds alternate ours and the peer's; the ratio is the peer's
// time over ours (above 1: ours is faster), min and median.
//   bench_render_meshpass [rounds]     (default 5)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "foundation/parallel.h"
#include "render/meshvtx.h"

#ifdef ZV_HAVE_OPENCV
#include <opencv2/calib3d.hpp>
#endif

namespace {

using Clock = std::chrono::steady_clock;
double Since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

double Load() {
  double load = -1;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load) != 1) load = -1;
    std::fclose(f);
  }
  return load;
}

void Report(const char* what, std::vector<double> r, double ours) {
  std::sort(r.begin(), r.end());
  std::printf("%-40s ours %.1f ms, ratio min %.2f median %.2f (peer time / ours, %zu rounds, load average %.1f)\n", what,
              ours * 1e3, r.front(), r[r.size() / 2], r.size(), Load());
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
#ifndef ZV_HAVE_OPENCV
  std::printf("built without OpenCV: no peer to compare with\n");
  (void)rounds;
  return 0;
#else
  auto pool = std::make_unique<ParallelTaskPool>(16);
  // A camera turned a little, 1920 x 1080, 60 degrees, k = 0.05.
  const double ang = 0.3, ca = std::cos(ang), sa = std::sin(ang);
  const float R[9] = {float(ca), 0, float(-sa), 0, 1, 0, float(sa), 0, float(ca)};  // rows: images of X, Y, Z
  const float T[3] = {0.2f, -0.1f, -0.5f};
  const double W = 1920, H = 1080, aspect = W / H, F = 1.0 / std::tan(M_PI / 6), k = 0.05;
  for (const int n : {1000000, 10000000}) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f), d(2.0f, 30.0f);
    std::vector<float> pts(size_t(n) * 3);
    for (int i = 0; i < n; ++i) {
      const float z = d(rng);
      pts[3 * i] = u(rng) * z * 0.6f;
      pts[3 * i + 1] = u(rng) * z * 0.35f;
      pts[3 * i + 2] = -z;
    }
    MeshVtxArrays a;
    if (!a.Alloc(n, MVOUT_FLOAT2)) return 1;
    ParallelCMeshVertex t;
    t.vtxF = pts.data();
    for (int i = 0; i < 9; ++i) t.xff[i] = R[i];
    for (int i = 0; i < 3; ++i) t.xff[9 + i] = T[i];
    t.k = float(k);
    t.ax = float(W / 2 / aspect);
    t.ay = float(H / 2);
    t.tx = float(W / 2);
    t.ty = float(H / 2);
    t.mx = float(aspect * F);
    t.my = float(-aspect * F);
    t.mz = -1;
    t.nearDepth = 0.01f;
    t.vis = a.vis;
    t.cam = a.cam;
    t.screen = a.screen;
    t.mode = MVOUT_FLOAT2;
    // OpenCV's camera looks along +Z with y down: the same pose turned half about X.
    std::vector<cv::Point3f> obj(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) obj[i] = cv::Point3f(pts[3 * i], pts[3 * i + 1], pts[3 * i + 2]);
    const cv::Matx33d Rm(R[0], R[3], R[6], -R[1], -R[4], -R[7], -R[2], -R[5], -R[8]);
    cv::Vec3d rvec;
    cv::Rodrigues(Rm, rvec);
    const cv::Vec3d tvec(T[0], -T[1], -T[2]);
    const cv::Matx33d K(W / 2 * F, 0, W / 2, 0, H / 2 * F * aspect, H / 2, 0, 0, 1);
    const std::vector<double> dist = {k * (aspect * F) * (aspect * F), 0, 0, 0, 0};
    std::vector<cv::Point2f> img;
    for (const int workers : {1, 16}) {
      std::vector<double> ratio;
      double best = 1e30;
      for (int r = 0; r < rounds; ++r) {
        auto t0 = Clock::now();
        if (workers == 1)
          t.Run(0, n, 0);
        else
          pool->Run(t, 0, n, MeshPassQuantum(n, 4, workers, true));
        const double ours = Since(t0);
        t0 = Clock::now();
        cv::projectPoints(obj, rvec, tvec, K, dist, img);
        const double peer = Since(t0);
        best = std::min(best, ours);
        ratio.push_back(peer / ours);
      }
      // The two agree (a sample).
      double worst = 0;
      for (int i = 0; i < n; i += 9973)
        if (a.Visible(i))
          worst = std::max({worst, double(std::fabs(a.Floats()[2 * i] - img[i].x)), double(std::fabs(a.Floats()[2 * i + 1] - img[i].y))});
      char what[96];
      std::snprintf(what, sizeof what, "%d M vertices, %d worker%s (max diff %.3f px)", n / 1000000, workers,
                    workers > 1 ? "s" : "", worst);
      Report(what, ratio, best);
    }
  }
  return 0;
#endif
}
