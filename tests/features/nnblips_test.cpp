/*
 * Checks neural blip detection in layers: input tile sizes, the tiled response map against a
 * direct filtering, blip extraction from a response map, then whole runs on one shot or a stereo
 * pair. Each fixture test scans a temporary copy of the generated models, some of them spoiled,
 * into the global model table. Extraction tests write a slot's response map themselves and run no
 * network. Detection tests name a model folder in the shot and read the blips back from the
 * document. Model table, supervised session and blip hooks are global, so their state has to be
 * cleaned up between tests.
 */
#include "features/nnblips.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "features/blipassign.h"
#include "features/blipmax.h"
#include "features/testkit.h"
#include "prefs/prefs.h"
#include "scene/newshot.h"
#include "scenedb/objattr.h"
#include "scenedb/shotattr.h"
#include "support/ui_script.h"
#ifdef ZV_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

using namespace feattest;

namespace {

// Returns void because ASSERT_NE needs it. A failed open ends only this function, not the
// constructor that called it. Binary mode keeps the bytes as given on platforms that translate
// line ends.
void WriteText(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

// A program folder whose NNModels holds the generated models and a few broken
// ones, scanned into the model table for the test's lifetime.
class NNProgram {
 public:
  // The folders must be complete before ScanNNModels reads them, and the table is emptied first so
  // that entries of an earlier scan do not mix with these. Without generated models the
  // constructor returns early and leaves the table alone.
  NNProgram() {
    namespace fs = std::filesystem;
    const std::string src = NNModelFiles::Get().Folder();
    if (src.empty()) return;
    const std::string nn = dir.File("NNModels");
    fs::copy(src + "/NNModels", nn, fs::copy_options::recursive);
    // The good network described as three-channel, and with the wrong kernel size.
    fs::copy(nn + "/dog", nn + "/threechan", fs::copy_options::recursive);
    // Only the description changes; model.onnx is still the one-channel network copied from dog.
    WriteText(nn + "/threechan/nnconfig.txt", "name \"rgb\"\nkernel_size 9\nchannel_axis 1\ninput_channels 3\n"
                                              "output_channels 1\ninput_name \"input\"\noutput_name \"output\"\n");
    fs::copy(nn + "/dog", nn + "/kernel7", fs::copy_options::recursive);
    WriteText(nn + "/kernel7/nnconfig.txt", "name \"k7\"\nkernel_size 7\nchannel_axis 1\ninput_channels 1\n"
                                            "output_channels 1\ninput_name \"input\"\noutput_name \"output\"\n");
    fs::copy(nn + "/dog", nn + "/garbage", fs::copy_options::recursive);
    // The configuration copied from dog stays valid, so this folder is spoiled only in its model
    // file, and the trouble shows when the network is loaded.
    WriteText(nn + "/garbage/model.onnx", std::string(500, '\x5a'));
    FreeNNModels();
    ScanNNModels(dir.Path().c_str());
    ResetNNModelReports();
  }
  // The body runs before the member dir is destroyed, so the table is emptied while the model
  // folder still exists.
  ~NNProgram() {
    FreeNNModels();
    ResetNNModelReports();
  }
  TempDir dir;
};

TEST(NNTiles, InputTilesFollowKernelAndParity) {
  // Columns are output tile, kernel size, parity and expected input tile. The input is tile +
  // kernel - 1, raised by one if the parity is wrong: 100 + 9 - 1 = 108 is even, so parity 0 keeps
  // 108 and parity 1 gives 109. Parity -1 accepts either, and 1 + 1 - 1 = 1 becomes 2 when even is
  // asked for.
  const int32_t cases[][4] = {{100, 9, 0, 108}, {100, 9, 1, 109}, {128, 9, -1, 136}, {128, 9, 1, 137},
                              {64, 9, 0, 72},   {1, 1, -1, 1},    {1, 1, 0, 2}};
  for (const auto& c : cases) EXPECT_EQ(NNInputTileSize(c[0], c[1], c[2]), c[3]) << c[0] << " " << c[1] << " " << c[2];
}

class NNBlips : public BlipFixture {
 protected:
  void SetUp() override {
    // GTEST_FAIL returns from this function only, so a derived SetUp carries on; googletest then
    // leaves out the test body. program_ stays null, which TearDown accepts.
    if (NNModelFiles::Get().Folder().empty()) GTEST_FAIL() << "test models not generated: " << NNModelFiles::Get().Error();
    program_ = std::make_unique<NNProgram>();
  }
  void TearDown() override { program_.reset(); }
  void UseModel(const char* folder) {
    Fill([&] { doc.SetString(folder, A_SHOT, shot, SHOT_NNMODEL); });
  }
  // Copies the list out of the document, so the result can still be compared after a later
  // detection has replaced the frame's blips.
  std::vector<Blip> Blips(int32_t f) {
    const Blip* b = BlipData(doc, shot, f);
    return std::vector<Blip>(b, b + BlipCount(doc, shot, f));
  }
  std::unique_ptr<NNProgram> program_;
};

#ifdef ZV_HAVE_OPENCV
TEST_F(NNBlips, ResponseMapIsOneFilteringOfTheFrame) {
  const std::vector<float> kernel = NNModelFiles::Get().Kernel();
  ASSERT_EQ(kernel.size(), 81u);
  // The matrix refers to the vector's memory without copying it, so kernel has to outlive K. The
  // const_cast is there because the constructor takes a non-const pointer; filter2D only reads it.
  const cv::Mat K(9, 9, CV_32F, const_cast<float*>(kernel.data()));
  struct Size {
    int32_t w, h;
  };
  for (const Size sz : {Size{301, 203}, Size{1000, 500}}) {
    frames.Put(shot, 0, sz.w, sz.h, RenderSpots(sz.w, sz.h, GridSpots(sz.w, sz.h, 20, 2, 9000, 5), 400, 9));
    for (const char* folder : {"dog", "dognhwc", "dogscalar", "dogserving"}) {
      NNSession s;
      Str error;
      ASSERT_TRUE(LoadNNModel(s, *NNModelTable[static_cast<size_t>(FindNNModel(folder, -1))], error)) << error.Text();
      // Models with a scalar input lower each response by that value. With 0 for the others, the
      // comparison below serves all four layouts.
      const float less = s.HasScalar() ? 0.375f : 0.0f;
      s.SetScalar(less);
      NNSlotBuffer slot;
      slot.Init(doc, frames, shot, *s.model, sz.w, sz.h);
      ASSERT_TRUE(slot.LoadFrame(0));
      cv::Mat in(sz.h, sz.w, CV_32F, slot.input.data()), ref;
      // filter2D correlates without flipping the kernel, as a network convolution does. The border
      // mode does not affect the result of the test, because pixels whose 9 x 9 window leaves the
      // frame are compared with zero instead.
      cv::filter2D(in, ref, CV_64F, K, cv::Point(-1, -1), 0, cv::BORDER_CONSTANT);
      double scale = 0;
      // The largest absolute response makes the tolerance below relative to the strength of the
      // signal.
      cv::minMaxLoc(cv::abs(ref), nullptr, &scale);
      for (int32_t tile : {64, 128})
        for (int32_t batch : {1, 7, 0})
          for (int32_t parity : {0, 1}) {
            // The large frame runs with one tile size and parity only, which still covers the
            // three batch settings for each model.
            if (sz.w == 1000 && (tile != 128 || parity != 0)) continue;
            SCOPED_TRACE(::testing::Message() << folder << " " << sz.w << "x" << sz.h << " tile " << tile << " batch "
                                              << batch << " parity " << parity);
            s.model->tile_width = NNInputTileSize(tile, 9, parity);
            s.model->tile_height = NNInputTileSize(tile, 9, parity);
            s.model->tiles_per_batch = batch;
            ASSERT_TRUE(InferFrameNN(s, slot, error)) << error.Text();
            // A batch setting of 0 puts the whole frame in one batch. The kernel fits at 992 x 492
            // positions of a 1000 x 500 frame, and 128-pixel tiles need 8 columns and 4 rows to
            // cover them.
            if (sz.w == 1000 && batch == 0) EXPECT_EQ(slot.batch->n0, 8 * 4);  // 8 x 4 tiles of 128
            double worst = 0;
            for (int32_t y = 0; y < sz.h; ++y)
              for (int32_t x = 0; x < sz.w; ++x) {
                const float r = slot.response[static_cast<size_t>(y) * sz.w + x];
                // The margin is (9 - 1) / 2 = 4 pixels on each side. It must be exactly zero even
                // for scalar models, so the scalar is not subtracted there.
                if (x < 4 || y < 4 || x >= sz.w - 4 || y >= sz.h - 4) {
                  ASSERT_EQ(r, 0.0f) << x << "," << y;  // the border keeps zeros
                  continue;
                }
                worst = std::max(worst, std::fabs(r - (ref.at<double>(y, x) - less)));
              }
            EXPECT_LE(worst, 1e-4 * scale);
          }
    }
  }
}
#endif

// A response map of w x h, zero but for the given values.
struct MapCase {
  const char* what;
  std::vector<std::tuple<int, int, float>> values;
  // density is blips per pixel: 3.0 / (20 * 16) on this map asks for 3 blips. minAmp has to be
  // exceeded by the response itself and also bounds the blip's amplitude.
  double minAmp, density;
  // Pixels closer than this to an edge are skipped. With 3 on a 20 x 16 map, x = 2 and x = 17 are
  // both out, since 17 is already 20 - 3.
  int32_t border;
  std::vector<std::pair<int, int>> found;  // pixel of each blip, in scan order
};

TEST_F(NNBlips, ExtractionKeepsStrictMaximaThinnedToTheDensity) {
  constexpr int32_t W = 20, H = 16;
  // Lays n isolated peaks on a grid, five to a row and 3 pixels apart so that none is another's
  // neighbour. Values rise in scan order: with n = 15 and step 0.05 the strongest are the last
  // three, at x = 8, 11 and 14 of row 8.
  auto peaks = [](int n, float step) {
    std::vector<std::tuple<int, int, float>> v;
    for (int i = 0; i < n; ++i) v.emplace_back(2 + 3 * (i % 5), 2 + 3 * (i / 5), 0.1f + step * i);
    return v;
  };
  // Of equal neighbours the earlier in scan order wins, but a pixel with two equal later
  // neighbours is dropped. An isolated peak's amplitude is half its response, so in the last case
  // 0.10 and 0.12 give 0.05 and 0.06 and fall below the floor of 0.07, while 0.14 reaches it. The
  // neighbours of the "just above" case lift its amplitude to 0.125 * 1.0 + 0.5 * 0.2501 =
  // 0.25005, past the minimum of 0.25.
  const MapCase cases[] = {
      {"one peak", {{7, 5, 0.5f}}, 0.02, 0.5, 1, {{7, 5}}},
      {"exactly the minimum is not a candidate",
       {{7, 5, 0.25f}, {6, 5, 0.2499f}, {8, 5, 0.2499f}, {7, 4, 0.2499f}, {7, 6, 0.2499f}}, 0.25, 0.5, 1, {}},
      {"just above the minimum",
       {{7, 5, 0.2501f}, {6, 5, 0.25f}, {8, 5, 0.25f}, {7, 4, 0.25f}, {7, 6, 0.25f}}, 0.25, 0.5, 1, {{7, 5}}},
      {"row plateau: only the first", {{7, 5, 0.5f}, {8, 5, 0.5f}}, 0.02, 0.5, 1, {{7, 5}}},
      {"column plateau: only the first", {{7, 5, 0.5f}, {7, 6, 0.5f}}, 0.02, 0.5, 1, {{7, 5}}},
      {"two equal later pixels: none", {{7, 5, 0.5f}, {6, 6, 0.5f}, {7, 6, 0.5f}}, 0.02, 0.5, 1, {}},
      {"inside the border", {{2, 2, 0.5f}, {17, 13, 0.5f}, {10, 8, 0.5f}}, 0.02, 0.5, 3, {{10, 8}}},
      {"density keeps the strongest bins",
       peaks(15, 0.05f), 0.02, 3.0 / (W * H), 1, {{8, 8}, {11, 8}, {14, 8}}},
      {"density too high keeps every candidate above the floor",
       peaks(10, 0.02f), 0.07, 1.0, 1, {{8, 2}, {11, 2}, {14, 2}, {2, 5}, {5, 5}, {8, 5}, {11, 5}, {14, 5}}},
  };
  for (const MapCase& c : cases) {
    SCOPED_TRACE(c.what);
    NNModel m;
    m.channel_axis = 1, m.nInpChan = 1, m.nOutChan = 1;
    // A new slot for each case keeps the peaks of the previous case out of the map.
    NNSlotBuffer slot;
    slot.Init(doc, frames, shot, m, W, H);
    for (const auto& [x, y, v] : c.values) slot.response[static_cast<size_t>(y) * W + x] = v;
    Fill([&] {
      // ExtractBlips is called directly here, so the test provides the shot's blip node. The node
      // outlives a case and is made only once.
      if (doc.GetSafeType(A_BLIP, shot) != DT_NOD) doc.MakeNode(A_BLIP, shot);
      slot.ExtractBlips(3, c.border, c.minAmp, c.density);
    });
    const std::vector<Blip> got = Blips(3);
    ASSERT_EQ(got.size(), c.found.size());
    for (size_t i = 0; i < got.size(); ++i) {
      double x, y;
      BlipPixel(got[i], W, H, x, y);
      // Half a pixel is the furthest a sub-pixel offset goes. The row plateau reaches it: 0.5 * (0
      // - 0.5) / (0 + 0.5 - 1) = 0.5.
      EXPECT_NEAR(x, c.found[i].first, 0.5) << i;
      EXPECT_NEAR(y, c.found[i].second, 0.5) << i;
      EXPECT_EQ(got[i].type, BLIP_NEURAL);
      EXPECT_EQ(got[i].size, 0);
      // New blips belong to no tracker or object and have no links to other frames; -1 means none.
      EXPECT_EQ(got[i].trk, -1);
      EXPECT_EQ(got[i].obj, -1);
      EXPECT_EQ(got[i].previous, -1);
      EXPECT_EQ(got[i].following, -1);
    }
  }
}

TEST_F(NNBlips, AmplitudeAndSubPixelOffsetsFollowTheNeighbours) {
  constexpr int32_t W = 12, H = 10;
  NNModel m;
  m.channel_axis = 1, m.nInpChan = 1, m.nOutChan = 1;
  NNSlotBuffer slot;
  slot.Init(doc, frames, shot, m, W, H);
  // The explicit float& matters: a plain lambda would return a copy, and the assignments below
  // would not reach the response map.
  auto at = [&](int x, int y) -> float& { return slot.response[static_cast<size_t>(y) * W + x]; };
  at(5, 4) = 0.6f, at(4, 4) = 0.2f, at(6, 4) = 0.4f, at(5, 3) = 0.1f, at(5, 5) = 0.3f;
  Fill([&] {
    if (doc.GetSafeType(A_BLIP, shot) != DT_NOD) doc.MakeNode(A_BLIP, shot);
    slot.ExtractBlips(0, 1, 0.02, 1.0);
  });
  const std::vector<Blip> got = Blips(0);
  ASSERT_EQ(got.size(), 1u);
  // The four neighbours sum to 1.0, so the amplitude is 0.125 + 0.3 = 0.425 of 65535, rounded to
  // 27852.
  const double A = std::round(((0.4 + 0.2 + 0.1 + 0.3) * 0.125 + 0.5 * 0.6) * 65535);
  EXPECT_EQ(got[0].amplitude, A);
  // Vertex of the parabola through a pixel and its two neighbours on one axis, which leans towards
  // the larger neighbour: du = -0.1 / -0.6 = 0.1667 and dv = -0.1 / -0.8 = 0.125.
  const double du = 0.5 * (0.2 - 0.4) / (0.2 + 0.4 - 1.2), dv = 0.5 * (0.1 - 0.3) / (0.1 + 0.3 - 1.2);
  // The added 0.5 moves from pixel index to pixel centre before scaling to -1..1: 5.6667 * 2 / 12
  // - 1 = -0.0556 for u, and -0.075 for v.
  EXPECT_NEAR(got[0].u, (5 + du + 0.5) * 2 / W - 1, 1e-6);
  EXPECT_NEAR(got[0].v, (4 + dv + 0.5) * 2 / H - 1, 1e-6);
}

// A keyed shot's blips are kept by the form the slot was set up with, not
// one installed later; the form the run gives wins over the installed one.
TEST_F(NNBlips, TheScreenKeyIsTheFormTheSlotWasSetUpWith) {
  struct Keeping : BlipHooks {
    void KeepScreenBlips(SceneDoc&, int32_t, int32_t, std::vector<Blip>&, int32_t, uint32_t*) override { ++calls; }
    int32_t calls = 0;
  };
  constexpr int32_t W = 12, H = 10;
  NNModel m;
  m.channel_axis = 1, m.nInpChan = 1, m.nOutChan = 1;
  // Marks the shot as keyed; the calls counted below depend on it.
  Fill([&] { doc.SetInt(1, A_SHOT, shot, SHOT_SCNENA); });
  Keeping installed, given, later;
  BlipHooks* prev = SetBlipHooks(&installed);
  NNSlotBuffer bound, passed;
  bound.Init(doc, frames, shot, m, W, H);
  passed.Init(doc, frames, shot, m, W, H, &given);
  // Replacing the hooks between Init and ExtractBlips is the point of the test: a slot that looked
  // them up only while extracting would count in later.
  SetBlipHooks(&later);
  Fill([&] {
    if (doc.GetSafeType(A_BLIP, shot) != DT_NOD) doc.MakeNode(A_BLIP, shot);
    bound.ExtractBlips(0, 1, 0.02, 1.0);
    passed.ExtractBlips(1, 1, 0.02, 1.0);
  });
  // The hook objects are locals, so the previous hooks must be back before they go out of scope.
  SetBlipHooks(prev);
  EXPECT_EQ(installed.calls, 1);
  EXPECT_EQ(given.calls, 1);
  EXPECT_EQ(later.calls, 0);
}

struct Score {
  // recall is the share of bright spots found, precision the share of blips lying on a bright
  // spot, and rms the position error in pixels over the matched spots.
  double recall = 0, precision = 0, rms = 0;
};

// Detections against the bright spots (the network's response peaks on them).
Score Evaluate(const std::vector<Blip>& found, const std::vector<Spot>& truth, int32_t w, int32_t h) {
  Score s;
  std::vector<uint8_t> used(truth.size());
  int good = 0, matched = 0, bright = 0;
  double se = 0;
  for (const Spot& t : truth) bright += t.amp > 0;
  for (const Blip& b : found) {
    double x, y;
    BlipPixel(b, w, h, x, y);
    int best = -1;
    // Start value and match radius in one: a spot 1.5 pixels away or further never becomes the
    // best.
    double bd = 1.5;
    for (size_t i = 0; i < truth.size(); ++i) {
      const double d = std::hypot(truth[i].x - x, truth[i].y - y);
      if (truth[i].amp > 0 && d < bd) bd = d, best = static_cast<int>(i);
    }
    if (best < 0) continue;
    // Several blips on one spot all count towards precision, but only the first in the list counts
    // for recall and rms, even if a later one lies closer.
    ++good;
    if (!used[static_cast<size_t>(best)]) {
      used[static_cast<size_t>(best)] = 1;
      se += bd * bd;
      ++matched;
    }
  }
  s.recall = static_cast<double>(matched) / std::max(bright, 1);
  s.precision = found.empty() ? 0 : static_cast<double>(good) / found.size();
  // Without a match the error is set to 99, so that an upper bound on rms fails instead of passing
  // on an empty result.
  s.rms = matched ? std::sqrt(se / matched) : 99;
  return s;
}

constexpr int32_t W = 320, H = 240, kFrames = 6;

class NNDetect : public NNBlips {
 protected:
  void SetUp() override {
    NNBlips::SetUp();
    Fill([&] { doc.SetDouble(static_cast<double>(W) / H, A_SHOT, shot, SHOT_ASPECT); });
    for (int32_t f = 0; f < kFrames; ++f) {
      // The last arguments vary with f to give each frame its own spots and noise, and truth keeps
      // the positions that the detections are scored against.
      truth.push_back(GridSpots(W, H, 24, 2.0, 8000, 100 + f));
      frames.Put(shot, f, W, H, RenderSpots(W, H, truth.back(), 150, 200 + f));
    }
  }
  std::vector<std::vector<Spot>> truth;
};

TEST_F(NNDetect, FindsTheBrightSpotsBesideTheSpotDetector) {
  AutoTrackStatus status;
  ASSERT_TRUE(RunBlipDetection(doc, frames, shot, 0, kFrames - 1, status, nullptr));
  std::vector<std::vector<Blip>> spot;
  UseModel("dog");
  // Above the positive rings that the dark spots leave in the response.
  Fill([&] { doc.SetDouble(0.2, A_SHOT, shot, SHOT_NNMINAMP); });
  NNDetectStats stats;
  // A fatal failure inside the lambda leaves only the lambda, so the checks after Fill still run.
  Fill([&] { ASSERT_TRUE(DetectBlipsNN(doc, frames, shot, 0, kFrames - 1, status, &stats)); });
  EXPECT_EQ(stats.inferred.load(), kFrames);
  for (int32_t f = 0; f < kFrames; ++f) {
    const std::vector<Blip> got = Blips(f);
    const Score s = Evaluate(got, truth[static_cast<size_t>(f)], W, H);
    std::printf("frame %d: neural %zu blips, recall %.3f, precision %.3f, rms %.3f px\n", f, got.size(), s.recall,
                s.precision, s.rms);
    EXPECT_GE(s.recall, 0.95) << f;
    EXPECT_GE(s.precision, 0.95) << f;
    EXPECT_LE(s.rms, 0.25) << f;
    for (const Blip& b : got) ASSERT_EQ(b.type, BLIP_NEURAL);
  }
  // The spot detector on the same frames, for comparison.
  UseModel("");
  BlipHooksScope again;
  ASSERT_TRUE(RunBlipDetection(doc, frames, shot, 0, kFrames - 1, status, nullptr));
  for (int32_t f = 0; f < kFrames; ++f) {
    std::vector<Blip> white;
    // The spot detector also reports dark spots. Evaluate matches bright ones only, so dark blips
    // would count as false detections. These scores are printed for comparison and not checked.
    for (const Blip& b : Blips(f))
      if (b.type & BLIP_WHITE) white.push_back(b);
    const Score s = Evaluate(white, truth[static_cast<size_t>(f)], W, H);
    std::printf("frame %d: spot %zu bright blips, recall %.3f, precision %.3f, rms %.3f px\n", f, white.size(),
                s.recall, s.precision, s.rms);
  }
}

TEST_F(NNDetect, WorkerCountsGiveTheSameBlipsWithBoundedFramesInFlight) {
  UseModel("dog");
  Skip(2);
  PutBlips(2, {MakeBlip(0.25f, 0.25f)});  // a skipped frame keeps its list
  std::vector<std::vector<Blip>> first;
  for (int32_t threads = 1; threads <= 8; ++threads) {
    SCOPED_TRACE(threads);
    SetPrefInt(PREF_nnThreads, threads);
    AutoTrackStatus status;
    NNDetectStats stats;
    Fill([&] { ASSERT_TRUE(DetectBlipsNN(doc, frames, shot, 0, kFrames - 1, status, &stats)); });
    // There are two more slots than workers, and the same number caps the frames in flight.
    EXPECT_EQ(stats.slotCount, threads + 2);
    EXPECT_GE(stats.peakInFlight.load(), 1);
    EXPECT_LE(stats.peakInFlight.load(), threads + 2);
    // One less than the range, because the skipped frame 2 is never inferred.
    EXPECT_EQ(stats.inferred.load(), kFrames - 1);
    EXPECT_EQ(stats.inFlight.load(), 0);
    ASSERT_EQ(BlipCount(doc, shot, 2), 1);
    std::vector<std::vector<Blip>> all;
    for (int32_t f = 0; f < kFrames; ++f) all.push_back(Blips(f));
    // The single-thread run, the first in the loop, is the reference for the other seven.
    if (first.empty()) {
      first = all;
      continue;
    }
    for (int32_t f = 0; f < kFrames; ++f) {
      ASSERT_EQ(all[f].size(), first[f].size()) << f;
      // Compares raw bytes, so a difference in the last bit of a float or in the order of the
      // blips fails as well.
      EXPECT_EQ(0, std::memcmp(all[f].data(), first[f].data(), all[f].size() * sizeof(Blip))) << f;
    }
  }
}

TEST_F(NNDetect, UnusableModelsFallBackToSpotsWithOneMessageEach) {
  struct Case {
    const char* folder;
    const char* says;
  };
  // The models fail at different stages: nosuch has no table entry, threechan declares channels
  // that do not fit, garbage cannot be parsed. kernel7 loads, but a kernel of 7 promises an output
  // 6 pixels smaller than the input, while the network's kernel of 9 makes it 8 smaller.
  const Case cases[] = {
      {"nosuch", "not installed"},
      {"threechan", "input and 1 output channels"},
      {"kernel7", "output"},
      {"garbage", "Can't load"},
      {"dogserving13", "input_op"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    UseModel(c.folder);
    ScriptedUi ui;
    // Each run meets the model twice, through FindBlips, which falls back and succeeds, and
    // through DetectBlipsNN, which reports failure. These four attempts must leave a single status
    // line.
    for (int run = 0; run < 2; ++run) {
      AutoTrackStatus status;
      Fill([&] { EXPECT_TRUE(FindBlips(doc, frames, shot, 0, 1, status)); });
      EXPECT_GT(BlipCount(doc, shot, 0), 20);
      for (const Blip& b : Blips(0)) ASSERT_EQ(b.type & BLIP_NEURAL, 0);  // spot blips
      AutoTrackStatus again;
      Fill([&] { EXPECT_FALSE(DetectBlipsNN(doc, frames, shot, 0, 0, again)); });
    }
    ASSERT_EQ(ui.status.size(), 1u);  // once per model
    EXPECT_NE(ui.status[0].find(c.folder), std::string::npos) << ui.status[0];
    EXPECT_NE(ui.status[0].find(c.says), std::string::npos) << ui.status[0];
  }
}

TEST_F(NNDetect, CancelStopsFeedingAndPausesTheFetcher) {
  UseModel("dog");
  AutoTrackStatus status;
  status.cancel = true;
  NNDetectStats stats;
  // A cancelled run still returns true, unlike one whose model cannot be used, even though no
  // frame was inferred.
  Fill([&] { EXPECT_TRUE(DetectBlipsNN(doc, frames, shot, 0, kFrames - 1, status, &stats)); });
  EXPECT_EQ(stats.inferred.load(), 0);
  EXPECT_GE(frames.pauses.load(), 1);
}

TEST_F(NNDetect, TheSupervisedSessionIsClosedBeforeDetection) {
  {
    // The inner scope releases the lock before detection starts. Detection takes the same lock to
    // delete the session, so holding it here would deadlock.
    std::lock_guard<std::mutex> g(SupvSessionLock());
    SupvSession = new NNSession;
    Str error;
    ASSERT_TRUE(LoadNNModel(*SupvSession, *NNModelTable[static_cast<size_t>(FindNNModel("dogscalar", -1))], error));
  }
  UseModel("dogscalar");
  AutoTrackStatus status;
  Fill([&] { EXPECT_TRUE(DetectBlipsNN(doc, frames, shot, 0, 1, status)); });
  // Detection has deleted the session and cleared the global pointer, although it ran the same
  // model itself.
  EXPECT_EQ(SupvSession, nullptr);
  EXPECT_GT(BlipCount(doc, shot, 0), 20);
}

TEST_F(NNDetect, DetectionDeletesTheSupervisedSessionUnderItsLock) {
  // Workers open, feed and run the supervised session under its lock, as the
  // neural matcher does, while detection deletes it.
  const NNModel supv = *NNModelTable[static_cast<size_t>(FindNNModel("dogscalar", -1))];
  std::atomic<bool> stop{false};
  std::atomic<int32_t> runs{0}, failures{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 16; ++w)
    workers.emplace_back([&, w] {
      NNTensor* in = MakeNNTensor(1, 1, 24, 24);
      for (int i = 0; i < 40 && !stop.load(); ++i) {
        // Held from the null check to the end of the run. Otherwise detection could delete the
        // session between finding it open and using it.
        std::lock_guard<std::mutex> g(SupvSessionLock());
        if (!SupvSession) {
          SupvSession = new NNSession;
          Str error;
          if (!LoadNNModel(*SupvSession, supv, error)) {
            ++failures;
            continue;
          }
        }
        SupvSession->SetScalar(0.01f * w);
        Str error;
        NNTensor* out = RunNNModel(*SupvSession, *in, error);
        if (!out) ++failures;
        DeleteNNTensor(out);
        ++runs;
      }
      DeleteNNTensor(in);
    });
  while (runs.load() + failures.load() == 0) std::this_thread::yield();  // the workers are running
  UseModel("dog");
  // Repeated so that deletions fall between the workers' runs; a worker that then finds no session
  // opens a new one.
  for (int k = 0; k < 3; ++k) {
    AutoTrackStatus status;
    Fill([&] { EXPECT_TRUE(DetectBlipsNN(doc, frames, shot, 0, 1, status)); });
  }
  stop = true;
  for (auto& t : workers) t.join();
  // A worker may have opened a session after the last detection. It is deleted once the threads
  // have joined, so that none is left for the next test.
  DeleteSupvSession();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_GT(runs.load(), 0);
}

class NNStereo : public NNDetect {
 protected:
  int32_t right = -1;
  void SetUp() override {
    NNDetect::SetUp();
    Fill([&] {
      NewShot(doc, &right);
      for (int32_t s : {shot, right}) {
        // The range spans 40 frames, but the right shot gets images for frames 0 to 2 only, so
        // tests must stay within those.
        doc.SetInt(40, A_SHOT, s, SHOT_FRAMECNT);
        doc.SetInt(0, A_SHOT, s, SHOT_START);
        doc.SetInt(39, A_SHOT, s, SHOT_END);
        doc.SetDouble(static_cast<double>(W) / H, A_SHOT, s, SHOT_ASPECT);
      }
      // 1 marks the left eye and 2 the right. Detection is started on the left shot and fills the
      // blips of both.
      doc.SetInt(1, A_SHOT, shot, SHOT_STEREO);
      doc.SetInt(2, A_SHOT, right, SHOT_STEREO);
      doc.SetDouble(0.2, A_SHOT, shot, SHOT_NNMINAMP);
    });
    for (int32_t f = 0; f < 3; ++f) {
      // A copy, so that shifting the spots leaves the left eye's truth unchanged.
      std::vector<Spot> sp = truth[static_cast<size_t>(f)];
      for (Spot& p : sp) p.x -= 6;  // the right eye sees everything 6 pixels to the left
      frames.Put(right, f, W, H, RenderSpots(W, H, sp, 150, 300 + f));
    }
    UseModel("dog");
  }
};

TEST_F(NNStereo, BothEyesWithCrossMaps) {
  ScopedConfig cfg;
  Fill([&] { doc.SetInt(static_cast<int32_t>(ConfigTag("tst5")), A_OBJECT, scene.camera, OBJ_COCO); });
  cfg.Set("tst5", "mest", 2);
  cfg.Set("tst5", "schx", 0.05);
  cfg.Set("ster", "schx", 0.06);
  cfg.Set("ster", "schy", 0.02);
  AutoTrackStatus status;
  Fill([&] { ASSERT_TRUE(DetectBlipsNN(doc, frames, shot, 0, 2, status)); });
  for (int32_t f = 0; f < 3; ++f) {
    EXPECT_GE(BlipCount(doc, shot, f), 45) << f;
    EXPECT_GE(BlipCount(doc, right, f), 40) << f;
    const Blip* b = BlipData(doc, right, f);
    for (int32_t i = 0; i < BlipCount(doc, right, f); ++i) ASSERT_EQ(b[i].type, BLIP_NEURAL);
    const ArealMap m = ReadArealMap(doc, shot, SHOT_CROSSMAP, f);
    EXPECT_EQ(m.frame, f);
    // Counts map cells whose horizontal shift is within a pixel of the true -6. The map stores it
    // in -1..1 coordinates, where -6 pixels of 320 are -0.0375, and multiplying by W / 2 = 160
    // returns to pixels.
    int near = 0;
    for (int32_t r = 0; r < m.areal_yg; ++r)
      for (int32_t c = 0; c < m.areal_xg; ++c) near += std::fabs(m.At(r, c)[0] * W / 2 + 6) <= 1;
    EXPECT_GE(near, 20) << f;
    // At frame 0 there is no previous frame, and the expected value is -1.
    EXPECT_EQ(ReadArealMap(doc, shot, SHOT_AREALMAP, f).frame, f - 1);  // from the previous frame
  }
}

TEST_F(NNStereo, AspectsMustAgreeWithinHalfAPercent) {
  // The first value is added to the aspect ratio 320 / 240 = 1.3333, the second tells whether
  // detection must accept it. The limit therefore lies between differences of 0.004 and 0.006 in
  // the ratio itself.
  const double cases[][2] = {{0.004, 1}, {0.006, 0}};
  for (const auto& c : cases) {
    ScriptedUi ui;
    Fill([&] { doc.SetDouble(static_cast<double>(W) / H + c[0], A_SHOT, right, SHOT_ASPECT); });
    AutoTrackStatus status;
    bool ok = false;
    Fill([&] { ok = DetectBlipsNN(doc, frames, shot, 0, 0, status); });
    EXPECT_EQ(ok, c[1] != 0) << c[0];
    // An accepted pair shows no message box, a refused one exactly one.
    ASSERT_EQ(ui.boxes.size(), c[1] != 0 ? 0u : 1u);
    if (!ui.boxes.empty()) EXPECT_EQ(ui.boxes[0].text, "Stereo shots must have identical size and aspect");
  }
}

}  // namespace
