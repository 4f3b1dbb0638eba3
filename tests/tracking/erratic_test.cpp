// Erratic-tracker detection on generated shots with planted faults, beside
// OpenCV's RANSAC fundamental matrix on the same frame pairs; the result's
// independence of the workers; the options text; the report.
#include "tracking/erratic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "foundation/parallel.h"
#include "scenedb/shotattr.h"
#include "support/trkscene.h"
#if ZV_HAVE_OPENCV
#include "support/cvfund.h"
#endif

namespace {

constexpr int kW = 1920;
constexpr double kAspect = 16.0 / 9.0;

// A shot of a camera moving sideways and panning over a field of points;
// faults planted on some trackers. Positions are kept here as written.
struct Shot {
  explicit Shot(int frames = 300, int trackers = 200, int faults = 10, uint32_t seed = 5) : sc(frames) {
    sc.Fill([&] {
      sc.doc.SetDouble(kAspect, A_SHOT, sc.shot, SHOT_ASPECT);
      sc.doc.SetInt(kW, A_SHOT, sc.shot, SHOT_IMGWIDTH);
    });
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> U(0, 1);
    std::normal_distribution<double> N(0, 1);
    const double k = 1 / std::tan(0.45);
    const double pxU = 2.0 / kW, pxV = 2.0 * kAspect / kW;  // one pixel in u and v
    valid.assign(trackers, std::vector<uint8_t>(frames, 0));
    pos.assign(trackers, std::vector<double>(2 * frames, 0.0));
    for (int i = 0; i < trackers; ++i) {
      // Faults: 0 sliders, 1 jumps, 2 on an independently moving object.
      const int kind = i < faults ? 0 : i < 2 * faults ? 1 : i < 3 * faults ? 2 : -1;
      const double X = -14 + 28 * U(rng), Y = -5 + 10 * U(rng), Z = -8 - 30 * U(rng);
      const int start = static_cast<int>(U(rng) * std::max(1, frames - 60));
      const int len = 40 + static_cast<int>(U(rng) * (frames - 40));
      const int faultAt = start + 10 + static_cast<int>(U(rng) * 30);
      // Faults across the epipolar lines (the camera moves sideways): along
      // them no epipolar test can see a fault.
      const double rate = 0.5 + 2.5 * U(rng), dir = M_PI / 2 + (U(rng) - 0.5) * M_PI / 2 + (U(rng) < 0.5 ? M_PI : 0);
      const double jump = (15 + 25 * U(rng)) * (U(rng) < 0.5 ? -1 : 1);
      const double mvx = 0.01 * (U(rng) - 0.5), mvy = 0.02 + 0.02 * U(rng);
      if (kind >= 0) planted.insert(i);
      const int32_t t = sc.AddTracker();
      sc.Fill([&] {
        for (int f = start; f < std::min(frames, start + len); ++f) {
          const double cx = -3 + 6.0 * f / frames, cz = -0.004 * f, th = 0.15 * std::sin(f * 0.01);
          double px = X, py = Y, pz = Z;
          if (kind == 2) px += mvx * f, py += mvy * f;
          const double dx = px - cx, dy = py, dz = pz - cz;
          const double xc = std::cos(th) * dx - std::sin(th) * dz, zc = std::sin(th) * dx + std::cos(th) * dz;
          if (zc >= -0.5) continue;
          double u = k * xc / -zc, v = -k * kAspect * dy / -zc;
          if (kind == 0 && f > faultAt) {
            const double d = rate * (f - faultAt);
            u += d * std::cos(dir) * pxU, v += d * std::sin(dir) * pxV;
          }
          if (kind == 1 && f >= faultAt) u += 0.3 * jump * pxU, v += jump * pxV;
          u += 0.3 * N(rng) * pxU, v += 0.3 * N(rng) * pxV;
          if (std::fabs(u) > 1 || std::fabs(v) > 1) continue;
          valid[i][f] = 1;
          pos[i][2 * f] = u, pos[i][2 * f + 1] = v;
          sc.axs().SetTrkFrame(t, f, TRK_FLAGS_TRACKED, Point(u, v), 0.9, true);
        }
        sc.axs().SetTrkEnabled(t, 0, true);
      });
    }
  }
  struct Score {
    double recall, precision;
  };
  Score Rate(const std::vector<int32_t>& found) const {
    int hit = 0;
    for (int32_t t : found) hit += planted.count(t) ? 1 : 0;
    return {planted.empty() ? 1.0 : double(hit) / planted.size(), found.empty() ? 1.0 : double(hit) / found.size()};
  }

