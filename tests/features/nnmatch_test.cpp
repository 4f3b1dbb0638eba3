// Neural matching of supervised trackers, with the generated test models on
// frames of Gaussian spots at known sub-pixel centres.
#include "features/nnmatch.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "features/nnmodel.h"
#include "features/nnsession.h"
#include "features/testkit.h"
#include "foundation/parallel.h"
#include "imageio/rdrpool.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scenedb/rowattr.h"
#include "scenedb/shotattr.h"
#include "shots/shotcache.h"
#include "support/seqgen.h"
#include "support/ui_script.h"
#include "tracking/fpatch.h"
#include "tracking/trkLI.h"
#include "tracking/trkrec.h"

using namespace feattest;

namespace {

void WriteText(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

const char* kSupvConfig =
    "name \"%s\"\nkernel_size 9\nchannel_axis 1\ninput_channels %d\noutput_channels 1\nkind 2\n"
    "input_name \"input\"\noutput_name \"output\"\n";

std::string Config(const char* name, int inputs = 1) {
  char text[400];
  std::snprintf(text, sizeof text, kSupvConfig, name, inputs);
  return text;
}

// A program folder with the generated models and broken ones, scanned into
// the model table for the test's lifetime.
class NNTrkProgram {
 public:
  NNTrkProgram() {
    namespace fs = std::filesystem;
    const std::string nn = dir.File("NNModels");
    fs::copy(NNModelFiles::Get().Folder() + "/NNModels", nn, fs::copy_options::recursive);
    // The supervised network cut short, replaced by garbage, described as
    // three-channel, and a folder without a model file.
    fs::copy(nn + "/supv", nn + "/truncated", fs::copy_options::recursive);
    fs::resize_file(nn + "/truncated/model.onnx", fs::file_size(nn + "/truncated/model.onnx") / 2);
    fs::copy(nn + "/supv", nn + "/garbage", fs::copy_options::recursive);
    WriteText(nn + "/garbage/model.onnx", std::string(700, '\x3c'));
    fs::copy(nn + "/supv", nn + "/threechan", fs::copy_options::recursive);
    WriteText(nn + "/threechan/nnconfig.txt", Config("rgb", 3));
    WriteText(nn + "/nofile/nnconfig.txt", Config("no file"));
    FreeNNModels();
    ScanNNModels(dir.Path().c_str());
    ResetNNMatchReports();
  }
  ~NNTrkProgram() {
    DeleteSupvSession();
    FreeNNModels();
    ResetNNMatchReports();
  }
  TempDir dir;
};

// The document's error log, recorded.
class LogHooks : public CountingTrkHooks {
 public:
  void ErrorLogAdd(const char* text) override {
    std::lock_guard<std::mutex> g(m);
    lines.push_back(text ? text : "");
  }
  int Count(const std::string& part) {
    std::lock_guard<std::mutex> g(m);
    return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                          [&](const std::string& l) { return l.find(part) != std::string::npos; }));
  }
  std::mutex m;
  std::vector<std::string> lines;
};

constexpr int32_t W = 192, H = 160;

// The neural matcher in pattern tracking's hooks as the batch table puts it
// there, and taken out again.
TrkTrackHooks* gBefore = nullptr;
void InstallNNMatchHooks() { gBefore = SetTrkTrackHooks(&NNMatchTrackForm(CurrentTrkTrackHooks())); }
void UninstallNNMatchHooks() { SetTrkTrackHooks(gBefore); }

class NNMatch : public ::testing::Test {
 protected:
  void SetUp() override {
    if (NNModelFiles::Get().Folder().empty()) GTEST_FAIL() << "test models not generated: " << NNModelFiles::Get().Error();
    program_ = std::make_unique<NNTrkProgram>();
    InstallNNMatchHooks();
  }
  void TearDown() override {
    UninstallNNMatchHooks();
    Close();
    program_.reset();
  }
  void Close() {
    if (scene) SetDocHooks(prevDoc_);
    scene.reset();
    FlushReaderPool();  // pooled readers of the written frames
  }

