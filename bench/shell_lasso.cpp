// The camera view's tracker lasso (CamLassoTask over the scene's records,
// with 1 and 16 workers) on 100 000 trackers at random positions, beside a
// loop of cv::pointPolygonTest over the same positions held in an array.
// Polygons: convex (12 points), a concave star (200) and a self-crossing
// one (100), over locked trackers; and the convex one over as many trackers
// that are not locked (on a second object; their frame read goes on to the
// enable keys). Rounds alternate the peer and ours; the ratio is the peer's
// time over ours, min and median over the rounds. More columns show where
// our time goes: "reads", a plain serial loop that only reads each
// tracker's shown flag and frame record from the scene; "pass", the same
// reads kept by the tracker row pass; "test", the inside test alone over
// the positions held in an array, point by point; "batch", the same through
// the batch count the task uses (the points in the box gathered, then
// counted together). "ours0" runs ours on the calling thread, as the peer
// loop does, with no pool: against "ours1" it shows what moving the work to
// the pool's one thread costs or gains.
//   bench_shell_lasso [rounds]        (default 7)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "foundation/parallel.h"
#include "scenedb/rowattr.h"
#include "scenedb/rowread.h"
#include "support/bulktrk.h"
#include "support/trkscene.h"
#include "tracking/trkrec.h"
#include "tracking/trkrow.h"
#include "viewmodel/base/camlasso.h"

#ifdef ZV_HAVE_OPENCV
#include <opencv2/imgproc.hpp>
#endif