  TrkScene sc;
  std::set<int32_t> planted;
  std::vector<std::vector<uint8_t>> valid;
  std::vector<std::vector<double>> pos;
};

struct Outcome {
  std::vector<int32_t> found;
  std::string report;
  std::vector<std::pair<int32_t, int32_t>> pairs;
};

Outcome Detect(Shot& shot, ParallelTaskPool* pool, const char* options = "") {
  Outcome o;
  ErraticDetector det(shot.sc.doc, shot.sc.camera);
  det.pool = pool;
  det.SetOptions(options);
  det.Run(o.found, o.report);
  o.pairs = det.pairs;
  return o;
}

TEST(ErraticDetector, FindsPlantedFaultsBesideRansacFundamentalMatrix) {
  // Three sliders, three jumps and three trackers on a moving object.
  Shot shot(300, 200, 3);
  const Outcome ours = Detect(shot, nullptr);
  const Shot::Score s = shot.Rate(ours.found);
  std::printf("ours: %zu found, recall %.3f precision %.3f over %zu pairs\n%s", ours.found.size(), s.recall,
              s.precision, ours.pairs.size(), ours.report.c_str());
  // Faults show only in pairs that straddle them (a jump) or span enough of
  // them; kernels holding another faulty tracker are bad and do not vote.
  EXPECT_GE(s.recall, 0.5);
  EXPECT_GE(s.precision, 0.9);
#if ZV_HAVE_OPENCV
  // The peer: RANSAC on every pair the detector tested, with the same pixel
  // threshold; a tracker left out of one pair's consensus is erratic.
  std::set<int32_t> flagged;
  for (const auto& [g, c] : ours.pairs) {
    const int fa = g * 5, fb = c * 5;
    std::vector<double> a, b;
    std::vector<int32_t> who;
    for (size_t i = 0; i < shot.valid.size(); ++i) {
      if (!shot.valid[i][fa] || !shot.valid[i][fb]) continue;
      who.push_back(static_cast<int32_t>(i));
      for (int f : {fa, fb}) {
        auto& dst = f == fa ? a : b;
        dst.push_back((shot.pos[i][2 * f] + 1) * kW / 2);
        dst.push_back((shot.pos[i][2 * f + 1] + 1) * kW / kAspect / 2);
      }
    }
    std::vector<uint8_t> out;
    if (!cvfund::RansacOutliers(a, b, 8.0, out)) continue;
    for (size_t j = 0; j < who.size(); ++j)
      if (out[j]) flagged.insert(who[j]);
  }
  const Shot::Score p = shot.Rate(std::vector<int32_t>(flagged.begin(), flagged.end()));
  std::printf("findFundamentalMat FM_RANSAC: %zu found, recall %.3f precision %.3f\n", flagged.size(), p.recall,
              p.precision);
  // The kernel vote keeps noise out where a single consensus per pair does not.
  EXPECT_GE(s.precision, p.precision);
#endif
}

TEST(ErraticDetector, SameResultWithAnyWorkersAndBatch) {
  Shot shot(200, 120, 6, 9);
  const Outcome none = Detect(shot, nullptr);
  ParallelTaskPool one(1), many(16);
  const Outcome a = Detect(shot, &one);
  const Outcome b = Detect(shot, &many);
  const Outcome c = Detect(shot, &many, "$3;S");
  EXPECT_FALSE(none.found.empty());
  for (const Outcome* o : {&a, &b, &c}) {
    EXPECT_EQ(o->found, none.found);
    EXPECT_EQ(o->report, none.report);
    EXPECT_EQ(o->pairs, none.pairs);
  }
}

TEST(ErraticDetector, DefaultsReport) {
  Shot shot(120, 60, 0, 3);
  ErraticDetector det(shot.sc.doc, shot.sc.camera);
  det.pool = nullptr;
  det.SetOptions("$1;D");
  std::vector<int32_t> found;
  std::string report;
  det.Run(found, report);
  EXPECT_EQ(det.minPool, 14);
  EXPECT_EQ(det.required, 15);
  EXPECT_EQ(det.randomFrom, 18);
  EXPECT_EQ(det.badThreshold, 10);
  EXPECT_NE(report.find("Required 15 trackers in common between frames.\n"), std::string::npos) << report;
  EXPECT_NE(report.find("Random selections over 18 trackers in common\n"), std::string::npos) << report;
  EXPECT_NE(report.find("Histogram for adjusting 'Bad kernels %' (50% => 10):\n"), std::string::npos) << report;
  char head[64];
  std::snprintf(head, sizeof head, "%zu bad trackers out of 60:  %.1f%%\n", found.size(), 100.0 * found.size() / 60);
  EXPECT_EQ(report.rfind(head, 0), 0u) << report;
  EXPECT_NE(report.find("/2000 bad kernels: "), std::string::npos) << report;
}

TEST(ErraticDetector, OptionsTable) {
  TrkScene sc(50);
  struct Case {
    const char* text;
    int first, last, step, drop, k, K;
    double b;
  } cases[] = {
      {"", 0, 49, 5, 3, 12, 20, 0.5},
      {"$10;sd", 0, 49, 10, 10, 12, 20, 0.5},
      {"$30;s", 0, 49, 30, 3, 12, 20, 0.5},
      {"$30;", 0, 49, 5, 3, 12, 20, 0.5},
      {"$5", 0, 49, 5, 3, 12, 20, 0.5},
      {"$8;s$5", 0, 49, 8, 3, 12, 20, 0.5},
      {"$1;0$200;1$8;s", 1, 200, 8, 3, 12, 20, 0.5},
      {"$14;k$30;K$40;b", 0, 49, 5, 3, 14, 30, 0.4},
      {"s", 0, 49, 0, 3, 12, 20, 0.5},  // a key before any value takes the empty text
      {"$x;s", 0, 49, 0, 3, 12, 20, 0.5},
      {"$7;zqs!", 0, 49, 7, 3, 12, 20, 0.5},
  };
  for (const Case& c : cases) {
    ErraticDetector det(sc.doc, sc.camera);
    det.SetOptions(c.text);
    EXPECT_EQ(det.first, c.first) << c.text;
    EXPECT_EQ(det.last, c.last) << c.text;
    EXPECT_EQ(det.step, c.step) << c.text;
    EXPECT_EQ(det.drop, c.drop) << c.text;
    EXPECT_EQ(det.k, c.k) << c.text;
    EXPECT_EQ(det.K, c.K) << c.text;
    EXPECT_DOUBLE_EQ(det.badShare, c.b) << c.text;
  }
}

TEST(ErraticDetector, OutOfRangeOptionsAreClampedAndNamed) {
  TrkScene sc(50);
  ErraticDetector det(sc.doc, sc.camera);
  det.pool = nullptr;
  det.SetOptions("$5;k$0;s$40;0$10;1");
  std::vector<int32_t> found;
  std::string report;
  det.Run(found, report);
  EXPECT_EQ(det.k, 9);
  EXPECT_EQ(det.step, 1);
  EXPECT_EQ(det.last, 40);
  EXPECT_NE(report.find("Trackers per kernel (k) 5 set to 9.\n"), std::string::npos) << report;
  EXPECT_NE(report.find("Grid step (s) 0 set to 1.\n"), std::string::npos) << report;
  EXPECT_NE(report.find("Last frame (1) 10 before the first (0) 40: set to 40.\n"), std::string::npos) << report;
  // No trackers and no kernels: the shares print as 0.0%.
  EXPECT_EQ(report.rfind("0 bad trackers out of 0:  0.0%\n", 0), 0u) << report;
  EXPECT_NE(report.find("0/0 bad kernels: 0.0% (to adjust 'Accuracy')\n"), std::string::npos) << report;
  EXPECT_TRUE(found.empty());
}

TEST(ErraticDetector, ShortLivesAndUnpairedFramesGiveNothing) {
  // Trackers valid at fewer than 2d + 1 frames never get grid entries; with
  // no pairs every grid frame travels 1.
  Shot shot(60, 40, 0, 4);
  ErraticDetector det(shot.sc.doc, shot.sc.camera);
  det.pool = nullptr;
  det.SetOptions("$40;d");
  std::vector<int32_t> found;
  std::string report;
  det.Run(found, report);
  EXPECT_TRUE(det.pairs.empty());
  EXPECT_TRUE(found.empty());
  EXPECT_NE(report.find("Average travel 5.0 frames.\n"), std::string::npos) << report;
}

}  // namespace