  // Spot i of the 4 x 4 grid at frame f: a sub-pixel drift of its own.
  static Spot At(int32_t i, int32_t f, double sigma) {
    const double x = 30 + 44 * (i % 4) + 0.13 * i, y = 28 + 36 * (i / 4) + 0.07 * i;
    return {x + 0.37 * f + 0.15 * std::sin(1.7 * i + f), y - 0.23 * f + 0.15 * std::cos(1.3 * i + 2 * f), sigma,
            20000};
  }
  // A shot of frames of the 16 bright spots, on a faint texture with noise.
  void Open(int32_t frames, double sigma) {
    sigma_ = sigma;
    scene = std::make_unique<TrkScene>(frames);
    prevDoc_ = SetDocHooks(&log);
    std::string first;
    for (int32_t f = 0; f < frames; ++f) {
      std::vector<Spot> spots;
      for (int32_t i = 0; i < 16; ++i) spots.push_back(At(i, f, sigma));
      const std::vector<uint16_t> grey = RenderSpots(W, H, spots, 150, 7 + f);
      std::vector<uint16_t> rgb(grey.size() * 3);
      for (size_t p = 0; p < grey.size(); ++p) rgb[3 * p] = rgb[3 * p + 1] = rgb[3 * p + 2] = grey[p];
      char name[64];
      std::snprintf(name, sizeof name, "/spot%04d.tif", f);
      ASSERT_TRUE(SeqGen::WriteTiff16(scene->dir.Path() + name, W, H, rgb.data()));
      if (f == 0) first = scene->dir.Path() + name;
    }
    FetcherSettings fs;
    fs.workerCount = 2, fs.framesInFlight = 2, fs.readOneFrame = 0;
    scene->doc.shot_caches = std::make_unique<ShotCacheTable>(fs);
    DocShotCacheTable(scene->doc).ReloadAllShots(std::vector<ShotFiles>{SeqGen::Files(first, frames)});
    SetShot(SHOT_HIREZ, 4);
  }
  SceneDoc& doc() { return scene->doc; }
  TrkAxs& axs() { return scene->axs(); }
  void SetShot(int32_t attr, int32_t v) { scene->Fill([&] { doc().SetInt(v, A_SHOT, scene->shot, attr); }); }

  static double U(double x) { return (x + 0.5) * 2 / W - 1; }
  static double V(double y) { return (y + 0.5) * 2 / H - 1; }
  static double X(double u) { return (1 + u) / 2 * W - 0.5; }
  static double Y(double v) { return (1 + v) / 2 * H - 0.5; }

  // A tracker keyed at frame 0 on spot i, half-size and search in pixels.
  int32_t AddKeyed(int32_t type, int32_t i, const char* model, double half, double search = 8) {
    const int32_t t = scene->AddTracker();
    const Spot s = At(i, 0, sigma_);
    scene->Fill([&] {
      axs().SetTrkType(t, type);
      axs().SetTrkEnabled(t, 0, true);
      axs().SetTrkSizeUV(t, 0, Point(2 * half / W, 2 * half / H));
      axs().SetTrkSearch(t, 0, Point(2 * search / W, 2 * search / H));
      axs().SetTrkKey(t, 0, Point(U(s.x), V(s.y)), true);
      if (model) doc().SetString(model, A_TRACKER, t, TRACKER_NNMODEL);
    });
    return t;
  }
  void SetTrkDouble(int32_t t, int32_t attr, double v) {
    scene->Fill([&] { doc().SetDouble(v, A_TRACKER, t, attr); });
  }
  uint32_t Track(int32_t t, int32_t n) {
    uint32_t r = 0;
    scene->Fill([&] { r = TrackTrkFrame(axs(), t, n, nullptr, nullptr, 0); });
    return r;
  }
  // Pixel error of the record of t at n against spot i.
  double Err(int32_t t, int32_t i, int32_t n) {
    const TrackerHist h = axs().GetTrkHist(t, n);
    const Spot s = At(i, n, sigma_);
    return std::hypot(X(h.u) - s.x, Y(h.v) - s.y);
  }
  // The fine-step search of t at frame n from pixel (x, y).
  TrkSearchSpec Setup(int32_t t, int32_t n, double x, double y) {
    TrkSearchSpec s;
    s.tracker = t, s.type = TRK_TYPE_NEURAL, s.frame = n, s.shot = scene->shot, s.width = W, s.height = H;
    s.filter = doc().GetSafeType(A_SHOT, s.shot, SHOT_SUPVFILT) == DT_INT ? doc().GetInt(A_SHOT, s.shot, SHOT_SUPVFILT)
                                                                           : 0;
    s.predU = U(x), s.predV = V(y);
    const Point size = axs().GetTrkSizeUV(t, n);
    s.sizeU = size.x, s.sizeV = size.y;
    return s;
  }

