// Tracking a shot: TrackTrackers for 500 pattern trackers over a generated
// 1920 x 1080 sequence of 200 frames (factor 1 and 4, 1 and 16 workers of a
// private pool, light-invariant matching off and on),
// beside OpenCV's calcOpticalFlowPyrLK (one call per frame, on 1 and 16 of
// OpenCV's threads) and matchTemplate (TM_CCOEFF_NORMED of each point's
// frame-0 pattern over the same search window, the trackers spread over 1 and
// 16 workers) tracking the same points on the same frames, when OpenCV is
// present. Each reports tracker-frames per second ("tf/s"), microseconds per
// tracker-frame ("us/tf") and the RMS pixel error against the generator's
// motion ("rms_px") over the points still tracked ("lost": the tracker-frames
// not tracked).
//
// ZV_TASKS_FRAMES and ZV_TASKS_WIDTH shrink the run (height follows 16:9).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/parallel.h"
#include "imaging/imgbuf.h"
#include "imageio/rdrpool.h"
#include "shots/shotcache.h"
#include "support/seqgen.h"
#include "support/trkscene.h"
#include "tracking/trktask.h"

#ifdef ZV_HAVE_CVTRACK
#include "support/cvtrack.h"
#endif

namespace {

constexpr int32_t kTrackers = 500;
constexpr double kHalf = 7;     // 15 x 15 pattern
constexpr double kSearch = 10;  // pixels each way

int32_t EnvInt(const char* name, int32_t dflt) {
  const char* v = std::getenv(name);
  return v && std::atoi(v) > 0 ? std::atoi(v) : dflt;
}

// The sequence, written once: TIFFs for the shot, 8-bit grey for OpenCV,
// and the trackers' frame-0 points.
struct Sequence {
  Sequence() : gen(Setup()) {
    char tmpl[] = "/tmp/zvtasksXXXXXX";
    dir = mkdtemp(tmpl) ? tmpl : "/tmp";
    const SeqParams& s = gen.Setup();
    grey.resize(static_cast<size_t>(s.frames));
    for (int32_t f = 0; f < s.frames; ++f) {
      const std::vector<uint16_t> px = gen.Render16(f);
      char name[64];
      std::snprintf(name, sizeof name, "/seq%04d.tif", f);
      if (!SeqGen::WriteTiff16(dir + name, s.width, s.height, px.data())) std::abort();
      if (f == 0) first = dir + name;
      std::vector<uint8_t>& g = grey[static_cast<size_t>(f)];
      g.resize(static_cast<size_t>(s.width) * s.height);
      for (size_t i = 0; i < g.size(); ++i)
        g[i] = static_cast<uint8_t>((px[3 * i] + px[3 * i + 1] + px[3 * i + 2] + 384) / 771);
    }
    // A 25 x 20 grid inside a margin the motion never leaves.
    for (int32_t j = 0; j < 20; ++j)
      for (int32_t i = 0; i < 25; ++i)
        points.emplace_back(140 + (s.width - 280) * (i + 0.37) / 25.0, 120 + (s.height - 240) * (j + 0.61) / 20.0);
  }
  static SeqParams Setup() {
    SeqParams s;
    s.width = EnvInt("ZV_TASKS_WIDTH", 1920);
    s.height = s.width * 9 / 16;
    s.frames = EnvInt("ZV_TASKS_FRAMES", 200);
    s.seed = 11;
    s.dtx = 0.83, s.dty = -0.47, s.rotDeg = 0.04, s.scaleRate = 0.0005, s.swing = 50;
    s.noise = 0.004;
    return s;
  }
  // RMS pixel error of tracked positions (pixel x, y per point and frame).
  double Rms(const std::vector<std::vector<double>>& xy, const std::vector<std::vector<uint8_t>>& ok,
             int64_t& lost) const {
    double sum = 0;
    int64_t cnt = 0;
    lost = 0;
    for (size_t f = 1; f < xy.size(); ++f)
      for (size_t p = 0; p < points.size(); ++p) {
        if (!ok[f][p]) {
          ++lost;
          continue;
        }
        double x, y;
        gen.Map(static_cast<int32_t>(f), points[p].first, points[p].second, x, y);
        const double dx = xy[f][2 * p] - x, dy = xy[f][2 * p + 1] - y;
        sum += dx * dx + dy * dy, ++cnt;
      }
    return cnt ? std::sqrt(sum / cnt) : 0.0;
  }