namespace {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0.0 : n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

std::vector<Point> Polygon(int kind, int n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<double> ang(static_cast<size_t>(n));
  for (double& a : ang) a = 2 * std::numbers::pi * u(rng);
  std::sort(ang.begin(), ang.end());
  std::vector<Point> p;
  for (int i = 0; i < n; ++i) {
    const double r = kind == 0 ? 0.9 : 0.15 + 0.85 * u(rng);
    p.emplace_back(r * std::cos(ang[size_t(i)]), 0.7 * r * std::sin(ang[size_t(i)]));
  }
  if (kind == 2) std::shuffle(p.begin(), p.end(), rng);
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const int32_t kN = 100000, f = 0;
  TrkScene scene(4);
  SceneDoc& doc = scene.doc;
  TrkAxs& axs = scene.axs();
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(-1.05, 1.05);
  std::vector<Point> pos(static_cast<size_t>(kN));
  for (Point& p : pos) p = Point(float(u(rng)), float(u(rng)));
  const int32_t moving = scene.AddMoving();
  scene.Fill([&] {
    AddBulkTrackers(doc, scene.camera, f, pos, 1);
    AddBulkTrackers(doc, moving, f, pos, 0);
  });
  if (axs.TNTracker() != 2 * kN) return 1;
  CamViewState st;
  st.doc = &doc;
  st.camera = scene.camera;
  st.imageWidth = 1920, st.imageHeight = 1080;
  Map3DCamView mapper(st);
  int32_t cam = scene.camera;
  mapper.Prepare(Transform(), f, cam);
  ParallelTaskPool one(1), sixteen(16);
  struct Poly {
    const char* what;
    int kind, n;
    bool locked;
  } polys[] = {{"convex", 0, 12, true}, {"concave", 1, 200, true}, {"crossing", 2, 100, true},
               {"unlocked", 0, 12, false}};
  const NodeTab* table = SceneTableAt(doc, A_TRACKER);
  std::printf("%-9s %6s %10s %10s %10s %10s %10s %10s %10s %10s %10s %10s %10s %10s %10s %10s\n", "polygon", "inside",
              "peer ms", "ours1 ms", "ours16 ms", "reads ms", "pass ms", "test ms", "r1 min", "r1 med", "r16 min",
              "r16 med", "ours0 ms", "r0 min", "r0 med", "batch ms");
  for (const Poly& p : polys) {
    const std::vector<Point> poly = Polygon(p.kind, p.n, 17);
    const int32_t object = p.locked ? scene.camera : moving, base = p.locked ? 0 : kN;
    std::vector<int32_t> ids(static_cast<size_t>(kN));
    for (int32_t t = 0; t < kN; ++t) ids[size_t(t)] = base + t;
    std::vector<double> tPeer, t0, t1, t16, tReads, tPass, tTest, tBatch;
    size_t inside = 0;
    for (int r = 0; r < rounds; ++r) {
#ifdef ZV_HAVE_OPENCV
      std::vector<cv::Point2f> contour;
      for (const Point& q : poly) contour.emplace_back(float(q.x), float(q.y));
      auto a = Clock::now();
      std::vector<int32_t> peer;
      for (int32_t i = 0; i < kN; ++i)
        if (cv::pointPolygonTest(contour, cv::Point2f(float(pos[size_t(i)].x), float(pos[size_t(i)].y)), false) > 0)
          peer.push_back(i);
      tPeer.push_back(std::chrono::duration<double>(Clock::now() - a).count());
      if (p.kind != 2) inside = peer.size();
#endif
      auto z = Clock::now();
      const std::vector<int32_t> o0 = LassoedTrackers(doc, mapper, object, poly, f, false, false, nullptr);
      t0.push_back(std::chrono::duration<double>(Clock::now() - z).count());
      auto b = Clock::now();
      const std::vector<int32_t> o1 = LassoedTrackers(doc, mapper, object, poly, f, false, false, &one);
      t1.push_back(std::chrono::duration<double>(Clock::now() - b).count());
      auto c = Clock::now();
      const std::vector<int32_t> o16 = LassoedTrackers(doc, mapper, object, poly, f, false, false, &sixteen);
      t16.push_back(std::chrono::duration<double>(Clock::now() - c).count());
      if (o1 != o16 || o0 != o1) {
        std::fprintf(stderr, "shell_lasso: no pool, 1 and 16 workers disagree on %s\n", p.what);
        return 1;
      }
      if (p.kind == 2 || !inside) inside = o1.size();
      auto d = Clock::now();
      uint32_t valid = 0;
      for (int32_t t = base; t < base + kN; ++t) {
        const TrkRowRead row(table, t);
        Point q;
        double fom = 0;
        if (row.Shown()) valid += (row.Frame(axs, f, q, fom, false) & TRK_VALID) != 0 && q.x == q.x;
      }
      tReads.push_back(std::chrono::duration<double>(Clock::now() - d).count());
      auto g = Clock::now();
      uint32_t passed = 0;
      TrkRowPass pass(table, ids.data(), 0, kN, f, false);
      for (int32_t k = 0; k < kN; ++k) {
        pass.Next();
        Point q;
        double fom = 0;
        if (pass.Shown()) passed += (pass.Frame(axs, q, fom) & TRK_VALID) != 0 && q.x == q.x;
      }
      tPass.push_back(std::chrono::duration<double>(Clock::now() - g).count());
      auto e = Clock::now();
      const LassoPolygon lasso(poly);
      size_t in = 0;
      for (const Point& q : pos) in += lasso.Inside(q) ? 1 : 0;
      tTest.push_back(std::chrono::duration<double>(Clock::now() - e).count());
      auto h = Clock::now();
      size_t inBatch = 0;
      {
        constexpr int kB = 512;
        double xs[kB], ys[kB];
        int32_t wn[kB];
        for (size_t from = 0; from < pos.size(); from += kB) {
          const size_t m = std::min<size_t>(kB, pos.size() - from);
          int32_t n = 0;
          for (size_t k = 0; k < m; ++k) {
            const Point& q = pos[from + k];
            xs[n] = q.x, ys[n] = q.y;
            n += lasso.InBox(q.x, q.y);
          }
          lasso.WindingOfBoxed(xs, ys, n, wn);
          for (int32_t j = 0; j < n; ++j) inBatch += wn[j] != 0;
        }
      }
      tBatch.push_back(std::chrono::duration<double>(Clock::now() - h).count());
      if (inBatch != in) {
        std::fprintf(stderr, "shell_lasso: the batch inside test disagrees on %s\n", p.what);
        return 1;
      }
      if (valid != uint32_t(kN) || passed != valid || in != o1.size()) {
        std::fprintf(stderr, "shell_lasso: the reads or the inside test alone disagree on %s\n", p.what);
        return 1;
      }
    }
    std::vector<double> r0, r1, r16;
    for (size_t k = 0; k < tPeer.size(); ++k)
      r0.push_back(tPeer[k] / t0[k]), r1.push_back(tPeer[k] / t1[k]), r16.push_back(tPeer[k] / t16[k]);
    std::printf("%-9s %6zu %10.3f %10.3f %10.3f %10.3f %10.3f %10.3f %10.2f %10.2f %10.2f %10.2f %10.3f %10.2f %10.2f %10.3f\n",
                p.what, inside,
                1e3 * Median(tPeer), 1e3 * Median(t1), 1e3 * Median(t16), 1e3 * Median(tReads), 1e3 * Median(tPass),
                1e3 * Median(tTest),
                r1.empty() ? 0.0 : *std::min_element(r1.begin(), r1.end()), Median(r1),
                r16.empty() ? 0.0 : *std::min_element(r16.begin(), r16.end()), Median(r16), 1e3 * Median(t0),
                r0.empty() ? 0.0 : *std::min_element(r0.begin(), r0.end()), Median(r0), 1e3 * Median(tBatch));
  }
  return 0;
}