  std::unique_ptr<TrkScene> scene;
  LogHooks log;
  double sigma_ = 2;

 private:
  std::unique_ptr<NNTrkProgram> program_;
  DocHooks* prevDoc_ = nullptr;
};

TEST(NNGaussKernel, WidthsAndWeights) {
  // Parameter, half-width after dropping weights below 2^-12.
  const struct {
    double x;
    int32_t half;
  } cases[] = {{0.3, 1}, {0.375, 1}, {1.0, 2}, {2.0, 5}, {4.0, 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    int32_t r = -1;
    const std::vector<float> k = MakeGaussKernelF(c.x, r);
    ASSERT_EQ(r, c.half);
    ASSERT_EQ(k.size(), static_cast<size_t>(r) + 1);
    double sum = k[0];
    for (int32_t j = 1; j <= r; ++j) {
      sum += 2 * k[static_cast<size_t>(j)];
      EXPECT_NEAR(k[static_cast<size_t>(j)] / k[0], std::exp(-(j / c.x) * (j / c.x)), 1e-6);
    }
    EXPECT_NEAR(sum, 1.0, 1e-6);
  }
  for (double bad : {0.0, -1.0, std::nan("")}) {
    int32_t r = 7;
    EXPECT_TRUE(MakeGaussKernelF(bad, r).empty());
    EXPECT_EQ(r, 0);
  }
}

TEST(NNPeaks, PlateauThresholdAndSubPixel) {
  struct Case {
    const char* what;
    float map[25];
    double minResponse;
    int peaks;
  };
  const Case cases[] = {
      {"one peak", {0, 0, 0, 0, 0, 0, .1f, .2f, .1f, 0, 0, .3f, .5f, .2f, 0, 0, .1f, .2f, .1f, 0, 0, 0, 0, 0, 0}, .02, 1},
      {"at the threshold", {0, 0, 0, 0, 0, 0, .1f, .2f, .1f, 0, 0, .3f, .5f, .2f, 0, 0, .1f, .2f, .1f, 0, 0, 0, 0, 0, 0},
       .5, 0},
      {"plateau to the right: the first pixel only",
       {0, 0, 0, 0, 0, 0, .1f, .1f, .1f, 0, 0, .4f, .4f, .1f, 0, 0, .1f, .1f, .1f, 0, 0, 0, 0, 0, 0}, .02, 1},
      {"plateau below: too few lower neighbours",
       {0, 0, 0, 0, 0, 0, .1f, .1f, .1f, 0, 0, .1f, .4f, .4f, 0, 0, .1f, .4f, .4f, 0, 0, 0, 0, 0, 0}, .02, 0},
      {"border pixels never count", {.9f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, .9f}, .02, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<NNPeak> peaks;
    FindNNPeaks(c.map, 5, 5, 5, c.minResponse, peaks);
    EXPECT_EQ(static_cast<int>(peaks.size()), c.peaks);
  }
  // Sub-pixel offsets from the parabolas through the neighbours, and the amplitude.
  std::vector<NNPeak> peaks;
  FindNNPeaks(cases[0].map, 5, 5, 5, 0.02, peaks);
  ASSERT_EQ(peaks.size(), 1u);
  EXPECT_NEAR(peaks[0].x, 2 + 0.5 * (0.3 - 0.2) / (0.3 + 0.2 - 1.0), 1e-6);
  EXPECT_NEAR(peaks[0].y, 2 + 0.5 * (0.2 - 0.2) / (0.4 - 1.0), 1e-6);
  EXPECT_EQ(peaks[0].amplitude, std::lround(((0.3 + 0.2 + 0.2 + 0.2) * 0.125 + 0.25) * 65535));
  // A row stride wider than the map.
  std::vector<float> wide(7 * 5, 0.0f);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) wide[y * 7 + x] = cases[0].map[y * 5 + x];
  FindNNPeaks(wide.data(), 7, 5, 5, 0.02, peaks);
  ASSERT_EQ(peaks.size(), 1u);
  EXPECT_NEAR(peaks[0].x, 2 - 0.1, 1e-6);
}

TEST(NNMatchPlan, ScaleSmoothingAndEdges) {
  NNMatchPlan p;
  // Kernel 15, a spot 30 pixels wide and reduction 0.8: 25 / 15 image pixels
  // per network pixel, smoothed with parameter 0.375.
  ASSERT_TRUE(PlanNNMatch(15, -1, 0.25, 0.8, 640, 480, 0, 0, 30.0 / 640, 30.0 / 480, 0, p));
  EXPECT_NEAR(p.s, 25.0 / 15, 1e-12);
  EXPECT_NEAR(p.gauss, 0.375, 1e-12);
  EXPECT_EQ(p.g, 1);
  EXPECT_EQ(p.a, 31);  // ceil(2 (15 * 0.25 + 2) + 15 + 4)
  EXPECT_EQ(p.nl, 13);  // floor(15 * 1.25 / (25 / 15)) + 2
  EXPECT_EQ(p.nx, 27);
  EXPECT_EQ(p.ow, 13);
  EXPECT_EQ(p.xl, static_cast<int32_t>(std::floor(p.X - 13 * p.s)) - 1);
  ASSERT_TRUE(PlanNNMatch(15, 0, 0.25, 0.8, 640, 480, 0, 0, 30.0 / 640, 30.0 / 480, 2, p));
  EXPECT_EQ(p.a, 32);  // raised to the even size asked for
  EXPECT_EQ(p.c, 3);   // smoothing plus Lanczos-3's margin
  // A small spot is not smoothed; the grid keeps to the reach.
  ASSERT_TRUE(PlanNNMatch(9, -1, 0.25, 0.8, 192, 160, 0, 0, 12.0 / 192, 12.0 / 160, 0, p));
  EXPECT_EQ(p.g, 0);
  EXPECT_EQ(p.gauss, 0);
  EXPECT_EQ(p.nx, p.nl + p.nr + 1);
  EXPECT_NEAR(p.x1 - p.x0, (p.nl + p.nr) * p.s, 1e-9);

  // Towards the left edge the reach shrinks to (9 - 1) / 2 + 2 = 6, then the
  // window fails.
  int32_t lastReach = 99;
  bool failed = false;
  for (double x = 20; x >= 0; x -= 0.25) {
    const bool ok = PlanNNMatch(9, -1, 0.25, 0.8, 192, 160, (x + 0.5) * 2 / 192 - 1, 0, 12.0 / 192, 12.0 / 160, 0, p);
    if (!ok) {
      failed = true;
      EXPECT_LT(x, 6 * (2 * 6 * 0.8 + 1) / 9 + 1);
      break;
    }
    EXPECT_GE(p.nl, 6);
    EXPECT_GE(p.xl, 0);
    EXPECT_EQ(p.nr, 8);  // the other side keeps its reach
    EXPECT_LE(p.nl, lastReach);
    lastReach = p.nl;
  }
  EXPECT_TRUE(failed);
  EXPECT_EQ(lastReach, 6);
  // The bottom-right corner likewise.
  EXPECT_FALSE(PlanNNMatch(9, -1, 0.25, 0.8, 192, 160, 0.999, 0.999, 12.0 / 192, 12.0 / 160, 0, p));

  // Values out of range.
  const struct {
    int32_t k, filter;
    double J, C;
  } bad[] = {{0, 0, 0.25, 0.8}, {9, 4, 0.25, 0.8}, {9, -1, 0.25, 0.8}, {9, 0, -1, 0.8},
             {9, 0, 0.25, -10}, {9, 0, 1e5, 0.8}, {9, 0, std::nan(""), 0.8}};
  for (const auto& b : bad)
    EXPECT_FALSE(PlanNNMatch(b.k, -1, b.J, b.C, 192, 160, 0, 0, 12.0 / 192, 12.0 / 160, b.filter, p))
        << b.k << " " << b.filter << " " << b.J << " " << b.C;
  // A grid of fewer than 3 outputs: kernel 9 on a 1-pixel spot with no reduction.
  EXPECT_FALSE(PlanNNMatch(9, -1, 0, 0.0, 192, 160, 0, 0, 0, 0, 0, p));
}

// Neural-match trackers follow spots to within 0.2 pixels with each model
// layout, resampling filter and with smoothing, beside spot trackers.
TEST_F(NNMatch, TrackersLandOnSpots) {
  const struct {
    const char* model;
    double sigma, half;
    int32_t filter;
  } cases[] = {{"supv", 2.0, 6, 0},       {"supv", 3.0, 9, 1},      {"supvnhwc", 2.0, 6, 2},
               {"supvscalar", 2.0, 6, 3}, {"dogserving", 2.0, 6, 0}, {"dognhwc", 2.5, 8, 1}};
  const int32_t frames = 6;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.model << " sigma " << c.sigma << " filter " << c.filter);
    Open(frames, c.sigma);
    SetShot(SHOT_SUPVFILT, c.filter);
    std::vector<int32_t> nn, spot;
    for (int32_t i = 0; i < 16; i += 2) {
      nn.push_back(AddKeyed(TRK_TYPE_NEURAL, i, c.model, c.half));
      spot.push_back(AddKeyed(TRK_TYPE_WHITE, i, nullptr, c.half));
    }
    double worstNN = 0, worstSpot = 0, sumNN = 0, sumSpot = 0;
    int32_t count = 0;
    for (size_t j = 0; j < nn.size(); ++j) {
      const int32_t i = static_cast<int32_t>(2 * j);
      ASSERT_EQ(Track(nn[j], 0), TRK_FLAGS_KEY);
      ASSERT_EQ(Track(spot[j], 0), TRK_FLAGS_KEY);
      for (int32_t n = 1; n < frames; ++n) {
        ASSERT_EQ(Track(nn[j], n) & ~TRK_BORDER, TRK_FLAGS_TRACKED) << "spot " << i << " frame " << n;
        EXPECT_EQ(Track(spot[j], n) & ~TRK_BORDER, TRK_FLAGS_TRACKED) << "spot " << i << " frame " << n;
        const double a = Err(nn[j], i, n), b = Err(spot[j], i, n);
        worstNN = std::max(worstNN, a), worstSpot = std::max(worstSpot, b);
        sumNN += a * a, sumSpot += b * b, ++count;
      }
    }
    EXPECT_LT(worstNN, 0.2);
    std::printf("  %-11s sigma %.1f filter %d: neural rms %.3f max %.3f px, spot rms %.3f max %.3f px\n", c.model,
                c.sigma, c.filter, std::sqrt(sumNN / count), worstNN, std::sqrt(sumSpot / count), worstSpot);
    EXPECT_EQ(log.Count("can't track"), 0);
    Close();
  }
}

