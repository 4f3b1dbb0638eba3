// Seeding speed, 1 and 16 workers: configurations per second of the
// automatic search over a generated pair (normal and Slow grids, 80 trackers)
// beside OpenCV's essential matrix and pose recovery of the same pair given
// the true focal, and three-point starts per second of the one-frame
// resection with a free field of view (188 starts x 32 candidates, 60
// trackers) beside OpenCV's SQPnP. Runs alternate on one clock; ratios are
// given as min and median, with the serial share of a resection call and the
// start-up and hand-back times of the 16-worker pool.
// Arguments: search or resect runs only that part; then the resection's rounds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "foundation/parallel.h"
#include "solver/autoseed.h"
#include "solver/framepose_kit.h"
#include "solver/resect.h"
#include "solver/seed_kit.h"

#ifdef ZV_HAVE_OPENCV
#include <opencv2/calib3d.hpp>
#endif

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kDeg = M_PI / 180.0;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
double Min(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// The program has one pool: before each timed call the workers of the pool
// used before it, which look for a next job for a while, fall asleep.
void FallAsleep() { std::this_thread::sleep_for(std::chrono::milliseconds(2)); }

void Fill(AutoEstimator& e, SeedShot& s, bool slow) {
  CrankObj& o = s.Cam();
  e.crank = &s.crank->crank;
  AutoHeadingGrid(0, slow, false, e.headingRange);
  AutoElevationGrid(slow, false, e.elevationRange);
  e.fovList = slow ? kAutoFovSlow : kAutoFovNormal;
  e.nfov = slow ? 14 : 8;
  e.aspect = o.cam->shotAspectRaw, e.invAspect = 1.0 / e.aspect;
  for (auto& tp : o.trks) {
    e.ptsA.emplace_back(tp->keys[0].u, tp->keys[0].v);
    e.ptsB.emplace_back(tp->keys[1].u, tp->keys[1].v);
    e.far.push_back(0);
    e.trkIndex.push_back(static_cast<int32_t>(e.trkIndex.size()));
  }
  e.points.resize(e.ptsA.size());
}

void Search(bool slow, int rounds) {
  PairTruth t;
  t.focal = 1.0 / std::tan(40 * kDeg / 2);
  t.T = Vector(std::cos(107 * kDeg) * std::cos(11 * kDeg), std::sin(11 * kDeg), std::sin(107 * kDeg) * std::cos(11 * kDeg));
  seedkit::RotXYZ(3 * kDeg, -4 * kDeg, 2 * kDeg, t.Rb);
  seedkit::MakePoints(t, 80, 11);
  SeedShot s;
  BuildPairShot(s, t, 2, 0, 1, 0.25, 5);
  ParallelTaskPool one(1), sixteen(16);
  std::vector<double> r1, r16, speedup, peer;
  int32_t n = 0;
  for (int r = 0; r < rounds; ++r) {
    for (ParallelTaskPool* p : {&one, &sixteen}) {
      AutoEstimator e;
      Fill(e, s, slow);
      e.pool = p;
      AutoConfig best;
      FallAsleep();
      const auto a = Clock::now();
      e.SearchConfigs(best);
      const auto b = Clock::now();
      n = static_cast<int32_t>(e.configs.size());
      (p == &one ? r1 : r16).push_back(n / Seconds(a, b));
    }
    speedup.push_back(r16.back() / r1.back());
#ifdef ZV_HAVE_OPENCV
    const double W = 1920.0, H = W / t.aspect, fpx = t.focal * W / 2;
    std::vector<cv::Point2d> p1, p2;
    for (auto& tp : s.Cam().trks) {
      p1.emplace_back((tp->keys[0].u + 1) * W / 2, (tp->keys[0].v + 1) * H / 2);
      p2.emplace_back((tp->keys[1].u + 1) * W / 2, (tp->keys[1].v + 1) * H / 2);
    }
    const cv::Mat K = (cv::Mat_<double>(3, 3) << fpx, 0, W / 2, 0, fpx, H / 2, 0, 0, 1);
    const auto a = Clock::now();
    for (int k = 0; k < 20; ++k) {
      cv::Mat mask, R, tv;
      const cv::Mat E = cv::findEssentialMat(p1, p2, K, cv::USAC_ACCURATE, 0.999, 1.0, mask);
      cv::recoverPose(E, p1, p2, K, R, tv, mask);
    }
    peer.push_back(Seconds(a, Clock::now()) / 20 * 1e3);
#endif
  }
  std::printf("AutoEstimator::SearchConfigs, %s grid, %d configurations, 80 trackers:\n", slow ? "Slow" : "normal", n);
  std::printf("  1 worker  %9.0f configs/s (min %9.0f)\n", Median(r1), Min(r1));
  std::printf("  16 workers %8.0f configs/s (min %9.0f); speed-up min %.2f median %.2f\n", Median(r16), Min(r16),
              Min(speedup), Median(speedup));
  if (!peer.empty())
    std::printf("  OpenCV findEssentialMat (USAC_ACCURATE) + recoverPose, true focal: %.2f ms a pair (min %.2f)\n",
                Median(peer), Min(peer));
}

double Cpu(clockid_t id) {
  timespec t;
  clock_gettime(id, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The resection's frame: 60 trackers with a little noise; Reset restores the
// pose and focal before each call.
struct ResectScene {
  PoseScene s;
  std::vector<double> rot, pos, fov;
  ResectScene() {
    PoseOpts opt;
    opt.trackers = 60;
    BuildPoseScene(s, 7, opt);
    posekit::Rekey(*s.crank, 3, 2e-4);
    CrankObj& o = s.Cam();
    rot = o.pathRot, pos = o.pathPos, fov = o.cam->invTanHalfFov;
  }
  void Reset() {
    CrankObj& o = s.Cam();
    o.pathRot = rot, o.pathPos = pos, o.cam->invTanHalfFov = fov;
  }
};

void Resection(int rounds) {
  ResectScene rs;
  Crank& c = rs.s.crank->crank;
  CrankObj& o = rs.s.Cam();
  const std::vector<double>& fov = rs.fov;
  ParallelTaskPool one(1), sixteen(16);
  std::vector<double> r1, r16, speedup, peer, cpu;
  const double starts = 188.0 * 32.0;
  int failures = 0;
  for (int r = 0; r < rounds; ++r) {
    double used[2];
    for (ParallelTaskPool* p : {&one, &sixteen}) {
      c.UsePool(p);
      rs.Reset();
      FallAsleep();
      const double c0 = Cpu(CLOCK_PROCESS_CPUTIME_ID);
      const auto a = Clock::now();
      if (!RefineSacred(c, 0, 1, true)) ++failures;
      const auto b = Clock::now();
      used[p == &one ? 0 : 1] = Cpu(CLOCK_PROCESS_CPUTIME_ID) - c0;
      (p == &one ? r1 : r16).push_back(starts / Seconds(a, b));
    }
    speedup.push_back(r16.back() / r1.back());
    cpu.push_back(used[1] / used[0]);
#ifdef ZV_HAVE_OPENCV
    std::vector<cv::Point3d> obj;
    std::vector<cv::Point2d> img;
    const double F = fov[1] * o.cam->fovScale, asp = o.cam->shotAspectRaw;
    for (auto& tp : o.trks) {
      obj.emplace_back(tp->trkPos.x, tp->trkPos.y, tp->trkPos.z);
      img.emplace_back(tp->keys[1].u / F, tp->keys[1].v / (F * asp));
    }
    const auto a = Clock::now();
    for (int k = 0; k < 200; ++k) {
      cv::Mat rvec, tvec;
      cv::solvePnP(obj, img, cv::Mat::eye(3, 3, CV_64F), cv::noArray(), rvec, tvec, false, cv::SOLVEPNP_SQPNP);
    }
    peer.push_back(Seconds(a, Clock::now()) / 200 * 1e6);
#endif
  }
  c.UsePool(nullptr);
  std::printf("RefineSacred, free field of view, 60 trackers, %.0f starts a call:%s\n", starts,
              failures ? "  FAILED CALLS" : "");
  std::printf("  1 worker  %9.0f starts/s (min %9.0f)\n", Median(r1), Min(r1));
  std::printf("  16 workers %8.0f starts/s (min %9.0f); speed-up min %.2f median %.2f\n", Median(r16), Min(r16),
              Min(speedup), Median(speedup));
  // The overhead of the parallel run (waiting, shared cache lines), which
  // load on the machine disturbs less than the wall-clock ratio.
  std::printf("  processor time 16 vs 1 workers: min %.3f median %.3f\n", Min(cpu), Median(cpu));
  if (!peer.empty())
    std::printf("  OpenCV SQPnP, known focal: %.1f us a frame (min %.1f)\n", Median(peer), Min(peer));
}


// Start-up and hand-back of the 16-worker pool as the resection meets it
// (idle for about a call's time before): after the job is posted, when the
// first, 8th and 16th workers start (items of 300 us, one a worker), and how
// long after the last item ends the caller runs again.
class StampTask : public ParallelTask {
 public:
  explicit StampTask(Clock::time_point t) : t0(t), at(16), end(16), who(16, -1) {}
  void Run(int first, int count, int worker) override {
    for (int i = first; i < first + count; ++i) {
      const auto a = Clock::now();
      at[static_cast<size_t>(i)] = Seconds(t0, a);
      who[static_cast<size_t>(i)] = worker;
      while (Seconds(a, Clock::now()) < 300e-6) {
      }
      end[static_cast<size_t>(i)] = Seconds(t0, Clock::now());
    }
  }
  Clock::time_point t0;
  std::vector<double> at, end;
  std::vector<int> who;
};

void PoolStartUp() {
  ParallelTaskPool sixteen(16);
  std::vector<double> first, eighth, last, back;
  int shared = 0;
  for (int r = 0; r < 30; ++r) {
    std::this_thread::sleep_for(std::chrono::milliseconds(6));
    StampTask t(Clock::now());
    sixteen.Run(t, 0, 16, 1);
    const double ret = Seconds(t.t0, Clock::now());
    std::vector<double> a = t.at;
    std::sort(a.begin(), a.end());
    first.push_back(a[0]), eighth.push_back(a[7]), last.push_back(a[15]);
    back.push_back(ret - *std::max_element(t.end.begin(), t.end.end()));
    std::vector<int> w = t.who;
    std::sort(w.begin(), w.end());
    if (std::unique(w.begin(), w.end()) != w.end()) ++shared;
  }
  std::printf("  pool of 16 after 6 ms idle: first worker starts %.1f us after the job is posted, 8th %.1f, 16th %.1f; "
              "caller runs %.1f us after the last item (medians of 30%s)\n",
              Median(first) * 1e6, Median(eighth) * 1e6, Median(last) * 1e6, Median(back) * 1e6,
              shared ? ", some workers ran two items" : "");
}

// The caller's share of the processor time of a call on 1 and on 16 workers:
// the part no worker count speeds up (processor clocks, less disturbed by
// other load than the wall-clock ratio). On 16 a worker does the final polish
// ahead of the caller.
void SerialShare() {
  ResectScene r;
  ParallelTaskPool one(1), sixteen(16);
  for (ParallelTaskPool* p : {&one, &sixteen}) {
    r.s.crank->crank.UsePool(p);
    std::vector<double> ser, tot;
    for (int k = 0; k < 40; ++k) {
      r.Reset();
      const double t0 = Cpu(CLOCK_THREAD_CPUTIME_ID), p0 = Cpu(CLOCK_PROCESS_CPUTIME_ID);
      RefineSacred(r.s.crank->crank, 0, 1, true);
      ser.push_back(Cpu(CLOCK_THREAD_CPUTIME_ID) - t0), tot.push_back(Cpu(CLOCK_PROCESS_CPUTIME_ID) - p0);
    }
    std::printf("  serial part on the caller, %2d worker%s: %.1f us of %.1f us processor time (min %.1f of %.1f), %.2f %%\n",
                p->Workers(), p == &one ? " " : "s", Median(ser) * 1e6, Median(tot) * 1e6, Min(ser) * 1e6,
                Min(tot) * 1e6, 100 * Median(ser) / Median(tot));
  }
  r.s.crank->crank.UsePool(nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  // A second argument sets the resection's rounds (7 by default).
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
  if (only.empty() || only == "search") Search(false, 5);
  if (only.empty() || only == "search") Search(true, 3);
  if (only.empty() || only == "resect") Resection(rounds), SerialShare(), PoolStartUp();
  return 0;
}