  SeqGen gen;
  std::string dir, first;
  std::vector<std::vector<uint8_t>> grey;
  std::vector<std::pair<double, double>> points;
};

// Never destroyed (the pools may still read frames at exit), so its folder
// (with the frame list the shot leaves beside the frames) is removed by an
// exit handler.
Sequence& Seq() {
  static Sequence* s = new Sequence;
  static const bool removal = std::atexit(+[] {
    std::error_code ec;
    if (s->dir != "/tmp") std::filesystem::remove_all(s->dir, ec);
  }) == 0;
  (void)removal;
  return *s;
}

void Report(benchmark::State& st, double seconds, double rms, int64_t lost) {
  const Sequence& q = Seq();
  st.SetIterationTime(seconds);
  const double tf = static_cast<double>(q.points.size()) * (q.gen.Setup().frames - 1);
  st.counters["tf/s"] = tf / seconds;
  st.counters["us/tf"] = seconds * 1e6 / tf;
  st.counters["rms_px"] = rms;
  st.counters["lost"] = static_cast<double>(lost);
}

// args: factor, workers, light-invariant matching.
void BM_TrackTrackers(benchmark::State& st) {
  Sequence& q = Seq();
  const SeqParams& s = q.gen.Setup();
  const int32_t k = static_cast<int32_t>(st.range(0)), workers = static_cast<int32_t>(st.range(1));
  const int32_t li = static_cast<int32_t>(st.range(2));
  for (auto _ : st) {
    TrkScene scene(s.frames);
    SceneDoc& doc = scene.doc;
    TrkAxs& axs = scene.axs();
    FetcherSettings fs;
    fs.workerCount = 2, fs.framesInFlight = 2, fs.readOneFrame = 0;
    doc.shot_caches = std::make_unique<ShotCacheTable>(fs);
    DocShotCacheTable(doc).ReloadAllShots(std::vector<ShotFiles>{SeqGen::Files(q.first, s.frames)});
    doc.activeObject = scene.camera, doc.activeShot = scene.shot;
    const auto U = [&](double x) { return (x + 0.5) * 2 / s.width - 1; };
    const auto V = [&](double y) { return (y + 0.5) * 2 / s.height - 1; };
    scene.Fill([&] {
      doc.SetDouble(static_cast<double>(s.width) / s.height, A_SHOT, scene.shot, SHOT_ASPECT);
      doc.SetInt(k, A_SHOT, scene.shot, SHOT_HIREZ);
      doc.SetInt(1, A_SHOT, scene.shot, SHOT_SUPVFILT);
      doc.SetInt(li, A_SHOT, scene.shot, SHOT_LIMATCH);
      for (const auto& [x, y] : q.points) {
        int32_t t = -1;
        axs.CreateTrk(t, scene.camera);
        axs.SetTrkEnabled(t, 0, true);
        axs.SetTrkSizeUV(t, 0, Point(2 * kHalf / s.width, 2 * kHalf / s.height));
        axs.SetTrkSearch(t, 0, Point(2 * kSearch / s.width, 2 * kSearch / s.height));
        axs.SetTrkKey(t, 0, Point(U(x), V(y)), true);
        axs.SetTrkFrame(t, 0, TRK_FLAGS_KEY, Point(U(x), V(y)), 0, true);
      }
    });
    // The frames are read into the cache first: the run times tracking, as
    // OpenCV's does on frames in memory.
    for (int32_t n = 0; n < s.frames; ++n)
      if (ImgBuffer* img = FetchShotFrameAt(DocShotCacheTable(doc), scene.shot, n)) img->Release();
    ParallelTaskPool pool(workers);
    SetTrackingPool(&pool);
    ++doc.suppress;
    const auto t0 = std::chrono::steady_clock::now();
    for (int32_t n = 1; n < s.frames; ++n) TrackTrackers(doc, 0, n, nullptr, {true, false});
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    --doc.suppress;
    SetTrackingPool(nullptr);
    std::vector<std::vector<double>> xy(static_cast<size_t>(s.frames));
    std::vector<std::vector<uint8_t>> ok(static_cast<size_t>(s.frames));
    for (int32_t n = 0; n < s.frames; ++n) {
      for (int32_t t = 0; t < kTrackers; ++t) {
        const TrackerHist h = axs.GetTrkHist(t, n);
        ok[static_cast<size_t>(n)].push_back((h.flags & TRK_VALID) ? 1 : 0);
        xy[static_cast<size_t>(n)].push_back((1 + h.u) / 2 * s.width - 0.5);
        xy[static_cast<size_t>(n)].push_back((1 + h.v) / 2 * s.height - 0.5);
      }
    }
    int64_t lost = 0;
    const double rms = q.Rms(xy, ok, lost);
    doc.shot_caches.reset();
    FlushReaderPool();
    Report(st, secs, rms, lost);
  }
  st.SetLabel("k " + std::to_string(k) + ", " + std::to_string(workers) + " workers" +
              (li ? ", light-invariant" : ""));
}
BENCHMARK(BM_TrackTrackers)
    ->ArgsProduct({{1, 4}, {1, 16}, {0, 1}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

#ifdef ZV_HAVE_CVTRACK
// Frame to frame from the same points, one call per frame, window 15 x 15
// (the trackers' pattern) and 21 x 21, on 1 and 16 of OpenCV's threads.
void BM_CvPyrLK(benchmark::State& st) {
  Sequence& q = Seq();
  const SeqParams& s = q.gen.Setup();
  const int win = static_cast<int>(st.range(0)), threads = static_cast<int>(st.range(1));
  const int n = static_cast<int>(q.points.size());
  cvtrack::SetCvThreads(threads);
  for (auto _ : st) {
    std::vector<std::vector<double>> xy(static_cast<size_t>(s.frames));
    std::vector<std::vector<uint8_t>> ok(static_cast<size_t>(s.frames));
    std::vector<float> cur;
    for (const auto& [x, y] : q.points) cur.push_back(static_cast<float>(x)), cur.push_back(static_cast<float>(y));
    std::vector<uint8_t> alive(static_cast<size_t>(n), 1), status(static_cast<size_t>(n));
    double secs = 0;
    for (int32_t f = 1; f < s.frames; ++f) {
      const auto t0 = std::chrono::steady_clock::now();
      cvtrack::TrackLKPoints(q.grey[static_cast<size_t>(f - 1)].data(), q.grey[static_cast<size_t>(f)].data(), s.width,
                             s.height, s.width, n, cur.data(), status.data(), win);
      secs += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      for (int i = 0; i < n; ++i) alive[static_cast<size_t>(i)] &= status[static_cast<size_t>(i)];
      ok[static_cast<size_t>(f)] = alive;
      xy[static_cast<size_t>(f)].assign(cur.begin(), cur.end());
    }
    int64_t lost = 0;
    const double rms = q.Rms(xy, ok, lost);
    Report(st, secs, rms, lost);
  }
  cvtrack::SetCvThreads(1);
  st.SetLabel("window " + std::to_string(win) + ", " + std::to_string(threads) + " threads");
}
BENCHMARK(BM_CvPyrLK)
    ->ArgsProduct({{15, 21}, {1, 16}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Each point's 15 x 15 pattern of frame 0 matched over the window of +-10 px
// around its last position in every later frame (TM_CCOEFF_NORMED with a
// parabola through the peak's neighbours), the points spread over a private
// pool; OpenCV's own threads are off. A point whose best lies on the window's
// border is lost from there on.
void BM_CvMatchTemplate(benchmark::State& st) {
  Sequence& q = Seq();
  const SeqParams& s = q.gen.Setup();
  const int32_t workers = static_cast<int32_t>(st.range(0));
  const int hp = static_cast<int>(kHalf), sr = static_cast<int>(kSearch), tw = 2 * hp + 1, sw = 2 * (hp + sr) + 1;
  const size_t n = q.points.size();
  cvtrack::SetCvThreads(1);
  const auto Float = [&](int32_t f, std::vector<float>& out) {
    const std::vector<uint8_t>& g = q.grey[static_cast<size_t>(f)];
    out.resize(g.size());
    for (size_t i = 0; i < g.size(); ++i) out[i] = g[i] / 255.0f;
  };
  for (auto _ : st) {
    std::vector<float> img;
    Float(0, img);
    std::vector<std::vector<float>> tmpl(n, std::vector<float>(static_cast<size_t>(tw) * tw));
    std::vector<double> cx(n), cy(n);
    for (size_t p = 0; p < n; ++p) {
      cx[p] = q.points[p].first, cy[p] = q.points[p].second;
      const int x0 = static_cast<int>(std::lround(cx[p])) - hp, y0 = static_cast<int>(std::lround(cy[p])) - hp;
      for (int r = 0; r < tw; ++r)
        for (int c = 0; c < tw; ++c)
          tmpl[p][static_cast<size_t>(r) * tw + c] = img[static_cast<size_t>(y0 + r) * s.width + x0 + c];
      // The pattern's centre from its top-left corner.
      cx[p] -= x0, cy[p] -= y0;
    }
    const std::vector<double> offX = cx, offY = cy;
    for (size_t p = 0; p < n; ++p) cx[p] = q.points[p].first, cy[p] = q.points[p].second;
    std::vector<std::vector<double>> xy(static_cast<size_t>(s.frames));
    std::vector<std::vector<uint8_t>> ok(static_cast<size_t>(s.frames));
    std::vector<uint8_t> alive(n, 1);
    struct Match : ParallelTask {
      void Run(int first, int count, int) override {
        for (int p = first; p < first + count; ++p) {
          const size_t i = static_cast<size_t>(p);
          if (!alive[i]) continue;
          double x, y, score;
          const int res = cvtrack::MatchCcoeff(
              img, w, h, w, (*tmpl)[i].data(), tw, tw, tw, static_cast<int>(std::lround((*cx)[i])) - hp - sr,
              static_cast<int>(std::lround((*cy)[i])) - hp - sr, sw, sw, x, y, score);
          if (res != 1) {
            alive[i] = 0;
            continue;
          }
          (*cx)[i] = x + (*offX)[i], (*cy)[i] = y + (*offY)[i];
        }
      }
      const float* img = nullptr;
      int w = 0, h = 0, tw = 0, sw = 0, hp = 0, sr = 0;
      const std::vector<std::vector<float>>* tmpl = nullptr;
      const std::vector<double>*offX = nullptr, *offY = nullptr;
      std::vector<double>*cx = nullptr, *cy = nullptr;
      uint8_t* alive = nullptr;
    } job;
    job.w = s.width, job.h = s.height, job.tw = tw, job.sw = sw, job.hp = hp, job.sr = sr;
    job.tmpl = &tmpl, job.offX = &offX, job.offY = &offY, job.cx = &cx, job.cy = &cy, job.alive = alive.data();
    ParallelTaskPool pool(workers);
    double secs = 0;
    for (int32_t f = 1; f < s.frames; ++f) {
      Float(f, img);
      job.img = img.data();
      const auto t0 = std::chrono::steady_clock::now();
      pool.Run(job, 0, static_cast<int>(n), 8);
      secs += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      ok[static_cast<size_t>(f)] = alive;
      for (size_t p = 0; p < n; ++p) xy[static_cast<size_t>(f)].push_back(cx[p]), xy[static_cast<size_t>(f)].push_back(cy[p]);
    }
    int64_t lost = 0;
    const double rms = q.Rms(xy, ok, lost);
    Report(st, secs, rms, lost);
  }
  st.SetLabel(std::to_string(workers) + " workers");
}
BENCHMARK(BM_CvMatchTemplate)->Arg(1)->Arg(16)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