// Direct calls: refinement, thresholds, the scalar input, the image edges and
// two models taking turns in the shared session.
TEST_F(NNMatch, ThresholdsEdgesAndModelTurns) {
  Open(2, 2.0);
  const int32_t t = AddKeyed(TRK_TYPE_NEURAL, 5, "supv", 6);
  const Spot s = At(5, 1, 2.0);
  Point pos(U(s.x + 2.2), V(s.y - 1.7));
  double fom = 0.625;
  ASSERT_EQ(NNRefineTrkAt(axs(), t, 1, 4, pos, fom), 1);
  EXPECT_LT(std::hypot(X(pos.x) - s.x, Y(pos.y) - s.y), 0.2);
  EXPECT_EQ(fom, 0.625);  // left untouched

  // Nothing above the minimum response, or the scalar input lowering every
  // response below it: not found, the position unchanged.
  const Point start(U(s.x + 1), V(s.y));
  SetTrkDouble(t, TRACKER_NNMINAMP, 0.99);
  pos = start;
  EXPECT_EQ(NNMatchTrk(axs(), Setup(t, 1, s.x + 1, s.y), pos, fom), 0);
  EXPECT_EQ(pos.x, start.x);
  EXPECT_EQ(pos.y, start.y);
  SetTrkDouble(t, TRACKER_NNMINAMP, 0);
  const int32_t sc = AddKeyed(TRK_TYPE_NEURAL, 5, "supvscalar", 6);
  for (double input : {0.04, 5.0}) {
    SetTrkDouble(sc, TRACKER_NNINPUT, input);
    pos = start;
    EXPECT_EQ(NNMatchTrk(axs(), Setup(sc, 1, s.x + 1, s.y), pos, fom), input < 1 ? 1 : 0) << input;
  }

  // Spot 0 sits near the left edge in a frame with the reach cut short; a
  // window centred closer than the reach allows fails.
  const Spot e = At(0, 1, 2.0);
  pos = Point(U(e.x), V(e.y));
  ASSERT_EQ(NNMatchTrk(axs(), Setup(t, 1, e.x, e.y), pos, fom), 1);
  EXPECT_LT(std::hypot(X(pos.x) - e.x, Y(pos.y) - e.y), 0.2);
  pos = Point(U(5.0), V(e.y));
  EXPECT_EQ(NNMatchTrk(axs(), Setup(t, 1, 5.0, e.y), pos, fom), 0);
  EXPECT_EQ(pos.x, U(5.0));

  // A patch of the frame that the caller keeps is used when it covers the
  // window (a blank one: nothing found), and passed over when it does not.
  {
    std::unique_ptr<FloatPatch> whole(MakeLIPatch(axs(), scene->shot, W, H, 1, 0, 0, W, H, 0));
    std::unique_ptr<FloatPatch> blank(FloatPatch::New(W, H, 0, 0, W, H));
    std::unique_ptr<FloatPatch> corner(FloatPatch::New(W, H, 0, 0, 20, 20));
    ASSERT_TRUE(whole && blank && corner);
    Point plain(U(s.x), V(s.y));
    ASSERT_EQ(NNMatchTrk(axs(), Setup(t, 1, s.x, s.y), plain, fom), 1);
    const struct {
      FloatPatch* patch;
      int32_t found;
    } uses[] = {{whole.get(), 1}, {blank.get(), 0}, {corner.get(), 1}};
    for (const auto& c : uses) {
      pos = Point(U(s.x), V(s.y));
      EXPECT_EQ(NNMatchTrk(axs(), Setup(t, 1, s.x, s.y), pos, fom, c.patch), c.found);
      if (c.found) {  // the same samples, up to float rounding of the source offsets
        EXPECT_NEAR(pos.x, plain.x, 1e-6);
        EXPECT_NEAR(pos.y, plain.y, 1e-6);
      }
    }
  }

  // Two trackers with different models take turns: each call opens its own.
  const int32_t other = AddKeyed(TRK_TYPE_NEURAL, 5, "supvnhwc", 6);
  for (int round = 0; round < 3; ++round)
    for (int32_t tr : {t, other}) {
      pos = Point(U(s.x), V(s.y));
      ASSERT_EQ(NNMatchTrk(axs(), Setup(tr, 1, s.x, s.y), pos, fom), 1);
      std::lock_guard<std::mutex> g(SupvSessionLock());
      ASSERT_NE(SupvSession, nullptr);
      EXPECT_STREQ(SupvSession->model->folder.Text(), tr == t ? "supv" : "supvnhwc");
    }
  // Deleted, the session opens again, with the preferences' memory share
  // (a percentage) as a fraction.
  SetPrefDouble(PREF_nn, 50);
  SetPrefInt(PREF_nnGPUSelect, 0);
  DeleteSupvSession();
  pos = Point(U(s.x), V(s.y));
  EXPECT_EQ(NNMatchTrk(axs(), Setup(t, 1, s.x, s.y), pos, fom), 1);
  std::lock_guard<std::mutex> g(SupvSessionLock());
  ASSERT_NE(SupvSession, nullptr);
  EXPECT_EQ(SupvSession->model->gpuMemFraction, 0.5);
  EXPECT_EQ(SupvSession->model->gpuCount, 0);
}

// Trackers whose model is missing, broken or does not fit are lost, with one
// message per model on the status line and in the error log.
TEST_F(NNMatch, UnusableModelsLoseTheirTrackers) {
  Open(3, 2.0);
  const struct {
    const char* folder;
    const char* says;
  } cases[] = {{"nowhere", "not installed"},
               {"", "names no neural net"},
               {"truncated", "will not load"},
               {"garbage", "will not load"},
               {"nofile", "No model file"},
               {"threechan", "channels"},
               {"twochan", "does not match"},
               {"dogserving13", "input_op"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    ScriptedUi ui;
    const int before = log.Count("track");
    for (int i : {1, 6}) {
      const int32_t t = AddKeyed(TRK_TYPE_NEURAL, i, c.folder, 6);
      EXPECT_EQ(Track(t, 0), TRK_FLAGS_KEY);
      EXPECT_EQ(Track(t, 1), TRK_FLAGS_LOST);
      Point pos(0.25, -0.5);
      double fom = 0;
      EXPECT_EQ(NNRefineTrkAt(axs(), t, 2, 4, pos, fom), 0);
      EXPECT_EQ(pos.x, 0.25);
    }
    ASSERT_EQ(ui.status.size(), 1u);
    EXPECT_NE(ui.status[0].find(c.folder), std::string::npos) << ui.status[0];
    EXPECT_NE(ui.status[0].find(c.says), std::string::npos) << ui.status[0];
    EXPECT_EQ(log.Count("track") - before, 1);
  }
  // A good model still tracks afterwards.
  const int32_t good = AddKeyed(TRK_TYPE_NEURAL, 6, "supv", 6);
  Track(good, 0);
  EXPECT_EQ(Track(good, 1) & ~TRK_BORDER, TRK_FLAGS_TRACKED);
  EXPECT_LT(Err(good, 6, 1), 0.2);
}

// Sixteen neural-match trackers tracked on workers, with two models taking
// turns, while another thread keeps deleting the shared session as blip
// detection does.
TEST_F(NNMatch, WorkersWhileTheSessionIsDeleted) {
  const int32_t frames = 5;
  Open(frames, 2.0);
  std::vector<int32_t> trk;
  for (int32_t i = 0; i < 16; ++i) trk.push_back(AddKeyed(TRK_TYPE_NEURAL, i, i % 2 ? "supvnhwc" : "supv", 6));
  for (int32_t t : trk) ASSERT_EQ(Track(t, 0), TRK_FLAGS_KEY);

  struct Job : ParallelTask {
    TrkAxs* axs;
    const std::vector<int32_t>* trk;
    int32_t frame;
    std::atomic<int32_t> tracked{0};
    void Run(int first, int count, int) override {
      for (int i = first; i < first + count; ++i)
        if ((TrackTrkFrame(*axs, (*trk)[static_cast<size_t>(i)], frame, nullptr, nullptr, 0) & ~TRK_BORDER) ==
            TRK_FLAGS_TRACKED)
          ++tracked;
    }
  };
  ParallelTaskPool pool(8);
  std::atomic<bool> stop{false};
  std::atomic<int32_t> deletions{0};
  std::thread detection([&] {
    while (!stop.load()) {
      DeleteSupvSession();
      ++deletions;
      std::this_thread::yield();
    }
  });
  while (deletions.load() == 0) std::this_thread::yield();  // deleting before the tracking starts
  for (int32_t n = 1; n < frames; ++n) {
    Job job;
    job.axs = &axs(), job.trk = &trk, job.frame = n;
    scene->Fill([&] {
      for (int32_t t : trk) axs().ReserveTrkFrames(t, n);  // nothing grows while workers write
      pool.Run(job, 0, static_cast<int>(trk.size()), 1);
    });
    EXPECT_EQ(job.tracked.load(), 16) << "frame " << n;
  }
  stop = true;
  detection.join();
  EXPECT_GT(deletions.load(), 0);
  double worst = 0;
  for (int32_t i = 0; i < 16; ++i)
    for (int32_t n = 1; n < frames; ++n) worst = std::max(worst, Err(trk[static_cast<size_t>(i)], i, n));
  EXPECT_LT(worst, 0.2);
  EXPECT_EQ(log.Count("can't track"), 0);
}

}  // namespace
